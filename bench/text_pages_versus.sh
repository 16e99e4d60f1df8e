#!/usr/bin/env bash
# The words of every page of engine-made documents beside pdftotext, in one
# run: documents of 400 and 1,600 pages (pdf_render --make: 40 lines of text
# a page) read whole by pdf_text as positioned words (mode 4), text lines (7)
# and raw text (8), beside pdftotext -bbox, pdftotext and pdftotext -raw on
# the same file. Prints the times, our time over pdftotext's, and how each
# grows from 400 to 1,600 pages (4 for linear growth). Each timed program
# runs RUNS times; the best counts.
#
#   bench/text_words_versus.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: text_words_versus.sh BUILD_DIR [RUNS]}
runs=${2:-3}
driver=$(realpath "$build/bench/pdf_text")
maker=$(realpath "$build/bench/pdf_render")
here=$(dirname "$(realpath "$0")")
source "$here/timing.sh"
enter_work_dir

for pages in 400 1600; do "$maker" --make "p$pages.pdf" "$pages"; done

modes=(4 7 8)
peers=("pdftotext -bbox" "pdftotext" "pdftotext -raw")
declare -A ours theirs
for pages in 400 1600; do
  for i in 0 1 2; do
    ours[$pages,$i]=$(best "$driver" "p$pages.pdf" all "${modes[$i]}" out.txt)
    # shellcheck disable=SC2086
    theirs[$pages,$i]=$(best ${peers[$i]} "p$pages.pdf" peer.txt)
  done
done

printf '%-6s %-16s %6s %10s %10s %7s\n' mode peer pages ours peer ratio
for i in 0 1 2; do
  for pages in 400 1600; do
    printf '%-6s %-16s %6d %9.3fs %9.3fs %7.2f\n' "${modes[$i]}" "${peers[$i]}" "$pages" "${ours[$pages,$i]}" \
      "${theirs[$pages,$i]}" "$(echo "${ours[$pages,$i]} / ${theirs[$pages,$i]}" | bc -l)"
  done
  printf '%-6s growth from 400 to 1,600 pages: ours %.2f, peer %.2f\n' "${modes[$i]}" \
    "$(echo "${ours[1600,$i]} / ${ours[400,$i]}" | bc -l)" "$(echo "${theirs[1600,$i]} / ${theirs[400,$i]}" | bc -l)"
done
