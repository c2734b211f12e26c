/*
 * Puts a game's keyboard and pad state into memory pages that a library under test can read, and
 * records the calls that library makes into the game. Key changes collect in keys_ and reach the
 * double buffer when advance() starts a frame, or earlier when on_query() stages a torn copy; pad
 * records are written in place at once. InputDevices guards its state with mu_, while the typed
 * keys on Windows and the fake controller libraries elsewhere are shared by the whole process and
 * have locks of their own. The fake libraries are plain functions and vtables over one Controllers
 * object, which the set_ functions change and the loader list makes visible.
 */
#include "sim/input.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <atomic>

#include "sim/loader.h"
#endif

namespace gamesim {
namespace {

// The callers name T, which fixes how many bytes are written whatever the argument's own type is.
// Copying the bytes also means the address needs no alignment.
template <class T>
void put(uint8_t* at, T v) {
  std::memcpy(at, &v, sizeof v);
}

// The game's own pad bits for each XInput button (the binding table's map read backwards).
uint32_t game_bits(uint16_t xinput) {
  // Buttons without an entry in the map are dropped. Every matching entry adds its bit, so two
  // buttons held together give the OR of both.
  uint32_t bits = 0;
  for (const auto& b : build::GAME_PAD_BUTTON_MAP)
    if (xinput & b.xinput) bits |= b.game_bit;
  return bits;
}

#if defined(_WIN32)
// The system's keyboard through the process's own user32. The simulator imports none, so a
// game without user32 stays without: it is loaded here, the first time keys are typed.
struct SystemKeyboard {
  UINT(WINAPI* send_input)(UINT, INPUT*, int) = nullptr;
  // GetKeyState shows the system's state without taking the press record that
  // GetAsyncKeyState reports (and clears) for the library.
  SHORT(WINAPI* key_state)(int) = nullptr;
  SHORT(WINAPI* async_key_state)(int) = nullptr;
  HWND(WINAPI* foreground_window)() = nullptr;
  HWND(WINAPI* desktop_window)() = nullptr;
  // Taken by the callers of type_key, so that one key's event, its wait and its entry in held are
  // finished before the next key starts.
  std::mutex mu;
  bool held[256] = {};  // typed down by the simulator (the system's state is shared by every game)
};

SystemKeyboard* system_keyboard() {
  // Set up once, at the first call, and the outcome is kept: after a failure every later call
  // gives null again without another try. The object is not freed once it is complete.
  static SystemKeyboard* keyboard = []() -> SystemKeyboard* {
    HMODULE user32 = LoadLibraryA("user32.dll");
    if (user32 == nullptr) return nullptr;
    auto* k = new SystemKeyboard();
    // Fills one function pointer through the reference and says whether the export was there. The
    // pointer's type comes from the field itself, so a field and its signature can't drift apart.
    auto find = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
          reinterpret_cast<void*>(GetProcAddress(user32, name)));
      return fn != nullptr;
    };
    bool all = find(k->send_input, "SendInput") && find(k->key_state, "GetKeyState") &&
               find(k->async_key_state, "GetAsyncKeyState") && find(k->foreground_window, "GetForegroundWindow") &&
               find(k->desktop_window, "GetDesktopWindow");
    // All five functions or none: a partly filled table is thrown away, so whoever gets a keyboard
    // can call each pointer without a check.
    return all ? k : (delete k, nullptr);
  }();
  return keyboard;
}

// Typed keys go to the foreground window: only while that is the desktop (or none), as under
// Wine without a display, so that no key ever lands in another program.
bool nobody_listens(const SystemKeyboard& k) {
  HWND front = k.foreground_window();
  return front == nullptr || front == k.desktop_window();
}

// Ends the process, so type_key has no failure to report: when it returns, the system shows the
// key as asked.
[[noreturn]] void keyboard_fault(const char* what, int virtual_key) {
  std::fprintf(stderr, "gamesim: system keyboard: %s (virtual key %d)\n", what, virtual_key);
  std::abort();
}

constexpr int FIRST_KEY = 8, LAST_KEY = 254;  // what the library reads; below are the mouse buttons
constexpr ULONGLONG KEY_WAIT_MS = 2000;

