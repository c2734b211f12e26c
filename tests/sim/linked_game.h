// A simulated game that the library code linked into the test itself reads and calls, through
// a link record filled as the host fills it.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "framework/rt/link.h"
#include "sim/game_image.h"
#include "sim/sim.h"

class LinkedGame : public ::testing::Test {
 protected:
  void boot(gamesim::SimOptions options = {}) {
    sim.reset();  // one game process at a time
    sim = std::make_unique<gamesim::Sim>(std::move(options));
    gamesim::fill_link_record(PLINX_LINK, sim->host_options(), gamesim::game_cheat_input_address());
    plinx::rt::record_link_address();
  }
  void SetUp() override {
    gamesim::Host::get().set_time_us(0);
    boot();
  }

  std::unique_ptr<gamesim::Sim> sim;
};
