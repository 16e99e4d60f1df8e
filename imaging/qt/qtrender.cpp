// Rendering of the pixel container onto QImages and QPainter canvases.
#include <QPaintDevice>
#include <QPixmap>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "imaging/io/bitops.h"
#include "imaging/io/resample.h"
#include "imaging/io/resamplenearest.h"
#include "imaging/qt/qtbitmap.h"

namespace folio::imaging {
namespace {

// The most bytes of 24-bit rows handed to the painter in one drawImage call by RenderToCanvas.
constexpr int64_t kMaxStripBytes = 41943040;  // 40 MiB

// A 24-bit container over the caller's image (made 24-bit first).
void WrapAs24Bit(QImage& Image, TPxBitmap& Wrapper) {
  UseQtToolkitBitmaps();
  // The conversion changes the caller's own image, which stays in 24-bit form after the rendering.
  if (Image.format() != QImage::Format_BGR888) Image.convertTo(QImage::Format_BGR888);
  // The wrapper works through a pointer to Image, so Image must outlive it. Nothing is copied back
  // afterwards: what is rendered lands in the image itself.
  Wrapper.EncapsulateTBitmap(std::make_unique<TQtBitmap>(&Image), false);
}

// G[i] = round(i / 255 ^ (1 / Gamma) x 255), limited to a byte.
std::array<uint8_t, 256> GammaTable(double Gamma) {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    // With Gamma 2, entry 64 is the root of 64 / 255, about 0.501, times 255, which rounds to 128.
    // Gamma must not be 0 here; RenderToCanvas filters that out.
    const long double value = RaisePower(static_cast<long double>(i) / 255, 1.0L / Gamma) * 255;
    table[static_cast<size_t>(i)] =
        static_cast<uint8_t>(std::clamp(static_cast<int>(std::nearbyint(static_cast<double>(value))), 0, 255));
  }
  return table;
}

void ApplyGamma(QImage& Image, double Gamma) {
  const std::array<uint8_t, 256> table = GammaTable(Gamma);
  // An indexed image is corrected through its colours alone: the pixels are indices, and mapping
  // them would pick other palette entries. qRgb makes each entry opaque.
  if (Image.format() == QImage::Format_Indexed8) {
    QVector<QRgb> colors = Image.colorTable();
    for (QRgb& c : colors) c = qRgb(table[qRed(c)], table[qGreen(c)], table[qBlue(c)]);
    Image.setColorTable(colors);
    return;
  }
  // Formats other than these, such as 1-bit images, are left as they are.
  if (Image.format() != QImage::Format_BGR888 && Image.format() != QImage::Format_Grayscale8) return;
  // Counts the bytes that hold pixels, without the padding at a row's end. One table serves all
  // three channels, so their order does not matter.
  const int bytes = Image.format() == QImage::Format_BGR888 ? Image.width() * 3 : Image.width();
  for (int y = 0; y < Image.height(); ++y) {
    uint8_t* row = Image.scanLine(y);
    for (int i = 0; i < bytes; ++i) row[i] = table[row[i]];
  }
}

// The container's picture as a QImage: 1-bit, palette, gray and 24-bit
// images as they are, every other format through a 24-bit copy.
QImage AsQImage(TPxBitmap& Bitmap) {
  QImage image;
  TQtBitmap target(&image);
  const TPxPixelFormat format = Bitmap.GetPixelFormat();
  if (format == px1g || format == px8p || format == px8g || format == px24RGB) {
    Bitmap.CopyToTBitmap(target);
  } else {
    // The format is changed on a copy, so that drawing a picture leaves the caller's container in
    // its own format.
    TPxBitmap copy;
    copy.Assign(Bitmap);
    copy.SetPixelFormat(px24RGB);
    copy.CopyToTBitmap(target);
  }
  return image;
}

}  // namespace

void RenderToTBitmap(TPxBitmap& Source, QImage& ABitmap, TPxRenderTables* Tables, const TPxRect* UpdRect, int xDst,
                     int yDst, int dxDst, int dyDst, int xSrc, int ySrc, int dxSrc, int dySrc, bool EnableAlpha,
                     bool SolidBackground, int Transparency, TResampleFilter Filter, bool FreeTables,
                     TPxRenderOperation RenderOperation) {
  TPxBitmap dest;
  WrapAs24Bit(ABitmap, dest);
  Source.RenderToTPxBitmap(dest, Tables, UpdRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, EnableAlpha,
                           SolidBackground, Transparency, Filter, FreeTables, RenderOperation);
}

void RenderToTBitmapEx(TPxBitmap& Source, QImage& Dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc,
                       int dxSrc, int dySrc, int Transparency, TResampleFilter Filter,
                       TPxRenderOperation RenderOperation) {
  TPxBitmap dest;
  WrapAs24Bit(Dest, dest);
  Source.RenderToTPxBitmapEx(dest, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, Transparency, Filter,
                             RenderOperation);
}

