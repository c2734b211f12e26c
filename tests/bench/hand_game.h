// A simulated game without its default world, and a runtime built by hand on it: for the
// benchmarks that run library code on the game's frames and ticks.
#pragma once
#include <memory>

#include "framework/plinx/runtime.h"
#include "framework/rt/link.h"
#include "sim/sim.h"

namespace bench {

struct HandGame {
  explicit HandGame(gamesim::SimOptions options = {}) {
    gamesim::Host::get().set_time_us(0);
    options.default_world = false;
    sim = std::make_unique<gamesim::Sim>(options);
    gamesim::fill_link_record(PLINX_LINK, sim->host_options(), gamesim::game_cheat_input_address());
    plinx::rt::record_link_address();
    rt = std::make_unique<plinx::Runtime>();
    rt->home_thread = plinx::rt::current_thread_id();
    rt->key_sampler = [](plinx::Runtime&) { return plinx::rt::KeySnapshot{}; };
  }
  // One frame of the game, then one tick of the runtime.
  void frame() {
    sim->frames(1);
    plinx::run_tick(*rt, sim->now_ms());
  }

  std::unique_ptr<gamesim::Sim> sim;
  std::unique_ptr<plinx::Runtime> rt;
};

}  // namespace bench
