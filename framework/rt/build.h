// The binding table of the measured game build (stamp 0x6AF783D4): every offset, data place,
// pool location and guard the library uses. Nothing else in the library knows an address.
// The simulator lays out its fake game image from this very table.
#pragma once
#include <cstdint>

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


// ---- The message feed (notifications and help texts) ----
// u64 at this place: the feed object, or 0 before the game's UI has one.
inline constexpr uint32_t FEED_PLACE = 0x01A60040;
// void(feed, const char* text): posts one message.
inline constexpr uint32_t FN_FEED_POST = 0x00D21460;
// void(feed, const char* text, u64 kind | duration << 32): posts a help message.
inline constexpr uint32_t FN_FEED_POST_HELP = 0x00D21790;
// void(feed, u32 kind): clears the messages of one kind.
inline constexpr uint32_t FN_FEED_CLEAR = 0x00D21A20;
inline constexpr uint32_t FEED_KIND_HELP = 4;
inline constexpr uint32_t FEED_HELP_DURATION = 3600;

// ---- The game's languages and settings ----
// u64 at this place: the language table, or 0 while the game has none.
inline constexpr uint32_t LANGUAGE_TABLE_PLACE = 0x01A61000;
inline constexpr uint32_t LANG_TABLE_COUNT = 0x00;    // u32 entries
inline constexpr uint32_t LANG_TABLE_ENTRIES = 0x08;  // u64, the first entry
inline constexpr uint32_t LANG_ENTRY_ID = 0x00;       // u32 the game's language id
inline constexpr uint32_t LANG_ENTRY_OFFERED = 0x04;  // u32, non-zero when this edition offers it
inline constexpr uint32_t LANG_ENTRY_NAMES = 0x08;    // 4 names of 64 bytes, NUL-padded ASCII
inline constexpr uint32_t LANG_NAME_SIZE = 64;
inline constexpr uint32_t LANG_NAME_COUNT = 4;
inline constexpr uint32_t LANG_ENTRY_SIZE = 0x108;
inline constexpr uint32_t LANG_MAX_ENTRIES = 256;
// u64 at this place: the game's settings, or 0 while they can't be reached.
inline constexpr uint32_t SETTINGS_PLACE = 0x01A61008;
inline constexpr uint32_t SETTINGS_BUSY = 0x04;      // u32, non-zero while the game changes them
inline constexpr uint32_t SETTINGS_LANGUAGE = 0x10;  // u32 language id
inline constexpr uint32_t SETTINGS_SIZE = 0x80;
// bool(const settings* copy): the game takes over a changed copy of its settings.
inline constexpr uint32_t FN_APPLY_SETTINGS = 0x00D50100;

// ---- Script commands (offsets of the handlers' entries) ----
// Each takes one argument, the address of a CallContext; arguments and results as noted.
// (entity address) -> ScriptHandle in two result slots; zero when the entity has none.
inline constexpr uint32_t CMD_ENTITY_HANDLE = 0x00A1C2E0;
// (ScriptHandle, two slots) -> the entity's address in one slot; 0 when there is none.
inline constexpr uint32_t CMD_HANDLE_ENTITY = 0x00A1C5B0;
// (ped ScriptHandle) -> 32-bit interior number, 0 when outside.
inline constexpr uint32_t CMD_PED_INTERIOR = 0x00B40730;
// (interior number, address of a u32 out, address of a u64 out) -> a 64-bit value, 0 when
// the game knows nothing of that interior.
inline constexpr uint32_t CMD_INTERIOR_DETAILS = 0x00B40A10;
// (ped ScriptHandle, 32-bit hash) -> yes/no.
inline constexpr uint32_t CMD_PED_MATCHES = 0x00C3E190;

// ---- Internal game functions ----
// void(ped address, i32 level, u32 flags): sets the wanted level of the ped's player.
inline constexpr uint32_t FN_SET_WANTED_LEVEL = 0x007F3A40;
// Flags that make the new level take effect at once instead of fading over the next frames.
inline constexpr uint32_t WANTED_RESET_FLAGS = 0x5;

