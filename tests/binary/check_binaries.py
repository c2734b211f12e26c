#!/usr/bin/env python3
"""Checks the built library files as a loader sees them: exports, imports, entry point,
the link record's place, and that nothing expects constructors to run. A shipped library
(--debug-dir DIR) must also carry no debug information, name its debug file by a debug link
whose checksum matches the file in DIR, and stay within the size bound; its size is reported
split into code, the embedded menu movie, the catalogues, the NPC clothing index and the rest
(other data, tables and headers).

    check_binaries.py [--debug-dir DIR] LIBRARY...
"""
import os
import re
import subprocess
import sys
import zlib

from checks import check, summary

EXPORTS = sorted("""PLINX_LINK PLINX_GAME_TABLE plinx_early_init plinx_input_hook plinx_queue_action
plinx_unload memcpy memmove memset memcmp bcmp _fltused __CxxFrameHandler3""".split())

# The library with its debug information is over 13 MB, without it about 2 MB (half of it the
# NPC clothing index); the bound leaves room for what the mod still gains and fails whenever
# debug information is shipped.
MAX_SHIPPED_BYTES = 3 * 1024 * 1024

def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def tools(path):
    return "x86_64-w64-mingw32-" if path.endswith(".dll") else ""


def sections(path):
    """Section name -> size, from the section headers."""
    h = run(tools(path) + "objdump", "-h", path)
    return {m.group(1): int(m.group(2), 16) for m in re.finditer(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s", h, re.M)}


def section_bytes(path, name):
    out = run(tools(path) + "objdump", "-s", "-j", name, path)
    data = bytearray()
    for line in out.splitlines():
        m = re.match(r"^\s*[0-9a-f]+\s((?:[0-9a-f]{2,8}\s){1,4})", line + " ")
        if m:
            data += bytes.fromhex("".join(m.group(1).split()))
    return bytes(data)


def embedded_sizes(debug_file):
    """Bytes of the embedded menu movie, of all catalogues and of the NPC clothing index, from
    the start and end symbols the embedding leaves (only the debug file of a shipped library
    has them)."""
    addr = {}
    for line in run(tools(debug_file) + "nm", debug_file).splitlines():
        parts = line.split()
        if len(parts) == 3 and re.match(r"(plinx_catalog_|plinx_menu_movie|vestory_npc_index)", parts[2]):
            addr[parts[2]] = int(parts[0], 16)
    def size(sym):
        return addr[sym + "_end"] - addr[sym] if sym in addr and sym + "_end" in addr else None
    catalogs = [size(s) for s in addr if s.startswith("plinx_catalog_") and not s.endswith("_end")]
    return (size("plinx_menu_movie"), (sum(catalogs) if catalogs and None not in catalogs else None), len(catalogs),
            size("vestory_npc_index"))


def check_shipped(path, debug_dir):
    secs = sections(path)
    debug_secs = [s for s in secs if s.startswith(".debug") or s.startswith(".zdebug")]
    check(not debug_secs, f"{path}: ships debug information {debug_secs}")
    check(".gnu_debuglink" in secs, f"{path}: no debug link")
    if ".gnu_debuglink" not in secs:
        return
    link = section_bytes(path, ".gnu_debuglink")
    name = link.split(b"\0", 1)[0].decode()
    crc = int.from_bytes(link[(len(name) + 4) & ~3:][:4], "little")
    debug_file = os.path.join(debug_dir, name)
    check(os.path.isfile(debug_file), f"{path}: its debug link names {name}, not in {debug_dir}")
    if not os.path.isfile(debug_file):
        return
    with open(debug_file, "rb") as f:
        check(zlib.crc32(f.read()) == crc, f"{path}: the checksum in its debug link does not match {debug_file}")
    check(".debug_info" in sections(debug_file), f"{debug_file}: holds no debug information")
    size = os.path.getsize(path)
    movie, catalogs, count, npc = embedded_sizes(debug_file)
    check(movie is not None and catalogs is not None and npc is not None,
          f"{debug_file}: no symbols of the embedded movie, catalogues and NPC clothing index")
    code = secs.get(".text", 0)
    rest = size - code - (movie or 0) - (catalogs or 0) - (npc or 0)
    print(f"{path}: {size} bytes (bound {MAX_SHIPPED_BYTES}): code {code}, "
          f"menu movie {movie}, {count} catalogues {catalogs}, NPC clothing index {npc}, rest {rest}")
    check(size <= MAX_SHIPPED_BYTES, f"{path}: {size} bytes, over the bound of {MAX_SHIPPED_BYTES}")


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


args = sys.argv[1:]
debug_dir = None
if args[:1] == ["--debug-dir"]:
    debug_dir, args = args[1], args[2:]
for arg in args:
    (check_dll if arg.endswith(".dll") else check_so)(arg)
    if debug_dir is not None:
        check_shipped(arg, debug_dir)
sys.exit(summary())
