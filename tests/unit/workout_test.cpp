/*
 * Runs the workout logic of the lock tick by tick on hand-built detections and outfits and checks
 * what each tick answers. A shared LockState holds the preset, the piece tables and the gyms, and
 * each workout_step call leaves in it what the next call depends on, so the order of the steps
 * within a test is part of what it checks. Other tests call the building blocks directly: the name
 * filter, the gym lookup and the recognition of sports clothes.
 */
#include <gtest/gtest.h>

#include "mod/lock/lock.h"

namespace vestory {
namespace {

using Kind = WorkoutResult::Kind;

constexpr uint32_t TEE = 0x100, JEANS = 0x200, SHOES = 0x300, SPORT_TOP = 0x400, SHORTS = 0x500, SWIMSUIT = 0x600;
constexpr uint64_t GYM = 0xabcdef0012345678ULL;

// Sorts the pieces so that two outfits built from the same pieces compare equal, whatever order
// they are listed in. The expectations compare whole lists.
ItemList items(std::initializer_list<uint32_t> pieces) {
  ItemList out;
  for (uint32_t p : pieces) out.push_back(OutfitItem{p, 0});
  std::sort(out.begin(), out.end());
  return out;
}

const SeenCharacter JASON{Character::Jason, JASON_MODEL};
const ItemList STREET = items({TEE, JEANS, SHOES});
const ItemList WORKOUT = items({SPORT_TOP, SHORTS, SHOES});

// Each test builds its own state, so no workout or counter carries over from another test. Piece
// 0x700 has a slot but is not a sports piece, so adding it makes an outfit differ from the preset
// without changing its shirt or pants.
LockState jason_with_workout_preset() {
  LockState lock;
  store_preset(lock, "jason", Preset::Workout, WORKOUT);
  lock.slot_of = {{TEE, LockSlot::Shirts},       {SPORT_TOP, LockSlot::Shirts}, {JEANS, LockSlot::Pants},
                  {SHORTS, LockSlot::Pants},     {SHOES, LockSlot::Shoes},      {SWIMSUIT, LockSlot::Underwear},
                  {0x700, LockSlot::Accessories}};
  lock.sports_pieces = {SPORT_TOP, SHORTS};
  lock.special_pieces = {SWIMSUIT};
  // The spot at (500, 500, 10) is about 700 units from the origin where outside() stands, so an
  // outside tick is never within reach of it.
  lock.gyms = {GymSpot{GymSpot::Kind::Interior, GYM, 0, 0, 0, GYM_RADIUS_NEW},
               GymSpot{GymSpot::Kind::Spot, 0, 500, 500, 10, GYM_RADIUS_NEW}};
  return lock;
}

Detection outside() { return Detection{false, 0, plinx::Position{0, 0, 0}, false, false}; }
Detection in_marked_gym() { return Detection{true, GYM, plinx::Position{1, 1, 1}, false, true}; }
Detection on_equipment() {
  Detection d = outside();
  d.activity = true;
  return d;
}

// One tick for Jason. The 2 is the number of gym ticks in a row that start a workout and the 6 the
// number of idle ticks that end one; the loops below count up to these numbers, so changing either
// means changing the loops too.
WorkoutResult step(LockState& lock, const ItemList& worn, const Detection& d) {
  return workout_step(lock, JASON, worn, d, 2, 6);
}

// A gym word has to stand apart from other letters: "beach_gym" matches, while "mygym" and
// "agymnast" do not. An excluded word wins even when an included one is present, as in
// "shop_treadmill".
TEST(WorkoutNames, ExcludedWordsWinOverIncludedRules) {
  struct Case {
    const char* name;
    bool workout;
  };
  const Case cases[] = {
      {"world_human_gym_treadmill_run", true},
      {"prop_human_benchpress", true},
      {"gym_boxing", true},
      {"beach_gym", true},
      {"p_workout_mat", true},
      {"dumbbell_curls", true},
      {"world_human_staff_gym_treadmill", false},
      {"gym_membership_desk", false},
      {"ped_gym_idle", false},
      {"shop_treadmill", false},
      {"world_human_smoking", false},
      {"agymnast", false},
      {"mygym", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.workout, workout_name_text(c.name)) << c.name;
}

TEST(WorkoutGyms, InteriorsPublicGymsAndSpotsWithTheWorkoutMargin) {
  LockState lock = jason_with_workout_preset();
  lock.public_gyms = {0x77};
  // Moves along x through the centre of the outdoor spot, so the distance to it is simply |x -
  // 500|.
  auto at = [](float x) { return Detection{false, 0, plinx::Position{x, 500, 10}, false, false}; };
  EXPECT_TRUE(in_gym(lock, "jason", in_marked_gym()));
  // The interior id alone decides here; no position is needed.
  EXPECT_TRUE(in_gym(lock, "jason", Detection{true, 0x77, std::nullopt, false, false}));
  // The position is the exact centre of the outdoor spot, yet the unknown interior 0x78 keeps it
  // from counting.
  EXPECT_FALSE(in_gym(lock, "jason", Detection{true, 0x78, plinx::Position{500, 500, 10}, false, false}))
      << "inside an interior only interiors count";
  // The edge itself is outside: 24.9 from the centre counts, 25 does not. The wider edge of a
  // running gym workout behaves the same way, with 30.9 in and 31 out.
  EXPECT_TRUE(in_gym(lock, "jason", at(524.9f)));
  EXPECT_FALSE(in_gym(lock, "jason", at(525)));
  EXPECT_FALSE(in_gym(lock, "jason", Detection{}));
  lock.workouts["jason"].reason = WorkoutReason::GymInteriorOrSpot;
  EXPECT_TRUE(in_gym(lock, "jason", at(530.9f))) << "6 m more while a gym workout runs";
  EXPECT_FALSE(in_gym(lock, "jason", at(531)));
  // The margin belongs to the character whose workout runs, so Jason's workout does not widen the
  // gym for Lucia.
  EXPECT_FALSE(in_gym(lock, "lucia", at(530.9f)));
}

TEST(WorkoutSteps, EquipmentOnlyIgnoresTheGymButNotTheTreadmill) {
  LockState lock = jason_with_workout_preset();
  lock.workout_trigger = WorkoutTrigger::EquipmentOnly;
  // Five ticks are more than the two that would otherwise start a gym workout, so the trigger
  // setting is what holds it back.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Kind::Nothing, step(lock, STREET, in_marked_gym()).kind);
  Detection d = in_marked_gym();
  d.activity = true;
  WorkoutResult r = step(lock, STREET, d);
  EXPECT_EQ(Kind::Start, r.kind);
  EXPECT_EQ(WorkoutReason::Activity, r.reason);
  EXPECT_EQ(WORKOUT, r.target);
}

TEST(WorkoutSteps, TwoTicksInAGymStartAndADressingByHandWaitsForLeaving) {
  LockState lock = jason_with_workout_preset();
  EXPECT_EQ(Kind::Nothing, step(lock, STREET, in_marked_gym()).kind);
  WorkoutResult r = step(lock, STREET, in_marked_gym());
  ASSERT_EQ(Kind::Start, r.kind);
  EXPECT_EQ(WorkoutReason::GymInteriorOrSpot, r.reason);
  EXPECT_EQ(STREET, lock.workouts["jason"].previous);

  end_workout_by_hand(lock, "jason");
  // Ending by hand blocks the gym for as long as the character stays in it. A single tick outside
  // lifts the block, and the count then starts afresh, so two more gym ticks are needed.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Kind::Nothing, step(lock, STREET, in_marked_gym()).kind);
  EXPECT_EQ(Kind::Nothing, step(lock, STREET, outside()).kind);
  EXPECT_EQ(Kind::Nothing, step(lock, STREET, in_marked_gym()).kind);
  EXPECT_EQ(Kind::Start, step(lock, STREET, in_marked_gym()).kind) << "left once: the gym counts again";
}

TEST(WorkoutSteps, IdleTicksEndAnEquipmentWorkoutButNotInAGym) {
  LockState lock = jason_with_workout_preset();
  step(lock, STREET, outside());
  ASSERT_EQ(Kind::Start, step(lock, STREET, on_equipment()).kind);
  // Twenty ticks are far beyond the limit of six, which shows that time spent in a gym is not idle
  // even for a workout started by equipment. The six idle ticks that follow are five with no
  // result and one that finishes.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Kind::Nothing, step(lock, WORKOUT, in_marked_gym()).kind);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Kind::Nothing, step(lock, WORKOUT, outside()).kind) << i;
  WorkoutResult end = step(lock, WORKOUT, outside());
  ASSERT_EQ(Kind::Finished, end.kind);
  EXPECT_EQ(STREET, end.target);
  EXPECT_EQ("previous outfit", end.label);
  EXPECT_FALSE(end.state);
  EXPECT_FALSE(lock.workouts.contains("jason"));
}

TEST(WorkoutSteps, EnforcesThePresetWhileRunning) {
  LockState lock = jason_with_workout_preset();
  ASSERT_EQ(Kind::Start, step(lock, STREET, on_equipment()).kind);
  EXPECT_EQ(Kind::Nothing, step(lock, WORKOUT, on_equipment()).kind);
  // The tee in place of the sports top is the only difference from the preset, and one differing
  // piece is enough.
  WorkoutResult r = step(lock, items({TEE, SHORTS, SHOES}), on_equipment());
  EXPECT_EQ(Kind::Enforce, r.kind);
  EXPECT_EQ(WORKOUT, r.target);
}

TEST(WorkoutSteps, TheGameGymSwapAndTheChangeOutOfIt) {
  LockState lock = jason_with_workout_preset();
  const ItemList gym_clothes = items({SPORT_TOP, SHORTS, SHOES, 0x700});
  // Gives the lock a last seen outfit. The swap is recognised by comparing against it, and it also
  // becomes the outfit to return to.
  step(lock, STREET, outside());
  WorkoutResult r = step(lock, gym_clothes, outside());
  ASSERT_EQ(Kind::Start, r.kind);
  EXPECT_EQ(WorkoutReason::GameGymOutfitSwap, r.reason);
  EXPECT_EQ(STREET, lock.workouts["jason"].previous);
  // Standing in them: the preset is kept on.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Kind::Nothing, step(lock, WORKOUT, outside()).kind);
  // Into street clothes: too early at age 5, enforced; at age 6 it ends.
  EXPECT_EQ(Kind::Enforce, step(lock, STREET, outside()).kind);
  WorkoutResult end = step(lock, STREET, outside());
  ASSERT_EQ(Kind::Finished, end.kind);
  EXPECT_EQ(STREET, end.target);
}

TEST(WorkoutSteps, WhatCountsAsTheGamesGymClothes) {
  LockState lock = jason_with_workout_preset();
  constexpr uint32_t BAND = 0x700;
  struct Case {
    ItemList last_seen, worn;
    bool swap;
  };
  // Besides what is worn, the last seen outfit matters: there is no swap if it was already sports
  // clothes or is empty. A special piece such as the swimsuit also rules a swap out, even with a
  // sports top and shorts on.
  const Case cases[] = {
      {STREET, items({SPORT_TOP, SHORTS, SHOES, BAND}), true},
      {STREET, items({SPORT_TOP, JEANS, SHOES, BAND}), false},  // a sports top alone
      {STREET, items({SHORTS, SHOES, BAND}), true},             // the shirt off, sports shorts on
      {STREET, items({TEE, SHORTS, SHOES, BAND}), false},       // a shirt still on
      {STREET, WORKOUT, false},                                 // the preset itself
      {items({SPORT_TOP, SHORTS, SHOES, BAND}), items({SPORT_TOP, SHORTS, SHOES, 0x800}), false},
      {{}, items({SPORT_TOP, SHORTS, SHOES, BAND}), false},
      {STREET, items({SPORT_TOP, SHORTS, SWIMSUIT, BAND}), false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].swap, gym_swap_seen(lock, cases[i].last_seen, cases[i].worn, WORKOUT)) << "case " << i;
  EXPECT_TRUE(is_sports_outfit(lock, WORKOUT));
  EXPECT_TRUE(is_sports_outfit(lock, items({SHORTS, SHOES})));
  EXPECT_FALSE(is_sports_outfit(lock, items({TEE, SHORTS, SHOES})));
  // The same outfit fails just above; listing the tee as an extra sports top is what turns the
  // answer.
  lock.sports_top_extra = {TEE};
  EXPECT_TRUE(is_sports_outfit(lock, items({TEE, SHORTS, SHOES})));
}

TEST(WorkoutSteps, AGymSwapWalkedAwayFromCountsIdleTicks) {
  LockState lock = jason_with_workout_preset();
  step(lock, STREET, outside());
  ASSERT_EQ(Kind::Start, step(lock, items({SPORT_TOP, SHORTS, SHOES, 0x700}), outside()).kind);
  // The workout starts at the origin, and these two positions lie on either side of 8 units from
  // it. Ten near ticks leave the idle count untouched, so the far ticks still need all six.
  Detection far = outside();
  far.position = plinx::Position{8.1f, 0, 0};
  Detection near = outside();
  near.position = plinx::Position{7.9f, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Kind::Nothing, step(lock, WORKOUT, near).kind);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Kind::Nothing, step(lock, WORKOUT, far).kind);
  EXPECT_EQ(Kind::Finished, step(lock, WORKOUT, far).kind);
}

TEST(WorkoutSteps, SwimsuitWithSpecialOutfitsAllowed) {
  LockState lock = jason_with_workout_preset();
  const ItemList swim = items({SWIMSUIT, SHOES, TEE});
  EXPECT_EQ(Kind::Nothing, step(lock, swim, on_equipment()).kind);
  EXPECT_FALSE(lock.workouts.contains("jason"));
  ASSERT_EQ(Kind::Start, step(lock, STREET, on_equipment()).kind);
  // These are the first five idle ticks. The sixth drops the workout but answers Nothing instead
  // of Finished, so the swimsuit stays on.
  for (int i = 0; i < 5; ++i) step(lock, swim, outside());
  EXPECT_EQ(Kind::Nothing, step(lock, swim, outside()).kind) << "a finish in a swimsuit restores nothing";
  EXPECT_FALSE(lock.workouts.contains("jason"));
  // With special outfits no longer allowed, the swimsuit that held back a start at the top of this
  // test is treated like any other outfit.
  lock.allow_special = false;
  EXPECT_EQ(Kind::Start, step(lock, swim, on_equipment()).kind);
}

TEST(WorkoutSteps, NoPresetForgetsTheWorkoutSilently) {
  LockState lock = jason_with_workout_preset();
  ASSERT_EQ(Kind::Start, step(lock, STREET, on_equipment()).kind);
  // Storing an empty list leaves no preset. The next tick then drops the running workout without a
  // Finished, but still records what is worn as last seen.
  store_preset(lock, "jason", Preset::Workout, {});
  EXPECT_EQ(Kind::Nothing, step(lock, STREET, outside()).kind);
  EXPECT_FALSE(lock.workouts.contains("jason"));
  EXPECT_EQ(STREET, lock.last_seen["jason"]);
}

TEST(WorkoutSteps, TheLockedOutfitIsWhatAFinishGivesBack) {
  LockState lock = jason_with_workout_preset();
  lock.full = true;
  // The snapshot has shorts where the worn street outfit has jeans, so the target shows which of
  // the two a finish gives back. A full lock takes precedence over the outfit worn before the
  // workout.
  lock.snapshot = OutfitSnapshot{JASON_MODEL, items({TEE, SHORTS, SHOES})};
  step(lock, STREET, outside());
  ASSERT_EQ(Kind::Start, step(lock, STREET, on_equipment()).kind);
  for (int i = 0; i < 5; ++i) step(lock, WORKOUT, outside());
  WorkoutResult end = step(lock, WORKOUT, outside());
  ASSERT_EQ(Kind::Finished, end.kind);
  EXPECT_EQ(lock.snapshot->items, end.target);
  EXPECT_EQ("locked outfit", end.label);
}

}  // namespace
}  // namespace vestory
