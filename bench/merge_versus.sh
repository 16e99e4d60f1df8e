#!/usr/bin/env bash
# Makes 100 engine-made PDFs of 10 pages (text in an embedded font and a
# JPEG on each page) and times merging them into one file with pdf_merge
# beside qpdf --empty --pages, mutool merge and pdfunite, in one run. Each
# program runs RUNS times; the best counts.
#
#   bench/merge_versus.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: merge_versus.sh BUILD_DIR [RUNS]}
runs=${2:-3}
driver=$(realpath "$build/bench/pdf_merge")
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

make_merge_inputs "$driver"

ours=$(best "$driver" ours.pdf "${inputs[@]}")
qpdf_time=$(best qpdf --empty --pages "${inputs[@]}" -- qpdf.pdf)
mutool_time=$(best mutool merge -o mutool.pdf "${inputs[@]}")
unite_time=$(best pdfunite "${inputs[@]}" unite.pdf)
for f in ours qpdf mutool unite; do printf '%-8s %s pages, %s bytes\n' "$f" \
  "$(pdfinfo "$f.pdf" | sed -n 's/^Pages: *//p')" "$(stat -c %s "$f.pdf")"; done
printf '%-24s %9.3fs\n' "pdf_merge" "$ours"
printf '%-24s %9.3fs  ratio %.2f\n' "qpdf --empty --pages" "$qpdf_time" "$(echo "$ours / $qpdf_time" | bc -l)"
printf '%-24s %9.3fs  ratio %.2f\n' "mutool merge" "$mutool_time" "$(echo "$ours / $mutool_time" | bc -l)"
printf '%-24s %9.3fs  ratio %.2f\n' "pdfunite" "$unite_time" "$(echo "$ours / $unite_time" | bc -l)"
