// The game interface against a simulated game: the nearby-ped scan over a full-size ped pool,
// the entity check, the readable-memory check and the cost of calling a command.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "framework/plinx/game.h"
#include "framework/rt/command.h"
#include "framework/rt/link.h"
#include "sim/sim.h"

namespace {

namespace build = plinx::rt::build;
using plinx::GameAccess;
constexpr build::GameCommand TRIVIAL_COMMAND{0x00D00000};  // a scratch entry no binding uses
constexpr uint32_t LIVE_PEDS = 300;

struct Trivial {
  void handle(gamesim::CallContext* ctx) { ctx->results[0] = ctx->arg_count; }
} trivial;

// One game for every benchmark: a 131072-slot ped pool with 300 live peds scattered over it.
gamesim::Sim& game() {
  static std::unique_ptr<gamesim::Sim> sim = [] {
    gamesim::SimOptions o;
    o.default_world = false;
    o.world.pool_slots[build::KIND_PED] = build::POOL_MAX_SLOTS;
    auto s = std::make_unique<gamesim::Sim>(o);
    gamesim::World& w = s->world();
    w.spawn_player(gamesim::models::JASON, {0, 0, 0});
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-150.0f, 150.0f);
    std::vector<gamesim::EntityId> fillers;
    for (uint32_t i = 0; i < LIVE_PEDS; ++i) {
      w.spawn_ped(gamesim::models::STREET_MALE, {coord(rng), coord(rng), coord(rng) / 10});
      for (uint32_t k = rng() % 800; k > 0; --k) fillers.push_back(w.spawn_ped(0, {}));
    }
    for (gamesim::EntityId f : fillers) w.remove(f);
    s->image().bind<TRIVIAL_COMMAND, &Trivial::handle>(&trivial);
    return s;
  }();
  gamesim::fill_link_record(PLINX_LINK, sim->host_options(), gamesim::game_cheat_input_address());
  plinx::rt::record_link_address();
  return *sim;
}

void BM_PedsNear(benchmark::State& state) {
  game();
  size_t found = 0;
  for (auto _ : state) {
    auto near = GameAccess().peds_near({0, 0, 0}, static_cast<float>(state.range(0)));
    found = near.size();
    benchmark::DoNotOptimize(near.data());
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_PedsNear)->Arg(50)->Arg(100000);

// The floor: one pass over the same flag words, noting the slots in use. Not inlined, so that
// callgrind can count it alone (--toggle-collect='*bare_flag_walk*').
__attribute__((noinline)) void bare_flag_walk(const uint32_t* flags, uint32_t count, uint32_t mask,
                                              std::vector<uint32_t>& live) {
  live.clear();
  const uint32_t* end = flags + count;
  for (const uint32_t* p = flags; p != end; ++p)
    if ((*p & mask) == mask) live.push_back(static_cast<uint32_t>(p - flags));
}

void BM_BareFlagLoop(benchmark::State& state) {
  game();
  plinx::rt::ReadableCache cache;
  auto pool = plinx::rt::read_pool(build::KIND_PED, cache);
  const uint32_t* flags = reinterpret_cast<const uint32_t*>(pool->flags);
  const uint32_t mask = pool->in_use_mask, count = pool->count;
  std::vector<uint32_t> live;
  live.reserve(count);
  for (auto _ : state) {
    bare_flag_walk(flags, count, mask, live);
    benchmark::DoNotOptimize(live.data());
  }
  state.counters["live"] = static_cast<double>(live.size());
}
BENCHMARK(BM_BareFlagLoop);

void BM_AllPeds(benchmark::State& state) {
  game();
  for (auto _ : state) benchmark::DoNotOptimize(GameAccess().all_peds().size());
}
BENCHMARK(BM_AllPeds);

// The check as the first question of a step: a fresh readable-region cache per check.
void BM_EntityCheckFresh(benchmark::State& state) {
  gamesim::Sim& sim = game();
  uint64_t player = sim.world().address(*sim.world().player());
  for (auto _ : state) {
    plinx::rt::ReadableCache step;
    benchmark::DoNotOptimize(plinx::rt::entity_guid(build::KIND_PED, player, step).guid);
  }
}
BENCHMARK(BM_EntityCheckFresh);

// The same check inside a loop that shares one cache.
void BM_EntityCheckShared(benchmark::State& state) {
  gamesim::Sim& sim = game();
  uint64_t player = sim.world().address(*sim.world().player());
  plinx::rt::ReadableCache cache;
  for (auto _ : state) benchmark::DoNotOptimize(plinx::rt::entity_guid(build::KIND_PED, player, cache).guid);
}
BENCHMARK(BM_EntityCheckShared);

void BM_IsReadableCached(benchmark::State& state) {
  gamesim::Sim& sim = game();
  plinx::rt::ReadableCache cache;
  uint64_t at = sim.image().base() + build::POOLS[0].place;
  for (auto _ : state) benchmark::DoNotOptimize(cache.is_readable(at, 8));
}
BENCHMARK(BM_IsReadableCached);

// One region query through the import slot (the simulator's VirtualQueryEx look-alike).
void BM_IsReadableUncached(benchmark::State& state) {
  gamesim::Sim& sim = game();
  uint64_t at = sim.image().base() + build::POOLS[0].place;
  for (auto _ : state) {
    plinx::rt::ReadableCache cache;
    benchmark::DoNotOptimize(cache.is_readable(at, 8));
  }
}
BENCHMARK(BM_IsReadableUncached);

void BM_CallCommand(benchmark::State& state) {
  game();
  for (auto _ : state) {
    plinx::rt::CommandArgs args;
    args.push_u32(1).push_u64(2).push_handle({3, 4});
    benchmark::DoNotOptimize(plinx::rt::call_command(TRIVIAL_COMMAND, args, 1).u64());
  }
}
BENCHMARK(BM_CallCommand);

// The floor for a command: the same handler called directly through the image's stub.
void BM_CallStubDirect(benchmark::State& state) {
  gamesim::Sim& sim = game();
  auto stub = reinterpret_cast<void (*)(gamesim::CallContext*)>(sim.image().base() + TRIVIAL_COMMAND.offset);
  uint64_t args[4] = {1, 2, 3, 4};
  uint64_t results[8] = {};
  gamesim::CallContext ctx{args, results, 4, 1};
  for (auto _ : state) {
    stub(&ctx);
    benchmark::DoNotOptimize(results[0]);
  }
}
BENCHMARK(BM_CallStubDirect);

}  // namespace
