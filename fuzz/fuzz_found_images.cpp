// The images of a loaded PDF file registered by both searches, native data
// kept and every image decoded: every input ends with a result, never a
// crash, a hang or an unbounded allocation. Each registered image has a
// positive size; a decoded bitmap's data are a BMP file of that size.
#include <cstdint>
#include <string>

#include "pdf/content/Bitmap.h"
#include "pdf/content/Image.h"
#include "pdf/core/Document.h"
#include "pdf/core/Predictors.h"

using namespace folio::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Images the fuzzer makes stay small; larger ones are refused at the cap.
  SetDecodedSizeLimit(uint64_t{64} << 20);
  const std::string source(reinterpret_cast<const char*>(data), size);
  for (const bool fullConvert : {false, true}) {
    TPDFDocument doc;
    if (doc.LoadFromString(source, u"") != TTWKLoadResult::lrOkay) return 0;
    doc.FindImagesMode1(fullConvert);
    doc.FindImagesMode2(fullConvert);
    for (int32_t i = 0; i < doc.ImageCount(); ++i) {
      const TPDFImage* image = doc.Image(i);
      if (image->Width() <= 0 || image->Height() <= 0 || !image->IndRef()) __builtin_trap();
      if (image->ImageType() != TPDFImageType::itBMP || image->ImageData().empty()) continue;
      TPDFBitmap bitmap;
      if (!bitmap.LoadFromBMP(image->ImageData()) || bitmap.Width() != image->Width() ||
          bitmap.Height() != image->Height())
        __builtin_trap();
    }
  }
  return 0;
}
