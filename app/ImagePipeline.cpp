#include "app/ImagePipeline.h"

#include <algorithm>
#include <exception>

#include "app/PageComposition.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/imageio.h"
#include "imaging/qt/qtmetafile.h"
#include "platform/SystemInfo.h"

namespace folio::app {
namespace {

// More frames than any real file holds; a bound on what a count read from
// a file may make the run keep track of.
constexpr int kMaxFramesPerFile = 100000;

}  // namespace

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

bool TImageLayerSource::LoadFrame(const std::u16string& Path, const TFilePlan& Plan, int Index,
                                  folio::imaging::TPxBitmap& Bitmap, std::string& Error) {
  using namespace folio::imaging;
  const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(Bitmap);
  // Metafiles are drawn by the image layer's Qt-facing player, on white.
  if (Plan.FileType == ioWMF || Plan.FileType == ioEMF) {
    UseQtMetafilePlayer();
    io->SetBackground(0xFFFFFF);
  }
  // A file that cannot be opened raises; like one that cannot be decoded,
  // it contributes nothing.
  bool failed = false;
  try {
    switch (Plan.Entry) {
      case TFrameEntry::Whole:
        io->LoadFromFile(Path);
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
    Error = "the file cannot be read as an image";
    return false;
  }
  return true;
}

// ------------------------------------------------------------- the preparer

TImagePreparer::TImagePreparer(TImageSource& Source, const ConversionSettings& Settings, int Threads)
    : FSource(Source), FSettings(Settings), FFiles(Settings.ImagePaths.size()) {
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
    const size_t workers = std::min<size_t>(static_cast<size_t>(threads), std::max<size_t>(FFiles.size(), 1));
    for (size_t i = 0; i < workers; ++i) FWorkers.emplace_back([this] { WorkerLoop(); });
  }
}

TImagePreparer::~TImagePreparer() {
  {
    std::lock_guard lock(FLock);
    FStopping = true;
  }
  FWorkReady.notify_all();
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
    state.Plan.Frames = std::clamp(state.Plan.Frames, 1, kMaxFramesPerFile);
    if (state.Plan.Frames == 1) state.Plan.Entry = TFrameEntry::Whole;
    state.Planned = true;
    state.FirstUnit = FUnitsPlanned;
    state.Pending = state.Plan.Frames;
    state.Jpegs.resize(static_cast<size_t>(state.Plan.Frames));
    state.Problems.resize(static_cast<size_t>(state.Plan.Frames));
    FUnitsPlanned += static_cast<size_t>(state.Plan.Frames);
  }
}

void TImagePreparer::Prepare(size_t File, int Frame, TWorkBitmaps& Work, std::optional<std::string>& Jpeg,
                             std::string& Problem) {
  try {
    std::string error;
    if (!FSource.LoadFrame(FSettings.ImagePaths[File], FFiles[File].Plan, Frame, Work.Loaded, error)) {
      Problem = error.empty() ? "the file cannot be read as an image" : error;
      return;
    }
    std::string jpeg;
    if (EncodeCellImage(Work.Loaded, Work.Fitted, FMaxWidth, FMaxHeight, FSettings, jpeg, error)) {
      Jpeg = std::move(jpeg);
    } else {
      Problem = error;
    }
  } catch (const std::exception& e) {
    Problem = e.what();
  } catch (...) {
    Problem = "the image cannot be prepared";
  }
}

bool TImagePreparer::Claim(std::unique_lock<std::mutex>& Lock, size_t& File, int& Frame) {
  for (;;) {
    if (FStopping || FNextFile >= FFiles.size()) return false;
    PlanThrough(FNextFile);
    // Work ahead of the pages by a bounded number of images, except for the
    // file the pages wait for, which must be completed whatever its size.
    if (FNextUnit < FUnitsTaken + FWindow || FNextFile <= FTaking) {
      File = FNextFile;
      Frame = FNextFrame;
      ++FNextUnit;
      if (++FNextFrame >= FFiles[FNextFile].Plan.Frames) {
        ++FNextFile;
        FNextFrame = 0;
      }
      return true;
    }
    FWorkReady.wait(Lock);
  }
}

void TImagePreparer::WorkerLoop() {
  TWorkBitmaps work;
  std::unique_lock lock(FLock);
  size_t file = 0;
  int frame = 0;
  while (Claim(lock, file, frame)) {
    lock.unlock();
    std::optional<std::string> jpeg;
    std::string problem;
    Prepare(file, frame, work, jpeg, problem);
    lock.lock();
    TFileState& state = FFiles[file];
    state.Jpegs[static_cast<size_t>(frame)] = std::move(jpeg);
    state.Problems[static_cast<size_t>(frame)] = std::move(problem);
    if (--state.Pending == 0) FFileDone.notify_all();
  }
}

TPreparedFile TImagePreparer::Take(size_t Index) {
  std::unique_lock lock(FLock);
  FTaking = Index;
  if (FWorkers.empty()) {
    PlanThrough(Index);
    TFileState& state = FFiles[Index];
    for (int frame = 0; frame < state.Plan.Frames; ++frame)
      Prepare(Index, frame, *FOwnWork, state.Jpegs[static_cast<size_t>(frame)],
              state.Problems[static_cast<size_t>(frame)]);
    state.Pending = 0;
  } else {
    FWorkReady.notify_all();
    FFileDone.wait(lock, [&] { return FFiles[Index].Planned && FFiles[Index].Pending == 0; });
  }
  TFileState& state = FFiles[Index];
  TPreparedFile result;
  result.Plan = state.Plan;
  for (size_t frame = 0; frame < state.Jpegs.size(); ++frame) {
    if (state.Jpegs[frame]) {
      result.Jpegs.push_back(std::move(*state.Jpegs[frame]));
    } else {
      result.Problems.push_back(std::move(state.Problems[frame]));
    }
  }
  state.Jpegs = {};
  state.Problems = {};
  FUnitsTaken += static_cast<size_t>(state.Plan.Frames);
  FTaking = Index + 1;
  lock.unlock();
  FWorkReady.notify_all();
  return result;
}

}  // namespace folio::app
