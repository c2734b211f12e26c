// What the parts of the simulated world share: entity names, models, positions, options.
#pragma once
#include <cstdint>

#include "sim/game_image.h"

namespace gamesim {

using ModelId = uint64_t;

namespace models {
inline constexpr ModelId JASON = 0xfbf1dae41545b75d;
inline constexpr ModelId LUCIA = 0x6b13b6b43f959856;
inline constexpr ModelId BEACH_MALE = 0x3a1f0c9d27e4b601;
inline constexpr ModelId BEACH_FEMALE = 0x8c42d6e019a7f352;
inline constexpr ModelId STREET_MALE = 0x51e9b3a4c0d27f88;
inline constexpr ModelId COP = 0xd07c5e21a9b3f414;
inline constexpr ModelId GYM_TRAINER = 0x27b8e4f1c5a90d63;
}  // namespace models

struct Vec3 {
  float x = 0;
  float y = 0;
  float z = 0;
  bool operator==(const Vec3&) const = default;
};

// The simulator's name for one entity: its pool, slot and the slot's generation when spawned.
struct EntityId {
  uint8_t kind = 0;
  uint32_t slot = 0;
  uint32_t generation = 0;
  bool operator==(const EntityId&) const = default;
  bool operator<(const EntityId& o) const {
    return kind != o.kind ? kind < o.kind : slot != o.slot ? slot < o.slot : generation < o.generation;
  }
};

struct WorldOptions {
  // Slots per pool kind: peds, vehicles, objects, buildings, pickups. Peds up to 131072.
  uint32_t pool_slots[build::POOL_KIND_COUNT] = {1024, 512, 2048, 4096, 256};
};

}  // namespace gamesim
