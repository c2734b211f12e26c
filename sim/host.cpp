/*
 * Plays the host that loads the library: it gives the library a set of service functions (heap,
 * clock, lock, debugger output, files) and drives its entry points. Host is one object per process
 * whose constructor fills cell_words; each ModCopy checks the library file, loads a private copy,
 * looks up its exports and writes a link record whose cells point at those words. Calls into a
 * copy then go through ModCopy, which first prepares the calling thread. The virtual clock, the
 * heap counts, the debugger lines and the count of game calls are shared by all copies.
 */
#include "sim/host.h"

#include "sim/files.h"
#include "sim/library_file.h"
#include "sim/loader.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
#define PLINX_CELL_CC __cdecl
#else
#define PLINX_CELL_CC
#endif

namespace gamesim {
namespace {

// Ticks per second of the virtual clock: 10 to a microsecond, 10000 to a millisecond. The clock
// stands still until set_time_us() or advance_ms() moves it.
constexpr int64_t FREQUENCY = 10000000;
std::atomic<int64_t> g_counter{0};
std::atomic<uint64_t> g_game_calls{0};
std::atomic<int> g_copy_serial{0};

// The game's own cheat-input function, as far as the simulator has one.
uint64_t game_cheat_input(uint64_t a, uint64_t, uint64_t, uint64_t) {
  g_game_calls.fetch_add(1);
  return a;
}

#if defined(_WIN32)
BOOL WINAPI cell_qpc(LARGE_INTEGER* out) {
  // Runs before the counter is read, so a callback that moves the clock already shows in the time
  // returned.
  if (auto& f = Host::get().on_clock) f();
  if (Host::get().real_clock) return QueryPerformanceCounter(out);
  out->QuadPart = g_counter.load();
  return TRUE;
}
BOOL WINAPI cell_qpf(LARGE_INTEGER* out) {
  if (Host::get().real_clock) return QueryPerformanceFrequency(out);
  out->QuadPart = FREQUENCY;
  return TRUE;
}
void WINAPI cell_debug(const char* text) {
  Host::get().add_debug(text);
  OutputDebugStringA(text);
}
#else
// Linux stand-ins with the behaviour of their Windows namesakes.
int cell_qpc(int64_t* out) {
  // The callback comes first here too, so time it adds is part of this answer. real_clock has no
  // effect in this branch.
  if (auto& f = Host::get().on_clock) f();
  *out = g_counter.load();
  return 1;
}
int cell_qpf(int64_t* out) {
  *out = FREQUENCY;
  return 1;
}
void cell_debug(const char* text) { Host::get().add_debug(text); }
uint32_t cell_thread_id() { return static_cast<uint32_t>(syscall(SYS_gettid)); }
void cell_sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
// An SRW lock used exclusively: a zeroed word is unlocked.
void cell_acquire(void** word) {
  auto* w = reinterpret_cast<std::atomic<uintptr_t>*>(word);
  uintptr_t expected = 0;
  while (!w->compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
    // A failed exchange puts the word's current value into expected. Without this reset the next
    // try would compare 1 with 1 and take a lock that another thread holds. The lock is not
    // recursive: a thread that acquires it twice spins forever.
    expected = 0;
    std::this_thread::yield();
  }
}
void cell_release(void** word) { reinterpret_cast<std::atomic<uintptr_t>*>(word)->store(0, std::memory_order_release); }
int cell_frame_handler(void*, void*, void*, void*) { std::abort(); }
#endif

// Each block the libraries get carries its size in front (16 bytes keep malloc's alignment),
// so that what they hold is counted to the byte they asked for.
constexpr size_t BLOCK_HEADER = 16;

// Writes the size into the header and returns the address behind it. For n = 100 the caller has
// allocated 116 bytes, gets base + 16, and heap_bytes grows by 100. A null base passes through
// uncounted, so a failed malloc leaves the totals alone.
void* counted(void* base, size_t n) {
  if (base == nullptr) return nullptr;
  std::memcpy(base, &n, sizeof n);
  Host& h = Host::get();
  h.heap_blocks.fetch_add(1);
  h.heap_bytes.fetch_add(static_cast<long>(n));
  return static_cast<unsigned char*>(base) + BLOCK_HEADER;
}

// The block's base, no longer counted.
void* uncounted(void* p) {
  if (p == nullptr) return nullptr;
  void* base = static_cast<unsigned char*>(p) - BLOCK_HEADER;
  size_t n;
  std::memcpy(&n, base, sizeof n);
  Host& h = Host::get();
  h.heap_blocks.fetch_sub(1);
  h.heap_bytes.fetch_sub(static_cast<long>(n));
  return base;
}

// malloc, until a test spends the allocation budget.
void* PLINX_CELL_CC cell_alloc(size_t n) {
  // A negative budget means no limit, and zero refuses. With a budget of 2, two calls go through
  // to malloc and the third gets null.
  long budget = Host::get().alloc_budget.load();
  if (budget == 0) return nullptr;
  if (budget > 0) Host::get().alloc_budget.fetch_sub(1);
  return counted(std::malloc(n + BLOCK_HEADER), n);
}

void PLINX_CELL_CC cell_free(void* p) { std::free(uncounted(p)); }

// realloc: the old block stays valid, and counted, when the new one cannot be had.
void* PLINX_CELL_CC cell_realloc(void* p, size_t n) {
  // A null block is a plain allocation and spends the budget; resizing an existing block does not.
  if (p == nullptr) return cell_alloc(n);
  // The old size must be taken off the totals before realloc, which may free the block that holds
  // it. Because of the header the requested size is above zero even for n = 0, so this does not
  // turn into a free.
  void* base = uncounted(p);
  void* moved = std::realloc(base, n + BLOCK_HEADER);
  // After a failed realloc the old block and its header are intact, so its size can be read again
  // and put back into the totals.
  if (moved == nullptr) {
    size_t old;
    std::memcpy(&old, base, sizeof old);
    return counted(base, old);
  }
  return counted(moved, n);
}

// Maps a cell's offset in the link record to its word: offset 72 is word 3 and offset 224 is word
// 22. There is no range check, so offsets must be multiples of 8 starting at 48. The host comes as
// a parameter because the constructor calls this, and Host::get() would there re-enter its own
// static's initialization.
void set_cell(Host& h, int offset, void* fn) { h.cell_words[(offset - 48) / 8] = fn; }

// Copies bytes, so the offset needs no alignment. Callers name T explicitly, because it decides
// how many bytes of the record are written.
template <class T>
void put(unsigned char* link, size_t offset, T value) {
  std::memcpy(link + offset, &value, sizeof(T));
}

}  // namespace

Host& Host::get() {
  static Host host;
  return host;
}

// Fills the words by their offset in the link record. Offset 120 is given no function, so its word
// stays null.
Host::Host() {
#if defined(_WIN32)
  HMODULE crt = GetModuleHandleA("msvcrt.dll");
  if (crt == nullptr) crt = LoadLibraryA("msvcrt.dll");
  set_cell(*this, 72, reinterpret_cast<void*>(GetProcAddress(crt, "abort")));
  set_cell(*this, 80, reinterpret_cast<void*>(GetProcAddress(crt, "memcpy")));
  set_cell(*this, 88, reinterpret_cast<void*>(GetProcAddress(crt, "memmove")));
  set_cell(*this, 96, reinterpret_cast<void*>(GetProcAddress(crt, "memset")));
  set_cell(*this, 104, reinterpret_cast<void*>(GetProcAddress(crt, "memcmp")));
  set_cell(*this, 112, reinterpret_cast<void*>(GetProcAddress(crt, "__CxxFrameHandler3")));
  set_cell(*this, 128, reinterpret_cast<void*>(&GetCurrentThreadId));
  set_cell(*this, 136, reinterpret_cast<void*>(&Sleep));
  set_cell(*this, 144, reinterpret_cast<void*>(&AcquireSRWLockExclusive));
  set_cell(*this, 152, reinterpret_cast<void*>(&ReleaseSRWLockExclusive));
#else
  set_cell(*this, 72, reinterpret_cast<void*>(&abort));
  set_cell(*this, 80, reinterpret_cast<void*>(&memcpy));
  set_cell(*this, 88, reinterpret_cast<void*>(&memmove));
  set_cell(*this, 96, reinterpret_cast<void*>(&memset));
  set_cell(*this, 104, reinterpret_cast<void*>(&memcmp));
  set_cell(*this, 112, reinterpret_cast<void*>(&cell_frame_handler));
  set_cell(*this, 128, reinterpret_cast<void*>(&cell_thread_id));
  set_cell(*this, 136, reinterpret_cast<void*>(&cell_sleep));
  set_cell(*this, 144, reinterpret_cast<void*>(&cell_acquire));
  set_cell(*this, 152, reinterpret_cast<void*>(&cell_release));
#endif
  set_cell(*this, 48, reinterpret_cast<void*>(&cell_alloc));
  set_cell(*this, 56, reinterpret_cast<void*>(&cell_free));
  set_cell(*this, 64, reinterpret_cast<void*>(&cell_realloc));
  set_cell(*this, 160, reinterpret_cast<void*>(&cell_qpc));
  set_cell(*this, 168, reinterpret_cast<void*>(&cell_qpf));
  set_cell(*this, 176, reinterpret_cast<void*>(&cell_debug));
  for (int offset = 184; offset <= 224; offset += 8) set_cell(*this, offset, file_cell(offset));
}

void Host::set_time_us(uint64_t us) { g_counter.store(static_cast<int64_t>(us) * (FREQUENCY / 1000000)); }
void Host::advance_ms(uint64_t ms) { g_counter.fetch_add(static_cast<int64_t>(ms) * (FREQUENCY / 1000)); }
// Division drops the part of a microsecond: 25 ticks read as 2.
uint64_t Host::now_us() const { return static_cast<uint64_t>(g_counter.load() / (FREQUENCY / 1000000)); }

void Host::clear_debug() {
  std::lock_guard<std::mutex> lock(mu_);
  debug_.clear();
}

std::vector<std::string> Host::debug_lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return debug_;
}

