// Copies on one mod bus, through the real library: the record, slots, exports, the call entry.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "framework/plinx/values.h"
#include "framework/rt/bus.h"
#include "sim/loader.h"
#include "sim/sim.h"
#include "tests/support/support.h"

using gamesim::BusAddress;
using gamesim::Host;
using gamesim::Sim;
using gamesim::SimOptions;
namespace bus = plinx::rt::bus;

namespace {

// The record as another copy reads it (the same code, hosted in the test).
plinx::rt::BusLink reader(size_t index = 0) {
  // Only the record is set, so this link can look at the bus without having joined it or owning a
  // slot.
  plinx::rt::BusLink link;
  link.record = gamesim::bus_record_at(index);
  return link;
}

uint8_t* slot_field(size_t slot, size_t field) {
  // Slots lie one after another behind the record's header, so a field is found by its slot's
  // start plus its offset. The bus must already exist at the first address.
  return gamesim::bus_record_at(0) + bus::OFF_SLOTS + slot * bus::SLOT_SIZE + field;
}

bus::CallEntry* entry_of(size_t slot) {
  // The slot stores the entry's address as a plain 8-byte number, and zero there comes back as a
  // null pointer, which is how a copy that cannot be called shows up.
  uint64_t at;
  std::memcpy(&at, slot_field(slot, bus::SLOT_ENTRY), 8);
  return reinterpret_cast<bus::CallEntry*>(at);
}

struct Answer {
  // The output is cut to the length the callee reported, so it also shows whether that length was
  // right.
  int32_t code;
  std::string output;
};

// One call as another copy makes it; the length word starts as garbage to see it set.
Answer call(bus::CallEntry* entry, uint32_t kind, std::string_view name, std::string_view args = {},
            size_t capacity = 256) {
  gamesim::enter_library_thread();
  // The filler shows whether the callee wrote into a buffer it then declared too small.
  std::string out(capacity, '#');
  uint64_t len = 12345;
  int32_t code = entry(kind, reinterpret_cast<const uint8_t*>(name.data()), name.size(),
                       reinterpret_cast<const uint8_t*>(args.data()), args.size(),
                       reinterpret_cast<uint8_t*>(out.data()), capacity, &len);
  // The starting value 12345 is larger than the capacities used here, so a callee that leaves the
  // length unset fails this check.
  EXPECT_LE(len, capacity);
  if (code == bus::CALL_TOO_SMALL) {
    EXPECT_EQ(out, std::string(capacity, '#')) << "nothing written";
  }
  return {code, out.substr(0, len)};
}

std::string encoded(const std::vector<plinx::Value>& values) {
  auto bytes = plinx::encode_values(values);
  EXPECT_TRUE(bytes.ok());
  // A failed encoding is reported above and gives an empty string, which the callee would read as
  // no arguments.
  return bytes.ok() ? *bytes : std::string();
}

std::string join_line(uint32_t slot, uint32_t generation, size_t exports, size_t others,
                      uint64_t at = bus::ADDRESSES[0]) {
  std::ostringstream text;
  // The stream goes back to decimal after the address; otherwise the slot, generation and counts
  // would be printed in hex too.
  text << "bus: at 0x" << std::hex << at << std::dec << ", mod slot " << slot << " (generation " << generation << "), "
       << exports << " export(s); " << others << " other mod(s) running";
  return text.str();
}

class ModBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bus lives at fixed addresses, so when those are not available in this process the tests
    // are skipped, not failed.
    if (!gamesim::bus_addresses_available()) GTEST_SKIP() << gamesim::BUS_ADDRESSES_HELD;
  }
  // The hook belongs to the process-wide host and may capture a test's local variables, so it has
  // to go even when an assertion ended the test early.
  void TearDown() override { Host::get().on_clock = nullptr; }
};

