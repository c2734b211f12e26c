// The shell's planning of the shared tick task, on a hand-built runtime: a part switch or a
// setting that changes whether a tool needs the task plans or cancels it.
#include <gtest/gtest.h>

#include "framework/plinx/mod_api.h"
#include "mod/shell.h"
#include "tests/support/hand_runtime.h"

namespace {

class ShellTasks : public test_support::HandRuntime {
 protected:
  void SetUp() override { start({}); }
  bool planned() { return h.tick_task.borrow()->planned(); }
  vestory::Holders h;
};

}  // namespace

TEST_F(ShellTasks, SwitchingOutfitLayersOnStartsTheTickTaskWhenFreeLayeringIsOn) {
  h.lock.borrow()->enabled = false;  // Outfit Lock never needs the task here
  h.layers.borrow()->free_layering = true;
  {
    plinx::ModContext ctx(*rt, sim->now_ms());
    vestory::plan_tick_task(ctx, h);
  }
  EXPECT_FALSE(planned()) << "Outfit Layers is off";
  {
    plinx::ModContext ctx(*rt, sim->now_ms());
    vestory::set_part_enabled(ctx, h, vestory::ModPart::Layers, true);
    EXPECT_EQ(true, ctx.store().get_bool("vestory.layers_enabled"));
  }
  EXPECT_EQ(std::vector<std::string>{"Outfit Layers: ON"}, sim->feed().notifications());
  ASSERT_TRUE(planned());
  plinx::TaskId id = h.tick_task.borrow()->id();
  {
    plinx::ModContext ctx(*rt, sim->now_ms());
    vestory::plan_tick_task(ctx, h);
  }
  EXPECT_EQ(id, h.tick_task.borrow()->id()) << "planned once";

  h.layers.borrow()->free_layering = false;
  {
    plinx::ModContext ctx(*rt, sim->now_ms());
    vestory::plan_tick_task(ctx, h);
  }
  EXPECT_FALSE(planned()) << "no longer needed: cancelled";
  h.layers.borrow()->pinned = vestory::OutfitSnapshot{};
  {
    plinx::ModContext ctx(*rt, sim->now_ms());
    vestory::plan_tick_task(ctx, h);
  }
  EXPECT_TRUE(planned()) << "a pinned base needs it too";
  {
    plinx::ModContext ctx(*rt, sim->now_ms());
    vestory::set_part_enabled(ctx, h, vestory::ModPart::Layers, false);
  }
  EXPECT_FALSE(planned());
  EXPECT_EQ((std::vector<std::string>{"Outfit Layers: ON", "Outfit Layers: OFF"}), sim->feed().notifications());
}
