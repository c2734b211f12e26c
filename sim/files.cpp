/*
 * Gives the library under test a game folder of its own and the Windows file functions to reach it
 * with. On Windows these call the real functions; on Linux they act out the same behaviour with
 * POSIX calls, translating paths into the sandbox's folder and keeping tables of open handles.
 * Many of them first count the call and may fail it on purpose, as the current Sandbox's counts
 * and faults direct. The Sandbox constructor creates the folder, fills the import page with these
 * functions and makes itself current, which the functions depend on to find it.
 */
#include "sim/files.h"

#include "framework/rt/winabi.h"
#include "sim/cleanup.h"
#include "sim/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace gamesim {
namespace {

using plinx::rt::build::ImportIndex;

// The sandbox whose counts, faults and folder the file functions use. The latest one made current
// wins.
Sandbox* g_current = nullptr;
// Guards the serial number and, on Linux, the handle tables. It is not recursive, so a function
// holding it must not call another that takes it.
std::mutex g_mu;
int g_serial = 0;

using u16 = std::u16string;

#if defined(_WIN32)
// ---- Windows: the real functions, behind the same faults ----

HANDLE WINAPI w_create(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disp, DWORD flags,
                       HANDLE tmpl) {
  Sandbox* sb = Sandbox::current();
  if (sb) {
    // The call is counted before the fault is tried, so calls made to fail show in the counts too.
    // Without a current sandbox the real function is called directly.
    sb->counts.creates++;
    if (sb->faults.fail_create_at.hit()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }
  return CreateFileW(path, access, share, sa, disp, flags, tmpl);
}
BOOL WINAPI w_read(HANDLE h, LPVOID buf, DWORD n, LPDWORD got, LPOVERLAPPED ov) {
  Sandbox* sb = Sandbox::current();
  if (sb) {
    sb->counts.reads++;
    if (sb->faults.fail_read_at.hit()) {
      if (got) *got = 0;
      SetLastError(ERROR_READ_FAULT);
      return FALSE;
    }
  }
  return ReadFile(h, buf, n, got, ov);
}
BOOL WINAPI w_write(HANDLE h, LPCVOID buf, DWORD n, LPDWORD done, LPOVERLAPPED ov) {
  Sandbox* sb = Sandbox::current();
  if (sb) {
    sb->counts.writes++;
    bool fail = sb->faults.fail_write_at.hit();  // both count every call
    bool cut = sb->faults.short_write_at.hit();
    if (fail) {
      if (done) *done = 0;
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
    // A short write succeeds with half the bytes, so only the count in `done` tells the caller: of
    // 7 bytes, 3 are written.
    if (cut) return WriteFile(h, buf, n / 2, done, ov);
  }
  return WriteFile(h, buf, n, done, ov);
}
BOOL WINAPI w_flush(HANDLE h) {
  Sandbox* sb = Sandbox::current();
  if (sb) {
    sb->counts.flushes++;
    if (sb->faults.fail_flush) return FALSE;
  }
  return FlushFileBuffers(h);
}
BOOL WINAPI w_close(HANDLE h) { return CloseHandle(h); }
DWORD WINAPI w_module_name(HMODULE module, LPWSTR buf, DWORD size) {
  Sandbox* sb = Sandbox::current();
  // Only the question about the program itself (a null module) is answered with the sandbox's
  // path; a named module gets its real one.
  if (module != nullptr || sb == nullptr) return GetModuleFileNameW(module, buf, size);
  u16 path = sb->game_folder_w() + u"GTA6.exe";
  if (size == 0) return 0;
  // One place is kept for the terminating zero. A 24-character path in a buffer of 10 is cut to 9
  // characters and answers 10, while a buffer of 25 holds it whole and answers 24.
  DWORD n = static_cast<DWORD>(std::min<size_t>(path.size(), size - 1));
  std::memcpy(buf, path.data(), n * 2);
  buf[n] = 0;
  return path.size() >= size ? size : n;
}
DWORD WINAPI w_attrs(LPCWSTR p) { return GetFileAttributesW(p); }
BOOL WINAPI w_mkdir(LPCWSTR p, LPSECURITY_ATTRIBUTES sa) {
  Sandbox* sb = Sandbox::current();
  if (sb && sb->faults.fail_create_dir) return FALSE;
  return CreateDirectoryW(p, sa);
}
BOOL WINAPI w_delete(LPCWSTR p) {
  Sandbox* sb = Sandbox::current();
  if (sb) {
    sb->counts.deletes++;
    if (sb->faults.fail_delete) return FALSE;
  }
  return DeleteFileW(p);
}
BOOL WINAPI w_move(LPCWSTR from, LPCWSTR to, DWORD flags) {
  Sandbox* sb = Sandbox::current();
  if (sb) {
    sb->counts.moves++;
    if (sb->faults.fail_move) return FALSE;
  }
  return MoveFileExW(from, to, flags);
}
HANDLE WINAPI w_find_first(LPCWSTR p, LPWIN32_FIND_DATAW d) { return FindFirstFileW(p, d); }
BOOL WINAPI w_find_next(HANDLE h, LPWIN32_FIND_DATAW d) { return FindNextFileW(h, d); }
BOOL WINAPI w_find_close(HANDLE h) { return FindClose(h); }

#else
// ---- Linux: the Windows file functions played over the sandbox folder ----

using Handle = void*;
// Windows reports a failed open as -1 and not as null, so callers compare with this value.
const Handle INVALID = reinterpret_cast<Handle>(static_cast<intptr_t>(-1));
using namespace plinx::winabi;

// Keeps the access and share modes beside the descriptor, because POSIX does not enforce Windows
// sharing and shared_ok and deletable have to work it out from here.
struct OpenFile {
  int fd = -1;
  std::string real;
  uint32_t access = 0;
  uint32_t share = 0;
};
// A folder's listing as it was when the search began; files made or deleted later do not change
// which names it returns.
struct Finder {
  std::vector<std::pair<std::string, bool> > entries;  // name, folder
  std::string dir;
  size_t next = 0;
};
// A null pointer gives an empty string.
u16 from_c(const char16_t* p) {
  u16 s;
  while (p && *p) s += *p++;
  return s;
}

// Both tables are read and changed with g_mu held.
std::map<uintptr_t, OpenFile> g_files;
std::map<uintptr_t, Finder> g_finders;
// Files and searches draw their handles from this one counter, so a number is never in both
// tables. The first given out is 0x1004.
uintptr_t g_next_handle = 0x1000;

// Maps a Windows path onto the sandbox, matching each part ignoring case as Windows does.
bool to_real(const u16& wpath, std::string& out) {
  Sandbox* sb = Sandbox::current();
  if (sb == nullptr) return false;
  std::string p = narrow(wpath);
  std::replace(p.begin(), p.end(), '/', '\\');
  std::string prefix = narrow(sb->game_folder_w());
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::string rel;
  // The prefix is compared in lower case but cut from the original, so new files keep the spelling
  // they were given. "c:\games\gta vi\Mods\a.ini" leaves "Mods\a.ini".
  if (lower(p).rfind(lower(prefix), 0) == 0) rel = p.substr(prefix.size());
  else if (p.size() >= 2 && p[1] == ':') return false;  // another drive: not in this world
  else if (!p.empty() && p[0] == '\\') return false;
  else rel = p;  // relative to the current folder, which is the game's
  // Built up one part at a time, because each folder has to be found under its real spelling
  // before it can be searched for the next part.
  std::string real = sb->root();
  size_t start = 0;
  while (start <= rel.size()) {
    size_t sep = rel.find('\\', start);
    std::string part = rel.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    // Empty parts and "." are skipped, so doubled or trailing separators make no difference and an
    // empty path means the game folder itself.
    if (!part.empty() && part != ".") {
      // Going up is refused outright, since it could lead out of the sandbox.
      if (part == "..") return false;
      // A part that matches nothing on disk keeps the caller's spelling, which is what lets a new
      // file or folder be created.
      std::string found = part;
      if (DIR* d = opendir(real.c_str())) {
        while (dirent* e = readdir(d)) {
          if (lower(e->d_name) == lower(part)) {
            found = e->d_name;
            break;
          }
        }
        closedir(d);
      }
      if (real.back() != '/') real += '/';
      real += found;
    }
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  out = real;
  return true;
}

// Sharing must agree both ways: each handle already open has to allow the new access, and the new
// one has to allow the access those handles have. A file held with share 0 therefore refuses any
// further open for reading or writing.
bool shared_ok(const std::string& real, uint32_t access, uint32_t share) {
  for (const auto& [h, f] : g_files) {
    if (f.real != real) continue;
    if ((access & WIN_GENERIC_READ) && !(f.share & WIN_FILE_SHARE_READ)) return false;
    if ((access & WIN_GENERIC_WRITE) && !(f.share & WIN_FILE_SHARE_WRITE)) return false;
    if ((f.access & WIN_GENERIC_READ) && !(share & WIN_FILE_SHARE_READ)) return false;
    if ((f.access & WIN_GENERIC_WRITE) && !(share & WIN_FILE_SHARE_WRITE)) return false;
  }
  return true;
}

// As on Windows, a file can be deleted or renamed while open only if every open handle shares
// deletion.
bool deletable(const std::string& real) {
  for (const auto& [h, f] : g_files)
    if (f.real == real && !(f.share & WIN_FILE_SHARE_DELETE)) return false;
  return true;
}

Handle l_create(const char16_t* path, uint32_t access, uint32_t share, void*, uint32_t disp, uint32_t, Handle) {
  std::lock_guard<std::mutex> lock(g_mu);
  Sandbox* sb = Sandbox::current();
  if (sb == nullptr) return INVALID;
  sb->counts.creates++;
  if (sb->faults.fail_create_at.hit()) return INVALID;
  std::string real;
  if (!to_real(from_c(path), real)) return INVALID;
  struct stat st;
  bool exists = stat(real.c_str(), &st) == 0;
  // CreateFileW does not open a folder without a special flag, and the flags are not looked at
  // here.
  if (exists && S_ISDIR(st.st_mode)) return INVALID;
  int flags = (access & WIN_GENERIC_WRITE) ? ((access & WIN_GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
  // Translates the Windows disposition. Whether the file exists is tested here where open() by
  // itself would not give the Windows answer.
  switch (disp) {
    case WIN_CREATE_NEW:
      if (exists) return INVALID;
      flags |= O_CREAT;
      break;
    case WIN_CREATE_ALWAYS:
      flags |= O_CREAT | O_TRUNC;
      break;
    case WIN_OPEN_EXISTING:
      if (!exists) return INVALID;
      break;
    case WIN_OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case WIN_TRUNCATE_EXISTING:
      if (!exists) return INVALID;
      flags |= O_TRUNC;
      break;
    default:
      return INVALID;
  }
  // This has to come before open(): O_TRUNC would already have emptied a file that another handle
  // keeps locked.
  if (!shared_ok(real, access, share)) return INVALID;
  int fd = ::open(real.c_str(), flags, 0644);
  if (fd < 0) return INVALID;
  uintptr_t h = g_next_handle += 4;
  g_files[h] = OpenFile{fd, real, access, share};
  return reinterpret_cast<Handle>(h);
}

int l_read(Handle h, void* buf, uint32_t n, uint32_t* got, void*) {
  std::lock_guard<std::mutex> lock(g_mu);
  Sandbox* sb = Sandbox::current();
  if (sb) sb->counts.reads++;
  auto it = g_files.find(reinterpret_cast<uintptr_t>(h));
  // Set first, so that each failing return below reports 0 bytes.
  if (got) *got = 0;
  // The fault is asked first, so a call on a bad handle still counts towards it.
  if ((sb && sb->faults.fail_read_at.hit()) || it == g_files.end() || !(it->second.access & WIN_GENERIC_READ)) return 0;
  ssize_t r = ::read(it->second.fd, buf, n);
  if (r < 0) return 0;
  // At the end of the file this is 0 with a successful return, which is how ReadFile reports the
  // end.
  if (got) *got = static_cast<uint32_t>(r);
  return 1;
}

int l_write(Handle h, const void* buf, uint32_t n, uint32_t* done, void*) {
  std::lock_guard<std::mutex> lock(g_mu);
  Sandbox* sb = Sandbox::current();
  if (done) *done = 0;
  auto it = g_files.find(reinterpret_cast<uintptr_t>(h));
  if (sb) sb->counts.writes++;
  bool fail = sb && sb->faults.fail_write_at.hit();  // both count every call
  bool cut = sb && sb->faults.short_write_at.hit();
  if (fail || it == g_files.end() || !(it->second.access & WIN_GENERIC_WRITE)) return 0;
  // The cut rounds down, so a one-byte write cut short writes nothing and still succeeds.
  uint32_t want = cut ? n / 2 : n;
  ssize_t w = ::write(it->second.fd, buf, want);
  if (w < 0) return 0;
  if (done) *done = static_cast<uint32_t>(w);
  return 1;
}

int l_flush(Handle h) {
  std::lock_guard<std::mutex> lock(g_mu);
  Sandbox* sb = Sandbox::current();
  if (sb) sb->counts.flushes++;
  auto it = g_files.find(reinterpret_cast<uintptr_t>(h));
  if (it == g_files.end() || (sb && sb->faults.fail_flush)) return 0;
  ::fsync(it->second.fd);
  return 1;
}

int l_close(Handle h) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_files.find(reinterpret_cast<uintptr_t>(h));
  if (it == g_files.end()) return 0;
  ::close(it->second.fd);
  // Dropping the entry also lifts its share mode, so opens and deletes it was blocking can go
  // through.
  g_files.erase(it);
  return 1;
}

uint32_t l_module_name(Handle module, char16_t* buf, uint32_t size) {
  Sandbox* sb = Sandbox::current();
  // Only the program's own path is known here, so a named module gets 0, the failure answer.
  if (module != nullptr || sb == nullptr || size == 0) return 0;
  u16 path = sb->game_folder_w() + u"GTA6.exe";
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(path.size(), size - 1));
  std::memcpy(buf, path.data(), n * 2);
  buf[n] = 0;
  return path.size() >= size ? size : n;  // a cut answer reports the whole buffer, as Windows does
}

uint32_t l_attrs(const char16_t* path) {
  std::lock_guard<std::mutex> lock(g_mu);
  std::string real;
  struct stat st;
  // A path outside the sandbox looks the same as a file that does not exist.
  if (!to_real(from_c(path), real) || stat(real.c_str(), &st) != 0) return WIN_INVALID_FILE_ATTRIBUTES;
  return S_ISDIR(st.st_mode) ? WIN_FILE_ATTRIBUTE_DIRECTORY : WIN_FILE_ATTRIBUTE_ARCHIVE;
}

int l_mkdir(const char16_t* path, void*) {
  std::lock_guard<std::mutex> lock(g_mu);
  Sandbox* sb = Sandbox::current();
  std::string real;
  if ((sb && sb->faults.fail_create_dir) || !to_real(from_c(path), real)) return 0;
  // Fails if the folder is already there or its parent is not, as CreateDirectoryW does; one level
  // is made per call.
  return ::mkdir(real.c_str(), 0755) == 0 ? 1 : 0;
}

int l_delete(const char16_t* path) {
  std::lock_guard<std::mutex> lock(g_mu);
  Sandbox* sb = Sandbox::current();
  if (sb) sb->counts.deletes++;
  std::string real;
  // The path is mapped before deletable is asked, because open files are recorded under their real
  // path.
  if ((sb && sb->faults.fail_delete) || !to_real(from_c(path), real) || !deletable(real)) return 0;
  struct stat st;
  // Folders are refused, as DeleteFileW refuses them.
  if (stat(real.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  return ::unlink(real.c_str()) == 0 ? 1 : 0;
}

int l_move(const char16_t* from, const char16_t* to, uint32_t flags) {
  std::lock_guard<std::mutex> lock(g_mu);
  Sandbox* sb = Sandbox::current();
  if (sb) sb->counts.moves++;
  std::string a, b;
  if ((sb && sb->faults.fail_move) || !to_real(from_c(from), a) || !to_real(from_c(to), b)) return 0;
  struct stat st;
  if (stat(a.c_str(), &st) != 0 || !deletable(a)) return 0;
  // rename() replaces an existing target without asking, so the Windows conditions are checked
  // first: the replace flag is given, the target is not a folder, and no open handle forbids its
  // deletion.
  if (stat(b.c_str(), &st) == 0) {
    if (!(flags & WIN_MOVEFILE_REPLACE_EXISTING) || S_ISDIR(st.st_mode) || !deletable(b)) return 0;
  }
  return ::rename(a.c_str(), b.c_str()) == 0 ? 1 : 0;
}

void fill_find(const Finder& f, size_t i, FindData* d) {
  // Zeroing gives the name its terminating zero, and leaves size and time at 0 if the file has
  // gone since the listing.
  std::memset(d, 0, sizeof(*d));
  const auto& [name, folder] = f.entries[i];
  d->attributes = folder ? WIN_FILE_ATTRIBUTE_DIRECTORY : WIN_FILE_ATTRIBUTE_ARCHIVE;
  struct stat st;
  if (stat((f.dir + "/" + name).c_str(), &st) == 0) {
    uint64_t size = folder ? 0 : static_cast<uint64_t>(st.st_size);
    d->size_high = static_cast<uint32_t>(size >> 32);
    d->size_low = static_cast<uint32_t>(size);
    // Windows counts 100-nanosecond steps from 1601, Unix seconds from 1970, 11644473600 seconds
    // later. A Unix time of 0 becomes 116444736000000000, split below into its low and high
    // halves.
    uint64_t ft = (static_cast<uint64_t>(st.st_mtime) + 11644473600ULL) * 10000000ULL;
    d->write[0] = static_cast<uint32_t>(ft);
    d->write[1] = static_cast<uint32_t>(ft >> 32);
  }
  u16 w = widen(name);
  // A longer name is cut to 259 characters so that the zero after it stays.
  std::memcpy(d->name, w.data(), std::min<size_t>(w.size(), 259) * 2);
}

Handle l_find_first(const char16_t* pattern, FindData* d) {
  std::lock_guard<std::mutex> lock(g_mu);
  u16 p = from_c(pattern);
  size_t sep = p.find_last_of(u"\\/");
  // Only a whole-folder search, a path ending in "\*", is played; other patterns fail as an
  // invalid search.
  if (sep == u16::npos || p.substr(sep + 1) != u"*") return INVALID;
  std::string dir;
  if (!to_real(p.substr(0, sep), dir)) return INVALID;
  DIR* dd = opendir(dir.c_str());
  if (dd == nullptr) return INVALID;
  Finder f;
  f.dir = dir;
  while (dirent* e = readdir(dd)) {
    struct stat st;
    bool folder = stat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // "." and ".." are kept, as a Windows search returns them as well, so callers have to skip
    // them.
    f.entries.emplace_back(e->d_name, folder);
  }
  closedir(dd);
  // readdir gives no fixed order; sorting makes runs repeatable.
  std::sort(f.entries.begin(), f.entries.end());
  if (f.entries.empty()) return INVALID;
  fill_find(f, 0, d);
  // The first entry has already gone out with this call, so the next one starts at 1.
  f.next = 1;
  uintptr_t h = g_next_handle += 4;
  g_finders[h] = std::move(f);
  return reinterpret_cast<Handle>(h);
}

int l_find_next(Handle h, FindData* d) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_finders.find(reinterpret_cast<uintptr_t>(h));
  // An unknown handle and the end of the listing both answer 0.
  if (it == g_finders.end() || it->second.next >= it->second.entries.size()) return 0;
  fill_find(it->second, it->second.next++, d);
  return 1;
}

int l_find_close(Handle h) {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_finders.erase(reinterpret_cast<uintptr_t>(h)) ? 1 : 0;
}
#endif

}  // namespace

#if defined(_WIN32)
namespace {
void remove_tree(const fs::path& p);
// A file the library still held open when its process ended keeps that process's game
// folder from being removed (Windows deletes the file only as the process ends, too late
// for the folder): folders of processes that are gone go at the next start.
void remove_stale_sandboxes(const fs::path& temp) {
  // With the error code, a temporary folder that cannot be read ends the loop instead of throwing.
  std::error_code ec;
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind("plinx-sandbox-", 0) != 0) continue;
    // The number starts after the 14 characters of the prefix and stops at the next dash:
    // "plinx-sandbox-4120-2" gives 4120.
    DWORD pid = static_cast<DWORD>(std::strtoul(name.c_str() + 14, nullptr, 10));
    if (pid == GetCurrentProcessId()) continue;
    // A process that can be opened keeps its folder; if the open fails, the process is taken to be
    // gone.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process != nullptr) {
      CloseHandle(process);
      continue;
    }
    remove_tree(it->path());
  }
}
}  // namespace
#endif

// With a folder name the sandbox uses that folder, leaves its contents alone and keeps it at the
// end. With an empty name it makes a temporary one and removes it in the destructor. Either way
// root_ ends in "/", which the code that strips or extends it counts on.
Sandbox::Sandbox(const std::string& folder) : kept_(!folder.empty()) {
  if (kept_) {
    fs::path dir = fs::absolute(fs::path(folder));
    fs::create_directories(dir);
    root_ = narrow(dir.lexically_normal().generic_u16string());
    if (root_.empty() || root_.back() != '/') root_ += '/';
  } else {
    int serial;
    {
      std::lock_guard<std::mutex> lock(g_mu);
      // Keeps several sandboxes of one process apart, as the process id is the same for them all.
      serial = ++g_serial;
    }
    fs::path base = fs::temp_directory_path() / ("plinx-sandbox-" +
                                                 std::to_string(
#if defined(_WIN32)
                                                     GetCurrentProcessId()
#else
                                                     getpid()
#endif
                                                         ) +
                                                 "-" + std::to_string(serial));
#if defined(_WIN32)
    // Once per process is enough, so only the first temporary sandbox clears up.
    if (serial == 1) remove_stale_sandboxes(base.parent_path());
#endif
    // An earlier process may have had the same id and left a folder under this name.
    fs::remove_all(base);
    fs::create_directories(base);
    root_ = narrow(base.generic_u16string()) + "/";
    // Registered without the final slash; the destructor must pass the same spelling to
    // forget_temporary.
    track_temporary(root_.substr(0, root_.size() - 1));
  }
  for (uint32_t i = 0; i < plinx::rt::build::IMPORT_COUNT; ++i) {
    // Slots are addresses in the game's image and import_page holds eight bytes for each. A slot
    // at 0x01C00010 is offset 16, so element 2.
    uint64_t off = plinx::rt::build::IMPORT_SLOTS[i] - 0x01C00000;
    import_page[off / 8] = reinterpret_cast<uint64_t>(file_import(static_cast<ImportIndex>(i)));
  }
  make_current();
}

namespace {
// Best effort: a file a loaded copy still holds open stays behind on Windows.
void remove_tree(const fs::path& p) {
  std::error_code ec;
  if (fs::is_directory(p, ec)) {
    // The names are gathered before anything is deleted, so the folder does not change under its
    // iterator.
    std::vector<fs::path> children;
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    for (const auto& c : children) remove_tree(c);
  }
  fs::remove(p, ec);
}
}  // namespace

Sandbox::~Sandbox() {
  // Locks go first: on Windows a file still held open could not be deleted, and on Linux its
  // handle would stay in the table.
  unlock_all();
  // A sandbox made current later stays so. No earlier one is put back, so its owner has to call
  // make_current again.
  if (g_current == this) g_current = nullptr;
  if (kept_) return;
  std::string base = root_.substr(0, root_.size() - 1);
  remove_tree(fs::path(widen(base)));
  forget_temporary(base);
}

Sandbox* Sandbox::current() { return g_current; }
void Sandbox::make_current() { g_current = this; }

// Moved back by the page's own offset, so that adding a slot's full address lands on its element
// in import_page.
uint64_t Sandbox::import_page_base() const { return reinterpret_cast<uint64_t>(import_page) - 0x01C00000; }

std::u16string Sandbox::game_folder_w() const {
#if defined(_WIN32)
  std::string r = root_;
  std::replace(r.begin(), r.end(), '/', '\\');
  return widen(r);
#else
  // The path the library sees is invented on Linux; to_real takes this same prefix off again, so
  // it must keep its final backslash.
  return u"C:\\Games\\GTA VI\\";
#endif
}

// Test paths are UTF-8 on every system (a narrow path means the ANSI code page on Windows).
fs::path Sandbox::on_disk(const std::string& rel) const { return fs::path(widen(root_)) / fs::path(widen(rel)); }

// This and the helpers below go straight to the disk, so they neither add to the counts nor set
// off the faults.
void Sandbox::write(const std::string& rel, const std::string& content) {
  fs::path p = on_disk(rel);
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

bool Sandbox::exists(const std::string& rel) const { return fs::exists(on_disk(rel)); }

std::string Sandbox::read(const std::string& rel) const {
  // A missing file reads as an empty string; use exists() to tell the two apart.
  std::ifstream in(on_disk(rel), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Sandbox::remove(const std::string& rel) { fs::remove_all(on_disk(rel)); }

std::vector<std::string> Sandbox::list(const std::string& rel) const {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing folder sets the error code and gives an empty list.
  for (const auto& e : fs::directory_iterator(on_disk(rel), ec)) out.push_back(narrow(e.path().filename().u16string()));
  std::sort(out.begin(), out.end());
  return out;
}

// Holds the file open with share 0 until unlock_all, so that other opens and deletes of it fail.
// The file must exist, otherwise nothing is locked. On Linux the path is resolved through the
// current sandbox, so this one has to be current.
void Sandbox::lock(const std::string& rel) {
  u16 path = game_folder_w() + widen(rel);
  std::replace(path.begin(), path.end(), u'/', u'\\');
#if defined(_WIN32)
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) locks_.push_back(h);
#else
  Handle h = l_create(path.c_str(), WIN_GENERIC_READ, 0, nullptr, WIN_OPEN_EXISTING, 0, nullptr);
  if (h != INVALID) locks_.push_back(h);
#endif
}

void Sandbox::unlock_all() {
  for (void* h : locks_) {
#if defined(_WIN32)
    CloseHandle(h);
#else
    l_close(h);
#endif
  }
  locks_.clear();
}

// Gives the function for a cell by its byte offset, the cells being eight bytes apart. Other
// offsets give null, so the caller can tell that the cell is not a file function.
void* file_cell(int offset) {
  switch (offset) {
#if defined(_WIN32)
    case 184:
      return reinterpret_cast<void*>(&w_create);
    case 192:
      return reinterpret_cast<void*>(&w_read);
    case 200:
      return reinterpret_cast<void*>(&w_write);
    case 208:
      return reinterpret_cast<void*>(&w_flush);
    case 216:
      return reinterpret_cast<void*>(&w_close);
    case 224:
      return reinterpret_cast<void*>(&w_module_name);
#else
    case 184:
      return reinterpret_cast<void*>(&l_create);
    case 192:
      return reinterpret_cast<void*>(&l_read);
    case 200:
      return reinterpret_cast<void*>(&l_write);
    case 208:
      return reinterpret_cast<void*>(&l_flush);
    case 216:
      return reinterpret_cast<void*>(&l_close);
    case 224:
      return reinterpret_cast<void*>(&l_module_name);
#endif
    default:
      return nullptr;
  }
}

// The constructor asks for each import in turn and stores the answer in its slot; an index without
// a case here leaves null there.
void* file_import(ImportIndex index) {
  using namespace plinx::rt::build;
  switch (index) {
#if defined(_WIN32)
    case IMPORT_GET_FILE_ATTRIBUTES_W:
      return reinterpret_cast<void*>(&w_attrs);
    case IMPORT_CREATE_DIRECTORY_W:
      return reinterpret_cast<void*>(&w_mkdir);
    case IMPORT_DELETE_FILE_W:
      return reinterpret_cast<void*>(&w_delete);
    case IMPORT_MOVE_FILE_EX_W:
      return reinterpret_cast<void*>(&w_move);
    case IMPORT_FIND_FIRST_FILE_W:
      return reinterpret_cast<void*>(&w_find_first);
    case IMPORT_FIND_NEXT_FILE_W:
      return reinterpret_cast<void*>(&w_find_next);
    case IMPORT_FIND_CLOSE:
      return reinterpret_cast<void*>(&w_find_close);
#else
    case IMPORT_GET_FILE_ATTRIBUTES_W:
      return reinterpret_cast<void*>(&l_attrs);
    case IMPORT_CREATE_DIRECTORY_W:
      return reinterpret_cast<void*>(&l_mkdir);
    case IMPORT_DELETE_FILE_W:
      return reinterpret_cast<void*>(&l_delete);
    case IMPORT_MOVE_FILE_EX_W:
      return reinterpret_cast<void*>(&l_move);
    case IMPORT_FIND_FIRST_FILE_W:
      return reinterpret_cast<void*>(&l_find_first);
    case IMPORT_FIND_NEXT_FILE_W:
      return reinterpret_cast<void*>(&l_find_next);
    case IMPORT_FIND_CLOSE:
      return reinterpret_cast<void*>(&l_find_close);
#endif
    default:
      return nullptr;
  }
}

}  // namespace gamesim