// ---- Entity pools ----
// Pool kinds: 0 peds, 1 vehicles, 2 objects, 3 buildings, 4 pickups.
inline constexpr uint32_t POOL_KIND_COUNT = 5;
inline constexpr uint8_t KIND_PED = 0;
inline constexpr uint8_t KIND_VEHICLE = 1;
inline constexpr uint8_t KIND_OBJECT = 2;
inline constexpr uint8_t KIND_BUILDING = 3;
inline constexpr uint8_t KIND_PICKUP = 4;

struct PoolBinding {
  uint32_t place;        // image offset of the 8-byte pointer to the pool header
  uint32_t in_use_mask;  // every bit set in a slot's flag word while the slot holds an entity
};

inline constexpr PoolBinding POOLS[POOL_KIND_COUNT] = {
    {0x01A41280, 0xC0000000},  // peds
    {0x01A41288, 0xC0000000},  // vehicles
    {0x01A41290, 0x80010000},  // objects
    {0x01A41298, 0xA0000000},  // buildings
    {0x01A412A0, 0x80000000},  // pickups
};

// Pool header fields (offsets from the header).
inline constexpr uint32_t POOL_STORAGE = 0x00;       // u64, first element
inline constexpr uint32_t POOL_FLAGS = 0x08;         // u64, address of one u32 flag word per slot
inline constexpr uint32_t POOL_COUNT = 0x10;         // u32, slots
inline constexpr uint32_t POOL_ELEMENT_SIZE = 0x14;  // u32, bytes per element
inline constexpr uint32_t POOL_HEADER_SIZE = 0x18;
inline constexpr uint32_t POOL_MAX_SLOTS = 131072;   // 2^17: the guid keeps the slot in 17 bits
inline constexpr uint32_t GUID_GENERATION_MASK = 0x07FE0000;

// ---- Entity layout (every kind) ----
inline constexpr uint32_t ENTITY_MODEL_INFO = 0x20;  // u64, model record or 0
inline constexpr uint32_t ENTITY_POSITION = 0x90;    // 3 × f32, local offset in the sector
inline constexpr uint32_t ENTITY_SECTOR = 0x9C;      // 2 × i16, sector x and y
inline constexpr uint32_t ENTITY_SECTOR_SIZE = 32;   // metres per sector
inline constexpr uint32_t ENTITY_MIN_SIZE = 0xA0;
// Peds only.
inline constexpr uint32_t PED_PLAYER_INFO = 0x148;  // u64, player record or 0
inline constexpr uint32_t PED_MIN_SIZE = 0x150;

// Model record.
inline constexpr uint32_t MODEL_INFO_ID = 0x18;  // u64 ModelId

// ---- The player ----
inline constexpr uint32_t PED_FACTORY_PLACE = 0x01A3F6C0;  // u64, the ped factory
inline constexpr uint32_t PED_FACTORY_LOCAL_PLAYER = 0x08;  // u64, the player's ped or 0
// Player record.
inline constexpr uint32_t PLAYER_INFO_WANTED_LEVEL = 0x8D0;  // i32
inline constexpr int32_t WANTED_LEVEL_MAX = 6;               // the game's highest level
inline constexpr uint32_t PLAYER_INFO_SIZE = 0x900;

