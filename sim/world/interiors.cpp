/*
 * Keeps interiors by number, plus the interior and activity hash of each ped, and answers three
 * script commands from those maps. The public methods fill the maps. The command handlers turn a
 * script handle back into an entity and look it up there, leaving the result as it was when the
 * lookup fails. Ped entries go when Entities reports a removal, while interiors stay.
 */
#include "sim/world/interiors.h"

#include <cstring>

namespace gamesim {

Interiors::Interiors(GameImage& image, Commands& commands, Entities& entities)
    : CommandHandlers(image, commands), entities_(entities) {
  entities_.on_remove([this](EntityId id) {
    ped_interiors_.erase(id);
    activities_.erase(id);
  });
  install<build::CMD_PED_INTERIOR, &Interiors::cmd_ped_interior>();
  install<build::CMD_INTERIOR_DETAILS, &Interiors::cmd_interior_details>();
  install<build::CMD_PED_MATCHES, &Interiors::cmd_ped_matches>();
}

uint32_t Interiors::add_interior(uint64_t id, uint32_t second) {
  uint32_t number = next_interior_;
  // The step of 256 leaves the low byte at 1 (137473 is 0x21901, the next is 0x21A01), so no
  // number is ever 0, which stands for being in no interior.
  next_interior_ += 256;
  interiors_[number] = Interior{number, 0x1F0000000000ull | number, second, id};
  return number;
}

const Interior* Interiors::interior(uint32_t number) const {
  auto it = interiors_.find(number);
  return it == interiors_.end() ? nullptr : &it->second;
}

uint32_t Interiors::interior_with_id(uint64_t id) {
  // Identities may repeat, since add_interior doesn't compare them; the map's order then makes the
  // lowest number win.
  for (const auto& [number, in] : interiors_)
    if (in.id == id) return number;
  return add_interior(id);
}

void Interiors::enter_interior(EntityId ped, uint32_t number) {
  if (!entities_.exists(ped)) world_fatal("enter_interior: no such ped");
  ped_interiors_[ped] = number;
}

uint32_t Interiors::ped_interior(EntityId ped) const {
  auto it = ped_interiors_.find(ped);
  return it == ped_interiors_.end() ? 0 : it->second;
}

void Interiors::set_activity(EntityId ped, uint32_t hash) {
  if (!entities_.exists(ped)) world_fatal("set_activity: no such ped");
  activities_[ped] = hash;
}

void Interiors::cmd_ped_interior(CallContext& ctx) {
  if (!commands_.expect(ctx, 2, 1, "ped_interior")) return;
  auto e = entities_.entity_of_handle(ctx.args[0], static_cast<uint32_t>(ctx.args[1]));
  if (e && e->kind == build::KIND_PED) ctx.results[0] = ped_interior(*e);
}

void Interiors::cmd_interior_details(CallContext& ctx) {
  if (!commands_.expect(ctx, 3, 1, "interior_details")) return;
  const Interior* in = interior(static_cast<uint32_t>(ctx.args[0]));
  if (in == nullptr) return;
  // Checked after the lookup, so an unknown interior number ends quietly even with null outputs.
  if (ctx.args[1] == 0 || ctx.args[2] == 0) {
    commands_.protocol_error("interior_details: null output address");
    return;
  }
  std::memcpy(reinterpret_cast<void*>(ctx.args[1]), &in->second, 4);
  std::memcpy(reinterpret_cast<void*>(ctx.args[2]), &in->id, 8);
  ctx.results[0] = in->value;
}

void Interiors::cmd_ped_matches(CallContext& ctx) {
  if (!commands_.expect(ctx, 3, 1, "ped_matches")) return;
  auto e = entities_.entity_of_handle(ctx.args[0], static_cast<uint32_t>(ctx.args[1]));
  if (!e || e->kind != build::KIND_PED) return;
  auto it = activities_.find(*e);
  uint32_t activity = it == activities_.end() ? 0 : it->second;
  // Without the zero test, a ped with no activity would match a hash of 0.
  ctx.results[0] = activity != 0 && activity == static_cast<uint32_t>(ctx.args[2]);
}

}  // namespace gamesim
