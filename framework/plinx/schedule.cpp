#include "framework/plinx/schedule.h"

#include <algorithm>

#include "framework/plinx/runtime.h"
#include "framework/rt/log.h"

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

void Scheduler::cancel(uint64_t id) {
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i].id == id) {
      Task dying = std::move(pending_[i].task);
      pending_[i] = std::move(pending_.back());
      pending_.pop_back();
      return;  // `dying` is destroyed here, after the list is consistent again
    }
  }
  if (contains(batch_, id) && !contains(cancelled_, id)) cancelled_.push_back(id);
}

void Scheduler::run_due(ActionContext& ctx, uint64_t now_ms) {
  std::vector<Entry> due;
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
  std::sort(due.begin(), due.end(), [](const Entry& a, const Entry& b) {
    return a.due_ms != b.due_ms ? a.due_ms < b.due_ms : a.id < b.id;
  });
  for (const auto& e : due) batch_.push_back(e.id);
  for (auto& e : due) {
    TaskAnswer answer;
    bool skipped = contains(cancelled_, e.id);
    if (!skipped) {
      RuntimeRelease release(ctx.rt);
      answer = e.task(ctx, now_ms);
    }
    erase_one(batch_, e.id);
    if (contains(cancelled_, e.id)) {
      erase_one(cancelled_, e.id);
      e.task = nullptr;
    } else if (answer.again) {
      pending_.push_back(Entry{e.id, answer.due_ms, std::move(e.task)});
    } else {
      e.task = nullptr;
    }
  }
}

uint64_t run_once_after(Runtime& rt, uint64_t now_ms, uint64_t delay_ms, std::string label,
                        std::function<rt::Status(ActionContext&)> work) {
  struct State {
    bool started = false;
    uint64_t first_ms = 0;
  };
  auto task = [state = State{}, label = std::move(label), work = std::move(work)](ActionContext& ctx,
                                                                                  uint64_t now) mutable -> TaskAnswer {
    if (!state.started) {
      state.started = true;
      state.first_ms = now;
    }
    rt::Status result = work(ctx);
    if (result.ok()) return TaskAnswer::done();
    if (result.error().kind() == rt::ErrorKind::ModelStreaming) {
      uint64_t waited = now > state.first_ms ? now - state.first_ms : 0;
      uint64_t wait = ctx.rt.model_wait_ms;
      if (waited < wait) return TaskAnswer::again_at(now + 1);
      rt::logf("{} failed: {}", label, rt::Error(rt::ErrorKind::ModelNotLoaded).text());
      return TaskAnswer::done();
    }
    rt::logf("{} failed: {}", label, result.error().text());
    return TaskAnswer::done();
  };
  RuntimeBorrow borrow(rt);
  return rt.scheduler.schedule(now_ms + delay_ms, std::move(task));
}

uint64_t poll_until(Runtime& rt, uint64_t now_ms, uint64_t deadline_ms, std::function<bool(ActionContext&)> ready,
                    std::function<void(ActionContext&, bool)> work) {
  auto task = [deadline_ms, ready = std::move(ready), work = std::move(work)](ActionContext& ctx,
                                                                             uint64_t now) -> TaskAnswer {
    bool ok = ready(ctx);
    if (!ok && now < deadline_ms) return TaskAnswer::again_at(now + 1);
    work(ctx, ok);
    return TaskAnswer::done();
  };
  RuntimeBorrow borrow(rt);
  return rt.scheduler.schedule(now_ms, std::move(task));
}

}  // namespace plinx
