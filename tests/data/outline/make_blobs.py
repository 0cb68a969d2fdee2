#!/usr/bin/python3
"""Writes the outline blob fixtures from the layout tables alone, independently of the C++
packer: run from this folder (`/usr/bin/python3 make_blobs.py`)."""
import struct


def u32(*values):
    return b''.join(struct.pack('<I', v & 0xFFFFFFFF) for v in values)


def f32(*values):
    return b''.join(struct.pack('<f', v) for v in values)


def text(s):
    return s.encode('utf-16-le') + b'\x00\x00'


# OutlineVecs: magic, version, polyline count; each polyline: magic, point count, x y floats.
POLYLINES = [
    [(10.0, 10.0), (90.0, 10.0), (90.0, 60.0)],
    [],
    [(10.0, 60.0), (50.0, 35.5)],
    [(-1.25, 1e6)],
]
vecs = u32(0x32012477, 1, len(POLYLINES))
for line in POLYLINES:
    vecs += u32(0x20188042, len(line))
    for x, y in line:
        vecs += f32(x, y)

# OutlineMargs: magic, version, then bottom, left, right, top as doubles.
margs = u32(0x21001299, 1) + struct.pack('<dddd', 0.0, 0.0, 100.0, 70.0)

# OutlineAttr: magic, version, count; records of 34 words: magic, flag bits 0..10, flags,
# fields 1..21 (field 9 a sign-extended byte).
ATTRS = [
    # flags, field 1, colour, fields 5-8, field 9, fields 10-20, polyline count
    (0x0405, 7, (255, 0, 0), (5, 6, 7, 8), -2, tuple(range(10, 21)), 2),
    (0x0000, 0, (0, 0, 255), (0, 0, 0, 0), 127, (0,) * 11, 2),
]
attr = u32(0x43023488, 1, len(ATTRS))
for flags, f1, colour, f5, f9, f10, count in ATTRS:
    attr += u32(0x30299053, *[(flags >> b) & 1 for b in range(11)], flags, f1, *colour, *f5, f9, *f10, count)

# ATAnnos: magic, version, count; records: magic "dp70", six floats, text, font name, then the
# four carried values, text height, text colour (3), frame kind, the carried value, box x2, y2
# (floats) and line colour (3).
ANNOS = [
    ((20.0, 20.0, 40.0, 30.0, 60.0, 50.0), 'Bolt\rM8 \u00d7 20', 'DejaVu Sans',
     (1, 2, 3, 4), 10, (0, 128, 0), 2, 99, (80.0, 45.0), (0, 0, 0)),
    ((0.0, 0.0, 0.0, 0.0, 0.0, 0.0), '', '', (0, 0, 0, 0), 0, (0, 0, 0), 0, 0, (0.0, 0.0), (0, 0, 0)),
]
annos = u32(0x54023488, 1, len(ANNOS))
for floats, t, font, carried, height, tcolour, frame, carried2, box2, lcolour in ANNOS:
    annos += u32(0x30377064) + f32(*floats) + text(t) + text(font)
    annos += u32(*carried, height, *tcolour, frame, carried2) + f32(*box2) + u32(*lcolour)

for name, data in (('vecs.bin', vecs), ('margs.bin', margs), ('attr.bin', attr), ('annos.bin', annos)):
    with open(name, 'wb') as f:
        f.write(data)
