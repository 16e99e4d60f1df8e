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
# Given OLD_BUILD_DIR, a build of the code before a change, it then sweeps
# page text old against new: every PDF on the machine (outside /proc, /sys,
# /work and the temporary folder) and made pages, page by page, in modes 0
# and 3 to 8, each page's text set beside pdftotext's (pdftotext -raw for
# mode 8, its words for modes 3 to 6): the same, better (nearer
# pdftotext), worse, or as near. The made pages are the pages above and
# lines of both directions (ligatures, marks over letters, mirrored glyphs
# without a pair and left-to-right lines with a citation among them) as
# cairo (rsvg-convert),
# Inkscape, LibreOffice Draw and Qt (the tests' rich_text_pdf, where
# BUILD_DIR has it) draw them, each a paragraph of its own direction, on
# pages of either direction; their text lines (mode 7) are also set beside
# the lines given, and the lines that differ are listed.
#
#   bench/text_versus.sh BUILD_DIR [RUNS [OLD_BUILD_DIR]]
set -euo pipefail
build=${1:?usage: text_versus.sh BUILD_DIR [RUNS [OLD_BUILD_DIR]]}
runs=${2:-3}
old_build=${3:-}
driver=$(realpath "$build/bench/pdf_text")
old_driver=$([ -z "$old_build" ] || realpath "$old_build/bench/pdf_text")
rich_text=$(realpath "$build/tests/rich_text_pdf" 2>/dev/null || true)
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

[ -n "$old_build" ] || exit 0

# Lines of both directions, each with its paragraph's direction.
cat > lines.txt <<'EOF'
rtl	הפונקציה f(x) מחזירה 3
rtl	انظر Windows (XP) هنا
rtl	ראו Art. 5(2) של האמנה
rtl	לפי ISO 9001 (2015) בלבד
rtl	אם x<5 אז (טוב)
rtl	See section (סעיף 15(ב)) here
rtl	סעיף 15(ב)(4) לחוק
rtl	(القسم ٣) [انظر 7]
rtl	ראה [סעיף 7] ו-{הערה} כאן
rtl	המחיר הוא 15.50 ש"ח, כולל 17% מע"מ.
rtl	הפגישה ב-10:30 בתאריך 12/05/2024.
rtl	התקשרו ל-03-1234567 או כתבו ל-info@example.com
rtl	גרסה 2.1.3 של Python 3 יצאה היום!
rtl	ذهبت إلى المدرسة في الساعة ٨:٣٠ صباحا.
rtl	كتاب "الأيام" لطه حسين (١٩٢٩).
rtl	שלום, עולם! מה שלומך?
rtl	הטווח הוא 1999-2001 בערך.
rtl	השתמשו ב-C++ וב-C# יחד.
rtl	יש 3 אפשרויות: א, ב, ג.
rtl	السلام عليكم
rtl	لا
rtl	ראה office ו-file כאן
rtl	ملف efficient هنا
ltr	Please see [مرحبا] here.
ltr	The word שלום means peace.
ltr	In Arabic, كتاب (book) is common.
ltr	Version 2 of עברית (Hebrew) support.
ltr	Call 555-1234 for עזרה today.
rtl	מַה נִּשְׁמָע
rtl	كِتَابٌ جَدِيدٌ
rtl	אַ גוטן טאָג
rtl	محمّد وعليّ
rtl	בְּרֵאשִׁית בָּרָא
rtl	هٰذَا كِتَابٌ
ltr	Spın̈al Tap and q̇ here
rtl	הוא ציטט «משהו» אחר
rtl	הערך <קטן> מהגבול
rtl	א) פריט ראשון ברשימה
ltr	See section (סעיף 15(ב)) here
ltr	The phrase «كتاب الأيام» is quoted here
EOF
/usr/bin/python3 - lines.txt <<'EOF'
import html, sys
lines = [l.rstrip('\n').split('\t') for l in open(sys.argv[1], encoding='utf-8') if l.strip()]
latin = [('ltr', 'Plain words read from left to right on this page.'),
         ('ltr', 'More plain words in a row of Latin text keep it so.')]
