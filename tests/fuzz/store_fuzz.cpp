// The store file (store.txt).
//
// Properties:
//  - a parsed store has non-empty, distinct keys;
//  - serialize(parse(x)) parses back, with no unreadable line, to the same pairs, and
//    serializing those again gives the same text;
//  - parsing two texts one after the other into the same pairs is parsing them joined by a
//    line break, and the unreadable lines add up;
//  - any pairs the store can hold (non-empty distinct keys, any bytes) survive
//    serialize and parse unchanged.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/plinx/storage.h"
#include "tests/fuzz/fuzz_check.h"

using plinx::Store;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

std::string show(const Pairs& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) out += fuzz::quoted(k) + "=" + fuzz::quoted(v) + " ";
  return out;
}

void check_pairs(const Pairs& pairs) {
  std::set<std::string> keys;
  for (const auto& [k, v] : pairs) {
    FUZZ_CHECK(!k.empty(), show(pairs));
    FUZZ_CHECK(keys.insert(k).second, "repeated key " + fuzz::quoted(k));
  }
}

void check_round_trip(const Pairs& pairs) {
  const std::string text = Store::serialize(pairs);
  Pairs back;
  const size_t bad = Store::parse(text, back);
  FUZZ_CHECK(bad == 0 && back == pairs,
             "pairs " + show(pairs) + "\n  text " + fuzz::quoted(text) + "\n  read " + show(back));
  FUZZ_CHECK(Store::serialize(back) == text, fuzz::quoted(text));
}

// Pairs the store can hold, built from the input: NUL-separated key, value, key, ...;
// a later value for a key replaces the earlier one in place, as the store does.
Pairs pairs_from(std::string_view data) {
  Pairs out;
  std::vector<std::string_view> fields;
  for (size_t pos = 0; pos <= data.size();) {
    size_t end = std::min(data.find('\0', pos), data.size());
    fields.push_back(data.substr(pos, end - pos));
    pos = end + 1;
  }
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    if (fields[i].empty()) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == fields[i]; });
    if (it != out.end()) it->second = std::string(fields[i + 1]);
    else out.emplace_back(std::string(fields[i]), std::string(fields[i + 1]));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  Pairs pairs;
  const size_t bad = Store::parse(text, pairs);
  FUZZ_CHECK(bad <= size_t(std::count(text.begin(), text.end(), '\n')) + 1, std::to_string(bad));
  check_pairs(pairs);
  check_round_trip(pairs);

  const size_t cut = size / 2;
  Pairs joined;
  const size_t bad_joined =
      Store::parse(std::string(text.substr(0, cut)) + "\n" + std::string(text.substr(cut)), joined);
  Pairs stepwise;
  size_t bad_steps = Store::parse(text.substr(0, cut), stepwise);
  bad_steps += Store::parse(text.substr(cut), stepwise);
  FUZZ_CHECK(joined == stepwise && bad_joined == bad_steps, show(joined) + "\n  vs " + show(stepwise));

  const Pairs built = pairs_from(text);
  check_pairs(built);
  check_round_trip(built);
  return 0;
}
