#!/usr/bin/python3
"""Writes the fixtures of imagefile_save_test.cpp into this folder."""
import os
import struct

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(HERE, name)


# A 32-bit BI_RGB bitmap, 4 x 3: pixel (x, y) from the top is R = 40x + 10, G = 60y + 20,
# B = 200, fourth byte 255; rows stored bottom first.
w, h = 4, 3
rows = b""
for y in reversed(range(h)):
    for x in range(w):
        rows += bytes([200, 60 * y + 20, 40 * x + 10, 255])
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 32, 0, len(rows), 2835, 2835, 0, 0)
with open(path("bgrx-4x3.bmp"), "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", 14 + 40 + len(rows), 0, 0, 54) + info + rows)

# A bilevel 70 x 40 Group 4 TIFF: a diagonal band and a frame.
im = Image.new("1", (70, 40), 0)
for y in range(40):
    for x in range(70):
        if x in (0, 69) or y in (0, 39) or abs(x - 2 * y) < 4:
            im.putpixel((x, y), 1)
im.save(path("bilevel-70x40-g4.tif"), compression="group4")

# 11811 x 5906 pixels per metre (300 x 150 per inch) in pHYs.
im = Image.new("RGB", (6, 4), (30, 60, 90))
im.save(path("density-11811x5906.png"), dpi=(300, 150))