// One key down or up, then a bounded wait until the system's state shows it, so the next
// frame reads it for certain. A keyboard has no side-less modifiers: those are the left ones.
void type_key(SystemKeyboard& k, int virtual_key, bool down) {
  // held is filled under the translated key too. Typing SHIFT (16) marks entry 160, the left one,
  // and that is the entry release_keys() later finds and lets go.
  int key = virtual_key == VK_SHIFT     ? VK_LSHIFT
            : virtual_key == VK_CONTROL ? VK_LCONTROL
            : virtual_key == VK_MENU    ? VK_LMENU
                                        : virtual_key;
  // Asked again for each key, because another window can come to the front between two of them.
  if (!nobody_listens(k)) keyboard_fault("a window has the keyboard now: no key is typed into it", key);
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = static_cast<WORD>(key);
  // The right-hand modifiers are told apart by the extended flag (Wine's too for Shift).
  if (key == VK_RSHIFT || key == VK_RCONTROL || key == VK_RMENU) in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  if (key == VK_RSHIFT) in.ki.wScan = 0x36;
  if (!down) in.ki.dwFlags |= KEYEVENTF_KEYUP;
  if (k.send_input(1, &in, sizeof in) != 1) keyboard_fault("SendInput took no key", key);
  // The tick count is in milliseconds and 64 bits wide, so the sum doesn't wrap during a run.
  ULONGLONG until = GetTickCount64() + KEY_WAIT_MS;
  // The high bit alone means down. The low bit is the toggle state of keys such as Caps Lock and
  // must not count, hence the mask before the comparison.
  while (((k.key_state(key) & 0x8000) != 0) != down) {
    if (GetTickCount64() > until) keyboard_fault("the key state did not show the key within 2 s", key);
    Sleep(1);
  }
  // Noted after the wait has succeeded, so held agrees with what the system showed.
  k.held[key] = down;
}
#endif

}  // namespace

InputDevices::InputDevices(GameImage& image, const InputOptions& options) : image_(image), options_(options) {
  keyboard_ = static_cast<uint8_t*>(map_pages(PAGE, Access::ReadWrite));
  for (auto& b : buffers_) b = static_cast<uint8_t*>(map_pages(PAGE, Access::ReadWrite));
  // The header holds the two buffer addresses as neighbouring 64-bit values, in the order of
  // buffers_. The active index picks between them, so both sides must keep this order.
  put<uint64_t>(keyboard_ + build::KEYBOARD_BUFFERS, reinterpret_cast<uint64_t>(buffers_[0]));
  put<uint64_t>(keyboard_ + build::KEYBOARD_BUFFERS + 8, reinterpret_cast<uint64_t>(buffers_[1]));
  pads_ = static_cast<uint8_t*>(map_pages(PAGE, Access::ReadWrite));
  // The pages exist even when an option says the game lacks them; then just the place stays 0. The
  // other methods can therefore write to keyboard_ and pads_ without a null check.
  image_.set_place(build::KEYBOARD_PLACE, options_.keyboard_state ? reinterpret_cast<uint64_t>(keyboard_) : 0);
  image_.set_place(build::GAME_PADS_PLACE, options_.game_pads ? reinterpret_cast<uint64_t>(pads_) : 0);
  // A new game starts with pad 0 connected and idle; the other records keep the zeros of a fresh
  // page, which read as not connected.
  set_game_pad(0, true);
  if (options_.keyboard_guard_broken) image_.write_guard(build::GUARD_KEYBOARD, false);
  if (options_.pads_guard_broken) image_.write_guard(build::GUARD_GAME_PADS, false);
  if (options_.frontend_site_broken)
    image_.write_guard(static_cast<build::GuardId>(build::GUARD_FRONTEND_KEYS_FIRST + 6), false);
  image_.bind<build::CMD_DISABLE_CONTROL, &InputDevices::disable_control>(this);
  image_.bind<build::FN_SHUT_FRONTEND_KEYS, &InputDevices::shut_frontend_keys>(this);
  // Comes last, when the buffers that on_query() compares addresses with are in place.
  set_query_observer(&InputDevices::on_query, this);
}

