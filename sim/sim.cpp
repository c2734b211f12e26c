/*
 * Builds one simulated game from its parts, runs it frame by frame and keeps the library copies
 * that are hooked into it. A frame moves the clock, advances the registered parts in order and
 * then enters the chain of hooks, which ends in the game's own function. Clock and debug lines
 * belong to the shared Host, so a game remembers where its own lines begin. Peds that leave the
 * world are kept as records, and the player and world switches both work on these. Pad calls
 * change one stored pad state, which is then sent whole.
 */
#include "sim/sim.h"

#include "sim/loader.h"

#include <algorithm>

namespace gamesim {

void populate_default_world(World& w) {
  // Jason on the beach front, people around him at a spread of distances.
  EntityId jason = w.spawn_player(models::JASON, Vec3{-1204.5f, -1563.25f, 4.5f});
  (void)jason;
  struct Npc {
    ModelId model;
    Vec3 at;
  };
  // Each ped shares either x or y with Jason, so its distance is a plain difference: the cop's
  // -1169.5 against -1204.5 gives 35 m.
  const Npc npcs[] = {
      {models::BEACH_FEMALE, {-1201.5f, -1563.25f, 4.5f}},  // 3 m
      {models::BEACH_MALE, {-1204.5f, -1556.25f, 4.5f}},    // 7 m
      {models::STREET_MALE, {-1216.5f, -1563.25f, 4.5f}},   // 12 m
      {models::LUCIA, {-1204.5f, -1583.25f, 4.5f}},         // 20 m
      {models::COP, {-1169.5f, -1563.25f, 4.5f}},           // 35 m
      {models::BEACH_MALE, {-1204.5f, -1503.25f, 4.5f}},    // 60 m
      {models::GYM_TRAINER, {-1084.5f, -1563.25f, 4.5f}},   // 120 m
      {models::STREET_MALE, {-904.5f, -1563.25f, 4.5f}},    // 300 m
  };
  for (const Npc& n : npcs) w.spawn_ped(n.model, n.at);
  w.spawn(build::KIND_VEHICLE, Vec3{-1210.0f, -1570.0f, 4.2f}, 0x5a8e3c21u);
  w.spawn(build::KIND_OBJECT, Vec3{-1203.0f, -1561.0f, 4.5f}, 0x1b2c3d4eu);
  w.spawn(build::KIND_BUILDING, Vec3{-1250.0f, -1600.0f, 0.0f}, 0x77aa0101u);
  w.spawn(build::KIND_PICKUP, Vec3{-1199.0f, -1560.0f, 4.6f}, 0x0c0ffee0u);
  w.add_interior(0x00000000a1b2c3d4ull, 0x11);  // an apartment nobody is in yet
}

// Run this after the world is filled: it dresses the peds present at the call, and one spawned
// later has to be dressed by whoever spawns it.
void dress_default_world(World& w, Wardrobe& wardrobe, OutfitStore& outfits) {
  for (EntityId ped : w.entities(build::KIND_PED)) outfits.dress_as_default(ped, wardrobe);
}

// A frame length of 0 becomes 1, because advance_ms takes one frame length off per turn and would
// never finish with 0.
Sim::Sim(SimOptions options) : options_(std::move(options)), frame_ms_(options_.frame_ms == 0 ? 1 : options_.frame_ms) {
  // Counted before any part is built, so lines printed during construction already belong to this
  // game.
  first_line_ = Host::get().debug_lines().size();
  prepare_bus_addresses(options_.bus_addresses);
  // The order matters from here on: later constructors take references to the objects made before
  // them.
  image_ = std::make_unique<GameImage>(options_.image);
  world_ = std::make_unique<World>(*image_, options_.world);
  wardrobe_ = std::make_unique<Wardrobe>(*image_, options_.wardrobe);
  outfits_ = std::make_unique<OutfitStore>(*image_, *world_, *wardrobe_, options_.outfits);
  missions_ = std::make_unique<Missions>(*world_, *outfits_, *wardrobe_);
  crowd_ = std::make_unique<Crowd>(*world_, *wardrobe_, *outfits_);
  ui_ = std::make_unique<UiSystem>(*image_, options_.ui);
  feed_ = std::make_unique<MessageFeed>(*image_);
  settings_ = std::make_unique<GameSettings>(*image_);
  files_ = std::make_unique<Sandbox>(options_.game_dir);
  // Only the slots file_import has a function for are replaced; the others keep what the image
  // gave them.
  for (uint32_t i = 0; i < build::IMPORT_COUNT; ++i) {
    auto index = static_cast<build::ImportIndex>(i);
    if (void* fn = file_import(index)) image_->set_import(index, fn);
  }
  input_ = std::make_unique<InputDevices>(*image_, options_.input);
#if !defined(_WIN32)
  reset_controller_libraries();
  set_user32_loaded(options_.user32);
  image_->set_import(build::IMPORT_LOAD_LIBRARY_EX_W, reinterpret_cast<void*>(&load_library_ex_w));
#else
  if (options_.user32) input_->type_into_system_keyboard();
#endif
  input_->release_keys();
  write_pad();
  // The order of registration is the order in which frame() advances the parts, so input comes
  // first.
  add_part(*input_);
  for (GamePart* part : world_->parts()) add_part(*part);
  add_part(*wardrobe_);
  add_part(*outfits_);
  add_part(*missions_);
  add_part(*crowd_);
  for (GamePart* part : std::initializer_list<GamePart*>{ui_.get(), settings_.get(), feed_.get()}) add_part(*part);
  if (options_.default_world) {
    populate_default_world(*world_);
    dress_default_world(*world_, *wardrobe_, *outfits_);
  }
  // Applied last, so that the bad memory is laid over a game that is already populated.
  for (Hostile h : options_.hostile) apply(h);
}

// The copies go first, then the parts in reverse order of construction, so that none outlives
// something it was given a reference to.
Sim::~Sim() {
  // The copy stays mapped (a host never unmaps a copy it may still call); the game goes.
  mods_.clear();
  free_bus_addresses();
#if !defined(_WIN32)
  set_user32_loaded(true);
#endif
  // Held keys are let go while the devices still exist; on Windows they can be keys of the
  // system's own keyboard, which would otherwise stay down.
  input_->release_keys();
  input_.reset();
  files_.reset();
  settings_.reset();
  feed_.reset();
  ui_.reset();
  crowd_.reset();
  missions_.reset();
  outfits_.reset();
  wardrobe_.reset();
  world_.reset();
  image_.reset();
}

HostOptions Sim::host_options() const {
  HostOptions h;
  h.settings_text = options_.settings_text;
  h.build_stamp = options_.build_stamp;
  h.image_base = image_->base();
  return h;
}

ModCopy& Sim::load_mod(std::string library_path) {
  load_mods({std::move(library_path)});
  return *mods_.front();
}

void Sim::load_mods(const std::vector<std::string>& library_paths) {
  mods_.clear();
  passed_over_.clear();
  HostOptions h = host_options();
  h.mod_count = static_cast<uint16_t>(library_paths.size());
  for (const std::string& path : library_paths) {
    // The count before the push is the new copy's own index, 0 for the first.
    h.mod_index = static_cast<uint16_t>(mods_.size());
    mods_.push_back(std::make_unique<ModCopy>(h, path));
  }
  // Needs all copies in place, since each link is the next copy's hook address. With three copies
  // this links 0 to 1 and 1 to 2; the last keeps the continuation it was made with.
  for (size_t i = 1; i < mods_.size(); ++i) mods_[i - 1]->set_continue(mods_[i]->hook_address());
}

ModCopy& Sim::reload_mod(size_t index, std::string library_path) {
  // at() throws when there is no such copy. Taking over the old options keeps the copy's index and
  // the mod count unchanged.
  HostOptions h = mods_.at(index)->options();
  mods_[index] = std::make_unique<ModCopy>(h, std::move(library_path));
  // The new copy's hook may lie elsewhere, so both the link out of it and the link into it are
  // written again.
  if (index + 1 < mods_.size()) mods_[index]->set_continue(mods_[index + 1]->hook_address());
  if (index > 0) mods_[index - 1]->set_continue(mods_[index]->hook_address());
  return *mods_[index];
}

// Rebuilds the chain from its end. With three copies and index 1 passed over, copy 2 goes on into
// the game and copy 0 into copy 2. Copy 1 keeps its old continuation, and naming it twice changes
// nothing.
void Sim::pass_over_mod(size_t index) {
  passed_over_.push_back(index);
  auto called = [&](size_t i) { return std::find(passed_over_.begin(), passed_over_.end(), i) == passed_over_.end(); };
  // Each copy still called goes on into the next one still called, the last into the game.
  void* next = game_cheat_input_address();
  for (size_t i = mods_.size(); i-- > 0;) {
    if (!called(i)) continue;
    mods_[i]->set_continue(next);
    next = mods_[i]->hook_address();
  }
}

// Everything is read before the removal, because afterwards the entity can no longer be asked.
Sim::AwayPed Sim::take_out(EntityId ped) {
  World& w = *world_;
  AwayPed a{ped, w.model(ped), w.position(ped), w.ped_interior(ped), outfits_->worn(ped)};
  w.remove(ped);
  return a;
}

// The ped comes back as a newly spawned entity, so ids held from before do not carry over;
// world_on reports the pairs.
EntityId Sim::bring_back(const AwayPed& a, bool as_player) {
  World& w = *world_;
  EntityId id = as_player ? w.spawn_player(a.model, a.at) : w.spawn_ped(a.model, a.at);
  w.enter_interior(id, a.interior);
  if (a.dress_as_default) outfits_->dress_as_default(id, *wardrobe_);
  else outfits_->wear(id, a.worn);
  return id;
}

// Without a ped an earlier away record stays untouched, so world_off can run while the player is
// already away.
bool Sim::player_gone() {
  std::optional<EntityId> p = world_->player();
  if (!p) return false;
  away_player_ = take_out(*p);
  return true;
}

// Refused while the world is off: the record then waits for world_on, which brings the player back
// itself.
bool Sim::player_back() {
  if (world_off_ || world_->player() || !away_player_) return false;
  bring_back(*away_player_, true);
  away_player_.reset();
  return true;
}

void Sim::world_off() {
  if (world_off_) return;
  world_off_ = true;
  // The player is taken first, so the list read next holds only the others and nobody is recorded
  // twice.
  player_gone();
  for (EntityId ped : world_->entities(build::KIND_PED)) away_peds_.push_back(take_out(ped));
}

// Maps each old entity to its new one, and is empty when the world was already on. A player who
// left before world_off returns here too.
std::map<EntityId, EntityId> Sim::world_on() {
  std::map<EntityId, EntityId> moved;
  if (!world_off_) return moved;
  world_off_ = false;
  if (away_player_) moved[away_player_->was] = bring_back(*away_player_, true);
  away_player_.reset();
  for (const AwayPed& a : away_peds_) moved[a.was] = bring_back(a, false);
  away_peds_.clear();
  return moved;
}

bool Sim::switch_player(ModelId model) {
  if (std::optional<EntityId> p = world_->player()) {
    // The clothes go onto the entity the model change returns, not onto the one looked up before
    // it.
    outfits_->dress_as_default(world_->change_player_model(model), *wardrobe_);
    return true;
  }
  if (!away_player_) return false;
  away_player_->model = model;
  away_player_->dress_as_default = true;
  return true;
}

bool Sim::dress_player(std::vector<GameItem> items) {
  if (std::optional<EntityId> p = world_->player()) {
    outfits_->wear(*p, std::move(items));
    return true;
  }
  if (!away_player_) return false;
  away_player_->worn = std::move(items);
  // Cleared because an earlier switch_player may have set it, and bring_back would then ignore
  // these items.
  away_player_->dress_as_default = false;
  return true;
}

void Sim::frame(uint64_t ms) {
  // The clock moves first, so the parts and the hooks both see the new time.
  Host::get().advance_ms(ms);
  ++frame_count_;
  const Frame f{ms, frame_count_};
  for (GamePart* part : parts_) part->advance(f);
  // Finds the head of the chain. When no copy is loaded or all are passed over, the game's
  // function is called directly.
  size_t first = 0;
  while (std::find(passed_over_.begin(), passed_over_.end(), first) != passed_over_.end()) ++first;
  if (first < mods_.size()) {
    mods_[first]->frame();
  } else {
    auto game = reinterpret_cast<uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t)>(game_cheat_input_address());
    game(1, 2, 3, 4);
  }
}

