#include "framework/rt/keys.h"

#include "framework/rt/utf8.h"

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
  if (vk == 0 || !keys.is_down(vk)) return false;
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

}  // namespace plinx::rt
