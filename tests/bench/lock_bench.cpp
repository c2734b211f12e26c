// One run of the shared tick task with Outfit Lock's full lock on, the player in a 30-item
// outfit and nothing changed since the snapshot: the outfit read, the classification lookups,
// the kept pieces and change groups, the character check and the enforcement comparison.
//
// The library's share, split from the simulator's by namespace:
//   tests/bench/callgrind.sh --by-namespace BM_LockTickUnchanged
#include <benchmark/benchmark.h>

#include <memory>

#include "mod/holders.h"
#include "mod/lock/lock.h"
#include "mod/shell.h"
#include "tests/bench/hand_game.h"

namespace {

constexpr size_t WORN_ITEMS = 30;

struct Game : bench::HandGame {
  vestory::Holders h;
};
std::unique_ptr<Game> g;

void start_game(const benchmark::State&) {
  g = std::make_unique<Game>();
  gamesim::EntityId player = g->sim->world().spawn_player(gamesim::models::JASON, {0, 0, 0});
  // Player pieces that fit Jason, one of each.
  const auto& catalogue = gamesim::Catalogue::get();
  std::vector<gamesim::GameItem> worn;
  for (uint32_t piece : catalogue.player_pieces()) {
    const gamesim::PieceInfo* info = catalogue.find(piece);
    if (worn.size() == WORN_ITEMS) break;
    if (info->category != 0 && (info->leads & gamesim::LEAD_JASON) != 0)
      worn.push_back({piece, info->variants.front()});
  }
  g->sim->outfits().wear(player, worn);
  plinx::ModContext ctx(*g->rt, g->sim->now_ms());
  (void)vestory::snapshot_current(ctx, g->h);
  {
    auto lock = g->h.lock.borrow();
    lock->full = true;
    lock->clothing_only = true;
  }
  vestory::run_tick_task(ctx, g->h);  // the first run classifies the pieces
}
void stop_game(const benchmark::State&) { g.reset(); }

void BM_LockTickUnchanged(benchmark::State& state) {
  for (auto _ : state) {
    plinx::ModContext ctx(*g->rt, g->sim->now_ms());
    vestory::run_tick_task(ctx, g->h);
  }
  auto lock = g->h.lock.borrow();
  if (!lock->snapshot || lock->snapshot->items.size() != WORN_ITEMS) state.SkipWithError("no 30-item snapshot");
  if (g->h.dressing.borrow()->generation != 0) state.SkipWithError("the lock dressed the player");
}
BENCHMARK(BM_LockTickUnchanged)->Setup(start_game)->Teardown(stop_game)->Iterations(2000);

}  // namespace
