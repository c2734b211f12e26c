#!/usr/bin/env python3
"""Turns a SWF into the uncompressed GFX file the game's UI movie system loads.

A GFX file is an uncompressed SWF whose signature reads "GFX" instead of
"FWS". A zlib-compressed SWF ("CWS") is inflated first and its header given
the uncompressed length. Usage:

    swf2gfx.py IN.swf OUT.gfx [OUT.swf]

OUT.swf, when given, receives the same uncompressed movie with "FWS".
"""
import struct
import sys
import zlib


class BadMovie(Exception):
    pass


def uncompressed_body(data):
    """Returns (version, body after the 8-byte header)."""
    if len(data) < 8:
        raise BadMovie("too short for a SWF header")
    sig, version = data[:3], data[3]
    length = struct.unpack_from("<I", data, 4)[0]
    if sig in (b"FWS", b"GFX"):
        body = data[8:]
    elif sig in (b"CWS", b"CFX"):
        try:
            body = zlib.decompress(data[8:])
        except zlib.error as e:
            raise BadMovie(f"broken zlib stream: {e}") from None
    else:
        raise BadMovie(f"not a SWF (signature {sig!r})")
    if len(body) + 8 != length:
        raise BadMovie(f"header says {length} bytes, the movie has {len(body) + 8}")
    return version, body


def convert(data):
    """Returns (fws, gfx) bytes of the same uncompressed movie."""
    version, body = uncompressed_body(data)
    rest = bytes([version]) + struct.pack("<I", len(body) + 8) + body
    return b"FWS" + rest, b"GFX" + rest


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        fws, gfx = convert(data)
    except BadMovie as e:
        sys.stderr.write(f"swf2gfx: {argv[1]}: {e}\n")
        return 1
    outputs = [(argv[2], gfx)] + ([(argv[3], fws)] if len(argv) == 4 else [])
    for path, content in outputs:
        with open(path, "wb") as f:
            f.write(content)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
