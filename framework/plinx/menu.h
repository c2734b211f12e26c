// Menus of a runtime: how a menu opens, runs and closes inside the frame tick. The framework
// never interprets a row: the mod's handler gets events and edits the page stack itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plinx/context.h"
#include "framework/plinx/menu_page.h"
#include "framework/plinx/menu_screen.h"
#include "framework/plinx/mod_api.h"
#include "framework/plinx/pad_menu.h"
#include "framework/rt/error.h"
#include "framework/rt/keys.h"

namespace plinx {

inline constexpr uint32_t TEXT_PROMPT_PAGE_ID = 165;
inline constexpr uint64_t MENU_CLAIM_MS = 350;

struct TextPromptRequest {
  std::string title;
  std::string initial;
  PromptAnswer answer;
};

struct TextPrompt {
  std::string title;
  PromptAnswer answer;
  bool finished = false;
  std::optional<std::string> result;
};

struct MenuSlot {
  MenuSlot();
  // Out of line: the handler is destroyed where the library's classes are defined.
  ~MenuSlot();
  MenuSlot(const MenuSlot&) = delete;
  MenuSlot& operator=(const MenuSlot&) = delete;

  std::optional<size_t> action;  // none for the slot made for a text prompt
  std::unique_ptr<MenuHandler> handler;
  MenuStack stack;
  std::vector<uint32_t> inputs;  // pending MenuInput codes
  std::optional<TextPrompt> prompt;
  MenuScreen screen;
  rt::KeySnapshot held_at_open;  // keys already down when the menu opened
  MenuInputBook input_book;      // repeat timers and the like of the keyboard and controller code
  bool was_open = false;
  uint64_t claim_until_ms = 0;
  uint32_t number = 0;  // index among this copy's menus; names its movie
};

// The runtime's menus.
struct Menus {
  std::vector<std::unique_ptr<MenuSlot>> slots;    // registration order
  std::vector<TextPromptRequest> prompt_requests;  // in the order asked; shown one at a time
  ImageLayer images;
  rt::KeySnapshot keys;  // this tick's keyboard snapshot

  // Where the controller code puts the "pad sources: ..." part of the "menu opened" line.
  std::function<std::string(Runtime&)> pad_sources_text;
  // Where the keyboard and controller code turn this tick's input into menu inputs of an open
  // menu (tick step 5), with push_input.
  std::function<void(Runtime&, MenuSlot&, uint64_t now)> input_source;
};

// ---- Menus of a runtime ----

// Lower-case ASCII letters, digits and "_", at least one.
bool valid_action_name(std::string_view name);

// Registers a menu as an action that toggles it. An empty name gives "menu" for the first
// menu, else "menu_" and (menus before it + 1). InvalidArgument (and the handler dropped)
// when the name is not usable or taken. Returns the slot's index.
rt::Result<size_t> register_menu(Runtime& rt, std::string_view name, std::vector<rt::KeyBinding> bindings,
                                 std::unique_ptr<MenuHandler> handler);

// Queues an input for a menu; used by the keyboard and controller code and by tests.
void push_input(Runtime& rt, size_t slot, MenuInput input);

// Asks for one line of text; taken at the start of a menu step with no prompt up.
void request_text_prompt(Runtime& rt, std::string title, std::string initial, PromptAnswer answer);

bool any_menu_open(const Runtime& rt);
// Whether a menu holds the game's controls back (open, or closed less than 350 ms ago).
bool menus_claim_input(const Runtime& rt, uint64_t now);

// The menu's action ran: opens or closes it.
void toggle_menu(Runtime& rt, size_t slot, uint64_t now);
// Tick step 12: an action that belongs to a menu is handed to it; false for any other.
bool hand_to_menu(Runtime& rt, size_t action, uint64_t now);
// Tick step 5: menu key handling.
void menu_key_step(Runtime& rt, uint64_t now);
// Tick step 13: inputs, the prompt's answer, refresh or closing, the claim, drawing.
void menu_step(Runtime& rt, uint64_t now);
// Unloading: drops prompts and pages without telling the handlers, hides, empties the images.
void unload_menus(Runtime& rt);

}  // namespace plinx
