// The button-prompt line built from a board.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/plinx/button_prompt.h"

using plinx::PromptBoard;
using plinx::PromptEntry;

namespace {

// The entry starts zeroed and each copy stops one byte short of its array, so a label that is too
// long is cut but still ends in a NUL.
PromptEntry entry(uint16_t owner, uint8_t button, const char* label, const char* key, uint64_t expiry) {
  PromptEntry e{};
  e.owner = owner;
  e.button = button;
  e.expiry_ms = expiry;
  std::strncpy(e.label, label, sizeof(e.label) - 1);
  std::strncpy(e.key_label, key, sizeof(e.key_label) - 1);
  return e;
}

}  // namespace

TEST(PromptLine, ButtonNamesKeyboardLabelsAndExpiry) {
  PromptBoard board{};
  ASSERT_TRUE(plinx::prepare_board(board));
  board.entries[0] = entry(2, 5, "Select", "Enter", 1000);  // A
  // Slots 1 and 2 stay empty, so the line must skip gaps and still keep slot order.
  board.entries[3] = entry(1, 6, "Back", "Esc", 2000);      // B
  // An entry is gone once now reaches its expiry: at 1000 the first one has dropped out. The last
  // column is the lowest owner among the live entries, or 0 when there are none.
  struct Case {
    uint64_t now;
    bool keyboard, playstation;
    const char* line;
    uint16_t lowest;
  } cases[] = {
      {0, false, false, "(A) Select   (B) Back", 1},
      {0, true, false, "[Enter] Select   [Esc] Back", 1},
      {0, false, true, "(Cross) Select   (Circle) Back", 1},
      {1000, false, false, "(B) Back", 1},
      {2000, false, false, "", 0},
  };
  for (const auto& c : cases) {
    // Starts at a value no case expects, which shows that prompt_line writes it even for an empty
    // line.
    uint16_t lowest = 99;
    EXPECT_EQ(c.line, plinx::prompt_line(board, c.now, c.keyboard, c.playstation, lowest)) << c.now;
    EXPECT_EQ(c.lowest, lowest) << c.now;
  }
  board.entries[0] = entry(1, 13, "Zoom", "", 5000);  // no keyboard label: the button stays
  uint16_t lowest = 0;
  EXPECT_EQ("(LS) Zoom   [Esc] Back", plinx::prompt_line(board, 0, true, false, lowest));
}

// A board whose magic belongs to someone else is refused and its entries keep their contents.
// Setting a prompt without a shared board still succeeds, even with a 60-character label.
TEST(PromptLine, ForeignMagicIsLeftAlone) {
  PromptBoard board{};
  std::memcpy(board.magic, "SOMEONE1", 8);
  board.entries[0].owner = 7;
  EXPECT_FALSE(plinx::prepare_board(board));
  EXPECT_EQ(7, board.entries[0].owner);
  plinx::ButtonPrompts prompts;
  plinx::rt::BusLink alone;
  EXPECT_TRUE(prompts.set(alone, 5, std::string(60, 'x'), "Enter", 100));
  EXPECT_TRUE(prompts.set(alone, 5, "again", "", 100));  // the same button refreshes its entry
}
