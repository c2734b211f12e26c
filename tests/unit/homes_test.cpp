#include "mod/lock/homes.h"

#include <gtest/gtest.h>

#include "mod/lock/lock.h"

namespace vestory {
namespace {

using plinx::Position;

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

LockState one_home(bool buffer) {
  LockState lock;
  lock.homes = {HomeSpot{100, -200, 30, 18}};
  lock.home_exit_buffer = buffer;
  return lock;
}

// `metres` east of the Home at (100, -200, 30).
Position east(float metres) { return {100 + metres, -200, 30}; }

TEST(Homes, DistanceIsStraightLineInThreeDimensions) {
  const HomeSpot home{100, -200, 30, 18};
  EXPECT_FLOAT_EQ(5.0f, distance(home, {103, -196, 30}));
  EXPECT_FLOAT_EQ(13.0f, distance(home, {100, -195, 42}));
  EXPECT_FALSE(inside(home, {100, -200, 48})) << "18 m straight up is on the edge, not inside";
  EXPECT_TRUE(inside(home, {100, -200, 47.9f}));
}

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
  struct Case {
    HomeState from;
    float metres;
    bool buffer;
    HomeState want;
  };
  using S = HomeState;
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
  LockState lock = one_home(true);
  lock.homes.push_back(HomeSpot{1000, 0, 0, 10});
  EXPECT_EQ(HomeState::Inside, decide_place(lock, HomeState::Outside, {1005, 0, 0}));
  EXPECT_EQ(HomeState::Inside, decide_place(lock, HomeState::Inside, {1015, 0, 0})) << "in the second Home's ring";
  EXPECT_EQ(HomeState::Outside, decide_place(lock, HomeState::Inside, {1017, 0, 0}));
  LockState none;
  EXPECT_EQ(HomeState::Outside, decide_place(none, HomeState::Unknown, {0, 0, 0}));
}

TEST(Homes, NearestContainingPicksTheNearerOfOverlappingHomesAndTheEarlierOnATie) {
  LockState lock;
  lock.homes = {HomeSpot{0, 0, 0, 25}, HomeSpot{10, 0, 0, 25}, HomeSpot{400, 0, 0, 5}};
  EXPECT_EQ(std::optional<size_t>(1), nearest_containing(lock, {7, 0, 0}));
  EXPECT_EQ(std::optional<size_t>(0), nearest_containing(lock, {3, 0, 0}));
  EXPECT_EQ(std::optional<size_t>(0), nearest_containing(lock, {5, 0, 0})) << "equally near: the earlier";
  EXPECT_EQ(std::optional<size_t>(1), nearest_containing(lock, {34, 0, 0})) << "only the second holds it";
  EXPECT_EQ(std::nullopt, nearest_containing(lock, {35, 0, 0})) << "on the edge is not inside";
  EXPECT_EQ(std::nullopt, nearest_containing(LockState{}, {0, 0, 0}));
}

TEST(Homes, AddingInsideTwoHomesMovesTheNearerAndKeepsItsRadius) {
  LockState lock;
  lock.homes = {HomeSpot{0, 0, 0, 25}, HomeSpot{10, 0, 0, 40}};
  lock.home_state = HomeState::Outside;
  HomeEdit edit = add_or_move(lock, {7, 1, 2});
  EXPECT_EQ(HomeEdit::Kind::Moved, edit.kind);
  EXPECT_EQ(1u, edit.index);
  EXPECT_EQ((std::vector<HomeSpot>{{0, 0, 0, 25}, {7, 1, 2, 40}}), lock.homes);
  EXPECT_EQ(HomeState::Inside, lock.home_state) << "standing at a Home just marked is not entering it";

  lock.home_state = HomeState::Unknown;
  edit = add_or_move(lock, {500, 0, 0});
  EXPECT_EQ(HomeEdit::Kind::Added, edit.kind);
  EXPECT_EQ(2u, edit.index);
  EXPECT_EQ((HomeSpot{500, 0, 0, 18}), lock.homes[2]);
  EXPECT_EQ(HomeState::Inside, lock.home_state);
}

TEST(Homes, AnEleventhHomeIsRefusedAndChangesNothing) {
  LockState lock;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(HomeEdit::Kind::Added, add_or_move(lock, {i * 100.0f, 0, 0}).kind);
  lock.home_state = HomeState::Outside;
  const std::vector<HomeSpot> ten = lock.homes;
  EXPECT_EQ(HomeEdit::Kind::Full, add_or_move(lock, {5000, 0, 0}).kind);
  EXPECT_EQ(ten, lock.homes);
  EXPECT_EQ(HomeState::Outside, lock.home_state);
  EXPECT_EQ(HomeEdit::Kind::Moved, add_or_move(lock, {901, 0, 0}).kind) << "a full list still moves a Home";
}

TEST(Homes, TheRadiusCyclesThroughTheChoices) {
  struct Case {
    float from, want;
  };
  const Case cases[] = {{5, 10}, {18, 25}, {19, 25}, {17.4f, 18}, {17.6f, 25}, {150, 250}, {250, 5}, {400, 5}, {1, 5}};
  for (const Case& c : cases) EXPECT_EQ(c.want, next_radius(c.from)) << "from " << c.from;
}

TEST(Homes, HomesTextForTheLog) {
  LockState lock;
  EXPECT_EQ("", homes_text(lock, Position{0, 0, 0}));
  lock.homes = {HomeSpot{0, 0, 0, 18}, HomeSpot{30, 40, 0, 250}};
  EXPECT_EQ("home 1 12.5 m (r 18), home 2 43.7 m (r 250)", homes_text(lock, Position{12.5f, 0, 0}));
  EXPECT_EQ("home 1 (r 18), home 2 (r 250)", homes_text(lock, std::nullopt));
}

}  // namespace
}  // namespace vestory
