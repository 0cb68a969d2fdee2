#!/usr/bin/python3
"""Writes the model-metadata stream fixtures from the layout alone, independently of the C++
writer: run from this folder (`/usr/bin/python3 make_streams.py`). The models' own form is the
test metadata object's: a u32 byte count, then the UTF-8 bytes."""
import struct

TAG = 0x02BE9656


def header(version, body_size):
    return struct.pack('<III', TAG, version, body_size)


def model(text):
    data = text.encode('utf-8')
    return struct.pack('<I', len(data)) + data


def stream(models, version=1, body_extra=b''):
    body = struct.pack('<I', len(models)) + body_extra
    return header(version, len(body)) + body + b''.join(model(m) for m in models)


FIXTURES = {
    'empty.bin': stream([]),
    'two-models.bin': stream(['meta:base.prt', 'meta:Gr\u00fc\u00dfe \u65e5\u672c.asm']),
    # A longer body than the count: the rest of the body is skipped, the model follows it.
    'long-body.bin': stream(['meta:after'], body_extra=b'future fields...'),
    'version-2.bin': stream(['meta:v2'], version=2),
    # A body size of 4 GiB - 1 in a 20-byte file.
    'bomb-body-4g.bin': header(1, 0xFFFFFFFF) + struct.pack('<II', 1, 0),
    'short-body.bin': header(1, 2) + b'\x01\x00',
    'wrong-tag.bin': struct.pack('<III', TAG + 1, 1, 4) + struct.pack('<I', 0),
    # The count claims four billion models; the stream holds one.
    'bomb-count.bin': header(1, 4) + struct.pack('<I', 0xFFFFFFFF) + model('only one'),
}

for name, data in FIXTURES.items():
    with open(name, 'wb') as f:
        f.write(data)
