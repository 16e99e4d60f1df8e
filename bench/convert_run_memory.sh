#!/usr/bin/env bash
# Peak memory and wall time of conversion runs on large pictures under the
# program's default memory budget (a quarter of the memory the process may
# use, at least 384 MiB), without a budget (--memory-budget none) and under
# the smallest default (--memory-budget 384), in one run: 12 JPEGs of
# 12000 x 8000, 6 EMFs whose frame is 3 by 4 metres (drawn at the image
# layer's cap of 8000 pixels), and 1,500 photos of 3000 x 2000 (ten
# different ones, linked), each into one A4 PDF with the shipped profile.
#
# The three budgets run in turn, ROUNDS times (default 3), each round
# starting with the next of them, so that a load that drifts, and whatever
# the run before leaves behind, meet them alike. The end gives each budget's
# median wall time and peak, and the median over the rounds of its wall time
# over that without a budget in the same round.
#
#   bench/convert_run_memory.sh BUILD_DIR [THREADS] [ROUNDS]
set -euo pipefail
build=$(realpath "${1:?usage: convert_run_memory.sh BUILD_DIR [THREADS] [ROUNDS]}")
threads=${2:-$(nproc)}
rounds=${3:-3}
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

budgets=(default none 384)
mkdir figures

measure() {  # SET BUDGET ROUND FILES...: one run; "ROUND WALL PEAK_KIB" goes to figures/SET.BUDGET
  local set=$1 budget=$2 round=$3 option=()
  shift 3
  [ "$budget" != default ] && option=(--memory-budget "$budget")
  /usr/bin/time -f '%e %M' -o time.txt "$build/bench/convert_run" --threads "$threads" "${option[@]}" "$profile" \
    out.pdf "$@" >/dev/null 2>run.txt || { cat run.txt time.txt; exit 1; }
  local wall rss
  read -r wall rss <<<"$(tail -n 1 time.txt)"
  echo "$round $wall $rss" >>"figures/$set.$budget"
  printf '  %-8s budget %-8s %8.2f s wall %6d MiB peak\n' "$set" "$budget" "$wall" $((rss / 1024))
}

median() {  # reads numbers, one a line
  sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $threads threads, $rounds rounds"
for round in $(seq 1 "$rounds"); do
  echo "round $round"
  order=()
  for k in 0 1 2; do order+=("${budgets[$(((round - 1 + k) % 3))]}"); done
  for budget in "${order[@]}"; do measure large "$budget" "$round" "${large[@]}"; done
  for budget in "${order[@]}"; do measure emf "$budget" "$round" "${walls[@]}"; done
  for budget in "${order[@]}"; do measure photos "$budget" "$round" "${photos[@]}"; done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "medians of $rounds rounds (last: wall over the wall without a budget, round by round):"
for set in large emf photos; do
  for budget in "${budgets[@]}"; do
    wall=$(cut -d' ' -f2 "figures/$set.$budget" | median)
    rss=$(cut -d' ' -f3 "figures/$set.$budget" | median)
    ratio=$(join <(sort "figures/$set.$budget") <(sort "figures/$set.none") | awk '{print $2 / $4}' | median)
    printf '  %-8s budget %-8s %8.2f s wall %6d MiB peak  x%.2f\n' "$set" "$budget" "$wall" \
      "$(echo "$rss / 1024" | bc)" "$ratio"
  done
done
