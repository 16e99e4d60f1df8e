// The TIFF writer as EXIF blocks use it: a little-endian TIFF structure of
// the first directory with the EXIF and GPS directories, and a second
// directory that holds a thumbnail as an old-style JPEG image.
#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/io/icc.h"
#include "imaging/io/numutils.h"
#include "platform/ByteOrder.h"
#include "platform/Codepage.h"

namespace folio::imaging {
namespace {

// Serialises image metadata, and optionally one picture as JPEG data, into a TIFF directory that
// is either the first of a new structure or linked into an existing chain. WriteTiffStream drives
// it: a directory writer collects entries in memory while values too large for an entry go
// straight to the stream, and the directory block follows once all offsets are known. The EXIF and
// GPS directories are written in full by writers of their own before the outer directory records
// their offsets. All writers share one stream and one base position, from which every offset
// counts. Failed writes do not stop the sequence; they only mark the progress record as aborting.
const std::string kUnicodeCode("UNICODE\0", 8);
// The explicit length keeps the trailing NULs, which construction from a plain C string would
// drop; the code must be 8 bytes long to match.
const std::string kAsciiCode("ASCII\0\0\0", 8);

// The EXIF types whose values may be negative.
bool IsSignedRational(int Tag) { return Tag == 37377 || Tag == 37379 || Tag == 37380; }

// One directory being collected; values that do not fit in an entry are
// written at once, each at an even position.
class TDirectoryWriter {
public:
  // The stream, the progress record and the filter list are held by reference or pointer, so they
  // must outlive the writer. A null filter lists every tag.
  TDirectoryWriter(folio::TStream& Stream, int64_t Base, TProgressRec& Progress, const std::vector<int>* Filter)
      : fStream(Stream), fBase(Base), fProgress(Progress), fFilter(Filter) {}

  // The list is consulted only by methods called with Filtered set to true; all other entries are
  // written whatever it holds.
  bool Listed(int Tag) const {
    return fFilter == nullptr || std::find(fFilter->begin(), fFilter->end(), Tag) != fFilter->end();
  }

