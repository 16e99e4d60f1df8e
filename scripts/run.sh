#!/usr/bin/env bash
# Installs what is missing, builds the release build into build/ and starts
# Folioforge. Without a display it says so and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display (DISPLAY and WAYLAND_DISPLAY are unset): Folioforge needs a desktop session." >&2
  exit 1
fi
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
exec build/app/folioforge "$@"
