// Outfit Lock's saving through a runtime built by hand: the store keys written and removed,
// the four mod settings, and the delayed save that only the last of a burst performs.
#include <gtest/gtest.h>

#include "framework/plinx/runtime.h"
#include "mod/lock/lock.h"
#include "tests/support/hand_runtime.h"

namespace vestory {
namespace {

class LockStorage : public test_support::HandRuntime {
 protected:
  void SetUp() override { start({}); }
  std::optional<std::string> stored(std::string_view key) { return rt->store.get_text(sim->now_ms(), key); }
  // Ticks until at least ms of simulated time have passed; the last tick may overshoot the end.
  void run_ms(uint64_t ms) {
    for (uint64_t end = sim->now_ms() + ms; sim->now_ms() < end;) tick();
  }
};

TEST_F(LockStorage, SaveWritesAndRemovesTheKeys) {
  plinx::ModContext ctx(*rt, sim->now_ms());
  ASSERT_TRUE(ctx.store().set_text("outfit_lock.home_pos", "1,2,3").ok());
  ASSERT_TRUE(ctx.store().set_text("outfit_lock.model", "00000000000000aa").ok());
  ASSERT_TRUE(ctx.store().set_text("outfit_lock.preset.gym.jason", "1:0").ok());  // not the lock's to remove
  LockState lock;
  // The Shoes lock is bit 5 of the slots value, hence the 32 below.
  lock.slot_locks[size_t(LockSlot::Shoes)] = true;
  lock.homes = {{1, 2, 3, 18}};
  lock.presets["lucia"][size_t(Preset::Workout)] = {{7, 1}};
  save_lock_state(ctx, lock);
  EXPECT_EQ(stored("outfit_lock.slots"), "32");
  EXPECT_EQ(stored("outfit_lock.notify"), "true");
  EXPECT_EQ(stored("outfit_lock.homes"), "1.00,2.00,3.00,18");
  EXPECT_EQ(stored("outfit_lock.preset.workout.lucia"), "00000007:1");
  EXPECT_EQ(stored("outfit_lock.preset.gym.jason"), "1:0");
  // home_pos goes because homes replaces it, and model because this lock has no snapshot; both
  // were set above. The others were never stored and must not be created.
  for (std::string_view gone : {"outfit_lock.home_pos", "outfit_lock.model", "outfit_lock.items", "outfit_lock.gyms",
                                "outfit_lock.preset.home.lucia", "vestory.lock_enabled"})
    EXPECT_EQ(stored(gone), std::nullopt) << gone;
}

TEST_F(LockStorage, SwitchesFileHoldsTheFourSettings) {
  plinx::ModContext ctx(*rt, sim->now_ms());
  LockState lock;
  lock.home_switch_mode = HomeSwitchMode::OutsideOnly;
  lock.auto_workout = false;
  save_lock_switches_file(ctx, lock);
  EXPECT_EQ(ctx.settings().get_text("home_switch_mode"), "outside_only");
  EXPECT_EQ(ctx.settings().get_bool("auto_workout"), false);
  // Still at its default and written all the same: the four settings are saved together, not just
  // the changed ones.
  EXPECT_EQ(ctx.settings().get_bool("home_exit_buffer"), true);
  EXPECT_EQ(ctx.settings().get_text("workout_mode"), "equipment_and_gyms");
}

TEST_F(LockStorage, ABurstOfDelayedSavesSavesOnceAfterTheLast) {
  Holders h;
  auto schedule = [&](bool other_lead) {
    // The borrow ends with this statement, before schedule_save is given the same holders.
    h.lock.borrow()->other_lead = other_lead;
    plinx::ModContext ctx(*rt, sim->now_ms());
    schedule_save(ctx, h);
  };
  schedule(true);
  run_ms(1000);
  schedule(false);
  run_ms(1000);  // the first one's time has come and gone
  EXPECT_EQ(stored("outfit_lock.other_lead"), std::nullopt);
  // The second save was asked for about 1000 ms ago and hasn't run yet. Since 600 ms more are
  // enough, the delay lies between about 1000 and 1600 ms.
  run_ms(600);
  EXPECT_EQ(stored("outfit_lock.other_lead"), "false");
  // The counter went up once for each of the two requests, although one save ran.
  EXPECT_EQ(h.lock.borrow()->save_generation, 2u);
}

}  // namespace
}  // namespace vestory
