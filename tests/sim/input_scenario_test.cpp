// Keys, the controller and the chord through the real library (built with the small test
// mod, its menu on F7) in the simulated game: menus on the game's screen, the game's controls
// held back, the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "framework/rt/build.h"
#include "sim/sim.h"
#include "tests/support/support.h"

#if defined(_WIN32)
#include <windows.h>
#endif

using gamesim::PadRoute;
using gamesim::Sim;
using gamesim::SimOptions;
namespace vk = gamesim::vk;
namespace pad = gamesim::pad;
namespace build = plinx::rt::build;

namespace {

// On Windows the keys are typed into the system's keyboard, which the library reads through
// user32; never while another program's window has the keyboard, and then it knows nothing
// of them.
#define SIMULATED_KEYS()                                     \
  ASSERT_TRUE(sim) << "SIMULATED_KEYS() comes after boot()"; \
  if (!sim->input().keys_reach_user32())                     \
  GTEST_SKIP() << "another program's window has the keyboard: no key is typed into it"

#if defined(_WIN32)
constexpr const char* FRESH_PROCESS = "PLINX_SIM_FRESH_PROCESS";

// Runs the current test alone in a new process of this program, before anything there has
// loaded user32 (a process never unloads it); passes when it ran there and passed.
::testing::AssertionResult passes_in_fresh_process() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return ::testing::AssertionFailure() << "no path of this program";
  std::string command = std::string("\"") + self + "\" --gtest_filter=" + test->test_suite_name() + "." + test->name();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end, write_end;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return ::testing::AssertionFailure() << "CreatePipe failed";
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdOutput = start.hStdError = write_end;
  PROCESS_INFORMATION child{};
  SetEnvironmentVariableA(FRESH_PROCESS, "1");
  BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child);
  SetEnvironmentVariableA(FRESH_PROCESS, nullptr);
  CloseHandle(write_end);
  std::string output;
  char chunk[4096];
  DWORD got;
  while (started && ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0) output.append(chunk, got);
  CloseHandle(read_end);
  if (!started) return ::testing::AssertionFailure() << "CreateProcess failed: " << command;
  DWORD code = 1;
  WaitForSingleObject(child.hProcess, INFINITE);
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  if (code == 0 && output.find("[  PASSED  ] 1 test.") != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "in a fresh process (exit " << code << "):\n" << output;
}
#endif

constexpr const char* KEYS_ON_F7 = "[keys]\nmenu = \"F7\"\n";
#if defined(_WIN32)
// Wine's own xinput1_4.dll, loaded on demand, with no controller; no gameinput.dll.
constexpr const char* IDLE_SOURCES = "xinput/bus none, gameinput no GameInputCreate, game pad idle";
#else
constexpr const char* IDLE_SOURCES = "xinput/bus idle, gameinput no reading, game pad idle";
#endif
constexpr uint16_t CHORD = pad::VIEW | pad::DPAD_DOWN;

class Input : public ::testing::Test {
 protected:
  void SetUp() override { gamesim::Host::get().set_time_us(0); }
  void TearDown() override {
    if (HasFailure() && sim)
      for (const auto& l : sim->log_lines()) std::fprintf(stderr, "  | %s\n", l.c_str());
  }

  void boot(SimOptions o = {}) {
    if (o.settings_text.empty()) o.settings_text = KEYS_ON_F7;
    sim.reset();  // one game process at a time
    sim = std::make_unique<Sim>(std::move(o));
    sim->load_mod(test_support::test_mod_path());
    sim->frames(2);
    ASSERT_TRUE(sim->has_log("running plinx-menu-test 0.0.1"));
  }
  // One frame of 1 ms from here on, for timings to the millisecond.
  void fine_frames() { sim->set_frame_ms(1); }

