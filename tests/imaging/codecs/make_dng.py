#!/usr/bin/env python3
"""Writes a small DNG: IFD0 holds a 64 x 48 RGB preview, the camera tags and
the EXIF pointer; its sub-directory holds an uncompressed 16-bit RGGB Bayer
mosaic of a smooth colour scene.

    make_dng.py OUT [WIDTH HEIGHT] [--truncate N] [--claim WIDTH HEIGHT]

--truncate cuts the file after N bytes; --claim writes another size into
the mosaic's directory than its data have.
"""
import argparse
import math
import struct
import sys

parser = argparse.ArgumentParser()
parser.add_argument("out")
parser.add_argument("size", nargs="*", type=int, default=[512, 384])
parser.add_argument("--truncate", type=int)
parser.add_argument("--claim", nargs=2, type=int)
options = parser.parse_args()
out = options.out
width, height = options.size
truncate = options.truncate
claimed = tuple(options.claim) if options.claim else (width, height)

BYTE, ASCII, SHORT, LONG, RATIONAL, SRATIONAL = 1, 2, 3, 4, 5, 10
SIZES = {BYTE: 1, ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8, SRATIONAL: 8}


def pack(kind, values):
    if kind == ASCII:
        return values.encode() + b"\0"
    if kind == BYTE:
        return bytes(values)
    if kind == SHORT:
        return struct.pack("<%dH" % len(values), *values)
    if kind == LONG:
        return struct.pack("<%dI" % len(values), *values)
    if kind == RATIONAL:
        return b"".join(struct.pack("<II", n, d) for n, d in values)
    return b"".join(struct.pack("<ii", n, d) for n, d in values)


class Writer:
    def __init__(self):
        self.data = bytearray(b"II*\0\0\0\0\0")

    def align(self):
        if len(self.data) % 2:
            self.data += b"\0"

    def blob(self, raw):
        self.align()
        at = len(self.data)
        self.data += raw
        return at

    def directory(self, entries):
        """entries: (tag, kind, values); values may be a callable of nothing
        giving (kind, count, offset) for pointers resolved earlier."""
        payloads = []
        for tag, kind, values in sorted(entries, key=lambda e: e[0]):
            raw = pack(kind, values)
            count = len(raw) // SIZES[kind]
            if len(raw) <= 4:
                field = raw.ljust(4, b"\0")
            else:
                field = struct.pack("<I", self.blob(raw))
            payloads.append(struct.pack("<HHI", tag, kind, count) + field)
        self.align()
        at = len(self.data)
        self.data += struct.pack("<H", len(payloads)) + b"".join(payloads) + b"\0\0\0\0"
        return at


def scene(x, y):
    """A smooth scene in linear light, 0..1 per channel."""
    u, v = x / width, y / height
    r = 0.15 + 0.7 * u
    g = 0.2 + 0.6 * (0.5 + 0.5 * math.sin(3.1 * v + 1.3 * u))
    b = 0.1 + 0.75 * (1 - u) * v
    return r, g, b


black, white = 256, 16383
mosaic = bytearray()
for y in range(height):
    row = []
    for x in range(width):
        r, g, b = scene(x, y)
        channel = (r if y % 2 == 0 else g) if x % 2 == 0 else (g if y % 2 == 0 else b)
        row.append(black + int(channel * (white - black) * 0.8))
    mosaic += struct.pack("<%dH" % width, *row)

preview = bytearray()
for y in range(48):
    for x in range(64):
        r, g, b = scene(x * width / 64, y * height / 48)
        preview += bytes(int(255 * c ** 0.45) for c in (r, g, b))

w = Writer()
mosaic_at = w.blob(bytes(mosaic))
preview_at = w.blob(bytes(preview))
raw_ifd = w.directory([
    (254, LONG, [0]), (256, LONG, [claimed[0]]), (257, LONG, [claimed[1]]), (258, SHORT, [16]), (259, SHORT, [1]),
    (262, SHORT, [32803]), (273, LONG, [mosaic_at]), (277, SHORT, [1]), (278, LONG, [claimed[1]]),
    (279, LONG, [len(mosaic)]), (284, SHORT, [1]), (33421, SHORT, [2, 2]), (33422, BYTE, [0, 1, 1, 2]),
    (50714, LONG, [black]), (50717, LONG, [white]),
])
exif_ifd = w.directory([
    (33434, RATIONAL, [(1, 125)]), (33437, RATIONAL, [(28, 10)]), (34855, SHORT, [200]),
    (36867, ASCII, "2024:05:06 07:08:09"), (37386, RATIONAL, [(35, 1)]),
])
ifd0 = w.directory([
    (254, LONG, [1]), (256, LONG, [64]), (257, LONG, [48]), (258, SHORT, [8, 8, 8]), (259, SHORT, [1]),
    (262, SHORT, [2]), (271, ASCII, "Folio"), (272, ASCII, "Bayer One"), (273, LONG, [preview_at]),
    (277, SHORT, [3]), (278, LONG, [48]), (279, LONG, [len(preview)]), (284, SHORT, [1]),
    (282, RATIONAL, [(300, 1)]), (283, RATIONAL, [(300, 1)]), (296, SHORT, [2]),
    (305, ASCII, "make_dng"), (330, LONG, [raw_ifd]), (34665, LONG, [exif_ifd]),
    (50706, BYTE, [1, 4, 0, 0]), (50707, BYTE, [1, 1, 0, 0]), (50708, ASCII, "Folio Bayer One"),
    (50721, SRATIONAL, [(10000, 10000), (0, 10000), (0, 10000), (0, 10000), (10000, 10000), (0, 10000),
                        (0, 10000), (0, 10000), (10000, 10000)]),
    (50728, RATIONAL, [(1, 2), (1, 1), (2, 3)]), (50778, SHORT, [21]),
])
w.data[4:8] = struct.pack("<I", ifd0)
data = bytes(w.data)
if truncate is not None:
    data = data[:truncate]
with open(out, "wb") as f:
    f.write(data)
