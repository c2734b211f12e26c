// Menus through the real library (built with a small test mod) in the simulated game: the
// movie loaded into the game's UI, pages on the screen, the prompt, unloading and a reload.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sim/sim.h"
#include "tests/support/support.h"

using gamesim::ModCopy;
using gamesim::Sim;
using gamesim::SimOptions;

namespace {

// The scene key of the first copy's menu movie. A reloaded copy is expected to use this plus
// 0x10000, that is 0x504D4E58.
constexpr uint32_t KEY0 = 0x504C4E58;

// Fixture for the menu tests. There is no simulation until a test calls boot(), because the
// options differ between tests. After that act() queues one of the test mod's named actions and
// runs the frames it needs, and the results are read from the log and from the game's UI.
class MenuScenario : public ::testing::Test {
 protected:
  void SetUp() override { gamesim::Host::get().set_time_us(0); }

  void boot(SimOptions o = {}) {
    // Assigning the new Sim alone would build it while the old one still exists; the reset
    // destroys the old one first.
    sim.reset();  // one game process at a time
    sim = std::make_unique<Sim>(std::move(o));
    sim->load_mod(test_support::test_mod_path());
    sim->frames(2);
    ASSERT_TRUE(sim->has_log("running plinx-menu-test 0.0.1")) << "the test mod's copy started";
  }
  // An action queued from outside runs in the next frame.
  void act(const char* name, uint32_t frames = 1) {
    // If the action isn't accepted this returns without running a frame, but the calling test
    // continues.
    ASSERT_EQ(0, sim->mod()->queue_action(name)) << name;
    sim->frames(frames);
  }
  size_t count(const std::string& text) const { return test_support::count_lines(sim->log_lines(), text); }
  const gamesim::Screen& screen(const char* name = "plinx_menu") {
    // Stands in when the screen doesn't exist, so that the test records a failure and goes on
    // instead of following a null pointer.
    static const gamesim::Screen none;
    const gamesim::Screen* s = sim->ui().screen(name);
    EXPECT_NE(nullptr, s) << name;
    return s ? *s : none;
  }
  // Run at the end of a test, as it looks at all calls recorded so far: each must have been made
  // with the UI locked.
  void expect_clean_calls() {
    for (const auto& c : sim->ui().calls()) EXPECT_TRUE(c.locked) << c.member;
    for (const auto& e : sim->ui().protocol_errors()) ADD_FAILURE() << e;
  }

  std::unique_ptr<Sim> sim;
};

}  // namespace

TEST_F(MenuScenario, OpensOnTheGameScreenMovesAndCloses) {
  boot();
  // Loading the movie, putting it on the screen and showing the page take more than one frame, so
  // opening gets five.
  act("menu", 5);
#if defined(_WIN32)
  // Under Wine: the real XInput sees no controller and there is no gameinput.dll.
  EXPECT_EQ(1u, count("menu opened; pad sources: xinput/bus none, gameinput no GameInputCreate, game pad idle, "
                      "keyboard idle"));
#else
  EXPECT_EQ(1u, count("menu opened; pad sources: xinput/bus idle, gameinput no reading, game pad idle, keyboard idle"));
#endif
  EXPECT_EQ(1u, count("menu: movie loaded"));
  EXPECT_EQ(1u, count("menu: on screen"));
  EXPECT_EQ(1u, count("menu: shown"));
  // The log keeps the tab in the label, while the row on the screen has a space in its place.
  EXPECT_EQ(1u, count("menu: page \"Test menu\" [en]: Switch | Search | Tab\there"));
  auto movies = sim->ui().movies();
  ASSERT_EQ(1u, movies.size());
  EXPECT_EQ("plinx_menu", movies[0].name);
  EXPECT_EQ(KEY0, movies[0].scene_key);
  EXPECT_TRUE(movies[0].attached);
  const gamesim::Screen& s = screen();
  EXPECT_TRUE(s.visible);
  EXPECT_EQ("Test menu", s.title);
  EXPECT_EQ("1/3", s.counter);
  EXPECT_EQ((std::vector<gamesim::ScreenRow>{{'0', "Switch", ""}, {'s', "Search", ""}, {'a', "Tab here", "value"}}),
            s.rows);
  EXPECT_EQ("Turns a thing on and off.", s.description);

  // Remembers the number of calls of every name, for the idle check below and for the sum after
  // the first two inputs.
  size_t calls = sim->ui().call_count();
  sim->frames(20);
  EXPECT_EQ(calls, sim->ui().call_count()) << "an unchanged page makes no movie call";
  act("nav_select");
  EXPECT_EQ(1u, count("menu: Select"));
  EXPECT_EQ(1u, count("test mod: event Toggled row 0 page 0"));
  EXPECT_EQ('1', screen().rows[0].kind) << "the switch shows its new state";
  act("nav_down");
  EXPECT_EQ(1, screen().cursor);
  // Toggling and moving the cursor add one call each. Since `calls` counts every name, the sum
  // holds only if opening the menu made no other kind of call.
  EXPECT_EQ(calls + 2, sim->ui().call_count("root.plinx_set"));

  // Into the search page and type: the sub line shows the text.
  act("nav_select");
  act("type_x");
  EXPECT_EQ(1u, count("test mod: event SearchChanged row 0 page 5"));
  EXPECT_EQ("x", *screen().search);
  EXPECT_TRUE(screen().rows.empty());
  // With no row left to stand on, the cursor is -1 and not 0.
  EXPECT_EQ(-1, screen().cursor);
  EXPECT_EQ("No matches", screen().no_matches_label);

  act("nav_back");  // the search page (it has notify)
  act("nav_back");  // the last page: the menu
  EXPECT_EQ(1u, count("test mod: event PageClosed row 0 page 5"));
  EXPECT_EQ(1u, count("test mod: event MenuClosed row 0 page 0"));
  EXPECT_EQ(1u, count("menu: closed"));
  EXPECT_EQ(1u, count("test mod: closed"));
  EXPECT_FALSE(screen().visible);
  EXPECT_EQ(1u, sim->ui().call_count("root.plinx_hide"));

  // The action toggles: open again reuses the movie; the same action closes it.
  act("menu", 2);
  // The counts run over the whole test: the second opening adds a "shown" line, but "movie loaded"
  // stays at 1.
  EXPECT_EQ(2u, count("menu: shown"));
  EXPECT_EQ(1u, count("menu: movie loaded"));
  act("menu", 2);
  EXPECT_EQ(2u, count("test mod: event MenuClosed row 0 page 0"));
  EXPECT_EQ(2u, count("test mod: closed"));
  expect_clean_calls();
}

