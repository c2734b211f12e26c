// The plinx.toml.example players get, read by the real settings parser: it must name every
// key the framework reads, hold exactly the defaults and state the limits the reader applies.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "framework/rt/config.h"
#include "framework/rt/format.h"

using namespace plinx::rt;

namespace {

struct KeyLine {
  std::string line;  // as written, comment and all
  bool commented;    // "# key = value": a setting shown but left at its default
};

struct Example {
  std::string text;                     // the file as it is
  std::string uncommented;              // with its "# key = value" lines made live
  std::map<std::string, KeyLine> keys;  // full key -> its line
};

// "# key = value" (blanks around the hash allowed): true, and `live` is the line without it.
bool commented_key_line(const std::string& line, std::string& live) {
  size_t hash = line.find_first_not_of(" \t");
  if (hash == std::string::npos || line[hash] != '#') return false;
  size_t key = line.find_first_not_of(" \t", hash + 1);
  if (key == std::string::npos) return false;
  size_t end = key;
  while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_' ||
                               line[end] == '.' || line[end] == '-'))
    ++end;
  if (end == key) return false;
  size_t eq = line.find_first_not_of(" \t", end);
  if (eq == std::string::npos || line[eq] != '=') return false;
  live = line.substr(key);
  return true;
}

Example read_example() {
  std::ifstream in(PLINX_TOML_EXAMPLE);
  std::stringstream all;
  all << in.rdbuf();
  Example ex{all.str(), {}, {}};
  std::string section = "plinx";
  std::istringstream lines(ex.text);
  for (std::string line; std::getline(lines, line);) {
    std::string live;
    bool commented = commented_key_line(line, live);
    if (!commented) live = line;
    ex.uncommented += live + "\n";
    size_t open = live.find_first_not_of(" \t");
    if (open != std::string::npos && live[open] == '[') {
      section = live.substr(open + 1, live.find(']') - open - 1);
      continue;
    }
    // The line through the real parser under its section, to learn the key it sets.
    auto parsed = parse_config("[" + section + "]\n" + live);
    if (parsed.entries.size() == 1) ex.keys[parsed.entries[0].key] = {line, commented};
  }
  return ex;
}

TEST(SettingsExample, HoldsTheDefaultsAndParsesCleanly) {
  Example ex = read_example();
  ASSERT_FALSE(ex.text.empty()) << "cannot read " << PLINX_TOML_EXAMPLE;
  for (const std::string* text : {&ex.text, &ex.uncommented}) {
    auto parsed = parse_config(*text);
    std::vector<std::string> messages;
    collect_errors(parsed, "plinx.toml", messages);
    PlinxSettings p;
    SpeechSettings s;
    read_framework_settings(parsed.entries, p, s, messages);
    EXPECT_EQ(std::vector<std::string>{}, messages) << (text == &ex.text ? "as shipped" : "uncommented");
    if (text == &ex.text) {
      EXPECT_TRUE(p == PlinxSettings{}) << "a [plinx] line differs from its default";
      EXPECT_TRUE(s == SpeechSettings{}) << "a [speech] line differs from its default";
    }
  }
}

TEST(SettingsExample, NamesEveryKeyWithItsLimit) {
  Example ex = read_example();
  for (const FrameworkSetting& setting : framework_settings()) {
    std::string key = format("{}.{}", setting.section, setting.key);
    auto it = ex.keys.find(key);
    if (it == ex.keys.end()) {
      ADD_FAILURE() << key << " is missing from the example";
      continue;
    }
    std::string limit;
    if (setting.max != 0 && setting.max != UINT64_MAX) limit = format("at most {}", setting.max);
    if (setting.low != setting.high) limit = format("{:.1} to {:.1}", setting.low, setting.high);
    if (!limit.empty()) {
      EXPECT_NE(std::string::npos, it->second.line.find(limit)) << key << ": " << it->second.line;
    }
  }
}

}  // namespace
