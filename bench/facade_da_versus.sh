#!/usr/bin/env bash
# Times direct access through the facade beside qpdf, in one run: a whole
# rewrite (DASaveAsFile) of a 2,000-page file against `qpdf in.pdf out.pdf`,
# and an appended update after one change (DAAppendFile) to files of 200
# and 2,000 pages, whose time must not grow with the file; the text of the
# last page of the large file not loaded (ExtractFilePageText, which reads
# the reader's rewrite) against pdftotext of that page; then a file of
# five objects whose information dictionary is object 8,000,000, opened
# (pdf_files analyse against `qpdf --show-npages`) and rewritten, with the
# peak memory of each, which must not grow with the numbers the file names.
# Last, a 70 KB file whose deflated cross-reference stream has NOWHERE
# (8,000,000) in-use rows that all point at one object's header, saved
# once beside `qpdf in.pdf out.pdf`, with the peak memory and the size of
# each copy (entries that lead nowhere are free entries, not objects), and
# every object of it read (facade_da read against `qpdf --check`, which
# reads them too), each number costing one search.
# Each program runs RUNS times; the best counts.
#
#   bench/facade_da_versus.sh BUILD_DIR [RUNS] [NOWHERE]
set -euo pipefail
build=${1:?usage: facade_da_versus.sh BUILD_DIR [RUNS]}
runs=${2:-3}
nowhere=${3:-8000000}
driver=$(realpath "$build/bench/facade_da")
files=$(realpath "$build/bench/pdf_files")
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

"$driver" make big.pdf 2000
"$driver" make small.pdf 200
save=$(best "$driver" save big.pdf ours.pdf)
qpdf_save=$(best qpdf big.pdf qpdf.pdf)
qpdf --check ours.pdf >/dev/null
# Appends grow the file a little on each run, as they would in use.
append_small=$(best "$driver" append small.pdf)
append_big=$(best "$driver" append big.pdf)
qpdf --check big.pdf >/dev/null
ratio() { echo "$1 / $2" | bc -l; }
printf '%-34s %9.3fs  qpdf %.3fs  ratio to qpdf %.2f\n' "DASaveAsFile, 2000 pages" "$save" "$qpdf_save" \
  "$(ratio "$save" "$qpdf_save")"
printf '%-34s %9.3fs\n' "DAAppendFile, 200 pages" "$append_small"
printf '%-34s %9.3fs  ratio to 200 pages %.2f\n' "DAAppendFile, 2000 pages" "$append_big" \
  "$(ratio "$append_big" "$append_small")"
text=$(best "$driver" text big.pdf 2000)
pdftotext_text=$(best pdftotext -f 2000 -l 2000 big.pdf -)
printf '%-34s %9.3fs  pdftotext %.3fs  ratio to pdftotext %.2f\n' "ExtractFilePageText, page 2000" "$text" \
  "$pdftotext_text" "$(ratio "$text" "$pdftotext_text")"

# The far-numbered file: a page, its content, and the information
# dictionary as object 8,000,000 in a subsection of its own.
/usr/bin/python3 - <<'PY'
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
           b"<< /Length 3 >>\nstream\n0 g\nendstream", b"<< /Title (far) >>"]
numbers = [1, 2, 3, 4, 8000000]
out, offsets = bytearray(b"%PDF-1.4\n"), []
for number, body in zip(numbers, objects):
    offsets.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
xref = len(out)
out += b"xref\n0 5\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets[:4])
out += b"8000000 1\n%010d 00000 n \n" % offsets[4]
out += b"trailer\n<< /Size 8000001 /Root 1 0 R /Info 8000000 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
open("far.pdf", "wb").write(out)
PY
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
far_open=$(best "$files" analyse far.pdf)
qpdf_open=$(best qpdf --show-npages far.pdf)
far_save=$(best "$driver" save far.pdf ours-far.pdf)
qpdf_far=$(best qpdf far.pdf qpdf-far.pdf)
qpdf --check ours-far.pdf >/dev/null
printf '%-34s %9.3fs %7d KB  qpdf %.3fs %7d KB  ratio to qpdf %.2f\n' "open, object 8,000,000" "$far_open" \
  "$(peak "$files" analyse far.pdf)" "$qpdf_open" "$(peak qpdf --show-npages far.pdf)" "$(ratio "$far_open" "$qpdf_open")"