TEST_F(MenuScenario, TextPromptAnswersWithTheTypedText) {
  boot();
  act("ask", 5);
  EXPECT_EQ("Name it", screen().title);
  // The prompt starts with a text already filled in, and typing adds to its end.
  EXPECT_EQ("Sunday", *screen().search);
  ASSERT_EQ(2u, screen().rows.size());
  EXPECT_EQ("Sunday", screen().rows[0].value);
  act("type_x");
  EXPECT_EQ("Sundayx", screen().rows[0].value);
  act("nav_select");
  EXPECT_EQ(1u, count("test mod: answer Sundayx"));
  EXPECT_FALSE(screen().visible);
  EXPECT_EQ(0u, count("test mod: closed")) << "the prompt is not the mod's menu";

  act("menu", 5);
  // The prompt can't replace the open menu, but the one who asked still gets an answer, (none),
  // and isn't left waiting.
  act("ask");
  EXPECT_EQ(1u, count("text prompt `Name it`: not shown, the mod's menu is open"));
  EXPECT_EQ(1u, count("test mod: answer (none)"));
  expect_clean_calls();
}

TEST_F(MenuScenario, GameUiNotUpRefusesTheMenuForGood) {
  SimOptions o;
  // Must be set before boot(), which builds the simulation from these options.
  o.ui.ui_up = false;
  boot(o);
  act("menu", 3);
  EXPECT_EQ(1u, count("menu: can't be shown: the game's UI isn't up yet"));
  EXPECT_EQ(0u, count("test mod: event MenuClosed row 0 page 0")) << "the pages are dropped, not closed";
  EXPECT_EQ(1u, count("menu: closed"));
  EXPECT_EQ(1u, count("test mod: closed"));
  // The UI comes up too late: the first refusal is remembered, so both later tries are turned down
  // without loading a movie.
  sim->ui().set_ui_up(true);
  act("menu", 3);
  act("menu", 3);
  EXPECT_EQ(2u, count("menu: not opened, it can't be shown (see the earlier `menu:` line)"));
  EXPECT_TRUE(sim->ui().movies().empty());
}

TEST_F(MenuScenario, UnloadHidesWithoutTellingTheMenuAndAReloadTakesTheNextKey) {
  boot();
  // Puts a picture on the image layer before the menu opens, so that unloading has two things to
  // clean up.
  act("picture", 5);
  act("menu", 5);
  ASSERT_TRUE(screen().visible);
  ASSERT_EQ(1u, sim->ui().pictures("plinx_images_0")->size());
  EXPECT_EQ("pictures/a.png", (*sim->ui().pictures("plinx_images_0"))[0].path);
  EXPECT_EQ("120.5", (*sim->ui().pictures("plinx_images_0"))[0].y);

  EXPECT_EQ(0, sim->mod()->unload());
  EXPECT_FALSE(screen().visible) << "unloading hides the menu";
  EXPECT_TRUE(sim->ui().pictures("plinx_images_0")->empty()) << "and empties the image layer";
  EXPECT_EQ(0u, count("test mod: event MenuClosed row 0 page 0")) << "pages are dropped without the handler";
  EXPECT_EQ(0u, count("test mod: closed"));
  // One copy of the log, so that the iterators compared below belong to the same list.
  auto lines = sim->log_lines();
  auto unloading = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("unloading: a hot-reload host stops this copy of the mod") != std::string::npos;
  });
  ASSERT_NE(lines.end(), unloading);
  // Looks at the last line, so nothing may be logged after the copy has reported itself unloaded.
  EXPECT_NE(std::string::npos, lines.back().find("] unloaded"));
  // Taken after the unload, so the calls that hide the menu and empty the layer are already in it.
  size_t calls = sim->ui().call_count();
  sim->frames(5);
  EXPECT_EQ(calls, sim->ui().call_count()) << "a stopped copy never draws again";

  // The host loads a fresh copy: the old movies stay in the game's store.
  ModCopy fresh(sim->host_options(), test_support::test_mod_path());
  fresh.frame();
  ASSERT_EQ(0, fresh.queue_action("menu"));
  // The simulation's frames don't drive the new copy, so the two are stepped in turn.
  for (int i = 0; i < 5; ++i) {
    sim->frames(1);
    fresh.frame();
  }
  auto movies = sim->ui().movies();
  // The first copy's two movies, its menu and its image layer, and then the new menu. The new one
  // needs its own name and key because the old ones are still there.
  ASSERT_EQ(3u, movies.size());
  EXPECT_EQ("plinx_menu.1", movies[2].name);
  EXPECT_EQ(KEY0 + 0x10000, movies[2].scene_key);
  EXPECT_TRUE(screen("plinx_menu.1").visible);
  EXPECT_EQ(0, fresh.unload());
  expect_clean_calls();
}
