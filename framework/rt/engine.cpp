/*
 * Calls the game's own UI functions to load a movie from memory, show it and call its members,
 * once the game's movie store has been found and proved readable. load_movie registers the bytes,
 * creates the movie and its scene, and returns the handle that attach_movie and invoke_movie need;
 * those two answer NotReady while the game is still setting up the movie's root. No state is kept
 * here between calls: the store is looked up again when needed. choose_scene finds the free name
 * and key to load under.
 */
#include "framework/rt/engine.h"

#include <charconv>
#include <vector>

#include "framework/rt/build.h"
#include "framework/rt/command.h"
#include "framework/rt/link.h"

namespace plinx::rt {
namespace {

// The movie store, when this build keeps it where the binding table says: the code that loads
// it must match, and the place and the store's header must be readable. `store` is 0 while the
// game has none yet.
bool find_store(ReadableCache& cache, uint64_t& store) {
  // True with `store` still 0 means the build matches but the game has no store yet, so callers
  // must test both.
  store = 0;
  if (!bindings_apply() || !guard_matches(build::GUARD_MOVIE_STORE, cache)) return false;
  auto at = cache.read<uint64_t>(image_base() + build::MOVIE_STORE_PLACE);
  if (!at) return false;
  if (*at == 0) return true;
  // Checking the whole header here lets callers read its fields with field(), which checks nothing
  // itself.
  if (!cache.is_readable(*at, build::STORE_HEADER_SIZE)) return false;
  store = *at;
  return true;
}

// Copies the bytes instead of dereferencing a cast pointer, so alignment and aliasing rules don't
// matter. The caller must already know that the range is readable.
template <class T>
T field(uint64_t object, uint32_t offset) {
  T v;
  __builtin_memcpy(&v, reinterpret_cast<const void*>(object + offset), sizeof(T));
  return v;
}

// Width × height of the largest usable view; 0 when there is none.
uint64_t largest_view(ReadableCache& cache, uint64_t store, uint32_t& width, uint32_t& height) {
  uint64_t views = field<uint64_t>(store, build::STORE_VIEWS);
  uint32_t count = field<uint32_t>(store, build::STORE_VIEW_COUNT);
  // The cap bounds both the scan and the range tested for readability, however large the count in
  // the game's memory is.
  if (count > build::VIEWS_LOOKED_AT) count = build::VIEWS_LOOKED_AT;
  if (views == 0 || !cache.is_readable(views, uint64_t(count) * 8)) return 0;
  uint64_t best = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t view = field<uint64_t>(views, i * 8);
    if (view == 0 || !cache.is_readable(view, build::VIEW_SIZE)) continue;
    uint32_t w = field<uint32_t>(view, build::VIEW_WIDTH), h = field<uint32_t>(view, build::VIEW_HEIGHT);
    if (w < 1 || w > build::VIEW_DIMENSION_MAX || h < 1 || h > build::VIEW_DIMENSION_MAX) continue;
    // Widened before multiplying, since a 32-bit product could overflow. The strict comparison
    // below keeps the first of several equally large views.
    uint64_t area = uint64_t(w) * h;
    if (area > best) {
      best = area;
      width = w;
      height = h;
    }
  }
  return best;
}

// An unreadable flag counts as not set up, so callers report NotReady rather than go on with the
// movie.
bool root_set_up(uint64_t movie) {
  ReadableCache cache;
  auto v = cache.read<uint8_t>(movie + build::MOVIE_ROOT_SET_UP);
  return v && *v != 0;
}

// The failures, each with the text the log shows.
Error not_this_build() { return unsupported("the movie store isn't where this build keeps it"); }
Error ui_not_up() { return failed("the game's UI isn't up yet"); }
Error scene_exists_already() { return failed("the movie's scene already exists"); }
Error out_of_memory() { return failed("out of memory"); }
Error game_couldnt_load() { return refused("the game couldn't load the movie"); }

std::string with_number(std::string_view text, uint32_t n) {
  char digits[16];
  // A uint32_t has at most 10 digits, so the buffer always suffices. to_chars writes no NUL, hence
  // the append by range.
  auto r = std::to_chars(digits, digits + sizeof digits, n);
  std::string out(text);
  out.append(digits, r.ptr);
  return out;
}

}  // namespace

