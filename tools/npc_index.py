#!/usr/bin/env python3
"""The built-in NPC clothing index and the simulated game's NPC wardrobe, from one generator.

    npc_index.py --block OUT.bin [--wardrobe OUT.inc] [--player-wardrobe OUT.inc]

The game's own index can't be had here, so ours is generated: the same seed always gives the
same bytes, and the simulator's NPC pieces, sets and category table come from the very same
run (OUT.inc, X-macro lines), so the library and the game it plays against agree. The player's
wardrobe (GARMENT_S01_... pieces over every category of the outfit model's table, with
variants, attributes, parents and the two leads' outfits) comes from its own seeded run.

The block has the exact shape of the game's "NPC2" data: its counts, its offsets and its
records region of exactly RECORDS_BYTES bytes. Piece names follow the game's style
(NPC_M_TORSO_...) and pieces are their joaat hashes, so a name registry can name them.
"""
import argparse
import os
import struct
import sys

MAGIC = b"NPC2"
SETS = 2081
CATEGORIES = 487
TAGS_A = 673
TAGS_B = 293
PIECES = 38348
FORMAT = 2
HEADER_BYTES = 28
RECORDS_OFFSET = HEADER_BYTES + 12 * SETS + 4 * (CATEGORIES + TAGS_A + TAGS_B)
RECORDS_BYTES = 885912
BLOCK_BYTES = RECORDS_OFFSET + RECORDS_BYTES
RECORD_FIXED = 12  # piece, set, category, flag, count A, count B
MAX_COUNT_A = 12
MAX_COUNT_B = 6

# The outfit model's category table, by the NPC slot it gives (None: no NPC slot). Every one of
# these hashes is in the index; the NPC-slot ones are what most NPC pieces wear.
TABLE_CATEGORIES = {
    "HEAD": "119f1244 50fa3613 9925c067 b8f8d0ae bcc9a791",
    "FACE": "7505ef42 7a4cdfc3 aa762282 bf718b3a d49a5421 1b2ae76c cc2298f7",
    "HAIR": "01fe84ee 129c4311 1a19ee85 37ffddaf 435c1aa9 44d2709f 5438003c 5a0f0f72 670e0ae9 "
            "7c50ad43 83bc550a 864b03ae 8f0feb71 9b1a6338 bc5d1108 bd42380e bf71443e f693cf81",
    "TORSO": "ac641c9a b82d0dba 1b3e549c 34596ce1 3f50f104 690ffee0 70d4be6a 96b79275 b7174333 "
             "c2f6269a 1fa32872 596dbab8 ac82ad6b e067789f",
    "LEGS": "1d4c528a 4e347dc1 917311a8 a0e3ab7f",
    "UNDR": "7b420f92 768bc00a a997270c b26e035d",
    "FEET": "777ec6ef d7c6badd",
    "ACCS": "25584db6 2bba24d3 36f78b53 9bd332fb 9ee0c21a a0d27180 a478703e bc87a0f7 cb9390d3 "
            "e193801e e6d5b700 800930d2 192e2c0b 284f1925 30a19102 7939aa29 7fe84e9e c612ee21 "
            "e42fa6f7 eabe0032 93d8d754",
    None: "485ee834 d26c92cc e06d30ce 5ae6b7f8 76f0e272 8821ab7c 9043c230 b0be5649 908852af "
          "3f7f3587 51385a91 5374a87e 877a2cf7 a618c5c9 b4489362 f833735a f964bfb7 5fc29285 "
          "0f327cc6 13cf4b00 1a6f9d53 2a7a13a4 3f69bb8e 5c2426fa 6f3150ce 775184b7 8c8f5410 "
          "904bb7ce 926f8865 93d0787e a228cc57 c003799b c551e613 c8bc4e01 ceaa17c8 df1e409b "
          "d8a1f180 0242a48f 637bc818 83a664e7 b451c220 bb5a1e47 dfb2bd42 f987293b 005c3ac7 "
          "768901bc d3b80d0f ec4b0ee5 ee2dea2b a44564f4",
}

