#!/usr/bin/env bash
# Conversion runs on pictures whose headers claim more than a run's memory
# holds, each beside a sound photo of 200 x 150, under --memory-budget
# BUDGET (default 1024 MiB), with the shipped profile: wall time and peak
# memory of convert_run (/usr/bin/time), what it said, and for the JPEGs
# djpeg decoding the same file at the scale the run takes, in one run:
#   claim.jpg       a 1200 x 800 photo whose frame header says 65500 x 65500
#   claim-prog.jpg  the same progressive (its decoder would keep 36 GB of
#                   coefficients at any scale)
#   zeros.png       60000 x 60000 grey zeros, 3.5 MB of real deflate data
#   large.jpg       a sound photo of 60000 x 40000 (700 MB, made in about a
#                   minute; left out with SKIP_LARGE=1)
# Every run has an address space of 8 GB at most: a build that decodes a
# claim whole fails instead of taking the machine.
#
#   bench/convert_run_claims.sh BUILD_DIR [BUDGET_MIB]
set -euo pipefail
build=$(realpath "${1:?usage: convert_run_claims.sh BUILD_DIR [BUDGET_MIB]}")
budget=${2:-1024}
profile=$(realpath "$(dirname "$0")/../resources/default.xml")
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

echo "making the pictures in $work ..."
make_photo 200 150 sound.ppm
cjpeg -quality 90 -outfile sound.jpg sound.ppm
make_photo 1200 800 tile.ppm
cjpeg -quality 90 -outfile photo.jpg tile.ppm
cjpeg -quality 90 -progressive -outfile photo-prog.jpg tile.ppm
python3 - <<'EOF'
import struct, zlib

def claim(source, target, width, height):
    data = bytearray(open(source, 'rb').read())
    at = 2
    while data[at + 1] not in (0xC0, 0xC1, 0xC2):
        at += 2 + int.from_bytes(data[at + 2:at + 4], 'big')
    data[at + 5:at + 9] = height.to_bytes(2, 'big') + width.to_bytes(2, 'big')
    open(target, 'wb').write(data)

claim('photo.jpg', 'claim.jpg', 65500, 65500)
claim('photo-prog.jpg', 'claim-prog.jpg', 65500, 65500)

def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))

deflate = zlib.compressobj(9)
left = 60000 * 60001  # each row a filter byte and 60000 zeros
parts = []
while left:
    part = min(left, 1 << 26)
    parts.append(deflate.compress(bytes(part)))
    left -= part
parts.append(deflate.flush())
open('zeros.png', 'wb').write(b'\x89PNG\r\n\x1a\n' +
                               chunk(b'IHDR', struct.pack('>IIBBBBB', 60000, 60000, 8, 0, 0, 0, 0)) +
                               chunk(b'IDAT', b''.join(parts)) + chunk(b'IEND', b''))
EOF
files=(claim.jpg claim-prog.jpg zeros.png)
if [ -z "${SKIP_LARGE:-}" ]; then
  make_photo 1200 800 large-tile.ppm
  pnmtile 60000 40000 large-tile.ppm | cjpeg -quality 90 -outfile large.jpg
  files+=(large.jpg)
fi

# The reduction the run takes of a baseline JPEG, as it weighs it: whole when
# its decode fits the budget beside its fitted A4 picture (793 x 1122 at 96
# dpi), else the largest whose pixels still cover that picture, else the
# least that fits; empty when none does.
scale_for() {
  local width height
  read -r width height <<<"$(identify -ping -format '%w %h' "$1")"
  fits() {
    local w=$(((width + $1 - 1) / $1)) h=$(((height + $1 - 1) / $1))
    [ $((w * h * 3 + w * 128 + 6 * 1048576)) -le $((budget * 1048576)) ]
  }
  if fits 1; then echo "1/1"; return; fi
  local fitW fitH
  read -r fitW fitH <<<"$(echo "$width $height" | awk '{ s = 793 / $1; if (1122 / $2 < s) s = 1122 / $2; if (s > 1) s = 1; printf "%d %d", $1 * s, $2 * s }')"
  for d in 8 4 2; do
    if [ $(((width + d - 1) / d)) -ge "$fitW" ] && [ $(((height + d - 1) / d)) -ge "$fitH" ]; then
      if fits "$d"; then echo "1/$d"; return; fi
      break
    fi
  done
  for d in 2 4 8; do
    if fits "$d"; then echo "1/$d"; return; fi
  done
}

# djpeg at SCALE; a picture cut short ends with its warning (exit code 2).
djpeg_at() {
  local status=0
  djpeg -scale "$1" -outfile /dev/null "$2" 2>/dev/null || status=$?
  [ "$status" -le 2 ]
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); budget $budget MiB"
printf '%-15s %9s %10s %11s %9s %8s  %s\n' file wall peak-MiB peer peer-wall ratio said
for file in "${files[@]}"; do
  /usr/bin/time -f '%e %M' -o time.txt prlimit --as=8000000000 "$build/bench/convert_run" --memory-budget "$budget" \
    "$profile" out.pdf sound.jpg "$file" >/dev/null 2>said.txt || { cat said.txt time.txt; exit 1; }
  read -r wall rss <<<"$(tail -n 1 time.txt)"
  said=$( (grep -v ' images, ' said.txt || true) | tr '\n' ' ')
  peer=- peerWall=- ratio=-
  if [ "$file" != zeros.png ] && [ "$file" != claim-prog.jpg ] && scale=$(scale_for "$file") && [ -n "$scale" ]; then
    peer="djpeg $scale"
    peerWall=$(printf '%.2f' "$(runs=1 best djpeg_at "$scale" "$file")")
    ratio=$(printf '%.2f' "$(echo "$wall / $peerWall" | bc -l)")
  fi
  printf '%-15s %8.2fs %10d %11s %9s %8s  %s\n' "$file" "$wall" $((rss / 1024)) "$peer" "$peerWall" "$ratio" "$said"
done
