// The mod shell: the root page, menu routing, the part switches, the shared tick task, and the
// start-up restore with its one-time migration from the two older mods.
#include "mod/shell.h"

#include <array>
#include <utility>
#include <vector>

#include "framework/rt/log.h"
#include "framework/rt/utf8.h"
#include "mod/layers/layers.h"
#include "mod/lock/lock.h"
#include "mod/npc/npc.h"

namespace vestory {
namespace {

using plinx::MenuEvent;
using plinx::MenuEventKind;
using plinx::MenuPage;
using plinx::MenuRow;
using plinx::MenuStack;
using plinx::ModContext;
using plinx::RowKind;
using plinx::TaskAnswer;
namespace rt = plinx::rt;

constexpr uint64_t TICK_PERIOD_MS = 400;
constexpr uint64_t RESTORE_DELAY_MS = 1000;
constexpr uint64_t PLAYER_WAIT_MS = 1000;
constexpr uint64_t REFRESH_MS = 500;

// These keys are what restore reads back at the next start. Renaming a part's key drops its saved
// switch back to the default, and renaming MIGRATED makes the migration run again.
constexpr std::string_view LOCK_ENABLED = "vestory.lock_enabled";
constexpr std::string_view LAYERS_ENABLED = "vestory.layers_enabled";
constexpr std::string_view NPC_ENABLED = "vestory.npc_enabled";
constexpr std::string_view MIGRATED = "vestory.migrated";

// The enum value is the array index, so KEYS must keep ModPart's order (Lock 0, Layers 1, Npc 2);
// a new part needs an entry here and in part_store_key.
std::string_view part_name_key(ModPart part) {
  constexpr std::array<std::string_view, 3> KEYS = {"part.lock", "part.layers", "part.npc"};
  return KEYS[static_cast<size_t>(part)];
}

std::string_view part_store_key(ModPart part) {
  constexpr std::array<std::string_view, 3> KEYS = {LOCK_ENABLED, LAYERS_ENABLED, NPC_ENABLED};
  return KEYS[static_cast<size_t>(part)];
}

// ---- Pages ----

std::string layers_status(const ModContext& ctx, const LayersState& s) {
  // The first match wins: a disabled part shows as off even with a merge armed, and an armed merge
  // hides the free layering status.
  if (!s.enabled) return ctx.translate("status.off");
  if (s.merge_armed) return ctx.translate("layers.status.merge_armed");
  if (s.free_layering) return ctx.translate("layers.status.free");
  return ctx.translate("status.on");
}

std::string npc_status(const ModContext& ctx, const NpcState& s) {
  if (!s.enabled) return ctx.translate("status.off");
  // Auto strip with no slot in the mask shows as plain "on"; restore uses the same condition for
  // its notice.
  if (s.auto_strip && s.slot_mask != 0) return ctx.translate("npc.status.auto");
  return ctx.translate("status.on");
}

MenuPage root_page(ModContext& ctx, const Holders& h) {
  std::string version(MOD_VERSION);
  MenuPage page;
  page.title = ctx.translate_with("root.title", {{"version", version}});
  page.page_id = PAGE_ROOT;
  std::string lock = lock_status_text(ctx, *h.lock.borrow());
  std::string layers = layers_status(ctx, *h.layers.borrow());
  std::string npc = npc_status(ctx, *h.npc.borrow());
  std::string key = *h.npc_key_label.borrow();
  std::string npc_desc =
      key.empty() ? ctx.translate("root.npc_desc") : ctx.translate_with("root.npc_desc_key", {{"key", key}});
  // The rows must stay in the order of PAGES in ShellMenu::on_event, which turns the row number
  // into the page to open.
  page.rows = {
      MenuRow{ctx.translate("part.lock"), std::move(lock), ctx.translate("root.lock_desc"), RowKind::Submenu},
      MenuRow{ctx.translate("part.layers"), std::move(layers), ctx.translate("root.layers_desc"), RowKind::Submenu},
      MenuRow{ctx.translate("part.npc"), std::move(npc), std::move(npc_desc), RowKind::Submenu},
  };
  return page;
}

// Both ranges include their last page. An id that matches no part gives the root page, so a page
// is returned for every id.
MenuPage build_page(ModContext& ctx, const Holders& h, uint32_t page_id) {
  if (page_id >= PAGE_LOCK && page_id <= PAGE_HOME) return build_lock_page(ctx, h, page_id);
  if (page_id >= PAGE_LAYERS && page_id <= PAGE_LAYERS_LAST) return build_layers_page(ctx, h, page_id);
  if (page_id == PAGE_NPC) return open_npc_page(ctx, h);
  return root_page(ctx, h);
}

// The top page built again from the state, its cursor kept where the rows allow.
void rebuild_top(ModContext& ctx, const Holders& h, MenuStack& stack) {
  MenuPage* top = stack.top();
  if (top == nullptr) return;
  // The new page is finished before the old one is touched. Only title and rows move over, so the
  // top page keeps its id and its place in the stack.
  MenuPage fresh = build_page(ctx, h, top->page_id);
  top->title = std::move(fresh.title);
  plinx::set_rows(*top, std::move(fresh.rows));
}

// ---- The menu handler ----

class ShellMenu : public plinx::MenuHandler {
 public:
  ShellMenu(Holders h, MenuKind kind) : h_(std::move(h)), kind_(kind) {}