TEST_F(ModBus, TwoCopiesShareTheFirstAddressAndSeeEachOtherAfterAReload) {
  Sim sim;
  // The load order decides the slots: the library gets slot 0 and sees no other mod, the test mod
  // gets slot 1 and sees one. Two frames must still give a single join line for each.
  sim.load_mods({gamesim::default_library_path(), test_support::test_mod_path()});
  sim.frames(2);
  EXPECT_EQ(1u, test_support::count_lines(sim.log_lines(), join_line(0, 1, 4, 0)));
  EXPECT_EQ(1u, test_support::count_lines(sim.log_lines(), join_line(1, 1, 6, 1)));

  uint8_t* record = gamesim::bus_record_at(0);
  ASSERT_NE(record, nullptr);
  uint32_t version, size, ready;
  uint64_t next_event;
  std::memcpy(&version, record + 8, 4);
  std::memcpy(&size, record + 12, 4);
  std::memcpy(&ready, record + bus::OFF_READY, 4);
  std::memcpy(&next_event, record + bus::OFF_NEXT_EVENT, 8);
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(record), 8), "PLNXBUS1");
  EXPECT_EQ((std::vector<uint64_t>{1, 262144, 1, 1}), (std::vector<uint64_t>{version, size, ready, next_event}));

  // Every tick stamps the slot.
  uint64_t heartbeat;
  std::memcpy(&heartbeat, slot_field(1, bus::SLOT_HEARTBEAT), 8);
  EXPECT_EQ(heartbeat, sim.now_ms());

  // The exports are listed slot by slot, which makes the order part of the check. The 4 and 6
  // entries match the counts in the join lines.
  std::vector<std::string> listed;
  for (const auto& e : plinx::rt::bus_exports(reader()))
    listed.push_back(e.owner + " " + std::to_string(e.kind) + " " + e.name + "=" + e.text);
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "plinx-outfit-lock 3 menu=Outfit Lock",
                        "plinx-outfit-lock 4 pad_host=4",
                        "plinx-outfit-lock 4 pad_chord=View + DPadDown;600",
                        "plinx-outfit-lock 5 speech_host=1",
                        "plinx-menu-test 6 echo=Gives its arguments back",
                        "plinx-menu-test 6 fail=",
                        "plinx-menu-test 3 menu=Menu Test",
                        "plinx-menu-test 4 pad_host=4",
                        "plinx-menu-test 4 pad_chord=View + DPadDown;600",
                        "plinx-menu-test 5 speech_host=1",
                    }));

  // A hot reload: the old copy goes, a fresh one takes its old slot back.
  ASSERT_EQ(0, sim.mod(0).unload());
  // The slot number stays 0 while the generation rises to 2, which tells the new copy from the old
  // one. It now counts the test mod as another running mod.
  sim.reload_mod(0, gamesim::default_library_path());
  sim.frames(1);
  EXPECT_EQ(1u, test_support::count_lines(sim.log_lines(), join_line(0, 2, 4, 1)));
  auto mods = plinx::rt::bus_mods(reader(), sim.now_ms());
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_EQ(mods[0].package, "plinx-outfit-lock");
  EXPECT_EQ(mods[0].version, "0.5.14");
  EXPECT_EQ(mods[1].package, "plinx-menu-test");
  EXPECT_TRUE(mods[0].running && mods[1].running);
}

