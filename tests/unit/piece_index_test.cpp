/*
 * Checks where a clothing piece gets its category: from the registry, by climbing a record's
 * parents, or from the NPC index held in a block file. The Index fixture loads that block for each
 * test and hands PieceIndex a reader whose registry, readability and call count the test controls.
 * Tests move time by setting the index's now, which places a lookup just before or exactly at the
 * rescan interval. Order matters: the first index_pieces call scans, and later calls scan again
 * for unknown pieces once the interval has passed.
 */
#include "mod/shared/piece_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "framework/rt/link.h"
#include "sim/host.h"

namespace vestory {
namespace {

class Index : public ::testing::Test {
 protected:
  void SetUp() override {
    gamesim::fill_link_record(PLINX_LINK, gamesim::HostOptions{}, gamesim::game_cheat_input_address());
    plinx::rt::record_link_address();
    gamesim::Host::get().clear_debug();
    std::ifstream in(PLINX_NPC_INDEX_FILE, std::ios::binary);
    block.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A missing or cut file gives a short block; the fatal check in SetUp then skips the test
    // body.
    ASSERT_EQ(block.size(), NPC_BLOCK_BYTES);
  }

  // The lambda holds this, not a copy, so a test can change registry or registry_readable between
  // scans and the next read sees it. Failed reads are counted too.
  RegistryReader reader() {
    return [this]() -> std::optional<Registry> {
      ++reads;
      if (!registry_readable) return std::nullopt;
      return registry;
    };
  }
  size_t count(const std::string& line) const {
    auto lines = gamesim::Host::get().log_texts();
    return std::count(lines.begin(), lines.end(), line);
  }