printf '%-34s %9.3fs %7d KB  qpdf %.3fs %7d KB  ratio to qpdf %.2f\n' "DASaveAsFile, object 8,000,000" "$far_save" \
  "$(peak "$driver" save far.pdf ours-far.pdf)" "$qpdf_far" "$(peak qpdf far.pdf qpdf-far.pdf)" \
  "$(ratio "$far_save" "$qpdf_far")"
printf '%-34s %9d bytes  qpdf %d bytes\n' "copy of far.pdf" "$(stat -c %s ours-far.pdf)" "$(stat -c %s qpdf-far.pdf)"

# The rows that lead nowhere: a catalog, its page tree and page, then the
# rows, all at the catalog's header.
/usr/bin/python3 - "$nowhere" <<'PY'
import struct, sys, zlib
out, rows = bytearray(b"%PDF-1.5\n"), [(0, 0, 65535)]
for body in [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"]:
    rows.append((1, len(out), 0))
    out += b"%d 0 obj\n%s\nendobj\n" % (len(rows) - 1, body)
rows += [(1, rows[1][1], 0)] * int(sys.argv[1])
xref = len(out)
rows.append((1, xref, 0))
data = zlib.compress(b"".join(struct.pack(">BIH", *row) for row in rows), 9)
out += b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length %d >>\nstream\n" % (
    len(rows) - 1, len(rows), len(data))
out += data + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xref
open("nowhere.pdf", "wb").write(out)
PY
# qpdf rebuilds the table of this file and says so (exit code 3).
qpdf_warns() { qpdf "$@" || [ $? -eq 3 ]; }
nowhere_save=$(seconds "$driver" save nowhere.pdf ours-nowhere.pdf)
qpdf_nowhere=$(seconds qpdf_warns nowhere.pdf qpdf-nowhere.pdf)
qpdf --check ours-nowhere.pdf >/dev/null
printf '%-34s %9.3fs %7d KB  qpdf %.3fs %7d KB  ratio to qpdf %.2f\n' "DASaveAsFile, rows leading nowhere" \
  "$nowhere_save" "$(peak "$driver" save nowhere.pdf ours-nowhere.pdf)" "$qpdf_nowhere" \
  "$(peak sh -c 'qpdf nowhere.pdf qpdf-nowhere.pdf; [ $? -le 3 ]')" "$(ratio "$nowhere_save" "$qpdf_nowhere")"
printf '%-34s %9d bytes  qpdf %d bytes (input %d bytes)\n' "copy of nowhere.pdf" "$(stat -c %s ours-nowhere.pdf)" \
  "$(stat -c %s qpdf-nowhere.pdf)" "$(stat -c %s nowhere.pdf)"
# qpdf ends with 3 when it warned of the damage it read past.
qpdf_check() {
  qpdf --check "$1" >/dev/null 2>&1
  local code=$?
  [ "$code" -eq 0 ] || [ "$code" -eq 3 ]
}
rows_read=$(best "$driver" read nowhere.pdf)
qpdf_rows=$(best qpdf_check nowhere.pdf)
printf '%-34s %9.3fs %7d KB  qpdf %.3fs %7d KB  ratio to qpdf %.2f\n' "read all, rows leading nowhere" "$rows_read" \
  "$(peak "$driver" read nowhere.pdf)" "$qpdf_rows" "$(peak sh -c 'qpdf --check nowhere.pdf; true')" \
  "$(ratio "$rows_read" "$qpdf_rows")"
