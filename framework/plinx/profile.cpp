/*
 * Gathers elapsed times under names and writes them to the log at intervals. A ProfileTimer
 * measures from construction to destruction and passes the result to record(), which folds it into
 * the totals kept for that name. tick_end() logs those totals, largest first, and the next
 * interval starts from an empty list.
 */
#include "framework/plinx/profile.h"

#include <algorithm>

#include "framework/rt/link.h"
#include "framework/rt/log.h"

namespace plinx {
namespace {

// Whole milliseconds and three padded digits: 12045 us gives "12.045".
std::string ms3(uint64_t us) { return rt::format("{}.{:03}", us / 1000, us % 1000); }

}  // namespace

void Profiler::record(std::string_view name, uint64_t elapsed_us) {
  ProfileScope* scope = nullptr;
  for (auto& s : scopes_)
    if (s.name == name) scope = &s;
  if (scope == nullptr) {
    scopes_.push_back(ProfileScope{std::string(name)});
    scope = &scopes_.back();
  }
  scope->count += 1;
  scope->total_us += elapsed_us;
  scope->min_us = std::min(scope->min_us, elapsed_us);
  scope->max_us = std::max(scope->max_us, elapsed_us);
}

void Profiler::tick_end(uint64_t now_ms) {
  if (report_ms == 0 || scopes_.empty()) return;
  // The first call that finds a recorded scope starts the interval and logs nothing.
  if (!last_report_ms_) {
    last_report_ms_ = now_ms;
    return;
  }
  uint64_t since = rt::elapsed(now_ms, *last_report_ms_);
  if (since < report_ms) return;
  last_report_ms_ = now_ms;
  std::vector<ProfileScope> taken = std::move(scopes_);
  scopes_.clear();
  std::sort(taken.begin(), taken.end(), [](const ProfileScope& a, const ProfileScope& b) {
    return a.total_us != b.total_us ? a.total_us > b.total_us : a.name < b.name;
  });
  rt::logf("profile: {} scope(s) (count, total, mean, min, max; ms)", taken.size());
  for (const auto& s : taken) {
    // The mean's divisor is at least 1, since record() counts a run in each scope it creates.
    rt::logf("profile: {:<28} {:>6} {:>10} {:>9} {:>9} {:>9}", s.name, s.count, ms3(s.total_us),
             ms3(s.total_us / s.count), ms3(s.min_us), ms3(s.max_us));
  }
}

// The name is kept as a view, so its text must outlive the timer.
ProfileTimer::ProfileTimer(Profiler& p, std::string_view name) : p_(p), name_(name), on_(p.timing) {
  if (on_) start_us_ = rt::clock_us();
}

ProfileTimer::~ProfileTimer() {
  if (!on_) return;
  uint64_t end = rt::clock_us();
  p_.record(name_, rt::elapsed(end, start_us_));
}

}  // namespace plinx
