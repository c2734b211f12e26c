// Scenario files: what the game and the player do and what must then be true, one command a
// line. The parser reads a whole file into steps, or names the first line it cannot read as
// "FILE:LINE: message"; nothing of a file that does not parse is run.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gamesim::scenario {

struct Item {
  uint32_t piece = 0;
  uint32_t variant = 0;
  bool operator==(const Item&) const = default;
};

// A key and the modifiers held with it, as Windows virtual keys.
struct Key {
  uint8_t vk = 0;
  bool ctrl = false, shift = false, alt = false;
  bool operator==(const Key&) const = default;
};

enum class Op : uint8_t {
  // The run
  File,      // path, text
  Settings,  // text
  Frame,     // number (ms)
  Boot,
  Wait,  // number (ms)
  Press,
  Type,  // keys: one press each
  Hold,  // key, number (ms)
  Unload,
  Reload,
  Also,     // path
  Capture,  // name: what the game shows now, as NAME.json in the folder --capture names
  // The player and the world
  Piece,         // name, hash, category, parent (0: none), sports
  PlayerModel,   // model
  PlayerWear,    // items
  PlayerEquip,   // items (one), strips
  PlayerRemove,  // hash (the piece)
  PlayerAt,      // at
  PlayerGone,
  PlayerBack,
  WorldOff,
  WorldOn,
  Wanted,  // number
  CutsceneOn,
  CutsceneOff,
  Streaming,  // ms (none: never)
  Mission,    // name, number (ms from now): one of the default world's missions changes the player's clothes
  // Peds
  PedSpawn,        // name, at, model (0: an ordinary passer-by), items
  PedWear,         // name, items
  PedAt,           // name, at
  PedGone,         // name
  PedWalk,         // name, route: the ped walks the points over and over
  MissionRedress,  // name, items, count (every ms): the game's script keeps re-dressing the ped
  Crowd,           // count: peds around the player walking in and out
  // Interiors, activities and gyms
  Name,            // text
  PlayerInterior,  // id (none: outside)
  PlayerActivity,  // text (none: no activity)
  PedInterior,     // name, id
  // Expectations
  Mark,
  ExpectLog,     // text, count (none: some), negated
  ExpectNotify,  // text, count (none: some)
  ExpectNoNotify,
  ExpectWorn,     // items
  ExpectPedWorn,  // name, items
  ExpectWanted,   // number
  ExpectScreen,   // text
  ExpectNoScreen,
  ExpectSelected,  // text
  ExpectRow,       // text (label), text2 (value)
  ExpectFile,      // path, text
  ExpectNoFile,    // path
  ExpectStore,     // text (key), text2 (value)
  ExpectNoStore,   // text (key)
  ExpectOutfitsReleased,
};

struct Vec {
  float x = 0, y = 0, z = 0;
};

struct Step {
  Op op = Op::Boot;
  uint32_t line = 0;
  std::string source;  // the command as written, without its comment
  std::string name;    // a ped's or a piece's name
  std::string path;    // relative to the game's folder ('/' separated), or a library
  std::string text, text2;
  int64_t number = 0;
  std::optional<uint64_t> count;  // expect log N / notify N; streaming MS (none: never)
  std::optional<uint64_t> id;     // interiors: none for outside, and the activity
  bool negated = false;           // expect no log
  uint32_t hash = 0, category = 0, parent = 0;
  bool sports = false;
  bool strips_named = false;  // player equip: a strips list was given
  uint64_t model = 0;
  Vec at;
  std::vector<Vec> route;
  std::vector<Item> items, strips;
  std::vector<Key> keys;
  bool is_expectation() const { return op >= Op::ExpectLog; }
};

struct Script {
  std::string file;
  std::vector<Step> steps;
  std::optional<std::string> settings;  // the settings text the host hands over
  uint32_t expectations = 0;
};

struct Parsed {
  std::optional<Script> script;
  std::string error;  // "FILE:LINE: message" when it does not parse
};

Parsed parse(std::string_view file_name, std::string_view text);

// An item list as the format writes it (hashes in 8 hex digits), "none" when empty.
std::string items_text(const std::vector<Item>& items);

}  // namespace gamesim::scenario
