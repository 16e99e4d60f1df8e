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
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

echo "making the 6000 x 4000 files in $work ..."
# A photo-like picture: a small plasma enlarged, with fine noise on top.
make_photo 6000 4000 photo.ppm
pgmramp -lr 6000 4000 > alpha.pgm
pnmtopng -force photo.ppm > rgb.png
pnmtopng -force -alpha=alpha.pgm photo.ppm > rgba.png
ppmtobmp -bpp=24 photo.ppm > rgb.bmp 2>/dev/null
cp photo.ppm rgb.ppm
ppmtopcx -24bit photo.ppm > rgb.pcx 2>/dev/null
pamtotga -rgb photo.ppm > rgb.tga 2>/dev/null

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
