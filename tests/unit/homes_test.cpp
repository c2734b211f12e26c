/*
 * Exercises the Home geometry, the Inside/Outside decision, the editing of the Home list and the
 * outfit chosen for a place, using plain LockState values and no game. Most cases put one Home of
 * radius 18 at a fixed point and describe the player by metres east of it. `home_state` is both
 * input and output: a test sets it as the last known place, makes one call, then reads what that
 * call decided. Home Only mode also carries `home_only_visits` from the entering call to the
 * leaving one, so those calls must run in that order on the same lock.
 */
#include "mod/lock/homes.h"

#include <gtest/gtest.h>

#include "mod/lock/lock.h"

namespace vestory {
namespace {

using plinx::Position;

// Turns a state into a word so that a failed comparison prints "Inside" instead of a number. The
// switch has no default label, which lets a compiler that checks enum switches point out a newly
// added state; "?" is reached only by a value outside the listed ones.
const char* state_name(HomeState s) {
  switch (s) {
    case HomeState::Outside:
      return "Outside";
    case HomeState::Inside:
      return "Inside";
    case HomeState::Unknown:
      return "Unknown";
  }
  return "?";
}

// Leaves `home_state` at its default, which the HomeSwitch tests further down rely on being
// Unknown.
LockState one_home(bool buffer) {
  LockState lock;
  lock.homes = {HomeSpot{100, -200, 30, 18}};
  lock.home_exit_buffer = buffer;
  return lock;
}

// `metres` east of the Home at (100, -200, 30).
Position east(float metres) { return {100 + metres, -200, 30}; }

// Offsets are whole-number triangles, so the expected lengths are exact: (3, 4, 0) gives 5 and (0,
// 5, 12) gives 13. The second has a height difference, so a distance taken on the ground plane
// alone would give 5 and fail.
TEST(Homes, DistanceIsStraightLineInThreeDimensions) {
  const HomeSpot home{100, -200, 30, 18};
  EXPECT_FLOAT_EQ(5.0f, distance(home, {103, -196, 30}));
  EXPECT_FLOAT_EQ(13.0f, distance(home, {100, -195, 42}));
  EXPECT_FALSE(inside(home, {100, -200, 48})) << "18 m straight up is on the edge, not inside";
  EXPECT_TRUE(inside(home, {100, -200, 47.9f}));
}

// With the buffer, `inside` needs less than 18 m and `beyond` more than 24 m, so both are false
// from 18 to 24. Without it the two are exact opposites: 17.99 is inside, and 18 is already
// beyond.
TEST(Homes, InsideAndBeyondAtTheEdgeAndTheBuffer) {
  struct Case {
    float metres;
    bool buffer;
    bool inside, beyond;
  };
  const Case cases[] = {
      {0, true, true, false},      {17.99f, true, true, false},  {18, true, false, false}, {24, true, false, false},
      {24.01f, true, false, true}, {17.99f, false, true, false}, {18, false, false, true}, {30, false, false, true},
  };
  for (const Case& c : cases) {
    LockState lock = one_home(c.buffer);
    SCOPED_TRACE(testing::Message() << c.metres << " m, buffer " << c.buffer);
    EXPECT_EQ(c.inside, inside(lock.homes[0], east(c.metres)));
    EXPECT_EQ(c.beyond, beyond(lock, lock.homes[0], east(c.metres)));
  }
}

// Radius 18 with the 6 m buffer: out only past 24 m, in only below 18 m; in the ring the
// last decision stands, and after a settings change (Unknown) the ring waits.
TEST(Homes, ThePlaceDecisionKeepsItsLastAnswerInTheExitRing) {
  // `from` is the last decision handed to decide_place and `want` the new one; the lock's own
  // `home_state` is not set here.
  struct Case {
    HomeState from;
    float metres;
    bool buffer;
    HomeState want;
  };
  using S = HomeState;
  // The same 18 m gives three answers with the buffer on, depending only on `from`: Outside stays
  // Outside, Inside stays Inside and Unknown stays Unknown. With the buffer off there is no ring,
  // so 18 m is Outside from either Inside or Unknown.
  const Case cases[] = {
      {S::Outside, 17.9f, true, S::Inside}, {S::Outside, 18, true, S::Outside},
      {S::Outside, 20, true, S::Outside},   {S::Inside, 18, true, S::Inside},
      {S::Inside, 24, true, S::Inside},     {S::Inside, 24.1f, true, S::Outside},
      {S::Unknown, 10, true, S::Inside},    {S::Unknown, 18, true, S::Unknown},
      {S::Unknown, 24, true, S::Unknown},   {S::Unknown, 24.1f, true, S::Outside},
      {S::Inside, 17.9f, false, S::Inside}, {S::Inside, 18, false, S::Outside},
      {S::Unknown, 18, false, S::Outside},  {S::Outside, 17.9f, false, S::Inside},
  };
  for (const Case& c : cases) {
    LockState lock = one_home(c.buffer);
    EXPECT_STREQ(state_name(c.want), state_name(decide_place(lock, c.from, east(c.metres))))
        << "from " << state_name(c.from) << " at " << c.metres << " m, buffer " << c.buffer;
  }
}

TEST(Homes, ThePlaceDecisionLooksAtEveryHome) {
  // The second Home has radius 10, so its ring runs from 10 to 16 m: x = 1005 is 5 m away and
  // inside, 1015 is 15 m away and keeps Inside, 1017 is 17 m away and past it. Being far beyond
  // the first Home is not enough to count as Outside while the second one's ring still holds.
  LockState lock = one_home(true);
  lock.homes.push_back(HomeSpot{1000, 0, 0, 10});
  EXPECT_EQ(HomeState::Inside, decide_place(lock, HomeState::Outside, {1005, 0, 0}));
  EXPECT_EQ(HomeState::Inside, decide_place(lock, HomeState::Inside, {1015, 0, 0})) << "in the second Home's ring";
  EXPECT_EQ(HomeState::Outside, decide_place(lock, HomeState::Inside, {1017, 0, 0}));
  // With no Homes there is nothing to be near, so even Unknown settles to Outside.
  LockState none;
  EXPECT_EQ(HomeState::Outside, decide_place(none, HomeState::Unknown, {0, 0, 0}));
}

TEST(Homes, NearestContainingPicksTheNearerOfOverlappingHomesAndTheEarlierOnATie) {
  LockState lock;
  // Nearness is measured to the centre, not to the edge. At x = 7 the centres are 7 and 3 m away,
  // so index 1 wins; at x = 34 they are 34 and 24 m away, and only the second is within its 25 m.
  lock.homes = {HomeSpot{0, 0, 0, 25}, HomeSpot{10, 0, 0, 25}, HomeSpot{400, 0, 0, 5}};
  EXPECT_EQ(std::optional<size_t>(1), nearest_containing(lock, {7, 0, 0}));
  EXPECT_EQ(std::optional<size_t>(0), nearest_containing(lock, {3, 0, 0}));
  EXPECT_EQ(std::optional<size_t>(0), nearest_containing(lock, {5, 0, 0})) << "equally near: the earlier";
  EXPECT_EQ(std::optional<size_t>(1), nearest_containing(lock, {34, 0, 0})) << "only the second holds it";
  EXPECT_EQ(std::nullopt, nearest_containing(lock, {35, 0, 0})) << "on the edge is not inside";
  EXPECT_EQ(std::nullopt, nearest_containing(LockState{}, {0, 0, 0}));
}

// (7, 1, 2) lies about 7.3 m from the first Home and 3.7 m from the second, so index 1 takes the
// new position and keeps its radius of 40. Moving never reorders the list.
TEST(Homes, AddingInsideTwoHomesMovesTheNearerAndKeepsItsRadius) {
  LockState lock;
  lock.homes = {HomeSpot{0, 0, 0, 25}, HomeSpot{10, 0, 0, 40}};
  lock.home_state = HomeState::Outside;
  HomeEdit edit = add_or_move(lock, {7, 1, 2});
  EXPECT_EQ(HomeEdit::Kind::Moved, edit.kind);
  EXPECT_EQ(1u, edit.index);
  EXPECT_EQ((std::vector<HomeSpot>{{0, 0, 0, 25}, {7, 1, 2, 40}}), lock.homes);
  EXPECT_EQ(HomeState::Inside, lock.home_state) << "standing at a Home just marked is not entering it";

  // Reset so that the Inside checked below must come from this second call. (500, 0, 0) is outside
  // both Homes, so a third is appended with the default radius of 18.
  lock.home_state = HomeState::Unknown;
  edit = add_or_move(lock, {500, 0, 0});
  EXPECT_EQ(HomeEdit::Kind::Added, edit.kind);
  EXPECT_EQ(2u, edit.index);
  EXPECT_EQ((HomeSpot{500, 0, 0, 18}), lock.homes[2]);
  EXPECT_EQ(HomeState::Inside, lock.home_state);
}

TEST(Homes, AnEleventhHomeIsRefusedAndChangesNothing) {
  LockState lock;
  // The 100 m spacing matters: with radius 18 no point falls inside an earlier Home, so each call
  // adds. Closer points would move an existing Home and the list would never fill.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(HomeEdit::Kind::Added, add_or_move(lock, {i * 100.0f, 0, 0}).kind);
  lock.home_state = HomeState::Outside;
  // A copy, so the comparison after the refused call covers each position and radius and not just
  // the length.
  const std::vector<HomeSpot> ten = lock.homes;
  EXPECT_EQ(HomeEdit::Kind::Full, add_or_move(lock, {5000, 0, 0}).kind);
  EXPECT_EQ(ten, lock.homes);
  EXPECT_EQ(HomeState::Outside, lock.home_state);
  // x = 901 is 1 m from the tenth Home at 900, so this is a move and the limit does not apply.
  EXPECT_EQ(HomeEdit::Kind::Moved, add_or_move(lock, {901, 0, 0}).kind) << "a full list still moves a Home";
}

TEST(Homes, TheRadiusCyclesThroughTheChoices) {
  struct Case {
    float from, want;
  };
  // A radius between choices goes to the next larger one, and 250 or more wraps round to 5.
  // Fractions count as the nearest whole metre: 17.4 steps up to 18, while 17.6 already counts as
  // 18 and goes on to 25.
  const Case cases[] = {{5, 10}, {18, 25}, {19, 25}, {17.4f, 18}, {17.6f, 25}, {150, 250}, {250, 5}, {400, 5}, {1, 5}};
  for (const Case& c : cases) EXPECT_EQ(c.want, next_radius(c.from)) << "from " << c.from;
}

TEST(Homes, HomesTextForTheLog) {
  LockState lock;
  // Homes are numbered from 1 in the text, although indexes elsewhere start at 0. From (12.5, 0,
  // 0) the second Home is 17.5 m and 40 m off along the axes, 43.66 m in all, printed as 43.7.
  // Without a position the distances are left out but the radii stay.
  EXPECT_EQ("", homes_text(lock, Position{0, 0, 0}));
  lock.homes = {HomeSpot{0, 0, 0, 18}, HomeSpot{30, 40, 0, 250}};
  EXPECT_EQ("home 1 12.5 m (r 18), home 2 43.7 m (r 250)", homes_text(lock, Position{12.5f, 0, 0}));
  EXPECT_EQ("home 1 (r 18), home 2 (r 250)", homes_text(lock, std::nullopt));
}

// ---- The switch and the outfit for the place, on the lock's state alone ----

const ItemList WORN = {{0x100, 0}, {0x200, 1}};
// The three lists share no item, so an outfit in a result shows which source it was taken from.
const ItemList HOME = {{0x300, 0}, {0x400, 2}};
const ItemList AWAY = {{0x500, 0}};
const SeenCharacter JASON{Character::Jason, JASON_MODEL};

// A preset that is not stored stands for one the player never saved. "jason" is the key under
// which the functions find the presets for JASON, and the visits use the same key.
LockState switching(HomeSwitchMode mode, bool home_saved = true, bool outside_saved = true) {
  LockState lock = one_home(true);
  lock.auto_home_outside = true;
  lock.home_switch_mode = mode;
  if (home_saved) store_preset(lock, "jason", Preset::Home, HOME);
  if (outside_saved) store_preset(lock, "jason", Preset::Outside, AWAY);
  return lock;
}

// What a switch says, as one text: "nothing", "Home preset 300:0,...", "home only ...".
std::string said(const std::optional<HomeSwitch>& sw) {
  // The empty case must be handled before `sw` is read. Folding kind, preset and items into one
  // text lets a single comparison check all three.
  if (!sw) return "nothing";
  switch (sw->kind) {
    case HomeSwitch::Kind::Preset:
      return std::string(preset_english_name(sw->preset)) + " preset " + format_items(sw->target);
    case HomeSwitch::Kind::HomeOnlyHome:
      return "home only " + format_items(sw->target);
    case HomeSwitch::Kind::HomeOnlyPrevious:
      return "previous " + format_items(sw->target);
  }
  return "?";
}

TEST(HomeSwitch, EachModeOnEnteringAndLeaving) {
  struct Case {
    HomeSwitchMode mode;
    bool home_saved, outside_saved;
    std::string entering, leaving;
  };
  using M = HomeSwitchMode;
  const std::string home = "Home preset " + format_items(HOME), away = "Outside preset " + format_items(AWAY);
  // Home Only without a saved Home preset does nothing on entering, and so has no previous outfit
  // to give back on leaving.
  const Case cases[] = {
      {M::Both, true, true, home, away},
      {M::Both, true, false, home, "nothing"},  // Outside not saved: the lock goes on enforcing
      {M::Both, false, true, "nothing", away},
      {M::OutsideOnly, true, true, "nothing", away},
      {M::HomeOnly, true, true, "home only " + format_items(HOME), "previous " + format_items(WORN)},
      {M::HomeOnly, false, true, "nothing", "nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", home " << c.home_saved << ", outside "
                                    << c.outside_saved);
    LockState lock = switching(c.mode, c.home_saved, c.outside_saved);
    // Starting from Outside makes the 10 m call an entry. The three calls then share one lock: 10
    // m enters, 22 m is in the ring from 18 to 24 and changes nothing, 30 m leaves.
    lock.home_state = HomeState::Outside;
    EXPECT_EQ(c.entering, said(home_switch(lock, JASON, WORN, east(10))));
    EXPECT_EQ(HomeState::Inside, lock.home_state) << "the place is decided whatever is put on";
    EXPECT_EQ("nothing", said(home_switch(lock, JASON, HOME, east(22)))) << "in the ring";
    EXPECT_EQ(c.leaving, said(home_switch(lock, JASON, HOME, east(30))));
    EXPECT_EQ(HomeState::Outside, lock.home_state);
    EXPECT_TRUE(lock.home_only_visits.empty());
  }
}

// Unknown after each call shows that the place is not even decided when the switch is off or the
// list is empty.
TEST(HomeSwitch, NothingWithoutTheSwitchOrAHome) {
  LockState lock = switching(HomeSwitchMode::Both);
  lock.auto_home_outside = false;
  EXPECT_EQ("nothing", said(home_switch(lock, JASON, WORN, east(0))));
  EXPECT_EQ(HomeState::Unknown, lock.home_state);
  lock = switching(HomeSwitchMode::Both);
  lock.homes.clear();
  EXPECT_EQ("nothing", said(home_switch(lock, JASON, WORN, east(0))));
  EXPECT_EQ(HomeState::Unknown, lock.home_state);
}

// The outfit remembered for leaving is taken when a visit starts, and a second entry during that
// visit must not overwrite it. Otherwise the player would get back what was worn at home instead
// of what was worn before.
TEST(HomeSwitch, HomeOnlyEnteringAgainKeepsTheFirstPreviousOutfit) {
  LockState lock = switching(HomeSwitchMode::HomeOnly);
  lock.home_state = HomeState::Outside;
  ASSERT_EQ("home only " + format_items(HOME), said(home_switch(lock, JASON, WORN, east(0))));
  EXPECT_EQ(HOME, lock.home_only_visits.at("jason").home_outfit);
  EXPECT_EQ(WORN, lock.home_only_visits.at("jason").previous_outfit);
  EXPECT_FALSE(lock.snapshot) << "Home Only leaves the snapshot alone";

  lock.home_state = HomeState::Unknown;  // the radius changed, say, while inside
  const ItemList changed = {{0x900, 0}};
  ASSERT_EQ("home only " + format_items(HOME), said(home_switch(lock, JASON, changed, east(0))));
  EXPECT_EQ(WORN, lock.home_only_visits.at("jason").previous_outfit) << "not what was worn the second time";

  EXPECT_EQ("previous " + format_items(WORN), said(home_switch(lock, JASON, changed, east(40))));
  EXPECT_TRUE(lock.home_only_visits.empty());
  // Set back to Inside by hand so that 40 m counts as leaving once more, this time with the visit
  // already used up.
  lock.home_state = HomeState::Inside;
  EXPECT_EQ("nothing", said(home_switch(lock, JASON, changed, east(40)))) << "no visit left to end";
}

// After a workout: the place's outfit, by mode and place, or the fallback that keeps the place.
TEST(PlaceOutfit, ByModeAndPlace) {
  // `last` is the lock's place before the call and `state` the place reported with the outfit. An
  // empty `state` means no new place is reported, as with the fallback or with Both in the ring.
  struct Case {
    HomeSwitchMode mode;
    float metres;
    HomeState last;
    const char* label;
    std::optional<HomeState> state;
  };
  using M = HomeSwitchMode;
  using S = HomeState;
  // At 20 m the last place decides for Both and Home Only. Outside Only falls back there when the
  // last place was Inside, but with Unknown it takes the Outside preset and reports Outside.
  const Case cases[] = {
      {M::Both, 5, S::Outside, "Home", S::Inside},
      {M::Both, 20, S::Inside, "Home", std::nullopt},
      {M::Both, 20, S::Outside, "Outside", std::nullopt},
      {M::Both, 40, S::Inside, "Outside", S::Outside},
      {M::OutsideOnly, 5, S::Outside, "fallback", std::nullopt},
      {M::OutsideOnly, 20, S::Inside, "fallback", std::nullopt},
      {M::OutsideOnly, 20, S::Unknown, "Outside", S::Outside},
      {M::OutsideOnly, 40, S::Inside, "Outside", S::Outside},
      {M::HomeOnly, 5, S::Outside, "Home", S::Inside},
      {M::HomeOnly, 20, S::Inside, "Home", S::Inside},
      {M::HomeOnly, 20, S::Outside, "previous outfit", S::Outside},
      {M::HomeOnly, 40, S::Inside, "previous outfit", S::Outside},
  };
  const PlaceOutfit fallback{{{0x700, 0}}, "fallback", std::nullopt};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " at " << c.metres << " m");
    LockState lock = switching(c.mode);
    lock.home_state = c.last;
    // A visit is planted for every mode, so the check at the end can show that only handing out
    // the previous outfit removes it.
    lock.home_only_visits["jason"] = HomeOnlyVisit{HOME, WORN};
    PlaceOutfit got = place_outfit(lock, JASON, AWAY, east(c.metres), fallback);
    EXPECT_EQ(c.label, got.label);
    EXPECT_EQ(c.state, got.state);
    const ItemList want = got.label == "Home"       ? HOME
                          : got.label == "Outside"  ? AWAY
                          : got.label == "fallback" ? fallback.target
                                                    : WORN;
    EXPECT_EQ(want, got.target);
    EXPECT_EQ(got.label == "previous outfit", lock.home_only_visits.empty()) << "only leaving ends the visit";
  }
}

