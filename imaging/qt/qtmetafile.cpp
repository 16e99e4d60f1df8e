// The EMF player over QPainter.
#include "imaging/qt/qtmetafile.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "imaging/io/loadallowance.h"
#include "imaging/io/pxmetafile.h"
#include "imaging/qt/qtdib.h"
#include "imaging/qt/qtheldimage.h"
#include "imaging/qt/qtmetafileraster.h"
#include "imaging/qt/qtmetafilework.h"
#include "imaging/qt/qtspanfill.h"
#include "metafile/EmfReader.h"
#include "metafile/PenStyles.h"
#include "metafile/TextSpacing.h"
#include "metafile/WmfToEmf.h"
#include "platform/ByteOrder.h"
#include "platform/Codepage.h"
#include "platform/FontService.h"

namespace folio::imaging {
namespace {

using namespace folio::metafile;

// Saved states beyond this depth are counted, not kept: a metafile cannot
// make the player hold more than this many copies of its state.
constexpr size_t kMaxSavedStates = 4096;
// Polygons and texts beyond these sizes are not drawn (GDI has limits too).
constexpr uint32_t kMaxPoints = 1u << 22;
// The rows a raster operation works on at once.
constexpr int kBandRows = 64;
// Paths of no more elements (lines, curves) than this QPainter fills
// itself: each crosses a row a few times at the most, and QPainter sorts so
// few crossings as fast as a sorted list of edges does.
constexpr int kFewElements = 32;
// The rectangles of a framed region that are followed.
constexpr size_t kMaxFrameRects = size_t{1} << 16;
// The dashes of a user-styled pen that are followed.
constexpr uint32_t kMaxStyleEntries = 16;

enum : uint32_t {
  kNullBrush = 5,
  kWhitePen = 6,
  kBlackPen = 7,
  kNullPen = 8,
  kDcBrush = 18,
  kDcPen = 19,
};
enum : int32_t {
  MM_TEXT = 1,
  MM_LOMETRIC,
  MM_HIMETRIC,
  MM_LOENGLISH,
  MM_HIENGLISH,
  MM_TWIPS,
  MM_ISOTROPIC,
  MM_ANISOTROPIC
};
enum : uint32_t { TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24 };
constexpr uint32_t GM_ADVANCED = 2;
enum : uint32_t { ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200 };
enum : uint8_t { PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6 };
enum : uint32_t { PS_INSIDEFRAME = 6, PS_USERSTYLE = 7, PS_GEOMETRIC = 0x10000 };
enum : uint32_t { BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6 };
// A bitmap's colour table of 16-bit indexes into the palette selected.
constexpr uint32_t kDibPalColors = 1;
enum : int32_t { R2_BLACK = 1, R2_NOP = 11, R2_COPYPEN = 13, R2_WHITE = 16 };
enum : uint32_t { GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1, GRADIENT_FILL_TRIANGLE = 2 };
enum : uint32_t { RGN_AND = 1, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY };
constexpr uint32_t kBlackness = 0x00000042, kWhiteness = 0x00FF0062, kSrcCopy = 0x00CC0020;
// The ternary code that paints the pattern over what is there.
constexpr uint8_t kPatCopy = 0xF0;
constexpr uint32_t kDefaultPalette = 15;  // the stock object
constexpr uint8_t kAcSrcAlpha = 1;

QColor ColorOf(uint32_t Value) {
  const uint32_t rgb = ResolveColorRef(Value);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

QPointF PointOf(const TEmfPoint& P) { return QPointF(P.X, P.Y); }

// Record values for bitmap pixels kept within +-2^28, far past any bitmap the
// player reads, so that no arithmetic on them overflows.
int BoundedPixels(int64_t Value) {
  constexpr int64_t kLimit = int64_t{1} << 28;
  return static_cast<int>(std::clamp(Value, -kLimit, kLimit));
}
QRect BoundedRect(int64_t X, int64_t Y, int64_t Width, int64_t Height) {
  return QRect(BoundedPixels(X), BoundedPixels(Y), BoundedPixels(Width), BoundedPixels(Height));
}
QRectF RectOf(const TEmfRect& R) { return QRectF(QPointF(R.Left, R.Top), QPointF(R.Right, R.Bottom)); }

// A logical font; as it stands, the font a device context starts with: the
// default face in the stock fonts' cell, as the page draws it.
struct TFontSpec {
  int32_t Height = metafile::kStockFontCell;
  int32_t Escapement = 0;
  int32_t Weight = 400;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  uint8_t CharSet = 1;
  std::u16string Face = std::u16string(metafile::kDefaultFontFace.begin(), metafile::kDefaultFontFace.end());
};

// A pattern bitmap whose colour table holds palette indexes
// (DIB_PAL_COLORS): its colours are those of the palette selected when it
// paints. Image holds them as last looked up, with the table they made.
struct TIndexedPattern {
  std::vector<uint8_t> Info, Bits;
  std::vector<uint8_t> ResolvedInfo;
  QImage Image;
};

// A brush as GDI keeps it; hatches and monochrome patterns take the DC's
// colours when they paint, patterns of palette indexes the palette's.
struct TBrushSpec {
  enum TKind { bkSolid, bkNull, bkHatch, bkPattern, bkMono } Kind = bkSolid;
  QColor Color = Qt::white;
  uint32_t Hatch = 0;
  QImage Pattern;                            // bkPattern: its colours; bkMono: its bits (0 or 255)
  std::shared_ptr<TIndexedPattern> Indexed;  // bkPattern of palette indexes

  static TBrushSpec Solid(const QColor& Color) { return Of(bkSolid, Color, 0); }
  static TBrushSpec Null() { return Of(bkNull, Qt::white, 0); }
  static TBrushSpec Hatched(const QColor& Color, uint32_t Hatch) { return Of(bkHatch, Color, Hatch); }

private:
  static TBrushSpec Of(TKind Kind, const QColor& Color, uint32_t Hatch) {
    TBrushSpec brush;
    brush.Kind = Kind;
    brush.Color = Color;
    brush.Hatch = Hatch;
    return brush;
  }
};

// A pen as GDI keeps it: width in logical units (0: one device pixel).
struct TPenSpec {
  bool Null = false;
  QColor Color = Qt::black;
  double Width = 0;
  uint32_t Style = 0;                  // the whole style: its kind and its end cap
  uint32_t Kind = 0;                   // PS_SOLID .. PS_ALTERNATE
  bool Geometric = false;              // made by EMR_EXTCREATEPEN with PS_GEOMETRIC
  bool Extended = false;               // made by EMR_EXTCREATEPEN: keeps its dashes at any width
  std::vector<uint32_t> StyleEntries;  // PS_USERSTYLE's
  TBrushSpec Brush;                    // a geometric pen's paint when not solid (hatches, patterns)
  Qt::PenCapStyle Cap = Qt::RoundCap;
  Qt::PenJoinStyle Join = Qt::RoundJoin;
};

struct TObject {
  enum TKind { okNone, okPen, okBrush, okFont, okPalette } Kind = okNone;
  TPenSpec Pen;
  TBrushSpec Brush;
  TFontSpec Font;
  std::vector<uint32_t> Palette;  // 0x00BBGGRR
};

// The part of a bitmap a blit reads: Rect in the bitmap's pixels, which may
// reach past it (pixels outside read as black, or as 0 bits of a mask).
struct TBltPart {
  QImage Image;  // a source of 24 or 32 bits, or a Format_Grayscale8 mask
  QRect Rect;
};

// One run of text as the text records give it.
struct TTextRun {
  TEmfPoint Reference;
  std::u16string Text;
  uint32_t Options = 0;
  TEmfRect Rect;
  std::vector<int32_t> Dx;
  uint32_t GraphicsMode = 1;  // GM_COMPATIBLE, or GM_ADVANCED (2)
};

struct TDcState {
  int32_t MapMode = MM_TEXT;
  QPointF WindowOrg{0, 0}, WindowExt{1, 1}, ViewportOrg{0, 0}, ViewportExt{1, 1};
  QTransform World;
  TPenSpec Pen;
  TBrushSpec Brush;
  TFontSpec Font;
  uint32_t Palette = kStockObjectFlag | kDefaultPalette;
  int32_t Rop2 = R2_COPYPEN;
  QColor TextColor = Qt::black;
  QColor BkColor = Qt::white;
  int32_t BkMode = 2;  // opaque
  uint32_t TextAlign = 0;
  // SetTextJustification's extra, spread over the breaks of each run.
  int32_t BreakExtra = 0, BreakCount = 0;
  Qt::FillRule FillRule = Qt::OddEvenFill;
  QPointF Position;
  int32_t ArcDirection = 1;  // counter-clockwise
  float MiterLimit = 10;
  bool HasClip = false;
  QPainterPath Clip;  // in the image's pixels
};

// One installed face and its glyphs as paths in 1/1000 em, y downwards.
struct TFaceCache {
  std::unique_ptr<folio::TFontFace> Face;
  std::map<char32_t, std::pair<QPainterPath, double>> Glyphs;  // path, advance
};

// The pixels of an image a fill covers, and the rows they lie on.
struct TCover {
  int64_t Pixels = 0, Rows = 0;
};

// The buffers a fill's cover is worked out in, kept from fill to fill: a
// page has many small fills.
struct TCoverBuffers {
  struct TEdge {
    QPointF Top, Bottom;
    int Winding;
    double XAt(double Y) const { return Top.x() + (Y - Top.y()) * (Bottom.x() - Top.x()) / (Bottom.y() - Top.y()); }
  };
  // The polygons' corners one after another, and where each polygon ends.
  std::vector<QPointF> Corners;
  std::vector<size_t> Ends;
  std::vector<QPointF> All, Hull;
  std::vector<TEdge> Edges;
  std::vector<double> Cuts;
  std::vector<std::pair<double, int>> Crossings;
  std::vector<const TEdge*> Active;
};

// Sorts Values in place into std::sort's order (equal values are alike);
// a few without its calls, as a fill's cover sorts many short lists.
template <typename T>
void SortFew(std::vector<T>& Values) {
  if (Values.size() > 16) {
    std::sort(Values.begin(), Values.end());
    return;
  }
  for (size_t i = 1; i < Values.size(); ++i)
    for (size_t j = i; j > 0 && Values[j] < Values[j - 1]; --j) std::swap(Values[j], Values[j - 1]);
}

// The cover of a fill of the polygons Corners (each ending at one of Ends)
// on an image of Width x Height, by the even-odd rule or the winding one,
// as it fills the plane, cut to the image: the plane cut into slabs at
// every height where an edge starts, ends, crosses another or leaves the
// image, in each of which what is filled across grows in a line; with a
// pixel its edges cross on each side of each row. Nothing when its edges
// cross more than MaxCrossings times.
std::optional<TCover> PolygonCover(std::span<const QPointF> Corners, std::span<const size_t> Ends, bool OddEven,
                                   double Width, double Height, size_t MaxCrossings, TCoverBuffers& Buffers) {
  using TEdge = TCoverBuffers::TEdge;
  std::vector<TEdge>& edges = Buffers.Edges;
  std::vector<double>& cuts = Buffers.Cuts;
  edges.clear();
  edges.reserve(Corners.size());
  cuts.reserve(2 + 2 * Corners.size());
  cuts.assign({0, Height});
  const auto cutAt = [&](double Y) {
    if (Y > 0 && Y < Height) cuts.push_back(Y);
  };
  for (size_t first = 0, p = 0; p < Ends.size(); first = Ends[p++]) {
    const std::span<const QPointF> polygon = Corners.subspan(first, Ends[p] - first);
    for (size_t i = 0; i < polygon.size(); ++i) {
      const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
      cutAt(a.y());
      if (a.y() == b.y()) continue;
      const TEdge edge = a.y() < b.y() ? TEdge{a, b, 1} : TEdge{b, a, -1};
      for (const double side : {0.0, Width})
        if ((edge.Top.x() - side) * (edge.Bottom.x() - side) < 0)
          cutAt(edge.Top.y() +
                (side - edge.Top.x()) * (edge.Bottom.y() - edge.Top.y()) / (edge.Bottom.x() - edge.Top.x()));
      edges.push_back(edge);
    }
  }
  // Edges by their tops: two edges cross only where their heights overlap,
  // so each is met only by those that start above its bottom.
  std::sort(edges.begin(), edges.end(), [](const TEdge& A, const TEdge& B) { return A.Top.y() < B.Top.y(); });
  size_t crossed = 0;
  for (size_t i = 0; i < edges.size(); ++i) {
    const double left = std::min(edges[i].Top.x(), edges[i].Bottom.x());
    const double right = std::max(edges[i].Top.x(), edges[i].Bottom.x());
    for (size_t j = i + 1; j < edges.size() && edges[j].Top.y() < edges[i].Bottom.y(); ++j) {
      // Edges whose spans across do not meet cannot cross.
      if ((edges[j].Top.x() < left && edges[j].Bottom.x() < left) ||
          (edges[j].Top.x() > right && edges[j].Bottom.x() > right))
        continue;
      // Where the two cross, if they do.
      const QPointF p = edges[i].Top, r = edges[i].Bottom - p, q = edges[j].Top, u = edges[j].Bottom - q;
      const double across = r.x() * u.y() - r.y() * u.x();
      if (across == 0) continue;
      const double t = ((q.x() - p.x()) * u.y() - (q.y() - p.y()) * u.x()) / across;
      const double v = ((q.x() - p.x()) * r.y() - (q.y() - p.y()) * r.x()) / across;
      if (!(t > 0 && t < 1 && v > 0 && v < 1)) continue;
      if (++crossed > MaxCrossings) return std::nullopt;
      cutAt(p.y() + t * r.y());
    }
  }
  SortFew(cuts);
  double area = 0, rows = 0;
  std::vector<std::pair<double, int>>& crossings = Buffers.Crossings;
  // The edges that reach the slab: those begun above it, less those ended.
  std::vector<const TEdge*>& active = Buffers.Active;
  active.clear();
  size_t next = 0;
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    const double top = cuts[k], bottom = cuts[k + 1];
    if (!(bottom > top)) continue;
    const double middle = (top + bottom) / 2;
    for (; next < edges.size() && edges[next].Top.y() <= middle; ++next) active.push_back(&edges[next]);
    std::erase_if(active, [&](const TEdge* Edge) { return !(middle < Edge->Bottom.y()); });
    crossings.clear();
    for (const TEdge* edge : active) crossings.emplace_back(edge->XAt(middle), edge->Winding);
    SortFew(crossings);
    double across = 0;
    int winding = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += crossings[i].second;
      if (OddEven ? (winding & 1) == 0 : winding == 0) continue;
      across += std::max(0.0, std::min(crossings[i + 1].first, Width) - std::max(crossings[i].first, 0.0));
    }
    area += across * (bottom - top);
    if (across > 0) rows += bottom - top;
  }
  const auto rowCount = static_cast<int64_t>(std::ceil(rows));
  return TCover{static_cast<int64_t>(area) + 2 * rowCount, rowCount};
}

// The convex hull of Points (which it sorts) into Hull, which has room for
// twice as many, counter-clockwise; returns its corners' count (fewer than
// three points are their own).
size_t ConvexHull(std::span<QPointF> Points, QPointF* Hull) {
  if (Points.size() < 3) {
    std::copy(Points.begin(), Points.end(), Hull);
    return Points.size();
  }
  // Andrew's monotone chain, over the points from left to right; a curve
  // piece's four are sorted in place, without std::sort's calls.
  const auto before = [](const QPointF& A, const QPointF& B) {
    return A.x() < B.x() || (A.x() == B.x() && A.y() < B.y());
  };
  if (Points.size() <= 4) {
    for (size_t i = 1; i < Points.size(); ++i)
      for (size_t j = i; j > 0 && before(Points[j], Points[j - 1]); --j) std::swap(Points[j], Points[j - 1]);
  } else {
    std::sort(Points.begin(), Points.end(), before);
  }
  const auto turn = [](const QPointF& O, const QPointF& A, const QPointF& B) {
    return (A.x() - O.x()) * (B.y() - O.y()) - (A.y() - O.y()) * (B.x() - O.x());
  };
  size_t k = 0;
  for (size_t i = 0; i < Points.size(); ++i) {
    while (k >= 2 && turn(Hull[k - 2], Hull[k - 1], Points[i]) <= 0) --k;
    Hull[k++] = Points[i];
  }
  for (size_t i = Points.size() - 1, lower = k + 1; i > 0; --i) {
    while (k >= lower && turn(Hull[k - 2], Hull[k - 1], Points[i - 1]) <= 0) --k;
    Hull[k++] = Points[i - 1];
  }
  return k > 1 ? k - 1 : k;
}

// The area of the polygon Corners.
double PolygonArea(std::span<const QPointF> Corners) {
  double twice = 0;
  for (size_t i = 0; i < Corners.size(); ++i) {
    const QPointF& a = Corners[i];
    const QPointF& b = Corners[(i + 1) % Corners.size()];
    twice += a.x() * b.y() - b.x() * a.y();
  }
  return std::abs(twice) / 2;
}

// The cover of a fill of Path mapped by Transform onto an image of Image's
// size. Of a small one, its box. Of others, what the polygons through the
// path's points fill (each curve cut into pieces at eight steps), with the
// hull of each piece's control points, between which and its chord the
// curve lies; where that is more, or the edges cross too often to follow,
// the hull of all its points. A point no number holds covers the whole image.
TCover FillCover(const QPainterPath& Path, const QTransform& Transform, const QRect& Image, TCoverBuffers& Buffers) {
  // Below this many pixels, a box is counted as it is.
  constexpr double kSmallBox = 4096;
  // The pieces of a curve, and the crossings of edges followed.
  constexpr int kCurvePieces = 8;
  constexpr size_t kMaxCrossings = 256;
  const QRectF image(Image);
  const TCover whole{int64_t{Image.width()} * Image.height(), Image.height()};
  const QRectF box = Transform.mapRect(Path.controlPointRect());
  if (!std::isfinite(box.left()) || !std::isfinite(box.right()) || !std::isfinite(box.top()) ||
      !std::isfinite(box.bottom()))
    return whole;
  const QRectF inside = box.intersected(image);
  if (inside.isEmpty()) return {};
  if (inside.width() * inside.height() <= kSmallBox)
    return {static_cast<int64_t>(std::ceil(inside.width() + 1) * std::ceil(inside.height() + 1)),
            static_cast<int64_t>(std::ceil(inside.height() + 1))};
  std::vector<QPointF>& corners = Buffers.Corners;
  std::vector<size_t>& ends = Buffers.Ends;
  std::vector<QPointF>& all = Buffers.All;
  corners.clear();
  ends.clear();
  all.clear();
  // Room for the most each element adds (a curve's pieces), had at once.
  corners.reserve(static_cast<size_t>(Path.elementCount()) * kCurvePieces);
  all.reserve(static_cast<size_t>(Path.elementCount()));
  // A curve piece's control points and their hull, on the stack: a path
  // has many.
  std::array<QPointF, 4> piece;
  std::array<QPointF, 8> pieceHull;
  double slack = 0;
  // Where the polygon being followed starts among the corners.
  size_t start = 0;
  for (int i = 0; i < Path.elementCount(); ++i) {
    const QPainterPath::Element e = Path.elementAt(i);
    const QPointF at = Transform.map(QPointF(e.x, e.y));
    all.push_back(at);
    if (e.isMoveTo() || ends.empty()) {
      start = corners.size();
      ends.push_back(start);
    }
    if (!e.isCurveTo() || i + 2 >= Path.elementCount()) {
      corners.push_back(at);
      ends.back() = corners.size();
      continue;
    }
    const QPointF c2 = Transform.map(QPointF(Path.elementAt(i + 1))),
                  end = Transform.map(QPointF(Path.elementAt(i + 2)));
    all.push_back(c2);
    all.push_back(end);
    const QPointF p0 = corners.size() == start ? at : corners.back(), p1 = at, p2 = c2, p3 = end;
    // The curve and its derivative at T.
    const auto point = [&](double T) {
      const double u = 1 - T;
      return u * u * u * p0 + 3 * u * u * T * p1 + 3 * u * T * T * p2 + T * T * T * p3;
    };
    const auto slope = [&](double T) {
      const double u = 1 - T;
      return 3 * (u * u * (p1 - p0) + 2 * u * T * (p2 - p1) + T * T * (p3 - p2));
    };
    // Each step's point and slope end one piece and start the next.
    QPointF a = point(0), aSlope = slope(0);
    for (int k = 0; k < kCurvePieces; ++k) {
      const double t0 = static_cast<double>(k) / kCurvePieces, t1 = static_cast<double>(k + 1) / kCurvePieces;
      const double third = (t1 - t0) / 3;
      const QPointF b = point(t1), bSlope = slope(t1);
      piece = {a, a + third * aSlope, b - third * bSlope, b};
      slack += PolygonArea(std::span(pieceHull.data(), ConvexHull(piece, pieceHull.data())));
      corners.push_back(b);
      a = b;
      aSlope = bSlope;
    }
    ends.back() = corners.size();
    i += 2;
  }
  std::optional<TCover> cover = PolygonCover(corners, ends, Path.fillRule() == Qt::OddEvenFill, image.width(),
                                             image.height(), kMaxCrossings, Buffers);
  if (cover) cover->Pixels += static_cast<int64_t>(std::min(slack, inside.width() * inside.height()));
  std::vector<QPointF>& allHull = Buffers.Hull;
  allHull.resize(2 * all.size());
  const size_t hullEnd = ConvexHull(all, allHull.data());
  const TCover hull = PolygonCover(std::span(allHull).first(hullEnd), std::span(&hullEnd, 1), false, image.width(),
                                   image.height(), kMaxCrossings, Buffers)
                          .value_or(whole);
  return cover && cover->Pixels < hull.Pixels ? *cover : hull;
}

class TEmfPlayer {
public:
  TEmfPlayer(TEmfReader& Reader, QImage& Target, bool BottomUp, TMetafileWork& Work);
  // Plays the records of a metafile of Bytes bytes.
  void Play(size_t Bytes);

private:
  void Handle(const TEmfRecord& R);

