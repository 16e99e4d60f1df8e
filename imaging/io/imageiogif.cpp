// The GIF entries of the image I/O component: the load that composes the
// frames of an animation as a player shows them, and the GIF file routines.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "imaging/codecs/giffilt.h"
#include "imaging/io/bitops.h"
#include "imaging/io/filememory.h"
#include "imaging/io/imageio.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/numutils.h"
#include "imaging/io/pxstreams.h"
#include "imaging/io/rendertypes.h"
#include "imaging/io/resample.h"
#include "platform/Files.h"
#include "platform/HandleStream.h"

namespace folio::imaging {
namespace {

// The logical screen of an animation is held whole; a screen larger than
// this many pixels is refused (a GIF side may declare up to 65535 pixels).
constexpr int64_t kMaxCanvasPixels = int64_t{1} << 27;

struct TRect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

// What composing an animation up to one frame leaves for the next one: the
// canvas after that frame was drawn and how the frame is to be disposed of.
struct TGifCanvasState {
  int LastFrame = -1;  // the frame last drawn onto Canvas; -1: none yet
  TPxGIFAction Action = ioGIF_None;
  TRect Rect;
  TPxBitmap Canvas;
  // For a frame to be restored to the previous picture: the canvas under
  // it (colours and alpha, at UnderRect) as it was before it was drawn.
  TRect UnderRect;
  TPxBitmap Under;
  TPxBitmap UnderAlpha;
  // Where the file's frames start: each read after the first goes straight
  // to its frame instead of through the whole file.
  std::shared_ptr<const TGifFrameIndex> Index;
};

// What a GIF read holds whatever its frames: the read's base, the canvas
// state and the frame's colour map (at most 256 entries).
int64_t GifReadBaseBytes() {
  return AddBytes(ReadBaseBytes(),
                  AddBytes(AllocatedBytes(sizeof(TGifCanvasState)), AllocatedBytes(256 * sizeof(TRGB))));
}

// Canvases of animations loaded frame after frame, so that loading frame k
// after frame k - 1 of the same file draws one frame instead of k + 1. The
// files are told apart by name, size and modification time.
class TGifCanvasCache {
public:
  // A copy of the kept state of the file nearest before Frame, made for the
  // picture the calling thread reads (and held by it); nullptr when there
  // is none, or no memory for the copy. The state stays kept: loads of the
  // file's next frames on other threads go on from it too, instead of
  // composing their frames from the first.
  std::unique_ptr<TGifCanvasState> Take(const std::string& File, int Frame) {
    const std::lock_guard<std::mutex> lock(fMutex);
    auto best = fEntries.end();
    for (auto entry = fEntries.begin(); entry != fEntries.end(); ++entry) {
      const int last = entry->second->LastFrame;
      if (entry->first == File && last < Frame && (best == fEntries.end() || last > best->second->LastFrame))
        best = entry;
    }
    if (best == fEntries.end()) return nullptr;
    TGifCanvasState& kept = *best->second;
    auto state = std::make_unique<TGifCanvasState>();
    state->LastFrame = kept.LastFrame;
    state->Action = kept.Action;
    state->Rect = kept.Rect;
    state->UnderRect = kept.UnderRect;
    state->Index = kept.Index;
    state->Canvas.SetMinFileSize(std::numeric_limits<int64_t>::max());  // held in memory
    for (const auto& [from, to] : {std::pair{&kept.Canvas, &state->Canvas}, std::pair{&kept.Under, &state->Under},
                                   std::pair{&kept.UnderAlpha, &state->UnderAlpha}}) {
      if (from->IsEmpty()) continue;
      to->Assign(*from);
      if (to->IsEmpty()) return nullptr;
    }
    return state;
  }
  // Keeps State for the next frame of File, when its canvas is no larger
  // than kKeptCanvasBytes; the oldest canvases go while the kept ones hold
  // more than that.
  void Keep(const std::string& File, std::unique_ptr<TGifCanvasState> State) {
    if (!Keeps(*State)) return;
    const std::lock_guard<std::mutex> lock(fMutex);
    fEntries.emplace_front(File, std::move(State));
    int64_t kept = 0;
    for (auto entry = fEntries.begin(); entry != fEntries.end();) {
      kept += CanvasBytes(*entry->second);
      entry = kept > kKeptCanvasBytes || std::distance(fEntries.begin(), entry) >= kKeptCanvases ? fEntries.erase(entry)
                                                                                                 : std::next(entry);
    }
  }

