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
// within a memory budget. A frame whose load does not fit the whole budget
// is never decoded as it is: a JPEG is decoded at the largest reduction its
// reader offers (1/2, 1/4, 1/8) whose pixels still cover its cell (where
// none does, the least that fits); any other, or a JPEG that fits at no
// reduction, is left out with its size said. A frame whose header tells
// nothing is loaded when nothing else is in work, alone.
//
// The estimates only schedule: the budget is a gate. Each frame is read,
// its header too, under an allowance of the image layer
// (imaging/io/loadallowance.h) that bounds what it holds by the budget and
// what it does by the work the image layer's rule gives a picture of the
// frame's own pixels and its file's bytes (PictureWorkLimit,
// imaging/io/loadallowance.h); a frame that holds more than it was let in
// with sets more of the budget aside, waiting for room unless it is the
// oldest in work. A frame whose reading the allowance refuses is left out
// and said with what it claimed; the other frames of its file are read as
// any other, each under an allowance of its own.
#include <array>
#include <atomic>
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
// bytes of the loaded picture and of the reader's own buffers together;
// where the reader decodes at 1/2, 1/4 and 1/8 of the size (JPEG), what
// each of those loads holds (0 where it does not).
struct TFrameCost {
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t LoadBytes = 0;
  std::array<int64_t, 3> ReducedLoadBytes{};
  // Of a frame left out for the work it claims: the pixels of work its
  // file would take up to it (0 for a frame left out for its memory).
  int64_t Work = 0;
  // The pixel format of the loaded picture (pxnull: not known).
  folio::imaging::TPxPixelFormat PixelFormat = folio::imaging::pxnull;
};
// The reductions of TFrameCost::ReducedLoadBytes, in order.
inline constexpr std::array<int, 3> kLoadReductions = {2, 4, 8};
// A side of Side pixels decoded at 1/Reduction: the JPEG library's size.
inline int64_t ReducedSide(int64_t Side, int Reduction) { return (Side + Reduction - 1) / Reduction; }

// What fitting a frame of Cost's size into a cell of MaxWidth x MaxHeight
// and encoding it holds beside the loaded picture: the fitted picture (3
// bytes a pixel) and its JPEG, whose stream grows to at most twice what it
// holds, and, for a picture the fast linear filter does not take as it is,
// the 24-bit copy it resamples.
int64_t EncodeBytes(const TFrameCost& Cost, double MaxWidth, double MaxHeight, const ConversionSettings& Settings);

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

// Asked as a picture is read, at each progress report of its reader: true
// ends the read there, as failed. Empty: never.
using TStopAsked = std::function<bool()>;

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
  // The same at 1/Reduction of the size (2, 4 or 8), for a frame whose cost
  // gave ReducedLoadBytes; false, with a reason, where the reader cannot.
  virtual bool LoadFrameReduced(const std::u16string& Path, const TFilePlan& Plan, int Index, int Reduction,
                                folio::imaging::TPxBitmap& Bitmap, std::string& Error);
  // What loading frame Index takes, read without decoding it; nothing when
  // the file does not tell (the frame is then loaded alone). Called from
  // several threads at once.
  virtual std::optional<TFrameCost> FrameCost(const std::u16string& Path, const TFilePlan& Plan, int Index) = 0;
};

// The image layer: detection by content, the GIF frame and TIFF page
// counts, and the component's loads.
class TImageLayerSource : public TImageSource {
public:
  // Once Stop (when given) is set, a load ends at its reader's next
  // progress report, as failed.
  explicit TImageLayerSource(const std::atomic<bool>* Stop = nullptr) : FStop(Stop) {}
  TFilePlan Plan(const std::u16string& Path, bool SplitFrames) override;
  bool LoadFrame(const std::u16string& Path, const TFilePlan& Plan, int Index, folio::imaging::TPxBitmap& Bitmap,
                 std::string& Error) override;
  // JPEG through the reader's scaled decoding.
  bool LoadFrameReduced(const std::u16string& Path, const TFilePlan& Plan, int Index, int Reduction,
                        folio::imaging::TPxBitmap& Bitmap, std::string& Error) override;
  // The size from the format's parameters-only read (an animation's frames
  // at the size of its logical screen, on which they are drawn); the bytes
  // from what that read says the reader's path holds (a JPEG's at each
  // reduction too). Nothing for a reader that does not say.
  std::optional<TFrameCost> FrameCost(const std::u16string& Path, const TFilePlan& Plan, int Index) override;

private:
  // Whether FStop is set (empty without one).
  TStopAsked StopAsked() const {
    if (!FStop) return {};
    return [Stop = FStop] { return Stop->load(); };
  }

