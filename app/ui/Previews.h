#pragma once
// The small pictures of the settings pages: the page, the layout grid and
// the watermark over a sketch of the page. Each is drawn into a white image
// of its control's size and never reaches the PDF.
#include <QFont>
#include <QImage>
#include <string>

namespace folio::app {

constexpr QSize kPagePreviewSize{234, 280};
constexpr QSize kLayoutPreviewSize{327, 407};
constexpr QSize kWatermarkPreviewSize{254, 319};

// The page picture for orientation 0 (portrait) or 1 (landscape) with the
// width and height written beside it; a null image for any other
// orientation or when the picture is missing (the control keeps its picture).
QImage DrawPagePreview(int Orientation, double Width, double Height, const QImage& Portrait, const QImage& Landscape);

// The page with its grid of cells; Width and Height are the size edits' values.
QImage DrawLayoutPreview(bool Portrait, int Rows, int Columns, int AroundSpace, double Width, double Height);

struct TWatermarkPreview {
  bool Portrait = true;
  double Width = 0;  // the size edits' values, for the labels
  double Height = 0;
  double PageWidthInch = 0;
  double PageHeightInch = 0;
  bool AddWatermark = false;
  bool TextMode = false;
  bool ImageMode = false;
  QString Text;
  QFont Font;
  QColor Color = Qt::black;
  QString ImagePath;      // must name an existing file
  std::string ImageJpeg;  // the watermark image's bytes
  std::string ImageMask;  // its transparency as a gray JPEG; empty when opaque
  double Opacity = 100;   // percent
  double Rotation = 0;    // degrees, counter-clockwise
  int OffsetUnit = -1;
  double OffsetLeft = 0;  // in OffsetUnit
  double OffsetTop = 0;
};
// The page sketch with the watermark where the page will show it: the
// text's baseline, or the picture's top-left corner, at the offsets, in
// proportion to the page.
QImage DrawWatermarkPreview(const TWatermarkPreview& Preview);

// The watermark's place in the sketch: the offsets over the page size in
// inches times the sketch size (0 when the size is 0). A top of 0 stays 0,
// as the page has it.
QPoint WatermarkPreviewOffsets(const TWatermarkPreview& Preview, int SketchHeight);

}  // namespace folio::app
