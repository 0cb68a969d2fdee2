#!/usr/bin/python3
"""Makes the hostile Targa fixtures beside this script."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def header(kind, width, height, depth, descriptor=0, id_length=0, map_length=0, map_bits=0):
    return struct.pack("<BBBHHBHHHHBB", id_length, 1 if map_length else 0, kind, 0, map_length, map_bits, 0, 0,
                       width, height, depth, descriptor)


def write(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


# A 3 x 2 run-length file whose first packet repeats one pixel 128 times: 122 past the picture.
write("crash-rle-overrun.tga", header(10, 3, 2, 24) + bytes([0xFF, 1, 2, 3]) + bytes([0xFF, 9, 9, 9]) * 4)
# A 4 x 4 run-length file whose data stops after the first row.
write("truncated-rle.tga", header(10, 4, 4, 24) + bytes([0x83, 5, 6, 7]))
# 65535 x 65535 pixels of 32 bits (16 GiB) claimed by a file of a few bytes.
write("bomb-65535x65535.tga", header(2, 65535, 65535, 32) + b"\1" * 16)
# An identification field longer than the file.
write("id-past-end.tga", header(2, 2, 2, 24, id_length=255) + b"\1" * 12)
