#include "imaging/io/imageio.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "imaging/io/contenttests.h"
#include "imaging/io/filenames.h"
#include "imaging/io/imagingstart.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"
#include "platform/HandleStream.h"

namespace folio::imaging {
namespace {}  // namespace

std::unique_ptr<TImageIO> TImageIO::CreateFromBitmap(TPxBitmap& Bitmap) {
  auto io = std::make_unique<TImageIO>();
  io->SetAttachedPxBitmap(&Bitmap);
  return io;
}

void TImageIO::SetAttachedPxBitmap(TPxBitmap* Bitmap) {
  fOwnBitmap.reset();
  fPxBitmap = Bitmap;
}

void TImageIO::SetDefaultDitherMethod(TPxDitherMethod Value) {
  fDefaultDitherMethod = Value;
  if (fPxBitmap) fPxBitmap->SetDefaultDitherMethod(Value);
}

void TImageIO::LoadWithoutReader() {
  // No reader yet for this format: it fails as a reader that cannot decode
  // the file would.
  Fail();
}

// ---------------------------------------------------------------------------
// Dispatch

namespace {

enum class TLoadRoute { lrEntry, lrTiff, lrGif, lrNoReaderYet, lrRefused, lrThroughRow };

// The file and stream entries of a built-in type that has a reader.
struct TFormatEntries {
  void (TImageIO::*File)(const std::u16string&) = nullptr;
  void (TImageIO::*Stream)(folio::TStream&) = nullptr;
};

TFormatEntries EntriesOf(int Type) {
  switch (Type) {
    case ioJPEG:
      return {&TImageIO::LoadFromFileJpeg, &TImageIO::LoadFromStreamJpeg};
    case ioPNG:
      return {&TImageIO::LoadFromFilePNG, &TImageIO::LoadFromStreamPNG};
    case ioBMP:
      return {&TImageIO::LoadFromFileBMP, &TImageIO::LoadFromStreamBMP};
    case ioICO:
      return {&TImageIO::LoadFromFileICO, &TImageIO::LoadFromStreamICO};
    case ioCUR:
      return {&TImageIO::LoadFromFileCUR, &TImageIO::LoadFromStreamCUR};
    case ioPXM:
      return {&TImageIO::LoadFromFilePXM, &TImageIO::LoadFromStreamPXM};
    case ioTGA:
      return {&TImageIO::LoadFromFileTGA, &TImageIO::LoadFromStreamTGA};
    case ioPCX:
      return {&TImageIO::LoadFromFilePCX, &TImageIO::LoadFromStreamPCX};
    case ioDCX:
      return {&TImageIO::LoadFromFileDCX, &TImageIO::LoadFromStreamDCX};
    case ioPSD:
      return {&TImageIO::LoadFromFilePSD, &TImageIO::LoadFromStreamPSD};
    case ioJP2:
      return {&TImageIO::LoadFromFileJP2, &TImageIO::LoadFromStreamJP2};
    case ioJ2K:
      return {&TImageIO::LoadFromFileJ2K, &TImageIO::LoadFromStreamJ2K};
    case ioDICOM:
      return {&TImageIO::LoadFromFileDICOM, &TImageIO::LoadFromStreamDICOM};
    case ioHDP:
      return {&TImageIO::LoadFromFileHDP, &TImageIO::LoadFromStreamHDP};
    case ioRAW:
      return {&TImageIO::LoadFromFileRAW, &TImageIO::LoadFromStreamRAW};
    case ioWMF:
    case ioEMF:
      return {&TImageIO::LoadFromFileMetafile, &TImageIO::LoadFromStreamMetafile};
    default:
      return {};
  }
}

// How a file type is loaded. A stream also refuses video, headerless raw
// data and the output-only formats, which only a file can carry.
TLoadRoute LoadRouteOf(int Type, bool FromStream) {
  // The TIFF entries answer the page count.
  if (Type == ioTIFF) return TLoadRoute::lrTiff;
  // So do the GIF entries, the frame count.
  if (Type == ioGIF) return TLoadRoute::lrGif;
  if (EntriesOf(Type).File != nullptr) return TLoadRoute::lrEntry;
  switch (Type) {
    case ioWBMP:  // no WBMP reader on this platform; detection never gives it
    case ioIEV:   // the view classes' own files
    case ioLYR:
    case ioALL:
      return TLoadRoute::lrRefused;
    case ioAVI:
    case ioPS:
    case ioPDF:
    case ioBMPRAW:
      return FromStream ? TLoadRoute::lrRefused : TLoadRoute::lrThroughRow;
    default:
      return TLoadRoute::lrThroughRow;
  }
}

}  // namespace

void TImageIO::LoadFileOfType(const std::u16string& FileName, const TPxFileFormatInfo& Row) {
  switch (LoadRouteOf(Row.FileType, false)) {
    case TLoadRoute::lrEntry:
      return (this->*EntriesOf(Row.FileType).File)(FileName);
    case TLoadRoute::lrTiff:
      LoadFromFileTIFF(FileName);
      return;
    case TLoadRoute::lrGif:
      LoadFromFileGIF(FileName);
      return;
    case TLoadRoute::lrNoReaderYet:
      return LoadWithoutReader();
    case TLoadRoute::lrRefused:
      return Fail();
    case TLoadRoute::lrThroughRow:
      return LoadFileThroughRow(FileName, Row);
  }
}

void TImageIO::LoadStreamOfType(folio::TStream& Stream, const TPxFileFormatInfo& Row) {
  switch (LoadRouteOf(Row.FileType, true)) {
    case TLoadRoute::lrEntry:
      return (this->*EntriesOf(Row.FileType).Stream)(Stream);
    case TLoadRoute::lrTiff:
      LoadFromStreamTIFF(Stream);
      return;
    case TLoadRoute::lrGif:
      LoadFromStreamGIF(Stream);
      return;
    case TLoadRoute::lrNoReaderYet:
      return LoadWithoutReader();
    case TLoadRoute::lrRefused:
      return Fail();
    case TLoadRoute::lrThroughRow:
      return LoadStreamThroughRow(Stream, Row);
  }
}

void TImageIO::LoadFileThroughRow(const std::u16string& FileName, const TPxFileFormatInfo& Row) {
  fParams->fFileName.clear();
  fParams->fFileType = ioUnknown;
  fParams->ResetInfo();
  if (Row.ReadFunction == nullptr) {
    Fail();
    return;
  }
  fAborting = true;
  if (!MakeConsistentBitmap({})) return;
  // A file that cannot be opened is the caller's to hear of.
  TPxWideFileStream file(FileName, fmReadShared);
  fAborting = false;
  try {
    TProgressRec progress = MakeProgressRecord();
    fParams->fFileName = FileName;
    fParams->fFileType = Row.FileType;
    Row.ReadFunction(file, *fPxBitmap, *fParams, progress, false);
  } catch (const std::exception&) {
    fAborting = true;
  }
  if (!fAborting) {
    AdjustDpiIfAsked();
    UpdateViewDPI();
  }
  Update();
  DoFinishWork();
}

void TImageIO::LoadStreamThroughRow(folio::TStream& Stream, const TPxFileFormatInfo& Row) {
  fParams->ResetInfo();
  fParams->fFileName.clear();
  fParams->fFileType = ioUnknown;
  if (Row.ReadFunction == nullptr || !MakeConsistentBitmap({})) {
    Fail();
    return;
  }
  fAborting = false;
  try {
    TProgressRec progress = MakeProgressRecord();
    fParams->fFileType = Row.FileType;
    Row.ReadFunction(Stream, *fPxBitmap, *fParams, progress, false);
  } catch (const std::exception&) {
    fAborting = true;
  }
  if (!fAborting) {
    AdjustDpiIfAsked();
    UpdateViewDPI();
  }
  Update();
  DoFinishWork();
}

// ---------------------------------------------------------------------------
// Loads

void TImageIO::LoadFromFile(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFile(FileName); })) return;
  if (fPxBitmap == nullptr) return;
  if (FileName.empty()) {
    Fail();
    return;
  }
  // Network names and video files are the platform's, which has neither.
  if (GetUrlKind(FileName) != 0 || GetFileExtLowerW(FileName, true) == u".avi") {
    Fail();
    return;
  }
  const TPxFileFormatInfo* row = FormatInfoByExtension(GetFileExtLowerW(FileName, false));
  if (row == nullptr) {
    Fail();
    return;
  }
  if (row->InternalFormat)
    LoadFileOfType(FileName, *row);
  else
    LoadFileThroughRow(FileName, *row);
}

