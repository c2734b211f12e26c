// Start-up through the real library: settings sources, the log file, saved settings.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/rt/config.h"
#include "framework/rt/link.h"
#include "sim/files.h"
#include "sim/host.h"

using gamesim::Host;
using gamesim::HostOptions;
using gamesim::ModCopy;
using gamesim::Sandbox;

namespace {

// Cuts a log into lines at CRLF and drops the time stamps. A last line without CRLF is kept, and
// text that ends in CRLF gives no empty line after it.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // The stamp is 13 characters: "[", ten for the time, "]" and a space. Shorter lines are kept
    // whole.
    out.push_back(line.size() > 13 ? line.substr(13) : line);  // without "[     0.000] "
    pos = end + 2;
  }
  return out;
}

// Starts copies of the library directly on the host, without a full game, and reads what they
// leave in `box`. A copy logs its start-up on the first frame, so tests call frame() before they
// read the log.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host is shared by all tests in the process. Debug lines left by an earlier one would
    // come before this copy's, and mirror[0] would be the wrong line.
    Host::get().clear_debug();
    Host::get().set_time_us(0);
  }
  // The settings text becomes the copy's embedded config. The image base comes from the box whose
  // files the test reads; a test with a sandbox of its own takes the base from that one.
  HostOptions options(const std::string& settings = "") {
    HostOptions o;
    o.image_base = box.import_page_base();
    o.settings_text = settings;
    return o;
  }
  std::vector<std::string> log(const std::string& name = "plinx.log") { return split_lines(box.read(name)); }
  // Compares whole lines with the stamp already removed; a line that merely contains the text
  // doesn't count.
  bool has(const std::vector<std::string>& lines, const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  }
  Sandbox box;
};

}  // namespace

TEST_F(Startup, NoSettingsAnywhere) {
  ModCopy copy(options());
  copy.frame();
  auto lines = log();
  // Stops the test here if lines are missing, since the checks below index up to 6.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ("Plinx 0.2.26-beta.4 running plinx-outfit-lock 0.5.14 (mod 1 of 1); game timestamp 0x6af783d4", lines[0]);
  EXPECT_EQ("config: embedded 0 bytes, plinx.toml not found", lines[1]);
  // rfind with position 0 only tries the start of the line, so a result of 0 means "begins with".
  EXPECT_EQ(0u, lines[2].rfind("mod: plinx-outfit-lock 0.5.14 by plinx: Vestory: lock your outfit", 0));
  EXPECT_EQ("action `menu` on F7", lines[3]);
  EXPECT_EQ("action `npc_menu` on Numpad5", lines[4]);
  EXPECT_EQ("action `layers_menu` (unbound)", lines[5]);
  EXPECT_EQ(0u, lines[6].rfind("running actions on thread ", 0));
  EXPECT_NE(std::string::npos, box.read("plinx.log").find("\r\n"));
  auto mirror = Host::get().debug_lines();
  // The debug output carries the same line as the file, with "plinx: " in front and the stamp and
  // CRLF kept.
  EXPECT_EQ("plinx: [     0.000] " + lines[0] + "\r\n", mirror[0]);
}

TEST_F(Startup, SettingsSourcesAndTheirMessagesInOrder) {
  box.write("plinx.toml",
            "[plinx]\n"
            "model_wait_ms = 60001\n"
            "profile_ms = oops\n"
            "language = \"ja_JP.UTF-8\"\n"
            "empty =\n"
            "[keys]\n"
            "npc_menu = Ctrl+Shift\n"
            "layers_menu = Alt+L\n"
            "[weird]\n"
            "a = 1\n");
  // The embedded text is 8 + 15 + 9 = 32 bytes, the number in the log. Its third line has no "=",
  // which gives the first message.
  ModCopy copy(options("[plinx]\nlog_file = yes\nbad line\n"));
  copy.frame();
  auto lines = log();
  EXPECT_EQ("config: embedded 32 bytes, plinx.toml read", lines[1]);
  EXPECT_EQ("language: Japanese (ja), menus in English", lines[2]);
  std::vector<std::string> config;
  for (const auto& l : lines)
    if (l.rfind("config: ", 0) == 0) config.push_back(l);
  // The order is part of the check: the summary, then lines that couldn't be parsed (embedded text
  // before plinx.toml), then bad values, the unknown section and last the bad key binding. A
  // mistake costs only its own entry; the rest of the file is still used.
  std::vector<std::string> want = {
      "config: embedded 32 bytes, plinx.toml read",
      "config: embedded config line 3: expected `key = value`",
      "config: plinx.toml line 5: missing value",
      "config: bad value for `plinx.model_wait_ms`: 60001",
      "config: bad value for `plinx.profile_ms`: oops",
      "config: unknown section `[weird]` (known: [plinx], [keys], [mod], [speech])",
      "config: `keys.npc_menu` = Ctrl+Shift: a binding is modifiers plus exactly one key, e.g. Ctrl+F5; keeping the "
      "default",
  };
  EXPECT_EQ(want, config);
  EXPECT_TRUE(has(lines, "action `npc_menu` on Numpad5"));
  EXPECT_TRUE(has(lines, "action `layers_menu` on Alt+L"));
}

