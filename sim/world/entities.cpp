/*
 * Keeps entities in fixed pools whose state is held twice: as bytes and flag words in game memory,
 * and as slot records and generations that the simulator itself goes by. spawn and remove change
 * both sides together, while set_flag_word and set_pool_count_field touch only game memory, so a
 * pool can look damaged there and still be tracked correctly. An EntityId carries its slot's
 * generation, so an id kept past a removal does not match the slot's next entity. Script handles
 * are made on first request and lead back to ids until the entity is removed.
 */
#include "sim/world/entities.h"

#include <cmath>
#include <cstring>

namespace gamesim {
namespace {

// Bytes per element of each pool kind (not powers of two: the entity check must divide).
constexpr uint32_t ELEMENT_SIZE[build::POOL_KIND_COUNT] = {0x2A0, 0x3C0, 0x1B0, 0xE0, 0x1C0};
static_assert(ELEMENT_SIZE[build::KIND_PED] >= build::PED_MIN_SIZE);
static_assert(ELEMENT_SIZE[3] >= build::ENTITY_MIN_SIZE && ELEMENT_SIZE[2] >= build::ENTITY_MIN_SIZE);

constexpr uint32_t MODEL_RECORD_SIZE = 0x40;
constexpr uint32_t HANDLE_TAG = 0x5E000000;

// Splits x and y into a sector number and an offset from that sector's corner; z stays whole.
// Flooring rounds downward, so x = -S/4 gives sector -1 and offset 3S/4. The clamp comes before
// the cast because converting a float outside int16_t's range is undefined; a clamped coordinate
// keeps the whole excess in its offset.
void write_position(uint8_t* entity, Vec3 p) {
  constexpr float S = build::ENTITY_SECTOR_SIZE;
  auto sector = [](float v) {
    float s = std::floor(v / S);
    if (!(s >= -32768.0f)) s = -32768.0f;  // also for NaN
    if (s > 32767.0f) s = 32767.0f;
    return static_cast<int16_t>(s);
  };
  int16_t sx = sector(p.x), sy = sector(p.y);
  float local[3] = {p.x - S * sx, p.y - S * sy, p.z};
  std::memcpy(entity + build::ENTITY_POSITION, local, sizeof local);
  put<int16_t>(entity + build::ENTITY_SECTOR, sx);
  put<int16_t>(entity + build::ENTITY_SECTOR + 2, sy);
}

Vec3 read_position(const uint8_t* entity) {
  float local[3];
  std::memcpy(local, entity + build::ENTITY_POSITION, sizeof local);
  constexpr float S = build::ENTITY_SECTOR_SIZE;
  return Vec3{local[0] + S * get<int16_t>(entity + build::ENTITY_SECTOR),
              local[1] + S * get<int16_t>(entity + build::ENTITY_SECTOR + 2), local[2]};
}

}  // namespace

Entities::Entities(GameImage& image, GameHeap& heap, Commands& commands, const WorldOptions& options)
    : CommandHandlers(image, commands), image_(image), heap_(heap) {
  for (uint8_t kind = 0; kind < build::POOL_KIND_COUNT; ++kind) {
    Pool& p = pools_[kind];
    p.count = options.pool_slots[kind];
    if (p.count == 0 || p.count > build::POOL_MAX_SLOTS) world_fatal("pool size out of range");
    p.element_size = ELEMENT_SIZE[kind];
    p.mask = build::POOLS[kind].in_use_mask;
    p.flags_bytes = size_t{4} * p.count;
    p.storage_bytes = size_t{p.element_size} * p.count;
    // Flags and storage get mappings of their own, so free_pool_storage can close the elements
    // while the flag words stay readable.
    p.flags = static_cast<uint32_t*>(map_pages(p.flags_bytes, Access::ReadWrite));
    p.storage = static_cast<uint8_t*>(map_pages(p.storage_bytes, Access::ReadWrite));
    p.generation.assign(p.count, 0);
    p.slots.assign(p.count, SlotInfo{});
    for (uint32_t s = 0; s < p.count; ++s) p.free.insert(s);
    p.header = heap_.alloc(build::POOL_HEADER_SIZE);
    put<uint64_t>(p.header + build::POOL_STORAGE, addr(p.storage));
    put<uint64_t>(p.header + build::POOL_FLAGS, addr(p.flags));
    put<uint32_t>(p.header + build::POOL_COUNT, p.count);
    put<uint32_t>(p.header + build::POOL_ELEMENT_SIZE, p.element_size);
    // The image learns of the header only after its fields are filled in.
    image_.set_place(build::POOLS[kind].place, addr(p.header));
  }
  install<build::CMD_ENTITY_HANDLE, &Entities::cmd_entity_handle>();
  install<build::CMD_HANDLE_ENTITY, &Entities::cmd_handle_entity>();
}

Entities::~Entities() {
  // The image may outlive the world for a moment: leave it pointing at nothing.
  for (const auto& pb : build::POOLS) image_.set_place(pb.place, 0);
  for (Pool& p : pools_) {
    unmap_pages(p.flags, p.flags_bytes);
    unmap_pages(p.storage, p.storage_bytes);
  }
}

const Entities::SlotInfo* Entities::slot_info(EntityId id) const {
  if (id.kind >= build::POOL_KIND_COUNT) return nullptr;
  const Pool& p = pools_[id.kind];
  // With slot 7 reused, its generation goes from 3 to 4 and an id holding 3 gives nullptr.
  // Generations wrap after 1024 spawns in a slot, when a very old id would match again.
  if (id.slot >= p.count || !p.slots[id.slot].used || p.generation[id.slot] != id.generation) return nullptr;
  return &p.slots[id.slot];
}

Entities::SlotInfo* Entities::slot_info(EntityId id) {
  return const_cast<SlotInfo*>(static_cast<const Entities*>(this)->slot_info(id));
}

// Does not check the id, so callers must do that first. Null after the storage is freed makes them
// skip the access instead of faulting.
uint8_t* Entities::entity_memory(EntityId id) const {
  const Pool& p = pools_[id.kind];
  if (p.storage_freed) return nullptr;
  return p.storage + size_t{id.slot} * p.element_size;
}

// One record serves all entities of a model and is kept after they are gone, so its address stays
// the same.
uint64_t Entities::model_record(ModelId model) {
  auto it = model_records_.find(model);
  if (it != model_records_.end()) return it->second;
  uint8_t* rec = heap_.alloc(MODEL_RECORD_SIZE);
  put<uint64_t>(rec + build::MODEL_INFO_ID, model);
  model_records_[model] = addr(rec);
  return addr(rec);
}

EntityId Entities::spawn(uint8_t kind, Vec3 position, ModelId model) {
  if (kind >= build::POOL_KIND_COUNT) world_fatal("no such pool");
  Pool& p = pools_[kind];
  if (p.free.empty()) world_fatal("pool full");
  uint32_t slot = *p.free.begin();
  p.free.erase(p.free.begin());
  // Ten bits of generation: the first spawn in a slot gets 1, and 1023 is followed by 0.
  uint16_t gen = static_cast<uint16_t>((p.generation[slot] + 1) & 0x3FF);
  p.generation[slot] = gen;
  p.slots[slot] = SlotInfo{};
  p.slots[slot].used = true;
  p.slots[slot].model = model;
  EntityId id{kind, slot, gen};
  if (uint8_t* e = entity_memory(id)) {
    // remove leaves the old entity's bytes in place, so they are cleared here before reuse.
    std::memset(e, 0, p.element_size);
    put<uint64_t>(e + build::ENTITY_MODEL_INFO, model ? model_record(model) : 0);
    write_position(e, position);
  }
  // The generation sits from bit 17 up, so 3 gives 0x60000, joined with the pool's in-use mask. It
  // is written last, when the entity's bytes are complete.
  p.flags[slot] = (static_cast<uint32_t>(gen) << 17) | p.mask;
  return id;
}

void Entities::remove(EntityId id) {
  SlotInfo* info = slot_info(id);
  if (info == nullptr) world_fatal("remove: no such entity");
  Pool& p = pools_[id.kind];
  if (info->handle) handles_.erase(info->handle);
  *info = SlotInfo{};
  // Drops the in-use mask but keeps the generation, which the next spawn counts on from.
  p.flags[id.slot] = static_cast<uint32_t>(p.generation[id.slot]) << 17;
  p.free.insert(id.slot);
  // Listeners run after the bookkeeping, so exists(id) is already false for them.
  for (const auto& listener : removed_listeners_) listener(id);
}

bool Entities::exists(EntityId id) const { return slot_info(id) != nullptr; }

void Entities::move(EntityId id, Vec3 position) {
  if (!exists(id)) world_fatal("move: no such entity");
  if (uint8_t* e = entity_memory(id)) write_position(e, position);
}

// Skips the floor and clamp of move, so offsets beyond a sector, or NaN, reach memory as given.
void Entities::set_raw_position(EntityId id, Vec3 local, int16_t sector_x, int16_t sector_y) {
  if (!exists(id)) world_fatal("set_raw_position: no such entity");
  uint8_t* e = entity_memory(id);
  if (e == nullptr) return;
  float l[3] = {local.x, local.y, local.z};
  std::memcpy(e + build::ENTITY_POSITION, l, sizeof l);
  put<int16_t>(e + build::ENTITY_SECTOR, sector_x);
  put<int16_t>(e + build::ENTITY_SECTOR + 2, sector_y);
}

Vec3 Entities::position(EntityId id) const {
  if (!exists(id)) world_fatal("position: no such entity");
  const uint8_t* e = entity_memory(id);
  return e ? read_position(e) : Vec3{};
}

// Pure arithmetic that reads nothing, so it still answers after the storage is freed.
uint64_t Entities::address(EntityId id) const {
  const Pool& p = pools_[id.kind];
  return addr(p.storage) + uint64_t{id.slot} * p.element_size;
}

// The pool kind is not part of the value, so entities of two kinds can share a guid.
uint32_t Entities::guid(EntityId id) const {
  return ((static_cast<uint32_t>(id.generation) << 17) & build::GUID_GENERATION_MASK) | id.slot;
}

std::vector<EntityId> Entities::entities(uint8_t kind) const {
  std::vector<EntityId> out;
  const Pool& p = pools_[kind];
  for (uint32_t s = 0; s < p.count; ++s)
    if (p.slots[s].used) out.push_back(EntityId{kind, s, p.generation[s]});
  return out;
}

ModelId Entities::model(EntityId id) const {
  const SlotInfo* info = slot_info(id);
  return info ? info->model : 0;
}

void Entities::set_model(EntityId id, ModelId model) {
  SlotInfo* info = slot_info(id);
  if (info == nullptr) world_fatal("set_model: no such entity");
  info->model = model;
  if (uint8_t* e = entity_memory(id)) put<uint64_t>(e + build::ENTITY_MODEL_INFO, model ? model_record(model) : 0);
}

// Accepts only the exact start of a used element: with a size of 0x1B0, begin + 0x360 is slot 2,
// while begin + 0x1B8 gives nothing. The slot records decide, not the flag words in game memory.
std::optional<EntityId> Entities::find(uint64_t address) const {
  for (uint8_t kind = 0; kind < build::POOL_KIND_COUNT; ++kind) {
    const Pool& p = pools_[kind];
    uint64_t begin = addr(p.storage);
    if (address < begin || address >= begin + p.storage_bytes) continue;
    if ((address - begin) % p.element_size != 0) return std::nullopt;
    uint32_t slot = static_cast<uint32_t>((address - begin) / p.element_size);
    if (!p.slots[slot].used) return std::nullopt;
    return EntityId{kind, slot, p.generation[slot]};
  }
  return std::nullopt;
}

Entities::Handle Entities::handle_of(EntityId id) {
  SlotInfo* info = slot_info(id);
  if (info == nullptr) world_fatal("handle_of: no such entity");
  // 0 means no handle yet; later calls return the same number until remove erases it.
  if (info->handle == 0) {
    info->handle = next_handle_++;
    handles_[info->handle] = id;
  }
  return Handle{info->handle, HANDLE_TAG | id.kind};
}

void Entities::deny_handle(EntityId id) {
  if (SlotInfo* info = slot_info(id)) info->no_handle = true;
}

void Entities::vanish_after_handle(EntityId id) {
  if (SlotInfo* info = slot_info(id)) info->vanish = true;
}

std::optional<EntityId> Entities::entity_of_handle(uint64_t id, uint64_t tag) const {
  auto it = handles_.find(id);
  // The tag must name the entity's kind as well, so a handle of kind 2 passes only with
  // 0x5E000002.
  if (it == handles_.end() || tag != (HANDLE_TAG | it->second.kind) || !exists(it->second)) return std::nullopt;
  return it->second;
}

// On refusal the result slots are left untouched, so the caller sees whatever it put there
// beforehand.
void Entities::cmd_entity_handle(CallContext& ctx) {
  if (!commands_.expect(ctx, 1, 2, "entity_handle")) return;
  auto e = find(ctx.args[0]);
  if (!e) return;
  const SlotInfo* info = slot_info(*e);
  if (e->kind == build::KIND_BUILDING || info->no_handle) return;
  Handle h = handle_of(*e);
  ctx.results[0] = h.id;
  ctx.results[1] = h.tag;
  // Removal follows the writing of the results, so the caller holds a handle that no longer leads
  // to an entity.
  if (info->vanish) remove(*e);
}

void Entities::cmd_handle_entity(CallContext& ctx) {
  if (!commands_.expect(ctx, 2, 1, "handle_entity")) return;
  // The cast drops the tag's upper 32 bits before the comparison, so leftovers there do not
  // matter.
  if (auto e = entity_of_handle(ctx.args[0], static_cast<uint32_t>(ctx.args[1]))) ctx.results[0] = address(*e);
}

void Entities::free_pool_storage(uint8_t kind) {
  Pool& p = pools_[kind];
  if (p.storage_freed) return;
  // Only the access changes; the range is given back in the destructor, so the pool's addresses
  // stay its own until then.
  set_access(p.storage, p.storage_bytes, Access::Reserved);
  p.storage_freed = true;
}

// The pool's real count is unchanged, so lookups and bounds here ignore the false one.
void Entities::set_pool_count_field(uint8_t kind, uint32_t count) {
  put<uint32_t>(pools_[kind].header + build::POOL_COUNT, count);
}

// Does not make or remove an entity; the next spawn or remove in the slot overwrites the word.
void Entities::set_flag_word(uint8_t kind, uint32_t slot, uint32_t value) { pools_[kind].flags[slot] = value; }
uint32_t Entities::flag_word(uint8_t kind, uint32_t slot) const { return pools_[kind].flags[slot]; }

}  // namespace gamesim