  size_t count(const std::string& text) const { return test_support::count_lines(sim->log_lines(), text); }
  size_t count_prefix(const std::string& text) const { return test_support::count_starting(sim->log_lines(), text); }
  const gamesim::Screen& screen() {
    static const gamesim::Screen none;
    const gamesim::Screen* s = sim->ui().screen("plinx_menu");
    return s ? *s : none;
  }
  bool shown() { return screen().visible; }
  // Whether this frame's tick held every one of the game's controls back, and nothing else.
  bool controls_held() {
    auto calls = sim->input().disabled_this_frame();
    if (calls.empty()) return false;
    std::vector<uint32_t> ids;
    for (const auto& c : calls) {
      EXPECT_EQ(build::HELD_CONTROL_GROUP, c.group);
      ids.push_back(c.control);
    }
    EXPECT_EQ(std::vector<uint32_t>(std::begin(build::HELD_CONTROLS), std::end(build::HELD_CONTROLS)), ids);
    return true;
  }

  std::unique_ptr<Sim> sim;
};

}  // namespace

TEST_F(Input, KeysOpenMoveTypeAndClose) {
  boot();
  SIMULATED_KEYS();
  sim->tap(vk::F7, 1, 5);
  ASSERT_TRUE(shown());
  EXPECT_EQ(1u, count(std::string("menu opened; pad sources: ") + IDLE_SOURCES + ", keyboard busy"))
      << "F7 itself is down when the menu opens";
  EXPECT_EQ(0, screen().cursor);
  sim->tap(vk::DOWN);
  EXPECT_EQ(1, screen().cursor);
  EXPECT_EQ(1u, count("menu: Down"));
  sim->tap(vk::NUMPAD8);  // the number pad moves too
  EXPECT_EQ(0, screen().cursor);
  sim->tap(vk::DOWN);
  sim->tap(vk::RETURN, 1, 5);  // into the search page
  ASSERT_EQ("Find", screen().title);

  // Typing: lower case, Shift for upper case and the underscore, digits as they are.
  for (char c : std::string("ab")) sim->tap(vk::key_of(c));
  sim->press(vk::LSHIFT);
  sim->tap(vk::key_of('c'));
  sim->tap(vk::MINUS);
  sim->release(vk::LSHIFT);
  sim->tap(vk::MINUS);
  sim->tap(vk::key_of('7'));
  sim->tap(vk::SPACE, 1, 5);
  ASSERT_TRUE(screen().search);
  EXPECT_EQ("abC_-7 ", *screen().search);
  sim->tap(vk::BACK, 1, 5);
  EXPECT_EQ("abC_-7", *screen().search);

  sim->tap(vk::ESCAPE, 1, 10);  // the search page (two Backs within 120 ms count once)
  sim->tap(vk::ESCAPE, 1, 5);   // the menu
  EXPECT_FALSE(shown());
  EXPECT_EQ(1u, count("test mod: event MenuClosed row 0 page 0"));
  EXPECT_EQ(1u, count("menu: closed"));
}

TEST_F(Input, ModifiersMustMatchTheBinding) {
  SimOptions o;
  o.settings_text = "[keys]\nmenu = \"Ctrl+F7\"\n";
  boot(o);
  SIMULATED_KEYS();
  sim->tap(vk::F7, 1, 5);
  EXPECT_FALSE(shown()) << "F7 alone is not Ctrl+F7";
  for (int ctrl : {vk::LCONTROL, vk::RCONTROL}) {
    sim->press(ctrl);
    sim->tap(vk::F7, 1, 5);
    sim->release(ctrl);
    sim->frames(2);
    EXPECT_TRUE(shown()) << ctrl;
    sim->tap(vk::ESCAPE, 1, 5);
  }
  sim->press(vk::LCONTROL);
  sim->press(vk::LSHIFT);
  sim->tap(vk::F7, 1, 5);
  EXPECT_FALSE(shown()) << "Shift is not in the binding";
}

TEST_F(Input, F7WithCtrlHeldDoesNotOpen) {
  boot();
  SIMULATED_KEYS();
  sim->press(vk::LCONTROL);
  sim->tap(vk::F7, 1, 5);
  EXPECT_FALSE(shown());
  sim->release(vk::LCONTROL);
  sim->frames(2);
  sim->tap(vk::F7, 1, 5);
  EXPECT_TRUE(shown());
}

