/*
 * Checks the UTF-8 and UTF-16 helpers in two ways: tables of byte sequences with known results,
 * and random bytes on which the helpers must agree with one another. One rule ties the tests
 * together: an ill-formed stretch splits into maximal subparts, and each subpart counts as one
 * code point, turns into one U+FFFD and is not cut in two. The random tests use fixed seeds, so a
 * failing input comes up again on the next run. The last tests cover the ASCII helpers, escaping
 * and field splitting.
 */
#include "framework/rt/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace plinx::rt {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

std::string repeat_fffd(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += FFFD;
  return s;
}

// Random byte strings that hit lead bytes, continuation bytes and ASCII often.
std::string random_bytes(std::mt19937& rng) {
  // The bytes at the edges of the ranges that decide well-formedness: 80, 8F, 90, 9F, A0 and BF
  // bound what may follow certain lead bytes, and C1/C2 and F4/F5 are the last and first on either
  // side of a valid lead.
  static constexpr unsigned char PICKS[] = {'a',  'b',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                            0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  std::string s(rng() % 12, '\0');
  // Two bytes in three come from PICKS and the rest can be anything. Evenly drawn bytes would
  // seldom form a whole sequence. Elements are one byte, so sizeof is also their count.
  for (char& c : s) c = rng() % 3 ? char(PICKS[rng() % sizeof PICKS]) : char(rng());
  return s;
}

TEST(Utf8, ValidityFollowsTheWellFormedByteTable) {
  struct Case {
    std::string s;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x82\xAC", true},          // U+20AC
      {"\xED\x9F\xBF", true},          // U+D7FF, last before the surrogates
      {"\xEE\x80\x80", true},          // U+E000, first after them
      {"\xEF\xBF\xBF", true},          // U+FFFF
      {"\xF0\x90\x80\x80", true},      // U+10000
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {std::string("a\0b", 3), true},  // NUL is a character
      {"\xC0\x80", false},             // overlong NUL
      {"\xC1\xBF", false},             // overlong
      {"\xE0\x9F\xBF", false},         // overlong 3-byte
      {"\xF0\x8F\xBF\xBF", false},     // overlong 4-byte
      {"\xED\xA0\x80", false},         // surrogate U+D800
      {"\xED\xBF\xBF", false},         // surrogate U+DFFF
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\xF5\x80\x80\x80", false},     // no such lead byte
      {"\xFF", false},
      {"\x80", false},          // lone continuation
      {"\xE2\x82", false},      // truncated at the end
      {"\xE2\x82x", false},     // truncated before ASCII
      {"\xC3\xA9\xA9", false},  // one continuation too many
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.s), c.valid) << testing::PrintToString(c.s);
}

TEST(Utf8, SanitizeReplacesEachMaximalSubpart) {
  struct Case {
    std::string in, out;
  };
  // A literal is split where the next character is a hex digit: in "\x80A" the A would be read as
  // part of the escape. In the long row F1 80 80, E1 80 and C2 are each cut short by the byte
  // after them, which gives the first three replacements.
  const std::vector<Case> cases = {
      {"", ""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      // The example of the Unicode standard (table 3-8).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + repeat_fffd(3) + "b" + FFFD + "c" + repeat_fffd(2) + "d"},
      {"\xC0\xAF", repeat_fffd(2)},          // C0 never starts a sequence
      {"\xE0\x80\xAF", repeat_fffd(3)},      // 80 cannot follow E0
      {"\xED\xA0\x80", repeat_fffd(3)},      // surrogate: A0 cannot follow ED
      {"\xF4\x90\x80\x80", repeat_fffd(4)},  // above U+10FFFF
      {"\xE1\x80"
       "A",
       FFFD + "A"},                   // truncated sequence is one unit
      {"x\xF0\x90\x80", "x" + FFFD},  // truncated at the end
      {"\xF0\x90\x80\xF0\x90\x80\x80", FFFD + "\xF0\x90\x80\x80"},
      {"\xFF\xFE", repeat_fffd(2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_utf8(c.in), c.out) << testing::PrintToString(c.in);
    // An ill-formed subpart already counts as one before it is replaced, so the length stays: E1
    // 80 41 has length 2, and so has U+FFFD followed by A.
    EXPECT_EQ(utf8_length(c.in), utf8_length(c.out)) << testing::PrintToString(c.in);
  }
}

TEST(Utf8, DecodersAgreeOnRandomBytes) {
  std::mt19937 rng(7);
  for (int n = 0; n < 50000; ++n) {
    const std::string in = random_bytes(rng);
    const std::string clean = sanitize_utf8(in);
    ASSERT_TRUE(is_valid_utf8(clean)) << testing::PrintToString(in);
    // Sanitizing changes the text exactly when it was invalid. A U+FFFD already in the input is
    // valid and stays as it is.
    ASSERT_EQ(is_valid_utf8(in), clean == in) << testing::PrintToString(in);
    ASSERT_EQ(utf8_length(in), utf8_length(clean)) << testing::PrintToString(in);
    ASSERT_EQ(utf8_to_utf16(in), utf8_to_utf16(clean)) << testing::PrintToString(in);
    // The UTF-16 decoder has to place its replacements where sanitize_utf8 does, or the way back
    // would give another text.
    ASSERT_EQ(utf16_to_utf8(utf8_to_utf16(in)), clean) << testing::PrintToString(in);
  }
}

TEST(Utf8, EveryScalarValueRoundTrips) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values. append_utf8 writes U+FFFD for them, which the next test
    // checks.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string s;
    append_utf8(s, c);
    ASSERT_TRUE(is_valid_utf8(s)) << uint32_t(c);
    ASSERT_EQ(utf8_length(s), 1u) << uint32_t(c);
    const std::u16string w = utf8_to_utf16(s);
    // From U+10000 on, UTF-16 needs a surrogate pair.
    ASSERT_EQ(w.size(), c >= 0x10000 ? 2u : 1u) << uint32_t(c);
    ASSERT_EQ(utf16_to_utf8(w), s) << uint32_t(c);
  }
}

