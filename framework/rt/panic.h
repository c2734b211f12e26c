// Unrecoverable internal errors: a broken invariant or running out of memory.
#pragma once
#include <string_view>

namespace plinx::rt {

[[noreturn]] void panic_at(const char* file, int line, std::string_view message);

}  // namespace plinx::rt

#define PLINX_PANIC(msg) ::plinx::rt::panic_at(__FILE__, __LINE__, (msg))
#define PLINX_ASSERT(cond, msg)    \
  do {                             \
    if (!(cond)) PLINX_PANIC(msg); \
  } while (0)
