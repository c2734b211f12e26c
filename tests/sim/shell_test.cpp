// The mod shell through the real library in the simulated game: the menus and their keys, the
// root page, the part switches, and the start-up restore with its migration from the old mods.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mod/shared/outfit.h"
#include "sim/sim.h"
#include "tests/support/support.h"

using gamesim::ScreenRow;
using gamesim::Sim;
using gamesim::SimOptions;
namespace vk = gamesim::vk;

namespace {

// Each menu has its own movie.
constexpr const char* ROOT_MENU = "plinx_menu";
constexpr const char* NPC_MENU = "plinx_menu_m1";
constexpr const char* STORE = "mods/plinx-outfit-lock/store.txt";
// The root page's text for the NPC row when no key is bound. With a bound key the page adds a
// sentence such as " Also on Num 5.", so tests compare against this alone or with that ending.
constexpr const char* NPC_DESC = "Take chosen clothing slots off nearby NPCs (and optionally you), with Revert All.";

// Writes the header line, then one "key TAB value" line per pair in the given order: {{"a", "1"}}
// becomes the header and "a\t1\n". Order matters where a test compares a whole file with this
// text.
std::string store_text(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string s = "# Plinx store 1\n";
  for (const auto& [k, v] : pairs) s += k + "\t" + v + "\n";
  return s;
}

// Runs the product in a simulated game and judges it from outside: by its screens, log lines,
// notifications and store file. Fill `files` or `before_load` first, then call boot(), which
// creates `sim`; the helpers below dereference it without a check.
class Shell : public ::testing::Test {
 protected:
  // Log stamps are compared as text in one test, so the host's clock has to start from zero.
  void SetUp() override { gamesim::Host::get().set_time_us(0); }
  // Also called by boot(), so a test that starts several games has the outfit checks run on the
  // earlier ones too, not just on the last.
  void TearDown() override {
    if (!sim) return;
    sim->advance_ms(3000);  // whatever dressing is under way ends
    EXPECT_TRUE(sim->outfits().leaks().empty()) << "every outfit number is released";
    EXPECT_TRUE(sim->outfits().double_releases().empty()) << "and released once";
  }

  // A game with the product loaded, run past the restore task.
  void boot(SimOptions o = {}, uint64_t run_ms = 1500) {
    if (sim) TearDown();
    // The old game is destroyed before the new one is built. Assigning the new one directly would
    // construct it while the old one still existed.
    sim.reset();
    sim = std::make_unique<Sim>(std::move(o));
    // Runs once the world exists but before `files` is written, so a test can read the player from
    // the game and fill `files` from what it finds.
    if (before_load) before_load();
    for (const auto& [rel, text] : files) sim->files().write(rel, text);
    sim->load_mod();
    sim->advance_ms(run_ms);
  }
  void tap(int key) { sim->tap(key, 2, 10); }
  // A movie that doesn't exist yet gives a shared empty screen instead of a null pointer. Its rows
  // are empty, so rows.at() on it throws rather than reading past the end.
  const gamesim::Screen& screen(const char* movie = ROOT_MENU) {
    static const gamesim::Screen none;
    const gamesim::Screen* s = sim->ui().screen(movie);
    return s != nullptr ? *s : none;
  }
  size_t count(const std::string& text) const { return test_support::count_containing(sim->log_lines(), text); }
  // An absent store reads as empty text, so a search in it simply finds nothing and the text can
  // still be printed in a failure message.
  std::string stored() const { return sim->files().exists(STORE) ? sim->files().read(STORE) : ""; }
  std::vector<std::string> notes() const { return sim->feed().notifications(); }

  std::vector<std::pair<std::string, std::string>> files;  // written into the game's folder before loading
  std::function<void()> before_load;
  std::unique_ptr<Sim> sim;
};

}  // namespace

