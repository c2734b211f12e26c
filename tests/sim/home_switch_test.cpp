// The Home / Outside switch through the real library in the simulated game: the saved Homes
// and presets restored at start, the player walking in and out, what they wear after.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/plinx/storage.h"
#include "mod/shared/categories.h"
#include "mod/shared/outfit.h"
#include "sim/sim.h"
#include "tests/support/support.h"

namespace {

using gamesim::GameItem;
using gamesim::Sim;
using vestory::ItemList;
using vestory::LockSlot;

constexpr const char* STORE = "mods/plinx-outfit-lock/store.txt";
// The Home: 100 m east of where Jason stands at the start, radius 18.
constexpr gamesim::Vec3 HOME{-1104.5f, -1563.25f, 4.5f};

gamesim::Vec3 east_of_home(float metres) { return {HOME.x + metres, HOME.y, HOME.z}; }

ItemList as_items(const std::vector<GameItem>& game) {
  ItemList out;
  for (const GameItem& i : game) out.push_back({i.piece, i.variant});
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<GameItem> game_items(const ItemList& items) {
  std::vector<GameItem> out;
  for (const auto& i : items) out.push_back({i.piece, i.variant});
  return out;
}

// Jason's start outfit with its piece in `slot` swapped for another of that slot.
ItemList swapped(const ItemList& outfit, LockSlot slot) {
  const auto& cat = gamesim::Catalogue::get();
  auto in_slot = [&](uint32_t piece) { return vestory::lock_slot(cat.find(piece)->category) == slot; };
  auto worn = std::find_if(outfit.begin(), outfit.end(), [&](const auto& i) { return in_slot(i.piece); });
  for (uint32_t other : cat.player_pieces()) {
    if (worn == outfit.end() || other == worn->piece || !in_slot(other)) continue;
    if (!(cat.find(other)->leads & gamesim::LEAD_JASON)) continue;
    ItemList out = outfit;
    out[size_t(worn - outfit.begin())] = {other, cat.find(other)->variants.front()};
    std::sort(out.begin(), out.end());
    return out;
  }
  ADD_FAILURE() << "no second piece for the slot";
  return outfit;
}

class HomeSwitchScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    gamesim::Host::get().set_time_us(0);
    sim = std::make_unique<Sim>();
    player = *sim->world().player();
    start_outfit = worn();
    home = swapped(start_outfit, LockSlot::Shirts);
    away = swapped(start_outfit, LockSlot::Pants);
  }
  void TearDown() override {
    sim->advance_ms(3000);  // a dressing still under way finishes and lets go
    EXPECT_TRUE(sim->outfits().leaks().empty()) << "every outfit number is released";
    EXPECT_TRUE(sim->outfits().double_releases().empty()) << "and released once";
    for (const auto& e : sim->outfits().protocol_errors()) ADD_FAILURE() << e;
  }

  // The store as a previous session left it: Auto-Switch on, one Home, the mode and the lines given.
  void boot(const std::string& mode, const std::string& lines) {
    sim->files().write(STORE, std::string("# Plinx store 1\n") + "outfit_lock.auto_home_outside\ttrue\n" +
                                  "outfit_lock.homes\t-1104.50,-1563.25,4.50,18\n" + "outfit_lock.home_switch_mode\t" +
                                  mode + "\n" + lines);
    sim->load_mod();
    settle();
  }
  static std::string preset_line(const char* kind, const ItemList& items) {
    return std::string("outfit_lock.preset.") + kind + ".jason\t" + vestory::format_items(items) + "\n";
  }
  // Long enough for a tick, a dressing, its settle time and the release after it.
  void settle() { sim->advance_ms(4500); }
  void walk_to(gamesim::Vec3 at) {
    sim->world().move(player, at);
    settle();
  }
  ItemList worn() { return as_items(sim->outfits().worn(player)); }
  size_t logged(const std::string& needle) { return test_support::count_containing(sim->log_lines(), needle); }
  std::vector<std::string> notes() { return sim->feed().notifications(); }
  // A key of store.txt once the store has been written (a second after the last change).
  std::string stored(const std::string& key) {
    sim->advance_ms(1500);
    std::vector<std::pair<std::string, std::string>> pairs;
    if (sim->files().exists(STORE)) plinx::Store::parse(sim->files().read(STORE), pairs);
    auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& kv) { return kv.first == key; });
    return it == pairs.end() ? "(absent)" : it->second;
  }

  // F7, then down the pages to one row and Enter on it: Outfit Lock, Presets, Homes, Home 1, Radius.
  void press_rows(std::initializer_list<size_t> rows) {
    sim->tap(gamesim::vk::F7, 1, 5);
    for (size_t row : rows) {
      const gamesim::Screen* screen = sim->ui().screen("plinx_menu");
      ASSERT_TRUE(screen != nullptr && screen->visible);
      for (int i = screen->cursor < 0 ? 0 : screen->cursor; size_t(i) < row; ++i) sim->tap(gamesim::vk::DOWN, 1, 8);
      sim->tap(gamesim::vk::RETURN, 1, 8);
    }
    sim->tap(gamesim::vk::F7, 1, 5);
  }

  std::unique_ptr<Sim> sim;
  gamesim::EntityId player;
  ItemList start_outfit, home, away;
};