InputDevices::~InputDevices() {
  // Another InputDevices may have registered itself since. Its observer must stay, so this one is
  // taken down just when it is still the current one.
  if (query_observer_user() == this) set_query_observer(nullptr, nullptr);
  // The places go to 0 before the pages are unmapped. The other way round, a reader could follow a
  // place to memory that is already gone.
  image_.set_place(build::KEYBOARD_PLACE, 0);
  image_.set_place(build::GAME_PADS_PLACE, 0);
  unmap_pages(pads_, PAGE);
  for (auto& b : buffers_) unmap_pages(b, PAGE);
  unmap_pages(keyboard_, PAGE);
}

// The game fills the buffer nobody reads, makes it the one to read, and counts up.
void InputDevices::publish_keys_locked() {
  // Both callers hold mu_, so there is one writer at a time and plain reads of the index and the
  // sequence are enough here. With index 0 active, buffers_[1] is filled and the index becomes 1;
  // the next call goes back to 0.
  uint32_t active;
  std::memcpy(&active, keyboard_ + build::KEYBOARD_ACTIVE, 4);
  uint8_t* next = buffers_[(active & 1) ^ 1];
  for (int k = 0; k < 256; ++k) next[k] = keys_[k] ? build::KEYBOARD_KEY_DOWN : 0;
  // The release stores keep the order a reader relies on: first the key bytes, then the index that
  // points to them, then the new sequence number. A reader that finds the same sequence before and
  // after its copy can tell that no frame was published in between.
  __atomic_store_n(reinterpret_cast<uint32_t*>(keyboard_ + build::KEYBOARD_ACTIVE), (active & 1) ^ 1, __ATOMIC_RELEASE);
  uint32_t seq;
  std::memcpy(&seq, keyboard_ + build::KEYBOARD_SEQUENCE, 4);
  __atomic_store_n(reinterpret_cast<uint32_t*>(keyboard_ + build::KEYBOARD_SEQUENCE), seq + 1, __ATOMIC_RELEASE);
}

// Records the key for the next published frame and passes it to user32's side right away, so the
// two views can differ until advance() runs. Codes outside 0 to 255 are ignored, as they would
// index past keys_.
void InputDevices::set_key(int virtual_key, bool down) {
  if (virtual_key < 0 || virtual_key > 255) return;
  {
    // Let go before the key is typed: type_key may wait up to two seconds, and the game's calls
    // that need mu_ should not wait with it.
    std::lock_guard<std::mutex> lock(mu_);
    keys_[virtual_key] = down ? 1 : 0;
  }
#if defined(_WIN32)
  if (typing_ && virtual_key >= FIRST_KEY && virtual_key <= LAST_KEY) {
    // Not null here: typing_ turns true in type_into_system_keyboard() alone, after it has checked
    // this same pointer.
    SystemKeyboard& k = *system_keyboard();
    std::lock_guard<std::mutex> lock(k.mu);
    type_key(k, virtual_key, down);
  }
#else
  set_key_down(virtual_key, down);
#endif
}

// Clears every key for the next published frame; the buffers still show the old keys until then.
void InputDevices::release_keys() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::memset(keys_, 0, sizeof keys_);
  }
#if defined(_WIN32)
  if (typing_) {
    SystemKeyboard& k = *system_keyboard();
    std::lock_guard<std::mutex> lock(k.mu);
    // Lets go of the keys the simulator typed itself, as held tells, and leaves keys that others
    // hold down alone.
    for (int vk = FIRST_KEY; vk <= LAST_KEY; ++vk)
      if (k.held[vk]) type_key(k, vk, false);
  }
#else
  release_all_keys();
#endif
}

#if defined(_WIN32)
bool InputDevices::keys_reach_user32() const { return typing_; }

