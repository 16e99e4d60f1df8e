// The TIFF entries of the image I/O component and the TIFF file routines.
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/tiffdir.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/io/filememory.h"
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

// The directory chains of the TIFF files read last: a file's pages are
// read one after another (a count, then a parameters read and a load per
// page). A chain holds 4 bytes a directory; the run loads a few files at
// once.
TFileMemory<TTiffChain>& TiffChains() {
  static TFileMemory<TTiffChain> chains(
      8, size_t{64} << 20, [](const TTiffChain& Chain) { return Chain.Offsets.size() * sizeof(uint32_t); });
  return chains;
}

// One read of the file File (a FileStateIdentity; empty for a caller's
// stream) with its chain: the kept one, or one the read walks and leaves
// for the reads that follow.
template <typename TRead>
auto ReadWithTiffChain(const std::string& File, const TRead& Read) {
  return TiffChains().ReadWith(File, Read, [](const TTiffChain& Chain) { return !Chain.Offsets.empty(); });
}

}  // namespace

int TImageIO::LoadFromFileTIFF(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFileTIFF(FileName); })) return -1;
  // Taken before the file is opened: a file replaced in between keeps no
  // chain of the other under its name.
  const std::string identity = FileStateIdentity(FileName);
  // A file that cannot be opened raises before anything changes.
  TPxWideFileStream file(FileName, fmReadShared);
  const int pages = LoadTIFFCore(file, true, identity);
  fParams->fFileName = FileName;
  return pages;
}

int TImageIO::LoadFromStreamTIFF(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamTIFF(Stream); })) return -1;
  if (!fStreamHeaders) return LoadTIFFCore(Stream, true, {});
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
  const int pages = LoadTIFFCore(Stream, false, {});
  try {
    Stream.Seek(start + kStreamHeaderSize + folio::LoadLE32(header + 8), folio::TSeekOrigin::soBeginning);
  } catch (const std::exception&) {
    fAborting = true;
  }
  return pages;
}

int TImageIO::LoadTIFFCore(folio::TStream& Stream, bool UsePositionAsBase, const std::string& FileIdentity) {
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
    ReadWithTiffChain(FileIdentity, [&](std::shared_ptr<const TTiffChain>* Chain) {
      ReadTiffStream(fPxBitmap, buffered, pages, fParams.get(), progress, false, mask, UsePositionAsBase, false, false,
                     Chain);
      return true;
    });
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

void TImageIO::ReadTIFFParams(folio::TStream& Stream, TProgressRec& Progress) {
  std::unique_ptr<TPxMask> mask;
  ReadWithTiffChain(fReadingFile, [&](std::shared_ptr<const TTiffChain>* Chain) {
    int pages = 0;
    ReadTiffStream(nullptr, Stream, pages, fParams.get(), Progress, true, mask, true, true, false, Chain);
    return true;
  });
}

int CountTiffFilePages(const std::u16string& FileName) {
  const std::string identity = FileStateIdentity(FileName);
  TPxWideFileStream file(FileName, fmReadShared);
  TPxBufferedReadStream stream(file, 8192, DefaultUseRelativePosition);
  return ReadWithTiffChain(identity,
                           [&](std::shared_ptr<const TTiffChain>* Chain) { return CountTiffPages(stream, Chain); });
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
  TPxMemStream stream(data, static_cast<int64_t>(bytes.size()));
  TTIFFEnv env;
  env.Intel = !bigEndian;
  env.Stream = &stream;
  const TTiffChain chain = WalkTiffChain(folio::Load32(data + 4, bigEndian), env);
  // The only page cannot go: a TIFF file holds at least one.
  const auto page = static_cast<size_t>(PageIndex);
  if (page >= static_cast<size_t>(chain.Count) || chain.Count < 2) return false;
  // The field that links to the page (the header's, or the next-directory
  // field of the page before it) links to the page after it instead.
  const auto nextFieldOf = [&](uint32_t Directory) {
    return Directory + 2 + 12 * size_t{folio::Load16(data + Directory, bigEndian)};
  };
  const size_t link = page == 0 ? 4 : nextFieldOf(chain.Offsets[page - 1]);
  folio::Store32(data + link, page + 1 < static_cast<size_t>(chain.Count) ? chain.Offsets[page + 1] : 0, bigEndian);
  return folio::WriteFileAtomically(folio::WidePathToNative(FileName), [&](folio::TStream& Stream) {
    return Stream.Write(bytes.data(), static_cast<int64_t>(bytes.size())) == static_cast<int64_t>(bytes.size());
  });
}

}  // namespace folio::imaging
