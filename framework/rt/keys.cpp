/*
 * Each named key is a row of one table that links its text, its virtual key code and its menu
 * input, and a KeyIndex is simply the row number. Text becomes KeyBinding values through
 * parse_bindings and key_by_name, and binding_text turns them back into text. read_keyboard fills
 * a KeySnapshot, indexed by virtual key code, from the system's key-state function if it was
 * resolved and otherwise from the game's own buffer. binding_held then tests a binding against
 * that snapshot, so the snapshot must be filled first. No key state is kept here between readings;
 * the caller hands in the previous snapshot.
 */
#include "framework/rt/keys.h"

#include <span>

#include "framework/rt/build.h"
#include "framework/rt/command.h"
#include "framework/rt/utf8.h"
#include "framework/rt/win32.h"

namespace plinx::rt {
namespace {

// Generic code first, then the left and right key.
constexpr uint8_t VK_SHIFT[3] = {16, 160, 161};
constexpr uint8_t VK_CTRL[3] = {17, 162, 163};
constexpr uint8_t VK_ALT[3] = {18, 164, 165};

// Accepts the generic code or either side, so a modifier counts whichever of the three a keyboard
// source has set.
bool any_down(const KeySnapshot& keys, const uint8_t (&vks)[3]) {
  return keys.is_down(vks[0]) || keys.is_down(vks[1]) || keys.is_down(vks[2]);
}

constexpr uint32_t UP = MENU_UP, DOWN = MENU_DOWN, PAGE_UP = MENU_PAGE_UP, PAGE_DOWN = MENU_PAGE_DOWN, LEFT = MENU_LEFT,
                   RIGHT = MENU_RIGHT, SELECT = MENU_SELECT, BACK = MENU_BACK, ERASE = MENU_ERASE;

// The named keys, by KeyIndex: name, alias, Windows virtual key, and the menu input without
// and with Shift (0: none).
struct KeyInfo {
  std::string_view name;
  std::string_view alias;
  uint8_t virtual_key;
  uint32_t menu;
  uint32_t menu_shifted;
};

// Row order is part of the data: KEY_NUMPAD5 (61), KEY_F7 (77), the modifier indices in
// parse_bindings and packed bindings all refer to row numbers, so a row inserted in the middle
// shifts them. Too many rows fail to compile, but missing ones would silently become empty rows
// with virtual key 0. Top-row digits type themselves in a menu, while numpad 0, 2, 4, 5, 6 and 8
// navigate.
constexpr KeyInfo KEYS[KEY_COUNT] = {
    {"Backspace", "", 8, ERASE, ERASE},
    {"Tab", "", 9, 0, 0},
    {"Enter", "Return", 13, SELECT, SELECT},
    {"Shift", "", 16, 0, 0},
    {"Ctrl", "Control", 17, 0, 0},
    {"Alt", "", 18, 0, 0},
    {"Pause", "", 19, 0, 0},
    {"CapsLock", "", 20, 0, 0},
    {"Escape", "Esc", 27, BACK, BACK},
    {"Space", "", 32, ' ', ' '},
    {"PageUp", "PgUp", 33, PAGE_UP, PAGE_UP},
    {"PageDown", "PgDn", 34, PAGE_DOWN, PAGE_DOWN},
    {"End", "", 35, 0, 0},
    {"Home", "", 36, 0, 0},
    {"Left", "", 37, LEFT, LEFT},
    {"Up", "", 38, UP, UP},
    {"Right", "", 39, RIGHT, RIGHT},
    {"Down", "", 40, DOWN, DOWN},
    {"Insert", "Ins", 45, 0, 0},
    {"Delete", "Del", 46, 0, 0},
    {"0", "", 48, '0', '0'},
    {"1", "", 49, '1', '1'},
    {"2", "", 50, '2', '2'},
    {"3", "", 51, '3', '3'},
    {"4", "", 52, '4', '4'},
    {"5", "", 53, '5', '5'},
    {"6", "", 54, '6', '6'},
    {"7", "", 55, '7', '7'},
    {"8", "", 56, '8', '8'},
    {"9", "", 57, '9', '9'},
    {"A", "", 65, 'a', 'A'},
    {"B", "", 66, 'b', 'B'},
    {"C", "", 67, 'c', 'C'},
    {"D", "", 68, 'd', 'D'},
    {"E", "", 69, 'e', 'E'},
    {"F", "", 70, 'f', 'F'},
    {"G", "", 71, 'g', 'G'},
    {"H", "", 72, 'h', 'H'},
    {"I", "", 73, 'i', 'I'},
    {"J", "", 74, 'j', 'J'},
    {"K", "", 75, 'k', 'K'},
    {"L", "", 76, 'l', 'L'},
    {"M", "", 77, 'm', 'M'},
    {"N", "", 78, 'n', 'N'},
    {"O", "", 79, 'o', 'O'},
    {"P", "", 80, 'p', 'P'},
    {"Q", "", 81, 'q', 'Q'},
    {"R", "", 82, 'r', 'R'},
    {"S", "", 83, 's', 'S'},
    {"T", "", 84, 't', 'T'},
    {"U", "", 85, 'u', 'U'},
    {"V", "", 86, 'v', 'V'},
    {"W", "", 87, 'w', 'W'},
    {"X", "", 88, 'x', 'X'},
    {"Y", "", 89, 'y', 'Y'},
    {"Z", "", 90, 'z', 'Z'},
    {"Numpad0", "Num0", 96, BACK, BACK},
    {"Numpad1", "Num1", 97, 0, 0},
    {"Numpad2", "Num2", 98, DOWN, DOWN},
    {"Numpad3", "Num3", 99, 0, 0},
    {"Numpad4", "Num4", 100, LEFT, LEFT},
    {"Numpad5", "Num5", 101, SELECT, SELECT},
    {"Numpad6", "Num6", 102, RIGHT, RIGHT},
    {"Numpad7", "Num7", 103, 0, 0},
    {"Numpad8", "Num8", 104, UP, UP},
    {"Numpad9", "Num9", 105, 0, 0},
    {"NumpadMultiply", "NumpadStar", 106, 0, 0},
    {"NumpadAdd", "NumpadPlus", 107, 0, 0},
    {"NumpadSubtract", "NumpadMinus", 109, '-', '-'},
    {"NumpadDecimal", "NumpadDot", 110, '.', '.'},
    {"NumpadDivide", "NumpadSlash", 111, 0, 0},
    {"F1", "", 112, 0, 0},
    {"F2", "", 113, 0, 0},
    {"F3", "", 114, 0, 0},
    {"F4", "", 115, 0, 0},
    {"F5", "", 116, 0, 0},
    {"F6", "", 117, 0, 0},
    {"F7", "", 118, 0, 0},
    {"F8", "", 119, 0, 0},
    {"F9", "", 120, 0, 0},
    {"F10", "", 121, 0, 0},
    {"F11", "", 122, 0, 0},
    {"F12", "", 123, 0, 0},
    {"Comma", "", 188, ',', ','},
    {"Minus", "", 189, '-', '_'},
    {"Period", "", 190, '.', '.'},
};

}  // namespace

// An index past the table gives 0, which binding_held treats as a key that is never held.
uint8_t key_virtual_key(KeyIndex key) { return key < KEY_COUNT ? KEYS[key].virtual_key : 0; }

std::string_view key_name(KeyIndex key) { return key < KEY_COUNT ? KEYS[key].name : std::string_view(); }

std::string binding_text(const KeyBinding& b) {
  uint8_t vk = key_virtual_key(b.key);
  std::string out;
  // A lone modifier is parsed with both its flag and its key set: "Ctrl" gives ctrl = 1 and key 4,
  // virtual key 17. Without the vk test it would be shown as "Ctrl+Ctrl".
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
  bool down = vk == 16   ? any_down(keys, VK_SHIFT)
              : vk == 17 ? any_down(keys, VK_CTRL)
              : vk == 18 ? any_down(keys, VK_ALT)
                         : keys.is_down(vk);
  if (!down) return false;
  // A modifier key bound on its own is not a modifier of itself.
  bool self_shift = vk == 16, self_ctrl = vk == 17, self_alt = vk == 18;
  // Compares in both directions: a missing modifier fails, and so does an extra one, so plain F5
  // is not held while Ctrl is down. The flag is reduced to a bool first because from_packed can
  // put any byte value in it.
  if (!self_ctrl && (binding.ctrl != 0) != any_down(keys, VK_CTRL)) return false;
  if (!self_shift && (binding.shift != 0) != any_down(keys, VK_SHIFT)) return false;
  if (!self_alt && (binding.alt != 0) != any_down(keys, VK_ALT)) return false;
  return true;
}

std::optional<KeyIndex> key_by_name(std::string_view name) {
  for (KeyIndex k = 0; k < KEY_COUNT; ++k)
    if (equals_ignore_ascii_case(name, KEYS[k].name)) return k;
  // Aliases get their own pass after all the names, so a name wins over another row's alias.
  // Without the empty() test, an empty name would match the first row without an alias, Backspace.
  for (KeyIndex k = 0; k < KEY_COUNT; ++k)
    if (!KEYS[k].alias.empty() && equals_ignore_ascii_case(name, KEYS[k].alias)) return k;
  return std::nullopt;
}

// All or nothing: one bad part makes the whole text an error, and bindings already parsed are
// dropped. Success with an empty list is the separate "binds nothing" result.
Result<std::vector<KeyBinding>> parse_bindings(std::string_view text) {
  std::vector<KeyBinding> out;
  std::string_view whole = trim_ascii(text);
  if (equals_ignore_ascii_case(whole, "none") || equals_ignore_ascii_case(whole, "unbound")) return out;
  // Row numbers in KEYS, not virtual key codes; they must follow the table if its rows move.
  constexpr KeyIndex SHIFT = 3, CTRL = 4, ALT = 5;
  for (size_t pos = 0; pos != std::string_view::npos;) {
    std::string_view part = next_field(text, ',', pos);
    if (part.empty()) return invalid_argument("empty key binding");
    KeyBinding b;
    int keys = 0, modifiers = 0;
    KeyIndex last_modifier = 0;
    for (size_t p = 0; p != std::string_view::npos;) {
      std::string_view name = next_field(part, '+', p);
      auto k = key_by_name(name);
      if (!k) return invalid_argument("unknown key name");
      // Modifiers only set flags, so their order and repetition don't matter beside a real key:
      // "Shift+Ctrl+F5" equals "Ctrl+Shift+F5".
      if (*k == CTRL || *k == SHIFT || *k == ALT) {
        (*k == CTRL ? b.ctrl : *k == SHIFT ? b.shift : b.alt) = 1;
        last_modifier = *k;
        ++modifiers;
      } else {
        b.key = *k;
        ++keys;
      }
    }
    // "Shift" has keys 0 and modifiers 1, so it binds row 3 with its flag still set. "Ctrl+Shift"
    // (0 and 2) and "A+B" (2 and 0) both end in the error.
    if (keys == 0 && modifiers == 1) b.key = last_modifier;  // a lone modifier binds its own key
    else if (keys != 1) return invalid_argument("a binding is modifiers plus exactly one key, e.g. Ctrl+F5");
    out.push_back(b);
  }
  return out;
}

// An empty list gives an empty string, not the word "none".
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

uint32_t key_menu_input(KeyIndex key, bool shift) {
  // from_packed can yield any index up to 255, so the bound is checked before the table is read.
  if (key >= KEY_COUNT) return 0;
  return shift ? KEYS[key].menu_shifted : KEYS[key].menu;
}

bool shift_down(const KeySnapshot& keys) { return any_down(keys, VK_SHIFT); }

// ---- Reading the keyboard ----

namespace {

// Codes below 8 include the mouse buttons; both keyboard sources report them, and 255, as up.
constexpr int FIRST_KEY = 8, LAST_KEY = 254;

using AsyncKeyState = int16_t(int virtual_key);

AsyncKeyState* async_key_state() {
  // The set is resolved all or nothing; the key-state function alone is enough here.
  win32::system_functions();
  uintptr_t cell = win32::system_function_cell(win32::SYS_GET_ASYNC_KEY_STATE);
  // Values up to CELL_MISSING are markers rather than addresses and must not be called.
  return cell > win32::CELL_MISSING ? reinterpret_cast<AsyncKeyState*>(cell) : nullptr;
}

// Reads the address directly, so the caller must have had the region confirmed by is_readable
// first.
uint32_t load_u32(uint64_t address, int order) {
  return __atomic_load_n(reinterpret_cast<const uint32_t*>(address), order);
}

}  // namespace

// On None, `out` is left untouched and the caller must not use it as a reading; read_keyboard
// clears it in that case.
KeySource read_game_keyboard(KeySnapshot& out, const KeySnapshot& previous, ReadableCache& cache, uint32_t* attempts) {
  if (attempts != nullptr) *attempts = 0;
  uint64_t base = cache.game_base();
  if (base == 0 || !guard_matches(build::GUARD_KEYBOARD, cache)) return KeySource::None;
  auto object = cache.read<uint64_t>(base + build::KEYBOARD_PLACE);
  if (!object || *object == 0) return KeySource::None;
  uint8_t copy[build::KEYBOARD_BUFFER_SIZE];
  for (uint32_t attempt = 0; attempt <= KEYBOARD_COPY_RETRIES; ++attempt) {
    // After a torn copy the game may have moved its buffers: every region is asked again.
    if (attempt > 0) cache.forget_regions();
    // Counted before the readability checks, so an attempt that ends in None counts too. A torn
    // result leaves 5 here: the first try plus four retries.
    if (attempts != nullptr) ++*attempts;
    if (!cache.is_readable(*object, build::KEYBOARD_SIZE)) return KeySource::None;
    // The acquire load keeps the buffer reads below from moving ahead of this first look at the
    // sequence.
    uint32_t before = load_u32(*object + build::KEYBOARD_SEQUENCE, __ATOMIC_ACQUIRE);
    // The low bit picks one of two adjacent 8-byte buffer pointers: 0 reads the one at
    // KEYBOARD_BUFFERS, 1 the one 8 bytes further. It is read anew on each attempt, as the active
    // buffer may have changed.
    uint32_t active = load_u32(*object + build::KEYBOARD_ACTIVE, __ATOMIC_RELAXED) & 1;
    uint64_t buffer = __atomic_load_n(reinterpret_cast<const uint64_t*>(*object + build::KEYBOARD_BUFFERS + 8 * active),
                                      __ATOMIC_RELAXED);
    if (!cache.is_readable(buffer, build::KEYBOARD_BUFFER_SIZE)) return KeySource::None;
    // Copied to the stack first, so `out` never receives data from an attempt whose sequence
    // moved.
    __builtin_memcpy(copy, reinterpret_cast<const void*>(buffer), sizeof copy);
    // Keeps the copy's reads before the second sequence load; otherwise a change during the copy
    // could go unnoticed.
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
  // The held keys carry over, but a tap already reported with the previous snapshot must not be
  // reported twice.
  out.tapped.fill(0);
  return KeySource::GameTorn;
}

KeySource read_keyboard(KeySnapshot& out, const KeySnapshot& previous, ReadableCache& cache) {
  if (AsyncKeyState* state = async_key_state()) {
    // Every key is asked; the answer's two bits go straight into the two arrays.
    // Unrolled by a divisor of the key count, so the loop's own bookkeeping is paid once
    // per thirteen keys and every key costs its call and two stores.
    static_assert((LAST_KEY - FIRST_KEY + 1) % 13 == 0);
    // With the loop below and the last entry cleared after it, all 256 entries are written, so
    // nothing stale survives in `out`.
    for (int vk = 0; vk < FIRST_KEY; ++vk) out.down[vk] = out.tapped[vk] = 0;
    uint8_t* down = out.down.data();
    uint8_t* tapped = out.tapped.data();
#pragma GCC unroll 13
    for (int vk = FIRST_KEY; vk <= LAST_KEY; ++vk) {
      // Unsigned, so the shift gives 0 or 1; a negative int16_t would give -1, stored as 255. For
      // example 0x8001 means down and pressed since the last call, and sets both arrays to 1.
      // Asking uses up the pressed bit, so a second reading in the same tick would miss that tap.
      auto v = static_cast<uint16_t>(state(vk));
      down[vk] = static_cast<uint8_t>(v >> 15);
      tapped[vk] = static_cast<uint8_t>(v & 1);
    }
    out.down[LAST_KEY + 1] = out.tapped[LAST_KEY + 1] = 0;
    return KeySource::AsyncState;
  }
  KeySource source = read_game_keyboard(out, previous, cache);
  // With no source, all keys read as up, so no binding stays held on old data.
  if (source == KeySource::None) out = KeySnapshot{};
  return source;
}

}  // namespace plinx::rt