bool InputDevices::type_into_system_keyboard() {
  SystemKeyboard* k = system_keyboard();
  // Checked before the lock and before the first event, so a refusal leaves both the system's keys
  // and typing_ as they were.
  if (k == nullptr || !nobody_listens(*k)) return false;
  std::lock_guard<std::mutex> lock(k->mu);
  // The system's state outlives a game, even a process: keys left down, and presses no
  // reading took, would show in this game's first reading.
  for (int vk = FIRST_KEY; vk <= LAST_KEY; ++vk)
    if (k->held[vk] || (k->key_state(vk) & 0x8000) != 0) type_key(*k, vk, false);
  // The answers are dropped on purpose: the call itself clears the record of a press since the
  // last reading.
  for (int vk = FIRST_KEY; vk <= LAST_KEY; ++vk) k->async_key_state(vk);
  // Set once the keyboard is quiet. From here on set_key() and release_keys() type as well.
  typing_ = true;
  return true;
}
#else
bool InputDevices::keys_reach_user32() const { return true; }
#endif

void InputDevices::tear_keyboard_copies(uint32_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  // Replaces what is left of an earlier request instead of adding to it.
  tears_pending_ = n;
}

uint32_t InputDevices::keyboard_tears() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tears_;
}

// Turns a question about a buffer's memory into a frame published at the worst moment. After
// tear_keyboard_copies(2), the first two questions about either buffer each publish a frame, and
// the third changes nothing. Neither frame_ nor the disabled controls move, since this is not a
// full advance().
void InputDevices::on_query(uint64_t address, void* user) {
  auto* self = static_cast<InputDevices*>(user);
  std::lock_guard<std::mutex> lock(self->mu_);
  if (self->tears_pending_ == 0) return;
  bool buffer = false;
  for (uint8_t* b : self->buffers_) {
    uint64_t begin = reinterpret_cast<uint64_t>(b);
    // The whole page of either buffer counts, with its end excluded, whichever of the two is
    // active.
    buffer = buffer || (address >= begin && address < begin + PAGE);
  }
  if (!buffer) return;
  // A reader is between reading the sequence and copying: the game writes a frame now.
  --self->tears_pending_;
  ++self->tears_;
  self->publish_keys_locked();
}

// Writes the record in place, so a reader sees the change without waiting for advance(). An index
// past the last record is ignored.
void InputDevices::set_game_pad(uint32_t index, bool connected, const PadInput& s) {
  if (index >= build::GAME_PAD_COUNT) return;
  uint8_t* r = pads_ + index * build::GAME_PAD_SIZE;
  std::lock_guard<std::mutex> lock(mu_);
  put<uint32_t>(r + build::GAME_PAD_CONNECTED, connected ? 1 : 0);
  put<uint32_t>(r + build::GAME_PAD_BUTTONS, connected ? game_bits(s.buttons) : 0);
  r[build::GAME_PAD_TRIGGERS] = s.left_trigger;
  r[build::GAME_PAD_TRIGGERS + 1] = s.right_trigger;
  // The four sticks are copied as one block of eight bytes, so the order left x, left y, right x,
  // right y is part of the record's layout.
  const int16_t sticks[4] = {s.thumb_lx, s.thumb_ly, s.thumb_rx, s.thumb_ry};
  std::memcpy(r + build::GAME_PAD_STICKS, sticks, sizeof sticks);
}

void InputDevices::disable_control(CallContext* ctx) {
  std::lock_guard<std::mutex> lock(mu_);
  // A call with the wrong shape is noted as an error and not counted, since its arguments can't be
  // read.
  if (ctx == nullptr || ctx->args == nullptr || ctx->arg_count != 2) {
    errors_.push_back("disable control: " + std::to_string(ctx ? ctx->arg_count : 0) + " argument slots, takes 2");
    return;
  }
  // A value wider than 32 bits is reported, but the call still counts and is stored with the low
  // 32 bits.
  if (ctx->args[0] > 0xFFFFFFFFu || ctx->args[1] > 0xFFFFFFFFu) errors_.push_back("disable control: wide value");
  // An empty list means this is the first call since advance() or clear_record() emptied it. Three
  // calls in one frame therefore add 1 to the frames held and 3 to the calls.
  if (disabled_.empty()) ++frames_held_;
  ++calls_;
  disabled_.push_back(
      DisabledControl{frame_, static_cast<uint32_t>(ctx->args[0]), static_cast<uint32_t>(ctx->args[1])});
}

