// The TIFF entries of the image I/O component and the TIFF file routines.
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "imaging/codecs/tiffilt.h"
#include "imaging/io/imageio.h"
#include "imaging/io/imagingstart.h"
#include "imaging/io/pxstreams.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/Files.h"
#include "platform/HandleStream.h"

namespace folio::imaging {
namespace {

// The 12-byte header in front of TIFF data in a stream: "TIFF", a 0 byte,
// three reserved bytes, the 32-bit little-endian length of the data.
constexpr int kStreamHeaderSize = 12;

}  // namespace

int TImageIO::LoadFromFileTIFF(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFileTIFF(FileName); })) return -1;
  // A file that cannot be opened raises before anything changes.
  TPxWideFileStream file(FileName, fmReadShared);
  const int pages = LoadTIFFCore(file, true);
  fParams->fFileName = FileName;
  return pages;
}

int TImageIO::LoadFromStreamTIFF(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamTIFF(Stream); })) return -1;
  if (!fStreamHeaders) return LoadTIFFCore(Stream, true);
  int64_t start = 0;
  uint8_t header[kStreamHeaderSize] = {};
  try {
    start = Stream.GetPosition();
    if (Stream.Read(header, kStreamHeaderSize) != kStreamHeaderSize) header[0] = 0;
  } catch (const std::exception&) {
    header[0] = 0;
  }
  // The text ends at the first 0 byte among the first five.
  if (std::memcmp(header, "TIFF", 5) != 0) {
    Fail();  // nothing is read
    return 0;
  }
  // Offsets in such data are positions of the whole stream.
  const int pages = LoadTIFFCore(Stream, false);
  try {
    Stream.Seek(start + kStreamHeaderSize + folio::LoadLE32(header + 8), folio::TSeekOrigin::soBeginning);
  } catch (const std::exception&) {
    fAborting = true;
  }
  return pages;
}

int TImageIO::LoadTIFFCore(folio::TStream& Stream, bool UsePositionAsBase) {
  fAborting = false;
  if (!MakeConsistentBitmap({})) {
    Fail();
    return 0;
  }
  fParams->ResetInfo();
  int pages = 0;
  try {
    TPxBufferedReadStream buffered(Stream, 8192, DefaultUseRelativePosition);
    TProgressRec progress = MakeProgressRecord();
    fPxBitmap->RemoveAlphaChannel(false, 0);
    std::unique_ptr<TPxMask> mask;
    ReadTiffStream(fPxBitmap, buffered, pages, fParams.get(), progress, false, mask, UsePositionAsBase, false, false);
    // The alpha samples become the alpha channel.
    if (mask != nullptr && !fPxBitmap->IsEmpty() && mask->Width() == fPxBitmap->GetWidth() &&
        mask->Height() == fPxBitmap->GetHeight())
      fPxBitmap->GetAlphaChannel()->CopyFromTPxMask(mask.get());
    ApplyDefaultDpi();
    AdjustDpiIfAsked();
    fParams->fFileName.clear();
    fParams->fFileType = ioTIFF;
    UpdateViewDPI();
    Update();
  } catch (const std::exception&) {
    fAborting = true;
  }
  DoFinishWork();
  return pages;
}

int CountTiffFilePages(const std::u16string& FileName) {
  TPxWideFileStream file(FileName, fmReadShared);
  TPxBufferedReadStream stream(file, 8192, DefaultUseRelativePosition);
  return CountTiffPages(stream);
}

bool DeleteTiffFilePage(const std::u16string& FileName, int PageIndex) {
  std::string bytes;
  {
    TPxWideFileStream file(FileName, fmReadShared);
    bytes = file.ReadToEnd();
  }
  if (bytes.size() < 8 || PageIndex < 0) return false;
  const bool bigEndian = bytes[0] == 'M' && bytes[1] == 'M';
  if (!bigEndian && !(bytes[0] == 'I' && bytes[1] == 'I')) return false;
  auto* data = reinterpret_cast<uint8_t*>(bytes.data());
  const uint64_t size = bytes.size();
  // The fields that link the chain: the header's, then each directory's
  // next-directory field; and where each directory starts.
  std::vector<uint64_t> links{4};
  std::vector<uint64_t> directories;
  std::unordered_set<uint64_t> seen;
  for (uint64_t offset = folio::Load32(data + 4, bigEndian);
       offset != 0 && offset + 2 <= size && directories.size() < static_cast<size_t>(kMaxTiffDirectories);) {
    if (!seen.insert(offset).second) break;  // a cycle ends the chain
    const uint64_t next = offset + 2 + 12 * uint64_t{folio::Load16(data + offset, bigEndian)};
    if (next + 4 > size) break;
    directories.push_back(offset);
    links.push_back(next);
    offset = folio::Load32(data + next, bigEndian);
  }
  // The only page cannot go: a TIFF file holds at least one.
  if (static_cast<size_t>(PageIndex) >= directories.size() || directories.size() < 2) return false;
  const uint32_t after = folio::Load32(data + links[static_cast<size_t>(PageIndex) + 1], bigEndian);
  folio::Store32(data + links[static_cast<size_t>(PageIndex)], after, bigEndian);
  return folio::WriteFileAtomically(folio::WidePathToNative(FileName), [&](folio::TStream& Stream) {
    return Stream.Write(bytes.data(), static_cast<int64_t>(bytes.size())) == static_cast<int64_t>(bytes.size());
  });
}

}  // namespace folio::imaging
