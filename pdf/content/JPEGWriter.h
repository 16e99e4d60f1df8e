#pragma once
// A baseline colour JPEG encoder (libjpeg) for the engine's own use: the
// metafile converter stores large photo-like blits as JPEG data.
#include <cstdint>
#include <optional>
#include <string>

namespace folio::pdf {

class TPDFBitmap;

// The 24-bit Bitmap as a baseline JPEG file at Quality (1 to 100); nothing
// when the bitmap is no 24-bit one or libjpeg fails.
std::optional<std::string> EncodeJPEG(const TPDFBitmap& Bitmap, int Quality);

}  // namespace folio::pdf
