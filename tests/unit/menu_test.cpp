// Menus: navigation on pages, registration, opening and closing in the tick, the per-tick
// processing and the text prompt, on a runtime built by hand in the simulated game.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/plinx/menu.h"
#include "framework/plinx/runtime.h"
#include "framework/rt/link.h"
#include "framework/rt/utf8.h"
#include "sim/sim.h"
#include "tests/support/hand_runtime.h"
#include "tests/support/support.h"

using plinx::apply_input;
using plinx::MenuEvent;
using plinx::MenuEventKind;
using plinx::MenuInput;
using plinx::MenuInputKind;
using plinx::MenuPage;
using plinx::MenuRow;
using plinx::MenuStack;
using plinx::ModContext;
using plinx::RowKind;
using plinx::Runtime;
using plinx::rt::Status;

namespace {

// Builds the page most tests start from: `rows` Action rows labelled "row 0", "row 1" and on, with
// the cursor left at its default. Passing 0 gives a page without rows, and notify is off unless
// asked for, so a test that expects cursor events has to pass true.
MenuPage page_of(size_t rows, uint32_t id = 7, bool notify = false) {
  MenuPage p;
  p.title = "Page " + std::to_string(id);
  p.page_id = id;
  p.notify = notify;
  for (size_t i = 0; i < rows; ++i) p.rows.push_back(MenuRow{"row " + std::to_string(i), "", "", RowKind::Action});
  return p;
}

MenuStack stack_of(MenuPage p) {
  MenuStack s;
  s.push(std::move(p));
  return s;
}

constexpr MenuInput in(MenuInputKind k) { return MenuInput::of(k); }
// Short names for the keys only. Typed characters carry a code point, so the tests build them with
// MenuInput::character instead.
constexpr MenuInputKind UP = MenuInputKind::Up, DOWN = MenuInputKind::Down, PGUP = MenuInputKind::PageUp,
                        PGDN = MenuInputKind::PageDown, LEFT = MenuInputKind::Left, RIGHT = MenuInputKind::Right,
                        SELECT = MenuInputKind::Select, BACK = MenuInputKind::Back, ERASE = MenuInputKind::Erase;

}  // namespace

// The numbers show a window of ten rows. PageDown from row 0 of 25 lands on 10, and the window has
// to start at 1 to show rows 1 to 10. Up and Down wrap around the ends, while PageUp and PageDown
// stop there: from 20, PageDown gives 24 and not 5.
TEST(MenuNavigation, CursorMovesWrapPageAndKeepTheWindow) {
  struct Step {
    MenuInputKind input;
    size_t cursor, scroll;
  };
  // `start` is the cursor before the first step, and the steps build on each other. In the last
  // case Down wraps 11 to 0, Up wraps back to 11 with the window at 2 (rows 2 to 11), and the next
  // Up goes to 10 without moving the window, since row 10 is already visible.
  struct Case {
    size_t rows, start;
    std::vector<Step> steps;
  } cases[] = {
      {3, 0, {{UP, 2, 0}, {DOWN, 0, 0}, {DOWN, 1, 0}, {PGDN, 2, 0}, {PGUP, 0, 0}}},
      {25,
       0,
       {{PGDN, 10, 1}, {PGDN, 20, 11}, {PGDN, 24, 15}, {PGUP, 14, 14}, {PGUP, 4, 4}, {PGUP, 0, 0}, {UP, 24, 15}}},
      {12, 11, {{DOWN, 0, 0}, {UP, 11, 2}, {UP, 10, 2}}},
  };
  for (const Case& c : cases) {
    MenuPage p = page_of(c.rows);
    p.cursor = c.start;
    MenuStack s = stack_of(p);
    for (const Step& st : c.steps) {
      // Applying the input has to come before the two checks below. A page without notify still
      // moves its cursor; only the event is held back.
      EXPECT_FALSE(apply_input(s, in(st.input)).has_value()) << "no notify: no event";
      EXPECT_EQ(st.cursor, s.top()->cursor) << c.rows << " rows, input " << in(st.input).name();
      EXPECT_EQ(st.scroll, s.top()->scroll) << c.rows << " rows, input " << in(st.input).name();
    }
  }
}

