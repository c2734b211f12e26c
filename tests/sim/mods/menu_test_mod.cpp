// A small mod for the framework's menu scenario tests, registered through the same interface
// Vestory uses. Its actions stand in for keys the library can't read yet: they feed the open
// menu inputs, ask for a text prompt and put a picture on the image layer.
#include "framework/plinx/menu.h"
#include "framework/plinx/mod_api.h"
#include "framework/plinx/runtime.h"
#include "framework/rt/log.h"

namespace menu_test_mod {
namespace {

using plinx::ActionContext;
using plinx::MenuEvent;
using plinx::MenuEventKind;
using plinx::MenuInput;
using plinx::MenuInputKind;
using plinx::MenuPage;
using plinx::MenuRow;
using plinx::MenuStack;
using plinx::RowKind;
using plinx::rt::Status;

constexpr std::string_view EVENT_NAMES[] = {"Activated", "Toggled",    "SearchChanged", "CursorMoved",
                                            "Sideways",  "PageClosed", "MenuClosed"};

class TestMenu : public plinx::MenuHandler {
 public:
  plinx::rt::Result<MenuPage> open(ActionContext&) override {
    MenuPage p;
    p.title = "Test menu";
    p.rows = {MenuRow{"Switch", "", "Turns a thing on and off.", RowKind::SwitchOff},
              MenuRow{"Search", "", "A page with a search field.", RowKind::Submenu},
              MenuRow{"Tab\there", "value", "", RowKind::Action}};
    return p;
  }
  Status on_event(ActionContext&, MenuStack& stack, const MenuEvent& e) override {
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
  void on_closed(ActionContext&) override { plinx::rt::log_line("test mod: closed"); }
};

void input_action(plinx::Runtime& rt, const char* name, MenuInputKind kind) {
  rt.register_action(name, {}, [kind](ActionContext& ctx) {
    plinx::push_input(ctx.rt, 0, MenuInput::of(kind));
    return Status();
  });
}

void register_mod(plinx::Runtime& rt) {
  plinx::register_menu(rt, "", {}, std::make_unique<TestMenu>());
  input_action(rt, "nav_down", MenuInputKind::Down);
  input_action(rt, "nav_select", MenuInputKind::Select);
  input_action(rt, "nav_back", MenuInputKind::Back);
  rt.register_action("type_x", {}, [](ActionContext& ctx) {
    plinx::push_input(ctx.rt, 0, MenuInput::character(U'x'));
    return Status();
  });
  rt.register_action("ask", {}, [](ActionContext& ctx) {
    plinx::request_text_prompt(ctx.rt, "Name it", "Sunday", [](ActionContext&, std::optional<std::string> answer) {
      plinx::rt::logf("test mod: answer {}", answer ? *answer : std::string("(none)"));
      return Status();
    });
    return Status();
  });
  rt.register_action("picture", {}, [](ActionContext& ctx) {
    ctx.rt.menus.images.images.push_back(plinx::MenuImage{"pictures/a.png", 700, 120.5f, 200, 100});
    return Status();
  });
}

constexpr plinx::ModDefinition DEFINITION{
    {"plinx-menu-test", "0.0.1", "plinx", "Menus for the framework's scenario tests.", ""},
    &register_mod,
};

}  // namespace
}  // namespace menu_test_mod

const plinx::ModDefinition& plinx::mod_definition() { return menu_test_mod::DEFINITION; }
