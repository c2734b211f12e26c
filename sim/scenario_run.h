// Playing scenario files: each in a fresh simulated game with the library booted by its
// `boot`, steps printed with the game time, and the first expectation that does not hold
// printed with what was there instead.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "sim/scenario.h"
#include "sim/sim.h"

namespace gamesim::scenario {

struct RunOptions {
  std::string library;  // the product, or the copy --lib names
  bool quiet = false;   // only failures and the summary
  // The game every file starts from, in a fresh folder and with the file's settings when it
  // gives them; null: the default.
  const SimOptions* game = nullptr;
  std::FILE* out = stdout;
  // `capture NAME` writes CAPTURE_DIR/NAME.json; empty: captures write nothing.
  std::string capture_dir;
};

// One file: 0 when its expectations all held, 1 when one failed or the file had to stop.
int run(const Script& script, const RunOptions& options);

// `plinx-sim scenario`: the files parsed first (a file that does not parse, or cannot be read, is
// named with exit status 2 and not run), then each played (or, for --check, only parsed).
int scenario_command(const std::vector<std::string>& files, bool check, const RunOptions& options);

}  // namespace gamesim::scenario