TEST(Utf8, AppendEncodesAtEachLengthBoundary) {
  struct Case {
    char32_t c;
    std::string bytes;
  };
  // The last and first code point of each encoded length, then values that are no scalar value.
  // The NUL row gives a count because the plain literal would make an empty string.
  const std::vector<Case> cases = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, FFFD},
      {0xDFFF, FFFD},
      {0x110000, FFFD},
      {0xFFFFFFFF, FFFD},
  };
  for (const auto& c : cases) {
    // Text already in the string shows that the bytes are appended and nothing before them is
    // lost.
    std::string s = "<";
    append_utf8(s, c.c);
    EXPECT_EQ(s, "<" + c.bytes) << uint32_t(c.c);
  }
}

TEST(Utf8, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  // D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A lone high surrogate must not use up
  // the unit after it: in D800 D800 DC00 the first is replaced and the second still pairs up to
  // U+10000.
  const std::vector<Case> cases = {
      {u"", ""},
      {u"A\u00E9\u20AC", "A\xC3\xA9\xE2\x82\xAC"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
      {{0xD800}, FFFD},
      {{0xDC00}, FFFD},
      {{0xD800, u'a'}, FFFD + "a"},
      {{0xD800, 0xE000}, FFFD + "\xEE\x80\x80"},  // U+E000 is no low surrogate
      {{0xDC00, 0xD800}, repeat_fffd(2)},         // wrong order
      {{0xD800, 0xD800, 0xDC00}, FFFD + "\xF0\x90\x80\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.out) << testing::PrintToString(c.out);
}

TEST(Utf8, Utf8ToUtf16) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  // A surrogate written as three UTF-8 bytes does not become that surrogate: ED, A0 and 80 are
  // each a subpart, so three U+FFFD come out.
  const std::vector<Case> cases = {
      {"", u""},
      {"A\xC3\xA9\xE2\x82\xAC", u"A\u00E9\u20AC"},
      {"\xF0\x9F\x98\x80!", {0xD83D, 0xDE00, u'!'}},
      {"a\xED\xA0\x80z", {u'a', 0xFFFD, 0xFFFD, 0xFFFD, u'z'}},
      {"\xE2\x82", {0xFFFD}},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_utf16(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Utf8, CutNeverSplitsACodePoint) {
  const std::string s =
      "a\xE2\x82\xAC"
      "b\xF0\x9F\x98\x80";  // a € b 😀: 1+3+1+4 bytes
  // Indexed by the byte limit. Limits 2 and 3 fall inside the euro sign and give 1, 6 to 8 fall
  // inside the emoji and give 5, and limits past the end give all 9 bytes.
  const size_t expect[] = {0, 1, 1, 1, 4, 5, 5, 5, 5, 9, 9, 9};
  for (size_t max = 0; max < std::size(expect); ++max) EXPECT_EQ(utf8_cut(s, max).size(), expect[max]) << max;

  struct Case {
    std::string s;
    size_t max, len;
  };
  const std::vector<Case> cases = {
      {"\x80\x80\x80\x80\x80", 4, 4},  // stray continuation bytes are units of their own
      {"\xE2\x82\xAC\x80\x80", 4, 4},  // a stray byte after a whole code point
      {"\xE2\x82x", 1, 0},             // a truncated sequence is still one unit
      {"\xE2\x82x", 2, 2},
      {"\xC3", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_cut(c.s, c.max).size(), c.len) << testing::PrintToString(c.s);
}

TEST(Utf8, CutIsTheLastUnitBoundaryOnRandomBytes) {
  std::mt19937 rng(11);
  for (int n = 0; n < 20000; ++n) {
    const std::string s = random_bytes(rng);
    std::vector<size_t> bounds;  // unit boundaries, as the code point count sees them
    // The boundaries come out in ascending order, so the last one not above max is the wanted cut.
    // For E1 80 41 they are 0, 2 and 3, and a limit of 1 gives 0.
    for (size_t k = 0; k <= utf8_length(s); ++k) bounds.push_back(utf8_take(s, k).size());
    for (size_t max = 0; max <= s.size() + 1; ++max) {
      size_t want = 0;
      for (size_t b : bounds)
        if (b <= max) want = b;
      ASSERT_EQ(utf8_cut(s, max).size(), want) << testing::PrintToString(s) << " max " << max;
    }
  }
}

TEST(Utf8, TakeCountsCodePoints) {
  const std::string s = "\xC3\xA4\xC3\xB6x\xF0\x9F\x98\x80";  // ä ö x 😀
  EXPECT_EQ(utf8_length(s), 4u);
  EXPECT_EQ(utf8_take(s, 0), "");
  EXPECT_EQ(utf8_take(s, 1), "\xC3\xA4");
  EXPECT_EQ(utf8_take(s, 3), "\xC3\xA4\xC3\xB6x");
  EXPECT_EQ(utf8_take(s, 9), s);
}

TEST(Utf8, AsciiHelpers) {
  EXPECT_EQ(ascii_lower('A'), 'a');
  EXPECT_EQ(ascii_lower('Z'), 'z');
  EXPECT_EQ(ascii_lower('@'), '@');  // just before 'A'
  EXPECT_EQ(ascii_lower('['), '[');  // just after 'Z'
  // A byte above 0x7F may be part of a UTF-8 sequence, so changing it would damage the character.
  EXPECT_EQ(ascii_lower(char(0xC4)), char(0xC4));

  struct Eq {
    std::string_view a, b;
    bool equal;
  };
  // The pairs [ and {, @ and `, and the last bytes of Ä and ä differ by 0x20 just as A and a do. A
  // comparison that merely ignored that bit would call them equal.
  const std::vector<Eq> eqs = {
      {"", "", true},        {"F7", "f7", true},   {"NumPad5", "numpad5", true},
      {"abc", "abd", false}, {"abc", "ab", false}, {"\xC3\x84", "\xC3\xA4", false},  // Ä ä
      {"a[", "A{", false},   {"@", "`", false},
  };
  for (const auto& e : eqs) EXPECT_EQ(equals_ignore_ascii_case(e.a, e.b), e.equal) << e.a << " / " << e.b;

  struct Trim {
    std::string_view in, out;
  };
  const std::vector<Trim> trims = {
      {"", ""}, {"   ", ""}, {" \t x y \t", "x y"}, {"x", "x"}, {"\nx\n", "\nx\n"},  // only spaces and tabs
  };
  for (const auto& t : trims) EXPECT_EQ(trim_ascii(t.in), t.out) << testing::PrintToString(t.in);
}

TEST(Utf8, AppendEscapedQuotesAndDropsWhatItIsAsked) {
  struct Escape {
    std::string_view in, quoted, dropped, out;
  };
  // Backslash, tab, newline and carriage return are escaped without being asked for. A quote is
  // escaped only when listed in quoted, and a character in dropped is left out even if it would
  // have been escaped.
  const std::vector<Escape> escapes = {
      {"a\\b\tc\nd\re", "", "", "a\\\\b\\tc\\nd\\re"},
      {"say \"hi\"", "", "", "say \"hi\""},
      {"say \"hi\"", "\"", "", "say \\\"hi\\\""},
      {"a\r\nb\"", "\"", "\r", "a\\nb\\\""},
      {"", "\"", "\r", ""},
  };
  for (const auto& e : escapes) {
    std::string out = ">";
    append_escaped(out, e.in, e.quoted, e.dropped);
    EXPECT_EQ(out, ">" + std::string(e.out)) << testing::PrintToString(e.in);
  }
}

TEST(Utf8, NextFieldSplitsTrimsAndKeepsEmptyFields) {
  struct Split {
    std::string_view in;
    std::vector<std::string_view> fields;
  };
  const std::vector<Split> splits = {
      {"", {""}},        {"A", {"A"}},    {" Ctrl + F5 ", {"Ctrl", "F5"}}, {"A++B", {"A", "", "B"}},
      {"A+", {"A", ""}}, {"+", {"", ""}},
  };
  for (const auto& s : splits) {
    std::vector<std::string_view> got;
    // next_field moves pos on and sets it to npos after the last field. The call comes before that
    // check, so empty input still gives one empty field, and a trailing + gives an empty one at
    // the end.
    for (size_t pos = 0; pos != std::string_view::npos;) got.push_back(next_field(s.in, '+', pos));
    EXPECT_EQ(got, s.fields) << testing::PrintToString(s.in);
  }
}

}  // namespace
}  // namespace plinx::rt
