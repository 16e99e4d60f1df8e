/*
 * Records GDI-style drawing calls as an enhanced metafile. The TEmfCanvas methods append records
 * to fOut in the order they are called, and Finish closes them into a file with bounds, frame and
 * handle count. The canvas keeps no selected object, position or transform of its own, just its
 * size and the object slots, so callers must create an object before selecting it and pair saves
 * and paths themselves. The functions at the end keep open canvases in a locked table behind
 * numeric handles: OpenCanvas adds one, CanvasOf finds it for drawing, and CloseCanvas removes it
 * and returns the bytes.
 */
#include "metafile/EmfCanvas.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace folio::metafile {

namespace {

// The bounding box of points (inclusive).
TEmfRect BoundsOf(std::span<const TEmfPoint> Points) {
  // Guards the read of the first point below, which starts the box.
  if (Points.empty()) return {};
  TEmfRect box{Points[0].X, Points[0].Y, Points[0].X, Points[0].Y};
  for (const TEmfPoint& p : Points) {
    box.Left = std::min(box.Left, p.X);
    box.Top = std::min(box.Top, p.Y);
    box.Right = std::max(box.Right, p.X);
    box.Bottom = std::max(box.Bottom, p.Y);
  }
  return box;
}

// 0.01 mm for pixels of the 96-dpi reference device; nothing past what the
// frame's 32-bit fields hold (81 164 736 pixels).
std::optional<int32_t> FrameUnits(int64_t Pixels) {
  // An inch is 2540 units and 96 pixels; adding 48, half the divisor, rounds to the nearest. 100
  // pixels give 254048 / 96 = 2646 units. The product is taken in 64 bits, as it can pass 32 bits
  // long before the quotient does.
  const int64_t units = (Pixels * 2540 + 48) / 96;
  if (units > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(units);
}

}  // namespace

// A size of at least 1 keeps the inclusive bounds, which end at size - 1, from turning negative.
TEmfCanvas::TEmfCanvas(int32_t Width, int32_t Height) : fWidth(std::max(1, Width)), fHeight(std::max(1, Height)) {}

uint32_t TEmfCanvas::NewHandle() {
  // The lowest free slot is used again before the table grows: with handles 1, 2 and 3 given out
  // and 2 deleted, the next object gets 2. The slots never shrink, so their number is the most
  // handles in use at once, which Finish needs.
  const auto free = std::find(fSlots.begin(), fSlots.end(), false);
  const auto slot = static_cast<uint32_t>(free - fSlots.begin());
  if (free == fSlots.end())
    fSlots.push_back(true);
  else
    *free = true;
  // Handles start at 1, because entry 0 of a metafile's handle table stands for the metafile
  // itself.
  return slot + 1;
}

void TEmfCanvas::Value(uint32_t Type, int32_t A) { fOut.Record(Type, {A}); }
void TEmfCanvas::Pair(uint32_t Type, int32_t A, int32_t B) { fOut.Record(Type, {A, B}); }

uint32_t TEmfCanvas::CreatePen(uint32_t Style, int32_t Width, uint32_t Color) {
  const uint32_t handle = NewHandle();
  // A pen's width is stored as a point of which only x counts; the 0 after Width is its y.
  fOut.Record(EMR_CREATEPEN,
              {static_cast<int32_t>(handle), static_cast<int32_t>(Style), Width, 0, static_cast<int32_t>(Color)});
  return handle;
}

uint32_t TEmfCanvas::CreateSolidBrush(uint32_t Color) { return CreateHatchBrush(0xFFFFFFFF, Color); }

uint32_t TEmfCanvas::CreateHatchBrush(uint32_t Hatch, uint32_t Color) {
  const uint32_t handle = NewHandle();
  // The value 0xFFFFFFFF, passed by CreateSolidBrush, means no hatch. Style 0 is a solid brush and
  // 2 a hatched one; the hatch field is written as 0 for a solid brush.
  const bool solid = Hatch == 0xFFFFFFFF;
  fOut.Record(EMR_CREATEBRUSHINDIRECT, {static_cast<int32_t>(handle), solid ? 0 : 2, static_cast<int32_t>(Color),
                                        solid ? 0 : static_cast<int32_t>(Hatch)});
  return handle;
}

uint32_t TEmfCanvas::CreateFont(int32_t Height, int32_t Weight, bool Italic, bool Underline, int32_t Escapement,
                                uint8_t CharSet, std::u16string_view Face) {
  const uint32_t handle = NewHandle();
  fOut.Begin(EMR_EXTCREATEFONTINDIRECTW);
  fOut.Put32(handle);
  // In LOGFONT's order: height, width, escapement, orientation, weight. Width 0 leaves the width
  // to the font's own proportions, and the escapement is repeated so that characters turn with
  // their line.
  for (int32_t v : {Height, 0, Escapement, Escapement, Weight}) fOut.PutI32(v);
  fOut.Put8(Italic ? 1 : 0);
  fOut.Put8(Underline ? 1 : 0);
  fOut.Put8(0);  // no strike-out
  fOut.Put8(CharSet);
  for (int i = 0; i < 4; ++i) fOut.Put8(0);  // precisions, quality, pitch
  // The face name fills a fixed field of 32 UTF-16 units. Cutting it to 31 leaves room for the
  // closing zero, and a shorter name is padded with zeros.
  std::u16string face(Face.substr(0, 31));
  face.resize(32, u'\0');
  fOut.PutUtf16(face);
  fOut.End();
  return handle;
}

// The handle is written unchecked, so stock objects, which have no slot here, can be selected too.
void TEmfCanvas::SelectObject(uint32_t Handle) { Value(EMR_SELECTOBJECT, static_cast<int32_t>(Handle)); }

void TEmfCanvas::DeleteObject(uint32_t Handle) {
  // Skips 0, stock objects, numbers never given out and objects deleted already, without a record.
  // Zero and the upper limit have to be tested before the slot is read at Handle - 1.
  if (Handle == 0 || (Handle & kStockObjectFlag) != 0 || Handle > fSlots.size() || !fSlots[Handle - 1]) return;
  // From here on the next object created may take this number, so the caller must not use the
  // handle again.
  fSlots[Handle - 1] = false;
  Value(EMR_DELETEOBJECT, static_cast<int32_t>(Handle));
}

void TEmfCanvas::SetTextColor(uint32_t Color) { Value(EMR_SETTEXTCOLOR, static_cast<int32_t>(Color)); }
void TEmfCanvas::SetBkColor(uint32_t Color) { Value(EMR_SETBKCOLOR, static_cast<int32_t>(Color)); }
void TEmfCanvas::SetBkMode(int32_t Mode) { Value(EMR_SETBKMODE, Mode); }
void TEmfCanvas::SetTextAlign(uint32_t Align) { Value(EMR_SETTEXTALIGN, static_cast<int32_t>(Align)); }
void TEmfCanvas::SetPolyFillMode(int32_t Mode) { Value(EMR_SETPOLYFILLMODE, Mode); }
void TEmfCanvas::SetMapMode(int32_t Mode) { Value(EMR_SETMAPMODE, Mode); }
void TEmfCanvas::SetWindowOrg(int32_t X, int32_t Y) { Pair(EMR_SETWINDOWORGEX, X, Y); }
void TEmfCanvas::SetWindowExt(int32_t X, int32_t Y) { Pair(EMR_SETWINDOWEXTEX, X, Y); }
void TEmfCanvas::SetViewportOrg(int32_t X, int32_t Y) { Pair(EMR_SETVIEWPORTORGEX, X, Y); }
void TEmfCanvas::SetViewportExt(int32_t X, int32_t Y) { Pair(EMR_SETVIEWPORTEXTEX, X, Y); }

void TEmfCanvas::SetWorldTransform(const TEmfXForm& XForm) {
  fOut.Begin(EMR_SETWORLDTRANSFORM);
  for (float v : {XForm.M11, XForm.M12, XForm.M21, XForm.M22, XForm.Dx, XForm.Dy}) fOut.PutF32(v);
  fOut.End();
}

void TEmfCanvas::ModifyWorldTransform(const TEmfXForm& XForm, uint32_t Mode) {
  fOut.Begin(EMR_MODIFYWORLDTRANSFORM);
  for (float v : {XForm.M11, XForm.M12, XForm.M21, XForm.M22, XForm.Dx, XForm.Dy}) fOut.PutF32(v);
  // The mode follows the six matrix values; it says how the matrix combines with the one in force.
  fOut.Put32(Mode);
  fOut.End();
}

void TEmfCanvas::SetMiterLimit(float Limit) {
  fOut.Begin(EMR_SETMITERLIMIT);
  fOut.PutF32(Limit);
  fOut.End();
}

void TEmfCanvas::SaveDC() { fOut.Record(EMR_SAVEDC, {}); }
void TEmfCanvas::RestoreDC(int32_t Which) { Value(EMR_RESTOREDC, Which); }

void TEmfCanvas::MoveTo(int32_t X, int32_t Y) { Pair(EMR_MOVETOEX, X, Y); }
void TEmfCanvas::LineTo(int32_t X, int32_t Y) { Pair(EMR_LINETO, X, Y); }
void TEmfCanvas::Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  fOut.Record(EMR_RECTANGLE, {Left, Top, Right, Bottom});
}
void TEmfCanvas::Ellipse(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  fOut.Record(EMR_ELLIPSE, {Left, Top, Right, Bottom});
}
void TEmfCanvas::RoundRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t CornerWidth,
                           int32_t CornerHeight) {
  fOut.Record(EMR_ROUNDRECT, {Left, Top, Right, Bottom, CornerWidth, CornerHeight});
}

