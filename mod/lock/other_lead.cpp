// The other protagonist: the tracker of their ped and the step of the tick task that keeps
// them dressed.
#include "mod/lock/lock.h"

namespace vestory {

void reset_other_lead(LockState& lock) { lock.other = OtherLeadTracker{}; }

void other_lead_step(plinx::ModContext& ctx, const Holders& h, uint64_t now) {
  // The other lead is not dressed yet: the step is where the tick task hands over to it.
}

}  // namespace vestory