TEST_F(Input, EnterHeldWhileTheMenuOpensSelectsNothing) {
  boot();
  SIMULATED_KEYS();
  sim->press(vk::RETURN);
  sim->frames(3);
  sim->tap(vk::F7, 1, 10);
  ASSERT_TRUE(shown());
  EXPECT_EQ(0u, count_prefix("test mod: event Toggled"));
  EXPECT_EQ('0', screen().rows[0].kind);
  sim->release(vk::RETURN);
  sim->frames(4);
  EXPECT_EQ(0u, count_prefix("test mod: event Toggled")) << "letting go gives nothing";
  sim->tap(vk::RETURN, 1, 5);
  EXPECT_EQ(1u, count("test mod: event Toggled row 0 page 0")) << "the next press selects";
  EXPECT_EQ('1', screen().rows[0].kind);
}

TEST_F(Input, APressReadTwiceCountsOnce) {
  boot();
  SIMULATED_KEYS();
  sim->tap(vk::F7, 1, 5);
  ASSERT_TRUE(shown());
  // Down, and between two frames up and down again (a bouncing key): two readings of one press.
  sim->press(vk::DOWN);
  sim->frames(1);
  sim->release(vk::DOWN);
  sim->press(vk::DOWN);
  sim->frames(1);
  sim->release(vk::DOWN);
  sim->frames(3);
  EXPECT_EQ(1, screen().cursor);
  EXPECT_EQ(1u, count("menu: 1 press(es) read twice counted once"));
  EXPECT_EQ(1u, count("menu: Down"));
  // Two presses 120 ms apart are two.
  sim->advance_ms(200);
  fine_frames();
  sim->tap(vk::DOWN, 1, 119);
  sim->tap(vk::DOWN, 1, 5);
  EXPECT_EQ(0, screen().cursor) << "rows 2, then 0 (three rows)";
  // So are two presses 48 ms apart with the key seen up between them.
  sim->advance_ms(200);
  sim->tap(vk::DOWN, 1, 47);
  sim->tap(vk::DOWN, 1, 5);
  EXPECT_EQ(2, screen().cursor);
  EXPECT_EQ(1u, count("menu: 1 press(es) read twice counted once"));
}

TEST_F(Input, TheGameKeyboardStateStandsInForUser32) {
#if defined(_WIN32)
  if (GetModuleHandleA("user32.dll") != nullptr) {
    ASSERT_EQ(nullptr, std::getenv(FRESH_PROCESS)) << "user32 was loaded before the test began";
    EXPECT_TRUE(passes_in_fresh_process());
    return;
  }
#endif
  SimOptions o;
  o.user32 = false;
  boot(o);
  sim->tap(vk::F7, 1, 5);
  ASSERT_TRUE(shown()) << "read from the game's keyboard state";
  EXPECT_EQ(0u, sim->input().keyboard_tears());
  sim->tap(vk::DOWN, 1, 10);
  EXPECT_EQ(1, screen().cursor);

  // A copy torn four times is taken on the fifth try.
  sim->input().tear_keyboard_copies(4);
  sim->press(vk::DOWN);
  sim->frames(1);
  EXPECT_EQ(4u, sim->input().keyboard_tears());
  EXPECT_EQ(2, screen().cursor);
  sim->release(vk::DOWN);
  sim->frames(10);

  // Torn five times in a row: the tick keeps the last whole snapshot, so nothing changes.
  sim->press(vk::DOWN);
  sim->input().tear_keyboard_copies(5);
  sim->frames(1);
  EXPECT_EQ(9u, sim->input().keyboard_tears());
  EXPECT_EQ(2, screen().cursor) << "the press was not seen in the torn tick";
  sim->frames(1);
  EXPECT_EQ(0, screen().cursor) << "the next tick reads it whole";
  sim->release(vk::DOWN);
  sim->frames(3);
  EXPECT_EQ(0, screen().cursor);
}