// One layout serves several record types: the box, then the start and end points. Type must be a
// record that has exactly these eight values.
void TEmfCanvas::ArcShape(uint32_t Type, const TEmfRect& Box, TEmfPoint Start, TEmfPoint End) {
  fOut.Record(Type, {Box.Left, Box.Top, Box.Right, Box.Bottom, Start.X, Start.Y, End.X, End.Y});
}

// Points are written as 32-bit pairs after the bounds and the count, so Type must not be one of
// the records with 16-bit points.
void TEmfCanvas::Poly(uint32_t Type, std::span<const TEmfPoint> Points) {
  fOut.Begin(Type);
  fOut.PutRect(BoundsOf(Points));
  fOut.Put32(static_cast<uint32_t>(Points.size()));
  for (const TEmfPoint& p : Points) {
    fOut.PutI32(p.X);
    fOut.PutI32(p.Y);
  }
  fOut.End();
}

void TEmfCanvas::PolyPolygon(std::span<const std::vector<TEmfPoint>> Polygons) {
  // The points are gathered in one list first, because the bounds and the total count precede them
  // in the record. A triangle and a square give the counts 2, 7, 3 and 4, then seven points in a
  // row.
  std::vector<TEmfPoint> all;
  for (const auto& polygon : Polygons) all.insert(all.end(), polygon.begin(), polygon.end());
  fOut.Begin(EMR_POLYPOLYGON);
  fOut.PutRect(BoundsOf(all));
  fOut.Put32(static_cast<uint32_t>(Polygons.size()));
  fOut.Put32(static_cast<uint32_t>(all.size()));
  for (const auto& polygon : Polygons) fOut.Put32(static_cast<uint32_t>(polygon.size()));
  for (const TEmfPoint& p : all) {
    fOut.PutI32(p.X);
    fOut.PutI32(p.Y);
  }
  fOut.End();
}

