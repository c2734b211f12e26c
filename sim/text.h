// UTF-8 and UTF-16 for the simulator's Windows-like functions (the game's side keeps its own
// copy: it does not use the library's internals).
#pragma once
#include <string>
#include <string_view>

namespace gamesim {

std::u16string widen(std::string_view s);
std::string narrow(std::u16string_view w);
// A NUL-terminated UTF-16 text, as the Windows functions take it.
inline std::u16string_view wide_c(const char16_t* p) {
  size_t n = 0;
  while (p != nullptr && p[n] != 0) ++n;
  return std::u16string_view(p == nullptr ? u"" : p, n);
}

}  // namespace gamesim
