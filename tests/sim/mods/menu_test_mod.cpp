// A small mod for the framework's scenario tests, written against the same interface Vestory
// uses. Its actions stand in for keys the library can't read yet: they feed the open menu
// inputs, ask for a text prompt and put a picture on the image layer; others keep a count in
// the store, answer on a later tick and save a setting.
#include "framework/plinx/mod_api.h"

// The same mod is built under other package names too.
#ifndef PLINX_TEST_MOD_PACKAGE
#define PLINX_TEST_MOD_PACKAGE "plinx-menu-test"
#endif

namespace menu_test_mod {
namespace {

using plinx::MenuEvent;
using plinx::MenuEventKind;
using plinx::MenuId;
using plinx::MenuInput;
using plinx::MenuInputKind;
using plinx::MenuPage;
using plinx::MenuRow;
using plinx::MenuStack;
using plinx::ModContext;
using plinx::RowKind;
using plinx::rt::Status;

constexpr std::string_view EVENT_NAMES[] = {"Activated", "Toggled",    "SearchChanged", "CursorMoved",
                                            "Sideways",  "PageClosed", "MenuClosed"};

class TestMenu : public plinx::MenuHandler {
 public:
  plinx::rt::Result<MenuPage> open(ModContext&) override {
    MenuPage p;
    p.title = "Test menu";
    p.rows = {MenuRow{"Switch", "", "Turns a thing on and off.", RowKind::SwitchOff},
              MenuRow{"Search", "", "A page with a search field.", RowKind::Submenu},
              MenuRow{"Tab\there", "value", "", RowKind::Action}};
    return p;
  }
  Status on_event(ModContext&, MenuStack& stack, const MenuEvent& e) override {
    plinx::rt::logf("test mod: event {} row {} page {}", EVENT_NAMES[static_cast<size_t>(e.kind)], e.row, e.page_id);
    if (e.kind == MenuEventKind::Activated && e.page_id == 0 && e.row == 1) {
      MenuPage p;
      p.title = "Find";
      p.page_id = 5;
      p.notify = true;
      p.search = "";
      stack.push(std::move(p));
    }
    return Status();
  }
  void on_closed(ModContext&) override { plinx::rt::log_line("test mod: closed"); }
};

void input_action(ModContext& ctx, MenuId menu, const char* name, MenuInput input) {
  ctx.register_action(name, {}, [menu, input](ModContext& c) {
    c.push_menu_input(menu, input);
    return Status();
  });
}

void register_mod(ModContext& ctx) {
  auto menu = ctx.register_menu("", {}, std::make_unique<TestMenu>());
  if (!menu) {
    plinx::rt::logf("test mod: {}", menu.error().text());
    return;
  }
  input_action(ctx, *menu, "nav_down", MenuInput::of(MenuInputKind::Down));
  input_action(ctx, *menu, "nav_select", MenuInput::of(MenuInputKind::Select));
  input_action(ctx, *menu, "nav_back", MenuInput::of(MenuInputKind::Back));
  input_action(ctx, *menu, "type_x", MenuInput::character(U'x'));
  ctx.register_action("ask", {}, [](ModContext& c) {
    c.request_text_prompt("Name it", "Sunday", [](ModContext&, std::optional<std::string> answer) {
      plinx::rt::logf("test mod: answer {}", answer ? *answer : std::string("(none)"));
      return Status();
    });
    return Status();
  });
  // Unbound unless the settings bind it: shows when a hotkey of this mod fired.
  ctx.register_action("hello", {}, [](ModContext&) {
    plinx::rt::log_line("test mod: hello from " PLINX_TEST_MOD_PACKAGE);
    return Status();
  });
  // One prompt for the A button, labelled with the package, for two seconds.
  ctx.register_action("prompt", {}, [](ModContext& c) {
    if (!c.set_button_prompt(plinx::PromptButton::A, "Pick " PLINX_TEST_MOD_PACKAGE, "Enter", c.now_ms() + 2000))
      plinx::rt::log_line("test mod: no room for the prompt");
    return Status();
  });
  ctx.register_action("picture", {}, [](ModContext& c) {
    c.show_images({plinx::MenuImage{"pictures/a.png", 700, 120.5f, 200, 100}});
    return Status();
  });
  // A count kept in the store (written back a second after the change) and said in the feed.
  ctx.register_action("count", {}, [](ModContext& c) {
    plinx::ModStore store = c.store();
    int64_t n = store.get_int("test_mod.count").value_or(0) + 1;
    store.set_int("test_mod.count", n);
    c.notify(plinx::rt::format("Count: {}", n));
    return Status();
  });
  // Work for a later tick: half a second from now.
  ctx.register_action("later", {}, [](ModContext& c) {
    c.run_once_after(500, "test mod later", [](ModContext& later) {
      later.notify("Later");
      return Status();
    });
    return Status();
  });
  // The mod's own settings: `[mod]` `greeting` read, `greeted` saved to settings.toml.
  ctx.register_action("greet", {}, [](ModContext& c) -> Status {
    plinx::ModSettingsAccess settings = c.settings();
    c.notify(settings.get_text("greeting").value_or("Hello"));
    PLINX_TRY(settings.set_bool("greeted", true));
    return settings.save();
  });
}

constexpr plinx::ModDefinition DEFINITION{
    {PLINX_TEST_MOD_PACKAGE, "0.0.1", "plinx", "Menus for the framework's scenario tests.", ""},
    &register_mod,
};

}  // namespace
}  // namespace menu_test_mod

const plinx::ModDefinition& plinx::mod_definition() { return menu_test_mod::DEFINITION; }