void TEmfCanvas::BeginPath() { fOut.Record(EMR_BEGINPATH, {}); }
void TEmfCanvas::EndPath() { fOut.Record(EMR_ENDPATH, {}); }
void TEmfCanvas::CloseFigure() { fOut.Record(EMR_CLOSEFIGURE, {}); }
// The path's extent is not tracked, so the whole canvas is given as the bounds, here and for the
// two strokes below.
void TEmfCanvas::FillPath() { fOut.Record(EMR_FILLPATH, {0, 0, fWidth - 1, fHeight - 1}); }
void TEmfCanvas::StrokePath() { fOut.Record(EMR_STROKEPATH, {0, 0, fWidth - 1, fHeight - 1}); }
void TEmfCanvas::StrokeAndFillPath() { fOut.Record(EMR_STROKEANDFILLPATH, {0, 0, fWidth - 1, fHeight - 1}); }
void TEmfCanvas::SelectClipPath(uint32_t Mode) { Value(EMR_SELECTCLIPPATH, static_cast<int32_t>(Mode)); }
void TEmfCanvas::IntersectClipRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  fOut.Record(EMR_INTERSECTCLIPRECT, {Left, Top, Right, Bottom});
}

void TEmfCanvas::TextOut(int32_t X, int32_t Y, std::u16string_view Text, std::span<const int32_t> Advances) {
  // Where the string starts, counted from the record's start: 8 bytes of type and size, 16 of
  // bounds, 12 of mode and scales, and 40 of text fields. A field added or dropped below would
  // shift it.
  constexpr uint32_t kStringAt = 76;
  // The string's bytes rounded up to a multiple of 4: five characters take 10 bytes, padded to 12,
  // so the advances start at 76 + 12 = 88.
  const uint32_t stringBytes = (static_cast<uint32_t>(Text.size()) * 2 + 3) / 4 * 4;
  // Advances are written only when there is one for each UTF-16 unit; a list of another length is
  // ignored and its offset left at 0.
  const bool advances = !Advances.empty() && Advances.size() == Text.size();
  fOut.Begin(EMR_EXTTEXTOUTW);
  // The text is not measured here, so the bounds hold just its reference point.
  fOut.PutRect({X, Y, X, Y});
  fOut.Put32(1);  // GM_COMPATIBLE
  fOut.PutF32(1);
  fOut.PutF32(1);
  fOut.PutI32(X);
  fOut.PutI32(Y);
  fOut.Put32(static_cast<uint32_t>(Text.size()));
  fOut.Put32(kStringAt);
  fOut.Put32(0);  // no options
  fOut.PutRect({});
  fOut.Put32(advances ? kStringAt + stringBytes : 0);
  fOut.PutUtf16(Text);
  while (fOut.RecordOffset() % 4 != 0) fOut.Put8(0);
  if (advances)
    for (int32_t a : Advances) fOut.PutI32(a);
  fOut.End();
}

