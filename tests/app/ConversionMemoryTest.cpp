// The memory of a long list: a run through the real engine whose heap does
// not grow with the pages already made, and whose file holds every page.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "app/ConversionRun.h"
#include "pdf/core/TextStrings.h"
#include "platform/DateTime.h"
#include "tests/app/support/RecordingEngine.h"
#include "tests/support/HeapInUse.h"
#include "tests/support/TestSupport.h"

using namespace folio::app;
using folio::test::Cat;
using folio::test::HeapInUse;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;

namespace {

// Made-up pictures that note the heap when the picture numbered Early and
// the one numbered Late are loaded.
class TSampledSource : public folio::test::TFakeImageSource {
public:
  TSampledSource(std::u16string EarlyPath, std::u16string LatePath)
      : FEarlyPath(std::move(EarlyPath)), FLatePath(std::move(LatePath)) {}

  bool LoadFrame(const std::u16string& Path, const TFilePlan& Plan, int Index, folio::imaging::TPxBitmap& Bitmap,
                 std::string& Error) override {
    if (Path == FEarlyPath) Early = HeapInUse();
    if (Path == FLatePath) Late = HeapInUse();
    return TFakeImageSource::LoadFrame(Path, Plan, Index, Bitmap, Error);
  }

  std::atomic<size_t> Early = 0;
  std::atomic<size_t> Late = 0;

private:
  const std::u16string FEarlyPath;
  const std::u16string FLatePath;
};

// A finished page leaves the records of its objects in the object table,
// its entry in the page list and its references in memory, about 0.9 KB with
// this measure; kept whole (its dictionary, content stream and image) it
// holds 6 KB, and the sizes and key names that setting it up replaced added
// 1.7 KB more.
TEST(ConversionMemory, TheHeapDoesNotGrowWithThePagesMade) {
  constexpr int kPages = 600;
  constexpr int kEarly = 100;
  constexpr int kLate = 500;
  TTempDir dir;
  const auto name = [&](int Index) {
    return folio::pdf::UTF8ToWide((dir / Cat("p", std::to_string(Index), ".jpg")).string());
  };
  TSampledSource source(name(kEarly), name(kLate));
  ConversionSettings s;
  s.OutputMode = TOutputMode::SinglePDF;
  s.SavePath = folio::pdf::UTF8ToWide((dir / "out.pdf").string());
  s.FileExistMode = efmOverwrite;
  s.PageUnit = uiInch;
  s.PageWidth = 8.27;
  s.PageHeight = 11.69;
  for (int i = 0; i < kPages; ++i) {
    source.Add(name(i), {64, 48});
    s.ImagePaths.push_back(name(i));
  }
  TPDFLibrary lib;
  TAppServices services;
  services.Clock = folio::NowLocal;
  TRunOptions options;
  options.Threads = 1;
  options.Images = &source;
  const TConversionReport report = CreatePDFDocument(s, lib, services, options);
  ASSERT_EQ(report.WrittenFiles.size(), 1u);
  ASSERT_GT(source.Early.load(), 0u);
  const double perPage =
      (static_cast<double>(source.Late.load()) - static_cast<double>(source.Early.load())) / (kLate - kEarly);
  EXPECT_LT(perPage, 1200.0) << "bytes kept per page";

  const std::string path = ShellQuote((dir / "out.pdf").string());
  const auto check = RunCommand("qpdf --check " + path, true);
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
  EXPECT_NE(RunCommand("pdfinfo " + path).Output.find(Cat("Pages:           ", std::to_string(kPages))),
            std::string::npos);
  const std::string images = RunCommand("pdfimages -list " + path).Output;
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), kPages + 2);
}

}  // namespace
