// Process-wide state of one loaded copy: entry lock and run state.
#pragma once
#include <cstdint>

namespace plinx {

struct Runtime;

enum RunState : int { RUN_NOT_STARTED = 0, RUN_RUNNING = 1, RUN_STOPPED = 2 };

struct StartResult {
  RunState state;
  Runtime* runtime;
};

// Start-up (one call per copy): from the hook or early, with the calling thread's id.
StartResult start_runtime(bool from_hook, uint32_t thread_id);

}  // namespace plinx

extern "C" {
void plinx_tick_entry();
}
