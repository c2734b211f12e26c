/*
 * Works out which worn pieces come off when another goes on. A piece is first reduced to a
 * category, its own or one inherited from a parent, then the category to a place on the body, and
 * the pairs of places in COLLISIONS decide the rest. A piece that leads to no known place neither
 * strips anything nor is stripped.
 */
#include "sim/collisions.h"

#include <algorithm>
#include <initializer_list>

namespace gamesim {
namespace {

struct PlaceCategories {
  BodyPlace place;
  std::initializer_list<uint32_t> categories;
};
// The game's category table, by place (categories elsewhere collide with nothing).
const PlaceCategories PLACES[] = {
    {BodyPlace::Outerwear, {0x485ee834, 0xd26c92cc, 0xe06d30ce, 0xac641c9a, 0xb82d0dba}},
    {BodyPlace::Tops,
     {0x5ae6b7f8, 0x76f0e272, 0x8821ab7c, 0x9043c230, 0xb0be5649, 0x1b3e549c, 0x34596ce1, 0x3f50f104, 0x690ffee0,
      0x70d4be6a, 0x96b79275, 0xb7174333, 0xc2f6269a}},
    {BodyPlace::Dresses, {0x908852af, 0x1fa32872, 0x596dbab8, 0xac82ad6b, 0xe067789f}},
    {BodyPlace::Socks, {0x7b420f92}},
    {BodyPlace::Footwear, {0x777ec6ef, 0xd7c6badd}},
    {BodyPlace::Hats, {0x119f1244, 0x50fa3613, 0x9925c067, 0xb8f8d0ae, 0xbcc9a791}},
    {BodyPlace::Facewear, {0x7505ef42, 0x7a4cdfc3, 0xaa762282, 0xbf718b3a, 0xd49a5421}},
    {BodyPlace::Gear,
     {0x3f7f3587, 0x51385a91, 0x5374a87e, 0x877a2cf7, 0xa618c5c9, 0xb4489362, 0xf833735a, 0xf964bfb7, 0x25584db6,
      0x2bba24d3, 0x36f78b53, 0x9bd332fb, 0x9ee0c21a, 0xa0d27180, 0xa478703e, 0xbc87a0f7, 0xcb9390d3, 0xe193801e,
      0xe6d5b700}},
};

// What a piece going on strips, place by place.
struct Collision {
  BodyPlace equipped, stripped;
};
// The pairs run one way: outerwear going on strips a dress, but a dress going on leaves outerwear
// alone. A place paired with itself holds one piece at a time.
constexpr Collision COLLISIONS[] = {
    {BodyPlace::Outerwear, BodyPlace::Dresses}, {BodyPlace::Footwear, BodyPlace::Socks},
    {BodyPlace::Footwear, BodyPlace::Footwear}, {BodyPlace::Tops, BodyPlace::Tops},
    {BodyPlace::Hats, BodyPlace::Facewear},     {BodyPlace::Gear, BodyPlace::Gear},
};

// Bounds the walk up the parents, so that a loop among them still ends.
constexpr int CHAIN_MAX = 8;

uint32_t category_of(const Wardrobe& wardrobe, uint32_t piece) {
  for (int i = 0; i < CHAIN_MAX && piece != 0; ++i) {
    const PieceInfo* info = wardrobe.find(piece);
    if (info == nullptr) return 0;
    // The nearest category wins: a parent is asked only while the piece itself has 0.
    if (info->category != 0) return info->category;
    piece = info->parent;
  }
  return 0;
}

}  // namespace

std::optional<BodyPlace> body_place(const Wardrobe& wardrobe, uint32_t piece) {
  uint32_t category = category_of(wardrobe, piece);
  if (category == 0) return std::nullopt;
  for (const PlaceCategories& p : PLACES)
    if (std::find(p.categories.begin(), p.categories.end(), category) != p.categories.end()) return p.place;
  return std::nullopt;
}

bool collides(BodyPlace place, BodyPlace worn) {
  return std::any_of(std::begin(COLLISIONS), std::end(COLLISIONS),
                     [&](const Collision& c) { return c.equipped == place && c.stripped == worn; });
}

std::vector<uint32_t> stripped_by(const Wardrobe& wardrobe, uint32_t piece, const std::vector<uint32_t>& worn) {
  std::vector<uint32_t> out;
  std::optional<BodyPlace> place = body_place(wardrobe, piece);
  if (!place) return out;
  for (uint32_t w : worn) {
    // Putting on a piece already worn must not strip it, even where its place collides with
    // itself.
    if (w == piece) continue;
    std::optional<BodyPlace> at = body_place(wardrobe, w);
    // A piece listed twice in `worn` is reported once, and the result keeps the order of `worn`.
    if (at && collides(*place, *at) && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  }
  return out;
}

}  // namespace gamesim