// With notify on, a cursor move reports the row it arrived at, here 1 after one Down from 0. Left
// and Right produce a Sideways event, with `right` telling which of the two it was.
TEST(MenuNavigation, NotifyPagesReportCursorAndSideways) {
  MenuStack s = stack_of(page_of(4, 12, true));
  auto e = apply_input(s, in(DOWN));
  ASSERT_TRUE(e);
  EXPECT_EQ(MenuEventKind::CursorMoved, e->kind);
  EXPECT_EQ(1u, e->row);
  EXPECT_EQ(12u, e->page_id);
  for (bool right : {false, true}) {
    auto side = apply_input(s, in(right ? RIGHT : LEFT));
    ASSERT_TRUE(side);
    EXPECT_EQ(MenuEventKind::Sideways, side->kind);
    EXPECT_EQ(right, side->right);
  }
  MenuStack quiet = stack_of(page_of(4));
  EXPECT_FALSE(apply_input(quiet, in(LEFT)));
  // Without rows nothing moves and nothing is said, notify or not.
  MenuStack empty = stack_of(page_of(0, 3, true));
  for (auto k : {UP, DOWN, PGUP, PGDN, SELECT}) EXPECT_FALSE(apply_input(empty, in(k))) << in(k).name();
  // Back on a stack with no pages yields no event at all, so MenuClosed can't be reported for a
  // menu that was not open.
  MenuStack none;
  EXPECT_FALSE(apply_input(none, in(BACK)));
}

// A cursor at 12 needs the ten-row window to start at 12 - 9 = 3. Replacing 25 rows by 3 pulls the
// cursor to the last row, 2, and the window to 0.
TEST(MenuNavigation, SetRowsClampsTheCursorAndTheWindow) {
  MenuPage p = page_of(25);
  p.cursor = 12;
  plinx::apply_window(p);
  EXPECT_EQ(3u, p.scroll);
  plinx::set_rows(p, page_of(3).rows);
  EXPECT_EQ(2u, p.cursor);
  EXPECT_EQ(0u, p.scroll);
  // With no rows there is no last row to clamp to, so the cursor has to end at 0 rather than at
  // size - 1, which would wrap around for an unsigned size.
  plinx::set_rows(p, {});
  EXPECT_EQ(0u, p.cursor);
}

// Select changes the row's kind in the page itself and the event's `on` carries the new state: a
// SwitchOff row becomes SwitchOn and reports true. Other kinds report Activated with `on` false
// and stay as they are, including the kind cast from a bare number.
TEST(MenuNavigation, SelectFlipsSwitchesBeforeTheHandlerHearsOfIt) {
  MenuPage p = page_of(0, 5);
  p.rows = {{"off", "", "", RowKind::SwitchOff},
            {"on", "", "", RowKind::SwitchOn},
            {"sub", "", "", RowKind::Submenu},
            {"odd", "", "", static_cast<RowKind>(7)}};
  MenuStack s = stack_of(p);
  struct Expect {
    MenuEventKind kind;
    bool on;
    RowKind after;
  } expect[] = {{MenuEventKind::Toggled, true, RowKind::SwitchOn},
                {MenuEventKind::Toggled, false, RowKind::SwitchOff},
                {MenuEventKind::Activated, false, RowKind::Submenu},
                {MenuEventKind::Activated, false, static_cast<RowKind>(7)}};
  // The bound is the length of both tables above, so a row added to them is checked only if this
  // number grows too.
  for (size_t row = 0; row < 4; ++row) {
    s.top()->cursor = row;
    auto e = apply_input(s, in(SELECT));
    ASSERT_TRUE(e);
    EXPECT_EQ(expect[row].kind, e->kind) << row;
    EXPECT_EQ(row, e->row);
    EXPECT_EQ(5u, e->page_id);
    EXPECT_EQ(expect[row].on, e->on) << row;
    EXPECT_EQ(expect[row].after, s.top()->rows[row].kind) << row;
  }
}

