// NPC Slot Unequip against the simulated game: sweeps, strips and Revert All called as the menu
// and the Auto-Strip timer call them, on a hand-built runtime's ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mod/holders.h"
#include "mod/npc/npc.h"
#include "sim/sim.h"
#include "tests/support/hand_runtime.h"

namespace {

using gamesim::EntityId;
using plinx::ModContext;
using vestory::ItemList;
using vestory::NpcSlot;
using vestory::OutfitItem;
using vestory::StripOutcome;
using vestory::SweepResult;

constexpr uint32_t HATS = 0x119f1244;
constexpr uint32_t HAIR = 0x01fe84ee;
constexpr uint32_t TOPS = 0x1b3e549c;
constexpr uint32_t PANTS = 0x1d4c528a;
constexpr uint32_t SHOES = 0x777ec6ef;
constexpr uint32_t NECKLACE = 0x192e2c0b;
constexpr uint32_t COAT = 0x485ee834;  // outerwear the NPC column leaves out

constexpr uint16_t bit(NpcSlot s) { return uint16_t(1u << static_cast<unsigned>(s)); }

// The nth player piece of this category that fits Jason (NPC bodies take any).
OutfitItem piece(uint32_t category, size_t nth = 0, uint8_t leads = gamesim::LEAD_JASON) {
  const auto& catalogue = gamesim::Catalogue::get();
  for (uint32_t p : catalogue.player_pieces()) {
    const gamesim::PieceInfo* info = catalogue.find(p);
    if (info->category == category && (info->leads & leads) == leads && nth-- == 0)
      return OutfitItem{p, info->variants.front()};
  }
  ADD_FAILURE() << "no such piece";
  return {};
}

ItemList sorted(ItemList items) {
  std::sort(items.begin(), items.end());
  return items;
}

ItemList without(ItemList items, const OutfitItem& gone) {
  items.erase(std::remove(items.begin(), items.end(), gone), items.end());
  return sorted(items);
}

class NpcGame : public test_support::HandRuntime {
 protected:
  void SetUp() override { begin(gamesim::SimOptions{}); }
  void begin(gamesim::SimOptions o) {
    gamesim::Host::get().set_time_us(0);
    o.outfits.capacity = 512;
    start(o);
    player = sim->world().spawn_player(gamesim::models::JASON, {0, 0, 0});
    player_outfit = sorted({piece(HATS), piece(TOPS), piece(PANTS), piece(SHOES)});
    dress(player, player_outfit);
    h.npc.borrow()->keep_one_accessory = false;
  }
  void TearDown() override {
    stop();
    run_ms(vestory::STREAM_WAIT_MS + vestory::CHECK_WAIT_MS);
    EXPECT_TRUE(sim->outfits().leaks().empty()) << "every outfit number is released";
    EXPECT_TRUE(sim->outfits().double_releases().empty()) << "and released once";
    for (const auto& e : sim->outfits().protocol_errors()) ADD_FAILURE() << e;
  }
  template <class F>
  auto call(F f) {
    ModContext ctx(*rt, sim->now_ms());
    return f(ctx);
  }
  void stop() {
    call([&](ModContext& c) {
      vestory::stop_npc(c, h);
      return 0;
    });
  }

  void run_ms(uint64_t ms) {
    for (uint64_t end = sim->now_ms() + ms; sim->now_ms() < end;) tick();
  }

  EntityId ped(float distance, const ItemList& items) {
    EntityId id = sim->world().spawn_ped(gamesim::models::BEACH_MALE, {distance, 0, 0});
    dress(id, items);
    return id;
  }
  void dress(EntityId id, const ItemList& items) {
    std::vector<gamesim::GameItem> game;
    for (const OutfitItem& i : items) game.push_back({i.piece, i.variant});
    sim->outfits().wear(id, game);
  }
  ItemList worn(EntityId id) const {
    ItemList out;
    for (const auto& i : sim->outfits().worn(id)) out.push_back(OutfitItem{i.piece, i.variant});
    return sorted(out);
  }
  plinx::ScriptHandle handle(EntityId id) {
    auto got = sim->world().handle_of(id);
    return plinx::ScriptHandle{got.id, got.tag};
  }
  void choose(uint16_t mask) { h.npc.borrow()->slot_mask = mask; }
  SweepResult sweep(uint32_t limit = vestory::MANUAL_SWEEP_LIMIT) {
    SweepResult r = call([&](ModContext& c) { return vestory::sweep(c, h, limit); });
    run_ms(500);  // the changed outfits stream in and go on
    return r;
  }
  plinx::rt::Result<StripOutcome> strip(EntityId id, uint16_t mask, bool keep_one = false) {
    return call([&](ModContext& c) {
      auto ref = c.game().entity_from_handle(handle(id));
      auto npc = h.npc.borrow();
      return vestory::strip_ped(c, *npc, h.dressing, *ref, mask, keep_one);
    });
  }
  // The nth NPC piece whose category the NPC column leaves out and whose flag in the game's
  // category table is `player_wardrobe`.
  OutfitItem npc_piece(bool player_wardrobe, size_t nth = 0) {
    for (const auto& [p, info] : sim->wardrobe().catalogue().pieces()) {
      if (!info.npc_set || vestory::npc_slot(info.category)) continue;
      if (sim->wardrobe().category_in_player_wardrobe(info.category) == player_wardrobe && nth-- == 0)
        return OutfitItem{p, info.variants.front()};
    }
    ADD_FAILURE() << "no such NPC piece";
    return {};
  }
  bool cooling(EntityId id) { return h.npc.borrow()->cooldown.contains(handle(id)); }
  size_t originals() { return h.npc.borrow()->originals.size(); }

