#!/usr/bin/env bash
# Times adding 20,000 annotations (10 web links and 10 notes with pop-ups on
# each of 1,000 pages) and saving, with pdf_annots --make beside a pikepdf
# script that adds the same dictionaries to 1,000 blank pages, in one run.
# Each program runs RUNS times; the best counts.
#
#   bench/annots_vs_pikepdf.sh BUILD_DIR [RUNS]
set -euo pipefail
source "$(dirname "$(realpath "$0")")/timing.sh"
pikepdf_bench_setup pdf_annots "$@"

cat >peer.py <<'PY'
import sys, datetime, pikepdf
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
for _ in range(1000):
    pdf.add_blank_page(page_size=(612, 792))
stamp = datetime.datetime.now().strftime("D:%Y%m%d%H%M%SZ")
for number, page in enumerate(pdf.pages, 1):
    annots = Array()
    for i in range(10):
        y = 780 - i * 36
        link = Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=Array([20, y, 220, y - 12]),
            Border=Array([0, 0, 1]), A=Dictionary(Type=Name.Action, S=Name.URI,
            URI=String("https://example.com/page%d/%d" % (number, i))))
        annots.append(pdf.make_indirect(link))
        note = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Text, M=String(stamp), Name=Name.Note,
            Rect=Array([300, y - 24, 320, y]), C=Array([1, 1, 0]), T=String("Bench"), Contents=String("A note"), F=28))
        popup = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Popup, Parent=note,
            Rect=Array([320, y - 100, 520, y]), F=25, Open=False))
        note.Popup = popup
        annots.append(note)
        annots.append(popup)
    page.Annots = annots
pdf.save(sys.argv[1])
PY

annotations() { echo "$("$driver" "$1" | wc -l) annotations"; }
versus_pikepdf "pdf_annots --make" annotations --make
