// NPC Slot Unequip's work on peds: the sweep over the player and the nearby NPCs, stripping
// one ped, the cool-down, the remembered outfits and Revert All, and the Auto-Strip timer.
#include <algorithm>

#include "framework/plinx/game.h"
#include "mod/npc/npc.h"
#include "mod/shared/outfit_game.h"
#include "mod/shared/wardrobe.h"

namespace vestory {
namespace {

namespace rt = plinx::rt;
using plinx::EntityRef;
using plinx::GameAccess;
using plinx::ModContext;
using plinx::ScriptHandle;

// Looked up through NpcState's radius_index, so the default index 1 gives 50 and the last index,
// 3, gives 150.
constexpr float RADII[] = {25, 50, 100, 150};

// Torso is slot number 3, so it is selected when the mask contains 0x0008. The highest slot number
// is 8, which fits the 16-bit mask.
bool has_bit(uint16_t mask, NpcSlot slot) { return (mask >> static_cast<unsigned>(slot)) & 1u; }

// The piece keep-one spares: the first selected accessory, else face, head or footwear piece,
// else the last selected piece that is not hair.
size_t spared(std::span<const std::optional<NpcSlot>> slots, const std::vector<size_t>& selected) {
  // The slot order is the outer loop, so an accessory late in the list still wins over a face
  // piece near its start. The result is an index into selected, not into slots, because the caller
  // erases from selected.
  for (NpcSlot slot : {NpcSlot::Accessories, NpcSlot::Face, NpcSlot::Head, NpcSlot::Footwear})
    for (size_t i = 0; i < selected.size(); ++i)
      if (slots[selected[i]] == slot) return i;
  // Testing before the decrement lets the unsigned index reach 0 without wrapping, and an empty
  // list skips the loop.
  for (size_t i = selected.size(); i-- > 0;)
    if (slots[selected[i]] != NpcSlot::Hair) return i;
  return 0;  // unreachable: keep-one only spares when a selected piece is not hair
}

// Strips the ped unless the cool-down already has it with this mask; records it on a change or
// when there was nothing to strip. Whether it was changed.
bool strip_and_record(ModContext& ctx, NpcState& npc, const SharedDressing& dressing, const EntityRef& ped,
                      const ScriptHandle& handle) {
  // An error leaves no cool-down entry behind.
  rt::Result<StripOutcome> outcome = strip_ped(ctx, npc, dressing, ped, npc.slot_mask, npc.keep_one_accessory);
  if (!outcome) return false;  // tried again on the next sweep
  // Unchanged is left out on purpose of the record: a ped whose pieces stayed on gets another try
  // on the next sweep.
  if (*outcome == StripOutcome::Changed || *outcome == StripOutcome::NothingToStrip)
    npc.cooldown[handle] = npc.slot_mask;
  return *outcome == StripOutcome::Changed;
}

// The mask is stored with the ped, so changing the selected slots ends the cool-down without
// touching the map. A ped recorded under 0x0008 is handled again once the mask is 0x0018.
bool cooling(const NpcState& npc, const ScriptHandle& handle) {
  auto it = npc.cooldown.find(handle);
  return it != npc.cooldown.end() && it->second == npc.slot_mask;
}

// Puts back the ped's remembered outfit, when there is one; whether a restore was planned.
bool restore_original(ModContext& ctx, NpcState& npc, const SharedDressing& dressing, const EntityRef& ped) {
  rt::Result<ScriptHandle> handle = ctx.game().access().script_handle(ped);
  if (!handle) return false;
  auto it = npc.originals.find(*handle);
  if (it == npc.originals.end()) return false;
  // Moved out first because erase destroys the map's element. The entry is used up whatever
  // restore_items answers.
  ItemList items = std::move(it->second);
  npc.originals.erase(it);
  return restore_items(ctx, dressing, ped, items);
}

}  // namespace

// An index past the table is clamped to its last entry: 9 becomes 3 and gives 150.
float npc_radius(uint8_t radius_index) { return RADII[std::min<size_t>(radius_index, std::size(RADII) - 1)]; }

// Answers ascending indexes into slots. With Torso, Legs, Hair and mask 0x0018, indexes 0 and 1
// are selected and both body pieces would go; keep-one then spares index 1, the last one, and only
// index 0 is returned.
std::vector<size_t> pieces_to_strip(std::span<const std::optional<NpcSlot>> slots, uint16_t mask, bool keep_one) {
  std::vector<size_t> selected;
  size_t body = 0;
  size_t selected_body = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    // A piece without a slot can't be selected and doesn't count as body, but it still counts in
    // slots.size() for the limit below.
    if (!slots[i]) continue;
    bool hair = *slots[i] == NpcSlot::Hair;
    if (!hair) ++body;
    if (!has_bit(mask, *slots[i])) continue;
    selected.push_back(i);
    if (!hair) ++selected_body;
  }
  // Requiring a body piece keeps spared from being asked about hair alone; hair by itself is
  // limited only by the cap below.
  if (keep_one && body >= 1 && selected_body >= body)
    selected.erase(selected.begin() + static_cast<std::ptrdiff_t>(spared(slots, selected)));
  // Never everything: one item always stays on.
  size_t most = slots.empty() ? 0 : slots.size() - 1;
  // Cuts from the end: three pieces all selected without keep-one leave indexes 0 and 1 to strip,
  // and the third stays on.
  if (selected.size() > most) selected.resize(most);
  return selected;
}

