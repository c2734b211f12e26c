// Catalogue lookups as the menus and notifications make them.
#include <benchmark/benchmark.h>

#include "framework/plinx/i18n.h"
#include "framework/plinx/texts.h"

namespace {

// Passed to the lookups as the language, by position in the catalogue set, so they depend on the
// set's order.
constexpr size_t EN = 0, RU = 6;

void BM_TranslateLastEnglishKey(benchmark::State& state) {
  // Fetched before the loop, so the timing covers the lookup alone.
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
  // In Russian 22 takes the plural form of 2, not of 12 or 5.
  for (auto _ : state)
    benchmark::DoNotOptimize(plinx::translate_plural(set, RU, "npc.updated", 22, {{"modified", "5"}}));
}
BENCHMARK(BM_TranslatePlural);

// Opening braces that no closing brace follows: copied as they are, once.
void BM_FillUnmatchedBraces(benchmark::State& state) {
  const std::string text(std::size_t(state.range(0)), '{');
  const plinx::TextArg args[] = {{"name", "value"}};
  for (auto _ : state) benchmark::DoNotOptimize(plinx::fill_placeholders(text, args).data());
}
// The second length is eight times the first: linear work takes about 8 times as long, quadratic
// about 64.
BENCHMARK(BM_FillUnmatchedBraces)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace
