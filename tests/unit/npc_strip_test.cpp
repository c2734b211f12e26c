// Which of a ped's pieces a strip takes off: the mask, keep-one and the piece that always stays.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "mod/npc/npc.h"

namespace {

using vestory::NpcSlot;
using Slots = std::vector<std::optional<NpcSlot>>;
using Picks = std::vector<size_t>;

// Being constexpr matters: the masks joined with | below are ints, and a braced initializer
// narrows an int to uint16_t only when it is a constant that fits.
constexpr uint16_t bit(NpcSlot s) { return uint16_t(1u << static_cast<unsigned>(s)); }

constexpr auto HEAD = NpcSlot::Head;
constexpr auto FACE = NpcSlot::Face;
constexpr auto HAIR = NpcSlot::Hair;
constexpr auto TORSO = NpcSlot::Torso;
constexpr auto LEGS = NpcSlot::Legs;
constexpr auto FEET = NpcSlot::Footwear;
constexpr auto ACCS = NpcSlot::Accessories;
constexpr auto OTHER = NpcSlot::NpcOnly;
// A piece with no known slot. No mask selects it, yet it still counts as an item on the ped.
constexpr std::nullopt_t NONE = std::nullopt;

// The picks are indices into slots, in ascending order.
struct Case {
  const char* what;
  Slots slots;
  uint16_t mask;
  bool keep_one;
  Picks picks;
};

// Two rules overlap. Keep-one spares a piece when every classified piece other than hair would go;
// a separate limit, also with keep-one off, leaves at least one item of any kind. With two
// selected necklaces and keep-one off, the limit drops the last pick and leaves {0}; keep-one
// would spare index 0 and leave {1}. Hair left on satisfies the limit but not keep-one.
TEST(NpcStrip, PiecesToStrip) {
  const uint16_t all = vestory::ALL_NPC_SLOTS;
  const Case cases[] = {
      {"two necklaces, accessories only, keep-one spares the first", {ACCS, ACCS}, bit(ACCS), true, {1}},
      {"two necklaces with an unclassified piece, keep-one", {ACCS, NONE, ACCS}, bit(ACCS), true, {2}},
      {"two necklaces, keep-one off: one item always stays", {ACCS, ACCS}, bit(ACCS), false, {0}},
      {"two necklaces and hair, keep-one off: both go", {ACCS, HAIR, ACCS}, bit(ACCS), false, {0, 2}},
      {"six pieces, every slot, keep-one spares the accessory",
       {HEAD, TORSO, LEGS, FEET, ACCS, HAIR},
       all,
       true,
       {0, 1, 2, 3, 5}},
      {"six pieces, every slot, keep-one off: at most five go",
       {HEAD, TORSO, LEGS, FEET, ACCS, HAIR},
       all,
       false,
       {0, 1, 2, 3, 4}},
      {"hair and a hat, head and hair selected: the hat stays", {HAIR, HEAD}, bit(HEAD) | bit(HAIR), true, {0}},
      {"keep-one order: face before head and footwear",
       {HEAD, FEET, FACE},
       bit(HEAD) | bit(FEET) | bit(FACE),
       true,
       {0, 1}},
      {"keep-one order: head before footwear", {FEET, HEAD}, bit(HEAD) | bit(FEET), true, {0}},
      {"keep-one without a preferred slot spares the last non-hair", {TORSO, LEGS, HAIR}, all, true, {0, 2}},
      {"a piece left unselected: keep-one spares nothing", {HEAD, TORSO}, bit(HEAD), true, {0}},
      {"only hair classified: keep-one does not count it", {HAIR, NONE}, bit(HAIR), true, {0}},
      {"the Other slot", {OTHER, TORSO}, bit(OTHER), true, {0}},
      {"nothing selected", {HEAD, TORSO}, bit(LEGS), true, {}},
      {"one item", {HEAD}, all, false, {}},
      {"no items", {}, all, false, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(vestory::pieces_to_strip(c.slots, c.mask, c.keep_one), c.picks) << c.what;
}

// The argument is a step, not a distance, and a step past the last one, such as 9, gives the
// largest radius.
TEST(NpcStrip, Radius) {
  EXPECT_EQ(vestory::npc_radius(0), 25);
  EXPECT_EQ(vestory::npc_radius(1), 50);
  EXPECT_EQ(vestory::npc_radius(2), 100);
  EXPECT_EQ(vestory::npc_radius(3), 150);
  EXPECT_EQ(vestory::npc_radius(9), 150);
}

}  // namespace
