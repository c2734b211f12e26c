// Settings texts in a small TOML-like syntax: parsing, value readers, the framework's own
// keys, the mod's settings and writing settings.toml.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/rt/error.h"

namespace plinx::rt {

struct ConfigEntry {
  std::string key;  // lower case: section, a dot, the key
  std::string value;
  // The length of the section header it was read under, a prefix of the key; 0: none.
  uint32_t header = 0;

  // The section as the user wrote its header; without one, the key up to its last dot.
  std::string_view header_section() const;
  // Where it came from is no part of the setting.
  bool operator==(const ConfigEntry& o) const { return key == o.key && value == o.value; }
};

struct ConfigError {
  uint32_t line;
  std::string message;
};

struct ParsedConfig {
  std::vector<ConfigEntry> entries;
  std::vector<ConfigError> errors;
};

ParsedConfig parse_config(std::string_view text);

// (rest of key, value) of one section, in order of first appearance, later values in place.
std::vector<std::pair<std::string, std::string>> section_entries(const std::vector<ConfigEntry>& entries,
                                                                 std::string_view section);

// The last entry with this key (compared ignoring ASCII case).
std::optional<std::string> lookup(const std::vector<ConfigEntry>& entries, std::string_view key);

std::optional<bool> parse_bool(std::string_view text);
std::optional<uint64_t> parse_u64(std::string_view text);
std::optional<float> parse_decimal(std::string_view text, float low, float high);
// XInput button mask of a chord, or the reason it is bad.
Result<uint16_t> parse_chord(std::string_view text);

// Letters, digits, '_', '-' and single dots between non-empty segments.
bool valid_setting_key(std::string_view key);

struct PlinxSettings {
  bool enabled = true;
  bool log_file = true;
  uint64_t model_wait_ms = 5000;
  bool update = true;
  uint64_t profile_ms = 0;
  bool profile_actions = false;
  bool pad_menu = true;
  uint64_t pad_menu_hold_ms = 600;
  uint16_t pad_menu_chord = 0x0022;
  std::string game_language;  // empty: leave the game's language alone
  std::optional<std::string> language;

  bool operator==(const PlinxSettings&) const = default;
};

struct SpeechSettings {
  bool enabled = true;
  bool ambient = true;
  std::string mode = "auto";
  float size = 1.0f;
  float distance = 25.0f;
  float secs = 0.0f;

  bool operator==(const SpeechSettings&) const = default;
};

// One key of [plinx] or [speech]: what it holds, its limits and where a value goes.
struct FrameworkSetting {
  std::string_view section;
  std::string_view key;
  uint64_t max;     // numbers: the largest value (0: not a number)
  float low, high;  // decimals: the bounds (equal: not a decimal)
  // Parses the value into its field; a failure's detail (if any) says why.
  Status (*store)(const FrameworkSetting& self, std::string_view value, PlinxSettings& plinx, SpeechSettings& speech);
};

// Every key read_framework_settings knows, [plinx] first.
std::span<const FrameworkSetting> framework_settings();

// Reads [plinx] and [speech]; unknown keys, bad values and unknown sections become messages.
void read_framework_settings(const std::vector<ConfigEntry>& entries, PlinxSettings& plinx, SpeechSettings& speech,
                             std::vector<std::string>& messages);

// The [mod...] and [keys] entries of a parsed settings.toml; other sections become messages.
std::vector<ConfigEntry> saved_entries(const ParsedConfig& parsed, std::vector<std::string>& messages);

// settings.toml as the mod writes it.
std::string settings_toml_text(const std::vector<ConfigEntry>& saved);

// Each error as "line {}: {}" with the source's prefix.
void collect_errors(const ParsedConfig& parsed, std::string_view prefix, std::vector<std::string>& messages);

// The mod's own settings: keys without the "mod." prefix.
class ModSettings {
 public:
  std::vector<ConfigEntry> effective;
  std::vector<ConfigEntry> saved;

  std::optional<std::string> get_text(std::string_view key) const;
  std::optional<bool> get_bool(std::string_view key) const;
  Status set_text(std::string_view key, std::string_view value);
  Status set_bool(std::string_view key, bool value);
  // Rewrites settings.toml in the mod's folder.
  Status save(std::string_view package) const;
};

inline constexpr std::string_view SETTING_KEY_DETAIL =
    "a setting key (letters, digits, `_`, `-`, dots between sections)";

}  // namespace plinx::rt
