// The questions about peds, asked of a real simulated game image.
#include "framework/plinx/game.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>

#include "framework/plinx/mod_api.h"
#include "framework/plinx/runtime.h"
#include "framework/rt/link.h"
#include "sim/game_image.h"
#include "sim/sim.h"

namespace plinx {
namespace {

namespace build = rt::build;
using gamesim::EntityId;
using gamesim::Hostile;
using gamesim::Sim;
using gamesim::SimOptions;
using gamesim::Vec3;
namespace models = gamesim::models;
using rt::ErrorKind;

// The fixture owns one simulated game. Tests arrange its state through world() and ask about it
// through GameAccess. Most questions go to a fresh temporary GameAccess, so nothing learned before
// a change to the world can colour the answer after it.
class Game : public ::testing::Test {
 protected:
  // Replaces the running game with one built from the options, then ties PLINX_LINK to it. The
  // link record is filled from the new Sim's own host options, so the Sim has to exist first. The
  // player member is left as it was: a test that boots again gets its player from GameAccess or
  // world().player().
  void boot(SimOptions options) {
    // Assignment alone would construct the new Sim while the old one still lives, because the old
    // object is destroyed last.
    sim.reset();  // one game process at a time
    sim = std::make_unique<Sim>(std::move(options));
    gamesim::fill_link_record(PLINX_LINK, sim->host_options(), gamesim::game_cheat_input_address());
    rt::record_link_address();
  }
  // An empty world with the player standing at the origin.
  void SetUp() override {
    SimOptions o;
    o.default_world = false;
    boot(o);
    player = world().spawn_player(models::JASON, {0, 0, 0});
  }
  // Looks at the world of the latest boot. The streamed message is evaluated only when the check
  // fails, so front() is not called on an empty list.
  void TearDown() override {
    EXPECT_TRUE(sim->world().protocol_errors().empty()) << sim->world().protocol_errors().front();
  }
  gamesim::World& world() { return sim->world(); }
  // Builds the reference the framework is expected to return, from the address and guid the entity
  // has at this moment. A test that needs a stale reference therefore takes it before removing or
  // swapping the ped.
  EntityRef ref(EntityId id) { return EntityRef{world().address(id), world().guid(id), id.kind}; }

