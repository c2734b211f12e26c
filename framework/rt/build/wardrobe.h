// Binding table, wardrobe area: the wardrobe registry (piece records), piece names and the
// game's NPC clothing sets.
#pragma once
#include <cstdint>

#include "framework/rt/build/binding.h"

namespace plinx::rt::build {

#define PLINX_WARDROBE_PLACES(P)
#define PLINX_WARDROBE_COMMANDS(C)
#define PLINX_WARDROBE_FUNCTIONS(F)

PLINX_WARDROBE_PLACES(PLINX_BIND_PLACE)
PLINX_WARDROBE_COMMANDS(PLINX_BIND_COMMAND)
PLINX_WARDROBE_FUNCTIONS(PLINX_BIND_FUNCTION)

}  // namespace plinx::rt::build
