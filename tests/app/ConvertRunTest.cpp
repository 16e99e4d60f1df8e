// bench/convert_run run as a user runs it: the shell leaves a quoted "~"
// alone, so the program itself reads a leading "~" of its profile, output
// and image arguments as the home folder, and a relative path from the
// working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

// A page size of 0 or below in the profile is none, as a missing one is:
// said with the profile's path, and no PDF, where pages of 28 points were made.
TEST(ConvertRun, APageSizeOfZeroOrBelowIsSaidAndMakesNoPdf) {
  REQUIRE_TOOL("/usr/bin/convert");
  TTempDir dir;
  const TRunResult made =
      RunCommand("/usr/bin/convert -size 40x30 xc:orange " + ShellQuote((dir / "a.jpg").string()), true);
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  const std::string shipped = ReadFileBytes(SourceDir() / "resources/default.xml");
  const struct {
    const char* Name;
    const char* Width;
    const char* Height;
    const char* Said;
  } cases[] = {
      {"sizes of 0", "0", "0", "its PageSizeCustWidth 0 and PageSizeCustHeight 0 are below the least page size"},
      {"a negative width", "-100", "200", "its PageSizeCustWidth -100 is below the least page size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string profile = shipped;
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"<PageSizePredefined>9</PageSizePredefined>", ""},
          {"<PageSizeCustWidth>209.975<", Cat("<PageSizeCustWidth>", c.Width, "<")},
          {"<PageSizeCustHeight>296.809<", Cat("<PageSizeCustHeight>", c.Height, "<")}}) {
      const size_t at = profile.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      profile.replace(at, from.size(), to);
    }
    const auto file = dir / "sized.xml", pdf = dir / "out.pdf";
    WriteFileBytes(file, profile);
    const TRunResult run = RunCommand(Cat(ShellQuote(FOLIO_CONVERT_RUN), " --threads 1 ", ShellQuote(file.string()),
                                          " ", ShellQuote(pdf.string()), " ", ShellQuote((dir / "a.jpg").string())),
                                      true);
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_NE(run.Output.find(Cat("convert_run: The profile \"", file.string(), "\" sets no page size: ")),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find(c.Said), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("convert_run: No page size is set. No PDF was written.\n"), std::string::npos)
        << run.Output;
    EXPECT_FALSE(std::filesystem::exists(pdf));
  }
}
#endif

}  // namespace
}  // namespace folio::test
