#include "framework/plinx/pad_menu.h"

#include <algorithm>
#include <span>

#include "framework/plinx/game.h"
#include "framework/plinx/menu.h"
#include "framework/plinx/runtime.h"
#include "framework/plinx/texts.h"
#include "framework/rt/build.h"
#include "framework/rt/command.h"
#include "framework/rt/config.h"
#include "framework/rt/link.h"
#include "framework/rt/log.h"

namespace plinx {
namespace {

// The keys with a menu input that are down, one bit per KeyIndex.
unsigned __int128 menu_keys_down(const rt::KeySnapshot& keys) {
  unsigned __int128 down = 0;
  for (rt::KeyIndex k = 0; k < rt::KEY_COUNT; ++k)
    if (keys.is_down(rt::key_virtual_key(k)) && rt::key_menu_input(k, false) != 0)
      down |= static_cast<unsigned __int128>(1) << k;
  return down;
}

bool newly_pressed(const rt::KeySnapshot& now, const rt::KeySnapshot& before, uint8_t vk) {
  return (now.is_down(vk) && !before.is_down(vk)) || now.tapped[vk] != 0;
}

// Whether any key went down since the reading before, or was tapped between the two.
bool any_newly_pressed(const rt::KeySnapshot& now, const rt::KeySnapshot& before) {
  // Each byte is 0 or 1: eight keys at a time, gathered without a branch so the loop runs
  // as wide as the machine allows (an idle frame reads every key anyway).
  uint64_t any = 0;
  for (size_t i = 0; i < now.down.size(); i += 8) {
    uint64_t down, was, tapped;
    __builtin_memcpy(&down, now.down.data() + i, 8);
    __builtin_memcpy(&was, before.down.data() + i, 8);
    __builtin_memcpy(&tapped, now.tapped.data() + i, 8);
    any |= (down & ~was) | tapped;
  }
  return any != 0;
}

bool is_navigation(uint32_t code) {
  // Everything but typing: a character, or Erase.
  return code >= rt::MENU_INPUT_NAMED && code != rt::MENU_ERASE;
}

std::optional<size_t> first_menu(const Runtime& rt) {
  const auto& slots = rt.menus.slots;
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i]->action && (!rt.input.picker_slot || *rt.input.picker_slot != i)) return i;
  return std::nullopt;
}

void open_first_menu(Runtime& rt, uint64_t now) {
  if (auto i = first_menu(rt)) toggle_menu(rt, *i, now);
}

// The picker: one row per mod on the host; choosing a row closes it and opens that mod's menu.
class PickerMenu final : public MenuHandler {
 public:
  rt::Result<MenuPage> open(ModContext& ctx) override {
    Runtime& runtime = runtime_of(ctx);
    return picker_page(runtime, runtime.input.picker_mods);
  }

  rt::Status on_event(ModContext& ctx, MenuStack& stack, const MenuEvent& e) override {
    Runtime& runtime = runtime_of(ctx);
    if (e.kind != MenuEventKind::Activated || e.page_id != PICKER_PAGE_ID) return rt::Status();
    const std::vector<std::string>& mods = runtime.input.picker_mods;
    if (e.row >= mods.size()) return rt::Status();
    std::string chosen = mods[e.row];
    stack.clear();
    if (chosen == runtime.package) {
      runtime.input.open_first_menu = true;
      return rt::Status();
    }
    const auto& ask = runtime.input.bus.open_mod_menu;
    if (!ask || !ask(chosen, ctx.now_ms())) rt::logf("pad menu: {} didn't open its menu", chosen);
    return rt::Status();
  }
};

void open_picker(Runtime& rt, std::vector<std::string> mods, uint64_t now) {
  auto& slots = rt.menus.slots;
  if (!rt.input.picker_slot) {
    auto slot = std::make_unique<MenuSlot>();
    slot->handler = std::make_unique<PickerMenu>();
    slot->number = static_cast<uint32_t>(slots.size());
    rt.input.picker_slot = slots.size();
    slots.push_back(std::move(slot));
  }
  rt.input.picker_mods = std::move(mods);
  toggle_menu(rt, *rt.input.picker_slot, now);
}

