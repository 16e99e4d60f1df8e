// The toolkit bitmap over a QImage and the container's Qt-facing copies.
#include "imaging/qt/qtbitmap.h"

#include <algorithm>
#include <cstring>

namespace folio::imaging {
namespace {

// Format_Invalid marks a format without a counterpart here: SetPixelFormat refuses it, while
// SetSize falls back to 24 bits. BGR888 stores blue first in memory.
QImage::Format QtFormatOf(TPixelFormat Format) {
  switch (Format) {
    case pf1bit:
      return QImage::Format_Mono;
    case pf8bit:
      return QImage::Format_Indexed8;
    case pf15bit:
      return QImage::Format_RGB555;
    case pf16bit:
      return QImage::Format_RGB16;
    case pf24bit:
      return QImage::Format_BGR888;
    case pf32bit:
      return QImage::Format_RGB32;
    default:
      return QImage::Format_Invalid;
  }
}

QRgb RgbOf(TRGB Color) { return qRgb(Color.r, Color.g, Color.b); }

// Looks at no more than 256 entries and accepts a shorter gray ramp, so SetPalette checks for
// exactly 256 itself.
bool IsGray(const TRGB* Entries, int Count) {
  for (int i = 0; i < Count && i < 256; ++i) {
    if (Entries[i] != TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)}) return false;
  }
  return true;
}

// The same bytes as an 8-bit image of the other kind: a palette image and a
// gray image hold indexes and levels alike.
QImage Reinterpreted8(const QImage& Image, QImage::Format Format) {
  QImage result(Image.width(), Image.height(), Format);
  if (result.isNull()) return result;
  // Copies bytes instead of converting, because a conversion would go by color and could change
  // the indexes. Just the pixels of each row are copied, not its padding.
  for (int y = 0; y < Image.height(); ++y)
    std::memcpy(result.scanLine(y), Image.constScanLine(y), static_cast<size_t>(Image.width()));
  return result;
}

}  // namespace

TQtBitmap::TQtBitmap() : fImage(&fOwnImage) {}

// Image is borrowed: the destructor does not delete it, so it must outlive this object. With
// nullptr the bitmap works on its own image.
TQtBitmap::TQtBitmap(QImage* Image) : fImage(Image ? Image : &fOwnImage) {}

TQtBitmap::~TQtBitmap() { EndCanvas(); }

// Must run before the image is replaced or converted, since an active painter still refers to it.
// The flip and gray settings survive, and the next Canvas call applies them again.
void TQtBitmap::EndCanvas() {
  if (fPainter) fPainter->end();
  fPainter.reset();
}

QPainter& TQtBitmap::Canvas() {
  if (!fPainter) {
    fPainter = std::make_unique<QPainter>();
    // For an empty, palette or 1-bit image the painter is created but not begun. It stays inactive
    // until EndCanvas drops it, and the free function Canvas then returns nullptr.
    if (!fImage->isNull() && fImage->format() != QImage::Format_Indexed8 && fImage->format() != QImage::Format_Mono &&
        fImage->format() != QImage::Format_MonoLSB)
      fPainter->begin(fImage);
    ApplyCanvasSettings();
  }
  return *fPainter;
}

// Without an active painter the settings just stay stored until Canvas begins one. For the flip at
// height 10, the edges 0 and 1 of row 0 map to 10 and 9, which bound row 9.
void TQtBitmap::ApplyCanvasSettings() {
  if (!fPainter || !fPainter->isActive()) return;
  // Qt's coordinates are pixel edges: the flip maps row y to row height - 1 - y.
  fPainter->setTransform(fFlipped ? QTransform(1, 0, 0, -1, 0, fImage->height()) : QTransform());
  if (fGray >= 0) {
    const QColor gray(fGray, fGray, fGray);
    fPainter->setPen(gray);
    fPainter->setBrush(gray);
  }
}

void TQtBitmap::SetCanvasFlipped(bool Flipped) {
  fFlipped = Flipped;
  ApplyCanvasSettings();
}

void TQtBitmap::SetCanvasGray(int Level) {
  fGray = std::clamp(Level, 0, 255);
  ApplyCanvasSettings();
}

// Grayscale8 and Indexed8 both count as 8-bit, so callers tell them apart by the palette. An image
// without pixels has no format of its own, hence the remembered one.
TPixelFormat TQtBitmap::PixelFormat() {
  if (fImage->isNull()) return fEmptyFormat;
  switch (fImage->format()) {
    case QImage::Format_Mono:
      return pf1bit;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
      return pf8bit;
    case QImage::Format_RGB555:
      return pf15bit;
    case QImage::Format_RGB16:
      return pf16bit;
    case QImage::Format_BGR888:
      return pf24bit;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
      return pf32bit;
    default:
      return pfCustom;
  }
}

