#pragma once
// The PNG reader of the image layer, built on libpng 1.6. It decodes a PNG
// datastream into a TPxBitmap, with an alpha channel when the image has
// transparency, and fills the parameter record: size, bits, samples,
// resolution from pHYs, palette, interlacing, background colour and the
// Latin-1 text chunks. Icon files hand their PNG images to it too.
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "platform/Stream.h"

namespace folio::imaging {

// Decodes the PNG at Stream's position (its signature). With HeaderOnly the
// parameters are filled and Bitmap is left alone. The rows come out as:
//   1-bit gray: px1g as the file packs them (1 is white);
//   with IsNativePixelFormat, 8-bit palette: px8p; 8- and 16-bit gray:
//     px8g and px16g (little-endian words); transparency is not read;
//   everything else: px24RGB (16-bit samples keep their high byte), and an
//     alpha channel when the file has an alpha channel or a tRNS chunk
//     (1-bit images excepted).
// A corrupt, truncated or oversized file sets Progress' abort flag; the
// container then keeps what was decoded. Nothing is raised.
void ReadPngStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                   bool HeaderOnly);

}  // namespace folio::imaging
