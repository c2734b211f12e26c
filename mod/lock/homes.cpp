// Homes: the list the player marks, the place decision with its exit buffer, and the Home /
// Outside switch the lock tick acts on.
#include "mod/lock/homes.h"

#include <utility>

#include "framework/rt/format.h"
#include "framework/rt/log.h"
#include "mod/lock/lock.h"

namespace vestory {

using plinx::ModContext;
using plinx::Position;
namespace rt = plinx::rt;

namespace {

// sqrtsd itself: the library has no libm, and the builtin falls back to sqrt() for errno.
double square_root(double v) {
  double r;
  __asm__("sqrtsd %1, %0" : "=x"(r) : "x"(v));
  return r;
}

bool any_inside(const LockState& lock, Position pos) {
  for (const HomeSpot& home : lock.homes)
    if (inside(home, pos)) return true;
  return false;
}

// Some Home is not yet left behind: inside it or in its exit ring.
bool any_near(const LockState& lock, Position pos) {
  // Without any Home this is false, which is how decide_place answers Outside for an empty list.
  for (const HomeSpot& home : lock.homes)
    if (!beyond(lock, home, pos)) return true;
  return false;
}

std::string home_number(size_t index) { return rt::format("{}", index + 1); }
std::string whole_metres(float metres) { return rt::format("{:.0}", metres); }

rt::Result<Position> player_position(ModContext& ctx) {
  auto game = ctx.game();
  auto player = PLINX_TRY(game.player());
  return game.position(player);
}

}  // namespace

// ---- Geometry ----

float distance(const HomeSpot& home, Position pos) {
  // Doubles avoid float rounding in the squares and their sum. Height counts: offsets of 3, 4 and
  // 12 give 13, so a spot straight above a Home can lie outside it.
  double dx = double(pos.x) - home.x, dy = double(pos.y) - home.y, dz = double(pos.z) - home.z;
  return float(square_root(dx * dx + dy * dy + dz * dz));
}

bool inside(const HomeSpot& home, Position pos) { return home.radius > distance(home, pos); }

bool beyond(const LockState& lock, const HomeSpot& home, Position pos) {
  float d = distance(home, pos);
  // Without the buffer this is the exact opposite of inside. With it a ring lies between the two:
  // at radius 30, a distance of 30 is no longer inside but not yet beyond, which stops the place
  // flipping back and forth at the edge.
  return lock.home_exit_buffer ? d > home.radius + HOME_EXIT_BUFFER_M : home.radius <= d;
}

std::optional<size_t> nearest_containing(const LockState& lock, Position pos) {
  std::optional<size_t> best;
  float best_distance = 0;
  for (size_t i = 0; i < lock.homes.size(); ++i) {
    float d = distance(lock.homes[i], pos);
    if (!(lock.homes[i].radius > d)) continue;
    // Homes may overlap, and the nearest centre wins. With radius 30 each and distances 20 and 12,
    // index 1 is returned; on a tie the lower index stays, since the test is a strict less-than.
    if (!best || d < best_distance) best = i, best_distance = d;
  }
  return best;
}

std::string homes_text(const LockState& lock, std::optional<Position> pos) {
  std::string out;
  for (size_t i = 0; i < lock.homes.size(); ++i) {
    if (i > 0) out += ", ";
    const HomeSpot& home = lock.homes[i];
    if (pos) rt::format_append(out, "home {} {:.1} m (r {:.0})", i + 1, distance(home, *pos), home.radius);
    else rt::format_append(out, "home {} (r {:.0})", i + 1, home.radius);
  }
  return out;
}

HomeState decide_place(const LockState& lock, HomeState from, Position pos) {
  switch (from) {
    case HomeState::Outside:
      return any_inside(lock, pos) ? HomeState::Inside : HomeState::Outside;
    case HomeState::Unknown:
      if (any_inside(lock, pos)) return HomeState::Inside;
      // In the ring with no earlier answer there is nothing to hold on to, so the place stays
      // Unknown until the player is inside a Home or beyond them all.
      return any_near(lock, pos) ? HomeState::Unknown : HomeState::Outside;
    case HomeState::Inside:
      break;
  }
  return any_near(lock, pos) ? HomeState::Inside : HomeState::Outside;
}

float next_radius(float radius) {
  // Relies on HOME_RADII being in rising order. The half metre absorbs a radius that isn't exactly
  // a choice: with choices 10, 20 and 40, 19.8 gives 40 rather than a barely visible step to 20,
  // and 40 wraps to 10.
  for (float choice : HOME_RADII)
    if (choice > radius + 0.5f) return choice;
  return HOME_RADII.front();
}

HomeEdit add_or_move(LockState& lock, Position pos) {
  HomeEdit edit;
  // Tried before the size check, so a full list still lets its Homes be moved. Only the position
  // changes and the radius stays. The default edit, Full, is returned when there is no room.
  if (auto near = nearest_containing(lock, pos)) {
    HomeSpot& home = lock.homes[*near];
    home.x = pos.x, home.y = pos.y, home.z = pos.z;
    edit = {HomeEdit::Kind::Moved, *near};
  } else if (lock.homes.size() >= HOMES_MAX) {
    return edit;
  } else {
    lock.homes.push_back(HomeSpot{pos.x, pos.y, pos.z, HOME_RADIUS_NEW});
    edit = {HomeEdit::Kind::Added, lock.homes.size() - 1};
  }
  // Standing at a Home just marked is not entering it.
  lock.home_state = HomeState::Inside;
  return edit;
}

// ---- The list edits from the menu ----
// The list may have changed since the page was built: each edit checks its index under the
// borrow, and an index gone does nothing.

rt::Status add_or_move_home(ModContext& ctx, const Holders& h) {
  Position pos = PLINX_TRY(player_position(ctx));
  HomeEdit edit;
  std::string homes;
  {
    auto lock = h.lock.borrow();
    edit = add_or_move(*lock, pos);
    // Saved under the same borrow as the edit. The list text is made here too, so that the log
    // after the block doesn't need the lock state.
    if (edit.kind != HomeEdit::Kind::Full) save_lock_state(ctx, *lock);
    homes = format_homes(lock->homes);
  }
  std::string outcome, text;
  switch (edit.kind) {
    case HomeEdit::Kind::Moved:
      outcome = rt::format("moved home {}", edit.index + 1);
      text = ctx.translate_with("lock.home_moved", {{"n", home_number(edit.index)}});
      break;
    case HomeEdit::Kind::Added:
      outcome = rt::format("added home {}", edit.index + 1);
      text = ctx.translate_with("lock.home_added",
                                {{"n", home_number(edit.index)}, {"radius", whole_metres(HOME_RADIUS_NEW)}});
      break;
    case HomeEdit::Kind::Full:
      outcome = rt::format("list full ({} homes)", HOMES_MAX);
      text = ctx.translate_with("lock.homes_full", {{"max", rt::format("{}", HOMES_MAX)}});
      break;
  }
  rt::logf("outfit-lock: add home at ({:.1}, {:.1}, {:.1}): {}; homes=[{}]", pos.x, pos.y, pos.z, outcome, homes);
  ctx.notify(text);
  return {};
}

void cycle_radius(ModContext& ctx, const Holders& h, size_t index) {
  float radius = 0;
  std::string homes;
  {
    auto lock = h.lock.borrow();
    if (index >= lock->homes.size()) return;
    radius = lock->homes[index].radius = next_radius(lock->homes[index].radius);
    // The old answer was made with another radius. From Unknown the next decision counts as a
    // change once the player is inside or beyond the Homes, so the switch can act without any
    // movement; add_or_move sets Inside to prevent just that.
    lock->home_state = HomeState::Unknown;
    save_lock_state(ctx, *lock);
    homes = format_homes(lock->homes);
  }
  rt::logf("outfit-lock: home {} radius -> {:.0} m; homes=[{}]", index + 1, radius, homes);
  ctx.notify(ctx.translate_with("lock.home_radius_set", {{"radius", whole_metres(radius)}}));
}

rt::Status move_home(ModContext& ctx, const Holders& h, size_t index) {
  Position pos = PLINX_TRY(player_position(ctx));
  std::string homes;
  {
    auto lock = h.lock.borrow();
    if (index >= lock->homes.size()) return {};
    HomeSpot& home = lock->homes[index];
    home.x = pos.x, home.y = pos.y, home.z = pos.z;
    lock->home_state = HomeState::Unknown;
    save_lock_state(ctx, *lock);
    homes = format_homes(lock->homes);
  }
  rt::logf("outfit-lock: home {} moved; homes=[{}]", index + 1, homes);
  ctx.notify(ctx.translate_with("lock.home_moved", {{"n", home_number(index)}}));
  return {};
}

void remove_home(ModContext& ctx, const Holders& h, size_t index) {
  std::string homes;
  {
    auto lock = h.lock.borrow();
    if (index >= lock->homes.size()) return;
    lock->homes.erase(lock->homes.begin() + ptrdiff_t(index));
    // The remaining Homes may put the player somewhere else, so the place is decided anew. With
    // the last Home gone, home_switch returns before deciding and the state stays Unknown.
    lock->home_state = HomeState::Unknown;
    save_lock_state(ctx, *lock);
    homes = format_homes(lock->homes);
  }
  rt::logf("outfit-lock: home {} removed; homes=[{}]", index + 1, homes);
  ctx.notify(ctx.translate_with("lock.home_removed", {{"n", home_number(index)}}));
}

// ---- The Home / Outside switch ----

namespace {

std::optional<HomeSwitch> preset_switch(const LockState& lock, const CharacterKey& key, Preset preset) {
  ItemList items = preset_of(lock, key, preset);
  if (items.empty()) return std::nullopt;  // not saved: the lock goes on enforcing
  return HomeSwitch{HomeSwitch::Kind::Preset, preset, std::move(items)};
}

// Home Only, leaving: the visit ends; what was worn on entering, empty when there was none.
ItemList take_previous_outfit(LockState& lock, const CharacterKey& key) {
  auto it = lock.home_only_visits.find(key);
  if (it == lock.home_only_visits.end()) return {};
  // Moved out before erase destroys the entry. Once the visit is gone, enforcement_source answers
  // with the snapshot again.
  ItemList previous = std::move(it->second.previous_outfit);
  lock.home_only_visits.erase(it);
  return previous;
}

}  // namespace

std::optional<HomeSwitch> home_switch(LockState& lock, const SeenCharacter& who, const ItemList& worn, Position pos) {
  if (!lock.auto_home_outside || lock.homes.empty()) return std::nullopt;
  const CharacterKey key = character_key(who.character, who.model);

  HomeState place = decide_place(lock, lock.home_state, pos);
  if (place == lock.home_state) return std::nullopt;
  // Stored before the mode and presets are looked at, so a crossing is acted on once: if the
  // preset isn't saved, the next tick sees the same place and doesn't try again.
  lock.home_state = place;
  const bool entering = place == HomeState::Inside;

  switch (lock.home_switch_mode) {
    case HomeSwitchMode::Both:
      return preset_switch(lock, key, entering ? Preset::Home : Preset::Outside);
    case HomeSwitchMode::OutsideOnly:
      if (entering) return std::nullopt;
      return preset_switch(lock, key, Preset::Outside);
    case HomeSwitchMode::HomeOnly:
      break;
  }
  if (!entering) {
    ItemList previous = take_previous_outfit(lock, key);
    if (previous.empty()) return std::nullopt;
    return HomeSwitch{HomeSwitch::Kind::HomeOnlyPrevious, Preset::Home,
                      compose_target(lock, worn, previous, who.model)};
  }
  ItemList home = preset_of(lock, key, Preset::Home);
  // Without a Home preset no visit is opened, so leaving later changes nothing unless an earlier
  // visit is still open.
  if (home.empty()) return std::nullopt;
  // Entering again before leaving keeps what was worn before the first time.
  auto visit = lock.home_only_visits.find(key);
  // Worn A, entering stores A and puts on H. If a radius change then resets the place to Unknown,
  // the player enters again wearing H; taking worn here would make leaving put H back on instead
  // of A.
  ItemList previous = visit != lock.home_only_visits.end() ? visit->second.previous_outfit : worn;
  ItemList home_outfit = compose_target(lock, worn, home, who.model);
  // The composed list is kept in the visit because enforcement_source returns it while the visit
  // is open; Home Only leaves the snapshot untouched.
  lock.home_only_visits[key] = HomeOnlyVisit{home_outfit, std::move(previous)};
  return HomeSwitch{HomeSwitch::Kind::HomeOnlyHome, Preset::Home, std::move(home_outfit)};
}

bool apply_home_switch(ModContext& ctx, const Holders& h, const HomeSwitch& sw, ModelId model, const ItemList& worn,
                       Position pos) {
  ItemList target;
  std::string homes;
  bool notify = false;
  {
    auto lock = h.lock.borrow();
    homes = homes_text(*lock, pos);
    notify = lock->notify;
    // Home Only targets were already composed by home_switch; composing here is for presets, whose
    // sw.target is the list as saved.
    if (sw.kind != HomeSwitch::Kind::Preset) target = sw.target;
    else if (worn.empty()) target = without_kept(*lock, sw.target);  // nothing worn to keep pieces from
    else target = compose_target(*lock, worn, sw.target, model);
  }
  std::string_view label;
  switch (sw.kind) {
    case HomeSwitch::Kind::Preset:
      label = preset_english_name(sw.preset);
      rt::logf("outfit-lock: auto-switch -> {} at ({:.1}, {:.1}, {:.1}); {}", label, pos.x, pos.y, pos.z, homes);
      // The snapshot is replaced before the comparison with worn, so it is up to date even when
      // nothing has to be put on. set_snapshot borrows the lock state itself, hence after the
      // block above.
      if (set_snapshot(ctx, h, model, target)) schedule_save(ctx, h);
      break;
    case HomeSwitch::Kind::HomeOnlyHome:
      label = "Home";
      rt::logf("outfit-lock: auto-switch (Home Only) -> Home at ({:.1}, {:.1}, {:.1}); {}", pos.x, pos.y, pos.z, homes);
      break;
    case HomeSwitch::Kind::HomeOnlyPrevious:
      label = "previous outfit";
      rt::logf("outfit-lock: auto-switch (Home Only) -> previous outfit at ({:.1}, {:.1}, {:.1}); {}", pos.x, pos.y,
               pos.z, homes);
      break;
  }
  if (target == worn) return false;
  // The closing true is clear_heat, unlike the enforcement requests. The result is true only if
  // dress_ped returned an ok status.
  return request_dress(ctx, h, DressRequest{std::move(target), std::string(label), notify, true}).ok();
}

// ---- The outfit for the place after a workout ----

PlaceOutfit place_outfit(LockState& lock, const SeenCharacter& who, const ItemList& worn, std::optional<Position> pos,
                         PlaceOutfit fallback, std::optional<HomeState> current) {
  // The state for the place is only returned, never written to home_state; the one change made to
  // the lock is ending a Home Only visit. No state comes with the fallback or with the ring in
  // Both mode.
  const CharacterKey key = character_key(who.character, who.model);
  auto composed = [&](const ItemList& items, std::string label, std::optional<HomeState> state) {
    return PlaceOutfit{compose_target(lock, worn, items, who.model), std::move(label), state};
  };
  auto keep_fallback = [&] { return composed(fallback.target, fallback.label, std::nullopt); };
  auto preset = [&](Preset p, std::optional<HomeState> state) {
    ItemList items = preset_of(lock, key, p);
    if (items.empty()) return keep_fallback();
    return composed(items, std::string(preset_english_name(p)), state);
  };
  auto home_only_leaving = [&] {
    // Ends the visit even when it holds no earlier outfit and the fallback is used.
    ItemList previous = take_previous_outfit(lock, key);
    if (previous.empty()) return keep_fallback();
    return composed(previous, "previous outfit", HomeState::Outside);
  };

  if (!lock.auto_home_outside || lock.homes.empty() || !pos) return keep_fallback();
  const HomeSwitchMode mode = lock.home_switch_mode;
  if (any_inside(lock, *pos)) {
    if (mode == HomeSwitchMode::OutsideOnly) return keep_fallback();
    return preset(Preset::Home, HomeState::Inside);
  }
  if (any_near(lock, *pos)) {
    // In the exit ring: the place decided last stands.
    const bool was_inside = current.value_or(lock.home_state) == HomeState::Inside;
    // current, when given, takes precedence over home_state, and Unknown counts as outside here.
    switch (mode) {
      case HomeSwitchMode::HomeOnly:
        return was_inside ? preset(Preset::Home, HomeState::Inside) : home_only_leaving();
      case HomeSwitchMode::OutsideOnly:
        return was_inside ? keep_fallback() : preset(Preset::Outside, HomeState::Outside);
      case HomeSwitchMode::Both:
        return preset(was_inside ? Preset::Home : Preset::Outside, std::nullopt);
    }
  }
  if (mode == HomeSwitchMode::HomeOnly) return home_only_leaving();
  return preset(Preset::Outside, HomeState::Outside);
}

}  // namespace vestory
