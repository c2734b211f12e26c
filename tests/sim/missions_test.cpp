// The game's missions that change the player's clothes, seen by the library's own outfit read.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/plinx/game.h"
#include "framework/rt/joaat.h"
#include "mod/shared/outfit_game.h"
#include "sim/sim.h"
#include "tests/sim/linked_game.h"

namespace {

using gamesim::GameItem;
using gamesim::Mission;
using plinx::rt::joaat;

// Plans clothing changes in the simulated game, steps its clock and compares what the player or a
// ped wears afterwards. The scheduling tests queue a mission or a standing order on the sim,
// advance it in frames of 16 ms, then look at the worn list, the record of runs, or both. One test
// also reads the player through the library, so the sim's own list and the library's view must
// agree. The tests work on the fixture's sim, and teardown checks that its outfit numbers were
// released exactly once.
class Missions : public LinkedGame {
 protected:
  void TearDown() override {
    EXPECT_TRUE(sim->outfits().leaks().empty()) << "an outfit number was never released";
    EXPECT_TRUE(sim->outfits().double_releases().empty()) << "an outfit number was released twice";
  }
  std::vector<GameItem> worn() { return sim->outfits().worn(*sim->world().player()); }
  // What the library reads off the player right now.
  vestory::ItemList read() {
    // A player must be in the world here. The entity is handed over as address, guid and kind, the
    // form in which the library refers to it.
    gamesim::EntityId p = *sim->world().player();
    plinx::GameAccess game;
    auto items =
        vestory::read_ped_outfit(game, plinx::EntityRef{sim->world().address(p), sim->world().guid(p), p.kind});
    EXPECT_TRUE(items) << items.error().text();
    // A failed read has already been recorded as a test failure, so the empty list only lets the
    // test reach its remaining checks.
    return items ? *items : vestory::ItemList{};
  }
};

TEST_F(Missions, TheJacketSwapChangesOnlyTheJacketAtItsMoment) {
  const std::vector<GameItem> before = worn();
  const uint32_t blue = joaat("GARMENT_S01_JACKET_BLUE_109"), tan = joaat("GARMENT_S01_JACKET_TAN_117");
  // The swap needs exactly one blue jacket to take off; without it the later checks would say
  // nothing about a swap.
  ASSERT_EQ(1, std::count_if(before.begin(), before.end(), [&](const GameItem& i) { return i.piece == blue; }));
  sim->missions().plan(1000, gamesim::stock_mission("jacket"));
  sim->advance_ms(992);  // 62 frames: the moment is not yet there
  EXPECT_EQ(before, worn());
  EXPECT_TRUE(sim->missions().runs().empty());
  // The moment 1000 falls between frame 62 (992 ms) and frame 63 (1008 ms). A mission runs on the
  // first frame at or past its moment, so the run is stamped 1008.
  sim->frames(1);
  ASSERT_EQ(1u, sim->missions().runs().size());
  const gamesim::MissionRun& run = sim->missions().runs()[0];
  EXPECT_EQ("a mission swaps the jacket", run.name);
  EXPECT_EQ(1008u, run.at);
  EXPECT_EQ(before, run.before);

  // The comparison is sensitive to order: the remaining pieces keep their places and the new
  // jacket goes to the end, not into the blue one's place.
  std::vector<GameItem> expected;
  for (const GameItem& i : before)
    if (i.piece != blue) expected.push_back(i);
  expected.push_back({tan, 1});
  EXPECT_EQ(expected, worn());
  EXPECT_EQ(expected, run.after);
  vestory::ItemList seen = read();
  EXPECT_EQ(before.size(), seen.size());
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                          [&](const vestory::OutfitItem& i) { return i.piece == tan && i.variant == 1; }));
  EXPECT_FALSE(std::any_of(seen.begin(), seen.end(), [&](const vestory::OutfitItem& i) { return i.piece == blue; }));
  sim->advance_ms(2000);
  EXPECT_EQ(1u, sim->missions().runs().size()) << "a mission runs once";
}

TEST_F(Missions, MissionsRunInTheOrderOfTheirMomentsAndWaitForAPlayer) {
  sim->missions().plan(500, gamesim::stock_mission("beach"));
  sim->missions().plan(200, gamesim::stock_mission("jacket"));
  // This is 19 frames, past 200 but short of 500, so the jacket runs first although it was planned
  // second.
  sim->advance_ms(304);
  ASSERT_EQ(1u, sim->missions().runs().size());
  EXPECT_EQ("a mission swaps the jacket", sim->missions().runs()[0].name);

  sim->world().remove_player();  // a loading screen over the second mission's moment
  // The clock goes from 304 to 704 with nobody to dress. The beach mission must stay planned,
  // neither dropped nor counted as run.
  sim->advance_ms(400);
  EXPECT_EQ(1u, sim->missions().runs().size());
  EXPECT_EQ(1u, sim->missions().planned());
  sim->world().spawn_player(gamesim::models::JASON, gamesim::Vec3{-1204.5f, -1563.25f, 4.5f});
  // The new player is dressed before the next frame, because the waiting mission runs on that
  // frame. The jeans are there to be taken off, 0x1234 to be left alone.
  sim->outfits().wear(*sim->world().player(), {{joaat("GARMENT_S01_JEANS_NAVY_142"), 0}, {0x1234u, 0}});
  sim->frames(1);
  ASSERT_EQ(2u, sim->missions().runs().size());
  EXPECT_EQ(0u, sim->missions().planned());
  // What the beach mission does not name stays; what it names and is not worn is passed over.
  EXPECT_EQ((std::vector<GameItem>{
                {0x1234u, 0}, {joaat("GARMENT_S01_SHORTS_BLUE_153"), 0}, {joaat("GARMENT_S01_SANDALS_RED_173"), 2}}),
            worn());
}

