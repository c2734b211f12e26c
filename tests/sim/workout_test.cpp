// The workout signs read from the simulated game through the binding table: the game's test
// of the ped, its table of active scenario entries, its running scripted scenes, interiors.
#include <gtest/gtest.h>

#include "framework/rt/joaat.h"
#include "mod/holders.h"
#include "mod/lock/lock.h"
#include "sim/sim.h"
#include "tests/support/hand_runtime.h"

namespace {

using plinx::ModContext;

// The treadmill counts as a workout and smoking does not, so the pair shows that the scenario's
// name decides and not merely being in one.
constexpr char TREADMILL[] = "WORLD_HUMAN_GYM_TREADMILL_RUN";
constexpr char SMOKING[] = "WORLD_HUMAN_SMOKING";

// The runtime and the holders last through a test, so detections made one after another share
// their state, while the context is new for each and takes the sim's current time.
class WorkoutSigns : public test_support::HandRuntime {
 protected:
  // The world starts without its default contents and start() replaces the sim, so both peds and
  // the names are put in afterwards. Uses and scenes carry only a hash; the name table is what
  // links it to a text.
  void SetUp() override {
    gamesim::Host::get().set_time_us(0);
    start(gamesim::SimOptions{});
    player = sim->world().spawn_player(gamesim::models::JASON, {5, 6, 7});
    stranger = sim->world().spawn_ped(gamesim::models::STREET_MALE, {8, 6, 7});
    for (const char* name : {TREADMILL, SMOKING}) sim->wardrobe().set_piece_name(plinx::rt::joaat(name), name);
  }
  // Needs a spawned player: the optional position of the call is the player itself, dereferenced
  // without a check.
  vestory::Detection detect() {
    ModContext ctx(*rt, sim->now_ms());
    return vestory::detect(ctx, h, *ctx.game().player());
  }
  void use(gamesim::EntityId ped, const char* name, uint8_t state) {
    // An entry names its ped by address in the game's memory, not by entity id.
    sim->world().add_scenario_use(gamesim::ScenarioUse{sim->world().address(ped), state, plinx::rt::joaat(name)});
  }

  vestory::Holders h;
  gamesim::EntityId player{}, stranger{};
};

// The treadmill counts in states 1 and 3 but not in 0 or 4, and only for the player.
TEST_F(WorkoutSigns, ScenarioEntriesOfThePlayerInUse) {
  struct Case {
    bool players;
    const char* name;
    uint8_t state;
    bool activity;
  };
  const Case cases[] = {
      {true, TREADMILL, 1, true},  {true, TREADMILL, 3, true}, {true, TREADMILL, 0, false},
      {true, TREADMILL, 4, false}, {true, SMOKING, 1, false},  {false, TREADMILL, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " state " << int(c.state) << (c.players ? " player" : " stranger"));
    sim->world().end_scenario_uses(sim->world().address(player));
    sim->world().end_scenario_uses(sim->world().address(stranger));
    // A stranger's entry goes in first each time, so a search that stopped at the first entry
    // would miss the player's.
    use(stranger, SMOKING, 1);
    use(c.players ? player : stranger, c.name, c.state);
    EXPECT_EQ(c.activity, detect().activity);
  }
}

TEST_F(WorkoutSigns, RunningScenesThePedTestAndTheInterior) {
  struct Case {
    uint32_t kind, state;
    bool activity;
  };
  // Kinds 5 and 10 fail with state 1, the state kind 6 passes with, so there it is the kind that
  // decides.
  const Case cases[] = {{6, 1, true}, {9, 0, true}, {7, 2, false}, {5, 1, false}, {10, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " state " << c.state);
    sim->world().clear_scenes();
    sim->world().add_scene(gamesim::Scene{0, c.kind, plinx::rt::joaat(TREADMILL), c.state});
    EXPECT_EQ(c.activity, detect().activity);
  }
  // No activity with the scenes gone, so the next detection can owe its answer only to the ped's
  // own test.
  sim->world().clear_scenes();
  EXPECT_FALSE(detect().activity);
  sim->world().set_activity(player, 0x5a9a00a4);
  EXPECT_TRUE(detect().activity);

  vestory::Detection outside = detect();
  EXPECT_FALSE(outside.in_interior);
  ASSERT_TRUE(outside.position);
  EXPECT_EQ((plinx::Position{5, 6, 7}), *outside.position);
  sim->world().enter_interior(player, sim->world().interior_with_id(0x1234abcd5678ef00ULL));
  vestory::Detection in = detect();
  EXPECT_TRUE(in.in_interior);
  EXPECT_EQ(0x1234abcd5678ef00ULL, in.interior);
  EXPECT_EQ(2, h.lock.borrow()->player_gym.state);
  // The player is still put inside an interior here; only its id is 0.
  sim->world().enter_interior(player, sim->world().interior_with_id(0));
  EXPECT_FALSE(detect().in_interior) << "a zero id is no interior";
}

}  // namespace