void fire_chord(Runtime& rt, const std::optional<PadHost>& host, const std::string& chord, uint64_t now) {
  if (any_menu_open(rt)) {
    rt::logf("pad menu: closed with {}", chord);
    for (size_t i = 0; i < rt.menus.slots.size(); ++i)
      if (!rt.menus.slots[i]->stack.empty()) toggle_menu(rt, i, now);
    return;
  }
  if (input_claimed_elsewhere(rt, now)) return;
  if (!host) {
    open_first_menu(rt, now);
    return;
  }
  if (!host->this_copy) return;
  if (host->mods.size() == 1) {
    rt::logf("pad menu: opened with {}", chord);
    open_first_menu(rt, now);
    return;
  }
  rt::logf("pad menu: picker with {} mod menus", host->mods.size());
  open_picker(rt, host->mods, now);
}

// The measured build's ten call sites, checked once: a mismatch skips the call for good.
bool frontend_call_allowed(InputState& in, GameAccess& game) {
  if (in.frontend_sites == 0) {
    bool all = true;
    for (uint32_t id = rt::build::GUARD_FRONTEND_KEYS_FIRST; all && id <= rt::build::GUARD_FRONTEND_KEYS_LAST; ++id)
      all = game.guard_matches(static_cast<rt::build::GuardId>(id));
    in.frontend_sites = all ? 1 : 2;
  }
  return in.frontend_sites == 1;
}

// The buttons this copy read itself: another copy's snapshot is never published again, or a
// button let go would live on in the copies echoing each other.
rt::PadButtons own_buttons(const rt::PadReading& r) {
  rt::PadButtons out = 0;
  for (const auto* source : {&r.xinput, &r.game_input, &r.game_pads})
    if (*source) out |= (*source)->buttons;
  return out;
}

// The host's "chord;ms", nothing when it cannot be read.
std::optional<std::pair<rt::PadButtons, uint64_t>> parse_host_chord(std::string_view text) {
  size_t semi = text.find(';');
  if (semi == std::string_view::npos) return std::nullopt;
  auto chord = rt::parse_chord(text.substr(0, semi));
  auto hold = rt::parse_u64(text.substr(semi + 1));
  if (!chord || !hold) return std::nullopt;
  return std::pair<rt::PadButtons, uint64_t>(*chord, std::min<uint64_t>(*hold, PAD_HOLD_MAX_MS));
}

constexpr std::string_view PAD_HOST = "pad_host";
constexpr std::string_view PAD_CHORD = "pad_chord";

}  // namespace

ChordStep chord_step(ChordState& s, rt::PadButtons down, rt::PadButtons chord, uint64_t hold_ms, uint64_t now) {
  ChordStep out;
  if (chord == 0) return out;
  bool complete = (down & chord) == chord;
  bool holds_back = chord != rt::CHORD_L3_R3;
  if (complete) {
    if (!s.timing) {
      s.timing = true;
      s.fired = false;
      s.first_down_ms = now;
    }
    s.last_seen_ms = now;
    if (holds_back) {
      out.hold_started = now >= s.hold_until_ms;
      s.hold_until_ms = now + INPUT_CLAIM_MS;
    }
    if (!s.fired && rt::elapsed(now, s.first_down_ms) >= hold_ms) {
      s.fired = true;
      out.fired = true;
      s.hold_until_ms = std::max(s.hold_until_ms, now + INPUT_CLAIM_MS);
    }
    return out;
  }
  // A chord button still down keeps a running hold going.
  if (holds_back && (down & chord) != 0 && now < s.hold_until_ms) s.hold_until_ms = now + INPUT_CLAIM_MS;
  if (s.timing && rt::elapsed(now, s.last_seen_ms) >= CHORD_FLICKER_MS) {
    s.timing = false;
    s.fired = false;
  }
  return out;
}

void install_input(Runtime& rt) {
  rt.input.bus = bus_pad_link(rt);
  rt.menus.pad_sources_text = [](Runtime& r) { return "pad sources: " + rt::pad_sources_text(r.input.pad); };
  rt.menus.input_source = [](Runtime& r, MenuSlot& slot, uint64_t now) { menu_input_step(r, slot, now); };
}

