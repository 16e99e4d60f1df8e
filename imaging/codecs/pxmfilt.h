#pragma once
// The reader of the portable bitmap, graymap and pixmap formats (PBM, PGM,
// PPM: magic numbers P1 to P6, text and binary), with its header tokenizer.
#include <string>

#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "platform/Stream.h"

namespace folio::imaging {

// The next header token from Stream's position: bytes are skipped up to an
// ASCII letter or digit or a "#". A "#" starts a comment running to the next
// line feed or carriage return (or the end): the token is "#" and the
// comment's text, trimmed of blanks and control characters. Otherwise the
// token is the run of letters and digits, and the byte that ends it is
// consumed. At the end of the stream the token is what was collected, maybe
// nothing. Comments keep their first 4096 bytes and tokens their first 64.
void ReadPxmToken(folio::TStream& Stream, std::string& Token);

// Decodes the PBM, PGM or PPM image at Stream's position and fills Params
// (with the header comments, in order, in fPXM_Comments). Bitmaps come out as
// px1g (black 0), grays and colours as px24RGB with every sample scaled from
// maxval to 0..255; with IsNativePixelFormat, 16-bit grays and colours as
// px16g and px48RGB (little-endian words, red, green, blue) scaled to
// 0..65535. Samples above maxval count as maxval. A header without a
// positive size, an unknown magic, a maxval outside 1..65535, a truncated or
// oversized raster set the abort flag; nothing is raised.
void ReadPxmStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                   bool HeaderOnly);

}  // namespace folio::imaging
