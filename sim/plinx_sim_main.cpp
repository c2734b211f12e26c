// plinx-sim: the simulated game process with the mod loaded, for people to run.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/cleanup.h"
#include "sim/cli/demo.h"
#include "sim/cli/play.h"
#include "sim/library_file.h"
#include "sim/scenario_run.h"
#include "sim/sim.h"

namespace {

// Written to the stream the caller picks; main passes stdout, since help that was asked for is
// ordinary output and ends with status 0. This text, the COMMANDS table, the list in parse's
// "unknown command" message and the branches in run have to change together: a name added to
// COMMANDS without a branch in run would fall through to the demo.
void usage(std::FILE* out) {
  std::fputs(
      "usage: plinx-sim [COMMAND] [OPTIONS]\n"
      "\n"
      "Commands (demo when none is given):\n"
      "  demo                  Vestory's every tool on one road in the default world, chapter by chapter\n"
      "                        (what the player does, what to look at): Outfit Lock against a mission's\n"
      "                        change, a Home, Outfit Layers, a workout, the other lead, NPC Slot Unequip\n"
      "                        on a crowd; then the host unloads it and loads a fresh copy\n"
      "  run SECONDS           boot the mod and run that many seconds of game time (0 to 86400, at most\n"
      "                        three decimals: 5, 2.5); prints the log as it goes\n"
      "  keys                  press F7, the arrow keys, Enter, type and Escape; prints the menu screen\n"
      "                        after each\n"
      "  play                  drive the game from this terminal (Linux build); the screen shows the menu,\n"
      "                        the notifications, who wears what, what the game did and the log.\n"
      "                        Keys to the game: F7, arrows, PgUp/PgDn, Enter, Esc, Backspace, letters;\n"
      "                        F5 is Num 5 (the NPC menu), F8 is F8, F2 holds the controller chord\n"
      "                        (View + D-pad Down) for a second. What the game does: F3 a mission swaps\n"
      "                        Jason's jacket, F4 one puts on shorts and sandals, F6 the player walks 45 m\n"
      "                        away (again: back), F9 steps onto a treadmill (again: off), F10 brings 50\n"
      "                        more peds, F11 switches to the other lead, F12 a mission re-dresses the\n"
      "                        other lead. Ctrl-C quits; the terminal is given back as it was\n"
      "  scenario FILE...      play scenario files, each in a fresh game (see README.md); -q prints only\n"
      "                        failures and the summary; --check only parses. Exit status 0 when every\n"
      "                        expectation held, 1 when one failed, 2 when a file does not read or parse;\n"
      "                        --capture DIR: each capture NAME writes what the game shows then (the\n"
      "                        menu's movie call, the screen, notifications) to DIR/NAME.json\n"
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
      "  -h, --help            this text\n"
      "\n"
      "Exit status:\n"
      "  0    the command ran to its end (scenario: every expectation held)\n"
      "  1    scenario: an expectation failed or a file had to stop; any command: the run broke off\n"
      "       (the demo found the menu not as it expects, the game could not go on)\n"
      "  2    a mistake in the command line, or a file that cannot be used: a missing or unreadable\n"
      "       settings or scenario file, a scenario line that does not parse, a --lib that is missing or\n"
      "       not a plinx library this program can load, a --game-dir that is no folder or cannot be\n"
      "       made; nothing runs (scenario: that file does not)\n"
      "  128+N  ended by signal N, as the shell shows it: 130 interrupted (SIGINT), 143 terminated\n"
      "       (SIGTERM), 134 aborted (the library's panic or the simulated game's fatal error), 139 a crash\n",
      out);
}

// A mistake in the command line: said on standard error, exit status 2.
int misuse(const std::string& what) {
  // The status is returned and not passed to exit(), so a caller writes "return misuse(...)" and
  // its locals, such as a Sim already made, are destroyed on the way out.
  std::fprintf(stderr, "plinx-sim: %s\n(plinx-sim --help shows the commands and options)\n", what.c_str());
  return 2;
}

// SECONDS as whole milliseconds: digits, optionally a point and one to three digits.
bool parse_seconds(const std::string& text, uint64_t& ms) {
  // Splits at the first point; a second one lands in the fraction and fails the digit test there.
  size_t dot = text.find('.');
  std::string whole = text.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
  // True for an empty string too, which is why both tests below ask for empty first.
  auto digits = [](const std::string& t) { return t.find_first_not_of("0123456789") == std::string::npos; };
  // Six digits keep stoull far from overflow and still let 86400 through. ".5" is refused here
  // because its whole part is empty.
  if (whole.empty() || whole.size() > 6 || !digits(whole)) return false;
  // Once there is a point, one to three digits have to follow it, so "5." is refused.
  if (dot != std::string::npos && (frac.empty() || frac.size() > 3 || !digits(frac))) return false;
  while (frac.size() < 3) frac += '0';
  // Padding on the right has turned the fraction into thousandths: for "2.5" it is "500", so ms is
  // 2 * 1000 + 500 = 2500. Without a point it is "000".
  ms = std::stoull(whole) * 1000 + std::stoull(frac);
  // ms has been written by now even when the answer is false: "86400.001" stores 86400001 and is
  // refused. Use it after a true answer only.
  return ms <= 86400ull * 1000;
}

// Called once the library is loaded but before run advances any game time, so there may be no
// player yet; that case gets its own line instead of a position.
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

// The commands and how many words follow each.
struct Command {
  const char* name;
  // An exact count when it is 0 or more. parse compares it with the words once the whole command
  // line has been read.
  int args;
  // Goes into messages such as "run needs SECONDS".
  const char* arg_name;
};
// -1: one or more.
const Command COMMANDS[] = {{"demo", 0, ""}, {"run", 1, "SECONDS"},       {"keys", 0, ""},
                            {"play", 0, ""}, {"scenario", -1, "FILE..."}, {"help", 0, ""}};

// What parse collects and run acts on. The defaults are a valid command line by themselves: with
// no arguments the demo plays with the default library.
struct Args {
  std::string command = "demo";
  std::vector<std::string> words;  // the command's own words
  std::string lib;
  bool test_mod = false;
  std::string settings, settings_file;
  // Kept apart from the two strings so that an empty text given on purpose (--settings "") still
  // counts as given: it rules out a second one and keeps run from filling in the test mod's
  // default settings.
  bool has_settings = false;
  bool quiet = false, check = false;  // scenario
  std::string capture_dir;            // scenario
  // --game-dir, --other-build and --hostile write straight into this; run copies it and adds the
  // settings text.
  gamesim::SimOptions options;
};

// Parses the command line; an empty answer, or what is wrong with it.
std::string parse(int argc, char** argv, Args& a) {
  // Tells a named command from the default "demo": the first plain word is checked against
  // COMMANDS, later ones become the command's words.
  bool have_command = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    bool inline_value = false;
    // Splits "--lib=PATH" at the first "=", so the value may itself contain "=", as a settings
    // text usually does.
    if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      inline_value = true;
    }
    // Uses the value after "=", or else the next argument whatever it looks like, and moves i past
    // it so that the loop does not read it again. False when the command line ends first.
    auto take = [&](const char* what) -> bool {
      if (inline_value) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    const char* valued[][2] = {{"--lib", "PATH"},
                               {"--game-dir", "DIR"},
                               {"--settings", "TEXT"},
                               {"--settings-file", "PATH"},
                               {"--capture", "DIR"}};
    // Values are fetched here, ahead of the branches below, so those for the options in the table
    // find value already filled.
    bool is_valued = false;
    for (auto& v : valued) {
      if (arg != v[0]) continue;
      is_valued = true;
      if (!take(v[1])) return arg + " needs a " + v[1];
    }
    if (arg == "-h" || arg == "--help") {
      // Returned at once: later arguments go unread and the checks after the loop are skipped, so
      // "run --help" shows the help although SECONDS was not given.
      a.command = "help";
      return {};
    } else if (arg == "--lib") {
      a.lib = value;
    } else if (arg == "--game-dir") {
      if (value.empty()) return "--game-dir needs a folder";
      a.options.game_dir = value;
    } else if (arg == "--capture") {
      if (value.empty()) return "--capture needs a folder";
      a.capture_dir = value;
    } else if (arg == "--settings") {
      // Both settings options share has_settings, so giving one of them twice is refused just like
      // giving the two together.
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
      // A dash before a digit does not come here but passes as a plain word: "run -5" reaches
      // parse_seconds and gets the message about SECONDS.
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
  // Counted after the loop because options may stand between the words or after them.
  for (const Command& c : COMMANDS) {
    if (a.command != c.name) continue;
    // A negative count sets no upper limit: scenario takes one file or more.
    if (c.args < 0) {
      if (a.words.empty()) return a.command + " needs " + c.arg_name;
      continue;
    }
    if (a.words.size() < static_cast<size_t>(c.args)) return a.command + " needs " + c.arg_name;
    // For "run 5 6" args is 1, so words[1], the "6", is the first word too many and the one the
    // message names.
    if (a.words.size() > static_cast<size_t>(c.args))
      return a.command +
             (c.args == 0 ? std::string(" takes no further word") : std::string(" takes only ") + c.arg_name) +
             ", not also \"" + a.words[c.args] + "\"";
  }
  if (a.test_mod && !a.lib.empty()) return "--lib and --test-mod both name the library: give one";
#if defined(_WIN32)
  // Refused here because run's play branch is compiled out on Windows, where the command would
  // otherwise fall through to the demo.
  if (a.command == "play") return "play needs the Linux build: on Windows the library reads the real keyboard";
#endif
  if (!a.capture_dir.empty() && (a.command != "scenario" || a.check))
    return "--capture goes with scenario (and plays the files: not with --check)";
  if ((a.quiet || a.check) && a.command != "scenario")
    return std::string(a.quiet ? "-q" : "--check") + " goes with scenario";
  if (a.command == "scenario" && (a.has_settings || !a.options.game_dir.empty()))
    return "scenario: each file plays in a fresh game folder with its own settings (file and settings commands); "
           "--game-dir and --settings do not go with it";
  return {};
}

// Carries out a parsed command line and returns the exit status. Settings, library and folders are
// checked before a game is made, so a mistake in them ends with status 2 and nothing run. scenario
// leaves on its way down, since its files make their own games; the other commands share the one
// Sim made below.
int run(const Args& a) {
  uint64_t run_ms = 0;
  // parse has made sure that run comes with exactly one word, so words[0] exists.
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
  // Checked after the text was taken from the command line, a file or the test mod's default, so
  // one limit covers them alike.
  if (options.settings_text.size() > 4096)
    return misuse("the settings text is " + std::to_string(options.settings_text.size()) +
                  " bytes; the host hands over at most 4096");
  gamesim::scenario::RunOptions scenario;
  scenario.library = lib;
  scenario.quiet = a.quiet;
  // Borrowed, not copied: options has to stay alive and in place until scenario_command returns,
  // which it does as a local of this function.
  scenario.game = &options;
  scenario.capture_dir = a.capture_dir;
  // Ahead of the library check, so scenario files can be parsed where no library has been built.
  if (a.command == "scenario" && a.check) return gamesim::scenario::scenario_command(a.words, true, scenario);
  std::string why = gamesim::check_library_file(lib);
  if (!why.empty()) return misuse((a.lib.empty() ? "the library " : "--lib ") + lib + ": " + why);
  if (!options.game_dir.empty()) {
    std::error_code ec;
    // A folder that does not exist yet passes, as it is made together with the Sim below. The
    // error_code forms keep a failed lookup from throwing.
    if (std::filesystem::exists(options.game_dir, ec) && !std::filesystem::is_directory(options.game_dir, ec))
      return misuse("--game-dir " + options.game_dir + ": not a folder");
  }

  if (!a.capture_dir.empty()) {
    std::error_code ec;
    // Unlike the game's folder, this one has to exist already.
    if (!std::filesystem::is_directory(a.capture_dir, ec))
      return misuse("--capture " + a.capture_dir + ": not a folder");
  }
  if (a.command == "scenario") {
    // The files boot the library themselves; one the loader refuses ends the command.
    try {
      return gamesim::scenario::scenario_command(a.words, false, scenario);
    } catch (const std::runtime_error& e) {
      // Output of files played so far may still sit in the buffer; flushing puts it ahead of the
      // message on standard error.
      std::fflush(stdout);
      return misuse(std::string("a library cannot be loaded: ") + e.what());
    }
  }

  // The game's folder is made with the game: one that cannot be is named like any unusable file.
  std::unique_ptr<gamesim::Sim> game;
  // The unique_ptr lets the Sim be constructed inside the try and outlive it. Trouble with the
  // folder becomes status 2 here; other exceptions go on to main, which returns 1.
  try {
    game = std::make_unique<gamesim::Sim>(options);
  } catch (const std::filesystem::filesystem_error& e) {
    return misuse(
        (options.game_dir.empty() ? std::string("the game's temporary folder") : "--game-dir " + options.game_dir) +
        ": cannot be made: " + e.code().message());
  }
  gamesim::Sim& sim = *game;
  // Mapped before anything is printed: a library the loader refuses is a file that cannot be used.
  try {
    sim.load_mod(lib);
  } catch (const std::runtime_error& e) {
    return misuse(std::string(a.lib.empty() ? "the library " : "--lib ") + "cannot be loaded: " + e.what());
  }
  std::string folder = sim.files().root();
#if defined(_WIN32)
  std::string note = "the game's folder: " + folder;
#else
  std::string note = "the game's folder (C:\\Games\\GTA VI\\ to the library): " + folder;
#endif
  note += sim.files().kept() ? " (kept)" : " (temporary, removed at the end)";
  std::printf("== %s\n", note.c_str());
  describe(sim);
  size_t shown = 0;
  if (a.command == "run") {
    // In slices, so that a long run shows the log as it goes.
    for (uint64_t left = run_ms; left > 0;) {
      // 2500 ms runs as slices of 1000, 1000 and 500.
      uint64_t slice = std::min<uint64_t>(left, 1000);
      sim.advance_ms(slice);
      left -= slice;
      gamesim::cli::print_log(sim, shown);
      std::fflush(stdout);
    }
    // With "run 0" the loop above does not run at all, and this call alone shows the log.
    gamesim::cli::print_log(sim, shown);
    return 0;
  }
  if (a.command == "keys") {
    if (!sim.input().keys_reach_user32())
      std::puts("== another program's window has the keyboard: the keys pressed here reach only the game");
    gamesim::cli::keys_demo(sim, shown);
    return 0;
  }
#if !defined(_WIN32)
  if (a.command == "play") return gamesim::cli::play(sim, "== " + note);
#endif
  // Only demo is left by now: main answers help, parse refuses unknown names, and the other
  // commands have returned.
  gamesim::cli::demo(sim, lib, shown);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, so that it is in place before run can make a temporary folder or hand the
  // terminal to play.
  gamesim::remove_temporaries_at_abnormal_end(&gamesim::cli::restore_terminal);
  Args a;
  std::string why = parse(argc, argv, a);
  if (!why.empty()) return misuse(why);
  if (a.command == "help") {
    usage(stdout);
    return 0;
  }
  try {
    // Mistakes that run finds itself come back as status 2. An exception that escapes it means the
    // run broke off, status 1; unwinding has destroyed run's Sim before the message is printed.
    return run(a);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plinx-sim: %s\n", e.what());
    return 1;
  }
}
