#!/usr/bin/env python3
"""Checks the generated NPC clothing index as the library will read it, from the block's bytes
alone: size, magic, counts, the fixed offsets, ascending tables, every record and its lists
inside the records region, and that the simulator's wardrobe table names the same pieces.
Also that two runs of the generator give the same bytes.

    check_npc_index.py BLOCK WARDROBE_INC
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

from checks import check, summary

def joaat(name):
    h = 0
    for b in name.encode():
        b = b + 0x20 if 0x41 <= b <= 0x5A else 0x2F if b == 0x5C else b
        h = (h + b) * 1025 & 0xFFFFFFFF
        h ^= h >> 6
    h = h * 9 & 0xFFFFFFFF
    h ^= h >> 11
    return h * 32769 & 0xFFFFFFFF


def ascending(values):
    return all(a < b for a, b in zip(values, values[1:]))


def check_block(data):
    check(len(data) == 916724, f"block is {len(data)} bytes, not 916724")
    check(data[:4] == b"NPC2", f"magic {data[:4]!r}")
    sets, cats, tags_a, tags_b, pieces, fmt = struct.unpack_from("<6I", data, 4)
    check((sets, cats, tags_a, tags_b, pieces, fmt) == (2081, 487, 673, 293, 38348, 2),
          f"header counts {(sets, cats, tags_a, tags_b, pieces, fmt)}")
    # The offsets follow from the counts.
    cat_off = 28 + 12 * sets
    a_off = cat_off + 4 * cats
    b_off = a_off + 4 * tags_a
    rec_off = b_off + 4 * tags_b
    check((cat_off, a_off, b_off, rec_off) == (25000, 26948, 29640, 30812), f"offsets {(cat_off, a_off, b_off, rec_off)}")
    set_ids = [struct.unpack_from("<QI", data, 28 + 12 * i) for i in range(sets)]
    check(len({s[0] for s in set_ids}) == sets and all(s[0] for s in set_ids), "set ids not distinct and non-zero")
    categories = list(struct.unpack_from(f"<{cats}I", data, cat_off))
    check(ascending(categories) and 0 not in categories, "category hashes not ascending or 0 among them")
    check(ascending(struct.unpack_from(f"<{tags_a}I", data, a_off)), "tag table A not ascending")
    check(ascending(struct.unpack_from(f"<{tags_b}I", data, b_off)), "tag table B not ascending")

    records = []
    pos = rec_off
    bad = []
    while pos + 12 <= len(data) and len(records) < pieces:
        piece, set_index, cat_index, flag, count_a = struct.unpack_from("<IHHBH", data, pos)
        list_a = struct.unpack_from(f"<{count_a}H", data, pos + 11) if pos + 11 + 2 * count_a <= len(data) else None
        if list_a is None:
            bad.append(f"record {len(records)}: list A runs past the end")
            break
        count_b = data[pos + 11 + 2 * count_a]
        end = pos + 12 + 2 * count_a + 2 * count_b
        if end > len(data):
            bad.append(f"record {len(records)}: list B runs past the end")
            break
        list_b = struct.unpack_from(f"<{count_b}H", data, pos + 12 + 2 * count_a)
        if set_index >= sets or cat_index >= cats or flag not in (0, 1):
            bad.append(f"record {len(records)}: set {set_index}, category {cat_index}, flag {flag}")
        if any(i >= tags_a for i in list_a) or any(i >= tags_b for i in list_b):
            bad.append(f"record {len(records)}: a tag index outside its table")
        records.append((piece, set_index, cat_index, flag))
        pos = end
    check(not bad, "; ".join(bad[:5]))
    check(len(records) == pieces, f"{len(records)} records read, not {pieces}")
    check(pos == len(data), f"records end at {pos}, the block at {len(data)}")
    check(ascending([r[0] for r in records]), "pieces not strictly ascending")
    check(len({r[1] for r in records}) == sets, "some set holds no piece")
    return categories, records


def check_wardrobe(text, categories, records):
    set_rows = re.findall(r'^NPC_SET\((\d+), 0x([0-9a-f]{16})ull, 0x([0-9a-f]{8})u, "([^"]+)"\)$', text, re.M)
    cat_rows = re.findall(r'^NPC_CATEGORY\(0x([0-9a-f]{8})u, ([01]), "([^"]+)"\)$', text, re.M)
    piece_rows = re.findall(r'^NPC_PIECE\(0x([0-9a-f]{8})u, (\d+), (\d+), ([01]), "([A-Z0-9_]+)"\)$', text, re.M)
    check(len(set_rows) == 2081 and [int(r[0]) for r in set_rows] == list(range(2081)), "wardrobe sets")
    check([int(r[0], 16) for r in cat_rows] == categories, "wardrobe categories differ from the block's")
    check([(int(p, 16), int(s), int(c), int(f)) for p, s, c, f, _ in piece_rows] == records,
          "wardrobe pieces differ from the block's records")
    misnamed = [n for p, _, _, _, n in piece_rows if joaat(n) != int(p, 16) or not n.startswith("NPC_")]
    check(not misnamed, f"names that don't hash to their piece: {misnamed[:3]}")
    lines = text.count("\n")
    check(lines == 1 + len(set_rows) + len(cat_rows) + len(piece_rows), "wardrobe lines the check can't read")


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    block_path, wardrobe_path = argv
    with open(block_path, "rb") as f:
        block = f.read()
    with open(wardrobe_path) as f:
        wardrobe = f.read()
    categories, records = check_block(block)
    check_wardrobe(wardrobe, categories, records)
    # The same seed, the same bytes: a second run into a fresh folder.
    generator = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "npc_index.py")
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, generator, "--block", f"{tmp}/b", "--wardrobe", f"{tmp}/w"], check=True)
        check(open(f"{tmp}/b", "rb").read() == block, "a second run gives another block")
        check(open(f"{tmp}/w").read() == wardrobe, "a second run gives another wardrobe")
    return summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
