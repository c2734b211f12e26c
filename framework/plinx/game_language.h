// Switching the game's own language to `plinx.game_language`, a few tries a second.
#pragma once
#include <cstdint>
#include <string_view>

namespace plinx {

struct GameLanguageStep {
  bool finished = false;
  bool started = false;
  uint64_t next_ms = 0;
  uint32_t table_tries = 0;
  uint32_t busy_tries = 0;
  int guard = 0;  // 0 not checked, 1 matches, 2 differs
  bool switched = false;
};

// Once per tick on the home thread; `setting` is `plinx.game_language` (empty: leave the
// game's language alone).
void game_language_step(GameLanguageStep& step, std::string_view setting, uint64_t now);

}  // namespace plinx
