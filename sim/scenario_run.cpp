/*
 * Plays parsed scenarios against a simulated game and judges what they expect. scenario_command
 * reads and parses the files it is given, then hands each script that parsed to run, which builds
 * a new Runner with a Sim of its own. The Runner takes the steps in file order: commands go to
 * act, which returns a reason to stop or an empty string, and expectations go to check, which
 * tells whether they hold. The first step that goes wrong ends its script with 1. Log and
 * notification expectations see only the window since the last mark, and boot sets a mark too.
 */
#include "sim/scenario_run.h"

#include <algorithm>
#include <cstdarg>
#include <fstream>
#include <map>
#include <sstream>

#include "framework/plinx/storage.h"
#include "sim/capture.h"
#include "sim/library_file.h"

// mingw's stdio takes the C99 formats (%zu, %llu) of GCC's own printf.
#if defined(_WIN32)
#define PRINTF_STYLE gnu_printf
#else
#define PRINTF_STYLE printf
#endif

namespace gamesim::scenario {
namespace {

// One press takes 200 ms of simulated time, 50 held and 150 after, so a type step of 5 keys moves
// the clock on by 1000 ms.
constexpr uint64_t PRESS_DOWN_MS = 50, PRESS_AFTER_MS = 150;
constexpr int VK_SHIFT = 16, VK_CONTROL = 17, VK_ALT = 18;
constexpr uint32_t ADDED_PIECE_VARIANTS = 16;  // what a piece a file adds comes in: 0 to 15
constexpr const char* PRODUCT_PACKAGE = "plinx-outfit-lock";

// A bare name with no file of its own (`also plinx_test_mod`) is the library of that name
// where plinx-sim finds the product, so that one file plays natively and under Wine.
std::string also_library(const std::string& written) {
  // A slash, backslash or dot makes the text a path, and a bare name that opens as a file counts
  // as one too; both come back as written.
  if (written.find_first_of("/\\.") != std::string::npos || std::ifstream(written).good()) return written;
  return library_named(written);
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Carries what one script builds up between its steps: ped names, libraries to load, the window's
// start and how much news has been printed.
class Runner {
 public:
  // game_options() runs while sim_ is being built and reads script_ and options_, so those two
  // have to stay declared before sim_.
  Runner(const Script& script, const RunOptions& options) : script_(script), options_(options), sim_(game_options()) {
    // The printed times count from here, so a script's first step shows 0.000 whatever the
    // simulated clock starts at.
    t0_ = sim_.now_ms();
  }

  int run() {
    for (const Step& step : script_.steps) {
      // Printed before the step is done, so the time is the one the step starts at: 1500 ms after
      // the start shows as 1.500.
      if (!options_.quiet) say("[%10.3f] %s\n", static_cast<double>(sim_.now_ms() - t0_) / 1000.0, step.source.c_str());
      std::string stop;
      // Only one of the two results is set by a step. The other keeps its passing value, so a
      // command can't look like a failed expectation.
      bool held = true;
      if (step.is_expectation()) held = check(step);
      else stop = act(step);
      // News comes out before any stop or failure message, so what the step made the game log
      // stands above the message about it.
      if (!options_.quiet) show_news();
      if (!stop.empty()) {
        say("%s:%u: %s\n", script_.file.c_str(), step.line, stop.c_str());
        return 1;
      }
      if (!held) {
        say("%s:%u: %s: failed\n", script_.file.c_str(), step.line, step.source.c_str());
        show_state(step);
        return 1;
      }
      if (step.is_expectation()) ++held_;
    }
    say("scenario %s: %u expectations held\n", script_.file.c_str(), held_);
    return 0;
  }

 private:
  SimOptions game_options() const {
    // Settings are layered: the defaults, or the caller's game options if given, then the script's
    // own settings text over them. The caller's options are copied, so nothing here changes them
    // for the next script.
    SimOptions o = options_.game != nullptr ? *options_.game : SimOptions{};
    if (script_.settings) o.settings_text = *script_.settings;
    o.game_dir.clear();
    return o;
  }

  // The attribute's 2 and 3 count the hidden this pointer as argument 1: the format is argument 2
  // and its values start at 3.
  void say(const char* format, ...) __attribute__((format(PRINTF_STYLE, 2, 3))) {
    va_list args;
    va_start(args, format);
    std::vfprintf(options_.out, format, args);
    va_end(args);
  }

  // New log lines and notifications since the last step, as they came.
  void show_news() {
    // shown_lines_ is the number already printed: with 5 lines logged and 3 shown, indexes 3 and 4
    // are printed. This counts on the list only growing.
    std::vector<std::string> lines = sim_.log_lines();
    for (; shown_lines_ < lines.size(); ++shown_lines_) say("    %s\n", lines[shown_lines_].c_str());
    std::vector<std::string> notes = sim_.feed().notifications();
    for (; shown_notes_ < notes.size(); ++shown_notes_) say("    notify: %s\n", notes[shown_notes_].c_str());
    std::fflush(options_.out);
  }

  // ---- The game's side ----

  void key_down(const Key& k, bool down) {
    auto set = [&](int vk) { down ? sim_.press(vk) : sim_.release(vk); };
    if (down) {
      // Modifiers go down before the key and come up after it, so the key is never down without
      // them. The comparison with k.vk keeps a key that is itself the modifier from being pressed
      // or released twice.
      if (k.ctrl && k.vk != VK_CONTROL) set(VK_CONTROL);
      if (k.shift && k.vk != VK_SHIFT) set(VK_SHIFT);
      if (k.alt && k.vk != VK_ALT) set(VK_ALT);
      set(k.vk);
    } else {
      set(k.vk);
      if (k.ctrl && k.vk != VK_CONTROL) set(VK_CONTROL);
      if (k.shift && k.vk != VK_SHIFT) set(VK_SHIFT);
      if (k.alt && k.vk != VK_ALT) set(VK_ALT);
    }
  }

  // The clock has to move between down and up, or both would happen at the same simulated moment.
  // The second wait keeps successive presses apart.
  void press(const Key& k) {
    key_down(k, true);
    sim_.advance_ms(PRESS_DOWN_MS);
    key_down(k, false);
    sim_.advance_ms(PRESS_AFTER_MS);
  }

  static std::vector<GameItem> game_items(const std::vector<Item>& items) {
    std::vector<GameItem> out;
    for (const Item& i : items) out.push_back(GameItem{i.piece, i.variant});
    return out;
  }

  // Finding the name isn't enough: peds_ keeps its entries when the world goes off, so the id is
  // also checked against the world. An unknown name and a vanished ped both give nothing.
  std::optional<EntityId> ped(const std::string& name) {
    auto it = peds_.find(name);
    if (it == peds_.end() || !sim_.world().exists(it->second)) return std::nullopt;
    return it->second;
  }

  // The command's first words as written ("player at"), to name it in a message.
  static std::string command_of(const Step& step, size_t words) {
    // Finds the space that ends the last wanted word. For "player at 1 2 3" and 2 words, the first
    // search gives 6, the second starts at 7 and gives 9, and the result is "player at". With
    // fewer words than asked, end becomes npos and the whole source is returned.
    size_t end = 0;
    for (size_t i = 0; i < words && end != std::string::npos; ++i) end = step.source.find(' ', end + (i > 0));
    return step.source.substr(0, end);
  }

  // Does one step; the reason when the file has to stop there.
  std::string act(const Step& step) {
    World& w = sim_.world();
    // Looked up anew for each step, since earlier steps can take the player away or change the
    // ped. A case must test it before using it.
    std::optional<EntityId> player = w.player();
    const std::string no_player = command_of(step, 2) + ": there is no player ped now (player gone, or world off)";
    switch (step.op) {
      case Op::File:
        sim_.files().write(step.path, step.text);
        return {};
      case Op::Settings:
        return {};  // handed over at boot
      case Op::Frame:
        sim_.set_frame_ms(static_cast<uint64_t>(step.number));
        return {};
      case Op::Also:
        // Only noted here; the library is looked for, checked and loaded at the next boot.
        also_.push_back(step.path);
        return {};
      case Op::Boot: {
        // The product's library goes first because unload and reload address it as mod 0. The also
        // libraries follow in the order written.
        std::vector<std::string> libraries = {options_.library};
        for (const std::string& written : also_) {
          std::string path = also_library(written);
          // Every library is checked before load_mods is called, so one bad file stops the script
          // with none of them loaded.
          std::string why = check_library_file(path);
          if (!why.empty()) return "boot: also " + path + ": " + why;
          libraries.push_back(path);
        }
        sim_.load_mods(libraries);
        // The window opens after loading, so lines logged while load_mods runs don't count for the
        // expectations that follow.
        mark();
        return {};
      }
      case Op::Wait:
        sim_.advance_ms(static_cast<uint64_t>(step.number));
        return {};
      case Op::Press:
      case Op::Type:
        for (const Key& k : step.keys) press(k);
        return {};
      case Op::Hold:
        // Needs at least one key in the step and uses only the first. Unlike press, it adds no
        // wait after the release.
        key_down(step.keys[0], true);
        sim_.advance_ms(static_cast<uint64_t>(step.number));
        key_down(step.keys[0], false);
        return {};
      case Op::Unload: {
        // The return code is only shown; a value other than 0 doesn't stop the script.
        int32_t rc = sim_.mod(0).unload();
        if (!options_.quiet) say("    plinx_unload() = %d\n", rc);
        return {};
      }
      case Op::Reload: {
        int32_t rc = sim_.mod(0).unload();
        if (!options_.quiet) say("    plinx_unload() = %d\n", rc);
        sim_.reload_mod(0, options_.library);
        return {};
      }
      case Op::Piece: {
        PieceInfo info;
        info.piece = step.hash;
        info.category = step.category;
        info.parent = step.parent;
        info.name = step.name;
        for (uint32_t v = 0; v < ADDED_PIECE_VARIANTS; ++v) info.variants.push_back(v);
        if (step.sports) info.attributes.push_back(PieceAttribute{SPORTS_KIND, {SPORTS_TAG}});
        sim_.wardrobe().add_piece(std::move(info));
        return {};
      }
      case Op::Name:
        sim_.wardrobe().set_piece_name(step.hash, step.text);
        return {};
      case Op::PlayerModel:
        // A false result means there was no ped to act on, and it becomes the message that stops
        // the script.
        return sim_.switch_player(step.model) ? std::string() : no_player;
      case Op::PlayerWear:
        return sim_.dress_player(game_items(step.items)) ? std::string() : no_player;
      case Op::PlayerEquip: {
        if (!player) return no_player;
        // Three cases reach equip: no list leaves it to the wardrobe, a named list gives its
        // pieces, and a named but empty list is still a list, not the first case. The variants of
        // the strips are dropped.
        std::optional<std::vector<uint32_t>> strips;  // none: the wardrobe's own rules
        if (step.strips_named) {
          strips.emplace();
          for (const Item& i : step.strips) strips->push_back(i.piece);
        }
        // items must hold at least one entry here; only the first is put on.
        sim_.outfits().equip(*player, GameItem{step.items[0].piece, step.items[0].variant}, strips);
        return {};
      }
      case Op::PlayerRemove:
        if (!player) return no_player;
        sim_.outfits().take_off(*player, step.hash);
        return {};
      case Op::PlayerAt:
        if (!player) return no_player;
        w.move(*player, Vec3{step.at.x, step.at.y, step.at.z});
        return {};
      case Op::PlayerGone:
        return sim_.player_gone() ? std::string() : "player gone: there is no player ped to take away";
      case Op::PlayerBack:
        // The world is tested first so that a false from player_back can be reported as the player
        // being there already.
        if (!sim_.world_loaded()) return "player back: the world is off (world on brings the player back)";
        return sim_.player_back() ? std::string() : "player back: the player ped is there already";
      case Op::WorldOff:
        sim_.world_off();
        return {};
      case Op::WorldOn: {
        // The map leads from old entity ids to new ones. If a ped was 7 and the map says 7 to 12,
        // its name now means 12. An id not in the map stays as it was, and ped() decides later
        // whether it still exists.
        std::map<EntityId, EntityId> moved = sim_.world_on();
        for (auto& [name, id] : peds_) {
          auto it = moved.find(id);
          if (it != moved.end()) id = it->second;
        }
        return {};
      }
      case Op::Wanted:
        w.set_wanted_level(static_cast<int32_t>(step.number));
        return {};
      case Op::CutsceneOn:
        w.start_cutscene();
        return {};
      case Op::CutsceneOff:
        w.stop_cutscene();
        return {};
      case Op::Streaming:
        sim_.outfits().set_stream_ms(step.count);
        return {};
      case Op::Mission: {
        std::vector<std::string> names = stock_mission_names();
        // The name is checked before stock_mission is asked for it, and a wrong one stops the
        // script with the list of names that do exist.
        if (std::find(names.begin(), names.end(), step.name) == names.end()) {
          std::string all;
          for (const std::string& n : names) all += (all.empty() ? "" : ", ") + n;
          return "mission: the default world has no mission " + step.name + " (it has " + all + ")";
        }
        sim_.missions().plan(static_cast<uint64_t>(step.number), stock_mission(step.name));
        return {};
      }
      case Op::PedSpawn: {
        if (!sim_.world_loaded()) return "ped: the world is off";
        uint64_t model = step.model != 0 ? step.model : models::STREET_MALE;
        EntityId id = w.spawn_ped(model, Vec3{step.at.x, step.at.y, step.at.z});
        sim_.outfits().wear(id, game_items(step.items));
        // A name used again now means the new ped; the earlier one isn't removed from the world
        // here.
        peds_[step.name] = id;
        return {};
      }
      case Op::Crowd:
        if (!sim_.world_loaded()) return "crowd: the world is off";
        sim_.crowd().gather(static_cast<uint32_t>(step.number));
        return {};
      case Op::PedWalk:
      case Op::MissionRedress: {
        std::optional<EntityId> id = ped(step.name);
        if (!id) return "ped " + step.name + ": not in the world now (world off)";
        // Both commands need the ped to exist now, so they share the lookup. A redress step must
        // have its count set, as the interval is read from it.
        if (step.op == Op::MissionRedress) {
          sim_.missions().redress(*id, game_items(step.items), *step.count);
          return {};
        }
        std::vector<Vec3> route;
        for (const Vec& v : step.route) route.push_back(Vec3{v.x, v.y, v.z});
        sim_.missions().walk(*id, std::move(route));
        return {};
      }
      case Op::PedWear:
      case Op::PedAt:
      case Op::PedGone:
      case Op::PedInterior: {
        std::optional<EntityId> id = ped(step.name);
        if (!id) return "ped " + step.name + ": not in the world now (world off)";
        if (step.op == Op::PedWear) sim_.outfits().wear(*id, game_items(step.items));
        if (step.op == Op::PedAt) w.move(*id, Vec3{step.at.x, step.at.y, step.at.z});
        // A ped's interior step must carry an id. Only the player's version takes a missing id, as
        // outside.
        if (step.op == Op::PedInterior) w.enter_interior(*id, w.interior_with_id(*step.id));
        // The name goes along with the ped, so later steps that use it stop with a message until
        // it is spawned again.
        if (step.op == Op::PedGone) {
          w.remove(*id);
          peds_.erase(step.name);
        }
        return {};
      }
      case Op::PlayerInterior:
        if (!player) return no_player;
        w.enter_interior(*player, step.id ? w.interior_with_id(*step.id) : 0);
        return {};
      case Op::PlayerActivity:
        if (!player) return no_player;
        // The old uses at the player's address end before a new one is added, so an activity
        // replaces the one before. Without an id only the ending happens.
        w.end_scenario_uses(w.address(*player));
        if (step.id) w.add_scenario_use(ScenarioUse{w.address(*player), 1, static_cast<uint32_t>(*step.id)});
        return {};
      case Op::Capture:
        return capture(step.name);
      case Op::Mark:
        mark();
        return {};
      // Expectations don't come here, because run sends them to check. A new command without a
      // case of its own stops the script at this point.
      default:
        return "not a command the runner knows";
    }
  }

  // The screen, the window's notifications and the help messages up, for the gallery.
  std::string capture(const std::string& name) {
    // Without a capture folder the step does nothing and succeeds, so the same script plays with
    // or without captures.
    if (options_.capture_dir.empty()) return {};
    Shown shown{screen(), window_notes(), sim_.feed().help()};
    std::string path = options_.capture_dir + "/" + name + ".json";
    std::string text = shown_json(shown);
    // Binary mode keeps the bytes as they are; text mode on Windows would turn each newline into
    // two characters.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool written = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Closing can fail when buffered data can't be written, so its result counts too. fclose
    // stands first in the condition so that the file is closed even after a short write.
    if (f != nullptr) written = std::fclose(f) == 0 && written;
    if (!written) return "capture " + name + ": can't write " + path;
    if (!options_.quiet) say("    captured %s\n", path.c_str());
    return {};
  }

  void mark() {
    // The window is kept as start positions, not copies: with 12 lines logged now, it begins at
    // index 12. Nothing is deleted, so package() can still search the whole log.
    window_lines_ = sim_.log_lines().size();
    window_notes_ = sim_.feed().notifications().size();
  }

  std::vector<std::string> window_lines() const {
    std::vector<std::string> all = sim_.log_lines();
    // The min keeps the start within the list. If the log were shorter than at the mark, the
    // window would be empty instead of starting past the end.
    return std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(std::min(window_lines_, all.size())),
                                    all.end());
  }
  std::vector<std::string> window_notes() {
    std::vector<std::string> all = sim_.feed().notifications();
    return std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(std::min(window_notes_, all.size())),
                                    all.end());
  }

