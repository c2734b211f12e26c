// Notifications and the prompt line, through the library's code against the simulated feed.
#include <gtest/gtest.h>

#include "framework/plinx/button_prompt.h"
#include "framework/plinx/notify.h"
#include "framework/rt/link.h"
#include "sim/sim.h"

using gamesim::Sim;

namespace {

class Feed : public ::testing::Test {
 protected:
  // Ties the global link record to this test's simulator and then records its address. It is done
  // for each test because every test has its own Sim, and a record filled earlier would describe
  // another one.
  void SetUp() override {
    gamesim::fill_link_record(PLINX_LINK, sim.host_options(), gamesim::game_cheat_input_address());
    plinx::rt::record_link_address();
  }
  Sim sim;
  const plinx::rt::BusLink alone;  // a copy off the bus: its private board
};

}  // namespace

TEST_F(Feed, NotificationsAreCutAndLoseTheirNulBytes) {
  std::string long_text(300, 'a');
  // Index 249 is the last of the 250 bytes that are kept, so finding the z at the end shows that
  // the cut is neither a byte early nor late.
  long_text[249] = 'z';
  EXPECT_TRUE(plinx::notify(long_text));
  // The length 12 is given because the literal holds a NUL; without it the string would end after
  // "Outfit".
  EXPECT_TRUE(plinx::notify(std::string("Outfit\0 Lock", 12)));
  std::string cut_inside = std::string(249, 'b') + "\xc3\xa9";  // é split at byte 250
  EXPECT_TRUE(plinx::notify(cut_inside));
  auto posted = sim.feed().notifications();
  ASSERT_EQ(3u, posted.size());
  EXPECT_EQ(std::string(249, 'a') + "z", posted[0]);
  EXPECT_EQ("Outfit Lock", posted[1]);
  // The cut goes by bytes: 249 letters and the first byte of the two-byte character remain, 250 in
  // all.
  EXPECT_EQ(250u, posted[2].size());
  sim.feed().set_present(false);
  EXPECT_FALSE(plinx::notify("nobody hears this"));
  EXPECT_EQ(3u, sim.feed().notifications().size());
}

TEST_F(Feed, PromptLineIsPostedOnceAndClearedWhenItExpires) {
  plinx::ButtonPrompts prompts;
  prompts.upkeep(alone, 0);  // no prompts of its own: the feed is left alone
  EXPECT_EQ(0u, sim.feed().clears());
  ASSERT_TRUE(prompts.set(alone, 5, "Select", "Enter", 1000));
  ASSERT_TRUE(prompts.set(alone, 6, "Back", "Esc", 2000));
  // The second upkeep finds the same line already posted and posts nothing, so one message is
  // counted below.
  prompts.upkeep(alone, 10);
  prompts.upkeep(alone, 20);
  EXPECT_EQ(std::vector<std::string>{"(A) Select   (B) Back"}, sim.feed().help());
  auto all = sim.feed().messages();
  ASSERT_EQ(1u, all.size());
  EXPECT_EQ(4u, all[0].kind);
  EXPECT_EQ(3600u, all[0].duration);
  // Switching between pad and keyboard changes the text of the line, and so it is posted again at
  // the next upkeep.
  prompts.keyboard_active = true;
  prompts.upkeep(alone, 30);
  EXPECT_EQ(std::vector<std::string>{"[Enter] Select   [Esc] Back"}, sim.feed().help());
  // The last argument of set is a moment and not a duration: at 1500 the prompt that ends at 1000
  // is gone and the one that ends at 2000 remains.
  prompts.upkeep(alone, 1500);
  EXPECT_EQ(std::vector<std::string>{"[Esc] Back"}, sim.feed().help());
  size_t clears = sim.feed().clears();
  prompts.upkeep(alone, 2000);
  // The prompts have run out by now, and a further upkeep must not clear the feed a second time.
  prompts.upkeep(alone, 2100);
  EXPECT_TRUE(sim.feed().help().empty());
  EXPECT_EQ(clears + 1, sim.feed().clears());
  ASSERT_TRUE(prompts.set(alone, 7, "Pin", "P", 9000));
  prompts.upkeep(alone, 2200);
  // Takes the line off at once, long before its end at 9000.
  prompts.withdraw(alone);
  EXPECT_TRUE(sim.feed().help().empty());
}

TEST_F(Feed, PromptsTakeTheFourteenButtonsAndFillTheirFields) {
  plinx::ButtonPrompts prompts;
  for (int button : {0, 15, 16, 255}) EXPECT_FALSE(prompts.set(alone, button, "x", "X", 1000)) << button;
  // Exactly as long as the fields: 48 bytes for the label and 24 for the key. In the cases below,
  // 47 letters and a two-byte character make 49 bytes, so the character is dropped whole; 46
  // letters and the same character make 48 and fit.
  const std::string label(48, 'l'), key(24, 'k');
  struct Case {
    std::string label, key, shown_label, shown_key;
  } cases[] = {
      {label, key, label, key},                                               // the whole fields
      {label + "m", key + "j", label, key},                                   // cut at the field's end
      {std::string(47, 'a') + "\xD0\xB6", std::string(23, 'b') + "\xD0\xB6",  // a character over the end
       std::string(47, 'a'), std::string(23, 'b')},
      {std::string(46, 'a') + "\xD0\xB6", std::string(22, 'b') + "\xD0\xB6",  // one ending on it
       std::string(46, 'a') + "\xD0\xB6", std::string(22, 'b') + "\xD0\xB6"},
  };
  uint64_t now = 0;
  for (const Case& c : cases) {
    // Setting button 14 again replaces its prompt, so each case shows a single entry.
    ASSERT_TRUE(prompts.set(alone, 14, c.label, c.key, 100000));
    prompts.keyboard_active = false;
    prompts.upkeep(alone, ++now);
    EXPECT_EQ(std::vector<std::string>{"(RS) " + c.shown_label}, sim.feed().help());
    prompts.keyboard_active = true;
    prompts.upkeep(alone, ++now);
    EXPECT_EQ(std::vector<std::string>{"[" + c.shown_key + "] " + c.shown_label}, sim.feed().help());
  }
}

// Another game build keeps something else at the feed's place: nothing is read or called.
TEST(FeedOtherBuild, NotificationsStayOut) {
  gamesim::SimOptions o;
  o.build_stamp = 0x12345678;
  Sim sim(o);
  gamesim::fill_link_record(PLINX_LINK, sim.host_options(), gamesim::game_cheat_input_address());
  plinx::rt::record_link_address();
  EXPECT_FALSE(plinx::notify("hello"));
  EXPECT_FALSE(plinx::feed_post_help("(A) Select"));
  EXPECT_TRUE(sim.feed().messages().empty());
}
