#pragma once
// The images of a run, made ready for their pages on every core: each
// listed file is split into its frames (animated GIF, multi-page TIFF) when
// asked, and each frame is loaded, fitted to the cell and encoded as JPEG,
// a bounded number at a time, while the pages take the results in list
// order. The results do not depend on the number of threads.
//
// A decoded picture is large (a 12000 x 8000 photo holds 288 MB), so frames
// are let in by what loading them takes, read from their headers first:
// the pictures in work and the finished JPEGs waiting for their pages stay
// within a memory budget. A frame larger than the whole budget is loaded
// when nothing else is in work, alone.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/ConversionSettings.h"
#include "imaging/io/pixelutils.h"

namespace folio::app {

// How a file is loaded: whole, or frame by frame.
enum class TFrameEntry { Whole, GifFrames, TiffPages };

struct TFilePlan {
  int FileType = 0;  // by content, 0 when unrecognised
  TFrameEntry Entry = TFrameEntry::Whole;
  int Frames = 1;
};

// What loading one frame holds at most: the frame's size in pixels, and the
// bytes of the loaded picture and of the reader's own buffers together.
struct TFrameCost {
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t LoadBytes = 0;
};

// The memory budget of a run's pictures when nothing else is asked: a
// quarter of the memory the process may use (UsableMemory: the machine's,
// or its control group's cap where that is lower; 0 when unknown), never
// below 384 MiB. A quarter leaves room for the pages, the engine and the
// other programs; 384 MiB lets a 12000 x 8000 photo in on any machine.
int64_t MemoryBudgetFor(int64_t UsableMemory);
// MemoryBudgetFor this machine and this process.
int64_t DefaultMemoryBudget();
// A budget that lets every frame in at once.
inline constexpr int64_t kNoMemoryBudget = INT64_MAX;

// Where the images come from: the image layer in the program, made-up
// pictures in tests.
class TImageSource {
public:
  TImageSource() = default;
  virtual ~TImageSource() = default;
  TImageSource(const TImageSource&) = delete;
  TImageSource& operator=(const TImageSource&) = delete;

  // What the run takes from the file. Never fails: a file that cannot be
  // read is one whole image whose load fails.
  virtual TFilePlan Plan(const std::u16string& Path, bool SplitFrames) = 0;
  // Loads frame Index of the file (0 for a whole file) into Bitmap, whose
  // storage is reused when the size allows; false with a reason. True with
  // Error set to the reader's warning for a damaged picture read only in
  // part (a JPEG cut short: the rows that could not be read are filled in).
  // Called from several threads at once, each with a bitmap of its own.
  virtual bool LoadFrame(const std::u16string& Path, const TFilePlan& Plan, int Index,
                         folio::imaging::TPxBitmap& Bitmap, std::string& Error) = 0;
  // What loading frame Index takes, read without decoding it; nothing when
  // the file does not tell (the frame is then loaded alone). Called from
  // several threads at once.
  virtual std::optional<TFrameCost> FrameCost(const std::u16string& Path, const TFilePlan& Plan, int Index) = 0;
};

// The image layer: detection by content, the GIF frame and TIFF page
// counts, and the component's loads.
class TImageLayerSource : public TImageSource {
public:
  TFilePlan Plan(const std::u16string& Path, bool SplitFrames) override;
  bool LoadFrame(const std::u16string& Path, const TFilePlan& Plan, int Index, folio::imaging::TPxBitmap& Bitmap,
                 std::string& Error) override;
  // The size from the format's parameters-only read; the bytes from what the
  // format's reader was measured to hold per pixel, plus the file's size.
  std::optional<TFrameCost> FrameCost(const std::u16string& Path, const TFilePlan& Plan, int Index) override;
};

// A listed file's contribution, or the next part of it: the JPEG of each
// frame that could be made, in frame order, and why the others could not;
// the reader's warning for each frame made that was read only in part;
// Done when no frame of the file is left to take.
struct TPreparedFile {
  TFilePlan Plan;
  std::vector<std::string> Jpegs;
  std::vector<std::string> Problems;
  std::vector<std::string> Warnings;
  bool Done = true;
};

class TImagePreparer {
public:
  // Threads 0 means one per core; 1 does all the work on the caller's thread,
  // one frame at a time. MemoryBudget bounds the bytes of the frames in
  // work and of the finished JPEGs not yet taken (kNoMemoryBudget: none).
  TImagePreparer(TImageSource& Source, const ConversionSettings& Settings, int Threads,
                 int64_t MemoryBudget = DefaultMemoryBudget());
  ~TImagePreparer();
  TImagePreparer(const TImagePreparer&) = delete;
  TImagePreparer& operator=(const TImagePreparer&) = delete;