void Sim::frames(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) frame(frame_ms_);
}

// 40 ms at 16 ms a frame runs frames of 16, 16 and 8; 0 runs none.
void Sim::advance_ms(uint64_t ms) {
  while (ms > 0) {
    uint64_t step = std::min(ms, frame_ms_);
    frame(step);
    ms -= step;
  }
}

void Sim::press(int virtual_key) { input_->set_key(virtual_key, true); }
void Sim::release(int virtual_key) { input_->set_key(virtual_key, false); }

// The defaults run five frames, one down and four up. With frames_down 0 the key would go down and
// up with no frame to see it.
void Sim::tap(int virtual_key, uint32_t frames_down, uint32_t gap) {
  press(virtual_key);
  frames(frames_down);
  release(virtual_key);
  frames(gap);
}

void Sim::write_pad() {
  switch (options_.pad_route) {
#if !defined(_WIN32)
    case PadRoute::XInput:
      set_xinput_pad(0, true, pad_);
      break;
    case PadRoute::GameInput:
      set_game_input_pad(true, pad_);
      break;
#else
    // These two routes have no simulated library here and fall through to the game's own pad 0.
    case PadRoute::XInput:
    case PadRoute::GameInput:
#endif
    case PadRoute::GamePad:
      input_->set_game_pad(0, true, pad_);
      break;
  }
}

