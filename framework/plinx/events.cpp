/*
 * Runs the events step: it gathers events from the bus, the sampled player and the entity pools,
 * then calls the handlers that mods registered. Each of the three sources first collects its
 * events into a local list and delivers them afterwards, when its bus lock or game access has been
 * let go. Player and entity events come from comparing the current state with the one kept in
 * rt.events, so the first reading serves as a baseline. The ring functions at the end store bus
 * events by running number in a shared record, and each reader follows them with its own cursor.
 */
#include "framework/plinx/events.h"

#include <algorithm>

#include "framework/plinx/game.h"
#include "framework/plinx/mod_api.h"
#include "framework/plinx/runtime.h"
#include "framework/rt/build.h"
#include "framework/rt/bus.h"
#include "framework/rt/log.h"
#include "framework/rt/utf8.h"

namespace plinx {
namespace {

namespace build = rt::build;

constexpr uint64_t SAMPLE_EVERY_MS = 100;
constexpr uint64_t SCAN_EVERY_MS = 250;
// The wider reach is for a waypoint that vanished since the last sample, the narrower one for a
// waypoint that is still set.
constexpr double CLEARED_REACH_M = 60;
constexpr double APPROACH_REACH_M = 25;

bool dead_state(uint32_t state) { return state == build::LIFE_STATE_DYING || state == build::LIFE_STATE_DEAD; }

// Stays squared to spare a square root, so callers compare it with a squared reach: 25 m becomes
// 625.
double horizontal2(double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0, dy = y1 - y0;
  return dx * dx + dy * dy;
}

// ---- Sampling ----

Seat player_seat(GameAccess& game, const EntityRef& vehicle, uint64_t player) {
  auto handle = game.script_handle(vehicle);
  if (!handle) return Seat::driver();
  const uint32_t passengers = game.passenger_seats(*handle);
  // The count is cast to signed because the driver's seat may be a negative number, which an
  // unsigned comparison would turn into a huge one. If no seat holds the player, the result falls
  // back to the driver.
  for (int32_t seat = build::SEAT_DRIVER; seat < int32_t(passengers); ++seat) {
    const ScriptHandle occupant = game.ped_in_seat(*handle, seat);
    if (occupant.is_zero()) continue;
    auto ped = game.entity_from_handle(occupant);
    if (ped && ped->address == player) return seat < 0 ? Seat::driver() : Seat::passenger(uint8_t(seat));
  }
  return Seat::driver();
}

// Without a player the sample keeps ped 0, on which compare_samples reports nothing. Fields that
// can't be read keep their defaults or are marked as unknown, so one failed read doesn't discard
// the rest.
GameSample take_sample(GameAccess& game) {
  GameSample s;
  auto player = game.player_entity();
  if (!player) return s;
  const EntityRef ped = *player;
  s.ped = ped.address;
  s.guid = ped.guid;
  auto handle = game.script_handle(ped);
  s.dead = handle && dead_state(game.life_state(*handle));
  s.model_known = game.alive(ped);
  if (s.model_known) s.model = game.entity_model(ped).value_or(0);
  if (auto pos = game.entity_position(ped)) {
    s.position_known = true;
    s.position = *pos;
  }
  if (auto vehicle = game.ped_vehicle(ped)) {
    s.vehicle = vehicle->address;
    s.vehicle_guid = vehicle->guid;
    s.seat = player_seat(game, *vehicle, ped.address);
  }
  if (handle) {
    // The hash counts as a weapon only if every test passes, so bare hands and the phone both read
    // as no weapon. Switching between those two therefore gives no weapon_changed event.
    const GameAccess::WeaponAnswer weapon = game.current_weapon(*handle);
    if (weapon.yes && weapon.hash != 0 && weapon.hash != build::WEAPON_UNARMED && weapon.hash != build::WEAPON_PHONE &&
        game.is_armed(*handle, build::ARMED_ANY))
      s.weapon = weapon.hash;
  }
  s.wanted_level = game.wanted_level(ped).value_or(0);
  if (auto interior = game.ped_interior(ped); interior && *interior != 0) s.interior = *interior;
  if (auto waypoint = game.map_waypoint()) {
    s.waypoint_set = true;
    s.waypoint_x = waypoint->first;
    s.waypoint_y = waypoint->second;
  }
  return s;
}

// ---- Delivery: every handler gets its call with the runtime released ----

template <class Call>
void call_handler(Runtime& rt, uint64_t now, const std::string& scope, Call&& call, std::string_view failure_label) {
  rt::Status outcome;
  {
    std::optional<ProfileTimer> timer;  // only the calls that have a scope are timed
    if (!scope.empty()) timer.emplace(rt.profiler, scope);
    ModContext ctx(rt, now);
    // Mod code may borrow the runtime again through ctx, so the borrow is let go for the call. The
    // block ends before the logging, which puts the borrow back first. A failure is logged and the
    // caller goes on to the next handler.
    RuntimeRelease release(rt);
    outcome = call(ctx);
  }
  if (!outcome.ok()) rt::logf("{} handler failed: {}", failure_label, outcome.error().text());
}

void deliver_game_events(Runtime& rt, uint64_t now, const std::vector<GameEvent>& events) {
  for (const GameEvent& e : events) {
    const std::string_view name = game_event_name(e.kind);
    // An empty scope tells call_handler not to time the call, which also spares building the
    // string while profiling is off.
    const std::string scope = rt.profiler.timing ? rt::format("event:{}", name) : std::string();
    const std::string label = rt::format("game event `{}`", name);
    // The list is walked while mod code runs, so a handler must not add to or remove from it.
    for (const GameEventHandler& handler : rt.events.game_handlers)
      call_handler(
          rt, now, scope, [&](ModContext& ctx) { return handler(ctx, e); }, label);
  }
}

void game_events(Runtime& rt, uint64_t now) {
  EventsState& ev = rt.events;
  if (ev.game_handlers.empty()) return;
  if (rt::elapsed(now, ev.last_sample_ms) < SAMPLE_EVERY_MS) return;
  ev.last_sample_ms = now;
  std::vector<GameEvent> events;
  {
    // The block ends the game access before any handler runs.
    GameAccess game;
    GameSample sample = take_sample(game);
    // The first sample has nothing to be compared with and only sets the baseline. A sample
    // without a player is stored too, so the next one with a player differs in its ped and can
    // report a spawn.
    if (ev.previous)
      events = compare_samples(*ev.previous, sample, ev.compare, ev.zones,
                               [&game](const EntityRef& e) { return game.alive(e); });
    ev.previous = std::move(sample);
  }
  deliver_game_events(rt, now, events);
}

// ---- Entities ----

void entity_tracking(Runtime& rt, uint64_t now) {
  EventsState& ev = rt.events;
  const EntityHandlers& handlers = ev.entity_handlers;
  if (handlers.created.empty() && handlers.removed.empty()) return;
  if (rt::elapsed(now, ev.last_scan_ms) < SCAN_EVERY_MS) return;
  ev.last_scan_ms = now;

  // Only kinds with a handler are listed from the game. The registered kind is used as an index,
  // so it must be below POOL_KIND_COUNT.
  bool watched[build::POOL_KIND_COUNT] = {};
  for (const auto& h : handlers.created) watched[h.first] = true;
  for (const auto& h : handlers.removed) watched[h.first] = true;

  std::vector<EntityRef> created;
  std::vector<RemovedEntity> removed;
  {
    GameAccess game;
    const auto model_of = [&game](const EntityRef& e) { return game.entity_model(e); };
    for (uint8_t kind = 0; kind < build::POOL_KIND_COUNT; ++kind) {
      if (!watched[kind]) continue;
      std::vector<EntityRef> live = game.all_entities(kind);
      // Must stay the same order as the one merge_snapshot compares by, or its walk would report
      // entities that never came or went.
      const auto order = [](const EntityRef& a, const EntityRef& b) {
        return a.address != b.address ? a.address < b.address : a.guid < b.guid;
      };
      if (!std::is_sorted(live.begin(), live.end(), order)) std::sort(live.begin(), live.end(), order);
      std::optional<EntitySnapshot>& snapshot = ev.snapshots[kind];
      const EntitySnapshot none;
      // The first scan of a kind merges against an empty snapshot. That reads and stores the
      // models, but every entity then looks new, so the changes are reported only if an earlier
      // snapshot existed.
      SnapshotChange change = merge_snapshot(kind, snapshot ? *snapshot : none, live, model_of);
      if (snapshot) {
        created.insert(created.end(), change.created.begin(), change.created.end());
        removed.insert(removed.end(), change.removed.begin(), change.removed.end());
      }
      snapshot = std::move(change.snapshot);
    }
  }
  const std::string no_scope;
  for (const EntityRef& e : created)
    for (const auto& watch : handlers.created)
      if (watch.first == e.kind)
        call_handler(
            rt, now, no_scope, [&](ModContext& ctx) { return watch.second(ctx, e); }, "entity created");
  for (const RemovedEntity& r : removed)
    for (const auto& watch : handlers.removed)
      if (watch.first == r.entity.kind)
        call_handler(
            rt, now, no_scope, [&](ModContext& ctx) { return watch.second(ctx, r.model, r.entity); }, "entity removed");
}

// ---- Bus events ----

std::string_view padded(const uint8_t* at, size_t size) {
  // A name that fills its field has no terminator, so the size bounds the search.
  const auto* text = reinterpret_cast<const char*>(at);
  size_t n = 0;
  while (n < size && text[n] != '\0') ++n;
  return {text, n};
}

void deliver_bus_events(Runtime& rt, uint64_t now, const std::vector<BusEvent>& events) {
  for (const BusEvent& e : events) {
    // "plinx.speech" drives the speech lines, which this program does not draw; it still goes
    // to the handlers like any other event.
    const std::string scope = rt.profiler.timing ? "event:" + e.name : std::string();
    const std::string label = rt::format("event `{}`", e.name);
    for (const auto& listener : rt.events.bus_handlers)
      if (listener.first == e.name || listener.first == "*")
        call_handler(
            rt, now, scope, [&](ModContext& ctx) { return listener.second(ctx, e); }, label);
  }
}

void bus_events(Runtime& rt, uint64_t now) {
  std::vector<BusEvent> events;
  // Swapping empties the list before any handler runs. An event posted from a handler lands in the
  // fresh list and waits for the next step, so a handler that answers its own event can't loop
  // here.
  events.swap(rt.events.posted_here);
  if (rt.bus.joined()) {
    ring::ReadResult read;
    {
      rt::BusLock lock(rt.bus);
      // Nothing is filtered by sender, so this copy's own posts come back to it as well. The read
      // moves the cursor even when no handler is registered, which keeps a backlog from building
      // up.
      read = ring::read(rt.bus.record, rt.bus.event_cursor);
    }
    if (read.lost > 0)
      rt::logf("events: {} event(s) from other mods were overwritten before this mod read them", read.lost);
    for (ring::RawEvent& raw : read.events) {
      auto values = decode_values(raw.payload);
      if (!values) continue;  // unreadable: dropped without a word
      events.push_back(BusEvent{std::move(raw.name), std::move(raw.sender_name), std::move(*values)});
    }
  }
  if (!rt.events.bus_handlers.empty()) deliver_bus_events(rt, now, events);
}

}  // namespace

std::string_view game_event_name(GameEventKind kind) {
  // Indexed by the enum's value, so the names must keep the order of GameEventKind.
  static constexpr std::string_view NAMES[] = {
      "player_spawned",   "player_died",      "player_model_changed", "entered_vehicle",  "left_vehicle",
      "switched_seat",    "weapon_changed",   "wanted_level_changed", "interior_changed", "waypoint_set",
      "waypoint_cleared", "waypoint_reached", "zone_entered",         "zone_left",
  };
  return NAMES[static_cast<size_t>(kind)];
}

bool Zone::contains(const Position& p) const {
  // Offsets from the centre, for the sphere and the circle. A box compares its corners directly,
  // and contains nothing if its minimum exceeds its maximum on an axis.
  const double dx = double(p.x) - low.x, dy = double(p.y) - low.y, dz = double(p.z) - low.z;
  const double r2 = double(radius) * radius;
  switch (shape) {
    case Shape::Sphere:
      return dx * dx + dy * dy + dz * dz <= r2;
    case Shape::Circle:
      return dx * dx + dy * dy <= r2;
    case Shape::Box:
      return low.x <= p.x && p.x <= high.x && low.y <= p.y && p.y <= high.y && low.z <= p.z && p.z <= high.z;
  }
  return false;
}

std::vector<GameEvent> compare_samples(const GameSample& p, const GameSample& n, CompareState& state,
                                       const std::vector<Zone>& zones, const AliveCheck& alive) {
  std::vector<GameEvent> out;
  // Returns before touching state, so the zones and the reached waypoint survive a gap without a
  // player.
  if (n.ped == 0) return out;
  const auto add = [&out](GameEventKind kind) -> GameEvent& {
    out.push_back(GameEvent{});
    out.back().kind = kind;
    return out.back();
  };
  const EntityRef ped{n.ped, n.guid, build::KIND_PED};
  const EntityRef vehicle{n.vehicle, n.vehicle_guid, build::KIND_VEHICLE};
  const auto add_with_vehicle = [&](GameEventKind kind) -> GameEvent* {
    // An entity that is gone by now is not handed to handlers; the event is dropped instead.
    if (n.vehicle == 0 || !alive(vehicle)) return nullptr;
    GameEvent& e = add(kind);
    e.entity = vehicle;
    return &e;
  };

  // 1. The ped.
  if (n.ped != p.ped || n.guid != p.guid || (p.dead && !n.dead)) {
    // A new address, a new guid at the same address, or a dead ped that lives again all count as a
    // spawn. The else below means one comparison never yields both a spawn and a death.
    if (alive(ped)) add(GameEventKind::PlayerSpawned).entity = ped;
  } else if (n.dead && !p.dead) {
    add(GameEventKind::PlayerDied);
  }
  // 2. The model.
  if (p.model_known && n.model_known && p.model != n.model) {
    GameEvent& e = add(GameEventKind::PlayerModelChanged);
    e.old_model = p.model;
    e.new_model = n.model;
  }
  // 3. The vehicle.
  const bool was_in = p.seat.role != Seat::NONE, is_in = n.seat.role != Seat::NONE;
  const auto entered = [&] {
    if (GameEvent* e = add_with_vehicle(GameEventKind::EnteredVehicle)) e->seat = n.seat;
  };
  const auto left = [&] { add(GameEventKind::LeftVehicle).seat = p.seat; };
  if (!was_in && is_in) {
    entered();
  } else if (was_in && !is_in) {
    left();
  } else if (was_in && is_in) {
    if (p.vehicle == n.vehicle && p.vehicle_guid == n.vehicle_guid) {
      if (!(p.seat == n.seat))
        if (GameEvent* e = add_with_vehicle(GameEventKind::SwitchedSeat)) {
          e->old_seat = p.seat;
          e->seat = n.seat;
        }
    } else {
      // Changing vehicles between two samples gives two events, leaving with the old seat and then
      // entering with the new one.
      left();
      entered();
    }
  }
  // 4 to 6. Weapon, wanted level, interior.
  const auto changed = [&](GameEventKind kind, std::optional<uint32_t> from, std::optional<uint32_t> to) {
    // An empty optional differs from any value, so drawing a first weapon is reported with
    // old_value empty.
    if (from == to) return;
    GameEvent& e = add(kind);
    e.old_value = from;
    e.new_value = to;
  };
  changed(GameEventKind::WeaponChanged, p.weapon, n.weapon);
  changed(GameEventKind::WantedLevelChanged, p.wanted_level, n.wanted_level);
  changed(GameEventKind::InteriorChanged, p.interior, n.interior);
  // 7. The waypoint.
  const auto reached = [&](float x, float y) {
    GameEvent& e = add(GameEventKind::WaypointReached);
    e.x = x;
    e.y = y;
    // Remembering the waypoint stops step 8 from reporting it again on each sample while the
    // player stays near.
    state.reached = ReachedWaypoint{true, x, y};
  };
  if (n.waypoint_set && (!p.waypoint_set || p.waypoint_x != n.waypoint_x || p.waypoint_y != n.waypoint_y)) {
    GameEvent& e = add(GameEventKind::WaypointSet);
    e.x = n.waypoint_x;
    e.y = n.waypoint_y;
  } else if (!n.waypoint_set && p.waypoint_set) {
    // A waypoint that disappears with the player close by counts as reached, and that is sent
    // before the clearing. At 40 m the squared distance is 1600, within 3600 here but beyond the
    // 625 that step 8 allows.
    if (n.position_known && !state.reached.holds(p.waypoint_x, p.waypoint_y) &&
        horizontal2(p.waypoint_x, p.waypoint_y, n.position.x, n.position.y) <= CLEARED_REACH_M * CLEARED_REACH_M)
      reached(p.waypoint_x, p.waypoint_y);
    add(GameEventKind::WaypointCleared);
  }
  // 8. Approaching the waypoint.
  if (n.position_known && n.waypoint_set && !state.reached.holds(n.waypoint_x, n.waypoint_y) &&
      horizontal2(n.waypoint_x, n.waypoint_y, n.position.x, n.position.y) <= APPROACH_REACH_M * APPROACH_REACH_M)
    reached(n.waypoint_x, n.waypoint_y);
  // 9. Zones.
  std::vector<std::string>& inside = state.inside;
  // With the position unknown, the player is taken to be still in the same zones, so no false
  // leaving and entering is sent.
  if (n.position_known) {
    for (const Zone& zone : zones) {
      const bool was = std::find(inside.begin(), inside.end(), zone.name) != inside.end();
      const bool is = zone.contains(n.position);
      if (is && !was) {
        inside.push_back(zone.name);
        add(GameEventKind::ZoneEntered).zone = zone.name;
      } else if (!is && was) {
        inside.erase(std::remove(inside.begin(), inside.end(), zone.name), inside.end());
        add(GameEventKind::ZoneLeft).zone = zone.name;
      }
    }
  }
  // Forgets names that no longer belong to any zone, without a zone_left event.
  std::erase_if(inside, [&zones](const std::string& name) {
    return std::none_of(zones.begin(), zones.end(), [&name](const Zone& z) { return z.name == name; });
  });
  return out;
}

SnapshotChange merge_snapshot(uint8_t kind, const EntitySnapshot& old, const std::vector<EntityRef>& live,
                              const std::function<std::optional<uint64_t>(const EntityRef&)>& model_of) {
  SnapshotChange out;
  out.snapshot.reserve(live.size());
  // The model is asked for once, when the entity first appears, and kept in the snapshot, since
  // gone needs it when the entity can no longer be asked.
  const auto fresh = [&](const EntityRef& e) {
    std::optional<uint64_t> model = model_of(e);
    out.snapshot.push_back(SnapshotEntry{e.address, e.guid, model.has_value(), model.value_or(0)});
    out.created.push_back(e);
  };
  const auto gone = [&](const SnapshotEntry& s) {
    out.removed.push_back(RemovedEntity{EntityRef{s.address, s.guid, kind},
                                        s.model_known ? std::optional<uint64_t>(s.model) : std::nullopt});
  };
  size_t i = 0, j = 0;
  // Both lists are sorted, so the smaller head is missing from the other list. With old (100,1),
  // (200,2) and live (100,3), (300,4) the walk gives gone (100,1), fresh (100,3), gone (200,2),
  // fresh (300,4). An address reused under a new guid is thus a removal and a creation.
  while (i < old.size() || j < live.size()) {
    if (j == live.size()) {
      gone(old[i++]);
    } else if (i == old.size()) {
      fresh(live[j++]);
    } else if (old[i].address == live[j].address && old[i].guid == live[j].guid) {
      out.snapshot.push_back(old[i]);
      ++i, ++j;
    } else if (old[i].address < live[j].address || (old[i].address == live[j].address && old[i].guid < live[j].guid)) {
      gone(old[i++]);
    } else {
      fresh(live[j++]);
    }
  }
  return out;
}

void run_events_step(Runtime& rt, uint64_t now) {
  // Bus events go first, so one posted by a game or entity handler in this step is delivered in
  // the next.
  bus_events(rt, now);
  game_events(rt, now);
  entity_tracking(rt, now);
}

rt::Status post_bus_event(Runtime& rt, std::string_view name, const std::vector<Value>& values) {
  if (name.empty() || name.size() > ring::NAME_SIZE || !rt::is_valid_utf8(name))
    return rt::invalid_argument("an event name is 1 to 48 bytes of UTF-8");
  // The size limit is enforced before the branch, so it holds off the bus too.
  std::string payload = PLINX_TRY(encode_values(values, rt::bus::EVENT_PAYLOAD_MAX));
  if (!rt.bus.joined()) {
    // Decoding the payload again puts local events through the same encoding as those sent over
    // the bus.
    BusEvent e{std::string(name), rt.package, PLINX_TRY(decode_values(payload))};
    rt.events.posted_here.push_back(std::move(e));
    return rt::Ok{};
  }
  // Held over the whole post, because two posters reading the same next number would write to the
  // same entry.
  rt::BusLock lock(rt.bus);
  ring::post(rt.bus.record, rt.bus.owner(), name, payload);
  return rt::Ok{};
}

namespace ring {
namespace {

namespace bus = rt::bus;
// Byte offsets within an entry. The name's 48 bytes end at 16 + 48 = 64, where the payload starts.
constexpr size_t NUMBER = 0, SENDER = 8, LENGTH = 10, NAME = 16, PAYLOAD = 64;
static_assert(PAYLOAD + bus::EVENT_PAYLOAD_MAX == bus::EVENT_SIZE);

uint64_t* next_word(const uint8_t* record) {
  return reinterpret_cast<uint64_t*>(const_cast<uint8_t*>(record) + bus::OFF_NEXT_EVENT);
}
// Numbers that are EVENT_COUNT apart share an entry, so a newer event overwrites the oldest one.
const uint8_t* entry_of(const uint8_t* record, uint64_t number) {
  return record + bus::OFF_EVENTS + (number % bus::EVENT_COUNT) * bus::EVENT_SIZE;
}
using bus::load;
using bus::store;

}  // namespace

// Copies without checking sizes: the caller must keep the name within NAME_SIZE and the payload
// within EVENT_PAYLOAD_MAX, as post_bus_event does.
void post(uint8_t* record, uint16_t sender, std::string_view name, std::string_view payload) {
  uint64_t* next = next_word(record);
  const uint64_t number = __atomic_load_n(next, __ATOMIC_ACQUIRE);
  auto* entry = const_cast<uint8_t*>(entry_of(record, number));
  store<uint16_t>(entry + SENDER, sender);
  store<uint16_t>(entry + LENGTH, uint16_t(payload.size()));
  // Clears what a longer, older name left behind. The payload needs no clearing, since its length
  // is stored.
  __builtin_memset(entry + NAME, 0, NAME_SIZE);
  __builtin_memcpy(entry + NAME, name.data(), name.size());
  __builtin_memcpy(entry + PAYLOAD, payload.data(), payload.size());
  // The number last: a reader that sees it sees the rest.
  __atomic_store_n(reinterpret_cast<uint64_t*>(entry + NUMBER), number, __ATOMIC_RELEASE);
  __atomic_store_n(next, number + 1, __ATOMIC_RELEASE);
}

ReadResult read(const uint8_t* record, uint64_t& cursor) {
  ReadResult out;
  const uint64_t next = __atomic_load_n(next_word(record), __ATOMIC_ACQUIRE);
  if (cursor > next) cursor = next;  // never ahead of the record
  // Only the last EVENT_COUNT events still exist. With a cursor of 5 and next at EVENT_COUNT + 8,
  // three events are lost and reading resumes at 8.
  if (next - cursor > bus::EVENT_COUNT) {
    out.lost = next - bus::EVENT_COUNT - cursor;
    cursor = next - bus::EVENT_COUNT;
  }
  for (; cursor < next; ++cursor) {
    const uint8_t* entry = entry_of(record, cursor);
    // An entry that doesn't carry the expected number holds some other event; it is passed over
    // and not added to lost.
    if (__atomic_load_n(reinterpret_cast<const uint64_t*>(entry + NUMBER), __ATOMIC_ACQUIRE) != cursor) continue;
    const uint16_t length = load<uint16_t>(entry + LENGTH);
    // The length comes from shared memory and must be checked before it sizes the copy below.
    if (length > bus::EVENT_PAYLOAD_MAX) continue;  // unreadable
    RawEvent e;
    e.sender = load<uint16_t>(entry + SENDER);
    e.name = rt::sanitize_utf8(padded(entry + NAME, NAME_SIZE));
    e.payload.assign(reinterpret_cast<const char*>(entry + PAYLOAD), length);
    // Sender ids start at 1, so sender 1 is slot 0. An id out of range leaves the name empty but
    // keeps the event.
    if (e.sender >= 1 && e.sender <= bus::SLOT_COUNT) {
      const uint8_t* slot = record + bus::OFF_SLOTS + size_t(e.sender - 1) * bus::SLOT_SIZE;
      e.sender_name = rt::sanitize_utf8(padded(slot + bus::SLOT_NAME, bus::SLOT_NAME_SIZE));
    }
    out.events.push_back(std::move(e));
  }
  return out;
}

}  // namespace ring

}  // namespace plinx