  const std::atomic<bool>* FStop;
};

// A picture for the image list, read as a run reads it, without decoding
// a large picture whole. PlanPreview reads the header: the picture's size
// (-1 when the header tells nothing), its type, and how LoadPreview decodes
// it for a thumbnail of Side x Side pixels: Reduction 2, 4 or 8 for a JPEG,
// through its reader's scaled decoding at the largest reduction that still
// covers the thumbnail (as ioJPEG_AUTOCALC picks it); 1 for any other
// picture whose load, with the thumbnail fitted and encoded beside it,
// holds at most Limit; 0 for one that would hold more, a JPEG too, or whose
// header tells nothing (the list shows a placeholder). The header's read
// holds at most Limit, and the decode with its thumbnail at most
// PreviewDecodeLimit, whatever the header said: each runs under an
// allowance (imaging/io/loadallowance.h), with the work of a picture of its
// size (PictureWorkLimit; the header's read, of its bytes alone), and what
// passes it shows the placeholder.
struct TPreview {
  int64_t Width = -1;
  int64_t Height = -1;
  int FileType = 0;
  int Reduction = 0;
};
// What a preview's decode may hold, whatever the machine: 256 MiB, room for
// an eighth of the largest JPEG (65,535 pixels a side: 201 MB). A picture
// that needs more shows its icon rather than hold a share of the machine.
int64_t PreviewDecodeLimit();
TPreview PlanPreview(const std::u16string& Path, int Side, int64_t Limit = PreviewDecodeLimit());
// Decodes the picture into Bitmap as Preview says; false when it could not,
// when its allowance refused it (or Preview says not to), or when Stop (when
// given) answered true at one of the reader's progress reports. Decodes of
// more than 64 MiB wait for each other: the list reads its pictures on
// several threads.
bool LoadPreview(const std::u16string& Path, const TPreview& Preview, folio::imaging::TPxBitmap& Bitmap,
                 const TStopAsked& Stop = {});
// LoadPreview, then the picture fitted within Side x Side and encoded as
// the JPEG a page would show (transparency on white), under the same
// allowance: the thumbnail of a list row. False, with Jpeg empty, when
// LoadPreview fails or the allowance refuses the fitting.
bool ReadPreviewJpeg(const std::u16string& Path, const TPreview& Preview, int Side, std::string& Jpeg,
                     const TStopAsked& Stop = {});

// A listed file's contribution, or the next part of it: the JPEG of each
// frame that could be made, in frame order, and why the others could not;
// the reader's warning for each frame made that was read only in part;
// Done when no frame of the file is left to take.
struct TPreparedFile {
  TFilePlan Plan;
  std::vector<std::string> Jpegs;
  std::vector<std::string> Problems;
  std::vector<std::string> Warnings;
  // The frames left out because loading them does not fit the budget at any
  // size their reader offers, or because their reading asked for more than
  // the budget holds or than the work their file may take: LoadBytes is all
  // that loading, fitting and encoding them would hold (0 where they were
  // left out for their work, which Work says).
  std::vector<TFrameCost> Oversized;
  bool Done = true;
  // The frames of the file taken so far, this part's included.
  int Taken = 0;
};

class TImagePreparer {
public:
  // Threads 0 means one per core; 1 does all the work on the caller's thread,
  // one frame at a time. MemoryBudget bounds the bytes of the frames in
  // work and of the finished JPEGs not yet taken (kNoMemoryBudget: none).
  // Once Stop (when given) is set, no frame is begun and Take returns what
  // is done (Done false); frames in work are ended by their source.
  TImagePreparer(TImageSource& Source, const ConversionSettings& Settings, int Threads,
                 int64_t MemoryBudget = DefaultMemoryBudget(), const std::atomic<bool>* Stop = nullptr);
  ~TImagePreparer();
  TImagePreparer(const TImagePreparer&) = delete;
  TImagePreparer& operator=(const TImagePreparer&) = delete;

