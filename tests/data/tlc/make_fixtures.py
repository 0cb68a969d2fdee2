#!/usr/bin/python3
# Writes the TLC fixtures of this folder by hand from the format's layout (no TLC tool exists):
#   /usr/bin/python3 tests/data/tlc/make_fixtures.py
import os

here = os.path.dirname(os.path.abspath(__file__))
TILE_BITS = 512 * 512


def number(v):
    # 0 -> "0"; otherwise "1", the code of n, then the n low bits of v - 2^n, lowest first.
    if v == 0:
        return [0]
    n = v.bit_length() - 1
    return [1] + number(n) + [((v - (1 << n)) >> i) & 1 for i in range(n)]


assert number(0) == [0] and number(1) == [1, 0] and number(3) == [1, 1, 0, 1]
assert number(5) == [1, 1, 1, 0, 0, 1, 0]


def tile_bits(start, runs):
    bits = number(start)
    for r in runs:
        bits += number(r - 1)
    return bits


def pack(bits):
    # Least significant bit first.
    out = bytearray((len(bits) + 7) // 8)
    for i, b in enumerate(bits):
        if b:
            out[i >> 3] |= 1 << (i & 7)
    return bytes(out)


def header_text(fields, pad=b"\0", pad_to=512):
    text = "".join(f + "\n" for f in fields).encode()
    assert len(text) < 256
    return text + pad * (pad_to - len(text))


def tlc(fields, data, pad=b"\0"):
    return header_text(fields, pad) + data


def save(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


def place(data, at, blob):
    data = bytearray(data)
    if len(data) < at + len(blob):
        data += bytes(at + len(blob) - len(data))
    data[at:at + len(blob)] = blob
    return data


# 600 x 520 pixels, 2 x 2 tiles of 512, no Miniview (the data runs to the end of the file).
#  tile 0: start colour 0, runs 262143 and 1: only the last pixel set; at data byte 256, table
#          position 2048 (counted from the data start).
#  tile 1: start colour 1, one run of 262144: all set, rows then alternate after the row
#          differences; at data byte 128, position 1024.
#  tile 2: start colour 0, one run of 262144: all clear; at data byte 0, position 4096 (counted
#          from the file start: 4096 / 8 - 512 = 0).
#  tile 3: start colour 1, runs 1024 and 1024, then its bits end: damaged at pixel 2048; at data
#          byte 300, position (512 + 300) x 8.
tiles = [
    (256, 2048, tile_bits(0, [262143, 1])),
    (128, 1024, tile_bits(1, [262144])),
    (0, 4096, tile_bits(0, [262144])),
    (300, (512 + 300) * 8, tile_bits(1, [1024, 1024])),
]
data = bytearray()
table_bits = []
for at, position, bits in tiles:
    data = place(data, at, pack(bits))
    table_bits += number(position) + number(len(bits))
table_at = 400
data = place(data, table_at, pack(table_bits))
fields = ["Quillane Size 600,520", "Tiled 512,512", "Tiles 2,2", "Origin 0,0", "Compressed",
          "Table %d,0" % ((512 + table_at) * 8), "Density 200"]
good = tlc(fields, bytes(data))
save("tiles-600x520.tlc", good)

# 500 x 508 pixels at origin (13, 4) (x rounds down to 8) in one tile: 512 runs of 512 starting
# with ink, so raw rows alternate all set / all clear and decoded rows go FF FF 00 00 ... ;
# Miniview marks the end of the data, and 64 bytes of 0xFF follow it.
bits = tile_bits(1, [512] * 512)
blob = pack(bits)
table = pack(number(0) + number(len(bits)))
data2 = blob + table
miniview = 512 + len(data2)
fields2 = ["Quillane Size 500,508", "Tiled 512,512", "Tiles 1,1", "Origin 13,4",
           "Table %d,0" % ((512 + len(blob)) * 8), "Density 300", "Miniview %d" % miniview]
save("origin-13x4-miniview.tlc", tlc(fields2, data2) + b"\xff" * 64)

# Hostile files, named by what they provoke.
bad_fields = list(fields)
bad_fields[5] = "Table 100,0"
save("table-outside-data.tlc", tlc(bad_fields, bytes(data)))

ones = bytearray(data)
ones[table_at:] = b"\xff" * (len(ones) - table_at)
save("ones-run-table.tlc", tlc(fields, bytes(ones)))

# One tile whose 32768 bits are all ones: the number code's long-run case.
ones_tile = b"\xff" * 4096
t = pack(number(0) + number(len(ones_tile) * 8))
save("ones-run-tile.tlc",
     tlc(["Quillane Size 512,512", "Tiled 512,512", "Tiles 1,1", "Table %d,0" % ((512 + 4096) * 8)],
         ones_tile + t))

# Header text filling all 256 bytes and the 256 unread bytes after it without a zero byte.
save("unterminated-header.tlc", header_text(fields, pad=b"x", pad_to=256) + b"y" * 256 + bytes(data))

# Tile 3 placed far past the end of the data.
far = list(tiles)
far[3] = (300, (512 + 100000) * 8, tiles[3][2])
far_table = []
for _, position, bits in far:
    far_table += number(position) + number(len(bits))
far_data = place(data, table_at, pack(far_table))
save("tile-past-data.tlc", tlc(fields, bytes(far_data)))

# The same picture in a grid of 3 x 3 tiles: the third column and row lie outside the picture
# (their entries point at tile 2's data) and are clipped away.
grid_table = []
extra = (0, 4096, tiles[2][2])
for entry in [tiles[0], tiles[1], extra, tiles[2], tiles[3], extra, extra, extra, extra]:
    grid_table += number(entry[1]) + number(len(entry[2]))
grid_fields = list(fields)
grid_fields[2] = "Tiles 3,3"
save("grid-3x3-for-2x2.tlc", tlc(grid_fields, bytes(place(data, table_at, pack(grid_table)))))