// The description belongs to the highlighted row, so it is read again after each DOWN. The same
// key that opened the menu closes it at the end.
TEST_F(Shell, F7OpensTheRootPageWithEachPartsStatusAndDescription) {
  boot();
  tap(vk::F7);
  const gamesim::Screen& s = screen();
  ASSERT_TRUE(s.visible);
  EXPECT_EQ("Vestory v0.5.14", s.title);
  EXPECT_EQ((std::vector<ScreenRow>{
                {'s', "Outfit Lock", "On"}, {'s', "Outfit Layers", "Off"}, {'s', "NPC Slot Unequip", "On"}}),
            s.rows);
  EXPECT_EQ(
      "Lock your full outfit or single slots against forced swaps; per-character Home / Workout / Outside presets.",
      s.description);
  tap(vk::DOWN);
  EXPECT_EQ(
      "Free layering: jackets over dresses, socks with slippers, multi-tops, hats with masks, stacked gear. Pin a "
      "base, browse pieces, undo.",
      screen().description);
  tap(vk::DOWN);
  EXPECT_EQ(std::string(NPC_DESC) + " Also on Num 5.", screen().description);
  tap(vk::F7);
  EXPECT_FALSE(screen().visible);
}

// The migrated mark is stored so that start-up leaves these switches alone. No layering rules are
// stored, which is why the Layers row shows the default rule's status instead of a plain "On".
TEST_F(Shell, StoredPartSwitchesShowInTheRootPage) {
  files = {{STORE, store_text({{"vestory.migrated", "1"},
                               {"vestory.lock_enabled", "false"},
                               {"vestory.layers_enabled", "true"},
                               {"vestory.npc_enabled", "false"}})}};
  boot();
  tap(vk::F7);
  EXPECT_EQ(
      (std::vector<ScreenRow>{
          {'s', "Outfit Lock", "Off"}, {'s', "Outfit Layers", "Free layering"}, {'s', "NPC Slot Unequip", "Off"}}),
      screen().rows)
      << "free layering is on by default";
}

