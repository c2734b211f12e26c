/*
 * Turns TOML-like text into flat key and value entries, then reads typed settings from those
 * entries or writes them back as settings.toml. parse_config does no typing: values stay text
 * until the framework's setting table or a ModSettings getter converts them. Entries keep file
 * order and duplicates, and the readers let the last value win. Problems are collected as errors
 * or messages, so one bad line or value doesn't stop the rest from being read. The mod's changes
 * go to both the effective and the saved list, and reach disk only when save is called.
 */
#include "framework/rt/config.h"

#include <algorithm>
#include <type_traits>

#include "framework/rt/format.h"
#include "framework/rt/sys.h"
#include "framework/rt/utf8.h"

namespace plinx::rt {
namespace {

// Section names and keys pass through here while parsing, so later comparisons against lower-case
// names can be exact.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// The dot counts as a key character here; callers must check its placement themselves.
bool key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// Keys and section names: no leading, trailing or doubled dots.
bool key_ok(std::string_view k) {
  if (k.empty() || k.front() == '.' || k.back() == '.') return false;
  if (k.find("..") != std::string_view::npos) return false;
  return std::all_of(k.begin(), k.end(), key_char);
}

std::string_view trim_line(std::string_view s) {
  // A UTF-8 byte order mark is dropped at the start of any line, not just the first, and
  // repeatedly. Whitespace behind each mark is trimmed too, so `line.front()` in parse_config sees
  // the first real character.
  s = trim_ascii(s);
  while (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") s = trim_ascii(s.substr(3));
  return s;
}

// Tells whether only blanks or a `#` comment follow a closed quote or bracket: `"a" # note`
// passes, `"a" b` does not.
bool rest_ok(std::string_view rest) {
  rest = trim_ascii(rest);
  return rest.empty() || rest.front() == '#';
}

// When `error` is set, `value` may hold the part read so far and must not be used.
struct ValueParse {
  std::string value;
  const char* error = nullptr;
};

// Expects text already trimmed by the caller. The first character picks the form: double quotes
// with escapes, single quotes taken literally, otherwise a bare value. A `#` inside quotes belongs
// to the value.
ValueParse parse_value(std::string_view v) {
  ValueParse r;
  if (v.empty()) {
    r.error = "missing value";
    return r;
  }
  if (v.front() == '"') {
    size_t i = 1;
    for (;;) {
      if (i >= v.size()) {
        r.error = "string without a closing `\"`";
        return r;
      }
      char c = v[i];
      if (c == '"') break;
      // An escape consumes two characters, so `\"` never reaches the closing-quote test above. A
      // backslash as the last character has no partner and is an error.
      if (c == '\\') {
        if (i + 1 >= v.size()) {
          r.error = "unknown escape (use \\\" \\\\ \\n \\t)";
          return r;
        }
        char e = v[i + 1];
        if (e == '"') r.value += '"';
        else if (e == '\\') r.value += '\\';
        else if (e == 'n') r.value += '\n';
        else if (e == 't') r.value += '\t';
        else {
          r.error = "unknown escape (use \\\" \\\\ \\n \\t)";
          return r;
        }
        i += 2;
        continue;
      }
      r.value += c;
      ++i;
    }
    if (!rest_ok(v.substr(i + 1))) r.error = "unexpected text after the closing quote";
    return r;
  }
  if (v.front() == '\'') {
    size_t close = v.find('\'', 1);
    if (close == std::string_view::npos) {
      r.error = "string without a closing `'`";
      return r;
    }
    r.value = std::string(v.substr(1, close - 1));
    if (!rest_ok(v.substr(close + 1))) r.error = "unexpected text after the closing quote";
    return r;
  }
  // A bare value ends at the first `#` and keeps its inner spaces: `size = 1.5 # big` gives `1.5`.
  // With nothing left before the `#`, the value counts as missing.
  std::string_view bare = trim_ascii(v.substr(0, v.find('#')));
  if (bare.empty()) r.error = "missing value";
  else if (bare.front() == '[' || bare.front() == '{') r.error = "arrays and inline tables are not supported";
  else r.value = std::string(bare);
  return r;
}

// The part before the last dot: `mod.ui.color` gives `mod.ui`. A key without a dot has an empty
// section.
std::string_view section_of(std::string_view key) {
  size_t dot = key.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : key.substr(0, dot);
}

std::string_view first_part(std::string_view section) { return section.substr(0, section.find('.')); }

// Numbers texts in order of first appearance, in linear time: open addressing over FNV-1a.
// The texts are views: what they point into must outlive the numbering.
class FirstSeen {
 public:
  // The text's number, and whether this is its first appearance.
  std::pair<size_t, bool> add(std::string_view text) {
    // Growing before the probe keeps at least half the slots free, so the loop below always meets
    // a free slot and ends. With 16 slots, eight texts fit; the next add gives 2 * 9 > 16 and
    // doubles the table.
    if (2 * (texts_.size() + 1) > slots_.size()) grow();
    // The mask replaces a modulo, which works only while the slot count is a power of two: grow
    // starts at 16 and doubles.
    size_t mask = slots_.size() - 1;
    for (size_t s = hash(text) & mask;; s = (s + 1) & mask) {
      // A free slot on the probe path proves the text is new. The text is pushed first, so the
      // size then equals its number plus one, the form the slot stores.
      if (slots_[s] == 0) {
        texts_.push_back(text);
        slots_[s] = texts_.size();
        return {texts_.size() - 1, true};
      }
      if (texts_[slots_[s] - 1] == text) return {slots_[s] - 1, false};
    }
  }
  size_t size() const { return texts_.size(); }
  std::string_view text(size_t number) const { return texts_[number]; }

 private:
  static uint64_t hash(std::string_view text) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return h;
  }
  void grow() {
    std::vector<size_t> slots(slots_.empty() ? 16 : slots_.size() * 2, 0);
    size_t mask = slots.size() - 1;
    // Every text is placed again because its slot depends on the mask. Numbers don't change, and
    // no equality test is needed since the stored texts are distinct.
    for (size_t n = 0; n < texts_.size(); ++n) {
      size_t s = hash(texts_[n]) & mask;
      while (slots[s] != 0) s = (s + 1) & mask;
      slots[s] = n + 1;
    }
    slots_ = std::move(slots);
  }
  std::vector<std::string_view> texts_;
  std::vector<size_t> slots_;  // number + 1; 0 is a free slot
};

// The dot in `mod.` matters: `mod.ui` is accepted, while `model` is not. Subsections of `keys` are
// not accepted.
bool read_in_settings_toml(std::string_view section) {
  return section == "mod" || section.substr(0, 4) == "mod." || section == "keys";
}

// Blanks, dashes and underscores are removed from the typed text only, so `name` must contain
// none: `D-Pad up` becomes `dpadup` and matches `DPadUp`.
bool same_ignore_case_and_marks(std::string_view typed, std::string_view name) {
  std::string t;
  for (char c : typed)
    if (c != ' ' && c != '-' && c != '_' && c != '\t') t += ascii_lower(c);
  return t == lower(name);
}

}  // namespace

ParsedConfig parse_config(std::string_view text) {
  ParsedConfig out;
  std::string section;
  bool have_section = false;
  uint32_t line_no = 0;
  size_t pos = 0;
  // The bound includes `text.size()`, so empty text and the empty line after a final newline get
  // one pass each. The checks on `end` then leave the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = trim_line(raw);
    // Records the error under the current line number and lets parsing go on with the next line.
    auto fail = [&](std::string msg) { out.errors.push_back(ConfigError{line_no, std::move(msg)}); };
    if (line.empty() || line.front() == '#') {
      if (end == text.size()) break;
      continue;
    }
    if (line.front() == '[') {
      size_t close = line.find(']');
      if (line.size() >= 2 && line[1] == '[') fail("arrays of tables (`[[...]]`) are not supported");
      else if (close == std::string_view::npos) fail("section header without `]`");
      else if (!rest_ok(line.substr(close + 1))) fail("unexpected text after the section header");
      else {
        std::string_view name = trim_ascii(line.substr(1, close - 1));
        if (!key_ok(name)) fail("bad section name");
        else {
          section = lower(name);
          have_section = true;
        }
      }
    } else {
      // The first `=` splits the line, so a value may contain further ones.
      size_t eq = line.find('=');
      if (eq == std::string_view::npos) fail("expected `key = value`");
      else {
        std::string_view key = trim_ascii(line.substr(0, eq));
        if (!key_ok(key)) fail("bad key (use letters, digits, `_`, `-` and `.`)");
        else {
          ValueParse v = parse_value(trim_ascii(line.substr(eq + 1)));
          if (v.error) fail(v.error);
          else {
            std::string full;
            uint32_t header = 0;
            // Under `[mod.ui]`, `Color = red` becomes `mod.ui.color` with header length 6. Before
            // any header, a dotted key is taken as the full key, while a plain `update` becomes
            // `plinx.update`; both keep header 0.
            if (have_section) {
              full = section + "." + lower(key);
              header = static_cast<uint32_t>(section.size());
            } else if (key.find('.') != std::string_view::npos) full = lower(key);
            else full = "plinx." + lower(key);
            out.entries.push_back(ConfigEntry{std::move(full), std::move(v.value), header});
          }
        }
      }
    }
    if (end == text.size()) break;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> section_entries(const std::vector<ConfigEntry>& entries,
                                                                 std::string_view section) {
  std::vector<std::pair<std::string, std::string>> out;
  FirstSeen keys;
  for (const auto& e : entries) {
    // The prefix must end exactly at a dot and leave something after it. For section `mod`,
    // `mod.a.b` matches with rest `a.b`, but `model.x` fails because its fourth character is not a
    // dot.
    if (e.key.size() <= section.size() + 1 || e.key.compare(0, section.size(), section) != 0 ||
        e.key[section.size()] != '.')
      continue;
    std::string_view rest = std::string_view(e.key).substr(section.size() + 1);
    auto [number, first] = keys.add(rest);
    // Each new key adds exactly one pair, so the number from FirstSeen is also the index into
    // `out`. A repeated key overwrites the value and keeps its first position.
    if (first) out.emplace_back(std::string(rest), e.value);
    else out[number].second = e.value;
  }
  return out;
}

std::string_view ConfigEntry::header_section() const {
  // The header length separates what the last dot can't: `a.b = 1` under `[keys]` has key
  // `keys.a.b` and header 4, giving `keys`, where section_of would give `keys.a`.
  if (header > 0 && header < key.size()) return std::string_view(key).substr(0, header);
  return section_of(key);
}

std::optional<std::string> lookup(const std::vector<ConfigEntry>& entries, std::string_view key) {
  // Searching from the back makes the newest entry win, which lets ModSettings::set_text override
  // a value by appending.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (equals_ignore_ascii_case(it->key, key)) return it->value;
  return std::nullopt;
}

std::optional<bool> parse_bool(std::string_view text) {
  std::string t = lower(trim_ascii(text));
  if (t == "1" || t == "on" || t == "yes" || t == "true") return true;
  if (t == "0" || t == "no" || t == "off" || t == "false") return false;
  return std::nullopt;
}

// Accepts decimal or `0x` hexadecimal with an optional leading plus. A minus sign, a lone `0x`,
// stray characters and values beyond 64 bits all give no value.
std::optional<uint64_t> parse_u64(std::string_view text) {
  std::string_view t = trim_ascii(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  unsigned base = 10;
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    unsigned d;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else return std::nullopt;
    // Tested before multiplying, since the product could wrap. With v = 1844674407370955161 in
    // base 10, a digit 5 still fits and gives UINT64_MAX, while a digit 6 is refused.
    if (v > (UINT64_MAX - d) / base) return std::nullopt;
    v = v * base + d;
  }
  return v;
}

// The whole trimmed text must be a number within the inclusive bounds. `5.` and `.5` are accepted;
// a lone dot or an exponent without digits is not. For `1.25e1`, the mantissa is 125 and the
// exponent -2 + 1 = -1, giving 12.5.
std::optional<float> parse_decimal(std::string_view text, float low, float high) {
  std::string_view t = trim_ascii(text);
  bool neg = false;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  // Up to 19 significant digits in an integer, then one scaling by a power of ten.
  uint64_t mant = 0;
  int exp10 = 0, digits = 0;
  bool any = false;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, any = true) {
    // Nineteen digits always fit in 64 bits. Leading zeros don't count towards them, because
    // `digits` moves only once the mantissa is nonzero. Further integer digits are dropped but
    // raise the exponent to keep the magnitude; further fraction digits are simply ignored.
    if (digits < 19) {
      mant = mant * 10 + unsigned(t[i] - '0');
      if (mant) ++digits;
    } else {
      ++exp10;
    }
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, any = true) {
      if (digits < 19) {
        mant = mant * 10 + unsigned(t[i] - '0');
        if (mant) ++digits;
        --exp10;
      }
    }
  }
  if (!any) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
    // Checked after the sign, so both `1e` and `1e+` are refused.
    if (i >= t.size()) return std::nullopt;
    int e = 0;
    // The clamp keeps a long exponent from overflowing the int, while staying far beyond anything
    // a double can hold.
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) e = std::min(e * 10 + (t[i] - '0'), 100000);
    exp10 += eneg ? -e : e;
  }
  if (i != t.size()) return std::nullopt;
  if (mant == 0) exp10 = 0;  // zero whatever the exponent: 0 times an overflowed scale is NaN
  double v = static_cast<double>(mant);
  double scale = 1.0;
  // The scale becomes infinite past 308 steps, so stopping at 400 changes no result and bounds the
  // work. A huge positive exponent then fails the range test below, and a huge negative one gives
  // zero.
  for (int k = 0; k < (exp10 < 0 ? -exp10 : exp10) && k < 400; ++k) scale *= 10.0;
  v = exp10 < 0 ? v / scale : v * scale;
  float f = static_cast<float>(neg ? -v : v);
  if (f != f || f > 3.4e38f || f < -3.4e38f) return std::nullopt;
  if (f < low || f > high) return std::nullopt;
  return f;
}