// Page 3 is on top and page 1 at the bottom. What Back reports depends on the page that goes: page
// 3 has no notify and says nothing, page 2 reports PageClosed with its own id, and page 1 reports
// MenuClosed even without notify, because the stack is then empty.
TEST(MenuNavigation, BackPopsAndSaysWhatClosed) {
  MenuStack s = stack_of(page_of(2, 1));
  s.push(page_of(2, 2, true));
  s.push(page_of(2, 3, false));
  EXPECT_FALSE(apply_input(s, in(BACK))) << "a page without notify closes silently";
  auto closed = apply_input(s, in(BACK));
  ASSERT_TRUE(closed);
  EXPECT_EQ(MenuEventKind::PageClosed, closed->kind);
  EXPECT_EQ(2u, closed->page_id);
  auto last = apply_input(s, in(BACK));
  ASSERT_TRUE(last);
  EXPECT_EQ(MenuEventKind::MenuClosed, last->kind);
  EXPECT_TRUE(s.empty());
}

TEST(MenuNavigation, SearchTextTypingLimitsAndErase) {
  MenuStack plain = stack_of(page_of(3));
  EXPECT_FALSE(apply_input(plain, MenuInput::character(U'a'))) << "no search field";

  MenuPage p = page_of(30, 9);
  // Giving `search` a value is what turns the search field on. The page in `plain` above leaves it
  // unset, so characters are ignored there.
  p.search = "";
  // The cursor starts far down so that its reset to 0 after the first accepted character can be
  // seen.
  p.cursor = 25;
  MenuStack s = stack_of(p);
  // The refused space leaves the text empty: the next event carries only the one letter.
  EXPECT_FALSE(apply_input(s, MenuInput::character(U' '))) << "a leading space";
  auto e = apply_input(s, MenuInput::character(U'é'));
  ASSERT_TRUE(e);
  EXPECT_EQ(MenuEventKind::SearchChanged, e->kind);
  EXPECT_EQ("é", e->text);
  EXPECT_EQ(9u, e->page_id);
  EXPECT_EQ(0u, s.top()->cursor);
  EXPECT_EQ(0u, s.top()->scroll);
  EXPECT_TRUE(apply_input(s, MenuInput::character(U' '))) << "a space after text counts";
  // Forty characters, counted as characters: the two-byte ones do not run out early.
  for (int i = 0; i < 38; ++i) EXPECT_TRUE(apply_input(s, MenuInput::character(U'ж')));
  // One accented letter, one space and 38 further letters make 40 characters in 2 + 1 + 76 = 79
  // bytes.
  EXPECT_EQ(40u, plinx::rt::utf8_length(*s.top()->search));
  EXPECT_FALSE(apply_input(s, MenuInput::character(U'x'))) << "the 41st character";

  // The last letter takes two bytes, so erasing must drop both, going from 79 bytes to 77.
  // Dropping a single byte would leave 39 characters and a broken sequence.
  auto erased = apply_input(s, in(ERASE));
  ASSERT_TRUE(erased);
  EXPECT_EQ(39u, plinx::rt::utf8_length(erased->text));
  EXPECT_TRUE(plinx::rt::is_valid_utf8(erased->text)) << "a whole character goes";

  // Two pages are needed here: with only one, the same input would empty the stack and report
  // MenuClosed instead of PageClosed.
  MenuStack two = stack_of(page_of(1, 1));
  MenuPage search = page_of(1, 2, true);
  search.search = "";
  two.push(search);
  auto back = apply_input(two, in(ERASE));
  ASSERT_TRUE(back) << "erase on an empty search acts as back";
  EXPECT_EQ(MenuEventKind::PageClosed, back->kind);
  EXPECT_EQ(1u, two.pages.size());
}

