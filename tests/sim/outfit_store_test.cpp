// The game's clothing side, driven the way the library drives it: commands and functions at
// their image offsets, registries and outfits read from game memory by the binding table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "framework/rt/winabi.h"
#include "mod/shared/categories.h"
#include "mod/shared/outfit.h"
#include "mod/shared/piece_index.h"
#include "sim/sim.h"

namespace {

namespace build = plinx::rt::build;
using gamesim::CallContext;
using gamesim::EntityId;
using gamesim::GameItem;
using gamesim::Sim;
using gamesim::SimOptions;

// Calls the simulated game's clothing entries directly and checks what they leave in raw memory
// against the sim's own records. Each test builds its Sims after the host clock is set to zero,
// since loading and streaming are timed. Registry tests walk the hash tables through the guarded
// reads below. Outfit tests take a number, fill it, stream it, get a reference, apply it and
// release the number; the reference is good only as long as that outfit lives.
class OutfitGame : public ::testing::Test {
 protected:
  void SetUp() override { gamesim::Host::get().set_time_us(0); }
};

// The game's own entries, called as the library calls them.
template <class Signature>
Signature* function(Sim& sim, build::GameFunction<Signature> fn) {
  // Offsets count from the image base of the given Sim, so a pointer obtained here belongs to that
  // Sim alone.
  return reinterpret_cast<Signature*>(sim.image().base() + fn.offset);
}
std::vector<uint64_t> command(Sim& sim, build::GameCommand cmd, std::vector<uint64_t> args, uint32_t results = 1) {
  // Results start as 0xDEAD so that one the command never wrote can't pass for a 0 or a 1. A
  // release asks for no results and gets an empty vector.
  std::vector<uint64_t> out(results, 0xDEAD);
  CallContext ctx{args.data(), out.data(), static_cast<uint32_t>(args.size()), results};
  function(sim, cmd)(&ctx);
  return out;
}

// The whole range must lie in one committed region with read access. Guard pages are refused since
// touching one raises an exception, and a range that runs on into the next region is refused as
// well.
bool readable(uint64_t address, size_t size) {
  auto r = gamesim::query_region(address);
  namespace w = plinx::winabi;
  return r && r->state == w::WIN_MEM_COMMIT && !(r->protect & w::WIN_PAGE_GUARD) &&
         (r->protect &
          (w::WIN_PAGE_READONLY | w::WIN_PAGE_READWRITE | w::WIN_PAGE_EXECUTE_READ | w::WIN_PAGE_EXECUTE_READWRITE)) &&
         address + size <= r->base + r->size;
}
// Gives nothing instead of faulting on bad memory, and copies the bytes so that the address needs
// no alignment. Callers that dereference the result at once rely on the memory being good.
template <class T>
std::optional<T> read(uint64_t address) {
  if (address == 0 || !readable(address, sizeof(T))) return std::nullopt;
  T v;
  std::memcpy(&v, reinterpret_cast<const void*>(address), sizeof v);
  return v;
}

// The entry of a key in one of the game's hash tables, probing on from the key's slot; 0 if none.
uint64_t find_entry(uint64_t header, uint32_t key) {
  // The capacity must be a power of two for the mask to wrap: with 8 slots, the probe goes from 7
  // to 0. Key 0 marks an empty slot and ends the search, so it can't be looked up itself; counting
  // n ends the search in a full table.
  uint32_t capacity = *read<uint32_t>(header + build::HASH_TABLE_CAPACITY);
  uint64_t entries = *read<uint64_t>(header + build::HASH_TABLE_ENTRIES);
  for (uint32_t i = build::hash_table_slot(key, capacity), n = 0; n < capacity; i = (i + 1) & (capacity - 1), ++n) {
    uint64_t e = entries + uint64_t{i} * build::HASH_ENTRY_SIZE;
    uint32_t k = *read<uint32_t>(e + build::HASH_ENTRY_KEY);
    if (k == key) return e;
    if (k == 0) return 0;
  }
  return 0;
}

// The registry as a reader that follows the binding table sees it; none when unfit to read.
std::optional<vestory::Registry> read_registry(Sim& sim) {
  uint64_t header = sim.image().place(build::WARDROBE_REGISTRY_PLACE);
  auto capacity = read<uint32_t>(header + build::HASH_TABLE_CAPACITY);
  auto entries = read<uint64_t>(header + build::HASH_TABLE_ENTRIES);
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 4097 & 4096 is
  // not. Zero would pass that test and so is refused separately, and the upper bound keeps a
  // damaged capacity from driving the walk.
  if (!capacity || !entries || *capacity == 0 || (*capacity & (*capacity - 1)) || *capacity > 65536)
    return std::nullopt;
  vestory::Registry out;
  // Visits every slot instead of probing. One unreadable entry or record fails the whole read, so
  // damage can't look like a smaller registry.
  for (uint32_t i = 0; i < *capacity; ++i) {
    uint64_t e = *entries + uint64_t{i} * build::HASH_ENTRY_SIZE;
    auto key = read<uint32_t>(e + build::HASH_ENTRY_KEY);
    if (!key) return std::nullopt;
    if (*key == 0) continue;
    // The walk would also find an entry stored where no probe reaches it, or a second entry with
    // the same key. Probing must come back to this very address.
    EXPECT_EQ(e, find_entry(header, *key)) << "found by probing from its own slot";
    auto r = read<uint64_t>(e + build::HASH_ENTRY_VALUE);
    if (!r) return std::nullopt;
    vestory::RegistryRecord rec;
    auto cat = read<uint32_t>(*r + build::WARDROBE_RECORD_CATEGORY);
    auto parent = read<uint32_t>(*r + build::WARDROBE_RECORD_PARENT);
    auto vcount = read<uint32_t>(*r + build::WARDROBE_RECORD_VARIANT_COUNT);
    auto vlist = read<uint64_t>(*r + build::WARDROBE_RECORD_VARIANTS);
    auto acount = read<uint32_t>(*r + build::WARDROBE_RECORD_ATTRIBUTE_COUNT);
    auto alist = read<uint64_t>(*r + build::WARDROBE_RECORD_ATTRIBUTES);
    // The counts are bounded before they drive the loops below, so a huge count is refused instead
    // of walked.
    if (!cat || !parent || !vcount || !vlist || !acount || !alist || *vcount > 256 || *acount > 64) return std::nullopt;
    rec.category = *cat;
    rec.parent = *parent;
    for (uint32_t v = 0; v < *vcount; ++v) {
      auto variant = read<uint32_t>(*vlist + 4 * v);
      if (!variant) return std::nullopt;
      rec.variants.push_back(*variant);
    }
    for (uint32_t a = 0; a < *acount; ++a) {
      uint64_t at = *alist + uint64_t{a} * build::WARDROBE_ATTRIBUTE_SIZE;
      auto kind = read<uint32_t>(at + build::WARDROBE_ATTRIBUTE_KIND);
      auto count = read<uint32_t>(at + build::WARDROBE_ATTRIBUTE_TAG_COUNT);
      auto tags = read<uint64_t>(at + build::WARDROBE_ATTRIBUTE_TAGS);
      if (!kind || !count || !tags) return std::nullopt;
      vestory::RegistryAttribute attr{*kind, {}};
      // A tag count over the limit is cut here, unlike the variant and attribute counts, which
      // make the record unfit.
      for (uint32_t t = 0; t < std::min<uint32_t>(*count, build::WARDROBE_TAGS_READ); ++t) {
        auto tag = read<uint32_t>(*tags + 4 * t);
        if (!tag) return std::nullopt;
        attr.tags.push_back(*tag);
      }
      rec.attributes.push_back(attr);
    }
    out[*key] = rec;
  }
  return out;
}

// The name under a piece in the game's name table, found by probing from its slot.
std::optional<std::string> name_of(Sim& sim, uint32_t piece) {
  uint64_t e = find_entry(sim.image().place(build::PIECE_NAMES_PLACE), piece);
  // A missing entry gives 0 and so no text. Only the first byte of the text is tested, so the
  // rest, up to its terminator, must be readable too.
  auto text = e ? read<uint64_t>(e + build::HASH_ENTRY_VALUE) : std::nullopt;
  if (!text || !readable(*text, 1)) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(*text));
}

}  // namespace

