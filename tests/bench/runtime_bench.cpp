// The tick's fixed cost and the scheduler's run step.
#include <benchmark/benchmark.h>

#include "framework/plinx/runtime.h"
#include "framework/rt/link.h"
#include "sim/host.h"

namespace {

void link_up() {
  gamesim::fill_link_record(PLINX_LINK, gamesim::HostOptions{}, gamesim::game_cheat_input_address());
  plinx::rt::record_link_address();
}

// Gives the caller a raw pointer to a heap runtime tied to the calling thread, the one that then
// ticks it. Key codes cycle through twelve values, 71 + i % 12: eight actions get 71 to 78, a
// thirteenth would get 71 again.
plinx::Runtime* make_runtime(int actions) {
  auto* rt = new plinx::Runtime();
  rt->home_thread = plinx::rt::current_thread_id();
  for (int i = 0; i < actions; ++i)
    rt->register_action("action_" + std::to_string(i), {plinx::rt::KeyBinding{0, 0, 0, uint8_t(71 + i % 12)}},
                        [](plinx::ActionContext&) { return plinx::rt::Status(); });
  return rt;
}

void BM_IdleTick(benchmark::State& state) {
  link_up();
  plinx::Runtime* rt = make_runtime(3);
  uint64_t now = 0;
  for (auto _ : state) plinx::run_tick(*rt, now += 16);
}
BENCHMARK(BM_IdleTick);

void BM_TickDraining8Names(benchmark::State& state) {
  link_up();
  plinx::Runtime* rt = make_runtime(8);
  uint64_t now = 0;
  for (auto _ : state) {
    // These names match what make_runtime(8) registered, action_0 to action_7. Building and
    // pushing the strings is timed along with the tick.
    for (int i = 0; i < 8; ++i) plinx::queue_push("action_" + std::to_string(i));
    plinx::run_tick(*rt, now += 16);
  }
}
BENCHMARK(BM_TickDraining8Names);

void BM_SchedulerRun1000Pending10Due(benchmark::State& state) {
  link_up();
  plinx::Runtime* rt = make_runtime(0);
  uint64_t now = 1000000;
  // Due far beyond a clock that starts at 1000000 and rises by 1 a step, so these 990 stay pending
  // throughout.
  for (int i = 0; i < 990; ++i)
    rt->scheduler.schedule(UINT64_MAX / 2, [](plinx::ActionContext&, uint64_t) { return plinx::TaskAnswer::done(); });
  // Ten tasks that are due at every step and stay pending.
  for (int i = 0; i < 10; ++i)
    rt->scheduler.schedule(0, [](plinx::ActionContext&, uint64_t n) { return plinx::TaskAnswer::again_at(n); });
  plinx::ActionContext ctx{*rt, now};
  for (auto _ : state) {
    // The scheduler is driven directly, not through run_tick, so each step takes the borrow itself
    // and its cost is measured too.
    plinx::RuntimeBorrow borrow(*rt);
    rt->scheduler.run_due(ctx, ++now);
  }
}
BENCHMARK(BM_SchedulerRun1000Pending10Due);

}  // namespace
