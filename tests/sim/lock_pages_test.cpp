// Outfit Lock's pages through the real library in the simulated game: F7, the Outfit Lock row,
// the rows on the game's screen, the notifications and what the store and settings file keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "tests/support/support.h"

using gamesim::ScreenRow;
using gamesim::Sim;
namespace vk = gamesim::vk;

namespace gamesim {
// gtest finds this printer through the argument's namespace, so it has to sit in gamesim beside
// ScreenRow. A failed row comparison then reads like 0 "Enabled" "" instead of a dump of bytes.
void PrintTo(const ScreenRow& row, std::ostream* os) {
  *os << row.kind << " \"" << row.label << "\" \"" << row.value << "\"";
}
}  // namespace gamesim

namespace {

// Relative to the game's folder. boot() writes this file before the library starts and stored()
// reads it back afterwards.
constexpr const char* STORE = "mods/plinx-outfit-lock/store.txt";
// Lucia's outfit: locked for her, nothing to restore while Jason plays.
#define LUCIA_SNAPSHOT "outfit_lock.model\t6b13b6b43f959856\noutfit_lock.items\t0a1b2c3d:0,0a1b2c3e:1,0a1b2c3f:2\n"
constexpr const char* SETTINGS = "mods/plinx-outfit-lock/settings.toml";
// A navigation input repeated within 120 ms counts once: taps are spaced wider.
constexpr uint32_t GAP = 8;

// Page 10 rows.
constexpr size_t FULL = 1, CLOTHING_ONLY = 2, HAIR = 4, SHIRTS = 5, PRESETS = 10, CLEAR_ALL = 18;
// Page 11 rows.
constexpr size_t HOMES = 7, HOME_MODE = 9, MARK_GYM = 13, CLAIM_LEGACY = 14;

// Each test boots its own simulated game, walks the menu with key taps and judges the result from
// outside: the screen, the notifications, the log and the files. The helpers find their place from
// the counter on the screen, so a test names a row by its number counted from 0.
class LockPages : public ::testing::Test {
 protected:
  // The clock belongs to Host and not to the Sim a test makes, so it goes back to zero before
  // boot() creates one.
  void SetUp() override { gamesim::Host::get().set_time_us(0); }
  // Runs after each test on the game that the last boot() made; a test that boots in a loop has
  // already dropped the earlier ones. Without a boot there is nothing to check.
  void TearDown() override {
    if (!sim) return;
    sim->advance_ms(3000);  // dressing still under way finishes and lets go
    EXPECT_TRUE(sim->outfits().leaks().empty()) << "every outfit number is released";
    EXPECT_TRUE(sim->outfits().double_releases().empty()) << "and released once";
    for (const auto& e : sim->ui().protocol_errors()) ADD_FAILURE() << e;
  }

  // The game with the store as it was left (lines of key<TAB>value), the saved state restored.
  void boot(const std::string& store_lines = "") {
    // Assigning the new Sim directly would construct it while the old one was still alive, so the
    // old one is destroyed first.
    sim.reset();  // one game process at a time
    sim = std::make_unique<Sim>();
    // The file has to be in place before load_mod(), which starts the library that reads it. The
    // header is added here so callers pass only key lines; an empty argument writes no file, which
    // is how a test gets the defaults.
    if (!store_lines.empty()) sim->files().write(STORE, "# Plinx store 1\n" + store_lines);
    sim->load_mod();
    sim->advance_ms(2500);
  }
  // F7, then the root page's Outfit Lock row.
  void open_lock_page() {
    // The root page opens with its cursor on the Outfit Lock row, so select() needs no move first.
    // The title check catches a change in that order.
    sim->tap(vk::F7, 1, 5);
    ASSERT_TRUE(screen().visible);
    select();
    ASSERT_EQ("Outfit Lock", screen().title);
  }

  // Looks the menu up afresh on each call, because a tap can change what is shown. When there is
  // no such screen the caller gets a blank one and not a null pointer.
  const gamesim::Screen& screen() {
    static const gamesim::Screen none;
    const gamesim::Screen* s = sim->ui().screen("plinx_menu");
    return s ? *s : none;
  }
  // The counter reads "position/total".
  size_t position() { return std::stoul(screen().counter.substr(0, screen().counter.find('/'))) - 1; }
  // For "3/19" this gives 19 and position() gives 2, since rows are numbered from 0. An empty
  // counter makes stoul throw, which fails the test.
  size_t total() { return std::stoul(screen().counter.substr(screen().counter.find('/') + 1)); }
  void go(size_t row) {
    // One row per tap, with the counter read again after each, so the direction follows where the
    // cursor really is. Going from row 0 to row 18 takes 18 taps; the guard of 40 ends the loop if
    // the menu stops answering.
    for (int guard = 0; position() != row && guard < 40; ++guard)
      sim->tap(position() < row ? vk::DOWN : vk::UP, 1, GAP);
    // A fatal check leaves only this helper, so the calling test still carries on with its next
    // step.
    ASSERT_EQ(row, position());
  }
  // Acts on whichever row the cursor is on. Tests use it alone to press the same row again, or
  // right after row() or description() has moved there.
  void select() { sim->tap(vk::RETURN, 1, GAP); }
  void press(size_t row) {
    go(row);
    select();
  }
  void back() { sim->tap(vk::ESCAPE, 1, GAP); }
  // The row under the cursor after moving onto it, and its description.
  ScreenRow row(size_t n) {
    // Reading a row really moves the cursor, so a select() that follows presses this row. The
    // lookup uses the screen's own cursor and not n, so it doesn't depend on the screen listing a
    // page from its first row.
    go(n);
    return screen().rows.at(static_cast<size_t>(screen().cursor));
  }
  // The screen carries one description, that of the row under the cursor, so this has to move
  // there too.
  std::string description(size_t n) {
    go(n);
    return screen().description;
  }

  std::vector<std::string> notes() { return sim->feed().notifications(); }
  // Gives empty text when nothing was notified, so a comparison fails cleanly where back() on an
  // empty list would be undefined.
  std::string last_note() {
    auto all = notes();
    return all.empty() ? "" : all.back();
  }
  // A key's value as store.txt holds it once the store has been written.
  std::string stored(const std::string& key) {
    // The store is written back some time after a change and not at the key press, so simulated
    // time has to pass before the file is read. Calling this therefore also moves the game on by
    // 1.5 seconds.
    sim->advance_ms(1500);
    std::string text = sim->files().exists(STORE) ? sim->files().read(STORE) : "";
    // The tab is part of the match, so asking for outfit_lock.preset.home does not pick up the
    // line of outfit_lock.preset.home.jason.
    std::string start = key + "\t";
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      // A last line without a newline still counts as a line.
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (line.rfind(start, 0) == 0) return line.substr(start.size());
      at = end + 1;
    }
    // Stands for a missing file as well as a missing key, and keeps both apart from a key saved
    // with an empty value.
    return "(absent)";
  }

  // The text after "(" in a notification or description: "(7 items)" gives 7.
  static size_t count_in(const std::string& text) {
    // Only the first bracket counts, and stoul stops at the first character that is not a digit.
    // Text without a bracket gives 0.
    size_t open = text.find('(');
    return open == std::string::npos ? 0 : std::stoul(text.substr(open + 1));
  }

  // Null until boot() runs, and replaced by each further boot() in the same test.
  std::unique_ptr<Sim> sim;
};

TEST_F(LockPages, OutfitLockOffShowsOnlyTheEnabledRow) {
  boot("vestory.lock_enabled\tfalse\n");
  sim->tap(vk::F7, 1, 5);
  EXPECT_EQ("Off", screen().rows.at(0).value) << "the root page's status";
  select();
  ASSERT_EQ(1u, total());
  // The first field is the row's kind: '0' is a switch that is off and '1' one that is on. Further
  // down, 'a' marks a row that performs an action and 's' a Home's row, which opens its own page.
  EXPECT_EQ((ScreenRow{'0', "Enabled", ""}), row(0));
  EXPECT_EQ("Keep the game from changing your outfit or chosen slots. OFF pauses every lock and every auto-switch.",
            description(0));
}

// The last case is the one before it plus the full lock, so it shows that the full lock wins over
// slot locks in the status. Both carry a snapshot because slot locks saved without one are dropped
// at load. LUCIA_SNAPSHOT is a macro so that it joins the literals after it.
TEST_F(LockPages, RootStatusFollowsTheLocks) {
  struct Case {
    const char* store;
    const char* status;
  } cases[] = {
      {"", "On"},
      {"outfit_lock.auto_home_outside\ttrue\n", "Auto presets"},
      {LUCIA_SNAPSHOT "outfit_lock.slots\t4\n", "Slot locks"},
      {LUCIA_SNAPSHOT "outfit_lock.slots\t4\n"
                      "outfit_lock.full\ttrue\n",
       "Full lock"},
  };
  for (const Case& c : cases) {
    boot(c.store);
    sim->tap(vk::F7, 1, 5);
    EXPECT_EQ(c.status, screen().rows.at(0).value) << c.store;
  }
}

// Runs once without and once with a saved snapshot. The saved one has another model than Jason's,
// so the stored model tells whether the lock replaced it.
TEST_F(LockPages, ASlotLockTakesASnapshotOnlyWhenThereIsNone) {
  for (bool with_snapshot : {false, true}) {
    boot(with_snapshot ? LUCIA_SNAPSHOT : "");
    open_lock_page();
    EXPECT_EQ('0', row(SHIRTS).kind);
    select();
    EXPECT_EQ((ScreenRow{'1', "Lock Shirts", ""}), row(SHIRTS));
    EXPECT_EQ("Shirts: locked", last_note());
    // Slot locks are saved as a decimal bit mask: Shirts alone is bit 2, hence 4, and unlocking it
    // brings the mask back to 0.
    EXPECT_EQ("4", stored("outfit_lock.slots"));
    if (with_snapshot) {
      EXPECT_EQ("6b13b6b43f959856", stored("outfit_lock.model")) << "the old snapshot stays";
      EXPECT_EQ("0a1b2c3d:0,0a1b2c3e:1,0a1b2c3f:2", stored("outfit_lock.items"));
    } else {
      EXPECT_EQ("fbf1dae41545b75d", stored("outfit_lock.model")) << "what Jason wears became the snapshot";
      EXPECT_NE("(absent)", stored("outfit_lock.items"));
    }
    // The two must differ: the log line has to appear when there was no snapshot and must be
    // missing when there was one.
    EXPECT_EQ(!with_snapshot, sim->has_log("outfit-lock: snapshotted & saved"));
    // The cursor is still on Shirts from the row() call above, so this press unlocks it.
    select();
    EXPECT_EQ("Shirts: unlocked", last_note());
    EXPECT_EQ("0", stored("outfit_lock.slots"));
  }
}

TEST_F(LockPages, TheHairRowAndTheFullRowFollowClothingOnly) {
  boot();
  open_lock_page();
  EXPECT_EQ("Lock Full Outfit (All Slots)", row(FULL).label);
  EXPECT_EQ("Turn ON to snapshot and lock everything you wear now. Leave OFF to use individual slot locks below.",
            description(FULL));
  EXPECT_EQ("Keep the game from changing this slot. Turning it ON snapshots your outfit when none is saved yet.",
            description(HAIR));
  press(CLOTHING_ONLY);
  EXPECT_EQ("Clothing Only: ON", last_note());
  EXPECT_EQ("Paused while Clothing Only is ON: hair is left as it is. Turn Clothing Only OFF to lock hair.",
            description(HAIR));
  // description(HAIR) has left the cursor on the hair row, so this locks hair and doesn't touch
  // Clothing Only. The lock is accepted while paused, and the notification says so.
  select();
  EXPECT_EQ("Hair: locked (paused while Clothing Only is ON)", last_note());
  EXPECT_EQ("Lock Full Outfit (Clothing Only)", row(FULL).label);
  press(CLOTHING_ONLY);
  EXPECT_EQ("Clothing Only: OFF", last_note());
  EXPECT_EQ("Keep the game from changing this slot. Turning it ON snapshots your outfit when none is saved yet.",
            description(HAIR));
  EXPECT_EQ("false", stored("outfit_lock.clothing_only"));
}

TEST_F(LockPages, ThreePressesOfTheModeReturnToHomeAndOutside) {
  boot();
  open_lock_page();
  press(PRESETS);
  ASSERT_EQ("Presets: Jason", screen().title);
  EXPECT_EQ("Home & Outside", row(HOME_MODE).value);
  const char* modes[] = {"Home Only", "Outside Only", "Home & Outside"};
  // The mode starts at Home & Outside, so the third press has to come back round to it. The row()
  // call before the loop placed the cursor, and the one inside keeps it there.
  for (const char* mode : modes) {
    select();
    EXPECT_EQ(mode, row(HOME_MODE).value);
    EXPECT_EQ(std::string("Home / Outside mode: ") + mode, last_note());
  }
  EXPECT_EQ("both", stored("outfit_lock.home_switch_mode"));
  // The store and settings.toml each hold the mode, both as the short word "both" and not as the
  // text on the row.
  EXPECT_NE(std::string::npos, sim->files().read(SETTINGS).find("home_switch_mode = \"both\""));
}

