// plinx-sim play: the game driven from this terminal, its screen redrawn as it changes.
#pragma once
#include <string>

#include "sim/sim.h"

namespace gamesim::cli {

// Plays until Ctrl-C (or, with piped input, two seconds of game after it ends). `note` is
// shown under the screen (where the game's folder is).
int play(Sim& sim, const std::string& note);

// Gives the terminal back as it was before play took it (async-signal-safe: the abnormal
// end's handlers call it).
void restore_terminal();

}  // namespace gamesim::cli
