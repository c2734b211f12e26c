// The frame tick, action dispatch and the scheduler, on a runtime built by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "framework/plinx/mod_api.h"
#include "framework/plinx/runtime.h"
#include "framework/rt/link.h"
#include "sim/host.h"
#include "sim/input.h"
#include "tests/support/support.h"

using gamesim::Host;
using plinx::ActionContext;
using plinx::ModContext;
using plinx::Runtime;
using plinx::TaskAnswer;
using plinx::rt::ErrorKind;
using plinx::rt::KeyBinding;
using plinx::rt::KeySnapshot;
using plinx::rt::Status;

namespace {

// Time and keys come from the test: each tick gets its own millisecond value and reads the keys
// snapshot, so edges and deadlines fall exactly where a test puts them.
class Tick : public ::testing::Test {
 protected:
  void SetUp() override {
    gamesim::fill_link_record(PLINX_LINK, gamesim::HostOptions{}, gamesim::game_cheat_input_address());
    plinx::rt::record_link_address();
    Host::get().set_time_us(0);
    Host::get().clear_debug();
    // The action queue is shared by the whole process, not held by a Runtime. Names left by an
    // earlier test would otherwise run in this one's first tick.
    plinx::queue_take();
    // Makes the test's own thread the home thread, the one whose ticks run actions and hooks.
    rt.home_thread = plinx::rt::current_thread_id();
    rt.key_sampler = [this](Runtime&) { return keys; };
  }

  // The action holds an index, not a reference, because a later push_back may move the counters.
  // The returned index reads this action's count from runs.
  size_t add_counting_action(const std::string& name, std::vector<KeyBinding> bindings = {}) {
    size_t index = runs.size();
    runs.push_back(0);
    rt.register_action(name, std::move(bindings), [this, index](ActionContext&) {
      runs[index] += 1;
      return Status();
    });
    return index;
  }

  void tick(uint64_t now) { plinx::run_tick(rt, now); }

  std::vector<std::string> lines() const { return gamesim::Host::get().log_texts(); }
  size_t count(const std::string& line) const { return test_support::count_lines(lines(), line); }

  // Changes the snapshot only; the runtime sees it at the next tick, so a press and release
  // between two ticks would go unnoticed.
  void press(uint8_t vk, bool down) { keys.down[vk] = down ? 1 : 0; }

  Runtime rt;
  KeySnapshot keys;
  std::vector<int> runs;
};

const KeyBinding F7{0, 0, 0, plinx::rt::KEY_F7};

}  // namespace

TEST_F(Tick, HotkeyFiresOnPressEdgeWithBounceFilter) {
  size_t a = add_counting_action("menu", {F7});
  struct Step {
    uint64_t t;
    bool down;
    int runs_after;
  } steps[] = {
      {0, true, 1},    // press edge
      {16, true, 1},   // held: no repeat
      {32, false, 1},  // released at 32
      {81, true, 1},   // 49 ms after release: bounce, only marked held
      {97, false, 1},  // released at 97
      {147, true, 2},  // 50 ms after release: fires
  };
  // The press swallowed at 81 is lost, not postponed: the count is still 1 at 97, and it takes a
  // new press at 147 to raise it.
  for (const auto& s : steps) {
    press(gamesim::vk::F7, s.down);
    tick(s.t);
    EXPECT_EQ(s.runs_after, runs[a]) << "at " << s.t;
  }
}

