#!/usr/bin/env bash
# What a repair keeps, beside qpdf and mutool: one damaged file per kind of
# damage, made from a file qpdf writes; each tool writes a repaired copy
# (ours through `pdf_roundtrip IN OUT`, `qpdf IN OUT`, `mutool clean IN OUT`),
# and qpdf reads every copy: its page count, and how many of the source's
# streams it holds with the same decoded bytes.
#
#   bench/pdf_repair_versus.sh [BUILD_DIR]     (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
roundtrip=$build/bench/pdf_roundtrip
[ -x "$roundtrip" ] || { echo "no $roundtrip: build the pdf_roundtrip target" >&2; exit 1; }
runs=1
source "$here/timing.sh"
enter_work_dir

# The damaged fixtures: <kind>.pdf beside source-<kind>.pdf, the undamaged
# file it was made from.
python3 - <<'EOF'
import re, subprocess

def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def stream(d, data):
    return b'<< %s /Length %d >>\nstream\n%s\nendstream' % (d, len(data), data)

lines, i = b'', 0
while len(lines) < 12000:
    lines += b'BT /F1 9 Tf 10 %d Td (Line %d of page one) Tj ET\n' % (i % 190, i)
    i += 1
bodies = [
    b'<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(data.txt) 9 0 R] >> '
    b'/JavaScript << /Names [(hello) 11 0 R] >> >> >>',
    b'<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>',
    b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 6 0 R >> '
    b'/XObject << /X1 7 0 R >> >> /Contents 5 0 R >>',
    b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /X1 7 0 R >> >> '
    b'/Contents 8 0 R >>',
    stream(b'', lines),
    b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    stream(b'/Type /XObject /Subtype /Form /BBox [0 0 50 50]', b'0 0 m 50 50 l S\n'),
    stream(b'', b'q /X1 Do Q BT /F1 12 Tf 20 100 Td (Page two) Tj ET\n'),
    b'<< /Type /Filespec /F (data.txt) /EF << /F 10 0 R >> >>',
    stream(b'/Type /EmbeddedFile', b'EMBEDDED FILE: the bytes a viewer never shows\n'),
    b'<< /S /JavaScript /JS 12 0 R >>',
    stream(b'', b"app.alert('a document script');"),
]
out, offsets = b'%PDF-1.4\n', []
for n, body in enumerate(bodies, 1):
    offsets.append(len(out))
    out += b'%d 0 obj\n%s\nendobj\n' % (n, body)
xref = len(out)
out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(bodies) + 1) + b''.join(b'%010d 00000 n \n' % o for o in offsets)
out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(bodies) + 1, xref)
open('hand.pdf', 'wb').write(out)

def written(name, *options):
    run('qpdf', '--compress-streams=n', '--object-streams=disable', *options, 'hand.pdf', name)
    return open(name, 'rb').read()

def overwrite(b, old, new, start=0):
    assert len(old) == len(new)
    at = b.index(old, start)
    return b[:at] + new + b[at + len(old):]

def content_length(b, new):
    data = b.index(b'Line 0 of page one')
    entry = b.rindex(b'/Length ', 0, b.rindex(b'stream', 0, data))
    end = entry + 8
    while b[end:end + 1].isdigit():
        end += 1
    return b[:entry] + new.ljust(end - entry) + b[end:]

def last_trailer(b):
    at = b.rindex(b'trailer')
    return b[at + 7:b.index(b'startxref', at)]

def updated(b, objects, size):
    old_xref = int(b[b.rindex(b'startxref') + 10:].split()[0])
    table = b'xref\n0 1\n0000000000 65535 f \n'
    for number, body in objects:
        table += b'%d 1\n%010d 00000 n \n' % (number, len(b))
        b += b'%d 0 obj\n%s\nendobj\n' % (number, body)
    trailer = re.sub(rb'/Size \d+', b'/Size %d' % size, last_trailer(b))
    trailer = re.sub(rb'/Prev \d+', b'', trailer)
    cut = trailer.rindex(b'>>')
    trailer = trailer[:cut] + b' /Prev %d ' % old_xref + trailer[cut:]
    return b + table + b'trailer' + trailer + b'startxref\n%d\n%%%%EOF\n' % len(b)

def body_of(b, number):
    start = b.index(b'\n%d 0 obj\n' % number) + len(b'\n%d 0 obj\n' % number)
    return b[start:b.index(b'endobj', start)]

def dictionary_at(text, start):
    start, depth, i = text.index(b'<<', start), 0, text.index(b'<<', start)
    while i < len(text):
        if text[i:i + 2] == b'<<':
            depth, i = depth + 1, i + 2
        elif text[i:i + 2] == b'>>':
            depth, i = depth - 1, i + 2
            if depth == 0:
                return text[start:i]
        else:
            i += 1

def encrypt_value_indirect(b, path):
    trailer = last_trailer(b)
    encrypt = int(re.search(rb'/Encrypt (\d+)', trailer).group(1))
    size = int(re.search(rb'/Size (\d+)', trailer).group(1))
    d, at = body_of(b, encrypt), 0
    for key in path:
        at = d.index(b'/' + key + b' ', at) + len(key) + 1
    value = dictionary_at(d, at)
    d = d[:at] + d[at:].replace(value, b'%d 0 R' % size, 1)
    return updated(b, [(size, value), (encrypt, d)], size + 1)

