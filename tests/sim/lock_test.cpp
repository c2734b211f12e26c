// Outfit Lock against the simulated game: the shared tick task planned as the shell plans it,
// the lock's operations called as the menu calls them, on a hand-built runtime's ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "mod/holders.h"
#include "mod/lock/lock.h"
#include "mod/shell.h"
#include "sim/sim.h"
#include "tests/support/hand_runtime.h"

namespace {

using gamesim::EntityId;
using plinx::ModContext;
using vestory::ItemList;
using vestory::LockSlot;
using vestory::OutfitItem;
using vestory::Preset;

constexpr uint32_t HATS = 0x119f1244;
constexpr uint32_t HAIR = 0x01fe84ee;
constexpr uint32_t TOPS = 0x5ae6b7f8;
constexpr uint32_t PANTS = 0x1d4c528a;
constexpr uint32_t SHOES = 0x777ec6ef;
constexpr uint32_t PIERCING = 0x0f327cc6;  // a kept (non-clothing) category
constexpr uint32_t TOWEL = 0x1fa32872;     // a special-outfit category
constexpr uint32_t SPORTS_TOP = 0xa997270c;
constexpr uint32_t HATS_GROUP = 0x9925c067;  // change group 1
constexpr uint32_t IDENTITY = 0x378ad10c;
constexpr uint32_t IDENTITY_PIECE = 0x1D0C0FFE;  // no piece of the game's: the test files it in the index

// Fixture for the lock's tests. The tick task and the menu operations work on the same state in
// `h`: a test sets the lock's fields through it, changes the clothes in the simulated game with
// wear(), lets time pass with run_ms() and compares worn(), the log and the notifications. Nothing
// runs between these calls, so whatever follows one of them directly sees the state before any
// further tick.
class LockGame : public test_support::HandRuntime {
 protected:
  // The clock goes back to 0 before the simulation starts, so that a test doesn't inherit the time
  // of the one before it. The player wears base() before the task is planned, so its first run
  // finds a full outfit.
  void SetUp() override {
    gamesim::Host::get().set_time_us(0);
    start(gamesim::SimOptions{});
    player = sim->world().spawn_player(gamesim::models::JASON, {0, 0, 0});
    wear(base());
    ModContext ctx(*rt, sim->now_ms());
    // The task takes a copy of `h`, while the tests go on using their own. Both have to reach the
    // same lock, dressing and game state, or a test's settings would never get to the task. The
    // 400 ms here is what the waiting times in the tests are counted in.
    ctx.repeat_every(400, 400, "tick task", [h = h](ModContext& c) {
      vestory::run_tick_task(c, h);
      return plinx::rt::Status();
    });
  }
  // The lock is turned off first so that the task starts no new restore. The wait then covers the
  // longest streaming plus the delayed release, since an outfit number still in use would
  // otherwise be counted as a leak.
  void TearDown() override {
    h.lock.borrow()->enabled = false;
    run_ms(vestory::STREAM_WAIT_MS + vestory::RELEASE_DELAY_MS);
    EXPECT_TRUE(sim->outfits().leaks().empty()) << "every outfit number is released";
    EXPECT_TRUE(sim->outfits().double_releases().empty()) << "and released once";
    for (const auto& e : sim->outfits().protocol_errors()) ADD_FAILURE() << e;
  }

  template <class F>
  auto call(F f) {
    // A fresh context at the simulation's present time, as a menu call would get. A dressing that
    // `f` starts isn't finished when this returns; it goes on in the ticks of a later run_ms().
    ModContext ctx(*rt, sim->now_ms());
    return f(ctx);
  }
  void run_ms(uint64_t ms) {
    // The end is fixed before the first tick, so the time may overrun by part of a tick but never
    // falls short. With 0 ms no tick is made at all.
    for (uint64_t end = sim->now_ms() + ms; sim->now_ms() < end;) tick();
  }

