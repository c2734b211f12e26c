// Runtime services: the settings parser, the store's file round trip, one log line.
#include <benchmark/benchmark.h>

#include "framework/plinx/storage.h"
#include "framework/rt/config.h"
#include "framework/rt/link.h"
#include "framework/rt/log.h"
#include "sim/files.h"
#include "sim/host.h"

namespace {

// Takes the import page from the sandbox, so the box has to outlive whatever uses the link. The
// benchmarks declare it before their Store, which is therefore destroyed first.
void link_up(gamesim::Sandbox& box) {
  gamesim::HostOptions opts;
  opts.image_base = box.import_page_base();
  gamesim::fill_link_record(PLINX_LINK, opts, gamesim::game_cheat_input_address());
  plinx::rt::record_link_address();
}

// Sections of up to 20 rounds, each round a quoted value with escapes and a trailing comment, then
// a bare 0x value (k = 0 gives 0x1000).
std::string big_toml() {
  std::string text;
  for (int section = 0; text.size() < 65536; ++section) {
    text += "[mod.section" + std::to_string(section) + "]\n";
    for (int k = 0; k < 20 && text.size() < 65536; ++k)
      text += "key_" + std::to_string(k) + " = \"value with \\\"quotes\\\" and \\t tabs " + std::to_string(k) +
              "\" # comment\nbare_" + std::to_string(k) + " = 0x" + std::to_string(1000 + k) + "\n";
  }
  // The size is checked only before a header or round is added, so the text can overshoot. Cutting
  // it gives exactly 64 KiB, and the last line may end midway.
  text.resize(65536);
  return text;
}

void BM_ParsePlinxToml64KiB(benchmark::State& state) {
  std::string text = big_toml();
  for (auto _ : state) {
    auto parsed = plinx::rt::parse_config(text);
    benchmark::DoNotOptimize(parsed.entries.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParsePlinxToml64KiB);

// settings.toml with many sections the reader ignores, each named once in a message.
void BM_SettingsUnknownSections(benchmark::State& state) {
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i) text += "[section" + std::to_string(i) + "]\nkey = 1\n";
  const plinx::rt::ParsedConfig parsed = plinx::rt::parse_config(text);
  for (auto _ : state) {
    // A fresh list each time, shared by both calls below, so messages do not pile up across
    // iterations.
    std::vector<std::string> messages;
    benchmark::DoNotOptimize(plinx::rt::saved_entries(parsed, messages).data());
    plinx::rt::PlinxSettings plinx;
    plinx::rt::SpeechSettings speech;
    plinx::rt::read_framework_settings(parsed.entries, plinx, speech, messages);
    benchmark::DoNotOptimize(messages.data());
  }
}
// Two sizes show how the cost grows: 8000 sections should take about 8 times as long as 1000 if
// the work is linear.
BENCHMARK(BM_SettingsUnknownSections)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

// settings.toml written from a saved list with one key in each of many sections.
void BM_SettingsTomlWrite(benchmark::State& state) {
  std::vector<plinx::rt::ConfigEntry> saved;
  for (int64_t i = 0; i < state.range(0); ++i)
    saved.push_back(plinx::rt::ConfigEntry{"mod.section" + std::to_string(i) + ".key", "value"});
  for (auto _ : state) benchmark::DoNotOptimize(plinx::rt::settings_toml_text(saved).data());
}
BENCHMARK(BM_SettingsTomlWrite)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

// Pair 7 is "outfit_lock.preset.7" with the value "0a1b2c3d:7,deadbeef:0". The last key,
// preset.9999, is the one the load benchmark asks for, so changing the count means changing that
// lookup.
std::vector<std::pair<std::string, std::string>> store_pairs() {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 10000; ++i)
    pairs.emplace_back("outfit_lock.preset." + std::to_string(i), "0a1b2c3d:" + std::to_string(i) + ",deadbeef:0");
  return pairs;
}

void BM_StoreWrite10000Keys(benchmark::State& state) {
  gamesim::Sandbox box;
  link_up(box);
  plinx::Store store("plinx-outfit-lock");
  // Filled once outside the loop, so only write_now is timed.
  for (const auto& [k, v] : store_pairs()) store.set_text_silent(0, k, v);
  for (auto _ : state) benchmark::DoNotOptimize(store.write_now(0).ok());
}
BENCHMARK(BM_StoreWrite10000Keys)->Unit(benchmark::kMillisecond);

void BM_StoreLoad10000Keys(benchmark::State& state) {
  gamesim::Sandbox box;
  link_up(box);
  // The path has to match the name given to Store below, or the lookup would not read this file.
  box.write("mods/plinx-outfit-lock/store.txt", plinx::Store::serialize(store_pairs()));
  for (auto _ : state) {
    // Constructed inside the loop so that no iteration can reuse entries an earlier store had
    // loaded.
    plinx::Store store("plinx-outfit-lock");
    benchmark::DoNotOptimize(store.get_text(0, "outfit_lock.preset.9999"));
  }
}
BENCHMARK(BM_StoreLoad10000Keys)->Unit(benchmark::kMillisecond);

void BM_LogLine(benchmark::State& state) {
  gamesim::Sandbox box;
  link_up(box);
  plinx::rt::log_open(box.game_folder_w() + u"plinx.log");
  gamesim::Host::get().clear_debug();
  for (auto _ : state) {
    plinx::rt::log_line("outfit-lock: restored (clothing)");
    if ((state.iterations() & 1023) == 0) gamesim::Host::get().clear_debug();
  }
  // Moves the log off the sandbox's plinx.log before the box is destroyed at the end of the
  // function.
  plinx::rt::log_open(std::u16string());
}
BENCHMARK(BM_LogLine);

}  // namespace
