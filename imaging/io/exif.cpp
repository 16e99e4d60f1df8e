/*
 * Moves EXIF data between streams, JPEG markers and the I/O parameters by treating it as what it
 * is: a small TIFF file behind a six-byte identifier. Reading goes through the TIFF reader, mostly
 * into a separate parameter set whose EXIF fields are then copied to the caller's, with the
 * thumbnail kept in the caller's EXIF bitmap. Writing runs the TIFF writer into memory and
 * prepends the identifier on request. The functions that read a caller's stream put its position
 * back afterwards. Helpers for lenient number parsing and conditional byte swapping complete the
 * code.
 */
#include "imaging/io/exif.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <memory>
#include <vector>

#include "imaging/codecs/tiffilt.h"
#include "imaging/io/bitops.h"
#include "imaging/io/markers.h"
#include "imaging/io/orientation.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

constexpr size_t kIdentifierSize = 6;  // "Exif", 0, 0
// Bounds the header search to the first 128 KiB from the current position.
constexpr int64_t kHeaderSearch = 131072;

// The reader over Stream into Bitmap with Params; answers whether it failed.
bool ReadTiff(folio::TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, bool Thumbnail) {
  // The reader reports failure through this flag, which progress points to. The page count and the
  // alpha mask it delivers are discarded.
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::unique_ptr<TPxMask> alpha;
  int pages = 0;
  ReadTiffStream(Bitmap, Stream, pages, &Params, progress, Preview, alpha, true, true, Thumbnail);
  return aborting;
}

// The TIFF structure of an EXIF payload, after its identifier.
std::string_view ExifTiffOf(std::string_view Payload) {
  // A payload that ends with the identifier gives an empty view instead of a substr call with
  // nothing behind it.
  return Payload.size() > kIdentifierSize ? Payload.substr(kIdentifierSize) : std::string_view();
}

// Makes sure Params owns a thumbnail bitmap and clears it, so no picture from an earlier read
// survives. The reference stays valid only as long as Params keeps that bitmap.
TPxBitmap& EmptyThumbnail(TIOParamsVals& Params) {
  if (Params.EXIF_Bitmap() == nullptr) Params.SetEXIF_Bitmap(std::make_unique<TPxBitmap>());
  Params.EXIF_Bitmap()->FreeImage(true);
  return *Params.EXIF_Bitmap();
}

// Keeps the stream's position for the scope.
class TKeepPosition {
public:
  explicit TKeepPosition(folio::TStream& Stream) : fStream(Stream), fPosition(Stream.GetPosition()) {}
  // A destructor that lets an exception out ends the program, so a failing Seek is swallowed here.
  ~TKeepPosition() {
    try {
      fStream.Seek(fPosition, folio::TSeekOrigin::soBeginning);
    } catch (const std::exception&) {
      // A failed stream keeps no position to return to.
    }
  }
  TKeepPosition(const TKeepPosition&) = delete;
  TKeepPosition& operator=(const TKeepPosition&) = delete;
  int64_t Position() const { return fPosition; }

private:
  folio::TStream& fStream;
  int64_t fPosition;
};

}  // namespace

// Parses into a fresh parameter set and copies just the EXIF fields over, so the block's other
// TIFF values do not overwrite those of the main picture in Params. True means that the payload
// was recognised as an EXIF block; the outcome of the read is not part of it.
bool ExifFromBuffer(std::string_view Payload, TIOParamsVals& Params) {
  if (!IsExifBlock(Payload)) return false;
  TIOParamsVals work(Params.ImageIO());
  const std::string_view tiff = ExifTiffOf(Payload);
  TPxMemStream stream(tiff.data(), static_cast<int64_t>(tiff.size()));
  ReadTiff(stream, &EmptyThumbnail(Params), work, true, false);
  CopyExifParams(work, Params);
  Params.fEXIF_HasEXIFData = true;
  return true;
}

