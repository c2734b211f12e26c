// Outfit data: the built-in NPC clothing index, piece categories, and saved outfit texts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "mod/shared/npc_index.h"
#include "mod/shared/outfit.h"
#include "mod/shared/piece_index.h"

using namespace vestory;

namespace {

// A fixed sequence, so that every run measures the same data.
struct Lcg {
  uint64_t s = 0x9e3779b97f4a7c15;
  uint32_t next() {
    s = s * 6364136223846793005 + 1442695040888963407;
    return static_cast<uint32_t>(s >> 32);
  }
};

constexpr CategoryHash CATEGORIES[] = {0x485ee834, 0x1b3e549c, 0x1d4c528a, 0x777ec6ef,
                                       0x119f1244, 0x768bc00a, 0x25584db6};
constexpr uint32_t SPORTS_KIND = 0xa9473ab4;
constexpr uint32_t SPORTS_TAG = 0x34355b73;

// One parse of the block the library carries; also reports what the parsed index keeps.
void BM_ParseNpcIndex(benchmark::State& state) {
  size_t bytes = 0, pieces = 0;
  for (auto _ : state) {
    NpcClothingIndex index = parse_npc_index(builtin_npc_block());
    bytes = index.sets.capacity() * sizeof(NpcSet) + index.pieces.capacity() * sizeof(NpcPieceRecord);
    pieces = index.pieces.size();
    benchmark::DoNotOptimize(index);
  }
  state.counters["index_bytes"] = static_cast<double>(bytes);
  state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_ParseNpcIndex)->Unit(benchmark::kMillisecond)->Iterations(20);

// One lookup; half of the pieces are in the index, half are not.
void BM_NpcLookup(benchmark::State& state) {
  static const NpcClothingIndex index = parse_npc_index(builtin_npc_block());
  std::vector<uint32_t> pieces;
  Lcg lcg;
  for (int i = 0; i < 512; ++i)
    pieces.push_back(i % 2 ? lcg.next() : index.pieces[lcg.next() % index.pieces.size()].piece);
  size_t i = 0, found = 0;
  for (auto _ : state) {
    found += npc_lookup(index, pieces[i++ % pieces.size()]) != nullptr;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_NpcLookup)->Iterations(200000);

// 20,000 records: categories, parent chains of up to 3, a sports tag on some, a few variants.
Registry make_registry(std::vector<uint32_t>& pieces) {
  Registry registry;
  Lcg lcg;
  while (registry.size() < 20000) {
    uint32_t piece = lcg.next();
    RegistryRecord record;
    if (!pieces.empty() && lcg.next() % 4 == 0) record.parent = pieces[lcg.next() % pieces.size()];
    else record.category = CATEGORIES[lcg.next() % std::size(CATEGORIES)];
    record.variants = {0, 1, 2};
    record.attributes.push_back({lcg.next() % 8 == 0 ? SPORTS_KIND : lcg.next(), {lcg.next(), SPORTS_TAG}});
    if (registry.emplace(piece, std::move(record)).second) pieces.push_back(piece);
  }
  return registry;
}

struct IndexFixture {
  std::vector<uint32_t> registry_pieces;
  Registry registry = make_registry(registry_pieces);
  RegistryReader read = [this] { return std::optional<Registry>(registry); };  // a copy, like a real read
  PieceIndex index;
  std::vector<uint32_t> outfit;  // 10 from the registry, 10 from the NPC index, 10 in neither

  IndexFixture() {
    const NpcClothingIndex& npc = index.npc_index();  // parsed once, outside the measurement
    Lcg lcg;
    for (int i = 0; i < 10; ++i) {
      outfit.push_back(registry_pieces[lcg.next() % registry_pieces.size()]);
      outfit.push_back(npc.pieces[lcg.next() % npc.pieces.size()].piece);
      outfit.push_back(lcg.next());
    }
  }
  void forget() {
    index.category_of.clear();
    index.sports.clear();
    index.unresolved.clear();
    index.scanned = false;
  }
};

// The first sight of an outfit: the registry read and scanned, then the 30 pieces looked up.
// Each iteration also clears what the previous one learnt.
void BM_IndexPiecesFirst(benchmark::State& state) {
  IndexFixture f;
  for (auto _ : state) {
    f.forget();
    f.index.index_pieces(f.outfit, f.read);
    benchmark::DoNotOptimize(f.index.category_of.size());
  }
}
BENCHMARK(BM_IndexPiecesFirst)->Unit(benchmark::kMillisecond)->Iterations(20);

// A tick's call once the 30 pieces are known or unresolved: no registry read.
void BM_IndexPiecesKnown(benchmark::State& state) {
  IndexFixture f;
  f.index.index_pieces(f.outfit, f.read);
  f.index.now = RESCAN_INTERVAL_MS;
  f.index.index_pieces(f.outfit, f.read);  // the pieces in neither source become unresolved
  for (auto _ : state) {
    f.index.index_pieces(f.outfit, f.read);
    benchmark::DoNotOptimize(f.index.category_of.size());
  }
}
BENCHMARK(BM_IndexPiecesKnown)->Iterations(20000);

ItemList outfit_items() {
  ItemList items;
  Lcg lcg;
  for (int i = 0; i < 30; ++i) items.push_back({lcg.next(), lcg.next() % 16});
  std::sort(items.begin(), items.end());
  return items;
}

void BM_FormatItems(benchmark::State& state) {
  const ItemList items = outfit_items();
  for (auto _ : state) benchmark::DoNotOptimize(format_items(items));
}
BENCHMARK(BM_FormatItems)->Iterations(20000);

void BM_ParseItems(benchmark::State& state) {
  const std::string text = format_items(outfit_items());
  for (auto _ : state) benchmark::DoNotOptimize(parse_items(text));
}
BENCHMARK(BM_ParseItems)->Iterations(20000);

}  // namespace