# Words for the categories only the index knows (uniforms, work gear, ...) and for names.
NPC_ONLY_KINDS = """APRON BIB BODYSUIT BOILERSUIT CAPE CASSOCK CHAPS COVERALL DUNGAREE GOWN HARNESS
HAZMAT HOLSTER KILT LANYARD LEOTARD LIFEVEST OVERALL PONCHO ROBE SARONG SASH SCRUBS SMOCK TABARD
TOGA TUNIC UNIFORM VESTMENT WADERS WETSUIT YOKE COSTUME MASCOT TOOLBELT KNEEPAD ELBOWPAD BANDOLIER
BADGE NAMETAG EPAULETTE ARMBAND GAITER SPAT VISOR HEADSET EARMUFF HAIRNET BANDANA""".split()
STYLE_WORDS = """BASIC CASUAL SMART SPORT WORK BEACH CLUB STREET RANCH MARINA TOURIST VAGRANT BIKER
HIPSTER SKATER RUNNER HIKER FARMER TRUCKER DOCKER GUARD NURSE CHEF WAITER CLERK BANKER GOLFER
SURFER DJ BOUNCER MECHANIC PAINTER PLUMBER COURIER VENDOR PREACHER TEACHER STUDENT RETIREE
SWAMP SUBURB DOWNTOWN HARBOR AIRPORT DESERT KEYS GLADES RESORT MALL DINER MOTEL""".split()
AREA_OF_SLOT = {"HEAD": "HEAD", "FACE": "FACE", "HAIR": "HAIR", "TORSO": "TORSO", "LEGS": "LEGS",
                "UNDR": "UNDR", "FEET": "FEET", "ACCS": "ACCS", None: "MISC"}
ARCHETYPES = """BEACH BUSDRIVER BUSINESS CLUB CONSTRUCT COP DOCKS FARM FITNESS GANG GOLF HOBO
HOSPITAL HOTEL MARKET MUSCLE PARK PRISON RACE RANCH SALON SCHOOL SHOP SKATE SOUTH SPORT STRIP
SURF SWAMP TOURIST TRUCK YACHT""".split()


def joaat(name: str) -> int:
    """The game's name hash: Jenkins one-at-a-time over the lower-cased bytes, \\ as /."""
    h = 0
    for b in name.encode("utf-8"):
        if 0x41 <= b <= 0x5A:
            b += 0x20
        elif b == 0x5C:
            b = 0x2F
        h = (h + b) & 0xFFFFFFFF
        h = (h * 1025) & 0xFFFFFFFF
        h ^= h >> 6
    h = (h * 9) & 0xFFFFFFFF
    h ^= h >> 11
    return (h * 32769) & 0xFFFFFFFF


