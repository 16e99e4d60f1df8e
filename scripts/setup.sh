#!/usr/bin/env bash
# Installs what building and testing Folioforge needs on Debian 12, skipping
# what is already there, so that a second run is quick.
# Usage: scripts/setup.sh [--program]
# With --program, only what building and running the program needs (the
# tree's test and benchmark libraries included, since build/ configures
# them); without it, also the compilers of the sanitizer trees, the
# formatter and the independent tools the tests compare our output with.
set -euo pipefail

program_only=
if [ "${1:-}" = --program ]; then program_only=1; fi

BUILD_PACKAGES=(
  g++ lld cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libjpeg62-turbo-dev libpng-dev libopenjp2-7-dev libraw-dev libjxr-dev
  nettle-dev libpugixml-dev liblcms2-dev
  libfontconfig-dev libfreetype-dev libharfbuzz-dev libicu-dev qt6-base-dev
  libpoppler-glib-dev libpoppler-private-dev libcairo2-dev libtiff-dev libcups2-dev
  libzint-dev libssl-dev
)
# What the program uses when it runs: Qt's platform plugins, the fonts of
# the window and the watermark, Ghostscript's CMYK profile, and the
# desktop's Documents folder and file manager.
RUN_PACKAGES=(
  qt6-qpa-plugins fontconfig fonts-dejavu-core libgs-common xdg-user-dirs xdg-utils
)
# The sanitizer and fuzz trees, the formatting check, and the metafile
# libraries the image layer's tests draw their fixtures with.
CHECK_PACKAGES=(
  clang libclang-rt-14-dev clang-format libemf-dev libuemf-dev
)
# Independent tools the tests compare our output with.
ORACLE_PACKAGES=(
  qpdf poppler-utils mupdf-tools imagemagick libtiff-tools gifsicle
  libjpeg-turbo-progs libimage-exiftool-perl netpbm fonts-liberation
  libxml2-utils openssl liblcms2-utils locales tzdata
  ghostscript img2pdf texlive-latex-base
  # gio names the icon a file manager shows for a file, beside the image list's.
  libglib2.0-bin
  libopenjp2-tools dcmtk libgdcm-tools icoutils pngcrush libraw-bin libjxr-tools
  # The heap profiler whose peaks bench/jpeg2000_weigh.sh sets beside what the JPEG 2000 reader weighs.
  heaptrack
  libvips-tools fonts-urw-base35 fonts-droid-fallback fonts-wqy-zenhei poppler-data
  python3-fonttools python3-pdfminer python3-pil python3-reportlab python3-pikepdf python3-cairo xvfb xauth x11-utils
  pdftk-java
  inkscape emf2svg libwmf-bin librsvg2-bin
  cups-daemon cups-client
  # Barcode readers and the barcode writer the barcode tests and bench compare with.
  zbar-tools zxing-cpp-tools dmtx-utils zint
  # LibreOffice's EMF and WMF export, for the metafile oracle tests.
  libreoffice-draw
)

wanted=("${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}")
if [ -z "$program_only" ]; then wanted+=("${CHECK_PACKAGES[@]}" "${ORACLE_PACKAGES[@]}"); fi

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A comma-decimal locale, so that a test can prove number text ignores the locale.
if [ -z "$program_only" ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
