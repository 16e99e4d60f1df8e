#!/usr/bin/env bash
# What loading a picture of each format and variant holds, beside what its
# reader's header read estimated (bench/load_peak): the estimate, the most
# the picture's allowance held while it was read, the same with the fit and
# the JPEG of its cell, and the process's peak (RSS). Pictures of SIZE
# (default 4000x3000), made with ImageMagick, cjpeg, opj_compress, JxrEncApp,
# gdcmimg, inkscape and tests/imaging/codecs/make_dng.py.
#
#   bench/load_peaks.sh BUILD_DIR [SIZE]
set -euo pipefail
build=$(realpath "${1:?usage: load_peaks.sh BUILD_DIR [SIZE]}")
size=${2:-4000x3000}
width=${size%x*}
height=${size#*x}
here=$(dirname "$(realpath "$0")")
profile=$(realpath "$here/../resources/default.xml")
source "$here/timing.sh"
enter_work_dir
im=/usr/bin/convert

echo "making the pictures ($size) in $work ..."
make_photo "$width" "$height" photo.ppm
$im photo.ppm -alpha set -channel A -fx '0.3+0.5*i/w' +channel photo.pam
$im photo.ppm -colorspace gray gray.pgm
$im photo.ppm PNG24:rgb.png
$im photo.pam PNG32:rgba.png
$im gray.pgm PNG8:gray8.png 2>/dev/null || $im gray.pgm -depth 8 gray8.png
$im gray.pgm -depth 16 PNG48:gray16.png 2>/dev/null || $im gray.pgm -depth 16 gray16.png
$im photo.ppm -depth 16 PNG48:rgb16.png
$im photo.pam -depth 16 PNG64:rgba16.png
$im photo.ppm -colors 200 PNG8:palette.png
$im gray.pgm -monochrome PNG:bilevel.png
$im photo.ppm -interlace PNG PNG24:interlaced-rgb.png
$im photo.pam -interlace PNG PNG32:interlaced-rgba.png
cjpeg -quality 90 -outfile baseline.jpg photo.ppm
cjpeg -quality 90 -progressive -outfile progressive.jpg photo.ppm
cjpeg -quality 90 -grayscale -outfile gray.jpg photo.ppm
$im photo.ppm -colorspace cmyk -quality 90 cmyk.jpg
$im photo.ppm -compress lzw strips.tif
$im photo.ppm -compress zip -define tiff:tile-geometry=256x256 tiles.tif
$im photo.ppm -depth 16 -compress zip rgb16.tif
$im photo.ppm -colorspace cmyk -compress lzw cmyk.tif
$im gray.pgm -monochrome -compress group4 g4.tif
$im photo.pam -compress lzw rgba.tif
$im photo.ppm -compress jpeg -quality 90 jpeg.tif
$im photo.ppm -depth 16 -compress none -define tiff:rows-per-strip="$height" one-strip16.tif
$im photo.ppm -compress zip -interlace plane planes.tif
$im photo.ppm -colors 256 single.gif
$im photo.ppm -transparent black -colors 255 transparent.gif
$im -delay 10 photo.ppm \( photo.ppm -resize 50% \) \( photo.ppm -resize 30% \) -loop 0 -colors 256 animated.gif
$im photo.ppm BMP3:rgb.bmp
$im photo.ppm -colors 256 BMP3:palette.bmp
$im photo.ppm -compress rle rgb.tga
$im photo.pam -compress rle rgba.tga
$im photo.ppm rgb.pcx
$im photo.ppm -colors 256 palette.pcx
$im gray.pgm -monochrome bilevel.pbm
cp gray.pgm gray.pgm.tmp && mv gray.pgm.tmp gray8.pgm
cp photo.ppm rgb.ppm
$im photo.ppm -depth 16 rgb16.ppm
$im photo.ppm -resize 256x256! -define icon:auto-resize=256 icon.ico
$im photo.ppm psd.psd
$im photo.ppm \( photo.ppm -resize 50% \) -depth 8 layers.psd
$im photo.ppm -depth 16 rgb16.psd
gdcmimg -i gray.pgm -o gray8.dcm
$im gray.pgm -depth 16 gray16.pgm && gdcmimg -i gray16.pgm -o gray16.dcm
opj_compress -i photo.ppm -o photo.jp2 -r 20 >/dev/null
opj_compress -i gray.pgm -o gray.j2k -r 20 >/dev/null
$im photo.ppm -compress none rgb24.tif && JxrEncApp -i rgb24.tif -o rgb24.wdp -q 0.9 >/dev/null
# ImageMagick warns of a tag it writes and answers 1.
$im photo.ppm -define quantum:format=floating-point -depth 32 -compress none float.tif 2>/dev/null || true
JxrEncApp -i float.tif -o float.wdp -c 15 >/dev/null
# A DNG, under an extension of the camera raw row.
python3 "$here/../tests/imaging/codecs/make_dng.py" camera.nef "$width" "$height"
cat >shapes.svg <<EOF
<svg xmlns="http://www.w3.org/2000/svg" width="$width" height="$height">
<rect width="$width" height="$height" fill="#fe8"/><circle cx="$((width / 2))" cy="$((height / 2))"
r="$((height / 3))" fill="#36c"/><text x="40" y="200" font-size="160">Folioforge</text></svg>
EOF
inkscape shapes.svg --export-type=emf --export-filename=shapes.emf >/dev/null 2>&1 || true
inkscape shapes.svg --export-type=wmf --export-filename=shapes.wmf >/dev/null 2>&1 || true

printf '%-22s %s\n' "" "(MiB)"
for file in rgb.png rgba.png gray8.png gray16.png rgb16.png rgba16.png palette.png bilevel.png interlaced-rgb.png \
  interlaced-rgba.png baseline.jpg progressive.jpg gray.jpg cmyk.jpg strips.tif tiles.tif rgb16.tif cmyk.tif g4.tif \
  rgba.tif jpeg.tif one-strip16.tif planes.tif single.gif \
  transparent.gif animated.gif@0 animated.gif@1 animated.gif@2 rgb.bmp palette.bmp rgb.tga rgba.tga rgb.pcx palette.pcx bilevel.pbm gray8.pgm rgb.ppm \
  rgb16.ppm icon.ico psd.psd layers.psd rgb16.psd gray8.dcm gray16.dcm photo.jp2 gray.j2k rgb24.wdp float.wdp \
  camera.nef shapes.emf shapes.wmf; do
  # NAME@K: frame K of the file.
  frame=()
  [[ $file == *@* ]] && frame=(--frame "${file#*@}")
  [ -e "${file%@*}" ] || { printf '%-22s not made\n' "$file"; continue; }
  line=$(/usr/bin/time -f '%M' -o time.txt "$build/bench/load_peak" "${frame[@]}" "$profile" "${file%@*}" 2>&1 || true)
  printf '%-22s %s; rss %d MiB\n' "$file" "${line#*: }" $(($(tail -n 1 time.txt) / 1024))
done
