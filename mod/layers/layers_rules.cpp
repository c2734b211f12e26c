// The five layering rules: which removed piece may stay beside which added one, and what free
// layering keeps when the game stripped pieces for a new one.
#include <algorithm>
#include <array>

#include "mod/layers/layers.h"

namespace vestory {
namespace {

using Cat = LayerCategory;
using Rule = LayerRule;

// A category set fits one uint16_t, so the category's numeric value must stay below 16: value 3
// gives 1 << 3 = 8, while value 16 would be cut to 0 by the cast and match nothing.
constexpr uint16_t bit(Cat c) { return static_cast<uint16_t>(1u << static_cast<unsigned>(c)); }
template <class... C>
constexpr uint16_t bits(C... c) {
  // The fold joins the single bits with |, and needs at least one category, because an empty pack
  // does not compile for this operator.
  return (bit(c) | ...);
}

// These texts serve both as the reason a PAIRS row reports and as the lookup text in REASON_KEYS,
// so sharing the constants keeps the two tables matching.
constexpr std::string_view SOCKS_FOOTWEAR = "Socks + Footwear";
constexpr std::string_view JACKET_DRESS = "Jacket + Dress";
constexpr std::string_view MULTI_TOPS = "Multi-Tops";
constexpr std::string_view GEAR_BELTS = "Gear & Belts";
constexpr std::string_view HAT_MASK = "Hat + Mask/Eyewear";

// A removed category, the added categories it may stay beside, and the rule that allows it.
struct PairRow {
  Cat removed;
  uint16_t added;
  Rule rule;
  std::string_view reason;
};
// Direction matters here: a removed hat may stay beside an added top, but no row lets a removed
// top stay beside an added hat. No removed and added pair appears in two rows, so row order does
// not change the answer.
constexpr PairRow PAIRS[] = {
    {Cat::Outerwear, bits(Cat::Tops), Rule::MultiTops, MULTI_TOPS},
    {Cat::Outerwear, bits(Cat::Dresses), Rule::JacketDress, JACKET_DRESS},
    {Cat::Tops, bits(Cat::Outerwear, Cat::Tops, Cat::Dresses), Rule::MultiTops, MULTI_TOPS},
    {Cat::Dresses, bits(Cat::Outerwear), Rule::JacketDress, JACKET_DRESS},
    {Cat::Dresses, bits(Cat::Tops), Rule::MultiTops, MULTI_TOPS},
    {Cat::Bottoms, bits(Cat::Gear), Rule::GearBelts, GEAR_BELTS},
    {Cat::Socks, bits(Cat::Footwear), Rule::SocksFootwear, SOCKS_FOOTWEAR},
    {Cat::Footwear, bits(Cat::Socks), Rule::SocksFootwear, SOCKS_FOOTWEAR},
    {Cat::Hats, bits(Cat::Outerwear, Cat::Tops, Cat::Facewear), Rule::HatMask, HAT_MASK},
    {Cat::Facewear, bits(Cat::Outerwear, Cat::Tops, Cat::Hats, Cat::Facewear), Rule::HatMask, HAT_MASK},
    {Cat::Gear, bits(Cat::Outerwear, Cat::Tops, Cat::Dresses, Cat::Bottoms, Cat::Gear, Cat::Accessories),
     Rule::GearBelts, GEAR_BELTS},
    {Cat::Accessories, bits(Cat::Gear), Rule::GearBelts, GEAR_BELTS},
};

struct ReasonKey {
  std::string_view reason;
  std::string_view key;
};
constexpr ReasonKey REASON_KEYS[] = {
    {SOCKS_FOOTWEAR, "layers.reason.socks_footwear"},
    {JACKET_DRESS, "layers.reason.jacket_dress"},
    {MULTI_TOPS, "layers.reason.multi_tops"},
    {GEAR_BELTS, "layers.reason.gear_belts"},
    {HAT_MASK, "layers.reason.hat_mask"},
    {"layered piece", "layers.reason.piece"},
};

// A change with this many categorised pieces both ways is a new outfit, not a collision.
constexpr size_t WHOLE_CHANGE = 4;

// Items of `of` whose piece `other` (sorted by piece) does not hold.
ItemList missing_from(const ItemList& of, const ItemList& other) {
  ItemList out;
  for (const OutfitItem& item : of) {
    // The search compares piece ids only, so a piece that merely changed its variant counts as
    // neither added nor removed.
    auto it = std::lower_bound(other.begin(), other.end(), item.piece,
                               [](const OutfitItem& o, uint32_t p) { return o.piece < p; });
    if (it == other.end() || it->piece != item.piece) out.push_back(item);
  }
  return out;
}

// An empty result covers both a piece known to have no layer and one not classified yet.
std::optional<Cat> category_in(const LayersState& s, uint32_t piece) {
  auto it = s.layer_of.find(piece);
  return it == s.layer_of.end() ? std::nullopt : std::optional<Cat>(it->second);
}

}  // namespace

std::optional<LayerPair> layer_pair(LayerCategory removed, LayerCategory added) {
  for (const PairRow& row : PAIRS)
    if (row.removed == removed && (row.added & bit(added)) != 0) return LayerPair{row.rule, row.reason};
  return std::nullopt;
}

std::optional<KeepResult> free_layering(const LayersState& s, const ItemList& previous, const ItemList& current) {
  if (previous.empty() || current.empty() || !s.free_layering) return std::nullopt;
  ItemList added = missing_from(current, previous);
  ItemList removed = missing_from(previous, current);
  if (added.empty() || removed.empty()) return std::nullopt;

  // Added pieces without a category are left out, so they can neither justify keeping a removed
  // piece nor count towards WHOLE_CHANGE.
  std::vector<Cat> added_categories;
  for (const OutfitItem& item : added)
    if (auto c = category_in(s, item.piece)) added_categories.push_back(*c);
  size_t removed_categorised = std::count_if(removed.begin(), removed.end(),
                                             [&](const OutfitItem& i) { return category_in(s, i.piece).has_value(); });
  // Both sides must reach the limit: 4 added and 4 removed ends here, while 6 added and 3 removed
  // is still treated as a collision.
  if (added_categories.size() >= WHOLE_CHANGE && removed_categorised >= WHOLE_CHANGE) return std::nullopt;

  KeepResult result;
  ItemList kept;
  for (const OutfitItem& item : removed) {
    std::optional<Cat> d = category_in(s, item.piece);
    if (!d) continue;
    for (Cat n : added_categories) {
      std::optional<LayerPair> pair = layer_pair(*d, n);
      // A switched-off rule only rules out this added category. A removed dress with a jacket and
      // a top added can still stay through MultiTops when JacketDress is off.
      if (!pair || !s.rule(pair->rule)) continue;
      // One reason describes the whole result, so the first kept piece sets it even if later ones
      // stay under another rule.
      if (kept.empty()) result.reason = std::string(pair->reason);
      kept.push_back(item);
      // One allowed pair is enough; going on could push the same item twice.
      break;
    }
  }
  if (kept.empty()) return std::nullopt;
  result.count = kept.size();
  // The kept items come from pieces absent in current, so the merge brings no piece that current
  // already holds.
  result.items = merge_items(current, kept);
  return result;
}

std::optional<std::string_view> reason_key(std::string_view reason) {
  for (const ReasonKey& r : REASON_KEYS)
    if (r.reason == reason) return r.key;
  return std::nullopt;
}

std::string kept_notice(const plinx::ModContext& ctx, const KeepResult& result) {
  std::optional<std::string_view> key = reason_key(result.reason);
  // A reason with no translation key is shown as its plain text.
  std::string what = key ? ctx.translate(*key) : result.reason;
  return ctx.translate_plural("layers.kept", result.count, {{"what", what}});
}

}  // namespace vestory