  vestory::Holders h;
  EntityId player;
  ItemList player_outfit;
};

// The chosen slots come off the nearby NPCs, nearest first and within the radius; each changed
// ped's outfit from before is remembered and the ped rests in the cool-down.
TEST_F(NpcGame, SweepStripsTheChosenSlotsWithinTheRadius) {
  const ItemList outfit = sorted({piece(HATS), piece(TOPS), piece(PANTS)});
  EntityId near = ped(10, outfit);
  EntityId edge = ped(50, outfit);
  EntityId far = ped(50.5f, outfit);
  choose(bit(NpcSlot::Head));
  EXPECT_EQ(sweep(), (SweepResult{2, 2}));
  EXPECT_EQ(worn(near), without(outfit, piece(HATS)));
  EXPECT_EQ(worn(edge), without(outfit, piece(HATS)));
  EXPECT_EQ(worn(far), outfit);
  EXPECT_EQ(worn(player), player_outfit) << "the player only when asked";
  EXPECT_EQ(h.npc.borrow()->originals.at(handle(near)), outfit);
  EXPECT_TRUE(cooling(near));

  // The cool-down skips them until the mask changes.
  dress(near, outfit);
  EXPECT_EQ(sweep(), (SweepResult{0, 0}));
  EXPECT_EQ(worn(near), outfit);
  choose(bit(NpcSlot::Head) | bit(NpcSlot::Legs));
  EXPECT_EQ(sweep(1), (SweepResult{1, 1})) << "at most the limit, the nearest first";
  EXPECT_EQ(worn(near), sorted({piece(TOPS)}));
  EXPECT_EQ(h.npc.borrow()->originals.at(handle(near)), outfit) << "the outfit from before the first change";

  h.npc.borrow()->include_player = true;
  EXPECT_EQ(sweep(0), (SweepResult{0, 1})) << "the player is modified but not one of the NPCs handled";
  EXPECT_EQ(worn(player), sorted({piece(TOPS), piece(SHOES)}));
}

// Pieces only NPCs wear go with the Other slot when the game's category table says the
// player's wardrobe has no such category; a category the table flags, or one it lacks, stays.
TEST_F(NpcGame, OtherSlotFollowsTheGamesCategoryTable) {
  const OutfitItem apron = npc_piece(false);
  const OutfitItem flagged = npc_piece(true);
  const OutfitItem coat = piece(COAT, 0, 0);
  EntityId worker = ped(5, sorted({apron, flagged, coat, piece(TOPS)}));
  EXPECT_EQ(*strip(worker, bit(NpcSlot::NpcOnly)), StripOutcome::Changed);
  run_ms(500);
  EXPECT_EQ(worn(worker), sorted({flagged, coat, piece(TOPS)}));
  EXPECT_EQ(*strip(worker, bit(NpcSlot::NpcOnly)), StripOutcome::NothingToStrip);
}

struct TableCase {
  const char* what;
  std::vector<plinx::rt::build::GuardId> broken;
  std::optional<gamesim::CategoryTableDamage> damage;
};

class NpcCategoryTable : public NpcGame, public ::testing::WithParamInterface<TableCase> {
 protected:
  void SetUp() override {
    gamesim::SimOptions o;
    o.image.broken_guards = GetParam().broken;
    begin(o);
    if (GetParam().damage) sim->wardrobe().damage_category_table(*GetParam().damage);
  }
};

// Without a table it can trust, the Other slot strips nothing, and the table is not asked again.
TEST_P(NpcCategoryTable, UnfitTableClassifiesNothingAsOther) {
  const OutfitItem apron = npc_piece(false);
  EntityId worker = ped(5, sorted({apron, piece(TOPS)}));
  EXPECT_EQ(*strip(worker, bit(NpcSlot::NpcOnly)), StripOutcome::NothingToStrip);
  EXPECT_EQ(h.dressing.borrow()->categories.state, vestory::GameCategories::State::Failed);
  sim->wardrobe().repair_category_table();
  EXPECT_EQ(*strip(worker, bit(NpcSlot::NpcOnly)), StripOutcome::NothingToStrip) << "never retried";
  EXPECT_EQ(worn(worker), sorted({apron, piece(TOPS)}));
}

INSTANTIATE_TEST_SUITE_P(
    Unfit, NpcCategoryTable,
    ::testing::Values(TableCase{"place guard", {plinx::rt::build::GUARD_CATEGORY_TABLE}, {}},
                      TableCase{"flag guard", {plinx::rt::build::GUARD_CATEGORY_FLAG}, {}},
                      TableCase{"absent", {}, gamesim::CategoryTableDamage::Absent},
                      TableCase{"no records", {}, gamesim::CategoryTableDamage::Empty},
                      TableCase{"too many records", {}, gamesim::CategoryTableDamage::TooManyRecords},
                      TableCase{"records unmapped", {}, gamesim::CategoryTableDamage::RecordsUnmapped}),
    [](const auto& info) {
      std::string name = info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// Outcomes of the peds a sweep meets: one gone between the scan and the strip rests in the
// cool-down; one with a single item and one whose clothes can't be read are tried again.
TEST_F(NpcGame, PedsThatCannotBeStripped) {
  const ItemList outfit = sorted({piece(HATS), piece(TOPS)});
  EntityId gone = ped(5, outfit);
  EntityId single = ped(6, {piece(HATS)});
  EntityId stripped = ped(7, outfit);
  auto gone_handle = handle(gone);
  sim->world().vanish_after_handle(gone);
  choose(bit(NpcSlot::Head));
  EXPECT_EQ(sweep(), (SweepResult{3, 1}));
  EXPECT_FALSE(sim->world().exists(gone));
  EXPECT_TRUE(h.npc.borrow()->cooldown.contains(gone_handle)) << "nothing to strip";
  EXPECT_FALSE(cooling(single)) << "a single item is never stripped";
  EXPECT_EQ(worn(single), sorted({piece(HATS)}));
  EXPECT_EQ(originals(), 1u);

  sim->outfits().game_takes(512);  // no outfit free: the clothes can't be read
  EXPECT_EQ(sweep(), (SweepResult{1, 0})) << "the single-item ped is handled again";
  sim->outfits().game_returns_all();
  EXPECT_FALSE(cooling(single));
  EXPECT_EQ(*strip(single, vestory::ALL_NPC_SLOTS), StripOutcome::Unchanged);
  EXPECT_EQ(*strip(stripped, 0), StripOutcome::NothingToStrip);
}

// At most 128 remembered outfits: the 129th changed ped drops the lowest handle's.
TEST_F(NpcGame, RemembersAtMost128Outfits) {
  const ItemList outfit = sorted({piece(HATS), piece(TOPS)});
  std::vector<EntityId> peds;
  for (int i = 0; i < 129; ++i) peds.push_back(ped(1 + 0.2f * i, outfit));
  choose(bit(NpcSlot::Head));
  EXPECT_EQ(sweep(), (SweepResult{128, 128}));
  EXPECT_EQ(originals(), 128u);
  plinx::ScriptHandle lowest = h.npc.borrow()->originals.begin()->first;
  EXPECT_EQ(sweep(), (SweepResult{1, 1}));
  EXPECT_EQ(originals(), 128u);
  EXPECT_FALSE(h.npc.borrow()->originals.contains(lowest));
  EXPECT_TRUE(h.npc.borrow()->originals.contains(handle(peds.back())));
}

// Revert All puts back the outfits of the peds within 250 m; the others are forgotten.
TEST_F(NpcGame, RevertAllWithinTheFixedRadius) {
  const ItemList outfit = sorted({piece(HATS), piece(TOPS), piece(PANTS)});
  EntityId near = ped(10, outfit);
  EntityId away = ped(20, outfit);
  h.npc.borrow()->include_player = true;
  h.npc.borrow()->auto_strip = true;
  choose(bit(NpcSlot::Head));
  EXPECT_EQ(sweep(), (SweepResult{2, 3}));
  sim->world().move(away, {300, 0, 0});
  EXPECT_EQ(call([&](ModContext& c) { return vestory::revert_all(c, h); }), 2u);
  run_ms(500);
  EXPECT_EQ(worn(near), outfit);
  EXPECT_EQ(worn(player), player_outfit);
  EXPECT_EQ(worn(away), without(outfit, piece(HATS))) << "too far away: stays stripped";
  EXPECT_EQ(originals(), 0u);
  EXPECT_TRUE(h.npc.borrow()->cooldown.empty());
  EXPECT_FALSE(h.npc.borrow()->auto_strip);
}

// Without a player there is nothing to sweep or revert, and the remembered outfits stay.
TEST_F(NpcGame, NoPlayerNoWork) {
  EntityId near = ped(10, sorted({piece(HATS), piece(TOPS)}));
  choose(bit(NpcSlot::Head));
  EXPECT_EQ(sweep(), (SweepResult{1, 1}));
  sim->world().remove(player);
  EXPECT_EQ(sweep(), (SweepResult{0, 0}));
  EXPECT_EQ(call([&](ModContext& c) { return vestory::revert_all(c, h); }), 0u);
  EXPECT_EQ(originals(), 1u);
  (void)near;
}

// The Auto-Strip timer: a re-dressed ped is stripped again once the cool-down forgets it,
// every 5 s; during a cutscene with force_cutscene on, on every 200 ms sweep.
TEST_F(NpcGame, AutoStripCoolDownAndCutscenes) {
  const ItemList outfit = sorted({piece(HATS), piece(TOPS)});
  EntityId walker = ped(10, outfit);
  {
    auto npc = h.npc.borrow();
    npc->auto_strip = true;
    npc->slot_mask = bit(NpcSlot::Head);
  }
  call([&](ModContext& c) {
    vestory::plan_auto_strip(c, h);
    return 0;
  });
  run_ms(600);
  EXPECT_EQ(worn(walker), without(outfit, piece(HATS)));
  uint32_t first = h.npc.borrow()->sweep_count;

  // Re-dressed: stays dressed until the 25th sweep empties the cool-down.
  dress(walker, outfit);
  while (h.npc.borrow()->sweep_count % vestory::COOLDOWN_SWEEPS != 24) {
    tick();
    EXPECT_EQ(worn(walker), outfit) << "sweep " << h.npc.borrow()->sweep_count;
  }
  run_ms(600);
  EXPECT_EQ(worn(walker), without(outfit, piece(HATS)));
  EXPECT_GT(h.npc.borrow()->sweep_count, first);

  // A cutscene without force_cutscene: the cool-down still holds.
  sim->world().start_cutscene();
  ASSERT_LT(h.npc.borrow()->sweep_count % vestory::COOLDOWN_SWEEPS, 10u);
  dress(walker, outfit);
  run_ms(1000);
  EXPECT_EQ(worn(walker), outfit);
  h.npc.borrow()->force_cutscene = true;
  for (int i = 0; i < 3; ++i) {
    dress(walker, outfit);
    run_ms(400);
    EXPECT_EQ(worn(walker), without(outfit, piece(HATS))) << "stripped again at once, round " << i;
  }

  // The timer stops with the slots gone, and stop_npc takes it away.
  choose(0);
  call([&](ModContext& c) {
    vestory::plan_auto_strip(c, h);
    return 0;
  });
  EXPECT_FALSE(h.npc.borrow()->task.planned());
  choose(bit(NpcSlot::Head));
  call([&](ModContext& c) {
    vestory::plan_auto_strip(c, h);
    return 0;
  });
  EXPECT_TRUE(h.npc.borrow()->task.planned());
  stop();
  EXPECT_FALSE(h.npc.borrow()->task.planned());
}

// A cool-down grown past 512 peds is emptied before a sweep; a ped without a handle is passed by.
TEST_F(NpcGame, CoolDownBoundAndPedsWithoutHandles) {
  const ItemList outfit = sorted({piece(HATS), piece(TOPS)});
  EntityId shy = ped(5, outfit);
  EntityId seen = ped(6, outfit);
  sim->world().deny_handle(shy);
  choose(bit(NpcSlot::Head));
  {
    auto npc = h.npc.borrow();
    for (uint64_t i = 1; i <= vestory::COOLDOWN_MAX + 1; ++i) npc->cooldown[plinx::ScriptHandle{i, 0}] = 0;
  }
  EXPECT_EQ(sweep(), (SweepResult{1, 1}));
  EXPECT_EQ(h.npc.borrow()->cooldown.size(), 1u);
  EXPECT_TRUE(cooling(seen));
  EXPECT_EQ(worn(shy), outfit);
}

}  // namespace
