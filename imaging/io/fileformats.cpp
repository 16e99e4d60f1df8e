/*
 * Keeps the image format table and works out which format a stream or file holds. The table and
 * the plugin list live in the shared state behind ImagingState(), and the functions here reach
 * them through two small accessors. Lookups walk the rows in table order and the first match wins,
 * so the order of adding matters. Detection runs a fixed chain of content tests, then asks the
 * rows' own test callbacks; for files the result is weighed against the row of the extension. A
 * static object at the end starts the layer at load and releases it at exit.
 */
#include "imaging/io/fileformats.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/io/contenttests.h"
#include "imaging/io/filenames.h"
#include "imaging/io/imagingstart.h"
#include "imaging/io/imagingstate.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"
#include "platform/Files.h"
#include "platform/HandleStream.h"

namespace folio::imaging {
namespace {

TPxFileFormatTable& Table() { return ImagingState().FormatTable; }
std::unique_ptr<std::vector<TPxIOPlugin>>& Plugins() { return ImagingState().IOPlugins; }

// Changes A to Z only and leaves other bytes alone, so the result does not depend on the locale
// and multi-byte characters survive.
std::string LowerAscii(std::string Text) {
  for (char& c : Text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return Text;
}

struct TBuiltInRow {
  int FileType;
  const char* FullName;
  const char* Extensions;
  TPreviewParams DialogPage;
  bool Readable;
  bool Writable;
};

// The built-in rows in table order; the HD Photo row follows them when the
// codec is available.
constexpr TBuiltInRow kBuiltInRows[] = {
    {ioTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", PreviewParamsOf(ppTIFF), true, true},
    {ioGIF, "CompuServe Bitmap", "GIF", PreviewParamsOf(ppGIF), true, true},
    {ioJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", PreviewParamsOf(ppJPEG), true, true},
    {ioPCX, "PaintBrush", "PCX", PreviewParamsOf(ppPCX), true, true},
    {ioBMP, "Windows Bitmap", "BMP;DIB;RLE", PreviewParamsOf(ppBMP), true, true},
    {ioBMPRAW, "Raw Bitmap", "", 0, true, true},
    {ioICO, "Windows Icon", "ICO", 0, true, true},
    {ioCUR, "Windows Cursor", "CUR", 0, true, false},
    {ioPNG, "Portable Network Graphics", "PNG", PreviewParamsOf(ppPNG), true, true},
    {ioDICOM, "DICOM Bitmap", "DCM;DIC;DICOM;V2", 0, true, false},
    {ioWMF, "Windows Metafile", "WMF", 0, true, false},
    {ioEMF, "Enhanced Windows Metafile", "EMF", 0, true, false},
    {ioTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", PreviewParamsOf(ppTGA), true, true},
    {ioPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", 0, true, true},
    {ioWBMP, "Wireless Bitmap", "WBMP", 0, true, true},
    {ioJP2, "JPEG2000", "JP2", PreviewParamsOf(ppJ2000), true, true},
    {ioJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", PreviewParamsOf(ppJ2000), true, true},
    {ioPS, "PostScript Level 2", "PS;EPS", 0, false, true},
    {ioPDF, "Adobe PDF", "PDF", 0, false, true},
    {ioDCX, "Multipage PCX", "DCX", 0, true, true},
    {ioRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", 0, true, false},
    {ioPSD, "Photoshop PSD", "PSD", 0, true, true},
    {ioIEV, "Vectorial objects", "IEV", 0, true, true},
    {ioLYR, "Layers", "LYR", 0, true, true},
    {ioALL, "Layers and objects", "ALL", 0, true, true},
};
constexpr TBuiltInRow kHdPhotoRow = {ioHDP, "Microsoft HD Photo", "WDP;HDP", 0, true, true};

// A missing ability becomes a null callback, which is what CanReadFileByExtension tests. The ioCUR
// row, for example, gets a read callback but a null write callback.
std::unique_ptr<TPxFileFormatInfo> MakeBuiltInRow(const TBuiltInRow& Row) {
  auto info = std::make_unique<TPxFileFormatInfo>();
  info->FileType = Row.FileType;
  info->FullName = Row.FullName;
  info->Extensions = Row.Extensions;
  info->InternalFormat = true;
  info->DialogPage = Row.DialogPage;
  info->ReadFunction = Row.Readable ? InternalReadFunction : nullptr;
  info->WriteFunction = Row.Writable ? InternalWriteFunction : nullptr;
  info->TryFunction = InternalTryFunction;
  return info;
}

// The first text up to a 0 byte among the first Count bytes.
std::string CText(const uint8_t* Bytes, size_t Count) {
  // The search stops at Count, so an unterminated buffer yields Count characters. A comparison
  // with a shorter text therefore also demands the 0 byte: CText(h, 5) equals "JFIF" only when
  // h[4] is 0.
  const auto* end = static_cast<const uint8_t*>(std::memchr(Bytes, 0, Count));
  return std::string(reinterpret_cast<const char*>(Bytes), end ? static_cast<size_t>(end - Bytes) : Count);
}

// A stream that cannot tell its size counts as empty: the tests guarded by a size are skipped, the
// others still run.
int64_t SafeSize(folio::TStream& Stream) {
  try {
    return std::max<int64_t>(Stream.GetSize(), 0);
  } catch (const std::exception&) {
    return 0;
  }
}

// Reads Count bytes at P; false when the stream holds fewer.
bool ReadAtStart(folio::TStream& Stream, int64_t P, uint8_t* Buffer, int64_t Count) {
  Stream.Seek(P, folio::TSeekOrigin::soBeginning);
  return Stream.Read(Buffer, Count) == Count;
}

// The fixed chain of content tests; the first that succeeds gives the type.
// The sizes compare what the stream holds from P on.
int RunSniffingChain(folio::TStream& Stream, int64_t P) {
  // Signed on purpose: with an unknown size or a position past the end it is zero or negative, and
  // the size guards below fail.
  const int64_t s = SafeSize(Stream) - P;
  uint8_t h[128];
  // Compares the bytes at P itself. A JPEG that begins with its FF D8 marker does not match here
  // and is left to FindJpegStart further down.
  if (s > 12 && ReadAtStart(Stream, P, h, 12) && CText(h, 5) == "JFIF") return ioJPEG;
  if (s > 13 && ReadAtStart(Stream, P, h, 13) && h[0] == 'G' && h[1] == 'I' && h[2] == 'F') return ioGIF;
  if (s > 12 && ReadAtStart(Stream, P, h, 12) && CText(h, 5) == "PCX2") return ioPCX;
  if (s > 4 && ReadAtStart(Stream, P, h, 4) && CText(h, 4) == "PCX") return ioPCX;
  // The letters "BM" are the bytes 42 4D, which read as a little-endian word give 0x4D42.
  if (s > 14 && ReadAtStart(Stream, P, h, 14) && LoadLE16(h) == 0x4D42) return ioBMP;
  if (s > 128 && ReadAtStart(Stream, P, h, 128) && h[0] == 0x0A && h[1] <= 5) return ioPCX;
  if (s > 12 && ReadAtStart(Stream, P, h, 12) && CText(h, 5) == "TIFF") return ioTIFF;
  // The header reads above moved the position, while the tests below receive only the stream. No
  // seek separates them, so each has to leave the position at P for the next one.
  Stream.Seek(P, folio::TSeekOrigin::soBeginning);
  // Asked before TIFF because HD Photo files have a TIFF-like structure.
  if (IsHdPhotoStream(Stream)) return ioHDP;
  // A camera raw file built on TIFF is held back here, so that it can still reach the raw test at
  // the end of the chain.
  if (IsTiffStream(Stream) && !IsTiffCameraRaw(Stream)) return ioTIFF;
  if (s > 8 && IsPngStream(Stream)) return ioPNG;
  if (IsDicomStream(Stream)) return ioDICOM;
  if (IsIcoStream(Stream)) return ioICO;
  if (IsCurStream(Stream)) return ioCUR;
  if (IsTgaStream(Stream)) return ioTGA;
  if (IsPxmStream(Stream)) return ioPXM;
  if (IsJp2Stream(Stream)) return ioJP2;
  if (IsJ2kStream(Stream)) return ioJ2K;
  if (IsAviStream(Stream)) return ioAVI;
  if (IsDcxStream(Stream)) return ioDCX;
  if (IsWmfStream(Stream)) return ioWMF;
  if (IsEmfStream(Stream)) return ioEMF;
  if (IsPsdStream(Stream)) return ioPSD;
  if (IsIevStream(Stream)) return ioIEV;
  if (IsLayersStream(Stream)) return ioLYR;
  if (IsLayersAndObjectsStream(Stream)) return ioALL;
  if (FindJpegStart(Stream, true) >= 0) return ioJPEG;
  // Built-in rows answer false through InternalTryFunction, so only added rows can match here. A
  // row without a test callback is skipped and can be found by its extension alone.
  for (const auto& row : FileFormatTable()) {
    if (row->TryFunction == nullptr) continue;
    Stream.Seek(P, folio::TSeekOrigin::soBeginning);
    if (row->TryFunction(Stream, row->FileType)) return row->FileType;
  }
  // A row's callback may have left the position anywhere.
  Stream.Seek(P, folio::TSeekOrigin::soBeginning);
  if (IsCameraRawStream(Stream)) return ioRAW;
  return ioUnknown;
}

}  // namespace

void InternalReadFunction(folio::TStream&, TPxBitmap&, TIOParamsVals&, TProgressRec&, bool) {}
void InternalWriteFunction(folio::TStream&, TPxBitmap&, TIOParamsVals&, TProgressRec&) {}
bool InternalTryFunction(folio::TStream&, int) { return false; }

const TPxFileFormatTable& FileFormatTable() { return Table(); }

// The row stays owned by the table. Appending other rows does not move it, but the pointer dangles
// once the row is removed or the table is freed.
TPxFileFormatInfo* FormatInfoByType(int FileType) {
  for (const auto& row : FileFormatTable()) {
    if (row->FileType == FileType) return row.get();
  }
  return nullptr;
}

// Cuts one item off the front per pass. For "TIF;TIFF;FAX" and Index 1, the first pass takes "TIF"
// and leaves "TIFF;FAX", the second returns "TIFF".
std::string GetFileFormatExtension(int FileType, int Index) {
  const TPxFileFormatInfo* row = FormatInfoByType(FileType);
  if (row == nullptr || Index < 0) return {};
  std::string work = row->Extensions;
  std::string result;
  for (int i = 0; i <= Index; ++i) {
    // The list ran out before Index was reached: with "GIF" and Index 1, the first pass empties it
    // and the second ends here.
    if (work.empty()) return {};
    const size_t semicolon = work.find(';');
    if (semicolon != std::string::npos) {
      result = work.substr(0, semicolon);
      work.erase(0, semicolon + 1);
    } else {
      result = work;
      work.clear();
    }
  }
  return result;
}

// Asks for items until one comes back empty, so a row with an empty list, such as ioBMPRAW, counts
// 0 and cannot be found by extension.
int GetFileFormatExtensionCount(int FileType) {
  int n = 0;
  while (!GetFileFormatExtension(FileType, n).empty()) ++n;
  return n;
}

TPxFileFormatInfo* FormatInfoByExtension(const std::string& Extension) {
  std::string wanted = LowerAscii(Extension);
  // Only one dot goes: ".jpg" becomes "jpg", while "..jpg" keeps a dot and matches no built-in
  // row.
  if (!wanted.empty() && wanted[0] == '.') wanted.erase(0, 1);
  if (wanted.empty()) return nullptr;
  for (const auto& row : FileFormatTable()) {
    // Read through the type: a row repeating an earlier row's type is never
    // found by extension.
    const int count = GetFileFormatExtensionCount(row->FileType);
    for (int i = 0; i < count; ++i) {
      if (LowerAscii(GetFileFormatExtension(row->FileType, i)) == wanted) return row.get();
    }
  }
  return nullptr;
}

TPxFileFormatInfo* FormatInfoByExtension(const std::u16string& Extension) {
  return FormatInfoByExtension(folio::WidePathToNative(Extension));
}

void AddFileFormat(std::unique_ptr<TPxFileFormatInfo> Info) {
  // Dropping null here lets the loops over the table dereference its rows unchecked.
  if (!Info) return;
  Table().push_back(std::move(Info));
}

// Destroys the row, so pointers to it from the lookups end here. A later row of the same type then
// becomes the one they find.
void RemoveFileFormat(int FileType) {
  TPxFileFormatTable& table = Table();
  const auto it =
      std::find_if(table.begin(), table.end(), [FileType](const auto& row) { return row->FileType == FileType; });
  if (it != table.end()) table.erase(it);
}

void BuildFileFormatTable() {
  // Emptied first, so that building again does not double the rows.
  FreeFileFormatTable();
  for (const TBuiltInRow& row : kBuiltInRows) AddFileFormat(MakeBuiltInRow(row));
  if (IsWicAvailable()) AddFileFormat(MakeBuiltInRow(kHdPhotoRow));
}

// The swap hands the rows to a temporary that dies at the end of the statement, which releases the
// vector's storage as well; clear() would keep it.
void FreeFileFormatTable() { TPxFileFormatTable().swap(Table()); }

// A newly built GIF row has both callbacks set, so this has to run after BuildFileFormatTable and
// again whenever a GIF LZW function is installed or removed.
void UpdateGifFormatInfo() {
  TPxFileFormatInfo* row = FormatInfoByType(ioGIF);
  if (row == nullptr) return;
  row->ReadFunction = DefaultGIFLZWDecompFunc ? InternalReadFunction : nullptr;
  row->WriteFunction = DefaultGIFLZWCompFunc ? InternalWriteFunction : nullptr;
}

bool CanReadFileByExtension(const std::u16string& FileName) {
  const TPxFileFormatInfo* row = FormatInfoByExtension(GetFileExtLowerW(FileName, false));
  return row != nullptr && row->ReadFunction != nullptr;
}

int FileTypeFromExtension(const std::string& Extension) {
  const TPxFileFormatInfo* row = FormatInfoByExtension(LowerAscii(Extension));
  return row ? row->FileType : ioUnknown;
}

std::vector<TPxIOPlugin>* IOPlugins() { return Plugins().get(); }

void CreateIOPlugins() { Plugins() = std::make_unique<std::vector<TPxIOPlugin>>(); }

// Empties the list but keeps the list object, so a second call finds nothing to remove.
void FreeIOPlugins() {
  std::vector<TPxIOPlugin>* plugins = Plugins().get();
  if (!plugins) return;
  // No library is ever loaded, so there is nothing to unload; the rows go.
  for (const TPxIOPlugin& plugin : *plugins) RemoveFileFormat(plugin.FileType);
  plugins->clear();
}

// Leaves the format table alone; FreeIOPlugins has to come first, or the rows of listed plugins
// would stay in the table.
void DestroyIOPlugins() { Plugins().reset(); }

int DetectStreamType(folio::TStream& Stream) {
  int64_t p = 0;
  try {
    // Taken before the chain runs, because its tests seek; without a usable position there is
    // nothing to start from or return to.
    p = Stream.GetPosition();
  } catch (const std::exception&) {
    return ioUnknown;
  }
  if (p < 0) return ioUnknown;
  int result = ioUnknown;
  try {
    result = RunSniffingChain(Stream, p);
  } catch (const std::exception&) {
    // A failing test ends the chain with nothing matched.
    result = ioUnknown;
  }
  try {
    // Reached after a failed chain too, so the caller gets its position back in both cases.
    Stream.Seek(p, folio::TSeekOrigin::soBeginning);
  } catch (const std::exception&) {
    // A stream that cannot seek any more has nothing to restore.
  }
  return result;
}

int DetectFileType(const std::u16string& FileName, bool AgreementCheck) {
  if (FileName.empty() || !WideFileExists(FileName)) return ioUnknown;
  int content = ioUnknown;
  try {
    // Denies nothing to other users of the file, so detection does not lock them out. The stream
    // closes at the end of this block, before the extension is looked up.
    TPxWideFileStream file(FileName, folio::fmOpenRead | folio::fmShareDenyNone);
    content = DetectStreamType(file);
  } catch (const std::exception&) {
    content = ioUnknown;  // detection goes on with the extension alone
  }
  const TPxFileFormatInfo* row = FormatInfoByExtension(GetFileExtLowerW(FileName, false));
  // Raw files can pass as plain TIFF by content. A name ending in .nef with TIFF content becomes
  // ioRAW, with or without AgreementCheck.
  if (row != nullptr && row->FileType == ioRAW && content == ioTIFF) content = ioRAW;
  // For an added format the extension outranks the content, even when the file could not be opened
  // or AgreementCheck is off.
  if (row != nullptr && !row->InternalFormat) return row->FileType;
  if (!AgreementCheck) return content;
  if (content == ioUnknown || row == nullptr) return ioUnknown;
  if (content == ioICO || content == ioCUR) {
    // Icon and cursor content is accepted under the ICO and CUR rows only,
    // where the row's type decides which of the two it is read as.
    return row->FileType == ioICO || row->FileType == ioCUR ? row->FileType : ioUnknown;
  }
  // JPEG content under a .png name compares 3 with 8 and gives ioUnknown; without AgreementCheck
  // the same file was already reported as ioJPEG above.
  return content == row->FileType ? content : ioUnknown;
}

}  // namespace folio::imaging

namespace folio::imaging {
namespace {

// The layer starts when a program that uses the format table is loaded and
// is released at its exit; explicit StaticInitialize calls only add users.
struct TImagingUnitHook {
  TImagingUnitHook() { StaticInitialize(); }
  ~TImagingUnitHook() { StaticFinalize(); }
  // A copy would run StaticFinalize once more than StaticInitialize.
  TImagingUnitHook(const TImagingUnitHook&) = delete;
  TImagingUnitHook& operator=(const TImagingUnitHook&) = delete;
};
// Constructed during static initialization, whose order between source files is not fixed, so
// static objects elsewhere cannot count on a filled table.
TImagingUnitHook gImagingUnitHook;

}  // namespace
}  // namespace folio::imaging
