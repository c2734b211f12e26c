#!/usr/bin/env python3
"""plinx-sim as a user meets it: bad command lines, bad libraries, the game's folder, the
temporary files left behind (none, however it ends) and keys that arrive together.

    cli_test.py [PLINX_SIM]      (default build/native/bin/plinx-sim)
"""
import os
import pty
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

SIM = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/native/bin/plinx-sim")
TEST_MOD = os.path.join(os.path.dirname(SIM), "libplinx_test_mod.so")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from npc_index import joaat  # noqa: E402

F = {n: k for n, k in [(2, "\x1bOQ"), (3, "\x1bOR"), (4, "\x1bOS"), (5, "\x1b[15~"), (6, "\x1b[17~"), (7, "\x1b[18~"),
                       (9, "\x1b[20~"), (10, "\x1b[21~"), (11, "\x1b[23~"), (12, "\x1b[24~")]}


def minimal_dll():
    """The headers of an x64 DLL: right kind for plinx-sim.exe, wrong for plinx-sim."""
    pe = b"PE\0\0" + struct.pack("<HHIIIHH", 0x8664, 0, 0, 0, 0, 240, 0x2002) + struct.pack("<H", 0x20B)
    return b"MZ" + b"\0" * 58 + struct.pack("<I", 64) + pe + b"\0" * 240


class Sandbox(unittest.TestCase):
    def setUp(self):
        # A temporary folder of the test's own: whatever plinx-sim leaves there is a leak.
        self.tmp = tempfile.mkdtemp(prefix="plinx-cli-")
        self.temp = os.path.join(self.tmp, "temp")
        os.mkdir(self.temp)
        self.env = dict(os.environ, TMPDIR=self.temp)
        self.env.pop("PLINX_LIB", None)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def sim(self, *args, stdin=None):
        return subprocess.run([SIM, *args], env=self.env, input=stdin, capture_output=True, text=True, timeout=60)

    def assert_nothing_left(self):
        self.assertEqual([], os.listdir(self.temp), "temporary files left behind")

    def fixture(self, name, content):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def unloadable_library(self):
        """Exports what a plinx library exports, but needs a library that is not there."""
        dep = self.fixture("dep.c", b"int dep_fn(void) { return 1; }\n")
        src = self.fixture("fake.c", b"int dep_fn(void); char PLINX_LINK[4328]; void *PLINX_GAME_TABLE;\n"
                           b"int plinx_early_init(void) { return dep_fn(); } void plinx_input_hook(void) {}\n"
                           b"int plinx_queue_action(const char *a) { return 0; } int plinx_unload(void) { return 0; }\n")
        subprocess.run(["cc", "-shared", "-fPIC", "-o", os.path.join(self.tmp, "libdep.so"), dep], check=True)
        fake = os.path.join(self.tmp, "libfake.so")
        subprocess.run(["cc", "-shared", "-fPIC", "-o", fake, src, "-L" + self.tmp, "-ldep"], check=True)
        os.remove(os.path.join(self.tmp, "libdep.so"))
        return fake