// The key stands before any section header and is written in another case, yet it counts as
// plinx.enabled. The embedded language still applies, so both sources are merged before the copy
// decides not to run.
TEST_F(Startup, DisabledCopyLogsFourLinesAndNothingMore) {
  box.write("plinx.toml", "Enabled = NO\n");
  ModCopy copy(options("[plinx]\nlanguage = de\n"));
  for (int i = 0; i < 5; ++i) copy.frame();
  // A copy that runs no actions refuses a queued one with -2 and logs nothing about it.
  EXPECT_EQ(-2, copy.queue_action("menu"));
  auto lines = log();
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("language: German (de), menus in German", lines[2]);
  EXPECT_EQ("plinx.enabled = false: not running any actions", lines[3]);
}

// Both files bind `menu`, and the saved F8 wins over F6. The count is 2 because the [plinx] entry
// is dropped; had it been applied, the copy would be disabled and log no actions.
TEST_F(Startup, SavedSettingsAreReadOnTopAndOtherSectionsIgnored) {
  box.write("plinx.toml", "[keys]\nmenu = F6\n[mod.lock]\nenabled = true\n");
  box.write("mods/plinx-outfit-lock/settings.toml",
            "# Saved by the mod\n[mod.lock]\nenabled = \"false\"\n[keys]\nmenu = \"F8\"\n[plinx]\nenabled = false\n");
  ModCopy copy(options());
  copy.frame();
  auto lines = log();
  EXPECT_TRUE(has(lines, "config: 2 saved setting(s) read from mods\\plinx-outfit-lock\\settings.toml"));
  EXPECT_TRUE(has(lines, "config: settings.toml: section `[plinx]` ignored (only [mod...] and [keys] are read there)"));
  EXPECT_TRUE(has(lines, "action `menu` on F8"));
}

TEST_F(Startup, SeveralModsLogUnderModsWithFallbacks) {
  struct Case {
    uint16_t index;
    bool block;
    const char* file;
  } cases[] = {
      {0, false, "mods/plinx-outfit-lock.log"}, {1, true, "plinx-plinx-outfit-lock.log"}, {0, true, "plinx.log"}};
  for (const auto& c : cases) {
    Sandbox fresh;
    // Writing a file below the log's own path turns that path into a folder, so the log can't be
    // opened there. The first copy then falls back to plinx.log and the second to a name with the
    // mod's id in it.
    if (c.block) fresh.write("mods/plinx-outfit-lock.log/blocker", "a folder where the log should go");
    HostOptions o;
    o.image_base = fresh.import_page_base();
    o.mod_count = 2;
    o.mod_index = c.index;
    ModCopy copy(o);
    copy.frame();
    auto lines = split_lines(fresh.read(c.file));
    ASSERT_FALSE(lines.empty()) << c.file;
    // The index counts from 0 but the log counts from 1: index 1 is reported as "mod 2 of 2".
    EXPECT_EQ(0u, lines[0].rfind("Plinx 0.2.26-beta.4 running plinx-outfit-lock 0.5.14 (mod " +
                                     std::to_string(c.index + 1) + " of 2)",
                                 0))
        << c.file;
  }
  // The loop's sandboxes are gone by now, so the fixture's own box becomes the current one again.
  box.make_current();
}

