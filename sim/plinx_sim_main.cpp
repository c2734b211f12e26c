// plinx-sim: the simulated game process with the mod loaded, for people to run.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/rt/joaat.h"
#include "sim/cleanup.h"
#include "sim/library_file.h"
#include "sim/scenario_run.h"
#include "sim/sim.h"

#if !defined(_WIN32)
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

void usage(std::FILE* out) {
  std::fputs(
      "usage: plinx-sim [COMMAND] [OPTIONS]\n"
      "\n"
      "Commands (demo when none is given):\n"
      "  demo                  play Vestory in the default world: F7, a full lock, a mission swapping\n"
      "                        the jacket and the lock putting it back, a Home outfit going on when\n"
      "                        Jason walks back in, Outfit Layers, Num 5 taking the hats off a\n"
      "                        crowd and Revert All; then unload it and load a fresh copy as a\n"
      "                        hot-reloading host does; prints the menu, notifications and log\n"
      "  run SECONDS           boot the mod and run that many seconds of game time (0 to 86400, at most\n"
      "                        three decimals: 5, 2.5); prints the log as it goes\n"
      "  keys                  press F7, the arrow keys, Enter, type and Escape; prints the menu screen\n"
      "                        after each\n"
      "  play                  drive the game from this terminal: F7, arrows, PgUp/PgDn, Enter, Esc,\n"
      "                        Backspace, letters; F5 is Num 5 (the NPC menu), F8 is F8; F3 and F4 are\n"
      "                        the game's missions that swap Jason's jacket, or put on shorts and\n"
      "                        sandals; F2 holds the controller chord (View + D-pad Down) for a second;\n"
      "                        Ctrl-C quits\n"
      "  scenario FILE...      play scenario files, each in a fresh game (see README.md); -q prints only\n"
      "                        failures and the summary; --check only parses. Exit status 0 when every\n"
      "                        expectation held, 1 when one failed, 2 when a file does not read or parse\n"
      "  help                  this text\n"
      "\n"
      "Options:\n"
      "  --lib PATH            the library to load instead of the product beside plinx-sim\n"
      "  --test-mod            the framework's small test mod instead of the product (its menu on F7)\n"
      "  --game-dir DIR        this folder plays the game's folder and is kept afterwards: put your\n"
      "                        plinx.toml there, find plinx.log and mods/ there after the run (created\n"
      "                        if missing); without it the game runs in a fresh temporary folder that\n"
      "                        is removed at the end\n"
      "  --settings TEXT       the settings text the host hands the library (TOML, at most 4096 bytes);\n"
      "                        in bash: --settings $'[keys]\\nmenu = \"F8\"'\n"
      "  --settings-file PATH  the same text read from a file\n"
      "  --other-build         play a game build with another stamp and other code bytes\n"
      "  --hostile             the game's pools, player, cutscene and scene pointers lead into bad memory\n"
      "  -h, --help            this text\n",
      out);
}

// A mistake in the command line: said on standard error, exit status 2.
int misuse(const std::string& what) {
  std::fprintf(stderr, "plinx-sim: %s\n(plinx-sim --help shows the commands and options)\n", what.c_str());
  return 2;
}

