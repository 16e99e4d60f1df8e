#!/usr/bin/env bash
# Times bench/decode (load through the image I/O component, write PAM) beside
# the Netpbm decoder of each format (decode, write PNM) on the same 6000 x 4000
# files, in one run: PNG (24 and 32 bit), BMP, PPM, PCX and TGA. Each program
# runs RUNS times (default 3); the best time counts.
#
#   bench/decode_vs_netpbm.sh [BUILD_DIR]     (default: build)
set -euo pipefail
build=${1:-build}
decode=$(realpath "$build/bench/decode")
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "making the 6000 x 4000 files in $work ..."
# A photo-like picture: a small plasma enlarged, with fine noise on top.
/usr/bin/convert -size 600x400 -seed 7 plasma:fractal -resize 6000x4000! -attenuate 0.3 +noise Gaussian \
  -depth 8 photo.ppm
pgmramp -lr 6000 4000 > alpha.pgm
pnmtopng -force photo.ppm > rgb.png
pnmtopng -force -alpha=alpha.pgm photo.ppm > rgba.png
ppmtobmp -bpp=24 photo.ppm > rgb.bmp 2>/dev/null
cp photo.ppm rgb.ppm
ppmtopcx -24bit photo.ppm > rgb.pcx 2>/dev/null
pamtotga -rgb photo.ppm > rgb.tga 2>/dev/null

# best TIME of running the command RUNS times
best() {
  local fastest=
  for ((i = 0; i < runs; i++)); do
    local start end took
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    took=$(echo "$end - $start" | bc)
    if [ -z "$fastest" ] || [ "$(echo "$took < $fastest" | bc)" = 1 ]; then fastest=$took; fi
  done
  echo "$fastest"
}

printf '%-10s %-10s %10s %10s %8s\n' file peer decode peer ratio
while read -r file peer; do
  ours=$(best "$decode" "$file" out.pam)
  theirs=$(best sh -c "$peer $file > out.pnm")
  printf '%-10s %-10s %9.3fs %9.3fs %8.2f\n' "$file" "$peer" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
done <<'EOF'
rgb.png pngtopnm
rgba.png pngtopnm
rgb.bmp bmptopnm
rgb.ppm pnmtopnm
rgb.pcx pcxtoppm
rgb.tga tgatoppm
EOF