void sample_input(Runtime& rt, GameAccess& game, uint64_t now) {
  InputState& in = rt.input;
  in.previous_keys = rt.menus.keys;
  if (rt.key_sampler) {
    rt.menus.keys = rt.key_sampler(rt);
  } else {
    in.key_source = game.keyboard(rt.menus.keys, in.previous_keys);
  }
  in.previous_pad = in.pad.merged;
  std::optional<rt::PadState> bus;
  if (in.bus.controller_snapshot) bus = in.bus.controller_snapshot(now);
  in.pad = game.pads(in.pad_reader, now, bus);
  // This copy's own reading goes on the bus for copies without a controller source; an idle
  // copy stays quiet (after saying once that its buttons went up), so it never hides another's.
  rt::PadButtons own = own_buttons(in.pad);
  if ((own != 0 || in.snapshot_sent != 0) && in.bus.publish_snapshot) {
    in.bus.publish_snapshot(now, own);
    in.snapshot_sent = own;
  }
  // The book of a menu that closed starts over when it opens again.
  for (auto& slot : rt.menus.slots)
    if (slot->stack.empty()) slot->input_book.pad.open = false;

  // Which input was used last.
  const rt::PadState& pad = in.pad.merged;
  bool button = (pad.buttons & ~in.previous_pad.buttons) != 0;
  bool stick =
      rt::stick_beyond(pad, STICK_ACTIVE_DISTANCE) && !rt::stick_beyond(in.previous_pad, STICK_ACTIVE_DISTANCE);
  if (button || stick) rt.prompts.keyboard_active = false;
  else if (any_newly_pressed(rt.menus.keys, in.previous_keys)) rt.prompts.keyboard_active = true;
}

void menu_input_step(Runtime& rt, MenuSlot& slot, uint64_t now) {
  InputState& in = rt.input;
  MenuInputBook& book = slot.input_book;
  if (!book.pad.open) {
    // The menu opened in an earlier step of the last tick: what was down then was held at open.
    book.pad.reset(in.previous_pad.buttons);
    book.last_navigation = 0;
    book.last_navigation_ms = 0;
    book.last_navigation_key = 0;
  }

  // Keys: press edges (or presses between two readings), not while held since the opening.
  const rt::KeySnapshot& keys = rt.menus.keys;
  bool shift = rt::shift_down(keys);
  uint32_t twice = 0;
  if (book.last_navigation_key != 0 && !keys.is_down(book.last_navigation_key)) book.last_navigation_released = true;
  for (rt::KeyIndex k = 0; k < rt::KEY_COUNT; ++k) {
    uint32_t code = rt::key_menu_input(k, shift);
    if (code == 0) continue;
    uint8_t vk = rt::key_virtual_key(k);
    if (!newly_pressed(keys, in.previous_keys, vk) || slot.held_at_open.is_down(vk)) continue;
    if (is_navigation(code)) {
      // One press read twice: the same key, never seen up between the two readings.
      if (code == book.last_navigation && vk == book.last_navigation_key && !book.last_navigation_released &&
          rt::elapsed(now, book.last_navigation_ms) < KEY_READ_TWICE_MS) {
        ++twice;
        continue;
      }
      book.last_navigation = code;
      book.last_navigation_ms = now;
      book.last_navigation_key = vk;
      book.last_navigation_released = !keys.is_down(vk);  // a tap already over at this reading
    }
    slot.inputs.push_back(code);
  }
  if (twice > 0) rt::logf("menu: {} press(es) read twice counted once", twice);

  // What is down while the menu is in use may keep the claim going once it closed.
  in.held_keys |= menu_keys_down(keys);
  in.held_buttons |= in.pad.merged.buttons;

  // Buttons.
  rt::PadButtons fire = book.pad.step(in.pad.merged.buttons, now);
  if (!rt.plinx.pad_menu) return;
  constexpr rt::PadButtons ORDER[] = {rt::PAD_DPAD_UP, rt::PAD_DPAD_DOWN, rt::PAD_DPAD_LEFT, rt::PAD_DPAD_RIGHT,
                                      rt::PAD_LB,      rt::PAD_RB,        rt::PAD_A,         rt::PAD_B};
  for (rt::PadButtons b : ORDER)
    if (fire & b) slot.inputs.push_back(rt::pad_menu_input(b));
}

