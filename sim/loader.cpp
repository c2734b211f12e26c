/*
 * Gives a Linux process the parts of Windows that library code looks for: a thread block behind
 * GS, a loader list of modules, and in-memory PE images whose exports lead to local replacements
 * of the memory, environment, key and window calls. A Loader owns one thread block, its
 * environment block and loader data, and the images it maps; Loader::process() is the shared one,
 * filled on its first call. A thread has to enter a loader before library code runs on it, because
 * GS is set per thread. From there a lookup goes from GS to the environment block, the module
 * list, a module's export table and a jump stub. Key and window state is shared by the whole
 * process, so the setters near the end change what the simulated calls answer. On Windows itself,
 * entering a thread does nothing.
 */
#include "sim/loader.h"

#include "framework/rt/winabi.h"
#include "sim/text.h"

#if defined(_WIN32)

namespace gamesim {
// The real thread block is already in GS.
void enter_library_thread() {}
}  // namespace gamesim

#else

#include <asm/prctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

extern char** environ;

namespace gamesim {

// Matches the whole value, so a known protection combined with a modifier bit also ends in -1.
// Callers test for a negative result before they hand it to mmap or mprotect.
int page_protection(uint32_t protect) {
  using namespace plinx::winabi;
  switch (protect) {
    case WIN_PAGE_NOACCESS:
      return PROT_NONE;
    case WIN_PAGE_READONLY:
      return PROT_READ;
    case WIN_PAGE_READWRITE:
    // The memory handed out here is private to the process, so copy-on-write comes down to plain
    // read and write.
    case WIN_PAGE_WRITECOPY:
      return PROT_READ | PROT_WRITE;
    case WIN_PAGE_EXECUTE:
      return PROT_EXEC;
    case WIN_PAGE_EXECUTE_READ:
      return PROT_READ | PROT_EXEC;
    case WIN_PAGE_EXECUTE_READWRITE:
    case WIN_PAGE_EXECUTE_WRITECOPY:
      return PROT_READ | PROT_WRITE | PROT_EXEC;
    default:
      return -1;
  }
}

namespace {

constexpr uint64_t PAGE = 4096;
constexpr uint64_t GRANULARITY = 65536;  // Windows' allocation granularity

// Leaves multiples alone: with 4096, 0 stays 0, 4096 stays 4096 and 4097 becomes 8192. The sum
// must not overflow 64 bits.
uint64_t round_up(uint64_t v, uint64_t to) { return (v + to - 1) / to * to; }
uint64_t round_down(uint64_t v, uint64_t to) { return v / to * to; }

// Copies bytes instead of storing through a cast pointer, because some fields are unaligned, such
// as the jump target at offset 6 of a stub. Nothing checks that `at` plus the size fits; the
// caller must know it.
template <class T>
void put(std::vector<uint8_t>& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof(T));
}
template <class T>
void put(unsigned char* b, size_t at, T v) {
  std::memcpy(b + at, &v, sizeof(T));
}

std::string narrow(const char16_t* p) { return gamesim::narrow(wide_c(p)); }

// ---- kernelbase.dll over Linux ----

using namespace plinx::winabi;

// Windows has no write-only protection, so w without r is reported as readable too. A mapped page
// without any access becomes NOACCESS, which is not zero and so stays distinct from the 0 that
// current_protection gives for an unmapped address.
uint32_t windows_protection(bool r, bool w, bool x) {
  if (x) return w ? WIN_PAGE_EXECUTE_READWRITE : r ? WIN_PAGE_EXECUTE_READ : WIN_PAGE_EXECUTE;
  if (w) return WIN_PAGE_READWRITE;
  return r ? WIN_PAGE_READONLY : WIN_PAGE_NOACCESS;
}

// Regions that VirtualAlloc reserved: base to size.
std::mutex g_regions_mu;
// Guarded by the mutex above. Which pages are committed is not recorded here; that shows only in
// their kernel protection.
std::map<uint64_t, uint64_t> g_regions;

// Finds the last region starting at or before `begin`, then checks that it reaches `end`. With a
// region at 0x10000 of 0x3000 bytes, 0x11000 to 0x13000 is inside and 0x11000 to 0x14000 is not. A
// range across two adjoining regions is refused. The caller holds g_regions_mu while it uses the
// answer.
const std::pair<const uint64_t, uint64_t>* region_holding(uint64_t begin, uint64_t end) {
  auto it = g_regions.upper_bound(begin);
  if (it == g_regions.begin()) return nullptr;
  --it;
  return end <= it->first + it->second ? &*it : nullptr;
}

// Either commits pages in a region already recorded, or maps a new region and records it. Type
// bits other than commit and reserve are ignored.
void* sim_virtual_alloc(void* address, size_t size, uint32_t type, uint32_t protect) {
  int prot = page_protection(protect);
  uint32_t kind = type & (WIN_MEM_COMMIT | WIN_MEM_RESERVE);
  if (size == 0 || prot < 0 || kind == 0) return nullptr;
  auto at = reinterpret_cast<uint64_t>(address);
  std::lock_guard<std::mutex> lock(g_regions_mu);
  // A commit without an address has no reservation to refer to, so it takes the path below and
  // makes its own region.
  if ((kind & WIN_MEM_RESERVE) == 0 && at != 0) {
    // Committing inside an earlier reservation: the pages keep their contents.
    uint64_t begin = round_down(at, PAGE), end = round_up(at + size, PAGE);
    // Each page the range touches is changed: 0x1000 bytes at 0x11800 cover the two pages from
    // 0x11000 to 0x13000. The check keeps mprotect away from memory that VirtualAlloc did not hand
    // out.
    if (region_holding(begin, end) == nullptr) return nullptr;
    if (mprotect(reinterpret_cast<void*>(begin), end - begin, prot) != 0) return nullptr;
    return reinterpret_cast<void*>(begin);
  }
  // Pages that are only reserved stay inaccessible until a later commit gives them a protection.
  int initial = (kind & WIN_MEM_COMMIT) ? prot : PROT_NONE;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  uint64_t base, length;
  if (at != 0) {
    // The start moves down to a 64 KiB boundary and the length grows to match: 0x1000 bytes at
    // 0x12345 give base 0x10000 and length 0x4000.
    base = round_down(at, GRANULARITY);
    length = round_up(at + size, PAGE) - base;
    // A plain MAP_FIXED would silently replace whatever is mapped there; this flag makes the call
    // fail instead.
    void* p = mmap(reinterpret_cast<void*>(base), length, initial, flags | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (reinterpret_cast<uint64_t>(p) != base) {  // a kernel without MAP_FIXED_NOREPLACE
      munmap(p, length);
      return nullptr;
    }
  } else {
    length = round_up(size, PAGE);
    // Over-allocate and trim, for the 64 KiB alignment Windows gives.
    void* p = mmap(nullptr, length + GRANULARITY, initial, flags, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto raw = reinterpret_cast<uint64_t>(p);
    // For example, raw 0x3000 and length 0x5000 map up to 0x18000. The base becomes 0x10000, so
    // 0xD000 bytes go in front and 0x3000 behind. An already aligned raw loses nothing in front
    // and the full 64 KiB behind.
    base = round_up(raw, GRANULARITY);
    if (base > raw) munmap(p, base - raw);
    uint64_t tail = raw + length + GRANULARITY - (base + length);
    if (tail > 0) munmap(reinterpret_cast<void*>(base + length), tail);
  }
  // The trimmed length is what a release unmaps later, and this record is what lets later commits
  // and decommits through.
  g_regions[base] = length;
  return reinterpret_cast<void*>(at != 0 ? round_down(at, PAGE) : base);
}

// Release unmaps a region and forgets it; decommit drops the contents but keeps the record, so the
// pages can be committed again. Any other type, including both flags together, fails with 0.
int sim_virtual_free(void* address, size_t size, uint32_t type) {
  auto at = reinterpret_cast<uint64_t>(address);
  std::lock_guard<std::mutex> lock(g_regions_mu);
  if (type == WIN_MEM_RELEASE) {
    auto it = g_regions.find(at);
    // A release takes the exact base and size 0. An address inside a region is not a key of the
    // map and fails.
    if (size != 0 || it == g_regions.end()) return 0;
    munmap(address, it->second);
    g_regions.erase(it);
    return 1;
  }
  if (type == WIN_MEM_DECOMMIT) {
    uint64_t begin = round_down(at, PAGE);
    // The 0 is a placeholder: size 0 means the whole region, whose end is looked up below and
    // which has to be named by its base.
    uint64_t end = size == 0 ? 0 : round_up(at + size, PAGE);
    if (size == 0) {
      auto it = g_regions.find(at);
      if (it == g_regions.end()) return 0;
      end = at + it->second;
    }
    // This has to come before the mapping below, because MAP_FIXED replaces whatever lies in the
    // range, whoever owns it.
    if (region_holding(begin, end) == nullptr) return 0;
    // Fresh inaccessible pages: the old contents are gone, as after a decommit.
    void* p = mmap(reinterpret_cast<void*>(begin), end - begin, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    return p == MAP_FAILED ? 0 : 1;
  }
  return 0;
}

// The protection of the page holding `address`, from the kernel's own map; 0 when unmapped.
uint32_t current_protection(uint64_t address) {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return 0;
  uint32_t result = 0;
  // A line with a long path can arrive in pieces. The first piece holds the addresses and
  // permissions, and a remainder that does not parse as such is skipped.
  char line[512];
  while (std::fgets(line, sizeof(line), maps) != nullptr) {
    unsigned long begin = 0, end = 0;
    char perms[8] = {};
    if (std::sscanf(line, "%lx-%lx %7s", &begin, &end, perms) != 3) continue;
    // The end address is exclusive: a mapping from 0x1000 to 0x3000 holds 0x2FFF but not 0x3000.
    if (address >= begin && address < end) {
      result = windows_protection(perms[0] == 'r', perms[1] == 'w', perms[2] == 'x');
      break;
    }
  }
  std::fclose(maps);
  return result;
}

// Works on any mapped page, not just on those from sim_virtual_alloc, so module images can be
// changed through it too. The old protection reported is that of the first page, even when the
// range covers pages that differ, and it is written only on success.
int sim_virtual_protect(void* address, size_t size, uint32_t protect, uint32_t* old_protect) {
  int prot = page_protection(protect);
  if (prot < 0 || old_protect == nullptr || size == 0) return 0;
  auto at = reinterpret_cast<uint64_t>(address);
  uint64_t begin = round_down(at, PAGE), end = round_up(at + size, PAGE);
  // Has to be read before mprotect, which overwrites the answer.
  uint32_t old = current_protection(begin);
  if (old == 0) return 0;
  if (mprotect(reinterpret_cast<void*>(begin), end - begin, prot) != 0) return 0;
  *old_protect = old;
  return 1;
}

// x86 keeps instruction fetches coherent with stores; Windows answers TRUE as well.
int sim_flush_instruction_cache(void*, const void*, size_t) { return 1; }
// Windows answers with this constant pseudo handle, not with a real one that would need closing.
void* sim_get_current_process() { return reinterpret_cast<void*>(intptr_t{-1}); }
uint32_t sim_get_current_process_id() { return static_cast<uint32_t>(getpid()); }

// Windows' environment names ignore case; the answer counts UTF-16 units.
uint32_t sim_get_environment_variable_w(const char16_t* name, char16_t* buffer, uint32_t size) {
  if (name == nullptr || *name == 0) return 0;
  std::string wanted = narrow(name);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    // Equal lengths are settled first, so the loop below can index both strings up to `eq`.
    if (eq == std::string_view::npos || eq != wanted.size()) continue;
    bool same = true;
    for (size_t i = 0; i < eq && same; ++i)
      same = std::tolower(static_cast<unsigned char>(entry[i])) == std::tolower(static_cast<unsigned char>(wanted[i]));
    if (!same) continue;
    std::u16string value = widen(entry.substr(eq + 1));
    // The result has two meanings. For the value "abc", a buffer of 3 units is left untouched and
    // the answer is 4, the space needed with the terminator; a buffer of 4 is filled and the
    // answer is 3. A variable that is set but empty gives 0 when the buffer has room, the same as
    // a missing one.
    if (buffer == nullptr || size < value.size() + 1) return static_cast<uint32_t>(value.size() + 1);
    std::copy(value.begin(), value.end(), buffer);
    buffer[value.size()] = 0;
    return static_cast<uint32_t>(value.size());
  }
  return 0;
}

// ---- user32.dll and win32u.dll ----

std::atomic<uint8_t> g_keys_down[256];
std::atomic<uint8_t> g_keys_pressed[256];  // since the last GetAsyncKeyState of that key

// Bit 15 tells that the key is down now, bit 0 that it went down since the last call for this
// code. The exchange reads and clears the second in one step, so a press is reported once even
// when threads poll together.
int16_t sim_get_async_key_state(int vk) {
  if (vk < 0 || vk > 255) return 0;
  bool down = key_down(vk);
  bool pressed = g_keys_pressed[vk].exchange(0) != 0;
  return static_cast<int16_t>((down ? 0x8000 : 0) | (pressed ? 1 : 0));
}

using WindowProc = intptr_t (*)(void*, uint32_t, uintptr_t, intptr_t);

constexpr int GWLP_WNDPROC = -4, GWLP_HINSTANCE = -6, GWLP_ID = -12, GWL_STYLE = -16, GWL_EXSTYLE = -20,
              GWLP_USERDATA = -21;

// `longs` maps a GetWindowLongPtrW index to its value. The entries made at the start are all there
// will be: reading or setting another index answers 0 and adds nothing.
struct Window {
  uint32_t process = 0;
  uint32_t thread = 0;
  std::map<int, intptr_t> longs;
};

// Guards the window table and the recorded messages. It is not recursive, so a window procedure
// has to be called with it released.
std::mutex g_windows_mu;
std::vector<WindowMessage> g_game_messages;

constexpr uint64_t GAME_WINDOW = 0x000A0B2C;
constexpr uint64_t OTHER_WINDOW = 0x00030F1E;
std::atomic<uint64_t> g_foreground{GAME_WINDOW};

// The procedure the game window starts with. It records the message so that a caller can see what
// got through to the game, and it locks g_windows_mu itself.
intptr_t game_window_procedure(void*, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  std::lock_guard<std::mutex> lock(g_windows_mu);
  g_game_messages.push_back({message, wparam, lparam});
  return 0;
}

// Built on the first call, and the thread making that call becomes the game window's thread.
// Callers hold g_windows_mu while they use the table; the first call, inside Loader::process(),
// just builds it.
std::map<uint64_t, Window>& windows() {
  static std::map<uint64_t, Window> table = [] {
    std::map<uint64_t, Window> t;
    Window& game = t[GAME_WINDOW];
    game.process = static_cast<uint32_t>(getpid());
    game.thread = static_cast<uint32_t>(syscall(SYS_gettid));
    game.longs = {{GWLP_WNDPROC, reinterpret_cast<intptr_t>(&game_window_procedure)},
                  {GWLP_HINSTANCE, 0x140000000},
                  {GWLP_ID, 0},
                  {GWL_STYLE, 0x16CF0000},  // WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
                  {GWL_EXSTYLE, 0x00000100},
                  {GWLP_USERDATA, 0}};
    Window& other = t[OTHER_WINDOW];
    other.process = 4;
    other.thread = 8;
    other.longs = {{GWLP_WNDPROC, 0},       {GWLP_HINSTANCE, 0}, {GWLP_ID, 0},
                   {GWL_STYLE, 0x14CF0000}, {GWL_EXSTYLE, 0},    {GWLP_USERDATA, 0}};
    return t;
  }();
  return table;
}

void* sim_get_foreground_window() { return reinterpret_cast<void*>(g_foreground.load()); }

// An unknown window gives 0 and leaves `*process` as it was.
uint32_t sim_get_window_thread_process_id(void* hwnd, uint32_t* process) {
  std::lock_guard<std::mutex> lock(g_windows_mu);
  auto it = windows().find(reinterpret_cast<uint64_t>(hwnd));
  if (it == windows().end()) return 0;
  if (process != nullptr) *process = it->second.process;
  return it->second.thread;
}

// 0 stands for an unknown window, an unknown index and a stored zero alike.
intptr_t sim_get_window_long_ptr_w(void* hwnd, int index) {
  std::lock_guard<std::mutex> lock(g_windows_mu);
  auto it = windows().find(reinterpret_cast<uint64_t>(hwnd));
  if (it == windows().end()) return 0;
  auto field = it->second.longs.find(index);
  return field == it->second.longs.end() ? 0 : field->second;
}

// Windows refuses to change another process's window.
intptr_t sim_set_window_long_ptr_w(void* hwnd, int index, intptr_t value) {
  std::lock_guard<std::mutex> lock(g_windows_mu);
  auto it = windows().find(reinterpret_cast<uint64_t>(hwnd));
  if (it == windows().end() || it->second.process != static_cast<uint32_t>(getpid())) return 0;
  auto field = it->second.longs.find(index);
  if (field == it->second.longs.end()) return 0;
  // The old value goes back to the caller, so code that installs its own window procedure can pass
  // messages on to the one before it through CallWindowProcW.
  intptr_t previous = field->second;
  field->second = value;
  return previous;
}

// Takes no lock, since `previous` may be game_window_procedure, which locks g_windows_mu.
intptr_t sim_call_window_proc_w(WindowProc previous, void* hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return previous != nullptr ? previous(hwnd, message, wparam, lparam) : 0;
}

template <class F>
void* fn(F* f) {
  return reinterpret_cast<void*>(f);
}

// Runs at the start and again at each reload. An unloaded image stays mapped, so the reloaded
// module gets a different base address.
void add_user32(Loader& l) {
  // GetForegroundWindow goes on to win32u's system call stub, as in current Windows.
  l.add_module("USER32.dll",
               {{"CallWindowProcW", fn(&sim_call_window_proc_w)},
                {"GetAsyncKeyState", fn(&sim_get_async_key_state)},
                {"GetWindowLongPtrW", fn(&sim_get_window_long_ptr_w)},
                {"GetWindowThreadProcessId", fn(&sim_get_window_thread_process_id)},
                {"SetWindowLongPtrW", fn(&sim_set_window_long_ptr_w)}},
               {{"GetForegroundWindow", "win32u.NtUserGetForegroundWindow"}});
}

// ---- The loader structures ----

// Offsets in the thread block, the environment block, the loader data and a list entry.
constexpr size_t TEB_SELF = 0x30, TEB_PROCESS_ID = 0x40, TEB_PEB = 0x60;
constexpr size_t PEB_IMAGE_BASE = 0x10, PEB_LDR = 0x18;
constexpr size_t LDR_LENGTH = 0x00, LDR_INITIALIZED = 0x04, LDR_LISTS = 0x10;  // three list heads, 16 bytes each
// The three links fill 0x00 to 0x2F. List k points at entry + 16 * k, not at the start of the
// entry; for the first list the two are the same, which Impl::find relies on.
constexpr size_t ENTRY_LISTS = 0x00, ENTRY_DLL_BASE = 0x30, ENTRY_SIZE_OF_IMAGE = 0x40, ENTRY_FULL_NAME = 0x48,
                 ENTRY_BASE_NAME = 0x58, ENTRY_LOAD_COUNT = 0x6C;

// What enter_thread last put into this thread's GS. Null means the thread has not entered yet,
// even if it inherited a GS base from its creator.
thread_local const void* t_gs_block = nullptr;

// Every thread block handed out. A new thread starts with its creator's GS base, so finding
// one of these there is no conflict.
std::mutex g_blocks_mu;
std::set<uint64_t> g_blocks;

bool is_our_block(uint64_t base) {
  std::lock_guard<std::mutex> lock(g_blocks_mu);
  return g_blocks.count(base) != 0;
}

// Appends to a circular list with the forward link at offset 0 and the back link at 8. It also
// works on an empty list, where `last` is the head itself. The node must be complete before the
// call, because walkers can reach it as soon as the last store is done.
void link_after(unsigned char* node, unsigned char* last, unsigned char* head) {
  put<void*>(node, 0, head);
  put<void*>(node, 8, last);
  put<void*>(head, 8, node);
  // Publish last: a walker sees the whole entry or none of it.
  __atomic_store_n(reinterpret_cast<unsigned char**>(last), node, __ATOMIC_RELEASE);
}

// The node keeps its own links, so a walker standing on it can still go on to the rest of the
// list.
void unlink(unsigned char* node) {
  unsigned char* next;
  unsigned char* prev;
  std::memcpy(&next, node, 8);
  std::memcpy(&prev, node + 8, 8);
  __atomic_store_n(reinterpret_cast<unsigned char**>(prev), next, __ATOMIC_RELEASE);
  put<void*>(next, 8, prev);
}

// Writes the length in bytes without and with the terminator, then the pointer: "win32u.dll" has
// 10 units, so 20 and 22. The text is not copied, so `s` must stay in place unchanged as long as
// the entry is used.
void set_unicode_string(unsigned char* at, const std::u16string& s) {
  put<uint16_t>(at, 0, static_cast<uint16_t>(s.size() * 2));
  put<uint16_t>(at, 2, static_cast<uint16_t>(s.size() * 2 + 2));
  put<const char16_t*>(at, 8, s.c_str());
}

// `size_of_image` covers the image rounded up to whole pages, at least one even when `bytes` is
// empty. `mapped` adds the trap page and is the length munmap needs. A failed mapping ends the
// process, so callers get no null.
void* map_image(const std::vector<uint8_t>& bytes, size_t& mapped, uint32_t& size_of_image) {
  size_of_image = static_cast<uint32_t>(round_up(std::max<size_t>(bytes.size(), 1), PAGE));
  mapped = size_of_image + PAGE;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    std::perror("mmap");
    std::abort();
  }
  std::memcpy(p, bytes.data(), bytes.size());
  // Readable and executable like a mapped DLL; the page after it traps any read past the end.
  mprotect(p, size_of_image, PROT_READ | PROT_EXEC);
  mprotect(static_cast<unsigned char*>(p) + size_of_image, PAGE, PROT_NONE);
  return p;
}

}  // namespace

// Builds the image as it lies in memory, so an RVA is also an index into the returned bytes.
// Function slots hold the exports first and then the forwarders, both in the order given. Every
// table's place depends on the counts, so names are collected before any address is worked out.
std::vector<uint8_t> build_pe_image(std::string_view module_name, const std::vector<ModuleExport>& exports,
                                    const std::vector<ModuleForwarder>& forwarders) {
  // .rdata at 0x1000: directory, functions, names, ordinals, then the strings; .text after.
  const uint32_t function_count = static_cast<uint32_t>(exports.size() + forwarders.size());
  // Keeps a name tied to its function slot while the names are sorted.
  struct Named {
    std::string name;
    uint16_t index;
  };
  std::vector<Named> named;
  // An export without a name keeps its function slot but gets no name entry, so it can be reached
  // by ordinal alone.
  for (size_t i = 0; i < exports.size(); ++i)
    if (!exports[i].name.empty()) named.push_back({exports[i].name, static_cast<uint16_t>(i)});
  for (size_t i = 0; i < forwarders.size(); ++i)
    named.push_back({forwarders[i].name, static_cast<uint16_t>(exports.size() + i)});
  // Lookups may search the name table by halves, which needs the names in byte order.
  std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.name < b.name; });

  const uint32_t dir = PE_EXPORT_DIRECTORY;
  // With the directory at 0x1000 and three named functions, the functions start at 0x1028, the
  // names at 0x1034, the ordinals at 0x1040 and the strings at 0x1046.
  const uint32_t functions = dir + 40;
  const uint32_t names = functions + 4 * function_count;
  const uint32_t ordinals = names + 4 * static_cast<uint32_t>(named.size());
  uint32_t strings = ordinals + 2 * static_cast<uint32_t>(named.size());
  std::vector<uint8_t> rdata;  // the bytes from `strings` on
  // Returns the address the string will have in the image. `strings` must be final before the
  // first call, as the bytes are copied to that place only at the end.
  auto add_string = [&](std::string_view s) {
    uint32_t rva = strings + static_cast<uint32_t>(rdata.size());
    rdata.insert(rdata.end(), s.begin(), s.end());
    rdata.push_back(0);
    return rva;
  };
  uint32_t module_name_rva = add_string(module_name);
  std::vector<uint32_t> name_rvas;
  for (auto& n : named) name_rvas.push_back(add_string(n.name));
  std::vector<uint32_t> forward_rvas;
  for (auto& f : forwarders) forward_rvas.push_back(add_string(f.target));
  // The directory's range includes the strings on purpose: a function address inside it is read as
  // a forwarder's text, one outside it as code. The stubs therefore start at or after this end, on
  // a page boundary.
  const uint32_t dir_end = strings + static_cast<uint32_t>(rdata.size());
  const uint32_t text = static_cast<uint32_t>(round_up(dir_end, PAGE));
  // The added 1 leaves .text at least one page even without exports.
  const uint32_t size_of_image = static_cast<uint32_t>(round_up(text + 16 * exports.size() + 1, PAGE));

  std::vector<uint8_t> b(size_of_image, 0);
  put<uint16_t>(b, 0, 0x5A4D);  // "MZ"
  put<uint32_t>(b, 0x3C, PE_NT_HEADERS);
  const uint32_t nt = PE_NT_HEADERS;
  put<uint32_t>(b, nt, 0x00004550);   // "PE\0\0"
  put<uint16_t>(b, nt + 4, 0x8664);   // AMD64
  put<uint16_t>(b, nt + 6, 2);        // sections
  put<uint16_t>(b, nt + 20, 0xF0);    // SizeOfOptionalHeader
  put<uint16_t>(b, nt + 22, 0x2022);  // executable, large-address aware, DLL
  const uint32_t opt = nt + 24;
  put<uint16_t>(b, opt, 0x20B);
  put<uint32_t>(b, opt + 4, 16 * static_cast<uint32_t>(exports.size()));  // SizeOfCode
  put<uint32_t>(b, opt + 20, text);                                       // BaseOfCode
  // Only the preferred base. The image is mapped wherever mmap puts it and needs no relocation,
  // since its tables hold RVAs and the stubs hold absolute addresses outside the image.
  put<uint64_t>(b, opt + 24, 0x180000000);                                // ImageBase
  put<uint32_t>(b, opt + 32, 0x1000);                                     // SectionAlignment
  put<uint32_t>(b, opt + 36, 0x200);                                      // FileAlignment
  put<uint16_t>(b, opt + 40, 10);                                         // OS version 10.0
  put<uint16_t>(b, opt + 48, 10);                                         // subsystem version 10.0
  put<uint32_t>(b, opt + 56, size_of_image);
  put<uint32_t>(b, opt + 60, 0x400);   // SizeOfHeaders
  put<uint16_t>(b, opt + 68, 3);       // console subsystem
  put<uint16_t>(b, opt + 70, 0x4160);  // high-entropy VA, dynamic base, NX compatible, guard CF
  // 16 directory entries of 8 bytes after the first 112 bytes make 240, the 0xF0 given as the
  // optional header's size. The export directory is the first entry; the others stay zero.
  put<uint32_t>(b, opt + 108, 16);     // NumberOfRvaAndSizes
  put<uint32_t>(b, opt + 112, dir);
  put<uint32_t>(b, opt + 116, dir_end - dir);
  const uint32_t sections = opt + 0xF0;
  // Fills one 40-byte section header. The name field has 8 bytes, so a longer name would run into
  // the size. The raw data offset equals the RVA because the image is already laid out as in
  // memory.
  auto section = [&](uint32_t at, const char* name, uint32_t rva, uint32_t size, uint32_t flags) {
    std::memcpy(b.data() + at, name, std::strlen(name));
    put<uint32_t>(b, at + 8, size);
    put<uint32_t>(b, at + 12, rva);
    put<uint32_t>(b, at + 16, static_cast<uint32_t>(round_up(size, 0x200)));
    put<uint32_t>(b, at + 20, rva);
    put<uint32_t>(b, at + 36, flags);
  };
  section(sections, ".text", text, 16 * static_cast<uint32_t>(exports.size()), 0x60000020);
  section(sections + 40, ".rdata", dir, dir_end - dir, 0x40000040);

  put<uint32_t>(b, dir + 12, module_name_rva);
  // Slot 0 is therefore ordinal 1. The ordinal table further down holds the slot numbers without
  // this base.
  put<uint32_t>(b, dir + 16, 1);  // ordinal base
  put<uint32_t>(b, dir + 20, function_count);
  put<uint32_t>(b, dir + 24, static_cast<uint32_t>(named.size()));
  put<uint32_t>(b, dir + 28, functions);
  put<uint32_t>(b, dir + 32, names);
  put<uint32_t>(b, dir + 36, ordinals);
  // A stub takes 16 bytes: 6 for the jump, 8 for the target and 2 of filler. The third export's
  // stub is at text + 32 and its target at text + 38. Being a jump and not a call, it leaves
  // arguments and return address as the caller set them.
  for (size_t i = 0; i < exports.size(); ++i) {
    uint32_t stub = text + 16 * static_cast<uint32_t>(i);
    // jmp qword [rip+0] followed by the absolute target.
    const uint8_t jump[6] = {0xFF, 0x25, 0, 0, 0, 0};
    std::memcpy(b.data() + stub, jump, 6);
    put<uint64_t>(b, stub + 6, reinterpret_cast<uint64_t>(exports[i].function));
    put<uint16_t>(b, stub + 14, 0xCCCC);
    put<uint32_t>(b, functions + 4 * i, stub);
  }
  for (size_t i = 0; i < forwarders.size(); ++i)
    put<uint32_t>(b, functions + 4 * (exports.size() + i), forward_rvas[i]);
  // The two tables run in parallel: entry i of one names the function whose slot is in entry i of
  // the other.
  for (size_t i = 0; i < named.size(); ++i) {
    put<uint32_t>(b, names + 4 * i, name_rvas[i]);
    put<uint16_t>(b, ordinals + 2 * i, named[i].index);
  }
  std::memcpy(b.data() + strings, rdata.data(), rdata.size());
  return b;
}

