/*
 * Reads controllers from several sources and merges them into one state in XInput terms, then
 * turns button masks into menu presses. PadReader::read asks XInput, takes the bus snapshot it is
 * given, asks GameInput and reads the game's own pad records, converting each to a PadState before
 * merge_pad joins them. The XInput function and the GameInput object are looked up once and shared
 * through atomics, while retry times and the memory cache belong to each reader. PadMenuTracker is
 * separate: reset must come first for each opened menu, then step once per tick.
 */
#include "framework/rt/pad.h"

#include <span>

#include "framework/rt/build.h"
#include "framework/rt/command.h"
#include "framework/rt/keys.h"
#include "framework/rt/link.h"
#include "framework/rt/menu_input.h"
#include "framework/rt/win32.h"
#include "framework/rt/winabi.h"

namespace plinx::rt {
namespace {

// Widened to 32 bits before the sign is turned, because -32768 has no positive 16-bit counterpart;
// it gives 32768.
uint32_t distance(int16_t v) {
  return v < 0 ? static_cast<uint32_t>(-static_cast<int32_t>(v)) : static_cast<uint32_t>(v);
}
// The sign survives: of -20000 and 15000 the result is -20000. A tie keeps the first value, so
// merging an equal state changes nothing.
int16_t farther(int16_t a, int16_t b) { return distance(b) > distance(a) ? b : a; }

// No button, trigger or axis away from rest, in two loads (the state has no padding).
bool pad_idle(const PadState& p) {
  // Two bytes of buttons, two of triggers and eight of axes make 12. A new field would break the 8
  // + 4 split below, and this stops the build.
  static_assert(sizeof(PadState) == 12);
  uint64_t a;
  uint32_t b;
  __builtin_memcpy(&a, &p, 8);
  __builtin_memcpy(&b, reinterpret_cast<const unsigned char*>(&p) + 8, 4);
  return (a | b) == 0;
}

struct ButtonName {
  PadButtons bit;
  std::string_view name;
};
// The order here is the order in pad_buttons_text, whatever the bit values: both sticks pressed
// give "L3 + R3".
constexpr ButtonName BUTTON_NAMES[] = {
    {PAD_VIEW, "View"},
    {PAD_MENU, "Menu"},
    {PAD_LB, "LB"},
    {PAD_RB, "RB"},
    {PAD_L3, "L3"},
    {PAD_R3, "R3"},
    {PAD_A, "A"},
    {PAD_B, "B"},
    {PAD_X, "X"},
    {PAD_Y, "Y"},
    {PAD_DPAD_UP, "DPadUp"},
    {PAD_DPAD_DOWN, "DPadDown"},
    {PAD_DPAD_LEFT, "DPadLeft"},
    {PAD_DPAD_RIGHT, "DPadRight"},
};

std::string state_text(const std::optional<PadState>& s) {
  if (!s) return "none";
  // Only buttons count here: a pad with a pulled trigger or a tilted stick still reads "idle".
  if (s->buttons == 0) return "idle";
  return pad_buttons_text(s->buttons);
}

// ---- Loading a controller library ----

constexpr Dword LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;
using LoadLibraryExW = Handle(const char16_t* name, Handle file, Dword flags);

// The same file name twice: narrow for searching the loaded modules, wide for LoadLibraryExW.
struct Library {
  std::string_view name;
  const char16_t* wide;
};

// The function from the first of `libraries` already loaded that has it, else from the
// first that loads (from the system folder only) and has it.
void* library_function(std::span<const Library> libraries, std::string_view function) {
  // Loaded modules come first across the whole list, so a later entry already in the process wins
  // over an earlier one that would have to be loaded.
  for (const Library& l : libraries)
    if (auto m = win32::find_module(l.name))
      if (void* f = win32::module_export(*m, function)) return f;
  auto load = win32::import_fn<LoadLibraryExW>(build::IMPORT_LOAD_LIBRARY_EX_W);
  if (load == nullptr) return nullptr;
  for (const Library& l : libraries) {
    // A library that loads but lacks the function does not end the search. Nothing loaded here is
    // freed again, so a returned address is not invalidated by this code.
    if (load(l.wide, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) == nullptr) continue;
    if (auto m = win32::find_module(l.name))
      if (void* f = win32::module_export(*m, function)) return f;
  }
  return nullptr;
}

// ---- XInput ----

using winabi::XInputState;
using XInputGetState = uint32_t(uint32_t index, XInputState* state);

constexpr Library XINPUT_LIBRARIES[] = {
    {"xinput1_4.dll", u"xinput1_4.dll"},
    {"xinput9_1_0.dll", u"xinput9_1_0.dll"},
    {"xinput1_3.dll", u"xinput1_3.dll"},
};

constinit std::atomic<uint8_t> g_xinput_state{win32::ONCE_UNTRIED};
constinit std::atomic<uintptr_t> g_xinput_function{0};

// ---- GameInput ----
using namespace winabi;

// GameInputGamepadButtons and the XInput value each stands for.
struct GameInputButton {
  uint32_t bit;
  PadButtons xinput;
};
constexpr GameInputButton GAME_INPUT_BUTTONS[] = {
    {GAME_INPUT_MENU, PAD_MENU},
    {GAME_INPUT_VIEW, PAD_VIEW},
    {GAME_INPUT_A, PAD_A},
    {GAME_INPUT_B, PAD_B},
    {GAME_INPUT_X, PAD_X},
    {GAME_INPUT_Y, PAD_Y},
    {GAME_INPUT_DPAD_UP, PAD_DPAD_UP},
    {GAME_INPUT_DPAD_DOWN, PAD_DPAD_DOWN},
    {GAME_INPUT_DPAD_LEFT, PAD_DPAD_LEFT},
    {GAME_INPUT_DPAD_RIGHT, PAD_DPAD_RIGHT},
    {GAME_INPUT_LB, PAD_LB},
    {GAME_INPUT_RB, PAD_RB},
    {GAME_INPUT_L3, PAD_L3},
    {GAME_INPUT_R3, PAD_R3},
};

using Object = void*;
using GameInputCreate = int32_t(Object* game_input);
using Release = uint32_t(Object self);
using GetCurrentReading = int32_t(Object self, uint32_t kind, Object device, Object* reading);
using GetGamepadState = bool(Object self, GameInputGamepadState* state);

// The object's first word points to its table of functions, as in COM. The caller must pair the
// index with the right signature, since nothing checks it, and pass the object itself as first
// argument.
template <class Fn>
Fn* method(Object object, size_t index) {
  void* const* table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<Fn*>(table[index]);
}

constexpr Library GAME_INPUT_LIBRARIES[] = {{"gameinput.dll", u"gameinput.dll"}};

constinit std::atomic<uint8_t> g_game_input_state{win32::ONCE_UNTRIED};
constinit std::atomic<uintptr_t> g_game_input{0};
// Starts as NoCreate, so the lookup can return false without storing a reason when the function is
// not found; only a failed creation overwrites it.
constinit std::atomic<uint8_t> g_game_input_failure{static_cast<uint8_t>(GameInputStatus::NoCreate)};

Object game_input() {
  bool ready = win32::run_once(g_game_input_state, [] {
    auto create = reinterpret_cast<GameInputCreate*>(library_function(GAME_INPUT_LIBRARIES, "GameInputCreate"));
    if (create == nullptr) return false;
    Object made = nullptr;
    // A negative result is a COM failure. The reason is stored before returning false, because
    // game_input_lookup_status reads it once the state says failed.
    if (create(&made) < 0 || made == nullptr) {
      g_game_input_failure.store(static_cast<uint8_t>(GameInputStatus::CreateFailed), std::memory_order_relaxed);
      return false;
    }
    g_game_input.store(reinterpret_cast<uintptr_t>(made), std::memory_order_relaxed);
    return true;
  });
  return ready ? reinterpret_cast<Object>(g_game_input.load(std::memory_order_relaxed)) : nullptr;
}

uint8_t trigger_of(float v) {
  // Written as a negated test so that NaN, which fails every comparison, gives 0 along with
  // negative values. Adding 0.5 rounds to nearest: 0.5 becomes 128.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

int16_t axis_of(float v) {
  if (!(v > -1.0f)) return v <= -1.0f ? -32768 : 0;  // NaN reads as the centre
  if (v >= 1.0f) return 32767;
  // The cast cuts toward zero, so 0.5 gives 16383 and -0.5 gives -16383; -32768 comes only from
  // the -1 case above.
  return static_cast<int16_t>(v * 32767.0f);
}

GameInputStatus read_game_input(PadState& out) {
  Object gi = game_input();
  if (gi == nullptr) return game_input_lookup_status();
  Object reading = nullptr;
  int32_t hr =
      method<GetCurrentReading>(gi, GAME_INPUT_GET_CURRENT_READING)(gi, GAME_INPUT_KIND_GAMEPAD, nullptr, &reading);
  // Without a reading there is nothing to release, and `out` keeps its old content, as it does on
  // the other failure paths.
  if (hr < 0 || reading == nullptr) return GameInputStatus::NoReading;
  GameInputGamepadState s{};
  bool ok = method<GetGamepadState>(reading, READING_GET_GAMEPAD_STATE)(reading, &s);
  // Released before `ok` is tested, so a reading whose state could not be fetched does not leak.
  method<Release>(reading, UNKNOWN_RELEASE)(reading);
  if (!ok) return GameInputStatus::NoReading;
  out = PadState{};
  for (const auto& b : GAME_INPUT_BUTTONS)
    if (s.buttons & b.bit) out.buttons |= b.xinput;
  out.left_trigger = trigger_of(s.left_trigger);
  out.right_trigger = trigger_of(s.right_trigger);
  out.thumb_lx = axis_of(s.left_x);
  out.thumb_ly = axis_of(s.left_y);
  out.thumb_rx = axis_of(s.right_x);
  out.thumb_ry = axis_of(s.right_y);
  return GameInputStatus::Reading;
}

template <class T>
T load(uint64_t address) {
  // Copied bytewise, so the address needs no alignment. It must already be known as readable:
  // there is no check here.
  T v;
  __builtin_memcpy(&v, reinterpret_cast<const void*>(address), sizeof(T));
  return v;
}

}  // namespace

void merge_pad(PadState& into, const PadState& from) {
  if (pad_idle(from)) return;  // the common case: nothing held, sticks centred
  into.buttons |= from.buttons;
  if (from.left_trigger > into.left_trigger) into.left_trigger = from.left_trigger;
  if (from.right_trigger > into.right_trigger) into.right_trigger = from.right_trigger;
  into.thumb_lx = farther(into.thumb_lx, from.thumb_lx);
  into.thumb_ly = farther(into.thumb_ly, from.thumb_ly);
  into.thumb_rx = farther(into.thumb_rx, from.thumb_rx);
  into.thumb_ry = farther(into.thumb_ry, from.thumb_ry);
}

bool stick_beyond(const PadState& s, uint32_t limit) {
  // Each axis is tested alone and must exceed the limit: a stick at 20000, 20000 is not beyond
  // 24000, though its diagonal distance is.
  return distance(s.thumb_lx) > limit || distance(s.thumb_ly) > limit || distance(s.thumb_rx) > limit ||
         distance(s.thumb_ry) > limit;
}

std::string pad_buttons_text(PadButtons buttons) {
  std::string out;
  for (const auto& b : BUTTON_NAMES) {
    if ((buttons & b.bit) == 0) continue;
    if (!out.empty()) out += " + ";
    out += b.name;
  }
  return out;
}

std::string_view game_input_status_text(GameInputStatus status) {
  switch (status) {
    case GameInputStatus::Untried:
      return "untried";
    case GameInputStatus::NoCreate:
      return "no GameInputCreate";
    case GameInputStatus::CreateFailed:
      return "create failed";
    case GameInputStatus::NoReading:
      return "no reading";
    case GameInputStatus::Reading:
      return "reading";
  }
  // Reached only for a value outside the enumerators, which a cast from a raw byte could produce.
  return "untried";
}

std::string pad_sources_text(const PadReading& r) {
  // A copy, so merging the bus snapshot into it leaves the reading's own fields as they were.
  std::optional<PadState> first = r.xinput;
  if (r.bus) {
    if (first) merge_pad(*first, *r.bus);
    else first = r.bus;
  }
  std::string out = "xinput/bus ";
  out += state_text(first);
  out += ", gameinput ";
  out += game_input_status_text(r.game_input_status);
  out += ", game pad ";
  out += state_text(r.game_pads);
  return out;
}

void* xinput_get_state() {
  // The address is stored before the lambda reports success, and callers use it only when run_once
  // returns true. A failed search gives null.
  bool found = win32::run_once(g_xinput_state, [] {
    void* f = library_function(XINPUT_LIBRARIES, "XInputGetState");
    g_xinput_function.store(reinterpret_cast<uintptr_t>(f), std::memory_order_relaxed);
    return f != nullptr;
  });
  return found ? reinterpret_cast<void*>(g_xinput_function.load(std::memory_order_relaxed)) : nullptr;
}

GameInputStatus game_input_lookup_status() {
  switch (g_game_input_state.load(std::memory_order_acquire)) {
    case win32::ONCE_READY:
      // Ready means only that the GameInput object exists; no controller has been asked at this
      // point.
      return GameInputStatus::Reading;
    case win32::ONCE_FAILED:
      return static_cast<GameInputStatus>(g_game_input_failure.load(std::memory_order_relaxed));
    default:
      return GameInputStatus::Untried;
  }
}

std::optional<PadState> read_game_pads(ReadableCache& cache) {
  uint64_t base = cache.game_base();
  // The guard comes before any offset is used, since the places of the pad pointer and its fields
  // hold only for the build they were measured on.
  if (base == 0 || !guard_matches(build::GUARD_GAME_PADS, cache)) return std::nullopt;
  auto pads = cache.read<uint64_t>(base + build::GAME_PADS_PLACE);
  if (!pads || *pads == 0) return std::nullopt;
  // The four records in one check: a part of them unreadable reads as no pads at all.
  if (!cache.is_readable(*pads, uint64_t{build::GAME_PAD_COUNT} * build::GAME_PAD_SIZE)) return std::nullopt;
  std::optional<PadState> out;
  for (uint32_t i = 0; i < build::GAME_PAD_COUNT; ++i) {
    uint64_t record = *pads + uint64_t{i} * build::GAME_PAD_SIZE;
    // Unconnected records are skipped, so with none connected the result stays empty, unlike a
    // connected pad at rest, which gives an all-zero state.
    if (load<uint32_t>(record + build::GAME_PAD_CONNECTED) == 0) continue;
    PadState s;
    uint32_t bits = load<uint32_t>(record + build::GAME_PAD_BUTTONS);
    if (bits != 0)
      for (const auto& b : build::GAME_PAD_BUTTON_MAP)
        if (bits & b.game_bit) s.buttons |= b.xinput;
    s.left_trigger = load<uint8_t>(record + build::GAME_PAD_TRIGGERS);
    s.right_trigger = load<uint8_t>(record + build::GAME_PAD_TRIGGERS + 1);
    // Four 16-bit axes follow one another, left x, left y, right x, right y, hence the steps of 2
    // bytes.
    s.thumb_lx = load<int16_t>(record + build::GAME_PAD_STICKS);
    s.thumb_ly = load<int16_t>(record + build::GAME_PAD_STICKS + 2);
    s.thumb_rx = load<int16_t>(record + build::GAME_PAD_STICKS + 4);
    s.thumb_ry = load<int16_t>(record + build::GAME_PAD_STICKS + 6);
    if (out) merge_pad(*out, s);
    else out = s;
  }
  return out;
}

PadReading PadReader::read(uint64_t now, const std::optional<PadState>& bus) {
  PadReading r;
  if (auto get = reinterpret_cast<XInputGetState*>(xinput_get_state())) {
    for (uint32_t i = 0; i < 4; ++i) {
      // The retry times start at 0, so the first reading asks all four controllers. One found
      // missing at 5000 is next asked at 6000, while connected ones are asked on each call.
      if (now < xinput_retry_at_[i]) continue;
      XInputState s{};
      if (get(i, &s) != WIN_ERROR_SUCCESS) {
        xinput_retry_at_[i] = now + XINPUT_RETRY_MS;
        continue;
      }
      PadState p{s.pad.buttons,  s.pad.left_trigger, s.pad.right_trigger, s.pad.thumb_lx,
                 s.pad.thumb_ly, s.pad.thumb_rx,     s.pad.thumb_ry};
      if (r.xinput) merge_pad(*r.xinput, p);
      else r.xinput = p;
    }
  }
  r.bus = bus;
  PadState gi;
  r.game_input_status = read_game_input(gi);
  // `gi` is filled only when the status is Reading; otherwise the source stays empty and cannot
  // count towards `any`.
  if (r.game_input_status == GameInputStatus::Reading) r.game_input = gi;
  image_regions_.new_step();
  const uint64_t base = image_regions_.game_base();
  // The cache is narrowed to the image's address range only when the base changes. This has to
  // happen before read_game_pads, which works through the same cache.
  if (base != image_base_) {
    image_base_ = base;
    image_regions_.keep_only(base, base + build::IMAGE_SIZE);
  }
  r.game_pads = read_game_pads(image_regions_);
  // The same controller may show up in several sources; equal states merge without changing the
  // result. `any` is set by an idle source too, so it tells "nothing held" from "no controller".
  for (const auto* source : {&r.xinput, &r.bus, &r.game_input, &r.game_pads}) {
    if (!*source) continue;
    merge_pad(r.merged, **source);
    r.any = true;
  }
  return r;
}

// ---- Buttons in an open menu ----

uint32_t pad_menu_input(PadButtons button) {
  // Takes exactly one button: two bits together match no case and give 0. That value is free to
  // mean none, because the named inputs start at 0x110000.
  switch (button) {
    case PAD_DPAD_UP:
      return MENU_UP;
    case PAD_DPAD_DOWN:
      return MENU_DOWN;
    case PAD_LB:
      return MENU_PAGE_UP;
    case PAD_RB:
      return MENU_PAGE_DOWN;
    case PAD_DPAD_LEFT:
      return MENU_LEFT;
    case PAD_DPAD_RIGHT:
      return MENU_RIGHT;
    case PAD_A:
      return MENU_SELECT;
    case PAD_B:
      return MENU_BACK;
    default:
      return 0;
  }
}

void PadMenuTracker::reset(PadButtons held) {
  open = true;
  // Held buttons go into both masks: previous_ keeps them from counting as fresh presses, and
  // quiet_ keeps them from repeating. Clearing released_ makes release times from an earlier menu
  // irrelevant.
  previous_ = held;
  quiet_ = held;
  released_ = 0;
}

PadButtons PadMenuTracker::step(PadButtons down, uint64_t now) {
  PadButtons fire = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    auto bit = static_cast<PadButtons>(1u << i);
    if ((PAD_MENU_BUTTONS & bit) == 0) continue;
    bool is_down = (down & bit) != 0, was_down = (previous_ & bit) != 0;
    if (is_down && !was_down) {
      // Filters contact bounce: after a release at 2000, a press at 2030 is ignored and one at
      // 2050 fires. The released_ test comes first because a release time means nothing until that
      // button has been let go in this menu.
      bool too_soon = (released_ & bit) != 0 && now - released_at_[i] < REPRESS_IGNORED_MS;
      if (too_soon) {
        // An ignored press stays silent for as long as it is held, so it cannot start repeating
        // later either.
        quiet_ |= bit;
      } else {
        fire |= bit;
        next_repeat_[i] = now + REPEAT_FIRST_MS;
      }
    } else if (is_down) {
      // A D-pad press at 1000 fires at once, then is due at 1350, 1440 and 1530. A and B never get
      // here with a repeat, as they are not in PAD_REPEATING.
      if ((quiet_ & bit) == 0 && (PAD_REPEATING & bit) != 0 && now >= next_repeat_[i]) {
        fire |= bit;
        // Counted from the due time, not from now, so ticks that come slightly late do not slow
        // the rate. If the 1350 repeat runs at 1600, 1440 is already past and the next is due at
        // 1690.
        next_repeat_[i] += REPEAT_EVERY_MS;
        if (next_repeat_[i] <= now) next_repeat_[i] = now + REPEAT_EVERY_MS;  // a long frame: no burst
      }
    } else if (was_down) {
      // Letting go lifts the silence, and the time noted here is what the next press is measured
      // against.
      quiet_ &= static_cast<PadButtons>(~bit);
      released_ |= bit;
      released_at_[i] = now;
    }
  }
  // Stored only after the loop, which compares each button with the state of the tick before.
  previous_ = down;
  return fire;
}

}  // namespace plinx::rt
