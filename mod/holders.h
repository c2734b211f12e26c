// The mod's shared state: made once at registration and captured by every handler and task.
// Each holder is borrowed for one step and never across a call into another part.
#pragma once
#include <optional>
#include <string>

#include "framework/plinx/game_types.h"
#include "framework/plinx/mod_api.h"
#include "framework/plinx/shared.h"
#include "mod/layers/layers_state.h"
#include "mod/lock/lock_state.h"
#include "mod/npc/npc_state.h"
#include "mod/shared/dressing.h"
#include "mod/shared/outfit.h"

namespace vestory {

// The player as the tools saw it last.
struct GameContextRecord {
  std::optional<plinx::EntityRef> player;
  ModelId model = 0;
};

struct Holders {
  plinx::Shared<GameContextRecord> game = plinx::Shared<GameContextRecord>::make();
  SharedLock lock = SharedLock::make();
  SharedLayers layers = SharedLayers::make();
  SharedNpc npc = SharedNpc::make();
  plinx::Shared<plinx::TaskSlot> tick_task = plinx::Shared<plinx::TaskSlot>::make();  // the shared 400 ms task
  plinx::Shared<std::string> npc_key_label = plinx::Shared<std::string>::make();      // empty: npc_menu unbound
  SharedDressing dressing = SharedDressing::make();
};

}  // namespace vestory