// Once a second: who hosts the chord, with a line when that changed.
void read_host(Runtime& rt, uint64_t now) {
  InputState& in = rt.input;
  if (!in.bus.chord_host || (in.host_read && rt::elapsed(now, in.host_read_ms) < PAD_HOST_READ_MS)) return;
  in.host_read = true;
  in.host_read_ms = now;
  std::optional<PadHost> host = in.bus.chord_host(now);
  if (host == in.host) return;
  in.host = std::move(host);
  if (in.host && in.host->this_copy && in.host->moved_first) {
    rt::logf("pad menu: this mod hosts the chord, {} held {} ms (its menu moved first on the bus for older mods)",
             rt::pad_buttons_text(in.host->chord), in.host->hold_ms);
    return;
  }
  rt::PadButtons chord = in.host ? in.host->chord : rt.plinx.pad_menu_chord;
  uint64_t hold_ms = in.host ? in.host->hold_ms : rt.plinx.pad_menu_hold_ms;
  std::string_view mod = in.host && !in.host->package.empty() ? std::string_view(in.host->package) : "no mod";
  rt::logf("pad menu: {} held {} ms, hosted by {}", rt::pad_buttons_text(chord), hold_ms, mod);
}

void pad_menu_step(Runtime& rt, uint64_t now) {
  InputState& in = rt.input;
  if (in.open_first_menu) {
    in.open_first_menu = false;
    if (!any_menu_open(rt)) open_first_menu(rt, now);
  }
  if (!rt.plinx.pad_menu) return;
  read_host(rt, now);
  const std::optional<PadHost>& host = in.host;
  if (host && !host->this_copy) return;  // another copy watches the chord
  rt::PadButtons chord = host ? host->chord : rt.plinx.pad_menu_chord;
  uint64_t hold_ms = host ? host->hold_ms : rt.plinx.pad_menu_hold_ms;
  ChordStep step = chord_step(in.chord, in.pad.merged.buttons, chord, hold_ms, now);
  if (!step.hold_started && !step.fired) return;
  std::string text = rt::pad_buttons_text(chord);
  if (step.hold_started) rt::logf("pad menu: {} down, game controls held back", text);
  if (step.fired) {
    rt::logf("pad menu: {} held {} ms", text, hold_ms);
    fire_chord(rt, host, text, now);
  }
}

uint64_t input_claim_end(const Runtime& rt, uint64_t now) {
  uint64_t end = std::max(rt.input.claim_until_ms, rt.input.chord.hold_until_ms);
  for (const auto& slot : rt.menus.slots) {
    if (!slot->stack.empty()) end = std::max(end, now + INPUT_CLAIM_MS);
    end = std::max(end, slot->claim_until_ms);
  }
  return end;
}

void hold_back_controls(Runtime& rt, GameAccess& game, uint64_t now) {
  InputState& in = rt.input;
  // A key or button let go no longer counts as held from the menu; one pressed since never does.
  if (in.held_keys != 0) in.held_keys &= menu_keys_down(rt.menus.keys);
  in.held_buttons &= in.pad.merged.buttons;
  uint64_t end = input_claim_end(rt, now);
  if (now >= end) return;
  // While input is claimed, a menu key or a button held since the menu was in use keeps it going.
  if (in.held_keys != 0 || in.held_buttons != 0) {
    in.claim_until_ms = std::max(in.claim_until_ms, now + INPUT_CLAIM_MS);
    end = std::max(end, in.claim_until_ms);
  }
  if (in.bus.publish_claim) in.bus.publish_claim(end);
  if (!game.bound()) return;  // another build: its commands are elsewhere
  for (uint32_t id : rt::build::HELD_CONTROLS) {
    rt::CommandArgs args;
    args.push_u32(rt::build::HELD_CONTROL_GROUP).push_u32(id);
    game.command(rt::build::CMD_DISABLE_CONTROL, args, 0);
  }
  if (!frontend_call_allowed(in, game)) return;
  rt::call_game(rt::build::FN_SHUT_FRONTEND_KEYS, rt::build::FRONTEND_KEYS_SHUT_MS);
}

MenuPage picker_page(const Runtime& rt, const std::vector<std::string>& mods) {
  MenuPage page;
  page.title = framework_text(rt, "pad.picker_title");
  page.page_id = PICKER_PAGE_ID;
  page.notify = false;
  for (const std::string& m : mods) page.rows.push_back(MenuRow{m, "", "", RowKind::Submenu});
  return page;
}

