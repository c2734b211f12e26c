// How the program names a game entity: the game's script handle and the checked reference.
#pragma once
#include <cstdint>

namespace plinx::rt {

// The two words the game gives for an entity; only the low 32 bits of the second are kept.
struct ScriptHandle {
  uint64_t id = 0;
  uint64_t tag = 0;
  bool is_zero() const { return id == 0 && tag == 0; }
  bool operator==(const ScriptHandle&) const = default;
};

// A game entity: its address, the guid it had when the reference was made, and its pool.
struct EntityRef {
  uint64_t address = 0;
  uint32_t guid = 0;
  uint8_t kind = 0;
  bool operator==(const EntityRef&) const = default;
};

}  // namespace plinx::rt
