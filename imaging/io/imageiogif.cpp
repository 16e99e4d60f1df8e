// The GIF entries of the image I/O component: the load that composes the
// frames of an animation as a player shows them, and the GIF file routines.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/giffilt.h"
#include "imaging/io/bitops.h"
#include "imaging/io/imageio.h"
#include "imaging/io/numutils.h"
#include "imaging/io/pxstreams.h"
#include "platform/HandleStream.h"

namespace folio::imaging {
namespace {

constexpr uint16_t kReadShared = folio::fmOpenRead | folio::fmShareDenyNone;

// The logical screen of an animation is held whole; a screen larger than
// this many pixels is refused (a GIF side may declare up to 65535 pixels).
constexpr int64_t kMaxCanvasPixels = int64_t{1} << 27;

struct TRect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

// Rect clipped to the canvas.
TRect ClipTo(const TRect& Rect, TPxBitmap& Canvas) {
  TRect clipped;
  clipped.X = std::clamp(Rect.X, 0, Canvas.GetWidth());
  clipped.Y = std::clamp(Rect.Y, 0, Canvas.GetHeight());
  clipped.Width = std::clamp(Rect.X + Rect.Width, 0, Canvas.GetWidth()) - clipped.X;
  clipped.Height = std::clamp(Rect.Y + Rect.Height, 0, Canvas.GetHeight()) - clipped.Y;
  return clipped;
}

void FillRect(TPxBitmap& Canvas, const TRect& Rect, TRGB Color, uint8_t Alpha) {
  const TRect area = ClipTo(Rect, Canvas);
  TPxBitmap* alpha = Canvas.GetAlphaChannel();
  for (int y = area.Y; y < area.Y + area.Height; ++y) {
    auto* row = reinterpret_cast<TRGB*>(Canvas.GetScanline(y));
    std::fill(row + area.X, row + area.X + area.Width, Color);
    uint8_t* a = alpha->GetScanline(y);
    std::fill(a + area.X, a + area.X + area.Width, Alpha);
  }
  if (Alpha != 255) alpha->SetFull(false);
}

// A part of the canvas (colour and alpha) kept to be put back.
struct TSavedArea {
  TRect Area;
  std::vector<TRGB> Colors;
  std::vector<uint8_t> Alphas;
};

TSavedArea SaveArea(TPxBitmap& Canvas, const TRect& Rect) {
  TSavedArea saved;
  saved.Area = ClipTo(Rect, Canvas);
  TPxBitmap* alpha = Canvas.GetAlphaChannel();
  for (int y = saved.Area.Y; y < saved.Area.Y + saved.Area.Height; ++y) {
    const auto* row = reinterpret_cast<const TRGB*>(Canvas.GetScanline(y)) + saved.Area.X;
    saved.Colors.insert(saved.Colors.end(), row, row + saved.Area.Width);
    const uint8_t* a = alpha->GetScanline(y) + saved.Area.X;
    saved.Alphas.insert(saved.Alphas.end(), a, a + saved.Area.Width);
  }
  return saved;
}

void RestoreArea(TPxBitmap& Canvas, const TSavedArea& Saved) {
  const TRect& area = Saved.Area;
  TPxBitmap* alpha = Canvas.GetAlphaChannel();
  for (int y = 0; y < area.Height; ++y) {
    const size_t from = static_cast<size_t>(y) * static_cast<size_t>(area.Width);
    std::copy_n(Saved.Colors.begin() + static_cast<std::ptrdiff_t>(from), area.Width,
                reinterpret_cast<TRGB*>(Canvas.GetScanline(area.Y + y)) + area.X);
    std::copy_n(Saved.Alphas.begin() + static_cast<std::ptrdiff_t>(from), area.Width,
                alpha->GetScanline(area.Y + y) + area.X);
  }
  alpha->SetFull(false);
}

// Row Y of a px1g, px8p or px24RGB frame as colours.
void FrameRow(TPxBitmap& Frame, int Y, std::vector<TRGB>& Row) {
  const int width = Frame.GetWidth();
  const uint8_t* in = Frame.GetScanline(Y);
  switch (Frame.GetPixelFormat()) {
    case px24RGB:
      std::copy_n(reinterpret_cast<const TRGB*>(in), width, Row.begin());
      break;
    case px8p: {
      const TRGB* palette = Frame.GetPaletteBuffer();
      const int entries = Frame.GetPaletteLength();
      for (int x = 0; x < width; ++x) Row[static_cast<size_t>(x)] = in[x] < entries ? palette[in[x]] : TRGB{};
      break;
    }
    case px1g:
      for (int x = 0; x < width; ++x) {
        const uint8_t v = (in[x >> 3] & (0x80u >> (x & 7))) != 0 ? 255 : 0;
        Row[static_cast<size_t>(x)] = TRGB{v, v, v};
      }
      break;
    default:
      for (int x = 0; x < width; ++x) Row[static_cast<size_t>(x)] = Frame.PixelAsRGB(x, Y);
      break;
  }
}

uint8_t Blend(uint8_t Under, uint8_t Over, int Weight) {
  return static_cast<uint8_t>(Under + ((Over - Under) * Weight + (Over >= Under ? 127 : -127)) / 255);
}

// Draws Frame with its top-left corner at (X, Y): each pixel covers the
// canvas by its alpha (fully at 255, not at all at 0), and each canvas alpha
// there becomes the larger of its own and the frame's.
void DrawFrame(TPxBitmap& Canvas, TPxBitmap& Frame, int X, int Y) {
  const TRect area = ClipTo(TRect{X, Y, Frame.GetWidth(), Frame.GetHeight()}, Canvas);
  if (area.Width <= 0 || area.Height <= 0) return;
  TPxBitmap* frameAlpha = Frame.HasAlphaChannel() ? Frame.GetAlphaChannel() : nullptr;
  TPxBitmap* canvasAlpha = Canvas.GetAlphaChannel();
  std::vector<TRGB> colors(static_cast<size_t>(Frame.GetWidth()));
  for (int y = area.Y; y < area.Y + area.Height; ++y) {
    FrameRow(Frame, y - Y, colors);
    const uint8_t* over = frameAlpha != nullptr ? frameAlpha->GetScanline(y - Y) : nullptr;
    auto* row = reinterpret_cast<TRGB*>(Canvas.GetScanline(y));
    uint8_t* alpha = canvasAlpha->GetScanline(y);
    for (int x = area.X; x < area.X + area.Width; ++x) {
      const int fx = x - X;
      const int weight = over != nullptr ? over[fx] : 255;
      const TRGB c = colors[static_cast<size_t>(fx)];
      if (weight == 255) {
        row[x] = c;
      } else if (weight != 0) {
        row[x] = TRGB{Blend(row[x].b, c.b, weight), Blend(row[x].g, c.g, weight), Blend(row[x].r, c.r, weight)};
      }
      alpha[x] = std::max<uint8_t>(alpha[x], static_cast<uint8_t>(weight));
    }
  }
  canvasAlpha->SetFull(false);
}

// Makes the canvas Width x Height, keeping its content at the top left; the
// new area is Background, opaque.
bool EnlargeCanvas(TPxBitmap& Canvas, int Width, int Height, TRGB Background) {
  const int oldWidth = Canvas.GetWidth();
  const int oldHeight = Canvas.GetHeight();
  TPxBitmap larger;
  larger.SetMinFileSize(std::numeric_limits<int64_t>::max());
  if (!larger.Allocate(Width, Height, px24RGB)) return false;
  TPxBitmap* alpha = larger.GetAlphaChannel();
  TPxBitmap* oldAlpha = Canvas.GetAlphaChannel();
  for (int y = 0; y < Height; ++y) {
    auto* row = reinterpret_cast<TRGB*>(larger.GetScanline(y));
    uint8_t* a = alpha->GetScanline(y);
    std::fill(row, row + Width, Background);
    std::fill(a, a + Width, uint8_t{255});
    if (y >= oldHeight) continue;
    const auto* old = reinterpret_cast<const TRGB*>(Canvas.GetScanline(y));
    std::copy_n(old, oldWidth, row);
    std::copy_n(oldAlpha->GetScanline(y), oldWidth, a);
  }
  alpha->SetFull(false);
  larger.SwitchTo(Canvas);
  return true;
}

}  // namespace

int TImageIO::LoadFromFileGIF(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFileGIF(FileName); })) return -1;
  std::unique_ptr<TPxWideFileStream> file;
  try {
    file = std::make_unique<TPxWideFileStream>(FileName, kReadShared);
  } catch (const std::exception&) {
    Fail();  // a file that cannot be opened is a failed load
    return 0;
  }
  const int frames = LoadGIFCore(*file);
  fParams->fFileName = FileName;
  return frames;
}

