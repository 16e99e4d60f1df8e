#!/usr/bin/env bash
# Renders every page of a 100-page engine-made document at 150 dpi to PNG
# through the facade (pdf_render) beside pdftoppm -r 150 -png and pdftocairo
# -r 150 -png, draws every page on a recording canvas (RenderPageToDC) beside
# pdftoppm -r 150 (raw PPM), in one run; then extracts the text of every page
# of engine-made documents of 100, 400 and 1,600 pages beside pdftotext, with
# the time per page, which stays flat when a document costs one save. Each
# program runs RUNS times; the best counts.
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
for pages in 100 400 1600; do
  "$driver" --make "text$pages.pdf" "$pages"
  ours_text=$(best "$driver" "text$pages.pdf" all 0 ours.txt)
  poppler_text=$(best pdftotext "text$pages.pdf" poppler.txt)
  printf 'text of %d pages: ours %.3f s (%.2f ms a page), pdftotext %.3f s (%.2f ms a page), ratio %.2f\n' \
    "$pages" "$ours_text" "$(echo "$ours_text * 1000 / $pages" | bc -l)" "$poppler_text" \
    "$(echo "$poppler_text * 1000 / $pages" | bc -l)" "$(echo "$ours_text / $poppler_text" | bc -l)"
done
