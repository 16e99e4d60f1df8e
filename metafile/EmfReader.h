#pragma once
// Enhanced metafiles (EMF) as bytes in memory: the header record's check and
// fields, and a walk over the records as bounds-checked views. One reader for
// every consumer (the image layer's player, the PDF engine's converter); a
// Windows metafile reaches them translated to EMF first (WmfToEmf.h).
//
// Hostile input: a record whose framing is wrong (size below 8, not a
// multiple of 4, past the end of the data) ends the walk at its offset; a
// field read past the end of its record raises ERecordError, which fails
// that record only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace folio::metafile {

// The record types of the format (EMR_*), by their published numbers.
enum TEmfRecordType : uint32_t {
  EMR_HEADER = 1,
  EMR_POLYBEZIER = 2,
  EMR_POLYGON = 3,
  EMR_POLYLINE = 4,
  EMR_POLYBEZIERTO = 5,
  EMR_POLYLINETO = 6,
  EMR_POLYPOLYLINE = 7,
  EMR_POLYPOLYGON = 8,
  EMR_SETWINDOWEXTEX = 9,
  EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11,
  EMR_SETVIEWPORTORGEX = 12,
  EMR_SETBRUSHORGEX = 13,
  EMR_EOF = 14,
  EMR_SETPIXELV = 15,
  EMR_SETMAPPERFLAGS = 16,
  EMR_SETMAPMODE = 17,
  EMR_SETBKMODE = 18,
  EMR_SETPOLYFILLMODE = 19,
  EMR_SETROP2 = 20,
  EMR_SETSTRETCHBLTMODE = 21,
  EMR_SETTEXTALIGN = 22,
  EMR_SETCOLORADJUSTMENT = 23,
  EMR_SETTEXTCOLOR = 24,
  EMR_SETBKCOLOR = 25,
  EMR_OFFSETCLIPRGN = 26,
  EMR_MOVETOEX = 27,
  EMR_SETMETARGN = 28,
  EMR_EXCLUDECLIPRECT = 29,
  EMR_INTERSECTCLIPRECT = 30,
  EMR_SCALEVIEWPORTEXTEX = 31,
  EMR_SCALEWINDOWEXTEX = 32,
  EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34,
  EMR_SETWORLDTRANSFORM = 35,
  EMR_MODIFYWORLDTRANSFORM = 36,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_ANGLEARC = 41,
  EMR_ELLIPSE = 42,
  EMR_RECTANGLE = 43,
  EMR_ROUNDRECT = 44,
  EMR_ARC = 45,
  EMR_CHORD = 46,
  EMR_PIE = 47,
  EMR_SELECTPALETTE = 48,
  EMR_CREATEPALETTE = 49,
  EMR_SETPALETTEENTRIES = 50,
  EMR_RESIZEPALETTE = 51,
  EMR_REALIZEPALETTE = 52,
  EMR_EXTFLOODFILL = 53,
  EMR_LINETO = 54,
  EMR_ARCTO = 55,
  EMR_POLYDRAW = 56,
  EMR_SETARCDIRECTION = 57,
  EMR_SETMITERLIMIT = 58,
  EMR_BEGINPATH = 59,
  EMR_ENDPATH = 60,
  EMR_CLOSEFIGURE = 61,
  EMR_FILLPATH = 62,
  EMR_STROKEANDFILLPATH = 63,
  EMR_STROKEPATH = 64,
  EMR_FLATTENPATH = 65,
  EMR_WIDENPATH = 66,
  EMR_SELECTCLIPPATH = 67,
  EMR_ABORTPATH = 68,
  EMR_GDICOMMENT = 70,
  EMR_FILLRGN = 71,
  EMR_FRAMERGN = 72,
  EMR_INVERTRGN = 73,
  EMR_PAINTRGN = 74,
  EMR_EXTSELECTCLIPRGN = 75,
  EMR_BITBLT = 76,
  EMR_STRETCHBLT = 77,
  EMR_MASKBLT = 78,
  EMR_PLGBLT = 79,
  EMR_SETDIBITSTODEVICE = 80,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82,
  EMR_EXTTEXTOUTA = 83,
  EMR_EXTTEXTOUTW = 84,
  EMR_POLYBEZIER16 = 85,
  EMR_POLYGON16 = 86,
  EMR_POLYLINE16 = 87,
  EMR_POLYBEZIERTO16 = 88,
  EMR_POLYLINETO16 = 89,
  EMR_POLYPOLYLINE16 = 90,
  EMR_POLYPOLYGON16 = 91,
  EMR_POLYDRAW16 = 92,
  EMR_CREATEMONOBRUSH = 93,
  EMR_CREATEDIBPATTERNBRUSHPT = 94,
  EMR_EXTCREATEPEN = 95,
  EMR_POLYTEXTOUTA = 96,
  EMR_POLYTEXTOUTW = 97,
  EMR_SETICMMODE = 98,
  EMR_SMALLTEXTOUT = 108,
  EMR_ALPHABLEND = 114,
  EMR_SETLAYOUT = 115,
  EMR_TRANSPARENTBLT = 116,
  EMR_GRADIENTFILL = 118,
  EMR_SETTEXTJUSTIFICATION = 120,
};

// " EMF" at offset 40 of the header record.
constexpr uint32_t kEmfSignature = 0x464D4520;
// The smallest header record the format allows (without the optional tail).
constexpr uint32_t kEmfHeaderMinSize = 88;
// Stock objects are selected by handle with the high bit set.
constexpr uint32_t kStockObjectFlag = 0x80000000;

// A record field that lies past the end of its record.
class ERecordError : public folio::EReadError {
  using EReadError::EReadError;
};

