// The events step while handlers watch a pool kind and nothing in the game changes.
#include <benchmark/benchmark.h>

#include <memory>

#include "framework/plinx/events.h"
#include "tests/bench/hand_game.h"

namespace {

namespace build = plinx::rt::build;

std::unique_ptr<bench::HandGame> g_game;
size_t g_reported = 0;
uint64_t g_now = 0;

// 1000 live vehicles, a created and a removed handler on vehicles, and the first scan's
// snapshot taken: outside the measured function.
void start_watching(const benchmark::State&) {
  gamesim::SimOptions options;
  options.world.pool_slots[build::KIND_VEHICLE] = 2048;
  g_game = std::make_unique<bench::HandGame>(options);
  for (int i = 0; i < 1000; ++i) g_game->sim->world().spawn(build::KIND_VEHICLE, {float(i), 0, 0}, 0x51 + i % 7);
  g_reported = 0;
  plinx::EventsState& events = g_game->rt->events;
  events.entity_handlers.created.emplace_back(build::KIND_VEHICLE, [](plinx::ModContext&, const plinx::EntityRef&) {
    ++g_reported;
    return plinx::rt::Status();
  });
  events.entity_handlers.removed.emplace_back(build::KIND_VEHICLE,
                                              [](plinx::ModContext&, std::optional<uint64_t>, const plinx::EntityRef&) {
                                                ++g_reported;
                                                return plinx::rt::Status();
                                              });
  g_now = 1000;
  plinx::RuntimeBorrow borrow(*g_game->rt);
  plinx::run_events_step(*g_game->rt, g_now);
}
void stop_game(const benchmark::State&) { g_game.reset(); }

// Each iteration one scan (250 ms later) that finds the same 1000 entities again.
void BM_EventsStep1000VehiclesUnchanged(benchmark::State& state) {
  plinx::Runtime& rt = *g_game->rt;
  plinx::RuntimeBorrow borrow(rt);
  for (auto _ : state) plinx::run_events_step(rt, g_now += 250);
  if (g_reported != 0 || rt.events.snapshots[build::KIND_VEHICLE]->size() != 1000)
    state.SkipWithError("the scan saw a change");
}
BENCHMARK(BM_EventsStep1000VehiclesUnchanged)->Setup(start_watching)->Teardown(stop_game)->Iterations(2000);

}  // namespace