// ---- Cutscenes ----
// Three places, each holding a pointer to one cutscene object (0 when absent).
inline constexpr uint32_t CUTSCENE_PLACES[3] = {0x01A52010, 0x01A52018, 0x01A52020};
inline constexpr uint32_t CUTSCENE_FLAG = 0x30;   // u8, non-zero while the object is idle
inline constexpr uint32_t CUTSCENE_STATE = 0x34;  // u32, 3 when finished
inline constexpr uint32_t CUTSCENE_SIZE = 0x40;
inline constexpr uint32_t CUTSCENE_FINISHED = 3;
// The list of running scripted scenes: a header with an inline array of entries.
inline constexpr uint32_t SCENE_LIST_PLACE = 0x01A53140;  // u64, the list header
inline constexpr uint32_t SCENE_LIST_ENTRIES = 0x00;      // u64, first entry
inline constexpr uint32_t SCENE_LIST_COUNT = 0x08;        // u32
inline constexpr uint32_t SCENE_LIST_MAX = 512;           // entries read at most
inline constexpr uint32_t SCENE_ENTRY_SIZE = 0x40;
inline constexpr uint32_t SCENE_FLAGS = 0x00;      // u32
inline constexpr uint32_t SCENE_KIND = 0x04;       // u32
inline constexpr uint32_t SCENE_NAME_HASH = 0x08;  // u32
inline constexpr uint32_t SCENE_STATE = 0x0C;      // u32
inline constexpr uint32_t SCENE_CUTSCENE_FLAGS = 0x44;
// The scene kinds the game plays as cutscenes.
constexpr bool is_cutscene_scene_kind(uint32_t kind) { return kind >= 6 && kind <= 8; }

// ---- The UI movie system (the game's Scaleform GFx) ----
// u64 at this place: the movie store, or 0 before the game's UI exists.
inline constexpr uint32_t MOVIE_STORE_PLACE = 0x01A70010;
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

// Argument blocks of the functions below (the game's own layouts).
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

// u64(store, u32 key): the scene under the key, or 0.
inline constexpr uint32_t FN_UI_SCENE_FIND = 0x00D40100;
// u8(loader, const char* name, const UiMovieBytes*): registers movie bytes under a name.
inline constexpr uint32_t FN_UI_LOADER_REGISTER = 0x00D40200;
// u64(loader, const char* name): loads the registered movie; its definition or 0.
inline constexpr uint32_t FN_UI_LOADER_LOAD = 0x00D40300;
// i32(store): takes a store slot; -1 when none is free.
inline constexpr uint32_t FN_UI_STORE_TAKE_SLOT = 0x00D40400;
// u64(definition, u32 width, u32 height): a new movie instance, or 0 out of memory.
inline constexpr uint32_t FN_UI_MOVIE_CREATE = 0x00D40500;
// u32(store, u32 key, const UiSceneRequest*): creates the scene and attaches the movie.
inline constexpr uint32_t FN_UI_SCENE_CREATE = 0x00D40600;
inline constexpr uint32_t SCENE_CREATED = 0, SCENE_EXISTS = 1, SCENE_NO_MEMORY = 2;  // anything else: refused
// u8(ui root, movie): puts the movie on the screen; 0 out of memory.
inline constexpr uint32_t FN_UI_SCREEN_ATTACH = 0x00D40700;
// void(movie): the movie's own lock, entered before and left after every member call.
inline constexpr uint32_t FN_UI_MOVIE_LOCK = 0x00D40800;
inline constexpr uint32_t FN_UI_MOVIE_UNLOCK = 0x00D40900;
// u8(movie, const char* member path, const UiInvokeRequest*): calls a member of the root.
inline constexpr uint32_t FN_UI_MOVIE_INVOKE = 0x00D40A00;

inline constexpr uint32_t UI_FUNCTIONS[] = {FN_UI_SCENE_FIND,     FN_UI_LOADER_REGISTER, FN_UI_LOADER_LOAD,
                                            FN_UI_STORE_TAKE_SLOT, FN_UI_MOVIE_CREATE,   FN_UI_SCENE_CREATE,
                                            FN_UI_SCREEN_ATTACH,  FN_UI_MOVIE_LOCK,      FN_UI_MOVIE_UNLOCK,
                                            FN_UI_MOVIE_INVOKE};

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


