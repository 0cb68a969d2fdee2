#!/usr/bin/python3
"""Makes the hostile JPEG fixtures beside this script (Pillow's libjpeg for the base files)."""
import io
import os

from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))


def base(mode, size):
    img = Image.new(mode, size)
    img.putdata([tuple((x * 7 + y * 3 + c * 40) % 256 for c in range(len(mode))) for y in range(size[1]) for x in range(size[0])])
    out = io.BytesIO()
    img.save(out, "JPEG", quality=80)
    return bytearray(out.getvalue())


def write(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


small = base("RGB", (24, 16))
# The frame header's height and width fields claim 65500 x 65500.
sof = small.index(b"\xff\xc0")
bomb = bytearray(small)
bomb[sof + 5:sof + 9] = (65500).to_bytes(2, "big") * 2
write("bomb-65500x65500.jpg", bomb)
# Cut in the middle of the entropy-coded data.
write("truncated-scan.jpg", small[: small.index(b"\xff\xda") + 40])
# Four components, which have no R, G, B conversion in the library.
write("cmyk.jpg", base("CMYK", (16, 16)))
# The frame header claims 4141 x 53760 while the scan holds the 24 x 16 picture and the file
# ends properly: the decoder meets the end marker long before the picture is complete.
lie = bytearray(small)
lie[sof + 5:sof + 9] = (53760).to_bytes(2, "big") + (4141).to_bytes(2, "big")
write("claims-4141x53760.jpg", lie)
