#!/usr/bin/env python3
# Metafiles of one record kind each, COUNT records that each cover the
# whole of a SIDE x SIDE picture, made into the folder given: what drawing
# each kind of record costs (bench/metafile_op_costs.sh) and how long a
# file of nothing but such records runs (bench/metafile_hostile.sh).
#
#   metafile_records.py OUT_DIR SIDE COUNT [KIND...]
#
# Without KIND, every kind below; "list" prints their names. Fills, lines,
# text, regions, flood fills and gradients; brushes solid, hatched, of a
# bitmap pattern and monochrome; bitmaps copied, stretched, masked, turned,
# keyed and blended; raster operations by class of operands (destination
# alone, pattern, source, all three) and, cycling through all 256 codes,
# with each kind of brush. A record that carries a bitmap of 1 bit as large
# as the picture (8 MB at 8000 x 8000) is written LARGE times at the most,
# one of 24 bits (192 MB) twice.
import os, struct, sys

def rec(kind, body):
    body += b'\0' * (-len(body) % 4)
    return struct.pack('<II', kind, 8 + len(body)) + body

def emf(records, side, handles=8):
    """An EMF of the records on a side x side picture at 96 pixels per inch."""
    frame = struct.pack('<iiii', 0, 0, side * 2540 // 96, side * 2540 // 96)
    body = b''.join(records) + rec(14, struct.pack('<III', 0, 0x10, 0x14))
    header = struct.pack('<iiii', 0, 0, side - 1, side - 1) + frame + b' EMF'
    header += struct.pack('<IIIHHIII', 0x10000, 88 + len(body), len(records) + 2, handles, 0, 0, 0, 0)
    header += struct.pack('<iiii', 1920, 1440, 508, 381)  # the reference device, 96 pixels per inch
    return rec(1, header) + body

EMR_POLYGON16, EMR_SETBKMODE, EMR_SETPOLYFILLMODE, EMR_SETROP2 = 86, 18, 19, 20
EMR_SELECTOBJECT, EMR_CREATEPEN, EMR_CREATEBRUSHINDIRECT = 37, 38, 39
EMR_ELLIPSE, EMR_RECTANGLE, EMR_MOVETOEX, EMR_LINETO = 42, 43, 27, 54
EMR_EXTFLOODFILL, EMR_FILLRGN, EMR_FRAMERGN, EMR_INVERTRGN, EMR_PAINTRGN = 53, 71, 72, 73, 74
EMR_BITBLT, EMR_STRETCHBLT, EMR_MASKBLT, EMR_PLGBLT = 76, 77, 78, 79
EMR_SETDIBITSTODEVICE, EMR_STRETCHDIBITS, EMR_EXTCREATEFONTINDIRECTW, EMR_EXTTEXTOUTW = 80, 81, 82, 84
EMR_CREATEMONOBRUSH, EMR_CREATEDIBPATTERNBRUSHPT, EMR_EXTCREATEPEN = 93, 94, 95
EMR_ALPHABLEND, EMR_TRANSPARENTBLT, EMR_GRADIENTFILL = 114, 116, 118
NULL_PEN = rec(EMR_SELECTOBJECT, struct.pack('<I', 0x80000008))

def select(handle):
    return rec(EMR_SELECTOBJECT, struct.pack('<I', handle))

def brush(handle, color, style=0, hatch=0):
    return [rec(EMR_CREATEBRUSHINDIRECT, struct.pack('<IIII', handle, style, color, hatch)), select(handle)]

def dib(width, height, bits, pixel, colors=()):
    """A BITMAPINFO and its rows, bottom-up; pixel(x, y) the value of a pixel
    (its index below 24 bits, its 0x00RRGGBB at 24 and 32)."""
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, 0, 3780, 3780, len(colors), 0)
    info += b''.join(struct.pack('<I', c) for c in colors)
    stride = (width * bits + 31) // 32 * 4
    rows = []
    for y in range(height - 1, -1, -1):
        if bits == 1:
            row = bytearray(stride)
            for x in range(width):
                if pixel(x, y): row[x // 8] |= 0x80 >> (x % 8)
        elif bits == 8:
            row = bytes(pixel(x, y) for x in range(width)).ljust(stride, b'\0')
        else:
            row = b''.join(struct.pack('<I', pixel(x, y))[:bits // 8] for x in range(width)).ljust(stride, b'\0')
        rows.append(bytes(row))
    return info, b''.join(rows)

def photo(x, y):
    return ((x * 37 + y * 11) % 256) << 16 | ((x * 5 + y * 29) % 256) << 8 | (x * y * 3 + 17) % 256

SMALL = dib(8, 8, 24, photo)
SMALL32 = dib(8, 8, 32, lambda x, y: photo(x, y) & 0x7F7F7F | 0x80000000)
MONO8 = dib(8, 8, 1, lambda x, y: (x + y) % 3 == 0, (0x000000, 0xFFFFFF))

def large_mono(side):
    """A 1-bit bitmap as large as the picture (8 MB at 8000): what a record
    without stretching reads."""
    stride = (side + 31) // 32 * 4
    row_a = bytes([0x5A, 0xC3] * (stride // 2))
    row_b = bytes([0x3C, 0x96] * (stride // 2))
    info = struct.pack('<IiiHHIIiiII', 40, side, side, 1, 1, 0, 0, 3780, 3780, 2, 0) + struct.pack('<II', 0x203040, 0xF0E0D0)
    return info, (row_a + row_b) * (side // 2) + row_a * (side % 2)

def large_colour(side):
    """A 24-bit bitmap as large as the picture (192 MB at 8000), of rows of
    a few patterns."""
    stride = (side * 3 + 3) // 4 * 4
    rows = [bytes((x * 7 + k * 31) % 256 for x in range(stride)) for k in range(4)]
    info = struct.pack('<IiiHHIIiiII', 40, side, side, 1, 24, 0, 0, 3780, 3780, 0, 0)
    return info, b''.join(rows[y % 4] for y in range(side))

def bitblt(kind, side, rop, source=None, src_size=None, bk=0):
    """EMR_BITBLT, EMR_STRETCHBLT, EMR_TRANSPARENTBLT or EMR_ALPHABLEND over the
    whole picture, from source (a BITMAPINFO and its bits) when given."""
    body = struct.pack('<iiii', 0, 0, side - 1, side - 1) + struct.pack('<iiii', 0, 0, side, side)
    body += struct.pack('<Iii', rop, 0, 0) + struct.pack('<ffffff', 1, 0, 0, 1, 0, 0) + struct.pack('<II', bk, 0)
    head = 100 if kind == EMR_BITBLT else 108
    if source is None:
        body += struct.pack('<IIII', 0, 0, 0, 0)
        tail = b''
    else:
        info, bits = source
        body += struct.pack('<IIII', head, len(info), head + len(info), len(bits))
        tail = info + bits
    if kind != EMR_BITBLT:
        w, h = src_size if src_size else struct.unpack_from('<ii', source[0], 4)
        body += struct.pack('<ii', w, abs(h))
    return rec(kind, body + tail)

def stretchdibits(side, rop, source):
    info, bits = source
    w, h = struct.unpack_from('<ii', info, 4)
    body = struct.pack('<iiii', 0, 0, side - 1, side - 1) + struct.pack('<iiiiii', 0, 0, 0, 0, w, abs(h))
    body += struct.pack('<IIIIII', 80, len(info), 80 + len(info), len(bits), 0, rop) + struct.pack('<ii', side, side)
    return rec(EMR_STRETCHDIBITS, body + info + bits)

def setdibits(side, source):
    info, bits = source
    body = struct.pack('<iiii', 0, 0, side - 1, side - 1) + struct.pack('<iiiiii', 0, 0, 0, 0, side, side)
    body += struct.pack('<IIIIIII', 76, len(info), 76 + len(info), len(bits), 0, 0, side)
    return rec(EMR_SETDIBITSTODEVICE, body + info + bits)

def maskblt(side, rop, source, mask):
    info, bits = source
    minfo, mbits = mask
    body = struct.pack('<iiii', 0, 0, side - 1, side - 1) + struct.pack('<iiii', 0, 0, side, side)
    body += struct.pack('<Iii', rop, 0, 0) + struct.pack('<ffffff', 1, 0, 0, 1, 0, 0) + struct.pack('<II', 0, 0)
    at = 128
    body += struct.pack('<IIII', at, len(info), at + len(info), len(bits))
    at += len(info) + len(bits)
    body += struct.pack('<iiIIIII', 0, 0, 0, at, len(minfo), at + len(minfo), len(mbits))
    return rec(EMR_MASKBLT, body + info + bits + minfo + mbits)

def plgblt(side, source):
    info, bits = source
    w, h = struct.unpack_from('<ii', info, 4)
    body = struct.pack('<iiii', 0, 0, side - 1, side - 1)
    # The source's corners onto a square turned by a few degrees that holds the picture.
    body += struct.pack('<iiiiii', -side // 10, 0, side, -side // 10, 0, side + side // 10)
    body += struct.pack('<iiii', 0, 0, w, abs(h)) + struct.pack('<ffffff', 1, 0, 0, 1, 0, 0) + struct.pack('<II', 0, 0)
    body += struct.pack('<IIII', 140, len(info), 140 + len(info), len(bits)) + struct.pack('<iiIIIII', 0, 0, 0, 0, 0, 0, 0)
    return rec(EMR_PLGBLT, body + info + bits)

def pattern_brush(kind, handle, source):
    info, bits = source
    return [rec(kind, struct.pack('<IIIIII', handle, 0, 32, len(info), 32 + len(info), len(bits)) + info + bits),
            select(handle)]

def region(side):
    header = struct.pack('<IIII', 32, 1, 1, 16) + struct.pack('<iiii', 0, 0, side, side)
    data = header + struct.pack('<iiii', 0, 0, side, side)
    return data

def gradient(side, mode):
    corners = [(0, 0, 0xFF, 0x40, 0x00), (side, side, 0x00, 0x80, 0xFF), (0, side, 0x20, 0xFF, 0x20)]
    vertices = b''.join(struct.pack('<iiHHHH', x, y, r << 8, g << 8, b << 8, 0) for x, y, r, g, b in corners)
    objects = struct.pack('<III', 0, 1, 2) if mode == 2 else struct.pack('<II', 0, 1)
    return rec(EMR_GRADIENTFILL, struct.pack('<iiii', 0, 0, side, side) + struct.pack('<III', 3, 1, mode) + vertices + objects)

def glyph(side):
    font = struct.pack('<Ii', 2, -side) + struct.pack('<iiii', 0, 0, 0, 400) + bytes([0, 0, 0, 1, 0, 0, 0, 0])
    font += 'DejaVu Sans'.encode('utf-16-le').ljust(64, b'\0') + b'\0' * (320 - 64)
    return [rec(EMR_EXTCREATEFONTINDIRECTW, font), select(2), rec(EMR_SETBKMODE, struct.pack('<I', 2))]

def text(side):
    body = struct.pack('<iiii', 0, 0, 0, 0) + struct.pack('<Iff', 1, 1, 1)
    body += struct.pack('<iiIII', 0, 0, 1, 76, 0) + struct.pack('<iiii', 0, 0, 0, 0)
    body += struct.pack('<I', 80) + 'W'.encode('utf-16-le') + b'\0\0' + struct.pack('<i', side)
    return rec(EMR_EXTTEXTOUTW, body)

def wide_pen(side):
    return [rec(EMR_EXTCREATEPEN, struct.pack('<IIIII', 3, 0, 0, 0, 0) + struct.pack('<IIIIII', 0x10000 | 0x200, side, 0, 0x3070B0, 0, 0)),
            select(3)]

def polygon16(points):
    body = struct.pack('<iiii', 0, 0, 0, 0) + struct.pack('<I', len(points)) + b''.join(struct.pack('<hh', x, y) for x, y in points)
    return rec(EMR_POLYGON16, body)

def polyline16(points):
    body = struct.pack('<iiii', 0, 0, 0, 0) + struct.pack('<I', len(points)) + b''.join(struct.pack('<hh', x, y) for x, y in points)
    return rec(87, body)

def zigzag(side):
    """A line down and up across the picture, 64 times."""
    return [(side * i // 64, 0 if i % 2 == 0 else side - 1) for i in range(65)]

def ring(side, n):
    """A polygon of n corners round the middle, reaching past the picture's corners."""
    import math
    r = side * 0.75
    return [(int(side / 2 + r * math.cos(2 * math.pi * i / n)), int(side / 2 + r * math.sin(2 * math.pi * i / n))) for i in range(n)]

SRCCOPY, SRCINVERT, SRCAND, SRCPAINT = 0x00CC0020, 0x00660046, 0x008800C6, 0x00EE0086
SRCERASE, NOTSRCCOPY, NOTSRCERASE, MERGECOPY = 0x00440328, 0x00330008, 0x001100A6, 0x00C000CA
MERGEPAINT, PATCOPY, PATPAINT, PATINVERT, DSTINVERT = 0x00BB0226, 0x00F00021, 0x00FB0A09, 0x005A0049, 0x00550009
HATCH = brush(1, 0x2060C0, 2, 5)  # HS_DIAGCROSS
SOLID = brush(1, 0x2060C0)

def rops(side, count, first, make):
    """count records cycling through the 256 ternary codes."""
    return first + [make(((i * 97) % 256) << 16 | 0x0020) for i in range(count)]

# Records that carry a bitmap as large as the picture: a file holds a few.
LARGE = 8

def kinds(side, count):
    big = large_mono(side)
    rng = region(side)
    same = lambda r: [r] * count
    few = lambda r: [r] * min(count, LARGE)
    return {
        # fills
        'rectangle': lambda: SOLID + [NULL_PEN] + same(rec(EMR_RECTANGLE, struct.pack('<iiii', 0, 0, side, side))),
        'ellipse': lambda: SOLID + [NULL_PEN] + same(rec(EMR_ELLIPSE, struct.pack('<iiii', -side // 4, -side // 4, side + side // 4, side + side // 4))),
        'diamond': lambda: SOLID + [NULL_PEN] + same(polygon16([(side // 2, -side // 2), (side + side // 2, side // 2), (side // 2, side + side // 2), (-side // 2, side // 2)])),
        'polygon-256': lambda: SOLID + [NULL_PEN, rec(EMR_SETPOLYFILLMODE, struct.pack('<I', 2))] + same(polygon16(ring(side, 256))),
        'rectangle-xor': lambda: SOLID + [NULL_PEN, rec(EMR_SETROP2, struct.pack('<I', 7))] + same(rec(EMR_RECTANGLE, struct.pack('<iiii', 0, 0, side, side))),
        'rectangle-hatch': lambda: HATCH + [NULL_PEN] + same(rec(EMR_RECTANGLE, struct.pack('<iiii', 0, 0, side, side))),
        'rectangle-pattern': lambda: pattern_brush(EMR_CREATEDIBPATTERNBRUSHPT, 1, SMALL) + [NULL_PEN] + same(rec(EMR_RECTANGLE, struct.pack('<iiii', 0, 0, side, side))),
        'rectangle-mono': lambda: pattern_brush(EMR_CREATEMONOBRUSH, 1, MONO8) + [NULL_PEN] + same(rec(EMR_RECTANGLE, struct.pack('<iiii', 0, 0, side, side))),
        'rectangle-mono-large': lambda: pattern_brush(EMR_CREATEMONOBRUSH, 1, big) + [NULL_PEN] + same(rec(EMR_RECTANGLE, struct.pack('<iiii', 0, 0, side, side))),
        'thin-lines': lambda: [rec(EMR_SELECTOBJECT, struct.pack('<I', 0x80000007))] + same(polyline16(zigzag(side))),
        'wide-line': lambda: wide_pen(side) + [rec(EMR_MOVETOEX, struct.pack('<ii', 0, side // 2))] + [
            rec(EMR_LINETO, struct.pack('<ii', side if i % 2 == 0 else 0, side // 2)) for i in range(count)],
        'text': lambda: glyph(side) + same(text(side)),
        'fillrgn': lambda: brush(1, 0x2060C0) + same(rec(EMR_FILLRGN, struct.pack('<iiii', 0, 0, side, side) + struct.pack('<II', len(rng), 1) + rng)),
        'paintrgn-hatch': lambda: HATCH + same(rec(EMR_PAINTRGN, struct.pack('<iiii', 0, 0, side, side) + struct.pack('<I', len(rng)) + rng)),
        'invertrgn': lambda: same(rec(EMR_INVERTRGN, struct.pack('<iiii', 0, 0, side, side) + struct.pack('<I', len(rng)) + rng)),
        'framergn': lambda: brush(1, 0x2060C0) + same(rec(EMR_FRAMERGN, struct.pack('<iiii', 0, 0, side, side) + struct.pack('<IIii', len(rng), 1, side // 4, side // 4) + rng)),
        'floodfill': lambda: brush(1, 0x2060C0) + same(rec(EMR_EXTFLOODFILL, struct.pack('<iiII', side // 2, side // 2, 0x010203, 0))),
        'gradient-h': lambda: same(gradient(side, 0)),
        'gradient-v': lambda: same(gradient(side, 1)),
        'gradient-triangle': lambda: same(gradient(side, 2)),
        # raster operations without a source
        'patcopy-hatch': lambda: HATCH + same(bitblt(EMR_BITBLT, side, PATCOPY)),
        'patinvert-solid': lambda: SOLID + same(bitblt(EMR_BITBLT, side, PATINVERT)),
        'patinvert-hatch': lambda: HATCH + same(bitblt(EMR_BITBLT, side, PATINVERT)),
        'patinvert-pattern': lambda: pattern_brush(EMR_CREATEDIBPATTERNBRUSHPT, 1, SMALL) + same(bitblt(EMR_BITBLT, side, PATINVERT)),
        'patinvert-mono': lambda: pattern_brush(EMR_CREATEMONOBRUSH, 1, MONO8) + same(bitblt(EMR_BITBLT, side, PATINVERT)),
        'dstinvert': lambda: same(bitblt(EMR_BITBLT, side, DSTINVERT)),
        # bitmaps copied
        'stretchdibits-copy': lambda: same(stretchdibits(side, SRCCOPY, SMALL)),
        'stretchblt-copy': lambda: same(bitblt(EMR_STRETCHBLT, side, SRCCOPY, SMALL)),
        'bitblt-copy-large': lambda: few(bitblt(EMR_BITBLT, side, SRCCOPY, big)),
        'bitblt-copy-large24': lambda: [bitblt(EMR_BITBLT, side, SRCCOPY, large_colour(side))] * min(count, 2),
        'setdibitstodevice': lambda: few(setdibits(side, big)),
        'transparentblt': lambda: same(bitblt(EMR_TRANSPARENTBLT, side, 0x000000, SMALL)),
        'alphablend-constant': lambda: same(bitblt(EMR_ALPHABLEND, side, 0x00800000, SMALL)),
        'alphablend-source': lambda: same(bitblt(EMR_ALPHABLEND, side, 0x01FF0000, SMALL32)),
        'plgblt': lambda: same(plgblt(side, SMALL)),
        'plgblt-large': lambda: few(plgblt(side, big)),
        # raster operations with a source, by class
        'srcinvert-stretch': lambda: same(stretchdibits(side, SRCINVERT, SMALL)),
        'srcinvert-large': lambda: few(bitblt(EMR_BITBLT, side, SRCINVERT, big)),
        'srcand-stretchblt': lambda: same(bitblt(EMR_STRETCHBLT, side, SRCAND, SMALL)),
        'srcpaint': lambda: same(stretchdibits(side, SRCPAINT, SMALL)),
        'srcerase': lambda: same(stretchdibits(side, SRCERASE, SMALL)),
        'notsrccopy': lambda: same(stretchdibits(side, NOTSRCCOPY, SMALL)),
        'notsrcerase': lambda: same(stretchdibits(side, NOTSRCERASE, SMALL)),
        'mergepaint': lambda: same(stretchdibits(side, MERGEPAINT, SMALL)),
        'mergecopy-hatch': lambda: HATCH + same(stretchdibits(side, MERGECOPY, SMALL)),
        'patpaint-pattern': lambda: pattern_brush(EMR_CREATEDIBPATTERNBRUSHPT, 1, SMALL) + same(stretchdibits(side, PATPAINT, SMALL)),
        'maskblt': lambda: SOLID + few(maskblt(side, 0xAACC0020, big, big)),
        'maskblt-hatch': lambda: HATCH + few(maskblt(side, 0x5A660020, big, big)),
        # every code, with each kind of brush
        'ternary-solid': lambda: rops(side, count, SOLID, lambda rop: stretchdibits(side, rop, SMALL)),
        'ternary-hatch': lambda: rops(side, count, HATCH, lambda rop: stretchdibits(side, rop, SMALL)),
        'ternary-pattern': lambda: rops(side, count, pattern_brush(EMR_CREATEDIBPATTERNBRUSHPT, 1, SMALL), lambda rop: bitblt(EMR_STRETCHBLT, side, rop, SMALL)),
        'ternary-mono': lambda: rops(side, min(count, LARGE), pattern_brush(EMR_CREATEMONOBRUSH, 1, MONO8), lambda rop: bitblt(EMR_BITBLT, side, rop, big)),
        'ternary-nosource': lambda: rops(side, count, HATCH, lambda rop: bitblt(EMR_BITBLT, side, rop)),
    }

def main():
    if len(sys.argv) >= 2 and sys.argv[1] == 'list':
        print(' '.join(kinds(8, 1)))
        return
    out, side, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    table = kinds(side, count)
    for name in sys.argv[4:] or table:
        with open(os.path.join(out, name + '.emf'), 'wb') as f:
            f.write(emf(table[name](), side))

main()
