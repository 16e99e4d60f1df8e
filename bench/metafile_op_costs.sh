#!/usr/bin/env bash
# What a pixel of each kind of metafile record costs beside a plain fill:
# callgrind's instructions for drawing one more record over the whole of a
# SIDE x SIDE picture (the files of metafile_records.py with 1 and 1 + EXTRA
# records, drawn by metafile_bench; the difference leaves out starting the
# program and the import), a pixel, and that beside a solid rectangle's.
# Beside each, the work the player charges such a record a pixel (its
# weight, qtmetafilework.h), from metafile_bench work (which draws a file
# twice, the second time for its transparency). Then the import's own
# instructions a pixel (surface, container, transparency) from an empty
# picture at two sizes. Instruction counts do not depend on the machine;
# the weights are these ratios, rounded up.
#
#   bench/metafile_op_costs.sh BUILD_DIR [SIDE] [EXTRA] [KIND...]
set -euo pipefail
build=$(realpath "${1:?usage: metafile_op_costs.sh BUILD_DIR [SIDE] [EXTRA] [KIND...]}")
side=${2:-1000}
extra=${3:-4}
shift $(($# < 3 ? $# : 3))
here=$(dirname "$(realpath "$0")")
source "$here/timing.sh"
enter_work_dir
bench="$build/bench/metafile_bench"

mkdir -p one more
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || read -r -a kinds <<<"$(python3 "$here/metafile_records.py" list)"
python3 "$here/metafile_records.py" one "$side" 1 rectangle "${kinds[@]}"
python3 "$here/metafile_records.py" more "$side" $((1 + extra)) rectangle "${kinds[@]}"

instructions() {  # FILE: callgrind's instructions for drawing it at its own size
  valgrind --tool=callgrind --callgrind-out-file=cg.out "$bench" draw "$1" "$side" out.ppm >/dev/null 2>&1 || true
  awk '/^(summary|totals):/ { print $2; exit }' cg.out
}
charged() {  # FILE: the work metafile_bench reports a pixel (0 when it fails)
  { "$bench" work "$1" 2>/dev/null || echo ": work 0 a pixel"; } | sed -n 's/.*: work \([0-9.]*\) a pixel.*/\1/p'
}

pixels=$((side * side))
fill=""
printf '%-22s %12s %10s %8s\n' kind 'instr/pixel' 'beside fill' charged
for kind in rectangle "${kinds[@]}"; do
  [ "$kind" = rectangle ] && [ -n "$fill" ] && continue
  a=$(instructions "one/$kind.emf")
  b=$(instructions "more/$kind.emf")
  per=$(echo "($b - $a) / $extra / $pixels" | bc -l)
  [ -n "$fill" ] || fill=$per
  ca=$(charged "one/$kind.emf")
  cb=$(charged "more/$kind.emf")
  printf '%-22s %12.3f %10.2f %8.2f\n' "$kind" "$per" "$(echo "$per / $fill" | bc -l)" \
    "$(echo "($cb - $ca) / $extra / 2" | bc -l)"
done

# The import's own work: an empty picture at SIDE and at twice SIDE.
python3 - "$side" <<'EOF'
import struct, sys
side = int(sys.argv[1])
for name, s in (('empty1.emf', side), ('empty2.emf', 2 * side)):
    frame = struct.pack('<iiii', 0, 0, s * 2540 // 96, s * 2540 // 96)
    eof = struct.pack('<II', 14, 20) + struct.pack('<III', 0, 0x10, 0x14)
    header = struct.pack('<iiii', 0, 0, s - 1, s - 1) + frame + b' EMF'
    header += struct.pack('<IIIHHIII', 0x10000, 108 + len(eof), 2, 1, 0, 0, 0, 0) + struct.pack('<iiii', 1920, 1440, 508, 381)
    open(name, 'wb').write(struct.pack('<II', 1, 8 + len(header)) + header + eof)
EOF
import_instructions() {  # FILE: the import with its transparency, as a run does it
  valgrind --tool=callgrind --callgrind-out-file=cg.out "$bench" work "$1" >/dev/null 2>&1 || true
  awk '/^(summary|totals):/ { print $2; exit }' cg.out
}
a=$(import_instructions empty1.emf)
b=$(import_instructions empty2.emf)
per=$(echo "($b - $a) / (3 * $pixels)" | bc -l)
printf '%-22s %12.3f %10.2f %8s\n' "import (both drawings)" "$per" "$(echo "$per / $fill" | bc -l)" \
  "$(charged empty2.emf)"
