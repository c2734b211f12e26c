// NPC Slot Unequip's operations, grouped by the .cpp that implements them.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "framework/plinx/game.h"
#include "framework/plinx/menu_page.h"
#include "framework/plinx/mod_api.h"
#include "mod/holders.h"
#include "mod/npc/npc_state.h"
#include "mod/shared/categories.h"
#include "mod/shared/dressing.h"

namespace vestory {

inline constexpr uint32_t AUTO_SWEEP_LIMIT = 24;
inline constexpr uint32_t MANUAL_SWEEP_LIMIT = 128;
inline constexpr uint64_t AUTO_STRIP_PERIOD_MS = 200;
inline constexpr uint32_t COOLDOWN_SWEEPS = 25;  // the cool-down forgets every ped this often
inline constexpr size_t COOLDOWN_MAX = 512;
inline constexpr float REVERT_RADIUS = 250;
inline constexpr uint16_t ALL_NPC_SLOTS = (1u << NPC_SLOT_COUNT) - 1;

// ---- classify.cpp ----

// The slot of a category: the fixed table's NPC column, else the game's own category table
// (read on first need, only with its two guards matching, never retried) for the categories
// only NPCs wear. Category 0 has none.
std::optional<NpcSlot> classify_npc_slot(plinx::GameAccess& game, GameCategories& table, CategoryHash category);

// ---- sweep.cpp ----

enum class StripOutcome : uint8_t { Changed, NothingToStrip, Unchanged };

struct SweepResult {
  uint32_t processed = 0;  // NPCs handled
  uint32_t modified = 0;   // peds changed, the player included
  bool operator==(const SweepResult&) const = default;
};

// 25, 50, 100 or 150 m; larger indexes count as the last.
float npc_radius(uint8_t radius_index);

// Which of a ped's items (their slots in the game's order) a strip with this mask takes off:
// their indexes, in order. Keep-one spares a piece when the strip would leave no classified
// piece other than hair; one item always stays.
std::vector<size_t> pieces_to_strip(std::span<const std::optional<NpcSlot>> slots, uint16_t mask, bool keep_one);

// Takes the masked slots off one ped and remembers its outfit from before its first change.
// An outfit that can't be read is the error.
plinx::rt::Result<StripOutcome> strip_ped(plinx::ModContext& ctx, NpcState& npc, const SharedDressing& dressing,
                                          const plinx::EntityRef& ped, uint16_t mask, bool keep_one);

// One pass: the player (when asked), then the nearby NPCs nearest first, at most `limit` of them.
SweepResult sweep(plinx::ModContext& ctx, const Holders& h, uint32_t limit);

// Puts back the remembered outfits of the player and the peds within 250 m; switches Auto-Strip
// off and saves. The number of restores planned.
uint32_t revert_all(plinx::ModContext& ctx, const Holders& h);

// The Auto-Strip timer runs exactly while the part is on, Auto-Strip is on and a slot is chosen.
void plan_auto_strip(plinx::ModContext& ctx, const Holders& h);
void auto_strip_tick(plinx::ModContext& ctx, const Holders& h);

// The mod is stopping: the timer goes and every NPC set request is given back.
void stop_npc(plinx::ModContext& ctx, const Holders& h);

// ---- npc_settings.cpp ----

// All seven settings, written together.
void save_npc_settings(plinx::ModContext& ctx, const NpcState& npc);
// Start-up: with Auto-Load stored as true the stored choices replace the defaults. Whether
// Auto-Load is on.
bool load_npc_settings(plinx::ModContext& ctx, NpcState& npc);

// ---- npc_pages.cpp ----

plinx::MenuPage open_npc_page(plinx::ModContext& ctx, const Holders& h);
// The page's events other than the part switch (row 0).
plinx::rt::Status on_npc_event(plinx::ModContext& ctx, const Holders& h, plinx::MenuStack& stack,
                               const plinx::MenuEvent& e);

}  // namespace vestory
