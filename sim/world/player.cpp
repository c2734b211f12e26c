/*
 * Keeps one player ped linked up in game memory: the factory record points at the ped, and the ped
 * points at the player record that holds the wanted level. Entities' removal listener is what
 * unlinks a ped that goes, however it was removed. Wanted-level calls from the game function
 * either apply at once or wait in pending_wanted_ until advance has counted enough frame time.
 */
#include "sim/world/player.h"

namespace gamesim {
namespace {

constexpr uint32_t FACTORY_SIZE = 0x20;
constexpr uint32_t WANTED_NOW = 0x1;       // the flag bit that applies a new level at once
constexpr uint64_t WANTED_FADE_MS = 1500;  // otherwise it takes this long

}  // namespace

Player::Player(GameImage& image, GameHeap& heap, Commands& commands, Entities& entities, Interiors& interiors)
    : image_(image), commands_(commands), entities_(entities), interiors_(interiors) {
  factory_ = heap.alloc(FACTORY_SIZE);
  image_.set_place(build::PED_FACTORY_PLACE, addr(factory_));
  player_record_ = heap.alloc(build::PLAYER_INFO_SIZE);
  entities_.on_remove([this](EntityId id) {
    if (player_ && *player_ == id) {
      player_.reset();
      put<uint64_t>(factory_ + build::PED_FACTORY_LOCAL_PLAYER, 0);
    }
  });
  image_.bind<build::FN_SET_WANTED_LEVEL, &Player::set_wanted_level_call>(this);
}

Player::~Player() { image_.set_place(build::PED_FACTORY_PLACE, 0); }

EntityId Player::spawn_player(ModelId model, Vec3 position) {
  // Removal runs the constructor's listener, which clears player_ and the factory's pointer before
  // the new ped's values are written.
  if (player_) entities_.remove(*player_);
  EntityId id = entities_.spawn_ped(model, position);
  if (uint8_t* e = entities_.entity_memory(id)) put<uint64_t>(e + build::PED_PLAYER_INFO, addr(player_record_));
  put<uint64_t>(factory_ + build::PED_FACTORY_LOCAL_PLAYER, entities_.address(id));
  player_ = id;
  return id;
}

EntityId Player::change_player_model(ModelId model) {
  if (!player_) world_fatal("change_player_model: no player");
  EntityId old = *player_;
  // Position and interior are read before spawn_player, because that removes the old ped and its
  // interior entry with it.
  Vec3 at = entities_.position(old);
  uint32_t interior = interiors_.ped_interior(old);
  EntityId id = spawn_player(model, at);
  interiors_.enter_interior(id, interior);
  return id;
}

void Player::remove_player() {
  if (player_) entities_.remove(*player_);
}

void Player::set_wanted_level(int32_t level) {
  put<int32_t>(player_record_ + build::PLAYER_INFO_WANTED_LEVEL, level);
  // Drops a level still fading in, so it can't overwrite this one later.
  pending_wanted_.reset();
}

int32_t Player::wanted_level() const { return get<int32_t>(player_record_ + build::PLAYER_INFO_WANTED_LEVEL); }

void Player::set_wanted_level_call(uint64_t ped, int32_t level, uint32_t flags) {
  // Recorded before the check, so wanted_calls() also lists refused calls.
  wanted_calls_.push_back(WantedCall{ped, level, flags});
  if (!player_ || ped != entities_.address(*player_)) {
    commands_.protocol_error("set_wanted_level: not the player's ped");
    return;
  }
  if (flags & WANTED_NOW) {
    set_wanted_level(level);
  } else {
    pending_wanted_ = level;
    pending_wanted_ms_ = WANTED_FADE_MS;
  }
}

void Player::advance(const Frame& frame) {
  if (pending_wanted_) {
    // With 1500 ms to wait and frames of 600 ms, 900 and then 300 remain, and the third frame
    // applies the level. Comparing first keeps the unsigned subtraction from wrapping.
    if (frame.ms >= pending_wanted_ms_) set_wanted_level(*pending_wanted_);
    else pending_wanted_ms_ -= frame.ms;
  }
}

}  // namespace gamesim
