#!/usr/bin/env bash
# Draws the main window, its About panel, the wait and about windows, every
# settings page, the watermark page with a text watermark at 45 degrees
# beside page 1 of the PDF it makes (rendered by pdftoppm), and what the
# window says when a run cannot go ahead or cannot write its PDF, when its
# save path names a listed photo, when a photo is gone before the run, when a
# photo is cut short (with the page it makes), when Add Image leaves files
# out, when the profile is missing or empty, when it sets no page size (or
# one of 0, a custom one of 0 beside a paper, or custom sizes without a unit), asks
# for an open password it leaves empty or names a watermark picture that is
# missing (at start and on Create PDF), a row whose photo's header claims
# 65500 x 65500 (its size shown before any decode, its read ended by closing
# the window), where no file browser shows the folder of a PDF made (the
# status bar says where it went), after a run to a save path "~/PDFs" and
# after Cancel clicked while the PDF is written (one PDF, and one per
# page-full with two written before),
# into PNG files under Xvfb, at 100% and 200% scale; it also checks with
# xprop that the wait window is transient for the main one, that the photo
# named as the save path is kept, that no page stands for the photo gone,
# that the photo cut short is named and that Create PDF makes nothing for
# those profiles.
# Usage: scripts/screenshots.sh [OUTPUT-FOLDER]   (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/screenshots}
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb)" >&2; exit 1; }
command -v pdftoppm >/dev/null || { echo "pdftoppm is missing (apt-get install poppler-utils)" >&2; exit 1; }
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIO_UNITY=ON >/dev/null
cmake --build build --target folio_screenshots -j "${FOLIO_JOBS:-3}"
for scale in 1 2; do
  folder="$out/$((scale * 100))"
  mkdir -p "$folder"
  QT_SCALE_FACTOR=$scale QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1600x24" \
    build/tests/folio_screenshots "$folder"
done
