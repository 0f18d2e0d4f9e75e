#!/usr/bin/env python3
"""Draws the wizard's two pictures and writes them as xz-compressed 24-bit BMP files.

  make_pictures.py OUT_DIR [--plain]

side.bmp.xz   212 x 424: the picture at the left of the pages
header.bmp.xz 600 x 64:  the band across the top of the pages
With --plain the uncompressed .bmp files are written too (to look at them).
"""
import lzma
import math
import os
import struct
import sys


def bmp(width, height, pixel):
    """A bottom-up 24-bit BMP; pixel(x, y) gives (r, g, b) with y = 0 at the top."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - width * 3)
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def side_pixel(x, y):
    w, h = 212.0, 424.0
    top, bottom = (14, 52, 96), (24, 120, 128)
    c = mix(top, bottom, y / h)
    # Soft light rays from the upper right.
    ray = math.sin((x * 0.6 + y * 0.35) / 19.0)
    if ray > 0.86:
        c = mix(c, (255, 255, 255), (ray - 0.86) * 0.9)
    # Rings: an open box rising from the lower part.
    for cx, cy, r, strength in ((106, 300, 70, 0.35), (106, 300, 46, 0.25), (150, 120, 30, 0.18)):
        d = abs(math.hypot(x - cx, y - cy) - r)
        if d < 2.2:
            c = mix(c, (255, 255, 255), strength * (1 - d / 2.2))
    # A box below the rings.
    if 66 <= x <= 146 and 330 <= y <= 392:
        edge = min(x - 66, 146 - x, y - 330, 392 - y)
        c = mix(c, (240, 248, 255), 0.55 if edge < 2 else 0.12)
    if 66 <= x <= 146 and 318 <= y < 330 and abs((x - 106) * 0.15) <= (y - 318):
        c = mix(c, (240, 248, 255), 0.3)
    # A faint vignette.
    v = math.hypot((x - w / 2) / w, (y - h / 2) / h)
    return mix(c, (0, 0, 0), max(0.0, v - 0.45) * 0.8)


def header_pixel(x, y):
    w, h = 600.0, 64.0
    c = mix((255, 255, 255), (220, 234, 246), x / w)
    # A thin accent line at the bottom.
    if y >= h - 3:
        return mix((24, 120, 128), (14, 52, 96), x / w)
    # Rings at the right end.
    for cx, cy, r in ((560, 32, 22), (560, 32, 14), (530, 20, 9)):
        d = abs(math.hypot(x - cx, y - cy) - r)
        if d < 2.0:
            c = mix(c, (24, 96, 150), 0.7 * (1 - d / 2.0))
    return c


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    # The side picture is mostly smooth shading: stored as differences between neighbouring
    # bytes of the same colour (xz's delta filter, distance 3; the engine's decoder undoes
    # it) it packs into 22.7 KB instead of 31.0 KB. The header band gains nothing from it.
    preset = 9 | lzma.PRESET_EXTREME
    shaded = [{"id": lzma.FILTER_DELTA, "dist": 3}, {"id": lzma.FILTER_LZMA2, "preset": preset, "pb": 0}]
    plain = [{"id": lzma.FILTER_LZMA2, "preset": preset}]
    for name, width, height, pixel, filters in (("side", 212, 424, side_pixel, shaded),
                                                ("header", 600, 64, header_pixel, plain)):
        data = bmp(width, height, pixel)
        packed = lzma.compress(data, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32, filters=filters)
        with open(os.path.join(out, name + ".bmp.xz"), "wb") as f:
            f.write(packed)
        if "--plain" in sys.argv:
            with open(os.path.join(out, name + ".bmp"), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
