// NPC Slot Unequip's record: its switches, the peds it handled and changed, its timer.
#pragma once
#include <cstdint>
#include <map>
#include <tuple>

#include "framework/plinx/game_types.h"
#include "framework/plinx/mod_api.h"
#include "framework/plinx/shared.h"
#include "mod/shared/outfit.h"

namespace vestory {

inline constexpr size_t ORIGINALS_MAX = 128;

struct HandleOrder {
  bool operator()(const plinx::ScriptHandle& a, const plinx::ScriptHandle& b) const {
    return std::tie(a.id, a.tag) < std::tie(b.id, b.tag);
  }
};

struct NpcState {
  bool enabled = true;
  bool auto_strip = false;
  uint16_t slot_mask = 0;  // bit n: strip NpcSlot n
  uint8_t radius_index = 1;
  bool include_player = false;
  bool autoload = true;
  bool keep_one_accessory = true;
  bool force_cutscene = false;
  std::map<plinx::ScriptHandle, uint16_t, HandleOrder> cooldown;
  std::map<plinx::ScriptHandle, ItemList, HandleOrder> originals;  // at most ORIGINALS_MAX
  uint32_t sweep_count = 0;
  plinx::TaskSlot task;  // the Auto-Strip timer
};

using SharedNpc = plinx::Shared<NpcState>;

}  // namespace vestory