// ---- Keyboard and controllers ----
// u64 at this place: the game's keyboard state, or 0 before the game reads the keyboard.
inline constexpr uint32_t KEYBOARD_PLACE = 0x01A62000;
// Keyboard state: the game fills the buffer that is not active, then makes it active and
// counts the sequence up, so a copy taken while the sequence did not move is whole.
inline constexpr uint32_t KEYBOARD_SEQUENCE = 0x00;  // u32
inline constexpr uint32_t KEYBOARD_ACTIVE = 0x04;    // u32, 0 or 1: the buffer to read
inline constexpr uint32_t KEYBOARD_BUFFERS = 0x08;   // 2 x u64, each 256 bytes, one per virtual key
inline constexpr uint32_t KEYBOARD_SIZE = 0x18;
inline constexpr uint32_t KEYBOARD_BUFFER_SIZE = 256;
inline constexpr uint8_t KEYBOARD_KEY_DOWN = 0x80;  // set in a key's byte while it is down

// u64 at this place: the game's four pad records, or 0 before the game has them.
inline constexpr uint32_t GAME_PADS_PLACE = 0x01A62008;
inline constexpr uint32_t GAME_PAD_COUNT = 4;
inline constexpr uint32_t GAME_PAD_CONNECTED = 0x00;  // u32, non-zero while a pad is there
inline constexpr uint32_t GAME_PAD_BUTTONS = 0x04;    // u32, the game's own button bits
inline constexpr uint32_t GAME_PAD_TRIGGERS = 0x08;   // 2 x u8, left then right
inline constexpr uint32_t GAME_PAD_STICKS = 0x0C;     // 4 x i16: left x, y, right x, y
inline constexpr uint32_t GAME_PAD_SIZE = 0x20;

// The game's button bits and the XInput button each stands for.
struct GamePadButton {
  uint32_t game_bit;
  uint16_t xinput;
};
inline constexpr GamePadButton GAME_PAD_BUTTON_MAP[14] = {
    {1u << 0, 0x1000},  {1u << 1, 0x2000},  {1u << 2, 0x4000},  {1u << 3, 0x8000},   // A B X Y
    {1u << 4, 0x0100},  {1u << 5, 0x0200},                                           // LB RB
    {1u << 6, 0x0020},  {1u << 7, 0x0010},                                           // View Menu
    {1u << 8, 0x0040},  {1u << 9, 0x0080},                                           // L3 R3
    {1u << 12, 0x0001}, {1u << 13, 0x0002}, {1u << 14, 0x0004}, {1u << 15, 0x0008},  // D-pad
};

// (u32 control group, u32 control id): the control does nothing for the rest of this frame.
inline constexpr uint32_t CMD_DISABLE_CONTROL = 0x00A7E410;
inline constexpr uint32_t HELD_CONTROL_GROUP = 0;
// The controls a menu holds back: looking, moving, fighting, weapons, vehicles, phone,
// map and the game's own menus.
inline constexpr uint32_t HELD_CONTROLS[144] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,
    20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,
    40,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,
    63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,
    85,  86,  87,  88,  89,  90,  91,  92,  99,  100, 101, 102, 103, 104, 105, 106, 114, 115, 116, 117,
    118, 140, 141, 142, 143, 144, 145, 157, 158, 159, 160, 161, 162, 163, 164, 165, 172, 173, 174, 175,
    176, 177, 178, 179, 180, 181, 199, 200, 201, 202, 217, 237, 238, 241, 242, 243, 244, 245, 246, 249,
    257, 261, 262, 263,
};
// void(u32 ms): the game's pause menu, phone and map shortcuts, which read the raw keys and
// buttons rather than the controls, stay shut for that long.
inline constexpr uint32_t FN_SHUT_FRONTEND_KEYS = 0x00E21C40;
inline constexpr uint32_t FRONTEND_KEYS_SHUT_MS = 120;

// A 7-byte call of `target` from `site` (call rel32, then xor eax, eax).
constexpr Guard call_guard(uint32_t site, uint32_t target) {
  uint32_t rel = target - (site + 5);
  return Guard{site, 7, 0xE8 | static_cast<uint64_t>(rel) << 8 | uint64_t{0xC033} << 40, 0};
}