// Each step starts from a lock that would give an outfit and takes away one requirement: the
// presets, the position, the switch, or the visit that Home Only needs at 40 m.
TEST(PlaceOutfit, TheFallbackWithoutHomesPositionOrPreset) {
  const PlaceOutfit fallback{{{0x700, 0}}, "locked outfit", std::nullopt};
  LockState lock = switching(HomeSwitchMode::Both, false, false);
  EXPECT_EQ("locked outfit", place_outfit(lock, JASON, WORN, east(5), fallback).label) << "no Home preset";
  lock = switching(HomeSwitchMode::Both);
  EXPECT_EQ("locked outfit", place_outfit(lock, JASON, WORN, std::nullopt, fallback).label);
  lock.auto_home_outside = false;
  EXPECT_EQ("locked outfit", place_outfit(lock, JASON, WORN, east(5), fallback).label);
  lock = switching(HomeSwitchMode::HomeOnly);
  EXPECT_EQ("locked outfit", place_outfit(lock, JASON, WORN, east(40), fallback).label) << "no visit to end";
  lock = switching(HomeSwitchMode::Both);
  // 20 m is in the ring and the lock's own place is Unknown, so "Home" can only come from the last
  // argument, which stands in for `home_state`.
  EXPECT_EQ("Home", place_outfit(lock, JASON, WORN, east(20), fallback, HomeState::Inside).label)
      << "another lead's own last place";
}

}  // namespace
}  // namespace vestory
