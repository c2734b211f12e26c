/*
 * Switches the game to the language named in a setting, as a small state machine called once per
 * tick. An attempt checks the build once, reads the game's language table, finds the entry whose
 * name matches and has the game apply an altered copy of its settings. Once a switch has been
 * asked for, later attempts just look whether the game now runs in that language. GameLanguageStep
 * carries the progress from call to call, and after finished is set a call returns at once.
 */
#include "framework/plinx/game_language.h"

#include <array>
#include <optional>
#include <vector>

#include "framework/rt/build.h"
#include "framework/rt/command.h"
#include "framework/rt/link.h"
#include "framework/rt/log.h"
#include "framework/rt/utf8.h"

namespace plinx {
namespace {

namespace build = rt::build;

// Both limits below count attempts, so their durations depend on this value: 120 * 500 ms is 60 s
// and 600 * 500 ms is 300 s.
constexpr uint64_t ATTEMPT_EVERY_MS = 500;
constexpr uint32_t TABLE_TRIES = 120;  // a minute
constexpr uint32_t BUSY_TRIES = 600;   // five minutes

struct Language {
  uint32_t id;
  bool offered;
  std::array<std::string, build::LANG_NAME_COUNT> names;
};

// A name: up to 64 printable ASCII characters, NUL-padded; one of 64 fills the field.
std::optional<std::string> read_name(rt::ReadableCache& cache, uint64_t at) {
  if (!cache.is_readable(at, build::LANG_NAME_SIZE)) return std::nullopt;
  // The whole field was found readable, so its bytes are loaded directly. Each is copied into c
  // once, so the value tested is the value appended even if the game writes to it meanwhile.
  const auto* p = reinterpret_cast<const volatile char*>(at);
  std::string out;
  for (uint32_t i = 0; i < build::LANG_NAME_SIZE; ++i) {
    char c = p[i];
    if (c == 0) return out;
    // Rejects bytes from 0x80 up whether char is signed or not: they are either negative or above
    // 0x7e.
    if (c < 0x20 || c > 0x7e) return std::nullopt;
    out += c;
  }
  return out;
}

// All or nothing: one unreadable field or malformed name rejects the whole table, and the caller
// tries again at its next attempt.
std::optional<std::vector<Language>> read_table(rt::ReadableCache& cache) {
  uint64_t base = cache.game_base();
  auto table = cache.read<uint64_t>(base + build::LANGUAGE_TABLE_PLACE);
  if (!table || *table == 0) return std::nullopt;
  auto count = cache.read<uint32_t>(*table + build::LANG_TABLE_COUNT);
  auto entries = cache.read<uint64_t>(*table + build::LANG_TABLE_ENTRIES);
  // A count of zero or one above the limit is treated like a table that is not there yet.
  if (!count || !entries || *count == 0 || *count > build::LANG_MAX_ENTRIES) return std::nullopt;
  std::vector<Language> out;
  for (uint32_t i = 0; i < *count; ++i) {
    uint64_t e = *entries + uint64_t{i} * build::LANG_ENTRY_SIZE;
    auto id = cache.read<uint32_t>(e + build::LANG_ENTRY_ID);
    auto offered = cache.read<uint32_t>(e + build::LANG_ENTRY_OFFERED);
    if (!id || !offered) return std::nullopt;
    Language lang{*id, *offered != 0, {}};
    for (uint32_t n = 0; n < build::LANG_NAME_COUNT; ++n) {
      auto name = read_name(cache, e + build::LANG_ENTRY_NAMES + n * build::LANG_NAME_SIZE);
      if (!name) return std::nullopt;
      lang.names[n] = std::move(*name);
    }
    out.push_back(std::move(lang));
  }
  return out;
}

void finish(GameLanguageStep& s) { s.finished = true; }

void give_up(GameLanguageStep& s, std::string_view reason) {
  rt::logf("language: {}; `plinx.game_language` ignored", reason);
  finish(s);
}

}  // namespace

void game_language_step(GameLanguageStep& s, std::string_view setting, uint64_t now) {
  std::string_view target = rt::trim_ascii(setting);
  if (target.empty() || s.finished) return;
  // started lets the first attempt run whatever the clock says, since next_ms holds no real time
  // until then.
  if (s.started && now < s.next_ms) return;
  s.started = true;
  s.next_ms = now + ATTEMPT_EVERY_MS;

  rt::ReadableCache cache;
  // The build guard, checked once: on a mismatch the table counts as absent from then on.
  if (s.guard == 0) {
    const build::Guard guards[] = {build::GUARDS[build::GUARD_LANGUAGE_TABLE], build::GUARDS[build::GUARD_SETTINGS]};
    s.guard = rt::code_matches(guards, cache) ? 1 : 2;
    if (s.guard == 2) rt::log_line("language: game code differs from the measured build; language switching stays off");
  }
  // The game's language table.
  std::optional<std::vector<Language>> table;
  if (s.guard == 1) table = read_table(cache);
  if (!table) {
    // A guard mismatch ends here as well: the table stays empty, so the attempts run out after
    // 120.
    if (++s.table_tries >= TABLE_TRIES) give_up(s, "the game's language table did not show up (another game build?)");
    return;
  }
  // The language the setting names.
  const Language* match = nullptr;
  // Any of an entry's names may match, and the first matching entry wins. match points into table,
  // which must therefore stay unchanged until the function returns.
  for (const auto& lang : *table)
    for (const auto& name : lang.names)
      if (match == nullptr && !name.empty() && rt::equals_ignore_ascii_case(name, target)) match = &lang;
  if (match == nullptr) {
    std::string names;
    for (const auto& lang : *table) {
      if (!names.empty()) names += ", ";
      names += lang.names[0];
    }
    rt::logf("language: `{}` is not one of the game's languages ({})", target, names);
    finish(s);
    return;
  }
  // Running in it already?
  uint64_t base = cache.game_base();
  auto settings = cache.read<uint64_t>(base + build::SETTINGS_PLACE);
  // Covers the full settings block and not just the language field, because the copy further down
  // reads all of it.
  bool reachable = settings && *settings != 0 && cache.is_readable(*settings, build::SETTINGS_SIZE);
  if (reachable) {
    auto current = cache.read<uint32_t>(*settings + build::SETTINGS_LANGUAGE);
    if (current && *current == match->id) {
      rt::logf("language: the game runs in {} ({})", match->names[1], match->names[2]);
      finish(s);
      return;
    }
  }
  // Has to come after the comparison above, which is what ends the wait. Placed before it, a step
  // that had switched would never finish.
  if (s.switched) return;  // asked already: wait until the game runs in it
  // The settings must not be busy, and the apply function must be the measured build's.
  auto busy = reachable ? cache.read<uint32_t>(*settings + build::SETTINGS_BUSY) : std::nullopt;
  if (!reachable || !busy || *busy != 0) {
    // Unreachable settings, a busy flag and a failed apply call share this counter. It is not
    // reset between them, so the limit covers them together.
    if (++s.busy_tries >= BUSY_TRIES) give_up(s, "the game's settings stayed busy");
    return;
  }
  if (!rt::guard_matches(build::GUARD_APPLY_SETTINGS, cache)) {
    rt::log_line("language: can't switch on this game build; `plinx.game_language` ignored");
    finish(s);
    return;
  }
  // A copy of the settings with the new language, applied by the game.
  uint8_t copy[build::SETTINGS_SIZE];
  __builtin_memcpy(copy, reinterpret_cast<const void*>(*settings), sizeof(copy));
  __builtin_memcpy(copy + build::SETTINGS_LANGUAGE, &match->id, 4);
  // If the call fails, switched stays false and the next attempt starts over with a new copy.
  if (!rt::call_game(build::FN_APPLY_SETTINGS, copy)) {
    if (++s.busy_tries >= BUSY_TRIES) give_up(s, "the game's settings stayed busy");
    return;
  }
  // finished is left unset on purpose: a later attempt has to see the new language in the settings
  // first.
  s.switched = true;
  rt::logf("language: switching to {} ({}){}", match->names[1], match->names[2],
           match->offered ? "" : ", which this edition doesn't offer by itself");
}

}  // namespace plinx
