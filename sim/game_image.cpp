/*
 * Lays out a fake game executable in this process's memory, with a header, code, data and import
 * slots that the library can read and call. The page helpers go straight to the system on Windows;
 * on Linux they also keep a table of Windows-style page states behind a mutex, which answers
 * queries and backs the allocation look-alike. GameImage maps the whole image writable, narrows
 * all but the data section, then reopens pages briefly for later code and import writes. One image
 * exists at a time, and GameImage::current finds it. Simulator failures abort, while the
 * look-alikes return 0 or null to their caller.
 */
#include "sim/game_image.h"

#include "sim/loader.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#endif

#if defined(_WIN32)
#include <xinput.h>

#include <cstddef>

// The shared Windows definitions, checked against the system's own.
namespace {
namespace abi = plinx::winabi;
// A mismatch stops the Windows build, so a wrong constant cannot slip into the Linux side, where
// no system header could contradict it.
static_assert(abi::WIN_MEM_COMMIT == MEM_COMMIT && abi::WIN_MEM_RESERVE == MEM_RESERVE &&
              abi::WIN_MEM_DECOMMIT == MEM_DECOMMIT && abi::WIN_MEM_RELEASE == MEM_RELEASE &&
              abi::WIN_MEM_FREE == MEM_FREE && abi::WIN_MEM_PRIVATE == MEM_PRIVATE);
static_assert(abi::WIN_PAGE_NOACCESS == PAGE_NOACCESS && abi::WIN_PAGE_READONLY == PAGE_READONLY &&
              abi::WIN_PAGE_READWRITE == PAGE_READWRITE && abi::WIN_PAGE_WRITECOPY == PAGE_WRITECOPY &&
              abi::WIN_PAGE_EXECUTE == PAGE_EXECUTE && abi::WIN_PAGE_EXECUTE_READ == PAGE_EXECUTE_READ &&
              abi::WIN_PAGE_EXECUTE_READWRITE == PAGE_EXECUTE_READWRITE &&
              abi::WIN_PAGE_EXECUTE_WRITECOPY == PAGE_EXECUTE_WRITECOPY && abi::WIN_PAGE_GUARD == PAGE_GUARD);
// Size and offsets must agree because callers hand over raw buffers: the Linux virtual_query_ex
// copies this struct into them byte for byte.
static_assert(sizeof(abi::MemoryBasicInformation) == sizeof(MEMORY_BASIC_INFORMATION) &&
              offsetof(abi::MemoryBasicInformation, allocation_protect) ==
                  offsetof(MEMORY_BASIC_INFORMATION, AllocationProtect) &&
              offsetof(abi::MemoryBasicInformation, region_size) == offsetof(MEMORY_BASIC_INFORMATION, RegionSize) &&
              offsetof(abi::MemoryBasicInformation, state) == offsetof(MEMORY_BASIC_INFORMATION, State) &&
              offsetof(abi::MemoryBasicInformation, protect) == offsetof(MEMORY_BASIC_INFORMATION, Protect) &&
              offsetof(abi::MemoryBasicInformation, type) == offsetof(MEMORY_BASIC_INFORMATION, Type));
static_assert(abi::WIN_GENERIC_READ == GENERIC_READ && abi::WIN_GENERIC_WRITE == GENERIC_WRITE &&
              abi::WIN_FILE_SHARE_READ == FILE_SHARE_READ && abi::WIN_FILE_SHARE_WRITE == FILE_SHARE_WRITE &&
              abi::WIN_FILE_SHARE_DELETE == FILE_SHARE_DELETE && abi::WIN_CREATE_NEW == CREATE_NEW &&
              abi::WIN_CREATE_ALWAYS == CREATE_ALWAYS && abi::WIN_OPEN_EXISTING == OPEN_EXISTING &&
              abi::WIN_OPEN_ALWAYS == OPEN_ALWAYS && abi::WIN_TRUNCATE_EXISTING == TRUNCATE_EXISTING);
static_assert(abi::WIN_FILE_ATTRIBUTE_DIRECTORY == FILE_ATTRIBUTE_DIRECTORY &&
              abi::WIN_FILE_ATTRIBUTE_ARCHIVE == FILE_ATTRIBUTE_ARCHIVE &&
              abi::WIN_FILE_ATTRIBUTE_NORMAL == FILE_ATTRIBUTE_NORMAL &&
              abi::WIN_INVALID_FILE_ATTRIBUTES == INVALID_FILE_ATTRIBUTES &&
              abi::WIN_MOVEFILE_REPLACE_EXISTING == MOVEFILE_REPLACE_EXISTING &&
              abi::WIN_MOVEFILE_WRITE_THROUGH == MOVEFILE_WRITE_THROUGH);
// The equal size matters as much as the offsets, since the system fills in a whole
// WIN32_FIND_DATAW whatever type the caller declared.
static_assert(sizeof(abi::FindData) == sizeof(WIN32_FIND_DATAW) &&
              offsetof(abi::FindData, size_high) == offsetof(WIN32_FIND_DATAW, nFileSizeHigh) &&
              offsetof(abi::FindData, write) == offsetof(WIN32_FIND_DATAW, ftLastWriteTime) &&
              offsetof(abi::FindData, name) == offsetof(WIN32_FIND_DATAW, cFileName) &&
              offsetof(abi::FindData, alternate) == offsetof(WIN32_FIND_DATAW, cAlternateFileName));
static_assert(abi::WIN_ERROR_SUCCESS == ERROR_SUCCESS &&
              abi::WIN_ERROR_DEVICE_NOT_CONNECTED == ERROR_DEVICE_NOT_CONNECTED);
static_assert(sizeof(abi::XInputState) == sizeof(XINPUT_STATE) &&
              offsetof(abi::XInputState, pad) == offsetof(XINPUT_STATE, Gamepad) &&
              offsetof(abi::XInputGamepad, left_trigger) == offsetof(XINPUT_GAMEPAD, bLeftTrigger) &&
              offsetof(abi::XInputGamepad, thumb_lx) == offsetof(XINPUT_GAMEPAD, sThumbLX) &&
              offsetof(abi::XInputGamepad, thumb_ry) == offsetof(XINPUT_GAMEPAD, sThumbRY));
// MENU and VIEW are the buttons that the system header calls START and BACK; the other names match
// directly or by their usual short forms.
static_assert(abi::xinput::DPAD_UP == XINPUT_GAMEPAD_DPAD_UP && abi::xinput::DPAD_DOWN == XINPUT_GAMEPAD_DPAD_DOWN &&
              abi::xinput::DPAD_LEFT == XINPUT_GAMEPAD_DPAD_LEFT &&
              abi::xinput::DPAD_RIGHT == XINPUT_GAMEPAD_DPAD_RIGHT && abi::xinput::MENU == XINPUT_GAMEPAD_START &&
              abi::xinput::VIEW == XINPUT_GAMEPAD_BACK && abi::xinput::L3 == XINPUT_GAMEPAD_LEFT_THUMB &&
              abi::xinput::R3 == XINPUT_GAMEPAD_RIGHT_THUMB && abi::xinput::LB == XINPUT_GAMEPAD_LEFT_SHOULDER &&
              abi::xinput::RB == XINPUT_GAMEPAD_RIGHT_SHOULDER && abi::xinput::A == XINPUT_GAMEPAD_A &&
              abi::xinput::B == XINPUT_GAMEPAD_B && abi::xinput::X == XINPUT_GAMEPAD_X &&
              abi::xinput::Y == XINPUT_GAMEPAD_Y);
}  // namespace
#endif