TEST_F(HomeSwitchScenario, BothPutsOnTheHomePresetOnEnteringAndTheOutsidePresetOnLeaving) {
  boot("both", preset_line("home", home) + preset_line("outside", away) + "outfit_lock.full\ttrue\n" +
                   "outfit_lock.model\tfbf1dae41545b75d\noutfit_lock.items\t" + vestory::format_items(start_outfit) +
                   "\n");
  // The first decision at the start, a hundred metres away, counts as leaving.
  EXPECT_EQ(away, worn());
  EXPECT_EQ(1u, logged("outfit-lock: auto-switch -> Outside at (-1204.5, -1563.2, 4.5); home 1 100.0 m (r 18)"));

  walk_to(east_of_home(10));
  EXPECT_EQ(home, worn());
  EXPECT_EQ(1u, logged("outfit-lock: auto-switch -> Home at (-1094.5, -1563.2, 4.5); home 1 10.0 m (r 18)"));
  EXPECT_EQ(1u, logged("outfit-lock: restored (Home)"));
  EXPECT_EQ("Outfit Lock: restored Home", notes().back());
  EXPECT_EQ(vestory::format_items(home), stored("outfit_lock.items")) << "the switch locks what it put on";

  walk_to(east_of_home(23));  // in the exit ring
  EXPECT_EQ(home, worn());
  walk_to(east_of_home(25));
  EXPECT_EQ(away, worn());
  EXPECT_EQ(2u, logged("outfit-lock: auto-switch -> Outside at"));
  EXPECT_EQ("Outfit Lock: restored Outside", notes().back());
  EXPECT_EQ(vestory::format_items(away), stored("outfit_lock.items"));
}

TEST_F(HomeSwitchScenario, WithoutAnOutsidePresetLeavingChangesNothingAndTheLockGoesOn) {
  boot("both", preset_line("home", home) + "outfit_lock.full\ttrue\n" +
                   "outfit_lock.model\tfbf1dae41545b75d\noutfit_lock.items\t" + vestory::format_items(start_outfit) +
                   "\n");
  walk_to(east_of_home(0));
  ASSERT_EQ(home, worn());
  walk_to(east_of_home(40));
  EXPECT_EQ(home, worn());
  EXPECT_EQ(0u, logged("auto-switch -> Outside"));

  // The game changes the shirt: the lock still holds the Home outfit it locked.
  sim->outfits().wear(player, game_items(start_outfit));
  settle();
  EXPECT_EQ(home, worn());
  EXPECT_EQ(1u, logged("outfit-lock: detected full outfit change; restoring"));
}

TEST_F(HomeSwitchScenario, HomeOnlyGivesBackAnOutfitThatWasNeverSaved) {
  boot("home_only", preset_line("home", home) + preset_line("outside", away));
  EXPECT_EQ(start_outfit, worn()) << "leaving with no visit open puts nothing on";
  walk_to(east_of_home(5));
  EXPECT_EQ(home, worn());
  EXPECT_EQ(1u, logged("outfit-lock: auto-switch (Home Only) -> Home at (-1099.5, -1563.2, 4.5); home 1 5.0 m (r 18)"));
  EXPECT_EQ("(absent)", stored("outfit_lock.items")) << "the snapshot stays as it was";

  walk_to(east_of_home(30));
  EXPECT_EQ(start_outfit, worn());
  EXPECT_EQ(1u, logged("outfit-lock: auto-switch (Home Only) -> previous outfit at (-1074.5, -1563.2, 4.5)"));
  EXPECT_EQ("Outfit Lock: restored previous outfit", notes().back());
}

TEST_F(HomeSwitchScenario, HomeOnlyEnteringAgainBeforeLeavingKeepsTheFirstPreviousOutfit) {
  boot("home_only", preset_line("home", home));
  walk_to(east_of_home(5));
  ASSERT_EQ(home, worn());
  sim->outfits().wear(player, game_items(away));  // the game dresses the player inside
  settle();
  ASSERT_EQ(away, worn()) << "no lock to hold the Home outfit";

  // A new radius forgets the place: standing inside counts as entering again.
  press_rows({0, 10, 7, 2, 0});
  EXPECT_EQ(1u, logged("outfit-lock: home 1 radius -> 25 m; homes=[-1104.50,-1563.25,4.50,25]"));
  settle();
  EXPECT_EQ(home, worn());
  EXPECT_EQ(2u, logged("outfit-lock: auto-switch (Home Only) -> Home at"));

  walk_to(east_of_home(40));
  EXPECT_EQ(start_outfit, worn()) << "what was worn before the first entering, not the game's outfit inside";
}

TEST_F(HomeSwitchScenario, OutsideOnlyChangesNothingOnEntering) {
  boot("outside_only", preset_line("home", home) + preset_line("outside", away));
  ASSERT_EQ(away, worn());
  size_t shown = notes().size();
  walk_to(east_of_home(0));
  EXPECT_EQ(away, worn());
  EXPECT_EQ(0u, logged("-> Home"));
  EXPECT_EQ(shown, notes().size());
}

}  // namespace
