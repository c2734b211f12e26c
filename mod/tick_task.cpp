// One run of the shared 400 ms tick task: Outfit Lock's step, then Outfit Layers' step, then
// the other protagonist.
#include "mod/layers/layers.h"
#include "mod/lock/lock.h"
#include "mod/shared/outfit_game.h"
#include "mod/shell.h"

namespace vestory {

void run_tick_task(plinx::ModContext& ctx, const Holders& h) {
  bool lock_on = false;
  bool allow_cutscene = false;
  {
    // The block ends this borrow before lock_tick and the other steps are handed the same holders.
    auto lock = h.lock.borrow();
    lock_on = is_active(*lock);
    allow_cutscene = lock->allow_cutscene;
  }
  bool layers_on = layers_step_wanted(*h.layers.borrow());
  plinx::GameQueries game = ctx.game();
  // Asked only when a step could run; otherwise false changes nothing, as both flags are off.
  bool cutscene = (lock_on || layers_on) && game.cutscene_playing();

  plinx::rt::Result<plinx::EntityRef> player = game.player();
  if (!player) {
    // Forgets the player so no stale entity stays behind; the model keeps its last value.
    h.game.borrow()->player.reset();
    return;
  }
  ModelId model = game.model(*player).value_or(0);
  {
    auto seen = h.game.borrow();
    seen->player = *player;
    seen->model = model;
  }
  plinx::rt::Result<ItemList> worn = read_ped_outfit(game.access(), *player);
  if (!worn) return;

  bool started = false;
  // With allow_cutscene set, the lock pauses during cutscenes; otherwise it carries on. When
  // lock_tick answers true, both later steps wait for another run.
  if (lock_on && !(allow_cutscene && cutscene)) started = lock_tick(ctx, h, *player, model, *worn, ctx.now_ms());
  if (!started && layers_on && !cutscene && !h.dressing.borrow()->busy) layers_step(ctx, h, model, *worn, ctx.now_ms());
  if (!started && !cutscene && lock_on) other_lead_step(ctx, h, ctx.now_ms());
}

}  // namespace vestory
