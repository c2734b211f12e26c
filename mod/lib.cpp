// Vestory's shell: what the framework sees of the mod.
#include "framework/plinx/mod_api.h"
#include "mod/holders.h"
#include "mod/shell.h"

namespace vestory {
namespace {

using plinx::ModContext;
using plinx::rt::KeyBinding;

void add_menu(ModContext& ctx, std::string_view action, std::vector<KeyBinding> keys, const Holders& h, MenuKind kind) {
  auto menu = ctx.register_menu(action, std::move(keys), make_menu(h, kind));
  if (!menu) plinx::rt::logf("vestory: menu `{}` not registered: {}", action, menu.error().text());
}

void register_mod(ModContext& ctx) {
  Holders h;
  h.layers.borrow()->enabled = true;  // every part starts on; the restore task reads the stored switches
  *h.npc_key_label.borrow() = npc_key_label(ctx.settings().key_setting("npc_menu"));
  ctx.on_start([h](ModContext& c) { return start_shell(c, h); });
  ctx.on_unload([h](ModContext& c) { return stop_shell(c, h); });
  // `keys.menu`, `keys.npc_menu` and `keys.layers_menu` replace these after registration.
  add_menu(ctx, "menu", {KeyBinding{0, 0, 0, plinx::rt::KEY_F7}}, h, MenuKind::Root);
  add_menu(ctx, "npc_menu", {KeyBinding{0, 0, 0, plinx::rt::KEY_NUMPAD5}}, h, MenuKind::Npc);
  add_menu(ctx, "layers_menu", {}, h, MenuKind::Layers);
}

constexpr plinx::ModDefinition DEFINITION{
    {"plinx-outfit-lock", MOD_VERSION, "plinx",
     "Vestory: lock your outfit or single slots against forced clothing changes (with per-character presets), layer "
     "clothes freely, and unequip clothing slots on nearby NPCs. One menu on F7; NPC Slot Unequip also on Num 5.",
     ""},
    &register_mod,
};

}  // namespace
}  // namespace vestory

const plinx::ModDefinition& plinx::mod_definition() { return vestory::DEFINITION; }
