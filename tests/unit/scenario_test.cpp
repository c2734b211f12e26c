// The scenario file parser: what the words of each command become, and the line and message
// of what does not parse.
#include <gtest/gtest.h>

#include <string>

#include "framework/rt/joaat.h"
#include "sim/scenario.h"
#include "sim/world/types.h"

using namespace gamesim::scenario;

namespace {

// Returns the last step, so a text may begin with lines that only prepare for it, such as boot. A
// text that does not parse fails the test but yields an empty Step, because a fatal gtest
// assertion cannot be used in a function that returns a value.
Step only_step(const std::string& text) {
  Parsed p = parse("t.scn", text);
  EXPECT_TRUE(p.script) << p.error;
  if (!p.script || p.script->steps.empty()) return {};
  return p.script->steps.back();
}

}  // namespace

TEST(ScenarioParse, QuotingEscapesAndComments) {
  Parsed p = parse("t.scn",
                   "  # a comment line\n"
                   "\n"
                   "file \"mods\\\\a b\\\\c.txt\" \"x = \\\"#1\\\"\\n\\ty\\\\\"  # a comment after\r\n"
                   "expect log \"a # in quotes\"\n");
  ASSERT_TRUE(p.script) << p.error;
  ASSERT_EQ(2u, p.script->steps.size());
  const Step& f = p.script->steps[0];
  EXPECT_EQ(Op::File, f.op);
  // Comment and blank lines produce no step but still count, so messages point at the true line of
  // the file.
  EXPECT_EQ(3u, f.line);
  // Backslashes in a path become forward slashes, while in the text below the escapes turn into
  // the characters they stand for.
  EXPECT_EQ("mods/a b/c.txt", f.path);
  EXPECT_EQ("x = \"#1\"\n\ty\\", f.text);
  // The source keeps the command as written, escapes included, but without the trailing comment
  // and the carriage return.
  EXPECT_EQ("file \"mods\\\\a b\\\\c.txt\" \"x = \\\"#1\\\"\\n\\ty\\\\\"", f.source);
  EXPECT_EQ("a # in quotes", p.script->steps[1].text);
  EXPECT_EQ(1u, p.script->expectations);
}

// Exactly eight hexadecimal digits, in either case, are taken as the hash itself; any other word
// is hashed as a name. A missing variant means 0.
TEST(ScenarioParse, ItemsByNameOrHashWithVariants) {
  Step s = only_step("player wear jacket_red,JEANS:2,0a1b2c3d:7,0A1B2C3D,0a1b2c3:1");
  std::vector<Item> want = {{plinx::rt::joaat("jacket_red"), 0},
                            {plinx::rt::joaat("JEANS"), 2},
                            {0x0a1b2c3d, 7},
                            {0x0a1b2c3d, 0},
                            {plinx::rt::joaat("0a1b2c3"), 1}};  // seven digits: a name
  EXPECT_EQ(want, s.items);
  EXPECT_TRUE(only_step("expect worn none").items.empty());
  Step e = only_step("player equip a:3 strips b,c:1");
  EXPECT_EQ((std::vector<Item>{{plinx::rt::joaat("a"), 3}}), e.items);
  EXPECT_EQ((std::vector<Item>{{plinx::rt::joaat("b"), 0}, {plinx::rt::joaat("c"), 1}}), e.strips);
  // An empty strips list has two meanings, and this flag tells them apart.
  EXPECT_TRUE(e.strips_named);
  EXPECT_TRUE(only_step("player equip a strips none").strips_named) << "strips nothing, not the game's rules";
  EXPECT_FALSE(only_step("player equip a").strips_named) << "the wardrobe's own rules";
}

TEST(ScenarioParse, KeysByTheSettingsNames) {
  struct Row {
    const char* line;
    // The fields are the key code, then Ctrl, Shift and Alt. Names ignore case, and Num5 and
    // numpad5 give the same code, 101.
    Key key;
  };
  const Row rows[] = {
      {"press F7", {118, false, false, false}},
      {"press Ctrl+F7", {118, true, false, false}},
      {"press shift+alt+numpad5", {101, false, true, true}},
      {"press Num5", {101, false, false, false}},
      {"press PageDown", {34, false, false, false}},
      {"hold Down 500", {40, false, false, false}},
      {"press Escape", {27, false, false, false}},
  };
  for (const Row& r : rows) {
    Step s = only_step(std::string("boot\n") + r.line);
    ASSERT_EQ(1u, s.keys.size()) << r.line;
    EXPECT_EQ(r.key, s.keys[0]) << r.line;
  }
  // Each character becomes the key that types it, with Shift where needed: a is plain A, Z is A's
  // neighbour in kind but shifted, and - and _ share code 189.
  Step t = only_step("type \"aZ 1-_\"");
  std::vector<Key> typed = {
      {'A', false, false, false}, {'Z', false, true, false},  {32, false, false, false},
      {'1', false, false, false}, {189, false, false, false}, {189, false, true, false},
  };
  EXPECT_EQ(typed, t.keys);
}

