// Files in the mod's folder and the store, over the simulator's sandboxed game folder, with
// faults injected at every step of a write.
#include <gtest/gtest.h>

#include <functional>

#include "framework/plinx/mod_api.h"
#include "framework/plinx/runtime.h"
#include "framework/plinx/storage.h"
#include "framework/rt/link.h"
#include "framework/rt/log.h"
#include "framework/rt/sys.h"
#include "framework/rt/utf8.h"
#include "sim/files.h"
#include "sim/host.h"

using namespace plinx::rt;
using gamesim::Host;
using gamesim::Sandbox;

namespace {

constexpr const char* PKG = "plinx-outfit-lock";

class Files : public ::testing::Test {
 protected:
  // Points the link record at the sandbox's import page, so the library's file calls reach the
  // simulated folder. Host is shared by the whole process, and clearing its debug lines keeps an
  // earlier test's lines out of the counts made here.
  void SetUp() override {
    gamesim::HostOptions opts;
    opts.image_base = box.import_page_base();
    gamesim::fill_link_record(PLINX_LINK, opts, gamesim::game_cheat_input_address());
    record_link_address();
    Host::get().clear_debug();
  }
  // The path as the sandbox takes it, from the game folder and with forward slashes.
  std::string mod(const std::string& name) { return std::string("mods/") + PKG + "/" + name; }
  Sandbox box;
};

}  // namespace

