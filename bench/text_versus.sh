#!/usr/bin/env bash
# Page text beside pdftotext, in one run:
# - the words of pages set by other programs (Ghostscript, pdflatex,
#   LibreOffice, reportlab, cairo), each with a line condensed to half its
#   width: pdftotext's word count against ours in plain text (mode 0), text
#   lines (mode 7) and positioned words (mode 4);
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
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

cat > gs.ps <<'EOF'
%!PS
/Times-Roman findfont 11 scalefont setfont
72 740 moveto (The quick brown fox jumps over the lazy dog, and keeps running along the road.) show
72 724 moveto (Insurance Agent XXXXXXX Insurance Company of the county, signed on the day below.) show
/Helvetica-Narrow findfont 10 scalefont setfont
72 600 moveto (Narrow type sets words close together in a tight measure of text.) show
/Courier findfont 10 scalefont setfont 72 580 moveto (Fixed pitch words in Courier type.) show
/Helvetica findfont 12 scalefont setfont 72 560 moveto 2 0 (Letter spaced words here) ashow
/Helvetica findfont [6 0 0 12 0 0] makefont setfont
72 540 moveto (Insurance Agent XXXXXXX Insurance Company, condensed to half its width.) show
showpage
EOF
ps2pdf gs.ps gs.pdf
cat > tex.tex <<'EOF'
\documentclass{article}\usepackage[margin=2cm]{geometry}\usepackage{graphicx}\begin{document}
\section{Introduction}
The quick brown fox jumps over the lazy dog. Insurance Agent XXXXXXX Insurance Company. Typesetting
justifies each line of a paragraph, so that the spaces between words stretch and shrink from line to
line; a reader still sees every word apart from its neighbours. This paragraph goes on long enough to
fill several lines of text, with short and long words mixed, e.g.\ abbreviations, numbers like 3.14
and 2,718, and hyphenated compound-words at times.
\begin{itemize}\item First item of a list\item Second item, a little longer than the first\end{itemize}
\scalebox{0.5}[1]{Insurance Agent XXXXXXX Insurance Company, condensed to half its width.}
\end{document}
EOF
pdflatex -interaction=batchmode tex.tex >/dev/null
cat > lo.svg <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="600" height="300">
<text x="20" y="40" font-family="Liberation Serif" font-size="14">The quick brown fox jumps over the lazy dog.</text>
<text x="20" y="70" font-family="Liberation Sans" font-size="14">Insurance Agent XXXXXXX Insurance Company</text>
<text x="20" y="100" font-family="Liberation Sans Narrow" font-size="14">Narrow type sets words close together.</text>
<text x="20" y="130" font-family="DejaVu Sans" font-size="12" letter-spacing="3">Letter spaced words here</text>
<text x="40" y="160" font-family="Liberation Sans" font-size="14" transform="scale(0.5,1)">Insurance Agent XXXXXXX Insurance Company, condensed to half its width.</text>
</svg>
EOF
soffice "-env:UserInstallation=file://$work/profile" --headless --convert-to pdf lo.svg >/dev/null 2>&1
/usr/bin/python3 - <<'EOF'
import cairo
from reportlab.platypus import SimpleDocTemplate, Paragraph
from reportlab.lib.styles import getSampleStyleSheet
from reportlab.lib.enums import TA_JUSTIFY
style = getSampleStyleSheet()["BodyText"]; style.alignment = TA_JUSTIFY
text = ("The quick brown fox jumps over the lazy dog. Insurance Agent XXXXXXX Insurance Company. "
        "A justified paragraph set by reportlab, long enough to run over several lines so that its "
        "word spaces widen on every line but the last one. ") * 3
def condensed(canvas, document):
    line = canvas.beginText(72, 80)
    line.setFont("Helvetica", 12)
    line.setHorizScale(50)
    line.textLine("Insurance Agent XXXXXXX Insurance Company, condensed to half its width.")
    canvas.drawText(line)
SimpleDocTemplate("reportlab.pdf").build([Paragraph(text, style), Paragraph("Closing words.", style)],
                                         onFirstPage=condensed)
surface = cairo.PDFSurface("cairo.pdf", 612, 792)
context = cairo.Context(surface)
context.set_font_size(12)
y = 72
for face, line in [("DejaVu Sans", "The quick brown fox jumps over the lazy dog."),
                   ("DejaVu Sans", "Insurance Agent XXXXXXX Insurance Company"),
                   ("DejaVu Sans Condensed", "Condensed type sets words closer together."),
                   ("DejaVu Serif", "Serif words in a row of text.")]:
    context.select_font_face(face); context.move_to(72, y); context.show_text(line); y += 18
context.set_font_matrix(cairo.Matrix(6, 0, 0, 12, 0, 0))
context.move_to(72, y)
context.show_text("Insurance Agent XXXXXXX Insurance Company, condensed to half its width.")
surface.finish()
EOF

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

"$driver" --make-words crowded.pdf 100000 7
ours=$(best "$driver" crowded.pdf 1 4 ours.txt 7 8)
ours_all=$(best "$driver" crowded.pdf 1 4 all.txt)
bbox=$(best pdftotext -bbox crowded.pdf bbox.html)
plain=$(best pdftotext crowded.pdf plain.txt)
printf 'a page of 100,000 words: %d words kept of %d (pdftotext -bbox %d)\n' "$(wc -l < ours.txt)" \
  "$(wc -l < all.txt)" "$(grep -c '<word ' bbox.html)"
printf '  ours, overlaps and duplicates left out %.3f s, ours, all words %.3f s, pdftotext -bbox %.3f s (ratio %.2f), pdftotext %.3f s (ratio %.2f)\n' \
  "$ours" "$ours_all" "$bbox" "$(echo "$ours / $bbox" | bc -l)" "$plain" "$(echo "$ours / $plain" | bc -l)"
