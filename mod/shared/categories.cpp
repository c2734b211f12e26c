/*
 * Answers which layer, lock slot and NPC slot a clothing category belongs to, and whether it
 * counts as non-clothing. The rows are written grouped by meaning, then copied and sorted by hash
 * at compile time, where a repeated hash stops the build. The four lookups go through one binary
 * search over that sorted copy and read a single column of the row found. The data is constant, so
 * lookups need no setup, no locking and no order of calls. A category that isn't listed gives an
 * empty slot, or false for the non-clothing question.
 */
#include "mod/shared/categories.h"

#include <algorithm>
#include <array>

namespace vestory {
namespace {

using Layer = LayerCategory;
using Lock = LockSlot;
using Npc = NpcSlot;
// A default-built optional is empty. These three names stand for the dashes in the group headings,
// and their separate types keep an empty lock slot from being written in the layer column.
constexpr std::optional<Layer> NO_LAYER;
constexpr std::optional<Lock> NO_LOCK;
constexpr std::optional<Npc> NO_NPC;

// The table as the wardrobe data groups it: layer category | lock slot | NPC slot.
constexpr CategoryRow ROWS[] = {
    // outerwear | shirts | —
    {0x485ee834, Layer::Outerwear, Lock::Shirts, NO_NPC, false},
    {0xd26c92cc, Layer::Outerwear, Lock::Shirts, NO_NPC, false},
    {0xe06d30ce, Layer::Outerwear, Lock::Shirts, NO_NPC, false},
    // outerwear | shirts | torso
    {0xac641c9a, Layer::Outerwear, Lock::Shirts, Npc::Torso, false},
    {0xb82d0dba, Layer::Outerwear, Lock::Shirts, Npc::Torso, false},
    // tops | shirts | —
    {0x5ae6b7f8, Layer::Tops, Lock::Shirts, NO_NPC, false},
    {0x76f0e272, Layer::Tops, Lock::Shirts, NO_NPC, false},
    {0x8821ab7c, Layer::Tops, Lock::Shirts, NO_NPC, false},
    {0x9043c230, Layer::Tops, Lock::Shirts, NO_NPC, false},
    {0xb0be5649, Layer::Tops, Lock::Shirts, NO_NPC, false},
    // tops | shirts | torso
    {0x1b3e549c, Layer::Tops, Lock::Shirts, Npc::Torso, false},
    {0x34596ce1, Layer::Tops, Lock::Shirts, Npc::Torso, false},
    {0x3f50f104, Layer::Tops, Lock::Shirts, Npc::Torso, false},
    {0x690ffee0, Layer::Tops, Lock::Shirts, Npc::Torso, false},
    {0x70d4be6a, Layer::Tops, Lock::Shirts, Npc::Torso, false},
    {0x96b79275, Layer::Tops, Lock::Shirts, Npc::Torso, false},
    {0xb7174333, Layer::Tops, Lock::Shirts, Npc::Torso, false},
    {0xc2f6269a, Layer::Tops, Lock::Shirts, Npc::Torso, false},
    // dresses | shirts | —
    {0x908852af, Layer::Dresses, Lock::Shirts, NO_NPC, false},
    // dresses | shirts | torso
    {0x1fa32872, Layer::Dresses, Lock::Shirts, Npc::Torso, false},
    {0x596dbab8, Layer::Dresses, Lock::Shirts, Npc::Torso, false},
    {0xac82ad6b, Layer::Dresses, Lock::Shirts, Npc::Torso, false},
    {0xe067789f, Layer::Dresses, Lock::Shirts, Npc::Torso, false},
    // bottoms | pants | legs
    {0x1d4c528a, Layer::Bottoms, Lock::Pants, Npc::Legs, false},
    {0x4e347dc1, Layer::Bottoms, Lock::Pants, Npc::Legs, false},
    {0x917311a8, Layer::Bottoms, Lock::Pants, Npc::Legs, false},
    {0xa0e3ab7f, Layer::Bottoms, Lock::Pants, Npc::Legs, false},
    // socks | underwear | underwear
    {0x7b420f92, Layer::Socks, Lock::Underwear, Npc::Underwear, false},
    // footwear | shoes | footwear
    {0x777ec6ef, Layer::Footwear, Lock::Shoes, Npc::Footwear, false},
    {0xd7c6badd, Layer::Footwear, Lock::Shoes, Npc::Footwear, false},
    // hats | hats | head
    {0x119f1244, Layer::Hats, Lock::Hats, Npc::Head, false},
    {0x50fa3613, Layer::Hats, Lock::Hats, Npc::Head, false},
    {0x9925c067, Layer::Hats, Lock::Hats, Npc::Head, false},
    {0xb8f8d0ae, Layer::Hats, Lock::Hats, Npc::Head, false},
    {0xbcc9a791, Layer::Hats, Lock::Hats, Npc::Head, false},
    // facewear | accessories | face
    {0x7505ef42, Layer::Facewear, Lock::Accessories, Npc::Face, false},
    {0x7a4cdfc3, Layer::Facewear, Lock::Accessories, Npc::Face, false},
    {0xaa762282, Layer::Facewear, Lock::Accessories, Npc::Face, false},
    {0xbf718b3a, Layer::Facewear, Lock::Accessories, Npc::Face, false},
    {0xd49a5421, Layer::Facewear, Lock::Accessories, Npc::Face, false},
    // underwear | underwear | underwear
    {0x768bc00a, Layer::Underwear, Lock::Underwear, Npc::Underwear, false},
    {0xa997270c, Layer::Underwear, Lock::Underwear, Npc::Underwear, false},
    {0xb26e035d, Layer::Underwear, Lock::Underwear, Npc::Underwear, false},
    // gear | accessories | —
    {0x3f7f3587, Layer::Gear, Lock::Accessories, NO_NPC, false},
    {0x51385a91, Layer::Gear, Lock::Accessories, NO_NPC, false},
    {0x5374a87e, Layer::Gear, Lock::Accessories, NO_NPC, false},
    {0x877a2cf7, Layer::Gear, Lock::Accessories, NO_NPC, false},
    {0xa618c5c9, Layer::Gear, Lock::Accessories, NO_NPC, false},
    {0xb4489362, Layer::Gear, Lock::Accessories, NO_NPC, false},
    {0xf833735a, Layer::Gear, Lock::Accessories, NO_NPC, false},
    {0xf964bfb7, Layer::Gear, Lock::Accessories, NO_NPC, false},
    // gear | accessories | accessories
    {0x25584db6, Layer::Gear, Lock::Accessories, Npc::Accessories, false},
    {0x2bba24d3, Layer::Gear, Lock::Accessories, Npc::Accessories, false},
    {0x36f78b53, Layer::Gear, Lock::Accessories, Npc::Accessories, false},
    {0x9bd332fb, Layer::Gear, Lock::Accessories, Npc::Accessories, false},
    {0x9ee0c21a, Layer::Gear, Lock::Accessories, Npc::Accessories, false},
    {0xa0d27180, Layer::Gear, Lock::Accessories, Npc::Accessories, false},
    {0xa478703e, Layer::Gear, Lock::Accessories, Npc::Accessories, false},
    {0xbc87a0f7, Layer::Gear, Lock::Accessories, Npc::Accessories, false},
    {0xcb9390d3, Layer::Gear, Lock::Accessories, Npc::Accessories, false},
    {0xe193801e, Layer::Gear, Lock::Accessories, Npc::Accessories, false},
    {0xe6d5b700, Layer::Gear, Lock::Accessories, Npc::Accessories, false},
    // accessories | — | accessories | non-clothing
    {0x800930d2, Layer::Accessories, NO_LOCK, Npc::Accessories, true},
    // accessories | — | face | non-clothing
    {0x1b2ae76c, Layer::Accessories, NO_LOCK, Npc::Face, true},
    {0xcc2298f7, Layer::Accessories, NO_LOCK, Npc::Face, true},
    // accessories | accessories | —
    {0x5fc29285, Layer::Accessories, Lock::Accessories, NO_NPC, false},
    // accessories | accessories | accessories
    {0x192e2c0b, Layer::Accessories, Lock::Accessories, Npc::Accessories, false},
    {0x284f1925, Layer::Accessories, Lock::Accessories, Npc::Accessories, false},
    {0x30a19102, Layer::Accessories, Lock::Accessories, Npc::Accessories, false},
    {0x7939aa29, Layer::Accessories, Lock::Accessories, Npc::Accessories, false},
    {0x7fe84e9e, Layer::Accessories, Lock::Accessories, Npc::Accessories, false},
    {0xc612ee21, Layer::Accessories, Lock::Accessories, Npc::Accessories, false},
    {0xe42fa6f7, Layer::Accessories, Lock::Accessories, Npc::Accessories, false},
    {0xeabe0032, Layer::Accessories, Lock::Accessories, Npc::Accessories, false},
    // — | — | — | non-clothing
    {0x0f327cc6, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0x13cf4b00, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0x1a6f9d53, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0x2a7a13a4, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0x3f69bb8e, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0x5c2426fa, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0x6f3150ce, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0x775184b7, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0x8c8f5410, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0x904bb7ce, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0x926f8865, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0x93d0787e, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0xa228cc57, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0xc003799b, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0xc551e613, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0xc8bc4e01, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0xceaa17c8, NO_LAYER, NO_LOCK, NO_NPC, true},
    {0xdf1e409b, NO_LAYER, NO_LOCK, NO_NPC, true},
    // — | accessories | —
    {0xd8a1f180, NO_LAYER, Lock::Accessories, NO_NPC, false},
    // — | accessories | accessories
    {0x93d8d754, NO_LAYER, Lock::Accessories, Npc::Accessories, false},
    // — | hair | —
    {0x0242a48f, NO_LAYER, Lock::Hair, NO_NPC, false},
    {0x637bc818, NO_LAYER, Lock::Hair, NO_NPC, false},
    {0x83a664e7, NO_LAYER, Lock::Hair, NO_NPC, false},
    {0xb451c220, NO_LAYER, Lock::Hair, NO_NPC, false},
    {0xbb5a1e47, NO_LAYER, Lock::Hair, NO_NPC, false},
    {0xdfb2bd42, NO_LAYER, Lock::Hair, NO_NPC, false},
    // — | hair | hair
    {0x01fe84ee, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0x129c4311, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0x1a19ee85, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0x37ffddaf, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0x435c1aa9, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0x44d2709f, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0x5438003c, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0x5a0f0f72, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0x670e0ae9, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0x7c50ad43, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0x83bc550a, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0x864b03ae, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0x8f0feb71, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0x9b1a6338, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0xbc5d1108, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0xbd42380e, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0xbf71443e, NO_LAYER, Lock::Hair, Npc::Hair, false},
    {0xf693cf81, NO_LAYER, Lock::Hair, Npc::Hair, false},
    // — | hats | —
    {0xf987293b, NO_LAYER, Lock::Hats, NO_NPC, false},
    // — | shirts | —
    {0x005c3ac7, NO_LAYER, Lock::Shirts, NO_NPC, false},
    {0x768901bc, NO_LAYER, Lock::Shirts, NO_NPC, false},
    {0xd3b80d0f, NO_LAYER, Lock::Shirts, NO_NPC, false},
    {0xec4b0ee5, NO_LAYER, Lock::Shirts, NO_NPC, false},
    {0xee2dea2b, NO_LAYER, Lock::Shirts, NO_NPC, false},
    // — | shoes | —
    {0xa44564f4, NO_LAYER, Lock::Shoes, NO_NPC, false},
};

// The lambda runs during compilation, so the program starts with the table already in order. New
// rows can therefore go into whichever group of ROWS suits them, without regard to their hash.
constexpr auto SORTED = [] {
  // The size comes from ROWS itself, so adding a row needs no count to be updated.
  std::array<CategoryRow, std::size(ROWS)> rows{};
  std::copy(std::begin(ROWS), std::end(ROWS), rows.begin());
  // Orders by unsigned hash alone, the same comparison the search in find uses; the two must stay
  // alike or the search would miss rows. The first row is then 0x005c3ac7 and the last 0xf987293b.
  std::sort(rows.begin(), rows.end(), [](const CategoryRow& a, const CategoryRow& b) { return a.hash < b.hash; });
  return rows;
}();

// Comparing neighbours is enough because sorting has put equal hashes side by side. Starting at 1
// gives each row looked at a predecessor.
constexpr bool distinct() {
  for (size_t i = 1; i < SORTED.size(); ++i)
    if (SORTED[i - 1].hash == SORTED[i].hash) return false;
  return true;
}
// With a hash listed twice, the search would settle on one of the two rows and the slots in the
// other would never be seen. The build fails instead.
static_assert(distinct(), "a category listed twice");

// The pointer refers to the constant table, so it stays valid for the whole run and nobody has to
// free it. Null means the category isn't listed, and the lookups below test for that before
// reading a column.
const CategoryRow* find(CategoryHash category) {
  // Zero stands for no category, so it is turned away before the search and can't match a row,
  // whatever rows are added.
  if (category == 0) return nullptr;
  // Finds the first row whose hash is not below the category, which is the matching row only if
  // there is one. Asking for 0x00000001 lands on 0x005c3ac7, for example.
  auto it = std::lower_bound(SORTED.begin(), SORTED.end(), category,
                             [](const CategoryRow& r, CategoryHash h) { return r.hash < h; });
  // Both tests are needed: a category above 0xf987293b ends up past the last row, where nothing
  // may be read, and one that falls between two rows lands on a row with a different hash.
  return it != SORTED.end() && it->hash == category ? &*it : nullptr;
}

}  // namespace

// Empty covers two cases a caller can't tell apart: the category isn't listed, or its row has no
// layer. 0x777ec6ef gives Footwear, while the hair row 0x01fe84ee gives nothing. Non-clothing rows
// are not filtered here, so 0x800930d2 still gives Accessories.
std::optional<LayerCategory> layer_category(CategoryHash category) {
  const CategoryRow* row = find(category);
  return row ? row->layer : std::nullopt;
}

std::optional<LockSlot> lock_slot(CategoryHash category) {
  const CategoryRow* row = find(category);
  // The rows flagged non-clothing have no lock slot in the table as it stands. The test keeps the
  // promise made in the header even if a later row carries both.
  return row && !row->non_clothing ? row->lock : std::nullopt;
}

// Non-clothing rows can have a slot here: 0x1b2ae76c gives Face. No row uses NpcOnly, so this
// lookup never returns that slot and a caller has to reach it some other way.
std::optional<NpcSlot> npc_slot(CategoryHash category) {
  const CategoryRow* row = find(category);
  return row ? row->npc : std::nullopt;
}

// A category that isn't listed, zero included, answers false and so passes for clothing. A new
// body-part category has to be added to the table before it is recognised.
bool is_non_clothing(CategoryHash category) {
  const CategoryRow* row = find(category);
  return row && row->non_clothing;
}

// Together with the end pointer this gives a half-open range in ascending hash order, not in the
// grouped order of ROWS.
const CategoryRow* category_rows_begin() { return SORTED.data(); }
// Points one past the last row, so it may be compared with but not read.
const CategoryRow* category_rows_end() { return SORTED.data() + SORTED.size(); }

}  // namespace vestory
