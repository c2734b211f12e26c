/*
 * Holds life states, weapons, vehicle seats and the map waypoint, and answers five script commands
 * about the first three. A ped's vehicle is recorded twice: as an address in the ped's own memory
 * and, if seated, in the vehicle's seat list. The seating methods and the removal listener update
 * both. Commands read the maps, while the waypoint lives only in game memory.
 */
#include "sim/world/situation.h"

namespace gamesim {

Situation::Situation(GameImage& image, GameHeap& heap, Commands& commands, Entities& entities)
    : CommandHandlers(image, commands), image_(image), entities_(entities) {
  waypoint_ = heap.alloc(build::WAYPOINT_SIZE);
  image_.set_place(build::MAP_WAYPOINT_PLACE, addr(waypoint_));
  entities_.on_remove([this](EntityId id) {
    life_.erase(id);
    weapons_.erase(id);
    if (auto v = vehicles_.find(id); v != vehicles_.end()) {
      // The seat list is what names the riders, so their vehicle fields are cleared before the
      // record is erased.
      for (const auto& [seat, ped] : v->second.seats) write_vehicle(ped, 0);
      vehicles_.erase(v);
    }
    // The removed entity may itself be a rider, so it's taken out of every remaining vehicle's
    // seats.
    for (auto& [vehicle, v] : vehicles_) std::erase_if(v.seats, [&](const auto& s) { return s.second == id; });
  });
  install<build::CMD_LIFE_STATE, &Situation::cmd_life_state>();
  install<build::CMD_PASSENGER_SEATS, &Situation::cmd_passenger_seats>();
  install<build::CMD_PED_IN_SEAT, &Situation::cmd_ped_in_seat>();
  install<build::CMD_CURRENT_WEAPON, &Situation::cmd_current_weapon>();
  install<build::CMD_IS_ARMED, &Situation::cmd_is_armed>();
}

Situation::~Situation() { image_.set_place(build::MAP_WAYPOINT_PLACE, 0); }

void Situation::set_life_state(EntityId ped, uint32_t state) {
  if (!entities_.exists(ped)) world_fatal("set_life_state: no such ped");
  life_[ped] = state;
}

void Situation::set_passenger_seats(EntityId vehicle, int32_t seats) {
  if (!entities_.exists(vehicle) || vehicle.kind != build::KIND_VEHICLE)
    world_fatal("set_passenger_seats: no such vehicle");
  vehicles_[vehicle].passenger_seats = seats;
}

void Situation::write_vehicle(EntityId ped, uint64_t vehicle) {
  // Does nothing while the pool's storage is freed, when there is no memory to write.
  if (uint8_t* e = entities_.entity_memory(ped)) put<uint64_t>(e + build::PED_VEHICLE, vehicle);
}

void Situation::leave_vehicle(EntityId ped) {
  // Nothing maps a ped back to its seat, so every vehicle is searched.
  for (auto& [vehicle, v] : vehicles_) std::erase_if(v.seats, [&](const auto& s) { return s.second == ped; });
  write_vehicle(ped, 0);
}

void Situation::put_in_vehicle_unseated(EntityId vehicle, EntityId ped) {
  if (!entities_.exists(vehicle) || vehicle.kind != build::KIND_VEHICLE || !entities_.exists(ped))
    world_fatal("put_in_vehicle_unseated: no such vehicle or ped");
  // Leaving first means a ped never holds seats in two vehicles, or two in one.
  leave_vehicle(ped);
  // Creates the vehicle's record if it has none, though no seat is filled.
  vehicles_[vehicle];
  write_vehicle(ped, entities_.address(vehicle));
}

void Situation::seat_ped(EntityId vehicle, int32_t seat, EntityId ped) {
  // Does the checks and gives up the old seat, so it has to run before the new seat is stored.
  put_in_vehicle_unseated(vehicle, ped);
  vehicles_[vehicle].seats[seat] = ped;
}

void Situation::set_weapon(EntityId ped, uint32_t hash, bool armed) {
  if (!entities_.exists(ped)) world_fatal("set_weapon: no such ped");
  weapons_[ped] = Weapon{hash, armed};
}

void Situation::set_waypoint(float x, float y) {
  put<float>(waypoint_ + build::WAYPOINT_X, x);
  put<float>(waypoint_ + build::WAYPOINT_Y, y);
  // The active byte is set after both coordinates are in place; clear_waypoint resets only this
  // byte and leaves them.
  put<uint8_t>(waypoint_ + build::WAYPOINT_ACTIVE, 1);
}

void Situation::clear_waypoint() { put<uint8_t>(waypoint_ + build::WAYPOINT_ACTIVE, 0); }

std::optional<EntityId> Situation::handle_arg(const CallContext& ctx) {
  // Takes the handle from the first two arguments, so handlers call it only after expect has
  // passed. The tag is cut to its low 32 bits.
  return entities_.entity_of_handle(ctx.args[0], static_cast<uint32_t>(ctx.args[1]));
}

void Situation::cmd_life_state(CallContext& ctx) {
  if (!commands_.expect(ctx, 2, 1, "life_state")) return;
  auto ped = handle_arg(ctx);
  if (!ped) return;
  auto it = life_.find(*ped);
  ctx.results[0] = it == life_.end() ? 0 : it->second;
}

void Situation::cmd_passenger_seats(CallContext& ctx) {
  if (!commands_.expect(ctx, 2, 1, "passenger_seats")) return;
  auto vehicle = handle_arg(ctx);
  if (!vehicle) return;
  auto it = vehicles_.find(*vehicle);
  // A vehicle without a record answers 1. The cast stops sign extension: -1 comes out as
  // 0xFFFFFFFF, with no higher bits set.
  ctx.results[0] = static_cast<uint32_t>(it == vehicles_.end() ? 1 : it->second.passenger_seats);
}

void Situation::cmd_ped_in_seat(CallContext& ctx) {
  if (!commands_.expect(ctx, 3, 2, "ped_in_seat")) return;
  auto vehicle = handle_arg(ctx);
  if (!vehicle) return;
  auto it = vehicles_.find(*vehicle);
  if (it == vehicles_.end()) return;
  // The cast lets a negative seat match when passed as 32 bits: 0xFFFFFFFF looks up seat -1.
  auto seat = it->second.seats.find(static_cast<int32_t>(ctx.args[2]));
  if (seat == it->second.seats.end()) return;
  // May assign the ped's handle, if this is the first request for it. An empty seat returns
  // earlier and leaves both results alone.
  Entities::Handle h = entities_.handle_of(seat->second);
  ctx.results[0] = h.id;
  ctx.results[1] = h.tag;
}

void Situation::cmd_current_weapon(CallContext& ctx) {
  if (!commands_.expect(ctx, 5, 1, "current_weapon")) return;
  if (ctx.args[2] == 0) {
    commands_.protocol_error("current_weapon: null output address");
    return;
  }
  auto ped = handle_arg(ctx);
  if (!ped) return;
  auto it = weapons_.find(*ped);
  // A stored hash of 0 counts as no weapon. The output isn't written then, so a caller has to look
  // at the result first.
  if (it == weapons_.end() || it->second.hash == 0) return;
  put<uint32_t>(reinterpret_cast<uint8_t*>(ctx.args[2]), it->second.hash);
  ctx.results[0] = 1;
}

void Situation::cmd_is_armed(CallContext& ctx) {
  if (!commands_.expect(ctx, 3, 1, "is_armed")) return;
  auto ped = handle_arg(ctx);
  if (!ped) return;
  auto it = weapons_.find(*ped);
  // The armed flag is stored apart from the hash, so a ped can hold a weapon and still answer 0. A
  // third argument other than ARMED_ANY also gives 0.
  ctx.results[0] = it != weapons_.end() && it->second.armed && ctx.args[2] == build::ARMED_ANY;
}

}  // namespace gamesim