TEST_F(OutfitGame, PlayerWardrobeCoversEveryCategoryWithNamesParentsAndSportsTags) {
  Sim sim;
  auto registry = read_registry(sim);
  ASSERT_TRUE(registry);
  const auto& catalogue = sim.wardrobe().catalogue();
  std::map<uint32_t, int> per_category;
  int inherited = 0, sports = 0;
  for (uint32_t piece : catalogue.player_pieces()) {
    ASSERT_TRUE(registry->count(piece)) << std::hex << piece;
    const vestory::RegistryRecord& rec = registry->at(piece);
    uint32_t category = vestory::category_of_record(*registry, rec);
    ++per_category[category];
    // Counts the pieces whose own record says category 0 but which get one through their parent.
    inherited += rec.category == 0 && category != 0;
    sports += vestory::has_sports_tag(*registry, rec);
    EXPECT_EQ(catalogue.find(piece)->variants, rec.variants);
    auto name = name_of(sim, piece);
    ASSERT_TRUE(name) << std::hex << piece;
    EXPECT_TRUE(vestory::piece_name_acceptable(*name, piece)) << *name;
  }
  // Indexing the map creates a zero for a category no piece fell into, so a missing category fails
  // here instead of being passed over.
  for (const auto* row = vestory::category_rows_begin(); row != vestory::category_rows_end(); ++row)
    EXPECT_GE(per_category[row->hash], 2) << std::hex << row->hash;
  EXPECT_GT(inherited, 100);
  EXPECT_GT(sports, 5);
  EXPECT_LT(sports, 60) << "sports pieces are a few";
  EXPECT_EQ(0, per_category[0]) << "every player piece has or inherits a category";
}

