// Gyms and workouts: recognising workout activities and gyms, the state the workout switch
// keeps per character, and its step in the lock tick.
#include <algorithm>
#include <array>

#include "framework/plinx/game.h"
#include "framework/rt/log.h"
#include "mod/lock/lock.h"
#include "mod/shared/wardrobe.h"

namespace vestory {
namespace {

namespace rt = plinx::rt;
using plinx::ModContext;
using plinx::Position;

// The game's own test of a ped against "is doing a workout".
constexpr uint32_t WORKOUT_MATCH_HASH = 0x5a9a00a4;
// Activities taken for workouts without looking at their names.
constexpr std::array<uint32_t, 11> WORKOUT_ACTIVITIES = {0x047430ea, 0xde5bb51d, 0x2f84bfe0, 0x6cdf0456,
                                                         0x438af1ac, 0xf5f1be35, 0xef168a41, 0xe46665fc,
                                                         0x954cd286, 0x628ccaff, 0xafd5adeb};
constexpr std::array<ModelId, 4> GYM_STAFF_MODELS = {0x02370cf184b25628ULL, 0x26f775e4d8d56413ULL,
                                                     0x7c7bc910976ee5fcULL, 0x9558bc9cc4e7fb41ULL};
// A name with one of these words in it is no workout, even if it also has a gym word, because
// workout_name_text tests them first.
constexpr std::string_view EXCLUDED_WORDS[] = {"staff", "guest",    "tattoo",   "membership", "award_flow", "flirt",
                                               "shop",  "shooting", "npc",      "ambient",    "manager",    "reception",
                                               "clerk", "ped_",     "clothing", "mannequin"};
constexpr std::string_view EQUIPMENT_WORDS[] = {"benchpress",    "bench_press", "treadmill",    "pullup",
                                                "leg_press",     "legpress",    "punching_bag", "punchingbag",
                                                "exercise_bike", "barbell",     "dumbbell"};
constexpr size_t WORKOUT_NAMES_MAX = 2048;
constexpr uint64_t GYM_SCAN_INTERVAL_MS = 4000;
constexpr float GYM_SPOT_MARGIN_M = 6.0f;
constexpr float SWAP_WALK_AWAY_M = 8.0f;
constexpr uint8_t SWAP_MIN_AGE = 5;

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// Stops at 255. A counter that wrapped to 0 would fall below its threshold again.
uint8_t saturating_add(uint8_t v) { return v == 255 ? v : static_cast<uint8_t>(v + 1); }

std::optional<LockSlot> slot(const LockState& lock, uint32_t piece) {
  auto it = lock.slot_of.find(piece);
  if (it == lock.slot_of.end()) return std::nullopt;
  return it->second;
}

// Being special outweighs being sports wear, so a piece in both sets doesn't count as sporty.
bool sporty(const LockState& lock, uint32_t piece) {
  return lock.sports_pieces.contains(piece) && !lock.special_pieces.contains(piece);
}
bool sports_top(const LockState& lock, uint32_t piece) {
  // Pieces in sports_top_extra count as tops whatever their slot, even when they aren't in
  // sports_pieces.
  return (sporty(lock, piece) && slot(lock, piece) == LockSlot::Shirts) || lock.sports_top_extra.contains(piece);
}
bool sports_bottom(const LockState& lock, uint32_t piece) {
  return sporty(lock, piece) && slot(lock, piece) == LockSlot::Pants;
}
bool any_of(const ItemList& items, auto test) {
  return std::any_of(items.begin(), items.end(), [&](const OutfitItem& item) { return test(item.piece); });
}
bool holds_piece(const ItemList& items, uint32_t piece) {
  return any_of(items, [&](uint32_t p) { return p == piece; });
}
bool holds_item(const ItemList& items, const OutfitItem& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// Leaves out what isn't clothing and sorts the rest, so two outfits can be compared by == without
// regard to order or other pieces.
ItemList sorted_clothing(const LockState& lock, const ItemList& items) {
  ItemList out;
  for (const OutfitItem& item : items)
    if (is_clothing(lock, item.piece)) out.push_back(item);
  std::sort(out.begin(), out.end());
  return out;
}

float gym_distance(const GymSpot& spot, Position pos) { return distance(HomeSpot{spot.x, spot.y, spot.z, 0}, pos); }

// Two items or fewer count as special too, but nothing does unless allow_special is on.
bool special_worn(const LockState& lock, const ItemList& worn) {
  return lock.allow_special &&
         (worn.size() <= 2 || any_of(worn, [&](uint32_t p) { return lock.special_pieces.contains(p); }));
}

// A snapshot taken with another model doesn't count, as its pieces belong to a different body.
bool snapshot_of(const LockState& lock, ModelId model) {
  return lock.snapshot && lock.snapshot->model == model && !lock.snapshot->items.empty();
}

ItemList seen_or_empty(const std::map<CharacterKey, ItemList>& map, const CharacterKey& key) {
  auto it = map.find(key);
  return it == map.end() ? ItemList{} : it->second;
}

// Picks what to go back to after the workout, best source first. The outfit last seen comes before
// the worn one because a workout noticed by the game's own swap starts with the gym clothes
// already on. The worn list is the last resort.
ItemList previous_outfit(const LockState& lock, const CharacterKey& key, ModelId model, const ItemList& worn) {
  if (lock.full && snapshot_of(lock, model)) return lock.snapshot->items;
  if (ItemList seen = seen_or_empty(lock.last_seen, key); !seen.empty()) return seen;
  if (ItemList lead = seen_or_empty(lock.lead_outfits, key); !lead.empty()) return lead;
  if (snapshot_of(lock, model)) return lock.snapshot->items;
  return worn;
}

// Public gyms are recognised by the staff standing in them.
void scan_public_gym(ModContext& ctx, LockState& lock, const plinx::EntityRef& player, Detection& d) {
  if (lock.workout_trigger == WorkoutTrigger::EquipmentOnly) return;
  // A home isn't taken for a public gym, whoever stands in it. The position is read without a
  // check, so callers must have one, as detect makes sure.
  for (const HomeSpot& home : lock.homes)
    if (inside(home, *d.position)) return;
  const uint64_t now = ctx.now_ms();
  // The walk over all peds is repeated at most every 4 s in one interior. Entering a different one
  // scans at once.
  if (lock.last_gym_scan && lock.last_gym_scan->first == d.interior &&
      now - lock.last_gym_scan->second < GYM_SCAN_INTERVAL_MS)
    return;
  lock.last_gym_scan = std::pair{d.interior, now};
  plinx::GameAccess& game = ctx.game().access();
  const uint32_t number = game.ped_interior(player).value_or(0);
  for (const plinx::EntityRef& ped : game.all_peds()) {
    if (ped.address == player.address || !game.alive(ped)) continue;
    std::optional<uint64_t> model = game.entity_model(ped);
    if (!model || std::find(GYM_STAFF_MODELS.begin(), GYM_STAFF_MODELS.end(), *model) == GYM_STAFF_MODELS.end())
      continue;
    if (game.ped_interior(ped).value_or(0) != number) continue;
    // Once noted, the interior is recognised by in_gym, so later steps need no scan even if the
    // staff have walked off.
    lock.public_gyms.insert(d.interior);
    rt::logf("outfit-lock: auto-detected public gym interior {:016x} via gym staff NPC", d.interior);
    d.in_gym = true;
    return;
  }
}

bool scene_counts(const plinx::RunningScene& scene) {
  // A scene that is ending no longer counts, so the idle steps can begin while it still plays out.
  return scene.kind >= rt::build::SCENE_ACTIVITY_KIND_FIRST && scene.kind <= rt::build::SCENE_ACTIVITY_KIND_LAST &&
         scene.name_hash != 0 && scene.state != rt::build::SCENE_STATE_ENDING;
}

bool activity_seen(ModContext& ctx, LockState& lock, const plinx::EntityRef& ped) {
  plinx::GameAccess& game = ctx.game().access();
  // A failed test counts as no, and the named scenarios and scenes below are tried next.
  if (game.ped_matches(ped, WORKOUT_MATCH_HASH).value_or(false)) return true;
  for (const plinx::ScenarioEntry& entry : game.scenario_entries())
    // Only the player's own entries: a stranger on the treadmill next door is no workout of his.
    if (entry.occupant == ped.address && entry.state >= 1 && entry.state <= 3 &&
        is_workout_name(game, lock, entry.name_hash))
      return true;
  for (const plinx::RunningScene& scene : game.running_scenes())
    if (scene_counts(scene) && is_workout_name(game, lock, scene.name_hash)) return true;
  return false;
}

}  // namespace

// Ends all workouts without restoring clothes. With mark set, both leads and the last character
// are marked, so a gym they are standing in doesn't start one again at once.
void clear_workouts(LockState& lock, bool mark) {
  lock.workouts.clear();
  lock.gym_dwell.clear();
  lock.manual_marks.clear();
  if (!mark) return;
  lock.manual_marks["jason"] = true;
  lock.manual_marks["lucia"] = true;
  if (lock.last_character)
    lock.manual_marks[character_key(lock.last_character->character, lock.last_character->model)] = true;
}

void end_workout_by_hand(LockState& lock, const CharacterKey& key) {
  lock.workouts.erase(key);
  lock.gym_dwell.erase(key);
  // The mark blocks just the start by being in a gym. An activity or a gym outfit swap still
  // begins a workout, and workout_step lifts the mark once the gym no longer triggers.
  lock.manual_marks[key] = true;
}

// ---- Signs ----

bool workout_name_text(std::string_view name) {
  // Exclusions go first: "gym_staff_idle" begins with gym but is refused here because of "staff".
  // Words are matched as they stand, so the name must be in lower case already.
  for (std::string_view word : EXCLUDED_WORDS)
    if (contains(name, word)) return false;
  // The word gym needs to open the name or be set off by underscores. "old_gym" passes, while
  // "mygymbag" doesn't.
  if (contains(name, "workout") || name.starts_with("gym") || contains(name, "_gym_") || name.ends_with("_gym"))
    return true;
  for (std::string_view word : EQUIPMENT_WORDS)
    if (contains(name, word)) return true;
  return false;
}

bool is_workout_name(plinx::GameAccess& game, LockState& lock, uint32_t hash) {
  if (hash == 0) return false;
  // The fixed list is checked before the cache, so these hashes take up no room in it.
  if (std::find(WORKOUT_ACTIVITIES.begin(), WORKOUT_ACTIVITIES.end(), hash) != WORKOUT_ACTIVITIES.end()) return true;
  if (auto cached = lock.workout_names.find(hash); cached != lock.workout_names.end()) return cached->second;
  bool answer = false;
  // A hash without a known name is answered with false, and that answer is cached like the others.
  if (std::optional<std::string> name = piece_name(game, hash)) {
    std::string lower = *name;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    answer = workout_name_text(lower);
  }
  // When the cache is full, new names are still judged but worked out again each time. This keeps
  // the map from growing without end.
  if (lock.workout_names.size() < WORKOUT_NAMES_MAX) lock.workout_names[hash] = answer;
  return answer;
}

bool in_gym(const LockState& lock, const CharacterKey& key, const Detection& d) {
  // Indoors only the interior's id counts and the saved outdoor spots aren't tried, even if one
  // lies within reach.
  if (d.in_interior) {
    if (lock.public_gyms.contains(d.interior)) return true;
    return std::any_of(lock.gyms.begin(), lock.gyms.end(),
                       [&](const GymSpot& g) { return g.kind == GymSpot::Kind::Interior && g.interior == d.interior; });
  }
  if (!d.position) return false;
  auto running = lock.workouts.find(key);
  // A workout begun by the gym itself gets 6 m more room, so a step over the edge doesn't end it.
  // With a radius of 10 m it starts below 10 m and holds below 16 m.
  float margin = running != lock.workouts.end() && running->second.reason == WorkoutReason::GymInteriorOrSpot
                     ? GYM_SPOT_MARGIN_M
                     : 0;
  return std::any_of(lock.gyms.begin(), lock.gyms.end(), [&](const GymSpot& g) {
    return g.kind == GymSpot::Kind::Spot && g.radius + margin > gym_distance(g, *d.position);
  });
}

uint64_t interior_id(ModContext& ctx, const plinx::EntityRef& ped) {
  plinx::GameQueries game = ctx.game();
  uint32_t number = game.interior(ped).value_or(0);
  // The id 0 stands for not being in an interior, and it is also the answer when the details can't
  // be read. detect takes in_interior from it.
  if (number == 0) return 0;
  std::optional<plinx::InteriorDetails> details = game.interior_details(number);
  return details ? details->id : 0;
}

// Gathers the signs for the player and borrows the lock state itself, so it must be called without
// a borrow held.
Detection detect(ModContext& ctx, const Holders& h, const plinx::EntityRef& ped) {
  Detection d;
  if (rt::Result<Position> pos = ctx.game().position(ped); pos.ok()) d.position = *pos;
  d.interior = interior_id(ctx, ped);
  d.in_interior = d.interior != 0;
  auto lock = h.lock.borrow();
  d.activity = activity_seen(ctx, *lock, ped);
  // With no character seen yet the key stays empty. No workout runs under it, so in_gym uses the
  // plain radius.
  CharacterKey key;
  if (lock->last_character) key = character_key(lock->last_character->character, lock->last_character->model);
  d.in_gym = in_gym(*lock, key, d);
  if (!d.in_gym && d.in_interior && d.position) scan_public_gym(ctx, *lock, ped, d);
  // 2 means no gym, 1 a gym interior and 0 an outdoor spot. decide_other_target reads these
  // numbers to let the other lead join the player's workout.
  uint8_t state = !d.in_gym ? 2 : d.in_interior ? 1 : 0;
  lock->player_gym = PlayerGym{state, d.interior, d.position};
  return d;
}

// If a shirt is worn, both a sports top and a sports bottom are needed. Without a shirt the bottom
// is enough. With no sports pieces known, nothing qualifies.
bool is_sports_outfit(const LockState& lock, const ItemList& items) {
  if (lock.sports_pieces.empty()) return false;
  bool bottom = any_of(items, [&](uint32_t p) { return sports_bottom(lock, p); });
  if (any_of(items, [&](uint32_t p) { return slot(lock, p) == LockSlot::Shirts; }))
    return bottom && any_of(items, [&](uint32_t p) { return sports_top(lock, p); });
  return bottom;
}

// Finds out from the clothes alone that the game has dressed the character for the gym: sports
// wear has to be newly on since the outfit last seen.
bool gym_swap_seen(const LockState& lock, const ItemList& last_seen, const ItemList& worn, const ItemList& preset) {
  if (last_seen.empty() || worn == last_seen || worn.size() <= 2 || lock.sports_pieces.empty()) return false;
  if (any_of(worn, [&](uint32_t p) { return lock.special_pieces.contains(p); })) return false;
  if (worn == preset) return false;
  // The mod's own Workout preset isn't a swap by the game. Comparing clothing alone also catches
  // the preset worn with other accessories, but it needs the slots to be known.
  if (knows_slots(lock) && sorted_clothing(lock, worn) == sorted_clothing(lock, preset)) return false;
  // Going from one sports outfit to another proves nothing, so the outfit before must not have
  // been one.
  if (is_sports_outfit(lock, last_seen)) return false;
  ItemList added;
  for (const OutfitItem& item : worn)
    if (!holds_item(last_seen, item)) added.push_back(item);
  bool top = any_of(added, [&](uint32_t p) { return sports_top(lock, p); });
  bool bottom = any_of(added, [&](uint32_t p) { return sports_bottom(lock, p); });
  if (top && bottom) return true;
  auto is_shirt = [&](uint32_t p) { return slot(lock, p) == LockSlot::Shirts; };
  bool shirt_off = any_of(last_seen, [&](uint32_t p) { return is_shirt(p) && !holds_piece(worn, p); });
  // The other form of the swap is shirtless: a sports bottom came on, a shirt came off and no
  // shirt is worn now.
  return bottom && shirt_off && !any_of(worn, is_shirt);
}

// ---- The state machine ----

std::string_view reason_log_name(WorkoutReason reason) {
  switch (reason) {
    case WorkoutReason::Activity:
      return "activity";
    case WorkoutReason::GameGymOutfitSwap:
      return "game gym outfit swap";
    case WorkoutReason::GymInteriorOrSpot:
      break;
  }
  return "gym interior/spot";
}

// One step for one character, whether player or other lead. An entry in workouts under the key
// means a workout is running. The thresholds are counted in steps, so how long they last depends
// on how often the caller steps.
WorkoutResult workout_step(LockState& lock, const SeenCharacter& who, const ItemList& worn, const Detection& d,
                           uint8_t dwell_threshold, uint8_t idle_threshold, std::optional<HomeState> current) {
  const CharacterKey key = character_key(who.character, who.model);
  const ModelId model = who.model;
  const ItemList preset = preset_of(lock, key, Preset::Workout);
  WorkoutResult nothing;
  // Without the switch or a preset, a running workout is dropped and nothing is restored. The worn
  // outfit is still noted, so a later swap has something to be compared with.
  if (!lock.auto_workout || preset.empty()) {
    lock.workouts.erase(key);
    lock.gym_dwell.erase(key);
    lock.last_seen[key] = worn;
    return nothing;
  }

  const bool gym_trigger = lock.workout_trigger == WorkoutTrigger::EquipmentAndGyms && d.in_gym;
  // Leaving the gym lifts the mark, so the next visit can start a workout by itself again.
  if (!gym_trigger) lock.manual_marks.erase(key);
  const bool special = special_worn(lock, worn);

  auto running = lock.workouts.find(key);
  if (running == lock.workouts.end()) {
    // A special outfit is left alone, and the time already spent in the gym starts over.
    if (special) {
      lock.gym_dwell.erase(key);
      lock.last_seen[key] = worn;
      return nothing;
    }
    WorkoutReason reason;
    // The reasons are tried by strength. An activity or a swap starts at once, while merely being
    // in a gym has to last and can be blocked by a manual mark.
    if (d.activity) {
      reason = WorkoutReason::Activity;
    } else if (gym_swap_seen(lock, seen_or_empty(lock.last_seen, key), worn, preset)) {
      reason = WorkoutReason::GameGymOutfitSwap;
    } else {
      auto mark = lock.manual_marks.find(key);
      if ((mark != lock.manual_marks.end() && mark->second) || !gym_trigger) {
        lock.gym_dwell.erase(key);
        lock.last_seen[key] = worn;
        return nothing;
      }
      uint8_t& dwell = lock.gym_dwell[key];
      // With a threshold of 2, the first step in the gym counts 1 and waits, and the second counts
      // 2 and starts. A step outside erases the count, so the steps must follow one another.
      dwell = saturating_add(dwell);
      if (dwell < dwell_threshold) {
        lock.last_seen[key] = worn;
        return nothing;
      }
      dwell = 0;
      reason = WorkoutReason::GymInteriorOrSpot;
    }
    if (reason != WorkoutReason::GymInteriorOrSpot) lock.gym_dwell.erase(key);
    ActiveWorkout workout;
    // Must come before last_seen is overwritten below, since the outfit from before the swap is
    // found there.
    workout.previous = previous_outfit(lock, key, model, worn);
    workout.target = compose_target(lock, worn, preset, model);
    workout.start = d.position;
    workout.reason = reason;
    // Copies the target for the caller, because the workout itself is moved into the map on the
    // next line.
    WorkoutResult start{WorkoutResult::Kind::Start, workout.target, reason, {}, std::nullopt};
    lock.workouts[key] = std::move(workout);
    lock.last_seen[key] = worn;
    return start;
  }

  // The workout is taken out of the map here. Each way out below either puts it back through keep
  // or ends it through finish, and a new return that did neither would lose it.
  ActiveWorkout workout = std::move(running->second);
  lock.workouts.erase(running);
  workout.age = saturating_add(workout.age);
  auto keep = [&](WorkoutResult result) {
    // This empties workout, so keep must be the last thing to use it. Results that need its target
    // or reason are built before the call.
    lock.workouts[key] = std::move(workout);
    return result;
  };
  // Ends the workout by not putting it back. place_outfit gets the outfit from before as its
  // fallback, labelled as locked if the full lock holds a snapshot for this model. In a special
  // outfit the workout ends too, but no clothes are changed.
  auto finish = [&]() {
    PlaceOutfit fallback{workout.previous, lock.full && snapshot_of(lock, model) ? "locked outfit" : "previous outfit",
                         std::nullopt};
    PlaceOutfit place = place_outfit(lock, who, worn, d.position, std::move(fallback), current);
    lock.last_seen[key] = worn;
    if (special) return nothing;
    return WorkoutResult{WorkoutResult::Kind::Finished, std::move(place.target), WorkoutReason::Activity,
                         std::move(place.label), place.state};
  };

  if (d.activity) {
    workout.reason = WorkoutReason::Activity;
    workout.idle = 0;
  } else if (gym_trigger) {
    // Within a gym a swap workout carries on as a gym one, so the rules below for the game
    // changing the clothes back or for walking away no longer apply to it.
    if (workout.reason == WorkoutReason::GameGymOutfitSwap) workout.reason = WorkoutReason::GymInteriorOrSpot;
    workout.idle = 0;
  } else {
    bool count_idle = true;
    if (workout.reason == WorkoutReason::GameGymOutfitSwap) {
      ItemList composed = compose_target(lock, worn, workout.target, model);
      // The clothes are neither the preset nor sports wear any more, so the game has changed them
      // back. The age has to be above 5 first, which leaves the first dressing time to settle.
      if (!special && worn != composed && workout.age > SWAP_MIN_AGE && !is_sports_outfit(lock, worn)) return finish();
      bool walked_away =
          workout.start && d.position &&
          distance(HomeSpot{workout.start->x, workout.start->y, workout.start->z, 0}, *d.position) > SWAP_WALK_AWAY_M;
      // Until the character is more than 8 m from where it began, a swap workout isn't idle. An
      // unknown start or position counts as not having left.
      if (!walked_away) {
        workout.idle = 0;
        count_idle = false;
      }
    }
    if (count_idle) {
      workout.idle = saturating_add(workout.idle);
      // Idle steps must follow one another, as a new activity or the gym sets the count back to 0.
      // With the player's threshold of 6, the sixth idle step in a row ends the workout.
      if (workout.idle >= idle_threshold) return finish();
      lock.last_seen[key] = worn;
      return keep(nothing);
    }
  }
  // The workout goes on, but a special outfit isn't replaced during it.
  if (special) return keep(nothing);
  // Composed anew from what is worn now, so a change made during the workout is put right, and no
  // dressing is asked for if nothing differs.
  ItemList composed = compose_target(lock, worn, workout.target, model);
  if (composed == worn) return keep(nothing);
  return keep(WorkoutResult{WorkoutResult::Kind::Enforce, std::move(composed), workout.reason, {}, std::nullopt});
}

// ---- The menu ----

rt::Status toggle_gym(ModContext& ctx, const Holders& h) {
  plinx::GameQueries game = ctx.game();
  plinx::EntityRef player = PLINX_TRY(game.player());
  Position pos = PLINX_TRY(game.position(player));
  const uint64_t interior = interior_id(ctx, player);
  std::string outcome, text, gyms;
  {
    auto lock = h.lock.borrow();
    std::vector<GymSpot>& list = lock->gyms;
    // Matches as in_gym does, by interior id indoors and by radius outdoors, but without the extra
    // margin. Choosing the command again at the same place thus removes the gym.
    auto saved = std::find_if(list.begin(), list.end(), [&](const GymSpot& g) {
      if (interior != 0) return g.kind == GymSpot::Kind::Interior && g.interior == interior;
      return g.kind == GymSpot::Kind::Spot && g.radius > gym_distance(g, pos);
    });
    bool changed = true;
    if (saved != list.end()) {
      list.erase(saved);
      outcome = "removed";
      text = ctx.translate("lock.gym_removed");
    } else if (list.size() >= GYMS_MAX) {
      changed = false;
      outcome = rt::format("list full ({} gyms)", GYMS_MAX);
      text = ctx.translate_with("lock.gyms_full", {{"max", rt::format("{}", GYMS_MAX)}});
    } else if (interior != 0) {
      GymSpot spot;
      spot.kind = GymSpot::Kind::Interior;
      spot.interior = interior;
      list.push_back(spot);
      outcome = "added interior";
      text = ctx.translate("lock.gym_added_interior");
    } else {
      list.push_back(GymSpot{GymSpot::Kind::Spot, 0, pos.x, pos.y, pos.z, GYM_RADIUS_NEW});
      outcome = "added spot";
      text = ctx.translate_with("lock.gym_added_spot", {{"radius", rt::format("{:.0}", GYM_RADIUS_NEW)}});
    }
    if (changed) {
      // Old marks would keep a gym just added from starting a workout while the player stands in
      // it.
      lock->manual_marks.clear();
      save_lock_state(ctx, *lock);
    }
    gyms = format_gyms(list);
  }
  rt::logf("outfit-lock: toggle gym spot at ({:.1}, {:.1}, {:.1}) interior={}: {}; gyms=[{}]", pos.x, pos.y, pos.z,
           interior, outcome, gyms);
  ctx.notify(text);
  return {};
}

// ---- The lock tick ----

WorkoutOutcome workout_tick_step(ModContext& ctx, const Holders& h, const SeenCharacter& who,
                                 const plinx::EntityRef& ped, const ItemList& worn) {
  const CharacterKey key = character_key(who.character, who.model);
  WorkoutOutcome outcome;
  bool full_step = false, detect_only = false;
  {
    auto lock = h.lock.borrow();
    const bool own_preset = !preset_of(*lock, key, Preset::Workout).empty();
    // A workout still on record gets a full step even with the switch off or the preset deleted,
    // so that workout_step can clear it.
    full_step = (lock->auto_workout && own_preset) || lock->workouts.contains(key);
    // This character has no Workout preset, but another one or the shared set does. The signs are
    // still gathered then, because detect keeps player_gym up to date for the other lead.
    if (!full_step && lock->auto_workout) {
      detect_only = !lock->legacy_presets[static_cast<size_t>(Preset::Workout)].empty();
      for (const auto& [k, set] : lock->presets)
        detect_only = detect_only || !set[static_cast<size_t>(Preset::Workout)].empty();
    }
  }
  if (!full_step) {
    if (detect_only) (void)detect(ctx, h, ped);
    return outcome;
  }
  // Called between the two blocks, since it takes its own borrow of the state.
  Detection detection = detect(ctx, h, ped);
  WorkoutResult result;
  bool notify = false;
  {
    auto lock = h.lock.borrow();
    classify_items(ctx, *lock, h.dressing, preset_of(*lock, key, Preset::Workout));
    // Two gym steps in a row start a workout and six idle ones end it.
    result = workout_step(*lock, who, worn, detection, 2, 6);
    outcome.in_workout = lock->workouts.contains(key);
    notify = lock->notify;
  }
  const std::string_view name = english_name(who.character);
  switch (result.kind) {
    case WorkoutResult::Kind::Nothing:
      return outcome;
    case WorkoutResult::Kind::Start:
      rt::logf("outfit-lock: auto-switch -> {} Workout ({})", name, reason_log_name(result.reason));
      result.label = "Workout";
      break;
    case WorkoutResult::Kind::Enforce:
      rt::logf("outfit-lock: enforcing {} Workout preset during active workout", name);
      result.label = "Workout";
      break;
    case WorkoutResult::Kind::Finished: {
      rt::logf("outfit-lock: {} workout finished -> restoring {}", name, result.label);
      // Without a state the place had no say in the outfit, so home_state and the snapshot stay as
      // they are.
      if (!result.state) break;
      bool snapshot = false;
      {
        auto lock = h.lock.borrow();
        lock->home_state = *result.state;
        bool any_slot = std::find(lock->slot_locks.begin(), lock->slot_locks.end(), true) != lock->slot_locks.end();
        // Under a lock the outfit put back becomes the snapshot, or the lock would pull the
        // character into the earlier one. In Home Only mode the snapshot is left alone.
        snapshot = lock->home_switch_mode != HomeSwitchMode::HomeOnly && (lock->full || any_slot);
      }
      // set_snapshot and schedule_save get the holders and not the state, and schedule_save
      // borrows for itself, so the block above has to end first.
      if (snapshot && set_snapshot(ctx, h, who.model, result.target)) schedule_save(ctx, h);
      break;
    }
  }
  // decided tells the caller that the workout has settled the outfit, even if it is worn already.
  // started is added only when a dressing was requested.
  outcome.decided = true;
  if (result.target == worn) return outcome;
  (void)request_dress(ctx, h, DressRequest{std::move(result.target), std::move(result.label), notify, false});
  outcome.started = true;
  return outcome;
}

}  // namespace vestory
