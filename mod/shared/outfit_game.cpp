/*
 * Reads what a ped wears by having the game fill a temporary outfit, then copying that outfit's
 * items straight from game memory. Commands allocate, fill and release the outfit; the copy goes
 * through the outfit store and its lock. The snapshot and the exact comparison share this path but
 * treat repeated pieces differently: the snapshot merges them, the comparison does not. An outfit
 * must be released after its items are copied, on failure as well as success.
 */
#include "mod/shared/outfit_game.h"

#include <algorithm>
#include <optional>

#include "framework/rt/build.h"
#include "framework/rt/command.h"
#include "framework/rt/link.h"

namespace vestory {
namespace {

namespace build = plinx::rt::build;
using plinx::GameAccess;
using plinx::rt::CommandArgs;
using plinx::rt::ReadableCache;
using plinx::rt::Result;

constexpr const char* CLOTHES_UNREADABLE = "the ped's clothes can't be read";

// The ped's worn items in the game's order, at most OUTFIT_READ_MAX of them.
Result<std::vector<OutfitItem>> read_worn_items(GameAccess& game, const plinx::EntityRef& ped) {
  uint16_t number = PLINX_TRY(outfit_from_ped(game, ped));
  // Held from the moment the number is owned, so the refusal below releases it too. The returned
  // items are a copy and outlive the outfit.
  HeldOutfit held(game, number);
  std::optional<std::vector<OutfitItem>> items = outfit_items(game, number);
  if (!items) return plinx::rt::refused(CLOTHES_UNREADABLE);
  return std::move(*items);
}

}  // namespace

std::optional<uint64_t> outfit_store(GameAccess& game) {
  // Both guards must match before any build offset is used to form an address.
  if (!game.guard_matches(build::GUARD_OUTFIT_STORE) || !game.guard_matches(build::GUARD_OUTFIT_STORE_LOCK))
    return std::nullopt;
  ReadableCache& memory = game.memory();
  auto store = memory.read<uint64_t>(memory.game_base() + build::OUTFIT_STORE_PLACE);
  if (!store || *store == 0 || !memory.is_readable(*store, build::OUTFIT_STORE_SIZE)) return std::nullopt;
  return *store;
}

// Dereferences without a check of its own, so pass only an address that outfit_store returned.
plinx::rt::LockWord& outfit_store_lock(uint64_t store) {
  return *reinterpret_cast<plinx::rt::LockWord*>(store + build::OUTFIT_STORE_LOCK);
}

// The outfit's items as game memory holds them, copied with the store's lock held. The copy
// goes to the stack first, so nothing allocates while the game waits on its lock.
std::optional<std::vector<OutfitItem>> outfit_items(GameAccess& game, uint16_t number) {
  std::optional<uint64_t> store = outfit_store(game);
  if (!store) return std::nullopt;
  ReadableCache& memory = game.memory();

  OutfitItem copied[OUTFIT_READ_MAX];
  uint32_t count = 0;
  bool read = false;
  {
    // The store's lock word is an SRW lock of the game's: taken through the same host cells.
    plinx::rt::LockGuard hold(outfit_store_lock(*store));
    auto outfits = memory.read<uint64_t>(*store + build::OUTFIT_STORE_OUTFITS);
    auto capacity = memory.read<uint32_t>(*store + build::OUTFIT_STORE_CAPACITY);
    // The number is checked against the capacity before it is scaled into an address, and the
    // capacity is read under the lock together with the array's address.
    if (outfits && capacity && number < *capacity) {
      const uint64_t outfit = *outfits + uint64_t{number} * build::OUTFIT_SIZE;
      auto in_use = memory.read<uint32_t>(outfit + build::OUTFIT_IN_USE);
      auto total = memory.read<uint32_t>(outfit + build::OUTFIT_ITEM_COUNT);
      auto items = memory.read<uint64_t>(outfit + build::OUTFIT_ITEMS);
      if (in_use && *in_use != 0 && total && items) {
        count = std::min(*total, OUTFIT_READ_MAX);
        // An outfit with no items is a successful read whatever its item pointer holds, so the
        // caller gets an empty list, not none. Otherwise the whole range is checked once, which is
        // what lets the loop copy without checking each item; a total of 300 is cut to 255 first.
        read = count == 0 || memory.is_readable(*items, uint64_t{count} * build::OUTFIT_ITEM_SIZE);
        for (uint32_t i = 0; read && i < count; ++i) {
          const uint64_t at = *items + uint64_t{i} * build::OUTFIT_ITEM_SIZE;
          __builtin_memcpy(&copied[i].piece, reinterpret_cast<const void*>(at + build::OUTFIT_ITEM_PIECE), 4);
          __builtin_memcpy(&copied[i].variant, reinterpret_cast<const void*>(at + build::OUTFIT_ITEM_VARIANT), 4);
        }
      }
    }
  }
  // The lock is already released here, so building the vector can allocate.
  if (!read) return std::nullopt;
  return std::vector<OutfitItem>(copied, copied + count);
}

Result<uint16_t> outfit_from_ped(GameAccess& game, const plinx::EntityRef& ped) {
  int16_t number = game.command(build::CMD_OUTFIT_ALLOC, CommandArgs(), 1).i16();
  // Compared while still signed: after the cast, -1 would be 65535 and look like an outfit number.
  if (number == -1) return plinx::rt::refused("no free outfit");
  auto n = static_cast<uint16_t>(number);
  Result<plinx::ScriptHandle> handle = game.script_handle(ped);
  // The outfit is already allocated, so both failure paths from here on must release it; the
  // caller gets a number only on success.
  if (!handle) {
    outfit_release(game, n);
    return handle.error();
  }
  CommandArgs args;
  args.push_handle(*handle).push_u32(n);
  if (!game.command(build::CMD_OUTFIT_FROM_PED, args, 1).yes_no()) {
    outfit_release(game, n);
    return plinx::rt::refused(CLOTHES_UNREADABLE);
  }
  return n;
}

bool outfit_remove_piece(GameAccess& game, uint16_t number, uint32_t piece) {
  CommandArgs args;
  args.push_u32(number).push_u32(piece);
  return game.command(build::CMD_OUTFIT_REMOVE_PIECE, args, 1).yes_no();
}

void outfit_release(GameAccess& game, uint16_t number) {
  CommandArgs args;
  args.push_u32(number);
  (void)game.command(build::CMD_OUTFIT_RELEASE, args, 0);
}

Result<ItemList> read_ped_outfit(GameAccess& game, const plinx::EntityRef& ped) {
  std::vector<OutfitItem> worn = PLINX_TRY(read_worn_items(game, ped));
  return unique_by_piece(worn);
}

Result<OutfitSnapshot> snapshot_player(GameAccess& game) {
  plinx::EntityRef ped = PLINX_TRY(game.player_entity());
  OutfitSnapshot snapshot;
  // An unreadable model is recorded as 0 and does not fail the snapshot.
  snapshot.model = game.entity_model(ped).value_or(0);
  snapshot.items = PLINX_TRY(read_ped_outfit(game, ped));
  if (snapshot.items.empty()) return plinx::rt::refused("current outfit has no items");
  return snapshot;
}

bool wears_exactly(GameAccess& game, const plinx::EntityRef& ped, const ItemList& list) {
  Result<std::vector<OutfitItem>> worn = read_worn_items(game, ped);
  if (!worn) return false;
  // Sorting by piece alone keeps the game's order among repeats, and nothing is merged. A ped
  // wearing 5:1 and 5:2 therefore doesn't match the list 5:2, although read_ped_outfit would
  // return just that. The list must already be sorted by piece, and variants must match too.
  std::stable_sort(worn->begin(), worn->end(),
                   [](const OutfitItem& a, const OutfitItem& b) { return a.piece < b.piece; });
  return *worn == list;
}

}  // namespace vestory