TEST_F(ModBus, AStoppedCopyKeepsItsSlotAndIsNotRunningFiveSecondsLater) {
  Sim sim;
  sim.load_mods({gamesim::default_library_path(), test_support::test_mod_path()});
  sim.frames(2);
  // The list is built anew on each call because whether a mod is running depends on the time
  // passed in.
  auto running = [&](size_t slot) { return plinx::rt::bus_mods(reader(), sim.now_ms()).at(slot).running; };
  ASSERT_EQ(0, sim.mod(1).unload());
  uint64_t last = sim.now_ms();
  sim.advance_ms(4999);
  // The limit is tested to the millisecond, so the clock must not have been rounded to whole
  // frames. At 4999 ms of silence the copy still counts as running, at 5000 it does not.
  EXPECT_EQ(sim.now_ms(), last + 4999);
  EXPECT_TRUE(running(1));
  sim.advance_ms(1);
  EXPECT_FALSE(running(1));
  EXPECT_TRUE(running(0));
  auto mods = plinx::rt::bus_mods(reader(), sim.now_ms());
  EXPECT_EQ(mods.at(1).package, "plinx-menu-test");
  // Its exports left; nobody can call into it any more.
  for (const auto& e : plinx::rt::bus_exports(reader())) EXPECT_EQ(e.owner_slot, 0u) << e.name;
  EXPECT_EQ(entry_of(1), nullptr);
  EXPECT_EQ(bus::CALL_NOT_RUNNING, plinx::rt::bus_ask_action(reader(), 1, "menu", sim.now_ms()));
}

TEST_F(ModBus, FallsBackToTheNextUsableAddress) {
  // The list says what occupies the bus addresses, in order. One bad address moves the copy to the
  // second, three move it to the fourth, and with all four taken it goes on without a bus.
  struct Case {
    gamesim::BusAddresses taken;
    std::string line;
  } cases[] = {
      {{BusAddress::ForeignRecord}, join_line(0, 1, 4, 0, bus::ADDRESSES[1])},
      {{BusAddress::ReadOnly, BusAddress::TooSmall, BusAddress::OtherVersion},
       join_line(0, 1, 4, 0, bus::ADDRESSES[3])},
      {{BusAddress::NeverReady}, join_line(0, 1, 4, 0, bus::ADDRESSES[1])},
      {{BusAddress::ForeignRecord, BusAddress::TooSmall, BusAddress::ReadOnly, BusAddress::OtherVersion},
       "bus: not available (NoAddress); events and exports stay inside this mod"},
  };
  for (const auto& c : cases) {
    SimOptions options;
    options.bus_addresses = c.taken;
    Sim sim(options);
    sim.load_mod();
    sim.frames(1);
    EXPECT_EQ(1u, test_support::count_lines(sim.log_lines(), c.line)) << c.line;
    // One line in total means that the addresses passed over are not reported one by one.
    EXPECT_EQ(1u, test_support::count_starting(sim.log_lines(), "bus: ")) << c.line;
  }
}

TEST_F(ModBus, WithoutTheGamesImportsThereIsNoBus) {
  SimOptions options;
  options.build_stamp = 0x12345678;  // another build: no import slots known, no game table
  Sim sim(options);
  sim.load_mod();
  sim.frames(1);
  EXPECT_TRUE(sim.has_log("bus: not available (NoImports); events and exports stay inside this mod"));
  // Without the imports the copy must not leave even an empty record behind.
  EXPECT_EQ(gamesim::bus_record_at(0), nullptr);
}

TEST_F(ModBus, AFullBusLeavesTheCopyWorkingAlone) {
  SimOptions options;
  // An empty record is there before the mod loads, so the test can claim all 64 slots first.
  options.bus_addresses = {BusAddress::EmptyRecord};
  Sim sim(options);
  plinx::rt::BusLink other = reader();
  for (int i = 0; i < 64; ++i)
    ASSERT_TRUE(plinx::rt::bus_claim_slot(other, "other-" + std::to_string(i), "1", nullptr, 0));
  sim.load_mod(test_support::test_mod_path());
  sim.frames(1);
  EXPECT_TRUE(sim.has_log("bus: every mod slot is taken; events and exports stay inside this mod"));
  EXPECT_TRUE(plinx::rt::bus_exports(reader()).empty());
  // The action goes straight to the copy, not over the bus, and must still open the menu.
  ASSERT_EQ(0, sim.mod()->queue_action("menu"));
  sim.frames(5);
  EXPECT_EQ(1u, test_support::count_starting(sim.log_lines(), "menu: page \"Test menu\""));
}

