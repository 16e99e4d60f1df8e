#pragma once
// Glyph outlines as PDF paths need them: one character of an installed
// font as closed parts of straight lines and cubic curves, in device units
// of the font's size (an em of Size x 96 / 72 units, y upwards, relative to
// the glyph origin). Quadratic TrueType segments become cubic ones.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/Object.h"

namespace folio {
class TFontFace;
struct TGlyphOutline;
}  // namespace folio

namespace folio::pdf {

struct TDPoint {
  double X = 0;
  double Y = 0;
};

// A straight segment from the current point to EndPoint.
class TFontLine : public TObject {
public:
  TDPoint EndPoint;
};

// A cubic Bézier segment from the current point through ControlA and
// ControlB to EndPoint.
class TFontSpline : public TObject {
public:
  TDPoint ControlA;
  TDPoint ControlB;
  TDPoint EndPoint;
};

// Closed parts: each begins at its start point, runs through its items and
// ends back at its start (no closing segment is stored).
class TFontCurveCollection : public TObject {
public:
  void NewPart(double StartX, double StartY);
  // Both add to the last part; nothing without one.
  void AddLine(double EndX, double EndY);
  void AddCurve(double CtAX, double CtAY, double CtBX, double CtBY, double EndX, double EndY);
  void Clear();

  std::vector<TDPoint> StartPoints;
  // The items of each part (TFontLine or TFontSpline), in drawing order.
  std::vector<std::vector<std::unique_ptr<TObject>>> Parts;
};

// Appends the parts of a native outline (1/1000 em) scaled by Scale: lines
// as they come; a quadratic B-spline record as one cubic segment per
// control point, each ending midway to the next control point and the last
// at the record's last point; cubic records as they come.
void AppendOutlineParts(const folio::TGlyphOutline& Outline, double Scale, TFontCurveCollection& Parts);

// The font a converter draws: an installed family, its style, size in
// points and Windows character set.
struct TConverterFont {
  std::string Name = "Arial";
  bool Bold = false;
  bool Italic = false;
  double Size = 28;
  int32_t CharSet = 1;
};

class TTTFToVectorConverter : public TObject {
public:
  TTTFToVectorConverter();
  ~TTTFToVectorConverter() override;
  TTTFToVectorConverter(const TTTFToVectorConverter&) = delete;
  TTTFToVectorConverter& operator=(const TTTFToVectorConverter&) = delete;

  const TConverterFont& Font() const { return FFont; }
  void SetFont(const TConverterFont& AFont);
  // Appends the outline parts of the character (a UTF-16 code) and sets
  // CharWidth to its advance; nothing is added for a character without
  // contours (a blank) or one the font lacks, or when no font is found.
  void GetCharacterGlyphs(int32_t CharCode);
  void Clear() { FCurveCollection.Clear(); }

  const TFontCurveCollection& CurveCollection() const { return FCurveCollection; }
  // The advance of the last character asked for, in device units.
  int32_t CharWidth() const { return FCharWidth; }
  // The em in device units of the font's size.
  double EmSize() const { return FFont.Size * 96.0 / 72.0; }
  // The face drawn; nil when none is installed.
  const folio::TFontFace* Face();

private:
  TConverterFont FFont;
  TFontCurveCollection FCurveCollection;
  int32_t FCharWidth = 0;
  std::unique_ptr<folio::TFontFace> FFace;
  bool FFaceLooked = false;
};

}  // namespace folio::pdf
