#!/usr/bin/env python3
# Files of many frames whose every frame is a large page made of a few bytes,
# each beside a file of one such page, made into the folder given (and the
# generators gate_inputs.py shares):
#   screen64.gif      64 one-pixel frames on an 11585 x 11585 screen
#   screen-page.gif   one 11585 x 11585 frame (the page each of those is)
#   frames10000.gif   10,000 one-pixel frames on a 1000 x 1000 screen
#   frames-page.gif   one 1000 x 1000 frame
#   shared-pages.tif  200 pages of 14000 x 14000 grey on one shared 190 KB strip
#   shared-page.tif   one such page
import os, struct, sys, zlib

# ---------------------------------------------------------------- TIFF
def ifd_bytes(entries, next_offset, base):
    """entries: list of (tag, type, values); returns bytes placed at base, out-of-line data after."""
    entries = sorted(entries)
    head = struct.pack('<H', len(entries))
    extra = b''
    extra_at = base + 2 + 12 * len(entries) + 4
    body = b''
    for tag, typ, vals in entries:
        if isinstance(vals, (bytes, bytearray)):
            raw = bytes(vals); count = len(raw)
        else:
            fmt = {1: 'B', 3: 'H', 4: 'I'}[typ]
            raw = b''.join(struct.pack('<' + fmt, v) for v in vals); count = len(vals)
        if len(raw) <= 4:
            body += struct.pack('<HHI', tag, typ, count) + raw.ljust(4, b'\0')
        else:
            body += struct.pack('<HHII', tag, typ, count, extra_at + len(extra))
            extra += raw + (b'\0' if len(raw) % 2 else b'')
    return head + body + struct.pack('<I', next_offset) + extra

def shared_pages(n, side):
    """n pages of side x side grey zeros on one shared deflate strip."""
    z = zlib.compressobj(9)
    raw_row = bytes(side)
    parts = []
    left = side
    while left:
        k = min(left, 2048)
        parts.append(z.compress(raw_row * k)); left -= k
    parts.append(z.flush())
    strip = b''.join(parts)
    out = bytearray(b'II*\0' + struct.pack('<I', 16) + b'\0' * 8)
    pos = 16
    # directories first, the strip at the end
    ifd_size = 2 + 12 * 9 + 4
    strip_at = 16 + n * ifd_size
    for i in range(n):
        nxt = 0 if i == n - 1 else pos + ifd_size
        e = [(256, 4, [side]), (257, 4, [side]), (258, 3, [8]), (259, 3, [8]), (262, 3, [1]), (273, 4, [strip_at]),
             (277, 3, [1]), (278, 4, [side]), (279, 4, [len(strip)])]
        b = ifd_bytes(e, nxt, pos)
        assert len(b) == ifd_size
        out += b; pos += len(b)
    return bytes(out + strip)

# ---------------------------------------------------------------- GIF
def gif(sw, sh, n):
    """An animation of n one-pixel frames on an sw x sh screen."""
    d = b'GIF89a' + struct.pack('<HHBBB', sw, sh, 0x80, 0, 0) + b'\0\0\0\xff\xff\xff'
    d += b'!\xff\x0bNETSCAPE2.0\x03\x01\0\0\0'
    for i in range(n):
        d += b'!\xf9\x04\0\x01\0\0\0,' + struct.pack('<HHHHB', i % 1000, i // 1000, 1, 1, 0) + b'\x02\x02\x44\x01\0'
    return d + b';'

def constant_lzw(pixels, min_code=2):
    """LZW data of pixels pixels of index 0, as giflib writes them."""
    clear = 1 << min_code
    eoi = clear + 1
    out = bytearray()
    state = {'acc': 0, 'bits': 0, 'width': min_code + 1, 'next': eoi + 1}
    def emit(code):
        state['acc'] |= code << state['bits']
        state['bits'] += state['width']
        while state['bits'] >= 8:
            out.append(state['acc'] & 0xFF)
            state['acc'] >>= 8
            state['bits'] -= 8
        if state['next'] >= 1 << state['width'] and code <= 4095:
            state['width'] += 1
    emit(clear)
    longest = 1  # the longest run of zeros the table holds
    left = pixels
    while left > 0:
        take = min(longest, left)
        left -= take
        emit(0 if take == 1 else eoi + take - 1)
        if left == 0:
            break
        if state['next'] >= 4095:
            emit(clear)
            state['next'], state['width'], longest = eoi + 1, min_code + 1, 1
        else:
            state['next'] += 1
            if take == longest:
                longest += 1
    emit(eoi)
    if state['bits']:
        out.append(state['acc'] & 0xFF)
    return bytes(out)

def one_frame_gif(side):
    """A GIF of one side x side frame of white."""
    data = constant_lzw(side * side)
    blocks = b''.join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    d = b'GIF89a' + struct.pack('<HHBBB', side, side, 0x80, 0, 0) + b'\xff\xff\xff\0\0\0'
    return d + b',' + struct.pack('<HHHHB', 0, 0, side, side, 0) + b'\x02' + blocks + b'\0;'

if __name__ == '__main__':
    out = sys.argv[1]
    def write(name, data):
        open(os.path.join(out, name), 'wb').write(data)
    write('screen64.gif', gif(11585, 11585, 64))
    write('screen-page.gif', one_frame_gif(11585))
    write('frames10000.gif', gif(1000, 1000, 10000))
    write('frames-page.gif', one_frame_gif(1000))
    write('shared-pages.tif', shared_pages(200, 14000))
    write('shared-page.tif', shared_pages(1, 14000))
