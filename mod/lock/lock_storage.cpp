// Outfit Lock's saved data in the store and in settings.toml; the texts themselves are
// lock_codec.cpp's.
#include "framework/plinx/mod_api.h"
#include "framework/rt/log.h"
#include "mod/lock/lock.h"
#include "mod/lock/lock_codec.h"
#include "mod/shared/outfit_game.h"

namespace vestory {

using plinx::ModContext;

namespace {

bool has_workout_preset(const LockState& lock) {
  constexpr auto WORKOUT = static_cast<size_t>(Preset::Workout);
  for (const auto& [key, set] : lock.presets)
    if (!set[WORKOUT].empty()) return true;
  return false;
}

// The player's character, so that legacy presets find their owner at once.
void identify_player(ModContext& ctx, const Holders& h) {
  plinx::GameQueries game = ctx.game();
  auto ped = game.player();
  if (!ped) return;
  std::optional<uint64_t> model = game.model(*ped);
  if (!model) return;
  auto worn = read_ped_outfit(game.access(), *ped);
  identify(ctx, h, *model, worn ? *worn : ItemList{});
}

}  // namespace

bool load_lock_settings(ModContext& ctx, const Holders& h) {
  plinx::ModStore store = ctx.store();
  KeyTexts saved;
  // Keys and texts are moved out of the list the scan returned, which is thrown away after the
  // loop.
  for (auto& [key, text] : store.with_prefix(LOCK_KEY_PREFIX)) saved.emplace(std::move(key), std::move(text));
  // This key is looked up by itself as well. If the prefix scan has found it already, emplace
  // keeps that first entry and the second text is dropped.
  if (auto enabled = store.get_text(LOCK_ENABLED_KEY)) saved.emplace(LOCK_ENABLED_KEY, std::move(*enabled));
  KeyTexts settings;
  // A setting without a text gets no entry at all, so read_lock_texts can tell an absent setting
  // from an empty one.
  for (std::string_view key : LOCK_SETTING_KEYS)
    if (auto text = ctx.settings().get_text(key)) settings.emplace(key, std::move(*text));

  std::vector<std::string> notes;
  bool restored = false;
  {
    // The borrow ends with this block because identify_player, called after it, reaches identify,
    // which borrows the same state.
    auto lock = h.lock.borrow();
    read_lock_texts(*lock, saved, settings, notes);
    for (const std::string& note : notes) plinx::rt::logf("outfit-lock: {}", note);
    if (lock->snapshot) {
      ItemList items = lock->snapshot->items;
      classify_items(ctx, *lock, h.dressing, items);
    }
    plinx::rt::logf("outfit-lock: {}", restored_state_line(*lock));
    bool any_slot = slot_bits(*lock) != 0;
    // There must be something to hold and the lock must be active. With just auto_workout on and
    // no character holding a Workout preset, the result is false, as there is nothing to put on.
    restored =
        (lock->full || any_slot || lock->auto_home_outside || (lock->auto_workout && has_workout_preset(*lock))) &&
        is_active(*lock);
  }
  identify_player(ctx, h);
  return restored;
}

void save_lock_state(ModContext& ctx, const LockState& lock) {
  plinx::ModStore store = ctx.store();
  for (const auto& [key, text] : lock_store_texts(lock)) {
    // A key without a text is removed, so a value that was cleared doesn't come back at the next
    // load.
    if (!text) {
      store.remove(key);
    } else if (plinx::rt::Status s = store.set_text(key, *text); !s.ok()) {
      // A refused key is logged and the loop goes on, so the remaining keys still get their
      // chance.
      plinx::rt::logf("outfit-lock: `{}` not saved: {}", key, s.error().text());
    }
  }
}

void save_lock_switches_file(ModContext& ctx, const LockState& lock) {
  plinx::ModSettingsAccess settings = ctx.settings();
  for (const auto& [key, text] : lock_setting_texts(lock)) {
    if (plinx::rt::Status s = settings.set_text(key, text); !s.ok())
      plinx::rt::logf("outfit-lock: setting `{}` not changed: {}", key, s.error().text());
  }
  // The settings stay changed in memory either way.
  if (plinx::rt::Status s = settings.save(); !s.ok())
    plinx::rt::logf("outfit-lock: settings.toml not written: {}", s.error().text());
}

void schedule_save(ModContext& ctx, const Holders& h) {
  // Calls close together end in one write: each takes a new number, and a delayed task saves only
  // if its number is still the latest. With calls numbered 5, 6 and 7, the tasks for 5 and 6 do
  // nothing and 7 writes the state as it is by then.
  uint64_t generation = ++h.lock.borrow()->save_generation;
  ctx.run_once_after(SAVE_DELAY_MS, std::string(SAVE_DELAY_LABEL), [lock = h.lock, generation](ModContext& c) {
    auto state = lock.borrow();
    if (state->save_generation == generation) save_lock_state(c, *state);
    return plinx::rt::Status();
  });
}

}  // namespace vestory
