// The key table, bindings beyond the settings tests, matching, menu inputs and the copy of
// the game's keyboard state.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/rt/keys.h"
#include "framework/rt/link.h"
#include "sim/sim.h"

using namespace plinx::rt;

namespace {

// Printable keys give their character code as menu input and the others give a number from NAMED
// upwards, so both kinds share one column in the key table. A 0 there means the key has no menu
// input.
constexpr uint32_t NAMED = MENU_INPUT_NAMED;
constexpr uint32_t UP = NAMED + 0, DOWN = NAMED + 1, PAGE_UP = NAMED + 2, PAGE_DOWN = NAMED + 3, LEFT = NAMED + 4,
                   RIGHT = NAMED + 5, SELECT = NAMED + 6, BACK = NAMED + 7, ERASE = NAMED + 9;

// Virtual key codes index the down array directly, so a code must lie within it. The tests rely on
// a new KeySnapshot having no key down; listing a code twice does no harm.
KeySnapshot keys_down(std::initializer_list<int> vks) {
  KeySnapshot s;
  for (int vk : vks) s.down[vk] = 1;
  return s;
}

}  // namespace

// The rows are samples checked in full: the name leads to an index, and that index must give back
// the same name, the virtual key and the menu input. The loop after them covers the whole table,
// but only for names and distinct keys.
TEST(KeyTable, EveryKeyByNameAliasAndVirtualKey) {
  struct Row {
    const char* name;
    const char* alias;
    int vk;
    uint32_t input;          // without Shift
    uint32_t shifted_input;  // with Shift
  } rows[] = {
      {"Backspace", nullptr, 8, ERASE, ERASE},
      {"Tab", nullptr, 9, 0, 0},
      {"Enter", "Return", 13, SELECT, SELECT},
      {"Escape", "Esc", 27, BACK, BACK},
      {"Space", nullptr, 32, ' ', ' '},
      {"PageUp", "PgUp", 33, PAGE_UP, PAGE_UP},
      {"PageDown", "PgDn", 34, PAGE_DOWN, PAGE_DOWN},
      {"End", nullptr, 35, 0, 0},
      {"Left", nullptr, 37, LEFT, LEFT},
      {"Up", nullptr, 38, UP, UP},
      {"Right", nullptr, 39, RIGHT, RIGHT},
      {"Down", nullptr, 40, DOWN, DOWN},
      {"Insert", "Ins", 45, 0, 0},
      {"Delete", "Del", 46, 0, 0},
      {"0", nullptr, 48, '0', '0'},
      {"9", nullptr, 57, '9', '9'},
      {"A", nullptr, 65, 'a', 'A'},
      {"Z", nullptr, 90, 'z', 'Z'},
      {"Numpad0", "Num0", 96, BACK, BACK},
      {"Numpad1", "Num1", 97, 0, 0},
      {"Numpad2", "Num2", 98, DOWN, DOWN},
      {"Numpad4", "Num4", 100, LEFT, LEFT},
      {"Numpad5", "Num5", 101, SELECT, SELECT},
      {"Numpad6", "Num6", 102, RIGHT, RIGHT},
      {"Numpad8", "Num8", 104, UP, UP},
      {"NumpadMultiply", "NumpadStar", 106, 0, 0},
      {"NumpadAdd", "NumpadPlus", 107, 0, 0},
      {"NumpadSubtract", "NumpadMinus", 109, '-', '-'},
      {"NumpadDecimal", "NumpadDot", 110, '.', '.'},
      {"NumpadDivide", "NumpadSlash", 111, 0, 0},
      {"F1", nullptr, 112, 0, 0},
      {"F12", nullptr, 123, 0, 0},
      {"Comma", nullptr, 188, ',', ','},
      {"Minus", nullptr, 189, '-', '_'},
      {"Period", nullptr, 190, '.', '.'},
  };
  for (const Row& r : rows) {
    auto k = key_by_name(r.name);
    ASSERT_TRUE(k) << r.name;
    EXPECT_EQ(r.name, key_name(*k));
    EXPECT_EQ(r.vk, key_virtual_key(*k)) << r.name;
    if (r.alias) {
      EXPECT_EQ(k, key_by_name(r.alias)) << r.alias;
    }
    // Shift changes only the letters and Minus among these rows: A goes from 'a' to 'A' and Minus
    // from '-' to '_', while 9, Comma and NumpadSubtract give the same character both ways.
    EXPECT_EQ(r.input, key_menu_input(*k, false)) << r.name;
    EXPECT_EQ(r.shifted_input, key_menu_input(*k, true)) << r.name;
  }
  // The whole table: 86 names, each found again by its name in any case, distinct keys.
  std::set<std::string> names;
  // Sets drop duplicates, so a size of 86 proves that no two keys share a code. Two keys on code
  // 13 would leave 85.
  std::set<int> vks;
  for (KeyIndex k = 0; k < KEY_COUNT; ++k) {
    std::string name(key_name(k));
    names.insert(name);
    vks.insert(key_virtual_key(k));
    std::string lower;
    // Only A to Z move by 32, so "F7" becomes "f7" with its digit untouched.
    for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    EXPECT_EQ(k, key_by_name(lower)) << name;
  }
  EXPECT_EQ(86u, names.size());
  EXPECT_EQ(86u, vks.size());
  // KEY_COUNT is one past the last index. It must give an empty name and virtual key 0, not an
  // entry from beyond the table.
  EXPECT_TRUE(key_name(KEY_COUNT).empty());
  EXPECT_EQ(0, key_virtual_key(KEY_COUNT));
  // The named constants are indexes into the table, so a row inserted before them without updating
  // them fails here.
  EXPECT_EQ("F7", key_name(KEY_F7));
  EXPECT_EQ("Numpad5", key_name(KEY_NUMPAD5));
}