class Cli(Sandbox):
    def test_bad_command_lines_are_named_and_run_nothing(self):
        text_file = self.fixture("notes.txt", b"hello\n")
        dll = self.fixture("mod.dll", minimal_dll())
        src = self.fixture("other.c", b"int other_export(void) { return 1; }\n")
        other_so = os.path.join(self.tmp, "libother.so")
        subprocess.run(["cc", "-shared", "-fPIC", "-o", other_so, src], check=True)
        cases = [
            (["run", "-1"], 'not "-1"'),
            (["run", "abc"], 'not "abc"'),
            (["run", "5x"], 'not "5x"'),
            (["run", ""], 'not ""'),
            (["run", "86400.001"], 'not "86400.001"'),
            (["run", "1.2345"], 'not "1.2345"'),
            (["run", "nan"], 'not "nan"'),
            (["run"], "run needs SECONDS"),
            (["run", "1", "2"], 'not also "2"'),
            (["demo", "3"], 'not also "3"'),
            (["frob"], 'unknown command "frob"'),
            (["--frob"], 'unknown option "--frob"'),
            (["--lib"], "--lib needs a PATH"),
            (["--test-mod=1"], "takes no value"),
            (["--lib", os.path.join(self.tmp, "missing.so")], "missing.so: no such file"),
            (["--lib", self.tmp], "a folder, not a library"),
            (["--lib", text_file], "not a library (neither ELF nor PE)"),
            (["--lib", dll], "a Windows DLL"),
            (["--lib", other_so], "not a plinx library: it does not export PLINX_LINK"),
            (["--lib", TEST_MOD, "--test-mod"], "--lib and --test-mod"),
            (["--settings-file", os.path.join(self.tmp, "none.toml")], "none.toml: no such file"),
            (["--settings", "x" * 4097], "at most 4096"),
            (["--settings", "a", "--settings-file", text_file], "give the settings text once"),
            (["--game-dir", text_file], "not a folder"),
            (["scenario"], "scenario needs FILE..."),
            (["-q", "run", "1"], "-q goes with scenario"),
            (["--check"], "--check goes with scenario"),
            (["scenario", text_file, "--game-dir", self.tmp], "--game-dir and --settings do not go with it"),
            (["scenario", text_file, "--settings", "x"], "--game-dir and --settings do not go with it"),
            (["scenario", text_file, "--lib", text_file], "not a library (neither ELF nor PE)"),
        ]
        for args, message in cases:
            with self.subTest(args=" ".join(args)[:60]):
                r = self.sim(*args)
                self.assertEqual(2, r.returncode, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertIn("plinx-sim --help", r.stderr)
                self.assertEqual("", r.stdout, "nothing runs")
        self.assert_nothing_left()

    def test_help(self):
        for flag in ["-h", "--help", "help"]:
            with self.subTest(flag=flag):
                r = self.sim(flag)
                self.assertEqual(0, r.returncode)
                self.assertIn("usage: plinx-sim", r.stdout)
                self.assertIn("--game-dir DIR", r.stdout)

    def test_the_help_settings_example_works_in_a_shell(self):
        line = next(l for l in self.sim("--help").stdout.splitlines() if "in bash:" in l)
        example = line.split("in bash:", 1)[1].strip()
        r = subprocess.run(["bash", "-c", f"'{SIM}' run 0.1 {example}"], env=self.env, capture_output=True,
                           text=True, timeout=60)
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn("action `menu` on F8", r.stdout)

    def test_settings_file(self):
        path = self.fixture("host.toml", b'[keys]\nmenu = "F9"\n')
        r = self.sim("run", "0.1", "--settings-file", path)
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn("action `menu` on F9", r.stdout)

    def test_run_leaves_nothing(self):
        for seconds in ["0", "2.5", "7"]:
            with self.subTest(seconds=seconds):
                r = self.sim("run", seconds)
                self.assertEqual(0, r.returncode, r.stderr)
                self.assertIn("(temporary, removed at the end)", r.stdout)
                self.assert_nothing_left()

    def test_the_demo_reloads_a_fresh_copy(self):
        r = self.sim("demo")
        self.assertEqual(0, r.returncode, r.stderr)
        reload = r.stdout.split("plinx_unload() again = 1\n", 1)
        self.assertEqual(2, len(reload), "the first copy is unloaded, and a second unload is refused")
        self.assertIn("running plinx-outfit-lock", reload[1], "the fresh copy starts")
        self.assertIn("unloaded", reload[1], "and is unloaded at the end")
        self.assert_nothing_left()

    def test_the_demo_plays_the_lock_against_the_games_clothing_changes(self):
        r = self.sim("demo")
        self.assertEqual(0, r.returncode, r.stderr)
        out = r.stdout
        self.assertIn("| Vestory v0.5.14", out, "F7 shows the root page")
        for row in ["Outfit Lock", "Outfit Layers", "NPC Slot Unequip"]:
            self.assertRegex(out, r"\| [ >] " + row + r" .*›", "the root page's three rows")

        def after(text, start):
            at = out.find(text, start)
            self.assertNotEqual(-1, at, f"{text!r} after position {start} of:\n{out}")
            return at + len(text)

        # The lock goes on, the game swaps the jacket, the lock puts it back.
        at = after("[on the game's screen] Clothing Only: ON", 0)
        at = after("[on the game's screen] Full outfit locked & saved (7 items)", at)
        at = after("== the game: a mission swaps the jacket", at)
        at = after("JACKET_TAN_117", at)
        at = after("outfit-lock: detected clothing change; restoring", at)
        at = after("outfit-lock: restored (clothing)", at)
        at = after("[on the game's screen] Outfit Lock: restored clothing", at)
        at = after("JACKET_BLUE_109", at)
        # A Home with its outfit; away from it the game changes clothes; back home the Home
        # outfit goes on.
        at = after("[on the game's screen] Home 1 added here (18 m radius)", at)
        at = after("[on the game's screen] Saved Jason's Home outfit (7 items)", at)
        at = after("[on the game's screen] Auto-Switch Home / Outside: ON", at)
        at = after("== the game: a beach mission puts on shorts and sandals", at)
        at = after("SHORTS_BLUE_153", at)
        at = after("outfit-lock: auto-switch -> Home at (", at)
        at = after("outfit-lock: restored (Home)", at)
        at = after("[on the game's screen] Outfit Lock: restored Home", at)
        worn = out[at:].split("the player wears: ", 1)[1].split("\n", 1)[0]
        self.assertIn("JEANS_NAVY_142", worn)
        self.assertNotIn("SHORTS_BLUE_153", worn)
        # Outfit Layers: slippers strip the socks and the shoes; the socks come back under them.
        at = after("[on the game's screen] Outfit Layers: ON", at)
        at = after("SOCKS_WOOL_901", at)
        stripped = out[at:].split("the player wears: ", 1)[1].split("\n", 1)[0]
        self.assertNotIn("SOCKS_WOOL_901", stripped)
        self.assertNotIn("LOAFERS_WHITE_171", stripped)
        at = after("outfit-layers: applying merged outfit", at)
        at = after("[on the game's screen] Outfit Layers: kept Socks + Footwear (1 layer)", at)
        worn = out[at:].split("the player wears: ", 1)[1].split("\n", 1)[0]
        self.assertIn("SOCKS_WOOL_901", worn)
        self.assertIn("SLIPPERS_TERRY_902", worn)
        self.assertNotIn("LOAFERS_WHITE_171", worn)
        # The Workout outfit saved; a treadmill puts it on, stepping off gives the Home outfit back.
        at = after("[on the game's screen] Saved Jason's Workout outfit (3 items)", at)
        at = after("outfit-lock: auto-switch -> Jason Workout (activity)", at)
        worn = out[at:].split("the player wears: ", 1)[1].split("\n", 1)[0]
        self.assertIn("GYM_TANK_903", worn)
        at = after("outfit-lock: Jason workout finished -> restoring Home", at)
        at = after("[on the game's screen] Outfit Lock: restored Home", at)
        worn = out[at:].split("the player wears: ", 1)[1].split("\n", 1)[0]
        self.assertIn("JEANS_NAVY_142", worn)
        self.assertNotIn("GYM_TANK_903", worn)
        # The other lead: the game switches to Lucia, Jason stays behind as a ped; a mission
        # changes his clothes and the lock puts his Home outfit back on him.
        at = after("[on the game's screen] Other Protagonist: ON", at)
        home = out[at:].split("   Jason wears: ", 1)[1].split("\n", 1)[0]
        new = re.search(r"== the game: a mission puts Jason in (\S+) instead of (\S+)\n", out[at:])
        self.assertIsNotNone(new, out[at:])
        at = after(new.group(0), at)
        at = after("outfit-lock: dressing Jason in their Home", at)
        self.assertEqual(home, out[at:].split("   Jason wears: ", 1)[1].split("\n", 1)[0])
        self.assertNotIn(new.group(1), home)
        # NPC Slot Unequip on Num 5: hats off the crowd with Auto-Strip, then Revert All.
        hats = [int(n) for n in re.findall(r"hats within 50 m: (\d+)", out[at:])]
        self.assertEqual(3, len(hats), out[at:])
        self.assertGreater(hats[0], 20, "the crowd wears hats")
        self.assertLess(hats[1], hats[0] // 10, "Auto-Strip takes them off")
        self.assertGreater(hats[2], hats[1], "Revert All puts some back")
        at = after('menu: page "NPC Slot Unequip"', at)
        at = after("[on the game's screen] Head: WILL UNEQUIP", at)
        at = after("[on the game's screen] Auto-Strip: ON", at)
        at = after("[on the game's screen] NPC Slot Unequip: reverted", at)
        self.assertNotIn("failed", out.split("== the host hot-reloads", 1)[0])
        # Each tool's chapter is headed by what the player does and what to look at.
        for tool in ["Outfit Lock", "Homes", "Outfit Layers", "The workout", "The other lead", "NPC Slot Unequip",
                     "The reload"]:
            self.assertRegex(out, r"\n######## \d\. " + tool + r": .*\n#  the player: .+\n#  look at: +.+\n")
        self.assert_nothing_left()

    def test_play_plays_the_games_missions_on_f3_and_f4(self):
        r = self.sim("play", stdin="\x1bOR\x1b[14~")
        self.assertEqual(0, r.returncode, r.stderr)
        screen = r.stdout.split("\x1b[2J")[-1]
        self.assertIn("== the game: a mission swaps the jacket\n== the game: a beach mission puts on shorts and sandals",
                      screen)
        self.assert_nothing_left()

    def test_game_dir_is_the_games_folder_and_is_kept(self):
        game = os.path.join(self.tmp, "my game")
        os.mkdir(game)
        with open(os.path.join(game, "plinx.toml"), "w") as f:
            f.write('[keys]\nmenu = "F6"\n')
        r = self.sim("run", "0.5", "--game-dir", game)
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn(game + "/ (kept)", r.stdout)
        self.assertIn("plinx.toml read", r.stdout)
        self.assertIn("action `menu` on F6", r.stdout)
        with open(os.path.join(game, "plinx.log")) as f:
            self.assertIn("action `menu` on F6", f.read())
        self.assertEqual(["plinx.toml"], sorted(set(os.listdir(game)) - {"plinx.log", "mods"}))
        self.assert_nothing_left()

    def test_a_missing_game_dir_is_made_and_kept(self):
        game = os.path.join(self.tmp, "new", "game")
        r = self.sim("run", "0.1", "--game-dir", game)
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertTrue(os.path.isfile(os.path.join(game, "plinx.log")))

    def test_a_signal_leaves_nothing_behind(self):
        for mode, sig in [(["run", "86400"], signal.SIGINT), (["run", "86400"], signal.SIGTERM),
                          (["play", "--test-mod"], signal.SIGTERM),
                          (["run", "86400"], signal.SIGHUP)]:
            with self.subTest(mode=mode[0], sig=sig.name):
                p = subprocess.Popen([SIM, *mode], env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
                try:
                    seen = ""
                    while "running actions on thread" not in seen:  # the mod has started in the game's folder
                        line = p.stdout.readline()
                        if not line:
                            self.fail("plinx-sim ended before the mod ran: " + p.stderr.read())
                        seen += line
                    self.assertTrue(os.listdir(self.temp), "the game's temporary folder is in use")
                    p.send_signal(sig)
                    p.communicate(timeout=30)
                finally:
                    p.kill()
                    p.communicate()
                self.assertEqual(-sig, p.returncode, "ends as the signal would end it")
                self.assert_nothing_left()

    def test_keys_that_arrive_together_all_reach_the_game(self):
        # F7 opens the menu; two Downs and a Up arrive in one read; the last row is selected
        # only if none is lost.
        p = subprocess.Popen([SIM, "play", "--test-mod"], env=self.env, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdin.write(b"\x1b[18~")
        p.stdin.flush()
        time.sleep(1)
        out, err = p.communicate(b"\x1b[B\x1b[B\x1b[A\x1b[B", timeout=60)
        self.assertEqual(0, p.returncode, err)
        screen = out.decode().split("\x1b[2J")[-1]
        self.assertIn("3/3", screen)
        self.assertIn("> Tab here", screen)
        self.assertEqual(3, screen.count("menu: Down"))
        self.assertEqual(1, screen.count("menu: Up"))
        self.assert_nothing_left()

    def test_play_drives_the_product(self):
        # F7 opens the product's root page; F5 stands for Num 5, the NPC menu, on its own movie.
        for keys, shown in [(b"\x1b[18~", ["Vestory v0.5.14", "Outfit Lock", "NPC Slot Unequip"]),
                            (b"\x1b[15~", ["NPC Slot Unequip", "Enabled"])]:
            with self.subTest(shown=shown[0]):
                p = subprocess.Popen([SIM, "play"], env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
                time.sleep(1.5)  # past the restore task's second
                out, err = p.communicate(keys, timeout=60)
                self.assertEqual(0, p.returncode, err)
                screen = out.decode().split("\x1b[2J")[-1]
                for text in shown:
                    self.assertIn(text, screen)
                self.assert_nothing_left()


class Terminal:
    """plinx-sim play on a pseudo-terminal of its own: keys typed in, the screens read back."""

    def __init__(self, args, env):
        self.master, self.slave = pty.openpty()
        self.before = termios.tcgetattr(self.slave)
        # No core files from the crashes the tests cause.
        self.proc = subprocess.Popen([SIM, "play", *args], env=env, stdin=self.slave, stdout=self.slave,
                                     stderr=self.slave, preexec_fn=lambda: __import__("resource").setrlimit(
                                         __import__("resource").RLIMIT_CORE, (0, 0)))
        self.output = b""
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.output += data

    def text(self):
        with self.lock:
            return self.output.decode(errors="replace").replace("\r\n", "\n")

    def screen(self):
        return self.text().split("\x1b[2J")[-1]

    def wait_for(self, pattern, timeout=60):
        """The first screen on which the pattern (a regular expression) shows; its match."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            m = re.search(pattern, self.screen(), re.M)
            if m:
                return m
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError(f"{pattern!r} never showed; the last screen:\n{self.screen()}")

    def type(self, keys):
        os.write(self.master, keys.encode())

    def mode(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        os.close(self.slave)
        os.close(self.master)


class Play(Sandbox):
    def terminal(self, *args, env=None):
        t = Terminal(args, env or self.env)
        self.addCleanup(t.close)
        return t

    def test_the_terminal_is_given_back_however_play_ends(self):
        crash_keys = dict(self.env, PLINX_SIM_CRASH_KEYS="1")
        cases = [  # how it ends, keys typed, signal sent, exit status, environment
            ("Ctrl-C", "\x03", None, 0, crash_keys),
            ("SIGINT", None, signal.SIGINT, -signal.SIGINT, crash_keys),
            ("SIGTERM", None, signal.SIGTERM, -signal.SIGTERM, crash_keys),
            ("SIGHUP", None, signal.SIGHUP, -signal.SIGHUP, crash_keys),
            ("an abort", "\x1c", None, -signal.SIGABRT, crash_keys),
            ("a crash", "\x1d", None, -signal.SIGSEGV, crash_keys),
            ("the crash keys unset", "\x1c\x1d\x03", None, 0, self.env),
        ]
        for name, keys, sig, status, env in cases:
            with self.subTest(ending=name):
                t = self.terminal(env=env)
                t.wait_for("Ctrl-C quits")
                lflag = t.mode()[3]
                self.assertFalse(lflag & (termios.ICANON | termios.ECHO | termios.ISIG), "raw while it plays")
                t.type(F[7])
                t.wait_for(r"^\| Vestory v0\.5\.14")
                if keys:
                    t.type(keys)
                if sig:
                    t.proc.send_signal(sig)
                self.assertEqual(status, t.proc.wait(timeout=30), t.screen())
                self.assertEqual(t.before, t.mode(), "the terminal's mode as it was")
                self.assert_nothing_left()

    def test_stopped_it_gives_the_terminal_back_until_it_goes_on(self):
        t = self.terminal()
        t.wait_for("Ctrl-C quits")
        raw = t.mode()
        self.assertNotEqual(t.before, raw)

        def mode_becomes(mode):
            end = time.monotonic() + 10
            while t.mode() != mode and time.monotonic() < end:
                time.sleep(0.05)
            return t.mode() == mode

        t.proc.send_signal(signal.SIGTSTP)
        self.assertTrue(mode_becomes(t.before), "the shell's terminal while stopped")
        t.proc.send_signal(signal.SIGCONT)
        self.assertTrue(mode_becomes(raw), "raw again once it goes on")
        t.type(F[7])
        t.wait_for(r"^\| Vestory v0\.5\.14")
        t.type("\x03")
        self.assertEqual(0, t.proc.wait(timeout=30))
        self.assertEqual(t.before, t.mode())

    def test_the_game_does_what_its_keys_say(self):
        game = os.path.join(self.tmp, "game")
        os.makedirs(os.path.join(game, "mods", "plinx-outfit-lock"))
        with open(os.path.join(game, "mods", "plinx-outfit-lock", "store.txt"), "w") as f:
            workout = ",".join(f"{joaat('GARMENT_S01_' + name):08x}:{variant}" for name, variant in
                               [("JACKET_BLUE_109", 2), ("SHORTS_BLUE_153", 0), ("LOAFERS_WHITE_171", 1)])
            f.write(f"# Plinx store 1\noutfit_lock.preset.workout.jason\t{workout}\n")
        t = self.terminal("--game-dir", game)
        t.wait_for(r"^Lucia \(a ped, 20 m away\) wears: ")
        # Walking 45 m east and back: Lucia, 20 m to the south, is then 49 m away, then 20 again.
        t.type(F[6])
        t.wait_for(r"^== the game: Jason walks 45 m away$")
        t.wait_for(r"^Lucia \(a ped, 49 m away\)")
        t.type(F[6])
        t.wait_for(r"^== the game: Jason walks back")
        t.wait_for(r"^Lucia \(a ped, 20 m away\)")
        # On the treadmill his Workout outfit goes on; off it, the clothes from before come back.
        t.type(F[9])
        t.wait_for(r"^== the game: Jason steps onto a treadmill$")
        t.wait_for(r"outfit-lock: auto-switch -> Jason Workout \(activity\)")
        t.wait_for(r"^Jason wears: .*SHORTS_BLUE_153")
        t.type(F[9])
        t.wait_for(r"^== the game: Jason steps off the treadmill$")
        t.wait_for(r"outfit-lock: Jason workout finished")
        t.wait_for(r"^Jason wears: .*JEANS_NAVY_142")
        t.type(F[10])
        t.wait_for(r"^== the game: the game brings 50 more peds around Jason \(50 in the crowd\)$")
        # A mission re-dresses the other lead; after a switch she plays in those clothes and he
        # stays behind in his.
        t.type(F[12])
        new, old = t.wait_for(r"^== the game: a mission puts Lucia in (\S+) instead of (\S+)$").groups()
        lucia = t.wait_for(r"^Lucia \(a ped, \d+ m away\) wears: (.*)$").group(1).split(", ")
        self.assertIn(new, lucia)
        self.assertNotIn(old, lucia)
        t.type(F[11])
        t.wait_for(r"^== the game: the game switches from Jason to Lucia; Jason stays behind as a ped$")
        self.assertEqual(lucia, t.wait_for(r"^Lucia wears: (.*)$").group(1).split(", "))
        self.assertIn("JEANS_NAVY_142", t.wait_for(r"^Jason \(a ped, \d+ m away\) wears: (.*)$").group(1))
        t.type("\x03")
        self.assertEqual(0, t.proc.wait(timeout=30))

    def test_play_shows_the_notifications_as_they_arrive(self):
        t = self.terminal()
        t.wait_for("Ctrl-C quits")
        t.type(F[7])
        t.wait_for(r"^\| > Outfit Lock")
        t.type("\r")
        t.wait_for(r"^\| Outfit Lock ")
        t.type("\x1b[B\x1b[B\r")
        t.wait_for(r"^   \[on the game's screen\] Clothing Only: ON$")
        t.type("\x03")
        self.assertEqual(0, t.proc.wait(timeout=30))


class ExitStatus(Sandbox):
    def test_each_mode_names_what_it_cannot_use(self):
        missing = os.path.join(self.tmp, "missing.so")
        text_file = self.fixture("notes.txt", b"hello\n")
        fake = self.unloadable_library()
        passes = self.fixture("passes.scn", b"boot\nwait 100\nexpect log \"Plinx \"\n")
        fails = self.fixture("fails.scn", b"boot\nwait 100\nexpect log \"no such line\"\n")
        broken = self.fixture("broken.scn", b"boot\nwait 1O0\n")
        modes = [["demo"], ["run", "1"], ["keys"], ["play"], ["scenario", passes]]
        cases = []
        for mode in modes:
            cases += [(mode + ["--lib", missing], 2, "missing.so: no such file"),
                      (mode + ["--lib", text_file], 2, "not a library (neither ELF nor PE)"),
                      (mode + ["--lib", fake], 2, "cannot be loaded: " + fake + ": libdep.so")]
            if mode[0] != "scenario":
                cases += [(mode + ["--settings-file", self.tmp], 2, "a folder, not a file"),
                          (mode + ["--game-dir", text_file], 2, "not a folder"),
                          (mode + ["--game-dir", os.path.join(text_file, "game")], 2, "cannot be made: Not a directory")]
        cases += [
            (["scenario", os.path.join(self.tmp, "missing.scn")], 2, "missing.scn: no such file"),
            (["scenario", self.tmp], 2, "a folder, not a file"),
            (["scenario", broken], 2, "broken.scn:2: "),
            (["scenario", fails, passes], 1, ""),
            (["scenario", passes, broken], 2, "broken.scn:2: "),
            (["scenario", "--check", passes], 0, ""),
            (["scenario", passes], 0, ""),
            (["run", "0"], 0, ""),
        ]
        for args, status, message in cases:
            with self.subTest(args=" ".join(a.replace(self.tmp, "") for a in args)):
                r = self.sim(*args, stdin="")
                self.assertEqual(status, r.returncode, r.stderr)
                self.assertIn(message, r.stderr)
        self.assert_nothing_left()

    def test_the_help_lists_the_exit_statuses(self):
        out = self.sim("help").stdout
        statuses = out.split("Exit status:\n", 1)[1]
        for status in ["0 ", "1 ", "2 ", "128+N"]:
            self.assertRegex(statuses, r"(?m)^  " + re.escape(status))



# Beside plinx-sim in dist/dev/, or in the Windows build's own folder.
WINDOWS_SIM = next((p for p in [os.path.join(os.path.dirname(SIM), "plinx-sim.exe"),
                                os.path.join(os.path.dirname(SIM), "..", "..", "windows", "bin", "plinx-sim.exe")]
                    if os.path.isfile(p)), "")


@unittest.skipUnless(os.path.isfile(WINDOWS_SIM), "no Windows build (scripts/build windows)")
class WindowsExitStatus(Sandbox):
    def test_the_windows_program_under_wine_says_what_it_cannot_do(self):
        wine = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine", "run.sh")
        so = os.path.join(os.path.dirname(SIM), "libplinx_outfit_lock.so")
        cases = [
            (["play"], 2, "play needs the Linux build"),
            (["run", "0", "--lib", so], 2, "a Linux library: this plinx-sim.exe loads Windows DLLs"),
            (["run", "x"], 2, 'not "x"'),
            (["run", "0"], 0, ""),
        ]
        for args, status, message in cases:
            with self.subTest(args=" ".join(args[:2])):
                r = subprocess.run([wine, WINDOWS_SIM, *args], capture_output=True, text=True, timeout=300)
                self.assertEqual(status, r.returncode, r.stderr)
                self.assertIn(message, r.stderr)
                if status == 2:
                    self.assertEqual("", r.stdout, "nothing runs")


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    # A failing subtest fails its test.
    failed = len({getattr(t, "test_case", t).id() for t, _ in result.failures + result.errors})
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
