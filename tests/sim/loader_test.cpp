// The loaded-module list the library walks. On Linux: every host entry point points the
// calling thread at the simulator's list. On Windows: the library's lookup against the real
// loader, compared with what Windows' own GetProcAddress answers.
#include <cstdint>

#if defined(_WIN32)

// The library's lookup code itself (the hosted build linked into this program): the DLL
// does not show it. Before <windows.h>, whose macros would rename the library's constants.
#include "framework/rt/win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace win32 = plinx::rt::win32;

namespace {

void* windows_answer(const char* module, const char* name) {
  HMODULE m = GetModuleHandleA(module);
  return m != nullptr ? reinterpret_cast<void*>(GetProcAddress(m, name)) : nullptr;
}

TEST(RealLoader, TheSystemSetIsWhatGetProcAddressFinds) {
  ASSERT_NE(nullptr, LoadLibraryA("user32.dll"));  // the game has it; this program may not
  win32::SystemFunctionSet set;
  const win32::SystemFunctions* f = win32::resolve_system_functions(set);
  ASSERT_NE(nullptr, f);
  auto fns = reinterpret_cast<void* const*>(f);
  for (uint32_t i = 0; i < win32::SYSTEM_FUNCTION_COUNT; ++i) {
    std::string name(win32::system_function_name(static_cast<win32::SystemFunction>(i)));
    void* expected;
    if (i >= win32::SYS_GET_ASYNC_KEY_STATE) {
      expected = windows_answer("user32.dll", name.c_str());
    } else {
      expected = windows_answer("kernelbase.dll", name.c_str());
      if (expected == nullptr) expected = windows_answer("kernel32.dll", name.c_str());
    }
    ASSERT_NE(nullptr, expected) << name;
    EXPECT_EQ(expected, fns[i]) << name;
  }
  EXPECT_EQ(GetCurrentProcessId(), f->get_current_process_id());
  void* p = f->virtual_alloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(nullptr, p);
  EXPECT_TRUE(f->virtual_free(p, 0, MEM_RELEASE));
}

TEST(RealLoader, ModulesAndForwardersAsWindowsSeesThem) {
  for (const char* module : {"kernel32.dll", "KERNEL32.DLL", "KernelBase.dll", "ntdll.dll"}) {
    auto found = win32::find_module(module);
    ASSERT_TRUE(found.has_value()) << module;
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(GetModuleHandleA(module)), found->base) << module;
  }
  // kernel32 forwards many of these to kernelbase or ntdll.
  for (const char* name : {"VirtualAlloc", "GetCurrentProcessId", "HeapAlloc", "CreateFileW", "GetProcAddress",
                           "EnterCriticalSection", "LeaveCriticalSection", "GetLastError", "Sleep"}) {
    void* expected = windows_answer("kernel32.dll", name);
    ASSERT_NE(nullptr, expected) << name;
    EXPECT_EQ(expected, win32::find_export("kernel32.dll", name)) << name;
  }
  EXPECT_EQ(nullptr, win32::find_export("kernel32.dll", "virtualalloc"));
  EXPECT_EQ(nullptr, win32::find_export("kernel32.dll", "NoSuchFunctionAnywhere"));
  // Never loaded by a lookup.
  EXPECT_FALSE(win32::find_module("plinx-absent-module.dll").has_value());
  EXPECT_EQ(nullptr, win32::find_export("plinx-absent-module.dll", "F"));
  EXPECT_EQ(nullptr, GetModuleHandleA("plinx-absent-module.dll"));
}

}  // namespace

#else

#include <gtest/gtest.h>
#include <asm/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "sim/host.h"
#include "sim/loader.h"

using gamesim::Loader;
using gamesim::ModCopy;

namespace {

uint64_t gs_base() {
  unsigned long base = 0;
  syscall(SYS_arch_prctl, ARCH_GET_GS, &base);
  return base;
}

const void* gs_word_0x60() {
  const void* p;
  __asm__ volatile("movq %%gs:0x60, %0" : "=r"(p));
  return p;
}

thread_local int t_counter = 0;

TEST(SimLoader, EveryHostEntryPointSetsUpItsThread) {
  ModCopy copy;
  const auto block = reinterpret_cast<uint64_t>(Loader::process().thread_block());
  EXPECT_EQ(block, gs_base());  // the thread that made the copy
  const void* peb;
  std::memcpy(&peb, static_cast<const unsigned char*>(Loader::process().thread_block()) + 0x60, 8);
  EXPECT_EQ(peb, gs_word_0x60());

  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"frame", [&] { copy.frame(); }},
      {"early_init", [&] { copy.early_init(); }},
      {"queue_action", [&] { copy.queue_action("menu"); }},
      {"hook_address", [&] { (void)copy.hook_address(); }},
      {"unload", [&] { copy.unload(); }},
  };
  for (const Case& c : cases) {
    uint64_t seen = 1;
    int counter = 0, err = 0;
    std::thread t([&] {
      // A new thread starts with its creator's GS base: clear it to see the entry point set it.
      syscall(SYS_arch_prctl, ARCH_SET_GS, 0ul);
      c.call();
      seen = gs_base();
      // glibc's own thread data (FS) is untouched.
      t_counter += 41;
      t_counter += 1;
      counter = t_counter;
      errno = 0;
      close(-1);
      err = errno;
    });
    t.join();
    EXPECT_EQ(block, seen) << c.what;
    EXPECT_EQ(42, counter) << c.what;
    EXPECT_EQ(EBADF, err) << c.what;
  }
  EXPECT_EQ(0, t_counter);
}

}  // namespace

#endif