  void Long(int Tag, uint32_t Value) { Inline(Tag, kTiffLong, 1, Value); }
  void Short(int Tag, int Value, bool Filtered = false) {
    if (Filtered && !Listed(Tag)) return;
    Inline(Tag, kTiffShort, 1, static_cast<uint16_t>(Value));
  }
  void Byte(int Tag, int Value) { Inline(Tag, kTiffByte, 1, static_cast<uint8_t>(Value)); }
  void UndefinedByte(int Tag, int Value, bool Filtered) {
    if (Filtered && !Listed(Tag)) return;
    Inline(Tag, kTiffUndefined, 1, static_cast<uint8_t>(Value));
  }
  // Bytes as they are (no NUL added), in the entry when they fit; the
  // count is in values of Type (whole ones: the caller pads the bytes).
  void Bytes(int Tag, int Type, const std::string& Value) {
    // The count is in units of Type, so 8 bytes of a 4-byte type give a count of 2.
    const auto count = static_cast<uint32_t>(Value.size() / static_cast<size_t>(TiffTypeSize(Type)));
    if (Value.size() <= 4) {
      // Zero filling gives defined bytes after a short value. Loading the field as little-endian
      // and storing it the same way in WriteDirectory puts the bytes back in their original order.
      uint8_t field[4] = {};
      std::memcpy(field, Value.data(), Value.size());
      Inline(Tag, Type, count, folio::LoadLE32(field));
    } else {
      OutOfLine(Tag, Type, count, Value);
    }
  }
  void ShortText(int Tag, const std::string& Value) { Bytes(Tag, kTiffAscii, Value); }
  void ShortBytes(int Tag, const std::string& Value) { Bytes(Tag, kTiffByte, Value); }
  // A text of more than 4 bytes with its NUL; shorter texts in the entry.
  void Text(int Tag, const std::string& Value) {
    if (Value.empty()) return;
    if (Value.size() <= 4) {
      ShortText(Tag, Value);
    } else {
      OutOfLine(Tag, kTiffAscii, static_cast<uint32_t>(Value.size() + 1), Value + '\0');
    }
  }
  void Rational(int Tag, double Value, bool Filtered = false) {
    if (Filtered && !Listed(Tag)) return;
    Rationals(Tag, {Value});
  }
  // Each value takes 8 bytes, numerator first, so even a single one cannot fit in an entry and
  // goes out of line; three values make 24 bytes with a count of 3. The cast to unsigned keeps the
  // bit pattern of a negative numerator, and the signed type chosen by tag makes a reader see it
  // as negative.
  void Rationals(int Tag, const std::vector<double>& Values) {
    std::string bytes;
    for (const double value : Values) {
      int numerator = 0;
      int denominator = 1;
      FloatToRational(numerator, denominator, value, 5e-9);
      uint8_t pair[8];
      folio::StoreLE32(pair, static_cast<uint32_t>(numerator));
      folio::StoreLE32(pair + 4, static_cast<uint32_t>(denominator));
      bytes.append(reinterpret_cast<const char*>(pair), 8);
    }
    OutOfLine(Tag, IsSignedRational(Tag) ? kTiffSRational : kTiffRational, static_cast<uint32_t>(Values.size()), bytes);
  }
  void Shorts(int Tag, const std::vector<int>& Values) {
    if (Values.size() <= 2) {
      uint32_t field = 0;
      // The first value takes the low 16 bits, which come first in a little-endian file: {100,
      // 200} becomes 0x00C80064. The inner cast to 16 bits stops a negative value from spreading
      // into its neighbour's half.
      for (size_t i = 0; i < Values.size(); ++i) field |= uint32_t{static_cast<uint16_t>(Values[i])} << (16 * i);
      Inline(Tag, kTiffShort, static_cast<uint32_t>(Values.size()), field);
      return;
    }
    std::string bytes;
    for (const int value : Values) {
      uint8_t word[2];
      folio::StoreLE16(word, static_cast<uint16_t>(value));
      bytes.append(reinterpret_cast<const char*>(word), 2);
    }
    OutOfLine(Tag, kTiffShort, static_cast<uint32_t>(Values.size()), bytes);
  }
  // UTF-16LE units and a 2-byte NUL (the Windows XP tags).
  void WideText(int Tag, const std::u16string& Value) {
    // An empty text leaves no entry at all. One unit and the NUL make 4 bytes and stay in the
    // entry; two units make 6 and go out of line. The count is in bytes and includes the NUL.
    if (Value.empty()) return;
    std::string bytes;
    for (const char16_t unit : Value) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    bytes.append(2, '\0');
    Bytes(Tag, kTiffByte, bytes);
  }
  void Undefined(int Tag, const std::string& Value) { Bytes(Tag, kTiffUndefined, Value); }
  // An entry whose value a writer puts at the (even) stream position.
  template <typename TWrite>
  void Written(int Tag, int Type, TWrite&& Write) {
    // The position is taken after the padding and before the callback runs, so the entry points at
    // the first byte written. The entry always holds an offset, so this suits only values longer
    // than the 4 bytes an entry can hold itself.
    MakeEven();
    const int64_t at = fStream.GetPosition();
    const int64_t count = Write(fStream);
    // A callback that reports nothing written leaves no entry, so the directory never points at an
    // empty value.
    if (count > 0)
      fEntries.push_back(
          {static_cast<uint16_t>(Tag), static_cast<uint16_t>(Type), static_cast<uint32_t>(count), Offset(at)});
  }

  void MakeEven() {
    // Evenness is measured from the base, not from the start of the stream: with a base of 6 and a
    // position of 13 the distance is 7, so one zero byte is added.
    if ((fStream.GetPosition() - fBase) % 2 != 0) Put(std::string(1, '\0'));
  }
  // Offsets in the file are 32 bits wide, so a position must lie less than 4 GB past the base.
  uint32_t Offset(int64_t Position) const { return static_cast<uint32_t>(Position - fBase); }
  void Put(const std::string& Bytes) {
    // A short write raises the abort flag and returns normally, so callers go on writing and the
    // caller of the whole operation has to look at the progress record.
    if (fStream.Write(Bytes.data(), static_cast<int64_t>(Bytes.size())) != static_cast<int64_t>(Bytes.size()))
      SetAborting(fProgress);
  }
  void Put32(uint32_t Value) {
    uint8_t bytes[4];
    folio::StoreLE32(bytes, Value);
    Put(std::string(reinterpret_cast<const char*>(bytes), 4));
  }

