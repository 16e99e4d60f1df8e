#!/usr/bin/env bash
# Makes a 100-frame 1000 x 800 GIF animation (a plasma drifting over the
# screen, frames of 256 colours with local tables) and times loading every
# frame with gif_bench beside gifsicle --explode + giftopnm of each frame and
# convert -coalesce, in one run. Each program runs RUNS times; the best counts.
#
#   bench/gif_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: gif_bench.sh BUILD_DIR [RUNS]}
runs=${2:-3}
bench=$(realpath "$build/bench/gif_bench")
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

echo "making the animation in $work ..."
/usr/bin/convert -size 1200x1000 -seed 5 plasma:fractal base.ppm
i=0
set --
while [ $i -lt 100 ]; do
  set -- "$@" \( base.ppm -crop "1000x800+$((i * 2))+$((i * 2))" +repage \)
  i=$((i + 1))
done
/usr/bin/convert "$@" -loop 0 -delay 4 anim.gif
gifsicle --info anim.gif | sed -n 1,3p

explode() {
  rm -rf x && mkdir x && gifsicle --explode anim.gif -o x/f && for f in x/f.*; do giftopnm "$f" >"$f.pnm"; done
}

ours=$(best "$bench" anim.gif)
peer1=$(best explode)
peer2=$(best /usr/bin/convert anim.gif -coalesce pam:coalesced.pam)
printf '%-32s %9.3fs\n' "gif_bench (every frame composed)" "$ours"
printf '%-32s %9.3fs  ratio %.2f\n' "gifsicle --explode + giftopnm" "$peer1" "$(echo "$ours / $peer1" | bc -l)"
printf '%-32s %9.3fs  ratio %.2f\n' "convert -coalesce" "$peer2" "$(echo "$ours / $peer2" | bc -l)"
