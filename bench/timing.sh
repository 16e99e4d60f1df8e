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