// The first APP1 marker with an EXIF block decides the result; later ones are not tried. Without
// such a marker the present thumbnail stays untouched, because it is cleared only once a block is
// found.
bool ReadExifThumbnail(TIOParamsVals& Params, int64_t* Weight) {
  const TPxMarkerList& markers = Params.fJPEG_MarkerList;
  for (int i = 0; i < markers.Count(); ++i) {
    const std::string& payload = markers.MarkerData(i);
    if (markers.MarkerType(i) != kMarkerAPP1 || !IsExifBlock(payload)) continue;
    const std::string_view tiff = ExifTiffOf(payload);
    TPxMemStream stream(tiff.data(), static_cast<int64_t>(tiff.size()));
    TIOParamsVals work(Params.ImageIO());
    // Indexes count from 0: EXIF keeps its main fields in the first directory and the thumbnail in
    // the second.
    work.SetImageIndex(1);
    TPxBitmap& thumbnail = EmptyThumbnail(Params);
    // A read that failed may have left part of a picture, so the bitmap is cleared before giving
    // up.
    if (ReadTiff(stream, &thumbnail, work, false, true) || thumbnail.IsEmpty()) {
      thumbnail.FreeImage(true);
      return false;
    }
    // The thumbnail is turned by the orientation stored in Params, not by one read into work.
    AdjustOrientation(thumbnail, Params.GetTIFF_Orientation());
    // Set on success alone; otherwise the caller's value stays as it was.
    if (Weight != nullptr) *Weight = work.fLoadBytes;
    return true;
  }
  return false;
}

// Builds the block in two passes over one memory stream: first a directory with the parameters and
// no picture, then, if there is a thumbnail, a second page added to it.
std::string ExifToBuffer(TIOParamsVals& Params, bool WithIdentifier) {
  folio::TMemoryStream stream;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  WriteTiffStream(stream, false, nullptr, progress, Params);
  TPxBitmap* thumbnail = Params.EXIF_Bitmap();
  if (thumbnail != nullptr && !thumbnail->IsEmpty()) {
    // The second pass has to see the TIFF structure written so far from its beginning, as it adds
    // to it.
    stream.Seek(0, folio::TSeekOrigin::soBeginning);
    // A separate parameter set keeps the thumbnail's page index and compression out of the
    // caller's Params.
    TIOParamsVals work(nullptr);
    work.SetImageIndex(1);
    work.fTIFF_Compression = ioTIFF_OLDJPEG;
    WriteTiffStream(stream, true, thumbnail, progress, work);
  }
  // The length is given explicitly because the identifier ends in two zero bytes, at which a plain
  // literal would be cut off.
  std::string buffer = WithIdentifier ? std::string("Exif\0\0", kIdentifierSize) : std::string();
  buffer += stream.DataString();
  return buffer;
}

