#!/usr/bin/env bash
# Peak memory and wall time of conversion runs on large pictures, with the
# program's memory budget and without one (--memory-budget none), in one
# run: 12 JPEGs of 12000 x 8000, 6 EMFs whose frame is 3 by 4 metres (drawn
# at the image layer's cap of 8000 pixels), and 1,500 photos of 3000 x 2000
# (ten different ones, linked), each into one A4 PDF with the shipped
# profile, on every core.
#
#   bench/convert_run_memory.sh BUILD_DIR [THREADS]
set -euo pipefail
build=$(realpath "${1:?usage: convert_run_memory.sh BUILD_DIR [THREADS]}")
threads=${2:-$(nproc)}
profile=$(realpath "$(dirname "$0")/../resources/default.xml")
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

echo "making the pictures in $work ..."
make_photo 1200 800 tile.ppm
pnmtile 12000 8000 tile.ppm | cjpeg -quality 90 -outfile large.jpg
large=()
for i in $(seq -w 1 12); do
  ln large.jpg "large$i.jpg"
  large+=("large$i.jpg")
done
"$build/bench/metafile_bench" frame wall.emf 3000 4000
walls=()
for i in $(seq 1 6); do
  ln wall.emf "wall$i.emf"
  walls+=("wall$i.emf")
done
for i in $(seq 0 9); do
  /usr/bin/convert -size 300x200 -seed "$i" plasma:fractal -resize '3000x2000!' -attenuate 0.3 +noise Gaussian \
    -quality 90 "photo$i.jpg"
done
photos=()
for i in $(seq -w 1 1500); do
  ln "photo$((10#$i % 10)).jpg" "p$i.jpg"
  photos+=("p$i.jpg")
done

measure() {  # LABEL default|none FILES...
  local label=$1 budget=$2 option=()
  shift 2
  [ "$budget" = none ] && option=(--memory-budget none)
  /usr/bin/time -v "$build/bench/convert_run" --threads "$threads" "${option[@]}" "$profile" out.pdf "$@" \
    >/dev/null 2>time.txt || { cat time.txt; exit 1; }
  local wall rss
  wall=$(grep 'Elapsed (wall clock)' time.txt | awk '{print $NF}')
  rss=$(grep 'Maximum resident set size' time.txt | awk '{print $NF}')
  printf '%-34s %-16s %10s s wall %6d MiB peak\n' "$label" "budget $budget" "$wall" $((rss / 1024))
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $threads threads"
for budget in default none; do
  measure "12 JPEGs 12000 x 8000" "$budget" "${large[@]}"
  measure "6 EMFs of 3 x 4 m" "$budget" "${walls[@]}"
  measure "1,500 photos 3000 x 2000" "$budget" "${photos[@]}"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