class Rng:
    """splitmix64: fixed across Python versions, unlike the random module's internals."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n

    def pick(self, seq):
        return seq[self.below(len(seq))]


def unique_hashes(names, taken):
    """Keeps the names whose hash is new (and not 0), in order."""
    out = []
    for name in names:
        h = joaat(name)
        if h and h not in taken:
            taken.add(h)
            out.append((h, name))
    return out


def generate(seed=0x5645535459):
    rng = Rng(seed)
    taken = set()

    # Categories: the table's, then ones only NPCs wear (flag clear in the game's category
    # table) and a few more player-wardrobe ones (flag set), up to the count.
    categories = {}  # hash -> (name, area, player_wardrobe)
    for slot, hashes in TABLE_CATEGORIES.items():
        for text in hashes.split():
            h = int(text, 16)
            categories[h] = (f"TABLE_{text.upper()}", AREA_OF_SLOT[slot], True)
            taken.add(h)
    extra = []
    n = 0
    while len(categories) + len(extra) < CATEGORIES:
        kind = NPC_ONLY_KINDS[n % len(NPC_ONLY_KINDS)]
        name = f"CLOTHING_CATEGORY_NPC_{kind}_{n // len(NPC_ONLY_KINDS):02d}"
        n += 1
        for h, nm in unique_hashes([name], taken):
            extra.append((h, nm, kind))
    for i, (h, nm, kind) in enumerate(extra):
        # Every fifth one is a player-wardrobe category the NPC table leaves out.
        categories[h] = (nm, kind, i % 5 == 4)
    category_hashes = sorted(categories)
    category_index = {h: i for i, h in enumerate(category_hashes)}

    def tag_table(prefix, count):
        names = [f"{prefix}_{w}_{i:03d}" for i in range(count * 2) for w in (STYLE_WORDS[i % len(STYLE_WORDS)],)]
        return sorted(h for h, _ in unique_hashes(names, taken)[:count])

    tags_a = tag_table("WARDROBE_TAG", TAGS_A)
    tags_b = tag_table("WARDROBE_FIT", TAGS_B)

    # Sets: one archetype each, with a 64-bit id and a second key the streaming asks by.
    sets = []
    for i in range(SETS):
        sex = "M" if i % 2 == 0 else "F"
        age = "YMO"[(i // 2) % 3]
        arch = ARCHETYPES[(i // 6) % len(ARCHETYPES)]
        name = f"NPCSET_{sex}_{age}_{arch}_{i // (6 * len(ARCHETYPES)):02d}"
        ident = joaat(name) | (joaat(name + "/assets") << 32)
        sets.append((ident, joaat("streamed/" + name), name, sex))

    # What NPC pieces wear: mostly the NPC-slot categories of the table, then NPC-only ones.
    from_table = {h for h in category_hashes if categories[h][0].startswith("TABLE_")}
    wearable = [h for h in category_hashes if h in from_table and categories[h][1] != "MISC"]
    npc_only = [h for h in category_hashes if not categories[h][2]]
    rare = [h for h in category_hashes if categories[h][2] and (h not in from_table or categories[h][1] == "MISC")]

    # Every set gets its share of the pieces, in order (18 or 19 each).
    set_of_piece = [i * SETS // PIECES for i in range(PIECES)]

    pieces = []
    counters = {}
    for i in range(PIECES):
        s = set_of_piece[i]
        sex = sets[s][3]
        roll = rng.below(100)
        pool = wearable if roll < 72 else npc_only if roll < 96 else rare
        while True:
            cat = rng.pick(pool)
            area = categories[cat][1]
            style = rng.pick(STYLE_WORDS)
            key = (sex, area, style)
            counters[key] = counters.get(key, 0) + 1
            name = f"NPC_{sex}_{area}_{style}_{counters[key]:03d}"
            got = unique_hashes([name], taken)
            if got:
                break
        count_a = rng.below(9)
        count_b = rng.below(4)
        flag = 1 if rng.below(10) == 0 else 0
        pieces.append([got[0][0], s, category_index[cat], flag, count_a, count_b, name])

    # Bring the list entries to the exact region size, walking the records in order.
    target_entries = (RECORDS_BYTES - RECORD_FIXED * PIECES) // 2
    have = sum(p[4] + p[5] for p in pieces)
    i = 0
    while have != target_entries:
        p = pieces[i % PIECES]
        if have < target_entries and p[4] < MAX_COUNT_A:
            p[4] += 1
            have += 1
        elif have > target_entries and p[4] > 0:
            p[4] -= 1
            have -= 1
        i += 1

    for p in pieces:
        count_a, count_b = p[4], p[5]
        p.append(sorted({rng.below(TAGS_A) for _ in range(count_a * 2)})[:count_a])
        while len(p[7]) < count_a:  # a repeated draw: fill with the lowest unused indexes
            p[7] = sorted(set(p[7]) | {min(set(range(TAGS_A)) - set(p[7]))})
        p.append(sorted({rng.below(TAGS_B) for _ in range(count_b * 2)})[:count_b])
        while len(p[8]) < count_b:
            p[8] = sorted(set(p[8]) | {min(set(range(TAGS_B)) - set(p[8]))})
    pieces.sort(key=lambda p: p[0])
    return categories, category_hashes, tags_a, tags_b, sets, pieces


def block_bytes(category_hashes, tags_a, tags_b, sets, pieces):
    out = bytearray()
    out += MAGIC + struct.pack("<6I", SETS, CATEGORIES, TAGS_A, TAGS_B, PIECES, FORMAT)
    for ident, key, _, _ in sets:
        out += struct.pack("<QI", ident, key)
    for table in (category_hashes, tags_a, tags_b):
        out += struct.pack(f"<{len(table)}I", *table)
    assert len(out) == RECORDS_OFFSET, len(out)
    for piece, s, cat, flag, count_a, count_b, _name, list_a, list_b in pieces:
        out += struct.pack("<IHHBH", piece, s, cat, flag, count_a)
        out += struct.pack(f"<{count_a}H", *list_a)
        out += struct.pack("<B", count_b)
        out += struct.pack(f"<{count_b}H", *list_b)
    assert len(out) == BLOCK_BYTES, len(out)
    return bytes(out)


def wardrobe_text(categories, category_hashes, sets, pieces):
    lines = ["/* Generated by tools/npc_index.py from the seed that made the NPC2 block. */"]
    for i, (ident, key, name, _) in enumerate(sets):
        lines.append(f'NPC_SET({i}, 0x{ident:016x}ull, 0x{key:08x}u, "{name}")')
    for h in category_hashes:
        name, _, player = categories[h]
        lines.append(f'NPC_CATEGORY(0x{h:08x}u, {int(player)}, "{name}")')
    for piece, s, cat, flag, *_rest in pieces:
        lines.append(f'NPC_PIECE(0x{piece:08x}u, {s}, {cat}, {flag}, "{_rest[2]}")')
    return "\n".join(lines) + "\n"

# The player's wardrobe: a few pieces in every category of the table, some of them children
# that take their category from a parent, a few with the sports tag.
GARMENT_WORDS = {
    "HEAD": "HAT CAP BEANIE FEDORA VISOR", "FACE": "GLASSES SHADES MASK BANDANA", "HAIR": "HAIR BRAID CUT FADE BUN",
    "TORSO": "SHIRT TEE JACKET HOODIE BLOUSE DRESS", "LEGS": "JEANS SHORTS TROUSERS SKIRT", "UNDR": "SOCKS BRIEFS BRA VEST",
    "FEET": "SNEAKERS BOOTS LOAFERS SANDALS", "ACCS": "WATCH CHAIN BELT BAG RING", None: "COAT TOP GEAR CHARM STRAP",
}
COLOURS = "RED BLUE BLACK WHITE GREEN GREY TAN NAVY PINK OLIVE".split()
SPORTS_KIND = 0xA9473AB4
SPORTS_TAGS = (0x18C3233D, 0x34355B73, 0x351391B1)
DEFAULT_VARIANT_KIND = 0x1C65C1AA
OTHER_KINDS = (joaat("ATTR_STYLE"), joaat("ATTR_SEASON"))
LEAD_JASON, LEAD_LUCIA = 1, 2
# Areas each lead wears in the default world, one piece each.
OUTFIT_AREAS = ("HEAD", "HAIR", "TORSO", "LEGS", "UNDR", "FEET", "ACCS")


def generate_player(npc_hashes, seed=0x504C41594552):
    rng = Rng(seed)
    taken = set(npc_hashes)  # no player piece shares a hash with an NPC piece or a category
    pieces = []  # [piece, category, parent, leads, name, variants, attributes, area]
    counter = 0

    def new_piece(area, category, parent, leads):
        nonlocal counter
        while True:
            counter += 1
            word = rng.pick(GARMENT_WORDS[area].split())
            name = f"GARMENT_S01_{word}_{rng.pick(COLOURS)}_{counter:03d}"
            got = unique_hashes([name], taken)
            if got:
                break
        nvar = 1 + rng.below(4)
        if rng.below(4) == 0:
            variants = [joaat(f"{name}/V{i}") for i in range(nvar)]
        else:
            variants = list(range(nvar))
        attributes = []
        if rng.below(3) == 0:
            attributes.append((rng.pick(OTHER_KINDS), [joaat(f"TAG_{rng.pick(STYLE_WORDS)}_{i}") for i in range(1 + rng.below(3))]))
        p = [got[0][0], category, parent, leads, name, variants, attributes, area]
        pieces.append(p)
        return p

    for area, hashes in TABLE_CATEGORIES.items():
        for text in hashes.split():
            cat = int(text, 16)
            own = [new_piece(area, cat, 0, 1 + rng.below(3)) for _ in range(2)]
            child = new_piece(area, 0, own[0][0], own[0][3])
            if rng.below(5) == 0:
                new_piece(area, 0, child[0], child[3])  # a grandchild
    # The sports tag: on some pieces themselves, on some parents only (their children inherit).
    for i, p in enumerate(pieces):
        if i % 37 == 5:
            p[6].append((SPORTS_KIND, [rng.pick(OTHER_KINDS), SPORTS_TAGS[i % 3]]))
        elif i % 37 == 20:
            p[6].append((SPORTS_KIND, [joaat("TAG_NOT_SPORTS")]))  # the kind without a sports tag
    # The attribute naming a piece's own variant, on some pieces with a choice of variants
    # (after the seeded draws, so the wardrobe stays as it was).
    for i, p in enumerate(pieces):
        if i % 7 == 3 and len(p[5]) > 1:
            p[6].append((DEFAULT_VARIANT_KIND, [p[5][-1]]))
    # Names the menus leave out or show raw.
    for name in ("GARMENT_PHONE_S01_CASE_BLACK", "GARMENT_S01_GEAR_PARACHUTE_PACK", "GARMENT_S01_"):
        for h, nm in unique_hashes([name], taken):
            pieces.append([h, int(TABLE_CATEGORIES["ACCS"].split()[0], 16), 0, 3, nm, [0], [], "ACCS"])

    outfits = []
    for lead in (LEAD_JASON, LEAD_LUCIA):
        for area in OUTFIT_AREAS:
            fits = [p for p in pieces if p[7] == area and p[3] & lead and p[1] != 0]
            p = fits[rng.below(len(fits))]
            outfits.append((lead, p[0], p[5][-1]))
    pieces.sort(key=lambda p: p[0])
    return pieces, outfits


def player_wardrobe_text(pieces, outfits):
    lines = ["/* Generated by tools/npc_index.py: the simulated game's player wardrobe. */"]
    for piece, cat, parent, leads, name, variants, attributes, _area in pieces:
        lines.append(f'PLAYER_PIECE(0x{piece:08x}u, 0x{cat:08x}u, 0x{parent:08x}u, {leads}, "{name}")')
        for v in variants:
            lines.append(f"PLAYER_VARIANT(0x{piece:08x}u, 0x{v:08x}u)")
        for n, (kind, tags) in enumerate(attributes):
            for t in tags:
                lines.append(f"PLAYER_ATTRIBUTE(0x{piece:08x}u, {n}, 0x{kind:08x}u, 0x{t:08x}u)")
    for lead, piece, variant in outfits:
        lines.append(f"PLAYER_OUTFIT({lead}, 0x{piece:08x}u, 0x{variant:08x}u)")
    return "\n".join(lines) + "\n"


def write_if_changed(path, data):
    mode = "rb" if isinstance(data, bytes) else "r"
    if os.path.exists(path):
        with open(path, mode) as f:
            if f.read() == data:
                return
    tmp = path + ".tmp"
    with open(tmp, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)
    os.replace(tmp, path)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--block", required=True, help="where to write the NPC2 block")
    ap.add_argument("--wardrobe", help="where to write the simulator's NPC wardrobe table")
    ap.add_argument("--player-wardrobe", help="where to write the simulator's player wardrobe table")
    args = ap.parse_args(argv)
    categories, category_hashes, tags_a, tags_b, sets, pieces = generate()
    write_if_changed(args.block, block_bytes(category_hashes, tags_a, tags_b, sets, pieces))
    if args.wardrobe:
        write_if_changed(args.wardrobe, wardrobe_text(categories, category_hashes, sets, pieces))
    if args.player_wardrobe:
        npc_hashes = {p[0] for p in pieces} | set(category_hashes)
        write_if_changed(args.player_wardrobe, player_wardrobe_text(*generate_player(npc_hashes)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
