/*
 * Turns the text of a scenario file into a Script of checked steps, without playing them. parse
 * goes through the text line by line: split cuts a line into words, a LineParser hands them out in
 * order, and parse_command chooses the op and fills in the Step. A State carried from line to line
 * remembers what earlier commands set up, such as whether boot has come and which peds are
 * present, so a command out of order is refused at its own line. The first problem ends the parse
 * with an error naming the file and line. items_text goes the other way and writes a list of items
 * as text.
 */
#include "sim/scenario.h"

#include <charconv>
#include <cstdio>
#include <set>

#include "framework/rt/joaat.h"
#include "framework/rt/keys.h"
#include "sim/world/types.h"

namespace gamesim::scenario {
namespace {

// Eight digits, so the nine that LineParser::ms accepts are enough to reach it.
constexpr uint64_t MS_MAX = 86400ull * 1000;  // a day of game time in one command
// Upper limit of the frame command alone: one minute.
constexpr uint64_t FRAME_MS_MAX = 60000;

// quoted is kept because a bare none can be a keyword where "none" in quotes is a name; see
// peek_unquoted.
struct Word {
  std::string text;
  bool quoted = false;
};

// Splits one line into words; `source` gets the line without its comment. Empty: fine.
std::string split(std::string_view line, std::vector<Word>& words, std::string& source) {
  // Where the comment starts, or the line's end. A # inside quotes does not count, since the loop
  // for quoted words reads past it.
  size_t end = line.size();
  size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (i < line.size()) {
    char c = line[i];
    if (space(c)) {
      ++i;
      continue;
    }
    if (c == '#') {
      end = i;
      break;
    }
    Word w;
    if (c == '"') {
      w.quoted = true;
      ++i;
      // Stays false when the line ends inside the quotes, also right after a backslash, and the
      // word is then refused.
      bool closed = false;
      while (i < line.size()) {
        char q = line[i++];
        if (q == '"') {
          closed = true;
          break;
        }
        if (q != '\\') {
          w.text += q;
          continue;
        }
        if (i == line.size()) break;
        char e = line[i++];
        if (e == '"' || e == '\\') w.text += e;
        else if (e == 'n') w.text += '\n';
        else if (e == 't') w.text += '\t';
        else return std::string("unknown escape \\") + e + " (the escapes are \\\", \\\\, \\n and \\t)";
      }
      if (!closed) return "a quoted word without its closing \"";
      // The closing quote has to be followed by a space, a tab, a comment or the line's end: "a"b
      // is refused instead of being read as one word or two.
      if (i < line.size() && !space(line[i]) && line[i] != '#')
        return "a quoted word runs on into \"" + std::string(line.substr(i, 1)) + "\" (a space must follow it)";
    } else {
      // A # ends a bare word even without a space before it: wait 5#note gives the words wait and
      // 5.
      while (i < line.size() && !space(line[i]) && line[i] != '#') {
        if (line[i] == '"') return "a \" inside a word (quote the whole word)";
        w.text += line[i++];
      }
    }
    // An empty pair of quotes is pushed as an empty word; whether that is acceptable is up to the
    // command.
    words.push_back(std::move(w));
  }
  // source is the line as written, with its quotes and escapes, trimmed at both ends.
  std::string_view s = line.substr(0, end);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  source = std::string(s);
  return {};
}

// The length must match exactly, so the same word can be a hash where 8 digits are asked for and
// not where 16 are. A 0x prefix is refused.
bool is_hex(std::string_view s, size_t digits) {
  if (s.size() != digits) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Expects a word that is_hex has accepted. Up to 16 digits fit 64 bits exactly, so the result of
// from_chars needs no check.
uint64_t hex_value(std::string_view s) {
  uint64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v, 16);
  return v;
}

// Accepts no sign and no empty text; callers limit the length themselves before they convert.
bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Undoes split's escapes, so a word shown in a message can be pasted back into a scenario: a"b
// becomes "a\"b".
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out + "\"";
}

// What a line's words become; the first problem stops it.
class LineParser {
 public:
  // Takes the words over and reads them from left to right. Its readers return false on a problem
  // after recording the message, so a command can be written as a chain of && that stops at the
  // first failure.
  LineParser(std::vector<Word> words) : words_(std::move(words)) {}

