/*
 * Checks the parser of a packed clothing index against the real block on disk, which every test
 * here reads afresh. The tests on bad input patch or cut a copy of its bytes and parse that.
 * Records vary in length, so the bytes to patch are found by walking the records from the start.
 * Two outcomes are told apart: structural damage empties the whole index, while a record with an
 * unknown set or a repeated piece costs just that record.
 */
#include "mod/shared/npc_index.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "mod/shared/categories.h"

namespace vestory {
namespace {

// A file that can't be opened gives an empty vector, so the tests check the size before they index
// into the bytes.
std::vector<uint8_t> built_block() {
  std::ifstream in(PLINX_NPC_INDEX_FILE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Byte offset of record n in the records region.
size_t record_offset(const std::vector<uint8_t>& b, size_t n) {
  size_t pos = NPC_RECORDS_OFFSET;
  for (size_t i = 0; i < n; ++i) {
    size_t count_a = b[pos + 9] | b[pos + 10] << 8;
    // Eleven fixed bytes, list A, a one-byte count and list B, with two bytes per entry. With 3
    // and 2 entries the second count sits at byte 17 and the record takes 12 + 6 + 4 = 22 bytes.
    pos += 12 + 2 * count_a + 2 * b[pos + 11 + 2 * count_a];
  }
  return pos;
}

TEST(NpcIndex, TheBuiltBlock) {
  std::vector<uint8_t> block = built_block();
  ASSERT_EQ(block.size(), NPC_BLOCK_BYTES);
  NpcClothingIndex index = parse_npc_index(block);
  EXPECT_EQ(index.sets.size(), NPC_SETS);
  ASSERT_EQ(index.pieces.size(), NPC_PIECES);
  // Every piece is found by bisection, with its set.
  for (const NpcPieceRecord& r : index.pieces) {
    const NpcPieceRecord* found = npc_lookup(index, r.piece);
    // Compares addresses, not contents: the lookup has to return the element inside index.pieces
    // itself.
    ASSERT_EQ(found, &r);
    auto set = npc_set_of(index, r.piece);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->first, r.set_index);
  }
  EXPECT_EQ(npc_lookup(index, index.pieces.front().piece - 1), nullptr);  // below the lowest piece
  // The outfit tables' categories are all among the block's.
  std::vector<uint32_t> block_categories(NPC_CATEGORIES);
  // Little-endian. The top byte is widened to unsigned first, since shifting a promoted int by 24
  // would reach its sign bit.
  for (size_t i = 0; i < NPC_CATEGORIES; ++i)
    block_categories[i] = block[NPC_CATEGORIES_OFFSET + 4 * i] | block[NPC_CATEGORIES_OFFSET + 4 * i + 1] << 8 |
                          block[NPC_CATEGORIES_OFFSET + 4 * i + 2] << 16 |
                          uint32_t{block[NPC_CATEGORIES_OFFSET + 4 * i + 3]} << 24;
  // The bisection needs the block's categories in ascending order; an unsorted block would fail
  // here too.
  for (const CategoryRow* row = category_rows_begin(); row != category_rows_end(); ++row)
    EXPECT_TRUE(std::binary_search(block_categories.begin(), block_categories.end(), row->hash))
        << std::hex << row->hash;
}

TEST(NpcIndex, TheLibraryCarriesTheBuiltBlock) {
  std::span<const uint8_t> builtin = builtin_npc_block();
  std::vector<uint8_t> file = built_block();
  ASSERT_EQ(builtin.size(), file.size());
  EXPECT_TRUE(std::equal(builtin.begin(), builtin.end(), file.begin()));
}

TEST(NpcIndex, DamagedBlocksGiveTheEmptyIndex) {
  const std::vector<uint8_t> good = built_block();
  ASSERT_EQ(good.size(), NPC_BLOCK_BYTES);
  size_t last = record_offset(good, NPC_PIECES - 1);
  size_t middle = record_offset(good, NPC_PIECES / 2);
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&, size_t last, size_t middle);
  };
  // Cutting at last + 6 leaves the last record its piece and set index but no category index. The
  // overlong list claims 0x7fff entries, 65534 bytes, after the last record. The bad category sits
  // in the middle record, so records already read must be dropped as well.
  const Case cases[] = {
      {"magic", [](std::vector<uint8_t>& b, size_t, size_t) { b[3] = '3'; }},
      {"cut inside the last record", [](std::vector<uint8_t>& b, size_t last, size_t) { b.resize(last + 6); }},
      {"cut before the records", [](std::vector<uint8_t>& b, size_t, size_t) { b.resize(NPC_RECORDS_OFFSET - 1); }},
      {"a list runs past the region",
       [](std::vector<uint8_t>& b, size_t last, size_t) { b[last + 9] = 0xff, b[last + 10] = 0x7f; }},
      {"a category index out of range",
       [](std::vector<uint8_t>& b, size_t, size_t middle) { b[middle + 6] = 0xe7, b[middle + 7] = 0x01; }},  // 487
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block = good;
    c.damage(block, last, middle);
    NpcClothingIndex index = parse_npc_index(block);
    EXPECT_TRUE(index.pieces.empty() && index.sets.empty()) << c.what;
  }
}

TEST(NpcIndex, RecordsOutsideTheSetsAreReadButNotKept) {
  std::vector<uint8_t> block = built_block();
  ASSERT_EQ(block.size(), NPC_BLOCK_BYTES);
  size_t at = record_offset(block, 100);
  uint32_t piece = block[at] | block[at + 1] << 8 | block[at + 2] << 16 | uint32_t{block[at + 3]} << 24;
  // NPC_SETS is the first index past the valid range 0 to NPC_SETS - 1. The list counts stay as
  // they were, so the records after this one are still found.
  block[at + 4] = NPC_SETS & 0xff, block[at + 5] = NPC_SETS >> 8;
  NpcClothingIndex index = parse_npc_index(block);
  EXPECT_EQ(index.pieces.size(), NPC_PIECES - 1);
  EXPECT_EQ(npc_lookup(index, piece), nullptr);
  EXPECT_EQ(npc_set_of(index, piece), std::nullopt);
}

TEST(NpcIndex, RepeatedPiecesKeepTheFirst) {
  std::vector<uint8_t> block = built_block();
  ASSERT_EQ(block.size(), NPC_BLOCK_BYTES);
  size_t first = record_offset(block, 10), second = record_offset(block, 11);
  std::copy(block.begin() + first, block.begin() + first + 4, block.begin() + second);  // same piece twice
  block[second + 6] = 0, block[second + 7] = 0;                                         // another category
  NpcClothingIndex index = parse_npc_index(block);
  EXPECT_EQ(index.pieces.size(), NPC_PIECES - 1);
  uint32_t piece = block[first] | block[first + 1] << 8 | block[first + 2] << 16 | uint32_t{block[first + 3]} << 24;
  const NpcPieceRecord* r = npc_lookup(index, piece);
  ASSERT_TRUE(r);
  size_t category_index = block[first + 6] | block[first + 7] << 8;
  // The category expected is the one record 10 points to, read straight from the block's table;
  // record 11 was pointed at entry 0 instead.
  uint32_t want = block[NPC_CATEGORIES_OFFSET + 4 * category_index] |
                  block[NPC_CATEGORIES_OFFSET + 4 * category_index + 1] << 8 |
                  block[NPC_CATEGORIES_OFFSET + 4 * category_index + 2] << 16 |
                  uint32_t{block[NPC_CATEGORIES_OFFSET + 4 * category_index + 3]} << 24;
  EXPECT_EQ(r->category, want);
}

}  // namespace
}  // namespace vestory
