#!/usr/bin/env bash
# Sound metafiles drawn by this build beside another (the build before, say):
# every EMF and WMF on the machine (one of each content), those LibreOffice
# and inkscape make of the Draw templates and SVGs on the machine (examples,
# templates, galleries and a sample of the icons), and gradient pages at A0
# made here (LibreOffice's poster of four gradient shapes and page of
# gradients nested in gradients, inkscape's nested gradients). For each:
# its size, the work its import with its transparency does a pixel
# (metafile_bench work) beside what the rule allows, whether both builds
# draw it the same, pixel for pixel, at its own size (metafile_bench draw;
# "left out" where a build refuses it), and the time of each build's import
# as a run does it (load_peak: the drawing and its transparency, fitted and
# encoded), best of RUNS, with their ratio. Then the most work any file
# asked a pixel, the files drawn differently, and the ratios. The made
# metafiles are kept in CACHE_DIR when one is given; RUNS 0 only makes
# them (the measuring is best run under flock /work/measure.lock).
# metafile_sound_instructions.sh measures the same files in instructions,
# which a busy machine does not change.
#
#   bench/metafile_sound.sh BUILD_DIR OTHER_BUILD_DIR [RUNS] [CACHE_DIR]
set -euo pipefail
build=$(realpath "${1:?usage: metafile_sound.sh BUILD_DIR OTHER_BUILD_DIR [RUNS] [CACHE_DIR]}")
other=$(realpath "${2:?usage: metafile_sound.sh BUILD_DIR OTHER_BUILD_DIR [RUNS] [CACHE_DIR]}")
runs=${3:-3}
cache=${4:-}
here=$(dirname "$(realpath "$0")")
profile=$(realpath "$here/../resources/default.xml")
source "$here/timing.sh"
enter_work_dir
if [ -n "$cache" ]; then
  mkdir -p "$cache"
  cache=$(realpath "$cache")
else
  cache=$work/made
  mkdir -p "$cache"
fi

