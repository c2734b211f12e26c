// Outfit Lock's menu pages: the Outfit Lock page, the presets page, the Homes page and one page
// per Home, built from the lock's state, and what their rows do.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plinx/menu_page.h"
#include "framework/plinx/mod_api.h"
#include "framework/rt/format.h"
#include "mod/lock/lock.h"
#include "mod/shared/dressing.h"
#include "mod/shared/outfit_game.h"
#include "mod/shell.h"

namespace vestory {
namespace {

using plinx::MenuEvent;
using plinx::MenuEventKind;
using plinx::MenuInput;
using plinx::MenuInputKind;
using plinx::MenuPage;
using plinx::MenuRow;
using plinx::MenuStack;
using plinx::ModContext;
using plinx::Position;
using plinx::RowKind;
namespace rt = plinx::rt;

// Turns the lock's state into menu rows, and the index of a row the player used back into a change
// of that state. build_lock_page borrows the lock and hands it to the builder of one page;
// on_lock_event picks a handler by page id. A handler changes the state in a short borrow, and
// finish then saves, plans the tick task and notifies with the lock released. Once a row was
// handled, rebuild_top builds the top page anew, so handlers don't touch the rows themselves. Rows
// are known by position alone, so the row constants must match the order in which the builders
// push.
constexpr std::array<std::string_view, LOCK_SLOT_COUNT> SLOT_NAMES = {"hats",      "hair",  "shirts",     "pants",
                                                                      "underwear", "shoes", "accessories"};
// Gives the order of the preset rows: presets_rows walks it to build two rows each, and
// presets_page_event indexes it with the row number halved. Both must use this one array, or a row
// would act on another preset than its label says.
constexpr std::array<Preset, PRESET_COUNT> PRESETS = {Preset::Home, Preset::Workout, Preset::Outside};

// The Outfit Lock page.
constexpr size_t ROW_FULL = 1;
// Row 0, the enabled switch, has no constant because lock_page_event has no branch for it. Rows 1
// to 18 follow the push order of lock_rows.
constexpr size_t ROW_CLOTHING_ONLY = 2;
// One row per entry of SLOT_NAMES: the seven names take rows 3 to 9, which is why the presets row
// is 10. A new slot would move every later constant on this page.
constexpr size_t ROW_FIRST_SLOT = 3;
constexpr size_t ROW_PRESETS = 10;
constexpr size_t ROW_ALLOW_SPECIAL = 11;
constexpr size_t ROW_ALLOW_CUTSCENE = 12;
constexpr size_t ROW_OTHER_LEAD = 13;
constexpr size_t ROW_CLEAR_HEAT = 14;
constexpr size_t ROW_RESNAPSHOT = 15;
constexpr size_t ROW_RESTORE_NOW = 16;
constexpr size_t ROW_NOTIFY = 17;
constexpr size_t ROW_CLEAR_ALL = 18;
// The presets page; rows 0 to 5 are the presets, two rows each.
constexpr size_t ROW_ADD_HOME = 6;
constexpr size_t ROW_HOMES = 7;
constexpr size_t ROW_AUTO_SWITCH = 8;
constexpr size_t ROW_HOME_MODE = 9;
constexpr size_t ROW_EXIT_BUFFER = 10;
constexpr size_t ROW_AUTO_WORKOUT = 11;
constexpr size_t ROW_WORKOUT_MODE = 12;
constexpr size_t ROW_MARK_GYM = 13;
// The one row of this page that can be missing. It stands last, so its absence shifts no other
// row.
constexpr size_t ROW_CLAIM_LEGACY = 14;
// The Homes page; the Homes follow from row 2.
constexpr size_t HOMES_ROW_ADD = 0;
constexpr size_t HOMES_ROW_BUFFER = 1;
// Home i stands on row i + 2, so row 5 opens lock.homes[3].
constexpr size_t HOMES_ROW_FIRST = 2;
// One Home's page.
constexpr size_t HOME_ROW_RADIUS = 0;
constexpr size_t HOME_ROW_MOVE = 1;
constexpr size_t HOME_ROW_REMOVE = 2;

// Switches that only flip a flag, save and say so.
struct PlainSwitch {
  size_t row;
  // Pointer to the member to set, so that one loop in lock_page_event serves every entry of the
  // table.
  bool LockState::*field;
  std::string_view on_key, off_key;
};
// Only switches without a side effect belong here. Full, clothing only, the slots and the other
// lead also need a snapshot, a classification or a reset, and have their own handlers, which
// lock_page_event tries before this table.
constexpr PlainSwitch PLAIN_SWITCHES[] = {
    {ROW_ALLOW_SPECIAL, &LockState::allow_special, "lock.allow_special_on", "lock.allow_special_off"},
    {ROW_ALLOW_CUTSCENE, &LockState::allow_cutscene, "lock.allow_cutscene_on", "lock.allow_cutscene_off"},
    {ROW_CLEAR_HEAT, &LockState::clear_heat, "lock.clear_heat_on", "lock.clear_heat_off"},
    {ROW_NOTIFY, &LockState::notify, "lock.notify_on", "lock.notify_off"},
};

// Built by appending, since std::string has no operator+ for a string_view before C++26. For
// example "lock.slot." and "hats" give "lock.slot.hats".
std::string key_of(std::string_view prefix, std::string_view name) {
  std::string key(prefix);
  key += name;
  return key;
}

// Whole metres; a value that rounds to zero never shows as "-0".
std::string metres(float value) {
  // Formatting -0.3 without decimals would give "-0"; the assignment makes it a positive zero and
  // the text "0". Coordinates of a Home can be negative, so this does occur.
  if (value >= -0.5f && value <= 0.5f) value = 0.0f;
  return rt::format("{:.0}", value);
}

std::string number(size_t n) { return rt::format("{}", n); }

RowKind switch_kind(bool on) { return on ? RowKind::SwitchOn : RowKind::SwitchOff; }

// The value column starts empty; a caller that has something to show there sets `value` on the
// result before pushing it. Label and description are translation keys, not finished text.
MenuRow row(const ModContext& ctx, std::string_view label, std::string_view description, RowKind kind) {
  return MenuRow{ctx.translate(label), "", ctx.translate(description), kind};
}

// "Saved: {count}" or "None": the Homes and the gyms alike.
std::string saved_count(const ModContext& ctx, size_t count) {
  if (count == 0) return ctx.translate("lock.homes_none");
  return ctx.translate_with("lock.homes_count", {{"count", number(count)}});
}

// Both leaves the switch and shares the final return, so the function also has a text for a value
// outside the enum.
std::string home_mode_text(const ModContext& ctx, HomeSwitchMode mode) {
  switch (mode) {
    case HomeSwitchMode::HomeOnly:
      return ctx.translate("lock.home_mode.home_only");
    case HomeSwitchMode::OutsideOnly:
      return ctx.translate("lock.home_mode.outside_only");
    case HomeSwitchMode::Both:
      break;
  }
  return ctx.translate("lock.home_mode.both");
}

std::string workout_mode_text(const ModContext& ctx, WorkoutTrigger trigger) {
  return ctx.translate(trigger == WorkoutTrigger::EquipmentOnly ? "lock.workout_mode.equipment"
                                                                : "lock.workout_mode.both");
}

std::string margin_text() { return metres(HOME_EXIT_BUFFER_M); }

// A snapshot that exists but holds no pieces counts as none. ensure_snapshot relies on this to
// take a new one instead of locking an empty outfit.
bool has_snapshot(const LockState& lock) { return lock.snapshot && !lock.snapshot->items.empty(); }

bool some_workout_preset(const LockState& lock) {
  // Looks through the presets of every character, not only the one seen last. Legacy presets don't
  // count, as they have no owner yet.
  for (const auto& [key, set] : lock.presets)
    if (!set[static_cast<size_t>(Preset::Workout)].empty()) return true;
  return false;
}

// The exit buffer's switch, on the presets page and on the Homes page.
MenuRow exit_buffer_row(const ModContext& ctx, const LockState& lock) {
  return MenuRow{ctx.translate("lock.home_exit_buffer"), "",
                 ctx.translate_with("lock.home_exit_buffer_desc", {{"margin", margin_text()}}),
                 switch_kind(lock.home_exit_buffer)};
}

// ---- Page 10: Outfit Lock ----

std::string full_description(const ModContext& ctx, const LockState& lock) {
  // Without a snapshot there is nothing to count, so the text is the one for a lock yet to be
  // taken, chosen by the clothing-only switch.
  if (!has_snapshot(lock))
    return ctx.translate(lock.clothing_only ? "lock.full_desc_new_clothing" : "lock.full_desc_new_all");
  const ItemList& items = lock.snapshot->items;
  if (!lock.clothing_only) return ctx.translate_plural("lock.full_desc_all", items.size());
  // Starts from the full count, which stands as long as the slots of the pieces aren't known. With
  // 9 pieces, 5 of them clothing, the row says 9 until knows_slots holds and 5 from then on.
  size_t clothing = items.size();
  if (knows_slots(lock)) {
    clothing = 0;
    for (const OutfitItem& item : items)
      if (is_clothing(lock, item.piece)) ++clothing;
  }
  return ctx.translate_plural("lock.full_desc_clothing", clothing);
}

// The push order here is what the row constants of the Outfit Lock page number. Insert a row only
// together with a change to the constants after it, or toggles will reach the wrong setting.
void lock_rows(const ModContext& ctx, const LockState& lock, MenuPage& page) {
  std::vector<MenuRow>& rows = page.rows;
  rows.push_back(row(ctx, "common.enabled", "lock.enabled_desc", switch_kind(lock.enabled)));
  // A disabled lock shows its enabled switch alone. The rows left out are the tail of the page, so
  // row 0 keeps its index.
  if (!lock.enabled) return;
  rows.push_back(MenuRow{ctx.translate(lock.clothing_only ? "lock.full_clothing_only" : "lock.full_all_slots"), "",
                         full_description(ctx, lock), switch_kind(lock.full)});
  rows.push_back(row(ctx, "lock.clothing_only", "lock.clothing_only_desc", switch_kind(lock.clothing_only)));
  for (size_t slot = 0; slot < SLOT_NAMES.size(); ++slot) {
    // With clothing only on, the hair row keeps showing its stored switch but explains that it is
    // paused; the flag itself isn't cleared. switch_slot uses the same condition for its note.
    bool paused = slot == static_cast<size_t>(LockSlot::Hair) && lock.clothing_only;
    rows.push_back(row(ctx, key_of("lock.slot.", SLOT_NAMES[slot]),
                       paused ? "lock.slot_desc_hair_paused" : "lock.slot_desc", switch_kind(lock.slot_locks[slot])));
  }
  rows.push_back(row(ctx, "lock.presets", "lock.presets_desc", RowKind::Submenu));
  rows.push_back(row(ctx, "lock.allow_special", "lock.allow_special_desc", switch_kind(lock.allow_special)));
  rows.push_back(row(ctx, "lock.allow_cutscene", "lock.allow_cutscene_desc", switch_kind(lock.allow_cutscene)));
  rows.push_back(row(ctx, "lock.other_lead", "lock.other_lead_desc", switch_kind(lock.other_lead)));
  rows.push_back(row(ctx, "lock.clear_heat", "lock.clear_heat_desc", switch_kind(lock.clear_heat)));
  rows.push_back(row(ctx, "lock.resnapshot", "lock.resnapshot_desc", RowKind::Action));
  rows.push_back(row(ctx, "lock.restore_now", "lock.restore_now_desc", RowKind::Action));
  rows.push_back(row(ctx, "lock.notify", "lock.notify_desc", switch_kind(lock.notify)));
  rows.push_back(row(ctx, "lock.clear_all", "lock.clear_all_desc", RowKind::Action));
}

// ---- Page 11: presets ----

// The character the presets page speaks of: the one seen last, Jason before any.
SeenCharacter presets_owner(const LockState& lock) {
  // Before any character has been seen the page still needs an owner for its title and its preset
  // counts, hence a fixed fallback instead of an empty page.
  return lock.last_character.value_or(SeenCharacter{Character::Jason, JASON_MODEL});
}

// Reads presets only under the key of presets_owner, so the page shows one character's presets at
// a time. lock_page_event calls identify_player before it opens the page, to have that owner up to
// date.
void presets_rows(const ModContext& ctx, const LockState& lock, MenuPage& page) {
  SeenCharacter owner = presets_owner(lock);
  CharacterKey key = character_key(owner.character, owner.model);
  std::string who = who_text(ctx, owner, false);
  std::string who_in_row = who_text(ctx, owner, true);
  page.title = ctx.translate_with("lock.presets_title", {{"who", who}});
  std::vector<MenuRow>& rows = page.rows;
  std::string save_desc = ctx.translate_with("lock.save_desc", {{"who", who_in_row}});
  std::string equip_desc = ctx.translate_with(lock.clothing_only ? "lock.equip_desc_clothing" : "lock.equip_desc_all",
                                              {{"who", who_in_row}});
  for (Preset preset : PRESETS) {
    std::string name = ctx.translate(key_of("lock.preset.", preset_name(preset)));
    // An empty list means "not saved", so the size alone decides between the two texts; there is
    // no separate flag.
    size_t items = preset_of(lock, key, preset).size();
    std::string value =
        items == 0 ? ctx.translate("lock.preset_not_saved") : ctx.translate_plural("lock.preset_items", items);
    // Save goes on the even row and equip on the odd one right after it. presets_page_event tells
    // them apart by the remainder of row / 2, so the two pushes must stay in this order and stay
    // adjacent.
    rows.push_back(MenuRow{ctx.translate_with("lock.save_as", {{"preset", name}}), value, save_desc, RowKind::Action});
    rows.push_back(
        MenuRow{ctx.translate_with("lock.equip_lock", {{"preset", name}}), value, equip_desc, RowKind::Action});
  }
  rows.push_back(row(ctx, "lock.add_home", "lock.add_home_desc", RowKind::Action));
  MenuRow homes = row(ctx, "lock.homes", "lock.homes_desc", RowKind::Submenu);
  homes.value = saved_count(ctx, lock.homes.size());
  rows.push_back(std::move(homes));
  rows.push_back(row(ctx, "lock.auto_switch", "lock.auto_switch_desc", switch_kind(lock.auto_home_outside)));
  MenuRow mode = row(ctx, "lock.home_mode", "lock.home_mode_desc", RowKind::Action);
  mode.value = home_mode_text(ctx, lock.home_switch_mode);
  rows.push_back(std::move(mode));
  rows.push_back(exit_buffer_row(ctx, lock));
  rows.push_back(row(ctx, "lock.auto_workout", "lock.auto_workout_desc", switch_kind(lock.auto_workout)));
  MenuRow trigger = row(ctx, "lock.workout_mode", "lock.workout_mode_desc", RowKind::Action);
  trigger.value = workout_mode_text(ctx, lock.workout_trigger);
  rows.push_back(std::move(trigger));
  MenuRow gyms = row(ctx, "lock.mark_gym", "lock.mark_gym_desc", RowKind::Action);
  gyms.value = saved_count(ctx, lock.gyms.size());
  rows.push_back(std::move(gyms));
  // Counts the presets still without an owner, from 0 to 3. At 0 the claim row isn't built at all.
  size_t legacy = 0;
  for (const ItemList& list : lock.legacy_presets)
    if (!list.empty()) ++legacy;
  if (legacy > 0)
    rows.push_back(MenuRow{ctx.translate_with("lock.claim_legacy", {{"who", who}}),
                           ctx.translate_plural("lock.claim_legacy_left", legacy),
                           ctx.translate("lock.claim_legacy_desc"), RowKind::Action});
}

// ---- Pages 12 and 13: Homes ----

void homes_rows(const ModContext& ctx, const LockState& lock, std::optional<Position> pos, MenuPage& page) {
  page.title = ctx.translate("lock.homes_title");
  std::vector<MenuRow>& rows = page.rows;
  MenuRow add = row(ctx, "lock.add_home", "lock.add_home_desc", RowKind::Action);
  add.value = saved_count(ctx, lock.homes.size());
  rows.push_back(std::move(add));
  rows.push_back(exit_buffer_row(ctx, lock));
  // Holds at most one index, so at most one Home is shown as the one the player is in. Without a
  // position, or outside every Home, it is empty and compares unequal to each index below.
  std::optional<size_t> here = pos ? nearest_containing(lock, *pos) : std::nullopt;
  // Goes only into the exit distance of the description: a Home of 18 m shows 24 with the buffer
  // on and 18 with it off. The radius itself is shown unchanged.
  float buffer = lock.home_exit_buffer ? HOME_EXIT_BUFFER_M : 0.0f;
  for (size_t i = 0; i < lock.homes.size(); ++i) {
    const HomeSpot& home = lock.homes[i];
    std::string radius = metres(home.radius);
    std::string value;
    // Three cases: no known position gives the radius alone, the Home the player is in says so,
    // and the others add the distance. The position must be tested first, because the last case
    // dereferences it.
    if (!pos) value = ctx.translate_with("lock.home_detail", {{"radius", radius}});
    else if (here == i) value = ctx.translate_with("lock.home_detail_here", {{"radius", radius}});
    else
      value = ctx.translate_with("lock.home_detail_away", {{"radius", radius}, {"dist", metres(distance(home, *pos))}});
    std::string description = ctx.translate_with("lock.home_desc", {{"x", metres(home.x)},
                                                                    {"y", metres(home.y)},
                                                                    {"z", metres(home.z)},
                                                                    {"radius", radius},
                                                                    {"exit", metres(home.radius + buffer)}});
    // Numbered from 1 for the player, while the index in lock.homes starts at 0. The numbers are
    // positions, so removing a Home renumbers those after it.
    rows.push_back(MenuRow{ctx.translate_with("lock.home_n", {{"n", number(i + 1)}}), std::move(value),
                           std::move(description), RowKind::Submenu});
  }
}

// Gives "5 / 10 / 18 / 25 / 40 / 60 / 100 / 150 / 250". The separator is added only once there is
// text, so none leads the list.
std::string radii_text() {
  std::string text;
  for (float radius : HOME_RADII) {
    if (!text.empty()) text += " / ";
    text += metres(radius);
  }
  return text;
}

void home_rows(const ModContext& ctx, const LockState& lock, std::optional<Position> pos, MenuPage& page) {
  page.title = ctx.translate_with("lock.home_n", {{"n", number(lock.selected_home + 1)}});
  // The index is kept in the state apart from the list, so it can point past the end. The page
  // then has its title and no rows, and the reference below is never formed.
  if (lock.selected_home >= lock.homes.size()) return;  // removed meanwhile
  const HomeSpot& home = lock.homes[lock.selected_home];
  std::string radii = radii_text();
  MenuRow radius{ctx.translate_with("lock.home_radius", {{"radius", metres(home.radius)}}), "",
                 lock.home_exit_buffer
                     ? ctx.translate_with("lock.home_radius_desc", {{"radii", radii}, {"margin", margin_text()}})
                     : ctx.translate_with("lock.home_radius_desc_exact", {{"radii", radii}}),
                 RowKind::Action};
  // Without a position the value column stays empty; the radius is in the label and shows either
  // way.
  if (pos) radius.value = ctx.translate_with("lock.home_dist", {{"dist", metres(distance(home, *pos))}});
  page.rows.push_back(std::move(radius));
  page.rows.push_back(row(ctx, "lock.home_move", "lock.home_move_desc", RowKind::Action));
  page.rows.push_back(row(ctx, "lock.home_remove", "lock.home_remove_desc", RowKind::Action));
}

// Empty both when there is no player and when the game gives no position for them. The row
// builders take either as "distance unknown" and leave the distance out.
std::optional<Position> player_position(ModContext& ctx) {
  plinx::GameQueries game = ctx.game();
  auto player = game.player();
  if (!player) return std::nullopt;
  auto pos = game.position(*player);
  if (!pos) return std::nullopt;
  return *pos;
}

// ---- Events ----

// Nothing: the event is not one of a row this module handles.
using Handled = std::optional<rt::Status>;
// rt::Ok turns into an rt::Status on return. Where the return type is Handled, the code writes
// rt::Status(DONE) so that the optional holds a success and isn't mistaken for "not handled".
constexpr rt::Ok DONE{};

// What a handled row leaves to do once the lock is released.
struct Change {
  bool save = false;     // save_lock_state at once
  bool file = false;     // and settings.toml
  bool recheck = false;  // whether the tick task is still needed
  // Already translated text; empty means that no notice is shown.
  std::string note;
};

// Call it with no borrow of the lock held, since it takes its own. The state must already be
// changed, because what is saved is what the lock holds now.
Handled finish(ModContext& ctx, const Holders& h, const Change& change) {
  if (change.save || change.file) {
    auto lock = h.lock.borrow();
    if (change.save) save_lock_state(ctx, *lock);
    if (change.file) save_lock_switches_file(ctx, *lock);
  }
  // Runs after the borrow above has ended, as plan_tick_task gets the holders and not the borrowed
  // state.
  if (change.recheck) plan_tick_task(ctx, h);
  if (!change.note.empty()) ctx.notify(change.note);
  return rt::Status(DONE);
}

// A lock needs a snapshot to hold on to: take one when there is none.
rt::Status ensure_snapshot(ModContext& ctx, const Holders& h) {
  // The borrow is a temporary that ends with the condition, so the lock is free again when
  // snapshot_current gets the holders.
  if (has_snapshot(*h.lock.borrow())) return DONE;
  auto taken = snapshot_current(ctx, h);
  if (!taken) return taken.error();
  return DONE;
}

// Takes the snapshot before it sets the flag. If that fails, `full` is unchanged, the error goes
// back to on_lock_event, and the rebuilt page shows the switch off again.
Handled switch_full(ModContext& ctx, const Holders& h, bool on) {
  if (on) {
    rt::Status snap = ensure_snapshot(ctx, h);
    if (!snap) return snap;
  }
  Change change{.save = true, .recheck = true};
  size_t items = 0;
  {
    // The piece count is read in the same borrow as the change because the note is made after the
    // lock is released. It stays 0 without a snapshot.
    auto lock = h.lock.borrow();
    lock->full = on;
    if (lock->snapshot) items = lock->snapshot->items.size();
  }
  change.note = on ? ctx.translate_plural("lock.full_locked", items) : ctx.translate("lock.full_off");
  return finish(ctx, h, change);
}

Handled switch_clothing_only(ModContext& ctx, const Holders& h, bool on) {
  {
    auto lock = h.lock.borrow();
    lock->clothing_only = on;
    // Turning the switch on narrows the lock to clothing, which depends on knowing the slot of
    // each piece, so the snapshot's pieces are classified at once. Turning it off needs no such
    // knowledge. The list is copied first because the state that owns it is passed in the same
    // call.
    if (on && lock->snapshot) {
      ItemList items = lock->snapshot->items;
      classify_items(ctx, *lock, h.dressing, items);
    }
  }
  return finish(ctx, h, {.save = true, .note = ctx.translate(on ? "lock.clothing_only_on" : "lock.clothing_only_off")});
}

// `slot` indexes both slot_locks and SLOT_NAMES without a check here; lock_page_event tests the
// row's range before it subtracts ROW_FIRST_SLOT.
Handled switch_slot(ModContext& ctx, const Holders& h, size_t slot, bool on) {
  // Only locking needs a snapshot. A failure returns before slot_locks is touched, so the slot
  // stays as it was.
  if (on) {
    rt::Status snap = ensure_snapshot(ctx, h);
    if (!snap) return snap;
  }
  bool paused = false;
  {
    auto lock = h.lock.borrow();
    lock->slot_locks[slot] = on;
    // A hair lock set while clothing only is on is still stored; only the note differs, to say
    // that it is paused. Unlocking hair gives the usual note.
    paused = on && slot == static_cast<size_t>(LockSlot::Hair) && lock->clothing_only;
  }
  Change change{.save = true, .recheck = true};
  if (paused) change.note = ctx.translate("lock.hair_locked_paused");
  else
    change.note = ctx.translate_with(on ? "lock.slot_locked" : "lock.slot_unlocked",
                                     {{"slot", ctx.translate(key_of("lock.slot_short.", SLOT_NAMES[slot]))}});
  return finish(ctx, h, change);
}

Handled switch_other_lead(ModContext& ctx, const Holders& h, bool on) {
  {
    auto lock = h.lock.borrow();
    lock->other_lead = on;
    // Done for on and off alike, so tracking starts afresh and nothing from before the switch
    // carries over.
    reset_other_lead(*lock);
  }
  // Replaces what is kept for the other lead with an empty list when the feature goes off. The
  // borrow of the lock has ended by then, and finish takes it again below.
  if (!on) keep_pieces(*h.dressing.borrow(), KEEP_LOCK_OTHER, {});
  return finish(
      ctx, h,
      {.save = true, .recheck = true, .note = ctx.translate(on ? "lock.other_lead_on" : "lock.other_lead_off")});
}

// Who the player is now, so that the presets page speaks of them (and the legacy presets they
// wear go to them). Without a player the page speaks of the character seen last.
void identify_player(ModContext& ctx, const Holders& h) {
  plinx::GameQueries game = ctx.game();
  auto player = game.player();
  // With no player or no model, last_character stays as it was and the presets page falls back on
  // it.
  if (!player) return;
  std::optional<uint64_t> model = game.model(*player);
  if (!model) return;
  auto worn = read_ped_outfit(game.access(), *player);
  // An outfit that can't be read is passed as an empty list, so the character is still identified
  // by the model alone.
  identify(ctx, h, *model, worn ? *worn : ItemList{});
}

// Drops the running workout and the Home Only visit before it takes the snapshot. Both records
// hold an earlier outfit to give back later, which would otherwise still be waiting behind the
// outfit the player has just chosen to lock.
Handled resnapshot(ModContext& ctx, const Holders& h) {
  {
    auto lock = h.lock.borrow();
    if (lock->last_character) {
      CharacterKey key = character_key(lock->last_character->character, lock->last_character->model);
      end_workout_by_hand(*lock, key);
      lock->home_only_visits.erase(key);
    } else {
      // With no character seen yet there is no key to pick one workout by, so all of them are
      // cleared.
      clear_workouts(*lock, true);
    }
  }
  auto items = snapshot_current(ctx, h);
  if (!items) return rt::Status(items.error());
  ctx.notify(ctx.translate_plural("lock.resnapshotted", *items));
  return rt::Status(DONE);
}

// Ends the locks and all that hangs on them: snapshot, the leads' outfits, visits and workouts.
// Presets, Homes, gyms and the other switches stay, so automatic switching can still put on a
// preset afterwards.
Handled clear_all(ModContext& ctx, const Holders& h) {
  {
    auto lock = h.lock.borrow();
    lock->full = false;
    lock->slot_locks.fill(false);
    lock->snapshot.reset();
    lock->lead_outfits.clear();
    lock->home_only_visits.clear();
    lock->lead_home_states.clear();
    clear_workouts(*lock, true);
  }
  {
    // A block of its own, so that the dressing borrow is over before release_unneeded_sets
    // receives the holder. Both keep lists are emptied first.
    auto dressing = h.dressing.borrow();
    keep_pieces(*dressing, KEEP_LOCK, {});
    keep_pieces(*dressing, KEEP_LOCK_OTHER, {});
  }
  release_unneeded_sets(ctx, h.dressing);
  return finish(ctx, h, {.save = true, .recheck = true, .note = ctx.translate("lock.cleared")});
}

// Toggled and Activated events are handled apart: a switch row is looked up in the first half, an
// action or submenu row in the second. A row of the other sort falls through to nullopt and
// nothing is rebuilt.
Handled lock_page_event(ModContext& ctx, const Holders& h, MenuStack& stack, const MenuEvent& e) {
  if (e.kind == MenuEventKind::Toggled) {
    if (e.row == ROW_FULL) return switch_full(ctx, h, e.on);
    if (e.row == ROW_CLOTHING_ONLY) return switch_clothing_only(ctx, h, e.on);
    // For e.row = 4 the slot is 1, hair. The upper bound leaves out row 10, the presets row.
    if (e.row >= ROW_FIRST_SLOT && e.row < ROW_FIRST_SLOT + LOCK_SLOT_COUNT)
      return switch_slot(ctx, h, e.row - ROW_FIRST_SLOT, e.on);
    if (e.row == ROW_OTHER_LEAD) return switch_other_lead(ctx, h, e.on);
    for (const PlainSwitch& s : PLAIN_SWITCHES) {
      if (s.row != e.row) continue;
      {
        auto lock = h.lock.borrow();
        (*lock).*s.field = e.on;
      }
      return finish(ctx, h, {.save = true, .note = ctx.translate(e.on ? s.on_key : s.off_key)});
    }
    return std::nullopt;
  }
  switch (e.row) {
    case ROW_PRESETS:
      // Must come before the page is built, since its title and counts depend on the character
      // found here.
      identify_player(ctx, h);
      stack.push(build_lock_page(ctx, h, PAGE_PRESETS));
      return rt::Status(DONE);
    case ROW_RESNAPSHOT:
      return resnapshot(ctx, h);
    case ROW_RESTORE_NOW:
      return restore_now(ctx, h);
    case ROW_CLEAR_ALL:
      return clear_all(ctx, h);
    default:
      return std::nullopt;
  }
}

// Shared by the presets page and the Homes page.
Handled switch_exit_buffer(ModContext& ctx, const Holders& h, bool on) {
  {
    auto lock = h.lock.borrow();
    lock->home_exit_buffer = on;
    // Inside or outside was judged with the old edge. At 20 m from an 18 m Home, "inside" can hold
    // with the buffer (24 m) but not without it, so the state goes back to Unknown for the player
    // and the other leads.
    lock->home_state = HomeState::Unknown;
    lock->lead_home_states.clear();
  }
  std::string note = on ? ctx.translate_with("lock.home_exit_buffer_on", {{"margin", margin_text()}})
                        : ctx.translate("lock.home_exit_buffer_off");
  return finish(ctx, h, {.save = true, .file = true, .note = std::move(note)});
}

Handled switch_auto_home(ModContext& ctx, const Holders& h, bool on) {
  {
    auto lock = h.lock.borrow();
    lock->auto_home_outside = on;
    // Unknown in both directions, so that switching on doesn't start from a state left from an
    // earlier time.
    lock->home_state = HomeState::Unknown;
    // Visits and the leads' states matter only while the switching runs, so they are dropped when
    // it goes off; otherwise a visit would keep an outfit to give back.
    if (!on) {
      lock->home_only_visits.clear();
      lock->lead_home_states.clear();
    }
  }
  return finish(
      ctx, h,
      {.save = true, .recheck = true, .note = ctx.translate(on ? "lock.auto_switch_on" : "lock.auto_switch_off")});
}

Handled next_home_mode(ModContext& ctx, const Holders& h) {
  // Kept in a local so that the note can name the new mode after the borrow has ended.
  HomeSwitchMode mode;
  {
    auto lock = h.lock.borrow();
    switch (lock->home_switch_mode) {
      case HomeSwitchMode::Both:
        mode = HomeSwitchMode::HomeOnly;
        break;
      case HomeSwitchMode::HomeOnly:
        mode = HomeSwitchMode::OutsideOnly;
        break;
      // Closes the cycle Both, Home Only, Outside Only, Both. As the default it also brings any
      // other stored value back to Both.
      default:
        mode = HomeSwitchMode::Both;
        break;
    }
    lock->home_switch_mode = mode;
    lock->home_state = HomeState::Unknown;
    // A visit records what Home Only put on and what to give back. Under the next mode that
    // promise no longer holds, so the visits go along with the inside or outside states.
    lock->home_only_visits.clear();
    lock->lead_home_states.clear();
  }
  return finish(ctx, h,
                {.save = true,
                 .file = true,
                 .note = ctx.translate_with("lock.home_mode_set", {{"mode", home_mode_text(ctx, mode)}})});
}

Handled switch_auto_workout(ModContext& ctx, const Holders& h, bool on) {
  {
    auto lock = h.lock.borrow();
    lock->auto_workout = on;
    // Only switching off ends workouts; switching on leaves the records alone and lets the tick
    // task find new ones, hence the recheck.
    if (!on) clear_workouts(*lock, false);
  }
  return finish(ctx, h,
                {.save = true,
                 .file = true,
                 .recheck = true,
                 .note = ctx.translate(on ? "lock.auto_workout_on" : "lock.auto_workout_off")});
}

Handled next_workout_trigger(ModContext& ctx, const Holders& h) {
  WorkoutTrigger trigger;
  {
    auto lock = h.lock.borrow();
    trigger = lock->workout_trigger == WorkoutTrigger::EquipmentAndGyms ? WorkoutTrigger::EquipmentOnly
                                                                        : WorkoutTrigger::EquipmentAndGyms;
    lock->workout_trigger = trigger;
    // Counts gathered under the former trigger must not carry over into the new one. Running
    // workouts are left as they are, and no recheck is needed because auto_workout doesn't change.
    lock->gym_dwell.clear();
  }
  return finish(ctx, h,
                {.save = true,
                 .file = true,
                 .note = ctx.translate_with("lock.workout_mode_set", {{"mode", workout_mode_text(ctx, trigger)}})});
}

Handled presets_page_event(ModContext& ctx, const Holders& h, MenuStack& stack, const MenuEvent& e) {
  if (e.kind == MenuEventKind::Toggled) {
    switch (e.row) {
      case ROW_AUTO_SWITCH:
        return switch_auto_home(ctx, h, e.on);
      case ROW_EXIT_BUFFER:
        return switch_exit_buffer(ctx, h, e.on);
      case ROW_AUTO_WORKOUT:
        return switch_auto_workout(ctx, h, e.on);
      default:
        return std::nullopt;
    }
  }
  // Rows 0 to 5. Row 3, for example, gives PRESETS[1], Workout, and its odd number means equip and
  // lock; row 2 would save the current outfit as Workout.
  if (e.row < 2 * PRESETS.size()) {
    Preset preset = PRESETS[e.row / 2];
    return e.row % 2 == 0 ? save_current_as(ctx, h, preset) : equip_and_lock(ctx, h, preset);
  }
  switch (e.row) {
    case ROW_ADD_HOME:
      return add_or_move_home(ctx, h);
    case ROW_HOMES:
      stack.push(build_lock_page(ctx, h, PAGE_HOMES));
      return rt::Status(DONE);
    case ROW_HOME_MODE:
      return next_home_mode(ctx, h);
    case ROW_WORKOUT_MODE:
      return next_workout_trigger(ctx, h);
    case ROW_MARK_GYM:
      return toggle_gym(ctx, h);
    case ROW_CLAIM_LEGACY:
      claim_legacy(ctx, h);
      return rt::Status(DONE);
    default:
      return std::nullopt;
  }
}

Handled homes_page_event(ModContext& ctx, const Holders& h, MenuStack& stack, const MenuEvent& e) {
  if (e.kind == MenuEventKind::Toggled)
    return e.row == HOMES_ROW_BUFFER ? switch_exit_buffer(ctx, h, e.on) : std::nullopt;
  if (e.row == HOMES_ROW_ADD) return add_or_move_home(ctx, h);
  // Must stand before the subtraction below: the row numbers are unsigned, so row 1 minus 2 would
  // wrap to a huge index.
  if (e.row < HOMES_ROW_FIRST) return std::nullopt;
  {
    auto lock = h.lock.borrow();
    if (e.row - HOMES_ROW_FIRST >= lock->homes.size()) return rt::Status(DONE);  // gone: show the list as it is
    // The Home page takes its Home from this field, not from an argument, so it has to be set
    // before the page is built.
    lock->selected_home = e.row - HOMES_ROW_FIRST;
  }
  stack.push(build_lock_page(ctx, h, PAGE_HOME));
  return rt::Status(DONE);
}

Handled home_page_event(ModContext& ctx, const Holders& h, MenuStack& stack, const MenuEvent& e) {
  if (e.kind != MenuEventKind::Activated) return std::nullopt;
  size_t index = 0;
  {
    auto lock = h.lock.borrow();
    // Counts as handled, so that on_lock_event rebuilds the page and its stale rows disappear.
    if (lock->selected_home >= lock->homes.size()) return rt::Status(DONE);  // removed: the page empties
    index = lock->selected_home;
  }
  switch (e.row) {
    case HOME_ROW_RADIUS:
      cycle_radius(ctx, h, index);
      return rt::Status(DONE);
    case HOME_ROW_MOVE:
      return move_home(ctx, h, index);
    case HOME_ROW_REMOVE:
      // After the removal the index may mean the next Home or none, so the page is closed at once.
      // rebuild_top then runs on the page that has come to the top and shows the shortened list.
      remove_home(ctx, h, index);
      (void)plinx::apply_input(stack, MenuInput::of(MenuInputKind::Back));
      return rt::Status(DONE);
    default:
      return std::nullopt;
  }
}

// After every handled row: the page on top (maybe a new one) shows the state as it is now.
void rebuild_top(ModContext& ctx, const Holders& h, MenuStack& stack) {
  MenuPage* top = stack.top();
  // Leaves alone an empty stack and any page whose id lies outside the range from PAGE_LOCK to
  // PAGE_HOME, as those aren't built here.
  if (top == nullptr || top->page_id < PAGE_LOCK || top->page_id > PAGE_HOME) return;
  MenuPage fresh = build_lock_page(ctx, h, top->page_id);
  // Only title and rows are replaced in the page already on the stack; its other fields stay as
  // they are.
  top->title = std::move(fresh.title);
  plinx::set_rows(*top, std::move(fresh.rows));
}

}  // namespace

MenuPage build_lock_page(ModContext& ctx, const Holders& h, uint32_t page_id) {
  std::optional<Position> pos;
  // Only the two Homes pages show distances, so the others skip the game queries. The position is
  // read before the lock is borrowed, which keeps the borrow to reading state.
  if (page_id == PAGE_HOMES || page_id == PAGE_HOME) pos = player_position(ctx);
  MenuPage page;
  page.page_id = page_id;
  // The page under a sub-page shows what was changed on it once it is closed.
  page.notify = page_id != PAGE_LOCK;
  auto lock = h.lock.borrow();
  switch (page_id) {
    case PAGE_LOCK:
      page.title = ctx.translate("part.lock");
      lock_rows(ctx, *lock, page);
      break;
    case PAGE_PRESETS:
      presets_rows(ctx, *lock, page);
      break;
    case PAGE_HOMES:
      homes_rows(ctx, *lock, pos, page);
      break;
    case PAGE_HOME:
      home_rows(ctx, *lock, pos, page);
      break;
    // An unknown id yields a page with no title and no rows.
    default:
      break;
  }
  return page;
}

// Returns a failure of the handler to the caller, but only after the page was rebuilt. An event no
// handler knows counts as success and changes nothing.
rt::Status on_lock_event(ModContext& ctx, const Holders& h, MenuStack& stack, const MenuEvent& event) {
  // A sub-page has closed and the page below it is on top again; its rows may be out of date, for
  // instance the number of Homes after one was added.
  if (event.kind == MenuEventKind::PageClosed) {
    rebuild_top(ctx, h, stack);
    return DONE;
  }
  if (event.kind != MenuEventKind::Activated && event.kind != MenuEventKind::Toggled) return DONE;
  Handled handled;
  switch (event.page_id) {
    case PAGE_LOCK:
      handled = lock_page_event(ctx, h, stack, event);
      break;
    case PAGE_PRESETS:
      handled = presets_page_event(ctx, h, stack, event);
      break;
    case PAGE_HOMES:
      handled = homes_page_event(ctx, h, stack, event);
      break;
    case PAGE_HOME:
      handled = home_page_event(ctx, h, stack, event);
      break;
    default:
      break;
  }
  if (!handled) return DONE;
  // Also after a failure: a switch the framework flipped shows its real state again.
  rebuild_top(ctx, h, stack);
  return *handled;
}

// Names the strongest state that holds, in the order off, full lock, single slots, automatic
// presets, plain on. A full lock therefore hides the slots locked beside it.
std::string lock_status_text(const ModContext& ctx, const LockState& lock) {
  if (!lock.enabled) return ctx.translate("status.off");
  if (lock.full) return ctx.translate("lock.status.full");
  for (bool on : lock.slot_locks)
    if (on) return ctx.translate("lock.status.slots");
  // auto_workout is on by default, so it counts only once some character has a Workout preset to
  // put on; otherwise a fresh state would already claim automatic presets. auto_home_outside is
  // off by default and counts by itself.
  if (lock.auto_home_outside || (lock.auto_workout && some_workout_preset(lock)))
    return ctx.translate("lock.status.auto_presets");
  return ctx.translate("status.on");
}

}  // namespace vestory