// Joins the bits of `+`-separated button names: `View+DPadDown` is 0x0020 | 0x0002 = 0x0022, the
// default chord in PlinxSettings. Names in one row are aliases for the same bit.
Result<uint16_t> parse_chord(std::string_view text) {
  struct Button {
    uint16_t bit;
    std::string_view names[5];
  };
  static constexpr Button BUTTONS[] = {
      {0x0020, {"View", "Back", "Select", "Share", "Create"}},
      {0x0010, {"Menu", "Start", "Options"}},
      {0x0001, {"DPadUp", "Up", "DUp"}},
      {0x0002, {"DPadDown", "Down", "DDown"}},
      {0x0004, {"DPadLeft", "Left", "DLeft"}},
      {0x0008, {"DPadRight", "Right", "DRight"}},
      {0x0100, {"LB", "L1"}},
      {0x0200, {"RB", "R1"}},
      {0x0040, {"L3", "LS", "LeftThumb", "LeftStick"}},
      {0x0080, {"R3", "RS", "RightThumb", "RightStick"}},
      {0x1000, {"A", "Cross"}},
      {0x2000, {"B", "Circle"}},
      {0x4000, {"X", "Square"}},
      {0x8000, {"Y", "Triangle"}},
  };
  static constexpr std::string_view TRIGGERS[] = {"LT", "RT", "L2", "R2", "LeftTrigger", "RightTrigger"};
  uint16_t mask = 0;
  int count = 0;
  for (size_t pos = 0; pos != std::string_view::npos;) {
    std::string_view name = next_field(text, '+', pos);
    // Triggers are tested before the buttons so that they get their own message instead of
    // "unknown button".
    bool trigger = std::any_of(std::begin(TRIGGERS), std::end(TRIGGERS),
                               [&](std::string_view t) { return same_ignore_case_and_marks(name, t); });
    if (trigger) return Error(ErrorKind::InvalidArgument, "triggers (LT / RT) can't be in a chord");
    uint16_t bit = 0;
    // Rows with fewer than five names are padded with empty ones. These must be skipped, or a
    // blank typed name would match them.
    for (const auto& b : BUTTONS)
      for (auto n : b.names)
        if (!n.empty() && same_ignore_case_and_marks(name, n)) bit = b.bit;
    if (bit == 0)
      return Error(ErrorKind::InvalidArgument,
                   "unknown button (use A B X Y LB RB L3 R3 View Menu DPadUp/Down/Left/Right)");
    // Compares bits, not spellings, so `LB+L1` is refused as well. It also means `count` equals
    // the number of bits in the mask.
    if (mask & bit) return Error(ErrorKind::InvalidArgument, "a button is named twice");
    mask |= bit;
    ++count;
  }
  if (count < 2) return Error(ErrorKind::InvalidArgument, "a chord needs at least two buttons");
  return mask;
}