// Each part's page from the root page: its switch shows the notification, is stored, and the
// page shows the new state.
TEST_F(Shell, APartSwitchIsStoredAndAnnounced) {
  struct Case {
    // Serves twice: as the number of DOWN presses that reach the part, and as its row index when
    // the root page is checked again.
    int downs;
    const char* title;
    const char* description;
    // The first field of the switch's row: '1' is on and '0' is off. The expected value after the
    // press is the opposite one.
    char before;
    const char* note;
    const char* stored;
    const char* status_after;  // on the root page
  };
  const Case cases[] = {
      {0, "Outfit Lock",
       "Keep the game from changing your outfit or chosen slots. OFF pauses every lock and every auto-switch.", '1',
       "Outfit Lock: OFF", "vestory.lock_enabled\tfalse", "Off"},
      {1, "Outfit Layers",
       "Wear pieces together that the game won't combine: jackets over dresses, socks with slippers, multi-tops, hats "
       "with masks, stacked gear.",
       '0', "Outfit Layers: ON", "vestory.layers_enabled\ttrue", "Free layering"},
      {2, "NPC Slot Unequip", "Take chosen clothing slots off nearby NPCs (and optionally you), once or continuously.",
       '1', "NPC Slot Unequip: OFF", "vestory.npc_enabled\tfalse", "Off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // A fresh game per case: the parts begin from their defaults again, and the notification list
    // can be compared whole because it holds just this case's switch.
    boot();
    tap(vk::F7);
    for (int i = 0; i < c.downs; ++i) tap(vk::DOWN);
    tap(vk::RETURN);
    ASSERT_EQ(c.title, screen().title);
    ASSERT_EQ((ScreenRow{c.before, "Enabled", ""}), screen().rows.at(0));
    EXPECT_EQ(c.description, screen().description);
    tap(vk::RETURN);
    char after = c.before == '0' ? '1' : '0';
    EXPECT_EQ((ScreenRow{after, "Enabled", ""}), screen().rows.at(0)) << "the page is rebuilt";
    EXPECT_EQ(std::vector<std::string>{c.note}, notes());
    // The store need not be written in the same frame as the switch, so the test gives it a little
    // over a second before reading the file.
    sim->advance_ms(1100);
    EXPECT_NE(std::string::npos, stored().find(c.stored)) << stored();
    tap(vk::ESCAPE);
    ASSERT_EQ("Vestory v0.5.14", screen().title);
    EXPECT_EQ(c.status_after, screen().rows.at(c.downs).value) << "the root page shows the new state";
  }
}

TEST_F(Shell, TheNpcKeyOpensItsPageAndRebindingMovesTheMenus) {
  SimOptions o;
  // "none" removes a default binding, while "F8" replaces one. Both defaults must then be dead,
  // which the taps of F7 and Numpad5 check before F8 is tried.
  o.settings_text = "[keys]\nmenu = \"F8\"\nnpc_menu = \"none\"\n";
  boot(o);
  EXPECT_EQ(1u, count("action `menu` on F8"));
  EXPECT_EQ(1u, count("action `npc_menu` (unbound)"));
  tap(vk::F7);
  tap(vk::NUMPAD5);
  EXPECT_FALSE(screen().visible) << "neither default key opens a menu";
  EXPECT_FALSE(screen(NPC_MENU).visible);
  tap(vk::F8);
  ASSERT_EQ("Vestory v0.5.14", screen().title);
  tap(vk::DOWN);
  tap(vk::DOWN);
  EXPECT_EQ(NPC_DESC, screen().description) << "no key, no key sentence";

  // The options were passed by value, so they can be changed and used again. This text leaves out
  // `menu`, so the second game has it back on F7.
  o.settings_text = "[keys]\nnpc_menu = \"Numpad7\"\n";
  boot(o);
  // The numpad digits have consecutive key codes, so adding 7 to the code of 0 gives Numpad7.
  tap(vk::NUMPAD0 + 7);
  ASSERT_TRUE(screen(NPC_MENU).visible);
  EXPECT_EQ("NPC Slot Unequip", screen(NPC_MENU).title) << "npc_menu opens on its own page";
  tap(vk::ESCAPE);
  EXPECT_FALSE(screen(NPC_MENU).visible) << "the NPC page is the menu's first page";
  tap(vk::F7);
  tap(vk::DOWN);
  tap(vk::DOWN);
  EXPECT_EQ(std::string(NPC_DESC) + " Also on Num 7.", screen().description);
}

TEST_F(Shell, FirstStartCarriesTheOldLayersSettingsOverOnce) {
  files = {{"mods/plinx-vornel/store.txt",
            store_text({{"layers.rules_bits", "5"}, {"outfit_lock.full", "true"}, {"other", "x"}})}};
  // The restore task makes its first try about one second after the start hook, so 1100 ms is just
  // enough for the migration. The store must already be complete by then.
  boot({}, 1100);
  EXPECT_EQ(1u, count("vestory: carried over 1 Vornel setting(s) (found: true) and 0 NPC Slot Unequip setting(s) "
                      "(found: false)"));
  std::string written = stored();  // at once, not a second later
  EXPECT_NE(std::string::npos, written.find("layers.rules_bits\t5\n")) << written;
  // Not copied from the old store, which has no such key: the part is switched on because the old
  // layers mod was found.
  EXPECT_NE(std::string::npos, written.find("vestory.layers_enabled\ttrue\n"));
  EXPECT_NE(std::string::npos, written.find("vestory.migrated\t1\n"));
  EXPECT_EQ(std::string::npos, written.find("outfit_lock.full")) << "only the old mod's own prefix";
  EXPECT_EQ(std::string::npos, written.find("other"));
  EXPECT_EQ(store_text({{"layers.rules_bits", "5"}, {"outfit_lock.full", "true"}, {"other", "x"}}),
            sim->files().read("mods/plinx-vornel/store.txt"))
      << "the old mod's file stays as it was";
  // The carried value 5 is 101 in binary, so bit 0 is set and the row reads "Free layering".
  tap(vk::F7);
  EXPECT_EQ((ScreenRow{'s', "Outfit Layers", "Free layering"}), screen().rows.at(1)) << "bit 0 of the old rules";

  // The second copy finds the migrated mark in the store. The game's log holds the lines of both
  // copies, so a count that stays at 1 means the second one added none.
  sim->load_mod();  // a fresh copy on the same folder
  sim->advance_ms(2000);
  EXPECT_EQ(1u, count("vestory: carried over")) << "the second start migrates nothing";
}

// Two results are logged per old mod: whether its folder was found, and how many settings were
// copied. They can differ, as in the case with a folder but no store, which reports found: true
// with 0 settings and still switches Layers on.
TEST_F(Shell, MigrationNeverOverwritesAndCountsEachOldMod) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* log;
    // Whole lines with their line ends, so that an expected value of 3 can't be satisfied by a
    // longer one such as 35.
    std::vector<const char*> kept;
  };
  // In the first case rules_bits is in both stores, so 3 stays and 5 is dropped; notify is only in
  // the old one, so it is copied and the count is 1. The stored layers_enabled false also wins
  // over the true that a found layers mod would otherwise give.
  const Case cases[] = {
      {"a key in both stores keeps this store's value",
       {{STORE, store_text({{"layers.rules_bits", "3"}, {"vestory.layers_enabled", "false"}})},
        {"mods/plinx-vornel/store.txt", store_text({{"layers.rules_bits", "5"}, {"layers.notify", "false"}})}},
       "carried over 1 Vornel setting(s) (found: true) and 0 NPC Slot Unequip setting(s) (found: false)",
       {"layers.rules_bits\t3\n", "layers.notify\tfalse\n", "vestory.layers_enabled\tfalse\n"}},
      {"the NPC mod's store",
       {{"mods/plinx-npc-slot-unequip/store.txt",
         store_text({{"npc_unequip.slot_mask", "7"}, {"npc_unequip.radius_idx", "2"}, {"layers.free", "true"}})}},
       "carried over 0 Vornel setting(s) (found: false) and 2 NPC Slot Unequip setting(s) (found: true)",
       {"npc_unequip.slot_mask\t7\n", "npc_unequip.radius_idx\t2\n", "vestory.layers_enabled\tfalse\n"}},
      {"an old layers folder without a store",
       {{"mods/plinx-vornel/settings.toml", "[mod]\n"}},
       "carried over 0 Vornel setting(s) (found: true) and 0 NPC Slot Unequip setting(s) (found: false)",
       {"vestory.layers_enabled\ttrue\n"}},
      {"nothing old",
       {},
       "carried over 0 Vornel setting(s) (found: false) and 0 NPC Slot Unequip setting(s) (found: false)",
       {"vestory.layers_enabled\tfalse\n", "vestory.migrated\t1\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files = c.files;
    boot({}, 1100);
    EXPECT_EQ(1u, count(std::string("vestory: ") + c.log));
    std::string written = stored();
    for (const char* line : c.kept) EXPECT_NE(std::string::npos, written.find(line)) << line << " in\n" << written;
    // The second case puts this key into the NPC mod's store, from which just the npc_unequip
    // settings are taken.
    EXPECT_EQ(std::string::npos, written.find("layers.free")) << "another prefix stays behind";
  }
}

// Without a player the task neither migrates nor writes the store; it tries again a second later.
// The player appears at 3.5 s, between two tries, so the work must wait for the next one.
TEST_F(Shell, TheRestoreTaskWaitsForThePlayerEverySecond) {
  SimOptions o;
  o.default_world = false;  // the main menu: no player yet
  // Ten-millisecond frames make the moment of each try exact, so the log stamp can be compared to
  // the millisecond.
  o.frame_ms = 10;
  boot(o, 3500);
  EXPECT_EQ(0u, count("vestory: carried over"));
  EXPECT_FALSE(sim->files().exists(STORE));
  sim->world().spawn_player(gamesim::models::JASON, {0, 0, 0});
  sim->advance_ms(1000);
  // The start hook runs in the tick after start-up (10 ms); the task tries at 1.010, 2.010 and
  // 3.010 s, and at 4.010 s finds the player.
  std::string line;
  // If no line matches, `line` stays empty, the search below finds nothing and the check fails.
  for (const std::string& l : sim->log_lines())
    if (l.find("vestory: carried over") != std::string::npos) line = l;
  EXPECT_EQ(0u, line.find("[     4.010] ")) << line;
}

TEST_F(Shell, ASavedFullLockIsPutBackWithANotification) {
  // The saved lock is built from the clothes the player wears in this very game. boot() writes
  // `files` after this hook returns, so the list is in the store when the library loads.
  before_load = [this] {
    gamesim::EntityId player = *sim->world().player();
    vestory::ItemList items;
    for (const auto& i : sim->outfits().worn(player)) items.push_back(vestory::OutfitItem{i.piece, i.variant});
    // The product's own formatters write the model and the items, so the text has the form its
    // loader reads.
    files = {{STORE, store_text({{"vestory.migrated", "1"},
                                 {"outfit_lock.model", vestory::format_model_id(sim->world().model(player))},
                                 {"outfit_lock.items", vestory::format_items(items)},
                                 {"outfit_lock.full", "true"}})}};
  };
  boot();
  EXPECT_EQ(std::vector<std::string>{"Outfit Lock: restored saved snapshot"}, notes());
  tap(vk::F7);
  EXPECT_EQ((ScreenRow{'s', "Outfit Lock", "Full lock"}), screen().rows.at(0));
}

// A lock sub-page shows live values: it is rebuilt at most every 500 ms while it is on top.
TEST_F(Shell, TheHomesPageFollowsThePlayerEveryHalfSecond) {
  // A saved home is x, y, z and a radius, here 18 m. The player starts inside that radius, so the
  // row first says "you're here".
  files = {{STORE, store_text({{"vestory.migrated", "1"}, {"outfit_lock.homes", "-1204.50,-1563.25,4.50,18"}})}};
  boot();
  tap(vk::F7);
  tap(vk::RETURN);  // Outfit Lock
  // The rows are reached by counting DOWN presses, ten here and seven on the next page. A row
  // added above either target changes the count.
  for (int i = 0; i < 10; ++i) tap(vk::DOWN);
  tap(vk::RETURN);  // its presets page
  for (int i = 0; i < 7; ++i) tap(vk::DOWN);
  tap(vk::RETURN);
  ASSERT_EQ("Saved Homes", screen().title);
  ASSERT_EQ((ScreenRow{'s', "Home 1", "18 m · you're here"}), screen().rows.at(2));
  gamesim::EntityId player = *sim->world().player();
  // Only x changes, from the home's -1204.5 to -1104.5, so the distance is exactly 100 m.
  sim->world().move(player, {-1104.5f, -1563.25f, 4.5f});
  // Steps frame by frame until the new distance shows, at most 40 frames. Stopping right at a
  // rebuild gives the timing below a known starting point.
  for (int i = 0; i < 40 && screen().rows.at(2).value != "18 m · 100 m away"; ++i) sim->frames(1);
  ASSERT_EQ("18 m · 100 m away", screen().rows.at(2).value);
  sim->world().move(player, {-1004.5f, -1563.25f, 4.5f});
  // 480 ms is still inside the interval; the 40 ms that follow bring it to 520 ms, past the limit,
  // and the row then shows 200 m.
  sim->advance_ms(480);
  EXPECT_EQ("18 m · 100 m away", screen().rows.at(2).value) << "not again within 500 ms";
  sim->advance_ms(40);
  EXPECT_EQ("18 m · 200 m away", screen().rows.at(2).value);
}
