#include "framework/plinx/runtime.h"

#include <algorithm>
#include <atomic>

#include "framework/plinx/game.h"
#include "framework/plinx/mod_bus.h"
#include "framework/rt/link.h"
#include "framework/rt/log.h"
#include "framework/rt/panic.h"

namespace plinx {
namespace {

constexpr uint64_t HOTKEY_BOUNCE_MS = 50;
constexpr uint64_t HOME_SILENCE_MS = 501;
constexpr uint64_t FOREIGN_PRESS_MAX_AGE_MS = 2000;
constexpr size_t MAX_FOREIGN_THREADS = 8;
constexpr uint32_t MAX_TAKEOVER_LINES = 5;

void add_unique(std::vector<size_t>& list, size_t index) {
  if (std::find(list.begin(), list.end(), index) == list.end()) list.push_back(index);
}

// The outside queue: a lock word, a lazily built list, and the pending byte. A closed queue
// (the copy stopped) takes nothing more.
struct OutsideQueue {
  rt::LockWord lock;
  std::vector<std::string>* names = nullptr;
  std::atomic<uint8_t> pending{0};
  bool closed = false;
};
constinit OutsideQueue g_queue;

// Input sampling: press edges with the bounce filter, on this tick's snapshot.
void sample_hotkeys(Runtime& rt, uint64_t now, std::vector<size_t>& run_list) {
  const rt::KeySnapshot& keys = rt.menus.keys;
  // While another copy holds the input, presses are only followed, never fired.
  bool claimed = input_claimed_elsewhere(rt, now);
  rt.hotkeys.resize(rt.actions.size());
  for (size_t i = 0; i < rt.actions.size(); ++i) {
    HotkeyState& hk = rt.hotkeys[i];
    bool held = rt::any_binding_held(rt.actions[i].bindings, keys);
    if (held && !hk.held) {
      bool bounced = hk.released && rt::elapsed(now, hk.release_ms) < HOTKEY_BOUNCE_MS;
      if (!bounced && !claimed) add_unique(run_list, i);
    } else if (!held && hk.held) {
      hk.released = true;
      hk.release_ms = now;
    }
    hk.held = held;
  }
}

// The outside action queue: names queued by other threads and other mods.
void drain_queue(Runtime& rt, std::vector<size_t>& run_list) {
  std::vector<std::string> names = queue_take();
  for (const auto& name : names) {
    if (auto index = rt.find_action(name)) add_unique(run_list, *index);
    else rt::logf("no action `{}` to run", name);
  }
}

// Home-thread check: false when this is a foreign thread and the tick must end.
bool home_thread_check(Runtime& rt, uint64_t now, std::vector<size_t>& run_list) {
  uint32_t t = rt::current_thread_id();
  if (t != rt.home_thread && rt.home_thread != 0 && rt::elapsed(now, rt.home_last_seen) < HOME_SILENCE_MS) {
    for (size_t index : run_list) {
      bool waiting = std::any_of(rt.foreign_presses.begin(), rt.foreign_presses.end(),
                                 [&](const PendingRun& p) { return p.action == index; });
      if (!waiting) rt.foreign_presses.push_back(PendingRun{index, now});
    }
    bool known = std::find(rt.foreign_threads.begin(), rt.foreign_threads.end(), t) != rt.foreign_threads.end();
    if (!known && rt.foreign_threads.size() < MAX_FOREIGN_THREADS) {
      rt.foreign_threads.push_back(t);
      rt::logf("the cheat-input handler also ran on thread {}; presses seen there are queued for the home thread", t);
    }
    return false;
  }
  if (t != rt.home_thread) {
    rt.home_thread = t;
    rt.home_generation += 1;
    if (rt.home_generation < MAX_TAKEOVER_LINES + 1)
      rt::logf("actions now run on thread {} (the previous one stopped calling)", t);
  }
  rt.home_last_seen = now;
  size_t dropped = 0;
  for (const auto& p : rt.foreign_presses) {
    if (rt::elapsed(now, p.since_ms) > FOREIGN_PRESS_MAX_AGE_MS) ++dropped;
    else add_unique(run_list, p.action);
  }
  rt.foreign_presses.clear();
  if (dropped > 0)
    rt::logf("dropped {} hotkey press(es) queued on another thread for over {} ms", dropped, FOREIGN_PRESS_MAX_AGE_MS);
  return true;
}

// The mod's start hooks, once, in the first tick on the home thread: the game has a world
// once its cheat-input function runs there.
void run_start_hooks(Runtime& rt, uint64_t now) {
  if (rt.start_hooks.empty()) return;
  std::vector<Hook> hooks = std::move(rt.start_hooks);
  rt.start_hooks.clear();
  for (auto& hook : hooks) {
    ActionContext ctx{rt, now};
    rt::Status s;
    {
      RuntimeRelease release(rt);
      s = hook(ctx);
    }
    if (!s.ok()) rt::logf("start hook failed: {}", s.error().text());
  }
}

// Actions: the retries first, then this tick's run list.
void run_actions(Runtime& rt, uint64_t now, const std::vector<size_t>& run_list) {
  std::vector<PendingRun> retries = std::move(rt.retry);
  rt.retry.clear();
  for (const auto& r : retries) run_action(rt, r.action, r.since_ms, now);
  for (size_t index : run_list) {
    bool waiting =
        std::any_of(rt.retry.begin(), rt.retry.end(), [&](const PendingRun& p) { return p.action == index; });
    if (waiting) continue;
    if (hand_to_menu(rt, index, now)) continue;
    run_action(rt, index, now, now);
  }
}

}  // namespace

bool queue_push(std::string name) {
  {
    rt::LockGuard guard(g_queue.lock);
    if (g_queue.closed) return false;
    if (g_queue.names == nullptr) g_queue.names = new std::vector<std::string>();
    g_queue.names->push_back(std::move(name));
  }
  g_queue.pending.store(1, std::memory_order_release);
  return true;
}

void queue_close() {
  rt::LockGuard guard(g_queue.lock);
  g_queue.closed = true;
  if (g_queue.names != nullptr) g_queue.names->clear();
  g_queue.pending.store(0, std::memory_order_release);
}

std::vector<std::string> queue_take() {
  std::vector<std::string> out;
  if (g_queue.pending.exchange(0, std::memory_order_acq_rel) == 0) return out;
  rt::LockGuard guard(g_queue.lock);
  if (g_queue.names != nullptr) out.swap(*g_queue.names);
  return out;
}

RuntimeBorrow::RuntimeBorrow(Runtime& rt) : rt_(rt) {
  if (rt_.in_use) PLINX_PANIC("the runtime is already in use");
  rt_.in_use = true;
}
RuntimeBorrow::~RuntimeBorrow() { rt_.in_use = false; }

RuntimeRelease::RuntimeRelease(Runtime& rt) : rt_(rt), was_in_use_(rt.in_use) { rt_.in_use = false; }
RuntimeRelease::~RuntimeRelease() {
  if (was_in_use_) {
    if (rt_.in_use) PLINX_PANIC("the runtime is still in use after a call");
    rt_.in_use = true;
  }
}

Runtime::Runtime() { install_input(*this); }

void Runtime::register_action(std::string name, std::vector<rt::KeyBinding> bindings, ActionHandler handler) {
  if (find_action(name)) {
    startup_messages.push_back(rt::format("action `{}` registered twice; keeping the first", name));
    return;
  }
  actions.push_back(Action{std::move(name), std::move(bindings), std::move(handler)});
  hotkeys.resize(actions.size());
}

void Runtime::add_start_hook(Hook hook) { start_hooks.push_back(std::move(hook)); }
void Runtime::add_unload_hook(Hook hook) { unload_hooks.push_back(std::move(hook)); }

std::optional<size_t> Runtime::find_action(std::string_view name) const {
  for (size_t i = 0; i < actions.size(); ++i)
    if (actions[i].name == name) return i;
  return std::nullopt;
}

void run_action(Runtime& rt, size_t index, uint64_t first_ms, uint64_t now_ms) {
  // Copied: a handler may register more actions and move the list.
  std::string name = rt.actions[index].name;
  ActionHandler handler = rt.actions[index].handler;
  rt::Status outcome;
  {
    std::string scope = rt.profiler.timing ? "action:" + name : std::string();
    ProfileTimer timer(rt.profiler, scope);
    ActionContext ctx{rt, now_ms};
    RuntimeRelease release(rt);
    outcome = handler ? handler(ctx) : rt::Status();
  }
  RunVerdict verdict = judge_run(outcome, first_ms, now_ms, rt.model_wait_ms);
  if (verdict.again) {
    rt.retry.push_back(PendingRun{index, first_ms});
    if (first_ms == now_ms) rt::logf("action `{}`: waiting for a model to stream in", name);
  } else if (verdict.failure) {
    rt::logf("action `{}` failed: {}", name, verdict.failure->text());
  } else if (first_ms != now_ms) {
    rt::logf("action `{}` done after waiting {} ms", name, rt::elapsed(now_ms, first_ms));
  }
}

void run_tick(Runtime& rt, uint64_t now) {
  RuntimeBorrow borrow(rt);
  std::vector<size_t> run_list;
  bus_upkeep(rt, now);
  // Input sampling: the keyboard and the controller, then the hotkeys.
  {
    GameAccess game;
    sample_input(rt, game, now);
  }
  sample_hotkeys(rt, now, run_list);
  bus_held_keys_step(rt, run_list, now);
  // Button-prompt exchange with other mods.
  rt.prompts.exchange(rt.bus, now);
  drain_queue(rt, run_list);
  menu_key_step(rt, now);
  if (!home_thread_check(rt, now, run_list)) return;
  run_start_hooks(rt, now);
  // Player-ped upkeep: this program requests none.
  rt.store.write_back(now);
  // Pending player requests: this program makes none.
  game_language_step(rt.game_language, rt.plinx.game_language, now);
  // Timers, then game events.
  {
    ProfileTimer timer(rt.profiler, "timers");
    ActionContext ctx{rt, now};
    rt.scheduler.run_due(ctx, now);
    run_events_step(rt, now);
  }
  run_actions(rt, now, run_list);
  // The controller chord, the menus, holding the game's controls back, the button prompts.
  pad_menu_step(rt, now);
  menu_step(rt, now);
  {
    GameAccess game;
    hold_back_controls(rt, game, now);
  }
  rt.prompts.upkeep(rt.bus, now);
  // Speech lines: this program sends none.
  rt.profiler.tick_end(now);
}

}  // namespace plinx