TEST_F(OutfitGame, DefaultWorldDressesTheLeadsAndTheNpcs) {
  Sim sim;
  gamesim::World& w = sim.world();
  int leads = 0;
  for (EntityId ped : w.entities(build::KIND_PED)) {
    std::vector<GameItem> items = sim.outfits().worn(ped);
    // An undressed ped would let the item loop below pass without checking anything.
    ASSERT_FALSE(items.empty());
    bool lead = w.model(ped) == gamesim::models::JASON || w.model(ped) == gamesim::models::LUCIA;
    leads += lead;
    for (const GameItem& i : items) {
      EXPECT_TRUE(sim.wardrobe().knows(i.piece, i.variant));
      EXPECT_TRUE(sim.wardrobe().fits(i.piece, w.model(ped)));
      EXPECT_TRUE(sim.wardrobe().in_registry(i.piece)) << "what a ped wears is in memory";
      const auto* info = sim.wardrobe().catalogue().find(i.piece);
      // Works both ways: an NPC piece on a lead fails, and so does a player piece on any other
      // ped.
      EXPECT_EQ(lead, !info->npc_set.has_value()) << "leads wear player pieces, the others NPC pieces";
    }
    if (lead) {
      EXPECT_EQ(7u, items.size()) << "a full outfit";
    }
  }
  EXPECT_EQ(2, leads);
}

