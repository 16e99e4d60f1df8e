#!/usr/bin/env bash
# Times bench/decode (load through the image I/O component, write PAM) beside
# the JPEG 2000 and DICOM tools on the same files, in one run:
#   - a 6000 x 4000 JP2, lossless and lossy, beside opj_decompress to a PPM
#     (with its default single thread and with -threads ALL_CPUS);
#   - a 4096 x 4096 16-bit DICOM, native (explicit little endian) and lossless
#     JPEG, beside dcmj2pnm to a PGM with the min-max window (+Wm, the
#     contrast stretch that the reader applies too).
# Each program runs RUNS times (default 3); the best time counts.
#
#   bench/decode_vs_jpeg2000_dicom.sh [BUILD_DIR]     (default: build)
set -euo pipefail
build=${1:-build}
decode=$(realpath "$build/bench/decode")
runs=${RUNS:-3}
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

echo "making the files in $work ..."
make_photo 6000 4000 photo.ppm
opj_compress -i photo.ppm -o lossless.jp2 >/dev/null
opj_compress -i photo.ppm -o lossy.jp2 -r 20 >/dev/null
/usr/bin/convert -size 410x410 -seed 3 plasma:fractal -resize 4096x4096! -attenuate 0.2 +noise Gaussian \
  -colorspace gray -depth 16 ct.pgm
gdcmimg -i ct.pgm -o ct-gdcm.dcm
gdcmconv -w -X ct-gdcm.dcm native.dcm
dcmcjpeg +e1 native.dcm lossless.dcm

printf '%-14s %-28s %10s %10s %8s\n' file peer decode peer ratio
while IFS='|' read -r file peer; do
  ours=$(best "$decode" "$file" out.pam)
  theirs=$(best sh -c "$peer")
  label=${peer%% *}
  case "$peer" in *-threads*) label="$label (all cores)" ;; esac
  printf '%-14s %-28s %9.3fs %9.3fs %8.2f\n' "$file" "$label" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
done <<'EOF'
lossless.jp2|opj_decompress -i lossless.jp2 -o out.ppm
lossless.jp2|opj_decompress -i lossless.jp2 -o out.ppm -threads ALL_CPUS
lossy.jp2|opj_decompress -i lossy.jp2 -o out.ppm
lossy.jp2|opj_decompress -i lossy.jp2 -o out.ppm -threads ALL_CPUS
native.dcm|dcmj2pnm +Wm native.dcm out.pgm
lossless.dcm|dcmj2pnm +Wm lossless.dcm out.pgm
EOF