  // The transform of logical units to the image's pixels.
  QTransform LogicalToImage() const;
  // The scales of the window to the viewport (device pixels a logical unit).
  QPointF PageScale() const;
  QTransform DeviceToImage() const { return fBase * fFlip; }
  void ApplyPainter(bool WithPen, bool WithBrush);
  void ApplyClip();
  void SetClip(const QPainterPath& Path, uint32_t Mode);
  // A colour value of a record: PALETTEINDEX values name an entry of the
  // palette selected at the time.
  QColor Color(uint32_t Value) const;
  // The brush's paint under the painter's transform: hatches and patterns
  // stay in the image's pixels, as GDI's stay in the device's.
  QBrush BrushFor(const TBrushSpec& Brush, const QTransform& Transform) const;
  // A brush (or a pen's brush) that paints the bitmap of a pattern record
  // with colour usage Usage; a solid black one when it cannot be read.
  TBrushSpec PatternBrush(const TDibView& Dib, uint32_t Usage) const;
  // The colours of a bkPattern brush as it paints now.
  QImage PatternColors(const TBrushSpec& Brush) const;
  QPen PenFor(const TPenSpec& Pen, const QTransform& Transform) const;
  // The brush of a filled figure in the image's pixels, as the binary raster
  // operation paints it.
  QBrush FillBrush(const TBrushSpec& Brush) const;
  // Takes the work of what is about to be drawn; false: the drawing ends.
  bool Spend(int64_t Pixels) const { return fWork.Spend(Pixels); }
  // What QPainter's own making of a clip from Path (on the image) costs:
  // the rows its edges cross, and the pairs of them on each row.
  int64_t PathWork(const QPainterPath& Path) const;
  // The pixels of the image inside Area.
  int64_t AreaOnImage(const QRectF& Area) const;
  // Sets the painter to paint regions (in the image's pixels) with Brush
  // through the binary raster operation, and returns the brush to paint
  // them with.
  QBrush RegionBrush(const TBrushSpec& Brush);
  // The work of a line of Path (its points mapped by Transform) drawn with
  // Pen: the pixels on the image it covers at the most, and its runs.
  int64_t StrokeWork(const QPainterPath& Path, const QTransform& Transform, const QPen& Pen) const;
  // The ternary code of a fill with Brush through the painter's composition
  // mode where it goes straight onto the surface's rows (one colour, no
  // clip, a 32-bit surface); nothing where QPainter draws it.
  std::optional<uint8_t> DirectFill(const QBrush& Brush) const;
  // What filling a pixel with Brush through the painter's composition mode
  // costs.
  int64_t FillWeight(const QBrush& Brush) const;
  // Fills Path (mapped by Transform to the image; its own fill rule) with
  // Brush, which paints in the image's pixels, through the painter's
  // composition mode and clip, row by row: each row's work is spent before
  // it is drawn. The painter's transform, pen and brush are kept.
  bool FillPath(const QPainterPath& Path, const QTransform& Transform, const QBrush& Brush);
  // Paints the spans with Brush so.
  void FillSpans(const std::vector<TPixelSpan>& Spans, const QBrush& Brush);

  // Drawing: into the open path bracket, or onto the image.
  void DrawPath(const QPainterPath& Path, bool Fill, bool Stroke);
  void Polygon(const std::vector<TEmfPoint>& Points, bool Close);
  void PolyPoly(const TEmfRecord& R, bool Short, bool Close);
  void Bezier(const std::vector<TEmfPoint>& Points, bool FromCurrent);
  void PolyDraw(const TEmfRecord& R, bool Short);
  void AngleArc(const TEmfRecord& R);
  void ArcShape(const TEmfRecord& R, int Kind);
  // The EMRTEXT at At of a text record, whose graphics mode (at 24) it takes.
  TTextRun TextAt(const TEmfRecord& R, size_t At, bool Wide) const;
  void SmallText(const TEmfRecord& R);
  void Text(const TTextRun& Run);
  void Bitmap(const TEmfRecord& R);
  void MaskBlt(const TEmfRecord& R);
  void PlgBlt(const TEmfRecord& R);
  void SetDibitsToDevice(const TEmfRecord& R);
  // Paints Dest (logical units; a negative width or height mirrors) by the
  // raster operation Rop: its low three bytes the operation where Mask is 1
  // (or no mask is given), its high byte the one where it is 0. Source and
  // Mask are stretched over Dest (either may be null).
  void RasterBlt(const QRectF& Dest, const TBltPart& Source, const TBltPart& Mask, uint32_t Rop);
  void GradientFill(const TEmfRecord& R);
  // Region paints: the region data of Size bytes at At, in logical units
  // (as GDI paints a region; only a clip region is in the device's), as a
  // path on the image.
  QPainterPath RegionPath(const TEmfRecord& R, size_t At, uint32_t Size) const;
  void PaintRegion(const QPainterPath& Region, const TBrushSpec& Brush);
  void FrameRegion(const TEmfRecord& R);
  void InvertRegion(const QPainterPath& Region);
  // EMR_EXTFLOODFILL: the brush over the pixels reached from the start.
  void FloodFill(const TEmfRecord& R);
  void CreatePalette(const TEmfRecord& R);
  // A bitmap of a record as an image; Usage DIB_PAL_COLORS takes its colours
  // from the palette selected.
  QImage DibImage(const TDibView& Dib, uint32_t Usage = 0) const;
  // The BITMAPINFO Info of a bitmap whose colour table holds palette
  // indexes, with the colours they name (empty when Info is no such header).
  std::vector<uint8_t> PaletteColorInfo(std::span<const uint8_t> Info) const;
  // The colour (0x00BBGGRR) of entry Index of the palette selected: the
  // default palette's 20 colours when the stock one is; black past its end.
  uint32_t PaletteEntry(uint32_t Index) const;
  // The box of a figure drawn with the pen: a PS_INSIDEFRAME pen wider than
  // a pixel shrinks it so that the line lies inside.
  QRectF FigureBox(const QRectF& Box) const;
  TFaceCache* FaceFor(const TFontSpec& Font);
  void Select(uint32_t Index);
  void Create(uint32_t Index, TObject Object);
  void MapModeChanged();
  void Save();
  void Restore(int32_t Count);

