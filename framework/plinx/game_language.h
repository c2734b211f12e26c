// Switching the game's own language to `plinx.game_language`, a few tries a second.
#pragma once
#include <cstdint>
#include <string>

namespace plinx {

struct Runtime;

struct GameLanguageStep {
  bool finished = false;
  bool started = false;
  uint64_t next_ms = 0;
  uint32_t table_tries = 0;
  uint32_t busy_tries = 0;
  int guard = 0;  // 0 not checked, 1 matches, 2 differs
  bool switched = false;
};

// Tick step 10.
void game_language_step(Runtime& rt, uint64_t now);

}  // namespace plinx
