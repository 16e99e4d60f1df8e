#!/usr/bin/env bash
# Pages set by other programs into OUT_DIR, named by producer: Ghostscript
# (ps2pdf), pdflatex, LibreOffice (a drawing's text), reportlab (a justified
# paragraph) and cairo; gs.pdf, tex.pdf, lo.pdf, reportlab.pdf, cairo.pdf.
# Each has a line condensed to half its width, whose word spaces are a
# sixth of the font size or less.
#
#   tests/support/make_text_pages.sh OUT_DIR
set -euo pipefail
cd "${1:?usage: make_text_pages.sh OUT_DIR}"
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
soffice "-env:UserInstallation=file://$PWD/profile" --headless --convert-to pdf lo.svg >/dev/null 2>&1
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
