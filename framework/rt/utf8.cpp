#include "framework/rt/utf8.h"

#include <cstdint>

namespace plinx::rt {
namespace {

struct Unit {
  char32_t cp;  // REPLACEMENT_CHAR when !valid
  size_t len;   // bytes consumed, at least 1
  bool valid;
};

// Decodes the unit starting at s[i] (i < s.size()). An invalid unit is the maximal subpart:
// the lead byte plus the continuation bytes that could still have led to a valid sequence.
Unit decode(std::string_view s, size_t i) {
  const auto b0 = uint8_t(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  size_t need;
  char32_t cp;
  // Allowed range of the second byte; excludes overlongs, surrogates and values > U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {REPLACEMENT_CHAR, 1, false};
  }
  size_t len = 1;
  for (size_t k = 0; k < need; ++k) {
    if (i + len >= s.size()) return {REPLACEMENT_CHAR, len, false};
    const auto b = uint8_t(s[i + len]);
    if (b < lo || b > hi) return {REPLACEMENT_CHAR, len, false};
    cp = (cp << 6) | (b & 0x3F);
    ++len;
    lo = 0x80, hi = 0xBF;
  }
  return {cp, len, true};
}

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (uint8_t(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const Unit u = decode(s, i);
    if (!u.valid) return false;
    i += u.len;
  }
  return true;
}

std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t run = 0;  // start of the pending run of valid bytes, copied in one go
  for (size_t i = 0; i < s.size();) {
    if (uint8_t(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const Unit u = decode(s, i);
    if (!u.valid) {
      out.append(s.data() + run, i - run);
      append_utf8(out, REPLACEMENT_CHAR);
      run = i + u.len;
    }
    i += u.len;
  }
  out.append(s.data() + run, s.size() - run);
  return out;
}

std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Unit u = decode(s, i);
    if (u.cp >= 0x10000) {
      const char32_t v = u.cp - 0x10000;
      out.push_back(char16_t(0xD800 + (v >> 10)));
      out.push_back(char16_t(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(char16_t(u.cp));
    }
    i += u.len;
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else {
      append_utf8(out, c);  // a lone surrogate becomes U+FFFD there
    }
  }
  return out;
}

size_t encode_utf8(char32_t c, char* out) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = REPLACEMENT_CHAR;
  if (c < 0x80) {
    out[0] = char(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = char(0xC0 | (c >> 6));
    out[1] = char(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = char(0xE0 | (c >> 12));
    out[1] = char(0x80 | ((c >> 6) & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (c >> 18));
  out[1] = char(0x80 | ((c >> 12) & 0x3F));
  out[2] = char(0x80 | ((c >> 6) & 0x3F));
  out[3] = char(0x80 | (c & 0x3F));
  return 4;
}

void append_utf8(std::string& out, char32_t c) {
  char b[4];
  out.append(b, encode_utf8(c, b));
}

size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += uint8_t(s[i]) < 0x80 ? 1 : decode(s, i).len;
  return n;
}

std::string_view utf8_take(std::string_view s, size_t code_points) {
  size_t i = 0;
  for (size_t n = 0; n < code_points && i < s.size(); ++n) i += uint8_t(s[i]) < 0x80 ? 1 : decode(s, i).len;
  return s.substr(0, i);
}

std::string_view utf8_cut(std::string_view s, size_t max_bytes) {
  if (max_bytes >= s.size()) return s;
  // A unit is at most 4 bytes and never starts with a continuation byte, so the unit that
  // could straddle the cut starts at most 3 bytes before it.
  const size_t cut = max_bytes;
  const size_t low = cut >= 3 ? cut - 3 : 0;
  for (size_t j = cut; j > low;) {
    --j;
    const auto b = uint8_t(s[j]);
    if (b >= 0x80 && b <= 0xBF) continue;
    return s.substr(0, j + decode(s, j).len > cut ? j : cut);
  }
  return s.substr(0, cut);  // s[cut - 1] is a stray continuation byte: a unit of its own
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string_view trim_ascii(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space_or_tab(s[b])) ++b;
  while (e > b && is_space_or_tab(s[e - 1])) --e;
  return s.substr(b, e - b);
}

void append_escaped(std::string& out, std::string_view s, std::string_view quoted, std::string_view dropped) {
  for (char c : s) {
    if (dropped.find(c) != std::string_view::npos) continue;
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (quoted.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
  }
}

std::string_view next_field(std::string_view text, char sep, size_t& pos) {
  size_t end = text.find(sep, pos);
  std::string_view field = trim_ascii(text.substr(pos, end == std::string_view::npos ? end : end - pos));
  pos = end == std::string_view::npos ? end : end + 1;
  return field;
}

}  // namespace plinx::rt