TEST(ScenarioParse, NumbersModelsPlacesAndOptionalWords) {
  EXPECT_EQ(-1, only_step("wanted -1").number);
  EXPECT_EQ(gamesim::models::LUCIA, only_step("player model lucia").model);
  EXPECT_EQ(0x1111111111111111u, only_step("player model 1111111111111111").model);
  Step at = only_step("player at 1.5 -2 30.25");
  // These decimals have exact float values, so plain equality is enough.
  EXPECT_EQ(1.5f, at.at.x);
  EXPECT_EQ(-2.0f, at.at.y);
  EXPECT_EQ(30.25f, at.at.z);
  // An absent count stands for never, which keeps it apart from a real 0.
  EXPECT_FALSE(only_step("streaming never").count);
  EXPECT_EQ(250u, *only_step("streaming 250").count);
  Step piece = only_step("piece P category 485ee834 sports parent Q");
  EXPECT_EQ(plinx::rt::joaat("P"), piece.hash);
  EXPECT_EQ(0x485ee834u, piece.category);
  EXPECT_EQ(plinx::rt::joaat("Q"), piece.parent);
  EXPECT_TRUE(piece.sports);
  EXPECT_FALSE(only_step("player interior none").id);
  EXPECT_EQ(0xa1u, *only_step("player interior 00000000000000a1").id);
  EXPECT_FALSE(only_step("player activity none").id);
  EXPECT_EQ(plinx::rt::joaat("none"), *only_step("player activity \"none\"").id);  // quoted: a name
  Step log = only_step("expect log 2 \"x\"");
  EXPECT_EQ(2u, *log.count);
  EXPECT_EQ("x", log.text);
  // The quotes decide: a bare 2 is a count, a quoted one is the text to look for.
  EXPECT_FALSE(only_step("expect log \"2\"").count);
  EXPECT_TRUE(only_step("expect no log \"x\"").negated);
  EXPECT_EQ(0, only_step("mission jacket").number);
  EXPECT_EQ(2500, only_step("mission jacket in 2500").number);
  Step ped = only_step("ped a at 5 0 0 model jason wearing x");
  EXPECT_EQ(Op::PedSpawn, ped.op);
  EXPECT_EQ(gamesim::models::JASON, ped.model);
  // The same words mean two things: the first line creates the ped, and the second moves it
  // because a ped of that name exists by then.
  EXPECT_EQ(Op::PedAt, only_step("ped a at 5 0 0 wearing none\nped a at 1 1 1").op);
}

