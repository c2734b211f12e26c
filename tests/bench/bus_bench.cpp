// A tick's mod bus work: the heartbeat, the held keys, the input claim and the controller
// snapshot, on a record in test memory with two other copies' slots.
#include <benchmark/benchmark.h>

#include <memory>

#include "framework/plinx/mod_bus.h"
#include "framework/plinx/runtime.h"
#include "framework/rt/bus.h"
#include "framework/rt/link.h"
#include "sim/host.h"

namespace {

struct OnTheBus {
  std::unique_ptr<uint8_t[]> record{new uint8_t[plinx::rt::bus::RECORD_SIZE]()};
  plinx::Runtime rt;
  OnTheBus() {
    gamesim::fill_link_record(PLINX_LINK, gamesim::HostOptions{}, gamesim::game_cheat_input_address());
    plinx::rt::record_link_address();
    rt.home_thread = plinx::rt::current_thread_id();
    rt.package = "plinx-outfit-lock";
    rt.register_action("menu", {plinx::rt::KeyBinding{0, 0, 0, plinx::rt::KEY_F7}},
                       [](plinx::ActionContext&) { return plinx::rt::Status(); });
    rt.bus.record = record.get();
    for (const char* other : {"plinx-a", "plinx-b"}) {
      plinx::rt::BusLink link{plinx::rt::BusState::Joined, record.get()};
      plinx::rt::bus_claim_slot(link, other, "1", nullptr, 0);
    }
    plinx::rt::bus_claim_slot(rt.bus, rt.package, "0.5.14", nullptr, 0);
    rt.bus.state = plinx::rt::BusState::Joined;
    plinx::rt::bus_publish_exports(rt.bus, plinx::bus_export_list(rt));
  }
};

// What the tick asks of the bus when nothing is pressed and no copy claims input.
void BM_TickBusWork(benchmark::State& state) {
  OnTheBus b;
  uint64_t now = 0;
  std::vector<size_t> fired;
  for (auto _ : state) {
    now += 16;
    plinx::bus_upkeep(b.rt, now);
    plinx::bus_held_keys_step(b.rt, fired, now);
    bool claimed = plinx::rt::bus_claim_end(b.rt.bus) > now;
    plinx::rt::bus_publish_pad(b.rt.bus, now, 0);
    auto pad = plinx::rt::bus_pad(b.rt.bus, now);
    benchmark::DoNotOptimize(claimed);
    benchmark::DoNotOptimize(pad);
  }
}
BENCHMARK(BM_TickBusWork);

// A whole idle tick of a copy on the bus (argument 1) and of the same copy alone (0).
void BM_IdleTickOnTheBus(benchmark::State& state) {
  OnTheBus b;
  if (state.range(0) == 0) b.rt.bus = plinx::rt::BusLink{plinx::rt::BusState::NotAvailable};
  uint64_t now = 0;
  for (auto _ : state) plinx::run_tick(b.rt, now += 16);
}
BENCHMARK(BM_IdleTickOnTheBus)->Arg(0)->Arg(1);

}  // namespace
