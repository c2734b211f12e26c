// What the game does that scenario files ask of it: pieces it is given, the player going and
// coming back, the main menu, the wardrobe putting one item on, a host reloading one of several
// copies; read where it matters by the library's own code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "framework/plinx/game.h"
#include "framework/rt/joaat.h"
#include "mod/shared/outfit_game.h"
#include "mod/shared/wardrobe.h"
#include "sim/sim.h"
#include "tests/sim/linked_game.h"
#include "tests/support/support.h"

namespace {

using gamesim::GameItem;
using gamesim::Vec3;
using plinx::rt::joaat;

// The fixture lets a test look at the player from two sides: in the simulator's own state, and
// through the library's reading code, which gets no more than an EntityRef.
class GameHappenings : public LinkedGame {
 protected:
  gamesim::World& world() { return sim->world(); }
  // Valid only while there is a player: between player_gone() and player_back() the optional is
  // empty.
  gamesim::EntityId player() { return *world().player(); }
  // What the library reads off the player now.
  std::vector<GameItem> library_reads_player() {
    gamesim::EntityId p = player();
    plinx::GameAccess game;
    auto items = vestory::read_ped_outfit(game, plinx::EntityRef{world().address(p), world().guid(p), p.kind});
    EXPECT_TRUE(items) << items.error().text();
    // A failed read is recorded by EXPECT and not ASSERT, which cannot be used in a function that
    // returns a value; the list then stays empty.
    std::vector<GameItem> out;
    if (items)
      for (const auto& i : *items) out.push_back(GameItem{i.piece, i.variant});
    return out;
  }
  // The order in which pieces are worn is no part of what the tests expect, so both sides of a
  // comparison go through this.
  static std::vector<GameItem> sorted(std::vector<GameItem> v) {
    std::sort(v.begin(), v.end(), [](const GameItem& a, const GameItem& b) {
      return a.piece != b.piece ? a.piece < b.piece : a.variant < b.variant;
    });
    return v;
  }
};

TEST_F(GameHappenings, APieceTheGameIsGivenIsInItsRegistryAndNames) {
  gamesim::PieceInfo top{
      joaat("SCN_TRACK_TOP"), 0x485ee834, 0, {0, 1, 2}, {{gamesim::SPORTS_KIND, {gamesim::SPORTS_TAG}}}};
  top.name = "SCN_TRACK_TOP";
  // Category 0 and an empty attribute list leave the hood with nothing of its own; what
  // has_sports_tag finds for it has to come from its parent.
  gamesim::PieceInfo hood{joaat("SCN_TRACK_HOOD"), 0, top.piece, {0}, {}};
  hood.name = "SCN_TRACK_HOOD";
  sim->wardrobe().add_piece(top);
  sim->wardrobe().add_piece(hood);
  plinx::GameAccess game;
  auto registry = vestory::registry_pieces(game);
  ASSERT_TRUE(registry);
  // at() throws on a missing key, so both pieces have to be there before going on.
  ASSERT_TRUE(registry->contains(top.piece) && registry->contains(hood.piece));
  EXPECT_EQ(0x485ee834u, registry->at(top.piece).category);
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), registry->at(top.piece).variants);
  EXPECT_EQ(top.piece, registry->at(hood.piece).parent);
  EXPECT_TRUE(vestory::has_sports_tag(*registry, registry->at(top.piece)));
  EXPECT_TRUE(vestory::has_sports_tag(*registry, registry->at(hood.piece))) << "inherited from the parent";
  EXPECT_EQ("SCN_TRACK_HOOD", vestory::piece_name(game, hood.piece).value_or(""));
  EXPECT_TRUE(sim->wardrobe().knows(top.piece, 2));
  EXPECT_FALSE(sim->wardrobe().knows(top.piece, 3));

  // Given again in another form: the registry's record follows.
  top.category = 0x4e347dc1;
  // Only the parent loses the tag. The hood is not given again, so its answer changes just because
  // the parent is looked up.
  top.attributes.clear();
  sim->wardrobe().add_piece(top);
  registry = vestory::registry_pieces(game);
  ASSERT_TRUE(registry);
  EXPECT_EQ(0x4e347dc1u, registry->at(top.piece).category);
  EXPECT_FALSE(vestory::has_sports_tag(*registry, registry->at(hood.piece)));
}

