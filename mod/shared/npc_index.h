// The built-in NPC clothing index: pieces only non-player characters wear, with their
// category and the asset set (NPC set) each lives in, read from an "NPC2" block.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "mod/shared/categories.h"

namespace vestory {

struct NpcSet {
  uint64_t id = 0;
  uint32_t second_key = 0;
};

struct NpcPieceRecord {
  uint32_t piece = 0;
  CategoryHash category = 0;
  uint16_t set_index = 0;
  bool flag = false;  // carried with the record, consulted by nothing
};

struct NpcClothingIndex {
  std::vector<NpcSet> sets;
  std::vector<NpcPieceRecord> pieces;  // ascending by piece, one record each
};

// The block's shape. The parse trusts these, not the header's counts.
inline constexpr uint32_t NPC_SETS = 2081;
inline constexpr uint32_t NPC_CATEGORIES = 487;
inline constexpr uint32_t NPC_TAGS_A = 673;
inline constexpr uint32_t NPC_TAGS_B = 293;
inline constexpr uint32_t NPC_PIECES = 38348;
inline constexpr size_t NPC_SETS_OFFSET = 28;
inline constexpr size_t NPC_CATEGORIES_OFFSET = NPC_SETS_OFFSET + 12 * NPC_SETS;
inline constexpr size_t NPC_RECORDS_OFFSET = NPC_CATEGORIES_OFFSET + 4 * (NPC_CATEGORIES + NPC_TAGS_A + NPC_TAGS_B);
inline constexpr size_t NPC_RECORDS_BYTES = 885912;
inline constexpr size_t NPC_BLOCK_BYTES = NPC_RECORDS_OFFSET + NPC_RECORDS_BYTES;
static_assert(NPC_CATEGORIES_OFFSET == 25000 && NPC_RECORDS_OFFSET == 30812 && NPC_BLOCK_BYTES == 916724);

// The block built into the library.
std::span<const uint8_t> builtin_npc_block();

// A damaged block (wrong magic, a record that doesn't fit, a bad category, too few records)
// gives the empty index.
NpcClothingIndex parse_npc_index(std::span<const uint8_t> block);

// Bisection of the sorted pieces.
const NpcPieceRecord* npc_lookup(const NpcClothingIndex& index, uint32_t piece);
// The piece's set, when it has one the index holds.
std::optional<std::pair<uint16_t, NpcSet>> npc_set_of(const NpcClothingIndex& index, uint32_t piece);

}  // namespace vestory