struct TEmfRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
struct TEmfPoint {
  int32_t X = 0, Y = 0;
};
struct TEmfXForm {
  float M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
};

// The header record's fields.
struct TEmfHeader {
  TEmfRect Bounds;  // device pixels of the reference device
  TEmfRect Frame;   // 0.01 mm
  uint32_t Bytes = 0;
  uint32_t Records = 0;
  uint16_t Handles = 0;
  uint32_t DeviceCx = 0, DeviceCy = 0;            // reference device in pixels
  uint32_t MillimetersCx = 0, MillimetersCy = 0;  // and in millimetres

  // The picture's size in pixels at 96 per inch, from the frame (64-bit;
  // zero or negative for an empty or inverted frame).
  int64_t WidthPixels() const;
  int64_t HeightPixels() const;
};

// A bitmap's header and pixel bytes inside a record.
struct TDibView {
  std::span<const uint8_t> Info;  // BITMAPINFO (header and colour table)
  std::span<const uint8_t> Bits;
};

// The bitmap of an EMR_SETDIBITSTODEVICE record as a whole bitmap of the
// rows its bits hold, and the row of that bitmap where the source
// rectangle starts.
struct TDibBand {
  std::vector<uint8_t> Info;  // the record's header, with the band's height
  int64_t Top = 0;            // the source rectangle's top row in the band
};
class TEmfRecord;
// Empty for a header shorter than 40 bytes or a top past 32 bits. Dib is
// the record's bitmap (its colour table possibly mapped by the caller).
std::optional<TDibBand> SetDibitsBand(const TEmfRecord& Record, const TDibView& Dib);

// One record: its type, its whole bytes (type and size included) and where
// it lies in the metafile. The fields are read at offsets from the record's
// start, as the format documents them; a field past the end raises
// ERecordError.
class TEmfRecord {
public:
  TEmfRecord() = default;
  TEmfRecord(std::span<const uint8_t> Bytes, size_t Offset) : fBytes(Bytes), fOffset(Offset) {}

  uint32_t Type() const;
  uint32_t Size() const { return static_cast<uint32_t>(fBytes.size()); }
  size_t Offset() const { return fOffset; }
  std::span<const uint8_t> Bytes() const { return fBytes; }

  uint8_t U8(size_t At) const;
  uint16_t U16(size_t At) const;
  int16_t I16(size_t At) const { return static_cast<int16_t>(U16(At)); }
  uint32_t U32(size_t At) const;
  int32_t I32(size_t At) const { return static_cast<int32_t>(U32(At)); }
  float F32(size_t At) const;
  TEmfRect Rect(size_t At) const;
  TEmfPoint Point(size_t At) const;
  TEmfXForm XForm(size_t At) const;
  // Count points of two 16-bit or two 32-bit coordinates from At; a count
  // that does not fit in the record raises before anything is allocated.
  std::vector<TEmfPoint> Points16(size_t At, uint32_t Count) const;
  std::vector<TEmfPoint> Points32(size_t At, uint32_t Count) const;
  // Count 32-bit values (polygon counts, character advances) from At.
  std::vector<int32_t> Int32s(size_t At, uint32_t Count) const;
  // Chars UTF-16 code units, or bytes, from At.
  std::u16string Utf16(size_t At, uint32_t Chars) const;
  std::string Bytes8(size_t At, uint32_t Count) const;
  // The bitmap described by an (offset, size) pair for its header and one
  // for its bits, offsets from the record's start; empty parts for sizes 0.
  TDibView Dib(size_t InfoOffsetAt, size_t InfoSizeAt, size_t BitsOffsetAt, size_t BitsSizeAt) const;
  // The rectangles of region data (RGNDATA) of DataSize bytes at At.
  std::vector<TEmfRect> RegionRects(size_t At, uint32_t DataSize) const;
  // The UTF-16 face name of a LOGFONTW at At (32 units, up to the first 0).
  std::u16string FaceName(size_t At) const;

  // True when Count bytes from At lie inside the record.
  bool Holds(size_t At, size_t Count) const { return At <= fBytes.size() && Count <= fBytes.size() - At; }

private:
  const uint8_t* Field(size_t At, size_t Count) const;

  std::span<const uint8_t> fBytes;
  size_t fOffset = 0;
};

// A whole EMF: the header check, then the walk.
class TEmfReader {
public:
  explicit TEmfReader(std::span<const uint8_t> Data);

  // The first record is a header of type 1 carrying " EMF", with a size
  // that fits the data; nothing else is read when it is not.
  bool IsValid() const { return fValid; }
  const TEmfHeader& Header() const { return fHeader; }

  // The next record into Record (the header first); false at the end: after
  // EMR_EOF, at the end of the data or of the size the header gives, or at
  // a framing error (then FramingError() is true and ErrorOffset() tells
  // where).
  bool Next(TEmfRecord& Record);
  bool FramingError() const { return fFramingError; }
  size_t ErrorOffset() const { return fErrorOffset; }
  // Back to the header record.
  void Rewind();

private:
  std::span<const uint8_t> fData;  // cut to the header's size when that is smaller
  TEmfHeader fHeader;
  bool fValid = false;
  size_t fPosition = 0;
  bool fDone = false;
  bool fFramingError = false;
  size_t fErrorOffset = 0;
};

// A colour value of a record (0x00BBGGRR) as the colour it names: a value
// whose high byte is 1 indexes the 20 static system colours by its low
// byte (indexes 20 to 245 give the index itself), any other its low 24 bits.
uint32_t ResolveColorRef(uint32_t Value);

// The header of an EMF held in Data; nothing when it fails the check.
std::optional<TEmfHeader> ReadEmfHeader(std::span<const uint8_t> Data);

}  // namespace folio::metafile
