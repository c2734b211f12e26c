// plinx-sim: the simulated game process with the mod loaded, for people to run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/host.h"

namespace {

void usage() {
  std::puts("usage: plinx-sim [demo | run SECONDS] [--lib PATH]\n"
            "  demo         boot the mod, play a short session, unload; prints the log\n"
            "  run SECONDS  boot the mod and run that many seconds of frames; prints the log");
}

void print_log(size_t& shown) {
  auto lines = gamesim::Host::get().debug_lines();
  for (; shown < lines.size(); ++shown) {
    std::string l = lines[shown];
    if (l.rfind("plinx: ", 0) == 0) l = l.substr(7);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    std::puts(l.c_str());
  }
}

void frames(gamesim::ModCopy& copy, uint64_t ms, size_t& shown) {
  for (uint64_t t = 0; t < ms; t += 16) {
    gamesim::Host::get().advance_ms(16);
    copy.frame();
  }
  print_log(shown);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = "demo";
  double seconds = 3;
  std::string lib = gamesim::default_library_path();
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--lib") && i + 1 < argc) lib = argv[++i];
    else if (!std::strcmp(argv[i], "demo")) mode = "demo";
    else if (!std::strcmp(argv[i], "run") && i + 1 < argc) {
      mode = "run";
      seconds = std::atof(argv[++i]);
    } else {
      usage();
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
    }
  }
  gamesim::ModCopy copy({}, lib);
  size_t shown = 0;
  if (mode == "run") {
    frames(copy, static_cast<uint64_t>(seconds * 1000), shown);
    return 0;
  }
  std::puts("== the game starts; the host has loaded the mod and calls it every frame");
  frames(copy, 1000, shown);
  std::puts("== another mod asks for the action `menu`, and for one nobody has");
  std::printf("plinx_queue_action(\"menu\") = %d\n", copy.queue_action("menu"));
  std::printf("plinx_queue_action(\"wardrobe\") = %d\n", copy.queue_action("wardrobe"));
  frames(copy, 500, shown);
  std::puts("== the host hot-reloads: the copy is unloaded");
  std::printf("plinx_unload() = %d\n", copy.unload());
  print_log(shown);
  std::printf("plinx_unload() again = %d\n", copy.unload());
  return 0;
}
