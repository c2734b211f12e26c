// The wardrobe registry and the piece names, read by the library's own code from the simulated
// game's memory, damaged and hostile memory included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "framework/plinx/game.h"
#include "framework/plinx/mod_api.h"
#include "framework/plinx/runtime.h"
#include "framework/rt/format.h"
#include "mod/shared/wardrobe.h"
#include "sim/sim.h"
#include "tests/sim/linked_game.h"

namespace {

namespace build = plinx::rt::build;
using gamesim::RegistryDamage;
using gamesim::Sim;
using gamesim::SimOptions;
using plinx::GameAccess;
using vestory::Registry;
using vestory::RegistryRecord;

// Every test sets what the library reads through a GameAccess against the simulator's own
// catalogue, so the expected and the actual values come by separate paths. The helpers here work
// on the current sim, which boot() sets up anew.
class WardrobeRead : public LinkedGame {
 protected:
  const gamesim::Catalogue& catalogue() { return sim->wardrobe().catalogue(); }
  // The record the game's catalogue says the registry holds for a piece.
  RegistryRecord truth(uint32_t piece) {
    // The piece must be one the catalogue knows: the result of find is dereferenced without a
    // check.
    const gamesim::PieceInfo& info = *catalogue().find(piece);
    RegistryRecord r{info.category, info.parent, info.variants, {}};
    for (const gamesim::PieceAttribute& a : info.attributes) {
      // The expected tag list is cut at 32, the most the reader is held to: a piece with 40 tags
      // is expected to show its first 32, in order.
      std::vector<uint32_t> tags(a.tags.begin(), a.tags.begin() + std::min<size_t>(a.tags.size(), 32));
      r.attributes.push_back({a.kind, tags});
    }
    return r;
  }
  // A player piece with attributes whose first attribute has tags.
  uint32_t tagged_piece() {
    // More than one variant is asked for too, so that damage to the variants, the attributes or
    // the tags each takes away something a test can see.
    for (uint32_t p : catalogue().player_pieces()) {
      const auto& attrs = catalogue().find(p)->attributes;
      if (!attrs.empty() && !attrs[0].tags.empty() && catalogue().find(p)->variants.size() > 1) return p;
    }
    // An ASSERT needs a void function, so the failure is recorded here and the caller goes on with
    // 0, which is no piece.
    ADD_FAILURE() << "no player piece with tags";
    return 0;
  }
  // The runtime and context are built for each call, so a name shown in an earlier call cannot be
  // carried over into this one.
  std::optional<std::string> display(uint32_t piece) {
    plinx::Runtime rt;
    plinx::ModContext ctx(rt, 0);
    return vestory::piece_display_name(ctx, piece);
  }
};

TEST_F(WardrobeRead, TheRegistryHoldsWhatTheGameHasInMemory) {
  GameAccess game;
  auto registry = vestory::registry_pieces(game);
  ASSERT_TRUE(registry);
  // The loop below visits only player pieces; the size is what shows an entry missing or added
  // among the others.
  EXPECT_EQ(sim->wardrobe().registry_size(), registry->size());
  for (uint32_t p : catalogue().player_pieces()) {
    ASSERT_TRUE(registry->contains(p));
    const RegistryRecord& r = registry->at(p);
    RegistryRecord want = truth(p);
    EXPECT_EQ(want.category, r.category);
    EXPECT_EQ(want.parent, r.parent);
    EXPECT_EQ(want.variants, r.variants);
    // This stops the test on a mismatch because the loop indexes both lists by the length of the
    // one that was read.
    ASSERT_EQ(want.attributes.size(), r.attributes.size());
    for (size_t i = 0; i < r.attributes.size(); ++i) {
      EXPECT_EQ(want.attributes[i].kind, r.attributes[i].kind);
      EXPECT_EQ(want.attributes[i].tags, r.attributes[i].tags);
    }
  }
}

// Looks for a chain of three records where only the last names a category: piece 0, parent 0,
// grandparent nonzero. The category found for the piece must then be the grandparent's, which a
// lookup of a single step would miss.
TEST_F(WardrobeRead, AParentsParentsCategoryIsInherited) {
  GameAccess game;
  auto registry = vestory::registry_pieces(game);
  ASSERT_TRUE(registry);
  uint32_t found = 0;
  for (const auto& [piece, record] : *registry) {
    // A category of 0 means the record leaves it to its parent. The parent has to be in the
    // registry as well, or at() below would throw.
    if (record.category != 0 || !registry->contains(record.parent)) continue;
    const RegistryRecord& parent = registry->at(record.parent);
    if (parent.category != 0 || !registry->contains(parent.parent)) continue;
    const RegistryRecord& grandparent = registry->at(parent.parent);
    if (grandparent.category == 0) continue;
    found = piece;
    EXPECT_EQ(grandparent.category, vestory::category_of_record(*registry, record)) << std::hex << piece;
  }
  // Without such a piece the loop would check nothing and the test would pass empty.
  EXPECT_NE(0u, found) << "the game has a piece that inherits from two records up";
}

// Damage to the table as a whole gives no registry at all, while damage to one record costs only
// the fields behind the bad pointer or count. Each case damages one piece in a fresh game, checks
// that piece and an undamaged one, then repairs the registry and reads it again.
TEST_F(WardrobeRead, ADamagedRegistryIsNoneOrReadsItsBadFieldsAsZero) {
  struct Case {
    RegistryDamage damage;
    bool readable;
    // Null where the registry is unreadable. It is called only once a registry has been read,
    // after the assertion on readable has ended the test for a case that should have had none.
    void (*expect)(const RegistryRecord& damaged, const RegistryRecord& truth);
  } cases[] = {
      {RegistryDamage::Absent, false, nullptr},
      {RegistryDamage::CapacityNotPowerOfTwo, false, nullptr},
      {RegistryDamage::CapacityTooLarge, false, nullptr},
      {RegistryDamage::EntriesUnmapped, false, nullptr},
      {RegistryDamage::RecordUnmapped, true,
       [](const RegistryRecord& r, const RegistryRecord&) {
         EXPECT_EQ(0u, r.category);
         EXPECT_EQ(0u, r.parent);
         EXPECT_TRUE(r.variants.empty());
         EXPECT_TRUE(r.attributes.empty());
       }},
      {RegistryDamage::VariantsGuardPage, true,
       [](const RegistryRecord& r, const RegistryRecord& t) {
         // Only the list on the bad page is lost; the category and the attributes of the same
         // record are still read.
         EXPECT_TRUE(r.variants.empty());
         EXPECT_EQ(t.category, r.category);
         EXPECT_EQ(t.attributes.size(), r.attributes.size());
       }},
      {RegistryDamage::AttributesUnmapped, true,
       [](const RegistryRecord& r, const RegistryRecord& t) {
         EXPECT_TRUE(r.attributes.empty());
         EXPECT_EQ(t.variants, r.variants);
       }},
      {RegistryDamage::TagsGuardPage, true,
       [](const RegistryRecord& r, const RegistryRecord& t) {
         // Checked before the first attribute is indexed. The attribute itself survives with its
         // kind, and only its tags come back empty.
         ASSERT_EQ(t.attributes.size(), r.attributes.size());
         EXPECT_EQ(t.attributes[0].kind, r.attributes[0].kind);
         EXPECT_TRUE(r.attributes[0].tags.empty());
       }},
      {RegistryDamage::HugeCounts, true,
       [](const RegistryRecord& r, const RegistryRecord& t) {
         // The two counts are treated differently: an absurd variant count drops the whole list,
         // an absurd attribute count is cut to the cap.
         EXPECT_TRUE(r.variants.empty());
         EXPECT_EQ(64u, r.attributes.size()) << "at most 64 attributes are read";
         EXPECT_EQ(t.category, r.category);
       }},
      {RegistryDamage::ParentCycle, true,
       [](const RegistryRecord& r, const RegistryRecord&) { EXPECT_EQ(0u, r.category); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.damage));
    // A new game for each case keeps one case's damage out of the next. The piece is picked after
    // it, from the new game's catalogue.
    boot();
    uint32_t piece = tagged_piece();
    sim->wardrobe().damage_registry(c.damage, piece);
    GameAccess game;
    auto registry = vestory::registry_pieces(game);
    ASSERT_EQ(c.readable, registry.has_value());
    // Presence depends on the piece's entry and not on its record, so the answer is yes even when
    // the record is unmapped.
    EXPECT_EQ(c.readable, vestory::registry_has_all(game, std::vector<uint32_t>{piece}));
    if (registry) {
      c.expect(registry->at(piece), truth(piece));
      // The first player piece, or the last when the first is the damaged one; this needs at least
      // two player pieces.
      uint32_t other = catalogue().player_pieces().front() == piece ? catalogue().player_pieces().back()
                                                                    : catalogue().player_pieces().front();
      EXPECT_EQ(truth(other).variants, registry->at(other).variants) << "the other records are whole";
    }
    // The same GameAccess reads the registry again, so an earlier failed read must not stick to
    // it.
    sim->wardrobe().repair_registry();
    EXPECT_TRUE(vestory::registry_pieces(game));
  }
}

TEST_F(WardrobeRead, AnotherBuildsRegistryIsNotRead) {
  SimOptions o;
  // With this guard broken the registry's place in the image is not to be relied on, so the reads
  // must give up though the simulated registry itself is whole.
  o.image.broken_guards = {build::GUARD_WARDROBE_REGISTRY};
  boot(o);
  GameAccess game;
  EXPECT_FALSE(vestory::registry_pieces(game));
  EXPECT_FALSE(vestory::registry_has_all(game, catalogue().player_pieces()));
  // An empty list is answered before the registry matters, so it holds even in a build where
  // nothing can be read.
  EXPECT_TRUE(vestory::registry_has_all(game, {})) << "nothing asked for";
}

TEST_F(WardrobeRead, HasAllFollowsPiecesInAndOutOfMemory) {
  const auto& sets = catalogue().npc_sets();
  const std::vector<uint32_t>& npc = sets[1234].pieces;
  ASSERT_GE(npc.size(), 2u);
  GameAccess game;
  // One piece in memory and one not yet: the answer goes from false to true when the NPC piece is
  // loaded, and back to false when the player piece is unloaded.
  std::vector<uint32_t> mixed{catalogue().player_pieces()[0], npc[0]};
  EXPECT_TRUE(vestory::registry_has_all(game, catalogue().player_pieces()));
  EXPECT_FALSE(vestory::registry_has_all(game, mixed));
  sim->wardrobe().load_piece(npc[0]);
  EXPECT_TRUE(vestory::registry_has_all(game, mixed));
  sim->wardrobe().unload_piece(catalogue().player_pieces()[0]);
  EXPECT_FALSE(vestory::registry_has_all(game, mixed));
  EXPECT_FALSE(vestory::registry_has_all(game, std::vector<uint32_t>{0})) << "0 is the empty key";
}

// Through PieceIndex: whichever source knew a piece first keeps it.
TEST_F(WardrobeRead, TheFirstSourceToKnowAPieceWins) {
  // An NPC block whose first record names another category than the game's registry.
  std::vector<uint8_t> block(vestory::builtin_npc_block().begin(), vestory::builtin_npc_block().end());
  // In a record the piece takes the first four bytes and the category index the two bytes at
  // offset 6. They are copied with memcpy because the block is plain bytes with no promised
  // alignment.
  uint8_t* record = block.data() + vestory::NPC_RECORDS_OFFSET;
  uint32_t piece;
  uint16_t category_index;
  std::memcpy(&piece, record, 4);
  std::memcpy(&category_index, record + 6, 2);
  // The remainder keeps the changed index within the category table: the last index wraps to 0
  // instead of running past the end.
  category_index = static_cast<uint16_t>((category_index + 1) % vestory::NPC_CATEGORIES);
  std::memcpy(record + 6, &category_index, 2);
  ASSERT_TRUE(catalogue().find(piece));
  const uint32_t game_category = catalogue().find(piece)->category;
  // The game's record has to name a category itself, or the comparisons below would be about an
  // inherited one.
  ASSERT_NE(0u, game_category);

  GameAccess game;
  sim->wardrobe().load_piece(piece);
  {
    vestory::PieceIndex index(block);  // the registry scanned first
    index.index_pieces(std::vector<uint32_t>{piece}, vestory::registry_reader(game));
    EXPECT_EQ(game_category, index.category_of.at(piece));
  }
  // With the piece out of the registry, the second index can learn of it only from the NPC block.
  sim->wardrobe().unload_piece(piece);
  {
    vestory::PieceIndex index(block);  // met before any scan found it
    index.index_pieces(std::vector<uint32_t>{piece}, vestory::registry_reader(game));
    uint32_t npc_category = index.category_of.at(piece);
    EXPECT_NE(game_category, npc_category);
    sim->wardrobe().load_piece(piece);
    // The index goes by its own clock, so setting it one interval on makes the rescan due without
    // any waiting.
    index.now = vestory::RESCAN_INTERVAL_MS;
    EXPECT_TRUE(index.rescan_registry(vestory::registry_reader(game)));
    // By now the registry holds the piece with the game's category, so only the rule that the
    // first source wins keeps the NPC one.
    EXPECT_EQ(npc_category, index.category_of.at(piece)) << "never overwritten";
  }
}

// The length cases sit on either side of the limit: the 8 bytes of the prefix and 87 letters make
// 95, which is shown, and one letter more makes 96, which is not. A name whose hash is not the
// piece it is stored under is refused as well.
TEST_F(WardrobeRead, PieceNamesAndWhatMenusShow) {
  struct Case {
    const char* what;
    std::string name;  // set under joaat(name) unless `under` is given
    uint32_t under;
    std::optional<std::string> shown;  // none: left out
  } cases[] = {
      {"a garment", "GARMENT_S01_LONG_COAT_RED", 0, "Long Coat Red"},
      {"mixed case words", "GARMENT_s01_tank__TOP_", 0, "S01 Tank Top"},
      {"nothing after the prefixes", "GARMENT_S01_", 0, "GARMENT_S01_"},
      {"a phone", "GARMENT_PHONE_S01_CASE_BLACK", 0, std::nullopt},
      {"a parachute", "GARMENT_S01_GEAR_PARACHUTE_PACK", 0, std::nullopt},
      {"95 bytes", "GARMENT_" + std::string(87, 'A'), 0, std::string(1, 'A') + std::string(86, 'a')},
      {"96 bytes", "GARMENT_" + std::string(88, 'A'), 0, "unknown"},
      {"another piece's name", "GARMENT_S01_LONG_COAT_RED", 0x12345678, "unknown"},
      {"not ASCII", "GARMENT_S01_CAF\xc3\x89", 0, "unknown"},
      {"a control byte", "GARMENT_S01_\tHAT", 0, "unknown"},
      {"empty", "", 0x0BADF00D, "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An under of 0 means the name is stored where its own hash says, as a sound name would be.
    uint32_t piece = c.under ? c.under : vestory::joaat(c.name);
    sim->wardrobe().set_piece_name(piece, c.name);
    std::optional<std::string> want = c.shown;
    // The word unknown stands in the table for the fallback text, which depends on the piece:
    // 0x12345678 gives "Piece 12345678". A left-out piece is an empty optional and passes through
    // unchanged.
    if (want == "unknown") want = plinx::rt::format("Piece {:08X}", piece);
    EXPECT_EQ(want, display(piece));
    GameAccess game;
    // A phone or parachute does have a readable name; leaving it out is the display's choice. So a
    // name is expected in every case but those that fall back to the hash.
    EXPECT_EQ(want != plinx::rt::format("Piece {:08X}", piece), vestory::piece_name(game, piece).has_value());
  }
}

TEST_F(WardrobeRead, ANameInBadMemoryOrAnotherBuildIsNoName) {
  const uint32_t piece = vestory::joaat("GARMENT_S01_LONG_COAT_RED");
  for (gamesim::BadMemory bad : {gamesim::BadMemory::Unmapped, gamesim::BadMemory::GuardPage}) {
    sim->wardrobe().point_piece_name_at(piece, bad);
    GameAccess game;
    EXPECT_FALSE(vestory::piece_name(game, piece));
  }
  // A good name put back in place of the bad pointer must be read again; taking it away then
  // leaves the hash as the name.
  sim->wardrobe().set_piece_name(piece, "GARMENT_S01_LONG_COAT_RED");
  EXPECT_EQ("Long Coat Red", display(piece));
  sim->wardrobe().remove_piece_name(piece);
  EXPECT_EQ("Piece 6FB3C45F", display(0x6FB3C45F));
  EXPECT_EQ(plinx::rt::format("Piece {:08X}", piece), display(piece));

  SimOptions o;
  o.image.broken_guards = {build::GUARD_PIECE_NAMES};
  boot(o);
  // The name is sound in the new game, so the broken guard alone makes the read below fail.
  sim->wardrobe().set_piece_name(piece, "GARMENT_S01_LONG_COAT_RED");
  GameAccess game;
  EXPECT_FALSE(vestory::piece_name(game, piece));
}

}  // namespace
