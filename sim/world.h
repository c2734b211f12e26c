// The simulated game's world: entity pools, models, script handles, the player, cutscenes,
// interiors. Everything the library reads lies in game memory with the layout of the binding
// table; the World keeps its own bookkeeping beside it and answers the script commands.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/game_image.h"
#include "sim/part.h"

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
};

struct WorldOptions {
  // Slots per pool kind: peds, vehicles, objects, buildings, pickups. Peds up to 131072.
  uint32_t pool_slots[build::POOL_KIND_COUNT] = {1024, 512, 2048, 4096, 256};
};

struct Scene {
  uint32_t flags = 0;
  uint32_t kind = 0;
  uint32_t name_hash = 0;
  uint32_t state = 0;
};

struct Interior {
  uint32_t number = 0;   // what ped_interior gives
  uint64_t value = 0;    // the details command's answer (non-zero)
  uint32_t second = 0;   // its 32-bit output
  uint64_t id = 0;       // its 64-bit output: the interior's identity
};

struct WantedCall {
  uint64_t ped = 0;
  int32_t level = 0;
  uint32_t flags = 0;
};

class World : public GamePart {
 public:
  explicit World(GameImage& image, const WorldOptions& options = {});
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  GameImage& image() { return image_; }

  // ---- Entities ----
  // A new entity in the lowest free slot; model 0 gives it no model record.
  EntityId spawn(uint8_t kind, Vec3 position, ModelId model = 0);
  EntityId spawn_ped(ModelId model, Vec3 position) { return spawn(build::KIND_PED, position, model); }
  void remove(EntityId id);
  bool exists(EntityId id) const;
  void move(EntityId id, Vec3 position);
  Vec3 position(EntityId id) const;  // as the game memory holds it
  // Writes the raw fields: local offset and sector (for unusual but valid encodings).
  void set_raw_position(EntityId id, Vec3 local, int16_t sector_x, int16_t sector_y);
  uint64_t address(EntityId id) const;
  uint32_t guid(EntityId id) const;  // generation bits and slot, as the game's check computes it
  std::vector<EntityId> entities(uint8_t kind) const;
  ModelId model(EntityId id) const;
  void set_model(EntityId id, ModelId model);
  std::optional<EntityId> find(uint64_t address) const;

  // Script handles: what the handle command gives for an entity (assigned on first request).
  struct Handle {
    uint64_t id = 0;
    uint64_t tag = 0;
  };
  Handle handle_of(EntityId id);
  // The game gives this entity no handle (a zero answer).
  void deny_handle(EntityId id);

  // ---- The player ----
  EntityId spawn_player(ModelId model, Vec3 position);
  std::optional<EntityId> player() const { return player_; }
  // The game swaps the player's ped for one of the new model, at the same place.
  EntityId change_player_model(ModelId model);
  // The game has no player (loading screens, before the world exists).
  void remove_player();
  void set_wanted_level(int32_t level);  // any value the game might hold, -1 and 9 included
  int32_t wanted_level() const;
  const std::vector<WantedCall>& wanted_calls() const { return wanted_calls_; }

  // ---- Cutscenes and scenes ----
  void start_cutscene(uint32_t object = 0);
  void stop_cutscene(uint32_t object = 0);
  // The object as the game may hold it: present or not, its flag byte and its state.
  void set_cutscene(uint32_t object, bool present, uint8_t flag, uint32_t state);
  uint32_t add_scene(const Scene& scene);  // its index
  void remove_scene(uint32_t index);
  void clear_scenes();
  std::vector<Scene> scenes() const;
  void set_scene_count_field(uint32_t count);

  // ---- Interiors and activities ----
  uint32_t add_interior(uint64_t id, uint32_t second = 0);
  const Interior* interior(uint32_t number) const;
  void enter_interior(EntityId ped, uint32_t number);  // 0 leaves
  uint32_t ped_interior(EntityId ped) const;
  void set_activity(EntityId ped, uint32_t hash);  // what ped_matches compares with; 0 for none