// Walks the segments between dots and refuses empty ones, which covers an empty key, `.a`, `a.`
// and `a..b`.
bool valid_setting_key(std::string_view key) {
  if (key.empty()) return false;
  size_t start = 0;
  for (;;) {
    size_t dot = key.find('.', start);
    std::string_view seg = key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (seg.empty()) return false;
    for (char c : seg)
      if (!key_char(c) || c == '.') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

namespace {

// Carries no detail, so read_framework_settings reports only the key and the value, without a
// reason in parentheses.
Status bad_value() { return Error(ErrorKind::InvalidArgument); }

// Extracts the class from a pointer to member, which lets store_field choose between the two
// settings structs at compile time.
template <class T>
struct MemberOf;
template <class C, class V>
struct MemberOf<V C::*> {
  using Class = C;
};

// Parses a value into the field M of the settings it belongs to, by the field's type.
template <auto M>
Status store_field(const FrameworkSetting& self, std::string_view value, PlinxSettings& p, SpeechSettings& s) {
  // Binds to the member M of whichever struct owns it. Each branch below assigns only after a
  // successful parse, so a bad value leaves the field as it was.
  auto& field = [&]() -> auto& {
    if constexpr (std::is_same_v<typename MemberOf<decltype(M)>::Class, PlinxSettings>) return p.*M;
    else return s.*M;
  }
  ();
  using T = std::remove_reference_t<decltype(field)>;
  if constexpr (std::is_same_v<T, bool>) {
    auto b = parse_bool(value);
    if (!b) return bad_value();
    field = *b;
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    auto v = parse_u64(value);
    if (!v || *v > self.max) return bad_value();
    field = *v;
  } else {
    static_assert(std::is_same_v<T, float>);
    auto f = parse_decimal(value, self.low, self.high);
    if (!f) return bad_value();
    field = *f;
  }
  return {};
}

// Columns are section, key, largest number, decimal bounds and store function; limits a type
// doesn't use are 0. A new bool, uint64_t or float field needs just a store_field row, other types
// need a lambda without captures. The `runtime` row accepts any value and stores nothing, so that
// key is not reported as unknown.
constexpr FrameworkSetting FRAMEWORK_SETTINGS[] = {
    {"plinx", "enabled", 0, 0, 0, store_field<&PlinxSettings::enabled>},
    {"plinx", "log_file", 0, 0, 0, store_field<&PlinxSettings::log_file>},
    {"plinx", "model_wait_ms", 60000, 0, 0, store_field<&PlinxSettings::model_wait_ms>},
    {"plinx", "update", 0, 0, 0, store_field<&PlinxSettings::update>},
    {"plinx", "profile_ms", UINT64_MAX, 0, 0, store_field<&PlinxSettings::profile_ms>},
    {"plinx", "profile_actions", 0, 0, 0, store_field<&PlinxSettings::profile_actions>},
    {"plinx", "pad_menu", 0, 0, 0, store_field<&PlinxSettings::pad_menu>},
    {"plinx", "pad_menu_hold_ms", 5000, 0, 0, store_field<&PlinxSettings::pad_menu_hold_ms>},
    {"plinx", "pad_menu_chord", 0, 0, 0,
     [](const FrameworkSetting&, std::string_view v, PlinxSettings& p, SpeechSettings&) -> Status {
       auto chord = parse_chord(v);
       if (!chord) return chord.error();
       p.pad_menu_chord = *chord;
       return {};
     }},
    {"plinx", "game_language", 0, 0, 0,
     [](const FrameworkSetting&, std::string_view v, PlinxSettings& p, SpeechSettings&) -> Status {
       std::string_view t = trim_ascii(v);
       // Blank and `auto` both become the empty string, the value that leaves the game's language
       // alone.
       p.game_language = (t.empty() || equals_ignore_ascii_case(t, "auto")) ? std::string() : std::string(t);
       return {};
     }},
    {"plinx", "language", 0, 0, 0,
     [](const FrameworkSetting&, std::string_view v, PlinxSettings& p, SpeechSettings&) -> Status {
       // Stored untrimmed. The field is optional, so a language set to an empty text still differs
       // from one never set.
       p.language = std::string(v);
       return {};
     }},
    {"plinx", "runtime", 0, 0, 0,
     [](const FrameworkSetting&, std::string_view, PlinxSettings&, SpeechSettings&) -> Status { return {}; }},
    {"speech", "enabled", 0, 0, 0, store_field<&SpeechSettings::enabled>},
    {"speech", "ambient", 0, 0, 0, store_field<&SpeechSettings::ambient>},
    {"speech", "mode", 0, 0, 0,
     [](const FrameworkSetting&, std::string_view v, PlinxSettings&, SpeechSettings& s) -> Status {
       // The lower-case word is stored as given, so `bubble` and `bubbles` remain distinct values
       // for whoever reads the mode.
       std::string m = lower(trim_ascii(v));
       if (m != "auto" && m != "bubble" && m != "bubbles" && m != "subtitle" && m != "subtitles") return bad_value();
       s.mode = m;
       return {};
     }},
    {"speech", "size", 0, 0.5f, 2.0f, store_field<&SpeechSettings::size>},
    {"speech", "distance", 0, 2.0f, 100.0f, store_field<&SpeechSettings::distance>},
    {"speech", "secs", 0, 0.0f, 30.0f, store_field<&SpeechSettings::secs>},
};

}  // namespace

std::span<const FrameworkSetting> framework_settings() { return FRAMEWORK_SETTINGS; }

void read_framework_settings(const std::vector<ConfigEntry>& entries, PlinxSettings& p, SpeechSettings& s,
                             std::vector<std::string>& messages) {
  for (std::string_view section : {std::string_view("plinx"), std::string_view("speech")}) {
    // Repeated keys are already merged here, so only the last value is parsed: an earlier bad
    // value goes unreported, and an earlier good one does not stand in for a later bad one.
    for (const auto& entry : section_entries(entries, section)) {
      const auto& [key, value] = entry;
      const auto* known =
          std::find_if(std::begin(FRAMEWORK_SETTINGS), std::end(FRAMEWORK_SETTINGS),
                       [&](const FrameworkSetting& e) { return e.section == section && e.key == entry.first; });
      if (known == std::end(FRAMEWORK_SETTINGS)) {
        messages.push_back(format("unknown setting `{}.{}`", section, key));
        continue;
      }
      Status r = known->store(*known, value, p, s);
      if (r.ok()) continue;
      if (r.error().detail().empty()) messages.push_back(format("bad value for `{}.{}`: {}", section, key, value));
      else messages.push_back(format("bad value for `{}.{}`: {} ({})", section, key, value, r.error().detail()));
    }
  }
  FirstSeen reported;
  for (const auto& e : entries) {
    std::string_view section = e.header_section();
    std::string_view first = first_part(section);
    // Only the first part of the name is compared, so `[mod.ui]` passes. A dotted key under
    // [plinx] was already reported above as an unknown setting and isn't reported again.
    if (first == "plinx" || first == "keys" || first == "mod" || first == "speech") continue;
    if (!reported.add(section).second) continue;
    messages.push_back(format("unknown section `[{}]` (known: [plinx], [keys], [mod], [speech])", section));
  }
}

std::vector<ConfigEntry> saved_entries(const ParsedConfig& parsed, std::vector<std::string>& messages) {
  std::vector<ConfigEntry> out;
  FirstSeen reported;
  for (const auto& e : parsed.entries) {
    // Taken by the section its key gives (what settings.toml is written from)...
    std::string_view section = section_of(e.key);
    if (read_in_settings_toml(section)) {
      out.push_back(e);
      continue;
    }
    // ... and named after its header, unless that header is one read there ([keys] a.b = 1).
    std::string_view named = e.header_section();
    // For `a.b = 1` under `[keys]`, the entry falls in `keys.a` and is dropped. Naming its header
    // would claim that [keys] is ignored, so the message names `keys.a`.
    if (read_in_settings_toml(named)) named = section;
    if (!reported.add(named).second) continue;
    messages.push_back(
        format("{}: section `[{}]` ignored (only [mod...] and [keys] are read there)", "settings.toml", named));
  }
  return out;
}

std::string settings_toml_text(const std::vector<ConfigEntry>& saved) {
  std::string out = "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n";
  // Sections in order of first appearance, each with its entries in saved order: numbered in
  // one pass, then the entries laid out section by section (a counting sort).
  FirstSeen sections;
  // Example: entries in sections mod, keys, mod are numbered 0, 1, 0. The counts make `start` {0,
  // 2, 1}, the running sum turns it into {0, 2, 3}, and the entries come out in the order first,
  // third, second.
  std::vector<size_t> section_of_entry(saved.size());
  for (size_t i = 0; i < saved.size(); ++i) section_of_entry[i] = sections.add(section_of(saved[i].key)).first;
  std::vector<size_t> start(sections.size() + 1, 0);
  for (size_t n : section_of_entry) ++start[n + 1];
  for (size_t n = 0; n < sections.size(); ++n) start[n + 1] += start[n];
  std::vector<const ConfigEntry*> ordered(saved.size());
  {
    // A copy is advanced while placing entries, because `start` must keep the section bounds for
    // the output loop. Going through `saved` in order keeps the entries of a section in their
    // saved order.
    std::vector<size_t> next(start.begin(), start.end() - 1);
    for (size_t i = 0; i < saved.size(); ++i) ordered[next[section_of_entry[i]]++] = &saved[i];
  }
  for (size_t i = 0; i < sections.size(); ++i) {
    std::string_view section = sections.text(i);
    if (i > 0) out += '\n';
    out += '[';
    out += section;
    out += "]\n";
    for (size_t k = start[i]; k < start[i + 1]; ++k) {
      const ConfigEntry& e = *ordered[k];
      std::string_view rest = std::string_view(e.key).substr(section.size() + 1);
      if (rest.find('.') != std::string_view::npos) continue;
      out += rest;
      // Numbers and booleans are quoted too; parse_value removes the quotes, and the typed readers
      // work from text anyway.
      out += " = \"";
      append_escaped(out, e.value, "\"", "\r");  // the format has no \r
      out += "\"\n";
    }
  }
  return out;
}

void collect_errors(const ParsedConfig& parsed, std::string_view prefix, std::vector<std::string>& messages) {
  for (const auto& e : parsed.errors) messages.push_back(format("{} line {}: {}", prefix, e.line, e.message));
}

// An invalid key gives the same empty result as a missing one.
std::optional<std::string> ModSettings::get_text(std::string_view key) const {
  if (!valid_setting_key(key)) return std::nullopt;
  return lookup(effective, "mod." + lower(key));
}

// No value means the key is either absent or holds text that parse_bool doesn't recognise.
std::optional<bool> ModSettings::get_bool(std::string_view key) const {
  auto v = get_text(key);
  if (!v) return std::nullopt;
  return parse_bool(*v);
}

// Changes memory only. A dotted key such as `ui.color` is stored as `mod.ui.color` and later
// written under `[mod.ui]`.
Status ModSettings::set_text(std::string_view key, std::string_view value) {
  if (!valid_setting_key(key)) return invalid_argument(std::string(SETTING_KEY_DETAIL));
  std::string full = "mod." + lower(key);
  // Older entries for the key stay in `effective`, since lookup takes the last one. `saved`
  // instead drops them first, so the file gets one line for the key, and the key moves to the end
  // of the list.
  effective.push_back(ConfigEntry{full, std::string(value)});
  saved.erase(std::remove_if(saved.begin(), saved.end(), [&](const ConfigEntry& e) { return e.key == full; }),
              saved.end());
  saved.push_back(ConfigEntry{std::move(full), std::string(value)});
  return Status();
}

Status ModSettings::set_bool(std::string_view key, bool value) { return set_text(key, value ? "true" : "false"); }

// Writes from `saved` alone, so settings present only in `effective` don't end up in the file. The
// result of the write is passed on to the caller.
Status ModSettings::save(std::string_view package) const {
  return write_mod_file(package, "settings.toml", settings_toml_text(saved));
}

}  // namespace plinx::rt
