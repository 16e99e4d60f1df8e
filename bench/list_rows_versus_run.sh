#!/usr/bin/env bash
# The image list's row of each hostile picture beside the run's read of the
# same picture: for every picture of gate_inputs.py (inner headers and
# content that claim far more than their bytes hold) and of
# thumbnail_inputs.py (text chunks a PNG reader may keep, comment blocks,
# strips under shared JPEG tables), the wall time and peak memory of
# convert_run placing it alone (shipped profile, the program's own budget)
# and of list_rows reading its row (header, then thumbnail), and the row's
# share of the run's figures; with --before, the row of another build (the
# program before a change) in the same session. A row should cost no more
# than the run's read of its picture.
#
#   bench/list_rows_versus_run.sh [--before OTHER_BUILD_DIR] BUILD_DIR
#
# Run it under flock /work/measure.lock on a shared machine. Making the
# pictures takes some minutes (the HD Photo and the JPEG 2000 of 300
# components).
set -euo pipefail
before=
if [ "${1:-}" = --before ]; then
  before=$(realpath "$2")
  shift 2
fi
build=$(realpath "${1:?usage: list_rows_versus_run.sh [--before OTHER_BUILD_DIR] BUILD_DIR}")
here=$(dirname "$(realpath "$0")")
profile=$(realpath "$here/../resources/default.xml")
source "$here/timing.sh"
enter_work_dir

echo "making the pictures in $work ..."
python3 "$here/gate_inputs.py" .
python3 "$here/thumbnail_inputs.py" .
rm -f sound.jpg

# measure COMMAND...: "SECONDS PEAK_MIB" of one run under /usr/bin/time:
# the seconds the program gives for its run or its row (convert_run's "in
# S s", list_rows' column), without the process's start; the peak of the
# whole process. A run that writes no PDF (its program fails) still counts.
measure() {
  /usr/bin/time -f '%M' -o time.txt timeout 600 "$@" >said.txt 2>&1 || true
  local took
  took=$(sed -n 's/.* in \([0-9.]*\) s$/\1/p; s/^[^ ]*  *\([0-9.]*\) s  .*/\1/p' said.txt | head -n 1)
  echo "${took:-0} $(($(tail -n 1 time.txt) / 1024))"
}

# ratio A B: A / B with two decimals, "-" where B is 0.
ratio() {
  if [ "$(echo "$2 == 0" | bc)" = 1 ]; then echo -; else printf '%.2f' "$(echo "$1 / $2" | bc -l)"; fi
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-20s %15s %15s %13s' picture "run s / MiB" "row s / MiB" "row/run s,MiB"
[ -n "$before" ] && printf ' %15s' "before: row"
echo
for file in $(ls | grep -v '^time.txt$\|^said.txt$\|^out.pdf$' | sort); do
  rm -f out.pdf
  read -r runWall runPeak <<<"$(measure prlimit --as=16000000000 "$build/bench/convert_run" "$profile" out.pdf "$file")"
  read -r rowWall rowPeak <<<"$(measure "$build/bench/list_rows" "$file")"
  printf '%-20s %7.2f %7d %7.2f %7d %6s %6s' "$file" "$runWall" "$runPeak" "$rowWall" "$rowPeak" \
    "$(ratio "$rowWall" "$runWall")" "$(ratio "$rowPeak" "$runPeak")"
  if [ -n "$before" ]; then
    read -r oldWall oldPeak <<<"$(measure "$before/bench/list_rows" "$file")"
    printf ' %7.2f %7d' "$oldWall" "$oldPeak"
  fi
  echo
done
