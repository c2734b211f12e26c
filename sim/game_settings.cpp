/*
 * Keeps a language table and a settings block as raw bytes in the layout given by the build
 * constants, and publishes their addresses in two data places of the game image. The setters
 * change the members and then rewrite the bytes or the place concerned. A language switch comes in
 * through the image's FN_APPLY_SETTINGS entry, which runs apply(); that notes the wanted id, and
 * later calls of advance() count down and write it into the block.
 */
#include "sim/game_settings.h"

#include <cstring>

namespace gamesim {

std::vector<GameLanguage> default_game_languages() {
  return {
      {0, true, {"american", "English", "en", "english"}},
      {1, true, {"french", "French", "fr", "francais"}},
      {2, true, {"german", "German", "de", "deutsch"}},
      {3, true, {"italian", "Italian", "it", "italiano"}},
      {4, true, {"spanish", "Spanish", "es", "espanol"}},
      {5, true, {"brazilian", "Portuguese", "pt-BR", "portugues"}},
      {6, true, {"polish", "Polish", "pl", "polski"}},
      {7, true, {"russian", "Russian", "ru", "russkiy"}},
      {8, true, {"korean", "Korean", "ko", "hangugeo"}},
      {9, true, {"chinese", "Chinese (Traditional)", "zh-TW", "zhongwen"}},
      {10, true, {"japanese", "Japanese", "ja", "nihongo"}},
      {11, true, {"mexican", "Spanish (Mexico)", "es-MX", "latam"}},
      {12, true, {"chinesesimp", "Chinese (Simplified)", "zh-CN", "jiantizhongwen"}},
      {13, false, {"turkish", "Turkish", "tr", "turkce"}},
  };
}

GameSettings::GameSettings(GameImage& image) : image_(image) {
  image_.bind<build::FN_APPLY_SETTINGS, &GameSettings::apply>(this);
  languages_ = default_game_languages();
  write_table();
  // settings_ is a member array, so this address holds for the object's whole life. The table's
  // buffers can move, so write_table() publishes theirs again on each rebuild.
  image_.set_place(build::SETTINGS_PLACE, reinterpret_cast<uint64_t>(settings_));
}

GameSettings::~GameSettings() {
  // Both places are cleared before the buffers go, so the image keeps no pointer to freed memory.
  // The image must outlive this object.
  image_.set_place(build::LANGUAGE_TABLE_PLACE, 0);
  image_.set_place(build::SETTINGS_PLACE, 0);
}

void GameSettings::write_table() {
  table_.assign(16, 0);
  // The extra byte gives data() a real address even when there are no languages.
  entries_.assign(languages_.size() * build::LANG_ENTRY_SIZE + 1, 0);
  for (size_t i = 0; i < languages_.size(); ++i) {
    uint8_t* e = entries_.data() + i * build::LANG_ENTRY_SIZE;
    std::memcpy(e + build::LANG_ENTRY_ID, &languages_[i].id, 4);
    uint32_t offered = languages_[i].offered ? 1 : 0;
    std::memcpy(e + build::LANG_ENTRY_OFFERED, &offered, 4);
    // A name longer than LANG_NAME_SIZE is cut, and one that fills the field has no terminator;
    // shorter ones end in the zeros from assign().
    for (size_t n = 0; n < 4; ++n)
      std::memcpy(e + build::LANG_ENTRY_NAMES + n * build::LANG_NAME_SIZE, languages_[i].names[n].data(),
                  std::min<size_t>(languages_[i].names[n].size(), build::LANG_NAME_SIZE));
  }
  // The malformed table claims 100000 entries while entries_ still holds just the real ones.
  uint32_t count = malformed_ ? 100000 : static_cast<uint32_t>(languages_.size());
  std::memcpy(table_.data() + build::LANG_TABLE_COUNT, &count, 4);
  uint64_t first = reinterpret_cast<uint64_t>(entries_.data());
  std::memcpy(table_.data() + build::LANG_TABLE_ENTRIES, &first, 8);
  image_.set_place(build::LANGUAGE_TABLE_PLACE, present_ ? reinterpret_cast<uint64_t>(table_.data()) : 0);
}

void GameSettings::set_languages(std::vector<GameLanguage> languages) {
  languages_ = std::move(languages);
  write_table();
}
void GameSettings::set_table_present(bool present) {
  present_ = present;
  write_table();
}
void GameSettings::set_table_malformed(bool malformed) {
  malformed_ = malformed;
  write_table();
}
void GameSettings::set_settings_reachable(bool reachable) {
  reachable_ = reachable;
  image_.set_place(build::SETTINGS_PLACE, reachable ? reinterpret_cast<uint64_t>(settings_) : 0);
}
void GameSettings::set_busy(bool busy) {
  uint32_t v = busy ? 1 : 0;
  std::memcpy(settings_ + build::SETTINGS_BUSY, &v, 4);
}

uint32_t GameSettings::language_id() const {
  uint32_t id;
  std::memcpy(&id, settings_ + build::SETTINGS_LANGUAGE, 4);
  return id;
}
void GameSettings::set_language_id(uint32_t id) { std::memcpy(settings_ + build::SETTINGS_LANGUAGE, &id, 4); }

bool GameSettings::apply(const uint8_t* copy) {
  uint32_t busy;
  std::memcpy(&busy, settings_ + build::SETTINGS_BUSY, 4);
  if (busy != 0 || copy == nullptr) return false;
  ++applies_;
  // An apply accepted during a countdown replaces the waiting id and starts the delay again.
  std::memcpy(&pending_id_, copy + build::SETTINGS_LANGUAGE, 4);
  pending_frames_ = SWITCH_DELAY;
  return true;
}

void GameSettings::advance(const Frame&) {
  if (pending_frames_ < 0) return;
  // With a delay of 3, three calls bring the counter to 0 and the fourth writes the id, leaving
  // -1, which means nothing is pending.
  if (pending_frames_-- == 0) set_language_id(pending_id_);
}

}  // namespace gamesim