TEST_F(Input, ChordOpensAt600MsAndClosesAfterARelease) {
  boot();
  fine_frames();
  sim->pad_hold(CHORD);
  sim->frames(1);
  EXPECT_EQ(1u, count("pad menu: View + DPadDown down, game controls held back"));
  EXPECT_TRUE(controls_held()) << "at once, so the game doesn't act on View and the D-pad";
  sim->frames(598);
  EXPECT_EQ(0u, count_prefix("menu opened"));
  EXPECT_TRUE(controls_held());
  sim->frames(1);  // 599 ms
  EXPECT_EQ(0u, count_prefix("menu opened"));
  sim->frames(1);  // 600 ms
  EXPECT_EQ(1u, count("pad menu: View + DPadDown held 600 ms"));
  EXPECT_EQ(1u, count_prefix("menu opened; pad sources: "));
  sim->frames(5);
  EXPECT_TRUE(shown());
  EXPECT_EQ(0, screen().cursor) << "D-pad Down held since before the menu gives nothing";

  // A release shorter than 120 ms is a flicker: the hold goes on and does not fire again.
  sim->pad_release(pad::DPAD_DOWN);
  sim->frames(100);
  sim->pad_hold(pad::DPAD_DOWN);
  sim->frames(1000);
  EXPECT_EQ(1u, count("pad menu: View + DPadDown held 600 ms"));
  EXPECT_TRUE(shown());

  // After 120 ms the next complete chord times again, and closes the menu.
  sim->pad_release(CHORD);
  sim->frames(120);
  sim->pad_hold(CHORD);
  sim->frames(600);
  EXPECT_EQ(1u, count("pad menu: View + DPadDown held 600 ms"));
  sim->frames(1);
  EXPECT_EQ(2u, count("pad menu: View + DPadDown held 600 ms"));
  EXPECT_EQ(1u, count("pad menu: closed with View + DPadDown"));
  EXPECT_EQ(1u, count("test mod: event MenuClosed row 0 page 0"));
  sim->pad_release(CHORD);
  sim->frames(5);
  EXPECT_FALSE(shown());
}

TEST_F(Input, DPadRepeatsAfter350ThenEvery90) {
  boot();
  // The moves are counted in the log (the page has three rows, the cursor wraps).
  fine_frames();
  sim->tap(vk::F7, 1, 5);
  if (!shown()) {
    // Windows: no keys; the chord opens it.
    sim->pad_hold(CHORD);
    sim->frames(601);
    sim->pad_release(CHORD);
    sim->frames(200);
  }
  ASSERT_TRUE(shown());
  size_t before = count("menu: Down");
  sim->pad_hold(pad::DPAD_DOWN);
  sim->frames(1);
  EXPECT_EQ(before + 1, count("menu: Down")) << "at once";
  sim->frames(349);
  EXPECT_EQ(before + 1, count("menu: Down"));
  sim->frames(1);  // 350 ms after the press
  EXPECT_EQ(before + 2, count("menu: Down"));
  sim->frames(89);
  EXPECT_EQ(before + 2, count("menu: Down"));
  sim->frames(1);  // +90
  EXPECT_EQ(before + 3, count("menu: Down"));
  sim->frames(90);
  EXPECT_EQ(before + 4, count("menu: Down"));
  sim->pad_release(pad::DPAD_DOWN);
  sim->frames(30);
  // Pressed again within 50 ms of the release: ignored, also its repeats.
  sim->pad_hold(pad::DPAD_DOWN);
  sim->frames(1);
  sim->pad_release(pad::DPAD_DOWN);
  sim->frames(20);
  sim->pad_hold(pad::DPAD_DOWN);
  sim->frames(500);
  EXPECT_EQ(before + 4, count("menu: Down"));
  sim->pad_release(pad::DPAD_DOWN);
  sim->frames(60);
  sim->pad_hold(pad::A);
  sim->frames(400);
  EXPECT_EQ(1u, count("menu: Select")) << "A selects once and does not repeat";
}

