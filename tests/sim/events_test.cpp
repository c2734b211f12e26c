// Game events, entities and bus events through the real library, received by the framework's
// test mod (which writes each one it gets to the log).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "tests/support/support.h"

using gamesim::EntityId;
using gamesim::Sim;
using gamesim::SimOptions;
namespace build = plinx::rt::build;

namespace {

// The "#" flag puts 0x in front of nonzero values, so 42 gives 0x2a, while zero gives a bare 0.
// The form has to match the test mod's log lines, because whole strings are compared.
std::string hex(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%#llx", static_cast<unsigned long long>(v));
  return buf;
}

class Events : public ::testing::Test {
 protected:
  void SetUp() override { gamesim::Host::get().set_time_us(0); }

  // Starts a game with the test mod and waits until it runs. framework_settings goes in front of
  // the [mod] header, so it has to bring its own section header, as "[plinx]" does in the timing
  // test; mod_settings lands under [mod].
  void boot(const std::string& mod_settings, const std::string& framework_settings = "") {
    SimOptions o;
    o.settings_text = framework_settings + "[mod]\n" + mod_settings;
    // Assignment alone would build the new Sim before destroying the old one, and two would be
    // alive for a moment.
    sim.reset();  // one game process at a time
    sim = std::make_unique<Sim>(std::move(o));
    sim->load_mod(test_support::test_mod_path());
    sim->frames(2);
    ASSERT_TRUE(sim->has_log("running plinx-menu-test 0.0.1"));
    seen = sim->log_lines().size();
  }
  gamesim::World& world() { return sim->world(); }
  EntityId player() { return *world().player(); }
  // The lines starting with `prefix` logged since the last call, the prefix taken off.
  std::vector<std::string> fresh(const std::string& prefix = "test mod: ") {
    std::vector<std::string> lines = sim->log_lines(), out;
    for (size_t i = seen; i < lines.size(); ++i) {
      const std::string_view text = test_support::text_of(lines[i]);
      if (text.substr(0, prefix.size()) == prefix) out.emplace_back(text.substr(prefix.size()));
    }
    // Lines without the prefix count as read too, so a second call cannot fetch them. A test that
    // needs lines of both the mod and the framework calls fresh("") once and sorts them out
    // itself.
    seen = lines.size();
    return out;
  }
  void act(const char* action) {
    // Queueing only hands the action over; the frame after it gives the mod a tick to run it. A
    // result of 0 says nothing about whether the action itself succeeds, which shows in the log.
    ASSERT_EQ(0, sim->mod()->queue_action(action)) << action;
    sim->frames(1);
  }

