/*
 * Plays two scripted sessions in the simulated game and prints what comes of them. The long one
 * drives the menu through DemoSession, which taps keys, lets game time pass, reads the screen back
 * to find rows by label, and throws when the menu is not as expected. Its chapters depend on their
 * order: the Home outfit saved in the second is what the fourth and fifth put back on. The
 * caller's `shown` count is shared by reference throughout, so a log line is printed once,
 * whichever function gets to it.
 */
#include "sim/cli/demo.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "framework/rt/joaat.h"
#include "sim/cli/show.h"

namespace gamesim::cli {
namespace {

// The demo session: Vestory played in the game by keys, the game's own clothing changes
// and the tools' answers. Each step prints what came of it: the log lines, the notifications
// on the game's screen and the menu.
class DemoSession {
 public:
  // `shown` is held by reference, so the caller can go on printing the log where the session left
  // off.
  DemoSession(Sim& sim, size_t& shown) : sim_(sim), shown_(shown) {}

  // A chapter: what it shows, what the player does in it, what to look at.
  void chapter(const char* title, const char* does, const char* look) {
    std::printf("\n######## %d. %s\n#  the player: %s\n#  look at:    %s\n", ++chapters_, title, does, look);
  }
  void say(const std::string& what) { std::printf("== %s\n", what.c_str()); }
  // The log lines and notifications since the last look.
  void look() {
    // Two separate counts mark what has been printed: the caller's for log lines, the session's
    // own noted_ for notifications. Calling this with nothing new prints nothing.
    print_log(sim_, shown_);
    auto notes = sim_.feed().notifications();
    for (; noted_ < notes.size(); ++noted_) std::printf("   [on the game's screen] %s\n", notes[noted_].c_str());
  }
  void wait(uint64_t ms) {
    // The whole interval runs before anything is printed, so a state that lasts only part of it is
    // seen in the log but not in a worn() that follows.
    sim_.advance_ms(ms);
    look();
  }
  // Prints nothing itself; what the key brings about comes out at the next wait or look.
  void tap(int key) { sim_.tap(key, 2, 10); }
  // A menu key, and a moment for the menu to come up.
  void open(int key) {
    tap(key);
    wait(200);
  }
  // Escape `times`, then `ms` of game.
  void back(int times, uint64_t ms) {
    for (int i = 0; i < times; ++i) tap(vk::ESCAPE);
    wait(ms);
  }
  const Screen& screen() {
    const Screen* s = menu_screen(sim_);
    // A hidden menu counts as no menu. Failing here stops the demo at the step that went wrong
    // instead of letting later keys go to the game without a menu.
    if (s == nullptr || !s->visible) throw std::runtime_error("demo: no menu on the game's screen");
    return *s;
  }
  void show_screen() { std::fputs(screen().text_box().c_str(), stdout); }
  // The arrows to the row labelled so (straight to it when it is on screen, else down the
  // page), then Enter. With `prefix`, the first row whose label begins so.
  void choose(const std::string& label, bool prefix = false) {
    // Each round reads the screen afresh and presses one key, since a press can move the cursor
    // and change which rows are on the page. With the cursor on row 4 and the label on row 2 it
    // presses Up twice, then Enter in the third round. The limit of 40 rounds ends the search for
    // a label the page does not have.
    for (int presses = 0; presses < 40; ++presses) {
      const Screen& s = screen();
      int at = -1;
      for (size_t i = 0; i < s.rows.size(); ++i)
        if (at < 0 && (s.rows[i].label == label || (prefix && s.rows[i].label.rfind(label, 0) == 0)))
          at = static_cast<int>(i);
      if (at >= 0 && at == s.cursor) {
        std::printf("== Enter on \"%s\"\n", s.rows[at].label.c_str());
        tap(vk::RETURN);
        wait(100);
        return;
      }
      // A row not on screen leaves `at` at -1, which also means Down, so the page is searched
      // downwards.
      tap(at >= 0 && at < s.cursor ? vk::UP : vk::DOWN);
    }
    throw std::runtime_error("demo: no row \"" + label + "\" on the page \"" + screen().title + "\"");
  }
  // What the player wears, by the game's piece names.
  void worn() {
    // There must be a player in the world: the optional is dereferenced unchecked.
    std::printf("   the player wears: %s\n", piece_names(sim_, sim_.outfits().worn(*sim_.world().player())).c_str());
  }
  void worn(EntityId ped, const std::string& name) {
    std::printf("   %s wears: %s\n", name.c_str(), piece_names(sim_, sim_.outfits().worn(ped)).c_str());
  }
  // The player walks towards `to` at 15 m/s, a step every 250 ms.
  void walk(Vec3 to) {
    EntityId p = *sim_.world().player();
    for (bool there = false; !there;) {
      // 3.75 m in 250 ms gives the 15 m/s. The 45 m walk in the Homes chapter takes about 12
      // steps, or 3 s of game, and the mod runs during it, so its log lines appear along the way.
      there = step_towards(sim_.world(), p, to, 3.75f);
      wait(250);
    }
  }

