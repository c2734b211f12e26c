// Binding table, entities area: the entity pools, the player, entity handles and the
// questions the script commands answer about peds, the wanted level, cutscenes and scenes.
#pragma once
#include <cstdint>

#include "framework/rt/build/binding.h"

namespace plinx::rt::build {

#define PLINX_ENTITY_PLACES(P)                                       \
  /* Each holds the pointer to one pool's header (see POOLS). */     \
  P(PED_POOL_PLACE, 0x01A41280)                                      \
  P(VEHICLE_POOL_PLACE, 0x01A41288)                                  \
  P(OBJECT_POOL_PLACE, 0x01A41290)                                   \
  P(BUILDING_POOL_PLACE, 0x01A41298)                                 \
  P(PICKUP_POOL_PLACE, 0x01A412A0)                                   \
  /* The ped factory. */                                             \
  P(PED_FACTORY_PLACE, 0x01A3F6C0)                                   \
  /* Each holds a pointer to one cutscene object (0 when absent). */ \
  P(CUTSCENE_PLACE_0, 0x01A52010)                                    \
  P(CUTSCENE_PLACE_1, 0x01A52018)                                    \
  P(CUTSCENE_PLACE_2, 0x01A52020)                                    \
  /* The list of running scripted scenes. */                         \
  P(SCENE_LIST_PLACE, 0x01A53140)                                    \
  /* The table of active scenario entries (peds using a spot). */    \
  P(SCENARIO_TABLE_PLACE, 0x01A53180)                                \
  /* The map waypoint's record. */                                   \
  P(MAP_WAYPOINT_PLACE, 0x01A531C0)

// Each takes one argument, the address of a CallContext; arguments and results:
#define PLINX_ENTITY_COMMANDS(C)                                                 \
  /* (entity address) -> ScriptHandle in two result slots; zero when none. */    \
  C(CMD_ENTITY_HANDLE, 0x00A1C2E0)                                               \
  /* (ScriptHandle, two slots) -> the entity's address; 0 when there is none. */ \
  C(CMD_HANDLE_ENTITY, 0x00A1C5B0)                                               \
  /* (ped ScriptHandle) -> 32-bit interior number, 0 when outside. */            \
  C(CMD_PED_INTERIOR, 0x00B40730)                                                \
  /* (interior number, address of a u32 out, address of a u64 out) -> a 64-bit   \
     value, 0 when the game knows nothing of that interior. */                   \
  C(CMD_INTERIOR_DETAILS, 0x00B40A10)                                            \
  /* (ped ScriptHandle, 32-bit hash) -> yes/no. */                               \
  C(CMD_PED_MATCHES, 0x00C3E190)                                                 \
  /* (ped ScriptHandle) -> 32-bit life state; 5 and 6 are dead. */               \
  C(CMD_LIFE_STATE, 0x00B61200)                                                  \
  /* (vehicle ScriptHandle) -> the number of passenger seats. */                 \
  C(CMD_PASSENGER_SEATS, 0x00B61400)                                             \
  /* (vehicle ScriptHandle, seat: -1 the driver, else the passenger seat) ->     \
     the ScriptHandle of the ped in it in two result slots; zero when empty. */  \
  C(CMD_PED_IN_SEAT, 0x00B61600)                                                 \
  /* (ped ScriptHandle, address of a u32 the hash is written to, 0, 0) ->        \
     yes/no. */                                                                  \
  C(CMD_CURRENT_WEAPON, 0x00B61800)                                              \
  /* (ped ScriptHandle, 32-bit kind of arms; 7 any) -> yes/no. */                \
  C(CMD_IS_ARMED, 0x00B61A00)

#define PLINX_ENTITY_FUNCTIONS(F)                  \
  /* Sets the wanted level of the ped's player. */ \
  F(FN_SET_WANTED_LEVEL, 0x007F3A40, void(uint64_t ped, int32_t level, uint32_t flags))

PLINX_ENTITY_PLACES(PLINX_BIND_PLACE)
PLINX_ENTITY_COMMANDS(PLINX_BIND_COMMAND)
PLINX_ENTITY_FUNCTIONS(PLINX_BIND_FUNCTION)

// Flags that make a new wanted level take effect at once instead of fading over the next frames.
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
    {PED_POOL_PLACE, 0xC0000000},      {VEHICLE_POOL_PLACE, 0xC0000000}, {OBJECT_POOL_PLACE, 0x80010000},
    {BUILDING_POOL_PLACE, 0xA0000000}, {PICKUP_POOL_PLACE, 0x80000000},
};

// Pool header fields (offsets from the header).
inline constexpr uint32_t POOL_STORAGE = 0x00;       // u64, first element
inline constexpr uint32_t POOL_FLAGS = 0x08;         // u64, address of one u32 flag word per slot
inline constexpr uint32_t POOL_COUNT = 0x10;         // u32, slots
inline constexpr uint32_t POOL_ELEMENT_SIZE = 0x14;  // u32, bytes per element
inline constexpr uint32_t POOL_HEADER_SIZE = 0x18;
inline constexpr uint32_t POOL_MAX_SLOTS = 131072;  // 2^17: the guid keeps the slot in 17 bits
inline constexpr uint32_t GUID_GENERATION_MASK = 0x07FE0000;