  std::unique_ptr<Sim> sim;
  size_t seen = 0;
};

TEST_F(Events, TheGameIsReadOnlyForTheHandlersThereAre) {
  struct Case {
    const char* settings;
    bool samples;
  };
  const Case cases[] = {
      {"", false},
      {"events_kind = \"1\"\nevents_bus = \"*\"\n", false},
      {"events_game = on\n", true},
  };
  for (const Case& c : cases) {
    boot(c.settings);
    world().set_weapon(player(), 0x1B06D571);
    sim->advance_ms(1000);
    // The counters start with the Sim, so the frames inside boot are included: in the cases
    // without sampling, not even the startup may have used these two commands.
    const uint64_t calls =
        world().command_calls(build::CMD_LIFE_STATE) + world().command_calls(build::CMD_CURRENT_WEAPON);
    // 1000 ms at one sampling per 100 ms gives about ten, each using both commands; 2 * 9 = 18
    // leaves room for one that falls outside the span.
    if (c.samples) EXPECT_GE(calls, 2 * 9u) << c.settings << ": sampled about every 100 ms";
    else EXPECT_EQ(calls, 0u) << c.settings;
    EXPECT_TRUE(world().protocol_errors().empty()) << world().protocol_errors().front();
  }
}

// One road through the player's situation: each step changes the game, and the next samplings
// give exactly these events.
TEST_F(Events, GameEventsFollowThePlayersSituation) {
  boot("events_game = on\n");
  sim->advance_ms(300);
  EXPECT_EQ(fresh(), std::vector<std::string>{}) << "the first sampling only records";

  const EntityId car = world().spawn(build::KIND_VEHICLE, {5, 0, 0}, 0x51);
  world().set_passenger_seats(car, 3);
  const std::string at_car = hex(world().address(car));
  // The steps run in order on one game, so each starts from what the ones before it left. `events`
  // is the full list expected after the change; an empty one demands silence.
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> events;
  };
  // The expected texts are put together here, before the first step runs, while the changes run
  // later and look the player up afresh. The text for "alive again" holds because dying and
  // reviving leave the player on the same ped and address. "no player" has to stay last, since
  // player() would dereference an empty optional after it.
  const std::vector<Step> steps = {
      {"nothing", [] {}, {}},
      {"weapon", [&] { world().set_weapon(player(), 0x1B06D571); }, {"game weapon_changed none -> 0x1b06d571"}},
      {"bare hands count as none",
       [&] { world().set_weapon(player(), 0xA2719263); },
       {"game weapon_changed 0x1b06d571 -> none"}},
      {"a weapon that is not armed counts as none", [&] { world().set_weapon(player(), 0x22, false); }, {}},
      {"driver", [&] { world().seat_ped(car, -1, player()); }, {"game entered_vehicle vehicle " + at_car + " driver"}},
      {"passenger seat 2",
       [&] { world().seat_ped(car, 2, player()); },
       {"game switched_seat vehicle " + at_car + " driver -> passenger 2"}},
      {"in the car but in no seat: the driver",
       [&] { world().put_in_vehicle_unseated(car, player()); },
       {"game switched_seat vehicle " + at_car + " passenger 2 -> driver"}},
      {"out", [&] { world().leave_vehicle(player()); }, {"game left_vehicle driver"}},
      {"wanted", [&] { world().set_wanted_level(3); }, {"game wanted_level_changed 0x0 -> 0x3"}},
      {"waypoint far away", [&] { world().set_waypoint(1000, 0); }, {"game waypoint_set 1000 0"}},
      {"walking up to 25 m",
       [&] {
         // 1000 - 975 is exactly 25 m, so the limit itself counts as reached.
         world().move(player(), {975, 0, 0});
       },
       {"game waypoint_reached 1000 0"}},
      {"waypoint gone", [&] { world().clear_waypoint(); }, {"game waypoint_cleared"}},
      {"on the fountain's sphere",
       [&] {
         // The border belongs to the zone: y = 104 is in, and the next step's 104.5 is already
         // out.
         world().move(player(), {103, 104, 0});
       },
       {"game zone_entered fountain"}},
      {"off it",
       [&] {
         world().move(player(), {103, 104.5f, 0});
       },
       {"game zone_left fountain"}},
      {"on the plaza's circle, high up",
       [&] {
         world().move(player(), {210, 0, 50});
       },
       {"game zone_entered plaza"}},
      {"on the garage's corner",
       [&] {
         // One move crosses from zone to zone between samplings; the zone left is reported before
         // the one entered.
         world().move(player(), {-290, -300, 5});
       },
       {"game zone_left plaza", "game zone_entered garage"}},
      {"dying", [&] { world().set_life_state(player(), 5); }, {"game player_died"}},
      {"dead", [&] { world().set_life_state(player(), 6); }, {}},
      {"alive again",
       [&] { world().set_life_state(player(), 0); },
       {"game player_spawned ped " + hex(world().address(player()))}},
      {"no player", [&] { sim->player_gone(); }, {}},
  };
  for (const Step& s : steps) {
    s.change();
    // 250 ms spans at least two samplings about 100 ms apart, so the change is noticed, and an
    // event repeated by the second sampling would break the exact comparison.
    sim->advance_ms(250);
    EXPECT_EQ(fresh(), s.events) << s.what;
  }
  // Back after the empty samples: spawned, then what differs from having no player.
  ASSERT_TRUE(sim->player_back());
  world().set_weapon(player(), 0x1B06D571);
  sim->advance_ms(250);
  // The wanted level of 3 dates from the "wanted" step and outlived the player. Having no player
  // is recorded as no weapon and level 0, so both values count as changes on the return.
  EXPECT_EQ(fresh(), (std::vector<std::string>{"game player_spawned ped " + hex(world().address(player())),
                                               "game weapon_changed none -> 0x1b06d571",
                                               "game wanted_level_changed 0x0 -> 0x3"}))
      << "still in the garage: the zones were not left while there was no player";
  // A new model: the game swaps the ped.
  world().change_player_model(gamesim::models::LUCIA);
  sim->advance_ms(250);
  auto swapped = fresh();
  ASSERT_FALSE(swapped.empty());
  EXPECT_EQ(swapped[0], "game player_spawned ped " + hex(world().address(player())));
  EXPECT_TRUE(world().protocol_errors().empty()) << world().protocol_errors().front();
}