namespace gamesim {
namespace {

// Ends the process, so callers need no error path after it. It serves setup mistakes and failed
// system calls, not results that the library is meant to handle.
[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "gamesim: %s\n", what);
  std::abort();
}

// Rounds up to whole pages, which needs PAGE to be a power of two. PAGE + 1 gives 2 * PAGE, an
// exact multiple stays as it is, and 0 stays 0.
size_t round_pages(size_t n) { return (n + PAGE - 1) & ~(PAGE - 1); }

#if !defined(_WIN32)
struct AccessInfo {
  uint32_t state;
  uint32_t protect;
};

// Gives the state and protection that Windows would report for an access. Reserved pages have
// protection 0, because Windows defines no current protection for memory that is not committed.
AccessInfo access_info(Access a) {
  switch (a) {
    case Access::ReadOnly:
      return {WIN_MEM_COMMIT, WIN_PAGE_READONLY};
    case Access::ReadWrite:
      return {WIN_MEM_COMMIT, WIN_PAGE_READWRITE};
    case Access::ExecuteRead:
      return {WIN_MEM_COMMIT, WIN_PAGE_EXECUTE_READ};
    case Access::ExecuteReadWrite:
      return {WIN_MEM_COMMIT, WIN_PAGE_EXECUTE_READWRITE};
    case Access::Guard:
      return {WIN_MEM_COMMIT, WIN_PAGE_READWRITE | WIN_PAGE_GUARD};
    case Access::Reserved:
      return {WIN_MEM_RESERVE, 0};
  }
  return {WIN_MEM_RESERVE, 0};
}

// ---- Linux: the page table behind the VirtualQueryEx look-alike ----

constexpr uint64_t USER_TOP = 0x0000800000000000;  // first address above the user range

// One run of pages with equal attributes. The map key is its first address and `end` is the first
// address past it; runs never overlap, which lets table_find look at a single candidate.
struct Entry {
  uint64_t end;
  uint32_t state;
  uint32_t protect;
  uint64_t allocation_base;
  uint32_t allocation_protect;
  // The allocation base is part of the comparison, so two separate allocations that happen to
  // touch stay separate entries even with equal protection.
  bool same(const Entry& o) const {
    return state == o.state && protect == o.protect && allocation_base == o.allocation_base &&
           allocation_protect == o.allocation_protect;
  }
};

// A function-local static is built on first use, so pages can be mapped from another file's static
// initialiser without depending on initialisation order.
std::mutex& table_mutex() {
  static std::mutex mu;
  return mu;
}
std::map<uint64_t, Entry>& table() {
  static std::map<uint64_t, Entry> t;
  return t;
}

// Cuts every entry that overlaps [begin, end) so that none straddles either edge, then drops
// the pieces inside. Caller holds the lock.
void table_cut(uint64_t begin, uint64_t end) {
  auto& t = table();
  // upper_bound gives the first entry that starts after `begin`; the one before it may still reach
  // into the range, so the walk starts there.
  auto it = t.upper_bound(begin);
  if (it != t.begin()) --it;
  while (it != t.end() && it->first < end) {
    uint64_t b = it->first;
    Entry e = it->second;
    if (e.end <= begin) {
      ++it;
      continue;
    }
    // The entry is copied before it is erased, and up to two remainders go back in. Cutting
    // [0x2000, 0x3000) out of [0x1000, 0x5000) leaves [0x1000, 0x2000) and [0x3000, 0x5000).
    // Inserting into a std::map keeps `it` valid, and the right piece starts at `end`, so the loop
    // does not cut it again.
    it = t.erase(it);
    if (b < begin) {
      Entry left = e;
      left.end = begin;
      t.emplace(b, left);
    }
    if (e.end > end) {
      Entry right = e;
      t.emplace(end, right);
    }
  }
}

// Joins the entry that starts at `at` with equal neighbours on both sides, so that a query reports
// one long region, as Windows does, instead of fragments left by earlier changes. The caller holds
// the lock.
void table_merge_around(uint64_t at) {
  auto& t = table();
  auto it = t.find(at);
  if (it == t.end()) return;
  if (it != t.begin()) {
    auto prev = std::prev(it);
    if (prev->second.end == it->first && prev->second.same(it->second)) {
      prev->second.end = it->second.end;
      t.erase(it);
      // After joining to the left, the erased iterator is dead; the check on the right must go on
      // from the grown entry.
      it = prev;
    }
  }
  auto next = std::next(it);
  if (next != t.end() && it->second.end == next->first && it->second.same(next->second)) {
    it->second.end = next->second.end;
    t.erase(next);
  }
}

void table_set(uint64_t begin, uint64_t end, uint32_t state, uint32_t protect, uint64_t alloc_base,
               uint32_t alloc_protect) {
  // The cut has to come first: emplace does not replace an existing key, so an old entry at
  // `begin` would otherwise survive and the new state would be lost. The caller holds the lock.
  table_cut(begin, end);
  table().emplace(begin, Entry{end, state, protect, alloc_base, alloc_protect});
  table_merge_around(begin);
}

// Finds the entry that covers `page`, or null when the page lies in a gap. `base` is written only
// on success. The pointer goes into the table, so it may be used only under the lock and before
// the next change to the table.
const Entry* table_find(uint64_t page, uint64_t& base) {
  auto& t = table();
  auto it = t.upper_bound(page);
  if (it == t.begin()) return nullptr;
  --it;
  if (page >= it->second.end) return nullptr;
  base = it->first;
  return &it->second;
}

int prot_of(Access a) {
  switch (a) {
    case Access::ReadOnly:
      return PROT_READ;
    case Access::ReadWrite:
      return PROT_READ | PROT_WRITE;
    case Access::ExecuteRead:
      return PROT_READ | PROT_EXEC;
    case Access::ExecuteReadWrite:
      return PROT_READ | PROT_WRITE | PROT_EXEC;
    // Guard and Reserved both become inaccessible here; only the table tells them apart, as
    // committed with the guard flag or as merely reserved.
    default:
      return PROT_NONE;
  }
}

// Windows protection to mmap protection; the guard modifier makes the page inaccessible.
int prot_of_windows(uint32_t protect) {
  if (protect & WIN_PAGE_GUARD) return PROT_NONE;
  // The low byte holds the basic protection; the mask drops modifier flags above it. A negative
  // result from page_protection is turned into no access.
  int prot = page_protection(protect & 0xFF);
  return prot < 0 ? PROT_NONE : prot;
}

// Reads until the end in pieces, because files in /proc do not report their length in advance. If
// the file cannot be opened the text is empty, and region_from_maps then sees no mappings at all.
std::string read_maps() {
  std::string out;
  int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// What /proc/self/maps says about a page, as VirtualQueryEx would put it.
RegionInfo region_from_maps(uint64_t page) {
  std::string maps = read_maps();
  // These bounds describe the gap around the page if no mapping holds it. The lower one starts at
  // 0x10000, below which Windows hands out no memory, and rises with each mapping that ends at or
  // before the page.
  uint64_t prev_end = 0x10000, next_start = USER_TOP;
  const char* p = maps.c_str();
  while (*p) {
    char* q;
    uint64_t start = std::strtoull(p, &q, 16);
    uint64_t end = std::strtoull(q + 1, &q, 16);
    // A line reads `start-end perms ...` with hexadecimal addresses. After the second number `q`
    // stands on the space, so the four permission letters follow at q[1].
    char perms[4] = {q[1], q[2], q[3], q[4]};
    const char* nl = std::strchr(q, '\n');
    p = nl ? nl + 1 : q + std::strlen(q);
    if (end <= page) {
      if (end > prev_end) prev_end = end;
      continue;
    }
    // The lines are sorted by address, so the first mapping beyond the page closes the gap and the
    // search can stop.
    if (start > page) {
      next_start = start;
      break;
    }
    RegionInfo r;
    r.base = start;
    r.size = end - start;
    r.allocation_base = start;
    r.type = WIN_MEM_PRIVATE;
    bool rd = perms[0] == 'r', wr = perms[1] == 'w', ex = perms[2] == 'x';
    // A mapping without any access is reported as reserved, the nearest Windows state to address
    // space that is held but cannot be used.
    if (!rd && !wr && !ex) {
      r.state = WIN_MEM_RESERVE;
      r.protect = 0;
    } else {
      r.state = WIN_MEM_COMMIT;
      // Windows has no write-only protection, so a writable mapping counts as readable too: `rw-`
      // gives PAGE_READWRITE and `r-x` gives PAGE_EXECUTE_READ.
      r.protect = ex ? (wr   ? WIN_PAGE_EXECUTE_READWRITE
                        : rd ? WIN_PAGE_EXECUTE_READ
                             : WIN_PAGE_EXECUTE)
                     : (wr ? WIN_PAGE_READWRITE : WIN_PAGE_READONLY);
    }
    r.allocation_protect = r.protect;
    return r;
  }
  RegionInfo r;
  r.base = prev_end;
  r.size = next_start - prev_end;
  r.state = WIN_MEM_FREE;
  r.protect = WIN_PAGE_NOACCESS;
  return r;
}
#endif

}  // namespace

// ---- Pages ----

#if defined(_WIN32)
namespace {
DWORD win_protect(Access a) {
  switch (a) {
    case Access::ReadOnly:
      return WIN_PAGE_READONLY;
    case Access::ReadWrite:
      return WIN_PAGE_READWRITE;
    case Access::ExecuteRead:
      return WIN_PAGE_EXECUTE_READ;
    case Access::ExecuteReadWrite:
      return WIN_PAGE_EXECUTE_READWRITE;
    case Access::Guard:
      return WIN_PAGE_READWRITE | WIN_PAGE_GUARD;
    default:
      return WIN_PAGE_NOACCESS;
  }
}
}  // namespace

void* map_pages(size_t size, Access access) {
  size = round_pages(size);
  void* p = access == Access::Reserved
                ? VirtualAlloc(nullptr, size, WIN_MEM_RESERVE, WIN_PAGE_NOACCESS)
                : VirtualAlloc(nullptr, size, WIN_MEM_RESERVE | WIN_MEM_COMMIT, win_protect(access));
  if (p == nullptr) fatal("VirtualAlloc failed");
  return p;
}

void set_access(void* base, size_t size, Access access) {
  size = round_pages(size);
  // Decommitting gives up the contents but keeps the addresses reserved, so a later set_access can
  // commit the same range again and finds it zeroed.
  if (access == Access::Reserved) {
    if (!VirtualFree(base, size, WIN_MEM_DECOMMIT)) fatal("VirtualFree(MEM_DECOMMIT) failed");
    return;
  }
  // Committing pages that are already committed succeeds and keeps their contents, so this path
  // serves both reserved pages and a plain change of protection.
  if (VirtualAlloc(base, size, WIN_MEM_COMMIT, win_protect(access)) == nullptr)
    fatal("VirtualAlloc(MEM_COMMIT) failed");
  DWORD old;
  if (!VirtualProtect(base, size, win_protect(access), &old)) fatal("VirtualProtect failed");
  // The processor may hold stale instructions for these addresses; write_code relies on this flush
  // when it returns its pages to ExecuteRead.
  if (access == Access::ExecuteRead || access == Access::ExecuteReadWrite)
    FlushInstructionCache(GetCurrentProcess(), base, size);
}

// MEM_RELEASE demands size 0 and the base address of the original allocation, so part of an
// allocation cannot be released this way.
void unmap_pages(void* base, size_t) { VirtualFree(base, 0, WIN_MEM_RELEASE); }

std::optional<RegionInfo> query_region(uint64_t address) {
  MEMORY_BASIC_INFORMATION mbi;
  if (VirtualQuery(reinterpret_cast<const void*>(address), &mbi, sizeof mbi) < sizeof mbi) return std::nullopt;
  RegionInfo r;
  r.base = reinterpret_cast<uint64_t>(mbi.BaseAddress);
  r.allocation_base = reinterpret_cast<uint64_t>(mbi.AllocationBase);
  r.allocation_protect = mbi.AllocationProtect;
  r.size = mbi.RegionSize;
  r.state = mbi.State;
  r.protect = mbi.Protect;
  r.type = mbi.Type;
  return r;
}
#else
void* map_pages(size_t size, Access access) {
  size = round_pages(size);
  // MAP_NORESERVE asks the kernel not to set swap space aside for the whole range, which suits a
  // large image that is mostly untouched.
  void* p = ::mmap(nullptr, size, prot_of(access), MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) fatal("mmap failed");
  AccessInfo info = access_info(access);
  std::lock_guard<std::mutex> lock(table_mutex());
  uint64_t b = reinterpret_cast<uint64_t>(p);
  // The allocation protection stays with the pages through later set_access calls. A reserved
  // mapping records NOACCESS there, as its current protection is 0.
  table_set(b, b + size, info.state, info.protect, b, info.protect == 0 ? WIN_PAGE_NOACCESS : info.protect);
  return p;
}

void set_access(void* base, size_t size, Access access) {
  size = round_pages(size);
  if (::mprotect(base, size, prot_of(access)) != 0) fatal("mprotect failed");
  // Imitates a decommit: the private pages are dropped and read as zero if they are made
  // accessible again.
  if (access == Access::Reserved) ::madvise(base, size, MADV_DONTNEED);
  AccessInfo info = access_info(access);
  std::lock_guard<std::mutex> lock(table_mutex());
  uint64_t b = reinterpret_cast<uint64_t>(base);
  uint64_t alloc_base = b;
  uint32_t alloc_protect = WIN_PAGE_READWRITE;
  // A change of access must not look like a new allocation, so the base and first protection are
  // carried over from the table. The copies are taken before table_set, which may erase the entry.
  // Pages not in the table count as an allocation of their own starting at `base`.
  if (const Entry* e = table_find(b, alloc_base)) {
    alloc_base = e->allocation_base;
    alloc_protect = e->allocation_protect;
  }
  table_set(b, b + size, info.state, info.protect, alloc_base, alloc_protect);
}

void unmap_pages(void* base, size_t size) {
  size = round_pages(size);
  ::munmap(base, size);
  std::lock_guard<std::mutex> lock(table_mutex());
  uint64_t b = reinterpret_cast<uint64_t>(base);
  table_cut(b, b + size);
}

std::optional<RegionInfo> query_region(uint64_t address) {
  if (address >= USER_TOP) return std::nullopt;
  // PAGE - 1 is widened before the complement, so the upper half of the address survives the mask.
  uint64_t page = address & ~uint64_t(PAGE - 1);
  uint64_t above = USER_TOP;
  {
    std::lock_guard<std::mutex> lock(table_mutex());
    uint64_t base;
    // As VirtualQueryEx: the region from the asked page on, with its allocation's base.
    if (const Entry* e = table_find(page, base)) {
      RegionInfo r;
      r.base = page;
      r.size = e->end - page;
      r.state = e->state;
      r.protect = e->protect;
      r.allocation_base = e->allocation_base;
      r.allocation_protect = e->allocation_protect;
      r.type = WIN_MEM_PRIVATE;
      return r;
    }
    auto& t = table();
    auto it = t.upper_bound(page);
    // The kernel may join the simulator's mappings with neighbouring ones in its list, so the
    // start of the next table entry is kept as a limit for the answer from there.
    if (it != t.end()) above = it->first;
  }
  // Not the simulator's own: the system's mappings, cut back where the simulator's begin.
  RegionInfo r = region_from_maps(page);
  // The answer is cut at the next table entry, or at USER_TOP when there is none. For a page at
  // 0x20000 in a gap from 0x10000 to 0x90000 with an entry at 0x50000, the result is base 0x20000
  // and size 0x30000.
  uint64_t end = std::min(r.base + r.size, above);
  r.base = page;
  r.size = end - page;
  return r;
}
#endif

// ---- Look-alikes for the import slots ----

namespace {
std::atomic<QueryObserver> g_query_observer{nullptr};
std::atomic<void*> g_query_observer_user{nullptr};
void notify_query_observer(uint64_t address) {
  if (QueryObserver o = g_query_observer.load()) o(address, g_query_observer_user.load());
}
}  // namespace

void set_query_observer(QueryObserver observer, void* user) {
  // The user pointer goes in first, so when an observer is installed where there was none, a query
  // that sees it also finds its pointer.
  g_query_observer_user.store(user);
  g_query_observer.store(observer);
}

void* query_observer_user() { return g_query_observer_user.load(); }

namespace lookalike {

namespace {
// All bits set is the pseudo handle that GetCurrentProcess returns on Windows.
void* const CURRENT_PROCESS = reinterpret_cast<void*>(~uintptr_t{0});
}  // namespace

uint64_t virtual_query_ex(void* process, const void* address, void* info, uint64_t length) {
#if defined(_WIN32)
  // The system's answer; the observer plays the game writing while the library looks.
  notify_query_observer(reinterpret_cast<uint64_t>(address));
  return VirtualQueryEx(process, address, static_cast<MEMORY_BASIC_INFORMATION*>(info), length);
#else
  // Zero bytes written is how VirtualQueryEx signals failure. These checks come before the
  // observer runs, so a call with bad arguments does not trigger it.
  if (process != CURRENT_PROCESS || info == nullptr || length < sizeof(MemoryBasicInformation)) return 0;
  notify_query_observer(reinterpret_cast<uint64_t>(address));
  // The table lock is not held while the observer runs, so the observer may itself change pages,
  // and this query then reports the changed state.
  auto r = query_region(reinterpret_cast<uint64_t>(address));
  if (!r) return 0;
  MemoryBasicInformation m{};
  m.base_address = r->base;
  m.allocation_base = r->allocation_base;
  m.allocation_protect = r->allocation_protect;
  m.region_size = r->size;
  m.state = r->state;
  m.protect = r->protect;
  m.type = r->state == WIN_MEM_FREE ? 0 : r->type;
  std::memcpy(info, &m, sizeof m);
  return sizeof m;
#endif
}

void* get_current_process() { return CURRENT_PROCESS; }

void* virtual_alloc(void* address, uint64_t size, uint32_t type, uint32_t protect) {
#if defined(_WIN32)
  return VirtualAlloc(address, size, type, protect);
#else
  constexpr uint32_t COMMIT = 0x1000, RESERVE = 0x2000;
  constexpr uint64_t GRANULARITY = 0x10000;
  if (size == 0) return nullptr;
  uint64_t want = reinterpret_cast<uint64_t>(address);
  // Reserving aligns the start down to 64 KiB, and the length grows by what was added in front.
  // With 0x1000-byte pages, address 0x10018000 and size 0x3000 give begin 0x10010000 and length
  // 0xB000. Address 0 lets the kernel choose.
  if (type & RESERVE) {
    uint64_t begin = want & ~(GRANULARITY - 1);
    uint64_t length = round_pages(size + (want - begin));
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (begin != 0) flags |= MAP_FIXED_NOREPLACE;
    void* p = ::mmap(reinterpret_cast<void*>(begin), length, PROT_NONE, flags, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    // Kernels that do not know MAP_FIXED_NOREPLACE take the address as a mere hint and may map
    // elsewhere; that counts as a failure here, since the caller asked for this place.
    if (begin != 0 && reinterpret_cast<uint64_t>(p) != begin) {
      ::munmap(p, length);
      return nullptr;
    }
    uint64_t b = reinterpret_cast<uint64_t>(p);
    if ((type & COMMIT) && ::mprotect(p, length, prot_of_windows(protect)) != 0) {
      ::munmap(p, length);
      return nullptr;
    }
    std::lock_guard<std::mutex> lock(table_mutex());
    if (type & COMMIT) table_set(b, b + length, WIN_MEM_COMMIT, protect, b, protect);
    else table_set(b, b + length, WIN_MEM_RESERVE, 0, b, protect);
    return p;
  }
  if (!(type & COMMIT) || want == 0) return nullptr;
  uint64_t begin = want & ~uint64_t(PAGE - 1);
  uint64_t end = round_pages(want + size);
  std::lock_guard<std::mutex> lock(table_mutex());
  // Committing needs a reservation of this simulator under every page.
  uint64_t at = begin, alloc_base = 0;
  // Walks entry by entry instead of page by page. A gap, or an entry with another allocation base,
  // refuses the whole request before any page is changed. The lock stays held until the new state
  // is recorded, so the table cannot change in between.
  while (at < end) {
    uint64_t base;
    const Entry* e = table_find(at, base);
    if (e == nullptr || (alloc_base != 0 && e->allocation_base != alloc_base)) return nullptr;
    alloc_base = e->allocation_base;
    at = e->end;
  }
  if (::mprotect(reinterpret_cast<void*>(begin), end - begin, prot_of_windows(protect)) != 0) return nullptr;
  table_set(begin, end, WIN_MEM_COMMIT, protect, alloc_base, protect);
  return reinterpret_cast<void*>(begin);
#endif
}

}  // namespace lookalike

// ---- The image ----

namespace {
// Sections of the fake executable.
constexpr uint32_t TEXT_BEGIN = 0x1000;
// The data section runs from here to the import area and stays writable for as long as the image
// lives; set_place accepts no offset outside it.
constexpr uint32_t DATA_BEGIN = 0x01400000;
constexpr uint32_t IMPORTS_BEGIN = build::IMPORT_AREA_BEGIN;
constexpr uint32_t IMPORTS_END = IMPORTS_BEGIN + 0x1000;
// set_import opens a single page at IMPORTS_BEGIN, so the slots have to fit behind that address
// without running on.
static_assert(build::IMPORT_AREA_END <= IMPORTS_END);

// A code entry: an indirect jump through the dispatch word beside it, then the owner.
constexpr uint32_t ENTRY_HANDLER = 16;
constexpr uint32_t ENTRY_OWNER = 24;
// An entry takes 32 bytes: the jump, padding, the handler word at 16 and the owner word at 24. It
// must fit the span of one code entry, or it would overwrite the next.
static_assert(ENTRY_OWNER + 8 <= build::CODE_ENTRY_SPAN);
GameImage* g_current_image = nullptr;

bool in_text(uint32_t offset, size_t size) { return offset >= TEXT_BEGIN && offset + size <= DATA_BEGIN; }
bool in_data(uint32_t offset, size_t size) { return offset >= DATA_BEGIN && offset + size <= IMPORTS_BEGIN; }

// Byte i of the guard as it lies in memory, lowest byte of each word first. For i = 10 that is
// word1 shifted right by 16 bits.
uint8_t guard_byte(const build::Guard& g, uint32_t i) {
  uint64_t w = i < 8 ? g.word0 : g.word1;
  return static_cast<uint8_t>(w >> (8 * (i % 8)));
}
}  // namespace

GameImage::GameImage(const ImageOptions& options) {
  if (g_current_image != nullptr) fatal("a second game image in one process");
  g_current_image = this;
  base_ = static_cast<uint8_t*>(map_pages(build::IMAGE_SIZE, Access::ReadWrite));
  // The signature has to be written now, while the header is still writable; the next call makes
  // it read-only.
  std::memcpy(base_, "MZ", 2);
  set_access(base_, TEXT_BEGIN, Access::ReadOnly);
  set_access(base_ + TEXT_BEGIN, DATA_BEGIN - TEXT_BEGIN, Access::ExecuteRead);
  set_access(base_ + IMPORTS_BEGIN, build::IMAGE_SIZE - IMPORTS_BEGIN, Access::ReadOnly);
  for (uint32_t id = 0; id < build::GUARD_COUNT; ++id) {
    bool broken = options.all_guards_broken;
    // A guard is broken if it is listed or if all are to be broken; the `or` keeps an earlier
    // match from being undone by later list items.
    for (build::GuardId b : options.broken_guards) broken = broken || b == id;
    write_guard(static_cast<build::GuardId>(id), !broken);
  }
#if defined(_WIN32)
  HMODULE k32 = GetModuleHandleA("kernel32.dll");
  auto proc = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(k32, name)); };
  // Here the look-alike wraps the system call so that the query observer runs first; the other
  // slots get the system's own functions.
  set_import(build::IMPORT_VIRTUAL_QUERY_EX, reinterpret_cast<void*>(&lookalike::virtual_query_ex));
  set_import(build::IMPORT_GET_CURRENT_PROCESS, proc("GetCurrentProcess"));
  set_import(build::IMPORT_VIRTUAL_ALLOC, proc("VirtualAlloc"));
  set_import(build::IMPORT_LOAD_LIBRARY_EX_W, proc("LoadLibraryExW"));
  set_import(build::IMPORT_LOAD_LIBRARY_EX_A, proc("LoadLibraryExA"));
#else
  set_import(build::IMPORT_VIRTUAL_QUERY_EX, reinterpret_cast<void*>(&lookalike::virtual_query_ex));
  set_import(build::IMPORT_GET_CURRENT_PROCESS, reinterpret_cast<void*>(&lookalike::get_current_process));
  set_import(build::IMPORT_VIRTUAL_ALLOC, reinterpret_cast<void*>(&lookalike::virtual_alloc));
#endif
}

