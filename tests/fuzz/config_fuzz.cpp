// The settings syntax (plinx.toml, settings.toml) and its value readers.
//
// Properties:
//  - every parsed key passes the key check, is lower case and names a section;
//  - a line gives at most one entry or error; error lines are in order and inside the text;
//  - CRLF line ends read the same as LF;
//  - the framework settings land inside their documented ranges, and the last value of a
//    key is the one that counts (or the default when that value is bad);
//  - parse_u64 agrees with std::from_chars, parse_decimal with strtod (to a float's ulp);
//  - a chord that parses names distinct buttons and its canonical text parses back;
//  - settings.toml written from the saved entries parses back without errors to the same
//    entries, and writing those again gives the same text.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/rt/config.h"
#include "framework/rt/utf8.h"
#include "tests/fuzz/fuzz_check.h"

using namespace plinx::rt;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string_view section_of(std::string_view key) {
  size_t dot = key.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : key.substr(0, dot);
}

std::string entries_text(const std::vector<ConfigEntry>& entries) {
  std::string out;
  for (const auto& e : entries) out += fuzz::quoted(e.key) + "=" + fuzz::quoted(e.value) + " ";
  return out;
}

// The reference readers below follow the documented grammar, not the code.

void check_bool(std::string_view text) {
  std::string t = lower(trim_ascii(text));
  std::optional<bool> want;
  if (t == "1" || t == "on" || t == "yes" || t == "true") want = true;
  if (t == "0" || t == "off" || t == "no" || t == "false") want = false;
  FUZZ_CHECK(parse_bool(text) == want, fuzz::quoted(text));
}

void check_u64(std::string_view text, uint64_t salt) {
  std::string_view t = trim_ascii(text);
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  int base = 10;
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  std::optional<uint64_t> want;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
  if (!t.empty() && ec == std::errc() && end == t.data() + t.size()) want = v;
  FUZZ_CHECK(parse_u64(text) == want, fuzz::quoted(text));

  // Both spellings of any number read back.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, salt);
  FUZZ_CHECK(parse_u64(std::string_view(buf, size_t(r.ptr - buf))) == salt, std::to_string(salt));
  buf[0] = '0', buf[1] = 'X';
  r = std::to_chars(buf + 2, buf + sizeof buf, salt, 16);
  FUZZ_CHECK(parse_u64(std::string_view(buf, size_t(r.ptr - buf))) == salt, std::to_string(salt));
}

// [+-] digits [. digits] [(e|E) [+-] digits], at least one mantissa digit.
bool decimal_grammar(std::string_view t) {
  size_t i = 0, digits = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t e = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++e;
    if (e == 0) return false;
  }
  return i == t.size();
}

void check_decimal(std::string_view text, float low, float high) {
  std::optional<float> got = parse_decimal(text, low, high);
  if (got) FUZZ_CHECK(std::isfinite(*got) && *got >= low && *got <= high, fuzz::quoted(text));
  std::string t(trim_ascii(text));
  if (!decimal_grammar(t)) {
    FUZZ_CHECK(!got, fuzz::quoted(text));
    return;
  }
  const float want = float(std::strtod(t.c_str(), nullptr));
  // The reader scales in double steps: allow one float ulp either way.
  const float below = std::nextafter(want, -INFINITY), above = std::nextafter(want, INFINITY);
  if (std::isfinite(want) && below >= low && above <= high) {
    FUZZ_CHECK(got && *got >= below && *got <= above,
               fuzz::quoted(text) + " want " + std::to_string(want) + " got " + (got ? std::to_string(*got) : "none"));
  } else if (!(above >= low && below <= high)) {
    FUZZ_CHECK(!got, fuzz::quoted(text));
  }
}

constexpr struct {
  uint16_t bit;
  const char* name;
} BUTTONS[] = {{0x0020, "View"},      {0x0010, "Menu"}, {0x0001, "DPadUp"}, {0x0002, "DPadDown"}, {0x0004, "DPadLeft"},
               {0x0008, "DPadRight"}, {0x0100, "LB"},   {0x0200, "RB"},     {0x0040, "L3"},       {0x0080, "R3"},
               {0x1000, "A"},         {0x2000, "B"},    {0x4000, "X"},      {0x8000, "Y"}};

std::string chord_text(uint16_t mask) {
  std::string out;
  for (const auto& b : BUTTONS)
    if (mask & b.bit) out += std::string(out.empty() ? "" : "+") + b.name;
  return out;
}

