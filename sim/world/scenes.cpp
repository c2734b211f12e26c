/*
 * Mirrors two vectors, scenes and scenario uses, into tables in game memory, and shows or hides
 * three cutscene objects through their places. Each change to a vector is followed by a rewrite of
 * its whole table, entries first and then the header's address and count. The entry pages are
 * mapped once at full capacity, so their addresses hold while the tables grow and shrink.
 */
#include "sim/world/scenes.h"

namespace gamesim {
namespace {

constexpr uint32_t SCENE_HEADER_SIZE = 0x10;
constexpr size_t SCENE_ENTRIES_BYTES = size_t{build::SCENE_LIST_MAX} * build::SCENE_ENTRY_SIZE;
// The game's table holds more entries than the library reads.
constexpr uint32_t USE_CAPACITY = 2 * build::SCENARIO_TABLE_MAX;
constexpr size_t USE_ENTRIES_BYTES = size_t{USE_CAPACITY} * build::SCENARIO_ENTRY_SIZE;

}  // namespace

Scenes::Scenes(GameImage& image, GameHeap& heap) : image_(image) {
  for (uint32_t i = 0; i < 3; ++i) {
    cutscenes_[i] = heap.alloc(build::CUTSCENE_SIZE);
    // Starts out as stop_cutscene leaves an object: place 0, flag 1, finished state. The memory
    // must be allocated first, as set_cutscene writes through the pointer even for an absent
    // object.
    set_cutscene(i, false, 1, build::CUTSCENE_FINISHED);
  }
  scene_header_ = heap.alloc(SCENE_HEADER_SIZE);
  scene_entries_ = static_cast<uint8_t*>(map_pages(SCENE_ENTRIES_BYTES, Access::ReadWrite));
  image_.set_place(build::SCENE_LIST_PLACE, addr(scene_header_));
  write_scenes();
  use_header_ = heap.alloc(SCENE_HEADER_SIZE);
  use_entries_ = static_cast<uint8_t*>(map_pages(USE_ENTRIES_BYTES, Access::ReadWrite));
  image_.set_place(build::SCENARIO_TABLE_PLACE, addr(use_header_));
  write_uses();
}

Scenes::~Scenes() {
  // Each table's place is zeroed before its entry pages are unmapped, so no place still leads to a
  // header that points at unmapped memory.
  image_.set_place(build::SCENARIO_TABLE_PLACE, 0);
  unmap_pages(use_entries_, USE_ENTRIES_BYTES);
  image_.set_place(build::SCENE_LIST_PLACE, 0);
  for (uint32_t place : build::CUTSCENE_PLACES) image_.set_place(place, 0);
  unmap_pages(scene_entries_, SCENE_ENTRIES_BYTES);
}

void Scenes::write_cutscene(uint32_t object) {
  image_.set_place(build::CUTSCENE_PLACES[object], cutscene_present_[object] ? addr(cutscenes_[object]) : 0);
}

void Scenes::set_cutscene(uint32_t object, bool present, uint8_t flag, uint32_t state) {
  if (object >= 3) world_fatal("no such cutscene object");
  cutscenes_[object][build::CUTSCENE_FLAG] = flag;
  put<uint32_t>(cutscenes_[object] + build::CUTSCENE_STATE, state);
  cutscene_present_[object] = present;
  // Comes last, so an object that becomes present already has its flag and state.
  write_cutscene(object);
}

void Scenes::start_cutscene(uint32_t object) { set_cutscene(object, true, 0, 1); }
void Scenes::stop_cutscene(uint32_t object) { set_cutscene(object, false, 1, build::CUTSCENE_FINISHED); }

void Scenes::write_scenes() {
  for (size_t i = 0; i < scenes_.size(); ++i) {
    uint8_t* e = scene_entries_ + i * build::SCENE_ENTRY_SIZE;
    // Clears what an earlier entry left here, including bytes the four fields don't cover. Slots
    // past the count aren't touched.
    std::memset(e, 0, build::SCENE_ENTRY_SIZE);
    put<uint32_t>(e + build::SCENE_FLAGS, scenes_[i].flags);
    put<uint32_t>(e + build::SCENE_KIND, scenes_[i].kind);
    put<uint32_t>(e + build::SCENE_NAME_HASH, scenes_[i].name_hash);
    put<uint32_t>(e + build::SCENE_STATE, scenes_[i].state);
  }
  put<uint64_t>(scene_header_ + build::SCENE_LIST_ENTRIES, addr(scene_entries_));
  put<uint32_t>(scene_header_ + build::SCENE_LIST_COUNT, static_cast<uint32_t>(scenes_.size()));
}

uint32_t Scenes::add_scene(const Scene& scene) {
  // Keeps write_scenes inside the pages mapped for SCENE_LIST_MAX entries.
  if (scenes_.size() >= build::SCENE_LIST_MAX) world_fatal("scene list full");
  scenes_.push_back(scene);
  write_scenes();
  return static_cast<uint32_t>(scenes_.size() - 1);
}

void Scenes::remove_scene(uint32_t index) {
  if (index >= scenes_.size()) world_fatal("remove_scene: no such scene");
  // Later scenes move down one index: removing 0 of three puts old 1 and 2 at 0 and 1, with a
  // count of 2. Indexes from add_scene shift likewise.
  scenes_.erase(scenes_.begin() + index);
  write_scenes();
}

void Scenes::clear_scenes() {
  scenes_.clear();
  write_scenes();
}

void Scenes::write_uses() {
  for (size_t i = 0; i < uses_.size(); ++i) {
    uint8_t* e = use_entries_ + i * build::SCENARIO_ENTRY_SIZE;
    std::memset(e, 0, build::SCENARIO_ENTRY_SIZE);
    put<uint64_t>(e + build::SCENARIO_OCCUPANT, uses_[i].occupant);
    e[build::SCENARIO_STATE] = uses_[i].state;
    put<uint32_t>(e + build::SCENARIO_NAME_HASH, uses_[i].name_hash);
  }
  put<uint64_t>(use_header_ + build::SCENARIO_TABLE_ENTRIES, addr(use_entries_));
  put<uint32_t>(use_header_ + build::SCENARIO_TABLE_COUNT, static_cast<uint32_t>(uses_.size()));
}

void Scenes::add_scenario_use(const ScenarioUse& use) {
  // The limit is the mapped capacity, twice SCENARIO_TABLE_MAX, so the table can be filled past
  // that constant.
  if (uses_.size() >= USE_CAPACITY) world_fatal("scenario table full");
  uses_.push_back(use);
  write_uses();
}

void Scenes::end_scenario_uses(uint64_t occupant) {
  // The remaining entries keep their order: occupants A, B, A become just B when A ends.
  std::erase_if(uses_, [&](const ScenarioUse& u) { return u.occupant == occupant; });
  write_uses();
}

// Changes only the header, not scenes_; the next write_scenes puts the true count back.
void Scenes::set_scene_count_field(uint32_t count) { put<uint32_t>(scene_header_ + build::SCENE_LIST_COUNT, count); }

}  // namespace gamesim
