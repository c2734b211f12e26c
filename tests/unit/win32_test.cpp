// Finding Windows functions in the loaded-module list: the walk, export tables, forwarders,
// malformed images and the one-time resolution of the system set, over the simulator's list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/rt/win32.h"
#include "sim/input.h"
#include "sim/loader.h"

namespace win32 = plinx::rt::win32;
using gamesim::Loader;
using gamesim::ModuleExport;
using gamesim::ModuleForwarder;

namespace {

// Each N makes a function of its own whose result tells which export a lookup found.
template <int N>
int answer() {
  return N;
}
template <int N>
void* code() {
  return reinterpret_cast<void*>(&answer<N>);
}
// Only for addresses of functions that take nothing and return int, such as those from code().
int call(void* f) { return reinterpret_cast<int (*)()>(f)(); }

// Each test walks a list of its own; the thread goes back to the process's list after.
class Win32 : public ::testing::Test {
 protected:
  // Lookups read the module list of the calling thread, so the test's own loader must be entered
  // before any of them.
  void SetUp() override { loader.enter_thread(); }
  void TearDown() override { gamesim::enter_library_thread(); }
  Loader loader;
};

TEST_F(Win32, ModulesAreFoundByBaseNameIgnoringAsciiCase) {
  uint64_t kernel = loader.add_module("KERNEL32.DLL", {{"A", code<1>()}});
  uint64_t user = loader.add_module("user32.dll", {{"A", code<2>()}});
  loader.add_module("kernel32.dll", {{"A", code<3>()}});  // the first in load order wins
  struct Case {
    const char* name;
    uint64_t base;
  } cases[] = {
      {"kernel32.dll", kernel},
      {"KERNEL32.DLL", kernel},
      {"Kernel32.Dll", kernel},
      {"USER32.dll", user},
      {"kernel32", 0},
      {"kernel32.dll ", 0},
      {"ernel32.dll", 0},
      {"kernel32.dl", 0},
      {"C:\\Windows\\System32\\KERNEL32.DLL", 0},
      {"xinput1_4.dll", 0},
      {"", 0},
  };
  // A missing module is compared as base 0, so one table holds both hits and misses. Only the bare
  // file name with its extension matches; a path, a missing extension or a trailing blank does
  // not.
  for (const Case& c : cases) {
    auto found = win32::find_module(c.name);
    EXPECT_EQ(c.base, found ? reinterpret_cast<uint64_t>(found->base) : 0) << c.name;
  }
  EXPECT_EQ(0x3000u, win32::find_module("user32.dll")->size);
}

TEST_F(Win32, ExportNamesCompareExactly) {
  uint64_t base = loader.add_module(
      "k.dll", {{"VirtualAlloc", code<1>()}, {"VirtualAllocEx", code<2>()}, {"Beep", code<3>()}, {"", code<4>()}});
  struct Case {
    const char* name;
    int answer;  // 0: not exported
  } cases[] = {{"VirtualAlloc", 1}, {"VirtualAllocEx", 2},     {"Beep", 3},  {"virtualalloc", 0},
               {"VirtualAllo", 0},  {"VirtualAllocExNuma", 0}, {"Beep ", 0}, {"", 0}};
  // The module name is matched without regard to case, as K.DLL below shows, but export names are
  // not. The export with the empty name cannot be found by name; ForwarderTexts reaches such an
  // export by its ordinal.
  auto module = *win32::find_module("k.dll");
  for (const Case& c : cases) {
    void* f = win32::find_export("K.DLL", c.name);
    if (c.answer == 0) {
      EXPECT_EQ(nullptr, f) << c.name;
      continue;
    }
    ASSERT_NE(nullptr, f) << c.name;
    auto at = reinterpret_cast<uint64_t>(f);
    // The address lies in the image and is not that of answer<N> itself, yet calling it gives N.
    EXPECT_TRUE(at > base && at < base + module.size) << c.name;  // the module's own code
    EXPECT_EQ(c.answer, call(f)) << c.name;
    // Starting from a module already found must lead to the same address as starting from its
    // name.
    EXPECT_EQ(f, win32::module_export(module, c.name));
  }
  EXPECT_EQ(nullptr, win32::find_export("absent.dll", "Beep"));
}

TEST_F(Win32, ForwardersAreFollowedFiveTimesAtMost) {
  // hop0.F -> HOP1.F -> ... -> hop6.dll, which has the code.
  for (int i = 0; i < 6; ++i)
    loader.add_module("hop" + std::to_string(i) + ".dll", {}, {{"F", "HOP" + std::to_string(i + 1) + ".F"}});
  loader.add_module("hop6.dll", {{"F", code<6>()}});
  // From hop1 the forwards lead to hop2, 3, 4, 5 and 6, which makes five steps and is just
  // allowed. Starting at hop0 adds a sixth.
  void* five = win32::find_export("hop1.dll", "F");
  ASSERT_NE(nullptr, five);
  EXPECT_EQ(6, call(five));
  // Following forwarders gives the final module's own address, not one in a module on the way.
  EXPECT_EQ(five, win32::find_export("hop6.dll", "F"));
  EXPECT_EQ(nullptr, win32::find_export("hop0.dll", "F"));  // six steps
}

TEST_F(Win32, ForwarderTexts) {
  // Ordinals count from 1 in this order: #2 is the export without a name, #3 is Three, and #4 lies
  // one past the end.
  loader.add_module("target.dll", {{"One", code<1>()}, {"", code<2>()}, {"Three", code<3>()}});
  // A forwarder text is a module, a dot, and a function name or # with an ordinal. The module may
  // be written with or without .dll and in any case. Self, Ping and Pong lead back to themselves,
  // so the lookup has to give up on them instead of following them forever.
  loader.add_module("fwd.dll", {},
                    {{"ByName", "target.One"},
                     {"ByOrdinal", "target.#2"},
                     {"WithExtension", "target.dll.Three"},
                     {"UpperCase", "TARGET.One"},
                     {"OrdinalTooBig", "target.#4"},
                     {"OrdinalNotDigits", "target.#2x"},
                     {"NotLoaded", "absent.One"},
                     {"NoSuchName", "target.Four"},
                     {"NoDot", "targetOne"},
                     {"NoFunction", "target."},
                     {"NoModule", ".One"},
                     {"Self", "fwd.Self"},
                     {"Ping", "fwd.Pong"},
                     {"Pong", "fwd.Ping"}});
  struct Case {
    const char* name;
    int answer;
  } cases[] = {{"ByName", 1},           {"ByOrdinal", 2}, {"WithExtension", 3}, {"UpperCase", 1}, {"OrdinalTooBig", 0},
               {"OrdinalNotDigits", 0}, {"NotLoaded", 0}, {"NoSuchName", 0},    {"NoDot", 0},     {"NoFunction", 0},
               {"NoModule", 0},         {"Self", 0},      {"Ping", 0}};
  for (const Case& c : cases) {
    void* f = win32::find_export("fwd.dll", c.name);
    if (c.answer == 0) {
      EXPECT_EQ(nullptr, f) << c.name;
    } else {
      ASSERT_NE(nullptr, f) << c.name;
      EXPECT_EQ(c.answer, call(f)) << c.name;
    }
  }
}

// Entries are linked at offset 0: forward link, then back link.
void set_forward_link(void* entry, const void* next) { std::memcpy(entry, &next, sizeof(next)); }

TEST_F(Win32, TheWalkStopsAtLoopsAndNullLinks) {
  // Lost names are what make a walk go round: a found name ends it early, while a lost one has to
  // be searched for until the loop is noticed. With c.dll bent back to b.dll the walk sees a, b, c
  // and then b again, and never gets to d. No list holds e.dll, so it stands for a module that was
  // never loaded.
  struct Case {
    const char* bend;  // the entry whose forward link is bent
    const char* to;    // its new target; null for a null link
    std::vector<const char*> found, lost;
  } cases[] = {
      {"c.dll", "b.dll", {"a.dll", "b.dll", "c.dll"}, {"d.dll", "e.dll"}},
      {"a.dll", "a.dll", {"a.dll"}, {"b.dll", "e.dll"}},
      {"b.dll", nullptr, {"a.dll", "b.dll"}, {"c.dll", "e.dll"}},
  };
  for (const Case& c : cases) {
    // A fresh list for each case, since the bent link stays bent.
    Loader bent;
    for (const char* name : {"a.dll", "b.dll", "c.dll", "d.dll"}) bent.add_module(name, {{"F", code<1>()}});
    set_forward_link(bent.entry(c.bend), c.to != nullptr ? bent.entry(c.to) : nullptr);
    bent.enter_thread();
    for (const char* name : c.found) EXPECT_TRUE(win32::find_module(name).has_value()) << c.bend << " " << name;
    for (const char* name : c.lost) EXPECT_FALSE(win32::find_module(name).has_value()) << c.bend << " " << name;
    // Back to the fixture's list before bent goes out of scope, so the thread does not keep using
    // a list that is gone.
    loader.enter_thread();
  }
}

TEST_F(Win32, EmptyOrMissingLoaderData) {
  EXPECT_FALSE(win32::find_module("kernel32.dll"));  // nothing loaded
  loader.add_module("kernel32.dll", {{"F", code<1>()}});
  ASSERT_TRUE(win32::find_module("kernel32.dll"));
  // Thread block -> environment block (0x60) -> loader data (0x18).
  auto teb = const_cast<unsigned char*>(static_cast<const unsigned char*>(loader.thread_block()));
  unsigned char* peb;
  // The environment block's address is read before either link is cleared, because the second
  // round wipes the field it comes from.
  std::memcpy(&peb, teb + 0x60, 8);
  // Each link is cleared alone and then put back, so every round tests one missing link in a chain
  // that is otherwise whole. The lookup after the loop shows that both were restored.
  for (unsigned char* field : {peb + 0x18, teb + 0x60}) {
    void* saved;
    std::memcpy(&saved, field, 8);
    std::memset(field, 0, 8);
    EXPECT_FALSE(win32::find_module("kernel32.dll"));
    EXPECT_EQ(nullptr, win32::find_export("kernel32.dll", "F"));
    std::memcpy(field, &saved, 8);
  }
  EXPECT_TRUE(win32::find_module("kernel32.dll"));
}

TEST_F(Win32, AtMost4096EntriesAreLookedAt) {
  uint64_t image = loader.add_module("image.dll", {{"F", code<1>()}});
  auto base = reinterpret_cast<const void*>(image);
  // The entries share one image, so thousands of them need no image of their own. image.dll is the
  // first entry, which makes m4095.dll number 4096 and m4096.dll one too many.
  for (int i = 1; i <= 4096; ++i) loader.add_entry("m" + std::to_string(i) + ".dll", base, 0x3000);
  EXPECT_TRUE(win32::find_module("m4095.dll"));  // the 4096th entry
  EXPECT_FALSE(win32::find_module("m4096.dll"));
  // The entry's name finds the module and its base finds the exports, so F is there under a name
  // the image was not built with.
  EXPECT_NE(nullptr, win32::find_export("m1.dll", "F"));
}

// ---- Malformed images: every table is checked against the image's size ----

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  // Copying avoids any alignment demand on the offset. The fields are little-endian, and so must
  // be the machine running the test.
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void set16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

TEST_F(Win32, MalformedImagesGiveNothing) {
  // Exports in ordinal order Good, Other, then the forwarder Fwd; names sorted Fwd, Good, Other.
  const auto good = gamesim::build_pe_image("bad.dll", {{"Good", code<1>()}, {"Other", code<2>()}},
                                            {{"Fwd", "bad0.Good"}});  // the intact copy
  const uint32_t size = static_cast<uint32_t>(good.size());
  // The optional header follows the 4-byte signature and the 20-byte file header, hence 24. Below,
  // opt + 112 and opt + 116 hold the export directory's offset and size, and opt + 56 holds the
  // image's size.
  const uint32_t nt = gamesim::PE_NT_HEADERS, opt = nt + 24, dir = gamesim::PE_EXPORT_DIRECTORY;
  // These are read from the intact image so that a case can spoil one entry. Functions are in
  // ordinal order, so Good is at functions + 0 and Fwd at functions + 8. Names are sorted, so Good
  // is at names + 4 and its ordinal at ordinals + 2.
  const uint32_t functions = u32(good, dir + 28), names = u32(good, dir + 32), ordinals = u32(good, dir + 36);
  using Bytes = std::vector<uint8_t>;
  // Each case spoils one field and looks up the export that depends on it; a null lookup marks the
  // intact image. The huge values are there to catch 32-bit overflow: 0x40000001 entries of 4
  // bytes wrap round to 4 bytes, and 0xFFFFFFFC plus a table's size wraps to a small offset. Both
  // would pass a check done in 32 bits. A directory size of 39 is one byte less than the directory
  // needs, and ordinal 3 is one past the last of three functions.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    const char* lookup;
  } cases[] = {
      {"intact", [](Bytes&) {}, nullptr},
      {"no MZ", [](Bytes& b) { b[0] = 'X'; }, "Good"},
      {"NT headers past the end", [&](Bytes& b) { set32(b, 0x3C, size - 16); }, "Good"},
      {"NT headers offset huge", [](Bytes& b) { set32(b, 0x3C, 0xFFFFFFF0); }, "Good"},
      {"no PE signature", [&](Bytes& b) { b[nt + 1] = 'X'; }, "Good"},
      {"32-bit optional header", [&](Bytes& b) { set16(b, opt, 0x10B); }, "Good"},
      {"optional header too short", [&](Bytes& b) { set16(b, nt + 20, 0x70); }, "Good"},
      {"no data directories", [&](Bytes& b) { set32(b, opt + 108, 0); }, "Good"},
      {"no export directory", [&](Bytes& b) { set32(b, opt + 112, 0); }, "Good"},
      {"directory past the end", [&](Bytes& b) { set32(b, opt + 112, size - 20); }, "Good"},
      {"directory too short", [&](Bytes& b) { set32(b, opt + 116, 39); }, "Good"},
      {"headers' SizeOfImage cuts the directory", [&](Bytes& b) { set32(b, opt + 56, dir + 20); }, "Good"},
      {"function table past the end", [&](Bytes& b) { set32(b, dir + 28, size - 8); }, "Good"},
      {"function count huge", [&](Bytes& b) { set32(b, dir + 20, 0x40000001); }, "Good"},
      {"name count huge", [&](Bytes& b) { set32(b, dir + 24, 0x40000001); }, "Good"},
      {"name table past the end", [&](Bytes& b) { set32(b, dir + 32, 0xFFFFFFFC); }, "Good"},
      {"ordinal table past the end", [&](Bytes& b) { set32(b, dir + 36, size - 2); }, "Good"},
      {"name outside the image", [&](Bytes& b) { set32(b, names + 4, size + 64); }, "Good"},
      {"name unterminated at the end",
       [&](Bytes& b) {
         // The name fills the last four bytes and leaves no room for its terminating zero. To
         // accept it, a comparison would have to read past the image.
         std::memcpy(b.data() + size - 4, "Good", 4);
         set32(b, names + 4, size - 4);
       },
       "Good"},
      {"ordinal beyond the functions", [&](Bytes& b) { set16(b, ordinals + 2, 3); }, "Good"},
      {"function outside the image", [&](Bytes& b) { set32(b, functions, 0xFFFFFF00); }, "Good"},
      {"function at zero", [&](Bytes& b) { set32(b, functions, 0); }, "Good"},
      {"forwarder unterminated at the end",
       [&](Bytes& b) {
         // An address inside the export directory is a forwarder text, one outside it is code. The
         // directory has to be stretched, or the text at the end would be taken for a function.
         set32(b, opt + 116, size - dir);  // the directory reaches the end
         std::memset(b.data() + size - 8, 'x', 8);
         set32(b, functions + 8, size - 8);
       },
       "Fwd"},
  };
  int serial = 0;
  for (const Case& c : cases) {
    // Spoiling a copy keeps the damage of one case out of the next.
    Bytes bytes = good;
    c.spoil(bytes);
    std::string name = "bad" + std::to_string(serial++) + ".dll";
    loader.add_image(name, bytes);
    if (c.lookup == nullptr) {
      // The intact case must stay first: the forwarder names bad0, so it only resolves if the
      // first image gets that name. Inserting a case before it would break Fwd.
      ASSERT_EQ("bad0.dll", name);
      for (const char* f : {"Good", "Fwd", "Other"}) ASSERT_NE(nullptr, win32::find_export(name, f)) << f;
      EXPECT_EQ(1, call(win32::find_export(name, "Good")));
      EXPECT_EQ(1, call(win32::find_export(name, "Fwd")));
      EXPECT_EQ(2, call(win32::find_export(name, "Other")));
    } else {
      EXPECT_EQ(nullptr, win32::find_export(name, c.lookup)) << c.what;
    }
  }
  // A list entry whose SizeOfImage does not even cover the headers.
  uint64_t base = loader.add_image("short.dll", good);
  // The same image under an entry that gives a size of 0x100. The lookup through short.dll
  // succeeds, so the entry's size alone makes this one fail.
  loader.add_entry("short_entry.dll", reinterpret_cast<const void*>(base), 0x100);
  EXPECT_NE(nullptr, win32::find_export("short.dll", "Good"));
  EXPECT_EQ(nullptr, win32::find_export("short_entry.dll", "Good"));
}

