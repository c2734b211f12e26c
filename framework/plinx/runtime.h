// The running copy's state and the frame tick.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/plinx/button_prompt.h"
#include "framework/plinx/context.h"
#include "framework/plinx/events.h"
#include "framework/plinx/game_language.h"
#include "framework/plinx/menu.h"
#include "framework/plinx/mod_api.h"
#include "framework/plinx/profile.h"
#include "framework/plinx/schedule.h"
#include "framework/plinx/storage.h"
#include "framework/rt/bus.h"
#include "framework/rt/config.h"
#include "framework/rt/error.h"
#include "framework/rt/keys.h"

namespace plinx {

using ActionHandler = std::function<rt::Status(ActionContext&)>;
// The mod's start and unload hooks.
using Hook = std::function<rt::Status(ActionContext&)>;

struct Action {
  std::string name;
  std::vector<rt::KeyBinding> bindings;
  ActionHandler handler;
};

// A command other mods call through the bus entry.
struct ExportedCommand {
  std::string name;
  uint8_t kind = 0;
  std::string text;
  ModCommand handler;
  bool running = false;
};

struct HotkeyState {
  bool held = false;
  bool released = false;
  uint64_t release_ms = 0;
};

struct PendingRun {
  size_t action;
  uint64_t since_ms;
};

// Where the tick reads the keyboard from, when not from the keyboard itself (tests, tools).
using KeySampler = std::function<rt::KeySnapshot(Runtime&)>;

struct Runtime {
  Runtime();

  // Exclusive use: a second simultaneous borrow is an internal error.
  bool in_use = false;

  std::vector<Action> actions;
  std::vector<HotkeyState> hotkeys;
  std::vector<PendingRun> retry;
  uint32_t home_thread = 0;
  uint32_t home_generation = 0;
  uint64_t home_last_seen = 0;
  std::vector<PendingRun> foreign_presses;
  std::vector<uint32_t> foreign_threads;
  uint64_t model_wait_ms = 5000;
  Profiler profiler;
  Scheduler scheduler;
  KeySampler key_sampler;  // empty: the real keyboard
  InputState input;
  std::vector<Hook> start_hooks;  // run once, in the first tick on the home thread
  std::vector<Hook> unload_hooks;
  std::vector<ExportedCommand> commands;  // published on the bus in this order
  bool unloading = false;
  std::vector<std::string> startup_messages;

  std::string package;
  size_t language = 0;  // the current language's row in the language table
  rt::PlinxSettings plinx;
  rt::SpeechSettings speech;
  rt::ModSettings settings;  // effective and saved mod settings
  Store store;
  ButtonPrompts prompts;
  GameLanguageStep game_language;
  Menus menus;
  rt::BusLink bus;  // this copy's place on the mod bus
  EventsState events;

  // Registers an action; a name registered twice keeps the first (and says so at start-up).
  void register_action(std::string name, std::vector<rt::KeyBinding> bindings, ActionHandler handler);
  void add_start_hook(Hook hook);
  void add_unload_hook(Hook hook);
  // Index of the action with exactly this name.
  std::optional<size_t> find_action(std::string_view name) const;
};

// The framework's own menu handlers and tests reach the runtime through a mod context.
Runtime& runtime_of(const ModContext& ctx);

void run_tick(Runtime& rt, uint64_t now_ms);
void run_action(Runtime& rt, size_t index, uint64_t first_ms, uint64_t now_ms);

// The outside action queue (filled by plinx_queue_action from any thread). False, and
// nothing queued, once the queue is closed.
bool queue_push(std::string name);
// The copy stopped: what is queued is dropped and nothing more is taken.
void queue_close();
// Takes every queued name when the pending byte was set; empty otherwise.
std::vector<std::string> queue_take();

}  // namespace plinx
