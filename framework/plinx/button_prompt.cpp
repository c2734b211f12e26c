/*
 * Keeps button prompts as entries on a board of 16 slots and turns the live ones into one help
 * line in the feed. set claims or refreshes an entry, exchange updates the cached choice of button
 * names, and upkeep frees expired entries, copies the board and draws from the copy. exchange and
 * upkeep return at once until set has reached a usable board. Copies sharing a board agree on who
 * draws by comparing owner ids, and shown_ remembers what this copy last posted.
 */
#include "framework/plinx/button_prompt.h"

#include <algorithm>

#include "framework/plinx/notify.h"
#include "framework/rt/link.h"
#include "framework/rt/utf8.h"

namespace plinx {
namespace {

constexpr char MAGIC[8] = {'P', 'L', 'N', 'X', 'P', 'R', 'M', '1'};
constexpr uint64_t PS_CHECK_MS = 2000;
constexpr std::string_view PS_PROMPTS_PACKAGE = "plinx-ps-button-prompts";
constexpr uint8_t BUTTON_COUNT = 14;

constexpr std::string_view STANDARD[BUTTON_COUNT] = {"Up", "Down", "Left", "Right", "A",    "B",  "X",
                                                     "Y",  "LB",   "RB",   "Menu",  "View", "LS", "RS"};
constexpr std::string_view PLAYSTATION[BUTTON_COUNT] = {"Up",      "Down",   "Left",     "Right", "Cross",
                                                        "Circle",  "Square", "Triangle", "L1",    "R1",
                                                        "Options", "Create", "L3",       "R3"};

std::string_view padded(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return std::string_view(field, n);
}

void put_padded(char* field, size_t size, std::string_view text) {
  // The field needs no terminator: a text of exactly its size fills it. A cut keeps whole
  // characters, never splitting a UTF-8 sequence.
  size_t n = rt::utf8_cut(text, size).size();
  for (size_t i = 0; i < size; ++i) field[i] = i < n ? text[i] : 0;
}

bool all_zero(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Off the bus the id is 1 rather than 0, because 0 marks a free entry.
uint16_t owner_of(const rt::BusLink& bus) { return bus.joined() ? bus.owner() : 1; }

}  // namespace

bool prepare_board(PromptBoard& board) {
  if (all_zero(board.magic, 8)) {
    // Resets the entries along with the magic, so nothing left in them can pass for an owned
    // prompt.
    board = PromptBoard{};
    for (int i = 0; i < 8; ++i) board.magic[i] = MAGIC[i];
    return true;
  }
  for (int i = 0; i < 8; ++i)
    if (board.magic[i] != MAGIC[i]) return false;
  return true;
}

std::string prompt_line(const PromptBoard& board, uint64_t now, bool keyboard, bool playstation, uint16_t& lowest) {
  std::string line;
  lowest = 0;
  for (const auto& e : board.entries) {
    // An entry whose expiry equals now has already run out, the same test upkeep uses to free
    // slots.
    if (e.owner == 0 || now >= e.expiry_ms) continue;
    if (lowest == 0 || e.owner < lowest) lowest = e.owner;
    if (!line.empty()) line += "   ";
    std::string_view key = padded(e.key_label, sizeof(e.key_label));
    if (keyboard && !key.empty()) {
      line += '[';
      line += key;
      line += ']';
    } else {
      line += '(';
      // Button 5 reads index 4, giving (A) or (Cross). The range check matters because other
      // copies write to a shared board; a number outside it leaves the brackets empty.
      if (e.button >= 1 && e.button <= BUTTON_COUNT) line += (playstation ? PLAYSTATION : STANDARD)[e.button - 1];
      line += ')';
    }
    line += ' ';
    line += padded(e.label, sizeof(e.label));
  }
  return line;
}

PromptBoard* ButtonPrompts::board(const rt::BusLink& bus) {
  PromptBoard* b = &private_;
  if (bus.joined()) b = reinterpret_cast<PromptBoard*>(rt::bus_prompt_board(bus));
  return prepare_board(*b) ? b : nullptr;
}

bool ButtonPrompts::set(const rt::BusLink& bus, uint8_t button, std::string_view label, std::string_view key_label,
                        uint64_t expiry_ms) {
  if (button < 1 || button > BUTTON_COUNT) return false;
  uint16_t owner = owner_of(bus);
  rt::BusLock lock(bus);
  PromptBoard* b = board(bus);
  if (b == nullptr) return false;
  registered_ = true;
  PromptEntry* slot = nullptr;
  // The whole board is searched for this copy's entry before a free slot is considered. Taking the
  // first free slot in the same pass could leave the same button on the board twice.
  for (auto& e : b->entries) {
    if (e.owner == owner && e.button == button) slot = &e;
  }
  for (auto& e : b->entries) {
    if (slot == nullptr && e.owner == 0) slot = &e;
  }
  if (slot == nullptr) return false;
  slot->owner = owner;
  slot->button = button;
  slot->expiry_ms = expiry_ms;
  put_padded(slot->label, sizeof(slot->label), label);
  put_padded(slot->key_label, sizeof(slot->key_label), key_label);
  return true;
}

void ButtonPrompts::exchange(const rt::BusLink& bus, uint64_t now) {
  // checked_ lets the first check run at once, whatever the clock says; later ones wait out the
  // interval.
  if (!registered_ || (checked_ && rt::elapsed(now, checked_ms_) < PS_CHECK_MS)) return;
  checked_ = true;
  checked_ms_ = now;
  playstation_ = false;
  if (!bus.joined()) return;
  std::vector<rt::BusMod> mods = rt::bus_mods(bus, now);
  playstation_ = std::any_of(mods.begin(), mods.end(),
                             [](const rt::BusMod& m) { return m.running && m.package == PS_PROMPTS_PACKAGE; });
}

void ButtonPrompts::upkeep(const rt::BusLink& bus, uint64_t now) {
  if (!registered_) return;
  PromptBoard copy;
  {
    rt::BusLock lock(bus);
    PromptBoard* b = board(bus);
    if (b == nullptr) return;
    // Expired entries free their slots.
    for (auto& e : b->entries)
      if (e.owner != 0 && now >= e.expiry_ms) e = PromptEntry{};
    // The line is built from a copy, so the bus lock is not held while formatting or calling the
    // feed.
    copy = *b;
  }
  uint16_t lowest = 0;
  std::string line = prompt_line(copy, now, keyboard_active, playstation_, lowest);
  // When nothing is live, lowest is 0 and the code goes on, so a copy that showed a line still
  // clears it.
  if (lowest != 0 && lowest != owner_of(bus)) {
    // Another copy draws: the feed shows its line now, not one of this copy's.
    shown_.clear();
    return;
  }
  if (line == shown_) return;
  feed_clear_help();
  if (!line.empty()) feed_post_help(line);
  shown_ = std::move(line);
}

void ButtonPrompts::withdraw(const rt::BusLink& bus) {
  uint16_t owner = owner_of(bus);
  {
    rt::BusLock lock(bus);
    if (PromptBoard* b = board(bus))
      for (auto& e : b->entries)
        if (e.owner == owner) e = PromptEntry{};
  }
  // An empty shown_ means the feed may be showing another copy's line, which must stay.
  if (!shown_.empty()) feed_clear_help();
  shown_.clear();
}

}  // namespace plinx
