// Outfit Lock's saved state restored by the real library at start, from a store.txt and a
// settings.toml the game's folder held before the game started.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sim/sim.h"
#include "tests/support/support.h"

namespace {

const std::string STORE = "mods/plinx-outfit-lock/store.txt";
const std::string SETTINGS = "mods/plinx-outfit-lock/settings.toml";
constexpr std::string_view RESTORED_NOTE = "Outfit Lock: restored saved snapshot";

// One start of the game: the files it finds and what the library must log and notify. note says
// whether the player is told of a restored snapshot, which here goes with having both a model and
// items.
struct Case {
  std::string name;
  std::string store;     // lines after the header
  std::string settings;  // settings.toml, or nothing
  std::string line;      // the restored-state line after "outfit-lock: restored saved state ("
  bool note;
  std::string also = {};  // another log line the load gives
};

TEST(LockRestore, TheSavedStateComesBackAtStart) {
  // The end of the log line for cases that leave these settings at their defaults; a case that
  // changes one spells the line out.
  const std::string defaults_tail =
      "auto_home=false, home_mode=both, exit_buf=true, auto_workout=true, workout_mode=equipment_and_gyms, gyms=0, "
      "homes=[])";
  // Slots 5 with a model and items comes back as mask=0x05, while the same slots without a model
  // give 0x00 and no notification. In the settings case "outside" beats the store's "both", and
  // the Home "1,2,3" gets the default radius of 18. The damaged full switch falls back to false
  // without losing the snapshot beside it.
  const Case cases[] = {
      {"no outfit_lock. key", "layers.rules_bits\t7\n", "",
       "0 locked items, full=false, clothing_only=false, clear_heat=false, mask=0x00, " + defaults_tail, false},
      {"slots without a model", "outfit_lock.slots\t5\noutfit_lock.items\t00000001:0\n", "",
       "0 locked items, full=false, clothing_only=false, clear_heat=false, mask=0x00, " + defaults_tail, false},
      {"slots with a snapshot",
       "outfit_lock.slots\t5\noutfit_lock.model\tfbf1dae41545b75d\noutfit_lock.items\t00000001:0,00000002:0\n", "",
       "2 locked items, full=false, clothing_only=false, clear_heat=false, mask=0x05, " + defaults_tail, true},
      {"the setting over the store", "outfit_lock.home_switch_mode\tboth\noutfit_lock.homes\t1,2,3\n",
       "[mod]\nhome_switch_mode = \"outside\"\n",
       "0 locked items, full=false, clothing_only=false, clear_heat=false, mask=0x00, auto_home=false, "
       "home_mode=outside_only, exit_buf=true, auto_workout=true, workout_mode=equipment_and_gyms, gyms=0, "
       "homes=[1.00,2.00,3.00,18])",
       false},
      {"a damaged value",
       "outfit_lock.full\tperhaps\noutfit_lock.model\tfbf1dae41545b75d\noutfit_lock.items\t00000001:0\n"
       "outfit_lock.auto_home_outside\ttrue\n",
       "",
       "1 locked items, full=false, clothing_only=false, clear_heat=false, mask=0x00, auto_home=true, home_mode=both, "
       "exit_buf=true, auto_workout=true, workout_mode=equipment_and_gyms, gyms=0, homes=[])",
       true, "outfit-lock: outfit_lock.full: unreadable value \"perhaps\" skipped, false kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from time zero with its own Sim, which is destroyed at the end of the round
    // before the next is made.
    gamesim::Host::get().set_time_us(0);
    gamesim::Sim sim;
    sim.files().write(STORE, "# Plinx store 1\n" + c.store);
    if (!c.settings.empty()) sim.files().write(SETTINGS, c.settings);
    sim.load_mod();
    sim.advance_ms(3000);
    const std::string want = "outfit-lock: restored saved state (" + c.line;
    auto lines = sim.log_lines();
    // Exactly one: a missing line and a state restored twice both fail.
    EXPECT_EQ(test_support::count_lines(lines, want), 1u) << want;
    if (!c.also.empty()) {
      EXPECT_EQ(test_support::count_lines(lines, c.also), 1u) << c.also;
    }
    auto notes = sim.feed().notifications();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), RESTORED_NOTE), c.note ? 1 : 0);
    const std::string after = sim.files().read(STORE);  // the shell's carry-over writes it at once
    // Takes the case's store line by line, newline included, so a saved 5 is not found inside 50.
    // Values the load rejected, such as "perhaps" or slots without a model, have to survive in the
    // file as well.
    for (size_t pos = 0, end; (end = c.store.find('\n', pos)) != std::string::npos; pos = end + 1)
      EXPECT_NE(after.find(c.store.substr(pos, end + 1 - pos)), std::string::npos) << "a load changes no saved value";
    sim.advance_ms(10000);  // a restore the lock started has run its course
    // These checks come after the extra ten seconds because a restore in progress may still hold
    // outfit numbers.
    EXPECT_TRUE(sim.outfits().leaks().empty()) << "every outfit number is released";
    EXPECT_TRUE(sim.outfits().double_releases().empty()) << "and released once";
  }
}

}  // namespace