  // The next Count frames of file Index (0: all it has left); files are
  // taken in order, each to its last frame, so that a file of many frames
  // can be taken a page at a time.
  TPreparedFile Take(size_t Index, size_t Count = 0);
  size_t FileCount() const { return FFiles.size(); }
  // The budget (kNoMemoryBudget: none).
  int64_t Budget() const { return FBudget; }
  // Stop was set.
  bool StopAsked() const { return FStop != nullptr && FStop->load(); }

private:
  struct TFrameState {
    bool Done = false;
    std::optional<std::string> Jpeg;
    std::string Problem;                  // empty when it worked
    std::string Warning;                  // the reader's, for a picture read in part
    std::optional<TFrameCost> Oversized;  // left out: too large for the budget
    int64_t JpegBytes = 0;                // of the budget, until the frame is taken
  };
  // How a frame is loaded: whole or at 1/Reduction of its size, with the
  // budget that takes; Reduction 0: not at all.
  struct TLoadChoice {
    int Reduction = 1;
    int64_t Bytes = 0;
  };
  struct TFileState {
    bool Planned = false;
    TFilePlan Plan;
    size_t FirstUnit = 0;
    int Taken = 0;  // frames handed to the pages
    std::vector<TFrameState> Frames;
    int64_t Bytes = 0;  // of the file, which holds its frames' data
  };
  // The allowance of one frame's reading: its bytes beyond what the frame
  // was let in with are set aside from the budget (Grow).
  class TFrameAllowance;

  // Plans files up to and including Index, and starts workers for their
  // frames up to FThreads (under FLock).
  void PlanThrough(size_t Index);
  // The pictures one thread works in, kept from frame to frame: a photo's
  // storage is not given back and cleared again for the next one of its
  // size. Reserved is the budget they hold.
  struct TWorkBitmaps {
    folio::imaging::TPxBitmap Loaded;
    folio::imaging::TPxBitmap Fitted;
    int64_t Reserved = 0;
  };
  // Loads, fits and encodes unit Unit, frame Frame of File, as Choice says,
  // under an allowance of the budget; Cost gives the size it is fitted for
  // when it is loaded reduced. A reading the allowance refuses leaves the
  // frame out (State.Oversized).
  void Prepare(size_t Unit, size_t File, int Frame, const std::optional<TFrameCost>& Cost, const TLoadChoice& Choice,
               TWorkBitmaps& Work, TFrameState& State);
  // What frame Frame of File takes, read from its header under an allowance
  // of the budget (nothing without a budget, or when the header tells
  // nothing); a header read the allowance refuses leaves the frame out
  // (State.Oversized).
  std::optional<TFrameCost> CostOf(size_t File, int Frame, TFrameState& State);
  // Sets more of the budget aside for unit Unit, whose reading is to hold
  // Held: at once where there is room, or where it may hold more than the
  // budget has room for (the oldest unit in work, when no other does), else
  // once one of these holds; false when stopping.
  bool Grow(size_t Unit, TWorkBitmaps& Work, int64_t Held);
  void WorkerLoop();
  // The next unit to work on, or false when there is none (or stopping).
  bool Claim(std::unique_lock<std::mutex>& Lock, TWorkBitmaps& Work, size_t& Unit, size_t& File, int& Frame);
  // The budget a frame takes: its load, its fitted picture and its JPEG; the
  // whole budget when its size is unknown.
  int64_t BudgetOf(const std::optional<TFrameCost>& Cost) const;
  // The least reduction whose load fits the budget with the fitted picture
  // and its JPEG: none for a frame that fits whole or whose size is unknown.
  TLoadChoice ChooseLoad(const std::optional<TFrameCost>& Cost) const;
  // Waits until unit Unit may take Bytes of the budget and takes them for
  // Work; false when stopping. Storage Work keeps for another size is given
  // back first.
  bool Admit(std::unique_lock<std::mutex>& Lock, size_t Unit, int64_t Bytes, bool SameSize, TWorkBitmaps& Work);
  // Gives back Work's storage and the budget it holds (under FLock).
  void ReleaseWork(TWorkBitmaps& Work);
  // Where Stop is set: no frame is begun from now on, and the workers that
  // wait are woken to end (under FLock); whether it is set.
  bool HaltWhenAsked();

  TImageSource& FSource;
  const ConversionSettings& FSettings;
  const std::atomic<bool>* FStop;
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
  // The units let in and not yet done, how many wait to grow, and the one
  // that holds more than the budget had room for (kNoUnit: none; Grow).
  static constexpr size_t kNoUnit = SIZE_MAX;
  std::set<size_t> FInWork;
  int FGrowing = 0;
  size_t FOverdrawn = kNoUnit;
  // The workers (added under FLock, none once stopping), and how many
  // there may be.
  std::vector<std::thread> FWorkers;
  size_t FThreads = 0;
  std::unique_ptr<TWorkBitmaps> FOwnWork;  // without workers
};

}  // namespace folio::app
