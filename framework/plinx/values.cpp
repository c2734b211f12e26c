/*
 * Converts a list of typed values to a flat byte block and back. encode_values appends one tagged
 * value after another, and decode_values walks the block by tag, checking the remaining length
 * before each read. Both directions build their numbers byte by byte through put_le and get_le, so
 * the layout does not depend on the machine's byte order or struct padding. A failure yields an
 * error for the whole block, never a partial list.
 */
#include "framework/plinx/values.h"

#include "framework/rt/format.h"
#include "framework/rt/utf8.h"

namespace plinx {
namespace {

// These numbers are the wire format: changing one makes blocks from a differently built mod
// unreadable or misread.
enum Tag : uint8_t { TAG_INTEGER = 1, TAG_NUMBER = 2, TAG_YES_NO = 3, TAG_TEXT = 4, TAG_ENTITY = 5 };

// Lowest byte first: 0x1234 in 2 bytes becomes 34 12.
void put_le(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char(uint8_t(v >> (8 * i)));
}

// Starts at the highest byte and shifts down to the lowest, so 34 12 gives 0x12, then 0x1234. The
// caller must have checked that `bytes` bytes are there.
uint64_t get_le(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// One value appended; an error for text that no reader would take.
rt::Status append_value(std::string& out, const Value& value) {
  if (const auto* v = std::get_if<int64_t>(&value)) {
    out += char(TAG_INTEGER);
    put_le(out, uint64_t(*v), 8);
  } else if (const auto* d = std::get_if<double>(&value)) {
    uint64_t bits;
    // Copies the bit pattern, so negative zero and NaN payloads are not altered by a numeric
    // conversion.
    __builtin_memcpy(&bits, d, sizeof bits);
    out += char(TAG_NUMBER);
    put_le(out, bits, 8);
  } else if (const auto* b = std::get_if<bool>(&value)) {
    out += char(TAG_YES_NO);
    out += char(*b ? 1 : 0);
  } else if (const auto* t = std::get_if<std::string>(&value)) {
    // The length field has two bytes; a longer size would be cut to its low 16 bits and the reader
    // would lose its place.
    if (t->size() > 0xFFFF) return rt::invalid_argument("text value longer than 65535 bytes");
    if (!rt::is_valid_utf8(*t)) return rt::invalid_argument("text value is not UTF-8");
    out += char(TAG_TEXT);
    put_le(out, t->size(), 2);
    out += *t;
  } else if (const auto* e = std::get_if<EntityValue>(&value)) {
    out += char(TAG_ENTITY);
    put_le(out, e->address, 8);
    put_le(out, e->guid, 4);
  }
  return rt::Ok{};
}

}  // namespace

rt::Result<std::string> encode_values(const std::vector<Value>& values, size_t limit) {
  std::string out;
  for (const Value& v : values) {
    PLINX_TRY(append_value(out, v));
    // The limit covers tags and lengths too, and a block of exactly `limit` bytes passes. An
    // integer takes 9 bytes, so with the default 448, 49 integers (441 bytes) fit and a 50th (450)
    // fails.
    if (out.size() > limit) return rt::invalid_argument(rt::format("values need more than {} bytes", limit));
  }
  return out;
}

rt::Result<std::vector<Value>> decode_values(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  std::vector<Value> values;
  size_t at = 0;
  const auto cut_short = [] { return rt::invalid_argument("value cut short"); };
  while (at < n) {
    const uint8_t tag = p[at++];
    // Counted after the tag was consumed, so it covers payload bytes only.
    const size_t left = n - at;
    switch (tag) {
      case TAG_INTEGER:
        if (left < 8) return cut_short();
        values.emplace_back(int64_t(get_le(p + at, 8)));
        at += 8;
        break;
      case TAG_NUMBER: {
        if (left < 8) return cut_short();
        const uint64_t bits = get_le(p + at, 8);
        double d;
        __builtin_memcpy(&d, &bits, sizeof d);
        values.emplace_back(d);
        at += 8;
        break;
      }
      case TAG_YES_NO:
        if (left < 1) return cut_short();
        values.emplace_back(p[at] != 0);
        at += 1;
        break;
      case TAG_TEXT: {
        if (left < 2) return cut_short();
        const size_t len = size_t(get_le(p + at, 2));
        // The check for 2 bytes above keeps this subtraction from wrapping. With 5 bytes left, a
        // length of 3 fits and 4 is cut short.
        if (left - 2 < len) return cut_short();
        const std::string_view text = bytes.substr(at + 2, len);
        if (!rt::is_valid_utf8(text)) return rt::invalid_argument("text value is not UTF-8");
        values.emplace_back(std::string(text));
        at += 2 + len;
        break;
      }
      case TAG_ENTITY:
        if (left < 12) return cut_short();
        values.emplace_back(EntityValue{get_le(p + at, 8), uint32_t(get_le(p + at + 8, 4))});
        at += 12;
        break;
      default:
        return rt::invalid_argument(rt::format("unknown value tag {}", tag));
    }
  }
  return values;
}

}  // namespace plinx