TEST_F(Missions, EveryStockMissionPutsOnPiecesTheGameHasAndFitJason) {
  for (const std::string& name : gamesim::stock_mission_names()) {
    Mission m = gamesim::stock_mission(name);
    EXPECT_FALSE(m.name.empty());
    if (m.into_sports || !m.gives_back.empty()) continue;  // they name no pieces
    EXPECT_FALSE(m.put_on.empty()) << name;
    for (const GameItem& i : m.put_on) {
      // A variant is checked together with its piece, while fit depends only on the piece and the
      // model.
      EXPECT_TRUE(sim->wardrobe().knows(i.piece, i.variant)) << name;
      EXPECT_TRUE(sim->wardrobe().fits(i.piece, gamesim::models::JASON)) << name;
    }
    const std::vector<GameItem> jason = worn();
    for (uint32_t piece : m.take_off)
      EXPECT_TRUE(std::any_of(jason.begin(), jason.end(), [&](const GameItem& i) { return i.piece == piece; }))
          << name << ": takes off a piece Jason does not wear in the default world";
  }
}

TEST_F(Missions, TheGymSwapPutsOnTheGamesSportsPiecesOfTheWornCategoriesAndTheEndGivesTheClothesBack) {
  // A moment of 0 is already due, so the mission runs on the next frame.
  sim->missions().plan(0, gamesim::stock_mission("gym_end"));  // no gym yet: nothing changes
  sim->frames(1);
  const std::vector<GameItem> before = worn();
  EXPECT_EQ(before, sim->missions().runs().back().after);

  const uint32_t jeans = joaat("GARMENT_S01_JEANS_NAVY_142");
  // Adds a piece carrying the sports tag to the wardrobe and returns its hash. Its only variant is
  // 3, so the swap has to take the variant from the piece and cannot keep the 0 of the jeans.
  auto sports_piece = [&](const char* name, uint32_t category, uint8_t leads) {
    gamesim::PieceInfo info;
    info.piece = joaat(name);
    info.category = category;
    info.variants = {3};
    info.leads = leads;
    info.name = name;
    info.attributes = {{gamesim::SPORTS_KIND, {gamesim::SPORTS_TAG}}};
    sim->wardrobe().add_piece(info);
    return info.piece;
  };
  // Taking the category from the worn jeans makes the new pieces candidates to replace them.
  const uint32_t category = sim->wardrobe().find(jeans)->category;
  sports_piece("GYM_LEGGINGS_LUCIA", category, gamesim::LEAD_LUCIA);  // does not fit Jason
  const uint32_t joggers = sports_piece("GYM_JOGGERS", category, gamesim::LEAD_JASON);
  sim->missions().plan(0, gamesim::stock_mission("gym"));
  sim->frames(1);
  // Unlike the jacket swap, the sports swap is expected to replace the piece in place, so the
  // order of the list does not change.
  std::vector<GameItem> expected = before;
  for (GameItem& i : expected)
    if (i.piece == jeans) i = {joggers, 3};
  EXPECT_EQ(expected, worn()) << "only the jeans have sports clothes of their category that fit";

  sim->missions().plan(0, gamesim::stock_mission("jacket"));  // a change in between is undone too
  // Both missions are due on the same frame and must run in the order planned: if the end came
  // first, the tan jacket would still be worn afterwards.
  sim->missions().plan(0, gamesim::stock_mission("gym_end"));
  sim->frames(1);
  EXPECT_EQ(before, worn());
}

TEST_F(Missions, AWalkingPedGoesRoundItsRouteAndARedressPutsItsClothesBackUntilItIsGone) {
  gamesim::World& w = sim->world();
  gamesim::EntityId ped = w.spawn_ped(gamesim::models::JASON, gamesim::Vec3{0, 0, 0});
  const std::vector<GameItem> clothes = {{joaat("GARMENT_S01_JEANS_NAVY_142"), 0}};
  sim->outfits().wear(ped, clothes);
  sim->missions().walk(ped, {{3, 0, 0}, {3, 4, 0}});
  // Checks the clothes about once a second; the count of redresses rises only when something had
  // to be put back.
  sim->missions().redress(ped, clothes, 1000);
  sim->advance_ms(1008);  // 1.5 m at walking pace
  EXPECT_NEAR(1.5f, w.position(ped).x, 0.05f);
  EXPECT_EQ(0u, sim->missions().redressed()) << "it wears its clothes already";
  // Undressing the ped gives the next check, due within the following 1008 ms, something to
  // repair.
  sim->outfits().wear(ped, {});
  sim->advance_ms(1008);
  EXPECT_EQ(clothes, sim->outfits().worn(ped));
  EXPECT_EQ(1u, sim->missions().redressed());
  // By now 7024 ms have passed, at about 1.5 m/s. The legs of 3 m and 4 m use up 7 m, and the
  // other 3.5 m lead from y = 4 down to 0.5. The route loops between its own points and does not
  // return to the spawn point.
  sim->advance_ms(5008);  // 10.5 m: to the first point, up to the second, 3.5 m back down to the first
  const gamesim::Vec3 at = w.position(ped);
  EXPECT_NEAR(3.0f, at.x, 0.05f);
  EXPECT_NEAR(0.5f, at.y, 0.05f);
  w.remove(ped);
  sim->advance_ms(2000);  // no order outlives its ped
}

}  // namespace
