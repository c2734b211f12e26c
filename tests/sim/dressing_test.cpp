// Dressing a ped: the mod's dressing code, run on a hand-built runtime's ticks against the
// simulated game's outfit store, wardrobe and NPC sets.
#include "mod/shared/dressing.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/plinx/game.h"
#include "framework/plinx/runtime.h"
#include "framework/rt/link.h"
#include "mod/shell.h"
#include "sim/sim.h"
#include "tests/support/support.h"

namespace {

namespace build = plinx::rt::build;
using gamesim::EntityId;
using gamesim::Sim;
using gamesim::SimOptions;
using plinx::ModContext;
using plinx::rt::Error;
using plinx::rt::ErrorKind;
using plinx::rt::Result;
using vestory::DressTarget;
using vestory::ItemList;
using vestory::OutfitItem;

// A piece number the tests count on the game refusing. The log test spells it out as 0BADF00D, so
// changing it here means changing that line too.
constexpr uint32_t UNKNOWN_PIECE = 0x0BADF00D;

// Runs the dressing functions directly, with no mod loaded. Requests go in through dress(), time
// passes only in run_ms(), and results gather in done. Tests then compare those with the simulated
// outfit store and wardrobe, which record what was requested, obtained and released.
class Dressing : public ::testing::Test {
 protected:
  // Starts a fresh game and runtime; a test may call it again to start over with other options.
  // The link record is filled from the new Sim and recorded before the Runtime is made. The clock
  // goes back to 0. The dressing state, done and done_at are not touched, so a test that reboots
  // has to renew them itself where they matter.
  void boot(SimOptions options) {
    sim.reset();
    gamesim::Host::get().set_time_us(0);
    options.default_world = false;
    sim = std::make_unique<Sim>(std::move(options));
    gamesim::fill_link_record(PLINX_LINK, sim->host_options(), gamesim::game_cheat_input_address());
    plinx::rt::record_link_address();
    rt = std::make_unique<plinx::Runtime>();
    rt->home_thread = plinx::rt::current_thread_id();
    // Every tick sees an empty key snapshot, so the keyboard plays no part in these tests.
    rt->key_sampler = [](plinx::Runtime&) { return plinx::rt::KeySnapshot{}; };
    player = sim->world().spawn_player(gamesim::models::JASON, {0, 0, 0});
  }
  void SetUp() override { boot(SimOptions{}); }
  // Runs past the release delay before looking, because an outfit delivered at the end of a test
  // is still held then and would count as a leak. Tests that reboot in a loop call this by hand
  // each round, since the next boot() throws away the records checked here.
  void TearDown() override {
    run_ms(vestory::RELEASE_DELAY_MS + 100);  // whatever is still planned runs out
    EXPECT_TRUE(sim->outfits().leaks().empty()) << "every outfit number is released";
    EXPECT_TRUE(sim->outfits().double_releases().empty()) << "and released once";
    for (const auto& e : sim->outfits().protocol_errors()) ADD_FAILURE() << e;
    for (const auto& e : sim->wardrobe().protocol_errors()) ADD_FAILURE() << e;
  }

  // Frames of the game, each followed by one tick of the runtime.
  void run_ms(uint64_t ms) {
    // The end is fixed once and time moves by whole frames, so a run can overshoot by less than a
    // frame: were a frame 16 ms, run_ms(100) would take 7 frames and stop at 112. The frame comes
    // before the tick, so that tasks see the new time.
    for (uint64_t end = sim->now_ms() + ms; sim->now_ms() < end;) {
      sim->frames(1);
      plinx::run_tick(*rt, sim->now_ms());
    }
  }
  // The callback can run before this returns: a request that fails at once is already in done when
  // the caller gets the status. Delivery time is taken from the callback's own context, not from
  // the one made here.
  plinx::rt::Status dress(DressTarget target, const ItemList& items) {
    ModContext ctx(*rt, sim->now_ms());
    return vestory::dress_ped(ctx, state, target, items, [this](ModContext& c, Result<ItemList> r) {
      done.push_back(r);
      done_at.push_back(c.now_ms());
    });
  }
  size_t log_count(const std::string& line) const { return test_support::count_lines(sim->log_lines(), line); }

