// The game as one step of the tick (or one run of an action or task) sees it: the questions
// the tools ask about peds (which is the player, which stand nearby, where they are, the
// wanted level, cutscenes and interiors) and the input the game keeps (its keyboard state and
// pad records). Nothing here writes to the game except clear_wanted_level; every direct read
// goes through the step's readable-memory check.
#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "framework/plinx/game_types.h"
#include "framework/rt/command.h"
#include "framework/rt/error.h"
#include "framework/rt/keys.h"
#include "framework/rt/pad.h"

namespace plinx {

// One entry of the game's table of active scenario entries (a ped using a spot: a bench, a
// treadmill, a bar).
struct ScenarioEntry {
  uint64_t occupant = 0;  // the ped's address, 0 when free
  uint8_t state = 0;
  uint32_t name_hash = 0;
};

// One running scripted scene.
struct RunningScene {
  uint32_t flags = 0;
  uint32_t kind = 0;
  uint32_t name_hash = 0;
  uint32_t state = 0;
};

// One step's access to the game. It owns the step's readable-region cache, the image base
// and the guards found matching, so a step asks the system about a region and compares a
// guard's code once, however many questions it asks. Made fresh for every step: memory may
// be freed between two steps. A call into the game may free memory too, so the regions are
// forgotten after each one (the base and the guards stay: code does not change).
class GameAccess {
 public:
  GameAccess() = default;
  GameAccess(const GameAccess&) = delete;
  GameAccess& operator=(const GameAccess&) = delete;

  rt::ReadableCache& memory() { return memory_; }
  // Whether the binding table applies (the measured build, with a valid link).
  bool bound() { return memory_.game_base() != 0; }
  bool guard_matches(rt::build::GuardId id) { return rt::guard_matches(id, memory_); }

  // The player's ped address, or none before the game has a player.
  std::optional<uint64_t> player_ped();
  // The player's ped as a checked reference; NotInGame when there is none or it fails the check.
  rt::Result<EntityRef> player_entity();
  // Whether the reference still names the entity it was made for.
  bool alive(const EntityRef& entity) { return rt::entity_alive(entity, memory_); }
  rt::Result<ScriptHandle> script_handle(const EntityRef& entity);

  // The ped the game gives for a handle; none for a zero handle, no entity, or a failed check.
  std::optional<EntityRef> entity_from_handle(const ScriptHandle& handle);
  // Local offset plus 32 × sector. EntityGone when the reference is not alive.
  rt::Result<Position> entity_position(const EntityRef& entity);
  // Live peds within `radius` (3-D, the boundary inside), nearest first, without the player.
  // A snapshot: each entry may be gone by the time it is used.
  std::vector<EntityRef> peds_near(Position centre, float radius);
  // Every live ped in pool order, the player included; empty when the pool cannot be read.
  std::vector<EntityRef> all_peds();
  // The ModelId in the entity's model record (0 without a record); none when not alive or when
  // the record's layout is not the measured build's.
  std::optional<uint64_t> entity_model(const EntityRef& entity);

  // 0 to 6. EntityGone when not alive; 0 when the ped has no player record.
  rt::Result<uint32_t> wanted_level(const EntityRef& player);
  // Resets the player's wanted level at once through the game's own function.
  rt::Status clear_wanted_level(const EntityRef& player);
  // Whether a cutscene or a cutscene-like scene is running; false when nothing can be read.
  bool cutscene_playing();
  // The running scripted scenes (the list cutscene_playing reads); empty when it can't be read.
  std::vector<RunningScene> running_scenes();
  // The first entries of the table of active scenario entries (at most SCENARIO_TABLE_MAX);
  // empty when it can't be read.
  std::vector<ScenarioEntry> scenario_entries();

  // The ped's interior number, 0 when outside.
  rt::Result<uint32_t> ped_interior(const EntityRef& ped);
  std::optional<InteriorDetails> interior_details(uint32_t interior);
  // Whether the game's test of the ped against `hash` says yes.
  rt::Result<bool> ped_matches(const EntityRef& ped, uint32_t hash);

  // ---- What the events step samples ----

  // The ped's life state number (build::LIFE_STATE_DYING and _DEAD are dead).
  uint32_t life_state(const ScriptHandle& ped);
  // The vehicle the ped is in (kind 1); none when in none or it fails the entity check.
  std::optional<EntityRef> ped_vehicle(const EntityRef& ped);
  // 0 to 15.
  uint32_t passenger_seats(const ScriptHandle& vehicle);
  // The handle of the ped in the seat (build::SEAT_DRIVER, else a passenger seat); zero when empty.
  ScriptHandle ped_in_seat(const ScriptHandle& vehicle, int32_t seat);
  // The game's answer and the weapon hash it wrote.
  struct WeaponAnswer {
    bool yes = false;
    uint32_t hash = 0;
  };
  WeaponAnswer current_weapon(const ScriptHandle& ped);
  bool is_armed(const ScriptHandle& ped, uint32_t kinds);
  // The map waypoint's x and y when one is set and both are finite.
  std::optional<std::pair<float, float>> map_waypoint();
  // Every live entity of the pool kind, in pool order; empty when the pool cannot be read.
  std::vector<EntityRef> all_entities(uint8_t kind) { return rt::all_entities(kind, memory_); }

  // One keyboard snapshot (the key-state function, else the game's keyboard state).
  rt::KeySource keyboard(rt::KeySnapshot& out, const rt::KeySnapshot& previous) {
    return rt::read_keyboard(out, previous, memory_);
  }
  // Every controller source (the reader keeps its own readable-region cache for the image).
  rt::PadReading pads(rt::PadReader& reader, uint64_t now, const std::optional<rt::PadState>& bus) {
    return reader.read(now, bus);
  }

  // A script command; the regions are forgotten after it.
  rt::CommandResults command(rt::build::GameCommand command, const rt::CommandArgs& args, uint32_t result_slots);

 private:
  rt::ReadableCache memory_;
};

}  // namespace plinx