TEST_F(Win32, CachedExportKeepsItsAnswer) {
  loader.add_module("pad.dll", {{"Get", code<7>()}});
  void* real = win32::find_export("pad.dll", "Get");
  // A cell starts at 0, meaning not looked up yet. The first call leaves either the address or
  // CELL_MISSING in it, and later calls answer from that.
  std::atomic<uintptr_t> cell{0};
  EXPECT_EQ(real, win32::cached_export(cell, "pad.dll", "Get"));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(real), cell.load());
  std::atomic<uintptr_t> missing{0};
  EXPECT_EQ(nullptr, win32::cached_export(missing, "pad.dll", "Set"));
  EXPECT_EQ(win32::CELL_MISSING, missing.load());
  // A cell that says missing is believed: no second lookup.
  std::atomic<uintptr_t> known_missing{win32::CELL_MISSING};
  EXPECT_EQ(nullptr, win32::cached_export(known_missing, "pad.dll", "Get"));
}

// ---- The one-time resolution ----

TEST(Win32Once, OthersWaitForTheFirstAttemptAndShareItsOutcome) {
  // Success and failure are both final, so each has to be shared by the waiting callers in the
  // same way.
  for (bool outcome : {true, false}) {
    std::atomic<uint8_t> state{win32::ONCE_UNTRIED};
    std::atomic<int> attempts{0}, finished{0};
    std::atomic<bool> release{false};
    std::thread first([&] {
      EXPECT_EQ(outcome, win32::run_once(state, [&] {
                  // The attempt is held open until release is set, which gives the other callers
                  // time to arrive while it is running.
                  attempts++;
                  while (!release.load()) std::this_thread::yield();
                  return outcome;
                }));
    });
    while (state.load() != win32::ONCE_RUNNING) std::this_thread::yield();
    // Started only once the state says running, so none of these threads can become the first
    // caller.
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
      waiters.emplace_back([&] {
        EXPECT_EQ(outcome, win32::run_once(state, [&] {
                    attempts++;
                    // The opposite outcome: a waiter that wrongly made its own attempt would show
                    // up in its result as well as in the count.
                    return !outcome;
                  }));
        finished++;
      });
    // Time for a caller that does not wait to return. On a slow machine the check may notice less,
    // but it cannot fail by mistake.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0, finished.load()) << "a caller returned while the lookup was in progress";
    release = true;
    // Joined before counting, so no attempt can still be under way when the count is read.
    first.join();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(1, attempts.load());
    EXPECT_EQ(outcome ? win32::ONCE_READY : win32::ONCE_FAILED, state.load());
    // Settled for good, either way.
    EXPECT_EQ(outcome, win32::run_once(state, [&] {
                attempts++;
                return !outcome;
              }));
    EXPECT_EQ(1, attempts.load());
  }
}

