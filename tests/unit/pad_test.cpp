// Controller state and the controller menu: merging sources, button texts, menu-button
// presses and repeats, the chord's timing, the active input and the picker.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/plinx/game.h"
#include "framework/plinx/menu.h"
#include "framework/plinx/pad_menu.h"
#include "framework/plinx/runtime.h"
#include "framework/rt/link.h"
#include "framework/rt/pad.h"
#include "sim/sim.h"
#include "tests/support/support.h"

using namespace plinx::rt;
using plinx::ChordState;

// Each stick axis is merged on its own, so one merged stick can take its x from one pad and its y
// from the other. The sign is kept: of 100 and -101 the result is -101.
TEST(Pad, MergingTakesEveryButtonTheFartherStickAndTheLargerTrigger) {
  PadState a{PAD_A | PAD_DPAD_UP, 10, 200, 100, -20000, 32767, 0};
  PadState b{PAD_B | PAD_DPAD_UP, 90, 5, -101, 19999, -32768, 1};
  PadState m = a;
  merge_pad(m, b);
  EXPECT_EQ((PadState{PAD_A | PAD_B | PAD_DPAD_UP, 90, 200, -101, -20000, -32768, 1}), m);
  PadState n = b;
  merge_pad(n, a);
  // Merging the other way round gives the same result, so the order in which sources are read
  // doesn't matter.
  EXPECT_EQ(m.buttons, n.buttons);
  EXPECT_EQ(-32768, n.thumb_rx) << "the full left throw is farther than the full right one";
  EXPECT_EQ(-101, n.thumb_lx);
  EXPECT_TRUE(stick_beyond(PadState{0, 0, 0, 0, 12001, 0, 0}, 12000));
  EXPECT_TRUE(stick_beyond(PadState{0, 0, 0, 0, 0, 0, -12001}, 12000));
  // The limit itself is still inside, and each axis is compared alone: a stick at 12000 on both
  // axes is about 16970 from the centre and yet not beyond.
  EXPECT_FALSE(stick_beyond(PadState{0, 0, 0, 12000, -12000, 12000, -12000}, 12000));
}

// Names come in a fixed order whatever the bits' order. In the sources text "none" means no
// reading at all and "idle" a reading with no button down; XInput and bus buttons are joined into
// one entry.
TEST(Pad, ButtonTextsAndSources) {
  EXPECT_EQ("View + DPadDown", pad_buttons_text(0x0022));
  EXPECT_EQ("L3 + R3", pad_buttons_text(CHORD_L3_R3));
  EXPECT_EQ("View + Menu + LB + RB + L3 + R3 + A + B + X + Y + DPadUp + DPadDown + DPadLeft + DPadRight",
            pad_buttons_text(PAD_ALL_BUTTONS));
  EXPECT_EQ("", pad_buttons_text(0));

  PadReading r;
  EXPECT_EQ("xinput/bus none, gameinput untried, game pad none", pad_sources_text(r));
  r.bus = PadState{PAD_A};
  r.game_input_status = GameInputStatus::CreateFailed;
  r.game_pads = PadState{};
  EXPECT_EQ("xinput/bus A, gameinput create failed, game pad idle", pad_sources_text(r));
  r.xinput = PadState{PAD_VIEW};
  r.game_input_status = GameInputStatus::NoReading;
  EXPECT_EQ("xinput/bus View + A, gameinput no reading, game pad idle", pad_sources_text(r));
  EXPECT_EQ("no GameInputCreate", game_input_status_text(GameInputStatus::NoCreate));
  EXPECT_EQ("reading", game_input_status_text(GameInputStatus::Reading));
}

