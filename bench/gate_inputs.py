#!/usr/bin/env python3
# The pictures of bench/convert_run_gate.sh, made into the folder given:
# each claims, in an inner header or through what it asks its reader to do,
# far more than its bytes hold.
#   exif-thumb.jpg      a 64 x 48 photo whose EXIF thumbnail's JPEG data claim 40000 x 40000
#   jpeg-strip.tif      JPEG data of a 16 x 16 TIFF page's strip claiming 40000 x 40000
#   jpeg-tile.tif       the same in a tile
#   jpeg-fragment.dcm   a DICOM JPEG fragment claiming 40000 x 40000
#   screen2.gif         two one-pixel frames on an 11585 x 11585 screen (85 bytes)
#   screen2-[0-4].gif   five of them
#   screen64.gif        64 such frames
#   layer.psd           a 1 x 1 canvas with a 20000 x 20000 layer
#   comps300.j2k        JPEG 2000 of 2000 x 2000 with 300 components
#   interlaced-rgba.png an interlaced RGBA PNG of 13000 x 13000
#   float.wdp           an HD Photo of float samples, 10000 x 10000
#   shared-pages.tif    200 pages of 14000 x 14000 on one shared 190 KB strip
#   records.emf         200 records each drawing an 8000 x 8000 bitmap
#   annotated.tif       a one-pixel TIFF whose annotations hold 8 pictures of 8000 x 8000
#   g4-shared.tif       an 8000 x 8000 white Group 4 page of 1000 strips on one 4-byte strip
#   claim65500.jpg      an 18 KB JPEG claiming 65500 x 65500
#   prog694.jpg         a progressive JPEG of 694 scans claiming 22400 x 22400
#   sound.jpg           a sound 200 x 150 photo
import os, random, struct, subprocess, sys, zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frame_inputs import gif, ifd_bytes, shared_pages

out = sys.argv[1]
which = ['j2k', 'hdp', 'prog', 'png']
def path(n): return os.path.join(out, n)
def run(cmd): subprocess.run(cmd, shell=True, check=True, cwd=out)

def ppm(w, h, rgb=True):
    import random
    r = random.Random(7)
    n = w * h * (3 if rgb else 1)
    data = bytes(r.randrange(256) for _ in range(n))
    return (b'P6' if rgb else b'P5') + b' %d %d 255\n' % (w, h) + data

def cjpeg(w, h, name, extra='', rgb=True):
    open(path('tmp.ppm'), 'wb').write(ppm(w, h, rgb))
    run('cjpeg -quality 90 %s -outfile %s tmp.ppm' % (extra, name))
    return open(path(name), 'rb').read()

def set_frame_size(jpeg, width, height):
    data = bytearray(jpeg)
    at = 2
    while data[at + 1] not in (0xC0, 0xC1, 0xC2):
        at += 2 + int.from_bytes(data[at + 2:at + 4], 'big')
    data[at + 5:at + 9] = height.to_bytes(2, 'big') + width.to_bytes(2, 'big')
    return bytes(data)

# ---------------------------------------------------------------- TIFF
def tiff_one(entries_fn):
    # entries_fn(data_offset) -> (entries, data); single IFD at 8
    data_at = 4096
    entries, data = entries_fn(data_at)
    ifd = ifd_bytes(entries, 0, 8)
    assert 8 + len(ifd) <= data_at
    return (b'II*\0' + struct.pack('<I', 8) + ifd).ljust(data_at, b'\0') + data

tiny = cjpeg(16, 16, 'tiny.jpg')
claim40k = set_frame_size(tiny, 40000, 40000)

# JPEG data of a 16 x 16 TIFF page (a strip, and a tile) claiming 40000 x 40000
def jpeg_tiff(tiled):
    def make(at):
        e = [(256, 4, [16]), (257, 4, [16]), (258, 3, [8, 8, 8]), (259, 3, [7]), (262, 3, [2]), (277, 3, [3])]
        if tiled:
            e += [(322, 4, [16]), (323, 4, [16]), (324, 4, [at]), (325, 4, [len(claim40k)])]
        else:
            e += [(273, 4, [at]), (278, 4, [16]), (279, 4, [len(claim40k)])]
        return e, claim40k
    return tiff_one(make)
