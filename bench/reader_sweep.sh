#!/usr/bin/env bash
# Every picture on the machine, and sound files made here, read by an old
# build and a new one: no picture the old build reads may the new one
# refuse, and the pixels of each must be the same; and for each picture the
# new build reads, the weight its reader's header read gives (what a run
# lets the picture in by) beside what the read really holds (load_held: the
# peak of the heap, counted as a heap profiler counts it, with the memory
# mapped beside it, above their level before the read). A weight must not
# be under what is held and not more than 1.2 times it, give or take the
# fixed cost of one load (the image I/O component and its parameters, the
# read-ahead over the file, the libraries' own structures): 256 KiB, or
# 1 MiB below 4 MiB held, where that cost weighs as much as the picture.
#
# The pictures on the machine: every file under / (one file system) whose
# extension a reader takes, each content once (and no file of the work
# folder, nor of /tmp, whose scratch files come and go meanwhile). The files made here (in PHOTO_WIDTH x 3/4 of it, default 8000):
#   - every GIF on the machine re-coded by gifsicle; a 1920 x 1080 animation
#     of 300 frames of patterns merged by gifsicle (its frames 0, 150 and
#     299), whose frames code on past a full table;
#   - PNGs with text: a camera JPEG made PNG by ImageMagick (its EXIF and
#     XMP as zTXt), and a photo with tEXt, zTXt and iTXt chunks;
#   - TIFF pages of many strips: JPEG-compressed under shared JPEG tables,
#     LZW, and uncompressed with strip byte counts of 0;
#   - camera JPEGs with EXIF thumbnails: a photo, a progressive one, a CMYK
#     one and a 100 x 100 CMYK one whose thumbnail is larger than itself;
#   - the photo in every coding style of opj_compress: code-block styles
#     (bypass, reset, termination, vertical causal, predictable termination,
#     segmentation symbols, all of them), 1, 5 and 20 layers, tiles,
#     precincts, a progression order, a JP2;
#   - HD Photo: 24-bit RGB and 128-bit float.
# Each read runs alone under a time limit of 300 s and an address space of
# 16 GB; each measured read runs under flock MEASURE_LOCK (default
# /work/measure.lock: heap peaks do not depend on the load, so another lock
# file lets the sweep go on beside a timed measurement).
#
#   bench/reader_sweep.sh OLD_BUILD NEW_BUILD [PHOTO_WIDTH]
#
# SWEEP_DIR=FOLDER keeps the work in FOLDER (made if missing, kept at the
# end) and takes up what an earlier run left there: its list of the
# machine's pictures (machine.txt), its made files (made/) and the reads
# already done (decodes.txt, held.txt), so that a long sweep can be
# stopped and taken up again.
#
# Prints the figures, then one line per failure ("refused", "pixels",
# "under", "over"), then the counts; the exit code is 1 when anything failed.
set -euo pipefail
old=$(realpath "${1:?usage: reader_sweep.sh OLD_BUILD NEW_BUILD [PHOTO_WIDTH]}")
new=$(realpath "${2:?usage: reader_sweep.sh OLD_BUILD NEW_BUILD [PHOTO_WIDTH]}")
width=${3:-8000}
height=$((width * 3 / 4))
for tool in "$old/bench/decode" "$new/bench/decode" "$new/bench/load_held"; do
  [ -x "$tool" ] || { echo "missing $tool" >&2; exit 2; }
done
here=$(dirname "$(realpath "$0")")
source "$here/timing.sh"
if [ -n "${SWEEP_DIR:-}" ]; then
  mkdir -p "$SWEEP_DIR"
  work=$(realpath "$SWEEP_DIR")
  cd "$work"
else
  enter_work_dir
fi
mkdir -p made
im=/usr/bin/convert
jobs=${SWEEP_JOBS:-3}
lock=${MEASURE_LOCK:-/work/measure.lock}

if [ -s machine.txt ]; then
  echo "the pictures on the machine as listed before in $work/machine.txt"
