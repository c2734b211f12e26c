// One part of the simulated game (entities, the UI, the feed, input, ...). A part lays its
// structures, functions and command handlers into the game image when it is made, and does
// the game's own work in every frame, before the game calls its cheat-input function. The
// game advances its parts in the order they were added.
#pragma once
#include <cstdint>

namespace gamesim {

struct Frame {
  uint64_t ms = 0;      // game time this frame covers
  uint64_t number = 0;  // from 1
};

class GamePart {
 public:
  virtual ~GamePart() = default;
  virtual void advance(const Frame& frame) {}
};

}  // namespace gamesim