// The reader keeps what it found readable from frame to frame only for the game image: the
// pad records on the game's heap are asked about again, so records freed between two frames
// read as no pads instead of a fault.
TEST(PadReading, RecordsFreedBetweenFramesAreNotRead) {
  gamesim::SimOptions o;
  o.pad_route = gamesim::PadRoute::GamePad;
  gamesim::Sim sim(o);
  gamesim::fill_link_record(PLINX_LINK, sim.host_options(), gamesim::game_cheat_input_address());
  record_link_address();
  sim.input().set_game_pad(0, true, gamesim::PadInput{PAD_A});
  // Outlives both steps below, so whatever it remembers from the first is still there in the
  // second.
  PadReader reader;
  {
    plinx::GameAccess step;
    PadReading r = step.pads(reader, 16, std::nullopt);
    ASSERT_TRUE(r.game_pads.has_value());
    EXPECT_EQ(PAD_A, r.game_pads->buttons);
  }
  // The pads go away between two steps, after the reader has already found them once.
  sim.input().free_game_pads();
  plinx::GameAccess step;
  EXPECT_FALSE(step.pads(reader, 32, std::nullopt).game_pads.has_value());
}

// A press counts when a button goes down that was up before, and D-pad and shoulder buttons then
// repeat after 350 ms and every 90 ms. The next repeat is timed from the last one given, not from
// a fixed grid: after the late one at 700 it comes at 790. A press too soon after a release is
// lost for good, so A, down again at 1340, still gives nothing at 1400.
TEST(PadMenu, PressesRepeatsHeldAtOpenAndQuickPresses) {
  // A timeline: at each time the buttons down, and which of them give their input.
  struct Step {
    uint64_t at;
    PadButtons down;
    PadButtons fire;
  } steps[] = {
      {0, PAD_VIEW | PAD_A, 0},  // opened with A held: nothing
      {10, PAD_VIEW | PAD_A | PAD_DPAD_DOWN, PAD_DPAD_DOWN},
      {359, PAD_A | PAD_DPAD_DOWN, 0},
      {360, PAD_A | PAD_DPAD_DOWN, PAD_DPAD_DOWN},  // 350 ms after the press
      {449, PAD_DPAD_DOWN, 0},                      // A let go
      {450, PAD_DPAD_DOWN, PAD_DPAD_DOWN},          // then every 90 ms
      {700, PAD_DPAD_DOWN, PAD_DPAD_DOWN},          // a long frame: one input, no burst
      {720, PAD_DPAD_DOWN, 0},
      {790, PAD_DPAD_DOWN, PAD_DPAD_DOWN},
      {800, PAD_A, PAD_A},  // A pressed after its release
      {1300, PAD_A, 0},     // and never repeats
      {1310, 0, 0},
      {1340, PAD_A | PAD_X, 0},  // 30 ms after the release: ignored
      {1400, PAD_A | PAD_X, 0},
      {1401, PAD_X, 0},
      {1460, PAD_A | PAD_B | PAD_LB | PAD_RB, PAD_A | PAD_B | PAD_LB | PAD_RB},  // 59 ms after
      {1810, PAD_LB | PAD_RB | PAD_B, PAD_LB | PAD_RB},
  };
  PadMenuTracker t;
  // The tracker has to be told what is held at opening, or the chord or key that opened the menu
  // would act inside it.
  t.reset(PAD_VIEW | PAD_A);
  for (const Step& s : steps) EXPECT_EQ(s.fire, t.step(s.down, s.at)) << "at " << s.at;
  // A new opening forgets everything, and what is held then is quiet.
  t.reset(PAD_LB);
  EXPECT_EQ(0, t.step(PAD_LB, 2000));
  // LB normally repeats after 350 ms, but a button held since the opening gives no repeats either.
  // It doesn't block others: the D-pad press at 2401 counts.
  EXPECT_EQ(0, t.step(PAD_LB, 2400));
  EXPECT_EQ(PAD_DPAD_UP, t.step(PAD_LB | PAD_DPAD_UP, 2401));
  for (PadButtons b : {PAD_DPAD_UP, PAD_DPAD_DOWN, PAD_DPAD_LEFT, PAD_DPAD_RIGHT, PAD_A, PAD_B, PAD_LB, PAD_RB})
    EXPECT_NE(0u, pad_menu_input(b)) << b;
  // These have no meaning in the menu, which is why X gives nothing in the timeline above.
  for (PadButtons b : {PAD_X, PAD_Y, PAD_MENU, PAD_VIEW, PAD_L3, PAD_R3}) EXPECT_EQ(0u, pad_menu_input(b)) << b;
}

