// What the events step hands to a mod's handlers: game events from the player's situation,
// zones, and the events mods post to each other on the bus.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plinx/game_types.h"
#include "framework/plinx/values.h"

namespace plinx {

enum class GameEventKind : uint8_t {
  PlayerSpawned,
  PlayerDied,
  PlayerModelChanged,
  EnteredVehicle,
  LeftVehicle,
  SwitchedSeat,
  WeaponChanged,
  WantedLevelChanged,
  InteriorChanged,
  WaypointSet,
  WaypointCleared,
  WaypointReached,
  ZoneEntered,
  ZoneLeft,
};

// "player_spawned", "zone_left", ...: the name logs and profile scopes use.
std::string_view game_event_name(GameEventKind kind);

// Where in a vehicle a ped sits. `number` counts passenger seats from 0.
struct Seat {
  enum Role : uint8_t { DRIVER = 0, PASSENGER = 1, NONE = 2 };
  uint8_t role = NONE;
  uint8_t number = 0;
  static Seat driver() { return Seat{DRIVER, 0}; }
  static Seat passenger(uint8_t n) { return Seat{PASSENGER, n}; }
  bool operator==(const Seat& o) const { return role == o.role && (role != PASSENGER || number == o.number); }
};

// One game event; which fields it fills depends on its kind:
//   player_spawned        entity (the ped, kind 0)
//   player_model_changed  old_model, new_model
//   entered_vehicle       entity (the vehicle, kind 1), seat
//   left_vehicle          seat (the one left)
//   switched_seat         entity (the vehicle), old_seat, seat
//   weapon_changed        old_value, new_value: weapon hashes, none for no weapon
//   wanted_level_changed  old_value, new_value: 0 to 6
//   interior_changed      old_value, new_value: interior numbers, none when outside
//   waypoint_set, waypoint_reached   x, y
//   zone_entered, zone_left          zone (its name)
struct GameEvent {
  GameEventKind kind = GameEventKind::PlayerSpawned;
  EntityRef entity{};
  Seat old_seat{};
  Seat seat{};
  uint64_t old_model = 0;
  uint64_t new_model = 0;
  std::optional<uint32_t> old_value;
  std::optional<uint32_t> new_value;
  float x = 0;
  float y = 0;
  std::string zone;
  bool operator==(const GameEvent&) const = default;
};

// A named place the player can be inside: on the boundary counts as inside.
struct Zone {
  enum class Shape : uint8_t { Sphere, Circle, Box };
  std::string name;
  Shape shape = Shape::Sphere;
  Position low{};   // the centre, or the box's minimum corner
  Position high{};  // the box's maximum corner
  float radius = 0;

  static Zone sphere(std::string name, Position centre, float radius) {
    return Zone{std::move(name), Shape::Sphere, centre, {}, radius};
  }
  // Height is ignored.
  static Zone circle(std::string name, float x, float y, float radius) {
    return Zone{std::move(name), Shape::Circle, {x, y, 0}, {}, radius};
  }
  static Zone box(std::string name, Position min, Position max) {
    return Zone{std::move(name), Shape::Box, min, max, 0};
  }
  bool contains(const Position& p) const;
};

// An event another mod (or this one) posted on the bus.
struct BusEvent {
  std::string name;
  std::string sender;  // the posting mod's package name
  std::vector<Value> values;
};

}  // namespace plinx
