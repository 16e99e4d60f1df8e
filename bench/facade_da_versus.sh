#!/usr/bin/env bash
# Times direct access through the facade beside qpdf, in one run: a whole
# rewrite (DASaveAsFile) of a 2,000-page file against `qpdf in.pdf out.pdf`,
# and an appended update after one change (DAAppendFile) to files of 200
# and 2,000 pages, whose time must not grow with the file. Each program
# runs RUNS times; the best counts.
#
#   bench/facade_da_versus.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: facade_da_versus.sh BUILD_DIR [RUNS]}
runs=${2:-3}
driver=$(realpath "$build/bench/facade_da")
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

"$driver" make big.pdf 2000
"$driver" make small.pdf 200
save=$(best "$driver" save big.pdf ours.pdf)
qpdf_save=$(best qpdf big.pdf qpdf.pdf)
qpdf --check ours.pdf >/dev/null
# Appends grow the file a little on each run, as they would in use.
append_small=$(best "$driver" append small.pdf)
append_big=$(best "$driver" append big.pdf)
qpdf --check big.pdf >/dev/null
ratio() { echo "$1 / $2" | bc -l; }
printf '%-34s %9.3fs  qpdf %.3fs  ratio to qpdf %.2f\n' "DASaveAsFile, 2000 pages" "$save" "$qpdf_save" \
  "$(ratio "$save" "$qpdf_save")"
printf '%-34s %9.3fs\n' "DAAppendFile, 200 pages" "$append_small"
printf '%-34s %9.3fs  ratio to 200 pages %.2f\n' "DAAppendFile, 2000 pages" "$append_big" \
  "$(ratio "$append_big" "$append_small")"
