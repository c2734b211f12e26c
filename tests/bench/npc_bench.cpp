// NPC Slot Unequip's sweep in a crowd of 300 peds: with the 50 inside the radius all in the
// cool-down (what most 200 ms Auto-Strip runs do), and with 10 of them to strip.
//
// The library's share, split from the simulator's by namespace:
//   tests/bench/callgrind.sh --by-namespace BM_NpcSweep
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "mod/holders.h"
#include "mod/npc/npc.h"
#include "tests/bench/hand_game.h"

namespace {

constexpr int CROWD = 300;
constexpr uint16_t HEAD = 1u << static_cast<unsigned>(vestory::NpcSlot::Head);
constexpr uint32_t HATS = 0x119f1244;
constexpr uint32_t TOPS = 0x1b3e549c;
constexpr int STRIP_ITERATIONS = 200;

struct Game : bench::HandGame {
  explicit Game(gamesim::SimOptions options) : bench::HandGame(options) {}
  vestory::Holders h;
  std::vector<gamesim::EntityId> inside;
  std::vector<gamesim::GameItem> outfit;
};
std::unique_ptr<Game> g;

gamesim::GameItem piece(uint32_t category) {
  const auto& catalogue = gamesim::Catalogue::get();
  for (uint32_t p : catalogue.player_pieces())
    if (catalogue.find(p)->category == category) return {p, catalogue.find(p)->variants.front()};
  return {};
}

// The crowd on a ring around the player: `inside` of them within the 50 m radius.
void start_crowd(int inside, uint32_t outfits) {
  gamesim::SimOptions options;
  options.outfits.capacity = outfits;
  g = std::make_unique<Game>(options);
  g->sim->world().spawn_player(gamesim::models::JASON, {0, 0, 0});
  g->outfit = {piece(HATS), piece(TOPS)};
  for (int i = 0; i < CROWD; ++i) {
    float distance = i < inside ? 5.0f + 40.0f * i / inside : 60.0f + i;
    float angle = 0.37f * i;
    auto ped = g->sim->world().spawn_ped(gamesim::models::BEACH_MALE,
                                         {distance * std::cos(angle), distance * std::sin(angle), 0});
    g->sim->outfits().wear(ped, g->outfit);
    if (i < inside) g->inside.push_back(ped);
  }
  g->h.npc.borrow()->slot_mask = HEAD;
}

vestory::SweepResult sweep(uint32_t limit) {
  plinx::ModContext ctx(*g->rt, g->sim->now_ms());
  return vestory::sweep(ctx, g->h, limit);
}

void start_cooled(const benchmark::State&) {
  start_crowd(50, 256);
  (void)sweep(vestory::MANUAL_SWEEP_LIMIT);  // every ped inside changed and in the cool-down
  for (int i = 0; i < 60; ++i) g->frame();
}
void start_to_strip(const benchmark::State&) { start_crowd(10, 4096); }
void stop_game(const benchmark::State&) { g.reset(); }

void BM_NpcSweepCooled(benchmark::State& state) {
  vestory::SweepResult r;
  for (auto _ : state) r = sweep(vestory::AUTO_SWEEP_LIMIT);
  if (!(r == vestory::SweepResult{0, 0})) state.SkipWithError("the sweep found work");
  if (g->h.npc.borrow()->cooldown.size() != 50) state.SkipWithError("not 50 peds in the cool-down");
}
BENCHMARK(BM_NpcSweepCooled)->Setup(start_cooled)->Teardown(stop_game)->Iterations(2000);

// Each run the game dresses the ten again and the cool-down has forgotten them. The changed
// outfits stream on later ticks, which this leaves out: what is measured is the sweep's frame.
void BM_NpcSweepStrips10(benchmark::State& state) {
  vestory::SweepResult r;
  for (auto _ : state) {
    for (const auto& ped : g->inside) g->sim->outfits().wear(ped, g->outfit);
    g->h.npc.borrow()->cooldown.clear();
    r = sweep(vestory::AUTO_SWEEP_LIMIT);
  }
  if (!(r == vestory::SweepResult{10, 10})) state.SkipWithError("not 10 peds stripped");
}
BENCHMARK(BM_NpcSweepStrips10)->Setup(start_to_strip)->Teardown(stop_game)->Iterations(STRIP_ITERATIONS);

}  // namespace