 private:
  Sim& sim_;
  size_t& shown_;
  size_t noted_ = 0;
  int chapters_ = 0;
};

// The game gets a piece of its wardrobe it did not have in memory yet.
uint32_t demo_piece(Sim& sim, const std::string& name, uint32_t category) {
  PieceInfo info;
  // The id is the hash of the name, the same way demo() looks up the garments it copies categories
  // from.
  info.piece = plinx::rt::joaat(name);
  info.category = category;
  info.variants = {0};
  info.name = name;
  sim.wardrobe().add_piece(info);
  return info.piece;
}

// How many peds other than the player within `radius` m of the player wear a hat.
int hats_near(Sim& sim, float radius) {
  // A piece counts as a hat when its category is one of these.
  constexpr uint32_t HEAD_CATEGORIES[] = {0x119f1244, 0x50fa3613, 0x9925c067, 0xb8f8d0ae, 0xbcc9a791};
  World& w = sim.world();
  EntityId player = *w.player();
  Vec3 at = w.position(player);
  int hats = 0;
  for (EntityId ped : w.entities(build::KIND_PED)) {
    Vec3 p = w.position(ped);
    float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
    // Squares are compared, which saves the root. For 50 m the limit is 2500: a ped 30 m and 40 m
    // off along two axes gives exactly 2500 and still counts.
    if (ped == player || dx * dx + dy * dy + dz * dz > radius * radius) continue;
    for (const GameItem& item : sim.outfits().worn(ped)) {
      const PieceInfo* info = sim.wardrobe().find(item.piece);
      // A worn piece the wardrobe does not know has no category and is passed over.
      if (info && std::find(std::begin(HEAD_CATEGORIES), std::end(HEAD_CATEGORIES), info->category) !=
                      std::end(HEAD_CATEGORIES)) {
        ++hats;
        // One match is enough: the result counts peds, not pieces.
        break;
      }
    }
  }
  return hats;
}

// Does not go through DemoSession::screen(), so it does not itself demand a menu; keys_demo also
// calls it after the Escapes that close one.
void show_screen(Sim& sim, const char* what) {
  std::printf("== %s\n", what);
  std::fputs(screen_text(sim).c_str(), stdout);
}

}  // namespace

void print_log(const Sim& sim, size_t& shown) {
  auto lines = sim.log_lines();
  // With 10 lines in the log and `shown` at 7, this prints three and leaves `shown` at 10.
  for (; shown < lines.size(); ++shown) std::puts(lines[shown].c_str());
}

void keys_demo(Sim& sim, size_t& shown) {
  struct Step {
    const char* what;
    std::vector<int> keys;
  };
  const Step steps[] = {{"F7", {vk::F7}},
                        {"Down, Down", {vk::DOWN, vk::DOWN}},
                        {"Up, Enter", {vk::UP, vk::RETURN}},
                        {"typing \"hat\"", {vk::key_of('h'), vk::key_of('a'), vk::key_of('t')}},
                        {"Escape, Escape", {vk::ESCAPE, vk::ESCAPE}}};
  sim.advance_ms(500);
  print_log(sim, shown);
  for (const Step& step : steps) {
    // The keys of a step are tapped one after another and the screen is printed once, after the
    // last.
    for (int key : step.keys) sim.tap(key, 2, 10);
    print_log(sim, shown);
    show_screen(sim, step.what);
  }
}

void demo(Sim& sim, const std::string& library, size_t& shown) {
  DemoSession d(sim, shown);
  // Gym clothes in the categories of Jason's jacket, jeans and loafers, there from the start.
  auto like = [&](const char* name, const char* of) {
    // The garment named by `of` must already be in the wardrobe, as the result of find is used
    // unchecked.
    return GameItem{demo_piece(sim, name, sim.wardrobe().find(plinx::rt::joaat(of))->category), 0};
  };
  const std::vector<GameItem> gym = {like("GARMENT_S01_GYM_TANK_903", "GARMENT_S01_JACKET_BLUE_109"),
                                     like("GARMENT_S01_GYM_SHORTS_904", "GARMENT_S01_JEANS_NAVY_142"),
                                     like("GARMENT_S01_TRAINERS_905", "GARMENT_S01_LOAFERS_WHITE_171")};
  name_treadmill(sim);
  std::puts(
      "Vestory in the simulated game, tool by tool. How to read it: \"######## N.\" starts a chapter with\n"
      "what the player does and what to look at; \"==\" is what happens next; a box is the menu as the\n"
      "game shows it; \"[on the game's screen]\" a notification; \"wears:\" an outfit by piece name;\n"
      "\"[  seconds]\" a line of the mod's log, with the game time.\n");
  d.say("the game starts; the host has loaded Vestory and calls it every frame");
  d.wait(1500);
  d.worn();

  d.chapter("Outfit Lock: the game changes Jason's clothes, the lock puts them back",
            "F7, Outfit Lock, Clothing Only, Lock Full Outfit; then a mission swaps his jacket",
            "the notifications, and the jacket in \"the player wears\" before and after \"restored (clothing)\"");
  d.say("Jason stands on the beach front; the player presses F7");
  d.open(vk::F7);
  d.show_screen();
  d.choose("Outfit Lock");
  d.show_screen();
  d.choose("Clothing Only");
  d.choose("Lock Full Outfit (Clothing Only)");
  d.show_screen();
  d.say("Escape, Escape: the menu closes, the lock keeps watch");
  d.back(2, 500);
  Mission jacket = stock_mission("jacket");
  // The name is printed before the mission is moved into the plan.
  std::printf("== the game: %s\n", jacket.name.c_str());
  sim.missions().plan(0, std::move(jacket));
  // Only 20 ms pass before the first look, to catch the swapped jacket; the 2.5 s after it give
  // the lock time to put the old one back.
  d.wait(20);
  d.worn();
  d.wait(2500);
  d.worn();

  EntityId player = *sim.world().player();
  // A copy taken before he walks: it is both the spot marked as Home and the target of the way
  // back.
  const Vec3 home = sim.world().position(player);
  d.chapter("Homes: an outfit that goes on when Jason walks back into his Home",
            "marks this spot as a Home, saves his outfit for it and turns Auto-Switch on; walks away and back",
            "\"auto-switch -> Home\" and the jeans coming back in place of the beach mission's shorts");
  d.say("F7 again: Outfit Lock, then its presets; Jason marks this spot as a Home");
  d.open(vk::F7);
  d.choose("Outfit Lock");
  d.choose("Presets, Homes & Gyms");
  d.show_screen();
  d.choose("Add Home Here");
  d.choose("Save Current Outfit as: Home");
  d.choose("Auto-Switch Home <-> Outside");
  d.show_screen();
  d.say("back on the Outfit Lock page the full lock goes off, so what the game puts on stays on");
  d.back(1, 100);
  // The same row that turned the lock on turns it off. Left on, it would undo the beach mission's
  // clothes and Auto-Switch would have nothing to show.
  d.choose("Lock Full Outfit (Clothing Only)");
  d.back(2, 300);
  d.say("Jason walks 45 m down the beach, out of his Home");
  // 45 m is well past the Home's 18 m and its exit buffer.
  d.walk(Vec3{home.x + 45.0f, home.y, home.z});
  Mission beach = stock_mission("beach");
  std::printf("== the game: %s\n", beach.name.c_str());
  sim.missions().plan(0, std::move(beach));
  d.wait(1500);
  d.worn();
  d.say("Jason walks back home: Auto-Switch puts his Home outfit on");
  d.walk(home);
  d.wait(2000);
  d.worn();

  d.chapter("Outfit Layers: socks the game strips for slippers come back under them",
            "F7, Outfit Layers, Enabled; then pulls on socks and slips into slippers",
            "the socks gone from \"the player wears\" and back after \"applying merged outfit\"");
  d.say("F7: Outfit Layers goes on, with free layering and its five rules");
  d.open(vk::F7);
  d.choose("Outfit Layers");
  d.choose("Enabled");
  d.show_screen();
  d.back(2, 1000);
  uint32_t socks = demo_piece(sim, "GARMENT_S01_SOCKS_WOOL_901", 0x7b420f92);
  uint32_t slippers = demo_piece(sim, "GARMENT_S01_SLIPPERS_TERRY_902", 0xd7c6badd);
  d.say("the game's wardrobe: Jason pulls on wool socks ...");
  sim.outfits().equip(player, {socks, 0});
  d.wait(1500);
  d.worn();
  d.say("... and slips into slippers, for which the game strips his socks and shoes");
  sim.outfits().equip(player, {slippers, 0});
  // No game time has passed since the equip, so this shows what the game stripped; the look 1.5 s
  // later shows what Outfit Layers made of it.
  d.worn();
  d.wait(1500);
  d.say("Outfit Layers put the socks back on under the slippers (the shoes stay off)");
  d.worn();

  d.chapter("The workout: a treadmill puts on his Workout outfit, stepping off gives the Home one back",
            "Outfit Layers off; saves gym clothes as his Workout outfit; steps onto a treadmill and off it",
            "\"auto-switch -> Jason Workout\" with the gym tank, then \"workout finished\" and the jeans back");
  d.say("F7: Outfit Layers off again; the game's wardrobe puts Jason in gym clothes, saved as his Workout outfit");
  d.open(vk::F7);
  d.choose("Outfit Layers");
  d.choose("Enabled");
  d.back(1, 100);
  // The preset saves whatever he wears at that moment, so the gym clothes go on just for the
  // saving. His day outfit is kept here and put back once the menu is closed, so that the
  // treadmill has something to change.
  std::vector<GameItem> day = sim.outfits().worn(player);
  sim.outfits().wear(player, gym);
  d.choose("Outfit Lock");
  d.choose("Presets, Homes & Gyms");
  d.choose("Save Current Outfit as: Workout");
  d.back(3, 0);
  sim.outfits().wear(player, day);
  d.wait(1000);
  d.worn();
  d.say("Jason steps onto a treadmill: the game lists him in its active scenario entries");
  step_on_treadmill(sim);
  d.wait(1500);
  d.worn();
  d.say("he steps off; six quiet checks later (2.4 s) the workout is over and his Home outfit goes back on");
  step_off_treadmill(sim);
  // Six checks in 2.4 s is one every 400 ms; 3.5 s leaves about a second for the outfit to change.
  d.wait(3500);
  d.worn();

  d.chapter("The other lead: Jason kept in his Home outfit while Lucia plays",
            "F7, Outfit Lock, Also Apply to the Other Protagonist; the game switches to Lucia, who locks her outfit",
            "a mission changing Jason's clothes, then \"dressing Jason in their Home\" and what \"Jason wears\"");
  d.say("F7: Outfit Lock looks after the other lead too");
  d.open(vk::F7);
  d.choose("Outfit Lock");
  d.choose("Also Apply to the Other Protagonist");
  d.back(2, 300);
  d.say("the game switches to Lucia, 20 m up the beach; Jason stays at his Home as a ped of his own");
  switch_leads(sim);
  d.wait(1500);
  d.worn();
  d.say("Lucia locks her own outfit: F7, Outfit Lock, Lock Full Outfit");
  d.open(vk::F7);
  d.choose("Outfit Lock");
  d.choose("Lock Full Outfit (Clothing Only)");
  d.back(2, 1500);
  // Looked up anew after the switch, because Jason is now a ped of his own; the `player` id from
  // before is not used from here on.
  std::optional<EntityId> jason = other_lead(sim);
  if (!jason) throw std::runtime_error("demo: Jason is not in the world as a ped of his own");
  d.worn(*jason, "Jason");
  std::string redressed = redress_other_lead(sim);
  std::printf("== the game: %s\n", redressed.c_str());
  // The second of three looks at Jason: before the mission, right after it with no game time
  // passed, and 3 s later when the mod has had time to dress him again.
  d.worn(*jason, "Jason");
  d.wait(3000);
  d.worn(*jason, "Jason");

  d.chapter("NPC Slot Unequip: the hats come off a crowd, and go back on",
            "Num 5, Head (Hats & Helmets), Auto-Strip; then Revert All Modified NPCs",
            "\"hats within 50 m\" falling to almost none with Auto-Strip, and rising again after Revert All");
  d.say("the game brings a crowd of 300 around Lucia, walking in and out of 50 m");
  sim.crowd().gather(300);
  // The count is taken three times, before Auto-Strip, with it on and after the revert, and the
  // crowd keeps moving, so compare the trend and not exact numbers.
  d.wait(500);
  std::printf("   hats within 50 m: %d\n", hats_near(sim, 50));
  d.say("Num 5 opens NPC Slot Unequip directly: the Head slot, then Auto-Strip");
  d.open(vk::NUMPAD5);
  d.choose("Head (Hats & Helmets)");
  d.choose("Auto-Strip");
  d.show_screen();
  d.wait(3000);
  std::printf("   hats within 50 m: %d\n", hats_near(sim, 50));
  d.say("Revert All puts the hats back on the changed peds within 250 m and stops Auto-Strip");
  // Matched by its beginning, so the label on the page may carry more text after these words.
  d.choose("Revert All Modified NPCs", true);
  d.wait(500);
  std::printf("   hats within 50 m: %d\n", hats_near(sim, 50));
  d.open(vk::NUMPAD5);

  d.chapter("The reload: the host unloads Vestory and maps a fresh copy, as a hot-reloading host does",
            "nothing: the host does it",
            "\"plinx_unload() = 0\", a second unload refused (1), the fresh copy starting");
  // The pointer is kept so that the second unload goes to this same copy. After load_mod the fresh
  // copy has to be fetched through sim.mod() again.
  ModCopy* copy = sim.mod();
  d.say("the host hot-reloads: it unloads this copy ...");
  std::printf("plinx_unload() = %d\n", copy->unload());
  // Prints what the copy logged while unloading, without letting a frame of the game run in
  // between.
  d.look();
  std::printf("plinx_unload() again = %d\n", copy->unload());
  d.say("... and maps a fresh copy into the same game, which starts anew and runs two seconds");
  sim.load_mod(library);
  d.wait(2000);
  d.say("the game ends: the host unloads the fresh copy");
  std::printf("plinx_unload() = %d\n", sim.mod()->unload());
  d.look();
}

}  // namespace gamesim::cli
