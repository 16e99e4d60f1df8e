// The GIF reader and the file-level frame operations.
#include "imaging/codecs/giffilt.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

#include "imaging/codecs/giflzw.h"
#include "imaging/io/bitops.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pxstreams.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/HandleStream.h"

namespace folio::imaging {
namespace {

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9;
constexpr uint8_t kComment = 0xFE;
constexpr uint8_t kApplication = 0xFF;
constexpr int kScreenDescriptorBytes = 13;
constexpr int kImageDescriptorBytes = 9;
// One LZW code yields at most 4095 pixels, and a byte of data holds fewer
// than three codes: a frame larger than this many pixels per byte of the
// rest of the stream cannot be filled by its data.
constexpr int64_t kMaxPixelsPerDataByte = 4096 * 8 / 3;

// Reads Count bytes; false when the stream ends first.
bool ReadExactly(folio::TStream& Stream, void* Buffer, int64_t Count) { return Stream.Read(Buffer, Count) == Count; }

// A block byte; a read at or beyond the end counts as the trailer.
uint8_t ReadBlockByte(folio::TStream& Stream) {
  uint8_t byte = 0;
  return Stream.Read(&byte, 1) == 1 ? byte : kTrailer;
}

// Skips data sub-blocks up to and including the 0 size, or to the end
// (Size: the stream's size).
void SkipSubBlocks(folio::TStream& Stream, int64_t Size) {
  for (;;) {
    uint8_t length = 0;
    if (Stream.Read(&length, 1) != 1 || length == 0) return;
    const int64_t at = Stream.Seek(length, folio::TSeekOrigin::soCurrent);
    if (at >= Size) return;
  }
}

// A colour table of 2^(Bits) entries as read (red, green, blue) turned into
// blue, green, red; entries past what the stream holds stay black.
struct TColorTable {
  bool Present = false;
  int Bits = 0;  // the packed size field + 1
  std::array<TRGB, 256> Entries{};
  int Count() const { return 1 << Bits; }
};

bool ReadColorTable(folio::TStream& Stream, TColorTable& Table) {
  std::array<uint8_t, 768> raw{};
  const int64_t bytes = int64_t{3} * Table.Count();
  const bool complete = ReadExactly(Stream, raw.data(), bytes);
  for (int i = 0; i < Table.Count(); ++i) {
    const size_t at = static_cast<size_t>(i) * 3;
    Table.Entries[static_cast<size_t>(i)] = TRGB{raw[at + 2], raw[at + 1], raw[at]};
  }
  return complete;
}

class TGifReader {
public:
  TGifReader(folio::TStream& Stream, TPxBitmap& Bitmap, int& FrameCount, TIOParamsVals& Params, TProgressRec& Progress,
             bool HeaderOnly, std::unique_ptr<TPxMask>& Mask, bool IgnoreTransparency,
             std::shared_ptr<const TGifFrameIndex>* Index)
      : fStream(Stream),
        fBitmap(Bitmap),
        fFrameCount(FrameCount),
        fParams(Params),
        fProgress(Progress),
        fHeaderOnly(HeaderOnly),
        fMask(Mask),
        fIgnoreTransparency(IgnoreTransparency),
        fIndex(Index) {}

  void Run();

private:
  void Fail() { SetAborting(fProgress); }
  bool Aborting() const { return IsAborting(fProgress); }
  void Report(int Percent) {
    if (fProgress.fOnProgress) fProgress.fOnProgress(fProgress.Sender, Percent);
  }
  void ReadGraphicControl();
  void ReadComments();
  // An image descriptor; false when reading must stop.
  bool ReadImage();
  bool DecodeFrame(const uint8_t* Descriptor, const TColorTable& Local);
  void StoreColorMap(const TColorTable& Local);
  void StorePixels(const std::vector<uint8_t>& Indices, int Width, int Height, const TColorTable& Colors,
                   TPxPixelFormat format);

  folio::TStream& fStream;
  TPxBitmap& fBitmap;
  int& fFrameCount;
  TIOParamsVals& fParams;
  TProgressRec& fProgress;
  bool fHeaderOnly;
  std::unique_ptr<TPxMask>& fMask;
  bool fIgnoreTransparency;
  std::shared_ptr<const TGifFrameIndex>* fIndex;
  // The index the read goes by (complete), or the one it fills.
  const TGifFrameIndex* fKnown = nullptr;
  std::shared_ptr<TGifFrameIndex> fRecorded;

