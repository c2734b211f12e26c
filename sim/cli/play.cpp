#include "sim/cli/play.h"

#if !defined(_WIN32)
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "sim/cli/show.h"

namespace gamesim::cli {
namespace {

// What a key from the terminal does: a key of the game's keyboard, or something the game
// itself does (a mission, the player walking, ...), or the end of the session.
enum class Does {
  Nothing,
  Key,
  Chord,
  Mission,
  Walk,
  Treadmill,
  Crowd,
  SwitchLeads,
  RedressOtherLead,
  Quit,
  Crash,
};

struct TermKey {
  Does does = Does::Nothing;
  int vk = 0;
  bool shift = false;
  const char* mission = nullptr;
  int crash = 0;  // Crash: the signal the crash brings
};

// Ctrl-\ and Ctrl-] crash the program on purpose (an abort, a write through a null pointer),
// only when this variable is set: the tests' way of showing the terminal survives a crash.
bool crash_keys() { return std::getenv("PLINX_SIM_CRASH_KEYS") != nullptr; }

TermKey decode(const std::string& in, size_t& at) {
  TermKey k;
  unsigned char c = static_cast<unsigned char>(in[at++]);
  auto key = [&](int code, bool shift = false) {
    k.does = Does::Key;
    k.vk = code;
    k.shift = shift;
    return k;
  };
  if (c == 3) {
    k.does = Does::Quit;
    return k;
  }
  if ((c == 0x1c || c == 0x1d) && crash_keys()) {
    k.does = Does::Crash;
    k.crash = c == 0x1c ? SIGABRT : SIGSEGV;
    return k;
  }
  if (c == 0x1b) {
    struct Seq {
      const char* seq;
      Does does;
      int vk;
      const char* mission;
    };
    // xterm's sequences, and rxvt's for F1 to F4.
    static const Seq SEQ[] = {
        {"[18~", Does::Key, vk::F7, nullptr},       {"[15~", Does::Key, vk::NUMPAD5, nullptr},
        {"[19~", Does::Key, vk::F8, nullptr},       {"[A", Does::Key, vk::UP, nullptr},
        {"[B", Does::Key, vk::DOWN, nullptr},       {"[C", Does::Key, vk::RIGHT, nullptr},
        {"[D", Does::Key, vk::LEFT, nullptr},       {"[5~", Does::Key, vk::PAGE_UP, nullptr},
        {"[6~", Does::Key, vk::PAGE_DOWN, nullptr}, {"OQ", Does::Chord, 0, nullptr},
        {"[12~", Does::Chord, 0, nullptr},          {"OR", Does::Mission, 0, "jacket"},
        {"[13~", Does::Mission, 0, "jacket"},       {"OS", Does::Mission, 0, "beach"},
        {"[14~", Does::Mission, 0, "beach"},        {"[17~", Does::Walk, 0, nullptr},
        {"[20~", Does::Treadmill, 0, nullptr},      {"[21~", Does::Crowd, 0, nullptr},
        {"[23~", Does::SwitchLeads, 0, nullptr},    {"[24~", Does::RedressOtherLead, 0, nullptr},
    };
    for (const Seq& s : SEQ) {
      size_t n = std::strlen(s.seq);
      if (in.compare(at, n, s.seq) != 0) continue;
      at += n;
      k.does = s.does;
      k.vk = s.vk;
      k.mission = s.mission;
      return k;
    }
    return key(vk::ESCAPE);
  }
  if (c == '\r' || c == '\n') return key(vk::RETURN);
  if (c == 0x7f || c == 8) return key(vk::BACK);
  if (c == ' ') return key(vk::SPACE);
  if (c >= 'a' && c <= 'z') return key(vk::key_of(static_cast<char>(c)));
  if (c >= 'A' && c <= 'Z') return key(c, true);
  if (c >= '0' && c <= '9') return key(c);
  if (c == '-') return key(vk::MINUS);
  if (c == '_') return key(vk::MINUS, true);
  if (c == ',') return key(188);
  if (c == '.') return key(190);
  return k;
}

[[noreturn]] void crash(int sig) {
  if (sig == SIGABRT) std::abort();
  volatile int* volatile nowhere = nullptr;  // not known to be null, so truly written
  *nowhere = 1;
  std::abort();
}

// The terminal as it was before play took it raw; given back however the program ends.
termios g_saved_terminal{}, g_raw_terminal{};
volatile sig_atomic_t g_terminal_raw = 0;

// Stopped (Ctrl-Z in another terminal, kill -TSTP, a shell's job control): the terminal
// goes back to the shell while stopped, and is taken raw again when the session goes on.
void on_stop(int) {
  int saved_errno = errno;
  bool was_raw = g_terminal_raw != 0;
  restore_terminal();
  kill(getpid(), SIGSTOP);
  if (was_raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_terminal);
    g_terminal_raw = 1;
  }
  errno = saved_errno;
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
  void step(Sim& sim) {
    uint64_t now = sim.now_ms();
    if (down_ && now - since_ >= DOWN_MS) {
      sim.release(current_.vk);
      if (current_.shift) sim.release(vk::LSHIFT);
      down_ = false;
    }
    if (waiting_ && now - since_ >= PERIOD_MS) waiting_ = false;
    if (waiting_ || queue_.empty()) return;
    current_ = queue_.front();
    queue_.pop_front();
    if (current_.shift) sim.press(vk::LSHIFT);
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

// The game's side of the session: what it does when the user asks, and what it did, for the
// screen.
class PlayGame {
 public:
  static constexpr float WALK_M = 45.0f;           // out of a Home's 18 m and its exit buffer
  static constexpr float JOG_M_PER_FRAME = 0.15f;  // about 9 m/s at 16 ms frames
  static constexpr uint32_t CROWD_STEP = 50;

  explicit PlayGame(Sim& sim) : sim_(sim) { name_treadmill(sim); }

  void act(const TermKey& k) {
    std::optional<EntityId> player = sim_.world().player();
    std::string name = player ? who(sim_.world().model(*player)) : "the player";
    switch (k.does) {
      case Does::Mission:
        sim_.missions().plan(0, stock_mission(k.mission));  // said when it runs
        break;
      case Does::Walk:
        if (!player) return said("there is no player to walk");
        if (!away_) origin_ = sim_.world().position(*player);
        away_ = !away_;
        target_ = away_ ? Vec3{origin_.x + WALK_M, origin_.y, origin_.z} : origin_;
        walking_ = true;
        said(name + (away_ ? " walks 45 m away" : " walks back to where the walk began"));
        break;
      case Does::Treadmill:
        if (!player) return said("there is no player for the treadmill");
        on_treadmill_ = !on_treadmill_;
        if (on_treadmill_) step_on_treadmill(sim_);
        else step_off_treadmill(sim_);
        said(name + (on_treadmill_ ? " steps onto a treadmill" : " steps off the treadmill"));
        break;
      case Does::Crowd:
        sim_.crowd().gather(CROWD_STEP);
        said("the game brings " + std::to_string(CROWD_STEP) + " more peds around " + name + " (" +
             std::to_string(sim_.crowd().size()) + " in the crowd)");
        break;
      case Does::SwitchLeads:
        if (!player || other_lead_model(sim_.world().model(*player)) == 0)
          return said("the player plays neither lead: there is no one to switch to");
        if (on_treadmill_) step_off_treadmill(sim_);  // the entry would name a ped that goes
        switch_leads(sim_);
        walking_ = away_ = on_treadmill_ = false;
        said("the game switches from " + name + " to " + who(sim_.world().model(*sim_.world().player())) + "; " + name +
             " stays behind as a ped");
        break;
      case Does::RedressOtherLead: {
        std::string what = redress_other_lead(sim_);
        said(what.empty() ? "no other lead in the world to re-dress" : what);
        break;
      }
      default:
        break;
    }
  }

  // Before each frame: the player's walk, and the missions that ran.
  void step() {
    std::optional<EntityId> player = sim_.world().player();
    if (walking_ && player) walking_ = !step_towards(sim_.world(), *player, target_, JOG_M_PER_FRAME);
    const auto& runs = sim_.missions().runs();
    for (; missions_seen_ < runs.size(); ++missions_seen_) said(runs[missions_seen_].name);
  }

  const std::deque<std::string>& events() const { return events_; }

 private:
  void said(const std::string& what) {
    events_.push_back(what);
    if (events_.size() > 3) events_.pop_front();
  }

  Sim& sim_;
  std::deque<std::string> events_;
  size_t missions_seen_ = 0;
  Vec3 origin_, target_;
  bool away_ = false, walking_ = false, on_treadmill_ = false;
};

constexpr const char* HELP =
    "keys to the game: F7 menu, F5 Num 5, F8, arrows, PgUp/PgDn, Enter, Esc, Backspace, letters;\n"
    "  F2 holds the controller chord\n"
    "the game: F3 a mission swaps the jacket, F4 a beach mission, F6 walk 45 m away / back,\n"
    "  F9 on / off a treadmill, F10 50 more peds, F11 switch leads, F12 re-dress the other lead;\n"
    "  Ctrl-C quits\n";

// The whole picture: the game's screen, what it shows and wears, what it did, the log.
std::string picture(Sim& sim, const PlayGame& game, const std::string& note) {
  std::string out = screen_text(sim);
  std::vector<std::string> notes = sim.feed().notifications();
  for (size_t i = notes.size() > 3 ? notes.size() - 3 : 0; i < notes.size(); ++i)
    out += "   [on the game's screen] " + notes[i] + "\n";
  for (const std::string& help : sim.feed().help()) out += "   [help on the game's screen] " + help + "\n";
  World& w = sim.world();
  if (std::optional<EntityId> p = w.player())
    out += who(w.model(*p)) + " wears: " + piece_names(sim, sim.outfits().worn(*p)) + "\n";
  if (std::optional<EntityId> lead = other_lead(sim)) {
    Vec3 a = w.position(*w.player()), b = w.position(*lead);
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    char far[32];
    std::snprintf(far, sizeof far, "%.0f m away", static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz)));
    out += who(w.model(*lead)) + " (a ped, " + far + ") wears: " + piece_names(sim, sim.outfits().worn(*lead)) + "\n";
  }
  for (const std::string& e : game.events()) out += "== the game: " + e + "\n";
  auto lines = sim.log_lines();
  for (size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i) out += lines[i] + "\n";
  out += note + "\n";
  out += HELP;
  return out;
}

}  // namespace