  TEmfReader& fReader;
  QImage& fTarget;
  // The target's rows where it is a 32-bit surface that raster operations
  // write straight into (taken before the painter opens it).
  uchar* fPixels = nullptr;
  qsizetype fStride = 0;
  // A row of the colour of the spans last filled straight onto the
  // surface, and a row of nothing (their source).
  std::vector<uint32_t> fSpanColor, fSpanZero;
  QPainter fPainter;
  QTransform fBase;  // reference-device pixels to the picture's pixels (y downwards)
  QTransform fFlip;  // the picture's pixels to the image's rows
  double fDevicePerMmX = 96 / 25.4, fDevicePerMmY = 96 / 25.4;
  TDcState fDc;
  // What the drawing has done and may do (spent also by drawing that is const).
  TMetafileWork& fWork;
  TCoverBuffers fCoverBuffers;
  std::vector<TDcState> fSaved;
  uint64_t fUncountedSaves = 0;
  std::vector<TObject> fObjects;
  bool fInPath = false;
  QPainterPath fPath;  // logical units of the transform current at its start
  bool fClipApplied = false;
  std::map<std::string, std::unique_ptr<TFaceCache>> fFaces;
  // The tile of the monochrome brush last painted with (its pattern's key),
  // in the colours it was painted in.
  struct TMonoTile {
    qint64 Pattern = 0;
    QRgb One = 0, Zero = 0;
    QImage Image;
  };
  mutable TMonoTile fMonoTile;
};

TEmfPlayer::TEmfPlayer(TEmfReader& Reader, QImage& Target, bool BottomUp, TMetafileWork& Work)
    : fReader(Reader), fTarget(Target), fWork(Work), fObjects(Reader.Header().Handles) {
  const TEmfHeader& h = Reader.Header();
  if (h.DeviceCx > 0 && h.DeviceCy > 0 && h.MillimetersCx > 0 && h.MillimetersCy > 0) {
    fDevicePerMmX = static_cast<double>(h.DeviceCx) / h.MillimetersCx;
    fDevicePerMmY = static_cast<double>(h.DeviceCy) / h.MillimetersCy;
  }
  // The frame (0.01 mm) in reference-device pixels, stretched over the image.
  const double left = h.Frame.Left * fDevicePerMmX / 100, top = h.Frame.Top * fDevicePerMmY / 100;
  const double width = (static_cast<double>(h.Frame.Right) - h.Frame.Left) * fDevicePerMmX / 100;
  const double height = (static_cast<double>(h.Frame.Bottom) - h.Frame.Top) * fDevicePerMmY / 100;
  if (width > 0 && height > 0) {
    fBase = QTransform::fromTranslate(-left, -top) *
            QTransform::fromScale(Target.width() / width, Target.height() / height);
  }
  if (BottomUp) fFlip = QTransform(1, 0, 0, -1, 0, Target.height());
}

void TEmfPlayer::Play(size_t Bytes) {
  if (fTarget.format() == QImage::Format_RGB32) {
    fPixels = fTarget.bits();
    fStride = fTarget.bytesPerLine();
  }
  if (!fPainter.begin(&fTarget)) return;
  fPainter.setRenderHint(QPainter::Antialiasing, false);
  fPainter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  TEmfRecord record;
  while (fReader.Next(record) && fWork.Continue(record.Offset(), Bytes)) {
    try {
      Handle(record);
    } catch (const std::exception&) {
      // A record too short for its fields is skipped; the next one plays.
    }
  }
  fWork.Finish();
  fPainter.end();
}

QPointF TEmfPlayer::PageScale() const {
  double sx = 1, sy = 1;
  if (fDc.MapMode == MM_ISOTROPIC || fDc.MapMode == MM_ANISOTROPIC) {
    if (fDc.WindowExt.x() != 0 && fDc.WindowExt.y() != 0) {
      sx = fDc.ViewportExt.x() / fDc.WindowExt.x();
      sy = fDc.ViewportExt.y() / fDc.WindowExt.y();
    }
    if (fDc.MapMode == MM_ISOTROPIC) {
      const double s = std::min(std::abs(sx), std::abs(sy));
      sx = std::copysign(s, sx);
      sy = std::copysign(s, sy);
    }
  } else if (fDc.MapMode != MM_TEXT) {
    // Fixed units, y upwards.
    static constexpr double kMillimetres[] = {0, 0, 0.1, 0.01, 0.254, 0.0254, 25.4 / 1440};
    const double mm = kMillimetres[std::clamp(fDc.MapMode, 0, 6)];
    sx = mm * fDevicePerMmX;
    sy = -mm * fDevicePerMmY;
  }
  return QPointF(sx, sy);
}

QTransform TEmfPlayer::LogicalToImage() const {
  const QPointF scale = PageScale();
  const double sx = scale.x(), sy = scale.y();
  const QTransform windowToViewport(sx, 0, 0, sy, fDc.ViewportOrg.x() - fDc.WindowOrg.x() * sx,
                                    fDc.ViewportOrg.y() - fDc.WindowOrg.y() * sy);
  return fDc.World * windowToViewport * fBase * fFlip;
}

void TEmfPlayer::ApplyClip() {
  if (fClipApplied) return;
  fPainter.resetTransform();
  // QPainter makes its clip as it fills a path.
  if (fDc.HasClip && !Spend(PathWork(fDc.Clip))) return;
  if (fDc.HasClip)
    fPainter.setClipPath(fDc.Clip);
  else
    fPainter.setClipping(false);
  fClipApplied = true;
}

void TEmfPlayer::SetClip(const QPainterPath& Path, uint32_t Mode) {
  QPainterPath whole;
  whole.addRect(QRectF(0, 0, fTarget.width(), fTarget.height()));
  const QPainterPath current = fDc.HasClip ? fDc.Clip : whole;
  // Combining two paths finds where their edges cross.
  if (Mode != RGN_COPY && !Spend(PathWork(current) + PathWork(Path))) return;
  switch (Mode) {
    case RGN_AND:
      fDc.Clip = current.intersected(Path);
      break;
    case RGN_OR:
      fDc.Clip = current.united(Path);
      break;
    case RGN_XOR:
      fDc.Clip = current.united(Path).subtracted(current.intersected(Path));
      break;
    case RGN_DIFF:
      fDc.Clip = current.subtracted(Path);
      break;
    case RGN_COPY:
      fDc.Clip = Path;
      break;
    default:
      return;
  }
  fDc.HasClip = true;
  fClipApplied = false;
}

// The composition mode that draws as the binary raster operation does.
QPainter::CompositionMode ModeOfRop2(int32_t Rop2) {
  static constexpr QPainter::CompositionMode kModes[] = {
      QPainter::RasterOp_ClearDestination,            // R2_BLACK (drawn black)
      QPainter::RasterOp_NotSourceAndNotDestination,  // R2_NOTMERGEPEN
      QPainter::RasterOp_NotSourceAndDestination,     // R2_MASKNOTPEN
      QPainter::RasterOp_NotSource,                   // R2_NOTCOPYPEN
      QPainter::RasterOp_SourceAndNotDestination,     // R2_MASKPENNOT
      QPainter::RasterOp_NotDestination,              // R2_NOT
      QPainter::RasterOp_SourceXorDestination,        // R2_XORPEN
      QPainter::RasterOp_NotSourceOrNotDestination,   // R2_NOTMASKPEN
      QPainter::RasterOp_SourceAndDestination,        // R2_MASKPEN
      QPainter::RasterOp_NotSourceXorDestination,     // R2_NOTXORPEN
      QPainter::CompositionMode_Destination,          // R2_NOP
      QPainter::RasterOp_NotSourceOrDestination,      // R2_MERGENOTPEN
      QPainter::CompositionMode_SourceOver,           // R2_COPYPEN
      QPainter::RasterOp_SourceOrNotDestination,      // R2_MERGEPENNOT
      QPainter::RasterOp_SourceOrDestination,         // R2_MERGEPEN
      QPainter::CompositionMode_SourceOver,           // R2_WHITE (drawn white)
  };
  return Rop2 >= 1 && Rop2 <= 16 ? kModes[Rop2 - 1] : QPainter::CompositionMode_SourceOver;
}

// The ternary code (of pattern and destination) that a composition mode of
// ModeOfRop2 draws an opaque colour with; nothing for another mode.
std::optional<uint8_t> Rop2Code(QPainter::CompositionMode Mode) {
  switch (Mode) {
    case QPainter::CompositionMode_SourceOver:
      return kPatCopy;
    case QPainter::RasterOp_NotSourceAndNotDestination:
      return 0x05;
    case QPainter::RasterOp_NotSourceAndDestination:
      return 0x0A;
    case QPainter::RasterOp_NotSource:
      return 0x0F;
    case QPainter::RasterOp_SourceAndNotDestination:
      return 0x50;
    case QPainter::RasterOp_NotDestination:
      return 0x55;
    case QPainter::RasterOp_SourceXorDestination:
      return 0x5A;
    case QPainter::RasterOp_NotSourceOrNotDestination:
      return 0x5F;
    case QPainter::RasterOp_SourceAndDestination:
      return 0xA0;
    case QPainter::RasterOp_NotSourceXorDestination:
      return 0xA5;
    case QPainter::CompositionMode_Destination:
      return 0xAA;
    case QPainter::RasterOp_NotSourceOrDestination:
      return 0xAF;
    case QPainter::RasterOp_SourceOrNotDestination:
      return 0xF5;
    case QPainter::RasterOp_SourceOrDestination:
      return 0xFA;
    default:
      return std::nullopt;
  }
}

QColor TEmfPlayer::Color(uint32_t Value) const {
  if ((Value >> 24) == 1 && !(fDc.Palette & kStockObjectFlag) && fDc.Palette < fObjects.size()) {
    const TObject& palette = fObjects[fDc.Palette];
    const uint32_t index = Value & 0xFFFF;
    if (palette.Kind == TObject::okPalette && index < palette.Palette.size()) return ColorOf(palette.Palette[index]);
  }
  return ColorOf(Value);
}

QBrush TEmfPlayer::BrushFor(const TBrushSpec& Brush, const QTransform& Transform) const {
  QImage tile;
  switch (Brush.Kind) {
    case TBrushSpec::bkNull:
      return QBrush(Qt::NoBrush);
    case TBrushSpec::bkSolid:
      return QBrush(Brush.Color);
    case TBrushSpec::bkHatch:
      // The gaps take the background colour when the background is opaque.
      tile = HatchTile(Brush.Hatch, Brush.Color, fDc.BkMode == 2 ? std::optional<QColor>(fDc.BkColor) : std::nullopt);
      break;
    case TBrushSpec::bkPattern:
      tile = PatternColors(Brush);
      break;
    case TBrushSpec::bkMono: {
      // A monochrome pattern paints its 0 bits in the text colour, its 1 bits
      // in the background colour. Its rows go upside down where the image's
      // run bottom-up (below). The tile of the last one painted is kept for
      // the records that paint with it next.
      const QRgb one = fDc.BkColor.rgb(), zero = fDc.TextColor.rgb();
      TMonoTile& kept = fMonoTile;
      if (kept.Image.isNull() || kept.Pattern != Brush.Pattern.cacheKey() || kept.One != one || kept.Zero != zero) {
        kept = {};
        const QSize size = Brush.Pattern.size();
        if (!Spend(kTileWork * size.width() * size.height())) return QBrush(Brush.Color);
        QImage made = HeldImage(size.width(), size.height(), QImage::Format_RGB32);
        if (made.isNull()) return QBrush(Brush.Color);
        const bool upsideDown = fFlip.m22() < 0;
        for (int y = 0; y < made.height(); ++y) {
          const uchar* bits = Brush.Pattern.constScanLine(upsideDown ? made.height() - 1 - y : y);
          QRgb* row = reinterpret_cast<QRgb*>(made.scanLine(y));
          for (int x = 0; x < made.width(); ++x) row[x] = bits[x] ? one : zero;
        }
        kept = {Brush.Pattern.cacheKey(), one, zero, std::move(made)};
      }
      tile = kept.Image;
      break;
    }
  }
  // The tile is coloured and made ready for each brush (a monochrome one's
  // above, when made): the work of it.
  if (tile.isNull() || (Brush.Kind != TBrushSpec::bkMono && !Spend(kTileWork * tile.width() * tile.height())))
    return QBrush(Brush.Color);
  // Pattern space is the picture's pixels: its transform undoes the
  // painter's. Where the image's rows run bottom-up, the tile is turned
  // upside down and moved by the image's height instead, the same pixels:
  // QPainter tiles a pattern of 32 bits a pixel that is only moved row by
  // row many times faster than one it maps pixel by pixel.
  QTransform shift;
  if (fFlip.m22() < 0) {
    if (Brush.Kind != TBrushSpec::bkMono) tile = tile.mirrored(false, true);
    shift = QTransform::fromTranslate(0, fTarget.height());
  }
  // Only a hatch over a transparent background has gaps.
  const bool gaps = Brush.Kind == TBrushSpec::bkHatch && fDc.BkMode != 2;
  tile = tile.convertToFormat(gaps ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  QBrush brush(tile);
  brush.setTransform(shift * Transform.inverted());
  return brush;
}

TBrushSpec TEmfPlayer::PatternBrush(const TDibView& Dib, uint32_t Usage) const {
  TBrushSpec brush = TBrushSpec::Solid(Qt::black);
  if (!Spend(kBitmapReadWork * DibPixels(Dib.Info))) return brush;
  const QImage image = DibImage(Dib, Usage);
  if (image.isNull()) return brush;
  brush.Kind = TBrushSpec::bkPattern;
  if (Usage != kDibPalColors) {
    brush.Pattern = image;
    return brush;
  }
  brush.Indexed = std::make_shared<TIndexedPattern>();
  brush.Indexed->Info.assign(Dib.Info.begin(), Dib.Info.end());
  brush.Indexed->Bits.assign(Dib.Bits.begin(), Dib.Bits.end());
  return brush;
}

QImage TEmfPlayer::PatternColors(const TBrushSpec& Brush) const {
  if (!Brush.Indexed) return Brush.Pattern;
  TIndexedPattern& pattern = *Brush.Indexed;
  std::vector<uint8_t> info = PaletteColorInfo(pattern.Info);
  // Looking the colours up again is work of the drawing.
  if ((pattern.Image.isNull() || info != pattern.ResolvedInfo) && Spend(kBitmapReadWork * DibPixels(info))) {
    pattern.Image = DibImage(TDibView{info, pattern.Bits});
    pattern.ResolvedInfo = std::move(info);
  }
  return pattern.Image;
}

QPen TEmfPlayer::PenFor(const TPenSpec& Spec, const QTransform& Transform) const {
  QPen pen(Spec.Color);
  pen.setCapStyle(Spec.Cap);
  pen.setJoinStyle(Spec.Join);
  pen.setMiterLimit(fDc.MiterLimit);
  // A pen thinner than a pixel draws one pixel wide, as GDI's do.
  const double scale = std::sqrt(std::abs(Transform.determinant()));
  const bool thin = Spec.Width * scale <= 1;
  if (thin) {
    // A one-pixel line ends at its points: its dashes get no caps.
    pen.setWidth(0);
    pen.setCosmetic(true);
  } else {
    pen.setWidthF(Spec.Width);
  }
  // GDI dashes a pen made by EMR_CREATEPEN only while it is one pixel wide.
  if (!thin && !Spec.Extended) return pen;
  // Qt counts dashes in widths, a one-pixel pen's in pixels. A geometric
  // pattern is in widths, a pixel for a pen no wider; a geometric user
  // style in logical units; a cosmetic pattern in pixels.
  std::vector<double> lengths;
  double toDashUnits = 1;
  if (Spec.Kind == PS_USERSTYLE) {
    lengths = metafile::UserStyleDashes(Spec.StyleEntries, Spec.Geometric);
    if (Spec.Geometric) toDashUnits = thin ? scale : 1 / Spec.Width;
  } else {
    lengths = metafile::PenDashes(Spec.Style, Spec.Geometric);
  }
  QList<qreal> dashes;
  double total = 0;
  // A dash of no length, which round and square ends make a dot, stays one.
  for (double length : lengths) {
    dashes << std::max(length * toDashUnits, 0.001);
    total += length;
  }
  if (total > 0) pen.setDashPattern(dashes);
  return pen;
}

int64_t TEmfPlayer::AreaOnImage(const QRectF& Area) const {
  const QRectF inside = Area.normalized().intersected(QRectF(fTarget.rect()));
  if (inside.isEmpty() || !std::isfinite(inside.width()) || !std::isfinite(inside.height())) return 0;
  return std::llround(inside.width() * inside.height());
}

QBrush TEmfPlayer::RegionBrush(const TBrushSpec& Brush) {
  ApplyPainter(false, false);
  fPainter.resetTransform();
  // A region paints with its brush through the binary raster operation, as
  // the brush of a filled figure does; the black and white ones paint their colour.
  if (fDc.Rop2 != R2_BLACK && fDc.Rop2 != R2_WHITE) fPainter.setCompositionMode(ModeOfRop2(fDc.Rop2));
  return FillBrush(Brush);
}

int64_t TEmfPlayer::PathWork(const QPainterPath& Path) const {
  const TSpanFill fill(Path, QTransform(), fTarget.rect());
  return fill.EdgeRows() + fill.CrossingPairs();
}

QBrush TEmfPlayer::FillBrush(const TBrushSpec& Brush) const {
  if (fDc.Rop2 == R2_BLACK || fDc.Rop2 == R2_WHITE) return QBrush(fDc.Rop2 == R2_BLACK ? Qt::black : Qt::white);
  return BrushFor(Brush, QTransform());
}

int64_t TEmfPlayer::StrokeWork(const QPainterPath& Path, const QTransform& Transform, const QPen& Pen) const {
  const double scale = std::sqrt(std::abs(Transform.determinant()));
  const bool thin = Pen.isCosmetic() || Pen.widthF() == 0;
  const double width = thin ? 1 : std::max(1.0, Pen.widthF() * scale);
  // QPainter draws a thin line a run of pixels at a time, a wide one as an
  // outline it fills.
  const int64_t runWork = thin ? kLineRunWork : kRunWork;
  const QRectF image(fTarget.rect());
  int64_t work = 0;
  QPointF last;
  for (int i = 0; i < Path.elementCount(); ++i) {
    const QPainterPath::Element e = Path.elementAt(i);
    const QPointF at = Transform.map(QPointF(e.x, e.y));
    ++work;
    // A point the transform takes past every number costs its step alone.
    if (!std::isfinite(at.x()) || !std::isfinite(at.y())) continue;
    if (i > 0 && e.type != QPainterPath::MoveToElement) {
      // A segment of the control polygon: its box grown by the pen, on the
      // image, and its length times the pen's width, whichever is less.
      const QRectF box = QRectF(last, at).normalized().adjusted(-width, -width, width, width).intersected(image);
      if (!box.isEmpty()) {
        const double along = (std::hypot(at.x() - last.x(), at.y() - last.y()) + width) * width;
        work += kLineWork * static_cast<int64_t>(std::min(box.width() * box.height(), std::min(along, 1e15)));
        // A run on each row it crosses.
        work += runWork * static_cast<int64_t>(box.height() + 1);
      }
    }
    last = at;
  }
  return work;
}

std::optional<uint8_t> TEmfPlayer::DirectFill(const QBrush& Brush) const {
  if (Brush.style() != Qt::SolidPattern || Brush.color().alpha() != 255 || fPixels == nullptr || fPainter.hasClipping())
    return std::nullopt;
  return Rop2Code(fPainter.compositionMode());
}

int64_t TEmfPlayer::FillWeight(const QBrush& Brush) const {
  if (Brush.style() > Qt::SolidPattern) return kPatternFillWork;
  if (fPainter.compositionMode() == QPainter::CompositionMode_SourceOver) return kFillWork;
  return DirectFill(Brush) ? kRop2FillWork : kClippedRop2FillWork;
}

bool TEmfPlayer::FillPath(const QPainterPath& Path, const QTransform& Transform, const QBrush& Brush) {
  const QTransform transform = fPainter.transform();
  const QPen pen = fPainter.pen();
  const QBrush brush = fPainter.brush();
  const auto restore = [&] {
    if (fPainter.transform() != transform) fPainter.setTransform(transform);
    fPainter.setPen(pen);
    fPainter.setBrush(brush);
  };
  const int64_t weight = FillWeight(Brush);
  // A fill through a raster operation that goes straight onto the surface
  // is drawn as spans, whatever its edges.
  const std::optional<uint8_t> direct = DirectFill(Brush);
  if (Path.elementCount() <= kFewElements && (!direct || *direct == kPatCopy)) {
    // So few lines and curves cross a row a few times each, which QPainter
    // sorts as fast: its own fill, the same pixels.
    const TCover cover = FillCover(Path, Transform, fTarget.rect(), fCoverBuffers);
    bool curved = false;
    for (int i = 0; i < Path.elementCount() && !curved; ++i) curved = Path.elementAt(i).isCurveTo();
    if (!Spend((curved ? std::max(weight, kCurveFillWork) : weight) * cover.Pixels + kRunWork * cover.Rows))
      return false;
    if (fPainter.transform() != Transform) fPainter.setTransform(Transform);
    fPainter.setPen(Qt::NoPen);
    QBrush painted = Brush;
    if (painted.style() > Qt::SolidPattern) painted.setTransform(Brush.transform() * Transform.inverted());
    fPainter.setBrush(painted);
    fPainter.drawPath(Path);
    restore();
    return true;
  }
  TSpanFill fill(Path, Transform, fTarget.rect());
  if (!Spend(fill.EdgeRows())) return false;
  std::vector<TPixelSpan> spans;
  bool whole = true;
  while (whole && fill.NextRows(spans)) {
    int64_t work = 0;
    for (const TPixelSpan& span : spans) work += weight * (span.Right - span.Left) + kRunWork;
    whole = Spend(work);
    if (whole) FillSpans(spans, Brush);
  }
  restore();
  return whole;
}

void TEmfPlayer::FillSpans(const std::vector<TPixelSpan>& Spans, const QBrush& Brush) {
  if (Spans.empty()) return;
  fPainter.resetTransform();
  if (const std::optional<uint8_t> code = DirectFill(Brush)) {
    // A colour, stored or through a raster operation, straight onto the
    // surface's rows.
    const QRgb color = Brush.color().rgb();
    const size_t width = static_cast<size_t>(fTarget.width());
    if (*code != kPatCopy && (fSpanColor.size() != width || fSpanColor.front() != color)) {
      fSpanColor.assign(width, color);
      fSpanZero.assign(width, 0);
    }
    for (const TPixelSpan& span : Spans) {
      uint32_t* row = reinterpret_cast<uint32_t*>(fPixels + span.Y * fStride);
      if (*code == kPatCopy)
        std::fill(row + span.Left, row + span.Right, color);
      else
        TernaryRopRow(*code, fSpanColor.data(), fSpanZero.data(), row + span.Left, span.Right - span.Left);
    }
    return;
  }
  std::vector<QRect> rects;
  rects.reserve(Spans.size());
  for (const TPixelSpan& span : Spans) rects.emplace_back(span.Left, span.Y, span.Right - span.Left, 1);
  fPainter.setPen(Qt::NoPen);
  fPainter.setBrush(Brush);
  fPainter.drawRects(rects.data(), static_cast<int>(rects.size()));
}

void TEmfPlayer::ApplyPainter(bool WithPen, bool WithBrush) {
  ApplyClip();
  const QTransform transform = LogicalToImage();
  fPainter.setTransform(transform);
  // Lines and fills draw through the binary raster operation; the black and
  // white ones paint their colour.
  const bool drawsWithRop2 = WithPen || WithBrush;
  fPainter.setCompositionMode(drawsWithRop2 ? ModeOfRop2(fDc.Rop2) : QPainter::CompositionMode_SourceOver);
  const bool fixedColor = drawsWithRop2 && (fDc.Rop2 == R2_BLACK || fDc.Rop2 == R2_WHITE);
  const QColor fixed = fDc.Rop2 == R2_BLACK ? QColor(Qt::black) : QColor(Qt::white);
  if (fixedColor) fPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (WithPen && !fDc.Pen.Null) {
    QPen pen = PenFor(fDc.Pen, transform);
    if (fDc.Pen.Brush.Kind != TBrushSpec::bkSolid) pen.setBrush(BrushFor(fDc.Pen.Brush, transform));
    if (fixedColor) pen.setColor(fixed);
    fPainter.setPen(pen);
  } else {
    fPainter.setPen(Qt::NoPen);
  }
  // The brush says whether a figure is filled: the fill takes its pattern
  // from FillBrush, which colours it once.
  if (!WithBrush || fDc.Brush.Kind == TBrushSpec::bkNull)
    fPainter.setBrush(Qt::NoBrush);
  else
    fPainter.setBrush(fixedColor ? QBrush(fixed) : QBrush(fDc.Brush.Color));
}

void TEmfPlayer::DrawPath(const QPainterPath& Path, bool Fill, bool Stroke) {
  if (fInPath) {
    fPath.addPath(Path);
    return;
  }
  QPainterPath path = Path;
  path.setFillRule(fDc.FillRule);
  ApplyPainter(Stroke, Fill);
  // The fill first, as spans; then the line over it.
  if (fPainter.brush().style() != Qt::NoBrush && !FillPath(path, fPainter.transform(), FillBrush(fDc.Brush))) return;
  fPainter.setBrush(Qt::NoBrush);
  const QPen pen = fPainter.pen();
  if (pen.style() == Qt::NoPen || !Spend(StrokeWork(path, fPainter.transform(), pen))) return;
  // A line wider than a pixel is an outline QPainter fills, with two sides
  // for each edge: four times the pairs of edges on a row.
  if (!pen.isCosmetic() && pen.widthF() > 0 &&
      !Spend(4 * TSpanFill(path, fPainter.transform(), fTarget.rect()).CrossingPairs()))
    return;
  if (pen.style() == Qt::CustomDashLine && fDc.BkMode == 2 && !fDc.Pen.Geometric) {
    // An opaque background fills the gaps of a cosmetic styled line (a
    // geometric pen's dashes are figures of their own, with nothing
    // between them). The gaps alone are drawn, so that no pixel takes both
    // colours through the raster operation.
    const QList<qreal> dashes = pen.dashPattern();
    const metafile::TGapPattern pattern = metafile::GapPattern(std::vector<double>(dashes.begin(), dashes.end()));
    QPen gaps = pen;
    gaps.setDashPattern(QList<qreal>(pattern.Lengths.begin(), pattern.Lengths.end()));
    gaps.setDashOffset(pattern.Phase);
    gaps.setColor(fDc.BkColor);
    fPainter.setPen(gaps);
    fPainter.setBrush(Qt::NoBrush);
    fPainter.drawPath(path);
    fPainter.setPen(pen);
  }
  fPainter.drawPath(path);
}

void TEmfPlayer::Polygon(const std::vector<TEmfPoint>& Points, bool Close) {
  if (Points.empty() || Points.size() > kMaxPoints) return;
  QPolygonF polygon;
  polygon.reserve(static_cast<qsizetype>(Points.size()));
  for (const TEmfPoint& p : Points) polygon << PointOf(p);
  QPainterPath path;
  path.addPolygon(polygon);
  if (Close) path.closeSubpath();
  DrawPath(path, Close, true);
}

void TEmfPlayer::PolyPoly(const TEmfRecord& R, bool Short, bool Close) {
  const uint32_t polygons = R.U32(24), total = R.U32(28);
  if (polygons > kMaxPoints || total > kMaxPoints) return;
  const std::vector<int32_t> counts = R.Int32s(32, polygons);
  const size_t pointsAt = 32 + static_cast<size_t>(polygons) * 4;
  const std::vector<TEmfPoint> points = Short ? R.Points16(pointsAt, total) : R.Points32(pointsAt, total);
  QPainterPath path;
  size_t next = 0;
  for (int32_t count : counts) {
    if (count < 0 || static_cast<size_t>(count) > points.size() - next) break;
    QPolygonF polygon;
    for (int32_t i = 0; i < count; ++i) polygon << PointOf(points[next + static_cast<size_t>(i)]);
    next += static_cast<size_t>(count);
    if (polygon.isEmpty()) continue;
    path.moveTo(polygon.front());
    for (qsizetype i = 1; i < polygon.size(); ++i) path.lineTo(polygon[i]);
    if (Close) path.closeSubpath();
  }
  DrawPath(path, Close, true);
}

void TEmfPlayer::Bezier(const std::vector<TEmfPoint>& Points, bool FromCurrent) {
  if (Points.empty() || Points.size() > kMaxPoints) return;
  QPainterPath path;
  size_t i = 0;
  if (FromCurrent) {
    path.moveTo(fDc.Position);
  } else {
    path.moveTo(PointOf(Points[0]));
    i = 1;
  }
  for (; i + 2 < Points.size(); i += 3)
    path.cubicTo(PointOf(Points[i]), PointOf(Points[i + 1]), PointOf(Points[i + 2]));
  if (FromCurrent) fDc.Position = path.currentPosition();
  if (fInPath && FromCurrent && !fPath.isEmpty()) {
    // The curves continue the open figure.
    for (size_t k = 0; k + 2 < Points.size(); k += 3)
      fPath.cubicTo(PointOf(Points[k]), PointOf(Points[k + 1]), PointOf(Points[k + 2]));
    return;
  }
  DrawPath(path, false, true);
}

void TEmfPlayer::PolyDraw(const TEmfRecord& R, bool Short) {
  const uint32_t count = R.U32(24);
  if (count > kMaxPoints) return;
  const std::vector<TEmfPoint> points = Short ? R.Points16(28, count) : R.Points32(28, count);
  const size_t typesAt = 28 + static_cast<size_t>(count) * (Short ? 4 : 8);
  if (!R.Holds(typesAt, count)) return;
  // In a path bracket the figures continue the path; else they are drawn
  // as lines from the current position.
  QPainterPath drawn;
  QPainterPath& path = fInPath ? fPath : drawn;
  if (path.isEmpty()) path.moveTo(fDc.Position);
  QPointF figureStart = fDc.Position;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t type = R.U8(typesAt + i);
    const QPointF at = PointOf(points[i]);
    switch (type & ~PT_CLOSEFIGURE) {
      case PT_MOVETO:
        path.moveTo(at);
        figureStart = at;
        break;
      case PT_LINETO:
        path.lineTo(at);
        break;
      case PT_BEZIERTO:
        // Three points make a curve; a curve cut short is not drawn.
        if (i + 2 >= count || (R.U8(typesAt + i + 1) & ~PT_CLOSEFIGURE) != PT_BEZIERTO ||
            (R.U8(typesAt + i + 2) & ~PT_CLOSEFIGURE) != PT_BEZIERTO)
          return;
        path.cubicTo(at, PointOf(points[i + 1]), PointOf(points[i + 2]));
        i += 2;
        break;
      default:
        return;  // an unknown type: GDI draws nothing of the record
    }
    if (R.U8(typesAt + i) & PT_CLOSEFIGURE) {
      path.closeSubpath();
      path.moveTo(figureStart);
    }
  }
  fDc.Position = path.currentPosition();
  if (!fInPath) DrawPath(drawn, false, true);
}

void TEmfPlayer::AngleArc(const TEmfRecord& R) {
  const QPointF centre = PointOf(R.Point(8));
  const double radius = R.U32(16);
  const float start = R.F32(20), sweep = R.F32(24);
  if (!std::isfinite(start) || !std::isfinite(sweep) || radius > 1e9) return;
  // A line from the current position to the arc's start, then the arc,
  // counter-clockwise for a positive sweep whatever the arc direction.
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  QPainterPath path;
  path.moveTo(fDc.Position);
  QPainterPath arc;
  arc.arcMoveTo(box, start);
  path.lineTo(arc.currentPosition());
  // Sweeps past a full turn go round again: no further pixels.
  path.arcTo(box, start, std::clamp<double>(sweep, -720, 720));
  fDc.Position = path.currentPosition();
  if (fInPath && !fPath.isEmpty()) {
    fPath.connectPath(path);
    return;
  }
  DrawPath(path, false, true);
}

// Kind: 0 arc, 1 chord, 2 pie, 3 arc to (moves the current position).
void TEmfPlayer::ArcShape(const TEmfRecord& R, int Kind) {
  const QRectF box = FigureBox(RectOf(R.Rect(8)).normalized());
  const QPointF start = PointOf(R.Point(24)), end = PointOf(R.Point(32));
  if (box.width() <= 0 || box.height() <= 0) return;
  const QPointF c = box.center();
  auto angleOf = [&](QPointF p) {
    return std::atan2(-(p.y() - c.y()) / box.height(), (p.x() - c.x()) / box.width()) * 180 / std::numbers::pi;
  };
  const double a0 = angleOf(start);
  double span = angleOf(end) - a0;
  // Logical y grows downwards, so GDI's counter-clockwise is Qt's positive.
  if (fDc.ArcDirection == 2) {
    if (span >= 0) span -= 360;
  } else if (span <= 0) {
    span += 360;
  }
  QPainterPath path;
  if (Kind == 2) {
    path.moveTo(c);
    path.arcTo(box, a0, span);
    path.closeSubpath();
  } else if (Kind == 3) {
    path.moveTo(fDc.Position);
    QPainterPath arc;
    arc.arcMoveTo(box, a0);
    path.lineTo(arc.currentPosition());
    path.arcTo(box, a0, span);
    fDc.Position = path.currentPosition();
  } else {
    path.arcMoveTo(box, a0);
    path.arcTo(box, a0, span);
    if (Kind == 1) path.closeSubpath();
  }
  DrawPath(path, Kind == 1 || Kind == 2, true);
}

QRectF TEmfPlayer::FigureBox(const QRectF& Box) const {
  if (fDc.Pen.Null || fDc.Pen.Kind != PS_INSIDEFRAME) return Box;
  const QRectF box = Box.normalized();
  const double scale = std::sqrt(std::abs(LogicalToImage().determinant()));
  if (fDc.Pen.Width * scale <= 1) return box;
  // Half the pen's width in from each side, never past the middle.
  const double inX = std::min(fDc.Pen.Width / 2, box.width() / 2), inY = std::min(fDc.Pen.Width / 2, box.height() / 2);
  return box.adjusted(inX, inY, -inX, -inY);
}

TFaceCache* TEmfPlayer::FaceFor(const TFontSpec& Font) {
  const folio::TFontRequest request = metafile::TextFaceRequest(Font.Face, Font.Weight, Font.Italic);
  std::unique_ptr<TFaceCache>& cache = fFaces[metafile::TextFaceKey(request)];
  if (!cache) {
    cache = std::make_unique<TFaceCache>();
    cache->Face = folio::TFontFace::OpenInstalled(request);
  }
  return cache->Face ? cache.get() : nullptr;
}

TTextRun TEmfPlayer::TextAt(const TEmfRecord& R, size_t At, bool Wide) const {
  TTextRun run;
  run.GraphicsMode = R.U32(24);
  run.Reference = R.Point(At);
  const uint32_t count = R.U32(At + 8), stringAt = R.U32(At + 12), dxAt = R.U32(At + 36);
  run.Options = R.U32(At + 16);
  run.Rect = R.Rect(At + 20);
  if (count > kMaxPoints) return run;
  run.Text = Wide ? R.Utf16(stringAt, count) : folio::AnsiToWide(R.Bytes8(stringAt, count));
  if (dxAt != 0 && R.Holds(dxAt, static_cast<size_t>(count) * 4)) run.Dx = R.Int32s(dxAt, count);
  return run;
}

void TEmfPlayer::SmallText(const TEmfRecord& R) {
  TTextRun run;
  run.Reference = R.Point(8);
  const uint32_t count = R.U32(16);
  run.Options = R.U32(20);
  run.GraphicsMode = R.U32(24);
  // The rectangle follows the scales unless ETO_NO_RECT leaves it out; the
  // characters are bytes with ETO_SMALL_CHARS, else UTF-16.
  size_t textAt = 36;
  if (!(run.Options & ETO_NO_RECT)) {
    run.Rect = R.Rect(36);
    textAt += 16;
  } else {
    run.Options &= ~(ETO_OPAQUE | ETO_CLIPPED);
  }
  if (count > kMaxPoints) return;
  run.Text = (run.Options & ETO_SMALL_CHARS) ? folio::AnsiToWide(R.Bytes8(textAt, count)) : R.Utf16(textAt, count);
  Text(run);
}

void TEmfPlayer::Text(const TTextRun& Run) {
  const TEmfPoint reference = Run.Reference;
  const uint32_t options = Run.Options;
  const TEmfRect clipRect = Run.Rect;
  const std::u16string& text = Run.Text;
  const std::vector<int32_t>& dx = Run.Dx;

  const QTransform toImage = LogicalToImage();
  const double sx = std::hypot(toImage.m11(), toImage.m12()), sy = std::hypot(toImage.m21(), toImage.m22());
  ApplyClip();
  fPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if ((options & ETO_OPAQUE) && !fInPath) {
    fPainter.setTransform(toImage);
    if (!Spend(kFillWork * AreaOnImage(toImage.mapRect(RectOf(clipRect))))) return;
    fPainter.fillRect(RectOf(clipRect), fDc.BkColor);
  }
  TFaceCache* face = FaceFor(fDc.Font);
  if (face == nullptr || text.empty()) return;
  const folio::TFontMetrics& metrics = face->Face->Metrics();
  // The run is laid out in its own units: for GM_COMPATIBLE text the
  // image's pixels, in which it stays upright whatever the axes do, its size
  // following the mapping's height; for GM_ADVANCED text logical units,
  // from which the world transform takes it wherever it turns, shears or
  // mirrors (the window and viewport never turn it upside down).
  const bool advanced = Run.GraphicsMode == GM_ADVANCED;
  const double logicalEm = metafile::EmOfHeight(fDc.Font.Height, metrics);
  if (!(logicalEm * sy > 0) || logicalEm * sy > 100000) return;
  const double em = advanced ? logicalEm : logicalEm * sy;
  // Logical lengths along the run in its units, and a pixel.
  const double alongRun = advanced ? 1 : sx, pixel = advanced ? 1 / sy : 1;

  std::vector<double> advances(text.size());
  const std::vector<int32_t> extras = metafile::TextSpacingExtras(text, 0, fDc.BreakExtra, fDc.BreakCount);
  double total = 0;
  std::vector<const std::pair<QPainterPath, double>*> glyphs(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t ch = text[i];
    auto found = face->Glyphs.find(ch);
    if (found == face->Glyphs.end()) {
      folio::TGlyphOutline outline;
      QPainterPath path;
      face->Face->GlyphOutline(ch, outline);
      for (const folio::TOutlineContour& contour : outline.Contours) {
        QPointF last(contour.Start.X, -contour.Start.Y);
        path.moveTo(last);
        for (const folio::TOutlineRecord& record : contour.Records) {
          const auto& pts = record.Points;
          if (record.Type == 1) {
            for (const auto& p : pts) path.lineTo(last = QPointF(p.X, -p.Y));
          } else if (record.Type == 3) {
            for (size_t k = 0; k + 2 < pts.size(); k += 3) {
              path.cubicTo(QPointF(pts[k].X, -pts[k].Y), QPointF(pts[k + 1].X, -pts[k + 1].Y),
                           last = QPointF(pts[k + 2].X, -pts[k + 2].Y));
            }
          } else {
            // A quadratic B-spline: implied on-curve points between two controls.
            for (size_t k = 0; k + 1 < pts.size(); ++k) {
              const QPointF control(pts[k].X, -pts[k].Y);
              const QPointF next = k + 2 < pts.size() ? (control + QPointF(pts[k + 1].X, -pts[k + 1].Y)) / 2
                                                      : QPointF(pts[k + 1].X, -pts[k + 1].Y);
              path.quadTo(control, next);
              last = next;
            }
          }
        }
        path.closeSubpath();
      }
      const double advance = face->Face->AdvanceWidth(ch);
      found = face->Glyphs.emplace(ch, std::make_pair(path, advance)).first;
    }
    glyphs[i] = &found->second;
    advances[i] = (i < dx.size() ? dx[i] * alongRun : found->second.second * em / 1000) + extras[i] * alongRun;
    total += advances[i];
  }

  const QPointF origin = (fDc.TextAlign & TA_UPDATECP) ? fDc.Position : PointOf(reference);
  double shiftX = 0, shiftY = 0;
  if ((fDc.TextAlign & TA_CENTER) == TA_CENTER)
    shiftX = -total / 2;
  else if (fDc.TextAlign & TA_RIGHT)
    shiftX = -total;
  const double ascent = metrics.Ascent * em / 1000, descent = -metrics.Descent * em / 1000;
  if ((fDc.TextAlign & TA_BASELINE) == TA_BASELINE)
    shiftY = 0;
  else if (fDc.TextAlign & TA_BOTTOM)
    shiftY = -descent;
  else
    shiftY = ascent;
  // The run along the escapement, counter-clockwise: in the picture's
  // pixels (the flip of a bottom-up image comes last), or in logical units
  // facing as the page does.
  const QTransform toPicture = toImage * fFlip;
  const QPointF page = PageScale();
  QTransform along;
  if (advanced) along.scale(page.x() < 0 ? -1 : 1, page.y() < 0 ? -1 : 1);
  along.rotate(-(fDc.Font.Escapement / 10.0));
  const QPointF start = advanced ? origin : toPicture.map(origin);
  QTransform run = QTransform::fromTranslate(shiftX, shiftY) * along * QTransform::fromTranslate(start.x(), start.y());
  run *= advanced ? toImage : fFlip;

  const auto advance = [&] {
    if (!(fDc.TextAlign & TA_UPDATECP)) return;
    if (advanced) {
      fDc.Position = origin + along.map(QPointF(total, 0));
    } else {
      const QTransform back = toPicture.inverted();
      fDc.Position = back.map(start + QPointF(total, 0)) - back.map(start) + fDc.Position;
    }
  };
  if (fInPath) {
    // In a path bracket the characters' outlines join the path (in logical
    // units), and nothing is painted.
    bool invertible = false;
    const QTransform toLogical = run * toImage.inverted(&invertible);
    if (invertible) {
      double x = 0;
      for (size_t i = 0; i < text.size(); ++i) {
        QTransform glyph;
        glyph.translate(x, 0);
        glyph.scale(em / 1000, em / 1000);
        fPath.addPath((glyph * toLogical).map(glyphs[i]->first));
        x += advances[i];
      }
    }
    advance();
    return;
  }

  ApplyClip();
  if (options & ETO_CLIPPED) {
    fPainter.setTransform(toImage);
    fPainter.setClipRect(RectOf(clipRect), fDc.HasClip ? Qt::IntersectClip : Qt::ReplaceClip);
    fClipApplied = false;
  }
  fPainter.setTransform(run);
  if (fDc.BkMode == 2 && !(options & ETO_OPAQUE)) {
    const QRectF ground(0, -ascent, total, ascent + descent);
    if (!Spend(kFillWork * AreaOnImage(run.mapRect(ground)))) return;
    fPainter.fillRect(ground, fDc.BkColor);
  }
  fPainter.setPen(Qt::NoPen);
  fPainter.setBrush(fDc.TextColor);
  double x = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A glyph covers its cell at the most.
    if (!Spend(1 +
               kGlyphWork * AreaOnImage(run.mapRect(QRectF(x, -ascent, std::abs(advances[i]) + em, ascent + descent)))))
      return;
    QTransform glyph;
    glyph.translate(x, 0);
    glyph.scale(em / 1000, em / 1000);
    fPainter.setTransform(glyph * run);
    fPainter.drawPath(glyphs[i]->first);
    x += advances[i];
  }
  fPainter.setTransform(run);
  const double bar = std::max(pixel, em / 14);
  if ((fDc.Font.Underline || fDc.Font.StrikeOut) &&
      !Spend(2 * kFillWork * AreaOnImage(run.mapRect(QRectF(0, 0, total, bar)))))
    return;
  if (fDc.Font.Underline) fPainter.fillRect(QRectF(0, em * 0.1, total, bar), fDc.TextColor);
  if (fDc.Font.StrikeOut) fPainter.fillRect(QRectF(0, -em * 0.3, total, bar), fDc.TextColor);
  advance();
}

