#!/usr/bin/env python3
"""Checks the zip a player downloads: exactly the player's files, the DLL the build shipped,
a plinx.toml.example that the real library reads without a single complaint and that changes
nothing (the same start-up as with no plinx.toml at all), and a README.txt that names the
versions, the game build and the keys the defaults give.

    check_package.py ZIP PLINX_SIM      (the files beside ZIP are the ones it was made from)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from checks import check, summary

FILES = sorted(["plinx_outfit_lock.dll", "plinx.toml.example", "README.txt"])


def startup_log(sim, plinx_toml=None):
    """The log lines of five seconds of game time in the default world, with the thread id
    (which differs per run) taken out."""
    game = tempfile.mkdtemp(prefix="plinx-package-")
    try:
        if plinx_toml is not None:
            with open(os.path.join(game, "plinx.toml"), "wb") as f:
                f.write(plinx_toml)
        run = subprocess.run([sim, "run", "5", "--game-dir", game], capture_output=True, text=True, timeout=120)
        check(run.returncode == 0, f"plinx-sim run 5 exited {run.returncode}: {run.stderr.strip()}")
        with open(os.path.join(game, "plinx.log"), encoding="utf-8") as f:
            lines = f.read().splitlines()
    finally:
        shutil.rmtree(game, ignore_errors=True)
    return [re.sub(r"on thread \d+", "on thread N", line) for line in lines]


def main(zip_path, sim):
    with zipfile.ZipFile(zip_path) as z:
        names = sorted(z.namelist())
        check(names == FILES, f"{zip_path}: holds {names}, not {FILES}")
        members = {n: z.read(n) for n in names}
    folder = os.path.dirname(zip_path)
    for name, data in members.items():
        with open(os.path.join(folder, name), "rb") as f:
            check(f.read() == data, f"{zip_path}: {name} differs from {folder}/{name}")

    default = startup_log(sim)
    check(any(line.endswith("config: embedded 0 bytes, plinx.toml not found") for line in default),
          "the default start-up does not report the missing plinx.toml")
    example = members.get("plinx.toml.example")
    if example is not None:
        with_example = startup_log(sim, example)
        read_line = [l for l in with_example if "config: embedded 0 bytes, plinx.toml read" in l]
        check(len(read_line) == 1, "with the example as plinx.toml the log does not say it was read")
        same = [l.replace("plinx.toml read", "plinx.toml not found") for l in with_example]
        extra = [l for l in same if l not in default]
        check(same == default, f"the example as plinx.toml changes the start-up: {extra or 'lines missing'}")

    readme = members.get("README.txt", b"").decode("utf-8")
    first = default[0] if default else ""
    m = re.search(r"Plinx (\S+) running (\S+) (\S+) .*game timestamp 0x([0-9a-f]+)", first)
    check(m is not None, f"no start-up line in the log: {first}")
    if m:
        framework, _, version, stamp = m.groups()
        for fact in (framework, version, "0x" + stamp.upper()):
            check(fact in readme, f"README.txt does not name {fact}")
    actions = [re.search(r"action `(\w+)` (?:on (.+)|\(unbound\))$", l) for l in default]
    actions = [a for a in actions if a]
    check(actions, "the log names no action and its keys")
    for a in actions:
        binding = a.group(2) or "none"
        check(f'{a.group(1)} = "{binding}"' in readme, f'README.txt does not give {a.group(1)} = "{binding}"')
    return summary()


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