// ---- Build guards, every one of them ----
enum GuardId : uint32_t {
  GUARD_ENTITY_POOLS,     // pool places and the pool header
  GUARD_PED_FACTORY,      // the player's ped
  GUARD_ENTITY_POSITION,  // local offset and sector
  GUARD_PLAYER_INFO,      // ped -> player record -> wanted level
  GUARD_SET_WANTED_LEVEL, // the wanted-level function
  GUARD_CUTSCENES,        // the three cutscene objects
  GUARD_SCENE_LIST,       // the list of running scenes
  GUARD_MODEL_INFO,       // entity -> model record -> ModelId
  GUARD_MOVIE_STORE,      // the UI movie store's place
  GUARD_LANGUAGE_TABLE,   // the language table's place
  GUARD_SETTINGS,         // the game's settings' place
  GUARD_APPLY_SETTINGS,   // the apply-settings operation
  GUARD_KEYBOARD,         // the keyboard state's place
  GUARD_GAME_PADS,        // the pad records' place
  // The ten places that call the frontend-keys function in the measured build: all must
  // match before it is called.
  GUARD_FRONTEND_KEYS_FIRST,
  GUARD_FRONTEND_KEYS_LAST = GUARD_FRONTEND_KEYS_FIRST + 9,
  GUARD_COUNT,
};

inline constexpr Guard GUARDS[GUARD_COUNT] = {
    rip_load_guard(0x00512F30, 0x058B48, POOLS[0].place),         // mov rax, [rip+ped pool]
    rip_load_guard(0x00498C14, 0x0D8B48, PED_FACTORY_PLACE),      // mov rcx, [rip+ped factory]
    {0x0061B7A0, 16, 0x00000090812F0FF3, 0xC30000009C81BF0F},     // movss xmm0,[rcx+90h]; movsx eax,[rcx+9Ch]; ret
    {0x0073D2C8, 16, 0x8548000001488B48, 0x0008D0808B0A74C0},     // mov rax,[rcx+148h]; test rax,rax; jz; mov eax,[rax+8D0h]
    {FN_SET_WANTED_LEVEL - 0x40, 16, 0x74894808245C8948, 0x8B4130EC83485710},  // its caller: mov [rsp+8],rbx; ...
    rip_load_guard(0x005C0E58, 0x0D8D48, CUTSCENE_PLACES[0]),     // lea rcx, [rip+cutscene objects]
    rip_load_guard(0x005C2A1C, 0x058B48, SCENE_LIST_PLACE),       // mov rax, [rip+scene list]
    {0x0060A0F0, 16, 0x48000000208B8B48, 0x0000189048BC0855},     // mov rcx,[rbx+20h]; ...; mov rdx,[rax+18h]
    rip_load_guard(0x00D3FF20, 0x058B48, MOVIE_STORE_PLACE),      // mov rax, [rip+movie store]
    rip_load_guard(0x00D4F010, 0x058B48, LANGUAGE_TABLE_PLACE),   // mov rax, [rip+language table]
    rip_load_guard(0x00D4F120, 0x0D8B48, SETTINGS_PLACE),         // mov rcx, [rip+settings]
    {FN_APPLY_SETTINGS - 0x40, 16, 0x57565520245C8948, 0x8B4820EC83485541},  // its caller's prologue
    rip_load_guard(0x00C81A30, 0x058B48, KEYBOARD_PLACE),   // mov rax, [rip+keyboard state]
    rip_load_guard(0x00C82114, 0x0D8B48, GAME_PADS_PLACE),  // mov rcx, [rip+pad records]
    call_guard(0x00E03A18, FN_SHUT_FRONTEND_KEYS), call_guard(0x00E05C92, FN_SHUT_FRONTEND_KEYS),
    call_guard(0x00E0B7E4, FN_SHUT_FRONTEND_KEYS), call_guard(0x00E11F30, FN_SHUT_FRONTEND_KEYS),
    call_guard(0x00E1640A, FN_SHUT_FRONTEND_KEYS), call_guard(0x00E1D2C6, FN_SHUT_FRONTEND_KEYS),
    call_guard(0x00E24E58, FN_SHUT_FRONTEND_KEYS), call_guard(0x00E2A1B3, FN_SHUT_FRONTEND_KEYS),
    call_guard(0x00E309FC, FN_SHUT_FRONTEND_KEYS), call_guard(0x00E37728, FN_SHUT_FRONTEND_KEYS),
};
static_assert(GUARD_COUNT <= 64, "a step remembers its matched guards in one word");