TEST_F(OutfitGame, NpcSetsLoadAfterTheirDelayAndLeaveWhenReleased) {
  // No delay means the set never loads, even after 20 seconds. With a delay of 300 ms it is absent
  // at 100 and there at 320; with 0 it is loaded before the clock moves.
  struct Case {
    std::optional<uint64_t> delay;
    uint64_t wait_ms;
    bool loaded;
  } cases[] = {{300, 100, false}, {300, 320, true}, {0, 0, true}, {std::nullopt, 20000, false}};
  for (const Case& c : cases) {
    SimOptions o;
    o.wardrobe.set_load_ms = c.delay;
    Sim sim(o);
    auto& wardrobe = sim.wardrobe();
    const uint32_t set = 1234;
    const auto& info = wardrobe.catalogue().npc_sets()[set];
    ASSERT_FALSE(info.pieces.empty());
    // The pieces must be absent beforehand, or finding them after the wait would not show that the
    // request brought them in.
    ASSERT_FALSE(wardrobe.in_registry(info.pieces[0]));
    uint32_t value = function(sim, build::FN_SET_REQUEST)(info.id, info.second_key, build::SET_REQUEST_FLAGS);
    // The loaded and release calls take the handle without the upper bits. A handle of 0 would
    // mean that the request was refused.
    uint32_t handle = value & build::SET_HANDLE_MASK;
    ASSERT_NE(0u, handle);
    EXPECT_NE(value, handle) << "the game's value carries bits above the handle";
    sim.advance_ms(c.wait_ms);
    auto loaded = function(sim, build::FN_SET_LOADED);
    EXPECT_EQ(c.loaded, loaded(handle) != 0);
    for (uint32_t piece : info.pieces) EXPECT_EQ(c.loaded, read_registry(sim)->count(piece) == 1);
    // Releasing also withdraws a request that has not loaded yet, so the open list must be empty
    // in the early and never-loading cases too.
    function(sim, build::FN_SET_RELEASE)(handle);
    EXPECT_FALSE(wardrobe.in_registry(info.pieces[0]));
    EXPECT_TRUE(wardrobe.open_set_requests().empty());
    // Checked before the second release, so that the single error counted afterwards can come only
    // from that release.
    EXPECT_TRUE(wardrobe.protocol_errors().empty());
    function(sim, build::FN_SET_RELEASE)(handle);
    EXPECT_EQ(1u, wardrobe.protocol_errors().size()) << "a second release is the caller's fault";
    // One flipped bit in the second key is enough for a refusal: the id alone does not name a set.
    EXPECT_EQ(0u, function(sim, build::FN_SET_REQUEST)(info.id, info.second_key ^ 1, build::SET_REQUEST_FLAGS))
        << "no such set";
  }
}

TEST_F(OutfitGame, DamagedRegistryCannotBeReadUntilRepaired) {
  using gamesim::RegistryDamage;
  for (RegistryDamage d :
       {RegistryDamage::Absent, RegistryDamage::CapacityNotPowerOfTwo, RegistryDamage::CapacityTooLarge,
        RegistryDamage::EntriesUnmapped, RegistryDamage::RecordUnmapped, RegistryDamage::VariantsGuardPage,
        RegistryDamage::AttributesUnmapped, RegistryDamage::TagsGuardPage, RegistryDamage::HugeCounts}) {
    Sim sim;
    const auto& pieces = sim.wardrobe().catalogue().player_pieces();
    // The damage needs a piece with attributes, otherwise the attribute and tag cases would have
    // nothing to spoil.
    uint32_t piece = *std::find_if(pieces.begin(), pieces.end(),
                                   [&](uint32_t p) { return !sim.wardrobe().catalogue().find(p)->attributes.empty(); });
    sim.wardrobe().damage_registry(d, piece);
    EXPECT_FALSE(read_registry(sim)) << int(d);
    // Reading well again after the repair shows that the damage, and nothing else, caused the
    // refusal.
    sim.wardrobe().repair_registry();
    EXPECT_TRUE(read_registry(sim)) << int(d);
  }
  // A parent cycle is tested apart because all its memory stays readable: the registry loads, and
  // category_of_record has to end the climb by itself.
  Sim sim;
  // Only a piece with a parent can be made part of a cycle; the loop keeps the last one it finds.
  uint32_t child = 0;
  for (uint32_t p : sim.wardrobe().catalogue().player_pieces())
    if (sim.wardrobe().catalogue().find(p)->parent) child = p;
  sim.wardrobe().damage_registry(RegistryDamage::ParentCycle, child);
  auto registry = read_registry(sim);
  ASSERT_TRUE(registry);
  EXPECT_EQ(0u, vestory::category_of_record(*registry, registry->at(child))) << "a cycle ends in no category";
}