  // Writes the directory at the next even position: its count, the entries
  // sorted by tag and the next-directory offset. Answers its offset.
  uint32_t WriteDirectory(uint32_t Next) {
    // TIFF requires ascending tags, and the callers add entries in whatever order suits them, so
    // the sort here is what keeps the rule. The entries are not cleared afterwards; use a new
    // writer for each directory.
    std::sort(fEntries.begin(), fEntries.end(), [](const TTIFFTAG& A, const TTIFFTAG& B) { return A.IdTag < B.IdTag; });
    MakeEven();
    const uint32_t at = Offset(fStream.GetPosition());
    // A 2-byte count, 12 bytes an entry and a 4-byte link: three entries make 42 bytes. Building
    // the whole block first lets it go out in one write.
    std::string block(2 + 12 * fEntries.size() + 4, '\0');
    folio::StoreLE16(block.data(), static_cast<uint16_t>(fEntries.size()));
    for (size_t i = 0; i < fEntries.size(); ++i) {
      char* e = block.data() + 2 + 12 * i;
      folio::StoreLE16(e, fEntries[i].IdTag);
      folio::StoreLE16(e + 2, fEntries[i].DataType);
      folio::StoreLE32(e + 4, fEntries[i].DataNum);
      folio::StoreLE32(e + 8, fEntries[i].DataPos);
    }
    folio::StoreLE32(block.data() + block.size() - 4, Next);
    Put(block);
    return at;
  }

private:
  // Field is the entry's last four bytes read as a little-endian number, so a value shorter than 4
  // bytes must sit in the low end.
  void Inline(int Tag, int Type, uint32_t Count, uint32_t Field) {
    fEntries.push_back({static_cast<uint16_t>(Tag), static_cast<uint16_t>(Type), Count, Field});
  }
  void OutOfLine(int Tag, int Type, uint32_t Count, const std::string& Bytes) {
    MakeEven();
    // The offset must be read after the padding and before the bytes are written, or the entry
    // would point beside its value.
    const uint32_t at = Offset(fStream.GetPosition());
    Put(Bytes);
    fEntries.push_back({static_cast<uint16_t>(Tag), static_cast<uint16_t>(Type), Count, at});
  }

