// Clothing categories and the three fixed tables that turn one into each tool's slot.
#pragma once
#include <cstdint>
#include <map>
#include <optional>

namespace vestory {

// A piece's clothing category as the game's wardrobe data names it; 0 means none.
using CategoryHash = uint32_t;

enum class LayerCategory : uint8_t {
  Outerwear,
  Tops,
  Dresses,
  Bottoms,
  Socks,
  Footwear,
  Hats,
  Facewear,
  Underwear,
  Gear,
  Accessories
};
inline constexpr int LAYER_CATEGORY_COUNT = 11;

enum class LockSlot : uint8_t { Hats, Hair, Shirts, Pants, Underwear, Shoes, Accessories };
inline constexpr int LOCK_SLOT_COUNT = 7;

// The slot number is also its bit in the saved slot mask.
enum class NpcSlot : uint8_t { Head, Face, Hair, Torso, Legs, Underwear, Footwear, Accessories, NpcOnly };
inline constexpr int NPC_SLOT_COUNT = 9;

std::optional<LayerCategory> layer_category(CategoryHash category);
// Never a slot for a non-clothing category.
std::optional<LockSlot> lock_slot(CategoryHash category);
// Only the table's NPC column; categories outside it are classified from the game's own table.
std::optional<NpcSlot> npc_slot(CategoryHash category);
// Parts of the body that Clothing Only leaves alone.
bool is_non_clothing(CategoryHash category);

// The game's own category table, read once on first need: for each category, whether the
// player's wardrobe uses it. The categories only NPCs wear are the ones with the flag clear.
struct GameCategories {
  enum class State : uint8_t { NotTried, Loaded, Failed };
  State state = State::NotTried;
  std::map<CategoryHash, bool> player_wardrobe;
};

// Every category the tables know, ascending (for checks that the NPC index carries them all).
struct CategoryRow {
  CategoryHash hash;
  std::optional<LayerCategory> layer;
  std::optional<LockSlot> lock;
  std::optional<NpcSlot> npc;
  bool non_clothing;
};
const CategoryRow* category_rows_begin();
const CategoryRow* category_rows_end();

}  // namespace vestory