uint32_t TEmfPlayer::PaletteEntry(uint32_t Index) const {
  if (!(fDc.Palette & kStockObjectFlag) && fDc.Palette < fObjects.size() &&
      fObjects[fDc.Palette].Kind == TObject::okPalette) {
    const std::vector<uint32_t>& entries = fObjects[fDc.Palette].Palette;
    return Index < entries.size() ? entries[Index] : 0;
  }
  constexpr uint32_t kDefaultPaletteSize = 20;
  return Index < kDefaultPaletteSize ? ResolveColorRef(0x01000000 | Index) : 0;
}

std::vector<uint8_t> TEmfPlayer::PaletteColorInfo(std::span<const uint8_t> Info) const {
  const uint32_t headerSize = Info.size() >= 4 ? LoadLE32(Info.data()) : 0;
  const bool core = headerSize == 12;
  if ((!core && headerSize < 40) || headerSize > Info.size() || headerSize > 124) return {};
  const uint16_t bitCount = LoadLE16(Info.data() + (core ? 10 : 14));
  std::vector<uint8_t> info(Info.begin(), Info.begin() + headerSize);
  if (bitCount > 8) return info;  // no colour table
  const uint32_t used = core ? 0 : LoadLE32(Info.data() + 32);
  const uint32_t colors = used != 0 && used < (1u << bitCount) ? used : 1u << bitCount;
  // Indexes missing from a short table name entry 0.
  for (uint32_t i = 0; i < colors; ++i) {
    const size_t at = headerSize + 2 * static_cast<size_t>(i);
    const uint32_t color = PaletteEntry(at + 2 <= Info.size() ? LoadLE16(Info.data() + at) : 0);
    // RGBQUAD (or a core header's RGBTRIPLE): blue, green, red.
    info.push_back(static_cast<uint8_t>(color >> 16));
    info.push_back(static_cast<uint8_t>(color >> 8));
    info.push_back(static_cast<uint8_t>(color));
    if (!core) info.push_back(0);
  }
  return info;
}