// The blocks point at each other and GS points at `teb`, so this object must not move while it is
// in use. The same holds for a Module, whose entry points at its own strings.
struct Loader::Impl {
  struct Module {
    alignas(16) unsigned char entry[0x120] = {};
    std::string name;
    std::u16string base_name, full_name;
    void* mapping = nullptr;
    size_t mapped = 0;
  };
  alignas(16) unsigned char teb[0x1000] = {};
  alignas(16) unsigned char peb[0x800] = {};
  alignas(16) unsigned char ldr[0x58] = {};
  // Guards `modules` and changes to the lists. Library code walks the lists without it, which is
  // why links are published with release stores.
  std::mutex mu;
  std::vector<std::unique_ptr<Module> > modules;  // every module ever added, linked or not

  Impl() {
    put<void*>(teb, TEB_SELF, teb);
    put<uint64_t>(teb, TEB_PROCESS_ID, static_cast<uint64_t>(getpid()));
    put<void*>(teb, TEB_PEB, peb);
    put<void*>(peb, PEB_LDR, ldr);
    put<uint64_t>(peb, PEB_IMAGE_BASE, 0);
    put<uint32_t>(ldr, LDR_LENGTH, sizeof(ldr));
    ldr[LDR_INITIALIZED] = 1;
    // An empty list is a head whose two links point at itself.
    for (size_t list = 0; list < 3; ++list) {
      unsigned char* head = ldr + LDR_LISTS + 16 * list;
      put<void*>(head, 0, head);
      put<void*>(head, 8, head);
    }
  }