// Each step feeds a later one: the view size and the loaded definition go into the movie, then the
// movie and its slot go into the scene request.
Result<MovieHandle> load_movie(std::string_view name, std::span<const uint8_t> bytes, uint32_t scene_key) {
  ReadableCache cache;
  uint64_t store = 0;
  // 1. and 2.
  if (!find_store(cache, store)) return not_this_build();
  // The zero test must come first, or field() would read from an address near 0.
  if (store == 0 || field<uint64_t>(store, build::STORE_UI_ROOT) == 0) return ui_not_up();
  // 3.
  if (call_game(build::FN_UI_SCENE_FIND, store, scene_key) != 0) return scene_exists_already();
  // 4.
  if (field<uint32_t>(store, build::STORE_SLOTS_USED) >= field<uint32_t>(store, build::STORE_SLOT_CAPACITY))
    return failed("the game's movie store is full");
  // 5.
  uint32_t width = 0, height = 0;
  if (largest_view(cache, store, width, height) == 0)
    return failed("the game has no movie view to take the UI size from yet");
  // 6.
  uint64_t loader = field<uint64_t>(store, build::STORE_LOADER);
  if (loader == 0) return failed("the game's movie loader isn't up yet");
  // 7.
  if (name.find('\0') != std::string_view::npos) return invalid_argument("bad movie name");
  // A string_view needn't end in a NUL, so the game gets this copy. An embedded NUL is refused
  // above because a C string would end there, under a shorter name.
  std::string c_name(name);
  // 8.
  build::UiMovieBytes movie_bytes{bytes.data(), bytes.size()};
  if (call_game(build::FN_UI_LOADER_REGISTER, loader, c_name.c_str(), &movie_bytes) == 0) return game_couldnt_load();
  // Finds the definition by the name just registered, so both calls must use the same string.
  uint64_t definition = call_game(build::FN_UI_LOADER_LOAD, loader, c_name.c_str());
  if (definition == 0) return game_couldnt_load();
  // 9.
  int32_t slot = call_game(build::FN_UI_STORE_TAKE_SLOT, store);
  if (slot < 0) return failed("the movie store had no free slot");
  // 10.
  uint64_t movie = call_game(build::FN_UI_MOVIE_CREATE, definition, width, height);
  if (movie == 0) return out_of_memory();
  // 11.
  build::UiSceneRequest request{movie, slot, 0};
  uint32_t status = call_game(build::FN_UI_SCENE_CREATE, store, scene_key, &request);
  if (status == build::SCENE_EXISTS) return scene_exists_already();
  if (status == build::SCENE_NO_MEMORY) return out_of_memory();
  // Any status other than success is an error, so an unknown code can't yield a handle.
  if (status != build::SCENE_CREATED) return refused("the game refused the scene");
  return MovieHandle{scene_key, movie, std::move(c_name)};
}

Status attach_movie(const MovieHandle& handle) {
  // Comes before root_set_up because the flag's offset within the movie is only meaningful when
  // the bindings apply.
  if (!bindings_apply() || handle.movie == 0) return not_this_build();
  if (!root_set_up(handle.movie)) return Error(ErrorKind::NotReady, "the movie isn't ready yet");
  ReadableCache cache;
  uint64_t store = 0;
  if (!find_store(cache, store)) return not_this_build();
  uint64_t root = store == 0 ? 0 : field<uint64_t>(store, build::STORE_UI_ROOT);
  if (root == 0) return ui_not_up();
  if (call_game(build::FN_UI_SCREEN_ATTACH, root, handle.movie) == 0) return out_of_memory();
  return Ok{};
}

