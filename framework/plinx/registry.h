// Process-wide state of one loaded copy: entry lock and run state.
#pragma once
#include <cstddef>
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

// The entry other copies call through the mod bus (rt::bus::CallEntry): kind 3 queues an
// action as plinx_queue_action does; any other kind runs an exported command, with the entry
// lock taken for the call (busy instead of waiting).
int32_t bus_call_entry(uint32_t kind, const uint8_t* name, size_t name_len, const uint8_t* args, size_t args_len,
                       uint8_t* out, size_t out_capacity, uint64_t* out_len);

}  // namespace plinx

extern "C" {
void plinx_tick_entry();
}