// Keys and characters share one 32-bit code. Unicode ends at 0x10FFFF, so key codes start right
// after it at 0x110000 and can't collide with a typed character. The expected values are spelled
// out so that reordering the kinds shows up as a failure.
TEST(MenuInputCode, CodesAndNames) {
  struct Case {
    MenuInputKind kind;
    uint32_t code;
    const char* name;
  } cases[] = {{UP, 0x110000, "Up"},         {DOWN, 0x110001, "Down"}, {PGUP, 0x110002, "PageUp"},
               {PGDN, 0x110003, "PageDown"}, {LEFT, 0x110004, "Left"}, {RIGHT, 0x110005, "Right"},
               {SELECT, 0x110006, "Select"}, {BACK, 0x110007, "Back"}, {ERASE, 0x110009, "Erase"}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, MenuInput::of(c.kind).code);
    auto d = MenuInput::decode(c.code);
    ASSERT_TRUE(d);
    EXPECT_EQ(c.kind, d->kind());
    EXPECT_EQ(c.name, d->name());
  }
  // The highest Unicode code point is still a character; the next value, 0x110000, is Up.
  EXPECT_EQ(MenuInputKind::Char, MenuInput::decode(0x10FFFF)->kind());
  // Refused are the gap between Back and Erase, the value just past Erase, a surrogate, which is
  // no character by itself, and the largest 32-bit value.
  for (uint32_t bad : {0x110008u, 0x11000Au, 0xD800u, 0xFFFFFFFFu}) EXPECT_FALSE(MenuInput::decode(bad)) << bad;
}

// ---- Menus in the tick ----

namespace {

const plinx::rt::KeyBinding F7{0, 0, 0, plinx::rt::KEY_F7};
// F8 is reached as the key index right after F7, which relies on the function keys being numbered
// in a row.
const plinx::rt::KeyBinding F8{0, 0, 0, static_cast<plinx::rt::KeyIndex>(plinx::rt::KEY_F7 + 1)};

// What a test mod's handler saw.
struct Record {
  std::vector<MenuEvent> events;
  int opens = 0, closed = 0, refreshes = 0;
  // Set by the handler's destructor, so a test can tell that the handler was let go after it has
  // given up ownership.
  bool destroyed = false;
};

// Writes all it sees into a Record held by reference. The runtime owns the handler, so the Record
// has to outlive it, up to and including the destructor, which writes as well.
class TestMenu : public plinx::MenuHandler {
 public:
  TestMenu(Record& r, size_t rows) : r_(r), rows_(rows) {}
  ~TestMenu() override { r_.destroyed = true; }
  plinx::rt::Result<MenuPage> open(ModContext& ctx) override {
    // Counted before the possible failure, so `opens` is the number of attempts and not of menus
    // that came up.
    ++r_.opens;
    EXPECT_FALSE(plinx::runtime_of(ctx).in_use) << "handlers run with the runtime released";
    if (fail_open) return plinx::rt::failed("no page today");
    // The page has id 1 and no notify, so moving the cursor on it reaches the handler as no event.
    return page_of(rows_, 1);
  }
  // The event is recorded and the page pushed before the failure is returned, so a failing handler
  // still leaves both effects behind. The pushed page has id 2 and notify on, which makes later
  // cursor moves visible as events.
  Status on_event(ModContext&, MenuStack& stack, const MenuEvent& e) override {
    r_.events.push_back(e);
    if (e.kind == MenuEventKind::Activated && push_on_activate) stack.push(page_of(2, 2, true));
    if (fail_events) return plinx::rt::failed("handler says no");
    return Status();
  }
  void on_closed(ModContext&) override { ++r_.closed; }
  void refresh(ModContext&, MenuStack&) override { ++r_.refreshes; }

  // Switched by the tests through the reference that add_menu returns, also between ticks.
  bool fail_open = false, fail_events = false, push_on_activate = false;

