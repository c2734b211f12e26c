// A minute of play with Outfit Lock on: the product library loaded by the simulator's host in
// the default world, Jason in a 30-item outfit of the game's own pieces under a full lock
// (saved in store.txt before the game starts, as a player's earlier session left it), the
// menu closed, 3750 frames of 16 ms. Every 400 ms the lock reads the outfit and compares it.
//
// Instructions per frame, the library's share split from the simulator's by object file:
//   tests/bench/callgrind.sh --by-object BM_LockedMinuteFrame
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace {

constexpr uint32_t OUTFIT_ITEMS = 30;
constexpr uint64_t START_UP_MS = 3000;  // the restore task (1 s after the world) and the first lock ticks
constexpr uint32_t MINUTE_FRAMES = 60000 / 16;
// Categories the lock treats apart (special outfits pause it), and the attribute kind that
// makes a piece sports wear (which starts the workout switch): left out of the outfit.
constexpr uint32_t SPECIAL_CATEGORIES[] = {0x1fa32872u, 0x93d8d754u, 0x7a4cdfc3u};
constexpr uint32_t SPORTS_KIND = 0xA9473AB4u;

// Jason-fitting pieces of the game's wardrobe, one per category, each in its last variant.
std::vector<gamesim::GameItem> locked_outfit(const gamesim::Wardrobe& wardrobe) {
  std::vector<gamesim::GameItem> items;
  std::vector<uint32_t> categories;
  for (uint32_t piece : wardrobe.catalogue().player_pieces()) {
    const gamesim::PieceInfo& info = *wardrobe.catalogue().find(piece);
    bool sports = std::any_of(info.attributes.begin(), info.attributes.end(),
                              [](const gamesim::PieceAttribute& a) { return a.kind == SPORTS_KIND; });
    if (info.category == 0 || sports || !wardrobe.fits(piece, gamesim::models::JASON) ||
        std::count(std::begin(SPECIAL_CATEGORIES), std::end(SPECIAL_CATEGORIES), info.category) != 0 ||
        std::count(categories.begin(), categories.end(), info.category) != 0)
      continue;
    categories.push_back(info.category);
    items.push_back({piece, info.variants.back()});
    if (items.size() == OUTFIT_ITEMS) break;
  }
  return items;
}

std::string store_text(const std::vector<gamesim::GameItem>& items) {
  std::vector<gamesim::GameItem> sorted = items;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.piece < b.piece; });
  std::string list;
  for (const gamesim::GameItem& i : sorted) {
    char one[32];
    std::snprintf(one, sizeof one, "%s%08x:%u", list.empty() ? "" : ",", i.piece, i.variant);
    list += one;
  }
  return "# Plinx store 1\nvestory.migrated\t1\noutfit_lock.model\tfbf1dae41545b75d\noutfit_lock.items\t" + list +
         "\noutfit_lock.full\ttrue\n";
}

std::unique_ptr<gamesim::Sim> g_sim;
size_t g_reads_before = 0;

void start_locked(const benchmark::State&) {
  g_sim = std::make_unique<gamesim::Sim>();
  std::vector<gamesim::GameItem> outfit = locked_outfit(g_sim->wardrobe());
  g_sim->outfits().wear(*g_sim->world().player(), outfit);
  g_sim->files().write("mods/plinx-outfit-lock/store.txt", store_text(outfit));
  g_sim->load_mod();
  g_sim->advance_ms(START_UP_MS);
  g_reads_before = g_sim->outfits().lives().size();
}
void stop_locked(const benchmark::State&) { g_sim.reset(); }

// One game frame: the game's own step, then the hooked cheat-input function, the tick.
void BM_LockedMinuteFrame(benchmark::State& state) {
  const std::string restored = "restored saved state (" + std::to_string(OUTFIT_ITEMS) + " locked items, full=true";
  if (!g_sim->has_log(restored)) {
    state.SkipWithError("the saved full lock was not put back at start");
    return;
  }
  for (auto _ : state) g_sim->frames(1);
  // The lock read the outfit on its ticks (one game outfit each) and never had to dress.
  size_t reads = g_sim->outfits().lives().size() - g_reads_before;
  if (reads < MINUTE_FRAMES * 16 / 400 - 2) state.SkipWithError("the lock did not read the outfit every 400 ms");
  if (g_sim->has_log("outfit-lock: detected")) state.SkipWithError("the lock saw a change nobody made");
  state.counters["outfit_reads"] = static_cast<double>(reads);
}
BENCHMARK(BM_LockedMinuteFrame)->Setup(start_locked)->Teardown(stop_locked)->Iterations(MINUTE_FRAMES);

}  // namespace