// The good rows show the packed layout: Ctrl adds 0x1, Shift 0x100 and Alt 0x10000, with the key
// in the top byte. Ctrl+Alt+Del is therefore 0x13000000 + 0x10000 + 0x1. Among the bad rows, a
// missing part beside a plus counts as an unknown key, while a blank entry between commas is an
// empty binding and fails the whole text.
TEST(KeyBindings, MoreParseCases) {
  struct C {
    const char* text;
    uint32_t packed;
    const char* error;
  } cases[] = {
      {"Shift", 0x03000100, nullptr},  // a lone modifier binds its own key with its flag
      {"alt", 0x05010000, nullptr},
      {"ctrl+alt+Del", 0x13010001, nullptr},
      {"F5+F6", 0, "a binding is modifiers plus exactly one key, e.g. Ctrl+F5"},
      {"Shift+Ctrl", 0, "a binding is modifiers plus exactly one key, e.g. Ctrl+F5"},
      {"Ctrl+", 0, "unknown key name"},
      {"Ctrl++F5", 0, "unknown key name"},
      {"Num 5", 0, "unknown key name"},
      {"  ", 0, "empty key binding"},
      {", F7", 0, "empty key binding"},
  };
  for (const C& c : cases) {
    auto r = parse_bindings(c.text);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(c.error, r.error().detail()) << c.text;
    } else {
      ASSERT_TRUE(r.ok()) << c.text;
      ASSERT_EQ(1u, r->size()) << c.text;
      EXPECT_EQ(c.packed, (*r)[0].packed()) << c.text;
    }
  }
  // Going back to text uses the table's main name, so what was parsed from "Del" reads "Delete". A
  // lone modifier is written once, although it is stored both as key and as flag.
  EXPECT_EQ("Shift", binding_text(KeyBinding::from_packed(0x03000100)));
  EXPECT_EQ("Ctrl+Alt+Delete", binding_text(KeyBinding::from_packed(0x13010001)));
}

// The codes are Windows virtual keys: 17 is Ctrl on either side, 160 and 161 are left and right
// Shift, 162 and 163 are Ctrl, 164 and 165 are Alt. A state may hold the general code, a sided one
// or both, and each form must count as the same modifier.
TEST(KeyBindings, ModifiersMatchExactlyOnEitherSide) {
  struct C {
    const char* binding;
    std::initializer_list<int> down;
    bool held;
  } cases[] = {
      {"F7", {118}, true},
      {"F7", {118, 17, 162}, false},  // F7 with Ctrl held is not F7
      {"F7", {118, 163}, false},      // only the right Ctrl in the state
      {"F7", {118, 165}, false},
      {"Ctrl+F7", {118}, false},
      {"Ctrl+F7", {118, 162}, true},
      {"Ctrl+F7", {118, 17, 163}, true},
      {"Ctrl+F7", {118, 162, 160}, false},  // and Shift, which the binding doesn't have
      {"Ctrl+Shift+F5", {116, 163, 161}, true},
      {"Ctrl", {17}, true},
      {"Ctrl", {163}, true},  // a lone modifier by either side
      {"Ctrl", {162, 160}, false},
      {"Shift", {161}, true},
      {"Alt+Enter", {13, 164}, true},
      {"Alt+Enter", {13}, false},
  };
  for (const C& c : cases) {
    auto b = parse_bindings(c.binding);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(c.held, any_binding_held(*b, keys_down(c.down))) << c.binding;
  }
  // An empty list of bindings is never held, even with F7 down.
  EXPECT_FALSE(any_binding_held({}, keys_down({118})));
  EXPECT_TRUE(shift_down(keys_down({161})));
  EXPECT_FALSE(shift_down(keys_down({162})));
}

