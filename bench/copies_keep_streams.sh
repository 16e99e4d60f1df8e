#!/usr/bin/env bash
# Sweeps every valid PDF file on the machine, and variants made from each
# (object streams, QDF, linearized, an entry's offset moved, blanks before
# "endstream", a trailer of thousands of bytes, an update appended; each
# section of a file of several with its trailer damaged; "%%EOF" removed; an
# object nothing refers to made unreadable; object streams whose checksum is
# wrong), through every whole copy the facade makes (DASaveAsFile,
# EncryptFile then DecryptFile, ExtractFilePages, MergeFiles) with two
# builds, and checks that every stream qpdf reads in an input is kept byte
# for byte (as stored or decoded) in each copy that answered as written, and
# that no copy is refused but of a damaged chain.
# Prints per build a table of files, copies, refusals and losses, one per
# kind of input, then the copies whose outcome differs between the builds
# (see copies_keep_streams.py for the rules). Each build needs its bench
# drivers facade_da, pdf_crypt and pdf_files.
#
#   bench/copies_keep_streams.sh OLD_BUILD NEW_BUILD [LIMIT]
#
# LIMIT takes the first LIMIT files (by path) qpdf accepts; FOLIO_SWEEP_JOBS
# (1 by default) inputs are made, read and copied at once; FOLIO_SWEEP_KINDS
# (kinds split by commas, such as damaged,noeof) copies those kinds alone. Exit code: 0 when
# the new build lost no stream and refused no copy it must make, 1 when it
# did, 2 for bad arguments, 3 when the sweep itself failed.
set -uo pipefail
usage() {
  echo "usage: copies_keep_streams.sh OLD_BUILD NEW_BUILD [LIMIT]" >&2
  exit 2
}
[ $# -ge 2 ] && [ $# -le 3 ] || usage
for build in "$1" "$2"; do
  for driver in facade_da pdf_crypt pdf_files; do
    [ -x "$build/bench/$driver" ] || { echo "no $build/bench/$driver" >&2; usage; }
  done
done
if [ $# -eq 3 ] && ! [[ $3 =~ ^[1-9][0-9]*$ ]]; then usage; fi
for tool in qpdf python3; do command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }; done
old=$(realpath "$1")
new=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
runs=1
source "$here/timing.sh"
enter_work_dir
python3 "$here/copies_keep_streams.py" "$old" "$new" "$work" ${3:+"$3"}
