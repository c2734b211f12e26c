// This copy on the mod bus: joining at start-up, the heartbeat and held keys in the tick,
// leaving at unload. The record itself is framework/rt/bus.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/rt/bus.h"

namespace plinx {

struct Runtime;

// What this copy publishes, in order: the mod's exported commands, its first menu, the chord
// host's rank and chord, the speech host.
std::vector<rt::ExportItem> bus_export_list(const Runtime& rt);

// Start-up's last step: finds or creates the record, claims a slot, publishes the exports and
// logs the outcome. Never fails start-up; a copy without a bus works alone.
void join_bus(Runtime& rt, std::string_view version, uint64_t now);

// Tick step 1: the slot's heartbeat.
void bus_upkeep(Runtime& rt, uint64_t now);

// Tick step 2, after the hotkeys: the keys of the bindings that fired join this copy's entry in
// the held-keys map; those no longer down leave it.
void bus_held_keys_step(Runtime& rt, const std::vector<size_t>& fired, uint64_t now);

// A call of an exported command through the bus entry: its code and its output (the encoded
// result values, or the error's text).
struct CommandOutcome {
  int32_t code;
  std::string output;
};
// Runs the command `name` with the encoded argument block. The caller holds the entry lock
// and the copy is running.
CommandOutcome run_bus_command(Runtime& rt, std::string_view name, std::string_view args, uint64_t now);

// Unload: no exports, no entry to call, no held keys; the slot keeps its name and generation.
void leave_bus(Runtime& rt);

}  // namespace plinx
