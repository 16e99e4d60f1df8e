#!/usr/bin/env python3
# TIFF pages whose strips or tiles share data, made into the folder given
# (cjpeg makes the JPEG data):
#   jpeg-tables.tif     JPEG strips (20,000 of 8 rows) under 10.5 MB of
#                       JPEG tables (comment segments before the tables)
#   jpeg-tables-dht.tif the same under 10.5 MB of Huffman tables defined
#                       again and again
#   jpeg-tiles.tif      JPEG tiles (5,000 of 16 x 16) under 10.5 MB of tables
#   old-jpeg.tif        an old-style JPEG page of 5,000 strips after a
#                       10.5 MB header (comment segments)
#   old-jpeg-app.tif    the same, the header's bulk in APP1 segments
#   zero-counts.tif     60,000 one-row Deflate strips over 20 MB, every byte
#                       count 0
#   zero-last.tif       the same, only the last strip's count 0
#   zero-reversed.tif   the same, the strips stored last first
#   zero-tiles.tif      2,500 Deflate tiles of 64 x 64 over 20 MB, counts 0
#   zero-planes.tif     RGB in separate planes, 3 x 20,000 one-row strips,
#                       counts 0
# and beside each, NAME-sound.tif: the same picture stored plainly (small
# tables, true byte counts), whose decode the other's must equal.
#
#   tiff_shared_inputs.py FOLDER [SCALE]
# SCALE (default 1) divides the counts of strips and tiles and the size of
# the shared data, for quick runs.
import os, random, struct, subprocess, sys, zlib

folder = sys.argv[1]
scale = int(sys.argv[2]) if len(sys.argv) > 2 else 1
os.makedirs(folder, exist_ok=True)
random.seed(5)


def path(name):
    return os.path.join(folder, name)


# ---------------------------------------------------------------- TIFF
SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 7: 1}
FORMATS = {1: 'B', 2: 'B', 3: 'H', 4: 'I', 7: 'B'}


def tiff(name, entries, blocks, order=None):
    """One little-endian page of entries (tag, type, values) and the blocks
    of data, stored after the directory in the order given (indexes; all in
    turn by default). A value may be a function of the blocks' offsets and
    lengths (by index) that gives the values."""
    entries = sorted(entries, key=lambda entry: entry[0])
    order = list(range(len(blocks))) if order is None else order

    def layout(offsets, lengths):
        directory = struct.pack('<H', len(entries))
        extra = bytearray()
        extra_at = 8 + 2 + 12 * len(entries) + 4
        for tag, typ, vals in entries:
            raw, count = values_of(vals, typ, offsets, lengths)
            if len(raw) <= 4:
                directory += struct.pack('<HHI', tag, typ, count) + raw.ljust(4, b'\0')
            else:
                directory += struct.pack('<HHII', tag, typ, count, extra_at + len(extra))
                extra += raw + (b'\0' if len(raw) % 2 else b'')
        return directory + struct.pack('<I', 0) + extra

    def values_of(vals, typ, offsets, lengths):
        vals = vals(offsets, lengths) if callable(vals) else vals
        if isinstance(vals, (bytes, bytearray)):
            return bytes(vals), len(vals)
        return b''.join(struct.pack('<' + FORMATS[typ], v) for v in vals), len(vals)

    lengths = [len(b) for b in blocks]
    head = layout([0] * len(blocks), lengths)
    offsets, at = [0] * len(blocks), 8 + len(head)
    for i in order:
        offsets[i] = at
        at += lengths[i]
    head = layout(offsets, lengths)
    with open(path(name), 'wb') as out:
        out.write(b'II*\0' + struct.pack('<I', 8) + head)
        for i in order:
            out.write(blocks[i])


def strip_offsets(offsets, lengths):
    return offsets


def byte_counts(rule):
    def counts(offsets, lengths):
        if rule == 'zero':
            return [0] * len(lengths)
        if rule == 'last':
            return lengths[:-1] + [0]
        return lengths
    return counts


