/*
 * Turns an Error into its log text, debug form or translation key, all from one constant table
 * indexed by the kind's number. The row also decides whether the error's stored detail is shown.
 */
#include "framework/rt/error.h"

#include "framework/rt/utf8.h"

namespace plinx::rt {
namespace {

// When `detail` is true, `text` is only a prefix that the error's own detail completes.
struct KindInfo {
  std::string_view name;
  std::string_view text;
  std::string_view key;
  bool detail;
};

// Rows must follow the order of ErrorKind. A missing row still compiles: later kinds would take
// their neighbour's texts and the last would get empty ones.
constexpr KindInfo KINDS[ERROR_KIND_COUNT] = {
    {"NotInGame", "not in game (no player yet)", "error.not_in_game", false},
    {"EntityGone", "the entity no longer exists", "error.entity_gone", false},
    {"UnknownModel", "the game has no such model", "error.unknown_model", false},
    {"WrongModelKind", "wrong kind of model", "error.wrong_model_kind", false},
    {"ModelStreaming", "the model is still streaming in", "error.model_streaming", false},
    {"ModelNotLoaded", "the model did not stream in in time", "error.model_not_loaded", false},
    {"UnknownWeapon", "the game has no such weapon", "error.unknown_weapon", false},
    {"NoInventory", "the ped has no inventory", "error.no_inventory", false},
    {"NotFound", "nothing found", "error.not_found", false},
    {"InvalidArgument", "invalid argument: ", "error.invalid_argument", true},
    {"Refused", "the game refused: ", "error.refused", true},
    {"Unsupported", "not supported in this build yet: ", "error.unsupported", true},
    {"Io", "file error: ", "error.io", true},
    {"NoSuchExport", "no such mod or export (or the mod isn't running)", "error.no_such_export", false},
    {"Busy", "the other mod is busy; try again", "error.busy", false},
    {"Failed", "failed: ", "error.failed", true},
    {"NotReady", "not ready yet", "error.not_ready", false},
};

// Does no range check, so the kind must be a declared enumerator.
const KindInfo& info(ErrorKind k) { return KINDS[static_cast<int>(k)]; }

}  // namespace

// The view refers to a literal, so it stays valid after the Error is gone.
std::string_view Error::catalog_key() const { return info(kind_).key; }

// Refused with detail "busy" gives "the game refused: busy"; NotFound ignores any detail.
std::string Error::text() const {
  std::string out(info(kind_).text);
  if (info(kind_).detail) out += detail_;
  return out;
}

// Io with detail "disk full" gives Io("disk full"), while NotFound gives just its name.
std::string Error::debug() const {
  std::string out(info(kind_).name);
  if (!info(kind_).detail) return out;
  out += "(\"";
  append_escaped(out, detail_, "\"");
  out += "\")";
  return out;
}

}  // namespace plinx::rt
