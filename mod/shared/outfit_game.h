// The outfit model's reads of the game: a ped's worn items through a game outfit, the player's
// snapshot, and whether a ped wears exactly a given list.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "framework/plinx/game.h"
#include "framework/rt/error.h"
#include "framework/rt/link.h"
#include "mod/shared/outfit.h"

namespace vestory {

// The most items one read takes from a game outfit; a longer outfit is cut.
inline constexpr uint32_t OUTFIT_READ_MAX = 255;

// The outfit store's address, when its place and lock are the measured build's and readable.
std::optional<uint64_t> outfit_store(plinx::GameAccess& game);
// The store's lock word: the game's own SRW lock, taken through the host's lock cells.
plinx::rt::LockWord& outfit_store_lock(uint64_t store);
// An outfit's items in the game's order (at most OUTFIT_READ_MAX), copied under the store's
// lock; none when the store or the outfit can't be read.
std::optional<std::vector<OutfitItem>> outfit_items(plinx::GameAccess& game, uint16_t number);

// A free game outfit holding the ped's worn items (outfit_from_ped). Refused "no free outfit" or
// "the ped's clothes can't be read", or the ped's handle error; on success the caller owns the
// number and releases it with outfit_release.
plinx::rt::Result<uint16_t> outfit_from_ped(plinx::GameAccess& game, const plinx::EntityRef& ped);
// Takes every item of the piece out of the outfit; false when it has none.
bool outfit_remove_piece(plinx::GameAccess& game, uint16_t number, uint32_t piece);
void outfit_release(plinx::GameAccess& game, uint16_t number);

// A game outfit held for one step: released exactly once, when the holder goes.
class HeldOutfit {
 public:
  HeldOutfit(plinx::GameAccess& game, uint16_t number) : game_(game), number_(number) {}
  ~HeldOutfit() { outfit_release(game_, number_); }
  HeldOutfit(const HeldOutfit&) = delete;
  HeldOutfit& operator=(const HeldOutfit&) = delete;
  uint16_t number() const { return number_; }

 private:
  plinx::GameAccess& game_;
  uint16_t number_;
};

// The ped's worn items, one per piece (a repeated piece keeps its later variant), sorted by
// piece. Refused "no free outfit" or "the ped's clothes can't be read", or the ped's handle
// error. The game outfit it borrows is released on every path.
plinx::rt::Result<ItemList> read_ped_outfit(plinx::GameAccess& game, const plinx::EntityRef& ped);

// The player's model identity and worn items. NotInGame without a checked player ped; Refused
// "current outfit has no items" for an empty outfit.
plinx::rt::Result<OutfitSnapshot> snapshot_player(plinx::GameAccess& game);

// Whether the ped's worn items, sorted by piece but not merged, are `list` item for item;
// false on any error or when the ped is gone.
bool wears_exactly(plinx::GameAccess& game, const plinx::EntityRef& ped, const ItemList& list);

}  // namespace vestory
