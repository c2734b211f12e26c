// NPC Slot Unequip's saved choices in the store: all seven written after every change, read
// at start-up only when Auto-Load is stored as on.
#include <algorithm>
#include <string_view>

#include "mod/npc/npc.h"

namespace vestory {
namespace {

constexpr std::string_view AUTOLOAD = "npc_unequip.autoload";
constexpr std::string_view AUTO_STRIP = "npc_unequip.auto_strip";
constexpr std::string_view SLOT_MASK = "npc_unequip.slot_mask";
constexpr std::string_view RADIUS = "npc_unequip.radius_idx";
constexpr std::string_view INCLUDE_PLAYER = "npc_unequip.include_player";
constexpr std::string_view KEEP_ONE = "npc_unequip.keep_one_accessory";
constexpr std::string_view FORCE_CUTSCENE = "npc_unequip.force_cutscene";

constexpr int64_t RADIUS_INDEX_MAX = 3;

}  // namespace

void save_npc_settings(plinx::ModContext& ctx, const NpcState& npc) {
  plinx::ModStore store = ctx.store();
  store.set_bool(AUTOLOAD, npc.autoload);
  store.set_bool(AUTO_STRIP, npc.auto_strip);
  store.set_int(SLOT_MASK, npc.slot_mask);
  store.set_int(RADIUS, npc.radius_index);
  store.set_bool(INCLUDE_PLAYER, npc.include_player);
  store.set_bool(KEEP_ONE, npc.keep_one_accessory);
  store.set_bool(FORCE_CUTSCENE, npc.force_cutscene);
}

bool load_npc_settings(plinx::ModContext& ctx, NpcState& npc) {
  plinx::ModStore store = ctx.store();
  npc.autoload = store.get_bool(AUTOLOAD) == true;
  if (!npc.autoload) return false;
  npc.auto_strip = store.get_bool(AUTO_STRIP) == true;
  if (auto mask = store.get_int(SLOT_MASK)) npc.slot_mask = static_cast<uint16_t>(*mask & ALL_NPC_SLOTS);
  // A negative index is no index at all: the default stays.
  if (auto radius = store.get_int(RADIUS); radius && *radius >= 0)
    npc.radius_index = static_cast<uint8_t>(std::min(*radius, RADIUS_INDEX_MAX));
  npc.include_player = store.get_bool(INCLUDE_PLAYER) == true;
  npc.force_cutscene = store.get_bool(FORCE_CUTSCENE) == true;
  npc.keep_one_accessory = store.get_bool(KEEP_ONE) != false;
  return true;
}

}  // namespace vestory
