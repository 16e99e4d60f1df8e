#!/usr/bin/env bash
# Every TIFF file on the machine (find / -xdev -iname '*.tif*') and pages
# made here in every stored form tiffcp writes (none, LZW, Deflate,
# PackBits, JPEG, G3, G4; one-row strips (8 for JPEG); tiles; several pages; separate
# planes), decoded page by page by the decode driver of two builds: each
# page the old build reads must be read by the new one with the same
# pixels. Prints the pages that differ, the time each build took over all
# of them (best of RUNS) and tiff2rgba's over the same files, in one run;
# with COUNT=1 also the instructions each build takes for each page.
#
# Run it under flock /work/measure.lock where others measure too.
#
#   bench/tiff_sweep.sh NEW_BUILD_DIR OLD_BUILD_DIR [RUNS]
set -euo pipefail
new=$(realpath "${1:?usage: tiff_sweep.sh NEW_BUILD_DIR OLD_BUILD_DIR [RUNS]}")
old=$(realpath "${2:?usage: tiff_sweep.sh NEW_BUILD_DIR OLD_BUILD_DIR [RUNS]}")
runs=${3:-3}
here=$(dirname "$(realpath "$0")")
source "$here/timing.sh"
enter_work_dir

echo "making the pages in $work ..."
make_photo 1200 900 photo.ppm
convert photo.ppm -depth 8 -compress none made-rgb.tif
convert photo.ppm -colorspace gray -depth 8 -compress none made-gray.tif
convert photo.ppm -colorspace gray -threshold 50% -depth 1 -type bilevel -compress none made-bilevel.tif
convert photo.ppm -depth 16 -compress none made-rgb16.tif
convert photo.ppm -colors 200 -type palette -compress none made-palette.tif
convert photo.ppm -alpha set -channel A -evaluate set 60% -compress none made-rgba.tif
convert photo.ppm -colorspace CMYK -compress none made-cmyk.tif
for c in none lzw lzw:2 zip zip:2 packbits jpeg; do
  tiffcp -c "$c" made-rgb.tif "made-rgb-${c/:/-p}.tif"
  # JPEG strips hold a multiple of 8 rows.
  rows=1
  [ "$c" = jpeg ] && rows=8
  tiffcp -c "$c" -r "$rows" made-gray.tif "made-gray-rows-${c/:/-p}.tif"
  tiffcp -c "$c" -t -w 64 -l 64 made-rgb.tif "made-rgb-tiles-${c/:/-p}.tif"
done
tiffcp -c jpeg -r 16 made-rgb.tif made-rgb-jpeg-strips.tif
tiffcp -c lzw -p separate made-rgb.tif made-rgb-planes.tif
tiffcp -c zip made-rgb16.tif made-rgb16-zip.tif
tiffcp -c lzw made-palette.tif made-palette-lzw.tif
tiffcp -c lzw made-rgba.tif made-rgba-lzw.tif
tiffcp -c lzw made-cmyk.tif made-cmyk-lzw.tif
for c in g3 g3:2d g4; do tiffcp -c "$c" made-bilevel.tif "made-fax-${c/:/-}.tif"; done
tiffcp made-rgb-lzw.tif made-gray-rows-zip.tif made-fax-g4.tif made-rgb-tiles-jpeg.tif made-pages.tif
# Pages whose strips or tiles share data (JPEG tables, an old-style JPEG
# header, byte counts of 0), a tenth of tiff_shared_inputs.py's size, each
# with its plain twin.
python3 "$here/tiff_shared_inputs.py" "$work/shared" 10

files=()
while IFS= read -r -d '' file; do files+=("$file"); done < <(
  { find / -xdev \( -path /proc -o -path /sys -o -path /tmp -o -path /work \) -prune -o -type f -iname '*.tif*' \
      -print0 2>/dev/null; find "$work" -name 'made-*.tif' -print0; find "$work/shared" -name '*.tif' -print0; })
echo "${#files[@]} files"

pages_of() { tiffinfo "$1" 2>/dev/null | grep -c '^TIFF Directory' || true; }

# Each page of each file through both builds; a page the old build reads
# must come out of the new one the same.
total=0 same=0 lost=0 differ=0 gained=0 neither=0
: >pages.txt
for file in "${files[@]}"; do
  n=$(pages_of "$file")
  [ "$n" -ge 1 ] || n=1
  for ((page = 0; page < n && page < 20; page++)); do
    total=$((total + 1))
    printf '%s\t%d\n' "$file" "$page" >>pages.txt
    oldOk=0 newOk=0
    timeout 120 "$old/bench/decode" --frame "$page" "$file" old.pam >/dev/null 2>&1 && oldOk=1
    timeout 120 "$new/bench/decode" --frame "$page" "$file" new.pam >/dev/null 2>&1 && newOk=1
    if [ $oldOk = 1 ] && [ $newOk = 1 ]; then
      if cmp -s old.pam new.pam; then same=$((same + 1)); else differ=$((differ + 1)); echo "differs: $file page $page"; fi
    elif [ $oldOk = 1 ]; then
      lost=$((lost + 1)); echo "refused by the new build only: $file page $page"
    elif [ $newOk = 1 ]; then
      gained=$((gained + 1))
    else
      neither=$((neither + 1))
    fi
  done
done
echo "pages $total: equal $same, different $differ, read by the old build only $lost, by the new only $gained, by neither $neither"

# With COUNT=1, the instructions each build takes over every page
# that reads sound data (callgrind), a measure that other work on the
# machine does not disturb.
if [ "${COUNT:-0}" = 1 ]; then
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1/bench/decode" --frame "$3" "$2" out.pam 2>&1 |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  }
  newSum=0 oldSum=0
  while IFS=$'\t' read -r file page; do
    # The shared-data pages cost the old build strips times their shared
    # bytes (tiff_shared_run.sh); their plain twins are counted.
    case $file in */shared/*-sound.tif) ;; */shared/*) continue ;; esac
    n=$(instructions "$new" "$file" "$page") o=$(instructions "$old" "$file" "$page")
    newSum=$((newSum + ${n:-0})) oldSum=$((oldSum + ${o:-0}))
    printf '%-40s %3d %14s %14s %6.3f\n' "$(basename "$file")" "$page" "$n" "$o" "$(echo "${n:-0} / ${o:-1}" | bc -l)"
  done <pages.txt
  printf 'instructions over every page: new %d, old %d (new/old %.3f)\n' "$newSum" "$oldSum" \
    "$(echo "$newSum / $oldSum" | bc -l)"
fi

# The time of every page through each build, and tiff2rgba over the files
# (TIMES=0 leaves them out).
[ "${TIMES:-1}" = 0 ] && exit 0
all_pages() {
  while IFS=$'\t' read -r file page; do "$1/bench/decode" --frame "$page" "$file" out.pam >/dev/null 2>&1 || true; done <pages.txt
}
all_tiff2rgba() {
  for file in "${files[@]}"; do tiff2rgba "$file" out.tif >/dev/null 2>&1 || true; done
}
newTime=$(runs=$runs best all_pages "$new")
oldTime=$(runs=$runs best all_pages "$old")
peerTime=$(runs=$runs best all_tiff2rgba)
printf 'new %.2fs, old %.2fs (new/old %.2f), tiff2rgba %.2fs (new/tiff2rgba %.2f)\n' "$newTime" "$oldTime" \
  "$(echo "$newTime / $oldTime" | bc -l)" "$peerTime" "$(echo "$newTime / $peerTime" | bc -l)"