def pages_to_font(b):
    font = re.search(rb'\n(\d+) 0 obj\n<< /BaseFont /Helvetica', b).group(1)
    catalog = body_of(b, 1)
    d = re.sub(rb'/Pages \d+ 0 R', b'/Pages ' + font + b' 0 R', catalog).replace(b'/Type /Catalog >>', b'/Type /Catalog>>')
    return overwrite(b, catalog, d.ljust(len(catalog)))

def high_number(b):
    catalog = body_of(b, 1)
    cut = catalog.rindex(b'>>')
    return updated(b, [(9000000, stream(b'', b'data of a high-numbered object\n')),
                       (1, catalog[:cut] + b' /Extra 9000000 0 R ' + catalog[cut:])], 9000001)

def bad_id(b):
    found = re.search(rb'/ID \[[^\]]*\]', b[b.rindex(b'trailer'):]).group(0)
    return overwrite(b, found, b'/ID 12345'.ljust(len(found)), b.rindex(b'trailer'))

plain = ('', [])
aes256 = ('aes256', ['--encrypt', '', 'owner', '256', '--'])
aes128 = ('aes128', ['--encrypt', '', 'owner', '128', '--use-aes=y', '--'])
objstm = ('objstm', ['--object-streams=generate'])
end_of_page_one = lambda b: b.index(b'Line 0 of page one')
kinds = [
    ('1-cf-indirect-aes256', aes256, lambda b: encrypt_value_indirect(b, [b'CF'])),
    ('1-stdcf-indirect-aes128', aes128, lambda b: encrypt_value_indirect(b, [b'CF', b'StdCF'])),
    ('2-junk-before-header', plain, lambda b: b'leading junk\n\n' + b),
    ('3-length-missing', plain, lambda b: content_length(b, b'')),
    ('3-length-missing-object', plain, lambda b: content_length(b, b'/Length 0 9 R')),
    ('3-length-no-number', plain, lambda b: content_length(b, b'/Length /Abcd')),
    ('3-length-too-short', plain, lambda b: content_length(b, b'/Length 10000')),
    ('3-length-too-long', plain, lambda b: content_length(b, b'/Length 12900')),
    ('3-endstream-missing', plain, lambda b: overwrite(b, b'endstream', b' ' * 9, end_of_page_one(b))),
    ('4-no-header', plain, lambda b: b[9:]),
    ('5-objstm-wrong-type', objstm, lambda b: overwrite(b, b'/Type /ObjStm', b'/Type /Potato')),
    ('5-objstm-no-type', objstm, lambda b: overwrite(b, b'/Type /ObjStm', b' ' * 13)),
    ('6-object-9000000', plain, high_number),
    ('7-pages-is-a-font', plain, pages_to_font),
    ('8-id-an-integer', plain, bad_id),
]
for name, (variant, options), damage in kinds:
    source = written('source-%s.pdf' % name, *options)
    open('%s.pdf' % name, 'wb').write(damage(source))
EOF

# pages STREAMS: qpdf's page count of a copy and how many of the source's
# decoded streams it holds ("-" when qpdf cannot read it).
streams_of() {
  rm -rf "$2" "$2.pdf" && mkdir -p "$2"
  # Object and cross-reference streams hold the structure, not data.
  qpdf --object-streams=disable "$1" "$2.pdf" >/dev/null 2>&1 || true
  qpdf --json=2 --json-stream-data=file --json-stream-prefix="$2/s" "$2.pdf" "$2/out.json" >/dev/null 2>&1 || true
  rm -f "$2/out.json"
  for f in "$2"/s-*; do [ -e "$f" ] && md5sum <"$f" | cut -d' ' -f1; done | sort
}
kept() {
  local pages
  pages=$(qpdf --show-npages "$1" 2>/dev/null) || { echo "-"; return; }
  local held
  held=$(comm -12 <(streams_of "$2" src) <(streams_of "$1" copy) | wc -l)
  echo "$pages/$held"
}

printf '%-26s %8s %10s %10s %10s\n' kind source ours qpdf mutool
for damaged in [0-9]*.pdf; do
  kind=${damaged%.pdf}
  source=source-$kind.pdf
  "$roundtrip" "$damaged" ours.pdf >/dev/null 2>&1 || rm -f ours.pdf
  qpdf "$damaged" qpdf.pdf >/dev/null 2>&1 || [ $? -eq 3 ] || rm -f qpdf.pdf
  mutool clean "$damaged" mutool.pdf >/dev/null 2>&1 || rm -f mutool.pdf
  row=()
  for copy in ours.pdf qpdf.pdf mutool.pdf; do
    if [ -e "$copy" ]; then row+=("$(kept "$copy" "$source")"); else row+=("refused"); fi
  done
  printf '%-26s %8s %10s %10s %10s\n' "$kind" "$(kept "$source" "$source")" "${row[@]}"
  rm -f ours.pdf qpdf.pdf mutool.pdf
done
echo "pages/streams: qpdf's page count of the copy / how many of the source's decoded streams it holds"