// A binding matches only when the held modifiers are the ones it names. Ctrl+F7 therefore leaves
// the plain binding alone, and right Shift with F7 runs neither action.
TEST_F(Tick, ModifiersMustMatchExactly) {
  size_t plain = add_counting_action("plain", {F7});
  size_t ctrl = add_counting_action("ctrl", {KeyBinding{1, 0, 0, plinx::rt::KEY_F7}});
  press(gamesim::vk::CONTROL, true);
  press(gamesim::vk::F7, true);
  tick(0);
  EXPECT_EQ(0, runs[plain]);
  EXPECT_EQ(1, runs[ctrl]);
  press(gamesim::vk::CONTROL, false);
  press(gamesim::vk::F7, false);
  // Lets the runtime see the release, so that F7 at 200 is a new edge, well past the 50 ms bounce
  // filter. Without it nothing would fire and the checks would prove nothing.
  tick(100);
  press(gamesim::vk::RSHIFT, true);
  press(gamesim::vk::F7, true);
  tick(200);
  EXPECT_EQ(0, runs[plain]);
  EXPECT_EQ(1, runs[ctrl]);
}

// The hotkey and both queued copies of the name collapse into one run. By the tick at 16 the queue
// is empty and the key is merely held, so nothing more runs.
TEST_F(Tick, HotkeyAndQueueInOneTickRunOnce) {
  size_t a = add_counting_action("menu", {F7});
  plinx::queue_push("menu");
  plinx::queue_push("menu");
  plinx::queue_push("nothing_here");
  press(gamesim::vk::F7, true);
  tick(0);
  EXPECT_EQ(1, runs[a]);
  EXPECT_EQ(1u, count("no action `nothing_here` to run"));
  tick(16);
  EXPECT_EQ(1, runs[a]);
}

// Start hooks run once, in the first tick on the home thread; a failing one is logged and
// the next still runs.
TEST_F(Tick, StartHooksRunOnceOnTheHomeThread) {
  std::vector<uint64_t> ran;
  ModContext ctx(rt, 0);
  ctx.on_start([&](ModContext& c) -> Status {
    ran.push_back(c.now_ms());
    return plinx::rt::failed("no world");
  });
  ctx.on_start([&](ModContext& c) -> Status {
    // The added 1 marks the second hook: both run in the tick at 32, which gives 32 and 33.
    ran.push_back(c.now_ms() + 1);
    return Status();
  });
  // Joined before the next tick, so the runtime is used by one thread at a time.
  std::thread other([&] { tick(16); });
  other.join();
  EXPECT_TRUE(ran.empty()) << "a foreign thread's tick runs no hooks";
  tick(32);
  tick(48);
  EXPECT_EQ((std::vector<uint64_t>{32, 33}), ran);
  EXPECT_EQ(1u, count("start hook failed: failed: no world"));
}

// An action that answers ModelStreaming is kept and called again in later ticks until it succeeds
// or 5000 ms have passed since its first try. The waiting line is logged once, not once for each
// retry.
TEST_F(Tick, ModelStreamingIsRetriedUntilTheWaitIsUsedUp) {
  struct Case {
    uint64_t succeed_at;  // 0 = never
  } cases[] = {{1200}, {0}};
  for (const auto& c : cases) {
    // A new runtime for each case keeps the first case's wait and clock out of the second.
    Runtime fresh;
    fresh.home_thread = plinx::rt::current_thread_id();
    int calls = 0;
    fresh.register_action("dress", {}, [&](ActionContext& ctx) -> Status {
      ++calls;
      if (c.succeed_at != 0 && ctx.now_ms >= c.succeed_at) return Status();
      return ErrorKind::ModelStreaming;
    });
    Host::get().clear_debug();
    // Queued once; every call after the first is a retry made by the runtime.
    plinx::queue_push("dress");
    for (uint64_t t = 0; t <= 6000; t += 100) plinx::run_tick(fresh, t);
    EXPECT_EQ(1u, count("action `dress`: waiting for a model to stream in"));
    if (c.succeed_at != 0) {
      EXPECT_EQ(13, calls);  // 0, 100, ..., 1200
      EXPECT_EQ(1u, count("action `dress` done after waiting 1200 ms"));
    } else {
      // The ticks run from 0 to 5000 in steps of 100, which is 5000 / 100 + 1 = 51 calls. The ten
      // ticks after that add none.
      EXPECT_EQ(51, calls);  // up to and including the first tick at 5000 ms
      EXPECT_EQ(1u, count("action `dress` failed: the model did not stream in in time"));
    }
  }
}

