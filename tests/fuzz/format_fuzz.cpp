// The formatter, with arbitrary format texts and styles.
//
// The first byte picks one of three checks:
//  0. a free format text with a few arguments: no crash or sanitizer report; the output is
//     its literal parts (with "{{" and "}}" read as braces) and each placeholder formatted on
//     its own with its own argument, so a placeholder that fails still uses up its argument;
//     valid UTF-8 in gives valid UTF-8 out;
//  1. one style built from the grammar's parts with one argument of any kind: the output is
//     what the documented rules give (digits, prefix, padding, precision), or the
//     placeholder as written when the style does not fit the argument;
//  2. floats: float_shortest reads back exactly (strtod / strtof) with the same digits as
//     std::to_chars' shortest form and the documented notation; float_fixed is exactly
//     what printf's "%.*f" gives.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "framework/rt/format.h"
#include "framework/rt/utf8.h"
#include "tests/fuzz/fuzz_check.h"

using namespace plinx::rt;

namespace {

constexpr std::string_view TEXTS[] = {
    "",   "a",  "abc",       "\xC3\xA9t\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80!",
    "{}", "}{", "tab\there", "\xFF\xC3"};

// An argument of any kind, with what it is for the reference below.
struct Arg {
  FmtArg arg = FmtArg(0);
  std::string text;  // Text kinds: the bytes
};

Arg make_arg(FuzzedDataProvider& in) {
  const uint64_t v = in.ConsumeIntegral<uint64_t>();
  switch (in.ConsumeIntegralInRange(0, 15)) {
    case 0:
      return {FmtArg(int8_t(v)), {}};
    case 1:
      return {FmtArg(int16_t(v)), {}};
    case 2:
      return {FmtArg(int32_t(v)), {}};
    case 3:
      return {FmtArg(int64_t(v)), {}};
    case 4:
      return {FmtArg(uint8_t(v)), {}};
    case 5:
      return {FmtArg(uint16_t(v)), {}};
    case 6:
      return {FmtArg(uint32_t(v)), {}};
    case 7:
      return {FmtArg(v), {}};
    case 8:
      return {FmtArg(std::bit_cast<double>(v)), {}};
    case 9:
      return {FmtArg(std::bit_cast<float>(uint32_t(v))), {}};
    case 10:
      return {FmtArg(bool(v & 1)), {}};
    case 11:
      return {FmtArg(char(v)), std::string(1, char(v))};
    case 12: {
      char32_t c = char32_t(v & 0x1FFFFF);
      std::string enc;
      append_utf8(enc, c);
      return {FmtArg(c), enc};
    }
    case 13:
      return {FmtArg(reinterpret_cast<const void*>(uintptr_t(v))), {}};
    case 14:
      return {FmtArg(static_cast<const char*>(nullptr)), "(null)"};
    default: {
      Arg a{FmtArg(std::string_view()), std::string(TEXTS[v % std::size(TEXTS)])};
      return a;
    }
  }
}

// A text argument must point at bytes that outlive it: its own, once it has its place.
void fix_text(Arg& a) {
  if (a.arg.kind == FmtArg::Kind::Text && !a.arg.small && a.text != "(null)") a.arg = FmtArg(std::string_view(a.text));
}

std::string run(std::string_view fmt, std::span<const FmtArg> args) {
  std::string out;
  format_to(out, fmt, args);
  return out;
}

// --- 0: free format texts ------------------------------------------------------------------

void check_free(FuzzedDataProvider& in) {
  std::vector<Arg> owned(in.ConsumeIntegralInRange(0, 6));
  for (Arg& a : owned) a = make_arg(in);
  for (Arg& a : owned) fix_text(a);
  std::vector<FmtArg> args;
  for (const Arg& a : owned) args.push_back(a.arg);
  const std::string fmt = in.ConsumeRemainingBytesAsString();
  const std::string out = run(fmt, args);

  std::string want;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size();) {
    const char c = fmt[i];
    if ((c == '{' || c == '}') && i + 1 < fmt.size() && fmt[i + 1] == c) {
      want += c;
      i += 2;
    } else if (c != '{') {
      want += c;
      ++i;
    } else {
      const size_t close = fmt.find('}', i + 1);
      if (close == std::string::npos) {
        want += fmt.substr(i);
        break;
      }
      const std::string whole = fmt.substr(i, close - i + 1);
      want += next < args.size() ? run(whole, std::span<const FmtArg>(&args[next], 1)) : whole;
      ++next;
      i = close + 1;
    }
  }
  FUZZ_CHECK(out == want, fuzz::quoted(fmt) + " gave " + fuzz::quoted(out) + " want " + fuzz::quoted(want));

  bool valid = is_valid_utf8(fmt);
  for (const Arg& a : owned)
    if (a.arg.kind == FmtArg::Kind::Text) valid = valid && is_valid_utf8(a.arg.text_view());
  if (valid) FUZZ_CHECK(is_valid_utf8(out), fuzz::quoted(fmt) + " gave " + fuzz::quoted(out));
}

