// The line of button prompts in the game's message feed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/rt/bus.h"

namespace plinx {

struct PromptEntry {
  uint16_t owner;  // 0 = free; a private board uses 1, the shared one bus slot + 1
  uint8_t button;  // 1..14: Up, Down, Left, Right, A, B, X, Y, LB, RB, Menu, View, L3, R3
  uint8_t reserved[5];
  uint64_t expiry_ms;  // live while now is before it
  char label[48];      // UTF-8, NUL-padded
  char key_label[24];  // the key's name; empty = none
};
static_assert(sizeof(PromptEntry) == 88);

struct PromptBoard {
  char magic[8];  // "PLNXPRM1"
  PromptEntry entries[16];
};
static_assert(sizeof(PromptBoard) == 1416);

// A zeroed board is set up; one with another magic counts as absent (false).
bool prepare_board(PromptBoard& board);

// The prompt line of a board's live entries, in slot order; `lowest_owner` gets the smallest
// owner id among them (0 when none is live).
std::string prompt_line(const PromptBoard& board, uint64_t now, bool keyboard_active, bool playstation_names,
                        uint16_t& lowest_owner);

// This copy's prompts. While the copy holds a slot on the mod bus they live on the bus's shared
// board (owner id slot + 1, read and written under the bus lock), else on a private one.
class ButtonPrompts {
 public:
  // Writes (or refreshes) one of this copy's prompts; false for a button outside 1 to 14 and
  // when the board is full or absent. Labels longer than their fields are cut at a character.
  bool set(const rt::BusLink& bus, uint8_t button, std::string_view label, std::string_view key_label,
           uint64_t expiry_ms);
  // Tick step 3, with the other mods: every 2000 ms, whether the PlayStation prompts package is
  // on the bus. Nothing in a copy that never set a prompt.
  void exchange(const rt::BusLink& bus, uint64_t now);
  // Tick step 13: the line, drawn by the copy with the smallest owner id among the live
  // entries. Nothing in a copy that never set a prompt.
  void upkeep(const rt::BusLink& bus, uint64_t now);
  // Unload: this copy's entries leave the board; a line it showed is cleared.
  void withdraw(const rt::BusLink& bus);

  bool keyboard_active = false;  // which input was used last
  const std::string& shown() const { return shown_; }

 private:
  // The board in use, the bus lock held for a shared one; null when its magic is foreign.
  PromptBoard* board(const rt::BusLink& bus);

  PromptBoard private_{};
  bool registered_ = false;
  bool playstation_ = false;
  bool checked_ = false;
  uint64_t checked_ms_ = 0;
  std::string shown_;
};

}  // namespace plinx
