// The binding table of the measured game build (stamp 0x6AF783D4): every offset, data place,
// pool location and guard the library uses. Nothing else in the library knows an address.
// The simulator lays out its fake game image from this very table. The bindings are kept by
// area in build/*.h, each listed once; here are the import slots, the guards and the check
// that keeps all of them apart.
#pragma once
#include <cstdint>

#include "framework/rt/build/binding.h"
#include "framework/rt/build/entities.h"
#include "framework/rt/build/input.h"
#include "framework/rt/build/outfit.h"
#include "framework/rt/build/ui.h"
#include "framework/rt/build/wardrobe.h"

namespace plinx::rt::build {

inline constexpr uint32_t MEASURED_STAMP = 0x6AF783D4;

// Extent of the game image that the bindings below fall in.
inline constexpr uint64_t IMAGE_SIZE = 0x02000000;

// ---- Import slots of the game executable (8-byte words holding function addresses) ----
enum ImportIndex : uint32_t {
  IMPORT_GET_FILE_ATTRIBUTES_W,
  IMPORT_CREATE_DIRECTORY_W,
  IMPORT_DELETE_FILE_W,
  IMPORT_MOVE_FILE_EX_W,
  IMPORT_FIND_FIRST_FILE_W,
  IMPORT_FIND_NEXT_FILE_W,
  IMPORT_FIND_CLOSE,
  IMPORT_VIRTUAL_ALLOC,
  IMPORT_VIRTUAL_QUERY_EX,
  IMPORT_GET_CURRENT_PROCESS,
  IMPORT_LOAD_LIBRARY_EX_W,
  IMPORT_LOAD_LIBRARY_EX_A,
  IMPORT_COUNT,
};

inline constexpr uint32_t IMPORT_SLOTS[IMPORT_COUNT] = {
    0x01C00010,  // GetFileAttributesW      api-ms-win-core-file-l1-1-0
    0x01C00018,  // CreateDirectoryW        api-ms-win-core-file-l1-1-0
    0x01C00020,  // DeleteFileW             api-ms-win-core-file-l1-1-0
    0x01C00080,  // MoveFileExW             api-ms-win-core-file-l2-1-0
    0x01C00028,  // FindFirstFileW          api-ms-win-core-file-l1-1-0
    0x01C00030,  // FindNextFileW           api-ms-win-core-file-l1-1-0
    0x01C00038,  // FindClose               api-ms-win-core-file-l1-1-0
    0x01C000C0,  // VirtualAlloc            api-ms-win-core-memory-l1-1-0
    0x01C000C8,  // VirtualQueryEx          api-ms-win-core-memory-l1-1-0
    0x01C00100,  // GetCurrentProcess       api-ms-win-core-processthreads-l1-1-0
    0x01C00140,  // LoadLibraryExW          api-ms-win-core-libraryloader-l1-2-0
    0x01C00148,  // LoadLibraryExA          api-ms-win-core-libraryloader-l1-2-0
};

// ---- Build guards ----
// Stretches of the measured build's code, compared before the memory or the function they
// vouch for is used: 16 bytes (two words, little-endian) or 7 bytes (the low 7 of word0).
struct Guard {
  uint32_t offset;
  uint8_t length;
  uint64_t word0;
  uint64_t word1;
};

// A 7-byte rip-relative load (three opcode bytes, then disp32) of `place` by the code at `site`.
constexpr Guard rip_load_guard(uint32_t site, uint32_t opcode, uint32_t place) {
  uint32_t disp = place - (site + 7);
  return Guard{site, 7, (opcode & 0xFFFFFF) | static_cast<uint64_t>(disp) << 24, 0};
}

// A 7-byte call of `target` from `site` (call rel32, then xor eax, eax).
constexpr Guard call_guard(uint32_t site, uint32_t target) {
  uint32_t rel = target - (site + 5);
  return Guard{site, 7, 0xE8 | static_cast<uint64_t>(rel) << 8 | uint64_t{0xC033} << 40, 0};
}

// ---- Build guards, every one of them ----
enum GuardId : uint32_t {
  GUARD_ENTITY_POOLS,      // pool places and the pool header
  GUARD_PED_FACTORY,       // the player's ped
  GUARD_ENTITY_POSITION,   // local offset and sector
  GUARD_PLAYER_INFO,       // ped -> player record -> wanted level
  GUARD_SET_WANTED_LEVEL,  // the wanted-level function
  GUARD_CUTSCENES,         // the three cutscene objects
  GUARD_SCENE_LIST,        // the list of running scenes
  GUARD_MODEL_INFO,        // entity -> model record -> ModelId
  GUARD_MOVIE_STORE,       // the UI movie store's place
  GUARD_LANGUAGE_TABLE,    // the language table's place
  GUARD_SETTINGS,          // the game's settings' place
  GUARD_APPLY_SETTINGS,    // the apply-settings operation
  GUARD_KEYBOARD,          // the keyboard state's place
  GUARD_GAME_PADS,         // the pad records' place
  // The ten places that call the frontend-keys function in the measured build: all must
  // match before it is called.
  GUARD_FRONTEND_KEYS_FIRST,
  GUARD_FRONTEND_KEYS_LAST = GUARD_FRONTEND_KEYS_FIRST + 9,
  // Prefetching pieces: the store's place, its lock, and the three piece functions.
  GUARD_OUTFIT_STORE,
  GUARD_OUTFIT_STORE_LOCK,
  GUARD_PIECE_KNOWN,
  GUARD_PIECE_ASSET,
  GUARD_ASSET_REQUEST,
  // Requesting NPC sets: the three set functions.
  GUARD_SET_REQUEST,
  GUARD_SET_LOADED,
  GUARD_SET_RELEASE,
  GUARD_WARDROBE_REGISTRY,  // the registry's place
  GUARD_PIECE_NAMES,        // the piece names' place
  GUARD_CATEGORY_TABLE,     // the category table's place
  GUARD_CATEGORY_FLAG,      // the read of a category record's player-wardrobe flag
  GUARD_SCENARIO_TABLE,     // the table of active scenario entries
  GUARD_PED_VEHICLE,        // the read of a ped's vehicle
  GUARD_MAP_WAYPOINT,       // the map waypoint's place
  GUARD_COUNT,
};

inline constexpr Guard GUARDS[GUARD_COUNT] = {
    rip_load_guard(0x00512F30, 0x058B48, PED_POOL_PLACE),      // mov rax, [rip+ped pool]
    rip_load_guard(0x00498C14, 0x0D8B48, PED_FACTORY_PLACE),   // mov rcx, [rip+ped factory]
    {0x0061B7A0, 16, 0x00000090812F0FF3, 0xC30000009C81BF0F},  // movss xmm0,[rcx+90h]; movsx eax,[rcx+9Ch]; ret
    {0x0073D2C8, 16, 0x8548000001488B48,
     0x0008D0808B0A74C0},  // mov rax,[rcx+148h]; test rax,rax; jz; mov eax,[rax+8D0h]
    {FN_SET_WANTED_LEVEL.offset - 0x40, 16, 0x74894808245C8948,
     0x8B4130EC83485710},                                        // its caller: mov [rsp+8],rbx; ...
    rip_load_guard(0x005C0E58, 0x0D8D48, CUTSCENE_PLACES[0]),    // lea rcx, [rip+cutscene objects]
    rip_load_guard(0x005C2A1C, 0x058B48, SCENE_LIST_PLACE),      // mov rax, [rip+scene list]
    {0x0060A0F0, 16, 0x48000000208B8B48, 0x0000189048BC0855},    // mov rcx,[rbx+20h]; ...; mov rdx,[rax+18h]
    rip_load_guard(0x00D3FF20, 0x058B48, MOVIE_STORE_PLACE),     // mov rax, [rip+movie store]
    rip_load_guard(0x00D4F010, 0x058B48, LANGUAGE_TABLE_PLACE),  // mov rax, [rip+language table]
    rip_load_guard(0x00D4F120, 0x0D8B48, SETTINGS_PLACE),        // mov rcx, [rip+settings]
    {FN_APPLY_SETTINGS.offset - 0x40, 16, 0x57565520245C8948, 0x8B4820EC83485541},  // its caller's prologue
    rip_load_guard(0x00C81A30, 0x058B48, KEYBOARD_PLACE),                           // mov rax, [rip+keyboard state]
    rip_load_guard(0x00C82114, 0x0D8B48, GAME_PADS_PLACE),                          // mov rcx, [rip+pad records]
    call_guard(0x00E03A18, FN_SHUT_FRONTEND_KEYS.offset),
    call_guard(0x00E05C92, FN_SHUT_FRONTEND_KEYS.offset),
    call_guard(0x00E0B7E4, FN_SHUT_FRONTEND_KEYS.offset),
    call_guard(0x00E11F30, FN_SHUT_FRONTEND_KEYS.offset),
    call_guard(0x00E1640A, FN_SHUT_FRONTEND_KEYS.offset),
    call_guard(0x00E1D2C6, FN_SHUT_FRONTEND_KEYS.offset),
    call_guard(0x00E24E58, FN_SHUT_FRONTEND_KEYS.offset),
    call_guard(0x00E2A1B3, FN_SHUT_FRONTEND_KEYS.offset),
    call_guard(0x00E309FC, FN_SHUT_FRONTEND_KEYS.offset),
    call_guard(0x00E37728, FN_SHUT_FRONTEND_KEYS.offset),
    rip_load_guard(0x0088A0C4, 0x1D8B48, OUTFIT_STORE_PLACE),  // mov rbx, [rip+outfit store]
    {0x0088A0E0, 16, 0x15FF000000004B8D, 0x4800001F3C25894C},  // lea rcx,[rbx+lock]; call [acquire]; ...
    call_guard(0x0088C210, FN_PIECE_KNOWN.offset),
    call_guard(0x0088C260, FN_PIECE_ASSET.offset),
    call_guard(0x0088C2B0, FN_ASSET_REQUEST.offset),
    call_guard(0x0089D110, FN_SET_REQUEST.offset),
    call_guard(0x0089D160, FN_SET_LOADED.offset),
    call_guard(0x0089D1B0, FN_SET_RELEASE.offset),
    rip_load_guard(0x0087F3A8, 0x058B48, WARDROBE_REGISTRY_PLACE),  // mov rax, [rip+registry]
    rip_load_guard(0x0087F9E0, 0x0D8B48, PIECE_NAMES_PLACE),        // mov rcx, [rip+piece names]
    rip_load_guard(0x0087FA40, 0x158B48, CATEGORY_TABLE_PLACE),     // mov rdx, [rip+category table]
    {0x0087FA80, 16, 0x950FC0840C41B60F, 0xCCCCCCCCCCCCC3C0},       // movzx eax,[rcx+0Ch]; test al,al; setnz al; ret
    rip_load_guard(0x005C2B60, 0x058B48, SCENARIO_TABLE_PLACE),     // mov rax, [rip+scenario table]
    {0x0061C240, 16, 0x48000001D0818B48, 0xCCCCCCCCCCC3C085},       // mov rax,[rcx+1D0h]; test rax,rax; ret
    rip_load_guard(0x005C2BA0, 0x0D8B48, MAP_WAYPOINT_PLACE),       // mov rcx, [rip+waypoint]
};
static_assert(GUARD_COUNT <= 64, "a step remembers its matched guards in one word");

// ---- Layout check: every binding inside the image, clear of the import slots and of each other ----
inline constexpr uint32_t IMPORT_AREA_BEGIN = 0x01C00000;
inline constexpr uint32_t IMPORT_AREA_END = 0x01C00200;

// clang-format off
#define PLINX_ALL_BINDINGS(F, C, P)                                                  \
  PLINX_UI_FUNCTIONS(F) PLINX_UI_COMMANDS(C) PLINX_UI_PLACES(P)                      \
  PLINX_ENTITY_FUNCTIONS(F) PLINX_ENTITY_COMMANDS(C) PLINX_ENTITY_PLACES(P)          \
  PLINX_INPUT_FUNCTIONS(F) PLINX_INPUT_COMMANDS(C) PLINX_INPUT_PLACES(P)             \
  PLINX_OUTFIT_FUNCTIONS(F) PLINX_OUTFIT_COMMANDS(C) PLINX_OUTFIT_PLACES(P)          \
  PLINX_WARDROBE_FUNCTIONS(F) PLINX_WARDROBE_COMMANDS(C) PLINX_WARDROBE_PLACES(P)
// clang-format on

// What every function, command and place of every area occupies.
inline constexpr Span BINDING_SPANS[] = {PLINX_ALL_BINDINGS(PLINX_CODE_SPAN, PLINX_CODE_SPAN, PLINX_PLACE_SPAN)};
// Every script command's offset.
#define PLINX_NOT_A_COMMAND(...)
inline constexpr uint32_t COMMAND_OFFSETS[] = {
    PLINX_ALL_BINDINGS(PLINX_NOT_A_COMMAND, PLINX_COMMAND_OFFSET, PLINX_NOT_A_COMMAND)};
#undef PLINX_NOT_A_COMMAND

constexpr bool spans_apart(const Span& a, const Span& b) {
  return a.begin >= b.begin + b.size || b.begin >= a.begin + a.size;
}

constexpr bool layout_ok() {
  constexpr uint32_t n = sizeof BINDING_SPANS / sizeof BINDING_SPANS[0];
  Span spans[n + GUARD_COUNT] = {};
  for (uint32_t i = 0; i < n; ++i) spans[i] = BINDING_SPANS[i];
  for (uint32_t i = 0; i < GUARD_COUNT; ++i) spans[n + i] = {GUARDS[i].offset, GUARDS[i].length};
  const Span imports{IMPORT_AREA_BEGIN, IMPORT_AREA_END - IMPORT_AREA_BEGIN};
  for (uint32_t i = 0; i < n + GUARD_COUNT; ++i) {
    const Span& a = spans[i];
    if (a.begin < 0x1000 || uint64_t(a.begin) + a.size > IMAGE_SIZE || !spans_apart(a, imports)) return false;
    for (uint32_t j = i + 1; j < n + GUARD_COUNT; ++j)
      if (!spans_apart(a, spans[j])) return false;
  }
  for (uint32_t s : IMPORT_SLOTS)
    if (s < IMPORT_AREA_BEGIN || s + 8 > IMPORT_AREA_END) return false;
  return true;
}
static_assert(layout_ok(), "binding table overlaps itself, the import slots or the image end");

}  // namespace plinx::rt::build
