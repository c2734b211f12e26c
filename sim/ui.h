// The simulated game's UI movie system (its Scaleform GFx): the movie store at its place in
// the image, the UI root, movie views, the loader that takes movie bytes under a name, movie
// instances whose root the game sets up some frames after creation, scenes under 32-bit keys,
// attaching to the screen and member calls with GFx values. Calls of root.plinx_set are
// decoded into a screen that tests inspect and people read.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/game_image.h"
#include "sim/part.h"

namespace gamesim {

// A GFx value as a member call receives it.
struct GfxArg {
  enum class Type : uint8_t { Undefined, Null, Bool, Int, UInt, Number, String };
  Type type = Type::Undefined;
  std::string text;
  int32_t i = 0;
  uint32_t u = 0;
  double number = 0;
  bool boolean = false;
  bool operator==(const GfxArg&) const = default;
};

struct MemberCall {
  std::string movie;  // the name its bytes were registered under
  uint32_t scene_key = 0;
  std::string member;
  std::vector<GfxArg> args;
  bool locked = false;  // made while holding the movie's lock
};

struct ScreenRow {
  char kind = '0';  // '0' switch off, '1' switch on, 'a' action, 's' submenu
  std::string label;
  std::string value;
  bool operator==(const ScreenRow&) const = default;
};

// What the menu movie shows, from its last root.plinx_set (and root.plinx_hide).
struct Screen {
  bool visible = false;
  std::string title;
  std::optional<std::string> search;  // the sub line shows the search field when set
  std::string counter;
  std::vector<ScreenRow> rows;  // at most ten are drawn
  int32_t cursor = -1;
  std::string description;
  std::string search_label;
  std::string no_matches_label;
  std::vector<GfxArg> set_args;  // the call as it came, for replaying into the real movie

  // A framed text picture of the menu, for people.
  std::string text_box() const;
};

// A JSON string literal of UTF-8 text, appended to out.
void json_string(std::string& out, std::string_view s);

// What the movie test tooling replays: {"calls":[{"member":...,"args":[...]}]}.
std::string calls_json(const std::vector<MemberCall>& calls);

struct Picture {
  std::string path;
  std::string x, y, width, height;  // as sent
};

struct UiOptions {
  bool ui_up = true;      // the UI root exists
  bool loader_up = true;  // the movie loader exists
  std::vector<std::pair<uint32_t, uint32_t>> views = {{1920, 1080}};
  uint32_t slot_capacity = 64;
  uint32_t setup_frames = 3;  // frames from creating an instance until its root is set up
};

// A step of loading that a test makes fail.
enum class UiFault : uint8_t {
  Register,      // the loader refuses the bytes
  Load,          // the loader can't load what it registered
  TakeSlot,      // no free slot when one is taken (the counters still say there is room)
  Create,        // out of memory creating the instance
  SceneExists,   // scene creation finds a scene under the key after all
  SceneMemory,   // out of memory creating the scene
  SceneRefused,  // the game refuses the scene
  Attach,        // out of memory attaching to the screen
  Calls,         // member calls return false
};

class UiSystem : public GamePart {
 public:
  explicit UiSystem(GameImage& image, UiOptions options = {});
  ~UiSystem();
  UiSystem(const UiSystem&) = delete;
  UiSystem& operator=(const UiSystem&) = delete;

  // ---- The game's state ----
  void set_ui_up(bool up);
  void set_loader_up(bool up);
  void set_views(const std::vector<std::pair<uint32_t, uint32_t>>& views);
  void set_slots_used(uint32_t used);  // the store's own counter
  void set_setup_frames(uint32_t frames) { options_.setup_frames = frames; }
  void set_fault(UiFault fault, bool on);
  // The store place holds 0 (no store yet) or points at unreadable memory.
  void remove_store();
  void point_store_at(BadMemory kind);
  // A scene that some earlier copy left behind.
  void add_stale_scene(uint32_t key);

  // Per frame: instances' roots get set up.
  void advance(const Frame& frame) override;

  // ---- Inspection ----
  struct MovieInfo {
    std::string name;
    uint32_t scene_key = 0;
    uint32_t width = 0, height = 0;
    bool set_up = false;
    bool attached = false;
    int32_t slot = -1;
  };
  std::vector<MovieInfo> movies() const;
  std::vector<std::string> registered_names() const;
  const std::vector<MemberCall>& calls() const { return calls_; }
  size_t call_count() const { return calls_.size(); }
  size_t call_count(std::string_view member) const;
  // The screen of the movie registered under `name` (menus: "plinx_menu" alone on the host).
  const Screen* screen(std::string_view name) const;
  // The menu on screen: the first visible screen of a menu movie (each of a mod's menus has its
  // own: "plinx_menu", "plinx_menu_m1", ...); none when no menu is up.
  const Screen* visible_menu() const;
  const std::vector<Picture>* pictures(std::string_view name) const;
  // Calls that broke the movie system's rules (no lock, root not set up, bad arguments...).
  const std::vector<std::string>& protocol_errors() const { return errors_; }
  uint32_t slots_used() const;

 private:
  struct Definition {
    std::string name;
    bool fonts = false;
    bool members = false;
    std::vector<std::string> member_names;
  };
  struct Instance {
    uint8_t* memory = nullptr;  // a page of its own: the game's movie object
    std::string name;
    uint32_t scene_key = 0;
    uint32_t width = 0, height = 0;
    uint32_t frames = 0;
    int32_t slot = -1;
    bool attached = false;
    int lock = 0;
    std::vector<std::string> members;
    Screen screen;
    std::vector<Picture> pictures;
  };

  Instance* instance(uint64_t movie);
  void error(std::string what);
  void write_store();
  void call_member(Instance& movie, std::string_view member, std::vector<GfxArg> args);

  uint64_t scene_find(uint64_t store, uint32_t key);
  uint8_t loader_register(uint64_t loader, const char* name, const build::UiMovieBytes* bytes);
  uint64_t loader_load(uint64_t loader, const char* name);
  int32_t store_take_slot(uint64_t store);
  uint64_t movie_create(uint64_t definition, uint32_t width, uint32_t height);
  uint32_t scene_create(uint64_t store, uint32_t key, const build::UiSceneRequest* req);
  uint8_t screen_attach(uint64_t root, uint64_t movie);
  void movie_lock(uint64_t movie);
  void movie_unlock(uint64_t movie);
  uint8_t movie_invoke(uint64_t movie, const char* path, const build::UiInvokeRequest* req);

  GameImage& image_;
  UiOptions options_;
  uint8_t* store_ = nullptr;  // header, view pointers, views, root and loader objects
  bool store_present_ = true;
  uint32_t slots_used_ = 0;
  std::vector<bool> slot_taken_;
  bool faults_[9] = {};
  std::map<std::string, std::string> registered_;  // name -> bytes
  std::vector<Definition*> definitions_;
  std::vector<Instance*> instances_;
  std::map<uint32_t, uint64_t> scenes_;  // key -> movie (1 for a stale scene)
  std::vector<MemberCall> calls_;
  std::vector<std::string> errors_;
};

// What the loader checks in movie bytes: a GFX file that embeds both fonts and names the
// root's three members in its ActionScript block. Empty when fine, else why not.
std::string check_menu_movie(std::string_view bytes, std::vector<std::string>* members = nullptr);

}  // namespace gamesim
