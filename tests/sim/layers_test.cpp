// Outfit Layers against the simulated game on a hand-built runtime: the browser's list from the
// wardrobe registry, the saved pin read back, and the page's actions as the menu calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "framework/rt/joaat.h"
#include "mod/holders.h"
#include "mod/layers/layers.h"
#include "mod/shell.h"
#include "sim/sim.h"
#include "tests/support/hand_runtime.h"

namespace {

using plinx::MenuEvent;
using plinx::MenuEventKind;
using plinx::ModContext;
using vestory::BrowseEntry;
using vestory::ItemList;
using vestory::OutfitItem;

// Category values given to pieces. FOOTWEAR and SLIPPERS both belong to the browser's single
// Footwear category, so a test that empties it has to deal with both.
constexpr uint32_t DRESSES = 0x908852af;
constexpr uint32_t SOCKS = 0x7b420f92;
constexpr uint32_t FOOTWEAR = 0x777ec6ef;
constexpr uint32_t SLIPPERS = 0xd7c6badd;
constexpr uint32_t TOPS = 0x5ae6b7f8;
constexpr uint32_t DEFAULT_VARIANT = 0x1c65c1aa;  // the attribute that names a piece's own variant
constexpr uint32_t COMMON_VARIANT = 0x44e21c90;

// Each test gets a fresh simulated game with one player at the origin and layers switched on.
// Tests arrange the outfit directly in the simulator, then drive the mod through ticks or menu
// events. TearDown checks the outfit numbers for every test, so a test must leave the mod able to
// finish its pending work.
class LayersGame : public test_support::HandRuntime {
 protected:
  void SetUp() override {
    // The clock goes back to zero before the runtime starts, so times left by an earlier test
    // don't carry over.
    gamesim::Host::get().set_time_us(0);
    start(gamesim::SimOptions{});
    player = sim->world().spawn_player(gamesim::models::JASON, {0, 0, 0});
    h.layers.borrow()->enabled = true;
  }
  void TearDown() override {
    // Runs past the longest streaming wait plus the release delay. A dressing still pending at the
    // end of the test would otherwise be counted as a leak below.
    run_ms(vestory::STREAM_WAIT_MS + vestory::RELEASE_DELAY_MS);
    EXPECT_TRUE(sim->outfits().leaks().empty()) << "every outfit number is released";
    EXPECT_TRUE(sim->outfits().double_releases().empty()) << "and released once";
    for (const auto& e : sim->outfits().protocol_errors()) ADD_FAILURE() << e;
    h.tick_task.borrow()->cancel();  // while the runtime that holds it is still there
  }
  template <class F>
  auto call(F f) {
    ModContext ctx(*rt, sim->now_ms());
    return f(ctx);
  }
  void run_ms(uint64_t ms) {
    // The end is fixed before the first tick, so the run stops at the first tick that reaches or
    // passes it. With ms at 0 nothing is ticked.
    for (uint64_t end = sim->now_ms() + ms; sim->now_ms() < end;) tick();
  }
  // A piece the game gets, named so that its display name is `name` after "GARMENT_S01_".
  uint32_t add(const std::string& name, uint32_t category, std::vector<uint32_t> variants, uint32_t parent = 0,
               std::vector<gamesim::PieceAttribute> attributes = {}) {
    gamesim::PieceInfo info;
    info.name = "GARMENT_S01_" + name;
    // The piece number is the hash of the full name, so each piece in a test needs its own name,
    // and the order of numbers has nothing to do with the order of adding.
    info.piece = plinx::rt::joaat(info.name);
    info.category = category;
    info.parent = parent;
    info.variants = std::move(variants);
    info.attributes = std::move(attributes);
    sim->wardrobe().add_piece(info);
    return info.piece;
  }
  // Sets the outfit in the simulator without going through the mod, so it makes no undo entry and
  // starts no dressing.
  void wear(const ItemList& items) {
    std::vector<gamesim::GameItem> game;
    for (const OutfitItem& i : items) game.push_back({i.piece, i.variant});
    sim->outfits().wear(player, game);
  }
  // Sorted, so that comparisons don't depend on the order the game keeps its items in. A list
  // compared with it has to be sorted too.
  ItemList worn() const {
    ItemList out;
    for (const auto& i : sim->outfits().worn(player)) out.push_back(OutfitItem{i.piece, i.variant});
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<BrowseEntry> browse(vestory::LayerCategory c) {
    return call([&](ModContext& ctx) { return vestory::browse_pieces(ctx, c); });
  }
  // The result points into the given vector and is good only as long as that vector lives. A
  // temporary will do only when the pointer is used within the same expression.
  static const BrowseEntry* entry_of(const std::vector<BrowseEntry>& entries, uint32_t piece) {
    for (const BrowseEntry& e : entries)
      if (e.piece == piece) return &e;
    return nullptr;
  }
  // Rows are counted from zero in the page as built. `on` matters to the Toggled events, where it
  // is the state asked for.
  plinx::rt::Status event(plinx::MenuStack& stack, uint32_t page, size_t row, MenuEventKind kind, bool on = false) {
    MenuEvent e;
    e.kind = kind;
    e.page_id = page;
    e.row = row;
    e.on = on;
    return call([&](ModContext& ctx) { return vestory::on_layers_event(ctx, h, stack, e); });
  }
  // The page reflects the state at the moment of the call. After changing the outfit behind the
  // menu's back, build a new one to see current labels.
  plinx::MenuStack page(uint32_t id) {
    plinx::MenuStack stack;
    stack.push(call([&](ModContext& ctx) { return vestory::build_layers_page(ctx, h, id); }));
    return stack;
  }
  std::vector<std::string> notes() const { return sim->feed().notifications(); }

  vestory::Holders h;
  gamesim::EntityId player;
};

}  // namespace

// The variant a piece is put on with: its own default when the variants hold it, else the
// common one, else the first non-zero one of the piece and its parents; lists over 256 count
// for nothing.
TEST_F(LayersGame, TheBrowserChoosesEachPiecesVariantFromTheRegistry) {
  using Attr = gamesim::PieceAttribute;
  // Zero comes first on purpose: a piece that falls back on this parent must skip it and get 7.
  const uint32_t parent = add("DRESS_PARENT", DRESSES, {0, 7, 9});
  struct Case {
    const char* name;
    uint32_t piece;
    std::optional<uint32_t> variant;
  };
  // Holds 1 to 300, so there are plenty of non-zero variants. Only the length, over the limit of
  // 256, can keep the piece out of the list.
  std::vector<uint32_t> huge(300);
  for (uint32_t i = 0; i < huge.size(); ++i) huge[i] = i + 1;
  // DRESS_A gets 5 although 3 comes earlier and the common variant is present. DRESS_B names 4,
  // which it doesn't hold, so the common one wins over 3. DRESS_D has neither category nor
  // variants and takes both from its parent. DRESS_E names 9, found only in the parent's list, and
  // that still beats its own 8.
  const Case cases[] = {
      {"its default", add("DRESS_A", DRESSES, {0, 3, 5, COMMON_VARIANT}, 0, {Attr{DEFAULT_VARIANT, {5}}}), 5},
      {"a default it lacks", add("DRESS_B", DRESSES, {3, COMMON_VARIANT}, 0, {Attr{DEFAULT_VARIANT, {4}}}),
       COMMON_VARIANT},
      {"the first non-zero", add("DRESS_C", DRESSES, {0, 6, 2}), 6},
      {"the parent's", add("DRESS_D", 0, {}, parent), 7},
      {"its own, then the parent's default", add("DRESS_E", 0, {0, 8}, parent, {Attr{DEFAULT_VARIANT, {9}}}), 9},
      {"none but zero", add("DRESS_F", DRESSES, {0}), std::nullopt},
      {"an oversized list", add("DRESS_G", DRESSES, huge), std::nullopt},
      {"a hidden piece", 0, std::nullopt},
  };
  // This piece has a category and a usable variant, so neither explains its absence from the list.
  // It has no name to hash, so its number is set directly; the case above marks it with piece 0,
  // which the loop swaps for this number.
  gamesim::PieceInfo hidden;
  hidden.piece = 0x8d68149d;
  hidden.category = DRESSES;
  hidden.variants = {1};
  sim->wardrobe().add_piece(hidden);
  std::vector<BrowseEntry> entries = browse(vestory::LayerCategory::Dresses);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BrowseEntry* e = entry_of(entries, c.piece == 0 ? hidden.piece : c.piece);
    // Checks both directions: a piece without a usable variant must be missing altogether, not
    // listed with variant 0.
    ASSERT_EQ(c.variant.has_value(), e != nullptr);
    if (e) {
      EXPECT_EQ(*c.variant, e->variant);
    }
  }
  // GARMENT_S01_DRESS_A is shown without its prefix, with a space for the underscore and only the
  // first letter of the word in capitals.
  EXPECT_EQ("Dress A", entry_of(entries, cases[0].piece)->name);
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                             [](const BrowseEntry& a, const BrowseEntry& b) { return a.name < b.name; }));
  EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const BrowseEntry& e) { return e.name.empty(); }));
  EXPECT_FALSE(entry_of(browse(vestory::LayerCategory::Tops), cases[0].piece)) << "only the category asked for";

  // With no registry to read, the browser gives an empty list rather than an error, and activating
  // row 2 still opens the Dresses page, with one placeholder row.
  sim->wardrobe().damage_registry(gamesim::RegistryDamage::Absent);
  EXPECT_TRUE(browse(vestory::LayerCategory::Dresses).empty());
  plinx::MenuStack stack = page(vestory::PAGE_LAYERS_CATEGORIES);
  EXPECT_TRUE(event(stack, vestory::PAGE_LAYERS_CATEGORIES, 2, MenuEventKind::Activated).ok());
  ASSERT_EQ(vestory::PAGE_LAYERS_PIECES, stack.top()->page_id);
  EXPECT_EQ("Dresses", stack.top()->title);
  ASSERT_EQ(1u, stack.top()->rows.size());
  EXPECT_EQ("No pieces loaded", stack.top()->rows[0].label);
  sim->wardrobe().repair_registry();
}

