#pragma once
// Hand-made metafiles for the metafile tests: EMF records written through
// the metafile library's writer on a picture of a given size in pixels.
#include <QImage>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/io/pixelutils.h"
#include "metafile/EmfWriter.h"
#include "platform/ByteOrder.h"
#include "tests/metafile/WmfBuilder.h"

namespace folio::imaging::test {

// A pixel's colour without its alpha.
inline uint32_t At(const QImage& Image, int X, int Y) { return Image.pixel(X, Y) & 0xFFFFFF; }

// 0.01 mm for a number of pixels at 96 per inch.
inline int32_t FrameUnits(int64_t Pixels) { return static_cast<int32_t>((Pixels * 2540 + 48) / 96); }

// An EMF of Width x Height pixels (frame from 0) whose records Draw writes;
// the object table has Handles entries.
inline std::vector<uint8_t> MakeEmf(int64_t Width, int64_t Height,
                                    const std::function<void(metafile::TEmfWriter&)>& Draw = {}, uint16_t Handles = 8) {
  metafile::TEmfWriter out;
  if (Draw) Draw(out);
  return out.Finish({0, 0, static_cast<int32_t>(Width - 1), static_cast<int32_t>(Height - 1)},
                    {0, 0, FrameUnits(Width), FrameUnits(Height)}, Handles);
}

// A solid brush of the colour (0x00BBGGRR) made at Handle and selected,
// with the null pen.
inline void SolidBrush(metafile::TEmfWriter& Out, uint32_t Handle, uint32_t Color) {
  Out.Record(metafile::EMR_CREATEBRUSHINDIRECT, {static_cast<int32_t>(Handle), 0, static_cast<int32_t>(Color), 0});
  Out.Record(metafile::EMR_SELECTOBJECT, {static_cast<int32_t>(Handle)});
  Out.Record(metafile::EMR_SELECTOBJECT, {static_cast<int32_t>(metafile::kStockObjectFlag | 8)});
}

// The x of each dark run's left edge along row Y from Left up to Right:
// where the strokes of black text on white start.
inline std::vector<int> DarkRunStarts(const QImage& Image, int Y, int Left, int Right) {
  std::vector<int> starts;
  bool dark = false;
  for (int x = Left; x < Right; ++x) {
    const bool now = (Image.pixel(x, Y) & 0xFF) < 0x80;
    if (now && !dark) starts.push_back(x);
    dark = now;
  }
  return starts;
}

// A placeable WMF of 96 x 48 pixels whose records paint it all red,
// carrying in its comment escapes (pieces of 100 bytes, the checksum made
// as given) the EMF it was made from, which paints the left half blue and
// the right half green.
inline std::vector<uint8_t> WmfCarryingItsEmf(metafile::TWmfBuilder::TChecksum Checksum) {
  using namespace folio::metafile;
  const std::vector<uint8_t> emf = MakeEmf(96, 48, [](TEmfWriter& Out) {
    SolidBrush(Out, 1, 0xFF0000);
    Out.Record(EMR_RECTANGLE, {0, 0, 49, 49});
    SolidBrush(Out, 2, 0x00FF00);
    Out.Record(EMR_RECTANGLE, {48, 0, 97, 49});
  });
  TWmfBuilder wmf;
  wmf.EmbedEmf(emf, 100, Checksum);
  wmf.Record(0x02FA, {5, 0, 0, 0, 0});         // slot 0: PS_NULL pen
  wmf.Record(0x012D, {0});                     // selected
  wmf.Record(0x02FC, {0, 0x00FF, 0x0000, 0});  // slot 1: red brush
  wmf.Record(0x012D, {1});
  wmf.Record(0x041B, {49, 97, 0, 0});  // RECTANGLE (bottom, right, top, left)
  return wmf.File(2, 96, 96, 48);
}

// A bitmap as records carry it: its BITMAPINFO and its rows, bottom-up.
struct TDib {
  std::vector<uint8_t> Info, Bits;
};

inline void Put32(std::vector<uint8_t>& Out, uint32_t V) {
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<uint8_t>(V >> (8 * i)));
}

inline std::vector<uint8_t> InfoHeader(int32_t Width, int32_t Height, uint16_t BitCount,
                                       std::vector<uint32_t> Colors = {}) {
  std::vector<uint8_t> info;
  for (uint32_t v : {40u, static_cast<uint32_t>(Width), static_cast<uint32_t>(Height)}) Put32(info, v);
  info.push_back(1);
  info.push_back(0);
  info.push_back(static_cast<uint8_t>(BitCount));
  info.push_back(0);
  for (int i = 0; i < 6; ++i) Put32(info, 0);
  for (uint32_t c : Colors) Put32(info, c);
  return info;
}

// 1-bit rows (the leftmost pixel in the high bit) given top row first.
inline TDib Dib1(int Width, const std::vector<uint8_t>& Rows) {
  TDib dib{InfoHeader(Width, static_cast<int32_t>(Rows.size()), 1, {0x000000, 0xFFFFFF}), {}};
  for (auto row = Rows.rbegin(); row != Rows.rend(); ++row) Put32(dib.Bits, *row);
  return dib;
}

inline void PutDib(metafile::TEmfWriter& Out, const TDib& Dib) {
  Out.PutBytes(Dib.Info);
  Out.PutBytes(Dib.Bits);
}

