// Catalogue lookups as the menus and notifications make them.
#include <benchmark/benchmark.h>

#include "framework/plinx/i18n.h"
#include "framework/plinx/texts.h"

namespace {

constexpr size_t EN = 0, RU = 6;

void BM_TranslateLastEnglishKey(benchmark::State& state) {
  const auto& set = plinx::mod_catalogs();
  for (auto _ : state) benchmark::DoNotOptimize(plinx::translate(set, EN, "npc.cleared"));
}
BENCHMARK(BM_TranslateLastEnglishKey);

void BM_TranslateMissingKeyFullFallback(benchmark::State& state) {
  const auto& set = plinx::mod_catalogs();
  for (auto _ : state) benchmark::DoNotOptimize(plinx::translate(set, RU, "no.such.key"));
}
BENCHMARK(BM_TranslateMissingKeyFullFallback);

void BM_TranslatePlural(benchmark::State& state) {
  const auto& set = plinx::mod_catalogs();
  for (auto _ : state)
    benchmark::DoNotOptimize(plinx::translate_plural(set, RU, "npc.updated", 22, {{"modified", "5"}}));
}
BENCHMARK(BM_TranslatePlural);

}  // namespace