// The saved value joins one entry of each form with a semicolon, one starting with p: and one with
// i:, and both have to be counted.
TEST_F(LockPages, TheGymRowCountsTheGyms) {
  struct Case {
    const char* gyms;
    const char* value;
  } cases[] = {{"", "None"}, {"outfit_lock.gyms\tp:10.00,20.00,30.00,25;i:00000000a1b2c3d4\n", "Saved: 2"}};
  for (const Case& c : cases) {
    boot(c.gyms);
    open_lock_page();
    press(PRESETS);
    EXPECT_EQ((ScreenRow{'a', "Mark / Unmark Gym Here", c.value}), row(MARK_GYM));
  }
}

// Starting from 5 m, eight presses walk up to 250 and the ninth wraps to 5. The saved Home must
// then read exactly as it did at boot.
TEST_F(LockPages, WithoutTheBufferTheRadiusCyclesThroughEveryChoice) {
  boot("outfit_lock.home_exit_buffer\tfalse\noutfit_lock.homes\t10.00,20.00,30.00,5\n");
  open_lock_page();
  press(PRESETS);
  press(HOMES);
  ASSERT_EQ("Saved Homes", screen().title);
  // The first two rows of Saved Homes are fixed, so Home 1 is row 2, Home 2 is row 3, and three
  // Homes make five rows.
  press(2);
  ASSERT_EQ("Home 1", screen().title);
  EXPECT_EQ(
      "Select to change how far from this spot counts as Home: 5 / 10 / 18 / 25 / 40 / 60 / 100 / 150 / 250 m. "
      "Home Exit Buffer is OFF, so leaving triggers right past the radius.",
      description(0));
  EXPECT_EQ("Radius: 5 m", row(0).label);
  for (const char* radius : {"10", "18", "25", "40", "60", "100", "150", "250", "5"}) {
    select();
    EXPECT_EQ(std::string("Radius: ") + radius + " m", row(0).label);
  }
  EXPECT_EQ("10.00,20.00,30.00,5", stored("outfit_lock.homes"));
}

TEST_F(LockPages, RemovingHomeTwoOfThreeRenumbersTheThird) {
  // Home 1 where Jason stands.
  boot("outfit_lock.homes\t-1204.50,-1563.25,4.50,18;40.00,50.00,60.00,25;700.00,800.00,900.00,40\n");
  open_lock_page();
  press(PRESETS);
  EXPECT_EQ("Saved: 3", row(HOMES).value);
  press(HOMES);
  ASSERT_EQ(5u, total());
  EXPECT_EQ((ScreenRow{'s', "Home 1", "18 m · you're here"}), row(2));
  press(3);
  ASSERT_EQ("Home 2", screen().title);
  press(2);  // remove
  ASSERT_EQ("Saved Homes", screen().title) << "the Home's page closed";
  ASSERT_EQ(4u, total());
  // Row 3 held Home 2 and now holds what was Home 3. Its position and 40 m radius in the next
  // check prove that the right one was removed and that only the number changed.
  EXPECT_EQ("Home 2", row(3).label);
  // The exit buffer is on by default, so Outside begins beyond the radius: past 46 m for a Home of
  // 40 m.
  EXPECT_EQ("At (700, 800, 900). Home inside 40 m, Outside past 46 m.", description(3));
  EXPECT_EQ("Saved: 2", row(0).value);
  EXPECT_EQ("-1204.50,-1563.25,4.50,18;700.00,800.00,900.00,40", stored("outfit_lock.homes"));
}

TEST_F(LockPages, TheFullLockTakesTheOutfitAndClearAllForgetsIt) {
  boot();
  open_lock_page();
  press(FULL);
  std::string note = last_note();
  ASSERT_EQ(0u, note.find("Full outfit locked & saved (")) << note;
  // The number of items depends on what Jason wears in the simulated game, so it is taken from the
  // notification and must turn up again in the description.
  size_t items = count_in(note);
  EXPECT_GE(items, 3u);
  EXPECT_EQ('1', row(FULL).kind);
  EXPECT_EQ(
      "Locks every clothing item (" + std::to_string(items) + " items). Turn OFF to use individual slot locks below.",
      description(FULL));
  EXPECT_EQ("true", stored("outfit_lock.full"));
  EXPECT_EQ("fbf1dae41545b75d", stored("outfit_lock.model"));

  press(CLEAR_ALL);
  EXPECT_EQ("All locks cleared", last_note());
  EXPECT_EQ('0', row(FULL).kind);
  EXPECT_EQ("Turn ON to snapshot and lock everything you wear now. Leave OFF to use individual slot locks below.",
            description(FULL));
  EXPECT_EQ("false", stored("outfit_lock.full"));
  // Clearing turns the switch to false but removes the snapshot's keys altogether, including the
  // copy a full lock keeps under the protagonist's own key.
  EXPECT_EQ("(absent)", stored("outfit_lock.model"));
  EXPECT_EQ("(absent)", stored("outfit_lock.items"));
  EXPECT_EQ("(absent)", stored("outfit_lock.lead.jason"));
}

