// The simulated game's world: entity pools, models, script handles, the player, cutscenes,
// interiors. Everything the library reads lies in game memory with the layout of the binding
// table. Each concern is a part of its own (sim/world/); the World puts them together over
// one game heap and one script command table and answers for all of them.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/game_image.h"
#include "sim/part.h"
#include "sim/world/commands.h"
#include "sim/world/entities.h"
#include "sim/world/interiors.h"
#include "sim/world/memory.h"
#include "sim/world/player.h"
#include "sim/world/scenes.h"
#include "sim/world/situation.h"
#include "sim/world/types.h"

namespace gamesim {

// What the world's parts stand on; built before them, gone after them.
class WorldGround {
 protected:
  explicit WorldGround(GameImage& image) : ground_image_(image) {}
  GameImage& ground_image_;
  GameHeap ground_heap_;
  Commands ground_commands_;
};

class World : private WorldGround, public Entities, public Interiors, public Player, public Scenes, public Situation {
 public:
  explicit World(GameImage& image, const WorldOptions& options = {});

  GameImage& image() { return ground_image_; }
  // The world's parts, in the order the game advances them.
  std::vector<GamePart*> parts();

  // ---- Hostile memory ----
  void point_place_at(uint32_t place, BadMemory kind);
  void restore_places();

  // ---- Inspection ----
  uint64_t command_calls(build::GameCommand command) const { return ground_commands_.command_calls(command); }
  // Calls that broke the calling convention (too few arguments or result slots, unknown handles).
  const std::vector<std::string>& protocol_errors() const { return ground_commands_.protocol_errors(); }

 private:
  std::map<uint32_t, uint64_t> saved_places_;
};

}  // namespace gamesim
