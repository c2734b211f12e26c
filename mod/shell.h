// The mod shell: registration's pieces, the root page, the part switches, start and stop, and
// the operations the tools call back into.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/plinx/mod_api.h"
#include "mod/holders.h"

namespace vestory {

inline constexpr std::string_view MOD_VERSION = "0.5.14";

inline constexpr uint32_t PAGE_ROOT = 0;
inline constexpr uint32_t PAGE_LAYERS = 20;
inline constexpr uint32_t PAGE_LAYERS_LAST = 29;  // Outfit Layers' sub-pages
inline constexpr uint32_t PAGE_NPC = 30;

enum class ModPart : uint8_t { Lock, Layers, Npc };
// Which page a registered menu opens on.
enum class MenuKind : uint8_t { Root = 0, Layers = 1, Npc = 2 };

// Schedules the shared 400 ms tick task when Outfit Lock or Outfit Layers needs it, cancels it
// when neither does. Called after every setting that can change the answer.
void plan_tick_task(plinx::ModContext& ctx, const Holders& h);
// Shows "{name}: {state}" for a switch, with the name's catalogue key.
void notify_switched(const plinx::ModContext& ctx, std::string_view name_key, bool on);
// A part switch: stores it, re-plans the tasks and shows "{name}: {state}".
void set_part_enabled(plinx::ModContext& ctx, const Holders& h, ModPart part, bool on);

// tick_task.cpp: one run of the shared tick task (Outfit Lock, then the layers step, then the
// other protagonist).
void run_tick_task(plinx::ModContext& ctx, const Holders& h);

// ---- shell.cpp, for the registration ----

// The text shown for the key of `keys.npc_menu` ("Num 7", "F9"); empty when there is none.
// No setting means the default key, Numpad5.
std::string npc_key_label(std::optional<std::string_view> setting);
std::unique_ptr<plinx::MenuHandler> make_menu(const Holders& h, MenuKind kind);
// The start hook: plans the restore task.
plinx::rt::Status start_shell(plinx::ModContext& ctx, const Holders& h);
// The stop hook: the tick task and NPC Slot Unequip's timer go, its set requests are released.
plinx::rt::Status stop_shell(plinx::ModContext& ctx, const Holders& h);

}  // namespace vestory
