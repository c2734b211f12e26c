// The game's UI movie system: loading an embedded movie into the game's movie store under a
// scene key, putting it on the screen and calling members of its ActionScript root.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/rt/error.h"

namespace plinx::rt {

// One argument of a member call, mapped to the GFx value types of the same names.
struct MovieArg {
  enum class Type : uint8_t { Null, String, Int, UInt, Number, Bool };
  Type type = Type::Null;
  std::string_view text;  // String: UTF-8; NUL bytes are removed before the call
  int32_t i = 0;
  uint32_t u = 0;
  double number = 0;
  bool boolean = false;

  static MovieArg null() { return MovieArg{}; }
  static MovieArg string(std::string_view s) { return MovieArg{Type::String, s}; }
  static MovieArg int32(int32_t v) { return MovieArg{Type::Int, {}, v}; }
  static MovieArg uint32(uint32_t v) { return MovieArg{Type::UInt, {}, 0, v}; }
  static MovieArg num(double v) { return MovieArg{Type::Number, {}, 0, 0, v}; }
  static MovieArg boolean_value(bool v) { return MovieArg{Type::Bool, {}, 0, 0, 0, v}; }
};

struct MovieHandle {
  uint32_t scene_key = 0;
  uint64_t movie = 0;
  std::string name;  // what the bytes were registered under
};

// Registers `bytes` with the game's loader under `name` and creates the movie's instance and
// its scene under `scene_key`. A failure's detail is the text the log shows.
Result<MovieHandle> load_movie(std::string_view name, std::span<const uint8_t> bytes, uint32_t scene_key);

// Puts a loaded movie on the screen, once the game has set its root up: NotReady until then
// (try again later), any other error for good.
Status attach_movie(const MovieHandle& handle);

enum class InvokeResult : uint8_t { Done, Failed, NotReady };
// Calls `member` (e.g. "root.plinx_set") under the movie's own lock.
InvokeResult invoke_movie(const MovieHandle& handle, std::string_view member, std::span<const MovieArg> args);

// ---- Names and scene keys ----

// The big-endian bytes "PLNX".
inline constexpr uint32_t SCENE_KEY_BASE = 0x504C4E58;
inline constexpr uint32_t SCENE_KEY_STEP = 0x10000;
inline constexpr uint32_t SCENE_TRIES = 64;

// "plinx_menu" alone on the host, else "plinx_menu_{copy}"; "_m{slot}" for a slot above 0.
std::string menu_movie_name(uint32_t mod_count, uint32_t copy_index, uint32_t slot);
uint32_t menu_scene_key(uint32_t copy_index, uint32_t slot);
std::string image_movie_name(uint32_t copy_index);
uint32_t image_scene_key(uint32_t copy_index);

// Whether the game has a scene under `key`; false when the movie store can't be read (the
// load then says why).
bool scene_exists(uint32_t key);

struct SceneChoice {
  std::string name;
  uint32_t key;
};
// The first free key of base, base + 0x10000, ... (64 tries); from the second try on the name
// gets "." and the try number. Fails when all are taken.
Result<SceneChoice> choose_scene(std::string_view base_name, uint32_t base_key);

}  // namespace plinx::rt
