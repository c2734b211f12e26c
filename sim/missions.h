// The game's missions that change the player's clothes: at a planned moment the game takes
// some pieces off the player and puts others on, straight into the worn items (as a shop or
// the game's wardrobe does), without asking anyone. A mission whose moment comes while the
// game has no player waits until there is one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/outfits.h"
#include "sim/part.h"
#include "sim/wardrobe.h"
#include "sim/world.h"

namespace gamesim {

struct Mission {
  std::string name;                // what the game does, for people: "a mission swaps the jacket"
  std::vector<uint32_t> take_off;  // pieces; one not worn is passed over
  std::vector<GameItem> put_on;    // added after the worn items, in this order
  // Set: the mission ignores the two lists and puts back what the player wore before the last
  // run of the mission of this name (nothing changes when that one has not run).
  std::string gives_back;
  // Set: every worn piece in a category the game has sports clothes of (that fit the player)
  // is swapped for the first of them (its first variant); the lists are ignored.
  bool into_sports = false;
};

struct MissionRun {
  std::string name;
  uint64_t at = 0;  // game time (ms since this game began)
  std::vector<GameItem> before, after;
};

class Missions : public GamePart {
 public:
  Missions(World& world, OutfitStore& outfits, const Wardrobe& wardrobe);

  // The mission runs in the first frame at least `in_ms` from now. Every piece it puts on
  // must be one the game has, with that variant.
  void plan(uint64_t in_ms, Mission mission);
  size_t planned() const { return planned_.size(); }
  // The missions that ran, in order.
  const std::vector<MissionRun>& runs() const { return runs_; }

  // The game's script keeps this ped in these clothes: every `every_ms` it puts them on again
  // when the ped wears anything else. A new order for the ped replaces the old; it ends with the ped.
  void redress(EntityId ped, std::vector<GameItem> items, uint64_t every_ms);
  size_t redressed() const { return redressed_; }  // times a ped was put back into its clothes
  // The ped walks from where it is to each point in turn at walking pace, then the route again.
  void walk(EntityId ped, std::vector<Vec3> route);

  void advance(const Frame& frame) override;

 private:
  struct Planned {
    uint64_t due = 0;
    Mission mission;
  };
  World& world_;
  OutfitStore& outfits_;
  const Wardrobe& wardrobe_;
  std::vector<Planned> planned_;  // in the order planned; due times may interleave
  std::vector<MissionRun> runs_;
  struct Redress {
    EntityId ped;
    std::vector<GameItem> items;
    uint64_t every = 0, next = 0;
  };
  struct Walk {
    EntityId ped;
    std::vector<Vec3> route;
    size_t to = 0;
  };
  std::vector<Redress> redresses_;
  std::vector<Walk> walks_;
  size_t redressed_ = 0;
  uint64_t now_ = 0;
};

// The missions of the default world by short name ("jacket": Jason's blue jacket for the
// tan one; "gym": the game's gym clothes, sports pieces of the wardrobe in place of the worn
// pieces of their categories; "gym_end": the clothes from before "gym" back);
// world_fatal for a name there is none of.
Mission stock_mission(const std::string& name);
std::vector<std::string> stock_mission_names();

}  // namespace gamesim
