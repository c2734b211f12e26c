// Cutscene objects, the game's scene list and its table of active scenario entries.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/part.h"
#include "sim/world/memory.h"

namespace gamesim {

struct Scene {
  uint32_t flags = 0;
  uint32_t kind = 0;
  uint32_t name_hash = 0;
  uint32_t state = 0;
};

// A spot of the world a ped uses (a bench, a treadmill): one entry of the scenario table.
struct ScenarioUse {
  uint64_t occupant = 0;  // the ped's address
  uint8_t state = 1;
  uint32_t name_hash = 0;
};

class Scenes : public GamePart {
 public:
  Scenes(GameImage& image, GameHeap& heap);
  ~Scenes() override;
  Scenes(const Scenes&) = delete;
  Scenes& operator=(const Scenes&) = delete;

  void start_cutscene(uint32_t object = 0);
  void stop_cutscene(uint32_t object = 0);
  // The object as the game may hold it: present or not, its flag byte and its state.
  void set_cutscene(uint32_t object, bool present, uint8_t flag, uint32_t state);
  uint32_t add_scene(const Scene& scene);  // its index
  void remove_scene(uint32_t index);
  void clear_scenes();
  std::vector<Scene> scenes() const { return scenes_; }
  void set_scene_count_field(uint32_t count);

  // The table of active scenario entries; entries stay in the order they were added.
  void add_scenario_use(const ScenarioUse& use);
  // Every entry this ped occupies leaves the table.
  void end_scenario_uses(uint64_t occupant);
  std::vector<ScenarioUse> scenario_uses() const { return uses_; }

 private:
  void write_uses();
  void write_cutscene(uint32_t object);
  void write_scenes();

  GameImage& image_;
  uint8_t* cutscenes_[3] = {};
  bool cutscene_present_[3] = {};
  uint8_t* scene_header_ = nullptr;
  uint8_t* scene_entries_ = nullptr;
  std::vector<Scene> scenes_;
  uint8_t* use_header_ = nullptr;
  uint8_t* use_entries_ = nullptr;
  std::vector<ScenarioUse> uses_;
};

}  // namespace gamesim
