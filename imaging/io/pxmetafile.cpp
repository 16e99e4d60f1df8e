#include "imaging/io/pxmetafile.h"

#include <algorithm>
#include <atomic>

#include "imaging/io/imagingstart.h"
#include "imaging/io/loadallowance.h"
#include "metafile/EmfReader.h"
#include "metafile/WmfToEmf.h"

namespace folio::imaging {
namespace {

std::atomic<TMetafilePlayer> gPlayer{nullptr};

}  // namespace

void SetMetafilePlayer(TMetafilePlayer Player) { gPlayer.store(Player, std::memory_order_release); }

TMetafilePlayer GetMetafilePlayer() { return gPlayer.load(std::memory_order_acquire); }

int64_t MetafileWorkLimit(int64_t SurfacePixels, int64_t Bytes) {
  constexpr int64_t kLayers = 64, kPixelsPerByte = 256, kMost = INT64_MAX / 4;
  const int64_t largest = int64_t{MetafileSizeCap} * MetafileSizeCap;
  return std::min(std::max<int64_t>(SurfacePixels, 0), kMost / kLayers) * kLayers + std::min(largest, kMost) +
         std::min(std::max<int64_t>(Bytes, 0), kMost / kPixelsPerByte) * kPixelsPerByte;
}

TMetafileWork::TMetafileWork(int64_t Limit, TProgressRec* Progress, int First, int Last)
    : fLimit(Limit), fProgress(Progress), fFirst(First), fLast(Last) {}

bool TMetafileWork::Spend(int64_t Pixels) {
  if (fEnded) return false;
  const int64_t pixels = std::max<int64_t>(Pixels, 0);
  const int64_t spent = pixels > INT64_MAX - fSpent ? INT64_MAX : fSpent + pixels;
  if (fLimit >= 0 && spent > fLimit) {
    // The picture asks more than its own size and data allow.
    RefuseLoadWork(spent);
    fEnded = true;
  } else if (!SpendLoadWork(pixels)) {
    fEnded = true;
  }
  if (fEnded) {
    End();
    return false;
  }
  fSpent = spent;
  return true;
}

void TMetafileWork::End() {
  fEnded = true;
  if (fProgress != nullptr) SetAborting(*fProgress);
}

bool TMetafileWork::Continue(size_t Done, size_t Total) {
  if (fEnded) return false;
  const double records = Total > 0 ? static_cast<double>(Done) / static_cast<double>(Total) : 1;
  const double work = fLimit > 0 ? static_cast<double>(fSpent) / static_cast<double>(fLimit) : 0;
  Report(std::max(records, work));
  const std::shared_ptr<TLoadAllowance>& allowance = CurrentLoadAllowance();
  if ((fProgress != nullptr && IsAborting(*fProgress)) || (allowance && allowance->Refused())) fEnded = true;
  return !fEnded;
}

void TMetafileWork::Report(double Share) {
  if (fProgress == nullptr) return;
  fProgress->per1 = 1;
  fProgress->val = fFirst + static_cast<int>(std::clamp(Share, 0.0, 1.0) * (fLast - fFirst));
  ReportProgress(*fProgress);
}

bool TPxMetafile::LoadFromStream(folio::TStream& Stream) {
  fEmf.clear();
  const int64_t size = Stream.GetSize() - Stream.GetPosition();
  if (size <= 0 || size > kMaxMetafileBytes) return false;
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (Stream.Read(data.data(), size) != size) return false;
  return LoadFromBytes(data);
}

bool TPxMetafile::LoadFromBytes(std::span<const uint8_t> Data) {
  fEmf.clear();
  fWidth = fHeight = 0;
  fEmfHold.Release();
  if (const std::optional<metafile::TEmfHeader> header = metafile::ReadEmfHeader(Data)) {
    if (!fEmfHold.Hold(static_cast<int64_t>(Data.size()))) return false;
    fEmf.assign(Data.begin(), Data.end());
    fEnhanced = true;
    fWidth = header->WidthPixels();
    fHeight = header->HeightPixels();
    return true;
  }
  std::optional<std::vector<uint8_t>> emf = metafile::WmfToEmf(Data);
  if (!emf) return false;
  const std::optional<metafile::TEmfHeader> header = metafile::ReadEmfHeader(*emf);
  if (!header) return false;
  if (!fEmfHold.Hold(static_cast<int64_t>(emf->size()))) return false;
  fEmf = std::move(*emf);
  fEnhanced = false;
  fWidth = header->WidthPixels();
  fHeight = header->HeightPixels();
  return true;
}

}  // namespace folio::imaging
