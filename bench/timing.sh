# Shared by the bench scripts that time our decoder beside a peer tool.
# Source it after setting `runs` (how often each command runs).

timing_dir=$(dirname "$(realpath "${BASH_SOURCE[0]}")")

# enter_work_dir: a fresh temporary folder, removed when the script ends,
# becomes the current one; its path is in `work`.
enter_work_dir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cd "$work"
}

# best TIME in seconds of running the command `runs` times; a failing run
# ends the script, so a broken peer or decoder never shows as a fast one.
best() {
  local fastest=
  for ((i = 0; i < runs; i++)); do
    local start end took
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    took=$(echo "$end - $start" | bc)
    if [ -z "$fastest" ] || [ "$(echo "$took < $fastest" | bc)" = 1 ]; then fastest=$took; fi
  done
  echo "$fastest"
}

# seconds COMMAND...: the wall time of one run; a failing run ends the
# script, so that a broken command never shows as a fast one.
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  echo "$EPOCHREALTIME - $start" | bc
}

# median VALUE...: the middle value (the mean of the two middle ones for an
# even count).
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# make_photo WIDTH HEIGHT OUT.ppm: a photo-like 8-bit picture, a small plasma
# enlarged with fine noise on top, so that codecs meet realistic detail.
make_photo() {
  /usr/bin/convert -size "$(($1 / 10))x$(($2 / 10))" -seed 7 plasma:fractal -resize "$1x$2!" -attenuate 0.3 \
    +noise Gaussian -depth 8 "$3"
}

# make_merge_inputs MAKER: 100 engine-made PDFs of 10 pages (text in an
# embedded font and a JPEG on each page), made by pdf_merge's --make, named
# in the array `inputs`.
make_merge_inputs() {
  echo "making 100 files of 10 pages in $work ..."
  make_photo 640 480 photo.ppm
  cjpeg -quality 85 -outfile photo.jpg photo.ppm
  "$1" --make first.pdf photo.jpg
  inputs=()
  for i in $(seq -w 1 100); do
    cp first.pdf "in$i.pdf"
    inputs+=("in$i.pdf")
  done
}

# pikepdf_bench_setup DRIVER BUILD_DIR [RUNS]: for the scripts that time a driver of
# BUILD_DIR/bench beside a pikepdf script: the driver's path in `driver`, RUNS
# (default 3) in `runs`, and a fresh work folder entered.
pikepdf_bench_setup() {
  if [ -z "${2:-}" ]; then
    echo "usage: $(basename "$0") BUILD_DIR [RUNS]" >&2
    exit 2
  fi
  driver=$(realpath "$2/bench/$1")
  runs=${3:-3}
  enter_work_dir
}

# versus_pikepdf LABEL COUNT DRIVER_ARGS...: times "$driver" DRIVER_ARGS ours.pdf beside
# peer.py (the pikepdf script the caller wrote) making peer.pdf, each `runs` times; then
# prints for both files COUNT's answer (a function given the file) and its size, and
# the two best times with their ratio.
versus_pikepdf() {
  local label=$1 count=$2 ours peer f
  shift 2
  ours=$(best "$driver" "$@" ours.pdf)
  peer=$(best /usr/bin/python3 peer.py peer.pdf)
  for f in ours peer; do printf '%-6s %s, %s bytes\n' "$f" "$("$count" "$f.pdf")" "$(stat -c %s "$f.pdf")"; done
  printf '%-28s %9.3fs\n' "$label" "$ours"
  printf '%-28s %9.3fs  ratio %.2f\n' "pikepdf" "$peer" "$(echo "$ours / $peer" | bc -l)"
}

# builds_at_budget ARGS...: for a script run as NAME NEW_BUILD_DIR
# OLD_BUILD_DIR [BUDGET_MIB]: the builds' folders in `new` and `old`, the
# budget (default 1024) in `budget` and the old build's time limit
# (OLD_LIMIT seconds, default 60) in `oldLimit`; then a fresh work folder
# entered, holding sound.jpg (a photo of 200 x 150) to run beside pictures.
builds_at_budget() {
  local usage="usage: $(basename "$0") NEW_BUILD_DIR OLD_BUILD_DIR [BUDGET_MIB]"
  new=$(realpath "${1:?$usage}")
  old=$(realpath "${2:?$usage}")
  budget=${3:-1024}
  oldLimit=${OLD_LIMIT:-60}
  enter_work_dir
  echo "making the pictures in $work ..."
  make_photo 200 150 sound.ppm
  cjpeg -quality 90 -outfile sound.jpg sound.ppm
}

# convert_once BUILD LIMIT BUDGET_MIB IMG...: one conversion run of BUILD's
# convert_run with the shipped profile into out.pdf under --memory-budget
# BUDGET_MIB, in an address space of 8 GB, ended after LIMIT seconds;
# prints its wall time, peak memory (MiB), whether the PDF is readable
# (qpdf --check), its pages and what the run said (each line once).
convert_once() {
  local build=$1 limit=$2 budget=$3 status=0
  shift 3
  rm -f out.pdf
  /usr/bin/time -f '%e %M' -o time.txt timeout "$limit" prlimit --as=8000000000 "$build/bench/convert_run" \
    --memory-budget "$budget" "$timing_dir/../resources/default.xml" out.pdf "$@" >/dev/null 2>said.txt || status=$?
  if [ "$status" = 124 ]; then printf '%9s %9s %8s %5s  %s' ">${limit}s" - - - "stopped"; return; fi
  local wall rss pdf pages
  read -r wall rss <<<"$(tail -n 1 time.txt)"
  pdf=$(qpdf --check out.pdf >/dev/null 2>&1 && echo readable || echo BROKEN)
  pages=$(pdfinfo out.pdf 2>/dev/null | awk '/^Pages:/ { print $2 }')
  printf '%8.2fs %9d %8s %5s  %s' "$wall" $((rss / 1024)) "$pdf" "${pages:--}" \
    "$( (grep -v ' images, ' said.txt || true) | awk '!seen[$0]++' | tr '\n' ' ')"
}
