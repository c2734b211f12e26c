/*
 * Counts lines of the simulated host's log for the tests and builds the paths of the test mods'
 * libraries. Exact and prefix counts look at the bare message, with the log's decoration stripped,
 * while the search for a substring looks at the whole line.
 */
#include "tests/support/support.h"

#include <algorithm>

#include "sim/host.h"

namespace test_support {

// Gives a view into the caller's line, valid only as long as that line. For example "plinx: [menu]
// open\n" becomes "open"; a bracket that is never closed by "] " is left in place.
std::string_view text_of(std::string_view line) {
  if (line.substr(0, 7) == "plinx: ") line.remove_prefix(7);
  if (!line.empty() && line.front() == '[') {
    size_t at = line.find("] ");
    if (at != std::string_view::npos) line.remove_prefix(at + 2);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

namespace {
template <class Match>
size_t count_if_text(const std::vector<std::string>& lines, Match match) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return match(text_of(l)); }));
}
}  // namespace

size_t count_lines(const std::vector<std::string>& lines, std::string_view text) {
  return count_if_text(lines, [&](std::string_view t) { return t == text; });
}
size_t count_starting(const std::vector<std::string>& lines, std::string_view prefix) {
  // A text shorter than the prefix yields a shorter piece and so never matches.
  return count_if_text(lines, [&](std::string_view t) { return t.substr(0, prefix.size()) == prefix; });
}
size_t count_containing(const std::vector<std::string>& lines, std::string_view needle) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                           [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
}

std::string test_mod_path(TestMod mod) {
  std::string product = gamesim::default_library_path();
  const char* name = mod == TestMod::Two                  ? PLINX_TEST_MOD_TWO_NAME
                     : mod == TestMod::PlayStationPrompts ? PLINX_TEST_MOD_PS_NAME
                                                          : PLINX_TEST_MOD_NAME;
  // Swaps the file name and keeps the directory. Without a separator, npos + 1 wraps to 0 and the
  // bare name is returned.
  return product.substr(0, product.find_last_of("/\\") + 1) + name;
}

}  // namespace test_support
