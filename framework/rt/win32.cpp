#include "framework/rt/win32.h"

#include "framework/rt/link.h"

namespace plinx::rt::win32 {
namespace {

constexpr uint32_t GAME_TABLE_SLOTS = 228;

uint32_t table_slot(const unsigned char* table, uint32_t index) {
  const unsigned char* p = table + GAME_TABLE_SLOTS + 4 * index;
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// MEMORY_BASIC_INFORMATION as the 64-bit VirtualQueryEx fills it.
struct MemoryBasicInformation {
  uint64_t base_address;
  uint64_t allocation_base;
  uint32_t allocation_protect;
  uint16_t partition_id;
  uint16_t pad0;
  uint64_t region_size;
  uint32_t state;
  uint32_t protect;
  uint32_t type;
  uint32_t pad1;
};
static_assert(sizeof(MemoryBasicInformation) == 48);

}  // namespace

void* import_function(build::ImportIndex index) {
  if (index >= build::IMPORT_COUNT || !link_valid()) return nullptr;
  uint32_t offset = 0;
  if (const unsigned char* table = accepted_game_table()) offset = table_slot(table, index);
  else if (build_stamp() == build::MEASURED_STAMP) offset = build::IMPORT_SLOTS[index];
  if (offset == 0 || image_base() == 0) return nullptr;
  auto slot = reinterpret_cast<void* const volatile*>(image_base() + offset);
  return *slot;
}

std::optional<MemoryRegion> query_memory(uint64_t address) {
  auto query = import_fn<size_t(Handle, const void*, MemoryBasicInformation*, size_t)>(build::IMPORT_VIRTUAL_QUERY_EX);
  auto current = import_fn<Handle()>(build::IMPORT_GET_CURRENT_PROCESS);
  if (query == nullptr || current == nullptr) return std::nullopt;
  MemoryBasicInformation info{};
  if (query(current(), reinterpret_cast<const void*>(address), &info, sizeof(info)) < sizeof(info))
    return std::nullopt;
  return MemoryRegion{info.base_address, info.region_size, info.state, info.protect};
}

}  // namespace plinx::rt::win32