// ---- Entity layout (every kind) ----
inline constexpr uint32_t ENTITY_MODEL_INFO = 0x20;  // u64, model record or 0
inline constexpr uint32_t ENTITY_POSITION = 0x90;    // 3 × f32, local offset in the sector
inline constexpr uint32_t ENTITY_SECTOR = 0x9C;      // 2 × i16, sector x and y
inline constexpr uint32_t ENTITY_SECTOR_SIZE = 32;   // metres per sector
inline constexpr uint32_t ENTITY_MIN_SIZE = 0xA0;
// Peds only.
inline constexpr uint32_t PED_PLAYER_INFO = 0x148;  // u64, player record or 0
inline constexpr uint32_t PED_VEHICLE = 0x1D0;      // u64, the vehicle the ped is in or 0
inline constexpr uint32_t PED_MIN_SIZE = 0x1D8;

// Model record.
inline constexpr uint32_t MODEL_INFO_ID = 0x18;  // u64 ModelId

// ---- The player ----
inline constexpr uint32_t PED_FACTORY_LOCAL_PLAYER = 0x08;  // u64, the player's ped or 0
// Player record.
inline constexpr uint32_t PLAYER_INFO_WANTED_LEVEL = 0x8D0;  // i32
inline constexpr int32_t WANTED_LEVEL_MAX = 6;               // the game's highest level
inline constexpr uint32_t PLAYER_INFO_SIZE = 0x900;

// ---- Cutscenes ----
inline constexpr uint32_t CUTSCENE_PLACES[3] = {CUTSCENE_PLACE_0, CUTSCENE_PLACE_1, CUTSCENE_PLACE_2};
inline constexpr uint32_t CUTSCENE_FLAG = 0x30;   // u8, non-zero while the object is idle
inline constexpr uint32_t CUTSCENE_STATE = 0x34;  // u32, 3 when finished
inline constexpr uint32_t CUTSCENE_SIZE = 0x40;
inline constexpr uint32_t CUTSCENE_FINISHED = 3;
// The list of running scripted scenes: a header with an inline array of entries.
inline constexpr uint32_t SCENE_LIST_ENTRIES = 0x00;  // u64, first entry
inline constexpr uint32_t SCENE_LIST_COUNT = 0x08;    // u32
inline constexpr uint32_t SCENE_LIST_MAX = 512;       // entries read at most
inline constexpr uint32_t SCENE_ENTRY_SIZE = 0x40;
inline constexpr uint32_t SCENE_FLAGS = 0x00;      // u32
inline constexpr uint32_t SCENE_KIND = 0x04;       // u32
inline constexpr uint32_t SCENE_NAME_HASH = 0x08;  // u32
inline constexpr uint32_t SCENE_STATE = 0x0C;      // u32
inline constexpr uint32_t SCENE_CUTSCENE_FLAGS = 0x44;
inline constexpr uint32_t SCENE_ACTIVITY_KIND_FIRST = 6;  // kinds 6 to 9 are played by peds
inline constexpr uint32_t SCENE_ACTIVITY_KIND_LAST = 9;
inline constexpr uint32_t SCENE_STATE_ENDING = 2;
// The table of active scenario entries: a header with an inline array of entries.
inline constexpr uint32_t SCENARIO_TABLE_ENTRIES = 0x00;  // u64, first entry
inline constexpr uint32_t SCENARIO_TABLE_COUNT = 0x08;    // u32
inline constexpr uint32_t SCENARIO_TABLE_MAX = 1024;      // entries read at most
inline constexpr uint32_t SCENARIO_ENTRY_SIZE = 0x30;
inline constexpr uint32_t SCENARIO_OCCUPANT = 0x08;   // u64, the ped using it or 0
inline constexpr uint32_t SCENARIO_STATE = 0x14;      // u8, 1 to 3 while in use
inline constexpr uint32_t SCENARIO_NAME_HASH = 0x18;  // u32
// ---- Life, vehicles, weapons, the map waypoint ----
inline constexpr uint32_t LIFE_STATE_DYING = 5, LIFE_STATE_DEAD = 6;
inline constexpr int32_t SEAT_DRIVER = -1;
inline constexpr uint32_t PASSENGER_SEATS_MAX = 15;
inline constexpr uint32_t ARMED_ANY = 7;
// What current_weapon answers for bare hands and for the phone: no weapon.
inline constexpr uint32_t WEAPON_UNARMED = 0xA2719263, WEAPON_PHONE = 0x5595784F;
// The waypoint record.
inline constexpr uint32_t WAYPOINT_ACTIVE = 0x00;  // u8, non-zero while a waypoint is set
inline constexpr uint32_t WAYPOINT_X = 0x10;       // f32
inline constexpr uint32_t WAYPOINT_Y = 0x14;       // f32
inline constexpr uint32_t WAYPOINT_SIZE = 0x20;

// The scene kinds the game plays as cutscenes.
constexpr bool is_cutscene_scene_kind(uint32_t kind) { return kind >= 6 && kind <= 8; }

}  // namespace plinx::rt::build