if [ ! -f "$cache/done" ]; then
  echo "making the metafiles in $cache ..."
  mkdir -p "$cache/found" "$cache/svg" "$cache/lo" "$cache/ink" "$cache/inkprof"
  # Every metafile on the machine, one of each content.
  find / -xdev \( -path /proc -o -path /sys -o -path /tmp -o -path "$cache" \) -prune -o -type f \
    \( -iname '*.emf' -o -iname '*.wmf' \) -print 2>/dev/null | while read -r f; do
    sum=$(md5sum <"$f" | cut -c1-12)
    ext=${f##*.}
    [ -e "$cache/found/$sum.${ext,,}" ] || cp "$f" "$cache/found/$sum.${ext,,}"
  done
  # The SVGs: inkscape's examples, templates (one of each language's default)
  # and screens, LibreOffice's galleries, and every 40th icon.
  {
    ls /usr/share/inkscape/examples/*.svg /usr/share/inkscape/examples/*.svgz /usr/share/inkscape/screens/about.svg
    ls /usr/share/inkscape/templates/*.svg | grep -v '/default\.[a-z]'
    find /usr/lib/libreoffice/share -name '*.svg'
    find /usr/share/icons/Adwaita /usr/share/inkscape/icons -name '*.svg' | sort | awk 'NR % 40 == 0'
  } 2>/dev/null | while read -r f; do
    name=$(echo "$f" | md5sum | cut -c1-8)-$(basename "${f%.*}")
    case $f in
      *.svgz) gunzip -c "$f" >"$cache/svg/$name.svg" ;;
      *) cp "$f" "$cache/svg/$name.svg" ;;
    esac
  done
  python3 "$here/metafile_gradient_pages.py" "$cache/svg" "$cache/lo"
  cp /usr/lib/libreoffice/share/template/common/draw/*.otg "$cache/lo/" 2>/dev/null || true
  for f in "$cache"/lo/*.otg; do [ -e "$f" ] && mv "$f" "${f%.otg}.odg"; done
  # LibreOffice, each format in one run of its own profile.
  for type in emf wmf; do
    soffice -env:UserInstallation="file://$work/lo-$type" --headless --convert-to "$type" --outdir "$cache/lo" \
      "$cache"/lo/*.fodg "$cache"/lo/*.odg "$cache"/svg/*.svg >/dev/null 2>&1 || true
  done
  # inkscape as it exports by default, and with its gradients stepped into polygons.
  printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' \
    '<inkscape version="1"><group id="extensions" org.inkscape.output.emf.FixPPTGrad2Polys="true"/></inkscape>' \
    >"$cache/inkprof/preferences.xml"
  for f in "$cache"/svg/*.svg; do
    name=$(basename "${f%.svg}")
    for type in emf wmf; do
      timeout 120 inkscape "$f" --export-type=$type --export-filename="$cache/ink/$name.$type" >/dev/null 2>&1 || true
    done
    INKSCAPE_PROFILE_DIR="$cache/inkprof" timeout 120 inkscape "$f" --export-type=emf \
      --export-filename="$cache/ink/$name-stepped.emf" >/dev/null 2>&1 || true
  done
  touch "$cache/done"
fi
[ "$runs" -gt 0 ] || exit 0

# own size (WxH) and the work a pixel of FILE's import, by this build
measure() { "$build/bench/metafile_bench" work "$1" 2>/dev/null | sed -n 's/.* \([0-9]*\)x\([0-9]*\): work \([0-9.]*\) a pixel, the rule allows \([0-9.]*\)/\1 \2 \3 \4/p'; }
draws() {  # BUILD FILE WIDTH OUT: 0 when drawn
  "$1/bench/metafile_bench" draw "$2" "$3" "$4" >/dev/null 2>&1
}
import_time() {  # BUILD FILE: best time of the run's import, or "-" when it fails
  if "$1/bench/load_peak" "$profile" "$2" >/dev/null 2>&1; then best "$1/bench/load_peak" "$profile" "$2"; else echo -; fi
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-52s %11s %8s %8s %-9s %8s %8s %6s\n' file size work allows pixels new old ratio
most=0
mostFile=
: >ratios.txt
: >differ.txt
files=("$cache"/found/* "$cache"/lo/*.emf "$cache"/lo/*.wmf "$cache"/ink/*.emf "$cache"/ink/*.wmf)
for f in "${files[@]}"; do
  [ -s "$f" ] || continue
  w= h= need= allows=
  read -r w h need allows <<<"$(measure "$f")" || true
  if [ -z "${w:-}" ]; then
    printf '%-52s %11s\n' "${f#"$cache"/}" "left out"
    continue
  fi
  if draws "$build" "$f" "$w" new.ppm; then n=ok; else n=out; fi
  if draws "$other" "$f" "$w" old.ppm; then o=ok; else o=out; fi
  if [ $n = ok ] && [ $o = ok ]; then
    pixels=$(cmp -s new.ppm old.ppm && echo same || echo DIFFER)
  else
    pixels="new:$n,old:$o"
  fi
  [ "$pixels" = same ] || echo "${f#"$cache"/} $pixels" >>differ.txt
  tn=$(import_time "$build" "$f")
  to=$(import_time "$other" "$f")
  ratio=-
  if [ "$tn" != - ] && [ "$to" != - ]; then
    ratio=$(echo "$tn / $to" | bc -l)
    echo "$ratio ${f#"$cache"/}" >>ratios.txt
    ratio=$(printf '%.2f' "$ratio")
  fi
  if [ "$(echo "$need > $most" | bc)" = 1 ]; then most=$need; mostFile=${f#"$cache"/}; fi
  printf '%-52s %11s %8.1f %8.1f %-9s %8s %8s %6s\n' "${f#"$cache"/}" "${w}x$h" "$need" "$allows" "$pixels" "$tn" "$to" "$ratio"
done
echo
echo "the most work a pixel: $most ($mostFile)"
echo "drawn otherwise than by the other build: $(wc -l <differ.txt)"
cat differ.txt
if [ -s ratios.txt ]; then
  sort -g ratios.txt | awk '{ r[NR] = $1 } END { printf "import time beside the other build: median %.2f, most %.2f, over 1.1: ", r[int((NR + 1) / 2)], r[NR] }'
  awk '$1 > 1.1' ratios.txt | wc -l
  sort -gr ratios.txt | head -5
fi
