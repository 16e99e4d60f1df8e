/*
 * Paints the settings previews into fresh white images with QPainter. The three drawing functions
 * share one frame: a page rectangle centred in the control, the width label above it and the
 * height label turned on its left. The layout and watermark sketches paint the page themselves,
 * while the page preview takes a ready picture. For the watermark, offsets become inches, then
 * sketch pixels, and the text or image is painted clipped to the page. Nothing is kept between
 * calls.
 */
#include "app/ui/Previews.h"

#include <QFile>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QTransform>
#include <cmath>

#include "app/ConversionSettings.h"
#include "app/ui/WindowFont.h"

namespace folio::app {
namespace {

const QColor kDottedGrey(127, 127, 127);
// An alpha of 30 out of 255 tints a cell but lets the grid lines under it show through.
const QColor kCellBlue(0, 0, 255, 30);

QImage WhiteImage(QSize Size) {
  // A new QImage holds uninitialised pixels, so it must be filled before anything is drawn on it.
  QImage image(Size, QImage::Format_ARGB32);
  image.fill(Qt::white);
  return image;
}

QString TwoDecimals(double Value) { return QString::number(Value, 'f', 2); }

QFont LabelFont() {
  QFont font = ProgramWindowFont();
  // Set in pixels, not points, so the labels keep their size against the fixed pixel sizes of the
  // previews.
  font.setPixelSize(11);
  return font;
}

// The width over the page and the height, turned, on its left.
void DrawDimensionLabels(QPainter& Painter, QRect Page, double Width, double Height) {
  // Saved here and restored at the end, so the caller's pen and font survive the labels.
  Painter.save();
  Painter.setFont(LabelFont());
  Painter.setPen(Qt::black);
  const QFontMetrics metrics(Painter.font());
  const int lineHeight = metrics.height();
  // The label line ends 5 pixels above the page; the caller must leave that room in the image.
  const int top = Page.top() - lineHeight - 5;
  const QString width = TwoDecimals(Width);
  Painter.drawText(QRect(Page.left(), top, metrics.horizontalAdvance(QStringLiteral("|<")), lineHeight), 0,
                   QStringLiteral("|<"));
  const int closeWidth = metrics.horizontalAdvance(QStringLiteral(">|"));
  Painter.drawText(QRect(Page.left() + Page.width() - closeWidth, top, closeWidth, lineHeight), 0,
                   QStringLiteral(">|"));
  Painter.drawText(QRect(Page.left() + (Page.width() - metrics.horizontalAdvance(width)) / 2, top,
                         metrics.horizontalAdvance(width), lineHeight),
                   0, width);
  // The height on its own strip, turned to read upwards.
  QImage strip = WhiteImage(QSize(std::max(Page.height(), 1), lineHeight));
  {
    // The inner scope ends this painter before the strip is read and turned.
    QPainter stripPainter(&strip);
    stripPainter.setFont(LabelFont());
    stripPainter.setPen(Qt::black);
    const QString height = TwoDecimals(Height);
    stripPainter.drawText(QPoint(0, metrics.ascent()), QStringLiteral("|<"));
    stripPainter.drawText(QPoint(strip.width() - closeWidth, metrics.ascent()), QStringLiteral(">|"));
    stripPainter.drawText(QPoint((strip.width() - metrics.horizontalAdvance(height)) / 2, metrics.ascent()), height);
  }
  // 270 degrees clockwise is a quarter turn to the left: the strip's left end, with "|<", lands at
  // the bottom of the page. The turned strip is as wide as one text line.
  const QImage turned = strip.transformed(QTransform().rotate(270));
  Painter.drawImage(QPoint(Page.left() - turned.width() - 8, Page.top()), turned);
  Painter.restore();
}

// The page sketch: shadow, white page and black border.
void DrawSheet(QPainter& Painter, QRect Page) {
  // The shadow goes first; the white page then covers all of it but 3 pixels at the right and
  // bottom.
  Painter.fillRect(Page.translated(3, 3), Qt::black);
  Painter.fillRect(Page, Qt::white);
  Painter.setPen(Qt::black);
  // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so the size is
  // reduced to keep the border inside the page.
  Painter.drawRect(Page.adjusted(0, 0, -1, -1));
}

QRect Centred(QSize Control, int Width, int Height) {
  return {(Control.width() - Width) / 2, (Control.height() - Height) / 2, Width, Height};
}

double OffsetInch(double Value, int Unit) { return UnitToInch(Value, Unit); }

}  // namespace

QImage DrawPagePreview(int Orientation, double Width, double Height, const QImage& Portrait, const QImage& Landscape) {
  if (Orientation != 0 && Orientation != 1) return {};
  const QImage& picture = Orientation == 0 ? Portrait : Landscape;
  if (picture.isNull()) return {};
  QImage image = WhiteImage(kPagePreviewSize);
  QPainter painter(&image);
  const int x = (kPagePreviewSize.width() - picture.width()) / 2;
  const int y = (kPagePreviewSize.height() - picture.height()) / 2;
  painter.drawImage(QPoint(x, y), picture);
  // The picture's shadow is part of it; the labels go round the sheet.
  DrawDimensionLabels(painter, QRect(x, y, picture.width() - 4, picture.height() - 4), Width, Height);
  return image;
}

QImage DrawLayoutPreview(bool Portrait, int Rows, int Columns, int AroundSpace, double Width, double Height) {
  QImage image = WhiteImage(kLayoutPreviewSize);
  QPainter painter(&image);
  const QRect page = Portrait ? Centred(kLayoutPreviewSize, 260, 347) : Centred(kLayoutPreviewSize, 276, 205);
  DrawSheet(painter, page);
  DrawDimensionLabels(painter, page, Width, Height);
  const int x = page.left(), y = page.top();
  // Whole-pixel division leaves the remainder at the far edge: 347 / 3 gives cells of 115, which
  // cover 345 and leave 2 pixels. Testing for more than 1 also keeps a count of 0 from being a
  // divisor.
  const int ch = Rows > 1 ? page.height() / Rows : page.height();
  const int cw = Columns > 1 ? page.width() / Columns : page.width();
  // One pixel of grey, one left as it is.
  QPen dotted(kDottedGrey, 1, Qt::CustomDashLine);
  dotted.setDashPattern({1, 1});
  // The default square cap would lengthen every dash by half a pixel at both ends and close the
  // one-pixel gaps.
  dotted.setCapStyle(Qt::FlatCap);
  painter.setPen(dotted);
  for (int i = 1; i <= Rows; ++i) painter.drawLine(x, y + i * ch, x + page.width() - 1, y + i * ch);
  for (int i = 1; i <= Columns; ++i) painter.drawLine(x + i * cw, y, x + i * cw, y + page.height() - 1);
  if (ch > 0 || cw > 0) {
    painter.setFont(LabelFont());
    const QFontMetrics metrics(painter.font());
    const int a = AroundSpace;
    for (int r = 0; r < Rows; ++r)
      for (int c = 0; c < Columns; ++c) {
        // The space is taken from both sides of a cell: 260 / 2 columns gives 130, and a space of
        // 10 leaves 110. Where the space exceeds half the cell, the size turns negative and the
        // cell is skipped.
        const int w = cw - 2 * a, h = ch - 2 * a;
        if (w < 0 || h < 0) continue;
        const QRect cell(x + c * cw + a, y + r * ch + a, w, h);
        painter.fillRect(cell, kCellBlue);
        if (metrics.horizontalAdvance(QStringLiteral("Image")) < w) {
          painter.setPen(Qt::black);
          painter.drawText(cell, Qt::AlignCenter, QStringLiteral("Image"));
        }
      }
  }
  return image;
}

QPoint WatermarkPreviewOffsets(const TWatermarkPreview& Preview, int SketchHeight) {
  int x = 0, y = 0;
  // A unit outside this range, such as the initial -1, leaves both offsets at 0.
  if (Preview.OffsetUnit >= uiInch && Preview.OffsetUnit <= uiMillimeter) {
    const double left = OffsetInch(Preview.OffsetLeft, Preview.OffsetUnit);
    const double top = OffsetInch(Preview.OffsetTop, Preview.OffsetUnit);
    // Cut towards zero: 1 inch on a page 8.5 inches wide is 199 / 8.5 = 23.4, so 23 pixels. 199 is
    // the sketch's width in both orientations and must match the page rectangle of
    // DrawWatermarkPreview.
    if (Preview.PageWidthInch > 0) x = static_cast<int>(std::trunc(left / Preview.PageWidthInch * 199));
    if (Preview.PageHeightInch > 0) y = static_cast<int>(std::trunc(top / Preview.PageHeightInch * SketchHeight));
  }
  return {x, y};
}

QImage DrawWatermarkPreview(const TWatermarkPreview& Preview) {
  QImage image = WhiteImage(kWatermarkPreviewSize);
  QPainter painter(&image);
  const int sketchHeight = Preview.Portrait ? 268 : 142;
  const QRect page = Centred(kWatermarkPreviewSize, 199, sketchHeight);
  DrawSheet(painter, page);
  DrawDimensionLabels(painter, page, Preview.Width, Preview.Height);
  if (!Preview.AddWatermark) return image;
  // Before a page size is known there is nothing to place the watermark on.
  if (Preview.PageWidthInch <= 0 || Preview.PageHeightInch <= 0) return image;
  // Opacity is held to 0 to 100 before scaling, so alpha stays within 0 to 255; 50 percent gives
  // 127.5, cut to 127.
  const int alpha = static_cast<int>(std::trunc(std::clamp(Preview.Opacity, 0.0, 100.0) / 100 * 255));
  // The sketch is the page drawn smaller: page points become sketch pixels
  // across and down, and what lies off the page lies off the sketch.
  const QRect inside(page.left() + 1, page.top() + 1, 197, sketchHeight - 2);
  // Across and down have their own scales, since the sketch need not match the page's proportions:
  // 8.5 by 11 inches upright gives 199 / 612 = 0.325 and 268 / 792 = 0.338.
  const double acrossPerPoint = 199 / (Preview.PageWidthInch * 72);
  const double downPerPoint = sketchHeight / (Preview.PageHeightInch * 72);
  // Offsets count from inside the border, so an offset of 0 starts one pixel in from the page's
  // edge.
  const QPoint at = WatermarkPreviewOffsets(Preview, sketchHeight) + inside.topLeft();
  painter.setClipRect(inside);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Text wins when both modes are set; with an empty text the image branch is still tried.
  if (Preview.TextMode && !Preview.Text.isEmpty()) {
    // As on the page: the baseline starts at the offsets, the text turned
    // counter-clockwise about that point, its size in points. The font is
    // drawn large and scaled down, so that its shape does not depend on
    // hinting at a few pixels.
    const double points =
        Preview.Font.pointSizeF() > 0 ? Preview.Font.pointSizeF() : Preview.Font.pixelSize() * 72.0 / 96;
    // Only the shape comes from this size; the last scale below brings it back to points, so 48
    // points scales by 0.048.
    constexpr int kDrawnSize = 1000;
    QFont font = Preview.Font;
    font.setPixelSize(kDrawnSize);
    painter.setFont(font);
    QColor colour = Preview.Color;
    // Replaces any alpha the colour already had; the opacity setting alone decides it.
    colour.setAlpha(alpha);
    painter.setPen(colour);
    // The painter applies the latest transform first: the text shrinks to points, turns, is scaled
    // to the sketch and then moved. Turning before the unequal scaling slants the text just as the
    // page sketch is distorted.
    painter.translate(at);
    painter.scale(acrossPerPoint, downPerPoint);
    // QPainter turns clockwise for positive angles, hence the minus. Fractions of a degree are
    // dropped: 45.9 turns by 45.
    painter.rotate(-std::trunc(Preview.Rotation));
    painter.scale(points / kDrawnSize, points / kDrawnSize);
    painter.drawText(QPointF(0, 0), Preview.Text);
  } else if (Preview.ImageMode && !Preview.ImagePath.isEmpty() && QFile::exists(Preview.ImagePath) &&
             !Preview.ImageJpeg.empty()) {
    // As on the page: the picture's top-left corner at the offsets, at its
    // size at 96 pixels per inch, unturned, its own transparency under the
    // watermark's opacity.
    QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(Preview.ImageJpeg.data()),
                                      static_cast<int>(Preview.ImageJpeg.size()));
    // Bytes that do not decode give a null image, and the sketch is returned without a watermark.
    if (!picture.isNull()) {
      if (!Preview.ImageMask.empty()) {
        const QImage mask = QImage::fromData(reinterpret_cast<const uchar*>(Preview.ImageMask.data()),
                                             static_cast<int>(Preview.ImageMask.size()));
        // The mask must match the picture pixel for pixel. One of another size, or one that does
        // not decode, is ignored and the picture is drawn without it.
        if (mask.size() == picture.size()) {
          picture = picture.convertToFormat(QImage::Format_ARGB32);
          // The mask's gray becomes alpha: black is transparent, white opaque.
          picture.setAlphaChannel(mask.convertToFormat(QImage::Format_Grayscale8));
        }
      }
      const double pointsPerPixel = 72 / kPixelsPerInch;
      // The painter's opacity multiplies the alpha the mask gave each pixel instead of replacing
      // it.
      painter.setOpacity(alpha / 255.0);
      painter.drawImage(QRectF(QPointF(at), QSizeF(picture.width() * pointsPerPixel * acrossPerPoint,
                                                   picture.height() * pointsPerPixel * downPerPoint)),
                        picture);
    }
  }
  return image;
}

}  // namespace folio::app
