#!/usr/bin/python3
"""Writes small.q2d, a host 2D document file, from the layout alone (host/document2dfile.h),
independently of the C++ writer: run from this folder (`/usr/bin/python3 make_docfile.py`)."""
import struct
import uuid


def text(s):
    b = s.encode('utf-8')
    return struct.pack('<I', len(b)) + b


def block(b):
    return struct.pack('<I', len(b)) + b


def entity(kind, source, extents, keys, w, h, rgba, cgm):
    out = text(kind) + text(source) + struct.pack('<4d', *extents)
    out += struct.pack('<I', 1) + text('GRepMetaDataAttr') + struct.pack('<I', len(keys))
    for k, v in keys:
        out += text(k) + block(v)
    return out + struct.pack('<II', w, h) + block(rgba) + block(cgm)


def layer(name, ident, visible, writable, skip, entities):
    out = text(name) + struct.pack('<I', ident) + bytes([visible, writable, skip]) + struct.pack('<I', 0)
    return out + struct.pack('<I', len(entities)) + b''.join(entities)


red, blue = bytes([255, 0, 0, 255]), bytes([0, 0, 255, 128])
image = entity('image', '/tmp/inset.png', (50.0, 150.0, 52.0, 152.0),
               [('ClassId', uuid.UUID('d01089f4-864c-11d2-a229-00105a1b06c1').bytes_le),
                ('KGT_MDKeysVersion', struct.pack('<I', 1)), ('KGT_SessionData', b'')],
               2, 2, red + red + blue + blue, b'')
outline = entity('cgm', '/tmp/outline.cgm', (10.0, 10.0, 30.0, 20.0), [], 0, 0, b'', b'\x00\x20BEGMF')
doc = b'QEL2DOC\x00' + struct.pack('<I', 1) + text('Sheet 1') + struct.pack('<II', 320, 240)
doc += struct.pack('<d', 1.0) + bytes([0, 1]) + struct.pack('<II', 2, 2)
doc += layer('Base', 101, 1, 1, 0, [])
doc += layer('Markup', 102, 1, 1, 1, [image, outline])
doc += struct.pack('<I', 1) + uuid.UUID('01234567-89ab-cdef-0123-456789abcdef').bytes_le
doc += uuid.UUID('679f3ce0-f7f7-11d2-a246-00105a1b06c1').bytes_le + block(b'stream form bytes')
with open('small.q2d', 'wb') as f:
    f.write(doc)
