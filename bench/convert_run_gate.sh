#!/usr/bin/env bash
# Conversion runs on pictures whose inner headers or content claim far more
# than their bytes hold (made by gate_inputs.py, which lists them), each
# beside a sound 200 x 150 photo, under --memory-budget BUDGET (default 1024
# MiB) with the shipped profile: wall time, peak memory, pages written and
# what the run said; then the image list's rows of the same pictures
# (list_rows, each read alone); and for the JPEG claiming 65500 x 65500,
# djpeg decoding it at the eighth the run takes, in one run.
#
#   bench/convert_run_gate.sh BUILD_DIR [BUDGET_MIB]
set -euo pipefail
build=$(realpath "${1:?usage: convert_run_gate.sh BUILD_DIR [BUDGET_MIB]}")
budget=${2:-1024}
here=$(dirname "$(realpath "$0")")
profile=$(realpath "$here/../resources/default.xml")
source "$here/timing.sh"
enter_work_dir

echo "making the pictures in $work ..."
python3 "$here/gate_inputs.py" .
inputs=(exif-thumb.jpg jpeg-strip.tif jpeg-tile.tif jpeg-fragment.dcm screen2.gif
  "screen2-0.gif screen2-1.gif screen2-2.gif screen2-3.gif screen2-4.gif" screen64.gif layer.psd comps300.j2k
  interlaced-rgba.png float.wdp shared-pages.tif records.emf annotated.tif g4-shared.tif claim65500.jpg prog694.jpg)

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); budget $budget MiB"
printf '%-24s %8s %9s %6s  %s\n' file wall peak-MiB pages said
for files in "${inputs[@]}"; do
  rm -f out.pdf
  # shellcheck disable=SC2086
  /usr/bin/time -f '%e %M' -o time.txt prlimit --as=8000000000 "$build/bench/convert_run" --memory-budget "$budget" \
    "$profile" out.pdf sound.jpg $files >/dev/null 2>said.txt || { cat said.txt time.txt; exit 1; }
  read -r wall rss <<<"$(tail -n 1 time.txt)"
  pages=$(pdfinfo out.pdf | awk '/^Pages:/ { print $2 }')
  said=$( (grep -v ' images, \|^written' said.txt || true) | tr '\n' ' ' | cut -c1-160)
  printf '%-24s %7.2fs %9d %6s  %s\n' "${files%% *}" "$wall" $((rss / 1024)) "$pages" "$said"
done

if [ -x "$build/bench/list_rows" ]; then
  echo
  printf '%-24s %8s %9s  %s\n' "list row" wall peak-MiB shows
  for files in "${inputs[@]}"; do
    file=${files%% *}
    /usr/bin/time -f '%e %M' -o time.txt "$build/bench/list_rows" "$file" >row.txt 2>/dev/null
    read -r wall rss <<<"$(tail -n 1 time.txt)"
    printf '%-24s %7.2fs %9d  %s\n' "$file" "$wall" $((rss / 1024)) "$(head -n 1 row.txt | cut -c30-)"
  done
fi

echo
run=$(/usr/bin/time -f '%e' prlimit --as=8000000000 "$build/bench/convert_run" --memory-budget "$budget" "$profile" \
  out.pdf claim65500.jpg 2>&1 >/dev/null | tail -n 1)
runs=1
peer=$(best sh -c 'djpeg -scale 1/8 claim65500.jpg >/dev/null 2>&1; [ $? -le 2 ]')
printf 'claim65500.jpg alone: %.2f s, djpeg -scale 1/8 %.2f s, ratio %.2f\n' "$run" "$peer" "$(echo "$run / $peer" | bc -l)"
