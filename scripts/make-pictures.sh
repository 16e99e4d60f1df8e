#!/usr/bin/env bash
# Draws the program's pictures into resources/pictures with ImageMagick: the
# program icon, the list icons of the image types, the page pictures of the
# page preview and the animation of the wait window. The results are kept in
# the repository; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")/../resources/pictures"
font=DejaVu-Sans-Bold

# A sheet of paper with a folded corner, a coloured band and a label.
sheet() {  # out size colour label
  local out=$1 s=$2 colour=$3 label=$4
  local w=$((s * 46 / 64)) x0=$((s * 9 / 64)) y0=$((s * 3 / 64)) fold=$((s * 14 / 64))
  local x1=$((x0 + w)) y1=$((s - s * 3 / 64))
  convert -size ${s}x${s} xc:none \
    -fill '#00000022' -stroke none -draw "roundrectangle $((x0 + 2)),$((y0 + 2)) $((x1 + 2)),$((y1 + 2)) 3,3" \
    -fill white -stroke '#8a94a6' -strokewidth 1 \
    -draw "path 'M $x0,$y0 L $((x1 - fold)),$y0 L $x1,$((y0 + fold)) L $x1,$y1 L $x0,$y1 Z'" \
    -fill '#dfe5ee' -draw "path 'M $((x1 - fold)),$y0 L $((x1 - fold)),$((y0 + fold)) L $x1,$((y0 + fold)) Z'" \
    -stroke none -fill "$colour" -draw "rectangle $((x0 - s / 16)),$((s * 34 / 64)) $((x1 - s / 32)),$((s * 50 / 64))" \
    -fill white -font $font -pointsize $((s * 11 / 64)) -gravity northwest \
    -annotate +$((x0 - s / 32))+$((s * 35 / 64)) "$label" \
    -stroke '#b8c2d2' -strokewidth 1 \
    -draw "line $((x0 + 5)),$((s * 16 / 64)) $((x1 - fold - 2)),$((s * 16 / 64))" \
    -draw "line $((x0 + 5)),$((s * 22 / 64)) $((x1 - 6)),$((s * 22 / 64))" \
    -draw "line $((x0 + 5)),$((s * 28 / 64)) $((x1 - 6)),$((s * 28 / 64))" \
    "$out"
}
sheet icon-jpg.png 64 '#2f7bd8' ' JPG'
sheet icon-png.png 64 '#2a9d5b' ' PNG'
sheet icon-bmp.png 64 '#7a52c7' ' BMP'
sheet icon-gif.png 64 '#e08a1e' ' GIF'
sheet icon-tif.png 64 '#c23b3b' ' TIF'
sheet icon-tga.png 64 '#3b8c8c' ' TGA'
sheet icon-other.png 64 '#6b7686' ' IMG'

# The program icon: a PDF sheet with a photograph in front.
icon() {  # out size
  local out=$1 s=$2
  sheet /tmp/folio-sheet-$$.png "$s" '#c8352e' ' PDF'
  local pw=$((s * 30 / 64)) ph=$((s * 24 / 64)) px=$((s * 30 / 64)) py=$((s * 36 / 64))
  convert /tmp/folio-sheet-$$.png \
    -stroke '#ffffff' -strokewidth $((s / 32 + 1)) -fill '#4f9be8' \
    -draw "rectangle $px,$py $((px + pw)),$((py + ph))" -stroke none \
    -fill '#f6d34a' -draw "circle $((px + pw * 3 / 4)),$((py + ph / 3)) $((px + pw * 3 / 4 + s / 28 + 1)),$((py + ph / 3))" \
    -fill '#2d7a3e' -draw "polygon $((px + 1)),$((py + ph - 1)) $((px + pw / 3)),$((py + ph / 3)) $((px + pw * 2 / 3)),$((py + ph - 1))" \
    -fill '#3f9a52' -draw "polygon $((px + pw / 3)),$((py + ph - 1)) $((px + pw * 2 / 3)),$((py + ph / 2)) $((px + pw - 1)),$((py + ph - 1))" \
    "$out"
  rm -f /tmp/folio-sheet-$$.png
}
icon folioforge.png 64
icon folioforge-256.png 256

# Page pictures of the page preview.
page() {  # out w h
  local out=$1 w=$2 h=$3
  convert -size $((w + 4))x$((h + 4)) xc:none \
    -fill '#00000030' -draw "rectangle 4,4 $((w + 3)),$((h + 3))" \
    -fill white -stroke '#5a6577' -draw "rectangle 0,0 $((w - 1)),$((h - 1))" -stroke none \
    -fill '#cfdcef' -draw "rectangle 10,10 $((w - 11)),$((h * 45 / 100))" \
    -fill '#f2c94c' -draw "circle $((w * 3 / 4)),$((h / 6 + 6)) $((w * 3 / 4 + 7)),$((h / 6 + 6))" \
    -fill '#4c8f5a' -draw "polygon 10,$((h * 45 / 100)) $((w / 3)),$((h / 5 + 4)) $((w * 2 / 3)),$((h * 45 / 100))" \
    -fill '#c5ccd8' \
    -draw "rectangle 10,$((h * 52 / 100)) $((w - 11)),$((h * 52 / 100 + 3))" \
    -draw "rectangle 10,$((h * 60 / 100)) $((w - 11)),$((h * 60 / 100 + 3))" \
    -draw "rectangle 10,$((h * 68 / 100)) $((w - 31)),$((h * 68 / 100 + 3))" \
    -draw "rectangle 10,$((h * 76 / 100)) $((w - 11)),$((h * 76 / 100 + 3))" \
    "$out"
}
page portrait.png 132 180
page landscape.png 180 132

# The wait window's animation: photographs travelling into a PDF document.
frames=()
for i in $(seq 0 15); do
  f=/tmp/folio-frame-$$-$i.png
  x=$((40 + i * 22))
  bar=$(((i + 1) * 553 / 16))
  convert -size 553x129 gradient:'#f7f9fc-#e3e9f2' \
    -fill '#1f3a5f' -font $font -pointsize 15 -annotate +24+30 'Creating the PDF document...' \
    -font DejaVu-Sans -pointsize 11 -fill '#5a6577' -annotate +24+50 'Please wait while the images are placed on their pages.' \
    -fill white -stroke '#8a94a6' -draw "rectangle 460,22 510,88" -stroke none \
    -fill '#c8352e' -draw "rectangle 456,60 506,76" -fill white -font $font -pointsize 11 -annotate +462+73 'PDF' \
    -fill '#ffffff' -stroke '#8a94a6' -draw "rectangle $x,66 $((x + 34)),92" -stroke none \
    -fill '#4f9be8' -draw "rectangle $((x + 3)),69 $((x + 31)),89" \
    -fill '#3f9a52' -draw "polygon $((x + 3)),89 $((x + 14)),76 $((x + 25)),89" \
    -fill '#d4dbe6' -draw "rectangle 0,114 552,121" -fill '#2f7bd8' -draw "rectangle 0,114 $bar,121" \
    "$f"
  frames+=("$f")
done
convert -delay 8 -loop 0 "${frames[@]}" -layers Optimize createpdf.gif
rm -f "${frames[@]}"
ls -l
