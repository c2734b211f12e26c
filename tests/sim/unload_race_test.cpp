// The library's entry points called from several threads at once while the host unloads it:
// the code linked into this test (so that a thread sanitizer build sees every access) plays
// one copy in a simulated game, another copy calling its mod bus entry.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/plinx/registry.h"
#include "framework/rt/bus.h"
#include "framework/rt/link.h"
#include "sim/loader.h"
#include "sim/sim.h"

extern "C" int32_t plinx_queue_action(const uint8_t* name, size_t len);
extern "C" int32_t plinx_unload();

using gamesim::Host;

namespace {

namespace bus = plinx::rt::bus;

constexpr int FIRST_TAKEN = 50;      // names each sender gets taken before the host may unload
constexpr int MAX_NAMES = 200000;    // a bound: the host unloads long before
constexpr long NAMES_PER_FRAME = 4;  // what a sender asks for in one frame, at most
constexpr int AFTER_UNLOAD = 500;    // names each sender asks for once the copy has stopped

// The names the log reports as "no action `NAME` to run" that start with `prefix`, in order.
std::vector<std::string> reported(char prefix) {
  std::vector<std::string> out;
  const std::string head = std::string("no action `") + prefix;
  for (const std::string& l : Host::get().debug_lines()) {
    size_t at = l.find(head);
    if (at == std::string::npos) continue;
    at += head.size() - 1;
    out.push_back(l.substr(at, l.find('`', at) - at));
  }
  return out;
}

bool reported_all(char prefix, const std::vector<std::string>& names) {
  std::vector<std::string> seen = reported(prefix);
  size_t at = 0;
  for (const std::string& n : seen)
    if (at < names.size() && n == names[at]) ++at;
  return at == names.size();
}

// One way of asking the copy for an action by name, with the codes it answers.
struct Sender {
  char prefix;
  std::function<int32_t(const std::string&)> ask;
  int32_t taken, refused, stopped;  // refused: a free entry lock and no such action

  std::vector<int32_t> codes = std::vector<int32_t>(MAX_NAMES, 99);
  int asked = 0;
  std::atomic<int> first_phase{0};  // names asked when FIRST_TAKEN had been taken

  std::string name(int i) const { return prefix + std::to_string(i); }
  std::vector<std::string> taken_names(int end) const {
    std::vector<std::string> out;
    for (int i = 0; i < end; ++i)
      if (codes[i] == taken) out.push_back(name(i));
    return out;
  }

  // A few names in each frame until some time after the unload.
  void run(const std::atomic<long>& frames, const std::atomic<bool>& unloaded) {
    gamesim::enter_library_thread();
    int after = 0, got = 0;
    long frame = 0, in_frame = 0;
    for (; asked < MAX_NAMES && after < AFTER_UNLOAD; ++asked) {
      if (unloaded) ++after;
      while (in_frame == NAMES_PER_FRAME && frame == frames) std::this_thread::yield();
      if (frame != frames) frame = frames, in_frame = 0;
      ++in_frame;
      std::this_thread::sleep_for(std::chrono::microseconds(30));
      codes[asked] = ask(name(asked));
      if (codes[asked] == taken && ++got == FIRST_TAKEN) first_phase = asked + 1;
    }
  }

  // What went wrong, one line each.
  std::vector<std::string> faults() const {
    std::vector<std::string> out;
    if (asked == MAX_NAMES) out.push_back("the host never unloaded");
    bool is_stopped = false;
    for (int i = 0; i < asked; ++i) {
      const std::string code = name(i) + " answered " + std::to_string(codes[i]);
      if (codes[i] == stopped) is_stopped = true;
      else if (is_stopped) out.push_back(code + " after the copy stopped");
      if (codes[i] != taken && codes[i] != refused && codes[i] != stopped) out.push_back(code);
    }
    if (!is_stopped) out.push_back(std::string(1, prefix) + ": nothing asked after the unload");
    // Ticks take the queue whole and in order: what ran is the taken names from the first on,
    // none twice and none skipped; the rest went with the unload.
    std::vector<std::string> ran = reported(prefix), all = taken_names(asked);
    if (ran.size() > all.size()) out.push_back(std::string(1, prefix) + ": more names ran than were taken");
    for (size_t i = 0; i < ran.size() && i < all.size(); ++i)
      if (ran[i] != all[i]) {
        out.push_back("ran " + ran[i] + " where " + all[i] + " was next");
        break;
      }
    if (ran.size() < taken_names(first_phase).size())
      out.push_back(std::string(1, prefix) + ": names taken long before the unload never ran");
    return out;
  }
};

// Runs in a process of its own (the copy stops for good); the exit code tells what broke.
int race() {
  Host::get().set_time_us(0);
  Host::get().clear_debug();
  gamesim::Sim sim;
  gamesim::fill_link_record(PLINX_LINK, sim.host_options(), gamesim::game_cheat_input_address());

  // The game calls its cheat-input function frame after frame, the clock going on; the first
  // call starts the copy.
  std::atomic<bool> stop{false}, unloaded{false};
  std::atomic<long> frames{0};
  std::thread hook([&] {
    gamesim::enter_library_thread();
    while (!stop) {
      Host::get().advance_ms(16);
      plinx_tick_entry();
      ++frames;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  while (frames == 0) std::this_thread::yield();
  // The entry the copy leaves in its bus slot (called directly: a sanitizer's process has no
  // room for the bus at its fixed addresses).
  bus::CallEntry* entry = &plinx::bus_call_entry;

  // A host asks for actions no mod has: taken while a tick holds the entry lock (and reported
  // by the next one), refused otherwise. Another copy asks through the call entry, which
  // takes every name while the copy runs.
  Sender host{
      'q',
      [](const std::string& n) { return plinx_queue_action(reinterpret_cast<const uint8_t*>(n.data()), n.size()); }, 0,
      -1, -2};
  Sender other{'c',
               [entry](const std::string& n) {
                 uint64_t len = 0;
                 return entry(bus::KIND_MENU, reinterpret_cast<const uint8_t*>(n.data()), n.size(), nullptr, 0, nullptr,
                              0, &len);
               },
               bus::CALL_OK, bus::CALL_NO_SUCH, bus::CALL_STOPPED};
  std::thread host_thread([&] { host.run(frames, unloaded); });
  std::thread other_thread([&] { other.run(frames, unloaded); });
  // The host unloads once the first names taken from each have run.
  int32_t unload_code = 99;
  std::thread unload([&] {
    gamesim::enter_library_thread();
    while (host.first_phase == 0 || other.first_phase == 0) std::this_thread::yield();
    std::vector<std::string> first_host = host.taken_names(host.first_phase);
    std::vector<std::string> first_other = other.taken_names(other.first_phase);
    for (int wait = 0; wait < 20000 && !(reported_all('q', first_host) && reported_all('c', first_other)); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    do unload_code = plinx_unload();
    while (unload_code == -1);
    unloaded = true;
  });
  host_thread.join();
  other_thread.join();
  unload.join();
  stop = true;
  hook.join();

  std::vector<std::string> faults = host.faults();
  for (std::string& f : other.faults()) faults.push_back(std::move(f));
  if (unload_code != 0) faults.push_back("plinx_unload returned " + std::to_string(unload_code));
  for (const std::string& f : faults) std::fprintf(stderr, "%s\n", f.c_str());
  return faults.empty() ? 0 : 1;
}

}  // namespace

TEST(UnloadRace, HookQueueCallEntryAndUnloadAtOnceLoseNoTakenNameAndRunNoneTwice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(race()), ::testing::ExitedWithCode(0), "");
}
