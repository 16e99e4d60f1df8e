// Fills as spans pick the pixels QPainter's own aliased fill picks, for
// polygons that cross themselves, curves and transforms alike.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <random>
#include <vector>

#include "imaging/qt/qtspanfill.h"

namespace folio::imaging {
namespace {

// Draws each of 600 random shapes twice, once with drawPath and once by setting the pixels of the
// spans, and compares the two pictures whole. The fixed seed gives the same shapes on each run of
// a build, so the traced shape number is enough to find a failure again.
TEST(SpanFill, PicksThePixelsQPaintersFillPicks) {
  constexpr int kWidth = 160, kHeight = 120;
  std::mt19937 random(7);
  const auto within = [&](double Low, double High) {
    return std::uniform_real_distribution<double>(Low, High)(random);
  };
  for (int shape = 0; shape < 600; ++shape) {
    SCOPED_TRACE(shape);
    QPainterPath path;
    const int corners = 3 + static_cast<int>(random() % 80);
    // The path kind goes by shape % 4 and the transform by shape % 3, so twelve shapes in a row
    // cover each pairing once: shape 5 has whole-pixel corners (5 % 4 = 1), scaled and shifted (5
    // % 3 = 2).
    switch (shape % 4) {
      case 0: {  // corners anywhere, some off the picture
        QPolygonF polygon;
        for (int i = 0; i < corners; ++i) polygon << QPointF(within(-20, kWidth + 20), within(-20, kHeight + 20));
        path.addPolygon(polygon);
        break;
      }
      case 1: {  // corners on whole pixels and on their centres
        QPolygonF polygon;
        // Odd corners move half a pixel in x only; y stays whole.
        for (int i = 0; i < corners; ++i)
          polygon << QPointF(static_cast<int>(within(0, kWidth)) + 0.5 * (i % 2), static_cast<int>(within(0, kHeight)));
        path.addPolygon(polygon);
        break;
      }
      case 2:  // curves
        path.addEllipse(QRectF(within(-10, kWidth), within(-10, kHeight), within(1, kWidth), within(1, kHeight)));
        path.moveTo(within(0, kWidth), within(0, kHeight));
        // With 3 to 82 corners this adds 1 to 11 curves.
        for (int i = 0; i < corners / 8 + 1; ++i)
          path.cubicTo(within(-10, kWidth + 10), within(-10, kHeight + 10), within(-10, kWidth + 10),
                       within(-10, kHeight + 10), within(-10, kWidth + 10), within(-10, kHeight + 10));
        break;
      default:  // rectangles, rounded ones and lines
        path.addRoundedRect(
            QRectF(within(0, kWidth / 2), within(0, kHeight / 2), within(2, kWidth), within(2, kHeight)), within(0, 20),
            within(0, 20));
        path.addRect(QRectF(within(0, kWidth), within(0, kHeight), within(0, 50), within(0, 50)));
        break;
    }
    // The two rules differ only where a path overlaps or crosses itself.
    path.setFillRule(random() % 2 ? Qt::OddEvenFill : Qt::WindingFill);
    QTransform transform;
    if (shape % 3 == 1)
      transform = QTransform(within(0.3, 2), within(-0.3, 0.3), within(-0.3, 0.3), within(0.3, 2), within(-20, 20),
                             within(-20, 20));
    else if (shape % 3 == 2)
      transform = QTransform::fromScale(within(0.1, 3), within(0.1, 3)) * QTransform::fromTranslate(within(-5, 5), 3);

    QImage painted(kWidth, kHeight, QImage::Format_RGB32), spanned(kWidth, kHeight, QImage::Format_RGB32);
    painted.fill(Qt::white);
    spanned.fill(Qt::white);
    {
      QPainter painter(&painted);
      painter.setTransform(transform);
      // A pen would add outline pixels that a fill does not have.
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::black);
      painter.drawPath(path);
    }
    TSpanFill fill(path, transform, spanned.rect());
    std::vector<TPixelSpan> spans;
    int64_t rows = 0;
    while (fill.NextRows(spans, 64)) {
      for (const TPixelSpan& span : spans) {
        // Right is exclusive, so an empty span fails here.
        ASSERT_LT(span.Left, span.Right);
        for (int x = span.Left; x < span.Right; ++x) spanned.setPixel(x, span.Y, 0xFF000000);
      }
      // Counts successful calls, not spans; more than 120 for one shape fails below.
      ++rows;
    }
    EXPECT_EQ(painted, spanned);
    EXPECT_LE(rows, kHeight);
  }
}

}  // namespace
}  // namespace folio::imaging