TEST_F(Input, ControlsHeldWhileTheMenuClaimsInput) {
  boot();
  sim->pad_hold(CHORD);
  sim->advance_ms(700);
  sim->pad_release(CHORD);
  ASSERT_TRUE(sim->has_log("pad menu: View + DPadDown held 600 ms"));
  sim->advance_ms(400);
  ASSERT_TRUE(shown());
  EXPECT_TRUE(controls_held());
  EXPECT_EQ(std::vector<uint32_t>(sim->input().frontend_calls().size(), build::FRONTEND_KEYS_SHUT_MS),
            sim->input().frontend_calls());
  uint64_t frames_held = sim->input().frames_held();
  EXPECT_EQ(frames_held, sim->input().frontend_calls().size()) << "one further call per tick with a claim";
  // B closes the menu; held down it keeps the claim going, then 350 ms more.
  sim->pad_hold(pad::B);
  sim->advance_ms(48);
  EXPECT_FALSE(shown());
  sim->advance_ms(1000);
  EXPECT_TRUE(controls_held()) << "B is still down";
  sim->pad_release(pad::B);
  sim->advance_ms(336);
  EXPECT_TRUE(controls_held());
  sim->advance_ms(32);
  EXPECT_FALSE(controls_held());
  uint64_t after = sim->input().disable_calls();
  sim->advance_ms(1000);
  EXPECT_EQ(after, sim->input().disable_calls()) << "nothing while no claim runs";
  EXPECT_EQ(0u, sim->input().disable_calls() % 144);
  EXPECT_TRUE(sim->input().protocol_errors().empty());
}

TEST_F(Input, KeysAndButtonsPressedAfterTheMenuClosedLeaveTheClaimAlone) {
  boot();
  SIMULATED_KEYS();
  sim->tap(vk::F7, 1, 5);
  ASSERT_TRUE(shown());
  sim->tap(vk::F7, 1, 0);
  ASSERT_FALSE(shown());
  // The player starts walking and presses A 100 ms after the close, and holds both.
  sim->advance_ms(100);
  sim->press(vk::key_of('w'));
  sim->pad_hold(pad::A);
  sim->advance_ms(240);
  EXPECT_TRUE(controls_held()) << "inside the 350 ms after the close";
  sim->advance_ms(32);
  EXPECT_FALSE(controls_held());
  sim->advance_ms(1000);
  EXPECT_FALSE(controls_held());
  EXPECT_FALSE(shown());
}

TEST_F(Input, AMismatchedCallSiteSkipsTheFurtherCallOnly) {
  SimOptions o;
  o.input.frontend_site_broken = true;
  boot(o);
  sim->pad_hold(CHORD);
  sim->advance_ms(800);
  EXPECT_TRUE(controls_held());
  EXPECT_TRUE(sim->input().frontend_calls().empty());
}

TEST_F(Input, AnotherGameBuildHoldsNothingBack) {
  SimOptions o;
  o.build_stamp = 0x6B12C0DE;
  boot(o);
  sim->pad_hold(CHORD);
  sim->advance_ms(800);
  EXPECT_EQ(0u, sim->input().disable_calls());
  EXPECT_TRUE(sim->input().frontend_calls().empty());
#if defined(_WIN32)
  EXPECT_FALSE(sim->has_log("pad menu: View + DPadDown held 600 ms")) << "the game's own pads are not read";
#else
  EXPECT_TRUE(sim->has_log("pad menu: View + DPadDown held 600 ms")) << "XInput still reads the pad";
#endif
}

TEST_F(Input, L3AndR3HoldNothingBackUntilTheyFire) {
  SimOptions o;
  o.settings_text = "[plinx]\npad_menu_chord = \"L3 + R3\"\npad_menu_hold_ms = 300\n";
  boot(o);
  sim->pad_hold(pad::L3 | pad::R3);
  sim->advance_ms(160);
  EXPECT_EQ(0u, sim->input().disable_calls());
  EXPECT_EQ(0u, count_prefix("pad menu: L3 + R3 down"));
  sim->advance_ms(160);
  EXPECT_EQ(1u, count("pad menu: L3 + R3 held 300 ms"));
  EXPECT_TRUE(controls_held());
}

