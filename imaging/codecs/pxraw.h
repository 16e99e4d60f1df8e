#pragma once
// The camera raw reader: the EXIF fields and thumbnail of the file (from an
// embedded TIFF structure, or from the metadata heap of a Canon CRW file),
// the camera-raw library's decoding with the options of the parameter
// record, and the de-rotation of images from 45-degree Fuji sensors.
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "platform/Stream.h"

namespace folio::imaging {

// Fills Bitmap and Params from the camera raw file that starts at the
// stream's position (positions count from there); with ParamsOnly the
// parameters alone. Failure sets Progress's abort flag and leaves the
// bitmap untouched.
void ReadCameraRawStream(folio::TStream& InputStream, TPxBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                         TProgressRec& Progress);
// The EXIF fields, the maker note and the EXIF thumbnail of a CRW file
// whose header is at the stream's position; does nothing for other files.
void ReadCrwMetadata(folio::TStream& Stream, TIOParamsVals& Params);
// Replaces a px24RGB or px48RGB image in the 45-degree layout of Fuji
// sensors by its upright form.
void RotateFujiImage(TPxBitmap& Bitmap);

}  // namespace folio::imaging
