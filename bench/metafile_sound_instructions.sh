#!/usr/bin/env bash
# The sound metafiles of metafile_sound.sh's CACHE_DIR (make it first with
# RUNS 0) imported by this build beside another (the build before, say), in
# instructions, which a busy machine does not change: for each file, whether
# both builds draw it the same, pixel for pixel, at its own size
# (metafile_bench draw), and the instructions of each build's import as a
# run does it (load_peak: the drawing and its transparency, fitted and
# encoded) counted by callgrind over all its threads, less those of
# loading the program (load_peak run without a file), with their ratio. A
# file drawn at more than CAP_PIXELS (default 4,000,000; callgrind would
# take an hour on an 8000 x 5000 page) is measured in processor seconds
# instead, the two builds in turn, best of 3 each (marked "s"). Then the
# ratios: median, range, how many over 1.1, and the ten highest.
# JOBS files are measured at once. Each file's row is added to ROWS_FILE
# as it ends, and the files it holds already are not measured again, so a
# run cut short goes on where it stopped.
#
#   bench/metafile_sound_instructions.sh BUILD_DIR OTHER_BUILD_DIR CACHE_DIR [JOBS] [CAP_PIXELS] [ROWS_FILE]
set -euo pipefail
usage="usage: metafile_sound_instructions.sh BUILD_DIR OTHER_BUILD_DIR CACHE_DIR [JOBS] [CAP_PIXELS] [ROWS_FILE]"
build=$(realpath "${1:?$usage}")
other=$(realpath "${2:?$usage}")
cache=$(realpath "${3:?$usage}")
jobs=${4:-3}
cap=${5:-4000000}
rows=${6:-}
here=$(dirname "$(realpath "$0")")
profile=$(realpath "$here/../resources/default.xml")
source "$here/timing.sh"
enter_work_dir
[ -f "$cache/done" ] || { echo "no metafiles in $cache: run metafile_sound.sh BUILD OTHER 0 $cache first" >&2; exit 2; }
if [ -n "$rows" ]; then
  touch "$rows"
  rows=$(realpath "$rows")
else
  rows=$work/rows.txt
  : >"$rows"
fi

# counted BUILD ARG...: the instructions of load_peak ARG..., "-" when it fails
counted() {
  local log build=$1
  shift
  log=$(mktemp)
  if valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/bench/load_peak" "$@" >/dev/null 2>"$log"; then
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$log"
  else
    echo -
  fi
  rm -f "$log"
}
# instructions BUILD FILE: the instructions of the run's import, "-" when it fails
instructions() {
  local all loading
  all=$(counted "$1" "$profile" "$2")
  if [ "$1" = "$build" ]; then loading=$buildLoading; else loading=$otherLoading; fi
  if [ "$all" = - ]; then echo -; else echo $((all - loading)); fi
}
# cpu_seconds BUILD FILE: the processor seconds of one import, "-" when it fails
cpu_seconds() {
  local t
  t=$(mktemp)
  if /usr/bin/time -f '%U %S' -o "$t" "$1/bench/load_peak" "$profile" "$2" >/dev/null 2>&1; then
    awk '{ print $1 + $2 }' "$t"
  else
    echo -
  fi
  rm -f "$t"
}
# the smaller of two figures, either of which may be "-"
least() { if [ "$1" = - ]; then echo "$2"; elif [ "$2" = - ] || [ "$(echo "$1 <= $2" | bc)" = 1 ]; then echo "$1"; else echo "$2"; fi; }

# one FILE: "NAME PIXELS NEW OLD UNIT" on one line
one() {
  local f=$1 name=${1#"$cache"/} dir w h pixels n o to tn unit
  dir=$(mktemp -d "$work/f.XXXXXX")
  read -r w h <<<"$("$build/bench/metafile_bench" work "$f" 2>/dev/null | sed -n 's/.* \([0-9]*\)x\([0-9]*\): work .*/\1 \2/p')" || true
  if [ -z "${w:-}" ]; then
    echo "$name left-out - - -"
    rm -rf "$dir"
    return
  fi
  if "$build/bench/metafile_bench" draw "$f" "$w" "$dir/new.ppm" >/dev/null 2>&1; then n=ok; else n=out; fi
  if "$other/bench/metafile_bench" draw "$f" "$w" "$dir/old.ppm" >/dev/null 2>&1; then o=ok; else o=out; fi
  if [ $n = ok ] && [ $o = ok ]; then
    pixels=$(cmp -s "$dir/new.ppm" "$dir/old.ppm" && echo same || echo DIFFER)
  else
    pixels="new:$n,old:$o"
  fi
  rm -rf "$dir"
  if [ $((w * h)) -gt "$cap" ]; then
    unit=s
    tn=- to=-
    for _ in 1 2 3; do
      tn=$(least "$(cpu_seconds "$build" "$f")" "$tn")
      to=$(least "$(cpu_seconds "$other" "$f")" "$to")
    done
  else
    unit=Ir
    tn=$(instructions "$build" "$f")
    to=$(instructions "$other" "$f")
  fi
  echo "$name $pixels $tn $to $unit"
}
# the instructions of loading each program: load_peak without a file (it
# answers with its usage)
loading() {
  { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1/bench/load_peak" "$profile" 2>&1 >/dev/null || true; } |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
buildLoading=$(loading "$build")
otherLoading=$(loading "$other")
export -f one counted instructions cpu_seconds least
export build other cache cap profile work buildLoading otherLoading

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $jobs at once; loading the program: $buildLoading, $otherLoading instructions"
declare -A measured=()
while read -r name _; do measured[$name]=1; done <"$rows"
for f in "$cache"/found/* "$cache"/lo/*.emf "$cache"/lo/*.wmf "$cache"/ink/*.emf "$cache"/ink/*.wmf; do
  [ -s "$f" ] || continue
  [ -z "${measured[${f#"$cache"/}]:-}" ] || continue
  printf '%s\0' "$f"
done | xargs -0 -n 1 -P "$jobs" bash -c 'one "$1"' _ >>"$rows"

printf '%-56s %-14s %14s %14s %4s %6s\n' file pixels new old unit ratio
sort "$rows" | while read -r name pixels tn to unit; do
  ratio=-
  if [ "$tn" != - ] && [ "$to" != - ] && [ "$(echo "$to > 0" | bc)" = 1 ]; then
    ratio=$(printf '%.3f' "$(echo "$tn / $to" | bc -l)")
  fi
  printf '%-56s %-14s %14s %14s %4s %6s\n' "$name" "$pixels" "$tn" "$to" "$unit" "$ratio"
done | tee table.txt
echo
echo "files: $(wc -l <table.txt); pixels same: $(grep -c ' same ' table.txt || true); otherwise:"
grep -v ' same ' table.txt | awk '{ print "  " $1, $2 }' || true
awk '$6 != "-" { print $6, $1 }' table.txt | sort -g >ratios.txt
if [ -s ratios.txt ]; then
  awk '{ r[NR] = $1 } END { printf "new/old: median %.3f, range %.3f-%.3f, over 1.1: ", r[int((NR + 1) / 2)], r[1], r[NR] }' ratios.txt
  awk '$1 > 1.1' ratios.txt | wc -l
  echo "the ten highest:"
  sort -gr ratios.txt | head -10 | sed 's/^/  /'
fi
