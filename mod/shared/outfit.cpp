/*
 * Converts item lists to and from text, combines them by piece, and turns internal piece names
 * into menu names. The functions work on their arguments alone and return new values. The list
 * operations return sorted lists, and merging and deduplicating find each insertion point by
 * bisecting the output built so far, so their inputs need not be sorted.
 */
#include "mod/shared/outfit.h"

#include <algorithm>

#include "framework/rt/format.h"

namespace vestory {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// 99 is above both bases used here, so a character that is no digit fails the same test as a digit
// too large for the base: 'a' is 10, valid in base 16 and -1 in base 10.
int digit_value(char c, unsigned base) {
  int v = c >= '0' && c <= '9'   ? c - '0'
          : c >= 'a' && c <= 'f' ? c - 'a' + 10
          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                 : 99;
  return v < static_cast<int>(base) ? v : -1;
}

// Unsigned digits with an optional '+', leading zeros allowed, at most `max`.
std::optional<uint64_t> parse_unsigned(std::string_view s, unsigned base, uint64_t max) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    int d = digit_value(c, base);
    if (d < 0) return std::nullopt;
    // Tests for overflow before multiplying. With max 4294967295, base 10 and v 429496729, the
    // digit 5 passes, but 6 lowers the limit to 429496728 and is refused. max must be at least as
    // large as a digit, or the subtraction wraps.
    if (v > (max - static_cast<uint64_t>(d)) / base) return std::nullopt;
    v = v * base + static_cast<uint64_t>(d);
  }
  return v;
}

bool by_piece(const OutfitItem& a, const OutfitItem& b) { return a.piece < b.piece; }

}  // namespace

std::string format_items(const ItemList& items) {
  std::string out;
  out.reserve(items.size() * 12);
  for (const OutfitItem& item : items) {
    plinx::rt::format_append(out, out.empty() ? "{:08x}:{}" : ",{:08x}:{}", item.piece, item.variant);
  }
  return out;
}

ItemList parse_items(std::string_view text) {
  ItemList items;
  while (true) {
    size_t comma = text.find(',');
    // Without a comma, substr takes the whole remaining text and the loop ends after this part.
    // Empty text is thus one part without a colon and gives an empty list.
    std::string_view part = text.substr(0, comma);
    size_t colon = part.find(':');
    if (colon != std::string_view::npos) {
      std::string_view second = part.substr(colon + 1);
      second = second.substr(0, second.find(':'));  // further fields don't count
      auto piece = parse_unsigned(trim(part.substr(0, colon)), 16, UINT32_MAX);
      auto variant = parse_unsigned(trim(second), 10, UINT32_MAX);
      if (piece && variant) items.push_back({static_cast<uint32_t>(*piece), static_cast<uint32_t>(*variant)});
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Repeated pieces survive here; "5:2,5:1" becomes 5:1, 5:2. Callers that need one item per piece
  // must pass the list through unique_by_piece.
  std::sort(items.begin(), items.end());
  return items;
}

std::string format_model_id(ModelId model) { return plinx::rt::format("{:016x}", model); }

std::optional<ModelId> parse_model_id(std::string_view text) { return parse_unsigned(trim(text), 16, UINT64_MAX); }

ItemList merge_items(const ItemList& base, const ItemList& added) {
  // Starting from the added items makes them win: base 1:0, 2:5 with added 2:7 gives 1:0, 2:7. A
  // piece repeated within base keeps its first variant, because the later one finds the piece
  // already present.
  ItemList out = unique_by_piece(added);
  for (const OutfitItem& item : base) {
    auto it = std::lower_bound(out.begin(), out.end(), item, by_piece);
    if (it == out.end() || it->piece != item.piece) out.insert(it, item);
  }
  return out;
}

ItemList remove_piece(const ItemList& items, uint32_t piece) {
  ItemList out;
  out.reserve(items.size());
  for (const OutfitItem& item : items)
    if (item.piece != piece) out.push_back(item);
  std::sort(out.begin(), out.end());
  return out;
}

ItemList unique_by_piece(const std::vector<OutfitItem>& in_game_order) {
  ItemList out;
  out.reserve(in_game_order.size());
  for (const OutfitItem& item : in_game_order) {
    // Input order decides the result, so pass the items as they were read: 5:2 followed by 5:1
    // leaves 5:1, while sorting by variant first would leave 5:2.
    auto it = std::lower_bound(out.begin(), out.end(), item, by_piece);
    if (it != out.end() && it->piece == item.piece) it->variant = item.variant;
    else out.insert(it, item);
  }
  return out;
}

bool piece_name_acceptable(std::string_view name, uint32_t piece) {
  if (name.empty() || name.size() > 95) return false;
  for (char c : name)
    if (c < 32 || c > 126) return false;
  return joaat(name) == piece;
}

std::optional<std::string> display_name_of(std::string_view name) {
  // Tested on the full name, because the phone prefix contains the GARMENT_ that is stripped next.
  if (name.find("PARACHUTE") != std::string_view::npos || name.starts_with("GARMENT_PHONE")) return std::nullopt;
  std::string_view rest = name;
  if (rest.starts_with("GARMENT_")) rest.remove_prefix(8);
  if (rest.starts_with("S01_")) rest.remove_prefix(4);
  std::string out;
  bool word_start = true;
  for (char c : rest) {
    if (c == '_') {
      word_start = true;
      continue;
    }
    // The space is added when the next word begins, not at the underscore, so leading, trailing
    // and doubled underscores leave no stray spaces. "GARMENT_S01_HAT__RED" becomes "Hat Red".
    if (word_start && !out.empty()) out += ' ';
    bool upper = word_start;
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
    word_start = false;
  }
  // A name made only of prefixes and underscores, such as "GARMENT_", is shown unchanged instead
  // of blank.
  if (out.empty()) return std::string(name);
  return out;
}

}  // namespace vestory