void check_chord(std::string_view text) {
  auto chord = parse_chord(text);
  if (!chord) return;
  const uint16_t mask = *chord;
  FUZZ_CHECK((mask & ~0xF3FFu) == 0, fuzz::quoted(text));  // no trigger bits, nothing unknown
  const size_t parts = size_t(std::count(text.begin(), text.end(), '+')) + 1;
  FUZZ_CHECK(std::popcount(mask) == int(parts) && parts >= 2, fuzz::quoted(text));
  auto again = parse_chord(chord_text(mask));
  FUZZ_CHECK(again && *again == mask, chord_text(mask));
}

// Any two or more known buttons form a chord; fewer do not.
void check_chord_of(uint16_t mask) {
  mask &= 0xF3FF;
  auto made = parse_chord(chord_text(mask));
  if (std::popcount(mask) >= 2) FUZZ_CHECK(made && *made == mask, chord_text(mask));
  else FUZZ_CHECK(!made, chord_text(mask));
}

// Documented ranges, and the last value of a key decides.
void check_framework_settings(const std::vector<ConfigEntry>& entries) {
  PlinxSettings p;
  SpeechSettings s;
  std::vector<std::string> messages;
  read_framework_settings(entries, p, s, messages);
  const PlinxSettings dp;
  const SpeechSettings ds;

  auto last = [&](std::string_view key) { return lookup(entries, key); };
  auto uint_setting = [&](std::string_view key, uint64_t max, uint64_t def, uint64_t got) {
    uint64_t want = def;
    if (auto v = last(key))
      if (auto n = parse_u64(*v); n && *n <= max) want = *n;
    FUZZ_CHECK(got == want && got <= max, std::string(key) + " " + std::to_string(got));
  };
  uint_setting("plinx.model_wait_ms", 60000, dp.model_wait_ms, p.model_wait_ms);
  uint_setting("plinx.pad_menu_hold_ms", 5000, dp.pad_menu_hold_ms, p.pad_menu_hold_ms);
  uint_setting("plinx.profile_ms", UINT64_MAX, dp.profile_ms, p.profile_ms);

  auto bool_setting = [&](std::string_view key, bool def, bool got) {
    bool want = def;
    if (auto v = last(key))
      if (auto b = parse_bool(*v)) want = *b;
    FUZZ_CHECK(got == want, std::string(key));
  };
  bool_setting("plinx.enabled", dp.enabled, p.enabled);
  bool_setting("plinx.log_file", dp.log_file, p.log_file);
  bool_setting("plinx.pad_menu", dp.pad_menu, p.pad_menu);
  bool_setting("speech.ambient", ds.ambient, s.ambient);

  auto decimal_setting = [&](std::string_view key, float lo, float hi, float def, float got) {
    float want = def;
    if (auto v = last(key))
      if (auto f = parse_decimal(*v, lo, hi)) want = *f;
    FUZZ_CHECK(std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(want) && got >= lo && got <= hi,
               std::string(key));
  };
  decimal_setting("speech.size", 0.5f, 2.0f, ds.size, s.size);
  decimal_setting("speech.distance", 2.0f, 100.0f, ds.distance, s.distance);
  decimal_setting("speech.secs", 0.0f, 30.0f, ds.secs, s.secs);

  FUZZ_CHECK(std::popcount(p.pad_menu_chord) >= 2 && (p.pad_menu_chord & ~0xF3FFu) == 0, "");
  const std::string& m = s.mode;
  FUZZ_CHECK(m == "auto" || m == "bubble" || m == "bubbles" || m == "subtitle" || m == "subtitles", m);
  if (auto v = last("plinx.language")) FUZZ_CHECK(p.language == *v, "");
  else FUZZ_CHECK(!p.language, "");
  FUZZ_CHECK(trim_ascii(p.game_language) == p.game_language && !equals_ignore_ascii_case(p.game_language, "auto"),
             p.game_language);

  // Every section outside the known four is named in a message, as its header names it.
  for (const auto& e : entries) {
    std::string_view section = e.header_section();
    std::string_view first = section.substr(0, section.find('.'));
    if (first == "plinx" || first == "keys" || first == "mod" || first == "speech") continue;
    std::string needle = "[" + std::string(section) + "]";
    FUZZ_CHECK(std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& msg) { return msg.find(needle) != std::string::npos; }),
               needle);
  }
}

// Saved entries grouped by section in order of first appearance (the file's layout), with
// carriage returns dropped from values (the format writes none).
std::vector<ConfigEntry> as_written(const std::vector<ConfigEntry>& saved) {
  std::vector<std::string_view> sections;
  for (const auto& e : saved)
    if (std::find(sections.begin(), sections.end(), section_of(e.key)) == sections.end())
      sections.push_back(section_of(e.key));
  std::vector<ConfigEntry> out;
  for (auto section : sections)
    for (const auto& e : saved) {
      if (section_of(e.key) != section) continue;
      ConfigEntry c = e;
      c.value.erase(std::remove(c.value.begin(), c.value.end(), '\r'), c.value.end());
      out.push_back(std::move(c));
    }
  return out;
}