# ---------------------------------------------------------------- JPEG
def segments(jpeg):
    """The marker segments of a JPEG up to its scan header, the scan header,
    and the coded data split at its restart markers."""
    at = 2
    found = []
    while True:
        code = jpeg[at + 1]
        length = struct.unpack('>H', jpeg[at + 2:at + 4])[0]
        found.append((code, jpeg[at:at + 2 + length]))
        at += 2 + length
        if code == 0xDA:
            break
    data = jpeg[at:jpeg.rindex(b'\xff\xd9')]
    intervals, start, i = [], 0, 0
    while i < len(data) - 1:
        if data[i] == 0xFF and 0xD0 <= data[i + 1] <= 0xD7:
            intervals.append(data[start:i])
            start = i + 2
            i += 2
        else:
            i += 1
    intervals.append(data[start:])
    return found, intervals


def gray_jpeg(width, height, restart_rows):
    pgm = path('source.pgm')
    with open(pgm, 'wb') as out:
        out.write(b'P5\n%d %d\n255\n' % (width, height))
        for y in range(height):
            out.write(bytes((x * 7 + y * 3 + random.randint(0, 40)) & 0xFF for x in range(width)))
    jpeg = subprocess.run(['cjpeg', '-grayscale', '-quality', '85', '-restart', str(restart_rows), pgm],
                          check=True, capture_output=True).stdout
    os.remove(pgm)
    return jpeg


def sof_of(found, height):
    sof = [s for c, s in found if c == 0xC0][0]
    return sof[:5] + struct.pack('>H', height) + sof[7:]


def padding(marker, total):
    """Segments of marker holding total bytes in all."""
    out = bytearray()
    while len(out) < total:
        out += bytes([0xFF, marker]) + struct.pack('>H', 65535) + bytes(65533)
    return bytes(out)


