// Timed work: tasks that run on a later tick, on the home thread.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "framework/plinx/context.h"
#include "framework/plinx/task.h"
#include "framework/rt/error.h"

namespace plinx {

using Task = std::function<TaskAnswer(ActionContext&, uint64_t now_ms)>;

class Scheduler {
 public:
  uint64_t schedule(uint64_t due_ms, Task task);
  // Safe from inside a running task, also for the running task itself.
  void cancel(uint64_t id);
  // Runs every entry due at `now`, each with the runtime released.
  void run_due(ActionContext& ctx, uint64_t now_ms);
  size_t pending_count() const { return pending_.size(); }
  bool is_pending(uint64_t id) const;
  // Not finished: pending, or taken out for this tick's run and not cancelled.
  bool is_live(uint64_t id) const;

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

// How a run that may have to wait for a model ends: a run failing only because a model is
// still streaming in goes again while the model wait lasts, counted from its first try;
// after that it fails with ModelNotLoaded. Actions and run-once tasks both go by it.
struct RunVerdict {
  bool again = false;
  std::optional<rt::Error> failure;  // none: it succeeded, or goes again
};
RunVerdict judge_run(const rt::Status& outcome, uint64_t first_ms, uint64_t now_ms, uint64_t model_wait_ms);

}  // namespace plinx