TEST_F(Input, PadMenuOffLeavesTheChordAlone) {
  SimOptions o;
  o.settings_text = "[plinx]\npad_menu = off\n";
  boot(o);
  sim->pad_hold(CHORD);
  sim->advance_ms(1000);
  EXPECT_EQ(0u, count_prefix("pad menu:"));
  EXPECT_FALSE(shown());
}

#if !defined(_WIN32)
// Where the controller comes from: each source alone, the lookups' outcomes in the open line.
TEST_F(Input, EverySourceDrivesTheChordAndShowsInTheOpenLine) {
  struct Case {
    const char* name;
    gamesim::LibraryPresence xinput;
    gamesim::LibraryPresence game_input;
    gamesim::GameInputBehaviour behaviour;
    PadRoute route;
    bool game_pads;
    const char* sources;  // while the chord is held
  } cases[] = {
      {"xinput", gamesim::LibraryPresence::Loaded, gamesim::LibraryPresence::Missing,
       gamesim::GameInputBehaviour::Works, PadRoute::XInput, false,
       "xinput/bus View + DPadDown, gameinput no GameInputCreate, game pad none"},
      {"xinput loaded on demand", gamesim::LibraryPresence::OnDemand, gamesim::LibraryPresence::Loaded,
       gamesim::GameInputBehaviour::CreateFails, PadRoute::XInput, true,
       "xinput/bus View + DPadDown, gameinput create failed, game pad idle"},
      {"gameinput", gamesim::LibraryPresence::Missing, gamesim::LibraryPresence::OnDemand,
       gamesim::GameInputBehaviour::Works, PadRoute::GameInput, false,
       "xinput/bus none, gameinput reading, game pad none"},
      {"the game's pads", gamesim::LibraryPresence::Missing, gamesim::LibraryPresence::Missing,
       gamesim::GameInputBehaviour::Works, PadRoute::GamePad, true,
       "xinput/bus none, gameinput no GameInputCreate, game pad View + DPadDown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimOptions o;
    o.pad_route = c.route;
    o.input.game_pads = c.game_pads;
    sim.reset();
    sim.reset();  // one game process at a time
    sim = std::make_unique<Sim>(o);
    gamesim::set_xinput_presence(c.xinput);
    gamesim::set_game_input_presence(c.game_input);
    gamesim::set_game_input_behaviour(c.behaviour);
    sim->load_mod(test_support::test_mod_path());
    sim->pad_hold(CHORD);
    sim->advance_ms(700);
    EXPECT_EQ(1u, count(std::string("menu opened; pad sources: ") + c.sources + ", keyboard idle"));
    EXPECT_TRUE(controls_held());
    EXPECT_EQ(0, gamesim::game_input_readings_alive()) << "every reading is released";
    EXPECT_TRUE(gamesim::game_input_protocol_errors().empty());
  }
}

TEST_F(Input, XInputIsLoadedInOrderAndMissingControllersAreAskedOncePerSecond) {
  SimOptions o;
  sim.reset();  // one game process at a time
  sim = std::make_unique<Sim>(o);
  gamesim::set_xinput_presence(gamesim::LibraryPresence::Missing);
  gamesim::set_game_input_presence(gamesim::LibraryPresence::Missing);
  sim->load_mod(test_support::test_mod_path());
  sim->advance_ms(2000);
  EXPECT_EQ((std::vector<std::string>{"xinput1_4.dll", "xinput9_1_0.dll", "xinput1_3.dll", "gameinput.dll"}),
            gamesim::libraries_asked())
      << "each looked up once, in order";

  sim.reset();  // one game process at a time
  sim = std::make_unique<Sim>(o);
  sim->load_mod(test_support::test_mod_path());
  sim->advance_ms(2500);
  EXPECT_GT(gamesim::xinput_calls(0), 100u) << "the connected controller every tick";
  EXPECT_EQ(3u, gamesim::xinput_calls(1)) << "a missing one at 0, 1 and 2 s";
  gamesim::set_xinput_pad(2, true, gamesim::PadInput{pad::A});
  sim->advance_ms(1000);
  EXPECT_GT(gamesim::xinput_calls(2), 3u) << "noticed within a second, then asked every tick";
}
#endif