  int64_t fStreamSize = 0;
  int64_t fOrigin = 0;  // where the file starts in the stream
  // Reading goes straight to the chosen frame through a complete index:
  // the frame count and the comments are the index's.
  bool fResumed = false;
  bool fRecording = false;  // the read fills the index
  TColorTable fGlobal;
  int fGlobalSizeBits = 0;  // the screen's size field + 1, also without a table
  // The graphic control of the chosen frame.
  uint8_t fControlFlags = 0;
  int fDelay = 0;
  uint8_t fTransparentIndex = 0;
};

void TGifReader::Run() {
  fFrameCount = 0;
  Report(0);
  if (Aborting()) return;
  fStreamSize = fStream.GetSize();
  fOrigin = fStream.GetPosition();

  uint8_t screen[kScreenDescriptorBytes] = {};
  if (!ReadExactly(fStream, screen, kScreenDescriptorBytes) || std::memcmp(screen, "GIF", 3) != 0) {
    Fail();
    return;
  }
  fParams.fGIF_Version.assign(reinterpret_cast<const char*>(screen), 6);
  fParams.fGIF_WinWidth = LoadLE16(screen + 6);
  fParams.fGIF_WinHeight = LoadLE16(screen + 8);
  fParams.fGIF_Ratio = screen[12];
  fParams.SetDpiX(DefaultDpiX);
  fParams.SetDpiY(DefaultDpiY);
  fParams.fSamplesPerPixel = 1;
  const uint8_t packed = screen[10];
  fGlobalSizeBits = (packed & 7) + 1;
  if (packed & 0x80) {
    fGlobal.Present = true;
    fGlobal.Bits = fGlobalSizeBits;
    ReadColorTable(fStream, fGlobal);
    fParams.fGIF_Background = fGlobal.Entries[screen[11]];
  }
  if (fStream.GetPosition() >= fStreamSize) {
    Fail();
    return;
  }
  const int wanted = fParams.GetGIF_ImageIndex();
  if (fIndex != nullptr && *fIndex != nullptr && (*fIndex)->Complete) fKnown = fIndex->get();
  fRecording = fIndex != nullptr && fKnown == nullptr;
  if (fRecording) {
    fRecorded = std::make_shared<TGifFrameIndex>();
    fRecorded->Starts.assign(1, fStream.GetPosition() - fOrigin);
  }
  if (fKnown != nullptr && wanted >= 0 && wanted < static_cast<int>(fKnown->Starts.size())) {
    fResumed = true;
    fFrameCount = wanted;
    fParams.fGIF_Comments.insert(fParams.fGIF_Comments.end(), fKnown->Comments.begin(), fKnown->Comments.end());
    fStream.Seek(fOrigin + fKnown->Starts[static_cast<size_t>(wanted)], folio::TSeekOrigin::soBeginning);
  }

  while (!Aborting()) {
    const uint8_t block = ReadBlockByte(fStream);
    if (block == kExtension) {
      const uint8_t label = ReadBlockByte(fStream);
      if (label == kGraphicControl && fFrameCount == fParams.GetGIF_ImageIndex())
        ReadGraphicControl();
      else if (label == kComment && !fResumed)
        ReadComments();
      else
        SkipSubBlocks(fStream, fStreamSize);
    } else if (block == kImage) {
      if (!ReadImage()) break;
      if (fRecording) fRecorded->Starts.push_back(fStream.GetPosition() - fOrigin);
      if (fResumed && fFrameCount > wanted) {
        fFrameCount = static_cast<int>(fKnown->Starts.size());
        break;
      }
    } else if (block == kTrailer) {
      break;
    }
  }
  if (fRecording && !Aborting()) {
    fRecorded->Starts.pop_back();  // where a frame after the last one would start
    fRecorded->Complete = true;
    *fIndex = std::move(fRecorded);
  }
  fParams.SetImageCount(fFrameCount);
  if (!Aborting()) Report(100);
}

void TGifReader::ReadGraphicControl() {
  uint8_t length = 0;
  if (fStream.Read(&length, 1) != 1) return;
  uint8_t data[255] = {};
  const int64_t got = fStream.Read(data, length);
  if (got >= 4) {
    fControlFlags = data[0];
    fDelay = LoadLE16(data + 1);
    fTransparentIndex = data[3];
  }
  if (length != 0) SkipSubBlocks(fStream, fStreamSize);
}

void TGifReader::ReadComments() {
  for (;;) {
    uint8_t length = 0;
    if (fStream.Read(&length, 1) != 1 || length == 0) return;
    char text[256] = {};
    const int64_t got = std::max<int64_t>(fStream.Read(text, length), 0);
    const size_t end = std::find(text, text + got, '\0') - text;
    if (end > 0) {
      fParams.fGIF_Comments.push_back(folio::AnsiToWide(std::string(text, end)));
      if (fRecording) fRecorded->Comments.push_back(fParams.fGIF_Comments.back());
    }
    if (got < length) return;
  }
}

bool TGifReader::ReadImage() {
  uint8_t descriptor[kImageDescriptorBytes] = {};
  if (!ReadExactly(fStream, descriptor, kImageDescriptorBytes)) return false;  // the file ends here
  const bool hasLocal = (descriptor[8] & 0x80) != 0;
  const int localBits = (descriptor[8] & 7) + 1;
  if (fFrameCount != fParams.GetGIF_ImageIndex()) {
    // The local table, the minimum code size and the data of a frame not asked for.
    fStream.Seek((hasLocal ? int64_t{3} << localBits : 0) + 1, folio::TSeekOrigin::soCurrent);
    SkipSubBlocks(fStream, fStreamSize);
  } else {
    TColorTable local;
    if (hasLocal) {
      local.Present = true;
      local.Bits = localBits;
      ReadColorTable(fStream, local);
    }
    if (!DecodeFrame(descriptor, local)) return false;
  }
  ++fFrameCount;
  return true;
}

void TGifReader::StoreColorMap(const TColorTable& Local) {
  const TColorTable& table = Local.Present ? Local : fGlobal;
  fParams.fBitsPerSample = Local.Present ? Local.Bits : fGlobalSizeBits;
  TRGB* map = fParams.AllocateColorMap(1 << fParams.fBitsPerSample);
  // Without any table every entry is black.
  if (map != nullptr && table.Present) std::copy_n(table.Entries.begin(), fParams.ColorMapCount(), map);
}

bool TGifReader::DecodeFrame(const uint8_t* Descriptor, const TColorTable& Local) {
  Report(30);
  if (Aborting()) return false;
  const TColorTable& colors = Local.Present ? Local : fGlobal;
  // An index past the table is black, as is every colour without a table.
  fParams.fGIF_TranspColor = colors.Present ? colors.Entries[fTransparentIndex] : TRGB{};
  const int width = LoadLE16(Descriptor + 4);
  const int height = LoadLE16(Descriptor + 6);
  const bool interlaced = (Descriptor[8] & 0x40) != 0;
  fParams.fGIF_XPos = LoadLE16(Descriptor);
  fParams.fGIF_YPos = LoadLE16(Descriptor + 2);
  fParams.fWidth = fParams.fOriginalWidth = width;
  fParams.fHeight = fParams.fOriginalHeight = height;
  fParams.fGIF_DelayTime = fDelay;
  fParams.fGIF_FlagTranspColor = (fControlFlags & 1) != 0;
  fParams.fGIF_Interlaced = interlaced;
  fParams.fGIF_Action = static_cast<TPxGIFAction>((fControlFlags >> 2) & 7);

  std::vector<uint8_t> indices;
  TAllowanceHold indicesHold;
  // A frame without pixels draws nothing; what it says of its disposal and
  // delay stands, and the frames after it are read.
  const bool empty = width == 0 || height == 0;
  if (fHeaderOnly || empty) {
    fStream.Seek(1, folio::TSeekOrigin::soCurrent);
    SkipSubBlocks(fStream, fStreamSize);
  } else {
    const int64_t pixels = int64_t{width} * height;
    const int64_t rest = std::max<int64_t>(fStreamSize - fStream.GetPosition(), 0);
    if (pixels > (rest + 1) * kMaxPixelsPerDataByte || (pixels > 0 && !ImageFitsInMemory(width, height, 24))) {
      Fail();  // more pixels than the data can describe, or than memory holds
      return false;
    }
    // The index buffer is bounded like every pixel allocation and held by
    // the picture being read; no room for it is a failed read, not an empty
    // success.
    const bool room = pixels <= AllocationCap() && indicesHold.Hold(pixels) && SpendLoadWork(pixels) && [&] {
      try {
        indices.assign(static_cast<size_t>(pixels), 0);
        return true;
      } catch (const std::bad_alloc&) {
        return false;
      }
    }();
    if (!room) {
      Fail();
      return false;
    }
    const TGIFLZWDecompFunc decode =
        fParams.fGIF_LZWDecompFunc != nullptr ? fParams.fGIF_LZWDecompFunc : DefaultGIFLZWDecompFunc;
    if (decode != nullptr) {
      const int64_t before = fStream.GetPosition();
      decode(fStream, height, width, interlaced, indices.data());
      if (fStream.GetPosition() == before) {
        Fail();  // the decoder took nothing: invalid data
        return false;
      }
    }
    Report(70);
    if (Aborting()) return false;
  }

  StoreColorMap(Local);
  if (fHeaderOnly) return true;
  if (empty) {
    fBitmap.FreeImage(true);
    return true;
  }
  const TPxPixelFormat format = GifFrameFormat(fParams);
  if (format != px1g && (width >= 65001 || height >= 65001) && fStream.GetPosition() + 2000 > fStreamSize) {
    Fail();
    return false;
  }
  StorePixels(indices, width, height, colors, format);
  return !Aborting();
}

void TGifReader::StorePixels(const std::vector<uint8_t>& Indices, int Width, int Height, const TColorTable& Colors,
                             TPxPixelFormat format) {
  if (!fBitmap.Allocate(Width, Height, format)) {
    Fail();
    return;
  }
  const bool masked = !fIgnoreTransparency && fParams.fGIF_FlagTranspColor;
  if (masked) {
    if (!fMask) fMask = std::make_unique<TPxMask>();
    fMask->AllocateBits(Width, Height, 8);
    fMask->Fill(255);
  }
  if (format == px8p) {
    fBitmap.SetPaletteUsed(1 << fParams.fBitsPerSample);
    for (int i = 0; i < 256; ++i) fBitmap.SetPaletteColor(i, Colors.Present ? Colors.Entries[i] : TRGB{});
  }
  const uint8_t transparent = fTransparentIndex;
  for (int y = 0; y < Height; ++y) {
    const uint8_t* in = Indices.data() + static_cast<size_t>(y) * static_cast<size_t>(Width);
    uint8_t* row = fBitmap.GetScanline(y);
    if (format == px1g) {
      std::memset(row, 0, static_cast<size_t>(Width + 7) / 8);
      for (int x = 0; x < Width; ++x) {
        if (in[x] != 0) row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
      }
    } else if (format == px8p) {
      std::memcpy(row, in, static_cast<size_t>(Width));
    } else {
      auto* rgb = reinterpret_cast<TRGB*>(row);
      for (int x = 0; x < Width; ++x) rgb[x] = Colors.Present ? Colors.Entries[in[x]] : TRGB{};
    }
    if (masked) {
      uint8_t* alpha = fMask->GetScanline(y);
      for (int x = 0; x < Width; ++x) {
        if (in[x] == transparent) alpha[x] = 0;
      }
    }
  }
  if (masked) {
    fMask->SyncFull();
    if (fMask->Full()) fMask.reset();
  }
}

// ---------------------------------------------------------------------------
// Frame counting and removal

// Copies sub-blocks up to and including the 0 size. False when one runs
// past the end of Source (what there is has been copied).
bool CopySubBlocks(folio::TStream& Dest, folio::TStream& Source, int64_t Size) {
  for (;;) {
    uint8_t length = 0;
    if (Source.Read(&length, 1) != 1) return false;
    Dest.Write(&length, 1);
    if (length == 0) return true;
    const int64_t left = Size - Source.GetPosition();
    if (left > 0) CopyStreamData(Dest, Source, std::min<int64_t>(left, length));
    if (left < length) return false;
  }
}

// Takes what is written and keeps nothing: counting frames copies nothing.
class TDiscardStream final : public folio::TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t Count) override { return Count; }
  int64_t Seek(int64_t, folio::TSeekOrigin) override { return 0; }
  void SetSize(int64_t) override {}
};

}  // namespace

