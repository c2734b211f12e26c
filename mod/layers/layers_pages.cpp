// Outfit Layers' menu pages: the Outfit Layers page with its switches and actions (pin, Merge
// Next, undo, clear), the browser's categories and the loaded pieces of one category.
#include <array>

#include "framework/rt/log.h"
#include "mod/layers/layers.h"
#include "mod/shared/dressing.h"
#include "mod/shared/outfit_game.h"
#include "mod/shared/wardrobe.h"

namespace vestory {
namespace {

namespace rt = plinx::rt;
using plinx::MenuEvent;
using plinx::MenuEventKind;
using plinx::MenuPage;
using plinx::MenuRow;
using plinx::MenuStack;
using plinx::ModContext;
using plinx::RowKind;

// Row numbers follow the order in which main_rows pushes its rows, so a row added or moved there
// must move here too. Row 0 is the part switch, which the shell handles. The five rules fill rows
// 4 to 8, which puts Browse at 9.
constexpr size_t ROW_FREE = 1;
constexpr size_t ROW_PIN = 2;
constexpr size_t ROW_MERGE = 3;
constexpr size_t ROW_FIRST_RULE = 4;
constexpr size_t ROW_BROWSE = 9;
constexpr size_t ROW_UNDO = 10;
constexpr size_t ROW_CLEAR = 11;
constexpr size_t ROW_NOTIFY = 12;

// All three are catalogue keys, not display text; short_name is the one the switched notice uses.
struct RuleRow {
  std::string_view label, desc, short_name;
};
// The order is that of LayersState::rules: entry r labels rules[r] and sits at row ROW_FIRST_RULE
// + r.
constexpr std::array<RuleRow, LAYER_RULE_COUNT> RULE_ROWS = {{
    {"layers.rule_socks", "layers.rule_socks_desc", "layers.rule_socks_short"},
    {"layers.rule_dress", "layers.rule_dress_desc", "layers.rule_dress_short"},
    {"layers.rule_tops", "layers.rule_tops_desc", "layers.rule_tops_short"},
    {"layers.rule_hats", "layers.rule_hats_desc", "layers.rule_hats_short"},
    {"layers.rule_gear", "layers.rule_gear_desc", "layers.rule_gear_short"},
}};

struct BrowseCategory {
  LayerCategory category;
  std::string_view key;
};
// Both the order shown and the lookup table: open_category takes the activated row number as an
// index into it.
constexpr std::array<BrowseCategory, 9> BROWSE_CATEGORIES = {{
    {LayerCategory::Outerwear, "layers.cat.outerwear"},
    {LayerCategory::Tops, "layers.cat.tops"},
    {LayerCategory::Dresses, "layers.cat.dresses"},
    {LayerCategory::Socks, "layers.cat.socks"},
    {LayerCategory::Footwear, "layers.cat.footwear"},
    {LayerCategory::Hats, "layers.cat.hats"},
    {LayerCategory::Facewear, "layers.cat.facewear"},
    {LayerCategory::Gear, "layers.cat.gear"},
    {LayerCategory::Accessories, "layers.cat.accessories"},
}};

// A category that is not in the table gets the first entry's key, so the pieces page has a title
// in every case.
std::string_view category_key(LayerCategory c) {
  for (const BrowseCategory& b : BROWSE_CATEGORIES)
    if (b.category == c) return b.key;
  return BROWSE_CATEGORIES[0].key;
}

RowKind switch_kind(bool on) { return on ? RowKind::SwitchOn : RowKind::SwitchOff; }

// The label arrives already translated, because some callers put a count or a piece name into it;
// desc is still a key and is translated here.
MenuRow row(const ModContext& ctx, std::string label, std::string_view desc, RowKind kind) {
  return MenuRow{std::move(label), "", ctx.translate(desc), kind};
}

// "layers.pin_count" / "layers.undo_count" with a count, the plain text without one.
std::string counted(const ModContext& ctx, std::string_view plain, std::string_view with_count, size_t count) {
  return count == 0 ? ctx.translate(plain) : ctx.translate_plural(with_count, count);
}

void main_rows(const ModContext& ctx, const LayersState& s, MenuPage& page) {
  page.title = ctx.translate("part.layers");
  page.rows.push_back(row(ctx, ctx.translate("common.enabled"), "layers.enabled_desc", switch_kind(s.enabled)));
  // With the part off the page is row 0 alone, and the other ROW_ positions exist only while it is
  // on.
  if (!s.enabled) return;
  // No pin and a pin without items both count as 0, which gives the plain label without a number.
  size_t pinned = s.pinned ? s.pinned->items.size() : 0;
  page.rows.push_back(row(ctx, ctx.translate("layers.free"), "layers.free_desc", switch_kind(s.free_layering)));
  page.rows.push_back(
      row(ctx, counted(ctx, "layers.pin", "layers.pin_count", pinned), "layers.pin_desc", RowKind::Action));
  page.rows.push_back(
      row(ctx, ctx.translate("layers.merge_next"), "layers.merge_next_desc", switch_kind(s.merge_armed)));
  for (size_t r = 0; r < RULE_ROWS.size(); ++r)
    page.rows.push_back(row(ctx, ctx.translate(RULE_ROWS[r].label), RULE_ROWS[r].desc, switch_kind(s.rules[r])));
  page.rows.push_back(row(ctx, ctx.translate("layers.browse"), "layers.browse_desc", RowKind::Submenu));
  page.rows.push_back(
      row(ctx, counted(ctx, "layers.undo", "layers.undo_count", s.undo.size()), "layers.undo_desc", RowKind::Action));
  page.rows.push_back(row(ctx, ctx.translate("layers.clear_pin"), "layers.clear_pin_desc", RowKind::Action));
  page.rows.push_back(row(ctx, ctx.translate("layers.notify"), "layers.notify_desc", switch_kind(s.notify)));
}

void category_rows(const ModContext& ctx, MenuPage& page) {
  page.title = ctx.translate("layers.browse");
  for (const BrowseCategory& b : BROWSE_CATEGORIES)
    page.rows.push_back(row(ctx, ctx.translate(b.key), "layers.cat_desc", RowKind::Submenu));
}

void piece_rows(const ModContext& ctx, const LayersState& s, const ItemList& worn, MenuPage& page) {
  page.title = ctx.translate(category_key(s.browse_category));
  for (const BrowseEntry& e : s.browse_entries) {
    // The comparison looks at the piece only, so the 0 in the probe is a filler and a piece counts
    // as worn in whichever variant. The search relies on `worn` being sorted by piece; an empty
    // list marks nothing as worn.
    bool on = std::binary_search(worn.begin(), worn.end(), OutfitItem{e.piece, 0},
                                 [](const OutfitItem& a, const OutfitItem& b) { return a.piece < b.piece; });
    if (on)
      page.rows.push_back(
          row(ctx, ctx.translate_with("layers.worn", {{"piece", e.name}}), "layers.piece_worn_desc", RowKind::Action));
    else page.rows.push_back(row(ctx, e.name, "layers.piece_desc", RowKind::Action));
  }
  // The placeholder has no entry behind it: selecting it gives row 0 of an empty list, which
  // piece_selected ignores.
  if (page.rows.empty())
    page.rows.push_back(row(ctx, ctx.translate("layers.no_pieces"), "layers.no_pieces_desc", RowKind::Action));
}

// What the player wears now; nothing when it can't be read.
ItemList worn_now(const ModContext& ctx) {
  plinx::GameQueries game = ctx.game();
  rt::Result<plinx::EntityRef> player = game.player();
  if (!player) return {};
  return read_ped_outfit(game.access(), *player).value_or(ItemList{});
}

// The pin becomes the outfit worn now, and so does the baseline.
void pin(ModContext& ctx, const Holders& h, const OutfitSnapshot& snap) {
  {
    // The borrow ends with this block because take_baseline borrows the state itself. The pin has
    // to be set before that call, as the keep list is derived from both the pin and the baseline.
    auto s = h.layers.borrow();
    s->pinned = snap;
    classify_layers(ctx, *s, h.dressing, snap.items);
  }
  take_baseline(h, snap.model, snap.items);
}

rt::Status pin_current(ModContext& ctx, const Holders& h) {
  // A failed snapshot returns here, before anything has changed, so the earlier pin stays.
  OutfitSnapshot snap = PLINX_TRY(snapshot_player(ctx.game().access()));
  pin(ctx, h, snap);
  // The borrow is a temporary that ends with this statement, before the tick task is planned.
  save_layers_settings(ctx, *h.layers.borrow());
  plan_tick_task(ctx, h);
  ctx.notify(ctx.translate_plural("layers.pinned", snap.items.size()));
  return rt::Ok{};
}

// Merging needs a pinned base. Switching it on without one pins the outfit worn now; switching it
// off leaves the pin alone.
rt::Status set_merge(ModContext& ctx, const Holders& h, bool on) {
  if (on) {
    bool has_base = false;
    {
      auto s = h.layers.borrow();
      has_base = s->pinned && !s->pinned->items.empty();
    }
    // Runs after the borrow above has ended, since pin takes its own. If the snapshot fails the
    // function returns with merge_armed unchanged, and the page refresh puts the switch back.
    if (!has_base) pin(ctx, h, PLINX_TRY(snapshot_player(ctx.game().access())));
  }
  {
    auto s = h.layers.borrow();
    s->merge_armed = on;
    // Also saves a pin made just above, which pin itself does not do.
    save_layers_settings(ctx, *s);
  }
  plan_tick_task(ctx, h);
  ctx.notify(ctx.translate(on ? "layers.merge_armed" : "layers.merge_off"));
  return rt::Ok{};
}

// Takes the newest entry off the history and dresses in it, so repeated undos walk backwards: with
// A then B stored, the first brings back B and the second A.
rt::Status undo(ModContext& ctx, const Holders& h) {
  std::optional<ItemList> entry;
  {
    auto s = h.layers.borrow();
    if (!s->undo.empty()) {
      entry = std::move(s->undo.back());
      s->undo.pop_back();
    }
  }
  if (!entry) {
    ctx.notify(ctx.translate("layers.nothing_to_undo"));
    return rt::Ok{};
  }
  return dress_layers(ctx, h, *entry, ctx.translate("layers.undone"));
}

void clear_pin(ModContext& ctx, const Holders& h) {
  {
    auto s = h.layers.borrow();
    s->pinned.reset();
    // An armed merge has no base once the pin is gone, so it is switched off along with it.
    s->merge_armed = false;
  }
  // Rebuilt before release_unneeded_sets, so that the keep list no longer holds items only the pin
  // asked for.
  refresh_layers_keep(h);
  save_layers_settings(ctx, *h.layers.borrow());
  release_unneeded_sets(ctx, h.dressing);
  plan_tick_task(ctx, h);
  ctx.notify(ctx.translate("layers.pin_cleared"));
}

rt::Status main_event(ModContext& ctx, const Holders& h, MenuStack& stack, const MenuEvent& e) {
  if (e.kind == MenuEventKind::Toggled) {
    // Merge goes its own way because it may have to pin first, can fail, and shows its own
    // notices.
    if (e.row == ROW_MERGE) return set_merge(ctx, h, e.on);
    std::string_view name;
    {
      // The borrow covers the change and its saving, and ends before the notice and the tick
      // planning below.
      auto s = h.layers.borrow();
      if (e.row == ROW_FREE) {
        s->free_layering = e.on;
        name = "layers.free";
      } else if (e.row >= ROW_FIRST_RULE && e.row < ROW_FIRST_RULE + LAYER_RULE_COUNT) {
        // Row 6, for example, is rules[2], the multi-tops rule.
        s->rules[e.row - ROW_FIRST_RULE] = e.on;
        name = RULE_ROWS[e.row - ROW_FIRST_RULE].short_name;
      } else if (e.row == ROW_NOTIFY) {
        s->notify = e.on;
        name = "layers.notify";
      } else {
        return rt::Ok{};
      }
      save_layers_settings(ctx, *s);
    }
    notify_switched(ctx, name, e.on);
    // Of the switches handled here only free layering decides whether a step is wanted; the rules
    // and the notify switch leave the tick task as it is.
    if (e.row == ROW_FREE) plan_tick_task(ctx, h);
    return rt::Ok{};
  }
  switch (e.row) {
    case ROW_PIN:
      return pin_current(ctx, h);
    case ROW_BROWSE:
      stack.push(build_layers_page(ctx, h, PAGE_LAYERS_CATEGORIES));
      return rt::Ok{};
    case ROW_UNDO:
      return undo(ctx, h);
    case ROW_CLEAR:
      clear_pin(ctx, h);
      return rt::Ok{};
    default:
      return rt::Ok{};
  }
}

void open_category(ModContext& ctx, const Holders& h, MenuStack& stack, size_t r) {
  if (r >= BROWSE_CATEGORIES.size()) return;
  LayerCategory category = BROWSE_CATEGORIES[r].category;
  // Collected before the state is borrowed, as this reads the game's registry.
  std::vector<BrowseEntry> entries = browse_pieces(ctx, category);
  {
    auto s = h.layers.borrow();
    s->browse_category = category;
    s->browse_entries = std::move(entries);
  }
  // Built only after the state is filled, because the page takes its title and rows from
  // browse_category and browse_entries. Later refreshes reuse that stored list and update only
  // which pieces are worn.
  stack.push(build_layers_page(ctx, h, PAGE_LAYERS_PIECES));
}

rt::Status piece_selected(ModContext& ctx, const Holders& h, size_t r) {
  std::optional<BrowseEntry> entry;
  {
    auto s = h.layers.borrow();
    // Copied out, so the borrow is over before the game is asked for the outfit.
    if (r < s->browse_entries.size()) entry = s->browse_entries[r];
  }
  if (!entry) return rt::Ok{};
  OutfitSnapshot snap = PLINX_TRY(snapshot_player(ctx.game().access()));
  bool worn =
      std::any_of(snap.items.begin(), snap.items.end(), [&](const OutfitItem& i) { return i.piece == entry->piece; });
  // Selecting a piece toggles it: with A and B worn, choosing B leaves A, while choosing C adds C
  // in the variant the browser picked.
  ItemList next =
      worn ? remove_piece(snap.items, entry->piece) : merge_items(snap.items, {{entry->piece, entry->variant}});
  std::string note = ctx.translate_with(worn ? "layers.removed" : "layers.layered", {{"piece", entry->name}});
  // The outfit as it was before the change goes onto the history, so undo returns to it. This
  // borrow ends with the statement, as dress_layers borrows the state itself.
  push_undo(*h.layers.borrow(), snap.items);
  return dress_layers(ctx, h, next, std::move(note));
}

}  // namespace

MenuPage open_layers_page(ModContext& ctx, const Holders& h) {
  plinx::GameQueries game = ctx.game();
  // Without a snapshot the page still opens, built from the state as it stands.
  if (rt::Result<OutfitSnapshot> snap = snapshot_player(game.access()); snap.ok()) {
    bool fresh = false;
    {
      auto s = h.layers.borrow();
      classify_layers(ctx, *s, h.dressing, snap->items);
      // A baseline is replaced only when it is missing, empty or belongs to another model;
      // otherwise reopening the page keeps it.
      fresh = !s->baseline || s->baseline->items.empty() || s->baseline->model != snap->model;
    }
    if (fresh) take_baseline(h, snap->model, snap->items);
  }
  return build_layers_page(ctx, h, PAGE_LAYERS);
}

MenuPage build_layers_page(ModContext& ctx, const Holders& h, uint32_t page_id) {
  MenuPage page;
  page.page_id = page_id;
  ItemList worn;
  // Read before the state is borrowed because it calls into the game, and only for the pieces
  // page, the one that marks worn pieces.
  if (page_id == PAGE_LAYERS_PIECES) worn = worn_now(ctx);
  auto s = h.layers.borrow();
  switch (page_id) {
    case PAGE_LAYERS_CATEGORIES:
      category_rows(ctx, page);
      break;
    case PAGE_LAYERS_PIECES:
      piece_rows(ctx, *s, worn, page);
      break;
    default:
      // An id without a page of its own shows the main page under that page's id, so its events
      // reach main_event.
      page.page_id = PAGE_LAYERS;
      main_rows(ctx, *s, page);
      break;
  }
  return page;
}

void refresh_layers_page(ModContext& ctx, const Holders& h, MenuStack& stack) {
  MenuPage* top = stack.top();
  // Leaves the menu alone when it is empty or another part's page is on top.
  if (top == nullptr || top->page_id < PAGE_LAYERS || top->page_id > PAGE_LAYERS_LAST) return;
  MenuPage fresh = build_layers_page(ctx, h, top->page_id);
  // The open page is updated in place rather than pushed again. The pointer stays good because
  // build_layers_page is not given the stack.
  top->title = std::move(fresh.title);
  plinx::set_rows(*top, std::move(fresh.rows));
}

rt::Status on_layers_event(ModContext& ctx, const Holders& h, MenuStack& stack, const MenuEvent& e) {
  if (e.kind != MenuEventKind::Activated && e.kind != MenuEventKind::Toggled) return rt::Ok{};
  rt::Status result = rt::Ok{};
  switch (e.page_id) {
    case PAGE_LAYERS:
      result = main_event(ctx, h, stack, e);
      break;
    case PAGE_LAYERS_CATEGORIES:
      open_category(ctx, h, stack, e.row);
      // No refresh is needed: a page pushed by open_category has just been built.
      return rt::Ok{};
    case PAGE_LAYERS_PIECES:
      result = piece_selected(ctx, h, e.row);
      break;
    default:
      return rt::Ok{};
  }
  // Also after a failure: a switch the framework flipped shows its real state again.
  refresh_layers_page(ctx, h, stack);
  return result;
}

}  // namespace vestory
