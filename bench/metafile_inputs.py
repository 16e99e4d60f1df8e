#!/usr/bin/env python3
# The metafiles of bench/metafile_costs.sh, made into the folder given.
# Hostile ones, each drawn at the image layer's cap of 8000 x 8000:
#   patinvert.emf      244 bytes: one BitBlt inverting the whole picture with the brush
#   polygon200.emf     one self-crossing polygon of 200 points
#   polygon2000.emf    one of 2000 points (8 KB)
#   rects20000.emf     20 000 whole-picture rectangles (480 KB)
#   rects20000.wmf     the same as a placeable WMF (280 KB)
#   glyphs100000.emf   100 000 glyphs 20 000 pixels high, one a record
#   rects2000.emf      2000 whole-picture rectangles on 5000 x 5000 (48 KB), for the image list
# Sound ones:
#   tiles.emf          a 3008 x 2016 photo drawn as 5922 bitmap tiles of 32 x 32
#   shapes.emf         100 000 small records: shapes, lines and text on 2000 x 1500
#   shapes.wmf         the same as a placeable WMF
import os, random, struct, sys

out = sys.argv[1]
def path(n): return os.path.join(out, n)

CAP = 8000
# The reference device of 96 pixels per inch (1920 x 1440 pixels, 508 x 381 mm).
DEVICE = struct.pack('<ii', 1920, 1440) + struct.pack('<ii', 508, 381)

def rec(kind, body):
    return struct.pack('<II', kind, 8 + len(body)) + body

def emf(records, side_w, side_h, handles=4):
    """An EMF of the records whose frame is side_w x side_h pixels at 96 per inch."""
    frame = struct.pack('<iiii', 0, 0, side_w * 2540 // 96, side_h * 2540 // 96)
    body = b''.join(records) + rec(14, struct.pack('<III', 0, 0x10, 0x14))
    header = struct.pack('<iiii', 0, 0, side_w - 1, side_h - 1) + frame + b' EMF'
    header += struct.pack('<IIIHHIII', 0x10000, 88 + len(body), len(records) + 2, handles, 0, 0, 0, 0) + DEVICE
    return rec(1, header) + body

def brush(index, color):
    return [rec(39, struct.pack('<IIII', index, 0, color, 0)), rec(37, struct.pack('<I', index))]

NULL_PEN = rec(37, struct.pack('<I', 0x80000008))

def rectangle(l, t, r, b):
    return rec(43, struct.pack('<iiii', l, t, r, b))

def polygon16(points):
    body = struct.pack('<iiii', 0, 0, 0, 0) + struct.pack('<I', len(points))
    body += b''.join(struct.pack('<hh', x, y) for x, y in points)
    return rec(86, body + b'\0' * (-len(body) % 4))

def zigzag(n, side):
    """n points between the top and the bottom, each edge crossing the next ones."""
    step = side / (n // 2 + 8)
    points = []
    for j in range(n // 2):
        points.append((int(j * step), 0))
        points.append((int(j * step + side / 4), side))
    return points

def write(name, data):
    open(path(name), 'wb').write(data)

# ---------------------------------------------------------------- hostile
bitblt = struct.pack('<iiii', 0, 0, CAP - 1, CAP - 1) + struct.pack('<iiii', 0, 0, CAP, CAP)
bitblt += struct.pack('<I', 0x005A0049) + struct.pack('<ii', 0, 0)  # PATINVERT, no source
bitblt += struct.pack('<ffffff', 1, 0, 0, 1, 0, 0) + struct.pack('<IIIIII', 0, 0, 0, 0, 0, 0)
write('patinvert.emf', emf(brush(1, 0x00FF8040) + [rec(76, bitblt)], CAP, CAP))
assert os.path.getsize(path('patinvert.emf')) == 244

for n in (200, 2000):
    write('polygon%d.emf' % n, emf(brush(1, 0x00203080) + [polygon16(zigzag(n, CAP))], CAP, CAP))

write('rects20000.emf', emf([rectangle(0, 0, CAP, CAP)] * 20000, CAP, CAP))
write('rects2000.emf', emf([rectangle(0, 0, 5000, 5000)] * 2000, 5000, 5000))

def wmf(records, width, height, inch=96):
    """A placeable WMF of 16-bit records (function, words)."""
    parts = []
    largest = 3
    for function, words in records:
        size = 3 + len(words)
        largest = max(largest, size)
        parts.append(struct.pack('<IH', size, function) + b''.join(struct.pack('<H', w & 0xFFFF) for w in words))
    body = b''.join(parts) + struct.pack('<IH', 3, 0)
    placeable = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, 0, 0, width, height, inch, 0)
    checksum = 0
    for i in range(0, 20, 2): checksum ^= struct.unpack('<H', placeable[i:i + 2])[0]
    placeable += struct.pack('<H', checksum)
    header = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(body)) // 2, 2, largest, 0)
    return placeable + header + body

write('rects20000.wmf', wmf([(0x020C, [20000, 20000]), (0x041B, [20000, 20000, 0, 0])] +
                            [(0x041B, [20000, 20000, 0, 0])] * 19999, CAP, CAP))

font = struct.pack('<Ii', 2, -20000) + struct.pack('<iiii', 0, 0, 0, 400) + bytes([0, 0, 0, 1, 0, 0, 0, 0])
font += 'Arial'.encode('utf-16-le').ljust(64, b'\0') + b'\0' * (320 - 64)
text = [rec(82, font), rec(37, struct.pack('<I', 2)), rec(18, struct.pack('<I', 1))]  # transparent background
for i in range(100000):
    body = struct.pack('<iiii', 0, 0, 0, 0) + struct.pack('<Iff', 1, 1, 1)
    body += struct.pack('<iiIII', (i * 37) % CAP - 4000, -4000, 1, 76, 0) + struct.pack('<iiii', 0, 0, 0, 0)
    body += struct.pack('<I', 80) + 'W'.encode('utf-16-le') + b'\0\0' + struct.pack('<i', 12000)
    text.append(rec(84, body))
write('glyphs100000.emf', emf(text, CAP, CAP))

# ---------------------------------------------------------------- sound
r = random.Random(7)

def dib24(w, h, pixel):
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, 0, 3780, 3780, 0, 0)
    stride = (w * 3 + 3) & ~3
    rows = b''.join(b''.join(pixel(x, h - 1 - y) for x in range(w)).ljust(stride, b'\0') for y in range(h))
    return info, rows