std::optional<PadHost> choose_pad_host(const std::vector<rt::BusExport>& exports, const std::vector<rt::BusMod>& mods,
                                       uint32_t this_slot) {
  auto running = [&](uint32_t slot) {
    return std::any_of(mods.begin(), mods.end(), [&](const rt::BusMod& m) { return m.slot == slot && m.running; });
  };
  // A copy that stopped ticking would leave the chord to nobody: only running copies host.
  const rt::BusExport* host = nullptr;
  uint64_t best = 0;
  for (const rt::BusExport& e : exports) {
    if (e.kind != rt::bus::KIND_VALUE || e.name != PAD_HOST || !running(e.owner_slot)) continue;
    auto rank = rt::parse_u64(e.text);
    if (!rank) continue;
    if (host == nullptr || *rank > best || (*rank == best && e.owner_slot < host->owner_slot)) {
      host = &e;
      best = *rank;
    }
  }
  if (host == nullptr) return std::nullopt;
  PadHost out;
  out.this_copy = host->owner_slot == this_slot;
  out.package = host->owner;
  out.chord = rt::CHORD_L3_R3;
  for (const rt::BusExport& e : exports) {
    if (e.kind != rt::bus::KIND_VALUE || e.name != PAD_CHORD || e.owner_slot != host->owner_slot) continue;
    if (auto chord = parse_host_chord(e.text)) {
      out.chord = chord->first;
      out.hold_ms = chord->second;
    }
    break;
  }
  for (const rt::BusExport& e : exports)
    if (e.kind == rt::bus::KIND_MENU && std::find(out.mods.begin(), out.mods.end(), e.owner) == out.mods.end())
      out.mods.push_back(e.owner);
  std::sort(out.mods.begin(), out.mods.end());
  return out;
}

PadBusLink bus_pad_link(Runtime& rt) {
  Runtime* r = &rt;
  PadBusLink link;
  link.controller_snapshot = [r](uint64_t now) -> std::optional<rt::PadState> {
    // The word this copy wrote itself is no other copy's reading.
    if (!r->bus.joined() || rt::bus_pad_word(r->bus) == r->input.snapshot_word) return std::nullopt;
    auto buttons = rt::bus_pad(r->bus, now);
    if (!buttons) return std::nullopt;
    rt::PadState s;
    s.buttons = *buttons;
    return s;
  };
  link.publish_snapshot = [r](uint64_t now, rt::PadButtons buttons) {
    if (r->bus.joined()) r->input.snapshot_word = rt::bus_publish_pad(r->bus, now, buttons);
  };
  link.publish_claim = [r](uint64_t end_ms) {
    r->input.claim_published_ms = std::max(r->input.claim_published_ms, end_ms);
    if (r->bus.joined()) rt::bus_raise_claim(r->bus, end_ms);
  };
  link.claimed_elsewhere = [r](uint64_t now) {
    if (!r->bus.joined()) return false;
    // The claim word keeps the largest end any copy raised: beyond this copy's own, it is another's.
    uint64_t end = rt::bus_claim_end(r->bus);
    return now < end && end > r->input.claim_published_ms;
  };
  link.chord_host = [r](uint64_t now) -> std::optional<PadHost> {
    if (!r->bus.joined()) return std::nullopt;
    std::optional<PadHost> host = choose_pad_host(rt::bus_exports(r->bus), rt::bus_mods(r->bus, now), r->bus.slot);
    bool& moved = r->input.menu_moved_first;
    if (!host || !host->this_copy) moved = false;
    else if (rt::bus_move_menu_first(r->bus)) moved = true;
    if (host) host->moved_first = host->this_copy && moved;
    return host;
  };
  link.open_mod_menu = [r](std::string_view package, uint64_t now) {
    if (!r->bus.joined()) return false;
    for (const rt::BusExport& e : rt::bus_exports(r->bus))
      if (e.kind == rt::bus::KIND_MENU && e.owner == package)
        return rt::bus_ask_action(r->bus, e.owner_slot, e.name, now) == 0;
    return false;
  };
  return link;
}

bool input_claimed_elsewhere(Runtime& rt, uint64_t now) {
  const auto& claimed = rt.input.bus.claimed_elsewhere;
  return claimed && claimed(now);
}

}  // namespace plinx