void restore_terminal() {
  if (g_terminal_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  g_terminal_raw = 0;
}

int play(Sim& sim, const std::string& note) {
  bool tty = tcgetattr(STDIN_FILENO, &g_saved_terminal) == 0;
  if (tty) {
    // Keys one by one, unechoed, Ctrl-C and the rest as bytes; output as before.
    termios& raw = g_raw_terminal;
    raw = g_saved_terminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    struct sigaction stop {};
    stop.sa_handler = &on_stop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &stop, nullptr);
    g_terminal_raw = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  // However play is left, also by an exception.
  struct GiveBack {
    ~GiveBack() {
      signal(SIGTSTP, SIG_DFL);
      restore_terminal();
    }
  } give_back;
  PlayGame game(sim);
  std::string last;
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
      switch (k.does) {
        case Does::Quit:
          quit = true;
          break;
        case Does::Crash:
          crash(k.crash);
        case Does::Key:
          feed.push(k);
          break;
        case Does::Chord:
          sim.pad_hold(pad::VIEW | pad::DPAD_DOWN);
          chord_frames = 63;
          break;
        default:
          game.act(k);
      }
    }
    feed.step(sim);
    game.step();
    sim.frames(1);
    if (chord_frames > 0 && --chord_frames == 0) sim.pad_release(pad::VIEW | pad::DPAD_DOWN);
    std::string now = picture(sim, game, note);
    if (now != last) {
      last = now;
      std::fputs(("\x1b[H\x1b[2J" + now).c_str(), stdout);
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace gamesim::cli
#else
namespace gamesim::cli {
void restore_terminal() {}
}  // namespace gamesim::cli
#endif