// The parser carries state from line to line, such as whether boot has come, whether settings were
// given and which peds exist, so several rows need earlier lines to make the last one wrong.
TEST(ScenarioParse, WhatDoesNotParseIsNamedWithItsLine) {
  struct Row {
    const char* text;
    const char* error;
  };
  // Some rows give only the part of the message that matters. Limits are tried from just outside:
  // frame 0 where the lowest is 1, and variant 4294967296, one more than 32 bits can hold.
  const Row rows[] = {
      {"boot\nfrob", "t.scn:2: unknown command \"frob\""},
      {"wait", "t.scn:1: wait needs MS"},
      {"wait 10 20", "t.scn:1: wait: unexpected \"20\" at the end"},
      {"wait -5", "t.scn:1: wait: MS is a whole number of milliseconds from 0 to 86400000, not \"-5\""},
      {"frame 0", "t.scn:1: frame: MS is a whole number of milliseconds from 1 to 60000, not \"0\""},
      {"expect log \"abc", "t.scn:1: a quoted word without its closing \""},
      {"expect log \"a\\qb\"", "t.scn:1: unknown escape \\q"},
      {"expect log \"a\"b", "t.scn:1: a quoted word runs on into \"b\""},
      {"expect log a\"b\"", "t.scn:1: a \" inside a word"},
      {"boot\nboot", "t.scn:2: boot: booted already"},
      {"boot\nfile a.txt \"x\"", "t.scn:2: file: only before boot"},
      {"boot\nsettings \"x\"", "t.scn:2: settings: only before boot"},
      {"boot\nalso x.so", "t.scn:2: also: only before boot"},
      {"settings \"a\"\nsettings \"b\"", "t.scn:2: settings: given twice"},
      {"unload", "t.scn:1: unload: nothing is loaded before boot"},
      {"file ../x \"y\"", "t.scn:1: file: \"../x\" is not a file in the game's folder"},
      {"file \"C:\\\\x\" \"y\"", "is not a file in the game's folder"},
      {"expect no file /etc/passwd", "is not a file in the game's folder"},
      {"press F13", "t.scn:1: press: \"F13\" is not a key"},
      {"press F7,F8", "t.scn:1: press: \"F7,F8\" is not a key"},
      {"press Ctrl+Alt", "is not a key"},
      {"type \"a!\"", "t.scn:1: type: no key types \"!\""},
      {"player wear a,,b", "t.scn:1: player wear: an empty item in the list"},
      {"player wear a:x", "an item's variant is a whole number"},
      {"player wear a:4294967296", "an item's variant is a whole number"},
      {"player wear none,a", "none is the empty list on its own"},
      {"player wear :1", "an item without its piece"},
      {"player model bob", "t.scn:1: player model: a model is jason, lucia or 16 hexadecimal digits, not \"bob\""},
      {"player fly", "t.scn:1: player: unknown \"fly\""},
      {"player at 1 2", "t.scn:1: player at needs X Y Z"},
      {"player at 1 2 1e5", "a coordinate is a decimal number"},
      {"player remove a:1", "PIECE is one piece"},
      {"piece P category 12345", "the category is 8 hexadecimal digits, not \"12345\""},
      {"piece P 485ee834", "the word category after the name"},
      {"piece P category 485ee834 sports sports", "unexpected \"sports\""},
      {"world maybe", "t.scn:1: world: on or off, not \"maybe\""},
      {"wanted x", "t.scn:1: wanted: N is a whole number, not \"x\""},
      {"streaming soon", "streaming: MS or never is a whole number"},
      {"ped a wear x", "t.scn:1: ped wear: no ped \"a\""},
      {"ped a at 1 2 3 wearing x\nped a at 1 2 3 wearing x", "t.scn:2: ped: there is a ped \"a\" already"},
      {"ped a at 1 2 3 wearing x\nped a gone\nped a gone", "t.scn:3: ped gone: no ped \"a\""},
      {"ped a at 1 2 3 model x wearing y", "a model is jason, lucia or 16 hexadecimal digits"},
      {"ped a at 1 2 3 x", "wearing ITEMS after the place"},
      {"expect ped b worn none", "t.scn:1: expect ped: no ped \"b\""},
      {"player interior 12", "the interior id is 16 hexadecimal digits"},
      {"expect", "t.scn:1: expect needs what to expect"},
      {"expect no worn none", "t.scn:1: expect no worn: no goes with log, notify, screen, file and store"},
      {"expect log x \"y\"", "t.scn:1: expect log: N is a whole number, not \"x\""},
      {"expect notify 1 \"a\" \"b\"", "unexpected \"b\""},
      {"expect no notify \"x\"", "t.scn:1: expect no notify: unexpected \"x\" at the end"},
      {"expect row \"a\"", "t.scn:1: expect row needs VALUE"},
      {"expect outfits", "expect outfits released: the word released"},
      {"expect weather \"sun\"", "t.scn:1: expect: unknown \"weather\""},
      {"name \"\"", "name: an empty TEXT"},
      {"mission jacket at 5", "t.scn:1: mission: unexpected \"at\" at the end"},
  };
  for (const Row& r : rows) {
    Parsed p = parse("t.scn", r.text);
    EXPECT_FALSE(p.script) << r.text;
    EXPECT_NE(std::string::npos, p.error.find(r.error)) << r.text << "\n  gave: " << p.error;
    // Holds for the shortened rows too: every message must begin with the file name and a colon.
    EXPECT_EQ(0u, p.error.rfind("t.scn:", 0)) << p.error;
  }
  // The length is given because a plain literal would end at the NUL: 4 + 1 + 6 characters and the
  // NUL make 12.
  Parsed nul = parse("t.scn", std::string("boot\nwait 1\0", 12));
  EXPECT_EQ("t.scn:2: a NUL byte in the line", nul.error);
  // One character over the limit of 4096.
  std::string big(4097, 'x');
  EXPECT_NE(std::string::npos, parse("t.scn", "settings \"" + big + "\"").error.find("at most 4096"));
}

TEST(ScenarioParse, TheContractsSyntaxFileParses) {
  // Every command once, as the format's own file has them (copied, so the test needs no path).
  const char* every =
      "settings \"[plinx]\\nlanguage = \\\"en\\\"\\n\"\n"
      "file \"mods\\\\plinx-outfit-lock\\\\settings.toml\" \"[mod]\\n\"\n"
      "also dist/libplinx_test_mod.so\n"
      "piece GARMENT_S01_JACKET_HOOD category 485ee834 parent GARMENT_S01_JACKET_RED\n"
      "name \"WORLD_HUMAN_GYM_TREADMILL_RUN\"\n"
      "world off\nboot\nworld on\nwait 1000\nplayer gone\nplayer back\ncutscene on\ncutscene off\n"
      "player activity \"WORLD_HUMAN_GYM_TREADMILL_RUN\"\n"
      "ped a at 5 0 0 model 2222222222222222 wearing GARMENT_S01_JACKET_RED\n"
      "ped a interior 00000000000000a1\nped a gone\n"
      "expect no screen\nexpect selected \"Outfit Lock\"\nexpect row \"Outfit Lock\" \"On\"\n"
      "expect store vestory.migrated \"1\"\nexpect no store outfit_lock.items\nexpect outfits released\n"
      "unload\nreload\n";
  Parsed p = parse("t.scn", every);
  ASSERT_TRUE(p.script) << p.error;
  // Six lines start with expect, and the negated ones count as well.
  EXPECT_EQ(6u, p.script->expectations);
  // The settings text is kept on the script itself, with its escapes already decoded.
  EXPECT_EQ("[plinx]\nlanguage = \"en\"\n", p.script->settings.value_or(""));
}