  std::vector<uint8_t> block;
  Registry registry;
  bool registry_readable = true;
  int reads = 0;
};

// A chain piece 1 → 2 → ... → n, each record's parent the next piece.
Registry chain(uint32_t n, CategoryHash last_category) {
  Registry r;
  // chain(3, c) gives 1 with parent 2, 2 with parent 3, and 3 with category c and parent 0; a
  // category of 0 sends the lookup on to the parent.
  for (uint32_t p = 1; p <= n; ++p) r[p] = RegistryRecord{p == n ? last_category : 0, p == n ? 0 : p + 1, {}, {}};
  return r;
}

TEST(Registry, CategoriesComeFromTheRecordOrItsParents) {
  struct Case {
    const char* what;
    Registry registry;
    CategoryHash want;
  };
  Registry dangling{{1, {0, 99, {}, {}}}};
  Registry loop{{1, {0, 2, {}, {}}}, {2, {0, 1, {}, {}}}};
  const Case cases[] = {
      {"own category", chain(1, 0x7b420f92), 0x7b420f92},
      {"the parent's parent", chain(3, 0x7b420f92), 0x7b420f92},
      {"the eighth record", chain(8, 0x777ec6ef), 0x777ec6ef},
      {"past eight records", chain(9, 0x777ec6ef), 0},
      {"a parent not in the registry", dangling, 0},
      {"a loop of parents", loop, 0},
  };
  // The starting record counts towards the limit of eight, so chain(8) still reaches its category
  // and chain(9) gives 0. The same 0 answers a missing parent and a loop.
  for (const Case& c : cases) EXPECT_EQ(category_of_record(c.registry, c.registry.at(1)), c.want) << c.what;
}

TEST(Registry, SportsTagsOnTheRecordOrAnAncestor) {
  Registry r = chain(3, 0x1d4c528a);
  EXPECT_FALSE(has_sports_tag(r, r.at(1)));
  // The second entry is what makes this true, found by climbing from record 1 to record 3.
  r[3].attributes = {{0x12345678, {0x18c3233d}}, {0xa9473ab4, {0x11111111, 0x34355b73}}};
  EXPECT_TRUE(has_sports_tag(r, r.at(1)));
  r[3].attributes = {{0x12345678, {0x18c3233d}}};  // the tag, but under another kind
  EXPECT_FALSE(has_sports_tag(r, r.at(1)));
}

TEST_F(Index, TheFirstSourceToKnowAPieceWins) {
  // Copied out, because the temporary index is gone after this statement. This also parses the NPC
  // index once, the first of the two load lines counted below.
  const NpcPieceRecord npc = PieceIndex(block).npc_index().pieces.at(7);
  // The two sources must disagree, or the checks below could not tell which one answered.
  ASSERT_NE(npc.category, 0x7b420f92u);
  registry[npc.piece] = RegistryRecord{0x7b420f92, 0, {}, {}};
  {
    PieceIndex index(block);  // the registry scanned first
    index.index_pieces(std::vector<uint32_t>{npc.piece}, reader());
    EXPECT_EQ(index.category_of.at(npc.piece), 0x7b420f92u);
  }
  {
    PieceIndex index(block);  // met before any scan found it: the NPC index's, kept after
    registry_readable = false;
    index.index_pieces(std::vector<uint32_t>{npc.piece}, reader());
    EXPECT_EQ(index.category_of.at(npc.piece), npc.category);
    registry_readable = true;
    index.now = 20000;
    EXPECT_TRUE(index.rescan_registry(reader()));
    EXPECT_EQ(index.category_of.at(npc.piece), npc.category);
  }
  EXPECT_EQ(count("vestory: loaded the NPC clothing index (38348 pieces across 2081 sets)"), 2u)
      << "parsed only when needed";
  EXPECT_EQ(count("vestory: indexed 1 wardrobe pieces (0 sports)"), 1u);
  // The late rescan adds nothing, as the piece already has its category.
  EXPECT_EQ(count("vestory: indexed 0 wardrobe pieces (0 sports)"), 1u);
}

TEST_F(Index, UnknownPiecesWaitForARescanTenSecondsOn) {
  PieceIndex index(block);
  const std::vector<uint32_t> unknown{0xdeadbeef};
  ASSERT_EQ(npc_lookup(index.npc_index(), 0xdeadbeef), nullptr);
  index.now = 1000;
  index.index_pieces(unknown, reader());  // the first scan, once
  EXPECT_EQ(reads, 1);
  index.now = 10999;
  index.index_pieces(unknown, reader());
  EXPECT_EQ(reads, 1) << "less than 10 s since the last scan";
  // The first scan missed the piece as well, yet it is listed as unresolved only after the rescan
  // at 11000, exactly 10000 ms after the first.
  EXPECT_TRUE(index.unresolved.empty());
  index.now = 11000;
  index.index_pieces(unknown, reader());
  EXPECT_EQ(reads, 2);
  EXPECT_TRUE(index.unresolved.contains(0xdeadbeef));
  index.now = 50000;
  index.index_pieces(unknown, reader());
  EXPECT_EQ(reads, 2) << "an unresolved piece is not looked up again";

  // A later scan that finds it takes it out of unresolved.
  registry[0xdeadbeef] = RegistryRecord{0x777ec6ef, 0, {}, {}};
  EXPECT_TRUE(index.rescan_registry(reader()));
  EXPECT_FALSE(index.unresolved.contains(0xdeadbeef));
  EXPECT_EQ(index.category_of.at(0xdeadbeef), 0x777ec6efu);
}

TEST_F(Index, AnUnreadableRegistryLeavesPiecesToBeTriedAgain) {
  PieceIndex index(block);
  registry_readable = false;
  const std::vector<uint32_t> unknown{0xdeadbeef};
  for (uint64_t now : {0, 10000, 20000, 30000}) {
    index.now = now;
    index.index_pieces(unknown, reader());
  }
  EXPECT_EQ(reads, 4);
  // A failed read says nothing about the piece. Listing it as unresolved would stop later lookups
  // from trying it again.
  EXPECT_TRUE(index.unresolved.empty());
  EXPECT_FALSE(index.category_of.contains(0xdeadbeef));
}

TEST_F(Index, UnresolvedStaysBounded) {
  PieceIndex index(block);
  index.now = 0;
  // Uses up the first scan, so that the batch below meets a rescan, the kind that fills
  // unresolved.
  index.index_pieces({}, reader());
  std::vector<uint32_t> pieces;
  for (uint32_t p = 0; p < UNRESOLVED_MAX + 10; ++p) pieces.push_back(0xf0000000u + p);
  index.now = RESCAN_INTERVAL_MS;
  index.index_pieces(pieces, reader());
  // Ten more distinct pieces than the limit were offered, and the set stops exactly at the limit.
  EXPECT_EQ(index.unresolved.size(), UNRESOLVED_MAX);
}

}  // namespace
}  // namespace vestory