  // Modules added with add_entry have no mapping of their own, and their memory is left alone.
  ~Impl() {
    for (auto& m : modules)
      if (m->mapping != nullptr) munmap(m->mapping, m->mapped);
  }

  void add(std::string_view name, const void* base, uint32_t size, void* mapping, size_t mapped) {
    auto m = std::make_unique<Module>();
    m->name = std::string(name);
    m->base_name = widen(name);
    m->full_name = u"C:\\Windows\\System32\\" + m->base_name;
    m->mapping = mapping;
    m->mapped = mapped;
    put<const void*>(m->entry, ENTRY_DLL_BASE, base);
    put<uint32_t>(m->entry, ENTRY_SIZE_OF_IMAGE, size);
    // The strings already sit in the heap-allocated module, so these pointers stay good when the
    // unique_ptr moves into the vector.
    set_unicode_string(m->entry + ENTRY_FULL_NAME, m->full_name);
    set_unicode_string(m->entry + ENTRY_BASE_NAME, m->base_name);
    put<uint16_t>(m->entry, ENTRY_LOAD_COUNT, 1);
    std::lock_guard<std::mutex> lock(mu);
    // The head's back link gives the last node, so all three lists keep the order in which modules
    // were added.
    for (size_t list = 0; list < 3; ++list) {
      unsigned char* head = ldr + LDR_LISTS + 16 * list;
      unsigned char* last;
      std::memcpy(&last, head + 8, 8);
      link_after(m->entry + ENTRY_LISTS + 16 * list, last, head);
    }
    modules.push_back(std::move(m));
  }

