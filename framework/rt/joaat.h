// The game's name hash (Jenkins one-at-a-time, letters folded to lower case, '\' taken as '/').
// Pieces, categories, models and tags are all named by it; the simulated game uses it too.
#pragma once
#include <cstdint>
#include <string_view>

namespace plinx::rt {

constexpr uint32_t joaat(std::string_view name) {
  uint32_t h = 0;
  for (char ch : name) {
    auto b = static_cast<uint8_t>(ch);
    if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b + ('a' - 'A'));
    else if (b == '\\') b = '/';
    h += b;
    h *= 1025;
    h ^= h >> 6;
  }
  h *= 9;
  h ^= h >> 11;
  return h * 32769;
}

static_assert(joaat("abc") == 0xed131f5b);

}  // namespace plinx::rt
