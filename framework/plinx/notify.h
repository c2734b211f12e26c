// Short messages to the player through the game's message feed.
#pragma once
#include <string_view>

namespace plinx {

// Posts one text (NUL bytes dropped, cut after 250 bytes); false when the game has no feed.
bool notify(std::string_view text);

// Help messages, as the button-prompt line uses them.
bool feed_post_help(std::string_view text);
bool feed_clear_help();

}  // namespace plinx
