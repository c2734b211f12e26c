// The menu screen on the simulated game's UI movie system: loading with its failures, names
// and scene keys, what travels to the movie and when, and the image layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "framework/plinx/menu.h"
#include "framework/plinx/menu_screen.h"
#include "framework/plinx/runtime.h"
#include "framework/rt/engine.h"
#include "framework/rt/link.h"
#include "sim/sim.h"
#include "tests/support/hand_runtime.h"
#include "tests/support/support.h"

using gamesim::GfxArg;
using gamesim::UiFault;
using plinx::MenuEvent;
using plinx::MenuInput;
using plinx::MenuInputKind;
using plinx::MenuPage;
using plinx::MenuRow;
using plinx::MenuStack;
using plinx::ModContext;
using plinx::RowKind;
using plinx::Runtime;
using plinx::rt::Status;

namespace {

const plinx::rt::KeyBinding F7{0, 0, 0, plinx::rt::KEY_F7};
// The scene key of the first copy's first menu; the other keys in these tests are this plus an
// offset.
constexpr uint32_t KEY0 = 0x504C4E58;

// A test mod's menu: opens the page it is given, and lets the test edit the stack.
class PageMenu : public plinx::MenuHandler {
 public:
  explicit PageMenu(MenuPage page) : page_(std::move(page)) {}
  // Returns a copy of the page, so a test that edits the page on the stack doesn't change what the
  // next opening gets.
  plinx::rt::Result<MenuPage> open(ModContext&) override { return page_; }
  Status on_event(ModContext&, MenuStack& stack, const MenuEvent& e) override {
    // Kept so that a test can check that the handler was told nothing, as after a failed load or
    // an unload.
    events.push_back(e);
    return Status();
  }
  MenuPage page_;
  std::vector<MenuEvent> events;
};

// Rows follow a pattern so that each can be recognised on the screen: odd rows have the value
// "on", and the kinds run from 0 to 3 and start over. Row 5 gets "on", "about 5" and kind 1.
MenuPage rows_page(std::string title, size_t n, std::optional<std::string> search = std::nullopt) {
  MenuPage p;
  p.title = std::move(title);
  p.search = std::move(search);
  for (size_t i = 0; i < n; ++i)
    p.rows.push_back(MenuRow{"Row " + std::to_string(i), i % 2 ? "on" : "", "about " + std::to_string(i),
                             static_cast<RowKind>(i % 4)});
  return p;
}

class Screen : public test_support::HandRuntime {
 protected:
  void SetUp() override { start({}); }

  PageMenu& add_menu(MenuPage page, std::vector<plinx::rt::KeyBinding> bindings = {F7}) {
    auto h = std::make_unique<PageMenu>(std::move(page));
    // Taken before the handler moves into the runtime, which owns it from then on; the reference
    // is good as long as the runtime keeps the handler.
    PageMenu& ref = *h;
    EXPECT_TRUE(plinx::register_menu(*rt, "", std::move(bindings), std::move(h)));
    return ref;
  }
  void toggle() { tap(gamesim::vk::F7); }

  gamesim::UiSystem& ui() { return sim->ui(); }
  // A missing screen is reported as a failure and an empty one returned, so the checks that follow
  // fail instead of reading through a null pointer.
  const gamesim::Screen& screen(const char* name = "plinx_menu") {
    const gamesim::Screen* s = ui().screen(name);
    EXPECT_NE(nullptr, s) << name;
    static const gamesim::Screen none;
    return s ? *s : none;
  }
  const gamesim::MemberCall& last_call() {
    static const gamesim::MemberCall none;
    EXPECT_FALSE(ui().calls().empty());
    return ui().calls().empty() ? none : ui().calls().back();
  }
};

std::span<const uint8_t> movie() {
  std::string_view b = plinx::menu_movie_bytes();
  return {reinterpret_cast<const uint8_t*>(b.data()), b.size()};
}

}  // namespace