int TImageIO::LoadFromStreamGIF(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamGIF(Stream); })) return -1;
  return LoadGIFCore(Stream);
}

int TImageIO::LoadGIFCore(folio::TStream& Stream) {
  fAborting = false;
  if (!MakeConsistentBitmap({})) {
    Fail();
    return 0;
  }
  fParams->ResetInfo();
  const int wanted = fParams->GetGIF_ImageIndex();
  int frames = 0;
  try {
    TPxBufferedReadStream buffered(Stream, 8192, false);
    TProgressRec progress = MakeProgressRecord();
    // Only the frame asked for reports its reading; the frames before it
    // are steps of this load.
    if (wanted > 0) progress.fOnProgress = nullptr;
    fPxBitmap->RemoveAlphaChannel(false, 0);
    const int64_t start = buffered.GetPosition();

    TPxBitmap canvas;
    canvas.SetMinFileSize(std::numeric_limits<int64_t>::max());
    TPxGIFAction previousAction = ioGIF_None;
    TRect previousRect;
    TSavedArea beforePrevious;
    for (int i = 0;; ++i) {
      TPxBitmap frame;
      std::unique_ptr<TPxMask> mask;
      buffered.Seek(start, folio::TSeekOrigin::soBeginning);
      fParams->SetImageIndex(i);
      ReadGifStream(buffered, frame, frames, *fParams, progress, false, mask, false);
      if (fAborting) break;
      const TPxPixelFormat format = frame.GetPixelFormat();
      ApplyDefaultDpi();
      const int width = std::max(fParams->fGIF_WinWidth, frame.GetWidth());
      const int height = std::max(fParams->fGIF_WinHeight, frame.GetHeight());
      if (mask) frame.GetAlphaChannel()->CopyFromTPxMask(mask.get());

      TPxBitmap* result = &frame;
      if (frames > 1) {
        const TRGB background = fParams->fGIF_Background;
        if (previousAction == ioGIF_DrawBackground) {
          FillRect(canvas, previousRect, background, 0);
        } else if (previousAction == ioGIF_RestorePrev) {
          // The canvas as it was before the previous frame was drawn.
          RestoreArea(canvas, beforePrevious);
        }
        if (canvas.IsEmpty()) {
          if (int64_t{width} * height > kMaxCanvasPixels || !ImageFitsInMemory(width, height, 32) ||
              !canvas.Allocate(width, height, px24RGB)) {
            fAborting = true;
            break;
          }
          FillRect(canvas, TRect{0, 0, width, height}, background, 0);
        } else if (canvas.GetWidth() < width || canvas.GetHeight() < height) {
          const int newWidth = std::max(width, canvas.GetWidth());
          const int newHeight = std::max(height, canvas.GetHeight());
          if (int64_t{newWidth} * newHeight > kMaxCanvasPixels ||
              !EnlargeCanvas(canvas, newWidth, newHeight, background)) {
            fAborting = true;
            break;
          }
        }
        const TRect rect{fParams->fGIF_XPos, fParams->fGIF_YPos, frame.GetWidth(), frame.GetHeight()};
        if (fParams->fGIF_Action == ioGIF_RestorePrev) beforePrevious = SaveArea(canvas, rect);
        if (!frame.IsEmpty()) DrawFrame(canvas, frame, rect.X, rect.Y);
        previousRect = rect;
        previousAction = fParams->fGIF_Action;
        fParams->fGIF_Action = ioGIF_DrawBackground;
        fParams->fGIF_XPos = 0;
        fParams->fGIF_YPos = 0;
        result = &canvas;
      }
      const bool last = i + 1 >= frames || i >= wanted;
      if (last && frames >= 1) {
        if (result->IsEmpty()) {
          fAborting = true;  // a frame without pixels
          break;
        }
        fPxBitmap->Assign(*result);
        if (format != pxnull && fPxBitmap->GetPixelFormat() != format) fPxBitmap->SetPixelFormat(format);
      }
      DoProgress(this, frames > 0 ? static_cast<int>(int64_t{i} * 100 / frames) : 0);
      if (fAborting || last) break;
    }
    // A file without any frame has nothing to show.
    if (frames == 0) fAborting = true;
    fParams->SetImageIndex(wanted);
    AdjustDpiIfAsked();
    SetBackground(TRGBToColor(fParams->fGIF_FlagTranspColor ? fParams->fGIF_TranspColor : fParams->fGIF_Background));
    fParams->fFileType = ioGIF;
    fParams->fFileName.clear();
    Update();
  } catch (const std::exception&) {
    fAborting = true;
  }
  DoFinishWork();
  return frames;
}

// ---------------------------------------------------------------------------

int TryCountGifFrames(const std::u16string& FileName) {
  try {
    return CountGifFrames(FileName, -1, false);
  } catch (const std::exception&) {
    return 0;
  }
}

bool TryIsAnimatedGif(const std::u16string& FileName) {
  try {
    return IsAnimatedGif(FileName);
  } catch (const std::exception&) {
    return false;
  }
}

bool DeleteGifFileFrame(const std::u16string& FileName, int FrameIndex) {
  const int frames = CountGifFrames(FileName, -1, false);
  // The only frame cannot go: a GIF file shows at least one.
  if (FrameIndex < 0 || FrameIndex >= frames || frames < 2) return false;
  CountGifFrames(FileName, FrameIndex, true);
  return true;
}

}  // namespace folio::imaging
