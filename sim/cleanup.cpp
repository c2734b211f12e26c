/*
 * Keeps a fixed table of temporary paths and deletes what they name when a signal, console event
 * or crash ends the process. Tracking and forgetting move a slot between its states with atomic
 * exchanges, while the handlers walk the same table without a lock and act on state 2, so a path
 * still being written is passed over. The handlers have to be installed first: tracking alone
 * deletes nothing.
 */
#include "sim/cleanup.h"

#include <atomic>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace gamesim {
namespace {

// Fixed slots, so that a signal handler can walk them without allocating or locking.
constexpr int SLOTS = 64;
constexpr size_t PATH_MAX_BYTES = 4096;
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being written, 2 tracked
  char path[PATH_MAX_BYTES];
};
Slot g_slots[SLOTS];
void (*g_also)() = nullptr;

#if defined(_WIN32)
void remove_all_tracked() {
  for (Slot& s : g_slots) {
    if (s.state.load() != 2) continue;
    // The paths are UTF-8.
    wchar_t wide[PATH_MAX_BYTES];
    if (MultiByteToWideChar(CP_UTF8, 0, s.path, -1, wide, PATH_MAX_BYTES) == 0) continue;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(wide), ec);
  }
}

BOOL WINAPI on_console_event(DWORD) {
  remove_all_tracked();
  if (g_also) g_also();
  return FALSE;  // the default handler ends the process
}

LONG WINAPI on_crash(EXCEPTION_POINTERS*) {
  remove_all_tracked();
  return EXCEPTION_CONTINUE_SEARCH;
}
#else
struct Dirent64 {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

// unlinkat/openat/getdents64 only: safe inside a signal handler.
void remove_raw(int dir, const char* name, int depth) {
  // Flag 0 removes a file, or a symbolic link itself; a directory fails here and goes on to be
  // opened and emptied. O_NOFOLLOW below keeps the walk from entering what a link points to.
  if (unlinkat(dir, name, 0) == 0 || depth > 32) return;
  int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  for (bool removed = true; removed;) {
    removed = false;
    lseek(fd, 0, SEEK_SET);
    char buf[2048];
    long n;
    while ((n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
      for (long at = 0; at < n;) {
        auto* d = reinterpret_cast<Dirent64*>(buf + at);
        at += d->reclen;
        if (std::strcmp(d->name, ".") == 0 || std::strcmp(d->name, "..") == 0) continue;
        remove_raw(fd, d->name, depth + 1);
        removed = true;
      }
    }
  }
  close(fd);
  unlinkat(dir, name, AT_REMOVEDIR);
}

void remove_all_tracked() {
  for (Slot& s : g_slots)
    if (s.state.load() == 2) remove_raw(AT_FDCWD, s.path, 0);
}

void on_signal(int sig) {
  remove_all_tracked();
  if (g_also) g_also();
  // With the default action back, raising the signal again ends the process the way that signal
  // would have. SA_NODEFER leaves it unblocked, so this takes effect inside the handler.
  signal(sig, SIG_DFL);
  raise(sig);
}
#endif

}  // namespace

void track_temporary(const std::string& path) {
  // The terminating zero has to fit too, so the longest path tracked is 4095 bytes; a longer one
  // is left untracked.
  if (path.size() >= PATH_MAX_BYTES) return;
  for (Slot& s : g_slots) {
    // Set anew for each slot, because a failed exchange overwrites it with the state it found.
    int free_slot = 0;
    if (!s.state.compare_exchange_strong(free_slot, 1)) continue;
    std::memcpy(s.path, path.c_str(), path.size() + 1);
    s.state.store(2);
    return;
  }
}

void forget_temporary(const std::string& path) {
  for (Slot& s : g_slots) {
    int tracked = 2;
    // Frees the first match and stops, so a path tracked twice has to be forgotten twice.
    if (s.state.load() == 2 && path == s.path && s.state.compare_exchange_strong(tracked, 1)) {
      s.state.store(0);
      return;
    }
  }
}

void remove_temporaries_at_abnormal_end(void (*also)()) {
  g_also = also;
#if defined(_WIN32)
  SetConsoleCtrlHandler(&on_console_event, TRUE);
  SetUnhandledExceptionFilter(&on_crash);
#else
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction sa {};
    sa.sa_handler = &on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(sig, &sa, nullptr);
  }
#endif
}

}  // namespace gamesim