TEST(MovieNames, NamesAndSceneKeys) {
  using namespace plinx::rt;
  // The arguments are the number of copies, this copy's index and the menu's slot. A lone copy and
  // slot 0 add nothing to the name.
  EXPECT_EQ("plinx_menu", menu_movie_name(1, 0, 0));
  EXPECT_EQ("plinx_menu_m2", menu_movie_name(1, 0, 2));
  EXPECT_EQ("plinx_menu_3", menu_movie_name(4, 3, 0));
  EXPECT_EQ("plinx_menu_3_m1", menu_movie_name(4, 3, 1));
  EXPECT_EQ(KEY0, menu_scene_key(0, 0));
  // The offset is the copy's index plus 8192 per slot, with the slot held at 7, so slot 12 gives 7
  // * 8192 = 57344. It stays within 16 bits, which leaves steps of 0x10000 free for getting past
  // stale scenes.
  EXPECT_EQ(KEY0 + 3 + 8192, menu_scene_key(3, 1));
  EXPECT_EQ(KEY0 + 7 * 8192, menu_scene_key(0, 12)) << "slot numbers above 7 share the seventh";
  EXPECT_EQ(KEY0 + ((9 + 7 * 8192) & 0xFFFF), menu_scene_key(9, 7));
  EXPECT_EQ("plinx_images_2", image_movie_name(2));
  EXPECT_EQ(KEY0 + 258, image_scene_key(2));
}

TEST(MovieCheck, TheSimulatorAcceptsOnlyAMenuMovieWithFontsAndMembers) {
  std::string good(plinx::menu_movie_bytes());
  std::vector<std::string> members;
  EXPECT_EQ("", gamesim::check_menu_movie(good, &members));
  EXPECT_EQ((std::vector<std::string>{"plinx_set", "plinx_hide", "plinx_images"}), members);
  auto with = [&](std::function<void(std::string&)> change) {
    std::string b = good;
    change(b);
    return gamesim::check_menu_movie(b);
  };
  // Both texts must have the same length: otherwise the file would no longer match its header's
  // length, and that complaint could come instead of the expected one. The loop ends because the
  // new text doesn't contain the old one.
  auto rename = [](std::string& b, std::string_view from, std::string_view to) {
    size_t at = b.find(from);
    ASSERT_NE(std::string::npos, at);
    for (; at != std::string::npos; at = b.find(from, at)) b.replace(at, from.size(), to);
  };
  EXPECT_EQ("not a GFX file", with([](std::string& b) { b[0] = 'F'; }));
  EXPECT_EQ("the header's length is not the file's", with([](std::string& b) { b.pop_back(); }));
  EXPECT_EQ("no DefineFont named MenuFontBold",
            with([&](std::string& b) { rename(b, "MenuFontBold", "MenuFontBald"); }));
  EXPECT_EQ("the ActionScript block doesn't name plinx_hide",
            with([&](std::string& b) { rename(b, "plinx_hide", "plinx_hyde"); }));
}

