#!/usr/bin/env bash
# Attaches 100 files of 1 MiB to a one-page PDF and saves it with
# pdf_outline --attach beside one qpdf --add-attachment run doing the same,
# then reads them all back with pdf_outline --detach beside
# pdfdetach -saveall, in one run. Each program runs RUNS times; the best
# counts. The files read back are compared with the originals.
#
#   bench/attach_versus.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: attach_versus.sh BUILD_DIR [RUNS]}
runs=${2:-3}
driver=$(realpath "$build/bench/pdf_outline")
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

echo "making 100 files of 1 MiB in $work ..."
mkdir files ours_out poppler_out
files=()
qpdf_args=()
for i in $(seq -w 1 100); do
  # Half random bytes, half text: neither all compressible nor all noise.
  { head -c 524288 /dev/urandom; head -c 524288 < <(yes "line $i of an attached file"); } > "files/f$i.bin"
  files+=("f$i.bin")
  qpdf_args+=(--add-attachment "f$i.bin" --key="f$i.bin" --mimetype=application/octet-stream --)
done
qpdf --empty blank.pdf
# The file specifications hold the names as given: bare names, so that
# pdfdetach -saveall writes into its folder.
cd files

ours=$(best "$driver" --attach ../ours.pdf "${files[@]}")
qpdf_time=$(best qpdf ../blank.pdf "${qpdf_args[@]}" ../qpdf.pdf)
cd ..
ours_read=$(best "$driver" --detach ours.pdf ours_out)
poppler_read=$(best pdfdetach -saveall -o poppler_out ours.pdf)
for i in $(seq -w 1 100); do
  cmp -s "files/f$i.bin" "ours_out/f$i.bin" || { echo "f$i.bin differs after pdf_outline --detach" >&2; exit 1; }
  cmp -s "files/f$i.bin" "poppler_out/f$i.bin" || { echo "f$i.bin differs after pdfdetach" >&2; exit 1; }
done
printf '%-8s %s bytes\n' ours "$(stat -c %s ours.pdf)" qpdf "$(stat -c %s qpdf.pdf)"
printf '%-28s %9.3fs\n' "pdf_outline --attach" "$ours"
printf '%-28s %9.3fs  ratio %.2f\n' "qpdf --add-attachment" "$qpdf_time" "$(echo "$ours / $qpdf_time" | bc -l)"
printf '%-28s %9.3fs\n' "pdf_outline --detach" "$ours_read"
printf '%-28s %9.3fs  ratio %.2f\n' "pdfdetach -saveall" "$poppler_read" "$(echo "$ours_read / $poppler_read" | bc -l)"
