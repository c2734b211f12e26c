#include "sim/world.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gamesim {
namespace {

// Bytes per element of each pool kind (not powers of two: the entity check must divide).
constexpr uint32_t ELEMENT_SIZE[build::POOL_KIND_COUNT] = {0x2A0, 0x3C0, 0x1B0, 0xE0, 0x1C0};
static_assert(ELEMENT_SIZE[build::KIND_PED] >= build::PED_MIN_SIZE);
static_assert(ELEMENT_SIZE[3] >= build::ENTITY_MIN_SIZE && ELEMENT_SIZE[2] >= build::ENTITY_MIN_SIZE);

constexpr uint32_t MODEL_RECORD_SIZE = 0x40;
constexpr uint32_t FACTORY_SIZE = 0x20;
constexpr uint32_t SCENE_HEADER_SIZE = 0x10;
constexpr uint32_t HANDLE_TAG = 0x5E000000;
constexpr uint32_t WANTED_NOW = 0x1;        // the flag bit that applies a new level at once
constexpr uint64_t WANTED_FADE_MS = 1500;   // otherwise it takes this long

[[noreturn]] void fatal(const std::string& what) {
  std::fprintf(stderr, "gamesim: %s\n", what.c_str());
  std::abort();
}

template <class T>
void put(uint8_t* at, T v) {
  std::memcpy(at, &v, sizeof v);
}
template <class T>
T get(const uint8_t* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
uint64_t addr(const void* p) { return reinterpret_cast<uint64_t>(p); }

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

World::World(GameImage& image, const WorldOptions& options) : image_(image) {
  heap_size_ = 1 << 20;
  heap_ = static_cast<uint8_t*>(map_pages(heap_size_, Access::ReadWrite));
  for (uint8_t kind = 0; kind < build::POOL_KIND_COUNT; ++kind) {
    Pool& p = pools_[kind];
    p.count = options.pool_slots[kind];
    if (p.count == 0 || p.count > build::POOL_MAX_SLOTS) fatal("pool size out of range");
    p.element_size = ELEMENT_SIZE[kind];
    p.mask = build::POOLS[kind].in_use_mask;
    p.flags_bytes = size_t{4} * p.count;
    p.storage_bytes = size_t{p.element_size} * p.count;
    p.flags = static_cast<uint32_t*>(map_pages(p.flags_bytes, Access::ReadWrite));
    p.storage = static_cast<uint8_t*>(map_pages(p.storage_bytes, Access::ReadWrite));
    p.generation.assign(p.count, 0);
    p.slots.assign(p.count, SlotInfo{});
    for (uint32_t s = 0; s < p.count; ++s) p.free.insert(s);
    p.header = heap_alloc(build::POOL_HEADER_SIZE);
    put<uint64_t>(p.header + build::POOL_STORAGE, addr(p.storage));
    put<uint64_t>(p.header + build::POOL_FLAGS, addr(p.flags));
    put<uint32_t>(p.header + build::POOL_COUNT, p.count);
    put<uint32_t>(p.header + build::POOL_ELEMENT_SIZE, p.element_size);
    image_.set_place(build::POOLS[kind].place, addr(p.header));
  }
  factory_ = heap_alloc(FACTORY_SIZE);
  image_.set_place(build::PED_FACTORY_PLACE, addr(factory_));
  player_record_ = heap_alloc(build::PLAYER_INFO_SIZE);
  for (uint32_t i = 0; i < 3; ++i) {
    cutscenes_[i] = heap_alloc(build::CUTSCENE_SIZE);
    set_cutscene(i, false, 1, build::CUTSCENE_FINISHED);
  }
  scene_header_ = heap_alloc(SCENE_HEADER_SIZE);
  scene_entries_ = static_cast<uint8_t*>(map_pages(size_t{build::SCENE_LIST_MAX} * build::SCENE_ENTRY_SIZE, Access::ReadWrite));
  image_.set_place(build::SCENE_LIST_PLACE, addr(scene_header_));
  write_scenes();

  install<build::CMD_ENTITY_HANDLE, &World::cmd_entity_handle>();
  install<build::CMD_HANDLE_ENTITY, &World::cmd_handle_entity>();
  install<build::CMD_PED_INTERIOR, &World::cmd_ped_interior>();
  install<build::CMD_INTERIOR_DETAILS, &World::cmd_interior_details>();
  install<build::CMD_PED_MATCHES, &World::cmd_ped_matches>();
  image_.bind<build::FN_SET_WANTED_LEVEL, &World::set_wanted_level_call>(this);
}

World::~World() {
  // The image may outlive the world for a moment: leave it pointing at nothing.
  for (const auto& pb : build::POOLS) image_.set_place(pb.place, 0);
  image_.set_place(build::PED_FACTORY_PLACE, 0);
  image_.set_place(build::SCENE_LIST_PLACE, 0);
  for (uint32_t place : build::CUTSCENE_PLACES) image_.set_place(place, 0);
  for (Pool& p : pools_) {
    unmap_pages(p.flags, p.flags_bytes);
    unmap_pages(p.storage, p.storage_bytes);
  }
  unmap_pages(scene_entries_, size_t{build::SCENE_LIST_MAX} * build::SCENE_ENTRY_SIZE);
  unmap_pages(heap_, heap_size_);
}

uint8_t* World::heap_alloc(size_t size) {
  size = (size + 15) & ~size_t{15};
  if (heap_used_ + size > heap_size_) fatal("game heap full");
  uint8_t* p = heap_ + heap_used_;
  heap_used_ += size;
  return p;
}

void World::protocol_error(std::string what) { protocol_errors_.push_back(std::move(what)); }

bool World::expect(const CallContext& ctx, uint32_t args, uint32_t results, const char* name) {
  char buf[160];
  if (ctx.arg_count != args || ctx.args == nullptr) {
    std::snprintf(buf, sizeof buf, "%s: %u argument slots, takes %u", name, ctx.arg_count, args);
    protocol_error(buf);
    return false;
  }
  if (ctx.result_slots < results || ctx.results == nullptr) {
    std::snprintf(buf, sizeof buf, "%s: %u result slots read, gives %u", name, ctx.result_slots, results);
    protocol_error(buf);
    return false;
  }
  return true;
}

uint64_t World::command_calls(build::GameCommand command) const {
  auto it = calls_.find(command.offset);
  return it == calls_.end() ? 0 : it->second;
}

// ---- Entities ----

const World::SlotInfo* World::slot_info(EntityId id) const {
  if (id.kind >= build::POOL_KIND_COUNT) return nullptr;
  const Pool& p = pools_[id.kind];
  if (id.slot >= p.count || !p.slots[id.slot].used || p.generation[id.slot] != id.generation) return nullptr;
  return &p.slots[id.slot];
}

World::SlotInfo* World::slot_info(EntityId id) {
  return const_cast<SlotInfo*>(static_cast<const World*>(this)->slot_info(id));
}

uint8_t* World::entity_memory(EntityId id) const {
  const Pool& p = pools_[id.kind];
  if (p.storage_freed) return nullptr;
  return p.storage + size_t{id.slot} * p.element_size;
}

uint64_t World::model_record(ModelId model) {
  auto it = model_records_.find(model);
  if (it != model_records_.end()) return it->second;
  uint8_t* rec = heap_alloc(MODEL_RECORD_SIZE);
  put<uint64_t>(rec + build::MODEL_INFO_ID, model);
  model_records_[model] = addr(rec);
  return addr(rec);
}

EntityId World::spawn(uint8_t kind, Vec3 position, ModelId model) {
  if (kind >= build::POOL_KIND_COUNT) fatal("no such pool");
  Pool& p = pools_[kind];
  if (p.free.empty()) fatal("pool full");
  uint32_t slot = *p.free.begin();
  p.free.erase(p.free.begin());
  uint16_t gen = static_cast<uint16_t>((p.generation[slot] + 1) & 0x3FF);
  p.generation[slot] = gen;
  p.slots[slot] = SlotInfo{};
  p.slots[slot].used = true;
  p.slots[slot].model = model;
  EntityId id{kind, slot, gen};
  if (uint8_t* e = entity_memory(id)) {
    std::memset(e, 0, p.element_size);
    put<uint64_t>(e + build::ENTITY_MODEL_INFO, model ? model_record(model) : 0);
    write_position(e, position);
  }
  p.flags[slot] = (static_cast<uint32_t>(gen) << 17) | p.mask;
  return id;
}

void World::remove(EntityId id) {
  SlotInfo* info = slot_info(id);
  if (info == nullptr) fatal("remove: no such entity");
  Pool& p = pools_[id.kind];
  if (info->handle) handles_.erase(info->handle);
  *info = SlotInfo{};
  p.flags[id.slot] = static_cast<uint32_t>(p.generation[id.slot]) << 17;
  p.free.insert(id.slot);
  if (player_ && *player_ == id) {
    player_.reset();
    put<uint64_t>(factory_ + build::PED_FACTORY_LOCAL_PLAYER, 0);
  }
}

bool World::exists(EntityId id) const { return slot_info(id) != nullptr; }

void World::move(EntityId id, Vec3 position) {
  if (!exists(id)) fatal("move: no such entity");
  if (uint8_t* e = entity_memory(id)) write_position(e, position);
}

void World::set_raw_position(EntityId id, Vec3 local, int16_t sector_x, int16_t sector_y) {
  if (!exists(id)) fatal("set_raw_position: no such entity");
  uint8_t* e = entity_memory(id);
  if (e == nullptr) return;
  float l[3] = {local.x, local.y, local.z};
  std::memcpy(e + build::ENTITY_POSITION, l, sizeof l);
  put<int16_t>(e + build::ENTITY_SECTOR, sector_x);
  put<int16_t>(e + build::ENTITY_SECTOR + 2, sector_y);
}

Vec3 World::position(EntityId id) const {
  if (!exists(id)) fatal("position: no such entity");
  const uint8_t* e = entity_memory(id);
  return e ? read_position(e) : Vec3{};
}

uint64_t World::address(EntityId id) const {
  const Pool& p = pools_[id.kind];
  return addr(p.storage) + uint64_t{id.slot} * p.element_size;
}

uint32_t World::guid(EntityId id) const {
  return ((static_cast<uint32_t>(id.generation) << 17) & build::GUID_GENERATION_MASK) | id.slot;
}

std::vector<EntityId> World::entities(uint8_t kind) const {
  std::vector<EntityId> out;
  const Pool& p = pools_[kind];
  for (uint32_t s = 0; s < p.count; ++s)
    if (p.slots[s].used) out.push_back(EntityId{kind, s, p.generation[s]});
  return out;
}

ModelId World::model(EntityId id) const {
  const SlotInfo* info = slot_info(id);
  return info ? info->model : 0;
}

void World::set_model(EntityId id, ModelId model) {
  SlotInfo* info = slot_info(id);
  if (info == nullptr) fatal("set_model: no such entity");
  info->model = model;
  if (uint8_t* e = entity_memory(id)) put<uint64_t>(e + build::ENTITY_MODEL_INFO, model ? model_record(model) : 0);
}

std::optional<EntityId> World::find(uint64_t address) const {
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

World::Handle World::handle_of(EntityId id) {
  SlotInfo* info = slot_info(id);
  if (info == nullptr) fatal("handle_of: no such entity");
  if (info->handle == 0) {
    info->handle = next_handle_++;
    handles_[info->handle] = id;
  }
  return Handle{info->handle, HANDLE_TAG | id.kind};
}

void World::deny_handle(EntityId id) {
  if (SlotInfo* info = slot_info(id)) info->no_handle = true;
}

std::optional<EntityId> World::entity_of_handle(uint64_t id, uint64_t tag) const {
  auto it = handles_.find(id);
  if (it == handles_.end() || tag != (HANDLE_TAG | it->second.kind) || !exists(it->second)) return std::nullopt;
  return it->second;
}

// ---- The player ----

EntityId World::spawn_player(ModelId model, Vec3 position) {
  if (player_) remove(*player_);
  EntityId id = spawn_ped(model, position);
  if (uint8_t* e = entity_memory(id)) put<uint64_t>(e + build::PED_PLAYER_INFO, addr(player_record_));
  put<uint64_t>(factory_ + build::PED_FACTORY_LOCAL_PLAYER, address(id));
  player_ = id;
  return id;
}

EntityId World::change_player_model(ModelId model) {
  if (!player_) fatal("change_player_model: no player");
  EntityId old = *player_;
  Vec3 at = position(old);
  uint32_t interior = slot_info(old)->interior;
  EntityId id = spawn_player(model, at);
  slot_info(id)->interior = interior;
  return id;
}

void World::remove_player() {
  if (player_) remove(*player_);
}

void World::set_wanted_level(int32_t level) {
  put<int32_t>(player_record_ + build::PLAYER_INFO_WANTED_LEVEL, level);
  pending_wanted_.reset();
}

int32_t World::wanted_level() const { return get<int32_t>(player_record_ + build::PLAYER_INFO_WANTED_LEVEL); }

void World::set_wanted_level_call(uint64_t ped, int32_t level, uint32_t flags) {
  wanted_calls_.push_back(WantedCall{ped, level, flags});
  if (!player_ || ped != address(*player_)) {
    protocol_error("set_wanted_level: not the player's ped");
    return;
  }
  if (flags & WANTED_NOW) {
    set_wanted_level(level);
  } else {
    pending_wanted_ = level;
    pending_wanted_ms_ = WANTED_FADE_MS;
  }
}

void World::advance(const Frame& frame) {
  if (pending_wanted_) {
    if (frame.ms >= pending_wanted_ms_) set_wanted_level(*pending_wanted_);
    else pending_wanted_ms_ -= frame.ms;
  }
}

// ---- Cutscenes and scenes ----

void World::write_cutscene(uint32_t object) {
  image_.set_place(build::CUTSCENE_PLACES[object], cutscene_present_[object] ? addr(cutscenes_[object]) : 0);
}

void World::set_cutscene(uint32_t object, bool present, uint8_t flag, uint32_t state) {
  if (object >= 3) fatal("no such cutscene object");
  cutscenes_[object][build::CUTSCENE_FLAG] = flag;
  put<uint32_t>(cutscenes_[object] + build::CUTSCENE_STATE, state);
  cutscene_present_[object] = present;
  write_cutscene(object);
}

void World::start_cutscene(uint32_t object) { set_cutscene(object, true, 0, 1); }
void World::stop_cutscene(uint32_t object) { set_cutscene(object, false, 1, build::CUTSCENE_FINISHED); }

void World::write_scenes() {
  for (size_t i = 0; i < scenes_.size(); ++i) {
    uint8_t* e = scene_entries_ + i * build::SCENE_ENTRY_SIZE;
    std::memset(e, 0, build::SCENE_ENTRY_SIZE);
    put<uint32_t>(e + build::SCENE_FLAGS, scenes_[i].flags);
    put<uint32_t>(e + build::SCENE_KIND, scenes_[i].kind);
    put<uint32_t>(e + build::SCENE_NAME_HASH, scenes_[i].name_hash);
    put<uint32_t>(e + build::SCENE_STATE, scenes_[i].state);
  }
  put<uint64_t>(scene_header_ + build::SCENE_LIST_ENTRIES, addr(scene_entries_));
  put<uint32_t>(scene_header_ + build::SCENE_LIST_COUNT, static_cast<uint32_t>(scenes_.size()));
}

uint32_t World::add_scene(const Scene& scene) {
  if (scenes_.size() >= build::SCENE_LIST_MAX) fatal("scene list full");
  scenes_.push_back(scene);
  write_scenes();
  return static_cast<uint32_t>(scenes_.size() - 1);
}

void World::remove_scene(uint32_t index) {
  if (index >= scenes_.size()) fatal("remove_scene: no such scene");
  scenes_.erase(scenes_.begin() + index);
  write_scenes();
}

void World::clear_scenes() {
  scenes_.clear();
  write_scenes();
}

std::vector<Scene> World::scenes() const { return scenes_; }

void World::set_scene_count_field(uint32_t count) { put<uint32_t>(scene_header_ + build::SCENE_LIST_COUNT, count); }

// ---- Interiors and activities ----

uint32_t World::add_interior(uint64_t id, uint32_t second) {
  uint32_t number = next_interior_;
  next_interior_ += 256;
  interiors_[number] = Interior{number, 0x1F0000000000ull | number, second, id};
  return number;
}

const Interior* World::interior(uint32_t number) const {
  auto it = interiors_.find(number);
  return it == interiors_.end() ? nullptr : &it->second;
}

void World::enter_interior(EntityId ped, uint32_t number) {
  SlotInfo* info = slot_info(ped);
  if (info == nullptr) fatal("enter_interior: no such ped");
  info->interior = number;
}

uint32_t World::ped_interior(EntityId ped) const {
  const SlotInfo* info = slot_info(ped);
  return info ? info->interior : 0;
}

void World::set_activity(EntityId ped, uint32_t hash) {
  SlotInfo* info = slot_info(ped);
  if (info == nullptr) fatal("set_activity: no such ped");
  info->activity = hash;
}

// ---- Commands ----

void World::cmd_entity_handle(CallContext& ctx) {
  if (!expect(ctx, 1, 2, "entity_handle")) return;
  auto e = find(ctx.args[0]);
  if (!e) return;
  const SlotInfo* info = slot_info(*e);
  if (e->kind == build::KIND_BUILDING || info->no_handle) return;
  Handle h = handle_of(*e);
  ctx.results[0] = h.id;
  ctx.results[1] = h.tag;
}

void World::cmd_handle_entity(CallContext& ctx) {
  if (!expect(ctx, 2, 1, "handle_entity")) return;
  if (auto e = entity_of_handle(ctx.args[0], static_cast<uint32_t>(ctx.args[1]))) ctx.results[0] = address(*e);
}

void World::cmd_ped_interior(CallContext& ctx) {
  if (!expect(ctx, 2, 1, "ped_interior")) return;
  auto e = entity_of_handle(ctx.args[0], static_cast<uint32_t>(ctx.args[1]));
  if (e && e->kind == build::KIND_PED) ctx.results[0] = slot_info(*e)->interior;
}

void World::cmd_interior_details(CallContext& ctx) {
  if (!expect(ctx, 3, 1, "interior_details")) return;
  const Interior* in = interior(static_cast<uint32_t>(ctx.args[0]));
  if (in == nullptr) return;
  if (ctx.args[1] == 0 || ctx.args[2] == 0) {
    protocol_error("interior_details: null output address");
    return;
  }
  std::memcpy(reinterpret_cast<void*>(ctx.args[1]), &in->second, 4);
  std::memcpy(reinterpret_cast<void*>(ctx.args[2]), &in->id, 8);
  ctx.results[0] = in->value;
}

void World::cmd_ped_matches(CallContext& ctx) {
  if (!expect(ctx, 3, 1, "ped_matches")) return;
  auto e = entity_of_handle(ctx.args[0], static_cast<uint32_t>(ctx.args[1]));
  if (!e || e->kind != build::KIND_PED) return;
  uint32_t activity = slot_info(*e)->activity;
  ctx.results[0] = activity != 0 && activity == static_cast<uint32_t>(ctx.args[2]);
}

// ---- Hostile memory ----

void World::point_place_at(uint32_t place, BadMemory kind) {
  saved_places_.emplace(place, image_.place(place));
  image_.set_place(place, image_.bad_memory(kind));
}

void World::restore_places() {
  for (const auto& [place, value] : saved_places_) image_.set_place(place, value);
  saved_places_.clear();
}

void World::free_pool_storage(uint8_t kind) {
  Pool& p = pools_[kind];
  if (p.storage_freed) return;
  set_access(p.storage, p.storage_bytes, Access::Reserved);
  p.storage_freed = true;
}

void World::set_pool_count_field(uint8_t kind, uint32_t count) {
  put<uint32_t>(pools_[kind].header + build::POOL_COUNT, count);
}

void World::set_flag_word(uint8_t kind, uint32_t slot, uint32_t value) { pools_[kind].flags[slot] = value; }
uint32_t World::flag_word(uint8_t kind, uint32_t slot) const { return pools_[kind].flags[slot]; }

}  // namespace gamesim