// SECONDS as whole milliseconds: digits, optionally a point and one to three digits.
bool parse_seconds(const std::string& text, uint64_t& ms) {
  size_t dot = text.find('.');
  std::string whole = text.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
  auto digits = [](const std::string& t) { return t.find_first_not_of("0123456789") == std::string::npos; };
  if (whole.empty() || whole.size() > 6 || !digits(whole)) return false;
  if (dot != std::string::npos && (frac.empty() || frac.size() > 3 || !digits(frac))) return false;
  while (frac.size() < 3) frac += '0';
  ms = std::stoull(whole) * 1000 + std::stoull(frac);
  return ms <= 86400ull * 1000;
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

// The menu on the game's screen, else the first menu's (hidden, or never shown).
const gamesim::Screen* menu_screen(gamesim::Sim& sim) {
  const gamesim::Screen* up = sim.ui().visible_menu();
  return up != nullptr ? up : sim.ui().screen("plinx_menu");
}

void show_screen(gamesim::Sim& sim, const char* what) {
  std::printf("== %s\n", what);
  const gamesim::Screen* screen = menu_screen(sim);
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
  const char* mission = nullptr;  // F3, F4: the game's stock missions that change clothes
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
    static const std::pair<const char*, int> SEQ[] = {{"[18~", vk::F7},
                                                      {"[15~", vk::NUMPAD5},
                                                      {"[19~", vk::F8},
                                                      {"[A", vk::UP},
                                                      {"[B", vk::DOWN},
                                                      {"[C", vk::RIGHT},
                                                      {"[D", vk::LEFT},
                                                      {"[5~", vk::PAGE_UP},
                                                      {"[6~", vk::PAGE_DOWN},
                                                      {"OQ", -1},
                                                      {"[12~", -1},
                                                      {"OR", -2},
                                                      {"[13~", -2},
                                                      {"OS", -3},
                                                      {"[14~", -3}};
    for (auto [seq, code] : SEQ) {
      if (in.compare(at, std::strlen(seq), seq) == 0) {
        at += std::strlen(seq);
        if (code == -1) k.chord = true;
        else if (code < -1) k.mission = code == -2 ? "jacket" : "beach";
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

// The terminal as it was before play took it raw; given back however the program ends.
termios g_saved_terminal{};
volatile sig_atomic_t g_terminal_raw = 0;

void restore_terminal() {
  if (g_terminal_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  g_terminal_raw = 0;
}

// Keys that arrive together from the terminal (a paste, key repeat, several escape
// sequences in one read) are fed to the game one at a time at a pace a player's hands
// would have: each down long enough for the library's readings (it reads every frame), and
// the next one after 150 ms, past both the 50 ms in which a hotkey's second press counts
// as a bounce and the 120 ms in which a menu counts a repeated navigation key once.
class KeyFeed {
 public:
  static constexpr uint64_t DOWN_MS = 48, PERIOD_MS = 150;
  void push(const TermKey& k) { queue_.push_back(k); }
  bool idle() const { return queue_.empty() && !down_ && !waiting_; }
  // Before each frame.
  void step(gamesim::Sim& sim) {
    uint64_t now = sim.now_ms();
    if (down_ && now - since_ >= DOWN_MS) {
      sim.release(current_.vk);
      if (current_.shift) sim.release(gamesim::vk::LSHIFT);
      down_ = false;
    }
    if (waiting_ && now - since_ >= PERIOD_MS) waiting_ = false;
    if (waiting_ || queue_.empty()) return;
    current_ = queue_.front();
    queue_.pop_front();
    if (current_.shift) sim.press(gamesim::vk::LSHIFT);
    sim.press(current_.vk);
    since_ = now;
    down_ = waiting_ = true;
  }

 private:
  std::deque<TermKey> queue_;
  TermKey current_;
  uint64_t since_ = 0;
  bool down_ = false, waiting_ = false;
};

int play(gamesim::Sim& sim, const std::string& folder_note) {
  bool tty = tcgetattr(STDIN_FILENO, &g_saved_terminal) == 0;
  if (tty) {
    termios raw = g_saved_terminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    g_terminal_raw = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  std::string last_box;
  size_t last_lines = 0, last_runs = 0;  // the log or a mission moving on redraws too
  KeyFeed feed;
  size_t chord_frames = 0;
  bool input_ended = false;
  int ending = 120;  // frames still to run once piped input has ended and every key is fed
  bool quit = false;
  while (!quit && ending != 0) {
    if (input_ended && feed.idle() && chord_frames == 0) --ending;
    std::string in;
    if (!input_ended) {
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(STDIN_FILENO, &fds);
      timeval wait{0, 16000};
      if (select(STDIN_FILENO + 1, &fds, nullptr, nullptr, &wait) > 0) {
        char buf[64];
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0 && !tty) input_ended = true;  // piped input ended: two more seconds of game
        if (n > 0) in.assign(buf, static_cast<size_t>(n));
      }
    }
    for (size_t at = 0; at < in.size() && !quit;) {
      TermKey k = decode(in, at);
      quit = k.quit;
      if (k.chord) {
        sim.pad_hold(gamesim::pad::VIEW | gamesim::pad::DPAD_DOWN);
        chord_frames = 63;
      }
      if (k.mission != nullptr) sim.missions().plan(0, gamesim::stock_mission(k.mission));
      if (k.vk != 0) feed.push(k);
    }
    feed.step(sim);
    sim.frames(1);
    if (chord_frames > 0 && --chord_frames == 0) sim.pad_release(gamesim::pad::VIEW | gamesim::pad::DPAD_DOWN);
    const gamesim::Screen* screen = menu_screen(sim);
    std::string box = screen != nullptr ? screen->text_box() : "(no menu movie on the game's screen yet)\n";
    auto lines = sim.log_lines();
    const auto& runs = sim.missions().runs();
    if (box != last_box || lines.size() != last_lines || runs.size() != last_runs) {
      last_box = box;
      last_lines = lines.size();
      last_runs = runs.size();
      std::string out = "\x1b[H\x1b[2J" + box;
      for (size_t i = runs.size() > 2 ? runs.size() - 2 : 0; i < runs.size(); ++i)
        out += "== the game: " + runs[i].name + "\n";
      for (size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i) out += lines[i] + "\n";
      out += folder_note + "\n";
      out +=
          "F7 menu, F5 Num 5, arrows, Enter, Esc, letters; F2 the controller chord; F3 a mission swaps the\n"
          "jacket, F4 a beach mission; Ctrl-C quits\n";
      std::fputs(out.c_str(), stdout);
      std::fflush(stdout);
    }
  }
  restore_terminal();
  return 0;
}
#endif

// The commands and how many words follow each.
struct Command {
  const char* name;
  int args;
  const char* arg_name;
};
// -1: one or more.
const Command COMMANDS[] = {{"demo", 0, ""}, {"run", 1, "SECONDS"},       {"keys", 0, ""},
                            {"play", 0, ""}, {"scenario", -1, "FILE..."}, {"help", 0, ""}};

struct Args {
  std::string command = "demo";
  std::vector<std::string> words;  // the command's own words
  std::string lib;
  bool test_mod = false;
  std::string settings, settings_file;
  bool has_settings = false;
  bool quiet = false, check = false;  // scenario
  gamesim::SimOptions options;
};

// Parses the command line; an empty answer, or what is wrong with it.
std::string parse(int argc, char** argv, Args& a) {
  bool have_command = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    bool inline_value = false;
    if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      inline_value = true;
    }
    auto take = [&](const char* what) -> bool {
      if (inline_value) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    const char* valued[][2] = {
        {"--lib", "PATH"}, {"--game-dir", "DIR"}, {"--settings", "TEXT"}, {"--settings-file", "PATH"}};
    bool is_valued = false;
    for (auto& v : valued) {
      if (arg != v[0]) continue;
      is_valued = true;
      if (!take(v[1])) return arg + " needs a " + v[1];
    }
    if (arg == "-h" || arg == "--help") {
      a.command = "help";
      return {};
    } else if (arg == "--lib") {
      a.lib = value;
    } else if (arg == "--game-dir") {
      if (value.empty()) return "--game-dir needs a folder";
      a.options.game_dir = value;
    } else if (arg == "--settings") {
      if (a.has_settings) return "--settings and --settings-file: give the settings text once";
      a.settings = value, a.has_settings = true;
    } else if (arg == "--settings-file") {
      if (a.has_settings) return "--settings and --settings-file: give the settings text once";
      a.settings_file = value, a.has_settings = true;
    } else if (inline_value || is_valued) {
      return "option \"" + arg + "\" takes no value";
    } else if (arg == "-q") {
      a.quiet = true;
    } else if (arg == "--check") {
      a.check = true;
    } else if (arg == "--test-mod") {
      a.test_mod = true;
    } else if (arg == "--other-build") {
      a.options.build_stamp = 0x6B12C0DE;
      a.options.image.all_guards_broken = true;
    } else if (arg == "--hostile") {
      a.options.hostile = {gamesim::Hostile::PedPoolGuardPage, gamesim::Hostile::PlayerGuardPage,
                           gamesim::Hostile::CutscenesUnmapped, gamesim::Hostile::SceneListGuardPage};
    } else if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
      return "unknown option \"" + arg + "\"";
    } else if (!have_command) {
      bool known = false;
      for (const Command& c : COMMANDS) known = known || arg == c.name;
      if (!known) return "unknown command \"" + arg + "\" (the commands: demo, run, keys, play, scenario, help)";
      a.command = arg;
      have_command = true;
    } else {
      a.words.push_back(arg);
    }
  }
  for (const Command& c : COMMANDS) {
    if (a.command != c.name) continue;
    if (c.args < 0) {
      if (a.words.empty()) return a.command + " needs " + c.arg_name;
      continue;
    }
    if (a.words.size() < static_cast<size_t>(c.args)) return a.command + " needs " + c.arg_name;
    if (a.words.size() > static_cast<size_t>(c.args))
      return a.command +
             (c.args == 0 ? std::string(" takes no further word") : std::string(" takes only ") + c.arg_name) +
             ", not also \"" + a.words[c.args] + "\"";
  }
  if (a.test_mod && !a.lib.empty()) return "--lib and --test-mod both name the library: give one";
  if ((a.quiet || a.check) && a.command != "scenario")
    return std::string(a.quiet ? "-q" : "--check") + " goes with scenario";
  if (a.command == "scenario" && (a.has_settings || !a.options.game_dir.empty()))
    return "scenario: each file plays in a fresh game folder with its own settings (file and settings commands); "
           "--game-dir and --settings do not go with it";
  return {};
}

// The demo session: Vestory played in the game by keys, the game's own clothing changes
// and the lock's answers, then the host reloading it. Each step prints what came of it: the
// log lines, the notifications on the game's screen and the menu.
class DemoSession {
 public:
  DemoSession(gamesim::Sim& sim, size_t& shown) : sim_(sim), shown_(shown) {}

  void say(const char* what) { std::printf("== %s\n", what); }
  // The log lines and notifications since the last look.
  void look() {
    print_log(sim_, shown_);
    auto notes = sim_.feed().notifications();
    for (; noted_ < notes.size(); ++noted_) std::printf("   [on the game's screen] %s\n", notes[noted_].c_str());
  }
  void wait(uint64_t ms) {
    sim_.advance_ms(ms);
    look();
  }
  void tap(int key) { sim_.tap(key, 2, 10); }
  const gamesim::Screen& screen() {
    const gamesim::Screen* s = menu_screen(sim_);
    if (s == nullptr || !s->visible) throw std::runtime_error("demo: no menu on the game's screen");
    return *s;
  }
  void show_screen() { std::fputs(screen().text_box().c_str(), stdout); }
  // The arrows to the row labelled so (straight to it when it is on screen, else down the
  // page), then Enter. With `prefix`, the first row whose label begins so.
  void choose(const std::string& label, bool prefix = false) {
    for (int presses = 0; presses < 40; ++presses) {
      const gamesim::Screen& s = screen();
      int at = -1;
      for (size_t i = 0; i < s.rows.size(); ++i)
        if (at < 0 && (s.rows[i].label == label || (prefix && s.rows[i].label.rfind(label, 0) == 0)))
          at = static_cast<int>(i);
      if (at >= 0 && at == s.cursor) {
        std::printf("== Enter on \"%s\"\n", s.rows[at].label.c_str());
        tap(gamesim::vk::RETURN);
        wait(100);
        return;
      }
      tap(at >= 0 && at < s.cursor ? gamesim::vk::UP : gamesim::vk::DOWN);
    }
    throw std::runtime_error("demo: no row \"" + label + "\" on the page \"" + screen().title + "\"");
  }
  // What the player wears, by the game's piece names.
  void worn() {
    std::string line;
    for (const gamesim::GameItem& item : sim_.outfits().worn(*sim_.world().player())) {
      const gamesim::PieceInfo* info = sim_.wardrobe().find(item.piece);
      std::string name = info != nullptr ? info->name : std::to_string(item.piece);
      if (name.rfind("GARMENT_S01_", 0) == 0) name.erase(0, 12);
      line += (line.empty() ? "" : ", ") + name;
    }
    std::printf("   the player wears: %s\n", line.c_str());
  }
  // The player walks in steps of a few metres towards `to`, one step every 250 ms.
  void walk(gamesim::Vec3 to) {
    gamesim::World& w = sim_.world();
    gamesim::EntityId p = *w.player();
    gamesim::Vec3 from = w.position(p);
    constexpr int STEPS = 12;
    for (int i = 1; i <= STEPS; ++i) {
      float t = static_cast<float>(i) / STEPS;
      w.move(p,
             gamesim::Vec3{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t});
      wait(250);
    }
  }

 private:
  gamesim::Sim& sim_;
  size_t& shown_;
  size_t noted_ = 0;
};

// The game gets a piece of its wardrobe it did not have in memory yet.
uint32_t demo_piece(gamesim::Sim& sim, const std::string& name, uint32_t category) {
  gamesim::PieceInfo info;
  info.piece = plinx::rt::joaat(name);
  info.category = category;
  info.variants = {0};
  info.name = name;
  sim.wardrobe().add_piece(info);
  return info.piece;
}

// How many peds other than the player within `radius` m of the player wear a hat.
int hats_near(gamesim::Sim& sim, float radius) {
  constexpr uint32_t HEAD_CATEGORIES[] = {0x119f1244, 0x50fa3613, 0x9925c067, 0xb8f8d0ae, 0xbcc9a791};
  gamesim::World& w = sim.world();
  gamesim::EntityId player = *w.player();
  gamesim::Vec3 at = w.position(player);
  int hats = 0;
  for (gamesim::EntityId ped : w.entities(gamesim::build::KIND_PED)) {
    gamesim::Vec3 p = w.position(ped);
    float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
    if (ped == player || dx * dx + dy * dy + dz * dz > radius * radius) continue;
    for (const gamesim::GameItem& item : sim.outfits().worn(ped)) {
      const gamesim::PieceInfo* info = sim.wardrobe().find(item.piece);
      if (info && std::find(std::begin(HEAD_CATEGORIES), std::end(HEAD_CATEGORIES), info->category) !=
                      std::end(HEAD_CATEGORIES)) {
        ++hats;
        break;
      }
    }
  }
  return hats;
}

void demo(gamesim::Sim& sim, const std::string& lib, size_t& shown) {
  namespace vk = gamesim::vk;
  DemoSession d(sim, shown);
  // Gym clothes in the categories of Jason's jacket, jeans and loafers, there from the start.
  auto like = [&](const char* name, const char* of) {
    return gamesim::GameItem{demo_piece(sim, name, sim.wardrobe().find(plinx::rt::joaat(of))->category), 0};
  };
  const std::vector<gamesim::GameItem> gym = {like("GARMENT_S01_GYM_TANK_903", "GARMENT_S01_JACKET_BLUE_109"),
                                              like("GARMENT_S01_GYM_SHORTS_904", "GARMENT_S01_JEANS_NAVY_142"),
                                              like("GARMENT_S01_TRAINERS_905", "GARMENT_S01_LOAFERS_WHITE_171")};
  d.say("the game starts; the host has loaded Vestory and calls it every frame");
  d.wait(1500);
  d.worn();

  d.say("Jason stands on the beach front; the player presses F7");
  d.tap(vk::F7);
  d.wait(200);
  d.show_screen();
  d.choose("Outfit Lock");
  d.show_screen();
  d.choose("Clothing Only");
  d.choose("Lock Full Outfit (Clothing Only)");
  d.show_screen();
  d.say("Escape, Escape: the menu closes, the lock keeps watch");
  d.tap(vk::ESCAPE);
  d.tap(vk::ESCAPE);
  d.wait(500);

  gamesim::Mission jacket = gamesim::stock_mission("jacket");
  std::printf("== the game: %s\n", jacket.name.c_str());
  sim.missions().plan(0, std::move(jacket));
  d.wait(20);
  d.worn();
  d.wait(2500);
  d.worn();

  gamesim::EntityId player = *sim.world().player();
  const gamesim::Vec3 home = sim.world().position(player);
  d.say("F7 again: Outfit Lock, then its presets; Jason marks this spot as a Home");
  d.tap(vk::F7);
  d.wait(200);
  d.choose("Outfit Lock");
  d.choose("Presets, Homes & Gyms");
  d.show_screen();
  d.choose("Add Home Here");
  d.choose("Save Current Outfit as: Home");
  d.choose("Auto-Switch Home <-> Outside");
  d.show_screen();
  d.say("back on the Outfit Lock page the full lock goes off, so what the game puts on stays on");
  d.tap(vk::ESCAPE);
  d.wait(100);
  d.choose("Lock Full Outfit (Clothing Only)");
  d.tap(vk::ESCAPE);
  d.tap(vk::ESCAPE);
  d.wait(300);

  d.say("Jason walks 45 m down the beach, out of his Home");
  d.walk(gamesim::Vec3{home.x + 45.0f, home.y, home.z});
  gamesim::Mission beach = gamesim::stock_mission("beach");
  std::printf("== the game: %s\n", beach.name.c_str());
  sim.missions().plan(0, std::move(beach));
  d.wait(1500);
  d.worn();
  d.say("Jason walks back home: Auto-Switch puts his Home outfit on");
  d.walk(home);
  d.wait(2000);
  d.worn();

  d.say("F7: Outfit Layers goes on, with free layering and its five rules");
  d.tap(vk::F7);
  d.wait(200);
  d.choose("Outfit Layers");
  d.choose("Enabled");
  d.show_screen();
  d.tap(vk::ESCAPE);
  d.tap(vk::ESCAPE);
  d.wait(1000);
  uint32_t socks = demo_piece(sim, "GARMENT_S01_SOCKS_WOOL_901", 0x7b420f92);
  uint32_t slippers = demo_piece(sim, "GARMENT_S01_SLIPPERS_TERRY_902", 0xd7c6badd);
  d.say("the game's wardrobe: Jason pulls on wool socks ...");
  sim.outfits().equip(player, {socks, 0});
  d.wait(1500);
  d.worn();
  d.say("... and slips into slippers, for which the game strips his socks and shoes");
  sim.outfits().equip(player, {slippers, 0});
  d.worn();
  d.wait(1500);
  d.say("Outfit Layers put the socks back on under the slippers (the shoes stay off)");
  d.worn();

  d.say("F7: Outfit Layers off again; the game's wardrobe puts Jason in gym clothes, saved as his Workout outfit");
  d.tap(vk::F7);
  d.wait(200);
  d.choose("Outfit Layers");
  d.choose("Enabled");
  d.tap(vk::ESCAPE);
  d.wait(100);
  std::vector<gamesim::GameItem> day = sim.outfits().worn(player);
  sim.outfits().wear(player, gym);
  d.choose("Outfit Lock");
  d.choose("Presets, Homes & Gyms");
  d.choose("Save Current Outfit as: Workout");
  d.tap(vk::ESCAPE);
  d.tap(vk::ESCAPE);
  d.tap(vk::ESCAPE);
  sim.outfits().wear(player, day);
  d.wait(1000);
  d.worn();
  d.say("Jason steps onto a treadmill: the game lists him in its active scenario entries");
  const std::string treadmill = "WORLD_HUMAN_GYM_TREADMILL_RUN";
  sim.wardrobe().set_piece_name(plinx::rt::joaat(treadmill), treadmill);
  sim.world().add_scenario_use(gamesim::ScenarioUse{sim.world().address(player), 1, plinx::rt::joaat(treadmill)});
  d.wait(1500);
  d.worn();
  d.say("he steps off; six quiet checks later (2.4 s) the workout is over and his Home outfit goes back on");
  sim.world().end_scenario_uses(sim.world().address(player));
  d.wait(3500);
  d.worn();
  d.say("the game brings a crowd of 300 around Jason, walking in and out of 50 m");
  sim.crowd().gather(300);
  d.wait(500);
  std::printf("   hats within 50 m: %d\n", hats_near(sim, 50));
  d.say("Num 5 opens NPC Slot Unequip directly: the Head slot, then Auto-Strip");
  d.tap(vk::NUMPAD5);
  d.wait(200);
  d.choose("Head (Hats & Helmets)");
  d.choose("Auto-Strip");
  d.show_screen();
  d.wait(3000);
  std::printf("   hats within 50 m: %d\n", hats_near(sim, 50));
  d.say("Revert All puts the hats back on the changed peds within 250 m and stops Auto-Strip");
  d.choose("Revert All Modified NPCs", true);
  d.wait(500);
  std::printf("   hats within 50 m: %d\n", hats_near(sim, 50));
  d.tap(vk::NUMPAD5);
  d.wait(200);

  gamesim::ModCopy* copy = sim.mod();
  d.say("the host hot-reloads: it unloads this copy ...");
  std::printf("plinx_unload() = %d\n", copy->unload());
  d.look();
  std::printf("plinx_unload() again = %d\n", copy->unload());
  d.say("... and maps a fresh copy into the same game, which starts anew and runs two seconds");
  sim.load_mod(lib);
  d.wait(2000);
  d.say("the game ends: the host unloads the fresh copy");
  std::printf("plinx_unload() = %d\n", sim.mod()->unload());
  d.look();
}

int run(const Args& a) {
  uint64_t run_ms = 0;
  if (a.command == "run" && !parse_seconds(a.words[0], run_ms))
    return misuse("run: SECONDS is a number from 0 to 86400 with at most three decimals, not \"" + a.words[0] + "\"");
  gamesim::SimOptions options = a.options;
  if (!a.settings_file.empty()) {
    std::string why = gamesim::read_host_file(a.settings_file, options.settings_text);
    if (!why.empty()) return misuse("--settings-file " + a.settings_file + ": " + why);
  } else if (a.has_settings) {
    options.settings_text = a.settings;
  }
  std::string lib = a.lib.empty() ? gamesim::default_library_path() : a.lib;
  if (a.test_mod) {
    // A developer's file: beside plinx-sim, wherever the product lives.
#if defined(_WIN32)
    lib = gamesim::program_folder() + "plinx_test_mod.dll";
#else
    lib = gamesim::program_folder() + "libplinx_test_mod.so";
#endif
    if (!a.has_settings) options.settings_text = "[keys]\nmenu = \"F7\"\n";
  }
  if (options.settings_text.size() > 4096)
    return misuse("the settings text is " + std::to_string(options.settings_text.size()) +
                  " bytes; the host hands over at most 4096");
  gamesim::scenario::RunOptions scenario;
  scenario.library = lib;
  scenario.quiet = a.quiet;
  scenario.game = &options;
  if (a.command == "scenario" && a.check) return gamesim::scenario::scenario_command(a.words, true, scenario);
  std::string why = gamesim::check_library_file(lib);
  if (!why.empty()) return misuse((a.lib.empty() ? "the library " : "--lib ") + lib + ": " + why);
  if (!options.game_dir.empty()) {
    std::error_code ec;
    if (std::filesystem::exists(options.game_dir, ec) && !std::filesystem::is_directory(options.game_dir, ec))
      return misuse("--game-dir " + options.game_dir + ": not a folder");
  }

  if (a.command == "scenario") return gamesim::scenario::scenario_command(a.words, false, scenario);

  gamesim::Sim sim(options);
  std::string folder = sim.files().root();
#if defined(_WIN32)
  std::string note = "the game's folder: " + folder;
#else
  std::string note = "the game's folder (C:\\Games\\GTA VI\\ to the library): " + folder;
#endif
  note += sim.files().kept() ? " (kept)" : " (temporary, removed at the end)";
  std::printf("== %s\n", note.c_str());
  describe(sim);
  sim.load_mod(lib);
  size_t shown = 0;
  if (a.command == "run") {
    // In slices, so that a long run shows the log as it goes.
    for (uint64_t left = run_ms; left > 0;) {
      uint64_t slice = std::min<uint64_t>(left, 1000);
      sim.advance_ms(slice);
      left -= slice;
      print_log(sim, shown);
      std::fflush(stdout);
    }
    print_log(sim, shown);
    return 0;
  }
  if (a.command == "keys") {
    if (!sim.input().keys_reach_user32())
      std::puts("== another program's window has the keyboard: the keys pressed here reach only the game");
    keys_demo(sim, shown);
    return 0;
  }
  if (a.command == "play") {
#if defined(_WIN32)
    std::fputs("plinx-sim: play needs the Linux build: on Windows the library reads the real keyboard\n", stderr);
    return 2;
#else
    return play(sim, "== " + note);
#endif
  }
  demo(sim, lib, shown);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  gamesim::remove_temporaries_at_abnormal_end();
#else
  gamesim::remove_temporaries_at_abnormal_end(&restore_terminal);
#endif
  Args a;
  std::string why = parse(argc, argv, a);
  if (!why.empty()) return misuse(why);
  if (a.command == "help") {
    usage(stdout);
    return 0;
  }
  try {
    return run(a);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plinx-sim: %s\n", e.what());
    return 1;
  }
}