QImage TEmfPlayer::DibImage(const TDibView& Dib, uint32_t Usage) const {
  if (Usage == kDibPalColors) {
    const std::vector<uint8_t> info = PaletteColorInfo(Dib.Info);
    return DibImage(TDibView{info, Dib.Bits});
  }
  return PackedDibImage(Dib.Info, Dib.Bits);
}

void TEmfPlayer::Bitmap(const TEmfRecord& R) {
  const uint32_t type = R.Type();
  QRectF dest, source;
  uint32_t rop = 0, usage = 0;
  TDibView dib;
  if (type == EMR_STRETCHDIBITS) {
    dest = QRectF(R.I32(24), R.I32(28), R.I32(72), R.I32(76));
    source = QRectF(R.I32(32), R.I32(36), R.I32(40), R.I32(44));
    rop = R.U32(68);
    dib = R.Dib(48, 52, 56, 60);
    usage = R.U32(64);
  } else {  // EMR_BITBLT, and with a source size EMR_STRETCHBLT, EMR_ALPHABLEND, EMR_TRANSPARENTBLT
    dest = QRectF(R.I32(24), R.I32(28), R.I32(32), R.I32(36));
    rop = R.U32(40);
    if (R.Size() >= 100) {
      dib = R.Dib(84, 88, 92, 96);
      usage = R.U32(80);
    }
    source = type != EMR_BITBLT && R.Size() >= 108 ? QRectF(R.I32(44), R.I32(48), R.I32(100), R.I32(104))
                                                   : QRectF(R.I32(44), R.I32(48), dest.width(), dest.height());
  }
  if (dib.Info.empty() && (type == EMR_ALPHABLEND || type == EMR_TRANSPARENTBLT)) return;
  // The pixels the bitmap covers on the image.
  const int64_t covered = AreaOnImage(LogicalToImage().mapRect(dest.normalized()));
  const bool withRop = type == EMR_STRETCHDIBITS || type == EMR_BITBLT || type == EMR_STRETCHBLT;
  if (dib.Info.empty()) {
    // No bitmap: the raster operation paints with the brush, black or white.
    if (rop == kBlackness || rop == kWhiteness || ((rop >> 16) & 0xFF) == 0xF0) {
      ApplyPainter(false, false);
      const QBrush brush = rop == kBlackness   ? QBrush(Qt::black)
                           : rop == kWhiteness ? QBrush(Qt::white)
                                               : BrushFor(fDc.Brush, fPainter.transform());
      if (!Spend(FillWeight(brush) * covered)) return;
      fPainter.fillRect(dest, brush);
      return;
    }
    return RasterBlt(dest, {}, {}, rop & 0x00FFFFFF);
  }
  // The bitmap read into an image; drawn through a raster operation, or
  // copied over the pixels it covers, through its transparency where it has
  // one (a colour left out, or an alpha).
  const bool rasterOp = withRop && rop != kSrcCopy;
  const int64_t drawn = rasterOp ? 0
                        : type == EMR_TRANSPARENTBLT
                            ? kKeyedBitmapWork * covered + kBitmapReadWork * DibPixels(dib.Info)
                        : type == EMR_ALPHABLEND ? kBlendWork * covered
                                                 : kBitmapWork * covered;
  if (!Spend(kBitmapReadWork * DibPixels(dib.Info) + drawn)) return;
  // AlphaBlend with AC_SRC_ALPHA: the bitmap's own alpha, premultiplied.
  const bool sourceAlpha = type == EMR_ALPHABLEND && ((rop >> 24) & kAcSrcAlpha);
  QImage image = sourceAlpha ? PremultipliedBitmap(dib.Info, dib.Bits) : QImage();
  if (image.isNull()) image = DibImage(dib, usage);
  if (image.isNull()) return;
  // A bottom-up bitmap counts source rows from its last row.
  if (type == EMR_STRETCHDIBITS && static_cast<int32_t>(LoadLE32(dib.Info.data() + 8)) > 0 && dib.Info.size() >= 16 &&
      LoadLE32(dib.Info.data()) != 12)
    source.moveTop(image.height() - source.top() - source.height());
  const bool mirrorX = dest.width() < 0, mirrorY = dest.height() < 0;
  if (rasterOp) {
    // Any other raster operation: row by row.
    return RasterBlt(
        dest,
        {image, BoundedRect(std::llround(source.normalized().x()), std::llround(source.normalized().y()),
                            std::llround(source.normalized().width()), std::llround(source.normalized().height()))},
        {}, rop & 0x00FFFFFF);
  }
  MirrorInPlace(image, mirrorX, mirrorY);
  if (type == EMR_TRANSPARENTBLT) {
    // The field of the raster operation holds the colour left out.
    image = HeldCopy(image, image.rect(), QImage::Format_ARGB32);
    if (image.isNull()) return;
    const QRgb key = Color(rop).rgb();
    for (int y = 0; y < image.height(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        if (row[x] == key) row[x] = 0;
    }
  }
  ApplyPainter(false, false);
  // EMR_ALPHABLEND: the blend function's constant opacity (its third byte).
  if (type == EMR_ALPHABLEND) fPainter.setOpacity(((rop >> 16) & 0xFF) / 255.0);
  fPainter.drawImage(dest.normalized(), image, source.normalized());
  fPainter.setOpacity(1);
}

void TEmfPlayer::MaskBlt(const TEmfRecord& R) {
  const QRectF dest(R.I32(24), R.I32(28), R.I32(32), R.I32(36));
  const uint32_t rop = R.U32(40);
  // No stretching: the source and the mask are as large as the destination.
  const QRect cut = BoundedRect(R.I32(44), R.I32(48), std::abs(int64_t{R.I32(32)}), std::abs(int64_t{R.I32(36)}));
  const TDibView dib = R.Dib(84, 88, 92, 96);
  const TDibView maskDib = R.Dib(112, 116, 120, 124);
  if (!Spend(kBitmapReadWork * (DibPixels(dib.Info) + DibPixels(maskDib.Info)))) return;
  TBltPart source, mask;
  if (!dib.Info.empty()) {
    source = {DibImage(dib, R.U32(80)), cut};
    if (source.Image.isNull()) return;
  }
  if (!maskDib.Info.empty())
    mask = {MonoBitmapBits(maskDib.Info, maskDib.Bits), BoundedRect(R.I32(100), R.I32(104), cut.width(), cut.height())};
  RasterBlt(dest, source, mask, rop);
}

void TEmfPlayer::PlgBlt(const TEmfRecord& R) {
  const QPointF p0 = PointOf(R.Point(24)), p1 = PointOf(R.Point(32)), p2 = PointOf(R.Point(40));
  const QRect cut = BoundedRect(R.I32(48), R.I32(52), R.I32(56), R.I32(60)).normalized();
  const TDibView dib = R.Dib(96, 100, 104, 108);
  const TDibView maskDib = R.Dib(124, 128, 132, 136);
  if (cut.isEmpty() || dib.Info.empty()) return;
  const QRectF onto = QPolygonF({p0, p1, p2, p1 + p2 - p0}).boundingRect();
  // Read, copied and masked; drawn turned over the box it covers.
  if (!Spend(kTurnedBitmapWork * AreaOnImage(LogicalToImage().mapRect(onto)) +
             kBitmapReadWork * (2 * DibPixels(dib.Info) + DibPixels(maskDib.Info))))
    return;
  QImage image = DibImage(dib, R.U32(92));
  // Only the part of the source inside the bitmap is drawn, where it lies in the source.
  const QRect inside = cut.intersected(image.rect());
  if (image.isNull() || inside.isEmpty()) return;
  // Where the mask's bit is 0 the destination stays: a copy of the part,
  // made transparent there. Without a mask the bitmap is drawn as it is.
  const bool masked = !maskDib.Info.empty();
  if (masked) {
    image = HeldCopy(image, inside, QImage::Format_ARGB32);
    if (image.isNull()) return;
  }
  const QImage mask = masked ? MonoBitmapBits(maskDib.Info, maskDib.Bits) : QImage();
  if (!mask.isNull()) {
    const QPoint maskAt =
        QPoint(BoundedPixels(R.I32(112)), BoundedPixels(R.I32(116))) + (inside.topLeft() - cut.topLeft());
    for (int y = 0; y < image.height(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const QPoint at = maskAt + QPoint(x, y);
        if (!mask.rect().contains(at) || mask.constScanLine(at.y())[at.x()] == 0) row[x] = 0;
      }
    }
  }
  // The source's upper-left, upper-right and lower-left corners go to the
  // three points.
  const double w = cut.width(), h = cut.height();
  const QTransform toPoints((p1.x() - p0.x()) / w, (p1.y() - p0.y()) / w, (p2.x() - p0.x()) / h, (p2.y() - p0.y()) / h,
                            p0.x(), p0.y());
  ApplyPainter(false, false);
  fPainter.setTransform(toPoints * LogicalToImage());
  fPainter.drawImage(QPointF(inside.topLeft() - cut.topLeft()), image, masked ? image.rect() : inside);
}

void TEmfPlayer::SetDibitsToDevice(const TEmfRecord& R) {
  const QPointF at(R.I32(24), R.I32(28));
  const int32_t xSrc = R.I32(32), cx = R.I32(40), cy = R.I32(44);
  const TDibView dib = R.Dib(48, 52, 56, 60);
  if (cx <= 0 || cy <= 0) return;
  const std::optional<TDibBand> band = SetDibitsBand(R, dib);
  if (!band) return;
  const QSizeF size = DeviceToImage().mapRect(QRectF(0, 0, cx, cy)).size();
  if (!Spend(kBitmapWork * AreaOnImage(QRectF(LogicalToImage().map(at), size)) +
             kBitmapReadWork * DibPixels(band->Info)))
    return;
  const QImage image = DibImage(TDibView{band->Info, dib.Bits}, R.U32(64));
  if (image.isNull()) return;
  const int64_t top = band->Top;
  // Only the part inside the bitmap is drawn, where it lies in the source.
  const QRect wanted = BoundedRect(xSrc, top, cx, cy), inside = wanted.intersected(image.rect());
  if (inside.isEmpty()) return;
  // The origin maps as logical units do; the size is the device's pixels.
  const QTransform device = DeviceToImage();
  const QPointF origin = device.inverted().map(LogicalToImage().map(at)) + QPointF(inside.topLeft() - wanted.topLeft());
  ApplyPainter(false, false);
  fPainter.setTransform(device);
  fPainter.drawImage(origin, image, inside);
}

void TEmfPlayer::RasterBlt(const QRectF& Dest, const TBltPart& Source, const TBltPart& Mask, uint32_t Rop) {
  const QTransform toImage = LogicalToImage();
  const QRectF mapped = toImage.mapRect(Dest.normalized());
  if (!(std::abs(mapped.left()) < 1e7 && std::abs(mapped.right()) < 1e7 && std::abs(mapped.top()) < 1e7 &&
        std::abs(mapped.bottom()) < 1e7))
    return;
  const QRect full(
      QPoint(static_cast<int>(std::lround(mapped.left())), static_cast<int>(std::lround(mapped.top()))),
      QPoint(static_cast<int>(std::lround(mapped.right())) - 1, static_cast<int>(std::lround(mapped.bottom())) - 1));
  const QRect area = full.intersected(fTarget.rect());
  const uint8_t fore = (Rop >> 16) & 0xFF, back = (Rop >> 24) & 0xFF;
  const bool masked = !Mask.Image.isNull();
  const bool readsSource = !Source.Image.isNull() && (RopReadsSource(fore) || (masked && RopReadsSource(back)));
  const bool readsPattern = RopReadsPattern(fore) || (masked && RopReadsPattern(back));
  // The pattern: one colour, or the brush painted over each band.
  const bool plain = fDc.Brush.Kind == TBrushSpec::bkSolid || fDc.Brush.Kind == TBrushSpec::bkNull;
  const bool painted = readsPattern && !plain;
  if (area.isEmpty() || !Spend((kRasterOpWork + (painted ? kPatternFillWork : 0)) * area.width() * area.height()))
    return;
  // A destination of negative extent, or axes that turn, mirror the source.
  const bool mirrorX = (Dest.width() < 0) != (toImage.m11() < 0), mirrorY = (Dest.height() < 0) != (toImage.m22() < 0);
  // Where a column (or row) of the area takes its pixel of a part: nearest,
  // as GDI stretches by default; -1 outside the part's bitmap.
  const auto pickAlong = [](int At, int First, int Extent, bool Mirror, int PartAt, int PartExtent, int Size) {
    double f = (At - First + 0.5) / Extent;
    if (Mirror) f = 1 - f;
    const int64_t u = PartAt + static_cast<int64_t>(std::floor(f * PartExtent));
    return u < 0 || u >= Size ? -1 : static_cast<int>(u);
  };
  const auto columnsOf = [&](const TBltPart& Part) {
    std::vector<int> columns(static_cast<size_t>(area.width()));
    for (int x = 0; x < area.width(); ++x)
      columns[static_cast<size_t>(x)] = pickAlong(area.left() + x, full.left(), full.width(), mirrorX, Part.Rect.x(),
                                                  Part.Rect.width(), Part.Image.width());
    return columns;
  };
  const auto rowOf = [&](const TBltPart& Part, int Y) {
    return pickAlong(Y, full.top(), full.height(), mirrorY, Part.Rect.y(), Part.Rect.height(), Part.Image.height());
  };
  const size_t width = static_cast<size_t>(area.width());
  // The source's and the mask's pixels along a row of the area, made again
  // only where the row takes another row of them.
  std::vector<uint32_t> sourceRow(width, 0), maskRow(width, ~0u), foreRow;
  const std::vector<int> sourceColumns = readsSource ? columnsOf(Source) : std::vector<int>();
  const std::vector<int> maskColumns = masked ? columnsOf(Mask) : std::vector<int>();
  int sourceAt = -2, maskAt = -2;
  const QImage::Format sourceFormat = Source.Image.format();
  const std::array<uint32_t, 2> twoColors =
      sourceFormat == QImage::Format_Mono && Source.Image.colorCount() == 2
          ? std::array<uint32_t, 2>{Source.Image.color(0) & 0xFFFFFFu, Source.Image.color(1) & 0xFFFFFFu}
          : std::array<uint32_t, 2>{0, 0xFFFFFFu};
  const auto takeSource = [&](int Y) {
    const int v = rowOf(Source, Y);
    if (v == sourceAt) return;
    sourceAt = v;
    if (v < 0) return std::fill(sourceRow.begin(), sourceRow.end(), 0u);
    const uchar* line = Source.Image.constScanLine(v);
    const auto take = [&](auto Pixel, int Bytes) {
      for (size_t x = 0; x < width; ++x) {
        const int u = sourceColumns[x];
        sourceRow[x] = u < 0 ? 0 : Pixel(line + static_cast<ptrdiff_t>(u) * Bytes);
      }
    };
    switch (sourceFormat) {
      case QImage::Format_Mono:
        // A two-colour bitmap read from its bits where they lie.
        for (size_t x = 0; x < width; ++x) {
          const int u = sourceColumns[x];
          sourceRow[x] = u < 0 ? 0 : twoColors[(line[u >> 3] >> (7 - (u & 7))) & 1];
        }
        return;
      case QImage::Format_BGR888:
        return take([](const uchar* P) { return qRgb(P[2], P[1], P[0]); }, 3);
      case QImage::Format_RGB888:
        return take([](const uchar* P) { return qRgb(P[0], P[1], P[2]); }, 3);
      default:
        return take([](const uchar* P) { return *reinterpret_cast<const QRgb*>(P) & 0xFFFFFF; }, 4);
    }
  };
  const auto takeMask = [&](int Y) {
    const int v = rowOf(Mask, Y);
    if (v == maskAt) return;
    maskAt = v;
    const uchar* line = v < 0 ? nullptr : Mask.Image.constScanLine(v);
    for (size_t x = 0; x < width; ++x) {
      const int u = maskColumns[x];
      maskRow[x] = line != nullptr && u >= 0 && line[u] != 0 ? ~0u : 0u;
    }
  };
  const QRgb plainColor = fDc.Brush.Kind == TBrushSpec::bkSolid ? fDc.Brush.Color.rgb() : qRgb(0, 0, 0);
  const QBrush brush = painted ? BrushFor(fDc.Brush, QTransform()) : QBrush();
  const std::vector<uint32_t> plainRow(width, plainColor);
  ApplyPainter(false, false);
  fPainter.resetTransform();
  // Unclipped, the result goes straight into a surface of 32 bits; else
  // band by band through the painter's clip.
  const bool direct = fPixels != nullptr && !fPainter.hasClipping();
  for (int top = area.top(); top <= area.bottom(); top += kBandRows) {
    const QRect band(area.left(), top, area.width(), std::min(kBandRows, area.bottom() + 1 - top));
    QImage pattern;
    if (painted) {
      pattern = HeldImage(band.width(), band.height(), QImage::Format_RGB32);
      if (pattern.isNull()) return;
      // A hatch's gaps without an opaque background take the background colour.
      pattern.fill(fDc.BkColor);
      QPainter painter(&pattern);
      painter.setTransform(QTransform::fromTranslate(-band.left(), -band.top()));
      painter.fillRect(band, brush);
    }
    QImage pixels;
    if (!direct) {
      pixels = HeldCopy(fTarget, band, QImage::Format_RGB32);
      if (pixels.isNull()) return;
    }
    for (int y = 0; y < band.height(); ++y) {
      const int imageY = band.top() + y;
      const uint32_t* patternRow =
          painted ? reinterpret_cast<const uint32_t*>(pattern.constScanLine(y)) : plainRow.data();
      uint32_t* row = direct ? reinterpret_cast<uint32_t*>(fPixels + imageY * fStride) + area.left()
                             : reinterpret_cast<uint32_t*>(pixels.scanLine(y));
      if (readsSource) takeSource(imageY);
      if (!masked) {
        TernaryRopRow(fore, patternRow, sourceRow.data(), row, area.width());
        continue;
      }
      // Each pixel by the code its mask bit picks.
      takeMask(imageY);
      foreRow.assign(row, row + width);
      TernaryRopRow(fore, patternRow, sourceRow.data(), foreRow.data(), area.width());
      TernaryRopRow(back, patternRow, sourceRow.data(), row, area.width());
      for (size_t x = 0; x < width; ++x) row[x] = (foreRow[x] & maskRow[x]) | (row[x] & ~maskRow[x]);
    }
    if (!direct) fPainter.drawImage(band.topLeft(), pixels);
  }
}

void TEmfPlayer::GradientFill(const TEmfRecord& R) {
  const uint32_t vertexCount = R.U32(24), objectCount = R.U32(28), mode = R.U32(32);
  if (mode > GRADIENT_FILL_TRIANGLE) return;
  const size_t objectSize = mode == GRADIENT_FILL_TRIANGLE ? 12 : 8;
  const size_t objectsAt = 36 + static_cast<size_t>(vertexCount) * 16;
  if (!R.Holds(36, static_cast<size_t>(vertexCount) * 16) ||
      !R.Holds(objectsAt, static_cast<size_t>(objectCount) * objectSize))
    return;
  // The vertices on the image; a colour's high byte of its 16 bits.
  const QTransform toImage = LogicalToImage();
  std::vector<TGradientVertex> vertices(vertexCount);
  QRectF covered;
  for (uint32_t i = 0; i < vertexCount; ++i) {
    const size_t at = 36 + static_cast<size_t>(i) * 16;
    TGradientVertex& v = vertices[i];
    // Corners far off the image are brought within reach of int arithmetic.
    const QPointF mapped = toImage.map(QPointF(R.I32(at), R.I32(at + 4)));
    if (!std::isfinite(mapped.x()) || !std::isfinite(mapped.y())) return;
    v.At = QPointF(std::clamp(mapped.x(), -1e7, 1e7), std::clamp(mapped.y(), -1e7, 1e7));
    v.Red = R.U16(at + 8) >> 8;
    v.Green = R.U16(at + 10) >> 8;
    v.Blue = R.U16(at + 12) >> 8;
    covered = covered.united(QRectF(v.At, QSizeF(1, 1)));
  }
  const QRect area = covered.intersected(QRectF(fTarget.rect())).toAlignedRect();
  if (area.isEmpty()) return;
  ApplyPainter(false, false);
  fPainter.resetTransform();
  // Unclipped, the shades go straight onto a 32-bit surface; else onto a
  // layer, cleared, and drawn over the picture through the clip at the end.
  const bool direct = fPixels != nullptr && !fPainter.hasClipping();
  QImage layer;
  if (direct) {
    layer = QImage(fPixels + area.top() * fStride + area.left() * 4, area.width(), area.height(), fStride,
                   QImage::Format_RGB32);
  } else {
    if (!Spend(kGradientLayerWork * area.width() * area.height())) return;
    layer = HeldImage(area.width(), area.height(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) return;
    layer.fill(Qt::transparent);
  }
  const int64_t weight = mode == GRADIENT_FILL_TRIANGLE ? kTriangleGradientWork : kRectGradientWork;
  const TSpendPixels spend = [&](int64_t Pixels) { return Spend(weight * Pixels); };
  for (uint32_t i = 0; i < objectCount; ++i) {
    const size_t at = objectsAt + static_cast<size_t>(i) * objectSize;
    const uint32_t a = R.U32(at), b = R.U32(at + 4), c = mode == GRADIENT_FILL_TRIANGLE ? R.U32(at + 8) : 0;
    if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
    const bool painted =
        mode == GRADIENT_FILL_TRIANGLE
            ? PaintTriangleGradient(layer, area.topLeft(), vertices[a], vertices[b], vertices[c], spend)
            : PaintRectGradient(layer, area.topLeft(), vertices[a], vertices[b], mode == GRADIENT_FILL_RECT_V, spend);
    if (!painted) return;
  }
  if (!direct) fPainter.drawImage(area.topLeft(), layer);
}

QPainterPath TEmfPlayer::RegionPath(const TEmfRecord& R, size_t At, uint32_t Size) const {
  QPainterPath region;
  region.setFillRule(Qt::WindingFill);  // rectangles that overlap make their union
  for (const TEmfRect& rect : R.RegionRects(At, Size)) region.addRect(RectOf(rect));
  return LogicalToImage().map(region);
}

void TEmfPlayer::PaintRegion(const QPainterPath& Region, const TBrushSpec& Brush) {
  if (Brush.Kind == TBrushSpec::bkNull) return;
  FillPath(Region, QTransform(), RegionBrush(Brush));
  fPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// The rows of pixels a flood fill from Start reaches through 4-connected
// neighbours: those of Color (0x00RRGGBB) for a surface fill, those not of
// it for a fill up to a border, given to Found as they are found (pixels
// already found may change meanwhile); nothing when Start is outside or not
// such a pixel. Reached holds a bit for each pixel found, row after row of
// the image. False when Found asked to stop.
bool FloodSpans(const QImage& Image, QPoint Start, QRgb Color, bool Surface, std::vector<uint64_t>& Reached,
                const std::function<bool(const TPixelSpan&)>& Found) {
  const int width = Image.width(), height = Image.height();
  if (!QRect(0, 0, width, height).contains(Start)) return true;
  // A surface of QRgb values is read straight from its rows.
  const bool rows32 = Image.format() == QImage::Format_RGB32 || Image.format() == QImage::Format_ARGB32;
  const uchar* bits = Image.constBits();
  const qsizetype stride = Image.bytesPerLine();
  const auto rowOf = [&](int Y) { return rows32 ? reinterpret_cast<const QRgb*>(bits + Y * stride) : nullptr; };
  const auto fillable = [&](const QRgb* Row, int X, int Y) {
    const QRgb pixel = Row != nullptr ? Row[X] : Image.pixel(X, Y);
    return ((pixel & 0xFFFFFF) == Color) == Surface;
  };
  const auto reached = [&](size_t At) { return ((Reached[At >> 6] >> (At & 63)) & 1) != 0; };
  if (!fillable(rowOf(Start.y()), Start.x(), Start.y())) return true;
  std::vector<QPoint> seeds{Start};
  while (!seeds.empty()) {
    const QPoint seed = seeds.back();
    seeds.pop_back();
    const int y = seed.y();
    const QRgb* row = rowOf(y);
    const size_t first = static_cast<size_t>(y) * static_cast<size_t>(width);
    if (reached(first + seed.x()) || !fillable(row, seed.x(), y)) continue;
    int left = seed.x(), right = seed.x();
    while (left > 0 && !reached(first + left - 1) && fillable(row, left - 1, y)) --left;
    while (right + 1 < width && !reached(first + right + 1) && fillable(row, right + 1, y)) ++right;
    for (size_t at = first + left; at <= first + right; ++at) Reached[at >> 6] |= uint64_t{1} << (at & 63);
    if (!Found({y, left, right + 1})) return false;
    // One seed for each run of fillable pixels in the rows above and below.
    for (const int beside : {y - 1, y + 1}) {
      if (beside < 0 || beside >= height) continue;
      const QRgb* next = rowOf(beside);
      const size_t nextFirst = static_cast<size_t>(beside) * static_cast<size_t>(width);
      bool inRun = false;
      for (int x = left; x <= right; ++x) {
        const bool open = !reached(nextFirst + x) && fillable(next, x, beside);
        if (open && !inRun) seeds.emplace_back(x, beside);
        inRun = open;
      }
    }
  }
  return true;
}

void TEmfPlayer::FloodFill(const TEmfRecord& R) {
  constexpr uint32_t kFloodFillSurface = 1;
  const QPointF at = LogicalToImage().map(PointOf(R.Point(8)));
  if (!std::isfinite(at.x()) || !std::isfinite(at.y())) return;
  const QPoint start(static_cast<int>(std::clamp<double>(std::floor(at.x()), -1, fTarget.width())),
                     static_cast<int>(std::clamp<double>(std::floor(at.y()), -1, fTarget.height())));
  if (fDc.Brush.Kind == TBrushSpec::bkNull) return;
  // The bookkeeping of a fill (a bit for each pixel of the image), then
  // the pixels it fills.
  const int64_t area = int64_t{fTarget.width()} * fTarget.height();
  TAllowanceHold hold;
  if (!Spend(area / 32 + 1) || !hold.Hold(area / 8 + 1)) return;
  std::vector<uint64_t> reached(static_cast<size_t>(area / 64 + 1), 0);
  const QRgb color = Color(R.U32(16)).rgb() & 0xFFFFFF;
  const QBrush brush = RegionBrush(fDc.Brush);
  // Each row found is work of the search and of its fill; the rows are
  // filled a few thousand at a time.
  std::vector<TPixelSpan> spans;
  const bool whole = FloodSpans(std::as_const(fTarget), start, color, R.U32(20) == kFloodFillSurface, reached,
                                [&](const TPixelSpan& S) {
                                  if (!Spend(kFloodWork * (S.Right - S.Left) + kRunWork)) return false;
                                  spans.push_back(S);
                                  if (spans.size() >= 4096) {
                                    FillSpans(spans, brush);
                                    spans.clear();
                                  }
                                  return true;
                                });
  if (whole) FillSpans(spans, brush);
  fPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// The union of the rectangles First..Last, merged in halves.
QRegion UnionOf(const std::vector<TEmfRect>& Rects, size_t First, size_t Last) {
  if (Last - First == 1) {
    const TEmfRect& r = Rects[First];
    return QRegion(QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)).normalized());
  }
  const size_t middle = First + (Last - First) / 2;
  return UnionOf(Rects, First, middle).united(UnionOf(Rects, middle, Last));
}

void TEmfPlayer::FrameRegion(const TEmfRecord& R) {
  const uint32_t size = R.U32(24), brush = R.U32(28);
  const int32_t strokeWidth = R.I32(32), strokeHeight = R.I32(36);
  std::vector<TEmfRect> rects = R.RegionRects(40, size);
  if (rects.empty()) return;
  // Framing merges the rectangles: only so many are followed.
  if (rects.size() > kMaxFrameRects) rects.resize(kMaxFrameRects);
  for (const TEmfRect& r : rects)
    if (std::abs(int64_t{r.Left}) > 1 << 28 || std::abs(int64_t{r.Right}) > 1 << 28 ||
        std::abs(int64_t{r.Top}) > 1 << 28 || std::abs(int64_t{r.Bottom}) > 1 << 28)
      return;
  // The region and the stroke's size are in logical units: the frame is
  // made on the device's pixels.
  const QTransform toDevice = LogicalToImage() * DeviceToImage().inverted();
  for (TEmfRect& r : rects) {
    const QRectF box = toDevice.mapRect(QRectF(RectOf(r)));
    const auto pixel = [](double V) {
      return std::isfinite(V) ? static_cast<int32_t>(std::lround(std::clamp<double>(V, -(1 << 28), 1 << 28))) : 0;
    };
    r = {pixel(box.left()), pixel(box.top()), pixel(box.right()), pixel(box.bottom())};
  }
  const int dx = static_cast<int>(std::clamp<double>(std::lround(std::abs(strokeWidth * toDevice.m11())), 1, 1 << 20));
  const int dy = static_cast<int>(std::clamp<double>(std::lround(std::abs(strokeHeight * toDevice.m22())), 1, 1 << 20));
  // The frame: the region less what stays inside it when moved by the
  // stroke's size every way.
  const QRegion region = UnionOf(rects, 0, rects.size());
  QRegion inner = region;
  for (const QPoint shift : {QPoint(dx, 0), QPoint(-dx, 0), QPoint(0, dy), QPoint(0, -dy), QPoint(dx, dy),
                             QPoint(-dx, dy), QPoint(dx, -dy), QPoint(-dx, -dy)})
    inner &= region.translated(shift);
  QPainterPath frame;
  frame.addRegion(region.subtracted(inner));
  const TDcState saved = fDc;
  Select(brush);
  const TBrushSpec spec = fDc.Brush;
  fDc = saved;
  PaintRegion(DeviceToImage().map(frame), spec);
}

void TEmfPlayer::InvertRegion(const QPainterPath& Region) {
  ApplyPainter(false, false);
  fPainter.resetTransform();
  fPainter.setCompositionMode(QPainter::RasterOp_NotDestination);
  FillPath(Region, QTransform(), QBrush(Qt::black));
  fPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TEmfPlayer::CreatePalette(const TEmfRecord& R) {
  TObject object;
  object.Kind = TObject::okPalette;
  const uint32_t count = R.U16(14);
  if (!R.Holds(16, static_cast<size_t>(count) * 4)) return;
  for (uint32_t i = 0; i < count; ++i) object.Palette.push_back(R.U32(16 + 4 * i) & 0xFFFFFF);
  Create(R.U32(8), std::move(object));
}

void TEmfPlayer::Create(uint32_t Index, TObject Object) {
  if (Index == 0 || Index >= fObjects.size()) return;  // handles past the table
  fObjects[Index] = std::move(Object);
}

void TEmfPlayer::Select(uint32_t Index) {
  if (Index & kStockObjectFlag) {
    switch (Index & ~kStockObjectFlag) {
      case 0:
        fDc.Brush = TBrushSpec::Solid(Qt::white);
        break;
      case 1:
        fDc.Brush = TBrushSpec::Solid(QColor(192, 192, 192));
        break;
      case 2:
        fDc.Brush = TBrushSpec::Solid(QColor(128, 128, 128));
        break;
      case 3:
        fDc.Brush = TBrushSpec::Solid(QColor(64, 64, 64));
        break;
      case 4:
      case kDcBrush:
        fDc.Brush = TBrushSpec::Solid(Qt::black);
        break;
      case kNullBrush:
        fDc.Brush = TBrushSpec::Null();
        break;
      case kWhitePen:
        fDc.Pen = TPenSpec{};
        fDc.Pen.Color = Qt::white;
        break;
      case kBlackPen:
      case kDcPen:
        fDc.Pen = TPenSpec{};
        break;
      case kNullPen:
        fDc.Pen = TPenSpec{};
        fDc.Pen.Null = true;
        break;
      default:
        if (const std::string_view face = metafile::StockFontFace(Index & ~kStockObjectFlag); !face.empty()) {
          fDc.Font = TFontSpec{};
          fDc.Font.Face.assign(face.begin(), face.end());
        }
        break;
    }
    return;
  }
  if (Index >= fObjects.size()) return;
  const TObject& object = fObjects[Index];
  switch (object.Kind) {
    case TObject::okPen:
      fDc.Pen = object.Pen;
      break;
    case TObject::okBrush:
      fDc.Brush = object.Brush;
      break;
    case TObject::okFont:
      fDc.Font = object.Font;
      break;
    case TObject::okPalette:  // selected by EMR_SELECTPALETTE only
    case TObject::okNone:
      break;
  }
}

TPenSpec PenOf(uint32_t Style, double Width, const QColor& Color) {
  TPenSpec pen;
  pen.Color = Color;
  pen.Width = Width;
  pen.Style = Style;
  pen.Kind = Style & 0xF;
  if (pen.Kind == 5) pen.Null = true;  // PS_NULL
  const uint32_t cap = Style & 0xF00, join = Style & 0xF000;
  pen.Cap = cap == 0x100 ? Qt::SquareCap : cap == 0x200 ? Qt::FlatCap : Qt::RoundCap;
  pen.Join = join == 0x1000 ? Qt::BevelJoin : join == 0x2000 ? Qt::MiterJoin : Qt::RoundJoin;
  return pen;
}

// A brush of a LOGBRUSH: BS_SOLID, BS_NULL, BS_HATCHED (others paint solid).
TBrushSpec BrushOf(uint32_t Style, const QColor& Color, uint32_t Hatch) {
  if (Style == 1) return TBrushSpec::Null();
  if (Style == 2 && Hatch < 6) return TBrushSpec::Hatched(Color, Hatch);
  return TBrushSpec::Solid(Color);
}

void TEmfPlayer::Save() {
  if (fSaved.size() >= kMaxSavedStates) {
    ++fUncountedSaves;
    return;
  }
  fSaved.push_back(fDc);
}

void TEmfPlayer::Restore(int32_t Count) {
  const int64_t depth = static_cast<int64_t>(fSaved.size()) + static_cast<int64_t>(fUncountedSaves);
  // A negative count is relative to the current state, a positive one names
  // a saved state; out of range does nothing.
  const int64_t pops = Count < 0 ? -static_cast<int64_t>(Count) : depth - Count + 1;
  if (pops <= 0 || pops > depth) return;
  int64_t remaining = pops;
  const int64_t uncounted = std::min<int64_t>(remaining, static_cast<int64_t>(fUncountedSaves));
  fUncountedSaves -= static_cast<uint64_t>(uncounted);
  remaining -= uncounted;
  if (remaining == 0) return;
  fDc = std::move(fSaved[fSaved.size() - static_cast<size_t>(remaining)]);
  fSaved.resize(fSaved.size() - static_cast<size_t>(remaining));
  fClipApplied = false;
}

void TEmfPlayer::MapModeChanged() {
  // The fixed modes set their own scale; the two free ones keep the extents.
  if (fDc.MapMode == MM_ISOTROPIC || fDc.MapMode == MM_ANISOTROPIC) return;
  fDc.WindowExt = QPointF(1, 1);
  fDc.ViewportExt = QPointF(1, 1);
}

void TEmfPlayer::Handle(const TEmfRecord& R) {
  switch (R.Type()) {
    case EMR_POLYGON:
      return Polygon(R.Points32(28, R.U32(24)), true);
    case EMR_POLYGON16:
      return Polygon(R.Points16(28, R.U32(24)), true);
    case EMR_POLYLINE:
      return Polygon(R.Points32(28, R.U32(24)), false);
    case EMR_POLYLINE16:
      return Polygon(R.Points16(28, R.U32(24)), false);
    case EMR_POLYLINETO:
    case EMR_POLYLINETO16: {
      std::vector<TEmfPoint> points =
          R.Type() == EMR_POLYLINETO ? R.Points32(28, R.U32(24)) : R.Points16(28, R.U32(24));
      if (points.empty()) return;
      if (fInPath && !fPath.isEmpty()) {
        for (const TEmfPoint& p : points) fPath.lineTo(PointOf(p));
      } else {
        points.insert(points.begin(), TEmfPoint{static_cast<int32_t>(std::lround(fDc.Position.x())),
                                                static_cast<int32_t>(std::lround(fDc.Position.y()))});
        Polygon(points, false);
      }
      fDc.Position = PointOf(points.back());
      return;
    }
    case EMR_POLYPOLYGON:
      return PolyPoly(R, false, true);
    case EMR_POLYPOLYGON16:
      return PolyPoly(R, true, true);
    case EMR_POLYPOLYLINE:
      return PolyPoly(R, false, false);
    case EMR_POLYPOLYLINE16:
      return PolyPoly(R, true, false);
    case EMR_POLYBEZIER:
      return Bezier(R.Points32(28, R.U32(24)), false);
    case EMR_POLYBEZIER16:
      return Bezier(R.Points16(28, R.U32(24)), false);
    case EMR_POLYBEZIERTO:
      return Bezier(R.Points32(28, R.U32(24)), true);
    case EMR_POLYBEZIERTO16:
      return Bezier(R.Points16(28, R.U32(24)), true);
    case EMR_SETWINDOWEXTEX:
      fDc.WindowExt = PointOf(R.Point(8));
      return;
    case EMR_SETWINDOWORGEX:
      fDc.WindowOrg = PointOf(R.Point(8));
      return;
    case EMR_SETVIEWPORTEXTEX:
      fDc.ViewportExt = PointOf(R.Point(8));
      return;
    case EMR_SETVIEWPORTORGEX:
      fDc.ViewportOrg = PointOf(R.Point(8));
      return;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
      if (fDc.MapMode != MM_ISOTROPIC && fDc.MapMode != MM_ANISOTROPIC) return;
      const int32_t xNum = R.I32(8), xDenom = R.I32(12), yNum = R.I32(16), yDenom = R.I32(20);
      if (xDenom == 0 || yDenom == 0) return;
      QPointF& ext = R.Type() == EMR_SCALEVIEWPORTEXTEX ? fDc.ViewportExt : fDc.WindowExt;
      const double x = std::nearbyint(ext.x() * xNum / xDenom), y = std::nearbyint(ext.y() * yNum / yDenom);
      ext = QPointF(x == 0 ? 1 : x, y == 0 ? 1 : y);
      return;
    }
    case EMR_SETMAPMODE:
      fDc.MapMode = R.I32(8);
      MapModeChanged();
      return;
    case EMR_SETBKMODE:
      if (R.I32(8) == 1 || R.I32(8) == 2) fDc.BkMode = R.I32(8);
      return;
    case EMR_SETPOLYFILLMODE:
      fDc.FillRule = R.I32(8) == 1 ? Qt::OddEvenFill : Qt::WindingFill;
      return;
    case EMR_SETTEXTJUSTIFICATION:
      fDc.BreakExtra = R.I32(8);
      fDc.BreakCount = R.I32(12);
      return;
    case EMR_SETTEXTALIGN:
      fDc.TextAlign = R.U32(8);
      return;
    case EMR_SETTEXTCOLOR:
      fDc.TextColor = Color(R.U32(8));
      return;
    case EMR_SETBKCOLOR:
      fDc.BkColor = Color(R.U32(8));
      return;
    case EMR_SETROP2:
      if (R.I32(8) >= R2_BLACK && R.I32(8) <= R2_WHITE) fDc.Rop2 = R.I32(8);
      return;
    case EMR_SETARCDIRECTION:
      fDc.ArcDirection = R.I32(8);
      return;
    case EMR_SETMITERLIMIT:
      fDc.MiterLimit = std::max(1.0f, R.F32(8));
      return;
    case EMR_MOVETOEX:
      fDc.Position = PointOf(R.Point(8));
      if (fInPath) fPath.moveTo(fDc.Position);
      return;
    case EMR_LINETO: {
      const QPointF to = PointOf(R.Point(8));
      if (fInPath) {
        if (fPath.isEmpty()) fPath.moveTo(fDc.Position);
        fPath.lineTo(to);
      } else {
        QPainterPath line(fDc.Position);
        line.lineTo(to);
        DrawPath(line, false, true);
      }
      fDc.Position = to;
      return;
    }
    case EMR_SETPIXELV: {
      if (!Spend(1)) return;
      ApplyClip();
      const QPointF at = LogicalToImage().map(PointOf(R.Point(8)));
      fPainter.resetTransform();
      fPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      fPainter.fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), 1, 1), Color(R.U32(16)));
      return;
    }
    case EMR_RECTANGLE: {
      QPainterPath path;
      path.addRect(FigureBox(RectOf(R.Rect(8))));
      return DrawPath(path, true, true);
    }
    case EMR_ELLIPSE: {
      QPainterPath path;
      path.addEllipse(FigureBox(RectOf(R.Rect(8))));
      return DrawPath(path, true, true);
    }
    case EMR_ROUNDRECT: {
      QPainterPath path;
      const TEmfPoint corner = R.Point(24);
      path.addRoundedRect(FigureBox(RectOf(R.Rect(8))), corner.X / 2.0, corner.Y / 2.0);
      return DrawPath(path, true, true);
    }
    case EMR_ARC:
      return ArcShape(R, 0);
    case EMR_CHORD:
      return ArcShape(R, 1);
    case EMR_PIE:
      return ArcShape(R, 2);
    case EMR_ARCTO:
      return ArcShape(R, 3);
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT: {
      QPainterPath path;
      path.addRect(RectOf(R.Rect(8)));
      SetClip(LogicalToImage().map(path), R.Type() == EMR_INTERSECTCLIPRECT ? RGN_AND : RGN_DIFF);
      return;
    }
    case EMR_OFFSETCLIPRGN: {
      // The offset is in logical units; the clip lies on the image.
      if (!fDc.HasClip) return;
      const QTransform toImage = LogicalToImage();
      const QPointF shift = toImage.map(PointOf(R.Point(8))) - toImage.map(QPointF(0, 0));
      if (!std::isfinite(shift.x()) || !std::isfinite(shift.y())) return;
      fDc.Clip.translate(std::clamp(shift.x(), -1e7, 1e7), std::clamp(shift.y(), -1e7, 1e7));
      fClipApplied = false;
      return;
    }
    case EMR_EXTSELECTCLIPRGN: {
      const uint32_t size = R.U32(8), mode = R.U32(12);
      if (size == 0) {
        if (mode == RGN_COPY) {
          fDc.HasClip = false;
          fClipApplied = false;
        }
        return;
      }
      QPainterPath region;
      for (const TEmfRect& rect : R.RegionRects(16, size)) region.addRect(RectOf(rect));
      SetClip(DeviceToImage().map(region), mode);
      return;
    }
    case EMR_SAVEDC:
      return Save();
    case EMR_RESTOREDC:
      return Restore(R.I32(8));
    case EMR_SETWORLDTRANSFORM: {
      const TEmfXForm x = R.XForm(8);
      fDc.World = QTransform(x.M11, x.M12, x.M21, x.M22, x.Dx, x.Dy);
      return;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
      const TEmfXForm x = R.XForm(8);
      const QTransform given(x.M11, x.M12, x.M21, x.M22, x.Dx, x.Dy);
      switch (R.U32(32)) {
        case 1:
          fDc.World = QTransform();
          break;
        case 2:
          fDc.World = given * fDc.World;
          break;
        case 3:
          fDc.World = fDc.World * given;
          break;
        case 4:
          fDc.World = given;
          break;
        default:
          break;
      }
      return;
    }
    case EMR_SELECTOBJECT:
      return Select(R.U32(8));
    case EMR_DELETEOBJECT: {
      const uint32_t index = R.U32(8);
      if (index < fObjects.size()) fObjects[index] = TObject{};
      return;
    }
    case EMR_CREATEPEN: {
      TObject object;
      object.Kind = TObject::okPen;
      object.Pen = PenOf(R.U32(12) & 0xF, R.I32(16), Color(R.U32(24)));
      return Create(R.U32(8), std::move(object));
    }
    case EMR_EXTCREATEPEN: {
      TObject object;
      object.Kind = TObject::okPen;
      const uint32_t style = R.U32(28);
      // A cosmetic pen is one pixel wide, whatever its width says.
      const bool geometric = (style & PS_GEOMETRIC) != 0;
      object.Pen = PenOf(style, geometric ? R.U32(32) : 0, Color(R.U32(40)));
      object.Pen.Extended = true;
      object.Pen.Geometric = geometric;
      // The pen's brush: null draws nothing; a hatch or a pattern paints
      // the line. A BS_PATTERN bitmap of 1 bit paints in the text and
      // background colours, as a monochrome brush does; a DIB pattern's
      // colour field holds its colour usage.
      const uint32_t brushStyle = R.U32(36);
      if (brushStyle == BS_NULL) object.Pen.Null = true;
      if (brushStyle == BS_HATCHED && R.U32(44) < 6)
        object.Pen.Brush = TBrushSpec::Hatched(object.Pen.Color, R.U32(44));
      if (brushStyle == BS_PATTERN || brushStyle == BS_DIBPATTERN || brushStyle == BS_DIBPATTERNPT) {
        const TDibView dib = R.Dib(12, 16, 20, 24);
        if (brushStyle == BS_PATTERN) object.Pen.Brush.Pattern = MonoBitmapBits(dib.Info, dib.Bits);
        if (!object.Pen.Brush.Pattern.isNull()) {
          object.Pen.Brush.Kind = TBrushSpec::bkMono;
        } else if (const TBrushSpec pattern = PatternBrush(dib, brushStyle == BS_PATTERN ? 0 : R.U32(40));
                   pattern.Kind == TBrushSpec::bkPattern) {
          object.Pen.Brush = pattern;
        }
      }
      if (object.Pen.Kind == PS_USERSTYLE) {
        const uint32_t entries = std::min(R.U32(48), kMaxStyleEntries);
        for (uint32_t i = 0; i < entries && R.Holds(52 + 4 * i, 4); ++i)
          object.Pen.StyleEntries.push_back(R.U32(52 + 4 * i));
      }
      return Create(R.U32(8), std::move(object));
    }
    case EMR_CREATEBRUSHINDIRECT: {
      TObject object;
      object.Kind = TObject::okBrush;
      object.Brush = BrushOf(R.U32(12), Color(R.U32(16)), R.U32(20));
      return Create(R.U32(8), std::move(object));
    }
    case EMR_CREATEDIBPATTERNBRUSHPT:
    case EMR_CREATEMONOBRUSH: {
      TObject object;
      object.Kind = TObject::okBrush;
      const TDibView dib = R.Dib(16, 20, 24, 28);
      // A monochrome brush paints in the DC's text and background colours.
      if (R.Type() == EMR_CREATEMONOBRUSH) object.Brush.Pattern = MonoBitmapBits(dib.Info, dib.Bits);
      if (!object.Brush.Pattern.isNull()) {
        object.Brush.Kind = TBrushSpec::bkMono;
      } else {
        object.Brush = PatternBrush(dib, R.U32(12));
      }
      return Create(R.U32(8), std::move(object));
    }
    case EMR_CREATEPALETTE:
      return CreatePalette(R);
    case EMR_SELECTPALETTE:
      fDc.Palette = R.U32(8);
      return;
    case EMR_SETPALETTEENTRIES:
    case EMR_RESIZEPALETTE: {
      const uint32_t index = R.U32(8);
      if (index >= fObjects.size() || fObjects[index].Kind != TObject::okPalette) return;
      std::vector<uint32_t>& entries = fObjects[index].Palette;
      if (R.Type() == EMR_RESIZEPALETTE) {
        entries.resize(std::min<uint32_t>(R.U32(12), 0x10000), 0);
        return;
      }
      const uint32_t start = R.U32(12), count = R.U32(16);
      if (!R.Holds(20, static_cast<size_t>(count) * 4)) return;
      for (uint32_t i = 0; i < count && static_cast<uint64_t>(start) + i < entries.size(); ++i)
        entries[start + i] = R.U32(20 + 4 * i) & 0xFFFFFF;
      return;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
      TObject object;
      object.Kind = TObject::okFont;
      TFontSpec& font = object.Font;
      font.Height = R.I32(12);
      font.Escapement = R.I32(20);
      font.Weight = R.I32(28);
      font.Italic = R.U8(32) != 0;
      font.Underline = R.U8(33) != 0;
      font.StrikeOut = R.U8(34) != 0;
      font.CharSet = R.U8(35);
      font.Face = R.FaceName(40);
      return Create(R.U32(8), std::move(object));
    }
    case EMR_EXTTEXTOUTW:
    case EMR_EXTTEXTOUTA:
      return Text(TextAt(R, 36, R.Type() == EMR_EXTTEXTOUTW));
    case EMR_POLYTEXTOUTW:
    case EMR_POLYTEXTOUTA: {
      // Runs of EMRTEXT from offset 40, 40 bytes each.
      const uint32_t runs = R.U32(36);
      if (!R.Holds(40, static_cast<size_t>(runs) * 40)) return;
      for (uint32_t i = 0; i < runs; ++i)
        Text(TextAt(R, 40 + static_cast<size_t>(i) * 40, R.Type() == EMR_POLYTEXTOUTW));
      return;
    }
    case EMR_SMALLTEXTOUT:
      return SmallText(R);
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16:
      return PolyDraw(R, R.Type() == EMR_POLYDRAW16);
    case EMR_ANGLEARC:
      return AngleArc(R);
    case EMR_GRADIENTFILL:
      return GradientFill(R);
    case EMR_MASKBLT:
      return MaskBlt(R);
    case EMR_PLGBLT:
      return PlgBlt(R);
    case EMR_SETDIBITSTODEVICE:
      return SetDibitsToDevice(R);
    case EMR_BEGINPATH:
      fInPath = true;
      fPath = QPainterPath();
      fPath.moveTo(fDc.Position);
      return;
    case EMR_ENDPATH:
      fInPath = false;
      return;
    case EMR_ABORTPATH:
      fInPath = false;
      fPath = QPainterPath();
      return;
    case EMR_CLOSEFIGURE:
      if (fInPath) fPath.closeSubpath();
      return;
    case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH: {
      fInPath = false;
      const QPainterPath path = fPath;
      fPath = QPainterPath();
      return DrawPath(path, R.Type() != EMR_STROKEPATH, R.Type() != EMR_FILLPATH);
    }
    case EMR_SELECTCLIPPATH: {
      fInPath = false;
      QPainterPath path = fPath;
      path.setFillRule(fDc.FillRule);
      fPath = QPainterPath();
      SetClip(LogicalToImage().map(path), R.U32(8));
      return;
    }
    case EMR_FILLRGN: {
      const QPainterPath region = RegionPath(R, 32, R.U32(24));
      const TDcState saved = fDc;
      Select(R.U32(28));
      const TBrushSpec brush = fDc.Brush;
      fDc = saved;
      return PaintRegion(region, brush);
    }
    case EMR_PAINTRGN:
      return PaintRegion(RegionPath(R, 28, R.U32(24)), fDc.Brush);
    case EMR_FRAMERGN:
      return FrameRegion(R);
    case EMR_INVERTRGN:
      return InvertRegion(RegionPath(R, 28, R.U32(24)));
    case EMR_EXTFLOODFILL:
      return FloodFill(R);
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_STRETCHDIBITS:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT:
      return Bitmap(R);
    default:
      return;  // EMR_GDICOMMENT (EMF+ too), palettes, and the records drawing nothing here
  }
}

