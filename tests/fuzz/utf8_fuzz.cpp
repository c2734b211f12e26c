// UTF-8 checks, sanitizing, the UTF-16 conversions and the code point helpers.
//
// A reference decoder written from Unicode's definitions (well-formed sequences, and
// "maximal subpart" as the longest prefix of some well-formed sequence) is the oracle:
//  - is_valid_utf8, sanitize_utf8, utf8_length and utf8_to_utf16 agree with it;
//  - sanitize output is valid UTF-8, sanitizing is idempotent and leaves valid text alone;
//  - utf16_to_utf8(utf8_to_utf16(s)) == sanitize_utf8(s);
//  - any UTF-16 converts to valid UTF-8 and back, lone surrogates becoming U+FFFD;
//  - utf8_take and utf8_cut stop on the reference's unit boundaries (utf8_cut at the last
//    one that fits);
//  - encode_utf8 / append_utf8 write one well-formed sequence for every char32_t;
//  - trim_ascii and equals_ignore_ascii_case do what they say.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/rt/utf8.h"
#include "tests/fuzz/fuzz_check.h"

using namespace plinx::rt;

namespace {

struct RefUnit {
  size_t len;
  char32_t cp;  // U+FFFD for an ill-formed unit
  bool ok;      // a well-formed sequence
};

// Sequence length announced by a lead byte, 0 for a byte that cannot start one.
size_t lead_length(uint8_t b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

// Code points that an n-byte sequence may carry (shortest form, no surrogates).
bool allowed(char32_t cp, size_t n) {
  static constexpr char32_t MIN[5] = {0, 0, 0x80, 0x800, 0x10000};
  static constexpr char32_t MAX[5] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
  return cp >= MIN[n] && cp <= MAX[n] && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// The bits of `k` bytes of an n-byte sequence, the rest filled with `fill` continuation bits.
char32_t bits(const uint8_t* p, size_t k, size_t n, uint8_t fill) {
  static constexpr uint8_t LEAD_MASK[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t cp = p[0] & LEAD_MASK[n];
  for (size_t i = 1; i < n; ++i) cp = cp << 6 | ((i < k ? p[i] : fill) & 0x3F);
  return cp;
}

// Whether p[0..k) begins some well-formed n-byte sequence: the code points it could still
// become form one interval, which must meet the allowed values outside the surrogates.
bool is_prefix(const uint8_t* p, size_t k, size_t n) {
  for (size_t i = 1; i < k; ++i)
    if ((p[i] & 0xC0) != 0x80) return false;
  const char32_t lo = bits(p, k, n, 0x80), hi = bits(p, k, n, 0xBF);
  for (char32_t probe : {lo, hi, char32_t(0xD7FF), char32_t(0xE000)})
    if (probe >= lo && probe <= hi && allowed(probe, n)) return true;
  static constexpr char32_t MIN[5] = {0, 0, 0x80, 0x800, 0x10000};
  return MIN[n] >= lo && MIN[n] <= hi && allowed(MIN[n], n);
}

std::vector<RefUnit> ref_units(std::string_view s) {
  std::vector<RefUnit> out;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  for (size_t i = 0; i < s.size();) {
    const size_t n = lead_length(p[i]);
    const size_t avail = s.size() - i;
    if (n != 0 && n <= avail && is_prefix(p + i, n, n)) {
      out.push_back({n, bits(p + i, n, n, 0), true});
      i += n;
      continue;
    }
    size_t k = 1;  // at least the first byte
    if (n > 1)
      while (k < n - 1 && k < avail && is_prefix(p + i, k + 1, n)) ++k;
    out.push_back({k, REPLACEMENT_CHAR, false});
    i += k;
  }
  return out;
}

bool ref_valid(const std::vector<RefUnit>& units) {
  return std::all_of(units.begin(), units.end(), [](const RefUnit& u) { return u.ok; });
}

std::u16string ref_utf16(const std::vector<RefUnit>& units) {
  std::u16string out;
  for (const RefUnit& u : units) {
    if (u.cp >= 0x10000) {
      out += char16_t(0xD800 + ((u.cp - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((u.cp - 0x10000) & 0x3FF));
    } else {
      out += char16_t(u.cp);
    }
  }
  return out;
}

std::string ref_sanitize(std::string_view s, const std::vector<RefUnit>& units) {
  std::string out;
  size_t at = 0;
  for (const RefUnit& u : units) {
    if (!u.ok) out += "\xEF\xBF\xBD";
    else out.append(s.substr(at, u.len));
    at += u.len;
  }
  return out;
}

void check_utf16(std::u16string_view u) {
  const std::string s = utf16_to_utf8(u);
  FUZZ_CHECK(is_valid_utf8(s), fuzz::quoted(s));
  std::u16string want;
  for (size_t i = 0; i < u.size(); ++i) {
    const char16_t c = u[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      want += c;
      want += u[++i];
    } else {
      want += (high || low) ? char16_t(0xFFFD) : c;
    }
  }
  FUZZ_CHECK(utf8_to_utf16(s) == want, fuzz::quoted(s));
}

void check_encode(char32_t c) {
  char buf[4] = {};
  const size_t n = encode_utf8(c, buf);
  const std::string_view enc(buf, n);
  const bool scalar = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
  FUZZ_CHECK(n >= 1 && n <= 4 && is_valid_utf8(enc), fuzz::quoted(enc));
  const auto units = ref_units(enc);
  FUZZ_CHECK(units.size() == 1 && units[0].ok && units[0].cp == (scalar ? c : REPLACEMENT_CHAR), fuzz::quoted(enc));
  std::string appended = "x";
  append_utf8(appended, c);
  FUZZ_CHECK(appended == "x" + std::string(enc), fuzz::quoted(appended));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  const std::vector<RefUnit> units = ref_units(s);

  FUZZ_CHECK(is_valid_utf8(s) == ref_valid(units), fuzz::quoted(s));
  const std::string clean = sanitize_utf8(s);
  FUZZ_CHECK(clean == ref_sanitize(s, units), fuzz::quoted(s) + " gave " + fuzz::quoted(clean));
  FUZZ_CHECK(is_valid_utf8(clean), fuzz::quoted(clean));
  FUZZ_CHECK(sanitize_utf8(clean) == clean, fuzz::quoted(clean));
  if (is_valid_utf8(s)) FUZZ_CHECK(clean == s, fuzz::quoted(s));
  FUZZ_CHECK(utf8_length(s) == units.size() && utf8_length(clean) == units.size(), fuzz::quoted(s));

  const std::u16string wide = utf8_to_utf16(s);
  FUZZ_CHECK(wide == ref_utf16(units), fuzz::quoted(s));
  FUZZ_CHECK(utf16_to_utf8(wide) == clean, fuzz::quoted(s));

  // Unit boundaries, then every prefix by code points and a few cuts by bytes.
  std::vector<size_t> bounds = {0};
  for (const RefUnit& u : units) bounds.push_back(bounds.back() + u.len);
  for (size_t k = 0; k <= units.size() + 1 && k < 600; ++k) {
    const std::string_view t = utf8_take(s, k);
    FUZZ_CHECK(t.data() == s.data() && t.size() == bounds[std::min(k, units.size())], fuzz::quoted(s));
  }
  for (size_t m : {size_t(0), size_t(1), size_t(2), size_t(3), size / 2, size > 0 ? size - 1 : 0, size, size + 5}) {
    const std::string_view cut = utf8_cut(s, m);
    const size_t want = *(std::upper_bound(bounds.begin(), bounds.end(), m) - 1);
    FUZZ_CHECK(cut.data() == s.data() && cut.size() == want,
               fuzz::quoted(s) + " cut at " + std::to_string(m) + " gave " + std::to_string(cut.size()));
  }

  // The bytes as UTF-16 code units, and as char32_t values.
  std::u16string u;
  for (size_t i = 0; i + 1 < size; i += 2) u += char16_t(data[i] | data[i + 1] << 8);
  check_utf16(u);
  for (size_t i = 0; i + 3 < size && i < 256; i += 4) {
    char32_t c;
    std::memcpy(&c, data + i, 4);
    check_encode(c);
    check_encode(c & 0x1FFFFF);
    check_encode(c & 0xFFFF);
  }

  const std::string_view trimmed = trim_ascii(s);
  FUZZ_CHECK(trimmed.empty() ||
                 (trimmed.front() != ' ' && trimmed.front() != '\t' && trimmed.back() != ' ' && trimmed.back() != '\t'),
             fuzz::quoted(s));
  const size_t head = size_t(trimmed.data() - s.data());
  FUZZ_CHECK(head <= size && head + trimmed.size() <= size, fuzz::quoted(s));
  for (size_t i = 0; i < size; ++i)
    if (i < head || i >= head + trimmed.size()) FUZZ_CHECK(s[i] == ' ' || s[i] == '\t', fuzz::quoted(s));

  std::string flipped(s);
  bool letter = false;
  for (char& c : flipped) {
    if (c >= 'a' && c <= 'z') c = char(c - 32), letter = true;
    else if (c >= 'A' && c <= 'Z') c = char(c + 32), letter = true;
  }
  FUZZ_CHECK(equals_ignore_ascii_case(s, flipped), fuzz::quoted(s));
  if (size > 0) {
    std::string other(s);
    other[size / 2] = char(other[size / 2] ^ (letter ? 0x01 : 0x40));
    const bool same_letter = ascii_lower(other[size / 2]) == ascii_lower(s[size / 2]);
    FUZZ_CHECK(equals_ignore_ascii_case(s, other) == same_letter, fuzz::quoted(s));
    FUZZ_CHECK(!equals_ignore_ascii_case(s, std::string(s) + "a"), fuzz::quoted(s));
  }
  return 0;
}
