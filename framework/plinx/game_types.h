// The values the game queries hand out.
#pragma once
#include <cstdint>

#include "framework/rt/entity.h"

namespace plinx {

using rt::EntityRef;
using rt::ScriptHandle;

// World coordinates in metres.
struct Position {
  float x = 0;
  float y = 0;
  float z = 0;
  bool operator==(const Position&) const = default;
};

struct InteriorDetails {
  uint64_t value = 0;  // what the command answers; never 0
  uint32_t number = 0;
  uint64_t id = 0;  // the interior's 64-bit identity
  bool operator==(const InteriorDetails&) const = default;
};

}  // namespace plinx