TEST_F(Files, GameFolderAndReads) {
  EXPECT_EQ(utf16_to_utf8(box.game_folder_w()), utf16_to_utf8(game_folder()));
  box.write("plinx.toml", std::string(3000, 'x'));
  auto whole = read_file(game_folder() + u"plinx.toml", 65536);
  ASSERT_TRUE(whole);
  EXPECT_EQ(3000u, whole->size());
  auto cut = read_file(game_folder() + u"PLINX.TOML", 1500);  // names ignore case, as on Windows
  ASSERT_TRUE(cut);
  // A file longer than the limit is a success with the first 1500 bytes, not an error. A caller
  // that needs the whole file has to give a limit above its size.
  EXPECT_EQ(1500u, cut->size());
  auto missing = read_file(game_folder() + u"missing.toml", 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(ErrorKind::NotFound, missing.error().kind());
}

// A read error is not the end of the file: what came before it is not the file.
TEST_F(Files, AReadThatFailsPartWayIsAnError) {
  box.write("plinx.toml", std::string(5 * 1024, 'x'));
  // The 5 KB file is read in pieces of 1 KB. With a limit of 2048 two pieces are enough, so a
  // fault at the third read is never met; with the large limit a sixth read is needed to find the
  // end, and its failure spoils the result.
  struct Case {
    size_t limit;
    int failing_read;
    size_t got;  // 0: an error
  } cases[] = {
      {65536, 2, 0},     // the second of five pieces
      {65536, 6, 0},     // the read that would have found the end
      {2048, 3, 2048},   // the limit is reached before the failing read
      {65536, 0, 5120},  // no fault
  };
  for (const auto& c : cases) {
    box.faults = {};
    box.faults.fail_read_at = c.failing_read;
    auto r = read_file(game_folder() + u"plinx.toml", c.limit);
    // A part-way failure must not hand out the pieces already read, since the caller could not
    // tell them from a short file.
    if (c.got == 0) {
      ASSERT_FALSE(r) << c.failing_read;
      EXPECT_EQ("file error: can't read the file", r.error().text());
    } else {
      ASSERT_TRUE(r) << c.failing_read;
      EXPECT_EQ(c.got, r->size());
    }
  }
  box.faults = {};
  // The same fault through the function for a mod's own files, which must pass the error on.
  box.write(mod("store.txt"), std::string(5 * 1024, 's'));
  box.faults.fail_read_at = 2;
  EXPECT_FALSE(read_mod_file(PKG, "store.txt"));
}

TEST_F(Files, WriteCreatesFoldersAndReplacesAStaleTemporary) {
  // Left as if an earlier write had stopped before its move. It must neither block the new write
  // nor end up in the result.
  box.write(mod("store.txt.tmp"), "stale");
  ASSERT_TRUE(write_mod_file(PKG, "store.txt", "fresh").ok());
  EXPECT_EQ("fresh", box.read(mod("store.txt")));
  EXPECT_FALSE(box.exists(mod("store.txt.tmp")));
  // Neither presets nor presets/jason exists yet, so both have to be created on the way.
  ASSERT_TRUE(write_mod_file(PKG, "presets/jason/home.txt", "h").ok());
  EXPECT_EQ("h", box.read(mod("presets/jason/home.txt")));
  auto listed = list_mod_folder(PKG);
  ASSERT_TRUE(listed.ok());
  std::vector<std::string> names;
  for (const auto& e : *listed) names.push_back(e.name + (e.folder ? "/" : ""));
  // The order of a folder listing is not part of what is tested, so the names are sorted before
  // they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"presets/", "store.txt"}), names);
}

TEST_F(Files, EveryFaultLeavesTheOldFileOrTheNewOne) {
  // A write first fills a temporary and moves it over the target. If that fails, the old file is
  // read and the target is written directly, with the old contents put back if the direct write
  // breaks off. One fault is therefore survived by the other way, and it takes a fault in each to
  // make the write fail.
  struct Case {
    const char* name;
    void (*inject)(gamesim::FileFaults&);
    bool ok;
  } cases[] = {
      {"temporary cannot be created", [](gamesim::FileFaults& f) { f.fail_create_at = 1; }, true},
      {"short write of the temporary", [](gamesim::FileFaults& f) { f.short_write_at = 1; }, true},
      {"failed write of the temporary", [](gamesim::FileFaults& f) { f.fail_write_at = 1; }, true},
      {"move fails", [](gamesim::FileFaults& f) { f.fail_move = true; }, true},
      // creates: the temporary, the read of the old file, the direct write
      {"move and direct create fail",
       [](gamesim::FileFaults& f) {
         f.fail_move = true;
         // The third create is the direct write, after the temporary and the read of the old file.
         // With the move failing too, no way is left, and the old file has not been opened for
         // writing.
         f.fail_create_at = 3;
       },
       false},
      {"both writes fail",
       [](gamesim::FileFaults& f) {
         // Without a temporary the first write is the direct one, and it stops short over the old
         // file. The old contents expected below are there only because they were read beforehand
         // and written back.
         f.fail_create_at = 1;
         f.short_write_at = 1;
       },
       false},
      // the direct create fails, so the old file was never touched: nothing is written back
      {"move and direct create fail, then a short write",
       [](gamesim::FileFaults& f) {
         f.fail_move = true;
         f.fail_create_at = 3;
         f.short_write_at = 2;
       },
       false},
      {"flush fails", [](gamesim::FileFaults& f) { f.fail_flush = true; }, true},
  };
  for (const auto& c : cases) {
    box.faults = {};
    ASSERT_TRUE(write_mod_file(PKG, "settings.toml", "old contents\n").ok());
    // Set after the old contents are written, so the faults meet only the second write, and
    // removed again before the result is looked at.
    c.inject(box.faults);
    Status s = write_mod_file(PKG, "settings.toml", "new contents, a bit longer\n");
    box.faults = {};
    EXPECT_EQ(c.ok, s.ok()) << c.name;
    std::string now = box.read(mod("settings.toml"));
    if (c.ok) EXPECT_EQ("new contents, a bit longer\n", now) << c.name;
    else {
      EXPECT_EQ("file error: can't write the file", s.error().text()) << c.name;
      EXPECT_EQ("old contents\n", now) << c.name;
    }
  }
}

namespace {

// A store file of about `bytes` bytes whose lines name `tag`.
std::string store_text(size_t bytes, const std::string& tag) {
  std::string s = "# Plinx store 1\n";
  // Adds whole lines until the size is reached, so the text ends on a complete line and may be a
  // little longer than asked. The tag makes old and new contents differ in each line, so a mixture
  // of the two can't pass for either.
  for (int i = 0; s.size() < bytes; ++i) s += tag + ".key" + std::to_string(i) + "\t1234abcd:0,5678ef01:2\n";
  return s;
}

}  // namespace

// Every pair and triple of the simulator's file faults, with and without an old file, over a
// small and a store-sized content: the target is left whole, as it was (or absent) or with the
// new content, and the write reports success exactly when the new content stands.
TEST_F(Files, EveryPairAndTripleOfFaultsLeavesAWholeFile) {
  using gamesim::FileFaults;
  struct Kind {
    std::string name;
    // A std::function, because the faults made in the loops below carry their number n with them,
    // which a plain function pointer can't do.
    std::function<void(FileFaults&)> inject;
  };
  std::vector<Kind> kinds;
  for (int n = 1; n <= 4; ++n)
    kinds.push_back({"create " + std::to_string(n) + " fails", [n](FileFaults& f) { f.fail_create_at.also(n); }});
  for (int n = 1; n <= 3; ++n) {
    // also() adds a number to those already set. A plain assignment would let the second of two
    // write faults replace the first, and the combination would test only one.
    kinds.push_back({"write " + std::to_string(n) + " is short", [n](FileFaults& f) { f.short_write_at.also(n); }});
    kinds.push_back({"write " + std::to_string(n) + " fails", [n](FileFaults& f) { f.fail_write_at.also(n); }});
  }
  for (int n = 1; n <= 2; ++n)
    kinds.push_back({"read " + std::to_string(n) + " fails", [n](FileFaults& f) { f.fail_read_at.also(n); }});
  kinds.push_back({"moves fail", [](FileFaults& f) { f.fail_move = true; }});
  kinds.push_back({"deletes fail", [](FileFaults& f) { f.fail_delete = true; }});
  kinds.push_back({"flushes fail", [](FileFaults& f) { f.fail_flush = true; }});
  kinds.push_back({"folders can't be created", [](FileFaults& f) { f.fail_create_dir = true; }});

  // 16 kinds give 120 pairs and 560 triples. Each of these 680 is run with and without an old file
  // and with two contents, 2720 writes in all. Taking j above i and k above j keeps a combination
  // from coming up twice in another order.
  std::vector<std::vector<size_t>> combinations;
  for (size_t i = 0; i < kinds.size(); ++i)
    for (size_t j = i + 1; j < kinds.size(); ++j) {
      combinations.push_back({i, j});
      for (size_t k = j + 1; k < kinds.size(); ++k) combinations.push_back({i, j, k});
    }
  // The second pair is several KB long, so reading the old file back takes more than one piece,
  // and a fault at the second read strikes in the middle of it.
  const std::pair<std::string, std::string> contents[] = {
      {"old contents\n", "new contents, a bit longer\n"},
      {store_text(5000, "old"), store_text(6500, "new")},
  };
  const std::string target = mod("store.txt");
  for (bool with_old : {false, true}) {
    for (const auto& [before, after] : contents) {
      for (const auto& combination : combinations) {
        box.faults = {};
        // Removes the whole folder and not just the file, so that no temporary or folder left by
        // the last combination helps or hinders this one.
        box.remove("mods");
        if (with_old) box.write(target, before);
        std::string label = with_old ? "old file, " : "no old file, ";
        label += std::to_string(after.size()) + " bytes:";
        for (size_t k : combination) {
          kinds[k].inject(box.faults);
          label += " " + kinds[k].name + ";";
        }
        // Kept before the faults are reset, because it decides whether a leftover temporary is
        // allowed.
        const bool deletes_fail = box.faults.fail_delete;
        Status s = write_mod_file(PKG, "store.txt", after);
        box.faults = {};
        const bool present = box.exists(target);
        const std::string now = present ? box.read(target) : std::string();
        const bool new_stands = present && now == after;
        // Without an old file, "as before" means that there is no file: an empty or partly written
        // one counts as damage.
        const bool as_before = with_old ? present && now == before : !present;
        EXPECT_TRUE(new_stands || as_before) << label << " left " << now.size() << " bytes";
        // Checked in both directions: success with the old file still standing is as wrong as an
        // error reported after the new one was put in place.
        EXPECT_EQ(new_stands, s.ok()) << label;
        // A temporary may stay behind only when it could not be deleted.
        if (!deletes_fail) {
          EXPECT_FALSE(box.exists(target + ".tmp")) << label;
        }
      }
    }
  }
}

// An old file too big to be read back whole is never written over in place.
TEST_F(Files, AnOldFileOverTheLimitIsNotCutByAFailedWrite) {
  // 3000 bytes over the limit, so reading it back would give only its first part. Restoring from
  // that would cut the file, and so the direct write must not begin: the write fails and the old
  // file stays complete.
  const std::string old = store_text(MOD_FILE_LIMIT + 3000, "old");
  box.write(mod("store.txt"), old);
  box.faults.fail_move = true;
  box.faults.short_write_at = 2;  // the direct write, after the temporary
  Status s = write_mod_file(PKG, "store.txt", "# Plinx store 1\n");
  box.faults = {};
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(box.read(mod("store.txt")) == old);
}

TEST_F(Files, FolderFailures) {
  box.faults.fail_create_dir = true;
  Status s = write_mod_file(PKG, "store.txt", "x");
  EXPECT_EQ("file error: can't create the mod's folder", s.error().text());
  box.faults = {};
  // Creates the mod's folder, so the fault after it strikes the folder inside and gives the other
  // message. A mod's folder that already exists is no error even while folders can't be created.
  ASSERT_TRUE(write_mod_file(PKG, "store.txt", "x").ok());
  box.faults.fail_create_dir = true;
  s = write_mod_file(PKG, "a/b.txt", "x");
  EXPECT_EQ("file error: can't create a folder in the mod's folder", s.error().text());
}

TEST_F(Files, LockedTargetFallsBackToTheDirectWrite) {
  ASSERT_TRUE(write_mod_file(PKG, "store.txt", "one").ok());
  box.lock(mod("store.txt"));
  Status s = write_mod_file(PKG, "store.txt", "two");
  // Locked without sharing: neither the move nor the direct write gets through.
  EXPECT_FALSE(s.ok());
  // The lock also shuts out the test, so it has to go before the contents can be checked.
  box.unlock_all();
  EXPECT_EQ("one", box.read(mod("store.txt")));
  // The temporary had been written before the move failed, and the failed write must still take it
  // away.
  EXPECT_FALSE(box.exists(mod("store.txt.tmp")));
}

TEST_F(Files, RelativePathsAndPackageNames) {
  // Accepted paths come back with backslashes. A trailing dot or space is refused because Windows
  // drops it, so the name would mean a different file; a device name is refused with any extension
  // because Windows may open the device instead. Control characters are judged as characters and
  // not as bytes: "\xc2\x85" is one, while ā holds the byte 0x81 and is an ordinary letter.
  struct Case {
    const char* text;
    const char* normalised;  // nullptr: refused
  } cases[] = {
      {"a/b.txt", "a\\b.txt"},
      {"store.txt", "store.txt"},
      {"a\\b\\c", "a\\b\\c"},
      {"..\\x", nullptr},
      {"C:x", nullptr},
      {"/x", nullptr},
      {"\\x", nullptr},
      {"a//b", nullptr},
      {"a\\.", nullptr},
      {"name ", nullptr},
      {"a.", nullptr},
      {"", nullptr},
      {"a?b", nullptr},
      {"a|b", nullptr},
      {"tab\there", nullptr},
      {"a\x7f", nullptr},
      {"a\xc2\x85", nullptr},
      {"\"q\"", nullptr},
      {"a\xc2\x9f", nullptr},
      {"\xff.txt", nullptr},
      {"a\xc3", nullptr},
      // letters whose UTF-8 bytes fall in 0x80 to 0x9f
      {"ā.txt", "ā.txt"},
      {"резерв.txt", "резерв.txt"},
      {"łódź.txt", "łódź.txt"},
      {"€.txt", "€.txt"},
      {"服装/a.txt", "服装\\a.txt"},
      {"a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},  // a no-break space is no control character
      // Windows device names, in any folder, with any extension and any case
      {"CON", nullptr},
      {"nul.txt", nullptr},
      {"Aux", nullptr},
      {"prn.tar.gz", nullptr},
      {"com1", nullptr},
      {"LPT9.log", nullptr},
      {"a/CON/b.txt", nullptr},
      {"NUL .txt", nullptr},
      {"COM¹", nullptr},
      {"COM10", "COM10"},
      {"console.txt", "console.txt"},
      {"lpt", "lpt"},
      {"xnul.txt", "xnul.txt"},
      {"a.con", "a.con"},
  };
  for (const auto& c : cases) {
    auto r = check_relative_path(c.text);
    if (c.normalised) {
      ASSERT_TRUE(r.ok()) << c.text;
      EXPECT_EQ(c.normalised, *r);
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ("invalid argument: a path inside the mod's folder (no `..`, drive or leading slash)", r.error().text());
    }
  }
  // 200 is the longest path taken; one more is refused.
  EXPECT_FALSE(check_relative_path(std::string(201, 'a')).ok());
  EXPECT_TRUE(check_relative_path(std::string(200, 'a')).ok());
  auto pkg = check_package_name("plinx/vornel");
  ASSERT_FALSE(pkg.ok());
  EXPECT_EQ("invalid argument: a mod's package name (one folder name)", pkg.error().text());
  // The write checks the package name itself, so a caller who skipped check_package_name still
  // can't leave the mods folder.
  EXPECT_FALSE(write_mod_file("..", "x", "y").ok());
}

TEST_F(Files, EveryListedNameCanBeRead) {
  const std::string names[] = {"резерв.txt", "服装.txt", "ā.txt", "plain.txt"};
  // Names outside ASCII have to come through the listing as UTF-8 that reading accepts unchanged;
  // a mod passes them straight from one to the other.
  for (const auto& n : names) box.write(mod(n), "content of " + n);
  auto listed = list_mod_folder(PKG);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(std::size(names), listed->size());
  for (const auto& e : *listed) {
    auto r = read_mod_file(PKG, e.name);
    ASSERT_TRUE(r) << e.name;
    EXPECT_EQ("content of " + e.name, *r);
  }
}

TEST_F(Files, AnotherBuildWithoutAGameTableHasNoFileFunctions) {
  gamesim::HostOptions opts;
  opts.image_base = box.import_page_base();
  opts.build_stamp = 0x12345678;
  // Fills the record a second time, over what SetUp put there, now with a build stamp that has no
  // game table. The sandbox behind it is the same and would work.
  gamesim::fill_link_record(PLINX_LINK, opts, gamesim::game_cheat_input_address());
  EXPECT_FALSE(write_mod_file(PKG, "store.txt", "x").ok());
  EXPECT_FALSE(box.exists(mod("store.txt")));
  // Even a folder that is there is reported as absent, because without file functions nothing can
  // be asked.
  EXPECT_FALSE(path_exists(game_folder()));
}

// ---- Store ----

TEST_F(Files, StoreRoundTripOrderAndEscapes) {
  plinx::Store store(PKG);
  // A tab separates key from value and a line break ends the pair, so neither may stand in a value
  // as it is; they are written as escapes.
  ASSERT_TRUE(store.set_text(0, "b", "tab\there\nnew line\\ and \r").ok());
  store.set_int(0, "a", -42);
  store.set_bool(0, "c", true);
  // The silent form has no result to carry the error and simply drops the pair. The other form
  // reports the same empty key.
  store.set_text_silent(0, "", "dropped");
  EXPECT_EQ("invalid argument: an empty store key", store.set_text(0, "", "x").error().text());
  // A new value for a known key keeps the key's place, so b still comes before a in the file
  // below.
  ASSERT_TRUE(store.set_text(0, "b", "replaced\tin place").ok());
  store.remove(0, "absent");
  ASSERT_TRUE(store.write_now(0).ok());
  EXPECT_EQ("# Plinx store 1\nb\treplaced\\tin place\na\t-42\nc\ttrue\n", box.read(mod("store.txt")));
  // A second store on the same package reads what the first one wrote, which shows that the
  // escapes are undone. Loading is not a change, so it is not dirty afterwards.
  plinx::Store again(PKG);
  EXPECT_EQ(std::optional<std::string>("replaced\tin place"), again.get_text(0, "b"));
  EXPECT_EQ(std::optional<int64_t>(-42), again.get_int(0, "a"));
  EXPECT_EQ(std::optional<bool>(true), again.get_bool(0, "c"));
  EXPECT_FALSE(again.dirty());
}

TEST_F(Files, StoreIntegersAndUnreadableLines) {
  // Four lines can't be read: an unknown escape, a line without a tab, an empty key, and a key
  // ending in a lone backslash. The empty line is passed over without being counted, and the
  // header may end in \r\n.
  box.write(mod("store.txt"),
            "# Plinx store 1\r\n"
            "n\t007\n"
            "e\t1e3\n"
            "big\t9223372036854775808\n"
            "neg\t-9223372036854775808\n"
            "bad\\qkey\tv\n"
            "no tab here\n"
            "\tempty key\n"
            "dup\t1\n"
            "dup\t2\n"
            "\n"
            "tail\\\tv\n");
  plinx::Store s(PKG);
  EXPECT_EQ(std::optional<int64_t>(7), s.get_int(0, "n"));
  EXPECT_EQ(std::nullopt, s.get_int(0, "e"));
  // One above the greatest 64-bit integer: the value is refused and not wrapped or clamped. The
  // smallest one, in the next line of the file, still fits.
  EXPECT_EQ(std::nullopt, s.get_int(0, "big"));
  EXPECT_EQ(std::optional<int64_t>(INT64_MIN), s.get_int(0, "neg"));
  // The later line wins, as if the key had been set twice, and it takes up one pair only.
  EXPECT_EQ(std::optional<std::string>("2"), s.get_text(0, "dup"));
  // The five are n, e, big, neg and dup. A value that is no integer is still kept as text, so e
  // and big are among them.
  EXPECT_EQ(5u, s.pairs().size());
  auto lines = Host::get().debug_lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("] store: 4 unreadable line(s) in store.txt ignored"));
}

TEST_F(Files, StoreWritesOnceASecondAfterTheLastChange) {
  plinx::Store s(PKG);
  s.set_int(0, "k", 1);
  s.set_int(400, "k", 2);
  // A removal is a change like the others and starts the second anew: the write is due at 900 +
  // 1000 = 1900, not at 1000 or 1400.
  s.remove(900, "k");
  for (uint64_t t = 900; t < 1900; t += 100) {
    s.write_back(t);
    EXPECT_FALSE(box.exists(mod("store.txt"))) << t;
  }
  s.write_back(1900);
  EXPECT_EQ("# Plinx store 1\n", box.read(mod("store.txt")));
  // Each finished write makes one move of its temporary, so the count of moves shows how often the
  // store was written.
  EXPECT_EQ(1, box.counts.moves);
  s.write_back(5000);
  EXPECT_EQ(1, box.counts.moves);
}

TEST_F(Files, StoreWriteFailureIsLoggedAndWaitsForTheNextChange) {
  plinx::Store s(PKG);
  s.set_text_silent(0, "k", "v");
  box.faults.fail_create_dir = true;
  s.write_back(1000);
  box.faults = {};
  EXPECT_FALSE(box.exists(mod("store.txt")));
  auto lines = Host::get().debug_lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("] store: file error: can't create the mod's folder\r\n"));
  s.write_back(3000);  // no change since: nothing written
  EXPECT_FALSE(box.exists(mod("store.txt")));
  // The new change makes the store dirty again and the whole store is written, so k from the
  // failed attempt is saved along with k2.
  s.set_text_silent(3000, "k2", "v2");
  s.write_back(4000);
  EXPECT_EQ("# Plinx store 1\nk\tv\nk2\tv2\n", box.read(mod("store.txt")));
}

