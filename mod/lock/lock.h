// Outfit Lock's operations, by module. Pure decisions take the borrowed LockState; steps that
// call the game, dress, notify or save take the context and the holders, and borrow the lock
// themselves, never across a dressing, a notification or another part's code.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plinx/mod_api.h"
#include "framework/rt/error.h"
#include "mod/holders.h"
#include "mod/lock/lock_state.h"
#include "mod/shared/outfit.h"

namespace vestory {

// ---- classify.cpp: classification ----

// Learns the pieces through the piece index (borrowing the dressing state) and files every
// newly known piece into the lock's caches.
void classify_pieces(plinx::ModContext& ctx, LockState& lock, const SharedDressing& dressing,
                     std::span<const uint32_t> pieces);
void classify_items(plinx::ModContext& ctx, LockState& lock, const SharedDressing& dressing, const ItemList& items);
// A piece in slot_of whose slot is not Hair.
bool is_clothing(const LockState& lock, uint32_t piece);
// False until some piece is known in slot_of: then the clothing-only rules are skipped.
bool knows_slots(const LockState& lock);

// ---- enforce.cpp: the lock tick, targets, snapshots, dressing ----

struct DressRequest {
  ItemList target;
  std::string label;  // an English label word: "full outfit", "clothing", "Home", "Shirts", ...
  bool notify = false;
  bool clear_heat = false;
};

bool is_active(const LockState& lock);
// Each kept category worn now replaces what this model had remembered in it.
void remember_kept(LockState& lock, ModelId model, const ItemList& worn);
// The worn items through the kept-category rule (enforcement's final list).
ItemList with_kept_pieces(const LockState& lock, ModelId model, const ItemList& base, const ItemList& worn);
// The list without its kept-category pieces (a preset put on when nothing is worn).
ItemList without_kept(const LockState& lock, const ItemList& items);
ItemList compose_target(const LockState& lock, const ItemList& worn, const ItemList& wanted, ModelId model);
// The enforcement step's decision for the worn items (classified, like the snapshot or the
// Home Only outfit it compares them with): none, or what to put back with its label.
std::optional<DressRequest> enforcement_plan(const LockState& lock, const CharacterKey& key, ModelId model,
                                             const ItemList& worn);
// True when stored data changed.
bool set_snapshot(plinx::ModContext& ctx, const Holders& h, ModelId model, const ItemList& items);
// The item count, or the read's error (Refused "current outfit has no items").
plinx::rt::Result<size_t> snapshot_current(plinx::ModContext& ctx, const Holders& h);
plinx::rt::Status request_dress(plinx::ModContext& ctx, const Holders& h, DressRequest request);
// The text of "lock.restored"'s {what} for a label word.
std::string label_text(const plinx::ModContext& ctx, std::string_view label);
// True when a dressing was started.
bool lock_tick(plinx::ModContext& ctx, const Holders& h, const plinx::EntityRef& ped, ModelId model,
               const ItemList& worn, uint64_t now);
plinx::rt::Status restore_now(plinx::ModContext& ctx, const Holders& h);

// ---- presets.cpp: characters and presets ----

Character character_of(ModelId model);
CharacterKey character_key(Character character, ModelId model);
std::string_view english_name(Character character);   // "Jason", "Lucia", "this character"
std::string_view preset_name(Preset preset);          // "home", "workout", "outside"
std::string_view preset_english_name(Preset preset);  // "Home", "Workout", "Outside"
// Updates last_character (and the Home state on a change); runs the automatic legacy hand-over.
SeenCharacter identify(plinx::ModContext& ctx, const Holders& h, ModelId model, const ItemList& worn);
ItemList preset_of(const LockState& lock, const CharacterKey& key, Preset preset);
void store_preset(LockState& lock, const CharacterKey& key, Preset preset, ItemList items);
// The who text of notifications and the presets page title; `in_description` for row texts.
std::string who_text(const plinx::ModContext& ctx, std::optional<SeenCharacter> seen, bool in_description);
plinx::rt::Status save_current_as(plinx::ModContext& ctx, const Holders& h, Preset preset);
plinx::rt::Status equip_and_lock(plinx::ModContext& ctx, const Holders& h, Preset preset);
void claim_legacy(plinx::ModContext& ctx, const Holders& h);

// ---- homes.cpp: Homes and the Home / Outside switch ----

float distance(const HomeSpot& home, plinx::Position pos);
bool inside(const HomeSpot& home, plinx::Position pos);
bool beyond(const LockState& lock, const HomeSpot& home, plinx::Position pos);
std::optional<size_t> nearest_containing(const LockState& lock, plinx::Position pos);
std::string homes_text(const LockState& lock, std::optional<plinx::Position> pos);

struct HomeSwitch {
  enum class Kind : uint8_t { Preset, HomeOnlyHome, HomeOnlyPrevious } kind = Kind::Preset;
  Preset preset = Preset::Home;  // Kind::Preset
  ItemList target;
};
// The caller classifies the character's Home and Outside presets first. Nothing when the place
// did not change or there is nothing to put on.
std::optional<HomeSwitch> home_switch(LockState& lock, const SeenCharacter& who, const ItemList& worn,
                                      plinx::Position pos);
// Acts on a switch as the lock tick does (log, snapshot, delayed save, dressing); true when a
// dressing was started.
bool apply_home_switch(plinx::ModContext& ctx, const Holders& h, const HomeSwitch& sw, ModelId model,
                       const ItemList& worn, plinx::Position pos);

struct PlaceOutfit {
  ItemList target;
  std::string label;               // "Home", "Outside", "previous outfit", or the fallback's
  std::optional<HomeState> state;  // the new place; none keeps it
};
// `current` is the place decided last for this character (none: the player's home_state). The
// answer, the fallback too, goes through compose_target with the worn list.
PlaceOutfit place_outfit(LockState& lock, const SeenCharacter& who, const ItemList& worn,
                         std::optional<plinx::Position> pos, PlaceOutfit fallback,
                         std::optional<HomeState> current = std::nullopt);

// Menu edits; each saves at once and shows its notification.
plinx::rt::Status add_or_move_home(plinx::ModContext& ctx, const Holders& h);
void cycle_radius(plinx::ModContext& ctx, const Holders& h, size_t index);
plinx::rt::Status move_home(plinx::ModContext& ctx, const Holders& h, size_t index);
void remove_home(plinx::ModContext& ctx, const Holders& h, size_t index);

// ---- workout.cpp / other_lead.cpp: gyms, workouts and the other protagonist ----

void clear_workouts(LockState& lock, bool mark);
void end_workout_by_hand(LockState& lock, const CharacterKey& key);

// The signs of a workout seen in one tick.
struct Detection {
  bool in_interior = false;
  uint64_t interior = 0;
  std::optional<plinx::Position> position;
  bool activity = false;
  bool in_gym = false;
};

// The name test alone, for a name already lower-cased.
bool workout_name_text(std::string_view lower_name);
// The activity-name test through the table, the cache and the game's name registry.
bool is_workout_name(plinx::GameAccess& game, LockState& lock, uint32_t hash);
bool in_gym(const LockState& lock, const CharacterKey& key, const Detection& detection);
// The ped's interior id: 0 outside, or when the game gives no details or a zero id.
uint64_t interior_id(plinx::ModContext& ctx, const plinx::EntityRef& ped);
// The player's signs of this tick (with the public-gym scan); stores player_gym.
Detection detect(plinx::ModContext& ctx, const Holders& h, const plinx::EntityRef& ped);
bool is_sports_outfit(const LockState& lock, const ItemList& items);
// Whether the game just swapped the character into its gym clothes.
bool gym_swap_seen(const LockState& lock, const ItemList& last_seen, const ItemList& worn, const ItemList& preset);

struct WorkoutResult {
  enum class Kind : uint8_t { Nothing, Start, Enforce, Finished } kind = Kind::Nothing;
  ItemList target;
  WorkoutReason reason = WorkoutReason::Activity;  // Start
  std::string label;                               // Finished: "Home", "locked outfit", ...
  std::optional<HomeState> state;                  // Finished: the new place, none keeps it
};
std::string_view reason_log_name(WorkoutReason reason);
// The workout state machine of one character; `current` is the place decided last for it
// (none: the player's home_state). The Workout preset must be classified.
WorkoutResult workout_step(LockState& lock, const SeenCharacter& who, const ItemList& worn, const Detection& detection,
                           uint8_t dwell_threshold, uint8_t idle_threshold,
                           std::optional<HomeState> current = std::nullopt);
// The menu's gym toggle: marks or unmarks the gym the player stands in.
plinx::rt::Status toggle_gym(plinx::ModContext& ctx, const Holders& h);

// The workout part of the lock tick; nothing decided while no workout behaviour runs.
struct WorkoutOutcome {
  bool decided = false;  // the tick ends here
  bool started = false;  // a dressing was started
  bool in_workout = false;
};
WorkoutOutcome workout_tick_step(plinx::ModContext& ctx, const Holders& h, const SeenCharacter& who,
                                 const plinx::EntityRef& ped, const ItemList& worn);
void reset_other_lead(LockState& lock);

struct OtherDecision {
  ItemList target;
  std::string label;  // "Workout", "Home", "locked outfit", ...
  bool immediate = false;
};
// What the other lead should wear now; none leaves them as they are. Classifies the worn items.
std::optional<OtherDecision> decide_other_target(plinx::ModContext& ctx, const Holders& h, LockState& lock,
                                                 const SeenCharacter& who, const ItemList& worn,
                                                 std::optional<plinx::Position> pos, uint64_t interior, bool activity);
void other_lead_step(plinx::ModContext& ctx, const Holders& h, uint64_t now);

// ---- lock_storage.cpp: the store keys and settings.toml (texts in lock_codec.cpp) ----

// Reads everything saved into the lock and identifies the player's character; true when the
// restored state calls for the shell's "snapshot restored" notification.
bool load_lock_settings(plinx::ModContext& ctx, const Holders& h);
void save_lock_state(plinx::ModContext& ctx, const LockState& lock);
void save_lock_switches_file(plinx::ModContext& ctx, const LockState& lock);
// Saves 1500 ms later unless another change came meanwhile.
void schedule_save(plinx::ModContext& ctx, const Holders& h);
std::string format_homes(const std::vector<HomeSpot>& homes);
std::vector<HomeSpot> parse_homes(std::string_view text);
std::string format_gyms(const std::vector<GymSpot>& gyms);
std::vector<GymSpot> parse_gyms(std::string_view text);

// ---- lock_pages.cpp: pages 10 to 13 ----

inline constexpr uint32_t PAGE_LOCK = 10;
inline constexpr uint32_t PAGE_PRESETS = 11;
inline constexpr uint32_t PAGE_HOMES = 12;
inline constexpr uint32_t PAGE_HOME = 13;

plinx::MenuPage build_lock_page(plinx::ModContext& ctx, const Holders& h, uint32_t page_id);
// Events of pages 10 to 13, but the part switch (page 10 row 0), which the shell handles.
plinx::rt::Status on_lock_event(plinx::ModContext& ctx, const Holders& h, plinx::MenuStack& stack,
                                const plinx::MenuEvent& event);
// The root page's status text for Outfit Lock.
std::string lock_status_text(const plinx::ModContext& ctx, const LockState& lock);

}  // namespace vestory