rt::Result<StripOutcome> strip_ped(ModContext& ctx, NpcState& npc, const SharedDressing& dressing, const EntityRef& ped,
                                   uint16_t mask, bool keep_one) {
  GameAccess& game = ctx.game().access();
  // strip_and_record puts this answer in the cool-down, so a dead ped is passed over until its
  // entry is cleared or the mask changes.
  if (mask == 0 || !game.alive(ped)) return StripOutcome::NothingToStrip;
  HeldOutfit outfit(game, PLINX_TRY(outfit_from_ped(game, ped)));
  std::optional<std::vector<OutfitItem>> items = outfit_items(game, outfit.number());
  if (!items) return rt::refused("the ped's clothes can't be read");
  if (items->size() <= 1) return StripOutcome::Unchanged;

  // pieces and slots run parallel to items, which is why an index chosen from slots can address
  // pieces further down.
  std::vector<uint32_t> pieces;
  pieces.reserve(items->size());
  for (const OutfitItem& item : *items) pieces.push_back(item.piece);
  std::vector<std::optional<NpcSlot>> slots;
  slots.reserve(pieces.size());
  {
    // This borrow ends with the block, before apply_game_outfit borrows the same dressing state
    // again.
    auto d = dressing.borrow();
    PieceIndex& index = d->pieces;
    index.now = ctx.now_ms();
    index.index_pieces(pieces, registry_reader(game));
    for (uint32_t piece : pieces) {
      auto it = index.category_of.find(piece);
      CategoryHash category = it == index.category_of.end() ? 0 : it->second;
      slots.push_back(classify_npc_slot(game, d->categories, category));
    }
  }

  std::vector<size_t> chosen = pieces_to_strip(slots, mask, keep_one);
  if (chosen.empty()) return StripOutcome::NothingToStrip;

  ScriptHandle handle = PLINX_TRY(game.script_handle(ped));
  // Only the first strip stores the outfit. A second strip with a wider mask would otherwise
  // overwrite it with one already missing pieces. When the map is full, the entry that sorts first
  // by id, then tag, makes room.
  if (!npc.originals.contains(handle)) {
    if (npc.originals.size() >= ORIGINALS_MAX) npc.originals.erase(npc.originals.begin());
    npc.originals.emplace(handle, unique_by_piece(*items));
  }

  bool removed = false;
  // The |= doesn't short-circuit, so the remaining chosen pieces are still tried after one has
  // come off.
  for (size_t i : chosen) removed |= outfit_remove_piece(game, outfit.number(), pieces[i]);
  if (!removed) return StripOutcome::Unchanged;
  // Changed means the new outfit was built and its wait planned; the ped puts it on later.
  return apply_game_outfit(ctx, dressing, ped, outfit.number()).ok() ? StripOutcome::Changed : StripOutcome::Unchanged;
}

