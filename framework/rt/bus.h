// The mod bus: one record in the game process through which the copies of the framework that
// one host runs find each other. Each copy claims a slot, stamps it every tick, publishes a
// short list of exports and leaves an entry address others call it through. The record also
// carries the event ring, the shared prompt board, the input claim, the controller snapshot
// and the map of keys each copy's fired hotkeys hold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plinx::rt {
namespace bus {

inline constexpr size_t RECORD_SIZE = 262144;
inline constexpr size_t OFF_LOCK = 16, OFF_READY = 24, OFF_NEXT_EVENT = 32, OFF_CLAIM = 40, OFF_PAD = 48;
inline constexpr size_t OFF_SLOTS = 64, SLOT_SIZE = 88, SLOT_COUNT = 64;
inline constexpr size_t OFF_EXPORTS = 5696, EXPORT_SIZE = 176, EXPORT_COUNT = 512;
inline constexpr size_t OFF_EVENTS = 95808, EVENT_SIZE = 512, EVENT_COUNT = 256, EVENT_PAYLOAD_MAX = 448;
inline constexpr size_t OFF_PROMPTS = 253952;  // the shared prompt board (1416 bytes)
inline constexpr size_t OFF_HELD_MAGIC = 256000, OFF_HELD = 256064, HELD_ENTRY_SIZE = 64;
inline constexpr uint64_t RUNNING_MS = 5000;

// Header.
inline constexpr size_t OFF_MAGIC = 0, OFF_VERSION = 8, OFF_SIZE = 12;
inline constexpr std::string_view MAGIC = "PLNXBUS1";
inline constexpr uint32_t VERSION = 1;
inline constexpr std::string_view HELD_MAGIC = "PLNXCHM1";

// A mod slot's fields.
inline constexpr size_t SLOT_NAME = 0, SLOT_NAME_SIZE = 48, SLOT_GENERATION = 48, SLOT_HEARTBEAT = 56, SLOT_ENTRY = 64,
                        SLOT_VERSION = 72, SLOT_VERSION_SIZE = 16;
// An export entry's fields.
inline constexpr size_t EXPORT_OWNER = 0, EXPORT_KIND = 2, EXPORT_NAME = 8, EXPORT_NAME_SIZE = 48, EXPORT_TEXT = 56,
                        EXPORT_TEXT_SIZE = 120;

// Export kinds this framework publishes.
inline constexpr uint8_t KIND_MENU = 3, KIND_VALUE = 4, KIND_SPEECH_HOST = 5;

// Where a record may live, tried in this order.
inline constexpr uint64_t ADDRESSES[4] = {0x504C50000000, 0x504C60000000, 0x504C70000000, 0x504C80000000};

// A controller snapshot is used while younger than this.
inline constexpr uint64_t PAD_FRESH_MS = 251;

// How many times a header still being written is read again, 1 ms apart.
inline constexpr uint32_t HEADER_READS = 50;

// The call entry every copy leaves in its slot: kind, name, argument block, output buffer
// and the word that receives the output length. Results are the codes below.
using CallEntry = int32_t(uint32_t kind, const uint8_t* name, size_t name_len, const uint8_t* args, size_t args_len,
                          uint8_t* out, size_t out_capacity, uint64_t* out_len);

inline constexpr int32_t CALL_OK = 0, CALL_NO_SUCH = -1, CALL_BUSY = -2, CALL_FAILED = -3, CALL_STOPPED = -4,
                         CALL_TOO_SMALL = -5, CALL_BAD_ARGUMENTS = -6;
// Not a code of the entry: the caller found no running slot with an entry to call.
inline constexpr int32_t CALL_NOT_RUNNING = -100;

// A field of the record, read or written under the lock (the record is little-endian, as
// every machine the game runs on).
template <class T>
T load(const uint8_t* p) {
  T v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void store(uint8_t* p, T v) {
  __builtin_memcpy(p, &v, sizeof v);
}

}  // namespace bus

enum class BusState : uint8_t { NotTried, Joined, NotAvailable };

// This copy's place on the bus (lives in the Runtime as `rt.bus`).
struct BusLink {
  BusState state = BusState::NotTried;
  uint8_t* record = nullptr;
  uint32_t slot = 64;  // 64: none
  uint32_t generation = 0;
  uint64_t event_cursor = 0;  // the number of the next event this copy reads
  bool joined() const { return state == BusState::Joined && record != nullptr && slot < 64; }
  uint16_t owner() const { return static_cast<uint16_t>(slot + 1); }
};

// The record's lock word (offset 16), taken through the host's lock cells. Does nothing for
// a copy that is not on the bus.
class BusLock {
 public:
  explicit BusLock(const BusLink& bus);
  ~BusLock();
  BusLock(const BusLock&) = delete;
  BusLock& operator=(const BusLock&) = delete;

