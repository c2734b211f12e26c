#include "framework/rt/keys.h"

#include <span>

#include "framework/rt/build.h"
#include "framework/rt/command.h"
#include "framework/rt/utf8.h"
#include "framework/rt/win32.h"

namespace plinx::rt {
namespace {

constexpr uint8_t VK_SHIFT[3] = {16, 160, 161};
constexpr uint8_t VK_CTRL[3] = {17, 162, 163};
constexpr uint8_t VK_ALT[3] = {18, 164, 165};

bool any_down(const KeySnapshot& keys, const uint8_t (&vks)[3]) {
  return keys.is_down(vks[0]) || keys.is_down(vks[1]) || keys.is_down(vks[2]);
}

}  // namespace

uint8_t key_virtual_key(KeyIndex key) {
  constexpr uint8_t FIXED[20] = {8, 9, 13, 16, 17, 18, 19, 20, 27, 32, 33, 34, 35, 36, 37, 38, 39, 40, 45, 46};
  if (key < 20) return FIXED[key];
  if (key < 30) return static_cast<uint8_t>(48 + key - 20);
  if (key < 56) return static_cast<uint8_t>(65 + key - 30);
  if (key < 67) return static_cast<uint8_t>(96 + key - 56);
  if (key < 71) {
    constexpr uint8_t NUMPAD_OPS[4] = {107, 109, 110, 111};
    return NUMPAD_OPS[key - 67];
  }
  if (key < 83) return static_cast<uint8_t>(112 + key - 71);
  constexpr uint8_t PUNCT[3] = {188, 189, 190};
  if (key < 86) return PUNCT[key - 83];
  return 0;
}

std::string_view key_name(KeyIndex key) {
  constexpr std::string_view NAMES[KEY_COUNT] = {
      "Backspace", "Tab", "Enter", "Shift", "Ctrl", "Alt", "Pause", "CapsLock", "Escape", "Space",
      "PageUp", "PageDown", "End", "Home", "Left", "Up", "Right", "Down", "Insert", "Delete",
      "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
      "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
      "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
      "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9",
      "NumpadMultiply", "NumpadAdd", "NumpadSubtract", "NumpadDecimal", "NumpadDivide",
      "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
      "Comma", "Minus", "Period"};
  return key < KEY_COUNT ? NAMES[key] : std::string_view();
}

std::string binding_text(const KeyBinding& b) {
  uint8_t vk = key_virtual_key(b.key);
  std::string out;
  if (b.ctrl && vk != 17) out += "Ctrl+";
  if (b.shift && vk != 16) out += "Shift+";
  if (b.alt && vk != 18) out += "Alt+";
  out += key_name(b.key);
  return out;
}

bool binding_held(const KeyBinding& binding, const KeySnapshot& keys) {
  uint8_t vk = key_virtual_key(binding.key);
  if (vk == 0) return false;
  // A modifier bound as the key counts by either of its sides too.
  bool down = vk == 16 ? any_down(keys, VK_SHIFT) : vk == 17 ? any_down(keys, VK_CTRL) : vk == 18 ? any_down(keys, VK_ALT)
                                                                                            : keys.is_down(vk);
  if (!down) return false;
  // A modifier key bound on its own is not a modifier of itself.
  bool self_shift = vk == 16, self_ctrl = vk == 17, self_alt = vk == 18;
  if (!self_ctrl && (binding.ctrl != 0) != any_down(keys, VK_CTRL)) return false;
  if (!self_shift && (binding.shift != 0) != any_down(keys, VK_SHIFT)) return false;
  if (!self_alt && (binding.alt != 0) != any_down(keys, VK_ALT)) return false;
  return true;
}

std::optional<KeyIndex> key_by_name(std::string_view name) {
  struct Alias {
    std::string_view name;
    KeyIndex key;
  };
  static constexpr Alias ALIASES[] = {
      {"Return", 2},     {"Control", 4},    {"Esc", 8},          {"PgUp", 10},        {"PgDn", 11},
      {"Ins", 18},       {"Del", 19},       {"Num0", 56},        {"Num1", 57},        {"Num2", 58},
      {"Num3", 59},      {"Num4", 60},      {"Num5", 61},        {"Num6", 62},        {"Num7", 63},
      {"Num8", 64},      {"Num9", 65},      {"NumpadStar", 66},  {"NumpadPlus", 67},  {"NumpadMinus", 68},
      {"NumpadDot", 69}, {"NumpadSlash", 70},
  };
  for (KeyIndex k = 0; k < KEY_COUNT; ++k)
    if (equals_ignore_ascii_case(name, key_name(k))) return k;
  for (const auto& a : ALIASES)
    if (equals_ignore_ascii_case(name, a.name)) return a.key;
  return std::nullopt;
}

Result<std::vector<KeyBinding>> parse_bindings(std::string_view text) {
  std::vector<KeyBinding> out;
  std::string_view whole = trim_ascii(text);
  if (equals_ignore_ascii_case(whole, "none") || equals_ignore_ascii_case(whole, "unbound")) return out;
  constexpr KeyIndex SHIFT = 3, CTRL = 4, ALT = 5;
  size_t pos = 0;
  for (;;) {
    size_t comma = text.find(',', pos);
    std::string_view part = trim_ascii(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (part.empty()) return invalid_argument("empty key binding");
    KeyBinding b;
    int keys = 0, modifiers = 0;
    KeyIndex last_modifier = 0;
    size_t p = 0;
    for (;;) {
      size_t plus = part.find('+', p);
      std::string_view name = trim_ascii(part.substr(p, plus == std::string_view::npos ? std::string_view::npos : plus - p));
      auto k = key_by_name(name);
      if (!k) return invalid_argument("unknown key name");
      if (*k == CTRL || *k == SHIFT || *k == ALT) {
        (*k == CTRL ? b.ctrl : *k == SHIFT ? b.shift : b.alt) = 1;
        last_modifier = *k;
        ++modifiers;
      } else {
        b.key = *k;
        ++keys;
      }
      if (plus == std::string_view::npos) break;
      p = plus + 1;
    }
    if (keys == 0 && modifiers == 1) b.key = last_modifier;  // a lone modifier binds its own key
    else if (keys != 1) return invalid_argument("a binding is modifiers plus exactly one key, e.g. Ctrl+F5");
    out.push_back(b);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

std::string bindings_text(const std::vector<KeyBinding>& bindings) {
  std::string out;
  for (size_t i = 0; i < bindings.size(); ++i) {
    if (i > 0) out += ", ";
    out += binding_text(bindings[i]);
  }
  return out;
}

bool any_binding_held(const std::vector<KeyBinding>& bindings, const KeySnapshot& keys) {
  for (const auto& b : bindings)
    if (binding_held(b, keys)) return true;
  return false;
}

// ---- Keys in an open menu ----

namespace {
constexpr uint32_t named(uint32_t n) { return MENU_INPUT_NAMED + n; }
constexpr uint32_t UP = named(0), DOWN = named(1), PAGE_UP = named(2), PAGE_DOWN = named(3), LEFT = named(4),
                   RIGHT = named(5), SELECT = named(6), BACK = named(7), ERASE = named(9);
}  // namespace

uint32_t key_menu_input(KeyIndex key, bool shift) {
  if (key >= 20 && key < 30) return '0' + (key - 20);
  if (key >= 30 && key < 56) return (shift ? 'A' : 'a') + (key - 30);
  switch (key) {
    case 0: return ERASE;
    case 2: return SELECT;
    case 8: return BACK;
    case 9: return ' ';
    case 10: return PAGE_UP;
    case 11: return PAGE_DOWN;
    case 14: return LEFT;
    case 15: return UP;
    case 16: return RIGHT;
    case 17: return DOWN;
    case 56: return BACK;
    case 58: return DOWN;
    case 60: return LEFT;
    case 61: return SELECT;
    case 62: return RIGHT;
    case 64: return UP;
    case 68: return '-';
    case 69: return '.';
    case 83: return ',';
    case 84: return shift ? '_' : '-';
    case 85: return '.';
    default: return 0;
  }
}

bool shift_down(const KeySnapshot& keys) { return any_down(keys, VK_SHIFT); }

// ---- Reading the keyboard ----

namespace {

constexpr int FIRST_KEY = 8, LAST_KEY = 254;

using AsyncKeyState = int16_t(int virtual_key);

AsyncKeyState* async_key_state() {
  // The set is resolved all or nothing; the key-state function alone is enough here.
  win32::system_functions();
  uintptr_t cell = win32::system_function_cell(win32::SYS_GET_ASYNC_KEY_STATE);
  return cell > win32::CELL_MISSING ? reinterpret_cast<AsyncKeyState*>(cell) : nullptr;
}

uint32_t load_u32(uint64_t address, int order) {
  return __atomic_load_n(reinterpret_cast<const uint32_t*>(address), order);
}

}  // namespace

KeySource read_game_keyboard(KeySnapshot& out, const KeySnapshot& previous, uint32_t* attempts) {
  if (attempts != nullptr) *attempts = 0;
  ReadableCache cache;
  uint64_t base = cache.game_base();
  if (base == 0) return KeySource::None;
  if (!code_matches(std::span(&build::INPUT_GUARDS[build::INPUT_GUARD_KEYBOARD], 1), cache)) return KeySource::None;
  auto object = cache.read<uint64_t>(base + build::KEYBOARD_PLACE);
  if (!object || *object == 0) return KeySource::None;
  uint8_t copy[build::KEYBOARD_BUFFER_SIZE];
  ReadableCache again;
  for (uint32_t attempt = 0; attempt <= KEYBOARD_COPY_RETRIES; ++attempt) {
    // After a torn copy the game may have moved its buffers: every region is asked again.
    if (attempt > 0) again = ReadableCache();
    ReadableCache& c = attempt == 0 ? cache : again;
    if (attempts != nullptr) ++*attempts;
    if (!c.is_readable(*object, build::KEYBOARD_SIZE)) return KeySource::None;
    uint32_t before = load_u32(*object + build::KEYBOARD_SEQUENCE, __ATOMIC_ACQUIRE);
    uint32_t active = load_u32(*object + build::KEYBOARD_ACTIVE, __ATOMIC_RELAXED) & 1;
    uint64_t buffer = __atomic_load_n(reinterpret_cast<const uint64_t*>(*object + build::KEYBOARD_BUFFERS + 8 * active),
                                      __ATOMIC_RELAXED);
    if (!c.is_readable(buffer, build::KEYBOARD_BUFFER_SIZE)) return KeySource::None;
    __builtin_memcpy(copy, reinterpret_cast<const void*>(buffer), sizeof copy);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    uint32_t after = load_u32(*object + build::KEYBOARD_SEQUENCE, __ATOMIC_RELAXED);
    if (before != after) continue;
    for (int vk = 0; vk < 256; ++vk) {
      bool down = vk >= FIRST_KEY && vk <= LAST_KEY && (copy[vk] & build::KEYBOARD_KEY_DOWN) != 0;
      out.down[vk] = down ? 1 : 0;
      // The game keeps no press record: a press shows only as a change.
      out.tapped[vk] = 0;
    }
    return KeySource::GameBuffer;
  }
  out = previous;
  out.tapped.fill(0);
  return KeySource::GameTorn;
}

KeySource read_keyboard(KeySnapshot& out, const KeySnapshot& previous) {
  if (AsyncKeyState* state = async_key_state()) {
    out.down.fill(0);
    out.tapped.fill(0);
    for (int vk = FIRST_KEY; vk <= LAST_KEY; ++vk) {
      auto v = static_cast<uint16_t>(state(vk));
      out.down[vk] = (v & 0x8000) != 0 ? 1 : 0;
      out.tapped[vk] = (v & 1) != 0 ? 1 : 0;
    }
    return KeySource::AsyncState;
  }
  KeySource source = read_game_keyboard(out, previous);
  if (source == KeySource::None) out = KeySnapshot{};
  return source;
}

}  // namespace plinx::rt
