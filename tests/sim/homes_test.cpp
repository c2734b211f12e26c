// Homes: the menu's list edits on a hand-built runtime in the simulated game, with the
// player's position, the notifications, the log lines and the store they leave.
#include <gtest/gtest.h>

#include "mod/lock/lock.h"
#include "tests/support/hand_runtime.h"

namespace {

using plinx::ModContext;
using vestory::HomeSpot;
using vestory::HomeState;

// Calls the Home list edits directly on a started runtime, with no menu page or key press between.
// Each test puts the list and the place into the shared lock state in `h`, runs an edit, then
// compares the list or place, the notifications, the log and the stored text.
class HomeEdits : public test_support::HandRuntime {
 protected:
  void SetUp() override {
    start(gamesim::SimOptions{});
    player = sim->world().spawn_player(gamesim::models::JASON, {10, 20, 30});
  }
  // Reads through a fresh context on the same runtime; "(none)" means the key has not been set.
  std::string stored_homes() {
    ModContext ctx(*rt, sim->now_ms());
    return ctx.store().get_text("outfit_lock.homes").value_or("(none)");
  }
  // The notifications since the last call.
  std::vector<std::string> shown() {
    auto all = sim->feed().notifications();
    // The feed returns its whole list, so `seen` marks where the last call stopped. A notification
    // left unread turns up in the next comparison.
    std::vector<std::string> fresh(all.begin() + ptrdiff_t(seen), all.end());
    seen = all.size();
    return fresh;
  }
  using Texts = std::vector<std::string>;

  vestory::Holders h;
  gamesim::EntityId player;
  size_t seen = 0;
};

TEST_F(HomeEdits, AddingMovesTheHomeThePlayerStandsInAndStopsAtTen) {
  ModContext ctx(*rt, sim->now_ms());
  ASSERT_TRUE(vestory::add_or_move_home(ctx, h).ok());
  EXPECT_EQ(Texts{"Home 1 added here (18 m radius)"}, shown());
  EXPECT_EQ(1u, count("outfit-lock: add home at (10.0, 20.0, 30.0): added home 1; homes=[10.00,20.00,30.00,18]"));
  EXPECT_EQ("10.00,20.00,30.00,18", stored_homes()) << "saved at once";
  EXPECT_EQ(HomeState::Inside, h.lock.borrow()->home_state);

  // Set away from Inside, so that Inside below can only come from the second call.
  h.lock.borrow()->home_state = HomeState::Outside;
  // 4 m along x and 3 m down is 5 m from the Home, within its radius of 18, so the call moves it
  // instead of adding another.
  sim->world().move(player, {14, 20, 27});
  ASSERT_TRUE(vestory::add_or_move_home(ctx, h).ok());
  EXPECT_EQ(Texts{"Home 1 moved to your position"}, shown());
  EXPECT_EQ(1u, count("outfit-lock: add home at (14.0, 20.0, 27.0): moved home 1; homes=[14.00,20.00,27.00,18]"));
  EXPECT_EQ("14.00,20.00,27.00,18", stored_homes());
  EXPECT_EQ(HomeState::Inside, h.lock.borrow()->home_state);

  // Nine more at x = 1000 to 9000 make ten. They bypass the edits, so the store still holds just
  // the first.
  for (int i = 1; i < 10; ++i) h.lock.borrow()->homes.push_back(HomeSpot{1000.0f * i, 0, 0, 18});
  h.lock.borrow()->home_state = HomeState::Outside;
  // The nearest Home is over 500 m away, so this has to be an add. The refusal still returns ok
  // and shows only as a notification.
  sim->world().move(player, {-500, 0, 0});
  ASSERT_TRUE(vestory::add_or_move_home(ctx, h).ok());
  EXPECT_EQ(Texts{"You already have 10 Homes: remove one first"}, shown());
  EXPECT_EQ(10u, h.lock.borrow()->homes.size());
  EXPECT_EQ(HomeState::Outside, h.lock.borrow()->home_state);
  EXPECT_EQ("14.00,20.00,27.00,18", stored_homes()) << "nothing saved for a refused Home";
}

TEST_F(HomeEdits, TheHomePageEditsSaveLogAndForgetThePlace) {
  h.lock.borrow()->homes = {HomeSpot{1, 2, 3, 18}, HomeSpot{100, 0, 0, 250}, HomeSpot{-50, 5, 0, 40}};
  ModContext ctx(*rt, sim->now_ms());
  auto edit = [&](auto&& run) {
    // Starts from Inside so that Unknown afterwards proves the edit reset it, unlike
    // `add_or_move_home`, which sets Inside.
    h.lock.borrow()->home_state = HomeState::Inside;
    run();
    EXPECT_EQ(HomeState::Unknown, h.lock.borrow()->home_state);
  };

  // Indexes count from 0, the texts from 1. A radius of 250 wraps round to 5.
  edit([&] { vestory::cycle_radius(ctx, h, 1); });
  EXPECT_EQ(Texts{"Home radius: 5 m"}, shown());
  EXPECT_EQ(1u, count("outfit-lock: home 2 radius -> 5 m; homes=[1.00,2.00,3.00,18;100.00,0.00,0.00,5;"
                      "-50.00,5.00,0.00,40]"));

  // Only the position changes; the Home keeps its radius of 40.
  edit([&] { EXPECT_TRUE(vestory::move_home(ctx, h, 2).ok()); });
  EXPECT_EQ(Texts{"Home 3 moved to your position"}, shown());
  EXPECT_EQ(1u, count("outfit-lock: home 3 moved; homes=[1.00,2.00,3.00,18;100.00,0.00,0.00,5;10.00,20.00,30.00,40]"));

  edit([&] { vestory::remove_home(ctx, h, 0); });
  EXPECT_EQ(Texts{"Home 1 removed"}, shown());
  EXPECT_EQ(1u, count("outfit-lock: home 1 removed; homes=[100.00,0.00,0.00,5;10.00,20.00,30.00,40]"));
  EXPECT_EQ("100.00,0.00,0.00,5;10.00,20.00,30.00,40", stored_homes());

  // The list changed under the page: an index that is gone does nothing.
  vestory::cycle_radius(ctx, h, 2);
  // Two Homes remain, so 2 is the first index past the end; a stale index is a success, not an
  // error.
  EXPECT_TRUE(vestory::move_home(ctx, h, 2).ok());
  vestory::remove_home(ctx, h, 5);
  EXPECT_EQ(Texts{}, shown());
  EXPECT_EQ(2u, h.lock.borrow()->homes.size());
  EXPECT_EQ("100.00,0.00,0.00,5;10.00,20.00,30.00,40", stored_homes());
}

TEST_F(HomeEdits, WithoutAPlayerTheEditsThatNeedThePlaceReturnItsError) {
  h.lock.borrow()->homes = {HomeSpot{1, 2, 3, 18}};
  sim->world().remove_player();
  ModContext ctx(*rt, sim->now_ms());
  auto added = vestory::add_or_move_home(ctx, h);
  // Index 0 exists, so the error comes from the missing player.
  auto moved = vestory::move_home(ctx, h, 0);
  ASSERT_FALSE(added.ok());
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(plinx::rt::ErrorKind::NotInGame, added.error().kind());
  EXPECT_EQ(plinx::rt::ErrorKind::NotInGame, moved.error().kind());
  EXPECT_EQ((std::vector<HomeSpot>{{1, 2, 3, 18}}), h.lock.borrow()->homes);
  EXPECT_EQ(Texts{}, shown());
  // The list was set directly, so any stored text would have come from a failed edit.
  EXPECT_EQ("(none)", stored_homes());
}

}  // namespace