TEST_F(Events, AFailingHandlerIsLoggedAndTheOthersAndTheTickGoOn) {
  boot("events_game = on\nevents_fail = on\nevents_kind = \"1\"\nevents_bus = \"ping\"\n");
  sim->advance_ms(300);
  world().set_weapon(player(), 0x1B06D571);
  world().spawn(build::KIND_VEHICLE, {5, 0, 0}, 0x51);
  act("post_ping");
  sim->advance_ms(300);
  auto lines = fresh("");
  const auto has = [&](const std::string& start) {
    return test_support::count_starting(lines, start) == 1 ? testing::AssertionSuccess()
                                                           : testing::AssertionFailure() << start;
  };
  // Each pair of checks covers one kind of event: the framework's line for the handler that
  // failed, then the test mod's line from a handler that still ran.
  EXPECT_TRUE(has("game event `weapon_changed` handler failed: "));
  EXPECT_TRUE(has("test mod: game weapon_changed none -> 0x1b06d571"));
  EXPECT_TRUE(has("entity created handler failed: "));
  EXPECT_TRUE(has("test mod: created kind 1 "));
  EXPECT_TRUE(has("event `ping` handler failed: "));
  EXPECT_TRUE(has(
      "test mod: plinx-menu-test got ping from plinx-menu-test: 7 \"hello plinx-menu-test\" yes 2.5 entity 0x1000/42"));
  // Later changes still come.
  world().set_wanted_level(1);
  sim->advance_ms(250);
  EXPECT_EQ(test_support::count_lines(fresh(), "game wanted_level_changed 0x0 -> 0x1"), 1u);
}

TEST_F(Events, WithTimingOnEachEventHandlerCallIsAScopeOfItsEvent) {
  boot("events_game = on\nevents_kind = \"1\"\nevents_bus = \"*\"\n",
       "[plinx]\nprofile_actions = on\nprofile_ms = 500\n");
  sim->advance_ms(300);
  world().set_weapon(player(), 0x1B06D571);
  world().spawn(build::KIND_VEHICLE, {5, 0, 0}, 0x51);
  act("post_ping");
  sim->advance_ms(1500);
  auto lines = fresh("profile: ");
  // The run lasts three times profile_ms, yet a handler called once may appear in just one line:
  // later reports must not repeat it.
  EXPECT_EQ(test_support::count_starting(lines, "event:weapon_changed "), 1u);
  EXPECT_EQ(test_support::count_starting(lines, "event:ping "), 1u);
  EXPECT_EQ(test_support::count_starting(lines, std::string(28, ' ')), 0u) << "entity handlers are not timed";
}

