/*
 * Holds the record that the host fills in and reaches host functions through it. Reads of the
 * record are volatile loads, and cell_entry turns a cell's offset into a function address that
 * each wrapper fetches afresh per call, skipping the call when it is null. record_link_address has
 * to run before link_valid can return true. The game table is tested apart from the record and
 * remembered in its own atomic pointer.
 */
#include "framework/rt/link.h"

#include <atomic>

// Writable, page-aligned, and carrying only the magic and the version in the image.
#if defined(_WIN32)
#define PLINX_LINK_SECTION __attribute__((section(".plxlink"), aligned(4096)))
#else
#define PLINX_LINK_SECTION __attribute__((section(".data.plxlink"), aligned(4096)))
#endif
extern "C" {
// Bytes 8 to 11 hold version 2, low byte first. All bytes after them start as zero, so host-ready
// reads as unset and each cell as empty until the host writes them.
PLINX_EXPORT_DATA PLINX_LINK_SECTION unsigned char PLINX_LINK[4328] = {'P', 'L', 'N', 'X', 'L', 'N',
                                                                       'K', '1', 2,   0,   0,   0};
PLINX_EXPORT_DATA void* volatile PLINX_GAME_TABLE = nullptr;
}
#if !defined(_WIN32)
// A local name for the hook's jump: the exported symbol may not be addressed directly there.
extern "C" __attribute__((visibility("hidden"), alias("PLINX_LINK"))) unsigned char plinx_link_local[4328];
#endif

namespace plinx::rt {
namespace {

constinit std::atomic<const unsigned char*> g_recorded_link{nullptr};
constinit std::atomic<const unsigned char*> g_accepted_table{nullptr};

constexpr unsigned char LINK_MAGIC_BYTES[8] = {'P', 'L', 'N', 'X', 'L', 'N', 'K', '1'};
constexpr unsigned char TABLE_MAGIC_BYTES[8] = {'P', 'L', 'N', 'X', 'G', 'T', 'B', '1'};

// The host writes the record behind the compiler's back: read it as volatile. Its fields
// lie on their own alignment in a page-aligned record, so one load reads one field.
template <class T>
T read_link(uint32_t offset) {
  if (offset % sizeof(T) == 0) return *reinterpret_cast<const volatile T*>(PLINX_LINK + offset);
  T v = 0;
  const volatile unsigned char* p = PLINX_LINK + offset;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(p[i]) << (8 * i);
  return v;
}

// The first byte goes into the lowest bits, as in a little-endian 64-bit load, so link_valid can
// test the whole magic with one read.
constexpr uint64_t magic_word(const unsigned char (&bytes)[8]) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return v;
}

bool bytes_equal(const volatile unsigned char* a, const unsigned char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

void* cell_entry(Cell cell) {
  // Two steps: the cell holds the address of a word, and that word holds the function's address.
  // CELL_ALLOC reads 8 bytes at offset 48, then the pointer stored where they lead.
  auto word = reinterpret_cast<void* const volatile*>(read_link<uint64_t>(cell));
  if (word == nullptr) return nullptr;
  return *word;
}

void record_link_address() { g_recorded_link.store(PLINX_LINK, std::memory_order_release); }
bool link_recorded() { return g_recorded_link.load(std::memory_order_acquire) != nullptr; }

bool link_valid() {
  if (!link_recorded()) return false;
  if (read_link<uint64_t>(LINK_MAGIC) != magic_word(LINK_MAGIC_BYTES)) return false;
  return read_link<uint32_t>(LINK_HOST_READY) != 0;
}

void accept_game_table() {
  // The exported pointer is read once, so the address tested is also the address stored, even if
  // it changes meanwhile. A failed test leaves an earlier accepted table in place.
  auto table = static_cast<const volatile unsigned char*>(PLINX_GAME_TABLE);
  if (table == nullptr) return;
  if (!bytes_equal(table, TABLE_MAGIC_BYTES, 8)) return;
  uint32_t version = table[8] | table[9] << 8 | table[10] << 16 | static_cast<uint32_t>(table[11]) << 24;
  if (version != 1) return;
  g_accepted_table.store(const_cast<const unsigned char*>(table), std::memory_order_release);
}

const unsigned char* accepted_game_table() { return g_accepted_table.load(std::memory_order_acquire); }

uint64_t image_base() { return read_link<uint64_t>(LINK_IMAGE_BASE); }
uint32_t build_stamp() { return read_link<uint32_t>(LINK_BUILD_STAMP); }
uint32_t mod_count() {
  // The count is the upper half and the index the lower: 0x00030001 means three mods, index 1.
  uint32_t n = read_link<uint32_t>(LINK_MOD_SLOT) >> 16;
  return n == 0 ? 1 : n;
}
uint32_t mod_index() { return read_link<uint32_t>(LINK_MOD_SLOT) & 0xffff; }

void* host_alloc(size_t size) {
  auto fn = cell_fn<void*(size_t)>(CELL_ALLOC);
  return fn ? fn(size) : nullptr;
}

void host_free(void* p) {
  if (auto fn = cell_fn<void(void*)>(CELL_FREE)) fn(p);
}

void host_abort() {
  if (auto fn = cell_fn<void()>(CELL_ABORT)) fn();
  for (;;) {
    // abort returned: nothing sane is left to do.
    __asm__ volatile("" ::: "memory");
  }
}

uint32_t current_thread_id() {
  auto fn = cell_fn<Dword()>(CELL_THREAD_ID);
  return fn ? fn() : 0;
}

void host_sleep(uint32_t ms) {
  if (auto fn = cell_fn<void(Dword)>(CELL_SLEEP)) fn(ms);
}

void debug_output(const char* text) {
  if (auto fn = cell_fn<void(const char*)>(CELL_OUTPUT_DEBUG_STRING)) fn(text);
}

int64_t counter_to_us(int64_t counter, int64_t frequency) {
  if (frequency < 1) return 0;
  // The product outgrows 64 bits once the counter passes about 9.2 trillion, under eleven days at
  // 10 MHz. For scale, 25,000,000 ticks at 10 MHz give 2,500,000 microseconds.
  __int128 product = static_cast<__int128>(counter) * 1000000;
  return static_cast<int64_t>(product / frequency);
}

uint64_t clock_us() {
  auto qpc = cell_fn<Bool32(int64_t*)>(CELL_QPC);
  auto qpf = cell_fn<Bool32(int64_t*)>(CELL_QPF);
  if (qpc == nullptr || qpf == nullptr) return 0;
  int64_t counter = 0, frequency = 0;
  qpc(&counter);
  qpf(&frequency);
  return static_cast<uint64_t>(counter_to_us(counter, frequency));
}

// The lock is not recursive: a thread that locks it again while holding it hangs.
void LockWord::lock() {
  if (auto fn = cell_fn<void(void**)>(CELL_ACQUIRE_SRW)) fn(&word);
}

void LockWord::unlock() {
  if (auto fn = cell_fn<void(void**)>(CELL_RELEASE_SRW)) fn(&word);
}

}  // namespace plinx::rt