else
  echo "finding the pictures on the machine ..."
  extensions=(tif tiff fax g3n g3f xif gif jpg jpeg jpe jif pcx bmp dib rle ico cur png dcm dic dicom v2 wmf emf tga
    targa vda icb vst pix pxm ppm pgm pbm jp2 j2k jpc j2c dcx crw cr2 nef raw pef raf x3f bay orf srf mrw dcr sr2 psd
    wdp hdp)
  names=()
  for ext in "${extensions[@]}"; do names+=(-o -iname "*.$ext"); done
  find / -xdev -type f -size +0 \( "${names[@]:1}" \) -not -path "$work/*" -not -path '/tmp/*' -print0 2>/dev/null |
    xargs -0 -r sha1sum 2>/dev/null | sort -k1,1 -u | cut -c43- >machine.txt || true
  # (SWEEP_MACHINE=N takes the first N of them only, for a trial.)
  if [ -n "${SWEEP_MACHINE:-}" ]; then head -n "$SWEEP_MACHINE" machine.txt >some.txt && mv some.txt machine.txt; fi
fi
echo "$(wc -l <machine.txt) pictures of different content"

# (made/ holds the made files when its last one, the HD Photo float, is there;
# what follows is not indented for the here-documents in it.)
if [ -s made/float128.wdp ]; then
  echo "the sound files made before in $work/made"
else
echo "making the sound files in $work/made ..."
# Every GIF re-coded by gifsicle.
grep -i '\.gif$' machine.txt | while IFS= read -r gif; do
  gifsicle "$gif" -o "made/gifsicle-$(sha1sum <"$gif" | cut -c1-12).gif" 2>/dev/null || true
done
# 300 frames of 1920 x 1080 patterns, merged by gifsicle.
for pattern in checkerboard circles fishscales; do
  $im -size 1920x1080 "pattern:$pattern" "made/$pattern.gif"
done
frames=()
for ((k = 0; k < 100; k++)); do frames+=(made/checkerboard.gif made/circles.gif made/fishscales.gif); done
gifsicle --loopcount=0 -d 4 "${frames[@]}" -o made/animation-300.gif
rm made/checkerboard.gif made/circles.gif made/fishscales.gif

make_photo "$width" "$height" photo.ppm
$im photo.ppm -resize 4000x3000! photo4000.ppm
$im photo4000.ppm -resize 160x120! thumb.ppm
cjpeg -quality 80 -outfile thumb.jpg thumb.ppm
camera() {  # camera OUT: the EXIF block of a camera, with its thumbnail
  exiftool -q -overwrite_original -Make=Folio -Model=Sweep -Orientation#=1 -ExposureTime=1/250 -ISO=200 \
    '-ThumbnailImage<=thumb.jpg' "$1"
}
cjpeg -quality 90 -outfile made/camera.jpg photo4000.ppm && camera made/camera.jpg
cjpeg -quality 90 -progressive -outfile made/camera-progressive.jpg photo4000.ppm && camera made/camera-progressive.jpg
$im photo4000.ppm -colorspace cmyk -quality 90 made/camera-cmyk.jpg && camera made/camera-cmyk.jpg
$im photo4000.ppm -resize 100x100! -colorspace cmyk made/camera-cmyk-100.jpg && camera made/camera-cmyk-100.jpg
$im made/camera.jpg made/camera-profiles.png
$im photo4000.ppm -resize 2000x1500! made/texts.png
python3 - made/texts.png <<'EOF'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
png = open(sys.argv[1], 'rb').read()
idat = png.index(b'IDAT') - 4
prose = ' '.join('Line %d of the notes.' % (i * 7919 % 100003) for i in range(20000)).encode()
xmp = b'<x:xmpmeta xmlns:x="adobe:ns:meta/">' + b'<rdf:Description/>' * 2000 + b'</x:xmpmeta>'
texts = (chunk(b'tEXt', b'Title\0A photo') + chunk(b'zTXt', b'Comment\0\0' + zlib.compress(prose)) +
         chunk(b'iTXt', b'XML:com.adobe.xmp\0\1\0\0\0' + zlib.compress(xmp)))
