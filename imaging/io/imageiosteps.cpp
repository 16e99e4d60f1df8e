// The steps that the load entries of the image I/O component share: the
// container check, the progress record, the default and the asked
// resolution, a failed load and the final report, and opening the file
// inside a load. They stand apart from the dispatch in imageio.cpp, which
// calls the entries.
#include <algorithm>
#include <cstdint>

#include "imaging/io/imageio.h"
#include "imaging/io/pxstreams.h"
#include "platform/HandleStream.h"

namespace folio::imaging {
namespace {

// A new size so that both directions share the larger resolution; the
// resolution that was lower gains pixels. 64-bit, saturated to int.
int ScaledSide(int Side, int FromDpi, int ToDpi) {
  const int64_t scaled = (static_cast<int64_t>(Side) * ToDpi + FromDpi / 2) / FromDpi;
  return static_cast<int>(std::clamp<int64_t>(scaled, 1, INT32_MAX));
}

}  // namespace

bool TImageIO::MakeConsistentBitmap(TPxPixelFormatSet Allowed) {
  if (fPxBitmap == nullptr) return false;
  return Allowed.Empty() || Allowed.Contains(fPxBitmap->GetPixelFormat());
}

void TImageIO::ApplyDefaultDpi() {
  if (fParams->GetDpiX() < 2) fParams->SetDpiX(DefaultDpiX);
  if (fParams->GetDpiY() < 2) fParams->SetDpiY(DefaultDpiY);
}

void TImageIO::DoFinishWork() {
  DoProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

TProgressRec TImageIO::MakeProgressRecord() {
  TProgressRec progress;
  progress.fOnProgress = [this](void* Sender, int Percent) { DoProgress(Sender, Percent); };
  progress.Sender = this;
  progress.Aborting = &fAborting;
  return progress;
}

void TImageIO::Fail() {
  fAborting = true;
  DoFinishWork();
}

void TImageIO::AdjustDpiIfAsked() {
  if (!fAutoAdjustDPI || fPxBitmap == nullptr || fPxBitmap->IsEmpty()) return;
  const int dpiX = fParams->GetDpiX();
  const int dpiY = fParams->GetDpiY();
  if (dpiX == dpiY || dpiX <= 0 || dpiY <= 0) return;
  const int dpi = std::max(dpiX, dpiY);
  const int width = ScaledSide(fPxBitmap->GetWidth(), dpiX, dpi);
  const int height = ScaledSide(fPxBitmap->GetHeight(), dpiY, dpi);
  auto proc = TImageProc::CreateFromBitmap(fPxBitmap);
  if (proc->Resample(width, height, fFilteredAdjustDPI ? rfFastLinear : rfNone)) {
    fParams->SetDpiX(dpi);
    fParams->SetDpiY(dpi);
  }
}

std::unique_ptr<folio::TStream> TImageIO::OpenInsideLoad(const std::u16string& FileName) {
  try {
    return std::make_unique<TPxWideFileStream>(FileName, fmReadShared);
  } catch (...) {
    DoFinishWork();
    throw;
  }
}

void TImageIO::LoadFileThrough(const std::u16string& FileName, void (TImageIO::*Load)(folio::TStream&)) {
  TPxWideFileStream file(FileName, fmReadShared);
  (this->*Load)(file);
  fParams->fFileName = FileName;
}

}  // namespace folio::imaging
