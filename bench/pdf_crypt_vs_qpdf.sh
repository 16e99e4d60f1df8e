#!/usr/bin/env bash
# File-level encryption and decryption of a 100 MB img2pdf file by our
# pdf_crypt driver beside qpdf --encrypt / --decrypt, measured in one run:
# best time of a few runs and peak memory (maximum resident set, GNU time).
# Usage: bench/pdf_crypt_vs_qpdf.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [RUNS]}" && pwd)
runs=${2:-3}
driver=$build/bench/pdf_crypt
source "$(dirname "$0")/timing.sh"
enter_work_dir

# About 100 MB of JPEG pages: photo-like pictures at high quality.
for i in $(seq 1 12); do
  make_photo 3000 2200 "p$i.ppm"
  /usr/bin/convert "p$i.ppm" -quality 97 -modulate 100,$((80 + i * 3)) "p$i.jpg"
  rm "p$i.ppm"
done
files=()
while [ "$(du -cb p*.jpg | tail -1 | cut -f1)" -lt 100000000 ]; do
  n=$(ls p*.jpg | wc -l)
  cp "p$((n % 12 + 1)).jpg" "p$((n + 1)).jpg"
done
img2pdf $(ls p*.jpg | sort -V) -o big.pdf
rm p*.jpg
echo "input: $(du -b big.pdf | cut -f1) bytes, $(pdfinfo big.pdf | sed -n 's/^Pages: *//p') pages"

# peak KB of one run
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

row() {  # label, our command..., --, their command...
  local label=$1
  shift
  local ours=() theirs=()
  while [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  local t_ours t_theirs m_ours m_theirs
  t_ours=$(best "${ours[@]}")
  t_theirs=$(best "${theirs[@]}")
  m_ours=$(peak "${ours[@]}")
  m_theirs=$(peak "${theirs[@]}")
  printf '%-22s ours %6.2f s %7d KB   qpdf %6.2f s %7d KB   time ratio %.2f   memory ratio %.2f\n' "$label" \
    "$t_ours" "$m_ours" "$t_theirs" "$m_theirs" "$(echo "$t_ours / $t_theirs" | bc -l)" \
    "$(echo "$m_ours / $m_theirs" | bc -l)"
}

row "encrypt AES-256" "$driver" encrypt big.pdf ours-aes.pdf 3 user owner -- \
  qpdf --encrypt user owner 256 -- big.pdf qpdf-aes.pdf
row "encrypt RC4-128" "$driver" encrypt big.pdf ours-rc4.pdf 1 user owner -- \
  qpdf --allow-weak-crypto --encrypt user owner 128 --use-aes=n -- big.pdf qpdf-rc4.pdf
row "decrypt AES-256" "$driver" decrypt qpdf-aes.pdf ours-plain.pdf user -- \
  qpdf --password=user --decrypt qpdf-aes.pdf qpdf-plain.pdf
row "decrypt RC4-128" "$driver" decrypt qpdf-rc4.pdf ours-plain4.pdf user -- \
  qpdf --password=user --decrypt qpdf-rc4.pdf qpdf-plain4.pdf
qpdf --check --password=user ours-aes.pdf >/dev/null && qpdf --check ours-plain.pdf >/dev/null && echo "outputs pass qpdf --check"