TEST_F(Screen, EveryLoadingStepFailsWithItsText) {
  struct Case {
    const char* failure;
    // options is applied before the simulated game starts and game after it: the broken build
    // guard belongs to the image, while the other failures are set up in a running game.
    std::function<void(gamesim::SimOptions&)> options;
    std::function<void(gamesim::UiSystem&)> game;
    std::string name = "plinx_menu";
  };
  using U = gamesim::UiSystem&;
  // One text can have several causes, such as the UI being down or its store being gone. The name
  // with the NUL byte is given its length of 10, since a plain literal would end there and become
  // "plinx". Of the three unusable views two have a side of 0 and one is 16385 wide.
  std::vector<Case> cases = {
      {"the movie store isn't where this build keeps it",
       [](gamesim::SimOptions& o) { o.image.broken_guards = {plinx::rt::build::GUARD_MOVIE_STORE}; }, nullptr},
      {"the movie store isn't where this build keeps it", nullptr,
       [](U u) { u.point_store_at(gamesim::BadMemory::GuardPage); }},
      {"the game's UI isn't up yet", nullptr, [](U u) { u.set_ui_up(false); }},
      {"the game's UI isn't up yet", nullptr, [](U u) { u.remove_store(); }},
      {"the movie's scene already exists", nullptr, [](U u) { u.add_stale_scene(KEY0); }},
      {"the game's movie store is full", nullptr, [](U u) { u.set_slots_used(64); }},
      {"the game has no movie view to take the UI size from yet", nullptr, [](U u) { u.set_views({}); }},
      {"the game has no movie view to take the UI size from yet", nullptr,
       [](U u) {
         u.set_views({{0, 720}, {16385, 100}, {1280, 0}});
       }},
      {"the game's movie loader isn't up yet", nullptr, [](U u) { u.set_loader_up(false); }},
      {"bad movie name", nullptr, nullptr, std::string("plinx\0menu", 10)},
      {"the game couldn't load the movie", nullptr, [](U u) { u.set_fault(UiFault::Register, true); }},
      {"the game couldn't load the movie", nullptr, [](U u) { u.set_fault(UiFault::Load, true); }},
      {"the movie store had no free slot", nullptr, [](U u) { u.set_fault(UiFault::TakeSlot, true); }},
      {"out of memory", nullptr, [](U u) { u.set_fault(UiFault::Create, true); }},
      {"the movie's scene already exists", nullptr, [](U u) { u.set_fault(UiFault::SceneExists, true); }},
      {"out of memory", nullptr, [](U u) { u.set_fault(UiFault::SceneMemory, true); }},
      {"the game refused the scene", nullptr, [](U u) { u.set_fault(UiFault::SceneRefused, true); }},
  };
  for (const Case& c : cases) {
    gamesim::SimOptions o;
    if (c.options) c.options(o);
    // A new game for each case, so that a stale scene or a fault left by one doesn't fail the
    // next.
    start(o);
    if (c.game) c.game(ui());
    auto r = plinx::rt::load_movie(c.name, movie(), KEY0);
    ASSERT_FALSE(r) << c.failure;
    EXPECT_EQ(c.failure, r.error().detail());
  }
  start({});
  // Two of these views can't be used, one without a size and one 20000 high. Of the other three
  // 2560x1440 is the largest, though it isn't the first.
  ui().set_views({{800, 600}, {0, 0}, {2560, 1440}, {1920, 1080}, {3000, 20000}});
  auto ok = plinx::rt::load_movie("plinx_menu", movie(), KEY0);
  ASSERT_TRUE(ok) << ok.error().debug();
  auto movies = ui().movies();
  ASSERT_EQ(1u, movies.size());
  EXPECT_EQ(2560u, movies[0].width) << "the largest usable view";
  EXPECT_EQ(1440u, movies[0].height);
  EXPECT_EQ(KEY0, movies[0].scene_key);
  EXPECT_EQ(1u, ui().slots_used());
  EXPECT_TRUE(ui().protocol_errors().empty());
}

TEST_F(Screen, AFailedLoadClosesTheMenuForGood) {
  ui().set_ui_up(false);
  PageMenu& h = add_menu(rows_page("Root", 3));
  toggle();
  EXPECT_EQ(1u, count("menu: can't be shown: the game's UI isn't up yet"));
  EXPECT_TRUE(rt->menus.slots[0]->stack.empty());
  EXPECT_EQ(1u, count("menu: closed"));
  ui().set_ui_up(true);
  // The game could show the menu by now, but the failure is remembered: each press logs a refusal
  // and makes no new attempt, so the first message is still counted once.
  for (int i = 0; i < 2; ++i) toggle();
  EXPECT_EQ(2u, count("menu: not opened, it can't be shown (see the earlier `menu:` line)"));
  EXPECT_EQ(1u, count("menu: can't be shown: the game's UI isn't up yet"));
  EXPECT_TRUE(ui().movies().empty());
  EXPECT_TRUE(h.events.empty());
  // A prompt won't show either.
  plinx::request_text_prompt(*rt, "Name", "", [](ModContext&, std::optional<std::string> a) {
    EXPECT_FALSE(a);
    return Status();
  });
  tick();
  EXPECT_EQ(1u, count("text prompt `Name`: not shown, the menu can't be shown"));
}

TEST_F(Screen, StaleScenesPushTheKeyOnAndAllTakenFails) {
  // With the first key taken, loading goes on to the key plus 0x10000 and adds .1 to the movie's
  // name.
  ui().add_stale_scene(KEY0);
  add_menu(rows_page("Root", 2));
  toggle();
  auto movies = ui().movies();
  ASSERT_EQ(1u, movies.size());
  EXPECT_EQ("plinx_menu.1", movies[0].name);
  EXPECT_EQ(KEY0 + 0x10000, movies[0].scene_key);
  EXPECT_TRUE(screen("plinx_menu.1").visible);

  start({});
  // Leaves no free key among 64 steps of 0x10000, after which loading gives up.
  for (uint32_t i = 0; i < 64; ++i) ui().add_stale_scene(KEY0 + i * 0x10000);
  add_menu(rows_page("Root", 2));
  toggle();
  EXPECT_EQ(1u, count("menu: can't be shown: the menu scene already exists"));
}

