#!/usr/bin/env bash
# Configures and builds one build folder through ccache with every core.
# Usage: scripts/build.sh DIR [cmake options...] [-- TARGET...]
# Without targets, everything is built.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
options=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = -- ]; then
    shift
    targets=(--target "$@")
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
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
