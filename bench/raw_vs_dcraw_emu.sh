#!/usr/bin/env bash
# Times bench/decode (the camera raw load through the image I/O component,
# written as PAM) beside dcraw_emu with the same options (bilinear
# interpolation, gamma 0.6 as a plain power, 8-bit PPM) on a 3000 x 2000
# DNG made by tests/imaging/codecs/make_dng.py. Each program runs RUNS times
# (default 3); the best time counts.
#
#   bench/raw_vs_dcraw_emu.sh [BUILD_DIR]     (default: build)
set -euo pipefail
build=${1:-build}
decode=$(realpath "$build/bench/decode")
maker=$(realpath "$(dirname "$0")/../tests/imaging/codecs/make_dng.py")
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "making the DNG in $work ..."
python3 "$maker" scene.dng 3000 2000
# The extension chooses the camera raw row.
cp scene.dng scene.raw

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

ours=$(best "$decode" scene.raw out.pam)
theirs=$(best dcraw_emu -q 0 -g 1.6666667 0 -Z out.ppm scene.dng)
printf '%-22s %10s %10s %8s\n' file decode dcraw_emu ratio
printf '%-22s %10.3f %10.3f %8.2f\n' "DNG 3000 x 2000" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
