#!/bin/sh
# Makes the TIFF files of the load benchmark and times them with tiff_bench
# beside tiff2rgba: a 6000 x 4000 RGB page uncompressed, LZW (with the
# predictor) and Deflate, a 50-page G4 fax of A4 pages at 200 dpi, and
# files of 20,000 and 200,000 one-pixel pages (what reading their
# directories costs).
#
#   bench/tiff_bench.sh BUILD_DIR [RUNS]
set -eu
build=${1:?usage: tiff_bench.sh BUILD_DIR [RUNS]}
runs=${2:-3}
dir=$(mktemp -d "${TMPDIR:-/tmp}/tiff_bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
magick=/usr/bin/convert

"$magick" -size 6000x4000 -seed 11 plasma:fractal -blur 0x2 -depth 8 -compress none "$dir/rgb-none.tif"
tiffcp -c lzw:2 "$dir/rgb-none.tif" "$dir/rgb-lzw.tif"
tiffcp -c zip "$dir/rgb-none.tif" "$dir/rgb-deflate.tif"

# A fax page, 1728 x 2292 pixels: 80 lines of text-like glyphs (random
# strokes in 12 x 20 cells) on white, written as PBM and turned into TIFF.
python3 - "$dir/page.pbm" <<'PYTHON'
import random, sys
random.seed(7)
width, height = 1728, 2292
rows = [bytearray(width // 8) for _ in range(height)]
def black(x, y):
    rows[y][x >> 3] |= 0x80 >> (x & 7)
for line in range(80):
    top = 60 + line * 27
    for cell in range(4, width // 12 - 4):
        if random.random() < 0.15:
            continue  # a space between words
        for stroke in range(random.randint(2, 5)):
            if random.random() < 0.5:
                x = cell * 12 + random.randint(1, 9)
                for y in range(top + random.randint(0, 6), top + random.randint(12, 19)):
                    black(x, y); black(x + 1, y)
            else:
                y = top + random.randint(0, 18)
                for x in range(cell * 12 + random.randint(0, 4), cell * 12 + random.randint(6, 11)):
                    black(x, y); black(x, y + 1)
with open(sys.argv[1], "wb") as out:
    out.write(b"P4\n%d %d\n" % (width, height))
    for row in rows:
        out.write(row)
PYTHON
"$magick" "$dir/page.pbm" -define tiff:photometric=min-is-white -compress none "$dir/page.tif"
set --
i=0
while [ $i -lt 50 ]; do
  set -- "$@" "$dir/page.tif"
  i=$((i + 1))
done
tiffcp -c g4 "$@" "$dir/fax-g4-50.tif"

# One-pixel pages: 20,000, and 200,000 (more than a 16-bit count holds).
for pages in 20000 200000; do
python3 - "$dir/pages-$pages.tif" "$pages" <<'PYTHON'
import struct, sys
pages = int(sys.argv[2])
tags = [(256, 3, 1), (257, 3, 1), (258, 3, 8), (262, 3, 1), (273, 4, 0), (279, 4, 1)]
out = bytearray(b"II*\0" + struct.pack("<I", 8))
for page in range(pages):
    at = len(out)
    size = 2 + 12 * len(tags) + 4 + 2
    entries = b""
    for tag, kind, value in tags:
        value = at + size - 2 if tag == 273 else value
        entries += struct.pack("<HHI", tag, kind, 1) + struct.pack("<H" if kind == 3 else "<I", value).ljust(4, b"\0")
    out += struct.pack("<H", len(tags)) + entries + struct.pack("<I", at + size if page + 1 < pages else 0)
    out += bytes([page % 256, 0])
open(sys.argv[1], "wb").write(out)
PYTHON
done

"$build/bench/tiff_bench" --runs "$runs" "$dir/rgb-none.tif" "$dir/rgb-lzw.tif" "$dir/rgb-deflate.tif" \
  "$dir/fax-g4-50.tif" "$dir/pages-20000.tif" "$dir/pages-200000.tif"
