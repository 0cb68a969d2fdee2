#!/usr/bin/python3
# Writes the C4 fixtures of this folder by hand from the format's layout (no C4 tool exists):
#   /usr/bin/python3 tests/data/c4/make_fixtures.py
import os, struct

here = os.path.dirname(os.path.abspath(__file__))

# The all-white 512 x 512 tile in Group 4: 512 vertical-mode-0 codes ("1" each), then EOFB
# (000000000001 000000000001) and zero fill: 64 x FF, 00 10 01.
WHITE_G4 = b"\xff" * 64 + b"\x00\x10\x01"
assert len(WHITE_G4) == 67


def header(height, row_bytes, polarity=0, size=128):
    h = bytearray(128)
    struct.pack_into("<IHH", h, 0, size, height, row_bytes)
    h[28:30] = b"\x00\x01"
    h[36] = 4
    h[40] = polarity
    return bytes(h)


def pattern_tile(seed):
    # Tile bits in the file's sense (a set bit is ink), top row first, 64 bytes a row.
    return bytes(((r * 7 + b * 13 + seed) * 0x9D) & 0xFF for r in range(512) for b in range(64))


def c4(height, row_bytes, tiles, polarity=0):
    # tiles: (raw flag, bytes) in table order.
    table = b"".join(struct.pack("<BBH", 0, raw, len(data)) for raw, data in tiles)
    return header(height, row_bytes, polarity) + table + b"".join(data for _, data in tiles)


def save(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


# 1000 x 700 pixels: 125 bytes a row, 2 x 2 tiles. Top left raw, top right the white tile with
# the raw flag set (a count other than 32768 is Group 4 all the same), bottom left the white
# tile, bottom right raw.
good = c4(700, 125, [(1, pattern_tile(1)), (1, WHITE_G4), (0, WHITE_G4), (1, pattern_tile(2))])
save("tiles-1000x700.c4", good)

# Hostile files, named by what they provoke.
save("truncated-last-tile.c4", good[:-100])
save("table-past-end-65535x65535.c4", header(65535, 65535) + bytes(72))
save("zero-height.c4", c4(0, 125, [(0, WHITE_G4)]))
save("header-size-64.c4", header(700, 125, size=64) + good[128:])
# Seven zero bits then a one: no valid Group 4 mode; the tile decodes to nothing and is used.
save("bad-g4-tile.c4", c4(512, 64, [(0, b"\x01\x01\x01\x01")]))
