// The image I/O component's asynchronous mode: several components load and
// save at once on worker threads, each component's operations in the order
// of the calls; WaitThreads, suspension and aborting. Run under
// ThreadSanitizer as well (see the report of this change).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "imaging/io/imageio.h"
#include "platform/Files.h"
#include "tests/imaging/codecs/JpegTestSupport.h"
#include "tests/imaging/io/PixelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {
namespace {

using folio::test::TTempDir;
using folio::test::Wide;

// Gives a test its temporary folder and JPEG inputs. The inputs come from cjpeg, so loads are not
// judged against the component's own output.
class ImageIOAsyncTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    REQUIRE_TOOL(kConvert);
  }

  // Index sets the size as well as the name: 60 + 7 * Index by 40 + 3 * Index pixels, so index 2
  // gives 74x46 and index 3 gives 81x49. Later tests rely on these widths.
  std::filesystem::path MakeJpeg(int Index) {
    const auto ppm = MakePhotoPpm(fDir, 60 + 7 * Index, 40 + 3 * Index, "photo" + std::to_string(Index) + ".ppm");
    const auto jpeg = fDir / ("photo" + std::to_string(Index) + ".jpg");
    MustRun("cjpeg -quality 90 " + Q(ppm) + " > " + Q(jpeg));
    return jpeg;
  }

  TTempDir fDir;
};

TEST_F(ImageIOAsyncTest, SeveralComponentsLoadAndSaveAtOnce) {
  constexpr int kImages = 4;
  std::vector<std::filesystem::path> inputs;
  for (int i = 0; i < kImages; ++i) inputs.push_back(MakeJpeg(i));
  // The bitmaps are declared before the components, so they are destroyed after them; a component
  // works on a bitmap it does not own. Holding both through unique_ptr keeps their addresses fixed
  // while the vectors grow.
  std::vector<std::unique_ptr<TPxBitmap>> bitmaps;
  std::vector<std::unique_ptr<TImageIO>> components;
  std::atomic<int> workerReports{0};
  std::atomic<int> callerReports{0};
  std::mutex seenLock;
  std::set<std::thread::id> workers;
  const std::thread::id caller = std::this_thread::get_id();
  for (int i = 0; i < kImages; ++i) {
    bitmaps.push_back(std::make_unique<TPxBitmap>());
    components.push_back(TImageIO::CreateFromBitmap(*bitmaps.back()));
    TImageIO& io = *components.back();
    io.SetAsyncMode(true);
    io.OnProgress = [&, component = &io](void*, int) {
      (component->IsInsideAsyncThread() ? workerReports : callerReports)++;
      const std::lock_guard lock(seenLock);
      workers.insert(std::this_thread::get_id());
    };
  }
  // Every call returns at once; each component then loads, then saves what it loaded.
  for (int i = 0; i < kImages; ++i) {
    components[static_cast<size_t>(i)]->LoadFromFile(NativePathToWide(inputs[static_cast<size_t>(i)].string()));
    // Set on the calling thread when the load may still be running. The save must use this value,
    // since identify is asked for quality 95 further down.
    components[static_cast<size_t>(i)]->Params().fJPEG_Quality = 95;
    components[static_cast<size_t>(i)]->SaveToFile(
        NativePathToWide((fDir / ("out" + std::to_string(i) + ".jpg")).string()));
  }
  for (auto& io : components) {
    // Passing false lets queued work finish instead of aborting it. Bitmaps and output files are
    // read after this wait, when no worker is writing them.
    io->WaitThreads(false);
    EXPECT_FALSE(io->AsyncRunning());
    EXPECT_EQ(io->ThreadsCount(), 0);
    EXPECT_FALSE(io->GetAborting());
  }
  for (int i = 0; i < kImages; ++i) {
    SCOPED_TRACE(i);
    const TNetpbm expected = DjpegDecode(inputs[static_cast<size_t>(i)]);
    EXPECT_EQ(bitmaps[static_cast<size_t>(i)]->GetWidth(), expected.Width);
    EXPECT_TRUE(PixelsAsNetpbm(*bitmaps[static_cast<size_t>(i)]) == expected.Pixels);
    const auto saved = fDir / ("out" + std::to_string(i) + ".jpg");
    EXPECT_EQ(MustRun(kIdentify + " -format '%wx%h %Q' " + Q(saved)),
              std::to_string(expected.Width) + "x" + std::to_string(expected.Height) + " 95");
  }
  EXPECT_GT(workerReports.load(), 0);
  EXPECT_EQ(callerReports.load(), 0) << "every operation ran on a worker";
  EXPECT_EQ(workers.count(caller), 0u);
  // Four loads and four saves need not give eight ids, because an id may be reused once its thread
  // has ended. Two different ids are enough to show more than one worker.
  EXPECT_GE(workers.size(), 2u);
}

TEST_F(ImageIOAsyncTest, SuspendedWorkersWaitAndAbortingSkipsThem) {
  const auto input = MakeJpeg(1);
  TPxBitmap bitmap;
  auto io = TImageIO::CreateFromBitmap(bitmap);
  io->SetAsyncMode(true);
  // Suspending comes before the loads so that both stay queued; otherwise the first could finish
  // before the count of 2 is checked.
  io->SuspendThreads();
  io->LoadFromFile(NativePathToWide(input.string()));
  io->LoadFromFile(NativePathToWide(input.string()));
  EXPECT_EQ(io->ThreadsCount(), 2);
  EXPECT_TRUE(io->AsyncRunning());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(bitmap.IsEmpty()) << "a suspended worker does not start";
  // Passing true aborts the queued loads, and the call must return although the threads are still
  // suspended. The abort flag stays set afterwards.
  io->WaitThreads(true);
  EXPECT_EQ(io->ThreadsCount(), 0);
  EXPECT_TRUE(io->GetAborting());
  EXPECT_TRUE(bitmap.IsEmpty()) << "aborted before they began";

  // Resumed, the same component works again.
  io->SuspendThreads();
  // The component still carries the abort flag of the earlier wait; a successful load must leave
  // it cleared.
  io->LoadFromFile(NativePathToWide(input.string()));
  io->ResumeThreads();
  io->WaitThreads(false);
  EXPECT_FALSE(io->GetAborting());
  EXPECT_FALSE(bitmap.IsEmpty());
}

