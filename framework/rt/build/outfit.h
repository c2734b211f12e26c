// Binding table, outfit area: the game's outfit store (outfit numbers, a ped's worn items,
// putting an outfit on) and the streaming of pieces.
#pragma once
#include <cstdint>

#include "framework/rt/build/binding.h"

namespace plinx::rt::build {

#define PLINX_OUTFIT_PLACES(P)             \
  /* The outfit store (OUTFIT_STORE_*). */ \
  P(OUTFIT_STORE_PLACE, 0x01A48000)

// An OutfitNumber is 16 bits, passed in one slot.
#define PLINX_OUTFIT_COMMANDS(C)                                                 \
  /* () -> the number, sign-extended; -1 when no outfit is free. */              \
  C(CMD_OUTFIT_ALLOC, 0x00C51000)                                                \
  /* (number, item packed piece | variant << 32) -> yes/no: no when the game     \
     has no such piece and variant, or it doesn't fit the outfit's body. */      \
  C(CMD_OUTFIT_ADD_ITEM, 0x00C51100)                                             \
  /* (number, piece) -> yes/no: no when the outfit has no item of that piece. */ \
  C(CMD_OUTFIT_REMOVE_PIECE, 0x00C51200)                                         \
  /* (ped ScriptHandle, two slots, number) -> yes/no: the outfit now holds the   \
     ped's worn items. */                                                        \
  C(CMD_OUTFIT_FROM_PED, 0x00C51300)                                             \
  /* (number) -> the outfit reference in two result slots. */                    \
  C(CMD_OUTFIT_REF, 0x00C51400)                                                  \
  /* (outfit reference, two slots) -> yes when everything has streamed in. */    \
  C(CMD_OUTFIT_STREAMED, 0x00C51500)                                             \
  /* (ped ScriptHandle, two slots, outfit reference, two slots, 0) -> yes when   \
     the ped now wears the outfit. */                                            \
  C(CMD_OUTFIT_APPLY, 0x00C51600)                                                \
  /* (number) -> nothing. */                                                     \
  C(CMD_OUTFIT_RELEASE, 0x00C51700)

#define PLINX_OUTFIT_FUNCTIONS(F)                                                                                    \
  /* Starts streaming the outfit's assets: mode OUTFIT_STREAM_MODE and two                                           \
     blocks of OUTFIT_STREAM_BLOCK_SIZE zero bytes; non-zero when started. */                                        \
  F(FN_OUTFIT_STREAM, 0x0088A200, uint8_t(uint32_t number, uint32_t mode, const void* block_a, const void* block_b)) \
  /* Non-zero when the game has this piece and variant (the first argument 0). */                                    \
  F(FN_PIECE_KNOWN, 0x0088B100, uint8_t(uint64_t zero, uint32_t piece, uint32_t variant))                            \
  /* With the store's lock held: the piece's asset record, 0 for none. */                                            \
  F(FN_PIECE_ASSET, 0x0088B400, uint64_t(uint32_t piece, uint32_t variant))                                          \
  /* With the store's lock held: requests the record's asset. */                                                     \
  F(FN_ASSET_REQUEST, 0x0088B700, void(uint64_t asset_record))

PLINX_OUTFIT_PLACES(PLINX_BIND_PLACE)
PLINX_OUTFIT_COMMANDS(PLINX_BIND_COMMAND)
PLINX_OUTFIT_FUNCTIONS(PLINX_BIND_FUNCTION)

inline constexpr uint32_t OUTFIT_STREAM_MODE = 6;
inline constexpr uint32_t OUTFIT_STREAM_BLOCK_SIZE = 32;

// The outfit store.
inline constexpr uint32_t OUTFIT_STORE_LOCK = 0x00;      // u64, the store's SRW lock word
inline constexpr uint32_t OUTFIT_STORE_OUTFITS = 0x08;   // u64, the first outfit
inline constexpr uint32_t OUTFIT_STORE_CAPACITY = 0x10;  // u32 outfits
inline constexpr uint32_t OUTFIT_STORE_SIZE = 0x18;
// An outfit, at OUTFIT_STORE_OUTFITS + number × OUTFIT_SIZE; read with the store's lock held.
inline constexpr uint32_t OUTFIT_IN_USE = 0x00;      // u32, non-zero while the number is taken
inline constexpr uint32_t OUTFIT_ITEM_COUNT = 0x04;  // u32
inline constexpr uint32_t OUTFIT_ITEMS = 0x08;       // u64, the items in the game's order
inline constexpr uint32_t OUTFIT_SIZE = 0x20;
inline constexpr uint32_t OUTFIT_ITEM_PIECE = 0x00;    // u32
inline constexpr uint32_t OUTFIT_ITEM_VARIANT = 0x04;  // u32
inline constexpr uint32_t OUTFIT_ITEM_SIZE = 0x08;

}  // namespace plinx::rt::build