void Sim::pad_hold(uint16_t buttons) {
  pad_.buttons |= buttons;
  write_pad();
}

void Sim::pad_release(uint16_t buttons) {
  // The complement is computed as an int, so the cast brings the mask back to the 16 bits of the
  // button field.
  pad_.buttons &= static_cast<uint16_t>(~buttons);
  write_pad();
}

void Sim::move_stick(bool left, int16_t x, int16_t y) {
  (left ? pad_.thumb_lx : pad_.thumb_rx) = x;
  (left ? pad_.thumb_ly : pad_.thumb_ry) = y;
  write_pad();
}

void Sim::set_triggers(uint8_t left, uint8_t right) {
  pad_.left_trigger = left;
  pad_.right_trigger = right;
  write_pad();
}

uint64_t Sim::now_ms() const { return Host::get().now_us() / 1000; }

std::vector<std::string> Sim::log_lines() const {
  std::vector<std::string> all = Host::get().debug_lines();
  std::vector<std::string> out;
  // The start is capped at the number of lines there are, in case the Host now holds fewer than
  // when this game began.
  for (size_t i = std::min(first_line_, all.size()); i < all.size(); ++i) {
    std::string l = all[i];
    // Searching backwards from position 0 can match only at the start, so the same text later in a
    // line stays.
    if (l.rfind("plinx: ", 0) == 0) l.erase(0, 7);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    out.push_back(std::move(l));
  }
  return out;
}

bool Sim::has_log(std::string_view needle) const {
  for (const std::string& l : log_lines())
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

void Sim::apply(Hostile h) {
  World& w = *world_;
  switch (h) {
    case Hostile::PedPoolUnmapped:
      w.point_place_at(build::POOLS[build::KIND_PED].place, BadMemory::Unmapped);
      break;
    case Hostile::PedPoolGuardPage:
      w.point_place_at(build::POOLS[build::KIND_PED].place, BadMemory::GuardPage);
      break;
    case Hostile::PedStorageFreed:
      w.free_pool_storage(build::KIND_PED);
      break;
    case Hostile::PlayerGuardPage:
      w.point_place_at(build::PED_FACTORY_PLACE, BadMemory::GuardPage);
      break;
    case Hostile::CutscenesUnmapped:
      for (uint32_t place : build::CUTSCENE_PLACES) w.point_place_at(place, BadMemory::Unmapped);
      break;
    case Hostile::SceneListGuardPage:
      w.point_place_at(build::SCENE_LIST_PLACE, BadMemory::GuardPage);
      break;
  }
}

}  // namespace gamesim
