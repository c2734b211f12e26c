// Binding table, ui area: the message feed, the game's languages and settings, and the UI
// movie system (the game's Scaleform GFx).
#pragma once
#include <cstdint>

#include "framework/rt/build/binding.h"

namespace plinx::rt::build {

// Argument blocks of the movie functions below (the game's own layouts).
struct UiMovieBytes {
  const void* data;
  uint64_t size;
};
struct UiSceneRequest {
  uint64_t movie;
  int32_t slot;
  uint32_t reserved;
};
// A GFx value: interface, type, payload (the string's address for strings), auxiliary word.
struct GfxValue {
  uint64_t object;
  uint32_t type;
  uint32_t flags;
  union {
    uint64_t bits;
    int32_t i;
    uint32_t u;
    double number;
    uint8_t boolean;
    const char* string;
  };
  uint64_t aux;
};
static_assert(sizeof(GfxValue) == 0x20);
inline constexpr uint32_t GFX_UNDEFINED = 0, GFX_NULL = 1, GFX_BOOL = 2, GFX_INT = 3, GFX_UINT = 4, GFX_NUMBER = 5,
                          GFX_STRING = 6;
struct UiInvokeRequest {
  const GfxValue* args;
  uint32_t count;
  uint32_t reserved;
  GfxValue* result;
};

#define PLINX_UI_PLACES(P)                                     \
  /* The feed object, or 0 before the game's UI has one. */    \
  P(FEED_PLACE, 0x01A60040)                                    \
  /* The language table, or 0 while the game has none. */      \
  P(LANGUAGE_TABLE_PLACE, 0x01A61000)                          \
  /* The game's settings, or 0 while they can't be reached. */ \
  P(SETTINGS_PLACE, 0x01A61008)                                \
  /* The movie store, or 0 before the game's UI exists. */     \
  P(MOVIE_STORE_PLACE, 0x01A70010)

#define PLINX_UI_FUNCTIONS(F)                                                                                 \
  /* Posts one message. */                                                                                    \
  F(FN_FEED_POST, 0x00D21460, void(uint64_t feed, const char* text))                                          \
  /* Posts a help message. */                                                                                 \
  F(FN_FEED_POST_HELP, 0x00D21790, void(uint64_t feed, const char* text, uint64_t kind_and_duration))         \
  /* Clears the messages of one kind. */                                                                      \
  F(FN_FEED_CLEAR, 0x00D21A20, void(uint64_t feed, uint32_t kind))                                            \
  /* The game takes over a changed copy of its settings; false while it can't. */                             \
  F(FN_APPLY_SETTINGS, 0x00D50100, bool(const uint8_t* settings_copy))                                        \
  /* The scene under the key, or 0. */                                                                        \
  F(FN_UI_SCENE_FIND, 0x00D40100, uint64_t(uint64_t store, uint32_t key))                                     \
  /* Registers movie bytes under a name; 0 when refused. */                                                   \
  F(FN_UI_LOADER_REGISTER, 0x00D40200, uint8_t(uint64_t loader, const char* name, const UiMovieBytes* bytes)) \
  /* Loads the registered movie; its definition or 0. */                                                      \
  F(FN_UI_LOADER_LOAD, 0x00D40300, uint64_t(uint64_t loader, const char* name))                               \
  /* Takes a store slot; -1 when none is free. */                                                             \
  F(FN_UI_STORE_TAKE_SLOT, 0x00D40400, int32_t(uint64_t store))                                               \
  /* A new movie instance, or 0 out of memory. */                                                             \
  F(FN_UI_MOVIE_CREATE, 0x00D40500, uint64_t(uint64_t definition, uint32_t width, uint32_t height))           \
  /* Creates the scene and attaches the movie: one of the SCENE_ values. */                                   \
  F(FN_UI_SCENE_CREATE, 0x00D40600, uint32_t(uint64_t store, uint32_t key, const UiSceneRequest* request))    \
  /* Puts the movie on the screen; 0 out of memory. */                                                        \
  F(FN_UI_SCREEN_ATTACH, 0x00D40700, uint8_t(uint64_t ui_root, uint64_t movie))                               \
  /* The movie's own lock, entered before and left after every member call. */                                \
  F(FN_UI_MOVIE_LOCK, 0x00D40800, void(uint64_t movie))                                                       \
  F(FN_UI_MOVIE_UNLOCK, 0x00D40900, void(uint64_t movie))                                                     \
  /* Calls a member of the movie's root; 0 when it failed. */                                                 \
  F(FN_UI_MOVIE_INVOKE, 0x00D40A00, uint8_t(uint64_t movie, const char* member_path, const UiInvokeRequest* request))

#define PLINX_UI_COMMANDS(C)

PLINX_UI_PLACES(PLINX_BIND_PLACE)
PLINX_UI_FUNCTIONS(PLINX_BIND_FUNCTION)

// ---- The message feed ----
inline constexpr uint32_t FEED_KIND_HELP = 4;
inline constexpr uint32_t FEED_HELP_DURATION = 3600;

// ---- The game's languages and settings ----
inline constexpr uint32_t LANG_TABLE_COUNT = 0x00;    // u32 entries
inline constexpr uint32_t LANG_TABLE_ENTRIES = 0x08;  // u64, the first entry
inline constexpr uint32_t LANG_ENTRY_ID = 0x00;       // u32 the game's language id
inline constexpr uint32_t LANG_ENTRY_OFFERED = 0x04;  // u32, non-zero when this edition offers it
inline constexpr uint32_t LANG_ENTRY_NAMES = 0x08;    // 4 names of 64 bytes, NUL-padded ASCII
inline constexpr uint32_t LANG_NAME_SIZE = 64;
inline constexpr uint32_t LANG_NAME_COUNT = 4;
inline constexpr uint32_t LANG_ENTRY_SIZE = 0x108;
inline constexpr uint32_t LANG_MAX_ENTRIES = 256;
inline constexpr uint32_t SETTINGS_BUSY = 0x04;      // u32, non-zero while the game changes them
inline constexpr uint32_t SETTINGS_LANGUAGE = 0x10;  // u32 language id
inline constexpr uint32_t SETTINGS_SIZE = 0x80;

// ---- The UI movie system ----
// Movie store fields.
inline constexpr uint32_t STORE_UI_ROOT = 0x00;        // u64, the UI root or 0 until the UI is up
inline constexpr uint32_t STORE_VIEWS = 0x08;          // u64, array of u64 view pointers
inline constexpr uint32_t STORE_VIEW_COUNT = 0x10;     // u32
inline constexpr uint32_t STORE_SLOT_CAPACITY = 0x14;  // u32
inline constexpr uint32_t STORE_SLOTS_USED = 0x18;     // u32
inline constexpr uint32_t STORE_LOADER = 0x20;         // u64, the movie loader or 0 until it is up
inline constexpr uint32_t STORE_HEADER_SIZE = 0x28;
// Movie view fields.
inline constexpr uint32_t VIEW_WIDTH = 0x10;   // u32
inline constexpr uint32_t VIEW_HEIGHT = 0x14;  // u32
inline constexpr uint32_t VIEW_SIZE = 0x18;
inline constexpr uint32_t VIEWS_LOOKED_AT = 256;
inline constexpr uint32_t VIEW_DIMENSION_MAX = 16384;
// Movie instance fields.
inline constexpr uint32_t MOVIE_ROOT_SET_UP = 0x38;  // u8, non-zero once the game set the root up
inline constexpr uint32_t MOVIE_MIN_SIZE = 0x40;
inline constexpr uint32_t SCENE_CREATED = 0, SCENE_EXISTS = 1, SCENE_NO_MEMORY = 2;  // anything else: refused

}  // namespace plinx::rt::build