void InputDevices::shut_frontend_keys(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mu_);
  frontend_.push_back(static_cast<uint32_t>(ms));
}

void InputDevices::free_game_pads() {
  std::lock_guard<std::mutex> lock(mu_);
  // pads_ keeps its address, so the destructor still has the range to unmap.
  set_access(pads_, PAGE, Access::Reserved);
}

std::vector<DisabledControl> InputDevices::disabled_this_frame() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Handed out as a copy made under the lock, so a test can walk through it while further calls
  // are being recorded.
  return disabled_;
}

uint64_t InputDevices::disable_calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

uint64_t InputDevices::frames_held() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_held_;
}

std::vector<uint32_t> InputDevices::frontend_calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frontend_;
}

std::vector<std::string> InputDevices::protocol_errors() const {
  std::lock_guard<std::mutex> lock(mu_);
  return errors_;
}

// Starts the counts afresh in the middle of a run. The frame number, the keys and the tears are
// not part of the record and carry on.
void InputDevices::clear_record() {
  std::lock_guard<std::mutex> lock(mu_);
  disabled_.clear();
  calls_ = 0;
  frames_held_ = 0;
  frontend_.clear();
  errors_.clear();
}

void InputDevices::advance(const Frame&) {
  std::lock_guard<std::mutex> lock(mu_);
  // Counted here and not taken from the argument. Calls made before the first advance() carry
  // frame 0.
  ++frame_;
  // The game enables every control again at the start of a frame.
  disabled_.clear();
  publish_keys_locked();
}

// ---- Controller libraries (Linux) ----
#if !defined(_WIN32)
namespace {

using namespace plinx::winabi;

// State behind the fake XInput and GameInput, read and changed under mu. The library reaches the
// fakes through bare function pointers that carry no simulator object, so there is one for the
// whole process.
struct Controllers {
  std::mutex mu;
  LibraryPresence xinput = LibraryPresence::Loaded;
  LibraryPresence game_input = LibraryPresence::Loaded;
  GameInputBehaviour behaviour = GameInputBehaviour::Works;
  bool xinput_connected[4] = {true, false, false, false};
  PadInput xinput_pad[4] = {};
  // Goes up with every successful read, even when the pad has not changed. A reset leaves it
  // running, so packet numbers don't start again.
  uint32_t packet[4] = {};
  uint64_t xinput_calls[4] = {};
  bool gi_connected = false;
  PadInput gi_pad;
  // Not cleared by a reset: a reading handed out before it may be released after it, and a cleared
  // count would then fall below zero.
  int64_t readings = 0;
  std::vector<std::string> asked;
  std::vector<std::string> gi_errors;
};

Controllers& controllers() {
  // Never destroyed, so calls that arrive while the process shuts down still find it.
  static Controllers* c = new Controllers();
  return *c;
}

uint32_t fake_xinput_get_state(uint32_t index, XInputState* out) {
  Controllers& c = controllers();
  std::lock_guard<std::mutex> lock(c.mu);
  if (index >= 4) return WIN_ERROR_DEVICE_NOT_CONNECTED;
  // Counted before the connection is checked, so polling an empty slot shows in xinput_calls()
  // too. An index of 4 or more has no counter and returns earlier.
  ++c.xinput_calls[index];
  if (!c.xinput_connected[index] || out == nullptr) return WIN_ERROR_DEVICE_NOT_CONNECTED;
  const PadInput& p = c.xinput_pad[index];
  *out = XInputState{++c.packet[index],
                     {p.buttons, p.left_trigger, p.right_trigger, p.thumb_lx, p.thumb_ly, p.thumb_rx, p.thumb_ry}};
  return WIN_ERROR_SUCCESS;
}

// GameInput's interfaces: a vtable of the methods the library calls, every other entry
// records that it was called.
constexpr int32_t S_OK = 0;
constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002);
constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005);
constexpr int32_t GAMEINPUT_E_READING_NOT_FOUND = static_cast<int32_t>(0x838A0003);

// Laid out as COM expects: the object starts with a pointer to its table, and callers pick a
// method by its slot number. Slots must therefore keep their positions.
struct FakeObject {
  void* const* vtable;
};

