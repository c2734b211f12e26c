// The interface a mod sees. Mod code includes this header and nothing of the runtime: every
// call into mod code (registration, actions, tasks, hooks, menu handlers, text prompt answers)
// gets a ModContext, and everything the mod may do goes through it.
//
// Lifetime: a ModContext is made for one call and is only valid during it; keep the values
// it hands out, never the context. Everything runs on the home thread inside a tick (or in
// start-up and unloading), with the runtime released for the call.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/plinx/event_types.h"
#include "framework/plinx/game_types.h"
#include "framework/plinx/i18n.h"
#include "framework/plinx/menu_page.h"
#include "framework/plinx/shared.h"
#include "framework/plinx/task.h"
#include "framework/plinx/values.h"
#include "framework/rt/error.h"
#include "framework/rt/keys.h"
#include "framework/rt/log.h"
#include "framework/rt/sys.h"

namespace plinx {

struct Runtime;
class GameAccess;
class ModContext;

inline constexpr std::string_view FRAMEWORK_VERSION = "0.2.26-beta.4";

// The controller buttons a prompt can name (the line shows their names, PlayStation ones while
// the plinx-ps-button-prompts package is on the bus).
enum class PromptButton : uint8_t {
  Up = 1,
  Down,
  Left,
  Right,
  A,
  B,
  X,
  Y,
  LB,
  RB,
  Menu,
  View,
  L3,
  R3,
};

// ---- Callbacks ----

// An action, a start hook or an unload hook; an error is logged and never stops the tick.
using ModAction = std::function<rt::Status(ModContext&)>;
// A timed task; answers done or again at an absolute time.
using ModTask = std::function<TaskAnswer(ModContext&)>;
// A command other mods call through the mod bus: the values they pass in, the values it gives
// back; an error's text goes back to the caller.
using ModCommand = std::function<rt::Result<std::vector<Value>>(ModContext&, const std::vector<Value>& args)>;
// A text prompt's answer: the text, or nothing when it was cancelled or not shown.
using PromptAnswer = std::function<rt::Status(ModContext&, std::optional<std::string>)>;

// A registered menu's number, for its inputs and for opening it.
struct MenuId {
  size_t slot = 0;
};

// What a mod registers for one menu; owned by the framework from then on. The framework never
// interprets a row: the handler gets events and edits the page stack itself (push, pop,
// set_rows, apply_input).
class MenuHandler {
 public:
  virtual ~MenuHandler() = default;
  // The first page; an error leaves the menu closed.
  virtual rt::Result<MenuPage> open(ModContext& ctx) = 0;
  virtual rt::Status on_event(ModContext& ctx, MenuStack& stack, const MenuEvent& event) = 0;
  // Once after the menu closed, however it closed.
  virtual void on_closed(ModContext& ctx) {}
  // Once per tick while the menu is open and no text prompt is up.
  virtual void refresh(ModContext& ctx, MenuStack& stack) {}
};

// ---- Services, each bound to the context it came from ----

// The mod's store (store.txt): string values with typed readers; written back by the tick
// a second after the last change.
class ModStore {
 public:
  std::optional<std::string> get_text(std::string_view key) const;
  std::optional<int64_t> get_int(std::string_view key) const;
  std::optional<bool> get_bool(std::string_view key) const;
  // The pairs whose key starts with `prefix`, in store order.
  std::vector<std::pair<std::string, std::string>> with_prefix(std::string_view prefix) const;
  rt::Status set_text(std::string_view key, std::string_view value) const;
  void set_int(std::string_view key, int64_t value) const;
  void set_bool(std::string_view key, bool value) const;
  void remove(std::string_view key) const;
  // Writes store.txt at once.
  rt::Status write_now() const;
  // The entries of a text in store.txt's format (another package's store), in file order;
  // unreadable lines are left out.
  static std::vector<std::pair<std::string, std::string>> parse(std::string_view text);

 private:
  friend class ModContext;
  ModStore(Runtime& rt, uint64_t now_ms) : rt_(&rt), now_ms_(now_ms) {}
  Runtime* rt_;
  uint64_t now_ms_;
};

// The mod's settings: `[mod...]` keys without the "mod." prefix, as read at start-up and
// changed since; save() rewrites settings.toml.
class ModSettingsAccess {
 public:
  std::optional<std::string> get_text(std::string_view key) const;
  std::optional<bool> get_bool(std::string_view key) const;
  rt::Status set_text(std::string_view key, std::string_view value) const;
  rt::Status set_bool(std::string_view key, bool value) const;
  rt::Status save() const;
  // The user's `keys.<action>` text as written, when there is one.
  std::optional<std::string> key_setting(std::string_view action) const;

