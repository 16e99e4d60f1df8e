#pragma once
// Images of the Qt-facing part whose bytes are held from the allowance of
// the picture being read (loadallowance.h) for as long as any copy of them
// lives: the player's decoded bitmaps, masks, patterns and bands. Each
// returns a null image, nothing held, when the allowance refuses the bytes
// (the picture is then refused, and its reader ends as for data it cannot
// decode).
#include <QImage>
#include <QRect>
#include <memory>

#include "imaging/io/pixelutils.h"

namespace folio::imaging {

// Width x Height pixels of Format (not initialised).
QImage HeldImage(int Width, int Height, QImage::Format Format);

// Part of Source (a rectangle inside it) in Format, the pixels converted as
// QPainter draws them.
QImage HeldCopy(const QImage& Source, const QRect& Part, QImage::Format Format);

// A px24RGB container as a top-down Format_BGR888 image: its own rows where
// they lie in one block (the image then owns the container), else a copy.
QImage ImageOfContainer(std::unique_ptr<TPxBitmap> Bitmap);

// Mirrors a 1-bit (Format_Mono), 24- or 32-bit image where it lies, left to right and (or) top to
// bottom.
void MirrorInPlace(QImage& Image, bool Horizontally, bool Vertically);

}  // namespace folio::imaging
