#!/usr/bin/env bash
# Times the PDF engine's own image import plus the save (engine_images)
# beside img2pdf on the same files, in one run: a 6000 x 4000 RGB PNG (its
# data kept), the same interlaced (decoded and compressed again), a 6000 x
# 4000 LZW TIFF in one strip (kept) and a 50-page G4 fax of A4 pages.
#
#   bench/engine_images.sh BUILD_DIR [RUNS]
set -eu
build=$(cd "${1:?usage: engine_images.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-3}
. "$(dirname "$0")/timing.sh"
enter_work_dir
magick=/usr/bin/convert

make_photo 6000 4000 photo.ppm
"$magick" photo.ppm PNG24:rgb.png
"$magick" photo.ppm -interlace PNG PNG24:interlaced.png
"$magick" photo.ppm -compress none rgb-none.tif
tiffcp -r 4000 -c lzw rgb-none.tif rgb-lzw.tif
# A fax page of A4 at 200 dpi: noise thresholded to sparse black dots.
"$magick" -size 1728x2292 xc: -seed 5 +noise Random -channel G -threshold 97% -separate +channel -negate \
  -monochrome -compress group4 page.tif
set --
i=0
while [ $i -lt 50 ]; do
  set -- "$@" page.tif
  i=$((i + 1))
done
tiffcp -c g4 "$@" fax-g4-50.tif

printf '%-16s %10s %10s %8s\n' file engine img2pdf ratio
for file in rgb.png interlaced.png rgb-lzw.tif fax-g4-50.tif; do
  ours=$(best "$build/bench/engine_images" ours.pdf "$file")
  peer=$(best img2pdf -o peer.pdf "$file")
  printf '%-16s %10.3f %10.3f %8.2f\n' "$file" "$ours" "$peer" "$(echo "$ours / $peer" | bc -l)"
done
