#!/usr/bin/env python3
"""Checks the built library files as a loader sees them: exports, imports, entry point,
the link record's place, and that nothing expects constructors to run."""
import re
import subprocess
import sys

EXPORTS = sorted("""PLINX_LINK PLINX_GAME_TABLE plinx_early_init plinx_input_hook plinx_queue_action
plinx_unload memcpy memmove memset memcmp bcmp _fltused __CxxFrameHandler3""".split())

failures = []
passed = 0


def check(cond, what):
    global passed
    if cond:
        passed += 1
    else:
        failures.append(what)
        print("FAIL:", what)


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def check_dll(path):
    p = run("x86_64-w64-mingw32-objdump", "-p", path)
    h = run("x86_64-w64-mingw32-objdump", "-h", path)
    check("DLL Name" not in p, f"{path}: imports a DLL")
    m = re.search(r"AddressOfEntryPoint\s+([0-9a-fA-F]+)", p)
    check(m and int(m.group(1), 16) == 0, f"{path}: AddressOfEntryPoint is not 0")
    names = sorted(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)\s*$", p.split("[Ordinal/Name Pointer] Table")[1].split("\n\n")[0], re.M))
    check(names == EXPORTS, f"{path}: exports {names}")
    image_base = int(re.search(r"ImageBase\s+([0-9a-fA-F]+)", p).group(1), 16)
    rvas = dict(re.findall(r"\[\s*(\d+)\] \+base\[\s*\d+\]\s+([0-9a-f]+) Export RVA", p))
    table = re.findall(r"^\s*\[\s*(\d+)\]\s+(\S+)\s*$", p.split("[Ordinal/Name Pointer] Table")[1].split("\n\n")[0], re.M)
    # The name table's ordinals index the address table.
    link_rva = None
    for ordinal, name in table:
        if name == "PLINX_LINK":
            link_rva = int(rvas[ordinal], 16)
    check(link_rva is not None and link_rva % 4096 == 0, f"{path}: PLINX_LINK not 4096-aligned")
    writable = False
    for sec in re.finditer(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+[0-9a-f]+.*\n\s+(.*)$", h, re.M):
        name, size, vma, flags = sec.group(1), int(sec.group(2), 16), int(sec.group(3), 16) - image_base, sec.group(4)
        if link_rva is not None and vma <= link_rva < vma + size:
            writable = "READONLY" not in flags and "CODE" not in flags
            check(link_rva + 4328 <= vma + size, f"{path}: PLINX_LINK runs past its section")
        if name in (".ctors", ".init_array", ".CRT$XCU"):
            check(size <= 16, f"{path}: constructor table {name} holds {size} bytes")
    check(writable, f"{path}: PLINX_LINK not in writable data")


def check_so(path):
    d = run("readelf", "-d", "--wide", path)
    check("NEEDED" not in d, f"{path}: needs other shared objects")
    defined = run("nm", "-D", "--defined-only", path)
    names = sorted(l.split()[-1] for l in defined.splitlines() if l.strip())
    check(names == EXPORTS, f"{path}: exports {names}")
    undefined = run("nm", "-D", "--undefined-only", path).split()
    check(not [u for u in undefined if u not in ("U", "w")], f"{path}: undefined {undefined}")
    sizes = run("nm", "-D", "-S", "--defined-only", path)
    for line in sizes.splitlines():
        parts = line.split()
        if parts[-1] == "PLINX_LINK":
            check(int(parts[0], 16) % 4096 == 0 and int(parts[1], 16) == 4328 and parts[2] in "DdBb",
                  f"{path}: PLINX_LINK {parts}")
    s = run("readelf", "-S", "--wide", path)
    for name in (".init_array", ".ctors", ".preinit_array"):
        m = re.search(r"\s" + re.escape(name) + r"\s+\S+\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)", s)
        check(m is None or int(m.group(1), 16) == 0, f"{path}: constructor table {name} is not empty")


for arg in sys.argv[1:]:
    (check_dll if arg.endswith(".dll") else check_so)(arg)
print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
