// Everything Outfit Lock knows: its switches, the locked snapshot, presets, Homes, gyms and
// the caches that classify pieces. One record, shared by the tick task, the menu and the save
// task, borrowed for one step at a time.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/plinx/game_types.h"
#include "framework/plinx/shared.h"
#include "mod/shared/categories.h"
#include "mod/shared/outfit.h"

namespace vestory {

// ---- Characters and presets ----

enum class Character : uint8_t { Jason = 0, Lucia = 1, OtherModel = 2 };

inline constexpr ModelId JASON_MODEL = 0xfbf1dae41545b75dULL;
inline constexpr ModelId LUCIA_MODEL = 0x6b13b6b43f959856ULL;

// "jason", "lucia", or "m" and the model in 16 lower-case hexadecimal digits.
using CharacterKey = std::string;

enum class Preset : uint8_t { Home = 0, Workout = 1, Outside = 2 };
inline constexpr int PRESET_COUNT = 3;

// Indexed by Preset; an empty list is "not saved".
using PresetSet = std::array<ItemList, PRESET_COUNT>;

struct SeenCharacter {
  Character character = Character::OtherModel;
  ModelId model = 0;
  bool operator==(const SeenCharacter&) const = default;
};

// ---- Homes ----

inline constexpr size_t HOMES_MAX = 10;
inline constexpr float HOME_RADIUS_NEW = 18.0f;
inline constexpr float HOME_EXIT_BUFFER_M = 6.0f;
inline constexpr std::array<float, 9> HOME_RADII = {5, 10, 18, 25, 40, 60, 100, 150, 250};

struct HomeSpot {
  float x = 0, y = 0, z = 0;
  float radius = HOME_RADIUS_NEW;
  bool operator==(const HomeSpot&) const = default;
};

enum class HomeState : uint8_t { Outside = 0, Inside = 1, Unknown = 2 };
enum class HomeSwitchMode : uint8_t { Both = 0, HomeOnly = 1, OutsideOnly = 2 };

struct HomeOnlyVisit {
  ItemList home_outfit;      // what Home Only put on
  ItemList previous_outfit;  // what to give back on leaving
};

// ---- Gyms and workouts ----

inline constexpr size_t GYMS_MAX = 10;
inline constexpr float GYM_RADIUS_NEW = 25.0f;

struct GymSpot {
  enum class Kind : uint8_t { Interior, Spot } kind = Kind::Spot;
  uint64_t interior = 0;                               // Interior
  float x = 0, y = 0, z = 0, radius = GYM_RADIUS_NEW;  // Spot
  bool operator==(const GymSpot&) const = default;
};

enum class WorkoutTrigger : uint8_t { EquipmentAndGyms = 0, EquipmentOnly = 1 };
enum class WorkoutReason : uint8_t { Activity = 0, GameGymOutfitSwap = 1, GymInteriorOrSpot = 2 };

struct ActiveWorkout {
  ItemList target;    // the Workout preset as put on
  ItemList previous;  // what to give back
  std::optional<plinx::Position> start;
  WorkoutReason reason = WorkoutReason::Activity;
  uint8_t idle = 0;  // saturating
  uint8_t age = 0;   // saturating
};

struct PlayerGym {
  uint8_t state = 2;  // 0 gym spot, 1 gym interior, 2 no gym
  uint64_t interior = 0;
  std::optional<plinx::Position> position;
};

// ---- The other protagonist ----

struct OtherLeadTracker {
  uint64_t last_run = 0;
  bool seen = false;
  uint32_t seen_handle = 0;
  ItemList last_outfit;
  std::optional<uint64_t> last_apply;
  std::vector<uint64_t> apply_times;
  uint64_t back_off_until = 0;
};

// ---- The record ----

inline constexpr uint8_t SETTLE_TICKS = 4;

struct LockState {
  // Settings.
  bool enabled = true;
  bool full = false;
  bool clothing_only = false;
  std::array<bool, LOCK_SLOT_COUNT> slot_locks{};  // indexed by LockSlot
  bool notify = true;
  bool allow_special = true;
  bool allow_cutscene = true;
  bool clear_heat = false;
  bool other_lead = false;

  // Snapshot and its companions.
  std::optional<OutfitSnapshot> snapshot;
  std::map<CharacterKey, ItemList> lead_outfits;  // only "jason" and "lucia"
  std::map<ModelId, std::map<CategoryHash, ItemList>> kept_memory;
  uint8_t settle_countdown = 0;
  std::optional<ModelId> last_model;
  std::map<uint8_t, ItemList> group_map;  // change-group bit -> pieces worn at the last tick
  uint8_t changed_groups = 0;             // bits 1, 2, 4
  std::optional<uint64_t> last_heat_note;
  std::optional<SeenCharacter> last_character;
  uint64_t save_generation = 0;

  // Presets.
  std::map<CharacterKey, PresetSet> presets;
  PresetSet legacy_presets;  // shared by older versions, not yet handed to an owner

  // Homes.
  std::vector<HomeSpot> homes;  // at most HOMES_MAX
  bool auto_home_outside = false;
  bool home_exit_buffer = true;
  HomeSwitchMode home_switch_mode = HomeSwitchMode::Both;
  HomeState home_state = HomeState::Unknown;
  std::map<CharacterKey, HomeOnlyVisit> home_only_visits;
  size_t selected_home = 0;

  // Gyms and workouts.
  std::vector<GymSpot> gyms;  // at most GYMS_MAX
  bool auto_workout = true;
  WorkoutTrigger workout_trigger = WorkoutTrigger::EquipmentAndGyms;
  std::map<CharacterKey, ActiveWorkout> workouts;
  std::map<CharacterKey, uint8_t> gym_dwell;
  std::map<CharacterKey, bool> manual_marks;
  std::map<CharacterKey, ItemList> last_seen;
  std::set<uint64_t> public_gyms;
  std::optional<std::pair<uint64_t, uint64_t>> last_gym_scan;  // (interior id, ms)
  std::map<uint32_t, bool> workout_names;                      // at most 2048
  PlayerGym player_gym;

  // The other protagonist.
  OtherLeadTracker other;
  std::map<CharacterKey, HomeState> lead_home_states;

  // Classification caches, filled from the piece index; never saved.
  std::map<uint32_t, LockSlot> slot_of;
  std::set<uint32_t> unslotted;
  std::map<uint32_t, CategoryHash> kept_category_of;
  std::set<uint32_t> special_pieces;
  std::set<uint32_t> sports_top_extra;
  std::set<uint32_t> identity_pieces;
  std::map<uint32_t, uint8_t> group_of;
  std::set<uint32_t> sports_pieces;
  size_t index_categories_seen = 0;  // the piece index's category map size at the last copy
  size_t index_sports_seen = 0;      // and its sports set size
};

using SharedLock = plinx::Shared<LockState>;

}  // namespace vestory