// Cuts each line behind its first "] ", so "[12] ready\n" becomes "ready"; a line without that
// mark loses just its line end. The lock is taken inside debug_lines(), and holding it here as
// well would deadlock, as mu_ is not recursive.
std::vector<std::string> Host::log_texts() const {
  std::vector<std::string> out;
  for (const auto& l : debug_lines()) {
    size_t start = l.find("] ");
    std::string text = start == std::string::npos ? l : l.substr(start + 2);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    out.push_back(std::move(text));
  }
  return out;
}

void Host::add_debug(const char* text) {
  // The echo goes out before the line is stored, and outside the lock.
  if (echo_debug) std::fputs(text, stderr);
  std::lock_guard<std::mutex> lock(mu_);
  debug_.emplace_back(text);
}

std::string program_folder() {
#if defined(_WIN32)
  char buf[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  std::string exe(buf, n);
#else
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf));
  // readlink adds no terminator, so its result gives the length. A failure gives an empty path,
  // and the folder is then empty too, which makes later paths relative to the working directory.
  std::string exe(buf, n > 0 ? static_cast<size_t>(n) : 0);
#endif
  return exe.substr(0, exe.find_last_of("/\\") + 1);
}

namespace {
// Beside the program, or one folder up (the simulator in dist/dev/, the product in dist/).
std::string beside_program(const std::string& file) {
  std::string dir = program_folder();
  std::string beside = dir + file;
  // The size test also protects dir.size() - 2 below from wrapping around.
  if (std::ifstream(beside).good() || dir.size() < 2) return beside;
  // The search starts before the trailing separator: "/x/dist/dev/" gives "/x/dist/". If the file
  // is in neither folder, the path beside the program is returned, so a later error names that
  // one.
  std::string parent = dir.substr(0, dir.find_last_of("/\\", dir.size() - 2) + 1);
  std::string above = parent + file;
  return std::ifstream(above).good() ? above : beside;
}
}  // namespace

