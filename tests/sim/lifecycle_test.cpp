// The library's exports driven as a host and the game drive them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "sim/host.h"
#include "tests/support/support.h"

using gamesim::Host;
using gamesim::HostOptions;
using gamesim::ModCopy;

namespace {

// Looks for part of a line among everything logged since SetUp cleared the list, whichever copy of
// the mod wrote it.
bool has_line(const std::string& needle) {
  return test_support::count_containing(Host::get().debug_lines(), needle) > 0;
}

// The Host is one object shared by the whole process, so its log, clock and clock callback outlive
// a test. They are reset before each one, and the callback is dropped afterwards as well because
// it captures locals of the test by reference.
class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    Host::get().clear_debug();
    Host::get().set_time_us(0);
    Host::get().on_clock = nullptr;
  }
  void TearDown() override { Host::get().on_clock = nullptr; }
};

}  // namespace

TEST_F(Lifecycle, ImageCarriesMagicAndVersionOnly) {
  HostOptions opts;
  // No frame is run, so the link is seen as it stands in the loaded image: eight bytes of magic,
  // then a four-byte version, on a 4096-byte boundary.
  opts.host_ready = false;
  ModCopy copy(opts);
  const unsigned char* link = copy.link();
  EXPECT_EQ(0, std::memcmp(link, "PLNXLNK1", 8));
  uint32_t version;
  std::memcpy(&version, link + 8, 4);
  EXPECT_EQ(2u, version);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(link) % 4096);
  EXPECT_EQ(nullptr, *static_cast<void**>(copy.symbol("PLINX_GAME_TABLE")));
}

TEST_F(Lifecycle, StartFromHookLogsBannerActionsAndThread) {
  ModCopy copy;
  // The very first frame both starts the mod and has to reach the game's own handler exactly once.
  uint64_t calls = copy.game_calls();
  copy.frame();
  EXPECT_EQ(calls + 1, copy.game_calls());
  EXPECT_TRUE(
      has_line("plinx: [     0.000] Plinx 0.2.26-beta.4 running plinx-outfit-lock 0.5.14 (mod 1 of 1); "
               "game timestamp 0x6af783d4\r\n"));
  EXPECT_TRUE(has_line("action `menu` on F7"));
  EXPECT_TRUE(has_line("action `npc_menu` on Numpad5"));
  EXPECT_TRUE(has_line("action `layers_menu` (unbound)"));
  EXPECT_TRUE(has_line("running actions on thread "));
  EXPECT_EQ(0, copy.unload());
  EXPECT_TRUE(has_line("unloading: a hot-reload host stops this copy of the mod"));
  EXPECT_TRUE(has_line("] unloaded\r\n"));
  // The first unload stops the copy and returns 0. A second finds nothing running and returns 1,
  // the same answer a copy gives that never started.
  EXPECT_EQ(1, copy.unload());
}

TEST_F(Lifecycle, HookBeforeHostReadyStopsForGood) {
  HostOptions opts;
  opts.host_ready = false;
  ModCopy copy(opts);
  uint64_t calls = copy.game_calls();
  copy.frame();
  uint32_t ready = 1;
  // Sets the ready field, at offset 12, only after the first hook call has found it clear. That
  // decision is final: later frames still pass all three calls to the game, but nothing is logged
  // and names are refused with -2.
  std::memcpy(copy.link() + 12, &ready, 4);
  copy.frame();
  copy.frame();
  EXPECT_EQ(calls + 3, copy.game_calls());
  EXPECT_TRUE(Host::get().debug_lines().empty());
  EXPECT_EQ(-2, copy.queue_action("menu"));
  EXPECT_EQ(1, copy.unload());
}