void PlayOntoRows(std::span<const uint8_t> Emf, int Width, int Height, uint32_t Ground, TMetafileWork& Work,
                  const TMetafileRows& Rows) {
  // Drawn on 32 bits a pixel, where QPainter draws lines many times faster
  // than on 24, the same pixels.
  // The surface, filled with the ground and its rows handed on, is work of
  // the drawing as its records are.
  QImage surface = HeldImage(Width, Height, QImage::Format_RGB32);
  if (surface.isNull() || !Work.Spend(kSurfaceWork * Width * Height)) return Work.End();
  // Its rows bottom-up, as a device-independent bitmap's memory lies (the
  // pixels QPainter picks on a row's edge follow the way the rows run).
  surface.fill(0xFF000000u | Ground);
  PlayEmf(Emf, surface, Work, true);
  if (Work.Ended()) return;
  for (int y = 0; y < Height; ++y) Rows(y, reinterpret_cast<const uint32_t*>(surface.constScanLine(Height - 1 - y)));
}

// What a bitmap of the header Info holds while it is read for drawing
// (Reading) and once read (Read): an uncompressed 1-bit one a copy of its
// rows; a run-length coded one the container the BMP reader fills at its
// depth beside its 24-bit form; any other its 24-bit form, into which the
// BMP reader decodes it.
struct TDibBytes {
  int64_t Reading = 0, Read = 0;
};
TDibBytes DecodedDibBytes(std::span<const uint8_t> Info) {
  const int64_t pixels = DibPixels(Info);
  if (pixels == 0) return {};
  const bool core = LoadLE32(Info.data()) == 12;
  const uint32_t bits = core ? LoadLE16(Info.data() + 10) : LoadLE16(Info.data() + 14);
  const uint32_t compression = core ? 0 : LoadLE32(Info.data() + 16);
  constexpr uint32_t kRle8 = 1, kRle4 = 2;
  if (const int64_t rows = TwoColorBitmapBytes(Info); rows > 0) return {rows, rows};
  if (bits <= 1 || compression == kRle8 || compression == kRle4) return {4 * pixels, 3 * pixels};
  return {3 * pixels, 3 * pixels};
}