// One function is made for each slot, which is how the recorded error can name the slot without
// having any argument to tell it.
template <int Index>
uint64_t unexpected_method() {
  Controllers& c = controllers();
  std::lock_guard<std::mutex> lock(c.mu);
  c.gi_errors.push_back("GameInput method " + std::to_string(Index) + " called");
  return 0;
}

int32_t gi_query_interface(FakeObject*, const void*, void** out) {
  if (out) *out = nullptr;
  return E_NOINTERFACE;
}
uint32_t gi_add_ref(FakeObject*) { return 1; }
uint32_t gi_release(FakeObject*) { return 1; }  // the one IGameInput lives as long as the process
uint64_t gi_timestamp(FakeObject*) { return 0; }

// Counterpart of the allocation in gi_get_current_reading: it lowers the count of living readings
// and frees the object.
uint32_t reading_release(FakeObject* self) {
  Controllers& c = controllers();
  {
    std::lock_guard<std::mutex> lock(c.mu);
    --c.readings;
  }
  delete self;
  return 0;
}

uint32_t reading_kind(FakeObject*) { return GAME_INPUT_KIND_GAMEPAD; }

// A reading holds no copy of the pad. The state is taken when this is called, so a change made
// after the reading was handed out shows in it.
bool reading_gamepad_state(FakeObject*, GameInputGamepadState* out) {
  Controllers& c = controllers();
  std::lock_guard<std::mutex> lock(c.mu);
  if (out == nullptr) return false;
  const PadInput& p = c.gi_pad;
  // XInput values to GameInputGamepadButtons.
  constexpr std::pair<uint16_t, uint32_t> MAP[] = {
      {pad::MENU, GAME_INPUT_MENU},
      {pad::VIEW, GAME_INPUT_VIEW},
      {pad::A, GAME_INPUT_A},
      {pad::B, GAME_INPUT_B},
      {pad::X, GAME_INPUT_X},
      {pad::Y, GAME_INPUT_Y},
      {pad::DPAD_UP, GAME_INPUT_DPAD_UP},
      {pad::DPAD_DOWN, GAME_INPUT_DPAD_DOWN},
      {pad::DPAD_LEFT, GAME_INPUT_DPAD_LEFT},
      {pad::DPAD_RIGHT, GAME_INPUT_DPAD_RIGHT},
      {pad::LB, GAME_INPUT_LB},
      {pad::RB, GAME_INPUT_RB},
      {pad::L3, GAME_INPUT_L3},
      {pad::R3, GAME_INPUT_R3},
  };
  out->buttons = 0;
  for (auto [x, g] : MAP)
    if (p.buttons & x) out->buttons |= g;
  // Scales to GameInput's floating-point ranges: a trigger of 255 gives 1.0 and 51 gives 0.2,
  // while a stick at 32767 gives 1.0 and at -32767 gives -1.0.
  out->left_trigger = p.left_trigger / 255.0f;
  out->right_trigger = p.right_trigger / 255.0f;
  out->left_x = p.thumb_lx / 32767.0f;
  out->left_y = p.thumb_ly / 32767.0f;
  out->right_x = p.thumb_rx / 32767.0f;
  out->right_y = p.thumb_ry / 32767.0f;
  return true;
}

template <size_t... I>
constexpr auto unexpected_table(std::index_sequence<I...>) {
  return std::array<void*, sizeof...(I)>{reinterpret_cast<void*>(&unexpected_method<static_cast<int>(I)>)...};
}

// IGameInputReading: IUnknown, then GetInputKind (3) ... GetGamepadState (22), and beyond.
std::array<void*, 26> reading_vtable() {
  // The whole table is filled with recording stubs first and the supported slots are replaced
  // after that, so no slot is left null.
  auto t = unexpected_table(std::make_index_sequence<26>());
  t[UNKNOWN_QUERY_INTERFACE] = reinterpret_cast<void*>(&gi_query_interface);
  t[UNKNOWN_ADD_REF] = reinterpret_cast<void*>(&gi_add_ref);
  t[UNKNOWN_RELEASE] = reinterpret_cast<void*>(&reading_release);
  t[READING_GET_INPUT_KIND] = reinterpret_cast<void*>(&reading_kind);
  t[READING_GET_GAMEPAD_STATE] = reinterpret_cast<void*>(&reading_gamepad_state);
  return t;
}