  // ---- Expectations ----

  static bool same_items(std::vector<GameItem> worn, const std::vector<Item>& want) {
    // Order doesn't matter but repeats do: 5:1, 2:0 equals 2:0, 5:1, while 2:0 twice doesn't equal
    // 2:0 once. Both lists are sorted by piece and then variant, so equal sets line up for the
    // comparison.
    std::vector<GameItem> w = game_items(want);
    auto less = [](const GameItem& a, const GameItem& b) {
      return a.piece != b.piece ? a.piece < b.piece : a.variant < b.variant;
    };
    std::sort(worn.begin(), worn.end(), less);
    std::sort(w.begin(), w.end(), less);
    return worn == w;
  }

  // The package of the product copy, from its start line; the product's when it has none yet.
  std::string package() const {
    // Takes the word after " running ", which is 9 characters long. From "Plinx A running some-mod
    // B (mod 1 of 2)" rest is "some-mod B" and the result "some-mod". The first matching line of
    // the whole log decides, not just the window's.
    for (const std::string& line : sim_.log_lines()) {
      size_t at = line.find(" running ");
      size_t mod = line.find(" (mod 1 of ");
      if (at == std::string::npos || mod == std::string::npos || !contains(line, "Plinx ")) continue;
      std::string rest = line.substr(at + 9, mod - at - 9);
      return rest.substr(0, rest.find(' '));
    }
    return PRODUCT_PACKAGE;
  }
  std::string store_path() const { return "mods/" + package() + "/store.txt"; }

