// A crowd the game brings around the player: peds walking in and out of a ring, half in the
// pieces of an NPC set, half in player pieces (a hat among them), and now and then one the
// game deletes right after a script asked for its handle, replaced by a newcomer.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/outfits.h"
#include "sim/part.h"
#include "sim/wardrobe.h"
#include "sim/world.h"

namespace gamesim {

class Crowd : public GamePart {
 public:
  Crowd(World& world, Wardrobe& wardrobe, OutfitStore& outfits)
      : world_(world), wardrobe_(wardrobe), outfits_(outfits) {}

  // `count` more peds around the player (around the origin without one), between 10 and 110 m.
  void gather(uint32_t count);
  size_t size() const { return walkers_.size(); }
  void advance(const Frame& frame) override;

 private:
  struct Walker {
    EntityId ped;
    float angle = 0;
    float phase = 0;  // where on its walk in and out it is, 0 to 1
  };
  EntityId spawn(uint32_t index, const Walker& w);
  Vec3 place(const Walker& w) const;

  World& world_;
  Wardrobe& wardrobe_;
  OutfitStore& outfits_;
  std::vector<Walker> walkers_;
  Vec3 centre_;
  uint64_t now_ = 0;
  uint64_t next_vanish_ = 0;
  uint32_t spawned_ = 0;
};

}  // namespace gamesim
