# Shared by the bench scripts that time our decoder beside a peer tool.
# Source it after setting `runs` (how often each command runs).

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
