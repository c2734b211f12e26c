/*
 * Keeps key and value strings in memory and mirrors them to one text file that is read on first
 * use. Lookups, changes and write_now all go through ensure_loaded, so the file's content is in
 * place before it is searched, altered or replaced. A change touches only memory and sets dirty_
 * and changed_ms_; write_back, called repeatedly with the current time, later turns it into a file
 * write, while write_now writes at once. pairs_ holds the data in file order and index_ maps each
 * key to its position there, so the two must change together.
 */
#include "framework/plinx/storage.h"

#include "framework/rt/config.h"
#include "framework/rt/link.h"
#include "framework/rt/log.h"
#include "framework/rt/sys.h"
#include "framework/rt/utf8.h"

namespace plinx {
namespace {

constexpr std::string_view FILE_NAME = "store.txt";
constexpr std::string_view HEADER = "# Plinx store 1";
constexpr uint64_t WRITE_DELAY_MS = 1000;

// A key that starts with '#' would read back as a comment line: its first '#' is escaped.
void escape_key(std::string& out, std::string_view key) {
  if (!key.empty() && key.front() == '#') {
    out += "\\#";
    // The '#' is already written, so only the rest goes through the general escaping: "#a" becomes
    // \#a, which unescape turns back into "#a".
    key.remove_prefix(1);
  }
  rt::append_escaped(out, key);
}

// An unknown escape or a lone backslash at the end gives nullopt, so parse counts the whole line
// as unreadable instead of storing a half-decoded string.
std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    switch (s[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '#':
        out += '#';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Index = std::map<std::string, size_t, std::less<>>;

// In place when the key is known, else at the end.
void put_pair(Pairs& pairs, Index& index, std::string key, std::string value) {
  auto it = index.find(key);
  if (it != index.end()) {
    pairs[it->second].second = std::move(value);
    return;
  }
  index.emplace(key, pairs.size());
  pairs.emplace_back(std::move(key), std::move(value));
}

}  // namespace

std::string Store::serialize(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // The header starts with '#', so parse skips it like any comment line.
  std::string out(HEADER);
  out += '\n';
  for (const auto& [k, v] : pairs) {
    escape_key(out, k);
    out += '\t';
    rt::append_escaped(out, v);
    out += '\n';
  }
  return out;
}

size_t Store::parse(std::string_view text, std::vector<std::pair<std::string, std::string>>& pairs) {
  Index index;
  // Seeding the index with the pairs already present makes the text merge into them. A repeated
  // key keeps its first position and takes its last value: lines for a=1, b=2, a=3 give a=3, b=2.
  for (size_t i = 0; i < pairs.size(); ++i) index.emplace(pairs[i].first, i);
  size_t unreadable = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Accepts files with CRLF line ends. A carriage return written as the two characters \r is not
    // affected.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // The first raw tab ends the key, so a tab inside a key must be escaped; further raw tabs stay
    // in the value.
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      ++unreadable;
      continue;
    }
    auto key = unescape(line.substr(0, tab));
    auto value = unescape(line.substr(tab + 1));
    if (!key || !value || key->empty()) {
      ++unreadable;
      continue;
    }
    put_pair(pairs, index, std::move(*key), std::move(*value));
  }
  return unreadable;
}

void Store::ensure_loaded() {
  if (loaded_) return;
  // Set before the read, so a failed read is not repeated on every access.
  loaded_ = true;
  auto text = rt::read_mod_file(package_, FILE_NAME);
  if (!text) {
    // Empty for now, but written back it would replace the store it could not read.
    if (text.error().kind() != rt::ErrorKind::NotFound) unreadable_ = text.error();
    return;
  }
  size_t bad = parse(rt::sanitize_utf8(*text), pairs_);
  // parse works with an index of its own, so the member index is rebuilt here from the final
  // positions.
  index_.clear();
  for (size_t i = 0; i < pairs_.size(); ++i) index_.emplace(pairs_[i].first, i);
  if (bad > 0) rt::logf("store: {} unreadable line(s) in {} ignored", bad, FILE_NAME);
}

// Callers must have loaded the store and refused an empty key. Storing an equal value still marks
// the store dirty and restarts the write delay.
void Store::put(uint64_t now, std::string_view key, std::string_view value) {
  put_pair(pairs_, index_, std::string(key), std::string(value));
  dirty_ = true;
  changed_ms_ = now;
}

// The pointer leads into pairs_ and may dangle after the next put or remove, which is why get_text
// hands out a copy.
const std::string* Store::find(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &pairs_[it->second].second;
}

std::optional<std::string> Store::get_text(uint64_t, std::string_view key) {
  ensure_loaded();
  if (const std::string* v = find(key)) return *v;
  return std::nullopt;
}

std::optional<int64_t> Store::parse_int(std::string_view text) {
  std::string_view t = rt::trim_ascii(text);
  bool neg = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    neg = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  uint64_t mag = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned d = unsigned(c - '0');
    // Tests for overflow before multiplying. With mag at 1844674407370955161, a next digit 5 still
    // fits and gives UINT64_MAX, while a 6 is refused.
    if (mag > (UINT64_MAX - d) / 10) return std::nullopt;
    mag = mag * 10 + d;
  }
  if (neg) {
    if (mag > uint64_t(INT64_MAX) + 1) return std::nullopt;
    // The magnitude of INT64_MIN, 9223372036854775808, does not fit in int64_t, so it cannot be
    // cast and negated like the others.
    return mag == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(mag);
  }
  if (mag > uint64_t(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(mag);
}

std::optional<int64_t> Store::get_int(uint64_t now, std::string_view key) {
  auto v = get_text(now, key);
  if (!v) return std::nullopt;
  return parse_int(*v);
}

std::vector<std::pair<std::string, std::string>> Store::with_prefix(uint64_t, std::string_view prefix) {
  ensure_loaded();
  std::vector<std::pair<std::string, std::string>> out;
  // Scans the vector rather than the sorted index to keep store order; an empty prefix matches
  // every pair.
  for (const auto& pair : pairs_)
    if (pair.first.starts_with(prefix)) out.push_back(pair);
  return out;
}

std::optional<bool> Store::get_bool(uint64_t now, std::string_view key) {
  auto v = get_text(now, key);
  if (!v) return std::nullopt;
  return rt::parse_bool(*v);
}

// Success means the value is held in memory; it says nothing yet about the file.
rt::Status Store::set_text(uint64_t now, std::string_view key, std::string_view value) {
  if (key.empty()) return rt::invalid_argument("an empty store key");
  ensure_loaded();
  put(now, key, value);
  return rt::Status();
}

void Store::set_text_silent(uint64_t now, std::string_view key, std::string_view value) {
  if (key.empty()) return;
  ensure_loaded();
  put(now, key, value);
}

// An empty key would be dropped as unreadable on the next load: refuse it here already.
void Store::set_bool(uint64_t now, std::string_view key, bool value) {
  set_text_silent(now, key, value ? "true" : "false");
}

void Store::set_int(uint64_t now, std::string_view key, int64_t value) {
  set_text_silent(now, key, rt::format("{}", value));
}

void Store::remove(uint64_t now, std::string_view key) {
  ensure_loaded();
  auto it = index_.find(key);
  if (it == index_.end()) return;
  // Copied out first, because erasing the index entry invalidates the iterator.
  size_t at = it->second;
  index_.erase(it);
  pairs_.erase(pairs_.begin() + static_cast<ptrdiff_t>(at));
  // Later pairs have moved down by one. Removing b from a, b, c leaves c at position 1, so its
  // entry must drop from 2 to 1.
  for (auto& entry : index_)
    if (entry.second > at) --entry.second;
  dirty_ = true;
  changed_ms_ = now;
}

rt::Status Store::write_now(uint64_t) {
  // Without this, a write before any access would replace the file with an empty store.
  ensure_loaded();
  rt::Status s = unreadable_ ? rt::Status(*unreadable_) : rt::write_mod_file(package_, FILE_NAME, serialize(pairs_));
  // A caller that asked for the write sees it fail; the changes stay unsaved, so the
  // write-back tries again a second later.
  if (s.ok()) dirty_ = false;
  return s;
}

void Store::write_back(uint64_t now) {
  // The delay counts from the latest change, so a burst of changes ends in one write: 999 ms
  // elapsed still waits, 1000 ms writes.
  if (!dirty_ || rt::elapsed(now, changed_ms_) < WRITE_DELAY_MS) return;
  rt::Status s = write_now(now);
  // A failed write-back waits for the next change rather than retrying every tick.
  dirty_ = false;
  if (!s.ok()) rt::logf("store: {}", s.error().text());
}

}  // namespace plinx
