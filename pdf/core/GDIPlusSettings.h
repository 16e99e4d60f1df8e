#pragma once
#include <cstdint>
#include <string>

namespace folio::pdf {

// Settings handed to images that are rasterised while converted.
struct TGDIPlusSettings {
  std::u16string FileName = u"gdiplus.dll";
  bool Smoothing = true;
  bool UseGDIPlus = true;
  bool AccurateInterpolation = true;
  bool SmoothImages = false;
  bool ProcessNullPath = true;
  int32_t MonoThreshold = 0;
};

}  // namespace folio::pdf
