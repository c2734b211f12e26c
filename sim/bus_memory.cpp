/*
 * Puts each fixed bus address of this process into a chosen state and looks for bus records there.
 * prepare_bus_addresses first frees all of them, then takes each in turn and writes the header its
 * case calls for; a failed allocation aborts the program. bus_addresses_available makes the same
 * allocations as a trial and gives them back. No state is kept here: every call asks the memory
 * itself, so preparing again discards earlier records.
 */
#include "sim/bus_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/rt/bus.h"
#include "sim/game_image.h"

namespace gamesim {
namespace {

namespace bus = plinx::rt::bus;

constexpr size_t SMALL_REGION = 0x10000;

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "gamesim: %s\n", what);
  std::abort();
}

uint8_t* take(uint64_t address, size_t size) {
  void* p = lookalike::virtual_alloc(reinterpret_cast<void*>(address), size, WIN_MEM_RESERVE | WIN_MEM_COMMIT,
                                     WIN_PAGE_READWRITE);
  // Memory at another address is no use, since the bus is looked up by fixed address; a null
  // result fails here too.
  if (reinterpret_cast<uint64_t>(p) != address) fatal("a bus address could not be taken");
  return static_cast<uint8_t*>(p);
}

void write_header(uint8_t* record, const char* magic, uint32_t version, uint32_t ready) {
  std::memcpy(record + bus::OFF_MAGIC, magic, 8);
  std::memcpy(record + bus::OFF_VERSION, &version, 4);
  uint32_t size = bus::RECORD_SIZE;
  std::memcpy(record + bus::OFF_SIZE, &size, 4);
  std::memcpy(record + bus::OFF_READY, &ready, 4);
}

}  // namespace

uint64_t bus_address(size_t index) { return bus::ADDRESSES[index]; }

void free_bus_addresses() {
  for (uint64_t address : bus::ADDRESSES) {
    auto region = query_region(address);
    // Only an allocation that begins exactly at the address is released; a larger one that merely
    // covers it is left alone.
    if (!region || region->state == WIN_MEM_FREE || region->allocation_base != address) continue;
    unmap_pages(reinterpret_cast<void*>(address), bus::RECORD_SIZE);
  }
}

bool bus_addresses_available() {
  free_bus_addresses();
  for (uint64_t address : bus::ADDRESSES) {
    void* p = lookalike::virtual_alloc(reinterpret_cast<void*>(address), bus::RECORD_SIZE,
                                       WIN_MEM_RESERVE | WIN_MEM_COMMIT, WIN_PAGE_READWRITE);
    if (p == nullptr) return false;
    // Released before the comparison, so a block placed elsewhere doesn't leak when the answer is
    // false.
    unmap_pages(p, bus::RECORD_SIZE);
    if (reinterpret_cast<uint64_t>(p) != address) return false;
  }
  return true;
}

void prepare_bus_addresses(const BusAddresses& uses) {
  free_bus_addresses();
  for (size_t i = 0; i < BUS_ADDRESS_COUNT; ++i) {
    uint64_t address = bus_address(i);
    switch (uses[i]) {
      case BusAddress::Free:
        break;
      case BusAddress::ForeignRecord:
        write_header(take(address, bus::RECORD_SIZE), "OTHERREC", 1, 1);
        break;
      case BusAddress::ReadOnly: {
        uint8_t* record = take(address, bus::RECORD_SIZE);
        write_header(record, "PLNXBUS1", bus::VERSION, 1);
        // The header has to be written first, while the pages still accept writes.
        set_access(record, bus::RECORD_SIZE, Access::ReadOnly);
        break;
      }
      case BusAddress::TooSmall:
        take(address, SMALL_REGION);
        break;
      case BusAddress::OtherVersion:
        write_header(take(address, bus::RECORD_SIZE), "PLNXBUS1", 2, 1);
        break;
      case BusAddress::EmptyRecord: {
        uint8_t* record = take(address, bus::RECORD_SIZE);
        uint64_t next_event = 1;
        std::memcpy(record + bus::OFF_NEXT_EVENT, &next_event, 8);
        write_header(record, "PLNXBUS1", bus::VERSION, 1);
        break;
      }
      case BusAddress::NeverReady:
        // Differs from a ready record only in the flag, which is 0.
        write_header(take(address, bus::RECORD_SIZE), "PLNXBUS1", bus::VERSION, 0);
        break;
    }
  }
}

uint8_t* bus_record_at(size_t index) {
  uint64_t address = bus_address(index);
  auto region = query_region(address);
  // Checked before the comparison below, which would fault on memory that isn't committed.
  if (!region || region->state != WIN_MEM_COMMIT || region->size < bus::RECORD_SIZE) return nullptr;
  auto* record = reinterpret_cast<uint8_t*>(address);
  // Only the magic is compared, so a record of another version or one never ready is returned too;
  // a foreign one gives null.
  return std::memcmp(record, "PLNXBUS1", 8) == 0 ? record : nullptr;
}

}  // namespace gamesim
