// Binding table, outfit area: the game's outfit store (outfit numbers, a ped's worn items,
// putting an outfit on) and the streaming of pieces.
#pragma once
#include <cstdint>

#include "framework/rt/build/binding.h"

namespace plinx::rt::build {

#define PLINX_OUTFIT_PLACES(P)
#define PLINX_OUTFIT_COMMANDS(C)
#define PLINX_OUTFIT_FUNCTIONS(F)

PLINX_OUTFIT_PLACES(PLINX_BIND_PLACE)
PLINX_OUTFIT_COMMANDS(PLINX_BIND_COMMAND)
PLINX_OUTFIT_FUNCTIONS(PLINX_BIND_FUNCTION)

}  // namespace plinx::rt::build
