// The game's side of input: its double-buffered keyboard state, its four pad records, the
// disable-control command and the call that shuts its frontend keys, all recorded for tests.
// The keys reach the process's user32 as well: on Linux the simulator's own, on Windows the
// system's (Wine's under Wine), typed into its key state with SendInput.
// On Linux also the controller libraries a Windows process may have: xinput1_4.dll with
// XInputGetState and gameinput.dll with GameInputCreate and the interfaces behind it, found
// in the loader list or loaded through the LoadLibraryExW import slot.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "framework/rt/pad.h"
#include "framework/rt/winabi.h"
#include "sim/game_image.h"
#include "sim/part.h"

namespace gamesim {

// Windows virtual keys the tests use.
namespace vk {
inline constexpr int BACK = 8, TAB = 9, RETURN = 13, SHIFT = 16, CONTROL = 17, ALT = 18, ESCAPE = 27, SPACE = 32,
                     PAGE_UP = 33, PAGE_DOWN = 34, LEFT = 37, UP = 38, RIGHT = 39, DOWN = 40, NUMPAD0 = 96,
                     NUMPAD2 = 98, NUMPAD5 = 101, NUMPAD8 = 104, F1 = 112, F7 = 118, F8 = 119, LSHIFT = 160,
                     RSHIFT = 161, LCONTROL = 162, RCONTROL = 163, MINUS = 189;
inline constexpr int key_of(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }  // letters and digits
}  // namespace vk

// XInput's button values.
namespace pad = plinx::winabi::xinput;

// A pad's buttons, triggers and sticks, as the library reads them.
using PadInput = plinx::rt::PadState;

struct InputOptions {
  bool keyboard_state = true;  // the game has its keyboard state (its place is 0 otherwise)
  bool game_pads = true;       // the game has its pad records
  bool keyboard_guard_broken = false;
  bool pads_guard_broken = false;
  bool frontend_site_broken = false;  // one of the frontend-keys function's ten call sites differs
};

// One disable-control call.
struct DisabledControl {
  uint64_t frame = 0;
  uint32_t group = 0;
  uint32_t control = 0;
};

class InputDevices : public GamePart {
 public:
  explicit InputDevices(GameImage& image, const InputOptions& options = {});
  ~InputDevices();
  InputDevices(const InputDevices&) = delete;
  InputDevices& operator=(const InputDevices&) = delete;

  // ---- Keyboard: what the game copies into its state every frame ----
  void set_key(int virtual_key, bool down);
  void release_keys();
  // Whether user32's GetAsyncKeyState answers with these keys. Windows: only once
  // type_into_system_keyboard() took them there.
  bool keys_reach_user32() const;
#if defined(_WIN32)
  // From now on every key is typed into the system's key state as well, through user32
  // loaded for it (a process without user32 keeps none). Keys the system still holds down
  // are let go and presses nobody read are taken, so this game starts from a quiet keyboard.
  // Nothing is typed while another program's window has the keyboard: false then.
  bool type_into_system_keyboard();
#endif
  // The next `n` copies of the keyboard state tear: the game writes a new frame while the
  // library copies (seen when it asks whether a buffer is readable).
  void tear_keyboard_copies(uint32_t n);
  uint32_t keyboard_tears() const;

  // ---- The game's four pads ----
  void set_game_pad(uint32_t index, bool connected, const PadInput& state = {});
  // The game frees its pad records' memory and leaves the place pointing at it.
  void free_game_pads();

  // ---- Holding back the game's controls ----
  // The calls of the frame now running (the game enables every control again each frame).
  std::vector<DisabledControl> disabled_this_frame() const;
  // Calls, and frames with at least one, since the game started (or the record was cleared).
  uint64_t disable_calls() const;
  uint64_t frames_held() const;
  // Values given to the frontend-keys function, in order.
  std::vector<uint32_t> frontend_calls() const;
  // Calls that broke the command's convention.
  std::vector<std::string> protocol_errors() const;
  void clear_record();

  // The game's own work at the start of each frame.
  void advance(const Frame& frame) override;

 private:
  void disable_control(CallContext* ctx);
  void shut_frontend_keys(uint32_t ms);
  static void on_query(uint64_t address, void* user);
  void publish_keys_locked();

  GameImage& image_;
  InputOptions options_;
  mutable std::mutex mu_;
  uint8_t* keyboard_ = nullptr;  // the keyboard state's header
  uint8_t* buffers_[2] = {};
  uint8_t keys_[256] = {};
  uint32_t tears_pending_ = 0;
  uint32_t tears_ = 0;
  uint8_t* pads_ = nullptr;
  uint64_t frame_ = 0;
  std::vector<DisabledControl> disabled_;  // this frame's
  uint64_t calls_ = 0;
  uint64_t frames_held_ = 0;
  std::vector<uint32_t> frontend_;
  std::vector<std::string> errors_;
#if defined(_WIN32)
  bool typing_ = false;
#endif
};

#if !defined(_WIN32)
// ---- Controller libraries of the simulated process (process-wide, like the key state) ----

enum class LibraryPresence : uint8_t {
  Loaded,    // in the loader list from the start
  OnDemand,  // not loaded, but LoadLibraryExW finds it in the system folder
  Missing,   // not on the system at all
};

enum class GameInputBehaviour : uint8_t {
  Works,        // readings of the connected gamepad (none when no pad is connected)
  CreateFails,  // GameInputCreate answers an error
};

// Back to the defaults: both libraries loaded, XInput pad 0 connected and idle, GameInput
// working with no gamepad. A library copy looks the libraries up once, so set these before
// loading it.
void reset_controller_libraries();
void set_xinput_presence(LibraryPresence presence);
void set_game_input_presence(LibraryPresence presence);
void set_game_input_behaviour(GameInputBehaviour behaviour);
void set_xinput_pad(uint32_t index, bool connected, const PadInput& state = {});
void set_game_input_pad(bool connected, const PadInput& state = {});
// XInputGetState calls per controller index since the last reset.
uint64_t xinput_calls(uint32_t index);
// Readings handed out by GameInput and not released yet.
int64_t game_input_readings_alive();
// Names LoadLibraryExW was asked for, in order.
std::vector<std::string> libraries_asked();
// Calls into the GameInput interfaces the fake doesn't implement.
std::vector<std::string> game_input_protocol_errors();

// The LoadLibraryExW look-alike for the game's import slot.
void* load_library_ex_w(const char16_t* name, void* file, uint32_t flags);
#endif

}  // namespace gamesim
