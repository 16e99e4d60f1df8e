#!/usr/bin/env bash
# Conversion runs on JPEG 2000, PSD and BMP files, each beside a sound 200 x
# 150 photo, under --memory-budget BUDGET (default 1024 MiB; "default": the
# program's own budget) with the shipped profile: wall time, peak memory,
# pages written and what the run said; then the image list's rows of the
# JPEG 2000 files (list_rows, each read alone); and for the sound files a
# peer tool decoding the same file (opj_decompress, netpbm's bmptopnm), in
# one run. Made here:
#   j2k-blocks4.j2k       103 bytes: 7000 x 7000 x 3 samples in 4 x 4 code blocks
#   j2k-blocks4-tiles.j2k the same coded 64 x 64 by its main header and 4 x 4
#                         by each of its 49 tile-parts' headers
#   j2k-blocks4-3600.j2k  3600 x 3600 in 4 x 4 code blocks (a list row)
#   psd-thumb-18000.psd   a 200 x 150 document whose thumbnail's JPEG claims
#                         18000 x 18000
#   psd-thumb-40000.psd   the same claiming 40000 x 40000
#   j2k-photo-7000.j2k    a sound 7000 x 7000 photo in 64 x 64 code blocks, lossy
#   j2k-photo-3600.j2k    the same at 3600 x 3600 (a list row)
#   bmp-sizes-0.bmp       a sound 2000 x 1500 24-bit photo whose file and image
#                         sizes are 0
#   bmp-size-54.bmp       the same whose file size is 54
# Every run has an address space of 8 GB at most.
#
#   bench/convert_run_readers.sh BUILD_DIR [BUDGET_MIB]
set -euo pipefail
build=$(realpath "${1:?usage: convert_run_readers.sh BUILD_DIR [BUDGET_MIB]}")
budget=${2:-1024}
budget_option=(--memory-budget "$budget")
if [ "$budget" = default ]; then budget_option=(); fi
here=$(dirname "$(realpath "$0")")
profile=$(realpath "$here/../resources/default.xml")
source "$here/timing.sh"
enter_work_dir

echo "making the pictures in $work ..."
make_photo 200 150 sound.ppm
cjpeg -quality 90 -outfile sound.jpg sound.ppm
make_photo 7000 7000 photo7000.ppm
opj_compress -i photo7000.ppm -o j2k-photo-7000.j2k -b 64,64 -r 20 >/dev/null 2>&1
convert photo7000.ppm -resize 3600x3600 photo3600.ppm
opj_compress -i photo3600.ppm -o j2k-photo-3600.j2k -b 64,64 -r 20 >/dev/null 2>&1
rm photo7000.ppm photo3600.ppm
make_photo 2000 1500 photo2000.ppm
convert photo2000.ppm -type TrueColor BMP3:bmp.bmp
make_photo 200 150 doc.ppm
convert doc.ppm -compress RLE doc.psd
make_photo 160 120 thumb.ppm
cjpeg -quality 80 -outfile thumb.jpg thumb.ppm
python3 - <<'EOF'
import struct

def seg(marker, body): return struct.pack('>HH', marker, len(body) + 2) + body