int32_t gi_get_current_reading(FakeObject*, uint32_t kind, void* device, FakeObject** reading) {
  // Built once and shared by all readings. Each object stores just a pointer into it, so it has to
  // outlive them.
  static const std::array<void*, 26> table = reading_vtable();
  if (reading == nullptr) return E_FAIL;
  *reading = nullptr;
  Controllers& c = controllers();
  std::lock_guard<std::mutex> lock(c.mu);
  // Noted as an error, but the call goes on and answers as if no device had been given.
  if (device != nullptr) c.gi_errors.push_back("GetCurrentReading with a device");
  // kind is a set of flags, so a request for several kinds succeeds as long as gamepads are among
  // them. The caller's pointer is already null by now, so a failure leaves no stale object in it.
  if ((kind & GAME_INPUT_KIND_GAMEPAD) == 0 || !c.gi_connected) return GAMEINPUT_E_READING_NOT_FOUND;
  *reading = new FakeObject{table.data()};
  ++c.readings;
  return S_OK;
}

// IGameInput: IUnknown, GetCurrentTimestamp (3), GetCurrentReading (4), and the rest.
std::array<void*, 22> game_input_vtable() {
  auto t = unexpected_table(std::make_index_sequence<22>());
  t[UNKNOWN_QUERY_INTERFACE] = reinterpret_cast<void*>(&gi_query_interface);
  t[UNKNOWN_ADD_REF] = reinterpret_cast<void*>(&gi_add_ref);
  t[UNKNOWN_RELEASE] = reinterpret_cast<void*>(&gi_release);
  t[GAME_INPUT_GET_CURRENT_TIMESTAMP] = reinterpret_cast<void*>(&gi_timestamp);
  t[GAME_INPUT_GET_CURRENT_READING] = reinterpret_cast<void*>(&gi_get_current_reading);
  return t;
}

int32_t fake_game_input_create(FakeObject** out) {
  static const std::array<void*, 22> table = game_input_vtable();
  // The single object every successful create returns. It is declared after the table because it
  // takes its address from it.
  static FakeObject game_input{table.data()};
  if (out == nullptr) return E_FAIL;
  Controllers& c = controllers();
  std::lock_guard<std::mutex> lock(c.mu);
  // Looked at on each create, so changing the behaviour later doesn't touch an object the library
  // already has.
  if (c.behaviour == GameInputBehaviour::CreateFails) {
    *out = nullptr;
    return E_FAIL;
  }
  *out = &game_input;
  return S_OK;
}

constexpr const char* XINPUT_MODULE = "XINPUT1_4.dll";
constexpr const char* GAME_INPUT_MODULE = "GameInput.dll";

// Brings the loader list in line with the wish and does nothing when it already is, so a module is
// not added twice. The callers let go of the controllers' lock before they come here.
void show_module(const char* name, bool listed) {
  Loader& loader = Loader::process();
  bool present = loader.entry(name) != nullptr;
  if (listed == present) return;
  if (!listed) {
    loader.remove_module(name);
    return;
  }
  // Compares the text, not the pointer. Any other name gets GameInput's export, so a third module
  // would need a branch of its own.
  if (std::string(name) == XINPUT_MODULE)
    loader.add_module(name, {{"XInputGetState", reinterpret_cast<void*>(&fake_xinput_get_state)}});
  else loader.add_module(name, {{"GameInputCreate", reinterpret_cast<void*>(&fake_game_input_create)}});
}

std::string narrow(const char16_t* p) {
  std::string out;
  // Each UTF-16 unit outside ASCII becomes one question mark, so a surrogate pair gives two. A
  // null name gives an empty string.
  for (; p != nullptr && *p != 0; ++p) out += *p < 0x80 ? static_cast<char>(*p) : '?';
  return out;
}