// The state is carried from step to step and the caller supplies the time, so each case runs on
// invented clocks without waiting.
TEST(Chord, HoldTimeFlickerAndTheNextHold) {
  constexpr PadButtons C = PAD_VIEW | PAD_DPAD_DOWN;
  // From each time on, these buttons are down; a tick every millisecond.
  struct Change {
    uint64_t at;
    PadButtons down;
  } changes[] = {
      {1000, PAD_VIEW}, {1010, C},  // complete: the controls are held back at once; fires 600 ms later
      {1701, PAD_VIEW},             // D-pad Down let go for 100 ms: a flicker, the same hold
      {1801, C},        {3001, 0},  // let go for good
      {3500, C},                    // a new hold
  };
  ChordState s;
  std::vector<uint64_t> started, fired;
  size_t next = 0;
  PadButtons down = 0;
  // Runs past 4100 so that the second firing is seen. The hold from 1801 to 3001 lasts far longer
  // than 600 ms and must not fire a second time.
  for (uint64_t t = 1000; t <= 4200; ++t) {
    while (next < std::size(changes) && changes[next].at == t) down = changes[next++].down;
    plinx::ChordStep r = plinx::chord_step(s, down, C, 600, t);
    if (r.hold_started) started.push_back(t);
    if (r.fired) fired.push_back(t);
    if (t == 1609) {
      EXPECT_TRUE(fired.empty()) << "599 ms";
    }
  }
  // The return at 1801 appears in neither list: the gap of 100 ms was short enough to belong to
  // the first hold.
  EXPECT_EQ((std::vector<uint64_t>{1010, 3500}), started);
  EXPECT_EQ((std::vector<uint64_t>{1610, 4100}), fired);

  // Incomplete for 119 ms keeps the timing, 120 ms starts it over.
  for (uint64_t gap : {119u, 120u}) {
    ChordState g;
    plinx::chord_step(g, C, C, 600, 0);
    plinx::chord_step(g, PAD_VIEW, C, 600, gap);
    plinx::chord_step(g, C, C, 600, gap + 1);
    EXPECT_EQ(gap == 119 ? 0u : gap + 1, g.first_down_ms) << gap;
  }

  // A chord button still down keeps the hold running; none down lets it end.
  ChordState h;
  plinx::chord_step(h, C, C, 600, 0);
  plinx::chord_step(h, PAD_VIEW, C, 600, 300);
  // Each step with a chord button down moves the end to 350 ms from then: 300 + 350 = 650. The
  // step at 400 has none down and leaves it there.
  EXPECT_EQ(650u, h.hold_until_ms);
  plinx::chord_step(h, 0, C, 600, 400);
  EXPECT_EQ(650u, h.hold_until_ms);

  // L3 + R3 holds nothing back until it fires.
  ChordState l;
  // The sticks' buttons have uses in the game, so the hold begins with the firing, at 600, and
  // ends at 600 + 350 = 950.
  EXPECT_FALSE(plinx::chord_step(l, CHORD_L3_R3, CHORD_L3_R3, 600, 0).hold_started);
  EXPECT_EQ(0u, l.hold_until_ms);
  EXPECT_TRUE(plinx::chord_step(l, CHORD_L3_R3, CHORD_L3_R3, 600, 600).fired);
  EXPECT_EQ(950u, l.hold_until_ms);
}

