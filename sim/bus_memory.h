// The fixed addresses where the copies' mod bus may live, as the simulated process has them:
// free (the default, each game starting as a fresh process), or taken by something else so
// that the library's fallbacks can be seen.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace gamesim {

enum class BusAddress : uint8_t {
  Free,
  ForeignRecord,  // read-write memory holding another program's record (another magic)
  ReadOnly,       // a bus record, but the pages are read-only
  TooSmall,       // a read-write region of 64 KiB, empty
  OtherVersion,   // a ready bus record of version 2
  NeverReady,     // the bus magic with the ready flag never set
  EmptyRecord,    // a ready bus record that another program made, no slot claimed yet
};

inline constexpr size_t BUS_ADDRESS_COUNT = 4;
using BusAddresses = std::array<BusAddress, BUS_ADDRESS_COUNT>;

// The four addresses the library tries, in its order.
uint64_t bus_address(size_t index);

// Frees whatever lies at the four addresses (a record left by an earlier game in this process
// included), then takes them as `uses` says.
void prepare_bus_addresses(const BusAddresses& uses);
// Frees the four addresses.
void free_bus_addresses();

// Whether the four addresses can be had at all in this process (frees them first): a
// sanitizer's shadow memory holds them in sanitized builds, and no copy can find a bus there.
bool bus_addresses_available();
inline constexpr const char* BUS_ADDRESSES_HELD =
    "this process holds the mod bus's fixed addresses itself (a sanitizer's shadow memory)";

// The bus record at that address when one is there (the library's, once a copy joined).
uint8_t* bus_record_at(size_t index);

}  // namespace gamesim