  rt::Result<MenuPage> open(ModContext& ctx) override {
    // Counting from the opening keeps the first timed rebuild at least REFRESH_MS away, as the
    // page was just built.
    last_refresh_ = ctx.now_ms();
    switch (kind_) {
      case MenuKind::Layers:
        return open_layers_page(ctx, h_);
      case MenuKind::Npc:
        return build_page(ctx, h_, PAGE_NPC);
      case MenuKind::Root:
        break;
    }
    return root_page(ctx, h_);
  }

  rt::Status on_event(ModContext& ctx, MenuStack& stack, const MenuEvent& e) override {
    if (e.kind == MenuEventKind::MenuClosed) return rt::Ok{};
    if (e.page_id == PAGE_ROOT) {
      constexpr std::array<uint32_t, 3> PAGES = {PAGE_LOCK, PAGE_LAYERS, PAGE_NPC};
      // The row check also guards the index into PAGES: row 3 or above is ignored, as is every
      // event but an activation.
      if (e.kind != MenuEventKind::Activated || e.row >= PAGES.size()) return rt::Ok{};
      // Layers is entered through open_layers_page, as in open(); build_page would call
      // build_layers_page, which rebuild_top uses for a page already open.
      stack.push(PAGES[e.row] == PAGE_LAYERS ? open_layers_page(ctx, h_) : build_page(ctx, h_, PAGES[e.row]));
      return rt::Ok{};
    }
    // Row 0 of each part's main page is its switch. It is handled before the routing below, so the
    // part's own handler doesn't get this toggle; on other pages `part` stays empty and the event
    // goes on.
    if (e.kind == MenuEventKind::Toggled && e.row == 0) {
      std::optional<ModPart> part;
      if (e.page_id == PAGE_LOCK) part = ModPart::Lock;
      if (e.page_id == PAGE_LAYERS) part = ModPart::Layers;
      if (e.page_id == PAGE_NPC) part = ModPart::Npc;
      if (part) {
        set_part_enabled(ctx, h_, *part, e.on);
        rebuild_top(ctx, h_, stack);
        return rt::Ok{};
      }
    }
    if (e.page_id >= PAGE_LOCK && e.page_id <= PAGE_HOME) return on_lock_event(ctx, h_, stack, e);
    if (e.page_id >= PAGE_LAYERS && e.page_id <= PAGE_LAYERS_LAST) return on_layers_event(ctx, h_, stack, e);
    if (e.page_id == PAGE_NPC) return on_npc_event(ctx, h_, stack, e);
    return rt::Ok{};
  }

  void refresh(ModContext& ctx, MenuStack& stack) override {
    const MenuPage* top = stack.top();
    if (top == nullptr) return;
    // Back on the root page: the statuses may have changed on the pages that were above it.
    size_t depth = std::exchange(depth_, stack.pages.size());
    // Leaving a part's page takes the depth from 2 to 1, and 2 > 1 rebuilds the root. Opening one
    // (1 to 2) does not, nor does the first refresh, where the old depth is 0.
    if (top->page_id == PAGE_ROOT && depth > stack.pages.size()) rebuild_top(ctx, h_, stack);
    // Only the pages from PAGE_PRESETS to PAGE_HOME are rebuilt on a timer.
    if (top->page_id < PAGE_PRESETS || top->page_id > PAGE_HOME) return;
    uint64_t now = ctx.now_ms();
    // The times are unsigned: if now were 900 and the last refresh 1000, a plain subtraction would
    // wrap to a huge number and rebuild at once. Here it counts as 0.
    uint64_t elapsed = now > last_refresh_ ? now - last_refresh_ : 0;
    if (elapsed < REFRESH_MS) return;
    last_refresh_ = now;
    rebuild_top(ctx, h_, stack);
  }