  folio::TStream& fStream;
  // Stream position of the TIFF header. Nested writers must be given the same base, because their
  // offsets end up in entries of the outer directory.
  int64_t fBase;
  TProgressRec& fProgress;
  const std::vector<int>* fFilter;
  // Kept in memory until WriteDirectory, which is why values, nested directories and picture data
  // can be written to the stream in between.
  std::vector<TTIFFTAG> fEntries;
};

// The user comment's value: its 8-byte code, then the text as the code
// says (UTF-16 with a 2-byte NUL, or code-page text with a NUL); empty for a
// code it has no form for.
std::string UserCommentValue(const TIOParamsVals& P) {
  // A missing code is taken as Unicode. The text "Hi" then gives 8 + 4 + 2 = 14 bytes, against 8 +
  // 2 + 1 = 11 with the ASCII code when each character converts to one byte.
  const std::string code = P.fEXIF_UserCommentCode.empty() ? kUnicodeCode : P.fEXIF_UserCommentCode;
  std::string value = code;
  if (code == kUnicodeCode) {
    for (const char16_t unit : P.fEXIF_UserComment) {
      value += static_cast<char>(unit & 0xFF);
      value += static_cast<char>(unit >> 8);
    }
    value.append(2, '\0');
  } else if (code == kAsciiCode) {
    value += folio::WideToAnsiLossy(P.fEXIF_UserComment);
    value += '\0';
  } else {
    value.clear();
  }
  return value;
}

uint32_t WriteExifDirectory(folio::TStream& Stream, int64_t Base, TProgressRec& Progress, TIOParamsVals& P) {
  // Fields passed with true are written only if their tag is in the record's list, since their
  // value alone does not tell whether they were set. The other fields carry their own sign of
  // absence, such as an empty text or -1.
  TDirectoryWriter d(Stream, Base, Progress, &P.EXIF_Tags());
  d.Rational(33434, P.GetEXIF_ExposureTime(), true);
  d.Rational(33437, P.GetEXIF_FNumber(), true);
  d.Short(34850, P.GetEXIF_ExposureProgram(), true);
  // A second speed that is not 0 brings both into one entry of two values; otherwise the first is
  // written alone, and two zeros write nothing.
  if (P.fEXIF_ISOSpeedRatings[1] != 0) {
    d.Shorts(34855, {P.fEXIF_ISOSpeedRatings[0], P.fEXIF_ISOSpeedRatings[1]});
  } else if (P.fEXIF_ISOSpeedRatings[0] != 0) {
    d.Short(34855, P.fEXIF_ISOSpeedRatings[0]);
  }
  d.ShortText(36864, P.fEXIF_ExifVersion);
  d.Text(36867, P.fEXIF_DateTimeOriginal);
  d.Text(36868, P.fEXIF_DateTimeDigitized);
  d.Rational(37122, P.GetEXIF_CompressedBitsPerPixel(), true);
  d.Rational(37377, P.GetEXIF_ShutterSpeedValue(), true);
  d.Rational(37378, P.GetEXIF_ApertureValue(), true);
  d.Rational(37379, P.GetEXIF_BrightnessValue(), true);
  d.Rational(37380, P.GetEXIF_ExposureBiasValue(), true);
  d.Rational(37381, P.GetEXIF_MaxApertureValue(), true);
  d.Rational(37382, P.GetEXIF_SubjectDistance(), true);
  d.Short(37383, P.GetEXIF_MeteringMode(), true);
  d.Short(37384, P.GetEXIF_LightSource(), true);
  d.Short(37385, P.GetEXIF_Flash(), true);
  d.Rational(37386, P.GetEXIF_FocalLength(), true);
  d.Text(37520, P.fEXIF_SubsecTime);
  d.Text(37521, P.fEXIF_SubsecTimeOriginal);
  d.Text(37522, P.fEXIF_SubsecTimeDigitized);
  if (!P.fEXIF_FlashPixVersion.empty()) d.ShortText(40960, P.fEXIF_FlashPixVersion);
  d.Short(40961, P.GetEXIF_ColorSpace(), true);
  d.Short(40962, P.GetEXIF_ExifImageWidth(), true);
  d.Short(40963, P.GetEXIF_ExifImageHeight(), true);
  d.Text(40964, P.fEXIF_RelatedSoundFile);
  d.Rational(41486, P.GetEXIF_FocalPlaneXResolution(), true);
  d.Rational(41487, P.GetEXIF_FocalPlaneYResolution(), true);
  d.Short(41488, P.GetEXIF_FocalPlaneResolutionUnit(), true);
  d.Rational(41493, P.GetEXIF_ExposureIndex(), true);
  d.Short(41495, P.GetEXIF_SensingMethod(), true);
  d.UndefinedByte(41728, P.GetEXIF_FileSource(), true);
  d.UndefinedByte(41729, P.GetEXIF_SceneType(), true);
  // From here on -1 means unset, so a 0 is a real value and is written.
  if (P.fEXIF_ExposureMode != -1) d.Short(41986, P.fEXIF_ExposureMode);
  if (P.fEXIF_WhiteBalance != -1) d.Short(41987, P.fEXIF_WhiteBalance);
  if (P.fEXIF_DigitalZoomRatio != -1) d.Rational(41988, P.fEXIF_DigitalZoomRatio);
  const int shorts[7] = {P.fEXIF_FocalLengthIn35mmFilm,
                         P.fEXIF_SceneCaptureType,
                         P.fEXIF_GainControl,
                         P.fEXIF_Contrast,
                         P.fEXIF_Saturation,
                         P.fEXIF_Sharpness,
                         P.fEXIF_SubjectDistanceRange};
  // Paired by index with the values above; a new field needs its place in both arrays and in the
  // loop's bound.
  const int shortTags[7] = {41989, 41990, 41991, 41992, 41993, 41994, 41996};
  for (int i = 0; i < 7; ++i) {
    if (shorts[i] != -1) d.Short(shortTags[i], shorts[i]);
  }
  d.Text(42016, P.fEXIF_ImageUniqueID);
  if (!P.fEXIF_UserComment.empty() && P.fEXIF_UserCommentCode.size() == 8) {
    const std::string comment = UserCommentValue(P);
    // An empty result means the code is neither of the two known ones, and the comment is then
    // left out instead of being written in an unknown form.
    if (!comment.empty()) d.Undefined(37510, comment);
  }
  if (P.fEXIF_MakerNote.Data().GetSize() >= 13) {
    d.Written(37500, kTiffUndefined, [&](folio::TStream& Out) { return P.fEXIF_MakerNote.WriteToStream(Out); });
  }
  const uint32_t at = d.WriteDirectory(0);
  d.Put32(at);
  return at;
}

// Whether any GPS field holds something: many cameras write a position
// without the version tag, and gating the directory on the version alone
// would drop the position. An altitude reference of "0" (above sea level) is
// what the reader gives when the tag is absent, so it alone is nothing.
bool HasGpsData(const TIOParamsVals& P) {
  // These lists have to follow WriteGpsDirectory: a field written there but missing here would be
  // lost whenever it is the only GPS value in the record.
  const std::string* texts[] = {&P.fEXIF_GPSVersionID,      &P.fEXIF_GPSLatitudeRef,     &P.fEXIF_GPSLongitudeRef,
                                &P.fEXIF_GPSSatellites,     &P.fEXIF_GPSStatus,          &P.fEXIF_GPSMeasureMode,
                                &P.fEXIF_GPSSpeedRef,       &P.fEXIF_GPSTrackRef,        &P.fEXIF_GPSImgDirectionRef,
                                &P.fEXIF_GPSMapDatum,       &P.fEXIF_GPSDestLatitudeRef, &P.fEXIF_GPSDestLongitudeRef,
                                &P.fEXIF_GPSDestBearingRef, &P.fEXIF_GPSDestDistanceRef, &P.fEXIF_GPSDateStamp};
  const double numbers[] = {P.fEXIF_GPSLatitudeDegrees,
                            P.fEXIF_GPSLatitudeMinutes,
                            P.fEXIF_GPSLatitudeSeconds,
                            P.fEXIF_GPSLongitudeDegrees,
                            P.fEXIF_GPSLongitudeMinutes,
                            P.fEXIF_GPSLongitudeSeconds,
                            P.fEXIF_GPSAltitude,
                            P.fEXIF_GPSTimeStampHour,
                            P.fEXIF_GPSTimeStampMinute,
                            P.fEXIF_GPSTimeStampSecond,
                            P.fEXIF_GPSDOP,
                            P.fEXIF_GPSSpeed,
                            P.fEXIF_GPSTrack,
                            P.fEXIF_GPSImgDirection,
                            P.fEXIF_GPSDestLatitudeDegrees,
                            P.fEXIF_GPSDestLatitudeMinutes,
                            P.fEXIF_GPSDestLatitudeSeconds,
                            P.fEXIF_GPSDestLongitudeDegrees,
                            P.fEXIF_GPSDestLongitudeMinutes,
                            P.fEXIF_GPSDestLongitudeSeconds,
                            P.fEXIF_GPSDestBearing,
                            P.fEXIF_GPSDestDistance};
  if (std::any_of(std::begin(texts), std::end(texts), [](const std::string* t) { return !t->empty(); })) return true;
  if (std::any_of(std::begin(numbers), std::end(numbers), [](double v) { return v != 0; })) return true;
  return !P.fEXIF_GPSAltitudeRef.empty() && P.fEXIF_GPSAltitudeRef != "0";
}

uint32_t WriteGpsDirectory(folio::TStream& Stream, int64_t Base, TProgressRec& Progress, TIOParamsVals& P) {
  TDirectoryWriter d(Stream, Base, Progress, nullptr);
  // Only what the record holds is written: a field the camera never wrote
  // reads back as an empty text or 0, and writing it would claim a speed of
  // 0, a destination at 0 degrees or a made-up version. A value that can
  // truly be 0 is written whenever its reference (or date) is there.
  const auto text = [&](int Tag, const std::string& Value) {
    if (!Value.empty()) d.ShortText(Tag, Value);
  };
  // A speed of 0 with a reference is written, and a speed of 0 without one is skipped; a value
  // other than 0 is written either way.
  const auto number = [&](int Tag, double Value, const std::string& Reference) {
    if (Value != 0 || !Reference.empty()) d.Rational(Tag, Value);
  };
  // The three parts stand or fall together, so 0, 0, 0 with a latitude reference still gives a
  // full entry on the equator.
  const auto triple = [&](int Tag, double A, double B, double C, const std::string& Reference) {
    if (A != 0 || B != 0 || C != 0 || !Reference.empty()) d.Rationals(Tag, {A, B, C});
  };
  if (!P.fEXIF_GPSVersionID.empty()) d.ShortBytes(0, ParseVersionBytes(P.fEXIF_GPSVersionID));
  text(1, P.fEXIF_GPSLatitudeRef);
  triple(2, P.fEXIF_GPSLatitudeDegrees, P.fEXIF_GPSLatitudeMinutes, P.fEXIF_GPSLatitudeSeconds, P.fEXIF_GPSLatitudeRef);
  text(3, P.fEXIF_GPSLongitudeRef);
  triple(4, P.fEXIF_GPSLongitudeDegrees, P.fEXIF_GPSLongitudeMinutes, P.fEXIF_GPSLongitudeSeconds,
         P.fEXIF_GPSLongitudeRef);
  int altitudeRef = 0;
  // std::stoi throws on an empty or non-numeric text, which is ordinary input here, so the
  // exception is turned into reference 0.
  try {
    altitudeRef = std::stoi(P.fEXIF_GPSAltitudeRef);
  } catch (const std::exception&) {
    altitudeRef = 0;
  }
  // The reader gives "0" for an absent reference, so the altitude decides.
  if (P.fEXIF_GPSAltitude != 0 || altitudeRef != 0) {
    d.Byte(5, altitudeRef);
    d.Rational(6, P.fEXIF_GPSAltitude);
  }
  // Midnight is 0, 0, 0, so the date stamp serves as the sign that the time was really given.
  triple(7, P.fEXIF_GPSTimeStampHour, P.fEXIF_GPSTimeStampMinute, P.fEXIF_GPSTimeStampSecond, P.fEXIF_GPSDateStamp);
  d.Text(8, P.fEXIF_GPSSatellites);
  text(9, P.fEXIF_GPSStatus);
  text(10, P.fEXIF_GPSMeasureMode);
  number(11, P.fEXIF_GPSDOP, P.fEXIF_GPSMeasureMode);
  text(12, P.fEXIF_GPSSpeedRef);
  number(13, P.fEXIF_GPSSpeed, P.fEXIF_GPSSpeedRef);
  text(14, P.fEXIF_GPSTrackRef);
  number(15, P.fEXIF_GPSTrack, P.fEXIF_GPSTrackRef);
  text(16, P.fEXIF_GPSImgDirectionRef);
  number(17, P.fEXIF_GPSImgDirection, P.fEXIF_GPSImgDirectionRef);
  d.Text(18, P.fEXIF_GPSMapDatum);
  text(19, P.fEXIF_GPSDestLatitudeRef);
  triple(20, P.fEXIF_GPSDestLatitudeDegrees, P.fEXIF_GPSDestLatitudeMinutes, P.fEXIF_GPSDestLatitudeSeconds,
         P.fEXIF_GPSDestLatitudeRef);
  text(21, P.fEXIF_GPSDestLongitudeRef);
  triple(22, P.fEXIF_GPSDestLongitudeDegrees, P.fEXIF_GPSDestLongitudeMinutes, P.fEXIF_GPSDestLongitudeSeconds,
         P.fEXIF_GPSDestLongitudeRef);
  text(23, P.fEXIF_GPSDestBearingRef);
  number(24, P.fEXIF_GPSDestBearing, P.fEXIF_GPSDestBearingRef);
  text(25, P.fEXIF_GPSDestDistanceRef);
  number(26, P.fEXIF_GPSDestDistance, P.fEXIF_GPSDestDistanceRef);
  d.Text(29, P.fEXIF_GPSDateStamp);
  const uint32_t at = d.WriteDirectory(0);
  d.Put32(at);
  return at;
}

// The entries of a directory's first part: the IFD0 fields with EXIF data,
// or the description and resolution without.
void FirstEntries(TDirectoryWriter& d, folio::TStream& Stream, int64_t Base, TProgressRec& Progress, TIOParamsVals& P) {
  if (!P.fEXIF_HasEXIFData) {
    d.Text(270, P.fTIFF_ImageDescription);
    d.Rational(282, P.GetDpiX());
    d.Rational(283, P.GetDpiY());
    // Unit 2 is the inch in TIFF, matching the dots per inch written just above.
    d.Short(296, 2);
    return;
  }
  d.Text(270, P.fEXIF_ImageDescription);
  if (P.GetEXIF_XResolution() != 0) d.Rational(282, P.GetEXIF_XResolution());
  if (P.GetEXIF_YResolution() != 0) d.Rational(283, P.GetEXIF_YResolution());
  d.Short(274, P.GetTIFF_Orientation());
  d.Short(296, 2);
  d.Text(305, P.fEXIF_Software);
  // A rating of 0 is kept; a negative one means there is none.
  if (P.fEXIF_XPRating >= 0) d.Short(18246, P.fEXIF_XPRating);
  const std::u16string* xp[5] = {&P.fEXIF_XPTitle, &P.fEXIF_XPComment, &P.fEXIF_XPAuthor, &P.fEXIF_XPKeywords,
                                 &P.fEXIF_XPSubject};
  // The tag comes from the position in the array, title at 40091 up to subject at 40095, so the
  // order of the pointers must not change.
  for (int i = 0; i < 5; ++i) d.WideText(40091 + i, *xp[i]);
  d.Text(315, P.fEXIF_Artist);
  d.Text(271, P.fEXIF_Make);
  d.Text(272, P.fEXIF_Model);
  d.Text(306, P.fEXIF_DateTime);
  const auto any = [](const auto& Values) {
    // One component other than -1 is enough to write the whole group; a component of 0 counts as
    // set.
    return std::any_of(Values.begin(), Values.end(), [](double v) { return v != -1; });
  };
  if (any(P.fEXIF_WhitePoint)) d.Rationals(318, {P.fEXIF_WhitePoint.begin(), P.fEXIF_WhitePoint.end()});
  if (P.fEXIF_YCbCrPositioning != 0 && P.fEXIF_YCbCrPositioning != -1) d.Short(531, P.fEXIF_YCbCrPositioning);
  if (any(P.fEXIF_PrimaryChromaticities))
    d.Rationals(319, {P.fEXIF_PrimaryChromaticities.begin(), P.fEXIF_PrimaryChromaticities.end()});
  if (any(P.fEXIF_YCbCrCoefficients))
    d.Rationals(529, {P.fEXIF_YCbCrCoefficients.begin(), P.fEXIF_YCbCrCoefficients.end()});
  if (any(P.fEXIF_ReferenceBlackWhite))
    d.Rationals(532, {P.fEXIF_ReferenceBlackWhite.begin(), P.fEXIF_ReferenceBlackWhite.end()});
  d.Text(33432, P.fEXIF_Copyright);
  // The argument is evaluated first, so the EXIF directory is complete in the stream before this
  // entry is recorded. The GPS directory below works the same way.
  d.Long(34665, WriteExifDirectory(Stream, Base, Progress, P));
  if (HasGpsData(P)) d.Long(34853, WriteGpsDirectory(Stream, Base, Progress, P));
}

// The entries of the image of an inserted directory: an old-style JPEG strip.
void PictureEntries(TDirectoryWriter& d, folio::TStream& Stream, TPxBitmap& Bitmap, TProgressRec& Progress,
                    TIOParamsVals& P) {
  TPxBitmap rgb;
  TPxBitmap* image = &Bitmap;
  if (Bitmap.GetPixelFormat() == px1g) {
    // One-bit images are converted in a copy, which leaves the caller's bitmap as it was; from
    // here on only image may be used.
    rgb.Assign(Bitmap);
    rgb.SetPixelFormat(px24RGB);
    image = &rgb;
  }
  // The photometric value and the colour space handed to the JPEG encoder must describe the same
  // data. The starting value 6 is YCbCr and stands for that case; YCbCrK is encoded as RGB
  // instead, so both variables change there.
  int photometric = 6;
  TIOJPEGColorspace jpegSpace = P.fTIFF_JPEGColorSpace;
  switch (P.fTIFF_JPEGColorSpace) {
    case ioJPEG_RGB:
      photometric = 2;
      break;
    case ioJPEG_YCbCrK:
      photometric = 2;
      jpegSpace = ioJPEG_RGB;
      break;
    case ioJPEG_GRAYLEV:
      photometric = 1;
      break;
    case ioJPEG_CMYK:
      photometric = 5;
      break;
    case ioJPEG_YCbCr:
      break;
  }
  d.Long(256, static_cast<uint32_t>(image->GetWidth()));
  d.Long(257, static_cast<uint32_t>(image->GetHeight()));
  switch (image->GetPixelFormat()) {
    case px8p:
    case px8g:
      d.Short(258, 8);
      break;
    case px16g:
      d.Short(258, 16);
      break;
    case pxCMYK:
      d.Shorts(258, {8, 8, 8, 8});
      break;
    case px48RGB:
      d.Shorts(258, {16, 16, 16});
      break;
    // A converted one-bit image arrives here as 24-bit RGB. The pixel format does not settle the
    // layout in this branch, so the photometric value chooses the number of samples.
    default:
      if (photometric == 5) {
        d.Shorts(258, {8, 8, 8, 8});
      } else if (photometric == 1) {
        d.Short(258, P.fBitsPerSample);
      } else {
        d.Shorts(258, {8, 8, 8});
      }
      break;
  }
  d.Short(259, 6);
  d.Short(262, photometric);
  d.Text(269, P.fTIFF_DocumentName);

  // A fresh parameter set carries over only the quality and the colour space, so the caller's
  // other settings and metadata do not reach the JPEG encoder through it.
  TIOParamsVals jpegParams(nullptr);
  jpegParams.fJPEG_Quality = P.fTIFF_JPEGQuality;
  jpegParams.fJPEG_ColorSpace = jpegSpace;
  folio::TMemoryStream jpeg;
  {
    const TPxAccessScope access(*image, pxdRead);
    WriteJpegStream(jpeg, *image, jpegParams, Progress);
  }
  d.MakeEven();
  const uint32_t at = d.Offset(Stream.GetPosition());
  d.Put(jpeg.DataString());
  // FF DA is the JPEG start-of-scan marker. The whole stream is described by tags 513 and 514, and
  // the strip by 273 and 279 from the marker on. With 5000 bytes at offset 200 and the marker at
  // 600, the strip starts at 800 and has 4400 bytes. Without a marker the strip covers the whole
  // stream.
  const size_t scan = jpeg.DataString().find("\xFF\xDA");
  const auto size = static_cast<uint32_t>(jpeg.DataString().size());
  const auto start = static_cast<uint32_t>(scan == std::string::npos ? 0 : scan);
  d.Long(514, size);
  d.Long(513, at);
  // Rows per strip equal the image height, so there is a single strip and one offset and one size
  // are enough.
  d.Long(278, static_cast<uint32_t>(image->GetHeight()));
  d.Long(279, size - start);
  d.Long(273, at + start);
  d.Short(512, 1);
  d.Shorts(530, {2, 2});

  const bool gray = photometric == 1 || image->GetPixelFormat() == px8g || image->GetPixelFormat() == px16g;
  d.Short(277, gray ? 1 : photometric == 5 ? 4 : 3);
  d.Text(285, P.fTIFF_PageName);
  if (P.fTIFF_XPos != 0) d.Rational(286, P.fTIFF_XPos);
  if (P.fTIFF_YPos != 0) d.Rational(287, P.fTIFF_YPos);
  d.Long(254, 0);
  if (P.fTIFF_PageNumber >= 0 || P.fTIFF_PageCount >= 0) d.Shorts(297, {P.fTIFF_PageNumber, P.fTIFF_PageCount});
  // A TIFF tag holds the bare datasets, without the Photoshop resource of a JPEG.
  const std::string iptc = P.fIPTC_Info.SaveToStandardBuffer(false);
  if (!iptc.empty()) {
    std::string padded = iptc;
    // The tag is written as 4-byte values, so the size is rounded up to a multiple of 4: 10 bytes
    // become 12, with a count of 3.
    padded.resize((iptc.size() + 3) / 4 * 4, '\0');
    d.Bytes(33723, kTiffLong, padded);
  }
  if (!P.fXMP_Info.empty()) d.Bytes(700, kTiffByte, P.fXMP_Info);
  if (P.HasImagingAnnot() && P.ImagingAnnot().ObjectsCount() > 0)
    d.Bytes(32932, kTiffByte, P.ImagingAnnot().SaveToStandardBuffer());
  if (P.HasInputICCProfile() && P.InputICCProfile().IsValid() && !P.InputICCProfile().IsApplied()) {
    folio::TMemoryStream profile;
    P.InputICCProfile().SaveToStream(profile, true);
    d.Undefined(34675, profile.DataString());
  }
}

}  // namespace

// The stream must stand at the place of the TIFF header on entry, as that position becomes the
// base. On success it is left after the last byte written. The result is the new directory's
// 1-based place in the chain, or 0 when the header to insert into cannot be accepted.
int WriteTiffStream(folio::TStream& Stream, bool InsertMode, TPxBitmap* Bitmap, TProgressRec& Progress,
                    TIOParamsVals& Params) {
  const int64_t base = Stream.GetPosition();
  if (!InsertMode) {
    // The header's place; it is written last, when IFD0's offset is known.
    TDirectoryWriter d(Stream, base, Progress, nullptr);
    // Reserving the 8 bytes first also keeps every later offset above 0, the value that marks the
    // end of a chain.
    d.Put(std::string(8, '\0'));
    FirstEntries(d, Stream, base, Progress, Params);
    if (Bitmap != nullptr && !Bitmap->IsEmpty()) PictureEntries(d, Stream, *Bitmap, Progress, Params);
    const uint32_t first = d.WriteDirectory(0);
    const int64_t end = Stream.GetPosition();
    Stream.Seek(base, folio::TSeekOrigin::soBeginning);
    // The signature and the offset together fill exactly the 8 reserved bytes, so nothing after
    // them is overwritten.
    d.Put(std::string("II\x2A\0", 4));
    d.Put32(first);
    Stream.Seek(end, folio::TSeekOrigin::soBeginning);
    return 1;
  }

  // Insert: walk the chain to the link the new directory takes.
  uint8_t header[8] = {};
  if (Stream.Read(header, 8) != 8 || header[0] != 'I' || header[1] != 'I') {
    SetAborting(Progress);
    return 0;
  }
  const int index = Params.GetTIFF_ImageIndex();
  // Position of the 4-byte field to be patched, at first the header's own offset to the first
  // directory. Index 0 therefore puts the new directory at the front.
  int64_t link = base + 4;
  uint32_t next = 0;
  int walked = 0;
  std::unordered_set<uint32_t> seen;
  for (int i = 0;; ++i) {
    uint8_t field[4] = {};
    Stream.Seek(link, folio::TSeekOrigin::soBeginning);
    if (Stream.Read(field, 4) != 4) break;
    const uint32_t offset = folio::LoadLE32(field);
    // With a chain of A and B and index 1, the walk stops at A's link, the new directory points on
    // to B, and the result is 2. With index 5 it stops at B's zero link and appends, giving 3. An
    // offset met before means a loop; its link is replaced and the chain ends at the new
    // directory.
    if (i == index || offset == 0 || !seen.insert(offset).second) {
      next = i == index ? offset : 0;
      break;
    }
    uint8_t count[2] = {};
    Stream.Seek(base + offset, folio::TSeekOrigin::soBeginning);
    if (Stream.Read(count, 2) != 2) break;
    // The link follows the count and the entries: with 10 entries it lies 122 bytes after the
    // directory's start.
    link = base + offset + 2 + 12 * int64_t{folio::LoadLE16(count)};
    ++walked;
  }
  // The new data is appended, so existing directories and their values keep their offsets.
  Stream.Seek(0, folio::TSeekOrigin::soEnd);
  TDirectoryWriter d(Stream, base, Progress, nullptr);
  FirstEntries(d, Stream, base, Progress, Params);
  if (Bitmap != nullptr && !Bitmap->IsEmpty()) PictureEntries(d, Stream, *Bitmap, Progress, Params);
  const uint32_t at = d.WriteDirectory(next);
  const int64_t end = Stream.GetPosition();
  // The old link is overwritten only after the new directory has been written, since its offset is
  // not known earlier; these are the only existing bytes that change.
  Stream.Seek(link, folio::TSeekOrigin::soBeginning);
  d.Put32(at);
  Stream.Seek(end, folio::TSeekOrigin::soBeginning);
  return walked + 1;
}

}  // namespace folio::imaging
