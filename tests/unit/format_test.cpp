#include "framework/rt/format.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace plinx::rt {
namespace {

struct Case {
  std::string got;
  std::string_view want;
};

void check(const std::vector<Case>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(Format, Integers) {
  check({
      {format("{}", 42), "42"},
      {format("{}", -42), "-42"},
      {format("{}", 0u), "0"},
      {format("{}", std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {format("{}", std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {format("{}", int8_t(-5)), "-5"},
      {format("{}", uint8_t(200)), "200"},  // a byte is a number, not a character
      {format("{:d}", 7), "7"},
      {format("{:x}", 255), "ff"},
      {format("{:X}", 0xABCDEFu), "ABCDEF"},
      {format("{:#x}", 255), "0xff"},
      {format("{:#X}", 255), "0XFF"},
      {format("{:#010x}", 0x6af783d4u), "0x6af783d4"},  // the width counts the prefix
      {format("{:#010x}", 0x1f), "0x0000001f"},
      {format("{:08X}", 0xABCu), "00000ABC"},
      {format("{:016x}", uint64_t(0x1234)), "0000000000001234"},
      {format("{:x}", -1), "ffffffff"},  // two's complement at the argument's own width
      {format("{:x}", int16_t(-2)), "fffe"},
      {format("{:x}", int64_t(-1)), "ffffffffffffffff"},
      {format("{:x}", int8_t(-128)), "80"},
      {format("{}.{:03}", 12, 7), "12.007"},
      {format("{:05}", -42), "-0042"},  // zeros go after the sign
      {format("{:>6}|", 42), "    42|"},
      {format("{:6}|", 42), "    42|"},  // numbers align right by default
      {format("{:<6}|", 42), "42    |"},
      {format("{:^7}|", 42), "  42   |"},
      {format("{:0>5}", 42), "00042"},    // '0' as a fill
      {format("{:<05}|", 42), "42   |"},  // an explicit align wins over the zero flag
      {format("{:2}", 12345), "12345"},   // the width is a minimum
  });
}

TEST(Format, TextBoolAndChar) {
  const std::string owned = "owned";
  const char* null_text = nullptr;
  check({
      {format("{}", "abc"), "abc"},
      {format("{}", std::string_view("view")), "view"},
      {format("{}", owned), "owned"},
      {format("{}", null_text), "(null)"},
      {format("{:5}|", "ab"), "ab   |"},  // text aligns left by default
      {format("{:>5}", "ab"), "   ab"},
      {format("{:*^7}", "ab"), "**ab***"},
      {format("{:5}|", "\xC3\xA4\xC3\xB6"), "\xC3\xA4\xC3\xB6   |"},  // the width counts code points
      {format("{:\xC2\xB7>4}", "a"),
       "\xC2\xB7\xC2\xB7\xC2\xB7"
       "a"},                                                              // a multi-byte fill
      {format("{:.2}", "\xC3\xA4\xC3\xB6\xC3\xBC"), "\xC3\xA4\xC3\xB6"},  // precision: code points kept
      {format("{:>4.1}|", "xyz"), "   x|"},
      {format("{:05}|", "ab"), "ab   |"},  // zero padding is for numbers only
      {format("{} {}", true, false), "true false"},
      {format("{:>6}", true), "  true"},
      {format("{}{}{}", 'a', 'b', 'c'), "abc"},
      {format("{:3}|", 'x'), "x  |"},
      {format("{}", U'\u20AC'), "\xE2\x82\xAC"},
      {format("{}", char32_t(0xD800)), "\xEF\xBF\xBD"},
      {format("{}", std::string_view("a\0b", 3)), std::string_view("a\0b", 3)},
  });
}

TEST(Format, Pointers) {
  const void* p = reinterpret_cast<const void*>(uintptr_t(0x1234abcd));
  int object = 0;
  check({
      {format("{}", p), "0x1234abcd"},
      {format("{:X}", p), "0X1234ABCD"},
      {format("{:#018x}", p), "0x000000001234abcd"},
      {format("{}", nullptr), "0x0"},
      {format("{}", &object), format("{:#x}", reinterpret_cast<uintptr_t>(&object))},
  });
}

TEST(Format, BracesAndBrokenPlaceholders) {
  check({
      {format("{{}}"), "{}"},
      {format("a{{b}}c"), "a{b}c"},
      {format("{{{}}}", 1), "{1}"},
      {format("a}b"), "a}b"},        // a lone closing brace stays
      {format("x", 1, 2), "x"},      // extra arguments are ignored
      {format("{} {}", 1), "1 {}"},  // missing argument
      {format("{:x} and {:>4}", 1), "1 and {:>4}"},
      {format("{?}", 1), "{?}"},
      {format("{0}", 1), "{0}"},
      {format("{name}", 1), "{name}"},
      {format("{:q}", 1), "{:q}"},
      {format("{:.}", 1.0), "{:.}"},
      {format("{:5.x}", 1), "{:5.x}"},
      {format("{:99999}", 1), "{:99999}"},  // absurd widths are not honoured
      {format("{:x}", "text"), "{:x}"},     // a style that does not fit the argument
      {format("{:d}", 1.5), "{:d}"},
      {format("{:x}", 1.5f), "{:x}"},
      {format("{:.1}", 5), "{:.1}"},
      {format("{:d}", true), "{:d}"},
      {format("{:q} {}", 1, 2), "{:q} 2"},  // a broken placeholder still uses its argument
      {format("abc{", 1), "abc{"},          // unterminated
      {format("a{:5", 1), "a{:5"},
      {format("{:{}}", 1), "{:{}}"},  // the style ends at the first '}', the second is literal
  });
}

TEST(Format, AppendKeepsWhatIsThere) {
  std::string s = "log: ";
  format_append(s, "{} + {} = {}", 1, 2, 3);
  format_append(s, "; {:.1}", 0.25);
  EXPECT_EQ(s, "log: 1 + 2 = 3; 0.2");
}

TEST(Format, FloatsInPlaceholders) {
  check({
      {format("{}", 1.5), "1.5"},
      {format("{}", 3.0), "3"},  // whole numbers have no decimal point
      {format("{}", 100.0), "100"},
      {format("{}", 0.1), "0.1"},
      {format("{}", 0.1f), "0.1"},  // a float prints the float's shortest form
      {format("{}", double(0.1f)), "0.10000000149011612"},
      {format("{}", 1.0f / 3.0f), "0.33333334"},
      {format("{}", -2.5f), "-2.5"},
      {format("{}", 1e15), "1000000000000000"},
      {format("{}", 9007199254740993.0), "9007199254740992"},
      {format("{}", 1e16), "1e+16"},  // plain notation ends at 1e16
      {format("{}", 1e20), "1e+20"},
      {format("{}", 1.25e-5), "0.0000125"},
      {format("{}", 1e-5), "0.00001"},
      {format("{}", 9.5e-6), "9.5e-06"},
      {format("{}", 0.0), "0"},
      {format("{}", -0.0), "-0"},
      {format("{}", std::numeric_limits<double>::infinity()), "inf"},
      {format("{}", -std::numeric_limits<float>::infinity()), "-inf"},
      {format("{}", std::numeric_limits<double>::quiet_NaN()), "nan"},
      {format("{}", std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
      {format("{}", std::numeric_limits<double>::denorm_min()), "5e-324"},
      {format("{}", std::numeric_limits<float>::max()), "3.4028235e+38"},
      {format("{}", std::numeric_limits<float>::denorm_min()), "1e-45"},
      {format("{}", 123.456L), "123.456"},
      {format("{:.1}", 2.25), "2.2"},  // exact tie: to the even digit
      {format("{:.1}", 2.35), "2.4"},  // 2.35 is slightly above 2.35 in binary
      {format("{:.2}", 0.125), "0.12"},
      {format("{:.2}", 0.375), "0.38"},
      {format("{:.2}", 9.995), "9.99"},  // slightly below 9.995 in binary
      {format("{:.0}", 0.5), "0"},
      {format("{:.0}", 1.5), "2"},
      {format("{:.0}", 2.5), "2"},
      {format("{:.0}", 18.0f), "18"},
      {format("{:.1}", 9.96), "10.0"},  // the carry runs into the integer part
      {format("{:.1}", 99.96), "100.0"},
      {format("{:.3}", -0.0004), "-0.000"},
      {format("{:.2}", 1.0), "1.00"},
      {format("{:.10}", 0.1f), "0.1000000015"},  // the float's exact value
      // 12.345f is a little above 12.345, 0.005f a little below 0.005.
      {format("{:.2},{:.2},{:.2},{:.0}", 12.345f, -3.0f, 0.005f, 18.0f), "12.35,-3.00,0.00,18"},
      {format("{:8.2}|", 3.14159), "    3.14|"},
      {format("{:<8.2}|", 3.14159), "3.14    |"},
      {format("{:08.2}", -3.14159), "-0003.14"},
      {format("{:06}", 1.5), "0001.5"},
      {format("{:06}|", std::numeric_limits<double>::infinity()), "   inf|"},
      {format("{:^9}|", -1.5), "  -1.5   |"},
  });
}

// ---------------------------------------------------------------------------------------------
// Against the hosted library: shortest digits and exponent from std::to_chars (scientific,
// shortest), laid out the way float_shortest lays them out.

template <class F>
std::string reference_shortest(F v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, size_t(res.ptr - buf));
  if (std::isnan(v)) return "nan";  // the sign of a NaN carries nothing
  if (std::isinf(v)) return std::string(sci);
  std::string out;
  if (sci[0] == '-') {
    out = "-";
    sci.remove_prefix(1);
  }
  const size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits.push_back(c);
  int exp10 = 0;
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(), exp10);
  if (v == 0) return out + "0";
  const int point = exp10 + 1;
  const int n = int(digits.size());
  if (exp10 >= -5 && exp10 < 16) {
    if (point <= 0) return out + "0." + std::string(size_t(-point), '0') + digits;
    if (point < n) return out + digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
    return out + digits + std::string(size_t(point - n), '0');
  }
  return out + std::string(sci);
}

template <class F>
using Bits = std::conditional_t<sizeof(F) == 8, uint64_t, uint32_t>;

template <class F>
void expect_shortest(F v) {
  const std::string got = float_shortest(v);
  ASSERT_EQ(got, reference_shortest(v)) << std::bit_cast<Bits<F>>(v);
  if (std::isnan(v)) return;
  F back{};
  std::from_chars(got.data(), got.data() + got.size(), back);
  ASSERT_EQ(std::bit_cast<Bits<F>>(back), std::bit_cast<Bits<F>>(v)) << got;
}

TEST(FloatShortest, RandomBitPatterns) {
  std::mt19937_64 rng(1);
  for (int i = 0; i < 100000; ++i) {
    expect_shortest(std::bit_cast<double>(rng()));
    expect_shortest(std::bit_cast<float>(uint32_t(rng())));
  }
}

TEST(FloatShortest, EveryBinaryExponent) {
  // Edge significands at each exponent: the powers of two (with their uneven gaps), their
  // neighbours, the largest significand, and a random one.
  std::mt19937_64 rng(2);
  for (uint64_t e = 0; e < 0x7FF; ++e)
    for (uint64_t m : {uint64_t(0), uint64_t(1), uint64_t(2), (uint64_t(1) << 52) - 1, (uint64_t(1) << 51),
                       rng() & ((uint64_t(1) << 52) - 1)})
      expect_shortest(std::bit_cast<double>(e << 52 | m));
  for (uint32_t e = 0; e < 0xFF; ++e)
    for (uint32_t m : {0u, 1u, 2u, (1u << 23) - 1, 1u << 22, uint32_t(rng()) & ((1u << 23) - 1)})
      expect_shortest(std::bit_cast<float>(e << 23 | m));
}

TEST(FloatShortest, SubnormalsPowersOfTenAndNeighbours) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 20000; ++i) {
    expect_shortest(std::bit_cast<double>(rng() & ((uint64_t(1) << 52) - 1)));
    expect_shortest(std::bit_cast<float>(uint32_t(rng()) & ((1u << 23) - 1)));
  }
  for (int p = -325; p <= 309; ++p) {
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, p).ptr;
    std::string s = "1e" + std::string(text, end);
    double d = 0;
    std::from_chars(s.data(), s.data() + s.size(), d);
    for (double x : {d, std::nextafter(d, 0.0), std::nextafter(d, HUGE_VAL)}) {
      expect_shortest(x);
      expect_shortest(-x);
    }
    float f = 0;
    std::from_chars(s.data(), s.data() + s.size(), f);
    for (float x : {f, std::nextafter(f, 0.0f), std::nextafter(f, HUGE_VALF)}) expect_shortest(x);
  }
  // Integers around 2^53 and 2^24, where the spacing passes 1.
  for (uint64_t n = (uint64_t(1) << 53) - 100; n < (uint64_t(1) << 53) + 100; ++n) expect_shortest(double(n));
  for (uint32_t n = (1u << 24) - 100; n < (1u << 24) + 100; ++n) expect_shortest(float(n));
}

TEST(FloatShortest, ShortDecimalsAndTheirNeighbours) {
  // Values that come from short decimal texts, where the shortest form is that text (and the
  // next double either side, where the choice between candidates is close).
  std::mt19937_64 rng(4);
  for (int i = 0; i < 50000; ++i) {
    const std::string s = std::to_string(rng() % 100000) + "e" + std::to_string(int(rng() % 60) - 30);
    double d = 0;
    std::from_chars(s.data(), s.data() + s.size(), d);
    expect_shortest(d);
    expect_shortest(std::nextafter(d, HUGE_VAL));
    float f = 0;
    std::from_chars(s.data(), s.data() + s.size(), f);
    expect_shortest(f);
    expect_shortest(std::nextafter(f, 0.0f));
  }
}

// ---------------------------------------------------------------------------------------------
// Fixed notation against std::to_chars with a precision (exact, ties to even).

std::string reference_fixed(double v, int decimals) {
  std::vector<char> buf(2000);
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
  return std::string(buf.data(), res.ptr);
}

TEST(FloatFixed, RandomValuesAndPrecisions) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 100000; ++i) {
    // Magnitudes where the decimals matter, plus the full range now and then.
    const double v =
        i % 10 == 0 ? std::bit_cast<double>(rng()) : std::ldexp(double(rng() >> 11), int(rng() % 120) - 100);
    if (!std::isfinite(v)) continue;
    const int decimals = int(rng() % 25);
    ASSERT_EQ(float_fixed(v, decimals), reference_fixed(v, decimals)) << std::bit_cast<uint64_t>(v);
  }
}

TEST(FloatFixed, ExactTiesGoToEven) {
  // m / 2^j has exactly j decimals, the last a 5: at j - 1 decimals it is an exact tie.
  std::mt19937_64 rng(6);
  for (int i = 0; i < 20000; ++i) {
    const int j = 1 + int(rng() % 30);
    const double v = std::ldexp(double((rng() >> 20) | 1), -j);
    ASSERT_EQ(float_fixed(v, j - 1), reference_fixed(v, j - 1)) << v << " at " << j - 1;
  }
}

TEST(FloatFixed, ExtremesInFull) {
  const double min_sub = std::numeric_limits<double>::denorm_min();
  const std::string tiny = float_fixed(min_sub, 1074);  // 2^-1074 has exactly 1074 decimals
  EXPECT_EQ(tiny, reference_fixed(min_sub, 1074));
  EXPECT_EQ(tiny.back(), '5');
  EXPECT_EQ(float_fixed(min_sub, 1080), tiny + "000000");
  EXPECT_EQ(float_fixed(std::numeric_limits<double>::max(), 3), reference_fixed(std::numeric_limits<double>::max(), 3));
  EXPECT_EQ(float_fixed(std::numeric_limits<double>::min(), 1100),
            reference_fixed(std::numeric_limits<double>::min(), 1100));
  EXPECT_EQ(float_fixed(0.5, 0), "0");
  EXPECT_EQ(float_fixed(-0.0, 1), "-0.0");
  EXPECT_EQ(float_fixed(std::numeric_limits<double>::quiet_NaN(), 2), "nan");
  EXPECT_EQ(float_fixed(-std::numeric_limits<double>::infinity(), 2), "-inf");
}

}  // namespace
}  // namespace plinx::rt