  const std::string& error() const { return error_; }
  bool failed() const { return !error_.empty(); }
  // Keeps the first message, as later ones may merely follow from it. The constant false lets a
  // caller write "return fail(...)".
  bool fail(std::string what) {
    if (error_.empty()) error_ = std::move(what);
    return false;
  }
  bool more() const { return at_ < words_.size(); }
  // The next word when it is `word` (unquoted or quoted alike): taken.
  bool take(std::string_view word) {
    // A word that does not match stays in place, so optional keywords can be tried one after
    // another.
    if (!more() || words_[at_].text != word) return false;
    ++at_;
    return true;
  }
  bool peek(std::string_view word) const { return more() && words_[at_].text == word; }
  // For keywords that could also be a value: player activity none ends the activity form without a
  // name, while player activity "none" gives an activity of that name.
  bool peek_unquoted(std::string_view word) const { return more() && !words_[at_].quoted && words_[at_].text == word; }
  // The next word, which `what` names in the message when it is missing.
  bool word(const char* what, std::string& out) {
    // Quoted and bare words are treated alike, and an empty one is accepted. The message starts
    // with the command, as in "wait needs MS".
    if (!more()) return fail(command_ + " needs " + what);
    out = words_[at_++].text;
    return true;
  }
  bool done() {
    // Called after a command's last word, so leftovers are refused and not silently dropped: "boot
    // now" fails on "now".
    if (more()) return fail(command_ + ": unexpected " + quoted(words_[at_].text) + " at the end");
    return true;
  }
  // The prefix of later messages. Commands with a second word set it again, so that an error reads
  // "player wear ..." and not just "player ...".
  void set_command(std::string c) { command_ = std::move(c); }
  const std::string& command() const { return command_; }

