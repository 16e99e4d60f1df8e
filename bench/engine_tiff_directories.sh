#!/usr/bin/env bash
# Times the PDF engine's own TIFF import (engine_images) of files whose one
# directory claims 65,535 entries and holds as many as the file has room
# for: the nine of a 16 x 16 gray page, then entries of a tag no page uses
# (XMP, 700) each naming the whole file. Beside it ImageMagick converting
# the same file, and, when given, an older build's engine_images; a sound
# 4000 x 3000 RGB LZW file shows what the reading costs where nothing is
# hostile. A run past LIMIT seconds (default 150) is stopped and shown as
# such; a refusal shows as "refused".
#
#   bench/engine_tiff_directories.sh BUILD_DIR [OLD_BUILD_DIR] [LIMIT]
set -eu
build=$(cd "${1:?usage: engine_tiff_directories.sh BUILD_DIR [OLD_BUILD_DIR] [LIMIT]}" && pwd)
old=${2:+$(cd "$2" && pwd)}
limit=${3:-150}
. "$(dirname "$0")/timing.sh"
enter_work_dir
magick=/usr/bin/convert

# hostile SIZE OUT: the file described above, SIZE bytes.
hostile() {
  python3 - "$1" "$2" <<'PYTHON'
import struct, sys
size, out = int(sys.argv[1]), sys.argv[2]
side = 16
pixels_at, ifd_at = 8, 8 + side * side
def entry(tag, kind, count, value):
    return struct.pack('<HHII', tag, kind, count, value)
page = [entry(256, 3, 1, side), entry(257, 3, 1, side), entry(258, 3, 1, 8), entry(259, 3, 1, 1),
        entry(262, 3, 1, 1), entry(273, 4, 1, pixels_at), entry(277, 3, 1, 1), entry(278, 3, 1, side),
        entry(279, 4, 1, side * side)]
data = b'II' + struct.pack('<HI', 42, ifd_at) + bytes((i * 7) & 0xFF for i in range(side * side))
data += struct.pack('<H', 65535) + b''.join(page)
while len(data) + 12 <= size:
    data += entry(700, 1, size, 0)
data += b'\0' * (size - len(data))
open(out, 'wb').write(data)
PYTHON
}

# timed COMMAND...: its wall time in seconds, "refused" when it fails, or
# ">LIMIT" when stopped.
timed() {
  local start=$EPOCHREALTIME status=0
  timeout "$limit" "$@" >/dev/null 2>&1 || status=$?
  if [ "$status" = 124 ]; then
    echo ">$limit"
  elif [ "$status" != 0 ]; then
    echo refused
  else
    echo "$EPOCHREALTIME - $start" | bc
  fi
}

files=()
for size in 12288 25600 51200 1048576; do
  hostile "$size" "hostile-$size.tif"
  files+=("hostile-$size.tif")
done
make_photo 4000 3000 photo.ppm
"$magick" photo.ppm -compress lzw sound-rgb-lzw.tif
files+=(sound-rgb-lzw.tif)

printf '%-22s %12s %12s %12s\n' file engine old ImageMagick
for file in "${files[@]}"; do
  ours=$(timed "$build/bench/engine_images" ours.pdf "$file")
  before=-
  if [ -n "$old" ]; then before=$(timed "$old/bench/engine_images" old.pdf "$file"); fi
  peer=$(timed "$magick" "$file" peer.png)
  printf '%-22s %12s %12s %12s\n' "$file" "$ours" "$before" "$peer"
done
