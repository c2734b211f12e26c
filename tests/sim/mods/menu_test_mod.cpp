// A small mod for the framework's scenario tests, written against the same interface Vestory
// uses. Its actions stand in for keys the library can't read yet: they feed the open menu
// inputs, ask for a text prompt and put a picture on the image layer; others keep a count in
// the store, answer on a later tick and save a setting. Its two exported commands answer
// other copies on the mod bus.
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

// ---- Events: registered when the settings ask for them, each one received written to the log ----

std::string value_text(const plinx::Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return plinx::rt::format("{}", *i);
  if (const auto* d = std::get_if<double>(&v)) return plinx::rt::format("{}", *d);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "yes" : "no";
  if (const auto* t = std::get_if<std::string>(&v)) return "\"" + *t + "\"";
  const auto* e = std::get_if<plinx::EntityValue>(&v);
  return plinx::rt::format("entity {:#x}/{}", e->address, e->guid);
}

std::string seat_text(const plinx::Seat& s) {
  if (s.role == plinx::Seat::DRIVER) return "driver";
  if (s.role == plinx::Seat::PASSENGER) return plinx::rt::format("passenger {}", s.number);
  return "none";
}

std::string option_text(const std::optional<uint32_t>& v) { return v ? plinx::rt::format("{:#x}", *v) : "none"; }

std::string game_event_text(const plinx::GameEvent& e) {
  using K = plinx::GameEventKind;
  std::string out(plinx::game_event_name(e.kind));
  switch (e.kind) {
    case K::PlayerSpawned:
      return out + plinx::rt::format(" ped {:#x}", e.entity.address);
    case K::PlayerModelChanged:
      return out + plinx::rt::format(" {:016x} -> {:016x}", e.old_model, e.new_model);
    case K::EnteredVehicle:
      return out + plinx::rt::format(" vehicle {:#x} {}", e.entity.address, seat_text(e.seat));
    case K::LeftVehicle:
      return out + " " + seat_text(e.seat);
    case K::SwitchedSeat:
      return out +
             plinx::rt::format(" vehicle {:#x} {} -> {}", e.entity.address, seat_text(e.old_seat), seat_text(e.seat));
    case K::WeaponChanged:
    case K::WantedLevelChanged:
    case K::InteriorChanged:
      return out + " " + option_text(e.old_value) + " -> " + option_text(e.new_value);
    case K::WaypointSet:
    case K::WaypointReached:
      return out + plinx::rt::format(" {} {}", e.x, e.y);
    case K::ZoneEntered:
    case K::ZoneLeft:
      return out + " " + e.zone;
    default:
      return out;
  }
}

void register_events(ModContext& ctx) {
  const auto settings = ctx.settings();
  const bool fail = settings.get_bool("events_fail").value_or(false);
  const auto refuse = [](auto&&...) { return Status(plinx::rt::failed("refused on purpose")); };
  const auto report = [](const Status& s) {
    if (!s.ok()) plinx::rt::logf("test mod: {}", s.error().text());
  };
  if (settings.get_bool("events_game").value_or(false)) {
    if (fail) report(ctx.on_game_event(refuse));
    report(ctx.on_game_event([](ModContext&, const plinx::GameEvent& e) {
      plinx::rt::logf("test mod: game {}", game_event_text(e));
      return Status();
    }));
    report(ctx.add_zone(plinx::Zone::sphere("fountain", {100, 100, 0}, 5)));
    report(ctx.add_zone(plinx::Zone::circle("plaza", 200, 0, 10)));
    report(ctx.add_zone(plinx::Zone::box("garage", {-300, -300, -5}, {-290, -290, 5})));
  }
  if (auto kind = settings.get_text("events_kind")) {
    const auto k = static_cast<uint8_t>(*kind == "" ? 0 : (*kind)[0] - '0');
    if (fail) report(ctx.on_entity_created(k, refuse));
    report(ctx.on_entity_created(k, [](ModContext&, const plinx::EntityRef& e) {
      plinx::rt::logf("test mod: created kind {} at {:#x} guid {:#x}", e.kind, e.address, e.guid);
      return Status();
    }));
    if (fail) report(ctx.on_entity_removed(k, refuse));
    report(ctx.on_entity_removed(k, [](ModContext&, std::optional<uint64_t> model, const plinx::EntityRef& e) {
      plinx::rt::logf("test mod: removed kind {} at {:#x} guid {:#x} model {}", e.kind, e.address, e.guid,
                      model ? plinx::rt::format("{:016x}", *model) : std::string("unknown"));
      return Status();
    }));
  }
  if (auto name = settings.get_text("events_bus")) {
    if (fail) report(ctx.on_bus_event(*name, refuse));
    report(ctx.on_bus_event(*name, [](ModContext&, const plinx::BusEvent& e) {
      std::string values;
      for (const auto& v : e.values) values += " " + value_text(v);
      plinx::rt::logf("test mod: {} got {} from {}:{}", PLINX_TEST_MOD_PACKAGE, e.name, e.sender, values);
      return Status();
    }));
  }
  // Posting: one event with a value of each kind, a burst of numbered ones, a name too long.
  ctx.register_action("post_ping", {}, [](ModContext& c) {
    return c.post_event(
        "ping", {int64_t(7), std::string("hello " PLINX_TEST_MOD_PACKAGE), true, 2.5, plinx::EntityValue{0x1000, 42}});
  });
  ctx.register_action("post_burst", {}, [](ModContext& c) -> Status {
    for (int64_t i = 1; i <= 300; ++i) PLINX_TRY(c.post_event("burst", {i}));
    return Status();
  });
  ctx.register_action("post_long_name", {}, [](ModContext& c) { return c.post_event(std::string(49, 'n'), {}); });
  // Too late: the lists are fixed once the mod has registered itself.
  ctx.register_action("register_late", {}, [](ModContext& c) {
    return c.on_game_event([](ModContext&, const plinx::GameEvent&) { return Status(); });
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
  // Gives its arguments back; fails with the text of its first argument.
  using Values = std::vector<plinx::Value>;
  Status exported = ctx.export_command(
      "echo", 6, [](ModContext&, const Values& args) { return plinx::rt::Result<Values>(args); },
      "Gives its arguments back");
  if (exported.ok())
    exported = ctx.export_command("fail", 6, [](ModContext&, const Values& args) {
      const auto* why = args.empty() ? nullptr : std::get_if<std::string>(&args[0]);
      return plinx::rt::Result<Values>(plinx::rt::Error(plinx::rt::ErrorKind::Failed, why ? *why : "no reason"));
    });
  if (!exported.ok()) plinx::rt::logf("test mod: {}", exported.error().text());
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
  register_events(ctx);
}

constexpr plinx::ModDefinition DEFINITION{
    {PLINX_TEST_MOD_PACKAGE, "0.0.1", "plinx", "Menus for the framework's scenario tests.", ""},
    &register_mod,
};

}  // namespace
}  // namespace menu_test_mod

const plinx::ModDefinition& plinx::mod_definition() { return menu_test_mod::DEFINITION; }