pages = {'rtl': lines, 'ltr': latin + lines + latin}
for name, page in pages.items():
    open('made-%s.lines' % name, 'w', encoding='utf-8').write(''.join(t + '\n' for _, t in page))
    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="620" height="%d">' % (40 + 26 * len(page))]
    for i, (d, t) in enumerate(page):
        where = 'x="580" direction="rtl" style="direction:rtl"' if d == 'rtl' else 'x="40"'
        svg.append('<text y="%d" font-family="DejaVu Sans" font-size="14" %s>%s</text>' % (30 + 26 * i, where, html.escape(t)))
    open('made-%s.svg' % name, 'w', encoding='utf-8').write('\n'.join(svg) + '</svg>\n')
    body = ''.join('<p dir="%s" style="margin: 0">%s</p>\n' % (d, html.escape(t)) for d, t in page)
    open('made-%s.html' % name, 'w', encoding='utf-8').write(
        '<html><body style="font-family: \'DejaVu Sans\'; font-size: 9pt">' + body + '</body></html>\n')
    paras = ''.join('<text:p text:style-name="%s">%s</text:p>\n' % ('P1' if d == 'rtl' else 'P2', html.escape(t))
                    for d, t in page)
    open('made-%s.page' % name, 'w', encoding='utf-8').write(
        '<draw:page draw:name="%s" draw:master-page-name="Default"><draw:frame draw:style-name="gr1" '
        'svg:x="1cm" svg:y="1cm" svg:width="19cm" svg:height="%.1fcm"><draw:text-box>%s'
        '</draw:text-box></draw:frame></draw:page>\n' % (name, 1 + 0.95 * len(page), paras))
style = ('<style:text-properties style:font-name="DejaVu Sans" style:font-name-complex="DejaVu Sans" '
         'fo:font-size="14pt" style:font-size-complex="14pt"/>')
document = '''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.graphics">
<office:font-face-decls><style:font-face style:name="DejaVu Sans" svg:font-family="'DejaVu Sans'"/></office:font-face-decls>
<office:automatic-styles>
<style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm"/></style:page-layout>
<style:style style:name="gr1" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="none"/></style:style>
<style:style style:name="P1" style:family="paragraph"><style:paragraph-properties style:writing-mode="rl-tb"/>STYLE</style:style>
<style:style style:name="P2" style:family="paragraph"><style:paragraph-properties style:writing-mode="lr-tb"/>STYLE</style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
<office:body><office:drawing>
PAGES</office:drawing></office:body></office:document>
'''
pages_text = open('made-rtl.page', encoding='utf-8').read() + open('made-ltr.page', encoding='utf-8').read()
open('made-drawing.fodg', 'w', encoding='utf-8').write(document.replace('STYLE', style).replace('PAGES', pages_text))
EOF
# Each made file, with the lines of each of its pages (FILE PAGE LINES).
: > made.list
for name in rtl ltr; do
  rsvg-convert -f pdf -o "cairo-$name.pdf" "made-$name.svg"
  echo "cairo-$name.pdf 1 made-$name.lines" >> made.list
  cp "made-$name.svg" "inkscape-$name.svg"
  inkscape --export-type=pdf "inkscape-$name.svg" >/dev/null 2>&1
  echo "inkscape-$name.pdf 1 made-$name.lines" >> made.list
done
soffice -env:UserInstallation="file://$PWD/profile" --headless --convert-to pdf made-drawing.fodg >/dev/null 2>&1
echo "made-drawing.pdf 1 made-rtl.lines" >> made.list
echo "made-drawing.pdf 2 made-ltr.lines" >> made.list
if [ -x "$rich_text" ]; then
  QT_QPA_PLATFORM=offscreen "$rich_text" qt.pdf made-rtl.html made-ltr.html >/dev/null 2>&1
  echo "qt.pdf 1 made-rtl.lines" >> made.list
  echo "qt.pdf 2 made-ltr.lines" >> made.list
fi

find / \( -path /proc -o -path /sys -o -path /work -o -path "${TMPDIR:-/tmp}" \) -prune -o -name '*.pdf' -type f \
  -print 2>/dev/null | sort > machine.list
{
  cat machine.list
  for name in gs tex lo reportlab cairo; do realpath "$name.pdf"; done
  cut -d' ' -f1 made.list | sort -u | xargs -n1 realpath
} > sweep.list
# Every page's text, old and new, in each mode, pages ended by a form feed
# (an old driver without the option is run page by page), and pdftotext's
# (-raw for mode 8).
page_ends=ff
{ "$old_driver" cairo-rtl.pdf all 7 probe.txt ff 2>/dev/null && grep -q $'\f' probe.txt; } || page_ends=
mkdir -p texts
: > texts/index
index=0
while read -r file; do
  index=$((index + 1))
  pages=$(pdfinfo "$file" 2>/dev/null | awk '/^Pages:/ { print $2 }' || true)
  [ -n "$pages" ] || continue
  pdftotext -enc UTF-8 "$file" "texts/$index.ref" 2>/dev/null || continue
  pdftotext -enc UTF-8 -raw "$file" "texts/$index.raw" 2>/dev/null || continue
  for mode in 0 3 4 5 6 7 8; do
    "$driver" "$file" all "$mode" "texts/$index.new$mode" ff 2>/dev/null || : > "texts/$index.new$mode"
    if [ -n "$page_ends" ]; then
      "$old_driver" "$file" all "$mode" "texts/$index.old$mode" ff 2>/dev/null || : > "texts/$index.old$mode"
    else
      : > "texts/$index.old$mode"
      for ((page = 1; page <= pages; page++)); do
        "$old_driver" "$file" "$page" "$mode" page.txt 2>/dev/null || : > page.txt
        { cat page.txt; printf '\f'; } >> "texts/$index.old$mode"
      done
    fi
  done
  printf '%s\t%s\n' "$index" "$file" >> texts/index
