// Command calls, the readable-memory check, the build guard and the entity check, against a
// real simulated game image.
#include "framework/rt/command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "framework/rt/link.h"
#include "sim/sim.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

namespace plinx::rt {
namespace {

using gamesim::Access;
using gamesim::EntityId;
using gamesim::Sim;
using gamesim::SimOptions;
using gamesim::Vec3;
namespace models = gamesim::models;

// Each question in a step of its own, as separate steps of the tick would ask it.
bool matches_now(std::span<const build::Guard> guards) {
  // A cache remembers regions and matched guards for one step. A new one for each question makes
  // the answer reflect memory as it is now, even after the test has changed it.
  ReadableCache cache;
  return code_matches(guards, cache);
}
// The kind picks the pool in which the address is looked up; an address from another pool comes
// back as not alive.
EntityCheck guid_now(uint8_t kind, uint64_t address) {
  ReadableCache cache;
  return entity_guid(kind, address, cache);
}
std::optional<EntityRef> ref_now(uint8_t kind, uint64_t address) {
  ReadableCache cache;
  return entity_ref(kind, address, cache);
}
bool alive_now(const EntityRef& e) {
  ReadableCache cache;
  return entity_alive(e, cache);
}
Result<ScriptHandle> handle_now(const EntityRef& e) {
  ReadableCache cache;
  return script_handle(e, cache);
}

// A scratch entry in the text section that no binding uses.
constexpr build::GameCommand TEST_COMMAND{0x00D00000};

// Every test gets its own simulated game, and the link record is filled again for it. Tests that
// need other options call boot a second time, which discards the first game and whatever was bound
// to its image.
class GameFixture : public ::testing::Test {
 protected:
  void boot(SimOptions options = {}) {
    // Assigning the new Sim alone would construct it while the old one still existed, so the old
    // one is destroyed first.
    sim.reset();  // one game process at a time
    sim = std::make_unique<Sim>(std::move(options));
    // The library reaches the host through this record, so it is refilled from the new Sim's
    // options on each boot, and its address is recorded after that.
    gamesim::fill_link_record(PLINX_LINK, sim->host_options(), gamesim::game_cheat_input_address());
    record_link_address();
  }
  void SetUp() override { boot(); }
  void TearDown() override {
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(sim->world().protocol_errors().empty()) << sim->world().protocol_errors().front();
    // The game goes away after its errors were read, since the list belongs to its world.
    sim.reset();
  }
  gamesim::World& world() { return sim->world(); }
  std::unique_ptr<Sim> sim;
};

// ---- The argument block ----

TEST(CommandArgs, ValuesTakeWholeSlotsAsTheScriptMachineLaysThemOut) {
  // Seven pushes fill eight slots, because a handle takes two. Narrow values are zero-extended, so
  // -1 becomes 0x00000000FFFFFFFF and not all ones. A pair puts its first value in the low half,
  // and a float stores its bit pattern in the low half, 0x3FC00000 for 1.5.
  int marker = 0;
  CommandArgs a;
  a.push_i32(-1).push_u32(0x80000000u).push_pair(0x11223344u, 0xAABBCCDDu).push_handle({0x1234567890ull, 0xFEEDu});
  a.push_address(&marker).push_f32(1.5f).push_u64(0xFFFFFFFFFFFFFFFFull);
  const uint64_t want[] = {0x00000000FFFFFFFFull,
                           0x80000000ull,
                           0xAABBCCDD11223344ull,
                           0x1234567890ull,
                           0xFEEDull,
                           reinterpret_cast<uintptr_t>(&marker),
                           0x3FC00000ull,
                           0xFFFFFFFFFFFFFFFFull};
  ASSERT_EQ(std::size(want), a.count());
  for (uint32_t i = 0; i < a.count(); ++i) EXPECT_EQ(want[i], a.slots()[i]) << "slot " << i;
}

// EXPECT_DEATH matches its pattern against the child's stderr, while the panic text goes to the
// simulated debugger output. This replacement for the abort cell copies the lines across before it
// ends the process.
[[noreturn]] void print_debug_and_abort() {
  for (const std::string& l : gamesim::Host::get().debug_lines()) std::fputs(l.c_str(), stderr);
  std::abort();
}

TEST(CommandArgsDeathTest, MoreThanThirtyTwoSlotsStops) {
  // 32 slots is the largest block that fits. The 33rd push stops the process, and so does a handle
  // pushed after 31, as it needs two slots and one is left.
  auto fill = [](uint32_t slots) {
    CommandArgs a;
    for (uint32_t i = 0; i < slots; ++i) a.push_u32(i);
    return a;
  };
  EXPECT_EQ(32u, fill(32).count());
  // The panic goes to the debugger output and then to the abort cell: show it on stderr.
  auto setup = [] {
    // The setup runs inside the death statement, so the swapped abort cell exists in the dying
    // child and the test process keeps its own.
    gamesim::HostOptions o;
    gamesim::fill_link_record(PLINX_LINK, o, gamesim::game_cheat_input_address());
    record_link_address();
    // CELL_ABORT is a byte offset; taking off 48 and dividing by 8 turns it into an index into the
    // array of eight-byte cells.
    gamesim::Host::get().cell_words[(CELL_ABORT - 48) / 8] = reinterpret_cast<void*>(&print_debug_and_abort);
  };
  EXPECT_DEATH(
      {
        setup();
        fill(33);
      },
      "too many command arguments");
  // A handle is never split over the end of the block.
  EXPECT_DEATH(
      {
        setup();
        fill(31).push_handle({1, 2});
      },
      "too many command arguments");
}

TEST(CommandResults, ReadersTakeTheirWidthOfTheFirstSlots) {
  CommandResults r;
  r.slot[0] = 0x100000000ull;  // low 32 bits clear: a no
  EXPECT_FALSE(r.yes_no());
  r.slot[0] = 0xFFFFFFFFFFFFFFFFull;
  EXPECT_TRUE(r.yes_no());
  // The narrow readers take the low bits and then apply their own sign, so the same all-ones slot
  // is -1 as i32 and i16 but 0xFFFF as u16.
  EXPECT_EQ(-1, r.i32());
  EXPECT_EQ(0xFFFFu, r.u16());
  EXPECT_EQ(-1, r.i16());
  r.slot[0] = 0x0000000712345678ull;
  EXPECT_EQ(0x12345678u, r.u32());
  // A handle takes all 64 bits of the first slot but the low 32 of the second, so the high half
  // set here must not show up in the tag.
  r.slot[1] = 0xDEADBEEF00000042ull;
  EXPECT_EQ((ScriptHandle{0x0000000712345678ull, 0x42}), r.handle());
}

// ---- Calling a handler ----

struct Seen {
  // The fields describe the latest call, while this count runs on over all of them. The test sets
  // the answer before the call and reads the rest after it.
  uint32_t calls = 0;
  uint32_t arg_count = 0;
  uint32_t result_slots = 0;
  uint64_t args[4] = {};
  // These are copied before the handler writes its results, so they show what the caller had put
  // in the block.
  uint64_t results_on_entry[8] = {};
  uint64_t answer[2] = {};
  void handle(gamesim::CallContext* ctx);
};

// The order matters: arguments and results are copied out first, then all eight result slots are
// filled with junk, then the first two get the answer, and last the argument block is spoiled.
void Seen::handle(gamesim::CallContext* ctx) {
  Seen* seen = this;
  ++seen->calls;
  seen->arg_count = ctx->arg_count;
  seen->result_slots = ctx->result_slots;
  // Both bounds are needed: four is the size of the copy, and slots past the argument count were
  // not passed.
  for (uint32_t i = 0; i < 4 && i < ctx->arg_count; ++i) seen->args[i] = ctx->args[i];
  for (uint32_t i = 0; i < 8; ++i) seen->results_on_entry[i] = ctx->results[i];
  for (uint32_t i = 0; i < 8; ++i) ctx->results[i] = 0xAB;  // the game may write more than asked
  ctx->results[0] = seen->answer[0];
  ctx->results[1] = seen->answer[1];
  ctx->args[0] = 0xBAD;  // and scribble over its arguments
}

// The handler is bound to the fixture's own Seen, so each test starts with its counters at zero.
class CommandCall : public GameFixture {
 protected:
  void SetUp() override {
    // The base set-up goes first, because there is no image to bind to until the game has booted.
    GameFixture::SetUp();
    sim->image().bind<TEST_COMMAND, &Seen::handle>(&seen);
  }
  Seen seen;
};

TEST_F(CommandCall, HandlerGetsACopyOfTheArgumentsAndZeroedResults) {
  seen.answer[0] = 7;
  seen.answer[1] = 0x1111111122222222ull;
  CommandArgs a;
  // One number and one handle make three slots, which is the count the handler must see.
  a.push_u32(5).push_handle({9, 10});
  // The same block is passed twice on purpose. Had the first call handed over the caller's own
  // memory, the second would start with 0xBAD as its first argument.
  CommandResults first = call_command(TEST_COMMAND, a, 2);
  CommandResults second = call_command(TEST_COMMAND, a, 2);
  EXPECT_EQ(2u, seen.calls);
  EXPECT_EQ(3u, seen.arg_count);
  EXPECT_EQ(2u, seen.result_slots);
  EXPECT_EQ(5u, seen.args[0]);  // the first call's scribble did not reach the caller's block
  EXPECT_EQ(9u, seen.args[1]);
  EXPECT_EQ(10u, seen.args[2]);
  EXPECT_EQ(5u, a.slots()[0]);
  // These were taken on the second call, so they also show that the junk from the first did not
  // carry over into the new result block.
  for (uint64_t r : seen.results_on_entry) EXPECT_EQ(0u, r);
  EXPECT_EQ(7u, second.u64());
  // The second answer slot is 0x1111111122222222, and the tag keeps its low half.
  EXPECT_EQ((ScriptHandle{7, 0x22222222}), first.handle());
}

TEST_F(CommandCall, YesNoFormTurnsANoIntoRefusedWithItsDetail) {
  seen.answer[0] = 1;
  // The two values travel as one slot each and one result slot is asked for. The text is the
  // detail an error would carry and plays no part when the answer is yes.
  EXPECT_TRUE(call_yes_no(TEST_COMMAND, 0xFFFF, 0x00000003DEADBEEFull, "no free outfit").ok());
  EXPECT_EQ(2u, seen.arg_count);
  EXPECT_EQ(0xFFFFu, seen.args[0]);
  EXPECT_EQ(0x00000003DEADBEEFull, seen.args[1]);
  EXPECT_EQ(1u, seen.result_slots);
  // Bits above the low 32 do not make a yes, so this answer counts as a refusal.
  seen.answer[0] = 0x100000000ull;
  Status s = call_yes_no(TEST_COMMAND, 1, 2, "no free outfit");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(ErrorKind::Refused, s.error().kind());
  EXPECT_EQ("the game refused: no free outfit", s.error().text());
  EXPECT_EQ("Refused(\"no free outfit\")", s.error().debug());
}

TEST_F(CommandCall, AnotherGameBuildIsNeverCalledNorRead) {
  SimOptions other;
  other.build_stamp = 0x6B000001;
  boot(other);
  // Booting again made a new image, so the binding from the set-up is gone and has to be made
  // anew.
  sim->image().bind<TEST_COMMAND, &Seen::handle>(&seen);
  // With this answer a call that did go through would return yes, so the no below comes from the
  // empty results given when nothing is called.
  seen.answer[0] = 1;
  EXPECT_FALSE(call_command(TEST_COMMAND, CommandArgs(), 1).yes_no());
  EXPECT_EQ(0u, seen.calls);
  EXPECT_FALSE(bindings_apply());
  EXPECT_FALSE(matches_now(build::GUARDS));
  // The ped is alive in the simulated world. It is reported as not alive because entity memory is
  // not looked at when the build does not match.
  EntityId ped = world().spawn_ped(models::COP, {1, 2, 3});
  EXPECT_FALSE(guid_now(build::KIND_PED, world().address(ped)).alive);
}

// ---- Readable memory ----

TEST(ReadableProtection, OnlyCommittedReadablePagesWithoutGuard) {
  // The numbers are the Windows page states and protections. State 0x1000 is committed, 0x2000
  // reserved and 0x10000 free. In the protection, 0x100 is the guard bit, which makes a read-write
  // page (0x04) unreadable as 0x104, and 0x10 allows execution without reading.
  struct Case {
    uint32_t state, protect;
    bool readable;
  } cases[] = {
      {0x1000, 0x02, true},  {0x1000, 0x04, true},   {0x1000, 0x08, true},   {0x1000, 0x20, true},
      {0x1000, 0x40, true},  {0x1000, 0x80, true},   {0x1000, 0x204, true},  // no-cache modifier
      {0x1000, 0x01, false}, {0x1000, 0x10, false},  {0x1000, 0x104, false}, {0x1000, 0x120, false},
      {0x2000, 0x04, false}, {0x10000, 0x01, false}, {0x1000, 0x00, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.readable, readable_protection(c.state, c.protect)) << std::hex << c.state << " " << c.protect;
}

class Readable : public GameFixture {};

TEST_F(Readable, AnswersFollowTheRegionsOfTheProcess) {
  // Four pages in a row get four kinds of access: read-write, read-only, guard and reserved.
  // Ranges across their borders then show that one bad region spoils the whole range.
  auto* page = static_cast<uint8_t*>(gamesim::map_pages(4 * gamesim::PAGE, Access::ReadWrite));
  gamesim::set_access(page + gamesim::PAGE, gamesim::PAGE, Access::ReadOnly);
  gamesim::set_access(page + 2 * gamesim::PAGE, gamesim::PAGE, Access::Guard);
  gamesim::set_access(page + 3 * gamesim::PAGE, gamesim::PAGE, Access::Reserved);
  uint64_t p = reinterpret_cast<uint64_t>(page);
  int on_stack = 0;
  uint64_t stack = reinterpret_cast<uint64_t>(&on_stack);
  // The ranges that cross a border begin 8 bytes before it and are 16 long, so 8 bytes fall on
  // each side. The wrapping range adds the largest 64-bit number to an address; its end overflows
  // and must be refused, not taken for a small range.
  struct Case {
    const char* what;
    uint64_t address, length;
    bool readable;
  } cases[] = {
      {"first page", p, 64, true},
      {"read-write into read-only: two regions", p + gamesim::PAGE - 8, 16, true},
      {"read-only into the guard page", p + 2 * gamesim::PAGE - 8, 16, false},
      {"guard page", p + 2 * gamesim::PAGE, 1, false},
      {"decommitted page", p + 3 * gamesim::PAGE + 100, 4, false},
      {"zero length reads as one byte", p + 10, 0, true},
      {"below 64 KiB", 0x8000, 4, false},
      {"null", 0, 8, false},
      {"above the user range", 0xFFFF800000001000ull, 8, false},
      {"range wrapping around", p, ~uint64_t{0}, false},
      {"the thread's stack (the system's own mapping)", stack, sizeof on_stack, true},
      {"the image's code", sim->image().base() + build::CMD_PED_MATCHES.offset, 22, true},
  };
  for (const Case& c : cases) {
    // A new cache for each case keeps an answer from resting on a region that an earlier case had
    // looked up.
    ReadableCache cache;
    EXPECT_EQ(c.readable, cache.is_readable(c.address, c.length)) << c.what;
  }
#if !defined(_WIN32)
  // Memory the system unmapped, outside the simulator's own table.
  void* gone = ::mmap(nullptr, 3 * gamesim::PAGE, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ::munmap(static_cast<uint8_t*>(gone) + gamesim::PAGE, gamesim::PAGE);
  // The middle one of three pages was unmapped. The first still reads, the gap does not, and a
  // range with 4 bytes on either side of the border fails as a whole.
  ReadableCache cache;
  EXPECT_TRUE(cache.is_readable(reinterpret_cast<uint64_t>(gone), 8));
  EXPECT_FALSE(cache.is_readable(reinterpret_cast<uint64_t>(gone) + gamesim::PAGE, 8));
  EXPECT_FALSE(cache.is_readable(reinterpret_cast<uint64_t>(gone) + gamesim::PAGE - 4, 8));
  ::munmap(gone, 3 * gamesim::PAGE);
#endif
  gamesim::unmap_pages(page, 4 * gamesim::PAGE);
}

TEST_F(Readable, CacheKeepsSixteenRegionsAndReplacesTheOldestFirst) {
  // 18 separate regions: alternate pages of one mapping, the others made unreadable.
  constexpr int N = 18;
  // Neighbouring pages with the same access would be reported as one region. Reserving the odd
  // pages of these 36 leaves 18 readable regions, each a single page.
  auto* base = static_cast<uint8_t*>(gamesim::map_pages(2 * N * gamesim::PAGE, Access::ReadWrite));
  for (int i = 0; i < N; ++i) gamesim::set_access(base + (2 * i + 1) * gamesim::PAGE, gamesim::PAGE, Access::Reserved);
  auto region = [&](int i) { return reinterpret_cast<uint64_t>(base + 2 * i * gamesim::PAGE); };

  ReadableCache cache;
  // Each first look at a region costs one query, 16 in all.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(cache.is_readable(region(i) + 8 * i, 8));
  EXPECT_EQ(16u, cache.queries());
  EXPECT_EQ(16u, cache.size());
  // These are other addresses in the same pages. They are answered without a query because the
  // cache holds regions and not addresses.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(cache.is_readable(region(i) + 100, 4));
  EXPECT_EQ(16u, cache.queries()) << "every region answered from the cache";

  ASSERT_TRUE(cache.is_readable(region(16), 8));  // replaces region 0
  ASSERT_TRUE(cache.is_readable(region(17), 8));  // replaces region 1
  EXPECT_EQ(18u, cache.queries());
  // These hits must not make a region younger, since replacement goes by the order in which
  // regions came in.
  for (int i = 2; i < 16; ++i) ASSERT_TRUE(cache.is_readable(region(i), 8));
  EXPECT_EQ(18u, cache.queries()) << "regions 2 to 15 are still cached";
  // Query 19, and the entry it pushes out is region 2, although that was read a moment ago.
  ASSERT_TRUE(cache.is_readable(region(0), 8));  // replaces region 2, the oldest left
  ASSERT_TRUE(cache.is_readable(region(1), 8));  // replaces region 3
  EXPECT_EQ(20u, cache.queries()) << "regions 0 and 1 had gone, oldest first";
  ASSERT_TRUE(cache.is_readable(region(4), 8));
  EXPECT_EQ(20u, cache.queries());
  // This tells first-in, first-out from least recently used: under the latter, regions 16 and 17
  // would have gone and region 2 would still be answered from the cache, leaving the count at 20.
  ASSERT_TRUE(cache.is_readable(region(2), 8));
  EXPECT_EQ(21u, cache.queries());
  // Replacement keeps the number of entries at 16 however many queries were made.
  EXPECT_EQ(16u, cache.size());
  gamesim::unmap_pages(base, 2 * N * gamesim::PAGE);
}

TEST_F(Readable, NothingIsReadableWithoutTheRegionQuery) {
  // With the import empty there is no way to ask about a region, so the answer has to be no. The
  // entity check relies on the same answer and so reports even the live player as not alive.
  sim->image().set_import(build::IMPORT_VIRTUAL_QUERY_EX, nullptr);
  ReadableCache cache;
  EXPECT_FALSE(cache.is_readable(sim->image().base() + 0x2000, 8));
  EXPECT_FALSE(guid_now(build::KIND_PED, world().address(*world().player())).alive);
}

// ---- Build guard ----

TEST_F(Readable, GuardsMatchTheMeasuredBuildByteForByte) {
  EXPECT_TRUE(matches_now(build::GUARDS));
  // One cache may serve all guards of a step, as nothing changes the code between them.
  ReadableCache cache;
  for (uint32_t id = 0; id < build::GUARD_COUNT; ++id) EXPECT_TRUE(guard_matches(build::GuardId(id), cache)) << id;
  // An empty list has nothing that could differ, so it matches.
  EXPECT_TRUE(matches_now(std::span<const build::Guard>()));

  // One differing byte anywhere in a guard fails it: last byte of a 16-byte and of a 7-byte one.
  build::Guard long_guard = build::GUARDS[build::GUARD_ENTITY_POSITION];
  build::Guard short_guard = build::GUARDS[build::GUARD_ENTITY_POOLS];
  // The masks below depend on these lengths. A guard holds its bytes from the low end of each
  // word: the top byte of word1 is byte 15, the last of sixteen, and bits 48 to 55 of word0 are
  // byte 6, the last of seven.
  ASSERT_EQ(16, long_guard.length);
  ASSERT_EQ(7, short_guard.length);
  long_guard.word1 ^= 0xFF00000000000000ull;
  short_guard.word0 ^= 0x00FF000000000000ull;
  EXPECT_FALSE(matches_now(std::span<const build::Guard>(&long_guard, 1)));
  EXPECT_FALSE(matches_now(std::span<const build::Guard>(&short_guard, 1)));
  // The byte past a 7-byte guard is not part of it.
  short_guard = build::GUARDS[build::GUARD_ENTITY_POOLS];
  short_guard.word0 ^= 0xFF00000000000000ull;
  EXPECT_TRUE(matches_now(std::span<const build::Guard>(&short_guard, 1)));
  // A guard that points outside the image never matches.
  build::Guard outside{static_cast<uint32_t>(build::IMAGE_SIZE - 4), 16, 0, 0};
  // The guard begins 4 bytes before the end of the image and is 16 long, so 12 of its bytes lie
  // outside.
  EXPECT_FALSE(matches_now(std::span<const build::Guard>(&outside, 1)));
}

TEST_F(Readable, ABrokenGuardFailsAloneAndUnreadableCodeFailsToo) {
  SimOptions o;
  // A single guard is spoiled in the image. Features can then be judged guard by guard, while a
  // check of the full list fails.
  o.image.broken_guards = {build::GUARD_SCENE_LIST};
  boot(o);
  ReadableCache cache;
  for (uint32_t id = 0; id < build::GUARD_COUNT; ++id)
    EXPECT_EQ(id != build::GUARD_SCENE_LIST, guard_matches(build::GuardId(id), cache)) << id;
  EXPECT_FALSE(matches_now(build::GUARDS));

  // A step remembers the guards it matched; the next step sees code that changed since.
  ReadableCache step;
  ASSERT_TRUE(guard_matches(build::GUARD_MODEL_INFO, step));
  sim->image().write_guard(build::GUARD_MODEL_INFO, false);
  // The new cache is what makes the change visible; the old one has already recorded this guard as
  // matched.
  ReadableCache next_step;
  EXPECT_FALSE(guard_matches(build::GUARD_MODEL_INFO, next_step));

  const build::Guard& g = build::GUARDS[build::GUARD_CUTSCENES];
  // Clearing the low 12 bits of the offset gives the start of the 4 KiB page that holds the guard.
  uint8_t* page = sim->image().at(g.offset & ~0xFFFu);
  gamesim::set_access(page, gamesim::PAGE, Access::Guard);
  ReadableCache fresh;
  // The bytes themselves have not changed. The guard fails because they cannot be read, and
  // readability is asked first so that the guard page is not touched.
  EXPECT_FALSE(guard_matches(build::GUARD_CUTSCENES, fresh));
  gamesim::set_access(page, gamesim::PAGE, Access::ExecuteRead);
}

// ---- Entities ----

class Entities : public GameFixture {};

TEST_F(Entities, CheckFindsEveryKindOfLiveEntity) {
  for (uint8_t kind = 0; kind < build::POOL_KIND_COUNT; ++kind) {
    EntityId id = world().spawn(kind, {10.0f * kind, 0, 0}, 0x1000u + kind);
    EntityCheck c = guid_now(kind, world().address(id));
    EXPECT_TRUE(c.alive) << int(kind);
    EXPECT_EQ(world().guid(id), c.guid) << int(kind);
    EXPECT_NE(0u, c.guid & build::GUID_GENERATION_MASK) << "a used slot has a generation";
    // The same address is looked up in the next kind's pool, with the last kind going round to 0.
    EXPECT_FALSE(guid_now(uint8_t((kind + 1) % build::POOL_KIND_COUNT), world().address(id)).alive)
        << "not in another kind's pool";
  }
  // The kind count is one past the last valid kind, so it must be turned away and not used as an
  // index into the pools.
  EXPECT_FALSE(guid_now(build::POOL_KIND_COUNT, world().address(*world().player())).alive);
}

TEST_F(Entities, AddressesThatAreNotEntitiesFailTheCheck) {
  EntityId a = world().spawn_ped(models::COP, {0, 0, 0});
  EntityId b = world().spawn_ped(models::COP, {0, 0, 0});
  uint64_t at = world().address(a);
  // Two spawns in a new world land in neighbouring slots, so the distance between them is the size
  // of one pool element.
  uint64_t step = world().address(b) - at;
  const uint32_t slots = gamesim::WorldOptions().pool_slots[0];
  // An address passes only if it is the exact start of an element, inside the storage, in a slot
  // that is in use. Each case breaks one of these, and the real address after the loop shows that
  // the check does pass when none is broken.
  struct Case {
    const char* what;
    uint64_t address;
  } cases[] = {
      {"inside an element", at + 8},
      {"one byte before the next", world().address(b) - 1},
      {"before the storage", world().address(EntityId{0, 0, 1}) - step},
      {"past the last slot", world().address(EntityId{0, slots, 1})},
      {"a free slot", world().address(b) + 40 * step},
      {"null", 0},
  };
  for (const Case& c : cases) EXPECT_FALSE(guid_now(build::KIND_PED, c.address).alive) << c.what;
  EXPECT_TRUE(guid_now(build::KIND_PED, at).alive);
}

TEST_F(Entities, InUseNeedsEveryBitOfTheMask) {
  EntityId a = world().spawn_ped(models::COP, {0, 0, 0});
  uint32_t flag = world().flag_word(0, a.slot);
  const uint32_t mask = build::POOLS[0].in_use_mask;
  // The test needs a mask of two bits: with one of them cleared the other is still set, so a check
  // for any bit would wrongly pass.
  ASSERT_EQ(2, __builtin_popcount(mask));
  world().set_flag_word(0, a.slot, flag & ~(mask & (mask - 1)));  // lowest mask bit gone
  EXPECT_FALSE(guid_now(0, world().address(a)).alive);
  world().set_flag_word(0, a.slot, flag | 0x0001FFFF);  // other bits do not matter
  EntityCheck c = guid_now(0, world().address(a));
  EXPECT_TRUE(c.alive);
  EXPECT_EQ(world().guid(a), c.guid) << "the slot comes from the address, not the flag's low bits";
}

TEST_F(Entities, AReusedSlotHasANewGuidSoTheOldReferenceIsDead) {
  EntityId first = world().spawn_ped(models::COP, {1, 1, 1});
  auto ref = ref_now(build::KIND_PED, world().address(first));
  // The reference has to be good at first, or its failure later would prove nothing.
  ASSERT_TRUE(ref && alive_now(*ref));
  world().remove(first);
  EXPECT_FALSE(alive_now(*ref));
  EntityId second = world().spawn_ped(models::STREET_MALE, {2, 2, 2});
  // The new ped must get the old slot and so the old address. From here on the guid is the one
  // thing that tells the two apart.
  ASSERT_EQ(first.slot, second.slot);
  ASSERT_EQ(ref->address, world().address(second));
  EXPECT_FALSE(alive_now(*ref));
  EntityCheck now = guid_now(build::KIND_PED, ref->address);
  EXPECT_TRUE(now.alive);
  // The generation part of the guid changes with each use of a slot, while the low 17 bits are the
  // slot number and stay the same.
  EXPECT_NE(ref->guid & build::GUID_GENERATION_MASK, now.guid & build::GUID_GENERATION_MASK);
  EXPECT_EQ(ref->guid & 0x1FFFF, now.guid & 0x1FFFF);
}

TEST_F(Entities, SlotCountIsCappedAtTwoToTheSeventeen) {
  gamesim::SimOptions o;
  // The pool is built at the full cap, so there is a real flag word for each slot the walk reads
  // once the count field claims more.
  o.world.pool_slots[0] = build::POOL_MAX_SLOTS;
  boot(o);
  world().remove_player();
  EntityId last{};
  for (uint32_t i = 0; i < 3; ++i) last = world().spawn_ped(models::COP, {0, 0, 0});
  (void)last;
  // The game claims more slots than exist; the check still works below the cap and pool walks
  // read only the capped flag words.
  world().set_pool_count_field(0, 0xFFFFFFFFu);
  EXPECT_TRUE(guid_now(0, world().address(world().entities(0).back())).alive);
  ReadableCache cache;
  auto pool = read_pool(0, cache);
  ASSERT_TRUE(pool);
  // The field says 0xFFFFFFFF, and the pool read from it reports the cap instead.
  EXPECT_EQ(build::POOL_MAX_SLOTS, pool->count);
  EXPECT_EQ(world().entities(0).size(), all_entities(0, cache).size());
}

TEST_F(Entities, PoolWalkListsLiveEntitiesInPoolOrder) {
  std::vector<EntityId> spawned;
  for (int i = 0; i < 4; ++i) spawned.push_back(world().spawn(build::KIND_VEHICLE, {float(i), 0, 0}));
  // Removing one from the middle leaves a hole, which the walk has to step over without ending
  // there.
  world().remove(spawned[1]);
  ReadableCache cache;
  std::vector<EntityRef> got = all_entities(build::KIND_VEHICLE, cache);
  std::vector<EntityRef> want;
  // The expected list comes from the simulator's own bookkeeping, so both order and guids are
  // checked against a second source.
  for (EntityId id : world().entities(build::KIND_VEHICLE))
    want.push_back(EntityRef{world().address(id), world().guid(id), build::KIND_VEHICLE});
  EXPECT_EQ(want, got);
  EXPECT_EQ(4u, got.size());  // the default world's vehicle and three of these
}

TEST_F(Entities, HostilePoolMemoryReadsAsNoEntities) {
  uint64_t player = world().address(*world().player());
  for (gamesim::BadMemory bad : {gamesim::BadMemory::Unmapped, gamesim::BadMemory::GuardPage}) {
    // The pointer to the ped pool now leads to memory that cannot be read. Both the single check
    // and the walk must answer with nothing instead of faulting.
    world().point_place_at(build::POOLS[0].place, bad);
    ReadableCache cache;
    EXPECT_FALSE(entity_guid(0, player, cache).alive);
    EXPECT_TRUE(all_entities(0, cache).empty());
    world().restore_places();
    // The same player passes again once the pointer is back, so the bad memory was the reason for
    // the failure.
    EXPECT_TRUE(guid_now(0, player).alive);
  }
  SimOptions o;
  // Here the memory is good but the pool guard does not match, and that alone is enough to make
  // the lookups give up.
  o.image.broken_guards = {build::GUARD_ENTITY_POOLS};
  boot(o);
  ReadableCache cache;
  EXPECT_FALSE(guid_now(0, world().address(*world().player())).alive);
  EXPECT_TRUE(all_entities(0, cache).empty());
}

TEST_F(Entities, ScriptHandleAsksTheGameOnlyForLiveNonBuildings) {
  EntityId ped = world().spawn_ped(models::COP, {0, 0, 0});
  auto ref = *ref_now(0, world().address(ped));
  auto h = handle_now(ref);
  ASSERT_TRUE(h.ok());
  gamesim::World::Handle want = world().handle_of(ped);
  EXPECT_EQ((ScriptHandle{want.id, want.tag}), *h);

  // A building can be alive and still have no handle, so this refusal comes from its kind and not
  // from the liveness check.
  EntityId building = world().entities(build::KIND_BUILDING).front();
  auto b = *ref_now(build::KIND_BUILDING, world().address(building));
  ASSERT_TRUE(alive_now(b));
  EXPECT_EQ(refused("buildings have no script handle"), handle_now(b).error());

  // The ped is still alive here. The game is asked, gives no handle, and that becomes a refusal
  // with a different text from the one for buildings.
  world().deny_handle(ped);
  EXPECT_EQ(refused("the entity has no script handle"), handle_now(ref).error());

  // The count is taken before the removal, so an equal count afterwards shows that liveness was
  // checked first and the command was not called.
  uint64_t calls = world().command_calls(build::CMD_ENTITY_HANDLE);
  world().remove(ped);
  EXPECT_EQ(Error(ErrorKind::EntityGone), handle_now(ref).error());
  EXPECT_EQ(calls, world().command_calls(build::CMD_ENTITY_HANDLE)) << "a stale reference never reaches the game";
}

}  // namespace
}  // namespace plinx::rt