  // Player pieces the game knows, with a variant it has.
  static ItemList player_items(size_t n) {
    const auto& catalogue = gamesim::Catalogue::get();
    ItemList out;
    // Takes pieces in catalogue order, so a shorter list is the start of a longer one. The
    // prefetch test needs this: player_items(3)[2] is a piece that player_items(2) lacks. The list
    // comes out shorter than n if the catalogue runs out.
    for (uint32_t piece : catalogue.player_pieces()) {
      if (out.size() == n) break;
      out.push_back(OutfitItem{piece, catalogue.find(piece)->variants.front()});
    }
    return out;
  }
  // Pieces of one NPC set.
  static ItemList npc_items(uint32_t set, size_t n) {
    const auto& catalogue = gamesim::Catalogue::get();
    ItemList out;
    for (uint32_t piece : catalogue.npc_sets().at(set).pieces) {
      if (out.size() == n) break;
      out.push_back(OutfitItem{piece, catalogue.find(piece)->variants.front()});
    }
    // Tests compare these lists element by element with what the ped wears, so the order within
    // the set must not matter.
    std::sort(out.begin(), out.end());
    return out;
  }
  // An outfit of the caller's own, built the way a tool builds one.
  uint16_t caller_outfit(const ItemList& items) {
    // The number belongs to the test, which must hand it to release() before TearDown looks for
    // leaks. The last command argument is 1 where a result is read back and 0 in release(), which
    // reads none.
    plinx::GameAccess game;
    auto number = static_cast<uint16_t>(game.command(build::CMD_OUTFIT_ALLOC, plinx::rt::CommandArgs{}, 1).i32());
    for (const OutfitItem& i : items) {
      plinx::rt::CommandArgs args;
      args.push_u32(number).push_u64(i.packed());
      EXPECT_TRUE(game.command(build::CMD_OUTFIT_ADD_ITEM, args, 1).yes_no());
    }
    return number;
  }
  void release(uint16_t number) {
    plinx::rt::CommandArgs args;
    args.push_u32(number);
    (void)plinx::GameAccess().command(build::CMD_OUTFIT_RELEASE, args, 0);
  }
  // Address and guid are read at this moment, so take the reference while the entity is in the
  // world.
  plinx::EntityRef ref(EntityId id) { return {sim->world().address(id), sim->world().guid(id), id.kind}; }
  // A piece only Lucia's body takes.
  static OutfitItem lucia_only() {
    // Compares for equality, so a piece that other leads can wear as well is passed over. NPC set
    // pieces are skipped because they would bring in the wait for their set.
    for (const auto& [piece, info] : gamesim::Catalogue::get().pieces())
      if (!info.npc_set && info.leads == gamesim::LEAD_LUCIA) return OutfitItem{piece, info.variants.front()};
    // ADD_FAILURE marks the test failed but doesn't leave the function, hence the empty item
    // returned after it.
    ADD_FAILURE() << "no piece for Lucia alone";
    return {};
  }
  std::vector<OutfitItem> worn(EntityId ped) const {
    std::vector<OutfitItem> out;
    for (const auto& i : sim->outfits().worn(ped)) out.push_back(OutfitItem{i.piece, i.variant});
    return out;
  }

