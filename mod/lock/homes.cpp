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

}  // namespace vestory
