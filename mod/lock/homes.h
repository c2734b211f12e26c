// The Homes module's own decisions, beside the operations lock.h lists: the place decision
// and the list edits without the game, the save or the notifications.
#pragma once
#include <cstddef>
#include <cstdint>

#include "framework/plinx/game_types.h"
#include "mod/lock/lock_state.h"

namespace vestory {

// The place the player is in, decided from the last one: a Home is entered when inside it and
// left only once beyond every Home, so the exit buffer keeps the last answer at the edge.
HomeState decide_place(const LockState& lock, HomeState from, plinx::Position pos);

// The next radius choice after `radius`, wrapping to the smallest.
float next_radius(float radius);

struct HomeEdit {
  enum class Kind : uint8_t { Added, Moved, Full } kind = Kind::Full;
  size_t index = 0;  // the Home added or moved
};
// Moves the nearest Home that holds pos there, else appends a new one while there is room.
HomeEdit add_or_move(LockState& lock, plinx::Position pos);

}  // namespace vestory