  std::unique_ptr<Sim> sim;
  std::unique_ptr<plinx::Runtime> rt;
  // One state serves all requests of a test, as busy, the generation count, the keep lists and the
  // remembered pieces carry over from one request to the next.
  vestory::SharedDressing state = vestory::SharedDressing::make();
  EntityId player;
  // Filled together with done_at: the same index in both is one delivery.
  std::vector<Result<ItemList>> done;
  std::vector<uint64_t> done_at;
};

TEST_F(Dressing, ThePlayerIsDressedAndTheOutfitReleasedAfterDelivery) {
  ItemList items = player_items(3);
  ASSERT_TRUE(dress(DressTarget::player(), items).ok());
  EXPECT_TRUE(state.borrow()->busy);
  run_ms(500);
  ASSERT_EQ(1u, done.size());
  ASSERT_TRUE(done[0].ok()) << done[0].error().debug();
  EXPECT_EQ(items, *done[0]);
  EXPECT_EQ(items, worn(player));
  EXPECT_FALSE(state.borrow()->busy);
  {
    // The scope ends this borrow before the next run_ms(), whose ticks run dressing code on the
    // same state.
    auto s = state.borrow();
    EXPECT_EQ(s->generation, s->last_done);
  }
  // count() on the map only shows that the pair was requested at all;
  // PrefetchRemembersWhatItRequested checks how often.
  for (const OutfitItem& i : items) EXPECT_EQ(1u, sim->outfits().asset_requests().count({i.piece, i.variant}));

  ASSERT_EQ(1u, sim->outfits().lives().size());
  EXPECT_FALSE(sim->outfits().lives()[0].released_at) << "kept until the release step";
  run_ms(vestory::RELEASE_DELAY_MS);
  ASSERT_TRUE(sim->outfits().lives()[0].released_at);
  // No frame of slack is allowed: the delay counts from the tick that delivered the result, not
  // from the request.
  EXPECT_EQ(done_at[0] + vestory::RELEASE_DELAY_MS, *sim->outfits().lives()[0].released_at);
}

// Refused pieces are logged and left out; only an outfit with nothing accepted fails, its
// number released at once.
TEST_F(Dressing, RefusedPiecesAreLeftOutAndAllRefusedFailsAtOnce) {
  const std::string refused_line = "vestory: refused piece 0BADF00D variant 00000007";
  ItemList one_good = player_items(1);
  one_good.push_back(OutfitItem{UNKNOWN_PIECE, 7});
  ASSERT_TRUE(dress(DressTarget::player(), one_good).ok());
  run_ms(500);
  EXPECT_EQ(1u, log_count(refused_line));
  ASSERT_EQ(1u, done.size());
  ASSERT_TRUE(done[0].ok());
  EXPECT_EQ(player_items(1), *done[0]);
  EXPECT_EQ(player_items(1), worn(player));
  run_ms(vestory::RELEASE_DELAY_MS);

  // With nothing accepted there is nothing to wait for, so the error comes back from the call
  // itself. No tick runs between here and the checks below, which shows that delivery, release and
  // clearing busy all happen inside it.
  auto failed = dress(DressTarget::player(), {OutfitItem{UNKNOWN_PIECE, 7}});
  const Error want(ErrorKind::Refused, "the game won't stream the outfit");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(want, failed.error());
  ASSERT_EQ(2u, done.size()) << "delivered as well as returned";
  EXPECT_EQ(want, done[1].error());
  EXPECT_EQ(2u, log_count(refused_line));
  ASSERT_EQ(2u, sim->outfits().lives().size());
  // released_at is optional, and an empty one compares unequal, so this also fails if the outfit
  // was never released.
  EXPECT_EQ(sim->outfits().lives()[1].obtained_at, sim->outfits().lives()[1].released_at) << "released at once";
  EXPECT_FALSE(state.borrow()->busy);
}

TEST_F(Dressing, EmptyListsAndRequestsWhileBusyDoNothing) {
  auto empty = dress(DressTarget::player(), {});
  // Refused before a generation is counted. The callback isn't called either: the single entry in
  // done at the end of the test is the first real request's.
  EXPECT_EQ(Error(ErrorKind::InvalidArgument, "the outfit is empty"), empty.error());
  EXPECT_EQ(0u, state.borrow()->generation);

  ItemList first = player_items(2);
  ASSERT_TRUE(dress(DressTarget::player(), first).ok());
  // A request made while busy still returns ok. Only the unchanged generation and the missing
  // callback tell that it was dropped.
  ASSERT_TRUE(dress(DressTarget::player(), player_items(4)).ok());
  EXPECT_EQ(1u, state.borrow()->generation);
  run_ms(500 + vestory::RELEASE_DELAY_MS);
  ASSERT_EQ(1u, done.size()) << "the second request's callback is never called";
  EXPECT_EQ(first, *done[0]);
  EXPECT_EQ(first, worn(player));
  EXPECT_EQ(1u, sim->outfits().lives().size());
}

// NPC pieces wait for their set; a set that never loads holds dressing back 12000 ms at most.
TEST_F(Dressing, NpcSetsAreStreamedFirstAndNeverLoadingOnesAreDressedAnyway) {
  // load_ms without a value means the set never loads; anyway says whether the give-up line is
  // expected in the log.
  struct Case {
    std::optional<uint64_t> load_ms;
    bool anyway;
  };
  for (const Case& c : {Case{300, false}, Case{std::nullopt, true}}) {
    SimOptions o;
    // Has to be set before boot(), which hands the options to the new Sim. The results and the
    // state are renewed after it, or the second round would find the first round's delivery in
    // done.
    o.wardrobe.set_load_ms = c.load_ms;
    boot(o);
    done.clear();
    done_at.clear();
    state = vestory::SharedDressing::make();
    ItemList items = npc_items(5, 2);
    ASSERT_EQ(2u, items.size());
    // A piece already in the registry could let the request skip the wait this test measures.
    for (const OutfitItem& i : items) ASSERT_FALSE(sim->wardrobe().in_registry(i.piece));
    uint64_t start = sim->now_ms();
    ASSERT_TRUE(dress(DressTarget::player(), items).ok());
    EXPECT_EQ(1u, log_count("vestory: streaming 1 NPC set(s) for 2 piece(s) first"));
    ASSERT_EQ(1u, sim->wardrobe().open_set_requests().size());
    run_ms(vestory::SET_WAIT_MS + 500);
    EXPECT_EQ(c.anyway ? 1u : 0u, log_count("vestory: not all NPC sets loaded in time; dressing anyway"));
    ASSERT_EQ(1u, sim->outfits().lives().size());
    uint64_t built = sim->outfits().lives()[0].obtained_at - start;
    // The outfit is obtained only once the wait is over. In the first round that is 300 ms after
    // the request, in the second the full 12000 ms, each at most one frame late because the wait
    // is looked at on ticks.
    uint64_t due = c.anyway ? vestory::SET_WAIT_MS : *c.load_ms;
    EXPECT_GE(built, due);
    EXPECT_LE(built, due + sim->frame_ms());
    ASSERT_EQ(1u, done.size());
    ASSERT_TRUE(done[0].ok());
    EXPECT_EQ(items, worn(player));
    run_ms(vestory::RELEASE_DELAY_MS);
    EXPECT_TRUE(sim->wardrobe().open_set_requests().empty()) << "no keep list needs the set";
    TearDown();
  }
}

// A set already in memory goes straight to dressing, unless one of its pieces is missing from
// the wardrobe registry: then the set wait runs its course.
TEST_F(Dressing, NpcPiecesMustBeInTheRegistryToSkipTheSetWait) {
  ItemList items = npc_items(5, 2);
  sim->wardrobe().make_resident(5);
  // Names a piece of set 5 in a keep list, so that the first dressing's release step counts the
  // set as still needed.
  vestory::keep_pieces(*state.borrow(), vestory::KEEP_LAYERS, {items[0].piece});
  ASSERT_TRUE(dress(DressTarget::player(), items).ok());
  EXPECT_EQ(0u, test_support::count_starting(sim->log_lines(), "vestory: streaming"));
  EXPECT_EQ(1u, sim->outfits().lives().size()) << "built in the same call";
  run_ms(500 + vestory::RELEASE_DELAY_MS);
  ASSERT_EQ(1u, done.size());

  // The set stays in memory while one of its pieces leaves the registry. Hence the odd log line: 0
  // sets to request, yet 2 pieces to wait for. Nothing requested can bring the piece back, so the
  // wait lasts its full length.
  sim->wardrobe().unload_piece(items[1].piece);
  uint64_t start = sim->now_ms();
  ASSERT_TRUE(dress(DressTarget::player(), items).ok());
  EXPECT_EQ(1u, log_count("vestory: streaming 0 NPC set(s) for 2 piece(s) first"));
  run_ms(vestory::SET_WAIT_MS + 500);
  EXPECT_EQ(1u, log_count("vestory: not all NPC sets loaded in time; dressing anyway"));
  ASSERT_EQ(2u, sim->outfits().lives().size());
  uint64_t built = sim->outfits().lives()[1].obtained_at - start;
  EXPECT_GE(built, vestory::SET_WAIT_MS);
  EXPECT_LE(built, vestory::SET_WAIT_MS + sim->frame_ms());
  EXPECT_EQ(2u, done.size());
  vestory::keep_pieces(*state.borrow(), vestory::KEEP_LAYERS, {});
}

// Sets a keep list needs stay requested after the release step; the others go.
TEST_F(Dressing, TheReleaseStepKeepsTheSetsOfKeptPieces) {
  ItemList kept = npc_items(3, 1), other = npc_items(8, 1);
  vestory::keep_pieces(*state.borrow(), vestory::KEEP_LAYERS, {kept[0].piece});
  // One request that needs both set 3 and set 8, of which only set 3 has a kept piece. Both are
  // open during the dressing, and the release step has to tell them apart.
  ItemList items = vestory::merge_items(kept, other);
  ASSERT_TRUE(dress(DressTarget::player(), items).ok());
  EXPECT_EQ(2u, sim->wardrobe().open_set_requests().size());
  run_ms(1000 + vestory::RELEASE_DELAY_MS);
  ASSERT_EQ(1u, done.size());
  ASSERT_TRUE(done[0].ok());
  auto open = sim->wardrobe().open_set_requests();
  ASSERT_EQ(1u, open.size());
  EXPECT_EQ(3u, open[0].set);

  vestory::keep_pieces(*state.borrow(), vestory::KEEP_LAYERS, {});
  // This outfit needs no NPC set; it is dressed for its release step, which gives back set 3 now
  // that the keep list is empty.
  ASSERT_TRUE(dress(DressTarget::player(), player_items(1)).ok());
  run_ms(1000 + vestory::RELEASE_DELAY_MS);
  EXPECT_TRUE(sim->wardrobe().open_set_requests().empty());
}

// Stopping the mod gives back the sets a keep list was holding, and stops the shared tasks.
TEST_F(Dressing, TheStopHookReleasesEverySetRequestAndTheTasks) {
  vestory::Holders h;
  // The stop hook must work on the state that made the requests, so the holders' own one is
  // replaced.
  h.dressing = state;
  ItemList kept = npc_items(3, 1);
  vestory::keep_pieces(*state.borrow(), vestory::KEEP_LOCK, {kept[0].piece});
  ASSERT_TRUE(dress(DressTarget::player(), kept).ok());
  run_ms(1000 + vestory::RELEASE_DELAY_MS);
  ASSERT_EQ(1u, sim->wardrobe().open_set_requests().size()) << "the keep list holds the set";
  ModContext ctx(*rt, sim->now_ms());
  // Plans itself again every 100 ms and so never ends by itself. If planned() is false afterwards,
  // the stop hook did it.
  auto forever = [](ModContext& c) { return plinx::TaskAnswer::again_at(c.now_ms() + 100); };
  h.tick_task.borrow()->plan(ctx, ctx.schedule_at(ctx.now_ms() + 100, forever));
  h.npc.borrow()->task.plan(ctx, ctx.schedule_at(ctx.now_ms() + 100, forever));
  ASSERT_TRUE(vestory::stop_shell(ctx, h).ok());
  EXPECT_TRUE(sim->wardrobe().open_set_requests().empty());
  EXPECT_TRUE(state.borrow()->set_requests.empty());
  EXPECT_FALSE(h.tick_task.borrow()->planned());
  EXPECT_FALSE(h.npc.borrow()->task.planned());
  vestory::keep_pieces(*state.borrow(), vestory::KEEP_LOCK, {});
}

// A release step planned by one dressing leaves alone the sets the next one is waiting for.
TEST_F(Dressing, TheReleaseStepSparesTheSetsOfTheDressingInFlight) {
  // Set 9 never loads, which keeps the second dressing waiting while the first one's release step
  // comes due. That step must give back set 3 and leave set 9 requested.
  sim->wardrobe().set_load_delay(9, std::nullopt);
  ASSERT_TRUE(dress(DressTarget::player(), npc_items(3, 1)).ok());
  run_ms(1000);
  ASSERT_EQ(1u, done.size());
  ASSERT_TRUE(dress(DressTarget::player(), npc_items(9, 1)).ok());
  run_ms(vestory::RELEASE_DELAY_MS);
  auto open = sim->wardrobe().open_set_requests();
  ASSERT_EQ(1u, open.size());
  EXPECT_EQ(9u, open[0].set);
  // The wait for set 9 runs out and the ped is dressed anyway, which brings the second delivery.
  run_ms(vestory::SET_WAIT_MS);
  EXPECT_EQ(2u, done.size());
}

TEST_F(Dressing, APedDeletedWhileStreamingIsGoneAndTheOutfitStillReleasedLater) {
  EntityId npc = sim->world().spawn_ped(gamesim::models::COP, {2, 0, 0});
  auto h = sim->world().handle_of(npc);
  // Streaming takes 1000 ms, so removing the ped at about 200 ms falls in the middle of it.
  sim->outfits().set_stream_ms(1000);
  ASSERT_TRUE(dress(DressTarget::of(plinx::ScriptHandle{h.id, static_cast<uint32_t>(h.tag)}), player_items(2)).ok());
  run_ms(200);
  sim->world().remove(npc);
  run_ms(1000);
  ASSERT_EQ(1u, done.size());
  EXPECT_EQ(Error(ErrorKind::EntityGone), done[0].error());
  ASSERT_EQ(1u, sim->outfits().lives().size());
  // Unlike a refused outfit, which is released at once, this one is kept for the usual delay after
  // delivery.
  EXPECT_FALSE(sim->outfits().lives()[0].released_at);
  run_ms(vestory::RELEASE_DELAY_MS);
  ASSERT_TRUE(sim->outfits().lives()[0].released_at);
  EXPECT_EQ(done_at[0] + vestory::RELEASE_DELAY_MS, *sim->outfits().lives()[0].released_at);
}

TEST_F(Dressing, AnOutfitThatNeverStreamsIsRefusedAtTheDeadline) {
  sim->outfits().set_stream_ms(std::nullopt);
  uint64_t start = sim->now_ms();
  ASSERT_TRUE(dress(DressTarget::player(), player_items(2)).ok());
  run_ms(vestory::STREAM_WAIT_MS + 500);
  ASSERT_EQ(1u, done.size());
  EXPECT_EQ(Error(ErrorKind::Refused, "the outfit didn't stream in in time"), done[0].error());
  EXPECT_GE(done_at[0] - start, vestory::STREAM_WAIT_MS);
  EXPECT_LE(done_at[0] - start, vestory::STREAM_WAIT_MS + sim->frame_ms());
  ASSERT_EQ(1u, sim->outfits().lives().size());
  EXPECT_EQ(done_at[0], sim->outfits().lives()[0].released_at) << "released at once";
  EXPECT_FALSE(state.borrow()->busy);
}

TEST_F(Dressing, WithoutAPlayerTheRequestFailsNotInGame) {
  sim->world().remove_player();
  auto r = dress(DressTarget::player(), player_items(1));
  EXPECT_EQ(ErrorKind::NotInGame, r.error().kind());
  ASSERT_EQ(1u, done.size());
  EXPECT_EQ(ErrorKind::NotInGame, done[0].error().kind());
  // The player is looked up before an outfit number is obtained, so this failure leaves nothing to
  // release.
  EXPECT_TRUE(sim->outfits().lives().empty());
}

// Prefetch remembers at most 4096 pairs; past that they are still requested each time.
TEST_F(Dressing, PrefetchRemembersWhatItRequested) {
  ItemList items = player_items(2);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(dress(DressTarget::player(), items).ok());
    run_ms(500 + vestory::RELEASE_DELAY_MS);
  }
  for (const OutfitItem& i : items) EXPECT_EQ(1u, sim->outfits().asset_requests().at({i.piece, i.variant}));

