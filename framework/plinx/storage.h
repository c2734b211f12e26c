// The store: the mod's small persistent key → value memory in store.txt.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/rt/error.h"

namespace plinx {

class Store {
 public:
  explicit Store(std::string package = {}) : package_(std::move(package)) {}

  std::optional<std::string> get_text(uint64_t now, std::string_view key);
  std::optional<int64_t> get_int(uint64_t now, std::string_view key);
  std::optional<bool> get_bool(uint64_t now, std::string_view key);
  // The pairs whose key starts with `prefix`, in store order.
  std::vector<std::pair<std::string, std::string>> with_prefix(uint64_t now, std::string_view prefix);
  rt::Status set_text(uint64_t now, std::string_view key, std::string_view value);
  void set_text_silent(uint64_t now, std::string_view key, std::string_view value);
  void set_bool(uint64_t now, std::string_view key, bool value);
  void set_int(uint64_t now, std::string_view key, int64_t value);
  void remove(uint64_t now, std::string_view key);
  rt::Status write_now(uint64_t now);
  // Tick step 8: writes once a second has passed since the last change.
  void write_back(uint64_t now);

  bool loaded() const { return loaded_; }
  bool dirty() const { return dirty_; }
  const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

  // What get_int makes of a value: trimmed, an optional sign, decimal digits, no overflow.
  static std::optional<int64_t> parse_int(std::string_view text);

  // The file format, both ways.
  static std::string serialize(const std::vector<std::pair<std::string, std::string>>& pairs);
  // Parses a store text; returns the number of unreadable lines.
  static size_t parse(std::string_view text, std::vector<std::pair<std::string, std::string>>& pairs);

 private:
  void ensure_loaded();
  void put(uint64_t now, std::string_view key, std::string_view value);
  const std::string* find(std::string_view key) const;

  std::string package_;
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, size_t, std::less<>> index_;  // key → position in pairs_
  std::optional<rt::Error> unreadable_;               // store.txt is there but could not be read: never written
  bool loaded_ = false;
  bool dirty_ = false;
  uint64_t changed_ms_ = 0;
};

}  // namespace plinx