// Blends in memory: the canvas area is fetched, the source rendered over it, and the result put
// back in place of the old pixels. Destination coordinates are device pixels, whatever transform
// the painter carries.
void RenderToCanvasWithAlpha(TPxBitmap& Source, QPainter& Dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc,
                             int ySrc, int dxSrc, int dySrc, int Transparency, TResampleFilter Filter,
                             TPxRenderOperation RenderOperation) {
  if (dxDst <= 0 || dyDst <= 0 || !Dest.isActive()) return;
  // The canvas area in device pixels, as it is now.
  QImage area;
  QPaintDevice* device = Dest.device();
  if (device && device->devType() == QInternal::Image) {
    area = static_cast<QImage*>(device)->copy(xDst, yDst, dxDst, dyDst);
  } else if (device && device->devType() == QInternal::Pixmap) {
    area = static_cast<QPixmap*>(device)->copy(xDst, yDst, dxDst, dyDst).toImage();
  } else {
    // Devices other than images and pixmaps are not read back; the source is blended over white
    // there, and that white covers what was drawn before.
    area = QImage(dxDst, dyDst, QImage::Format_BGR888);
    area.fill(Qt::white);
  }
  TPxBitmap surface;
  WrapAs24Bit(area, surface);
  // The destination starts at 0, 0 because the surface holds just the target rectangle, not the
  // whole canvas.
  Source.RenderToTPxBitmapEx(surface, 0, 0, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, Transparency, Filter,
                             RenderOperation);
  Dest.save();
  // The area was read in device pixels, so it has to go back without the painter's transform, or
  // it would land elsewhere or scaled.
  Dest.resetTransform();
  // The pixels are blended already; Source mode stores them instead of blending a second time.
  Dest.setCompositionMode(QPainter::CompositionMode_Source);
  Dest.drawImage(QPoint(xDst, yDst), area);
  Dest.restore();
}

void RenderToCanvas(TPxBitmap& Source, QPainter& DestCanvas, int xDst, int yDst, int dxDst, int dyDst,
                    TResampleFilter Filter, double Gamma) {
  if (Source.IsEmpty() || dxDst <= 0 || dyDst <= 0 || !DestCanvas.isActive()) return;
  UseQtToolkitBitmaps();
  DestCanvas.save();
  DestCanvas.setCompositionMode(QPainter::CompositionMode_Source);
  DestCanvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // Without a filter QPainter does the stretching itself, and smoothing is switched off above so
  // that it picks whole pixels.
  if (Filter == rfNone) {
    QImage image = AsQImage(Source);
    if (Gamma != 1 && Gamma != 0) ApplyGamma(image, Gamma);
    DestCanvas.drawImage(QRect(xDst, yDst, dxDst, dyDst), image);
    DestCanvas.restore();
    return;
  }
  // Strips of at most 40 MiB, and not more than a quarter of the in-memory limit.
  const int64_t rowBytes = std::max<int64_t>(ComputeRowLength(dxDst, 24, Source.GetBitAlignment()), 1);
  // At least one row, even when a single row exceeds the budget, or the loop below would not
  // advance. At 1000 pixels wide a row takes 3000 bytes, so the 40 MiB cap alone allows 13981
  // rows; a height of 20000 then needs two strips, of 13981 and 6019 rows.
  int64_t stripHeight = std::max<int64_t>(1, std::min<int64_t>(dyDst, (Source.GetMinFileSize() / 4) / rowBytes));
  stripHeight = std::max<int64_t>(1, std::min<int64_t>(stripHeight, kMaxStripBytes / rowBytes));
  TPxBitmap resampled;
  const TPxPixelFormat format = Source.GetPixelFormat();
  // Each early exit from here on restores the painter first, to match the save above; the canvas
  // is then left undrawn.
  if (!resampled.Allocate(dxDst, dyDst, format)) {
    DestCanvas.restore();
    return;
  }
  try {
    if (format == px1g) {
      ResampleFilteredBW(Source, resampled, Filter);
    } else if (format == px24RGB) {
      ResampleFiltered(Source, resampled, Filter, nullptr, nullptr);
    } else {
      // Palette indices cannot be averaged into meaningful colours, so the remaining formats take
      // whole source pixels, with the palette carried over to give them the same colours.
      Source.CopyPaletteTo(resampled);
      ResampleNearest(Source, resampled);
    }
  } catch (const std::exception&) {
    DestCanvas.restore();
    return;
  }
  QImage image = AsQImage(resampled);
  // On this path gamma is applied to 24-bit pictures only.
  if (resampled.GetPixelFormat() == px24RGB && Gamma > 0 && Gamma != 1) ApplyGamma(image, Gamma);
  for (int top = 0; top < dyDst; top += static_cast<int>(stripHeight)) {
    // The last strip takes just the rows that are left.
    const int rows = static_cast<int>(std::min<int64_t>(stripHeight, dyDst - top));
    DestCanvas.drawImage(QPoint(xDst, yDst + top), image, QRect(0, top, dxDst, rows));
  }
  DestCanvas.restore();
}

void DrawToCanvas(TPxBitmap& Source, QPainter& DestCanvas, int xDst, int yDst) {
  // Drawn at its own size, with gamma 0, which RenderToCanvas takes as no correction.
  RenderToCanvas(Source, DestCanvas, xDst, yDst, Source.GetWidth(), Source.GetHeight(), rfNone, 0);
}

}  // namespace folio::imaging