  // Linked modules by walking the list, as the library does.
  Module* find(std::string_view name) const {
    // The caller holds `mu`. Names are compared with case, and if several linked modules share
    // one, the first added is found. An unlinked module is still in `modules` but cannot be
    // reached from here.
    const unsigned char* head = ldr + LDR_LISTS;
    unsigned char* link;
    std::memcpy(&link, head, 8);
    // Bounded: a test may have bent the links into a loop.
    for (size_t steps = 0; link != nullptr && link != head && steps <= modules.size(); ++steps) {
      for (auto& m : modules)
        if (m->entry == link && m->name == name) return m.get();
      std::memcpy(&link, link, 8);
    }
    return nullptr;
  }
};

Loader::Loader() : impl_(std::make_unique<Impl>()) {
  std::lock_guard<std::mutex> lock(g_blocks_mu);
  g_blocks.insert(reinterpret_cast<uint64_t>(impl_->teb));
}

// Moves just the destroying thread back to the process loader. Other threads that entered this one
// have to leave it before it goes.
Loader::~Loader() {
  // A thread that still points here would read freed memory at its next lookup.
  if (t_gs_block == impl_->teb && this != &process()) process().enter_thread();
}

Loader& Loader::process() {
  static Loader* loader = [] {
    auto* l = new Loader();  // lives as long as the process: library threads may run at exit
    // Forwarders are only text until someone looks them up, so KERNEL32 can name KERNELBASE before
    // that module is added. The setup works on `l`, because calling process() again from inside
    // this initializer would enter it a second time.
    l->add_module("KERNEL32.DLL",
                  {{"FlushInstructionCache", fn(&sim_flush_instruction_cache)},
                   {"GetCurrentProcess", fn(&sim_get_current_process)},
                   {"GetCurrentProcessId", fn(&sim_get_current_process_id)}},
                  {{"GetEnvironmentVariableW", "KERNELBASE.GetEnvironmentVariableW"},
                   {"VirtualAlloc", "KERNELBASE.VirtualAlloc"},
                   {"VirtualFree", "KERNELBASE.VirtualFree"},
                   {"VirtualProtect", "KERNELBASE.VirtualProtect"}});
    l->add_module("KERNELBASE.dll", {{"FlushInstructionCache", fn(&sim_flush_instruction_cache)},
                                     {"GetCurrentProcess", fn(&sim_get_current_process)},
                                     {"GetCurrentProcessId", fn(&sim_get_current_process_id)},
                                     {"GetEnvironmentVariableW", fn(&sim_get_environment_variable_w)},
                                     {"VirtualAlloc", fn(&sim_virtual_alloc)},
                                     {"VirtualFree", fn(&sim_virtual_free)},
                                     {"VirtualProtect", fn(&sim_virtual_protect)}});
    l->add_module("win32u.dll", {{"NtUserGetForegroundWindow", fn(&sim_get_foreground_window)}});
    add_user32(*l);
    windows();  // the game's window belongs to this thread
    return l;
  }();
  return *loader;
}

