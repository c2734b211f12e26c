/*
 * Keeps a stack of pages per menu slot, turns queued input codes into page changes and events, and
 * passes those events to the slot's handler. push_input queues codes. menu_step first shows or
 * refuses a waiting text prompt, then lets each slot decode its codes through apply_input, send
 * the events on, refresh or report the closing, and draw. A prompt borrows slot 0, and its events
 * go to prompt_event instead of the handler. All state lives in rt.menus, and handlers run with
 * the runtime released, so queues are emptied and objects moved out before a handler is called.
 */
#include "framework/plinx/menu.h"

#include <algorithm>

#include "framework/plinx/notify.h"
#include "framework/plinx/runtime.h"
#include "framework/plinx/texts.h"
#include "framework/rt/log.h"
#include "framework/rt/utf8.h"

namespace plinx {
namespace {

// Indexed by the numeric value of MenuInputKind in MenuInput::name, so the order must follow that
// enum.
constexpr std::string_view INPUT_NAMES[] = {"Up",    "Down",   "PageUp", "PageDown", "Left",
                                            "Right", "Select", "Back",   "Char",     "Erase"};

// The prompt slot's handler: the prompt answers its own events.
class NoMenu final : public MenuHandler {
 public:
  // Toggling a slot that exists just for prompts ends here: open_menu logs the error and leaves
  // the stack empty.
  rt::Result<MenuPage> open(ModContext&) override { return rt::Error(rt::ErrorKind::NotFound); }
  rt::Status on_event(ModContext&, MenuStack&, const MenuEvent&) override { return rt::Status(); }
};

MenuEvent event_of(MenuEventKind kind, const MenuPage* page) {
  MenuEvent e;
  e.kind = kind;
  if (page != nullptr) e.page_id = page->page_id;
  return e;
}

// The cursor has already moved when this runs. With notify off the window is still corrected, but
// no event comes out.
std::optional<MenuEvent> moved(MenuPage& page) {
  apply_window(page);
  if (!page.notify) return std::nullopt;
  MenuEvent e = event_of(MenuEventKind::CursorMoved, &page);
  e.row = page.cursor;
  return e;
}

// Needs a non-empty stack. The page is moved out before the pop so its id and notify flag are
// still there for the event. Popping the last page reports MenuClosed whatever its notify flag
// says; an inner page reports PageClosed only when notify is set.
std::optional<MenuEvent> back(MenuStack& stack) {
  MenuPage popped = std::move(stack.pages.back());
  stack.pages.pop_back();
  if (stack.empty()) return event_of(MenuEventKind::MenuClosed, nullptr);
  if (!popped.notify) return std::nullopt;
  return event_of(MenuEventKind::PageClosed, &popped);
}

// The rows are left as they are: whoever receives the event replaces them to suit the new text.
// page.search must hold a value.
std::optional<MenuEvent> search_changed(MenuPage& page) {
  page.cursor = 0;
  page.scroll = 0;
  MenuEvent e = event_of(MenuEventKind::SearchChanged, &page);
  e.text = *page.search;
  return e;
}

// Handlers run with the runtime released, as actions do.
template <class F>
auto released(Runtime& rt, F&& f) {
  RuntimeRelease release(rt);
  return f();
}

void log_status(const rt::Status& s, std::string_view fmt) {
  if (!s.ok()) rt::logf(fmt, s.error().text());
}

// The prompt's two rows for the current text.
std::vector<MenuRow> prompt_rows(const Runtime& rt, const std::string& text) {
  // The order is fixed: prompt_event takes row 0 as accept and the other row as cancel.
  return {
      MenuRow{framework_text(rt, "prompt.ok"), text, framework_text(rt, "prompt.enter_accepts"), RowKind::Action},
      MenuRow{framework_text(rt, "prompt.cancel"), "", framework_text(rt, "prompt.escape_cancels"), RowKind::Action},
  };
}

// Both rows finish the prompt, but only row 0 stores a result; cancelling or backing out leaves it
// unset. Clearing the stack also makes run_inputs drop the codes still waiting in its batch.
void prompt_event(Runtime& rt, MenuSlot& slot, const MenuEvent& e) {
  TextPrompt& p = *slot.prompt;
  switch (e.kind) {
    case MenuEventKind::SearchChanged:
      // search_changed has put the cursor on row 0, so Select right after typing accepts the text.
      if (MenuPage* page = slot.stack.top()) set_rows(*page, prompt_rows(rt, e.text));
      break;
    case MenuEventKind::Activated: {
      const MenuPage* page = slot.stack.top();
      if (page == nullptr || page->page_id != TEXT_PROMPT_PAGE_ID) break;
      if (e.row == 0) p.result = page->search.value_or(std::string());
      slot.stack.clear();
      p.finished = true;
      break;
    }
    case MenuEventKind::MenuClosed:
      p.finished = true;
      break;
    default:
      break;
  }
}

// A missing text means refused or cancelled, while an empty string means the user accepted an
// empty text.
void answer_prompt(Runtime& rt, PromptAnswer answer, std::optional<std::string> text, uint64_t now) {
  if (!answer) return;
  ModContext ctx(rt, now);
  rt::Status s = released(rt, [&] { return answer(ctx, std::move(text)); });
  log_status(s, "text prompt: the answer's handler failed: {}");
}

// Start of the menu step: while no prompt is up, the oldest request is shown, or answered
// with nothing (and the next one looked at). A request made by an answer waits for the next
// step, so a handler that asks again when refused cannot hold the tick.
void take_prompt_requests(Runtime& rt, uint64_t now) {
  auto& requests = rt.menus.prompt_requests;
  auto& slots = rt.menus.slots;
  // The count is taken once on entry. With two requests waiting, a third added by the first one's
  // answer is not reached in this pass. The empty test covers an answer that shortens the queue.
  for (size_t asked = requests.size(); asked > 0 && !requests.empty(); --asked) {
    if (!slots.empty() && slots[0]->prompt) return;  // the next waits for this one's answer
    // Taken out of the queue before its answer can run, because that answer may append to the same
    // vector and move its elements.
    TextPromptRequest req = std::move(requests.front());
    requests.erase(requests.begin());
    std::string_view reason;
    if (any_menu_open(rt)) reason = "the mod's menu is open";
    else if (!slots.empty() && slots[0]->screen.cant_be_shown) reason = "the menu can't be shown";
    if (!reason.empty()) {
      rt::logf("text prompt `{}`: not shown, {}", req.title, reason);
      answer_prompt(rt, std::move(req.answer), std::nullopt, now);
      continue;
    }
    // Without a registered menu the prompt creates slot 0 itself. A menu registered afterwards
    // without a name gets index 1 and the action name "menu_2".
    if (slots.empty()) {
      auto slot = std::make_unique<MenuSlot>();
      slot->handler = std::make_unique<NoMenu>();
      slots.push_back(std::move(slot));
    }
    MenuSlot& slot = *slots[0];
    MenuPage page;
    page.title = req.title;
    page.page_id = TEXT_PROMPT_PAGE_ID;
    // Cut to the same character limit that typing obeys in apply_input.
    page.search = std::string(rt::utf8_take(req.initial, SEARCH_MAX_CHARS));
    page.rows = prompt_rows(rt, *page.search);
    slot.stack.push(std::move(page));
    // slot_step runs later in the same menu_step, so codes left in the queue would otherwise be
    // applied to the new prompt.
    slot.inputs.clear();
    slot.prompt = TextPrompt{std::move(req.title), std::move(req.answer)};
    return;
  }
}

bool any_key_down(const rt::KeySnapshot& keys) {
  return std::any_of(keys.down.begin(), keys.down.end(), [](uint8_t d) { return d != 0; });
}

void open_menu(Runtime& rt, MenuSlot& slot, uint64_t now) {
  if (slot.screen.cant_be_shown) {
    rt::log_line("menu: not opened, it can't be shown (see the earlier `menu:` line)");
    notify(framework_text(rt, "runtime.menu_unsupported"));
    return;
  }
  ModContext ctx(rt, now);
  // Nothing in the slot has changed yet, so a handler that fails to open leaves the menu closed.
  rt::Result<MenuPage> page = released(rt, [&] { return slot.handler->open(ctx); });
  if (!page.ok()) {
    rt::logf("menu: can't open: {}", page.error().text());
    return;
  }
  slot.stack.push(std::move(*page));
  std::string line = "menu opened; ";
  if (rt.menus.pad_sources_text) line += rt.menus.pad_sources_text(rt) + ", ";
  line += any_key_down(rt.menus.keys) ? "keyboard busy" : "keyboard idle";
  rt::log_line(line);
  // Includes the key that opened the menu, if it is still down; menu_key_step clears each entry
  // once that key is up.
  slot.held_at_open = rt.menus.keys;
  slot.claim_until_ms = now + MENU_CLAIM_MS;
}

// Empties the stack before the handler hears of it. on_closed is not called here but by the next
// slot_step, which still finds was_open set.
void close_menu(Runtime& rt, MenuSlot& slot, uint64_t now) {
  slot.stack.clear();
  slot.inputs.clear();
  slot.held_at_open = rt::KeySnapshot{};
  // Keeps menus_claim_input true for MENU_CLAIM_MS after the stack is empty.
  slot.claim_until_ms = now + MENU_CLAIM_MS;
  // A prompt has no handler to tell; slot_step sees the empty stack and delivers the answer
  // without a text.
  if (slot.prompt) return;
  ModContext ctx(rt, now);
  MenuEvent closed = event_of(MenuEventKind::MenuClosed, nullptr);
  rt::Status s = released(rt, [&] { return slot.handler->on_event(ctx, slot.stack, closed); });
  log_status(s, "menu: {}");
}

void run_inputs(Runtime& rt, MenuSlot& slot, uint64_t now) {
  if (slot.stack.empty()) {
    slot.inputs.clear();
    return;
  }
  std::vector<uint32_t> inputs;
  // The loop works on its own batch, so a handler may call push_input for this slot; those codes
  // wait for the next step.
  inputs.swap(slot.inputs);
  for (uint32_t code : inputs) {
    if (slot.stack.empty()) break;  // the rest is for a closed menu
    auto input = MenuInput::decode(code);
    if (!input) continue;
    // Typed characters are left out of the log.
    if (input->kind() != MenuInputKind::Char) rt::logf("menu: {}", input->name());
    auto event = apply_input(slot.stack, *input);
    if (!event) continue;
    if (slot.prompt) {
      prompt_event(rt, slot, *event);
      continue;
    }
    ModContext ctx(rt, now);
    rt::Status s = released(rt, [&] { return slot.handler->on_event(ctx, slot.stack, *event); });
    log_status(s, "menu: {}");
  }
}

void slot_step(Runtime& rt, MenuSlot& slot, uint64_t now) {
  run_inputs(rt, slot, now);
  // The text prompt's answer, once it finished.
  if (slot.prompt && (slot.prompt->finished || slot.stack.empty())) {
    // Prompt and stack are cleared before the answer runs, so the answer finds the slot free. A
    // new request it makes is taken up in the next step.
    TextPrompt p = std::move(*slot.prompt);
    slot.prompt.reset();
    slot.stack.clear();
    answer_prompt(rt, std::move(p.answer), std::move(p.result), now);
  }
  // Refresh while open; the closing once it closed.
  ModContext ctx(rt, now);
  if (!slot.stack.empty() && !slot.prompt) {
    released(rt, [&] { slot.handler->refresh(ctx, slot.stack); });
    // Set even if refresh emptied the stack, so that closing is reported in the next step. A menu
    // opened and closed between two steps never gets here and gets no on_closed.
    slot.was_open = true;
  } else if (slot.was_open) {
    // Also reached with a prompt showing: if the menu closed and a prompt took slot 0 before this
    // step, the menu's closing is still reported, once.
    slot.was_open = false;
    rt::log_line("menu: closed");
    released(rt, [&] { slot.handler->on_closed(ctx); });
  }
  // The input claim; the keyboard and controller code holds the game's controls back while
  // menus_claim_input says so.
  if (!slot.stack.empty()) slot.claim_until_ms = now + MENU_CLAIM_MS;
  draw_menu(rt, slot);
}

}  // namespace

// ---- Model ----

MenuSlot::MenuSlot() = default;
MenuSlot::~MenuSlot() = default;

// Handlers may supply any cursor: 9 on a page of 5 rows becomes 4. The empty case is separate
// because size() - 1 would wrap around.
void MenuStack::push(MenuPage page) {
  if (page.rows.empty()) page.cursor = 0;
  else page.cursor = std::min(page.cursor, page.rows.size() - 1);
  apply_window(page);
  pages.push_back(std::move(page));
}

// The kinds Up to Back follow the order of their codes.
static_assert(rt::MENU_BACK - rt::MENU_UP == static_cast<uint32_t>(MenuInputKind::Back));

// Codes below NAMED are Unicode characters. Surrogates are refused since they have no valid UTF-8
// form, and above NAMED only the known keys pass.
std::optional<MenuInput> MenuInput::decode(uint32_t code) {
  if (code < NAMED) {
    if (code >= 0xD800 && code <= 0xDFFF) return std::nullopt;
    return MenuInput{code};
  }
  if ((code >= rt::MENU_UP && code <= rt::MENU_BACK) || code == rt::MENU_ERASE) return MenuInput{code};
  return std::nullopt;
}

// The cast relies on the key codes being consecutive and in enum order. Anything that is not a
// known key counts as Char, so codes should have passed decode.
MenuInputKind MenuInput::kind() const {
  if (code == rt::MENU_ERASE) return MenuInputKind::Erase;
  if (code >= rt::MENU_UP && code <= rt::MENU_BACK) return static_cast<MenuInputKind>(code - rt::MENU_UP);
  return MenuInputKind::Char;
}

std::string_view MenuInput::name() const { return INPUT_NAMES[static_cast<size_t>(kind())]; }

// Scrolls just far enough to show the cursor. If VISIBLE_ROWS were 8, cursor 8 with scroll 0 would
// give scroll 1, showing rows 1 to 8.
void apply_window(MenuPage& page) {
  size_t count = page.rows.size();
  if (page.cursor < page.scroll) page.scroll = page.cursor;
  else if (page.cursor >= page.scroll + VISIBLE_ROWS) page.scroll = page.cursor - (VISIBLE_ROWS - 1);
  // Pulls the window back when the list has shrunk, so no blank rows follow the last one. The
  // count test keeps the subtraction from wrapping.
  page.scroll = count <= VISIBLE_ROWS ? 0 : std::min(page.scroll, count - VISIBLE_ROWS);
}

// The cursor keeps its index, not its row: after a reorder it points at whatever now stands there.
// No event is raised.
void set_rows(MenuPage& page, std::vector<MenuRow> rows) {
  page.rows = std::move(rows);
  page.cursor = page.rows.empty() ? 0 : std::min(page.cursor, page.rows.size() - 1);
  apply_window(page);
}

// An empty result means there is nothing to tell the handler, not that nothing changed: a cursor
// can move silently.
std::optional<MenuEvent> apply_input(MenuStack& stack, MenuInput input) {
  MenuPage* page = stack.top();
  if (page == nullptr) return std::nullopt;
  const size_t count = page->rows.size();
  switch (input.kind()) {
    case MenuInputKind::Up:
      if (count == 0) return std::nullopt;
      // Adding count first keeps the unsigned value from wrapping: from row 0 of 5, (0 + 5 - 1) %
      // 5 is 4, the last row. The page keys stop at the ends instead.
      page->cursor = (page->cursor + count - 1) % count;
      return moved(*page);
    case MenuInputKind::Down:
      if (count == 0) return std::nullopt;
      page->cursor = (page->cursor + 1) % count;
      return moved(*page);
    case MenuInputKind::PageUp:
      if (count == 0) return std::nullopt;
      page->cursor = page->cursor > VISIBLE_ROWS ? page->cursor - VISIBLE_ROWS : 0;
      return moved(*page);
    case MenuInputKind::PageDown:
      if (count == 0) return std::nullopt;
      page->cursor = std::min(page->cursor + VISIBLE_ROWS, count - 1);
      return moved(*page);
    case MenuInputKind::Select: {
      if (count == 0) return std::nullopt;
      // Clamped again because handlers get the stack itself and can change rows or cursor
      // directly.
      MenuRow& row = page->rows[std::min(page->cursor, count - 1)];
      MenuEvent e = event_of(MenuEventKind::Activated, page);
      e.row = std::min(page->cursor, count - 1);
      if (row.kind == RowKind::SwitchOff || row.kind == RowKind::SwitchOn) {
        // The switch is flipped in the page before the handler hears of it, so e.on is the new
        // state.
        row.kind = row.kind == RowKind::SwitchOff ? RowKind::SwitchOn : RowKind::SwitchOff;
        e.kind = MenuEventKind::Toggled;
        e.on = row.kind == RowKind::SwitchOn;
      }
      return e;
    }
    case MenuInputKind::Left:
    case MenuInputKind::Right: {
      if (!page->notify) return std::nullopt;
      MenuEvent e = event_of(MenuEventKind::Sideways, page);
      e.right = input.kind() == MenuInputKind::Right;
      return e;
    }
    case MenuInputKind::Back:
      return back(stack);
    case MenuInputKind::Char: {
      if (!page->search) return std::nullopt;
      std::string& text = *page->search;
      // Counts characters, not bytes, so accented text gets the same length as plain text.
      if (rt::utf8_length(text) >= SEARCH_MAX_CHARS) return std::nullopt;
      if (text.empty() && input.ch() == U' ') return std::nullopt;
      rt::append_utf8(text, input.ch());
      return search_changed(*page);
    }
    case MenuInputKind::Erase: {
      // With no text left to erase, the key acts as Back and can close the menu.
      if (!page->search || page->search->empty()) return back(stack);
      std::string& text = *page->search;
      // Steps back over UTF-8 continuation bytes to remove a whole character. For "aé" (61 C3 A9)
      // end goes from 2 to 1, and the erase leaves "a".
      size_t end = text.size() - 1;
      while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
      text.erase(end);
      return search_changed(*page);
    }
  }
  return std::nullopt;
}

// ---- Menus of a runtime ----

bool valid_action_name(std::string_view name) {
  // all_of is true for an empty range, so the empty name needs its own test.
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

rt::Result<size_t> register_menu(Runtime& rt, std::string_view name, std::vector<rt::KeyBinding> bindings,
                                 std::unique_ptr<MenuHandler> handler) {
  auto& slots = rt.menus.slots;
  std::string action = name.empty() ? (slots.empty() ? std::string("menu") : rt::format("menu_{}", slots.size() + 1))
                                    : std::string(name);
  if (!valid_action_name(action))
    return rt::invalid_argument(rt::format("menu `{}`: an action name is lower-case letters, digits and _", action));
  // Both checks come before anything is registered, so a refused menu leaves no action or slot
  // behind.
  if (rt.find_action(action)) return rt::invalid_argument(rt::format("menu `{}`: the action name is taken", action));
  size_t index = slots.size();
  // Captures the index rather than a slot pointer; it stays right because slots are only ever
  // appended here.
  rt.register_action(action, std::move(bindings), [index](ActionContext& ctx) {
    toggle_menu(ctx.rt, index, ctx.now_ms);
    return rt::Status();
  });
  auto slot = std::make_unique<MenuSlot>();
  // Takes the action just registered to be the last in the list, so no other registration may come
  // between.
  slot->action = rt.actions.size() - 1;
  slot->handler = std::move(handler);
  slot->number = static_cast<uint32_t>(index);
  slots.push_back(std::move(slot));
  return index;
}

void push_input(Runtime& rt, size_t slot, MenuInput input) {
  if (slot < rt.menus.slots.size()) rt.menus.slots[slot]->inputs.push_back(input.code);
}

void request_text_prompt(Runtime& rt, std::string title, std::string initial, PromptAnswer answer) {
  rt.menus.prompt_requests.push_back(TextPromptRequest{std::move(title), std::move(initial), std::move(answer)});
}

// A showing prompt counts too, since it has a page on slot 0's stack.
bool any_menu_open(const Runtime& rt) {
  return std::any_of(rt.menus.slots.begin(), rt.menus.slots.end(), [](const auto& s) { return !s->stack.empty(); });
}

bool menus_claim_input(const Runtime& rt, uint64_t now) {
  return std::any_of(rt.menus.slots.begin(), rt.menus.slots.end(),
                     [now](const auto& s) { return !s->stack.empty() || now < s->claim_until_ms; });
}

// Toggling slot 0 while a prompt is up closes the prompt, which is then answered without a text.
void toggle_menu(Runtime& rt, size_t index, uint64_t now) {
  if (index >= rt.menus.slots.size()) return;
  MenuSlot& slot = *rt.menus.slots[index];
  if (!slot.stack.empty()) {
    close_menu(rt, slot, now);
    return;
  }
  if (any_menu_open(rt)) return;  // another menu of this copy is open
  open_menu(rt, slot, now);
}

// True means the action belongs to a menu, even if the toggle did nothing because another menu was
// open.
bool hand_to_menu(Runtime& rt, size_t action, uint64_t now) {
  for (size_t i = 0; i < rt.menus.slots.size(); ++i) {
    if (rt.menus.slots[i]->action == action) {
      toggle_menu(rt, i, now);
      return true;
    }
  }
  return false;
}

void menu_key_step(Runtime& rt, uint64_t now) {
  for (auto& s : rt.menus.slots) {
    MenuSlot& slot = *s;
    if (slot.stack.empty()) continue;
    // A key held when the menu opened counts again once it has been let go.
    // (Eight key states at a time: this runs every tick.)
    for (size_t vk = 0; vk < slot.held_at_open.down.size(); vk += 8) {
      uint64_t held;
      // Copies eight bytes at a time, so the size of down has to be a multiple of eight.
      __builtin_memcpy(&held, &slot.held_at_open.down[vk], 8);
      if (held == 0) continue;
      for (size_t i = 0; i < 8; ++i)
        if (rt.menus.keys.down[vk + i] == 0) slot.held_at_open.down[vk + i] = 0;
    }
    // Called after the releases are noted, so the source sees an up-to-date held_at_open.
    if (rt.menus.input_source) rt.menus.input_source(rt, slot, now);
  }
}

void menu_step(Runtime& rt, uint64_t now) {
  take_prompt_requests(rt, now);
  // Goes by index because a handler may register another menu and grow the vector; the slots are
  // separate heap objects, so the reference stays valid.
  for (size_t i = 0; i < rt.menus.slots.size(); ++i) slot_step(rt, *rt.menus.slots[i], now);
  draw_images(rt);
}

// Drops everything without calling handlers or prompt answers. The slots stay registered, and
// drawing runs once more with empty stacks and an empty image list.
void unload_menus(Runtime& rt) {
  rt.menus.prompt_requests.clear();
  for (auto& s : rt.menus.slots) {
    s->prompt.reset();
    s->stack.clear();
    s->inputs.clear();
    draw_menu(rt, *s);
  }
  rt.menus.images.images.clear();
  draw_images(rt);
}

}  // namespace plinx
