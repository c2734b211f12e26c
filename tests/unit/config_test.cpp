// The settings syntax, value readers, chords, bindings and the settings.toml format.
#include <gtest/gtest.h>

#include "framework/rt/config.h"
#include "framework/rt/keys.h"

using namespace plinx::rt;

TEST(ConfigParse, SyntaxErrors) {
  // Each line goes through the parser on its own. A bad one must give exactly one error and no
  // entry, so a half-read value never gets through. The last case shows that a byte order mark is
  // skipped even when it is not at the start of the text.
  struct Case {
    const char* line;
    const char* error;  // nullptr: parses
  } cases[] = {
      {"[[plinx]]", "arrays of tables (`[[...]]`) are not supported"},
      {"[plinx", "section header without `]`"},
      {"[plinx] x", "unexpected text after the section header"},
      {"[plinx] # fine", nullptr},
      {"[pl inx]", "bad section name"},
      {"[.plinx]", "bad section name"},
      {"[a..b]", "bad section name"},
      {"just words", "expected `key = value`"},
      {"ke y = 1", "bad key (use letters, digits, `_`, `-` and `.`)"},
      {"key. = 1", "bad key (use letters, digits, `_`, `-` and `.`)"},
      {"key =", "missing value"},
      {"key = # nothing", "missing value"},
      {"key = \"a\\qb\"", "unknown escape (use \\\" \\\\ \\n \\t)"},
      {"key = \"ab\\", "unknown escape (use \\\" \\\\ \\n \\t)"},
      {"key = \"abc", "string without a closing `\"`"},
      {"key = 'abc", "string without a closing `'`"},
      {"key = \"a\" b", "unexpected text after the closing quote"},
      {"key = 'a' b", "unexpected text after the closing quote"},
      {"key = [1, 2]", "arrays and inline tables are not supported"},
      {"key = {a = 1}", "arrays and inline tables are not supported"},
      {"\xEF\xBB\xBF key = 1", nullptr},
  };
  for (const auto& c : cases) {
    ParsedConfig p = parse_config(std::string("# first\n") + c.line + "\n");
    if (c.error == nullptr) {
      EXPECT_TRUE(p.errors.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(1u, p.errors.size()) << c.line;
    EXPECT_EQ(2u, p.errors[0].line) << c.line;
    EXPECT_EQ(c.error, p.errors[0].message) << c.line;
    EXPECT_TRUE(p.entries.empty()) << c.line;
  }
}

TEST(ConfigParse, KeysValuesAndSections) {
  // Keys ahead of the first header go to the plinx section unless they have a dot of their own,
  // like mod.x. Section and key names are lowered and values keep their case. A bare value ends at
  // the `#`, a quoted one keeps it, and single quotes leave backslashes as they are.
  ParsedConfig p = parse_config(
      "key = 1\r\n"
      "mod.x = 2\n"
      "[Plinx]\n"
      "Enabled = YES\n"
      "q = \"a#b\" # comment\n"
      "bare = a#b\n"
      "lit = 'c:\\path'\n"
      "esc = \"t\\tn\\nq\\\"b\\\\\"\n"
      "[mod.Lock.ui]\n"
      "size = 2\n");
  ASSERT_TRUE(p.errors.empty());
  std::vector<ConfigEntry> want = {
      {"plinx.key", "1"},
      {"mod.x", "2"},
      {"plinx.enabled", "YES"},
      {"plinx.q", "a#b"},
      {"plinx.bare", "a"},
      {"plinx.lit", "c:\\path"},
      {"plinx.esc", "t\tn\nq\"b\\"},
      {"mod.lock.ui.size", "2"},
  };
  EXPECT_EQ(want, p.entries);
  // A key given twice keeps its first position and takes its last value, so a holds 3 and still
  // comes before b.
  auto section = section_entries(parse_config("[plinx]\na = 1\nb = 2\na = 3\n").entries, "plinx");
  ASSERT_EQ(2u, section.size());
  EXPECT_EQ("a", section[0].first);
  EXPECT_EQ("3", section[0].second);
}

TEST(ConfigValues, Readers) {
  // Surrounding spaces and letter case do not matter, but the word must match in full: "y" and
  // "truth" are neither true nor false.
  for (auto t : {"1", "on", " YES ", "True"}) EXPECT_EQ(true, parse_bool(t)) << t;
  for (auto t : {"0", "off", "No", "FALSE"}) EXPECT_EQ(false, parse_bool(t)) << t;
  for (auto t : {"", "2", "y", "truth"}) EXPECT_EQ(std::nullopt, parse_bool(t)) << t;
  // Hexadecimal needs a digit after the 0x, and a leading plus is allowed where a minus is not.
  // The last two cases sit on either side of the 64-bit limit: one more than the maximum is
  // rejected and does not wrap to 0. 0x1388 is 4096 + 768 + 128 + 8 = 5000.
  struct U {
    const char* text;
    std::optional<uint64_t> want;
  } us[] = {{"5000", 5000},
            {" 0x1388 ", 5000},
            {"0X1388", 5000},
            {"+7", 7},
            {"+", std::nullopt},
            {"-1", std::nullopt},
            {"0x", std::nullopt},
            {"12a", std::nullopt},
            {"18446744073709551615", UINT64_MAX},
            {"18446744073709551616", std::nullopt}};
  for (const auto& u : us) EXPECT_EQ(u.want, parse_u64(u.text)) << u.text;
  EXPECT_EQ(1.5f, parse_decimal(" 1.5 ", 0.5f, 2.0f));
  // The bounds belong to the range, so 2 passes with an upper limit of 2 while 2.01 does not.
  EXPECT_EQ(2.0f, parse_decimal("2", 0.5f, 2.0f));
  EXPECT_EQ(25.0f, parse_decimal("2.5e1", 2.0f, 100.0f));
  for (auto t : {"2.01", "0.49", "nan", "inf", "1e999", "", "."})
    EXPECT_EQ(std::nullopt, parse_decimal(t, 0.5f, 2.0f)) << t;
}

TEST(ConfigValues, Chords) {
  // The mask is the OR of the named buttons. Case, spaces, dashes and underscores inside a name
  // are ignored, and some buttons have several names, so "a + cross" counts as naming one button
  // twice. A repeated button is reported as such before the count is looked at, since "a+a" would
  // also fail for having fewer than two.
  struct C {
    const char* text;
    uint16_t mask;
    const char* reason;
  } cases[] = {
      {"View + DPadDown", 0x22, nullptr},
      {"left stick + Right_Stick", 64 + 128, nullptr},
      {"back+d-down", 0x22, nullptr},
      {"lt + a", 0, "triggers (LT / RT) can't be in a chord"},
      {"a + Left Trigger", 0, "triggers (LT / RT) can't be in a chord"},
      {"a+a", 0, "a button is named twice"},
      {"a + cross", 0, "a button is named twice"},
      {"a", 0, "a chord needs at least two buttons"},
      {"a + zz", 0, "unknown button (use A B X Y LB RB L3 R3 View Menu DPadUp/Down/Left/Right)"},
      {"a +", 0, "unknown button (use A B X Y LB RB L3 R3 View Menu DPadUp/Down/Left/Right)"},
  };
  for (const auto& c : cases) {
    auto r = parse_chord(c.text);
    if (c.reason == nullptr) {
      ASSERT_TRUE(r.ok()) << c.text;
      EXPECT_EQ(c.mask, *r) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(c.reason, r.error().detail()) << c.text;
    }
  }
}

TEST(ConfigValues, FrameworkSettingsAndMessages) {
  PlinxSettings p;
  SpeechSettings s;
  std::vector<std::string> messages;
  // The input mixes good values, values out of range, unknown names and the [keys] section, which
  // is known but not read here and so gives no message.
  auto entries =
      parse_config(
          "key = 1\n[plinx]\nmodel_wait_ms = 60001\nprofile_ms = 0x10\npad_menu_chord = lt + a\n"
          "game_language = AUTO\n[speech]\nmode = Bubbles\nsize = 3\n[foo.bar]\nx = 1\ny = 2\n[keys]\nmenu = F8\n"
          "[foo]\na.b = 1\nc = 2\n[foo.a]\nd = 3\n")
          .entries;
  read_framework_settings(entries, p, s, messages);
  // A rejected value leaves the default in place: 60001 is refused and 5000 stays, and the chord
  // and the speech size below are kept in the same way.
  EXPECT_EQ(5000u, p.model_wait_ms);
  EXPECT_EQ(16u, p.profile_ms);
  EXPECT_EQ(0x22, p.pad_menu_chord);
  // The word auto, in any case, is stored as an empty text.
  EXPECT_EQ("", p.game_language);
  EXPECT_EQ("bubbles", s.mode);
  EXPECT_EQ(1.0f, s.size);
  // Messages follow the order of the input. An unknown section is reported once however many keys
  // it has, and a.b under [foo] counts for [foo], not for the [foo.a] that comes later.
  std::vector<std::string> want = {
      "unknown setting `plinx.key`",
      "bad value for `plinx.model_wait_ms`: 60001",
      "bad value for `plinx.pad_menu_chord`: lt + a (triggers (LT / RT) can't be in a chord)",
      "bad value for `speech.size`: 3",
      "unknown section `[foo.bar]` (known: [plinx], [keys], [mod], [speech])",
      "unknown section `[foo]` (known: [plinx], [keys], [mod], [speech])",  // named from its header
      "unknown section `[foo.a]` (known: [plinx], [keys], [mod], [speech])",
  };
  EXPECT_EQ(want, messages);
}

TEST(ConfigSave, SettingsTomlFormatAndModSettings) {
  ModSettings m;
  m.effective = parse_config("[mod.lock]\nenabled = false\n").entries;
  // Callers leave out the "mod." in front; it is added before the lookup, so this reads
  // mod.lock.enabled.
  EXPECT_EQ(false, m.get_bool("lock.enabled"));
  EXPECT_TRUE(m.set_bool("lock.enabled", true).ok());
  EXPECT_TRUE(m.set_text("ui.size", "a\"b\\c\td\ne\rf").ok());
  // The same key in other letters replaces the earlier entry and moves to the end of the saved
  // list, which is why [mod.ui] comes before [mod.lock] in the text below.
  EXPECT_TRUE(m.set_text("Lock.Enabled", "true").ok());
  auto bad = m.set_text("bad key", "x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ("invalid argument: a setting key (letters, digits, `_`, `-`, dots between sections)", bad.error().text());
  // A malformed key is an error when setting but reads as no value.
  EXPECT_EQ(std::nullopt, m.get_text("a..b"));
  EXPECT_EQ(true, m.get_bool("LOCK.enabled"));
  m.saved.push_back(ConfigEntry{"keys.menu", "F8"});
  // Values are written in double quotes whatever their type, with quote, backslash, tab and line
  // feed escaped. The carriage return is dropped, as the syntax has no escape for it.
  EXPECT_EQ(
      "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n"
      "[mod.ui]\n"
      "size = \"a\\\"b\\\\c\\td\\nef\"\n"
      "\n"
      "[mod.lock]\n"
      "enabled = \"true\"\n"
      "\n"
      "[keys]\n"
      "menu = \"F8\"\n",
      settings_toml_text(m.saved));
  // What is written reads back the same, less the carriage return.
  std::vector<std::string> messages;
  // The saved text goes back through the same parser, so writer and reader are checked against
  // each other.
  auto again = saved_entries(parse_config(settings_toml_text(m.saved)), messages);
  auto want = m.saved;
  want[0].value = "a\"b\\c\td\nef";
  EXPECT_EQ(want, again);
  EXPECT_TRUE(messages.empty());
  // The list was empty up to here, so both messages come from this input. A plain [mod] is
  // accepted, and [foo] gets one message for its two keys.
  saved_entries(parse_config("[plinx]\nenabled = false\n[mod]\na = 1\n[foo]\na.b = 1\nc = 2\n"), messages);
  EXPECT_EQ((std::vector<std::string>{
                "settings.toml: section `[plinx]` ignored (only [mod...] and [keys] are read there)",
                "settings.toml: section `[foo]` ignored (only [mod...] and [keys] are read there)",
            }),
            messages);
}

TEST(KeyBindings, ParseAndDisplay) {
  // The packed form has the key in the top byte and one byte for each modifier below: Ctrl in the
  // lowest, then Shift, then Alt. So F5 with Ctrl and Shift is 0x4B000101. A comma separates
  // alternatives, and one empty part fails the whole text. "none" is a valid binding without keys,
  // while an empty text is an error.
  struct C {
    const char* text;
    std::vector<uint32_t> packed;
    const char* display;
    const char* error;
  } cases[] = {
      {"F7", {0x4D000000}, "F7", nullptr},
      {"num5", {0x3D000000}, "Numpad5", nullptr},
      {" ctrl + shift + f5 , Esc", {0x4B000101, 0x08000000}, "Ctrl+Shift+F5, Escape", nullptr},
      {"Control", {0x04000001}, "Ctrl", nullptr},
      {"alt+Return", {0x02010000}, "Alt+Enter", nullptr},
      {"none", {}, "", nullptr},
      {"Unbound", {}, "", nullptr},
      {"", {}, nullptr, "empty key binding"},
      {"F7,", {}, nullptr, "empty key binding"},
      {"F13", {}, nullptr, "unknown key name"},
      {"Ctrl+Shift", {}, nullptr, "a binding is modifiers plus exactly one key, e.g. Ctrl+F5"},
      {"A+B", {}, nullptr, "a binding is modifiers plus exactly one key, e.g. Ctrl+F5"},
  };
  for (const auto& c : cases) {
    auto r = parse_bindings(c.text);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(c.error, r.error().detail()) << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text;
    std::vector<uint32_t> packed;
    for (auto& b : *r) packed.push_back(b.packed());
    EXPECT_EQ(c.packed, packed) << c.text;
    // Display uses one fixed name for each key whatever the input called it, so "Return" comes
    // back as Enter and "num5" as Numpad5.
    EXPECT_EQ(c.display, bindings_text(*r)) << c.text;
  }
}

// Found by the settings fuzzer: zero with an exponent past the double range read as nothing.
TEST(ConfigValues, ZeroWithAnyExponentIsZero) {
  // With all digits zero the exponent has no effect, however large. Negative zero compares equal
  // to 0, so it is not below the lower bound.
  for (auto t : {"0e400", "-0.0e999", "0.000E+100000", "000e-400"}) EXPECT_EQ(0.0f, parse_decimal(t, 0.0f, 30.0f)) << t;
}