// Modules shaped like kernelbase/kernel32/user32, each set member returning its index + 1.
std::vector<ModuleExport> set_exports(bool kernel, const char* without = "") {
  // Template arguments must be constants, so this table turns a run-time index i into code<i +
  // 1>(). It needs an entry for each system function; a new one in the enumeration needs a new one
  // here.
  static void* const codes[] = {code<1>(), code<2>(), code<3>(),  code<4>(),  code<5>(),  code<6>(), code<7>(),
                                code<8>(), code<9>(), code<10>(), code<11>(), code<12>(), code<13>()};
  std::vector<ModuleExport> out;
  for (uint32_t i = 0; i < win32::SYSTEM_FUNCTION_COUNT; ++i) {
    std::string name(win32::system_function_name(static_cast<win32::SystemFunction>(i)));
    // The enumeration lists the kernel functions first, and everything from
    // SYS_GET_ASYNC_KEY_STATE on belongs to user32. A kernel function added after that point would
    // end up in the wrong module.
    bool is_kernel = i < win32::SYS_GET_ASYNC_KEY_STATE;
    if (is_kernel == kernel && name != without) out.push_back({name, codes[i]});
  }
  return out;
}

TEST_F(Win32, KernelbaseFirstThenKernel32ForEachName) {
  // kernel32 is loaded first and has every kernel function. Results from kernelbase therefore show
  // that the preference is by module name and not by load order, and the one name kernelbase lacks
  // shows that the choice is made for each function.
  loader.add_module("KERNEL32.DLL", set_exports(true));
  loader.add_module("KERNELBASE.dll", set_exports(true, "GetEnvironmentVariableW"));
  loader.add_module("USER32.dll", set_exports(false));
  win32::SystemFunctionSet set;
  const win32::SystemFunctions* f = win32::resolve_system_functions(set);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(win32::ONCE_READY, set.state.load());
  // Reads the structure as an array of pointers. This holds as long as it has nothing but function
  // pointers in the order of the enumeration; the calls below, each expected to return i + 1,
  // would expose a swapped pair.
  auto fns = reinterpret_cast<void* const*>(f);
  for (uint32_t i = 0; i < win32::SYSTEM_FUNCTION_COUNT; ++i) {
    auto which = static_cast<win32::SystemFunction>(i);
    std::string name(win32::system_function_name(which));
    const char* from = i >= win32::SYS_GET_ASYNC_KEY_STATE              ? "user32.dll"
                       : which == win32::SYS_GET_ENVIRONMENT_VARIABLE_W ? "kernel32.dll"
                                                                        : "kernelbase.dll";
    EXPECT_EQ(win32::find_export(from, name), fns[i]) << name;
    // The cell and the structure must hold the same address, since either can be used to get at a
    // function.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fns[i]), set.cells[i].load()) << name;
    EXPECT_EQ(static_cast<int>(i + 1), call(fns[i])) << name;
  }
}

