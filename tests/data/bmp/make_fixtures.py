#!/usr/bin/python3
"""Makes the hostile BMP fixtures beside this script."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def bmp(width, height, bits, table=b"", pixels=b"", offset=None, header=40, colours=0, size_image=0):
    if offset is None:
        offset = 14 + header + len(table)
    info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, 0, size_image, 0, 0, colours, 0)
    info += b"\0" * (header - 40)
    body = info + table
    if offset - 14 - len(body) < 4096:  # an offset past the end is not padded to
        body += b"\0" * max(0, offset - 14 - len(body))
    data = body + pixels
    return b"BM" + struct.pack("<IHHI", 14 + len(data), 0, 0, offset) + data


def write(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


# 30000 x 30000 x 24 bits: 2.7 GB of rows, past what the library allocates.
write("bomb-30000x30000.bmp", bmp(30000, 30000, 24, pixels=b"\1" * 64))
# 20000 x 20000 x 8 bits (400 MB) claimed by a file of a few hundred bytes.
write("lie-20000x20000-tiny.bmp", bmp(20000, 20000, 8, table=b"\0" * 1024, pixels=b"\1" * 64))
# The pixel offset points far past the end of the file.
write("offset-past-end.bmp", bmp(4, 4, 24, pixels=b"\1" * 48, offset=1 << 30))
# An 8-bit file whose colours-used field claims a million entries but carries two.
write("colour-table-overrun.bmp", bmp(4, 2, 8, table=b"\x10\x20\x30\0\x40\x50\x60\0", colours=1000000,
                                      pixels=bytes([0, 1, 255, 7]) * 2))
# A height of -2^31, whose absolute value does not exist in 32 bits.
write("height-int-min.bmp", bmp(4, -(1 << 31), 24, pixels=b"\1" * 48))
