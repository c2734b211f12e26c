// Controller state: the XInput button mask, merging the sources (XInput, another copy's
// snapshot, GameInput, the game's own pads), and the bookkeeping that turns buttons into menu
// inputs.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/rt/command.h"
#include "framework/rt/winabi.h"

namespace plinx::rt {

// The XInput values.
using PadButtons = uint16_t;
inline constexpr PadButtons PAD_DPAD_UP = winabi::xinput::DPAD_UP;
inline constexpr PadButtons PAD_DPAD_DOWN = winabi::xinput::DPAD_DOWN;
inline constexpr PadButtons PAD_DPAD_LEFT = winabi::xinput::DPAD_LEFT;
inline constexpr PadButtons PAD_DPAD_RIGHT = winabi::xinput::DPAD_RIGHT;
inline constexpr PadButtons PAD_MENU = winabi::xinput::MENU;
inline constexpr PadButtons PAD_VIEW = winabi::xinput::VIEW;
inline constexpr PadButtons PAD_L3 = winabi::xinput::L3;
inline constexpr PadButtons PAD_R3 = winabi::xinput::R3;
inline constexpr PadButtons PAD_LB = winabi::xinput::LB;
inline constexpr PadButtons PAD_RB = winabi::xinput::RB;
inline constexpr PadButtons PAD_A = winabi::xinput::A;
inline constexpr PadButtons PAD_B = winabi::xinput::B;
inline constexpr PadButtons PAD_X = winabi::xinput::X;
inline constexpr PadButtons PAD_Y = winabi::xinput::Y;
inline constexpr PadButtons PAD_ALL_BUTTONS = 0xF3FF;
inline constexpr PadButtons CHORD_L3_R3 = PAD_L3 | PAD_R3;

struct PadState {
  PadButtons buttons = 0;
  uint8_t left_trigger = 0;
  uint8_t right_trigger = 0;
  int16_t thumb_lx = 0;
  int16_t thumb_ly = 0;
  int16_t thumb_rx = 0;
  int16_t thumb_ry = 0;
  bool operator==(const PadState&) const = default;
};

// Buttons or-ed, on each stick axis the value farther from the centre, the larger trigger.
void merge_pad(PadState& into, const PadState& from);
// Whether a stick axis is farther than `limit` from the centre.
bool stick_beyond(const PadState& state, uint32_t limit);

// Button names joined by " + " (View first, the D-pad last); empty for no buttons.
std::string pad_buttons_text(PadButtons buttons);

// ---- The sources ----

enum class GameInputStatus : uint8_t { Untried, NoCreate, CreateFailed, NoReading, Reading };
// "untried", "no GameInputCreate", "create failed", "no reading", "reading".
std::string_view game_input_status_text(GameInputStatus status);

// What every source gave in one reading; a source that gave nothing is empty.
struct PadReading {
  PadState merged;
  bool any = false;                // some source gave a state
  std::optional<PadState> xinput;  // controllers 0 to 3 together
  std::optional<PadState> bus;     // the snapshot another copy published
  GameInputStatus game_input_status = GameInputStatus::Untried;
  std::optional<PadState> game_input;
  std::optional<PadState> game_pads;  // the game's own four pads together
};

// "xinput/bus {state}, gameinput {status}, game pad {state}", a state being "none", "idle"
// or the buttons held.
std::string pad_sources_text(const PadReading& reading);

// XInputGetState from xinput1_4.dll, xinput9_1_0.dll or xinput1_3.dll: the first already
// loaded, else the first that LoadLibraryExW (from the game's import slots) loads. Looked
// up once for the library; null when none has it.
void* xinput_get_state();
// GameInput's IGameInput, made once for the library by gameinput.dll's GameInputCreate.
GameInputStatus game_input_lookup_status();

// The game's own pad records, mapped to the XInput values; none when the game has no pad
// there or its memory is not the measured build's.
std::optional<PadState> read_game_pads(ReadableCache& cache);

// The per-copy reader: controllers that XInput reports missing are asked again only once a
// second (asking for a missing controller is slow).
class PadReader {
 public:
  static constexpr uint64_t XINPUT_RETRY_MS = 1000;
  // One reading of every source; `bus` is what another copy published (nothing while
  // there is no bus).
  PadReading read(uint64_t now, const std::optional<PadState>& bus);

 private:
  uint64_t xinput_retry_at_[4] = {};
  // The reader's own readable-region cache, kept from frame to frame for the game image only
  // (mapped for the process's life); the pad records on the game's heap are asked about
  // afresh every frame, and the guard's code is compared every frame.
  ReadableCache image_regions_;
  uint64_t image_base_ = 0;
};

// ---- Buttons in an open menu ----

// The menu input a single button gives (a MenuInput code), 0 for none: the D-pad, A (Select),
// B (Back), LB (PageUp), RB (PageDown).
uint32_t pad_menu_input(PadButtons button);
inline constexpr PadButtons PAD_MENU_BUTTONS =
    PAD_DPAD_UP | PAD_DPAD_DOWN | PAD_DPAD_LEFT | PAD_DPAD_RIGHT | PAD_A | PAD_B | PAD_LB | PAD_RB;
// Those that repeat while held.
inline constexpr PadButtons PAD_REPEATING =
    PAD_DPAD_UP | PAD_DPAD_DOWN | PAD_DPAD_LEFT | PAD_DPAD_RIGHT | PAD_LB | PAD_RB;

// Presses and repeats of the menu buttons for one open menu.
class PadMenuTracker {
 public:
  static constexpr uint64_t REPEAT_FIRST_MS = 350;
  static constexpr uint64_t REPEAT_EVERY_MS = 90;
  static constexpr uint64_t REPRESS_IGNORED_MS = 50;

  // A menu opened with `held` down: those give nothing until released.
  void reset(PadButtons held);
  // The buttons that give their input this tick: fresh presses and due repeats.
  PadButtons step(PadButtons down, uint64_t now);

  bool open = false;  // reset for the menu that is open now

 private:
  PadButtons previous_ = 0;
  PadButtons quiet_ = 0;     // held at open or pressed again too soon: nothing until released
  PadButtons released_ = 0;  // released at least once since the menu opened
  uint64_t next_repeat_[16] = {};
  uint64_t released_at_[16] = {};
};

}  // namespace plinx::rt
