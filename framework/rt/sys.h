// The game's folder, the mod's folder, and reading and writing files there.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/rt/error.h"

namespace plinx::rt {

inline constexpr size_t MOD_FILE_LIMIT = 16777216;

// Files are reached only in a game whose import slots are known (the measured build, or a
// build the host describes with a game table); elsewhere nothing is read or written.
bool files_available();

// The folder of the game's executable, ending in a separator; empty when unknown.
std::u16string game_folder();
// game folder + "mods\" + package.
std::u16string mod_folder(std::string_view package);

// The first bytes of a file up to `limit`. NotFound when there is no such file (or no file
// functions), io "can't open the file" when it is there but cannot be opened, io "can't read
// the file" when a read fails before the end or the limit.
Result<std::string> read_file(const std::u16string& path, size_t limit);
Result<std::string> read_mod_file(std::string_view package, std::string_view name, size_t limit = MOD_FILE_LIMIT);
// Replaces the file atomically where the system allows it, else writes it in place. The file is
// left whole either way: the new content on success, on failure the old file (or none).
Status write_mod_file(std::string_view package, std::string_view name, std::string_view content);

bool ensure_folder(const std::u16string& path);
bool path_exists(const std::u16string& path);

// The path normalised with backslashes, or invalid_argument.
Result<std::string> check_relative_path(std::string_view text);
Result<std::string> check_package_name(std::string_view text);

struct FolderEntry {
  std::string name;
  uint64_t size = 0;
  uint64_t write_time = 0;  // Windows file time
  bool folder = false;
};
Result<std::vector<FolderEntry>> list_mod_folder(std::string_view package);

}  // namespace plinx::rt
