/*
 * Puts the simulated game's state into words and carries out what a player can make happen in it.
 * The reading functions ask the Sim for its screen, wardrobe and outfits and change nothing. The
 * acting ones move peds, begin and end scenario uses, swap the leads or change an outfit, and they
 * go through the same World and outfit store, so the next reading shows the result. Both lead
 * actions rest on other_lead to find the ped concerned.
 */
#include "sim/cli/show.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/rt/joaat.h"

namespace gamesim::cli {
namespace {

bool is_sports(const PieceInfo& p) {
  return std::any_of(p.attributes.begin(), p.attributes.end(),
                     [](const PieceAttribute& a) { return a.kind == SPORTS_KIND; });
}

}  // namespace

const Screen* menu_screen(Sim& sim) {
  const Screen* up = sim.ui().visible_menu();
  return up != nullptr ? up : sim.ui().screen("plinx_menu");
}

std::string screen_text(Sim& sim) {
  const Screen* screen = menu_screen(sim);
  return screen != nullptr ? screen->text_box() : "(no menu movie on the game's screen)\n";
}

std::string piece_names(Sim& sim, const std::vector<GameItem>& items) {
  std::string line;
  for (const GameItem& item : items) {
    const PieceInfo* info = sim.wardrobe().find(item.piece);
    char hash[9];
    // Eight hex digits and the terminating zero fill the nine characters exactly.
    std::snprintf(hash, sizeof hash, "%08x", item.piece);
    std::string name = info != nullptr && !info->name.empty() ? info->name : hash;
    if (name.rfind("GARMENT_S01_", 0) == 0) name.erase(0, 12);
    line += (line.empty() ? "" : ", ") + name;
  }
  return line.empty() ? "nothing" : line;
}

std::string who(ModelId model) {
  return model == models::JASON ? "Jason" : model == models::LUCIA ? "Lucia" : "the player";
}

// 0 stands for "no other lead", so callers test for it before looking for a ped.
ModelId other_lead_model(ModelId played) {
  return played == models::JASON ? models::LUCIA : played == models::LUCIA ? models::JASON : 0;
}

std::optional<EntityId> other_lead(Sim& sim) {
  World& w = sim.world();
  std::optional<EntityId> player = w.player();
  if (!player) return std::nullopt;
  ModelId other = other_lead_model(w.model(*player));
  if (other == 0) return std::nullopt;
  std::optional<EntityId> found;
  for (EntityId ped : w.entities(build::KIND_PED)) {
    if (ped == *player || w.model(ped) != other) continue;
    // A second ped of that model makes the choice ambiguous, so none is returned rather than the
    // first one met.
    if (found) return std::nullopt;
    found = ped;
  }
  return found;
}

bool step_towards(World& world, EntityId ped, Vec3 to, float metres) {
  Vec3 at = world.position(ped);
  float dx = to.x - at.x, dy = to.y - at.y, dz = to.z - at.z;
  float left = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The last stretch lands exactly on the target instead of overshooting. With a step above zero
  // this also keeps a distance of 0 away from the division below.
  if (left <= metres) {
    world.move(ped, to);
    return true;
  }
  // The share of the way to go now: with 10 m left and a step of 2.5 m, t is 0.25.
  float t = metres / left;
  world.move(ped, Vec3{at.x + dx * t, at.y + dy * t, at.z + dz * t});
  return false;
}

void name_treadmill(Sim& sim) { sim.wardrobe().set_piece_name(plinx::rt::joaat(TREADMILL), TREADMILL); }

void step_on_treadmill(Sim& sim) {
  if (std::optional<EntityId> p = sim.world().player())
    sim.world().add_scenario_use(ScenarioUse{sim.world().address(*p), 1, plinx::rt::joaat(TREADMILL)});
}

void step_off_treadmill(Sim& sim) {
  if (std::optional<EntityId> p = sim.world().player()) sim.world().end_scenario_uses(sim.world().address(*p));
}

bool switch_leads(Sim& sim) {
  World& w = sim.world();
  std::optional<EntityId> player = w.player();
  if (!player) return false;
  ModelId was = w.model(*player), next = other_lead_model(was);
  if (next == 0) return false;
  // Positions and outfits are read before anything is removed or switched, because the peds they
  // belong to do not outlast the switch.
  Vec3 here = w.position(*player);
  std::vector<GameItem> worn = sim.outfits().worn(*player);
  std::optional<EntityId> other = other_lead(sim);
  // Used when the world has no ped of the other lead: they appear 3 m along x from the player.
  Vec3 there{here.x + 3.0f, here.y, here.z};
  std::vector<GameItem> theirs;
  if (other) {
    there = w.position(*other);
    theirs = sim.outfits().worn(*other);
    w.remove(*other);
  }
  // The old player's ped goes with the switch; the lead played so far comes back as a ped.
  sim.switch_player(next);
  // The player is looked up again, since the switch puts another ped in the old one's place.
  w.move(*w.player(), there);
  if (other) sim.dress_player(std::move(theirs));
  EntityId behind = w.spawn_ped(was, here);
  sim.outfits().wear(behind, std::move(worn));
  return true;
}

std::string redress_other_lead(Sim& sim) {
  std::optional<EntityId> lead = other_lead(sim);
  if (!lead) return {};
  World& w = sim.world();
  ModelId model = w.model(*lead);
  std::vector<GameItem> worn = sim.outfits().worn(*lead);
  const Catalogue& cat = sim.wardrobe().catalogue();
  for (GameItem& item : worn) {
    const PieceInfo* info = sim.wardrobe().find(item.piece);
    if (info == nullptr || info->category == 0) continue;
    for (uint32_t piece : cat.player_pieces()) {
      const PieceInfo* other = cat.find(piece);
      // The worn list includes the item being replaced, so this also rules out swapping a piece
      // for itself.
      bool taken = std::any_of(worn.begin(), worn.end(), [&](const GameItem& g) { return g.piece == piece; });
      if (other == nullptr || other->category != info->category || taken || other->variants.empty() ||
          is_sports(*other) || !sim.wardrobe().fits(piece, model))
        continue;
      // The sentence is built before the item is overwritten, while it still names the old piece.
      std::string what = "a mission puts " + who(model) + " in " + piece_names(sim, {{piece, 0}}) + " instead of " +
                         piece_names(sim, {item});
      item = GameItem{piece, other->variants.front()};
      // The list is given away here, so the function must return without going on with the loop.
      sim.outfits().wear(*lead, std::move(worn));
      return what;
    }
  }
  return {};
}

}  // namespace gamesim::cli