TEST_F(Lifecycle, QueueActionCodes) {
  ModCopy copy;
  EXPECT_EQ(-3, copy.queue_action("menu"));  // link not recorded yet
  EXPECT_EQ(1, copy.unload());               // never started
  copy.early_init();
  EXPECT_TRUE(has_line("registered early, before the game's UI loads"));
  // These two bytes are not valid UTF-8, which has its own code, -4. Readable text that names no
  // action gives -1, and the match is case-sensitive, so `Menu` fails where `menu` is accepted.
  EXPECT_EQ(-4, copy.queue_action(std::string_view("\xff\xfe", 2)));
  EXPECT_EQ(-1, copy.queue_action(""));
  EXPECT_EQ(-1, copy.queue_action("Menu"));
  EXPECT_EQ(0, copy.queue_action("menu"));
  copy.frame();
  EXPECT_TRUE(has_line("actions now run on thread"));
  EXPECT_FALSE(has_line("no action"));
  EXPECT_EQ(0, copy.unload());
  EXPECT_EQ(-2, copy.queue_action("menu"));
}

TEST_F(Lifecycle, NamesQueuedDuringATickAreCheckedOnTheNextTick) {
  ModCopy copy;
  copy.frame();
  std::atomic<int> codes[2] = {99, 99};
  Host::get().on_clock = [&] {
    Host::get().on_clock = nullptr;
    codes[0] = copy.queue_action("no_such_action");
    codes[1] = copy.queue_action("");
  };
  copy.frame();  // the clock is read inside the tick, with the entry lock held
  // While the tick holds the lock the names can't be looked up, so even an unknown or empty one is
  // accepted with 0. The complaint comes as a log line on the next tick instead of the -1 a direct
  // call would give.
  EXPECT_EQ(0, codes[0].load());
  EXPECT_EQ(0, codes[1].load());
  copy.frame();
  EXPECT_TRUE(has_line("no action `no_such_action` to run"));
  EXPECT_TRUE(has_line("no action `` to run"));
}

// A stopped copy answers -2 even while someone else holds the entry lock: the unload itself,
// or hook calls passing through on other threads.
TEST_F(Lifecycle, AStoppedCopyRefusesNamesWhileTheEntryLockIsHeld) {
  ModCopy copy;
  copy.frame();
  std::atomic<int> during{99};
  Host::get().on_clock = [&] {
    Host::get().on_clock = nullptr;
    during = copy.queue_action("menu");
  };
  ASSERT_EQ(0, copy.unload());  // reads the clock after the copy is stopped
  EXPECT_EQ(-2, during.load());

  std::atomic<bool> done{false};
  std::vector<std::thread> game;
  // Three threads keep passing through the hook of the stopped copy, so many of the 20000 calls
  // below should meet a held lock. Each must still answer -2, never the 0 given to names queued
  // behind a running tick.
  for (int t = 0; t < 3; ++t)
    game.emplace_back([&] {
      while (!done) copy.frame();
    });
  int queued = 0;
  for (int i = 0; i < 20000; ++i)
    if (copy.queue_action("menu") != -2) ++queued;
  done = true;
  for (auto& t : game) t.join();
  EXPECT_EQ(0, queued);
}

