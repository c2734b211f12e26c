/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, joining and splitting surrogate
 * pairs on the way.
 */
#include "sim/text.h"

namespace gamesim {

std::u16string widen(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c;
    int n;
    if (b < 0x80) c = b, n = 1;
    else if (b < 0xE0) c = b & 0x1F, n = 2;
    else if (b < 0xF0) c = b & 0x0F, n = 3;
    else c = b & 0x07, n = 4;
    // Stops at the end of the text, so a sequence cut short there is built from the bytes it has.
    for (int k = 1; k < n && i + k < s.size(); ++k) c = c << 6 | (s[i + k] & 0x3F);
    i += n;
    // U+1F600 less 0x10000 is 0xF600, which gives the pair D83D DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

std::string narrow(std::u16string_view w) {
  std::string out;
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    // Only a high half followed by a low one is joined; a lone half is written as three bytes.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
    if (c < 0x80) out += char(c);
    else if (c < 0x800) out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    else if (c < 0x10000) out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    else
      out +=
          {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
  }
  return out;
}

}  // namespace gamesim