GameImage::~GameImage() {
  // These pages are separate mappings outside the image and exist only if bad_memory was asked for
  // them.
  for (void* p : bad_pages_)
    if (p) unmap_pages(p, PAGE);
  unmap_pages(base_, build::IMAGE_SIZE);
  g_current_image = nullptr;
}

void GameImage::set_place(uint32_t offset, uint64_t value) {
  if (!in_data(offset, 8)) fatal("data place outside the data section");
  // memcpy instead of a pointer cast, so the offset need not be a multiple of 8.
  std::memcpy(base_ + offset, &value, 8);
}

uint64_t GameImage::place(uint32_t offset) const {
  uint64_t v;
  std::memcpy(&v, base_ + offset, 8);
  return v;
}

void GameImage::write_code(uint32_t offset, const void* bytes, size_t size) {
  if (!in_text(offset, size)) fatal("code outside the text section");
  // The write may cross a page edge. With 0x1000-byte pages, 32 bytes at offset 0x1FF8 give first
  // = 0x1000 and a span of 0x2000, so both pages are opened.
  uint32_t first = offset & ~uint32_t(PAGE - 1);
  size_t span = round_pages(offset + size - first);
  // Execution stays allowed during the write, so code elsewhere on the same pages can still run.
  set_access(base_ + first, span, Access::ExecuteReadWrite);
  std::memcpy(base_ + offset, bytes, size);
  set_access(base_ + first, span, Access::ExecuteRead);
}

