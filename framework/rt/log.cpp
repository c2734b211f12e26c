/*
 * Writes timed lines to one log file and copies them to the debugger output. The file handle, its
 * open flag and the start time sit in one global state behind one lock, and the functions ending
 * in _locked expect the caller to hold it. A write that fails closes the file, after which lines
 * reach only the debugger until log_open succeeds again.
 */
#include "framework/rt/log.h"

#include "framework/rt/link.h"
#include "framework/rt/utf8.h"
#include "framework/rt/winabi.h"

namespace plinx::rt {
namespace {

using namespace winabi;
constexpr Dword SHARE_ALL = WIN_FILE_SHARE_READ | WIN_FILE_SHARE_WRITE | WIN_FILE_SHARE_DELETE;
const Handle INVALID_HANDLE = reinterpret_cast<Handle>(static_cast<intptr_t>(-1));

struct LogState {
  LockWord lock;
  Handle file = nullptr;
  bool open = false;
  uint64_t start_ms = 0;
};
constinit LogState g_log;

using CreateFileWFn = Handle(const char16_t*, Dword, Dword, void*, Dword, Dword, Handle);
using WriteFileFn = Bool32(Handle, const void*, Dword, Dword*, void*);
using FlushFn = Bool32(Handle);
using CloseFn = Bool32(Handle);

void close_file_locked() {
  if (g_log.open) {
    if (auto close = cell_fn<CloseFn>(CELL_CLOSE_HANDLE)) close(g_log.file);
  }
  g_log.open = false;
  g_log.file = nullptr;
}

// One whole write and a flush; a failed or short write ends the file for good.
void write_locked(const char* data, size_t size) {
  if (!g_log.open) return;
  auto write = cell_fn<WriteFileFn>(CELL_WRITE_FILE);
  Dword written = 0;
  // The size is tested before it is narrowed to 32 bits; otherwise a huge text could pass as a
  // short, complete write.
  if (write == nullptr || size > 0xffffffffu || !write(g_log.file, data, static_cast<Dword>(size), &written, nullptr) ||
      written != size) {
    close_file_locked();
    return;
  }
  if (auto flush = cell_fn<FlushFn>(CELL_FLUSH_FILE_BUFFERS)) flush(g_log.file);
}

// Digits come out lowest first and are appended in reverse. The width is a minimum: 7 with width 3
// and fill '0' gives "007", while longer numbers stay whole.
void append_u64(std::string& out, uint64_t v, int width, char fill) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = n; i < width; ++i) out += fill;
  while (n > 0) out += digits[--n];
}

}  // namespace

bool log_open(const std::u16string& path) {
  Handle handle = INVALID_HANDLE;
  if (!path.empty()) {
    if (auto create = cell_fn<CreateFileWFn>(CELL_CREATE_FILE_W))
      handle = create(path.c_str(), WIN_GENERIC_WRITE, SHARE_ALL, nullptr, WIN_CREATE_ALWAYS, WIN_FILE_ATTRIBUTE_NORMAL,
                      nullptr);
  }
  {
    LockGuard guard(g_log.lock);
    // Each call restarts the clock and drops the previous file, even when the path is empty or the
    // new file could not be created.
    g_log.start_ms = clock_ms();
    close_file_locked();
    if (handle != INVALID_HANDLE && handle != nullptr) {
      g_log.file = handle;
      g_log.open = true;
    }
  }
  return handle != INVALID_HANDLE && handle != nullptr;
}

void log_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 40);  // no growth under the lock: a panic there would need it
  {
    LockGuard guard(g_log.lock);
    // Read under the lock, so times in the file follow the order of its lines. 12345 ms after the
    // start prints as "[    12.345] ".
    uint64_t now = clock_ms();
    uint64_t since_start = elapsed(now, g_log.start_ms);
    line += '[';
    append_u64(line, since_start / 1000, 6, ' ');
    line += '.';
    append_u64(line, since_start % 1000, 3, '0');
    line += "] ";
    line.append(text);
    line += "\r\n";
    write_locked(line.data(), line.size());
  }
  std::string mirror = "plinx: ";
  mirror.reserve(line.size() + 8);
  // The debugger call takes a C string and would stop at the first zero byte, so those are left
  // out.
  for (char c : line)
    if (c != 0) mirror += c;
  debug_output(mirror.c_str());
}

void log_write_raw(std::string_view text) {
  // No allocation here: this is the last word of a failing copy.
  // At most 511 bytes, cut where a character ends: no stray half of one reaches the debugger.
  char buf[512];
  std::string_view kept = utf8_cut(text, sizeof buf - 1);
  size_t n = kept.size();
  for (size_t i = 0; i < n; ++i) buf[i] = kept[i];
  buf[n] = 0;
  // The debugger gets the text before the lock is requested, so it arrives even if the lock is
  // never released.
  debug_output(buf);
  LockGuard guard(g_log.lock);
  write_locked(buf, n);
}

}  // namespace plinx::rt
