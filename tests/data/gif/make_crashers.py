#!/usr/bin/python3
"""Writes the hostile GIF fixtures of gif_test.cpp into this folder."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def header(table, w=4, h=2):
    flags = 0
    if table:
        bits = 0
        while len(table) > 3 << (bits + 1):
            bits += 1
        flags = 0x80 | bits
    return b"GIF89a" + struct.pack("<HHBBB", w, h, flags, 0, 0) + bytes(table)


def grey_table(n):
    out = []
    for k in range(n):
        v = k * 255 // (n - 1)
        out += [v, v, v]
    return out


def descriptor(w, h, flags=0):
    return b"," + struct.pack("<HHHHB", 0, 0, w, h, flags)


def pack_codes(codes):
    """codes: (code, width) pairs, least significant bit first."""
    acc, n, out = 0, 0, bytearray()
    for code, width in codes:
        acc |= code << n
        n += width
        while n >= 8:
            out.append(acc & 255)
            acc >>= 8
            n -= 8
    if n:
        out.append(acc & 255)
    return bytes(out)


def lzw(indices, minimum):
    clear = 1 << minimum
    nxt, width = clear + 2, minimum + 1
    table, codes, prefix = {}, [(clear, width)], None
    for v in indices:
        if prefix is None:
            prefix = v
            continue
        if (prefix, v) in table:
            prefix = table[(prefix, v)]
            continue
        codes.append((prefix, width))
        if nxt < 4096:
            table[(prefix, v)] = nxt
            nxt += 1
            if nxt > (1 << width) and width < 12:
                width += 1
        prefix = v
    if prefix is not None:
        codes.append((prefix, width))
    codes.append((clear + 1, width))
    return pack_codes(codes)


def sub_blocks(data, minimum):
    out = bytearray([minimum])
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


T16 = grey_table(16)

write("truncated-in-extension.gif", header(T16) + b"!\xfe\x20abc")
write("loop-extension-eof.gif", header(T16) + b"!\xf9")
write("codesize-30.gif", header(T16) + descriptor(4, 2) + bytes([30, 3, 0xFF, 0xFF, 0xFF, 0]) + b";")
write("codesize-0.gif", header(T16) + descriptor(4, 2) + bytes([0, 1, 0x55, 0]) + b";")
# Code size 2: clear 4, end 5; after the clear a 6 is no single index.
write("first-code-above-clear.gif",
      header(grey_table(4)) + descriptor(4, 2) + sub_blocks(pack_codes([(4, 3), (6, 3), (1, 3), (5, 3)]), 2) + b";")
write("first-code-clear-plus-3.gif",
      header(grey_table(4)) + descriptor(4, 2) + sub_blocks(pack_codes([(4, 3), (7, 3), (1, 3), (5, 3)]), 2) + b";")
# After clear, 1 and 2 the next free code is 7; a 7 would be the KwKwK case, so 7 is fine and 0 too;
# code 7 right after the first code (next free 6) lies beyond the table.
write("code-beyond-table.gif",
      header(grey_table(4)) + descriptor(4, 2) + sub_blocks(pack_codes([(4, 3), (1, 3), (7, 3), (5, 3)]), 2) + b";")
write("overlong-data.gif",
      header(T16) + descriptor(4, 2) + sub_blocks(lzw(list(range(16)) * 3, 4), 4) + b";")
write("bomb-65535x65535.gif", header(T16, 65535, 65535) + descriptor(65535, 65535) + sub_blocks(lzw([0] * 64, 4), 4) + b";")
write("no-colour-table.gif", header([]) + descriptor(4, 2) + sub_blocks(lzw([1] * 8, 2), 2) + b";")
write("no-image.gif", header(T16) + b"!\xfe\x04none\x00;")
write("truncated-in-descriptor.gif", header(T16) + b",\x00\x00\x00")
write("truncated-in-table.gif", b"GIF89a" + struct.pack("<HHBBB", 4, 2, 0x87, 0, 0) + bytes(10))
# Inside the size limit (2 GB of pixels) but far more than the few bytes of data could ever fill.
write("bomb-65535x10495.gif", header(grey_table(4)) + descriptor(65535, 10495) + sub_blocks(lzw([1] * 8, 2), 2) + b";")
full = header(grey_table(4), 16, 16) + descriptor(16, 16) + sub_blocks(lzw([(i * 7 // 3) % 4 for i in range(256)], 2), 2) + b";"
write("cut-at-half.gif", full[:len(full) // 2])
