/*
 * Answers questions about peds, scenes, interiors and the map waypoint in two ways: by reading the
 * game's structures at known offsets, and by running script commands. The direct reads here follow
 * a build-guard comparison, because the offsets mean something only on the measured build, and
 * then go from pointer to pointer through the shared cache. A read that fails becomes an empty,
 * zero or error answer. Commands need a script handle where reads need an entity address, so some
 * methods convert one into the other first.
 */
#include "framework/plinx/game.h"

#include <algorithm>

#include "framework/rt/build.h"
#include "framework/rt/link.h"

namespace plinx {
namespace {

namespace build = rt::build;
using rt::ReadableCache;

// An entity's position fields as the game keeps them.
struct RawPosition {
  // The first two values are offsets inside a sector, while the third is already a world height.
  // That is why three floats go with only two sector numbers.
  float local[3];
  int16_t sector[2];
};
// Three 4-byte floats and two 2-byte integers make 16 bytes, so a single read fetches both parts.
// The second condition ties the struct to the offset table: the sector numbers must start right
// after the floats, 12 bytes in.
static_assert(sizeof(RawPosition) == 16 && build::ENTITY_SECTOR == build::ENTITY_POSITION + 12);

// Checks neither the build nor whether the entity is alive, so callers compare
// GUARD_ENTITY_POSITION first. With a sector size of 32, a local x of 5.5 in sector -3 gives 5.5 +
// 32 * -3 = -90.5.
std::optional<Position> read_position(uint64_t entity, ReadableCache& cache) {
  auto raw = cache.read<RawPosition>(entity + build::ENTITY_POSITION);
  if (!raw) return std::nullopt;
  constexpr float SECTOR = build::ENTITY_SECTOR_SIZE;
  return Position{raw->local[0] + SECTOR * raw->sector[0], raw->local[1] + SECTOR * raw->sector[1], raw->local[2]};
}

// The player as the ped factory names it. known is false when that place cannot be trusted
// (another build's code, unreadable memory); address 0 when the game has no player.
struct PlayerLookup {
  bool known = false;
  uint64_t address = 0;
};

// Goes from the game's image to the factory pointer and on to the local player's address. A guard
// mismatch or a failed read at either step returns the default, with known false.
PlayerLookup find_player(ReadableCache& cache) {
  if (!rt::guard_matches(build::GUARD_PED_FACTORY, cache)) return {};
  auto factory = cache.read<uint64_t>(cache.game_base() + build::PED_FACTORY_PLACE);
  if (!factory) return {};
  // A null factory is an answer and not a failure: there is no player, and peds_near may carry on
  // with nobody to leave out.
  if (*factory == 0) return {true, 0};
  auto ped = cache.read<uint64_t>(*factory + build::PED_FACTORY_LOCAL_PLAYER);
  if (!ped) return {};
  return {true, *ped};
}

}  // namespace

// Folds "cannot tell" and "no player" into one empty answer. peds_near needs the difference, so it
// calls find_player itself.
std::optional<uint64_t> GameAccess::player_ped() {
  PlayerLookup p = find_player(memory_);
  if (p.address == 0) return std::nullopt;
  return p.address;
}

rt::Result<EntityRef> GameAccess::player_entity() {
  auto ped = player_ped();
  if (!ped) return rt::ErrorKind::NotInGame;
  auto ref = rt::entity_ref(build::KIND_PED, *ped, memory_);
  if (!ref) return rt::ErrorKind::NotInGame;
  return *ref;
}

rt::Result<ScriptHandle> GameAccess::script_handle(const EntityRef& entity) {
  return rt::script_handle(entity, memory_);
}

// The script-command methods of this class go through here and not straight to rt::call_command,
// so that none of them can leave out the step that forgets the regions.
rt::CommandResults GameAccess::command(rt::build::GameCommand command, const rt::CommandArgs& args,
                                       uint32_t result_slots) {
  rt::CommandResults results = rt::call_command(command, args, result_slots);
  memory_.forget_regions();
  return results;
}

std::optional<EntityRef> GameAccess::entity_from_handle(const ScriptHandle& handle) {
  if (handle.is_zero()) return std::nullopt;
  rt::CommandArgs args;
  args.push_handle(handle);
  uint64_t address = command(build::CMD_HANDLE_ENTITY, args, 1).u64();
  if (address == 0) return std::nullopt;
  // The command has just made the cache forget its regions, so this check asks about the memory
  // afresh.
  return rt::entity_ref(build::KIND_PED, address, memory_);
}

rt::Result<Position> GameAccess::entity_position(const EntityRef& entity) {
  ReadableCache& cache = memory_;
  if (!alive(entity)) return rt::ErrorKind::EntityGone;
  // Reported apart from EntityGone, so that a caller can tell a build without known offsets from
  // an entity that has left.
  if (!rt::guard_matches(build::GUARD_ENTITY_POSITION, cache)) return rt::unsupported("entity positions");
  auto pos = read_position(entity.address, cache);
  if (!pos) return rt::ErrorKind::EntityGone;
  return *pos;
}

std::vector<EntityRef> GameAccess::peds_near(Position centre, float radius) {
  // The test is negated because a comparison with NaN is false, so `radius < 0` would let NaN
  // through. Zero passes and matches a ped exactly at the centre.
  if (!(radius >= 0)) return {};  // negative, or not a number
  ReadableCache& cache = memory_;
  if (!rt::guard_matches(build::GUARD_ENTITY_POSITION, cache)) return {};
  // The tight walk over the flag words first; the few live peds are measured after.
  std::vector<EntityRef> peds = rt::all_entities(build::KIND_PED, cache);
  // The player is never in the answer: without knowing who it is there is no answer.
  PlayerLookup player_lookup = find_player(cache);
  if (!player_lookup.known) return {};
  const uint64_t player = player_lookup.address;

  struct Near {
    double distance2;
    uint32_t index;  // into peds: pool order breaks ties
  };
  std::vector<Near> near;
  near.reserve(peds.size());
  // Squares are compared, so no root is needed. A radius of 10 gives 100; a ped offset by (6, 8,
  // 0) has 36 + 64 = 100 and is kept.
  const double r2 = double(radius) * double(radius);
  for (uint32_t i = 0; i < peds.size(); ++i) {
    if (peds[i].address == player) continue;
    auto pos = read_position(peds[i].address, cache);
    // One unreadable ped is left out without spoiling the answer for the others.
    if (!pos) continue;
    double dx = double(pos->x) - centre.x, dy = double(pos->y) - centre.y, dz = double(pos->z) - centre.z;
    double d2 = dx * dx + dy * dy + dz * dz;
    if (d2 <= r2) near.push_back(Near{d2, i});
  }
  // std::sort does not keep the order of equal elements, hence the comparison by index. A NaN
  // distance would break the ordering std::sort requires, but it fails `d2 <= r2` above and never
  // gets into near.
  std::sort(near.begin(), near.end(), [](const Near& a, const Near& b) {
    return a.distance2 != b.distance2 ? a.distance2 < b.distance2 : a.index < b.index;
  });
  std::vector<EntityRef> out;
  out.reserve(near.size());
  for (const Near& n : near) out.push_back(peds[n.index]);
  return out;
}

std::vector<EntityRef> GameAccess::all_peds() { return rt::all_entities(build::KIND_PED, memory_); }

std::optional<uint64_t> GameAccess::entity_model(const EntityRef& entity) {
  ReadableCache& cache = memory_;
  if (!alive(entity) || !rt::guard_matches(build::GUARD_MODEL_INFO, cache)) return std::nullopt;
  auto record = cache.read<uint64_t>(entity.address + build::ENTITY_MODEL_INFO);
  // An unreadable record pointer and a null one both give 0. The empty optional is kept for an
  // entity that is not alive or a guard that does not match.
  if (!record || *record == 0) return uint64_t{0};
  return cache.read<uint64_t>(*record + build::MODEL_INFO_ID).value_or(0);
}

rt::Result<uint32_t> GameAccess::wanted_level(const EntityRef& player) {
  ReadableCache& cache = memory_;
  if (!alive(player)) return rt::ErrorKind::EntityGone;
  // Comes before the record is read, because PED_PLAYER_INFO is an offset into a ped and would
  // land on unrelated data in another kind of entity.
  if (player.kind != build::KIND_PED) return 0u;
  if (!rt::guard_matches(build::GUARD_PLAYER_INFO, cache)) return rt::unsupported("the wanted level");
  auto record = cache.read<uint64_t>(player.address + build::PED_PLAYER_INFO);
  if (!record || *record == 0) return 0u;
  int32_t level = cache.read<int32_t>(*record + build::PLAYER_INFO_WANTED_LEVEL).value_or(0);
  // The clamp has to come before the cast: a stored -1 becomes 0 here, but cast first it would be
  // 4294967295 and end up as the maximum.
  return static_cast<uint32_t>(std::clamp(level, 0, int32_t{build::WANTED_LEVEL_MAX}));
}

rt::Status GameAccess::clear_wanted_level(const EntityRef& player) {
  ReadableCache& cache = memory_;
  // The game's function dereferences the ped: never hand it a stale one.
  if (player.kind != build::KIND_PED || !alive(player)) return rt::ErrorKind::EntityGone;
  if (!rt::guard_matches(build::GUARD_SET_WANTED_LEVEL, cache)) return rt::unsupported("clearing the wanted level");
  rt::call_game(build::FN_SET_WANTED_LEVEL, player.address, 0, build::WANTED_RESET_FLAGS);
  // This call does not pass through command, so the regions must be forgotten here by hand.
  cache.forget_regions();
  return rt::Ok{};
}

// Asks two independent sources, each under its own guard, so a mismatch on the first still leaves
// the scene list to answer.
bool GameAccess::cutscene_playing() {
  ReadableCache& cache = memory_;
  if (rt::guard_matches(build::GUARD_CUTSCENES, cache)) {
    for (uint32_t place : build::CUTSCENE_PLACES) {
      auto object = cache.read<uint64_t>(cache.game_base() + place);
      if (!object || *object == 0) continue;
      auto flag = cache.read<uint8_t>(*object + build::CUTSCENE_FLAG);
      auto state = cache.read<uint32_t>(*object + build::CUTSCENE_STATE);
      // An object counts as playing when both fields could be read, its flag is 0 and its state is
      // anything but finished. An unreadable field makes the loop move on to the next place.
      if (flag && state && *flag == 0 && *state != build::CUTSCENE_FINISHED) return true;
    }
  }
  // The masked comparison wants the whole set of flag bits, not just one of them: with a mask of
  // 0x6, flags of 0x7 pass and 0x4 do not.
  for (const RunningScene& scene : running_scenes())
    if ((scene.flags & build::SCENE_CUTSCENE_FLAGS) == build::SCENE_CUTSCENE_FLAGS &&
        build::is_cutscene_scene_kind(scene.kind))
      return true;
  return false;
}

std::vector<RunningScene> GameAccess::running_scenes() {
  ReadableCache& cache = memory_;
  std::vector<RunningScene> out;
  if (!rt::guard_matches(build::GUARD_SCENE_LIST, cache)) return out;
  auto list = cache.read<uint64_t>(cache.game_base() + build::SCENE_LIST_PLACE);
  if (!list || *list == 0) return out;
  auto entries = cache.read<uint64_t>(*list + build::SCENE_LIST_ENTRIES);
  auto count = cache.read<uint32_t>(*list + build::SCENE_LIST_COUNT);
  if (!entries || !count || *entries == 0) return out;
  // Bounds the allocation and the loop whatever count the game's memory holds; a larger list is
  // cut to its first SCENE_LIST_MAX entries.
  uint32_t n = std::min(*count, build::SCENE_LIST_MAX);
  // Tests the array as one block before anything is allocated, so a list with an unreadable tail
  // gives an empty answer and not part of one. The product is taken in 64 bits so that it cannot
  // wrap at 32.
  if (n == 0 || !cache.is_readable(*entries, uint64_t{n} * build::SCENE_ENTRY_SIZE)) return out;
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t entry = *entries + uint64_t{i} * build::SCENE_ENTRY_SIZE;
    out.push_back(RunningScene{cache.read<uint32_t>(entry + build::SCENE_FLAGS).value_or(0),
                               cache.read<uint32_t>(entry + build::SCENE_KIND).value_or(0),
                               cache.read<uint32_t>(entry + build::SCENE_NAME_HASH).value_or(0),
                               cache.read<uint32_t>(entry + build::SCENE_STATE).value_or(0)});
  }
  return out;
}

