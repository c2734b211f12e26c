// Outfit Layers' work on the shared tick and in the browser:
// - one layers step with the player in a 30-item outfit and nothing changed since the last
//   step (the comparison with the baseline, the classification lookups);
// - one step right after the game stripped three pieces for three new ones: the judgement of
//   each by the rules, the undo entry, the notice and the hand-off to dressing (the dressing
//   already in flight takes it, so every iteration judges the same change; dressing's own
//   work is measured in dressing_bench.cpp);
// - the browser's pieces page for a category with 2,000 loaded pieces: the registry read, the
//   variant choice and names of each piece, the sort, and the rows with their worn marks.
//
// The library's share, split from the simulator's by namespace:
//   tests/bench/callgrind.sh --by-namespace BM_Layers
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "framework/rt/joaat.h"
#include "mod/holders.h"
#include "mod/layers/layers.h"
#include "mod/shared/outfit_game.h"
#include "mod/shell.h"
#include "tests/bench/hand_game.h"

namespace {

constexpr size_t WORN_ITEMS = 30;
constexpr size_t LOADED_PIECES = 2000;
constexpr uint32_t TOPS = 0x5ae6b7f8;

struct Game : bench::HandGame {
  vestory::Holders h;
  gamesim::EntityId player;
  vestory::ModelId model = 0;
  vestory::ItemList worn;
  uint64_t now = 0;
};
std::unique_ptr<Game> g;

// Player pieces that fit Jason, one of each, in the game's order.
std::vector<gamesim::GameItem> jason_outfit(size_t count) {
  const auto& catalogue = gamesim::Catalogue::get();
  std::vector<gamesim::GameItem> worn;
  for (uint32_t piece : catalogue.player_pieces()) {
    const gamesim::PieceInfo* info = catalogue.find(piece);
    if (worn.size() == count) break;
    if (info->category != 0 && (info->leads & gamesim::LEAD_JASON) != 0)
      worn.push_back({piece, info->variants.front()});
  }
  return worn;
}

uint32_t add_piece(const std::string& name, uint32_t category) {
  gamesim::PieceInfo info;
  info.name = name;
  info.piece = plinx::rt::joaat(name);
  info.category = category;
  info.variants = {0, 1, 2};
  g->sim->wardrobe().add_piece(info);
  return info.piece;
}

vestory::ItemList read_worn() {
  plinx::GameAccess game;
  gamesim::EntityId p = g->player;
  auto items =
      vestory::read_ped_outfit(game, plinx::EntityRef{g->sim->world().address(p), g->sim->world().guid(p), p.kind});
  return items ? *items : vestory::ItemList{};
}

// 27 of Jason's pieces and three of the game's; the game has them in memory before the first
// step looks at its wardrobe.
std::vector<gamesim::GameItem> outfit_with(const char* a, uint32_t ca, const char* b, uint32_t cb, const char* c,
                                           uint32_t cc) {
  std::vector<gamesim::GameItem> outfit = jason_outfit(WORN_ITEMS - 3);
  outfit.push_back({add_piece(a, ca), 0});
  outfit.push_back({add_piece(b, cb), 0});
  outfit.push_back({add_piece(c, cc), 0});
  return outfit;
}
// With a sock, a top and a hat.
std::vector<gamesim::GameItem> base_outfit() {
  return outfit_with("BENCH_SOCKS", 0x7b420f92, "BENCH_TOP", 0x5ae6b7f8, "BENCH_HAT", 0x119f1244);
}
// Those replaced by footwear, another top and a mask: the rules keep each of the three.
std::vector<gamesim::GameItem> stripped_outfit() {
  return outfit_with("BENCH_SHOES", 0x777ec6ef, "BENCH_TOP_2", 0x76f0e272, "BENCH_MASK", 0x7505ef42);
}

void start_game(const benchmark::State&) {
  g = std::make_unique<Game>();
  g->player = g->sim->world().spawn_player(gamesim::models::JASON, {0, 0, 0});
  g->model = gamesim::models::JASON;
  g->h.layers.borrow()->enabled = true;
  (void)stripped_outfit();
  g->sim->outfits().wear(g->player, base_outfit());
  g->worn = read_worn();
  g->now = 10000;
  plinx::ModContext ctx(*g->rt, g->sim->now_ms());
  vestory::layers_step(ctx, g->h, g->model, g->worn, g->now);  // the first step takes the baseline
}

void start_stripped(const benchmark::State& state) {
  start_game(state);
  g->sim->outfits().wear(g->player, stripped_outfit());
  g->worn = read_worn();
  g->h.dressing.borrow()->busy = true;  // the dressing of the first judgement is in flight
}

// Each judgement hands its outfit to dressing with this line.
int64_t count_applies() {
  int64_t n = 0;
  for (const std::string& line : gamesim::Host::get().log_texts())
    n += line.find("outfit-layers: applying merged outfit (33 items)") != std::string::npos;
  return n;
}

void stop_game(const benchmark::State&) {
  g->h.tick_task.borrow()->cancel();
  g.reset();
}

void BM_LayersStepUnchanged(benchmark::State& state) {
  for (auto _ : state) {
    g->now += 400;
    plinx::ModContext ctx(*g->rt, g->sim->now_ms());
    vestory::layers_step(ctx, g->h, g->model, g->worn, g->now);
  }
  auto s = g->h.layers.borrow();
  if (!s->baseline || s->baseline->items.size() != WORN_ITEMS) state.SkipWithError("no 30-item baseline");
  if (!s->undo.empty()) state.SkipWithError("the step judged a change");
}
BENCHMARK(BM_LayersStepUnchanged)->Setup(start_game)->Teardown(stop_game)->Iterations(2000);

void BM_LayersStepThreeStripped(benchmark::State& state) {
  for (auto _ : state) {
    g->now += 400;
    plinx::ModContext ctx(*g->rt, g->sim->now_ms());
    vestory::layers_step(ctx, g->h, g->model, g->worn, g->now);
  }
  if (g->worn.size() != WORN_ITEMS) state.SkipWithError("not a 30-item outfit");
  if (g->h.layers.borrow()->undo.size() != 1) state.SkipWithError("the step kept nothing");
  if (count_applies() != state.iterations()) state.SkipWithError("not every step judged the change");
}
BENCHMARK(BM_LayersStepThreeStripped)->Setup(start_stripped)->Teardown(stop_game)->Iterations(500);

void start_browser(const benchmark::State& state) {
  start_game(state);
  for (size_t i = 0; i < LOADED_PIECES; ++i) add_piece("GARMENT_S01_TOP_BENCH_" + std::to_string(i), TOPS);
}

void BM_LayersBrowsePieces2000(benchmark::State& state) {
  size_t rows = 0;
  for (auto _ : state) {
    plinx::ModContext ctx(*g->rt, g->sim->now_ms());
    std::vector<vestory::BrowseEntry> entries = vestory::browse_pieces(ctx, vestory::LayerCategory::Tops);
    g->h.layers.borrow()->browse_entries = std::move(entries);
    plinx::MenuPage page = vestory::build_layers_page(ctx, g->h, vestory::PAGE_LAYERS_PIECES);
    rows = page.rows.size();
    benchmark::DoNotOptimize(page);
  }
  if (rows < LOADED_PIECES) state.SkipWithError("fewer rows than loaded pieces");
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_LayersBrowsePieces2000)->Setup(start_browser)->Teardown(stop_game)->Iterations(5);

}  // namespace
