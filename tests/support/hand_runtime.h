// A runtime built by hand in a simulated game, for tests of the menus: the link record filled
// in, the debug log cleared, and the keys the test holds read by every tick.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/plinx/menu.h"
#include "framework/plinx/runtime.h"
#include "framework/rt/link.h"
#include "sim/sim.h"
#include "tests/support/support.h"

namespace test_support {

class HandRuntime : public ::testing::Test {
 protected:
  // A fresh game and a runtime on it; only the copy count and index of `host` are used.
  void start(gamesim::SimOptions o, gamesim::HostOptions host = {}) {
    o.default_world = false;
    rt.reset();
    sim.reset();  // one game process at a time
    sim = std::make_unique<gamesim::Sim>(o);
    gamesim::HostOptions h = sim->host_options();
    h.mod_count = host.mod_count;
    h.mod_index = host.mod_index;
    gamesim::fill_link_record(PLINX_LINK, h, gamesim::game_cheat_input_address());
    plinx::rt::record_link_address();
    gamesim::Host::get().clear_debug();
    rt = std::make_unique<plinx::Runtime>();
    rt->home_thread = plinx::rt::current_thread_id();
    rt->key_sampler = [this](plinx::Runtime&) { return keys; };
  }

  void tick() {
    sim->frames(1);
    plinx::run_tick(*rt, sim->now_ms());
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) tick();
  }
  // A press and a release of the key; the ticks after keep the next press clear of the
  // bounce filter (and let a menu movie's root get set up).
  void tap(uint8_t vk) {
    keys.down[vk] = 1;
    tick();
    keys.down[vk] = 0;
    ticks(4);
  }
  void push(plinx::MenuInputKind k, size_t slot = 0) { plinx::push_input(*rt, slot, plinx::MenuInput::of(k)); }

  std::vector<std::string> lines() const { return gamesim::Host::get().log_texts(); }
  size_t count(const std::string& line) const { return count_lines(lines(), line); }

  std::unique_ptr<gamesim::Sim> sim;
  std::unique_ptr<plinx::Runtime> rt;
  plinx::rt::KeySnapshot keys;
};

}  // namespace test_support
