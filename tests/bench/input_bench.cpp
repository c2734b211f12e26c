// Input in the tick: the keyboard snapshot with every action's bindings, the copy of the
// game's keyboard state, one controller reading, and a tick that holds the game's controls
// back (144 disable-control calls and the frontend call) against one that doesn't.
//
// Instruction counts: tests/bench/callgrind.sh 'BM_(Key|GameKeyboard|Pad|HoldBack|Tick)'
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "framework/plinx/game.h"
#include "framework/plinx/pad_menu.h"
#include "framework/plinx/runtime.h"
#include "framework/rt/keys.h"
#include "framework/rt/link.h"
#include "framework/rt/pad.h"
#include "sim/sim.h"

namespace {

// A game with a runtime whose actions are bound like the mod's (F7, Numpad5, one unbound),
// plus `extra` more bound actions.
struct Game {
  explicit Game(int extra = 0) {
    gamesim::SimOptions o;
    o.default_world = false;
    sim = std::make_unique<gamesim::Sim>(o);
    gamesim::fill_link_record(PLINX_LINK, sim->host_options(), gamesim::game_cheat_input_address());
    plinx::rt::record_link_address();
    rt = std::make_unique<plinx::Runtime>();
    rt->home_thread = plinx::rt::current_thread_id();
    auto none = [](plinx::ActionContext&) { return plinx::rt::Status(); };
    rt->register_action("menu", {plinx::rt::KeyBinding{0, 0, 0, plinx::rt::KEY_F7}}, none);
    rt->register_action("npc_menu", {plinx::rt::KeyBinding{0, 0, 0, plinx::rt::KEY_NUMPAD5}}, none);
    rt->register_action("layers_menu", {}, none);
    for (int i = 0; i < extra; ++i)
      rt->register_action("action_" + std::to_string(i),
                          {plinx::rt::KeyBinding{uint8_t(i & 1), 0, 0, uint8_t(71 + i % 12)}}, none);
    sim->press(gamesim::vk::LSHIFT);  // something held, as in play
    sim->frames(1);
    plinx::run_tick(*rt, now += 16);
  }
  std::unique_ptr<gamesim::Sim> sim;
  std::unique_ptr<plinx::Runtime> rt;
  uint64_t now = 0;
};

// The game is made and dropped outside the benchmark's own function, so that instruction
// counts of that function are the steps alone.
Game* g_game = nullptr;
template <int Extra>
void make_game(const benchmark::State&) {
  g_game = new Game(Extra);
}
void drop_game(const benchmark::State&) {
  delete g_game;
  g_game = nullptr;
}

void key_snapshot_steps(benchmark::State& state) {
  plinx::rt::KeySnapshot previous, keys;
  for (auto _ : state) {
    plinx::GameAccess game;
    game.keyboard(keys, previous);
    size_t held = 0;
    for (const auto& a : g_game->rt->actions) held += plinx::rt::any_binding_held(a.bindings, keys);
    benchmark::DoNotOptimize(held);
    previous = keys;
  }
}
// The mod's three actions, and 33.
void BM_KeySnapshotAndBindings(benchmark::State& state) { key_snapshot_steps(state); }
void BM_KeySnapshotAnd33Bindings(benchmark::State& state) { key_snapshot_steps(state); }
BENCHMARK(BM_KeySnapshotAndBindings)->Setup(make_game<0>)->Teardown(drop_game);
BENCHMARK(BM_KeySnapshotAnd33Bindings)->Setup(make_game<30>)->Teardown(drop_game);

void BM_GameKeyboardCopy(benchmark::State& state) {
  plinx::rt::KeySnapshot previous, keys;
  for (auto _ : state) {
    plinx::rt::ReadableCache step;
    benchmark::DoNotOptimize(plinx::rt::read_game_keyboard(keys, previous, step));
    previous = keys;
  }
}
BENCHMARK(BM_GameKeyboardCopy)->Setup(make_game<0>)->Teardown(drop_game);

void BM_PadReading(benchmark::State& state) {
  g_game->sim->pad_hold(gamesim::pad::A);
  plinx::rt::PadReader reader;
  uint64_t now = 0;
  for (auto _ : state) {
    plinx::GameAccess game;
    benchmark::DoNotOptimize(game.pads(reader, now += 16, std::nullopt));
  }
}
BENCHMARK(BM_PadReading)->Setup(make_game<0>)->Teardown(drop_game);

void BM_HoldBackControls(benchmark::State& state) {
  Game& g = *g_game;
  g.rt->input.claim_until_ms = UINT64_MAX;
  uint64_t before = g.sim->input().disable_calls();
  for (auto _ : state) {
    plinx::GameAccess game;
    plinx::hold_back_controls(*g.rt, game, g.now += 16);
  }
  state.counters["disable_calls"] = benchmark::Counter(static_cast<double>(g.sim->input().disable_calls() - before),
                                                       benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HoldBackControls)->Setup(make_game<0>)->Teardown(drop_game);

// A whole tick (sampling, hotkeys, chord, menus, holding back); the game's frame is not counted.
void BM_TickIdle(benchmark::State& state) {
  for (auto _ : state) plinx::run_tick(*g_game->rt, g_game->now += 16);
}
void BM_TickWithClaim(benchmark::State& state) {
  g_game->rt->input.claim_until_ms = UINT64_MAX;
  for (auto _ : state) plinx::run_tick(*g_game->rt, g_game->now += 16);
}
BENCHMARK(BM_TickIdle)->Setup(make_game<0>)->Teardown(drop_game);
BENCHMARK(BM_TickWithClaim)->Setup(make_game<0>)->Teardown(drop_game);

}  // namespace