  std::optional<std::string> store_value(const std::string& key) {
    Sandbox& files = sim_.files();
    // A missing store file gives the same answer as a missing key, so expecting no store entry
    // also holds before the file exists.
    if (!files.exists(store_path())) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> pairs;
    plinx::Store::parse(files.read(store_path()), pairs);
    for (const auto& [k, v] : pairs)
      if (k == key) return v;
    return std::nullopt;
  }

  // Judges the state as the last command left it and doesn't move the clock. A script that expects
  // something later needs a wait step first.
  bool check(const Step& step) {
    switch (step.op) {
      case Op::ExpectLog: {
        uint64_t n = 0;
        // Adds 1 for each line that contains the text, however often it occurs in that line. With
        // 3 matching lines, a count of 2 fails and no count passes.
        for (const std::string& l : window_lines()) n += contains(l, step.text);
        if (step.negated) return n == 0;
        return step.count ? n == *step.count : n > 0;
      }
      case Op::ExpectNotify: {
        std::vector<std::string> notes = window_notes();
        // A notification must equal the text in full, whereas a log line only has to contain it.
        uint64_t n = static_cast<uint64_t>(std::count(notes.begin(), notes.end(), step.text));
        return step.count ? n == *step.count : n > 0;
      }
      case Op::ExpectNoNotify:
        return window_notes().empty();
      case Op::ExpectWorn: {
        std::optional<EntityId> p = sim_.world().player();
        // Without a player ped this fails even when the expected list is empty.
        return p && same_items(sim_.outfits().worn(*p), step.items);
      }
      case Op::ExpectPedWorn: {
        std::optional<EntityId> id = ped(step.name);
        return id && same_items(sim_.outfits().worn(*id), step.items);
      }
      case Op::ExpectWanted:
        return sim_.world().wanted_level() == step.number;
      case Op::ExpectScreen:
      case Op::ExpectSelected:
      case Op::ExpectRow:
      case Op::ExpectNoScreen: {
        const Screen* s = screen();
        // Has to come before the null test below, since no menu is a pass for this expectation and
        // a failure for the other three.
        if (step.op == Op::ExpectNoScreen) return s == nullptr;
        if (s == nullptr) return false;
        if (step.op == Op::ExpectScreen) {
          bool found = contains(s->title, step.text) || contains(s->description, step.text);
          for (const ScreenRow& r : s->rows)
            found = found || contains(r.label, step.text) || contains(r.value, step.text);
          return found;
        }
        // The cursor is checked at both ends before it is used as an index, so a screen with no
        // row selected fails the expectation.
        if (step.op == Op::ExpectSelected)
          return s->cursor >= 0 && static_cast<size_t>(s->cursor) < s->rows.size() &&
                 contains(s->rows[static_cast<size_t>(s->cursor)].label, step.text);
        // The first row whose label contains the text decides, and its value must match exactly.
        // With rows "Hat" and "Hat colour", the text "Hat" only ever compares the first.
        for (const ScreenRow& r : s->rows)
          if (contains(r.label, step.text)) return row_value(r) == step.text2;
        return false;
      }
      case Op::ExpectFile:
        return sim_.files().exists(step.path) && contains(sim_.files().read(step.path), step.text);
      case Op::ExpectNoFile:
        return !sim_.files().exists(step.path);
      case Op::ExpectStore: {
        std::optional<std::string> v = store_value(step.text);
        return v && *v == step.text2;
      }
      case Op::ExpectNoStore:
        return !store_value(step.text);
      case Op::ExpectOutfitsReleased:
        return sim_.outfits().leaks().empty() && sim_.outfits().double_releases().empty();
      default:
        return false;
    }
  }

