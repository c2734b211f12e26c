/*
 * Turns a menu's page stack and the list of pictures into calls on the embedded movie, sending
 * only what differs from the last update. draw_menu compares the stack with the slot's shown view;
 * on a difference it builds a new view, has bring_up load and attach the movie if needed, sends
 * the view and keeps it as shown. draw_images takes the same path with one text for the whole
 * list. Progress is kept in the slot's screen and in the image layer, so a movie that isn't ready
 * is tried again on the next call.
 */
#include "framework/plinx/menu_screen.h"

#include <algorithm>

#include "framework/plinx/i18n.h"
#include "framework/plinx/menu.h"
#include "framework/plinx/runtime.h"
#include "framework/plinx/texts.h"
#include "framework/rt/embed.h"
#include "framework/rt/format.h"
#include "framework/rt/link.h"
#include "framework/rt/log.h"

PLINX_EMBEDDED(plinx_menu_movie);

namespace plinx {
namespace {

constexpr std::string_view SET = "root.plinx_set";
constexpr std::string_view HIDE = "root.plinx_hide";
constexpr std::string_view IMAGES = "root.plinx_images";

// The window rule on the page's cursor and scroll, without changing the page.
struct Window {
  size_t cursor;
  size_t scroll;
  // One past the last visible row, as an index into the page's rows; equals scroll only when the
  // page has no rows.
  size_t end;
};
// Moves the scroll just far enough to bring the cursor into view. With 25 rows, cursor 14 and
// scroll 3, the cursor is past row 12, so scroll becomes 14 - 9 = 5 and end 15. Without rows all
// three are 0.
Window window_of(const MenuPage& page) {
  size_t count = page.rows.size();
  size_t cursor = count == 0 ? 0 : std::min(page.cursor, count - 1);
  size_t scroll = page.scroll;
  if (cursor < scroll) scroll = cursor;
  else if (cursor >= scroll + VISIBLE_ROWS) scroll = cursor - (VISIBLE_ROWS - 1);
  // Keeps the last window full after the list got shorter: with 12 rows, cursor 11 and scroll 8,
  // scroll drops to 2 and rows 2 to 11 show.
  scroll = count <= VISIBLE_ROWS ? 0 : std::min(scroll, count - VISIBLE_ROWS);
  return Window{cursor, scroll, std::min(scroll + VISIBLE_ROWS, count)};
}

// Tabs separate cells and line breaks separate rows in the texts sent, so one inside a label or
// path would shift everything after it.
void append_cell(std::string& out, std::string_view text) {
  for (char c : text) out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
}

std::span<const uint8_t> movie_span() {
  std::string_view b = menu_movie_bytes();
  return {reinterpret_cast<const uint8_t*>(b.data()), b.size()};
}

// Loads (with a free scene key) or attaches: true once on screen, false while the movie isn't
// set up yet, the error when it can't be shown.
rt::Result<bool> bring_up(MovieState& state, std::optional<rt::MovieHandle>& handle, std::string_view name,
                          uint32_t key, bool& loaded_now, bool& attached_now) {
  // Each finished step is recorded in state before the next is tried, so a call after NotReady
  // goes straight to attaching and doesn't load a second movie.
  if (state == MovieState::NotLoaded) {
    rt::SceneChoice choice = PLINX_TRY(rt::choose_scene(name, key));
    handle = PLINX_TRY(rt::load_movie(choice.name, movie_span(), choice.key));
    state = MovieState::Loaded;
    loaded_now = true;
  }
  if (state == MovieState::Loaded) {
    rt::Status a = rt::attach_movie(*handle);
    if (!a && a.error().kind() == rt::ErrorKind::NotReady) return false;
    if (!a) return a.error();
    state = MovieState::Ready;
    attached_now = true;
  }
  return true;
}

void log_page(const Runtime& rt, const MenuView& view) {
  std::string line = rt::format("menu: page \"{}\" [{}]: ", view.title, language_info(menu_language(rt.language)).code);
  for (size_t i = 0; i < view.rows.size() && i < 4; ++i) {
    if (i > 0) line += " | ";
    line += view.rows[i].label;
  }
  rt::log_line(line);
}

}  // namespace

std::string_view menu_movie_bytes() {
  return std::string_view(plinx_menu_movie, static_cast<size_t>(plinx_menu_movie_end - plinx_menu_movie));
}

MenuView build_view(const MenuStack& stack) {
  MenuView v;
  const MenuPage* page = stack.top();
  if (page == nullptr) return v;
  Window w = window_of(*page);
  size_t count = page->rows.size();
  v.state = w.end > w.scroll ? ViewState::Rows : ViewState::NoRows;
  // Relative to the window, since the movie only gets the visible rows: cursor 14 with scroll 5
  // gives 9.
  v.cursor_in_window = static_cast<uint32_t>(w.cursor - w.scroll);
  v.title = page->title;
  v.rows.reserve(w.end - w.scroll);
  for (size_t i = w.scroll; i < w.end; ++i) {
    const MenuRow& r = page->rows[i];
    v.rows.push_back(ViewRow{r.label, r.value, r.description, static_cast<uint8_t>(r.kind)});
  }
  if (count > 0) v.description = page->rows[w.cursor].description;
  v.search = page->search;
  v.position = count == 0 ? 0 : static_cast<uint32_t>(w.cursor + 1);
  v.total = static_cast<uint32_t>(count);
  return v;
}

// Must mirror build_view field by field: a field added there but not compared here could change
// without the movie being updated.
bool view_matches(const MenuView& view, const MenuStack& stack) {
  const MenuPage* page = stack.top();
  if (page == nullptr) return view.state == ViewState::None;
  Window w = window_of(*page);
  size_t count = page->rows.size();
  ViewState state = w.end > w.scroll ? ViewState::Rows : ViewState::NoRows;
  // The row count is compared here because the loop below indexes view.rows by the page's window
  // and relies on equal sizes.
  if (view.state != state || view.cursor_in_window != w.cursor - w.scroll || view.total != count ||
      view.position != (count == 0 ? 0 : w.cursor + 1) || view.title != page->title || view.search != page->search ||
      view.rows.size() != w.end - w.scroll)
    return false;
  if (view.description != (count > 0 ? std::string_view(page->rows[w.cursor].description) : std::string_view()))
    return false;
  for (size_t i = w.scroll; i < w.end; ++i) {
    const MenuRow& r = page->rows[i];
    const ViewRow& s = view.rows[i - w.scroll];
    if (s.kind != static_cast<uint8_t>(r.kind) || s.label != r.label || s.value != r.value ||
        s.description != r.description)
      return false;
  }
  return true;
}

std::string rows_text(const MenuView& view) {
  std::string out;
  for (size_t i = 0; i < view.rows.size(); ++i) {
    const ViewRow& r = view.rows[i];
    if (i > 0) out += '\n';
    uint8_t k = r.kind;
    // Kinds 2 and 3 are tested first, as their lowest bit would otherwise make them switches; kind
    // 5 gives '1' and kind 4 gives '0'.
    out += k == 2 ? 'a' : k == 3 ? 's' : (k & 1) ? '1' : '0';
    out += '\t';
    append_cell(out, r.label);
    out += '\t';
    append_cell(out, r.value);
  }
  return out;
}

std::string image_list_text(const std::vector<MenuImage>& images) {
  std::string out;
  for (size_t i = 0; i < images.size(); ++i) {
    const MenuImage& m = images[i];
    if (i > 0) out += '\n';
    append_cell(out, m.path);
    for (float f : {m.x, m.y, m.width, m.height}) {
      out += '\t';
      out += rt::float_shortest(f);
    }
  }
  return out;
}

void draw_menu(Runtime& rt, MenuSlot& slot) {
  MenuScreen& sc = slot.screen;
  // 1. and 2.
  if (sc.cant_be_shown || view_matches(sc.shown, slot.stack)) return;
  MenuView view = build_view(slot.stack);
  if (view.state != ViewState::None || sc.state != MovieState::NotLoaded) {
    // 3. and 4.
    bool loaded_now = false, attached_now = false;
    uint32_t copy = rt::mod_index();
    rt::Result<bool> up = bring_up(sc.state, sc.handle, rt::menu_movie_name(rt::mod_count(), copy, slot.number),
                                   rt::menu_scene_key(copy, slot.number), loaded_now, attached_now);
    // Logged before the error check, because loading can succeed in the same call in which
    // attaching fails.
    if (loaded_now) rt::log_line("menu: movie loaded");
    if (!up) {
      rt::logf("menu: can't be shown: {}", up.error().detail());
      sc.cant_be_shown = true;
      // An empty stack means a closed menu, so a menu that can't be seen doesn't stay open.
      slot.stack.clear();
      return;
    }
    // shown is left untouched, so the next call still finds a difference and tries to attach
    // again.
    if (!*up) return;
    if (attached_now) rt::log_line("menu: on screen");
  } else {
    return;  // nothing to hide: the movie was never loaded
  }
  // 5.
  rt::InvokeResult result;
  if (view.state == ViewState::None) {
    result = rt::invoke_movie(*sc.handle, HIDE, {});
  } else {
    std::string search_label = framework_text(rt, "menu.search");
    std::string no_matches = framework_text(rt, "menu.no_matches");
    std::string counter = rt::format("{}/{}", view.position, view.total);
    std::string rows = rows_text(view);
    // -1 marks a page without rows; cursor_in_window is 0 there, which would otherwise read as the
    // first row.
    int32_t cursor = view.state == ViewState::Rows ? static_cast<int32_t>(view.cursor_in_window) : -1;
    // The arguments go by position, so their order is part of the contract with the movie. A null
    // search means the page has no search field, while an empty string is a field with nothing
    // typed yet.
    const rt::MovieArg args[] = {
        rt::MovieArg::string(view.title),   view.search ? rt::MovieArg::string(*view.search) : rt::MovieArg::null(),
        rt::MovieArg::string(counter),      rt::MovieArg::string(rows),
        rt::MovieArg::int32(cursor),        rt::MovieArg::string(view.description),
        rt::MovieArg::string(search_label), rt::MovieArg::string(no_matches),
    };
    result = rt::invoke_movie(*sc.handle, SET, args);
  }
  // 6.
  if (result == rt::InvokeResult::NotReady) return;
  // A failed update is still stored as shown below, so the same view isn't sent and logged again
  // every tick; the next change is sent as usual. NotReady returned earlier without storing, which
  // makes it retry.
  if (result == rt::InvokeResult::Failed) {
    rt::log_line("menu: the movie didn't take the update");
  } else {
    // These tests need the previous view, so they come before shown is replaced. The page is
    // logged on opening and when the title changes, not on cursor moves.
    if (sc.shown.state == ViewState::None && view.state != ViewState::None) rt::log_line("menu: shown");
    if (view.state != ViewState::None && (sc.shown.state == ViewState::None || sc.shown.title != view.title))
      log_page(rt, view);
  }
  sc.shown = std::move(view);
}

// An empty list gives the same text as the initial sent, so the movie isn't loaded before there is
// a picture. Clearing the list later does differ and sends the empty text, which replaces the
// earlier list.
void draw_images(Runtime& rt) {
  ImageLayer& layer = rt.menus.images;
  if (layer.off) return;
  std::string text = image_list_text(layer.images);
  if (text == layer.sent) return;
  bool loaded_now = false, attached_now = false;
  uint32_t copy = rt::mod_index();
  rt::Result<bool> up = bring_up(layer.state, layer.handle, rt::image_movie_name(copy), rt::image_scene_key(copy),
                                 loaded_now, attached_now);
  if (!up) {
    rt::logf("images: can't be shown: {}", up.error().detail());
    layer.off = true;
    return;
  }
  if (!*up) return;
  const rt::MovieArg args[] = {rt::MovieArg::string(text)};
  rt::InvokeResult result = rt::invoke_movie(*layer.handle, IMAGES, args);
  if (result == rt::InvokeResult::NotReady) return;
  if (result == rt::InvokeResult::Failed) rt::log_line("images: the movie didn't take the update");
  // Reached after a failed call too, so a list the movie refused isn't repeated until it changes.
  layer.sent = std::move(text);
}

}  // namespace plinx
