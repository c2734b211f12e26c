// Reading what a ped wears from the simulated game's outfit store: a free outfit taken, the
// ped's clothes copied in, the items read under the store's lock, the outfit released.
//
// The library's share, split from the simulator's by object file:
//   tests/bench/callgrind.sh --by-object BM_ReadPedOutfit
#include <benchmark/benchmark.h>

#include <memory>

#include "framework/plinx/game.h"
#include "framework/rt/link.h"
#include "mod/shared/outfit_game.h"
#include "sim/sim.h"

namespace {

constexpr uint32_t WORN_ITEMS = 30;

std::unique_ptr<gamesim::Sim> g_sim;
plinx::EntityRef g_player;

void start_game(const benchmark::State&) {
  g_sim = std::make_unique<gamesim::Sim>();
  gamesim::World& world = g_sim->world();
  gamesim::EntityId player = *world.player();
  std::vector<gamesim::GameItem> worn;
  for (uint32_t i = 0; i < WORN_ITEMS; ++i) worn.push_back({0x10000000u + 0x01010101u * i, i % 3});
  g_sim->outfits().wear(player, worn);
  g_player = plinx::EntityRef{world.address(player), world.guid(player), player.kind};
  gamesim::fill_link_record(PLINX_LINK, g_sim->host_options(), gamesim::game_cheat_input_address());
  plinx::rt::record_link_address();
}
void stop_game(const benchmark::State&) { g_sim.reset(); }

// One step's read, with that step's own access to the game.
void BM_ReadPedOutfit(benchmark::State& state) {
  size_t read = 0;
  for (auto _ : state) {
    plinx::GameAccess game;
    auto items = vestory::read_ped_outfit(game, g_player);
    read = items ? items->size() : 0;
    benchmark::DoNotOptimize(read);
  }
  if (read != WORN_ITEMS) state.SkipWithError("the read did not give the worn items");
}
BENCHMARK(BM_ReadPedOutfit)->Setup(start_game)->Teardown(stop_game)->Iterations(2000);

}  // namespace
