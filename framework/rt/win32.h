// Windows functions without an import table: the game's import slots and the export
// tables of system modules already loaded.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "framework/rt/build.h"
#include "framework/rt/link.h"
#include "framework/rt/winabi.h"

namespace plinx::rt::win32 {

// Address of one of the game's twelve imported functions, or null when not available:
// from an accepted game table, else the built-in slots for the measured build only.
void* import_function(build::ImportIndex index);

template <class Fn>
Fn* import_fn(build::ImportIndex index) {
  return reinterpret_cast<Fn*>(import_function(index));
}

// One memory region as VirtualQueryEx describes it.
struct MemoryRegion {
  uint64_t base = 0;
  uint64_t size = 0;
  uint32_t state = 0;    // winabi::WIN_MEM_*
  uint32_t protect = 0;  // winabi::WIN_PAGE_*
};

// VirtualQueryEx on the current process, its import slot and the process handle looked up
// once (per step: a caller keeps one for as long as it keeps its readable regions).
class MemoryQuery {
 public:
  // Nothing when the function is missing or fails.
  std::optional<MemoryRegion> operator()(uint64_t address);

 private:
  using QueryFn = size_t(Handle, const void*, void*, size_t);
  bool looked_up_ = false;
  QueryFn* query_ = nullptr;
  Handle process_ = nullptr;
};

// ---- Loaded system modules ----
// The process's loaded-module list, reached from the environment block at gs:[0x60] (the
// host's simulator points GS at a thread block of its own on Linux). Nothing is ever loaded
// here: a module that is not in the list is not found.

// At most this many list entries are looked at.
inline constexpr uint32_t MODULE_LIST_LIMIT = 4096;
// Forwarded exports are followed this many times at most.
inline constexpr uint32_t FORWARD_LIMIT = 5;

struct LoadedModule {
  const unsigned char* base = nullptr;
  uint32_t size = 0;  // SizeOfImage as the list entry has it
};

// A loaded module by base name ("kernel32.dll"), ignoring ASCII case.
std::optional<LoadedModule> find_module(std::string_view base_name);

// A function exported by name from a loaded module, forwarders followed; null when the
// module is not loaded, the name is not exported (exact comparison), a forwarder leads
// nowhere or further than FORWARD_LIMIT, or the module's tables are malformed.
void* find_export(std::string_view module_name, std::string_view function_name);

// The same within one module already found.
void* module_export(const LoadedModule& module, std::string_view function_name);

// A function cell: 0 not looked up, 1 missing, otherwise the address.
inline constexpr uintptr_t CELL_MISSING = 1;

// Looks the function up once and keeps the answer in the cell; null when missing. The cell
// only ever goes from 0 to its answer, so racing callers agree.
void* cached_export(std::atomic<uintptr_t>& cell, std::string_view module_name, std::string_view function_name);

// ---- One-time lookups ----
// A process-wide state byte: 0 untried, 1 in progress, 2 ready, 3 failed for good.
enum OnceState : uint8_t { ONCE_UNTRIED = 0, ONCE_RUNNING = 1, ONCE_READY = 2, ONCE_FAILED = 3 };

// Waits, without giving up, while another thread holds a lookup in progress.
void spin_while_running(const std::atomic<uint8_t>& state);

// Runs `attempt` (returning true on success) on the first caller only; other callers wait
// while it runs; every caller gets its outcome, and a failure is never retried.
template <class Attempt>
bool run_once(std::atomic<uint8_t>& state, Attempt&& attempt) {
  uint8_t expected = ONCE_UNTRIED;
  if (state.compare_exchange_strong(expected, ONCE_RUNNING, std::memory_order_acq_rel, std::memory_order_acquire)) {
    bool ok = attempt();
    state.store(ok ? ONCE_READY : ONCE_FAILED, std::memory_order_release);
    return ok;
  }
  if (expected == ONCE_RUNNING) spin_while_running(state);
  return state.load(std::memory_order_acquire) == ONCE_READY;
}

// ---- The system function set ----
// Found in kernelbase.dll, else kernel32.dll, for each name; the rest in user32.dll.
enum SystemFunction : uint32_t {
  SYS_VIRTUAL_ALLOC,
  SYS_VIRTUAL_FREE,
  SYS_VIRTUAL_PROTECT,
  SYS_FLUSH_INSTRUCTION_CACHE,
  SYS_GET_CURRENT_PROCESS,
  SYS_GET_CURRENT_PROCESS_ID,
  SYS_GET_ENVIRONMENT_VARIABLE_W,
  SYS_GET_ASYNC_KEY_STATE,
  SYS_GET_FOREGROUND_WINDOW,
  SYS_GET_WINDOW_THREAD_PROCESS_ID,
  SYS_GET_WINDOW_LONG_PTR_W,
  SYS_SET_WINDOW_LONG_PTR_W,
  SYS_CALL_WINDOW_PROC_W,
  SYSTEM_FUNCTION_COUNT,
};

// The exported name of a set member.
std::string_view system_function_name(SystemFunction which);

using Hwnd = void*;
using WindowProc = intptr_t(Hwnd window, uint32_t message, uintptr_t wparam, intptr_t lparam);

struct SystemFunctions {
  void* (*virtual_alloc)(void* address, size_t size, Dword type, Dword protect);
  Bool32 (*virtual_free)(void* address, size_t size, Dword type);
  Bool32 (*virtual_protect)(void* address, size_t size, Dword protect, Dword* old_protect);
  Bool32 (*flush_instruction_cache)(Handle process, const void* address, size_t size);
  Handle (*get_current_process)();
  Dword (*get_current_process_id)();
  Dword (*get_environment_variable_w)(const char16_t* name, char16_t* buffer, Dword size);
  int16_t (*get_async_key_state)(int virtual_key);
  Hwnd (*get_foreground_window)();
  Dword (*get_window_thread_process_id)(Hwnd window, Dword* process_id);
  intptr_t (*get_window_long_ptr_w)(Hwnd window, int index);
  intptr_t (*set_window_long_ptr_w)(Hwnd window, int index, intptr_t value);
  intptr_t (*call_window_proc_w)(WindowProc* previous, Hwnd window, uint32_t message, uintptr_t wparam,
                                 intptr_t lparam);
};
static_assert(sizeof(SystemFunctions) == SYSTEM_FUNCTION_COUNT * sizeof(void*));

// One resolution of the set: its state byte, a cell per function and, once ready, the
// typed pointers. Constant-initialised, so one can live in static storage.
struct SystemFunctionSet {
  std::atomic<uint8_t> state{ONCE_UNTRIED};
  std::atomic<uintptr_t> cells[SYSTEM_FUNCTION_COUNT] = {};
  SystemFunctions functions{};
};

// Resolves `set` once, all or nothing: the functions when every one was found, else null
// for good. Safe on any thread.
const SystemFunctions* resolve_system_functions(SystemFunctionSet& set);

// The library's own set, resolved on first use.
const SystemFunctions* system_functions();
// That set's cell for one function (0 until resolved, then 1 or the address).
uintptr_t system_function_cell(SystemFunction which);

}  // namespace plinx::rt::win32