TEST_F(Lifecycle, UnloadGivesUpWhileATickHoldsTheLock) {
  ModCopy copy;
  copy.frame();
  std::atomic<bool> inside{false}, release{false};
  Host::get().on_clock = [&] {
    Host::get().on_clock = nullptr;
    inside = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  // This frame stops inside its clock read with the entry lock held. Waiting for `inside` makes
  // sure the unload comes during the tick and not before it.
  std::thread game([&] { copy.frame(); });
  while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(-1, copy.unload());
  // Has to come before the join, because the tick can't finish until it sees the flag. The failed
  // unload left the copy running, so a second try succeeds.
  release = true;
  game.join();
  EXPECT_EQ(0, copy.unload());
}

TEST_F(Lifecycle, GameTableNeedsMagicAndVersionOne) {
  // Only observable through what the table later enables; here: a bad table never crashes.
  unsigned char table[240] = {};
  std::memcpy(table, "PLNXGTB1", 8);
  // The magic is right, but the version's lowest byte makes it 2, so only the version can cause
  // the table to be turned down.
  table[8] = 2;
  ModCopy copy;
  copy.set_game_table(table);
  copy.frame();
  copy.set_game_table(nullptr);
  copy.frame();
  EXPECT_TRUE(has_line("running actions on thread"));
}

// A "game function" that records what it got, with arguments in every argument register.
namespace {
struct Seen {
  int64_t i[6];
  double d[8];
  int64_t stack_arg;
};
// Global because the hook continues to a plain function address, which can't carry any state of
// its own.
Seen g_seen;

#if defined(_WIN32)
// On 64-bit Windows the first four arguments go in registers by position, whole numbers and
// doubles sharing the count. So a, x, b and y use registers, while c and z travel on the stack.
double recording_game_function(int64_t a, double x, int64_t b, double y, int64_t c, double z) {
  g_seen.i[0] = a;
  g_seen.d[0] = x;
  g_seen.i[1] = b;
  g_seen.d[1] = y;
  g_seen.i[2] = c;
  g_seen.d[2] = z;
  return x * 2 + static_cast<double>(a);
}
using HookFn = double (*)(int64_t, double, int64_t, double, int64_t, double);
#else
// The System V convention counts the two kinds apart: six integer and eight floating-point
// registers. These arguments fill them all, and g, the seventh integer, goes on the stack.
double recording_game_function(int64_t a, double x, int64_t b, double y, int64_t c, double z, int64_t d, double w,
                               int64_t e, double u, int64_t f, double v, double s, double t, int64_t g) {
  int64_t is[6] = {a, b, c, d, e, f};
  double ds[8] = {x, y, z, w, u, v, s, t};
  std::copy(is, is + 6, g_seen.i);
  std::copy(ds, ds + 8, g_seen.d);
  g_seen.stack_arg = g;
  return x * 2 + static_cast<double>(a);
}
using HookFn = double (*)(int64_t, double, int64_t, double, int64_t, double, int64_t, double, int64_t, double, int64_t,
                          double, double, double, int64_t);
#endif
}  // namespace

TEST_F(Lifecycle, HookPassesArgumentsAndResultThrough) {
  ModCopy copy;
  copy.set_continue(reinterpret_cast<void*>(&recording_game_function));
  auto hook = reinterpret_cast<HookFn>(copy.hook_address());
  for (int round = 0; round < 3; ++round) {  // the start, then ticks that do work
    // The last round has a queued action to run, so the hook must keep the arguments intact across
    // real work and not just an idle tick.
    if (round == 2) {
      ASSERT_EQ(0, copy.queue_action("menu"));
    }
    // Cleared each round, so values recorded earlier can't pass for ones delivered now.
    g_seen = {};
#if defined(_WIN32)
    double r = hook(-7, 1.25, 1LL << 40, -3.5, 99, 1e300);
    EXPECT_EQ(1LL << 40, g_seen.i[1]);
    EXPECT_EQ(99, g_seen.i[2]);
    EXPECT_EQ(-3.5, g_seen.d[1]);
    EXPECT_EQ(1e300, g_seen.d[2]);
#else
    double r = hook(-7, 1.25, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7.5, 8.5, 77);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(k == 0 ? -7 : k + 1, g_seen.i[k]);
    const double want[8] = {1.25, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(want[k], g_seen.d[k]) << k;
    EXPECT_EQ(77, g_seen.stack_arg);
#endif
    EXPECT_EQ(-7, g_seen.i[0]);
    EXPECT_EQ(1.25, g_seen.d[0]);
    // The result depends on the first argument of each kind: 1.25 * 2 - 7 = -4.5. It must come
    // back through the hook unchanged.
    EXPECT_EQ(2.5 - 7, r);
  }
}

TEST_F(Lifecycle, ForeignThreadIsReportedOnce) {
  ModCopy copy;
  // This frame settles which thread is the expected one. The three frames on another thread must
  // then produce a single report between them.
  copy.frame();
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) {
      Host::get().advance_ms(16);
      copy.frame();
    }
  });
  other.join();
  EXPECT_EQ(1u,
            test_support::count_containing(Host::get().debug_lines(), "the cheat-input handler also ran on thread"));
}

#if !defined(_WIN32)
// Running out of memory is the unrecoverable path: the last words, then the host's abort.
TEST(LifecycleDeath, OutOfMemoryPanicsAndAborts) {
  // This style runs the test binary afresh for the child process rather than only forking, which
  // matters where threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Host::get().echo_debug = true;
        ModCopy copy;
        Host::get().alloc_budget = 0;
        copy.frame();
      },
      "panicked at framework/rt/crt.cpp:[0-9]+:\nout of memory");
}
#endif
