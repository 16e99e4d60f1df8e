#pragma once
// The imaging annotations of TIFF files from document-imaging software
// (lines, free-hand strokes, text notes, stamps, embedded pictures) in the
// Wang annotation format that TIFF tag 32932 holds. The parameter record
// keeps the marks a load found; nothing draws them, and only the TIFF
// writer writes them back.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Stream.h"

namespace folio::imaging {

class TIOParamsVals;
class TPxBitmap;

// A logical font as a mark stores it (60 bytes in the file).
struct TOIANLogFont {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  std::array<char, 32> lfFaceName{};
};

// The attributes of a mark (164 bytes in the file, little-endian).
struct OIAN_MARK_ATTRIBUTES {
  uint32_t uType = 0;
  std::array<int32_t, 4> lrBounds{};   // left, top, right, bottom
  std::array<uint8_t, 4> rgbColor1{};  // blue, green, red, reserved
  std::array<uint8_t, 4> rgbColor2{};
  uint32_t bHighlighting = 0;
  uint32_t bTransparent = 0;
  uint32_t uLineSize = 0;
  uint32_t uReserved1 = 0;
  uint32_t uReserved2 = 0;
  TOIANLogFont lfFont;
  uint32_t bReserved3 = 0;
  int32_t Time = 0;
  uint32_t bVisible = 0;
  uint32_t dwReserved4 = 0;
  std::array<int32_t, 10> lReserved{};
};
constexpr int kMarkAttributesSize = 164;

struct TOIANPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const TOIANPoint&, const TOIANPoint&) = default;
};

// One mark.
class TPxImagingObject {
public:
  TPxImagingObject();
  ~TPxImagingObject();
  TPxImagingObject(const TPxImagingObject&) = delete;
  TPxImagingObject& operator=(const TPxImagingObject&) = delete;

  OIAN_MARK_ATTRIBUTES attrib;
  std::vector<TOIANPoint> points;  // of a line or free-hand mark
  int pointsLen = 0;
  std::string text;                  // of a text mark, without its terminator
  std::unique_ptr<TPxBitmap> image;  // of an embedded picture, or none
};

class TPxImagingAnnot {
public:
  explicit TPxImagingAnnot(TIOParamsVals* Parent = nullptr);
  ~TPxImagingAnnot();
  TPxImagingAnnot(const TPxImagingAnnot&) = delete;
  TPxImagingAnnot& operator=(const TPxImagingAnnot&) = delete;

  void Clear();
  // A copy of Source's marks (attributes, points, text and picture).
  void Assign(const TPxImagingAnnot& Source);
  // Appends the marks of an annotation block (the value of tag 32932); a
  // record, mark or block that runs past the end ends the parse, keeping
  // the marks finished before it. An empty buffer does nothing. Without
  // Pictures the marks of embedded pictures come without their bitmaps,
  // which are not decoded (a read of a file's sizes).
  void LoadFromStandardBuffer(const void* Buffer, int64_t BufLen, bool Pictures = true);
  // The marks as an annotation block (32-bit layout) that
  // LoadFromStandardBuffer reads back to the same marks: attributes, points,
  // text (at a creation scale that gives back the font height) and picture
  // (a packed DIB, 1 or 24 bits per pixel). Empty without marks.
  std::string SaveToStandardBuffer() const;
  // The marks travel only inside TIFF files: stream storage writes and
  // reads nothing.
  void SaveToStream(folio::TStream& /*Stream*/) const {}
  void LoadFromStream(folio::TStream& /*Stream*/) {}

  int ObjectsCount() const { return static_cast<int>(fObjects.size()); }
  TPxImagingObject& Objects(int Index) { return *fObjects.at(static_cast<size_t>(Index)); }
  TIOParamsVals* Parent() const { return fParent; }
  void SetParent(TIOParamsVals* Value) { fParent = Value; }
  bool UserChanged() const { return fUserChanged; }
  void SetUserChanged(bool Value) { fUserChanged = Value; }

private:
  TIOParamsVals* fParent;
  bool fUserChanged = false;
  std::vector<std::unique_ptr<TPxImagingObject>> fObjects;
};

}  // namespace folio::imaging