 private:
  Record& r_;
  size_t rows_;
};

// Fixture for menus driven by whole ticks. The runtime, the simulated keys and the log come from
// HandRuntime; this class adds the handlers' records.
class MenuTick : public test_support::HandRuntime {
 protected:
  void SetUp() override {
    gamesim::SimOptions o;
    o.ui.setup_frames = 0;
    start(o);
  }
  // Members of this class are destroyed before those of its base, so without the reset here
  // `records` would be gone by the time the runtime destroys the handlers.
  ~MenuTick() override { rt.reset(); }  // the handlers write to `records` as they go

  // Registers a TestMenu with its own Record. The reference is taken before ownership moves to the
  // runtime, and it holds only as long as the runtime keeps the handler. Tests use the same index
  // for `records` and for the menu slots, which works because each call adds one of each.
  TestMenu& add_menu(std::string_view name, std::vector<plinx::rt::KeyBinding> keys_, size_t rows = 5) {
    records.push_back(std::make_unique<Record>());
    auto handler = std::make_unique<TestMenu>(*records.back(), rows);
    TestMenu& h = *handler;
    EXPECT_TRUE(plinx::register_menu(*rt, name, std::move(keys_), std::move(handler)));
    return h;
  }

  // A slot counts as open when its stack has a page, whether that page is the mod's or the text
  // prompt's.
  bool open(size_t slot = 0) const { return !rt->menus.slots[slot]->stack.empty(); }

  // Held by pointer so that a Record stays at its address when the vector grows; the handlers keep
  // references to them.
  std::vector<std::unique_ptr<Record>> records;
};

}  // namespace

// A menu registered without a name gets "menu", and the next one "menu_2". A given name is kept as
// it is, but must be free and made of the permitted characters.
TEST_F(MenuTick, RegistrationNamesTheMenusAndDropsUnusableNames) {
  add_menu("", {F7});
  add_menu("", {});
  add_menu("npc_menu", {});
  EXPECT_EQ("menu", rt->actions[0].name);
  EXPECT_EQ("menu_2", rt->actions[1].name);
  EXPECT_EQ("npc_menu", rt->actions[2].name);
  struct Bad {
    const char* name;
    const char* reason;
  } bad_names[] = {
      {"Menu", "an action name is lower-case letters, digits and _"},
      {"npc-menu", "an action name is lower-case letters, digits and _"},
      {"npc_menu", "the action name is taken"},
      {"menu_4x ", "an action name is lower-case letters, digits and _"},
  };
  for (const auto& bad : bad_names) {
    // A fresh Record for each name, so `destroyed` can't be left over from the previous one.
    Record r;
    auto slot = plinx::register_menu(*rt, bad.name, {}, std::make_unique<TestMenu>(r, 1));
    ASSERT_FALSE(slot) << bad.name;
    EXPECT_EQ(plinx::rt::invalid_argument(std::string("menu `") + bad.name + "`: " + bad.reason), slot.error());
    EXPECT_TRUE(r.destroyed) << "the handler of a menu that doesn't exist is dropped";
  }
  EXPECT_TRUE(rt->startup_messages.empty()) << "the caller gets the reason";
  // A refused registration leaves neither a slot nor an action behind: still the three from the
  // start, numbered from 0, so the third has number 2.
  EXPECT_EQ(3u, rt->menus.slots.size());
  EXPECT_EQ(3u, rt->actions.size());
  EXPECT_EQ(2u, rt->menus.slots[2]->number);
}

