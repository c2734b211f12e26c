// The Windows values and structures the library and the simulator both speak, in fixed-width
// types and without windows.h. Every name carries a WIN_ prefix (or is a type of its own) so
// it can sit beside windows.h, whose macros have the bare names; the simulator's Windows
// build checks each one against windows.h.
#pragma once
#include <cstdint>

namespace plinx::winabi {

// ---- Memory (VirtualAlloc, VirtualProtect, VirtualQueryEx) ----
inline constexpr uint32_t WIN_MEM_COMMIT = 0x1000;
inline constexpr uint32_t WIN_MEM_RESERVE = 0x2000;
inline constexpr uint32_t WIN_MEM_DECOMMIT = 0x4000;
inline constexpr uint32_t WIN_MEM_RELEASE = 0x8000;
inline constexpr uint32_t WIN_MEM_FREE = 0x10000;
inline constexpr uint32_t WIN_MEM_PRIVATE = 0x20000;
inline constexpr uint32_t WIN_PAGE_NOACCESS = 0x01;
inline constexpr uint32_t WIN_PAGE_READONLY = 0x02;
inline constexpr uint32_t WIN_PAGE_READWRITE = 0x04;
inline constexpr uint32_t WIN_PAGE_WRITECOPY = 0x08;
inline constexpr uint32_t WIN_PAGE_EXECUTE = 0x10;
inline constexpr uint32_t WIN_PAGE_EXECUTE_READ = 0x20;
inline constexpr uint32_t WIN_PAGE_EXECUTE_READWRITE = 0x40;
inline constexpr uint32_t WIN_PAGE_EXECUTE_WRITECOPY = 0x80;
inline constexpr uint32_t WIN_PAGE_GUARD = 0x100;

// MEMORY_BASIC_INFORMATION as the 64-bit VirtualQueryEx fills it.
struct MemoryBasicInformation {
  uint64_t base_address;
  uint64_t allocation_base;
  uint32_t allocation_protect;
  uint16_t partition_id;
  uint16_t pad0;
  uint64_t region_size;
  uint32_t state;
  uint32_t protect;
  uint32_t type;
  uint32_t pad1;
};
static_assert(sizeof(MemoryBasicInformation) == 48);

// ---- Files (CreateFileW, GetFileAttributesW, FindFirstFileW, MoveFileExW) ----
inline constexpr uint32_t WIN_GENERIC_READ = 0x80000000;
inline constexpr uint32_t WIN_GENERIC_WRITE = 0x40000000;
inline constexpr uint32_t WIN_FILE_SHARE_READ = 0x1;
inline constexpr uint32_t WIN_FILE_SHARE_WRITE = 0x2;
inline constexpr uint32_t WIN_FILE_SHARE_DELETE = 0x4;
inline constexpr uint32_t WIN_CREATE_NEW = 1;
inline constexpr uint32_t WIN_CREATE_ALWAYS = 2;
inline constexpr uint32_t WIN_OPEN_EXISTING = 3;
inline constexpr uint32_t WIN_OPEN_ALWAYS = 4;
inline constexpr uint32_t WIN_TRUNCATE_EXISTING = 5;
inline constexpr uint32_t WIN_FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t WIN_FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t WIN_FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t WIN_INVALID_FILE_ATTRIBUTES = 0xffffffff;
inline constexpr uint32_t WIN_MOVEFILE_REPLACE_EXISTING = 1;
inline constexpr uint32_t WIN_MOVEFILE_WRITE_THROUGH = 8;

// WIN32_FIND_DATAW.
struct FindData {
  uint32_t attributes;
  uint32_t creation[2];
  uint32_t access[2];
  uint32_t write[2];
  uint32_t size_high;
  uint32_t size_low;
  uint32_t reserved[2];
  char16_t name[260];
  char16_t alternate[14];
};
static_assert(sizeof(FindData) == 592);

// ---- XInput ----
// XINPUT_GAMEPAD_* button values.
namespace xinput {
inline constexpr uint16_t DPAD_UP = 0x0001, DPAD_DOWN = 0x0002, DPAD_LEFT = 0x0004, DPAD_RIGHT = 0x0008, MENU = 0x0010,
                          VIEW = 0x0020, L3 = 0x0040, R3 = 0x0080, LB = 0x0100, RB = 0x0200, A = 0x1000, B = 0x2000,
                          X = 0x4000, Y = 0x8000;
}  // namespace xinput

inline constexpr uint32_t WIN_ERROR_SUCCESS = 0;
inline constexpr uint32_t WIN_ERROR_DEVICE_NOT_CONNECTED = 1167;

// XINPUT_GAMEPAD and XINPUT_STATE.
struct XInputGamepad {
  uint16_t buttons;
  uint8_t left_trigger;
  uint8_t right_trigger;
  int16_t thumb_lx, thumb_ly, thumb_rx, thumb_ry;
};
struct XInputState {
  uint32_t packet;
  XInputGamepad pad;
};
static_assert(sizeof(XInputState) == 16);

// ---- GameInput (the GDK's GameInput.h, as far as it is used) ----
// IGameInput: IUnknown (QueryInterface, AddRef, Release), GetCurrentTimestamp,
// GetCurrentReading, ...
// IGameInputReading: IUnknown, GetInputKind, GetSequenceNumber, GetTimestamp, GetDevice,
// GetRawReport, GetControllerAxisCount, GetControllerAxisState, GetControllerButtonCount,
// GetControllerButtonState, GetControllerSwitchCount, GetControllerSwitchState, GetKeyCount,
// GetKeyState, GetMouseState, GetTouchCount, GetTouchState, GetMotionState,
// GetArcadeStickState, GetFlightStickState, GetGamepadState, ...
inline constexpr uint32_t UNKNOWN_QUERY_INTERFACE = 0;
inline constexpr uint32_t UNKNOWN_ADD_REF = 1;
inline constexpr uint32_t UNKNOWN_RELEASE = 2;
inline constexpr uint32_t GAME_INPUT_GET_CURRENT_TIMESTAMP = 3;
inline constexpr uint32_t GAME_INPUT_GET_CURRENT_READING = 4;
inline constexpr uint32_t READING_GET_INPUT_KIND = 3;
inline constexpr uint32_t READING_GET_GAMEPAD_STATE = 22;
inline constexpr uint32_t GAME_INPUT_KIND_GAMEPAD = 0x00040000;

// GameInputGamepadState.
struct GameInputGamepadState {
  uint32_t buttons;
  float left_trigger, right_trigger;
  float left_x, left_y, right_x, right_y;
};
static_assert(sizeof(GameInputGamepadState) == 28);

// GameInputGamepadButtons.
inline constexpr uint32_t GAME_INPUT_MENU = 0x0001;
inline constexpr uint32_t GAME_INPUT_VIEW = 0x0002;
inline constexpr uint32_t GAME_INPUT_A = 0x0004;
inline constexpr uint32_t GAME_INPUT_B = 0x0008;
inline constexpr uint32_t GAME_INPUT_X = 0x0010;
inline constexpr uint32_t GAME_INPUT_Y = 0x0020;
inline constexpr uint32_t GAME_INPUT_DPAD_UP = 0x0040;
inline constexpr uint32_t GAME_INPUT_DPAD_DOWN = 0x0080;
inline constexpr uint32_t GAME_INPUT_DPAD_LEFT = 0x0100;
inline constexpr uint32_t GAME_INPUT_DPAD_RIGHT = 0x0200;
inline constexpr uint32_t GAME_INPUT_LB = 0x0400;
inline constexpr uint32_t GAME_INPUT_RB = 0x0800;
inline constexpr uint32_t GAME_INPUT_L3 = 0x1000;
inline constexpr uint32_t GAME_INPUT_R3 = 0x2000;

}  // namespace plinx::winabi
