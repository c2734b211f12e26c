// Menu pages: rows, pages, the stack of open pages, the inputs that navigate them and the
// events navigation gives the mod. Pure: no runtime in here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/rt/menu_input.h"

namespace plinx {

inline constexpr size_t VISIBLE_ROWS = 10;
inline constexpr size_t SEARCH_MAX_CHARS = 40;

enum class RowKind : uint8_t { SwitchOff = 0, SwitchOn = 1, Action = 2, Submenu = 3 };

struct MenuRow {
  std::string label;
  std::string value;
  std::string description;
  RowKind kind = RowKind::Action;
};

struct MenuPage {
  std::string title;
  std::vector<MenuRow> rows;
  std::optional<std::string> search;  // present: the page has a search field
  size_t cursor = 0;
  size_t scroll = 0;
  uint32_t page_id = 0;
  bool notify = false;  // cursor, sideways and page-closed events wanted
};

// The open pages of one menu; the last is on top. Empty: the menu is closed.
struct MenuStack {
  std::vector<MenuPage> pages;

  bool empty() const { return pages.empty(); }
  MenuPage* top() { return pages.empty() ? nullptr : &pages.back(); }
  const MenuPage* top() const { return pages.empty() ? nullptr : &pages.back(); }
  // Pushes with the cursor and scroll brought inside the rows.
  void push(MenuPage page);
  void clear() { pages.clear(); }
};

enum class MenuInputKind : uint8_t { Up, Down, PageUp, PageDown, Left, Right, Select, Back, Char, Erase };

// Carried as a u32 with the codes of framework/rt/menu_input.h: a character is its code
// point, Up to Back and Erase are named codes.
struct MenuInput {
  static constexpr uint32_t NAMED = rt::MENU_INPUT_NAMED;
  uint32_t code = NAMED;

  // Char gives a space; character() gives any other.
  static constexpr MenuInput of(MenuInputKind kind) {
    constexpr uint32_t CODES[] = {rt::MENU_UP,   rt::MENU_DOWN,  rt::MENU_PAGE_UP, rt::MENU_PAGE_DOWN,
                                  rt::MENU_LEFT, rt::MENU_RIGHT, rt::MENU_SELECT,  rt::MENU_BACK,
                                  U' ',          rt::MENU_ERASE};
    return MenuInput{CODES[static_cast<size_t>(kind)]};
  }
  static constexpr MenuInput character(char32_t c) { return MenuInput{static_cast<uint32_t>(c)}; }
  // Nothing for codes that are neither a Unicode scalar value nor a named input.
  static std::optional<MenuInput> decode(uint32_t code);

  MenuInputKind kind() const;
  char32_t ch() const { return static_cast<char32_t>(code); }
  // "Up", "Down", "PageUp", "PageDown", "Left", "Right", "Select", "Back", "Char", "Erase".
  std::string_view name() const;
  bool operator==(const MenuInput&) const = default;
};

enum class MenuEventKind : uint8_t { Activated, Toggled, SearchChanged, CursorMoved, Sideways, PageClosed, MenuClosed };

struct MenuEvent {
  MenuEventKind kind = MenuEventKind::MenuClosed;
  size_t row = 0;        // Activated, Toggled, CursorMoved
  uint32_t page_id = 0;  // all but MenuClosed
  bool on = false;       // Toggled: the new state
  bool right = false;    // Sideways
  std::string text;      // SearchChanged: the new search text
};

// ---- Navigation (pure) ----

// After every cursor change: keeps the cursor inside the ten-row window.
void apply_window(MenuPage& page);
// Replaces the rows and clamps the cursor, then the window rule.
void set_rows(MenuPage& page, std::vector<MenuRow> rows);
std::optional<MenuEvent> apply_input(MenuStack& stack, MenuInput input);

// A picture of the image layer drawn over the menus, in the movie's stage coordinates.
struct MenuImage {
  std::string path;
  float x = 0, y = 0, width = 0, height = 0;
};

}  // namespace plinx
