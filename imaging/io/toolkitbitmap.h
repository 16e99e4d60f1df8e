#pragma once
// The toolkit bitmap behind a container in location pxTBitmap: a bitmap of
// the window toolkit with per-row addresses, 1-, 8-, 24- and 32-bit formats,
// an 8-bit palette and a drawing canvas. The image layer itself does not
// link the toolkit: it reaches such bitmaps through this interface, and the
// toolkit's side (imaging/qt, over QImage and QPainter) installs a factory
// that makes new ones. Without a factory the location pxTBitmap is served
// from memory.
#include <cstdint>
#include <memory>

#include "imaging/io/pixeltypes.h"

namespace folio::imaging {

class TPxToolkitBitmap {
public:
  TPxToolkitBitmap() = default;
  virtual ~TPxToolkitBitmap() = default;
  TPxToolkitBitmap(const TPxToolkitBitmap&) = delete;
  TPxToolkitBitmap& operator=(const TPxToolkitBitmap&) = delete;

  virtual int Width() = 0;
  virtual int Height() = 0;
  // pfCustom for a layout none of the others names. A bitmap without pixels
  // keeps a format too: pfDevice until one is set.
  virtual TPixelFormat PixelFormat() = 0;
  // Converts the pixels to Format, keeping the size (without pixels: only
  // the format is set); false (nothing changed) for a format the toolkit
  // cannot hold.
  virtual bool SetPixelFormat(TPixelFormat Format) = 0;
  // The part of the picture that remains keeps its pixels; new ones are 0.
  // The format stays.
  virtual void SetSize(int NewWidth, int NewHeight) = 0;
  // Row Row, 0 the top row; rows are 32-bit aligned. The address holds until
  // the size or format changes.
  virtual uint8_t* ScanLine(int Row) = 0;
  virtual int PaletteLength() = 0;
  // Copies up to Capacity palette entries into Entries; the number copied.
  virtual int ReadPalette(TRGB* Entries, int Capacity) = 0;
  virtual void SetPalette(const TRGB* Entries, int Count) = 0;
  // Every palette entry i (at most 256) is the gray (i, i, i).
  virtual bool IsGrayPalette() = 0;
  // A copy of Source: size, format, pixels and palette.
  virtual void Assign(TPxToolkitBitmap& Source) = 0;

  // The drawing canvas. Flipped: drawing lands upside down in the rows (the
  // canvas's y axis points up from the last row); otherwise the identity.
  virtual void SetCanvasFlipped(bool Flipped) = 0;
  // Pen and brush become the gray of level Level (of an 8-bit gray bitmap).
  virtual void SetCanvasGray(int Level) = 0;
};

using TPxToolkitBitmapFactory = std::unique_ptr<TPxToolkitBitmap> (*)();

// Installs the factory of the toolkit's bitmaps (nullptr removes it).
void SetToolkitBitmapFactory(TPxToolkitBitmapFactory Factory);
// A new empty toolkit bitmap; nullptr without a factory.
std::unique_ptr<TPxToolkitBitmap> CreateToolkitBitmap();
bool HaveToolkitBitmaps();

// Raises Exception, with the reason, for a container format a toolkit
// bitmap cannot hold (px32f, pxCMYK, px48RGB, pxCIELab). The allocation in
// location pxTBitmap raises it and turns it into a quiet failure.
void RequireToolkitFormat(TPxPixelFormat Format);

}  // namespace folio::imaging