bool TQtBitmap::SetPixelFormat(TPixelFormat Format) {
  const QImage::Format target = QtFormatOf(Format);
  if (target == QImage::Format_Invalid) return false;
  EndCanvas();
  if (fImage->isNull()) {
    fEmptyFormat = Format;  // the image takes it with its size
    return true;
  }
  // Converting to Indexed8 would turn a gray image that can be drawn on into one that cannot.
  if (Format == pf8bit && fImage->format() == QImage::Format_Grayscale8) return true;  // already 8 bits, gray
  // An ARGB32 image already reports pf32bit but is still converted here, to RGB32, which drops its
  // alpha.
  if (fImage->format() != target) *fImage = fImage->convertToFormat(target);
  if (fImage->isNull()) return false;
  SetDefaultColors();
  return true;
}

// Gives an image the color table its format needs: black and white for 1 bit, 256 entries for an
// 8-bit image that has none. An 8-bit table that already has entries is kept.
void TQtBitmap::SetDefaultColors() {
  if (fImage->format() == QImage::Format_Mono && fImage->colorCount() != 2) {
    fImage->setColorCount(2);
    fImage->setColor(0, qRgb(0, 0, 0));
    fImage->setColor(1, qRgb(255, 255, 255));
  } else if (fImage->format() == QImage::Format_Indexed8 && fImage->colorCount() == 0) {
    fImage->setColorCount(256);
  }
}

void TQtBitmap::SetSize(int NewWidth, int NewHeight) {
  if (NewWidth == fImage->width() && NewHeight == fImage->height()) return;
  EndCanvas();
  if (NewWidth <= 0 || NewHeight <= 0) {
    // Read while the image still exists, so that an 8-bit bitmap shrunk to 0 x 0 and then enlarged
    // is 8-bit again.
    fEmptyFormat = PixelFormat();
    *fImage = QImage();
    return;
  }
  if (fImage->isNull()) {
    const QImage::Format format = QtFormatOf(fEmptyFormat);
    *fImage = QImage(NewWidth, NewHeight, format == QImage::Format_Invalid ? QImage::Format_BGR888 : format);
    SetDefaultColors();
    return;
  }
  // The part that remains keeps its pixels; new ones are 0.
  *fImage = fImage->copy(0, 0, NewWidth, NewHeight);
}

// Grayscale8 has no color table in Qt, so its 256 implied levels are reported. Images without a
// palette give 0.
int TQtBitmap::PaletteLength() {
  if (fImage->format() == QImage::Format_Grayscale8) return 256;
  return fImage->colorCount();
}

int TQtBitmap::ReadPalette(TRGB* Entries, int Capacity) {
  const int count = std::min(PaletteLength(), Capacity);
  for (int i = 0; i < count; ++i) {
    if (fImage->format() == QImage::Format_Grayscale8) {
      const auto level = static_cast<uint8_t>(i);
      Entries[i] = TRGB{level, level, level};
    } else {
      const QRgb color = fImage->color(i);
      // TRGB is filled in the order blue, green, red.
      Entries[i] = TRGB{static_cast<uint8_t>(qBlue(color)), static_cast<uint8_t>(qGreen(color)),
                        static_cast<uint8_t>(qRed(color))};
    }
  }
  return count;
}

// Moves an 8-bit image between its two kinds while keeping the pixel bytes. A full gray ramp turns
// Indexed8 into Grayscale8 and leaves Grayscale8 as it is; another palette turns Grayscale8 into
// Indexed8 and then sets the table. A ramp of 255 entries does not count as gray.
void TQtBitmap::SetPalette(const TRGB* Entries, int Count) {
  const QImage::Format format = fImage->format();
  if (format != QImage::Format_Indexed8 && format != QImage::Format_Grayscale8 && format != QImage::Format_Mono) return;
  if (format != QImage::Format_Mono) {
    // Gray 8-bit images stay Grayscale8, which the canvas can draw on;
    // others are palette images.
    const bool gray = Count == 256 && IsGray(Entries, Count);
    if (gray && format == QImage::Format_Indexed8) {
      EndCanvas();
      *fImage = Reinterpreted8(*fImage, QImage::Format_Grayscale8);
      return;
    }
    if (gray) return;
    if (format == QImage::Format_Grayscale8) {
      EndCanvas();
      *fImage = Reinterpreted8(*fImage, QImage::Format_Indexed8);
    }
  }
  QVector<QRgb> table(std::min(Count, format == QImage::Format_Mono ? 2 : 256));
  for (int i = 0; i < table.size(); ++i) table[i] = RgbOf(Entries[i]);
  fImage->setColorTable(table);
}