// What the pattern brush an EMR_CREATEMONOBRUSH or EMR_CREATEDIBPATTERNBRUSHPT
// record makes holds: a monochrome one its 1-bit bitmap as a byte a pixel,
// another its bitmap read for drawing.
TDibBytes PatternBrushBytes(const TEmfRecord& R) {
  const std::span<const uint8_t> info = R.Dib(16, 20, 24, 28).Info;
  const bool monoBits = info.size() >= 40 && LoadLE32(info.data()) != 12 && LoadLE16(info.data() + 14) == 1 &&
                        LoadLE32(info.data() + 16) == 0;
  if (R.Type() == EMR_CREATEMONOBRUSH && monoBits) return {DibPixels(info), DibPixels(info)};
  return DecodedDibBytes(info);
}

// The most one record holds beside a Width x Height surface while it is
// drawn, from the record's own fields: its bitmaps read and copied, the
// bands of a raster operation (where a pattern brush may be selected, the
// pattern; where a clip may stand, the destination's pixels; each as wide
// as the surface at the most), a gradient's layer where a clip may stand, a
// flood fill's marks. Patterned, Clipped: a record before it made a brush
// of a pattern or a hatch, set a clip.
int64_t RecordDrawingBytes(const TEmfRecord& R, int64_t Width, int64_t Pixels, bool Patterned, bool Clipped) {
  const int64_t bands = ((Patterned ? 1 : 0) + (Clipped ? 1 : 0)) * 4 * int64_t{kBandRows} * Width;
  switch (R.Type()) {
    case EMR_GRADIENTFILL:
      return Clipped ? 4 * Pixels : 0;
    case EMR_EXTFLOODFILL:
      return Pixels / 8 + 1;
    case EMR_MASKBLT: {
      const TDibBytes source = DecodedDibBytes(R.Dib(84, 88, 92, 96).Info);
      return std::max(source.Reading, source.Read + DibPixels(R.Dib(112, 116, 120, 124).Info) + bands);
    }
    case EMR_PLGBLT: {
      const TDibView dib = R.Dib(96, 100, 104, 108);
      const TDibBytes source = DecodedDibBytes(dib.Info);
      // Only a masked bitmap is copied, to be made transparent.
      const TDibView mask = R.Dib(124, 128, 132, 136);
      const int64_t copy = mask.Info.empty() ? 0 : 4 * DibPixels(dib.Info);
      return std::max({source.Reading, source.Read + copy, copy + DibPixels(mask.Info)});
    }
    case EMR_SETDIBITSTODEVICE:
      return DecodedDibBytes(R.Dib(48, 52, 56, 60).Info).Reading;
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
      return PatternBrushBytes(R).Reading;
    case EMR_STRETCHDIBITS:
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT: {
      const uint32_t type = R.Type();
      const bool stretchDib = type == EMR_STRETCHDIBITS;
      const uint32_t rop = stretchDib ? R.U32(68) : R.U32(40);
      const TDibView dib = stretchDib ? R.Dib(48, 52, 56, 60) : R.Size() >= 100 ? R.Dib(84, 88, 92, 96) : TDibView{};
      if (dib.Info.empty()) {
        const bool filled = rop == kBlackness || rop == kWhiteness || ((rop >> 16) & 0xFF) == 0xF0;
        return type == EMR_ALPHABLEND || type == EMR_TRANSPARENTBLT || filled ? 0 : bands;
      }
      const int64_t pixels = DibPixels(dib.Info);
      TDibBytes source = DecodedDibBytes(dib.Info);
      if (type == EMR_ALPHABLEND && ((rop >> 24) & kAcSrcAlpha))
        source = {std::max(source.Reading, 4 * pixels), std::max(source.Read, 4 * pixels)};
      const bool withRop = stretchDib || type == EMR_BITBLT || type == EMR_STRETCHBLT;
      if (withRop && rop != kSrcCopy) return std::max(source.Reading, source.Read + bands);
      return std::max(source.Reading, type == EMR_TRANSPARENTBLT ? source.Read + 4 * pixels : source.Read);
    }
    default:
      return 0;
  }
}