open(path('jpeg-strip.tif'), 'wb').write(jpeg_tiff(False))
open(path('jpeg-tile.tif'), 'wb').write(jpeg_tiff(True))

# 200 pages of 14000 x 14000 grey on one shared deflate strip of zeros
open(path('shared-pages.tif'), 'wb').write(shared_pages(200, 14000))

# An 8000 x 8000 white Group 4 page whose 1000 strips all point at one 4-byte strip
def g4_shared():
    strip = bytes([0xFF, 0x00, 0x10, 0x01])  # 8 rows of V0, then EOFB
    def make(at):
        offsets = [at] * 1000
        counts = [4] * 1000
        return [(256, 4, [8000]), (257, 4, [8000]), (258, 3, [1]), (259, 3, [4]), (262, 3, [0]),
                (273, 4, offsets), (277, 3, [1]), (278, 4, [8]), (279, 4, counts)], strip
    # out-of-line arrays need room: place data far enough
    data_at = 16384
    entries, data = make(data_at)
    ifd = ifd_bytes(entries, 0, 8)
    return (b'II*\0' + struct.pack('<I', 8) + ifd).ljust(data_at, b'\0') + data
open(path('g4-shared.tif'), 'wb').write(g4_shared())

# A one-pixel TIFF whose annotation tag holds 8 embedded pictures (RLE8 DIBs claiming 16000 x 16000)
def annotated():
    def named(name, data):
        return name.ljust(8, b'\0')[:8] + struct.pack('<I', len(data)) + data
    dib = struct.pack('<IiiHHIIiiII', 40, 8000, 8000, 1, 8, 1, 2, 0, 0, 2, 0) + b'\0' * 8 + b'\x00\x01'
    block = struct.pack('<II', 0, 1)
    for _ in range(8):
        attrib = struct.pack('<I', 1) + b'\0' * 160
        block += struct.pack('<II', 5, len(attrib)) + attrib
        blk = named(b'OiDIB', dib)
        block += struct.pack('<II', 6, len(blk)) + blk
    def make(at):
        return [(256, 4, [1]), (257, 4, [1]), (258, 3, [8]), (259, 3, [1]), (262, 3, [1]), (273, 4, [at]),
                (277, 3, [1]), (278, 4, [1]), (279, 4, [1]), (32932, 1, block)], b'\x80'
    return tiff_one(make)
open(path('annotated.tif'), 'wb').write(annotated())

# ---------------------------------------------------------------- EXIF thumbnail
def exif_thumbnail(claim):
    thumb = set_frame_size(tiny, claim, claim)
    # TIFF structure inside APP1: IFD0 (1 entry) -> IFD1 (compression 6, JPEG at/length)
    ifd0_at = 8
    ifd0 = ifd_bytes([(274, 3, [1])], 0, ifd0_at)
    ifd1_at = ifd0_at + len(ifd0)
    ifd1_len = len(ifd_bytes([(259, 3, [6]), (513, 4, [0]), (514, 4, [0])], 0, ifd1_at))
    thumb_at = ifd1_at + ifd1_len
    ifd0 = ifd_bytes([(274, 3, [1])], ifd1_at, ifd0_at)
    ifd1 = ifd_bytes([(259, 3, [6]), (513, 4, [thumb_at]), (514, 4, [len(thumb)])], 0, ifd1_at)
    tiff = b'II*\0' + struct.pack('<I', ifd0_at) + ifd0 + ifd1 + thumb
    payload = b'Exif\0\0' + tiff
    app1 = b'\xFF\xE1' + struct.pack('>H', len(payload) + 2) + payload
    base = cjpeg(64, 48, 'base.jpg')
    return base[:2] + app1 + base[2:]
open(path('exif-thumb.jpg'), 'wb').write(exif_thumbnail(40000))

