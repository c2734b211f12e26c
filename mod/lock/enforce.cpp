// The lock tick: what the player wears against the locked snapshot, the outfit to put back,
// the dressing request with its completion, and the snapshot operations.
#include <algorithm>
#include <array>

#include "framework/rt/log.h"
#include "mod/lock/lock.h"
#include "mod/shared/outfit_game.h"

namespace vestory {
namespace {

namespace rt = plinx::rt;
using plinx::ModContext;

constexpr uint64_t HEAT_NOTE_INTERVAL_MS = 3000;

// Indexed by the numeric value of LockSlot, so the order must follow that enum. The names also
// serve as dress labels: one without its twin in LABEL_KEYS would be shown untranslated.
constexpr std::array<std::string_view, LOCK_SLOT_COUNT> SLOT_NAMES = {"Hats",      "Hair",  "Shirts",     "Pants",
                                                                      "Underwear", "Shoes", "Accessories"};

struct LabelKey {
  std::string_view label;
  std::string_view key;
};
constexpr LabelKey LABEL_KEYS[] = {
    {"outfit", "lock.reason.outfit"},
    {"clothing", "lock.reason.clothing"},
    {"full outfit", "lock.reason.full_outfit"},
    {"locked slots", "lock.reason.locked_slots"},
    {"locked outfit", "lock.reason.locked_outfit"},
    {"previous outfit", "lock.reason.previous_outfit"},
    {"hair & piercings", "lock.reason.hair_piercings"},
    {"Home", "lock.preset.home"},
    {"Workout", "lock.preset.workout"},
    {"Outside", "lock.preset.outside"},
    {"Hats", "lock.slot_short.hats"},
    {"Hair", "lock.slot_short.hair"},
    {"Shirts", "lock.slot_short.shirts"},
    {"Pants", "lock.slot_short.pants"},
    {"Underwear", "lock.slot_short.underwear"},
    {"Shoes", "lock.slot_short.shoes"},
    {"Accessories", "lock.slot_short.accessories"},
};

void sort_unique(ItemList& items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

bool is_kept(const LockState& lock, uint32_t piece) { return lock.kept_category_of.contains(piece); }

template <class Keep>
ItemList filtered(const ItemList& items, Keep keep) {
  ItemList out;
  for (const OutfitItem& item : items)
    if (keep(item.piece)) out.push_back(item);
  return out;
}

ItemList kept_of(const LockState& lock, const ItemList& items) {
  return filtered(items, [&](uint32_t p) { return is_kept(lock, p); });
}
ItemList clothing_of(const LockState& lock, const ItemList& items) {
  return filtered(items, [&](uint32_t p) { return is_clothing(lock, p); });
}
// The worn non-clothing and the wanted clothing: what Clothing Only puts on.
ItemList clothing_over(const LockState& lock, const ItemList& worn, const ItemList& wanted) {
  // Worn non-clothing N1 with clothing C1, against wanted N2 with C2, gives N1 and C2: the wanted
  // non-clothing is ignored and the worn clothing dropped. Appending breaks the order, hence the
  // sort at the end.
  ItemList out = filtered(worn, [&](uint32_t p) { return !is_clothing(lock, p); });
  for (const OutfitItem& item : wanted)
    if (is_clothing(lock, item.piece)) out.push_back(item);
  sort_unique(out);
  return out;
}

// Change groups: bits 1, 2 and 4 at positions 0, 1 and 2.
constexpr std::array<uint8_t, 3> GROUP_BITS = {1, 2, 4};
using Groups = std::array<ItemList, 3>;

// Records what is worn in each change group and sets a group's bit in changed_groups when its
// items differ from the last recorded ones. While settling it still records but sets no bits, so
// pieces the lock has just put on become the baseline rather than a change.
void update_groups(LockState& lock, ModelId model, const ItemList& worn, bool settling) {
  Groups now;
  for (const OutfitItem& item : worn) {
    auto it = lock.group_of.find(item.piece);
    if (it == lock.group_of.end()) continue;
    for (size_t i = 0; i < GROUP_BITS.size(); ++i)
      if (GROUP_BITS[i] == it->second) now[i].push_back(item);
  }
  uint8_t present = 0;
  for (size_t i = 0; i < GROUP_BITS.size(); ++i)
    if (!now[i].empty()) present |= GROUP_BITS[i];

  if (lock.last_model == model) {
    // A group with nothing worn loses its mark. With groups 1 and 4 marked (5) and just group 1
    // worn, 5 & 1 leaves 1.
    lock.changed_groups &= present;
    if (!settling) {
      for (size_t i = 0; i < GROUP_BITS.size(); ++i) {
        if (now[i].empty()) continue;
        auto seen = lock.group_map.find(GROUP_BITS[i]);
        // Needs the old group_map, so it must run before the loop below overwrites it. A group not
        // recorded before counts as changed: putting on the first piece of a group marks it.
        if (seen == lock.group_map.end() || seen->second != now[i]) lock.changed_groups |= GROUP_BITS[i];
      }
    }
  } else {
    lock.last_model = model;
    lock.changed_groups = 0;
  }
  for (size_t i = 0; i < GROUP_BITS.size(); ++i) {
    // Erasing an emptied group makes it count as new when it comes back, and clears what another
    // model left there. The lists are moved out of now, so nothing may read them afterwards.
    if (now[i].empty()) lock.group_map.erase(GROUP_BITS[i]);
    else if (auto& slot = lock.group_map[GROUP_BITS[i]]; slot != now[i]) slot = std::move(now[i]);
  }
}

// What the lock enforces for this character: an open Home Only visit's outfit, else the snapshot.
const ItemList* enforcement_source(const LockState& lock, const CharacterKey& key) {
  // The pointer leads into the lock state and holds only until the visit or the snapshot is
  // replaced, so use it under the same borrow. A visit with an empty home outfit falls through to
  // the snapshot.
  auto visit = lock.home_only_visits.find(key);
  if (visit != lock.home_only_visits.end() && !visit->second.home_outfit.empty()) return &visit->second.home_outfit;
  return lock.snapshot ? &lock.snapshot->items : nullptr;
}

bool slot_locked(const std::array<bool, LOCK_SLOT_COUNT>& locked, const LockState& lock, uint32_t piece) {
  auto it = lock.slot_of.find(piece);
  return it != lock.slot_of.end() && locked[static_cast<size_t>(it->second)];
}

std::optional<std::string_view> first_slot_name(const LockState& lock, const std::array<bool, LOCK_SLOT_COUNT>& locked,
                                                const ItemList& items) {
  for (const OutfitItem& item : items)
    if (slot_locked(locked, lock, item.piece)) return SLOT_NAMES[static_cast<size_t>(lock.slot_of.at(item.piece))];
  return std::nullopt;
}

struct Completion {
  std::string label;
  bool notify = false;
  bool clear_heat = false;
  std::optional<plinx::EntityRef> player;  // the ped dressed
};

void clear_heat_after(ModContext& ctx, const Holders& h, const Completion& done) {
  if (!h.lock.borrow()->clear_heat) return;
  plinx::GameQueries game = ctx.game();
  rt::Result<plinx::EntityRef> player = game.player();
  bool same = player.ok() && done.player && *player == *done.player && game.access().alive(*player);
  uint32_t level = player.ok() ? game.wanted_level(*player).value_or(0) : 0;
  // By the time the dressing finishes the player may be another ped or dead, and the level is
  // cleared only for the ped that was dressed. With no wanted level on the current player there is
  // nothing to report.
  if (!same) {
    if (player.ok() && level == 0) return;
    rt::Error gone = player.ok() ? rt::Error(rt::ErrorKind::EntityGone) : player.error();
    rt::logf("outfit-lock: failed to clear wanted level on outfit change ({}): {}", done.label, gone.text());
    return;
  }
  if (level == 0) return;
  if (rt::Status cleared = game.clear_wanted_level(*player); !cleared.ok()) {
    rt::logf("outfit-lock: failed to clear wanted level on outfit change ({}): {}", done.label, cleared.error().text());
    return;
  }
  rt::logf("outfit-lock: cleared wanted level ({} -> 0) on outfit change ({})", level, done.label);
  bool note = false;
  {
    auto lock = h.lock.borrow();
    uint64_t now = ctx.now_ms();
    // With the last note at 10000, a clear at 12000 stays silent and one at 13000 notifies. A
    // silent one leaves the stored time alone, so a run of clears can't put the next note off. A
    // clock that went back also lets it through.
    if (!lock->last_heat_note || now - *lock->last_heat_note >= HEAT_NOTE_INTERVAL_MS || now < *lock->last_heat_note) {
      lock->last_heat_note = now;
      note = true;
    }
  }
  if (note) ctx.notify(ctx.translate("lock.heat_cleared"));
}

void complete(ModContext& ctx, const Holders& h, const Completion& done, const rt::Result<ItemList>& result) {
  // Set on failure too: lock_tick lets SETTLE_TICKS ticks pass before it enforces again, so a
  // restore that keeps failing isn't asked for on each tick and a successful one has time to
  // settle.
  h.lock.borrow()->settle_countdown = SETTLE_TICKS;
  if (!result.ok()) {
    rt::logf("outfit-lock: restore failed ({}): {}", done.label, result.error().text());
    return;
  }
  rt::logf("outfit-lock: restored ({})", done.label);
  if (done.clear_heat) clear_heat_after(ctx, h, done);
  if (done.notify) ctx.notify(ctx.translate_with("lock.restored", {{"what", label_text(ctx, done.label)}}));
}

// The Home / Outside step of the tick; none when it decided nothing, else whether it dressed.
std::optional<bool> home_step(ModContext& ctx, const Holders& h, const SeenCharacter& who, const plinx::EntityRef& ped,
                              ModelId model, const ItemList& worn) {
  {
    auto lock = h.lock.borrow();
    if (!lock->auto_home_outside || lock->homes.empty()) return std::nullopt;
  }
  rt::Result<plinx::Position> pos = ctx.game().position(ped);
  if (!pos) return std::nullopt;
  std::optional<HomeSwitch> sw;
  {
    auto lock = h.lock.borrow();
    auto presets = lock->presets.find(character_key(who.character, who.model));
    // home_switch composes its target by looking up slots and kept categories, so the pieces of
    // both presets are classified before it runs.
    if (presets != lock->presets.end())
      for (Preset p : {Preset::Home, Preset::Outside})
        classify_items(ctx, *lock, h.dressing, presets->second[static_cast<size_t>(p)]);
    sw = home_switch(*lock, who, worn, *pos);
  }
  if (!sw) return std::nullopt;
  return apply_home_switch(ctx, h, *sw, model, worn, *pos);
}

}  // namespace

// Each kept category worn now replaces what this model had remembered in it; a tick that
// changed nothing writes nothing.
void remember_kept(LockState& lock, ModelId model, const ItemList& worn) {
  std::vector<std::pair<CategoryHash, OutfitItem>> worn_kept;
  for (const OutfitItem& item : worn) {
    auto it = lock.kept_category_of.find(item.piece);
    if (it != lock.kept_category_of.end()) worn_kept.emplace_back(it->second, item);
  }
  if (worn_kept.empty()) return;
  // Brings each category together for the runs below. Worn a (category 7), b (3), c (7) gives the
  // runs {b} and {a, c}; the stable sort keeps a before c, so an unchanged outfit compares equal
  // to what was remembered.
  std::stable_sort(worn_kept.begin(), worn_kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<CategoryHash, ItemList>& memory = lock.kept_memory[model];
  for (auto run = worn_kept.begin(); run != worn_kept.end();) {
    auto end = std::find_if(run, worn_kept.end(), [&](const auto& k) { return k.first != run->first; });
    ItemList& remembered = memory[run->first];
    // The size test must come first: std::equal walks the whole run and would read past a shorter
    // remembered list.
    bool same =
        remembered.size() == static_cast<size_t>(end - run) &&
        std::equal(run, end, remembered.begin(), [](const auto& k, const OutfitItem& r) { return k.second == r; });
    if (!same) {
      remembered.clear();
      for (auto k = run; k != end; ++k) remembered.push_back(k->second);
    }
    run = end;
  }
}

// With enabled off nothing else counts. Auto workout alone makes the lock active only when some
// character, not necessarily the current one, has a Workout preset saved.
bool is_active(const LockState& lock) {
  if (!lock.enabled) return false;
  if (lock.full || lock.auto_home_outside || lock.other_lead) return true;
  if (std::find(lock.slot_locks.begin(), lock.slot_locks.end(), true) != lock.slot_locks.end()) return true;
  if (!lock.auto_workout) return false;
  for (const auto& [key, set] : lock.presets)
    if (!set[static_cast<size_t>(Preset::Workout)].empty()) return true;
  return false;
}

ItemList with_kept_pieces(const LockState& lock, ModelId model, const ItemList& base, const ItemList& worn) {
  // Kept pieces come from what is worn or remembered, never from base. With kept a1 in base, a2
  // worn in the same category and b1 remembered in another, the result has a2 and b1. A category
  // neither worn nor remembered ends up empty, even if base had a piece for it.
  ItemList out = without_kept(lock, base);
  std::vector<CategoryHash> worn_categories;
  for (const OutfitItem& item : worn) {
    auto it = lock.kept_category_of.find(item.piece);
    if (it == lock.kept_category_of.end()) continue;
    out.push_back(item);
    worn_categories.push_back(it->second);
  }
  if (auto memory = lock.kept_memory.find(model); memory != lock.kept_memory.end()) {
    for (const auto& [category, items] : memory->second)
      if (std::find(worn_categories.begin(), worn_categories.end(), category) == worn_categories.end())
        out.insert(out.end(), items.begin(), items.end());
  }
  sort_unique(out);
  return out;
}

ItemList without_kept(const LockState& lock, const ItemList& items) {
  return filtered(items, [&](uint32_t p) { return !is_kept(lock, p); });
}

ItemList compose_target(const LockState& lock, const ItemList& worn, const ItemList& wanted, ModelId model) {
  if (lock.clothing_only && knows_slots(lock))
    return with_kept_pieces(lock, model, clothing_over(lock, worn, wanted), worn);
  return with_kept_pieces(lock, model, wanted, worn);
}

// Works out the list the player should be wearing and returns none when worn already fits or the
// lock has no say. It changes nothing in the lock state.
std::optional<DressRequest> enforcement_plan(const LockState& lock, const CharacterKey& key, ModelId model,
                                             const ItemList& worn) {
  bool any_slot = std::find(lock.slot_locks.begin(), lock.slot_locks.end(), true) != lock.slot_locks.end();
  // The snapshot must fit the model even when an open visit supplies the target. This also
  // guarantees a snapshot for the line below, so enforcement_source can't return null there.
  if (!lock.snapshot || !(lock.full || any_slot) || lock.snapshot->model != model || lock.snapshot->items.empty())
    return std::nullopt;
  const ItemList& target = *enforcement_source(lock, key);

  if (lock.allow_special) {
    if (worn.size() < 3) return std::nullopt;
    for (const OutfitItem& item : worn)
      if (lock.special_pieces.contains(item.piece)) return std::nullopt;
  }

  ItemList base;
  std::string label;
  if (!lock.full) {
    std::array<bool, LOCK_SLOT_COUNT> locked = lock.slot_locks;
    if (lock.clothing_only) locked[static_cast<size_t>(LockSlot::Hair)] = false;
    auto in_locked = [&](uint32_t p) { return slot_locked(locked, lock, p); };
    ItemList worn_locked = filtered(worn, in_locked);
    ItemList target_locked = filtered(target, in_locked);
    std::sort(worn_locked.begin(), worn_locked.end());
    std::sort(target_locked.begin(), target_locked.end());
    if (worn_locked == target_locked) {
      // Equal locked slots leave the label empty, so only a difference in kept pieces can still
      // lead to a request below.
      base = worn;
    } else {
      base = filtered(worn, [&](uint32_t p) { return !in_locked(p); });
      for (const OutfitItem& item : target_locked) {
        bool held = std::any_of(base.begin(), base.end(), [&](const OutfitItem& b) { return b.piece == item.piece; });
        if (!held) base.push_back(item);
      }
      sort_unique(base);
      std::optional<std::string_view> name = first_slot_name(lock, locked, worn);
      if (!name) name = first_slot_name(lock, locked, target_locked);
      label = name ? std::string(*name) : std::string("locked slots");
    }
  } else if (lock.clothing_only && knows_slots(lock)) {
    ItemList worn_clothing = clothing_of(lock, worn);
    ItemList target_clothing = clothing_of(lock, target);
    std::sort(worn_clothing.begin(), worn_clothing.end());
    std::sort(target_clothing.begin(), target_clothing.end());
    base = clothing_over(lock, worn, target);
    if (worn_clothing != target_clothing) label = "clothing";
  } else {
    base = target;
    label = "full outfit";
  }

  ItemList final_list = with_kept_pieces(lock, model, base, worn);
  // Compared item by item in order. final_list is sorted and without duplicates, so the match
  // relies on worn arriving the same way.
  if (final_list == worn) return std::nullopt;
  // No label means the locked slots or the clothing already match. If the kept pieces match too,
  // nothing that is enforced has changed.
  if (label.empty()) {
    if (kept_of(lock, final_list) == kept_of(lock, worn)) return std::nullopt;
    label = "hair & piercings";
  }
  // The closing false is clear_heat: putting back a changed outfit during the tick doesn't clear
  // the wanted level.
  return DressRequest{std::move(final_list), std::move(label), lock.notify, false};
}

// Stores the outfit as the snapshot and, except for OtherModel, as that character's lead outfit.
// The result tells the caller whether a save is due, so setting the same outfit again reports
// false; the saving itself is left to the caller.
bool set_snapshot(ModContext& ctx, const Holders& h, ModelId model, const ItemList& items) {
  bool changed = false;
  std::vector<uint32_t> keep;
  {
    auto lock = h.lock.borrow();
    Character character = character_of(model);
    changed = !(lock->snapshot && lock->snapshot->model == model && lock->snapshot->items == items);
    if (character != Character::OtherModel) {
      CharacterKey key = character_key(character, model);
      auto lead = lock->lead_outfits.find(key);
      if (lead == lock->lead_outfits.end() || lead->second != items) changed = true;
      lock->lead_outfits[key] = items;
    }
    lock->snapshot = OutfitSnapshot{model, items};
    lock->settle_countdown = 0;
    classify_items(ctx, *lock, h.dressing, items);
    for (const OutfitItem& item : items) keep.push_back(item.piece);
  }
  // release_unneeded_sets has to come after this, so that it works with the new snapshot's pieces
  // and not the previous ones. Both run with the lock state released.
  keep_pieces(*h.dressing.borrow(), KEEP_LOCK, std::move(keep));
  release_unneeded_sets(ctx, h.dressing);
  return changed;
}

rt::Result<size_t> snapshot_current(ModContext& ctx, const Holders& h) {
  OutfitSnapshot snap = PLINX_TRY(snapshot_player(ctx.game().access()));
  if (set_snapshot(ctx, h, snap.model, snap.items)) save_lock_state(ctx, *h.lock.borrow());
  rt::logf("outfit-lock: snapshotted & saved {} clothing items for model {}", snap.items.size(),
           format_model_id(snap.model));
  return snap.items.size();
}

rt::Status request_dress(ModContext& ctx, const Holders& h, DressRequest request) {
  Completion done{std::move(request.label), request.notify, request.clear_heat, std::nullopt};
  // The ped is noted now so that clear_heat_after can tell whether it is still the player. A
  // failed read doesn't stop the request, but then the wanted level is not cleared.
  if (rt::Result<plinx::EntityRef> player = ctx.game().player(); player.ok()) done.player = *player;
  // The callback owns copies of h and done, since it may run after this call has returned, and it
  // uses the context it is handed instead of ctx.
  return dress_ped(
      ctx, h.dressing, DressTarget::player(), request.target,
      [h, done = std::move(done)](ModContext& c, rt::Result<ItemList> result) { complete(c, h, done, result); });
}

std::string label_text(const ModContext& ctx, std::string_view label) {
  for (const LabelKey& k : LABEL_KEYS)
    if (k.label == label) return ctx.translate(k.key);
  return std::string(label);
}

// Works in a fixed order: learn from worn, let an outfit settle, then workout, then home, then
// enforcement. The first step that decides ends the tick, so the later ones don't act against it.
bool lock_tick(ModContext& ctx, const Holders& h, const plinx::EntityRef& ped, ModelId model, const ItemList& worn,
               uint64_t now) {
  {
    auto lock = h.lock.borrow();
    classify_items(ctx, *lock, h.dressing, worn);
    remember_kept(*lock, model, worn);
    if (lock->settle_countdown > 0) {
      update_groups(*lock, model, worn, true);
      // A countdown of 2 makes two ticks return here and the third enforce. Kept pieces are still
      // remembered meanwhile, as that happens before this check.
      --lock->settle_countdown;
      return false;
    }
    update_groups(*lock, model, worn, false);
  }

  SeenCharacter who = identify(ctx, h, model, worn);

  WorkoutOutcome workout = workout_tick_step(ctx, h, who, ped, worn);
  if (workout.decided) return workout.started;
  if (workout.in_workout) return false;

  if (std::optional<bool> switched = home_step(ctx, h, who, ped, model, worn)) return *switched;

  std::optional<DressRequest> request;
  {
    auto lock = h.lock.borrow();
    CharacterKey key = character_key(who.character, who.model);
    // Unchanged from what is worn, the target was classified with the worn items above.
    const ItemList* source = enforcement_source(*lock, key);
    if (source && *source != worn) classify_items(ctx, *lock, h.dressing, *source);
    // Only planned here; the request goes out once the borrow has ended, as its completion borrows
    // the lock state again.
    request = enforcement_plan(*lock, key, model, worn);
  }
  if (!request) return false;
  rt::logf("outfit-lock: detected {} change; restoring", request->label);
  (void)request_dress(ctx, h, std::move(*request));
  return true;
}

rt::Status restore_now(ModContext& ctx, const Holders& h) {
  std::optional<OutfitSnapshot> snapshot;
  {
    auto lock = h.lock.borrow();
    if (lock->snapshot && !lock->snapshot->items.empty()) snapshot = lock->snapshot;
  }
  if (!snapshot) {
    ctx.notify(ctx.translate("lock.no_snapshot"));
    return rt::Ok{};
  }
  plinx::GameQueries game = ctx.game();
  ItemList worn;
  ModelId model = snapshot->model;
  if (rt::Result<plinx::EntityRef> player = game.player(); player.ok()) {
    // If the player or the outfit can't be read, worn stays empty and the snapshot is requested as
    // it stands, with no kept pieces merged in and no clearing of the wanted level.
    worn = read_ped_outfit(game.access(), *player).value_or(ItemList{});
    model = game.model(*player).value_or(model);
  }

  DressRequest request{snapshot->items, "outfit", true, false};
  {
    auto lock = h.lock.borrow();
    classify_items(ctx, *lock, h.dressing, worn);
    classify_items(ctx, *lock, h.dressing, snapshot->items);
    if (!worn.empty() && lock->clothing_only && knows_slots(*lock)) {
      request.target = with_kept_pieces(*lock, model, clothing_over(*lock, worn, snapshot->items), worn);
      request.label = "clothing";
      ItemList worn_clothing = clothing_of(*lock, worn);
      ItemList snapshot_clothing = clothing_of(*lock, snapshot->items);
      std::sort(worn_clothing.begin(), worn_clothing.end());
      std::sort(snapshot_clothing.begin(), snapshot_clothing.end());
      // Differences outside clothing don't clear the wanted level in this mode, while the branch
      // below counts any difference from worn.
      request.clear_heat = worn_clothing != snapshot_clothing;
    } else if (!worn.empty()) {
      request.target = with_kept_pieces(*lock, model, snapshot->items, worn);
      request.clear_heat = request.target != worn;
    }
  }
  return request_dress(ctx, h, std::move(request));
}

}  // namespace vestory
