// Timed work: tasks that run on a later tick, on the home thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/rt/error.h"

namespace plinx {

struct Runtime;
struct ActionContext;

// A task's answer: done, or run again at an absolute due time.
struct TaskAnswer {
  bool again = false;
  uint64_t due_ms = 0;
  static TaskAnswer done() { return {}; }
  static TaskAnswer again_at(uint64_t due) { return {true, due}; }
};

using Task = std::function<TaskAnswer(ActionContext&, uint64_t now_ms)>;

class Scheduler {
 public:
  uint64_t schedule(uint64_t due_ms, Task task);
  void cancel(uint64_t id);
  // Runs every entry due at `now`; `call` runs one task with the runtime released.
  void run_due(ActionContext& ctx, uint64_t now_ms);
  size_t pending_count() const { return pending_.size(); }
  bool is_pending(uint64_t id) const;

 private:
  struct Entry {
    uint64_t id;
    uint64_t due_ms;
    Task task;
  };
  std::vector<Entry> pending_;
  std::vector<uint64_t> batch_;
  std::vector<uint64_t> cancelled_;
  uint64_t next_id_ = 1;
};

// Run once after a delay; a model still streaming is retried every tick until the
// model wait has passed since the first run. Failures are logged "{label} failed: {}".
uint64_t run_once_after(Runtime& rt, uint64_t now_ms, uint64_t delay_ms, std::string label,
                        std::function<rt::Status(ActionContext&)> work);

// Poll each tick until `ready` holds or the deadline passes, then run `work` once.
uint64_t poll_until(Runtime& rt, uint64_t now_ms, uint64_t deadline_ms, std::function<bool(ActionContext&)> ready,
                    std::function<void(ActionContext&, bool ready)> work);

}  // namespace plinx
