#!/usr/bin/env bash
# Renders every page of a 100-page engine-made document at 150 dpi to PNG
# through the facade (pdf_render) beside pdftoppm -r 150 -png and pdftocairo
# -r 150 -png, draws every page on a recording canvas (RenderPageToDC) beside
# pdftoppm -r 150 (raw PPM), in one run. Each program runs RUNS times; the
# best counts. The text of engine-made pages is timed by text_pages_versus.sh.
#
#   bench/render_versus.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: render_versus.sh BUILD_DIR [RUNS]}
runs=${2:-3}
driver=$(realpath "$build/bench/pdf_render")
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

"$driver" --make doc.pdf 100
echo "document: $(pdfinfo doc.pdf | sed -n 's/^Pages: *//p') pages, $(stat -c %s doc.pdf) bytes"
ours=$(best "$driver" doc.pdf all 150 'ours%p.png')
splash=$(best pdftoppm -r 150 -png doc.pdf splash)
cairo=$(best pdftocairo -r 150 -png doc.pdf cairo)
ours_dc=$(best "$driver" doc.pdf all 150 'ours%p.emf')
splash_ppm=$(best pdftoppm -r 150 doc.pdf splash)
echo "pngs: ours $(ls ours*.png | wc -l), pdftoppm $(ls splash*.png | wc -l), pdftocairo $(ls cairo*.png | wc -l)"
printf 'render 100 pages at 150 dpi: ours %.3f s, pdftoppm %.3f s (ratio %.2f), pdftocairo %.3f s (ratio %.2f)\n' \
  "$ours" "$splash" "$(echo "$ours / $splash" | bc -l)" "$cairo" "$(echo "$ours / $cairo" | bc -l)"
printf 'draw 100 pages at 150 dpi on a device context: ours %.3f s, pdftoppm to PPM %.3f s (ratio %.2f)\n' \
  "$ours_dc" "$splash_ppm" "$(echo "$ours_dc / $splash_ppm" | bc -l)"
