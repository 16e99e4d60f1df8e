#!/usr/bin/env bash
# What drawing metafiles costs (inputs made by metafile_inputs.py, which
# lists them). Each hostile one beside a sound 200 x 150 photo through
# convert_run under --memory-budget BUDGET (default 1024 MiB) with the
# shipped profile: wall time, peak memory, pages written and what the run
# said; the image list's row of the 48 KB EMF (list_rows); then the sound
# ones drawn by metafile_bench at 2000 pixels wide, best of RUNS, beside
# the same drawing by OLD_BUILD (another build of the program, when given):
# the time of each and whether the pixels are the same. With OLD_BUILD the
# hostile ones run through it too, each stopped after LIMIT seconds.
#
#   bench/metafile_costs.sh BUILD_DIR [OLD_BUILD_DIR] [BUDGET_MIB] [RUNS] [LIMIT]
set -euo pipefail
build=$(realpath "${1:?usage: metafile_costs.sh BUILD_DIR [OLD_BUILD_DIR] [BUDGET_MIB] [RUNS] [LIMIT]}")
old=${2:+$(realpath "$2")}
budget=${3:-1024}
runs=${4:-3}
limit=${5:-120}
here=$(dirname "$(realpath "$0")")
profile=$(realpath "$here/../resources/default.xml")
source "$here/timing.sh"
enter_work_dir

echo "making the metafiles in $work ..."
python3 "$here/metafile_inputs.py" .
make_photo 200 150 sound.ppm
cjpeg -quality 90 -outfile sound.jpg sound.ppm

hostile=(patinvert.emf polygon200.emf polygon2000.emf rects20000.emf rects20000.wmf glyphs100000.emf)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); budget $budget MiB"
run_all() {  # LABEL BUILD
  printf '%-6s %-18s %8s %9s %6s  %s\n' "$1" file wall peak-MiB pages said
  for file in "${hostile[@]}"; do
    rm -f out.pdf
    if timeout "$limit" /usr/bin/time -f '%e %M' -o time.txt prlimit --as=8000000000 "$2/bench/convert_run" \
      --memory-budget "$budget" "$profile" out.pdf sound.jpg "$file" >/dev/null 2>said.txt; then
      read -r wall rss <<<"$(tail -n 1 time.txt)"
      pages=$(pdfinfo out.pdf | awk '/^Pages:/ { print $2 }')
      said=$( (grep -v ' images, \|^written' said.txt || true) | tr '\n' ' ' | cut -c1-150)
      printf '%-6s %-18s %7.2fs %9d %6s  %s\n' "$1" "$file" "$wall" $((rss / 1024)) "$pages" "$said"
    else
      printf '%-6s %-18s   >%ds  (stopped)\n' "$1" "$file" "$limit"
    fi
  done
}
run_all new "$build"
[ -n "$old" ] && run_all old "$old"

echo
for b in "$build" ${old:+"$old"}; do
  if timeout "$limit" /usr/bin/time -f '%e %M' -o time.txt "$b/bench/list_rows" rects2000.emf >row.txt 2>/dev/null; then
    read -r wall rss <<<"$(tail -n 1 time.txt)"
    printf 'list row of rects2000.emf (%s): %.2fs %d MiB  %s\n' "$b" "$wall" $((rss / 1024)) \
      "$(head -n 1 row.txt | cut -c30-)"
  else
    printf 'list row of rects2000.emf (%s): >%ds (stopped)\n' "$b" "$limit"
  fi
done

echo
printf '%-12s %9s %9s %6s  %s\n' sound new old ratio pixels
for file in tiles.emf shapes.emf shapes.wmf; do
  ours=$(best "$build/bench/metafile_bench" draw "$file" 2000 "new-$file.ppm")
  if [ -n "$old" ]; then
    theirs=$(best "$old/bench/metafile_bench" draw "$file" 2000 "old-$file.ppm")
    same=$(cmp -s "new-$file.ppm" "old-$file.ppm" && echo same || echo differ)
    printf '%-12s %8.3fs %8.3fs %6.2f  %s\n' "$file" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)" "$same"
  else
    printf '%-12s %8.3fs\n' "$file" "$ours"
  fi
done
