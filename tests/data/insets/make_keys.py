#!/usr/bin/env python3
"""Writes keys.txt: the "GRepMetaDataAttr" keys a paste writes for three annotations, in
writing order, each as its key and its value bytes in hex. Written from the documented key
layout alone (GUIDs in memory order, u32 little-endian, UTF-16LE text with its zero), not from
the module's code.

    /usr/bin/python3 make_keys.py > keys.txt
"""
import struct
import uuid

INSET_IMAGE_ACT = uuid.UUID("D01089F4-864C-11D2-A229-00105A1B06C1")


def guid(u):
    return u.bytes_le


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def text16(s):
    return s.encode("utf-16-le") + b"\0\0"


def keys(c):
    out = [
        ("ClassId", guid(INSET_IMAGE_ACT)),
        ("KGT_MDKeysVersion", u32(1)),
        ("KGT_SessionData", c["session"]),
        ("KGT_AnnId", guid(c["annid"])),
        ("KGT_ModelData_Unicode", text16(c["name"])),
        ("KGT_NumModels", u32(c["models"])),
        ("KGT_RestoreXSize", u32(c["width"])),
        ("KGT_RestoreYSize", u32(c["height"])),
        ("KGT_OutlinePresent", u32(c["present"])),
        ("KGT_OutlineDisplay", u32(c["display"])),
        ("KGT_BGColor", bytes([c["bg"][0], c["bg"][1], c["bg"][2], 0])),
    ]
    if c["present"]:
        if c["version"] >= 1:
            out.append(("KGT_OutlineCGMData", c["cgm"]))
        else:
            out += [
                ("KGT_OutlineVecs", c["vecs"]),
                ("KGT_OutlineMargs", c["margs"]),
                ("KGT_OutlineAttr", c["attr"]),
                ("KGT_OutlineATAnnos", c["annos"]),
                ("KGT_OutlineColors", u32(c["colors"])),
                ("KGT_OutlineThickness", u32(c["thickness"])),
            ]
    out.append(("KGT_RestoreData", c["image"]))
    return out


CASES = [
    ("image", dict(session=bytes([1, 2, 3]), annid=uuid.UUID("00112233-4455-6677-8899-AABBCCDDEEFF"),
                   name="Bracket.prt", models=2, width=120, height=90, present=0, display=0,
                   bg=(0x12, 0x34, 0x56), version=1, image=b"\x89PNG\r\n\x1a\n")),
    ("cgm", dict(session=b"", annid=uuid.UUID("FFEEDDCC-BBAA-9988-7766-554433221100"), name="",
                 models=1, width=-1, height=7, present=1, display=1, bg=(0xFF, 0, 0x80), version=1,
                 cgm=bytes([0x00, 0x22, 0x00, 0x40]), image=b"P")),
    ("old", dict(session=b"S" * 5, annid=uuid.UUID("01020304-0506-0708-090A-0B0C0D0E0F10"),
                 name="Gear\u00e9", models=3, width=64, height=48, present=1, display=0,
                 bg=(0, 0, 0), version=0, vecs=b"V1", margs=b"M22", attr=b"A333", annos=b"",
                 colors=1, thickness=3, image=b"\x01\x02")),
]

for name, c in CASES:
    print("# " + name)
    for key, value in keys(c):
        print(key, value.hex().upper())
