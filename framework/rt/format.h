// Text formatting for log lines and texts: "{}" placeholders with a small style language.
//
//   {}          the next argument           {{ and }}   literal braces
//   {:style}    style = [[fill]align][#][0][width][.precision][type]
//     fill      any one character (UTF-8 code point); align '<' left, '>' right, '^' centre
//               (default: numbers right, text left)
//     #         "0x"/"0X" before hexadecimal digits; the width counts the prefix
//     0         pad numbers with zeros after the sign or prefix (ignored with an explicit
//               align and for text)
//     width     minimum width in code points
//     .N        floats: fixed notation with N decimals, rounded half-to-even on the exact
//               binary value; text (strings, bool, char): at most N code points
//     type      'x'/'X' hexadecimal (integers and pointers), 'd' decimal (integers)
//
// Values: integers in decimal; a negative signed integer in hexadecimal is its two's
// complement at the width of its original type. Pointers as "0x" and lower-case hexadecimal
// digits (upper-case with 'X'). bool as true/false, a char as itself, a null const char* as
// "(null)". Floats without precision in their shortest form (float_shortest). Non-finite
// floats are "inf", "-inf" and "nan".
//
// Nothing here fails: a placeholder without an argument, or whose style does not parse or does
// not fit its argument (a type letter for text, a precision for an integer), is written as it
// stands in the format text; it still uses up its argument so that later ones keep theirs.
// A '{' without a closing '}' and the rest of the text are written as they stand; a lone '}'
// is written as is.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace plinx::rt {

struct FmtArg {
  enum class Kind : uint8_t { Signed, Unsigned, Double, Float, Bool, Text, Pointer };
  struct Chars {
    const char* data;
    size_t size;
  };
  struct Small {  // a character, encoded in place
    char bytes[4];
    uint8_t size;
  };

  Kind kind;
  uint8_t bits = 64;   // original width of an integer argument
  bool small = false;  // Text held in `ch`, not pointed to by `text`
  union {
    int64_t i;
    uint64_t u;
    double d;
    float f;
    bool b;
    const void* p;
    Chars text;
    Small ch;
  };

  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
           !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>) constexpr FmtArg(T v)
      : kind(std::is_signed_v<T> ? Kind::Signed : Kind::Unsigned), bits(uint8_t(sizeof(T) * 8)) {
    if constexpr (std::is_signed_v<T>) i = v;
    else u = v;
  }
  template <std::same_as<bool> B>
  constexpr FmtArg(B v) : kind(Kind::Bool), b(v) {}
  constexpr FmtArg(double v) : kind(Kind::Double), d(v) {}
  constexpr FmtArg(float v) : kind(Kind::Float), f(v) {}
  constexpr FmtArg(long double v) : kind(Kind::Double), d(double(v)) {}
  constexpr FmtArg(char c) : kind(Kind::Text), small(true), ch{{c, 0, 0, 0}, 1} {}
  FmtArg(char32_t c);  // as UTF-8; not a scalar value gives U+FFFD
  FmtArg(const char* s);
  constexpr FmtArg(std::string_view s) : kind(Kind::Text), text{s.data(), s.size()} {}
  FmtArg(const std::string& s) : kind(Kind::Text), text{s.data(), s.size()} {}
  constexpr FmtArg(const void* v) : kind(Kind::Pointer), p(v) {}
  constexpr FmtArg(std::nullptr_t) : kind(Kind::Pointer), p(nullptr) {}

  constexpr std::string_view text_view() const {
    return small ? std::string_view(ch.bytes, ch.size) : std::string_view(text.data, text.size);
  }
};

void format_to(std::string& out, std::string_view fmt, std::span<const FmtArg> args);

template <class... A>
void format_append(std::string& out, std::string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    format_to(out, fmt, {});
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    format_to(out, fmt, std::span<const FmtArg>(list));
  }
}

template <class... A>
std::string format(std::string_view fmt, const A&... args) {
  std::string out;
  format_append(out, fmt, args...);
  return out;
}

// Shortest decimal that reads back as exactly `v` (among those, the nearest to v; a tie goes
// to the even digit). Plain notation for magnitudes in [1e-5, 1e16): "0.1", "1.5", "100", whole
// numbers without a decimal point, "0.00001"; exponent form outside it: "1e+16", "2.5e-06",
// "5e-324" (at least two exponent digits). Zero is "0" or "-0"; "inf", "-inf", "nan".
std::string float_shortest(double v);
std::string float_shortest(float v);

// `v` in fixed notation with `decimals` digits after the point, rounded half-to-even on the
// exact binary value ("2.50", "0.1000000000000000055511151231257827"); the sign of negative
// values (and of -0) is kept.
std::string float_fixed(double v, int decimals);

}  // namespace plinx::rt
