// The simulated game with the mod loaded: the game image, the world, the host's copy of the
// library and the frame loop.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/bus_memory.h"
#include "sim/crowd.h"
#include "sim/feed.h"
#include "sim/files.h"
#include "sim/game_image.h"
#include "sim/game_settings.h"
#include "sim/host.h"
#include "sim/input.h"
#include "sim/missions.h"
#include "sim/outfits.h"
#include "sim/ui.h"
#include "sim/wardrobe.h"
#include "sim/world.h"

namespace gamesim {

// Unreadable memory the game can present at start, to show the library takes its fallbacks.
enum class Hostile : uint8_t {
  PedPoolUnmapped,     // the ped pool's pointer leads into unmapped memory
  PedPoolGuardPage,    // ... onto a guard page
  PedStorageFreed,     // the ped pool's element storage was decommitted
  PlayerGuardPage,     // the ped factory pointer leads onto a guard page
  CutscenesUnmapped,   // the three cutscene object pointers lead into unmapped memory
  SceneListGuardPage,  // the scene list pointer leads onto a guard page
};

// Which of the game's controller sources the test's pad shows up in.
enum class PadRoute : uint8_t {
  XInput,     // XInput controller 0 (Linux: the simulated xinput1_4.dll)
  GameInput,  // GameInput's gamepad (Linux: the simulated gameinput.dll)
  GamePad,    // the game's own pad 0
};

struct SimOptions {
  uint32_t build_stamp = build::MEASURED_STAMP;  // another value plays a different game build
  ImageOptions image;                            // guard bytes that differ from the measured build's
  WorldOptions world;
  WardrobeOptions wardrobe;
  OutfitOptions outfits;
  UiOptions ui;
  bool default_world = true;  // the player Jason and a few peds, vehicles and buildings around
  std::vector<Hostile> hostile;
  // What lies at the mod bus's fixed addresses when the game starts (free: a fresh process).
  BusAddresses bus_addresses{};
  std::string settings_text;
  std::string game_dir;  // a real folder playing the game's folder, kept; empty: a fresh temporary one
  uint64_t frame_ms = 16;
  InputOptions input;
  // Linux: false takes user32.dll out of the process while this game runs. Windows: true
  // types the keys into the system's keyboard through user32 (loading it); false leaves
  // user32 alone, so a process that has none keeps none.
  bool user32 = true;
#if defined(_WIN32)
  PadRoute pad_route = PadRoute::GamePad;  // the real XInput has no controller to hold
#else
  PadRoute pad_route = PadRoute::XInput;
#endif
};

class Sim {
 public:
  explicit Sim(SimOptions options = {});
  ~Sim();
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;

  GameImage& image() { return *image_; }
  World& world() { return *world_; }
  // The game's clothing: pieces, registries and NPC sets; the outfit store and worn items.
  Wardrobe& wardrobe() { return *wardrobe_; }
  OutfitStore& outfits() { return *outfits_; }
  // The game's missions that change the player's clothes when their moment comes.
  Missions& missions() { return *missions_; }
  // People the game brings around the player, walking in and out.
  Crowd& crowd() { return *crowd_; }
  UiSystem& ui() { return *ui_; }
  MessageFeed& feed() { return *feed_; }
  GameSettings& settings() { return *settings_; }
  // The game's folder on disk, behind the file cells and the file import slots.
  Sandbox& files() { return *files_; }
  InputDevices& input() { return *input_; }

  // Keys (virtual key codes, gamesim::vk): down until released. They reach the library
  // through user32's GetAsyncKeyState (Windows: the system's own, see SimOptions::user32)
  // and the game's keyboard state.
  void press(int virtual_key);
  void release(int virtual_key);
  // Down for `frames` frames, then up for `gap` frames (clear of the hotkey bounce filter).
  void tap(int virtual_key, uint32_t frames = 1, uint32_t gap = 4);
  // The test's pad (on the source of options.pad_route): buttons held until let go.
  void pad_hold(uint16_t buttons);
  void pad_release(uint16_t buttons);
  void move_stick(bool left, int16_t x, int16_t y);
  void set_triggers(uint8_t left, uint8_t right);

