// Gyms and workouts: the state the workout switch keeps per character, and its step in the
// lock tick.
#include "mod/lock/lock.h"

namespace vestory {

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
  lock.manual_marks[key] = true;
}

WorkoutOutcome workout_tick_step(plinx::ModContext& ctx, const Holders& h, const SeenCharacter& who,
                                 const plinx::EntityRef& ped, const ItemList& worn) {
  // No workout detection runs yet: nothing is decided, only an existing workout is reported.
  WorkoutOutcome outcome;
  outcome.in_workout = h.lock.borrow()->workouts.contains(character_key(who.character, who.model));
  return outcome;
}

}  // namespace vestory
