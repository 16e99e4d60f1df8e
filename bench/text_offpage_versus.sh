#!/usr/bin/env bash
# Plain text (mode 0) of a page with one letter drawn off its media box,
# beside the same page without it and beside pdftotext, in one run: pages
# of 5,000 and 50,000 words (pdf_text --make-words: rows, a tenth of the
# words scattered over them), as made and with one letter "Q" drawn below
# the media box, left of it or above it. Plain text holds the letter (the
# text of the page's layers, wherever it stands); pdftotext leaves it out.
# The runs are interleaved: each of RUNS rounds runs every command once,
# ours right before pdftotext, and the median of the rounds counts. Prints
# the times, each page's time over the page without the letter, and ours
# over pdftotext's.
#
#   bench/text_offpage_versus.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: text_offpage_versus.sh BUILD_DIR [RUNS]}
runs=${2:-7}
driver=$(realpath "$build/bench/pdf_text")
here=$(dirname "$(realpath "$0")")
source "$here/timing.sh"
enter_work_dir

sizes=(5000 50000)
places=(none below left above)
for words in "${sizes[@]}"; do
  "$driver" --make-words "w$words-none.pdf" "$words" 7
  /usr/bin/python3 - "w$words-none.pdf" "w$words" <<'EOF'
import sys, pikepdf
for place, at in (("below", "100 -30"), ("left", "-40 7000"), ("above", "100 14450")):
    pdf = pikepdf.open(sys.argv[1])
    page = pdf.pages[0]
    page.contents_add(pdf.make_stream(("BT /F1 14 Tf %s Td (Q) Tj ET" % at).encode()))
    pdf.save("%s-%s.pdf" % (sys.argv[2], place))
EOF
done
for words in "${sizes[@]}"; do
  for place in "${places[@]}"; do
    "$driver" "w$words-$place.pdf" 1 0 ours.txt
    pdftotext "w$words-$place.pdf" peer.txt
    printf '%6d words, letter %-5s: "Q" in ours %d time(s), in pdftotext %d\n' "$words" "$place" \
      "$(grep -c Q ours.txt || true)" "$(grep -c Q peer.txt || true)"
  done
done

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A ours theirs
for ((round = 0; round < runs; round++)); do
  for words in "${sizes[@]}"; do
    for place in "${places[@]}"; do
      ours[$words,$place]+=" $(seconds "$driver" "w$words-$place.pdf" 1 0 out.txt)"
      theirs[$words,$place]+=" $(seconds pdftotext "w$words-$place.pdf" peer.txt)"
    done
  done
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

printf '%6s %-6s %10s %10s %14s %14s %10s\n' words letter ours pdftotext "ours/no letter" "peer/no letter" ours/peer
for words in "${sizes[@]}"; do
  for place in "${places[@]}"; do
    # shellcheck disable=SC2086
    ours[$words,$place]=$(median ${ours[$words,$place]})
    # shellcheck disable=SC2086
    theirs[$words,$place]=$(median ${theirs[$words,$place]})
  done
  for place in "${places[@]}"; do
    printf '%6d %-6s %9.3fs %9.3fs %14.2f %14.2f %10.2f\n' "$words" "$place" "${ours[$words,$place]}" \
      "${theirs[$words,$place]}" "$(echo "${ours[$words,$place]} / ${ours[$words,none]}" | bc -l)" \
      "$(echo "${theirs[$words,$place]} / ${theirs[$words,none]}" | bc -l)" \
      "$(echo "${ours[$words,$place]} / ${theirs[$words,$place]}" | bc -l)"
  done
done
