// Outfit Lock's saved data as texts: the store keys and the four mod settings, read into the
// lock's fields and written from them. Pure: texts by key in, fields out, and back; the store
// and settings.toml are reached only by lock_storage.cpp.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mod/lock/lock_state.h"

namespace vestory {

// Texts under their keys, as the store or the mod settings hold them.
using KeyTexts = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view LOCK_KEY_PREFIX = "outfit_lock.";
inline constexpr std::string_view LOCK_ENABLED_KEY = "vestory.lock_enabled";
inline constexpr std::string_view SAVE_DELAY_LABEL = "outfit-lock: delayed save";
inline constexpr uint64_t SAVE_DELAY_MS = 1500;

// The mod settings that settings.toml holds besides the store (keys as the settings take them).
inline constexpr std::string_view SETTING_EXIT_BUFFER = "home_exit_buffer";
inline constexpr std::string_view SETTING_HOME_MODE = "home_switch_mode";
inline constexpr std::string_view SETTING_AUTO_WORKOUT = "auto_workout";
inline constexpr std::string_view SETTING_WORKOUT_MODE = "workout_mode";
inline constexpr std::string_view LOCK_SETTING_KEYS[] = {SETTING_EXIT_BUFFER, SETTING_HOME_MODE, SETTING_AUTO_WORKOUT,
                                                         SETTING_WORKOUT_MODE};

// A list read with the entries that did not read counted (blank entries don't count).
template <class T>
struct ReadList {
  std::vector<T> values;
  size_t skipped = 0;
};
ReadList<HomeSpot> read_homes(std::string_view text);
ReadList<GymSpot> read_gyms(std::string_view text);
// parse_items, with the non-blank parts it could not read counted.
ReadList<OutfitItem> read_items(std::string_view text);

// "both", "home_only", "outside_only"; "equipment_and_gyms", "equipment_only".
std::string_view home_switch_mode_name(HomeSwitchMode mode);
std::string_view workout_trigger_name(WorkoutTrigger trigger);
// The names and their aliases, trimmed and in any case; none for any other text.
std::optional<HomeSwitchMode> parse_home_switch_mode(std::string_view text);
std::optional<WorkoutTrigger> parse_workout_trigger(std::string_view text);

// Bit n = LockSlot n.
uint8_t slot_bits(const LockState& lock);

// The saved fields of `lock` from the store's texts (`outfit_lock.` keys and
// `vestory.lock_enabled`), then the mod settings over them. Every saved field is set, missing
// keys giving their defaults; an unreadable value is skipped on its own and named in `notes`
// (one line each, without the log prefix).
void read_lock_texts(LockState& lock, const KeyTexts& store, const KeyTexts& settings, std::vector<std::string>& notes);

// Every store key the lock writes, in table order, with its text, or none where the key is to
// be removed. `vestory.lock_enabled` is not among them.
std::vector<std::pair<std::string, std::optional<std::string>>> lock_store_texts(const LockState& lock);

// The four mod settings' texts.
std::vector<std::pair<std::string_view, std::string>> lock_setting_texts(const LockState& lock);

// The line logged after a load, without the log prefix.
std::string restored_state_line(const LockState& lock);

}  // namespace vestory