TEST_F(Win32, OneMissingFunctionFailsTheSetForGood) {
  struct Case {
    const char* what;
    std::function<void(Loader&)> load;
    // The function whose cell must end up marked as missing.
    win32::SystemFunction missing;
  } cases[] = {
      {"forwarded to kernelbase, which lacks it",
       [](Loader& l) {
         // kernelbase is asked first and has no VirtualProtect. kernel32 does name it, but its
         // forwarder leads back to kernelbase, so there is nothing to find.
         l.add_module("kernel32.dll", set_exports(true, "VirtualProtect"),
                      {{"VirtualProtect", "KERNELBASE.VirtualProtect"}});
         l.add_module("kernelbase.dll", set_exports(true, "VirtualProtect"));
         l.add_module("user32.dll", set_exports(false));
       },
       win32::SYS_VIRTUAL_PROTECT},
      {"no user32", [](Loader& l) { l.add_module("kernelbase.dll", set_exports(true)); },
       win32::SYS_GET_ASYNC_KEY_STATE},
      {"user32 without CallWindowProcW",
       [](Loader& l) {
         l.add_module("kernelbase.dll", set_exports(true));
         l.add_module("user32.dll", set_exports(false, "CallWindowProcW"));
       },
       win32::SYS_CALL_WINDOW_PROC_W},
  };
  for (const Case& c : cases) {
    Loader list;
    c.load(list);
    list.enter_thread();
    win32::SystemFunctionSet set;
    EXPECT_EQ(nullptr, win32::resolve_system_functions(set)) << c.what;
    EXPECT_EQ(win32::ONCE_FAILED, set.state.load()) << c.what;
    EXPECT_EQ(win32::CELL_MISSING, set.cells[c.missing].load()) << c.what;
    // One failure does not wipe what was found: VirtualAlloc keeps its address. Being greater than
    // CELL_MISSING rules out both the untried 0 and the missing mark.
    EXPECT_GT(set.cells[win32::SYS_VIRTUAL_ALLOC].load(), win32::CELL_MISSING) << c.what;
    // Loading the module later changes nothing.
    list.add_module("user32.dll", set_exports(false));
    list.add_module("kernel32.dll", set_exports(true));
    EXPECT_EQ(nullptr, win32::resolve_system_functions(set)) << c.what;
    // The thread must leave this list before it goes out of scope at the end of the pass.
    loader.enter_thread();
  }
}