  bool ms(const char* what, uint64_t& out, uint64_t min = 0, uint64_t max = MS_MAX) {
    std::string w;
    if (!word(what, w)) return false;
    uint64_t v = 0;
    // Nine digits at most keep the conversion from overflowing; leading zeros count towards them.
    if (is_digits(w) && w.size() <= 9) std::from_chars(w.data(), w.data() + w.size(), v);
    if (!is_digits(w) || w.size() > 9 || v < min || v > max)
      return fail(command_ + ": " + what + " is a whole number of milliseconds from " + std::to_string(min) + " to " +
                  std::to_string(max) + ", not " + quoted(w));
    // Written on success only, so a refused word leaves the caller's value alone.
    out = v;
    return true;
  }
  bool count(uint64_t& out) {
    std::string w;
    if (!word("N", w)) return false;
    // The nine-digit cap is the one upper limit: 0 to 999999999.
    if (!is_digits(w) || w.size() > 9) return fail(command_ + ": N is a whole number, not " + quoted(w));
    std::from_chars(w.data(), w.data() + w.size(), out);
    return true;
  }
  bool integer(const char* what, int64_t& out) {
    std::string w;
    if (!word(what, w)) return false;
    std::string_view d = w;
    // The sign is taken off by hand so that the digit check covers the rest: "-3" leaves "3" and
    // gives -3, while a lone "-" leaves nothing and is refused.
    bool minus = !d.empty() && d[0] == '-';
    if (minus) d.remove_prefix(1);
    if (!is_digits(d) || d.size() > 9) return fail(command_ + ": " + what + " is a whole number, not " + quoted(w));
    int64_t v = 0;
    std::from_chars(d.data(), d.data() + d.size(), v);
    out = minus ? -v : v;
    return true;
  }
  bool coordinate(float& out) {
    std::string w;
    if (!word("X Y Z", w)) return false;
    std::string_view d = w;
    if (!d.empty() && d[0] == '-') d.remove_prefix(1);
    size_t dot = d.find('.');
    // Digits are required on both sides of a point, so "5." and ".5" fail, and a second point
    // fails as a non-digit. The check also shuts out exponents, inf and nan, which from_chars
    // would take.
    bool ok = is_digits(d.substr(0, dot)) && (dot == std::string_view::npos || is_digits(d.substr(dot + 1)));
    if (!ok || d.size() > 12)
      return fail(command_ + ": a coordinate is a decimal number such as -12.5, not " + quoted(w));
    // Converts w and not d, so the minus sign counts.
    std::from_chars(w.data(), w.data() + w.size(), out);
    return true;
  }
  // "on" or "off", the whole rest of the line.
  bool on_off(Op on, Op off, Op& out) {
    std::string what;
    if (!word("on or off", what)) return false;
    if (what != "on" && what != "off") return fail(command_ + ": on or off, not " + quoted(what));
    out = what == "on" ? on : off;
    return done();
  }
  // Left to right, so the words fill x, y and z in that order; the first bad one stops it.
  bool position(Vec& at) { return coordinate(at.x) && coordinate(at.y) && coordinate(at.z); }
  bool hex(const char* what, size_t digits, uint64_t& out) {
    std::string w;
    if (!word(what, w)) return false;
    if (!is_hex(w, digits))
      return fail(command_ + ": " + what + " is " + std::to_string(digits) + " hexadecimal digits, not " + quoted(w));
    out = hex_value(w);
    return true;
  }
  bool model(uint64_t& out) {
    std::string w;
    if (!word("jason, lucia or a 16-digit model hash", w)) return false;
    if (w == "jason") out = models::JASON;
    else if (w == "lucia") out = models::LUCIA;
    else if (is_hex(w, 16)) out = hex_value(w);
    else return fail(command_ + ": a model is jason, lucia or 16 hexadecimal digits, not " + quoted(w));
    return true;
  }
  bool items(const char* what, std::vector<Item>& out) {
    std::string w;
    if (!word(what, w)) return false;
    // Cleared before the test for none, so that none gives an empty list whatever out held.
    out.clear();
    if (w == "none") return true;
    // Runs until the last item: "a:1,b" yields "a:1" from position 0 and "b" from position 4.
    // After a trailing comma one more, empty item is read and refused by parse_item. Order and
    // duplicates are kept.
    for (size_t pos = 0;;) {
      size_t comma = w.find(',', pos);
      std::string_view one =
          std::string_view(w).substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      Item item;
      if (!parse_item(one, item)) return false;
      out.push_back(item);
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
    return true;
  }
  bool item(const char* what, Item& out) {
    std::string w;
    if (!word(what, w)) return false;
    return parse_item(w, out);
  }
  bool piece(const char* what, uint32_t& out) {
    std::string w;
    if (!word(what, w)) return false;
    // A variant or a list has no meaning here, so : and , are refused before they could be hashed
    // as part of a name.
    if (w.find(':') != std::string::npos || w.find(',') != std::string::npos || w.empty())
      return fail(command_ + ": " + what + " is one piece (a name or 8 hexadecimal digits), not " + quoted(w));
    out = piece_hash(w);
    return true;
  }
  bool key(Key& out) {
    std::string w;
    if (!word("KEY", w)) return false;
    auto parsed = plinx::rt::parse_bindings(w);
    // parse_bindings may give back several keys; one step needs exactly one.
    if (!parsed || parsed->size() != 1 || w.find(',') != std::string::npos)
      return fail(command_ + ": " + quoted(w) +
                  " is not a key (the settings' key names, joined by + for modifiers: F7, Ctrl+F7, Numpad5, Enter)");
    const plinx::rt::KeyBinding& b = (*parsed)[0];
    out = Key{plinx::rt::key_virtual_key(b.key), b.ctrl != 0, b.shift != 0, b.alt != 0};
    return true;
  }

 private:
  static uint32_t piece_hash(std::string_view w) {
    // Eight hexadecimal digits are the hash itself, and other text is hashed as a name. A name
    // such as deadbeef, made up of eight such digits, is therefore read as a hash.
    return is_hex(w, 8) ? static_cast<uint32_t>(hex_value(w)) : plinx::rt::joaat(w);
  }
  // Reads PIECE or PIECE:VARIANT, split at the first colon: jacket:2 is the hash of jacket with
  // variant 2, and plain jacket has variant 0. A second colon ends up in the variant and fails its
  // digit check.
  bool parse_item(std::string_view one, Item& item) {
    if (one.empty()) return fail(command_ + ": an empty item in the list (items are joined by commas, no spaces)");
    size_t colon = one.find(':');
    std::string_view piece = one.substr(0, colon);
    if (piece.empty()) return fail(command_ + ": an item without its piece: " + quoted(one));
    // Caught here so that "none,jacket" is an error and not a piece called none.
    if (piece == "none") return fail(command_ + ": none is the empty list on its own, not an item");
    item.variant = 0;
    if (colon != std::string_view::npos) {
      std::string_view v = one.substr(colon + 1);
      uint64_t n = 0;
      // Ten digits can go past 32 bits, up to 9999999999, so n has 64 and the range is checked
      // before the cast.
      if (is_digits(v) && v.size() <= 10) std::from_chars(v.data(), v.data() + v.size(), n);
      if (!is_digits(v) || v.size() > 10 || n > 0xFFFFFFFFu)
        return fail(command_ + ": an item's variant is a whole number (PIECE:VARIANT), not " + quoted(one));
      item.variant = static_cast<uint32_t>(n);
    }
    item.piece = piece_hash(piece);
    return true;
  }

  std::vector<Word> words_;
  // Index of the next unread word; it moves forward only.
  size_t at_ = 0;
  std::string command_;
  // Empty as long as nothing has failed, which is what failed() tests.
  std::string error_;
};

// A path in the game's folder: relative, `\` or `/`, never out of it.
bool game_path(LineParser& p, std::string& out) {
  std::string w;
  if (!p.word("PATH", w)) return false;
  std::string path;
  // Both separators become / first, so the checks below see one form. Messages still show the path
  // as it was written.
  for (char c : w) path += c == '\\' ? '/' : c;
  // An empty path is counted here as well, which keeps path.back() further down from being reached
  // on an empty string. The colon catches drive letters such as C:.
  bool absolute = path.empty() || path[0] == '/' || (path.size() > 1 && path[1] == ':');
  bool escapes = false;
  // The <= lets the part after the last slash be looked at too: "mods/a" gives "mods" at position
  // 0 and "a" at 5. An empty part in the middle, as in "a//b", is refused here; one at the end is
  // left to the check for a closing slash.
  for (size_t pos = 0; pos <= path.size();) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string_view part = std::string_view(path).substr(pos, slash - pos);
    if (part == ".." || (part.empty() && slash != path.size())) escapes = true;
    pos = slash + 1;
  }
  if (absolute || escapes || path.back() == '/')
    return p.fail(p.command() + ": " + quoted(w) + " is not a file in the game's folder (a relative path, no ..)");
  out = path;
  return true;
}

// The key that types one character; false for one no key types.
bool key_of_char(char c, Key& out) {
  // Names the key first and looks it up second. Letters go by their upper-case name, so "a" is A
  // without shift and "A" is A with it; "_" is Minus with shift.
  std::string name;
  bool shift = false;
  if (c >= 'a' && c <= 'z') name = std::string(1, static_cast<char>(c - 'a' + 'A'));
  else if (c >= 'A' && c <= 'Z') name = std::string(1, c), shift = true;
  else if (c >= '0' && c <= '9') name = std::string(1, c);
  else if (c == ' ') name = "Space";
  else if (c == '-') name = "Minus";
  else if (c == '_') name = "Minus", shift = true;
  else if (c == ',') name = "Comma";
  else if (c == '.') name = "Period";
  else if (c == '\n') name = "Enter";
  else if (c == '\t') name = "Tab";
  else return false;
  auto k = plinx::rt::key_by_name(name);
  if (!k) return false;
  out = Key{plinx::rt::key_virtual_key(*k), false, shift, false};
  return true;
}

// What has happened by a line: what the commands before it allow.
struct State {
  // Set by boot and not cleared by unload, so after an unload it is reload that is accepted, not a
  // second boot.
  bool booted = false;
  // One settings text is allowed per file.
  bool settings = false;
  // ped NAME at ... wearing adds a name and ped NAME gone takes it out, after which it may be used
  // again. crowd adds none.
  std::set<std::string> peds;  // present now
};

bool need_ped(LineParser& p, const State& s, const std::string& name) {
  if (s.peds.count(name) == 0)
    return p.fail(p.command() + ": no ped " + quoted(name) + " (ped NAME at X Y Z ... wearing ITEMS first)");
  return true;
}

bool before_boot(LineParser& p, const State& s) {
  if (s.booted) return p.fail(p.command() + ": only before boot");
  return true;
}

// One line's command into `step`.
bool parse_command(LineParser& p, State& s, Step& step) {
  std::string first;
  // The result can be ignored: parse skips lines without words, so there is a first word.
  p.word("a command", first);
  p.set_command(first);
  if (first == "file") {
    step.op = Op::File;
    return before_boot(p, s) && game_path(p, step.path) && p.word("TEXT", step.text) && p.done();
  }
  if (first == "settings") {
    step.op = Op::Settings;
    if (!before_boot(p, s) || !p.word("TEXT", step.text) || !p.done()) return false;
    if (s.settings) return p.fail("settings: given twice");
    // Counts the bytes after the escapes have been replaced, so \n is one.
    if (step.text.size() > 4096)
      return p.fail("settings: " + std::to_string(step.text.size()) + " bytes; the host hands over at most 4096");
    s.settings = true;
    return true;
  }
  if (first == "frame") {
    step.op = Op::Frame;
    uint64_t ms = 0;
    if (!p.ms("MS", ms, 1, FRAME_MS_MAX) || !p.done()) return false;
    step.number = static_cast<int64_t>(ms);
    return true;
  }
  if (first == "boot") {
    step.op = Op::Boot;
    if (!p.done()) return false;
    if (s.booted) return p.fail("boot: booted already (reload loads a fresh copy)");
    s.booted = true;
    return true;
  }
  if (first == "wait" || first == "hold") {
    step.op = first == "wait" ? Op::Wait : Op::Hold;
    // hold reads its key before the time that both commands share: "hold F7 500" sets keys[0] to
    // F7 and number to 500.
    if (step.op == Op::Hold) {
      step.keys.resize(1);
      if (!p.key(step.keys[0])) return false;
    }
    uint64_t ms = 0;
    if (!p.ms("MS", ms) || !p.done()) return false;
    step.number = static_cast<int64_t>(ms);
    return true;
  }
  if (first == "press") {
    step.op = Op::Press;
    step.keys.resize(1);
    return p.key(step.keys[0]) && p.done();
  }
  if (first == "type") {
    step.op = Op::Type;
    if (!p.word("TEXT", step.text) || !p.done()) return false;
    // The keys are worked out now, so a character that cannot be typed is reported at its line
    // before anything is played. An empty TEXT gives no keys.
    for (char c : step.text) {
      Key k;
      if (!key_of_char(c, k))
        return p.fail("type: no key types " + quoted(std::string(1, c)) +
                      " (letters, digits, space, - _ , . and \\n, \\t; press the others)");
      step.keys.push_back(k);
    }
    return true;
  }
  if (first == "unload" || first == "reload") {
    step.op = first == "unload" ? Op::Unload : Op::Reload;
    if (!p.done()) return false;
    if (!s.booted) return p.fail(first + ": nothing is loaded before boot");
    return true;
  }
  if (first == "also") {
    step.op = Op::Also;
    // Read as a plain word and not through game_path, so this path may be absolute or lead out of
    // the game's folder.
    if (!before_boot(p, s) || !p.word("PATH", step.path) || !p.done()) return false;
    if (step.path.empty()) return p.fail("also: the PATH of a library");
    return true;
  }
  if (first == "piece") {
    step.op = Op::Piece;
    uint64_t category = 0;
    if (!p.word("NAME", step.name)) return false;
    if (step.name.empty()) return p.fail("piece: an empty NAME");
    if (!p.take("category")) return p.fail("piece NAME category HEX8: the word category after the name");
    if (!p.hex("the category", 8, category)) return false;
    step.hash = plinx::rt::joaat(step.name);
    step.category = static_cast<uint32_t>(category);
    bool parent = false;
    // parent and sports may come in either order, once each. A repeated one falls to the last
    // branch, where done() reports it as unexpected because words are left.
    while (p.more()) {
      if (!parent && p.take("parent")) {
        std::string name;
        if (!p.word("the parent's NAME", name)) return false;
        step.parent = plinx::rt::joaat(name);
        parent = true;
      } else if (!step.sports && p.take("sports")) {
        step.sports = true;
      } else {
        return p.done();
      }
    }
    return true;
  }
  if (first == "name") {
    step.op = Op::Name;
    if (!p.word("TEXT", step.text) || !p.done()) return false;
    if (step.text.empty()) return p.fail("name: an empty TEXT");
    step.hash = plinx::rt::joaat(step.text);
    return true;
  }
  if (first == "player") {
    std::string what;
    if (!p.word("what the player does (model, wear, equip, remove, at, gone, back, interior, activity)", what))
      return false;
    p.set_command("player " + what);
    if (what == "model") {
      step.op = Op::PlayerModel;
      return p.model(step.model) && p.done();
    }
    if (what == "wear") {
      step.op = Op::PlayerWear;
      return p.items("ITEMS", step.items) && p.done();
    }
    if (what == "equip") {
      step.op = Op::PlayerEquip;
      step.items.resize(1);
      if (!p.item("ITEM", step.items[0])) return false;
      if (p.take("strips")) {
        // Keeps "strips none", an empty list given on purpose, apart from no strips at all.
        step.strips_named = true;
        if (!p.items("ITEMS", step.strips)) return false;
      }
      return p.done();
    }
    if (what == "remove") {
      step.op = Op::PlayerRemove;
      return p.piece("PIECE", step.hash) && p.done();
    }
    if (what == "at") {
      step.op = Op::PlayerAt;
      return p.position(step.at) && p.done();
    }
    if (what == "gone" || what == "back") {
      step.op = what == "gone" ? Op::PlayerGone : Op::PlayerBack;
      return p.done();
    }
    if (what == "interior") {
      step.op = Op::PlayerInterior;
      // none leaves step.id as the Step was made; otherwise 16 digits are needed. It is peeked at
      // unquoted first because take() would accept the quoted word too.
      if (p.peek_unquoted("none")) {
        p.take("none");
        return p.done();
      }
      uint64_t id = 0;
      if (!p.hex("the interior id", 16, id)) return false;
      step.id = id;
      return p.done();
    }
    if (what == "activity") {
      step.op = Op::PlayerActivity;
      if (p.peek_unquoted("none")) {
        p.take("none");
        return p.done();
      }
      if (!p.word("NAME", step.text) || !p.done()) return false;
      // The name is hashed into id and also kept as text.
      step.id = plinx::rt::joaat(step.text);
      return true;
    }
    return p.fail("player: unknown " + quoted(what) +
                  " (model, wear, equip, remove, at, gone, back, interior, activity)");
  }
  if (first == "world") return p.on_off(Op::WorldOn, Op::WorldOff, step.op);
  if (first == "wanted") {
    step.op = Op::Wanted;
    return p.integer("N", step.number) && p.done();
  }
  if (first == "cutscene") return p.on_off(Op::CutsceneOn, Op::CutsceneOff, step.op);
  if (first == "streaming") {
    step.op = Op::Streaming;
    // never leaves step.count unset by this line, while a time is stored in it.
    if (p.take("never")) return p.done();
    uint64_t ms = 0;
    if (!p.ms("MS or never", ms) || !p.done()) return false;
    step.count = ms;
    return true;
  }
  if (first == "mission") {
    step.op = Op::Mission;
    if (!p.word("NAME", step.name)) return false;
    // redress is reserved as a second word, quoted or not, and the ped's name then replaces it in
    // step.name: "mission redress bob jacket:2 every 500" gives name bob, one item and count 500.
    if (step.name == "redress") {
      step.op = Op::MissionRedress;
      p.set_command("mission redress");
      uint64_t ms = 0;
      if (!p.word("NAME", step.name) || !p.items("ITEMS", step.items)) return false;
      if (!p.take("every")) return p.fail("mission redress NAME ITEMS every MS: every MS after the items");
      // The interval starts at 1, so "every 0" is refused.
      if (!p.ms("MS", ms, 1) || !p.done() || !need_ped(p, s, step.name)) return false;
      step.count = ms;
      return true;
    }
    if (p.take("in")) {
      uint64_t ms = 0;
      if (!p.ms("MS", ms)) return false;
      step.number = static_cast<int64_t>(ms);
    }
    return p.done();
  }
  if (first == "ped") {
    if (!p.word("NAME", step.name)) return false;
    std::string what;
    if (!p.word("what the ped does (at, wear, walk, gone, interior)", what)) return false;
    p.set_command("ped " + what);
    if (what == "at") {
      if (!p.position(step.at)) return false;
      // A place with nothing after it moves a ped that is already there; further words make it a
      // new ped, for which wearing is required and model is optional.
      if (!p.more()) {
        step.op = Op::PedAt;
        return need_ped(p, s, step.name);
      }
      step.op = Op::PedSpawn;
      if (p.take("model")) {
        if (!p.model(step.model)) return false;
      }
      if (!p.take("wearing")) return p.fail("ped NAME at X Y Z [model M] wearing ITEMS: wearing ITEMS after the place");
      if (!p.items("ITEMS", step.items) || !p.done()) return false;
      // Checked and entered after the rest of the line has been read, so a name is recorded for a
      // complete command only.
      if (s.peds.count(step.name)) return p.fail("ped: there is a ped " + quoted(step.name) + " already");
      s.peds.insert(step.name);
      return true;
    }
    if (what == "wear") {
      step.op = Op::PedWear;
      return p.items("ITEMS", step.items) && p.done() && need_ped(p, s, step.name);
    }
    if (what == "walk") {
      step.op = Op::PedWalk;
      // Reads at least one point and goes on in threes to the end of the line: six numbers make
      // two points, while four fail for want of a Y.
      do {
        step.route.emplace_back();
        if (!p.position(step.route.back())) return false;
      } while (p.more());
      return need_ped(p, s, step.name);
    }
    if (what == "gone") {
      step.op = Op::PedGone;
      if (!p.done() || !need_ped(p, s, step.name)) return false;
      // Later lines that name this ped are refused until it is made again.
      s.peds.erase(step.name);
      return true;
    }
    if (what == "interior") {
      step.op = Op::PedInterior;
      uint64_t id = 0;
      if (!p.hex("the interior id", 16, id) || !p.done() || !need_ped(p, s, step.name)) return false;
      step.id = id;
      return true;
    }
    return p.fail("ped NAME: unknown " + quoted(what) + " (at, wear, walk, gone, interior)");
  }
  if (first == "crowd") {
    step.op = Op::Crowd;
    uint64_t n = 0;
    if (!p.count(n) || !p.done()) return false;
    step.number = static_cast<int64_t>(n);
    return true;
  }
  if (first == "capture") {
    step.op = Op::Capture;
    if (!p.word("NAME", step.name) || !p.done()) return false;
    // The name becomes a file name, so dots, slashes and spaces are kept out.
    bool plain = !step.name.empty() && step.name.size() <= 64;
    for (char c : step.name)
      plain =
          plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
    if (!plain) return p.fail("capture NAME: letters, digits, - and _ (at most 64; it names NAME.json)");
    return true;
  }
  if (first == "mark") {
    step.op = Op::Mark;
    return p.done();
  }
  if (first == "expect") {
    // Remembered and tested against the commands that have a negative form, so "expect no worn"
    // gets its own message.
    bool no = p.take("no");
    std::string what;
    if (!p.word("what to expect", what)) return false;
    p.set_command(std::string("expect ") + (no ? "no " : "") + what);
    if (no && what != "log" && what != "notify" && what != "screen" && what != "file" && what != "store")
      return p.fail("expect no " + what + ": no goes with log, notify, screen, file and store");
    if (what == "log" || what == "notify") {
      step.op = what == "log" ? Op::ExpectLog : Op::ExpectNotify;
      step.negated = no;
      // expect no notify takes no TEXT, unlike expect no log, which keeps its op and text and sets
      // negated.
      if (no && what == "notify") {
        step.op = Op::ExpectNoNotify;
        return p.done();
      }
      std::string text;
      if (!p.word("TEXT", text)) return false;
      // The first word is a count only if another follows: in "expect log 2 saved" 2 is the count
      // and saved the text, while "expect log 2" looks for the text 2. After no, a count is
      // refused as a leftover word.
      if (p.more() && !no) {
        uint64_t n = 0;
        // A second parser over that single word, so count() checks it with the usual message and
        // command prefix.
        LineParser number({Word{text, false}});
        number.set_command(p.command());
        if (!number.count(n)) return p.fail(number.error());
        step.count = n;
        if (!p.word("TEXT", text)) return false;
      }
      step.text = text;
      return p.done();
    }
    if (what == "worn") {
      step.op = Op::ExpectWorn;
      return p.items("ITEMS", step.items) && p.done();
    }
    if (what == "ped") {
      step.op = Op::ExpectPedWorn;
      if (!p.word("NAME", step.name)) return false;
      if (!p.take("worn")) return p.fail("expect ped NAME worn ITEMS: the word worn after the name");
      return p.items("ITEMS", step.items) && p.done() && need_ped(p, s, step.name);
    }
    if (what == "wanted") {
      step.op = Op::ExpectWanted;
      return p.integer("N", step.number) && p.done();
    }
    if (what == "screen") {
      step.op = no ? Op::ExpectNoScreen : Op::ExpectScreen;
      if (!no && !p.word("TEXT", step.text)) return false;
      return p.done();
    }
    if (what == "selected") {
      step.op = Op::ExpectSelected;
      return p.word("TEXT", step.text) && p.done();
    }
    if (what == "row") {
      step.op = Op::ExpectRow;
      return p.word("LABEL", step.text) && p.word("VALUE", step.text2) && p.done();
    }
    if (what == "file") {
      step.op = no ? Op::ExpectNoFile : Op::ExpectFile;
      if (!game_path(p, step.path)) return false;
      if (!no && !p.word("TEXT", step.text)) return false;
      return p.done();
    }
    if (what == "store") {
      step.op = no ? Op::ExpectNoStore : Op::ExpectStore;
      if (!p.word("KEY", step.text)) return false;
      if (!no && !p.word("VALUE", step.text2)) return false;
      return p.done();
    }
    if (what == "outfits") {
      step.op = Op::ExpectOutfitsReleased;
      if (!p.take("released")) return p.fail("expect outfits released: the word released");
      return p.done();
    }
    return p.fail("expect: unknown " + quoted(what) +
                  " (log, notify, worn, ped, wanted, screen, selected, row, file, store, outfits)");
  }
  return p.fail("unknown command " + quoted(first));
}

}  // namespace

