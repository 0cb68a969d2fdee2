#!/usr/bin/python3
# Writes the hostile PNG fixtures of this folder: python3 tests/data/png/make_crashers.py
import os, struct, zlib

here = os.path.dirname(os.path.abspath(__file__))

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

def png(w, h, depth, ctype, raw):
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

def save(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)

# A header that claims 100000 x 100000 RGB pixels (30 GB) over a few bytes of data.
save("bomb-100000x100000.png", png(100000, 100000, 8, 2, bytes(300001)))
# A valid 16 x 16 grey file cut in the middle of its image data.
good = png(16, 16, 8, 0, b"".join(b"\0" + bytes((y * 16 + x) & 0xFF for x in range(16)) for y in range(16)))
idat = good.index(b"IDAT")
save("truncated-idat.png", good[: idat + 10])
# The same file with one bit of its header's CRC flipped.
bad = bytearray(good)
bad[8 + 4 + 4 + 13] ^= 0x01
save("crc-ihdr.png", bytes(bad))
# A 4 x 1 palette file with two entries, red and blue, whose pixels are indices 0, 1, 2 and 255.
plte = chunk(b"PLTE", bytes([255, 0, 0, 0, 0, 255]))
raw = b"\0" + bytes([0, 1, 2, 255])
save("index-past-palette.png",
     b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 1, 8, 3, 0, 0, 0)) + plte
     + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
# Within the pixel limit (20000 x 28000 RGB, 1.7 GB) but far more than a few hundred bytes inflate to.
save("claims-20000x28000.png", png(20000, 28000, 8, 2, bytes(60001)))