// ---- The simulator's system, found as the library finds it ----

class SimulatedSystem : public ::testing::Test {
 protected:
  // These tests use the process's own module list and its one shared set, so what they change has
  // to be put back.
  void SetUp() override { gamesim::enter_library_thread(); }
  // Key state outlives a test; a key left down would be seen by the next one.
  void TearDown() override { gamesim::release_all_keys(); }
};

TEST_F(SimulatedSystem, TheLibrarySetIsFoundWithUser32GoingOnToWin32u) {
  const win32::SystemFunctions* f = win32::system_functions();
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(f, win32::system_functions());
  auto fns = reinterpret_cast<void* const*>(f);
  for (uint32_t i = 0; i < win32::SYSTEM_FUNCTION_COUNT; ++i) {
    auto which = static_cast<win32::SystemFunction>(i);
    std::string name(win32::system_function_name(which));
    // user32 forwards GetForegroundWindow to win32u under another name, so the address to expect
    // is the one in win32u. The other functions come straight from user32 or kernelbase.
    void* expected = which == win32::SYS_GET_FOREGROUND_WINDOW
                         ? win32::find_export("win32u.dll", "NtUserGetForegroundWindow")
                     : i >= win32::SYS_GET_ASYNC_KEY_STATE ? win32::find_export("user32.dll", name)
                                                           : win32::find_export("kernelbase.dll", name);
    ASSERT_NE(nullptr, expected) << name;
    EXPECT_EQ(expected, fns[i]) << name;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(expected), win32::system_function_cell(which)) << name;
  }
  // kernel32 forwards to kernelbase.
  EXPECT_EQ(f->virtual_alloc, win32::find_export("kernel32.dll", "VirtualAlloc"));
}