TEST(PadHost, TheFirstRunningCopyWithTheHighestRankHostsWithItsChord) {
  // Builds what a copy publishes: "pad_host" carries its rank, "pad_chord" its buttons and hold
  // time in ms, separated by a semicolon.
  auto value = [](uint32_t slot, std::string name, std::string text) {
    return BusExport{bus::KIND_VALUE, std::move(name), std::move(text), slot, "mod" + std::to_string(slot)};
  };
  auto menu = [](uint32_t slot, std::string owner) { return BusExport{bus::KIND_MENU, "menu", "", slot, owner}; };
  // The last field says whether the copy still ticks; slot 2 has stopped.
  const std::vector<BusMod> mods = {
      {0, "mod0", "1", true}, {1, "mod1", "1", true}, {2, "mod2", "1", false}, {3, "mod3", "1", true}};
  struct Case {
    const char* what;
    std::vector<BusExport> exports;
    std::optional<uint32_t> host;  // nothing: no host known
    PadButtons chord;
    uint64_t hold_ms;
  } cases[] = {
      {"no copy publishes a rank", {value(0, "pad_chord", "View + A;300")}, std::nullopt, 0, 0},
      {"equal ranks: the first slot",
       {value(3, "pad_host", "4"), value(3, "pad_chord", "View + A;300"), value(1, "pad_host", "4"),
        value(1, "pad_chord", "View + DPadDown;600")},
       1,
       PAD_VIEW | PAD_DPAD_DOWN,
       600},
      {"a higher rank wins",
       {value(0, "pad_host", "4"), value(3, "pad_host", "5"), value(3, "pad_chord", "LB+RB;250")},
       3,
       PAD_LB | PAD_RB,
       250},
      {"a copy that stopped ticking hosts nothing",
       {value(2, "pad_host", "9"), value(1, "pad_host", "4"), value(1, "pad_chord", "A+B;100")},
       1,
       PAD_A | PAD_B,
       100},
      {"a rank that is no number", {value(0, "pad_host", "high"), value(1, "pad_host", "1")}, 1, CHORD_L3_R3, 600},
      {"no chord published", {value(0, "pad_host", "4")}, 0, CHORD_L3_R3, 600},
      {"a chord without its hold", {value(0, "pad_host", "4"), value(0, "pad_chord", "View + A")}, 0, CHORD_L3_R3, 600},
      {"a chord with a trigger", {value(0, "pad_host", "4"), value(0, "pad_chord", "LT + A;600")}, 0, CHORD_L3_R3, 600},
      {"a hold over 5000 ms", {value(0, "pad_host", "4"), value(0, "pad_chord", "X+Y;9000")}, 0, PAD_X | PAD_Y, 5000},
      {"another copy's chord is not the host's",
       {value(0, "pad_host", "4"), value(1, "pad_chord", "X+Y;100")},
       0,
       CHORD_L3_R3,
       600},
  };
  for (const Case& c : cases) {
    // The choice must not depend on who asks, or two copies could both take the chord. Only
    // this_copy differs between the askers.
    for (uint32_t self : {0u, 1u}) {
      auto host = plinx::choose_pad_host(c.exports, mods, self);
      ASSERT_EQ(c.host.has_value(), host.has_value()) << c.what;
      if (!host) continue;
      EXPECT_EQ("mod" + std::to_string(*c.host), host->package) << c.what;
      EXPECT_EQ(*c.host == self, host->this_copy) << c.what;
      EXPECT_EQ(c.chord, host->chord) << c.what;
      EXPECT_EQ(c.hold_ms, host->hold_ms) << c.what;
    }
  }

  // Every package with a menu, once, by name, whoever hosts.
  std::vector<BusExport> exports = {value(1, "pad_host", "4"), menu(3, "plinx-radio"), menu(1, "plinx-hud"),
                                    menu(3, "plinx-radio"), menu(2, "plinx-outfit-lock")};
  auto host = plinx::choose_pad_host(exports, mods, 1);
  ASSERT_TRUE(host);
  // Names come from the owners of the menu exports, sorted and without the second "plinx-radio".
  // The menu in slot 2 is listed although that copy has stopped.
  EXPECT_EQ((std::vector<std::string>{"plinx-hud", "plinx-outfit-lock", "plinx-radio"}), host->mods);
}

namespace {

// Counts its openings in the fixture's counter, since the runtime owns the handler and the test
// can't ask it directly.
class CountingMenu : public plinx::MenuHandler {
 public:
  explicit CountingMenu(int& opens) : opens_(opens) {}
  Result<plinx::MenuPage> open(plinx::ModContext&) override {
    ++opens_;
    plinx::MenuPage p;
    p.title = "First";
    p.rows = {plinx::MenuRow{"One", "", "", plinx::RowKind::Action}};
    return p;
  }
  Status on_event(plinx::ModContext&, plinx::MenuStack&, const plinx::MenuEvent&) override { return Status(); }

