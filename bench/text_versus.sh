#!/usr/bin/env bash
# Page text beside pdftotext, in one run:
# - the words of pages set by other programs (Ghostscript, pdflatex,
#   LibreOffice, reportlab, cairo), each with a line condensed to half its
#   width: pdftotext's word count against ours in plain text (mode 0), text
#   lines (mode 7) and positioned words (mode 4); the same counts for the
#   pdflatex page with a crop box that shows one word;
# - a crowded page of 100,000 words, many over each other, read as
#   positioned words with the options that leave out overlapping and
#   duplicated text, beside pdftotext -bbox and plain pdftotext.
# Each timed program runs RUNS times; the best counts.
#
#   bench/text_versus.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: text_versus.sh BUILD_DIR [RUNS]}
runs=${2:-3}
driver=$(realpath "$build/bench/pdf_text")
here=$(dirname "$(realpath "$0")")
source "$here/timing.sh"
enter_work_dir

bash "$here/../tests/support/make_text_pages.sh" .

echo "words of pages set by other programs (pdftotext; ours in modes 0, 7 and 4):"
total_poppler=0 total_plain=0 total_lines=0 total_positioned=0
for name in gs tex lo reportlab cairo; do
  poppler=$(pdftotext "$name.pdf" - | wc -w)
  "$driver" "$name.pdf" all 0 plain.txt
  "$driver" "$name.pdf" all 7 lines.txt
  "$driver" "$name.pdf" all 4 positioned.txt
  plain=$(wc -w < plain.txt)
  lines=$(wc -w < lines.txt)
  # Positioned words: the quoted text that ends each line.
  positioned=$(sed 's/^[^"]*"//; s/"$//' positioned.txt | wc -w)
  printf '  %-9s pdftotext %4d, ours %4d / %4d / %4d\n' "$name" "$poppler" "$plain" "$lines" "$positioned"
  total_poppler=$((total_poppler + poppler)) total_plain=$((total_plain + plain))
  total_lines=$((total_lines + lines)) total_positioned=$((total_positioned + positioned))
done
printf '  %-9s pdftotext %4d, ours %4d / %4d / %4d\n' all "$total_poppler" "$total_plain" "$total_lines" \
  "$total_positioned"

# The pdflatex page with a crop box around its one word "Introduction": its
# text is still that of its media box, which pdftotext reads.
/usr/bin/python3 - tex.pdf cropped.pdf <<'EOF'
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
pdf.pages[0].CropBox = pikepdf.Array([78, 720, 172, 738])
pdf.save(sys.argv[2])
EOF
"$driver" cropped.pdf all 0 plain.txt
"$driver" cropped.pdf all 7 lines.txt
"$driver" cropped.pdf all 4 positioned.txt
printf 'a page whose crop box shows one word: pdftotext %d, ours %d / %d / %d\n' \
  "$(pdftotext cropped.pdf - | wc -w)" "$(wc -w < plain.txt)" "$(wc -w < lines.txt)" \
  "$(sed 's/^[^"]*"//; s/"$//' positioned.txt | wc -w)"

"$driver" --make-words crowded.pdf 100000 7
ours=$(best "$driver" crowded.pdf 1 4 ours.txt 7 8)
ours_all=$(best "$driver" crowded.pdf 1 4 all.txt)
bbox=$(best pdftotext -bbox crowded.pdf bbox.html)
plain=$(best pdftotext crowded.pdf plain.txt)
printf 'a page of 100,000 words: %d words kept of %d (pdftotext -bbox %d)\n' "$(wc -l < ours.txt)" \
  "$(wc -l < all.txt)" "$(grep -c '<word ' bbox.html)"
printf '  ours, overlaps and duplicates left out %.3f s, ours, all words %.3f s, pdftotext -bbox %.3f s (ratio %.2f), pdftotext %.3f s (ratio %.2f)\n' \
  "$ours" "$ours_all" "$bbox" "$(echo "$ours / $bbox" | bc -l)" "$plain" "$(echo "$ours / $plain" | bc -l)"