std::string default_library_path() {
  // The variable wins over the search and is returned as it is, without a look at whether the file
  // exists.
  if (const char* env = std::getenv("PLINX_LIB")) return env;
  return beside_program(PLINX_LIBRARY_NAME);
}

std::string library_named(const std::string& name) {
#if defined(_WIN32)
  return beside_program(name + ".dll");
#else
  return beside_program("lib" + name + ".so");
#endif
}

#if defined(_WIN32)
namespace {
// A loaded DLL cannot be deleted: the copies are let go and deleted when the process exits,
// and copies that an earlier process left behind (it crashed) are deleted at the first load.
std::mutex g_copies_mu;
std::vector<std::pair<HMODULE, std::string>> g_copies;

// Each module is released before its file is deleted, since Windows refuses to delete a DLL that
// is still loaded.
void release_copies() {
  std::lock_guard<std::mutex> lock(g_copies_mu);
  for (auto& [module, path] : g_copies) {
    FreeLibrary(module);
    DeleteFileA(path.c_str());
  }
  g_copies.clear();
}

void delete_stale_copies(const std::string& temp) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((temp + "plinx-copy-*.dll").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do DeleteFileA((temp + found.cFileName).c_str());  // one still loaded by a running process stays
  while (FindNextFileA(h, &found));
  FindClose(h);
}
}  // namespace
#endif

