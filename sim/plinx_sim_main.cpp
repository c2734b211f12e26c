// plinx-sim: the simulated game process with the mod loaded, for people to run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/sim.h"

#if !defined(_WIN32)
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

void usage() {
  std::puts(
      "usage: plinx-sim [demo | run SECONDS | keys | play] [--lib PATH | --test-mod] [--settings TEXT]\n"
      "                 [--other-build] [--hostile]\n"
      "  demo           boot the mod in the default world, play a short session, unload; prints the log\n"
      "  run SECONDS    boot the mod and run that many seconds of frames; prints the log\n"
      "  keys           press F7, the arrow keys, Enter, type and Escape; prints the menu screen after each\n"
      "  play           drive the game from this terminal: F7, arrows, PgUp/PgDn, Enter, Esc, Backspace,\n"
      "                 letters; F2 holds the controller chord (View + D-pad Down) for a second; Ctrl-C quits\n"
      "  --test-mod     the framework's small test mod instead of the product (its menu on F7)\n"
      "  --settings     the settings text the host hands the library (TOML, e.g. \"[keys]\\nmenu = \\\"F8\\\"\")\n"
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

void show_screen(gamesim::Sim& sim, const char* what) {
  std::printf("== %s\n", what);
  const gamesim::Screen* screen = sim.ui().screen("plinx_menu");
  std::fputs(screen != nullptr ? screen->text_box().c_str() : "(no menu movie on the game's screen)\n", stdout);
}

// F7 and the arrows as a player would press them, the screen the game's UI shows after each.
void keys_demo(gamesim::Sim& sim, size_t& shown) {
  namespace vk = gamesim::vk;
  sim.advance_ms(500);
  print_log(sim, shown);
  sim.tap(vk::F7, 2, 8);
  print_log(sim, shown);
  show_screen(sim, "F7");
  sim.tap(vk::DOWN, 2, 10);
  sim.tap(vk::DOWN, 2, 10);
  print_log(sim, shown);
  show_screen(sim, "Down, Down");
  sim.tap(vk::UP, 2, 10);
  sim.tap(vk::RETURN, 2, 10);
  print_log(sim, shown);
  show_screen(sim, "Up, Enter");
  for (char c : std::string("hat")) sim.tap(vk::key_of(c), 2, 10);
  print_log(sim, shown);
  show_screen(sim, "typing \"hat\"");
  sim.tap(vk::ESCAPE, 2, 10);
  sim.tap(vk::ESCAPE, 2, 10);
  print_log(sim, shown);
  show_screen(sim, "Escape, Escape");
}

#if !defined(_WIN32)
// A key from the terminal: its virtual key, with Shift for capitals; 0 for none.
struct TermKey {
  int vk = 0;
  bool shift = false;
  bool chord = false;
  bool quit = false;
};

TermKey decode(const std::string& in, size_t& at) {
  namespace vk = gamesim::vk;
  TermKey k;
  unsigned char c = static_cast<unsigned char>(in[at++]);
  if (c == 3) {
    k.quit = true;
    return k;
  }
  if (c == 0x1b) {
    static const std::pair<const char*, int> SEQ[] = {{"[18~", vk::F7}, {"[A", vk::UP},     {"[B", vk::DOWN},
                                                      {"[C", vk::RIGHT}, {"[D", vk::LEFT},  {"[5~", vk::PAGE_UP},
                                                      {"[6~", vk::PAGE_DOWN}, {"OQ", -1},   {"[12~", -1}};
    for (auto [seq, code] : SEQ) {
      if (in.compare(at, std::strlen(seq), seq) == 0) {
        at += std::strlen(seq);
        if (code == -1) k.chord = true;
        else k.vk = code;
        return k;
      }
    }
    k.vk = vk::ESCAPE;
    return k;
  }
  if (c == '\r' || c == '\n') k.vk = vk::RETURN;
  else if (c == 0x7f || c == 8) k.vk = vk::BACK;
  else if (c == ' ') k.vk = vk::SPACE;
  else if (c >= 'a' && c <= 'z') k.vk = vk::key_of(static_cast<char>(c));
  else if (c >= 'A' && c <= 'Z') k.vk = c, k.shift = true;
  else if (c >= '0' && c <= '9') k.vk = c;
  else if (c == '-') k.vk = vk::MINUS;
  else if (c == '_') k.vk = vk::MINUS, k.shift = true;
  else if (c == ',') k.vk = 188;
  else if (c == '.') k.vk = 190;
  return k;
}

int play(gamesim::Sim& sim) {
  termios saved{};
  bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  std::string last_box;
  size_t chord_frames = 0;
  int ending = -1;  // frames still to run after piped input ended
  bool quit = false;
  while (!quit && ending != 0) {
    if (ending > 0) --ending;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(STDIN_FILENO, &fds);
    timeval wait{0, 16000};
    std::string in;
    if (ending < 0 && select(STDIN_FILENO + 1, &fds, nullptr, nullptr, &wait) > 0) {
      char buf[64];
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0 && !tty) ending = 120;  // piped input ended: two more seconds of game
      if (n > 0) in.assign(buf, static_cast<size_t>(n));
    }
    for (size_t at = 0; at < in.size() && !quit;) {
      TermKey k = decode(in, at);
      quit = k.quit;
      if (k.chord) {
        sim.pad_hold(gamesim::pad::VIEW | gamesim::pad::DPAD_DOWN);
        chord_frames = 63;
      }
      if (k.vk == 0) continue;
      if (k.shift) sim.press(gamesim::vk::LSHIFT);
      sim.tap(k.vk, 2, 0);
      if (k.shift) sim.release(gamesim::vk::LSHIFT);
    }
    sim.frames(1);
    if (chord_frames > 0 && --chord_frames == 0) sim.pad_release(gamesim::pad::VIEW | gamesim::pad::DPAD_DOWN);
    const gamesim::Screen* screen = sim.ui().screen("plinx_menu");
    std::string box = screen != nullptr ? screen->text_box() : "(no menu movie on the game's screen yet)\n";
    if (box != last_box) {
      last_box = box;
      std::string out = "\x1b[H\x1b[2J" + box;
      auto lines = sim.log_lines();
      for (size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i) out += lines[i] + "\n";
      out += "F7 menu, arrows, Enter, Esc, letters; F2 the controller chord; Ctrl-C quits\n";
      std::fputs(out.c_str(), stdout);
      std::fflush(stdout);
    }
  }
  if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return 0;
}
#endif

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
    } else if (!std::strcmp(argv[i], "keys") || !std::strcmp(argv[i], "play")) {
      mode = argv[i];
    } else if (!std::strcmp(argv[i], "--test-mod")) {
      std::string dir = lib.substr(0, lib.find_last_of("/\\") + 1);
#if defined(_WIN32)
      lib = dir + "plinx_test_mod.dll";
#else
      lib = dir + "libplinx_test_mod.so";
#endif
      if (options.settings_text.empty()) options.settings_text = "[keys]\nmenu = \"F7\"\n";
    } else if (!std::strcmp(argv[i], "--settings") && i + 1 < argc) {
      options.settings_text = argv[++i];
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
  if (mode == "keys") {
    if (!sim.input().keys_reach_user32())
      std::puts("== another program's window has the keyboard: the keys pressed here reach only the game");
    keys_demo(sim, shown);
    return 0;
  }
  if (mode == "play") {
#if defined(_WIN32)
    std::puts("play needs the Linux build: on Windows the library reads the real keyboard");
    return 2;
#else
    return play(sim);
#endif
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
  std::puts("== the player presses F7 and the arrow keys");
  sim.tap(gamesim::vk::F7, 2, 8);
  sim.tap(gamesim::vk::DOWN, 2, 10);
  print_log(sim, shown);
  show_screen(sim, "the game's screen");
  sim.tap(gamesim::vk::F7, 2, 8);
  print_log(sim, shown);
  std::puts("== the host hot-reloads: the copy is unloaded");
  std::printf("plinx_unload() = %d\n", copy.unload());
  print_log(sim, shown);
  std::printf("plinx_unload() again = %d\n", copy.unload());
  return 0;
}