TEST_F(Tick, ErrorsAreLoggedAndTheNextActionRuns) {
  rt.register_action("bad", {}, [](ActionContext&) -> Status { return plinx::rt::refused("no free outfit"); });
  size_t good = add_counting_action("good");
  // The failing action is queued first, so the good one shows that the rest of the queue survives
  // an error.
  plinx::queue_push("bad");
  plinx::queue_push("good");
  tick(0);
  EXPECT_EQ(1u, count("action `bad` failed: the game refused: no free outfit"));
  EXPECT_EQ(1, runs[good]);
}

TEST_F(Tick, DuplicateActionNameKeepsTheFirst) {
  size_t first = add_counting_action("menu");
  // Answers Failed and counts nothing, so the single counted run below can come only from the
  // first registration.
  rt.register_action("menu", {}, [](ActionContext&) -> Status { return ErrorKind::Failed; });
  EXPECT_EQ(1u, rt.actions.size());
  ASSERT_EQ(1u, rt.startup_messages.size());
  EXPECT_EQ("action `menu` registered twice; keeping the first", rt.startup_messages[0]);
  plinx::queue_push("menu");
  tick(0);
  EXPECT_EQ(1, runs[first]);
}

// A hotkey pressed during another thread's tick is held for the home thread. Pressed at 10 and
// picked up at 2010 it is 2000 ms old and runs; at 2011 it is 2001 ms old and is dropped with a
// log line.
TEST_F(Tick, ForeignThreadPressesWaitAtMost2000ms) {
  struct Case {
    uint64_t pickup;
    int runs;
    size_t dropped_lines;
  } cases[] = {{2010, 1, 0}, {2011, 0, 1}};
  for (const auto& c : cases) {
    Runtime fresh;
    fresh.home_thread = plinx::rt::current_thread_id();
    int calls = 0;
    fresh.register_action("menu", {F7}, [&](ActionContext&) {
      ++calls;
      return Status();
    });
    fresh.key_sampler = [this](Runtime&) { return keys; };
    Host::get().clear_debug();
    // The home thread ticks first, so it counts as alive when the other thread ticks 10 ms later
    // and does not lose its role.
    plinx::run_tick(fresh, 0);
    press(gamesim::vk::F7, true);
    std::thread other([&] { plinx::run_tick(fresh, 10); });
    other.join();
    // Released before the pickup, so a run there comes from the held press and not from a new
    // edge. It also leaves the key up for the next case.
    press(gamesim::vk::F7, false);
    EXPECT_EQ(0, calls);
    plinx::run_tick(fresh, c.pickup);
    EXPECT_EQ(c.runs, calls) << c.pickup;
    EXPECT_EQ(c.dropped_lines, count("dropped 1 hotkey press(es) queued on another thread for over 2000 ms"));
    auto ls = lines();
    EXPECT_EQ(1, std::count_if(ls.begin(), ls.end(), [](const std::string& l) {
                return l.rfind("the cheat-input handler also ran on thread ", 0) == 0;
              }));
  }
}

// Each round ticks from a new thread 501 ms after the last one, long enough for the newcomer to
// become the home thread.
TEST_F(Tick, SilentHomeThreadIsTakenOverWithAtMostFiveLines) {
  rt.home_thread = 0;  // an early start knows no home thread
  uint64_t t = 0;
  for (int round = 0; round < 8; ++round) {
    std::thread th([&] { tick(t); });
    th.join();
    t += 501;
  }
  auto ls = lines();
  EXPECT_EQ(5, std::count_if(ls.begin(), ls.end(),
                             [](const std::string& l) { return l.rfind("actions now run on thread ", 0) == 0; }));
  // Five limits the log lines, not the takeovers: all eight rounds raise the generation.
  EXPECT_EQ(8u, rt.home_generation);
  // Each thread became the home thread itself, so none was reported as an extra one.
  EXPECT_TRUE(std::none_of(ls.begin(), ls.end(),
                           [](const std::string& l) { return l.rfind("the cheat-input handler also ran", 0) == 0; }));
}