TEST_F(OutfitGame, OutfitNumbersComeFromABoundedPoolAndEachLifeIsRecorded) {
  SimOptions o;
  o.outfits.capacity = 4;
  Sim sim(o);
  auto& store = sim.outfits();
  // The game's own outfit takes number 0 of the four, which leaves 1, 2 and 3 for the caller.
  store.game_takes(1);
  std::vector<int64_t> got;
  for (int i = 0; i < 3; ++i) got.push_back(static_cast<int64_t>(command(sim, build::CMD_OUTFIT_ALLOC, {})[0]));
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3}), got);
  // A full pool answers with -1 in a 64-bit result slot, hence the signed cast.
  EXPECT_EQ(-1, static_cast<int64_t>(command(sim, build::CMD_OUTFIT_ALLOC, {})[0])) << "no free outfit";
  command(sim, build::CMD_OUTFIT_RELEASE, {2}, 0);
  EXPECT_EQ(2, static_cast<int64_t>(command(sim, build::CMD_OUTFIT_ALLOC, {})[0])) << "a released number comes back";
  // leaks() lists the numbers held at this moment, here 1, 3 and the second life of 2, so it means
  // a leak only once the work is done.
  EXPECT_EQ(3u, store.leaks().size());
  command(sim, build::CMD_OUTFIT_RELEASE, {1}, 0);
  command(sim, build::CMD_OUTFIT_RELEASE, {1}, 0);
  command(sim, build::CMD_OUTFIT_RELEASE, {0}, 0);  // the game's own
  // The first release of 1 is proper. The second one counts as a double release, and so does
  // giving back 0, which the caller never took.
  ASSERT_EQ(2u, store.double_releases().size());
  EXPECT_EQ(1, store.double_releases()[0].number);
  EXPECT_EQ(0, store.double_releases()[1].number);
  command(sim, build::CMD_OUTFIT_RELEASE, {2}, 0);
  command(sim, build::CMD_OUTFIT_RELEASE, {3}, 0);
  EXPECT_TRUE(store.leaks().empty());
  // Number 2 was handed out twice, so three numbers make four lives; the game's own outfit is not
  // among them.
  EXPECT_EQ(4u, store.lives().size());
}

TEST_F(OutfitGame, AddItemRefusesWhatTheGameCannotPutInTheOutfit) {
  Sim sim;
  auto& w = sim.world();
  const auto& cat = sim.wardrobe().catalogue();
  uint32_t lucia_only = 0, any = 0;
  for (uint32_t p : cat.player_pieces()) {
    // Equality, not a bit test: the piece must fit Lucia and no other lead. Testing her bit alone
    // would also accept pieces that Jason can wear.
    if (cat.find(p)->leads == gamesim::LEAD_LUCIA) lucia_only = p;
    if (cat.find(p)->leads == (gamesim::LEAD_JASON | gamesim::LEAD_LUCIA)) any = p;
  }
  uint32_t any_variant = cat.find(any)->variants.back();
  auto jason = w.handle_of(*w.player());
  struct Case {
    // Filling the outfit from Jason ties it to his body, which refuses Lucia's piece. The same
    // piece goes into an outfit that starts empty.
    bool from_jason;
    uint32_t piece;
    uint32_t variant;
    bool yes;
  } cases[] = {
      {false, any, any_variant, true},
      {false, 0x12345678, 0, false},                                 // no such piece
      {false, any, any_variant ^ 0x5A5A5A5A, false},                 // no such variant
      {true, lucia_only, cat.find(lucia_only)->variants[0], false},  // not for Jason's body
      {false, lucia_only, cat.find(lucia_only)->variants[0], true},
  };
  for (const Case& c : cases) {
    uint64_t n = command(sim, build::CMD_OUTFIT_ALLOC, {})[0];
    if (c.from_jason) {
      ASSERT_EQ(1u, command(sim, build::CMD_OUTFIT_FROM_PED, {jason.id, jason.tag, n})[0]);
    }
    size_t before = sim.outfits().items(static_cast<uint16_t>(n)).size();
    // The variant fills the upper half and the piece the lower: variant 2 of piece 0x10 packs to
    // 0x0000000200000010. The cast must come before the shift, which would otherwise be done in 32
    // bits.
    uint64_t packed = uint64_t{c.variant} << 32 | c.piece;
    EXPECT_EQ(c.yes, command(sim, build::CMD_OUTFIT_ADD_ITEM, {n, packed})[0] == 1) << std::hex << c.piece;
    EXPECT_EQ(before + c.yes, sim.outfits().items(static_cast<uint16_t>(n)).size());
    // Removal succeeds exactly when the add did, so a refused item left nothing behind.
    EXPECT_EQ(c.yes, command(sim, build::CMD_OUTFIT_REMOVE_PIECE, {n, c.piece})[0] == 1);
    command(sim, build::CMD_OUTFIT_RELEASE, {n}, 0);
  }
  EXPECT_TRUE(sim.outfits().leaks().empty());
  EXPECT_TRUE(sim.outfits().protocol_errors().empty());
}