TPxPixelFormat GifFrameFormat(const TIOParamsVals& Params) {
  const bool blackAndWhite = Params.fBitsPerSample == 1 && Params.ColorMapCount() >= 2 &&
                             Params.ColorMap()[0] == TRGB{0, 0, 0} && Params.ColorMap()[1] == TRGB{255, 255, 255};
  if (blackAndWhite) return px1g;
  return Params.IsNativePixelFormat ? px8p : px24RGB;
}

void ReadGifStream(folio::TStream& Stream, TPxBitmap& Bitmap, int& FrameCount, TIOParamsVals& Params,
                   TProgressRec& Progress, bool HeaderOnly, std::unique_ptr<TPxMask>& Mask, bool IgnoreTransparency,
                   std::shared_ptr<const TGifFrameIndex>* Index) {
  try {
    TGifReader reader(Stream, Bitmap, FrameCount, Params, Progress, HeaderOnly, Mask, IgnoreTransparency, Index);
    reader.Run();
  } catch (const std::exception&) {
    SetAborting(Progress);
  }
}

void CopyGifBytes(folio::TStream& Dest, folio::TStream& Source, int64_t Count) {
  // (CopyStreamData takes a count of 0 for the whole stream.)
  const int64_t left = Source.GetSize() - Source.GetPosition();
  if (std::min(Count, left) > 0) CopyStreamData(Dest, Source, std::min(Count, left));
}

