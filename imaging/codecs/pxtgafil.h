#pragma once
// The Truevision TGA reader (versions 1 and 2: header, image ID, colour map,
// uncompressed or run-length pixels, footer and extension area).
#include <memory>

#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "imaging/io/pxmask.h"
#include "platform/Stream.h"

namespace folio::imaging {

// Decodes the TGA image at Stream's position and fills Params, with the TGA
// fields from the header and a version-2 extension area. Colour-mapped,
// true-colour and grey images of 8, 16, 24 and 32 bits come out as px24RGB
// (16-bit colours as 5-5-5 values times 8), 1-bit ones as px1g. Unless
// IgnoreAlpha, the alpha of 32-bit pixels or colour-map entries goes into
// Mask (made when it holds nullptr), which is reset to nullptr when no alpha
// was read or every alpha value is 0. With ParamsOnly the pixels are not
// read. An unsupported type or depth (4 bits, run-length 1-bit), a truncated
// or oversized image set the abort flag; nothing is raised.
void ReadTgaStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, bool IgnoreAlpha,
                   std::unique_ptr<TPxMask>& Mask, bool ParamsOnly, TProgressRec& Progress);

}  // namespace folio::imaging
