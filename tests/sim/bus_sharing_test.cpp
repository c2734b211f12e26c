// Copies of the framework sharing one mod bus in the simulated game: the controller chord's
// host and its picker, the input claim, the controller snapshot and the line of button prompts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim.h"
#include "tests/support/support.h"

using gamesim::Sim;
using test_support::TestMod;
namespace pad = gamesim::pad;
namespace vk = gamesim::vk;

namespace {

constexpr uint16_t CHORD = pad::VIEW | pad::DPAD_DOWN;  // the default chord

size_t count(const Sim& sim, const std::string& line) { return test_support::count_lines(sim.log_lines(), line); }

std::string menu_title(Sim& sim) {
  const gamesim::Screen* screen = sim.ui().visible_menu();
  return screen ? screen->title : std::string();
}

void press_buttons(Sim& sim, uint16_t buttons, uint64_t ms) {
  sim.pad_hold(buttons);
  sim.advance_ms(ms);
  sim.pad_release(buttons);
  sim.frames(6);
}

// The help messages posted with exactly this text.
size_t help_posts(Sim& sim, const std::string& text) {
  size_t n = 0;
  for (const auto& m : sim.feed().messages()) n += m.kind == 4 && m.text == text;
  return n;
}

// Copies find a bus only where its fixed addresses can be had.
class BusSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gamesim::bus_addresses_available()) GTEST_SKIP() << gamesim::BUS_ADDRESSES_HELD;
  }
};

}  // namespace

TEST_F(BusSharing, ThePickerOnTheHostOpensTheOtherCopysMenuThroughItsEntry) {
  Sim sim;
  sim.load_mods({gamesim::default_library_path(), test_support::test_mod_path()});
  sim.advance_ms(1200);
  EXPECT_EQ(2u, count(sim, "pad menu: View + DPadDown held 600 ms, hosted by plinx-outfit-lock"))
      << "each copy names the first copy as the chord's host, once";

  press_buttons(sim, CHORD, 700);
  EXPECT_EQ(1u, count(sim, "pad menu: picker with 2 mod menus"));
  const gamesim::Screen* picker = sim.ui().visible_menu();
  ASSERT_NE(nullptr, picker);
  EXPECT_EQ("Plinx Mods", picker->title);
  ASSERT_EQ(2u, picker->rows.size());
  EXPECT_EQ("plinx-menu-test", picker->rows[0].label);
  EXPECT_EQ("plinx-outfit-lock", picker->rows[1].label);

  press_buttons(sim, pad::A, 50);
  EXPECT_EQ("Test menu", menu_title(sim)) << "the other copy ran its menu action, asked through the bus";
  EXPECT_EQ(0u, test_support::count_containing(sim.log_lines(), "didn't open its menu"));
}

TEST_F(BusSharing, ACopyThatStoppedIsNoHostAndRefusesToOpenItsMenu) {
  Sim sim;
  sim.load_mods({test_support::test_mod_path(), gamesim::default_library_path()});
  sim.advance_ms(1200);
  EXPECT_EQ(2u, count(sim, "pad menu: View + DPadDown held 600 ms, hosted by plinx-menu-test"));

  // The host stops calling the test mod: 5000 ms later it no longer runs, and the product,
  // whose menu the test mod's comes before on the bus, takes the chord over.
  sim.pass_over_mod(0);
  sim.advance_ms(6500);
  EXPECT_EQ(1u, count(sim,
                      "pad menu: this mod hosts the chord, View + DPadDown held 600 ms (its menu moved first on the "
                      "bus for older mods)"));

  press_buttons(sim, CHORD, 700);
  EXPECT_EQ(1u, count(sim, "pad menu: picker with 2 mod menus"));
  ASSERT_EQ("Plinx Mods", menu_title(sim));
  press_buttons(sim, pad::A, 50);  // the first row: the test mod
  EXPECT_EQ(1u, count(sim, "pad menu: plinx-menu-test didn't open its menu"));
  EXPECT_EQ("", menu_title(sim));
}

