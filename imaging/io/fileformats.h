#pragma once
// The image layer's file formats: one process-wide table with a row per
// format (type code, display name, extensions, whether it can be read and
// written), the lookups by type and extension, and format detection, which
// combines the content sniffing chain with the row of a file's extension.
//
// The table is built once at the image layer's start-up (imagingstart.h) and
// freed at its shut-down; between the two it is only read, without a lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "platform/Stream.h"

namespace folio::imaging {

// Image file type codes (also stored in fFileType of TIOParamsVals).
enum : int {
  ioUnknown = 0,
  ioTIFF = 1,
  ioGIF = 2,
  ioJPEG = 3,
  ioPCX = 4,
  ioBMP = 5,
  ioICO = 6,
  ioCUR = 7,
  ioPNG = 8,
  ioWMF = 9,
  ioEMF = 10,
  ioTGA = 11,
  ioPXM = 12,
  ioJP2 = 13,
  ioJ2K = 14,
  ioAVI = 15,  // content sniffing only; no table row
  ioWBMP = 16,
  ioPS = 17,   // write only
  ioPDF = 18,  // write only
  ioDCX = 19,
  ioRAW = 20,
  ioBMPRAW = 21,  // headerless raw pixel data (no extension)
  ioPSD = 24,
  ioIEV = 25,  // vector objects of the view classes
  ioLYR = 26,  // layers of the view classes
  ioALL = 27,  // layers and vector objects of the view classes
  ioDICOM = 28,
  ioHDP = 29,
};

// The pages of the parameters dialog, by their bit in TPreviewParams.
enum TPreviewParam : uint8_t { ppALL, ppAUTO, ppJPEG, ppTIFF, ppGIF, ppBMP, ppPCX, ppPNG, ppTGA, ppJ2000 };
using TPreviewParams = uint16_t;
constexpr TPreviewParams PreviewParamsOf(TPreviewParam Page) { return static_cast<TPreviewParams>(1u << Page); }

// Callbacks of a row. Preview: read the parameters only.
using TPxReadImageStream = void (*)(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params,
                                    TProgressRec& Progress, bool Preview);
using TPxWriteImageStream = void (*)(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params,
                                     TProgressRec& Progress);
using TPxTryImageStream = bool (*)(folio::TStream& Stream, int FileType);

// The placeholders of the built-in rows: they only mark a row as readable
// or writable. The real work of a built-in format is chosen by its type code
// (the image I/O component), and its content test is part of the fixed chain.
void InternalReadFunction(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                          bool Preview);
void InternalWriteFunction(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
bool InternalTryFunction(folio::TStream& Stream, int FileType);

class TPxFileFormatInfo {
public:
  int FileType = ioUnknown;
  std::string FullName;
  // Upper case, without dots, separated by ";" (no blanks); may be empty.
  std::string Extensions;
  // True for the built-in formats; false for rows a format library adds.
  bool InternalFormat = true;
  TPreviewParams DialogPage = 0;
  TPxReadImageStream ReadFunction = nullptr;
  TPxWriteImageStream WriteFunction = nullptr;
  TPxTryImageStream TryFunction = nullptr;
};

using TPxFileFormatTable = std::vector<std::unique_ptr<TPxFileFormatInfo>>;

// The process-wide table; empty before start-up and after shut-down.
const TPxFileFormatTable& FileFormatTable();

// ---- Table operations (none raises)

// The first row with that type, or nullptr.
TPxFileFormatInfo* FormatInfoByType(int FileType);
// The first row whose extension list holds Extension (case ignored, one
// leading "." ignored); nullptr when none or for an empty extension.
TPxFileFormatInfo* FormatInfoByExtension(const std::string& Extension);
TPxFileFormatInfo* FormatInfoByExtension(const std::u16string& Extension);
// Number of extensions of the first row of that type (0 without a row); an
// empty item between two ";" ends the count.
int GetFileFormatExtensionCount(int FileType);
// Extension Index (0-based) of the first row of that type, as stored;
// empty past the end or without a row.
std::string GetFileFormatExtension(int FileType, int Index);
// Appends a row; the table owns it from then on.
void AddFileFormat(std::unique_ptr<TPxFileFormatInfo> Info);
// Removes the first row of that type; nothing when there is none.
void RemoveFileFormat(int FileType);
// Creates the table with the built-in rows (the HD Photo row only when
// IsWicAvailable answers true).
void BuildFileFormatTable();
void FreeFileFormatTable();
// The GIF row is readable (writable) exactly while a GIF LZW decoder
// (encoder) is installed.
void UpdateGifFormatInfo();
// The row of the file's extension exists and has a read callback.
bool CanReadFileByExtension(const std::u16string& FileName);
// FileType of FormatInfoByExtension, 0 when none.
int FileTypeFromExtension(const std::string& Extension);

// The HD Photo availability probe: whether the HD Photo codec can be
// created (jxrlib). Computed once and kept; SetWicAvailableOverride forces
// an answer (tests), std::nullopt returns to the probe.
bool IsWicAvailable();
void SetWicAvailableOverride(std::optional<bool> Value);

// ---- Format libraries

// One externally loaded format library and the row it added. This program
// loads none, so the list stays empty; its room is kept for detection and
// loading of such rows.
struct TPxIOPlugin {
  void* LibraryHandle = nullptr;
  int FileType = ioUnknown;
  std::unique_ptr<std::mutex> Lock;
};
// nullptr before start-up and after shut-down.
std::vector<TPxIOPlugin>* IOPlugins();
void CreateIOPlugins();
// Removes each library's row, unloads it and empties the list.
void FreeIOPlugins();
// Frees the (emptied) list.
void DestroyIOPlugins();

// ---- Detection

// The type of the content alone, from the stream's position (0 when nothing
// matched); the position is the same afterwards. Never raises.
int DetectStreamType(folio::TStream& Stream);
// The type of a file; 0 when the file is missing or no file, unrecognised,
// or (with AgreementCheck) when content and extension disagree. Icon and
// cursor content is accepted only under the ICO and CUR rows.
int DetectFileType(const std::u16string& FileName, bool AgreementCheck);

}  // namespace folio::imaging
