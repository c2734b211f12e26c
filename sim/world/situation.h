// What the game knows of a ped's situation beyond its place: its life state, the vehicle and
// seat it is in, the weapon in its hands; and the map waypoint.
#pragma once
#include <cstdint>
#include <map>
#include <optional>

#include "sim/part.h"
#include "sim/world/commands.h"
#include "sim/world/entities.h"
#include "sim/world/memory.h"

namespace gamesim {

class Situation : public GamePart, public CommandHandlers<Situation> {
 public:
  Situation(GameImage& image, GameHeap& heap, Commands& commands, Entities& entities);
  ~Situation() override;

  // Any number the game might hold; 5 and 6 are dead, 0 alive and well.
  void set_life_state(EntityId ped, uint32_t state);
  // The vehicle's passenger seats as the game answers (any value, the library clamps it).
  void set_passenger_seats(EntityId vehicle, int32_t seats);
  // Puts the ped in the seat (-1 the driver's), out of any seat it had.
  void seat_ped(EntityId vehicle, int32_t seat, EntityId ped);
  // The ped sits in the vehicle but no seat says so (the game between two seats).
  void put_in_vehicle_unseated(EntityId vehicle, EntityId ped);
  void leave_vehicle(EntityId ped);
  // The weapon the ped holds (0: none answered); `armed` is what the is-armed test says.
  void set_weapon(EntityId ped, uint32_t hash, bool armed = true);
  void set_waypoint(float x, float y);
  void clear_waypoint();

 private:
  struct Vehicle {
    int32_t passenger_seats = 1;
    std::map<int32_t, EntityId> seats;
  };
  struct Weapon {
    uint32_t hash = 0;
    bool armed = false;
  };
  void write_vehicle(EntityId ped, uint64_t vehicle);
  std::optional<EntityId> handle_arg(const CallContext& ctx);
  void cmd_life_state(CallContext& ctx);
  void cmd_passenger_seats(CallContext& ctx);
  void cmd_ped_in_seat(CallContext& ctx);
  void cmd_current_weapon(CallContext& ctx);
  void cmd_is_armed(CallContext& ctx);

  GameImage& image_;
  Entities& entities_;
  uint8_t* waypoint_ = nullptr;
  std::map<EntityId, uint32_t> life_;
  std::map<EntityId, Vehicle> vehicles_;
  std::map<EntityId, Weapon> weapons_;
};

}  // namespace gamesim