uint64_t Loader::add_module(std::string_view name, const std::vector<ModuleExport>& exports,
                            const std::vector<ModuleForwarder>& forwarders) {
  return add_image(name, build_pe_image(name, exports, forwarders));
}

// Copies the bytes into a mapping that this loader owns and lists it under `name`. Neither the
// image nor the name is checked, so a duplicate name gives a second entry.
uint64_t Loader::add_image(std::string_view name, const std::vector<uint8_t>& image) {
  size_t mapped = 0;
  uint32_t size = 0;
  void* base = map_image(image, mapped, size);
  impl_->add(name, base, size, base, mapped);
  return reinterpret_cast<uint64_t>(base);
}

// Lists memory that belongs to the caller, which has to keep it alive as long as the entry can be
// found.
void Loader::add_entry(std::string_view name, const void* base, uint32_t size_of_image) {
  impl_->add(name, base, size_of_image, nullptr, 0);
}

// Takes the module off the lists but leaves its image mapped until the loader is destroyed, so
// function addresses fetched earlier still work. A second removal finds nothing and returns false.
bool Loader::remove_module(std::string_view name) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Impl::Module* m = impl_->find(name);
  if (m == nullptr) return false;
  for (size_t list = 0; list < 3; ++list) unlink(m->entry + ENTRY_LISTS + 16 * list);
  return true;
}

