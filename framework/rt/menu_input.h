// The menu inputs as u32 codes, shared by the keyboard, the controller and the menus: a typed
// character is its code point (below 0x110000); the named inputs are 0x110000 plus their
// number (8 is not used).
#pragma once
#include <cstdint>

namespace plinx::rt {

inline constexpr uint32_t MENU_INPUT_NAMED = 0x110000;
inline constexpr uint32_t MENU_UP = MENU_INPUT_NAMED + 0;
inline constexpr uint32_t MENU_DOWN = MENU_INPUT_NAMED + 1;
inline constexpr uint32_t MENU_PAGE_UP = MENU_INPUT_NAMED + 2;
inline constexpr uint32_t MENU_PAGE_DOWN = MENU_INPUT_NAMED + 3;
inline constexpr uint32_t MENU_LEFT = MENU_INPUT_NAMED + 4;
inline constexpr uint32_t MENU_RIGHT = MENU_INPUT_NAMED + 5;
inline constexpr uint32_t MENU_SELECT = MENU_INPUT_NAMED + 6;
inline constexpr uint32_t MENU_BACK = MENU_INPUT_NAMED + 7;
inline constexpr uint32_t MENU_ERASE = MENU_INPUT_NAMED + 9;

}  // namespace plinx::rt