// A failed write asked for at once leaves the changes unsaved: the write-back a second later
// still writes them (a failed write-back itself waits for the next change, above).
TEST_F(Files, AFailedWriteNowLeavesTheChangesForTheWriteBack) {
  plinx::Store s(PKG);
  s.set_text_silent(0, "k", "v");
  box.faults.fail_create_dir = true;
  EXPECT_FALSE(s.write_now(0).ok());
  box.faults = {};
  EXPECT_TRUE(s.dirty());
  // The change was made at 0, so the write-back is due at 1000. The failed write in between
  // neither moved that moment nor cleared the change.
  s.write_back(1000);
  EXPECT_EQ("# Plinx store 1\nk\tv\n", box.read(mod("store.txt")));
  EXPECT_FALSE(s.dirty());
}

// A store.txt that is there but cannot be read loads as an empty store and is never written
// over with it: the saved data wait for a start that can read them.
TEST_F(Files, AStoreThatCannotBeReadIsNotWrittenOver) {
  struct Case {
    const char* name;
    void (*block)(Sandbox&);
    const char* logged;
  } cases[] = {
      {"locked by another program", [](Sandbox& b) { b.lock("mods/plinx-outfit-lock/store.txt"); },
       "] store: file error: can't open the file\r\n"},
      {"a read fails part way", [](Sandbox& b) { b.faults.fail_read_at = 2; },
       "] store: file error: can't read the file\r\n"},
  };
  const std::string saved = store_text(5000, "saved");
  for (const auto& c : cases) {
    box.write(mod("store.txt"), saved);
    Host::get().clear_debug();
    // The block is set only after the store is made, and still the saved key is not found: the
    // file is read at the first use of the store and not when it is constructed.
    plinx::Store s(PKG);
    c.block(box);
    EXPECT_EQ(std::nullopt, s.get_text(0, "saved.key0")) << c.name;
    // From here on the file could be read and written again. The store must still leave it alone,
    // because what it holds in memory lacks the saved data.
    box.unlock_all();
    box.faults = {};
    s.set_text_silent(0, "k", "v");
    s.write_back(1000);
    // The change counts as dealt with although nothing was written, so the store does not try
    // again at each write-back.
    EXPECT_FALSE(s.dirty()) << c.name;
    EXPECT_TRUE(box.read(mod("store.txt")) == saved) << c.name;
    auto lines = Host::get().debug_lines();
    // One line for the failed load; the write-back that was held back adds none.
    ASSERT_EQ(1u, lines.size()) << c.name;
    EXPECT_NE(std::string::npos, lines[0].find(c.logged)) << lines[0];
  }
}