TEST_F(MenuTick, HotkeyOpensInputsBecomeEventsAndTheKeyCloses) {
  TestMenu& h = add_menu("", {F7});
  h.push_on_activate = true;
  keys.down[gamesim::vk::F7] = 1;
  tick();
  ASSERT_TRUE(open());
  EXPECT_EQ(1u, count("menu opened; pad sources: xinput/bus idle, gameinput no reading, game pad idle, keyboard busy"));
  EXPECT_TRUE(rt->menus.slots[0]->held_at_open.is_down(gamesim::vk::F7)) << "keys down at open are remembered";
  keys.down[gamesim::vk::F7] = 0;
  tick();
  EXPECT_FALSE(rt->menus.slots[0]->held_at_open.is_down(gamesim::vk::F7)) << "and forgotten once let go";

  // The queue is worked off in order within one tick. Down moves to row 1 silently, the character
  // is ignored for lack of a search field, Select reports row 1 and makes the handler push page 2,
  // and the second Down then lands on that page. That gives two logged Downs but only two events
  // in all.
  push(MenuInputKind::Down);
  plinx::push_input(*rt, 0, MenuInput::character(U'q'));
  push(SELECT);
  push(DOWN);  // on the pushed page, which has notify
  tick();
  EXPECT_EQ(2u, count("menu: Down"));
  EXPECT_EQ(1u, count("menu: Select"));
  EXPECT_EQ(0u, count("menu: Char")) << "typed characters are not logged";
  Record& r = *records[0];
  ASSERT_EQ(2u, r.events.size());
  EXPECT_EQ(MenuEventKind::Activated, r.events[0].kind);
  EXPECT_EQ(1u, r.events[0].row);
  EXPECT_EQ(MenuEventKind::CursorMoved, r.events[1].kind);
  EXPECT_EQ(2u, r.events[1].page_id);
  int refreshes = r.refreshes;
  tick();
  EXPECT_EQ(refreshes + 1, r.refreshes) << "refresh once per open tick";
  EXPECT_EQ(2u, r.events.size());

  tick();
  tick();  // clear of the bounce filter
  uint64_t pressed = 0;
  keys.down[gamesim::vk::F7] = 1;
  tick();
  // Read after the tick that closed the menu, since the claim on input checked at the end is
  // measured from this moment.
  pressed = sim->now_ms();
  EXPECT_FALSE(open());
  // Two pages were open, yet the hotkey closes them with a single MenuClosed; page 2 sends no
  // PageClosed of its own although it has notify.
  ASSERT_EQ(3u, r.events.size());
  EXPECT_EQ(MenuEventKind::MenuClosed, r.events[2].kind);
  EXPECT_EQ(1, r.closed);
  EXPECT_EQ(1u, count("menu: closed"));
  keys.down[gamesim::vk::F7] = 0;
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(1, r.closed) << "on_closed once";
  EXPECT_EQ(1u, count("menu: closed"));
  // Input stays claimed for 350 ms after the closing press: still at 349, no longer at 350.
  EXPECT_TRUE(plinx::menus_claim_input(*rt, pressed + 349));
  EXPECT_FALSE(plinx::menus_claim_input(*rt, pressed + 350));
}

TEST_F(MenuTick, BackOnTheLastPageClosesAndDiscardsTheRest) {
  add_menu("", {F7});
  // The tap alone is enough to open the menu; the three inputs below are then handled in one tick.
  tap(gamesim::vk::F7);
  push(BACK);
  push(DOWN);
  push(DOWN);
  tick();
  EXPECT_FALSE(open());
  EXPECT_EQ(0u, count("menu: Down")) << "inputs after the close are discarded";
  Record& r = *records[0];
  ASSERT_EQ(1u, r.events.size());
  EXPECT_EQ(MenuEventKind::MenuClosed, r.events[0].kind);
  EXPECT_EQ(1, r.closed);
  EXPECT_EQ(1u, count("menu: closed"));
  // Inputs for a closed menu never pile up.
  push(DOWN);
  tick();
  EXPECT_TRUE(rt->menus.slots[0]->inputs.empty());
  EXPECT_EQ(0u, count("menu: Down"));
}

TEST_F(MenuTick, HandlerErrorsAreLoggedAndNeverCloseTheMenu) {
  TestMenu& h = add_menu("", {F7});
  h.fail_events = true;
  tap(gamesim::vk::F7);
  push(SELECT);
  push(SELECT);
  tick();
  EXPECT_TRUE(open());
  EXPECT_EQ(2u, count("menu: failed: handler says no")) << "processing goes on after an error";
  // Has no effect on the tap that closes the menu, as the handler's open is called only when the
  // menu is opened again.
  h.fail_open = true;
  tap(gamesim::vk::F7);  // closes
  EXPECT_EQ(3u, count("menu: failed: handler says no")) << "the close event's error too";
  tap(gamesim::vk::F7);
  EXPECT_FALSE(open());
  // This line also proves that the failing close event did not keep the menu open: the next tap
  // tried to open it instead of closing it.
  EXPECT_EQ(1u, count("menu: can't open: failed: no page today"));
}

