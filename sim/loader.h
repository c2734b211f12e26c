// The process's list of loaded modules, as the library walks it from gs:[0x60].
//
// On Linux the simulator plays Windows' loader: a thread block whose word at 0x60 leads to an
// environment block, the loader data with its module lists, and for every module a PE image
// in memory whose export directory names the simulator's stand-ins for kernelbase.dll,
// kernel32.dll (partly forwarding to kernelbase), win32u.dll and user32.dll. Every thread that
// calls the library has its GS base pointed at that thread block, so the library runs the very
// code it runs on Windows. On Windows the real loader list is walked and nothing here is faked.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gamesim {

// Points the calling thread at the process's loader list, once per thread; every host entry
// point calls it, and so must a test that calls library code directly. No-op on Windows.
void enter_library_thread();

#if !defined(_WIN32)

// PAGE_* (one of them, without modifiers) as mmap protection; -1 for anything else.
int page_protection(uint32_t protect);

// An export whose code in the module is a jump to `function`. An empty name exports it by
// ordinal only.
struct ModuleExport {
  std::string name;
  void* function = nullptr;
};

// An export that forwards to another module: "module.Function" or "module.#ordinal".
struct ModuleForwarder {
  std::string name;
  std::string target;
};

// The bytes of a PE32+ image of `size_of_image` bytes (a page multiple) with an export
// directory: ordinals from 1 in the order given, exports first, then forwarders; the name
// table sorted as Windows' loader expects. The jumps hold absolute addresses, so the bytes
// work at any base.
std::vector<uint8_t> build_pe_image(std::string_view module_name, const std::vector<ModuleExport>& exports,
                                    const std::vector<ModuleForwarder>& forwarders = {});

// Offsets inside images that build_pe_image lays out, for tests that break them.
inline constexpr uint32_t PE_NT_HEADERS = 0x80;
inline constexpr uint32_t PE_EXPORT_DIRECTORY = 0x1000;

class Loader {
 public:
  // An empty list with a thread block of its own.
  Loader();
  ~Loader();
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // The list every library thread sees: KERNEL32.DLL, KERNELBASE.dll, win32u.dll, USER32.dll.
  static Loader& process();

  // Maps a module built by build_pe_image at the end of the list; returns its base.
  uint64_t add_module(std::string_view name, const std::vector<ModuleExport>& exports,
                      const std::vector<ModuleForwarder>& forwarders = {});
  // Maps these bytes as a module (rounded up to whole pages, an inaccessible page after
  // them) with the list entry's SizeOfImage the rounded size; returns its base.
  uint64_t add_image(std::string_view name, const std::vector<uint8_t>& image);
  // A list entry for memory that is already there.
  void add_entry(std::string_view name, const void* base, uint32_t size_of_image);
  // Takes the first module of that base name (exact) out of the list. Its memory stays
  // until the loader goes, so a thread still walking past it is safe.
  bool remove_module(std::string_view name);

  // The module's LDR_DATA_TABLE_ENTRY (its load-order links at offset 0), for tests that bend
  // the links; null when absent.
  void* entry(std::string_view name) const;
  const void* thread_block() const;

  // Points the calling thread's GS base at this loader's thread block.
  void enter_thread() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---- The user32 side that the library sees ----

// Key state behind GetAsyncKeyState: bit 15 while down, bit 0 when pressed since the last
// query. Shift, Ctrl and Alt (16, 17, 18) also read down while a left or right one is.
void set_key_down(int virtual_key, bool down);
bool key_down(int virtual_key);
void release_all_keys();
// Takes user32.dll out of the process's list (a copy loaded then finds no GetAsyncKeyState,
// nor the rest of its system set) or puts it back.
void set_user32_loaded(bool loaded);

// The game's main window, owned by this process on the thread that made the process list;
// its own window procedure records every message it gets.
uint64_t game_window();
// A window of another process, e.g. to play the game in the background.
uint64_t other_window();
// What GetForegroundWindow answers (the game's window at first; 0 = none).
void set_foreground_window(uint64_t window);

struct WindowMessage {
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
};
// Delivers a message through the window's current procedure (as replaced by
// SetWindowLongPtrW), as the game's message loop would; 0 for an unknown window.
intptr_t send_window_message(uint64_t window, uint32_t message, uintptr_t wparam, intptr_t lparam);
std::vector<WindowMessage> game_window_messages();
void clear_game_window_messages();

#endif

}  // namespace gamesim