void check_settings_round_trip(const ParsedConfig& parsed) {
  std::vector<std::string> messages;
  std::vector<ConfigEntry> saved = saved_entries(parsed, messages);
  for (const auto& e : saved) {
    std::string_view section = section_of(e.key);
    FUZZ_CHECK(section == "mod" || section.substr(0, 4) == "mod." || section == "keys", e.key);
  }
  auto read_there = [](std::string_view section) {
    return section == "mod" || section.substr(0, 4) == "mod." || section == "keys";
  };
  for (const auto& e : parsed.entries) {
    std::string_view section = section_of(e.key);
    if (read_there(section)) continue;
    // Named after its header, unless that header is read there.
    std::string_view named = read_there(e.header_section()) ? section : e.header_section();
    std::string needle = "[" + std::string(named) + "]";
    FUZZ_CHECK(std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& msg) { return msg.find(needle) != std::string::npos; }),
               needle);
  }

  const std::string text = settings_toml_text(saved);
  ParsedConfig back = parse_config(text);
  FUZZ_CHECK(back.errors.empty(),
             fuzz::quoted(text) + " line " + std::to_string(back.errors[0].line) + ": " + back.errors[0].message);
  const std::vector<ConfigEntry> want = as_written(saved);
  FUZZ_CHECK(back.entries == want, "wrote " + fuzz::quoted(text) + "\n  read " + entries_text(back.entries) +
                                       "\n  want " + entries_text(want));
  std::vector<std::string> again_messages;
  FUZZ_CHECK(settings_toml_text(saved_entries(back, again_messages)) == text && again_messages.empty(),
             fuzz::quoted(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const uint64_t salt = std::hash<std::string_view>()(text);
  const ParsedConfig parsed = parse_config(text);

  const uint32_t lines = uint32_t(std::count(text.begin(), text.end(), '\n')) + 1;
  for (const auto& e : parsed.entries) {
    FUZZ_CHECK(valid_setting_key(e.key) && e.key.find('.') != std::string::npos, fuzz::quoted(e.key));
    FUZZ_CHECK(lower(e.key) == e.key, fuzz::quoted(e.key));
  }
  for (size_t i = 0; i < parsed.errors.size(); ++i) {
    const auto& err = parsed.errors[i];
    FUZZ_CHECK(err.line >= 1 && err.line <= lines && !err.message.empty(), std::to_string(err.line));
    if (i > 0) FUZZ_CHECK(parsed.errors[i - 1].line < err.line, std::to_string(err.line));
  }
  FUZZ_CHECK(parsed.entries.size() + parsed.errors.size() <= lines, "");

  if (text.find('\r') == std::string_view::npos) {
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const ParsedConfig p2 = parse_config(crlf);
    FUZZ_CHECK(p2.entries == parsed.entries && p2.errors.size() == parsed.errors.size(), "CRLF");
    for (size_t i = 0; i < p2.errors.size(); ++i)
      FUZZ_CHECK(p2.errors[i].line == parsed.errors[i].line && p2.errors[i].message == parsed.errors[i].message,
                 "CRLF");
  }

  for (const auto& [key, value] : section_entries(parsed.entries, "plinx"))
    FUZZ_CHECK(lookup(parsed.entries, "plinx." + key) == value, key);

  check_framework_settings(parsed.entries);
  check_settings_round_trip(parsed);

  // The value readers, on values and on the raw text's lines (a few of each: the chord
  // reader is slow enough to dominate otherwise).
  std::vector<std::string_view> values;
  for (const auto& e : parsed.entries)
    if (values.size() < 24) values.emplace_back(e.value);
  for (size_t pos = 0, lines_taken = 0; pos <= text.size() && lines_taken < 16; ++lines_taken) {
    size_t end = std::min(text.find('\n', pos), text.size());
    values.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  uint64_t k = salt;
  for (auto v : values) {
    k = k * 6364136223846793005u + 1442695040888963407u;
    check_bool(v);
    check_u64(v, k >> (k & 63));
    check_decimal(v, -3.0e38f, 3.0e38f);
    check_decimal(v, 0.5f, 2.0f);
    check_decimal(v, 0.0f, 30.0f);
    check_chord(v);
  }
  check_chord_of(uint16_t(salt));
  return 0;
}
