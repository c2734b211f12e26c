// Vestory's shell: what the framework sees of the mod.
#include "framework/plinx/mod_api.h"

namespace vestory {
namespace {

using plinx::ModContext;
using plinx::rt::KeyBinding;

void register_mod(ModContext& ctx) {
  // The menus behind these actions arrive with the menu pages; until then they succeed quietly.
  ctx.register_action("menu", {KeyBinding{0, 0, 0, plinx::rt::KEY_F7}},
                      [](ModContext&) { return plinx::rt::Status(); });
  ctx.register_action("npc_menu", {KeyBinding{0, 0, 0, plinx::rt::KEY_NUMPAD5}},
                      [](ModContext&) { return plinx::rt::Status(); });
  ctx.register_action("layers_menu", {}, [](ModContext&) { return plinx::rt::Status(); });
}

constexpr plinx::ModDefinition DEFINITION{
    {"plinx-outfit-lock", "0.5.14", "plinx",
     "Vestory: lock your outfit or single slots against forced clothing changes (with per-character presets), layer "
     "clothes freely, and unequip clothing slots on nearby NPCs. One menu on F7; NPC Slot Unequip also on Num 5.",
     ""},
    &register_mod,
};

}  // namespace
}  // namespace vestory

const plinx::ModDefinition& plinx::mod_definition() { return vestory::DEFINITION; }
