// What a host checks in a library file before it maps it: that it is a library of the kind
// this process loads and that it exports what a plinx library exports.
#pragma once
#include <string>

namespace gamesim {

// Reads a file of this machine (a settings file, a scenario file) into `bytes`; an empty
// answer when it could, else what is wrong.
std::string read_host_file(const std::string& path, std::string& bytes, const char* a_folder = "a folder, not a file");
// The same for a library.
std::string read_library_file(const std::string& path, std::string& bytes);
// What keeps `bytes` from being a plinx library this process can load; empty when nothing.
std::string library_problem(const std::string& bytes);
// Both: empty when `path` names a plinx library this process can load.
std::string check_library_file(const std::string& path);

}  // namespace gamesim
