// Key model: the 86 named keys, bindings and the per-tick keyboard snapshot.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "framework/rt/command.h"
#include "framework/rt/error.h"
#include "framework/rt/menu_input.h"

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

// Which virtual keys were down when the tick sampled the keyboard, and which were pressed
// since the reading before (a tap between two ticks, or a release and a new press).
struct KeySnapshot {
  std::array<uint8_t, 256> down{};
  std::array<uint8_t, 256> tapped{};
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

// ---- Keys in an open menu ----
// The menu input a key gives, as its code (framework/rt/menu_input.h); 0 for a key that gives
// none. Letters are upper case and Minus is an underscore while Shift is down.
uint32_t key_menu_input(KeyIndex key, bool shift);
// Whether Shift (generic, left or right) is down.
bool shift_down(const KeySnapshot& keys);

// ---- Reading the keyboard ----
enum class KeySource : uint8_t {
  None,        // neither the key-state function nor the game's keyboard state is there
  AsyncState,  // GetAsyncKeyState, keys 8 to 254
  GameBuffer,  // the game's double-buffered keyboard state
  GameTorn,    // the game's state changed under every copy: the previous snapshot stands
};

inline constexpr uint32_t KEYBOARD_COPY_RETRIES = 4;

// One reading of the keyboard into `out`. GetAsyncKeyState when it was found in user32,
// otherwise a whole copy of the game's keyboard state (retried up to four times while its
// sequence moves), otherwise nothing. `previous` is the last snapshot: kept as it is when
// no copy came out whole, and the base of the game buffer's taps. The game's memory is read
// through the step's `cache`.
KeySource read_keyboard(KeySnapshot& out, const KeySnapshot& previous, ReadableCache& cache);
// The game's keyboard state alone; `attempts` counts the copies made.
KeySource read_game_keyboard(KeySnapshot& out, const KeySnapshot& previous, ReadableCache& cache,
                             uint32_t* attempts = nullptr);

}  // namespace plinx::rt
