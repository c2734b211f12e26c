// Outfit Layers' saved state in the store: the switches as one integer and the pinned base.
#include "framework/rt/log.h"
#include "mod/layers/layers.h"
#include "mod/shared/outfit_game.h"

namespace vestory {
namespace {

namespace rt = plinx::rt;
using plinx::ModContext;

constexpr std::string_view RULES_BITS = "layers.rules_bits";
constexpr std::string_view PINNED_MODEL = "layers.pinned_model";
constexpr std::string_view PINNED_ITEMS = "layers.pinned_items";

// These positions are the saved format: moving one would make integers already in the store read
// as different switches.
constexpr uint32_t BIT_FREE = 1u << 0;
constexpr uint32_t BIT_NOTIFY = 1u << 5;
constexpr uint32_t BIT_GEAR = 1u << 6;
constexpr uint32_t BIT_HAS_GEAR = 1u << 7;  // written with bit 6 present
// Bits of rules 1 to 4; gear has bit 6.
constexpr uint32_t RULE_BITS[LAYER_RULE_COUNT] = {1u << 1, 1u << 2, 1u << 3, 1u << 4, BIT_GEAR};

}  // namespace

// With every switch on the result is 255; turning only gear off gives 191. The enabled flag is not
// part of it.
uint32_t rules_bits(const LayersState& s) {
  uint32_t bits = BIT_HAS_GEAR;
  if (s.free_layering) bits |= BIT_FREE;
  if (s.notify) bits |= BIT_NOTIFY;
  for (int r = 0; r < LAYER_RULE_COUNT; ++r)
    if (s.rules[r]) bits |= RULE_BITS[r];
  return bits;
}

void apply_rules_bits(LayersState& s, int64_t value) {
  uint64_t bits = static_cast<uint64_t>(value);
  s.free_layering = (bits & BIT_FREE) != 0;
  s.notify = (bits & BIT_NOTIFY) != 0;
  for (int r = 0; r < LAYER_RULE_COUNT; ++r) s.rules[r] = (bits & RULE_BITS[r]) != 0;
  // Without bit 7 the value says nothing about gear, so the rule falls back to on: 63 turns gear
  // on, while 191 leaves it off.
  if ((bits & BIT_HAS_GEAR) == 0) s.rules[static_cast<size_t>(LayerRule::GearBelts)] = true;
}

void save_layers_settings(ModContext& ctx, const LayersState& s) {
  plinx::ModStore store = ctx.store();
  store.set_int(RULES_BITS, rules_bits(s));
  if (s.pinned && !s.pinned->items.empty()) {
    (void)store.set_text(PINNED_MODEL, format_model_id(s.pinned->model));
    (void)store.set_text(PINNED_ITEMS, format_items(s.pinned->items));
  } else {
    // Both keys go together, so an unpinned base does not come back on the next load.
    store.remove(PINNED_MODEL);
    store.remove(PINNED_ITEMS);
  }
}

void load_layers_settings(ModContext& ctx, const Holders& h) {
  plinx::ModStore store = ctx.store();
  std::optional<int64_t> bits = store.get_int(RULES_BITS);
  std::optional<OutfitSnapshot> pinned;
  std::optional<std::string> model_text = store.get_text(PINNED_MODEL);
  std::optional<std::string> items_text = store.get_text(PINNED_ITEMS);
  // A base needs both texts, a readable model and at least one item; otherwise none is pinned.
  if (model_text && items_text) {
    std::optional<ModelId> model = parse_model_id(*model_text);
    ItemList items = unique_by_piece(parse_items(*items_text));
    if (model && !items.empty()) pinned = OutfitSnapshot{*model, std::move(items)};
  }
  {
    auto s = h.layers.borrow();
    // With no stored integer the switches keep the values they already have.
    if (bits) apply_rules_bits(*s, *bits);
    s->pinned = std::move(pinned);
    if (s->pinned) classify_layers(ctx, *s, h.dressing, s->pinned->items);
  }
  // Runs after the borrow above has ended, since it borrows the layers itself, and before the
  // player is read, so pinned pieces are kept even if the function returns early below.
  refresh_layers_keep(h);
  {
    auto s = h.layers.borrow();
    const auto& r = s->rules;
    rt::logf(
        "outfit-layers: loaded settings (on={}, free={}, socks={}, dress_jacket={}, multi_tops={}, hats={}, "
        "gear_belts={}, pinned={})",
        s->enabled, s->free_layering, r[0], r[1], r[2], r[3], r[4], s->pinned.has_value());
  }
  plinx::GameQueries game = ctx.game();
  rt::Result<plinx::EntityRef> player = game.player();
  // Without a player or a readable outfit no baseline is taken here; decide takes one on a later
  // step.
  if (!player) return;
  rt::Result<ItemList> worn = read_ped_outfit(game.access(), *player);
  if (!worn) return;
  // If the model cannot be read, 0 is stored, and decide replaces the baseline once it sees a
  // different model.
  ModelId model = game.model(*player).value_or(0);
  classify_layers(ctx, *h.layers.borrow(), h.dressing, *worn);
  take_baseline(h, model, *worn);
}

}  // namespace vestory
