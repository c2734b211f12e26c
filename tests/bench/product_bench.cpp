// The product library as a host runs it: libplinx_outfit_lock loaded by the simulator's host
// in the default world, idle frames (the player stands on the beach, nothing is pressed).
//
// The library's own share, split from the simulator's by object file:
//   tests/bench/callgrind.sh --by-object BM_ProductIdleFrame
#include <benchmark/benchmark.h>

#include <memory>

#include "sim/sim.h"

namespace {

constexpr uint64_t START_UP_MS = 3000;  // the menu movie, the language, the first scans

std::unique_ptr<gamesim::Sim> g_sim;

void start_product(const benchmark::State&) {
  g_sim = std::make_unique<gamesim::Sim>();
  g_sim->load_mod();
  g_sim->advance_ms(START_UP_MS);
}
void stop_product(const benchmark::State&) { g_sim.reset(); }

// One game frame: the game's own step, then the hooked cheat-input function, the tick.
// A fixed count keeps callgrind to one run of the loop, over 8 s of game time.
void BM_ProductIdleFrame(benchmark::State& state) {
  for (auto _ : state) g_sim->frames(1);
}
BENCHMARK(BM_ProductIdleFrame)->Setup(start_product)->Teardown(stop_product)->Iterations(500);

}  // namespace
