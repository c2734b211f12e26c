// Input in the tick: the keyboard snapshot and controller reading, keys and buttons as menu
// inputs, holding the game's controls back while a menu claims input, and the controller
// chord that opens the menus (or the picker of every mod's menu) without a keyboard.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/rt/bus.h"
#include "framework/rt/keys.h"
#include "framework/rt/pad.h"

namespace plinx {

struct Runtime;
struct MenuSlot;
class GameAccess;

inline constexpr uint64_t INPUT_CLAIM_MS = 350;
// Two readings of one keyboard press closer than this count once.
inline constexpr uint64_t KEY_READ_TWICE_MS = 120;
// A stick this far from the centre makes the controller the active input.
inline constexpr uint32_t STICK_ACTIVE_DISTANCE = 12000;
// The chord's timing restarts only after it was incomplete this long.
inline constexpr uint64_t CHORD_FLICKER_MS = 120;
// The picker's page id: "PICK" read as a big-endian u32.
inline constexpr uint32_t PICKER_PAGE_ID = 0x5049434B;

// The copy that hosts the chord, as the mod bus tells it.
struct PadHost {
  bool this_copy = false;
  std::string package;  // "no mod" when none
  rt::PadButtons chord = rt::CHORD_L3_R3;
  uint64_t hold_ms = 600;
  std::vector<std::string> mods;  // the packages with a menu on the host, sorted by name
  bool moved_first = false;       // this copy hosts and its menu was moved first on the bus
  bool operator==(const PadHost&) const = default;
};

// The bus is asked who hosts the chord this often.
inline constexpr uint64_t PAD_HOST_READ_MS = 1000;
// The longest hold a host's chord may ask for.
inline constexpr uint64_t PAD_HOLD_MAX_MS = 5000;

// What the chord and the claim need from the mod bus. While these are empty, or the copy is not
// on a bus, it behaves as one running alone: it hosts the chord and nobody else claims input.
struct PadBusLink {
  // The controller snapshot another copy published, when at most 250 ms old.
  std::function<std::optional<rt::PadState>(uint64_t now)> controller_snapshot;
  // Publishes the buttons this copy read from its own sources.
  std::function<void(uint64_t now, rt::PadButtons buttons)> publish_snapshot;
  // Raises the claim's end time on the bus, keeping the larger value.
  std::function<void(uint64_t end_ms)> publish_claim;
  // Whether another copy's claim is running.
  std::function<bool(uint64_t now)> claimed_elsewhere;
  // The hosting copy from the values the copies publish, nothing when the bus knows none.
  std::function<std::optional<PadHost>(uint64_t now)> chord_host;
  // Asks that mod to run its menu action; false when it refused or wasn't seen lately.
  std::function<bool(std::string_view package, uint64_t now)> open_mod_menu;
};

// The hosting copy from the exports of the copies on the bus: the first running copy (by slot)
// with the highest `pad_host` rank, its `pad_chord` ("chord;ms", L3 + R3 when it has none or it
// cannot be read), and every package with a menu, sorted. Nothing when no copy publishes a rank.
std::optional<PadHost> choose_pad_host(const std::vector<rt::BusExport>& exports, const std::vector<rt::BusMod>& mods,
                                       uint32_t this_slot);

// The link to the mod bus the runtime's `bus` gives.
PadBusLink bus_pad_link(Runtime& rt);

// The chord's timing.
struct ChordState {
  bool timing = false;
  uint64_t first_down_ms = 0;
  uint64_t last_seen_ms = 0;
  bool fired = false;
  uint64_t hold_until_ms = 0;  // the game's controls are held back until then
};

struct ChordStep {
  bool hold_started = false;  // the chord came down with no hold running (not for L3 + R3)
  bool fired = false;         // complete for the hold time: once per hold
};

// One tick of the chord with `down` the merged buttons.
ChordStep chord_step(ChordState& state, rt::PadButtons down, rt::PadButtons chord, uint64_t hold_ms, uint64_t now);

// Per menu: what the keyboard and controller code keeps while it is open.
struct MenuInputBook {
  rt::PadMenuTracker pad;  // its `open` says the book belongs to the menu open now
  uint32_t last_navigation = 0;
  uint64_t last_navigation_ms = 0;
  uint8_t last_navigation_key = 0;        // its virtual key
  bool last_navigation_released = false;  // that key was seen up since
};

// The runtime's input state.
struct InputState {
  rt::KeySource key_source = rt::KeySource::None;
  rt::KeySnapshot previous_keys;  // the snapshot of the tick before
  rt::PadReader pad_reader;
  rt::PadReading pad;
  rt::PadState previous_pad;
  ChordState chord;
  uint64_t claim_until_ms = 0;  // menu keys or buttons seen down while input was claimed
  // Menu keys (by KeyIndex) and buttons down while a menu was in use and not let go since:
  // only these keep a claim going after the menu closed.
  unsigned __int128 held_keys = 0;
  rt::PadButtons held_buttons = 0;
  uint8_t frontend_sites = 0;    // 0 not checked, 1 match, 2 differ: the call is skipped for good
  bool open_first_menu = false;  // the picker chose this mod: its first menu opens next tick
  std::optional<size_t> picker_slot;
  std::vector<std::string> picker_mods;
  PadBusLink bus;
  uint64_t claim_published_ms = 0;   // the end of this copy's claim as it last raised it
  rt::PadButtons snapshot_sent = 0;  // the buttons this copy last published
  uint64_t snapshot_word = 0;        // and the snapshot word it wrote then
  bool menu_moved_first = false;     // while this copy hosts: its menu was moved first on the bus
  std::optional<PadHost> host;       // as last read from the bus
  bool host_read = false;
  uint64_t host_read_ms = 0;
};

// Sets the menus' input hooks (the "pad sources" text and the per-menu inputs).
void install_input(Runtime& rt);
// Tick step 2: one keyboard snapshot (rt.key_sampler when set, else the real keyboard), one
// controller reading, the active input; the game's memory through the step's `game`.
void sample_input(Runtime& rt, GameAccess& game, uint64_t now);
// Tick step 5, per open menu: keys and buttons become its inputs.
void menu_input_step(Runtime& rt, MenuSlot& slot, uint64_t now);
// Tick step 13 before the menus: the picker's choice, the chord.
void pad_menu_step(Runtime& rt, uint64_t now);
// Tick step 13 after the menus: while input is claimed, the game's controls are held back.
void hold_back_controls(Runtime& rt, GameAccess& game, uint64_t now);
// The end of the current claim (0 or a past time when there is none).
uint64_t input_claim_end(const Runtime& rt, uint64_t now);
// Another copy holds the keyboard and controller: this copy's hotkeys and chord stay out.
bool input_claimed_elsewhere(Runtime& rt, uint64_t now);

// The picker's page for these mods.
struct MenuPage;
MenuPage picker_page(const Runtime& rt, const std::vector<std::string>& mods);

}  // namespace plinx
