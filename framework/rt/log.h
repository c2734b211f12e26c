// The copy's plain-text log, mirrored line by line to the debugger output.
#pragma once
#include <string>
#include <string_view>

#include "framework/rt/format.h"

namespace plinx::rt {

// Opens the log file (always created anew); an empty path writes no file and leaves only
// the debugger mirror. True when a file was opened.
bool log_open(const std::u16string& path);
void log_line(std::string_view text);
void log_write_raw(std::string_view text);

template <class... A>
void logf(std::string_view fmt, const A&... args) {
  log_line(format(fmt, args...));
}

}  // namespace plinx::rt
