// The bus record's slots, exports, claim, snapshot and held keys on a record in test memory.
#include "framework/rt/bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "framework/rt/link.h"
#include "sim/host.h"

namespace plinx::rt {
namespace {

using namespace bus;

// A zeroed block stands in for the shared record, so each test starts with no slot claimed and no
// export listed. Links made here point into this block without owning it, so the Record has to
// outlive them.
struct Record {
  std::unique_ptr<uint8_t[]> bytes{new uint8_t[RECORD_SIZE]()};
  // Slots run from 0 to 63, so the default of 64 marks a link that holds none yet; a refused claim
  // leaves it at that value.
  BusLink link_for(uint32_t slot = 64) const {
    BusLink l;
    l.state = BusState::Joined;
    l.record = bytes.get();
    l.slot = slot;
    return l;
  }
  uint32_t u32(size_t off) const {
    uint32_t v;
    std::memcpy(&v, bytes.get() + off, 4);
    return v;
  }
  void set_u32(size_t off, uint32_t v) { std::memcpy(bytes.get() + off, &v, 4); }
  // A refusal fails the test through EXPECT_TRUE but does not stop it: the caller still gets a
  // link back, with its slot left at 64.
  BusLink claim(std::string_view package, uint64_t now = 1000) {
    BusLink l = link_for();
    EXPECT_TRUE(bus_claim_slot(l, package, "1.0", nullptr, now)) << package;
    return l;
  }
};

TEST(BusSlots, ReloadTakesTheOldSlotAndOthersTheFirstFree) {
  Record r;
  BusLink a = r.claim("plinx-outfit-lock");
  BusLink b = r.claim("plinx-other");
  EXPECT_EQ(a.slot, 0u);
  EXPECT_EQ(b.slot, 1u);
  EXPECT_EQ(a.generation, 1u);
  BusLink again = r.claim("plinx-outfit-lock");
  EXPECT_EQ(again.slot, 0u);
  EXPECT_EQ(again.generation, 2u);
  // A generation at its top comes round to 1, never 0.
  r.set_u32(OFF_SLOTS + SLOT_SIZE * 1 + SLOT_GENERATION, 0xFFFFFFFF);
  EXPECT_EQ(r.claim("plinx-other").generation, 1u);
  // Four claims were made but two mods are listed, since a repeated package name goes back into
  // its own slot instead of taking another.
  auto mods = bus_mods(again, 1000);
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_EQ(mods[0].package, "plinx-outfit-lock");
  EXPECT_EQ(mods[0].version, "1.0");
  EXPECT_EQ(mods[1].package, "plinx-other");
}

TEST(BusSlots, FullBusRefusesANewPackageButNotAnOldOne) {
  Record r;
  for (int i = 0; i < 64; ++i) r.claim("mod-" + std::to_string(i));
  BusLink late = r.link_for();
  EXPECT_FALSE(bus_claim_slot(late, "mod-late", "1", nullptr, 0));
  EXPECT_EQ(late.slot, 64u);
  // The table is still full here. The name is already in slot 63, so a claim has to look for its
  // own name before it gives up for want of a free slot.
  EXPECT_EQ(r.claim("mod-63").slot, 63u);
}

// At most 47 bytes of a name are kept, and a UTF-8 sequence that would cross that limit is dropped
// whole. 45 letters and a two-byte character make exactly 47 and stay; 45 and a three-byte one
// make 48, so the cut falls back to 45.
TEST(BusSlots, NamesCutAtACharacterBoundary) {
  struct Case {
    std::string package, stored;
  } cases[] = {
      {std::string(60, 'a'), std::string(47, 'a')},
      {std::string(46, 'a') + "\xC3\xA9", std::string(46, 'a')},  // é would end at byte 48
      {std::string(45, 'a') + "\xC3\xA9", std::string(45, 'a') + "\xC3\xA9"},
      {std::string(45, 'a') + "\xE2\x82\xAC", std::string(45, 'a')},  // € would end at byte 48
  };
  for (const auto& c : cases) {
    // A fresh record for each case means that generation 2 below can come from nothing but the
    // second claim of the same name.
    Record r;
    BusLink l = r.claim(c.package);
    EXPECT_EQ(bus_mods(l, 0)[0].package, c.stored);
    // The cut name is the same package when it comes back.
    EXPECT_EQ(r.claim(c.package).generation, 2u);
  }
}

TEST(BusSlots, RunningUntilFiveSecondsAfterTheLastHeartbeat) {
  Record r;
  BusLink a = r.claim("a", 1000);
  bus_heartbeat(a, 2000);
  // The limit is exclusive: 6999 is 4999 ms after the heartbeat and counts as running, 7000 is
  // exactly 5000 ms after it and does not. A reading of 1500 lies before the stamp, where a plain
  // unsigned subtraction would wrap to a huge age.
  EXPECT_TRUE(bus_mods(a, 6999)[0].running);
  EXPECT_FALSE(bus_mods(a, 7000)[0].running);
  // A reader whose clock reads earlier than the stamp still sees it running.
  EXPECT_TRUE(bus_mods(a, 1500)[0].running);
}

TEST(BusExports, PublishedInOrderAndReplacedPerOwner) {
  Record r;
  BusLink a = r.claim("plinx-a");
  BusLink b = r.claim("plinx-b");
  // The return value is the number of entries written. These two go to the first places of the
  // table and b's single entry to the third.
  EXPECT_EQ(bus_publish_exports(a, {{3, "menu", "A"}, {4, "pad_host", "4"}}), 2u);
  EXPECT_EQ(bus_publish_exports(b, {{3, "menu", "B"}}), 1u);
  // a publishes again: its old entries are freed first, so its new list fills them.
  EXPECT_EQ(bus_publish_exports(a, {{4, "pad_chord", "View+Down;600"}, {5, "speech_host", "1"}, {4, "x", "y"}}), 3u);
  // Any link on the record lists all owners' exports, in table order. The new list of a takes
  // places 0 and 1, finds b's menu in place 2, and puts its last item in place 3.
  auto list = bus_exports(b);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, "pad_chord");
  EXPECT_EQ(list[0].owner, "plinx-a");
  EXPECT_EQ(list[1].name, "speech_host");
  EXPECT_EQ(list[2].name, "menu");
  EXPECT_EQ(list[2].owner, "plinx-b");
  EXPECT_EQ(list[2].owner_slot, 1u);
  EXPECT_EQ(list[3].name, "x");
  // Leaving frees a's entries as well, so b's menu is what remains.
  bus_leave(a);
  list = bus_exports(b);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].text, "B");
}