  // The nth player piece with this category of its own that fits the lead's body.
  static OutfitItem piece(uint32_t category, size_t nth = 0, uint8_t lead = gamesim::LEAD_JASON) {
    const auto& catalogue = gamesim::Catalogue::get();
    for (uint32_t p : catalogue.player_pieces()) {
      const gamesim::PieceInfo* info = catalogue.find(p);
      // `leads` is a bit mask, so a piece that fits several leads passes for each of them. Pieces
      // skipped here don't count towards `nth`.
      if (info->category != category || (info->leads & lead) == 0) continue;
      // Compares before it decrements. With nth = 1 the first match sees 1 and goes on, the second
      // sees 0 and is returned, so piece(TOPS) and piece(TOPS, 1) are different tops.
      if (nth-- == 0) return OutfitItem{p, info->variants.front()};
    }
    // Records the failure without stopping the test; the caller goes on with a zeroed item.
    ADD_FAILURE() << "no such piece";
    return {};
  }
  // Outfits are compared as whole lists, so both sides of a comparison must be in the same order.
  // Each helper that builds a list for comparing ends here.
  static ItemList sorted(ItemList items) {
    std::sort(items.begin(), items.end());
    return items;
  }
  // The outfit most tests snapshot: one piece from each of six categories, which is the 6 in the
  // expected log lines and notes. Four are clothing; the hair and the piercing are not.
  static ItemList base() {
    return sorted({piece(HATS), piece(HAIR), piece(TOPS), piece(PANTS), piece(SHOES), piece(PIERCING)});
  }
  // The list with `from`'s piece replaced by `to` (or taken out).
  static ItemList swapped(ItemList items, OutfitItem from, std::optional<OutfitItem> to) {
    // Matches piece and variant together. If `from` isn't in the list nothing is taken out, but
    // `to` is still added, so the list would grow by one.
    items.erase(std::remove(items.begin(), items.end(), from), items.end());
    if (to) items.push_back(*to);
    return sorted(items);
  }

  // Dresses the player directly in the simulated game, past the mod, so that the lock meets the
  // new clothes as a change made by the game. It acts on `player`, which must name the present
  // ped.
  void wear(const ItemList& items) {
    std::vector<gamesim::GameItem> game;
    for (const OutfitItem& i : items) game.push_back({i.piece, i.variant});
    sim->outfits().wear(player, game);
  }
  ItemList worn() const {
    ItemList out;
    for (const auto& i : sim->outfits().worn(player)) out.push_back(OutfitItem{i.piece, i.variant});
    return sorted(out);
  }
  // A failed ASSERT in a helper leaves only the helper; the test that called it still runs on.
  void snapshot() {
    ASSERT_TRUE(call([this](ModContext& c) { return vestory::snapshot_current(c, h); }).ok());
  }
  // The snapshot is taken while base() is still worn and becomes what the full lock restores, so a
  // test must call this before it changes the clothes.
  void lock_full(bool clothing_only) {
    snapshot();
    auto lock = h.lock.borrow();
    lock->full = true;
    lock->clothing_only = clothing_only;
  }
  size_t log_count(const std::string& line) const { return count(line); }
  // Counts notifications whose whole text is equal, over everything shown since the test began.
  // Tests that restore more than once therefore expect growing totals.
  size_t shown(const std::string& text) const {
    auto all = sim->feed().notifications();
    return static_cast<size_t>(std::count(all.begin(), all.end(), text));
  }
  // The dressing's generation number. Tests that expect 0 check that no dressing was even started,
  // which the worn clothes alone couldn't tell from one that changed nothing.
  uint64_t dressings() { return h.dressing.borrow()->generation; }