// What the object a record makes at its handle keeps while it lives: a
// pattern brush its bitmap, a monochrome one as a byte a pixel.
int64_t KeptObjectBytes(const TEmfRecord& R) {
  const bool brush = R.Type() == EMR_CREATEMONOBRUSH || R.Type() == EMR_CREATEDIBPATTERNBRUSHPT;
  return brush ? PatternBrushBytes(R).Read : 0;
}

// Whether the record makes an object at the handle its first field names
// (replacing the one there) or deletes it.
bool SetsHandle(uint32_t Type) {
  switch (Type) {
    case EMR_CREATEPEN:
    case EMR_EXTCREATEPEN:
    case EMR_CREATEBRUSHINDIRECT:
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
    case EMR_EXTCREATEFONTINDIRECTW:
    case EMR_CREATEPALETTE:
    case EMR_DELETEOBJECT:
      return true;
    default:
      return false;
  }
}

// What PlayOntoRows holds at its peak: its surface, and beside it the
// pattern brushes kept in the object table and the tile of a monochrome
// one with the most one record's drawing holds.
int64_t DrawingBytes(std::span<const uint8_t> Emf, int Width, int Height) {
  const int64_t pixels = int64_t{Width} * Height;
  int64_t largest = 0;
  TEmfReader reader(Emf);
  std::vector<int64_t> kept(reader.IsValid() ? reader.Header().Handles : 0);
  int64_t keptBytes = 0, monoTile = 0;
  bool patterned = false, clipped = false;
  TEmfRecord record;
  while (reader.IsValid() && reader.Next(record)) {
    try {
      switch (record.Type()) {
        case EMR_INTERSECTCLIPRECT:
        case EMR_EXCLUDECLIPRECT:
        case EMR_EXTSELECTCLIPRGN:
        case EMR_SELECTCLIPPATH:
          clipped = true;
          break;
        case EMR_CREATEMONOBRUSH:
          // The tile of the monochrome brush last painted with is kept: 32 bits a pixel.
          monoTile = std::max(monoTile, 4 * PatternBrushBytes(record).Read);
          patterned = true;
          break;
        case EMR_CREATEDIBPATTERNBRUSHPT:
          patterned = true;
          break;
        case EMR_CREATEBRUSHINDIRECT:
          patterned = patterned || record.U32(12) == BS_HATCHED;
          break;
        default:
          break;
      }
      largest = std::max(largest, keptBytes + monoTile + RecordDrawingBytes(record, Width, pixels, patterned, clipped));
      const uint32_t handle = SetsHandle(record.Type()) ? record.U32(8) : 0;
      if (handle == 0 || handle >= kept.size()) continue;
      keptBytes -= kept[handle];
      kept[handle] = KeptObjectBytes(record);
      keptBytes += kept[handle];
      largest = std::max(largest, keptBytes);
    } catch (const std::exception&) {
      // A record too short for its fields draws nothing.
    }
  }
  return 4 * pixels + largest;
}

}  // namespace

bool PlayEmf(std::span<const uint8_t> Emf, QImage& Target, bool BottomUp) {
  const TPictureWorkScope ownWork(int64_t{Target.width()} * Target.height(), static_cast<int64_t>(Emf.size()));
  TMetafileWork work;
  PlayEmf(Emf, Target, work, BottomUp);
  return !work.Ended();
}

void PlayEmf(std::span<const uint8_t> Emf, QImage& Target, TMetafileWork& Work, bool BottomUp) {
  TEmfReader reader(Emf);
  if (!reader.IsValid() || Target.isNull()) return;
  TEmfPlayer player(reader, Target, BottomUp, Work);
  player.Play(Emf.size());
}

void UseQtMetafilePlayer() { SetMetafilePlayer(PlayOntoRows, DrawingBytes); }

}  // namespace folio::imaging