  // The next Count frames of file Index (0: all it has left); files are
  // taken in order, each to its last frame, so that a file of many frames
  // can be taken a page at a time.
  TPreparedFile Take(size_t Index, size_t Count = 0);
  size_t FileCount() const { return FFiles.size(); }
  int ThreadCount() const { return static_cast<int>(FWorkers.size()); }

private:
  struct TFrameState {
    bool Done = false;
    std::optional<std::string> Jpeg;
    std::string Problem;    // empty when it worked
    std::string Warning;    // the reader's, for a picture read in part
    int64_t JpegBytes = 0;  // of the budget, until the frame is taken
  };
  struct TFileState {
    bool Planned = false;
    TFilePlan Plan;
    size_t FirstUnit = 0;
    int Taken = 0;  // frames handed to the pages
    std::vector<TFrameState> Frames;
  };

  // Plans files up to and including Index (under FLock).
  void PlanThrough(size_t Index);
  // The pictures one thread works in, kept from frame to frame: a photo's
  // storage is not given back and cleared again for the next one of its
  // size. Reserved is the budget they hold.
  struct TWorkBitmaps {
    folio::imaging::TPxBitmap Loaded;
    folio::imaging::TPxBitmap Fitted;
    int64_t Reserved = 0;
  };
  // Loads, fits and encodes one frame.
  void Prepare(size_t File, int Frame, TWorkBitmaps& Work, std::optional<std::string>& Jpeg, std::string& Problem,
               std::string& Warning);
  void WorkerLoop();
  // The next unit to work on, or false when there is none (or stopping).
  bool Claim(std::unique_lock<std::mutex>& Lock, TWorkBitmaps& Work, size_t& Unit, size_t& File, int& Frame);
  // The budget a frame takes: its load, its fitted picture and its JPEG; the
  // whole budget when its size is unknown.
  int64_t BudgetOf(const std::optional<TFrameCost>& Cost) const;
  // Waits until unit Unit may take Bytes of the budget and takes them for
  // Work; false when stopping. Storage Work keeps for another size is given
  // back first.
  bool Admit(std::unique_lock<std::mutex>& Lock, size_t Unit, int64_t Bytes, bool SameSize, TWorkBitmaps& Work);
  // Gives back Work's storage and the budget it holds (under FLock).
  void ReleaseWork(TWorkBitmaps& Work);

  TImageSource& FSource;
  const ConversionSettings& FSettings;
  double FMaxWidth = 0;
  double FMaxHeight = 0;
  std::vector<TFileState> FFiles;

  std::mutex FLock;
  std::condition_variable FWorkReady;  // workers wait for room or work
  std::condition_variable FFrameDone;  // the taker waits for its frames
  size_t FPlanned = 0;                 // files planned so far
  size_t FUnitsPlanned = 0;            // frames of the planned files
  size_t FNextFile = 0;                // the next unit to claim
  int FNextFrame = 0;
  size_t FNextUnit = 0;
  size_t FUnitsTaken = 0;  // frames taken by the pages
  size_t FTakeEnd = 0;     // the units the pages wait for end before this one
  size_t FWindow = 1;      // units claimed ahead of the taker
  bool FStopping = false;
  // The budget: what may be held, what is (work storage and finished JPEGs),
  // the part of it the workers' storage holds, and the units waiting to be
  // let in (the lowest goes first).
  const int64_t FBudget;
  int64_t FUsed = 0;
  int64_t FWorkBytes = 0;
  std::set<size_t> FWaiting;
  std::vector<std::thread> FWorkers;
  std::unique_ptr<TWorkBitmaps> FOwnWork;  // without workers
};

}  // namespace folio::app
