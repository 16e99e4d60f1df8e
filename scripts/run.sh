#!/usr/bin/env bash
# Installs what the program needs and is missing, builds the program into
# build/ (with the shipped profile beside it where none is yet: one there, as
# edited, stays) and starts Folioforge. Without a display it says so and
# stops.
# build/ is configured as CI's release tree (GCC, units of several files),
# so that scripts/test.sh and the ccache it fills take up what this builds;
# only the program is built, not the tests and benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display (DISPLAY and WAYLAND_DISPLAY are unset): Folioforge needs a desktop session." >&2
  exit 1
fi
scripts/setup.sh --program
CC=${CC:-gcc} CXX=${CXX:-g++} scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DFOLIO_WERROR=ON -DFOLIO_UNITY=ON -- folioforge
exec build/app/folioforge "$@"
