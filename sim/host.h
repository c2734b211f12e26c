// The mod host side of the simulator: maps fresh copies of the library, fills their link
// records and calls them as a host loader and the game would.
#pragma once
#include <cstdint>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace gamesim {

struct HostOptions {
  std::string settings_text;
  uint16_t mod_count = 1;
  uint16_t mod_index = 0;
  uint32_t build_stamp = 0x6AF783D4;
  bool host_ready = true;
  uint64_t image_base = 0;
};

// Process-wide host services behind the cells: the virtual clock and the debugger output.
class Host {
 public:
  static Host& get();

  // Virtual time behind QueryPerformanceCounter (10 MHz).
  void set_time_us(uint64_t us);
  void advance_ms(uint64_t ms);
  uint64_t now_us() const;
  bool real_clock = false;  // Windows only: the real counter instead of the virtual one
  // The allocate cell answers null after this many more calls (-1: never).
  std::atomic<long> alloc_budget{-1};
  // What the libraries hold of the host's heap now: blocks and their usable bytes.
  struct Held {
    long blocks = 0;
    long bytes = 0;
    bool operator==(const Held&) const = default;
  };
  Held held() const { return Held{heap_blocks.load(), heap_bytes.load()}; }
  // Debugger lines also go to standard error (for death tests).
  bool echo_debug = false;

  // Called from inside the clock cell: lets a test act while the library holds its entry lock.
  std::function<void()> on_clock;

  void clear_debug();
  std::vector<std::string> debug_lines() const;
  // The same lines as the log has them, without "plinx: ", the time stamp and the line end.
  std::vector<std::string> log_texts() const;
  void add_debug(const char* text);

  // The words the link record's cells point at.
  void* cell_words[24] = {};

  // Kept by the allocator cells.
  std::atomic<long> heap_blocks{0};
  std::atomic<long> heap_bytes{0};

 private:
  Host();
  mutable std::mutex mu_;
  std::vector<std::string> debug_;
};

// The folder of this program, ending in a separator.
std::string program_folder();
// The product: $PLINX_LIB, else beside this program or one folder up.
std::string default_library_path();
// The library file of this platform named NAME (NAME.dll on Windows, libNAME.so elsewhere),
// where the product is looked for: beside this program or one folder up.
std::string library_named(const std::string& name);

// Fills a link record as the host does; the cells point at Host::cell_words.
void fill_link_record(unsigned char* link, const HostOptions& options, void* continue_fn);
// The simulated game's own cheat-input function and how often it ran.
void* game_cheat_input_address();

// One mapped copy of the library.
class ModCopy {
 public:
  explicit ModCopy(HostOptions options = {}, std::string library_path = default_library_path());
  ~ModCopy();
  ModCopy(const ModCopy&) = delete;
  ModCopy& operator=(const ModCopy&) = delete;

  unsigned char* link() const { return link_; }
  void set_game_table(const void* table);
  void set_continue(void* fn);
  // The hook for a direct call; the calling thread is set up for the library first. A thread
  // that calls into the copy through symbol() must call enter_library_thread() itself.
  void* hook_address() const;
  void* symbol(const char* name) const;

  void early_init();
  int32_t queue_action(std::string_view name);
  int32_t unload();
  // One frame: the game calls its (hooked) cheat-input function.
  void frame();
  uint64_t game_calls() const;

  const HostOptions& options() const { return options_; }

 private:
  void fill_link();
  HostOptions options_;
  std::string copy_path_;
  void* handle_ = nullptr;
  unsigned char* link_ = nullptr;
  void** game_table_ = nullptr;
  void* hook_ = nullptr;
  void (*early_init_)() = nullptr;
  int32_t (*queue_action_)(const uint8_t*, size_t) = nullptr;
  int32_t (*unload_)() = nullptr;
};

}  // namespace gamesim