 private:
  void** word_;
};

struct BusMod {
  uint32_t slot;
  std::string package;
  std::string version;
  bool running;
};

struct BusExport {
  uint8_t kind;
  std::string name;
  std::string text;
  uint32_t owner_slot;
  std::string owner;
};

// One export as published.
struct ExportItem {
  uint8_t kind;
  std::string name;
  std::string text;
};

// Every claimed slot; takes the lock.
std::vector<BusMod> bus_mods(const BusLink& bus, uint64_t now);
// Every export whose owner is a claimed slot, in table order; takes the lock.
std::vector<BusExport> bus_exports(const BusLink& bus);
// Swaps this copy's kind-3 entry with the first kind-3 entry before it; true when it moved.
bool bus_move_menu_first(const BusLink& bus);
// Calls that slot's entry with kind 3 and the name; only for a running slot. The entry's code,
// or -100 when the slot is not running / has no entry / is out of range.
int32_t bus_ask_action(const BusLink& bus, uint32_t slot, std::string_view action, uint64_t now);
// Raises the input claim's end time with a compare-and-swap loop keeping the larger value.
void bus_raise_claim(const BusLink& bus, uint64_t end_ms);
uint64_t bus_claim_end(const BusLink& bus);
// The controller snapshot: time in the high 48 bits, buttons in the low 16; plain stores.
// Gives back the word written.
uint64_t bus_publish_pad(const BusLink& bus, uint64_t now, uint16_t buttons);
// The buttons when the snapshot is less than 251 ms old.
std::optional<uint16_t> bus_pad(const BusLink& bus, uint64_t now);
// The snapshot word as it stands (0 when none was ever written): a copy knows its own by it.
uint64_t bus_pad_word(const BusLink& bus);
// record + OFF_PROMPTS, null when not joined.
uint8_t* bus_prompt_board(const BusLink& bus);

// ---- Joining and leaving ----

// Why no record could be used.
enum class BusUnavailable : uint8_t { NoImports, NoAddress };
std::string_view bus_unavailable_name(BusUnavailable reason);

// Finds or creates the record at the fixed addresses: VirtualAlloc at exactly the address,
// else the region query and the header. Null with the reason when none can be used.
struct FoundRecord {
  uint8_t* record = nullptr;
  BusUnavailable reason = BusUnavailable::NoAddress;
};
FoundRecord find_record();
// Uses the record at `address` when the region there and its header allow it (a record
// another copy created); waits for a header still being written.
uint8_t* use_record_at(uint64_t address);

// Claims a slot under the lock: this package's old slot, else the first never claimed one.
// Fills slot and generation; false when every slot is taken by other packages.
bool bus_claim_slot(BusLink& bus, std::string_view package, std::string_view version, bus::CallEntry* entry,
                    uint64_t now);
// Tick step 1: the slot's heartbeat, a plain store.
void bus_heartbeat(const BusLink& bus, uint64_t now);
// Replaces this slot's exports with the list; the number written (fewer when the table is full).
size_t bus_publish_exports(const BusLink& bus, const std::vector<ExportItem>& exports);
// Unload: no exports, no entry left for others to call, the held keys cleared.
void bus_leave(const BusLink& bus);
// The record's next event number.
uint64_t bus_next_event(const BusLink& bus);

// The display title from a package name: a leading "plinx_" or "plinx-" dropped, "_", "-"
// and spaces as one space, each word's first letter upper-cased.
std::string display_title(std::string_view package);

// ---- The held-keys map (this copy's own entry only) ----

// A set of virtual-key codes.
struct KeyCodeSet {
  uint64_t words[4] = {};
  void add(uint8_t vk) { words[vk >> 6] |= uint64_t(1) << (vk & 63); }
  bool has(uint8_t vk) const { return (words[vk >> 6] >> (vk & 63) & 1) != 0; }
  bool empty() const { return (words[0] | words[1] | words[2] | words[3]) == 0; }
};

// Adds codes with atomic or-operations and stamps the time (the map's magic written first
// when it is missing).
void bus_hold_keys(const BusLink& bus, const KeyCodeSet& codes, uint64_t now);
// The codes this copy's entry holds now.
KeyCodeSet bus_held_keys(const BusLink& bus);
// Removes codes with atomic and-operations; stamps the time when any of them was held.
void bus_release_keys(const BusLink& bus, const KeyCodeSet& codes, uint64_t now);
// Clears this copy's four words when the map is there.
void bus_clear_held_keys(const BusLink& bus);

}  // namespace plinx::rt
