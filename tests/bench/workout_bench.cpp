// The workout switch and the other protagonist in a busy world: 300 peds, 300 of them using
// scenario spots the game lists (none a workout), the player in a gym interior.
//   BM_WorkoutTickInMarkedGym: a lock tick with a gym workout running (detection, the workout
//     step, the Workout preset already on).
//   BM_WorkoutTickPublicGymScan: a lock tick in an interior nobody marked, the public-gym scan
//     made every time (no staff there).
//   BM_OtherLeadStep: one step of the other lead, Lucia found among the 300 peds and wearing
//     her locked outfit.
//   tests/bench/callgrind.sh --by-namespace BM_WorkoutTickPublicGymScan
#include <benchmark/benchmark.h>

#include <memory>

#include "framework/rt/joaat.h"
#include "mod/holders.h"
#include "mod/lock/lock.h"
#include "mod/shell.h"
#include "tests/bench/hand_game.h"

namespace {

constexpr int PEDS = 300;
constexpr uint64_t GYM = 0x00000000001234abULL;

struct Game : bench::HandGame {
  vestory::Holders h;
  gamesim::EntityId player{};
};
std::unique_ptr<Game> g;

std::vector<gamesim::GameItem> lead_outfit(size_t n) {
  const auto& catalogue = gamesim::Catalogue::get();
  std::vector<gamesim::GameItem> worn;
  for (uint32_t piece : catalogue.player_pieces()) {
    const gamesim::PieceInfo* info = catalogue.find(piece);
    if (worn.size() == n) break;
    if (info->category != 0 && (info->leads & gamesim::LEAD_JASON) != 0 && (info->leads & gamesim::LEAD_LUCIA) != 0)
      worn.push_back({piece, info->variants.front()});
  }
  return worn;
}

vestory::ItemList items_of(const std::vector<gamesim::GameItem>& worn) {
  vestory::ItemList out;
  for (const gamesim::GameItem& i : worn) out.push_back({i.piece, i.variant});
  std::sort(out.begin(), out.end());
  return out;
}

void busy_world(bool marked) {
  g = std::make_unique<Game>();
  gamesim::World& w = g->sim->world();
  g->player = w.spawn_player(gamesim::models::JASON, {0, 0, 0});
  uint32_t gym = w.interior_with_id(GYM);
  w.enter_interior(g->player, gym);
  const uint32_t bench_name = plinx::rt::joaat("world_human_smoking");
  g->sim->wardrobe().set_piece_name(bench_name, "world_human_smoking");
  for (int i = 0; i < PEDS; ++i) {
    gamesim::EntityId ped = w.spawn_ped(gamesim::models::STREET_MALE, {float(i % 20), float(i / 20), 0});
    if (i % 3 == 0) w.enter_interior(ped, gym);
    w.add_scenario_use(gamesim::ScenarioUse{w.address(ped), 1, bench_name});
  }
  std::vector<gamesim::GameItem> worn = lead_outfit(20);
  g->sim->outfits().wear(g->player, worn);
  auto lock = g->h.lock.borrow();
  vestory::store_preset(*lock, "jason", vestory::Preset::Workout, items_of(worn));
  lock->allow_special = false;  // the catalogue's first pieces hold special ones
  if (marked) lock->gyms.push_back(vestory::GymSpot{vestory::GymSpot::Kind::Interior, GYM, 0, 0, 0, 25});
}

void start_marked(const benchmark::State&) {
  busy_world(true);
  for (int i = 0; i < 3; ++i) {  // classify, then two ticks in the gym start the workout
    plinx::ModContext ctx(*g->rt, g->sim->now_ms());
    vestory::run_tick_task(ctx, g->h);
  }
}
void start_unmarked(const benchmark::State&) {
  busy_world(false);
  plinx::ModContext ctx(*g->rt, g->sim->now_ms());
  vestory::run_tick_task(ctx, g->h);
}
void stop_game(const benchmark::State&) { g.reset(); }

void BM_WorkoutTickInMarkedGym(benchmark::State& state) {
  for (auto _ : state) {
    plinx::ModContext ctx(*g->rt, g->sim->now_ms());
    vestory::run_tick_task(ctx, g->h);
  }
  auto lock = g->h.lock.borrow();
  if (!lock->workouts.contains("jason")) state.SkipWithError("no workout running");
  if (g->h.dressing.borrow()->generation != 0) state.SkipWithError("the lock dressed the player");
}
BENCHMARK(BM_WorkoutTickInMarkedGym)->Setup(start_marked)->Teardown(stop_game)->Iterations(500);

void BM_WorkoutTickPublicGymScan(benchmark::State& state) {
  for (auto _ : state) {
    g->h.lock.borrow()->last_gym_scan.reset();
    plinx::ModContext ctx(*g->rt, g->sim->now_ms());
    vestory::run_tick_task(ctx, g->h);
  }
  auto lock = g->h.lock.borrow();
  if (!lock->last_gym_scan || !lock->public_gyms.empty()) state.SkipWithError("no scan, or a gym found");
}
BENCHMARK(BM_WorkoutTickPublicGymScan)->Setup(start_unmarked)->Teardown(stop_game)->Iterations(500);

void start_other_lead(const benchmark::State&) {
  g = std::make_unique<Game>();
  gamesim::World& w = g->sim->world();
  g->player = w.spawn_player(gamesim::models::JASON, {0, 0, 0});
  for (int i = 0; i < PEDS - 1; ++i) w.spawn_ped(gamesim::models::STREET_MALE, {float(i % 20), float(i / 20), 0});
  std::vector<gamesim::GameItem> worn = lead_outfit(20);
  g->sim->outfits().wear(w.spawn_ped(gamesim::models::LUCIA, {40, 0, 0}), worn);
  auto lock = g->h.lock.borrow();
  lock->other_lead = true;
  lock->lead_outfits["lucia"] = items_of(worn);
}

void BM_OtherLeadStep(benchmark::State& state) {
  for (auto _ : state) {
    g->h.lock.borrow()->other.last_run = 0;
    plinx::ModContext ctx(*g->rt, g->sim->now_ms());
    vestory::other_lead_step(ctx, g->h, g->sim->now_ms() + 1);
  }
  auto lock = g->h.lock.borrow();
  if (!lock->other.seen) state.SkipWithError("Lucia not found");
  if (g->h.dressing.borrow()->generation != 0) state.SkipWithError("Lucia was dressed");
}
BENCHMARK(BM_OtherLeadStep)->Setup(start_other_lead)->Teardown(stop_game)->Iterations(500);

}  // namespace