  {
    auto s = state.borrow();
    // Stops on the size, not on k, because the two pairs from the rounds above already count: with
    // a limit of 4096, 4094 more fill it. A pair that was already there would add nothing and the
    // loop would go on.
    for (uint32_t k = 1; s->requested_pieces.size() < vestory::REQUESTED_PIECES_MAX; ++k)
      s->requested_pieces.insert({k, k});
  }
  OutfitItem late = player_items(3)[2];
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(dress(DressTarget::player(), {late}).ok());
    run_ms(500 + vestory::RELEASE_DELAY_MS);
  }
  EXPECT_EQ(2u, sim->outfits().asset_requests().at({late.piece, late.variant})) << "requested, not remembered";
  EXPECT_EQ(vestory::REQUESTED_PIECES_MAX, state.borrow()->requested_pieces.size());
}

// A caller's own outfit is copied onto the ped; the copy goes once the ped is seen wearing it,
// or at the deadline when the ped never does; the caller's outfit is left to the caller.
TEST_F(Dressing, ApplyGameOutfitPutsACopyOnAndReleasesItOnce) {
  struct Case {
    const char* name;
    bool lucia_piece;  // Jason's body sheds it: never seen wearing the list
    bool streams;
    uint64_t released_after;  // from the call, within a frame or two
  };
  // A copy seen worn goes at the first check, about 100 ms after the call. A shed piece keeps the
  // check failing until CHECK_WAIT_MS has passed as well. An outfit that never streams is held
  // until STREAM_WAIT_MS.
  for (const Case& c : {Case{"worn", false, true, 100}, Case{"shed", true, true, 100 + vestory::CHECK_WAIT_MS},
                        Case{"never streams", false, false, vestory::STREAM_WAIT_MS}}) {
    SCOPED_TRACE(c.name);
    boot(SimOptions{});
    // Comes after boot(), which replaces the outfit store this setting belongs to.
    if (!c.streams) sim->outfits().set_stream_ms(std::nullopt);
    ItemList items = player_items(2);
    if (c.lucia_piece) items = vestory::merge_items(items, {lucia_only()});
    // Obtained first after the reboot, so it is lives()[0] and the copy made by apply_game_outfit
    // is lives()[1].
    uint16_t mine = caller_outfit(items);
    uint64_t start = sim->now_ms();
    {
      ModContext ctx(*rt, start);
      ASSERT_TRUE(vestory::apply_game_outfit(ctx, state, ref(player), mine).ok());
    }
    run_ms(vestory::CHECK_WAIT_MS + vestory::STREAM_WAIT_MS + 500);
    const auto& lives = sim->outfits().lives();  // then the copy, then the check's reads
    EXPECT_FALSE(lives[0].released_at) << "the caller's outfit stays the caller's";
    release(mine);
    ASSERT_LE(2u, lives.size());
    ASSERT_TRUE(lives[1].released_at);
    EXPECT_GE(*lives[1].released_at - start, c.released_after);
    EXPECT_LE(*lives[1].released_at - start, c.released_after + 3 * sim->frame_ms());
    if (c.streams) {
      // Holds for the shed case too: the two pieces fit Jason, and only the one for Lucia is gone.
      EXPECT_EQ(player_items(2), worn(player));
    }
    TearDown();
  }
}

