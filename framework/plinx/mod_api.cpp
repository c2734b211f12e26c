// The mod's interface over the runtime. Each call that touches the runtime borrows it: mod
// code runs with the runtime released, so a borrow that fails here is a framework fault.
#include "framework/plinx/mod_api.h"

#include <algorithm>

#include "framework/plinx/game.h"
#include "framework/plinx/notify.h"
#include "framework/plinx/runtime.h"
#include "framework/plinx/texts.h"
#include "framework/rt/build/entities.h"
#include "framework/rt/utf8.h"

namespace plinx {
namespace {

// The mod's function moves into the closure, and each run builds a new ModContext from the runtime
// and clock it is handed, so no context outlives its call. The closure does not release the
// runtime itself: its caller must have done so, or the first borrowing call in the action fails.
ActionHandler as_handler(ModAction action) {
  return [action = std::move(action)](ActionContext& a) {
    ModContext ctx(a.rt, a.now_ms);
    return action(ctx);
  };
}

// `due_ms` is an absolute time on the tick clock; callers with a delay add it to their own time
// first. The borrow covers only the scheduling, not the later run of the task.
TaskId plan(Runtime& rt, uint64_t due_ms, Task task) {
  RuntimeBorrow borrow(rt);
  return TaskId{rt.scheduler.schedule(due_ms, std::move(task))};
}

// A success logs nothing, so callers can pass on a result without checking it first.
void log_failure(const std::string& label, const rt::Status& s) {
  if (!s.ok()) rt::logf("{} failed: {}", label, s.error().text());
}

}  // namespace

// Hands out the runtime without a borrow; the caller has to take one before touching it.
Runtime& runtime_of(const ModContext& ctx) { return *ctx.rt_; }

// ---- Store ----

std::optional<std::string> ModStore::get_text(std::string_view key) const {
  // The result is built while the borrow is held, and the borrow ends on return. The time is the
  // context's, so all store calls of one context work with the same clock value.
  RuntimeBorrow borrow(*rt_);
  return rt_->store.get_text(now_ms_, key);
}
std::optional<int64_t> ModStore::get_int(std::string_view key) const {
  RuntimeBorrow borrow(*rt_);
  return rt_->store.get_int(now_ms_, key);
}
std::optional<bool> ModStore::get_bool(std::string_view key) const {
  RuntimeBorrow borrow(*rt_);
  return rt_->store.get_bool(now_ms_, key);
}
std::vector<std::pair<std::string, std::string>> ModStore::with_prefix(std::string_view prefix) const {
  RuntimeBorrow borrow(*rt_);
  return rt_->store.with_prefix(now_ms_, prefix);
}
// The status goes back to the mod because a text can be refused; the number and flag setters below
// report nothing.
rt::Status ModStore::set_text(std::string_view key, std::string_view value) const {
  RuntimeBorrow borrow(*rt_);
  return rt_->store.set_text(now_ms_, key, value);
}
void ModStore::set_int(std::string_view key, int64_t value) const {
  RuntimeBorrow borrow(*rt_);
  rt_->store.set_int(now_ms_, key, value);
}
void ModStore::set_bool(std::string_view key, bool value) const {
  RuntimeBorrow borrow(*rt_);
  rt_->store.set_bool(now_ms_, key, value);
}
void ModStore::remove(std::string_view key) const {
  RuntimeBorrow borrow(*rt_);
  rt_->store.remove(now_ms_, key);
}
rt::Status ModStore::write_now() const {
  RuntimeBorrow borrow(*rt_);
  return rt_->store.write_now(now_ms_);
}
// Static and without a borrow, since it works on the given text alone: a mod can pass it what
// read_package_file returned without touching its own store.
std::vector<std::pair<std::string, std::string>> ModStore::parse(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  Store::parse(text, pairs);
  return pairs;
}

// ---- Settings ----

std::optional<std::string> ModSettingsAccess::get_text(std::string_view key) const {
  RuntimeBorrow borrow(*rt_);
  return rt_->settings.get_text(key);
}
std::optional<bool> ModSettingsAccess::get_bool(std::string_view key) const {
  RuntimeBorrow borrow(*rt_);
  return rt_->settings.get_bool(key);
}
rt::Status ModSettingsAccess::set_text(std::string_view key, std::string_view value) const {
  RuntimeBorrow borrow(*rt_);
  return rt_->settings.set_text(key, value);
}
rt::Status ModSettingsAccess::set_bool(std::string_view key, bool value) const {
  RuntimeBorrow borrow(*rt_);
  return rt_->settings.set_bool(key, value);
}
rt::Status ModSettingsAccess::save() const {
  RuntimeBorrow borrow(*rt_);
  return rt_->settings.save(rt_->package);
}
// Reads the effective settings by full key, because key bindings lie outside the mod's own keys:
// the action "menu" is looked up as "keys.menu". An action without an entry gives nothing.
std::optional<std::string> ModSettingsAccess::key_setting(std::string_view action) const {
  RuntimeBorrow borrow(*rt_);
  return rt::lookup(rt_->settings.effective, "keys." + std::string(action));
}

// ---- Game: the one place the mod's game queries meet the game ----

// Out of line: the header knows the access by name only.
ModContext::ModContext(Runtime& rt, uint64_t now_ms) : rt_(&rt), now_ms_(now_ms) {}
ModContext::~ModContext() = default;

// One access per context, and a context per call into mod code: an access is never carried
// from one call to the next, when the game may have freed memory.
GameQueries ModContext::game() const {
  // `game_` is mutable so that a const context can fill it here. The GameQueries returned holds a
  // plain pointer to the access, so it must not be kept after the context is gone.
  if (!game_) game_ = std::make_unique<GameAccess>();
  return GameQueries(*game_);
}

// The queries from here on take no borrow: they go through the context's access and not through
// the runtime's members.
rt::Result<EntityRef> GameQueries::player() const { return access_->player_entity(); }
rt::Result<Position> GameQueries::position(const EntityRef& entity) const { return access_->entity_position(entity); }
std::vector<EntityRef> GameQueries::peds_near(Position centre, float radius) const {
  return access_->peds_near(centre, radius);
}
std::optional<uint64_t> GameQueries::model(const EntityRef& entity) const { return access_->entity_model(entity); }
std::optional<EntityRef> GameQueries::entity_from_handle(const ScriptHandle& handle) const {
  return access_->entity_from_handle(handle);
}
rt::Result<uint32_t> GameQueries::wanted_level(const EntityRef& player) const { return access_->wanted_level(player); }
rt::Status GameQueries::clear_wanted_level(const EntityRef& player) const {
  return access_->clear_wanted_level(player);
}
bool GameQueries::cutscene_playing() const { return access_->cutscene_playing(); }
rt::Result<uint32_t> GameQueries::interior(const EntityRef& ped) const { return access_->ped_interior(ped); }
std::optional<InteriorDetails> GameQueries::interior_details(uint32_t interior) const {
  return access_->interior_details(interior);
}
rt::Result<bool> GameQueries::ped_matches(const EntityRef& ped, uint32_t hash) const {
  return access_->ped_matches(ped, hash);
}

// ---- Texts and notifications ----

std::string ModContext::translate(std::string_view key) const { return translate_with(key, {}); }

// translate() leaves the borrow to this call, as a second one on top of its own would fail. The
// arguments need to live only for the call, since the result is a string of its own.
std::string ModContext::translate_with(std::string_view key, std::initializer_list<TextArg> args) const {
  RuntimeBorrow borrow(*rt_);
  return mod_text(*rt_, key, args);
}

std::string ModContext::translate_plural(std::string_view key, uint64_t count,
                                         std::initializer_list<TextArg> args) const {
  RuntimeBorrow borrow(*rt_);
  return mod_text_plural(*rt_, key, count, args);
}

// The qualified name is needed: a plain notify(text) would find this member and call itself
// without end.
bool ModContext::notify(std::string_view text) const { return plinx::notify(text); }

bool ModContext::set_button_prompt(PromptButton button, std::string_view label, std::string_view key_label,
                                   uint64_t until_ms) const {
  RuntimeBorrow borrow(*rt_);
  // The button travels as its enum number, from 1 for Up to 14 for R3, so reordering PromptButton
  // changes what the shared board receives.
  return rt_->prompts.set(rt_->bus, static_cast<uint8_t>(button), label, key_label, until_ms);
}

// ---- Other packages' folders: the package and file name checks keep a read inside mods\ ----

rt::Result<std::string> ModContext::read_package_file(std::string_view package, std::string_view name) const {
  // A failed read returns its error at once. Otherwise invalid bytes are replaced, so the text can
  // differ from the file's bytes but is valid UTF-8.
  return rt::sanitize_utf8(PLINX_TRY(rt::read_mod_file(package, name)));
}

rt::Result<std::vector<rt::FolderEntry>> ModContext::list_package_folder(std::string_view package) const {
  return rt::list_mod_folder(package);
}

// ---- Registration ----

void ModContext::register_action(std::string name, std::vector<rt::KeyBinding> bindings, ModAction handler) const {
  RuntimeBorrow borrow(*rt_);
  // Nothing comes back to the mod, so it cannot tell from this call whether the name was already
  // in use.
  rt_->register_action(std::move(name), std::move(bindings), as_handler(std::move(handler)));
}

rt::Result<MenuId> ModContext::register_menu(std::string_view name, std::vector<rt::KeyBinding> bindings,
                                             std::unique_ptr<MenuHandler> menu) const {
  RuntimeBorrow borrow(*rt_);
  // An error from the registration returns here and no id is made. On success the number becomes
  // MenuId::slot, which menu_open uses as an index into the runtime's menu slots.
  return MenuId{PLINX_TRY(plinx::register_menu(*rt_, name, std::move(bindings), std::move(menu)))};
}

void ModContext::on_start(ModAction hook) const {
  RuntimeBorrow borrow(*rt_);
  rt_->add_start_hook(as_handler(std::move(hook)));
}

rt::Status ModContext::export_command(std::string name, uint8_t kind, ModCommand handler, std::string text) const {
  RuntimeBorrow borrow(*rt_);
  // Has to run before `name` is moved into the list below.
  bool taken = std::any_of(rt_->commands.begin(), rt_->commands.end(), [&](const auto& c) { return c.name == name; });
  // A name that is too long is refused and not cut, because run_bus_command compares whole names.
  // With the header's limit, 47 bytes pass and 48 do not.
  if (name.empty() || !rt::is_valid_utf8(name) || name.size() > rt::bus::EXPORT_NAME_SIZE - 1 || taken)
    return rt::invalid_argument(rt::format("exported command `{}`: the name is empty, too long or taken", name));
  // This kind is kept for the menu entry that bus_export_list adds, which names an action and not
  // a command.
  if (kind == rt::bus::KIND_MENU)
    return rt::invalid_argument(rt::format("exported command `{}`: kind 3 asks for actions", name));
  // The handler is stored without a wrapper, as run_bus_command makes its context. Growing this
  // vector can move its elements, so code that runs a handler must not hold references into it.
  // Nothing is published here: join_bus reads the list when it joins.
  rt_->commands.push_back(ExportedCommand{std::move(name), kind, std::move(text), std::move(handler)});
  return {};
}

void ModContext::on_unload(ModAction hook) const {
  RuntimeBorrow borrow(*rt_);
  rt_->add_unload_hook(as_handler(std::move(hook)));
}

// ---- Events ----

namespace {

// The gate for handler and zone registration: once `sealed` is set, these lists no longer grow
// through this interface. post_event does not ask it, since posting registers nothing.
rt::Status registering(const Runtime& rt) {
  if (rt.events.sealed)
    return rt::refused("event handlers and zones are registered only while the mod registers itself");
  return rt::Ok{};
}

rt::Status watchable(uint8_t kind) {
  // Kinds count from 0, so the count itself is the first invalid one: with the five kinds the
  // header lists, 4 passes and 5 is refused.
  if (kind >= rt::build::POOL_KIND_COUNT) return rt::invalid_argument(rt::format("no entity kind {}", kind));
  return rt::Ok{};
}

}  // namespace

rt::Status ModContext::on_game_event(GameEventHandler handler) const {
  RuntimeBorrow borrow(*rt_);
  // PLINX_TRY returns the refusal before the handler is stored, so a refused call leaves the list
  // as it was. The borrow comes first because the check reads the runtime.
  PLINX_TRY(registering(*rt_));
  rt_->events.game_handlers.push_back(std::move(handler));
  return rt::Ok{};
}

rt::Status ModContext::on_entity_created(uint8_t kind, EntityCreatedHandler handler) const {
  RuntimeBorrow borrow(*rt_);
  // The seal is checked before the kind, so a late call with a bad kind is told that it came too
  // late.
  PLINX_TRY(registering(*rt_));
  PLINX_TRY(watchable(kind));
  rt_->events.entity_handlers.created.emplace_back(kind, std::move(handler));
  return rt::Ok{};
}

rt::Status ModContext::on_entity_removed(uint8_t kind, EntityRemovedHandler handler) const {
  RuntimeBorrow borrow(*rt_);
  PLINX_TRY(registering(*rt_));
  PLINX_TRY(watchable(kind));
  rt_->events.entity_handlers.removed.emplace_back(kind, std::move(handler));
  return rt::Ok{};
}

rt::Status ModContext::on_bus_event(std::string name, BusEventHandler handler) const {
  RuntimeBorrow borrow(*rt_);
  PLINX_TRY(registering(*rt_));
  // The name is stored unchecked, "*" included; a name that nobody posts is no error.
  rt_->events.bus_handlers.emplace_back(std::move(name), std::move(handler));
  return rt::Ok{};
}

rt::Status ModContext::add_zone(Zone zone) const {
  RuntimeBorrow borrow(*rt_);
  PLINX_TRY(registering(*rt_));
  rt_->events.zones.push_back(std::move(zone));
  return rt::Ok{};
}

rt::Status ModContext::post_event(std::string_view name, const std::vector<Value>& values) const {
  RuntimeBorrow borrow(*rt_);
  return post_bus_event(*rt_, name, values);
}

// ---- Timed work ----

TaskId ModContext::schedule_at(uint64_t due_ms, ModTask task) const {
  // The task sees the clock of the tick that runs it, not that of the call that planned it, and
  // its answer goes to the scheduler unchanged.
  return plan(*rt_, due_ms, [task = std::move(task)](ActionContext& a, uint64_t now) {
    ModContext ctx(a.rt, now);
    return task(ctx);
  });
}

TaskId ModContext::run_once_after(uint64_t delay_ms, std::string label, ModAction work) const {
  // The closure carries its state from one try to the next: `first_ms` is empty until the first
  // run, and setting it is why the lambda is mutable.
  auto task = [first_ms = std::optional<uint64_t>(), label = std::move(label), work = std::move(work)](
                  ActionContext& a, uint64_t now) mutable {
    if (!first_ms) first_ms = now;
    ModContext ctx(a.rt, now);
    // The model wait counts from the first try, not from the planning. Planned at 1000 with a
    // delay of 500 and first run at 1503, the wait starts at 1503.
    RunVerdict verdict = judge_run(work(ctx), *first_ms, now, a.rt.model_wait_ms);
    // One millisecond on is the earliest time after this run, so a later tick tries again. A retry
    // is not logged; only the final failure is.
    if (verdict.again) return TaskAnswer::again_at(now + 1);
    if (verdict.failure) log_failure(label, *verdict.failure);
    return TaskAnswer::done();
  };
  return plan(*rt_, now_ms_ + delay_ms, std::move(task));
}

TaskId ModContext::repeat_every(uint64_t first_delay_ms, uint64_t period_ms, std::string label, ModAction work) const {
  auto task = [period_ms, label = std::move(label), work = std::move(work)](ActionContext& a, uint64_t now) {
    ModContext ctx(a.rt, now);
    log_failure(label, work(ctx));
    // Counted from the actual run, not from the planned time: due at 5000 with a period of 1000
    // but run at 5012, the next is due at 6012. Late runs shift the rest and do not bunch up.
    return TaskAnswer::again_at(now + period_ms);
  };
  return plan(*rt_, now_ms_ + first_delay_ms, std::move(task));
}

TaskId ModContext::poll_until(uint64_t deadline_ms, std::function<bool(ModContext&)> ready,
                              std::function<void(ModContext&, bool ready)> work) const {
  auto task = [deadline_ms, ready = std::move(ready), work = std::move(work)](ActionContext& a, uint64_t now) {
    bool ok = false;
    {
      ModContext asking(a.rt, now);
      ok = ready(asking);
    }
    // `ready` is asked before the deadline is looked at, so a condition that holds in a late tick
    // still counts. With a deadline of 2000, a "no" at 1999 asks again, and a "no" at 2010 runs
    // the work with false.
    if (!ok && now < deadline_ms) return TaskAnswer::again_at(now + 1);
    ModContext ctx(a.rt, now);  // each call its own context: no access is carried from one to the next
    work(ctx, ok);
    return TaskAnswer::done();
  };
  // Due at once, so even a deadline that has already passed gets one check.
  return plan(*rt_, now_ms_, std::move(task));
}

void ModContext::cancel(TaskId id) const {
  RuntimeBorrow borrow(*rt_);
  rt_->scheduler.cancel(id.value);
}

// The scheduler allows cancelling from anywhere, also while the runtime is in use: a slot
// may die with a task the scheduler is destroying.
void TaskSlot::plan(const ModContext& ctx, TaskId id) {
  // Planning the held task again must change nothing: without this return, cancel() would end the
  // very task passed in. The runtime is compared too, as an id means something only within its own
  // scheduler.
  if (id == id_ && rt_ == ctx.rt_) return;
  // Must come before `rt_` changes, so that the old task is cancelled in the runtime that planned
  // it.
  cancel();
  rt_ = ctx.rt_;
  id_ = id;
}

// Clearing the id makes a second cancel, or the destructor after one, do nothing. `rt_` is a plain
// pointer, so a slot that still holds an id must not outlive its runtime.
void TaskSlot::cancel() {
  if (rt_ != nullptr && id_) rt_->scheduler.cancel(id_.value);
  id_ = TaskId{};
}

// The id stays in the slot when a task finishes by itself, so only the scheduler can tell whether
// it is live.
bool TaskSlot::planned() const { return rt_ != nullptr && id_ && rt_->scheduler.is_live(id_.value); }

// ---- Menus ----

void ModContext::toggle_menu(MenuId menu) const {
  RuntimeBorrow borrow(*rt_);
  plinx::toggle_menu(*rt_, menu.slot, now_ms_);
}

bool ModContext::menu_open(MenuId menu) const {
  RuntimeBorrow borrow(*rt_);
  const auto& slots = rt_->menus.slots;
  // The range check comes first, so an id without a slot gives false. There is no separate open
  // flag: a menu is open while its page stack holds a page.
  return menu.slot < slots.size() && !slots[menu.slot]->stack.empty();
}

void ModContext::push_menu_input(MenuId menu, MenuInput input) const {
  RuntimeBorrow borrow(*rt_);
  push_input(*rt_, menu.slot, input);
}

void ModContext::request_text_prompt(std::string title, std::string initial, PromptAnswer answer) const {
  RuntimeBorrow borrow(*rt_);
  plinx::request_text_prompt(*rt_, std::move(title), std::move(initial), std::move(answer));
}

void ModContext::show_images(std::vector<MenuImage> images) const {
  RuntimeBorrow borrow(*rt_);
  // Replaces the whole list, so an empty one takes every picture down.
  rt_->menus.images.images = std::move(images);
}

}  // namespace plinx