TEST_F(OutfitGame, FromPedStreamsAndPutsTheOutfitOnAnotherPed) {
  Sim sim;
  auto& w = sim.world();
  auto& store = sim.outfits();
  EntityId jason = *w.player();
  EntityId lucia{};
  for (EntityId p : w.entities(build::KIND_PED))
    if (w.model(p) == gamesim::models::LUCIA) lucia = p;
  // Jason's worn items in the game's order, one piece listed twice.
  std::vector<GameItem> worn = store.worn(jason);
  // The repeat shows that the copy keeps the game's order and its duplicates; merging them is left
  // to the reader.
  worn.push_back(worn.front());
  store.wear(jason, worn);
  auto hj = w.handle_of(jason), hl = w.handle_of(lucia);
  uint64_t n = command(sim, build::CMD_OUTFIT_ALLOC, {})[0];
  ASSERT_EQ(1u, command(sim, build::CMD_OUTFIT_FROM_PED, {hj.id, hj.tag, n})[0]);

  // The items as game memory holds them, read with the store's lock held.
  uint64_t header = sim.image().place(build::OUTFIT_STORE_PLACE);
  // Outfits lie in one array indexed by number, and each points to its own item list.
  uint64_t outfit = *read<uint64_t>(header + build::OUTFIT_STORE_OUTFITS) + n * build::OUTFIT_SIZE;
  uint32_t count = *read<uint32_t>(outfit + build::OUTFIT_ITEM_COUNT);
  uint64_t items = *read<uint64_t>(outfit + build::OUTFIT_ITEMS);
  std::vector<GameItem> in_memory;
  for (uint32_t i = 0; i < count; ++i)
    in_memory.push_back({*read<uint32_t>(items + i * build::OUTFIT_ITEM_SIZE + build::OUTFIT_ITEM_PIECE),
                         *read<uint32_t>(items + i * build::OUTFIT_ITEM_SIZE + build::OUTFIT_ITEM_VARIANT)});
  EXPECT_EQ(worn, in_memory);

  auto stream = function(sim, build::FN_OUTFIT_STREAM);
  uint8_t zeros[2][build::OUTFIT_STREAM_BLOCK_SIZE] = {};
  uint8_t nonzero[build::OUTFIT_STREAM_BLOCK_SIZE] = {1};
  // A wrong mode and a block that is not all zero are each refused and logged, which makes the two
  // errors counted below.
  EXPECT_EQ(0, stream(uint32_t(n), 5, zeros[0], zeros[1]));
  EXPECT_EQ(0, stream(uint32_t(n), build::OUTFIT_STREAM_MODE, zeros[0], nonzero));
  EXPECT_EQ(2u, store.protocol_errors().size());
  ASSERT_EQ(1, stream(uint32_t(n), build::OUTFIT_STREAM_MODE, zeros[0], zeros[1]));
  // A reference is two words, and the later calls need both of them in this order.
  auto ref = command(sim, build::CMD_OUTFIT_REF, {n}, 2);
  sim.advance_ms(80);
  EXPECT_EQ(0u, command(sim, build::CMD_OUTFIT_STREAMED, {ref[0], ref[1]})[0]);
  // The clock stands at 112 ms after the request now; at 80 ms the outfit was still streaming.
  sim.advance_ms(32);
  EXPECT_EQ(1u, command(sim, build::CMD_OUTFIT_STREAMED, {ref[0], ref[1]})[0]);
  ASSERT_EQ(1u, command(sim, build::CMD_OUTFIT_APPLY, {hl.id, hl.tag, ref[0], ref[1], 0})[0]);
  // Filtering in worn order keeps the repeated piece, if it fits Lucia, in its place.
  std::vector<GameItem> expected;
  for (const GameItem& i : worn)
    if (sim.wardrobe().fits(i.piece, gamesim::models::LUCIA)) expected.push_back(i);
  EXPECT_EQ(expected, store.worn(lucia)) << "Lucia's body sheds Jason's own pieces";

  w.remove(lucia);
  // The handle was taken before she was removed. Applying to it fails without a protocol error, as
  // the total of three further down shows.
  EXPECT_EQ(0u, command(sim, build::CMD_OUTFIT_APPLY, {hl.id, hl.tag, ref[0], ref[1], 0})[0]) << "the ped is gone";
  command(sim, build::CMD_OUTFIT_RELEASE, {n}, 0);
  // The pool hands out the same number again, yet the old reference must not match: it names one
  // life of an outfit, not the number.
  uint64_t again = command(sim, build::CMD_OUTFIT_ALLOC, {})[0];
  ASSERT_EQ(n, again);
  EXPECT_EQ(0u, command(sim, build::CMD_OUTFIT_STREAMED, {ref[0], ref[1]})[0]);
  EXPECT_EQ(3u, store.protocol_errors().size()) << "a reference outlived its outfit";
  command(sim, build::CMD_OUTFIT_RELEASE, {again}, 0);
  EXPECT_TRUE(store.leaks().empty());
  EXPECT_TRUE(store.double_releases().empty());
}