  std::unique_ptr<Sim> sim;
  // The id from SetUp's world. Changing the player's model yields a different id, so this one then
  // names the old ped.
  EntityId player;
};

TEST_F(Game, PlayerPedIsThePlayersAddressUntilThereIsNone) {
  ASSERT_EQ(world().address(player), GameAccess().player_ped());
  auto e = GameAccess().player_entity();
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(ref(player), *e);
  EXPECT_TRUE(GameAccess().alive(*e));

  // A model change replaces the ped instead of editing it, which is why the old reference dies and
  // the new id has to be used for comparison.
  EntityId lucia = world().change_player_model(models::LUCIA);
  EXPECT_FALSE(GameAccess().alive(*e)) << "the swapped-out ped's reference is dead";
  EXPECT_EQ(ref(lucia), *GameAccess().player_entity());
  EXPECT_EQ(models::LUCIA, GameAccess().entity_model(*GameAccess().player_entity()));

  // With no player, player_ped() reports an empty result while player_entity() reports an error.
  // Both forms are part of the contract.
  world().remove_player();
  EXPECT_FALSE(GameAccess().player_ped());
  EXPECT_EQ(rt::Error(ErrorKind::NotInGame), GameAccess().player_entity().error());
}

TEST_F(Game, PlayerPedIsNoneWhenItsMemoryCannotBeTrusted) {
  // The place holding the ped factory now leads to memory that cannot be read. That has to look
  // the same to callers as not being in a game.
  world().point_place_at(build::PED_FACTORY_PLACE, gamesim::BadMemory::GuardPage);
  EXPECT_FALSE(GameAccess().player_ped());
  EXPECT_EQ(rt::Error(ErrorKind::NotInGame), GameAccess().player_entity().error());
  world().restore_places();
  ASSERT_TRUE(GameAccess().player_ped());

  // The factory still names a ped, but the ped is no longer in the pool.
  world().set_flag_word(0, player.slot, 0);
  // player_ped() passes on the address the factory names, while player_entity() also needs the
  // pool slot to be in use. Zeroing the flag word separates the two.
  EXPECT_TRUE(GameAccess().player_ped());
  EXPECT_EQ(rt::Error(ErrorKind::NotInGame), GameAccess().player_entity().error());

  SimOptions o;
  // This boot keeps the default world of nine peds. Listing all of them needs no knowledge of the
  // player, so it still works with the factory's guard broken, while peds_near() gives nothing.
  o.image.broken_guards = {build::GUARD_PED_FACTORY};
  boot(o);
  EXPECT_FALSE(GameAccess().player_ped());
  EXPECT_TRUE(GameAccess().peds_near({0, 0, 0}, 1e30f).empty()) << "without the player known, it could not be left out";
  EXPECT_EQ(9u, GameAccess().all_peds().size());
}

// One step asks the system about each region once, however many questions it asks; a call
// into the game may free memory, so the regions it knew are asked again after one.
TEST_F(Game, AStepAsksAboutEachRegionOnceUntilItCallsTheGame) {
  world().spawn_ped(models::COP, {3, 0, 0});
  // One GameAccess is kept for the whole test because the known regions belong to the object. A
  // temporary for each question would start over and hide any reuse.
  GameAccess first;
  auto me = first.player_entity();
  ASSERT_TRUE(me);
  (void)first.cutscene_playing();
  (void)first.wanted_level(*me);
  (void)first.peds_near({0, 0, 0}, 50);
  // The baseline is taken once all four questions have been asked. Requiring it to be above zero
  // keeps the later equality from holding merely because nothing was counted.
  uint32_t queries = first.memory().queries();
  ASSERT_GT(queries, 0u);
  (void)first.player_entity();
  (void)first.cutscene_playing();
  (void)first.wanted_level(*me);
  (void)first.peds_near({0, 0, 0}, 50);
  EXPECT_EQ(queries, first.memory().queries()) << "the same questions again: every region is known";

  // Asking for the interior runs a game command, so the set of known regions must be empty right
  // afterwards.
  ASSERT_TRUE(first.ped_interior(*me));
  EXPECT_EQ(0u, first.memory().size());
  (void)first.player_entity();
  // The query counter is a running total that survives the emptying, so any growth past the
  // baseline means regions were asked about again.
  EXPECT_GT(first.memory().queries(), queries) << "after a command the regions are asked again";
}

// A mod's questions in one call share the call's access; the next call starts afresh.
TEST_F(Game, OneCallsQuestionsShareItsRegions) {
  // Counts queries for as long as it is in scope. The observer holds a pointer to the member, so
  // the destructor unregisters it before that memory goes away.
  struct CountQueries {
    CountQueries() {
      // The lambda captures nothing, so it converts to a plain function pointer and reaches the
      // counter through the void pointer.
      gamesim::set_query_observer([](uint64_t, void* n) { ++*static_cast<uint32_t*>(n); }, &queries);
    }
    ~CountQueries() { gamesim::set_query_observer(nullptr, nullptr); }
    uint32_t queries = 0;
  } count;
  Runtime rt;
  // Each run creates its own ModContext, standing for one call into a mod. The counter is not
  // reset between runs, so the checks compare running totals.
  auto player_twice = [&] {
    ModContext ctx(rt, 0);
    EXPECT_EQ(ref(player), *ctx.game().player());
    uint32_t first = count.queries;
    EXPECT_GT(first, 0u);
    EXPECT_EQ(ref(player), *ctx.game().player());
    EXPECT_EQ(first, count.queries) << "the second question is answered from the regions the first found";
  };
  player_twice();
  // After one run the total is the cost of a single call. The second run must add exactly that
  // again: if one call costs 5 queries, the total has to be 10.
  uint32_t one_call = count.queries;
  player_twice();
  EXPECT_EQ(2 * one_call, count.queries) << "a new call asks again";
}

// Contrasts a player known to be absent, where there is nobody to leave out and everyone is
// listed, with a player who cannot be determined, where the list is empty.
TEST_F(Game, PedsNearWithoutAPlayerListsEveryone) {
  EntityId npc = world().spawn_ped(models::COP, {1, 0, 0});
  world().remove_player();
  EXPECT_EQ(std::vector<EntityRef>{ref(npc)}, GameAccess().peds_near({0, 0, 0}, 10));
  world().point_place_at(build::PED_FACTORY_PLACE, gamesim::BadMemory::Unmapped);
  EXPECT_TRUE(GameAccess().peds_near({0, 0, 0}, 10).empty());
}

TEST_F(Game, EntityFromHandleGivesOnlyLivePeds) {
  EntityId ped = world().spawn_ped(models::COP, {5, 0, 0});
  EntityId car = world().spawn(build::KIND_VEHICLE, {6, 0, 0});
  auto h = world().handle_of(ped);
  EXPECT_EQ(ref(ped), GameAccess().entity_from_handle({h.id, h.tag}));
  EXPECT_FALSE(GameAccess().entity_from_handle({}));
  // Shifting the id while keeping the tag gives a handle that resolves to nothing, unlike the
  // vehicle's below, which does name an entity but of the wrong kind.
  EXPECT_FALSE(GameAccess().entity_from_handle({h.id + 1000, h.tag})) << "the game gives no entity";
  auto hc = world().handle_of(car);
  EXPECT_FALSE(GameAccess().entity_from_handle({hc.id, hc.tag})) << "a vehicle fails the ped check";
  world().remove(ped);
  // The same handle that resolved above must stop resolving once its ped is removed.
  EXPECT_FALSE(GameAccess().entity_from_handle({h.id, h.tag}));
}

TEST_F(Game, PositionIsLocalOffsetPlusThirtyTwoTimesTheSector) {
  EntityId ped = world().spawn_ped(models::COP, {0, 0, 0});
  // First row: x is 4.5 + 32 * 3 = 100.5 and y is 1.25 + 32 * -2 = -62.75, while z has no sector
  // and passes through. The second row takes both ends of int16_t, -32768 * 32 = -1048576 and
  // 32767 * 32 = 1048544. In the third, 40 - 32 = 8 and -8 + 32 = 24. All values are exact in a
  // float, so plain equality works.
  struct Case {
    Vec3 local;
    int16_t sx, sy;
    Position want;
  } cases[] = {
      {{4.5f, 1.25f, 30}, 3, -2, {100.5f, -62.75f, 30}},
      {{0, 0, -5}, -32768, 32767, {-1048576.0f, 1048544.0f, -5}},
      {{40, -8, 0}, -1, 1, {8, 24, 0}},  // local offsets outside 0..32 are still added as they are
  };
  for (const Case& c : cases) {
    world().set_raw_position(ped, c.local, c.sx, c.sy);
    auto p = GameAccess().entity_position(ref(ped));
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(c.want, *p) << c.sx << "," << c.sy;
  }
  world().move(ped, {-1204.5f, -1563.25f, 4.5f});
  EXPECT_EQ((Position{-1204.5f, -1563.25f, 4.5f}), *GameAccess().entity_position(ref(ped)));

  EntityRef stale = ref(ped);
  world().remove(ped);
  EXPECT_EQ(rt::Error(ErrorKind::EntityGone), GameAccess().entity_position(stale).error());
}

TEST_F(Game, PositionFallsBackWhenItCannotBeRead) {
  EntityId ped = world().spawn_ped(models::COP, {1, 2, 3});
  EntityRef r = ref(ped);
  // Frees the memory of the peds but not the pool's flag words, so a ped can count as alive and
  // still have no position to read. Nearby searches drop such peds.
  world().free_pool_storage(build::KIND_PED);
  EXPECT_TRUE(GameAccess().alive(r)) << "the flag words are still there";
  EXPECT_EQ(rt::Error(ErrorKind::EntityGone), GameAccess().entity_position(r).error());
  EXPECT_TRUE(GameAccess().peds_near({0, 0, 0}, 1000).empty());

  SimOptions o;
  o.default_world = false;
  // A broken guard is reported as unsupported, not as a missing entity, so callers can tell a
  // feature that is off from a ped that is gone.
  o.image.broken_guards = {build::GUARD_ENTITY_POSITION};
  boot(o);
  ped = world().spawn_ped(models::COP, {1, 2, 3});
  EXPECT_EQ(rt::unsupported("entity positions"), GameAccess().entity_position(ref(ped)).error());
  EXPECT_TRUE(GameAccess().peds_near({0, 0, 0}, 1000).empty());
}

// The player also stands at the origin, at distance 0. That radius 0 yields e alone shows the
// player is left out, not merely sorted elsewhere.
TEST_F(Game, PedsNearTakesTheBoundaryNearestFirstWithoutThePlayer) {
  // Distances from the origin: 5 (3-4-0), 5 (0-0-5, height counts), 3, 13 (5-12-0), 0.
  EntityId a = world().spawn_ped(models::COP, {3, 4, 0});
  EntityId b = world().spawn_ped(models::COP, {0, 0, 5});
  EntityId c = world().spawn_ped(models::COP, {0, -3, 0});
  EntityId d = world().spawn_ped(models::COP, {5, 12, 0});
  EntityId e = world().spawn_ped(models::COP, {0, 0, 0});
  // The odd radii each catch a different shortcut. Squaring -1 gives 1, which would wrongly admit
  // e. Squaring 1e30 overflows a float to infinity and must still take everyone. Negative zero
  // equals zero, so e stays in. Comparisons with NaN are false, so nothing matches.
  struct Case {
    float radius;
    std::vector<EntityId> want;
  } cases[] = {
      {5, {e, c, a, b}},  // equal distances keep pool order
      {4.99f, {e, c}},
      {13, {e, c, a, b, d}},
      {0, {e}},
      {1e30f, {e, c, a, b, d}},
      {std::numeric_limits<float>::infinity(), {e, c, a, b, d}},
      {-1, {}},
      {-0.0f, {e}},
      {std::numeric_limits<float>::quiet_NaN(), {}},
  };
  for (const Case& k : cases) {
    std::vector<EntityRef> want;
    for (EntityId id : k.want) want.push_back(ref(id));
    EXPECT_EQ(want, GameAccess().peds_near({0, 0, 0}, k.radius)) << "radius " << k.radius;
  }
  // Around another centre, and the player is never in it.
  world().move(player, {100, 100, 0});
  // The player is now at the centre and would come first if included. Among the others d is
  // nearest: its offsets 95 and 88 give a squared distance of 16769, against 18625 for a.
  auto near = GameAccess().peds_near({100, 100, 0}, 1e30f);
  EXPECT_EQ(5u, near.size());
  for (const EntityRef& r : near) EXPECT_NE(world().address(player), r.address);
  EXPECT_EQ(ref(d), near.front());
}

TEST_F(Game, PedsNearSkipsWhatIsNotALivePed) {
  EntityId a = world().spawn_ped(models::COP, {1, 0, 0});
  EntityId gone = world().spawn_ped(models::COP, {2, 0, 0});
  EntityId half = world().spawn_ped(models::COP, {3, 0, 0});
  // The vehicle is closer than any of the spawned peds, so it would head the list if other kinds
  // were let in.
  world().spawn(build::KIND_VEHICLE, {0.5f, 0, 0});
  world().remove(gone);
  // Clears a single bit and keeps the rest of the flag word, so a slot that is still partly marked
  // must be skipped just like an emptied one.
  world().set_flag_word(0, half.slot, world().flag_word(0, half.slot) & ~0x40000000u);
  EXPECT_EQ(std::vector<EntityRef>{ref(a)}, GameAccess().peds_near({0, 0, 0}, 10));
}

TEST_F(Game, AllPedsIsThePoolInOrderWithThePlayer) {
  EntityId a = world().spawn_ped(models::COP, {1, 0, 0});
  EntityId b = world().spawn_ped(models::LUCIA, {900, 0, 0});
  world().remove(a);
  EntityId c = world().spawn_ped(models::COP, {2, 0, 0});  // takes a's slot back
  // Order follows the slots, not the time of spawning or the distance: c was created after b but
  // sits in the slot a gave up, ahead of b.
  std::vector<EntityRef> want = {ref(player), ref(c), ref(b)};
  EXPECT_EQ(want, GameAccess().all_peds());
  // The places are restored after each round so that the second failure is tested by itself, not
  // on top of the first.
  for (Hostile h : {Hostile::PedPoolUnmapped, Hostile::PedPoolGuardPage}) {
    sim->apply(h);
    EXPECT_TRUE(GameAccess().all_peds().empty());
    EXPECT_TRUE(GameAccess().peds_near({0, 0, 0}, 1000).empty());
    world().restore_places();
  }
}

TEST_F(Game, ModelComesFromTheModelRecord) {
  // A model of 0 is a real answer, an optional holding zero. The empty optional is kept for
  // references that are no longer alive.
  EntityId none = world().spawn_ped(0, {0, 0, 0});
  EXPECT_EQ(models::JASON, GameAccess().entity_model(ref(player)));
  EXPECT_EQ(uint64_t{0}, GameAccess().entity_model(ref(none)));
  EntityRef stale = ref(none);
  world().remove(none);
  EXPECT_FALSE(GameAccess().entity_model(stale));
}

TEST_F(Game, WantedLevelIsClampedToZeroToSix) {
  // The raw level is signed and has to be clamped as such. Turning -1 into an unsigned number
  // first would make it huge and give 6 instead of 0.
  const std::pair<int32_t, uint32_t> cases[] = {{0, 0}, {3, 3},  {6, 6},       {7, 6},
                                                {9, 6}, {-1, 0}, {INT_MIN, 0}, {INT_MAX, 6}};
  for (auto [raw, want] : cases) {
    world().set_wanted_level(raw);
    auto level = GameAccess().wanted_level(ref(player));
    ASSERT_TRUE(level.ok());
    EXPECT_EQ(want, *level) << raw;
  }
  EntityId npc = world().spawn_ped(models::COP, {0, 0, 0});
  // For an NPC the question succeeds with 0; it is not an error.
  EXPECT_EQ(0u, *GameAccess().wanted_level(ref(npc))) << "an NPC has no player record";
  EntityRef old = ref(player);
  world().change_player_model(models::LUCIA);
  // A player still exists after the model change, but the reference names the old ped, so the
  // answer is an error and not the new ped's level.
  EXPECT_EQ(rt::Error(ErrorKind::EntityGone), GameAccess().wanted_level(old).error());

  SimOptions o;
  o.image.broken_guards = {build::GUARD_PLAYER_INFO};
  boot(o);
  EXPECT_EQ(rt::unsupported("the wanted level"), GameAccess().wanted_level(*GameAccess().player_entity()).error());
}

TEST_F(Game, ClearWantedLevelResetsAtOnceThroughTheGamesFunction) {
  world().set_wanted_level(4);
  ASSERT_TRUE(GameAccess().clear_wanted_level(ref(player)).ok());
  // Stops the test unless exactly one call was recorded, which also makes front() below valid.
  ASSERT_EQ(1u, world().wanted_calls().size());
  const gamesim::WantedCall& call = world().wanted_calls().front();
  EXPECT_EQ(world().address(player), call.ped);
  EXPECT_EQ(0, call.level);
  EXPECT_EQ(build::WANTED_RESET_FLAGS, call.flags);
  EXPECT_EQ(0, world().wanted_level()) << "immediately, not after the fade";
  EXPECT_EQ(0u, *GameAccess().wanted_level(ref(player)));

  // A stale ped is never handed to the game.
  EntityRef old = ref(player);
  world().change_player_model(models::LUCIA);
  EXPECT_EQ(rt::Error(ErrorKind::EntityGone), GameAccess().clear_wanted_level(old).error());
  // The count is still 1, so the stale reference was turned away before the game's function was
  // reached.
  EXPECT_EQ(1u, world().wanted_calls().size());

  SimOptions o;
  o.image.broken_guards = {build::GUARD_SET_WANTED_LEVEL};
  boot(o);
  world().set_wanted_level(2);
  EXPECT_EQ(rt::unsupported("clearing the wanted level"),
            GameAccess().clear_wanted_level(*GameAccess().player_entity()).error());
  // The boot brought a new world with an empty call list. With the guard broken the function is
  // not called and the level set above stays at 2.
  EXPECT_TRUE(world().wanted_calls().empty());
  EXPECT_EQ(2, world().wanted_level());
}

TEST_F(Game, CutsceneObjectsCountWhenPresentWithFlagClearAndNotFinished) {
  EXPECT_FALSE(GameAccess().cutscene_playing());
  // An object counts when it is present, its flag is 0 and its state is not 3. Every row that
  // fails breaks just one of these conditions.
  struct Case {
    bool present;
    uint8_t flag;
    uint32_t state;
    bool playing;
  } cases[] = {
      {true, 0, 1, true}, {true, 0, 0, true}, {true, 0, 3, false}, {true, 1, 1, false}, {false, 0, 1, false},
  };
  for (uint32_t object = 0; object < 3; ++object) {
    for (const Case& c : cases) {
      world().set_cutscene(object, c.present, c.flag, c.state);
      EXPECT_EQ(c.playing, GameAccess().cutscene_playing()) << "object " << object << " state " << c.state;
    }
    // One playing object is enough for a true answer, so each is stopped before the next is tried.
    world().stop_cutscene(object);
  }
  world().start_cutscene(1);
  EXPECT_TRUE(GameAccess().cutscene_playing());
  // Object 1 is still running here, so the change to false comes from the memory being unmapped.
  sim->apply(Hostile::CutscenesUnmapped);
  EXPECT_FALSE(GameAccess().cutscene_playing());
}

TEST_F(Game, ScenesCountWithBothFlagBitsAndKindsSixToEight) {
  // The flags need both 0x40 and 0x04, together 0x44; extra bits do no harm, as the 0xFFFFFFFF row
  // shows. Kinds 5 and 9 sit just outside the accepted range.
  struct Case {
    uint32_t flags, kind;
    bool playing;
  } cases[] = {
      {0x44, 6, true},  {0x44, 7, true},  {0x44, 8, true},  {0xFFFFFFFF, 7, true}, {0x44, 5, false},
      {0x44, 9, false}, {0x40, 7, false}, {0x04, 7, false}, {0, 0, false},
  };
  for (const Case& c : cases) {
    world().clear_scenes();
    world().add_scene({0x01, 7, 0xABCD, 1});  // a scene that is not a cutscene comes first
    world().add_scene({c.flags, c.kind, 0x1234, 1});
    EXPECT_EQ(c.playing, GameAccess().cutscene_playing()) << std::hex << c.flags << " kind " << std::dec << c.kind;
  }
  // The scene list is read only as far as the game's count says.
  world().clear_scenes();
  // The qualifying scene is put second on purpose. A count of 1 hides it, and raising the count
  // makes it visible without touching the entries.
  world().add_scene({0x01, 7, 0, 0});
  world().add_scene({0x44, 6, 0, 0});
  world().set_scene_count_field(1);
  EXPECT_FALSE(GameAccess().cutscene_playing());
  world().set_scene_count_field(0xFFFFFFFF);  // capped: the entries it can read still count
  EXPECT_TRUE(GameAccess().cutscene_playing());
  sim->apply(Hostile::SceneListGuardPage);
  EXPECT_FALSE(GameAccess().cutscene_playing());
}

TEST_F(Game, CutsceneGuardsFallBackToNotPlaying) {
  SimOptions o;
  // Only the guard for the cutscene objects is broken at first, so the started cutscene goes
  // unseen while a scene in the list is still found.
  o.image.broken_guards = {build::GUARD_CUTSCENES};
  boot(o);
  world().start_cutscene(0);
  EXPECT_FALSE(GameAccess().cutscene_playing());
  world().add_scene({0x44, 7, 0, 1});
  EXPECT_TRUE(GameAccess().cutscene_playing()) << "the scene list is read under its own guard";
  o.image.broken_guards = {build::GUARD_CUTSCENES, build::GUARD_SCENE_LIST};
  // Booting discards the previous world, so the cutscene and the scene have to be set up again
  // before both guards are tested together.
  boot(o);
  world().start_cutscene(0);
  world().add_scene({0x44, 7, 0, 1});
  EXPECT_FALSE(GameAccess().cutscene_playing());
}

TEST_F(Game, InteriorNumberAndItsDetails) {
  uint32_t flat = world().add_interior(0x00000000a1b2c3d4ull, 0x11);
  uint32_t cellar = world().add_interior(0, 0x22);
  // Interior number 0 means the ped is in no interior, which is a successful answer. Asking for
  // the details of 0 gives nothing.
  EXPECT_EQ(0u, *GameAccess().ped_interior(ref(player)));
  world().enter_interior(player, flat);
  EXPECT_EQ(flat, *GameAccess().ped_interior(ref(player)));

  auto d = GameAccess().interior_details(flat);
  ASSERT_TRUE(d);
  const gamesim::Interior* in = world().interior(flat);
  // The first field is chosen by the simulation, so it is compared with the world's own record.
  // The other two are the arguments given to add_interior().
  EXPECT_EQ((InteriorDetails{in->value, 0x11, 0x00000000a1b2c3d4ull}), *d);
  EXPECT_NE(0u, d->value);
  EXPECT_EQ(uint64_t{0}, GameAccess().interior_details(cellar)->id) << "details with a zero identity still come back";
  EXPECT_FALSE(GameAccess().interior_details(0));
  // Interior numbers are not simply consecutive: the cellar, added right after the flat, has
  // details, while flat + 1 has none.
  EXPECT_FALSE(GameAccess().interior_details(flat + 1));
}

TEST_F(Game, PedMatchesAsksTheGameWithTheHash) {
  constexpr uint32_t WORKOUT = 0x5a9a00a4;
  EntityId npc = world().spawn_ped(models::GYM_TRAINER, {1, 0, 0});
  EXPECT_FALSE(*GameAccess().ped_matches(ref(npc), WORKOUT));
  world().set_activity(npc, WORKOUT);
  EXPECT_TRUE(*GameAccess().ped_matches(ref(npc), WORKOUT));
  // Flipping the lowest bit turns 0x5a9a00a4 into 0x5a9a00a5, a near miss that shows the whole
  // hash is compared.
  EXPECT_FALSE(*GameAccess().ped_matches(ref(npc), WORKOUT ^ 1));
  EXPECT_FALSE(*GameAccess().ped_matches(ref(player), WORKOUT));
}

TEST_F(Game, HandleCommandsReportTheHandlesError) {
  EntityId npc = world().spawn_ped(models::COP, {1, 0, 0});
  EntityRef stale = ref(npc);
  world().remove(npc);
  EntityId building = world().spawn(build::KIND_BUILDING, {0, 0, 0});
  EntityId shy = world().spawn_ped(models::COP, {2, 0, 0});
  world().deny_handle(shy);
  const rt::Error gone(ErrorKind::EntityGone);
  const rt::Error no_handle = rt::refused("the entity has no script handle");
  const rt::Error building_error = rt::refused("buildings have no script handle");
  // Taken before the failing questions, so the equal counts at the end show that each error was
  // found without running the command.
  uint64_t interior_calls = world().command_calls(build::CMD_PED_INTERIOR);
  uint64_t match_calls = world().command_calls(build::CMD_PED_MATCHES);
  EXPECT_EQ(gone, GameAccess().ped_interior(stale).error());
  EXPECT_EQ(gone, GameAccess().ped_matches(stale, 1).error());
  EXPECT_EQ(building_error, GameAccess().ped_interior(ref(building)).error());
  EXPECT_EQ(building_error, GameAccess().ped_matches(ref(building), 1).error());
  EXPECT_EQ(no_handle, GameAccess().ped_interior(ref(shy)).error());
  EXPECT_EQ(no_handle, GameAccess().ped_matches(ref(shy), 1).error());
  EXPECT_EQ(interior_calls, world().command_calls(build::CMD_PED_INTERIOR));
  EXPECT_EQ(match_calls, world().command_calls(build::CMD_PED_MATCHES));
}

TEST_F(Game, EverythingFallsBackInAnotherBuild) {
  SimOptions o;
  o.build_stamp = 0x6B0A1C00;
  boot(o);
  // A wanted level and a running cutscene are set up first, so that zero or false answers cannot
  // come from an idle world.
  world().set_wanted_level(3);
  world().start_cutscene(0);
  // Built by hand from world().player(), since the fixture's player id belongs to the world that
  // boot() replaced.
  EntityRef jason{world().address(*world().player()), world().guid(*world().player()), 0};
  EXPECT_FALSE(GameAccess().player_ped());
  EXPECT_TRUE(GameAccess().all_peds().empty());
  EXPECT_TRUE(GameAccess().peds_near({0, 0, 0}, 1e30f).empty());
  EXPECT_FALSE(GameAccess().cutscene_playing());
  // In an unknown build even a ped that exists in the world is reported as gone, because the check
  // for being alive comes out negative first.
  EXPECT_EQ(rt::Error(ErrorKind::EntityGone), GameAccess().wanted_level(jason).error());
  EXPECT_FALSE(GameAccess().interior_details(world().add_interior(5)));
  // Goes through each known command offset to show that none was called in a build the offsets
  // were not made for.
  for (uint32_t offset : build::COMMAND_OFFSETS) EXPECT_EQ(0u, world().command_calls({offset}));
  EXPECT_TRUE(world().wanted_calls().empty());
}

TEST_F(Game, DefaultWorldAnswersLikeTheGame) {
  SimOptions o;
  boot(o);
  auto me = GameAccess().player_entity();
  ASSERT_TRUE(me.ok());
  EXPECT_EQ(models::JASON, GameAccess().entity_model(*me));
  Position at = *GameAccess().entity_position(*me);
  EXPECT_EQ((Position{-1204.5f, -1563.25f, 4.5f}), at);
  // The nine include the player, whom the nearby search leaves out, hence at most 8 within 1000 of
  // the same spot.
  EXPECT_EQ(9u, GameAccess().all_peds().size());
  EXPECT_EQ(4u, GameAccess().peds_near(at, 20).size());
  EXPECT_EQ(8u, GameAccess().peds_near(at, 1000).size());
  EXPECT_FALSE(GameAccess().cutscene_playing());
  EXPECT_EQ(0u, *GameAccess().wanted_level(*me));
}

}  // namespace
}  // namespace plinx
