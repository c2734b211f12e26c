/*
 * Connects one mod's runtime to the bus record it shares with other mods. join_bus comes first: it
 * finds the record, claims a slot and publishes the exports built from the runtime's commands and
 * menus; without a record or a free slot the mod goes on alone. After that, bus_upkeep renews the
 * heartbeat, and the held-keys step marks the keys of fired actions on the bus until they are up.
 * run_bus_command decodes a call, runs the mod's handler with the runtime released and encodes its
 * answer.
 */
#include "framework/plinx/mod_bus.h"

#include <algorithm>
#include <cstdint>

#include "framework/plinx/registry.h"
#include "framework/plinx/runtime.h"
#include "framework/plinx/values.h"
#include "framework/rt/log.h"
#include "framework/rt/pad.h"
#include "framework/rt/utf8.h"

namespace plinx {
namespace {

// This framework's rank as the controller chord's host.
constexpr std::string_view PAD_HOST_RANK = "4";

// Windows virtual-key codes; VK_MENU is the Alt key and has nothing to do with the mod's menus.
constexpr uint8_t VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12;
constexpr uint8_t VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
                  VK_RMENU = 0xA5;

// A modifier as its generic, left and right codes.
constexpr uint8_t MODIFIER_GROUPS[3][3] = {
    {VK_SHIFT, VK_LSHIFT, VK_RSHIFT}, {VK_CONTROL, VK_LCONTROL, VK_RCONTROL}, {VK_MENU, VK_LMENU, VK_RMENU}};

void add_group(rt::KeyCodeSet& set, const uint8_t (&group)[3]) {
  for (uint8_t vk : group) set.add(vk);
}

// A code counts as down while any key of its group is.
bool code_down(uint8_t vk, const rt::KeySnapshot& keys) {
  // For 0xA0, left Shift, any of 0x10, 0xA0 and 0xA1 being down is enough, so a held modifier is
  // let go only when its whole group is up.
  for (const auto& group : MODIFIER_GROUPS)
    for (uint8_t member : group)
      if (member == vk) return keys.is_down(group[0]) || keys.is_down(group[1]) || keys.is_down(group[2]);
  return keys.is_down(vk);
}

}  // namespace

std::vector<rt::ExportItem> bus_export_list(const Runtime& rt) {
  std::vector<rt::ExportItem> list;
  for (const auto& c : rt.commands) list.push_back(rt::ExportItem{c.kind, c.name, c.text});
  for (const auto& slot : rt.menus.slots) {
    // A menu without an action has no name to publish. The loop stops at the first that has one,
    // so at most one menu is listed.
    if (!slot->action) continue;
    list.push_back(rt::ExportItem{rt::bus::KIND_MENU, rt.actions[*slot->action].name, rt::display_title(rt.package)});
    break;
  }
  list.push_back(rt::ExportItem{rt::bus::KIND_VALUE, "pad_host", std::string(PAD_HOST_RANK)});
  list.push_back(
      rt::ExportItem{rt::bus::KIND_VALUE, "pad_chord",
                     rt::format("{};{}", rt::pad_buttons_text(rt.plinx.pad_menu_chord), rt.plinx.pad_menu_hold_ms)});
  list.push_back(rt::ExportItem{rt::bus::KIND_SPEECH_HOST, "speech_host", "1"});
  return list;
}

void join_bus(Runtime& rt, std::string_view version, uint64_t now) {
  rt::BusLink& bus = rt.bus;
  rt::FoundRecord found = rt::find_record();
  if (found.record == nullptr) {
    bus.state = rt::BusState::NotAvailable;
    rt::logf("bus: not available ({}); events and exports stay inside this mod",
             rt::bus_unavailable_name(found.reason));
    return;
  }
  bus.record = found.record;
  if (!rt::bus_claim_slot(bus, rt.package, version, &bus_call_entry, now)) {
    // Resetting the link drops the record set above, so nothing later works on a slot that was not
    // claimed.
    bus = rt::BusLink{};
    bus.state = rt::BusState::NotAvailable;
    rt::log_line("bus: every mod slot is taken; events and exports stay inside this mod");
    return;
  }
  bus.state = rt::BusState::Joined;
  std::vector<rt::ExportItem> exports = bus_export_list(rt);
  size_t written = rt::bus_publish_exports(bus, exports);
  if (written < exports.size()) rt::logf("bus: only {} of {} exports fit", written, exports.size());
  size_t others = 0;
  // Cut to what a slot's name field holds; a longer package name would otherwise not match its own
  // entry and be counted as another mod.
  std::string own(rt::utf8_cut(rt.package, rt::bus::SLOT_NAME_SIZE - 1));
  for (const auto& mod : rt::bus_mods(bus, now))
    if (mod.running && mod.package != own) ++others;
  // Starts at the next event, so events posted before joining are not read.
  bus.event_cursor = rt::bus_next_event(bus);
  rt::logf("bus: at {:#}, mod slot {} (generation {}), {} export(s); {} other mod(s) running",
           static_cast<const void*>(bus.record), bus.slot, bus.generation, written, others);
}

void bus_upkeep(Runtime& rt, uint64_t now) { rt::bus_heartbeat(rt.bus, now); }

void bus_held_keys_step(Runtime& rt, const std::vector<size_t>& fired, uint64_t now) {
  if (!rt.bus.joined()) return;
  const rt::KeySnapshot& keys = rt.menus.keys;
  rt::KeyCodeSet add;
  for (size_t index : fired) {
    for (const rt::KeyBinding& b : rt.actions[index].bindings) {
      // Of an action's bindings, only those held now count; the keys of its others stay free.
      if (!rt::binding_held(b, keys)) continue;
      uint8_t vk = rt::key_virtual_key(b.key);
      add.add(vk);
      // A modifier, as the key or with it, by every code of its group.
      for (int g = 0; g < 3; ++g) {
        // `g` follows the order of MODIFIER_GROUPS: Shift, Ctrl, Alt. A held Ctrl+F5 adds 0x74 and
        // then 0x11, 0xA2 and 0xA3.
        bool with = g == 0 ? b.shift != 0 : g == 1 ? b.ctrl != 0 : b.alt != 0;
        if (with || vk == MODIFIER_GROUPS[g][0]) add_group(add, MODIFIER_GROUPS[g]);
      }
    }
  }
  if (!add.empty()) rt::bus_hold_keys(rt.bus, add, now);
  // Read back even when nothing fired, because keys held in earlier ticks still have to be
  // released.
  rt::KeyCodeSet held = rt::bus_held_keys(rt.bus);
  if (held.empty()) return;
  rt::KeyCodeSet gone;
  for (int w = 0; w < 4; ++w)
    for (uint64_t bits = held.words[w]; bits != 0; bits &= bits - 1) {
      // Four words of 64 bits cover the 256 codes: bit 52 of word 1 is 64 + 52 = 116, or 0x74. The
      // loop clears the lowest set bit each round.
      auto vk = static_cast<uint8_t>(w * 64 + __builtin_ctzll(bits));
      if (!code_down(vk, keys)) gone.add(vk);
    }
  rt::bus_release_keys(rt.bus, gone, now);
}

CommandOutcome run_bus_command(Runtime& rt, std::string_view name, std::string_view args, uint64_t now) {
  namespace bus = rt::bus;
  if (!rt::is_valid_utf8(name)) return {bus::CALL_NO_SUCH, {}};
  auto values = decode_values(args);
  if (!values) return {bus::CALL_BAD_ARGUMENTS, {}};
  // Answers busy instead of attempting a borrow that would fail.
  if (rt.in_use) return {bus::CALL_BUSY, {}};
  RuntimeBorrow borrow(rt);
  auto found = std::find_if(rt.commands.begin(), rt.commands.end(), [&](const auto& c) { return c.name == name; });
  if (found == rt.commands.end()) return {bus::CALL_NO_SUCH, {}};
  // An index stays right when the handler registers more commands, as export_command only appends;
  // an iterator might not.
  size_t index = static_cast<size_t>(found - rt.commands.begin());
  // The runtime is released while a handler runs, so `in_use` alone would let the same command in
  // again.
  if (rt.commands[index].running) return {bus::CALL_BUSY, {}};
  // Copied: the command may register more and move the list.
  ModCommand handler = rt.commands[index].handler;
  rt.commands[index].running = true;
  rt::Result<std::vector<Value>> result = rt::Error(rt::ErrorKind::NoSuchExport);
  {
    std::string scope = rt.profiler.timing ? rt::format("command:{}", name) : std::string();
    ProfileTimer timer(rt.profiler, scope);
    ModContext ctx(rt, now);
    // Lets the handler's own context calls borrow. Declared last, it ends first, so the runtime is
    // taken back before the timer stops and `running` is cleared.
    RuntimeRelease release(rt);
    result = handler(ctx, *values);
  }
  rt.commands[index].running = false;
  if (!result) return {bus::CALL_FAILED, result.error().text()};
  auto encoded = encode_values(*result, SIZE_MAX);
  if (!encoded) return {bus::CALL_FAILED, encoded.error().text()};
  return {bus::CALL_OK, std::move(*encoded)};
}

void leave_bus(Runtime& rt) { rt::bus_leave(rt.bus); }

}  // namespace plinx
