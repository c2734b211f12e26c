// Outfit Layers' pure decisions: the pair table of the five rules, free layering of a change,
// the reason keys, the saved switch bits and the undo history.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "mod/layers/layers.h"

namespace {

using vestory::ItemList;
using vestory::LayerCategory;
using vestory::LayerRule;
using vestory::LayersState;
using vestory::OutfitItem;
using C = LayerCategory;
using R = LayerRule;

// Sorting lets a test write pieces in any order and still compare whole lists with ==. The lists
// free_layering returns are compared the same way, so they must come back in this order too.
ItemList list(std::initializer_list<OutfitItem> items) {
  ItemList out(items);
  std::sort(out.begin(), out.end());
  return out;
}

// Pieces whose layer category the state knows; 0xFxx pieces have none.
LayersState state_with_pieces() {
  // Category c owns the hashes 0x100 * (c + 1) up to that plus 5, so category 0 has 0x100 to
  // 0x105. This works for at most 14 categories: index 14 would start at 0xF00 and run into the
  // pieces that have no category.
  LayersState s;
  for (int c = 0; c < vestory::LAYER_CATEGORY_COUNT; ++c)
    for (uint32_t n = 0; n < 6; ++n) s.layer_of[0x100 * (c + 1) + n] = static_cast<C>(c);
  s.unlayered = {0xF00, 0xF01};
  return s;
}
// The n-th piece of a category.
OutfitItem piece(C c, uint32_t n, uint32_t variant = 0) {
  // This must use the same formula as state_with_pieces, and n must stay below 6, or the state
  // won't know the piece. The variant plays no part in the category, which is looked up by hash
  // alone.
  return {0x100 * (static_cast<uint32_t>(c) + 1) + n, variant};
}

}  // namespace

// The table is directional. Removing a hat for outerwear falls under the HatMask rule, but
// removing outerwear for a hat has no rule. Rows therefore can't be mirrored, and a new pair has
// to be entered for each direction it applies to.
TEST(LayerPairs, EveryPairOfCategoriesHasTheRuleOfTheTableOrNone) {
  struct Row {
    C removed;
    std::vector<C> added;
    R rule;
    const char* reason;
  };
  const Row table[] = {
      {C::Outerwear, {C::Tops}, R::MultiTops, "Multi-Tops"},
      {C::Outerwear, {C::Dresses}, R::JacketDress, "Jacket + Dress"},
      {C::Tops, {C::Outerwear, C::Tops, C::Dresses}, R::MultiTops, "Multi-Tops"},
      {C::Dresses, {C::Outerwear}, R::JacketDress, "Jacket + Dress"},
      {C::Dresses, {C::Tops}, R::MultiTops, "Multi-Tops"},
      {C::Bottoms, {C::Gear}, R::GearBelts, "Gear & Belts"},
      {C::Socks, {C::Footwear}, R::SocksFootwear, "Socks + Footwear"},
      {C::Footwear, {C::Socks}, R::SocksFootwear, "Socks + Footwear"},
      {C::Hats, {C::Outerwear, C::Tops, C::Facewear}, R::HatMask, "Hat + Mask/Eyewear"},
      {C::Facewear, {C::Outerwear, C::Tops, C::Hats, C::Facewear}, R::HatMask, "Hat + Mask/Eyewear"},
      {C::Gear, {C::Outerwear, C::Tops, C::Dresses, C::Bottoms, C::Gear, C::Accessories}, R::GearBelts, "Gear & Belts"},
      {C::Accessories, {C::Gear}, R::GearBelts, "Gear & Belts"},
  };
  // The rows are flattened to one entry per ordered pair, each pointing back into the table. A
  // pair listed twice would silently keep the later row.
  std::map<std::pair<C, C>, const Row*> expected;
  for (const Row& row : table)
    for (C a : row.added) expected[{row.removed, a}] = &row;
  // Walking the full square also checks the pairs missing from the table: a rule that starts to
  // cover one of them, such as bottoms for bottoms, fails here.
  for (int d = 0; d < vestory::LAYER_CATEGORY_COUNT; ++d) {
    for (int n = 0; n < vestory::LAYER_CATEGORY_COUNT; ++n) {
      SCOPED_TRACE(testing::Message() << "removed " << d << ", added " << n);
      auto pair = vestory::layer_pair(static_cast<C>(d), static_cast<C>(n));
      auto want = expected.find({static_cast<C>(d), static_cast<C>(n)});
      if (want == expected.end()) {
        EXPECT_FALSE(pair.has_value());
        continue;
      }
      ASSERT_TRUE(pair.has_value());
      EXPECT_EQ(want->second->rule, pair->rule);
      EXPECT_EQ(want->second->reason, pair->reason);
    }
  }
}

