#!/usr/bin/python3
"""Writes the annotation memory-form fixtures from the layout table alone, independently of the
C++ writer: run from this folder (`/usr/bin/python3 make_forms.py`)."""
import struct
import uuid


def guid(text):
    return uuid.UUID(text).bytes_le  # 32-bit and two 16-bit fields little-endian, then 8 bytes


def block(data):
    return struct.pack('<I', len(data)) + data


def host_meta(file_name):
    """The host's metadata record in its memory form: "QRMD", version 1, six texts (only the
    file name set), the part-data flag and the sub-item count; a text is a count and UTF-8."""
    texts = [file_name.encode('utf-8')] + [b''] * 5
    return b'QRMD' + struct.pack('<I', 1) + b''.join(block(t) for t in texts) + struct.pack('<II', 0, 0)


def form(version, models, cgm):
    out = struct.pack('<i', version)
    out += guid('01234567-89ab-cdef-0123-456789abcdef')
    out += struct.pack('<iiIiii', 640, 480, 0x00332211, 1, 1, 3)
    out += guid('7b7dbb44-cea8-11d3-a285-00105a1b06c1')
    out += block(b'SESSION-DATA\x00\x01\x02')
    out += block(b'\x89PNG\r\n\x1a\n-not-really-a-picture')
    out += block(b'VECS-blob') + block(b'MARGS-blob') + block(b'ATTR-blob') + block(b'ATANNOS-blob')
    out += struct.pack('<i', len(models))
    for name, meta in models:
        out += name.encode('utf-16-le') + b'\x00\x00'
        out += block(meta)
    if cgm is not None:
        out += block(cgm)
    return out


MODELS = [
    ('base.prt', host_meta('meta:base.prt')),
    ('Gr\u00fc\u00dfe \u65e5\u672c \U0001F600.asm', host_meta('meta:second')),
    ('bare.prt', b''),  # a model saved without a metadata object
]

with open('full-v1.bin', 'wb') as f:
    f.write(form(1, MODELS, b'BEGMF-cgm-bytes'))
with open('old-v0.bin', 'wb') as f:
    f.write(form(0, MODELS[:2], None))