// --- 1: one style, by the documented rules --------------------------------------------------

struct StyleParts {
  std::string fill;  // empty: none written
  char align = 0;
  bool alternate = false, zero = false;
  long width = -1, precision = -1;  // -1: none written
  char type = 0;
};

std::string style_text(const StyleParts& s) {
  std::string out;
  if (s.align) out += s.fill, out += s.align;
  if (s.alternate) out += '#';
  if (s.zero) out += '0';
  if (s.width >= 0) out += std::to_string(s.width);
  if (s.precision >= 0) out += '.' + std::to_string(s.precision);
  if (s.type) out += s.type;
  return out;
}

std::string digits(uint64_t v, int base, bool upper) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  std::string s(buf, r.ptr);
  if (upper)
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// What one placeholder gives, or nullopt when it must stay as written.
std::optional<std::string> reference(const StyleParts& s, const FmtArg& a) {
  if (s.width > 0xFFFF || s.precision > 0xFFFF) return std::nullopt;
  if (s.type && s.type != 'x' && s.type != 'X' && s.type != 'd') return std::nullopt;
  const bool hex = s.type == 'x' || s.type == 'X';
  std::string prefix, body;
  bool numeric = true, zero_ok = true;
  switch (a.kind) {
    case FmtArg::Kind::Signed:
    case FmtArg::Kind::Unsigned: {
      if (s.precision >= 0) return std::nullopt;
      uint64_t mag = a.u;
      if (a.kind == FmtArg::Kind::Signed) {
        if (hex) mag = a.bits >= 64 ? a.u : a.u & ((uint64_t(1) << a.bits) - 1);
        else if (a.i < 0) prefix = "-", mag = 0 - a.u;
      }
      body = digits(mag, hex ? 16 : 10, s.type == 'X');
      if (hex && s.alternate) prefix += std::string("0") + s.type;
      break;
    }
    case FmtArg::Kind::Pointer: {
      if (s.precision >= 0 || s.type == 'd') return std::nullopt;
      const char t = s.type ? s.type : 'x';
      prefix = std::string("0") + t;
      body = digits(uint64_t(reinterpret_cast<uintptr_t>(a.p)), 16, t == 'X');
      break;
    }
    case FmtArg::Kind::Double:
    case FmtArg::Kind::Float: {
      if (s.type) return std::nullopt;
      const double d = a.kind == FmtArg::Kind::Float ? double(a.f) : a.d;
      std::string t = s.precision >= 0                ? float_fixed(d, int(s.precision))
                      : a.kind == FmtArg::Kind::Float ? float_shortest(a.f)
                                                      : float_shortest(a.d);
      if (!t.empty() && t[0] == '-') prefix = "-", t.erase(0, 1);
      body = t;
      zero_ok = std::isfinite(d);
      break;
    }
    case FmtArg::Kind::Bool:
    case FmtArg::Kind::Text: {
      if (s.type) return std::nullopt;
      std::string_view t = a.kind == FmtArg::Kind::Bool ? (a.b ? "true" : "false") : a.text_view();
      if (s.precision >= 0) t = utf8_take(t, size_t(s.precision));
      body = t;
      numeric = false;
      break;
    }
  }
  const size_t len = prefix.size() + utf8_length(body);
  const size_t width = s.width > 0 ? size_t(s.width) : 0;
  if (len >= width) return prefix + body;
  const size_t pad = width - len;
  if (numeric && zero_ok && s.zero && !s.align) return prefix + std::string(pad, '0') + body;
  const char align = s.align ? s.align : numeric ? '>' : '<';
  const size_t before = align == '>' ? pad : align == '^' ? pad / 2 : 0;
  const std::string fill = s.align && !s.fill.empty() ? s.fill : std::string(" ");
  std::string out;
  for (size_t k = 0; k < before; ++k) out += fill;
  out += prefix + body;
  for (size_t k = before; k < pad; ++k) out += fill;
  return out;
}

