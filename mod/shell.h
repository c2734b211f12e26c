// The mod shell's operations that the tools call back into.
#pragma once
#include <cstdint>

#include "framework/plinx/mod_api.h"
#include "mod/holders.h"

namespace vestory {

enum class ModPart : uint8_t { Lock, Layers, Npc };

// Schedules the shared 400 ms tick task when Outfit Lock or Outfit Layers needs it, cancels it
// when neither does. Called after every setting that can change the answer.
void plan_tick_task(plinx::ModContext& ctx, const Holders& h);
// A part switch: stores it, re-plans the tasks and shows "{name}: {state}".
void set_part_enabled(plinx::ModContext& ctx, const Holders& h, ModPart part, bool on);

// tick_task.cpp: one run of the shared tick task (Outfit Lock, then the layers step, then the
// other protagonist).
void run_tick_task(plinx::ModContext& ctx, const Holders& h);

}  // namespace vestory
