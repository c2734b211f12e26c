// A host that runs several mods: copies of different libraries in one game, their hooks chained.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/sim.h"
#include "tests/support/support.h"

using gamesim::Sim;

namespace {

// Where in `lines` the first line with `needle` is, or -1.
long index_of(const std::vector<std::string>& lines, const std::string& needle) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(needle) != std::string::npos) return static_cast<long>(i);
  return -1;
}

}  // namespace

TEST(SeveralMods, TheHooksAreChainedAndEveryCopyTicksInTheChainsOrder) {
  Sim sim;
  sim.load_mods({gamesim::default_library_path(), test_support::test_mod_path()});
  ASSERT_EQ(2u, sim.mod_count());
  auto continues_to = [](const gamesim::ModCopy& copy) {
    uint64_t at;
    std::memcpy(&at, copy.link() + 24, sizeof at);
    return reinterpret_cast<void*>(at);
  };
  EXPECT_EQ(sim.mod(1).hook_address(), continues_to(sim.mod(0)));
  EXPECT_EQ(gamesim::game_cheat_input_address(), continues_to(sim.mod(1)));

  const uint64_t game_calls = sim.mod(0).game_calls();
  sim.frames(2);
  auto lines = sim.log_lines();
  long product = index_of(lines, "running plinx-outfit-lock 0.5.14 (mod 1 of 2)");
  long test_mod = index_of(lines, "running plinx-menu-test 0.0.1 (mod 2 of 2)");
  ASSERT_GE(product, 0);
  EXPECT_GT(test_mod, product) << "the game calls the first copy's hook, which goes on into the second's";

  // Each frame the second copy takes an input for its menu: the chain reaches it every time.
  ASSERT_EQ(0, sim.mod(1).queue_action("menu"));
  sim.frames(5);
  ASSERT_GE(test_support::count_starting(sim.log_lines(), "menu: page \"Test menu\""), 1u);
  for (int frame = 0; frame < 3; ++frame) {
    size_t downs = test_support::count_lines(sim.log_lines(), "menu: Down");
    ASSERT_EQ(0, sim.mod(1).queue_action("nav_down"));
    sim.frames(1);
    EXPECT_EQ(downs + 1, test_support::count_lines(sim.log_lines(), "menu: Down")) << "frame " << frame;
  }
  EXPECT_EQ(game_calls + sim.frame_count(), sim.mod(0).game_calls()) << "the game's own function runs once a frame";
}
