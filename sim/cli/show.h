// What plinx-sim shows people of the game (the menu on its screen, who wears what) and the
// things a player watching the game can make it do (walk, work out, switch leads), shared by
// the demo and the interactive session.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace gamesim::cli {

// The menu on the game's screen, else the first menu's (hidden, or never shown).
const Screen* menu_screen(Sim& sim);
// Its framed text picture, or a line saying there is none.
std::string screen_text(Sim& sim);

// The game's piece names, without the player wardrobe's common prefix; a piece the game has
// no name for as its hash.
std::string piece_names(Sim& sim, const std::vector<GameItem>& items);
// "Jason", "Lucia" or "the player" (any other model).
std::string who(ModelId model);

// The other lead to the one played: the one ped of that model (none when the player plays
// neither lead, or when no ped or several have that model).
std::optional<EntityId> other_lead(Sim& sim);
ModelId other_lead_model(ModelId played);

// Moves the ped at most `metres` towards `to`; true once it stands there.
bool step_towards(World& world, EntityId ped, Vec3 to, float metres);

// The game's treadmill: its scenario name in the game's name registry (there from the
// start, as in the game), and the player's scenario entry on it beginning and ending.
constexpr const char* TREADMILL = "WORLD_HUMAN_GYM_TREADMILL_RUN";
void name_treadmill(Sim& sim);
void step_on_treadmill(Sim& sim);
void step_off_treadmill(Sim& sim);

// The game switches to the other lead: the ped of that lead becomes the player where it
// stood and in what it wore, and the lead played so far stays behind as a ped of their own.
// A lead the world has no ped of comes in their default outfit beside the player. False
// when the player plays neither lead.
bool switch_leads(Sim& sim);

// A mission of the game puts the other lead into another piece of the player's wardrobe in
// place of one they wear (the first worn piece that has another of its category fitting
// them). What it did, for people, or empty when there was nobody or nothing to change.
std::string redress_other_lead(Sim& sim);

}  // namespace gamesim::cli
