#include "sim/crowd.h"

#include <cmath>

namespace gamesim {
namespace {

constexpr float NEAREST = 10;
constexpr float FARTHEST = 110;
constexpr uint64_t WALK_MS = 40000;   // once in and out again
constexpr uint64_t VANISH_MS = 1500;  // how often the game deletes one of them
constexpr uint32_t HATS = 0x119f1244;
constexpr uint32_t TOPS = 0x1b3e549c;
constexpr uint32_t PANTS = 0x1d4c528a;
constexpr ModelId MODELS[] = {models::BEACH_MALE, models::BEACH_FEMALE, models::STREET_MALE, models::COP};

// The nth player piece of the category.
GameItem player_piece(const Catalogue& catalogue, uint32_t category, uint32_t nth) {
  std::vector<uint32_t> of;
  for (uint32_t p : catalogue.player_pieces())
    if (catalogue.find(p)->category == category) of.push_back(p);
  uint32_t piece = of[nth % of.size()];
  return {piece, catalogue.find(piece)->variants.front()};
}

}  // namespace

Vec3 Crowd::place(const Walker& w) const {
  // In and out along its own line through the centre's surroundings.
  float t = 0.5f - 0.5f * std::cos(6.2831853f * w.phase);
  float d = NEAREST + (FARTHEST - NEAREST) * t;
  return Vec3{centre_.x + d * std::cos(w.angle), centre_.y + d * std::sin(w.angle), centre_.z};
}

EntityId Crowd::spawn(uint32_t index, const Walker& w) {
  EntityId ped = world_.spawn_ped(MODELS[index % std::size(MODELS)], place(w));
  if (index % 2 == 0) {
    outfits_.dress_as_default(ped, wardrobe_);
  } else {
    const Catalogue& c = wardrobe_.catalogue();
    outfits_.wear(ped, {player_piece(c, HATS, index), player_piece(c, TOPS, index), player_piece(c, PANTS, index)});
  }
  return ped;
}

void Crowd::gather(uint32_t count) {
  if (walkers_.empty()) {
    std::optional<EntityId> player = world_.player();
    centre_ = player ? world_.position(*player) : Vec3{};
  }
  for (uint32_t i = 0; i < count; ++i) {
    Walker w;
    w.angle = 2.3999632f * static_cast<float>(spawned_);  // the golden angle: spread all round
    w.phase = static_cast<float>((spawned_ * 7919u) % 1000u) / 1000.0f;
    w.ped = spawn(spawned_++, w);
    walkers_.push_back(w);
  }
}

void Crowd::advance(const Frame& frame) {
  now_ += frame.ms;
  if (walkers_.empty() || !world_.player()) return;  // no world, or loading: the crowd waits
  const float step = static_cast<float>(frame.ms) / WALK_MS;
  for (Walker& w : walkers_) {
    if (!world_.exists(w.ped)) w.ped = spawn(spawned_++, w);  // the one deleted: a newcomer
    w.phase = std::fmod(w.phase + step, 1.0f);
    world_.move(w.ped, place(w));
  }
  if (now_ >= next_vanish_) {
    next_vanish_ = now_ + VANISH_MS;
    world_.vanish_after_handle(walkers_[(now_ / VANISH_MS) % walkers_.size()].ped);
  }
}

}  // namespace gamesim
