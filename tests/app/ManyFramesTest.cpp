// Sound files of many frames as users have them (faxes of hundreds of
// pages, long animations of small changes), split into their frames under
// a small budget: every frame is placed, however many the file holds; each
// is bounded by what it holds itself, not by a share of its file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/ConversionRun.h"
#include "platform/DateTime.h"
#include "tests/support/TestSupport.h"

using namespace folio::app;
using folio::test::Cat;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::Wide;

namespace {

constexpr int kFrames = 300;
constexpr int64_t kSmallBudget = int64_t{32} << 20;

// Runs Command in Dir; fails the test when it fails.
void Run(const TTempDir& Dir, const std::string& Command) {
  const auto run = RunCommand("cd " + ShellQuote(Dir.Path().string()) + " && " + Command, true);
  ASSERT_EQ(run.ExitCode, 0) << Command << "\n" << run.Output;
}

// A fax of kFrames Group 4 pages of 700 x 1000 (7 x 10 inches at 100 dpi:
// its cell holds them unresampled), three pages of a letter's few lines
// over and over, or blank ones.
void MakeFax(const TTempDir& Dir, const std::filesystem::path& File, bool Blank) {
  std::string pages;
  for (int i = 0; i < 3; ++i) {
    const std::string page = Cat("page", std::to_string(i), ".tif");
    const std::string text = Blank ? std::string()
                                   : Cat(" -pointsize 12 -annotate +100+150 'Dear customer ", std::to_string(i),
                                         ",\\n\\nthe invoice 4711-", std::to_string(i),
                                         " was paid on time.\\nThe balance of the account is zero.\\n\\nYours "
                                         "sincerely,\\nThe accounts department'");
    Run(Dir,
        Cat("convert -density 100 -size 700x1000 xc:white -fill black", text, " -monochrome -compress Group4 ", page));
    pages += " " + page;
  }
  std::string all;
  for (int i = 0; i < kFrames / 3; ++i) all += pages;
  Run(Dir, "tiffcp" + all + " " + ShellQuote(File.string()));
}

// An animation of kFrames frames on a 400 x 400 screen: a picture, then a
// dot moving over it.
void MakeAnimation(const TTempDir& Dir, const std::filesystem::path& File) {
  Run(Dir, "convert -size 400x400 xc:white -fill navy -draw 'rectangle 50,50 350,350' first.gif");
  Run(Dir, "convert -size 12x12 xc:white -fill orange -draw 'circle 6,6 6,1' dot.gif");
  std::string frames;
  for (int i = 1; i < kFrames; ++i)
    frames += Cat(" --position ", std::to_string(i * 37 % 388), ",", std::to_string(i * 53 % 388), " dot.gif");
  Run(Dir,
      "gifsicle -l --logical-screen 400x400 --disposal none first.gif" + frames + " > " + ShellQuote(File.string()));
}

struct TManyFramesCase {
  const char* Name;
  const char* File;
  std::function<void(const TTempDir&, const std::filesystem::path&)> Make;
};
void PrintTo(const TManyFramesCase& c, std::ostream* os) { *os << c.Name; }

class ManyFrames : public ::testing::TestWithParam<TManyFramesCase> {};

TEST_P(ManyFrames, EveryFrameOfASoundFileIsPlacedUnderASmallBudget) {
  for (const char* tool : {"convert", "tiffcp", "gifsicle", "pdfinfo"}) REQUIRE_TOOL(tool);
  const TManyFramesCase& c = GetParam();
  TTempDir dir;
  const auto file = dir / c.File;
  c.Make(dir, file);
  ConversionSettings s;
  s.OutputMode = TOutputMode::SinglePDF;
  s.SavePath = Wide(dir / "out.pdf");
  s.FileExistMode = efmOverwrite;
  s.PageUnit = uiInch;
  s.PageWidth = 8.27;
  s.PageHeight = 11.69;
  s.SplitFrames = true;
  s.ImagePaths = {Wide(file)};
  TPDFLibrary lib;
  TAppServices services;
  services.Clock = folio::NowLocal;
  TRunOptions options;
  options.Threads = 4;
  options.MemoryBudget = kSmallBudget;
  const TConversionReport report = CreatePDFDocument(s, lib, services, options);
  ASSERT_EQ(report.WrittenFiles.size(), 1u);
  EXPECT_EQ(report.FailedImages, 0);
  EXPECT_TRUE(report.OversizedImages.empty());
  EXPECT_FALSE(SummarizeRun(report, s));
  // poppler reads every page without a complaint.
  const auto info = RunCommand("pdfinfo " + ShellQuote((dir / "out.pdf").string()), true);
  EXPECT_EQ(info.ExitCode, 0);
  EXPECT_EQ(info.Output.find("Error"), std::string::npos) << info.Output;
  EXPECT_EQ(folio::test::PdfinfoField(info.Output, "Pages"), std::to_string(kFrames));
}

INSTANTIATE_TEST_SUITE_P(
    SoundFiles, ManyFrames,
    ::testing::Values(
        TManyFramesCase{"a fax of short letters", "letters.tif",
                        [](const TTempDir& Dir, const std::filesystem::path& P) { MakeFax(Dir, P, false); }},
        TManyFramesCase{"a fax of blank pages", "blank.tif",
                        [](const TTempDir& Dir, const std::filesystem::path& P) { MakeFax(Dir, P, true); }},
        TManyFramesCase{"an animation of small changes", "moving.gif",
                        [](const TTempDir& Dir, const std::filesystem::path& P) { MakeAnimation(Dir, P); }}));

}  // namespace
