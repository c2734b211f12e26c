// Windows functions without an import table: the game's import slots and the export
// tables of system modules already loaded.
#pragma once
#include <cstdint>
#include <optional>

#include "framework/rt/build.h"

namespace plinx::rt::win32 {

// Address of one of the game's twelve imported functions, or null when not available:
// from an accepted game table, else the built-in slots for the measured build only.
void* import_function(build::ImportIndex index);

template <class Fn>
Fn* import_fn(build::ImportIndex index) {
  return reinterpret_cast<Fn*>(import_function(index));
}

// One memory region as VirtualQueryEx describes it.
struct MemoryRegion {
  uint64_t base = 0;
  uint64_t size = 0;
  uint32_t state = 0;    // MEM_COMMIT 0x1000, MEM_RESERVE 0x2000, MEM_FREE 0x10000
  uint32_t protect = 0;  // PAGE_* flags, PAGE_GUARD 0x100
};

inline constexpr uint32_t MEM_COMMIT = 0x1000;
inline constexpr uint32_t PAGE_GUARD = 0x100;

// VirtualQueryEx on the current process; nothing when the function is missing or fails.
std::optional<MemoryRegion> query_memory(uint64_t address);

}  // namespace plinx::rt::win32
