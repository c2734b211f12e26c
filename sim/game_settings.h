// The game's language table and its settings, with the apply operation that switches language.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/game_image.h"
#include "sim/part.h"

namespace gamesim {

struct GameLanguage {
  uint32_t id;
  bool offered;                      // this edition offers it by itself
  std::array<std::string, 4> names;  // internal name, display name, code, another name
};

// The languages of the game's PC edition.
std::vector<GameLanguage> default_game_languages();

class GameSettings : public GamePart {
 public:
  explicit GameSettings(GameImage& image);
  ~GameSettings();
  GameSettings(const GameSettings&) = delete;
  GameSettings& operator=(const GameSettings&) = delete;

  void set_languages(std::vector<GameLanguage> languages);
  void set_table_present(bool present);
  void set_table_malformed(bool malformed);  // an entry count beyond what a table can hold
  void set_settings_reachable(bool reachable);
  void set_busy(bool busy);

  uint32_t language_id() const;
  void set_language_id(uint32_t id);
  int applies() const { return applies_; }
  void advance(const Frame& frame) override;

 private:
  void write_table();
  bool apply(const uint8_t* copy);

  GameImage& image_;
  std::vector<GameLanguage> languages_;
  std::vector<uint8_t> table_;
  std::vector<uint8_t> entries_;
  uint8_t settings_[0x80] = {};
  bool present_ = true;
  bool malformed_ = false;
  bool reachable_ = true;
  static constexpr int SWITCH_DELAY = 3;  // frames between an accepted apply and the new language
  int pending_frames_ = -1;
  uint32_t pending_id_ = 0;
  int applies_ = 0;
};

}  // namespace gamesim
