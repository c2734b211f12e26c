// Reading what peds wear, the library's own code against the simulated game's outfit store.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "framework/plinx/game.h"
#include "mod/shared/outfit_game.h"
#include "sim/sim.h"
#include "tests/sim/linked_game.h"

namespace {

namespace build = plinx::rt::build;
using gamesim::EntityId;
using gamesim::GameItem;
using gamesim::Sim;
using gamesim::SimOptions;
using plinx::EntityRef;
using plinx::GameAccess;
using plinx::rt::Error;
using plinx::rt::ErrorKind;
using vestory::ItemList;
using vestory::OutfitItem;

// Dresses peds in the simulated game, reads them back through vestory's outfit functions and
// compares the items or the error. The closing checks audit the store after each test, so a read
// that returns the right items still fails if it kept its outfit number, gave it back twice or
// left the lock taken. Tests that boot again in a loop also check for leaks inside the loop.
class OutfitRead : public LinkedGame {
 protected:
  void TearDown() override {
    EXPECT_TRUE(sim->outfits().leaks().empty()) << "an outfit number was never released";
    EXPECT_TRUE(sim->outfits().double_releases().empty()) << "an outfit number was released twice";
    // front() on an empty list is not reached here: gtest evaluates the message only when the
    // check fails, and then there is an error to show.
    EXPECT_TRUE(sim->outfits().protocol_errors().empty()) << sim->outfits().protocol_errors().front();
    EXPECT_EQ(0u, lock_word()) << "the store's lock is left free";
  }
  gamesim::World& world() { return sim->world(); }
  EntityId jason() { return *world().player(); }
  EntityRef ref(EntityId id) { return EntityRef{world().address(id), world().guid(id), id.kind}; }
  // Looks at the lock word in the image's own memory. With the store's place set to 0 there is no
  // word to read, and that counts as free.
  uint64_t lock_word() {
    uint64_t store = sim->image().place(build::OUTFIT_STORE_PLACE);
    return store ? *reinterpret_cast<const uint64_t*>(store + build::OUTFIT_STORE_LOCK) : 0;
  }
  void wear(EntityId ped, const std::vector<GameItem>& items) { sim->outfits().wear(ped, items); }
};

TEST_F(OutfitRead, OnePerPieceTheLaterVariantWinningSortedByPiece) {
  // Piece 0x30 comes first with variant 1 and later with 9, and the pieces are out of order, so
  // four worn items must become three, merged and sorted.
  wear(jason(), {{0x30, 1}, {0x10, 2}, {0x30, 9}, {0x20, 4}});
  GameAccess game;
  auto items = vestory::read_ped_outfit(game, ref(jason()));
  ASSERT_TRUE(items) << items.error().text();
  EXPECT_EQ((ItemList{{0x10, 2}, {0x20, 4}, {0x30, 9}}), *items);
  EXPECT_EQ(1u, sim->outfits().lives().size());
}

TEST_F(OutfitRead, AnOutfitOfMoreThan255ItemsIsCutInTheGamesOrder) {
  std::vector<GameItem> worn;
  // Pieces fall from 1000 to 701, the reverse of sorted order. Cutting before sorting keeps 1000
  // down to 746; cutting after it would keep 701 to 955.
  for (uint32_t i = 0; i < 300; ++i) worn.push_back({1000 - i, i});
  wear(jason(), worn);
  GameAccess game;
  auto items = vestory::read_ped_outfit(game, ref(jason()));
  ASSERT_TRUE(items);
  ItemList expected;
  // Inserting at the front turns the falling pieces into a rising list that starts with piece 746,
  // variant 254.
  for (uint32_t i = 0; i < 255; ++i) expected.insert(expected.begin(), OutfitItem{1000 - i, i});
  EXPECT_EQ(expected, *items) << "the first 255 the game lists are kept";
}

// Every way a read ends gives back the outfit number it took, once.
TEST_F(OutfitRead, EveryPathReleasesItsOutfitOnce) {
  struct Case {
    const char* what;
    // The ped is passed by reference so that a case can replace Jason with a removed ped or a
    // vehicle.
    void (*arrange)(Sim& sim, EntityId& ped);
    Error error;
  } cases[] = {
      {"no free outfit", [](Sim& s, EntityId&) { s.outfits().game_takes(1000); }, plinx::rt::refused("no free outfit")},
      {"a gone ped",
       [](Sim& s, EntityId& ped) {
         ped = s.world().spawn_ped(gamesim::models::COP, {3, 0, 0});
         s.world().remove(ped);
       },
       Error(ErrorKind::EntityGone)},
      {"no script handle", [](Sim& s, EntityId& ped) { s.world().deny_handle(ped); },
       plinx::rt::refused("the entity has no script handle")},
      {"the game can't copy a vehicle's clothes",
       [](Sim& s, EntityId& ped) {
         ped = s.world().spawn(build::KIND_VEHICLE, {4, 0, 0});
       },
       plinx::rt::refused("the ped's clothes can't be read")},
      {"the outfit store is gone", [](Sim& s, EntityId&) { s.image().set_place(build::OUTFIT_STORE_PLACE, 0); },
       plinx::rt::refused("the ped's clothes can't be read")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boot();
    EntityId ped = jason();
    // Saved before the case is arranged, because the last one sets the place to 0; it is put back
    // before the store is audited.
    uint64_t store = sim->image().place(build::OUTFIT_STORE_PLACE);
    c.arrange(*sim, ped);
    GameAccess game;
    auto items = vestory::read_ped_outfit(game, ref(ped));
    ASSERT_FALSE(items);
    EXPECT_EQ(c.error, items.error());
    // Matching items leave a failed read as the reason for the false below, not a difference in
    // clothes.
    ItemList worn;  // what a read that worked would compare against
    for (const GameItem& i : sim->outfits().worn(ped)) worn.push_back({i.piece, i.variant});
    std::stable_sort(worn.begin(), worn.end(),
                     [](const OutfitItem& a, const OutfitItem& b) { return a.piece < b.piece; });
    EXPECT_FALSE(vestory::wears_exactly(game, ref(ped), worn));
    sim->image().set_place(build::OUTFIT_STORE_PLACE, store);
    EXPECT_TRUE(sim->outfits().leaks().empty());
    EXPECT_TRUE(sim->outfits().double_releases().empty());
  }
}

TEST_F(OutfitRead, AnotherBuildsOutfitStoreIsNotRead) {
  // The guards are broken one at a time, so each must stop the read by itself.
  for (build::GuardId broken : {build::GUARD_OUTFIT_STORE, build::GUARD_OUTFIT_STORE_LOCK}) {
    SimOptions o;
    o.image.broken_guards = {broken};
    boot(o);
    GameAccess game;
    auto items = vestory::read_ped_outfit(game, ref(jason()));
    ASSERT_FALSE(items);
    EXPECT_EQ(plinx::rt::refused("the ped's clothes can't be read"), items.error());
    EXPECT_TRUE(sim->outfits().leaks().empty());
  }
}

TEST_F(OutfitRead, WearsExactlyComparesSortedItemsWithoutMerging) {
  wear(jason(), {{0x30, 1}, {0x10, 2}, {0x20, 4}});
  struct Case {
    ItemList list;
    bool yes;
  } cases[] = {
      {{{0x10, 2}, {0x20, 4}, {0x30, 1}}, true},
      {{{0x10, 2}, {0x20, 4}, {0x30, 7}}, false},  // another variant
      {{{0x10, 2}, {0x20, 4}}, false},             // one piece short
      {{{0x10, 2}, {0x20, 4}, {0x30, 1}, {0x40, 0}}, false},
      {{}, false},
  };
  GameAccess game;
  for (const Case& c : cases) EXPECT_EQ(c.yes, vestory::wears_exactly(game, ref(jason()), c.list)) << c.list.size();

  // Here read_ped_outfit would merge 0x30 down to variant 9, so its list would not pass
  // wears_exactly on this ped.
  wear(jason(), {{0x30, 1}, {0x10, 2}, {0x30, 9}});
  EXPECT_FALSE(vestory::wears_exactly(game, ref(jason()), {{0x10, 2}, {0x30, 9}})) << "a repeated piece counts twice";
  EXPECT_TRUE(vestory::wears_exactly(game, ref(jason()), {{0x10, 2}, {0x30, 1}, {0x30, 9}}));
}

TEST_F(OutfitRead, SnapshotOfThePlayer) {
  GameAccess game;
  auto snapshot = vestory::snapshot_player(game);
  ASSERT_TRUE(snapshot) << snapshot.error().text();
  EXPECT_EQ(gamesim::models::JASON, snapshot->model);
  std::vector<GameItem> worn = sim->outfits().worn(jason());
  ItemList expected;
  for (const GameItem& i : worn) expected.push_back({i.piece, i.variant});
  EXPECT_EQ(vestory::unique_by_piece(expected), snapshot->items);

  // Undressing comes before removing the player because jason() needs one. An empty outfit is an
  // error of its own, not a snapshot without items.
  wear(jason(), {});
  EXPECT_EQ(plinx::rt::refused("current outfit has no items"), vestory::snapshot_player(game).error());
  world().remove_player();
  EXPECT_EQ(Error(ErrorKind::NotInGame), vestory::snapshot_player(game).error());
}

}  // namespace
