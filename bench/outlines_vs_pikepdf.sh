#!/usr/bin/env bash
# Times building an outline of 10,000 items in three levels with
# destinations, walking it and saving: facade_outlines beside a pikepdf
# script that builds the same outline on 100 blank pages, in one run. Each
# program runs RUNS times; the best counts.
#
#   bench/outlines_vs_pikepdf.sh BUILD_DIR [RUNS]
set -euo pipefail
source "$(dirname "$(realpath "$0")")/timing.sh"
pikepdf_bench_setup facade_outlines "$@"

cat >peer.py <<'PY'
import sys, pikepdf
from pikepdf import OutlineItem
pdf = pikepdf.new()
for _ in range(100):
    pdf.add_blank_page(page_size=(612, 792))
made = 0
with pdf.open_outline() as outline:
    for chapter in range(1, 101):
        top = OutlineItem("Chapter %d" % chapter, made % 100, "XYZ", left=0, top=700, zoom=0)
        made += 1
        for section in range(9):
            mid = OutlineItem("Section", made % 100, "XYZ", left=0, top=500, zoom=0)
            made += 1
            for point in range(10):
                mid.children.append(OutlineItem("Point", made % 100, "XYZ", left=0, top=300, zoom=0))
                made += 1
            top.children.append(mid)
        outline.root.append(top)
with pdf.open_outline() as outline:
    count = 0
    stack = list(outline.root)
    while stack:
        item = stack.pop()
        count += 1
        stack.extend(item.children)
pdf.save(sys.argv[1])
print(count, "items")
PY

outline_lines() { echo "$(qpdf --json=2 --json-key=outlines "$1" | grep -c '"title"') outline lines"; }
versus_pikepdf facade_outlines outline_lines
