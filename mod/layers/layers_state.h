// Outfit Layers' record: its switches, the pinned base, the baseline of the last step, undo.
// Shared by the tick step, the menu and the settings; borrowed for one step at a time.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/plinx/shared.h"
#include "mod/shared/categories.h"
#include "mod/shared/outfit.h"

namespace vestory {

// Rules 1 to 5, in this order.
enum class LayerRule : uint8_t { SocksFootwear = 0, JacketDress = 1, MultiTops = 2, HatMask = 3, GearBelts = 4 };
inline constexpr int LAYER_RULE_COUNT = 5;
inline constexpr size_t UNDO_MAX = 16;

struct LayersBaseline {
  ModelId model = 0;
  ItemList items;
  uint64_t dressing_done = 0;  // the dressing state's last_done when it was taken
};

// One loaded piece the browser offers.
struct BrowseEntry {
  std::string name;  // display name
  uint32_t piece = 0;
  uint32_t variant = 0;
};

struct LayersState {
  bool enabled = false;
  bool free_layering = true;
  std::array<bool, LAYER_RULE_COUNT> rules{true, true, true, true, true};
  bool notify = true;
  std::optional<OutfitSnapshot> pinned;
  bool merge_armed = false;
  std::optional<LayersBaseline> baseline;
  uint64_t last_step = 0;
  uint8_t skip_ticks = 0;
  std::vector<ItemList> undo;  // at most UNDO_MAX
  std::map<uint32_t, LayerCategory> layer_of;
  std::set<uint32_t> unlayered;
  size_t index_categories_seen = 0;         // the piece index's category map size at the last classification
  std::vector<BrowseEntry> browse_entries;  // of the category last opened in the browser
  LayerCategory browse_category = LayerCategory::Outerwear;

  bool rule(LayerRule r) const { return rules[static_cast<size_t>(r)]; }
};

using SharedLayers = plinx::Shared<LayersState>;

// The shared tick task is needed for layering while this holds.
inline bool layers_need_tick(const LayersState& s) { return s.enabled && (s.free_layering || s.pinned.has_value()); }

}  // namespace vestory
