// The host link record and its function cells: the library's only door to the OS until
// the game's import slots and loaded modules are found.
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define PLINX_EXPORT_DATA
#else
#define PLINX_EXPORT_DATA __attribute__((visibility("default")))
#endif
#define PLINX_EXPORT extern "C" PLINX_EXPORT_DATA

PLINX_EXPORT unsigned char PLINX_LINK[4328];
PLINX_EXPORT void* volatile PLINX_GAME_TABLE;

namespace plinx::rt {

using Handle = void*;
using Bool32 = int;
using Dword = uint32_t;

inline constexpr size_t LINK_SIZE = 4328;
inline constexpr size_t LINK_SETTINGS_OFFSET = 232;
inline constexpr size_t LINK_SETTINGS_SIZE = 4096;

// Byte offsets of the record's fields.
enum LinkField : uint32_t {
  LINK_MAGIC = 0,
  LINK_VERSION = 8,
  LINK_HOST_READY = 12,
  LINK_IMAGE_BASE = 16,
  LINK_CONTINUE = 24,
  LINK_BUILD_STAMP = 40,
  LINK_MOD_SLOT = 44,
};

// Offsets of the function cells.
enum Cell : uint32_t {
  CELL_ALLOC = 48,
  CELL_FREE = 56,
  CELL_REALLOC = 64,
  CELL_ABORT = 72,
  CELL_MEMCPY = 80,
  CELL_MEMMOVE = 88,
  CELL_MEMSET = 96,
  CELL_MEMCMP = 104,
  CELL_CXX_FRAME_HANDLER3 = 112,
  CELL_THREAD_ID = 128,
  CELL_SLEEP = 136,
  CELL_ACQUIRE_SRW = 144,
  CELL_RELEASE_SRW = 152,
  CELL_QPC = 160,
  CELL_QPF = 168,
  CELL_OUTPUT_DEBUG_STRING = 176,
  CELL_CREATE_FILE_W = 184,
  CELL_READ_FILE = 192,
  CELL_WRITE_FILE = 200,
  CELL_FLUSH_FILE_BUFFERS = 208,
  CELL_CLOSE_HANDLE = 216,
  CELL_GET_MODULE_FILE_NAME_W = 224,
};

// Entry address of a cell's function, read through both levels at every call; null when
// the host left the cell or its word empty.
void* cell_entry(Cell cell);

template <class Fn>
Fn* cell_fn(Cell cell) {
  return reinterpret_cast<Fn*>(cell_entry(cell));
}

// The link counts as valid once the first start recorded its address, while the magic
// still reads right and the host-ready word is set.
void record_link_address();
bool link_recorded();
bool link_valid();

// The game table: the last one that passed its magic and version test; never forgotten.
void accept_game_table();
const unsigned char* accepted_game_table();

uint64_t image_base();
uint32_t build_stamp();
uint32_t mod_count();  // 0 counts as 1
uint32_t mod_index();

// Thin wrappers over the cells. Each tolerates an empty cell.
void* host_alloc(size_t size);
void host_free(void* p);
[[noreturn]] void host_abort();
uint32_t current_thread_id();
void host_sleep(uint32_t ms);
void debug_output(const char* nul_terminated);

// Microseconds of the performance counter; 0 when the frequency reads below 1.
uint64_t clock_us();
inline uint64_t clock_ms() { return clock_us() / 1000; }
// Time from `then` to `now` on either clock; 0 when `then` is not before `now`.
constexpr uint64_t elapsed(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }
// counter × 1,000,000 ÷ frequency with a signed 128-bit product and quotient.
int64_t counter_to_us(int64_t counter, int64_t frequency);

// A slim reader-writer lock word used exclusively, through the host's lock cells.
struct LockWord {
  void* word = nullptr;
  void lock();
  void unlock();
};

class LockGuard {
 public:
  explicit LockGuard(LockWord& l) : l_(l) { l_.lock(); }
  ~LockGuard() { l_.unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  LockWord& l_;
};

}  // namespace plinx::rt