TEST_F(BusSharing, TheInputClaimOfOneCopyKeepsTheOtherCopysHotkeysOut) {
  gamesim::SimOptions options;
  options.settings_text = "[keys]\nhello = \"Down\"\n";
  Sim sim(options);
  sim.load_mods({gamesim::default_library_path(), test_support::test_mod_path()});
  if (!sim.input().keys_reach_user32()) GTEST_SKIP() << "another program's window has the keyboard";
  sim.advance_ms(1200);
  const std::string hello = "test mod: hello from plinx-menu-test";

  // The test mod's menu is open: the product's F7 opens nothing.
  ASSERT_EQ(0, sim.mod(1).queue_action("menu"));
  sim.advance_ms(200);  // its movie loads first
  ASSERT_EQ("Test menu", menu_title(sim));
  sim.tap(vk::F7, 3, 10);
  EXPECT_EQ("Test menu", menu_title(sim));
  ASSERT_EQ(0, sim.mod(1).queue_action("menu"));
  sim.advance_ms(400);  // the claim ends 350 ms after the menu closed
  ASSERT_EQ("", menu_title(sim));
  sim.tap(vk::F7, 3, 10);
  sim.advance_ms(200);
  ASSERT_NE("", menu_title(sim)) << "the product's menu, once the test mod let go";

  // The product's menu is open: Down moves its cursor and fires nothing in the test mod.
  size_t downs = count(sim, "menu: Down");
  sim.tap(vk::DOWN, 3, 10);
  EXPECT_EQ(downs + 1, count(sim, "menu: Down"));
  EXPECT_EQ(0u, count(sim, hello));
  sim.tap(vk::F7, 3, 10);
  sim.advance_ms(400);
  ASSERT_EQ("", menu_title(sim));
  sim.tap(vk::DOWN, 3, 10);
  EXPECT_EQ(1u, count(sim, hello));
}

#if !defined(_WIN32)
// The simulated XInput exists on Linux only: under Windows every copy reads the same game pads.
TEST_F(BusSharing, ACopyWithoutAControllerOfItsOwnUsesTheSnapshotAnotherPublishes) {
  Sim sim;  // the test's pad on XInput only
  gamesim::set_xinput_presence(gamesim::LibraryPresence::Missing);
  sim.load_mods({gamesim::default_library_path(), test_support::test_mod_path()});
  sim.frames(3);  // each copy looked XInput up once, and found none
  gamesim::set_xinput_presence(gamesim::LibraryPresence::Loaded);
  ASSERT_EQ(0, sim.mod(0).unload());
  sim.reload_mod(0, gamesim::default_library_path());  // a fresh product finds it
  sim.advance_ms(1200);

  ASSERT_EQ(0, sim.mod(1).queue_action("menu"));
  sim.advance_ms(200);  // its movie loads first
  ASSERT_EQ("Test menu", menu_title(sim));
  EXPECT_EQ(1u, test_support::count_starting(sim.log_lines(), "menu opened; pad sources: xinput/bus none,"));
  press_buttons(sim, pad::DPAD_DOWN, 50);
  press_buttons(sim, pad::DPAD_DOWN, 50);
  EXPECT_EQ(2u, count(sim, "menu: Down")) << "the test mod's menu moved on the product's reading";
}
#endif

TEST_F(BusSharing, TwoCopiesShowOneLineOfPromptsDrawnByTheLowestOwner) {
  Sim sim;
  sim.load_mods({test_support::test_mod_path(), test_support::test_mod_path(TestMod::Two)});
  sim.frames(3);
  ASSERT_EQ(0, sim.mod(0).queue_action("prompt"));
  ASSERT_EQ(0, sim.mod(1).queue_action("prompt"));
  sim.frames(3);
  const std::string both = "(A) Pick plinx-menu-test   (A) Pick plinx-menu-test-two";
  EXPECT_EQ(std::vector<std::string>{both}, sim.feed().help());
  EXPECT_EQ(1u, help_posts(sim, both)) << "only one copy draws the shared line";

  // The first copy's prompt expires; the second keeps its own and now draws.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(0, sim.mod(1).queue_action("prompt"));
    sim.advance_ms(500);
  }
  const std::string second = "(A) Pick plinx-menu-test-two";
  EXPECT_EQ(std::vector<std::string>{second}, sim.feed().help());
  EXPECT_EQ(1u, help_posts(sim, second));

  // The first copy's prompt again: it draws the line it drew before, over the second's.
  ASSERT_EQ(0, sim.mod(0).queue_action("prompt"));
  ASSERT_EQ(0, sim.mod(1).queue_action("prompt"));
  sim.frames(3);
  EXPECT_EQ(std::vector<std::string>{both}, sim.feed().help());
  EXPECT_EQ(2u, help_posts(sim, both));

  // Unloading the drawing copy takes its prompt off the shared board and its line off the
  // screen; the other copy draws its own from its next tick.
  ASSERT_EQ(0, sim.mod(0).unload());
  EXPECT_TRUE(sim.feed().help().empty());
  sim.frames(3);
  EXPECT_EQ(std::vector<std::string>{second}, sim.feed().help());
}

TEST_F(BusSharing, PromptsUsePlayStationNamesWhileThePromptsPackageRuns) {
  Sim sim;
  sim.load_mods({test_support::test_mod_path(), test_support::test_mod_path(TestMod::PlayStationPrompts)});
  sim.frames(3);
  ASSERT_EQ(0, sim.mod(0).queue_action("prompt"));
  sim.frames(3);
  EXPECT_EQ(std::vector<std::string>{"(Cross) Pick plinx-menu-test"}, sim.feed().help());
}