void TEmfCanvas::StretchDIBits(int32_t XDest, int32_t YDest, int32_t CXDest, int32_t CYDest, int32_t XSrc, int32_t YSrc,
                               int32_t CXSrc, int32_t CYSrc, std::span<const uint8_t> Info,
                               std::span<const uint8_t> Bits, uint32_t Rop) {
  // The fixed part, in bytes: type and size 8, bounds 16, six coordinates 24, two offsets with
  // their sizes 16, usage and operation 8, destination size 8.
  constexpr uint32_t kFixed = 80;
  const auto infoSize = static_cast<uint32_t>(Info.size());
  // The bits start after the padded header, while the size field keeps the true length. A header
  // of 46 bytes is padded to 48, which puts the bits at 80 + 48 = 128.
  const uint32_t infoPadded = (infoSize + 3) / 4 * 4;
  fOut.Begin(EMR_STRETCHDIBITS);
  // Bounds include their last pixel: 10 columns from 5 on end at 14.
  fOut.PutRect({XDest, YDest, XDest + CXDest - 1, YDest + CYDest - 1});
  for (int32_t v : {XDest, YDest, XSrc, YSrc, CXSrc, CYSrc}) fOut.PutI32(v);
  fOut.Put32(kFixed);
  fOut.Put32(infoSize);
  fOut.Put32(kFixed + infoPadded);
  fOut.Put32(static_cast<uint32_t>(Bits.size()));
  fOut.Put32(0);  // DIB_RGB_COLORS
  fOut.Put32(Rop);
  fOut.PutI32(CXDest);
  fOut.PutI32(CYDest);
  fOut.PutBytes(Info);
  while (fOut.RecordOffset() % 4 != 0) fOut.Put8(0);
  fOut.PutBytes(Bits);
  fOut.End();
}

