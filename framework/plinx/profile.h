// Timing of the tick's phases, reported to the log every `plinx.profile_ms`.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plinx {

struct ProfileScope {
  std::string name;
  uint64_t count = 0;
  uint64_t total_us = 0;
  uint64_t min_us = UINT64_MAX;
  uint64_t max_us = 0;
};

class Profiler {
 public:
  uint64_t report_ms = 0;  // plinx.profile_ms; 0 = no report
  bool timing = false;     // plinx.profile_actions
  void record(std::string_view name, uint64_t elapsed_us);
  // End of a tick: logs a report when one is due.
  void tick_end(uint64_t now_ms);
  const std::vector<ProfileScope>& scopes() const { return scopes_; }

 private:
  std::vector<ProfileScope> scopes_;
  std::optional<uint64_t> last_report_ms_;
};

// Times a scope with the microsecond clock while timing is on.
class ProfileTimer {
 public:
  ProfileTimer(Profiler& p, std::string_view name);
  ~ProfileTimer();
  ProfileTimer(const ProfileTimer&) = delete;
  ProfileTimer& operator=(const ProfileTimer&) = delete;

 private:
  Profiler& p_;
  std::string_view name_;
  bool on_;
  uint64_t start_us_ = 0;
};

}  // namespace plinx