TEST_F(Screen, LoadsOnceWaitsForTheRootAndShows) {
  ui().set_setup_frames(4);
  add_menu(rows_page("Vestory v0.5.14", 3));
  // The key is set by hand and not with toggle(), so the state can be checked after a single tick,
  // when the movie is loaded but its root isn't set up.
  keys.down[gamesim::vk::F7] = 1;
  tick();
  EXPECT_EQ(1u, count("menu: movie loaded"));
  EXPECT_EQ(0u, count("menu: on screen"));
  EXPECT_EQ(0u, ui().call_count()) << "nothing is called before the root is set up";
  keys.down[gamesim::vk::F7] = 0;
  ticks(4);
  EXPECT_EQ(1u, count("menu: on screen"));
  EXPECT_EQ(1u, count("menu: shown"));
  EXPECT_EQ(1u, count("menu: page \"Vestory v0.5.14\" [en]: Row 0 | Row 1 | Row 2"));
  EXPECT_EQ(1u, ui().call_count("root.plinx_set"));
  auto movies = ui().movies();
  ASSERT_EQ(1u, movies.size());
  EXPECT_TRUE(movies[0].attached);
  EXPECT_EQ(1920u, movies[0].width);

  const gamesim::Screen& s = screen();
  EXPECT_TRUE(s.visible);
  EXPECT_EQ("Vestory v0.5.14", s.title);
  EXPECT_FALSE(s.search);
  EXPECT_EQ("1/3", s.counter);
  // The first character is the row's mark, which follows from its kind: kinds 0, 1 and 2 from
  // rows_page show as 0, 1 and a.
  EXPECT_EQ((std::vector<gamesim::ScreenRow>{{'0', "Row 0", ""}, {'1', "Row 1", "on"}, {'a', "Row 2", ""}}), s.rows);
  EXPECT_EQ(0, s.cursor);
  EXPECT_EQ("about 0", s.description);
  EXPECT_EQ("Search:", s.search_label);
  EXPECT_EQ("No matches", s.no_matches_label);
  for (const auto& c : ui().calls()) EXPECT_TRUE(c.locked) << "every call under the movie's lock";
  EXPECT_TRUE(ui().protocol_errors().empty()) << ui().protocol_errors().front();
  EXPECT_NE(std::string::npos, s.text_box().find("> Row 0")) << s.text_box();
}

TEST_F(Screen, OneCallPerChangeNoneWhileNothingChanges) {
  add_menu(rows_page("Long", 25));
  toggle();
  ASSERT_EQ(1u, ui().call_count());
  size_t calls = ui().call_count();
  ticks(30);
  EXPECT_EQ(calls, ui().call_count()) << "an unchanged page sends nothing";
  for (int i = 0; i < 3; ++i) {
    push(MenuInputKind::Down);
    tick();
    EXPECT_EQ(calls + i + 1, ui().call_count("root.plinx_set")) << "one plinx_set per move";
    EXPECT_EQ(i + 1, screen().cursor);
  }
  // The cursor was on row 3 and each page step is 10, so it lands on row 23, shown as 24/25. The
  // window of ten rows then runs from 14 to 23, with the cursor on its last line, 9.
  push(MenuInputKind::PageDown);
  push(MenuInputKind::PageDown);
  tick();
  EXPECT_EQ(calls + 4, ui().call_count("root.plinx_set")) << "two moves in one tick: one call";
  EXPECT_EQ("24/25", screen().counter);
  EXPECT_EQ(10u, screen().rows.size());
  EXPECT_EQ("Row 14", screen().rows[0].label);
  EXPECT_EQ(9, screen().cursor);
  // A value changed by the handler is sent; a change outside the window is not.
  rt->menus.slots[0]->stack.top()->rows[20].value = "changed";
  tick();
  EXPECT_EQ(calls + 5, ui().call_count("root.plinx_set"));
  EXPECT_EQ("changed", screen().rows[6].value);
  rt->menus.slots[0]->stack.top()->rows[2].value = "hidden";
  tick();
  EXPECT_EQ(calls + 5, ui().call_count("root.plinx_set"));
}