TEST_F(OutfitGame, StreamingThatNeverEndsAndPiecesAskedForUnderTheLock) {
  SimOptions o;
  o.outfits.stream_ms = std::nullopt;
  Sim sim(o);
  auto& store = sim.outfits();
  const auto& cat = sim.wardrobe().catalogue();
  uint32_t piece = cat.player_pieces()[7];
  uint32_t variant = cat.find(piece)->variants[0];
  uint64_t n = command(sim, build::CMD_OUTFIT_ALLOC, {})[0];
  auto stream = function(sim, build::FN_OUTFIT_STREAM);
  uint8_t zeros[2][build::OUTFIT_STREAM_BLOCK_SIZE] = {};
  // An empty outfit can't start streaming, so an item has to be added before the call that
  // succeeds.
  EXPECT_EQ(0, stream(uint32_t(n), build::OUTFIT_STREAM_MODE, zeros[0], zeros[1])) << "nothing to stream";
  ASSERT_EQ(1u, command(sim, build::CMD_OUTFIT_ADD_ITEM, {n, uint64_t{variant} << 32 | piece})[0]);
  ASSERT_EQ(1, stream(uint32_t(n), build::OUTFIT_STREAM_MODE, zeros[0], zeros[1]));
  auto ref = command(sim, build::CMD_OUTFIT_REF, {n}, 2);
  // A whole minute passes without the outfit becoming ready, so a caller needs a time limit of its
  // own.
  sim.advance_ms(60000);
  EXPECT_EQ(0u, command(sim, build::CMD_OUTFIT_STREAMED, {ref[0], ref[1]})[0]);
  command(sim, build::CMD_OUTFIT_RELEASE, {n}, 0);

  auto known = function(sim, build::FN_PIECE_KNOWN);
  EXPECT_EQ(1, known(0, piece, variant));
  // The variant must belong to the piece: a real piece with a wrong variant is not known.
  EXPECT_EQ(0, known(0, piece, variant ^ 0x77777777));
  auto asset = function(sim, build::FN_PIECE_ASSET);
  auto request = function(sim, build::FN_ASSET_REQUEST);
  uint64_t header = sim.image().place(build::OUTFIT_STORE_PLACE);
  auto* lock = reinterpret_cast<uint64_t*>(header + build::OUTFIT_STORE_LOCK);
  // The missing lock is logged but doesn't stop the request, which is one of the two counted at
  // the end.
  request(asset(piece, variant));
  EXPECT_EQ(2u, store.protocol_errors().size()) << "asked without the store's lock";
  *lock = 1;  // held, as an SRW lock word is
  request(asset(piece, variant));
  // An unknown piece has no asset and gives 0. With the lock word set this logs nothing, so the
  // error count stays at two.
  EXPECT_EQ(0u, asset(0x12345678, 0));
  *lock = 0;
  EXPECT_EQ(2u, store.protocol_errors().size());
  EXPECT_EQ(2u, (store.asset_requests().at({piece, variant})));
}
