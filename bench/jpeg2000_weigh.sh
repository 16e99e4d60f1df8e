#!/usr/bin/env bash
# What the JPEG 2000 reader weighs a picture to hold before OpenJPEG reads it,
# beside the heap peak of the same read (jpeg2000_weigh, without an
# allowance, counts every allocation of the process as it is made), over code streams of one photo-like picture coded
# with several code-block sizes, precinct sizes, decomposition levels, layer
# counts (rate ladders of up to 20 layers), tiles, progression orders, start-
# and end-of-packet markers, progression changes and every code-block style
# (bypass, reset, termination on each pass, vertical causal contexts,
# predictable termination, segmentation symbols, and their combinations),
# and a JP2; and over code streams made here without coded data that declare
# 4 x 4 code blocks. The weight must be at least the peak (ratio 1 or more),
# and close to it. With OLD_BUILD, the weight of that build's reader is
# printed beside it, and whether the two decode the same pixels. Run it
# under flock /work/measure.lock: a large picture takes gigabytes. With
# "styles", only the code-block styles, rate ladders, tiles, precincts,
# progressions and markers are coded, at rates a photo is sent at: for large
# pictures, whose every coding takes a minute.
#
#   bench/jpeg2000_weigh.sh BUILD_DIR [SIDE [OLD_BUILD [styles]]]   (SIDE: the picture's width, default 1600)
set -euo pipefail
build=$(realpath "${1:?usage: jpeg2000_weigh.sh BUILD_DIR [SIDE [OLD_BUILD [styles]]]}")
side=${2:-1600}
old=${3:+$(realpath "$3")}
only=${4:-}
here=$(dirname "$(realpath "$0")")
source "$here/timing.sh"
enter_work_dir

echo "making the pictures in $work ..."
make_photo "$side" $((side * 3 / 4)) photo.ppm
codings=(
  "-b 64,64" "-b 32,32" "-b 16,16" "-b 8,8" "-b 4,4" "-b 4,1024" "-b 1024,4"
  "-c [32,32]" "-c [256,256],[128,128],[64,64]" "-b 16,16 -c [64,64]"
  "-n 1" "-n 3" "-n 8"
  "-r 40,20,10,5,1" "-r 80,60,40,30,20,15,10,8,6,4,2,1"
  "-t 256,256" "-t 300,200 -d 17,33" "-t 512,512 -b 4,4"
  "-M 1" "-M 2" "-M 4" "-M 8" "-M 16" "-M 32" "-M 63" "-M 63 -r 20,10,5"
  "-M 1 -r 40,20,10" "-M 4 -r 40,20,10" "-M 4 -r 200,150,100,80,60,50,40,30,20,1"
  "-M 5 -r 400,300,250,200,160,130,100,80,65,50,40,32,25,20,16,12,9,6,3,1"
  "-M 12 -r 20,5" "-M 36 -r 30,10,1" "-M 17 -t 1024,1024 -r 20,5"
  "-I" "-p RPCL -c [128,128] -r 10,5,1" "-M 4 -p PCRL -c [256,256],[128,128] -r 20,5"
  "-M 1 -p CPRL -c [64,64] -r 30,10" "-M 4 -p RLCP -t 512,512 -r 20,5"
  "-M 4 -SOP -EPH -r 20,10,5" "-M 8 -n 3 -SOP -EPH -p RPCL -r 10,2"
  "-M 4 -POC T0=0,0,1,3,2,LRCP/T0=0,0,3,6,3,RLCP -r 30,10,1"
)
if [ "$only" = styles ]; then
  codings=(
    "-M 1 -r 10" "-M 2 -r 10" "-M 4 -r 10" "-M 8 -r 10" "-M 16 -r 10" "-M 32 -r 10" "-M 63 -r 40,20,10"
    "-M 1 -r 40,20,10" "-M 4 -r 40,20,10" "-M 4 -r 100,90,80,70,60,50,40,30,20,10"
    "-M 5 -r 400,300,250,200,160,130,100,80,65,50,40,32,25,20,16,14,13,12,11,10"
    "-M 1" "-M 4" "-M 12 -r 20,5" "-M 36 -r 30,10,1" "-M 17 -t 1024,1024 -r 20,5" "-t 1000,1000 -b 16,16 -r 10"
    "-c [256,256],[128,128],[64,64] -r 10" "-M 4 -p PCRL -c [256,256],[128,128] -r 20,5"
    "-M 1 -p CPRL -c [64,64] -r 30,10" "-M 4 -p RLCP -t 2048,2048 -r 20,5" "-M 8 -n 3 -SOP -EPH -p RPCL -r 10,2"
    "-M 4 -POC T0=0,0,1,3,2,LRCP/T0=0,0,3,6,3,RLCP -r 30,10,1"
  )
