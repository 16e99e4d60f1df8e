// The resampling dispatcher and its entries by pixel depth.
#include "imaging/io/resample.h"

#include <memory>

#include "imaging/io/resamplecommon.h"
#include "imaging/io/resamplefast.h"
#include "imaging/io/resampleinterp.h"
#include "imaging/io/resamplekernel.h"
#include "imaging/io/resamplenearest.h"

namespace folio::imaging {
namespace {}  // namespace

// Routes a resampling request by filter and pixel format to the routine that does the work.
// ResampleBitmap copies equal sizes, sends 1-bit sources to ResampleFilteredBW and other filtered
// ones to ResampleFiltered, then resamples the alpha channel in a second pass. Destinations are
// mostly brought to the needed format just before the resampler runs, and failed allocations
// surface as std::bad_alloc.
void ResampleBitmap(TPxBitmap& Src, TPxBitmap& Dst, TResampleFilter Filter, void* Sender,
                    const TPxProgressEvent& OnProgress) {
  if (&Src == &Dst) return;
  if (Src.GetWidth() == Dst.GetWidth() && Src.GetHeight() == Dst.GetHeight()) {
    Dst.Assign(Src);
    // An empty Dst after assigning a non-empty Src is taken as a failed allocation; two empty
    // bitmaps are no error.
    if (Dst.IsEmpty() && !Src.IsEmpty()) ThrowOutOfMemory();
    return;
  }
  if (Src.IsEmpty() || Dst.IsEmpty()) return;
  if (Filter == rfNone) {
    ResampleNearest(Src, Dst, Sender, OnProgress);
  } else if (Src.GetPixelFormat() == px1g) {
    ReallocateAs(Dst, IsProjection(Filter) ? px1g : px24RGB);
    ResampleFilteredBW(Src, Dst, Filter);
  } else {
    ResampleFiltered(Src, Dst, Filter, Sender, OnProgress);
  }
  if (!Src.HasAlphaChannel()) return;
  TPxBitmap& sourceAlpha = *Src.GetAlphaChannel();
  // Fetched only after the colour pass, which may have reallocated Dst.
  TPxBitmap* destAlpha = Dst.GetAlphaChannel();
  if (!destAlpha || destAlpha->IsEmpty()) ThrowOutOfMemory();
  if (Filter == rfNone) {
    // No progress handler is passed, so the percentages of the colour pass do not start over for
    // alpha.
    ResampleNearest(sourceAlpha, *destAlpha);
  } else {
    ResampleFilteredGray(sourceAlpha, *destAlpha, Filter);
  }
  destAlpha->SetFull(sourceAlpha.GetFull());
}

void ResampleFiltered(TPxBitmap& Src, TPxBitmap& Dst, TResampleFilter Filter, void* Sender,
                      const TPxProgressEvent& OnProgress) {
  if (&Src == &Dst || Src.IsEmpty() || Dst.IsEmpty()) return;
  const TPxPixelFormat format = Src.GetPixelFormat();
  if (Filter == rfNone) {
    ReallocateAs(Dst, format);
    ResampleNearest(Src, Dst, Sender, OnProgress);
    return;
  }
  if (Filter == rfBilinear || Filter == rfBicubic) {
    const bool bicubic = Filter == rfBicubic;
    if (format == px24RGB || format == px8g) {
      ReallocateAs(Dst, format);
      ResampleInterpolated8(Src, Dst, bicubic, Sender, OnProgress);
      return;
    }
    if (format == px48RGB || format == px16g) {
      ReallocateAs(Dst, format);
      ResampleInterpolated16(Src, Dst, bicubic, Sender, OnProgress);
      return;
    }
    // From here on the filter counts as a kernel filter, so these formats end in ResampleKernel24.
    Filter = rfTriangle;
  }
  if (format == px8g) {
    ReallocateAs(Dst, px8g);
    ResampleFilteredGray(Src, Dst, Filter);
    return;
  }
  // Every other format is resampled from a 24-bit copy.
  TPxBitmap* source = &Src;
  // Owns the 24-bit copy until the function returns, since source may point into it.
  std::unique_ptr<TPxBitmap> converted;
  if (format != px24RGB) {
    converted = std::make_unique<TPxBitmap>();
    if (!converted->Allocate(Src.GetWidth(), Src.GetHeight(), px24RGB)) ThrowOutOfMemory();
    converted->CopyAndConvertFormat(Src);
    // Only the colour is wanted from the copy.
    converted->RemoveAlphaChannel(false, 0);
    source = converted.get();
  }
  // Tested before the reallocation below, which would turn Dst into a 24-bit image.
  if (IsProjection(Filter)) {
    ResampleProjection24(*source, Dst, Filter == rfProjectWB, Sender, OnProgress);
    return;
  }
  ReallocateAs(Dst, px24RGB);
  if (Filter == rfFastLinear) {
    ResampleFastLinear(*source, Dst, Sender, OnProgress);
  } else if (IsKernelFilter(Filter)) {
    ResampleKernel24(*source, Dst, Filter, Sender, OnProgress, ResampleThreadCount(*source));
  }
}

void ResampleFilteredGray(TPxBitmap& Src, TPxBitmap& Dst, TResampleFilter Filter) {
  // Any 8-bit format passes; other depths leave Dst untouched.
  if (&Src == &Dst || Src.IsEmpty() || Dst.IsEmpty() || Src.GetBitCount() != 8) return;
  if (Filter == rfNone) {
    ReallocateAs(Dst, Src.GetPixelFormat());
    ResampleNearest(Src, Dst);
  } else if (IsKernelFilter(Filter)) {
    ResampleKernelGray(Src, Dst, Filter);
  } else {
    // Dst is not reallocated here and must already have 8 bits per pixel, otherwise
    // ResampleFastLinearGray returns without writing.
    ResampleFastLinearGray(Src, Dst);
  }
}

void ResampleFilteredBW(TPxBitmap& Src, TPxBitmap& Dst, TResampleFilter Filter) {
  if (&Src == &Dst || Src.IsEmpty() || Dst.IsEmpty() || Src.GetPixelFormat() != px1g) return;
  if (IsProjection(Filter)) {
    ResampleProjection1(Src, Dst, Filter == rfProjectWB);
    return;
  }
  if (Filter == rfNone) {
    ReallocateAs(Dst, px1g);
    ResampleNearest(Src, Dst);
    return;
  }
  // Filtering yields gray levels one bit cannot hold: a shrinking box with 2 of 4 pixels set gives
  // 255 * 2 / 4 = 127.
  ReallocateAs(Dst, px24RGB);
  if (IsKernelFilter(Filter)) {
    ResampleKernelBW(Src, Dst, Filter);
  } else {
    ResampleFastLinearBW(Src, Dst);
  }
}

}  // namespace folio::imaging