TEST_F(MenuTick, AnotherMenuOfThisCopyKeepsTheSecondClosed) {
  add_menu("", {F7});
  add_menu("npc_menu", {F8});
  tap(gamesim::vk::F7);
  tap(gamesim::vk::F8);
  EXPECT_TRUE(open(0));
  EXPECT_FALSE(open(1));
  // The second menu's handler isn't even asked for a page, so nothing has to be undone.
  EXPECT_EQ(0, records[1]->opens);
  // Queued from outside, the same.
  plinx::queue_push("npc_menu");
  tick();
  EXPECT_EQ(0, records[1]->opens);
}

TEST_F(MenuTick, TextPromptTypesAnswersAndCancels) {
  add_menu("", {F7});
  std::vector<std::optional<std::string>> answers;
  // Asks and runs one tick, because a request is only queued and its page appears in the tick.
  // `answers` collects what came back; an empty optional means the prompt was not accepted.
  auto ask = [&](std::string initial) {
    plinx::request_text_prompt(*rt, "Name", std::move(initial), [&](ModContext&, std::optional<std::string> a) {
      answers.push_back(std::move(a));
      return Status();
    });
    tick();
  };
  // 45 characters are cut to the 40 that a search field holds, and the OK row shows the cut text
  // too.
  ask(std::string(45, 'x'));
  ASSERT_TRUE(open());
  const MenuPage& p = *rt->menus.slots[0]->stack.top();
  EXPECT_EQ(plinx::TEXT_PROMPT_PAGE_ID, p.page_id);
  EXPECT_EQ("Name", p.title);
  EXPECT_FALSE(p.notify);
  EXPECT_EQ(std::string(40, 'x'), *p.search);
  ASSERT_EQ(2u, p.rows.size());
  EXPECT_EQ("OK", p.rows[0].label);
  EXPECT_EQ(std::string(40, 'x'), p.rows[0].value);
  EXPECT_EQ("Enter accepts", p.rows[0].description);
  EXPECT_EQ("Cancel", p.rows[1].label);
  EXPECT_EQ("Escape cancels", p.rows[1].description);
  EXPECT_EQ(0, records[0]->refreshes) << "no refresh while the prompt is up";

  // In the first case Erase turns "ab" into "a", the character makes "ac", and Select hits the OK
  // row under the cursor. In the second, Down moves to Cancel first. In the last, Erase finds
  // nothing to remove and acts as Back.
  struct Case {
    std::string initial;
    std::vector<MenuInput> typed;
    std::optional<std::string> answer;
  } cases[] = {
      {"ab", {MenuInput::of(ERASE), MenuInput::character(U'c'), MenuInput::of(SELECT)}, "ac"},
      {"ab", {MenuInput::of(DOWN), MenuInput::of(SELECT)}, std::nullopt},
      {"ab", {MenuInput::of(BACK)}, std::nullopt},
      {"", {MenuInput::of(ERASE)}, std::nullopt},
  };
  // However its pages go, the prompt is answered.
  rt->menus.slots[0]->stack.clear();
  // The stack was emptied directly, with no input or event, so it is the tick that has to notice
  // the missing page and answer.
  tick();
  ASSERT_EQ(1u, answers.size());
  EXPECT_FALSE(answers[0]);
  answers.clear();
  for (const Case& c : cases) {
    ask(c.initial);
    ASSERT_TRUE(open());
    // All inputs are queued before a single tick, so the typing and the answer happen in the same
    // one.
    for (MenuInput i : c.typed) plinx::push_input(*rt, 0, i);
    tick();
    EXPECT_FALSE(open());
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(c.answer, answers.back()) << c.initial;
  }
  EXPECT_TRUE(records[0]->events.empty()) << "the mod's handler never hears of the prompt";
  EXPECT_EQ(0, records[0]->closed);
  EXPECT_EQ(0u, count("menu: closed"));

  // While the mod's menu is open the prompt is answered with nothing at once.
  tap(gamesim::vk::F7);
  answers.clear();
  ask("x");
  EXPECT_EQ(1u, count("text prompt `Name`: not shown, the mod's menu is open"));
  ASSERT_EQ(1u, answers.size());
  EXPECT_FALSE(answers[0]);
}