// ---- Layout check: every binding inside the image, clear of the import slots and of each other ----
inline constexpr uint32_t IMPORT_AREA_BEGIN = 0x01C00000;
inline constexpr uint32_t IMPORT_AREA_END = 0x01C00200;
inline constexpr uint32_t CODE_ENTRY_SPAN = 32;  // room kept at each command and function entry

struct Span {
  uint32_t begin;
  uint32_t size;
};

inline constexpr uint32_t COMMAND_OFFSETS[] = {CMD_ENTITY_HANDLE, CMD_HANDLE_ENTITY, CMD_PED_INTERIOR,
                                               CMD_INTERIOR_DETAILS, CMD_PED_MATCHES};

constexpr bool layout_ok() {
  Span spans[128] = {};
  uint32_t n = 0;
  for (uint32_t c : COMMAND_OFFSETS) spans[n++] = {c, CODE_ENTRY_SPAN};
  spans[n++] = {FN_SET_WANTED_LEVEL, CODE_ENTRY_SPAN};
  for (const PoolBinding& p : POOLS) spans[n++] = {p.place, 8};
  spans[n++] = {PED_FACTORY_PLACE, 8};
  for (uint32_t c : CUTSCENE_PLACES) spans[n++] = {c, 8};
  spans[n++] = {SCENE_LIST_PLACE, 8};
  spans[n++] = {FEED_PLACE, 8};
  spans[n++] = {LANGUAGE_TABLE_PLACE, 8};
  spans[n++] = {SETTINGS_PLACE, 8};
  for (uint32_t f : {FN_FEED_POST, FN_FEED_POST_HELP, FN_FEED_CLEAR, FN_APPLY_SETTINGS}) spans[n++] = {f, CODE_ENTRY_SPAN};
  for (uint32_t f : UI_FUNCTIONS) spans[n++] = {f, CODE_ENTRY_SPAN};
  spans[n++] = {MOVIE_STORE_PLACE, 8};
  for (const Guard& g : GUARDS) spans[n++] = {g.offset, g.length};
  spans[n++] = {KEYBOARD_PLACE, 8};
  spans[n++] = {GAME_PADS_PLACE, 8};
  spans[n++] = {CMD_DISABLE_CONTROL, CODE_ENTRY_SPAN};
  spans[n++] = {FN_SHUT_FRONTEND_KEYS, CODE_ENTRY_SPAN};
  for (uint32_t i = 0; i < n; ++i) {
    const Span& a = spans[i];
    if (a.begin < 0x1000 || uint64_t(a.begin) + a.size > IMAGE_SIZE) return false;
    if (a.begin < IMPORT_AREA_END && a.begin + a.size > IMPORT_AREA_BEGIN) return false;
    for (uint32_t j = i + 1; j < n; ++j) {
      const Span& b = spans[j];
      if (a.begin < b.begin + b.size && b.begin < a.begin + a.size) return false;
    }
  }
  for (uint32_t s : IMPORT_SLOTS)
    if (s < IMPORT_AREA_BEGIN || s + 8 > IMPORT_AREA_END) return false;
  return true;
}
static_assert(layout_ok(), "binding table overlaps itself, the import slots or the image end");

}  // namespace plinx::rt::build
