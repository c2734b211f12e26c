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
  double dx = double(pos.x) - home.x, dy = double(pos.y) - home.y, dz = double(pos.z) - home.z;
  return float(square_root(dx * dx + dy * dy + dz * dz));
}

bool inside(const HomeSpot& home, Position pos) { return home.radius > distance(home, pos); }

bool beyond(const LockState& lock, const HomeSpot& home, Position pos) {
  float d = distance(home, pos);
  return lock.home_exit_buffer ? d > home.radius + HOME_EXIT_BUFFER_M : home.radius <= d;
}

std::optional<size_t> nearest_containing(const LockState& lock, Position pos) {
  std::optional<size_t> best;
  float best_distance = 0;
  for (size_t i = 0; i < lock.homes.size(); ++i) {
    float d = distance(lock.homes[i], pos);
    if (!(lock.homes[i].radius > d)) continue;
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
      return any_near(lock, pos) ? HomeState::Unknown : HomeState::Outside;
    case HomeState::Inside:
      break;
  }
  return any_near(lock, pos) ? HomeState::Inside : HomeState::Outside;
}

float next_radius(float radius) {
  for (float choice : HOME_RADII)
    if (choice > radius + 0.5f) return choice;
  return HOME_RADII.front();
}

HomeEdit add_or_move(LockState& lock, Position pos) {
  HomeEdit edit;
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
    lock->home_state = HomeState::Unknown;
    save_lock_state(ctx, *lock);
    homes = format_homes(lock->homes);
  }
  rt::logf("outfit-lock: home {} removed; homes=[{}]", index + 1, homes);
  ctx.notify(ctx.translate_with("lock.home_removed", {{"n", home_number(index)}}));
}

}  // namespace vestory