TEST_F(GameHappenings, ThePlayerComesBackAsItWentInWhatItWore) {
  const std::vector<GameItem> clothes = {{joaat("GARMENT_S01_JACKET_BLUE_109"), 0}, {0x0a1b2c3d, 7}};
  ASSERT_TRUE(sim->dress_player(clothes));
  world().move(player(), Vec3{10, 20, 30});
  uint32_t flat = world().interior_with_id(0xa1);
  EXPECT_EQ(flat, world().interior_with_id(0xa1)) << "one interior per id";
  world().enter_interior(player(), flat);
  // Kept now, because without a player there is no ped to ask for its model.
  const gamesim::ModelId model = world().model(player());

  ASSERT_TRUE(sim->player_gone());
  EXPECT_FALSE(world().player());
  // A second leave is refused, as is a second return below: both calls report false when there is
  // nothing to do.
  EXPECT_FALSE(sim->player_gone());
  ASSERT_TRUE(sim->player_back());
  EXPECT_FALSE(sim->player_back()) << "there is one already";
  EXPECT_EQ(model, world().model(player()));
  EXPECT_EQ((Vec3{10, 20, 30}), world().position(player()));
  EXPECT_EQ(flat, world().ped_interior(player()));
  EXPECT_EQ(sorted(clothes), sorted(library_reads_player()));
}

TEST_F(GameHappenings, TheMainMenuTakesEveryPedAndGivesThemBack) {
  // Counted before the walker is spawned, so the world has to come back with this number plus one.
  const size_t peds = world().entities(plinx::rt::build::KIND_PED).size();
  gamesim::EntityId walker = world().spawn_ped(gamesim::models::BEACH_MALE, Vec3{1, 2, 3});
  sim->outfits().wear(walker, {{0x11223344, 1}});
  sim->world_off();
  EXPECT_FALSE(sim->world_loaded());
  EXPECT_TRUE(world().entities(plinx::rt::build::KIND_PED).empty());
  EXPECT_FALSE(sim->player_back()) << "no world, no player";
  // Chosen at the main menu: the other lead, and then the clothes the player comes back in.
  ASSERT_TRUE(sim->switch_player(gamesim::models::LUCIA));
  // The peds come back under new ids; the returned map leads from an id before the menu to the one
  // after it.
  auto moved = sim->world_on();
  EXPECT_EQ(peds + 1, world().entities(plinx::rt::build::KIND_PED).size());
  // Checked first, because operator[] would add a default id for a key that is missing.
  ASSERT_TRUE(moved.count(walker));
  EXPECT_EQ((Vec3{1, 2, 3}), world().position(moved[walker]));
  EXPECT_EQ((std::vector<GameItem>{{0x11223344, 1}}), sim->outfits().worn(moved[walker]));
  EXPECT_EQ(gamesim::models::LUCIA, world().model(player()));
  std::vector<GameItem> lucia;
  for (auto [piece, variant] : sim->wardrobe().catalogue().lead_outfit(gamesim::LEAD_LUCIA))
    lucia.push_back({piece, variant});
  EXPECT_EQ(sorted(lucia), sorted(library_reads_player())) << "the game dresses the lead it switched to";

  sim->world_off();
  // Dressing works without a ped: the choice is kept and put on when the world returns.
  ASSERT_TRUE(sim->dress_player({{0x0a1b2c3d, 7}}));
  sim->world_on();
  EXPECT_EQ((std::vector<GameItem>{{0x0a1b2c3d, 7}}), library_reads_player());
}

TEST_F(GameHappenings, TheWardrobePutsOneItemOnInPlaceOfItsPieceAndStripsTheNamedOnes) {
  const uint32_t a = 0xaaaa0001, b = 0xbbbb0002, c = 0xcccc0003;
  sim->dress_player({{a, 1}, {b, 0}, {c, 0}});
  sim->outfits().equip(player(), {a, 4}, std::vector<uint32_t>{});
  EXPECT_EQ(sorted({{a, 4}, {b, 0}, {c, 0}}), sorted(sim->outfits().worn(player())));
  // b is worn and goes; 0xeeee0005 is not worn, and naming it changes nothing. The variant 4 that
  // a got above stays.
  sim->outfits().equip(player(), {0xdddd0004, 0}, std::vector<uint32_t>{b, 0xeeee0005});
  EXPECT_EQ(sorted({{a, 4}, {c, 0}, {0xdddd0004, 0}}), sorted(sim->outfits().worn(player())));
  sim->outfits().take_off(player(), c);
  EXPECT_EQ(sorted({{a, 4}, {0xdddd0004, 0}}), sorted(library_reads_player()));
}

