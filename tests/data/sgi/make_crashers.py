#!/usr/bin/python3
"""Writes the hostile SGI fixtures of sgi_test.cpp into this folder (all high byte first)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def header(storage, bpc, dim, x, y, z, magic=474):
    h = struct.pack(">HBBHHHHiii", magic, storage, bpc, dim, x, y, z, 0, 255, 0)
    h += b"hostile".ljust(80, b"\0") + struct.pack(">i", 0)
    return h.ljust(512, b"\0")


def rle(x, y, z, rows):
    """rows: the coded bytes of each (row, channel), row + channel * y order."""
    start = 512 + 8 * y * z
    starts, sizes, body = [], [], b""
    for r in rows:
        starts.append(start + len(body))
        sizes.append(len(r))
        body += r
    return header(1, 1, 3, x, y, z) + struct.pack(">%dI" % len(starts), *starts) + \
        struct.pack(">%dI" % len(sizes), *sizes) + body


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


write("bad-magic.sgi", header(0, 1, 2, 4, 4, 1, magic=0x1234) + bytes(16))
write("truncated-header.sgi", header(0, 1, 2, 4, 4, 1)[:60])
write("truncated-rowstart.sgi", header(1, 1, 3, 4, 4, 3) + bytes(20))
write("bomb-tables-65535x65535.sgi", header(1, 1, 3, 65535, 65535, 65535) + bytes(64))
write("zero-channels.sgi", header(0, 1, 3, 4, 4, 0) + bytes(64))
write("bomb-65535x65535.sgi", header(0, 1, 3, 65535, 65535, 4) + bytes(64))
write("truncated-verbatim.sgi", header(0, 1, 3, 8, 8, 3) + bytes(8 * 8 * 3 - 1))
# The last row's start and size point past the end of the file.
good = bytes([0x84, 1, 2, 3, 4, 0])
data = rle(4, 2, 1, [good, good])
starts_end = 512 + 4 * 2
data = data[:starts_end + 4] + struct.pack(">I", 500) + data[starts_end + 8:]
write("rle-row-beyond-eof.sgi", data)
write("weird-bpp.sgi", header(0, 3, 2, 4, 2, 1) + bytes(4 * 2 * 3))
write("weird-dim.sgi", header(0, 1, 7, 4, 2, 1) + bytes(4 * 2))
write("weird-type.sgi", header(2, 1, 2, 4, 2, 1) + bytes(4 * 2))
write("zero-width.sgi", header(0, 1, 2, 0, 4, 1))
# Packets that ask for 127 copies and 127 literals in a row 4 samples wide.
write("crash-rle-overrun.sgi", rle(4, 1, 1, [bytes([0x7F, 9, 0xFF]) + bytes(range(127)) + b"\0"]))
# A stored row longer than any coding of a 4-sample row can be.
write("rle-row-too-long.sgi", rle(4, 2, 1, [good, bytes([0x7F, 9]) * 50]))
