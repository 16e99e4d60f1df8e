#!/usr/bin/env bash
# The memory page text holds after a huge page, beside pdftotext, in one run:
# a file of a page of WORDS words (default 360,000; pdf_text --make-words:
# rows, a tenth of the words scattered over them) and then two ordinary
# pages (pdf_render --make: 40 lines of text), read by pdf_text_held as
# plain text (mode 0), positioned words (4), text lines (7) and raw text
# (8). Prints what the process holds resident after the huge page and after
# the last ordinary page, and its peak; beside it pdftotext's peak (that of
# pdftotext -bbox and -raw for modes 4 and 8) on the ordinary page alone and
# on the whole file, and the ratios: what we hold after the ordinary pages
# over what pdftotext needs for an ordinary page, and our peak over its peak.
#
#   bench/text_memory_versus.sh BUILD_DIR [WORDS]
set -euo pipefail
build=$(realpath "${1:?usage: text_memory_versus.sh BUILD_DIR [WORDS]}")
words=${2:-360000}
driver=$(realpath "$build/bench/pdf_text_held")
here=$(dirname "$(realpath "$0")")
source "$here/timing.sh"
enter_work_dir

"$(realpath "$build/bench/pdf_text")" --make-words huge.pdf "$words" 7
"$(realpath "$build/bench/pdf_render")" --make small.pdf 1
qpdf --empty --pages huge.pdf small.pdf small.pdf -- three.pdf

# peak COMMAND...: the command's peak resident memory in kB.
peak() {
  /usr/bin/time -f '%M' -o peak.txt "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  tail -n 1 peak.txt
}

modes=(0 4 7 8)
peers=("pdftotext" "pdftotext -bbox" "pdftotext" "pdftotext -raw")
printf 'a page of %d words, then two ordinary pages (kB resident)\n' "$words"
printf '%-4s %-16s %10s %10s %10s %10s %10s %8s %8s\n' mode peer "after huge" "after rest" "our peak" "peer page" \
  "peer file" held/page peak/peak
for i in "${!modes[@]}"; do
  "$driver" three.pdf "${modes[$i]}" >held.txt
  after_huge=$(sed -n 's/^page 1: .*, \([0-9]*\) kB resident$/\1/p' held.txt)
  after_rest=$(sed -n 's/^page 3: .*, \([0-9]*\) kB resident$/\1/p' held.txt)
  our_peak=$(sed -n 's/^\([0-9]*\) kB peak$/\1/p' held.txt)
  # shellcheck disable=SC2086
  peer_page=$(peak ${peers[$i]} small.pdf peer.txt)
  # shellcheck disable=SC2086
  peer_file=$(peak ${peers[$i]} three.pdf peer.txt)
  printf '%-4s %-16s %10d %10d %10d %10d %10d %8.2f %8.2f\n' "${modes[$i]}" "${peers[$i]}" "$after_huge" \
    "$after_rest" "$our_peak" "$peer_page" "$peer_file" "$(echo "$after_rest / $peer_page" | bc -l)" \
    "$(echo "$our_peak / $peer_file" | bc -l)"
done