open(sys.argv[1], 'wb').write(png[:idat] + texts + png[idat:])
EOF
$im photo4000.ppm -compress none made/plain.tif
tiffcp -c jpeg -r 16 made/plain.tif made/jpeg-strips.tif
tiffcp -c lzw -r 4 made/plain.tif made/lzw-strips.tif
tiffcp -c none -r 8 made/plain.tif made/byte-counts-0.tif
python3 - made/byte-counts-0.tif <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
e = '<' if data[:2] == b'II' else '>'
ifd = struct.unpack(e + 'I', data[4:8])[0]
for k in range(struct.unpack(e + 'H', data[ifd:ifd + 2])[0]):
    at = ifd + 2 + 12 * k
    tag, kind, count = struct.unpack(e + 'HHI', data[at:at + 8])
    if tag == 279:
        size = 2 if kind == 3 else 4
        where = at + 8 if size * count <= 4 else struct.unpack(e + 'I', data[at + 8:at + 12])[0]
        data[where:where + size * count] = bytes(size * count)
open(sys.argv[1], 'wb').write(data)
EOF
rm made/plain.tif
codings=("-M 1" "-M 2" "-M 4" "-M 8" "-M 16" "-M 32" "-M 63" "-r 20" "-r 40,20,10,5,2"
  "-r 200,150,100,80,60,50,40,35,30,25,20,17,14,12,10,8,6,4,2,1" "-t 1024,1024" "-c [256,256],[128,128]"
  "-p RPCL -c [128,128]")
