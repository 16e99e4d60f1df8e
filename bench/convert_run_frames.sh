#!/usr/bin/env bash
# Files of many frames through convert_run with the shipped profile
# (splitting on), in one run:
# - sound files as users have them, each under budgets of 1024 and 2048 MiB
#   and the program's default budget: wall time, peak memory, and the pages
#   placed of those the file holds (every one must be):
#     fax-letters.tif  3,000 Group 4 pages of short letters at 200 dpi
#     fax-300dpi.tif   2,000 such pages at 300 dpi
#     fax-blank.tif    2,000 blank Group 4 pages at 200 dpi
#     animation.gif    1,200 frames on a 1000 x 1000 screen: a picture, then
#                      a dot moving over it
# - files whose every frame is a large page made of a few bytes
#   (frame_inputs.py), under a 1 GiB budget, each beside a file of one such
#   page: the time a page takes in each, peak memory, pages placed, what the
#   run said.
# With OLD_BUILD, the sound files go through its convert_run too, beside.
#
#   bench/convert_run_frames.sh BUILD_DIR [OLD_BUILD]
set -euo pipefail
build=$(realpath "${1:?usage: convert_run_frames.sh BUILD_DIR [OLD_BUILD]}")
old=${2:+$(realpath "$2")}
here=$(dirname "$(realpath "$0")")
profile=$(realpath "$here/../resources/default.xml")
source "$here/timing.sh"
enter_work_dir

echo "making the files in $work ..."
letter() {  # letter DPI WIDTH HEIGHT N OUT: a page of a few lines
  /usr/bin/convert -density "$1" -size "$2x$3" xc:white -fill black -pointsize 11 \
    -annotate "+$(($2 / 8))+$(($3 / 7))" "Dear customer $4,\n\nThank you for your letter of the $(($4 + 3))th. We have \
looked into the matter\nand can confirm that the invoice 4711-$4 was paid on time.\nThe balance of the account is \
zero. Should you have any\nfurther questions, please do not hesitate to contact us.\n\nYours sincerely,\n\nThe \
accounts department" -monochrome -compress Group4 "$5"
}
for i in 0 1 2 3 4 5 6 7 8 9; do
  letter 200 1700 2200 "$i" "l200-$i.tif"
  letter 300 2550 3300 "$i" "l300-$i.tif"
done
/usr/bin/convert -density 200 -size 1700x2200 xc:white -monochrome -compress Group4 blank.tif
repeat() {  # repeat TIMES FILE...: the files, TIMES over
  for ((k = 0; k < $1; k++)); do echo "${@:2}"; done
}
# shellcheck disable=SC2046
tiffcp $(repeat 300 l200-{0..9}.tif) fax-letters.tif
# shellcheck disable=SC2046
tiffcp $(repeat 200 l300-{0..9}.tif) fax-300dpi.tif
# shellcheck disable=SC2046
tiffcp $(repeat 2000 blank.tif) fax-blank.tif
/usr/bin/convert -size 1000x1000 xc:white -fill navy -draw 'rectangle 100,100 900,900' first.gif
frames=()
for i in 0 1 2 3 4 5 6 7 8 9; do
  /usr/bin/convert -size 24x24 xc:white -fill "hsl($((i * 36)),80%,50%)" -draw 'circle 12,12 12,2' "dot$i.gif"
done
for ((k = 0; k < 1199; k++)); do frames+=(--position "$((k * 37 % 970)),$((k * 53 % 970))" "dot$((k % 10)).gif"); done
gifsicle -l --logical-screen 1000x1000 --disposal none first.gif "${frames[@]}" >animation.gif
python3 "$here/frame_inputs.py" .

# convert BUILD BUDGET_MIB FILE...: "wall peak-MiB pages said" of one run
# (BUDGET_MIB "default": the program's own); every run has an address space
# of 8 GB at most.
convert() {
  local budget=() bin=$1
  [ "$2" = default ] || budget=(--memory-budget "$2")
  rm -f out.pdf
  /usr/bin/time -f '%e %M' -o time.txt prlimit --as=8000000000 "$bin/bench/convert_run" "${budget[@]}" \
    "$profile" out.pdf "${@:3}" >/dev/null 2>said.txt || { cat said.txt time.txt; exit 1; }
  local wall rss pages said
  read -r wall rss <<<"$(tail -n 1 time.txt)"
  pages=$(pdfinfo out.pdf 2>/dev/null | awk '/^Pages:/ { print $2 }')
  said=$( (grep -v ' images, \|^written' said.txt || true) | tr '\n' ' ' | cut -c1-120)
  echo "$wall $((rss / 1024)) ${pages:-0} $said"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '\nsound files\n%-16s %8s %9s %9s %12s %s\n' file budget wall peak-MiB pages "${old:+old-build}"
for entry in fax-letters.tif:3000 fax-300dpi.tif:2000 fax-blank.tif:2000 animation.gif:1200; do
  file=${entry%%:*}
  held=${entry##*:}
  for budget in 1024 2048 default; do
    read -r wall peak pages _ <<<"$(convert "$build" "$budget" "$file")"
    before=
    if [ -n "$old" ]; then read -r _ _ before _ <<<"$(convert "$old" "$budget" "$file")"; fi
    printf '%-16s %8s %8.2fs %9d %12s %s\n' "$file" "$budget" "$wall" "$peak" "$pages/$held" "${before:+$before/$held}"
  done
done

printf '\nlarge pages of few bytes, 1024 MiB\n%-17s %9s %9s %6s %10s  %s\n' file wall peak-MiB pages per-page said
for file in screen-page.gif screen64.gif frames-page.gif frames10000.gif shared-page.tif shared-pages.tif; do
  read -r wall peak pages said <<<"$(convert "$build" 1024 "$file")"
  printf '%-17s %8.2fs %9d %6s %9.3fs  %s\n' "$file" "$wall" "$peak" "$pages" \
    "$(awk -v w="$wall" -v p="$pages" 'BEGIN { print w / (p > 0 ? p : 1) }')" "$said"
done