TEST(BusExports, TextsCutAndUnclaimedOwnersSkipped) {
  Record r;
  BusLink a = r.claim("plinx-a");
  // Names are cut to 47 bytes and texts to 119, so 50 and 130 characters are both over the limit.
  bus_publish_exports(a, {{4, std::string(50, 'n'), std::string(130, 't')}});
  // An entry whose owner slot was never claimed is left out of the list.
  r.bytes[OFF_EXPORTS + EXPORT_SIZE * 5] = 9;
  auto list = bus_exports(a);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, std::string(47, 'n'));
  EXPECT_EQ(list[0].text, std::string(119, 't'));
}

TEST(BusExports, FullTableWritesWhatFits) {
  Record r;
  BusLink a = r.claim("a");
  BusLink b = r.claim("b");
  // The table has room for 512 entries. After these 510, b can place two of its three; the third
  // is dropped, the two stay, and the return value tells the caller how many went in.
  std::vector<ExportItem> many(510, ExportItem{4, "v", "1"});
  EXPECT_EQ(bus_publish_exports(a, many), 510u);
  EXPECT_EQ(bus_publish_exports(b, {{3, "menu", "B"}, {4, "pad_host", "4"}, {5, "speech_host", "1"}}), 2u);
}

TEST(BusExports, MenuMovedFirst) {
  Record r;
  BusLink a = r.claim("a");
  BusLink b = r.claim("b");
  BusLink c = r.claim("c");
  bus_publish_exports(a, {{4, "pad_host", "4"}, {3, "menu", "A"}});
  bus_publish_exports(b, {{3, "menu", "B"}});
  bus_publish_exports(c, {{4, "v", "1"}, {3, "menu", "C"}});
  // First means ahead of the other menu entries. The pad_host entry that a published before its
  // menu does not count.
  EXPECT_FALSE(bus_move_menu_first(a));  // already first
  EXPECT_TRUE(bus_move_menu_first(c));
  auto list = bus_exports(a);
  std::vector<std::string> menus;
  for (const auto& e : list)
    if (e.kind == KIND_MENU) menus.push_back(e.owner);
  // The move swaps two entries and shifts nothing: A and C trade places and B stays in the middle.
  // A shift would have given c, a, b.
  EXPECT_EQ(menus, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_FALSE(bus_move_menu_first(c));
}

TEST(BusShared, ClaimKeepsTheLargerEndAndTheSnapshotAges) {
  Record r;
  BusLink a = r.claim("a");
  bus_raise_claim(a, 500);
  bus_raise_claim(a, 300);
  EXPECT_EQ(bus_claim_end(a), 500u);
  bus_raise_claim(a, 900);
  EXPECT_EQ(bus_claim_end(a), 900u);

  // A record in which no pad state was ever published gives no value, not a state with no buttons
  // down.
  EXPECT_EQ(bus_pad(a, 1000), std::nullopt);
  bus_publish_pad(a, 1000, 0x0022);
  // A snapshot is good for 250 ms, the last one included: published at 1000, it is read at 1250
  // and gone at 1251.
  EXPECT_EQ(bus_pad(a, 1250), 0x0022);
  EXPECT_EQ(bus_pad(a, 1251), std::nullopt);
  // Stamp and buttons share one 64-bit word, with the time above the low 16 bits and the button
  // mask in them.
  uint64_t word;
  std::memcpy(&word, r.bytes.get() + OFF_PAD, 8);
  EXPECT_EQ(word, uint64_t(1000) << 16 | 0x22);
}

TEST(BusHeldKeys, OwnEntryOnlyWithTheMagicWrittenOnFirstUse) {
  Record r;
  BusLink a = r.claim("a");
  BusLink b = r.claim("b");
  KeyCodeSet keys;
  keys.add(0x76);
  keys.add(0xA0);
  bus_hold_keys(a, keys, 1234);
  EXPECT_EQ(std::memcmp(r.bytes.get() + OFF_HELD_MAGIC, "PLNXCHM1", 8), 0);
  EXPECT_TRUE(bus_held_keys(a).has(0x76));
  EXPECT_TRUE(bus_held_keys(a).has(0xA0));
  EXPECT_TRUE(bus_held_keys(b).empty());
  uint64_t stamp;
  // Slot 0 owns the first entry, and the stamp lies 32 bytes into it, after the key set.
  std::memcpy(&stamp, r.bytes.get() + OFF_HELD + 32, 8);
  EXPECT_EQ(stamp, 1234u);

  KeyCodeSet gone;
  gone.add(0xA0);
  bus_release_keys(a, gone, 2000);
  EXPECT_FALSE(bus_held_keys(a).has(0xA0));
  EXPECT_TRUE(bus_held_keys(a).has(0x76));
  bus_release_keys(a, gone, 3000);  // nothing removed: no new stamp
  std::memcpy(&stamp, r.bytes.get() + OFF_HELD + 32, 8);
  EXPECT_EQ(stamp, 2000u);
  // Claiming again clears the entry.
  EXPECT_TRUE(r.claim("a").slot == 0 && bus_held_keys(a).empty());
}

TEST(BusHeldKeys, ForeignMagicLeftAlone) {
  Record r;
  BusLink a = r.claim("a");
  std::memcpy(r.bytes.get() + OFF_HELD_MAGIC, "SOMEONE!", 8);
  KeyCodeSet keys;
  keys.add(0x76);
  // The hold gives up without an error when the area carries another magic, and readers then
  // report no keys instead of reading the foreign bytes as a key set.
  bus_hold_keys(a, keys, 1);
  EXPECT_TRUE(bus_held_keys(a).empty());
  EXPECT_EQ(std::memcmp(r.bytes.get() + OFF_HELD_MAGIC, "SOMEONE!", 8), 0);
  uint64_t word;
  std::memcpy(&word, r.bytes.get() + OFF_HELD, 8);
  EXPECT_EQ(word, 0u);
}

// The prefix goes only together with its separator, so "plinxy" stays whole. Dashes, underscores
// and spaces all become single spaces, and each word gets a capital.
TEST(BusTitle, FromThePackageName) {
  struct Case {
    std::string_view package, title;
  } cases[] = {
      {"plinx-outfit-lock", "Outfit Lock"},
      {"plinx_ps_button prompts", "Ps Button Prompts"},
      {"plinxy-mod", "Plinxy Mod"},
      {"plinx-", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(display_title(c.package), c.title) << c.package;
}

TEST(BusThreads, ListingsSeeWholeExportListsWhileTheOwnerRepublishes) {
  // The lock cells are the host's, as in a game.
  gamesim::fill_link_record(PLINX_LINK, gamesim::HostOptions{}, gamesim::game_cheat_input_address());
  // This has to come before the first bus call that takes a lock, as the lock cells are reached
  // through the link record.
  record_link_address();
  Record r;
  BusLink a = r.claim("a");
  BusLink b = r.claim("b");
  // The two lists differ in length and share no name, so a listing taken halfway through a change
  // gives a string that matches neither.
  const std::vector<ExportItem> two{{3, "menu", "A"}, {4, "pad_host", "4"}};
  const std::vector<ExportItem> three{{4, "x", "1"}, {4, "y", "2"}, {4, "z", "3"}};
  // Publishing once before the threads start keeps the first listing from finding an empty table.
  bus_publish_exports(a, two);
  std::atomic<bool> done{false};
  std::atomic<uint64_t> rounds{0};
  std::thread owner([&] {
    KeyCodeSet keys;
    keys.add(0x76);
    for (uint64_t i = 1; !done; ++i) {
      bus_publish_exports(a, i % 2 ? three : two);
      bus_heartbeat(a, i);
      bus_publish_pad(a, i, uint16_t(i));
      bus_hold_keys(a, keys, i);
      // Each round releases the key it held, so the set must be empty once the owner has stopped.
      bus_release_keys(a, keys, i);
      rounds = i;
    }
  });
  std::vector<std::thread> claimers;
  for (uint64_t t = 0; t < 3; ++t)
    claimers.emplace_back([&, t] {
      // The three threads share out 0 to 2999 between them. If raising were a plain read and
      // write, a smaller value could overwrite a larger one and the final 2999 would be lost.
      for (uint64_t v = t; v < 3000; v += 3) bus_raise_claim(b, v);
    });
  // The second condition keeps listing until the owner has done 100 rounds, so the two overlap
  // even if its thread starts late.
  for (int listing = 0; listing < 3000 || rounds < 100; ++listing) {
    std::string names;
    for (const auto& e : bus_exports(b)) names += e.name + ",";
    bool whole = names == "menu,pad_host," || names == "x,y,z,";
    // EXPECT and not ASSERT: an early return would destroy threads that are still joinable, which
    // ends the process. The break below leaves by way of the joins.
    EXPECT_TRUE(whole) << names;
    EXPECT_EQ(bus_mods(b, 0).size(), 2u);
    (void)bus_pad(b, 2000);
    if (!whole) break;
  }
  // The owner loops until it sees this flag, so it must be set before the join.
  done = true;
  owner.join();
  for (auto& c : claimers) c.join();
  EXPECT_EQ(bus_claim_end(b), 2999u);
  EXPECT_TRUE(bus_held_keys(a).empty());
}

}  // namespace
}  // namespace plinx::rt
