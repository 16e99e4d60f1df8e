#pragma once
// A recording canvas: GDI-style drawing calls (lines, shapes, Béziers,
// paths, clipping, saved states, mapping modes, world transforms, pens,
// brushes, fonts, text with advances, DIB blits) written as EMF records on
// the fixed 96-dpi reference device of EmfWriter.h, so that a drawing does
// not depend on the machine.
//
// Canvases are reached by device-context handles from one process-wide
// table (OpenCanvas): a handle is never 0, and a call on a handle that is
// closed or was never opened does nothing (answers 0 or false).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "metafile/EmfWriter.h"

namespace folio::metafile {

// A device-context handle; 0 is none.
using TCanvasDC = uint32_t;

// Colours are 0x00BBGGRR.
class TEmfCanvas {
public:
  // A picture of Width x Height pixels of the reference device (both at least 1).
  TEmfCanvas(int32_t Width, int32_t Height);

  // Objects. Handles of created objects start at 1; stock objects carry
  // kStockObjectFlag. DeleteObject frees the slot for a later object.
  uint32_t CreatePen(uint32_t Style, int32_t Width, uint32_t Color);
  uint32_t CreateSolidBrush(uint32_t Color);
  uint32_t CreateHatchBrush(uint32_t Hatch, uint32_t Color);
  uint32_t CreateFont(int32_t Height, int32_t Weight, bool Italic, bool Underline, int32_t Escapement, uint8_t CharSet,
                      std::u16string_view Face);
  static uint32_t StockObject(uint32_t Index) { return kStockObjectFlag | Index; }
  void SelectObject(uint32_t Handle);
  void DeleteObject(uint32_t Handle);

  // State.
  void SetTextColor(uint32_t Color);
  void SetBkColor(uint32_t Color);
  void SetBkMode(int32_t Mode);
  void SetTextAlign(uint32_t Align);
  void SetPolyFillMode(int32_t Mode);
  void SetMapMode(int32_t Mode);
  void SetWindowOrg(int32_t X, int32_t Y);
  void SetWindowExt(int32_t X, int32_t Y);
  void SetViewportOrg(int32_t X, int32_t Y);
  void SetViewportExt(int32_t X, int32_t Y);
  void SetWorldTransform(const TEmfXForm& XForm);
  void ModifyWorldTransform(const TEmfXForm& XForm, uint32_t Mode);
  void SetMiterLimit(float Limit);
  void SaveDC();
  void RestoreDC(int32_t Which);

  // Drawing.
  void MoveTo(int32_t X, int32_t Y);
  void LineTo(int32_t X, int32_t Y);
  void Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  void Ellipse(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  void RoundRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t CornerWidth, int32_t CornerHeight);
  // Type EMR_ARC, EMR_CHORD, EMR_PIE or EMR_ARCTO.
  void ArcShape(uint32_t Type, const TEmfRect& Box, TEmfPoint Start, TEmfPoint End);
  // Type one of the poly records of 32-bit points (EMR_POLYGON ...).
  void Poly(uint32_t Type, std::span<const TEmfPoint> Points);
  void PolyPolygon(std::span<const std::vector<TEmfPoint>> Polygons);
  void BeginPath();
  void EndPath();
  void CloseFigure();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  void SelectClipPath(uint32_t Mode);
  void IntersectClipRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  // UTF-16 text at (X, Y) with one advance per unit (or none).
  void TextOut(int32_t X, int32_t Y, std::u16string_view Text, std::span<const int32_t> Advances = {});
  // A packed DIB's header (with its colour table) and bits, the source
  // rectangle stretched onto the destination with raster operation Rop
  // (0x00CC0020 copies).
  void StretchDIBits(int32_t XDest, int32_t YDest, int32_t CXDest, int32_t CYDest, int32_t XSrc, int32_t YSrc,
                     int32_t CXSrc, int32_t CYSrc, std::span<const uint8_t> Info, std::span<const uint8_t> Bits,
                     uint32_t Rop);
  // EMR_GDICOMMENT holding Data (EMF+ records among others, EmfPlus.h);
  // false, nothing written, for data too long for the record's size field.
  bool Comment(std::span<const uint8_t> Data);

  // The metafile so far: header, records, EMR_EOF. Empty when the picture
  // does not fit a metafile's 32-bit fields: its frame in 0.01 mm (a side
  // above 81 164 736 pixels) or its size in bytes.
  std::vector<uint8_t> Finish();

private:
  uint32_t NewHandle();
  void Value(uint32_t Type, int32_t A);
  void Pair(uint32_t Type, int32_t A, int32_t B);

  TEmfWriter fOut;
  int32_t fWidth, fHeight;
  std::vector<bool> fSlots;  // slot i is handle i + 1
};

// Opens a canvas of Width x Height pixels; 0 when a size is not above 0.
TCanvasDC OpenCanvas(int32_t Width, int32_t Height);
// The canvas of DC, or nil; valid until the canvas is closed.
TEmfCanvas* CanvasOf(TCanvasDC DC);
// Closes DC and answers its metafile; nothing for a dead handle or a
// recording too large for the 32-bit sizes of a metafile (Finish).
std::optional<std::vector<uint8_t>> CloseCanvas(TCanvasDC DC);

}  // namespace folio::metafile
