// What the game shows at one moment, for the gallery: the movie call that draws the menu on
// screen (or hides it, when none is up) in the form the movie tooling replays, the screen as
// decoded, and the feed's notifications and help messages, which the game draws itself.
#pragma once
#include <string>
#include <vector>

#include "sim/ui.h"

namespace gamesim {

struct Shown {
  const Screen* menu = nullptr;  // the menu on screen; none: no menu is up
  std::vector<std::string> notifications;
  std::vector<std::string> help;  // help messages up (the line of button prompts)
};

// {"calls":[...],"screen":{...}|null,"notifications":[...],"help":[...]}
std::string shown_json(const Shown& shown);

}  // namespace gamesim
