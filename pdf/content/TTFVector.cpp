/*
 * Turns the outline of one character into closed parts made of lines and cubic curves. A character
 * request opens the installed face on first use, reads the native outline in 1/1000 em and passes
 * it with the scale to the append step, which walks the contours and adds to the shared curve
 * collection. Results pile up across requests until the collection is cleared. The face is kept
 * between requests and dropped when the font's name, style or character set changes.
 */
#include "pdf/content/TTFVector.h"

#include <cmath>

#include "platform/FontService.h"

namespace folio::pdf {

// StartPoints and Parts grow together, so the same index names a part's start and its items.
void TFontCurveCollection::NewPart(double StartX, double StartY) {
  StartPoints.push_back({StartX, StartY});
  Parts.emplace_back();
}

void TFontCurveCollection::AddLine(double EndX, double EndY) {
  if (Parts.empty()) return;
  auto line = std::make_unique<TFontLine>();
  line->EndPoint = {EndX, EndY};
  Parts.back().push_back(std::move(line));
}

void TFontCurveCollection::AddCurve(double CtAX, double CtAY, double CtBX, double CtBY, double EndX, double EndY) {
  if (Parts.empty()) return;
  auto spline = std::make_unique<TFontSpline>();
  spline->ControlA = {CtAX, CtAY};
  spline->ControlB = {CtBX, CtBY};
  spline->EndPoint = {EndX, EndY};
  Parts.back().push_back(std::move(spline));
}

void TFontCurveCollection::Clear() {
  StartPoints.clear();
  Parts.clear();
}

TTTFToVectorConverter::TTTFToVectorConverter() = default;
TTTFToVectorConverter::~TTTFToVectorConverter() = default;

void TTTFToVectorConverter::SetFont(const TConverterFont& AFont) {
  const bool sameFace = AFont.Name == FFont.Name && AFont.Bold == FFont.Bold && AFont.Italic == FFont.Italic &&
                        AFont.CharSet == FFont.CharSet;
  FFont = AFont;
  // Size plays no part in opening the face, so a change of size alone keeps it.
  if (!sameFace) {
    FFace.reset();
    FFaceLooked = false;
  }
}

const folio::TFontFace* TTTFToVectorConverter::Face() {
  if (!FFaceLooked) {
    // Set before opening, so a failed look-up is remembered and not repeated for each character.
    FFaceLooked = true;
    FFace = folio::TFontFace::OpenInstalled(folio::TFontRequest(FFont.Name, FFont.Bold, FFont.Italic, FFont.CharSet));
  }
  return FFace.get();
}

void TTTFToVectorConverter::GetCharacterGlyphs(int32_t CharCode) {
  const folio::TFontFace* face = Face();
  if (!face || CharCode < 0) return;
  const double scale = EmSize() / 1000.0;  // the outline comes in 1/1000 em
  folio::TGlyphOutline outline;
  const bool found = face->GlyphOutline(static_cast<char32_t>(CharCode), outline);
  // A character without an outline still gets its width from the face.
  const double advance = found ? outline.Advance : face->AdvanceWidth(static_cast<char32_t>(CharCode));
  FCharWidth = static_cast<int16_t>(std::lround(advance * scale));
  if (found) AppendOutlineParts(outline, scale, FCurveCollection);
}

void AppendOutlineParts(const folio::TGlyphOutline& Outline, double scale, TFontCurveCollection& Parts) {
  for (const folio::TOutlineContour& contour : Outline.Contours) {
    double x = contour.Start.X * scale;
    double y = contour.Start.Y * scale;
    Parts.NewPart(x, y);
    for (const folio::TOutlineRecord& record : contour.Records) {
      const auto& p = record.Points;
      if (record.Type == 1) {
        for (const folio::TOutlinePoint& point : p) {
          x = point.X * scale;
          y = point.Y * scale;
          Parts.AddLine(x, y);
        }
      } else if (record.Type == 2 && p.size() >= 2) {
        // A quadratic B-spline: each control point with the midpoint to the
        // next as the end, the last segment ending at the last point; each
        // quadratic piece written as the cubic with the same curve.
        for (size_t j = 0; j + 1 < p.size(); ++j) {
          const double cx = p[j].X * scale;
          const double cy = p[j].Y * scale;
          double ex = p[j + 1].X * scale;
          double ey = p[j + 1].Y * scale;
          if (j + 2 < p.size()) {
            ex = (cx + ex) / 2;
            ey = (cy + ey) / 2;
          }
          // Each cubic control lies two thirds of the way from an end to the quadratic control:
          // from 0 to 6 with control 3 gives 2 and 4.
          Parts.AddCurve((x + 2 * cx) / 3, (y + 2 * cy) / 3, (ex + 2 * cx) / 3, (ey + 2 * cy) / 3, ex, ey);
          x = ex;
          y = ey;
        }
      } else if (record.Type == 3) {
        // Cubic segments (CFF outlines) as they stand.
        for (size_t j = 0; j + 2 < p.size(); j += 3) {
          // A trailing group of fewer than three points is left out.
          x = p[j + 2].X * scale;
          y = p[j + 2].Y * scale;
          Parts.AddCurve(p[j].X * scale, p[j].Y * scale, p[j + 1].X * scale, p[j + 1].Y * scale, x, y);
        }
      }
    }
  }
}

}  // namespace folio::pdf