def repeated(segment, total):
    return segment * max(total // len(segment), 1)


def jpeg_pages(strips, rows, width, bulk, name, tiled, bulk_kind):
    # A JPEG holds at most 65,500 rows: its intervals are taken in turn again
    # for the strips beyond.
    jpeg = gray_jpeg(width, min(strips, 64000 // rows) * rows, rows // 8)
    found, intervals = segments(jpeg)
    intervals = [intervals[i % len(intervals)] for i in range(strips)]
    tables = b''.join(s for c, s in found if c in (0xDB, 0xC4))
    dht = b''.join(s for c, s in found if c == 0xC4)
    sos = [s for c, s in found if c == 0xDA][0]
    head = b'\xff\xd8' + sof_of(found, rows) + sos
    blocks = [head + data + b'\xff\xd9' for data in intervals]
    place = [(322, 3, [width]), (323, 3, [rows]), (324, 4, strip_offsets), (325, 4, byte_counts('true'))] \
        if tiled else [(278, 3, [rows]), (273, 4, strip_offsets), (279, 4, byte_counts('true'))]
    common = [(256, 3, [width]), (257, 4, [strips * rows]), (258, 3, [8]), (259, 3, [7]), (262, 3, [1]),
              (277, 3, [1])] + place
    big = padding(0xFE, bulk) + tables if bulk_kind == 'com' else repeated(dht, bulk) + tables
    tiff(name + '.tif', common + [(347, 7, b'\xff\xd8' + big + b'\xff\xd9')], blocks)
    tiff(name + '-sound.tif', common + [(347, 7, b'\xff\xd8' + tables + b'\xff\xd9')], blocks)


def old_jpeg_pages(strips, rows, width, bulk, name, marker):
    jpeg = gray_jpeg(width, strips * rows, rows // 8)
    found, intervals = segments(jpeg)
    kept = b''.join(s for c, s in found if c in (0xDB, 0xC0, 0xC4))
    sos = [s for c, s in found if c == 0xDA][0]
    # The header is block 0, the strips the blocks after it.
    strips_data = [sos + intervals[0]] + intervals[1:]
    for header, suffix in ((b'\xff\xd8' + padding(marker, bulk) + kept, ''), (b'\xff\xd8' + kept, '-sound')):
        entries = [(256, 3, [width]), (257, 4, [strips * rows]), (258, 3, [8]), (259, 3, [6]), (262, 3, [1]),
                   (277, 3, [1]), (278, 3, [rows]), (273, 4, lambda o, n: o[1:]), (279, 4, lambda o, n: n[1:]),
                   (512, 3, [1]), (513, 4, lambda o, n: [o[0]]), (514, 4, lambda o, n: [n[0]])]
        tiff(name + suffix + '.tif', entries, [header] + strips_data)


# ---------------------------------------------------------------- Deflate
def noise_rows(width, height):
    return [random.randbytes(width) for _ in range(height)]


def deflate_strips(name, width, height, rule, reverse=False):
    blocks = [zlib.compress(row, 1) for row in noise_rows(width, height)]
    order = list(reversed(range(len(blocks)))) if reverse else None
    for counts, suffix in ((rule, ''), ('true', '-sound')):
        entries = [(256, 3, [width]), (257, 4, [height]), (258, 3, [8]), (259, 3, [8]), (262, 3, [1]),
                   (277, 3, [1]), (278, 3, [1]), (273, 4, strip_offsets), (279, 4, byte_counts(counts))]
        tiff(name + suffix + '.tif', entries, blocks, order)


def deflate_tiles(name, tile, across, down):
    width, height = tile * across, tile * down
    rows = noise_rows(width, height)
    blocks = []
    for ty in range(down):
        for tx in range(across):
            data = b''.join(rows[ty * tile + y][tx * tile:(tx + 1) * tile] for y in range(tile))
            blocks.append(zlib.compress(data, 1))
    for counts, suffix in (('zero', ''), ('true', '-sound')):
        entries = [(256, 3, [width]), (257, 4, [height]), (258, 3, [8]), (259, 3, [8]), (262, 3, [1]),
                   (277, 3, [1]), (322, 3, [tile]), (323, 3, [tile]), (324, 4, strip_offsets),
                   (325, 4, byte_counts(counts))]
        tiff(name + suffix + '.tif', entries, blocks)


def deflate_planes(name, width, height):
    blocks = [zlib.compress(row, 1) for _ in range(3) for row in noise_rows(width, height)]
    for counts, suffix in (('zero', ''), ('true', '-sound')):
        entries = [(256, 3, [width]), (257, 4, [height]), (258, 3, [8, 8, 8]), (259, 3, [8]), (262, 3, [2]),
                   (277, 3, [3]), (278, 3, [1]), (284, 3, [2]), (273, 4, strip_offsets),
                   (279, 4, byte_counts(counts))]
        tiff(name + suffix + '.tif', entries, blocks)


def scaled(count):
    return max(count // scale, 2)


bulk = 10_500_000 // scale
jpeg_pages(scaled(20000), 8, 16, bulk, 'jpeg-tables', False, 'com')
jpeg_pages(scaled(20000), 8, 16, bulk, 'jpeg-tables-dht', False, 'dht')
jpeg_pages(scaled(5000), 16, 16, bulk, 'jpeg-tiles', True, 'com')
old_jpeg_pages(scaled(5000), 8, 16, bulk, 'old-jpeg', 0xFE)
old_jpeg_pages(scaled(5000), 8, 16, bulk, 'old-jpeg-app', 0xE1)
deflate_strips('zero-counts', 333, scaled(60000), 'zero')
deflate_strips('zero-last', 333, scaled(60000), 'last')
deflate_strips('zero-reversed', 333, scaled(60000), 'zero', reverse=True)
deflate_tiles('zero-tiles', 64, 50, scaled(50))
deflate_planes('zero-planes', 333, scaled(20000))
