#include "app/ImagePipeline.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/ImageFiles.h"
#include "app/PageComposition.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/imageio.h"
#include "imaging/io/imagingstart.h"
#include "imaging/io/loadallowance.h"
#include "imaging/qt/qtmetafile.h"
#include "pdf/core/TextStrings.h"
#include "platform/Files.h"
#include "platform/SystemInfo.h"

namespace folio::app {
namespace {

constexpr int64_t kMiB = 1 << 20;

// The size of the file at Path; 0 when it cannot be had.
int64_t FileBytes(const std::u16string& Path) {
  std::error_code error;
  const uintmax_t bytes = std::filesystem::file_size(folio::WidePathToNative(Path), error);
  return error ? 0 : static_cast<int64_t>(std::min<uintmax_t>(bytes, INT64_MAX / 4));
}

// The pixels of a frame of Width x Height (sides of up to 2^31 - 1: the
// product holds in 64 bits); 0 for a size not known.
int64_t FramePixels(int64_t Width, int64_t Height) {
  return std::clamp<int64_t>(Width, 0, INT32_MAX) * std::clamp<int64_t>(Height, 0, INT32_MAX);
}

}  // namespace

int64_t MemoryBudgetFor(int64_t UsableMemory) { return std::max<int64_t>(UsableMemory / 4, 384 * kMiB); }

int64_t DefaultMemoryBudget() { return MemoryBudgetFor(folio::PhysicalMemoryTotal()); }

bool TImageSource::LoadFrameReduced(const std::u16string&, const TFilePlan&, int, int, folio::imaging::TPxBitmap&,
                                    std::string& Error) {
  Error = "the image cannot be decoded at a reduced size";
  return false;
}

// ---------------------------------------------------------- the image layer

TFilePlan TImageLayerSource::Plan(const std::u16string& Path, bool SplitFrames) {
  using namespace folio::imaging;
  TFilePlan plan;
  plan.FileType = DetectFileType(Path, false);
  if (!SplitFrames) return plan;
  // An animated GIF of one frame is loaded as any other single image.
  if (plan.FileType == ioGIF && TryIsAnimatedGif(Path)) {
    const int frames = TryCountGifFrames(Path);
    if (frames > 1) {
      plan.Entry = TFrameEntry::GifFrames;
      plan.Frames = frames;
    }
  }
  if (plan.FileType == ioTIFF) {
    int pages = 0;
    try {
      pages = CountTiffFilePages(Path);
    } catch (const std::exception&) {
      pages = 0;  // the load reports what is wrong with the file
    }
    if (pages > 1) {
      plan.Entry = TFrameEntry::TiffPages;
      plan.Frames = pages;
    }
  }
  return plan;
}

namespace {

// Metafiles are drawn, and their drawing weighed, by the image layer's
// Qt-facing player: installed before their header is read.
bool IsDrawnByPlayer(int FileType) {
  const bool metafile = FileType == folio::imaging::ioWMF || FileType == folio::imaging::ioEMF;
  if (metafile) folio::imaging::UseQtMetafilePlayer();
  return metafile;
}

// The image layer's load of one frame; Reduction above 1 decodes a JPEG at
// that fraction of its size. Stop (when given) is asked at each of the
// reader's progress reports: once it answers true, the reader ends there,
// as failed.
bool LoadLayerFrame(const std::u16string& Path, const TFilePlan& Plan, int Index, int Reduction,
                    folio::imaging::TPxBitmap& Bitmap, std::string& Error, const TStopAsked& Stop = {}) {
  using namespace folio::imaging;
  const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(Bitmap);
  // Set on the reader's own thread: readers test the flag after each report.
  if (Stop)
    io->OnProgress = [&io, &Stop](void*, int) {
      if (Stop()) io->SetAborting(true);
    };
  // Metafiles are drawn on white.
  if (IsDrawnByPlayer(Plan.FileType)) io->SetBackground(0xFFFFFF);
  // A file that cannot be opened raises; like one that cannot be decoded,
  // it contributes nothing.
  bool failed = false;
  try {
    switch (Plan.Entry) {
      case TFrameEntry::Whole:
        if (Reduction > 1) {
          // The reduced load reads the file as the JPEG its cost was read from.
          io->Params().fJPEG_Scale = Reduction == 2 ? ioJPEG_HALF : Reduction == 4 ? ioJPEG_QUARTER : ioJPEG_EIGHTH;
          io->LoadFromFileFormat(Path, ioJPEG);
          failed = io->Params().fJPEG_Scale_Used != Reduction;
        } else {
          io->LoadFromFile(Path);
        }
        break;
      case TFrameEntry::GifFrames:
        io->Params().SetImageIndex(Index);
        io->LoadFromFileFormat(Path, ioGIF);
        break;
      case TFrameEntry::TiffPages:
        io->Params().SetImageIndex(Index);
        io->LoadFromFileFormat(Path, ioTIFF);
        break;
    }
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed || io->GetAborting() || Bitmap.IsEmpty()) {
    // A file gone, or closed to this user, since it was listed: the system
    // says why. One that reads failed on its content.
    const std::optional<std::u16string> unreadable = WhyFileCannotBeRead(Path);
    Error = unreadable ? folio::pdf::WideToUTF8(*unreadable) : "the file cannot be read as an image";
    return false;
  }
  // The JPEG reader fills in picture data it could not read and says so:
  // the picture stands, with that warning. Its other warnings (bytes
  // between markers, an unknown JFIF revision) leave the picture whole.
  Error = io->Params().fJPEG_DamageText;
  return true;
}

}  // namespace

bool TImageLayerSource::LoadFrame(const std::u16string& Path, const TFilePlan& Plan, int Index,
                                  folio::imaging::TPxBitmap& Bitmap, std::string& Error) {
  return LoadLayerFrame(Path, Plan, Index, 1, Bitmap, Error, StopAsked());
}

bool TImageLayerSource::LoadFrameReduced(const std::u16string& Path, const TFilePlan& Plan, int Index, int Reduction,
                                         folio::imaging::TPxBitmap& Bitmap, std::string& Error) {
  if (Plan.FileType != folio::imaging::ioJPEG || Plan.Entry != TFrameEntry::Whole ||
      std::find(kLoadReductions.begin(), kLoadReductions.end(), Reduction) == kLoadReductions.end())
    return TImageSource::LoadFrameReduced(Path, Plan, Index, Reduction, Bitmap, Error);
  return LoadLayerFrame(Path, Plan, Index, Reduction, Bitmap, Error, StopAsked());
}

std::optional<TFrameCost> TImageLayerSource::FrameCost(const std::u16string& Path, const TFilePlan& Plan, int Index) {
  using namespace folio::imaging;
  if (Plan.FileType == ioUnknown) return std::nullopt;
  TPxBitmap scratch;
  const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(scratch);
  if (Plan.Entry != TFrameEntry::Whole) io->Params().SetImageIndex(Index);
  IsDrawnByPlayer(Plan.FileType);
  try {
    io->ParamsFromFileFormat(Path, Plan.FileType);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (io->GetAborting()) return std::nullopt;
  const TIOParamsVals& params = io->Params();
  // What the reader says its reading holds; a reader that cannot tell
  // leaves the frame to be loaded alone.
  TFrameCost cost{params.fWidth, params.fHeight, params.fLoadBytes};
  cost.PixelFormat = params.fLoadPixelFormat;
  if (cost.Width <= 0 || cost.Height <= 0 || cost.LoadBytes <= 0) return std::nullopt;
  // The frames of an animation are drawn on its logical screen, which each
  // of their loads holds whole.
  if (Plan.FileType == ioGIF && params.GetImageCount() > 1) {
    cost.Width = std::max<int64_t>(cost.Width, params.fGIF_WinWidth);
    cost.Height = std::max<int64_t>(cost.Height, params.fGIF_WinHeight);
  }
  // Metafiles are drawn with their longer side at most at the cap.
  const int64_t cap = MetafileSizeCap;
  if ((Plan.FileType == ioWMF || Plan.FileType == ioEMF) && cap > 0 && std::max(cost.Width, cost.Height) > cap) {
    if (cost.Width < cost.Height) {
      cost.Width = std::max<int64_t>(cost.Width * cap / cost.Height, 1);
      cost.Height = cap;
    } else {
      cost.Height = std::max<int64_t>(cost.Height * cap / cost.Width, 1);
      cost.Width = cap;
    }
  }
  // The JPEG reader decodes at a fraction of the size too.
  if (Plan.FileType == ioJPEG && Plan.Entry == TFrameEntry::Whole)
    cost.ReducedLoadBytes = params.fJPEG_ReducedLoadBytes;
  return cost;
}

// ------------------------------------------------------------- the previews

namespace {

// Decodes above this size take turns (gLargePreviews).
constexpr int64_t kLargePreviewBytes = 64 * kMiB;
std::mutex gLargePreviews;

}  // namespace

int64_t PreviewDecodeLimit() { return 256 * kMiB; }

namespace {

// The allowance of a preview's reading: what its decode may hold, and the
// work of a frame of Pixels pixels (0 while its header is read).
std::shared_ptr<folio::imaging::TLoadAllowance> PreviewAllowance(const std::u16string& Path, int64_t Limit,
                                                                 int64_t Pixels) {
  return std::make_shared<folio::imaging::TLoadAllowance>(Limit,
                                                          folio::imaging::PictureWorkLimit(Pixels, FileBytes(Path)));
}

}  // namespace

TPreview PlanPreview(const std::u16string& Path, int Side, int64_t Limit) {
  TPreview preview;
  TImageLayerSource layer;
  const TFilePlan plan = layer.Plan(Path, false);
  preview.FileType = plan.FileType;
  std::optional<TFrameCost> cost;
  // The header read holds and does no more than a preview's decode may.
  const auto allowance = PreviewAllowance(Path, Limit, 0);
  {
    const folio::imaging::TLoadAllowanceScope scope(allowance);
    try {
      cost = layer.FrameCost(Path, plan, 0);
    } catch (const std::exception&) {
      cost.reset();
    }
  }
  if (!cost) return preview;
  preview.Width = cost->Width;
  preview.Height = cost->Height;
  if (allowance->Refused()) return preview;
  int64_t bytes = cost->LoadBytes;
  preview.Reduction = 1;
  if (plan.FileType == folio::imaging::ioJPEG) {
    // The thumbnail's sides, the longer one Side.
    const int64_t side = std::max<int64_t>(Side, 1);
    const int64_t longer = std::max(cost->Width, cost->Height);
    const int64_t width = std::max<int64_t>(cost->Width * side / longer, 1);
    const int64_t height = std::max<int64_t>(cost->Height * side / longer, 1);
    for (size_t i = kLoadReductions.size(); i-- > 0;) {
      const int reduction = kLoadReductions[i];
      if (cost->Width / reduction >= width && cost->Height / reduction >= height) {
        preview.Reduction = reduction;
        bytes = cost->ReducedLoadBytes[i];
        break;
      }
    }
  }
  // With what fitting and encoding the thumbnail holds beside it, as a run
  // weighs a picture for its cell.
  ConversionSettings fit;
  fit.AutoFit = true;
  if (folio::imaging::AddBytes(bytes, EncodeBytes(*cost, Side, Side, fit)) > Limit) preview.Reduction = 0;
  return preview;
}

namespace {

// Reads the picture as Preview says under the preview's allowance, then
// does Then (when given) with it under the same allowance; false when the
// read failed, was refused or stopped, or Then answered false.
bool ReadPreviewUnderAllowance(const std::u16string& Path, const TPreview& Preview, folio::imaging::TPxBitmap& Bitmap,
                               const TStopAsked& Stop, const std::function<bool(folio::imaging::TPxBitmap&)>& Then) {
  if (Preview.Reduction == 0) return false;
  std::unique_lock<std::mutex> turn(gLargePreviews, std::defer_lock);
  // Width x Height x 3 is what the picture holds decoded.
  const int64_t pixels = ReducedSide(Preview.Width, Preview.Reduction) * ReducedSide(Preview.Height, Preview.Reduction);
  if (pixels > kLargePreviewBytes / 3) turn.lock();
  // A decode that asks for more than its header said stops at the limit.
  const auto allowance = PreviewAllowance(Path, PreviewDecodeLimit(), FramePixels(Preview.Width, Preview.Height));
  const folio::imaging::TLoadAllowanceScope scope(allowance);
  TFilePlan plan;
  plan.FileType = Preview.FileType;
  std::string error;
  if (!LoadLayerFrame(Path, plan, 0, Preview.Reduction, Bitmap, error, Stop) || allowance->Refused()) return false;
  if (Stop && Stop()) return false;
  return (!Then || Then(Bitmap)) && !allowance->Refused();
}

}  // namespace

bool LoadPreview(const std::u16string& Path, const TPreview& Preview, folio::imaging::TPxBitmap& Bitmap,
                 const TStopAsked& Stop) {
  return ReadPreviewUnderAllowance(Path, Preview, Bitmap, Stop, {});
}

bool ReadPreviewJpeg(const std::u16string& Path, const TPreview& Preview, int Side, std::string& Jpeg,
                     const TStopAsked& Stop) {
  Jpeg.clear();
  folio::imaging::TPxBitmap bitmap;
  return ReadPreviewUnderAllowance(Path, Preview, bitmap, Stop, [&](folio::imaging::TPxBitmap& Loaded) {
    ConversionSettings fit;
    fit.AutoFit = true;
    folio::imaging::TPxBitmap fitted;
    std::string error;
    // A JPEG decoded reduced is fitted as the whole picture.
    const int fitWidth = Preview.Reduction > 1 ? static_cast<int>(std::min<int64_t>(Preview.Width, INT32_MAX)) : 0;
    const int fitHeight = Preview.Reduction > 1 ? static_cast<int>(std::min<int64_t>(Preview.Height, INT32_MAX)) : 0;
    return EncodeCellImage(Loaded, fitted, Side, Side, fit, Jpeg, error, fitWidth, fitHeight);
  });
}

// ------------------------------------------------------------- the preparer

TImagePreparer::TImagePreparer(TImageSource& Source, const ConversionSettings& Settings, int Threads,
                               int64_t MemoryBudget, const std::atomic<bool>* Stop)
    : FSource(Source),
      FSettings(Settings),
      FStop(Stop),
      FFiles(Settings.ImagePaths.size()),
      FBudget(MemoryBudget > 0 ? MemoryBudget : DefaultMemoryBudget()) {
  // Every cell of a run has the same room.
  const std::vector<TCell> cells = LayoutCells(Settings);
  FMaxWidth = cells.front().MaxWidth;
  FMaxHeight = cells.front().MaxHeight;
  const int threads = Threads > 0 ? Threads : folio::ProcessorCoreCount();
  // Finished images are small JPEGs; decoded ones (the memory that counts)
  // exist only while a worker holds them.
  FWindow = static_cast<size_t>(std::max(2 * threads, 2));
  if (threads <= 1) FOwnWork = std::make_unique<TWorkBitmaps>();
  if (threads > 1) {
    FThreads = static_cast<size_t>(threads);
    // A thread for each file at first; more as files turn out to hold
    // frames (PlanThrough).
    const size_t workers = std::min<size_t>(FThreads, std::max<size_t>(FFiles.size(), 1));
    // The workers add workers of their own as they plan: under the lock.
    const std::lock_guard lock(FLock);
    for (size_t i = 0; i < workers; ++i) FWorkers.emplace_back([this] { WorkerLoop(); });
  }
}

TImagePreparer::~TImagePreparer() {
  {
    std::lock_guard lock(FLock);
    FStopping = true;
  }
  FWorkReady.notify_all();
  FFrameDone.notify_all();  // workers waiting for the headers of frames before theirs
  for (std::thread& worker : FWorkers) worker.join();
}

void TImagePreparer::PlanThrough(size_t Index) {
  for (; FPlanned <= Index && FPlanned < FFiles.size(); ++FPlanned) {
    TFileState& state = FFiles[FPlanned];
    try {
      state.Plan = FSource.Plan(FSettings.ImagePaths[FPlanned], FSettings.SplitFrames);
    } catch (const std::exception&) {
      state.Plan = TFilePlan{};
    }
    // Every frame the file holds is taken: the readers count frames that
    // are there (a directory or an image descriptor each), not a claim.
    state.Plan.Frames = std::max(state.Plan.Frames, 1);
    if (state.Plan.Frames == 1) state.Plan.Entry = TFrameEntry::Whole;
    state.Planned = true;
    state.FirstUnit = FUnitsPlanned;
    state.Frames.resize(static_cast<size_t>(state.Plan.Frames));
    state.Bytes = FileBytes(FSettings.ImagePaths[FPlanned]);
    FUnitsPlanned += static_cast<size_t>(state.Plan.Frames);
  }
  // The frames of one file are worked on by as many threads as those of
  // many files. Workers are added only before the preparer stops, so that
  // the destructor joins them all.
  while (!FWorkers.empty() && !FStopping && FWorkers.size() < std::min(FThreads, FUnitsPlanned))
    FWorkers.emplace_back([this] { WorkerLoop(); });
}

// The allowance of one frame's reading: the budget's bytes, the frame's
// work, and beyond what the frame was let in with, more of the budget set
// aside.
class TImagePreparer::TFrameAllowance : public folio::imaging::TLoadAllowance {
public:
  TFrameAllowance(TImagePreparer& Preparer, size_t Unit, TWorkBitmaps& Work, int64_t WorkLimit)
      : TLoadAllowance(Preparer.FBudget, WorkLimit), FPreparer(Preparer), FUnit(Unit), FWork(Work) {
    Reserve(Work.Reserved);
  }

protected:
  bool SetAside(int64_t Held) override { return FPreparer.Grow(FUnit, FWork, Held); }

private:
  TImagePreparer& FPreparer;
  const size_t FUnit;
  TWorkBitmaps& FWork;
};

namespace {

// A frame whose reading Allowance refused, said with its size from the
// header (Cost, when there is one) and what it claimed.
TFrameCost RefusedFrame(const std::optional<TFrameCost>& Cost, const folio::imaging::TLoadAllowance& Allowance) {
  TFrameCost refused;
  if (Cost) {
    refused.Width = Cost->Width;
    refused.Height = Cost->Height;
  }
  refused.LoadBytes = Allowance.ClaimedBytes();
  if (refused.LoadBytes == 0) refused.Work = Allowance.ClaimedWork();
  return refused;
}

}  // namespace

void TImagePreparer::Prepare(size_t Unit, size_t File, int Frame, const std::optional<TFrameCost>& Cost,
                             const TLoadChoice& Choice, TWorkBitmaps& Work, TFrameState& State) {
  if (State.Oversized) return;
  if (Choice.Reduction == 0) {
    // Said with all that loading, fitting and encoding it would hold.
    State.Oversized = Cost;
    if (State.Oversized) State.Oversized->LoadBytes = BudgetOf(Cost);
    return;
  }
  // What the reading holds and does, whatever its header said; a frame
  // whose header told nothing may have as many pixels as the budget bytes.
  // Without a budget, an allowance that bounds nothing itself: a reader
  // that bounds a picture's work by its own rule (the metafile player)
  // bounds it there, and the run learns what was refused.
  std::shared_ptr<folio::imaging::TLoadAllowance> allowance;
  if (FBudget != kNoMemoryBudget)
    allowance = std::make_shared<TFrameAllowance>(
        *this, Unit, Work,
        folio::imaging::PictureWorkLimit(Cost ? FramePixels(Cost->Width, Cost->Height) : FBudget, FFiles[File].Bytes));
  else
    allowance = std::make_shared<folio::imaging::TLoadAllowance>(-1, -1);
  const folio::imaging::TLoadAllowanceScope scope(allowance);
  try {
    std::string error;
    const std::u16string& path = FSettings.ImagePaths[File];
    const bool loaded = Choice.Reduction > 1 ? FSource.LoadFrameReduced(path, FFiles[File].Plan, Frame,
                                                                        Choice.Reduction, Work.Loaded, error)
                                             : FSource.LoadFrame(path, FFiles[File].Plan, Frame, Work.Loaded, error);
    // A frame read as the run stops is not fitted: nothing will take it.
    if (loaded && StopAsked()) {
      State.Problem = "the run was stopped";
    } else if (loaded) {
      State.Warning = std::move(error);
      error.clear();
      std::string jpeg;
      // A picture decoded reduced is placed at the size of the whole one.
      const int fitWidth = Choice.Reduction > 1 && Cost ? static_cast<int>(Cost->Width) : 0;
      const int fitHeight = Choice.Reduction > 1 && Cost ? static_cast<int>(Cost->Height) : 0;
      if (EncodeCellImage(Work.Loaded, Work.Fitted, FMaxWidth, FMaxHeight, FSettings, jpeg, error, fitWidth,
                          fitHeight)) {
        State.Jpeg = std::move(jpeg);
      } else {
        State.Problem = error;
      }
    } else {
      State.Problem = error.empty() ? "the file cannot be read as an image" : error;
    }
  } catch (const std::exception& e) {
    State.Problem = e.what();
  } catch (...) {
    State.Problem = "the image cannot be prepared";
  }
  if (allowance->Refused()) {
    // Whatever the reader made of it: the picture asked for more than the
    // run gives one picture.
    State.Jpeg.reset();
    State.Problem.clear();
    State.Warning.clear();
    State.Oversized = RefusedFrame(Cost, *allowance);
  }
}

std::optional<TFrameCost> TImagePreparer::CostOf(size_t File, int Frame, TFrameState& State) {
  if (FBudget == kNoMemoryBudget) return std::nullopt;
  const auto allowance = std::make_shared<folio::imaging::TLoadAllowance>(
      FBudget, folio::imaging::PictureWorkLimit(0, FFiles[File].Bytes));
  std::optional<TFrameCost> cost;
  {
    const folio::imaging::TLoadAllowanceScope scope(allowance);
    try {
      cost = FSource.FrameCost(FSettings.ImagePaths[File], FFiles[File].Plan, Frame);
    } catch (const std::exception&) {
      cost.reset();
    }
  }
  if (allowance->Refused()) State.Oversized = RefusedFrame(cost, *allowance);
  return cost;
}

bool TImagePreparer::Grow(size_t Unit, TWorkBitmaps& Work, int64_t Held) {
  // One frame at a time (without workers: set before any starts): nothing
  // else holds the budget.
  if (FOwnWork) return true;
  std::unique_lock lock(FLock);
  if (Held <= Work.Reserved) return !FStopping;
  // Threads that keep storage for later give it back (Claim).
  ++FGrowing;
  FWorkReady.notify_all();
  // One frame at a time may hold more than the budget has room for: the
  // oldest in work, and it alone until it is done, so that it never waits.
  const auto mayOverdraw = [&] {
    return FOverdrawn == Unit || (FOverdrawn == kNoUnit && (FInWork.empty() || *FInWork.begin() == Unit));
  };
  FWorkReady.wait(lock, [&] { return FStopping || Held - Work.Reserved <= FBudget - FUsed || mayOverdraw(); });
  --FGrowing;
  if (FStopping) return false;
  const int64_t extra = Held - Work.Reserved;
  if (extra > FBudget - FUsed) FOverdrawn = Unit;
  FUsed += extra;
  FWorkBytes += extra;
  Work.Reserved += extra;
  return true;
}

bool TImagePreparer::HaltWhenAsked() {
  if (!StopAsked()) return false;
  if (!FStopping) {
    FStopping = true;
    FWorkReady.notify_all();
    FFrameDone.notify_all();
  }
  return true;
}

bool TImagePreparer::Claim(std::unique_lock<std::mutex>& Lock, TWorkBitmaps& Work, size_t& Unit, size_t& File,
                           int& Frame) {
  for (;;) {
    if (HaltWhenAsked() || FStopping || FNextFile >= FFiles.size()) return false;
    PlanThrough(FNextFile);
    // Work ahead of the pages by a bounded number of images, and on every
    // image the pages wait for.
    if (FNextUnit < std::max(FUnitsTaken + FWindow, FTakeEnd)) {
      Unit = FNextUnit++;
      File = FNextFile;
      Frame = FNextFrame;
      if (++FNextFrame >= FFiles[FNextFile].Plan.Frames) {
        ++FNextFile;
        FNextFrame = 0;
      }
      return true;
    }
    // Storage kept for later is given to a frame waiting for the budget.
    if (!FWaiting.empty() || FGrowing > 0) ReleaseWork(Work);
    FWorkReady.wait(Lock);
  }
}

namespace {

// How the whole picture is fitted to its cell.
TFit FitOf(const TFrameCost& Cost, double MaxWidth, double MaxHeight, const ConversionSettings& Settings) {
  return FitImage(static_cast<int>(std::min<int64_t>(Cost.Width, INT32_MAX)),
                  static_cast<int>(std::min<int64_t>(Cost.Height, INT32_MAX)), MaxWidth, MaxHeight, Settings);
}

}  // namespace

int64_t EncodeBytes(const TFrameCost& Cost, double MaxWidth, double MaxHeight, const ConversionSettings& Settings) {
  using namespace folio::imaging;
  const TFit fit = FitOf(Cost, MaxWidth, MaxHeight, Settings);
  const int64_t fitted = static_cast<int64_t>(fit.Width) * fit.Height;
  const bool copied = fit.Resample && Cost.PixelFormat != pxnull && Cost.PixelFormat != px24RGB &&
                      Cost.PixelFormat != px8g && Cost.PixelFormat != px1g;
  return AddBytes(MultiplyBytes(fitted, fit.Resample ? 9 : 6),
                  copied ? ContainerBytes(Cost.Width, Cost.Height, px24RGB) : 0);
}

int64_t TImagePreparer::BudgetOf(const std::optional<TFrameCost>& Cost) const {
  if (!Cost) return FBudget;
  return std::min(Cost->LoadBytes, INT64_MAX / 4) + EncodeBytes(*Cost, FMaxWidth, FMaxHeight, FSettings);
}

TImagePreparer::TLoadChoice TImagePreparer::ChooseLoad(const std::optional<TFrameCost>& Cost) const {
  const int64_t whole = BudgetOf(Cost);
  if (!Cost || FBudget == kNoMemoryBudget || whole <= FBudget) return {1, whole};
  const int64_t encode = EncodeBytes(*Cost, FMaxWidth, FMaxHeight, FSettings);
  const auto fits = [&](size_t I) {
    const int64_t load = Cost->ReducedLoadBytes[I];
    return load > 0 && std::min(load, INT64_MAX / 4) + encode <= FBudget;
  };
  const auto choice = [&](size_t I) { return TLoadChoice{kLoadReductions[I], Cost->ReducedLoadBytes[I] + encode}; };
  // The largest reduction whose pixels still cover the cell at the run's
  // resolution: more would only be resampled away.
  const TFit fit = FitOf(*Cost, FMaxWidth, FMaxHeight, FSettings);
  for (size_t i = kLoadReductions.size(); i-- > 0;) {
    const int reduction = kLoadReductions[i];
    if (ReducedSide(Cost->Width, reduction) >= fit.Width && ReducedSide(Cost->Height, reduction) >= fit.Height) {
      if (fits(i)) return choice(i);
      break;
    }
  }
  // Where none covers it, or the one that does holds too much: the least
  // reduction that fits.
  for (size_t i = 0; i < kLoadReductions.size(); ++i)
    if (fits(i)) return choice(i);
  return {0, 0};
}

void TImagePreparer::ReleaseWork(TWorkBitmaps& Work) {
  Work.Loaded.FreeImage(true);
  Work.Fitted.FreeImage(true);
  if (Work.Reserved == 0) return;
  FUsed -= Work.Reserved;
  FWorkBytes -= Work.Reserved;
  Work.Reserved = 0;
  FWorkReady.notify_all();
}

bool TImagePreparer::Admit(std::unique_lock<std::mutex>& Lock, size_t Unit, int64_t Bytes, bool SameSize,
                           TWorkBitmaps& Work) {
  if (FBudget == kNoMemoryBudget) return !FStopping;
  // Storage of another size would be freed only once the new picture is
  // allocated, after the reader's own buffers: it goes now.
  if (!SameSize) ReleaseWork(Work);
  const auto take = [&](int64_t Add) {
    FUsed += Add;
    FWorkBytes += Add;
    Work.Reserved += Add;
  };
  if (Bytes <= Work.Reserved) {
    // Storage kept for a picture of the same size stays set aside whole: the
    // picture before may have held more than its header said.
    return !FStopping;
  }
  // Frames are let in in list order: a large one is not passed for ever by
  // the smaller ones behind it.
  const bool first = FWaiting.empty() || Unit < *FWaiting.begin();
  if (first && Bytes - Work.Reserved <= FBudget - FUsed) {
    take(Bytes - Work.Reserved);
    return !FStopping;
  }
  // While waiting, this thread holds nothing; the threads that keep storage
  // for later give it back (Claim) when woken.
  ReleaseWork(Work);
  FWaiting.insert(Unit);
  FWorkReady.notify_all();
  FWorkReady.wait(Lock, [&] {
    // A frame larger than what is free goes in when no other picture is in
    // work (finished JPEGs are not waited for: they leave with their pages).
    return FStopping || (*FWaiting.begin() == Unit && (Bytes <= FBudget - FUsed || FWorkBytes == 0));
  });
  FWaiting.erase(Unit);
  FWorkReady.notify_all();
  if (FStopping) return false;
  take(Bytes);
  return true;
}

void TImagePreparer::WorkerLoop() {
  TWorkBitmaps work;
  std::unique_lock lock(FLock);
  size_t unit = 0;
  size_t file = 0;
  int frame = 0;
  while (Claim(lock, work, unit, file, frame)) {
    lock.unlock();
    TFrameState state;
    const std::optional<TFrameCost> cost = CostOf(file, frame, state);
    lock.lock();
    const TLoadChoice choice = state.Oversized ? TLoadChoice{0, 0} : ChooseLoad(cost);
    if (FStopping) break;
    // A frame left out takes nothing.
    const bool sameSize = cost && choice.Reduction > 0 && !work.Loaded.IsEmpty() &&
                          work.Loaded.GetWidth() == ReducedSide(cost->Width, choice.Reduction) &&
                          work.Loaded.GetHeight() == ReducedSide(cost->Height, choice.Reduction);
    if (choice.Reduction > 0 && !Admit(lock, unit, choice.Bytes, sameSize, work)) break;
    if (choice.Reduction > 0) FInWork.insert(unit);
    lock.unlock();
    Prepare(unit, file, frame, cost, choice, work, state);
    lock.lock();
    if (FInWork.erase(unit) > 0) FWorkReady.notify_all();
    if (FOverdrawn == unit) {
      FOverdrawn = kNoUnit;
      // What it held past the budget's room is not kept for a next frame of
      // its size, which would then hold it beside the next overdrawn one.
      ReleaseWork(work);
    }
    TFrameState& done = FFiles[file].Frames[static_cast<size_t>(frame)];
    if (state.Jpeg && FBudget != kNoMemoryBudget) {
      // The JPEG waits for its page within the budget.
      state.JpegBytes = static_cast<int64_t>(state.Jpeg->size());
      FUsed += state.JpegBytes;
    }
    done = std::move(state);
    done.Done = true;
    FFrameDone.notify_all();
  }
  ReleaseWork(work);
}

TPreparedFile TImagePreparer::Take(size_t Index, size_t Count) {
  std::unique_lock lock(FLock);
  PlanThrough(Index);
  TFileState& state = FFiles[Index];
  const size_t first = static_cast<size_t>(state.Taken);
  const size_t frames = state.Frames.size();
  size_t end = Count == 0 ? frames : std::min(frames, first + Count);
  if (FWorkers.empty()) {
    // One frame at a time: the budget decides only how each is loaded.
    for (size_t frame = first; frame < end; ++frame) {
      if (StopAsked()) {
        end = frame;
        break;
      }
      TFrameState& part = state.Frames[frame];
      const int index = static_cast<int>(frame);
      const std::optional<TFrameCost> cost = CostOf(Index, index, part);
      const TLoadChoice choice = part.Oversized ? TLoadChoice{0, 0} : ChooseLoad(cost);
      Prepare(state.FirstUnit + frame, Index, index, cost, choice, *FOwnWork, part);
      part.Done = true;
    }
  } else {
    FTakeEnd = state.FirstUnit + end;
    FWorkReady.notify_all();
    // Stop is set from another thread, which cannot wake this one: it is
    // looked at while the frames are waited for.
    for (size_t done = first;;) {
      while (done < end && state.Frames[done].Done) ++done;
      if (done == end) break;
      if (HaltWhenAsked()) {
        end = done;
        break;
      }
      FFrameDone.wait_for(lock, std::chrono::milliseconds(20));
    }
  }
  TPreparedFile result;
  result.Plan = state.Plan;
  for (size_t frame = first; frame < end; ++frame) {
    TFrameState& part = state.Frames[frame];
    if (part.Jpeg) {
      result.Jpegs.push_back(std::move(*part.Jpeg));
      if (!part.Warning.empty()) result.Warnings.push_back(std::move(part.Warning));
    } else if (part.Oversized) {
      result.Oversized.push_back(*part.Oversized);
    } else {
      result.Problems.push_back(std::move(part.Problem));
    }
    FUsed -= part.JpegBytes;
    part = TFrameState{true, std::nullopt, {}, {}, std::nullopt, 0};
  }
  state.Taken = static_cast<int>(end);
  result.Taken = state.Taken;
  result.Done = end == frames;
  if (result.Done) {
    state.Frames = {};
  }
  FUnitsTaken += end - first;
  lock.unlock();
  FWorkReady.notify_all();
  return result;
}

}  // namespace folio::app
