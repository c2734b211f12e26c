/*
 * Keeps timed tasks and runs those that are due, and decides whether a run waiting for a model is
 * tried again. run_due() moves due entries out of the pending list before it calls them, so a task
 * may schedule or cancel others while it runs. The ids of that batch stay listed until each task
 * is done, which lets cancel() reach entries already taken out.
 */
#include "framework/plinx/schedule.h"

#include <algorithm>

#include "framework/rt/link.h"

namespace plinx {
namespace {

bool contains(const std::vector<uint64_t>& v, uint64_t id) { return std::find(v.begin(), v.end(), id) != v.end(); }

void erase_one(std::vector<uint64_t>& v, uint64_t id) {
  auto it = std::find(v.begin(), v.end(), id);
  if (it != v.end()) v.erase(it);
}

}  // namespace

uint64_t Scheduler::schedule(uint64_t due_ms, Task task) {
  uint64_t id = next_id_++;
  pending_.push_back(Entry{id, due_ms, std::move(task)});
  return id;
}

bool Scheduler::is_pending(uint64_t id) const {
  for (const auto& e : pending_)
    if (e.id == id) return true;
  return false;
}

bool Scheduler::is_live(uint64_t id) const {
  return is_pending(id) || (contains(batch_, id) && !contains(cancelled_, id));
}

void Scheduler::cancel(uint64_t id) {
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i].id == id) {
      Task dying = std::move(pending_[i].task);
      pending_[i] = std::move(pending_.back());
      pending_.pop_back();
      return;  // `dying` is destroyed here, after the list is consistent again
    }
  }
  // The entry is already in run_due()'s local list, so a mark is left for it to find there.
  if (contains(batch_, id) && !contains(cancelled_, id)) cancelled_.push_back(id);
}

void Scheduler::run_due(ActionContext& ctx, uint64_t now_ms) {
  std::vector<Entry> due;
  // The last entry fills the gap, so the index stays put to test that one too.
  for (size_t i = 0; i < pending_.size();) {
    if (pending_[i].due_ms <= now_ms) {
      due.push_back(std::move(pending_[i]));
      if (i + 1 != pending_.size()) pending_[i] = std::move(pending_.back());
      pending_.pop_back();
    } else {
      ++i;
    }
  }
  if (due.empty()) return;
  // Swapping lost the order; sorting runs the earliest due first, and equal times in order of
  // scheduling.
  std::sort(due.begin(), due.end(),
            [](const Entry& a, const Entry& b) { return a.due_ms != b.due_ms ? a.due_ms < b.due_ms : a.id < b.id; });
  // Every id is listed before the first call, so an early task can cancel a later one.
  for (const auto& e : due) batch_.push_back(e.id);
  for (auto& e : due) {
    TaskAnswer answer;
    bool skipped = contains(cancelled_, e.id);
    if (!skipped) {
      RuntimeRelease release(ctx.rt);
      answer = e.task(ctx, now_ms);
    }
    erase_one(batch_, e.id);
    // Checked again after the call, because a task may cancel itself; its request to repeat is
    // then dropped.
    if (contains(cancelled_, e.id)) {
      erase_one(cancelled_, e.id);
      e.task = nullptr;
    } else if (answer.again) {
      // A repeat keeps its id, so the caller's handle still works, and waits for the next
      // run_due() even if already due.
      pending_.push_back(Entry{e.id, answer.due_ms, std::move(e.task)});
    } else {
      e.task = nullptr;
    }
  }
}

RunVerdict judge_run(const rt::Status& outcome, uint64_t first_ms, uint64_t now_ms, uint64_t model_wait_ms) {
  if (outcome.ok()) return {};
  if (outcome.error().kind() != rt::ErrorKind::ModelStreaming) return {false, outcome.error()};
  // With a wait of 5000 and a first try at 1000, a run at 5999 goes again and one at 6000 fails.
  if (rt::elapsed(now_ms, first_ms) < model_wait_ms) return {true, std::nullopt};
  return {false, rt::Error(rt::ErrorKind::ModelNotLoaded)};
}

}  // namespace plinx