TEST_F(Tick, ProfileReportComesOnlyWithTimingOn) {
  for (bool timing : {true, false}) {
    Runtime fresh;
    fresh.home_thread = plinx::rt::current_thread_id();
    fresh.profiler.report_ms = 10000;
    fresh.profiler.timing = timing;
    fresh.register_action("menu", {}, [](ActionContext&) { return Status(); });
    Host::get().clear_debug();
    plinx::queue_push("menu");
    // 10000 is 625 steps of 16, so one tick lands exactly on the report time. The loop ends one
    // tick later, leaving room for a single report.
    for (uint64_t t = 0; t <= 10016; t += 16) plinx::run_tick(fresh, t);
    auto ls = lines();
    auto header = std::find(ls.begin(), ls.end(), "profile: 2 scope(s) (count, total, mean, min, max; ms)");
    if (!timing) {
      EXPECT_EQ(ls.end(), header);
      continue;
    }
    ASSERT_NE(ls.end(), header);
    // The first tick with scopes is at 0, so the report waits for the first tick at or after 10000.
    ASSERT_EQ(2, ls.end() - header - 1);
    // Joined because the order of the two lines depends on measured times, which differ from run
    // to run.
    std::string both = *(header + 1) + "|" + *(header + 2);
    EXPECT_NE(std::string::npos, both.find("profile: action:menu "));
    EXPECT_NE(std::string::npos, both.find("profile: timers "));
  }
}

// Durations go in as microseconds and come out as milliseconds: 1500 and 500 give a total of
// 2.000, a mean of 1.000, a minimum of 0.500 and a maximum of 1.500.
TEST(ProfileFormat, ReportLineLayout) {
  gamesim::fill_link_record(PLINX_LINK, gamesim::HostOptions{}, gamesim::game_cheat_input_address());
  plinx::rt::record_link_address();
  Host::get().clear_debug();
  plinx::Profiler p;
  p.report_ms = 1000;
  p.record("timers", 1500);
  p.record("timers", 500);
  p.record("action:menu", 2000);
  // The first tick_end starts the period, so 999 prints nothing and 1000 prints the report. The
  // scopes are then emptied for the next period.
  p.tick_end(0);
  p.tick_end(999);
  EXPECT_TRUE(Host::get().debug_lines().empty());
  p.tick_end(1000);
  auto ls = Host::get().debug_lines();
  ASSERT_EQ(3u, ls.size());
  // Equal totals are ordered by name.
  EXPECT_NE(std::string::npos,
            ls[1].find("] profile: action:menu                       1      2.000     2.000     2.000     2.000\r\n"));
  EXPECT_NE(std::string::npos,
            ls[2].find("] profile: timers                            2      2.000     1.000     0.500     1.500\r\n"));
  EXPECT_TRUE(p.scopes().empty());
}

// ---- Scheduler ----

class Schedule : public Tick {
 protected:
  std::vector<std::string> order;
  // Notes the name before the body runs, so a body that looks at order already finds its own entry
  // there. Without a body the task is done after one run.
  uint64_t add(uint64_t due, std::string name, std::function<TaskAnswer(ActionContext&, uint64_t)> body = nullptr) {
    return rt.scheduler.schedule(due, [this, name, body](ActionContext& ctx, uint64_t now) {
      order.push_back(name);
      return body ? body(ctx, now) : TaskAnswer::done();
    });
  }
};

// b and c share a due time and run in the order they were added; a comes after them although it
// was added first. The task due at 1300 stays pending.
TEST_F(Schedule, RunsByDueTimeThenId) {
  add(1000, "a");
  add(900, "b");
  add(900, "c");
  add(1300, "later");
  tick(1200);
  EXPECT_EQ((std::vector<std::string>{"b", "c", "a"}), order);
  EXPECT_EQ(1u, rt.scheduler.pending_count());
}

