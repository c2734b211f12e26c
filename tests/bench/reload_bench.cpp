// A hot reload of the product as a host does it: plinx_unload on the running copy, a fresh
// copy of libplinx_outfit_lock mapped in its place, and its start-up in the first hooked call.
//
// The library's own share, split from the loader's and the simulator's by object file:
//   tests/bench/callgrind.sh --by-object BM_ProductReloadCycle
#include <benchmark/benchmark.h>

#include <memory>

#include "sim/sim.h"

namespace {

constexpr uint64_t START_UP_MS = 3000;  // the first copy settled: menu movie, language, restore

std::unique_ptr<gamesim::Sim> g_sim;

void start_product(const benchmark::State&) {
  g_sim = std::make_unique<gamesim::Sim>();
  g_sim->load_mod();
  g_sim->advance_ms(START_UP_MS);
}
void stop_product(const benchmark::State&) { g_sim.reset(); }

// Every stopped copy stays mapped and keeps its runtime, as in a real host: a fixed count
// keeps that bounded.
void BM_ProductReloadCycle(benchmark::State& state) {
  for (auto _ : state) {
    if (g_sim->mod(0).unload() != 0) state.SkipWithError("plinx_unload did not stop the copy");
    g_sim->reload_mod(0, gamesim::default_library_path());
    g_sim->frames(1);
  }
}
BENCHMARK(BM_ProductReloadCycle)->Setup(start_product)->Teardown(stop_product)->Iterations(40);

}  // namespace