// Walks its table the way running_scenes walks its list. Free entries are kept with occupant 0, so
// an index into the result is also the entry's index in the game's table.
std::vector<ScenarioEntry> GameAccess::scenario_entries() {
  ReadableCache& cache = memory_;
  std::vector<ScenarioEntry> out;
  if (!rt::guard_matches(build::GUARD_SCENARIO_TABLE, cache)) return out;
  auto table = cache.read<uint64_t>(cache.game_base() + build::SCENARIO_TABLE_PLACE);
  if (!table || *table == 0) return out;
  auto entries = cache.read<uint64_t>(*table + build::SCENARIO_TABLE_ENTRIES);
  auto count = cache.read<uint32_t>(*table + build::SCENARIO_TABLE_COUNT);
  if (!entries || !count || *entries == 0) return out;
  uint32_t n = std::min(*count, build::SCENARIO_TABLE_MAX);
  if (n == 0 || !cache.is_readable(*entries, uint64_t{n} * build::SCENARIO_ENTRY_SIZE)) return out;
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t entry = *entries + uint64_t{i} * build::SCENARIO_ENTRY_SIZE;
    out.push_back(ScenarioEntry{cache.read<uint64_t>(entry + build::SCENARIO_OCCUPANT).value_or(0),
                                cache.read<uint8_t>(entry + build::SCENARIO_STATE).value_or(0),
                                cache.read<uint32_t>(entry + build::SCENARIO_NAME_HASH).value_or(0)});
  }
  return out;
}

