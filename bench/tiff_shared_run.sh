#!/usr/bin/env bash
# Conversion runs of the TIFF pages whose strips or tiles share data
# (tiff_shared_inputs.py: 20,000 JPEG strips under 10.5 MB of tables, 5,000
# old-style JPEG strips after a 10.5 MB header, 60,000 strips whose byte
# counts are 0, ...), each beside a sound photo, under --memory-budget
# BUDGET (default 1024 MiB) with the shipped profile, through the new build
# and the old one: wall time, peak memory, whether the PDF is readable
# (qpdf --check) and what the run said; then each page decoded alone by
# the new build beside its plain twin (the same picture stored plainly),
# whose pixels it must equal, and beside tiff2rgba reading the twin. The
# old build's runs end after OLD_LIMIT seconds (default 60).
# Run it under flock /work/measure.lock where others measure too.
#
#   bench/tiff_shared_run.sh NEW_BUILD_DIR OLD_BUILD_DIR [BUDGET_MIB]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/timing.sh"
builds_at_budget "$@"
python3 "$here/tiff_shared_inputs.py" "$work"

# run BUILD LIMIT FILE: one conversion of FILE beside the sound photo.
run() { convert_once "$1" "$2" "$budget" sound.jpg "$3"; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); budget $budget MiB"
printf '%-20s %-6s %9s %9s %8s %5s  %s\n' file build wall peak-MiB pdf pages said
for file in *.tif; do
  case $file in *-sound.tif) continue ;; esac
  printf '%-20s %-6s %s\n' "$file" new "$(run "$new" 600 "$file")"
  printf '%-20s %-6s %s\n' "$file" old "$(run "$old" "$oldLimit" "$file")"
done

echo
echo "each page alone (decode), beside its plain twin and tiff2rgba reading the twin:"
printf '%-20s %9s %9s %10s %s\n' file page twin tiff2rgba pixels
for file in *.tif; do
  case $file in *-sound.tif) continue ;; esac
  twin=${file%.tif}-sound.tif
  page=$(runs=1 best "$new/bench/decode" "$file" page.pam)
  plain=$(runs=1 best "$new/bench/decode" "$twin" twin.pam)
  peer=$(runs=1 seconds sh -c "tiff2rgba '$twin' peer.tif || true")
  printf '%-20s %8.2fs %8.2fs %9.2fs %s\n' "$file" "$page" "$plain" "$peer" \
    "$(cmp -s page.pam twin.pam && echo equal || echo DIFFERENT)"
done
