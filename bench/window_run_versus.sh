#!/usr/bin/env bash
# The window's conversion run beside convert_run on the same files with the
# same profile (the shipped one): large JPEGs into one A4 PDF. window_run
# drives the window offscreen as a user would (Add Image, then Create PDF
# once the thumbnails are in) and times the press to the run's end, with
# the run's CPU time and peak memory and the memory left after it;
# convert_run times its run the same way. Both run under /usr/bin/time,
# which gives convert_run's CPU time and peak and the peak of the whole
# window process.
#
#   bench/window_run_versus.sh [--before WINDOW_RUN] [--at-once] BUILD_DIR [ROUNDS] [COUNT [WIDTH HEIGHT]]
#
# Default: 5 rounds of 12 JPEGs of 12000 x 8000 (colour Gaussian noise,
# quality 90, different seeds), made once with libvips into
# /tmp/folio-bench-window-run-WxH; "3 2 3000 2000" is a quick run.
# --before adds a third contestant, another build's window_run (the program
# before a change), so that before and after are measured in one session;
# --at-once presses Create PDF while the thumbnails are still being read.
# The contestants take turns, each round starting with the next, so that a
# drifting load meets them alike; the load average is printed at each
# round. The end gives each one's medians, and the medians over the rounds
# of window / convert_run (wall and peak) within the same round.
set -euo pipefail
before=
window_options=()
while [ $# -gt 0 ]; do
  case $1 in
    --before) before=$(realpath "$2"); shift 2 ;;
    --at-once) window_options+=(--at-once); shift ;;
    *) break ;;
  esac
done
build=$(realpath "${1:?usage: window_run_versus.sh [--before WINDOW_RUN] [--at-once] BUILD_DIR [ROUNDS] [COUNT [WIDTH HEIGHT]]}")
rounds=${2:-5}
count=${3:-12}
width=${4:-12000}
height=${5:-8000}
profile=$(realpath "$(dirname "$0")/../resources/default.xml")
command -v vips >/dev/null || { echo "vips is missing (apt-get install libvips-tools)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen

pictures=/tmp/folio-bench-window-run-${width}x$height
mkdir -p "$pictures"
images=()
for i in $(seq -w 1 "$count"); do
  file=$pictures/noise$i.jpg
  if [ ! -s "$file" ]; then
    echo "making $file ..."
    for band in 0 1 2; do
      vips gaussnoise "$pictures/noise.v" "$width" "$height" --seed "$((10#$i * 3 + band))"
      vips cast "$pictures/noise.v" "$pictures/band$band.v" uchar
    done
    vips bandjoin "$pictures/band0.v $pictures/band1.v $pictures/band2.v" "$pictures/partial.jpg[Q=90]"
    mv "$pictures/partial.jpg" "$file"
    rm -f "$pictures"/*.v
  fi
  images+=("$file")
done

work=$(mktemp -d "${TMPDIR:-/tmp}/window_run_versus.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/figures"

contestants=(window convert_run)
[ -n "$before" ] && contestants+=(before)

# One run of a contestant; "ROUND RUN_SECONDS PEAK_KB USER SYS AFTER_KB" goes to figures/NAME.
measure() {
  local name=$1 round=$2 command seconds peak after=-
  case $name in
    window) command=("$build/bench/window_run" "${window_options[@]}" "$profile" "$work/out.pdf" "${images[@]}") ;;
    before) command=("$before" "${window_options[@]}" "$profile" "$work/out.pdf" "${images[@]}") ;;
    convert_run) command=("$build/bench/convert_run" "$profile" "$work/out.pdf" "${images[@]}") ;;
  esac
  rm -f "$work/out.pdf"
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "${command[@]}" >"$work/out.txt" 2>"$work/err.txt" ||
    { cat "$work/out.txt" "$work/err.txt" "$work/time.txt"; exit 1; }
  local user sys rss
  read -r _ user sys rss <<<"$(tail -n 1 "$work/time.txt")"
  if [ "$name" = convert_run ]; then
    # "convert_run: N images, F files in S s"; its peak is the process's.
    seconds=$(grep -o 'in [0-9.]* s$' "$work/err.txt" | awk '{print $2}')
    peak=$rss
  else
    # The run's own figures: its time, CPU times, peak and what stays after.
    read -r seconds user sys peak after <<<"$(sed -En 's/^window_run: [0-9]+ images, ([0-9.]+) seconds, ([0-9.]+) s user, ([0-9.]+) s system, ([0-9]+) kB peak, [0-9]+ kB before, ([0-9]+) kB after$/\1 \2 \3 \4 \5/p' "$work/out.txt")"
  fi
  echo "$round $seconds $peak $user $sys $after" >>"$work/figures/$name"
  printf '  %-12s %8.2f s run %8.2f s user %7.2f s sys %6d MiB peak (process %6d MiB) %s\n' "$name" "$seconds" \
    "$user" "$sys" $((peak / 1024)) $((rss / 1024)) "$([ "$after" != - ] && echo "$((after / 1024)) MiB after")"
}

median() {  # reads numbers, one a line
  sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
mib() { awk '{printf "%d", $1 / 1024}'; }  # kB to MiB

echo "$count JPEGs of ${width}x$height, $rounds rounds, $(nproc) cores"
n=${#contestants[@]}
for round in $(seq 1 "$rounds"); do
  echo "round $round, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  for k in $(seq 0 $((n - 1))); do measure "${contestants[$(((round - 1 + k) % n))]}" "$round"; done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "medians of $rounds rounds:"
for name in "${contestants[@]}"; do
  f=$work/figures/$name
  printf '  %-12s %8.2f s run %8.2f s user %7.2f s sys %6d MiB peak' "$name" "$(cut -d' ' -f2 "$f" | median)" \
    "$(cut -d' ' -f4 "$f" | median)" "$(cut -d' ' -f5 "$f" | median)" "$(cut -d' ' -f3 "$f" | median | mib)"
  [ "$name" != convert_run ] && printf ' %6d MiB after' "$(cut -d' ' -f6 "$f" | median | mib)"
  echo
done
for name in "${contestants[@]}"; do
  [ "$name" = convert_run ] && continue
  ratios=$(join <(sort "$work/figures/$name") <(sort "$work/figures/convert_run"))
  printf '  %s / convert_run, median of the rounds: wall x%.2f, peak x%.2f\n' "$name" \
    "$(awk '{print $2 / $7}' <<<"$ratios" | median)" "$(awk '{print $3 / $8}' <<<"$ratios" | median)"
done
