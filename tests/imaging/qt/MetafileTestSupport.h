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

inline std::string AsString(const std::vector<uint8_t>& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// The colour of a px24RGB pixel as 0xRRGGBB.
inline uint32_t RgbAt(TPxBitmap& Image, int X, int Y) {
  const uint8_t* p = Image.GetScanline(Y) + 3 * X;
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

}  // namespace folio::imaging::test