void check_style(FuzzedDataProvider& in) {
  static constexpr std::string_view FILLS[] = {
      " ", "*", "0", "#", ":", "{", "<", ".", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"};
  static constexpr char ALIGNS[] = {0, '<', '>', '^'};
  static constexpr char TYPES[] = {0, 0, 'x', 'X', 'd', 'q', 'e', 's'};
  StyleParts s;
  s.align = ALIGNS[in.ConsumeIntegralInRange<size_t>(0, 3)];
  s.fill = in.ConsumeBool() ? std::string(FILLS[in.ConsumeIntegralInRange<size_t>(0, std::size(FILLS) - 1)]) : "";
  s.alternate = in.ConsumeBool();
  s.zero = in.ConsumeBool();
  auto number = [&]() -> long {
    switch (in.ConsumeIntegralInRange(0, 7)) {
      case 0:
        return -1;
      case 1:
        return in.ConsumeIntegralInRange<long>(0x10000, 0x7FFFFFFF);  // too large: a mistake
      case 2:
        return in.ConsumeIntegralInRange<long>(0, 0xFFFF);
      default:
        return in.ConsumeIntegralInRange<long>(0, 40);
    }
  };
  s.width = number();
  s.precision = number();
  s.type = TYPES[in.ConsumeIntegralInRange<size_t>(0, std::size(TYPES) - 1)];
  // A width of 0 written alone reads as the zero flag: the same output either way.
  Arg a = make_arg(in);
  if (a.arg.kind == FmtArg::Kind::Text && !a.arg.small && a.text.empty()) a.text = in.ConsumeRandomLengthString(64);
  fix_text(a);

  const std::string fmt = "{:" + style_text(s) + "}";
  const std::string got = run(fmt, std::span<const FmtArg>(&a.arg, 1));
  const std::string want = reference(s, a.arg).value_or(fmt);
  FUZZ_CHECK(got == want, fuzz::quoted(fmt) + " gave " + fuzz::quoted(got) + " want " + fuzz::quoted(want));
  // Without arguments a placeholder stays as written.
  FUZZ_CHECK(run(fmt, {}) == fmt, fuzz::quoted(fmt));
}

// --- 2: floats -----------------------------------------------------------------------------

struct Sci {
  std::string digits;  // no leading or trailing zeros
  int exp10;           // of the first digit
};

// Digits and exponent of a plain or exponent-form decimal.
Sci scientific(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  int exp = 0;
  if (size_t e = s.find('e'); e != std::string_view::npos) {
    exp = std::stoi(std::string(s.substr(e + 1)));
    s = s.substr(0, e);
  }
  std::string all;
  int point = -1;
  for (char c : s) {
    if (c == '.') point = int(all.size());
    else all += c;
  }
  if (point < 0) point = int(all.size());
  const size_t lead = all.find_first_not_of('0');
  if (lead == std::string::npos) return {"0", 0};
  const size_t last = all.find_last_not_of('0');
  return {all.substr(lead, last - lead + 1), exp + point - int(lead) - 1};
}

template <class F>
void check_shortest(F v) {
  const std::string s = float_shortest(v);
  if (std::isnan(v)) {
    FUZZ_CHECK(s == "nan", s);
    return;
  }
  if (std::isinf(v)) {
    FUZZ_CHECK(s == (v < 0 ? "-inf" : "inf"), s);
    return;
  }
  const F back = sizeof(F) == 4 ? F(std::strtof(s.c_str(), nullptr)) : F(std::strtod(s.c_str(), nullptr));
  using Bits = std::conditional_t<sizeof(F) == 4, uint32_t, uint64_t>;
  FUZZ_CHECK(std::bit_cast<Bits>(back) == std::bit_cast<Bits>(v), s);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const Sci want = scientific(std::string_view(buf, size_t(r.ptr - buf)));
  const Sci got = scientific(s);
  FUZZ_CHECK(got.digits == want.digits && got.exp10 == want.exp10, s + " vs " + std::string(buf, r.ptr));
  if (v == 0) {
    FUZZ_CHECK(s == (std::signbit(v) ? "-0" : "0"), s);
    return;
  }
  const bool plain = got.exp10 >= -5 && got.exp10 < 16;
  FUZZ_CHECK((s.find('e') == std::string::npos) == plain, s);
  if (!plain) {
    const size_t e = s.find('e');
    FUZZ_CHECK(s.size() - e >= 4 && (s[e + 1] == '+' || s[e + 1] == '-'), s);  // "e+16": two digits at least
  } else {
    FUZZ_CHECK(s.find('.') == std::string::npos || s.back() != '0', s);
  }
}

void check_fixed(double v, int decimals) {
  const std::string got = float_fixed(v, decimals);
  if (std::isnan(v)) {
    FUZZ_CHECK(got == "nan", got);
    return;
  }
  std::vector<char> buf(size_t(std::snprintf(nullptr, 0, "%.*f", decimals, v)) + 1);
  std::snprintf(buf.data(), buf.size(), "%.*f", decimals, v);
  FUZZ_CHECK(got == buf.data(), got + " vs printf " + buf.data());
}

void check_floats(FuzzedDataProvider& in) {
  const uint64_t bits = in.ConsumeIntegral<uint64_t>();
  const double d = std::bit_cast<double>(bits);
  const float f = std::bit_cast<float>(uint32_t(bits >> 16));
  check_shortest(d);
  check_shortest(f);
  const int decimals = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 1100) : in.ConsumeIntegralInRange(0, 24);
  check_fixed(d, decimals);
  check_fixed(double(f), decimals);
  FUZZ_CHECK(float_fixed(d, -1 - decimals) == float_fixed(d, 0), "");
  // Decimal-looking values, where ties and near-ties are common.
  const double dec = double(in.ConsumeIntegral<int32_t>()) / std::pow(10.0, in.ConsumeIntegralInRange(0, 9));
  check_shortest(dec);
  check_fixed(dec, in.ConsumeIntegralInRange(0, 12));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FuzzedDataProvider in(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      check_free(in);
      break;
    case 1:
      check_style(in);
      break;
    default:
      check_floats(in);
      break;
  }
  return 0;
}
