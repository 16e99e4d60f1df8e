#!/usr/bin/env bash
# Configures and builds one build folder through ccache with every core.
# Usage: scripts/build.sh [--objects] DIR [cmake options...] [-- TARGET...]
# Without targets, everything is built. With --objects, every source file of
# every target (or of the targets named) is compiled; of the libraries and
# programs, only those that some compilation waits for are made.
set -euo pipefail
cd "$(dirname "$0")/.."
objects=
if [ "${1:-}" = --objects ]; then
  objects=1
  shift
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
if [ -n "$objects" ]; then
  # Each file missing the cache would be preprocessed once for ccache's key
  # and again by the compiler; in depend mode ccache takes the headers from
  # the compiler's own list of them instead (about a second less per test file).
  export CCACHE_DEPEND=${CCACHE_DEPEND:-1}
  # Ninja names each compilation's rule after the compiler and its target.
  mapfile -t files < <(ninja -C "$dir" -t targets all |
    sed -n 's/^\(.*\.o\): C\(XX\)\?_COMPILER__\([A-Za-z0-9_]*\)_[A-Za-z]*$/\3 \1/p' |
    if [ ${#targets[@]} -gt 0 ]; then grep -E "^($(IFS='|'; echo "${targets[*]}")) "; else cat; fi |
    cut -d' ' -f2)
  [ ${#files[@]} -gt 0 ] || { echo "build: no source files to compile in $dir" >&2; exit 1; }
  cmake --build "$dir" --parallel "$(nproc)" -- "${files[@]}"
elif [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]}"
else
  cmake --build "$dir" --parallel "$(nproc)"
fi
