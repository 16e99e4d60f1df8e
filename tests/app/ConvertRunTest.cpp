// bench/convert_run run as a user runs it: the shell leaves a quoted "~"
// alone, so the program itself reads a leading "~" of its profile, output
// and image arguments as the home folder, and a relative path from the
// working folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/support/ShippedProfile.h"
#include "tests/support/TestSupport.h"

namespace folio::test {
namespace {

#ifdef FOLIO_CONVERT_RUN
TEST(ConvertRun, ReadsAHomeFolderTildeInEachArgumentAndRelativePathsFromTheWorkingFolder) {
  REQUIRE_TOOL("/usr/bin/convert");
  REQUIRE_TOOL("pdfinfo");
  TTempDir dir;
  const std::filesystem::path home = dir / "home", work = dir / "work";
  std::filesystem::create_directories(home / "pics");
  std::filesystem::create_directories(work);
  const std::string profile = ReadFileBytes(SourceDir() / "resources/default.xml");
  WriteFileBytes(home / "profile.xml", profile);
  WriteFileBytes(work / "here.xml", profile);
  const TRunResult made =
      RunCommand("/usr/bin/convert -size 40x30 xc:orange " + ShellQuote((home / "pics/a.jpg").string()), true);
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  std::filesystem::copy_file(home / "pics/a.jpg", work / "here.jpg");

  const std::string absoluteProfile = (home / "profile.xml").string();
  const std::string absoluteImage = (home / "pics/a.jpg").string();
  const struct {
    const char* Name;
    std::string Profile, Out, Image;
    std::filesystem::path Written;
    std::string Said;  // after "written: "
  } cases[] = {
      {"every argument from the home folder", "~/profile.xml", "~/all.pdf", "~/pics/a.jpg", home / "all.pdf",
       (home / "all.pdf").string()},
      {"the profile", "~/profile.xml", (home / "profile.pdf").string(), absoluteImage, home / "profile.pdf",
       (home / "profile.pdf").string()},
      {"the output", absoluteProfile, "~/out.pdf", absoluteImage, home / "out.pdf", (home / "out.pdf").string()},
      {"the image", absoluteProfile, (home / "image.pdf").string(), "~/pics/a.jpg", home / "image.pdf",
       (home / "image.pdf").string()},
      // Named as given.
      {"relative paths", "here.xml", "here.pdf", "here.jpg", work / "here.pdf", "here.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRunResult run = RunCommand("cd " + ShellQuote(work.string()) + " && HOME=" + ShellQuote(home.string()) +
                                          " " + ShellQuote(FOLIO_CONVERT_RUN) + " --threads 1 " +
                                          ShellQuote(c.Profile) + " " + ShellQuote(c.Out) + " " + ShellQuote(c.Image),
                                      true);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("written: " + c.Said + "\n"), std::string::npos) << run.Output;
    const TRunResult info = RunCommand("pdfinfo " + ShellQuote(c.Written.string()));
    EXPECT_EQ(PdfinfoField(info.Output, "Pages"), "1") << info.Output;
  }
  // Nothing went to a folder named "~" in the working folder.
  EXPECT_EQ(FolderNames(work), (std::set<std::string>{"here.jpg", "here.pdf", "here.xml"}));
}

// A page size that is none is said with the profile's path, and no PDF is
// made: sides of 0 or below without a paper, where pages of 28 points were
// made; in custom mode a side below the least or no number, whatever paper
// is stored, where the paper's A4 (or one side of each) was taken; sizes
// without a unit, where they were read as inches and capped at 44. In
// predefined mode the paper stands.
TEST(ConvertRun, APageSizeThatIsNoneIsSaidAndMakesNoPdf) {
  REQUIRE_TOOL("/usr/bin/convert");
  REQUIRE_TOOL("pdfinfo");
  TTempDir dir;
  const TRunResult made =
      RunCommand("/usr/bin/convert -size 40x30 xc:orange " + ShellQuote((dir / "a.jpg").string()), true);
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  const TProfileEdit noPaper{"<PageSizePredefined>9</PageSizePredefined>", ""};
  const TProfileEdit custom{"<PageSizeMode>0<", "<PageSizeMode>1<"};
  const auto width = [](const char* Width) {
    return TProfileEdit{"<PageSizeCustWidth>209.975<", Cat("<PageSizeCustWidth>", Width, "<")};
  };
  const auto height = [](const char* Height) {
    return TProfileEdit{"<PageSizeCustHeight>296.809<", Cat("<PageSizeCustHeight>", Height, "<")};
  };
  const std::string customLow = "its PageSizeMode asks for a custom size and its ";
  const struct {
    const char* Name;
    std::vector<TProfileEdit> Edits;
    std::string Said;     // after "sets no page size: "; empty: an A4 PDF is made
    bool Inches = false;  // that A4 in inches, as the paper list holds it, not in millimetres
  } cases[] = {
      {"sizes of 0 without a paper",
       {noPaper, width("0"), height("0")},
       "its PageSetting gives no PageSizePredefined paper and its PageSizeCustWidth 0 and PageSizeCustHeight 0 are "
       "below the least page size (9.9021 mm)"},
      {"a negative width without a paper",
       {noPaper, width("-100"), height("200")},
       "its PageSetting gives no PageSizePredefined paper and its PageSizeCustWidth -100 is below the least page "
       "size (9.9021 mm)"},
      {"custom, a width of 0 beside A4",
       {custom, width("0")},
       customLow + "PageSizeCustWidth 0 is below the least page size (9.9021 mm)"},
      {"custom, a negative width beside A4",
       {custom, width("-100")},
       customLow + "PageSizeCustWidth -100 is below the least page size (9.9021 mm)"},
      {"custom, a width that is no number beside A4",
       {custom, width("abc")},
       customLow + "PageSizeCustWidth \"abc\" is not a number"},
      {"custom, a width with its unit beside A4",
       {custom, width("150mm")},
       customLow + "PageSizeCustWidth \"150mm\" is not a number"},
      {"custom, 100 x 0 beside A4",
       {custom, width("100"), height("0")},
       customLow + "PageSizeCustHeight 0 is below the least page size (9.9021 mm)"},
      // Without a unit, the paper gives the size; custom sides are in no unit.
      {"no unit", {{"<PageSizeUnit>2</PageSizeUnit>", ""}}, "", true},
      {"custom without a unit",
       {custom, {"<PageSizeUnit>2</PageSizeUnit>", ""}},
       "its PageSetting gives no PageSizeUnit"},
      {"custom, a width of 0 without a unit",
       {custom, width("0"), {"<PageSizeUnit>2</PageSizeUnit>", ""}},
       customLow + "PageSizeCustWidth 0 is below the least page size (0.39 inch), and no PageSizeUnit"},
      {"predefined, a width of 0 beside A4", {width("0")}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> missing;
    const std::string profile = EditedProfile(ShippedProfile(), c.Edits, &missing);
    ASSERT_TRUE(missing.empty()) << missing.front();
    const auto file = dir / "sized.xml", pdf = dir / "out.pdf";
    std::filesystem::remove(pdf);
    WriteFileBytes(file, profile);
    const TRunResult run = RunCommand(Cat(ShellQuote(FOLIO_CONVERT_RUN), " --threads 1 ", ShellQuote(file.string()),
                                          " ", ShellQuote(pdf.string()), " ", ShellQuote((dir / "a.jpg").string())),
                                      true);
    if (c.Said.empty()) {
      EXPECT_EQ(run.ExitCode, 0) << run.Output;
      // A4 in millimetres: 209.9753 x 296.8091, at 25.4 mm an inch in the
      // engine; in inches: 8.27 x 11.69.
      const std::string info = RunCommand("pdfinfo " + ShellQuote(pdf.string())).Output;
      const size_t at = info.find("Page size:");
      double pageWidth = 0, pageHeight = 0;
      ASSERT_NE(at, std::string::npos) << info;
      ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &pageWidth, &pageHeight), 2) << info;
      EXPECT_NEAR(pageWidth, c.Inches ? 8.27 * 72 : 209.9753 / 25.4 * 72, 0.01);
      EXPECT_NEAR(pageHeight, c.Inches ? 11.69 * 72 : 296.8091 / 25.4 * 72, 0.01);
      continue;
    }
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_NE(run.Output.find(Cat("convert_run: The profile \"", file.string(), "\" sets no page size: ", c.Said,
                                  ". Create PDF can make no PDF until the profile sets it.\n")),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("convert_run: No page size is set. No PDF was written.\n"), std::string::npos)
        << run.Output;
    EXPECT_FALSE(std::filesystem::exists(pdf));
  }
}
#endif

}  // namespace
}  // namespace folio::test