int CountGifFrames(const std::u16string& FileName, int DropIndex, bool Save) {
  TPxWideFileStream file(FileName, fmReadShared);
  TPxBufferedReadStream source(file, 65536, false);
  const int64_t size = file.GetSize();
  folio::TMemoryStream kept;
  TDiscardStream discarded;
  folio::TStream& copy = Save ? static_cast<folio::TStream&>(kept) : discarded;
  uint8_t screen[kScreenDescriptorBytes] = {};
  if (!ReadExactly(source, screen, kScreenDescriptorBytes) || std::memcmp(screen, "GIF", 3) != 0) return 0;
  std::memcpy(screen + 3, "89a", 3);
  copy.Write(screen, kScreenDescriptorBytes);
  if (screen[10] & 0x80) CopyGifBytes(copy, source, int64_t{3} << ((screen[10] & 7) + 1));

  int seen = 0;
  int copied = 0;
  for (bool more = true; more;) {
    const uint8_t block = ReadBlockByte(source);
    if (block == kExtension) {
      const uint8_t label = ReadBlockByte(source);
      if (label == kGraphicControl && seen == DropIndex) {
        SkipSubBlocks(source, size);
        continue;
      }
      copy.Write(&block, 1);
      copy.Write(&label, 1);
      CopySubBlocks(copy, source, size);
    } else if (block == kImage) {
      uint8_t descriptor[kImageDescriptorBytes] = {};
      if (!ReadExactly(source, descriptor, kImageDescriptorBytes)) break;
      const int64_t table = (descriptor[8] & 0x80) ? int64_t{3} << ((descriptor[8] & 7) + 1) : 0;
      if (seen++ == DropIndex) {
        source.Seek(table + 1, folio::TSeekOrigin::soCurrent);
        SkipSubBlocks(source, size);
        continue;
      }
      ++copied;
      copy.Write(&block, 1);
      copy.Write(descriptor, kImageDescriptorBytes);
      CopyGifBytes(copy, source, table + 1);
      more = CopySubBlocks(copy, source, size);
    } else if (block == kTrailer) {
      copy.Write(&block, 1);
      more = false;
    }
  }
  if (Save) {
    const std::string bytes = kept.DataString();
    const bool written = folio::WriteFileAtomically(folio::WidePathToNative(FileName), [&](folio::TStream& Stream) {
      return Stream.Write(bytes.data(), static_cast<int64_t>(bytes.size())) == static_cast<int64_t>(bytes.size());
    });
    if (!written) throw std::runtime_error("the GIF file cannot be written");
  }
  return copied;
}

bool IsAnimatedGif(const std::u16string& FileName) {
  TPxWideFileStream file(FileName, fmReadShared);
  uint8_t screen[kScreenDescriptorBytes] = {};
  if (!ReadExactly(file, screen, kScreenDescriptorBytes) || std::memcmp(screen, "GIF", 3) != 0) return false;
  if (screen[10] & 0x80) file.Seek(int64_t{3} << ((screen[10] & 7) + 1), folio::TSeekOrigin::soCurrent);
  uint8_t head[3] = {};
  if (!ReadExactly(file, head, 3) || head[0] != kExtension || head[1] != kApplication || head[2] != 11) return false;
  char identifier[11] = {};
  return ReadExactly(file, identifier, 11) && std::memcmp(identifier, "NETSCAPE2.0", 11) == 0;
}

}  // namespace folio::imaging