 private:
  int& opens_;
};

// A runtime ticking in the simulated game, with the real keyboard and controller.
class PadRuntime : public ::testing::Test {
 protected:
  static gamesim::SimOptions options() {
    gamesim::SimOptions o;
    o.default_world = false;
    o.ui.setup_frames = 0;
    o.pad_route = gamesim::PadRoute::GamePad;  // the same in both builds
    return o;
  }
  // The link record has to be filled before its address is recorded. The debug lines belong to a
  // shared host, so they are cleared or lines from earlier tests would be counted. The menu
  // registered here takes slot 0.
  void SetUp() override {
    gamesim::fill_link_record(PLINX_LINK, sim.host_options(), gamesim::game_cheat_input_address());
    record_link_address();
    gamesim::Host::get().clear_debug();
    rt.home_thread = current_thread_id();
    rt.package = "plinx-outfit-lock";
    ASSERT_TRUE(plinx::register_menu(rt, "", {}, std::make_unique<CountingMenu>(opens)));
  }
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      // The game advances first, so the runtime sees the input of the frame just simulated
      // together with its time.
      sim.frames(1);
      plinx::run_tick(rt, sim.now_ms());
    }
  }
  size_t count(const std::string& line) const {
    return test_support::count_lines(gamesim::Host::get().debug_lines(), line);
  }
  // A slot outlives its menu, so the pages on its stack decide whether it is open; a slot not yet
  // made counts as closed.
  bool open(size_t slot) const { return slot < rt.menus.slots.size() && !rt.menus.slots[slot]->stack.empty(); }

  gamesim::Sim sim{options()};
  plinx::Runtime rt;
  int opens = 0;
};

}  // namespace

TEST_F(PadRuntime, TheActiveInputFollowsKeysButtonsAndSticks) {
#if defined(_WIN32)
  GTEST_SKIP() << "the real user32 under Wine has no keys to press";
#endif
  // The steps share one simulation and build on each other. What switches the active input is a
  // change, a new press or a stick crossing the limit; a key, button or stick that merely stays
  // held doesn't win it back. Letting go of a key and pulling a trigger change nothing.
  struct Step {
    const char* what;
    std::function<void(gamesim::Sim&)> act;
    bool keyboard;
  } steps[] = {
      {"a key", [](gamesim::Sim& s) { s.press('K'); }, true},
      {"the key held, a button", [](gamesim::Sim& s) { s.pad_hold(gamesim::pad::X); }, false},
      {"the button held, another key", [](gamesim::Sim& s) { s.press('L'); }, true},
      {"a stick just inside", [](gamesim::Sim& s) { s.move_stick(true, 12000, 0); }, true},
      {"a stick beyond 12000", [](gamesim::Sim& s) { s.move_stick(false, 0, -12001); }, false},
      {"keys let go", [](gamesim::Sim& s) { s.release('K'); }, false},
      {"a key while the stick stays out", [](gamesim::Sim& s) { s.press('M'); }, true},
      {"a trigger", [](gamesim::Sim& s) { s.set_triggers(255, 0); }, true},
  };
  for (const Step& s : steps) {
    s.act(sim);
    tick();
    EXPECT_EQ(s.keyboard, rt.prompts.keyboard_active) << s.what;
  }
}

