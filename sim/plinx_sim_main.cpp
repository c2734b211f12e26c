// plinx-sim: the simulated game process with the mod loaded, for people to run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/sim.h"

namespace {

void usage() {
  std::puts(
      "usage: plinx-sim [demo | run SECONDS] [--lib PATH] [--other-build] [--hostile]\n"
      "  demo           boot the mod in the default world, play a short session, unload; prints the log\n"
      "  run SECONDS    boot the mod and run that many seconds of frames; prints the log\n"
      "  --other-build  play a game build with another stamp and other code bytes\n"
      "  --hostile      the game's pools, player, cutscene and scene pointers lead into bad memory");
}

void print_log(const gamesim::Sim& sim, size_t& shown) {
  auto lines = sim.log_lines();
  for (; shown < lines.size(); ++shown) std::puts(lines[shown].c_str());
}

void describe(gamesim::Sim& sim) {
  gamesim::World& w = sim.world();
  if (auto p = w.player()) {
    gamesim::Vec3 at = w.position(*p);
    std::printf("== the game: the player (model %016llx) at %.2f, %.2f, %.2f; %zu peds, %zu vehicles in the world\n",
                static_cast<unsigned long long>(w.model(*p)), at.x, at.y, at.z,
                w.entities(gamesim::build::KIND_PED).size(), w.entities(gamesim::build::KIND_VEHICLE).size());
  } else {
    std::puts("== the game: no player yet");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = "demo";
  double seconds = 3;
  std::string lib = gamesim::default_library_path();
  gamesim::SimOptions options;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--lib") && i + 1 < argc) {
      lib = argv[++i];
    } else if (!std::strcmp(argv[i], "demo")) {
      mode = "demo";
    } else if (!std::strcmp(argv[i], "run") && i + 1 < argc) {
      mode = "run";
      seconds = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--other-build")) {
      options.build_stamp = 0x6B12C0DE;
      options.image.all_guards_broken = true;
    } else if (!std::strcmp(argv[i], "--hostile")) {
      options.hostile = {gamesim::Hostile::PedPoolGuardPage, gamesim::Hostile::PlayerGuardPage,
                         gamesim::Hostile::CutscenesUnmapped, gamesim::Hostile::SceneListGuardPage};
    } else {
      usage();
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
    }
  }
  gamesim::Sim sim(options);
  describe(sim);
  gamesim::ModCopy& copy = sim.load_mod(lib);
  size_t shown = 0;
  if (mode == "run") {
    sim.advance_ms(static_cast<uint64_t>(seconds * 1000));
    print_log(sim, shown);
    return 0;
  }
  std::puts("== the game starts; the host has loaded the mod and calls it every frame");
  sim.advance_ms(1000);
  print_log(sim, shown);
  std::puts("== another mod asks for the action `menu`, and for one nobody has");
  std::printf("plinx_queue_action(\"menu\") = %d\n", copy.queue_action("menu"));
  std::printf("plinx_queue_action(\"wardrobe\") = %d\n", copy.queue_action("wardrobe"));
  sim.advance_ms(500);
  print_log(sim, shown);
  std::puts("== Jason walks down the beach, a cop turns up, the game swaps in Lucia");
  gamesim::World& w = sim.world();
  if (auto p = w.player()) w.move(*p, gamesim::Vec3{-1190.0f, -1540.0f, 4.5f});
  w.spawn_ped(gamesim::models::COP, gamesim::Vec3{-1185.0f, -1538.0f, 4.5f});
  w.set_wanted_level(2);
  w.change_player_model(gamesim::models::LUCIA);
  sim.advance_ms(1000);
  print_log(sim, shown);
  describe(sim);
  std::puts("== the host hot-reloads: the copy is unloaded");
  std::printf("plinx_unload() = %d\n", copy.unload());
  print_log(sim, shown);
  std::printf("plinx_unload() again = %d\n", copy.unload());
  return 0;
}