TEST_F(Schedule, CancelInsideABatch) {
  uint64_t victim = 0, self = 0;
  add(10, "killer", [&](ActionContext& ctx, uint64_t) {
    // victim is captured by reference and still 0 here. It gets its id before the tick, so this
    // cancels a task that is due in the same batch.
    ctx.rt.scheduler.cancel(victim);
    return TaskAnswer::done();
  });
  victim = add(10, "victim");
  self = rt.scheduler.schedule(10, [&](ActionContext& ctx, uint64_t now) {
    order.push_back("self");
    // The cancel outweighs the answer that follows: although the task asks to run again at 15, the
    // tick at 20 does not run it.
    ctx.rt.scheduler.cancel(self);
    return TaskAnswer::again_at(now + 5);
  });
  tick(10);
  tick(20);
  EXPECT_EQ((std::vector<std::string>{"killer", "self"}), order);
  EXPECT_EQ(0u, rt.scheduler.pending_count());
  rt.scheduler.cancel(victim);  // finished ids: nothing happens
  rt.scheduler.cancel(12345);
}

// Due times of 0 are already past, yet neither the repeat nor the child joins the batch being run,
// which would otherwise let a task loop inside one tick. The second repeat brings order to three
// entries and so answers done.
TEST_F(Schedule, AgainInThePastAndNewTasksWaitForTheNextTick) {
  add(0, "repeat",
      [&](ActionContext&, uint64_t) { return order.size() < 3 ? TaskAnswer::again_at(0) : TaskAnswer::done(); });
  add(0, "spawner", [&](ActionContext& ctx, uint64_t) {
    ctx.rt.scheduler.schedule(0, [&](ActionContext&, uint64_t) {
      order.push_back("child");
      return TaskAnswer::done();
    });
    return TaskAnswer::done();
  });
  tick(5);
  EXPECT_EQ((std::vector<std::string>{"repeat", "spawner"}), order);
  tick(6);
  EXPECT_EQ((std::vector<std::string>{"repeat", "spawner", "repeat", "child"}), order);
}

TEST_F(Schedule, RunOnceRetriesAStreamingModel) {
  int calls = 0;
  ModContext(rt, 0).run_once_after(100, "timer", [&](ModContext&) -> Status {
    ++calls;
    return ErrorKind::ModelStreaming;
  });
  // Ticks at 100, 150, ..., 5100 make 5000 / 50 + 1 = 101 calls.
  for (uint64_t t = 0; t <= 6000; t += 50) tick(t);
  // first run at 100, then every tick until 100 + 5000
  EXPECT_EQ(101, calls);
  EXPECT_EQ(1u, count("timer failed: the model did not stream in in time"));
  // Any other error ends the task at once: it is logged and not retried.
  ModContext(rt, 6000).run_once_after(0, "timer", [](ModContext&) -> Status { return plinx::rt::io_error("disk"); });
  tick(6050);
  EXPECT_EQ(1u, count("timer failed: file error: disk"));
}

// The failure at 800 is logged, and the next run still comes at 1200, one period later.
TEST_F(Schedule, RepeatingTaskKeepsItsPeriodThroughFailures) {
  std::vector<uint64_t> runs_at;
  ModContext(rt, 0).repeat_every(400, 400, "tick task", [&](ModContext& ctx) -> Status {
    runs_at.push_back(ctx.now_ms());
    if (runs_at.size() == 2) return plinx::rt::failed("no player");
    return Status();
  });
  for (uint64_t t = 0; t <= 1300; t += 100) tick(t);
  EXPECT_EQ((std::vector<uint64_t>{400, 800, 1200}), runs_at);
  EXPECT_EQ(1u, count("tick task failed: failed: no player"));
}

