#include "framework/rt/panic.h"

#include "framework/rt/link.h"
#include "framework/rt/log.h"

namespace plinx::rt {

void panic_at(const char* file, int line, std::string_view message) {
  // Built by hand: this path must not allocate, the heap may be what failed.
  char buf[512];
  size_t n = 0;
  auto put = [&](std::string_view s) {
    for (char c : s) {
      if (n + 1 >= sizeof(buf)) return;
      buf[n++] = c;
    }
  };
  char digits[12];
  int d = 0;
  unsigned v = line < 0 ? 0u : static_cast<unsigned>(line);
  do {
    digits[d++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && d < 11);
  put("panicked at ");
  put(file);
  put(":");
  while (d > 0) {
    char c = digits[--d];
    put(std::string_view(&c, 1));
  }
  put(":\n");
  put(message);
  buf[n] = 0;
  log_write_raw(std::string_view(buf, n));
  host_abort();
}

}  // namespace plinx::rt