// Replaces D's list of present tags with S's and then copies the values field by field, including
// those whose tag S lacks. A field added to the parameters has to be added here too, or
// ExifFromBuffer and ReadRawExifAndThumbnail will lose it.
void CopyExifParams(TIOParamsVals& S, TIOParamsVals& D) {
  // Walks a copy of the list, since removing tags changes the list itself.
  for (const int tag : std::vector<int>(D.EXIF_Tags())) D.RemoveEXIFTag(tag);
  for (const int tag : S.EXIF_Tags()) D.AddEXIFTag(tag);
  // S comes from a read of the block as TIFF, so its description is taken from the TIFF field.
  D.fEXIF_ImageDescription = S.fTIFF_ImageDescription;
  D.fEXIF_Make = S.fEXIF_Make;
  D.fEXIF_Model = S.fEXIF_Model;
  D.SetEXIF_Orientation(S.GetEXIF_Orientation());
  D.SetEXIF_XResolution(S.GetEXIF_XResolution());
  D.SetEXIF_YResolution(S.GetEXIF_YResolution());
  D.fEXIF_ResolutionUnit = S.fEXIF_ResolutionUnit;
  D.fEXIF_Software = S.fEXIF_Software;
  D.fEXIF_XPRating = S.fEXIF_XPRating;
  D.fEXIF_XPTitle = S.fEXIF_XPTitle;
  D.fEXIF_XPComment = S.fEXIF_XPComment;
  D.fEXIF_XPAuthor = S.fEXIF_XPAuthor;
  D.fEXIF_XPKeywords = S.fEXIF_XPKeywords;
  D.fEXIF_XPSubject = S.fEXIF_XPSubject;
  D.fEXIF_Artist = S.fEXIF_Artist;
  D.fEXIF_DateTime = S.fEXIF_DateTime;
  D.fEXIF_WhitePoint = S.fEXIF_WhitePoint;
  D.fEXIF_PrimaryChromaticities = S.fEXIF_PrimaryChromaticities;
  D.fEXIF_YCbCrCoefficients = S.fEXIF_YCbCrCoefficients;
  D.fEXIF_YCbCrPositioning = S.fEXIF_YCbCrPositioning;
  D.fEXIF_ReferenceBlackWhite = S.fEXIF_ReferenceBlackWhite;
  D.fEXIF_Copyright = S.fEXIF_Copyright;
  D.SetEXIF_ExposureTime(S.GetEXIF_ExposureTime());
  D.SetEXIF_FNumber(S.GetEXIF_FNumber());
  D.SetEXIF_ExposureProgram(S.GetEXIF_ExposureProgram());
  D.fEXIF_ISOSpeedRatings = S.fEXIF_ISOSpeedRatings;
  D.fEXIF_ExifVersion = S.fEXIF_ExifVersion;
  D.fEXIF_DateTimeOriginal = S.fEXIF_DateTimeOriginal;
  D.fEXIF_DateTimeDigitized = S.fEXIF_DateTimeDigitized;
  D.SetEXIF_CompressedBitsPerPixel(S.GetEXIF_CompressedBitsPerPixel());
  D.SetEXIF_ShutterSpeedValue(S.GetEXIF_ShutterSpeedValue());
  D.SetEXIF_ApertureValue(S.GetEXIF_ApertureValue());
  D.SetEXIF_BrightnessValue(S.GetEXIF_BrightnessValue());
  D.SetEXIF_ExposureBiasValue(S.GetEXIF_ExposureBiasValue());
  D.SetEXIF_MaxApertureValue(S.GetEXIF_MaxApertureValue());
  D.SetEXIF_SubjectDistance(S.GetEXIF_SubjectDistance());
  D.SetEXIF_MeteringMode(S.GetEXIF_MeteringMode());
  D.SetEXIF_LightSource(S.GetEXIF_LightSource());
  D.SetEXIF_Flash(S.GetEXIF_Flash());
  D.SetEXIF_FocalLength(S.GetEXIF_FocalLength());
  D.fEXIF_SubsecTime = S.fEXIF_SubsecTime;
  D.fEXIF_SubsecTimeOriginal = S.fEXIF_SubsecTimeOriginal;
  D.fEXIF_SubsecTimeDigitized = S.fEXIF_SubsecTimeDigitized;
  D.fEXIF_FlashPixVersion = S.fEXIF_FlashPixVersion;
  D.SetEXIF_ColorSpace(S.GetEXIF_ColorSpace());
  D.SetEXIF_ExifImageWidth(S.GetEXIF_ExifImageWidth());
  D.SetEXIF_ExifImageHeight(S.GetEXIF_ExifImageHeight());
  D.fEXIF_RelatedSoundFile = S.fEXIF_RelatedSoundFile;
  D.SetEXIF_FocalPlaneXResolution(S.GetEXIF_FocalPlaneXResolution());
  D.SetEXIF_FocalPlaneYResolution(S.GetEXIF_FocalPlaneYResolution());
  D.SetEXIF_FocalPlaneResolutionUnit(S.GetEXIF_FocalPlaneResolutionUnit());
  D.SetEXIF_ExposureIndex(S.GetEXIF_ExposureIndex());
  D.SetEXIF_SensingMethod(S.GetEXIF_SensingMethod());
  D.SetEXIF_FileSource(S.GetEXIF_FileSource());
  D.SetEXIF_SceneType(S.GetEXIF_SceneType());
  D.fEXIF_UserComment = S.fEXIF_UserComment;
  D.fEXIF_UserCommentCode = S.fEXIF_UserCommentCode;
  D.fEXIF_ExposureMode = S.fEXIF_ExposureMode;
  D.fEXIF_WhiteBalance = S.fEXIF_WhiteBalance;
  D.fEXIF_DigitalZoomRatio = S.fEXIF_DigitalZoomRatio;
  D.fEXIF_FocalLengthIn35mmFilm = S.fEXIF_FocalLengthIn35mmFilm;
  D.fEXIF_SceneCaptureType = S.fEXIF_SceneCaptureType;
  D.fEXIF_GainControl = S.fEXIF_GainControl;
  D.fEXIF_Contrast = S.fEXIF_Contrast;
  D.fEXIF_Saturation = S.fEXIF_Saturation;
  D.fEXIF_Sharpness = S.fEXIF_Sharpness;
  D.fEXIF_SubjectDistanceRange = S.fEXIF_SubjectDistanceRange;
  D.fEXIF_ImageUniqueID = S.fEXIF_ImageUniqueID;
  D.fEXIF_MakerNote.Assign(S.fEXIF_MakerNote);
  // The GPS fields, each into its own.
  D.fEXIF_GPSVersionID = S.fEXIF_GPSVersionID;
  D.fEXIF_GPSLatitudeRef = S.fEXIF_GPSLatitudeRef;
  D.fEXIF_GPSLatitudeDegrees = S.fEXIF_GPSLatitudeDegrees;
  D.fEXIF_GPSLatitudeMinutes = S.fEXIF_GPSLatitudeMinutes;
  D.fEXIF_GPSLatitudeSeconds = S.fEXIF_GPSLatitudeSeconds;
  D.fEXIF_GPSLongitudeRef = S.fEXIF_GPSLongitudeRef;
  D.fEXIF_GPSLongitudeDegrees = S.fEXIF_GPSLongitudeDegrees;
  D.fEXIF_GPSLongitudeMinutes = S.fEXIF_GPSLongitudeMinutes;
  D.fEXIF_GPSLongitudeSeconds = S.fEXIF_GPSLongitudeSeconds;
  D.fEXIF_GPSAltitudeRef = S.fEXIF_GPSAltitudeRef;
  D.fEXIF_GPSAltitude = S.fEXIF_GPSAltitude;
  D.fEXIF_GPSTimeStampHour = S.fEXIF_GPSTimeStampHour;
  D.fEXIF_GPSTimeStampMinute = S.fEXIF_GPSTimeStampMinute;
  D.fEXIF_GPSTimeStampSecond = S.fEXIF_GPSTimeStampSecond;
  D.fEXIF_GPSSatellites = S.fEXIF_GPSSatellites;
  D.fEXIF_GPSStatus = S.fEXIF_GPSStatus;
  D.fEXIF_GPSMeasureMode = S.fEXIF_GPSMeasureMode;
  D.fEXIF_GPSDOP = S.fEXIF_GPSDOP;
  D.fEXIF_GPSSpeedRef = S.fEXIF_GPSSpeedRef;
  D.fEXIF_GPSSpeed = S.fEXIF_GPSSpeed;
  D.fEXIF_GPSTrackRef = S.fEXIF_GPSTrackRef;
  D.fEXIF_GPSTrack = S.fEXIF_GPSTrack;
  D.fEXIF_GPSImgDirectionRef = S.fEXIF_GPSImgDirectionRef;
  D.fEXIF_GPSImgDirection = S.fEXIF_GPSImgDirection;
  D.fEXIF_GPSMapDatum = S.fEXIF_GPSMapDatum;
  D.fEXIF_GPSDestLatitudeRef = S.fEXIF_GPSDestLatitudeRef;
  D.fEXIF_GPSDestLatitudeDegrees = S.fEXIF_GPSDestLatitudeDegrees;
  D.fEXIF_GPSDestLatitudeMinutes = S.fEXIF_GPSDestLatitudeMinutes;
  D.fEXIF_GPSDestLatitudeSeconds = S.fEXIF_GPSDestLatitudeSeconds;
  D.fEXIF_GPSDestLongitudeRef = S.fEXIF_GPSDestLongitudeRef;
  D.fEXIF_GPSDestLongitudeDegrees = S.fEXIF_GPSDestLongitudeDegrees;
  D.fEXIF_GPSDestLongitudeMinutes = S.fEXIF_GPSDestLongitudeMinutes;
  D.fEXIF_GPSDestLongitudeSeconds = S.fEXIF_GPSDestLongitudeSeconds;
  D.fEXIF_GPSDestBearingRef = S.fEXIF_GPSDestBearingRef;
  D.fEXIF_GPSDestBearing = S.fEXIF_GPSDestBearing;
  D.fEXIF_GPSDestDistanceRef = S.fEXIF_GPSDestDistanceRef;
  D.fEXIF_GPSDestDistance = S.fEXIF_GPSDestDistance;
  D.fEXIF_GPSDateStamp = S.fEXIF_GPSDateStamp;
}

