#!/usr/bin/env bash
# Metafiles of nothing but records that each cover the whole of an 8000 x
# 8000 picture, one file for each kind of record metafile_records.py makes
# (fills, lines, text, regions, flood fills, gradients; brushes solid,
# hatched, of a pattern and monochrome; bitmaps copied, stretched, masked,
# turned, keyed and blended; raster operations of every class of operands,
# and files cycling through all 256 codes with each kind of brush), COUNT
# records each (4096 by default; those carrying a bitmap as large as the
# picture, 8). Each is converted alone by convert_run with the shipped
# profile under --memory-budget BUDGET (MiB, 1024 by default), stopped
# after LIMIT seconds (120): its wall time and the processor time it took
# (user and system: on a busy machine the wall time also holds the waits
# for a processor), its peak memory, the pages of
# the PDF, whether qpdf reads the PDF, and what the run said of it (placed,
# or left out and why). With OTHER_BUILD_DIR (the build before, say), the
# same runs by that build beside. Then the longest run and the most memory.
# Run it under flock /work/measure.lock on a quiet machine.
#
#   bench/metafile_hostile.sh BUILD_DIR [OTHER_BUILD_DIR] [BUDGET] [LIMIT] [COUNT] [KIND...]
set -euo pipefail
build=$(realpath "${1:?usage: metafile_hostile.sh BUILD_DIR [OTHER_BUILD_DIR] [BUDGET] [LIMIT] [COUNT] [KIND...]}")
other=${2:+$(realpath "$2")}
budget=${3:-1024}
limit=${4:-120}
count=${5:-4096}
shift $(($# < 5 ? $# : 5))
here=$(dirname "$(realpath "$0")")
profile=$(realpath "$here/../resources/default.xml")
source "$here/timing.sh"
enter_work_dir

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || read -r -a kinds <<<"$(python3 "$here/metafile_records.py" list)"
echo "making the metafiles in $work ..."
python3 "$here/metafile_records.py" . 8000 "$count" "${kinds[@]}"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); budget $budget MiB, stopped after $limit s"
printf '%-6s %-22s %9s %8s %8s %9s %6s %-4s  %s\n' build kind bytes wall cpu peak-MiB pages pdf said
run() {  # LABEL BUILD KIND
  local file=$3.emf
  rm -f out.pdf said.txt
  local wall=- cpu=- user sys rss=0 pages=- pdf=- said
  # convert_run answers 1 when it placed nothing (the one picture left
  # out): the run ended all the same. timeout answers 124.
  local status=0
  timeout "$limit" /usr/bin/time -f '%e %U %S %M' -o time.txt "$2/bench/convert_run" --memory-budget "$budget" \
    "$profile" out.pdf "$file" >/dev/null 2>said.txt || status=$?
  if [ "$status" -le 1 ] && [ -s time.txt ] && ! grep -q 'Command terminated' time.txt; then
    read -r wall user sys rss <<<"$(tail -n 1 time.txt)"
    cpu=$(echo "$user + $sys" | bc)
    if [ -s out.pdf ]; then
      pages=$(pdfinfo out.pdf 2>/dev/null | awk '/^Pages:/ { print $2 }')
      pdf=$(qpdf --check out.pdf >/dev/null 2>&1 && echo ok || echo BAD)
    fi
    said=$( (grep -v ' images, \|^written' said.txt || true) | tr '\n' ' ' | sed 's/.*left out: //' | cut -c1-90)
    [ -n "$said" ] || said=placed
  else
    wall=">$limit"
    said="stopped"
  fi
  printf '%-6s %-22s %9d %8s %8s %9d %6s %-4s  %s\n' "$1" "$3" "$(stat -c %s "$file")" "$wall" "$cpu" $((rss / 1024)) \
    "$pages" "$pdf" "$said"
  [ "$1" = new ] && echo "$wall $((rss / 1024)) $3" >>new.txt || true
}
: >new.txt
for kind in "${kinds[@]}"; do
  run new "$build" "$kind"
  [ -n "$other" ] && run old "$other" "$kind"
done
echo
echo "longest (this build): $(sort -g new.txt | tail -n 1 | awk '{ print $1 " s, " $3 }')"
echo "most memory (this build): $(sort -k2 -g new.txt | tail -n 1 | awk '{ print $2 " MiB, " $3 }')"
