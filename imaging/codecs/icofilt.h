#pragma once
// The icon and cursor readers of the image layer. Each decodes one image of a
// Windows icon (.ico) or cursor (.cur) file, or of an icon or cursor resource
// (Params.fIsResource), and returns the image's transparency as an 8-bit mask:
// 0 where the AND mask marks a pixel transparent, 255 elsewhere, or the alpha
// bytes of a 32-bit image. Icon images stored as PNG go to the PNG reader
// (their transparency lands in the bitmap's alpha channel), and an icon file
// that is really a BMP file goes to the BMP reader.
#include <memory>

#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "imaging/io/pxmask.h"
#include "platform/Stream.h"

namespace folio::imaging {

// The image fICO_ImageIndex of the icon at Stream's position. Fills
// ICO_Sizes and ICO_BitCount from the directory (an entry size of 0 means
// 256), the size, bits, resolution and palette. Transparent pixels of 1- to
// 8-bit images are painted in fICO_Background. Rows come out as px1g (1 bit),
// px8p (4 and 8 bits with IsNativePixelFormat) or px24RGB. The mask is made
// (when Mask holds nullptr) unless IgnoreAlpha, and dropped again when the
// icon turns out fully opaque. An index outside the directory, a truncated
// or oversized image and a depth that cannot be decoded set the abort flag;
// nothing is raised.
void ReadIcoStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, bool HeaderOnly,
                   TProgressRec& Progress, std::unique_ptr<TPxMask>& Mask, bool IgnoreAlpha);

// The image fCUR_ImageIndex of the cursor at Stream's position, likewise,
// with the hot spot in fCUR_XHotSpot and fCUR_YHotSpot and transparent
// pixels painted in fCUR_Background. 1-bit images come out as px1g, the rest
// as px24RGB. A cursor always returns its mask (unless IgnoreAlpha).
void ReadCurStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, bool HeaderOnly,
                   TProgressRec& Progress, std::unique_ptr<TPxMask>& Mask, bool IgnoreAlpha);

}  // namespace folio::imaging