GameImage& GameImage::current() {
  if (g_current_image == nullptr) fatal("a game function was called without a game image");
  return *g_current_image;
}

void GameImage::set_code_entry(uint32_t offset, const void* handler, void* owner) {
  uint8_t entry[ENTRY_OWNER + 8] = {};
  // The displacement counts from the end of the six-byte instruction: 6 + 10 = 16, the handler
  // word. Jumping through memory changes no general register and pushes nothing, so the handler
  // receives the caller's arguments and returns straight to the caller.
  const uint8_t jump[6] = {0xFF, 0x25, ENTRY_HANDLER - 6, 0, 0, 0};  // jmp [rip + to the handler word]
  std::memcpy(entry, jump, sizeof jump);
  std::memcpy(entry + ENTRY_HANDLER, &handler, 8);
  std::memcpy(entry + ENTRY_OWNER, &owner, 8);
  write_code(offset, entry, sizeof entry);
}

// Meaningful only for an offset that set_code_entry has filled; the owner lies 24 bytes behind the
// start of the entry.
void* GameImage::entry_owner(uint32_t offset) const {
  void* owner;
  std::memcpy(&owner, base_ + offset + ENTRY_OWNER, 8);
  return owner;
}

void GameImage::write_guard(build::GuardId id, bool matching) {
  write_guard_bytes(build::GUARDS[id], matching);
  guard_ok_[id] = matching;
}

