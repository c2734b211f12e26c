// The values that travel between mods: argument blocks of the call entry and the payloads of
// bus events. Each value is a tag byte followed by its bytes, little-endian:
//   1 integer  8 bytes (signed 64-bit)      4 text    u16 length n, then n bytes of UTF-8
//   2 number   8 bytes (64-bit float)       5 entity  8 bytes address, then u32 guid
//   3 yes/no   1 byte (non-zero is yes)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/rt/error.h"

namespace plinx {

struct EntityValue {
  uint64_t address;
  uint32_t guid;
  bool operator==(const EntityValue&) const = default;
};

using Value = std::variant<int64_t, double, bool, std::string, EntityValue>;

// An error when the encoding would be longer than `limit`, or a text is longer than a u16
// length can say or is not UTF-8 (a reader would refuse the whole block).
rt::Result<std::string> encode_values(const std::vector<Value>& values, size_t limit = 448);

// Reads to the end; an error for an unknown tag, a value cut short or text that is not UTF-8.
rt::Result<std::vector<Value>> decode_values(std::string_view bytes);

}  // namespace plinx
