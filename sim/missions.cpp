/*
 * Changes peds' clothes and moves them along routes on the game's clock. Orders are only stored
 * until advance, which moves the clock on, drops orders for peds that are gone, then redresses,
 * walks and runs due missions in that sequence. A mission writes its result to the outfit store
 * and its before and after lists to the run history, which a later give-back mission searches by
 * name.
 */
#include "sim/missions.h"

#include <algorithm>
#include <cmath>

#include "framework/rt/joaat.h"

namespace gamesim {

Missions::Missions(World& world, OutfitStore& outfits, const Wardrobe& wardrobe)
    : world_(world), outfits_(outfits), wardrobe_(wardrobe) {}

// Pieces to put on are checked now, so a wrong one stops here and not when the mission comes due.
// Pieces to take off need no check: one that isn't worn matches nothing.
void Missions::plan(uint64_t in_ms, Mission mission) {
  for (const GameItem& item : mission.put_on)
    if (!wardrobe_.knows(item.piece, item.variant))
      world_fatal("mission \"" + mission.name + "\": the game has no piece " + std::to_string(item.piece) +
                  " with variant " + std::to_string(item.variant));
  planned_.push_back(Planned{now_ + in_ms, std::move(mission)});
}

void Missions::redress(EntityId ped, std::vector<GameItem> items, uint64_t every_ms) {
  std::erase_if(redresses_, [&](const Redress& r) { return r.ped == ped; });
  redresses_.push_back(Redress{ped, std::move(items), every_ms, now_ + every_ms});
}

void Missions::walk(EntityId ped, std::vector<Vec3> route) {
  std::erase_if(walks_, [&](const Walk& w) { return w.ped == ped; });
  // An empty route just ends the ped's walk; stored, it would break advance, which indexes the
  // route and takes a remainder by its size.
  if (!route.empty()) walks_.push_back(Walk{ped, std::move(route), 0});
}

namespace {
constexpr float WALK_M_PER_S = 1.5f;
}

void Missions::advance(const Frame& frame) {
  now_ += frame.ms;
  std::erase_if(redresses_, [&](const Redress& r) { return !world_.exists(r.ped); });
  std::erase_if(walks_, [&](const Walk& w) { return !world_.exists(w.ped); });
  for (Redress& r : redresses_) {
    if (r.next > now_) continue;
    // Counted from now, so a long frame causes one check, not a burst: due at 1000, every 500,
    // clock at 1700 gives 2200.
    r.next = now_ + r.every;
    if (outfits_.worn(r.ped) == r.items) continue;
    outfits_.wear(r.ped, r.items);
    ++redressed_;
  }
  for (Walk& w : walks_) {
    Vec3 at = world_.position(w.ped);
    const Vec3& to = w.route[w.to];
    float dx = to.x - at.x, dy = to.y - at.y, dz = to.z - at.z;
    float left = std::sqrt(dx * dx + dy * dy + dz * dz);
    float step = WALK_M_PER_S * static_cast<float>(frame.ms) / 1000.0f;
    // A ped already on its point has left == 0 and lands here, which keeps the division below from
    // dividing by zero.
    if (left <= step) {
      world_.move(w.ped, to);
      w.to = (w.to + 1) % w.route.size();
    } else {
      world_.move(w.ped, Vec3{at.x + dx * step / left, at.y + dy * step / left, at.z + dz * step / left});
    }
  }
  auto player = world_.player();
  if (!player) return;
  for (size_t i = 0; i < planned_.size();) {
    if (planned_[i].due > now_) {
      ++i;
      continue;
    }
    Mission m = std::move(planned_[i].mission);
    // The index stays put, as the next mission slides into this place. Missions due in the same
    // frame run in planning order, whatever their due times.
    planned_.erase(planned_.begin() + static_cast<std::ptrdiff_t>(i));
    MissionRun run{m.name, now_, outfits_.worn(*player), {}};
    if (!m.gives_back.empty()) {
      // Searched from the back to find the latest run. The current run is not in runs_ yet, so it
      // can't find itself.
      auto from =
          std::find_if(runs_.rbegin(), runs_.rend(), [&](const MissionRun& r) { return r.name == m.gives_back; });
      run.after = from == runs_.rend() ? run.before : from->before;
    } else if (m.into_sports) {
      for (const GameItem& item : run.before) {
        const PieceInfo* info = wardrobe_.find(item.piece);
        const PieceInfo* sports = info ? wardrobe_.sports_piece(info->category, world_.model(*player)) : nullptr;
        // An item already of the sports piece keeps its own variant.
        run.after.push_back(sports && sports->piece != item.piece ? GameItem{sports->piece, sports->variants.front()}
                                                                  : item);
      }
    } else {
      for (const GameItem& item : run.before)
        if (std::find(m.take_off.begin(), m.take_off.end(), item.piece) == m.take_off.end()) run.after.push_back(item);
      run.after.insert(run.after.end(), m.put_on.begin(), m.put_on.end());
    }
    outfits_.wear(*player, run.after);
    runs_.push_back(std::move(run));
  }
}

namespace {

struct StockMission {
  const char* key;
  const char* name;
  std::vector<const char*> take_off;
  std::vector<std::pair<const char*, uint32_t>> put_on;
};

// Pieces of the generated player wardrobe that fit Jason.
const std::vector<StockMission>& stock() {
  static const std::vector<StockMission> missions = {
      {"jacket", "a mission swaps the jacket", {"GARMENT_S01_JACKET_BLUE_109"}, {{"GARMENT_S01_JACKET_TAN_117", 1}}},
      {"beach",
       "a beach mission puts on shorts and sandals",
       {"GARMENT_S01_JEANS_NAVY_142", "GARMENT_S01_LOAFERS_WHITE_171"},
       {{"GARMENT_S01_SHORTS_BLUE_153", 0}, {"GARMENT_S01_SANDALS_RED_173", 2}}},
  };
  return missions;
}

// Both the gym mission's name and what gym_end looks up in the run history, so the two must stay
// identical.
constexpr const char* GYM_NAME = "the game puts on its gym clothes";

}  // namespace

Mission stock_mission(const std::string& key) {
  if (key == "gym") {
    Mission m{GYM_NAME, {}, {}, {}};
    m.into_sports = true;
    return m;
  }
  if (key == "gym_end") return Mission{"the game gives the clothes from before the gym back", {}, {}, GYM_NAME};
  for (const StockMission& s : stock()) {
    if (key != s.key) continue;
    Mission m{s.name, {}, {}, {}};
    for (const char* piece : s.take_off) m.take_off.push_back(plinx::rt::joaat(piece));
    for (auto [piece, variant] : s.put_on) m.put_on.push_back({plinx::rt::joaat(piece), variant});
    return m;
  }
  world_fatal("no stock mission \"" + key + "\"");
}

std::vector<std::string> stock_mission_names() {
  std::vector<std::string> names;
  for (const StockMission& s : stock()) names.push_back(s.key);
  names.push_back("gym");
  names.push_back("gym_end");
  return names;
}

}  // namespace gamesim
