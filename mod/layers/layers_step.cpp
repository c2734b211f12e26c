// The layers step of the shared tick: classification of worn pieces, the baseline, Merge Next
// onto the pinned base, free layering, and the dressing that puts the result on.
#include <algorithm>

#include "framework/rt/log.h"
#include "mod/layers/layers.h"
#include "mod/shared/dressing.h"
#include "mod/shared/wardrobe.h"

namespace vestory {
namespace {

namespace rt = plinx::rt;
using plinx::ModContext;

constexpr uint64_t PAUSE_MS = 3000;
// Steps skipped after this part's own dressing, so it never judges its own change.
constexpr uint8_t SKIP_AFTER_DRESSING = 4;

// Both containers count as an answer, so a piece without a layer is not looked up again on each
// step.
bool classified(const LayersState& s, uint32_t piece) {
  return s.layer_of.contains(piece) || s.unlayered.contains(piece);
}

// Needs items sorted by piece; in an unsorted list the binary search could miss a piece that is
// there.
bool holds_piece(const ItemList& items, uint32_t piece) {
  auto it =
      std::lower_bound(items.begin(), items.end(), piece, [](const OutfitItem& o, uint32_t p) { return o.piece < p; });
  return it != items.end() && it->piece == piece;
}

// The baseline: what the step saw, with the dressing generation it was seen after.
void set_baseline(LayersState& s, ModelId model, const ItemList& worn, uint64_t dressing_done) {
  if (s.baseline) {
    s.baseline->model = model;
    s.baseline->dressing_done = dressing_done;
    // The dressing mark above is refreshed even when the items are equal, because decide rejects a
    // baseline whose mark is out of date; the list itself is copied only when it differs.
    if (s.baseline->items != worn) s.baseline->items = worn;
    return;
  }
  s.baseline = LayersBaseline{model, worn, dressing_done};
}

// Joins the pinned and baseline pieces, since both outfits may have to be put on again. Sorting
// comes first because unique drops only neighbouring duplicates.
std::vector<uint32_t> keep_list_of(const LayersState& s) {
  std::vector<uint32_t> pieces;
  if (s.pinned)
    for (const OutfitItem& item : s.pinned->items) pieces.push_back(item.piece);
  if (s.baseline)
    for (const OutfitItem& item : s.baseline->items) pieces.push_back(item.piece);
  std::sort(pieces.begin(), pieces.end());
  pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
  return pieces;
}

// What the step decided.
struct StepOutcome {
  bool baseline = false;  // take a new baseline
  std::optional<ItemList> apply;
  std::optional<std::string> note;
  bool save = false;
};

// Works out the next action but leaves dressing and baseline taking to layers_step, because s is
// still borrowed here.
StepOutcome decide(ModContext& ctx, const Holders& h, LayersState& s, ModelId model, const ItemList& worn,
                   uint64_t now) {
  uint64_t previous = std::exchange(s.last_step, now);
  // The first step, or one after a long gap, has no trustworthy earlier outfit to compare with.
  // From 10000, a step at 13000 goes on, while one at 13001 starts over. Testing now > previous
  // keeps the unsigned subtraction from wrapping if the time runs backwards.
  if (previous == 0 || (now > previous && now - previous > PAUSE_MS)) {
    s.skip_ticks = 0;
    classify_layers(ctx, s, h.dressing, worn);
    return {.baseline = true};
  }
  // last_step has already moved on, so skipped steps do not add up to a pause. The baseline stays
  // as it was.
  if (s.skip_ticks > 0) {
    --s.skip_ticks;
    return {};
  }
  classify_layers(ctx, s, h.dressing, worn);
  uint64_t last_done = h.dressing.borrow()->last_done;
  // A different last_done means a dressing finished after the baseline was taken, so the
  // difference in clothes cannot be put down to the game.
  if (!s.baseline || s.baseline->model != model || s.baseline->items.empty() || s.baseline->dressing_done != last_done)
    return {.baseline = true};
  if (s.baseline->items == worn) return {};

  // Merge Next is tried before free layering and also works with free layering off, but only while
  // the player still has the pinned model.
  if (s.merge_armed && s.pinned && s.pinned->model == model && !s.pinned->items.empty()) {
    ItemList added;
    for (const OutfitItem& item : worn)
      if (!holds_piece(s.baseline->items, item.piece)) added.push_back(item);
    // Pieces were only removed or changed variant, so the merge stays armed for a later step that
    // adds one.
    if (added.empty()) return {.baseline = true};
    ItemList merged = merge_items(s.pinned->items, added);
    // Undo gets the outfit worn before the new piece arrived, not the pinned base.
    push_undo(s, s.baseline->items);
    // This copy must come before merged is moved into the outcome.
    s.pinned->items = merged;
    s.merge_armed = false;
    StepOutcome out{.apply = std::move(merged), .save = true};
    if (s.notify) out.note = ctx.translate_plural("layers.merged", added.size());
    return out;
  }

  if (!s.free_layering) return {.baseline = true};
  std::optional<KeepResult> kept = free_layering(s, s.baseline->items, worn);
  if (!kept) return {.baseline = true};
  // No new baseline is asked for along with the dressing; a later step takes it once last_done has
  // changed.
  push_undo(s, s.baseline->items);
  StepOutcome out{.apply = std::move(kept->items)};
  if (s.notify) out.note = kept_notice(ctx, *kept);
  return out;
}

}  // namespace

void classify_layers(ModContext& ctx, LayersState& s, const SharedDressing& dressing, const ItemList& worn) {
  std::vector<uint32_t> unknown;
  for (const OutfitItem& item : worn)
    if (!classified(s, item.piece)) unknown.push_back(item.piece);
  // Held to the end of the function, because index refers into the borrowed state.
  auto d = dressing.borrow();
  PieceIndex& index = d->pieces;
  if (!unknown.empty()) {
    index.now = ctx.now_ms();
    index.index_pieces(unknown, registry_reader(ctx.game().access()));
  }
  // The index only grows, so its size tells whether it learned anything since the last look.
  if (index.category_of.size() == s.index_categories_seen) return;
  // Walks the whole index, not just unknown, to pick up pieces that other users of the shared
  // index made it learn.
  for (const auto& [piece, category] : index.category_of) {
    if (classified(s, piece)) continue;
    if (std::optional<LayerCategory> layer = layer_category(category)) s.layer_of.emplace(piece, *layer);
    else s.unlayered.insert(piece);
  }
  s.index_categories_seen = index.category_of.size();
}

bool layers_step_wanted(const LayersState& s) {
  return s.enabled && (s.free_layering || (s.merge_armed && s.pinned && !s.pinned->items.empty()));
}

void layers_step(ModContext& ctx, const Holders& h, ModelId model, const ItemList& worn, uint64_t now) {
  StepOutcome out;
  {
    // This scope ends the borrow before take_baseline and dress_layers, which reach for the same
    // state themselves.
    auto s = h.layers.borrow();
    out = decide(ctx, h, *s, model, worn, now);
    if (out.save) save_layers_settings(ctx, *s);
  }
  if (out.baseline) take_baseline(h, model, worn);
  if (!out.apply) return;
  rt::logf("outfit-layers: applying merged outfit ({} items)", out.apply->size());
  (void)dress_layers(ctx, h, *out.apply, std::move(out.note));
}

void take_baseline(const Holders& h, ModelId model, const ItemList& worn) {
  uint64_t last_done = h.dressing.borrow()->last_done;
  set_baseline(*h.layers.borrow(), model, worn, last_done);
  // The baseline is part of the keep list, so the list must follow each change to it.
  refresh_layers_keep(h);
}

void refresh_layers_keep(const Holders& h) {
  std::vector<uint32_t> pieces = keep_list_of(*h.layers.borrow());
  keep_pieces(*h.dressing.borrow(), KEEP_LAYERS, std::move(pieces));
}

void push_undo(LayersState& s, const ItemList& items) {
  // Only the newest entry is compared, so an outfit may return further down the history. When 16
  // are stored, the oldest at the front makes room.
  if (items.empty() || (!s.undo.empty() && s.undo.back() == items)) return;
  if (s.undo.size() >= UNDO_MAX) s.undo.erase(s.undo.begin());
  s.undo.push_back(items);
}

rt::Status dress_layers(ModContext& ctx, const Holders& h, const ItemList& items, std::optional<std::string> note) {
  return dress_ped(ctx, h.dressing, DressTarget::player(), items,
                   [h, note = std::move(note)](ModContext& c, rt::Result<ItemList> result) {
                     // Set before the result is checked, so a failed dressing, which may have
                     // changed part of the outfit, is followed by skipped steps too.
                     h.layers.borrow()->skip_ticks = SKIP_AFTER_DRESSING;
                     if (!result.ok()) {
                       rt::logf("outfit-layers: apply failed: {}", result.error().text());
                       return;
                     }
                     if (note) c.notify(*note);
                   });
}

}  // namespace vestory
