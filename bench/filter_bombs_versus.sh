#!/usr/bin/env bash
# Loading files of about a kilobyte whose cross-reference stream chains
# filters that expand one after the other, beside qpdf and pdftotext: a
# one-page file, updated with a second page whose section is the stream.
#   lzw-three.pdf     /Filter [/LZWDecode /LZWDecode /LZWDecode]: codes that
#                     read as the entry being defined give kilobytes, then
#                     gigabytes (no reader takes them as valid LZW data)
#   flate-twice.pdf   /Filter [/FlateDecode /FlateDecode]: valid data, the
#                     rows and then 520 MiB of zeros that no row needs
# Ours loads and saves the file (pdf_roundtrip IN OUT), qpdf counts its pages,
# pdftotext extracts its text. Each command runs RUNS times, interleaved; the
# medians of wall time and peak memory (GNU time) count, and their ratios,
# ours over each peer's.
#
#   bench/filter_bombs_versus.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: filter_bombs_versus.sh BUILD_DIR [RUNS]}
runs=${2:-5}
roundtrip=$(realpath "$build/bench/pdf_roundtrip")
here=$(dirname "$(realpath "$0")")
source "$here/timing.sh"
enter_work_dir

/usr/bin/python3 - <<'EOF'
import zlib

def bits(codes, size):
    # nine-bit codes, most significant bit first, then ones to Size bytes
    text = ''.join(format(c, '09b') for c in codes)
    text += '1' * (size * 8 - len(text))
    return bytes(int(text[i:i + 8], 2) for i in range(0, len(text), 8))

def zeros_after(head, mib):
    # a full flush starts the compressor afresh: every mebibyte of zeros
    # after it is the same block
    c = zlib.compressobj(9)
    out = c.compress(head) + c.flush(zlib.Z_FULL_FLUSH)
    block = c.compress(bytes(1 << 20)) + c.flush(zlib.Z_FULL_FLUSH)
    adler = zlib.adler32(head)
    for _ in range(mib):
        adler = zlib.adler32(bytes(1 << 20), adler)
    return out + block * mib + b'\x03\x00' + adler.to_bytes(4, 'big')

def updated(filters, encode):
    out = b'%PDF-1.5\n'
    offsets = {}
    def add(n, body):
        nonlocal out
        offsets[n] = len(out)
        out += b'%d 0 obj\n%s\nendobj\n' % (n, body)
    add(1, b'<< /Type /Catalog /Pages 2 0 R >>')
    add(2, b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>')
    add(3, b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>')
    table = len(out)
    out += b'xref\n0 4\n0000000000 65535 f \n' + b''.join(b'%010d 00000 n \n' % offsets[n] for n in (1, 2, 3))
    out += b'trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % table
    add(2, b'<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>')
    add(4, b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>')
    section = len(out)
    offsets[5] = section
    rows = b'\0\0\0\0\0\xff' + b''.join(b'\x01' + offsets[n].to_bytes(4, 'big') + b'\0' for n in range(1, 6))
    data = encode(rows)
    add(5, b'<< /Type /XRef /Size 6 /W [1 4 1] /Root 1 0 R /Prev %d /Filter [%s] /Length %d >>\nstream\n%s\nendstream'
        % (table, filters, len(data), data))
    out += b'startxref\n%d\n%%%%EOF\n' % section
    return out

open('lzw-three.pdf', 'wb').write(updated(b'/LZWDecode /LZWDecode /LZWDecode', lambda rows: bits([0x00, 0x7F, 0xFF], 300)))
open('flate-twice.pdf', 'wb').write(updated(b'/FlateDecode /FlateDecode', lambda rows: zlib.compress(zeros_after(rows, 520), 9)))
EOF

# measure NAME COMMAND...: appends this run's seconds and peak KiB to the
# arrays NAME_s and NAME_k; the command may fail (a peer that refuses the
# file still took its time).
measure() {
  local name=$1
  shift
  /usr/bin/time -f '%e %M' -o time.txt "$@" >/dev/null 2>&1 || true
  # A failing command's status line comes first.
  read -r s k < <(tail -n 1 time.txt)
  eval "${name}_s+=($s); ${name}_k+=($k)"
}

printf '%-16s %6s  %-22s %-22s %-22s  %s\n' file bytes "ours s / MiB" "qpdf s / MiB" "pdftotext s / MiB" \
  "ratios (time, memory)"
for file in lzw-three.pdf flate-twice.pdf; do
  ours_s=() ours_k=() qpdf_s=() qpdf_k=() text_s=() text_k=()
  for ((r = 0; r < runs; r++)); do
    measure ours "$roundtrip" "$file" out.pdf
    measure qpdf qpdf --show-npages "$file"
    measure text pdftotext "$file" out.txt
  done
  os=$(median "${ours_s[@]}") ok=$(median "${ours_k[@]}")
  qs=$(median "${qpdf_s[@]}") qk=$(median "${qpdf_k[@]}")
  ts=$(median "${text_s[@]}") tk=$(median "${text_k[@]}")
  mib() { echo "scale=1; $1 / 1024" | bc; }
  # A peer's time below the clock's 10 ms reads 0: no ratio then.
  ratio() { if [ "$(echo "$2 == 0" | bc)" = 1 ]; then echo n/a; else echo "scale=3; $1 / $2" | bc; fi; }
  printf '%-16s %6d  %-22s %-22s %-22s  qpdf %s, %s; pdftotext %s, %s\n' "$file" "$(stat -c %s "$file")" \
    "$os / $(mib "$ok")" "$qs / $(mib "$qk")" "$ts / $(mib "$tk")" \
    "$(ratio "$os" "$qs")" "$(ratio "$ok" "$qk")" "$(ratio "$os" "$ts")" "$(ratio "$ok" "$tk")"
  printf '%16s pages: ours %s, qpdf %s, pdftotext %s\n' "" \
    "$("$roundtrip" "$file" out.pdf 2>/dev/null | grep -o '^[0-9]* pages[^,]*' || echo -)" \
    "$(qpdf --show-npages "$file" 2>/dev/null || true)" \
    "$(pdftotext "$file" - 2>/dev/null | tr -cd '\f' | wc -c)"
done