// In the second case the Home preset is Jason's own and the Outside one is shared by its key. The
// shared one must not pass for his, so his Outside row still says "Not saved" and a fifteenth row
// offers to claim it.
TEST_F(LockPages, ThePresetsPageShowsTheCharactersPresetsAndTheSharedOnesLeft) {
  struct Case {
    const char* store;
    size_t rows;
    const char* home;
  } cases[] = {
      {"", 14, "Not saved"},
      {"outfit_lock.preset.home.jason\t0a1b2c3d:0,0a1b2c3e:1,0a1b2c3f:2\n"
       "outfit_lock.preset.outside\t0a1b2c40:0\n",
       15, "3 items"},
  };
  for (const Case& c : cases) {
    boot(c.store);
    open_lock_page();
    press(PRESETS);
    EXPECT_EQ("Presets: Jason", screen().title);
    ASSERT_EQ(c.rows, total()) << c.store;
    EXPECT_EQ((ScreenRow{'a', "Save Current Outfit as: Home", c.home}), row(0));
    EXPECT_EQ("Saved for Jason only; the other protagonist has their own presets.", description(0));
    EXPECT_EQ((ScreenRow{'a', "Equip & Lock: Home Outfit", c.home}), row(1));
    EXPECT_EQ((ScreenRow{'a', "Save Current Outfit as: Outside", "Not saved"}), row(4));
    if (c.rows == 15) {
      EXPECT_EQ((ScreenRow{'a', "Claim Old Shared Presets for Jason", "1 left"}), row(CLAIM_LEGACY));
    }
  }
}

// A switch or a choice: the notification, the stored key and, for the four that settings.toml
// holds too, its line (quotes aside).
TEST_F(LockPages, RowsSayWhatTheySetAndSaveIt) {
  // settings_line is null for a switch that only the store holds. Rows are given by number, on the
  // presets page when presets_page is true and on the lock page otherwise.
  struct Case {
    bool presets_page;
    size_t row;
    const char* note;
    const char* key;
    const char* value;
    const char* settings_line;
  } cases[] = {
      {false, 11, "Allow Special Outfits: OFF", "outfit_lock.allow_special", "false", nullptr},
      {false, 12, "Allow Cutscene Outfits: OFF", "outfit_lock.allow_cutscene", "false", nullptr},
      {false, 13, "Other Protagonist: ON", "outfit_lock.other_lead", "true", nullptr},
      {false, 14, "Clear Wanted Level: ON", "outfit_lock.clear_heat_on_swap", "true", nullptr},
      {false, 17, "Outfit Lock notifications: OFF", "outfit_lock.notify", "false", nullptr},
      {true, 8, "Auto-Switch Home / Outside: ON", "outfit_lock.auto_home_outside", "true", nullptr},
      {true, 10, "Home Exit Buffer: OFF", "outfit_lock.home_exit_buffer", "false", "home_exit_buffer = false"},
      {true, 11, "Auto-Switch Workout Outfit: OFF", "outfit_lock.auto_workout", "false", "auto_workout = false"},
      {true, 12, "Workout trigger: Equipment Only", "outfit_lock.workout_mode", "equipment_only",
       "workout_mode = equipment_only"},
  };
  for (const Case& c : cases) {
    // A fresh game for each case, so one press flips the switch away from its default. The order
    // of cases therefore doesn't matter.
    boot();
    open_lock_page();
    if (c.presets_page) press(PRESETS);
    press(c.row);
    EXPECT_EQ(c.note, last_note());
    EXPECT_EQ(c.value, stored(c.key)) << c.note;
    if (c.settings_line) {
      ASSERT_TRUE(sim->files().exists(SETTINGS)) << c.note;
      std::string text = sim->files().read(SETTINGS);
      std::erase(text, '"');
      EXPECT_NE(std::string::npos, text.find(c.settings_line)) << text;
    }
  }
}