rt::Result<uint32_t> GameAccess::ped_interior(const EntityRef& ped) {
  // An entity that yields no handle ends the call here with script_handle's own error, before any
  // command runs.
  rt::ScriptHandle handle = PLINX_TRY(script_handle(ped));
  rt::CommandArgs args;
  args.push_handle(handle);
  return command(build::CMD_PED_INTERIOR, args, 1).u32();
}

std::optional<InteriorDetails> GameAccess::interior_details(uint32_t interior) {
  uint32_t number = 0;
  uint64_t id = 0;
  rt::CommandArgs args;
  // The command fills these two locals through their addresses, so they must stay in scope until
  // it returns.
  args.push_u32(interior).push_address(&number).push_address(&id);
  uint64_t value = command(build::CMD_INTERIOR_DETAILS, args, 1).u64();
  // Zero means there are no details, which also upholds the promise that InteriorDetails::value is
  // never 0.
  if (value == 0) return std::nullopt;
  return InteriorDetails{value, number, id};
}

rt::Result<bool> GameAccess::ped_matches(const EntityRef& ped, uint32_t hash) {
  rt::ScriptHandle handle = PLINX_TRY(script_handle(ped));
  rt::CommandArgs args;
  args.push_handle(handle).push_u32(hash);
  return command(build::CMD_PED_MATCHES, args, 1).yes_no();
}