TEST_F(Events, EntitiesOfAWatchedKindAppearAndGo) {
  boot("events_kind = \"1\"\n");
  // Spawned after the boot but before the first scan, so it is recorded without an event; its
  // removal below is reported all the same.
  const EntityId early = world().spawn(build::KIND_VEHICLE, {1, 0, 0}, 0x61);
  sim->advance_ms(300);
  EXPECT_EQ(fresh(), std::vector<std::string>{}) << "the first scan only records";

  const EntityId car = world().spawn(build::KIND_VEHICLE, {2, 0, 0}, 0x62);
  world().spawn(build::KIND_OBJECT, {2, 0, 0}, 0x63);  // a kind nobody watches
  sim->advance_ms(300);
  const std::string car_at = hex(world().address(car)), car_guid = hex(world().guid(car));
  EXPECT_EQ(fresh(), std::vector<std::string>{"created kind 1 at " + car_at + " guid " + car_guid});

  // The slot reused between two scans: the old one went, a new one came, same address.
  const std::string early_at = hex(world().address(early)), early_guid = hex(world().guid(early));
  world().remove(early);
  const EntityId reused = world().spawn(build::KIND_VEHICLE, {3, 0, 0}, 0x64);
  // The rest of the test means something only if the slot really is the same; then the guid alone
  // tells the old vehicle from the new one.
  ASSERT_EQ(world().address(reused), world().address(early));
  sim->advance_ms(300);
  // The new entity is reported before the old one, although the removal came first. Model 0x61
  // belongs to the vehicle that is gone, so it has to come from the record of an earlier scan.
  EXPECT_EQ(fresh(), (std::vector<std::string>{
                         "created kind 1 at " + early_at + " guid " + hex(world().guid(reused)),
                         "removed kind 1 at " + early_at + " guid " + early_guid + " model 0000000000000061"}));
}

TEST_F(Events, WithoutABusPostedEventsStayInsideTheMod) {
  boot("events_bus = \"*\"\n");
  act("post_ping");
  act("post_long_name");
  act("register_late");
  sim->frames(2);
  auto lines = fresh("");
  EXPECT_EQ(test_support::count_lines(lines,
                                      "test mod: plinx-menu-test got ping from plinx-menu-test: 7 \"hello "
                                      "plinx-menu-test\" yes 2.5 entity 0x1000/42"),
            1u);
  EXPECT_EQ(test_support::count_starting(lines, "action `post_long_name` failed: "), 1u);
  EXPECT_EQ(test_support::count_starting(lines, "action `register_late` failed: "), 1u);
}

// Two mods on one bus: what one posts the other reads on its next tick, oldest first, and a
// reader 300 events behind finds the 44 oldest overwritten.
TEST_F(Events, EventsPostedByOneCopyReachTheOtherInOrder) {
  SimOptions o;
  o.settings_text = "[mod]\nevents_bus = \"*\"\n";
  sim.reset();
  if (!gamesim::bus_addresses_available()) GTEST_SKIP() << gamesim::BUS_ADDRESSES_HELD;
  sim = std::make_unique<Sim>(std::move(o));
  sim->load_mods({test_support::test_mod_path(), test_support::test_mod_path(test_support::TestMod::Two)});
  sim->frames(3);
  ASSERT_EQ(test_support::count_starting(sim->log_lines(), "bus: at "), 2u) << "both copies joined the bus";
  // boot() was not used, so `seen` is still 0; this call drops the startup lines.
  fresh();

  ASSERT_EQ(0, sim->mod(1).queue_action("post_ping"));
  sim->frames(2);
  const std::string ping =
      " got ping from plinx-menu-test-two: 7 \"hello plinx-menu-test-two\" yes 2.5 entity 0x1000/42";
  auto lines = fresh("");
  EXPECT_EQ(test_support::count_lines(lines, "test mod: plinx-menu-test" + ping), 1u);
  EXPECT_EQ(test_support::count_lines(lines, "test mod: plinx-menu-test-two" + ping), 1u) << "the sender reads it too";

  ASSERT_EQ(0, sim->mod(1).queue_action("post_burst"));
  sim->frames(2);
  lines = fresh("");
  // Of 300 posted events the last 256 survive, so 300 - 256 = 44 are lost. Two lines are expected,
  // since the sender falls behind in the same way as the other copy.
  EXPECT_EQ(test_support::count_lines(lines,
                                      "events: 44 event(s) from other mods were overwritten before this mod read them"),
            2u);
  std::vector<int> numbers;
  const std::string got = "test mod: plinx-menu-test got burst from plinx-menu-test-two: ";
  for (const std::string& l : lines)
    if (l.rfind(got, 0) == 0) numbers.push_back(std::stoi(l.substr(got.size())));
  ASSERT_EQ(numbers.size(), 256u);
  // The survivors run from 45, the first after the 44 lost, to 45 + 255 = 300.
  for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], int(45 + i)) << "in posting order";
}

}  // namespace