// The pointer stays good until the loader is destroyed, even after the module is removed.
void* Loader::entry(std::string_view name) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Impl::Module* m = impl_->find(name);
  return m != nullptr ? m->entry : nullptr;
}

const void* Loader::thread_block() const { return impl_->teb; }

void Loader::enter_thread() const {
  // glibc keeps its thread data behind FS on x86-64 and leaves GS alone; make sure nothing
  // else on this thread has claimed it before taking it over.
  if (t_gs_block == nullptr) {
    unsigned long current = 0;
    // A base of 0 is unclaimed, and one of our own blocks was inherited from the creating thread.
    // Any other value belongs to someone else, and replacing it would break that code.
    if (syscall(SYS_arch_prctl, ARCH_GET_GS, &current) != 0 || (current != 0 && !is_our_block(current))) {
      std::fprintf(stderr, "gamesim: GS base of this thread is already in use (%#lx)\n", current);
      std::abort();
    }
  }
  if (syscall(SYS_arch_prctl, ARCH_SET_GS, reinterpret_cast<unsigned long>(impl_->teb)) != 0) {
    std::perror("arch_prctl(ARCH_SET_GS)");
    std::abort();
  }
  const void* peb;
  // Reads through GS the way library code does, so a base that did not take effect shows here and
  // not as a wild pointer later.
  __asm__ volatile("movq %%gs:0x60, %0" : "=r"(peb));
  if (peb != impl_->peb) {
    std::fprintf(stderr, "gamesim: gs:[0x60] does not read the thread block just set\n");
    std::abort();
  }
  t_gs_block = impl_->teb;
}

