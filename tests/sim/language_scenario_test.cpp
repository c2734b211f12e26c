// Switching the game's own language, through the real library in the simulated game.
#include <gtest/gtest.h>

#include "sim/sim.h"
#include "tests/support/support.h"

using gamesim::Sim;
using gamesim::SimOptions;
using test_support::count_containing;

namespace {

// Pastes the language between quotes without escaping it, so a value must hold no quote or
// backslash of its own.
SimOptions asking_for(const std::string& language) {
  SimOptions o;
  o.settings_text = "[plinx]\ngame_language = \"" + language + "\"\n";
  return o;
}

}  // namespace

TEST(GameLanguage, SwitchesAndThenReportsTheGameRunningInIt) {
  // The spaces and capitals are deliberate: the setting must still match German.
  Sim sim(asking_for(" GERMAN "));
  sim.load_mod();
  sim.frames(2);
  EXPECT_TRUE(sim.has_log("language: switching to German (de)"));
  EXPECT_EQ(1, sim.settings().applies());
  sim.advance_ms(2000);
  EXPECT_EQ(2u, sim.settings().language_id());
  EXPECT_TRUE(sim.has_log("language: the game runs in German (de)"));
  EXPECT_EQ(1u, count_containing(sim.log_lines(), "language: switching to"));
  // Five more seconds show that the switch is applied once and not repeated after the game reports
  // the new language.
  sim.advance_ms(5000);
  EXPECT_EQ(1, sim.settings().applies());
}

TEST(GameLanguage, OutcomesThatEndTheStep) {
  struct Case {
    const char* setting;
    void (*arrange)(Sim&);
    // Simulated time to run, chosen to pass the wait under test: 61000 outlasts the wait for the
    // language table and 301000 the wait for busy settings, while the cases settled at once need
    // only 100.
    uint64_t run_ms;
    const char* line;
  } cases[] = {
      {"en", [](Sim&) {}, 100, "language: the game runs in English (en)"},
      {"klingon", [](Sim&) {}, 100,
       "language: `klingon` is not one of the game's languages (american, french, german, italian, spanish, brazilian, "
       "polish, russian, korean, chinese, japanese, mexican, chinesesimp, turkish)"},
      {"turkce", [](Sim&) {}, 100, "language: switching to Turkish (tr), which this edition doesn't offer by itself"},
      {"fr", [](Sim& s) { s.settings().set_table_present(false); }, 61000,
       "language: the game's language table did not show up (another game build?); `plinx.game_language` ignored"},
      {"fr", [](Sim& s) { s.settings().set_table_malformed(true); }, 61000,
       "language: the game's language table did not show up (another game build?); `plinx.game_language` ignored"},
      {"fr", [](Sim& s) { s.settings().set_busy(true); }, 301000,
       "language: the game's settings stayed busy; `plinx.game_language` ignored"},
      {"fr", [](Sim& s) { s.settings().set_settings_reachable(false); }, 301000,
       "language: the game's settings stayed busy; `plinx.game_language` ignored"},
      {"fr", [](Sim& s) { s.image().write_guard(gamesim::build::GUARD_APPLY_SETTINGS, false); }, 100,
       "language: can't switch on this game build; `plinx.game_language` ignored"},
  };
  for (const auto& c : cases) {
    Sim sim(asking_for(c.setting));
    // The fault is arranged before the mod loads, so no frame ever sees a healthy game. A count of
    // exactly one below also rules out a line repeated on each try.
    c.arrange(sim);
    sim.load_mod();
    sim.set_frame_ms(50);
    sim.advance_ms(c.run_ms);
    EXPECT_EQ(1u, count_containing(sim.log_lines(), c.line)) << c.setting << ": " << c.line;
  }
}

// A name fills its whole field: 64 characters need no terminator.
TEST(GameLanguage, ANameOfSixtyFourCharactersIsRead) {
  const std::string name(64, 'k');
  Sim sim(asking_for(name));
  auto languages = gamesim::default_game_languages();
  // The setting equals only the fourth string, so the match has to come from that field, read at
  // its full 64 characters.
  languages.push_back({14, true, {"klingon", "Klingon", "tlh", name}});
  sim.settings().set_languages(languages);
  sim.load_mod();
  sim.advance_ms(2000);
  EXPECT_TRUE(sim.has_log("language: switching to Klingon (tlh)"));
  EXPECT_EQ(14u, sim.settings().language_id());
}

TEST(GameLanguage, TriesAreCountedTwiceASecond) {
  Sim sim(asking_for("fr"));
  sim.settings().set_table_present(false);
  sim.load_mod();
  sim.advance_ms(59400);  // tries at 16, 516, ..., 59016: 119 of them
  EXPECT_EQ(0u, count_containing(sim.log_lines(), "did not show up"));
  // The table appears at 59400 ms, before the 120th try falls due at 59516. The next second covers
  // that try, which must still be allowed to switch.
  sim.settings().set_table_present(true);
  sim.advance_ms(1000);
  EXPECT_TRUE(sim.has_log("language: switching to French (fr)"));
}

TEST(GameLanguage, OtherGameCodeKeepsSwitchingOff) {
  SimOptions o = asking_for("fr");
  // The guard is broken in the options, before the simulated image is built, so the mod meets the
  // foreign code from the start.
  o.image.broken_guards = {gamesim::build::GUARD_LANGUAGE_TABLE};
  Sim sim(o);
  sim.load_mod();
  sim.set_frame_ms(100);
  sim.advance_ms(61000);
  // Two separate lines are expected, once each: the code mismatch, and later the wait for the
  // table running out. Neither may lead to an apply.
  EXPECT_EQ(1u, count_containing(sim.log_lines(),
                                 "language: game code differs from the measured build; language switching stays off"));
  EXPECT_EQ(1u, count_containing(sim.log_lines(), "did not show up (another game build?)"));
  EXPECT_EQ(0, sim.settings().applies());
}

TEST(GameLanguage, AutoLeavesTheGameAlone) {
  // Matched without regard to case, and silent: not even a line naming the running language is
  // logged.
  Sim sim(asking_for("Auto"));
  sim.load_mod();
  sim.advance_ms(2000);
  EXPECT_EQ(0u, count_containing(sim.log_lines(), "language:"));
  EXPECT_EQ(0, sim.settings().applies());
}
