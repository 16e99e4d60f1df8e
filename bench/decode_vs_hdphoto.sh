#!/usr/bin/env bash
# Times bench/decode (load through the image I/O component, write PAM)
# beside JxrDecApp (to a PNM) on a 4000 x 3000 HD Photo, lossless and lossy,
# in one run. Each program runs RUNS times (default 3); the best time counts.
#
#   bench/decode_vs_hdphoto.sh [BUILD_DIR]     (default: build)
set -euo pipefail
build=${1:-build}
decode=$(realpath "$build/bench/decode")
runs=${RUNS:-3}
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

echo "making the files in $work ..."
make_photo 4000 3000 photo.ppm
JxrEncApp -i photo.ppm -o lossless.wdp >/dev/null
JxrEncApp -i photo.ppm -o lossy.wdp -q 0.8 >/dev/null

printf '%-14s %-10s %10s %10s %8s\n' file peer decode peer ratio
for file in lossless.wdp lossy.wdp; do
  ours=$(best "$decode" "$file" out.pam)
  theirs=$(best JxrDecApp -i "$file" -o out.pnm)
  printf '%-14s %-10s %9.3fs %9.3fs %8.2f\n' "$file" JxrDecApp "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
done
