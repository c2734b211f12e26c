// The real library inside the simulated game: the frame loop, the virtual clock, another game
// build and hostile game memory, seen from outside.
#include <gtest/gtest.h>

#include <string>

#include "sim/sim.h"

using gamesim::Hostile;
using gamesim::Sim;
using gamesim::SimOptions;

namespace {

class GameScenario : public ::testing::Test {
 protected:
  // The tests compare absolute times such as 1600 ms, which hold only if the clock starts from
  // zero.
  void SetUp() override { gamesim::Host::get().set_time_us(0); }
};

// The time column of the first log line that holds `needle`.
std::string stamp_of(const Sim& sim, const std::string& needle) {
  // A line starts with "[" and a time of ten characters, padded with blanks on the left; the
  // length check keeps substr inside the line. Without a match the result is empty, which equals
  // no stamp.
  for (const std::string& l : sim.log_lines())
    if (l.find(needle) != std::string::npos && l.size() > 12 && l[0] == '[') return l.substr(1, 10);
  return "";
}

// A game function with more arguments than there are argument registers: the entry leaves
// every register and stack slot to the function's own arguments (System V here, Win64 under Wine).
using WideSignature = uint64_t(uint64_t, uint32_t, const char*, int32_t, uint64_t, double, uint16_t, uint64_t);
constexpr gamesim::build::GameFunction<WideSignature> WIDE_FUNCTION{0x00D00040};

struct WideFunction {
  uint32_t calls = 0;
  uint64_t a = 0, e = 0, h = 0;
  uint32_t b = 0;
  const char* c = nullptr;
  int32_t d = 0;
  double f = 0;
  uint16_t g = 0;
  uint64_t handle(uint64_t a_, uint32_t b_, const char* c_, int32_t d_, uint64_t e_, double f_, uint16_t g_,
                  uint64_t h_) {
    ++calls;
    a = a_, b = b_, c = c_, d = d_, e = e_, f = f_, g = g_, h = h_;
    // The result depends on the first and the last argument, so a lost stack slot would show in it
    // too.
    return a_ ^ h_;
  }
};

TEST_F(GameScenario, AGameFunctionReceivesEveryOneOfItsArguments) {
  Sim sim;
  WideFunction wide;
  // The call below goes through a plain function pointer without an object; bind ties the address
  // to `wide`, which therefore has to live as long as the calls.
  sim.image().bind<WIDE_FUNCTION, &WideFunction::handle>(&wide);
  auto fn = reinterpret_cast<WideSignature*>(sim.image().base() + WIDE_FUNCTION.offset);
  const char* text = "fourth register free";
  // Seven of the eight arguments are integers or pointers, and System V has six registers for
  // those, so h travels on the stack. Win64 passes four arguments in registers, which puts e to h
  // on the stack.
  uint64_t r =
      fn(0x1111222233334444ull, 0xDEADBEEFu, text, -7, 0x5555666677778888ull, 2.5, 0xBEEF, 0x9999AAAABBBBCCCCull);
  EXPECT_EQ(1u, wide.calls);
  EXPECT_EQ(0x1111222233334444ull, wide.a);
  EXPECT_EQ(0xDEADBEEFu, wide.b);
  EXPECT_EQ(text, wide.c);
  EXPECT_EQ(-7, wide.d);
  EXPECT_EQ(0x5555666677778888ull, wide.e);
  EXPECT_EQ(2.5, wide.f);
  EXPECT_EQ(0xBEEFu, wide.g);
  EXPECT_EQ(0x9999AAAABBBBCCCCull, wide.h);
  EXPECT_EQ(0x1111222233334444ull ^ 0x9999AAAABBBBCCCCull, r);
}

TEST_F(GameScenario, EachFrameCallsTheHookOnceAndMovesTheClock) {
  Sim sim;
  gamesim::ModCopy& mod = sim.load_mod();
  uint64_t calls = mod.game_calls();
  // A frame lasts 16 ms until set_frame_ms changes it, so 100 of them make the 1600 ms below.
  sim.frames(100);
  EXPECT_EQ(calls + 100, mod.game_calls()) << "the hook passes every frame on to the game";
  EXPECT_EQ(1600u, sim.now_ms());
  EXPECT_EQ("     0.000", stamp_of(sim, "Plinx 0.2.26-beta.4 running plinx-outfit-lock 0.5.14"));
  EXPECT_TRUE(sim.has_log("game timestamp 0x6af783d4"));

  sim.set_frame_ms(33);
  sim.advance_ms(100);  // 33, 33, 33 and 1
  EXPECT_EQ(calls + 104, mod.game_calls());
  EXPECT_EQ(1700u, sim.now_ms());
  EXPECT_EQ(0, mod.unload());
  // 1700 ms on the game's clock less the 16 ms before the mod's start gives 1.684 s.
  EXPECT_EQ("     1.684", stamp_of(sim, "] unloaded")) << "started at the first frame, 16 ms in";
}

TEST_F(GameScenario, LogLinesBelongToTheirOwnGame) {
  {
    // The block ends the first game before the second is made; the second log must then be empty
    // although both games run in one process.
    Sim first;
    first.load_mod();
    first.frames(2);
    ASSERT_TRUE(first.has_log("running plinx-outfit-lock"));
  }
  Sim second;
  EXPECT_TRUE(second.log_lines().empty());
  second.frames(5);
  EXPECT_TRUE(second.log_lines().empty()) << "no mod loaded: the game runs alone";
  second.load_mod();
  second.frames(1);
  EXPECT_TRUE(second.has_log("running plinx-outfit-lock"));
}

TEST_F(GameScenario, AnotherBuildRunsOnWithItsStampInTheBanner) {
  SimOptions o;
  o.build_stamp = 0x6B12C0DE;
  o.image.all_guards_broken = true;
  Sim sim(o);
  gamesim::ModCopy& mod = sim.load_mod();
  uint64_t calls = mod.game_calls();
  sim.frames(300);
  EXPECT_TRUE(sim.has_log("game timestamp 0x6b12c0de"));
  EXPECT_EQ(calls + 300, mod.game_calls());
  EXPECT_EQ(0, mod.unload());
  EXPECT_TRUE(sim.world().protocol_errors().empty());
}

TEST_F(GameScenario, HostileGameMemoryNeverStopsTheMod) {
  const Hostile all[] = {Hostile::PedPoolUnmapped, Hostile::PedPoolGuardPage,  Hostile::PedStorageFreed,
                         Hostile::PlayerGuardPage, Hostile::CutscenesUnmapped, Hostile::SceneListGuardPage};
  for (Hostile h : all) {
    // A new game for each case, with one fault in it, so a failure points to a single kind of bad
    // memory.
    SimOptions o;
    o.hostile = {h};
    Sim sim(o);
    gamesim::ModCopy& mod = sim.load_mod();
    sim.world().set_wanted_level(2);
    sim.world().start_cutscene(0);
    sim.advance_ms(5000);
    EXPECT_EQ(0, mod.unload()) << "hostile case " << int(h);
    EXPECT_TRUE(sim.has_log("] unloaded"));
    EXPECT_TRUE(sim.world().protocol_errors().empty());
  }
}

// The game image as the library meets it, on either platform: command stubs, the internal
// function and the region query behind the import slots (kernel32's own under Windows).
TEST_F(GameScenario, ImageEntriesAndImportSlotsBehaveAsTheGamesOwn) {
  Sim sim;
  gamesim::World& w = sim.world();
  gamesim::EntityId jason = *w.player();
  gamesim::World::Handle h = w.handle_of(jason);
  // The handle goes in as two arguments, id and tag; the 2 and the 1 in the context are the
  // argument and result counts.
  uint64_t args[32] = {h.id, h.tag};
  uint64_t results[8] = {};
  gamesim::CallContext ctx{args, results, 2, 1};
  auto command =
      reinterpret_cast<void (*)(gamesim::CallContext*)>(sim.image().base() + gamesim::build::CMD_HANDLE_ENTITY.offset);
  command(&ctx);
  EXPECT_EQ(w.address(jason), results[0]);
  // No mod is loaded here, so the direct call is the single one counted.
  EXPECT_EQ(1u, w.command_calls(gamesim::build::CMD_HANDLE_ENTITY));

  w.set_wanted_level(5);
  auto set_wanted = reinterpret_cast<void (*)(uint64_t, int32_t, uint32_t)>(sim.image().base() +
                                                                            gamesim::build::FN_SET_WANTED_LEVEL.offset);
  set_wanted(w.address(jason), 0, 0);  // without the flags for an immediate reset it fades
  // Fading takes time: right after the call the level is still 5, and 2000 ms later it is 0. With
  // WANTED_RESET_FLAGS the new level is there at once.
  EXPECT_EQ(5, w.wanted_level());
  sim.advance_ms(2000);
  EXPECT_EQ(0, w.wanted_level());
  set_wanted(w.address(jason), 3, gamesim::build::WANTED_RESET_FLAGS);
  EXPECT_EQ(3, w.wanted_level());

  using Query = uint64_t (*)(void*, const void*, void*, uint64_t);
  using Current = void* (*)();
  auto query = reinterpret_cast<Query>(sim.image().import_slot(gamesim::build::IMPORT_VIRTUAL_QUERY_EX));
  auto current = reinterpret_cast<Current>(sim.image().import_slot(gamesim::build::IMPORT_GET_CURRENT_PROCESS));
  ASSERT_TRUE(query && current);
  // Laid out like the 48-byte MEMORY_BASIC_INFORMATION of 64-bit Windows, with its padding written
  // out; the query has to return exactly that size.
  struct Info {
    uint64_t base, allocation_base;
    uint32_t allocation_protect, pad0;
    uint64_t size;
    uint32_t state, protect, type, pad1;
  };
  auto ask = [&](uint64_t address) {
    Info info{};
    EXPECT_EQ(sizeof info, query(current(), reinterpret_cast<const void*>(address), &info, sizeof info));
    return info;
  };
  // The address need not be the start of a page, and a query does not touch the memory, so the
  // guard flag is still there to be seen.
  Info guard = ask(sim.image().bad_memory(gamesim::BadMemory::GuardPage) + 12);
  EXPECT_EQ(plinx::winabi::WIN_MEM_COMMIT, guard.state);
  EXPECT_EQ(plinx::winabi::WIN_PAGE_READWRITE | plinx::winabi::WIN_PAGE_GUARD, guard.protect);
  Info unmapped = ask(sim.image().bad_memory(gamesim::BadMemory::Unmapped));
  EXPECT_NE(plinx::winabi::WIN_MEM_COMMIT, unmapped.state);
  Info code = ask(sim.image().base() + gamesim::build::CMD_PED_MATCHES.offset);
  EXPECT_EQ(plinx::winabi::WIN_MEM_COMMIT, code.state);
  EXPECT_EQ(plinx::winabi::WIN_PAGE_EXECUTE_READ, code.protect);
  EXPECT_LE(code.base, sim.image().base() + gamesim::build::CMD_PED_MATCHES.offset);
  Info slots = ask(sim.image().base() + gamesim::build::IMPORT_SLOTS[0]);
  EXPECT_EQ(plinx::winabi::WIN_PAGE_READONLY, slots.protect);

  sim.world().free_pool_storage(gamesim::build::KIND_PED);
  // Freed storage keeps its address range, so the ped's address can still be asked about and
  // answers reserved instead of committed.
  Info freed = ask(w.address(jason));
  EXPECT_EQ(plinx::winabi::WIN_MEM_RESERVE, freed.state) << "decommitted";
  EXPECT_TRUE(w.protocol_errors().empty());
}

// VirtualAlloc behind its import slot, as the game's own import (fixed addresses included).
TEST_F(GameScenario, VirtualAllocSlotReservesAndCommitsLikeWindows) {
  Sim sim;
  using Alloc = void* (*)(void*, uint64_t, uint32_t, uint32_t);
  auto alloc = reinterpret_cast<Alloc>(sim.image().import_slot(gamesim::build::IMPORT_VIRTUAL_ALLOC));
  ASSERT_NE(nullptr, alloc);
  constexpr uint32_t COMMIT = 0x1000, RESERVE = 0x2000;
  // A fixed address known to be free: found by reserving and letting go of it.
  void* probe = gamesim::map_pages(262144 + 65536, gamesim::Access::Reserved);
  gamesim::unmap_pages(probe, 262144 + 65536);
  // Windows places reservations on 64 KiB boundaries, so the address is rounded up: 0x12341000 +
  // 0xFFFF = 0x12350FFF, and clearing the low 16 bits gives 0x12350000. The extra 65536 bytes
  // probed above keep the 262144 wanted inside the range found free.
  void* const fixed = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(probe) + 0xFFFF) & ~uintptr_t{0xFFFF});
  void* p = alloc(fixed, 262144, COMMIT | RESERVE, plinx::winabi::WIN_PAGE_READWRITE);
  ASSERT_EQ(fixed, p);
  // Writes the last byte, 262144 - 1, to show that the end of the block is committed; volatile
  // keeps the store from being dropped.
  static_cast<volatile uint8_t*>(p)[262143] = 1;
  // 5000 lies in the second page, which runs from 4096 to 8191. The answer starts at that page and
  // goes on to the end of the block: 262144 - 4096 = 258048 bytes.
  auto r = gamesim::query_region(reinterpret_cast<uint64_t>(p) + 5000);
  ASSERT_TRUE(r);
  EXPECT_EQ(reinterpret_cast<uint64_t>(p) + 4096, r->base) << "from the page asked about";
  EXPECT_EQ(262144u - 4096, r->size);
  EXPECT_EQ(reinterpret_cast<uint64_t>(p), r->allocation_base);
  EXPECT_EQ(plinx::winabi::WIN_MEM_COMMIT, r->state);
  EXPECT_EQ(plinx::winabi::WIN_PAGE_READWRITE, r->protect);
  EXPECT_EQ(nullptr, alloc(fixed, 4096, COMMIT | RESERVE, plinx::winabi::WIN_PAGE_READWRITE)) << "the address is taken";

  void* reserved = alloc(nullptr, 65536, RESERVE, plinx::winabi::WIN_PAGE_READWRITE);
  ASSERT_NE(nullptr, reserved);
  EXPECT_EQ(plinx::winabi::WIN_MEM_RESERVE, gamesim::query_region(reinterpret_cast<uint64_t>(reserved))->state);
  uint8_t* second_page = static_cast<uint8_t*>(reserved) + 4096;
  EXPECT_EQ(second_page, alloc(second_page, 4096, COMMIT, plinx::winabi::WIN_PAGE_READWRITE));
  auto c = gamesim::query_region(reinterpret_cast<uint64_t>(second_page));
  EXPECT_EQ(plinx::winabi::WIN_MEM_COMMIT, c->state);
  EXPECT_EQ(reinterpret_cast<uint64_t>(second_page), c->base);
  // One page long, because the neighbours on both sides are still only reserved and a region ends
  // where the state changes.
  EXPECT_EQ(4096u, c->size);
  second_page[10] = 7;
  EXPECT_EQ(plinx::winabi::WIN_MEM_RESERVE, gamesim::query_region(reinterpret_cast<uint64_t>(reserved))->state);
  gamesim::unmap_pages(p, 262144);
  gamesim::unmap_pages(reserved, 65536);
}

// A set handle the game never gave out is the mod's fault, named with the call.
TEST_F(GameScenario, UnknownSetHandlesAreProtocolErrors) {
  Sim sim;
  gamesim::Wardrobe& w = sim.wardrobe();
  // An unknown handle gives 0, and the error is kept with the wardrobe, in call order and with the
  // handle in hex.
  EXPECT_EQ(0, w.set_loaded(0x12AB));
  w.set_release(0x12AB);
  EXPECT_EQ((std::vector<std::string>{"set_loaded: no request 12AB", "set_release: no request 12AB"}),
            w.protocol_errors());
}

}  // namespace
