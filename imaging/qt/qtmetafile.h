#pragma once
// Plays enhanced metafiles onto images with QPainter, as GDI plays them:
// the picture's frame stretched over the whole image, antialiasing off;
// QPainter's transforms, paths, clip and saved states carry the device
// context, bitmaps go through the image layer's BMP reader into QImages, and
// text is drawn from the outlines of the installed face that fontconfig
// finds for the record's font ("Arial" finds Liberation Sans). Fills of
// more edges than QPainter sorts well are drawn as spans (qtspanfill.h),
// the same pixels. EMF+ comments are skipped, as GDI playback skips them;
// records the player does not know draw nothing.
#include <QImage>
#include <cstdint>
#include <span>

#include "imaging/io/pxmetafile.h"

namespace folio::imaging {

// Draws Emf over Target (a 24- or 32-bit image). BottomUp: the image's
// first row is the picture's last (a DIB's memory seen as a QImage). An
// Emf that fails the header check draws nothing. Each record's work (the
// pixels it covers, the rows times the edges of a fill, the pixels of its
// bitmaps) is spent from Work before it is drawn; the drawing ends where
// Work says so (pxmetafile.h).
void PlayEmf(std::span<const uint8_t> Emf, QImage& Target, TMetafileWork& Work, bool BottomUp = false);
// The same within the work of the picture being read, or where the caller
// gave no allowance, the work a picture of Target's size and Emf's bytes may
// do (PictureWorkLimit, loadallowance.h); false when it ended before its
// last record.
bool PlayEmf(std::span<const uint8_t> Emf, QImage& Target, bool BottomUp = false);

// Installs PlayEmf as the image layer's metafile player, which the metafile
// import needs (without one it fails).
void UseQtMetafilePlayer();

}  // namespace folio::imaging