  // The host's options for a copy of the library in this game (image base, stamp, settings).
  HostOptions host_options() const;
  // Maps a fresh copy of the library and fills its link record; the copies loaded before go.
  ModCopy& load_mod(std::string library_path = default_library_path());
  // The host runs several mods: a fresh copy of each library, mod i of n in its link record,
  // their hooks chained in this order (the game calls the first copy's hook, each copy goes
  // on into the next one's, the last into the game's own function). Replaces any copies.
  void load_mods(const std::vector<std::string>& library_paths);
  // A fresh copy of this library in place of copy `index`, at its place in the hooks' chain.
  ModCopy& reload_mod(size_t index, std::string library_path);
  // The host stops calling copy `index` without unloading it (a mod it dropped, or one that
  // hangs): from the next frame on the chain of hooks goes around it.
  void pass_over_mod(size_t index);
  ModCopy* mod() { return mods_.empty() ? nullptr : mods_.front().get(); }
  ModCopy& mod(size_t index) { return *mods_.at(index); }
  size_t mod_count() const { return mods_.size(); }

  // Frame by frame: the clock moves on, the game does its part, then calls its (hooked)
  // cheat-input function once.
  void frames(uint32_t n);
  // As many frames as fit `ms`, the last one shorter when it does not divide.
  void advance_ms(uint64_t ms);
  void set_frame_ms(uint64_t ms) { frame_ms_ = ms == 0 ? 1 : ms; }
  uint64_t frame_ms() const { return frame_ms_; }
  uint64_t now_ms() const;
  uint64_t frame_count() const { return frame_count_; }

  // Debug lines since this game started, without the "plinx: " prefix and the line end.
  std::vector<std::string> log_lines() const;
  bool has_log(std::string_view needle) const;

  void apply(Hostile hostile);

  // ---- What the game does with the player and the world ----
  // The player's ped goes (a loading screen, a death), and comes back: a new ped of the same
  // model at the same place and interior, in the same clothes. False when there is no ped to
  // take, or for back when there is one already or no world.
  bool player_gone();
  bool player_back();
  // The main menu: no world, every ped out of the pools; on: they come back as they were, the
  // player with them. world_on answers each ped's entity before and after.
  void world_off();
  std::map<EntityId, EntityId> world_on();
  bool world_loaded() const { return !world_off_; }
  // The game switches characters: the player becomes a ped of this model, dressed as the game
  // dresses it (while the player is away: the one that comes back). False without a player.
  bool switch_player(ModelId model);
  // The game dresses the player, also the one that is away. False without a player.
  bool dress_player(std::vector<GameItem> items);

  // A new part of the game, advanced after the others in every frame.
  void add_part(GamePart& part) { parts_.push_back(&part); }

 private:
  void frame(uint64_t ms);
  void write_pad();
  // A ped out of the world, as it comes back.
  struct AwayPed {
    EntityId was;
    ModelId model = 0;
    Vec3 at;
    uint32_t interior = 0;
    std::vector<GameItem> worn;
    bool dress_as_default = false;
  };
  AwayPed take_out(EntityId ped);
  EntityId bring_back(const AwayPed& ped, bool as_player);
  std::optional<AwayPed> away_player_;
  std::vector<AwayPed> away_peds_;
  bool world_off_ = false;
  SimOptions options_;
  PadInput pad_;
  std::unique_ptr<GameImage> image_;
  std::unique_ptr<World> world_;
  std::unique_ptr<Wardrobe> wardrobe_;
  std::unique_ptr<OutfitStore> outfits_;
  std::unique_ptr<Missions> missions_;
  std::unique_ptr<Crowd> crowd_;
  std::unique_ptr<UiSystem> ui_;
  std::unique_ptr<MessageFeed> feed_;
  std::unique_ptr<GameSettings> settings_;
  std::unique_ptr<Sandbox> files_;
  std::unique_ptr<InputDevices> input_;
  std::vector<GamePart*> parts_;
  std::vector<std::unique_ptr<ModCopy>> mods_;
  std::vector<size_t> passed_over_;  // copies the host no longer calls
  uint64_t frame_ms_;
  uint64_t frame_count_ = 0;
  size_t first_line_ = 0;
};

// The world the demo and scenario tests start from.
void populate_default_world(World& world);
// Everyone in it dressed: the leads in their outfits, the others in pieces of NPC sets.
void dress_default_world(World& world, Wardrobe& wardrobe, OutfitStore& outfits);

}  // namespace gamesim