void GameImage::write_guard_bytes(const build::Guard& g, bool matching) {
  // Room for the two guard words, so a guard's length must not exceed 16.
  uint8_t bytes[16];
  for (uint32_t i = 0; i < g.length; ++i) bytes[i] = guard_byte(g, i);
  // Another build: the same site holds other code.
  if (!matching) bytes[0] ^= 0x5A;
  write_code(g.offset, bytes, g.length);
}

// Answers from what write_guard last recorded, not from the bytes in the image; write_guard_bytes
// alone does not change it.
bool GameImage::guard_matching(build::GuardId id) const { return guard_ok_[id]; }

void GameImage::set_import(build::ImportIndex index, void* fn) {
  uint32_t slot = build::IMPORT_SLOTS[index];
  // The import page is read-only between writes, like the header. It stays readable during the
  // change, so slots can still be loaded meanwhile.
  set_access(base_ + IMPORTS_BEGIN, PAGE, Access::ReadWrite);
  std::memcpy(base_ + slot, &fn, 8);
  set_access(base_ + IMPORTS_BEGIN, PAGE, Access::ReadOnly);
}

void* GameImage::import_slot(build::ImportIndex index) const {
  void* fn;
  std::memcpy(&fn, base_ + build::IMPORT_SLOTS[index], 8);
  return fn;
}

uint64_t GameImage::bad_memory(BadMemory kind) {
  // A reference into the array, so the page mapped on first request is remembered. Later calls for
  // the same kind return the same address, and the destructor frees it.
  void*& page = bad_pages_[static_cast<int>(kind)];
  if (page == nullptr) page = map_pages(PAGE, kind == BadMemory::GuardPage ? Access::Guard : Access::Reserved);
  return reinterpret_cast<uint64_t>(page);
}

}  // namespace gamesim
