#!/usr/bin/env bash
# Barcodes and signing beside their peers, in one run:
#  - 10,000 Code 128 barcodes drawn on 100 pages and saved (pdf_barcode),
#    beside zint writing the same 10,000 texts as one SVG each;
#  - signing a file of about 100 MB (pdf_sign) beside cp of the file plus
#    sha256sum of it (the copy and the one hash that signing needs), best
#    time of RUNS and peak resident memory (GNU time) of each; pdfsig checks
#    the signed file.
# Usage: bench/barcode_sign_versus.sh BUILD_DIR [RUNS] [barcodes|signing]
# (both parts unless one is named).
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-3}
part=${3:-both}
source "$(dirname "$0")/timing.sh"
enter_work_dir

if [ "$part" != signing ]; then
  ours=$(best "$build/bench/pdf_barcode" codes.pdf 3 "Folio-" 10000 100)
  # zint in one process: one SVG per line of the list, named after its text.
  mkdir svg
  for ((i = 0; i < 10000; i++)); do echo "Folio-$i"; done >svg/list.txt
  zint_all() { (cd svg && zint -b 20 --filetype=svg --batch --mirror -i list.txt); }
  peer=$(best zint_all)
  echo "barcodes: pdf_barcode ${ours}s, zint ${peer}s, ratio $(echo "scale=3; $ours / $peer" | bc)"
fi
[ "$part" = barcodes ] && exit 0

# A file of about 100 MB: one page with an uncompressed stream of noise.
python3 - <<'PY'
import os
data = os.urandom(100 * 1024 * 1024)
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"]
out = bytearray(b"%PDF-1.7\n")
offsets = []
for n, body in enumerate(objs, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for o in offsets:
    out += b"%010d 00000 n \n" % o
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open("big.pdf", "wb").write(out)
PY
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Bench" -keyout key.pem -out cert.pem 2>/dev/null
openssl pkcs12 -export -passout pass:bench -inkey key.pem -in cert.pem -out id.p12
# peak KB of one run
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
copy_and_hash() { cp big.pdf copy.pdf && sha256sum copy.pdf; }
sign=$(best "$build/bench/pdf_sign" big.pdf signed.pdf id.p12 bench)
sign_peak=$(peak "$build/bench/pdf_sign" big.pdf signed.pdf id.p12 bench)
peer=$(best copy_and_hash)
cp_peak=$(peak cp big.pdf copy.pdf)
hash_peak=$(peak sha256sum copy.pdf)
peer_peak=$((cp_peak > hash_peak ? cp_peak : hash_peak))
pdfsig signed.pdf | grep -q "Signature is Valid" || { echo "the signed file does not verify" >&2; exit 1; }
printf 'signing %d bytes: pdf_sign %.3fs %d KB, cp + sha256sum %.3fs %d KB, time ratio %.2f\n' \
  "$(stat -c %s big.pdf)" "$sign" "$sign_peak" "$peer" "$peer_peak" "$(echo "$sign / $peer" | bc -l)"
