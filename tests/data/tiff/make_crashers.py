#!/usr/bin/python3
"""Writes the hostile TIFF fixtures of this folder, each named by the fault it provokes.

Run from this folder: /usr/bin/python3 make_crashers.py
"""
import struct

SHORT, LONG, ASCII = 3, 4, 2


def tiff(entries, data=b"", next_ifd=0, ifd_at=None):
    """Little-endian classic TIFF: header, data at offset 8, then the directory.

    entries: (tag, type, count, value) with value an int (stored in the entry) or bytes
    (stored after the directory, the entry pointing at them); "DATA" as a value is the offset
    of the data."""
    data_at = 8
    ifd = ifd_at if ifd_at is not None else data_at + len(data)
    ifd += ifd & 1
    entries = sorted(entries)
    extra_at = ifd + 2 + 12 * len(entries) + 4
    body, extra = b"", b""
    for tag, typ, count, value in entries:
        if value == "DATA":
            value = data_at
        if isinstance(value, bytes):
            body += struct.pack("<HHII", tag, typ, count, extra_at + len(extra))
            extra += value + (b"\0" if len(value) & 1 else b"")
        elif typ == SHORT and count == 1:
            body += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            body += struct.pack("<HHII", tag, typ, count, value)
    head = b"II*\0" + struct.pack("<I", ifd)
    out = bytearray(head + data)
    out += b"\0" * (ifd - len(out))
    out += struct.pack("<H", len(entries)) + body + struct.pack("<I", next_ifd) + extra
    return bytes(out)


def bilevel(width, height, data, compression=1, extra=()):
    return [(256, LONG, 1, width), (257, LONG, 1, height), (258, SHORT, 1, 1), (259, SHORT, 1, compression),
            (262, SHORT, 1, 0), (273, LONG, 1, "DATA"), (277, SHORT, 1, 1), (278, LONG, 1, height),
            (279, LONG, 1, len(data))] + list(extra)


def write(name, content):
    with open(name, "wb") as f:
        f.write(content)


# A colour picture of 100000 x 100000 pixels held in 12 bytes: 40 GB of pixels.
rgb = [(256, LONG, 1, 100000), (257, LONG, 1, 100000), (258, SHORT, 3, struct.pack("<HHH", 8, 8, 8)),
       (259, SHORT, 1, 1), (262, SHORT, 1, 2), (273, LONG, 1, "DATA"), (277, SHORT, 1, 3),
       (278, LONG, 1, 100000), (279, LONG, 1, 12)]
write("bomb-rgb-100000x100000.tif", tiff(rgb, b"\0" * 12))

# The directory offset points past the end of the file.
write("truncated-ifd-past-end.tif", b"II*\0" + struct.pack("<I", 4096) + b"\0" * 8)

# A directory whose next-directory offset is itself.
write("loop-ifd-self.tif", tiff(bilevel(8, 2, b"\x0f\xf0"), b"\x0f\xf0", next_ifd=10))

# The private tag claims 2 GB of text that the file does not hold.
write("bomb-brax-count-2g.tif",
      tiff(bilevel(8, 2, b"\x0f\xf0", extra=[(34967, ASCII, 0x7FFFFFFF, 0x100)]), b"\x0f\xf0"))

# Group 4 strip data beyond the end of the file.
write("strip-offset-past-end.tif",
      tiff([e if e[0] != 273 else (273, LONG, 1, 1 << 20) for e in bilevel(64, 16, b"\0" * 8, 4)], b"\0" * 8))

# A tiled Group 4 picture of one 512 x 512 tile whose byte count claims 4 GB.
tiled = [(256, LONG, 1, 512), (257, LONG, 1, 512), (258, SHORT, 1, 1), (259, SHORT, 1, 4), (262, SHORT, 1, 0),
         (277, SHORT, 1, 1), (322, LONG, 1, 512), (323, LONG, 1, 512), (324, LONG, 1, "DATA"),
         (325, LONG, 1, 0xFFFFFFF0)]
write("bomb-tile-bytecount-4g.tif", tiff(tiled, b"\0" * 16))

# One-bit samples, 65535 of them per pixel: a line of a 40000 pixel wide picture is 327 MB.
spp = [e if e[0] != 277 else (277, SHORT, 1, 65535) for e in bilevel(40000, 2, b"\0" * 16)]
write("bomb-samples-65535.tif", tiff(spp, b"\0" * 16))

# Two warnings while the first directory is read (two text fields libtiff warns about): at the
# default limit of 2 the file loads.
write("two-directory-warnings.tif",
      tiff(bilevel(16, 2, b"\xf0\x0f" * 2, extra=[(305, ASCII, 4, b"abcd"), (315, ASCII, 4, b"wxyz")]), b"\xf0\x0f" * 2))

# A Group 4 strip of a few bytes claiming 989855808 x 16 pixels.
write("bomb-g4-989855808x16.tif", tiff(bilevel(989855808, 16, b"\x00\x10\x01" * 4, compression=4), b"\x00\x10\x01" * 4))

# Within the pixel limit (24000 x 24000, 72 MB of bilevel rows) but 12 bytes of Group 4 data
# cannot code 24000 rows.
write("g4-claims-24000x24000.tif", tiff(bilevel(24000, 24000, b"\x00\x10\x01" * 4, compression=4), b"\x00\x10\x01" * 4))