 private:
  Holders h_;
  MenuKind kind_;
  uint64_t last_refresh_ = 0;
  size_t depth_ = 0;  // pages open at the last refresh
};

// ---- Migration from the older standalone mods ----

struct Carried {
  // Keys really stored by the copy; those outside the prefix, already present or refused are not
  // counted.
  size_t count = 0;
  // Whether the older mod left traces; this can be true with a count of 0.
  bool found = false;
};

// Copies the old store's keys under `prefix` that this store lacks; the old files stay.
Carried carry_over(ModContext& ctx, std::string_view package, std::string_view prefix) {
  Carried c;
  auto text = ctx.read_package_file(package, "store.txt");
  if (!text) {
    auto entries = ctx.list_package_folder(package);
    // Without a readable store.txt, a package folder with something in it still counts as found;
    // an empty or unlistable one does not.
    c.found = entries && !entries->empty();
    return c;
  }
  c.found = true;
  plinx::ModStore store = ctx.store();
  for (const auto& [key, value] : plinx::ModStore::parse(*text)) {
    // A key this store already has wins over the older value, so a setting made here is not
    // overwritten.
    if (key.compare(0, prefix.size(), prefix) != 0 || store.get_text(key)) continue;
    if (store.set_text(key, value).ok()) ++c.count;
  }
  return c;
}

void migrate(ModContext& ctx) {
  plinx::ModStore store = ctx.store();
  Carried layers = carry_over(ctx, "plinx-vornel", "layers.");
  Carried npc = carry_over(ctx, "plinx-npc-slot-unequip", "npc_unequip.");
  // Layers starts enabled only for players who had the older layers mod. The answer is stored even
  // when false, and a choice already stored or just carried over stays.
  if (!store.get_text(LAYERS_ENABLED)) store.set_bool(LAYERS_ENABLED, layers.found);
  (void)store.set_text(MIGRATED, "1");  // refused only for an empty key
  // Migrated is set in memory either way, so a failed write is not retried.
  if (rt::Status s = store.write_now(); !s.ok()) rt::logf("store: {}", s.error().text());
  rt::logf("vestory: carried over {} Vornel setting(s) (found: {}) and {} NPC Slot Unequip setting(s) (found: {})",
           layers.count, layers.found, npc.count, npc.found);
}

// ---- Start-up restore ----

TaskAnswer restore(ModContext& ctx, const Holders& h) {
  // Until there is a player nothing is loaded or migrated; the task asks to run again in
  // PLAYER_WAIT_MS and starts from the top.
  if (!ctx.game().player()) return TaskAnswer::again_at(ctx.now_ms() + PLAYER_WAIT_MS);
  plinx::ModStore store = ctx.store();
  // Must come before the reads below, because the migration can write LAYERS_ENABLED and the
  // settings that the load calls read.
  if (!store.get_text(MIGRATED)) migrate(ctx);

  // Without a stored switch, lock and NPC start on and layers starts off.
  h.lock.borrow()->enabled = store.get_bool(LOCK_ENABLED).value_or(true);
  h.layers.borrow()->enabled = store.get_bool(LAYERS_ENABLED).value_or(false);
  h.npc.borrow()->enabled = store.get_bool(NPC_ENABLED).value_or(true);

  bool restored_snapshot = load_lock_settings(ctx, h);
  load_layers_settings(ctx, h);

  bool npc_autoloaded = false;
  {
    auto npc = h.npc.borrow();
    // The notice needs loaded settings, auto strip, at least one slot and the part switched on.
    // The block ends the borrow before the planning calls below use the holders.
    npc_autoloaded = load_npc_settings(ctx, *npc) && npc->auto_strip && npc->slot_mask != 0 && npc->enabled;
  }

  // Planning follows the loads because the need for a tick is worked out from the loaded state.
  plan_tick_task(ctx, h);
  plan_auto_strip(ctx, h);
  if (restored_snapshot) ctx.notify(ctx.translate("root.restored_snapshot"));
  if (npc_autoloaded) ctx.notify(ctx.translate("root.npc_autoloaded"));
  return TaskAnswer::done();
}

}  // namespace

// ---- NPC key label ----

std::string npc_key_label(std::optional<std::string_view> setting) {
  std::string_view text = setting.value_or("Numpad5");
  // Only the first key of a comma-separated list is shown: "Numpad7, F9" becomes "Numpad7" here
  // and "Num 7" below. Without a comma the whole text is taken.
  text = rt::trim_ascii(text.substr(0, text.find(',')));
  if (text.empty() || rt::equals_ignore_ascii_case(text, "none") || rt::equals_ignore_ascii_case(text, "unbound"))
    return {};
  std::string lower(text);
  for (char& c : lower) c = rt::ascii_lower(c);
  // A view into `lower`, which must stay unchanged while it is used. `text` keeps its own case for
  // keys returned as written, such as "F9".
  std::string_view rest = lower;
  // The longer prefix is tested first: "numpad7" also starts with "num", and removing just that
  // would leave "pad7".
  if (lower.size() > 5 && rest.substr(0, 6) == "numpad") rest.remove_prefix(6);
  else if (rest.substr(0, 3) == "num") rest.remove_prefix(3);
  else return std::string(text);
  rest = rt::trim_ascii(rest);
  if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') return "Num " + std::string(rest);
  constexpr std::pair<std::string_view, std::string_view> NAMED[] = {
      {"divide", "/"}, {"slash", "/"}, {"multiply", "*"}, {"star", "*"},    {"subtract", "-"},
      {"minus", "-"},  {"add", "+"},   {"plus", "+"},     {"decimal", "."}, {"dot", "."},
  };
  // "NumpadAdd" leaves "add" and gives "Num +". A remainder that is neither one digit nor listed,
  // such as "lock" from "NumLock", returns the setting's text unchanged.
  for (const auto& [name, sign] : NAMED)
    if (rest == name) return "Num " + std::string(sign);
  return std::string(text);
}

// ---- Part switches and the tick task ----

void plan_tick_task(ModContext& ctx, const Holders& h) {
  bool needed = is_active(*h.lock.borrow()) || layers_need_tick(*h.layers.borrow());
  auto slot = h.tick_task.borrow();
  // Checking planned() makes repeated calls harmless: a running task is neither doubled nor
  // restarted. The callback holds its own copy of the holders, so it doesn't depend on the
  // caller's reference.
  if (needed && !slot->planned()) {
    slot->plan(ctx, ctx.repeat_every(TICK_PERIOD_MS, TICK_PERIOD_MS, "vestory tick", [h](ModContext& c) {
      run_tick_task(c, h);
      return rt::Status();
    }));
  } else if (!needed && slot->planned()) {
    slot->cancel();
  }
}

void set_part_enabled(ModContext& ctx, const Holders& h, ModPart part, bool on) {
  switch (part) {
    case ModPart::Lock:
      h.lock.borrow()->enabled = on;
      break;
    case ModPart::Layers:
      h.layers.borrow()->enabled = on;
      break;
    case ModPart::Npc:
      h.npc.borrow()->enabled = on;
      break;
  }
  // The state flag is set before this point because both planning calls read it. Switching Lock
  // off, for example, cancels the tick unless Layers still needs it.
  ctx.store().set_bool(part_store_key(part), on);
  plan_tick_task(ctx, h);
  plan_auto_strip(ctx, h);
  notify_switched(ctx, part_name_key(part), on);
}

void notify_switched(const ModContext& ctx, std::string_view name_key, bool on) {
  std::string name = ctx.translate(name_key);
  std::string state = ctx.translate(on ? "common.on" : "common.off");
  ctx.notify(ctx.translate_with("common.switched", {{"name", name}, {"state", state}}));
}

// ---- Registration's pieces ----

std::unique_ptr<plinx::MenuHandler> make_menu(const Holders& h, MenuKind kind) {
  return std::make_unique<ShellMenu>(h, kind);
}

rt::Status start_shell(ModContext& ctx, const Holders& h) {
  // Start-up only schedules; settings are read when restore runs, a second later at the earliest.
  ctx.schedule_at(ctx.now_ms() + RESTORE_DELAY_MS, [h](ModContext& c) { return restore(c, h); });
  return rt::Ok{};
}

rt::Status stop_shell(ModContext& ctx, const Holders& h) {
  h.tick_task.borrow()->cancel();
  stop_npc(ctx, h);
  release_held_outfits(ctx, h.dressing);
  return rt::Ok{};
}

}  // namespace vestory