bool TEmfCanvas::Comment(std::span<const uint8_t> Data) {
  // Type, size and data size come first; the data is padded to 4 bytes.
  constexpr uint64_t kFixed = 12;
  // The record's size is a 32-bit field. The sum is made in 64 bits so that it cannot wrap, and
  // tested before Begin, so refused data leaves no half-written record behind.
  if (kFixed + (uint64_t{Data.size()} + 3) / 4 * 4 > std::numeric_limits<uint32_t>::max()) return false;
  fOut.Begin(EMR_GDICOMMENT);
  fOut.Put32(static_cast<uint32_t>(Data.size()));
  fOut.PutBytes(Data);
  fOut.End();
  return true;
}

std::vector<uint8_t> TEmfCanvas::Finish() {
  const std::optional<int32_t> frameWidth = FrameUnits(fWidth);
  const std::optional<int32_t> frameHeight = FrameUnits(fHeight);
  // An empty result means that the canvas is too large for the frame's fields; CloseCanvas turns
  // it into nullopt.
  if (!frameWidth || !frameHeight) return {};
  // Bounds are inclusive pixels, the frame is in 0.01 mm: 96 x 96 pixels give bounds up to 95 and
  // a frame of 2540 x 2540. The handle count includes the reserved entry 0, so three slots count
  // as 4, and it is capped at what its 16-bit field holds.
  return fOut.Finish({0, 0, fWidth - 1, fHeight - 1}, {0, 0, *frameWidth, *frameHeight},
                     static_cast<uint16_t>(std::min<size_t>(fSlots.size() + 1, 0xFFFF)));
}

// ------------------------------------------------------------ the handles

namespace {

// Lock guards both the map and Next. The canvases are held by pointer, so their addresses stay the
// same while others are opened and closed.
struct TCanvasTable {
  std::mutex Lock;
  std::map<TCanvasDC, std::unique_ptr<TEmfCanvas>> Canvases;
  TCanvasDC Next = 1;
};

TCanvasTable& Table() {
  // Made on the first call; C++ makes sure that threads arriving together build it once.
  static TCanvasTable table;
  return table;
}

}  // namespace

TCanvasDC OpenCanvas(int32_t Width, int32_t Height) {
  // Refused here, although the constructor would raise such a size to 1; 0 is never a valid
  // handle.
  if (Width <= 0 || Height <= 0) return 0;
  TCanvasTable& table = Table();
  std::lock_guard lock(table.Lock);
  TCanvasDC dc = table.Next;
  // Never 0, never a handle still open.
  while (dc == 0 || table.Canvases.count(dc)) ++dc;
  // The search goes on after the last handle instead of from 1, so a closed canvas's number is not
  // given out again at once.
  table.Next = dc + 1;
  table.Canvases.emplace(dc, std::make_unique<TEmfCanvas>(Width, Height));
  return dc;
}

// The lock covers the lookup alone, not the drawing that follows. The pointer is valid until
// CloseCanvas is called for this handle, so the caller must not close a canvas that is still being
// drawn on, nor draw on it from two threads at once.
TEmfCanvas* CanvasOf(TCanvasDC DC) {
  TCanvasTable& table = Table();
  std::lock_guard lock(table.Lock);
  const auto found = table.Canvases.find(DC);
  return found == table.Canvases.end() ? nullptr : found->second.get();
}

std::optional<std::vector<uint8_t>> CloseCanvas(TCanvasDC DC) {
  TCanvasTable& table = Table();
  std::unique_ptr<TEmfCanvas> canvas;
  {
    std::lock_guard lock(table.Lock);
    const auto found = table.Canvases.find(DC);
    if (found == table.Canvases.end()) return std::nullopt;
    // Taken out of the table under the lock, then finished outside it, so that building a large
    // file does not hold up other canvases. The handle is gone even when Finish fails.
    canvas = std::move(found->second);
    table.Canvases.erase(found);
  }
  std::vector<uint8_t> emf = canvas->Finish();
  if (emf.empty()) return std::nullopt;
  return emf;
}

}  // namespace folio::metafile