  // Null when no menu is visible, so callers must test it.
  const Screen* screen() { return sim_.ui().visible_menu(); }

  static std::string row_value(const ScreenRow& r) {
    // The row's own value wins over its kind. A row of kind '1' with no value reads as "on", which
    // is what an expect row step has to name.
    if (!r.value.empty()) return r.value;
    if (r.kind == '1') return "on";
    if (r.kind == '0') return "off";
    if (r.kind == 's') return "\xE2\x80\xBA";  // ›
    return {};
  }

  // ---- What was there ----

  std::string items_named(const std::vector<GameItem>& items) {
    if (items.empty()) return "nothing";
    std::string out;
    for (const GameItem& i : items) {
      // A piece the wardrobe doesn't know, or one without a name, is shown by hash alone. Piece
      // 0x1a2b in variant 3 gives "00001a2b:3", or "Hat:3 (00001a2b:3)" if it is named Hat.
      const PieceInfo* info = sim_.wardrobe().find(i.piece);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%08x:%u", i.piece, i.variant);
      if (!out.empty()) out += ", ";
      out += info != nullptr && !info->name.empty() ? info->name + ":" + std::to_string(i.variant) + " (" + buf + ")"
                                                    : std::string(buf);
    }
    return out;
  }

  void show_file(const std::string& path) {
    if (!sim_.files().exists(path)) {
      say("  the file %s: does not exist\n", path.c_str());
      return;
    }
    std::string text = sim_.files().read(path);
    say("  the file %s (%zu bytes):\n", path.c_str(), text.size());
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) say("    %s\n", line.c_str());
  }