 private:
  friend class ModContext;
  explicit ModSettingsAccess(Runtime& rt) : rt_(&rt) {}
  Runtime* rt_;
};

// What the mod asks the game. Reads go through the readable-memory check; a reference may be
// gone by the time it is used. The questions of one call share the call's access to the game,
// so a region found readable is asked about once.
class GameQueries {
 public:
  // The player's ped; NotInGame before the game has a player.
  rt::Result<EntityRef> player() const;
  rt::Result<Position> position(const EntityRef& entity) const;
  // Live peds within `radius` metres, nearest first, without the player.
  std::vector<EntityRef> peds_near(Position centre, float radius) const;
  // The entity's model identity; none when it is gone or the layout is not the measured build's.
  std::optional<uint64_t> model(const EntityRef& entity) const;
  std::optional<EntityRef> entity_from_handle(const ScriptHandle& handle) const;
  rt::Result<uint32_t> wanted_level(const EntityRef& player) const;
  rt::Status clear_wanted_level(const EntityRef& player) const;
  bool cutscene_playing() const;
  // 0 when outside.
  rt::Result<uint32_t> interior(const EntityRef& ped) const;
  std::optional<InteriorDetails> interior_details(uint32_t interior) const;
  rt::Result<bool> ped_matches(const EntityRef& ped, uint32_t hash) const;

  // The call's own access to the game (framework/plinx/game.h), for mod code that calls the
  // game's commands and functions or reads its memory through the binding table itself.
  GameAccess& access() const { return *access_; }

 private:
  friend class ModContext;
  explicit GameQueries(GameAccess& access) : access_(&access) {}
  GameAccess* access_;
};

// ---- The context ----

class ModContext {
 public:
  // Made by the framework for each call into mod code.
  ModContext(Runtime& rt, uint64_t now_ms);
  ~ModContext();
  ModContext(const ModContext&) = delete;
  ModContext& operator=(const ModContext&) = delete;

  // Milliseconds of the tick clock.
  uint64_t now_ms() const { return now_ms_; }

  ModStore store() const { return ModStore(*rt_, now_ms_); }
  ModSettingsAccess settings() const { return ModSettingsAccess(*rt_); }
  // The call's access to the game, made on the first question.
  GameQueries game() const;

  // Texts of the mod's catalogues in the current language; a missing text falls back to
  // English, then to the key.
  std::string translate(std::string_view key) const;
  std::string translate_with(std::string_view key, std::initializer_list<TextArg> args) const;
  std::string translate_plural(std::string_view key, uint64_t count, std::initializer_list<TextArg> args = {}) const;

  // One short message in the game's feed; false when the game has no feed.
  bool notify(std::string_view text) const;
  // Shows (or refreshes) this mod's prompt for a button in the line of button prompts that
  // every mod on the mod bus shares, until `until_ms`: set it again to keep it. `key_label`
  // names the key shown in place of the button while the keyboard is in use (empty: none).
  // False when the board is full (16 prompts) or absent.
  bool set_button_prompt(PromptButton button, std::string_view label, std::string_view key_label,
                         uint64_t until_ms) const;

  // ---- Other packages' folders (mods\<package>\), read only: an older mod's data ----

  // The file's text (invalid UTF-8 replaced, at most 16 MiB). NotFound when there is no such
  // file; InvalidArgument when `package` is not one folder name or `name` leaves the folder.
  rt::Result<std::string> read_package_file(std::string_view package, std::string_view name) const;
  // The folder's entries, without "." and "..".
  rt::Result<std::vector<rt::FolderEntry>> list_package_folder(std::string_view package) const;

  // ---- Registration: during register_mod ----

  // A name registered twice keeps the first and says so in the start-up messages.
  void register_action(std::string name, std::vector<rt::KeyBinding> bindings, ModAction handler) const;
  // A menu is an action that opens and closes it. An empty name gives "menu" for the first
  // menu, else "menu_" and (menus before it + 1). InvalidArgument, and the handler dropped,
  // when the name is not lower-case letters, digits and "_", or taken.
  rt::Result<MenuId> register_menu(std::string_view name, std::vector<rt::KeyBinding> bindings,
                                   std::unique_ptr<MenuHandler> menu) const;
  // A command for other mods, published on the mod bus with `kind` and `text` (at most 119
  // bytes are published). Another copy runs it through this copy's bus entry, with any kind
  // but 3 (which asks for an action), on its own thread and while no tick runs here; it is
  // refused as busy while it runs. InvalidArgument when the name is empty, not UTF-8, longer
  // than 47 bytes or taken, or the kind is 3.
  rt::Status export_command(std::string name, uint8_t kind, ModCommand handler, std::string text = {}) const;
  // Runs once, in the first tick on the home thread (the game has a world by then).
  void on_start(ModAction hook) const;
  // Runs once when the host unloads this copy, in registration order.
  void on_unload(ModAction hook) const;