// A bitmap record of the BitBlt family (EMR_STRETCHBLT, EMR_TRANSPARENTBLT)
// putting Dib over the whole of a Side x Side picture with Rop.
inline void BltRecord(metafile::TEmfWriter& Out, uint32_t Type, uint32_t Rop, int Side, const TDib& Dib) {
  Out.Begin(Type);
  Out.PutRect({});
  for (int32_t v : {0, 0, Side, Side}) Out.PutI32(v);
  Out.Put32(Rop);
  Out.PutI32(0);
  Out.PutI32(0);
  for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) Out.PutF32(v);
  Out.Put32(0);  // background
  Out.Put32(0);  // DIB_RGB_COLORS
  const auto info = static_cast<uint32_t>(Dib.Info.size()), bits = static_cast<uint32_t>(Dib.Bits.size());
  for (uint32_t v : {108u, info, 108 + info, bits}) Out.Put32(v);
  Out.PutI32(static_cast<int32_t>(LoadLE32(Dib.Info.data() + 4)));  // the source size
  Out.PutI32(static_cast<int32_t>(LoadLE32(Dib.Info.data() + 8)));
  PutDib(Out, Dib);
  Out.End();
}

// A pattern brush record (EMR_CREATEDIBPATTERNBRUSHPT or EMR_CREATEMONOBRUSH)
// of the bitmap at Handle with colour usage Usage.
inline void PatternBrush(metafile::TEmfWriter& Out, uint32_t Type, uint32_t Handle, uint32_t Usage, const TDib& Dib) {
  Out.Begin(Type);
  const uint32_t infoSize = static_cast<uint32_t>(Dib.Info.size());
  for (uint32_t v : {Handle, Usage, 32u, infoSize, 32 + infoSize, static_cast<uint32_t>(Dib.Bits.size())}) Out.Put32(v);
  PutDib(Out, Dib);
  Out.End();
}

// A palette at handle 1 of black, 0x4080FF and 0x302010 (as 0xRRGGBB),
// selected and realized.
inline void SelectThreeColourPalette(metafile::TEmfWriter& Out) {
  Out.Begin(metafile::EMR_CREATEPALETTE);
  Out.Put32(1);
  Out.Put16(0x300);
  Out.Put16(3);
  for (uint32_t c : {0x000000u, 0x00FF8040u, 0x00102030u}) Out.Put32(c);
  Out.End();
  Out.Record(metafile::EMR_SELECTPALETTE, {1});
  Out.Record(metafile::EMR_REALIZEPALETTE, {});
}

// A 1-bit bitmap of 2 x 1 pixels (a 0 bit, then a 1 bit) whose colour table
// holds the palette indexes First and Second (DIB_PAL_COLORS).
inline TDib PaletteIndexDib(uint16_t First, uint16_t Second) {
  TDib dib{InfoHeader(2, 1, 1), {}};
  for (uint16_t index : {First, Second}) {
    dib.Info.push_back(static_cast<uint8_t>(index));
    dib.Info.push_back(static_cast<uint8_t>(index >> 8));
  }
  Put32(dib.Bits, 0x40);
  return dib;
}

inline std::string AsString(const std::vector<uint8_t>& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// The colour of a px24RGB pixel as 0xRRGGBB.
inline uint32_t RgbAt(TPxBitmap& Image, int X, int Y) {
  const uint8_t* p = Image.GetScanline(Y) + 3 * X;
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// "HH" 20 units high on its baseline at (20, 30) under a world transform of
// a quarter turn clockwise, (x, y) to (100 - y, x), which puts it at
// (70, 20): a 100 x 100 EMF of one text record of that type
// (EMR_EXTTEXTOUTW or EMR_SMALLTEXTOUT) and graphics mode.
inline std::vector<uint8_t> TurnedTextEmf(uint32_t Type, uint32_t Mode) {
  using metafile::TEmfWriter;
  return MakeEmf(100, 100, [&](TEmfWriter& out) {
    out.Begin(metafile::EMR_SETWORLDTRANSFORM);
    for (float v : {0.0f, 1.0f, -1.0f, 0.0f, 100.0f, 0.0f}) out.PutF32(v);
    out.End();
    out.CreateFont(1, -20, 400, u"Arial");
    out.Record(metafile::EMR_SELECTOBJECT, {1});
    out.Record(metafile::EMR_SETTEXTALIGN, {24});  // TA_BASELINE
    out.Record(metafile::EMR_SETBKMODE, {1});
    const bool small = Type == metafile::EMR_SMALLTEXTOUT;
    out.Begin(Type);
    if (small) {
      for (int32_t v : {20, 30, 2, 0x300}) out.PutI32(v);  // reference, count, ETO_NO_RECT | ETO_SMALL_CHARS
    } else {
      out.PutRect({});
    }
    out.Put32(Mode);
    out.PutF32(1);
    out.PutF32(1);
    if (small) {
      for (char c : std::string("HH")) out.Put8(static_cast<uint8_t>(c));
    } else {
      for (int32_t v : {20, 30, 2, 76, 0}) out.PutI32(v);  // reference, count, string, options
      out.PutRect({});
      out.Put32(0);
      out.PutUtf16(u"HH");
    }
    out.End();
  });
}

}  // namespace folio::imaging::test
