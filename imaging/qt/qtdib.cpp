// Packed device-independent bitmaps decoded for and drawn on Qt canvases.
#include "imaging/qt/qtdib.h"

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/io/packeddib.h"
#include "imaging/io/printlog.h"
#include "imaging/qt/qtheldimage.h"
#include "imaging/qt/qtmetafileraster.h"
#include "metafile/WmfToEmf.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

// Decodes packed bitmaps into QImages and draws or prints them through a QPainter. DrawPackedDib
// splits its data into header and rows at DibInfoSize, lets PackedDibImage decode them, then
// brings the source rectangle into the image's top-down rows, mirrors where signs differ and clips
// before drawing. PrintPackedBitmap packs part of a container into such a bitmap and hands it to
// DrawPackedDib. The functions share no state between calls.
constexpr int64_t kMaxDibPixels = int64_t{1} << 26;
constexpr int kPrintDpi = 200;
constexpr uint32_t kCoreHeaderSize = 12;

// A rectangle given by a corner and signed extents, as left, top, width, height.
QRect Normalised(int x, int y, int dx, int dy) {
  // A negative extent runs back from the corner: x = 10 with dx = -4 gives left 6 and width 4.
  return QRect(dx < 0 ? x + dx : x, dy < 0 ? y + dy : y, std::abs(dx), std::abs(dy));
}

}  // namespace

QImage PackedDibImage(std::span<const uint8_t> Info, std::span<const uint8_t> Bits) {
  // The container keeps a 1-bit bitmap black and white; GDI paints it in
  // its table's colours.
  if (QImage twoColors = TwoColorBitmap(Info, Bits); !twoColors.isNull()) return twoColors;
  if (folio::metafile::DibInfoSize(Info) == 0 || Info.size() < 16) return {};
  const int64_t width = static_cast<int32_t>(folio::LoadLE32(Info.data() + 4));
  const int64_t height = static_cast<int32_t>(folio::LoadLE32(Info.data() + 8));
  // A core header has 16-bit sizes, so the two 32-bit loads mean nothing for it and it skips this
  // limit. A top-down bitmap has a negative height, hence the absolute value; 8192 x 8192 is
  // exactly the limit and passes.
  if (folio::LoadLE32(Info.data()) != kCoreHeaderSize && std::abs(width * height) > kMaxDibPixels) return {};
  // The container's rows become the image's (held as the container is).
  auto bitmap = std::make_unique<TPxBitmap>();
  if (!bitmap->CopyFromDIB(Info, Bits)) return {};
  // ImageOfContainer returns a null image for any other pixel format.
  if (bitmap->GetPixelFormat() != px24RGB) bitmap->SetPixelFormat(px24RGB);
  return ImageOfContainer(std::move(bitmap));
}

bool DrawPackedDib(QPainter& Canvas, std::span<const uint8_t> Dib, int xDst, int yDst, int dxDst, int dyDst, int xSrc,
                   int ySrc, int dxSrc, int dySrc) {
  if (!Canvas.isActive() || dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return false;
  const uint32_t infoSize = folio::metafile::DibInfoSize(Dib);
  if (infoSize == 0) return false;
  QImage image = PackedDibImage(Dib.first(infoSize), Dib.subspan(infoSize));
  if (image.isNull()) return false;
  QRect source = Normalised(xSrc, ySrc, dxSrc, dySrc);
  const bool bottomUp =
      folio::LoadLE32(Dib.data()) == kCoreHeaderSize || static_cast<int32_t>(folio::LoadLE32(Dib.data() + 8)) > 0;
  // In an image 100 rows high, bottom-up row 10 with height 20 becomes top row 100 - 10 - 20 = 70.
  if (bottomUp) source.moveTop(image.height() - source.top() - source.height());
  const bool mirrorX = (dxDst < 0) != (dxSrc < 0);
  const bool mirrorY = (dyDst < 0) != (dySrc < 0);
  if (mirrorX || mirrorY) {
    MirrorInPlace(image, mirrorX, mirrorY);
    // The pixels have changed sides, so the rectangle follows them. The vertical move builds on
    // the top-down position set above and must come after it.
    if (mirrorX) source.moveLeft(image.width() - source.left() - source.width());
    if (mirrorY) source.moveTop(image.height() - source.top() - source.height());
  }
  // Only what of the rectangle lies inside the bitmap is drawn, onto the
  // matching share of the destination.
  const QRect inside = source.intersected(image.rect());
  if (inside.isEmpty()) return false;
  const QRect target = Normalised(xDst, yDst, dxDst, dyDst);
  const double scaleX = static_cast<double>(target.width()) / source.width();
  const double scaleY = static_cast<double>(target.height()) / source.height();
  // With a scale of 2, a source from -10 of width 100 keeps 90 columns, drawn 20 pixels in and 180
  // wide.
  const QRectF drawn(target.left() + (inside.left() - source.left()) * scaleX,
                     target.top() + (inside.top() - source.top()) * scaleY, inside.width() * scaleX,
                     inside.height() * scaleY);
  Canvas.save();
  Canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
  Canvas.setRenderHint(QPainter::LosslessImageRendering, true);
  Canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);  // the image is opaque: a plain copy
  Canvas.setOpacity(1);
  Canvas.drawImage(drawn, image, QRectF(inside));
  Canvas.restore();
  return true;
}

bool PrintPackedBitmap(QPainter& Canvas, int xDst, int yDst, int dxDst, int dyDst, const TPxRect& Source,
                       TPxBitmap& Bitmap) {
  WritePrintLog("PrintPict: calling _CopyBitmaptoDIBEx");
  std::vector<uint8_t> dib =
      PackDib(Bitmap, Source.Left, Source.Top, Source.Right, Source.Bottom, kPrintDpi, kPrintDpi);
  WritePrintLog("PrintPict: calling _DIBDrawTo");
  bool drawn = false;
  if (!dib.empty()) {
    const auto width = static_cast<int>(folio::LoadLE32(dib.data() + 4));
    const auto height = static_cast<int>(folio::LoadLE32(dib.data() + 8));
    drawn = DrawPackedDib(Canvas, dib, xDst, yDst, dxDst, dyDst, 0, 0, width, height);
  }
  WritePrintLog("PrintPict: calling GlobalFree");
  // Swapping with an empty vector releases the memory here, right after its log line, which
  // clear() would not guarantee.
  std::vector<uint8_t>().swap(dib);
  return drawn;
}

}  // namespace folio::imaging
