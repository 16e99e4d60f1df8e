// The TIFF reader: directories, the page's tags, its metadata and the EXIF
// and GPS directories into the parameter record; the pixels through the
// strip decoding.
#include "imaging/codecs/tiffilt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "imaging/io/icc.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/numutils.h"
#include "imaging/io/orientation.h"
#include "platform/Codepage.h"

namespace folio::imaging {
namespace {

// Tags of a page.
enum : int {
  // The values are the numbers the file stores in IdTag, so TiffFindTag compares them directly.
  // They are looked up in fPage, which may hold a sub-directory's entries instead of the page's
  // own.
  kTagImageWidth = 256,
  kTagImageLength = 257,
  kTagBitsPerSample = 258,
  kTagCompression = 259,
  kTagPhotometric = 262,
  kTagFillOrder = 266,
  kTagDocumentName = 269,
  kTagImageDescription = 270,
  kTagMake = 271,
  kTagModel = 272,
  kTagStripOffsets = 273,
  kTagOrientation = 274,
  kTagSamplesPerPixel = 277,
  kTagRowsPerStrip = 278,
  kTagStripByteCounts = 279,
  kTagXResolution = 282,
  kTagYResolution = 283,
  kTagPlanarConfiguration = 284,
  kTagPageName = 285,
  kTagXPosition = 286,
  kTagYPosition = 287,
  kTagT4Options = 292,
  kTagT6Options = 293,
  kTagResolutionUnit = 296,
  kTagPageNumber = 297,
  kTagTransferFunction = 301,
  kTagSoftware = 305,
  kTagDateTime = 306,
  kTagArtist = 315,
  kTagPredictor = 317,
  kTagWhitePoint = 318,
  kTagPrimaryChromaticities = 319,
  kTagColorMap = 320,
  kTagTileWidth = 322,
  kTagTileLength = 323,
  kTagTileOffsets = 324,
  kTagTileByteCounts = 325,
  kTagSubIFDs = 330,
  kTagInkSet = 332,
  kTagNumberOfInks = 334,
  kTagDotRange = 336,
  kTagExtraSamples = 338,
  kTagJPEGTables = 347,
  kTagJPEGProc = 512,
  kTagJPEGInterchangeFormat = 513,
  kTagJPEGInterchangeFormatLength = 514,
  kTagJPEGRestartInterval = 515,
  kTagJPEGLosslessPredictors = 517,
  kTagJPEGPointTransforms = 518,
  kTagJPEGQTables = 519,
  kTagJPEGDCTables = 520,
  kTagJPEGACTables = 521,
  kTagYCbCrCoefficients = 529,
  kTagYCbCrSubSampling = 530,
  kTagYCbCrPositioning = 531,
  kTagReferenceBlackWhite = 532,
  kTagXMP = 700,
  kTagXPRating = 18246,
  kTagImagingAnnotations = 32932,
  kTagCopyright = 33432,
  kTagIPTC = 33723,
  kTagExifIFD = 34665,
  kTagICCProfile = 34675,
  kTagGpsIFD = 34853,
  // First of five consecutive tags, 40091 to 40095. ReadPageMetadata and MetadataBytes reach the
  // other four as kTagXPTitle + i, so this number also fixes theirs.
  kTagXPTitle = 40091,
};

// Tags of the EXIF directory.
enum : int {
  // These are looked up in fExif only. The GPS directory has no names here: ReadGpsFields uses its
  // tag numbers, 0 to 29, directly.
  kTagExposureTime = 33434,
  kTagFNumber = 33437,
  kTagExposureProgram = 34850,
  kTagISOSpeedRatings = 34855,
  kTagExifVersion = 36864,
  kTagDateTimeOriginal = 36867,
  kTagDateTimeDigitized = 36868,
  kTagCompressedBitsPerPixel = 37122,
  kTagShutterSpeedValue = 37377,
  kTagApertureValue = 37378,
  kTagBrightnessValue = 37379,
  kTagExposureBiasValue = 37380,
  kTagMaxApertureValue = 37381,
  kTagSubjectDistance = 37382,
  kTagMeteringMode = 37383,
  kTagLightSource = 37384,
  kTagFlash = 37385,
  kTagFocalLength = 37386,
  kTagMakerNote = 37500,
  kTagUserComment = 37510,
  kTagSubsecTime = 37520,
  kTagSubsecTimeOriginal = 37521,
  kTagSubsecTimeDigitized = 37522,
  kTagFlashPixVersion = 40960,
  kTagColorSpace = 40961,
  kTagExifImageWidth = 40962,
  kTagExifImageHeight = 40963,
  kTagRelatedSoundFile = 40964,
  kTagFocalPlaneXResolution = 41486,
  kTagFocalPlaneYResolution = 41487,
  kTagFocalPlaneResolutionUnit = 41488,
  kTagExposureIndex = 41493,
  kTagSensingMethod = 41495,
  kTagFileSource = 41728,
  kTagSceneType = 41729,
  kTagExposureMode = 41986,
  kTagWhiteBalance = 41987,
  kTagDigitalZoomRatio = 41988,
  kTagFocalLengthIn35mmFilm = 41989,
  kTagSceneCaptureType = 41990,
  kTagGainControl = 41991,
  kTagContrast = 41992,
  kTagSaturation = 41993,
  kTagSharpness = 41994,
  kTagSubjectDistanceRange = 41996,
  kTagImageUniqueID = 42016,
};

// Largest side of an EXIF thumbnail page.
constexpr int kMaxThumbnailSide = 400;
// The user comment's code for UTF-16 text.
const std::string kUnicodeCode("UNICODE\0", 8);

// Saturates instead of wrapping. A LONG of 4294967295 becomes 2147483647; a plain cast would make
// it -1, which several fields use to mean that the tag is absent.
int ToInt(int64_t Value) {
  return static_cast<int>(std::clamp<int64_t>(Value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A text field: the bytes up to the first NUL (short values included).
std::string GetString(TTIFFEnv& Env, int Tag) {
  // Has to start empty: TiffGetString leaves its text unchanged when the count is above its limit,
  // and such a value then reads as an empty text.
  std::string text;
  TiffGetString(Env, Tag, true, text);
  // TiffGetString hands counts of at most 4 to TiffGetMiniString, which ignores the request to
  // cut. A value "AB" plus NUL with count 3 arrives as three bytes and is cut to "AB" here.
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// Keeps every byte, NULs included, unlike GetString. Binary values depend on that: a GPS version
// of 2, 2, 0, 0 would lose its last two bytes if it were cut at the first NUL.
std::string GetMiniString(TTIFFEnv& Env, int Tag) {
  std::string text;
  TiffGetMiniString(Env, Tag, text);
  return text;
}

// The gate DecodePixels applies before it allocates anything. A new compression has to be added
// here and in CompressionOf, which names the same values for the parameter record.
bool Supported(int Compression) {
  switch (Compression) {
    case kTiffCompressionNone:
    case kTiffCompressionCcittRle:
    case kTiffCompressionCcittT4:
    case kTiffCompressionCcittT6:
    case kTiffCompressionLzw:
    case kTiffCompressionOldJpeg:
    case kTiffCompressionJpeg:
    case kTiffCompressionDeflate:
    case kTiffCompressionAdobeDeflate:
    case kTiffCompressionPackBits:
      return true;
    default:
      return false;
  }
}

TIOTIFFCompression CompressionOf(const TTIFFVars& Vars) {
  switch (Vars.Compression) {
    case kTiffCompressionNone:
      return ioTIFF_UNCOMPRESSED;
    case kTiffCompressionCcittRle:
      return ioTIFF_CCITT1D;
    case kTiffCompressionCcittT4:
      // Bit 0 of the T.4 options marks two-dimensional coding, and the other bits do not matter
      // here: options of 5 give G3FAX2D, options of 4 give G3FAX1D.
      return (Vars.T4Options & 1) != 0 ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
    case kTiffCompressionCcittT6:
      return ioTIFF_G4FAX;
    case kTiffCompressionLzw:
      return ioTIFF_LZW;
    case kTiffCompressionOldJpeg:
      return ioTIFF_OLDJPEG;
    case kTiffCompressionJpeg:
      return ioTIFF_JPEG;
    case kTiffCompressionDeflate:
      return ioTIFF_DEFLATE;
    case kTiffCompressionPackBits:
      return ioTIFF_PACKBITS;
    case kTiffCompressionAdobeDeflate:
      return ioTIFF_ZIP;
    default:
      return ioTIFF_UNKNOWN;
  }
}

// One page being read.
// A page decoded as an old-style JPEG page.
bool OldJpegPage(const TTIFFVars& v) {
  // The compression tag alone does not decide. A page with compression 1 and a
  // JPEGInterchangeFormat offset also counts, unless it is LZW, while a JPEGProc of 2 or more
  // rules the page out. An absent JPEGProc reads as 0 and passes. Read and DecodePixels both ask
  // this question, and must get the same answer, because the load estimate and the decoding path
  // depend on it.
  return (v.Compression == kTiffCompressionOldJpeg ||
          (v.JPEGInterchangeFormat != 0 && v.Compression != kTiffCompressionLzw)) &&
         v.JPEGProc < 2;
}

// Reads one page in one call of Read. The directories go into three contexts that share the
// stream, their tags into fVars, and from there into the caller's parameter record and the pixel
// decoders. The stream, count, progress record and mask pointer are held by reference, so they
// must outlive the object.
class TTiffPageReader {
public:
  TTiffPageReader(TPxBitmap* Bitmap, folio::TStream& Stream, int& PageCount, TIOParamsVals* Params,
                  TProgressRec& Progress, bool Preview, std::unique_ptr<TPxMask>& AlphaChannel, bool UsePositionAsBase,
                  bool IgnoreAlpha, bool IsExifThumbnail, std::shared_ptr<const TTiffChain>* Chain)
      : fBitmap(Bitmap),
        fStream(Stream),
        fPageCount(PageCount),
        fParams(Params),
        fProgress(Progress),
        fPreview(Preview),
        fAlphaChannel(AlphaChannel),
        fUsePositionAsBase(UsePositionAsBase),
        fIgnoreAlpha(IgnoreAlpha),
        fIsExifThumbnail(IsExifThumbnail),
        fChain(Chain) {}

  void Read();

private:
  // Only raises the abort flag; control comes back to the caller, which has to return by itself
  // where going on makes no sense.
  void Fail() { SetAborting(fProgress); }
  // Pixels are asked for: a page that cannot be decoded is a failure.
  bool Decoding() const { return fParams != nullptr && !fPreview; }
  bool ReadVars();
  void ReadColorMap();
  void ReadPageMetadata();
  int64_t MetadataBytes() const;
  void ReadExifFields();
  void ReadUserComment();
  void ReadGpsFields();
  void SetPageParams();
  void PrepareAlpha();
  void DecodePixels();

  TPxBitmap* fBitmap;
  folio::TStream& fStream;
  int& fPageCount;
  // May be null, which means that only the pages are counted. Read returns before ReadVars in that
  // case, so the methods after that point use it without a test.
  TIOParamsVals* fParams;
  TProgressRec& fProgress;
  bool fPreview;
  // The caller's own pointer: PrepareAlpha may put a new mask into it, and the caller keeps that
  // mask after the read.
  std::unique_ptr<TPxMask>& fAlphaChannel;
  bool fUsePositionAsBase;
  bool fIgnoreAlpha;
  bool fIsExifThumbnail;
  // The caller's slot for a walked chain, or null. Read takes the chain from it when it matches
  // and otherwise stores the new one there, so that reading many pages of one file walks the chain
  // once.
  std::shared_ptr<const TTiffChain>* fChain;

  // The entries of the page, replaced by those of a sub-directory when one is asked for.
  TTIFFEnv fPage;
  // Stays without entries when the page points to no EXIF directory. The getters then answer their
  // defaults, so ReadExifFields needs no case of its own; fGps works the same way.
  TTIFFEnv fExif;
  TTIFFEnv fGps;
  TTIFFVars fVars;
};

// Goes from the header to the directory chain, the wanted directory, its tags and metadata, the
// load estimate and at last the pixels. Counting stops after the chain and a preview after the
// estimate. The order matters: ReadVars fills fVars, which the metadata, parameter and estimate
// steps read.
void TTiffPageReader::Read() {
  fPageCount = 0;
  // Offsets in the file count from this position. With the flag, a TIFF structure embedded in a
  // larger stream is read from where the stream stands; without it, offsets count from the
  // stream's start. The header itself is read at the current position in both cases.
  const int64_t base = fUsePositionAsBase ? fStream.GetPosition() : 0;
  TTIFFHeader header;
  if (!ReadTiffHeader(fStream, header)) {
    Fail();
    return;
  }
  const bool intel = header.Id == kTiffIntelId;
  // The three directories lie in one file, so they share stream, byte order and offset base.
  for (TTIFFEnv* env : {&fPage, &fExif, &fGps}) {
    env->Intel = intel;
    env->Stream = &fStream;
    env->StreamBase = base;
  }
  fVars.intel = intel;
  // A header without a first directory has no pages. That is a valid answer for counting and for a
  // preview, but a failure when pixels are wanted.
  if (header.PosIFD == 0) {
    if (Decoding()) Fail();
    return;
  }
  // A chain an earlier read of the same file walked is not walked again.
  std::shared_ptr<const TTiffChain> chain = fChain != nullptr ? *fChain : nullptr;
  // A stored chain is taken only if first offset, byte order and base all agree. The stream itself
  // is not compared, so a caller must not hand the same slot to reads of different files.
  if (chain == nullptr || chain->FirstOffset != header.PosIFD || chain->Intel != intel || chain->StreamBase != base) {
    chain = std::make_shared<const TTiffChain>(WalkTiffChain(header.PosIFD, fPage));
    if (fChain != nullptr) *fChain = chain;
  }
  fPageCount = chain->Count;
  // Without parameters the index is -1, which ends the read below once the count is known.
  const int index = fParams != nullptr ? fParams->GetTIFF_ImageIndex() : -1;
  // The index is tested against the listed offsets, not against Count. A last directory that runs
  // to the end of the stream is listed but not counted: with three offsets and a count of 2, index
  // 2 can still be loaded.
  if (index < 0 || static_cast<size_t>(index) >= chain->Offsets.size() ||
      !LoadTiffDirectory(chain->Offsets[static_cast<size_t>(index)], fPage)) {
    // Counting ends here; a missing page is a failed load.
    if (Decoding()) Fail();
    return;
  }
  // From here on the sub-directory stands for the page: size, strips, metadata and the EXIF and
  // GPS pointers all come from its entries. When the wanted index has no offset, the page's own
  // entries stay in place.
  if (fParams->fTIFF_SubIndex >= 0) {
    const int64_t offset = TiffGetIntegerIndexed(fPage, kTagSubIFDs, fParams->fTIFF_SubIndex, 0);
    if (offset > 0 && offset <= std::numeric_limits<uint32_t>::max())
      LoadTiffDirectory(static_cast<uint32_t>(offset), fPage);
  }
  // An absent tag gives 0, which is never a directory's place because the header lies there.
  const int64_t exifOffset = TiffGetInteger(fPage, kTagExifIFD, 0);
  if (exifOffset > 0 && exifOffset <= std::numeric_limits<uint32_t>::max()) {
    LoadTiffDirectory(static_cast<uint32_t>(exifOffset), fExif);
    // Follows from the pointer tag alone, whether or not the directory it points to has entries.
    fParams->fEXIF_HasEXIFData = true;
  }
  const int64_t gpsOffset = TiffGetInteger(fPage, kTagGpsIFD, 0);
  if (gpsOffset > 0 && gpsOffset <= std::numeric_limits<uint32_t>::max())
    LoadTiffDirectory(static_cast<uint32_t>(gpsOffset), fGps);

  // Fails only for samples of different depths; other odd values are replaced by defaults or left
  // for the tests in DecodePixels.
  if (!ReadVars()) {
    Fail();
    return;
  }
  ReadPageMetadata();
  ReadExifFields();
  ReadGpsFields();
  SetPageParams();

  // Tested after SetPageParams, so the record already holds what was read when the page is
  // refused. An EXIF thumbnail is let through, since its size may appear only in its JPEG data.
  if ((fParams->fWidth == 0 || fParams->fHeight == 0) && !fIsExifThumbnail) {
    Fail();
    return;
  }
  // The caller's decoder comes before the default one. With neither the page fails here, for a
  // preview too, rather than in the middle of the strips.
  if (fVars.Compression == kTiffCompressionLzw) {
    fVars.LZWDecompFunc =
        fParams->fTIFF_LZWDecompFunc != nullptr ? fParams->fTIFF_LZWDecompFunc : DefaultTIFFLZWDecompFunc;
    if (fVars.LZWDecompFunc == nullptr) {
      Fail();
      return;
    }
  }
  const bool oldJpeg = OldJpegPage(fVars);
  // An old-style JPEG page without byte counts is one datastream.
  if (!oldJpeg || !fVars.StripByteCounts.empty())
    ResolveTiffByteCounts(fPage, fVars.StripOffsets, fVars.StripByteCounts);
  ResolveTiffByteCounts(fPage, fVars.TileOffsets, fVars.TileByteCounts);
  const TPxPixelFormat format = oldJpeg ? px24RGB : TiffContainerFormat(fVars, fParams->IsNativePixelFormat);
  fParams->fLoadPixelFormat = format;
  // Set before the preview returns, so a caller can learn the memory a full read would take
  // without decoding a pixel.
  fParams->fLoadBytes = AddBytes(TiffLoadBytes(fPage, fVars, format, TiffHasAlphaSamples(fVars), oldJpeg),
                                 AddBytes(MetadataBytes(), ReadBaseBytes()));
  // A preview ends with the parameter record filled, including size, metadata, pixel format and
  // load estimate; bitmap and mask are untouched.
  if (fPreview) return;
  // What the read holds beside the pixels and the stored data, held from the
  // picture's allowance while it decodes (an EXIF thumbnail's read is
  // weighed by the JPEG read it is part of).
  TAllowanceHold beside;
  if (!fIsExifThumbnail &&
      !beside.Hold(AddBytes(AddBytes(MetadataBytes(), ReadBaseBytes()), TiffDecoderBytes(fVars, oldJpeg)))) {
    // The allowance refused the hold, so the page is given up before its pixels are allocated. A
    // hold that was granted lasts until Read returns and so covers DecodePixels below.
    Fail();
    return;
  }
  DecodePixels();
}

// Copies the page's tags into fVars, each with the value that stands for an absent tag. It needs
// fParams, and ReadColorMap at its end also writes to the record. False means that the samples
// differ in depth.
bool TTiffPageReader::ReadVars() {
  TTIFFVars& v = fVars;
  v.RefParams = fParams;
  v.ImageWidth = ToInt(TiffGetInteger(fPage, kTagImageWidth, 0));
  v.ImageHeight = ToInt(TiffGetInteger(fPage, kTagImageLength, 0));
  // -1 stands for a page without tile tags. DecodePixels takes a page as tiled when either side is
  // above 0.
  v.TileWidth = ToInt(TiffGetInteger(fPage, kTagTileWidth, -1));
  v.TileLength = ToInt(TiffGetInteger(fPage, kTagTileLength, -1));
  // When a single tile is asked for, the tile's size becomes the size of the page, and everything
  // derived from the size below follows it, RowsPerStrip included.
  if (fParams->fTIFF_GetTile != -1) {
    v.ImageWidth = v.TileWidth;
    v.ImageHeight = v.TileLength;
  }
  v.SamplesPerPixel = ToInt(TiffGetInteger(fPage, kTagSamplesPerPixel, 1));

  std::vector<int64_t> depths;
  TiffGetIntegerArray(fPage, depths, kTagBitsPerSample);
  // Values past the samples the page has describe nothing.
  if (v.SamplesPerPixel >= 1 && depths.size() > static_cast<size_t>(v.SamplesPerPixel))
    depths.resize(static_cast<size_t>(v.SamplesPerPixel));
  // An absent tag means one bit per sample.
  v.BitsPerSample = depths.empty() ? 1 : ToInt(depths[0]);
  // Runs on the shortened list. Depths 8, 8, 8, 1 on a page of three samples pass, because the
  // fourth was dropped; 5, 6, 5 are refused.
  for (const int64_t depth : depths) {
    if (depth != depths[0]) return false;  // samples of different depths
  }

  const int64_t rows = TiffGetInteger(fPage, kTagRowsPerStrip, v.ImageHeight);
  // Zero, the "no limit" value 0xFFFFFFFF and anything above the height all mean one strip for the
  // whole page: a height of 100 with 4294967295 rows gives 100. The test uses the 64-bit value,
  // before ToInt could change it.
  v.RowsPerStrip = rows <= 0 || rows >= 0xFFFFFFFF || rows > v.ImageHeight ? v.ImageHeight : ToInt(rows);
  v.PhotometricInterpretation = static_cast<uint16_t>(TiffGetInteger(fPage, kTagPhotometric, 2));
  v.PlanarConfiguration = static_cast<uint16_t>(TiffGetInteger(fPage, kTagPlanarConfiguration, 1));
  v.Orientation = static_cast<uint16_t>(TiffGetInteger(fPage, kTagOrientation, 1));
  v.Compression = static_cast<uint16_t>(TiffGetInteger(fPage, kTagCompression, 1));
  v.Predictor = ToInt(TiffGetInteger(fPage, kTagPredictor, 1));
  v.ResolutionUnit = ToInt(TiffGetInteger(fPage, kTagResolutionUnit, 2));
  v.XResolution = TiffGetRational(fPage, kTagXResolution, DefaultDpiX);
  v.YResolution = TiffGetRational(fPage, kTagYResolution, DefaultDpiY);
  v.T4Options = ToInt(TiffGetInteger(fPage, kTagT4Options, 0));
  v.T6Options = ToInt(TiffGetInteger(fPage, kTagT6Options, 0));
  v.FillOrder = ToInt(TiffGetInteger(fPage, kTagFillOrder, 1));
  // Only 1 and 2 have a meaning; anything else reads as the usual order, most significant bit
  // first.
  if (v.FillOrder != 1 && v.FillOrder != 2) v.FillOrder = 1;
  v.XPosition = TiffGetRational(fPage, kTagXPosition, 0);
  v.YPosition = TiffGetRational(fPage, kTagYPosition, 0);
  v.DocumentName = GetString(fPage, kTagDocumentName);
  v.ImageDescription = GetString(fPage, kTagImageDescription);
  v.PageName = GetString(fPage, kTagPageName);
  // One tag holds two values: the page's number at index 0 and the total at index 1. As two SHORTs
  // they fill the entry's 4 bytes, so no stream read is needed.
  v.PageNumber = ToInt(TiffGetIntegerIndexed(fPage, kTagPageNumber, 0, 0));
  v.PageCount = ToInt(TiffGetIntegerIndexed(fPage, kTagPageNumber, 1, 0));
  v.Software = GetString(fPage, kTagSoftware);
  v.Artist = GetString(fPage, kTagArtist);
  v.InkSet = ToInt(TiffGetInteger(fPage, kTagInkSet, 1));
  v.NumberOfInks = ToInt(TiffGetInteger(fPage, kTagNumberOfInks, 4));
  for (int i = 0; i < 8; ++i)
    v.DotRange[static_cast<size_t>(i)] = ToInt(TiffGetIntegerIndexed(fPage, kTagDotRange, i, 0));
  v.JPEGProc = ToInt(TiffGetInteger(fPage, kTagJPEGProc, 0));
  v.JPEGInterchangeFormat = ToInt(TiffGetInteger(fPage, kTagJPEGInterchangeFormat, 0));
  v.JPEGInterchangeFormatLength = ToInt(TiffGetInteger(fPage, kTagJPEGInterchangeFormatLength, 0));
  v.JPEGRestartInterval = ToInt(TiffGetInteger(fPage, kTagJPEGRestartInterval, 0));
  // Keeps the index below 7 whatever sample count the file claims; a count of 0 reads none of
  // these tables.
  const int jpegSamples = std::clamp(v.SamplesPerPixel, 0, 7);
  for (int i = 0; i < jpegSamples; ++i) {
    const auto at = static_cast<size_t>(i);
    v.JPEGLosslessPredictors[at] = ToInt(TiffGetIntegerIndexed(fPage, kTagJPEGLosslessPredictors, i, 0));
    v.JPEGPointTransforms[at] = ToInt(TiffGetIntegerIndexed(fPage, kTagJPEGPointTransforms, i, 0));
    v.JPEGQTables[at] = ToInt(TiffGetIntegerIndexed(fPage, kTagJPEGQTables, i, 0));
    v.JPEGDCTables[at] = ToInt(TiffGetIntegerIndexed(fPage, kTagJPEGDCTables, i, 0));
    v.JPEGACTables[at] = ToInt(TiffGetIntegerIndexed(fPage, kTagJPEGACTables, i, 0));
  }
  v.ExtraSamples = ToInt(TiffGetInteger(fPage, kTagExtraSamples, 0));
  // At most 10 values are taken, however many the tag claims, and the loop below fills
  // ExtraSamplesVal up to this count.
  v.ExtraSamplesCount = ToInt(std::min<int64_t>(TiffTagLength(fPage, kTagExtraSamples), 10));
  for (int i = 0; i < v.ExtraSamplesCount; ++i)
    v.ExtraSamplesVal[static_cast<size_t>(i)] = ToInt(TiffGetIntegerIndexed(fPage, kTagExtraSamples, i, 0));
  for (int i = 0; i < 2; ++i) {
    const int64_t factor = TiffGetIntegerIndexed(fPage, kTagYCbCrSubSampling, i, 0);
    // An absent or zero factor becomes 2, the standard's default, so later code never gets a
    // factor of 0 from here.
    v.YCbCrSubSampling[static_cast<size_t>(i)] = factor == 0 ? 2 : ToInt(factor);
  }
  // The counts may come out empty or unlike the offsets; Read passes both lists to
  // ResolveTiffByteCounts before they are used.
  TiffGetIntegerArray(fPage, v.StripOffsets, kTagStripOffsets);
  TiffGetIntegerArray(fPage, v.StripByteCounts, kTagStripByteCounts);
  TiffGetIntegerArray(fPage, v.TileOffsets, kTagTileOffsets);
  TiffGetIntegerArray(fPage, v.TileByteCounts, kTagTileByteCounts);
  if (std::optional<std::string> tables = TiffGetRawData(fPage, kTagJPEGTables)) v.JPEGTables = std::move(*tables);
  // Must come after BitsPerSample, which fixes how many values a colour map has to hold.
  ReadColorMap();

  // A bilevel page that says RGB is WhiteIsZero.
  if (v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.Compression >= 1 && v.Compression <= 4 &&
      v.PhotometricInterpretation == 2) {
    // An absent photometric tag was read as 2 above, so bilevel pages that leave the tag out get
    // here as well.
    v.PhotometricInterpretation = 0;
  }
  return true;
}

// Fills the colour map and transfer function of fVars and copies the map into the parameter
// record, from where DecodePixels sets the palette. A depth outside 1 to 16 leaves both empty and
// keeps the shift below in range.
void TTiffPageReader::ReadColorMap() {
  TTIFFVars& v = fVars;
  // A map of 3 x 2^BitsPerSample values, and only that, is a colour map.
  if (v.BitsPerSample >= 1 && v.BitsPerSample <= 16) {
    // At 8 bits there are 256 entries, so the tag must hold exactly 768 values.
    const int64_t entries = int64_t{1} << v.BitsPerSample;
    if (TiffTagLength(fPage, kTagColorMap) == 3 * entries) {
      std::vector<int64_t> values;
      // The length above is only what the tag claims. The array comes back empty when its values
      // do not fit in the stream, and max_element below needs at least one value.
      if (TiffGetIntegerArray(fPage, values, kTagColorMap) == 3 * entries) {
        const int64_t largest = *std::max_element(values.begin(), values.end());
        // Map values are 16-bit by the standard, so 65535 shifted by 8 gives 255. A map whose
        // largest value is below 256 is taken as written in 8 bits, since shifting it would turn
        // every colour black.
        const int shift = largest < 256 ? 0 : 8;
        v.ColorMap.resize(static_cast<size_t>(entries));
        for (int64_t d = 0; d < entries; ++d) {
          TRGB& entry = v.ColorMap[static_cast<size_t>(d)];
          // The file lists all reds, then all greens, then all blues. With 256 entries, colour 5
          // comes from the values 5, 261 and 517.
          entry.r = static_cast<uint8_t>(values[static_cast<size_t>(d)] >> shift);
          entry.g = static_cast<uint8_t>(values[static_cast<size_t>(entries + d)] >> shift);
          entry.b = static_cast<uint8_t>(values[static_cast<size_t>(2 * entries + d)] >> shift);
        }
      }
    }
    // One curve or three are accepted. The length is tested first, so a longer list is not read at
    // all; an absent tag has length 0 and gives an empty function.
    if (TiffTagLength(fPage, kTagTransferFunction) <= 3 * entries) {
      std::vector<int64_t> values;
      TiffGetIntegerArray(fPage, values, kTagTransferFunction);
      v.TransferFunction.assign(values.begin(), values.end());
    }
  }
  // Comes before the test for a new map, so that a page without one does not keep the colours of a
  // page read earlier into the same record.
  fParams->FreeColorMap();
  if (!v.ColorMap.empty()) {
    if (TRGB* map = fParams->AllocateColorMap(static_cast<int>(v.ColorMap.size())))
      std::copy(v.ColorMap.begin(), v.ColorMap.end(), map);
  }
}

// Copies the descriptive tags of fPage into the parameter record. It runs after ReadVars because
// some texts are taken from fVars instead of being read again. Numbers the page lacks are set to
// -1.
void TTiffPageReader::ReadPageMetadata() {
  TIOParamsVals& p = *fParams;
  p.fEXIF_ImageDescription = fVars.ImageDescription;
  p.fEXIF_Make = GetString(fPage, kTagMake);
  p.fEXIF_Model = GetString(fPage, kTagModel);
  p.fEXIF_DateTime = GetString(fPage, kTagDateTime);
  p.fEXIF_Software = fVars.Software;
  p.fEXIF_Artist = fVars.Artist;
  p.fEXIF_Copyright = GetString(fPage, kTagCopyright);
  p.fEXIF_XPRating = ToInt(TiffGetInteger(fPage, kTagXPRating, -1));
  // The order must follow the tag numbers 40091 to 40095, because the loop pairs slot i with
  // kTagXPTitle + i.
  std::u16string* xp[5] = {&p.fEXIF_XPTitle, &p.fEXIF_XPComment, &p.fEXIF_XPAuthor, &p.fEXIF_XPKeywords,
                           &p.fEXIF_XPSubject};
  for (int i = 0; i < 5; ++i) TiffGetWideString(fPage, kTagXPTitle + i, *xp[i]);
  for (int i = 0; i < 2; ++i)
    p.fEXIF_WhitePoint[static_cast<size_t>(i)] = TiffGetRationalIndexed(fPage, kTagWhitePoint, i, -1);
  // Both tags hold six RATIONAL values, so one loop serves them. Each value is checked against the
  // tag's own count, and those missing from a short tag become -1.
  for (int i = 0; i < 6; ++i) {
    p.fEXIF_PrimaryChromaticities[static_cast<size_t>(i)] =
        TiffGetRationalIndexed(fPage, kTagPrimaryChromaticities, i, -1);
    p.fEXIF_ReferenceBlackWhite[static_cast<size_t>(i)] = TiffGetRationalIndexed(fPage, kTagReferenceBlackWhite, i, -1);
  }
  for (int i = 0; i < 3; ++i)
    p.fEXIF_YCbCrCoefficients[static_cast<size_t>(i)] = TiffGetRationalIndexed(fPage, kTagYCbCrCoefficients, i, -1);
  p.fEXIF_YCbCrPositioning = ToInt(TiffGetInteger(fPage, kTagYCbCrPositioning, -1));

  // IPTC records: the whole value, whatever its type.
  if (std::optional<std::string> iptc = TiffGetValueBytes(fPage, kTagIPTC)) {
    // Measured as count times type size, because IPTC data are often stored as LONG: a count of 25
    // is then 100 bytes, where TiffGetRawData would give 25.
    p.fIPTC_Info.LoadFromStandardBuffer(iptc->data(), static_cast<int64_t>(iptc->size()));
  } else {
    p.fIPTC_Info.Clear();
  }
  p.fXMP_Info.clear();
  const int xmpEntry = TiffFindTag(fPage, kTagXMP);
  if (xmpEntry >= 0) {
    // TiffGetRawData returns as many bytes as the tag's count, which is the full length only for
    // one-byte types. XMP stored as another type is left out rather than cut short.
    const uint16_t type = fPage.IFD[static_cast<size_t>(xmpEntry)].DataType;
    if (type == kTiffByte || type == kTiffUndefined) {
      if (std::optional<std::string> xmp = TiffGetRawData(fPage, kTagXMP)) p.fXMP_Info = std::move(*xmp);
    }
  }
  // A read of the page's size decodes none of the pictures of its marks.
  if (std::optional<std::string> annotations = TiffGetRawData(fPage, kTagImagingAnnotations))
    p.ImagingAnnot().LoadFromStandardBuffer(annotations->data(), static_cast<int64_t>(annotations->size()), !fPreview);
  if (std::optional<std::string> profile = TiffGetRawData(fPage, kTagICCProfile))
    p.InputICCProfile().LoadFromBuffer(profile->data(), static_cast<int64_t>(profile->size()));
}

// What the page's directories and the values its reading copies into the
// parameters hold while the pixels are decoded: the entries, the strip or
// tile positions and counts (read as 8-byte numbers, the counts copied again
// for the decode), the texts (some kept twice), XMP and annotations as the
// file holds them, the IPTC and ICC bytes twice (their bytes, then the records or the colour
// engine's profile), and beside them the largest block read raw: a
// directory, or the IPTC or ICC bytes before they are parsed.
int64_t TTiffPageReader::MetadataBytes() const {
  // The sum has to keep step with ReadVars, ReadPageMetadata and ReadExifFields: a tag newly
  // copied there needs its share here, or the allowance is asked for too little.
  const TTIFFEnv* directories[] = {&fPage, &fExif, &fGps};
  int64_t bytes = 0;
  // A directory is read whole as bytes beside its entries.
  int64_t raw = 0;
  for (const TTIFFEnv* env : directories) {
    const int64_t entries =
        MultiplyBytes(static_cast<int64_t>(sizeof(TTIFFTAG)), static_cast<int64_t>(env->IFD.size()));
    bytes = AddBytes(bytes, entries);
    // The largest and not the sum, because the directories are loaded one after another and each
    // raw block is gone before the next is read.
    raw = std::max(raw, entries);
  }
  const size_t positions = fVars.StripOffsets.size() + fVars.TileOffsets.size();
  const size_t counts = fVars.StripByteCounts.size() + fVars.TileByteCounts.size();
  // Counts weigh double for their second copy. A page of 100 strips has 100 positions and 2 x 100
  // counts, 300 numbers of 8 bytes or 2400 bytes.
  bytes = AddBytes(bytes, MultiplyBytes(8, static_cast<int64_t>(positions + 2 * counts)));
  const auto copied = [&](const TTIFFEnv& Env, int Tag, int64_t Copies) {
    bytes = AddBytes(bytes, MultiplyBytes(Copies, TiffValueBytes(Env, Tag)));
  };
  // The page's own texts are kept in its variables and copied again into
  // the parameters (the description twice).
  copied(fPage, kTagImageDescription, 3);
  for (const int tag : {kTagSoftware, kTagArtist, kTagDocumentName, kTagPageName}) copied(fPage, tag, 2);
  for (const int tag : {kTagMake, kTagModel, kTagDateTime, kTagCopyright, kTagXMP, kTagImagingAnnotations})
    copied(fPage, tag, 1);
  for (int i = 0; i < 5; ++i) copied(fPage, kTagXPTitle + i, 1);
  // The IPTC and ICC bytes are read raw, then parsed beside that copy.
  const int64_t iptc = TiffValueBytes(fPage, kTagIPTC);
  const int64_t profile = TiffValueBytes(fPage, kTagICCProfile);
  // With 1000 bytes of IPTC and a 3000-byte profile this adds 8000. The return line then adds the
  // largest raw block, here the profile's 3000 unless a directory is larger, for 11000 in all.
  bytes = AddBytes(bytes, MultiplyBytes(2, AddBytes(iptc, profile)));
  for (const int tag : {kTagDateTimeOriginal, kTagDateTimeDigitized, kTagSubsecTime, kTagSubsecTimeOriginal,
                        kTagSubsecTimeDigitized, kTagRelatedSoundFile, kTagImageUniqueID, kTagUserComment})
    copied(fExif, tag, 1);
  return AddBytes(bytes, std::max({raw, iptc, profile}));
}

// Fills the EXIF part of the record from fExif. The setters run without an EXIF directory too, and
// then store the values that mean absent.
void TTiffPageReader::ReadExifFields() {
  TIOParamsVals& p = *fParams;
  TTIFFEnv& e = fExif;
  p.SetEXIF_ExposureTime(TiffGetRational(e, kTagExposureTime, -1));
  p.SetEXIF_FNumber(TiffGetRational(e, kTagFNumber, -1));
  p.SetEXIF_ExposureProgram(ToInt(TiffGetInteger(e, kTagExposureProgram, -1)));
  // The two values default to 0, not to -1 as most numbers here do.
  p.fEXIF_ISOSpeedRatings[0] = ToInt(TiffGetIntegerIndexed(e, kTagISOSpeedRatings, 0, 0));
  p.fEXIF_ISOSpeedRatings[1] = ToInt(TiffGetIntegerIndexed(e, kTagISOSpeedRatings, 1, 0));
  // A four-character value without a closing NUL, which fits in the entry itself; the mini string
  // takes it whole.
  p.fEXIF_ExifVersion = GetMiniString(e, kTagExifVersion);
  p.fEXIF_DateTimeOriginal = GetString(e, kTagDateTimeOriginal);
  p.fEXIF_DateTimeDigitized = GetString(e, kTagDateTimeDigitized);
  p.SetEXIF_CompressedBitsPerPixel(TiffGetRational(e, kTagCompressedBitsPerPixel, 0));
  p.SetEXIF_ShutterSpeedValue(TiffGetRational(e, kTagShutterSpeedValue, -1));
  p.SetEXIF_ApertureValue(TiffGetRational(e, kTagApertureValue, -1));
  // Brightness and exposure bias are signed, so -1 can be a real reading. They use -1000 for
  // absent, as does the largest aperture.
  p.SetEXIF_BrightnessValue(TiffGetRational(e, kTagBrightnessValue, -1000));
  p.SetEXIF_ExposureBiasValue(TiffGetRational(e, kTagExposureBiasValue, -1000));
  p.SetEXIF_MaxApertureValue(TiffGetRational(e, kTagMaxApertureValue, -1000));
  p.SetEXIF_SubjectDistance(TiffGetRational(e, kTagSubjectDistance, -1));
  p.SetEXIF_MeteringMode(ToInt(TiffGetInteger(e, kTagMeteringMode, -1)));
  p.SetEXIF_LightSource(ToInt(TiffGetInteger(e, kTagLightSource, -1)));
  p.SetEXIF_Flash(ToInt(TiffGetInteger(e, kTagFlash, -1)));
  p.SetEXIF_FocalLength(TiffGetRational(e, kTagFocalLength, -1));
  p.fEXIF_SubsecTime = GetString(e, kTagSubsecTime);
  p.fEXIF_SubsecTimeOriginal = GetString(e, kTagSubsecTimeOriginal);
  p.fEXIF_SubsecTimeDigitized = GetString(e, kTagSubsecTimeDigitized);
  p.fEXIF_FlashPixVersion = GetMiniString(e, kTagFlashPixVersion);
  p.SetEXIF_ColorSpace(ToInt(TiffGetInteger(e, kTagColorSpace, -1)));
  p.SetEXIF_ExifImageWidth(ToInt(TiffGetInteger(e, kTagExifImageWidth, 0)));
  p.SetEXIF_ExifImageHeight(ToInt(TiffGetInteger(e, kTagExifImageHeight, 0)));
  p.fEXIF_RelatedSoundFile = GetString(e, kTagRelatedSoundFile);
  p.SetEXIF_FocalPlaneXResolution(TiffGetRational(e, kTagFocalPlaneXResolution, -1));
  p.SetEXIF_FocalPlaneYResolution(TiffGetRational(e, kTagFocalPlaneYResolution, -1));
  p.SetEXIF_FocalPlaneResolutionUnit(ToInt(TiffGetInteger(e, kTagFocalPlaneResolutionUnit, -1)));
  p.SetEXIF_ExposureIndex(TiffGetRational(e, kTagExposureIndex, -1));
  p.SetEXIF_SensingMethod(ToInt(TiffGetInteger(e, kTagSensingMethod, -1)));
  p.SetEXIF_FileSource(ToInt(TiffGetInteger(e, kTagFileSource, -1)));
  p.SetEXIF_SceneType(ToInt(TiffGetInteger(e, kTagSceneType, -1)));
  p.fEXIF_ExposureMode = ToInt(TiffGetInteger(e, kTagExposureMode, -1));
  p.fEXIF_WhiteBalance = ToInt(TiffGetInteger(e, kTagWhiteBalance, -1));
  p.fEXIF_DigitalZoomRatio = TiffGetRational(e, kTagDigitalZoomRatio, -1);
  p.fEXIF_FocalLengthIn35mmFilm = ToInt(TiffGetInteger(e, kTagFocalLengthIn35mmFilm, -1));
  p.fEXIF_SceneCaptureType = ToInt(TiffGetInteger(e, kTagSceneCaptureType, -1));
  p.fEXIF_GainControl = ToInt(TiffGetInteger(e, kTagGainControl, -1));
  p.fEXIF_Contrast = ToInt(TiffGetInteger(e, kTagContrast, -1));
  p.fEXIF_Saturation = ToInt(TiffGetInteger(e, kTagSaturation, -1));
  p.fEXIF_Sharpness = ToInt(TiffGetInteger(e, kTagSharpness, -1));
  p.fEXIF_SubjectDistanceRange = ToInt(TiffGetInteger(e, kTagSubjectDistanceRange, -1));
  p.fEXIF_ImageUniqueID = GetString(e, kTagImageUniqueID);
  ReadUserComment();
  // Emptied first, so that a picture without a note does not keep the one of an earlier read.
  p.fEXIF_MakerNote.Clear();
  const int makerNote = TiffFindTag(e, kTagMakerNote);
  if (makerNote >= 0) {
    const TTIFFTAG& tag = e.IFD[static_cast<size_t>(makerNote)];
    // The entry's offset counts from StreamBase, so the base is added before the position is
    // compared with the stream's size.
    const int64_t position = e.StreamBase + tag.DataPos;
    // A note of at most 4 bytes would sit in the entry: too short to be one.
    if (tag.DataNum > 4 && position < fStream.GetSize()) {
      // These calls bypass the guarded reads of the getters. An exception that comes out of them
      // ends the whole read and is turned into an abort by ReadTiffStream.
      fStream.Seek(position, folio::TSeekOrigin::soBeginning);
      p.fEXIF_MakerNote.ReadFromStream(fStream, tag.DataNum, e.Intel, e.StreamBase);
    }
  }
}

// The value is an 8-byte character code followed by the text in that code. The two parts go into
// separate fields, and only the code decides how the text is converted.
void TTiffPageReader::ReadUserComment() {
  TIOParamsVals& p = *fParams;
  std::string bytes;
  // Not cut at a NUL: the code itself may end in one, and UTF-16 text has a zero byte in every
  // Latin letter.
  TiffGetString(fExif, kTagUserComment, false, bytes);
  if (bytes.size() <= 8) {
    // Eight bytes or fewer leave no room for text. The comment is empty then, and the code is set
    // to UTF-16 instead of keeping a part of one.
    p.fEXIF_UserCommentCode = kUnicodeCode;
    p.fEXIF_UserComment.clear();
    return;
  }
  p.fEXIF_UserCommentCode = bytes.substr(0, 8);
  const std::string text = bytes.substr(8);
  // Compares all 8 bytes, including the closing NUL that kUnicodeCode holds through its explicit
  // length.
  if (p.fEXIF_UserCommentCode == kUnicodeCode) {
    // UTF-16LE; an odd last byte is a unit whose high byte is 0.
    std::u16string comment((text.size() + 1) / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<char16_t>(static_cast<uint8_t>(text[i]));
      // Even positions give the low byte and odd ones the high byte, whatever the file's byte
      // order. The bytes 41 00 42 become the units 0041 and 0042.
      comment[i / 2] = static_cast<char16_t>(comment[i / 2] | (i % 2 == 0 ? byte : static_cast<char16_t>(byte << 8)));
    }
    p.fEXIF_UserComment = std::move(comment);
  } else {
    p.fEXIF_UserComment = folio::AnsiToWide(text);
  }
}

// The numbers passed to the getters are the tags of the GPS directory. Absent numbers become 0 and
// absent texts empty, so a latitude of 0 is told from a missing one by its reference text.
void TTiffPageReader::ReadGpsFields() {
  TIOParamsVals& p = *fParams;
  TTIFFEnv& g = fGps;
  // Reads three RATIONAL values in a row, such as degrees, minutes and seconds; a value beyond the
  // tag's count becomes 0.
  const auto rational3 = [&](int Tag, double& A, double& B, double& C) {
    A = TiffGetRationalIndexed(g, Tag, 0, 0);
    B = TiffGetRationalIndexed(g, Tag, 1, 0);
    C = TiffGetRationalIndexed(g, Tag, 2, 0);
  };
  p.fEXIF_GPSVersionID = FormatVersionBytes(GetMiniString(g, 0));
  p.fEXIF_GPSLatitudeRef = GetMiniString(g, 1);
  rational3(2, p.fEXIF_GPSLatitudeDegrees, p.fEXIF_GPSLatitudeMinutes, p.fEXIF_GPSLatitudeSeconds);
  p.fEXIF_GPSLongitudeRef = GetMiniString(g, 3);
  rational3(4, p.fEXIF_GPSLongitudeDegrees, p.fEXIF_GPSLongitudeMinutes, p.fEXIF_GPSLongitudeSeconds);
  // This reference is a number, unlike the letters of the other ones, and is kept as decimal text;
  // an absent tag gives "0".
  p.fEXIF_GPSAltitudeRef = std::to_string(TiffGetInteger(g, 5, 0));
  p.fEXIF_GPSAltitude = TiffGetRational(g, 6, 0);
  rational3(7, p.fEXIF_GPSTimeStampHour, p.fEXIF_GPSTimeStampMinute, p.fEXIF_GPSTimeStampSecond);
  p.fEXIF_GPSSatellites = GetString(g, 8);
  p.fEXIF_GPSStatus = GetMiniString(g, 9);
  p.fEXIF_GPSMeasureMode = GetMiniString(g, 10);
  p.fEXIF_GPSDOP = TiffGetRational(g, 11, 0);
  p.fEXIF_GPSSpeedRef = GetMiniString(g, 12);
  p.fEXIF_GPSSpeed = TiffGetRational(g, 13, 0);
  p.fEXIF_GPSTrackRef = GetMiniString(g, 14);
  p.fEXIF_GPSTrack = TiffGetRational(g, 15, 0);
  p.fEXIF_GPSImgDirectionRef = GetMiniString(g, 16);
  p.fEXIF_GPSImgDirection = TiffGetRational(g, 17, 0);
  p.fEXIF_GPSMapDatum = GetString(g, 18);
  p.fEXIF_GPSDestLatitudeRef = GetMiniString(g, 19);
  rational3(20, p.fEXIF_GPSDestLatitudeDegrees, p.fEXIF_GPSDestLatitudeMinutes, p.fEXIF_GPSDestLatitudeSeconds);
  p.fEXIF_GPSDestLongitudeRef = GetMiniString(g, 21);
  rational3(22, p.fEXIF_GPSDestLongitudeDegrees, p.fEXIF_GPSDestLongitudeMinutes, p.fEXIF_GPSDestLongitudeSeconds);
  p.fEXIF_GPSDestBearingRef = GetMiniString(g, 23);
  p.fEXIF_GPSDestBearing = TiffGetRational(g, 24, 0);
  p.fEXIF_GPSDestDistanceRef = GetMiniString(g, 25);
  p.fEXIF_GPSDestDistance = TiffGetRational(g, 26, 0);
  // Tags 27 and 28 are passed over; the date is tag 29.
  p.fEXIF_GPSDateStamp = GetString(g, 29);
}

// Publishes fVars in the parameter record. Read tests the record's size right after this call, so
// it has to run before that test and before the load estimate is stored.
void TTiffPageReader::SetPageParams() {
  TIOParamsVals& p = *fParams;
  const TTIFFVars& v = fVars;
  p.fBitsPerSample = v.BitsPerSample;
  p.fSamplesPerPixel = v.SamplesPerPixel;
  // The size of one tile when ReadVars was asked for a single tile.
  p.fWidth = v.ImageWidth;
  p.fHeight = v.ImageHeight;
  p.fOriginalWidth = v.ImageWidth;
  p.fOriginalHeight = v.ImageHeight;
  p.fTIFF_ByteOrder = v.intel ? ioLittleEndian : ioBigEndian;
  p.SetImageCount(fPageCount);
  p.SetTIFF_Orientation(v.Orientation);
  p.fTIFF_Compression = CompressionOf(v);
  if (v.PhotometricInterpretation <= 6) {
    // The cast relies on the enumeration counting from 0 in the order of the tag's values.
    p.fTIFF_PhotometInterpret = static_cast<TIOTIFFPhotometInterpret>(v.PhotometricInterpretation);
  } else if (v.PhotometricInterpretation == 8) {
    p.fTIFF_PhotometInterpret = ioTIFF_CIELAB;
  }
  p.fTIFF_PlanarConf = v.PlanarConfiguration;
  p.fTIFF_DocumentName = v.DocumentName;
  p.fTIFF_ImageDescription = v.ImageDescription;
  p.fTIFF_PageName = v.PageName;
  p.fTIFF_PageNumber = v.PageNumber;
  p.fTIFF_PageCount = v.PageCount;
  p.fTIFF_FillOrder = v.FillOrder;

  // Resolution in inches, exact in the EXIF fields and truncated in DPI.
  const double factor = v.ResolutionUnit == 3 ? 2.54 : 1.0;
  // Unit 3 is the centimetre, so a resolution of 100 per centimetre is stored as 254 per inch.
  // Other units are taken as inches.
  p.SetEXIF_XResolution(v.XResolution * factor);
  p.SetEXIF_YResolution(v.YResolution * factor);
  p.fTIFF_XPos = TruncToInt(v.XPosition * factor);
  p.fTIFF_YPos = TruncToInt(v.YPosition * factor);
  p.fEXIF_ResolutionUnit = v.ResolutionUnit;
}

}  // namespace

// Decides from the tags whether a page carries transparency, also where no extra sample is
// declared. Four samples with photometric 2 count as RGB plus alpha and two 8-bit samples as grey
// plus alpha, while four CMYK samples without an extra one do not. Read uses the answer for the
// load estimate and PrepareAlpha for creating the mask, so both change together.
bool TiffHasAlphaSamples(const TTIFFVars& Vars) {
  const int s = Vars.SamplesPerPixel;
  return (s == 4 && Vars.ExtraSamples == 2) || (s > 3 && Vars.ExtraSamplesCount > 0) ||
         (s == 2 && Vars.BitsPerSample == 8) || (s > 1 && Vars.ExtraSamplesCount > 0 && Vars.ExtraSamplesVal[0] == 1) ||
         (s == 4 && Vars.PhotometricInterpretation == 2);
}

namespace {

// Settles where the decoders put alpha. Afterwards either fVars.AlphaChannel points to a mask of
// the page's size, or IgnoreAlpha is set and the pointer is null.
void TTiffPageReader::PrepareAlpha() {
  TTIFFVars& v = fVars;
  v.IgnoreAlpha = fIgnoreAlpha;
  if (fIgnoreAlpha) {
    v.AlphaChannel = nullptr;
    return;
  }
  // A mask is made only for a page that has alpha. One the caller already supplied is used again,
  // even for a page without alpha.
  if (TiffHasAlphaSamples(v) && fAlphaChannel == nullptr) fAlphaChannel = std::make_unique<TPxMask>();
  if (fAlphaChannel != nullptr) {
    fAlphaChannel->AllocateBits(v.ImageWidth, v.ImageHeight, 8);
    // 255 is fully opaque, so pixels for which no alpha is decoded stay visible.
    fAlphaChannel->Fill(255);
  } else {
    v.IgnoreAlpha = true;
  }
  // A borrowed pointer; the caller's unique_ptr remains the owner.
  v.AlphaChannel = fAlphaChannel.get();
}

// Tests everything that can refuse the page first, then creates mask and bitmap and hands them to
// the decoder that fits: old-style JPEG, tiles or strips. The refusals come first so that a page
// that cannot be read costs no memory.
void TTiffPageReader::DecodePixels() {
  TTIFFVars& v = fVars;
  if (fBitmap == nullptr) {
    Fail();
    return;
  }
  // Bounded by the picture's own size and data also for a caller that
  // gives no allowance; an EXIF thumbnail whose page gives no size (it
  // shows in its JPEG data) as the largest thumbnail taken.
  const int64_t pixels = v.ImageWidth > 0 && v.ImageHeight > 0 ? int64_t{v.ImageWidth} * v.ImageHeight
                         : fIsExifThumbnail                    ? int64_t{kMaxThumbnailSide} * kMaxThumbnailSide
                                                               : 0;
  // Named because it must live until the method ends: the limit covers the decoding below. A
  // thumbnail of unknown size counts as 400 x 400, or 160000 pixels.
  const TPictureWorkScope work(pixels, std::max<int64_t>(fStream.GetSize(), 0));
  const bool oldJpeg = OldJpegPage(v);
  const TPxPixelFormat format = TiffContainerFormat(v, fParams->IsNativePixelFormat);
  // Pixels that cannot be decoded would reach the caller as a picture.
  if (!Supported(v.Compression) || (!oldJpeg && !TiffPageDecodable(v, format))) {
    Fail();
    return;
  }
  // Only a size given by the tags can be tested here; one that shows in the JPEG data is tested
  // again after decoding.
  if (fIsExifThumbnail && (v.ImageWidth > kMaxThumbnailSide || v.ImageHeight > kMaxThumbnailSide)) {
    Fail();
    return;
  }
  // A tiled page whose tiles are listed as strips.
  if (!oldJpeg && (v.TileWidth > 0 || v.TileLength > 0) && v.TileOffsets.empty() && !v.StripOffsets.empty()) {
    // Has to precede the test of the data and the choice between tiles and strips, since the tile
    // branch looks only at the tile lists. The byte counts were already resolved in Read.
    v.TileOffsets = v.StripOffsets;
    v.TileByteCounts = v.StripByteCounts;
  }
  // Nothing is allocated for a page its data could not fill.
  if (!TiffDataCanFill(fPage, v, oldJpeg)) {
    Fail();
    return;
  }
  // Comes after the last test on the tags and data, so those refusals leave the caller's mask
  // untouched.
  PrepareAlpha();
  {
    // The inner block ends the write access before the mask is synchronised and the picture
    // turned.
    const TPxAccessScope access(*fBitmap, pxdWrite);
    if (oldJpeg) {
      DecodeTiffOldJpeg(fPage, v, *fBitmap, fProgress);
      // A thumbnail's size may show only in its JPEG data.
      if (fIsExifThumbnail && (fBitmap->GetWidth() > kMaxThumbnailSide || fBitmap->GetHeight() > kMaxThumbnailSide))
        Fail();
      // JPEG data of another size than the page (one tile of a tiled page)
      // would stand for the whole page.
      if (!fIsExifThumbnail && v.ImageWidth > 0 && v.ImageHeight > 0 &&
          (fBitmap->GetWidth() != v.ImageWidth || fBitmap->GetHeight() != v.ImageHeight))
        Fail();
    } else {
      // Also stops the -1 that ReadVars takes over when a tile is asked of a page without tile
      // tags. An old-style JPEG page is not tested, because its data can supply the size.
      if (v.ImageWidth <= 0 || v.ImageHeight <= 0) {
        Fail();
        return;
      }
      fBitmap->FreeImage(false);
      if (!fBitmap->Allocate(v.ImageWidth, v.ImageHeight, format)) {
        Fail();
        return;
      }
      // Rows a damaged file does not reach stay black (white on a bilevel
      // page), never stale.
      const int blank = format == px1g ? 0xFF : 0;
      for (int y = 0; y < fBitmap->GetHeight(); ++y)
        std::memset(fBitmap->GetScanline(y), blank, static_cast<size_t>(fBitmap->GetRowLen()));
      if (format == px8p) {
        // Bounded by both lengths, as the colour map and the bitmap's palette need not be equally
        // long.
        for (int i = 0; i < fParams->ColorMapCount() && i < fBitmap->GetPaletteLength(); ++i)
          fBitmap->SetPaletteColor(i, fParams->ColorMap()[i]);
      }
      // One side above 0 is enough to make the page tiled; its strip list is not tried as a
      // substitute at this point.
      if (v.TileWidth > 0 || v.TileLength > 0) {
        if (v.TileOffsets.empty()) {
          Fail();  // a tiled page without its tiles
        } else {
          DecodeTiffTiles(fPage, v, *fBitmap, fProgress);
        }
      } else if (v.StripOffsets.empty()) {
        Fail();
      } else {
        DecodeTiffStrips(fPage, v, *fBitmap, fProgress);
      }
    }
  }
  if (fAlphaChannel != nullptr) fAlphaChannel->SyncFull();
  // Comes last because it works on the finished bitmap and mask together, and also gets the
  // parameter record.
  if (fParams->fTIFF_EnableAdjustOrientation)
    AdjustDecodedOrientation(*fBitmap, fAlphaChannel.get(), v.Orientation, *fParams);
}

}  // namespace

// The entry to the reader. It makes sure that an abort flag exists, turns standard exceptions into
// an abort, and puts the progress record back as it was. Failure is reported through the caller's
// flag alone, so a caller that needs to know must supply one.
void ReadTiffStream(TPxBitmap* Bitmap, folio::TStream& Stream, int& PageCount, TIOParamsVals* Params,
                    TProgressRec& Progress, bool Preview, std::unique_ptr<TPxMask>& AlphaChannel,
                    bool UsePositionAsBase, bool IgnoreAlpha, bool IsExifThumbnail,
                    std::shared_ptr<const TTiffChain>* Chain) {
  PageCount = 0;
  // The decoding stops at the first failure, also for a caller that keeps
  // no abort flag.
  bool ownFlag = false;
  // Kept so that it can be put back after the read. A local flag stands in when there is none,
  // because the steps of the read signal each other through it.
  bool* const callersFlag = Progress.Aborting;
  if (callersFlag == nullptr) Progress.Aborting = &ownFlag;
  try {
    TTiffPageReader reader(Bitmap, Stream, PageCount, Params, Progress, Preview, AlphaChannel, UsePositionAsBase,
                           IgnoreAlpha, IsExifThumbnail, Chain);
    reader.Read();
  } catch (const std::exception&) {
    // A stream that raises, or memory that cannot be had.
    SetAborting(Progress);
  }
  // Must happen on every path: ownFlag is gone once this function returns, and the record would
  // point to it.
  Progress.Aborting = callersFlag;
  if (Params != nullptr && Params->HasInputICCProfile() && Params->InputICCProfile().IsTransforming())
    Params->InputICCProfile().FreeTransform();
}

// Counts through the normal read. Without parameters it stops after the chain, so no tag or pixel
// is read, and a stream with no TIFF header gives 0. A chain slot, if given, then serves later
// page reads of the same file.
int CountTiffPages(folio::TStream& Stream, std::shared_ptr<const TTiffChain>* Chain) {
  int count = 0;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::unique_ptr<TPxMask> alpha;
  // Offsets count from the stream's current position, so the stream must stand at the header. The
  // position is not put back afterwards.
  ReadTiffStream(nullptr, Stream, count, nullptr, progress, false, alpha, true, true, false, Chain);
  return count;
}

}  // namespace folio::imaging
