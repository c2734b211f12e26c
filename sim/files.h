// The game's folder as the simulator plays it: a sandbox on the real disk behind the file
// cells and the game's file import slots, with faults that tests can inject.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/rt/build.h"

namespace gamesim {

// Calls counted from the moment the fault is set: `= 3` hits the third call from now (1 = the
// next one), `.also(5)` the fifth as well.
struct NthCalls {
  NthCalls() = default;
  NthCalls(int n) { also(n); }  // NOLINT: `faults.fail_write_at = 3` reads as it means
  NthCalls& also(int n) {
    if (n >= 1 && n <= 64) bits |= uint64_t{1} << (n - 1);
    return *this;
  }
  // Counts one call; true when it is one of the chosen ones.
  bool hit() {
    bool h = (bits & 1) != 0;
    bits >>= 1;
    return h;
  }
  uint64_t bits = 0;
};

struct FileFaults {
  NthCalls fail_create_at;   // CreateFileW fails
  NthCalls fail_read_at;     // ReadFile fails (a bad sector, a locked range)
  NthCalls short_write_at;   // WriteFile writes only half (the disk is full)
  NthCalls fail_write_at;    // WriteFile fails
  bool fail_move = false;    // every MoveFileExW fails
  bool fail_flush = false;   // every FlushFileBuffers fails
  bool fail_delete = false;  // every DeleteFileW fails
  bool fail_create_dir = false;
};

struct FileCounts {
  int creates = 0, writes = 0, moves = 0, flushes = 0, deletes = 0, reads = 0;
};

class Sandbox {
 public:
  // A fresh, empty game folder in the temporary folder, removed with the sandbox; or, when
  // `folder` is given, that real folder (created if missing), which is kept.
  explicit Sandbox(const std::string& folder = {});
  ~Sandbox();
  static Sandbox* current();
  void make_current();

  // The folder as the game sees it, "C:\Games\GTA VI\" (Linux) or the real folder (Windows).
  std::u16string game_folder_w() const;
  // The real folder on disk, ending in '/'.
  const std::string& root() const { return root_; }
  bool kept() const { return kept_; }

  // Test helpers with paths relative to the game folder, '/' separated.
  void write(const std::string& rel, const std::string& content);
  bool exists(const std::string& rel) const;
  std::string read(const std::string& rel) const;
  void remove(const std::string& rel);
  std::vector<std::string> list(const std::string& rel) const;
  // Keeps a file open without sharing, as another program that locks it would.
  void lock(const std::string& rel);
  void unlock_all();

  FileFaults faults;
  FileCounts counts;

  // Words of a page that plays the game's import slots when no game image is laid out.
  uint64_t import_page[64] = {};
  uint64_t import_page_base() const;  // image base that makes IMPORT_SLOTS land in import_page

 private:
  std::filesystem::path on_disk(const std::string& rel) const;
  std::string root_;
  bool kept_ = false;
  std::vector<void*> locks_;
};

// The file functions for the link record's cells and the game's import slots.
void* file_cell(int link_offset);
void* file_import(plinx::rt::build::ImportIndex index);

}  // namespace gamesim
