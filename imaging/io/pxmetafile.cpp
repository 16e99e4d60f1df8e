#include "imaging/io/pxmetafile.h"

#include <atomic>

#include "metafile/EmfReader.h"
#include "metafile/WmfToEmf.h"

namespace folio::imaging {
namespace {

std::atomic<TMetafilePlayer> gPlayer{nullptr};

}  // namespace

void SetMetafilePlayer(TMetafilePlayer Player) { gPlayer.store(Player, std::memory_order_release); }

TMetafilePlayer GetMetafilePlayer() { return gPlayer.load(std::memory_order_acquire); }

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