TEST_F(Dressing, ApplyGameOutfitRefusesWhatItCannotCopy) {
  uint16_t empty = caller_outfit({});
  ModContext ctx(*rt, sim->now_ms());
  EXPECT_EQ(Error(ErrorKind::InvalidArgument, "the outfit is empty"),
            vestory::apply_game_outfit(ctx, state, ref(player), empty).error());
  // Switched on only now, so that the empty outfit above is refused for being empty and not for
  // streaming.
  sim->outfits().refuse_streaming(true);
  uint16_t mine = caller_outfit(player_items(1));
  EXPECT_EQ(Error(ErrorKind::Refused, "the game won't stream the outfit"),
            vestory::apply_game_outfit(ctx, state, ref(player), mine).error());
  // A refusal leaves the caller's outfits with the caller. Once these two are released, TearDown's
  // leak check covers any copy the refused calls made.
  release(empty);
  release(mine);
}

// Restoring keeps what the game accepts; the scratch outfit goes before the call returns.
TEST_F(Dressing, RestoreItemsPutsBackWhatTheGameAccepts) {
  EntityId npc = sim->world().spawn_ped(gamesim::models::COP, {2, 0, 0});
  ItemList items = player_items(2);
  ItemList with_unknown = vestory::merge_items(items, {OutfitItem{UNKNOWN_PIECE, 1}});
  {
    ModContext ctx(*rt, sim->now_ms());
    EXPECT_TRUE(vestory::restore_items(ctx, state, ref(npc), with_unknown));
    ASSERT_EQ(2u, sim->outfits().lives().size());
    EXPECT_EQ(sim->outfits().lives()[0].obtained_at, sim->outfits().lives()[0].released_at);
    // With no piece accepted there is nothing to put back, and the answer is false.
    EXPECT_FALSE(vestory::restore_items(ctx, state, ref(npc), {OutfitItem{UNKNOWN_PIECE, 1}}));
  }
  run_ms(500);
  EXPECT_EQ(items, worn(npc));
  for (const auto& life : sim->outfits().lives()) EXPECT_TRUE(life.released_at);
}

}  // namespace
