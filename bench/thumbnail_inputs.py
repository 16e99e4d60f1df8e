#!/usr/bin/env python3
# Pictures whose rows in the image list a reader beside the image layer
# (Qt's, libpng and libtiff under it) would take far longer or hold far more
# to read than the run does, made into the folder given:
#   text-before.png     64 x 64 with 24 zTXt chunks before its data, each inflating to 7.9 MB
#   text-after.png      the same chunks after its data, which the run passes over
#   itxt-after.png      compressed iTXt chunks after its data
#   comments.gif        64 x 64 with 2000 comment blocks of 255 bytes before its picture
#   shared-tables.tif   256 x 65536 JPEG in 8192 strips of 8 rows, one scan for all, under
#                       64 KB of shared tables (a comment among them)
import os, struct, subprocess, sys, zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frame_inputs import ifd_bytes

out = sys.argv[1]
def path(n): return os.path.join(out, n)

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

def png(side, before, after):
    raw = b''.join(b'\0' + bytes(v for x in range(side) for v in (x * 4 % 256, y * 4 % 256, 128)) for y in range(side))
    ihdr = struct.pack('>IIBBBBB', side, side, 8, 2, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + b''.join(before) + chunk(b'IDAT', zlib.compress(raw)) +
            b''.join(after) + chunk(b'IEND', b''))

text = zlib.compress(b'a' * 7900000, 9)
ztxt = [chunk(b'zTXt', b'Comment%d\0\0' % i + text) for i in range(24)]
itxt = [chunk(b'iTXt', b'Comment%d\0\1\0\0\0' % i + text) for i in range(24)]
open(path('text-before.png'), 'wb').write(png(64, ztxt, []))
open(path('text-after.png'), 'wb').write(png(64, [], ztxt))
open(path('itxt-after.png'), 'wb').write(png(64, [], itxt))

# A GIF: comment blocks, then one 64 x 64 picture of colour 0, coded with
# 9-bit codes (a clear code every 250 so that they stay 9 bits).
def lzw_zeros(n):
    codes = [256]
    for i in range(n):
        if i and i % 250 == 0: codes.append(256)
        codes.append(0)
    codes.append(257)
    acc = nbits = 0
    data = bytearray()
    for c in codes:
        acc |= c << nbits; nbits += 9
        while nbits >= 8:
            data.append(acc & 255); acc >>= 8; nbits -= 8
    if nbits: data.append(acc & 255)
    blocks = b''.join(bytes([len(data[i:i + 255])]) + bytes(data[i:i + 255]) for i in range(0, len(data), 255))
    return b'\x08' + blocks + b'\0'
comment = b'!\xfe\xff' + b'c' * 255 + b'\0'
gif = b'GIF89a' + struct.pack('<HH', 64, 64) + b'\xf0\0\0' + b'\0\0\0\xff\xff\xff' + b'\0' * 42
gif += comment * 2000
gif += b',' + struct.pack('<HHHH', 0, 0, 64, 64) + b'\0' + lzw_zeros(64 * 64) + b';'
open(path('comments.gif'), 'wb').write(gif)

# A JPEG TIFF (compression 7) whose strips all hold one scan of 256 x 8 and
# whose JPEGTables carry the tables and a 64 KB comment.
w, rows, strip_rows = 256, 65536, 8
open(path('band.ppm'), 'wb').write(b'P6 %d %d 255\n' % (w, strip_rows) + bytes(range(256)) * (w * strip_rows * 3 // 256))
subprocess.run(['cjpeg', '-quality', '80', '-sample', '1x1', '-outfile', path('band.jpg'), path('band.ppm')], check=True)
band = open(path('band.jpg'), 'rb').read()
os.remove(path('band.ppm')); os.remove(path('band.jpg'))
def segments(jpeg):
    at, found = 2, []
    while True:
        marker = jpeg[at + 1]
        length = struct.unpack('>H', jpeg[at + 2:at + 4])[0]
        found.append((marker, jpeg[at:at + 2 + length]))
        if marker == 0xDA: return found, jpeg[at:]
        at += 2 + length
found, scan = segments(band)
tables = b'\xff\xd8' + b''.join(s for m, s in found if m in (0xDB, 0xC4))
tables += b'\xff\xfe' + struct.pack('>H', 65533) + b'c' * 65531 + b'\xff\xd9'
strip = b'\xff\xd8' + b''.join(s for m, s in found if m == 0xC0) + scan
strips = rows // strip_rows
def make_tiff(data_at):
    entries = [(256, 4, [w]), (257, 4, [rows]), (258, 3, [8, 8, 8]), (259, 3, [7]), (262, 3, [6]),
               (273, 4, [data_at] * strips), (277, 3, [3]), (278, 4, [strip_rows]),
               (279, 4, [len(strip)] * strips), (284, 3, [1]), (347, 7, tables), (530, 3, [1, 1])]
    return b'II*\0' + struct.pack('<I', 8) + ifd_bytes(entries, 0, 8)
data_at = len(make_tiff(0)) + 16
open(path('shared-tables.tif'), 'wb').write(make_tiff(data_at).ljust(data_at, b'\0') + strip)
