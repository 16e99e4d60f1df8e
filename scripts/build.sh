#!/usr/bin/env bash
# Configures and builds one build folder through ccache with every core.
# Usage: scripts/build.sh DIR [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Checkouts side by side share one cache: paths below the base folder are
# hashed relative to the build folder, and the debug trees' working folder
# is left out of the hash.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$PWD")}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