def empty_j2k(name, side, blocks, tile=0, tile_blocks=None):
    tile = tile or side
    siz = struct.pack('>HIIIIIIIIH', 0, side, side, 0, 0, tile, tile, 0, 0, 3) + b'\x07\x01\x01' * 3
    def cod(exp): return seg(0xFF52, struct.pack('>BBHBBBBBB', 0, 0, 1, 1, 5, exp - 2, exp - 2, 0, 1))
    qcd = bytes([0x40]) + bytes([8 << 3] * 16)
    tiles = ((side + tile - 1) // tile) ** 2
    header = cod(tile_blocks) if tile_blocks else b''
    parts = b''.join(seg(0xFF90, struct.pack('>HIBB', t, 15 + len(header), 0, 1)) + header + b'\xff\x93\x00'
                     for t in range(tiles))
    open(name, 'wb').write(b'\xff\x4f' + seg(0xFF51, siz) + cod(blocks) + seg(0xFF5C, qcd) + parts + b'\xff\xd9')

empty_j2k('j2k-blocks4.j2k', 7000, 2)
empty_j2k('j2k-blocks4-tiles.j2k', 7000, 6, 1000, 2)
empty_j2k('j2k-blocks4-3600.j2k', 3600, 2)

def psd_with_thumbnail(name, claim):
    doc = bytearray(open('doc.psd', 'rb').read())
    jpeg = bytearray(open('thumb.jpg', 'rb').read())
    at = 2
    while jpeg[at + 1] not in (0xC0, 0xC1, 0xC2): at += 2 + int.from_bytes(jpeg[at + 2:at + 4], 'big')
    jpeg[at + 5:at + 9] = claim.to_bytes(2, 'big') * 2
    data = struct.pack('>IIIIIIHH', 1, 160, 120, 480, 57600, len(jpeg), 24, 1) + jpeg
    block = b'8BIM' + struct.pack('>H', 1036) + b'\0\0' + struct.pack('>I', len(data)) + data + b'\0' * (len(data) % 2)
    at = 30 + struct.unpack('>I', doc[26:30])[0]
    length = struct.unpack('>I', doc[at:at + 4])[0]
    resources = doc[at + 4:at + 4 + length] + block
    open(name, 'wb').write(doc[:at] + struct.pack('>I', len(resources)) + resources + doc[at + 4 + length:])

psd_with_thumbnail('psd-thumb-18000.psd', 18000)
psd_with_thumbnail('psd-thumb-40000.psd', 40000)

bmp = bytearray(open('bmp.bmp', 'rb').read())
zero = bytearray(bmp); zero[2:6] = bytes(4); zero[34:38] = bytes(4)
open('bmp-sizes-0.bmp', 'wb').write(zero)
small = bytearray(bmp); small[2:6] = struct.pack('<I', 54)
open('bmp-size-54.bmp', 'wb').write(small)
EOF
rm -f bmp.bmp doc.ppm thumb.ppm
inputs=(j2k-blocks4.j2k j2k-blocks4-tiles.j2k psd-thumb-18000.psd psd-thumb-40000.psd j2k-photo-7000.j2k
  bmp-sizes-0.bmp bmp-size-54.bmp)

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); budget $budget (MiB)"
printf '%-24s %8s %9s %6s  %s\n' file wall peak-MiB pages said
for file in "${inputs[@]}"; do
  rm -f out.pdf
  /usr/bin/time -f '%e %M' -o time.txt prlimit --as=8000000000 "$build/bench/convert_run" "${budget_option[@]}" \
    "$profile" out.pdf sound.jpg "$file" >/dev/null 2>said.txt || { cat said.txt time.txt; exit 1; }
  read -r wall rss <<<"$(tail -n 1 time.txt)"
  pages=$(pdfinfo out.pdf | awk '/^Pages:/ { print $2 }')
  said=$( (grep -v ' images, \|^written' said.txt || true) | tr '\n' ' ' | cut -c1-160)
  printf '%-24s %7.2fs %9d %6s  %s\n' "$file" "$wall" $((rss / 1024)) "$pages" "$said"
done

echo
printf '%-24s %8s %9s  %s\n' "list row" wall peak-MiB shows
for file in j2k-blocks4-3600.j2k j2k-photo-3600.j2k; do
  /usr/bin/time -f '%e %M' -o time.txt "$build/bench/list_rows" "$file" >row.txt 2>/dev/null
  read -r wall rss <<<"$(tail -n 1 time.txt)"
  printf '%-24s %7.2fs %9d  %s\n' "$file" "$wall" $((rss / 1024)) "$(head -n 1 row.txt | cut -c30-)"
done

echo
echo "the sound files alone, beside a peer tool's decode (one run each):"
printf '%-24s %9s %9s %9s %9s %7s\n' file ours-s peer-s ours-MiB peer-MiB ratio
peer_run() {
  case "$1" in
    *.j2k) opj_decompress -i "$1" -o peer.ppm ;;
    *.bmp) bmptopnm "$1" >peer.ppm ;;
  esac
}
for file in j2k-photo-7000.j2k bmp-sizes-0.bmp; do
  /usr/bin/time -f '%e %M' -o ours.txt "$build/bench/convert_run" "${budget_option[@]}" "$profile" out.pdf "$file" \
    >/dev/null 2>&1
  /usr/bin/time -f '%e %M' -o peer.txt bash -c "$(declare -f peer_run); peer_run $file" >/dev/null 2>&1
  read -r ours oursRss <<<"$(tail -n 1 ours.txt)"
  read -r peer peerRss <<<"$(tail -n 1 peer.txt)"
  printf '%-24s %8.2fs %8.2fs %9d %9d %7.2f\n' "$file" "$ours" "$peer" $((oursRss / 1024)) $((peerRss / 1024)) \
    "$(echo "$ours / $peer" | bc -l)"
done