// Reads straight into Params without a separate set in between, so what the reader stores goes
// directly to the caller. The result is true whether or not the read succeeded.
bool ReadExifFromTiffStream(folio::TStream& Stream, TIOParamsVals& Params) {
  const TKeepPosition keep(Stream);
  ReadTiff(Stream, &EmptyThumbnail(Params), Params, true, false);
  return true;
}

// Tries each byte offset for a TIFF header and returns the first match, counted from the current
// position, or -1. The bytes 49 49 2A 00 08 00 00 00 match in a stream longer than 8 bytes:
// little-endian, magic 42, first directory at 8.
int64_t FindTiffHeaderInStream(folio::TStream& Stream) {
  const TKeepPosition keep(Stream);
  const int64_t size = Stream.GetSize();
  // A position at or past the end clamps to an empty buffer, and the loop below then finds
  // nothing.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::clamp<int64_t>(size - keep.Position(), 0, kHeaderSearch)));
  // Shrinks the buffer to what was actually read, so the search never looks at filler zeros; a
  // negative result counts as no bytes.
  bytes.resize(
      static_cast<size_t>(std::max<int64_t>(Stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())), 0)));
  // A header takes eight bytes, so the last offset tried is the one with exactly eight left.
  for (size_t i = 0; i + 8 <= bytes.size(); ++i) {
    const uint8_t* p = bytes.data() + i;
    // Both order marks consist of two equal bytes, so they read the same in either byte order; the
    // order matters from the next field on.
    const uint16_t order = folio::LoadLE16(p);
    if (order != 0x4949 && order != 0x4D4D) continue;
    const bool big = order == 0x4D4D;
    const uint16_t magic = folio::Load16(p + 2, big);
    const uint32_t first = folio::Load32(p + 4, big);
    // The offset as stored (the search does not look past it).
    if (first < size && (magic == 42 || magic == 0x4F52 || magic == 0x5352)) return static_cast<int64_t>(i);
  }
  return -1;
}

