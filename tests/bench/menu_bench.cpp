// An open menu in the tick: a page that did not change (no movie call at all) and a cursor
// move (one root.plinx_set), against the simulated UI movie system.
//
// For instruction counts run one benchmark a fixed number of times under callgrind:
//   PLINX_BENCH_ITERATIONS=2000 valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='menu_bench_step*' build/native/bin/plinx_bench --benchmark_filter=BM_Menu
// and divide the total by the iterations.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "framework/plinx/menu.h"
#include "framework/plinx/runtime.h"
#include "framework/rt/link.h"
#include "sim/sim.h"

namespace {

class RowsMenu : public plinx::MenuHandler {
 public:
  plinx::rt::Result<plinx::MenuPage> open(plinx::ModContext&) override {
    plinx::MenuPage p;
    p.title = "Outfit Lock";
    for (int i = 0; i < 25; ++i)
      p.rows.push_back(plinx::MenuRow{"Slot " + std::to_string(i), i % 3 ? "Locked" : "",
                                      "Keeps this slot as it is now, whatever the game does.",
                                      static_cast<plinx::RowKind>(i % 4)});
    return p;
  }
  plinx::rt::Status on_event(plinx::ModContext&, plinx::MenuStack&, const plinx::MenuEvent&) override {
    return plinx::rt::Status();
  }
};

// A game with one open, shown menu.
struct OpenMenu {
  OpenMenu() {
    gamesim::SimOptions o;
    o.default_world = false;
    sim = std::make_unique<gamesim::Sim>(o);
    gamesim::fill_link_record(PLINX_LINK, sim->host_options(), gamesim::game_cheat_input_address());
    plinx::rt::record_link_address();
    rt.home_thread = plinx::rt::current_thread_id();
    if (!plinx::register_menu(rt, "", {}, std::make_unique<RowsMenu>())) std::abort();
    plinx::toggle_menu(rt, 0, 0);
    for (int i = 0; i < 8; ++i) {
      sim->frames(1);
      plinx::run_tick(rt, now += 16);
    }
  }
  std::unique_ptr<gamesim::Sim> sim;
  plinx::Runtime rt;
  uint64_t now = 0;
};

// Not tail calls, so that callgrind sees each step begin and end.
__attribute__((noinline)) void menu_bench_step_tick(OpenMenu& m) {
  plinx::run_tick(m.rt, m.now += 16);
  benchmark::ClobberMemory();
}

__attribute__((noinline)) void menu_bench_step_move(OpenMenu& m) {
  plinx::push_input(m.rt, 0, plinx::MenuInput::of(plinx::MenuInputKind::Down));
  plinx::run_tick(m.rt, m.now += 16);
  benchmark::ClobberMemory();
}

template <void (*Step)(OpenMenu&)>
void run(benchmark::State& state, size_t calls_per_step) {
  OpenMenu m;
  if (m.sim->ui().call_count("root.plinx_set") != 1) {
    state.SkipWithError("the menu is not shown");
    return;
  }
  size_t before = m.sim->ui().call_count();
  for (auto _ : state) Step(m);
  size_t calls = m.sim->ui().call_count() - before;
  state.counters["movie_calls_per_tick"] = double(calls) / double(state.iterations());
  if (calls != calls_per_step * state.iterations()) state.SkipWithError("unexpected number of movie calls");
  if (!m.sim->ui().protocol_errors().empty()) state.SkipWithError("the movie system saw a protocol error");
}

void BM_MenuOpenUnchangedTick(benchmark::State& state) { run<menu_bench_step_tick>(state, 0); }
void BM_MenuCursorMove(benchmark::State& state) { run<menu_bench_step_move>(state, 1); }

void iterations(benchmark::internal::Benchmark* b) {
  if (const char* n = std::getenv("PLINX_BENCH_ITERATIONS")) b->Iterations(std::atoll(n));
}

BENCHMARK(BM_MenuOpenUnchangedTick)->Apply(iterations);
BENCHMARK(BM_MenuCursorMove)->Apply(iterations);

}  // namespace
