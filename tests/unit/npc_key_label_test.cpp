// The key text the root page shows for the NPC menu, from the `keys.npc_menu` setting.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mod/shell.h"

// A missing setting and an empty one differ: the first shows the default key, the second shows
// nothing. Numpad names match whatever their case and inner spaces, and come out as "Num" and one
// symbol.
TEST(NpcKeyLabel, EveryFormOfTheSetting) {
  struct Case {
    std::optional<std::string_view> setting;
    const char* label;
  };
  // Names that merely begin like a numpad key, such as "Numpad12" or "NumLock", pass through
  // unchanged. The text is cut at the first comma, so ", F9" has an empty first binding and no
  // label.
  const Case cases[] = {
      {std::nullopt, "Num 5"},  // the default binding
      {"Numpad7", "Num 7"},
      {"Num 7", "Num 7"},
      {"num7", "Num 7"},
      {"  Numpad 0  ", "Num 0"},
      {"numpad divide", "Num /"},
      {"NumSlash", "Num /"},
      {"NumpadMultiply", "Num *"},
      {"num star", "Num *"},
      {"NumpadSubtract", "Num -"},
      {"NumMinus", "Num -"},
      {"NumpadAdd", "Num +"},
      {"Num Plus", "Num +"},
      {"NumpadDecimal", "Num ."},
      {"numdot", "Num ."},
      {"F9", "F9"},
      {"F8", "F8"},
      {" F9 , Numpad5", "F9"},  // only the first binding
      {"Numpad12", "Numpad12"},
      {"NumLock", "NumLock"},
      {"Numpad", "Numpad"},
      {"Ctrl+Num5", "Ctrl+Num5"},
      {"none", ""},
      {"NONE", ""},
      {"Unbound", ""},
      {"", ""},
      {"   ", ""},
      {", F9", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.label, vestory::npc_key_label(c.setting)) << (c.setting ? std::string(*c.setting) : "(no setting)");
}