void TImageIO::LoadFromFileAuto(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFileAuto(FileName); })) return;
  const int type = DetectFileType(FileName, false);
  if (type != ioUnknown)
    LoadFromFileFormat(FileName, type);
  else
    LoadFromFile(FileName);
}

void TImageIO::LoadFromFileFormat(const std::u16string& FileName, int FileFormat) {
  if (RunAsync([this, FileName, FileFormat] { LoadFromFileFormat(FileName, FileFormat); })) return;
  const TPxFileFormatInfo* row = FormatInfoByType(FileFormat);
  if (row == nullptr) return;
  if (!row->InternalFormat) {
    LoadFileThroughRow(FileName, *row);
    return;
  }
  switch (FileFormat) {
    case ioPS:  // no entry of their own
    case ioPDF:
      LoadFromFile(FileName);
      return;
    case ioBMPRAW:  // headerless raw pixel data needs its layout from the platform's dialog
      Fail();
      return;
    default:
      LoadFileOfType(FileName, *row);
      return;
  }
}

void TImageIO::LoadFromStream(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStream(Stream); })) return;
  int64_t start = 0;
  try {
    start = Stream.GetPosition();
  } catch (const std::exception&) {
    Fail();
    return;
  }
  const int type = DetectStreamType(Stream);
  // Unrecognised content leaves everything as it was, the stream's position too.
  const TPxFileFormatInfo* row = type == ioUnknown ? nullptr : FormatInfoByType(type);
  if (row == nullptr) return;
  try {
    Stream.Seek(start, folio::TSeekOrigin::soBeginning);
  } catch (const std::exception&) {
    Fail();
    return;
  }
  if (row->InternalFormat)
    LoadStreamOfType(Stream, *row);
  else
    LoadStreamThroughRow(Stream, *row);
}