TEST_F(SimulatedSystem, RacingThreadsGetOneSet) {
  // A set of its own, because the process's set may be resolved already and would leave nothing to
  // race for.
  win32::SystemFunctionSet set;
  std::atomic<bool> go{false};
  std::vector<const win32::SystemFunctions*> got(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      // The module list belongs to the thread, so a new thread has to enter the library's list
      // before it can find anything.
      gamesim::enter_library_thread();
      while (!go.load()) std::this_thread::yield();
      // Each thread writes only its own element and the vector is not resized, so the results need
      // no lock. They are read after the joins.
      got[i] = win32::resolve_system_functions(set);
    });
  go = true;
  for (auto& t : threads) t.join();
  ASSERT_NE(nullptr, got[0]);
  for (auto* g : got) EXPECT_EQ(got[0], g);
  // Two separate sets with equal contents: resolving again from the same modules gives the same
  // addresses.
  EXPECT_EQ(0, std::memcmp(got[0], win32::system_functions(), sizeof(win32::SystemFunctions)));
}

using namespace plinx::winabi;

TEST_F(SimulatedSystem, VirtualMemoryBehavesLikeWindows) {
  const win32::SystemFunctions& f = *win32::system_functions();
  // Sizes are rounded up to whole 4096-byte pages, so 10000 bytes take three and p[9999] lies in
  // the last.
  auto* p = static_cast<unsigned char*>(
      f.virtual_alloc(nullptr, 10000, WIN_MEM_COMMIT | WIN_MEM_RESERVE, WIN_PAGE_READWRITE));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 65536);
  EXPECT_EQ(0, p[9999]);
  p[0] = 42;
  uint32_t old = 0;
  EXPECT_TRUE(f.virtual_protect(p, 10000, WIN_PAGE_EXECUTE_READ, &old));
  EXPECT_EQ(WIN_PAGE_READWRITE, old);
  // One byte at 5000 changes the whole page from 4096 to 8191. The old protection reported is the
  // one set by the call before.
  EXPECT_TRUE(f.virtual_protect(p + 5000, 1, WIN_PAGE_READWRITE, &old));
  EXPECT_EQ(WIN_PAGE_EXECUTE_READ, old);
  // The place for the old protection is required; without it the call fails.
  EXPECT_FALSE(f.virtual_protect(p, 4096, WIN_PAGE_READONLY, nullptr));
  EXPECT_FALSE(f.virtual_protect(p, 4096, 0x3, &old));  // two protections at once
  EXPECT_TRUE(f.flush_instruction_cache(f.get_current_process(), p, 10000));
  // Releasing takes the exact address that was allocated and size 0, and it works only once.
  EXPECT_FALSE(f.virtual_free(p + 4096, 0, WIN_MEM_RELEASE));  // not the region's base
  EXPECT_TRUE(f.virtual_free(p, 0, WIN_MEM_RELEASE));
  EXPECT_FALSE(f.virtual_free(p, 0, WIN_MEM_RELEASE));

  // Reserve, commit a page inside, decommit it, commit again: fresh zeroes.
  auto* r = static_cast<unsigned char*>(f.virtual_alloc(nullptr, 65536, WIN_MEM_RESERVE, WIN_PAGE_NOACCESS));
  ASSERT_NE(nullptr, r);
  // The 100 bytes at 4100 lie in the page that starts at 4096, so that page is committed and its
  // start is returned, not the address asked for.
  EXPECT_EQ(r + 4096, f.virtual_alloc(r + 4100, 100, WIN_MEM_COMMIT, WIN_PAGE_READWRITE));
  r[4100] = 7;
  EXPECT_EQ(r + 4096, f.virtual_alloc(r + 4096, 4096, WIN_MEM_COMMIT, WIN_PAGE_READWRITE));
  EXPECT_EQ(7, r[4100]);  // committing again keeps the contents
  // Decommitting drops the contents but keeps the address range reserved, so the same page can be
  // committed again and then reads as zero.
  EXPECT_TRUE(f.virtual_free(r + 4096, 4096, WIN_MEM_DECOMMIT));
  EXPECT_EQ(r + 4096, f.virtual_alloc(r + 4096, 4096, WIN_MEM_COMMIT, WIN_PAGE_READWRITE));
  EXPECT_EQ(0, r[4100]);
  EXPECT_EQ(nullptr, f.virtual_alloc(r + 65536, 4096, WIN_MEM_COMMIT, WIN_PAGE_READWRITE));  // outside it
  EXPECT_TRUE(f.virtual_free(r, 0, WIN_MEM_RELEASE));

  // At an exact address: once, then the place is taken.
  EXPECT_EQ(r, f.virtual_alloc(r, 4096, WIN_MEM_COMMIT | WIN_MEM_RESERVE, WIN_PAGE_READWRITE));
  EXPECT_EQ(nullptr, f.virtual_alloc(r, 4096, WIN_MEM_COMMIT | WIN_MEM_RESERVE, WIN_PAGE_READWRITE));
  EXPECT_TRUE(f.virtual_free(r, 0, WIN_MEM_RELEASE));
  EXPECT_EQ(nullptr, f.virtual_alloc(nullptr, 0, WIN_MEM_COMMIT, WIN_PAGE_READWRITE));
}

