// Outfit Layers' operations, by module. Pure decisions take the borrowed LayersState; steps that
// call the game, dress, notify or save take the context and the holders and borrow the state
// themselves, never across a dressing or another part's code.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/plinx/menu_page.h"
#include "framework/plinx/mod_api.h"
#include "framework/rt/error.h"
#include "mod/holders.h"
#include "mod/layers/layers_state.h"
#include "mod/shared/outfit.h"
#include "mod/shared/piece_index.h"
#include "mod/shell.h"

namespace vestory {

// ---- layers_rules.cpp: the five layering rules (pure) ----

// A removed piece the current outfit gets back on top.
struct KeepResult {
  ItemList items;      // the current list with the kept pieces
  std::string reason;  // of the first kept piece: "Socks + Footwear", "Multi-Tops", ...
  size_t count = 0;    // pieces kept
};

struct LayerPair {
  LayerRule rule;
  std::string_view reason;
};
// The rule under which a removed piece of category `removed` may stay beside an added piece of
// category `added`; none for a pair no rule allows.
std::optional<LayerPair> layer_pair(LayerCategory removed, LayerCategory added);
// What free layering keeps of `previous` now that `current` is worn; none when nothing.
std::optional<KeepResult> free_layering(const LayersState& s, const ItemList& previous, const ItemList& current);
// The catalogue key of a reason text ("Gear & Belts" -> "layers.reason.gear_belts"); none for
// a text it does not know (shown as it is).
std::optional<std::string_view> reason_key(std::string_view reason);
// "layers.kept" for the result: {what} the reason, {count} the pieces kept.
std::string kept_notice(const plinx::ModContext& ctx, const KeepResult& result);

// ---- layers_step.cpp: classification, the step, dressing ----

// Brings layer_of and unlayered up to date for the worn pieces (borrows the dressing state).
void classify_layers(plinx::ModContext& ctx, LayersState& s, const SharedDressing& dressing, const ItemList& worn);
// Whether the state asks for a step: on, and free layering or an armed merge onto a pinned base.
bool layers_step_wanted(const LayersState& s);
// One step of the shared tick for the player's worn items (unique by piece, sorted).
void layers_step(plinx::ModContext& ctx, const Holders& h, ModelId model, const ItemList& worn, uint64_t now);
// The worn outfit becomes the baseline; owner 1's keep list follows the pin and the baseline.
void take_baseline(const Holders& h, ModelId model, const ItemList& worn);
// Owner 1's keep list: the pinned items and the baseline's.
void refresh_layers_keep(const Holders& h);
// Pushes onto the undo history: never an empty list or the newest entry again; the oldest
// goes past UNDO_MAX.
void push_undo(LayersState& s, const ItemList& items);
// Dresses the player in `items`; the completion skips the next steps and shows `note` (when
// set) once the dressing worked. The dressing's immediate error is returned.
plinx::rt::Status dress_layers(plinx::ModContext& ctx, const Holders& h, const ItemList& items,
                               std::optional<std::string> note);

// ---- layers_storage.cpp: the saved switches and pin ----

// bit 0 free layering, 1 socks, 2 jacket/dress, 3 multi-tops, 4 hat/mask, 5 notify, 6 gear,
// bit 7 always set.
uint32_t rules_bits(const LayersState& s);
// Bit 7 clear: an old value, without bit 6; gear stays on.
void apply_rules_bits(LayersState& s, int64_t bits);
void save_layers_settings(plinx::ModContext& ctx, const LayersState& s);
// At start-up, after the part switches (the restore task).
void load_layers_settings(plinx::ModContext& ctx, const Holders& h);

// ---- layers_browse.cpp: the pieces the game has loaded ----

// The loaded pieces of a layer category with the variant to put on, sorted by display name.
std::vector<BrowseEntry> browse_pieces(const plinx::ModContext& ctx, LayerCategory category);
// The registry's variant choice for a piece (walking its parents); none when it has none.
std::optional<uint32_t> chosen_variant(const Registry& registry, const RegistryRecord& record);

// ---- layers_pages.cpp: pages 20 to 22 ----

inline constexpr uint32_t PAGE_LAYERS_CATEGORIES = 21;
inline constexpr uint32_t PAGE_LAYERS_PIECES = 22;

// The Outfit Layers page, as it is opened (the outfit may become the baseline first).
plinx::MenuPage open_layers_page(plinx::ModContext& ctx, const Holders& h);
// Any of the three pages built from the state.
plinx::MenuPage build_layers_page(plinx::ModContext& ctx, const Holders& h, uint32_t page_id);
// The top page rebuilt when it is one of these.
void refresh_layers_page(plinx::ModContext& ctx, const Holders& h, plinx::MenuStack& stack);
// Events of pages 20 to 29, but the part switch (page 20 row 0), which the shell handles.
plinx::rt::Status on_layers_event(plinx::ModContext& ctx, const Holders& h, plinx::MenuStack& stack,
                                  const plinx::MenuEvent& event);

}  // namespace vestory
