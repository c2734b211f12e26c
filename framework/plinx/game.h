// The questions the tools ask the game about peds: which is the player, which stand nearby,
// where they are, the wanted level, cutscenes and interiors. Nothing here writes to the game
// except clear_wanted_level; every direct read goes through the readable-memory check.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "framework/plinx/game_types.h"
#include "framework/rt/command.h"
#include "framework/rt/error.h"

namespace plinx {

// The player's ped address, or none before the game has a player.
std::optional<uint64_t> player_ped();
// The player's ped as a checked reference; NotInGame when there is none or it fails the check.
rt::Result<EntityRef> player_entity();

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

// The ped's interior number, 0 when outside.
rt::Result<uint32_t> ped_interior(const EntityRef& ped);

std::optional<InteriorDetails> interior_details(uint32_t interior);

// Whether the game's test of the ped against `hash` says yes.
rt::Result<bool> ped_matches(const EntityRef& ped, uint32_t hash);

}  // namespace plinx