InvokeResult invoke_movie(const MovieHandle& handle, std::string_view member, std::span<const MovieArg> args) {
  if (!bindings_apply() || handle.movie == 0) return InvokeResult::Failed;
  if (!root_set_up(handle.movie)) return InvokeResult::NotReady;
  // The game reads C strings: every text gets its own NUL-free, NUL-terminated copy.
  std::vector<std::string> texts;
  // The reserve is required: one string for the member and at most one per argument. If the vector
  // grew later, short strings stored inline would move and the c_str() pointers already handed out
  // would dangle.
  texts.reserve(args.size() + 1);
  auto c_string = [&](std::string_view s) {
    std::string& t = texts.emplace_back();
    t.reserve(s.size());
    // Dropping NULs keeps the rest of the text: 'a', NUL, 'b' arrives as "ab" instead of ending at
    // "a".
    for (char c : s)
      if (c != 0) t += c;
    return t.c_str();
  };
  const char* path = c_string(member);
  std::vector<build::GfxValue> values(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    build::GfxValue& v = values[i];
    v = build::GfxValue{};
    switch (args[i].type) {
      case MovieArg::Type::Null:
        v.type = build::GFX_NULL;
        break;
      case MovieArg::Type::String:
        v.type = build::GFX_STRING;
        v.string = c_string(args[i].text);
        break;
      case MovieArg::Type::Int:
        v.type = build::GFX_INT;
        v.i = args[i].i;
        break;
      case MovieArg::Type::UInt:
        v.type = build::GFX_UINT;
        v.u = args[i].u;
        break;
      case MovieArg::Type::Number:
        v.type = build::GFX_NUMBER;
        v.number = args[i].number;
        break;
      case MovieArg::Type::Bool:
        v.type = build::GFX_BOOL;
        v.boolean = args[i].boolean ? 1 : 0;
        break;
    }
  }
  build::GfxValue result{};
  // The request only points at `values` and `result`, and the values point into `texts`, so all
  // three must outlive the invoke.
  build::UiInvokeRequest request{values.data(), static_cast<uint32_t>(values.size()), 0, &result};
  // Arguments are built before locking, and nothing returns between lock and unlock, so a failed
  // invoke releases the lock too.
  call_game(build::FN_UI_MOVIE_LOCK, handle.movie);
  uint8_t ok = call_game(build::FN_UI_MOVIE_INVOKE, handle.movie, path, &request);
  call_game(build::FN_UI_MOVIE_UNLOCK, handle.movie);
  return ok != 0 ? InvokeResult::Done : InvokeResult::Failed;
}

// With 3 mods, copy 2 and slot 1 give "plinx_menu_2_m1"; with a single mod the copy index is left
// out.
std::string menu_movie_name(uint32_t mod_count, uint32_t copy_index, uint32_t slot) {
  std::string name = mod_count <= 1 ? std::string("plinx_menu") : with_number("plinx_menu_", copy_index);
  if (slot != 0) name = with_number(name + "_m", slot);
  return name;
}

uint32_t menu_scene_key(uint32_t copy_index, uint32_t slot) {
  // Slots above 7 share slot 7's range. Eight ranges of 8192 keys fill the 65536 offsets exactly:
  // copy 2 in slot 1 gets offset 8194. The mask keeps offsets below SCENE_KEY_STEP, so a retry in
  // choose_scene can't land on another menu's first key.
  uint32_t s = slot < 7 ? slot : 7;
  return SCENE_KEY_BASE + ((copy_index + s * 8192) & 0xFFFF);
}

std::string image_movie_name(uint32_t copy_index) { return with_number("plinx_images_", copy_index); }

// Copy 2 gets offset 258, beyond the slot 0 menu keys of copies 0 to 255.
uint32_t image_scene_key(uint32_t copy_index) { return SCENE_KEY_BASE + (copy_index + 256); }

bool scene_exists(uint32_t key) {
  ReadableCache cache;
  uint64_t store = 0;
  if (!find_store(cache, store) || store == 0) return false;
  return call_game(build::FN_UI_SCENE_FIND, store, key) != 0;
}

// Only looks and reserves nothing, so load_movie tests the key again. If the base key is taken and
// the next is free, "plinx_menu" becomes "plinx_menu.1" with the key 0x10000 higher.
Result<SceneChoice> choose_scene(std::string_view base_name, uint32_t base_key) {
  for (uint32_t i = 0; i < SCENE_TRIES; ++i) {
    uint32_t key = base_key + i * SCENE_KEY_STEP;
    if (scene_exists(key)) continue;
    std::string name(base_name);
    if (i > 0) name = with_number(name + ".", i);
    return SceneChoice{std::move(name), key};
  }
  return failed("the menu scene already exists");
}

}  // namespace plinx::rt