def stretchdibits(x, y, w, h, info, bits):
    off = 80
    body = struct.pack('<iiii', x, y, x + w - 1, y + h - 1) + struct.pack('<iiiiii', x, y, 0, 0, w, h)
    body += struct.pack('<IIIIIIii', off, len(info), off + len(info), len(bits), 0, 0x00CC0020, w, h)
    return rec(81, body + info + bits)

tiles = []
TILE = 32
for ty in range(63):
    for tx in range(94):
        def pixel(x, y, tx=tx, ty=ty):
            gx, gy = tx * TILE + x, ty * TILE + y
            return bytes(((gx * 7 + gy) // 13 % 256, (gy * 3) // 8 % 256, (gx + gy * 5 + r.randrange(16)) // 12 % 256))
        info, bits = dib24(TILE, TILE, pixel)
        tiles.append(stretchdibits(tx * TILE, ty * TILE, TILE, TILE, info, bits))
write('tiles.emf', emf(tiles, 94 * TILE, 63 * TILE))

W, H = 2000, 1500
records, wrecords = [NULL_PEN], [(0x02FA, [5, 0, 0, 0, 0]), (0x012D, [0])]
font = struct.pack('<Ii', 3, -14) + struct.pack('<iiii', 0, 0, 0, 400) + bytes([0, 0, 0, 1, 0, 0, 0, 0])
font += 'Arial'.encode('utf-16-le').ljust(64, b'\0') + b'\0' * (320 - 64)
records += [rec(82, font), rec(37, struct.pack('<I', 3)), rec(18, struct.pack('<I', 1))]
count = 0
while count < 100000:
    x, y = r.randrange(W - 40), r.randrange(H - 40)
    color = r.randrange(1 << 24)
    kind = r.randrange(4)
    records += brush(1, color)
    wrecords += [(0x02FC, [0, color & 0xFFFF, color >> 16, 0]), (0x012D, [1])]
    if kind == 0:
        records.append(rectangle(x, y, x + r.randrange(3, 30), y + r.randrange(3, 30)))
        wrecords.append((0x041B, [y + 20, x + 25, y, x]))
    elif kind == 1:
        records.append(rec(42, struct.pack('<iiii', x, y, x + r.randrange(3, 30), y + r.randrange(3, 30))))
        wrecords.append((0x0418, [y + 18, x + 22, y, x]))
    elif kind == 2:
        pts = [(x + r.randrange(40), y + r.randrange(40)) for _ in range(r.randrange(3, 9))]
        records.append(polygon16(pts))
        wrecords.append((0x0324, [len(pts)] + [v for p in pts for v in p]))
    else:
        body = struct.pack('<iiii', 0, 0, 0, 0) + struct.pack('<Iff', 1, 1, 1)
        body += struct.pack('<iiIII', x, y + 14, 4, 76, 0) + struct.pack('<iiii', 0, 0, 0, 0)
        body += struct.pack('<I', 84) + 'Text'.encode('utf-16-le') + struct.pack('<iiii', 8, 8, 8, 8)
        records.append(rec(84, body))
        wrecords.append((0x0521, [4, 0x6554, 0x7478, y + 14, x]))
    records.append(rec(40, struct.pack('<I', 1)))
    wrecords.append((0x01F0, [1]))
    count += 4
write('shapes.emf', emf(records, W, H))
write('shapes.wmf', wmf([(0x020C, [H, W])] + wrecords, W, H))