  // ---- Game events, entities, zones and the bus ----
  //
  // Registered only during register_mod (Refused later): the lists and zones are fixed from
  // the first tick on. Handlers run on the home thread in the tick's events step, in
  // registration order; an error is logged and the other handlers still run. The game is read
  // only for what is registered: the player every 100 ms while a game-event handler exists,
  // the pools of the watched kinds every 250 ms.

  // Every game event (player_spawned, entered_vehicle, zone_entered, ...). The first sampling
  // only records what is there.
  rt::Status on_game_event(std::function<rt::Status(ModContext&, const GameEvent&)> handler) const;
  // Entities of a pool kind (0 peds, 1 vehicles, 2 objects, 3 buildings, 4 pickups; else
  // InvalidArgument) that appear, and those that go (with their model when it was known). The
  // first scan of a kind reports nothing.
  rt::Status on_entity_created(uint8_t kind, std::function<rt::Status(ModContext&, const EntityRef&)> handler) const;
  rt::Status on_entity_removed(
      uint8_t kind,
      std::function<rt::Status(ModContext&, std::optional<uint64_t> model, const EntityRef&)> handler) const;
  // The bus events named `name` exactly, or every one for "*"; also the ones this mod posts.
  rt::Status on_bus_event(std::string name, std::function<rt::Status(ModContext&, const BusEvent&)> handler) const;
  // A zone the game events report entering and leaving (zone_entered, zone_left).
  rt::Status add_zone(Zone zone) const;
  // Posts an event for every mod on the bus (read on their next tick); without a bus it goes
  // to this mod's own handlers only. InvalidArgument for a name that is empty, over 48 bytes
  // or not UTF-8, or for values that need more than 448 bytes.
  rt::Status post_event(std::string_view name, const std::vector<Value>& values) const;

  // ---- Timed work: runs on later ticks ----

  // The task runs at the first tick at or after `due_ms`.
  TaskId schedule_at(uint64_t due_ms, ModTask task) const;
  // Runs `work` once after `delay_ms`; a model still streaming in is tried again every tick
  // for the model wait. Failures are logged as "{label} failed: {error}".
  TaskId run_once_after(uint64_t delay_ms, std::string label, ModAction work) const;
  // Runs `work` after `first_delay_ms`, then every `period_ms` until cancelled; each failure
  // is logged as "{label} failed: {error}" and the task goes on.
  TaskId repeat_every(uint64_t first_delay_ms, uint64_t period_ms, std::string label, ModAction work) const;
  // Checks `ready` every tick; runs `work` once, when it holds or at the deadline.
  TaskId poll_until(uint64_t deadline_ms, std::function<bool(ModContext&)> ready,
                    std::function<void(ModContext&, bool ready)> work) const;
  // Safe from inside a task, also for itself; an id that finished does nothing.
  void cancel(TaskId id) const;

  // ---- Menus ----

  // Opens the mod's own menu, or closes it when it is open.
  void toggle_menu(MenuId menu) const;
  bool menu_open(MenuId menu) const;
  // Queues an input for an open menu; it is applied in this tick's menu step.
  void push_menu_input(MenuId menu, MenuInput input) const;
  // Asks for one line of text; the answer comes on a later call.
  void request_text_prompt(std::string title, std::string initial, PromptAnswer answer) const;
  // The pictures drawn over the menus, replacing the ones shown.
  void show_images(std::vector<MenuImage> images) const;

 private:
  friend class TaskSlot;
  friend Runtime& runtime_of(const ModContext& ctx);
  Runtime* rt_;
  uint64_t now_ms_;
  mutable std::unique_ptr<GameAccess> game_;
};

// A slot for at most one planned task, owned by a mod's state record: planning another task
// into it cancels the one it held, and so does destroying it.
class TaskSlot {
 public:
  TaskSlot() = default;
  ~TaskSlot() { cancel(); }
  TaskSlot(const TaskSlot&) = delete;
  TaskSlot& operator=(const TaskSlot&) = delete;

  void plan(const ModContext& ctx, TaskId id);
  void cancel();
  // Holds a task that has neither finished nor been cancelled.
  bool planned() const;
  TaskId id() const { return id_; }

 private:
  Runtime* rt_ = nullptr;
  TaskId id_;
};

// ---- The mod ----

struct ModManifest {
  std::string_view package;
  std::string_view version;
  std::string_view author;
  std::string_view description;
  std::string_view extra;  // shown in parentheses when set
};

struct ModDefinition {
  ModManifest manifest;
  // Registers the mod's actions, menus and hooks, once, during start-up.
  void (*register_mod)(ModContext& ctx);
};

// Defined by the mod.
const ModDefinition& mod_definition();

}  // namespace plinx
