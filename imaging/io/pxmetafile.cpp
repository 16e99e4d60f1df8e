/*
 * Keeps the installed drawing functions, meters the work of a drawing and loads metafiles into a
 * single form, EMF bytes. A drawing calls Spend before each record and Continue between records;
 * once either ends it, fEnded stays set and later calls return false at once. Both loaders clear
 * the old picture first and finish in Keep, which takes the bytes together with the hold that
 * accounts for them.
 */
#include "imaging/io/pxmetafile.h"

#include <algorithm>
#include <atomic>

#include "imaging/io/loadallowance.h"
#include "metafile/EmfReader.h"
#include "metafile/WmfToEmf.h"

namespace folio::imaging {
namespace {

std::atomic<TMetafilePlayer> gPlayer{nullptr};
std::atomic<TMetafileDrawingBytes> gDrawingBytes{nullptr};

}  // namespace

void SetMetafilePlayer(TMetafilePlayer Player, TMetafileDrawingBytes DrawingBytes) {
  // Stored before the player, so a thread that sees the new player through its acquire load also
  // sees the function that belongs to it.
  gDrawingBytes.store(DrawingBytes, std::memory_order_release);
  gPlayer.store(Player, std::memory_order_release);
}

TMetafilePlayer GetMetafilePlayer() { return gPlayer.load(std::memory_order_acquire); }

TMetafileDrawingBytes GetMetafileDrawingBytes() { return gDrawingBytes.load(std::memory_order_acquire); }

TMetafileWork::TMetafileWork(TProgressRec* Progress, int First, int Last)
    : fProgress(Progress), fFirst(First), fLast(Last) {}

bool TMetafileWork::Spend(int64_t Work) {
  if (fEnded) return false;
  // Negative work counts as none, so it cannot lower fSpent.
  const int64_t work = std::max<int64_t>(Work, 0);
  if (!SpendLoadWork(work)) {
    End();
    return false;
  }
  // Compared by subtraction because the sum itself could overflow; past the limit the total stays
  // at INT64_MAX.
  fSpent = work > INT64_MAX - fSpent ? INT64_MAX : fSpent + work;
  return true;
}

void TMetafileWork::End() {
  fEnded = true;
  if (fProgress != nullptr) SetAborting(*fProgress);
}

bool TMetafileWork::Look(size_t Done, size_t Total) {
  if (fEnded) return false;
  const std::shared_ptr<TLoadAllowance>& allowance = CurrentLoadAllowance();
  if ((fProgress != nullptr && IsAborting(*fProgress)) || (allowance && allowance->Refused())) {
    fEnded = true;
    return false;
  }
  const int64_t limit = allowance ? allowance->WorkLimit() : -1;
  // Finish passes the same count twice, which gives a share of 1, as does a Total of 0.
  const double records = Total > 0 ? static_cast<double>(Done) / static_cast<double>(Total) : 1;
  const double work = limit > 0 ? static_cast<double>(fSpent) / static_cast<double>(limit) : 0;
  Report(std::max(records, work));
  const auto total = static_cast<int64_t>(std::min<size_t>(Total, INT64_MAX));
  // For 10 MiB of records the step is 10,240 bytes; from 64 MiB on it stays at 65,536. The lower
  // bound of 1 keeps the next look ahead of Done for tiny drawings.
  const int64_t bytesStep = std::clamp<int64_t>(total / kLooksPerDrawing, 1, kMaxLookBytes);
  const int64_t workStep = limit > 0 ? std::clamp<int64_t>(limit / kLooksPerDrawing, 1, kMaxLookWork) : kMaxLookWork;
  fNextLookDone = Done + static_cast<size_t>(bytesStep);
  fNextLookSpent = fSpent > INT64_MAX - workStep ? INT64_MAX : fSpent + workStep;
  return true;
}

void TMetafileWork::Report(double Share) {
  if (fProgress == nullptr) return;
  // With a factor of 1, val is itself the percentage: First 20, Last 80 and Share 0.5 give 50.
  // This overwrites the counters a codec may have set up in the same record.
  fProgress->per1 = 1;
  fProgress->val = fFirst + static_cast<int>(std::clamp(Share, 0.0, 1.0) * (fLast - fFirst));
  ReportProgress(*fProgress);
}

bool TPxMetafile::LoadFromStream(folio::TStream& Stream) {
  fEmf.clear();
  fWidth = fHeight = 0;
  fEmfHold.Release();
  const int64_t size = Stream.GetSize() - Stream.GetPosition();
  if (size <= 0 || size > kMaxMetafileBytes) return false;
  // The file's bytes are held while they are read; an EMF's are then kept
  // as the picture, not copied.
  TAllowanceHold dataHold;
  // Claimed before the vector is allocated, so a refused file costs no memory.
  if (!dataHold.Hold(size)) return false;
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (Stream.Read(data.data(), size) != size) return false;
  if (const std::optional<metafile::TEmfHeader> header = metafile::ReadEmfHeader(data)) {
    fSourceBytes = size;
    Keep(std::move(data), std::move(dataHold), *header, true);
    return true;
  }
  // The file's bytes and their hold live until this returns, so a WMF and its translation are
  // accounted for together.
  return LoadFromBytes(data);
}

bool TPxMetafile::LoadFromBytes(std::span<const uint8_t> Data) {
  fEmf.clear();
  fWidth = fHeight = 0;
  fEmfHold.Release();
  fSourceBytes = static_cast<int64_t>(Data.size());
  if (const std::optional<metafile::TEmfHeader> header = metafile::ReadEmfHeader(Data)) {
    TAllowanceHold hold;
    // The span belongs to the caller, so the bytes must be copied, and the copy is claimed first.
    if (!hold.Hold(static_cast<int64_t>(Data.size()))) return false;
    Keep(std::vector<uint8_t>(Data.begin(), Data.end()), std::move(hold), *header, true);
    return true;
  }
  std::optional<std::vector<uint8_t>> emf = metafile::WmfToEmf(Data);
  if (!emf) return false;
  // The translated bytes pass through the same header reader as a real EMF, because Keep takes the
  // picture's size from that header.
  const std::optional<metafile::TEmfHeader> header = metafile::ReadEmfHeader(*emf);
  if (!header) return false;
  TAllowanceHold hold;
  if (!hold.Hold(static_cast<int64_t>(emf->size()))) return false;
  Keep(std::move(*emf), std::move(hold), *header, false);
  return true;
}

void TPxMetafile::Keep(std::vector<uint8_t>&& Emf, TAllowanceHold&& Hold, const metafile::TEmfHeader& Header,
                       bool Enhanced) {
  fEmf = std::move(Emf);
  fEmfHold = std::move(Hold);
  fEnhanced = Enhanced;
  fWidth = Header.WidthPixels();
  fHeight = Header.HeightPixels();
}

}  // namespace folio::imaging