TEST_F(PadRuntime, PickerListsTheHostsModsAndOpensTheChosenOne) {
  std::vector<std::string> asked;
  // Makes the other mod decline, so the test sees what happens to the picker when nothing opens.
  bool refuse = true;
  rt.input.bus.chord_host = [](uint64_t) {
    plinx::PadHost h;
    h.this_copy = true;
    h.package = "plinx-outfit-lock";
    h.chord = PAD_VIEW | PAD_DPAD_DOWN;
    h.hold_ms = 600;
    h.mods = {"plinx-hud", "plinx-outfit-lock", "plinx-radio"};
    return std::optional<plinx::PadHost>(h);
  };
  rt.input.bus.open_mod_menu = [&](std::string_view mod, uint64_t) {
    asked.emplace_back(mod);
    return !refuse;
  };
  // The first ticks have to cover the 600 ms hold, and those after the release have to outlast the
  // 120 ms in which a return counts as the same hold; otherwise a second call wouldn't fire.
  auto chord = [&] {
    sim.pad_hold(PAD_VIEW | PAD_DPAD_DOWN);
    tick(40);
    sim.pad_release(PAD_VIEW | PAD_DPAD_DOWN);
    tick(10);
  };
  chord();
  EXPECT_EQ(1u, count("pad menu: picker with 3 mod menus"));
  ASSERT_EQ(2u, rt.menus.slots.size()) << "the picker has a slot of its own";
  ASSERT_TRUE(open(1));
  const plinx::MenuPage& page = *rt.menus.slots[1]->stack.top();
  EXPECT_EQ("Plinx Mods", page.title);
  EXPECT_EQ(plinx::PICKER_PAGE_ID, page.page_id);
  // Checked as a number too, so that changing the constant is noticed.
  EXPECT_EQ(0x5049434Bu, page.page_id);
  EXPECT_FALSE(page.notify);
  EXPECT_FALSE(page.search);
  ASSERT_EQ(3u, page.rows.size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(plinx::RowKind::Submenu, page.rows[i].kind);
    EXPECT_TRUE(page.rows[i].value.empty() && page.rows[i].description.empty());
  }
  EXPECT_EQ("plinx-radio", page.rows[2].label);

  // Another mod, which refuses.
  sim.pad_hold(PAD_A);
  tick(2);
  sim.pad_release(PAD_A);
  tick(5);
  // The picker closes as soon as a row is chosen, even when the mod then refuses.
  EXPECT_FALSE(open(1));
  EXPECT_EQ((std::vector<std::string>{"plinx-hud"}), asked);
  EXPECT_EQ(1u, count("pad menu: plinx-hud didn't open its menu"));

  // This mod: its first menu opens on the next tick.
  chord();
  EXPECT_EQ(2u, count("pad menu: picker with 3 mod menus"));
  sim.pad_hold(PAD_DPAD_DOWN);
  tick(2);
  sim.pad_release(PAD_DPAD_DOWN);
  tick(5);
  sim.pad_hold(PAD_A);
  // Ticks one at a time to catch the tick in between, when the picker has gone and the mod's own
  // menu isn't open yet.
  tick(1);
  EXPECT_FALSE(open(1));
  EXPECT_FALSE(open(0));
  tick(1);
  EXPECT_TRUE(open(0));
  EXPECT_EQ(1, opens);
  // Still one request: a mod opens its own menu directly, without asking over the bus.
  EXPECT_EQ(1u, asked.size());

  // The chord again closes what is open.
  sim.pad_release(PAD_A);
  tick(10);
  chord();
  EXPECT_EQ(1u, count("pad menu: closed with View + DPadDown"));
  EXPECT_FALSE(open(0));
}

TEST_F(PadRuntime, TheHostWithOneMenuOpensItAndOtherCopiesLeaveTheChord) {
  plinx::PadHost host;
  host.this_copy = true;
  host.package = "plinx-outfit-lock";
  host.chord = CHORD_L3_R3;
  host.hold_ms = 200;
  host.mods = {"plinx-outfit-lock"};
  bool claimed = false;
  // Captures by reference, so changing host or claimed below changes what the runtime is told from
  // then on.
  rt.input.bus.chord_host = [&](uint64_t) { return std::optional<plinx::PadHost>(host); };
  rt.input.bus.claimed_elsewhere = [&](uint64_t) { return claimed; };
  std::vector<uint64_t> published;
  rt.input.bus.publish_claim = [&](uint64_t end) { published.push_back(end); };

  sim.pad_hold(CHORD_L3_R3);
  tick(20);
  EXPECT_EQ(1u, count("pad menu: L3 + R3 held 200 ms, hosted by plinx-outfit-lock"));
  // Counts whole lines: the line about the host begins with the same words and would otherwise
  // make this 2.
  EXPECT_EQ(1u, count("pad menu: L3 + R3 held 200 ms"));
  EXPECT_EQ(1u, count("pad menu: opened with L3 + R3"));
  EXPECT_TRUE(open(0));
  ASSERT_FALSE(published.empty());
  // The claim is renewed while the chord is held, so the last one published ends 350 ms after the
  // latest tick.
  EXPECT_EQ(sim.now_ms() + 350, published.back());
  sim.pad_release(CHORD_L3_R3);
  tick(20);
  // Closes the menu again, so that the next chord would open it if the claim didn't stop it.
  plinx::toggle_menu(rt, 0, sim.now_ms());
  tick(40);

  // Another copy holds the input: the chord fires but opens nothing.
  claimed = true;
  sim.pad_hold(CHORD_L3_R3);
  tick(20);
  sim.pad_release(CHORD_L3_R3);
  tick(20);
  EXPECT_EQ(2u, count("pad menu: L3 + R3 held 200 ms"));
  EXPECT_FALSE(open(0));

  // Another copy hosts the chord (noticed within a second): this one doesn't watch it.
  host.this_copy = false;
  host.package = "plinx-hud";
  host.chord = PAD_VIEW | PAD_B;
  claimed = false;
  // The host is looked up about once a second, so the ticks have to span more than that before the
  // new one counts.
  tick(70);
  EXPECT_EQ(1u, count("pad menu: View + B held 200 ms, hosted by plinx-hud"));
  // Holds the new chord and the old one together: neither may fire here, so the counts stay at 2
  // and 0.
  sim.pad_hold(PAD_VIEW | PAD_B | CHORD_L3_R3);
  tick(20);
  EXPECT_EQ(2u, count("pad menu: L3 + R3 held 200 ms"));
  EXPECT_EQ(0u, count("pad menu: View + B held 200 ms"));
  EXPECT_FALSE(open(0));
  EXPECT_EQ(1, opens);

  // This copy takes over, its menu moved first on the bus.
  host.this_copy = true;
  host.moved_first = true;
  host.package = "plinx-outfit-lock";
  tick(70);
  EXPECT_EQ(1u, count("pad menu: this mod hosts the chord, View + B held 200 ms (its menu moved first on the bus "
                      "for older mods)"));
}

