// The library's entry points called from several threads at once while the host unloads it:
// the code linked into this test (so that a thread sanitizer build sees every access) plays
// one copy in a simulated game.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "framework/plinx/registry.h"
#include "framework/rt/link.h"
#include "sim/loader.h"
#include "sim/sim.h"

extern "C" int32_t plinx_queue_action(const uint8_t* name, size_t len);
extern "C" int32_t plinx_unload();

using gamesim::Host;

namespace {

constexpr int FIRST_TAKEN = 50;        // names taken before the host may unload
constexpr int MAX_NAMES = 200000;  // a bound: the host unloads long before
constexpr long NAMES_PER_FRAME = 4;
constexpr int AFTER_UNLOAD = 500;      // names asked for once the copy has stopped

// The names the log reports as "no action `NAME` to run", in the log's order.
std::vector<std::string> reported() {
  std::vector<std::string> out;
  const std::string head = "no action `";
  for (const std::string& l : Host::get().debug_lines()) {
    size_t at = l.find(head);
    if (at == std::string::npos) continue;
    at += head.size();
    out.push_back(l.substr(at, l.find('`', at) - at));
  }
  return out;
}

bool reported_all(const std::vector<std::string>& names) {
  std::vector<std::string> seen = reported();
  size_t at = 0;
  for (const std::string& n : seen)
    if (at < names.size() && n == names[at]) ++at;
  return at == names.size();
}

// Runs in a process of its own (the copy stops for good); the exit code tells what broke.
int race() {
  Host::get().set_time_us(0);
  Host::get().clear_debug();
  gamesim::Sim sim;
  gamesim::fill_link_record(PLINX_LINK, sim.host_options(), gamesim::game_cheat_input_address());

  std::atomic<bool> stop{false}, half_done{false}, unloaded{false};
  std::vector<int32_t> codes(MAX_NAMES, 99);
  auto name = [](int i) { return "q" + std::to_string(i); };
  int asked = 0, first_half = 0;
  std::vector<std::string> first_accepted;
  int32_t unload_code = 99;

  // The game calls its cheat-input function frame after frame, the clock going on; the first
  // call starts the copy.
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
  // A host asks for actions no mod has, a few in each frame: taken while a tick holds the
  // entry lock (and reported by the next one), refused otherwise.
  while (frames == 0) std::this_thread::yield();
  std::thread queue([&] {
    gamesim::enter_library_thread();
    int after = 0, taken = 0;
    long frame = 0, in_frame = 0;
    for (; asked < MAX_NAMES && after < AFTER_UNLOAD; ++asked) {
      if (unloaded) ++after;
      while (in_frame == NAMES_PER_FRAME && frame == frames) std::this_thread::yield();
      if (frame != frames) frame = frames, in_frame = 0;
      ++in_frame;
      std::this_thread::sleep_for(std::chrono::microseconds(30));
      std::string n = name(asked);
      codes[asked] = plinx_queue_action(reinterpret_cast<const uint8_t*>(n.data()), n.size());
      if (codes[asked] == 0 && ++taken == FIRST_TAKEN) {
        first_half = asked + 1;
        half_done = true;
      }
    }
  });
  // The host unloads once the first names taken have been run.
  std::thread unload([&] {
    gamesim::enter_library_thread();
    while (!half_done) std::this_thread::yield();
    for (int i = 0; i < first_half; ++i)
      if (codes[i] == 0) first_accepted.push_back(name(i));
    for (int wait = 0; wait < 20000 && !reported_all(first_accepted); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    do unload_code = plinx_unload();
    while (unload_code == -1);
    unloaded = true;
  });
  queue.join();
  unload.join();
  stop = true;
  hook.join();

  int failures = 0;
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    ++failures;
  };
  if (unload_code != 0) fail("plinx_unload returned " + std::to_string(unload_code));
  std::vector<std::string> accepted;
  bool stopped = false;
  if (asked == MAX_NAMES) fail("the host never unloaded");
  for (int i = 0; i < asked; ++i) {
    if (codes[i] == 0) accepted.push_back(name(i));
    if (codes[i] == -2) stopped = true;
    else if (stopped) fail(name(i) + " answered " + std::to_string(codes[i]) + " after the copy stopped");
    if (codes[i] != 0 && codes[i] != -1 && codes[i] != -2) fail(name(i) + " answered " + std::to_string(codes[i]));
  }
  if (!stopped) fail("no name came after the unload");
  // Ticks take the queue whole and in order: what ran is the accepted names from the first
  // on, none twice and none skipped; the rest went with the unload.
  std::vector<std::string> ran = reported();
  if (ran.size() > accepted.size()) fail("more names ran than were taken");
  for (size_t i = 0; i < ran.size() && i < accepted.size(); ++i)
    if (ran[i] != accepted[i]) {
      fail("ran " + ran[i] + " where " + accepted[i] + " was next");
      break;
    }
  if (ran.size() < first_accepted.size()) fail("names taken long before the unload never ran");
  return failures == 0 ? 0 : 1;
}

}  // namespace

TEST(UnloadRace, HookQueueAndUnloadAtOnceLoseNoTakenNameAndRunNoneTwice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(race()), ::testing::ExitedWithCode(0), "");
}
