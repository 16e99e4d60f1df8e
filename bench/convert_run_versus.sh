#!/usr/bin/env bash
# convert_run beside other tools doing the same job, in one run: photos into
# one A4 PDF, one photo per page, each fitted to 794 x 1123 pixels at JPEG
# quality 100. Prints wall time and peak memory (/usr/bin/time -v) of each.
#
#   bench/convert_run_versus.sh BUILD_DIR PHOTO...
#
# Rows: convert_run on every core; libvips (vipsthumbnail) + img2pdf;
# ImageMagick (convert -resize) + img2pdf; convert_run on one thread; and
# the one-thread pipeline of the JPEG tools: djpeg, pamscale, cjpeg. The
# load average before and after is printed, since other work on the
# machine changes wall times.
set -euo pipefail
build=$1
shift
profile=$(dirname "$0")/../resources/default.xml
work=$(mktemp -d "${TMPDIR:-/tmp}/convert_run_versus.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/vips" "$work/magick" "$work/tools"

measure() {
  local name=$1
  shift
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt"; exit 1; }
  local wall rss user sys
  wall=$(grep 'Elapsed (wall clock)' "$work/time.txt" | awk '{print $NF}')
  rss=$(grep 'Maximum resident set size' "$work/time.txt" | awk '{print $NF}')
  user=$(grep 'User time' "$work/time.txt" | awk '{print $NF}')
  sys=$(grep 'System time' "$work/time.txt" | awk '{print $NF}')
  printf '%-34s %10s s wall %8s s user %8s s sys %6d MiB\n' "$name" "$wall" "$user" "$sys" $((rss / 1024))
}

photos=("$@")
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
measure "convert_run (all cores)" "$build/bench/convert_run" "$profile" "$work/ours.pdf" "${photos[@]}"
measure "vipsthumbnail + img2pdf" sh -c \
  'out=$1; shift; vipsthumbnail --size 794x1123 -o "$out/vips/%s.jpg[Q=100]" "$@" && img2pdf --pagesize A4 "$out"/vips/*.jpg -o "$out/vips.pdf"' \
  sh "$work" "${photos[@]}"
measure "convert -resize + img2pdf" sh -c \
  'out=$1; shift; for f; do convert "$f" -resize 794x1123 -quality 100 "$out/magick/$(basename "$f")" || exit 1; done; img2pdf --pagesize A4 "$out"/magick/*.jpg -o "$out/magick.pdf"' \
  sh "$work" "${photos[@]}"
measure "convert_run --threads 1" "$build/bench/convert_run" --threads 1 "$profile" "$work/one.pdf" "${photos[@]}"
measure "djpeg + pamscale + cjpeg -q 100" sh -c \
  'out=$1; shift; for f; do djpeg "$f" > "$out/tools/in.ppm" && pamscale -xyfit 794 1123 "$out/tools/in.ppm" > "$out/tools/fit.ppm" 2>/dev/null && cjpeg -quality 100 "$out/tools/fit.ppm" > "$out/tools/$(basename "$f")" || exit 1; done' \
  sh "$work" "${photos[@]}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
