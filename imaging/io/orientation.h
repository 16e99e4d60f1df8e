#pragma once
// The image layer's orientation adjustment: turns and mirrors a picture
// stored in one of the eight orientations of TIFF and EXIF (1 upright, 2
// mirrored left to right, 3 turned half round, 4 mirrored top to bottom, 5
// mirrored along the main diagonal, 6 stored turned a quarter anticlockwise,
// 7 mirrored along the other diagonal, 8 stored turned a quarter clockwise)
// so that it stands upright.
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/pxmask.h"

namespace folio::imaging {

// Makes Bitmap (any pixel format; its alpha channel too) upright; values
// other than 2 to 8 leave it as it is. False when memory for the turned
// picture cannot be had (the picture is then unchanged).
bool AdjustOrientation(TPxBitmap& Bitmap, int Orientation);
// The same for a mask of the picture.
void AdjustMaskOrientation(TPxMask& Mask, int Orientation);
// A reader's turn of the picture it decoded: Bitmap (and Mask, its alpha
// samples, when not nullptr) made upright, and the record then says what it
// holds: the upright width and height and orientation 1, so that a caller
// sizing from the record neither crops nor stretches the picture. False,
// with the record as it was, when there was no picture to turn or no memory
// to turn it.
bool AdjustDecodedOrientation(TPxBitmap& Bitmap, TPxMask* Mask, int Orientation, TIOParamsVals& Params);

}  // namespace folio::imaging
