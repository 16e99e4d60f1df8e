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
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

echo "making the DNG in $work ..."
python3 "$maker" scene.dng 3000 2000
# The extension chooses the camera raw row.
cp scene.dng scene.raw

ours=$(best "$decode" scene.raw out.pam)
theirs=$(best dcraw_emu -q 0 -g 1.6666667 0 -Z out.ppm scene.dng)
printf '%-22s %10s %10s %8s\n' file decode dcraw_emu ratio
printf '%-22s %10.3f %10.3f %8.2f\n' "DNG 3000 x 2000" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