TEST_F(Screen, EmptyPagesSearchLabelsAndCleanedText) {
  MenuPage p = rows_page("Browse\tpieces", 0, std::string("jack"));
  add_menu(p);
  toggle();
  const gamesim::MemberCall& c = last_call();
  // The order is title, search, counter, rows, cursor, description and the two labels. With no
  // rows the counter is 0/0 and the cursor -1, which points at no line.
  ASSERT_EQ(8u, c.args.size());
  EXPECT_EQ("Browse\tpieces", c.args[0].text) << "only rows are cleaned";
  EXPECT_EQ(GfxArg::Type::String, c.args[1].type);
  EXPECT_EQ("jack", c.args[1].text);
  EXPECT_EQ("0/0", c.args[2].text);
  EXPECT_EQ("", c.args[3].text);
  EXPECT_EQ(GfxArg::Type::Int, c.args[4].type);
  EXPECT_EQ(-1, c.args[4].i);
  EXPECT_EQ("", c.args[5].text);
  EXPECT_EQ("No matches", c.args[7].text);
  EXPECT_EQ(1u, count("menu: page \"Browse\tpieces\" [en]: "));
  // What tests/movie/render_screen.mjs replays into the real movie.
  EXPECT_EQ(
      "{\"calls\":[{\"member\":\"plinx_set\",\"args\":[\"Browse\\tpieces\",\"jack\",\"0/0\",\"\",-1,\"\","
      "\"Search:\",\"No matches\"]}]}",
      gamesim::calls_json({c}));

  MenuPage& top = *rt->menus.slots[0]->stack.top();
  plinx::set_rows(top, {MenuRow{"tab\there", "line\nbreak\r", "d", RowKind::Submenu},
                        MenuRow{"odd kind", "", "", static_cast<RowKind>(5)},
                        MenuRow{std::string("nul\0byte", 8), "", "", RowKind::SwitchOff}});
  tick();
  // A row is its mark, label and value with tabs between them, closed by a line break, so a tab or
  // break left inside a text would shift the fields. The odd kind 5 is sent with the mark 1.
  EXPECT_EQ("s\ttab here\tline break \n1\todd kind\t\n0\tnulbyte\t", last_call().args[3].text)
      << "tabs and line breaks become spaces, NUL bytes go";
  EXPECT_EQ("d", last_call().args[5].text);
}

TEST_F(Screen, ClosingHidesOnceAndReopeningReusesTheMovie) {
  add_menu(rows_page("Root", 3));
  toggle();
  // The second press closes the menu. The movie is hidden but stays loaded, which is why reopening
  // logs no second load.
  toggle();
  EXPECT_EQ(1u, ui().call_count("root.plinx_hide"));
  EXPECT_FALSE(screen().visible);
  ticks(10);
  EXPECT_EQ(1u, ui().call_count("root.plinx_hide"));
  toggle();
  EXPECT_EQ(2u, count("menu: shown"));
  EXPECT_EQ(2u, count("menu: page \"Root\" [en]: Row 0 | Row 1 | Row 2"));
  EXPECT_EQ(1u, count("menu: movie loaded"));
  EXPECT_EQ(1u, ui().movies().size());
  EXPECT_EQ(1u, ui().registered_names().size());
  EXPECT_TRUE(screen().visible);
  // A new title logs the page line; the same title does not.
  rt->menus.slots[0]->stack.push(rows_page("Outfit Lock", 6));
  tick();
  EXPECT_EQ(1u, count("menu: page \"Outfit Lock\" [en]: Row 0 | Row 1 | Row 2 | Row 3"));
  push(MenuInputKind::Down);
  tick();
  EXPECT_EQ(1u, count("menu: page \"Outfit Lock\" [en]: Row 0 | Row 1 | Row 2 | Row 3"));
}

TEST_F(Screen, RefusedUpdatesAreLoggedAndNotRetriedNotReadyIsRetried) {
  add_menu(rows_page("Root", 3));
  toggle();
  // The refused call isn't repeated on later ticks, but the page itself has moved on. The next
  // Down therefore sends the cursor at 2, counting both moves, and the screen catches up.
  ui().set_fault(UiFault::Calls, true);
  push(MenuInputKind::Down);
  tick();
  ticks(3);
  EXPECT_EQ(1u, count("menu: the movie didn't take the update"));
  size_t calls = ui().call_count();
  ticks(3);
  EXPECT_EQ(calls, ui().call_count());
  ui().set_fault(UiFault::Calls, false);
  push(MenuInputKind::Down);
  tick();
  EXPECT_EQ(2, screen().cursor);
}