// Windows ignores case in module names, so xinput1_4.dll has to match XINPUT1_4.dll. The arguments
// are copies because they are lowered in place.
bool same_name(std::string a, std::string b) {
  for (auto& ch : a) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (auto& ch : b) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return a == b;
}

}  // namespace

void reset_controller_libraries() {
  Controllers& c = controllers();
  {
    std::lock_guard<std::mutex> lock(c.mu);
    c.xinput = LibraryPresence::Loaded;
    c.game_input = LibraryPresence::Loaded;
    c.behaviour = GameInputBehaviour::Works;
    for (int i = 0; i < 4; ++i) {
      c.xinput_connected[i] = i == 0;
      c.xinput_pad[i] = PadInput{};
      c.xinput_calls[i] = 0;
    }
    c.gi_connected = false;
    c.gi_pad = PadInput{};
    c.asked.clear();
    c.gi_errors.clear();
  }
  // Done after the lock is released, and it puts back a module that an earlier test had hidden.
  show_module(XINPUT_MODULE, true);
  show_module(GAME_INPUT_MODULE, true);
}

void set_xinput_presence(LibraryPresence p) {
  {
    std::lock_guard<std::mutex> lock(controllers().mu);
    controllers().xinput = p;
  }
  // OnDemand and Missing both take the module off the list. They differ in load_library_ex_w,
  // which finds the first and refuses the second.
  show_module(XINPUT_MODULE, p == LibraryPresence::Loaded);
}

void set_game_input_presence(LibraryPresence p) {
  {
    std::lock_guard<std::mutex> lock(controllers().mu);
    controllers().game_input = p;
  }
  show_module(GAME_INPUT_MODULE, p == LibraryPresence::Loaded);
}

void set_game_input_behaviour(GameInputBehaviour b) {
  std::lock_guard<std::mutex> lock(controllers().mu);
  controllers().behaviour = b;
}

void set_xinput_pad(uint32_t index, bool connected, const PadInput& state) {
  if (index >= 4) return;
  std::lock_guard<std::mutex> lock(controllers().mu);
  controllers().xinput_connected[index] = connected;
  controllers().xinput_pad[index] = state;
}

void set_game_input_pad(bool connected, const PadInput& state) {
  std::lock_guard<std::mutex> lock(controllers().mu);
  controllers().gi_connected = connected;
  controllers().gi_pad = state;
}

uint64_t xinput_calls(uint32_t index) {
  std::lock_guard<std::mutex> lock(controllers().mu);
  return index < 4 ? controllers().xinput_calls[index] : 0;
}

int64_t game_input_readings_alive() {
  std::lock_guard<std::mutex> lock(controllers().mu);
  return controllers().readings;
}

std::vector<std::string> libraries_asked() {
  std::lock_guard<std::mutex> lock(controllers().mu);
  return controllers().asked;
}

std::vector<std::string> game_input_protocol_errors() {
  std::lock_guard<std::mutex> lock(controllers().mu);
  return controllers().gi_errors;
}

// Copies the presence under the lock and does the loader work after it. A module set to OnDemand
// is added to the list here and stays there, so a later search of the list finds it.
void* load_library_ex_w(const char16_t* wide, void*, uint32_t) {
  std::string name = narrow(wide);
  LibraryPresence presence = LibraryPresence::Missing;
  const char* module = nullptr;
  {
    Controllers& c = controllers();
    std::lock_guard<std::mutex> lock(c.mu);
    // Written down before the name is judged, so unknown and missing libraries appear among the
    // names asked for too.
    c.asked.push_back(name);
    if (same_name(name, XINPUT_MODULE)) presence = c.xinput, module = XINPUT_MODULE;
    else if (same_name(name, GAME_INPUT_MODULE)) presence = c.game_input, module = GAME_INPUT_MODULE;
  }
  if (module == nullptr || presence == LibraryPresence::Missing) return nullptr;
  show_module(module, true);
  // HMODULE is the image base.
  const void* entry = Loader::process().entry(module);
  if (entry == nullptr) return nullptr;
  void* base;
  std::memcpy(&base, static_cast<const uint8_t*>(entry) + 0x30, sizeof base);
  return base;
}
#endif

}  // namespace gamesim
