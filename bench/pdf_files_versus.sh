#!/usr/bin/env bash
# Times whole-file merging and page extraction through pdf_files beside
# qpdf and mutool, in one run: MergeFileList and MergeFileListFast of 100
# engine-made PDFs of 10 pages against qpdf --empty --pages and mutool
# merge, and every tenth page of a 1000-page file extracted against
# qpdf --pages. Each program runs RUNS times; the best counts.
#
#   bench/pdf_files_versus.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: pdf_files_versus.sh BUILD_DIR [RUNS]}
runs=${2:-3}
driver=$(realpath "$build/bench/pdf_files")
maker=$(realpath "$build/bench/pdf_merge")
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

make_merge_inputs "$maker"
qpdf --empty --pages "${inputs[@]}" -- big.pdf
range=$(seq -s, 1 10 1000)

list=$(best "$driver" merge list.pdf "${inputs[@]}")
fast=$(best "$driver" merge-fast fast.pdf "${inputs[@]}")
qpdf_merge=$(best qpdf --empty --pages "${inputs[@]}" -- qpdf.pdf)
mutool_merge=$(best mutool merge -o mutool.pdf "${inputs[@]}")
extract=$(best "$driver" extract big.pdf "$range" part.pdf)
qpdf_extract=$(best qpdf big.pdf --pages . "$range" -- qpart.pdf)
for f in list fast qpdf mutool part qpart; do printf '%-8s %s pages, %s bytes\n' "$f" \
  "$(pdfinfo "$f.pdf" | sed -n 's/^Pages: *//p')" "$(stat -c %s "$f.pdf")"; done
ratio() { echo "$1 / $2" | bc -l; }
printf '%-26s %9.3fs  ratio to qpdf %.2f, to mutool %.2f\n' "MergeFileList" "$list" \
  "$(ratio "$list" "$qpdf_merge")" "$(ratio "$list" "$mutool_merge")"
printf '%-26s %9.3fs  ratio to qpdf %.2f, to mutool %.2f\n' "MergeFileListFast" "$fast" \
  "$(ratio "$fast" "$qpdf_merge")" "$(ratio "$fast" "$mutool_merge")"
printf '%-26s %9.3fs\n' "qpdf --empty --pages" "$qpdf_merge" "mutool merge" "$mutool_merge"
printf '%-26s %9.3fs  ratio to qpdf %.2f\n' "ExtractFilePages 1,11,..." "$extract" "$(ratio "$extract" "$qpdf_extract")"
printf '%-26s %9.3fs\n' "qpdf --pages . 1,11,..." "$qpdf_extract"
