// The game's wardrobe collision rules: which worn pieces a newly equipped piece takes off
// because they fill the same place on the body (a jacket strips a dress, slippers strip socks
// and shoes, a second top strips the first, a hat strips a mask, a belt strips a belt).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/wardrobe.h"

namespace gamesim {

// The places the wardrobe's rules know, by the category a piece has or inherits.
enum class BodyPlace : uint8_t { Outerwear, Tops, Dresses, Socks, Footwear, Hats, Facewear, Gear };

std::optional<BodyPlace> body_place(const Wardrobe& wardrobe, uint32_t piece);
// Whether equipping a piece in `place` strips a worn piece in `worn`.
bool collides(BodyPlace place, BodyPlace worn);
// The worn pieces the game takes off when `piece` goes on (the piece itself not among them).
std::vector<uint32_t> stripped_by(const Wardrobe& wardrobe, uint32_t piece, const std::vector<uint32_t>& worn);

}  // namespace gamesim