ModCopy::ModCopy(HostOptions options, std::string library_path) : options_(std::move(options)) {
  std::string bytes;
  // An empty string from either check means no problem. Both run before anything is written, so a
  // bad library leaves no copy behind.
  std::string why = read_library_file(library_path, bytes);
  if (why.empty()) why = library_problem(bytes);
  if (!why.empty()) throw std::runtime_error(library_path + ": " + why);
  // A fresh copy per load, as a hot-reloading host does: each copy has its own state.
  int serial = g_copy_serial.fetch_add(1);
#if defined(_WIN32)
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  // Just the first load in the process cleans up and registers the exit handler. The cleanup comes
  // before this load writes its own copy, whose name matches the same pattern.
  if (serial == 0) {
    delete_stale_copies(temp);
    std::atexit(&release_copies);
  }
  // Process id and serial together keep the names of parallel processes and of repeated loads
  // apart.
  copy_path_ =
      std::string(temp) + "plinx-copy-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial) + ".dll";
  {
    std::ofstream out(copy_path_, std::ios::binary);
    if (!(out << bytes) || !out.flush())
      throw std::runtime_error("cannot write the copy " + copy_path_ + " of " + library_path);
  }
  handle_ = LoadLibraryA(copy_path_.c_str());
  if (handle_ == nullptr) {
    DeleteFileA(copy_path_.c_str());
    throw std::runtime_error(library_path + ": Windows cannot load it (error " + std::to_string(GetLastError()) + ")");
  }
  std::lock_guard<std::mutex> lock(g_copies_mu);
  g_copies.emplace_back(static_cast<HMODULE>(handle_), copy_path_);
#else
  copy_path_ = (std::filesystem::temp_directory_path() / "plinx-copy-").string() + std::to_string(getpid()) + "-" +
               std::to_string(serial) + ".so";
  {
    // The inner block closes the stream before the file is loaded, and the flush makes a write
    // error show up here.
    std::ofstream out(copy_path_, std::ios::binary);
    if (!(out << bytes) || !out.flush()) {
      ::unlink(copy_path_.c_str());
      throw std::runtime_error("cannot write the copy " + copy_path_ + " of " + library_path);
    }
  }
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the symbols of one copy from serving libraries loaded later.
  handle_ = dlopen(copy_path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The mapping outlives the file: nothing is left behind however the process ends.
  ::unlink(copy_path_.c_str());
  if (handle_ == nullptr) throw std::runtime_error(library_path + ": " + dlerror());
#endif
  // The lookups come before fill_link(), which writes through link_. The constructor does not run
  // early_init(); that is left to the caller.
  link_ = static_cast<unsigned char*>(symbol("PLINX_LINK"));
  game_table_ = static_cast<void**>(symbol("PLINX_GAME_TABLE"));
  hook_ = symbol("plinx_input_hook");
  early_init_ = reinterpret_cast<void (*)()>(symbol("plinx_early_init"));
  queue_action_ = reinterpret_cast<int32_t (*)(const uint8_t*, size_t)>(symbol("plinx_queue_action"));
  unload_ = reinterpret_cast<int32_t (*)()>(symbol("plinx_unload"));
  fill_link();
  enter_library_thread();
}

// The library stays mapped: a stopped copy may still be called, as in a real host.
ModCopy::~ModCopy() = default;

void* ModCopy::symbol(const char* name) const {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

void fill_link_record(unsigned char* link, const HostOptions& options, void* continue_fn) {
  put<uint64_t>(link, 16, options.image_base);
  put<uint64_t>(link, 24, reinterpret_cast<uint64_t>(continue_fn));
  put<uint32_t>(link, 40, options.build_stamp);
  // The count sits in the upper half and the index in the lower: count 3 with index 1 gives
  // 0x00030001.
  put<uint32_t>(link, 44, static_cast<uint32_t>(options.mod_count) << 16 | options.mod_index);
  // The 23 cells fill offsets 48 to 231, right up to the settings text. Each holds the address of
  // a host word, not the function itself, so changing a word in cell_words reaches every copy
  // whose record was filled here.
  for (int i = 0; i < 23; ++i) put<uint64_t>(link, 48 + 8 * i, reinterpret_cast<uint64_t>(&Host::get().cell_words[i]));
  // Text beyond 4096 bytes is cut. A terminator is added only when there is room, so a text of
  // 4096 bytes or more fills the field without one.
  size_t n = std::min<size_t>(options.settings_text.size(), 4096);
  std::memcpy(link + 232, options.settings_text.data(), n);
  if (n < 4096) link[232 + n] = 0;
  // The ready word is written last, after the fields it stands for.
  put<uint32_t>(link, 12, options.host_ready ? 1u : 0u);
}

void* game_cheat_input_address() { return reinterpret_cast<void*>(&game_cheat_input); }

void ModCopy::fill_link() { fill_link_record(link_, options_, reinterpret_cast<void*>(&game_cheat_input)); }

// Stores just the pointer, so the table must stay alive for as long as the library may read it.
void ModCopy::set_game_table(const void* table) { *game_table_ = const_cast<void*>(table); }
// Replaces the address that fill_link() put at offset 24, which is the simulator's own
// game_cheat_input.
void ModCopy::set_continue(void* fn) { put<uint64_t>(link_, 24, reinterpret_cast<uint64_t>(fn)); }

// Every way in sets up the calling thread as a Windows thread would be.
void* ModCopy::hook_address() const {
  enter_library_thread();
  return hook_;
}

void ModCopy::early_init() {
  enter_library_thread();
  early_init_();
}
int32_t ModCopy::queue_action(std::string_view name) {
  enter_library_thread();
  // The name goes over as pointer and length, so it needs no terminator.
  return queue_action_(reinterpret_cast<const uint8_t*>(name.data()), name.size());
}
int32_t ModCopy::unload() {
  enter_library_thread();
  return unload_();
}

void ModCopy::frame() {
  enter_library_thread();
  auto hook = reinterpret_cast<uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t)>(hook_);
  // The arguments are fixed and the result is dropped. game_calls() rises only if the hook goes on
  // to game_cheat_input.
  hook(1, 2, 3, 4);
}

// The counter belongs to the process, not to this copy, and is not reset here; compare the values
// before and after a step.
uint64_t ModCopy::game_calls() const { return g_game_calls.load(); }

}  // namespace gamesim