fi
# Each coding's file is made as its turn comes (photo.ppm's codings: "" as
# the file), and removed after it.
files=()
for ((i = 0; i < ${#codings[@]}; i++)); do files+=(""); done
opj_compress -i photo.ppm -o photo.jp2 -b 16,16 >/dev/null 2>&1
files+=(photo.jp2)
codings+=("JP2, -b 16,16")
# Code streams without coded data: SIZ, COD, QCD and one empty tile-part.
python3 - <<'EOF'
import struct
def empty(name, width, height, blocks, tile=0):
    def seg(marker, body): return struct.pack('>HH', marker, len(body) + 2) + body
    tile = tile or max(width, height)
    siz = struct.pack('>HIIIIIIIIH', 0, width, height, 0, 0, tile, tile, 0, 0, 3) + b'\x07\x01\x01' * 3
    cod = struct.pack('>BBHBBBBBB', 0, 0, 1, 1, 5, blocks - 2, blocks - 2, 0, 1)
    qcd = bytes([0x40]) + bytes([8 << 3] * 16)
    tiles = ((width + tile - 1) // tile) * ((height + tile - 1) // tile)
    parts = b''.join(seg(0xFF90, struct.pack('>HIBB', t, 15, 0, 1)) + b'\xff\x93\x00' for t in range(tiles))
    data = b'\xff\x4f' + seg(0xFF51, siz) + seg(0xFF52, cod) + seg(0xFF5C, qcd) + parts + b'\xff\xd9'
    open(name, 'wb').write(data)
empty('empty4.j2k', 2000, 2000, 2)
empty('empty64.j2k', 2000, 2000, 6)
empty('empty4-tiled.j2k', 2000, 2000, 2, 700)
EOF
files+=(empty4.j2k empty64.j2k empty4-tiled.j2k)
codings+=("2000 x 2000, empty, 4 x 4 blocks" "2000 x 2000, empty, 64 x 64 blocks" "the same in 700 x 700 tiles")

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); picture ${side} x $((side * 3 / 4)), 3 components"
printf '%-62s %12s %12s %7s %12s %7s %s\n' coding weighed heap-peak ratio old-weighed old-rat pixels
# The pixels' bytes at the end of a PAM or PPM file of the photo (8-bit RGB).
pixelBytes=$((side * (side * 3 / 4) * 3))
for ((k = 0; k < ${#files[@]}; k++)); do
  if [ -z "${files[$k]}" ]; then
    files[k]=c$k.j2k
    # shellcheck disable=SC2086
    opj_compress -i photo.ppm -o "${files[$k]}" ${codings[$k]} >/dev/null 2>&1
  fi
  out=$("$build/bench/jpeg2000_weigh" "${files[$k]}" || true)
  weighed=$(sed -n 's/^weighed //p' <<<"$out")
  peak=$(sed -n 's/^peak //p' <<<"$out")
  oldWeighed=- oldRatio=- same=-
  # The pixels: this build's beside opj_decompress's and the old build's.
  if "$build/bench/decode" "${files[$k]}" new.pam >/dev/null 2>&1 &&
    opj_decompress -threads 4 -i "${files[$k]}" -o opj.ppm >/dev/null 2>&1; then
    same=$(cmp -s <(tail -c "$pixelBytes" new.pam) <(tail -c "$pixelBytes" opj.ppm) && echo same-as-opj || echo DIFFER)
  fi
  if [ -n "$old" ]; then
    oldWeighed=$( ("$old/bench/jpeg2000_weigh" "${files[$k]}" || true) | sed -n 's/^weighed //p')
    oldRatio=$(printf '%.3f' "$(echo "$oldWeighed / $peak" | bc -l)")
    if "$old/bench/decode" "${files[$k]}" old.pam >/dev/null 2>&1; then
      same+=$(cmp -s new.pam old.pam && echo ",same-as-old" || echo ",DIFFER-from-old")
    fi
  fi
  rm -f new.pam old.pam opj.ppm
  printf '%-62s %12d %12d %7.3f %12s %7s %s\n' "${codings[$k]}" "$weighed" "$peak" \
    "$(echo "$weighed / $peak" | bc -l)" "$oldWeighed" "$oldRatio" "$same"
  rm -f "${files[$k]}"
done