  // Prints the window, clothes, wanted level and screen for any failure, then the file, ped or
  // outfit details that only the failed expectation needs.
  void show_state(const Step& step) {
    std::vector<std::string> lines = window_lines();
    say("  log lines of the window (%zu):\n", lines.size());
    for (const std::string& l : lines) say("    %s\n", l.c_str());
    std::vector<std::string> notes = window_notes();
    say("  notifications of the window (%zu):\n", notes.size());
    for (const std::string& n : notes) say("    %s\n", n.c_str());
    if (std::optional<EntityId> p = sim_.world().player())
      say("  the player wears: %s\n", items_named(sim_.outfits().worn(*p)).c_str());
    else say("  the player: no ped now\n");
    if (step.op == Op::ExpectPedWorn) {
      std::optional<EntityId> id = ped(step.name);
      if (id) say("  ped %s wears: %s\n", step.name.c_str(), items_named(sim_.outfits().worn(*id)).c_str());
      else say("  ped %s: not in the world\n", step.name.c_str());
    }
    say("  the wanted level: %d\n", sim_.world().wanted_level());
    if (const Screen* s = screen()) {
      say("  the screen:\n");
      std::istringstream in(s->text_box());
      for (std::string line; std::getline(in, line);) say("    %s\n", line.c_str());
    } else {
      say("  the screen: no menu\n");
    }
    if (step.op == Op::ExpectFile || step.op == Op::ExpectNoFile) show_file(step.path);
    if (step.op == Op::ExpectStore || step.op == Op::ExpectNoStore) show_file(store_path());
    if (step.op == Op::ExpectOutfitsReleased) {
      for (const OutfitStore::Life& l : sim_.outfits().leaks())
        say("  outfit %u: obtained at %llu ms, never released\n", l.number,
            static_cast<unsigned long long>(l.obtained_at));
      for (const OutfitStore::BadRelease& b : sim_.outfits().double_releases())
        say("  outfit %lld: released at %llu ms while not held\n", static_cast<long long>(b.number),
            static_cast<unsigned long long>(b.at));
    }
    std::fflush(options_.out);
  }

