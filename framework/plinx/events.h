// The events step of the tick: game events from the sampled player, zones, entities of the
// kinds handlers watch appearing and disappearing, and the events mods post on the bus. All
// reading of the game is for someone: no handler, no reads.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plinx/event_types.h"
#include "framework/plinx/values.h"
#include "framework/rt/build/entities.h"
#include "framework/rt/error.h"

namespace plinx {

struct Runtime;
class ModContext;

using GameEventHandler = std::function<rt::Status(ModContext&, const GameEvent&)>;
using EntityCreatedHandler = std::function<rt::Status(ModContext&, const EntityRef&)>;
// The gone entity's model when it was known, and its (no longer alive) reference.
using EntityRemovedHandler = std::function<rt::Status(ModContext&, std::optional<uint64_t>, const EntityRef&)>;
using BusEventHandler = std::function<rt::Status(ModContext&, const BusEvent&)>;

// What one sampling reads of the player.
struct GameSample {
  uint64_t ped = 0;  // 0: no player
  uint32_t guid = 0;
  bool model_known = false;
  uint64_t model = 0;
  bool dead = false;
  bool position_known = false;
  Position position{};
  uint64_t vehicle = 0;
  uint32_t vehicle_guid = 0;
  Seat seat{};  // role NONE when in no vehicle
  std::optional<uint32_t> weapon;
  uint32_t wanted_level = 0;
  std::optional<uint32_t> interior;
  bool waypoint_set = false;
  float waypoint_x = 0;
  float waypoint_y = 0;
};

// The waypoint for which waypoint_reached was last sent.
struct ReachedWaypoint {
  bool set = false;
  float x = 0;
  float y = 0;
  bool holds(float wx, float wy) const { return set && x == wx && y == wy; }
};

// What the comparison keeps between samplings and the entity check it asks.
struct CompareState {
  ReachedWaypoint reached;
  std::vector<std::string> inside;  // zones the player was last seen in
};
using AliveCheck = std::function<bool(const EntityRef&)>;

// The events from the previous sample to the new one (both exist), in their fixed order.
std::vector<GameEvent> compare_samples(const GameSample& previous, const GameSample& next, CompareState& state,
                                       const std::vector<Zone>& zones, const AliveCheck& alive);

// One live entity as a snapshot keeps it.
struct SnapshotEntry {
  uint64_t address = 0;
  uint32_t guid = 0;
  bool model_known = false;
  uint64_t model = 0;
};
// Sorted by address, then guid.
using EntitySnapshot = std::vector<SnapshotEntry>;

struct RemovedEntity {
  EntityRef entity;
  std::optional<uint64_t> model;
};
// One merging walk of the old snapshot and the live list (sorted as a snapshot): the new
// snapshot, with models kept for the entities still there and asked for the new ones.
struct SnapshotChange {
  EntitySnapshot snapshot;
  std::vector<EntityRef> created;
  std::vector<RemovedEntity> removed;
};
SnapshotChange merge_snapshot(uint8_t kind, const EntitySnapshot& old, const std::vector<EntityRef>& live,
                              const std::function<std::optional<uint64_t>(const EntityRef&)>& model_of);

struct EntityHandlers {
  std::vector<std::pair<uint8_t, EntityCreatedHandler>> created;
  std::vector<std::pair<uint8_t, EntityRemovedHandler>> removed;
};

// The runtime's events state.
struct EventsState {
  // Handlers and zones come from the mod's registration and are fixed from then on.
  bool sealed = false;
  std::vector<GameEventHandler> game_handlers;
  EntityHandlers entity_handlers;
  std::vector<std::pair<std::string, BusEventHandler>> bus_handlers;  // name or "*"
  std::vector<Zone> zones;

  std::optional<GameSample> previous;
  uint64_t last_sample_ms = 0;
  CompareState compare;
  std::array<std::optional<EntitySnapshot>, rt::build::POOL_KIND_COUNT> snapshots;
  uint64_t last_scan_ms = 0;
  // Posted while this copy is on no bus: they stay inside it.
  std::vector<BusEvent> posted_here;
};

// Tick step 11, after the timers.
void run_events_step(Runtime& rt, uint64_t now);

// Posts an event for the mods on the bus; InvalidArgument for a name that is empty, longer
// than 48 bytes or not UTF-8, or values that need more than 448 bytes.
rt::Status post_bus_event(Runtime& rt, std::string_view name, const std::vector<Value>& values);

// The event ring of a bus record: posting, and reading by number from a cursor.
namespace ring {
inline constexpr size_t NAME_SIZE = 48;
struct RawEvent {
  uint16_t sender = 0;  // slot + 1
  std::string name;
  std::string sender_name;
  std::string payload;
};
struct ReadResult {
  std::vector<RawEvent> events;
  uint64_t lost = 0;  // overwritten before they were read
};
// Under the caller's bus lock.
void post(uint8_t* record, uint16_t sender, std::string_view name, std::string_view payload);
ReadResult read(const uint8_t* record, uint64_t& cursor);
}  // namespace ring

}  // namespace plinx