Parsed parse(std::string_view file_name, std::string_view text) {
  Parsed out;
  Script script;
  script.file = std::string(file_name);
  // Made anew for each call, so one file's peds and boot do not carry over to the next.
  State state;
  uint32_t line_number = 0;
  // A newline at the very end of the text does not produce another, empty line.
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    ++line_number;
    // Files with CRLF line ends read the same as those with LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Returns out before the script has been moved into it, so a failed parse hands over the
    // message without the steps read so far.
    auto error = [&](const std::string& what) {
      out.error = std::string(file_name) + ":" + std::to_string(line_number) + ": " + what;
      return out;
    };
    if (line.find('\0') != std::string_view::npos) return error("a NUL byte in the line");
    std::vector<Word> words;
    Step step;
    std::string why = split(line, words, step.source);
    if (!why.empty()) return error(why);
    // Blank and comment lines make no step, but they have been counted, so line numbers match the
    // file.
    if (words.empty()) continue;
    LineParser p(std::move(words));
    step.line = line_number;
    // Tests the result and the recorded message, so neither alone lets a bad line through; the
    // general text serves when a command gave no reason.
    if (!parse_command(p, state, step) || p.failed())
      return error(p.failed() ? p.error() : "a line that does not read as a command");
    // Copied to the script as well, where it can be read without searching the steps.
    if (step.op == Op::Settings) script.settings = step.text;
    if (step.is_expectation()) ++script.expectations;
    script.steps.push_back(std::move(step));
  }
  out.script = std::move(script);
  return out;
}

std::string items_text(const std::vector<Item>& items) {
  if (items.empty()) return "none";
  std::string out;
  for (const Item& i : items) {
    char buf[32];
    // Piece 0x1a2b with variant 3 becomes 00001a2b:3. The eight digits are what piece_hash takes
    // as a hash, so the text can be used as ITEMS again. The longest entry, a comma, 8 digits, a
    // colon and 10 digits, is 20 characters and fits the buffer.
    std::snprintf(buf, sizeof buf, "%s%08x:%u", out.empty() ? "" : ",", i.piece, i.variant);
    out += buf;
  }
  return out;
}

}  // namespace gamesim::scenario
