/*
 * Checks how two samplings of the player become a list of events, how zones and entity snapshots
 * are compared, and how a ring of numbered messages is read back. The event tests build plain
 * samples, hand them to compare_samples as before and after, and compare the event names joined in
 * order. What has to outlast one comparison, such as the waypoints reached and the zone names
 * entered, is kept in a CompareState, so a test that follows a path passes one state through its
 * samples in sequence. The ring tests post and read over ordinary memory laid out as a record.
 */
#include "framework/plinx/events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/rt/bus.h"

namespace plinx {
namespace {

using K = GameEventKind;

// Plain numbers that no test here reads through. They only have to differ, because a changed
// address is what tells one ped or vehicle from another.
constexpr uint64_t PED = 0x7000, OTHER_PED = 0x7400, CAR = 0x9000, VAN = 0x9800;

// A living player on foot with ped, guid, model and position known. Fields not set here keep their
// defaults, so a test that changes one field gets a sample differing from this one in that field
// alone. Height is 0, which keeps distances in the tests to simple sums on x and y.
GameSample player_at(float x, float y) {
  GameSample s;
  s.ped = PED;
  s.guid = 0x20001;
  s.model_known = true;
  s.model = 0xAA;
  s.position_known = true;
  s.position = {x, y, 0};
  return s;
}

// Takes the sample by value, so the caller's one stays on foot and can serve as the other side of
// the comparison. The guid is 5 for whatever car is passed: CAR and VAN differ by address only.
GameSample in_car(GameSample s, uint64_t car, Seat seat) {
  s.vehicle = car;
  s.vehicle_guid = 5;
  s.seat = seat;
  return s;
}

// Joins the names in list order, so comparing the text checks the order of the events as well as
// their number. An empty list gives "", which is how the tables write that nothing happened.
std::string describe(const std::vector<GameEvent>& events) {
  std::string out;
  for (const GameEvent& e : events) {
    if (!out.empty()) out += ", ";
    out += game_event_name(e.kind);
  }
  return out;
}

const AliveCheck EVERYTHING_ALIVE = [](const EntityRef&) { return true; };

// The comparison of two samplings, each row one change between them and the events it gives.
TEST(GameEvents, ComparisonGivesTheEventsOfEachChangeInItsOrder) {
  const GameSample base = player_at(0, 0);
  struct Case {
    const char* what;
    GameSample before, after;
    std::string events;
  };
  // No ped at all, which stands for a moment without a player. Going to it gives no event; coming
  // from it gives a spawn and each difference from the defaults, but no model change, since there
  // was no earlier model.
  GameSample empty;
  GameSample dead = base;
  dead.dead = true;
  GameSample new_guid = base;
  new_guid.guid = 0x40001;
  GameSample new_address = base;
  new_address.ped = OTHER_PED;
  GameSample new_model = base;
  new_model.model = 0xBB;
  GameSample model_lost = new_model;
  model_lost.model_known = false;
  GameSample armed = base;
  armed.weapon = 0x1B06D571;
  GameSample other_weapon = base;
  other_weapon.weapon = 0x22;
  GameSample wanted = base;
  wanted.wanted_level = 2;
  GameSample indoors = base;
  indoors.interior = 0x100;
  // The waypoint lies 500 m from the player at the origin, outside both the 25 m and the 60 m
  // range. Setting or clearing it therefore gives no waypoint_reached beside the expected event.
  GameSample far_waypoint = base;
  far_waypoint.waypoint_set = true;
  far_waypoint.waypoint_x = 500;
  far_waypoint.waypoint_y = 0;
  GameSample moved_waypoint = far_waypoint;
  moved_waypoint.waypoint_x = 600;
  // Differs from the empty sample in several ways at once, so its row fixes the order between
  // kinds of event: spawn, vehicle, weapon, wanted level, waypoint.
  GameSample everything = in_car(armed, CAR, Seat::driver());
  everything.waypoint_set = true;
  everything.waypoint_x = 500;
  everything.wanted_level = 1;

  const std::vector<Case> cases = {
      {"nothing changed", base, base, ""},
      {"no player now", base, empty, ""},
      {"died", base, dead, "player_died"},
      {"still dead", dead, dead, ""},
      {"back to life", dead, base, "player_spawned"},
      {"another ped at the same address", base, new_guid, "player_spawned"},
      {"another address", base, new_address, "player_spawned"},
      {"model changed", base, new_model, "player_model_changed"},
      {"model no longer known", new_model, model_lost, ""},
      {"after an empty sample: every difference, no model change", empty, everything,
       "player_spawned, entered_vehicle, weapon_changed, wanted_level_changed, waypoint_set"},
      {"got in", base, in_car(base, CAR, Seat::driver()), "entered_vehicle"},
      {"got out", in_car(base, CAR, Seat::passenger(1)), base, "left_vehicle"},
      {"driver stays driver", in_car(base, CAR, Seat::driver()), in_car(base, CAR, Seat::driver()), ""},
      {"driver to passenger", in_car(base, CAR, Seat::driver()), in_car(base, CAR, Seat::passenger(0)),
       "switched_seat"},
      {"passenger to another passenger seat", in_car(base, CAR, Seat::passenger(0)),
       in_car(base, CAR, Seat::passenger(2)), "switched_seat"},
      {"straight from one vehicle into another", in_car(base, CAR, Seat::driver()), in_car(base, VAN, Seat::driver()),
       "left_vehicle, entered_vehicle"},
      {"drew a weapon", base, armed, "weapon_changed"},
      {"changed weapons", armed, other_weapon, "weapon_changed"},
      {"put it away", armed, base, "weapon_changed"},
      {"wanted", base, wanted, "wanted_level_changed"},
      {"went inside", base, indoors, "interior_changed"},
      {"waypoint set", base, far_waypoint, "waypoint_set"},
      {"waypoint moved", far_waypoint, moved_waypoint, "waypoint_set"},
      {"far waypoint cleared", far_waypoint, base, "waypoint_cleared"},
  };
  for (const Case& c : cases) {
    // A new state for each row, so no waypoint or zone remembered from one row can change the
    // events of the next.
    CompareState state;
    EXPECT_EQ(describe(compare_samples(c.before, c.after, state, {}, EVERYTHING_ALIVE)), c.events) << c.what;
  }
}

TEST(GameEvents, EventsCarryTheirDataAndAreDroppedForAnEntityThatFailsItsCheck) {
  CompareState state;
  // Dead before and alive after makes the change a spawn, which gives the test an event that
  // carries the ped beside the one that carries the vehicle.
  GameSample before = player_at(0, 0);
  before.dead = true;
  GameSample after = in_car(player_at(0, 0), CAR, Seat::passenger(3));
  after.weapon = 0x1B06D571;
  auto events = compare_samples(before, after, state, {}, EVERYTHING_ALIVE);
  ASSERT_EQ(describe(events), "player_spawned, entered_vehicle, weapon_changed");
  // The third field of an EntityRef is its kind: 0 for the ped here and 1 for the vehicle.
  EXPECT_EQ(events[0].entity, (EntityRef{PED, 0x20001, 0}));
  EXPECT_EQ(events[1].entity, (EntityRef{CAR, 5, 1}));
  EXPECT_EQ(events[1].seat, Seat::passenger(3));
  // The sample before had no weapon, and that is reported as no value and not as weapon 0.
  EXPECT_EQ(events[2].old_value, std::nullopt);
  EXPECT_EQ(events[2].new_value, 0x1B06D571u);

  // The same change while neither the ped nor the vehicle passes the entity check.
  const AliveCheck nothing_alive = [](const EntityRef&) { return false; };
  // The spawn and the entry name entities that fail the check, so both are dropped. The weapon
  // change does not depend on the check and stays.
  EXPECT_EQ(describe(compare_samples(before, after, state, {}, nothing_alive)), "weapon_changed");
  // This sample has no weapon while the one before it does, so weapon_changed is expected here
  // too. The seat change from passenger 3 to driver is dropped with its vehicle.
  GameSample other_seat = in_car(player_at(0, 0), CAR, Seat::driver());
  EXPECT_EQ(describe(compare_samples(after, other_seat, state, {}, nothing_alive)), "weapon_changed");
  // Leaving is reported even though the vehicle fails the check, since a vehicle may be left
  // because it is gone. The seat is the one held before, as the sample after has none.
  auto left = compare_samples(after, player_at(0, 0), state, {}, nothing_alive);
  ASSERT_EQ(describe(left), "left_vehicle, weapon_changed");
  EXPECT_EQ(left[0].seat, Seat::passenger(3));
}

// The waypoint: reached at 25 m on the way, or within 60 m when it goes; once per coordinates.
TEST(GameEvents, AWaypointIsReachedOnceForItsCoordinates) {
  // Player and waypoint both lie on the x axis, so the distance is simply wx - px: 100 - 75 = 25
  // is reached on the way and 100 - 74 = 26 is not. When the waypoint goes, 100 - 40 = 60 still
  // counts and 100 - 39 = 61 does not.
  const auto with_waypoint = [](float px, float wx) {
    GameSample s = player_at(px, 0);
    s.waypoint_set = true;
    s.waypoint_x = wx;
    s.waypoint_y = 0;
    return s;
  };
  struct Step {
    GameSample sample;
    std::string events;
  };
  // In the last road the waypoint at 30 comes between two settings at 10, and the second one at 10
  // is still not reached again: the state keeps the coordinates reached even after another
  // waypoint was set. 11 is a new coordinate within 25 m, so it is reached.
  const std::vector<std::vector<Step>> roads = {
      // Walking up to it: reached at 25 m (the boundary counts), then it goes: only cleared.
      {{with_waypoint(0, 100), ""},
       {with_waypoint(74, 100), ""},
       {with_waypoint(75, 100), "waypoint_reached"},
       {with_waypoint(100, 100), ""},
       {player_at(100, 0), "waypoint_cleared"}},
      // Gone while within 60 m but never within 25 m: reached, then cleared.
      {{with_waypoint(0, 100), ""},
       {with_waypoint(40, 100), ""},
       {player_at(40, 0), "waypoint_reached, waypoint_cleared"}},
      // Gone farther than 60 m away: only cleared.
      {{with_waypoint(0, 100), ""}, {with_waypoint(39, 100), ""}, {player_at(39, 0), "waypoint_cleared"}},
      // A waypoint set near the player is reached at once; set there again, it is not reached twice.
      {{player_at(0, 0), ""},
       {with_waypoint(0, 10), "waypoint_set, waypoint_reached"},
       {with_waypoint(0, 30), "waypoint_set"},
       {with_waypoint(0, 10), "waypoint_set"},
       {with_waypoint(0, 11), "waypoint_set, waypoint_reached"}},
  };
  for (size_t r = 0; r < roads.size(); ++r) {
    CompareState state;
    // Starts at 1 because each comparison needs the sample before it. The first step of a road is
    // only a starting point, and its event text is not compared.
    for (size_t i = 1; i < roads[r].size(); ++i)
      EXPECT_EQ(describe(compare_samples(roads[r][i - 1].sample, roads[r][i].sample, state, {}, EVERYTHING_ALIVE)),
                roads[r][i].events)
          << "road " << r << " step " << i;
  }
}

TEST(GameEvents, ZoneBoundariesCountAsInside) {
  struct Case {
    Zone zone;
    Position p;
    bool inside;
  };
  // The sphere rows use a 3-4-5 triangle: (3, 4, 0) lies exactly 5 from the centre, and a height
  // of 0.01 puts it just outside. A circle ignores height, so (13, 14, 900) is inside, while a box
  // checks each axis with both limits included.
  const std::vector<Case> cases = {
      {Zone::sphere("s", {0, 0, 0}, 5), {3, 4, 0}, true},
      {Zone::sphere("s", {0, 0, 0}, 5), {0, 0, -5}, true},
      {Zone::sphere("s", {0, 0, 0}, 5), {3, 4, 0.01f}, false},
      {Zone::circle("c", 10, 10, 5), {13, 14, 900}, true},
      {Zone::circle("c", 10, 10, 5), {13, 14.01f, 0}, false},
      {Zone::box("b", {0, 0, 0}, {10, 20, 30}), {10, 0, 30}, true},
      {Zone::box("b", {0, 0, 0}, {10, 20, 30}), {5, 20.01f, 5}, false},
      {Zone::box("b", {0, 0, 0}, {10, 20, 30}), {5, 5, -0.01f}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.zone.contains(c.p), c.inside) << c.zone.name << " " << c.p.x << "," << c.p.y << "," << c.p.z;
}

TEST(GameEvents, ZonesAreEnteredAndLeftInListOrder) {
  // Two zones share the name "north", and what is remembered is the name. At (0, 100) the circle
  // enters it and the sphere finds it already entered, so one event comes out instead of two.
  const std::vector<Zone> zones = {Zone::circle("north", 0, 100, 10), Zone::circle("big", 0, 0, 200),
                                   Zone::sphere("north", {0, 100, 0}, 1)};
  CompareState state;
  const GameSample origin = player_at(0, 0), north = player_at(0, 100), edge = player_at(0, 105);
  // Both samples are the same, yet "big" is entered: the zones are judged against the names in the
  // state, which starts empty, and not against the sample before.
  EXPECT_EQ(describe(compare_samples(origin, origin, state, zones, EVERYTHING_ALIVE)), "zone_entered");
  EXPECT_EQ(describe(compare_samples(origin, north, state, zones, EVERYTHING_ALIVE)), "zone_entered");
  // Inside the circle but outside the sphere of the same name: the sphere's check takes it out.
  auto events = compare_samples(north, edge, state, zones, EVERYTHING_ALIVE);
  ASSERT_EQ(describe(events), "zone_left");
  EXPECT_EQ(events[0].zone, "north");
  // A position not known decides nothing.
  GameSample lost = edge;
  lost.position_known = false;
  EXPECT_EQ(describe(compare_samples(edge, lost, state, zones, EVERYTHING_ALIVE)), "");
  EXPECT_EQ(describe(compare_samples(edge, north, state, zones, EVERYTHING_ALIVE)), "zone_entered");
  // Names of zones no longer in the list go silently.
  compare_samples(north, player_at(500, 0), state, {}, EVERYTHING_ALIVE);
  EXPECT_TRUE(state.inside.empty());
}

TEST(EntityTracking, TheMergingWalkFindsCreatedRemovedAndReusedSlots) {
  // Kind 1 matches the first argument given to merge_snapshot below, so whole references can be
  // compared with the ones it builds.
  const auto ref = [](uint64_t address, uint32_t guid) { return EntityRef{address, guid, 1}; };
  // Both this list and the live one are in rising address order, which is what lets a single walk
  // over the two pair up their entries.
  const EntitySnapshot old = {
      {0x100, 1, true, 0xA1}, {0x200, 2, true, 0xA2}, {0x300, 3, false, 0}, {0x400, 4, true, 0xA4}};
  // 0x100 stays, 0x200 reused with a new guid, 0x300 gone, 0x350 new, 0x400 stays, 0x500 new.
  const std::vector<EntityRef> live = {ref(0x100, 1), ref(0x200, 0x20002), ref(0x350, 5), ref(0x400, 4), ref(0x500, 6)};
  std::vector<uint64_t> asked;
  // Notes each address it is asked about, so the test can see which models were looked up. For
  // 0x500 it returns no model, the case of an entity that is created but whose model can't be
  // read.
  auto change = merge_snapshot(1, old, live, [&](const EntityRef& e) -> std::optional<uint64_t> {
    asked.push_back(e.address);
    if (e.address == 0x500) return std::nullopt;
    return e.address + 0xB000;
  });
  EXPECT_EQ(asked, (std::vector<uint64_t>{0x200, 0x350, 0x500})) << "models only for entities seen first now";
  // The reused slot 0x200 appears on both sides: guid 0x20002 as created here and guid 2 as
  // removed below. A change of guid at one address counts as two entities.
  EXPECT_EQ(change.created, (std::vector<EntityRef>{ref(0x200, 0x20002), ref(0x350, 5), ref(0x500, 6)}));
  ASSERT_EQ(change.removed.size(), 2u);
  EXPECT_EQ(change.removed[0].entity, ref(0x200, 2));
  // The model of a removed entity comes from the old snapshot, as there is nothing left to ask.
  // 0x300 had none known, so it has no value.
  EXPECT_EQ(change.removed[0].model, 0xA2u);
  EXPECT_EQ(change.removed[1].entity, ref(0x300, 3));
  EXPECT_EQ(change.removed[1].model, std::nullopt);
  ASSERT_EQ(change.snapshot.size(), live.size());
  EXPECT_EQ(change.snapshot[0].model, 0xA1u);
  // 0x200 + 0xB000: the reused slot has the newly looked up model, not 0xA2 from the entity before
  // it. 0x100 stayed and keeps 0xA1 without a lookup.
  EXPECT_EQ(change.snapshot[1].model, 0xB200u);
  EXPECT_FALSE(change.snapshot[4].model_known);

  // Everything gone: the removed keep their kind.
  auto emptied = merge_snapshot(1, change.snapshot, {}, [](const EntityRef&) { return std::nullopt; });
  ASSERT_EQ(emptied.removed.size(), live.size());
  EXPECT_EQ(emptied.removed[4].entity, ref(0x500, 6));
  EXPECT_TRUE(emptied.snapshot.empty());
}

}  // namespace
}  // namespace plinx

namespace plinx {
namespace {

namespace bus = rt::bus;

// A bus record's event ring in plain memory: the next number starts at 1, as in a new record.
struct Ring {
  // Held as 64-bit words so that the record is aligned for the 8-byte numbers in it. The vector
  // fills them with zeros.
  std::vector<uint64_t> words = std::vector<uint64_t>(bus::RECORD_SIZE / 8);
  uint8_t* record() { return reinterpret_cast<uint8_t*>(words.data()); }
  Ring() {
    words[bus::OFF_NEXT_EVENT / 8] = 1;
    // Names slot 2, which is where sender 3 of the posts below is found, so sender numbers count
    // from 1. The 12 bytes are copied without a NUL; the zeros around them end the name.
    std::memcpy(record() + bus::OFF_SLOTS + 2 * bus::SLOT_SIZE, "plinx-sender", 12);
  }
  // Numbers grow without end while the entries repeat, so number 257 lands in the same entry as
  // number 1 when the ring holds 256.
  uint8_t* entry(uint64_t number) { return record() + bus::OFF_EVENTS + number % bus::EVENT_COUNT * bus::EVENT_SIZE; }
};

TEST(BusRing, AReaderFollowsTheNumbersAndLosesWhatWasOverwritten) {
  struct Case {
    uint64_t posted;
    uint64_t lost;
  };
  // The ring holds 256 entries: after 256 posts everything can still be read, after 257 the first
  // is overwritten, and after 300 the oldest 300 - 256 = 44 are lost.
  for (const Case c : {Case{3, 0}, Case{256, 0}, Case{257, 1}, Case{300, 44}}) {
    Ring ring;
    uint64_t cursor = 1;
    for (uint64_t i = 1; i <= c.posted; ++i)
      ring::post(ring.record(), 3, "n" + std::to_string(i), std::string(1, char(i)));
    ring::ReadResult read = ring::read(ring.record(), cursor);
    EXPECT_EQ(read.lost, c.lost) << c.posted;
    EXPECT_EQ(cursor, c.posted + 1);
    ASSERT_EQ(read.events.size(), c.posted - c.lost) << c.posted;
    for (size_t k = 0; k < read.events.size(); ++k) {
      // The first event read is the oldest one still held. With 300 posted and 44 lost that is
      // number 45, and its payload is the byte 45. Number 256 has a zero byte as payload, which
      // must come back as one byte and not as an empty text.
      const uint64_t number = c.lost + 1 + k;
      EXPECT_EQ(read.events[k].name, "n" + std::to_string(number));
      EXPECT_EQ(read.events[k].payload, std::string(1, char(number)));
      EXPECT_EQ(read.events[k].sender_name, "plinx-sender");
    }
    EXPECT_TRUE(ring::read(ring.record(), cursor).events.empty()) << "nothing read twice";
  }
}

TEST(BusRing, AReusedOrUnreadableEntryIsSkipped) {
  Ring ring;
  uint64_t cursor = 1;
  const std::string name48(48, 'x');
  ring::post(ring.record(), 3, "first", "");
  ring::post(ring.record(), 3, "reused", "");
  ring::post(ring.record(), 3, "too long", std::string(10, 'p'));
  ring::post(ring.record(), 3, name48, "");
  // 2 + EVENT_COUNT is the next number that falls into the entry of number 2, so this is what a
  // reader would find there after a full turn of the ring.
  const uint64_t other = 2 + bus::EVENT_COUNT;
  std::memcpy(ring.entry(2), &other, 8);  // another number in entry 2: reused while reading
  const uint16_t length = bus::EVENT_PAYLOAD_MAX + 1;
  // Overwrites the payload length, two bytes at offset 10 of the entry, with one more than the
  // greatest allowed. Such an entry has to be skipped, as copying that length would run past its
  // payload.
  std::memcpy(ring.entry(3) + 10, &length, 2);
  auto read = ring::read(ring.record(), cursor);
  ASSERT_EQ(read.events.size(), 2u);
  EXPECT_EQ(read.events[0].name, "first");
  EXPECT_EQ(read.events[1].name, name48) << "a name filling all 48 bytes has no NUL";
  // Skipped entries are not counted as lost; the count covers only numbers that had left the ring
  // before the read.
  EXPECT_EQ(read.lost, 0u);
}

}  // namespace
}  // namespace plinx
