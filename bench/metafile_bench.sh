#!/usr/bin/env bash
# Makes a picture of 20 000 filled polygons and 2000 text runs as an EMF
# and as a placeable WMF (metafile_bench make) and times drawing each at
# 2000 pixels wide with metafile_bench beside inkscape's PNG export,
# emf2svg-conv + rsvg-convert (EMF) and wmf2gd (WMF), in one run. Each
# program runs RUNS times; the best counts.
#
#   bench/metafile_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: metafile_bench.sh BUILD_DIR [RUNS]}
runs=${2:-3}
bench=$(realpath "$build/bench/metafile_bench")
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

"$bench" make big.emf big.wmf
ls -l big.emf big.wmf

svg_then_png() { emf2svg-conv -i big.emf -o big.svg && rsvg-convert -w 2000 big.svg -o svg.png; }

report() {  # NAME OURS PEER
  printf '%-40s %9.3fs  ours/peer %.2f\n' "$1" "$3" "$(echo "$2 / $3" | bc -l)"
}

for type in emf wmf; do
  ours=$(best "$bench" draw "big.$type" 2000 "ours-$type.ppm")
  printf '%-40s %9.3fs\n' "metafile_bench draw $type (2000 wide)" "$ours"
  report "inkscape --export-type=png $type" "$ours" \
    "$(best inkscape "big.$type" --export-type=png --export-width=2000 --export-filename="ink-$type.png")"
  if [ "$type" = emf ]; then
    report "emf2svg-conv + rsvg-convert -w 2000" "$ours" "$(best svg_then_png)"
  else
    report "wmf2gd --maxwidth=2000 --maxpect" "$ours" "$(best wmf2gd --maxwidth=2000 --maxheight=2000 --maxpect -o gd.png big.wmf)"
  fi
done
