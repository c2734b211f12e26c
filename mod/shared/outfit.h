// The outfit model all three tools speak: worn pieces, item lists, snapshots and their text form.
#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/rt/joaat.h"

namespace vestory {

using plinx::rt::joaat;

// One worn piece: the joaat of its internal name, and the game's value beside it (never read).
struct OutfitItem {
  uint32_t piece = 0;
  uint32_t variant = 0;

  // As one command argument: piece in the low half, variant in the high half.
  constexpr uint64_t packed() const { return uint64_t{variant} << 32 | piece; }
  constexpr auto operator<=>(const OutfitItem&) const = default;
};

// Sorted by piece; a list read from the game holds a piece once, a parsed one may repeat it.
using ItemList = std::vector<OutfitItem>;

// The identity in the model record of the ped an outfit was read from.
using ModelId = uint64_t;

struct OutfitSnapshot {
  ModelId model = 0;
  ItemList items;
  bool operator==(const OutfitSnapshot&) const = default;
};

// "0a1b2c3d:0,7f00e112:3"; the empty list is the empty text.
std::string format_items(const ItemList& items);
// Skips every part it can't read and keeps the rest, sorted by (piece, variant).
ItemList parse_items(std::string_view text);

// Exactly 16 lower-case hexadecimal digits.
std::string format_model_id(ModelId model);
// None when the text does not read as hexadecimal.
std::optional<ModelId> parse_model_id(std::string_view text);

// The union by piece; where both hold a piece, the variant from `added` wins.
ItemList merge_items(const ItemList& base, const ItemList& added);
ItemList remove_piece(const ItemList& items, uint32_t piece);
// One item per piece, the later variant of a repeated piece winning, sorted by piece.
ItemList unique_by_piece(const std::vector<OutfitItem>& in_game_order);

// A name from the game's piece-name registry counts only when it is 1 to 95 printable ASCII
// bytes and hashes to the piece it was found under.
bool piece_name_acceptable(std::string_view name, uint32_t piece);
// What menus show for a named piece; none when the piece is not shown at all (phones, parachutes).
std::optional<std::string> display_name_of(std::string_view name);

}  // namespace vestory