TEST_F(ModBus, TheCallEntryAnswersEveryCode) {
  Sim sim;
  sim.load_mod(test_support::test_mod_path());
  sim.frames(1);
  bus::CallEntry* entry = entry_of(0);
  ASSERT_NE(entry, nullptr);
  // One value of each of three types, so an echo that loses a type or a length shows up in the
  // bytes.
  const std::string args = encoded({int64_t{7}, std::string("hi"), true});
  struct Case {
    uint32_t kind;
    std::string name, args;
    // A result that does not fit is refused whole: echo succeeds at exactly the size of its
    // arguments and writes nothing with one byte less. Error text is cut instead: 10 bytes hold
    // "failed: " (8) and "it". With 9 bytes, only half of the two-byte first letter would fit, so
    // it is left out and 8 bytes remain.
    size_t capacity;
    int32_t code;
    std::string output;
  } cases[] = {
      {6, "echo", args, 256, bus::CALL_OK, args},
      {6, "echo", args, args.size(), bus::CALL_OK, args},
      {6, "echo", args, args.size() - 1, bus::CALL_TOO_SMALL, ""},
      {6, "echo", "", 0, bus::CALL_OK, ""},
      {0, "echo", args, 256, bus::CALL_OK, args},
      {6, "fail", encoded({std::string("it broke")}), 256, bus::CALL_FAILED, "failed: it broke"},
      {6, "fail", encoded({std::string("it broke")}), 10, bus::CALL_FAILED, "failed: it"},
      {6, "fail", encoded({std::string("\xC3\xA9t\xC3\xA9")}), 9, bus::CALL_FAILED, "failed: "},
      {6, "fail", "", 0, bus::CALL_FAILED, ""},
      {6, "nothing", args, 256, bus::CALL_NO_SUCH, ""},
      {6, "ech\xFF", args, 256, bus::CALL_NO_SUCH, ""},
      {6, "echo", std::string("\x09", 1), 256, bus::CALL_BAD_ARGUMENTS, ""},
      {6, "echo", args.substr(0, args.size() - 1), 256, bus::CALL_BAD_ARGUMENTS, ""},
      {3, "menu\xFF", "", 0, bus::CALL_NO_SUCH, ""},
  };
  // The table also shows that kind 0 finds a command by its name alone, that a name with a broken
  // byte counts as unknown, and that arguments which cannot be decoded are refused before echo can
  // return them.
  for (const auto& c : cases) {
    Answer a = call(entry, c.kind, c.name, c.args, c.capacity);
    EXPECT_EQ(a.code, c.code) << c.name << " capacity " << c.capacity;
    EXPECT_EQ(a.output, c.output) << c.name << " capacity " << c.capacity;
  }

  // Kind 3 queues without a lookup; the callee's next tick runs it or says there is none.
  EXPECT_EQ(bus::CALL_OK, call(entry, 3, "no_such_action").code);
  EXPECT_EQ(bus::CALL_OK, call(entry, 3, "menu").code);
  sim.frames(5);
  EXPECT_TRUE(sim.has_log("no action `no_such_action` to run"));
  EXPECT_EQ(1u, test_support::count_starting(sim.log_lines(), "menu: page \"Test menu\""));

  // While the callee ticks (its entry lock held) a command is refused as busy; an action is
  // still queued.
  std::vector<int32_t> during;
  Host::get().on_clock = [&] {
    // Only the first clock reading of the tick makes the two calls; later ones would add answers
    // to a list that must hold exactly two.
    if (!during.empty()) return;
    during.push_back(call(entry, 6, "echo", args).code);
    during.push_back(call(entry, 3, "nav_down").code);
  };
  sim.frames(1);
  Host::get().on_clock = nullptr;
  EXPECT_EQ(during, (std::vector<int32_t>{bus::CALL_BUSY, bus::CALL_OK}));
  // The action queued during the last tick runs in this one. Its log line needs the menu opened
  // earlier to be still open.
  sim.frames(1);
  EXPECT_TRUE(sim.has_log("menu: Down"));

  // A stopped copy refuses both, should a caller still hold its entry.
  ASSERT_EQ(0, sim.mod()->unload());
  // The pointer was fetched before the stop, since the slot no longer offers one afterwards.
  EXPECT_EQ(bus::CALL_STOPPED, call(entry, 6, "echo", args).code);
  EXPECT_EQ(bus::CALL_STOPPED, call(entry, 3, "menu").code);
}

