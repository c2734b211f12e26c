// Binding table, input area: the game's keyboard state and pad records, and the calls that
// hold the game's own controls back while a menu is in use.
#pragma once
#include <cstdint>

#include "framework/rt/build/binding.h"

namespace plinx::rt::build {

#define PLINX_INPUT_PLACES(P)                                               \
  /* The game's keyboard state, or 0 before the game reads the keyboard. */ \
  P(KEYBOARD_PLACE, 0x01A62000)                                             \
  /* The game's four pad records, or 0 before the game has them. */         \
  P(GAME_PADS_PLACE, 0x01A62008)

#define PLINX_INPUT_COMMANDS(C)                                                       \
  /* (u32 control group, u32 control id): the control does nothing for this frame. */ \
  C(CMD_DISABLE_CONTROL, 0x00A7E410)

#define PLINX_INPUT_FUNCTIONS(F)                                                 \
  /* The game's pause menu, phone and map shortcuts, which read the raw keys and \
     buttons rather than the controls, stay shut for that long. */               \
  F(FN_SHUT_FRONTEND_KEYS, 0x00E21C40, void(uint32_t ms))

PLINX_INPUT_PLACES(PLINX_BIND_PLACE)
PLINX_INPUT_COMMANDS(PLINX_BIND_COMMAND)
PLINX_INPUT_FUNCTIONS(PLINX_BIND_FUNCTION)

// Keyboard state: the game fills the buffer that is not active, then makes it active and
// counts the sequence up, so a copy taken while the sequence did not move is whole.
inline constexpr uint32_t KEYBOARD_SEQUENCE = 0x00;  // u32
inline constexpr uint32_t KEYBOARD_ACTIVE = 0x04;    // u32, 0 or 1: the buffer to read
inline constexpr uint32_t KEYBOARD_BUFFERS = 0x08;   // 2 x u64, each 256 bytes, one per virtual key
inline constexpr uint32_t KEYBOARD_SIZE = 0x18;
inline constexpr uint32_t KEYBOARD_BUFFER_SIZE = 256;
inline constexpr uint8_t KEYBOARD_KEY_DOWN = 0x80;  // set in a key's byte while it is down

inline constexpr uint32_t GAME_PAD_COUNT = 4;
inline constexpr uint32_t GAME_PAD_CONNECTED = 0x00;  // u32, non-zero while a pad is there
inline constexpr uint32_t GAME_PAD_BUTTONS = 0x04;    // u32, the game's own button bits
inline constexpr uint32_t GAME_PAD_TRIGGERS = 0x08;   // 2 x u8, left then right
inline constexpr uint32_t GAME_PAD_STICKS = 0x0C;     // 4 x i16: left x, y, right x, y
inline constexpr uint32_t GAME_PAD_SIZE = 0x20;

// The game's button bits and the XInput button each stands for.
struct GamePadButton {
  uint32_t game_bit;
  uint16_t xinput;
};
inline constexpr GamePadButton GAME_PAD_BUTTON_MAP[14] = {
    {1u << 0, 0x1000},  {1u << 1, 0x2000},  {1u << 2, 0x4000},  {1u << 3, 0x8000},   // A B X Y
    {1u << 4, 0x0100},  {1u << 5, 0x0200},                                           // LB RB
    {1u << 6, 0x0020},  {1u << 7, 0x0010},                                           // View Menu
    {1u << 8, 0x0040},  {1u << 9, 0x0080},                                           // L3 R3
    {1u << 12, 0x0001}, {1u << 13, 0x0002}, {1u << 14, 0x0004}, {1u << 15, 0x0008},  // D-pad
};

inline constexpr uint32_t HELD_CONTROL_GROUP = 0;
// The controls a menu holds back: looking, moving, fighting, weapons, vehicles, phone,
// map and the game's own menus.
inline constexpr uint32_t HELD_CONTROLS[144] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,
    21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  44,
    45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,
    66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  85,  86,  87,  88,
    89,  90,  91,  92,  99,  100, 101, 102, 103, 104, 105, 106, 114, 115, 116, 117, 118, 140, 141, 142, 143,
    144, 145, 157, 158, 159, 160, 161, 162, 163, 164, 165, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181,
    199, 200, 201, 202, 217, 237, 238, 241, 242, 243, 244, 245, 246, 249, 257, 261, 262, 263,
};
inline constexpr uint32_t FRONTEND_KEYS_SHUT_MS = 120;

}  // namespace plinx::rt::build
