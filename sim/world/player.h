// The player: the ped factory's local player, the player record and its wanted level, and the
// game's wanted-level function.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/part.h"
#include "sim/world/commands.h"
#include "sim/world/entities.h"
#include "sim/world/interiors.h"

namespace gamesim {

struct WantedCall {
  uint64_t ped = 0;
  int32_t level = 0;
  uint32_t flags = 0;
};

class Player : public GamePart {
 public:
  Player(GameImage& image, GameHeap& heap, Commands& commands, Entities& entities, Interiors& interiors);
  ~Player() override;

  EntityId spawn_player(ModelId model, Vec3 position);
  std::optional<EntityId> player() const { return player_; }
  // The game swaps the player's ped for one of the new model, at the same place.
  EntityId change_player_model(ModelId model);
  // The game has no player (loading screens, before the world exists).
  void remove_player();
  void set_wanted_level(int32_t level);  // any value the game might hold, -1 and 9 included
  int32_t wanted_level() const;
  const std::vector<WantedCall>& wanted_calls() const { return wanted_calls_; }

  // A wanted level asked for without the "now" flag fades in.
  void advance(const Frame& frame) override;

 private:
  void set_wanted_level_call(uint64_t ped, int32_t level, uint32_t flags);

  GameImage& image_;
  Commands& commands_;
  Entities& entities_;
  Interiors& interiors_;
  uint8_t* factory_ = nullptr;
  uint8_t* player_record_ = nullptr;
  std::optional<EntityId> player_;
  std::vector<WantedCall> wanted_calls_;
  std::optional<int32_t> pending_wanted_;
  uint64_t pending_wanted_ms_ = 0;
};

}  // namespace gamesim
