#!/usr/bin/env bash
# Installs what is missing, builds the release build into build/ and starts
# Folioforge.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
exec build/app/folioforge "$@"
