// Characters and their Home, Workout and Outside presets: recognising who is played, the
// presets' keys, saving and equipping them, and handing the older shared presets to their owner.
#include <algorithm>

#include "framework/rt/log.h"
#include "mod/lock/lock.h"
#include "mod/shared/outfit_game.h"
#include "mod/shell.h"

namespace vestory {
namespace {

namespace rt = plinx::rt;
using plinx::ModContext;

constexpr Preset PRESETS[] = {Preset::Home, Preset::Workout, Preset::Outside};

// Indexed by Character and by Preset.
constexpr std::string_view CHARACTER_NAMES[] = {"Jason", "Lucia", "this character"};
// The enumerator's value is the index into each of these arrays. A new preset needs its entry at
// the same place in all three, or the lookups read the wrong text or run past the end.
constexpr std::string_view PRESET_NAMES[] = {"home", "workout", "outside"};
constexpr std::string_view PRESET_ENGLISH_NAMES[] = {"Home", "Workout", "Outside"};
constexpr std::string_view PRESET_TEXT_KEYS[] = {"lock.preset.home", "lock.preset.workout", "lock.preset.outside"};

ItemList& slot_of(PresetSet& set, Preset preset) { return set[static_cast<size_t>(preset)]; }

// A legacy list belongs to the character wearing one of its identity pieces.
bool wears_identity_of(const LockState& lock, const ItemList& legacy, const ItemList& worn) {
  for (const OutfitItem& item : legacy) {
    // Pieces that aren't identity pieces are passed over, as wearing them says nothing about who
    // owns the list. One match by piece is enough.
    if (!lock.identity_pieces.contains(item.piece)) continue;
    bool worn_now = std::any_of(worn.begin(), worn.end(), [&](const OutfitItem& w) { return w.piece == item.piece; });
    if (worn_now) return true;
  }
  return false;
}

// The automatic hand-over of older shared presets; the number stored for this character.
size_t hand_over_legacy(ModContext& ctx, const Holders& h, LockState& lock, const SeenCharacter& seen,
                        const ItemList& worn) {
  // Worn and legacy items are classified before the loop, because wears_identity_of looks pieces
  // up in the lock's own sets.
  classify_items(ctx, lock, h.dressing, worn);
  for (const ItemList& legacy : lock.legacy_presets) classify_items(ctx, lock, h.dressing, legacy);
  size_t stored = 0;
  CharacterKey key = character_key(seen.character, seen.model);
  for (Preset preset : PRESETS) {
    ItemList& legacy = slot_of(lock.legacy_presets, preset);
    if (legacy.empty() || !wears_identity_of(lock, legacy, worn)) continue;
    ItemList moved = std::move(legacy);
    legacy.clear();
    ItemList& own = slot_of(lock.presets[key], preset);
    // A preset the character already has is not overwritten, and it doesn't add to the number
    // returned.
    if (!own.empty()) continue;
    own = std::move(moved);
    ++stored;
  }
  return stored;
}

std::string preset_text(const ModContext& ctx, Preset preset) {
  return ctx.translate(PRESET_TEXT_KEYS[static_cast<size_t>(preset)]);
}

}  // namespace

std::string_view english_name(Character character) { return CHARACTER_NAMES[static_cast<size_t>(character)]; }

Character character_of(ModelId model) {
  if (model == JASON_MODEL) return Character::Jason;
  if (model == LUCIA_MODEL) return Character::Lucia;
  return Character::OtherModel;
}

// The two leads have fixed keys that don't depend on the model given. Any other character is keyed
// by model, so each custom model has presets of its own.
CharacterKey character_key(Character character, ModelId model) {
  if (character == Character::Jason) return "jason";
  if (character == Character::Lucia) return "lucia";
  return "m" + format_model_id(model);
}

std::string_view preset_name(Preset preset) { return PRESET_NAMES[static_cast<size_t>(preset)]; }

std::string_view preset_english_name(Preset preset) { return PRESET_ENGLISH_NAMES[static_cast<size_t>(preset)]; }

// Borrows the lock state itself, so callers must not be holding a borrow of their own.
// save_current_as and equip_and_lock call it before they take theirs.
SeenCharacter identify(ModContext& ctx, const Holders& h, ModelId model, const ItemList& worn) {
  SeenCharacter seen{character_of(model), model};
  auto lock = h.lock.borrow();
  if (!lock->last_character) {
    lock->last_character = seen;
  } else if (*lock->last_character != seen) {
    lock->last_character = seen;
    // The old place belonged to the character played before. Unknown makes the next judgement
    // start afresh instead of comparing the new character with it. A first sighting has nothing to
    // reset.
    lock->home_state = HomeState::Unknown;
  }
  // The character is recorded by now. The hand-over needs one of the two leads and a readable
  // outfit, since ownership is proved by worn pieces.
  if (seen.character == Character::OtherModel || worn.empty()) return seen;
  bool any_legacy = std::any_of(lock->legacy_presets.begin(), lock->legacy_presets.end(),
                                [](const ItemList& l) { return !l.empty(); });
  if (!any_legacy) return seen;
  if (size_t moved = hand_over_legacy(ctx, h, *lock, seen, worn); moved > 0) {
    rt::logf("outfit-lock: moved {} shared preset(s) to {}", moved, english_name(seen.character));
    save_lock_state(ctx, *lock);
  }
  return seen;
}

ItemList preset_of(const LockState& lock, const CharacterKey& key, Preset preset) {
  auto it = lock.presets.find(key);
  return it == lock.presets.end() ? ItemList{} : it->second[static_cast<size_t>(preset)];
}

void store_preset(LockState& lock, const CharacterKey& key, Preset preset, ItemList items) {
  // operator[] adds an empty set for a character without presets, and the two others in it then
  // read as not saved.
  slot_of(lock.presets[key], preset) = std::move(items);
}

std::string who_text(const ModContext& ctx, std::optional<SeenCharacter> seen, bool in_description) {
  // With nobody seen yet, Jason stands in, the same default that claim_legacy starts from.
  Character character = seen ? seen->character : Character::Jason;
  if (character != Character::OtherModel) return std::string(english_name(character));
  return ctx.translate(in_description ? "lock.char.this_character" : "lock.char.other_model");
}

rt::Status save_current_as(ModContext& ctx, const Holders& h, Preset preset) {
  plinx::GameQueries game = ctx.game();
  plinx::EntityRef player = PLINX_TRY(game.player());
  ItemList worn = PLINX_TRY(read_ped_outfit(game.access(), player));
  // An empty list elsewhere means that no preset is saved, so storing one would wipe the preset
  // instead of replacing it.
  if (worn.empty()) {
    ctx.notify(ctx.translate("lock.read_failed"));
    return rt::Ok{};
  }
  SeenCharacter seen = identify(ctx, h, game.model(player).value_or(0), worn);
  // Counted now because worn is moved into the preset below, and the message needs the number
  // afterwards.
  size_t count = worn.size();
  {
    auto lock = h.lock.borrow();
    store_preset(*lock, character_key(seen.character, seen.model), preset, std::move(worn));
    save_lock_state(ctx, *lock);
  }
  plan_tick_task(ctx, h);
  std::string who = who_text(ctx, seen, false);
  std::string what = preset_text(ctx, preset);
  ctx.notify(ctx.translate_plural("lock.preset_saved", count, {{"who", who}, {"preset", what}}));
  return rt::Ok{};
}

rt::Status equip_and_lock(ModContext& ctx, const Holders& h, Preset preset) {
  plinx::GameQueries game = ctx.game();
  plinx::EntityRef player = PLINX_TRY(game.player());
  ModelId model = game.model(player).value_or(0);
  // A failed read isn't an error here: the list is empty and the target below is the preset
  // without its kept pieces, as there is nothing to compose with.
  ItemList worn = read_ped_outfit(game.access(), player).value_or(ItemList{});
  SeenCharacter seen = identify(ctx, h, model, worn);
  CharacterKey key = character_key(seen.character, seen.model);

  ItemList target;
  bool saved = false;
  {
    auto lock = h.lock.borrow();
    ItemList wanted = preset_of(*lock, key, preset);
    saved = !wanted.empty();
    if (saved) {
      // The player's choice ends whatever was steering the outfit. The manual mark stops the gym
      // from starting the workout again while the player stays there, and without the visit no
      // earlier outfit is put back on leaving home.
      end_workout_by_hand(*lock, key);
      lock->home_only_visits.erase(key);
      classify_items(ctx, *lock, h.dressing, worn);
      classify_items(ctx, *lock, h.dressing, wanted);
      target = worn.empty() ? without_kept(*lock, wanted) : compose_target(*lock, worn, wanted, model);
    }
  }
  if (!saved) {
    ctx.notify(ctx.translate_with("lock.preset_missing",
                                  {{"preset", preset_text(ctx, preset)}, {"who", who_text(ctx, seen, false)}}));
    return rt::Ok{};
  }
  // The snapshot is set even if the preset is worn already, so that the lock holds this outfit
  // from now on. The state is written only when set_snapshot returns true.
  if (set_snapshot(ctx, h, model, target)) save_lock_state(ctx, *h.lock.borrow());
  std::string label(preset_english_name(preset));
  // Already dressed, so the player just gets the message and no dressing is requested.
  if (target == worn) {
    ctx.notify(ctx.translate_with("lock.restored", {{"what", label_text(ctx, label)}}));
    return rt::Ok{};
  }
  return request_dress(ctx, h, DressRequest{std::move(target), std::move(label), true, true});
}

void claim_legacy(ModContext& ctx, const Holders& h) {
  SeenCharacter seen{Character::Jason, JASON_MODEL};
  size_t claimed = 0;
  size_t kept = 0;
  {
    auto lock = h.lock.borrow();
    // Unlike the automatic hand-over, this asks for no identity piece: the lists go to the
    // character last seen, or to Jason if there was none.
    if (lock->last_character) seen = *lock->last_character;
    CharacterKey key = character_key(seen.character, seen.model);
    for (Preset preset : PRESETS) {
      ItemList& legacy = slot_of(lock->legacy_presets, preset);
      if (legacy.empty()) continue;
      ItemList& own = slot_of(lock->presets[key], preset);
      // An existing preset stays and so does the shared one, to be claimed later. With shared Home
      // and Workout presets and an own Workout, one is claimed and one is kept.
      if (!own.empty()) {
        ++kept;
        continue;
      }
      own = std::move(legacy);
      legacy.clear();
      ++claimed;
    }
    save_lock_state(ctx, *lock);
  }
  std::string who = who_text(ctx, seen, false);
  std::string text = ctx.translate_plural("lock.claimed", claimed, {{"who", who}});
  if (kept > 0) {
    // The message gets its second half only when something was left behind. Both halves are
    // translated with their own plural first and then joined.
    std::string left = ctx.translate_plural("lock.claimed_left", kept);
    text = ctx.translate_with("lock.claimed_kept", {{"claimed", text}, {"kept", left}});
  }
  ctx.notify(text);
}

}  // namespace vestory
