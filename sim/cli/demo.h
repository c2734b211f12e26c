// plinx-sim demo and keys: sessions played by themselves, printing what a player would see.
#pragma once
#include <cstddef>
#include <string>

#include "sim/sim.h"

namespace gamesim::cli {

// The log lines after the first `shown`, printed; `shown` moves on.
void print_log(const Sim& sim, size_t& shown);

// Every tool of Vestory on one road, each chapter headed by what the player does and what to
// look at; then the host unloading it and loading a fresh copy of `library`. Throws
// std::runtime_error when the menu is not as the road expects.
void demo(Sim& sim, const std::string& library, size_t& shown);

// F7, the arrows, Enter, typing and Escape, with the menu screen after each.
void keys_demo(Sim& sim, size_t& shown);

}  // namespace gamesim::cli