for ((k = 0; k < ${#codings[@]}; k++)); do
  # shellcheck disable=SC2086
  opj_compress -i photo.ppm -o "made/photo-$k.j2k" ${codings[$k]} >/dev/null 2>&1
done
opj_compress -i photo.ppm -o made/photo.jp2 -r 20 >/dev/null 2>&1
$im photo4000.ppm -compress none rgb.tif && JxrEncApp -i rgb.tif -o made/rgb24.wdp -q 0.9 >/dev/null
# (ImageMagick warns of a tag it writes and answers 1.)
$im photo4000.ppm -define quantum:format=floating-point -depth 32 -compress none float.tif 2>/dev/null || true
JxrEncApp -i float.tif -o made/float128.wdp -c 15 >/dev/null
rm -f rgb.tif float.tif thumb.ppm photo.ppm photo4000.ppm
fi
# (The made files first: they are the ones asked for by name.)
{
  find "$work/made" -type f | sort
  printf '%s\t150\n%s\t299\n' "$work/made/animation-300.gif" "$work/made/animation-300.gif"
  cat machine.txt
} >pictures.txt
echo "$(wc -l <pictures.txt) reads"

# decode_both LINE: FILE[TAB FRAME] read by both builds' decode; prints
# FILE, FRAME, the two exit codes and whether their pixels are the same
# ("gone" for a file that went away meanwhile), separated by US (0x1F).
decode_both() {
  local file=${1%%$'\t'*} frame= args=() id same=-
  [[ $1 == *$'\t'* ]] && frame=${1#*$'\t'} && args=(--frame "$frame")
  id=$(printf '%s@%s' "$file" "$frame" | sha1sum | cut -c1-16)
  local oldCode=0 newCode=0
  timeout 300 prlimit --as=16000000000 "$old/bench/decode" "${args[@]}" "$file" "o$id.pam" >/dev/null 2>&1 ||
    oldCode=$?
  timeout 300 prlimit --as=16000000000 "$new/bench/decode" "${args[@]}" "$file" "n$id.pam" >/dev/null 2>&1 ||
    newCode=$?
  if [ "$oldCode" = 0 ] && [ "$newCode" = 0 ]; then
    if cmp -s "o$id.pam" "n$id.pam"; then same=yes; else same=no; fi
  fi
  [ -e "$file" ] || same=gone
  rm -f "o$id.pam" "n$id.pam"
  printf '%s\x1f%s\x1f%s\x1f%s\x1f%s\n' "$file" "$frame" "$oldCode" "$newCode" "$same"
}
export -f decode_both
export old new
# done_reads FILE: the reads (FILE[TAB FRAME]) an earlier run wrote to FILE.
done_reads() {
  [ -e "$1" ] && awk -F'\037' '{ print $2 != "" ? $1 "\t" $2 : $1 }' "$1"
  true
}
touch decodes.txt held.txt
done_reads decodes.txt | sort >decoded.txt
LC_ALL=C grep -vxF -f decoded.txt pictures.txt >to-decode.txt || true
echo "reading with both builds ($jobs at a time): $(wc -l <to-decode.txt) reads to do ..."
tr '\n' '\0' <to-decode.txt | xargs -0 -r -P "$jobs" -I{} bash -c 'decode_both "$1"' _ {} >>decodes.txt

echo "measuring what the new build's reads hold (under flock $lock) ..."
done_reads held.txt | sort >weighed.txt
awk -F'\037' '$4 == 0 { print $2 != "" ? $1 "\t" $2 : $1 }' decodes.txt | LC_ALL=C grep -vxF -f weighed.txt >measured.txt ||
  true
echo "$(wc -l <measured.txt) reads to measure"
# For each read the new build made, its weight and what it held; each read
# takes the lock alone, so that other measurements can come between them.
while IFS= read -r line; do
  file=${line%%$'\t'*} args=() frame=
  [[ $line == *$'\t'* ]] && frame=${line#*$'\t'} && args=(--frame "$frame")
  printf '%s\x1f%s\x1f%s\n' "$file" "$frame" \
    "$(flock "$lock" timeout 300 prlimit --as=16000000000 "$new/bench/load_held" "${args[@]}" "$file" \
      2>/dev/null || true)" >>held.txt
done <measured.txt

echo
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
: >failures.txt
awk -F'\037' -v failures=failures.txt '
  function mib(b) { return sprintf("%.1f", b / 1048576) }
  FILENAME == "decodes.txt" {
    reads++
    if ($3 == 0) oldRead++
    if ($4 == 0) newRead++
    if ($5 == "gone") { gone++; next }
    if ($3 == 0 && $4 != 0) { refused++; print "refused " $1 ($2 != "" ? "@" $2 : "") " (exit " $4 ")" >failures }
    if ($3 != 0 && $4 == 0) nowRead++
    if ($5 == "no") { differ++; print "pixels " $1 ($2 != "" ? "@" $2 : "") >failures }
    next
  }
  {
    if (weighed[$1 "\037" $2]++) next  # (a read taken up again is counted once)
    split($3, f, " ")
    if (f[1] != "weight") { unmeasured++; next }
    weight = f[2]; held = f[4]
    measured++
    slack = held < 4194304 ? 1048576 : 262144
    name = $1 ($2 != "" ? "@" $2 : "")
    ratio = held > 0 ? weight / held : 0
    if (weight < held - slack) { under++; print "under " name ": weight " weight ", held " held sprintf(" (%.3f)", ratio) >failures }
    else if (weight > 1.2 * held + slack) { over++; print "over " name ": weight " weight ", held " held sprintf(" (%.3f)", ratio) >failures }
    if (held >= 4194304) { large++; if (min == "" || ratio < min) min = ratio; if (ratio > max) max = ratio }
    if (index($1, "/made/") > 0) printf "%-40s weight %9s MiB  held %9s MiB  %.3f\n", substr($1, index($1, "/made/") + 6) ($2 != "" ? "@" $2 : ""), mib(weight), mib(held), ratio
  }
  END {
    close(failures)
    while ((getline line <failures) > 0) print line
    printf "\n%d reads (%d files gone meanwhile): %d read by the old build, %d by the new (%d only by the new); %d refused by the new that the old read, %d with other pixels\n", reads, gone, oldRead, newRead, nowRead, refused, differ
    printf "%d weights measured (%d not): %d under what was held, %d over 1.2 times it; of the %d reads that held 4 MiB or more, weight / held from %.3f to %.3f\n", measured, unmeasured, under, over, large, min, max
    exit (refused + differ + under + over) > 0
  }' decodes.txt held.txt