// Reads the stream three times: once for the EXIF fields and once each for the first two pages as
// candidate thumbnails. The fields are copied to Params before the page reads, so whatever those
// store in work does not reach the caller.
bool ReadRawExifAndThumbnail(folio::TStream& Stream, TIOParamsVals& Params) {
  const TKeepPosition keep(Stream);
  TIOParamsVals work(Params.ImageIO());
  TPxBitmap first;
  TPxBitmap second;
  ReadTiff(Stream, &EmptyThumbnail(Params), work, true, false);
  CopyExifParams(work, Params);
  Params.fEXIF_HasEXIFData = true;
  // Pages wider or higher than a thumbnail are refused and stay empty.
  work.SetImageIndex(0);
  // The previous read moved the stream, and each read has to start at the beginning of the TIFF
  // structure.
  Stream.Seek(keep.Position(), folio::TSeekOrigin::soBeginning);
  // Dropping a failed picture makes it count as width 0 in the choice below.
  if (ReadTiff(Stream, &first, work, false, true)) first.FreeImage(true);
  work.SetImageIndex(1);
  Stream.Seek(keep.Position(), folio::TSeekOrigin::soBeginning);
  if (ReadTiff(Stream, &second, work, false, true)) second.FreeImage(true);
  const int a = first.IsEmpty() ? 0 : first.GetWidth();
  const int b = second.IsEmpty() ? 0 : second.GetWidth();
  // The narrower of the two pages is preferred, and an empty one has width 0 and is passed over.
  // Widths 160 and 640 choose the first page, 0 and 640 the second. A page that is all black is
  // not taken.
  if (a > 0 && (a < b || b == 0) && !first.IsAllBlack()) {
    Params.EXIF_Bitmap()->Assign(first);
  } else if (b > 0 && (b < a || a == 0) && !second.IsAllBlack()) {
    Params.EXIF_Bitmap()->Assign(second);
  }
  return true;
}

// Parses Text as it stands and, if that fails, once more with the first comma turned into a point.
// "1,5" stops at the comma, is retried as "1.5" and gives 1.5; "1,234.5" becomes "1.234.5", still
// fails and gives Default.
long double TextToFloatDef(const std::string& Text, long double Default) {
  const auto convert = [](std::string text, long double& value) {
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    // Empty or blank text has no first character to keep and counts as a failure.
    if (first == std::string::npos) return false;
    text = text.substr(first, last - first + 1);
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // std::from_chars does not accept a leading plus sign, so it is skipped here.
    if (begin != end && *begin == '+') ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // The whole text has to be consumed; "12abc" is refused, not read as 12.
    return error == std::errc{} && stop == end;
  };
  long double value = 0;
  if (convert(Text, value)) return value;
  std::string other = Text;
  if (const size_t comma = other.find(','); comma != std::string::npos) {
    other[comma] = '.';
  } else if (const size_t dot = other.find('.'); dot != std::string::npos) {
    other[dot] = ',';
  }
  return convert(other, value) ? value : Default;
}

// Lets a caller handle both byte orders with one expression: 0x1234 becomes 0x3412 when Swap is
// set and passes through otherwise.
uint16_t ByteSwap16If(uint16_t Value, bool Swap) { return Swap ? ByteSwap16(Value) : Value; }

uint32_t ByteSwap32If(uint32_t Value, bool Swap) { return Swap ? ByteSwap32(Value) : Value; }

}  // namespace folio::imaging