// With no bus functions set the runtime falls back on its own chord and opens its first menu.
TEST_F(PadRuntime, WithoutABusTheCopyHostsAndSaysNothingOfHosts) {
  sim.pad_hold(PAD_VIEW | PAD_DPAD_DOWN);
  tick(40);
  EXPECT_TRUE(open(0));
  EXPECT_EQ(0u, count("pad menu: opened with View + DPadDown")) << "no host known: the first menu opens quietly";
  for (const auto& l : gamesim::Host::get().debug_lines()) EXPECT_EQ(std::string::npos, l.find("hosted by")) << l;
}

// The bus is joined by hand: both links point at the same local record, and the second writes as
// the copy in slot 1. A snapshot word holds the time in ms above the low 16 bits, which hold the
// buttons; an idle one at 100 ms would be 100 << 16 = 6553600.
TEST_F(PadRuntime, TheSnapshotCarriesThisCopysOwnButtonsAndAnotherCopysComeBackIn) {
  std::vector<uint8_t> record(bus::RECORD_SIZE);
  rt.bus.state = BusState::Joined;
  rt.bus.record = record.data();
  rt.bus.slot = 0;
  BusLink other = rt.bus;
  other.slot = 1;
  auto word = [&] { return bus_pad_word(rt.bus); };

  tick();
  EXPECT_EQ(0u, word()) << "an idle copy publishes nothing";
  sim.pad_hold(PAD_X);
  tick();
  EXPECT_EQ(sim.now_ms() << 16 | PAD_X, word());
  tick();
  EXPECT_FALSE(rt.input.pad.bus) << "its own snapshot is no other copy's reading";
  sim.pad_release(PAD_X);
  tick();
  EXPECT_EQ(sim.now_ms() << 16, word()) << "the release is said once";
  uint64_t released = word();
  tick(3);
  // The word, time included, stays as it was: once the release is out, an idle copy stops writing.
  EXPECT_EQ(released, word());

  // Another copy's snapshot is read while it is less than 251 ms old.
  bus_publish_pad(other, sim.now_ms(), PAD_Y);
  tick();
  ASSERT_TRUE(rt.input.pad.bus);
  EXPECT_EQ(PAD_Y, rt.input.pad.bus->buttons);
  EXPECT_EQ(PAD_Y, rt.input.pad.merged.buttons & PAD_Y);
  // Adds 260 ms without ticking, which takes the snapshot past the age limit before the next read;
  // the other copy's button must not stay down if that copy stops.
  sim.advance_ms(260);
  tick();
  EXPECT_FALSE(rt.input.pad.bus);
}
