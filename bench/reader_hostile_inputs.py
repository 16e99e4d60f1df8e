#!/usr/bin/env python3
# Pictures that press the GIF, PNG and JPEG readers, made into the folder
# given (cjpeg and exiftool make the JPEG data):
#   gif-deferred-huge.gif   a 65535 x 65535 frame whose codes go on past a
#                           full table without a clear code, each a 4,096-
#                           pixel string of it
#   gif-deferred-8000.gif   the same in an 8000 x 8000 frame, which it fills
#   gif-deferred-long.gif   a 640 x 480 frame whose deferred codes go on far
#                           past its last pixel (1 MB of codes)
#   png-ztxt-120.png        a 64 x 64 PNG of 120 zTXt chunks before its image
#                           data, each 8,000,000 bytes inflated (933 KB)
#   png-ztxt-998.png        the same with 998 chunks (7.7 MB)
#   png-ztxt-bomb.png       one zTXt chunk of 2 GB inflated (2 MB)
#   png-itxt-120.png        120 compressed iTXt chunks of 8,000,000 bytes
#   png-ztxt-late.png       120 zTXt chunks of 8,000,000 bytes after the
#                           image data
#   jpeg-thumb-large.jpg    a 100 x 100 CMYK JPEG whose EXIF thumbnail is a
#                           2048 x 2048 JPEG (grey, in 64 KB)
#   jpeg-thumb-claims.jpg   a 100 x 100 JPEG whose EXIF thumbnail says it
#                           is 65500 x 65500 and holds a few bytes of it
#   jpeg-thumb-many.jpg     a 100 x 100 JPEG of eight EXIF blocks, each
#                           with a 2048 x 2048 thumbnail
#
#   reader_hostile_inputs.py FOLDER
import os, struct, subprocess, sys, zlib

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)


def path(name):
    return os.path.join(folder, name)


def write(name, data):
    with open(path(name), 'wb') as out:
        out.write(data)


# ---------------------------------------------------------------- GIF
def pack_codes(codes):
    """Codes (value, width) packed least significant bit first."""
    out = bytearray()
    bits = 0
    count = 0
    for value, width in codes:
        bits |= value << count
        count += width
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for at in range(0, len(data), 255):
        piece = data[at:at + 255]
        out += bytes([len(piece)]) + piece
    return bytes(out) + b'\0'


def fill_table():
    """Codes of a 2-bit GIF that fill the table, each the entry it makes
    (a string of the last one and its first pixel): entry k is k - 4 ones,
    the longest strings a table can hold."""
    codes = [(4, 3), (1, 3)]  # clear, a literal
    width = 3
    next_code = 6
    while next_code < 4096:
        codes.append((next_code, width))
        next_code += 1
        if next_code == 1 << width and width < 12:
            width += 1
    return codes


def gif(width, height, codes):
    screen = struct.pack('<HHBBB', width, height, 0x81, 0, 0)
    colours = b'\0\0\0\xff\xff\xff\xff\0\0\0\0\xff'
    frame = b',' + struct.pack('<HHHHB', 0, 0, width, height, 0)
    return b'GIF89a' + screen + colours + frame + b'\x02' + sub_blocks(pack_codes(codes)) + b';'


deferred = fill_table()
# 4095 is a string of 4091 ones: 600 KB of them stand for 1.6 gigapixels,
# and 23 KB for the 64 megapixels of an 8000 x 8000 frame.
write('gif-deferred-huge.gif', gif(65535, 65535, deferred + [(4095, 12)] * 400000 + [(5, 12)]))
write('gif-deferred-8000.gif', gif(8000, 8000, deferred + [(4095, 12)] * 15700 + [(5, 12)]))
write('gif-deferred-long.gif', gif(640, 480, deferred + [(4095, 12), (2, 12)] * 350000 + [(5, 12)]))


# ---------------------------------------------------------------- PNG
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(before, after=b''):
    header = chunk(b'IHDR', struct.pack('>IIBBBBB', 64, 64, 8, 2, 0, 0, 0))
    rows = b''.join(b'\0' + b''.join(bytes((x * 4, y * 4, 128)) for x in range(64)) for y in range(64))
    image = chunk(b'IDAT', zlib.compress(rows, 9))
    return b'\x89PNG\r\n\x1a\n' + header + before + image + after + chunk(b'IEND', b'')


text = zlib.compress(b'a' * 8000000, 9)
ztxt = [chunk(b'zTXt', b'Comment%d\0\0' % k + text) for k in range(998)]
write('png-ztxt-120.png', png(b''.join(ztxt[:120])))
write('png-ztxt-998.png', png(b''.join(ztxt)))
bomb = zlib.compressobj(9)
packed = bytearray()
block = b'\0' * (1 << 20)
for _ in range(2048):
    packed += bomb.compress(block)
packed += bomb.flush()
write('png-ztxt-bomb.png', png(chunk(b'zTXt', b'Comment\0\0' + bytes(packed))))
itxt = [chunk(b'iTXt', b'Comment%d\0\1\0en\0\0' % k + text) for k in range(120)]
write('png-itxt-120.png', png(b''.join(itxt)))
write('png-ztxt-late.png', png(b'', b''.join(ztxt[:120])))


# ---------------------------------------------------------------- JPEG
def run(command):
    subprocess.run(command, shell=True, check=True, cwd=folder)


run('convert -size 2048x2048 xc:gray50 -depth 8 thumb.pgm && cjpeg -quality 10 -outfile thumb.jpg thumb.pgm')
run('convert -size 100x100 plasma:red-blue -depth 8 small.ppm && cjpeg -quality 90 -outfile small.jpg small.ppm')
assert os.path.getsize(path('thumb.jpg')) < 60000


def camera(source, out, thumb):
    run('convert %s -colorspace cmyk %s' % (source, out) if 'cmyk' in out else 'cp %s %s' % (source, out))
    run("exiftool -q -overwrite_original -Make=Folio -Model=Hostile '-ThumbnailImage<=%s' %s" % (thumb, out))


camera('small.ppm', 'jpeg-thumb-large-cmyk.jpg', 'thumb.jpg')
os.rename(path('jpeg-thumb-large-cmyk.jpg'), path('jpeg-thumb-large.jpg'))

# A thumbnail that says 65500 x 65500: the small picture's own data under
# a frame header of that size.
small = open(path('small.jpg'), 'rb').read()
at = small.index(b'\xff\xc0')
claims = bytearray(small)
claims[at + 5:at + 9] = struct.pack('>HH', 65500, 65500)
write('claims.jpg', bytes(claims[:at + 600]) + b'\xff\xd9')
camera('small.jpg', 'jpeg-thumb-claims.jpg', 'claims.jpg')

# Eight EXIF blocks, each the one of jpeg-thumb-large.jpg.
large = open(path('jpeg-thumb-large.jpg'), 'rb').read()
app1 = large.index(b'\xff\xe1')
length = struct.unpack('>H', large[app1 + 2:app1 + 4])[0]
segment = large[app1:app1 + 2 + length]
write('jpeg-thumb-many.jpg', large[:app1] + segment * 8 + large[app1 + 2 + length:])

for name in ('thumb.pgm', 'thumb.jpg', 'small.ppm', 'small.jpg', 'claims.jpg'):
    os.remove(path(name))