TEST_F(SimulatedSystem, ProcessAndEnvironment) {
  const win32::SystemFunctions& f = *win32::system_functions();
  EXPECT_EQ(reinterpret_cast<void*>(intptr_t{-1}), f.get_current_process());
  EXPECT_EQ(static_cast<uint32_t>(getpid()), f.get_current_process_id());
  // The literal is split because the e after \x9F is a hex digit and would be read as part of the
  // escape.
  setenv("PLINX_SIM_TEST_VALUE",
         "gr\xC3\xBC\xC3\x9F"
         "e \xF0\x9F\x91\x95",
         1);
  const std::u16string want = u"gr\u00FC\u00DFe \U0001F455";  // 8 UTF-16 units
  char16_t buffer[32];
  for (const char16_t* name : {u"PLINX_SIM_TEST_VALUE", u"plinx_sim_test_value"}) {
    // A buffer of 8 units has no room for the terminating zero, so the result is the size needed,
    // 9, which counts the zero. With room enough, the result is 8, without it. A caller tells the
    // two apart by comparing with the buffer's size.
    EXPECT_EQ(want.size() + 1, f.get_environment_variable_w(name, buffer, static_cast<uint32_t>(want.size())));
    EXPECT_EQ(want.size() + 1, f.get_environment_variable_w(name, nullptr, 0));
    EXPECT_EQ(want.size(), f.get_environment_variable_w(name, buffer, 32));
    EXPECT_EQ(want, std::u16string(buffer));
  }
  // A name that is only the beginning of a variable's name does not find it.
  EXPECT_EQ(0u, f.get_environment_variable_w(u"PLINX_SIM_TEST_VALU", buffer, 32));
  unsetenv("PLINX_SIM_TEST_VALUE");
  EXPECT_EQ(0u, f.get_environment_variable_w(u"PLINX_SIM_TEST_VALUE", buffer, 32));
}