// Costs one comparison once the thread is in, so it can be called before each use of library code.
// A thread that entered another Loader is moved to the process-wide one.
void enter_library_thread() {
  Loader& loader = Loader::process();
  if (t_gs_block != loader.thread_block()) loader.enter_thread();
}

void set_key_down(int vk, bool down) {
  if (vk < 0 || vk > 255) return;
  uint8_t was = g_keys_down[vk].exchange(down ? 1 : 0);
  // Only a change from up to down counts as a press, so repeated downs add nothing. A release
  // leaves the mark, and a tap between two polls still shows as 1 in the next answer.
  if (down && was == 0) g_keys_pressed[vk].store(1);
}

bool key_down(int vk) {
  if (vk < 0 || vk > 255) return false;
  auto down = [](int k) { return g_keys_down[k].load() != 0; };
  // 16, 17 and 18 are Shift, Ctrl and Alt without a side, and they count as down when either side
  // is. It does not work backwards: setting 16 leaves 160 and 161 up.
  switch (vk) {
    case 16:
      return down(16) || down(160) || down(161);
    case 17:
      return down(17) || down(162) || down(163);
    case 18:
      return down(18) || down(164) || down(165);
    default:
      return down(vk);
  }
}

// Clears the press marks as well; otherwise the next poll would report a press from before the
// reset.
void release_all_keys() {
  for (int vk = 0; vk < 256; ++vk) {
    g_keys_down[vk].store(0);
    g_keys_pressed[vk].store(0);
  }
}

