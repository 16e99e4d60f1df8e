#pragma once
// The TIFF reader: one page (image file directory) of a TIFF structure into
// a TPxBitmap, with the page's parameters and metadata (TIFF fields, EXIF
// and GPS fields, IPTC, XMP, imaging annotations, ICC profile, colour map)
// in the parameter record and its alpha samples in a TPxMask.
//
// The reader serves the TIFF load, the page count, the parameters-only
// reads, the EXIF block of JPEG files (a TIFF structure in an APP1 marker,
// its second page the thumbnail) and the TIFF structure inside camera-raw
// files. Every value is read in the byte order the header names; offsets
// count from the stream position at entry (or from 0). Every byte the reader
// reads or parses is work of the picture being read (SpendTiffReadWork), and
// what the strips or tiles of a page share (JPEG tables, an old-style JPEG
// header) is read and parsed once for the page.
//
// The reader's files: tiffilt.cpp (directories, tags and metadata),
// tiffiltstrips.cpp (strips, tiles, planes, the compressions),
// tiffiltpixels.cpp (rows into the container's pixel format).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/tiffdir.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "imaging/io/pxmask.h"
#include "platform/Stream.h"

namespace folio::imaging {

// TIFF compression codes the reader decodes.
enum : int {
  kTiffCompressionNone = 1,
  kTiffCompressionCcittRle = 2,
  kTiffCompressionCcittT4 = 3,
  kTiffCompressionCcittT6 = 4,
  kTiffCompressionLzw = 5,
  kTiffCompressionOldJpeg = 6,
  kTiffCompressionJpeg = 7,
  kTiffCompressionDeflate = 8,
  kTiffCompressionAdobeDeflate = 32946,
  kTiffCompressionPackBits = 32773,
};

// Separate sample planes are decoded up to this many.
constexpr int kMaxTiffPlanes = 10;

// The decoding record of one page.
struct TTIFFVars {
  // The page's size, or one tile's when a single tile is read.
  int ImageWidth = 0;
  int ImageHeight = 0;
  int SamplesPerPixel = 0;
  int BitsPerSample = 0;
  int RowsPerStrip = 0;
  int TileWidth = -1;  // -1 when absent
  int TileLength = -1;
  uint16_t PhotometricInterpretation = 0;
  uint16_t PlanarConfiguration = 0;
  uint16_t Orientation = 0;
  uint16_t Compression = 0;
  std::vector<int64_t> StripOffsets;
  std::vector<int64_t> StripByteCounts;
  std::vector<int64_t> TileOffsets;
  std::vector<int64_t> TileByteCounts;
  std::vector<TRGB> ColorMap;              // 2^BitsPerSample entries, or none
  std::vector<uint16_t> TransferFunction;  // not used by decoding
  int ResolutionUnit = 0;
  double XResolution = 0;
  double YResolution = 0;
  int Predictor = 0;
  std::string JPEGTables;  // the raw value of tag 347
  int T4Options = 0;
  int T6Options = 0;
  int FillOrder = 0;
  double XPosition = 0;
  double YPosition = 0;
  std::string DocumentName;
  std::string ImageDescription;
  std::string PageName;
  int PageNumber = 0;
  int PageCount = 0;
  std::string Software;
  int InkSet = 0;
  int NumberOfInks = 0;
  std::array<int, 8> DotRange{};
  std::string Artist;
  std::array<int, 2> YCbCrSubSampling{};
  int JPEGProc = 0;
  int JPEGInterchangeFormat = 0;
  int JPEGInterchangeFormatLength = 0;
  int JPEGRestartInterval = 0;
  std::array<int, 7> JPEGLosslessPredictors{};
  std::array<int, 7> JPEGPointTransforms{};
  std::array<int, 7> JPEGQTables{};
  std::array<int, 7> JPEGDCTables{};
  std::array<int, 7> JPEGACTables{};
  TTIFFLZWDecompFunc LZWDecompFunc = nullptr;  // the decoder of compression 5
  bool intel = false;                          // little-endian file
  TIOParamsVals* RefParams = nullptr;          // the caller's parameters
  TPxMask* AlphaChannel = nullptr;             // where alpha samples go, or nullptr
  bool IgnoreAlpha = false;                    // alpha samples are dropped
  int ExtraSamples = 0;                        // the first value of tag 338
  int ExtraSamplesCount = 0;                   // its number of values, at most 10
  std::array<int, 11> ExtraSamplesVal{};
};

// Reads one page of the TIFF structure at the stream's position.
//   Bitmap: receives the page; may be nullptr with Preview.
//   PageCount: the directories of the main chain (0 first).
//   Params: page selection and options in (fTIFF_ImageIndex, fTIFF_SubIndex,
//     fTIFF_GetTile, fTIFF_LZWDecompFunc, IsNativePixelFormat,
//     fTIFF_EnableAdjustOrientation), parameters and metadata out; nullptr
//     only counts the pages.
//   Preview: tags and metadata only; nothing is allocated or decoded.
//   AlphaChannel: a mask to fill, or empty; the reader makes one when the
//     page has alpha samples (unless IgnoreAlpha).
//   UsePositionAsBase: offsets count from the stream position at entry,
//     otherwise from position 0.
//   IsExifThumbnail: the page is an EXIF thumbnail (at most 400 x 400).
//   Chain: nullptr, or in the main chain of the structure as an earlier
//     read of the same file walked it (nullptr: none) and out the chain this
//     read used. A known chain of the same first offset, byte order and base
//     takes the place of the walk, so that reading the pages of a file one
//     after another walks its chain once.
// Failure sets the progress record's abort flag: an unknown byte order,
// samples of different depths, an empty page, no LZW decoder, a thumbnail
// too large, a failed allocation, no strip offsets, and, when pixels are
// asked for, a page that is not in the chain, a compression, layout or
// photometric interpretation the reader cannot decode, a tiled page
// without tile offsets, and a page whose stored data could not fill it
// (TiffDataCanFill). Params keep what was read before a failure.
void ReadTiffStream(TPxBitmap* Bitmap, folio::TStream& Stream, int& PageCount, TIOParamsVals* Params,
                    TProgressRec& Progress, bool Preview, std::unique_ptr<TPxMask>& AlphaChannel,
                    bool UsePositionAsBase, bool IgnoreAlpha, bool IsExifThumbnail,
                    std::shared_ptr<const TTiffChain>* Chain = nullptr);

// The TIFF writer as EXIF blocks use it (tiffiltwrite.cpp). Writes a
// little-endian TIFF structure at the stream's position, offsets counting
// from there.
//   InsertMode false: a new structure: the header and a first directory;
//     with Params' fEXIF_HasEXIFData its IFD0 fields and the EXIF and GPS
//     directories, without only the description and resolution. Answers 1.
//   InsertMode true: a directory added to the structure at the stream's
//     position, taking the place fTIFF_ImageIndex gives it in the chain;
//     answers the directories walked plus 1, or 0 (and the abort flag) when
//     the stream holds no little-endian structure.
//   Bitmap: the directory's image, written as an old-style JPEG strip with
//     fTIFF_JPEGQuality and fTIFF_JPEGColorSpace; nullptr for none.
// A short write sets the abort flag; the writing goes on.
int WriteTiffStream(folio::TStream& Stream, bool InsertMode, TPxBitmap* Bitmap, TProgressRec& Progress,
                    TIOParamsVals& Params);

// The number of directories in the main chain of the TIFF structure at the
// stream's position; the position is left where the reading ended. Chain
// as for ReadTiffStream.
int CountTiffPages(folio::TStream& Stream, std::shared_ptr<const TTiffChain>* Chain = nullptr);

// ---------------------------------------------------------------------------
// Steps of the reader shared between its files.

// The pixel format of the page's container.
TPxPixelFormat TiffContainerFormat(const TTIFFVars& Vars, bool Native);
// Whether the strip decoding can write the page (its compression, planar
// configuration and sample layout) into a container of Format.
bool TiffPageDecodable(const TTIFFVars& Vars, TPxPixelFormat Format);
// Whether the samples of a pixel are stored in separate planes
// (PlanarConfiguration 2 with more than one sample).
bool TiffSeparatePlanes(const TTIFFVars& Vars);
// Bytes of one stored row: of all samples (PlanarConfiguration 1), of one
// sample plane (2), or of one row of subsampled YCbCr units (which holds as
// many image rows as the vertical subsampling says).
int64_t TiffRowBytes(const TTIFFVars& Vars, int Width);
// The image rows one stored row holds (the vertical subsampling of YCbCr).
int TiffRowsPerStoredRow(const TTIFFVars& Vars);
// Whether the strips or tiles of the page could fill it: every one the
// page's size needs is there, and the bytes of the file they lie in (each
// byte counted once) could give every stored row at the most the page's
// compression expands its data. A page that fails this claims more than
// the file holds and is refused before anything is allocated for it.
// OldJpeg: the page is decoded as an old-style JPEG page.
bool TiffDataCanFill(TTIFFEnv& Env, const TTIFFVars& Vars, bool OldJpeg);

// Gives the strips or tiles at Offsets whose byte count is 0, or missing,
// the bytes from their start up to the next strip's or tile's start (of
// any of them), or to the end of the stream: each byte of the file once.
void ResolveTiffByteCounts(TTIFFEnv& Env, const std::vector<int64_t>& Offsets, std::vector<int64_t>& Counts);

// Whether a stripped page's stored rows are read one at a time rather than
// a strip at a time: uncompressed rows of whole bytes, all samples together.
bool TiffStripsReadByRow(const TTIFFVars& Vars);
// What decoding the page holds: the container in Format, with Alpha the
// mask of the alpha samples and the alpha channel the load copies it into,
// the stored bytes of its largest strip or tile (of every plane), and for
// JPEG data the picture of one strip or tile and the library's rows. OldJpeg:
// the page is decoded as an old-style JPEG page.
// What the decoders of a page's strips or tiles hold beside the stored data
// and the rows they write: the JPEG library's, or one row decoder a plane.
int64_t TiffDecoderBytes(const TTIFFVars& Vars, bool OldJpeg);
int64_t TiffLoadBytes(TTIFFEnv& Env, const TTIFFVars& Vars, TPxPixelFormat Format, bool Alpha, bool OldJpeg);
// Whether the page's samples give an alpha channel.
bool TiffHasAlphaSamples(const TTIFFVars& Vars);

// The strips (tiles) of a stripped (tiled) page into Bitmap; the abort flag
// reports failures.
void DecodeTiffStrips(TTIFFEnv& Env, TTIFFVars& Vars, TPxBitmap& Bitmap, TProgressRec& Progress);
void DecodeTiffTiles(TTIFFEnv& Env, TTIFFVars& Vars, TPxBitmap& Bitmap, TProgressRec& Progress);
// An old-style JPEG page (compression 6, or a JPEG interchange format).
void DecodeTiffOldJpeg(TTIFFEnv& Env, TTIFFVars& Vars, TPxBitmap& Bitmap, TProgressRec& Progress);
// Undoes horizontal differencing in place over Width pixels of Row (of one
// sample plane when Plane, else of SamplesPerPixel samples), when Predictor
// is 2 and the compression LZW or Deflate (8). 16-bit samples are host-order
// words.
void UndoTiffPredictor(const TTIFFVars& Vars, uint8_t* Row, int Width, bool Plane);

// The conversion of decompressed rows into the container (tiffiltpixels.cpp).
class TTiffRowWriter {
public:
  // For the page Vars into Bitmap; Decodable() tells whether a conversion
  // exists for the page's layout and the container's pixel format.
  TTiffRowWriter(TTIFFVars& Vars, TPxBitmap& Bitmap);
  bool Decodable() const { return fLayout != 0; }
  // A bilevel page: the strip ends when its input is used up.
  bool Bilevel() const;
  // The image rows one stored row holds (the vertical subsampling of YCbCr).
  int RowsPerStoredRow() const;
  // Writes Width pixels of the stored Row (whole pixels, separate planes
  // already interleaved) into container row Y, and the rows after it that the
  // stored row holds, from pixel column X (the mask likewise).
  void WriteRow(const uint8_t* Row, int Y, int X, int Width);

private:
  TTIFFVars& fVars;
  TPxBitmap& fBitmap;
  int fLayout = 0;
  bool fInvertBilevel = false;
  bool fAlpha = false;
  std::vector<uint8_t> fWork;
};

}  // namespace folio::imaging
