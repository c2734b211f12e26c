// Outfit Lock's saved texts: the list readers and writers, the modes, and the whole key set
// read into a LockState and written back.
#include "mod/lock/lock_codec.h"

#include <gtest/gtest.h>

#include "mod/lock/lock.h"

namespace vestory {
namespace {

// Matches by substring, so a test can pin just the telling part of a note, such as a key with its
// value.
bool has_note(const std::vector<std::string>& notes, std::string_view part) {
  for (const std::string& n : notes)
    if (n.find(part) != std::string::npos) return true;
  return false;
}

TEST(LockCodec, ReadHomes) {
  struct Case {
    std::string_view text;
    std::vector<HomeSpot> want;
    size_t skipped;
  };
  // The fifth row loses its five entries for different reasons: nan, 1e39 past the float range
  // (about 3.4e38), the letter x, the letter y in a fifth field, and an empty last field. So a
  // field beyond the radius never reaches the value, like the 7 in "1,2,3,40,7", yet it must still
  // read as a number or the entry is skipped.
  const Case cases[] = {
      {"10.5,20,30;1,2", {{10.5f, 20, 30, 18}}, 1},  // the second entry has too few fields
      {"1,2,3,0.5", {{1, 2, 3, 18}}, 0},             // a radius below 1 gets the default
      {"1,2,3,40,7", {{1, 2, 3, 40}}, 0},            // further fields don't count
      {" -1.25 , 2 ,3 ; ;", {{-1.25f, 2, 3, 18}}, 0},
      {"1,2,nan;1,2,1e39;1,x,3;1,2,3,4,y;1,2,3,", {}, 5},  // not finite, not a number, an empty field
      {"", {}, 0},
  };
  for (const Case& c : cases) {
    ReadList<HomeSpot> r = read_homes(c.text);
    EXPECT_EQ(r.values, c.want) << c.text;
    EXPECT_EQ(r.skipped, c.skipped) << c.text;
  }
  // Eleven homes with x from 0 to 10. The reader keeps the first HOMES_MAX of them, so the last x
  // is 9 and the home at 10 is dropped.
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += plinx::rt::format("{},0,0;", i);
  std::vector<HomeSpot> ten = parse_homes(eleven);
  ASSERT_EQ(ten.size(), HOMES_MAX);
  EXPECT_EQ(ten.back().x, 9.0f);
}

TEST(LockCodec, WriteHomesAndGyms) {
  EXPECT_EQ(format_homes({{10.5f, 20, 30, 18}}), "10.50,20.00,30.00,18");
  // The float nearest to -1.005 is about -1.004999995, so two decimals give -1.00 and not -1.01.
  // The radius is written without decimals.
  EXPECT_EQ(format_homes({{-1.005f, 0, 2.5f, 250}, {1, 2, 3, 5}}), "-1.00,0.00,2.50,250;1.00,2.00,3.00,5");
  EXPECT_EQ(format_homes({}), "");
  // An interior is known by its id alone, written as 16 hex digits with leading zeros. A spot
  // keeps the id at 0 and writes its position and radius.
  GymSpot interior{GymSpot::Kind::Interior, 0xabcde};
  GymSpot spot{GymSpot::Kind::Spot, 0, 1, 2, 3, 25};
  EXPECT_EQ(format_gyms({interior, spot}), "i:00000000000abcde;p:1.00,2.00,3.00,25");
  EXPECT_EQ(parse_gyms(format_gyms({interior, spot})), (std::vector<GymSpot>{interior, spot}));
}

TEST(LockCodec, ReadGyms) {
  auto interior = [](uint64_t id) { return GymSpot{GymSpot::Kind::Interior, id}; };
  auto spot = [](float x, float y, float z, float r) { return GymSpot{GymSpot::Kind::Spot, 0, x, y, z, r}; };
  struct Case {
    std::string_view text;
    std::vector<GymSpot> want;
    size_t skipped;
  };
  // In the first row id 0 is no interior and x is no known kind, while the spot without a radius
  // gets 25. The third row refuses eight entries: a negative id, 17 hex digits that overflow 64
  // bits, an empty id, letters that aren't hex, a spot with two coordinates, a capital P, and the
  // bare letters i and p. Hex digits may be in either case and may follow a plus sign.
  const Case cases[] = {
      {"i:0;p:1,2,3;x:5", {spot(1, 2, 3, 25)}, 2},
      {"i:00000000000ABCDE; i:+ff ;p:1,2,3,0.5;p:1,2,3,40",
       {interior(0xabcde), interior(0xff), spot(1, 2, 3, 25), spot(1, 2, 3, 40)},
       0},
      {"i:-1;i:10000000000000000;i:;i:xyz;p:1,2;P:1,2,3;i;p", {}, 8},
      {"i:ffffffffffffffff", {interior(UINT64_MAX)}, 0},
  };
  for (const Case& c : cases) {
    ReadList<GymSpot> r = read_gyms(c.text);
    EXPECT_EQ(r.values, c.want) << c.text;
    EXPECT_EQ(r.skipped, c.skipped) << c.text;
  }
}

TEST(LockCodec, Modes) {
  using H = HomeSwitchMode;
  // Blanks around the text and the case of its letters don't matter. An unknown or empty text
  // gives nullopt and not a default, which lets a caller keep the value it has.
  const std::pair<std::string_view, std::optional<H>> homes[] = {
      {"both", H::Both},     {" ALL ", H::Both},          {"home_and_outside", H::Both},    {"home_only", H::HomeOnly},
      {"Home", H::HomeOnly}, {"outside", H::OutsideOnly}, {"outside_only", H::OutsideOnly}, {"inside", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : homes) EXPECT_EQ(parse_home_switch_mode(text), want) << text;
  using W = WorkoutTrigger;
  const std::pair<std::string_view, std::optional<W>> workouts[] = {
      {"equipment_and_gyms", W::EquipmentAndGyms}, {"Both", W::EquipmentAndGyms},    {"all", W::EquipmentAndGyms},
      {"equipment_only", W::EquipmentOnly},        {" equipment", W::EquipmentOnly}, {"gyms", std::nullopt},
  };
  for (const auto& [text, want] : workouts) EXPECT_EQ(parse_workout_trigger(text), want) << text;
  for (H m : {H::Both, H::HomeOnly, H::OutsideOnly}) EXPECT_EQ(parse_home_switch_mode(home_switch_mode_name(m)), m);
  for (W w : {W::EquipmentAndGyms, W::EquipmentOnly}) EXPECT_EQ(parse_workout_trigger(workout_trigger_name(w)), w);
}

TEST(LockCodec, ReadItemsCountsUnreadableParts) {
  // Of the five parts, word and 5:x are unreadable, and 1:2:3 is read as 1:2 with its third number
  // left out. The result comes sorted by piece, so 1:2 precedes 0a1b2c3d:7 although it was written
  // later.
  ReadList<OutfitItem> r = read_items("0a1b2c3d:7,word,,1:2:3,5:x");
  EXPECT_EQ(r.values, (ItemList{{1, 2}, {0x0a1b2c3d, 7}}));
  EXPECT_EQ(r.skipped, 2u);  // the blank part is no damage
  EXPECT_EQ(read_items("").skipped, 0u);
}

// Loads into a fresh record. A caller that passes no notes has them collected in own and dropped.
LockState read(const KeyTexts& store, const KeyTexts& settings = {}, std::vector<std::string>* notes = nullptr) {
  LockState lock;
  std::vector<std::string> own;
  read_lock_texts(lock, store, settings, notes ? *notes : own);
  return lock;
}

// Every saved field of the record, as the store holds it.
KeyTexts saved_fields(const LockState& lock) {
  KeyTexts out;
  // An empty optional stands for a key that a save removes, so it is left out and the map holds
  // what a store would have afterwards.
  for (const auto& [key, text] : lock_store_texts(lock))
    if (text) out.emplace(key, *text);
  // The enabled flag shows up only when it is off, so a default record has no such key and whole
  // maps can be compared.
  if (!lock.enabled) out.emplace(LOCK_ENABLED_KEY, "false");
  return out;
}

TEST(LockCodec, EmptyStoreGivesTheDefaults) {
  std::vector<std::string> notes;
  LockState lock;
  lock.full = true;  // a load replaces what was there
  lock.homes.push_back({});
  read_lock_texts(lock, {{"outfit_lock", "x"}, {"layers.rules_bits", "7"}}, {}, notes);
  // Compares the texts a save would write, which covers the saved fields at once. It would still
  // hold if a default changed, so the checks after it pin the defaults themselves.
  EXPECT_EQ(saved_fields(lock), saved_fields(LockState{}));
  EXPECT_FALSE(lock.snapshot);
  EXPECT_TRUE(lock.enabled && lock.notify && lock.allow_special && lock.allow_cutscene && lock.home_exit_buffer &&
              lock.auto_workout);
  EXPECT_TRUE(notes.empty());
}

TEST(LockCodec, FullAndSlotsComeOnlyWithASnapshot) {
  const std::string jason = format_model_id(JASON_MODEL);
  struct Case {
    KeyTexts store;
    bool snapshot;
  };
  // All five stores ask for full and for slots 5 (binary 101, Hats and Shirts). In turn they lack
  // a model, lack items, have no readable item, and have an unreadable model. Only the last gives
  // both a model and an item, which makes a snapshot; without one, full and the slots stay off.
  const Case cases[] = {
      {{{"outfit_lock.slots", "5"}, {"outfit_lock.full", "true"}, {"outfit_lock.items", "1:0"}}, false},
      {{{"outfit_lock.slots", "5"}, {"outfit_lock.full", "true"}, {"outfit_lock.model", jason}}, false},
      {{{"outfit_lock.slots", "5"},
        {"outfit_lock.full", "true"},
        {"outfit_lock.model", jason},
        {"outfit_lock.items", "junk"}},
       false},
      {{{"outfit_lock.slots", "5"},
        {"outfit_lock.full", "true"},
        {"outfit_lock.model", "xyz"},
        {"outfit_lock.items", "1:0"}},
       false},
      {{{"outfit_lock.slots", "5"},
        {"outfit_lock.full", "true"},
        {"outfit_lock.model", jason},
        {"outfit_lock.items", "1:0"}},
       true},
  };
  for (const Case& c : cases) {
    LockState lock = read(c.store);
    EXPECT_EQ(lock.snapshot.has_value(), c.snapshot);
    EXPECT_EQ(lock.full, c.snapshot);
    EXPECT_EQ(slot_bits(lock), c.snapshot ? 5 : 0);
    if (c.snapshot) {
      EXPECT_TRUE(lock.slot_locks[size_t(LockSlot::Hats)] && lock.slot_locks[size_t(LockSlot::Shirts)]);
      EXPECT_EQ(lock.snapshot->items, (ItemList{{1, 0}}));
      EXPECT_EQ(lock.lead_outfits.at("jason"), lock.snapshot->items);  // Jason had no last outfit yet
    }
  }
  // The low 8 bits of the number count; a lead's own last outfit stays.
  LockState lock = read({{"outfit_lock.slots", "-251"},
                         {"outfit_lock.model", "+" + jason},
                         {"outfit_lock.items", "1:0"},
                         {"outfit_lock.lead.jason", "2:0"}});
  EXPECT_EQ(slot_bits(lock), 5);
  EXPECT_EQ(lock.lead_outfits.at("jason"), (ItemList{{2, 0}}));
}

TEST(LockCodec, PresetKeys) {
  std::vector<std::string> notes;
  // A preset key names the kind and then, optionally, an owner: a lead, or m with hex digits.
  // Without an owner the items go to legacy_presets. Refused are the kind gym, the owner bob,
  // mxyz, a bare m and the extra part x. Lucia's empty text makes no entry, so two owners remain.
  LockState lock = read({{"outfit_lock.preset.home.mABC", "1:0"},
                         {"outfit_lock.preset.workout.jason", "2:0"},
                         {"outfit_lock.preset.outside", "3:0"},
                         {"outfit_lock.preset.gym.jason", "4:0"},
                         {"outfit_lock.preset.home.bob", "5:0"},
                         {"outfit_lock.preset.home.mxyz", "6:0"},
                         {"outfit_lock.preset.home.m", "7:0"},
                         {"outfit_lock.preset.x.home.lucia", "8:0"},
                         {"outfit_lock.preset.home.lucia", ""}},
                        {}, &notes);
  EXPECT_EQ(lock.presets.size(), 2u);
  EXPECT_EQ(lock.presets.at("mABC")[size_t(Preset::Home)], (ItemList{{1, 0}}));
  EXPECT_EQ(lock.presets.at("jason")[size_t(Preset::Workout)], (ItemList{{2, 0}}));
  EXPECT_EQ(lock.legacy_presets[size_t(Preset::Outside)], (ItemList{{3, 0}}));
  // The colon in "preset.home.m:" marks the end of the key; without it the note on mxyz would
  // match as well and hide a missing one.
  for (std::string_view key :
       {"preset.gym.jason", "preset.home.bob", "preset.home.mxyz", "preset.home.m:", "preset.x.home.lucia"})
    EXPECT_TRUE(has_note(notes, key)) << key;
  // Written back under the owner as it was read.
  KeyTexts back = saved_fields(lock);
  EXPECT_EQ(back.at("outfit_lock.preset.home.mABC"), "00000001:0");
  EXPECT_EQ(back.at("outfit_lock.preset.outside"), "00000003:0");
  EXPECT_FALSE(back.contains("outfit_lock.preset.gym.jason"));
}

TEST(LockCodec, HomesFromTheOlderKey) {
  EXPECT_EQ(read({{"outfit_lock.home_pos", "1,2,3,40"}}).homes, (std::vector<HomeSpot>{{1, 2, 3, 40}}));
  EXPECT_EQ(read({{"outfit_lock.home_pos", "1,2,3,40"}, {"outfit_lock.homes", "4,5,6"}}).homes,
            (std::vector<HomeSpot>{{4, 5, 6, 18}}));
  auto texts = lock_store_texts(read({{"outfit_lock.home_pos", "1,2,3,40"}}));
  // Searches the raw list because saved_fields drops removals. It tells apart a text to write,
  // nullopt for a key to remove, and a key the list doesn't name, which fails the test.
  auto value = [&](std::string_view key) {
    for (const auto& [k, v] : texts)
      if (k == key) return v;
    ADD_FAILURE() << key << " is not written";
    return std::optional<std::string>();
  };
  EXPECT_EQ(value("outfit_lock.homes"), "1.00,2.00,3.00,40");
  EXPECT_EQ(value("outfit_lock.home_pos"), std::nullopt);  // removed
}

TEST(LockCodec, SettingsOverrideTheStore) {
  const KeyTexts store = {{"outfit_lock.home_switch_mode", "both"},
                          {"outfit_lock.workout_mode", "equipment_only"},
                          {"outfit_lock.home_exit_buffer", "true"},
                          {"outfit_lock.auto_workout", "false"}};
  LockState lock = read(store, {{"home_switch_mode", "outside"}, {"auto_workout", "yes"}});
  EXPECT_EQ(lock.home_switch_mode, HomeSwitchMode::OutsideOnly);
  EXPECT_TRUE(lock.auto_workout);
  EXPECT_EQ(lock.workout_trigger, WorkoutTrigger::EquipmentOnly);  // not in the settings
  std::vector<std::string> notes;
  // Each of the four settings has a text that its reader refuses; 2 is no truth value either. Each
  // one gives a single note.
  lock = read(
      store,
      {{"home_switch_mode", "inside"}, {"workout_mode", "gyms"}, {"home_exit_buffer", "maybe"}, {"auto_workout", "2"}},
      &notes);
  EXPECT_EQ(saved_fields(lock), saved_fields(read(store)));  // nothing readable: the store's values stay
  EXPECT_EQ(notes.size(), 4u);
  EXPECT_TRUE(has_note(notes, "settings.toml home_switch_mode: unreadable value \"inside\""));
}

TEST(LockCodec, DamagedValuesAreSkippedOneByOne) {
  const std::string model = "00000000000000aa";
  std::vector<std::string> notes;
  // Seven of the ten values are damaged in full or in part, and each may cost no more than itself.
  // full survives because the model and the items 1:0 and 2:5 still make a snapshot.
  LockState lock = read({{"outfit_lock.notify", "maybe"},
                         {"outfit_lock.other_lead", "true"},
                         {"outfit_lock.slots", "lots"},
                         {"outfit_lock.full", "true"},
                         {"outfit_lock.home_switch_mode", "upstairs"},
                         {"outfit_lock.model", model},
                         {"outfit_lock.items", "1:0,garbage,2:5"},
                         {"outfit_lock.homes", "1,2,3;oops;4,5,6,25"},
                         {"outfit_lock.gyms", "i:zz;i:1"},
                         {"outfit_lock.lead.lucia", "%%"}},
                        {}, &notes);
  EXPECT_TRUE(lock.notify);  // its default
  EXPECT_TRUE(lock.other_lead);
  EXPECT_TRUE(lock.full);
  EXPECT_EQ(slot_bits(lock), 0);
  EXPECT_EQ(lock.home_switch_mode, HomeSwitchMode::Both);
  ASSERT_TRUE(lock.snapshot);
  EXPECT_EQ(*lock.snapshot, (OutfitSnapshot{0xaa, {{1, 0}, {2, 5}}}));
  EXPECT_EQ(lock.homes, (std::vector<HomeSpot>{{1, 2, 3, 18}, {4, 5, 6, 25}}));
  EXPECT_EQ(lock.gyms, (std::vector<GymSpot>{{GymSpot::Kind::Interior, 1}}));
  // Lucia's text has no readable item, so no empty entry is made. The snapshot adds none either,
  // as 0xaa is neither lead's model.
  EXPECT_TRUE(lock.lead_outfits.empty());
  const std::string_view named[] = {
      "outfit_lock.notify: unreadable value \"maybe\" skipped, true kept",
      "outfit_lock.slots: unreadable value \"lots\" skipped, 0 kept",
      "outfit_lock.home_switch_mode: unreadable value \"upstairs\" skipped, both kept",
      "outfit_lock.items: 1 unreadable part(s) skipped, 2 kept",
      "outfit_lock.homes: 1 unreadable part(s) skipped, 2 kept",
      "outfit_lock.gyms: 1 unreadable part(s) skipped, 1 kept",
      "outfit_lock.lead.lucia: 1 unreadable part(s) skipped, 0 kept",
  };
  for (std::string_view n : named) EXPECT_TRUE(has_note(notes, n)) << n;
  EXPECT_EQ(notes.size(), std::size(named));
}

TEST(LockCodec, EveryKeyRoundTrips) {
  // Each text is already in the writer's form, with padded ids and two decimals, so the maps can
  // be compared as they are. The switches that default to true are stored as false, which exposes
  // a key that was never read. The model is Lucia's, and her own lead entry keeps the snapshot
  // from supplying one.
  const KeyTexts store = {
      {"vestory.lock_enabled", "false"},
      {"outfit_lock.full", "true"},
      {"outfit_lock.clothing_only", "true"},
      {"outfit_lock.slots", "127"},
      {"outfit_lock.notify", "false"},
      {"outfit_lock.allow_special", "false"},
      {"outfit_lock.allow_cutscene", "false"},
      {"outfit_lock.clear_heat_on_swap", "true"},
      {"outfit_lock.auto_home_outside", "true"},
      {"outfit_lock.home_exit_buffer", "false"},
      {"outfit_lock.home_switch_mode", "home_only"},
      {"outfit_lock.auto_workout", "false"},
      {"outfit_lock.workout_mode", "equipment_only"},
      {"outfit_lock.gyms", "i:00000000000abcde;p:1.00,-2.50,3.25,40"},
      {"outfit_lock.other_lead", "true"},
      {"outfit_lock.homes", "10.50,20.00,30.00,18;-1.00,0.00,0.00,250"},
      {"outfit_lock.model", "6b13b6b43f959856"},
      {"outfit_lock.items", "00000001:0,0a1b2c3d:7"},
      {"outfit_lock.lead.jason", "00000002:1"},
      {"outfit_lock.lead.lucia", "00000003:1"},
      {"outfit_lock.preset.home", "00000004:0"},
      {"outfit_lock.preset.workout", "00000005:0"},
      {"outfit_lock.preset.outside", "00000006:0"},
      {"outfit_lock.preset.home.jason", "00000007:0"},
      {"outfit_lock.preset.workout.lucia", "00000008:0"},
      {"outfit_lock.preset.outside.m00000000000000aa", "00000009:0"},
  };
  std::vector<std::string> notes;
  LockState lock = read(store, {}, &notes);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(saved_fields(lock), store);
  EXPECT_EQ(lock_setting_texts(lock),
            (std::vector<std::pair<std::string_view, std::string>>{{"home_exit_buffer", "false"},
                                                                   {"home_switch_mode", "home_only"},
                                                                   {"auto_workout", "false"},
                                                                   {"workout_mode", "equipment_only"}}));
  EXPECT_EQ(restored_state_line(lock),
            "restored saved state (2 locked items, full=true, clothing_only=true, clear_heat=true, mask=0x7F, "
            "auto_home=true, home_mode=home_only, exit_buf=false, auto_workout=false, workout_mode=equipment_only, "
            "gyms=2, homes=[10.50,20.00,30.00,18;-1.00,0.00,0.00,250])");
}

}  // namespace
}  // namespace vestory