TEST_F(MenuTick, PromptsAskedInOneTickAreShownInTurnOrEachAnsweredNotShown) {
  add_menu("", {F7});
  std::vector<std::pair<std::string, std::optional<std::string>>> answers;
  auto request = [&](std::string title) {
    // The title is captured by value because the handler runs in a later tick, after this call's
    // argument is gone.
    plinx::request_text_prompt(*rt, title, title, [&answers, title](ModContext&, std::optional<std::string> a) {
      answers.emplace_back(title, std::move(a));
      return Status();
    });
  };
  request("first");
  request("second");
  tick();
  ASSERT_TRUE(open());
  EXPECT_EQ("first", rt->menus.slots[0]->stack.top()->title);
  push(SELECT);
  // The first of these ticks takes the Select and answers "first" with its initial text. The next
  // prompt is only required to be up by the end of the second tick.
  tick();
  tick();
  ASSERT_TRUE(open()) << "the second waited for the first";
  EXPECT_EQ("second", rt->menus.slots[0]->stack.top()->title);
  push(BACK);
  tick();
  using Answers = decltype(answers);
  EXPECT_EQ((Answers{{"first", "first"}, {"second", std::nullopt}}), answers);
  for (const auto& l : lines()) EXPECT_EQ(std::string::npos, l.find("not shown")) << l;

  // With the mod's menu open, each one is answered with nothing and has its line.
  answers.clear();
  tap(gamesim::vk::F7);
  request("third");
  request("fourth");
  tick();
  // Both are turned down in the same tick and in the order asked; neither waits for the menu to
  // close.
  EXPECT_EQ((Answers{{"third", std::nullopt}, {"fourth", std::nullopt}}), answers);
  EXPECT_EQ(1u, count("text prompt `third`: not shown, the mod's menu is open"));
  EXPECT_EQ(1u, count("text prompt `fourth`: not shown, the mod's menu is open"));

  // An answer that asks again is looked at in the next step, not in a loop inside this one.
  plinx::request_text_prompt(*rt, "again", "", [&](ModContext&, std::optional<std::string>) {
    request("again");
    return Status();
  });
  tick();
  tick();
  EXPECT_EQ(2u, count("text prompt `again`: not shown, the mod's menu is open"));
}

// With no menu registered there is no slot to borrow, so the prompt brings its own, and it lands
// at index 0. The initial text ends in a two-byte character spelled as bytes, which has to come
// back unharmed.
TEST_F(MenuTick, TextPromptWithoutMenusGetsASlotAndHandlerErrorsAreLogged) {
  plinx::request_text_prompt(*rt, "Search", "a\xD0\xB6", [](ModContext&, std::optional<std::string> a) {
    // Runs inside the tick that handles the Select below, after the typed character was added.
    EXPECT_EQ("a\xD0\xB6!", *a);
    return plinx::rt::failed("answer refused");
  });
  tick();
  ASSERT_EQ(1u, rt->menus.slots.size());
  EXPECT_FALSE(rt->menus.slots[0]->action) << "the prompt's own slot has no action";
  plinx::push_input(*rt, 0, MenuInput::character(U'!'));
  tick();
  EXPECT_EQ("a\xD0\xB6!", rt->menus.slots[0]->stack.top()->rows[0].value) << "the OK row shows the text";
  push(SELECT);
  tick();
  // "failed:" appears twice because the log line has one of its own and the error made by `failed`
  // brings another.
  EXPECT_EQ(1u, count("text prompt: the answer's handler failed: failed: answer refused"));
}
