/*
 * Lets copies of the framework in one process share a fixed-layout block of memory. find_record
 * creates or finds the block, bus_claim_slot then puts a slot and generation into a BusLink, and
 * the other calls work through that link. Without a usable link they do nothing or give an empty
 * answer. The slot and export tables change under BusLock, while the input claim, pad word and
 * held keys are atomic words used without it. bus_leave withdraws the copy's exports, entry and
 * held keys but keeps its slot for the package's next claim.
 */
#include "framework/rt/bus.h"

#include "framework/rt/link.h"
#include "framework/rt/utf8.h"
#include "framework/rt/win32.h"
#include "framework/rt/winabi.h"

namespace plinx::rt {
namespace {

using namespace bus;

// Fields that copies touch without the lock (heartbeat, claim, snapshot, held keys, ready
// flag) are read and written atomically; the rest only under the lock.
template <class T>
T load_atomic(const uint8_t* p, int order = __ATOMIC_ACQUIRE) {
  return __atomic_load_n(reinterpret_cast<const T*>(p), order);
}
template <class T>
void store_atomic(uint8_t* p, T v, int order = __ATOMIC_RELEASE) {
  __atomic_store_n(reinterpret_cast<T*>(p), v, order);
}

// None of these three helpers checks its index, so callers keep it inside the table. Slot 2, for
// instance, starts at 64 + 2 * 88 = 240.
uint8_t* slot_at(uint8_t* record, uint32_t slot) { return record + OFF_SLOTS + size_t(slot) * SLOT_SIZE; }
uint8_t* export_at(uint8_t* record, uint32_t index) { return record + OFF_EXPORTS + size_t(index) * EXPORT_SIZE; }
uint8_t* held_at(uint8_t* record, uint32_t slot) { return record + OFF_HELD + size_t(slot) * HELD_ENTRY_SIZE; }

// A NUL-padded text field as a string (up to the first NUL).
std::string field_text(const uint8_t* p, size_t size) {
  size_t n = 0;
  while (n < size && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Writes `text` cut to `size - 1` bytes at a character boundary, NUL-padded.
void write_field(uint8_t* p, size_t size, std::string_view text) {
  std::string_view cut = utf8_cut(text, size - 1);
  // Clearing the whole field first removes the tail of a longer earlier text and leaves the
  // closing NUL, for which the cut above kept one byte.
  __builtin_memset(p, 0, size);
  __builtin_memcpy(p, cut.data(), cut.size());
}

uint32_t generation_of(const uint8_t* slot) { return load<uint32_t>(slot + SLOT_GENERATION); }

// Relaxed order is enough because the heartbeat stands alone: no other field is read on the
// strength of it. An age of 4999 ms still counts as running, 5000 does not.
bool running_at(const uint8_t* slot, uint64_t now) {
  return elapsed(now, load_atomic<uint64_t>(slot + SLOT_HEARTBEAT, __ATOMIC_RELAXED)) < RUNNING_MS;
}

// The package name as a slot stores it, for byte-for-byte comparison.
std::string stored_name(std::string_view package) { return std::string(utf8_cut(package, SLOT_NAME_SIZE - 1)); }

bool header_magic(const uint8_t* p, std::string_view magic) { return __builtin_memcmp(p, magic.data(), 8) == 0; }

bool writable_protection(uint32_t protect) {
  // The low byte holds the basic protection. Modifier bits above it, such as guard or no-cache,
  // are masked off here, so use_record_at tests the guard bit itself.
  switch (protect & 0xFF) {
    case winabi::WIN_PAGE_READWRITE:
    case winabi::WIN_PAGE_WRITECOPY:
    case winabi::WIN_PAGE_EXECUTE_READWRITE:
    case winabi::WIN_PAGE_EXECUTE_WRITECOPY:
      return true;
    default:
      return false;
  }
}

// The map's magic, written by the first copy that uses it.
bool held_map_ready(uint8_t* record, bool create) {
  uint64_t magic = load<uint64_t>(reinterpret_cast<const uint8_t*>(HELD_MAGIC.data()));
  uint64_t* word = reinterpret_cast<uint64_t*>(record + OFF_HELD_MAGIC);
  uint64_t seen = __atomic_load_n(word, __ATOMIC_ACQUIRE);
  if (seen == magic) return true;
  // A word that is neither zero nor the magic is left as it is, and the map then counts as absent.
  if (!create || seen != 0) return false;
  uint64_t expected = 0;
  // Two copies may both have seen zero. The loser's failed exchange puts the winner's value into
  // `expected`, so finding the magic there is success too.
  return __atomic_compare_exchange_n(word, &expected, magic, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE) ||
         expected == magic;
}

}  // namespace

// Needs only a record, not joined(), because bus_claim_slot locks before it has a slot. An SRW
// lock cannot be taken twice by one thread, so no function that builds a BusLock may be called
// while one is held.
BusLock::BusLock(const BusLink& link)
    : word_(link.record ? reinterpret_cast<void**>(link.record + OFF_LOCK) : nullptr) {
  if (word_ == nullptr) return;
  if (auto fn = cell_fn<void(void**)>(CELL_ACQUIRE_SRW)) fn(word_);
}

BusLock::~BusLock() {
  if (word_ == nullptr) return;
  if (auto fn = cell_fn<void(void**)>(CELL_RELEASE_SRW)) fn(word_);
}

std::vector<BusMod> bus_mods(const BusLink& link, uint64_t now) {
  std::vector<BusMod> out;
  if (link.record == nullptr) return out;
  BusLock lock(link);
  for (uint32_t i = 0; i < SLOT_COUNT; ++i) {
    const uint8_t* s = slot_at(link.record, i);
    // Generation 0 marks a slot never claimed. A copy that left keeps its generation, so it is
    // still listed, and it turns to not running once its heartbeat has aged.
    if (generation_of(s) == 0) continue;
    out.push_back(BusMod{i, field_text(s + SLOT_NAME, SLOT_NAME_SIZE), field_text(s + SLOT_VERSION, SLOT_VERSION_SIZE),
                         running_at(s, now)});
  }
  return out;
}

std::vector<BusExport> bus_exports(const BusLink& link) {
  std::vector<BusExport> out;
  if (link.record == nullptr) return out;
  BusLock lock(link);
  for (uint32_t i = 0; i < EXPORT_COUNT; ++i) {
    const uint8_t* e = export_at(link.record, i);
    uint16_t owner = load<uint16_t>(e + EXPORT_OWNER);
    // Owners are stored as slot + 1, so 0 can mean a free entry and 1 means slot 0. A number above
    // SLOT_COUNT would index past the slot table.
    if (owner == 0 || owner > SLOT_COUNT) continue;
    const uint8_t* s = slot_at(link.record, owner - 1u);
    if (generation_of(s) == 0) continue;
    out.push_back(BusExport{e[EXPORT_KIND], field_text(e + EXPORT_NAME, EXPORT_NAME_SIZE),
                            field_text(e + EXPORT_TEXT, EXPORT_TEXT_SIZE), owner - 1u,
                            field_text(s + SLOT_NAME, SLOT_NAME_SIZE)});
  }
  return out;
}

// Place in the export table is the order bus_exports reports, so moving up means trading places.
// With another copy's menu at entry 3 and this copy's at entry 7, entries 3 and 7 are swapped;
// other menus between them stay put.
bool bus_move_menu_first(const BusLink& link) {
  if (!link.joined()) return false;
  BusLock lock(link);
  std::optional<uint32_t> first;
  for (uint32_t i = 0; i < EXPORT_COUNT; ++i) {
    uint8_t* e = export_at(link.record, i);
    uint16_t owner = load<uint16_t>(e + EXPORT_OWNER);
    if (owner == 0 || e[EXPORT_KIND] != KIND_MENU) continue;
    if (owner != link.owner()) {
      if (!first) first = i;
      continue;
    }
    if (!first) return false;  // already the first menu
    uint8_t tmp[EXPORT_SIZE];
    uint8_t* f = export_at(link.record, *first);
    // The whole entry moves, owner field included, so both exports still belong to the right slots
    // afterwards.
    __builtin_memcpy(tmp, f, EXPORT_SIZE);
    __builtin_memcpy(f, e, EXPORT_SIZE);
    __builtin_memcpy(e, tmp, EXPORT_SIZE);
    return true;
  }
  return false;
}

int32_t bus_ask_action(const BusLink& link, uint32_t slot, std::string_view action, uint64_t now) {
  if (link.record == nullptr || slot >= SLOT_COUNT) return CALL_NOT_RUNNING;
  CallEntry* entry = nullptr;
  {
    BusLock lock(link);
    const uint8_t* s = slot_at(link.record, slot);
    if (generation_of(s) == 0 || !running_at(s, now)) return CALL_NOT_RUNNING;
    // The lock ends with this block, before the entry is called. An entry that takes the bus lock
    // itself would otherwise wait for ever on this thread.
    entry = reinterpret_cast<CallEntry*>(load_atomic<uint64_t>(s + SLOT_ENTRY));
  }
  if (entry == nullptr) return CALL_NOT_RUNNING;
  uint64_t out_len = 0;
  // There are no arguments and the output buffer has no capacity, so the returned code is the only
  // answer used; the length goes to a local and is dropped.
  return entry(KIND_MENU, reinterpret_cast<const uint8_t*>(action.data()), action.size(), nullptr, 0, nullptr, 0,
               &out_len);
}

void bus_raise_claim(const BusLink& link, uint64_t end_ms) {
  if (link.record == nullptr) return;
  uint64_t* word = reinterpret_cast<uint64_t*>(link.record + OFF_CLAIM);
  uint64_t seen = __atomic_load_n(word, __ATOMIC_RELAXED);
  // A failed exchange reloads `seen`, so the test runs again on the current value. Raising 100 to
  // 250 while another copy writes 300 ends the loop with 300 kept. The weak exchange may also fail
  // for no reason, which the loop absorbs.
  while (seen < end_ms && !__atomic_compare_exchange_n(word, &seen, end_ms, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
  }
}

uint64_t bus_claim_end(const BusLink& link) {
  return link.record == nullptr ? 0 : load_atomic<uint64_t>(link.record + OFF_CLAIM);
}

uint64_t bus_publish_pad(const BusLink& link, uint64_t now, uint16_t buttons) {
  if (link.record == nullptr) return 0;
  // Time and buttons share one word so a reader can never pair one write's buttons with another's
  // time. Time 1000 (0x3E8) with buttons 0x1000 gives 0x3E81000; the top 16 bits of `now` are
  // shifted out.
  uint64_t word = now << 16 | buttons;
  store_atomic<uint64_t>(link.record + OFF_PAD, word, __ATOMIC_RELAXED);
  return word;
}

uint64_t bus_pad_word(const BusLink& link) {
  return link.record == nullptr ? 0 : load_atomic<uint64_t>(link.record + OFF_PAD, __ATOMIC_RELAXED);
}

std::optional<uint16_t> bus_pad(const BusLink& link, uint64_t now) {
  if (link.record == nullptr) return std::nullopt;
  uint64_t v = bus_pad_word(link);
  if (v == 0) return std::nullopt;
  // The stamp keeps 48 bits of the writer's time; the reader compares in the same width.
  if (elapsed(now & 0xFFFFFFFFFFFF, v >> 16) >= PAD_FRESH_MS) return std::nullopt;
  return static_cast<uint16_t>(v & 0xFFFF);
}

uint8_t* bus_prompt_board(const BusLink& link) { return link.joined() ? link.record + OFF_PROMPTS : nullptr; }

// ---- Joining and leaving ----

std::string_view bus_unavailable_name(BusUnavailable reason) {
  return reason == BusUnavailable::NoImports ? "NoImports" : "NoAddress";
}

uint8_t* use_record_at(uint64_t address) {
  win32::MemoryQuery query;
  auto region = query(address);
  if (!region) return nullptr;
  // The query describes one run of pages with the same state and protection, so the size test
  // shows that the whole record is committed and writable before the header is touched. Touching a
  // guard page would raise an exception.
  if (region->state != winabi::WIN_MEM_COMMIT || (region->protect & winabi::WIN_PAGE_GUARD) != 0 ||
      !writable_protection(region->protect) || region->base != address || region->size < RECORD_SIZE)
    return nullptr;
  uint8_t* record = reinterpret_cast<uint8_t*>(address);
  for (uint32_t read = 0; read < HEADER_READS; ++read) {
    if (read > 0) host_sleep(1);
    // The ready flag is loaded before the magic, with acquire order. The creator stores it last,
    // so seeing 1 means the magic and version written before it are visible too.
    uint32_t ready = load_atomic<uint32_t>(record + OFF_READY);
    uint64_t magic = load_atomic<uint64_t>(record + OFF_MAGIC);
    bool ours = header_magic(reinterpret_cast<const uint8_t*>(&magic), MAGIC);
    if (magic != 0 && !ours) return nullptr;  // someone else's memory
    // A ready record of another version is refused at once, since waiting would not change it. A
    // zero magic, or ours without the ready flag, leads to another read, with 49 sleeps at most.
    if (ours && ready == 1) return load<uint32_t>(record + OFF_VERSION) == VERSION ? record : nullptr;
  }
  return nullptr;  // still not ready
}

FoundRecord find_record() {
  using VirtualAllocFn = void*(void*, size_t, Dword, Dword);
  auto alloc = win32::import_fn<VirtualAllocFn>(build::IMPORT_VIRTUAL_ALLOC);
  bool query = win32::import_function(build::IMPORT_VIRTUAL_QUERY_EX) != nullptr &&
               win32::import_function(build::IMPORT_GET_CURRENT_PROCESS) != nullptr;
  // Each copy walks the addresses in the same order and at each one tries to create before it
  // tries to use, which brings copies together on the same record.
  for (uint64_t address : ADDRESSES) {
    if (alloc != nullptr) {
      // Reserving a range that is already taken fails, so just one copy can create the record at
      // an address; the others fall through to use_record_at.
      void* at = alloc(reinterpret_cast<void*>(address), RECORD_SIZE, winabi::WIN_MEM_RESERVE | winabi::WIN_MEM_COMMIT,
                       winabi::WIN_PAGE_READWRITE);
      if (reinterpret_cast<uint64_t>(at) == address) {
        uint8_t* record = static_cast<uint8_t*>(at);
        // Freshly committed pages are zero, so the lock word, slots and exports already start out
        // free and only the header needs writing.
        __builtin_memcpy(record + OFF_MAGIC, MAGIC.data(), 8);
        store<uint32_t>(record + OFF_VERSION, VERSION);
        store<uint32_t>(record + OFF_SIZE, static_cast<uint32_t>(RECORD_SIZE));
        store<uint64_t>(record + OFF_NEXT_EVENT, 1);
        // Must stay the last header write: its release order is what lets use_record_at rely on
        // the fields above once it reads 1.
        store_atomic<uint32_t>(record + OFF_READY, 1);
        return FoundRecord{record, BusUnavailable::NoAddress};
      }
    }
    // Without the query functions, memory that is already occupied cannot be examined, so the
    // search stops instead of trying the next address.
    if (!query) return FoundRecord{nullptr, BusUnavailable::NoImports};
    if (uint8_t* record = use_record_at(address)) return FoundRecord{record, BusUnavailable::NoAddress};
  }
  return FoundRecord{nullptr, BusUnavailable::NoAddress};
}

bool bus_claim_slot(BusLink& link, std::string_view package, std::string_view version, bus::CallEntry* entry,
                    uint64_t now) {
  if (link.record == nullptr) return false;
  // Compared in stored form: a 60-byte name is kept as at most 47 bytes, and the full text would
  // never match the package's old slot.
  std::string name = stored_name(package);
  std::optional<uint32_t> chosen;
  {
    BusLock lock(link);
    std::optional<uint32_t> free_slot;
    for (uint32_t i = 0; i < SLOT_COUNT && !chosen; ++i) {
      const uint8_t* s = slot_at(link.record, i);
      if (generation_of(s) == 0) {
        // A free slot is only noted, and the scan goes on in case this package already owns a
        // later one. Claiming the free one at once could give a package two slots.
        if (!free_slot) free_slot = i;
      } else if (field_text(s + SLOT_NAME, SLOT_NAME_SIZE) == name) {
        chosen = i;
      }
    }
    if (!chosen) chosen = free_slot;
    if (!chosen) return false;
    uint8_t* s = slot_at(link.record, *chosen);
    write_field(s + SLOT_NAME, SLOT_NAME_SIZE, name);
    write_field(s + SLOT_VERSION, SLOT_VERSION_SIZE, version);
    uint32_t generation = generation_of(s) + 1;
    // The generation grows with each claim of the slot. Wrapping from 0xFFFFFFFF would give 0,
    // which means never claimed, so it skips to 1.
    if (generation == 0) generation = 1;
    store<uint32_t>(s + SLOT_GENERATION, generation);
    // Stamped here so that the slot counts as running before the first tick calls bus_heartbeat.
    store_atomic<uint64_t>(s + SLOT_HEARTBEAT, now, __ATOMIC_RELAXED);
    store_atomic<uint64_t>(s + SLOT_ENTRY, reinterpret_cast<uint64_t>(entry));
    link.slot = *chosen;
    link.generation = generation;
  }
  if (held_map_ready(link.record, false)) bus_clear_held_keys(link);
  return true;
}

void bus_heartbeat(const BusLink& link, uint64_t now) {
  if (!link.joined()) return;
  store_atomic<uint64_t>(slot_at(link.record, link.slot) + SLOT_HEARTBEAT, now, __ATOMIC_RELAXED);
}

size_t bus_publish_exports(const BusLink& link, const std::vector<ExportItem>& exports) {
  if (!link.joined()) return 0;
  BusLock lock(link);
  // Old entries are freed first, so their places can be used again below; entries of other owners
  // are not touched.
  for (uint32_t i = 0; i < EXPORT_COUNT; ++i) {
    uint8_t* e = export_at(link.record, i);
    if (load<uint16_t>(e + EXPORT_OWNER) == link.owner()) __builtin_memset(e, 0, EXPORT_SIZE);
  }
  size_t written = 0;
  uint32_t next = 0;
  for (const ExportItem& item : exports) {
    while (next < EXPORT_COUNT && load<uint16_t>(export_at(link.record, next) + EXPORT_OWNER) != 0) ++next;
    // The list is cut when the table is full: with 510 entries held by others, a list of five
    // writes two and returns 2.
    if (next == EXPORT_COUNT) break;
    uint8_t* e = export_at(link.record, next);
    store<uint16_t>(e + EXPORT_OWNER, link.owner());
    e[EXPORT_KIND] = item.kind;
    write_field(e + EXPORT_NAME, EXPORT_NAME_SIZE, item.name);
    write_field(e + EXPORT_TEXT, EXPORT_TEXT_SIZE, item.text);
    ++written;
  }
  return written;
}

void bus_leave(const BusLink& link) {
  if (!link.joined()) return;
  // Called before the block below because it takes the lock itself. The empty list frees this
  // copy's entries and writes none.
  bus_publish_exports(link, {});
  {
    // The library may be unmapped once its host is done: nobody may call into it any more.
    BusLock lock(link);
    // With a zero entry bus_ask_action gives CALL_NOT_RUNNING even while the heartbeat is still
    // fresh. Name and generation stay, so the same package finds this slot again.
    store_atomic<uint64_t>(slot_at(link.record, link.slot) + SLOT_ENTRY, 0);
  }
  bus_clear_held_keys(link);
}

uint64_t bus_next_event(const BusLink& link) {
  if (link.record == nullptr) return 0;
  BusLock lock(link);
  return load<uint64_t>(link.record + OFF_NEXT_EVENT);
}

// "plinx_speed-limiter" loses its first six bytes and becomes "Speed Limiter". Each separator
// gives its own space, so two in a row give two spaces.
std::string display_title(std::string_view package) {
  if (package.starts_with("plinx_") || package.starts_with("plinx-")) package.remove_prefix(6);
  std::string out;
  bool word_start = true;
  for (char c : package) {
    if (c == '_' || c == '-' || c == ' ') {
      out.push_back(' ');
      word_start = true;
      continue;
    }
    // Only ASCII a to z is changed; the bytes of longer UTF-8 characters pass through as they are.
    out.push_back(word_start && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    word_start = false;
  }
  return out;
}

// ---- The held-keys map ----

void bus_hold_keys(const BusLink& link, const KeyCodeSet& codes, uint64_t now) {
  // The only caller that passes `create` as true, so the map's magic first appears when some copy
  // holds a key.
  if (!link.joined() || codes.empty() || !held_map_ready(link.record, true)) return;
  uint8_t* entry = held_at(link.record, link.slot);
  // Word w covers codes 64 * w to 64 * w + 63: code 0x41 (65) is bit 1 of word 1. The time stamp
  // follows the four words, at byte 32.
  for (int w = 0; w < 4; ++w)
    if (codes.words[w] != 0)
      __atomic_fetch_or(reinterpret_cast<uint64_t*>(entry + 8 * w), codes.words[w], __ATOMIC_ACQ_REL);
  store_atomic<uint64_t>(entry + 32, now, __ATOMIC_RELAXED);
}

KeyCodeSet bus_held_keys(const BusLink& link) {
  KeyCodeSet out;
  if (!link.joined() || !held_map_ready(link.record, false)) return out;
  const uint8_t* entry = held_at(link.record, link.slot);
  // Each word is loaded atomically but the four are not read as one, so a change made meanwhile
  // may show in part.
  for (int w = 0; w < 4; ++w) out.words[w] = load_atomic<uint64_t>(entry + 8 * w);
  return out;
}

void bus_release_keys(const BusLink& link, const KeyCodeSet& codes, uint64_t now) {
  if (!link.joined() || codes.empty() || !held_map_ready(link.record, false)) return;
  uint8_t* entry = held_at(link.record, link.slot);
  bool removed = false;
  for (int w = 0; w < 4; ++w) {
    if (codes.words[w] == 0) continue;
    // The operation returns the word as it was before, which tells whether any of these codes was
    // really held; releasing codes that were not leaves the stamp alone.
    uint64_t before = __atomic_fetch_and(reinterpret_cast<uint64_t*>(entry + 8 * w), ~codes.words[w], __ATOMIC_ACQ_REL);
    removed = removed || (before & codes.words[w]) != 0;
  }
  if (removed) store_atomic<uint64_t>(entry + 32, now, __ATOMIC_RELAXED);
}

void bus_clear_held_keys(const BusLink& link) {
  if (!link.joined() || !held_map_ready(link.record, false)) return;
  uint8_t* entry = held_at(link.record, link.slot);
  for (int w = 0; w < 4; ++w) store_atomic<uint64_t>(entry + 8 * w, 0);
}

}  // namespace plinx::rt
