#pragma once
// The image layer's toolkit bitmaps over Qt: a QImage is the toolkit bitmap
// (1-bit Mono, 8-bit Indexed8 or Grayscale8, RGB555, RGB16, 24-bit BGR888
// and 32-bit RGB32 / ARGB32 rows) and a QPainter on it the drawing canvas.
// This small library is the only part of the image layer that links Qt; the
// container reaches its bitmaps through TPxToolkitBitmap.
//
// The canvas draws on gray (Grayscale8), 15-, 16-, 24- and 32-bit bitmaps;
// Qt cannot paint on palette and 1-bit images.
#include <QImage>
#include <QPainter>
#include <memory>

#include "imaging/io/pixelutils.h"
#include "imaging/io/toolkitbitmap.h"

namespace folio::imaging {

class TQtBitmap final : public TPxToolkitBitmap {
public:
  // An own, empty image.
  TQtBitmap();
  // The caller's image, which must outlive this object.
  explicit TQtBitmap(QImage* Image);
  ~TQtBitmap() override;

  QImage& Image() { return *fImage; }
  // The canvas, begun on first use; it ends (and begins again on the next
  // call) when the size or format changes.
  QPainter& Canvas();
  // Ends the canvas (its drawing is in the image already).
  void EndCanvas();

  int Width() override { return fImage->width(); }
  int Height() override { return fImage->height(); }
  TPixelFormat PixelFormat() override;
  bool SetPixelFormat(TPixelFormat Format) override;
  void SetSize(int NewWidth, int NewHeight) override;
  uint8_t* ScanLine(int Row) override { return fImage->scanLine(Row); }
  int PaletteLength() override;
  int ReadPalette(TRGB* Entries, int Capacity) override;
  void SetPalette(const TRGB* Entries, int Count) override;
  bool IsGrayPalette() override;
  void Assign(TPxToolkitBitmap& Source) override;
  void SetCanvasFlipped(bool Flipped) override;
  void SetCanvasGray(int Level) override;

private:
  void ApplyCanvasSettings();
  // A new 1-bit image is black and white, a new palette image has 256 entries.
  void SetDefaultColors();

  QImage fOwnImage;
  QImage* fImage;
  // The format of the image while it has no pixels, which a null QImage
  // cannot carry: set on it, or kept from the pixels it lost.
  TPixelFormat fEmptyFormat = pfDevice;
  std::unique_ptr<QPainter> fPainter;
  bool fFlipped = false;
  int fGray = -1;
};

// Installs TQtBitmap as the factory of the container's toolkit bitmaps
// (location pxTBitmap); the functions below install it too.
void UseQtToolkitBitmaps();

// ---- The container and QImage / QPainter

// Wraps the caller's Image (location pxTBitmap, no copy); nothing for
// nullptr or the image already wrapped and unchanged.
void EncapsulateTBitmap(TPxBitmap& Bitmap, QImage* Image, bool DoFreeImage);
// The container's QImage after moving the image into one, with the canvas
// turned to its origin; nullptr for formats Qt cannot hold (CMYK and the like).
QImage* VclBitmap(TPxBitmap& Bitmap);
// The canvas of that QImage, turned so that drawing lands right way up in
// the container's rows for both origins; nullptr where there is none.
QPainter* Canvas(TPxBitmap& Bitmap);
void CopyFromTBitmap(TPxBitmap& Bitmap, QImage& Source);
// Raises Exception for pxCMYK, px48RGB and pxCIELab images.
void CopyToTBitmap(TPxBitmap& Bitmap, QImage& Dest);

// ---- Rendering onto QImages and canvases (Dest is made 24-bit first)

void RenderToTBitmap(TPxBitmap& Source, QImage& ABitmap, TPxRenderTables* Tables, const TPxRect* UpdRect, int xDst,
                     int yDst, int dxDst, int dyDst, int xSrc, int ySrc, int dxSrc, int dySrc, bool EnableAlpha,
                     bool SolidBackground, int Transparency, TResampleFilter Filter, bool FreeTables,
                     TPxRenderOperation RenderOperation);
void RenderToTBitmapEx(TPxBitmap& Source, QImage& Dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc,
                       int dxSrc, int dySrc, int Transparency, TResampleFilter Filter,
                       TPxRenderOperation RenderOperation);
// Renders with alpha onto the canvas area (xDst, yDst, dxDst, dyDst): the
// area is read from the painter's QImage or QPixmap (other devices give a
// white area), rendered into and drawn back.
void RenderToCanvasWithAlpha(TPxBitmap& Source, QPainter& Dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc,
                             int ySrc, int dxSrc, int dySrc, int Transparency, TResampleFilter Filter,
                             TPxRenderOperation RenderOperation);
// Draws the whole image into (xDst, yDst, dxDst, dyDst): resampled with
// Filter and drawn in strips, or (rfNone) stretched as it stands; a Gamma
// other than 1 and 0 corrects the colours.
void RenderToCanvas(TPxBitmap& Source, QPainter& DestCanvas, int xDst, int yDst, int dxDst, int dyDst,
                    TResampleFilter Filter, double Gamma);
void DrawToCanvas(TPxBitmap& Source, QPainter& DestCanvas, int xDst, int yDst);

}  // namespace folio::imaging