// A piece in previous but not in current was removed, and one only in current was added. A removed
// piece comes back if it forms a pair with an added one and that pair's rule is on. In the first
// case socks pair with the new slippers and return, while shoes against slippers have no pair and
// stay off.
TEST(FreeLayering, KeepsWhatAnEnabledRuleAllowsOnTopOfTheCurrentList) {
  struct Case {
    const char* name;
    ItemList previous, current;
    std::vector<R> off;  // rules switched off
    std::optional<ItemList> kept;
    const char* reason = "";
  };
  // The socks carry variant 3 so that the comparison also proves a kept piece returns with its
  // variant, not just its hash.
  const OutfitItem socks = piece(C::Socks, 0, 3), shoes = piece(C::Footwear, 0), slippers = piece(C::Footwear, 1);
  const OutfitItem jeans = piece(C::Bottoms, 0), dress = piece(C::Dresses, 0), jacket = piece(C::Outerwear, 0);
  const OutfitItem hair{0xF00, 0};
  const Case cases[] = {
      {"socks back under slippers, not the shoes",
       list({socks, shoes, jeans}),
       list({slippers, jeans}),
       {},
       list({socks, slippers, jeans}),
       "Socks + Footwear"},
      {"the socks rule off", list({socks, shoes, jeans}), list({slippers, jeans}), {R::SocksFootwear}, std::nullopt},
      {"a dress under a jacket",
       list({dress, jeans}),
       list({jacket, jeans}),
       {},
       list({dress, jacket, jeans}),
       "Jacket + Dress"},
      {"dress and jacket need rule 2, multi-tops is not enough",
       list({dress}),
       list({jacket}),
       {R::JacketDress},
       std::nullopt},
      {"a piece without a layer category", list({hair, jeans}), list({jacket, jeans}), {}, std::nullopt},
      {"nothing removed", list({jeans}), list({jeans, jacket}), {}, std::nullopt},
      {"nothing added", list({jeans, jacket}), list({jeans}), {}, std::nullopt},
      {"an empty previous list", {}, list({jeans}), {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state for each case keeps a rule switched off in one from leaking into the next.
    LayersState s = state_with_pieces();
    for (R r : c.off) s.rules[static_cast<size_t>(r)] = false;
    auto result = vestory::free_layering(s, c.previous, c.current);
    ASSERT_EQ(c.kept.has_value(), result.has_value());
    if (!result) continue;
    EXPECT_EQ(*c.kept, result->items);
    EXPECT_EQ(c.reason, result->reason);
    EXPECT_EQ(1u, result->count);
  }
  // The same socks and slippers are kept in the first case above, so only the main switch can
  // explain the empty result.
  LayersState off = state_with_pieces();
  off.free_layering = false;
  EXPECT_FALSE(vestory::free_layering(off, list({socks, shoes}), list({slippers})));
}

TEST(FreeLayering, FourCategorisedPiecesEachWayAreANewOutfitThreeAreJudgedOneByOne) {
  LayersState s = state_with_pieces();
  const ItemList before3 = list({piece(C::Tops, 0), piece(C::Socks, 0), piece(C::Bottoms, 1)});
  const ItemList after3 = list({piece(C::Tops, 1), piece(C::Footwear, 0), piece(C::Bottoms, 0)});
  auto three = vestory::free_layering(s, before3, after3);
  ASSERT_TRUE(three);
  // The top (beside a top) and the socks (beside footwear) stay; bottoms beside bottoms is no pair.
  EXPECT_EQ(
      list({piece(C::Tops, 0), piece(C::Tops, 1), piece(C::Socks, 0), piece(C::Footwear, 0), piece(C::Bottoms, 0)}),
      three->items);
  // Three pieces were removed but only two came back, so count is the number of pieces kept, not
  // removed.
  EXPECT_EQ(2u, three->count);
  EXPECT_EQ("Multi-Tops", three->reason) << "the first kept piece by hash is the top";

  // One gear piece more on each side makes four removed and four added. Gear over gear is an
  // allowed pair, as are the top and the socks, so only the limit on whole changes can make this
  // return nothing.
  ItemList before4 = before3, after4 = after3;
  before4.push_back(piece(C::Gear, 0));
  after4.push_back(piece(C::Gear, 1));
  std::sort(before4.begin(), before4.end());
  std::sort(after4.begin(), after4.end());
  EXPECT_FALSE(vestory::free_layering(s, before4, after4));
  // Uncategorised pieces do not count towards a whole change.
  before4 = before3;
  after4 = after3;
  // The two hashes differ, so four pieces really change each way. Only three of them have a
  // category, which leaves the change below the limit.
  before4.push_back({0xF01, 0});
  after4.push_back({0xF00, 0});
  std::sort(before4.begin(), before4.end());
  std::sort(after4.begin(), after4.end());
  EXPECT_TRUE(vestory::free_layering(s, before4, after4));
}

TEST(LayersReasons, EachReasonHasItsTextAndOtherTextsStayAsTheyAre) {
  EXPECT_EQ("layers.reason.socks_footwear", vestory::reason_key("Socks + Footwear"));
  EXPECT_EQ("layers.reason.jacket_dress", vestory::reason_key("Jacket + Dress"));
  EXPECT_EQ("layers.reason.multi_tops", vestory::reason_key("Multi-Tops"));
  EXPECT_EQ("layers.reason.gear_belts", vestory::reason_key("Gear & Belts"));
  EXPECT_EQ("layers.reason.hat_mask", vestory::reason_key("Hat + Mask/Eyewear"));
  EXPECT_EQ("layers.reason.piece", vestory::reason_key("layered piece"));
  // The whole text has to match. The beginning of a known reason gives no key.
  EXPECT_FALSE(vestory::reason_key("Socks"));
}

// Every switch is tested both ways: off with the others on, then on with the others off. The first
// catches a bit that clears too much, the second a bit that sets too much.
TEST(LayersRulesBits, EverySwitchHasItsBitAndBitSevenIsAlwaysSet) {
  LayersState all;
  EXPECT_EQ(0xFFu, vestory::rules_bits(all)) << "the defaults: everything on";
  struct Bit {
    uint32_t bit;
    // Exactly one of flag and rule is filled in each row, and the code below picks the switch by
    // whether flag is null. Notify at bit 5 splits the rules, so GearBelts sits at bit 6 and not
    // straight after HatMask.
    bool LayersState::*flag;
    std::optional<R> rule;
  };
  const Bit bits[] = {{0, &LayersState::free_layering, {}},
                      {1, nullptr, R::SocksFootwear},
                      {2, nullptr, R::JacketDress},
                      {3, nullptr, R::MultiTops},
                      {4, nullptr, R::HatMask},
                      {5, &LayersState::notify, {}},
                      {6, nullptr, R::GearBelts}};
  for (const Bit& b : bits) {
    SCOPED_TRACE(b.bit);
    LayersState s;
    if (b.flag) s.*b.flag = false;
    else s.rules[static_cast<size_t>(*b.rule)] = false;
    uint32_t value = vestory::rules_bits(s);
    // Switching off JacketDress, bit 2, gives 0xFF - 0x04 = 0xFB.
    EXPECT_EQ(0xFFu & ~(1u << b.bit), value);
    // This state starts with everything on, so the value read back has to clear the switch
    // actively.
    LayersState back;
    vestory::apply_rules_bits(back, value);
    EXPECT_EQ(s.free_layering, back.free_layering);
    EXPECT_EQ(s.notify, back.notify);
    EXPECT_EQ(s.rules, back.rules);
    // Alone: only that switch on.
    LayersState only;
    // Bit 7 must be set here. Without it a clear bit 6 is ignored and the gear rule stays on,
    // which would break the check for every other switch.
    vestory::apply_rules_bits(only, 0x80 | (1u << b.bit));
    EXPECT_EQ(b.flag == &LayersState::free_layering, only.free_layering);
    EXPECT_EQ(b.flag == &LayersState::notify, only.notify);
    for (int r = 0; r < vestory::LAYER_RULE_COUNT; ++r)
      EXPECT_EQ(b.rule && static_cast<int>(*b.rule) == r, only.rules[r]) << "rule " << r;
  }
  LayersState old;
  // 31 is bits 0 to 4, so free layering and four rules are on and notify, bit 5, is off. Bit 6 is
  // clear too, but doesn't count while bit 7 is clear.
  vestory::apply_rules_bits(old, 31);
  EXPECT_TRUE(old.free_layering);
  EXPECT_FALSE(old.notify);
  EXPECT_EQ((std::array<bool, 5>{true, true, true, true, true}), old.rules) << "bit 7 clear: gear stays on";
  // 159 is 31 + 128: the same switches with bit 7 added, and now the clear bit 6 does turn the
  // gear rule off.
  vestory::apply_rules_bits(old, 159);
  EXPECT_FALSE(old.rule(R::GearBelts)) << "bit 7 set, bit 6 clear";
}

TEST(LayersUndo, NoEmptyListNoRepeatOfTheNewestAndAtMostSixteen) {
  LayersState s;
  vestory::push_undo(s, {});
  EXPECT_TRUE(s.undo.empty());
  // Each list is pushed twice and the second push must be dropped. The 20 different lists then
  // overflow the 16 places by four, which removes 1 to 4 and leaves 5 in front. If repeats were
  // stored, the front would be 13.
  for (uint32_t i = 1; i <= 20; ++i) {
    vestory::push_undo(s, {{i, 0}});
    vestory::push_undo(s, {{i, 0}});
  }
  ASSERT_EQ(vestory::UNDO_MAX, s.undo.size());
  EXPECT_EQ((ItemList{{5, 0}}), s.undo.front()) << "the oldest went first";
  EXPECT_EQ((ItemList{{20, 0}}), s.undo.back());
  // 19 is already in the history just below 20, yet it is added again, because a push is compared
  // with the last entry only.
  vestory::push_undo(s, {{19, 0}});
  EXPECT_EQ((ItemList{{19, 0}}), s.undo.back()) << "only the newest is not repeated";
}