void TImageIO::LoadFromStreamFormat(folio::TStream& Stream, int FileFormat) {
  if (RunAsync([this, &Stream, FileFormat] { LoadFromStreamFormat(Stream, FileFormat); })) return;
  if (FileFormat == ioUnknown) {
    LoadFromStream(Stream);
    return;
  }
  const TPxFileFormatInfo* row = FormatInfoByType(FileFormat);
  if (row == nullptr) return;
  // Metafiles are imported here too, as LoadFromStream imports them.
  if (row->InternalFormat)
    LoadStreamOfType(Stream, *row);
  else
    LoadStreamThroughRow(Stream, *row);
}

void TImageIO::LoadFromBuffer(const void* Buffer, int64_t BufferSize, int Format) {
  if (RunAsync([this, Buffer, BufferSize, Format] { LoadFromBuffer(Buffer, BufferSize, Format); })) return;
  if (Buffer == nullptr || BufferSize <= 0) {
    fAborting = true;  // nothing to load, and nothing to report
    return;
  }
  TPxMemStream stream(Buffer, BufferSize);
  if (Format != ioUnknown)
    LoadFromStreamFormat(stream, Format);
  else
    LoadFromStream(stream);
}

// ---------------------------------------------------------------------------
// Counts

int CountDcxFilePages(const std::u16string& FileName) {
  TPxWideFileStream file(FileName, fmReadShared);
  file.Seek(4, folio::TSeekOrigin::soBeginning);
  return static_cast<int>(ReadDcxPageTable(file).size());
}

int CountIcoFileImages(const std::u16string& FileName) {
  TPxWideFileStream file(FileName, fmReadShared);
  uint8_t header[6] = {};
  if (file.Read(header, 6) != 6) return 0;
  return LoadLE16(header + 4);
}

// The readers' buffered streams buffer 8 KiB; the small blocks of the
// bookkeeping (the component's other state, strings, small colour tables)
// stay within half a page. The machine's memory is read from its files
// once for the process, by whichever read comes first: no picture's.
constexpr int64_t kReadStreamBuffer = 8192;
constexpr int64_t kReadBookkeeping = 2048;

int64_t ReadBaseBytes() { return UnbufferedReadBaseBytes() + kReadStreamBuffer; }

int64_t UnbufferedReadBytes(int64_t Load) {
  return AddBytes(UnbufferedReadBaseBytes(), std::max(Load, kReadStreamBuffer));
}

int64_t UnbufferedReadBaseBytes() {
  return AddBytes(AddBytes(AllocatedBytes(sizeof(TImageIO)), AllocatedBytes(sizeof(TIOParamsVals))), kReadBookkeeping);
}

}  // namespace folio::imaging
