#pragma once
// The image-processing component as far as resampling needs it: it works on
// an attached pixel container (or one of its own), admits pixel formats, and
// resamples the container in place or into another one. Without a window
// toolkit there are no views, image controls or toolkit bitmaps to attach.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/io/pixelutils.h"
#include "imaging/io/resample.h"

namespace folio::imaging {

// A set of pixel formats; the empty set means any format.
class TPxPixelFormatSet {
public:
  constexpr TPxPixelFormatSet() = default;
  constexpr TPxPixelFormatSet(std::initializer_list<TPxPixelFormat> Formats) {
    for (const TPxPixelFormat format : Formats) fBits |= uint32_t{1} << format;
  }
  constexpr bool Empty() const { return fBits == 0; }
  constexpr bool Contains(TPxPixelFormat Format) const { return Format < 32 && (fBits >> Format & 1u) != 0; }

private:
  uint32_t fBits = 0;
};

// What an undo snapshot holds.
enum TPxUndoSource : uint8_t { pxuImage };

using TPxNotifyEvent = std::function<void(void* Sender)>;

class TImageProc {
public:
  // Owner is the component that owns this one, or nullptr; only whether
  // there is one counts: an owned component saves undo snapshots (AutoUndo).
  // The component starts with an empty container of its own.
  explicit TImageProc(const void* Owner = nullptr);
  // A component without owner, attached to Bitmap.
  static std::unique_ptr<TImageProc> CreateFromBitmap(TPxBitmap* Bitmap);
  virtual ~TImageProc() = default;
  TImageProc(const TImageProc&) = delete;
  TImageProc& operator=(const TImageProc&) = delete;

  // The working container: an attached one (never freed here) or the
  // component's own; nullptr after attaching nullptr.
  TPxBitmap* GetAttachedPxBitmap() const { return fPxBitmap; }
  void SetAttachedPxBitmap(TPxBitmap* Value);

  bool GetAutoUndo() const { return fAutoUndo; }
  void SetAutoUndo(bool Value) { fAutoUndo = Value; }
  bool GetAutoConvertFormat() const { return fAutoConvertFormat; }
  void SetAutoConvertFormat(bool Value) { fAutoConvertFormat = Value; }
  TPxProgressEvent OnProgress;
  TPxNotifyEvent OnFinishWork;

  // Resamples the working container in place. Nothing happens without a
  // container, for an empty image, or when NewWidth and NewHeight are the
  // current size; both negative keep the image. Otherwise the image takes
  // the result of ResampleTo into a new container, moved in without a copy.
  // False when memory or storage for the result could not be had: the image
  // is then as it was. Reports the end of work (below) after ResampleTo's.
  bool Resample(int NewWidth, int NewHeight, TResampleFilter FilterType);
  // Resamples the working container into Target: TargetWidth -1 keeps the
  // proportions to TargetHeight, 0 the source width, any other value its
  // magnitude (at least 1); then the height likewise from the width. Nothing
  // happens without a container, for an empty image or when both sizes are
  // negative. False, with Target emptied, when the result could not be had
  // (or Target is the working container). Ends with the end of work.
  bool ResampleTo(TPxBitmap& Target, int TargetWidth, int TargetHeight, TResampleFilter FilterType);

  // False without a working container; otherwise AdmitPixelFormat.
  bool MakeReady(TPxPixelFormatSet Allowed);
  // True when Allowed is empty or holds the current format. Otherwise, with
  // AutoConvertFormat on, converts the image to the first allowed format of
  // its preference list (then of px32RGB down to pxnull) and gives true;
  // false when nothing is allowed, conversion is off, or the conversion
  // could not get its memory or was not made (in a toolkit bitmap).
  bool AdmitPixelFormat(TPxPixelFormatSet Allowed);

  // Undo snapshots: copies of the image, at most UndoLimit kept.
  int GetUndoLimit() const { return fUndoLimit; }
  void SetUndoLimit(int Value) { fUndoLimit = Value; }
  void SaveUndoCaptioned(const std::string& Caption, TPxUndoSource Source);
  int GetUndoCount() const { return static_cast<int>(fUndo.size()); }
  // The caption of snapshot Index (0 is the oldest); empty outside.
  std::string GetUndoCaption(int Index) const;
  // Puts the latest snapshot back as the image; nothing without one.
  void Undo();
  void ClearUndo() { fUndo.clear(); }

protected:
  // The end of work: OnProgress (this, 100), then OnFinishWork (this).
  virtual void DoFinishWork();

private:
  TPxBitmap* fPxBitmap = nullptr;
  std::unique_ptr<TPxBitmap> fOwnBitmap;  // set while the component works on its own container
  bool fAutoUndo = false;
  bool fAutoConvertFormat = true;
  int fUndoLimit = 1;
  std::vector<std::pair<std::string, std::unique_ptr<TPxBitmap>>> fUndo;
};

}  // namespace folio::imaging