TEST_F(ImageIOAsyncTest, AComponentWithItsOwnContainerWorksOnTheCallingThread) {
  const auto input = MakeJpeg(2);
  // Built without a caller's bitmap, so asynchronous mode does not move its load to a worker: the
  // picture is complete on return, 60 + 7 * 2 = 74 pixels wide, and no wait is needed.
  TImageIO io;
  io.SetAsyncMode(true);
  io.LoadFromFile(NativePathToWide(input.string()));
  EXPECT_EQ(io.ThreadsCount(), 0);
  EXPECT_FALSE(io.GetAborting());
  EXPECT_EQ(io.GetPxBitmap()->GetWidth(), 74);
}

// The component waits for its workers when it goes.
TEST_F(ImageIOAsyncTest, DestroyingTheComponentWaitsForItsWorkers) {
  const auto input = MakeJpeg(3);
  // Lives outside the inner block because the worker may write to it while the component is being
  // destroyed.
  TPxBitmap bitmap;
  {
    auto io = TImageIO::CreateFromBitmap(bitmap);
    io->SetAsyncMode(true);
    io->LoadFromFile(NativePathToWide(input.string()));
  }
  // No WaitThreads call came before, so a width of 60 + 7 * 3 = 81 shows that the destructor let
  // the load finish rather than aborting it.
  EXPECT_EQ(bitmap.GetWidth(), 81);
}

// The TIFF and camera raw entries are handed to a worker like every other
// entry (the TIFF entries answering -1 then), and the worker's load equals
// the one a component makes on the calling thread.
TEST_F(ImageIOAsyncTest, TiffAndCameraRawEntriesRunOnAWorker) {
  REQUIRE_TOOL("python3");
  const auto tiff = fDir / "photo.tif";
  MustRun(kConvert + " " + Q(MakePhotoPpm(fDir, 37, 23)) + " -compress lzw " + Q(tiff));
  const auto dng = fDir / "scene.dng";
  const auto script = folio::test::SourceDir() / "tests/imaging/codecs/make_dng.py";
  MustRun("python3 " + Q(script) + " " + Q(dng) + " 64 48");
  const std::string tiffBytes = folio::test::ReadFileBytes(tiff);
  const std::string dngBytes = folio::test::ReadFileBytes(dng);
  // The file entries ignore the stream. The RAW lambdas return -1 themselves, so the later
  // comparison with -1 tests the component's own answer for the TIFF entries alone.
  const struct {
    const char* Name;
    std::filesystem::path File;
    std::function<int(TImageIO&, folio::TStream&)> Load;
  } entries[] = {
      {"TIFF file", tiff, [&](TImageIO& io, folio::TStream&) { return io.LoadFromFileTIFF(Wide(tiff)); }},
      {"TIFF stream", tiff, [](TImageIO& io, folio::TStream& s) { return io.LoadFromStreamTIFF(s); }},
      {"RAW file", dng,
       [&](TImageIO& io, folio::TStream&) {
         io.LoadFromFileRAW(Wide(dng));
         return -1;
       }},
      {"RAW stream", dng,
       [](TImageIO& io, folio::TStream& s) {
         io.LoadFromStreamRAW(s);
         return -1;
       }},
  };
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.Name);
    const std::string& bytes = entry.File == tiff ? tiffBytes : dngBytes;
    TImageIO synchronous;
    folio::TMemoryStream synchronousStream(bytes);
    entry.Load(synchronous, synchronousStream);
    ASSERT_FALSE(synchronous.GetAborting());
    ASSERT_FALSE(synchronous.GetPxBitmap()->IsEmpty());
    // The stream and the bitmap are declared before the component, so they outlive it and the
    // worker that uses them.
    folio::TMemoryStream stream(bytes);
    TPxBitmap bitmap;
    auto io = TImageIO::CreateFromBitmap(bitmap);
    io->SetAsyncMode(true);
    io->SuspendThreads();
    EXPECT_EQ(entry.Load(*io, stream), -1);
    EXPECT_EQ(io->ThreadsCount(), 1);
    EXPECT_TRUE(bitmap.IsEmpty()) << "the load waits on its worker";
    io->ResumeThreads();
    io->WaitThreads(false);
    EXPECT_FALSE(io->GetAborting());
    EXPECT_EQ(bitmap.GetWidth(), synchronous.GetPxBitmap()->GetWidth());
    EXPECT_EQ(bitmap.GetHeight(), synchronous.GetPxBitmap()->GetHeight());
    // The used bytes of a row, rounded up to a whole byte so that padding stays out of the
    // comparison. A width of 37 gives 111 bytes at 24 bits and 5 bytes at 1 bit.
    const int pixelBytes = (bitmap.GetWidth() * bitmap.GetBitCount() + 7) / 8;
    EXPECT_TRUE(ReadRows(bitmap, pixelBytes) == ReadRows(*synchronous.GetPxBitmap(), pixelBytes));
  }
}

}  // namespace
}  // namespace folio::imaging::test
