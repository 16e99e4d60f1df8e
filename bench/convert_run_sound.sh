#!/usr/bin/env bash
# Large sound pictures whose readers' paths hold more or less than a fixed
# share of the budget a pixel, each converted alone with the shipped profile
# under --memory-budget 1024 MiB, 2048 MiB and the default budget: wall
# time, peak memory, the pictures placed in the PDF (every one should be)
# and what the run said; with a second build (the code before, say) beside it.
#   big.png          a 20000 x 15000 RGB photo-like PNG (vips)
#   interlaced.png   an interlaced RGBA PNG of 12000 x 12000 (vips)
#   float.wdp        an HD Photo of 128-bit float samples, 8000 x 6000
#   camera.nef       a 50-megapixel camera raw (a DNG, 8660 x 5774)
#
#   bench/convert_run_sound.sh BUILD_DIR [OTHER_BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:?usage: convert_run_sound.sh BUILD_DIR [OTHER_BUILD_DIR]}")
other=${2:+$(realpath "$2")}
here=$(dirname "$(realpath "$0")")
profile=$(realpath "$here/../resources/default.xml")
source "$here/timing.sh"
enter_work_dir

echo "making the pictures in $work ..."
# Noise in every band: a detailed photo's entropy, so that the files are of
# such a photo's size (the 20000 x 15000 PNG about 700 MB).
vips_photo() { # WIDTH HEIGHT BANDS OUT.v
  local bands=()
  for ((b = 1; b <= $3; b++)); do
    vips gaussnoise "noise$b.v" "$1" "$2" --mean 128 --sigma 45 --seed "$b"
    bands+=("noise$b.v")
  done
  vips bandjoin "${bands[*]}" joined.v
  vips cast joined.v "$4" uchar
  rm -f noise?.v joined.v
}
vips_photo 20000 15000 3 big.v
vips pngsave big.v big.png --compression 6
rm -f big.v
vips_photo 12000 12000 4 rgba.v
vips pngsave rgba.v interlaced.png --interlace --compression 6
rm -f rgba.v
/usr/bin/convert -size 800x600 -seed 7 plasma:fractal -resize 8000x6000! -define quantum:format=floating-point \
  -depth 32 -compress none float.tif 2>/dev/null || true
JxrEncApp -i float.tif -o float.wdp -c 15 >/dev/null
rm -f float.tif
python3 "$here/../tests/imaging/codecs/make_dng.py" camera.nef 8660 5774
ls -l big.png interlaced.png float.wdp camera.nef

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %-15s %8s %8s %10s %6s  %s\n' build file budget wall peak-MiB placed said
for tree in "$build" $other; do
  name=$([ "$tree" = "$build" ] && echo this || echo other)
  for file in big.png interlaced.png float.wdp camera.nef; do
    for budget in 1024 2048 default; do
      rm -f out.pdf
      options=()
      [ "$budget" = default ] || options=(--memory-budget "$budget")
      /usr/bin/time -f '%e %M' -o time.txt "$tree/bench/convert_run" "${options[@]}" "$profile" out.pdf "$file" \
        >/dev/null 2>said.txt || true
      read -r wall rss <<<"$(tail -n 1 time.txt)"
      placed=$( ([ -s out.pdf ] && pdfimages -list out.pdf | tail -n +3 | wc -l) || echo 0)
      said=$( (grep -v ' images, \|^written\|^Command' said.txt || true) | tr '\n' ' ' | cut -c1-120)
      printf '%-8s %-15s %8s %7.2fs %10d %6s  %s\n' "$name" "$file" "$budget" "$wall" $((rss / 1024)) "$placed" "$said"
    done
  done
done
