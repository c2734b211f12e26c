// The game's entity pools (the layout the entity check reads), models and script handles.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "sim/part.h"
#include "sim/world/commands.h"
#include "sim/world/memory.h"
#include "sim/world/types.h"

namespace gamesim {

class Entities : public GamePart, public CommandHandlers<Entities> {
 public:
  Entities(GameImage& image, GameHeap& heap, Commands& commands, const WorldOptions& options);
  ~Entities() override;
  Entities(const Entities&) = delete;
  Entities& operator=(const Entities&) = delete;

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
  uint8_t* entity_memory(EntityId id) const;  // null while the pool's storage is freed
  // Another part's bookkeeping follows the entities that go.
  void on_remove(std::function<void(EntityId)> listener) { removed_listeners_.push_back(std::move(listener)); }

  // Script handles: what the handle command gives for an entity (assigned on first request).
  struct Handle {
    uint64_t id = 0;
    uint64_t tag = 0;
  };
  Handle handle_of(EntityId id);
  // The game gives this entity no handle (a zero answer).
  void deny_handle(EntityId id);
  // The game deletes this entity right after it gives its handle (gone between a scan and its use).
  void vanish_after_handle(EntityId id);
  std::optional<EntityId> entity_of_handle(uint64_t id, uint64_t tag) const;

  // Hostile memory in the pools.
  void free_pool_storage(uint8_t kind);  // the storage's pages are decommitted
  void set_pool_count_field(uint8_t kind, uint32_t count);
  void set_flag_word(uint8_t kind, uint32_t slot, uint32_t value);
  uint32_t flag_word(uint8_t kind, uint32_t slot) const;

 private:
  struct SlotInfo {
    bool used = false;
    ModelId model = 0;
    uint64_t handle = 0;
    bool no_handle = false;
    bool vanish = false;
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

  const SlotInfo* slot_info(EntityId id) const;
  SlotInfo* slot_info(EntityId id);
  uint64_t model_record(ModelId model);
  void cmd_entity_handle(CallContext& ctx);
  void cmd_handle_entity(CallContext& ctx);

  GameImage& image_;
  GameHeap& heap_;
  Pool pools_[build::POOL_KIND_COUNT];
  std::map<ModelId, uint64_t> model_records_;
  std::map<uint64_t, EntityId> handles_;
  uint64_t next_handle_ = 0x2001;
  std::vector<std::function<void(EntityId)>> removed_listeners_;
};

}  // namespace gamesim