// The comparison includes alpha, so a transparent entry is not gray. A black and white 1-bit table
// fails at entry 1, which would have to be (1, 1, 1). An image without a color table passes.
bool TQtBitmap::IsGrayPalette() {
  if (fImage->format() == QImage::Format_Grayscale8) return true;
  const int count = std::min(fImage->colorCount(), 256);
  for (int i = 0; i < count; ++i) {
    if (fImage->color(i) != qRgb(i, i, i)) return false;
  }
  return true;
}

void TQtBitmap::Assign(TPxToolkitBitmap& Source) {
  if (&Source == this) return;
  EndCanvas();
  // copy() makes a deep copy, so later drawing on one bitmap does not show in the other.
  if (auto* qt = dynamic_cast<TQtBitmap*>(&Source)) {
    *fImage = qt->Image().copy();
    fEmptyFormat = qt->fEmptyFormat;
    return;
  }
  // Another toolkit bitmap: by its format, rows and palette.
  *fImage = QImage();
  // With the image empty this just records the format, and SetSize then makes the rows in it. A
  // source format without a counterpart leaves this bitmap empty.
  if (!SetPixelFormat(Source.PixelFormat())) return;
  SetSize(Source.Width(), Source.Height());
  TRGB palette[256];
  const int entries = Source.ReadPalette(palette, 256);
  // Comes after SetSize, because SetPalette ignores an image without pixels.
  if (entries > 0) SetPalette(palette, entries);
  // Rows are 32-bit aligned on both sides, so the same width and format give the same row length.
  // A switch to Grayscale8 by SetPalette does not change it.
  const auto bytes = static_cast<size_t>(fImage->bytesPerLine());
  for (int y = 0; y < fImage->height(); ++y) std::memcpy(fImage->scanLine(y), Source.ScanLine(y), bytes);
}

// ---------------------------------------------------------------------------
// The container and QImage

namespace {

std::unique_ptr<TPxToolkitBitmap> MakeQtBitmap() { return std::make_unique<TQtBitmap>(); }

}  // namespace

// The functions below call this first, so the container can make Qt bitmaps without separate
// setup. Repeating it installs the same factory.
void UseQtToolkitBitmaps() { SetToolkitBitmapFactory(MakeQtBitmap); }

void EncapsulateTBitmap(TPxBitmap& Bitmap, QImage* Image, bool DoFreeImage) {
  UseQtToolkitBitmaps();
  // Runs before the null check, so a null Image with DoFreeImage just empties the container.
  if (DoFreeImage) Bitmap.FreeImage(true);
  if (!Image) return;
  auto* current = dynamic_cast<TQtBitmap*>(Bitmap.ToolkitBitmap());
  // The container already wraps this very QImage, so it is refreshed and no second wrapper is
  // made.
  if (current && &current->Image() == Image) {
    Bitmap.UpdateFromTBitmap();
    return;
  }
  Bitmap.EncapsulateTBitmap(std::make_unique<TQtBitmap>(Image), false);
}

// The result is the image itself, not a copy, and the caller must not delete it. It is nullptr
// when the container yields no Qt bitmap.
QImage* VclBitmap(TPxBitmap& Bitmap) {
  UseQtToolkitBitmaps();
  auto* qt = dynamic_cast<TQtBitmap*>(Bitmap.VclBitmap());
  return qt ? &qt->Image() : nullptr;
}

QPainter* Canvas(TPxBitmap& Bitmap) {
  UseQtToolkitBitmaps();
  auto* qt = dynamic_cast<TQtBitmap*>(Bitmap.VclBitmap());
  if (!qt) return nullptr;
  QPainter& painter = qt->Canvas();
  Bitmap.AdjustCanvasOrientation();
  // An inactive painter, as for a palette or 1-bit image, is reported as nullptr, so callers must
  // check before drawing.
  return painter.isActive() ? &painter : nullptr;
}

void CopyFromTBitmap(TPxBitmap& Bitmap, QImage& Source) {
  UseQtToolkitBitmaps();
  TQtBitmap source(&Source);
  Bitmap.CopyFromTBitmap(source);
}

// The wrapper borrows Dest for the duration of the call. Changes of size or format replace the
// caller's QImage in place, so nothing has to be copied back.
void CopyToTBitmap(TPxBitmap& Bitmap, QImage& Dest) {
  UseQtToolkitBitmaps();
  TQtBitmap dest(&Dest);
  Bitmap.CopyToTBitmap(dest);
}

}  // namespace folio::imaging
