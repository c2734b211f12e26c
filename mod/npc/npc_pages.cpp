// The NPC Slot Unequip page: the slots to take off, a sweep now, Auto-Strip, the radius,
// Revert All and the options. Every change is saved and the page rebuilt.
#include <array>
#include <string>
#include <string_view>

#include "framework/rt/format.h"
#include "mod/npc/npc.h"
#include "mod/shell.h"

namespace vestory {
namespace {

namespace rt = plinx::rt;
using plinx::MenuEvent;
using plinx::MenuEventKind;
using plinx::MenuPage;
using plinx::MenuRow;
using plinx::MenuStack;
using plinx::ModContext;
using plinx::RowKind;

// These numbers are positions in the list that rows() builds, so the two must change together. The
// nine slot rows take 2 to 10, which puts ROW_APPLY at 11; a row added in rows() without
// renumbering would send presses to the wrong handler.
constexpr size_t ROW_AUTO = 1;
constexpr size_t ROW_FIRST_SLOT = 2;
constexpr size_t ROW_APPLY = 11;
constexpr size_t ROW_REVERT = 12;
constexpr size_t ROW_RADIUS = 13;
constexpr size_t ROW_INCLUDE_PLAYER = 14;
constexpr size_t ROW_AUTOLOAD = 15;
constexpr size_t ROW_KEEP_ONE = 16;
constexpr size_t ROW_FORCE_CUTSCENE = 17;
constexpr size_t ROW_CLEAR = 18;

// The index is the slot's bit number in slot_mask, and the text is the tail of its translation
// keys, so the order is fixed by NpcSlot.
constexpr std::array<std::string_view, NPC_SLOT_COUNT> SLOT_KEYS = {
    "head", "face", "hair", "torso", "legs", "underwear", "footwear", "accessories", "npc_only"};

// The three plain switches: which field and its row label.
struct Option {
  size_t row;
  // A pointer to member lets switch_option() write whichever field the pressed row stands for.
  bool NpcState::*field;
  std::string_view label;
};
constexpr Option OPTIONS[] = {
    {ROW_INCLUDE_PLAYER, &NpcState::include_player, "npc.include_player"},
    {ROW_KEEP_ONE, &NpcState::keep_one_accessory, "npc.keep_accessory"},
    {ROW_FORCE_CUTSCENE, &NpcState::force_cutscene, "npc.force_cutscene"},
};

RowKind switch_kind(bool on) { return on ? RowKind::SwitchOn : RowKind::SwitchOff; }
// Bit n stands for slot n: with mask 5 (binary 101), slots 0 and 2 are on and slot 1 is off.
bool has_slot(uint16_t mask, size_t slot) { return (mask >> slot) & 1u; }
std::string key_of(std::string_view prefix, size_t slot) { return std::string(prefix) + std::string(SLOT_KEYS[slot]); }
std::string radius_text(const NpcState& npc) {
  return rt::format("{}", static_cast<int>(npc_radius(npc.radius_index)));
}

// With the part on and mask 5, the slot list is the short names of head and hair, joined by a
// comma. With the part off or no slot chosen, the plain part name is used.
std::string title(const ModContext& ctx, const NpcState& npc) {
  if (!npc.enabled || npc.slot_mask == 0) return ctx.translate("part.npc");
  std::string slots;
  for (size_t slot = 0; slot < NPC_SLOT_COUNT; ++slot) {
    if (!has_slot(npc.slot_mask, slot)) continue;
    if (!slots.empty()) slots += ", ";
    slots += ctx.translate(key_of("npc.slot_short.", slot));
  }
  std::string mode = ctx.translate(npc.auto_strip ? "npc.mode_auto" : "npc.mode_manual");
  std::string radius = radius_text(npc);
  return ctx.translate_with("npc.title_active", {{"mode", mode}, {"radius", radius}, {"slots", slots}});
}

// The label comes in already translated because some labels have a number filled in; desc is still
// a key.
MenuRow row(const ModContext& ctx, std::string label, std::string_view desc, RowKind kind) {
  return MenuRow{std::move(label), "", ctx.translate(desc), kind};
}

std::vector<MenuRow> rows(const ModContext& ctx, const NpcState& npc) {
  std::vector<MenuRow> out;
  out.push_back(row(ctx, ctx.translate("common.enabled"), "npc.enabled_desc", switch_kind(npc.enabled)));
  // While the part is off only row 0 exists, which is why on_npc_event() ignores the other rows
  // then.
  if (!npc.enabled) return out;
  out.push_back(row(ctx, ctx.translate("npc.auto"), "npc.auto_desc", switch_kind(npc.auto_strip)));
  for (size_t slot = 0; slot < NPC_SLOT_COUNT; ++slot) {
    std::string_view desc = slot == static_cast<size_t>(NpcSlot::NpcOnly) ? "npc.slot_desc_other" : "npc.slot_desc";
    out.push_back(row(ctx, ctx.translate(key_of("npc.slot.", slot)), desc, switch_kind(has_slot(npc.slot_mask, slot))));
  }
  std::string remembered = rt::format("{}", npc.originals.size());
  std::string radius = radius_text(npc);
  out.push_back(row(ctx, ctx.translate("npc.apply_now"), "npc.apply_now_desc", RowKind::Action));
  out.push_back(
      row(ctx, ctx.translate_with("npc.revert_all", {{"count", remembered}}), "npc.revert_all_desc", RowKind::Action));
  out.push_back(row(ctx, ctx.translate_with("npc.radius", {{"radius", radius}}), "npc.radius_desc", RowKind::Action));
  out.push_back(
      row(ctx, ctx.translate("npc.include_player"), "npc.include_player_desc", switch_kind(npc.include_player)));
  out.push_back(row(ctx, ctx.translate("npc.autoload"), "npc.autoload_desc", switch_kind(npc.autoload)));
  out.push_back(
      row(ctx, ctx.translate("npc.keep_accessory"), "npc.keep_accessory_desc", switch_kind(npc.keep_one_accessory)));
  out.push_back(
      row(ctx, ctx.translate("npc.force_cutscene"), "npc.force_cutscene_desc", switch_kind(npc.force_cutscene)));
  out.push_back(row(ctx, ctx.translate("npc.clear"), "npc.clear_desc", RowKind::Action));
  return out;
}

// The page built again from the state, when it is the top page.
void refresh_npc_page(ModContext& ctx, const Holders& h, MenuStack& stack) {
  // Another page, or none, may be on top by now, and its rows must not be overwritten. Building
  // the fresh page doesn't touch the stack, so the pointer stays good.
  MenuPage* top = stack.top();
  if (top == nullptr || top->page_id != PAGE_NPC) return;
  MenuPage fresh = open_npc_page(ctx, h);
  top->title = std::move(fresh.title);
  plinx::set_rows(*top, std::move(fresh.rows));
}

void save(ModContext& ctx, const Holders& h) { save_npc_settings(ctx, *h.npc.borrow()); }

// The plural form follows the NPCs handled, not the peds changed. The player counts only among the
// changed, so 0 handled and 1 changed is possible.
std::string sweep_note(const ModContext& ctx, const SweepResult& r) {
  std::string count = rt::format("{}", r.processed);
  std::string modified = rt::format("{}", r.modified);
  return ctx.translate_plural("npc.updated", r.processed, {{"count", count}, {"modified", modified}});
}

void switch_auto(ModContext& ctx, const Holders& h, bool on) {
  bool sweep_now = false;
  {
    // The borrow ends with this block, before sweep() and plan_auto_strip() are handed the holders
    // and before the caller's save() borrows again.
    auto npc = h.npc.borrow();
    npc->auto_strip = on;
    npc->cooldown.clear();
    // Switching on with no slot chosen sweeps nothing; the timer also waits until switch_slot()
    // sets a bit.
    sweep_now = on && npc->slot_mask != 0;
  }
  ctx.notify(ctx.translate(on ? "npc.auto_on" : "npc.auto_off"));
  if (sweep_now) (void)sweep(ctx, h, AUTO_SWEEP_LIMIT);
  plan_auto_strip(ctx, h);
}

void switch_slot(ModContext& ctx, const Holders& h, size_t slot, bool on) {
  {
    auto npc = h.npc.borrow();
    auto bit = static_cast<uint16_t>(1u << slot);
    // With mask 5, switching slot 1 on gives 5 | 2 = 7, and switching it off again gives 7 & ~2 =
    // 5.
    npc->slot_mask = on ? npc->slot_mask | bit : npc->slot_mask & ~bit;
    npc->cooldown.clear();
  }
  // The first slot chosen can start the timer and the last one dropped can stop it, so the plan is
  // made again after each mask change.
  plan_auto_strip(ctx, h);
  std::string name = ctx.translate(key_of("npc.slot_short.", slot));
  ctx.notify(ctx.translate_with(on ? "npc.slot_will_unequip" : "npc.slot_keep", {{"slot", name}}));
}

void switch_option(ModContext& ctx, const Holders& h, const Option& option, bool on) {
  {
    auto npc = h.npc.borrow();
    (*npc).*option.field = on;
    npc->cooldown.clear();
  }
  notify_switched(ctx, option.label, on);
}

// A switch row: the new state, then saved. False for a row that is no switch.
bool on_switch(ModContext& ctx, const Holders& h, size_t row, bool on) {
  if (row == ROW_AUTO) {
    switch_auto(ctx, h, on);
  } else if (row >= ROW_FIRST_SLOT && row < ROW_FIRST_SLOT + NPC_SLOT_COUNT) {
    // Row 5 becomes slot 3, torso.
    switch_slot(ctx, h, row - ROW_FIRST_SLOT, on);
  } else if (row == ROW_AUTOLOAD) {
    h.npc.borrow()->autoload = on;
    ctx.notify(ctx.translate(on ? "npc.autoload_on" : "npc.autoload_off"));
  } else {
    const Option* option = nullptr;
    // Looping by reference matters: the pointer must aim into the static table, not at a loop copy
    // that is gone afterwards.
    for (const Option& o : OPTIONS)
      if (o.row == row) option = &o;
    if (option == nullptr) return false;
    switch_option(ctx, h, *option, on);
  }
  // An unknown row has returned false by now, so only a real change is written.
  save(ctx, h);
  return true;
}

// An action row; false for a row that is no action.
bool on_action(ModContext& ctx, const Holders& h, size_t row) {
  switch (row) {
    case ROW_APPLY: {
      // Forgetting the cool-down first keeps earlier automatic passes from limiting this requested
      // one. Nothing is saved, as no setting changes, but returning true rebuilds the page with
      // the new count of remembered outfits.
      h.npc.borrow()->cooldown.clear();
      SweepResult r = sweep(ctx, h, MANUAL_SWEEP_LIMIT);
      ctx.notify(sweep_note(ctx, r));
      return true;
    }
    case ROW_REVERT: {
      // revert_all() switches Auto-Strip off and saves by itself, so only the note and the rebuild
      // are left to do.
      uint32_t count = revert_all(ctx, h);
      std::string n = rt::format("{}", count);
      ctx.notify(ctx.translate_plural("npc.reverted", count, {{"count", n}}));
      return true;
    }
    case ROW_RADIUS: {
      std::string radius;
      {
        auto npc = h.npc.borrow();
        // The index steps through 0 to 3 and wraps: from 3, (3 + 1) % 4 is 0, so 150 m goes back
        // to 25 m.
        npc->radius_index = static_cast<uint8_t>((npc->radius_index + 1) % 4);
        npc->cooldown.clear();
        radius = radius_text(*npc);
      }
      save(ctx, h);
      ctx.notify(ctx.translate_with("npc.radius_set", {{"radius", radius}}));
      return true;
    }
    case ROW_CLEAR: {
      {
        auto npc = h.npc.borrow();
        // Only Auto-Strip and the slots are reset. The radius, the options and the remembered
        // outfits stay, so Revert All still has something to put back.
        npc->auto_strip = false;
        npc->slot_mask = 0;
        npc->cooldown.clear();
      }
      save(ctx, h);
      plan_auto_strip(ctx, h);
      ctx.notify(ctx.translate("npc.cleared"));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

MenuPage open_npc_page(ModContext& ctx, const Holders& h) {
  // One borrow covers title and rows, so both show the same state. Callers here let go of their
  // own borrow first.
  auto npc = h.npc.borrow();
  MenuPage page;
  page.page_id = PAGE_NPC;
  page.title = title(ctx, *npc);
  page.rows = rows(ctx, *npc);
  return page;
}

rt::Status on_npc_event(ModContext& ctx, const Holders& h, MenuStack& stack, const MenuEvent& e) {
  // This borrow ends with the condition, so the handlers below can take their own.
  if (!h.npc.borrow()->enabled) return rt::Ok{};
  bool changed = false;
  // A toggle on an action row, or a press on a switch row, matches no handler and leaves the page
  // as it is.
  if (e.kind == MenuEventKind::Toggled) changed = on_switch(ctx, h, e.row, e.on);
  if (e.kind == MenuEventKind::Activated) changed = on_action(ctx, h, e.row);
  if (changed) refresh_npc_page(ctx, h, stack);
  return rt::Ok{};
}

}  // namespace vestory