// The copy of the game's own keyboard state, in the simulated game.
class GameKeyboard : public ::testing::Test {
 protected:
  static gamesim::SimOptions options() {
    gamesim::SimOptions o;
    o.default_world = false;
    return o;
  }
  // The link record is filled before its address is recorded. F7 is then pressed and one frame
  // run, so a fresh copy of the keyboard state shows code 118 down.
  void SetUp() override {
    gamesim::fill_link_record(PLINX_LINK, sim.host_options(), gamesim::game_cheat_input_address());
    record_link_address();
    sim.press(gamesim::vk::F7);
    sim.frames(1);
  }
  gamesim::Sim sim{options()};
};

TEST_F(GameKeyboard, ACopyIsTriedFiveTimesAtMost) {
#if defined(_WIN32)
  GTEST_SKIP() << "tears come from the simulator's VirtualQueryEx";
#endif
  // The previous snapshot holds A and the game holds F7, so the key found in the result tells
  // which of the two it came from.
  KeySnapshot previous = keys_down({65});
  struct C {
    uint32_t tears;
    KeySource source;
    uint32_t attempts;
    bool f7;  // F7 in the result: a fresh copy, not the previous snapshot
  } cases[] = {
      {0, KeySource::GameBuffer, 1, true}, {1, KeySource::GameBuffer, 2, true}, {4, KeySource::GameBuffer, 5, true},
      {5, KeySource::GameTorn, 5, false},  {9, KeySource::GameTorn, 5, false},
  };
  // Each torn copy costs one attempt. With 4 tears the fifth attempt succeeds; with 5 all attempts
  // are used up, and the result is GameTorn with the previous snapshot handed back.
  for (const C& c : cases) {
    sim.input().tear_keyboard_copies(c.tears);
    KeySnapshot out;
    uint32_t attempts = 0;
    plinx::rt::ReadableCache step;
    EXPECT_EQ(c.source, read_game_keyboard(out, previous, step, &attempts)) << c.tears;
    EXPECT_EQ(c.attempts, attempts) << c.tears;
    EXPECT_EQ(c.f7, out.is_down(118)) << c.tears;
    EXPECT_EQ(!c.f7, out.is_down(65)) << c.tears;
    // Nine tears outlast the five attempts, so the rest are cleared here and cannot spoil a later
    // read.
    sim.input().tear_keyboard_copies(0);
  }
}

// Each case breaks one condition and leaves the other two good, so a None result can be put down
// to that condition alone.
TEST(GameKeyboardMissing, NothingWithoutTheStateOrWithAnotherBuild) {
  struct C {
    const char* name;
    bool state;
    bool guard_broken;
    uint32_t stamp;
  } cases[] = {
      {"no keyboard state yet", false, false, plinx::rt::build::MEASURED_STAMP},
      {"the guard differs", true, true, plinx::rt::build::MEASURED_STAMP},
      {"another build", true, false, 0x6B12C0DE},
  };
  for (const C& c : cases) {
    gamesim::SimOptions o;
    o.default_world = false;
    o.input.keyboard_state = c.state;
    o.input.keyboard_guard_broken = c.guard_broken;
    o.build_stamp = c.stamp;
    // The keyboard state, guard and build stamp are fixed when the simulator is constructed, so
    // each case needs its own instead of a shared fixture.
    gamesim::Sim sim(o);
    gamesim::fill_link_record(PLINX_LINK, sim.host_options(), gamesim::game_cheat_input_address());
    record_link_address();
    sim.press(gamesim::vk::F7);
    sim.frames(1);
    KeySnapshot out = keys_down({65});
    plinx::rt::ReadableCache step;
    EXPECT_EQ(KeySource::None, read_game_keyboard(out, KeySnapshot{}, step)) << c.name;
  }
}