// Without a named list, the wardrobe strips what its collision rules say, by the category a
// piece has or inherits; pieces elsewhere stay.
TEST_F(GameHappenings, TheWardrobeStripsCollidingPiecesByCategory) {
  struct Piece {
    const char* name;
    uint32_t category;
    const char* parent = nullptr;
  };
  // T_BELT_2 has category 0 and a parent, so it counts under T_BELT's 0x3f7f3587. That is what
  // makes it push T_BELT off in the cases below.
  const Piece pieces[] = {
      {"T_DRESS", 0x908852af},    {"T_JACKET", 0x485ee834}, {"T_SOCKS", 0x7b420f92},   {"T_SHOES", 0x777ec6ef},
      {"T_SLIPPERS", 0xd7c6badd}, {"T_TOP", 0x5ae6b7f8},    {"T_TOP_2", 0x76f0e272},   {"T_HAT", 0x119f1244},
      {"T_MASK", 0x7505ef42},     {"T_BELT", 0x3f7f3587},   {"T_BELT_2", 0, "T_BELT"}, {"T_JEANS", 0x1d4c528a},
  };
  for (const Piece& p : pieces) {
    gamesim::PieceInfo info;
    info.piece = joaat(p.name);
    info.category = p.category;
    info.parent = p.parent ? joaat(p.parent) : 0;
    info.variants = {0};
    info.name = p.name;
    sim->wardrobe().add_piece(info);
  }
  struct Case {
    std::vector<const char*> worn;
    const char* equip;
    std::vector<const char*> after;
  };
  // The rules are not symmetric: a hat takes off a mask, while a mask leaves the hat on. A dress
  // gives way to a jacket but stays on with jeans.
  const Case cases[] = {
      {{"T_DRESS", "T_JEANS"}, "T_JACKET", {"T_JACKET", "T_JEANS"}},
      {{"T_SOCKS", "T_SHOES", "T_JEANS"}, "T_SLIPPERS", {"T_SLIPPERS", "T_JEANS"}},
      {{"T_TOP", "T_JACKET"}, "T_TOP_2", {"T_TOP_2", "T_JACKET"}},
      {{"T_MASK", "T_TOP"}, "T_HAT", {"T_HAT", "T_TOP"}},
      {{"T_HAT", "T_TOP"}, "T_MASK", {"T_HAT", "T_MASK", "T_TOP"}},
      {{"T_BELT", "T_JEANS"}, "T_BELT_2", {"T_BELT_2", "T_JEANS"}},
      {{"T_DRESS", "T_SOCKS"}, "T_JEANS", {"T_DRESS", "T_SOCKS", "T_JEANS"}},
  };
  auto items = [](const std::vector<const char*>& names) {
    std::vector<GameItem> out;
    for (const char* n : names) out.push_back({joaat(n), 0});
    return sorted(out);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.equip);
    sim->dress_player(items(c.worn));
    // Without a third argument the collision rules decide what comes off.
    sim->outfits().equip(player(), {joaat(c.equip), 0});
    EXPECT_EQ(items(c.after), sorted(sim->outfits().worn(player())));
  }
  sim->dress_player(items({"T_SOCKS", "T_SHOES"}));
  // The same pieces as in the slippers case above, where the rules took off socks and shoes.
  sim->outfits().equip(player(), {joaat("T_SLIPPERS"), 0}, std::vector<uint32_t>{});
  EXPECT_EQ(items({"T_SOCKS", "T_SHOES", "T_SLIPPERS"}), sorted(sim->outfits().worn(player())))
      << "a named list, even an empty one, replaces the rules";
}

TEST(GameReload, AFreshCopyTakesTheFirstPlaceInTheHooksChain) {
  gamesim::Sim sim;
  sim.load_mods({gamesim::default_library_path(), test_support::test_mod_path()});
  sim.frames(2);
  ASSERT_EQ(0, sim.mod(0).unload());
  gamesim::ModCopy& fresh = sim.reload_mod(0, gamesim::default_library_path());
  uint64_t at;
  // The link holds the address of the next hook 24 bytes in. memcpy reads it without assuming
  // anything about the alignment or type of those bytes.
  std::memcpy(&at, fresh.link() + 24, sizeof at);
  EXPECT_EQ(sim.mod(1).hook_address(), reinterpret_cast<void*>(at)) << "the fresh copy goes on into the second";
  sim.frames(2);
  auto lines = sim.log_lines();
  // The log keeps the first copy's banner from before the unload, so the fresh copy makes it two;
  // a second line for the other mod would mean that it had been started again.
  EXPECT_EQ(2u, test_support::count_containing(lines, "running plinx-outfit-lock 0.5.14 (mod 1 of 2)"));
  EXPECT_EQ(1u, test_support::count_containing(lines, "running plinx-menu-test 0.0.1 (mod 2 of 2)"))
      << "the second copy is not reloaded";
  ASSERT_EQ(0, sim.mod(1).queue_action("menu"));
  sim.frames(5);
  EXPECT_GE(test_support::count_starting(sim.log_lines(), "menu: page \"Test menu\""), 1u)
      << "the chain still reaches the second copy";
}

}  // namespace