// Found by the store fuzzer: a key starting with '#' was written as a comment line and
// silently gone after the next load.
// The last words of a failing copy keep at most 511 bytes, and never half a character.
TEST_F(Files, RawLogWordsAreCutAtACharacterBoundary) {
  log_open(box.game_folder_w() + u"plinx.log");
  const std::string euro = "\xE2\x82\xAC";
  // Both sides of the limit: 510 letters and a two-byte character make 512 bytes, so the character
  // goes as a whole and 510 remain; 509 and the same character make 511 and stay. The euro sign
  // takes three bytes: 509 + 3 is too long, 508 + 3 fits and only the b after it is lost.
  struct Case {
    std::string text, kept;
  } cases[] = {
      {std::string(510, 'a') + "\xC3\xA9", std::string(510, 'a')},
      {std::string(509, 'a') + "\xC3\xA9", std::string(509, 'a') + "\xC3\xA9"},
      {std::string(509, 'a') + euro, std::string(509, 'a')},
      {std::string(508, 'a') + euro + "b", std::string(508, 'a') + euro},
      {std::string(600, 'c'), std::string(511, 'c')},
  };
  std::string file;
  for (const Case& c : cases) {
    Host::get().clear_debug();
    log_write_raw(c.text);
    EXPECT_EQ(std::vector<std::string>{c.kept}, Host::get().debug_lines());
    // The file is expected to be just the kept texts one after another, so the raw write adds no
    // time, prefix or line end.
    file += c.kept;
  }
  EXPECT_EQ(file, box.read("plinx.log"));
  log_open(std::u16string());
}