TEST_F(LockPages, ALockWithNothingToSnapshotStaysOff) {
  boot();
  // Everything is taken off before the menu opens, so both locks meet an empty outfit when they
  // try to take their snapshot.
  sim->outfits().wear(*sim->world().player(), {});
  open_lock_page();
  for (size_t lock_row : {FULL, SHIRTS}) {
    press(lock_row);
    EXPECT_EQ('0', row(lock_row).kind) << "the switch shows the lock is still off";
  }
  EXPECT_TRUE(notes().empty());
  // One line for each of the two presses: the refusal goes to the log, and the player gets no
  // notification.
  EXPECT_EQ(2u, test_support::count_containing(sim->log_lines(), "current outfit has no items"));
  EXPECT_EQ("(absent)", stored("outfit_lock.model"));
}

TEST_F(LockPages, ThePageShowsWhatAnActionChangedAtOnce) {
  boot();
  open_lock_page();
  press(PRESETS);
  press(0);  // save as Home
  std::string note = last_note();
  ASSERT_EQ(0u, note.find("Saved Jason's Home outfit (")) << note;
  // The page is not left and opened again between the press and this check, so the row has to be
  // refreshed in place.
  EXPECT_EQ(std::to_string(count_in(note)) + " items", row(0).value);
  EXPECT_EQ(row(0).value, row(1).value) << "equipping shows the same preset";

  press(HOMES);
  EXPECT_EQ(2u, total());
  press(0);  // add a Home here
  EXPECT_EQ("Home 1 added here (18 m radius)", last_note());
  ASSERT_EQ(3u, total());
  EXPECT_EQ((ScreenRow{'s', "Home 1", "18 m · you're here"}), row(2));
  EXPECT_EQ("Saved: 1", row(0).value);
}

TEST_F(LockPages, ClearAllLetsGoOfTheNpcSetTheLockKept) {
  boot();
  gamesim::EntityId jason = *sim->world().player();
  const auto& catalogue = gamesim::Catalogue::get();
  std::optional<gamesim::GameItem> npc_piece;
  // Looks for an NPC set whose first piece is not in the wardrobe's registry. A piece that is
  // already registered would not show the lock holding a set request open, which is what this test
  // is about.
  for (const auto& set : catalogue.npc_sets()) {
    if (set.pieces.empty() || sim->wardrobe().in_registry(set.pieces[0])) continue;
    npc_piece = gamesim::GameItem{set.pieces[0], catalogue.find(set.pieces[0])->variants.front()};
    break;
  }
  ASSERT_TRUE(npc_piece);
  std::vector<gamesim::GameItem> own = sim->outfits().worn(jason);
  std::vector<gamesim::GameItem> with_npc = own;
  with_npc.push_back(*npc_piece);
  // Worn before the lock is turned on, so that the snapshot includes the NPC piece.
  sim->outfits().wear(jason, with_npc);
  open_lock_page();
  press(FULL);
  ASSERT_EQ('1', row(FULL).kind);
  sim->outfits().wear(jason, own);  // the game takes the NPC piece off; the lock puts it back
  sim->advance_ms(8000);
  ASSERT_EQ(with_npc.size(), sim->outfits().worn(jason).size());
  ASSERT_EQ(1u, sim->wardrobe().open_set_requests().size()) << "the locked outfit keeps its set";
  press(CLEAR_ALL);
  sim->advance_ms(500);
  // Nothing needs the set once the locks are gone, so a request still open here would have
  // outlived its lock.
  EXPECT_TRUE(sim->wardrobe().open_set_requests().empty());
}

TEST_F(LockPages, ThePageBelowShowsWhatASubPageChanged) {
  boot();
  open_lock_page();
  // Reads the old text once, so the lock page has been shown without a snapshot before the
  // sub-page creates one. After back() it must not show that earlier text again.
  ASSERT_EQ(0u, description(FULL).find("Turn ON to snapshot")) << "no snapshot yet";
  press(PRESETS);
  press(0);  // save as Home
  size_t items = count_in(last_note());
  press(1);  // equip it: the snapshot now
  EXPECT_EQ("Outfit Lock: restored Home", last_note());
  back();
  ASSERT_EQ("Outfit Lock", screen().title);
  EXPECT_EQ(
      "Locks every clothing item (" + std::to_string(items) + " items). Turn OFF to use individual slot locks below.",
      description(FULL));
}

}  // namespace
