// The image import's scan of untrusted headers: detection, the JPEG marker
// scan (with the Exif block it hands to the TIFF reader) and the TIFF
// directory chain must end every input quickly, read nothing outside it and
// give values within their fields' ranges.
#include <cstdint>
#include <string>

#include "pdf/content/Image.h"
#include "pdf/content/TIFF.h"
#include "platform/Stream.h"

using namespace folio;
using namespace folio::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  TMemoryStream stream(input);

  const TPDFImageType kind = DetectImageStreamType(stream);
  if (stream.GetPosition() != 0) __builtin_trap();

  JPEGHeaderInfo info;
  ReadJPEGHeader(stream, info);
  if (info.Width < 0 || info.Width > 0xFFFF || info.Height < 0 || info.Height > 0xFFFF) __builtin_trap();
  if (info.Components < 0 || info.Components > 0xFF || info.DensityUnit < -1 || info.DensityUnit > 0xFF)
    __builtin_trap();
  // A size needs the start-of-image marker, which detection sees too.
  if (info.Width > 0 && info.Height > 0 && kind != TPDFImageType::itJPEG) __builtin_trap();

  TPDFTIFF tiff;
  const int32_t request = size > 0 ? static_cast<int32_t>(data[0] % 4) - 1 : -1;
  tiff.LoadFromString(input, request);
  // The page count is the file's own, whichever page was asked for and
  // whether or not that page could be read.
  if (tiff.PageCount() < 0) __builtin_trap();
  TTIFFPage page;
  for (int32_t number = 1; number <= tiff.PageCount(); ++number) tiff.GetPage(number, page);
  return 0;
}
