#pragma once
// Resampling of a pixel container: the filters, and the dispatcher that
// picks the algorithm by filter and pixel format and resamples the alpha
// channel alongside. The algorithms live in resamplefast.h (rfFastLinear),
// resamplekernel.h (rfTriangle .. rfLinear), resampleinterp.h (rfBilinear,
// rfBicubic) and resamplenearest.h (rfNone, rfProjectBW, rfProjectWB).
//
// Every routine takes an allocated source and a destination already
// allocated at the target size in the source's format (some change the
// destination's format, as said below). Work memory beyond the destination
// stays within a few rows of it, or a buffer no larger than the destination;
// when memory cannot be had a routine raises std::bad_alloc and the caller's
// image is left as it was.
#include <cstdint>

#include "imaging/io/pixelutils.h"

namespace folio::imaging {

enum TResampleFilter : uint8_t {
  rfNone,
  rfTriangle,
  rfHermite,
  rfBell,
  rfBSpline,
  rfLanczos3,
  rfMitchell,
  rfNearest,
  rfLinear,
  rfFastLinear,
  rfBilinear,
  rfBicubic,
  rfProjectBW,
  rfProjectWB,
};
constexpr int kResampleFilterCount = 14;

// rfTriangle .. rfLinear: the two-pass kernel filters.
constexpr bool IsKernelFilter(TResampleFilter Filter) { return Filter >= rfTriangle && Filter <= rfLinear; }

// The projections to a 1-bit image.
constexpr bool IsProjection(TResampleFilter Filter) { return Filter == rfProjectBW || Filter == rfProjectWB; }

// Resamples Src into Dst. Same sizes: Dst becomes a copy. rfNone: nearest
// neighbour in any format. A px1g source gives px1g under the projections
// and a 24-bit gray image otherwise. Other sources: ResampleFiltered. An
// alpha channel of Src is resampled into Dst's (nearest neighbour for
// rfNone, ResampleFilteredGray otherwise) and keeps Src's Full flag.
void ResampleBitmap(TPxBitmap& Src, TPxBitmap& Dst, TResampleFilter Filter, void* Sender,
                    const TPxProgressEvent& OnProgress);

// px24RGB and px8g (px48RGB and px16g) go to the interpolating resamplers
// under rfBilinear and rfBicubic; every other format is handled by
// rfTriangle there. px8g then goes to ResampleFilteredGray. Other formats are
// resampled from a px24RGB copy, and Dst becomes px24RGB (px1g under the
// projections).
void ResampleFiltered(TPxBitmap& Src, TPxBitmap& Dst, TResampleFilter Filter, void* Sender,
                      const TPxProgressEvent& OnProgress);
// One byte per pixel (px8g, alpha channels). The fast linear filter serves
// rfFastLinear, rfBilinear, rfBicubic and the projections.
void ResampleFilteredGray(TPxBitmap& Src, TPxBitmap& Dst, TResampleFilter Filter);
// A px1g source into a 24-bit gray Dst, or a px1g one under the projections.
void ResampleFilteredBW(TPxBitmap& Src, TPxBitmap& Dst, TResampleFilter Filter);

}  // namespace folio::imaging
