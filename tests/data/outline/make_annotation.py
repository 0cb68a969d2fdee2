#!/usr/bin/python3
"""Writes old-annotation.bin, an annotation memory form of data-form version 0 carrying real
outline blobs, from the layout tables alone: run from this folder
(`/usr/bin/python3 make_annotation.py`). The picture is a 120 x 90 PNG made with Pillow."""
import io
import struct
import uuid

from PIL import Image


def u32(*values):
    return b''.join(struct.pack('<I', v & 0xFFFFFFFF) for v in values)


def f32(*values):
    return b''.join(struct.pack('<f', v) for v in values)


def block(data):
    return u32(len(data)) + data


def guid(text):
    return uuid.UUID(text).bytes_le


# The drawing: extents 0..120 x 0..90, y up. A red frame (record 1, two polylines) and a blue
# diagonal (record 2), drawn with preserve colours on and a line thickness of 3.
POLYLINES = [
    [(10.0, 10.0), (110.0, 10.0), (110.0, 80.0)],
    [(110.0, 80.0), (10.0, 80.0), (10.0, 10.0)],
    [(10.0, 10.0), (110.0, 80.0)],
]
vecs = u32(0x32012477, 1, len(POLYLINES))
for line in POLYLINES:
    vecs += u32(0x20188042, len(line)) + b''.join(f32(x, y) for x, y in line)
margs = u32(0x21001299, 1) + struct.pack('<dddd', 0.0, 0.0, 120.0, 90.0)  # bottom, left, right, top


def record(colour, count):
    flags = 0
    return u32(0x30299053, *[(flags >> b) & 1 for b in range(11)], flags, 0, *colour, 0, 0, 0, 0, 0,
               *([0] * 11), count)


attr = u32(0x43023488, 1, 2) + record((255, 0, 0), 2) + record((0, 0, 255), 1)
annos = u32(0x54023488, 1, 0)

picture = io.BytesIO()
Image.new('RGB', (120, 90), (240, 230, 200)).save(picture, 'PNG')

form = struct.pack('<i', 0)
form += guid('0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0')
form += struct.pack('<iiIiii', 120, 90, 0x00C8E6F0, 1, 1, 3)  # size, colour, outline, preserve, thickness
form += guid('d01089f4-864c-11d2-a229-00105a1b06c1')  # the launch class
form += block(b'old-session')
form += block(picture.getvalue())
form += block(vecs) + block(margs) + block(attr) + block(annos)
form += struct.pack('<i', 1) + 'cube'.encode('utf-16-le') + b'\x00\x00' + u32(0)  # no metadata form
form += u32(0)  # the CGM block, not read for version 0
with open('old-annotation.bin', 'wb') as f:
    f.write(form)
