// Outfit Lock's saved data through the files: store.txt and settings.toml written into the
// game's folder, loaded by the lock, saved again and written back by the tick, on a
// hand-built runtime in the simulated game.
#include <gtest/gtest.h>

#include "framework/plinx/runtime.h"
#include "framework/rt/config.h"
#include "mod/holders.h"
#include "mod/lock/lock.h"
#include "mod/lock/lock_codec.h"
#include "tests/support/hand_runtime.h"

namespace {

using plinx::ModContext;
using vestory::LockState;

constexpr std::string_view PACKAGE = "plinx-outfit-lock";
const std::string STORE = "mods/plinx-outfit-lock/store.txt";
const std::string SETTINGS = "mods/plinx-outfit-lock/settings.toml";
// The first line of settings.toml as the lock saves it. It is part of the expected text because
// one test compares the whole file.
const std::string SETTINGS_HEAD =
    "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n";

// Keeps the pairs in the order given, which matters where the saved file is compared byte for
// byte.
std::string store_text(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::string out = "# Plinx store 1\n";
  for (const auto& [k, v] : pairs) out += std::string(k) + "\t" + std::string(v) + "\n";
  return out;
}

// Calls the lock's own load and save functions on a runtime put together by hand, with no menu or
// key presses in between. The loaded state lives in h, so a test boots, loads, looks at h, then
// saves and reads the files.
class StoredLock : public test_support::HandRuntime {
 protected:
  // A game whose folder holds these files when the runtime starts; the settings read as
  // start-up reads them.
  void boot(const std::string& store, const std::string& settings = "") {
    // Comes first, since everything below works on the sim and the runtime. The files are written
    // before the Store is made, and the package name is set before it is passed to the Store.
    start({});
    if (!store.empty()) sim->files().write(STORE, store);
    if (!settings.empty()) sim->files().write(SETTINGS, settings);
    rt->package = std::string(PACKAGE);
    rt->store = plinx::Store(rt->package);
    std::vector<std::string> messages;
    rt->settings.saved = plinx::rt::saved_entries(plinx::rt::parse_config(settings), messages);
    // No other layer of settings exists here, so the saved entries alone are what takes effect.
    rt->settings.effective = rt->settings.saved;
    // The lock keeps some of its state per protagonist, so a test needs a player; with Jason, that
    // state goes under the keys ending in .jason.
    sim->world().spawn_player(gamesim::models::JASON, {0, 0, 0});
  }
  // Passes on the loader's answer: true when a full lock with its snapshot is to be put back,
  // false when there is no snapshot to restore.
  bool load() {
    ModContext ctx(*rt, sim->now_ms());
    return vestory::load_lock_settings(ctx, h);
  }
  // Both saves, then the ticks until the store has been written back.
  void save() {
    {
      // The inner block ends the borrow of the lock before the ticks below run.
      ModContext ctx(*rt, sim->now_ms());
      auto lock = h.lock.borrow();
      vestory::save_lock_state(ctx, *lock);
      vestory::save_lock_switches_file(ctx, *lock);
    }
    // Saving doesn't reach store.txt at once; the tick writes it back later, so a little over a
    // second of game time is run.
    for (uint64_t end = sim->now_ms() + 1100; sim->now_ms() < end;) tick();
  }
  std::string file(const std::string& rel) { return sim->files().read(rel); }
  // Exactly once, so a line logged twice fails as well as a missing one.
  bool logged(std::string_view line) { return count(std::string(line)) == 1; }

