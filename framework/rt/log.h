// The copy's plain-text log, mirrored line by line to the debugger output.
#pragma once
#include <string>
#include <string_view>

#include "framework/rt/format.h"

namespace plinx::rt {

// Opens the log file (always created anew); an empty path writes no file and leaves only
// the debugger mirror. `name` is the file's name relative to the game's folder.
// True when a file was opened.
bool log_open(const std::u16string& path, std::string_view name);
void log_line(std::string_view text);
void log_write_raw(std::string_view text);
std::string log_file_name();
bool log_file_open();

template <class... A>
void logf(std::string_view fmt, const A&... args) {
  log_line(format(fmt, args...));
}

}  // namespace plinx::rt
