// Binding table, wardrobe area: the wardrobe registry (piece records), piece names and the
// game's NPC clothing sets.
#pragma once
#include <cstdint>

#include "framework/rt/build/binding.h"

namespace plinx::rt::build {

#define PLINX_WARDROBE_PLACES(P)                                       \
  /* The wardrobe registry: a hash table of piece -> record. */        \
  P(WARDROBE_REGISTRY_PLACE, 0x01A48100)                               \
  /* The piece names: a hash table of piece -> NUL-terminated name. */ \
  P(PIECE_NAMES_PLACE, 0x01A48108)                                     \
  /* The clothing categories: count and records (CATEGORY_TABLE_*). */ \
  P(CATEGORY_TABLE_PLACE, 0x01A48110)

#define PLINX_WARDROBE_COMMANDS(C)

#define PLINX_WARDROBE_FUNCTIONS(F)                                                             \
  /* Requests an NPC set by its id and second key: a 16-bit value whose low                     \
     SET_HANDLE_MASK bits are the request handle; 0 when there is no such set. */               \
  F(FN_SET_REQUEST, 0x0089C000, uint32_t(uint64_t set_id, uint32_t second_key, uint32_t flags)) \
  /* Non-zero once the requested set has loaded. */                                             \
  F(FN_SET_LOADED, 0x0089C300, uint8_t(uint32_t handle))                                        \
  /* Drops the request. */                                                                      \
  F(FN_SET_RELEASE, 0x0089C600, void(uint32_t handle))

PLINX_WARDROBE_PLACES(PLINX_BIND_PLACE)
PLINX_WARDROBE_COMMANDS(PLINX_BIND_COMMAND)
PLINX_WARDROBE_FUNCTIONS(PLINX_BIND_FUNCTION)

inline constexpr uint32_t SET_REQUEST_FLAGS = 0x21;  // keep resident, ahead of ambient streaming
inline constexpr uint32_t SET_HANDLE_MASK = 0x3FFF;

// The game's hash tables under a piece hash (the registry, the piece names): a key's entry is
// at hash_table_slot, or probing on entry by entry (wrapping) until an empty key (0).
inline constexpr uint32_t HASH_TABLE_CAPACITY = 0x00;  // u32, a power of two
inline constexpr uint32_t HASH_TABLE_COUNT = 0x04;     // u32 keys held
inline constexpr uint32_t HASH_TABLE_ENTRIES = 0x08;   // u64, the first entry
inline constexpr uint32_t HASH_TABLE_SIZE = 0x10;
inline constexpr uint32_t HASH_ENTRY_KEY = 0x00;    // u32, 0 for an empty entry
inline constexpr uint32_t HASH_ENTRY_VALUE = 0x08;  // u64
inline constexpr uint32_t HASH_ENTRY_SIZE = 0x10;
inline constexpr uint32_t HASH_TABLE_CAPACITY_MAX = 65536;
constexpr uint32_t hash_table_slot(uint32_t key, uint32_t capacity) { return key & (capacity - 1); }

// A registry record.
inline constexpr uint32_t WARDROBE_RECORD_PIECE = 0x00;            // u32
inline constexpr uint32_t WARDROBE_RECORD_CATEGORY = 0x04;         // u32, 0 for none
inline constexpr uint32_t WARDROBE_RECORD_PARENT = 0x08;           // u32 piece, 0 for none
inline constexpr uint32_t WARDROBE_RECORD_VARIANT_COUNT = 0x0C;    // u32
inline constexpr uint32_t WARDROBE_RECORD_VARIANTS = 0x10;         // u64, u32 each
inline constexpr uint32_t WARDROBE_RECORD_ATTRIBUTE_COUNT = 0x18;  // u32
inline constexpr uint32_t WARDROBE_RECORD_ATTRIBUTES = 0x20;       // u64
inline constexpr uint32_t WARDROBE_RECORD_SIZE = 0x28;
// An attribute of a record.
inline constexpr uint32_t WARDROBE_ATTRIBUTE_KIND = 0x00;       // u32
inline constexpr uint32_t WARDROBE_ATTRIBUTE_TAG_COUNT = 0x04;  // u32
inline constexpr uint32_t WARDROBE_ATTRIBUTE_TAGS = 0x08;       // u64, u32 each
inline constexpr uint32_t WARDROBE_ATTRIBUTE_SIZE = 0x10;
inline constexpr uint32_t WARDROBE_ATTRIBUTES_READ = 64;
inline constexpr uint32_t WARDROBE_TAGS_READ = 32;

inline constexpr uint32_t PIECE_NAME_MAX = 95;  // bytes before the NUL

// The game's table of clothing categories: one record per category, with the flag that says
// whether the player's wardrobe uses it.
inline constexpr uint32_t CATEGORY_TABLE_COUNT = 0x00;    // u32 records
inline constexpr uint32_t CATEGORY_TABLE_RECORDS = 0x08;  // u64, the first record
inline constexpr uint32_t CATEGORY_TABLE_SIZE = 0x10;
inline constexpr uint32_t CATEGORY_RECORD_HASH = 0x00;             // u32
inline constexpr uint32_t CATEGORY_RECORD_PLAYER_WARDROBE = 0x0C;  // u8, non-zero: the player wears it
inline constexpr uint32_t CATEGORY_RECORD_SIZE = 0x10;
inline constexpr uint32_t CATEGORY_TABLE_MAX = 16384;

}  // namespace plinx::rt::build