  // Whether Keep would keep State's canvas, or a canvas of Bytes colours and alpha.
  static bool Keeps(TGifCanvasState& State) { return KeepsBytes(CanvasBytes(State)); }
  static bool KeepsBytes(int64_t Bytes) { return Bytes <= kKeptCanvasBytes; }

private:
  // A few loads of different files (or of frames out of order) may run at
  // once; each kept canvas is as large as its logical screen. What is kept
  // between loads belongs to no picture's allowance: it stays small.
  static constexpr std::ptrdiff_t kKeptCanvases = 4;
  static constexpr int64_t kKeptCanvasBytes = int64_t{128} << 20;
  // The canvas's colours and alpha.
  static int64_t CanvasBytes(TGifCanvasState& State) {
    return int64_t{State.Canvas.GetRowLen()} * State.Canvas.GetHeight() * 4 / 3;
  }
  std::mutex fMutex;
  std::list<std::pair<std::string, std::unique_ptr<TGifCanvasState>>> fEntries;
};

// Keeps what the canvas holds where the frame at Rect will lie; false
// when memory for the copy cannot be had.
bool SaveGifCanvas(TGifCanvasState& State, const TRect& Rect) {
  TPxBitmap& canvas = State.Canvas;
  const int64_t left = std::clamp<int64_t>(Rect.X, 0, canvas.GetWidth());
  const int64_t top = std::clamp<int64_t>(Rect.Y, 0, canvas.GetHeight());
  const int64_t right = std::clamp<int64_t>(int64_t{Rect.X} + Rect.Width, left, canvas.GetWidth());
  const int64_t bottom = std::clamp<int64_t>(int64_t{Rect.Y} + Rect.Height, top, canvas.GetHeight());
  State.UnderRect = TRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                          static_cast<int>(bottom - top)};
  const TRect& under = State.UnderRect;
  State.Under.FreeImage(true);
  State.UnderAlpha.FreeImage(true);
  if (under.Width == 0 || under.Height == 0) return true;  // the frame lies beside the canvas
  if (!State.Under.Allocate(under.Width, under.Height, px24RGB) ||
      !State.UnderAlpha.Allocate(under.Width, under.Height, px8g))
    return false;
  canvas.CopyRectTo(State.Under, under.X, under.Y, 0, 0, under.Width, under.Height);
  canvas.GetAlphaChannel()->CopyRectTo(State.UnderAlpha, under.X, under.Y, 0, 0, under.Width, under.Height);
  return true;
}

// Puts back what SaveGifCanvas kept.
void RestoreGifCanvas(TGifCanvasState& State) {
  const TRect& under = State.UnderRect;
  if (State.Under.IsEmpty()) return;
  State.Under.CopyRectTo(State.Canvas, 0, 0, under.X, under.Y, under.Width, under.Height);
  State.UnderAlpha.CopyRectTo(*State.Canvas.GetAlphaChannel(), 0, 0, under.X, under.Y, under.Width, under.Height);
  State.Canvas.GetAlphaChannel()->SetFull(false);
}

TGifCanvasCache& GifCanvasCache() {
  static TGifCanvasCache cache;
  return cache;
}

// Where the frames of the GIF files read last start: a file's frames are
// read one after another (a parameters read and a load for each), each
// straight from its frame. An index holds 8 bytes a frame and the file's
// comments; the run loads a few files at once.
TFileMemory<TGifFrameIndex>& GifIndexes() {
  static TFileMemory<TGifFrameIndex> indexes(8, size_t{64} << 20, [](const TGifFrameIndex& Index) {
    size_t bytes = Index.Starts.size() * sizeof(int64_t);
    for (const std::u16string& comment : Index.Comments) bytes += comment.size() * sizeof(char16_t);
    return bytes;
  });
  return indexes;
}

}  // namespace

