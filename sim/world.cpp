/*
 * Joins the world's parts over one shared heap and command table, and lets a place in the image be
 * pointed at bad memory and put back later.
 */
#include "sim/world.h"

namespace gamesim {

World::World(GameImage& image, const WorldOptions& options)
    : WorldGround(image),
      Entities(image, ground_heap_, ground_commands_, options),
      Interiors(image, ground_commands_, *this),
      Player(image, ground_heap_, ground_commands_, *this, *this),
      Scenes(image, ground_heap_),
      Situation(image, ground_heap_, ground_commands_, *this) {}

std::vector<GamePart*> World::parts() {
  return {static_cast<Entities*>(this), static_cast<Interiors*>(this), static_cast<Player*>(this),
          static_cast<Scenes*>(this), static_cast<Situation*>(this)};
}

void World::point_place_at(uint32_t place, BadMemory kind) {
  // emplace keeps the first value saved, so a place spoiled twice still gets back its original and
  // not the first bad pointer.
  saved_places_.emplace(place, ground_image_.place(place));
  ground_image_.set_place(place, ground_image_.bad_memory(kind));
}

void World::restore_places() {
  for (const auto& [place, value] : saved_places_) ground_image_.set_place(place, value);
  saved_places_.clear();
}

}  // namespace gamesim
