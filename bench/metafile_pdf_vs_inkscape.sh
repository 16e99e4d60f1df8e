#!/usr/bin/env bash
# The metafile import bench's EMF (20 000 filled polygons, 2000 text runs,
# made by metafile_bench make) turned into a one-page vector PDF by the
# engine (metafile_pdf) and by inkscape --export-type=pdf, in one run. Each
# program runs RUNS times; the best counts.
#
#   bench/metafile_pdf_vs_inkscape.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: metafile_pdf_vs_inkscape.sh BUILD_DIR [RUNS]}
runs=${2:-3}
maker=$(realpath "$build/bench/metafile_bench")
ours_bin=$(realpath "$build/bench/metafile_pdf")
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

"$maker" make big.emf big.wmf
ours=$(best "$ours_bin" big.emf ours.pdf)
peer=$(best inkscape big.emf --export-type=pdf --export-filename=inkscape.pdf)
ls -l big.emf ours.pdf inkscape.pdf
printf '%-40s %9.3fs\n' "metafile_pdf big.emf" "$ours"
printf '%-40s %9.3fs  ours/peer %.2f\n' "inkscape --export-type=pdf big.emf" "$peer" "$(echo "$ours / $peer" | bc -l)"