  // ---- Hostile memory ----
  void point_place_at(uint32_t place, BadMemory kind);
  void restore_places();
  void free_pool_storage(uint8_t kind);  // the storage's pages are decommitted
  void set_pool_count_field(uint8_t kind, uint32_t count);
  void set_flag_word(uint8_t kind, uint32_t slot, uint32_t value);
  uint32_t flag_word(uint8_t kind, uint32_t slot) const;

  // ---- Inspection ----
  uint64_t command_calls(build::GameCommand command) const;
  // Calls that broke the calling convention (too few arguments or result slots, unknown handles).
  const std::vector<std::string>& protocol_errors() const { return protocol_errors_; }

  // The game's own per-frame behaviour.
  void advance(const Frame& frame) override;

 private:
  struct SlotInfo {
    bool used = false;
    ModelId model = 0;
    uint64_t handle = 0;
    bool no_handle = false;
    uint32_t interior = 0;
    uint32_t activity = 0;
  };
  struct Pool {
    uint8_t* header = nullptr;
    uint32_t* flags = nullptr;
    uint8_t* storage = nullptr;
    uint32_t count = 0;
    uint32_t element_size = 0;
    uint32_t mask = 0;
    size_t flags_bytes = 0;
    size_t storage_bytes = 0;
    bool storage_freed = false;
    std::vector<uint16_t> generation;
    std::vector<SlotInfo> slots;
    std::set<uint32_t> free;
  };

  uint8_t* heap_alloc(size_t size);
  uint8_t* entity_memory(EntityId id) const;
  const SlotInfo* slot_info(EntityId id) const;
  SlotInfo* slot_info(EntityId id);
  uint64_t model_record(ModelId model);
  std::optional<EntityId> entity_of_handle(uint64_t id, uint64_t tag) const;
  void protocol_error(std::string what);
  // A script command: counted, then handled.
  template <build::GameCommand Command, void (World::*Handler)(CallContext&)>
  void command(CallContext* ctx) {
    ++calls_[Command.offset];
    (this->*Handler)(*ctx);
  }
  template <build::GameCommand Command, void (World::*Handler)(CallContext&)>
  void install() {
    image_.bind<Command, &World::command<Command, Handler>>(this);
  }
  bool expect(const CallContext& ctx, uint32_t args, uint32_t results, const char* name);
  void write_cutscene(uint32_t object);
  void write_scenes();

  void cmd_entity_handle(CallContext& ctx);
  void cmd_handle_entity(CallContext& ctx);
  void cmd_ped_interior(CallContext& ctx);
  void cmd_interior_details(CallContext& ctx);
  void cmd_ped_matches(CallContext& ctx);
  void set_wanted_level_call(uint64_t ped, int32_t level, uint32_t flags);

  GameImage& image_;
  Pool pools_[build::POOL_KIND_COUNT];
  uint8_t* heap_ = nullptr;
  size_t heap_size_ = 0;
  size_t heap_used_ = 0;
  uint8_t* factory_ = nullptr;
  uint8_t* player_record_ = nullptr;
  std::optional<EntityId> player_;
  std::map<ModelId, uint64_t> model_records_;
  std::map<uint64_t, EntityId> handles_;
  uint64_t next_handle_ = 0x2001;
  uint8_t* cutscenes_[3] = {};
  bool cutscene_present_[3] = {};
  uint8_t* scene_header_ = nullptr;
  uint8_t* scene_entries_ = nullptr;
  std::vector<Scene> scenes_;
  std::map<uint32_t, Interior> interiors_;
  uint32_t next_interior_ = 137473;
  std::vector<WantedCall> wanted_calls_;
  std::optional<int32_t> pending_wanted_;
  uint64_t pending_wanted_ms_ = 0;
  std::map<uint32_t, uint64_t> calls_;
  std::vector<std::string> protocol_errors_;
  std::map<uint32_t, uint64_t> saved_places_;
};

}  // namespace gamesim
