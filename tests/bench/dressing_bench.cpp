// One whole dressing of the player: the request, the prefetch, the game outfit built and
// streamed over later ticks, put on, and released 2000 ms after delivery. Each iteration runs
// the game's frames and the runtime's ticks until the outfit is released, so the count is the
// dressing's instructions summed over its ticks (with the idle work of those ticks).
//
// The library's share, split from the simulator's by namespace:
//   tests/bench/callgrind.sh --by-namespace BM_DressPlayer
#include <benchmark/benchmark.h>

#include <memory>

#include "mod/shared/dressing.h"
#include "tests/bench/hand_game.h"

namespace {

constexpr size_t OUTFIT_ITEMS = 7;  // a lead's full outfit

struct Game : bench::HandGame {
  vestory::SharedDressing state = vestory::SharedDressing::make();
  vestory::ItemList outfits[2];
};
std::unique_ptr<Game> g;

void start_game(const benchmark::State&) {
  g = std::make_unique<Game>();
  g->sim->world().spawn_player(gamesim::models::JASON, {0, 0, 0});
  // Two outfits of player pieces the game knows, worn in turn.
  const auto& catalogue = gamesim::Catalogue::get();
  size_t n = 0;
  for (uint32_t piece : catalogue.player_pieces()) {
    if (n == 2 * OUTFIT_ITEMS) break;
    g->outfits[n % 2].push_back(vestory::OutfitItem{piece, catalogue.find(piece)->variants.front()});
    ++n;
  }
}
void stop_game(const benchmark::State&) { g.reset(); }

void frame() { g->frame(); }

// Dresses the player in the next outfit and runs frames until the outfit is released; the
// frames it took, or 0 when the dressing went wrong.
size_t dress_once() {
  static size_t round = 0;
  bool done = false, ok = false;
  {
    plinx::ModContext ctx(*g->rt, g->sim->now_ms());
    auto accepted = vestory::dress_ped(ctx, g->state, vestory::DressTarget::player(), g->outfits[round++ % 2],
                                       [&](plinx::ModContext&, plinx::rt::Result<vestory::ItemList> r) {
                                         done = true;
                                         ok = r.ok();
                                       });
    if (!accepted.ok()) return 0;
  }
  size_t frames = 0;
  while (!done) frame(), ++frames;
  for (uint64_t end = g->sim->now_ms() + vestory::RELEASE_DELAY_MS + 20; g->sim->now_ms() < end;) frame(), ++frames;
  return ok && g->sim->outfits().leaks().empty() ? frames : 0;
}

// The first dressing also parses the NPC index and scans the wardrobe once: left out here.
void start_dressed(const benchmark::State& state) {
  start_game(state);
  dress_once();
}

void BM_DressPlayer(benchmark::State& state) {
  size_t frames = 0;
  for (auto _ : state) {
    frames = dress_once();
    if (frames == 0) state.SkipWithError("a dressing went wrong");
  }
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_DressPlayer)->Setup(start_dressed)->Teardown(stop_game)->Iterations(20);

// The same frames and ticks with nothing to dress: the idle share of the count above.
constexpr size_t FRAMES_OF_A_DRESSING = 134;  // as BM_DressPlayer counts them

void BM_FramesWithoutDressing(benchmark::State& state) {
  for (auto _ : state)
    for (size_t i = 0; i < FRAMES_OF_A_DRESSING; ++i) frame();
  state.counters["frames"] = static_cast<double>(FRAMES_OF_A_DRESSING);
}
BENCHMARK(BM_FramesWithoutDressing)->Setup(start_game)->Teardown(stop_game)->Iterations(20);

}  // namespace
