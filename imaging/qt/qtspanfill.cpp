// Filled paths as spans, picked as QPainter's aliased fill picks them.
#include "imaging/qt/qtspanfill.h"

#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>

namespace folio::imaging {
namespace {

// Points farther from the device than this many pixels (where the raster
// engine's own fixed point would overflow too) are met by clipping the
// flattened path to the clip's surroundings first.
constexpr double kExactReach = 1 << 20;
// How often a curve is halved at the most.
constexpr int kCurveLevels = 9;

int64_t FixedOf(double Value) { return qRound64(Value * 64); }

// (A * B) >> 16 of two 16.16 values without overflow, floored.
int64_t MultiplyFixed(int64_t A, int64_t B) {
  const __int128 product = static_cast<__int128>(A) * B;
  const __int128 shifted = product >> 16;
  constexpr int64_t kMost = INT64_MAX / 4;
  return static_cast<int64_t>(std::clamp<__int128>(shifted, -kMost, kMost));
}

// The polygon Points cut to Box (Sutherland and Hodgman): a point inside
// keeps its winding number, the parts outside lie along the box.
QPolygonF ClipToBox(const QPolygonF& Points, const QRectF& Box) {
  QPolygonF polygon = Points;
  for (int side = 0; side < 4 && !polygon.isEmpty(); ++side) {
    const auto inside = [&](const QPointF& P) {
      switch (side) {
        case 0:
          return P.x() >= Box.left();
        case 1:
          return P.x() <= Box.right();
        case 2:
          return P.y() >= Box.top();
        default:
          return P.y() <= Box.bottom();
      }
    };
    const auto cross = [&](const QPointF& A, const QPointF& B) {
      const double edge = side == 0 ? Box.left() : side == 1 ? Box.right() : side == 2 ? Box.top() : Box.bottom();
      const double t = side < 2 ? (edge - A.x()) / (B.x() - A.x()) : (edge - A.y()) / (B.y() - A.y());
      return side < 2 ? QPointF(edge, A.y() + t * (B.y() - A.y())) : QPointF(A.x() + t * (B.x() - A.x()), edge);
    };
    QPolygonF kept;
    for (qsizetype i = 0; i < polygon.size(); ++i) {
      const QPointF& from = polygon[(i + polygon.size() - 1) % polygon.size()];
      const QPointF& to = polygon[i];
      if (inside(to)) {
        if (!inside(from)) kept << cross(from, to);
        kept << to;
      } else if (inside(from)) {
        kept << cross(from, to);
      }
    }
    polygon = kept;
  }
  return polygon;
}

// How many device pixels a unit of the path's spans at the most: the longer
// of the two axes' lengths, taken along the rows or along the columns of
// the matrix, whichever differ more.
double DeviceScale(const QTransform& T) {
  if (T.type() <= QTransform::TxTranslate) return 1;
  if (T.type() == QTransform::TxScale) return std::max(std::abs(T.m11()), std::abs(T.m22()));
  const double x1 = T.m11() * T.m11() + T.m21() * T.m21(), y1 = T.m12() * T.m12() + T.m22() * T.m22();
  const double x2 = T.m11() * T.m11() + T.m12() * T.m12(), y2 = T.m21() * T.m21() + T.m22() * T.m22();
  return std::sqrt(std::abs(x1 - y1) > std::abs(x2 - y2) ? std::max(x1, y1) : std::max(x2, y2));
}

}  // namespace

TSpanFill::TSpanFill(const QPainterPath& Path, const QTransform& Transform, const QRect& Clip)
    : fClip(Clip), fOddEven(Path.fillRule() == Qt::OddEvenFill), fRow(Clip.top()) {
  if (Clip.isEmpty() || Path.isEmpty()) return;
  // The subpaths as polygons in the path's units, curves split as finely
  // as a quarter of a device pixel asks.
  const double threshold = 0.25 / std::max(DeviceScale(Transform), 1e-300);
  std::vector<QPolygonF> polygons;
  for (int i = 0; i < Path.elementCount(); ++i) {
    const QPainterPath::Element e = Path.elementAt(i);
    if (e.type == QPainterPath::MoveToElement || polygons.empty()) polygons.emplace_back();
    QPolygonF& polygon = polygons.back();
    if (e.type == QPainterPath::CurveToElement && !polygon.isEmpty() && i + 2 < Path.elementCount()) {
      AddCurve(polygon, QPointF(e.x, e.y), Path.elementAt(i + 1), Path.elementAt(i + 2), threshold);
      i += 2;
    } else {
      polygon << QPointF(e.x, e.y);
    }
  }
  // On the device, each polygon closed; far points are met by clipping
  // the polygon to the clip's surroundings first.
  const QRectF box = QRectF(Clip).adjusted(-2, -2, 2, 2);
  for (QPolygonF& polygon : polygons) {
    bool near = true;
    for (QPointF& p : polygon) {
      p = Transform.map(p);
      if (!std::isfinite(p.x()) || !std::isfinite(p.y())) {
        fEdges.clear();
        return;
      }
      near = near && std::abs(p.x()) < kExactReach && std::abs(p.y()) < kExactReach;
    }
    if (!near) polygon = ClipToBox(polygon, box);
    for (qsizetype i = 0; i < polygon.size(); ++i) {
      const QPointF& a = polygon[i];
      const QPointF& b = polygon[(i + 1) % polygon.size()];
      AddLine(FixedOf(a.x()), FixedOf(a.y()), FixedOf(b.x()), FixedOf(b.y()));
    }
  }
  std::stable_sort(fEdges.begin(), fEdges.end(), [](const TEdge& A, const TEdge& B) { return A.Top < B.Top; });
  for (const TEdge& edge : fEdges) fEdgeRows += int64_t{edge.Bottom} - edge.Top + 1;
}

void TSpanFill::AddLine(int64_t AX, int64_t AY, int64_t BX, int64_t BY) {
  int winding = 1;
  if (AY > BY) {
    std::swap(AX, BX);
    std::swap(AY, BY);
    winding = -1;
  }
  // The rows whose centres lie below A and no further down than B.
  const int64_t top = std::max<int64_t>(fClip.top(), (AY + 32) >> 6);
  const int64_t bottom = std::min<int64_t>(fClip.bottom(), (BY - 32) >> 6);
  if (top > bottom) return;
  TEdge edge;
  edge.Top = static_cast<int>(top);
  edge.Bottom = static_cast<int>(bottom);
  edge.Winding = winding;
  // x in 16.16 at the centre of the first row: half a pixel on, as the
  // raster engine counts it.
  const int64_t start = 32768 + AX * 1024;
  if (BX == AX) {
    edge.X = start;
  } else {
    const double slope = static_cast<double>(BX - AX) / static_cast<double>(BY - AY);
    edge.Slope = static_cast<int64_t>(std::clamp(slope * 65536, -0x1p60, 0x1p60));
    edge.X = start + MultiplyFixed(edge.Slope, top * 65536 + 32768 - AY * 1024);
  }
  fEdges.push_back(edge);
}

void TSpanFill::AddCurve(QPolygonF& Polygon, QPointF C1, QPointF C2, QPointF End, double Threshold) {
  // Halved until each part lies near its chord (at most kCurveLevels
  // times), the first half on top of the stack; each part's end joins the
  // polygon.
  struct TCurve {
    QPointF P[4];
    int Levels = 0;
  };
  std::array<TCurve, kCurveLevels + 1> stack;
  stack[0] = {{Polygon.back(), C1, C2, End}, kCurveLevels};
  for (int top = 0; top >= 0;) {
    TCurve& b = stack[static_cast<size_t>(top)];
    const QPointF* p = b.P;
    const double dy = p[3].y() - p[0].y(), dx = p[3].x() - p[0].x();
    double length = std::abs(dx) + std::abs(dy), distance;
    if (length > 1) {
      distance = std::abs(dx * (p[0].y() - p[1].y()) - dy * (p[0].x() - p[1].x())) +
                 std::abs(dx * (p[0].y() - p[2].y()) - dy * (p[0].x() - p[2].x()));
    } else {
      distance = std::abs(p[0].x() - p[1].x()) + std::abs(p[0].y() - p[1].y()) + std::abs(p[0].x() - p[2].x()) +
                 std::abs(p[0].y() - p[2].y());
      length = 1;
    }
    if (distance < Threshold * length || b.Levels == 0) {
      Polygon << p[3];
      --top;
      continue;
    }
    TCurve& first = stack[static_cast<size_t>(top + 1)];
    const QPointF middle = (p[1] + p[2]) * 0.5;
    first.P[0] = p[0];
    first.P[1] = (p[0] + p[1]) * 0.5;
    b.P[2] = (p[2] + p[3]) * 0.5;
    first.P[2] = (first.P[1] + middle) * 0.5;
    b.P[1] = (b.P[2] + middle) * 0.5;
    first.P[3] = b.P[0] = (first.P[2] + b.P[1]) * 0.5;
    first.Levels = --b.Levels;
    ++top;
  }
}

int64_t TSpanFill::CrossingPairs() const {
  if (fEdges.empty()) return 0;
  // The edges on each row, from where each starts and ends.
  std::vector<int64_t> change(static_cast<size_t>(fClip.height()) + 1, 0);
  for (const TEdge& edge : fEdges) {
    ++change[static_cast<size_t>(edge.Top - fClip.top())];
    --change[static_cast<size_t>(edge.Bottom - fClip.top()) + 1];
  }
  int64_t edges = 0, pairs = 0;
  for (size_t row = 0; row + 1 < change.size(); ++row) {
    edges += change[row];
    pairs += edges * (edges - 1) / 2;
  }
  return pairs;
}

bool TSpanFill::NextRows(std::vector<TPixelSpan>& Spans, size_t MaxSpans) {
  Spans.clear();
  // Nothing to do past the last edge.
  if (fActive.empty() && fNextEdge < fEdges.size()) fRow = std::max(fRow, fEdges[fNextEdge].Top);
  if (fActive.empty() && fNextEdge >= fEdges.size()) return false;
  const int64_t mask = fOddEven ? 1 : ~int64_t{0};
  std::vector<std::pair<int64_t, int>> crossings;
  while (fRow <= fClip.bottom() && (!fActive.empty() || fNextEdge < fEdges.size())) {
    while (fNextEdge < fEdges.size() && fEdges[fNextEdge].Top == fRow) fActive.push_back(&fEdges[fNextEdge++]);
    if (fActive.empty()) {
      ++fRow;
      continue;
    }
    // The edges in order of x on this row: as a rule they were so on the
    // row before, so a few moves put them right; past that, a sort.
    size_t moves = 0;
    const size_t movesAllowed = 8 * fActive.size();
    for (size_t i = 1; i < fActive.size() && moves <= movesAllowed; ++i) {
      TEdge* edge = fActive[i];
      size_t j = i;
      for (; j > 0 && fActive[j - 1]->X > edge->X && moves <= movesAllowed; --j, ++moves) fActive[j] = fActive[j - 1];
      fActive[j] = edge;
    }
    if (moves > movesAllowed)
      std::sort(fActive.begin(), fActive.end(), [](const TEdge* A, const TEdge* B) { return A->X < B->X; });
    // The pixels between crossings where the winding number says inside.
    int64_t winding = 0, from = 0;
    for (TEdge* edge : fActive) {
      const int64_t at = edge->X >> 16;
      if (winding & mask) {
        const int64_t left = std::max<int64_t>(from, fClip.left());
        const int64_t right = std::min<int64_t>(at, int64_t{fClip.right()} + 1);
        if (left < right) Spans.push_back({fRow, static_cast<int>(left), static_cast<int>(right)});
      }
      from = at;
      winding += edge->Winding;
      edge->X += edge->Slope;
    }
    std::erase_if(fActive, [&](const TEdge* E) { return E->Bottom == fRow; });
    ++fRow;
    if (Spans.size() >= MaxSpans) break;
  }
  if (fRow > fClip.bottom()) {
    fActive.clear();
    fNextEdge = fEdges.size();
  }
  return true;
}

}  // namespace folio::imaging
