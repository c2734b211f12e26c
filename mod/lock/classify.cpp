// Outfit Lock's view of pieces: which lock slot each one has, and the lock's own marks (kept,
// special outfits, the sports top, identity pieces, change groups). Learned once per piece
// from the shared piece index.
#include <algorithm>
#include <vector>

#include "mod/lock/lock.h"
#include "mod/shared/wardrobe.h"

namespace vestory {
namespace {

constexpr CategoryHash SPECIAL_CATEGORIES[] = {0x1fa32872, 0x93d8d754, 0x7a4cdfc3};
constexpr CategoryHash SPORTS_TOP_CATEGORY = 0xa997270c;
constexpr CategoryHash IDENTITY_CATEGORIES[] = {0x378ad10c, 0x3817131d, 0x44925bfd};

struct ChangeGroup {
  CategoryHash category;
  uint8_t bit;
};
constexpr ChangeGroup CHANGE_GROUPS[] = {
    {0x9925c067, 1}, {0xb8f8d0ae, 1}, {0xf987293b, 1}, {0xaa762282, 2},
    {0xd49a5421, 2}, {0xd8a1f180, 2}, {0x7505ef42, 4}, {0xbf718b3a, 4},
};

bool listed(std::span<const CategoryHash> list, CategoryHash category) {
  return std::find(list.begin(), list.end(), category) != list.end();
}

bool classified(const LockState& lock, uint32_t piece) {
  return lock.slot_of.contains(piece) || lock.unslotted.contains(piece);
}

void classify_one(LockState& lock, uint32_t piece, CategoryHash category) {
  if (is_non_clothing(category)) {
    lock.kept_category_of[piece] = category;
    lock.unslotted.insert(piece);
    return;
  }
  if (listed(SPECIAL_CATEGORIES, category)) lock.special_pieces.insert(piece);
  if (category == SPORTS_TOP_CATEGORY) lock.sports_top_extra.insert(piece);
  if (listed(IDENTITY_CATEGORIES, category)) lock.identity_pieces.insert(piece);
  for (const ChangeGroup& g : CHANGE_GROUPS)
    if (g.category == category) lock.group_of[piece] = g.bit;
  if (auto slot = lock_slot(category)) lock.slot_of[piece] = *slot;
  else lock.unslotted.insert(piece);
}

// Asks the index about the pieces not classified yet, then copies what it learned since the
// last copy (the index only grows, so its sizes tell whether there is anything new).
void learn(plinx::ModContext& ctx, LockState& lock, const SharedDressing& dressing,
           const std::vector<uint32_t>& unknown) {
  auto d = dressing.borrow();
  PieceIndex& index = d->pieces;
  if (!unknown.empty()) {
    index.now = ctx.now_ms();
    index.index_pieces(unknown, registry_reader(ctx.game().access()));
  }
  if (index.category_of.size() > lock.index_categories_seen) {
    for (const auto& [piece, category] : index.category_of)
      if (!classified(lock, piece)) classify_one(lock, piece, category);
    lock.index_categories_seen = index.category_of.size();
  }
  if (index.sports.size() > lock.index_sports_seen) {
    lock.sports_pieces.insert(index.sports.begin(), index.sports.end());
    lock.index_sports_seen = index.sports.size();
  }
}

}  // namespace

void classify_pieces(plinx::ModContext& ctx, LockState& lock, const SharedDressing& dressing,
                     std::span<const uint32_t> pieces) {
  std::vector<uint32_t> unknown;
  for (uint32_t piece : pieces)
    if (!classified(lock, piece)) unknown.push_back(piece);
  learn(ctx, lock, dressing, unknown);
}

void classify_items(plinx::ModContext& ctx, LockState& lock, const SharedDressing& dressing, const ItemList& items) {
  std::vector<uint32_t> unknown;
  for (const OutfitItem& item : items)
    if (!classified(lock, item.piece)) unknown.push_back(item.piece);
  learn(ctx, lock, dressing, unknown);
}

bool is_clothing(const LockState& lock, uint32_t piece) {
  auto it = lock.slot_of.find(piece);
  return it != lock.slot_of.end() && it->second != LockSlot::Hair;
}

bool knows_slots(const LockState& lock) { return !lock.slot_of.empty(); }

}  // namespace vestory