TEST_F(SimulatedSystem, KeysAndWindows) {
  const win32::SystemFunctions& f = *win32::system_functions();
  using gamesim::vk::F7, gamesim::vk::SHIFT, gamesim::vk::LSHIFT;
  EXPECT_EQ(0, f.get_async_key_state(F7));
  gamesim::set_key_down(F7, true);
  // The high bit means the key is down. The low bit reports a press since the last call and is
  // cleared by reading it, so the second look gives 0x8000.
  EXPECT_EQ(int16_t(0x8001), f.get_async_key_state(F7));  // down, and pressed since the last look
  EXPECT_EQ(int16_t(0x8000), f.get_async_key_state(F7));
  gamesim::set_key_down(F7, false);
  EXPECT_EQ(0, f.get_async_key_state(F7));
  gamesim::set_key_down(LSHIFT, true);
  // The left key also counts as the general shift key. It is left down here and released in
  // TearDown.
  EXPECT_NE(0, f.get_async_key_state(SHIFT) & 0x8000);
  // Codes outside 0 to 255 give 0 and must not be used as an index.
  EXPECT_EQ(0, f.get_async_key_state(-1));
  EXPECT_EQ(0, f.get_async_key_state(256));

  void* game = reinterpret_cast<void*>(gamesim::game_window());
  void* other = reinterpret_cast<void*>(gamesim::other_window());
  EXPECT_EQ(game, f.get_foreground_window());
  uint32_t pid = 0;
  // The result is the window's thread, with 0 for no such window; the process is written through
  // the pointer.
  EXPECT_NE(0u, f.get_window_thread_process_id(game, &pid));
  EXPECT_EQ(static_cast<uint32_t>(getpid()), pid);
  gamesim::set_foreground_window(gamesim::other_window());
  EXPECT_EQ(other, f.get_foreground_window());
  EXPECT_NE(0u, f.get_window_thread_process_id(other, &pid));
  EXPECT_NE(static_cast<uint32_t>(getpid()), pid);
  // The foreground window is shared by the tests, so the game's window is put back in front.
  gamesim::set_foreground_window(gamesim::game_window());
  EXPECT_EQ(0u, f.get_window_thread_process_id(reinterpret_cast<void*>(0x1234), &pid));
}

// A window procedure is a plain function with no place for a context, so the previous procedure
// and the messages seen have to be globals.
win32::WindowProc* g_previous = nullptr;
std::vector<uint32_t> g_seen_by_subclass;
intptr_t subclass(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  g_seen_by_subclass.push_back(message);
  // Returning here keeps the message from the previous procedure. Everything else is passed on
  // with its arguments unchanged.
  if (message == 0x100 && wparam == gamesim::vk::F7) return 1;  // swallowed
  return win32::system_functions()->call_window_proc_w(g_previous, window, message, wparam, lparam);
}

TEST_F(SimulatedSystem, SubclassingTheGameWindow) {
  const win32::SystemFunctions& f = *win32::system_functions();
  void* game = reinterpret_cast<void*>(gamesim::game_window());
  // Both records may hold messages from earlier, and the counts below must cover only this test.
  gamesim::clear_game_window_messages();
  g_seen_by_subclass.clear();
  constexpr int GWLP_WNDPROC = -4;
  // The previous procedure must be stored before the new one is installed, because subclass passes
  // messages on through it from its first call.
  g_previous = reinterpret_cast<win32::WindowProc*>(f.get_window_long_ptr_w(game, GWLP_WNDPROC));
  ASSERT_NE(nullptr, g_previous);
  EXPECT_EQ(reinterpret_cast<intptr_t>(g_previous),
            f.set_window_long_ptr_w(game, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&subclass)));
  EXPECT_EQ(reinterpret_cast<intptr_t>(&subclass), f.get_window_long_ptr_w(game, GWLP_WNDPROC));
  EXPECT_EQ(1, gamesim::send_window_message(gamesim::game_window(), 0x100, gamesim::vk::F7, 0));
  // Not the swallowed key, so it goes on to the game's own procedure. The subclass sees both
  // messages, the game only this one.
  gamesim::send_window_message(gamesim::game_window(), 0x100, 0x41, 5);
  EXPECT_EQ((std::vector<uint32_t>{0x100, 0x100}), g_seen_by_subclass);
  auto reached = gamesim::game_window_messages();
  ASSERT_EQ(1u, reached.size());
  EXPECT_EQ(0x41u, reached[0].wparam);
  EXPECT_EQ(5, reached[0].lparam);
  // Put back; another process's window cannot be changed.
  EXPECT_EQ(reinterpret_cast<intptr_t>(&subclass),
            f.set_window_long_ptr_w(game, GWLP_WNDPROC, reinterpret_cast<intptr_t>(g_previous)));
  void* other = reinterpret_cast<void*>(gamesim::other_window());
  // A result of 0 means failure here, where the call on the game's window returned the procedure
  // it replaced.
  EXPECT_EQ(0, f.set_window_long_ptr_w(other, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&subclass)));
  EXPECT_EQ(0, f.get_window_long_ptr_w(other, GWLP_WNDPROC));
  EXPECT_EQ(0, f.call_window_proc_w(nullptr, game, 0x100, 0, 0));
}

}  // namespace
