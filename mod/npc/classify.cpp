// A worn piece's NPC slot: the fixed table first, then the game's own category table for the
// categories that only NPCs wear.
#include <cstring>

#include "framework/rt/build.h"
#include "framework/rt/command.h"
#include "mod/npc/npc.h"

namespace vestory {
namespace {

namespace build = plinx::rt::build;
using plinx::GameAccess;
using State = GameCategories::State;

// The whole table, when both guards match and its count and records can be read.
bool read_table(GameAccess& game, GameCategories& table) {
  if (!game.guard_matches(build::GUARD_CATEGORY_TABLE) || !game.guard_matches(build::GUARD_CATEGORY_FLAG)) return false;
  plinx::rt::ReadableCache& memory = game.memory();
  auto header = memory.read<uint64_t>(memory.game_base() + build::CATEGORY_TABLE_PLACE);
  if (!header || *header == 0) return false;
  auto count = memory.read<uint32_t>(*header + build::CATEGORY_TABLE_COUNT);
  auto records = memory.read<uint64_t>(*header + build::CATEGORY_TABLE_RECORDS);
  if (!count || !records || *count == 0 || *count > build::CATEGORY_TABLE_MAX) return false;
  if (!memory.is_readable(*records, uint64_t{*count} * build::CATEGORY_RECORD_SIZE)) return false;
  for (uint32_t i = 0; i < *count; ++i) {
    const uint64_t at = *records + uint64_t{i} * build::CATEGORY_RECORD_SIZE;
    CategoryHash hash;
    uint8_t flag;
    std::memcpy(&hash, reinterpret_cast<const void*>(at + build::CATEGORY_RECORD_HASH), 4);
    std::memcpy(&flag, reinterpret_cast<const void*>(at + build::CATEGORY_RECORD_PLAYER_WARDROBE), 1);
    table.player_wardrobe[hash] = flag != 0;
  }
  return !table.player_wardrobe.empty();
}

}  // namespace

std::optional<NpcSlot> classify_npc_slot(GameAccess& game, GameCategories& table, CategoryHash category) {
  if (category == 0) return std::nullopt;
  if (auto slot = npc_slot(category)) return slot;
  if (table.state == State::NotTried) table.state = read_table(game, table) ? State::Loaded : State::Failed;
  if (table.state != State::Loaded) return std::nullopt;
  auto it = table.player_wardrobe.find(category);
  if (it == table.player_wardrobe.end() || it->second) return std::nullopt;
  return NpcSlot::NpcOnly;
}

}  // namespace vestory
