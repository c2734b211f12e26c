/*
 * Pins down the text forms and list operations of outfits, and the table that sorts clothing
 * categories. Items are pairs of a piece hash and a variant, written as hex and decimal and read
 * back by a lenient parser that sorts what it accepts. Names are tied to pieces through the joaat
 * hash, which is why a name is checked together with a hash. The category test lists the expected
 * table in full, so a change to the table has to be made here as well.
 */
#include "mod/shared/outfit.h"

#include <gtest/gtest.h>

#include "mod/shared/categories.h"

namespace vestory {
namespace {

// Path separators fold as well as case, so both spellings of a path give one hash. The empty text
// hashes to 0.
TEST(Outfit, Joaat) {
  EXPECT_EQ(joaat("abc"), 0xed131f5bu);
  EXPECT_EQ(joaat("ABC"), joaat("abc"));  // letters fold to lower case
  EXPECT_EQ(joaat("a\\b"), joaat("a/b"));
  EXPECT_EQ(joaat(""), 0u);
}

// The piece is padded to eight lower-case hex digits and the variant is plain decimal up to
// 4294967295. Packed, the variant takes the upper 32 bits and the piece the lower 32.
TEST(Outfit, FormatItems) {
  EXPECT_EQ(format_items({}), "");
  EXPECT_EQ(format_items({{0x0a1b2c3d, 0}, {0x7f00e112, 3}}), "0a1b2c3d:0,7f00e112:3");
  EXPECT_EQ(format_items({{0, 4294967295u}}), "00000000:4294967295");
  EXPECT_EQ((OutfitItem{0x11223344, 5}.packed()), 0x0000000511223344ull);
}

// A bad entry is dropped on its own and its neighbours survive: of "0A1B2C3D:7,word,1:2:3" two
// items remain, the third field of the last entry being ignored.
TEST(Outfit, ParseItemsSkipsWhatItCantRead) {
  struct Case {
    std::string_view text;
    ItemList want;
  };
  // Overflow is judged by value, not by length: "0ffffffff" has nine digits but fits in 32 bits,
  // while "123456789" doesn't. A leading plus is accepted, a minus isn't, and 4294967296 is one
  // more than a variant can hold.
  const Case cases[] = {
      {"", {}},
      {"0A1B2C3D:7,word,1:2:3", {{1, 2}, {0x0a1b2c3d, 7}}},
      {"  0a1b2c3d :  7 ", {{0x0a1b2c3d, 7}}},
      {"+ff:+1", {{0xff, 1}}},
      {"123456789:1,0ffffffff:2", {{0xffffffff, 2}}},         // nine significant digits overflow
      {"-1:0,1:-1,+:1,1:+,:1,1:", {}},                        // signs, lone signs, empty fields
      {"0x12:1,12:1a,12:4294967296", {}},                     // no prefix, bad digit, overflow
      {"5:1,5:1,3:9,5:0", {{3, 9}, {5, 0}, {5, 1}, {5, 1}}},  // sorted, repeats kept
  };
  for (const Case& c : cases) EXPECT_EQ(parse_items(c.text), c.want) << c.text;
}

// The round trip gives an equal list because the items are already in ascending order; the parser
// sorts, so an unsorted list would come back rearranged.
TEST(Outfit, ItemsRoundTrip) {
  ItemList items = unique_by_piece({{0xdeadbeef, 1}, {0x00000001, 0}, {0xdeadbeef, 9}, {0x7f00e112, 4294967295u}});
  EXPECT_EQ(items, (ItemList{{1, 0}, {0x7f00e112, 4294967295u}, {0xdeadbeef, 9}}));  // the later variant wins
  EXPECT_EQ(parse_items(format_items(items)), items);
}

// Ids are written as 16 hex digits but may be read from fewer. "10000000000000000" has 17 digits
// and is 2^64, one past the range. Here one bad character refuses the whole text, unlike in an
// item list.
TEST(Outfit, ModelId) {
  EXPECT_EQ(format_model_id(0xfbf1dae41545b75dull), "fbf1dae41545b75d");
  EXPECT_EQ(format_model_id(0x1f), "000000000000001f");
  EXPECT_EQ(parse_model_id("6b13b6b43f959856"), 0x6b13b6b43f959856ull);
  EXPECT_EQ(parse_model_id("+1F"), 0x1fu);
  for (std::string_view bad : {"", "+", "-1", "x1", "10000000000000000", "12 34"})
    EXPECT_EQ(parse_model_id(bad), std::nullopt) << bad;
}

// On a piece in both lists the added variant wins, so {2, 0} becomes {2, 7}. Removal goes by piece
// alone and takes both variants of 5; removing a piece that isn't there changes nothing.
TEST(Outfit, MergeAndRemove) {
  ItemList base{{1, 0}, {2, 0}, {4, 1}};
  ItemList added{{2, 7}, {3, 0}};
  EXPECT_EQ(merge_items(base, added), (ItemList{{1, 0}, {2, 7}, {3, 0}, {4, 1}}));
  EXPECT_EQ(merge_items({}, added), added);
  EXPECT_EQ(remove_piece(ItemList{{5, 1}, {2, 0}, {5, 0}}, 5), (ItemList{{2, 0}}));
  EXPECT_EQ(remove_piece(base, 9), base);
}

// Apart from the shortened coat name, the refused names come with their own correct hash, so it is
// the text rule that refuses them: empty, not ASCII, or too long.
TEST(Outfit, PieceNames) {
  EXPECT_TRUE(piece_name_acceptable("GARMENT_S01_LONG_COAT_RED", joaat("GARMENT_S01_LONG_COAT_RED")));
  EXPECT_FALSE(piece_name_acceptable("GARMENT_S01_LONG_COAT_RED", joaat("GARMENT_S01_LONG_COAT")));
  EXPECT_FALSE(piece_name_acceptable("", joaat("")));
  EXPECT_FALSE(piece_name_acceptable("CAF\xc3\x89", joaat("CAF\xc3\x89")));  // printable ASCII only
  // The limit lies between these two: 96 characters are refused, 95 accepted.
  std::string long_name(96, 'A');
  EXPECT_FALSE(piece_name_acceptable(long_name, joaat(long_name)));
  EXPECT_TRUE(piece_name_acceptable(long_name.substr(1), joaat(long_name.substr(1))));

  struct Case {
    std::string_view name;
    std::optional<std::string> shown;
  };
  // "GARMENT_" and then "S01_" are cut from the front, runs of underscores become one space, and
  // each word gets a capital and lower-case rest. So "GARMENT_S01_LONG_COAT_RED" turns into "Long
  // Coat Red". No value means the piece has no name to show, which differs from falling back to
  // the raw name.
  const Case cases[] = {
      {"GARMENT_S01_LONG_COAT_RED", "Long Coat Red"},
      {"GARMENT_PHONE_CASE", std::nullopt},
      {"HAT_PARACHUTE_PACK", std::nullopt},
      {"S01_", "S01_"},  // nothing left: the raw name
      {"GARMENT_", "GARMENT_"},
      {"garment_s01_x", "Garment S01 X"},  // the prefixes are case-sensitive
      {"NPC_M_TORSO__VEST", "Npc M Torso Vest"},
      {"GARMENT_S01_tRiCoRn", "Tricorn"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_name_of(c.name), c.shown) << c.name;
}

TEST(Categories, EveryRowOfTheTable) {
  using L = LayerCategory;
  using K = LockSlot;
  using N = NpcSlot;
  // One group of categories that give the same four answers; an empty optional means the lookup
  // finds no slot.
  struct Row {
    std::optional<L> layer;
    std::optional<K> lock;
    std::optional<N> npc;
    bool non_clothing;
    std::vector<CategoryHash> hashes;
  };
  // In this table a category is non-clothing exactly when it has no lock slot. It may still have a
  // layer and an NPC slot, as 0x800930d2 does, so neither of those says that something is
  // clothing.
  const Row rows[] = {
      {L::Outerwear, K::Shirts, {}, false, {0x485ee834, 0xd26c92cc, 0xe06d30ce}},
      {L::Outerwear, K::Shirts, N::Torso, false, {0xac641c9a, 0xb82d0dba}},
      {L::Tops, K::Shirts, {}, false, {0x5ae6b7f8, 0x76f0e272, 0x8821ab7c, 0x9043c230, 0xb0be5649}},
      {L::Tops,
       K::Shirts,
       N::Torso,
       false,
       {0x1b3e549c, 0x34596ce1, 0x3f50f104, 0x690ffee0, 0x70d4be6a, 0x96b79275, 0xb7174333, 0xc2f6269a}},
      {L::Dresses, K::Shirts, {}, false, {0x908852af}},
      {L::Dresses, K::Shirts, N::Torso, false, {0x1fa32872, 0x596dbab8, 0xac82ad6b, 0xe067789f}},
      {L::Bottoms, K::Pants, N::Legs, false, {0x1d4c528a, 0x4e347dc1, 0x917311a8, 0xa0e3ab7f}},
      {L::Socks, K::Underwear, N::Underwear, false, {0x7b420f92}},
      {L::Footwear, K::Shoes, N::Footwear, false, {0x777ec6ef, 0xd7c6badd}},
      {L::Hats, K::Hats, N::Head, false, {0x119f1244, 0x50fa3613, 0x9925c067, 0xb8f8d0ae, 0xbcc9a791}},
      {L::Facewear, K::Accessories, N::Face, false, {0x7505ef42, 0x7a4cdfc3, 0xaa762282, 0xbf718b3a, 0xd49a5421}},
      {L::Underwear, K::Underwear, N::Underwear, false, {0x768bc00a, 0xa997270c, 0xb26e035d}},
      {L::Gear,
       K::Accessories,
       {},
       false,
       {0x3f7f3587, 0x51385a91, 0x5374a87e, 0x877a2cf7, 0xa618c5c9, 0xb4489362, 0xf833735a, 0xf964bfb7}},
      {L::Gear,
       K::Accessories,
       N::Accessories,
       false,
       {0x25584db6, 0x2bba24d3, 0x36f78b53, 0x9bd332fb, 0x9ee0c21a, 0xa0d27180, 0xa478703e, 0xbc87a0f7, 0xcb9390d3,
        0xe193801e, 0xe6d5b700}},
      {L::Accessories, {}, N::Accessories, true, {0x800930d2}},
      {L::Accessories, {}, N::Face, true, {0x1b2ae76c, 0xcc2298f7}},
      {L::Accessories, K::Accessories, {}, false, {0x5fc29285}},
      {L::Accessories,
       K::Accessories,
       N::Accessories,
       false,
       {0x192e2c0b, 0x284f1925, 0x30a19102, 0x7939aa29, 0x7fe84e9e, 0xc612ee21, 0xe42fa6f7, 0xeabe0032}},
      {{},
       {},
       {},
       true,
       {0x0f327cc6, 0x13cf4b00, 0x1a6f9d53, 0x2a7a13a4, 0x3f69bb8e, 0x5c2426fa, 0x6f3150ce, 0x775184b7, 0x8c8f5410,
        0x904bb7ce, 0x926f8865, 0x93d0787e, 0xa228cc57, 0xc003799b, 0xc551e613, 0xc8bc4e01, 0xceaa17c8, 0xdf1e409b}},
      {{}, K::Accessories, {}, false, {0xd8a1f180}},
      {{}, K::Accessories, N::Accessories, false, {0x93d8d754}},
      {{}, K::Hair, {}, false, {0x0242a48f, 0x637bc818, 0x83a664e7, 0xb451c220, 0xbb5a1e47, 0xdfb2bd42}},
      {{},
       K::Hair,
       N::Hair,
       false,
       {0x01fe84ee, 0x129c4311, 0x1a19ee85, 0x37ffddaf, 0x435c1aa9, 0x44d2709f, 0x5438003c, 0x5a0f0f72, 0x670e0ae9,
        0x7c50ad43, 0x83bc550a, 0x864b03ae, 0x8f0feb71, 0x9b1a6338, 0xbc5d1108, 0xbd42380e, 0xbf71443e, 0xf693cf81}},
      {{}, K::Hats, {}, false, {0xf987293b}},
      {{}, K::Shirts, {}, false, {0x005c3ac7, 0x768901bc, 0xd3b80d0f, 0xec4b0ee5, 0xee2dea2b}},
      {{}, K::Shoes, {}, false, {0xa44564f4}},
  };
  size_t listed = 0;
  for (const Row& row : rows) {
    for (CategoryHash h : row.hashes) {
      // Adds the hash to a failure message, which would otherwise name just the row's expected
      // value.
      SCOPED_TRACE(testing::Message() << std::hex << h);
      EXPECT_EQ(layer_category(h), row.layer);
      EXPECT_EQ(lock_slot(h), row.lock);
      EXPECT_EQ(npc_slot(h), row.npc);
      EXPECT_EQ(is_non_clothing(h), row.non_clothing);
      ++listed;
    }
  }
  // Nothing beyond the table: the module knows exactly these categories.
  EXPECT_EQ(static_cast<size_t>(category_rows_end() - category_rows_begin()), listed);
  // For an unknown hash is_non_clothing says false, so false alone doesn't prove that a category
  // is known clothing.
  for (CategoryHash h : {0u, 0x12345678u}) {
    EXPECT_EQ(layer_category(h), std::nullopt);
    EXPECT_EQ(lock_slot(h), std::nullopt);
    EXPECT_EQ(npc_slot(h), std::nullopt);
    EXPECT_FALSE(is_non_clothing(h));
  }
}

}  // namespace
}  // namespace vestory