  // Outlives a second boot() in the same test, so a loop has to replace it to start without the
  // previous state.
  vestory::Holders h;
};

TEST_F(StoredLock, EveryKeyComesBackAsItWasWritten) {
  // In the order the lock writes its keys, so that the file reads back byte for byte.
  const std::string store = store_text({
      {"layers.rules_bits", "7"},
      {"vestory.lock_enabled", "true"},
      {"outfit_lock.full", "true"},
      {"outfit_lock.slots", "5"},
      {"outfit_lock.clothing_only", "true"},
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
  });
  // Says the same as the store, so reading it on top changes nothing and both files can be
  // expected back unchanged. Switches are written as quoted words here.
  const std::string settings = SETTINGS_HEAD +
                               "[mod]\nhome_exit_buffer = \"false\"\nhome_switch_mode = \"home_only\"\n"
                               "auto_workout = \"false\"\nworkout_mode = \"equipment_only\"\n";
  boot(store, settings);
  EXPECT_TRUE(load()) << "a full lock with its snapshot is put back";
  // The counts come from the lists above: two entries each in items, gyms and homes, and slots 5
  // shown as 0x05.
  EXPECT_TRUE(logged(
      "outfit-lock: restored saved state (2 locked items, full=true, clothing_only=true, clear_heat=true, mask=0x05, "
      "auto_home=true, home_mode=home_only, exit_buf=false, auto_workout=false, workout_mode=equipment_only, gyms=2, "
      "homes=[10.50,20.00,30.00,18;-1.00,0.00,0.00,250])"));
  save();
  // Comparing whole files catches a key that was dropped, moved or written in another format,
  // including layers.rules_bits, which is not among the outfit_lock keys.
  EXPECT_EQ(file(STORE), store);
  EXPECT_EQ(file(SETTINGS), settings);
}

TEST_F(StoredLock, NoSavedKeysGiveTheDefaults) {
  struct Case {
    std::string store;
  };
  // The last two have slot locks but no model. Items alone don't make a snapshot, so the locks are
  // dropped just as if nothing had been saved.
  const Case cases[] = {
      {""},                                        // no store at all
      {store_text({{"outfit_lock.slots", "5"}})},  // slot locks without a snapshot
      {store_text({{"outfit_lock.slots", "5"}, {"outfit_lock.items", "00000001:0"}})},
  };
  for (const Case& c : cases) {
    h = vestory::Holders();
    boot(c.store);
    EXPECT_FALSE(load());
    auto lock = h.lock.borrow();
    EXPECT_FALSE(lock->snapshot);
    // Comparing the saved texts with those of a new LockState covers each stored field without
    // naming it here.
    EXPECT_EQ(vestory::lock_store_texts(*lock), vestory::lock_store_texts(LockState{}));
    EXPECT_TRUE(
        logged("outfit-lock: restored saved state (0 locked items, full=false, clothing_only=false, clear_heat=false, "
               "mask=0x00, auto_home=false, home_mode=both, exit_buf=true, auto_workout=true, "
               "workout_mode=equipment_and_gyms, gyms=0, homes=[])"))
        << c.store;
  }
}

TEST_F(StoredLock, AnOlderHomeMovesToTheHomesKeyOnTheFirstSave) {
  boot(store_text({{"outfit_lock.home_pos", "1.5,2,3"}}));
  EXPECT_FALSE(load());
  save();
  const std::string text = file(STORE);
  // The old key held a bare position. On saving it becomes the first entry of the list, with two
  // decimals and the default radius: 1.5,2,3 turns into 1.50,2.00,3.00,18.
  EXPECT_NE(text.find("outfit_lock.homes\t1.50,2.00,3.00,18\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("home_pos"), std::string::npos) << text;
}

TEST_F(StoredLock, PresetKeysAreKeptAsWrittenOrIgnored) {
  boot(store_text({{"outfit_lock.preset.home.mABC", "00000abc:0"}, {"outfit_lock.preset.gym.jason", "00000001:0"}}));
  load();
  // The mABC ending is no protagonist's name, but the preset is kept under exactly that spelling,
  // so saving writes the same key again.
  EXPECT_EQ(h.lock.borrow()->presets.count("mABC"), 1u);
  EXPECT_TRUE(logged("outfit-lock: outfit_lock.preset.gym.jason: key not understood, ignored"));
  save();
  const std::string text = file(STORE);
  EXPECT_NE(text.find("outfit_lock.preset.home.mABC\t00000abc:0\n"), std::string::npos) << text;
  // An ignored key is only logged. Saving writes the lock's own keys and does not delete one it
  // failed to understand.
  EXPECT_NE(text.find("outfit_lock.preset.gym.jason\t00000001:0\n"), std::string::npos) << "left alone";
}

TEST_F(StoredLock, TheModSettingOverridesTheStore) {
  boot(store_text({{"outfit_lock.home_switch_mode", "both"}}),
       SETTINGS_HEAD + "[mod]\nhome_switch_mode = \"outside\"\n");
  load();
  // settings.toml accepts the short word "outside", yet saving writes "outside_only" to both
  // files. The store's "both" is then gone, because the overriding value has become the lock's
  // state.
  EXPECT_EQ(h.lock.borrow()->home_switch_mode, vestory::HomeSwitchMode::OutsideOnly);
  save();
  EXPECT_NE(file(STORE).find("outfit_lock.home_switch_mode\toutside_only\n"), std::string::npos);
  EXPECT_NE(file(SETTINGS).find("home_switch_mode = \"outside_only\"\n"), std::string::npos);
}

TEST_F(StoredLock, ADamagedValueLosesNothingElse) {
  boot(store_text({
      {"outfit_lock.notify", "sometimes"},
      {"outfit_lock.model", "fbf1dae41545b75d"},
      {"outfit_lock.items", "00000001:0,broken,00000002:0"},
      {"outfit_lock.full", "true"},
      {"outfit_lock.homes", "1,2,3;what;4,5,6"},
      {"outfit_lock.preset.home.jason", "00000003:0"},
  }));
  EXPECT_TRUE(load());
  // A single value that can't be read falls back to its default, while a list loses only the bad
  // part: three parts in items with one broken leave two.
  EXPECT_TRUE(logged("outfit-lock: outfit_lock.notify: unreadable value \"sometimes\" skipped, true kept"));
  EXPECT_TRUE(logged("outfit-lock: outfit_lock.items: 1 unreadable part(s) skipped, 2 kept"));
  EXPECT_TRUE(logged("outfit-lock: outfit_lock.homes: 1 unreadable part(s) skipped, 2 kept"));
  save();
  const std::string text = file(STORE);
  // After the save the file holds the repaired values, so "sometimes", "broken" and "what" are
  // gone. The last line was not in the input: with a full lock and Jason playing, the snapshot's
  // items are saved under his key too.
  for (std::string_view line :
       {"outfit_lock.notify\ttrue\n", "outfit_lock.model\tfbf1dae41545b75d\n",
        "outfit_lock.items\t00000001:0,00000002:0\n", "outfit_lock.full\ttrue\n",
        "outfit_lock.homes\t1.00,2.00,3.00,18;4.00,5.00,6.00,18\n", "outfit_lock.preset.home.jason\t00000003:0\n",
        "outfit_lock.lead.jason\t00000001:0,00000002:0\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

}  // namespace
