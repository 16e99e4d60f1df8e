// The image-processing component: attachment, format admission, resampling
// with its size rules, and the undo snapshots resampling saves.
#include "imaging/io/imageproc.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace folio::imaging {
namespace {

// Formats tried, in order, when the current one is not allowed.
std::vector<TPxPixelFormat> ConversionPreferences(TPxPixelFormat Current) {
  switch (Current) {
    case px1g:
      return {px8g, px16g, px32f, px24RGB};
    case px8p:
      return {px24RGB, pxCMYK, px48RGB, pxCIELab};
    case px8g:
      return {px16g, px32f, px24RGB, pxCMYK, px48RGB};
    case px16g:
      return {px32f, px8g, px48RGB, px24RGB, pxCMYK};
    case px24RGB:
      return {pxCMYK, pxCIELab, px48RGB, px8p, px16g, px8g};
    case px32f:
      return {px16g, px8g, px24RGB, px48RGB, pxCIELab};
    case pxCMYK:
      return {px24RGB, px48RGB, pxCIELab, px8g};
    case px48RGB:
      return {px24RGB, pxCMYK, pxCIELab, px16g};
    case pxCIELab:
      return {px24RGB, pxCMYK, px48RGB, px8g};
    case px32RGB:
      return {px24RGB, pxCMYK, px48RGB, px8g};
    default:
      return {};
  }
}

// A target side: -1 follows the other side's proportion (Numerator /
// Denominator of it), 0 keeps Current, anything else its magnitude; at
// least 1, and never past the int range.
int TargetSide(int Requested, int Current, int64_t Other, int64_t Numerator, int64_t Denominator) {
  int64_t side = 0;
  if (Requested == -1) {
    side = Numerator * Other / Denominator;
  } else if (Requested == 0) {
    side = Current;
  } else {
    side = std::llabs(static_cast<int64_t>(Requested));
  }
  return static_cast<int>(std::clamp<int64_t>(side, 1, INT32_MAX));
}

}  // namespace

TImageProc::TImageProc(const void* Owner)
    : fPxBitmap(nullptr), fOwnBitmap(std::make_unique<TPxBitmap>()), fAutoUndo(Owner != nullptr) {
  fPxBitmap = fOwnBitmap.get();
}

std::unique_ptr<TImageProc> TImageProc::CreateFromBitmap(TPxBitmap* Bitmap) {
  auto processor = std::make_unique<TImageProc>(nullptr);
  processor->SetAttachedPxBitmap(Bitmap);
  return processor;
}

void TImageProc::SetAttachedPxBitmap(TPxBitmap* Value) {
  fOwnBitmap.reset();
  fPxBitmap = Value;
}

bool TImageProc::MakeReady(TPxPixelFormatSet Allowed) { return fPxBitmap != nullptr && AdmitPixelFormat(Allowed); }

bool TImageProc::AdmitPixelFormat(TPxPixelFormatSet Allowed) {
  if (!fPxBitmap) return false;
  TPxBitmap& image = *fPxBitmap;
  const TPxPixelFormat current = image.GetPixelFormat();
  if (Allowed.Empty() || Allowed.Contains(current)) return true;
  if (!fAutoConvertFormat) return false;
  const bool hadPixels = !image.IsEmpty();
  const auto convertTo = [&](TPxPixelFormat Format) {
    image.SetPixelFormat(Format);
    // A conversion that could not get its memory leaves no image; one a
    // toolkit bitmap does not make leaves the picture in its format.
    return (!hadPixels || !image.IsEmpty()) && image.GetPixelFormat() == Format;
  };
  for (const TPxPixelFormat candidate : ConversionPreferences(current)) {
    if (Allowed.Contains(candidate)) return convertTo(candidate);
  }
  for (int format = px32RGB; format >= pxnull; --format) {
    if (Allowed.Contains(static_cast<TPxPixelFormat>(format))) return convertTo(static_cast<TPxPixelFormat>(format));
  }
  return false;
}

bool TImageProc::ResampleTo(TPxBitmap& Target, int TargetWidth, int TargetHeight, TResampleFilter FilterType) {
  if (!MakeReady({})) return true;
  TPxBitmap& source = *fPxBitmap;
  const int sourceWidth = source.GetWidth();
  const int sourceHeight = source.GetHeight();
  if (source.IsEmpty() || sourceWidth <= 0 || sourceHeight <= 0) return true;
  if (TargetWidth < 0 && TargetHeight < 0) return true;
  bool done = false;
  if (&Target != &source) {
    const int width = TargetSide(TargetWidth, sourceWidth, TargetHeight, sourceWidth, sourceHeight);
    const int height = TargetSide(TargetHeight, sourceHeight, width, sourceHeight, sourceWidth);
    try {
      if (Target.Allocate(width, height, source.GetPixelFormat())) {
        ResampleBitmap(source, Target, FilterType, this, OnProgress);
        done = true;
      }
    } catch (const std::exception&) {
      // No memory or no storage for the result or its work rows.
    }
    if (!done) Target.FreeImage(true);
  }
  DoFinishWork();
  return done;
}

bool TImageProc::Resample(int NewWidth, int NewHeight, TResampleFilter FilterType) {
  if (!MakeReady({})) return true;
  TPxBitmap& image = *fPxBitmap;
  if (image.IsEmpty() || image.GetWidth() <= 0 || image.GetHeight() <= 0) return true;
  if (NewWidth == image.GetWidth() && NewHeight == image.GetHeight()) return true;
  if (fAutoUndo) {
    std::string caption = "Resample ";
    caption += std::to_string(NewWidth);
    caption += ", ";
    caption += std::to_string(NewHeight);
    SaveUndoCaptioned(caption, pxuImage);
  }
  bool done = true;
  if (NewWidth >= 0 || NewHeight >= 0) {
    // The result is built beside the image and moved in, so a failure
    // leaves the image whole and success needs no second copy.
    TPxBitmap target;
    target.SetMinFileSize(image.GetMinFileSize());
    target.SetMemoryAllocator(image.GetMemoryAllocator());
    target.SetOrigin(image.GetOrigin());
    done = ResampleTo(target, NewWidth, NewHeight, FilterType);
    if (done && image.IsAlpha()) {
      image.Assign(target);
      done = !image.IsEmpty();
    } else if (done) {
      target.SwitchTo(image);
    }
  }
  DoFinishWork();
  return done;
}

void TImageProc::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

void TImageProc::SaveUndoCaptioned(const std::string& Caption, TPxUndoSource) {
  if (!fPxBitmap || fUndoLimit <= 0) return;
  auto snapshot = TPxBitmap::CreateCopyOf(*fPxBitmap);
  // Without memory for the copy there is no snapshot; the work goes on.
  if (snapshot->IsEmpty() && !fPxBitmap->IsEmpty()) return;
  fUndo.emplace_back(Caption, std::move(snapshot));
  while (static_cast<int>(fUndo.size()) > fUndoLimit) fUndo.erase(fUndo.begin());
}

std::string TImageProc::GetUndoCaption(int Index) const {
  if (Index < 0 || Index >= GetUndoCount()) return {};
  return fUndo[static_cast<size_t>(Index)].first;
}

void TImageProc::Undo() {
  if (fUndo.empty() || !fPxBitmap) return;
  fUndo.back().second->SwitchTo(*fPxBitmap);
  fUndo.pop_back();
}

}  // namespace folio::imaging