# ---------------------------------------------------------------- DICOM
def dicom_jpeg():
    def el(group, elem, vr, value):
        if vr in (b'OB', b'OW', b'SQ', b'UN', b'UT'):
            return struct.pack('<HH', group, elem) + vr + b'\0\0' + struct.pack('<I', len(value)) + value
        return struct.pack('<HH', group, elem) + vr + struct.pack('<H', len(value)) + value
    def ui(s):
        b = s.encode(); return b + (b'\0' if len(b) % 2 else b'')
    ts = ui('1.2.840.10008.1.2.4.50')
    meta = el(2, 1, b'OB', b'\0\1') + el(2, 2, b'UI', ui('1.2.840.10008.5.1.4.1.1.7')) + \
        el(2, 3, b'UI', ui('1.2.3.4')) + el(2, 0x10, b'UI', ts)
    meta = el(2, 0, b'UL', struct.pack('<I', len(meta))) + meta
    frag = claim40k + (b'\0' if len(claim40k) % 2 else b'')
    ds = el(0x28, 2, b'US', struct.pack('<H', 3)) + el(0x28, 4, b'CS', b'RGB ') + \
        el(0x28, 0x10, b'US', struct.pack('<H', 16)) + el(0x28, 0x11, b'US', struct.pack('<H', 16)) + \
        el(0x28, 0x100, b'US', struct.pack('<H', 8)) + el(0x28, 0x101, b'US', struct.pack('<H', 8)) + \
        el(0x28, 0x102, b'US', struct.pack('<H', 7)) + el(0x28, 0x103, b'US', struct.pack('<H', 0))
    pixel = struct.pack('<HH', 0x7FE0, 0x10) + b'OB\0\0' + struct.pack('<I', 0xFFFFFFFF)
    pixel += struct.pack('<HHI', 0xFFFE, 0xE000, 0)
    pixel += struct.pack('<HHI', 0xFFFE, 0xE000, len(frag)) + frag
    pixel += struct.pack('<HHI', 0xFFFE, 0xE0DD, 0)
    return b'\0' * 128 + b'DICM' + meta + ds + pixel
open(path('jpeg-fragment.dcm'), 'wb').write(dicom_jpeg())

# ---------------------------------------------------------------- GIF
open(path('screen2.gif'), 'wb').write(gif(11585, 11585, 2))
open(path('screen64.gif'), 'wb').write(gif(11585, 11585, 64))
for i in range(5):
    open(path('screen2-%d.gif' % i), 'wb').write(gif(11585, 11585, 2))

# ---------------------------------------------------------------- PSD
def psd_layer(side):
    z = zlib.compressobj(9)
    row = bytes(side)
    parts = []
    left = side
    while left:
        k = min(left, 2048); parts.append(z.compress(row * k)); left -= k
    parts.append(z.flush())
    chan = struct.pack('>H', 2) + b''.join(parts)
    header = b'8BPS' + struct.pack('>H', 1) + b'\0' * 6 + struct.pack('>HIIHH', 3, 1, 1, 8, 3)
    rec = struct.pack('>iiiiH', 0, 0, side, side, 3)
    for cid in (0, 1, 2):
        rec += struct.pack('>hI', cid, len(chan))
    rec += b'8BIMnorm' + bytes([255, 0, 0, 0])
    extra = struct.pack('>I', 0) + struct.pack('>I', 0) + b'\x03abc'
    rec += struct.pack('>I', len(extra)) + extra
    info = struct.pack('>h', 1) + rec + chan * 3
    if len(info) % 2: info += b'\0'
    layer_info = struct.pack('>I', len(info)) + info
    lmi = layer_info + struct.pack('>I', 0)
    image = struct.pack('>H', 0) + b'\0\0\0'
    return header + struct.pack('>I', 0) + struct.pack('>I', 0) + struct.pack('>I', len(lmi)) + lmi + image
open(path('layer.psd'), 'wb').write(psd_layer(20000))

