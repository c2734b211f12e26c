// A host that reloads the product again and again in one game: each stopped copy keeps only
// what it had, the game gets every outfit back, the files stay whole and the last copy works.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/rt/bus.h"
#include "sim/bus_memory.h"
#include "sim/sim.h"
#include "tests/support/support.h"

using gamesim::Host;
using gamesim::Sim;

namespace {

const std::string STORE = "mods/plinx-outfit-lock/store.txt";

std::string hex16(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Jason's clothes as the store writes an item list.
std::string saved_items(const std::vector<gamesim::GameItem>& worn) {
  std::string out;
  for (const gamesim::GameItem& i : worn) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%08x:%u", out.empty() ? "" : ",", i.piece, i.variant);
    out += buf;
  }
  return out;
}

std::vector<gamesim::GameItem> sorted(std::vector<gamesim::GameItem> items) {
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.piece < b.piece; });
  return items;
}

namespace bus = plinx::rt::bus;

// The generation in slot 0 of the bus record.
uint32_t slot0_generation() {
  uint32_t g;
  std::memcpy(&g, gamesim::bus_record_at(0) + bus::OFF_SLOTS + bus::SLOT_GENERATION, 4);
  return g;
}

plinx::rt::BusLink reader() {
  plinx::rt::BusLink link;
  link.record = gamesim::bus_record_at(0);
  return link;
}

long held_bytes_since(const Host::Held& before) { return Host::get().held().bytes - before.bytes; }

}  // namespace

TEST(HotReload, AHundredReloadsLeaveEachStoppedCopyWithWhatTheFirstKeptAndTheLastStillLocks) {
  Host::get().set_time_us(0);
  // A sanitizer's shadow memory holds the bus's fixed addresses: the copies then run alone.
  const bool on_bus = gamesim::bus_addresses_available();
  Sim sim;
  gamesim::EntityId jason = *sim.world().player();
  std::vector<gamesim::GameItem> worn = sim.outfits().worn(jason);
  ASSERT_FALSE(worn.empty());
  // Jason's outfit locked in an earlier session.
  sim.files().write(STORE, "# Plinx store 1\nvestory.lock_enabled\ttrue\noutfit_lock.full\ttrue\noutfit_lock.model\t" +
                               hex16(gamesim::models::JASON) + "\noutfit_lock.items\t" + saved_items(worn) + "\n");
  const std::string restored =
      "outfit-lock: restored saved state (" + std::to_string(worn.size()) + " locked items, full=true";

  constexpr int CYCLES = 100;
  long first_kept = -1;
  long first_blocks = -1;
  std::string store_after_first;
  for (int cycle = 0; cycle < CYCLES; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const size_t lines_before = sim.log_lines().size();
    const Host::Held before = Host::get().held();
    gamesim::ModCopy& copy = cycle == 0 ? sim.load_mod() : sim.reload_mod(0, gamesim::default_library_path());
    // Copies run for different lengths: what a stopped copy keeps must not grow with its time.
    sim.advance_ms(1500 + static_cast<uint64_t>(cycle % 4) * 700);
    ASSERT_EQ(0, copy.unload());

    std::vector<std::string> lines = sim.log_lines();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(lines_before));
    ASSERT_EQ(1u, test_support::count_starting(lines, restored)) << "each copy reads the lock back";
    ASSERT_EQ(1u, test_support::count_lines(lines, "unloaded"));
    const long kept = held_bytes_since(before);
    const long blocks = Host::get().held().blocks - before.blocks;
    if (cycle == 1) {
      first_kept = kept;
      first_blocks = blocks;
    } else if (cycle > 1) {
      ASSERT_EQ(first_kept, kept) << "bytes a stopped copy still holds";
      ASSERT_EQ(first_blocks, blocks) << "blocks a stopped copy still holds";
    }
    // The copy's slot is the one the first copy had, its exports gone with it.
    if (on_bus) {
      ASSERT_NE(nullptr, gamesim::bus_record_at(0));
      EXPECT_EQ(static_cast<uint32_t>(cycle + 1), slot0_generation());
      std::vector<plinx::rt::BusMod> mods = plinx::rt::bus_mods(reader(), sim.now_ms());
      ASSERT_EQ(1u, mods.size());
      EXPECT_EQ(0u, mods[0].slot);
      EXPECT_TRUE(plinx::rt::bus_exports(reader()).empty());
    }
    ASSERT_TRUE(sim.outfits().leaks().empty()) << "every game outfit released";
    ASSERT_TRUE(sim.outfits().double_releases().empty());
    // The log is this copy's, whole; the store as the first copy left it.
    std::string log = sim.files().read("plinx.log");
    ASSERT_EQ(0u, log.find("[     0.000] Plinx 0.2.26-beta.4 running plinx-outfit-lock 0.5.14"));
    ASSERT_NE(std::string::npos, log.find(restored));
    const std::string last_line = "] unloaded\r\n";
    ASSERT_EQ(log.size() - last_line.size(), log.rfind(last_line));
    if (cycle == 0) store_after_first = sim.files().read(STORE);
    ASSERT_EQ(store_after_first, sim.files().read(STORE));
  }
  EXPECT_GT(first_kept, 0) << "the stopped runtime stays allocated";

  // The last copy still keeps Jason in his clothes.
  sim.reload_mod(0, gamesim::default_library_path());
  sim.advance_ms(2000);
  sim.missions().plan(0, gamesim::stock_mission("jacket"));
  sim.advance_ms(3000);
  EXPECT_TRUE(sim.has_log("outfit-lock: restored ("));
  EXPECT_EQ(sorted(worn), sorted(sim.outfits().worn(jason)));
}
