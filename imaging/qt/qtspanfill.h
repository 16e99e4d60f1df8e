#pragma once
// Filled paths as rows of pixel spans, picked as QPainter picks the pixels
// of a fill without antialiasing: the path's points are mapped to the
// device and rounded to 1/64 of a pixel, its curves are split into lines
// as the raster engine splits them, and a pixel is filled when its centre
// lies inside by the path's fill rule. The spans come row by row from a
// list of the edges that cross the row, kept in order of x, so the time
// grows with the edges times the rows they cross (QPainter's own fill of
// many edges that cross one row grows with the square of them).
#include <QPainterPath>
#include <QPolygonF>
#include <QRect>
#include <QTransform>
#include <cstdint>
#include <vector>

namespace folio::imaging {

// Pixels Left .. Right - 1 of row Y.
struct TPixelSpan {
  int Y = 0, Left = 0, Right = 0;
};

class TSpanFill {
public:
  // The fill of Path (its own fill rule) mapped by Transform to the
  // device, cut to the rows and columns of Clip.
  TSpanFill(const QPainterPath& Path, const QTransform& Transform, const QRect& Clip);

  // The rows each edge crosses inside the clip, added up: what following
  // the edges costs, known before any span is made.
  int64_t EdgeRows() const { return fEdgeRows; }
  // The pairs of edges that cross each row, added up: what QPainter's own
  // fill or clip of the path (which sorts each row's crossings in a tree
  // that edges in order of x make a list) costs at the most.
  int64_t CrossingPairs() const;
  // The spans of the next rows, from the top, at least one row and no more
  // rows than hold about MaxSpans spans; false when every row is done.
  bool NextRows(std::vector<TPixelSpan>& Spans, size_t MaxSpans = 4096);

  // One edge: X (16.16 fixed point) on row Top, moving by Slope a row.
  struct TEdge {
    int64_t X = 0, Slope = 0;
    int Top = 0, Bottom = 0;
    int Winding = 0;
  };

private:
  void AddLine(int64_t AX, int64_t AY, int64_t BX, int64_t BY);
  static void AddCurve(QPolygonF& Polygon, QPointF C1, QPointF C2, QPointF End, double Threshold);

  QRect fClip;
  bool fOddEven = false;
  std::vector<TEdge> fEdges;  // by top row
  size_t fNextEdge = 0;
  std::vector<TEdge*> fActive;  // in order of x on the row before
  int fRow = 0;
  int64_t fEdgeRows = 0;
};

}  // namespace folio::imaging