TEST(StoreFormat, KeyStartingWithHashSurvives) {
  // Only a # at the start of a key could be taken for a comment line, so only that one is escaped:
  // "##" becomes "\##", while "a#" and the value "#" are written as they are.
  const std::vector<std::pair<std::string, std::string>> pairs = {{"#1", "a"}, {"##", "#"}, {"a#", "b"}};
  const std::string text = plinx::Store::serialize(pairs);
  EXPECT_EQ("# Plinx store 1\n\\#1\ta\n\\##\t#\na#\tb\n", text);
  std::vector<std::pair<std::string, std::string>> back;
  EXPECT_EQ(0u, plinx::Store::parse(text, back));
  EXPECT_EQ(pairs, back);
}

// A mod reads an older package's folder, and nothing outside mods\.
TEST_F(Files, AModReadsAnotherPackagesFolderOnly) {
  box.write("mods/plinx-vornel/store.txt", "# Plinx store 1\nlayers.a\t1\nbad line\nlayers.b\tx\xff\n");
  // These two files lie just outside the package's folder, and several of the paths below lead to
  // them. A path that got through would find a real file and succeed, so the refusals can't come
  // from a file that isn't there.
  box.write("mods/secret.txt", "s");
  box.write("plinx.toml", "t");
  plinx::Runtime rt;
  plinx::ModContext ctx(rt, 0);
  auto text = ctx.read_package_file("plinx-vornel", "store.txt");
  ASSERT_TRUE(text);
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"layers.a", "1"}, {"layers.b", "x\xEF\xBF\xBD"}}),
            plinx::ModStore::parse(*text))
      << "invalid UTF-8 replaced, the unreadable line left out";
  auto listed = ctx.list_package_folder("plinx-vornel");
  ASSERT_TRUE(listed);
  ASSERT_EQ(1u, listed->size());
  EXPECT_EQ("store.txt", (*listed)[0].name);
  // An allowed path without a file gives NotFound, while a path that leads out gives
  // InvalidArgument, so a caller can tell an absent file from a refused one.
  EXPECT_EQ(ErrorKind::NotFound, ctx.read_package_file("plinx-vornel", "settings.toml").error().kind());
  EXPECT_FALSE(ctx.list_package_folder("plinx-npc-slot-unequip"));

  // The way out is tried through the package name as well as through the file name, since each of
  // them is joined into the path and each has to be checked.
  const std::pair<const char*, const char*> escapes[] = {
      {"..", "plinx.toml"},
      {".", "secret.txt"},
      {"plinx-vornel/..", "secret.txt"},
      {"plinx-vornel", "..\\secret.txt"},
      {"plinx-vornel", "../../plinx.toml"},
      {"C:", "plinx.toml"},
      {"", "secret.txt"},
      {"plinx-vornel", "C:\\x"},
  };
  for (auto [package, name] : escapes) {
    auto r = ctx.read_package_file(package, name);
    ASSERT_FALSE(r) << package << " " << name;
    EXPECT_EQ(ErrorKind::InvalidArgument, r.error().kind()) << package << " " << name;
  }
  EXPECT_EQ(ErrorKind::InvalidArgument, ctx.list_package_folder("..").error().kind());
}