TEST_F(Screen, AttachFailureIsALoadFailure) {
  ui().set_fault(UiFault::Attach, true);
  add_menu(rows_page("Root", 3));
  toggle();
  // Attaching comes after loading, so this line is logged first. The failure is then treated like
  // a failed load: the stack is emptied and nothing is called on the movie.
  EXPECT_EQ(1u, count("menu: movie loaded"));
  EXPECT_EQ(1u, count("menu: can't be shown: out of memory"));
  EXPECT_TRUE(rt->menus.slots[0]->stack.empty());
  EXPECT_EQ(0u, ui().call_count());
}

TEST_F(Screen, SecondCopyAndSecondMenuGetTheirOwnNames) {
  gamesim::HostOptions host;
  host.mod_count = 3;
  host.mod_index = 2;
  start({}, host);
  add_menu(rows_page("First", 1));
  auto h = std::make_unique<PageMenu>(rows_page("Second", 1));
  // No key is bound to this menu, so it is opened by name through queue_push. The first menu stays
  // closed and loads nothing, hence the single movie.
  ASSERT_TRUE(plinx::register_menu(*rt, "other", {}, std::move(h)));
  plinx::queue_push("other");
  ticks(2);
  auto movies = ui().movies();
  ASSERT_EQ(1u, movies.size());
  EXPECT_EQ("plinx_menu_2_m1", movies[0].name);
  EXPECT_EQ(KEY0 + 2 + 8192, movies[0].scene_key);
}

TEST_F(Screen, ImageLayerSendsChangedListsOnlyAndEmptiesOnUnload) {
  add_menu(rows_page("Root", 1));
  ticks(3);
  EXPECT_TRUE(ui().movies().empty()) << "no pictures: the layer is never loaded";
  rt->menus.images.images = {{"a.png", 700, 120.5f, 200, 100}, {"b\tc.png", -3, 0.1f, 1e7f, 2}};
  tick();
  EXPECT_EQ(0u, ui().call_count()) << "its own movie is loaded and waits for its root";
  ticks(3);
  auto movies = ui().movies();
  ASSERT_EQ(1u, movies.size());
  EXPECT_EQ("plinx_images_0", movies[0].name);
  EXPECT_EQ(KEY0 + 256, movies[0].scene_key);
  EXPECT_EQ(1u, ui().call_count("root.plinx_images"));
  // Each picture is a line with its fields parted by tabs, so the tab in a name becomes a space.
  // Numbers are short but have no exponent: 0.1f gives 0.1 and 1e7f gives 10000000.
  EXPECT_EQ("a.png\t700\t120.5\t200\t100\nb c.png\t-3\t0.1\t10000000\t2", last_call().args[0].text);
  ASSERT_EQ(2u, ui().pictures("plinx_images_0")->size());
  ticks(3);
  EXPECT_EQ(1u, ui().call_count("root.plinx_images"));

  toggle();  // the menu shows and unloading hides it
  // Unloading has to clear the screen itself: it sends an empty picture list and one hide call,
  // and empties the menu's stack.
  plinx::unload_menus(*rt);
  EXPECT_EQ(2u, ui().call_count("root.plinx_images"));
  EXPECT_EQ("", last_call().args[0].text);
  EXPECT_TRUE(ui().pictures("plinx_images_0")->empty());
  EXPECT_EQ(1u, ui().call_count("root.plinx_hide"));
  EXPECT_FALSE(screen().visible);
  EXPECT_TRUE(rt->menus.slots[0]->stack.empty());
  auto* h = static_cast<PageMenu*>(rt->menus.slots[0]->handler.get());
  EXPECT_TRUE(h->events.empty()) << "unloading tells the handler nothing";
}

TEST_F(Screen, ImageLayerFailureSwitchesItOffForGood) {
  ui().set_loader_up(false);
  rt->menus.images.images = {{"a.png", 1, 2, 3, 4}};
  tick();
  EXPECT_EQ(1u, count("images: can't be shown: the game's movie loader isn't up yet"));
  ui().set_loader_up(true);
  // A changed list would otherwise be sent, but the layer stays off after its first failure, so
  // nothing is loaded and no second line is logged.
  rt->menus.images.images.push_back({"b.png", 1, 2, 3, 4});
  ticks(3);
  EXPECT_EQ(1u, count("images: can't be shown: the game's movie loader isn't up yet"));
  EXPECT_TRUE(ui().movies().empty());
}