# ---------------------------------------------------------------- EMF: 200 records drawing 8000 x 8000 DIBs
def emf_records(n, side):
    def rec(t, body):
        return struct.pack('<II', t, 8 + len(body)) + body
    # an 8000 x 8000 8-bit RLE DIB that is an end of bitmap only
    info = struct.pack('<IiiHHIIiiII', 40, side, side, 1, 8, 1, 2, 0, 0, 2, 0) + b'\0\0\0\0\xff\xff\xff\0'
    bits = b'\x00\x01'
    body = struct.pack('<iiii', 0, 0, side - 1, side - 1)        # bounds
    body += struct.pack('<iiiiii', 0, 0, 0, 0, side, side)        # xDest yDest xSrc ySrc cxSrc cySrc
    off_bmi = 8 + len(body) + 4 * 8 + 8  # after the fields below
    # offBmiSrc, cbBmiSrc, offBitsSrc, cbBitsSrc, iUsageSrc, dwRop, cxDest, cyDest
    fields_len = 4 * 8
    off_bmi = 8 + len(body) + fields_len
    body += struct.pack('<IIIIIIii', off_bmi, len(info), off_bmi + len(info), len(bits), 0, 0x00CC0020, side, side)
    body += info + bits + b'\0\0'
    records = b''.join(rec(81, body) for _ in range(n))
    eof = rec(14, struct.pack('<III', 0, 0x10, 0x14))
    header_body = struct.pack('<iiii', 0, 0, side - 1, side - 1) + struct.pack('<iiii', 0, 0, side * 2540 // 96, side * 2540 // 96)
    header_body += b' EMF' + struct.pack('<IIIHHIII', 0x10000, 0, n + 2, 1, 0, 0, 0, 0)
    header_body += struct.pack('<ii', 1920, 1440) + struct.pack('<ii', 508, 381)
    header = rec(1, header_body)
    total = len(header) + len(records) + len(eof)
    header = header[:48] + struct.pack('<I', total) + header[52:]
    return header + records + eof
open(path('records.emf'), 'wb').write(emf_records(200, 8000))

# ---------------------------------------------------------------- JPEG 65500 x 65500 (20 KB)
photo = cjpeg(160, 120, 'photo.jpg')
open(path('claim65500.jpg'), 'wb').write(set_frame_size(photo, 65500, 65500))

# the sound photo
cjpeg(200, 150, 'sound.jpg')
os.remove(path('tmp.ppm'))
for n in ('tiny.jpg', 'base.jpg', 'photo.jpg'): os.remove(path(n))

if 'j2k' in which:
    w, h, n = 2000, 2000, 300
    with open(path('comps.raw'), 'wb') as f:
        plane = bytes(w * h)
        for _ in range(n): f.write(plane)
    run('opj_compress -i comps.raw -o comps300.j2k -F %d,%d,%d,8,u -r 2000 > /dev/null' % (w, h, n))
    os.remove(path('comps.raw'))

if 'hdp' in which:
    # A float RGB TIFF of side x side, constant colour, made by JxrEncApp's 128bppRGBFloat.
    side = int(os.environ.get('HDP_SIDE', '10000'))
    def tiff_float(name, side):
        entries = [(256, 4, [side]), (257, 4, [side]), (258, 3, [32, 32, 32]), (259, 3, [1]), (262, 3, [2]),
                   (273, 4, [0]), (277, 3, [3]), (278, 4, [side]), (279, 4, [side * side * 12]), (284, 3, [1]),
                   (339, 3, [3, 3, 3])]
        entries.sort()
        ifd_at = 8
        count = len(entries)
        extra_at = ifd_at + 2 + 12 * count + 4
        body = b''; extra = b''
        data_at = None
        ents = []
        for tag, typ, vals in entries:
            raw = b''.join(struct.pack('<' + {3: 'H', 4: 'I'}[typ], v) for v in vals)
            ents.append([tag, typ, len(vals), raw])
        # place extras, then data
        for e in ents:
            if len(e[3]) > 4:
                e.append(extra_at + len(extra)); extra += e[3] + (b'\0' if len(e[3]) % 2 else b'')
        data_at = extra_at + len(extra)
        for e in ents:
            if e[0] == 273: e[3] = struct.pack('<I', data_at)
        for e in ents:
            if len(e) == 5: body += struct.pack('<HHII', e[0], e[1], e[2], e[4])
            else: body += struct.pack('<HHI', e[0], e[1], e[2]) + e[3].ljust(4, b'\0')
        with open(path(name), 'wb') as f:
            f.write(b'II*\0' + struct.pack('<I', ifd_at) + struct.pack('<H', count) + body + struct.pack('<I', 0) + extra)
            row = struct.pack('<fff', 0.25, 0.5, 0.75) * side
            for _ in range(side): f.write(row)
    tiff_float('float.tif', side)
    run('JxrEncApp -i float.tif -o float.wdp -c 15 -q 1 > /dev/null 2>&1')
    os.remove(path('float.tif'))

if 'prog' in which:
    # 694 scans: a progressive file of 100 scans (cjpeg's most), its last
    # scans repeated, the frame header saying 22400 x 22400.
    side = 640
    r = random.Random(7)
    with open(path('prog.ppm'), 'wb') as f:
        f.write(b'P6 %d %d 255\n' % (side, side) + bytes(r.randrange(256) for _ in range(side * side * 3)))
    scans = ['0,1,2: 0-0, 0, 1;']
    for comp in range(3):
        for band in range(1, 33):
            scans.append('%d: %d-%d, 0, 0;' % (comp, 2 * band - 1, min(2 * band, 63)))
    scans.append('0,1,2: 0-0, 1, 0;')
    open(path('scans.txt'), 'w').write('\n'.join(scans) + '\n')
    run('cjpeg -quality 95 -scans scans.txt -outfile prog-small.jpg prog.ppm')
    data = open(path('prog-small.jpg'), 'rb').read()
    # segments up to the first SOS; then scans (SOS + entropy data) until EOI
    at = 2
    while data[at + 1] != 0xDA:
        at += 2 + int.from_bytes(data[at + 2:at + 4], 'big')
    head = bytearray(data[:at])
    scans_data = []
    while data[at + 1] == 0xDA:
        end = at + 2 + int.from_bytes(data[at + 2:at + 4], 'big')
        while not (data[end] == 0xFF and data[end + 1] not in (0x00,) and not (0xD0 <= data[end + 1] <= 0xD7)):
            end += 1
        # a DHT may sit between scans: keep it with the scan that follows
        scans_data.append(data[at:end])
        at = end
        while data[at + 1] not in (0xDA, 0xD9):
            seg_end = at + 2 + int.from_bytes(data[at + 2:at + 4], 'big')
            scans_data[-1] += data[at:seg_end]
            at = seg_end
    body = list(scans_data)
    while len(body) < 694:
        body.append(scans_data[len(body) % len(scans_data) if len(body) % len(scans_data) > 0 else 1])
    at = 2
    while head[at + 1] not in (0xC0, 0xC1, 0xC2):
        at += 2 + int.from_bytes(head[at + 2:at + 4], 'big')
    head[at + 5:at + 9] = (22400).to_bytes(2, 'big') + (22400).to_bytes(2, 'big')
    open(path('prog694.jpg'), 'wb').write(bytes(head) + b''.join(body[:694]) + b'\xff\xd9')
    for n in ('prog.ppm', 'scans.txt', 'prog-small.jpg'): os.remove(path(n))

if 'png' in which:
    # Interlaced RGBA of side x side whose rows repeat a random period: real deflate data.
    side = int(os.environ.get('PNG_SIDE', '13000'))
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    r = random.Random(7)
    period = bytes(r.randrange(256) for _ in range(4099))
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    z = zlib.compressobj(6)
    parts = []
    for x0, y0, dx, dy in passes:
        w = (side - x0 + dx - 1) // dx
        hh = (side - y0 + dy - 1) // dy
        if w == 0 or hh == 0: continue
        rowbytes = 4 * w
        row = b'\0' + (period * (rowbytes // len(period) + 1))[:rowbytes]
        left = hh
        while left:
            k = min(left, max(1, (1 << 24) // len(row))); parts.append(z.compress(row * k)); left -= k
    parts.append(z.flush())
    open(path('interlaced-rgba.png'), 'wb').write(
        b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 8, 6, 0, 0, 1)) +
        chunk(b'IDAT', b''.join(parts)) + chunk(b'IEND', b''))
