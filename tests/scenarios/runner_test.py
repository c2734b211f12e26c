#!/usr/bin/env python3
"""The scenario runner cannot pass quietly: the exit status and the messages of files that fail,
stop or do not parse (tests/scenarios/runner/).

    runner_test.py PLINX_SIM...      e.g. dist/dev/plinx-sim, or tests/wine/run.sh dist/dev/plinx-sim.exe
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SIM = sys.argv[1:]
R = "tests/scenarios/runner"
# The framework's test mod beside plinx-sim, of the kind it loads.
TEST_MOD = os.path.join(os.path.dirname(SIM[-1]),
                        "plinx_test_mod.dll" if SIM[-1].endswith(".exe") else "libplinx_test_mod.so")
NO_PLAYER = "there is no player ped now (player gone, or world off)"


def run(*args):
    with tempfile.TemporaryDirectory(prefix="plinx-scn-") as temp:
        env = dict(os.environ, TMPDIR=temp)
        env.pop("PLINX_LIB", None)
        p = subprocess.run(SIM + ["scenario", *args], capture_output=True, text=True, env=env, timeout=300)
        left = [f for f in os.listdir(temp) if not f.startswith("wine-")]  # the Wine server's own
    return p.returncode, p.stdout.splitlines(), p.stderr.splitlines(), left


class Runner(unittest.TestCase):
    def assert_in_order(self, lines, wanted):
        """Each wanted line (a prefix of it when it ends in '...') stands in `lines`, in this order."""
        at = 0
        for w in wanted:
            match = (lambda l: l.startswith(w[:-3])) if w.endswith("...") else (lambda l: l == w)
            while at < len(lines) and not match(lines[at]):
                at += 1
            self.assertLess(at, len(lines), f"{w!r} missing (in order) from:\n" + "\n".join(lines))
            at += 1

    def test_failing_expectations_print_what_was_there_and_stop(self):
        cases = [
            (f"{R}/log_missing.scn",
             [f'{R}/log_missing.scn:6: expect log 2 "running plinx-outfit-lock": failed',
              "  log lines of the window (...", "    [...", "  notifications of the window (0):",
              "  the player wears: ...", "  the wanted level: 0", "  the screen: no menu"]),
            (f"{R}/window.scn", [f'{R}/window.scn:6: expect log "Plinx ": failed', "  log lines of the window (0):"]),
            (f"{R}/worn.scn",
             [f"{R}/worn.scn:6: expect worn GARMENT_S01_JACKET_BLUE_109,0a1b2c3d:6: failed",
              "  the player wears: GARMENT_S01_JACKET_BLUE_109:0 (..."]),
            (f"{R}/files.scn",
             [f'{R}/files.scn:6: expect file mods/plinx-outfit-lock/settings.toml "second line": failed',
              "  the file mods/plinx-outfit-lock/settings.toml (17 bytes):", "    [mod]", "    first line"]),
            (f"{R}/store.scn",
             [f'{R}/store.scn:4: expect store vestory.anything "1": failed',
              "  the file mods/plinx-outfit-lock/store.txt: does not exist"]),
        ]
        for file, wanted in cases:
            with self.subTest(file=file):
                rc, out, err, left = run(file)
                self.assertEqual(1, rc, "\n".join(out + err))
                self.assert_in_order(out, wanted)
                self.assertEqual(1, sum(": failed" in l for l in out), "the file goes on after its first failure")
                self.assertFalse(any("expectations held" in l for l in out))
                self.assertEqual([], left, "temporary files left behind")
        rc, out, err, _ = run("--lib", TEST_MOD, f"{R}/screen.scn")
        self.assertEqual(1, rc, "\n".join(out + err))
        self.assert_in_order(out, [f'{R}/screen.scn:8: expect screen "Outfit Lock": failed', "  the screen:",
                                   "    +-...", "    | Test menu ...", "    | > Switch ..."])
        # The worn items as they are, beside the one the file expected.
        rc, out, _, _ = run(f"{R}/worn.scn")
        self.assertTrue(any(l.startswith("  the player wears: ") and l.endswith(", 0a1b2c3d:7") for l in out), out)

    def test_a_command_the_game_cannot_do_stops_the_file(self):
        cases = [
            (f"{R}/no_player.scn", f"{R}/no_player.scn:6: player at: {NO_PLAYER}"),
        ]
        for file, message in cases:
            with self.subTest(file=file):
                rc, out, err, _ = run(file)
                self.assertEqual(1, rc, "\n".join(out + err))
                self.assertIn(message, out)
                self.assertFalse(any("never reached" in l or "expectations held" in l for l in out), out)

    def test_a_file_that_does_not_parse_runs_nothing(self):
        message = f'{R}/parse_error.scn:5: wait: MS is a whole number of milliseconds from 0 to 86400000, not "1O0"'
        for args in ([f"{R}/parse_error.scn"], ["--check", f"{R}/parse_error.scn"], ["-q", f"{R}/parse_error.scn"]):
            with self.subTest(args=args):
                rc, out, err, _ = run(*args)
                self.assertEqual(2, rc)
                self.assertEqual([message], err)
                self.assertEqual([], out, "a step of a file that does not parse was run")
        rc, _, err, _ = run(f"{R}/missing.scn")
        self.assertEqual((2, [f"{R}/missing.scn: no such file"]), (rc, err))
        rc, _, err, _ = run(R)
        self.assertEqual((2, [f"{R}: a folder, not a file"]), (rc, err))

    def test_the_summary_and_the_exit_status_of_several_files(self):
        held = f"scenario {R}/passes.scn: 2 expectations held"
        rc, out, err, _ = run("-q", f"{R}/passes.scn")
        self.assertEqual((0, [held], []), (rc, out, err))
        rc, out, _, _ = run(f"{R}/passes.scn")
        self.assertEqual(0, rc)
        self.assert_in_order(out, [f"== scenario {R}/passes.scn", "[     0.000] boot", "[     0.000] wait 100",
                                   "    [...", '[     0.100] expect log "Plinx "', held])
        rc, out, _, _ = run("-q", f"{R}/passes.scn", f"{R}/worn.scn", f"{R}/passes.scn")
        self.assertEqual(1, rc)
        self.assertEqual(2, out.count(held), out)
        rc, out, err, _ = run("-q", f"{R}/worn.scn", f"{R}/parse_error.scn", f"{R}/passes.scn")
        self.assertEqual(2, rc, "a file that does not parse outweighs one that fails")
        self.assertIn(held, out)
        self.assertEqual(1, len(err))
        rc, out, err, _ = run("-q", f"{R}/store_read.scn")
        self.assertEqual((0, [f"scenario {R}/store_read.scn: 4 expectations held"]), (rc, out), err)
        rc, out, err, _ = run("--check", f"{R}/passes.scn", f"{R}/worn.scn")
        self.assertEqual(0, rc, err)
        self.assertFalse(any("expectations held" in l for l in out), "--check ran a file")

    def test_capture_writes_what_the_game_shows(self):
        with tempfile.TemporaryDirectory(prefix="plinx-capture-") as out:
            rc, stdout, err, _ = run("-q", "--capture", out, f"{R}/capture.scn")
            self.assertEqual(0, rc, "\n".join(stdout + err))
            shown = {}
            for name in ("before", "locked"):
                with open(os.path.join(out, f"{name}.json"), encoding="utf-8") as f:
                    shown[name] = json.load(f)
        self.assertEqual({"calls": [{"member": "plinx_hide", "args": []}], "screen": None, "notifications": [],
                          "help": []}, shown["before"])
        locked = shown["locked"]
        screen = locked["screen"]
        self.assertEqual(("Outfit Lock", "2/19", 1), (screen["title"], screen["counter"], screen["cursor"]))
        self.assertEqual({"kind": "1", "label": "Lock Full Outfit (All Slots)", "value": ""}, screen["rows"][1])
        self.assertEqual(["Full outfit locked & saved (7 items)"], locked["notifications"], "the window's only")
        # The call that drew it, as the movie takes it: the same page.
        [call] = locked["calls"]
        self.assertEqual("plinx_set", call["member"])
        self.assertEqual([screen["title"], None, screen["counter"]], call["args"][:3])
        self.assertIn("1\tLock Full Outfit (All Slots)\t", call["args"][3])
        # Without a folder nothing is written; a NAME that is a path does not parse.
        rc, stdout, err, left = run("-q", f"{R}/capture.scn")
        self.assertEqual((0, [], []), (rc, left, err))
        with tempfile.TemporaryDirectory(prefix="plinx-capture-") as d:
            bad = os.path.join(d, "bad.scn")
            with open(bad, "w") as f:
                f.write("boot\ncapture ../up\n")
            rc, _, err, _ = run("--check", bad)
            self.assertEqual((2, [f"{bad}:2: capture NAME: letters, digits, - and _ (at most 64; it names NAME.json)"]),
                             (rc, err))
            rc, _, err, _ = run("--capture", bad, f"{R}/capture.scn")
            self.assertEqual(2, rc)
            self.assertIn(f"plinx-sim: --capture {bad}: not a folder", err)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
