// What a timed task answers, and how a task is named once planned.
#pragma once
#include <cstdint>

namespace plinx {

// A task's answer: done, or run again at an absolute due time (ms of the tick clock).
struct TaskAnswer {
  bool again = false;
  uint64_t due_ms = 0;
  static TaskAnswer done() { return {}; }
  static TaskAnswer again_at(uint64_t due) { return {true, due}; }
};

// A planned task's id: given out from 1 upwards per copy, never reused; 0 names no task.
struct TaskId {
  uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  bool operator==(const TaskId&) const = default;
};

}  // namespace plinx
