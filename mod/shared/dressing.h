// The one way the mod changes clothes: build a game outfit from items, stream its assets over
// later ticks, put it on a ped, release it afterwards. NPC-only pieces have their asset sets
// requested first. Nothing here waits inside a tick.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "framework/plinx/mod_api.h"
#include "framework/rt/error.h"
#include "mod/shared/outfit.h"
#include "mod/shared/piece_index.h"

namespace vestory {

inline constexpr size_t REQUESTED_PIECES_MAX = 4096;
inline constexpr uint64_t SET_WAIT_MS = 12000;
inline constexpr uint64_t STREAM_WAIT_MS = 10000;
inline constexpr uint64_t RELEASE_DELAY_MS = 2000;
inline constexpr uint64_t CHECK_WAIT_MS = 10000;

// Keep-list owners.
inline constexpr uint8_t KEEP_LOCK = 0;
inline constexpr uint8_t KEEP_LAYERS = 1;
inline constexpr uint8_t KEEP_LOCK_OTHER = 2;

struct DressingState {
  bool busy = false;
  uint64_t generation = 0;
  uint64_t last_done = 0;
  std::set<std::pair<uint32_t, uint32_t>> requested_pieces;  // at most REQUESTED_PIECES_MAX
  std::map<uint16_t, uint16_t> set_requests;                 // NPC set -> the game's request handle
  std::map<uint8_t, std::vector<uint32_t>> keep_lists;       // owner -> pieces to stay wearable
  std::set<uint16_t> in_flight_sets;                         // NPC sets the dressing in flight waits on
  std::set<uint16_t> held_outfits;                           // game outfits obtained and not yet released
  PieceIndex pieces;
  GameCategories categories;  // the game's category table (NPC Slot Unequip's Other slot)
};

using SharedDressing = plinx::Shared<DressingState>;

// Whom to dress: the player (no handle) or a ped by its script handle.
struct DressTarget {
  std::optional<plinx::ScriptHandle> ped;
  static DressTarget player() { return {}; }
  static DressTarget of(plinx::ScriptHandle handle) { return {handle}; }
};

// The items the game accepted, or why the ped was not dressed.
using DressDone = std::function<void(plinx::ModContext&, plinx::rt::Result<ItemList>)>;

// Accepted requests call on_done exactly once, on a later tick or at once on failure. While a
// dressing is in flight a new request succeeds without being performed and on_done is dropped.
plinx::rt::Status dress_ped(plinx::ModContext& ctx, const SharedDressing& state, DressTarget target,
                            const ItemList& items, DressDone on_done);

// Puts a game outfit the caller built (and keeps, and releases) on a ped, through a copy of
// its own; success once the copy is streaming.
plinx::rt::Status apply_game_outfit(plinx::ModContext& ctx, const SharedDressing& state, const plinx::EntityRef& ped,
                                    uint16_t outfit);

// Puts the items the game accepts back on a ped; true when the streaming wait was planned.
bool restore_items(plinx::ModContext& ctx, const SharedDressing& state, const plinx::EntityRef& ped,
                   const ItemList& items);

// Releases the NPC set requests that neither a keep list nor the dressing in flight needs.
void release_unneeded_sets(plinx::ModContext& ctx, const SharedDressing& state);
// Gives every NPC set request dressing holds back to the game (the mod is stopping).
void release_set_requests(plinx::ModContext& ctx, const SharedDressing& state);
// Releases the game outfits still held: a dressing streaming or waiting for its release step,
// an outfit put on a ped still streaming or being checked; a stopping mod never runs their steps.
void release_held_outfits(plinx::ModContext& ctx, const SharedDressing& state);

// Replaces the owner's keep list (empty clears it).
void keep_pieces(DressingState& state, uint8_t owner, std::vector<uint32_t> pieces);

}  // namespace vestory