// The game's own pieces that name their variant are offered in it.
TEST_F(LayersGame, TheGamesPiecesComeInTheVariantTheyName) {
  // Counts the comparisons really made. Without the check at the end, the test would pass even if
  // every piece were skipped.
  size_t checked = 0;
  for (int c = 0; c < vestory::LAYER_CATEGORY_COUNT; ++c) {
    for (const BrowseEntry& e : browse(static_cast<vestory::LayerCategory>(c))) {
      const gamesim::PieceInfo* info = gamesim::Catalogue::get().find(e.piece);
      if (info == nullptr) continue;
      for (const gamesim::PieceAttribute& a : info->attributes) {
        // When the named variant is also the first in the list, choosing the first would give the
        // same answer, so such a piece proves nothing and is skipped.
        if (a.kind != DEFAULT_VARIANT || a.tags.front() == info->variants.front()) continue;
        EXPECT_EQ(a.tags.front(), e.variant) << e.name;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 5u);
}

// Browsing footwear while the game has none loaded shows the single "No pieces loaded" row.
TEST_F(LayersGame, NoFootwearLoadedGivesOneRow) {
  for (const auto& [piece, info] : gamesim::Catalogue::get().pieces())
    if (sim->wardrobe().in_registry(piece)) {
      std::optional<uint32_t> at = piece;
      // Climbs from the piece to the nearest ancestor with a category, since a piece with category
      // 0 takes its parent's. Eight steps bound the climb, so a loop among parents can't hang the
      // test.
      for (int i = 0; i < 8 && at && *at != 0; ++i) {
        const gamesim::PieceInfo* p = sim->wardrobe().find(*at);
        if (p == nullptr) break;
        if (p->category != 0) {
          // Unloads the piece the climb began with, not the ancestor where the category was found.
          if (p->category == FOOTWEAR || p->category == SLIPPERS) sim->wardrobe().unload_piece(piece);
          break;
        }
        at = p->parent;
      }
    }
  EXPECT_TRUE(browse(vestory::LayerCategory::Footwear).empty());
  // Socks must survive, which shows that the empty footwear list comes from the unloading and not
  // from a registry that can't be read.
  EXPECT_FALSE(browse(vestory::LayerCategory::Socks).empty());
}

// A saved pin is put back only with both keys, a model that reads and an item that parses.
TEST_F(LayersGame, TheSavedPinComesBackOnlyWhenWhole) {
  struct Case {
    const char* name;
    std::optional<std::string> model, items;
    std::optional<ItemList> pinned;
  };
  // An item reads as a hexadecimal piece, a colon and its variant: 0000000a:1 becomes {0xa, 1}.
  // The second case spells the same model in capitals with a leading plus, and both must give the
  // same number.
  const Case cases[] = {
      {"whole", "fbf1dae41545b75d", "0000000a:1,0000000b:2", ItemList{{0xa, 1}, {0xb, 2}}},
      {"a plus sign", "+FBF1DAE41545B75D", "0000000a:1", ItemList{{0xa, 1}}},
      {"a model without items", "fbf1dae41545b75d", std::nullopt, std::nullopt},
      {"items that all fail to parse", "fbf1dae41545b75d", "zz,:3,q:q", std::nullopt},
      {"a model that does not read", "not hex", "0000000a:1", std::nullopt},
      {"items without a model", std::nullopt, "0000000a:1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the pin in memory and the stored keys are cleared first. Otherwise a value left by the
    // previous case could stand in for one this case means to be absent.
    h.layers.borrow()->pinned.reset();
    call([&](ModContext& ctx) {
      plinx::ModStore store = ctx.store();
      store.remove("layers.pinned_model");
      store.remove("layers.pinned_items");
      if (c.model) (void)store.set_text("layers.pinned_model", *c.model);
      if (c.items) (void)store.set_text("layers.pinned_items", *c.items);
      vestory::load_layers_settings(ctx, h);
      return 0;
    });
    auto s = h.layers.borrow();
    ASSERT_EQ(c.pinned.has_value(), s->pinned.has_value());
    if (!c.pinned) continue;
    EXPECT_EQ(*c.pinned, s->pinned->items);
    EXPECT_EQ(0xfbf1dae41545b75dull, s->pinned->model);
    EXPECT_EQ(1u, h.dressing.borrow()->keep_lists.count(vestory::KEEP_LAYERS)) << "the pin stays wearable";
  }
}

// Pin, an empty undo, and taking off the only worn piece, as the page's rows do them.
TEST_F(LayersGame, PinUndoAndTakingOffTheOnlyPiece) {
  ItemList seven;
  for (uint32_t i = 0; i < 7; ++i) seven.push_back({add("TOP_" + std::to_string(i), TOPS, {1}), 1});
  // The numbers are hashes, so the order of creation is not the sorted order that the pinned list
  // is compared in.
  std::sort(seven.begin(), seven.end());
  wear(seven);
  plinx::MenuStack stack = page(vestory::PAGE_LAYERS);
  ASSERT_TRUE(event(stack, vestory::PAGE_LAYERS, 2, MenuEventKind::Activated).ok());
  EXPECT_EQ(std::vector<std::string>{"Pinned Base Layer (7 items)"}, notes());
  EXPECT_EQ("Pin Current Outfit as Base Layer (7 pinned)", stack.top()->rows.at(2).label);
  EXPECT_EQ(seven, h.layers.borrow()->pinned->items);
  // Pinning also makes the worn outfit the baseline, so the pieces just pinned don't count as
  // newly equipped.
  EXPECT_EQ(seven, h.layers.borrow()->baseline->items);

  // An undo with nothing saved is not an error: the event succeeds and only a notification tells
  // the player.
  ASSERT_TRUE(event(stack, vestory::PAGE_LAYERS, 10, MenuEventKind::Activated).ok());
  EXPECT_EQ("Nothing to undo", notes().back());
  EXPECT_EQ(0u, h.dressing.borrow()->generation) << "nothing was dressed";

  const OutfitItem only = seven.front();
  wear({only});
  // Filled by hand so that the pieces page has one known row without a browse. The [Worn] mark
  // comes from comparing the entry with the current outfit.
  h.layers.borrow()->browse_entries = {BrowseEntry{"Top 0", only.piece, 1}};
  plinx::MenuStack pieces = page(vestory::PAGE_LAYERS_PIECES);
  EXPECT_EQ("[Worn] Top 0", pieces.top()->rows.at(0).label);
  // Activating a worn piece takes it off. Here that would leave no items at all, so the event
  // fails with InvalidArgument and the player keeps the piece.
  plinx::rt::Status off = event(pieces, vestory::PAGE_LAYERS_PIECES, 0, MenuEventKind::Activated);
  ASSERT_FALSE(off.ok());
  EXPECT_EQ(plinx::rt::ErrorKind::InvalidArgument, off.error().kind());
  EXPECT_NE(std::string::npos, off.error().text().find("the outfit is empty"));
  EXPECT_EQ(1u, h.layers.borrow()->undo.size()) << "the entry pushed for it stays";
  EXPECT_EQ((ItemList{only}), worn());
  // The earlier page was built before the undo entry existed, so a new one is needed to show the
  // count.
  stack = page(vestory::PAGE_LAYERS);
  EXPECT_EQ("Undo Last Layer (1 saved)", stack.top()->rows.at(10).label);
}

// Merge Next without a pin pins what is worn first; a failed read changes nothing.
TEST_F(LayersGame, MergeNextPinsFirstAndAFailedReadChangesNothing) {
  plinx::MenuStack stack = page(vestory::PAGE_LAYERS);
  wear({});
  // Arming needs a pin, and pinning needs something worn. With an empty outfit the first step
  // fails, so neither the pin nor the armed flag may change.
  plinx::rt::Status empty = event(stack, vestory::PAGE_LAYERS, 3, MenuEventKind::Toggled, true);
  EXPECT_FALSE(empty.ok());
  EXPECT_FALSE(h.layers.borrow()->merge_armed);
  EXPECT_FALSE(h.layers.borrow()->pinned);
  EXPECT_TRUE(notes().empty());
  EXPECT_EQ(plinx::RowKind::SwitchOff, stack.top()->rows.at(3).kind) << "the switch shows the real state";

  const OutfitItem top{add("TOP_M", TOPS, {1}), 1};
  wear({top});
  ASSERT_TRUE(event(stack, vestory::PAGE_LAYERS, 3, MenuEventKind::Toggled, true).ok());
  EXPECT_TRUE(h.layers.borrow()->merge_armed);
  EXPECT_EQ((ItemList{top}), h.layers.borrow()->pinned->items);
  EXPECT_EQ(std::vector<std::string>{"Merge Next: armed (the next piece you equip joins the base)"}, notes());
  // Arming must also plan the tick task, which is what notices the next piece equipped.
  EXPECT_TRUE(h.tick_task.borrow()->planned());
  ASSERT_TRUE(event(stack, vestory::PAGE_LAYERS, 3, MenuEventKind::Toggled, false).ok());
  EXPECT_EQ("Merge Next: OFF", notes().back());
  EXPECT_TRUE(h.layers.borrow()->pinned) << "the pin stays";
}

// A dressing that fails is logged, its notification dropped, the undo entry kept.
TEST_F(LayersGame, AFailedApplyIsLoggedAndShowsNothing) {
  // Shoes and slippers share the Footwear category, so one replaces the other: socks, shoes and
  // slippers merge into 2 items, the count in the log line below.
  const OutfitItem socks{add("SOCKS_F", SOCKS, {1}), 1}, shoes{add("SHOES_F", FOOTWEAR, {1}), 1};
  const OutfitItem slippers{add("SLIPPERS_F", SLIPPERS, {1}), 1};
  ItemList before = {socks, shoes};
  std::sort(before.begin(), before.end());
  wear(before);
  // No menu event runs in this test, so the tick task has to be planned by hand.
  call([&](ModContext& ctx) {
    vestory::plan_tick_task(ctx, h);
    return 0;
  });
  // Gives the mod time to record socks and shoes as the outfit to compare with. The undo entry
  // checked below must hold exactly these.
  run_ms(1000);
  sim->outfits().equip(player, {slippers.piece, slippers.variant});
  // Refused before the next tick, so the mod sees the new slippers but its own dressing can't
  // load.
  sim->outfits().refuse_streaming(true);
  run_ms(1000);
  EXPECT_EQ(1u, count("outfit-layers: applying merged outfit (2 items)"));
  EXPECT_EQ(1u, test_support::count_containing(lines(), "outfit-layers: apply failed: "));
  EXPECT_TRUE(notes().empty());
  EXPECT_EQ(std::vector<ItemList>{before}, h.layers.borrow()->undo);
  // TearDown goes on ticking, so streaming is allowed again and layers are switched off to keep a
  // further merge from starting there.
  sim->outfits().refuse_streaming(false);
  h.layers.borrow()->enabled = false;
}
