// The menu screen: what the menu movie shows for one menu, compared each tick and sent to
// the movie's root only when it changed; and the image layer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plinx/menu_page.h"
#include "framework/rt/engine.h"

namespace plinx {

struct Runtime;
struct MenuSlot;

// One visible row as the screen got it; `kind` is the row's raw kind byte.
struct ViewRow {
  std::string label;
  std::string value;
  std::string description;
  uint8_t kind = 0;
  bool operator==(const ViewRow&) const = default;
};

enum class ViewState : uint8_t { None, NoRows, Rows };

struct MenuView {
  ViewState state = ViewState::None;
  uint32_t cursor_in_window = 0;
  std::string title;
  std::vector<ViewRow> rows;  // the visible window, at most 10
  std::string description;    // the cursor row's
  std::optional<std::string> search;
  uint32_t position = 0;  // cursor + 1, 0 without rows
  uint32_t total = 0;
  bool operator==(const MenuView&) const = default;
};

// The view of the top page (None for an empty stack).
MenuView build_view(const MenuStack& stack);
// Whether `view` is what build_view(stack) would give, without building it.
bool view_matches(const MenuView& view, const MenuStack& stack);

// One line per row: kind letter, tab, label, tab, value; tabs and line breaks inside become
// spaces. Kind letters "0", "1", "a", "s"; a kind above 3 goes by its lowest bit.
std::string rows_text(const MenuView& view);

enum class MovieState : uint8_t { NotLoaded, Loaded, Ready };

// Per menu slot.
struct MenuScreen {
  MovieState state = MovieState::NotLoaded;
  std::optional<rt::MovieHandle> handle;
  MenuView shown;  // the last view the movie accepted
  bool cant_be_shown = false;
};

struct ImageLayer {
  std::vector<MenuImage> images;
  MovieState state = MovieState::NotLoaded;
  std::optional<rt::MovieHandle> handle;
  std::string sent;  // the list text the movie last got
  bool off = false;  // a load failure switches the layer off for good
};

// Path, x, y, width and height joined by tabs, one line per picture.
std::string image_list_text(const std::vector<MenuImage>& images);

// The menu movie's bytes, as the library embeds them.
std::string_view menu_movie_bytes();

// Once per tick per slot: compares and sends (root.plinx_set or root.plinx_hide).
void draw_menu(Runtime& rt, MenuSlot& slot);
// Sends the image list when it differs from the last one sent.
void draw_images(Runtime& rt);

}  // namespace plinx
