#pragma once
// Small types of region operations and rendering: alignments, the
// per-pixel combinations, the update rectangle and the lookup tables a
// renderer may keep between calls.
#include <cstdint>
#include <vector>

namespace folio::imaging {

enum TPxHAlign : uint8_t { pxhLeft, pxhCenter, pxhRight };
enum TPxVAlign : uint8_t { pxvTop, pxvCenter, pxvBottom };

// How a source pixel combines with the destination pixel (CombinePixel).
enum TPxRenderOperation : uint8_t {
  pxlNormal,
  pxlAdd,
  pxlSub,
  pxlDiv,
  pxlMul,
  pxlOR,
  pxlAND,
  pxlXOR,
  pxlMAX,
  pxlMIN,
  pxlAverage,
  pxlScreen,
  pxlNegation,
  pxlExclusion,
  pxlOverlay,
  pxlHardLight,
  pxlSoftLight,
  pxlXFader,
  pxlColorEdge,
  pxlColorBurn,
  pxlInverseColorDodge,
  pxlInverseColorBurn,
  pxlSoftDodge,
  pxlSoftBurn,
  pxlReflect,
  pxlGlow,
  pxlFreeze,
  pxlEat,
  pxlSubtractive,
  pxlInterpolation,
  pxlStamp,
  pxlRed,
  pxlGreen,
  pxlBlue,
  pxlHue,
  pxlSaturation,
  pxlColor,
  pxlLuminosity,
  pxlStereoBW,
  pxlStereoColor,
  pxlStereoColorDubois,
  pxlStereoEven,
  pxlStereoOdd,
};
constexpr int kPxRenderOperationCount = 43;

// A rectangle with inclusive sides, as the update rectangle of rendering.
struct TPxRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

// Tables of one rendering geometry: the destination row addresses, and for
// every destination column (row) of the drawn area the source column (row).
// Tables a caller fills are used as they are; empty ones are built by the
// call and handed back when it is asked to keep them.
struct TPxRenderTables {
  std::vector<uint8_t*> Scanlines;
  std::vector<int> XLUT;
  std::vector<int> YLUT;
};

}  // namespace folio::imaging
