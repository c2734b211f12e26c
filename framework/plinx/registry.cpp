#include "framework/plinx/registry.h"

#include <atomic>

#include "framework/plinx/mod_bus.h"
#include "framework/plinx/runtime.h"
#include "framework/rt/link.h"
#include "framework/rt/log.h"
#include "framework/rt/utf8.h"

namespace plinx {
namespace {

constexpr int UNLOAD_TRIES = 250;

constinit std::atomic<uint8_t> g_entry{0};
constinit std::atomic<int> g_state{RUN_NOT_STARTED};
constinit Runtime* g_runtime = nullptr;

bool try_enter() { return g_entry.exchange(1, std::memory_order_acquire) == 0; }
void leave() { g_entry.store(0, std::memory_order_release); }

void start(bool from_hook, uint32_t thread_id) {
  rt::record_link_address();
  StartResult r = start_runtime(from_hook, thread_id);
  // A stopped start may still hand back nothing; only a running one keeps its runtime.
  g_runtime = r.runtime;
  g_state.store(r.state, std::memory_order_release);
  if (r.state == RUN_STOPPED) queue_close();
}

}  // namespace

int32_t bus_call_entry(uint32_t kind, const uint8_t* name, size_t name_len, const uint8_t* args, size_t args_len,
                       uint8_t* out, size_t out_capacity, uint64_t* out_len) {
  namespace bus = rt::bus;
  if (out_len != nullptr) *out_len = 0;
  std::string_view text(reinterpret_cast<const char*>(name), name == nullptr ? 0 : name_len);
  if (kind == bus::KIND_MENU) {
    if (!rt::is_valid_utf8(text)) return bus::CALL_NO_SUCH;
    // No lookup, as for a name queued during a tick; a stopped copy's queue takes nothing.
    return queue_push(std::string(text)) ? bus::CALL_OK : bus::CALL_STOPPED;
  }
  if (!try_enter()) return bus::CALL_BUSY;
  CommandOutcome outcome{bus::CALL_STOPPED, {}};
  if (g_state.load(std::memory_order_acquire) == RUN_RUNNING) {
    std::string_view block(reinterpret_cast<const char*>(args), args == nullptr ? 0 : args_len);
    outcome = run_bus_command(*g_runtime, text, block, rt::clock_ms());
  }
  leave();
  std::string_view output = outcome.output;
  if (output.size() > out_capacity) {
    if (outcome.code != bus::CALL_FAILED) return bus::CALL_TOO_SMALL;
    output = rt::utf8_cut(output, out_capacity);
  }
  if (!output.empty() && out != nullptr) __builtin_memcpy(out, output.data(), output.size());
  if (out_len != nullptr) *out_len = output.size();
  return outcome.code;
}

}  // namespace plinx

using namespace plinx;

extern "C" void plinx_tick_entry() {
  rt::accept_game_table();
  if (!try_enter()) return;
  switch (g_state.load(std::memory_order_acquire)) {
    case RUN_NOT_STARTED:
      start(true, rt::current_thread_id());
      break;
    case RUN_RUNNING:
      run_tick(*g_runtime, rt::clock_ms());
      break;
    default:
      break;
  }
  leave();
}

PLINX_EXPORT void plinx_early_init() {
  rt::accept_game_table();
  if (!try_enter()) return;
  if (g_state.load(std::memory_order_acquire) == RUN_NOT_STARTED) start(false, 0);
  leave();
}

PLINX_EXPORT int32_t plinx_queue_action(const uint8_t* name, size_t len) {
  std::string_view text(reinterpret_cast<const char*>(name), name == nullptr ? 0 : len);
  if (!rt::is_valid_utf8(text)) return -4;
  if (!rt::link_valid()) return -3;
  // The run state is read without the lock: a stopped copy stays stopped, whoever holds it.
  if (g_state.load(std::memory_order_acquire) == RUN_STOPPED) return -2;
  if (try_enter()) {
    int state = g_state.load(std::memory_order_acquire);
    int32_t code = 0;
    if (state == RUN_NOT_STARTED) code = -3;
    else if (state == RUN_STOPPED) code = -2;
    else if (!g_runtime->find_action(text)) code = -1;
    leave();
    if (code != 0) return code;
  }
  // The copy may have stopped since: a closed queue refuses the name.
  return queue_push(std::string(text)) ? 0 : -2;
}

PLINX_EXPORT int32_t plinx_unload() {
  if (!rt::link_recorded() || !rt::link_valid()) return 1;
  int tries = 0;
  while (!try_enter()) {
    if (++tries >= UNLOAD_TRIES) return -1;
    rt::host_sleep(1);
  }
  int previous = g_state.exchange(RUN_STOPPED, std::memory_order_acq_rel);
  queue_close();
  if (previous != RUN_RUNNING) {
    leave();
    return 1;
  }
  Runtime& rt = *g_runtime;
  rt::log_line("unloading: a hot-reload host stops this copy of the mod");
  rt.unloading = true;
  uint64_t now = rt::clock_ms();
  {
    std::vector<Hook> hooks = std::move(rt.unload_hooks);
    rt.unload_hooks.clear();
    for (auto& hook : hooks) {
      ActionContext ctx{rt, now};
      rt::Status s = hook(ctx);
      if (!s.ok()) rt::logf("unload hook failed: {}", s.error().text());
      hook = nullptr;
    }
  }
  // Menus and the image layer: hidden, pages dropped without telling the handlers.
  unload_menus(rt);
  // Speech lines: this program sends none.
  // This copy's button prompts leave the board; a line it showed is cleared.
  rt.prompts.withdraw(rt.bus);
  leave_bus(rt);
  rt::log_line("unloaded");
  leave();
  return 0;
}