TEST_F(Startup, NoLogFileWhenSwitchedOffAndAFailedWriteStopsTheFile) {
  {
    // Only the file is switched off: the debug output still gets the lines. The block ends this
    // copy before the next one starts.
    ModCopy copy(options("log_file = false\n"));
    copy.frame();
    EXPECT_FALSE(box.exists("plinx.log"));
    EXPECT_FALSE(Host::get().debug_lines().empty());
  }
  Host::get().clear_debug();
  // The two lines written before the failure stay in the file and later ones are not tried again
  // there. The debug output goes on up to "unloaded".
  box.faults.fail_write_at = 3;  // the third line's write fails
  ModCopy copy(options());
  copy.frame();
  copy.unload();
  EXPECT_EQ(2u, log().size());
  auto mirror = Host::get().debug_lines();
  EXPECT_GT(mirror.size(), 6u);
  EXPECT_NE(std::string::npos, mirror.back().find("] unloaded\r\n"));
}

// With an unfamiliar build stamp the copy leaves the disk alone: `menu` is on the embedded F9, not
// on the F6 from plinx.toml, and no file is created or opened. The debug output is then the only
// place to read its log.
TEST_F(Startup, AnotherBuildReadsAndWritesNothingButStillRuns) {
  box.write("plinx.toml", "[keys]\nmenu = F6\n");
  HostOptions o = options("[keys]\nmenu = F9\n");
  o.build_stamp = 0x12345678;
  ModCopy copy(o);
  copy.frame();
  EXPECT_FALSE(box.exists("plinx.log"));
  auto mirror = Host::get().debug_lines();
  ASSERT_FALSE(mirror.empty());
  EXPECT_NE(std::string::npos, mirror[0].find("game timestamp 0x12345678"));
  bool f9 = std::any_of(mirror.begin(), mirror.end(),
                        [](const std::string& l) { return l.find("action `menu` on F9") != std::string::npos; });
  EXPECT_TRUE(f9);
  EXPECT_EQ(0, box.counts.creates);
}

TEST_F(Startup, EarlyStartThenTheHookTakesOver) {
  ModCopy copy(options());
  // The early start logs that it registered, before any frame has run. The first frame then
  // reports "actions now run on thread" as the last line, instead of the usual "running actions on
  // thread".
  copy.early_init();
  copy.frame();
  auto lines = log();
  EXPECT_TRUE(
      has(lines, "registered early, before the game's UI loads; actions run on the first cheat-input call's thread"));
  EXPECT_EQ(0u, lines.back().rfind("actions now run on thread ", 0));
}

// The mod's settings written through the library's own writer (the hosted build, on this
// platform's file functions) come back on the next start of a fresh copy.
TEST_F(Startup, SettingsSavedAreReadOnTheNextStart) {
  // The writer is called here in the test's own build of the library, with no ModCopy to set it
  // up. Its link record has to be filled and recorded before save() is used.
  gamesim::fill_link_record(PLINX_LINK, options(), gamesim::game_cheat_input_address());
  plinx::rt::record_link_address();
  plinx::rt::ModSettings settings;
  ASSERT_TRUE(settings.set_bool("lock.enabled", true).ok());
  ASSERT_TRUE(settings.set_text("ui.title", "quote \" and tab \t").ok());
  // A key binding is added with its full name, "keys.menu", and lands in [keys]. The names given
  // to the setters get the mod prefix instead, so "lock.enabled" becomes `enabled` under
  // [mod.lock].
  settings.saved.push_back(plinx::rt::ConfigEntry{"keys.menu", "Ctrl+F8"});
  ASSERT_TRUE(settings.save("plinx-outfit-lock").ok());
  EXPECT_EQ(
      "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n"
      "[mod.lock]\nenabled = \"true\"\n\n[mod.ui]\ntitle = \"quote \\\" and tab \\t\"\n\n[keys]\nmenu = \"Ctrl+F8\"\n",
      box.read("mods/plinx-outfit-lock/settings.toml"));
  // The temporary file must be gone once save() has succeeded.
  EXPECT_FALSE(box.exists("mods/plinx-outfit-lock/settings.toml.tmp"));
  ModCopy copy(options());
  copy.frame();
  auto lines = log();
  // The three are lock.enabled, ui.title and keys.menu, so the title with its escaped quote and
  // tab was read back as one entry.
  EXPECT_TRUE(has(lines, "config: 3 saved setting(s) read from mods\\plinx-outfit-lock\\settings.toml"));
  EXPECT_TRUE(has(lines, "action `menu` on Ctrl+F8"));
}
