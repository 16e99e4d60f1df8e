// The metafile converter's pens, brushes, lines, shapes, paths and
// clipping, and the records that paint areas without a path of their own:
// single pixels, filled regions and gradient fills.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "metafile/Hatches.h"
#include "metafile/PenStyles.h"
#include "metafile/TextSpacing.h"
#include "pdf/content/Image.h"
#include "pdf/content/Metafile.h"
#include "pdf/content/MetafileSupport.h"
#include "pdf/content/Painter.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/StringUtils.h"

namespace folio::pdf {

using namespace metafile;

namespace {

constexpr uint32_t kNullBrush = 5;
constexpr uint32_t kNullPen = 8;
// Gradient rectangles wider than this many lines, and triangles whose box
// holds more than this many squares, become a PDF shading instead.
constexpr int64_t kMaxGradientLines = 2048;
constexpr int64_t kMaxGradientSquares = 65536;

// The point types of EMR_POLYDRAW: PT_LINETO, PT_BEZIERTO, PT_MOVETO and
// the PT_CLOSEFIGURE flag.
constexpr uint8_t kPolyDrawClose = 1, kPolyDrawLine = 2, kPolyDrawBezier = 4, kPolyDrawMove = 6;

using TPoint = std::pair<double, double>;
using TPolygon = std::vector<TPoint>;

// Twice the signed area of the polygon.
double SignedArea(const TPolygon& P) {
  double sum = 0;
  for (size_t i = 0; i < P.size(); ++i) {
    const TPoint& a = P[i];
    const TPoint& b = P[(i + 1) % P.size()];
    sum += a.first * b.second - b.first * a.second;
  }
  return sum;
}

double Cross(const TPoint& O, const TPoint& A, const TPoint& B) {
  return (A.first - O.first) * (B.second - O.second) - (A.second - O.second) * (B.first - O.first);
}

bool IsConvex(const TPolygon& P) {
  if (P.size() < 3) return false;
  int sign = 0;
  for (size_t i = 0; i < P.size(); ++i) {
    const double turn = Cross(P[i], P[(i + 1) % P.size()], P[(i + 2) % P.size()]);
    if (turn == 0) continue;
    const int s = turn > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return sign != 0;
}

bool SegmentsCross(const TPoint& A, const TPoint& B, const TPoint& C, const TPoint& D) {
  const double d1 = Cross(C, D, A), d2 = Cross(C, D, B), d3 = Cross(A, B, C), d4 = Cross(A, B, D);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// No two edges of the polygon cross (touching ends aside).
bool IsSimple(const TPolygon& P) {
  const size_t n = P.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) continue;
      if (SegmentsCross(P[i], P[(i + 1) % n], P[j], P[(j + 1) % n])) return false;
    }
  return true;
}

// The part of Subject inside the convex polygon Clip (Sutherland and
// Hodgman). The winding of every point inside Clip stays as Subject's, so
// the even-odd fill of the result is Subject's fill within Clip, whatever
// Subject's shape.
TPolygon ClipToConvex(TPolygon Subject, const TPolygon& Clip) {
  const double orientation = SignedArea(Clip) > 0 ? 1 : -1;
  for (size_t i = 0; i < Clip.size() && !Subject.empty(); ++i) {
    const TPoint& a = Clip[i];
    const TPoint& b = Clip[(i + 1) % Clip.size()];
    const auto side = [&](const TPoint& P) { return orientation * Cross(a, b, P); };
    TPolygon out;
    for (size_t j = 0; j < Subject.size(); ++j) {
      const TPoint& p = Subject[j];
      const TPoint& q = Subject[(j + 1) % Subject.size()];
      const double sp = side(p), sq = side(q);
      if (sp >= 0) out.push_back(p);
      if ((sp >= 0) != (sq >= 0)) {
        const double t = sp / (sp - sq);
        out.emplace_back(p.first + t * (q.first - p.first), p.second + t * (q.second - p.second));
      }
    }
    Subject = std::move(out);
  }
  return Subject.size() < 3 ? TPolygon{} : Subject;
}

// More polygons than this in a known clip make it unknown instead.
constexpr size_t kMaxClipPolygons = 4096;
// Points of a polygon whose simplicity is checked pair by pair.
constexpr size_t kMaxSimplePoints = 512;
// Straight pieces of a flattened Bezier curve.
constexpr int kCurvePieces = 16;

}  // namespace

// ------------------------------------------------------------ the objects

void TPDFMetafile::CreatePen(uint32_t Handle, uint32_t Style, double Width, uint32_t Color,
                             std::vector<uint32_t> Dashes, int32_t Hatch, bool Extended) {
  TPen pen;
  pen.Hatch = Hatch;
  pen.Style = Style & 0xFF;
  pen.Ends = Style & (kPenEndCapMask | kPenJoinMask);
  pen.Null = pen.Style == 5;
  pen.Color = this->Color(Color);
  pen.Width = std::fabs(Width);
  pen.UserDashes = std::move(Dashes);
  pen.Extended = Extended;
  pen.Geometric = Extended && (Style & 0x000F0000) == 0x00010000;  // PS_GEOMETRIC
  FPens[Handle] = pen;
}

void TPDFMetafile::ApplyPen() {
  const auto found = FPens.find(FSelPen);
  if ((FSelPen & kStockObjectFlag) != 0 || found == FPens.end()) {
    const uint32_t stock = FSelPen & ~kStockObjectFlag;
    FHasPen = stock != kNullPen;
    FPenColor = stock == 6 ? 0xFFFFFF : 0;
    FPainter->SetLineColor(Channel(FPenColor, 0), Channel(FPenColor, 8), Channel(FPenColor, 16));
    FPainter->SetLineWidth(0.001);
    FPainter->SetMiterLimit(FMiterLimit);
    FPainter->SetLineCap(0);
    FPainter->SetLineJoin(0);
    FPainter->SetLineDashEx("");
    FGapDashes.clear();
    return;
  }
  const TPen& pen = found->second;
  FHasPen = !pen.Null;
  FPenColor = pen.Color;
  FGapDashes.clear();
  if (pen.Null) return;
  if (pen.Hatch >= 0)
    FPainter->SetLineShader(HatchPattern(pen.Hatch, pen.Color));
  else
    FPainter->SetLineColor(Channel(pen.Color, 0), Channel(pen.Color, 8), Channel(pen.Color, 16));
  const double width = std::fabs(MapLength(pen.Width));
  FPainter->SetLineWidth(width);
  FPainter->SetMiterLimit(FMiterLimit);
  const double pixel = std::fabs(FTrans.InitXform.M11 * FTrans.PdfXForm.M11);
  const bool thin = !(width > pixel);
  // A line of a pixel ends at its points, as GDI's cosmetic lines do; a
  // wider one takes its pen's end caps and joins (a pen of EMR_CREATEPEN
  // GDI's default round ones).
  const uint32_t cap = pen.Ends & kPenEndCapMask, join = pen.Ends & kPenJoinMask;
  FPainter->SetLineCap(thin ? 0 : cap == kPenEndCapFlat ? 0 : cap == kPenEndCapSquare ? 2 : 1);
  FPainter->SetLineJoin(thin ? 0 : join == kPenJoinMiter ? 0 : join == kPenJoinBevel ? 2 : 1);
  // GDI's dashes (metafile/PenStyles.h): a cosmetic pen of one device pixel
  // or less dashes in device pixels, a geometric pen in its widths (a pixel
  // at least), each dash shortened by a width where its round or square
  // caps make it up, and a wider pen made by EMR_CREATEPEN draws solid. A
  // user style's entries are style units for a cosmetic pen, logical units
  // for a geometric one.
  std::vector<double> pattern;
  if (pen.Style == 7) {
    if (thin || pen.Geometric)
      for (double length : UserStyleDashes(pen.UserDashes, pen.Geometric)) {
        const double mapped = pen.Geometric ? std::fabs(MapLength(length)) : length * pixel;
        pattern.push_back(mapped > 0 ? mapped : pixel);
      }
  } else if (thin || pen.Extended) {
    const double unit = pen.Geometric ? std::max(width, pixel) : pixel;
    // A dash of no length, which round and square caps make a dot, stays one.
    for (double length : PenDashes(pen.Style | pen.Ends, pen.Geometric))
      pattern.push_back(std::max(length * unit, unit / 1000));
  }
  // The lengths each followed by a blank.
  const auto lengthsText = [](const std::vector<double>& Lengths) {
    std::string text;
    for (double length : Lengths) text.append(FloatToStrPrec(length, 4)).push_back(' ');
    return text;
  };
  if (!FPainter->SetLineDashEx(TrimAnsi(lengthsText(pattern)))) {
    FPainter->SetLineDashEx("");
    return;
  }
  // The gaps of a cosmetic pen's dashes: the same pattern from its first
  // gap, which an opaque background paints (a geometric pen's dashes are
  // figures of their own, with nothing between them).
  if (!pen.Geometric) {
    const TGapPattern gaps = GapPattern(pattern);
    if (!gaps.Lengths.empty())
      FGapDashes =
          std::string(1, '[').append(lengthsText(gaps.Lengths)).append("] ").append(FloatToStrPrec(gaps.Phase, 4));
  }
}

void TPDFMetafile::ApplyBrush() {
  const auto found = FBrushes.find(FSelBrush);
  if ((FSelBrush & kStockObjectFlag) != 0 || found == FBrushes.end()) {
    const uint32_t stock = FSelBrush & ~kStockObjectFlag;
    static constexpr uint32_t kStockColors[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0};
    FHasFill = stock != kNullBrush && stock < 5;
    FFillColor = FHasFill ? kStockColors[stock] : 0xFFFFFF;
    if (FHasFill) FPainter->SetFillColor(Channel(FFillColor, 0), Channel(FFillColor, 8), Channel(FFillColor, 16));
    return;
  }
  const TBrush& brush = found->second;
  FHasFill = !brush.Null;
  FFillColor = brush.Null ? 0xFFFFFF : brush.Color;
  if (brush.Null) return;
  if (brush.Hatch >= 0)
    FPainter->SetFillPattern(HatchPattern(brush.Hatch, brush.Color));
  else if (const std::string pattern = brush.Source ? SourcePattern(*brush.Source) : std::string(); !pattern.empty())
    FPainter->SetFillPattern(pattern);
  else if (!brush.Pattern.empty())
    FPainter->SetFillPattern(brush.Pattern);
  else
    FPainter->SetFillColor(Channel(brush.Color, 0), Channel(brush.Color, 8), Channel(brush.Color, 16));
}

void TPDFMetafile::BrushColorsChanged() {
  const auto brush = FBrushes.find(FSelBrush);
  if ((FSelBrush & kStockObjectFlag) == 0 && brush != FBrushes.end() &&
      (brush->second.Hatch >= 0 || brush->second.Source))
    ApplyBrush();
  const auto pen = FPens.find(FSelPen);
  if ((FSelPen & kStockObjectFlag) == 0 && pen != FPens.end() && pen->second.Hatch >= 0) ApplyPen();
}

void TPDFMetafile::SelectStockObject(uint32_t Index) {
  if (Index <= kNullBrush) {
    FSelBrush = kStockObjectFlag | Index;
    ApplyBrush();
  } else if (Index >= 6 && Index <= kNullPen) {
    FSelPen = kStockObjectFlag | Index;
    ApplyPen();
  } else if (const std::string_view face = StockFontFace(Index); !face.empty()) {
    SelectNamedFont(std::string(face));
  }
}

void TPDFMetafile::SelectObject(uint32_t Handle) {
  if ((Handle & kStockObjectFlag) != 0) {
    SelectStockObject(Handle & ~kStockObjectFlag);
    return;
  }
  if (FBrushes.count(Handle)) {
    FSelBrush = Handle;
    ApplyBrush();
  } else if (FPens.count(Handle)) {
    FSelPen = Handle;
    ApplyPen();
  } else if (const auto font = FFonts.find(Handle); font != FFonts.end()) {
    SelectFontEntry(font->second);
  }
}

void TPDFMetafile::DeleteObject(uint32_t Handle) {
  if (FBrushes.erase(Handle)) return;
  if (FPens.erase(Handle)) return;
  if (FPalettes.erase(Handle)) return;
  FFonts.erase(Handle);
}

uint32_t TPDFMetafile::Color(uint32_t Value) const {
  // A palette index names an entry of the palette selected; with the
  // default palette selected it is one of the static colours.
  if ((Value >> 24) == 1 && (FSelPalette & kStockObjectFlag) == 0)
    if (const auto palette = FPalettes.find(FSelPalette);
        palette != FPalettes.end() && (Value & 0xFFFF) < palette->second.size())
      return palette->second[Value & 0xFFFF];
  return ResolveColorRef(Value);
}

// ------------------------------------------------------------- the records

void TPDFMetafile::PathRecord(const TEmfRecord& R) {
  switch (R.Type()) {
    case EMR_CREATEPEN:
      CreatePen(R.U32(8), R.U32(12), R.I32(16), R.U32(24), {});
      break;
    case EMR_EXTCREATEPEN: {
      const uint32_t entries = R.U32(48);
      std::vector<uint32_t> dashes;
      if ((R.U32(28) & 0xFF) == 7) {
        const std::vector<int32_t> values = R.Int32s(52, entries);
        dashes.assign(values.begin(), values.end());
      }
      // A pen of a hatched brush (BS_HATCHED) strokes with the hatch's
      // pattern; one of an unknown style strokes solid.
      const int32_t hatch = R.U32(36) == 2 && R.U32(44) < kHatchStyles ? static_cast<int32_t>(R.U32(44)) : -1;
      CreatePen(R.U32(8), R.U32(28), R.U32(32), R.U32(40), std::move(dashes), hatch, true);
      break;
    }
    case EMR_CREATEBRUSHINDIRECT: {
      TBrush brush;
      const uint32_t style = R.U32(12);
      brush.Null = style == 1;
      brush.Color = Color(R.U32(16));
      // A hatch of an unknown style paints solid, as GDI does.
      if (style == 2 && R.U32(20) < kHatchStyles) brush.Hatch = static_cast<int32_t>(R.U32(20));
      FBrushes[R.U32(8)] = brush;
      break;
    }
    case EMR_SELECTOBJECT:
      SelectObject(R.U32(8));
      break;
    case EMR_DELETEOBJECT:
      DeleteObject(R.U32(8));
      break;
    case EMR_MOVETOEX: {
      const double x = MapX(R.I32(8), R.I32(12)), y = MapY(R.I32(8), R.I32(12));
      if (FInPath) PathOrigin(x, y);
      FXPos = x;
      FYPos = y;
      WFXPos = R.I32(8);
      WFYPos = R.I32(12);
      break;
    }
    case EMR_LINETO: {
      const double x = MapX(R.I32(8), R.I32(12)), y = MapY(R.I32(8), R.I32(12));
      if (FInPath) {
        if (!FPathStarted) PathOrigin(FXPos, FYPos);
        FPainter->AddLineToPath(x, y);
      } else if (FHasPen) {
        FPainter->DrawLine(FXPos, FYPos, x, y);
      }
      FXPos = x;
      FYPos = y;
      WFXPos = R.I32(8);
      WFYPos = R.I32(12);
      break;
    }
    case EMR_BEGINPATH:
      FInPath = true;
      FPathStarted = false;
      break;
    case EMR_ENDPATH:
      FInPath = false;
      break;
    case EMR_CLOSEFIGURE:
      FPainter->ClosePath();
      break;
    case EMR_ABORTPATH:
      FInPath = false;
      if (FPathStarted) FPainter->AbortPath();
      FPathStarted = false;
      break;
    case EMR_FILLPATH:
      FInPath = false;
      DrawCurrentPath(FHasFill, false, FFillMode == 1);
      break;
    case EMR_STROKEANDFILLPATH:
      FInPath = false;
      DrawCurrentPath(FHasFill, FHasPen, FFillMode == 1);
      break;
    case EMR_STROKEPATH:
      FInPath = false;
      DrawCurrentPath(false, FHasPen, false);
      break;
    case EMR_SELECTCLIPPATH:
      FInPath = false;
      ClipPath(R.I32(8));
      break;
    case EMR_INTERSECTCLIPRECT:
      ClipRect(R);
      break;
    case EMR_EXCLUDECLIPRECT:
      ExcludeClipRect(R);
      break;
    case EMR_OFFSETCLIPRGN:
      OffsetClip(R);
      break;
    case EMR_EXTSELECTCLIPRGN:
      ClipRegion(R);
      break;
    case EMR_RECTANGLE:
    case EMR_ROUNDRECT:
    case EMR_ELLIPSE:
      Shape(R);
      break;
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
    case EMR_ARCTO:
      ArcRecord(R);
      break;
    case EMR_ANGLEARC:
      AngleArc(R);
      break;
    default:
      break;
  }
}

void TPDFMetafile::PathOrigin(double X, double Y) {
  if (FPathStarted) {
    FPainter->MovePath(X, Y);
  } else {
    FPainter->StartPath(X, Y);
    FPathStarted = true;
  }
}

void TPDFMetafile::DrawCurrentPath(bool Fill, bool Stroke, bool EvenOdd) {
  if (!FPathStarted) return;
  FPathStarted = false;
  if (EvenOdd)
    FPainter->DrawPathEvenOdd(Fill, Stroke);
  else
    FPainter->DrawPath(Fill, Stroke);
}

void TPDFMetafile::PolyRecord(const TEmfRecord& R, bool Small) {
  const uint32_t count = R.U32(24);
  if (count == 0 || count > 0x7FFFFFFF) return;
  const std::vector<TEmfPoint> points = Small ? R.Points16(28, count) : R.Points32(28, count);
  const auto x = [&](size_t i) { return MapX(points[i].X, points[i].Y); };
  const auto y = [&](size_t i) { return MapY(points[i].X, points[i].Y); };
  const uint32_t type = R.Type();
  const bool bezier = type == EMR_POLYBEZIER || type == EMR_POLYBEZIER16;
  const bool bezierTo = type == EMR_POLYBEZIERTO || type == EMR_POLYBEZIERTO16;
  const bool polygon = type == EMR_POLYGON || type == EMR_POLYGON16;
  const bool lineTo = type == EMR_POLYLINETO || type == EMR_POLYLINETO16;
  const auto curves = [&](size_t From) {
    for (size_t i = From; i + 2 < points.size(); i += 3)
      FPainter->AddCurveToPath(x(i), y(i), x(i + 1), y(i + 1), x(i + 2), y(i + 2));
  };

  if (bezierTo || lineTo) {
    // Both start at the current position; it moves to their last point.
    if (FInPath) {
      if (!FPathStarted) PathOrigin(FXPos, FYPos);
    } else {
      FPainter->StartPath(FXPos, FYPos);
      FPathStarted = true;
    }
    if (lineTo)
      for (size_t i = 0; i < points.size(); ++i) FPainter->AddLineToPath(x(i), y(i));
    else
      curves(0);
    if (!FInPath) DrawCurrentPath(false, FHasPen, false);
    const size_t last = bezierTo ? (points.size() / 3) * 3 : points.size();
    if (last > 0) {
      FXPos = x(last - 1);
      FYPos = y(last - 1);
      WFXPos = points[last - 1].X;
      WFYPos = points[last - 1].Y;
    }
    return;
  }

  if (FInPath) {
    PathOrigin(x(0), y(0));
  } else {
    FPainter->StartPath(x(0), y(0));
    FPathStarted = true;
  }
  if (bezier) {
    curves(1);
  } else {
    for (size_t i = 1; i < points.size(); ++i) FPainter->AddLineToPath(x(i), y(i));
  }
  if (polygon) FPainter->ClosePath();
  if (FInPath) return;
  // Polylines and Bézier curves are lines: only polygons are filled.
  DrawCurrentPath(polygon && FHasFill, FHasPen, FFillMode == 1);
}

void TPDFMetafile::PolyPolyRecord(const TEmfRecord& R, bool Small) {
  const uint32_t polys = R.U32(24);
  const uint32_t total = R.U32(28);
  const std::vector<int32_t> counts = R.Int32s(32, polys);
  int64_t sum = 0;
  for (int32_t c : counts) {
    if (c < 0) throw ERecordStop("negative count");
    sum += c;
  }
  if (sum > total) throw ERecordStop("counts beyond the total");
  const size_t at = 32 + static_cast<size_t>(polys) * 4;
  const std::vector<TEmfPoint> points = Small ? R.Points16(at, total) : R.Points32(at, total);
  const bool polygon = R.Type() == EMR_POLYPOLYGON || R.Type() == EMR_POLYPOLYGON16;
  size_t next = 0;
  bool any = false;
  for (int32_t c : counts) {
    const size_t first = next;
    next += static_cast<size_t>(c);
    if (c < (polygon ? 1 : 2)) continue;
    const double x0 = MapX(points[first].X, points[first].Y), y0 = MapY(points[first].X, points[first].Y);
    if (FInPath || any) {
      PathOrigin(x0, y0);
    } else {
      FPainter->StartPath(x0, y0);
      FPathStarted = true;
    }
    any = true;
    for (size_t i = first + 1; i < next; ++i)
      FPainter->AddLineToPath(MapX(points[i].X, points[i].Y), MapY(points[i].X, points[i].Y));
    if (polygon) FPainter->ClosePath();
  }
  if (!any || FInPath) return;
  DrawCurrentPath(polygon && FHasFill, FHasPen, FFillMode == 1);
}

void TPDFMetafile::PolyDraw(const TEmfRecord& R, bool Small) {
  const uint32_t count = R.U32(24);
  if (count == 0 || count > 0x7FFFFFFF) return;
  const std::vector<TEmfPoint> points = Small ? R.Points16(28, count) : R.Points32(28, count);
  const std::string types = R.Bytes8(28 + static_cast<size_t>(count) * (Small ? 4 : 8), count);
  // GDI draws nothing of a record with a point of an unknown type or a
  // curve of fewer than three points.
  const auto kind = [&types](size_t I) { return static_cast<uint8_t>(types[I]) & ~kPolyDrawClose; };
  for (size_t i = 0; i < types.size(); ++i) {
    if (kind(i) == kPolyDrawBezier) {
      if (i + 2 >= types.size() || kind(i + 1) != kPolyDrawBezier || kind(i + 2) != kPolyDrawBezier) return;
      i += 2;
    } else if (kind(i) != kPolyDrawLine && kind(i) != kPolyDrawMove) {
      return;
    }
  }
  const auto x = [&](size_t I) { return MapX(points[I].X, points[I].Y); };
  const auto y = [&](size_t I) { return MapY(points[I].X, points[I].Y); };
  // The figure starts at the current position unless a move comes first.
  if (!FInPath) FPathStarted = false;
  if (kind(0) != kPolyDrawMove && !FPathStarted) PathOrigin(FXPos, FYPos);
  for (size_t i = 0; i < points.size(); ++i) {
    if (kind(i) == kPolyDrawMove) {
      PathOrigin(x(i), y(i));
    } else if (kind(i) == kPolyDrawLine) {
      FPainter->AddLineToPath(x(i), y(i));
    } else {
      FPainter->AddCurveToPath(x(i), y(i), x(i + 1), y(i + 1), x(i + 2), y(i + 2));
      i += 2;
    }
    if ((static_cast<uint8_t>(types[i]) & kPolyDrawClose) != 0) FPainter->ClosePath();
    FXPos = x(i);
    FYPos = y(i);
    WFXPos = points[i].X;
    WFYPos = points[i].Y;
  }
  if (!FInPath) DrawCurrentPath(false, FHasPen, false);
}

void TPDFMetafile::Shape(const TEmfRecord& R) {
  const TEmfRect box = R.Rect(8);
  const double l = box.Left, t = box.Top, r = box.Right, b = box.Bottom;
  if (FInPath) {
    // Inside a bracket a shape adds its outline to the path.
    if (R.Type() == EMR_ELLIPSE) {
      const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
      const double k = 0.5522847498;
      PathOrigin(MapX(cx + rx, cy), MapY(cx + rx, cy));
      const auto curve = [&](double ax, double ay, double bx, double by, double ex, double ey) {
        FPainter->AddCurveToPath(MapX(ax, ay), MapY(ax, ay), MapX(bx, by), MapY(bx, by), MapX(ex, ey), MapY(ex, ey));
      };
      curve(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
      curve(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
      curve(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
      curve(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    } else {
      PathOrigin(MapX(l, t), MapY(l, t));
      FPainter->AddLineToPath(MapX(r, t), MapY(r, t));
      FPainter->AddLineToPath(MapX(r, b), MapY(r, b));
      FPainter->AddLineToPath(MapX(l, b), MapY(l, b));
    }
    FPainter->ClosePath();
    return;
  }
  if (!FHasFill && !FHasPen) return;
  const bool rotated = FComposed.M12 != 0 || FComposed.M21 != 0;
  if (R.Type() == EMR_RECTANGLE || (rotated && R.Type() == EMR_ROUNDRECT)) {
    FPainter->StartPath(MapX(l, t), MapY(l, t));
    FPainter->AddLineToPath(MapX(r, t), MapY(r, t));
    FPainter->AddLineToPath(MapX(r, b), MapY(r, b));
    FPainter->AddLineToPath(MapX(l, b), MapY(l, b));
    FPainter->ClosePath();
    FPathStarted = true;
    DrawCurrentPath(FHasFill, FHasPen, false);
    return;
  }
  const double left = std::min(MapX(l, t), MapX(r, b));
  const double top = std::max(MapY(l, t), MapY(r, b));
  const double width = std::fabs(MapX(r, b) - MapX(l, t));
  const double height = std::fabs(MapY(r, b) - MapY(l, t));
  if (R.Type() == EMR_ROUNDRECT) {
    const double rx = std::fabs(MapWidth(R.I32(24) / 2.0)), ry = std::fabs(MapHeight(R.I32(28) / 2.0));
    FPainter->RoundedRect(left, top, width, height, std::min(rx, width / 2), std::min(ry, height / 2), FHasFill,
                          FHasPen);
  } else {
    FPainter->Ellipse(left + width / 2, top - height / 2, width, height, FHasFill, FHasPen);
  }
}

void TPDFMetafile::AddLogicalArc(double CX, double CY, double RX, double RY, double From, double Sweep) {
  // Pieces of at most a quarter turn (an angle arc may sweep up to ten
  // turns, each drawn again), each a cubic curve whose control points lie
  // along the tangents at its ends; the points are mapped as every logical
  // point is, so that the arc follows any transform.
  const int pieces = std::clamp(static_cast<int>(std::ceil(std::fabs(Sweep) / 90 - 1e-9)), 1, 48);
  const double step = Sweep / pieces * kDegreesToRadians;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  double a = From * kDegreesToRadians;
  for (int i = 0; i < pieces; ++i, a += step) {
    const double b = a + step;
    const double x0 = CX + RX * std::cos(a), y0 = CY - RY * std::sin(a);
    const double x3 = CX + RX * std::cos(b), y3 = CY - RY * std::sin(b);
    const double x1 = x0 - k * RX * std::sin(a), y1 = y0 - k * RY * std::cos(a);
    const double x2 = x3 + k * RX * std::sin(b), y2 = y3 + k * RY * std::cos(b);
    FPainter->AddCurveToPath(MapX(x1, y1), MapY(x1, y1), MapX(x2, y2), MapY(x2, y2), MapX(x3, y3), MapY(x3, y3));
  }
}

void TPDFMetafile::ArcRecord(const TEmfRecord& R) {
  const TEmfRect box = R.Rect(8);
  const TEmfPoint start = R.Point(24), end = R.Point(32);
  const double l = std::min(box.Left, box.Right), r = std::max(box.Left, box.Right);
  const double t = std::min(box.Top, box.Bottom), b = std::max(box.Top, box.Bottom);
  const uint32_t type = R.Type();
  if (r - l <= 0 || b - t <= 0) return;
  // The ellipse in the box, in logical units: its point at angle a is
  // (cx + rx cos a, cy - ry sin a), counter-clockwise as the device shows
  // it; the arc runs from the radial through the start point to the one
  // through the end point, in the arc direction.
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  const auto angleOf = [&](const TEmfPoint& P) {
    return std::atan2(-(P.Y - cy) / ry, (P.X - cx) / rx) * kRadiansToDegrees;
  };
  const double from = angleOf(start);
  double sweep = angleOf(end) - from;
  if (FArcDirection == 2) {
    if (sweep >= 0) sweep -= 360;
  } else if (sweep <= 0) {
    sweep += 360;
  }
  const double sx = cx + rx * std::cos(from * kDegreesToRadians), sy = cy - ry * std::sin(from * kDegreesToRadians);
  const double ex = cx + rx * std::cos((from + sweep) * kDegreesToRadians);
  const double ey = cy - ry * std::sin((from + sweep) * kDegreesToRadians);
  const bool closed = type == EMR_CHORD || type == EMR_PIE;
  if (!FInPath && !(closed && FHasFill) && !FHasPen) {
    if (type == EMR_ARCTO) {
      FXPos = MapX(ex, ey);
      FYPos = MapY(ex, ey);
      WFXPos = ClampToInt32(std::nearbyint(ex));
      WFYPos = ClampToInt32(std::nearbyint(ey));
    }
    return;
  }
  // An arc-to is a line from the current position on to the arc, a pie
  // starts at the centre: one figure each.
  if (!FInPath) FPathStarted = false;
  if (type == EMR_ARCTO) {
    if (!FPathStarted) PathOrigin(FXPos, FYPos);
    FPainter->AddLineToPath(MapX(sx, sy), MapY(sx, sy));
  } else if (type == EMR_PIE) {
    PathOrigin(MapX(cx, cy), MapY(cx, cy));
    FPainter->AddLineToPath(MapX(sx, sy), MapY(sx, sy));
  } else {
    PathOrigin(MapX(sx, sy), MapY(sx, sy));
  }
  AddLogicalArc(cx, cy, rx, ry, from, sweep);
  if (closed) FPainter->ClosePath();
  if (type == EMR_ARCTO) {
    FXPos = MapX(ex, ey);
    FYPos = MapY(ex, ey);
    WFXPos = ClampToInt32(std::nearbyint(ex));
    WFYPos = ClampToInt32(std::nearbyint(ey));
  }
  // An arc is a line: only chords and pies are filled.
  if (!FInPath) DrawCurrentPath(closed && FHasFill, FHasPen, FFillMode == 1);
}

void TPDFMetafile::AngleArc(const TEmfRecord& R) {
  const TEmfPoint centre = R.Point(8);
  const double radius = R.U32(16);
  const double startAngle = R.F32(20), sweep = R.F32(24);
  if (!std::isfinite(startAngle) || !std::isfinite(sweep)) throw ERecordStop("no angle");
  // In logical units, counter-clockwise from the x axis as the device
  // shows it: a line from the current position to the arc's start, then
  // the arc, one figure.
  const double start = std::fmod(startAngle, 360.0) * kDegreesToRadians;
  const double end = start + std::clamp(sweep, -3600.0, 3600.0) * kDegreesToRadians;
  const double sx = centre.X + radius * std::cos(start), sy = centre.Y - radius * std::sin(start);
  const double ex = centre.X + radius * std::cos(end), ey = centre.Y - radius * std::sin(end);
  if (FInPath || FHasPen) {
    if (!FInPath) FPathStarted = false;
    if (!FPathStarted) PathOrigin(FXPos, FYPos);
    FPainter->AddLineToPath(MapX(sx, sy), MapY(sx, sy));
    if (sweep != 0)
      AddLogicalArc(centre.X, centre.Y, radius, radius, start * kRadiansToDegrees, (end - start) * kRadiansToDegrees);
    if (!FInPath) DrawCurrentPath(false, true, false);
  }
  FXPos = MapX(ex, ey);
  FYPos = MapY(ex, ey);
  WFXPos = ClampToInt32(std::nearbyint(ex));
  WFYPos = ClampToInt32(std::nearbyint(ey));
}

// ---------------------------------------------------------------- clipping

void TPDFMetafile::ClipToPolygons(const std::vector<TPolygon>& Polygons, bool EvenOdd) {
  ++FStateCounter;
  FPainter->SaveState();
  bool started = false;
  for (const TPolygon& polygon : Polygons) {
    if (polygon.empty()) continue;
    if (!started)
      FPainter->StartPath(polygon[0].first, polygon[0].second);
    else
      FPainter->MovePath(polygon[0].first, polygon[0].second);
    started = true;
    for (size_t i = 1; i < polygon.size(); ++i) FPainter->AddLineToPath(polygon[i].first, polygon[i].second);
    FPainter->ClosePath();
  }
  if (!started) FPainter->StartPath(0, 0);  // an empty clip hides everything
  if (EvenOdd)
    FPainter->SetClippingPathEvenOdd();
  else
    FPainter->SetClippingPath();
}

const TPDFMetafile::TClipShape& TPDFMetafile::BaseClip() const {
  static const TClipShape kWhole;
  return FSaved.empty() ? kWhole : FSaved.back().Clip;
}

TPDFMetafile::TPolygon TPDFMetafile::OuterPolygon() const {
  // The picture spans (0, 0) to (2 M11, Dy) of the frame transform; a
  // drawing may reach well beyond its frame.
  const double w = std::max(std::fabs(2 * FTrans.PdfXForm.M11), 1000.0);
  const double h = std::max(std::fabs(FTrans.PdfXForm.Dy), 1000.0);
  const double extent = 4 * std::max(w, h);
  return {{-extent, -extent}, {extent, -extent}, {extent, extent}, {-extent, extent}};
}

void TPDFMetafile::ExcludeFromClip(const std::vector<TPolygon>& Cut) {
  // Everything outside the cut, by the even-odd rule, narrows the clip.
  std::vector<TPolygon> polygons = {OuterPolygon()};
  polygons.insert(polygons.end(), Cut.begin(), Cut.end());
  ClipToPolygons(polygons, true);
  NarrowedClip(std::move(polygons));
}

void TPDFMetafile::NarrowedClip(std::vector<TPolygon> Polygons) {
  if (FClip.Kind == TClipShape::ckUnknown) return;
  if (FClip.Kind == TClipShape::ckWhole) {
    FClip.Kind = TClipShape::ckPolygons;
    FClip.Polygons = std::move(Polygons);
    return;
  }
  // An even-odd fill is the exclusive or of its polygons', and intersection
  // spreads over exclusive or: the intersection of two fills is the
  // even-odd fill of each pair's intersection. A pair is intersected when
  // one of the two is convex; two concave ones leave the shape unknown.
  std::vector<TPolygon> product;
  for (const TPolygon& a : FClip.Polygons)
    for (const TPolygon& b : Polygons) {
      TPolygon common;
      if (IsConvex(b))
        common = ClipToConvex(a, b);
      else if (IsConvex(a))
        common = ClipToConvex(b, a);
      else {
        FClip = {TClipShape::ckUnknown, {}};
        return;
      }
      if (!common.empty()) product.push_back(std::move(common));
      if (product.size() > kMaxClipPolygons) {
        FClip = {TClipShape::ckUnknown, {}};
        return;
      }
    }
  FClip.Polygons = std::move(product);
}

std::optional<std::vector<TPDFMetafile::TPolygon>> TPDFMetafile::PathPolygons() const {
  std::vector<TPolygon> polygons;
  bool closed = false;  // a line after "h" starts a new figure at the last one's start
  for (const std::string& item : FPainter->PathItems()) {
    std::vector<double> numbers;
    std::string_view rest = item;
    char op = 0;
    while (!rest.empty()) {
      const size_t start = rest.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      const size_t end = std::min(rest.find(' '), rest.size());
      const std::string token(rest.substr(0, end));
      rest.remove_prefix(end);
      if (token.size() == 1 && std::isalpha(static_cast<unsigned char>(token[0]))) {
        op = token[0];
        break;
      }
      char* stop = nullptr;
      numbers.push_back(std::strtod(token.c_str(), &stop));
      if (stop == token.c_str()) return std::nullopt;
    }
    if ((op == 'l' || op == 'c') && closed && !polygons.empty() && !polygons.back().empty()) {
      const TPoint start = polygons.back().front();
      polygons.push_back({start});
    }
    closed = op == 'h';
    if (op == 'n') {
      polygons.clear();
    } else if (op == 'm' && numbers.size() == 2) {
      polygons.push_back({{numbers[0], numbers[1]}});
    } else if (op == 'l' && numbers.size() == 2 && !polygons.empty()) {
      polygons.back().emplace_back(numbers[0], numbers[1]);
    } else if (op == 'c' && numbers.size() == 6 && !polygons.empty() && !polygons.back().empty()) {
      const TPoint p0 = polygons.back().back();
      for (int i = 1; i <= kCurvePieces; ++i) {
        const double t = static_cast<double>(i) / kCurvePieces, u = 1 - t;
        const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        polygons.back().emplace_back(w0 * p0.first + w1 * numbers[0] + w2 * numbers[2] + w3 * numbers[4],
                                     w0 * p0.second + w1 * numbers[1] + w2 * numbers[3] + w3 * numbers[5]);
      }
    } else if (op != 'h') {
      return std::nullopt;
    }
  }
  std::erase_if(polygons, [](const TPolygon& P) { return P.size() < 3; });
  if (polygons.size() > kMaxClipPolygons) return std::nullopt;
  // The nonzero rule fills as the even-odd one only where nothing overlaps:
  // known for one polygon whose edges never cross.
  if (FFillMode != 1 && (polygons.size() > 1 ||
                         (polygons.size() == 1 && (polygons[0].size() > kMaxSimplePoints || !IsSimple(polygons[0])))))
    return std::nullopt;
  return polygons;
}

void TPDFMetafile::ClipRect(const TEmfRecord& R) {
  const TEmfRect box = R.Rect(8);
  const double l = box.Left, t = box.Top, r = box.Right, b = box.Bottom;
  const TPolygon rect = {
      {MapX(l, t), MapY(l, t)}, {MapX(r, t), MapY(r, t)}, {MapX(r, b), MapY(r, b)}, {MapX(l, b), MapY(l, b)}};
  // Each rectangle narrows the clip further, in a level of its own.
  ClipToPolygons({rect}, false);
  NarrowedClip({rect});
}

void TPDFMetafile::ExcludeClipRect(const TEmfRecord& R) {
  const TEmfRect box = R.Rect(8);
  const double l = box.Left, t = box.Top, r = box.Right, b = box.Bottom;
  ExcludeFromClip(
      {{{MapX(l, t), MapY(l, t)}, {MapX(r, t), MapY(r, t)}, {MapX(r, b), MapY(r, b)}, {MapX(l, b), MapY(l, b)}}});
}

void TPDFMetafile::ClipRegion(const TEmfRecord& R) {
  const uint32_t dataSize = R.U32(8);
  const uint32_t mode = R.U32(12);
  if (mode == 5) ResetClip();
  if (mode < 1 || mode > 5 || dataSize == 0) return;
  std::vector<TPolygon> region;
  for (const TEmfRect& rect : R.RegionRects(16, dataSize)) {
    // A rectangle of four zeros is skipped: a region of nothing else sets
    // no clip.
    if (rect.Left == 0 && rect.Top == 0 && rect.Right == 0 && rect.Bottom == 0) continue;
    const double l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
    region.push_back({{MapRegionX(l, t), MapRegionY(l, t)},
                      {MapRegionX(r, t), MapRegionY(r, t)},
                      {MapRegionX(r, b), MapRegionY(r, b)},
                      {MapRegionX(l, b), MapRegionY(l, b)}});
  }
  // A region's rectangles never overlap, so its even-odd fill is their union.
  switch (mode) {
    case 1:  // and
      if (region.empty()) return;
      ClipToPolygons(region, false);
      NarrowedClip(std::move(region));
      break;
    case 5:  // copy
      if (region.empty()) return;
      ClipToPolygons(region, false);
      FClip = {TClipShape::ckPolygons, std::move(region)};
      break;
    case 2:  // or
      if (region.empty()) return;
      ClipToPolygons(region, true);
      FClip.Kind = TClipShape::ckUnknown;
      break;
    case 3: {  // xor
      if (region.empty()) return;
      // The even-odd fill of the clip's polygons and the region's is their
      // exclusive or, drawn within the clip of the last save. A clip of no
      // known shape (after an "or", or a path clip whose nonzero fill
      // overlaps itself, or two concave shapes intersected) loses the
      // region's part outside it: the clip is narrowed to its difference.
      if (FClip.Kind == TClipShape::ckPolygons) {
        std::vector<TPolygon> polygons = FClip.Polygons;
        polygons.insert(polygons.end(), region.begin(), region.end());
        ResetClip();
        ClipToPolygons(polygons, true);
        FClip = {TClipShape::ckPolygons, std::move(polygons)};
      } else {
        ExcludeFromClip(region);
      }
      break;
    }
    case 4:  // diff
      if (!region.empty()) ExcludeFromClip(region);
      break;
    default:
      break;
  }
}

void TPDFMetafile::OffsetClip(const TEmfRecord& R) {
  // The clip moved by a logical offset, when its shape is known; a clip
  // within that of the last save can be moved only as far as that one
  // reaches.
  if (FClip.Kind != TClipShape::ckPolygons) return;
  const TEmfPoint offset = R.Point(8);
  const double dx = MapX(offset.X, offset.Y) - MapX(0, 0), dy = MapY(offset.X, offset.Y) - MapY(0, 0);
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  std::vector<TPolygon> moved = FClip.Polygons;
  for (TPolygon& polygon : moved)
    for (auto& [x, y] : polygon) {
      x += dx;
      y += dy;
    }
  ResetClip();
  ClipToPolygons(moved, true);
  NarrowedClip(std::move(moved));
}

void TPDFMetafile::ClipPath(int32_t Mode) {
  if (!FPathStarted) return;
  if (Mode == 5) ResetClip();
  if (Mode != 1 && Mode != 2 && Mode != 5) {
    FPainter->AbortPath();
    FPathStarted = false;
    return;
  }
  std::optional<std::vector<TPolygon>> polygons = Mode == 2 ? std::nullopt : PathPolygons();
  ++FStateCounter;
  FPainter->SaveState();
  FPathStarted = false;
  if (FFillMode == 1)
    FPainter->SetClippingPathEvenOdd();
  else
    FPainter->SetClippingPath();
  if (!polygons)
    FClip = {TClipShape::ckUnknown, {}};
  else if (Mode == 5)
    FClip = {TClipShape::ckPolygons, std::move(*polygons)};
  else
    NarrowedClip(std::move(*polygons));
}

// ---------------------------------------------- pixels, regions, gradients

void TPDFMetafile::SetPixel(const TEmfRecord& R) {
  const int32_t x = R.I32(8), y = R.I32(12);
  const uint32_t color = Color(R.U32(16));
  const std::string kept = FPainter->FillColor();
  FPainter->SetFillColor(Channel(color, 0), Channel(color, 8), Channel(color, 16));
  // A square three logical units wide from one unit up and left of the point.
  const double left = static_cast<double>(x) - 1, top = static_cast<double>(y) - 1;
  FPainter->Rectangle(MapX(left, top), MapY(left, top), MapWidth(3), MapHeight(3), true, false);
  FPainter->SetFillColor(kept);
}

bool TPDFMetafile::RegionToPath(const std::vector<TEmfRect>& Rects) {
  bool started = false;
  for (const TEmfRect& rect : Rects) {
    const double l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
    if (!started)
      FPainter->StartPath(MapX(l, t), MapY(l, t));
    else
      FPainter->MovePath(MapX(l, t), MapY(l, t));
    started = true;
    FPainter->AddLineToPath(MapX(r, t), MapY(r, t));
    FPainter->AddLineToPath(MapX(r, b), MapY(r, b));
    FPainter->AddLineToPath(MapX(l, b), MapY(l, b));
    FPainter->ClosePath();
  }
  return started;
}

void TPDFMetafile::FillRegion(const TEmfRecord& R) {
  const uint32_t dataSize = R.U32(24);
  if (dataSize == 0) return;
  const std::vector<TEmfRect> rects = R.RegionRects(32, dataSize);
  const std::string kept = FPainter->FillColor();
  SelectObject(R.U32(28));
  // The null brush paints nothing.
  if (FHasFill && RegionToPath(rects)) FPainter->DrawPath(true, false);
  FPainter->SetFillColor(kept);
}

namespace {

// Regions whose frame is worked out on the grid of their edges; a frame of
// more rectangles frames each rectangle by itself.
constexpr size_t kMaxFramedRects = 32;

bool InRegion(const std::vector<TEmfRect>& Rects, double X, double Y) {
  for (const TEmfRect& r : Rects)
    if (X > std::min(r.Left, r.Right) && X < std::max(r.Left, r.Right) && Y > std::min(r.Top, r.Bottom) &&
        Y < std::max(r.Top, r.Bottom))
      return true;
  return false;
}

// The frame GDI draws of a region: the region less the points whose every
// neighbour W and H away (across, down and diagonally) is in it too, as
// rectangles.
std::vector<TEmfRect> RegionFrame(const std::vector<TEmfRect>& Rects, int32_t W, int32_t H) {
  std::vector<TEmfRect> frame;
  const int64_t w = std::abs(int64_t{W}), h = std::abs(int64_t{H});
  if (Rects.size() > kMaxFramedRects) {
    // Each rectangle framed by itself: its four bands.
    for (const TEmfRect& r : Rects) {
      const int64_t l = std::min(r.Left, r.Right), t = std::min(r.Top, r.Bottom);
      const int64_t rr = std::max(r.Left, r.Right), b = std::max(r.Top, r.Bottom);
      if (2 * w >= rr - l || 2 * h >= b - t) {
        frame.push_back({int32_t(l), int32_t(t), int32_t(rr), int32_t(b)});
        continue;
      }
      frame.push_back({int32_t(l), int32_t(t), int32_t(rr), int32_t(t + h)});
      frame.push_back({int32_t(l), int32_t(b - h), int32_t(rr), int32_t(b)});
      frame.push_back({int32_t(l), int32_t(t + h), int32_t(l + w), int32_t(b - h)});
      frame.push_back({int32_t(rr - w), int32_t(t + h), int32_t(rr), int32_t(b - h)});
    }
    return frame;
  }
  std::vector<double> xs, ys;
  for (const TEmfRect& r : Rects)
    for (int64_t d : {int64_t{-1}, int64_t{0}, int64_t{1}}) {
      xs.push_back(static_cast<double>(r.Left) + static_cast<double>(d * w));
      xs.push_back(static_cast<double>(r.Right) + static_cast<double>(d * w));
      ys.push_back(static_cast<double>(r.Top) + static_cast<double>(d * h));
      ys.push_back(static_cast<double>(r.Bottom) + static_cast<double>(d * h));
    }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  for (size_t j = 0; j + 1 < ys.size(); ++j)
    for (size_t i = 0; i + 1 < xs.size();) {
      const auto framed = [&](size_t I) {
        const double x = (xs[I] + xs[I + 1]) / 2, y = (ys[j] + ys[j + 1]) / 2;
        if (!InRegion(Rects, x, y)) return false;
        for (int64_t dx : {-w, int64_t{0}, w})
          for (int64_t dy : {-h, int64_t{0}, h})
            if (!InRegion(Rects, x + static_cast<double>(dx), y + static_cast<double>(dy))) return true;
        return false;
      };
      if (!framed(i)) {
        ++i;
        continue;
      }
      size_t end = i + 1;
      while (end + 1 < xs.size() && framed(end)) ++end;
      frame.push_back({static_cast<int32_t>(xs[i]), static_cast<int32_t>(ys[j]), static_cast<int32_t>(xs[end]),
                       static_cast<int32_t>(ys[j + 1])});
      i = end;
    }
  return frame;
}

}  // namespace

void TPDFMetafile::PaintRegionRecord(const TEmfRecord& R) {
  const uint32_t type = R.Type();
  const uint32_t dataSize = R.U32(24);
  if (dataSize == 0) return;
  if (type == EMR_PAINTRGN) {
    // The region filled with the selected brush.
    const std::vector<TEmfRect> rects = R.RegionRects(28, dataSize);
    if (FHasFill && RegionToPath(rects)) FPainter->DrawPath(true, false);
  } else if (type == EMR_INVERTRGN) {
    // Each colour turned to its inverse: white by difference, over paper
    // made white first where nothing was painted (multiplying by white
    // keeps what was).
    const std::vector<TEmfRect> rects = R.RegionRects(28, dataSize);
    for (const char* mode : {"Multiply", "Difference"})
      InSavedState([&] {
        FPainter->SetGS(BlendGState(mode));
        FPainter->SetFillColor(1.0, 1.0, 1.0);
        if (RegionToPath(rects)) FPainter->DrawPath(true, false);
      });
  } else if (type == EMR_FRAMERGN) {
    // The frame of the region in the record's brush (selected only for it).
    const std::vector<TEmfRect> rects = R.RegionRects(40, dataSize);
    const uint32_t keptBrush = FSelBrush;
    const std::string kept = FPainter->FillColor();
    SelectObject(R.U32(28));
    if (FHasFill && RegionToPath(RegionFrame(rects, R.I32(32), R.I32(36)))) FPainter->DrawPath(true, false);
    FSelBrush = keptBrush;
    ApplyBrush();
    FPainter->SetFillColor(kept);
  }
}

namespace {

using TGradientVertex = TPDFMetafile::TGradientVertex;

// Steps per unit of y from A to B: the differences divided by the rise, or
// the plain differences (Plain) or nothing when there is no rise.
TGradientVertex GradientStep(const TGradientVertex& A, const TGradientVertex& B, bool Plain) {
  TGradientVertex step;
  const double rise = B.Y - A.Y;
  if (rise <= 0 && !Plain) return step;
  const double by = rise > 0 ? rise : 1;
  step.X = (B.X - A.X) / by;
  step.Y = 1;
  for (int c = 0; c < 3; ++c) step.Color[c] = (B.Color[c] - A.Color[c]) / by;
  return step;
}

void Advance(TGradientVertex& V, const TGradientVertex& Step) {
  V.X += Step.X;
  V.Y += 1;
  for (int c = 0; c < 3; ++c) V.Color[c] += Step.Color[c];
}

}  // namespace

void TPDFMetafile::FillGradientTriangle(TGradientVertex V0, TGradientVertex V1, TGradientVertex V2, int64_t Limit) {
  if (V0.Y > V1.Y) std::swap(V0, V1);
  if (V0.Y > V2.Y) std::swap(V0, V2);
  if (V1.Y > V2.Y) std::swap(V1, V2);
  const TGradientVertex e01 = GradientStep(V0, V1, true), e02 = GradientStep(V0, V2, false),
                        e12 = GradientStep(V1, V2, false);
  int64_t painted = 0;
  // A row of squares from S to E, each in the colour interpolated at its place.
  const auto row = [&](const TGradientVertex& S, const TGradientVertex& E) {
    double steps[3] = {0, 0, 0};
    if (E.X - S.X > 0)
      for (int c = 0; c < 3; ++c) steps[c] = (E.Color[c] - S.Color[c]) / (E.X - S.X);
    TGradientVertex p = S;
    while (std::nearbyint(p.X) < E.X) {
      if (++painted > Limit) throw ERecordStop("gradient triangle past its squares");
      PlotGradientPixel(p);
      for (int c = 0; c < 3; ++c) p.Color[c] += steps[c];
      p.X += 1;
    }
  };
  TGradientVertex s = V0, e = V0;
  if (e01.X > e02.X) {
    for (; s.Y <= V1.Y; Advance(s, e02), Advance(e, e01)) row(s, e);
    e = V1;
    for (; s.Y < V2.Y; Advance(s, e02), Advance(e, e12)) row(s, e);
  } else {
    for (; s.Y <= V1.Y; Advance(s, e01), Advance(e, e02)) row(s, e);
    s = V1;
    for (; std::nearbyint(s.Y) <= V2.Y; Advance(s, e12), Advance(e, e02)) row(s, e);
  }
}

void TPDFMetafile::PlotGradientPixel(const TGradientVertex& P) {
  const auto channel = [](double C) { return static_cast<uint32_t>(static_cast<int64_t>(std::nearbyint(C)) & 0xFF); };
  const uint32_t color = ResolveColorRef(channel(P.Color[0]) | channel(P.Color[1]) << 8 | channel(P.Color[2]) << 16);
  FPainter->SetFillColor(Channel(color, 0), Channel(color, 8), Channel(color, 16));
  const double x = std::nearbyint(P.X) - 1, y = std::nearbyint(P.Y) - 1;
  FPainter->Rectangle(MapX(x, y), MapY(x, y), MapWidth(3), MapHeight(3), true, false);
}

void TPDFMetafile::GradientFill(const TEmfRecord& R) {
  const uint32_t vertexCount = R.U32(24), elementCount = R.U32(28), mode = R.U32(32);
  constexpr size_t kVertexSize = 16;
  const size_t elementSize = mode == 2 ? 12 : 8;
  if (!R.Holds(36, static_cast<uint64_t>(vertexCount) * kVertexSize)) throw ERecordStop("vertices past the record");
  const size_t elementsAt = 36 + static_cast<size_t>(vertexCount) * kVertexSize;
  if (!R.Holds(elementsAt, static_cast<uint64_t>(elementCount) * elementSize))
    throw ERecordStop("elements past the record");
  const auto vertex = [&](uint32_t Index) {
    if (Index >= vertexCount) throw ERecordStop("vertex index past the count");
    const size_t at = 36 + static_cast<size_t>(Index) * kVertexSize;
    TGradientVertex v;
    v.X = R.I32(at);
    v.Y = R.I32(at + 4);
    for (int c = 0; c < 3; ++c) v.Color[c] = R.U16(at + 8 + 2 * c) >> 8;
    return v;
  };
  const std::string keptFill = FPainter->FillColor();
  const std::string keptLine = FPainter->LineColor();
  const double keptWidth = FPainter->GetLineWidth();
  const auto fillColor = [&](const double* Color) {
    FPainter->SetFillColor(Color[0] / 255, Color[1] / 255, Color[2] / 255);
  };
  // A shading pattern made for one element, while the conversion's share of
  // them lasts.
  const auto shaded = [&](const std::function<TPDFObject*()>& Shading) {
    if (FGradientShadingsLeft <= 0) return false;
    --FGradientShadingsLeft;
    TPDFPattern* pattern = NewPattern("TWKP");
    pattern->NewShadingPattern(Shading(), {0.001, 0, 0, 0.001, 0, 0});
    FPainter->SetFillPattern(pattern->Name());
    return true;
  };
  // Takes Marks lines or squares from the conversion's budget.
  const auto spend = [&](int64_t Marks) {
    if (Marks > FGradientMarksLeft) return false;
    FGradientMarksLeft -= Marks;
    return true;
  };
  const auto colorArray = [&](const double* Color) {
    return FStructure->NewDoubleArray({Color[0] / 255, Color[1] / 255, Color[2] / 255});
  };
  const auto sameColor = [](const TGradientVertex& A, const TGradientVertex& B) {
    return A.Color[0] == B.Color[0] && A.Color[1] == B.Color[1] && A.Color[2] == B.Color[2];
  };
  // Past both budgets an element is one fill of its mean colour, the
  // colour its gradient has over its area on average.
  const auto meanFill = [&](std::initializer_list<const TGradientVertex*> Vertices) {
    double mean[3] = {0, 0, 0};
    for (const TGradientVertex* v : Vertices)
      for (int c = 0; c < 3; ++c) mean[c] += v->Color[c] / static_cast<double>(Vertices.size());
    fillColor(mean);
  };

  for (uint32_t e = 0; e < elementCount; ++e) {
    const size_t at = elementsAt + static_cast<size_t>(e) * elementSize;
    try {
      if (mode == 0 || mode == 1) {
        TGradientVertex a = vertex(R.U32(at)), b = vertex(R.U32(at + 4));
        const bool same = sameColor(a, b);
        const double span = mode == 0 ? b.X - a.X : b.Y - a.Y;
        const int64_t lines = static_cast<int64_t>(std::fabs(span));
        const auto rect = [&] {
          FPainter->Rectangle(MapX(a.X, a.Y), MapY(a.X, a.Y), MapWidth(b.X - a.X), MapHeight(b.Y - a.Y), true, false);
        };
        if (same || span == 0) {
          // One colour (or no extent to shade along): a plain rectangle, one
          // fill whatever is left of the budget (its content grows with the
          // record's elements, not with their extent).
          fillColor(a.Color);
          rect();
        } else if (lines <= kMaxGradientLines && spend(lines)) {
          // One line a logical unit from the last, two units wide, each in
          // the colour at its place.
          FPainter->SetLineWidth(std::fabs(MapHeight(2)));
          const double step = span > 0 ? 1 : -1;
          for (int64_t i = 0; i < lines; ++i) {
            double color[3];
            for (int c = 0; c < 3; ++c) color[c] = a.Color[c] + (b.Color[c] - a.Color[c]) * i / lines;
            FPainter->SetLineColor(color[0] / 255, color[1] / 255, color[2] / 255);
            const double p = (mode == 0 ? a.X : a.Y) + step * i;
            if (mode == 0)
              FPainter->DrawLine(MapX(p, a.Y), MapY(p, a.Y), MapX(p, b.Y), MapY(p, b.Y));
            else
              FPainter->DrawLine(MapX(a.X, p), MapY(a.X, p), MapX(b.X, p), MapY(b.X, p));
          }
        } else if (shaded([&]() -> TPDFObject* {
                     TPDFDictionary* function = FStructure->NewDictionary();
                     function->Add("FunctionType", FStructure->NewNumeric(2));
                     function->Add("Domain", FStructure->NewIntArray({0, 1}));
                     function->Add("C0", colorArray(a.Color));
                     function->Add("C1", colorArray(b.Color));
                     function->Add("N", FStructure->NewNumeric(1));
                     TPDFDictionary* shading = FStructure->NewDictionary();
                     shading->Add("ShadingType", FStructure->NewNumeric(2));
                     shading->Add("ColorSpace", FStructure->NewName("DeviceRGB"));
                     const double ex = mode == 0 ? b.X : a.X, ey = mode == 0 ? a.Y : b.Y;
                     shading->Add("Coords", FStructure->NewDoubleArray(
                                                {MapX(a.X, a.Y), MapY(a.X, a.Y), MapX(ex, ey), MapY(ex, ey)}));
                     shading->Add("Function", function);
                     shading->Add("Extend",
                                  FStructure->NewArray({FStructure->NewBoolean(true), FStructure->NewBoolean(true)}));
                     return shading;
                   })) {
          rect();
        } else {
          meanFill({&a, &b});
          rect();
        }
      } else if (mode == 2) {
        TGradientVertex v[3] = {vertex(R.U32(at)), vertex(R.U32(at + 4)), vertex(R.U32(at + 8))};
        const double minX = std::min({v[0].X, v[1].X, v[2].X}), maxX = std::max({v[0].X, v[1].X, v[2].X});
        const double minY = std::min({v[0].Y, v[1].Y, v[2].Y}), maxY = std::max({v[0].Y, v[1].Y, v[2].Y});
        // The rows and squares of the scan stay within the box one unit
        // wider on every side.
        const double squares = (maxX - minX + 3) * (maxY - minY + 3);
        if (squares <= kMaxGradientSquares && spend(static_cast<int64_t>(squares))) {
          FillGradientTriangle(v[0], v[1], v[2], static_cast<int64_t>(squares));
          continue;
        }
        double xs[3], ys[3];
        for (int i = 0; i < 3; ++i) {
          xs[i] = MapX(v[i].X, v[i].Y);
          ys[i] = MapY(v[i].X, v[i].Y);
        }
        // A free-form shading of the one triangle; a triangle of one colour
        // needs none.
        const bool same = sameColor(v[0], v[1]) && sameColor(v[0], v[2]);
        const bool made = !same && shaded([&]() -> TPDFObject* {
          std::string data;
          const double x0 = std::min({xs[0], xs[1], xs[2]}), x1 = std::max({xs[0], xs[1], xs[2]});
          const double y0 = std::min({ys[0], ys[1], ys[2]}), y1 = std::max({ys[0], ys[1], ys[2]});
          const auto put32 = [&data](double Fraction) {
            const auto value = static_cast<uint32_t>(std::clamp(Fraction, 0.0, 1.0) * 4294967295.0);
            for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<char>((value >> shift) & 0xFF));
          };
          for (int i = 0; i < 3; ++i) {
            data.push_back(0);  // flag
            put32(x1 > x0 ? (xs[i] - x0) / (x1 - x0) : 0);
            put32(y1 > y0 ? (ys[i] - y0) / (y1 - y0) : 0);
            for (int c = 0; c < 3; ++c) data.push_back(static_cast<char>(static_cast<uint8_t>(v[i].Color[c])));
          }
          TPDFDictionary* dict = FStructure->NewDictionary();
          dict->Add("ShadingType", FStructure->NewNumeric(4));
          dict->Add("ColorSpace", FStructure->NewName("DeviceRGB"));
          dict->Add("BitsPerCoordinate", FStructure->NewNumeric(32));
          dict->Add("BitsPerComponent", FStructure->NewNumeric(8));
          dict->Add("BitsPerFlag", FStructure->NewNumeric(8));
          dict->Add("Decode", FStructure->NewDoubleArray({x0, x1, y0, y1, 0, 1, 0, 1, 0, 1}));
          TPDFStream* stream = FStructure->NewStreamWithDict(data, dict);
          dict->Add("Length", FStructure->NewNumeric(static_cast<double>(data.size())));
          int32_t objNum = 0, genNum = 0;
          FStructure->OnNewIndObj(nullptr, objNum, genNum, stream);
          return FStructure->NewIndirectRef(objNum, genNum);
        });
        if (!made) meanFill({&v[0], &v[1], &v[2]});
        FPainter->StartPath(xs[0], ys[0]);
        FPainter->AddLineToPath(xs[1], ys[1]);
        FPainter->AddLineToPath(xs[2], ys[2]);
        FPainter->ClosePath();
        FPainter->DrawPath(true, false);
      }
    } catch (const ERecordStop&) {
      // An element with a bad vertex index paints nothing; the next one goes on.
    }
  }
  FPainter->SetFillColor(keptFill);
  FPainter->SetLineColor(keptLine);
  FPainter->SetLineWidth(keptWidth);
}

}  // namespace folio::pdf