TEST_F(ModBus, AskingAnotherCopyToRunItsMenu) {
  Sim sim;
  sim.load_mods({gamesim::default_library_path(), test_support::test_mod_path()});
  sim.frames(1);
  plinx::rt::BusLink link = reader();
  // Success only means the request was queued; the menu opens in the frames that follow. Slot 2
  // has no copy, and 64 is one past the last slot.
  EXPECT_EQ(bus::CALL_OK, plinx::rt::bus_ask_action(link, 1, "menu", sim.now_ms()));
  EXPECT_EQ(bus::CALL_NOT_RUNNING, plinx::rt::bus_ask_action(link, 2, "menu", sim.now_ms()));
  EXPECT_EQ(bus::CALL_NOT_RUNNING, plinx::rt::bus_ask_action(link, 64, "menu", sim.now_ms()));
  sim.frames(5);
  EXPECT_EQ(1u, test_support::count_starting(sim.log_lines(), "menu: page \"Test menu\""));
  // A slot that fell silent is not asked.
  EXPECT_EQ(bus::CALL_NOT_RUNNING, plinx::rt::bus_ask_action(link, 1, "menu", sim.now_ms() + 5000));
}

TEST_F(ModBus, FiredHotkeysHoldTheirKeysInTheCopysEntryUntilLetGo) {
  SimOptions options;
  options.settings_text = "[keys]\nnav_down = Shift+F9\n";
  Sim sim(options);
  sim.load_mod(test_support::test_mod_path());
  sim.frames(1);
  // Held keys are read from the link's own slot, so this link poses as the copy that joined in
  // slot 0.
  plinx::rt::BusLink own = reader();
  own.state = plinx::rt::BusState::Joined;
  own.slot = 0;
  auto held = [&] {
    std::vector<int> codes;
    // The codes come out in ascending order, which the expected lists rely on. The counter is an
    // int because a uint8_t would wrap at 255 and never end the loop.
    plinx::rt::KeyCodeSet set = plinx::rt::bus_held_keys(own);
    for (int vk = 0; vk < 256; ++vk)
      if (set.has(uint8_t(vk))) codes.push_back(vk);
    return codes;
  };
  constexpr int F9 = 0x78, LSHIFT = 0xA0;
  sim.press(F9);  // without Shift the binding is not held
  sim.frames(1);
  EXPECT_EQ(held(), std::vector<int>{});
  sim.release(F9);
  sim.frames(5);
  sim.press(LSHIFT);
  sim.press(F9);
  sim.frames(1);
  // Shift in a binding stands for either side, so the general code 0x10 and both sided codes are
  // held although only the left key is down.
  EXPECT_EQ(held(), (std::vector<int>{0x10, F9, 0xA0, 0xA1}));
  sim.release(F9);
  sim.frames(1);
  // Keys are let go one at a time: F9 leaves the set at once, the Shift codes stay until Shift
  // itself is released.
  EXPECT_EQ(held(), (std::vector<int>{0x10, 0xA0, 0xA1}));
  sim.release(LSHIFT);
  sim.frames(1);
  EXPECT_EQ(held(), std::vector<int>{});

  sim.frames(5);
  sim.press(LSHIFT);
  sim.press(F9);
  sim.frames(1);
  ASSERT_FALSE(held().empty());
  // Unloading with the keys still down must clear the set, as the stopped copy has no later tick
  // in which to notice their release.
  ASSERT_EQ(0, sim.mod()->unload());
  EXPECT_EQ(held(), std::vector<int>{});
  sim.release(F9);
  sim.release(LSHIFT);
}

}  // namespace