void set_user32_loaded(bool loaded) {
  Loader& l = Loader::process();
  bool listed = l.entry("USER32.dll") != nullptr;
  // Calling this twice with the same value changes nothing, so USER32 is not listed a second time.
  if (listed == loaded) return;
  if (loaded) add_user32(l);
  else l.remove_module("USER32.dll");
}

uint64_t game_window() { return GAME_WINDOW; }
uint64_t other_window() { return OTHER_WINDOW; }
// Takes any value, including 0 or a window that is not in the table.
void set_foreground_window(uint64_t window) { g_foreground.store(window); }

// Calls whatever procedure the window has now, so one installed through SetWindowLongPtrW sees the
// message first. An unknown window or a null procedure gives 0.
intptr_t send_window_message(uint64_t window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  WindowProc procedure = nullptr;
  {
    // The lock covers just the lookup. Held during the call, it would deadlock in
    // game_window_procedure or in a procedure that calls the window functions above.
    std::lock_guard<std::mutex> lock(g_windows_mu);
    auto it = windows().find(window);
    if (it == windows().end()) return 0;
    procedure = reinterpret_cast<WindowProc>(it->second.longs[GWLP_WNDPROC]);
  }
  return procedure != nullptr ? procedure(reinterpret_cast<void*>(window), message, wparam, lparam) : 0;
}

// Returns a copy, so messages that arrive later do not change what the caller holds.
std::vector<WindowMessage> game_window_messages() {
  std::lock_guard<std::mutex> lock(g_windows_mu);
  return g_game_messages;
}

void clear_game_window_messages() {
  std::lock_guard<std::mutex> lock(g_windows_mu);
  g_game_messages.clear();
}

namespace {
// Every Windows thread has its thread block from birth; the simulated game's main thread gets
// its own before anything runs, so library code called on it directly finds the loader list.
const bool g_main_thread_entered = (enter_library_thread(), true);
}  // namespace

}  // namespace gamesim

#endif
