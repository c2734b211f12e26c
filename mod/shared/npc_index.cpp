/*
 * Decodes a little-endian byte block into a table of asset sets and a table of clothing pieces,
 * then answers lookups by piece. Parsing is all or nothing for the record count: a block that ends
 * early or holds a malformed record yields an index with no sets and no pieces. The lookups
 * bisect, so they depend on the sort and the removal of duplicates that end the parse.
 */
#include "mod/shared/npc_index.h"

#include <algorithm>

#include "framework/rt/embed.h"

PLINX_EMBEDDED(vestory_npc_index);

namespace vestory {
namespace {

uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32_at(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t u64_at(const uint8_t* p) { return uint64_t{u32_at(p)} | uint64_t{u32_at(p + 4)} << 32; }

bool by_piece(const NpcPieceRecord& a, const NpcPieceRecord& b) { return a.piece < b.piece; }

}  // namespace

std::span<const uint8_t> builtin_npc_block() {
  return {reinterpret_cast<const uint8_t*>(vestory_npc_index),
          static_cast<size_t>(vestory_npc_index_end - vestory_npc_index)};
}

NpcClothingIndex parse_npc_index(std::span<const uint8_t> block) {
  NpcClothingIndex index;
  // The size test comes first: it covers the four magic bytes and both fixed tables read below,
  // which end before NPC_RECORDS_OFFSET.
  if (block.size() < NPC_RECORDS_OFFSET || block[0] != 'N' || block[1] != 'P' || block[2] != 'C' || block[3] != '2')
    return index;
  index.sets.reserve(NPC_SETS);
  for (uint32_t i = 0; i < NPC_SETS; ++i) {
    const uint8_t* p = block.data() + NPC_SETS_OFFSET + 12 * i;
    index.sets.push_back({u64_at(p), u32_at(p + 8)});
  }
  CategoryHash categories[NPC_CATEGORIES];
  for (uint32_t i = 0; i < NPC_CATEGORIES; ++i) categories[i] = u32_at(block.data() + NPC_CATEGORIES_OFFSET + 4 * i);

  std::span<const uint8_t> region = block.subspan(NPC_RECORDS_OFFSET);
  if (region.size() > NPC_RECORDS_BYTES) region = region.first(NPC_RECORDS_BYTES);
  index.pieces.reserve(NPC_PIECES);
  size_t pos = 0;
  uint32_t read = 0;
  // Records vary in length: 12 fixed bytes plus two lists of 2-byte entries. With count_a 2 and
  // count_b 1, count_b sits at byte 15 and the record takes 12 + 4 + 2 = 18 bytes. pos moves only
  // past a record that fits, so the subtraction can't wrap.
  while (region.size() - pos >= 4 && read < NPC_PIECES) {
    size_t left = region.size() - pos;
    const uint8_t* r = region.data() + pos;
    if (left < 12) break;
    size_t count_a = u16_at(r + 9);
    if (left < 12 + 2 * count_a) break;
    size_t count_b = r[11 + 2 * count_a];
    size_t size = 12 + 2 * count_a + 2 * count_b;
    uint16_t category_index = u16_at(r + 6);
    if (left < size || category_index >= NPC_CATEGORIES) break;
    uint16_t set_index = u16_at(r + 4);
    // A record with an out-of-range set is dropped but still counted as read, so it doesn't fail
    // the whole block, unlike a bad category.
    if (set_index < NPC_SETS) index.pieces.push_back({u32_at(r), categories[category_index], set_index, r[8] == 1});
    pos += size;
    ++read;
  }
  if (read != NPC_PIECES) return NpcClothingIndex{};
  // A stable sort keeps block order among equal pieces, so unique keeps the record that came
  // first.
  std::stable_sort(index.pieces.begin(), index.pieces.end(), by_piece);
  auto last = std::unique(index.pieces.begin(), index.pieces.end(),
                          [](const NpcPieceRecord& a, const NpcPieceRecord& b) { return a.piece == b.piece; });
  index.pieces.erase(last, index.pieces.end());
  return index;
}

const NpcPieceRecord* npc_lookup(const NpcClothingIndex& index, uint32_t piece) {
  // The probe fills in only the piece, the one field by_piece compares. The returned pointer
  // points into index.pieces and lasts only while that vector is unchanged.
  auto it = std::lower_bound(index.pieces.begin(), index.pieces.end(), NpcPieceRecord{piece}, by_piece);
  return it != index.pieces.end() && it->piece == piece ? &*it : nullptr;
}

std::optional<std::pair<uint16_t, NpcSet>> npc_set_of(const NpcClothingIndex& index, uint32_t piece) {
  const NpcPieceRecord* record = npc_lookup(index, piece);
  if (!record || record->set_index >= index.sets.size()) return std::nullopt;
  return std::pair{record->set_index, index.sets[record->set_index]};
}

}  // namespace vestory