SweepResult sweep(ModContext& ctx, const Holders& h, uint32_t limit) {
  SweepResult result;
  GameAccess& game = ctx.game().access();
  auto npc = h.npc.borrow();
  if (npc->slot_mask == 0) return result;
  rt::Result<EntityRef> player = game.player_entity();
  if (!player) return result;
  rt::Result<plinx::Position> centre = game.entity_position(*player);
  if (!centre) return result;
  // Peds that have gone leave their entries behind, so the map is emptied once it passes the
  // limit. The price is that peds still nearby are looked at again.
  if (npc->cooldown.size() > COOLDOWN_MAX) npc->cooldown.clear();

  // The player adds to modified but not to processed, so the limit applies to the nearby peds
  // alone.
  if (npc->include_player) {
    rt::Result<ScriptHandle> handle = game.script_handle(*player);
    if (handle && !cooling(*npc, *handle) && strip_and_record(ctx, *npc, h.dressing, *player, *handle))
      ++result.modified;
  }
  for (const EntityRef& ped : game.peds_near(*centre, npc_radius(npc->radius_index))) {
    if (result.processed >= limit) break;
    rt::Result<ScriptHandle> handle = game.script_handle(ped);
    // Cooling peds don't use up the limit, so successive sweeps get on to peds not yet handled.
    if (!handle || cooling(*npc, *handle)) continue;
    ++result.processed;
    if (strip_and_record(ctx, *npc, h.dressing, ped, *handle)) ++result.modified;
  }
  return result;
}

uint32_t revert_all(ModContext& ctx, const Holders& h) {
  {
    auto npc = h.npc.borrow();
    // The timer stops before anything is restored, or its next tick could strip the same peds
    // again.
    npc->auto_strip = false;
    npc->task.cancel();
    save_npc_settings(ctx, *npc);
  }
  GameAccess& game = ctx.game().access();
  rt::Result<EntityRef> player = game.player_entity();
  // Leaving here keeps the remembered outfits, so a later call can still restore them.
  if (!player) return 0;
  rt::Result<plinx::Position> centre = game.entity_position(*player);
  if (!centre) return 0;
  auto npc = h.npc.borrow();
  uint32_t count = 0;
  if (restore_original(ctx, *npc, h.dressing, *player)) ++count;
  for (const EntityRef& ped : game.peds_near(*centre, REVERT_RADIUS))
    if (restore_original(ctx, *npc, h.dressing, ped)) ++count;
  // Peds farther away keep their stripped outfits: theirs are forgotten.
  npc->originals.clear();
  // Without this, restored peds would still count as handled under the same mask.
  npc->cooldown.clear();
  return count;
}

// Brings the timer in line with the switches. Repeated calls do no harm: planned() prevents a
// second timer and a needless cancel.
void plan_auto_strip(ModContext& ctx, const Holders& h) {
  auto npc = h.npc.borrow();
  bool wanted = npc->enabled && npc->auto_strip && npc->slot_mask != 0;
  if (wanted && !npc->task.planned()) {
    // The callback holds its own copy of h, as it runs after this call has returned.
    npc->task.plan(ctx,
                   ctx.repeat_every(AUTO_STRIP_PERIOD_MS, AUTO_STRIP_PERIOD_MS, "npc auto-strip", [h](ModContext& c) {
                     auto_strip_tick(c, h);
                     return rt::Status();
                   }));
  } else if (!wanted && npc->task.planned()) {
    npc->task.cancel();
  }
}

void auto_strip_tick(ModContext& ctx, const Holders& h) {
  {
    // The borrow closes before sweep takes its own on the same record.
    auto npc = h.npc.borrow();
    if (!npc->enabled || !npc->auto_strip || npc->slot_mask == 0) return;
    ++npc->sweep_count;
    // With force_cutscene on, the cool-down is emptied on each tick while a cutscene plays, so
    // peds already handled are tried again.
    bool forget =
        npc->sweep_count % COOLDOWN_SWEEPS == 0 || (npc->force_cutscene && ctx.game().access().cutscene_playing());
    if (forget) npc->cooldown.clear();
  }
  (void)sweep(ctx, h, AUTO_SWEEP_LIMIT);
}

void stop_npc(ModContext& ctx, const Holders& h) {
  // The timer goes first, so no tick follows the release of the sets.
  h.npc.borrow()->task.cancel();
  release_set_requests(ctx, h.dressing);
}

}  // namespace vestory
