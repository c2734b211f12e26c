// Outfit Lock's saved data in the store and in settings.toml; the texts themselves are
// lock_codec.cpp's.
#include "framework/plinx/mod_api.h"
#include "framework/rt/log.h"
#include "mod/lock/lock.h"
#include "mod/lock/lock_codec.h"

namespace vestory {

using plinx::ModContext;

void save_lock_state(ModContext& ctx, const LockState& lock) {
  plinx::ModStore store = ctx.store();
  for (const auto& [key, text] : lock_store_texts(lock)) {
    if (!text) {
      store.remove(key);
    } else if (plinx::rt::Status s = store.set_text(key, *text); !s.ok()) {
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
  uint64_t generation = ++h.lock.borrow()->save_generation;
  ctx.run_once_after(SAVE_DELAY_MS, std::string(SAVE_DELAY_LABEL), [lock = h.lock, generation](ModContext& c) {
    auto state = lock.borrow();
    if (state->save_generation == generation) save_lock_state(c, *state);
    return plinx::rt::Status();
  });
}

}  // namespace vestory