int TImageIO::LoadFromFileGIF(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFileGIF(FileName); })) return -1;
  std::unique_ptr<TPxWideFileStream> file;
  try {
    file = std::make_unique<TPxWideFileStream>(FileName, fmReadShared);
  } catch (const std::exception&) {
    Fail();  // a file that cannot be opened is a failed load
    return 0;
  }
  const int frames = LoadGIFCore(*file, FileStateIdentity(FileName));
  fParams->fFileName = FileName;
  return frames;
}

int TImageIO::LoadFromStreamGIF(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamGIF(Stream); })) return -1;
  return LoadGIFCore(Stream, {});
}

int TImageIO::LoadGIFCore(folio::TStream& Stream, const std::string& FileIdentity) {
  fAborting = false;
  // What the read holds besides its frames, held as it is weighed.
  TAllowanceHold base;
  if (!MakeConsistentBitmap({}) || !base.Hold(GifReadBaseBytes())) {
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

    // Frames loaded in order continue from the canvas of the one before.
    std::unique_ptr<TGifCanvasState> state;
    if (!FileIdentity.empty()) state = GifCanvasCache().Take(FileIdentity, wanted);
    if (!state) {
      state = std::make_unique<TGifCanvasState>();
      state->Canvas.SetMinFileSize(std::numeric_limits<int64_t>::max());  // held in memory
      if (!FileIdentity.empty()) state->Index = GifIndexes().Find(FileIdentity);
    }
    const std::shared_ptr<const TGifFrameIndex> known = state->Index;
    TPxBitmap& canvas = state->Canvas;
    int drawn = state->LastFrame;
    bool keep = false;
    // One frame bitmap serves every frame (making a bitmap is not free).
    TPxBitmap frame;
    for (int i = state->LastFrame + 1;; ++i) {
      std::unique_ptr<TPxMask> mask;
      buffered.Seek(start, folio::TSeekOrigin::soBeginning);
      fParams->SetImageIndex(i);
      // The reader adds the file's comments each time it reads it.
      fParams->fGIF_Comments.clear();
      ReadGifStream(buffered, frame, frames, *fParams, progress, false, mask, false, &state->Index);
      if (fAborting) break;
      const TPxPixelFormat format = frame.GetPixelFormat();
      ApplyDefaultDpi();
      const int width = std::max(fParams->fGIF_WinWidth, frame.GetWidth());
      const int height = std::max(fParams->fGIF_WinHeight, frame.GetHeight());
      if (mask) {
        frame.GetAlphaChannel()->CopyFromTPxMask(mask.get());
        mask.reset();  // gone before a canvas is made beside the frame
      } else if (frame.HasAlphaChannel())
        frame.RemoveAlphaChannel(false, 0);  // the previous frame's, of the same size

      TPxBitmap* result = &frame;
      if (frames > 1) {
        const double background = TRGBToColor(fParams->fGIF_Background);
        const TRect& previous = state->Rect;
        // The frame before is disposed of: replaced by the background, or
        // by what was there before it (as every player does); the other
        // disposals leave it as drawn.
        if (state->Action == ioGIF_DrawBackground && !canvas.IsEmpty()) {
          const int right = previous.X + previous.Width - 1;
          const int bottom = previous.Y + previous.Height - 1;
          canvas.FillRect(previous.X, previous.Y, right, bottom, background);
          canvas.GetAlphaChannel()->FillRect(previous.X, previous.Y, right, bottom, 0);
          canvas.GetAlphaChannel()->SetFull(false);
        } else if (state->Action == ioGIF_RestorePrev && !canvas.IsEmpty()) {
          RestoreGifCanvas(*state);
        }
        if (canvas.IsEmpty()) {
          if (int64_t{width} * height > kMaxCanvasPixels || !ImageFitsInMemory(width, height, 32) ||
              !canvas.Allocate(width, height, px24RGB)) {
            fAborting = true;
            break;
          }
          canvas.Fill(background);
          canvas.GetAlphaChannel()->Fill(0);
        } else if (canvas.GetWidth() < width || canvas.GetHeight() < height) {
          const int newWidth = std::max(width, canvas.GetWidth());
          const int newHeight = std::max(height, canvas.GetHeight());
          if (int64_t{newWidth} * newHeight > kMaxCanvasPixels || !ImageFitsInMemory(newWidth, newHeight, 32)) {
            fAborting = true;
            break;
          }
          canvas.Resize(newWidth, newHeight, background, 255, pxhLeft, pxvTop);
        }
        const TRect rect{fParams->fGIF_XPos, fParams->fGIF_YPos, frame.GetWidth(), frame.GetHeight()};
        if (fParams->fGIF_Action == ioGIF_RestorePrev && !SaveGifCanvas(*state, rect)) {
          fAborting = true;
          break;
        }
        if (!frame.IsEmpty()) {
          // Each frame pixel covers the canvas by its alpha; the canvas alpha
          // there becomes the larger of its own and the frame's.
          frame.RenderToTPxBitmap(canvas, nullptr, nullptr, rect.X, rect.Y, rect.Width, rect.Height, 0, 0, rect.Width,
                                  rect.Height, true, false, 255, rfNone, true, pxlNormal);
          if (frame.HasAlphaChannel())
            frame.MergeAlphaRectTo(canvas, 0, 0, rect.X, rect.Y, rect.Width, rect.Height);
          else  // an opaque frame
            canvas.GetAlphaChannel()->FillRect(rect.X, rect.Y, rect.X + rect.Width - 1, rect.Y + rect.Height - 1, 255);
          canvas.GetAlphaChannel()->SetFull(false);
        }
        state->Rect = rect;
        state->Action = fParams->fGIF_Action;
        fParams->fGIF_Action = ioGIF_DrawBackground;
        fParams->fGIF_XPos = 0;
        fParams->fGIF_YPos = 0;
        result = &canvas;
      }
      drawn = i;
      const bool last = i + 1 >= frames || i >= wanted;
      // A canvas is kept for the frame after the one asked for (a load of
      // frames in order) and goes to the container otherwise: a copy of a
      // large screen would double what the load holds.
      keep = last && result == &canvas && wanted > 0 && !FileIdentity.empty() && TGifCanvasCache::Keeps(*state);
      if (last && frames >= 1) {
        if (result->IsEmpty()) {
          fAborting = true;  // a frame without pixels
          break;
        }
        if (!keep && fPxBitmap->GetLocation() != pxTBitmap)
          result->SwitchTo(*fPxBitmap);
        else
          fPxBitmap->Assign(*result);
        if (format != pxnull && fPxBitmap->GetPixelFormat() != format) fPxBitmap->SetPixelFormat(format);
        // The copy or the conversion can be refused memory (the allowance
        // holds the canvas and its converted copy at once).
        if (fPxBitmap->IsEmpty()) {
          fAborting = true;
          break;
        }
      }
      DoProgress(this, frames > 0 ? static_cast<int>(int64_t{i} * 100 / frames) : 0);
      if (fAborting || last) break;
    }
    if (!FileIdentity.empty() && state->Index != nullptr && state->Index != known)
      GifIndexes().Keep(FileIdentity, state->Index);
    if (!fAborting && frames > 1 && keep) {
      state->LastFrame = drawn;
      GifCanvasCache().Keep(FileIdentity, std::move(state));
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

namespace {

// What loading the frame whose header Params holds holds: the frame, and
// for a frame of an animation its canvas and the picture given, which is a
// copy where a frame read from a file (FromFile) keeps the canvas for the
// next.
int64_t GifLoadBytes(const TIOParamsVals& Params, bool FromFile) {
  const int64_t width = Params.fWidth;
  const int64_t height = Params.fHeight;
  const TPxPixelFormat format = GifFrameFormat(Params);
  // The frame's indices beside its picture and, with a transparent colour,
  // its mask; then the mask is copied into the frame's alpha channel and
  // goes.
  const int64_t picture = ContainerBytes(width, height, format);
  const int64_t mask = Params.fGIF_FlagTranspColor ? ContainerBytes(width, height, px8g) : 0;
  const int64_t indices = AllocatedBytes(MultiplyBytes(width, height));
  const int64_t decoding =
      std::max(AddBytes(AddBytes(picture, mask), indices), AddBytes(picture, MultiplyBytes(2, mask)));
  const int64_t decoded = AddBytes(picture, mask);
  const int64_t base = GifReadBaseBytes();
  if (Params.GetImageCount() <= 1) return AddBytes(base, decoding);
  // A frame of an animation is drawn on the canvas of the logical screen,
  // with its colours and alpha; what a frame to be restored covers is kept.
  const int64_t screenWidth = std::max<int64_t>(width, Params.fGIF_WinWidth);
  const int64_t screenHeight = std::max<int64_t>(height, Params.fGIF_WinHeight);
  const int64_t canvas =
      AddBytes(ContainerBytes(screenWidth, screenHeight, px24RGB), ContainerBytes(screenWidth, screenHeight, px8g));
  // Drawing the frame lists the canvas's rows and maps the frame's columns
  // and rows; the frame's and the canvas's alpha channels are bitmaps of
  // their own.
  const int64_t drawing = AddBytes(AddBytes(AllocatedBytes(MultiplyBytes(screenHeight, sizeof(uint8_t*))),
                                            AllocatedBytes(MultiplyBytes(width, sizeof(int)))),
                                   AddBytes(AllocatedBytes(MultiplyBytes(height, sizeof(int))),
                                            MultiplyBytes(2, AllocatedBytes(sizeof(TPxBitmap)))));
  int64_t drawn = AddBytes(AddBytes(canvas, decoded), drawing);
  if (Params.fGIF_Action == ioGIF_RestorePrev)
    drawn = AddBytes(drawn, AddBytes(ContainerBytes(width, height, px24RGB), ContainerBytes(width, height, px8g)));
  // The picture given is the canvas, or a copy of it where the canvas is
  // kept for the next frame of the file; in the frame's format.
  if (FromFile && Params.GetImageIndex() > 0 && TGifCanvasCache::KeepsBytes(canvas)) drawn = AddBytes(drawn, canvas);
  if (format != px24RGB) drawn = AddBytes(drawn, ContainerBytes(screenWidth, screenHeight, format));
  // The first frame is decoded before there is a canvas; a later one
  // beside it.
  return AddBytes(base, std::max(Params.GetImageIndex() == 0 ? decoding : AddBytes(canvas, decoding), drawn));
}

}  // namespace

void TImageIO::ReadGIFParams(folio::TStream& Stream, TProgressRec& Progress) {
  TPxBitmap scratch;
  std::unique_ptr<TPxMask> mask;
  GifIndexes().ReadWith(
      fReadingFile,
      [&](std::shared_ptr<const TGifFrameIndex>* Index) {
        int frames = 0;
        ReadGifStream(Stream, scratch, frames, *fParams, Progress, true, mask, true, Index);
        return true;
      },
      [](const TGifFrameIndex& Index) { return Index.Complete; });
  fParams->fLoadPixelFormat = GifFrameFormat(*fParams);
  fParams->fLoadBytes = GifLoadBytes(*fParams, !fReadingFile.empty());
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