uint32_t GameAccess::life_state(const ScriptHandle& ped) {
  rt::CommandArgs args;
  args.push_handle(ped);
  return command(build::CMD_LIFE_STATE, args, 1).u32();
}

std::optional<EntityRef> GameAccess::ped_vehicle(const EntityRef& ped) {
  ReadableCache& cache = memory_;
  if (ped.kind != build::KIND_PED || !alive(ped) || !rt::guard_matches(build::GUARD_PED_VEHICLE, cache))
    return std::nullopt;
  auto vehicle = cache.read<uint64_t>(ped.address + build::PED_VEHICLE);
  if (!vehicle || *vehicle == 0) return std::nullopt;
  // The pointer read from the ped is not handed out as it is: it must first pass the entity check
  // as a vehicle.
  return rt::entity_ref(build::KIND_VEHICLE, *vehicle, cache);
}

uint32_t GameAccess::passenger_seats(const ScriptHandle& vehicle) {
  rt::CommandArgs args;
  args.push_handle(vehicle);
  const int32_t n = command(build::CMD_PASSENGER_SEATS, args, 1).i32();
  // The answer is read as signed so that a negative one becomes 0. The upper bound limits a caller
  // that loops over the seats.
  return static_cast<uint32_t>(std::clamp(n, 0, int32_t{build::PASSENGER_SEATS_MAX}));
}

ScriptHandle GameAccess::ped_in_seat(const ScriptHandle& vehicle, int32_t seat) {
  rt::CommandArgs args;
  args.push_handle(vehicle).push_i32(seat);
  // Asks for two result slots, because the answer is read back as a handle and not as a single
  // number.
  return command(build::CMD_PED_IN_SEAT, args, 2).handle();
}

GameAccess::WeaponAnswer GameAccess::current_weapon(const ScriptHandle& ped) {
  // The command writes the hash through this address. It starts at 0, so that is what the caller
  // gets if nothing is written, and it is returned whatever the yes/no answer is.
  uint32_t hash = 0;
  rt::CommandArgs args;
  args.push_handle(ped).push_address(&hash).push_u64(0).push_u64(0);
  const bool yes = command(build::CMD_CURRENT_WEAPON, args, 1).yes_no();
  return WeaponAnswer{yes, hash};
}

bool GameAccess::is_armed(const ScriptHandle& ped, uint32_t kinds) {
  rt::CommandArgs args;
  args.push_handle(ped).push_u32(kinds);
  return command(build::CMD_IS_ARMED, args, 1).yes_no();
}

std::optional<std::pair<float, float>> GameAccess::map_waypoint() {
  ReadableCache& cache = memory_;
  if (!rt::guard_matches(build::GUARD_MAP_WAYPOINT, cache)) return std::nullopt;
  auto record = cache.read<uint64_t>(cache.game_base() + build::MAP_WAYPOINT_PLACE);
  if (!record || *record == 0) return std::nullopt;
  auto active = cache.read<uint8_t>(*record + build::WAYPOINT_ACTIVE);
  auto x = cache.read<float>(*record + build::WAYPOINT_X);
  auto y = cache.read<float>(*record + build::WAYPOINT_Y);
  // Both coordinates must be present and finite, since a NaN or an infinity would spread through
  // any distance worked out from them.
  if (!active || *active == 0 || !x || !y || !__builtin_isfinite(*x) || !__builtin_isfinite(*y)) return std::nullopt;
  return std::pair<float, float>{*x, *y};
}

}  // namespace plinx
