#pragma once
// Pages of TIFF files decoded by libtiff, so that a TIFF page can be drawn
// whatever its sample layout, compression or colour model.
#include <cstdint>
#include <string>

#include "pdf/render/RasterFileWriters.h"

namespace folio::pdf {

enum class TTIFFPageDecode {
  // Image holds the page.
  Decoded,
  // libtiff's RGBA interface does not take the page's layout (its sample
  // size, colour model or a compression libtiff was built without).
  Unsupported,
  // No TIFF, no such page, a page too large, or data that do not decode.
  Failed,
};

// Page PageIndex (0-based, in the order of the file's chain of directories)
// of the TIFF file Data as libtiff's RGBA interface decodes it: in the
// order the file stores its rows and columns (its Orientation tag is not
// applied), alpha composed over white. The page's RGBA raster (four
// bytes a pixel) must fit MaxBytes, checked before anything is allocated
// for it; every single allocation libtiff makes for the file is held to
// MaxBytes too. Unless the page is decoded, Image is empty and Error holds
// the reason. libtiff's errors and warnings (the first few) go to Error,
// never to stderr; a decoded page may leave warnings there.
TTIFFPageDecode DecodeTIFFPage(std::string Data, int32_t PageIndex, uint64_t MaxBytes, TRGBImage& Image,
                               std::string& Error);

}  // namespace folio::pdf
