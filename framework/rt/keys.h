// Key model: the 86 named keys, bindings and the per-tick keyboard snapshot.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "framework/rt/error.h"

namespace plinx::rt {

using KeyIndex = uint8_t;

struct KeyBinding {
  uint8_t ctrl = 0;
  uint8_t shift = 0;
  uint8_t alt = 0;
  KeyIndex key = 0;

  // ctrl in the lowest byte, then shift, alt, and the key in the highest byte.
  constexpr uint32_t packed() const {
    return uint32_t(ctrl) | uint32_t(shift) << 8 | uint32_t(alt) << 16 | uint32_t(key) << 24;
  }
  static constexpr KeyBinding from_packed(uint32_t v) {
    return KeyBinding{uint8_t(v & 0xff), uint8_t(v >> 8 & 0xff), uint8_t(v >> 16 & 0xff), uint8_t(v >> 24)};
  }
  bool operator==(const KeyBinding&) const = default;
};

inline constexpr KeyIndex KEY_F7 = 77;
inline constexpr KeyIndex KEY_NUMPAD5 = 61;

// Which virtual keys were down when the tick sampled the keyboard.
struct KeySnapshot {
  std::array<uint8_t, 256> down{};
  bool is_down(uint8_t vk) const { return down[vk] != 0; }
};

inline constexpr KeyIndex KEY_COUNT = 86;

uint8_t key_virtual_key(KeyIndex key);
std::string_view key_name(KeyIndex key);
// Display form: "Ctrl+", "Shift+", "Alt+" in that order, then the key's name.
std::string binding_text(const KeyBinding& binding);
// Modifiers must be down exactly as the binding says.
bool binding_held(const KeyBinding& binding, const KeySnapshot& keys);

// A key index by name or alias, ignoring ASCII case.
std::optional<KeyIndex> key_by_name(std::string_view name);
// Bindings separated by ",", names joined by "+"; "none" or "unbound" binds nothing.
Result<std::vector<KeyBinding>> parse_bindings(std::string_view text);
std::string bindings_text(const std::vector<KeyBinding>& bindings);
bool any_binding_held(const std::vector<KeyBinding>& bindings, const KeySnapshot& keys);

}  // namespace plinx::rt
