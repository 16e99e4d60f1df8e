#!/usr/bin/env bash
# Configures and builds one build folder through ccache with every core.
# Usage: scripts/build.sh [--objects [--alone-in TREE]...] DIR [cmake options...] [-- TARGET...]
# Without targets, everything is built. With --objects, every source file of
# every target (or of the targets named) is compiled; of the libraries and
# programs, only those that some compilation waits for are made. Each
# --alone-in names a configured tree of units of several files (FOLIO_UNITY)
# that will be built too: a file its unit begins with, or that it compiles
# by itself, is compiled there with nothing before it, so it is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
objects=
unity_trees=()
if [ "${1:-}" = --objects ]; then
  objects=1
  shift
  while [ "${1:-}" = --alone-in ]; do
    unity_trees+=("$2")
    shift 2
  done
fi
dir=$1
shift
options=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = -- ]; then
    shift
    targets=("$@")
    break
  fi
  options+=("$1")
  shift
done
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Checkouts side by side share one cache: paths below the base folder are
# hashed relative to the build folder, and the debug trees' working folder
# is left out of the hash.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$PWD")}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B "$dir" -G Ninja "${options[@]}" >/dev/null
# The sources that the unity trees compile with nothing before them: the
# first file of each unit, and each file built outside the units.
alone_in_units() {
  local tree
  for tree in "${unity_trees[@]}"; do
    find "$tree" -path '*/Unity/unity_*_cxx.cxx' -exec sed -n 's/^#include "\(.*\)"$/\1/p;T;q' {} \;
    sed -n 's/^  "file": "\(.*\)",\?$/\1/p' "$tree/compile_commands.json" | grep -v '/Unity/unity_'
  done
}
# Filters object files: drops those whose source alone_in_units lists. An
# object's path names its source: SUBDIR/CMakeFiles/TARGET.dir/PATH.o is
# SUBDIR/PATH.
leave_out_alone_in_units() {
  if [ ${#unity_trees[@]} -eq 0 ]; then
    cat
    return
  fi
  awk -v top="$PWD" 'NR == FNR { alone[$0] = 1; next }
    { source = $0; sub(/CMakeFiles\/[^\/]*\.dir\//, "", source); sub(/\.o$/, "", source)
      if (!((top "/" source) in alone)) print }' <(alone_in_units) -
}
if [ -n "$objects" ]; then
  # Each file missing the cache would be preprocessed once for ccache's key
  # and again by the compiler; in depend mode ccache takes the headers from
  # the compiler's own list of them instead (about a second less per test file).
  export CCACHE_DEPEND=${CCACHE_DEPEND:-1}
  # Ninja names each compilation's rule after the compiler and its target.
  mapfile -t files < <(ninja -C "$dir" -t targets all |
    sed -n 's/^\(.*\.o\): C\(XX\)\?_COMPILER__\([A-Za-z0-9_]*\)_[A-Za-z]*$/\3 \1/p' |
    if [ ${#targets[@]} -gt 0 ]; then grep -E "^($(IFS='|'; echo "${targets[*]}")) "; else cat; fi |
    cut -d' ' -f2 | leave_out_alone_in_units)
  [ ${#files[@]} -gt 0 ] || { echo "build: no source files to compile in $dir" >&2; exit 1; }
  cmake --build "$dir" --parallel "$(nproc)" -- "${files[@]}"
elif [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]}"
else
  cmake --build "$dir" --parallel "$(nproc)"
fi