  vestory::Holders h;
  // Must be set again when the player's ped is replaced, since wear() and worn() look the clothes
  // up by it.
  EntityId player;
};

// Pieces are filed by what the piece index learns of them; everything the index knows comes
// over once, with its sports pieces.
TEST_F(LockGame, PiecesAreClassifiedFromThePieceIndex) {
  const ItemList items = sorted({piece(TOPS), piece(HAIR), piece(PIERCING), piece(TOWEL), piece(SPORTS_TOP),
                                 piece(HATS_GROUP), OutfitItem{0x0BADF00D, 0}});
  call([&](ModContext& c) {
    vestory::classify_items(c, *h.lock.borrow(), h.dressing, items);
    return 0;
  });
  auto lock = h.lock.borrow();
  EXPECT_EQ(LockSlot::Shirts, lock->slot_of.at(piece(TOPS).piece));
  EXPECT_EQ(LockSlot::Hair, lock->slot_of.at(piece(HAIR).piece));
  EXPECT_TRUE(vestory::is_clothing(*lock, piece(TOPS).piece));
  // Having a slot doesn't make a piece clothing: hair has the Hair slot and can be locked by it,
  // yet Clothing Only must leave it alone.
  EXPECT_FALSE(vestory::is_clothing(*lock, piece(HAIR).piece));
  EXPECT_FALSE(vestory::is_clothing(*lock, piece(PIERCING).piece));
  // A piercing has no slot. Its category is remembered instead, and the piece is listed as
  // unslotted so that it still counts as known.
  EXPECT_EQ(PIERCING, lock->kept_category_of.at(piece(PIERCING).piece));
  EXPECT_TRUE(lock->unslotted.contains(piece(PIERCING).piece));
  EXPECT_FALSE(lock->slot_of.contains(piece(PIERCING).piece));
  EXPECT_TRUE(lock->special_pieces.contains(piece(TOWEL).piece));
  EXPECT_EQ(LockSlot::Shirts, lock->slot_of.at(piece(TOWEL).piece));
  EXPECT_TRUE(lock->sports_top_extra.contains(piece(SPORTS_TOP).piece));
  EXPECT_EQ(LockSlot::Underwear, lock->slot_of.at(piece(SPORTS_TOP).piece));
  EXPECT_EQ(1, lock->group_of.at(piece(HATS_GROUP).piece));
  EXPECT_FALSE(lock->slot_of.contains(0x0BADF00D) || lock->unslotted.contains(0x0BADF00D)) << "unknown to the index";

  auto d = h.dressing.borrow();
  EXPECT_EQ(d->pieces.category_of.size(), lock->index_categories_seen);
  // Each piece the index knows is in exactly one of the two, slot_of or unslotted, so their sizes
  // add up to the index's. The piece unknown to the index is in neither and doesn't disturb the
  // sum.
  EXPECT_EQ(d->pieces.category_of.size() - lock->unslotted.size(), lock->slot_of.size()) << "every known piece filed";
  EXPECT_FALSE(d->pieces.sports.empty());
  EXPECT_EQ(d->pieces.sports, lock->sports_pieces);
}

// In German, where every label's text differs from the English word.
TEST_F(LockGame, LabelTexts) {
  // The last case has no translation and must come back unchanged, so an unknown label shows its
  // English text instead of an empty one.
  rt->language = *plinx::language_by_code("de");
  const std::pair<const char*, const char*> cases[] = {
      {"full outfit", "ganzes Outfit"},
      {"hair & piercings", "Haare & Piercings"},
      {"previous outfit", "vorheriges Outfit"},
      {"locked slots", "gesperrte Slots"},
      {"Workout", "Training"},
      {"Accessories", "Accessoires"},
      {"Something Else", "Something Else"},
  };
  for (const auto& [label, text] : cases)
    EXPECT_EQ(text, call([&](ModContext& c) { return vestory::label_text(c, label); })) << label;
}

TEST_F(LockGame, SettingTheSnapshot) {
  snapshot();
  EXPECT_EQ(1u, log_count("outfit-lock: snapshotted & saved 6 clothing items for model fbf1dae41545b75d"));
  // The result says whether anything changed, and that covers two records: the snapshot itself
  // and, for a lead, that lead's last outfit.
  auto set = [this](vestory::ModelId model, const ItemList& items) {
    return call([&](ModContext& c) { return vestory::set_snapshot(c, h, model, items); });
  };
  EXPECT_FALSE(set(vestory::JASON_MODEL, base())) << "the same snapshot";
  // Takes away only the second record. The snapshot still equals base(), so the true that follows
  // can come from nothing but the missing last outfit, which the call then fills in again.
  h.lock.borrow()->lead_outfits.erase("jason");
  EXPECT_TRUE(set(vestory::JASON_MODEL, base())) << "Jason's last outfit was not this one";
  EXPECT_EQ(base(), h.lock.borrow()->lead_outfits.at("jason"));
  ItemList other = sorted({piece(TOPS, 1), piece(SHOES, 1)});
  EXPECT_TRUE(set(0x1234, other));
  EXPECT_FALSE(set(0x1234, other)) << "another model's same snapshot";
  EXPECT_EQ(1u, h.lock.borrow()->lead_outfits.size()) << "only the leads have last outfits";
  // The keep list holds piece numbers without their variants, in the order of the snapshot's
  // sorted items.
  std::vector<uint32_t> keep = {other[0].piece, other[1].piece};
  EXPECT_EQ(keep, h.dressing.borrow()->keep_lists.at(vestory::KEEP_LOCK));

  wear({});
  // An empty outfit is refused with an error. Accepting it would leave the lock with a snapshot
  // that has nothing to put back.
  auto empty = call([this](ModContext& c) { return vestory::snapshot_current(c, h); });
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(plinx::rt::refused("current outfit has no items"), empty.error());
}

// Cutscenes pause the lock only while Allow Cutscene Outfits is on; the tick task keeps the
// player it saw for the other tools.
TEST_F(LockGame, CutscenesPauseTheLockWhenAllowed) {
  lock_full(false);
  sim->world().start_cutscene();
  ItemList changed = swapped(base(), piece(TOPS), piece(TOPS, 1));
  wear(changed);
  // About seven runs of the tick task, more than enough for a restore, so clothes that are still
  // changed afterwards mean the lock held back.
  run_ms(3000);
  EXPECT_EQ(changed, worn());
  {
    // The block ends this borrow before the next run_ms() lets the tick task use the same state.
    auto seen = h.game.borrow();
    ASSERT_TRUE(seen->player);
    EXPECT_EQ(sim->world().address(player), seen->player->address);
    EXPECT_EQ(vestory::JASON_MODEL, seen->model);
  }
  // The same cutscene is still running, so the restore below follows from the setting and not from
  // the scene's end.
  h.lock.borrow()->allow_cutscene = false;
  run_ms(3000);
  EXPECT_EQ(base(), worn());
}

TEST_F(LockGame, ACharacterChangeMakesThePlaceUnknown) {
  auto seen = [this](vestory::ModelId model) {
    call([&](ModContext& c) { return vestory::identify(c, h, model, base()); });
    return h.lock.borrow()->home_state;
  };
  // With no character seen before there is nothing to compare with, so the first identify() must
  // leave a known place as it is.
  h.lock.borrow()->home_state = vestory::HomeState::Inside;
  EXPECT_EQ(vestory::HomeState::Inside, seen(vestory::JASON_MODEL)) << "the first character seen";
  EXPECT_EQ(vestory::HomeState::Inside, seen(vestory::JASON_MODEL));
  EXPECT_EQ(vestory::HomeState::Unknown, seen(vestory::LUCIA_MODEL));
  // Set back to Inside before each further change; otherwise the Unknown left by the previous one
  // would satisfy the check.
  h.lock.borrow()->home_state = vestory::HomeState::Inside;
  EXPECT_EQ(vestory::HomeState::Unknown, seen(0x1234));
  h.lock.borrow()->home_state = vestory::HomeState::Inside;
  // Both models are filed as OtherModel, so comparing the kind of character alone would miss this
  // change. The model number has to take part, as the SeenCharacter below shows.
  EXPECT_EQ(vestory::HomeState::Unknown, seen(0x5678)) << "another model of no lead";
  EXPECT_EQ((vestory::SeenCharacter{vestory::Character::OtherModel, 0x5678}), *h.lock.borrow()->last_character);
}

TEST_F(LockGame, ASnapshotOfLuciaDoesNothingWhileThePlayerIsJason) {
  // Sets the snapshot for Lucia's model directly, without changing the player. The lock must
  // compare the snapshot's model with the player's before it dresses anyone, or Jason would get
  // her clothes.
  call([this](ModContext& c) {
    return vestory::set_snapshot(c, h, vestory::LUCIA_MODEL, sorted({piece(TOPS, 0, gamesim::LEAD_LUCIA)}));
  });
  h.lock.borrow()->full = true;
  ItemList changed = swapped(base(), piece(TOPS), piece(TOPS, 1));
  wear(changed);
  run_ms(3000);
  EXPECT_EQ(changed, worn());
  EXPECT_EQ(0u, dressings());
}

// Shower, towel, swim and diving clothes, and outfits of fewer than 3 items, pause the lock.
TEST_F(LockGame, SpecialClothesAndTinyOutfitsPauseTheLock) {
  lock_full(false);
  struct Case {
    ItemList outfit;
    bool allow_special;
    bool restored;
  };
  // The first case has 2 items and pauses the lock for its size. The second has 3, but one is a
  // towel. The third has 3 ordinary pieces and is restored. The fourth is the first again with
  // allow_special off, which lifts the pause.
  const Case cases[] = {
      {sorted({piece(TOPS, 1), piece(PANTS)}), true, false},
      {sorted({piece(TOPS, 1), piece(PANTS), piece(TOWEL)}), true, false},
      {sorted({piece(TOPS, 1), piece(PANTS), piece(SHOES)}), true, true},
      {sorted({piece(TOPS, 1), piece(PANTS)}), false, true},
  };
  for (const Case& c : cases) {
    h.lock.borrow()->allow_special = c.allow_special;
    wear(c.outfit);
    run_ms(3000);
    EXPECT_EQ(c.restored ? base() : c.outfit, worn()) << c.outfit.size() << " items, special " << c.allow_special;
    // Goes back to the snapshot and waits long enough for the ticks skipped after a restore to
    // pass, so that the next case isn't mistaken for a paused lock.
    wear(base());
    run_ms(3000);
  }
}

TEST_F(LockGame, AShirtsLockRestoresTheShirtAndLeavesTheShoes) {
  snapshot();
  h.lock.borrow()->slot_locks[static_cast<size_t>(LockSlot::Shirts)] = true;
  // The snapshot holds the old shoes too, but only Shirts is locked. A difference in an unlocked
  // slot must not start a dressing.
  ItemList new_shoes = swapped(base(), piece(SHOES), piece(SHOES, 1));
  wear(new_shoes);
  run_ms(3000);
  EXPECT_EQ(new_shoes, worn());
  EXPECT_EQ(0u, dressings());

  // Now the shirt differs as well. The restore takes the shirt from the snapshot and the rest from
  // what is worn; dressing the player in the whole snapshot would bring the old shoes back.
  wear(swapped(new_shoes, piece(TOPS), piece(TOPS, 1)));
  run_ms(3000);
  EXPECT_EQ(new_shoes, worn()) << "the shirt is back, the shoes stay as the game set them";
  EXPECT_EQ(1u, log_count("outfit-lock: detected Shirts change; restoring"));
  EXPECT_EQ(1u, log_count("outfit-lock: restored (Shirts)"));
  EXPECT_EQ(1u, shown("Outfit Lock: restored Shirts"));
}

// Clothing Only leaves hair alone, for a Hair slot lock and for the full lock; a clothing
// change under the full lock puts all the clothing back.
TEST_F(LockGame, ClothingOnlyLeavesHairAndRestoresClothing) {
  snapshot();
  {
    auto lock = h.lock.borrow();
    lock->clothing_only = true;
    lock->slot_locks[static_cast<size_t>(LockSlot::Hair)] = true;
  }
  ItemList new_hair = swapped(base(), piece(HAIR), piece(HAIR, 1));
  wear(new_hair);
  run_ms(3000);
  EXPECT_EQ(new_hair, worn()) << "a Hair lock is paused by Clothing Only";

  {
    auto lock = h.lock.borrow();
    // Drops the Hair lock so that the full lock is tested alone. The new hair stays on, so the
    // lock has a difference from the snapshot to leave alone.
    lock->slot_locks = {};
    lock->full = true;
  }
  run_ms(3000);
  EXPECT_EQ(new_hair, worn()) << "the full lock leaves hair too";
  EXPECT_EQ(0u, dressings());

  // One piece exchanged and one missing: both come back in a single restore, as the one log line
  // shows, with the new hair carried through.
  wear(swapped(swapped(new_hair, piece(TOPS), piece(TOPS, 1)), piece(PANTS), std::nullopt));
  run_ms(3000);
  EXPECT_EQ(new_hair, worn()) << "all clothing back, the new hair kept";
  EXPECT_EQ(1u, log_count("outfit-lock: restored (clothing)"));
  EXPECT_EQ(1u, shown("Outfit Lock: restored clothing"));
}

TEST_F(LockGame, ARemovedPiercingComesBackUnderEitherLock) {
  // The second round locks only Shoes, a slot the piercing has nothing to do with, and both rounds
  // have Clothing Only on. Neither keeps the piercing from being restored. The log isn't cleared
  // in between, so the second round expects 2 lines.
  for (bool full : {true, false}) {
    wear(base());
    snapshot();
    {
      auto lock = h.lock.borrow();
      lock->full = full;
      lock->slot_locks = {};
      lock->slot_locks[static_cast<size_t>(LockSlot::Shoes)] = !full;
      lock->clothing_only = true;
    }
    // At least two runs of the task see the complete outfit before the piercing is taken off.
    run_ms(1000);
    wear(swapped(base(), piece(PIERCING), std::nullopt));
    run_ms(3000);
    EXPECT_EQ(base(), worn()) << "full " << full;
    EXPECT_EQ(full ? 1u : 2u, log_count("outfit-lock: restored (hair & piercings)"));
  }
  EXPECT_EQ(2u, shown("Outfit Lock: restored hair & piercings"));
}

TEST_F(LockGame, TheFourTicksAfterARestoreDoNothing) {
  lock_full(false);
  wear(swapped(base(), piece(TOPS), piece(TOPS, 1)));
  while (log_count("outfit-lock: restored (full outfit)") == 0) run_ms(16);
  ASSERT_EQ(base(), worn());
  ItemList again = swapped(base(), piece(SHOES), piece(SHOES, 1));
  wear(again);
  // 1550 ms. The fifth run after the restore comes more than 1600 ms after it, and the 50 ms less
  // make room for the 16 ms steps of the loop above. Whatever runs fall in this time are settling
  // ones, so the new shoes stay.
  run_ms(4 * 400 - 50);
  EXPECT_EQ(again, worn()) << "settling";
  EXPECT_EQ(1u, log_count("outfit-lock: detected full outfit change; restoring"));
  // 2550 ms in all, which takes in the fifth run and the dressing it starts.
  run_ms(1000);
  EXPECT_EQ(base(), worn());
  EXPECT_EQ(2u, log_count("outfit-lock: restored (full outfit)"));
}

// Restore Now asks to clear the wanted level: it is cleared every time, the note shown at most
// once in 3000 ms.
TEST_F(LockGame, TheHeatNoteIsShownAtMostOnceIn3000Ms) {
  snapshot();
  h.lock.borrow()->clear_heat = true;
  const std::string note = "Outfit Lock: wanted level cleared";
  struct Step {
    uint64_t wait_before;
    size_t notes_after;
  };
  // With the 500 ms after each restore, they start at about 0, 1500 and 4200 ms. The second is too
  // soon for another note. The third comes 2700 ms after the second clearing but 4200 ms after the
  // note, so the 3000 ms must count from the last note shown, not the last clearing.
  for (Step step : {Step{0, 1}, Step{1000, 1}, Step{2200, 2}}) {
    run_ms(step.wait_before);
    // The clothes have to differ from the snapshot, since the wanted level is cleared only with a
    // real change. No lock is on, so the tick task doesn't restore them first.
    wear(swapped(base(), piece(TOPS), piece(TOPS, 1)));
    sim->world().set_wanted_level(3);
    ASSERT_TRUE(call([this](ModContext& c) { return vestory::restore_now(c, h); }).ok());
    run_ms(500);
    EXPECT_EQ(base(), worn());
    EXPECT_EQ(0, sim->world().wanted_level());
    EXPECT_EQ(step.notes_after, shown(note)) << "after waiting " << step.wait_before;
  }
  EXPECT_EQ(3u, log_count("outfit-lock: cleared wanted level (3 -> 0) on outfit change (outfit)"));
  EXPECT_EQ(3u, shown("Outfit Lock: restored outfit"));
}

// Restore Now: the snapshot's clothing over what is worn (Clothing Only), the whole snapshot
// through the kept pieces, or the snapshot as it is when nothing is worn; the wanted level is
// cleared only when the clothing (or the outfit) really changes.
TEST_F(LockGame, RestoreNowTakesWhatIsWornIntoAccount) {
  snapshot();
  h.lock.borrow()->clear_heat = true;
  const ItemList new_hair = swapped(base(), piece(HAIR), piece(HAIR, 1));
  struct Case {
    bool clothing_only;
    ItemList worn;
    ItemList after;
    const char* label;
    int wanted_after;
  };
  // In the second case the new hair is the only difference and Clothing Only keeps it, so nothing
  // changes and the level stays at 1. In the third the hair itself is put back, which counts as a
  // change. In the last the player wore nothing, and dressing from nothing doesn't clear the
  // level.
  const Case cases[] = {
      {true, swapped(new_hair, piece(TOPS), piece(TOPS, 1)), new_hair, "clothing", 0},
      {true, new_hair, new_hair, "clothing", 1},
      {false, new_hair, base(), "outfit", 0},
      {false, {}, base(), "outfit", 1},
  };
  for (const Case& c : cases) {
    h.lock.borrow()->clothing_only = c.clothing_only;
    wear(c.worn);
    sim->world().set_wanted_level(1);
    // Two cases share each label, so the log is emptied for every case to expect exactly one line.
    gamesim::Host::get().clear_debug();
    ASSERT_TRUE(call([this](ModContext& ctx) { return vestory::restore_now(ctx, h); }).ok());
    run_ms(500);
    EXPECT_EQ(c.after, worn()) << c.label << " " << c.worn.size();
    EXPECT_EQ(1u, log_count(std::string("outfit-lock: restored (") + c.label + ")")) << c.worn.size();
    EXPECT_EQ(c.wanted_after, sim->world().wanted_level()) << c.label << " " << c.worn.size();
  }
}

TEST_F(LockGame, RestoreNowWithoutASnapshotSaysSo) {
  // A missing snapshot is told to the player in a note and the call still succeeds, unlike
  // snapshot_current() with nothing worn, which returns an error.
  ASSERT_TRUE(call([this](ModContext& c) { return vestory::restore_now(c, h); }).ok());
  EXPECT_EQ(1u, shown("No outfit snapshotted yet"));
  EXPECT_EQ(0u, dressings());
}

// A failed dressing still settles, is logged and shows nothing.
TEST_F(LockGame, AFailedRestoreIsLoggedAndSettles) {
  lock_full(false);
  sim->outfits().refuse_streaming(true);
  wear(swapped(base(), piece(TOPS), piece(TOPS, 1)));
  // Long enough for one run of the tick task and too short for a second, so the countdown checked
  // below still has its full value.
  run_ms(500);
  EXPECT_EQ(1u,
            log_count("outfit-lock: restore failed (full outfit): the game refused: the game won't stream the outfit"));
  EXPECT_EQ(vestory::SETTLE_TICKS, h.lock.borrow()->settle_countdown);
  EXPECT_EQ(0u, shown("Outfit Lock: restored full outfit"));
  sim->outfits().refuse_streaming(false);
  // The runs that settle pass first, then the next one finds the shirt still changed and tries
  // again. A failure must not make the lock give up.
  run_ms(2500);
  EXPECT_EQ(base(), worn());
}

TEST_F(LockGame, EquippingAPresetThatIsWornShowsItAtOnce) {
  ASSERT_TRUE(call([this](ModContext& c) {
                vestory::store_preset(*h.lock.borrow(), "jason", Preset::Home, base());
                return vestory::equip_and_lock(c, h, Preset::Home);
              }).ok());
  // Checked before any tick. With nothing to put on there is no dressing whose end could show the
  // note, so the call has to show it itself. The preset still becomes the snapshot and Jason's
  // last outfit.
  EXPECT_EQ(1u, shown("Outfit Lock: restored Home"));
  EXPECT_EQ(0u, dressings());
  auto lock = h.lock.borrow();
  ASSERT_TRUE(lock->snapshot);
  EXPECT_EQ(base(), lock->snapshot->items);
  EXPECT_EQ(base(), lock->lead_outfits.at("jason"));
}

TEST_F(LockGame, EquippingAPresetDressesAndClearsTheWantedLevel) {
  ItemList home = swapped(base(), piece(TOPS), piece(TOPS, 1));
  h.lock.borrow()->clear_heat = true;
  sim->world().set_wanted_level(2);
  ASSERT_TRUE(call([&](ModContext& c) {
                vestory::store_preset(*h.lock.borrow(), "jason", Preset::Home, home);
                return vestory::equip_and_lock(c, h, Preset::Home);
              }).ok());
  run_ms(500);
  EXPECT_EQ(home, worn());
  EXPECT_EQ(0, sim->world().wanted_level());
  EXPECT_EQ(1u, shown("Outfit Lock: restored Home"));
  EXPECT_EQ(1u, shown("Outfit Lock: wanted level cleared"));

  // No Outside preset is stored: the player gets a note and the call succeeds.
  ASSERT_TRUE(call([&](ModContext& c) { return vestory::equip_and_lock(c, h, Preset::Outside); }).ok());
  EXPECT_EQ(1u, shown("No Outside outfit saved for Jason yet"));
}

// The player's ped replaced while the dressing streams: nothing is cleared, and the log says why.
TEST_F(LockGame, AReplacedPlayerKeepsTheWantedLevel) {
  h.lock.borrow()->clear_heat = true;
  sim->world().set_wanted_level(2);
  ASSERT_TRUE(call([&](ModContext& c) {
                vestory::store_preset(*h.lock.borrow(), "jason", Preset::Home,
                                      swapped(base(), piece(TOPS), piece(TOPS, 1)));
                return vestory::equip_and_lock(c, h, Preset::Home);
              }).ok());
  // No tick has passed since the dressing was started, so it still aims at the old ped. The new
  // one has the same model, so it takes the entity itself, not its model, to notice the change.
  player = sim->world().change_player_model(gamesim::models::JASON);
  run_ms(500);
  EXPECT_EQ(2, sim->world().wanted_level());
  EXPECT_EQ(0u, shown("Outfit Lock: wanted level cleared"));
  EXPECT_EQ(1u, log_count("outfit-lock: restore failed (Home): the entity no longer exists"));
  EXPECT_EQ(0u, shown("Outfit Lock: restored Home"));
  EXPECT_EQ(vestory::SETTLE_TICKS, h.lock.borrow()->settle_countdown);
}

TEST_F(LockGame, PresetsOfTwoOtherModelsAreSeparate) {
  sim->world().change_player_model(gamesim::models::BEACH_MALE);
  // The model change replaces the ped, so `player` is read again before wear() uses it.
  player = *sim->world().player();
  wear(base());
  ASSERT_TRUE(call([this](ModContext& c) { return vestory::save_current_as(c, h, Preset::Home); }).ok());
  EXPECT_EQ(1u, shown("Saved this model's Home outfit (6 items)"));
  sim->world().change_player_model(gamesim::models::STREET_MALE);
  player = *sim->world().player();
  // The same clothes as on the first model, so nothing but the model can keep the two presets
  // apart.
  wear(base());
  ASSERT_TRUE(call([this](ModContext& c) { return vestory::equip_and_lock(c, h, Preset::Home); }).ok());
  EXPECT_EQ(1u, shown("No Home outfit saved for this model yet"));
  auto lock = h.lock.borrow();
  // A model of no lead files its presets under a key of its own, an "m" followed by 16 hex digits,
  // where the leads use their names.
  EXPECT_EQ(base(), vestory::preset_of(*lock, "m3a1f0c9d27e4b601", Preset::Home));
  EXPECT_TRUE(vestory::preset_of(*lock, "m51e9b3a4c0d27f88", Preset::Home).empty());
}

// Presets older versions shared between the leads go to the lead wearing one of their
// identity pieces, unless that lead has a preset of the kind already.
TEST_F(LockGame, SharedPresetsGoToTheLeadWearingTheirIdentityPiece) {
  // Files the made-up piece under the identity category, because the pieces are recognised by what
  // the index says of them.
  h.dressing.borrow()->pieces.category_of[IDENTITY_PIECE] = IDENTITY;
  const ItemList with_identity = sorted({piece(TOPS, 0, gamesim::LEAD_LUCIA), OutfitItem{IDENTITY_PIECE, 0}});
  const ItemList own = sorted({piece(PANTS, 0, gamesim::LEAD_LUCIA)});
  struct Case {
    bool wears_identity;
    bool has_own;
    bool legacy_left;
    ItemList lucia_home;
    size_t moved_logs;
  };
  // In the second case Lucia's own preset wins and the shared one is dropped, not left for another
  // lead: legacy_left is false although nothing is logged as moved. Only when she wears no
  // identity piece does it stay.
  const Case cases[] = {
      {true, false, false, with_identity, 1},
      {true, true, false, own, 0},
      {false, false, true, {}, 0},
  };
  for (const Case& c : cases) {
    {
      auto lock = h.lock.borrow();
      // The cases share one lock, so the presets of the case before must go first.
      lock->presets.clear();
      lock->legacy_presets = {};
      lock->legacy_presets[static_cast<size_t>(Preset::Home)] = with_identity;
      if (c.has_own) lock->presets["lucia"][static_cast<size_t>(Preset::Home)] = own;
    }
    ItemList lucia_wears = sorted({piece(SHOES, 0, gamesim::LEAD_LUCIA), piece(HAIR, 0, gamesim::LEAD_LUCIA)});
    if (c.wears_identity) lucia_wears = sorted({piece(SHOES, 0, gamesim::LEAD_LUCIA), OutfitItem{IDENTITY_PIECE, 0}});
    gamesim::Host::get().clear_debug();
    // Passes Lucia's model and clothes by hand; the simulated player stays Jason. From the second
    // case on she is already the last character seen, so the move can't depend on a character
    // change.
    call([&](ModContext& ctx) { return vestory::identify(ctx, h, vestory::LUCIA_MODEL, lucia_wears); });
    auto lock = h.lock.borrow();
    EXPECT_EQ(c.legacy_left, !lock->legacy_presets[static_cast<size_t>(Preset::Home)].empty());
    EXPECT_EQ(c.lucia_home, vestory::preset_of(*lock, "lucia", Preset::Home));
    EXPECT_EQ(c.moved_logs, log_count("outfit-lock: moved 1 shared preset(s) to Lucia"));
  }
}

TEST_F(LockGame, TheClaimTakesWhatTheLeadHasNoPresetFor) {
  {
    auto lock = h.lock.borrow();
    // The claim goes to the last character seen. No tick has run yet to record one, so it is set
    // here.
    lock->last_character = vestory::SeenCharacter{vestory::Character::Jason, vestory::JASON_MODEL};
    lock->presets["jason"][static_cast<size_t>(Preset::Home)] = base();
    lock->legacy_presets[static_cast<size_t>(Preset::Home)] = sorted({piece(TOPS, 1)});
    lock->legacy_presets[static_cast<size_t>(Preset::Outside)] = sorted({piece(SHOES, 1)});
  }
  call([this](ModContext& c) {
    vestory::claim_legacy(c, h);
    return 0;
  });
  EXPECT_EQ(1u, shown("Claimed 1 old preset for Jason; 1 kept (slot already saved)"));
  auto lock = h.lock.borrow();
  EXPECT_EQ(base(), vestory::preset_of(*lock, "jason", Preset::Home));
  EXPECT_EQ(sorted({piece(SHOES, 1)}), vestory::preset_of(*lock, "jason", Preset::Outside));
  // A shared preset that loses to a saved one stays where it was, whereas the one that was moved
  // is cleared, so a second claim couldn't take it again.
  EXPECT_EQ(sorted({piece(TOPS, 1)}), lock->legacy_presets[static_cast<size_t>(Preset::Home)]);
  EXPECT_TRUE(lock->legacy_presets[static_cast<size_t>(Preset::Outside)].empty());
}

}  // namespace
