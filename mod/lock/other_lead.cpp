// The other protagonist: finding their ped in the world, deciding what they should wear, and
// dressing them at a pace a mission that keeps re-dressing them can't turn into a fight.
#include <algorithm>

#include "framework/plinx/game.h"
#include "framework/rt/log.h"
#include "mod/lock/lock.h"
#include "mod/shared/dressing.h"
#include "mod/shared/outfit_game.h"

namespace vestory {
namespace {

namespace rt = plinx::rt;
using plinx::ModContext;
using plinx::Position;

constexpr uint64_t RUN_INTERVAL_MS = 1200;
constexpr uint64_t PACE_MS = 4000;
constexpr uint64_t PACE_WINDOW_MS = 60000;
constexpr size_t PACED_PER_WINDOW = 3;
constexpr uint64_t BACK_OFF_MS = 180000;
constexpr uint64_t CHECK_AFTER_MS = 800;
constexpr float SHARED_GYM_SPOT_M = 25.0f;
constexpr uint32_t WORKOUT_MATCH_HASH = 0x5a9a00a4;
// Each value is a bit in changed_groups and also the group number that group_of gives for a piece,
// so one constant serves both tests in kept_target.
constexpr uint8_t CHANGE_GROUPS[] = {1, 2, 4};

// " +item" for each added item, " -item" for each removed one.
std::string changes(const ItemList& from, const ItemList& to) {
  // Whole items are compared, not just their pieces. The result is empty when both lists hold the
  // same items, whatever their order.
  std::string out;
  for (const OutfitItem& item : to)
    if (std::find(from.begin(), from.end(), item) == from.end()) out += " +" + format_items({item});
  for (const OutfitItem& item : from)
    if (std::find(to.begin(), to.end(), item) == to.end()) out += " -" + format_items({item});
  return out;
}

// An outfit of fewer than three items counts as special too, and so does an empty list.
bool wears_special(const LockState& lock, const ItemList& worn) {
  return worn.size() < 3 || std::any_of(worn.begin(), worn.end(),
                                        [&](const OutfitItem& i) { return lock.special_pieces.contains(i.piece); });
}

float apart(Position a, Position b) { return distance(HomeSpot{a.x, a.y, a.z, 0}, b); }

// Gives a copy, and an empty list for an unknown key, without adding an entry to the map as
// operator[] would.
ItemList stored(const std::map<CharacterKey, ItemList>& map, const CharacterKey& key) {
  auto it = map.find(key);
  return it == map.end() ? ItemList{} : it->second;
}

// The lead's own kept pieces, and the pieces of the groups the player just changed as the lead
// wears them now.
ItemList kept_target(const LockState& lock, ModelId model, const ItemList& list, const ItemList& worn) {
  // The lead's kept pieces go in first. The changed groups then override them, because the loop
  // below removes and refills those groups.
  ItemList target = with_kept_pieces(lock, model, list, worn);
  auto group = [&](uint32_t piece) {
    auto it = lock.group_of.find(piece);
    // A piece of unknown group gets 0, which equals none of the group bits, so it is neither
    // removed nor copied below.
    return it == lock.group_of.end() ? uint8_t{0} : it->second;
  };
  for (uint8_t bit : CHANGE_GROUPS) {
    if ((lock.changed_groups & bit) == 0) continue;
    // The group is cleared before the worn pieces go in, so a group the lead wears nothing of ends
    // up empty. With changed_groups at 5, groups 1 and 4 are replaced and group 2 stays as it was.
    std::erase_if(target, [&](const OutfitItem& i) { return group(i.piece) == bit; });
    for (const OutfitItem& item : worn)
      if (group(item.piece) == bit) target.push_back(item);
  }
  // unique drops just neighbouring duplicates, so it needs the sort. The order also matters to
  // decide_other_target, which compares the result with the worn list by ==.
  std::sort(target.begin(), target.end());
  target.erase(std::unique(target.begin(), target.end()), target.end());
  return target;
}

// Switch puts on a different outfit through compose_target and is marked immediate, so
// other_lead_step skips its pacing. Keep restores the outfit already chosen through kept_target,
// and is paced.
enum class Kind : uint8_t { Switch, Keep };
struct Choice {
  ItemList list;
  std::string label;
  Kind kind = Kind::Keep;
};

// The place part of the decision: a Home / Outside preset, the Home Only visit, or the locked outfit.
std::optional<Choice> place_choice(LockState& lock, const CharacterKey& key, const ItemList& worn,
                                   std::optional<Position> pos, bool lock_on) {
  // Places can be judged only with the switch on, a home saved and a position known. Otherwise the
  // locked outfit is held if there is one, whatever lock_on says.
  if (!lock.auto_home_outside || lock.homes.empty() || !pos) {
    ItemList locked = stored(lock.lead_outfits, key);
    if (locked.empty()) return std::nullopt;
    return Choice{std::move(locked), "locked outfit", Kind::Keep};
  }
  bool in = false, near = false;
  // With several homes, being inside one is enough for in, and one that isn't beyond reach is
  // enough for near.
  for (const HomeSpot& home : lock.homes) {
    in = in || inside(home, *pos);
    near = near || !beyond(lock, home, *pos);
  }
  auto known = lock.lead_home_states.find(key);
  const HomeState before = known == lock.lead_home_states.end() ? HomeState::Unknown : known->second;
  const bool ring = !in && near;
  // Between the inner and the outer limit the earlier state stands, so a lead walking along the
  // edge of a home doesn't change clothes again and again. A lead first met in that ring stays
  // Unknown, and nothing is decided for them below.
  const HomeState state = in ? HomeState::Inside : !near ? HomeState::Outside : before;
  // A first sighting that is clearly inside or outside counts as a change too, since the state
  // before it was Unknown.
  const bool changed = state != before && !ring;
  // Stored before an outfit is chosen, so one move across the limit counts as a change in one
  // step. If no preset is found now, later steps in the same place no longer see a change.
  if (state != HomeState::Unknown) lock.lead_home_states[key] = state;
  // A change of place dresses the lead even with no lock on. Without a change, the outfit is held
  // only under a lock, and the lead may otherwise wear what they like.
  auto kind_of = [&]() -> std::optional<Kind> {
    if (changed) return Kind::Switch;
    if (lock_on) return Kind::Keep;
    return std::nullopt;
  };
  if (state == HomeState::Unknown) return std::nullopt;
  const Preset preset = state == HomeState::Inside ? Preset::Home : Preset::Outside;
  switch (lock.home_switch_mode) {
    case HomeSwitchMode::Both: {
      ItemList list = preset_of(lock, key, preset);
      std::string label(preset_english_name(preset));
      // A missing preset falls back on the locked outfit, and the label changes with it so the log
      // names what is really put on.
      if (list.empty()) {
        list = stored(lock.lead_outfits, key);
        label = "locked outfit";
      }
      std::optional<Kind> kind = kind_of();
      if (list.empty() || !kind) return std::nullopt;
      return Choice{std::move(list), std::move(label), *kind};
    }
    case HomeSwitchMode::OutsideOnly: {
      ItemList list = preset_of(lock, key, Preset::Outside);
      std::optional<Kind> kind = kind_of();
      // Coming home gives no outfit in this mode, but the state was recorded above, so the next
      // time the lead leaves counts as a change.
      if (state != HomeState::Outside || list.empty() || !kind) return std::nullopt;
      return Choice{std::move(list), "Outside", *kind};
    }
    case HomeSwitchMode::HomeOnly:
      break;
  }
  // Home Only works by visits: the outfit worn on arrival is put aside and handed back once on
  // leaving. Without a recorded visit, an outside lead is left alone.
  if (state == HomeState::Outside) {
    auto visit = lock.home_only_visits.find(key);
    if (visit == lock.home_only_visits.end()) return std::nullopt;
    // Moved out first, because erasing the visit destroys the list. With the visit gone, the next
    // step outside finds nothing to give back.
    ItemList previous = std::move(visit->second.previous_outfit);
    lock.home_only_visits.erase(visit);
    if (previous.empty()) return std::nullopt;
    return Choice{std::move(previous), "previous outfit", Kind::Switch};
  }
  ItemList home = preset_of(lock, key, Preset::Home);
  if (home.empty()) return std::nullopt;
  // The visit decides here, not the change of place, so a Home preset saved while the lead is
  // already at home still starts one. An empty worn list is replaced by the lead's stored outfit,
  // to have something to return to.
  if (!lock.home_only_visits.contains(key)) {
    lock.home_only_visits[key] = HomeOnlyVisit{home, worn.empty() ? stored(lock.lead_outfits, key) : worn};
    return Choice{std::move(home), "Home", Kind::Switch};
  }
  std::optional<Kind> kind = kind_of();
  if (!kind) return std::nullopt;
  return Choice{std::move(home), "Home", *kind};
}

// This just logs the result. The lambda copies its values because it runs 800 ms later, and it
// looks the ped up again by handle since the ped may be gone by then.
void check_dressed(ModContext& ctx, const rt::ScriptHandle& handle, std::string who, ItemList target, size_t accepted) {
  (void)ctx.run_once_after(CHECK_AFTER_MS, "outfit-lock other lead check", [=](ModContext& c) -> rt::Status {
    plinx::GameQueries game = c.game();
    std::optional<plinx::EntityRef> ped = game.entity_from_handle(handle);
    if (!ped) return rt::Ok{};
    rt::Result<ItemList> worn = read_ped_outfit(game.access(), *ped);
    if (!worn) return rt::Ok{};
    size_t on = 0;
    for (const OutfitItem& item : target)
      if (std::find(worn->begin(), worn->end(), item) != worn->end()) ++on;
    rt::logf("outfit-lock: {} dressed: {} of {} target items worn ({} accepted, {} worn: {})", who, on, target.size(),
             accepted, worn->size(), format_items(*worn));
    return rt::Ok{};
  });
}

}  // namespace

void reset_other_lead(LockState& lock) { lock.other = OtherLeadTracker{}; }

// The workout is asked first and the place after it, and an empty result means the lead is left as
// they are. The caller must already hold the borrow of lock, which is passed in for that reason.
std::optional<OtherDecision> decide_other_target(ModContext& ctx, const Holders& h, LockState& lock,
                                                 const SeenCharacter& who, const ItemList& worn,
                                                 std::optional<Position> pos, uint64_t interior, bool activity) {
  const CharacterKey key = character_key(who.character, who.model);
  classify_items(ctx, lock, h.dressing, worn);
  remember_kept(lock, who.model, worn);

  const ItemList workout_preset = preset_of(lock, key, Preset::Workout);
  // A workout still on record is stepped even when the switch is off or the preset is gone.
  // workout_step then erases it, and the place part below takes over again.
  if ((lock.auto_workout && !workout_preset.empty()) || lock.workouts.contains(key)) {
    classify_items(ctx, lock, h.dressing, workout_preset);
    Detection d{interior != 0, interior, pos, activity, false};
    d.in_gym = in_gym(lock, key, d);
    // The lead trains along with the player: detect left the player's state here, 1 for a gym
    // interior and 0 for an outdoor spot. The lead counts as in the gym in the same interior, or
    // outdoors within 25 m of the player. State 2, no gym, matches neither test.
    const PlayerGym& player = lock.player_gym;
    if (!d.in_gym && player.state == 1) d.in_gym = d.in_interior && d.interior == player.interior;
    if (!d.in_gym && player.state == 0)
      d.in_gym = !d.in_interior && pos && player.position && apart(*pos, *player.position) <= SHARED_GYM_SPOT_M;
    auto place = lock.lead_home_states.find(key);
    // The lead starts on the first gym step and stops on the second idle one. Steps are at least
    // 1200 ms apart, while workout_tick_step uses 2 and 6 for the player.
    WorkoutResult r = workout_step(lock, who, worn, d, 1, 2,
                                   place == lock.lead_home_states.end() ? HomeState::Unknown : place->second);
    switch (r.kind) {
      case WorkoutResult::Kind::Start:
      case WorkoutResult::Kind::Enforce:
        if (r.target == worn) return std::nullopt;
        return OtherDecision{std::move(r.target), "Workout", r.kind == WorkoutResult::Kind::Start};
      case WorkoutResult::Kind::Finished:
        // The place found at the end is recorded, so place_choice doesn't take it for a fresh
        // change on the next step and switch once more.
        if (r.state) lock.lead_home_states[key] = *r.state;
        if (r.target == worn) return std::nullopt;
        return OtherDecision{std::move(r.target), std::move(r.label), true};
      case WorkoutResult::Kind::Nothing:
        // Nothing during a running workout means that the clothes are right or must be left, and
        // the place must not override that. With no workout, the place decides.
        if (lock.workouts.contains(key)) return std::nullopt;
        break;
    }
  }
  // This switch governs the place part alone. Workouts above are handled without it.
  if (!lock.other_lead) return std::nullopt;
  const bool lock_on =
      lock.full || std::find(lock.slot_locks.begin(), lock.slot_locks.end(), true) != lock.slot_locks.end();
  std::optional<Choice> choice = place_choice(lock, key, worn, pos, lock_on);
  if (!choice) return std::nullopt;
  if (lock.allow_special && wears_special(lock, worn)) return std::nullopt;
  // The new outfit is composed with what is worn now, so the result can equal the worn list even
  // for a Switch. In that case no dressing is asked for.
  ItemList target = choice->kind == Kind::Switch ? compose_target(lock, worn, choice->list, who.model)
                                                 : kept_target(lock, who.model, choice->list, worn);
  if (target == worn) return std::nullopt;
  return OtherDecision{std::move(target), std::move(choice->label), choice->kind == Kind::Switch};
}

// The state is borrowed in short blocks: one for the early exits, one for the decision. Dressing
// is requested after the last one has ended.
void other_lead_step(ModContext& ctx, const Holders& h, uint64_t now) {
  {
    auto lock = h.lock.borrow();
    if (!lock->enabled) return;
    bool workout_preset = false;
    for (const auto& [key, set] : lock->presets)
      workout_preset = workout_preset || !set[static_cast<size_t>(Preset::Workout)].empty();
    if (!lock->other_lead && !(lock->auto_workout && workout_preset) && lock->workouts.empty()) return;
    // A last_run of 0 means no step has run since the tracker was reset, so the first one isn't
    // held back.
    if (lock->other.last_run != 0 && now - lock->other.last_run < RUN_INTERVAL_MS) return;
    lock->other.last_run = now;
  }
  plinx::GameQueries game = ctx.game();
  plinx::GameAccess& access = game.access();
  rt::Result<plinx::EntityRef> player = game.player();
  if (!player) return;
  const std::optional<uint64_t> player_model = game.model(*player);
  // The other lead follows from the player's own model, Lucia for Jason and Jason for Lucia. With
  // any other model there is no counterpart and the step ends.
  if (!player_model || (*player_model != JASON_MODEL && *player_model != LUCIA_MODEL)) return;
  const SeenCharacter who = *player_model == JASON_MODEL ? SeenCharacter{Character::Lucia, LUCIA_MODEL}
                                                         : SeenCharacter{Character::Jason, JASON_MODEL};
  const std::string name(english_name(who.character));

  std::vector<plinx::EntityRef> found;
  for (const plinx::EntityRef& ped : access.all_peds())
    if (ped.address != player->address && access.alive(ped) && access.entity_model(ped) == who.model)
      found.push_back(ped);
  // Just one living ped of the model will do. With none the lead is away, and with two or more it
  // can't be told which is the lead. The seen flag keeps the message to once per departure.
  if (found.size() != 1) {
    auto lock = h.lock.borrow();
    if (lock->other.seen) rt::logf("outfit-lock: {} left the world ({} peds of that model)", name, found.size());
    lock->other.seen = false;
    return;
  }
  const plinx::EntityRef ped = found[0];
  rt::Result<ItemList> worn = read_ped_outfit(access, ped);
  if (!worn || worn->empty()) return;
  std::optional<Position> pos;
  if (rt::Result<Position> at = access.entity_position(ped); at.ok()) pos = *at;
  const uint64_t interior = interior_id(ctx, ped);
  const bool activity = access.ped_matches(ped, WORKOUT_MATCH_HASH).value_or(false);

  std::optional<OtherDecision> decision;
  {
    auto lock = h.lock.borrow();
    OtherLeadTracker& t = lock->other;
    // A different guid means a new ped, even if the step never noticed the old one leaving, so it
    // is announced again.
    if (!t.seen || t.seen_handle != ped.guid) {
      t.seen = true;
      t.seen_handle = ped.guid;
      rt::logf("outfit-lock: {} is in the world ({} items worn: {})", name, worn->size(), format_items(*worn));
    }
    if (!t.last_outfit.empty() && t.last_outfit != *worn)
      rt::logf("outfit-lock: {}'s outfit changed:{}", name, changes(t.last_outfit, *worn));
    t.last_outfit = *worn;
    decision = decide_other_target(ctx, h, *lock, who, *worn, pos, interior, activity);
    if (!decision) return;
    // An immediate change ignores pace and back-off, yet it sets last_apply, so a paced dressing
    // after it still waits 4 s.
    if (decision->immediate) {
      t.last_apply = now;
    } else {
      if (now < t.back_off_until || (t.last_apply && now - *t.last_apply < PACE_MS)) return;
      t.last_apply = now;
      // Counts the paced dressings of the last 60 s. Ones at 0, 4000 and 8000 ms find 0, 1 and 2
      // earlier ones and go ahead. One at 12000 ms finds 3, so it is dropped, the list is cleared
      // and paced dressing rests until 192000 ms.
      std::erase_if(t.apply_times, [&](uint64_t at) { return now - at >= PACE_WINDOW_MS; });
      const size_t before = t.apply_times.size();
      t.apply_times.push_back(now);
      if (before >= PACED_PER_WINDOW) {
        t.apply_times.clear();
        t.back_off_until = now + BACK_OFF_MS;
        rt::logf("outfit-lock: {}'s outfit keeps being changed (a mission?); leaving it for {} s", name,
                 BACK_OFF_MS / 1000);
        return;
      }
    }
    // The outfit expected from here on, so the next step logs what differs from the target and not
    // the mod's own dressing.
    t.last_outfit = decision->target;
  }
  std::vector<uint32_t> keep;
  for (const OutfitItem& item : decision->target) keep.push_back(item.piece);
  keep_pieces(*h.dressing.borrow(), KEEP_LOCK_OTHER, std::move(keep));
  rt::logf("outfit-lock: {} target:{}", name, changes(*worn, decision->target));
  rt::logf("outfit-lock: dressing {} in their {} ({} items, was {})", name, decision->label, decision->target.size(),
           worn->size());
  rt::Result<plinx::ScriptHandle> handle = access.script_handle(ped);
  if (!handle) {
    rt::logf("outfit-lock: dressing {} failed: {}", name, handle.error().text());
    return;
  }
  // Copied out of the result so that the completion can hold the handle by value after this
  // function has returned.
  const plinx::ScriptHandle id = *handle;
  // A refused request reports through the completion too.
  (void)dress_ped(ctx, h.dressing, DressTarget::of(id), decision->target,
                  [name, id, target = decision->target](ModContext& c, rt::Result<ItemList> done) {
                    if (!done) {
                      rt::logf("outfit-lock: dressing {} failed: {}", name, done.error().text());
                      return;
                    }
                    check_dressed(c, id, name, target, done->size());
                  });
}

}  // namespace vestory
