#pragma once
// The BMP reader of the image layer: Windows and OS/2 bitmaps, with or
// without the 14-byte file header. It handles the OS/2 1.x core header (12
// bytes), the Windows information header (40), the OS/2 2.x header (64) and
// the larger Windows headers (v4, v5); 1, 4, 8, 16, 24 and 32 bits per pixel;
// no compression, RLE8, RLE4 and bit-field masks; bottom-up and top-down rows.
// The icon reader hands it icon files that are really BMP files.
#include <cstdint>
#include <memory>

#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "imaging/io/pxmask.h"
#include "platform/Stream.h"

namespace folio::imaging {

// Decodes the bitmap at Stream's position into Bitmap and fills Params.
//   BlockSize: the bytes that belong to the bitmap from its start (0 or less:
//     the file header's size, or the header's image size).
//   NoFileHeader: the stream starts at the bitmap header (as fIsResource).
//   Mask: for a 32-bit image, unless IgnoreAlpha, the fourth bytes as an
//     8-bit mask (made when it holds nullptr); reset to nullptr when they are
//     all 0 or all 255.
// RLE8 is decoded at 8 bits and RLE4 at 4; 24- and 32-bit rows are read as
// stored whatever compression the header names, except JPEG or PNG data.
// Rows come out as px1g (1 bit; a white-then-black palette is inverted so
// that black is 0), px8p (4 and 8 bits with IsNativePixelFormat) or px24RGB.
// A bad header, a truncated or oversized file, a depth or compression that
// cannot be decoded, bad run-length data or an image of width or height 0
// (unless HeaderOnly) set Progress' abort flag. Nothing is raised.
void ReadBmpStream(folio::TStream& Stream, TPxBitmap& Bitmap, int64_t BlockSize, TIOParamsVals& Params,
                   TProgressRec& Progress, bool HeaderOnly, bool NoFileHeader, std::unique_ptr<TPxMask>& Mask,
                   bool IgnoreAlpha);

// ReadBmpStream of a BMP read on its own (a file, or a stream holding one),
// not of a bitmap inside a picture whose reader weighs it: the read's base
// is weighed beside the bitmap and held while the bitmap is read.
void ReadBmpPicture(folio::TStream& Stream, TPxBitmap& Bitmap, int64_t BlockSize, TIOParamsVals& Params,
                    TProgressRec& Progress, bool HeaderOnly, std::unique_ptr<TPxMask>& Mask, bool IgnoreAlpha);

}  // namespace folio::imaging
