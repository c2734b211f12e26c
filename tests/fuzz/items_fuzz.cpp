// Saved outfit texts.
//
// The first byte picks one of two checks:
//  0. any text: no crash or sanitizer report; the result is sorted by (piece, variant); each
//     item, formatted on its own, parses back to itself, and the whole result formatted
//     parses back to the whole result;
//  1. a list of items (duplicates allowed) written by format_items, then each part written
//     the lenient ways the parser must accept (white space around fields, upper-case and
//     zero-padded hex, plus signs, further fields) among parts it must skip (no colon,
//     a minus sign, an empty field, a 33-bit piece): the plain text parses back exactly,
//     the lenient one to the same list.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "mod/shared/outfit.h"
#include "tests/fuzz/fuzz_check.h"

using namespace vestory;

namespace {

std::string shown(const ItemList& items) { return fuzz::quoted(format_items(items)); }

void check_any(std::string_view text) {
  const ItemList items = parse_items(text);
  FUZZ_CHECK(std::is_sorted(items.begin(), items.end()), fuzz::quoted(text) + " gave " + shown(items));
  for (const OutfitItem& item : items) {
    const ItemList one = parse_items(format_items({item}));
    FUZZ_CHECK(one.size() == 1 && one[0] == item, fuzz::quoted(text) + " item " + shown({item}));
  }
  FUZZ_CHECK(parse_items(format_items(items)) == items, fuzz::quoted(text) + " gave " + shown(items));
}

std::string spaces(FuzzedDataProvider& in) {
  static constexpr char WHITE[] = {' ', '\t', '\n', '\r', '\v', '\f'};
  std::string out;
  for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n) out += WHITE[in.ConsumeIntegralInRange<size_t>(0, 5)];
  return out;
}

// One item the lenient ways: the parser must read it as the same item.
std::string lenient(FuzzedDataProvider& in, const OutfitItem& item) {
  char hex[16];
  std::snprintf(hex, sizeof hex, in.ConsumeBool() ? "%X" : "%x", item.piece);
  std::string piece = std::string(in.ConsumeIntegralInRange(0, 3), '0') + hex;
  if (in.ConsumeBool()) piece = "+" + piece;
  std::string variant = std::string(in.ConsumeIntegralInRange(0, 2), '0') + std::to_string(item.variant);
  if (in.ConsumeBool()) variant = "+" + variant;
  std::string out = spaces(in) + piece + spaces(in) + ":" + spaces(in) + variant + spaces(in);
  if (in.ConsumeBool()) {  // further fields don't count; a comma would start another part
    std::string more = in.ConsumeRandomLengthString(8);
    std::replace(more.begin(), more.end(), ',', ';');
    out += ":" + more;
  }
  return out;
}

// A part the parser must skip whole.
std::string skipped(FuzzedDataProvider& in) {
  static constexpr const char* PARTS[] = {"",       "word",        "1a2b",          ":",      "1a:",   ":7",
                                          "-1a:3",  "1a:-3",       "+:3",           "1a:+",   "1g:3",  "1a:3x",
                                          "1a:0x3", "100000000:1", "1a:4294967296", "0x1a:3", "1 a:3", "1a:3 4"};
  return PARTS[in.ConsumeIntegralInRange<size_t>(0, std::size(PARTS) - 1)];
}

void check_written(FuzzedDataProvider& in) {
  ItemList items(in.ConsumeIntegralInRange(0, 40));
  for (OutfitItem& item : items) {
    // Small values often, so that pieces and variants repeat.
    item.piece = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 4) : in.ConsumeIntegral<uint32_t>();
    item.variant = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 3) : in.ConsumeIntegral<uint32_t>();
  }
  std::sort(items.begin(), items.end());
  const std::string text = format_items(items);
  FUZZ_CHECK(parse_items(text) == items, fuzz::quoted(text) + " gave " + shown(parse_items(text)));

  // The same items shuffled by the input, written leniently, with parts to skip between them.
  ItemList order = items;
  for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[in.ConsumeIntegralInRange<size_t>(0, i - 1)]);
  std::string loose;
  for (const OutfitItem& item : order) {
    while (in.ConsumeBool()) loose += skipped(in) + ",";
    loose += lenient(in, item) + ",";
  }
  loose += skipped(in);
  FUZZ_CHECK(parse_items(loose) == items,
             fuzz::quoted(loose) + " gave " + shown(parse_items(loose)) + " want " + shown(items));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    check_any(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  } else {
    FuzzedDataProvider in(data + 1, size - 1);
    check_written(in);
  }
  return 0;
}
