#!/usr/bin/env bash
# The text of every page of engine-made documents beside pdftotext, in one
# run: documents of 400 and 1,600 pages (pdf_render --make: 40 lines of text
# a page) read whole by pdf_text as plain text (mode 0), positioned words
# (4), text lines (7) and raw text (8), beside pdftotext, pdftotext -bbox,
# pdftotext and pdftotext -raw on the same file. The runs are interleaved:
# each of RUNS rounds runs every command once, ours right before its peer,
# and the median of the rounds counts, so that a change in the machine's
# load falls on both. Prints the load average before and after, the times,
# our time over the peer's, and how each grows from 400 to 1,600 pages (4
# for linear growth). With INSTRUCTIONS=1 it also counts the instructions
# each command executes (valgrind's callgrind, four commands at a time),
# a figure that the load of a shared machine does not move.
#
#   [INSTRUCTIONS=1] bench/text_pages_versus.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: text_pages_versus.sh BUILD_DIR [RUNS]}
runs=${2:-5}
driver=$(realpath "$build/bench/pdf_text")
maker=$(realpath "$build/bench/pdf_render")
here=$(dirname "$(realpath "$0")")
source "$here/timing.sh"
enter_work_dir

sizes=(400 1600)
modes=(0 4 7 8)
peers=("pdftotext" "pdftotext -bbox" "pdftotext" "pdftotext -raw")
for pages in "${sizes[@]}"; do "$maker" --make "p$pages.pdf" "$pages"; done

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A ours theirs
for ((round = 0; round < runs; round++)); do
  for pages in "${sizes[@]}"; do
    for i in "${!modes[@]}"; do
      ours[$pages,$i]+=" $(seconds "$driver" "p$pages.pdf" all "${modes[$i]}" out.txt)"
      # shellcheck disable=SC2086
      theirs[$pages,$i]+=" $(seconds ${peers[$i]} "p$pages.pdf" peer.txt)"
    done
  done
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

printf '%-4s %-16s %6s %10s %10s %7s\n' mode peer pages ours peer ratio
for i in "${!modes[@]}"; do
  for pages in "${sizes[@]}"; do
    # shellcheck disable=SC2086
    ours[$pages,$i]=$(median ${ours[$pages,$i]})
    # shellcheck disable=SC2086
    theirs[$pages,$i]=$(median ${theirs[$pages,$i]})
    printf '%-4s %-16s %6d %9.3fs %9.3fs %7.2f\n' "${modes[$i]}" "${peers[$i]}" "$pages" "${ours[$pages,$i]}" \
      "${theirs[$pages,$i]}" "$(echo "${ours[$pages,$i]} / ${theirs[$pages,$i]}" | bc -l)"
  done
  printf '%-4s growth from 400 to 1,600 pages: ours %.2f, peer %.2f\n' "${modes[$i]}" \
    "$(echo "${ours[1600,$i]} / ${ours[400,$i]}" | bc -l)" "$(echo "${theirs[1600,$i]} / ${theirs[400,$i]}" | bc -l)"
done

[ "${INSTRUCTIONS:-0}" = 1 ] || exit 0
# instructions NAME COMMAND...: callgrind's count of the command's
# instructions, into NAME.count.
instructions() {
  local name=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : *//p' > "$name.count"
}
# Four at a time: the machine is shared.
for pages in "${sizes[@]}"; do
  for i in "${!modes[@]}"; do
    while (($(jobs -rp | wc -l) >= 4)); do wait -n; done
    instructions "ours$pages-$i" "$driver" "p$pages.pdf" all "${modes[$i]}" "ours$pages-$i.txt" &
    while (($(jobs -rp | wc -l) >= 4)); do wait -n; done
    # shellcheck disable=SC2086
    instructions "peer$pages-$i" ${peers[$i]} "p$pages.pdf" "peer$pages-$i.txt" &
  done
done
wait
printf '%-4s %-16s %6s %16s %16s %7s\n' mode peer pages ours peer ratio
for i in "${!modes[@]}"; do
  for pages in "${sizes[@]}"; do
    mine=$(cat "ours$pages-$i.count") peer=$(cat "peer$pages-$i.count")
    printf '%-4s %-16s %6d %16s %16s %7.2f\n' "${modes[$i]}" "${peers[$i]}" "$pages" "$mine" "$peer" \
      "$(echo "$mine / $peer" | bc -l)"
  done
  printf '%-4s growth from 400 to 1,600 pages: ours %.2f, peer %.2f\n' "${modes[$i]}" \
    "$(echo "$(cat "ours1600-$i.count") / $(cat "ours400-$i.count")" | bc -l)" \
    "$(echo "$(cat "peer1600-$i.count") / $(cat "peer400-$i.count")" | bc -l)"
done