  // The script and the options are held by reference, so the caller must keep both alive as long
  // as the Runner.
  const Script& script_;
  const RunOptions& options_;
  Sim sim_;
  uint64_t t0_ = 0;
  std::vector<std::string> also_;
  // The ids can be out of date while the world is off, so steps should go through ped() to read
  // them.
  std::map<std::string, EntityId> peds_;
  size_t window_lines_ = 0, window_notes_ = 0;
  // Separate from the window: printing news doesn't move the window, and a mark doesn't hide news
  // that is still to be printed.
  size_t shown_lines_ = 0, shown_notes_ = 0;
  uint32_t held_ = 0;
};

}  // namespace

int run(const Script& script, const RunOptions& options) {
  Runner runner(script, options);
  return runner.run();
}

// Returns 0 when all went well, 2 when a file can't be read or parsed, and 1 when a script stopped
// or failed. With check set, scripts are parsed and reported but not played.
int scenario_command(const std::vector<std::string>& files, bool check, const RunOptions& options) {
  int status = 0;
  // All files are parsed before the first script plays. A file that can't be used is left out, and
  // the others still run.
  std::vector<Script> scripts;
  for (const std::string& file : files) {
    std::string text;
    std::string why = read_host_file(file, text);
    if (!why.empty()) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), why.c_str());
      status = 2;
      continue;
    }
    Parsed parsed = parse(file, text);
    if (!parsed.script) {
      std::fprintf(stderr, "%s\n", parsed.error.c_str());
      status = 2;
      continue;
    }
    if (check)
      std::fprintf(options.out, "scenario %s: parses (%zu commands)\n", file.c_str(), parsed.script->steps.size());
    else scripts.push_back(std::move(*parsed.script));
  }
  for (const Script& script : scripts) {
    if (!options.quiet) std::fprintf(options.out, "== scenario %s\n", script.file.c_str());
    int rc = run(script, options);
    // The first status other than 0 stays: after a parse error the result is 2 even if a later
    // script fails with 1. The remaining scripts are played either way.
    if (rc != 0 && status == 0) status = rc;
  }
  std::fflush(options.out);
  return status;
}

}  // namespace gamesim::scenario
