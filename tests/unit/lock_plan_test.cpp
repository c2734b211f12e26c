// Outfit Lock's pure decisions: the enforcement plan, the target composition, whether the lock
// is active, and the characters' keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "mod/lock/lock.h"

namespace {

using vestory::Character;
using vestory::ItemList;
using vestory::LockSlot;
using vestory::LockState;
using vestory::OutfitItem;

constexpr vestory::ModelId MODEL = vestory::JASON_MODEL;

// Pieces by what the lock knows of them.
constexpr OutfitItem HAT{0x10, 0}, HAIR{0x20, 0}, HAIR_2{0x21, 0}, SHIRT{0x30, 0}, SHIRT_2{0x31, 0}, PANTS{0x40, 0},
    SHOES{0x50, 0}, SHOES_2{0x51, 0}, PIERCING{0x60, 0}, PIERCING_2{0x61, 0}, TOWEL{0x90, 0}, UNSLOTTED{0x80, 0};
constexpr vestory::CategoryHash PIERCINGS = 0x0f327cc6;

// Item lists are compared element by element, so an expected list has to be in the same sorted
// order as the result.
ItemList list(std::initializer_list<OutfitItem> items) {
  ItemList out(items);
  std::sort(out.begin(), out.end());
  return out;
}
// Swaps one piece for another, or takes it off when to is empty, then sorts again so that the
// result can be compared. If from isn't in the list, to is still added.
ItemList with(ItemList items, OutfitItem from, std::optional<OutfitItem> to) {
  items.erase(std::remove(items.begin(), items.end(), from), items.end());
  if (to) items.push_back(*to);
  std::sort(items.begin(), items.end());
  return items;
}

const ItemList SNAPSHOT = list({HAT, HAIR, SHIRT, PANTS, SHOES, PIERCING});

// Fills the lookup tables by hand. The piercings are unslotted but have a kept category, UNSLOTTED
// has neither slot nor category, and the towel is special although it has the Shirts slot. No lock
// is on yet; each test sets its own.
LockState classified() {
  LockState lock;
  lock.slot_of = {{HAT.piece, LockSlot::Hats},     {HAIR.piece, LockSlot::Hair},      {HAIR_2.piece, LockSlot::Hair},
                  {SHIRT.piece, LockSlot::Shirts}, {SHIRT_2.piece, LockSlot::Shirts}, {PANTS.piece, LockSlot::Pants},
                  {SHOES.piece, LockSlot::Shoes},  {SHOES_2.piece, LockSlot::Shoes},  {TOWEL.piece, LockSlot::Shirts}};
  lock.kept_category_of = {{PIERCING.piece, PIERCINGS}, {PIERCING_2.piece, PIERCINGS}};
  lock.unslotted = {PIERCING.piece, PIERCING_2.piece, UNSLOTTED.piece};
  lock.special_pieces = {TOWEL.piece};
  lock.snapshot = vestory::OutfitSnapshot{MODEL, SNAPSHOT};
  return lock;
}

struct PlanCase {
  const char* name;
  bool full;
  bool clothing_only;
  std::vector<LockSlot> slots;
  ItemList worn;
  std::optional<ItemList> target;  // none: nothing to do
  std::string label;
  // Puts PIERCING into the kept memory, from which the plan can restore a piercing that is no
  // longer worn.
  bool remembered_piercing = false;
  vestory::ModelId model = MODEL;
};

TEST(LockPlan, EnforcementPlans) {
  // A plan carries a whole outfit: the locked pieces from the snapshot, the rest as worn. With
  // clothing only and the pants swapped for UNSLOTTED, the target has the pants back and UNSLOTTED
  // too. The label is the slot of the lowest locked piece worn, not of the changed one: with hats
  // and shirts locked and the shirt swapped, HAT (0x10) is below SHIRT_2 (0x31), so it says Hats.
  // With shirts alone locked and the shirt gone, the target's shirt gives the name.
  const PlanCase cases[] = {
      {"full: any change", true, false, {}, with(SNAPSHOT, SHIRT, SHIRT_2), SNAPSHOT, "full outfit"},
      {"full: nothing changed", true, false, {}, SNAPSHOT, std::nullopt, ""},
      {"clothing only: hair left", true, true, {}, with(SNAPSHOT, HAIR, HAIR_2), std::nullopt, ""},
      {"clothing only: the clothing back, the hair kept",
       true,
       true,
       {},
       with(with(SNAPSHOT, HAIR, HAIR_2), SHIRT, SHIRT_2),
       with(SNAPSHOT, HAIR, HAIR_2),
       "clothing"},
      {"clothing only: unslotted pieces stay",
       true,
       true,
       {},
       with(SNAPSHOT, PANTS, UNSLOTTED),
       list({HAT, HAIR, SHIRT, PANTS, SHOES, PIERCING, UNSLOTTED}),
       "clothing"},
      {"shirts: shoes left", false, false, {LockSlot::Shirts}, with(SNAPSHOT, SHOES, SHOES_2), std::nullopt, ""},
      {"shirts: the shirt back, the shoes left",
       false,
       false,
       {LockSlot::Shirts},
       with(with(SNAPSHOT, SHOES, SHOES_2), SHIRT, SHIRT_2),
       with(SNAPSHOT, SHOES, SHOES_2),
       "Shirts"},
      {"shirts: a taken shirt is named from the target",
       false,
       false,
       {LockSlot::Shirts},
       with(SNAPSHOT, SHIRT, std::nullopt),
       SNAPSHOT,
       "Shirts"},
      {"hats and shirts: the lowest worn piece names it",
       false,
       false,
       {LockSlot::Hats, LockSlot::Shirts},
       with(SNAPSHOT, SHIRT, SHIRT_2),
       SNAPSHOT,
       "Hats"},
      {"hair with clothing only: paused",
       false,
       true,
       {LockSlot::Hair},
       with(SNAPSHOT, HAIR, HAIR_2),
       std::nullopt,
       ""},
      {"hair", false, false, {LockSlot::Hair}, with(SNAPSHOT, HAIR, HAIR_2), SNAPSHOT, "Hair"},
      {"a piercing gone under a slot lock",
       false,
       false,
       {LockSlot::Shoes},
       with(SNAPSHOT, PIERCING, std::nullopt),
       SNAPSHOT,
       "hair & piercings",
       true},
      {"a piercing gone under clothing only",
       true,
       true,
       {},
       with(SNAPSHOT, PIERCING, std::nullopt),
       SNAPSHOT,
       "hair & piercings",
       true},
      {"a new piercing is never undone", true, false, {}, with(SNAPSHOT, PIERCING, PIERCING_2), std::nullopt, ""},
      {"another model", true, false, {}, with(SNAPSHOT, SHIRT, SHIRT_2), std::nullopt, "", false, 0x1234},
      {"two items: special pause", true, false, {}, list({SHIRT_2, PANTS}), std::nullopt, ""},
      {"a towel: special pause", true, false, {}, list({TOWEL, PANTS, SHOES}), std::nullopt, ""},
      {"no lock", false, false, {}, with(SNAPSHOT, SHIRT, SHIRT_2), std::nullopt, ""},
  };
  for (const PlanCase& c : cases) {
    // A fresh record per case, since the locks and the memory of one case would change the next.
    LockState lock = classified();
    lock.full = c.full;
    lock.clothing_only = c.clothing_only;
    for (LockSlot s : c.slots) lock.slot_locks[static_cast<size_t>(s)] = true;
    if (c.remembered_piercing) lock.kept_memory[MODEL][PIERCINGS] = list({PIERCING});
    std::optional<vestory::DressRequest> plan = vestory::enforcement_plan(lock, "jason", c.model, c.worn);
    // Stops the test on a mismatch, so past the next line both optionals are known to hold a
    // value.
    ASSERT_EQ(c.target.has_value(), plan.has_value()) << c.name;
    if (!plan) continue;
    EXPECT_EQ(*c.target, plan->target) << c.name;
    EXPECT_EQ(c.label, plan->label) << c.name;
    EXPECT_TRUE(plan->notify) << c.name;
    EXPECT_FALSE(plan->clear_heat) << c.name;
  }
}

TEST(LockPlan, AHomeOnlyVisitIsEnforcedInsteadOfTheSnapshot) {
  LockState lock = classified();
  lock.full = true;
  // During the visit the home outfit is the one to keep: wearing it needs no plan, and wearing the
  // snapshot is now the deviation. The visit is stored under the character's key, so lucia in the
  // same clothes is still held to the snapshot.
  ItemList home = with(SNAPSHOT, SHIRT, SHIRT_2);
  lock.home_only_visits["jason"] = vestory::HomeOnlyVisit{home, SNAPSHOT};
  EXPECT_FALSE(vestory::enforcement_plan(lock, "jason", MODEL, home));
  auto plan = vestory::enforcement_plan(lock, "jason", MODEL, SNAPSHOT);
  ASSERT_TRUE(plan);
  EXPECT_EQ(home, plan->target);
  EXPECT_TRUE(vestory::enforcement_plan(lock, "lucia", MODEL, home)) << "another character's visit is not this one's";
}

TEST(LockPlan, TargetComposition) {
  const ItemList worn = list({HAIR_2, SHIRT_2, PIERCING_2});
  const ItemList wanted = list({HAT, HAIR, SHIRT, PIERCING});
  struct Case {
    bool clothing_only;
    bool knows_slots;
    ItemList worn;
    ItemList want;
  };
  // The worn hair stays only when clothing only is on and the slots are known, as in the first
  // row. With the slot table empty, hair can't be told from clothing, so the third row takes HAIR.
  // The piercing is the worn PIERCING_2 in the first three rows; in the last, where none is worn,
  // it comes from the kept memory.
  const Case cases[] = {
      {true, true, worn, list({HAT, HAIR_2, SHIRT, PIERCING_2})},
      {false, true, worn, list({HAT, HAIR, SHIRT, PIERCING_2})},
      {true, false, worn, list({HAT, HAIR, SHIRT, PIERCING_2})},
      {false, true, list({SHIRT_2}), list({HAT, HAIR, SHIRT, PIERCING_2})},  // the remembered piercing
  };
  for (const Case& c : cases) {
    LockState lock = classified();
    if (!c.knows_slots) lock.slot_of.clear();
    lock.clothing_only = c.clothing_only;
    lock.kept_memory[MODEL][PIERCINGS] = list({PIERCING_2});
    // The digits name the failing case: 103 is clothing only, slots unknown, three pieces worn.
    EXPECT_EQ(c.want, vestory::compose_target(lock, c.worn, wanted, MODEL))
        << c.clothing_only << c.knows_slots << c.worn.size();
  }
  LockState lock = classified();
  // Only the piercing is dropped; hair has no kept category here.
  EXPECT_EQ(list({HAT, HAIR, SHIRT}), vestory::without_kept(lock, wanted));
}

TEST(LockPlan, WhenTheLockIsActive) {
  // Starts from a default record, so what the edit sets is all that can make the lock active.
  auto active = [](auto edit) {
    LockState lock;
    edit(lock);
    return vestory::is_active(lock);
  };
  EXPECT_FALSE(active([](LockState&) {}));
  EXPECT_TRUE(active([](LockState& l) { l.full = true; }));
  EXPECT_TRUE(active([](LockState& l) { l.slot_locks[static_cast<size_t>(LockSlot::Shoes)] = true; }));
  EXPECT_TRUE(active([](LockState& l) { l.auto_home_outside = true; }));
  EXPECT_TRUE(active([](LockState& l) { l.other_lead = true; }));
  EXPECT_FALSE(active([](LockState& l) {
    l.full = true;
    l.enabled = false;
  }));
  // Index 1 is the workout preset. It counts only while auto_workout is on, which is the default;
  // the second use turns that off.
  auto workout_preset = [](LockState& l) { l.presets["m0000000000000001"][1] = list({SHIRT}); };
  EXPECT_TRUE(active(workout_preset));
  EXPECT_FALSE(active([&](LockState& l) {
    workout_preset(l);
    l.auto_workout = false;
  }));
  EXPECT_FALSE(active([](LockState& l) { l.presets["jason"][0] = list({SHIRT}); })) << "a Home preset alone";
}

TEST(LockPlan, CharactersAndTheirKeys) {
  struct Case {
    vestory::ModelId model;
    Character character;
    std::string key;
  };
  // The two leads' ids give names. The other ids, 0 included, give m and 16 hex digits padded with
  // zeros.
  const Case cases[] = {
      {0xfbf1dae41545b75d, Character::Jason, "jason"},
      {0x6b13b6b43f959856, Character::Lucia, "lucia"},
      {0x3a1f0c9d27e4b601, Character::OtherModel, "m3a1f0c9d27e4b601"},
      {0xab, Character::OtherModel, "m00000000000000ab"},
      {0, Character::OtherModel, "m0000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.character, vestory::character_of(c.model)) << c.key;
    EXPECT_EQ(c.key, vestory::character_key(c.character, c.model));
  }
  // The lower-case name is the one found in store keys such as outfit_lock.preset.home; the
  // English one is capitalised.
  EXPECT_EQ("home", vestory::preset_name(vestory::Preset::Home));
  EXPECT_EQ("Outside", vestory::preset_english_name(vestory::Preset::Outside));
}

}  // namespace
