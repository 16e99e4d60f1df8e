#!/usr/bin/env bash
# Conversion runs of the pictures that press the image readers
# (reader_hostile_inputs.py: GIF frames coded past a full table, PNGs of
# thousands of megabytes of text, JPEGs of large EXIF thumbnails;
# tiff_shared_inputs.py: TIFF pages whose thousands of strips share
# megabytes of tables or headers, or whose byte counts are 0) and of sound
# ones (a 1920 x 1080 animation of 300 frames merged by gifsicle, an
# 8000 x 6000 JPEG 2000 photo coded with termination in 10 layers, a
# 128-bit float HD Photo of 1000 x 750 converted with eight busy processes
# on the same processor core), each beside a sound photo, under
# --memory-budget BUDGET (default 1024 MiB) with the shipped profile,
# through the new build and the old one: wall time, peak memory, whether the
# PDF is readable (qpdf --check), its pages and what the run said (a picture
# left out is named there). The old build's runs end after OLD_LIMIT
# seconds (default 60). Run it under flock /work/measure.lock where others
# measure too; its processes, the busy ones too, stay on the processor
# cores it is given (taskset).
#
#   bench/reader_hostile_run.sh NEW_BUILD_DIR OLD_BUILD_DIR [BUDGET_MIB]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/timing.sh"
builds_at_budget "$@"
python3 "$here/reader_hostile_inputs.py" "$work"
python3 "$here/tiff_shared_inputs.py" "$work"
rm ./*-sound.tif
for pattern in checkerboard circles fishscales; do
  /usr/bin/convert -size 1920x1080 "pattern:$pattern" "$pattern.gif"
done
frames=()
for ((k = 0; k < 100; k++)); do frames+=(checkerboard.gif circles.gif fishscales.gif); done
gifsicle --loopcount=0 -d 4 "${frames[@]}" -o sound-animation-300.gif
rm checkerboard.gif circles.gif fishscales.gif
make_photo 8000 6000 photo.ppm
opj_compress -i photo.ppm -o sound-j2k-termination-10.j2k -M 4 -r 200,100,50,25,12,8,6,4,2,1 >/dev/null
rm photo.ppm
make_photo 1000 750 float.ppm
# (ImageMagick warns of a tag it writes and answers 1.)
/usr/bin/convert float.ppm -define quantum:format=floating-point -depth 32 -compress none float.tif 2>/dev/null || true
JxrEncApp -i float.tif -o sound-float128.wdp -c 15 >/dev/null
rm float.ppm float.tif

# allowed_cores: the processor cores this script may run on, one a line.
allowed_cores() {
  awk '/^Cpus_allowed_list:/ {
    n = split($2, ranges, ",")
    for (i = 1; i <= n; i++) { m = split(ranges[i], r, "-"); for (c = r[1]; c <= r[m]; c++) print c }
  }' /proc/self/status
}

# busy BUILD LIMIT FILE: the run of FILE bound to one processor core (one
# of those the script may run on) beside eight processes that spin on it,
# as on a machine loaded nine times over.
busy() {
  local core spinners=() result
  core=$(allowed_cores | shuf -n 1)
  for ((k = 0; k < 8; k++)); do
    taskset -c "$core" sh -c 'while :; do :; done' &
    spinners+=($!)
  done
  result=$(taskset -pc "$core" "$BASHPID" >/dev/null && convert_once "$1" "$2" "$budget" sound.jpg "$3")
  kill "${spinners[@]}"
  wait "${spinners[@]}" 2>/dev/null || true
  echo "$result"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); budget $budget MiB"
printf '%-24s %-6s %9s %9s %8s %5s  %s\n' file build wall peak-MiB pdf pages said
for file in gif-*.gif png-*.png jpeg-*.jpg ./*.tif sound-animation-300.gif sound-j2k-termination-10.j2k; do
  file=${file#./}
  printf '%-24s %-6s %s\n' "$file" new "$(convert_once "$new" 600 "$budget" sound.jpg "$file")"
  printf '%-24s %-6s %s\n' "$file" old "$(convert_once "$old" "$oldLimit" "$budget" sound.jpg "$file")"
done
file=sound-float128.wdp
printf '%-24s %-6s %s\n' "$file busy" new "$(busy "$new" 600 "$file")"
printf '%-24s %-6s %s\n' "$file busy" old "$(busy "$old" "$oldLimit" "$file")"