// A slot holds one planned task: planning another, cancelling and destroying the slot all
// stop the one it held.
TEST_F(Schedule, TaskSlotCancelsOnReplanAndDestruction) {
  std::vector<std::string> ran;
  auto repeat = [&](const char* name) {
    return ModContext(rt, 0).repeat_every(100, 100, name, [&ran, name](ModContext&) {
      ran.push_back(name);
      return Status();
    });
  };
  ModContext ctx(rt, 0);
  {
    plinx::TaskSlot slot;
    slot.plan(ctx, repeat("first"));
    EXPECT_TRUE(slot.planned());
    // Both tasks are due at 100, so the missing "first" shows that planning the second cancelled
    // it.
    slot.plan(ctx, repeat("second"));
    tick(100);
    EXPECT_EQ((std::vector<std::string>{"second"}), ran);
    EXPECT_TRUE(slot.planned());
  }
  tick(200);
  EXPECT_EQ((std::vector<std::string>{"second"}), ran) << "the slot's end cancelled its task";

  plinx::TaskSlot once;
  once.plan(ctx, ModContext(rt, 200).run_once_after(0, "once", [](ModContext&) { return Status(); }));
  EXPECT_TRUE(once.planned());
  tick(300);
  EXPECT_FALSE(once.planned()) << "a task that finished is no longer planned";
  // Planned from time 0, this task is overdue and would run at the next tick; only the cancel
  // keeps it out of ran.
  once.plan(ctx, repeat("third"));
  once.cancel();
  EXPECT_FALSE(once.planned());
  tick(400);
  EXPECT_EQ((std::vector<std::string>{"second"}), ran);
}

// A task may own the record whose slot holds it: the record dies with the task, inside the
// scheduler, for a finished task and for a cancelled one alike.
TEST_F(Schedule, ATaskMayOwnTheSlotThatHoldsIt) {
  struct Record {
    explicit Record(bool* g) : gone(g) {}
    ~Record() { *gone = true; }
    plinx::TaskSlot slot;
    bool* gone;
  };
  for (bool cancel : {false, true}) {
    bool gone = false;
    int runs = 0;
    ModContext ctx(rt, 0);
    plinx::TaskId id;
    {
      auto record = plinx::Shared<Record>::make(&gone);
      auto work = [record, &runs](ModContext&) {
        ++runs;
        return Status();
      };
      id = cancel ? ctx.repeat_every(10, 10, "owner", work) : ctx.run_once_after(10, "owner", work);
      record.borrow()->slot.plan(ctx, id);
    }
    EXPECT_FALSE(gone);
    tick(10);
    // The repeating task would run again at 20; cancelling it after one run keeps the count at 1,
    // as for the one-off task.
    if (cancel) ctx.cancel(id);
    tick(20);
    EXPECT_TRUE(gone) << cancel;
    EXPECT_EQ(1, runs) << cancel;
  }
}

// The callback comes once, with true in the first tick where the condition holds, or with false at
// the deadline. Ticks go on to 2000 to show that it is not called again.
TEST_F(Schedule, PollUntilDeadline) {
  struct Case {
    uint64_t ready_at;
    uint64_t deadline;
    bool want_ready;
    uint64_t done_at;
  } cases[] = {{300, 1000, true, 300}, {5000, 1000, false, 1000}};
  for (const auto& c : cases) {
    bool got = false;
    uint64_t at = 0;
    int done = 0;
    ModContext(rt, 0).poll_until(
        c.deadline, [&](ModContext& ctx) { return ctx.now_ms() >= c.ready_at; },
        [&](ModContext& ctx, bool ready) {
          got = ready;
          at = ctx.now_ms();
          ++done;
        });
    for (uint64_t t = 0; t <= 2000; t += 100) tick(t);
    EXPECT_EQ(1, done);
    EXPECT_EQ(c.want_ready, got);
    EXPECT_EQ(c.done_at, at);
  }
}