done < sweep.list

/usr/bin/python3 - texts made.list <<'EOF'
import csv, difflib, io, os, sys, unicodedata
folder, made_list = sys.argv[1], sys.argv[2]
marks = dict.fromkeys(map(ord, '\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069'))
def read(path):
    return open(path, encoding='utf-8', errors='replace').read().translate(marks).split('\f')
def lines_of(text):
    return [' '.join(l.split()) for l in text.split('\n') if l.strip()]
def units(mode, text):
    if mode in (3, 4, 5, 6):
        return [w for row in csv.reader(io.StringIO(text)) if len(row) >= 6 for w in row[5].split()]
    return [w for line in lines_of(text) for w in line.split() + ['\n']]
def nearness(a, b):
    return difflib.SequenceMatcher(None, a, b, autojunk=False).ratio()
counts, noted = {}, {}
files = dict(l.rstrip('\n').split('\t') for l in open(os.path.join(folder, 'index'), encoding='utf-8'))
for index, name in files.items():
    ref, raw = read('%s/%s.ref' % (folder, index)), read('%s/%s.raw' % (folder, index))
    for mode in (0, 3, 4, 5, 6, 7, 8):
        old, new = read('%s/%s.old%d' % (folder, index, mode)), read('%s/%s.new%d' % (folder, index, mode))
        kinds = counts.setdefault(mode, {})
        for page in range(len(ref) - 1):
            o = old[page] if page < len(old) else ''
            n = new[page] if page < len(new) else ''
            peer = raw[page] if mode == 8 else ref[page]
            if o == n:
                kind = 'same'
            else:
                p = units(mode, peer)
                before, after = nearness(units(mode, o), p), nearness(units(mode, n), p)
                kind = 'better' if after > before else 'worse' if after < before else 'as near'
                ol, nl = lines_of(o), lines_of(n)
                first = next((i for i in range(max(len(ol), len(nl))) if ol[i:i + 1] != nl[i:i + 1]), 0)
                noted.setdefault((kind, mode), []).append(
                    '%s page %d: old %r new %r' % (name, page + 1, ol[first:first + 1], nl[first:first + 1]))
            kinds[kind] = kinds.get(kind, 0) + 1
print('\nsweep, old against new beside pdftotext (pages):')
for mode in sorted(counts):
    print('  mode %d: %s' % (mode, ', '.join('%s %d' % kv for kv in sorted(counts[mode].items()))))
for (kind, mode), items in sorted(noted.items()):
    print('  %s in mode %d (%d pages):' % (kind, mode, len(items)))
    for item in items[:40]:
        print('    ' + item)
by_name = {os.path.basename(v): k for k, v in files.items()}
fold = lambda lines: [unicodedata.normalize('NFKC', l) for l in lines]
print('\nmade pages, text lines (mode 7) beside the lines given (Arabic presentation forms read as their letters):')
print('lines equal, old / new, of all')
for entry in open(made_list, encoding='utf-8'):
    pdf, page, given = entry.split()
    index = by_name[pdf]
    want = [' '.join(l.split()) for l in open(given, encoding='utf-8') if l.strip()]
    old = fold(lines_of(read('%s/%s.old7' % (folder, index))[int(page) - 1]))
    new = fold(lines_of(read('%s/%s.new7' % (folder, index))[int(page) - 1]))
    same = lambda got: sum(1 for a, b in zip(got, want) if a == b) if len(got) == len(want) else 0
    print('  %s page %s: %d / %d of %d' % (pdf, page, same(old), same(new), len(want)))
    if len(new) != len(want):
        print('    new has %d lines' % len(new))
        continue
    for a, b in zip(new, want):
        if a != b:
            print('    new %r, given %r' % (a, b))
EOF
