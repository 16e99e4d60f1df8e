#pragma once
// The JPEG 2000 reader over OpenJPEG: JP2 files and bare code streams into
// a TPxBitmap. Gray images (one or two components) become gray px24RGB,
// RGB and YCbCr images (three or more components; a fourth, such as alpha,
// is not used) px24RGB, and 1-bit gray images px1g. Each sample keeps its
// top eight bits. A code stream carries no colour space: it is gray for one
// or two components and RGB for more.
#include <cstdint>

#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "platform/Stream.h"

namespace folio::imaging {

// Decodes the JP2 file or code stream at the stream's position. With
// Preview only the parameters are set (from the headers; with what reading
// the picture holds at its peak, as the reader weighs it before the decoder
// is asked: all the decoder holds, or then the decoded samples beside the
// picture), and the bitmap is left alone. Failure sets Progress' abort flag;
// nothing raises.
void ReadJ2kStream(TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool Preview);

// Decodes the first component of the JPEG 2000 image at the stream's
// position into a px16g bitmap, each sample as its low 16 bits: DICOM keeps
// gray pixels of more than eight bits at their full depth.
void ReadJ2kStreamGray16(TStream& Stream, TPxBitmap& Bitmap, TProgressRec& Progress);

}  // namespace folio::imaging
