// Placed JPEG data of the spool threshold or more wait in the document's
// spool file instead of memory: the saved file and the stream's data are
// the same as without the spool, and the file is private to the document
// and goes away with it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pdf/content/Image.h"
#include "platform/Files.h"
#include "tests/pdf/core/PageTreeFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {
namespace {

using folio::test::ReadFileBytes;
using folio::test::TTempDir;

// TMPDIR names Folder while the object lives.
class TTempFolderSetting {
public:
  explicit TTempFolderSetting(const std::filesystem::path& Folder) {
    if (const char* old = std::getenv("TMPDIR")) FOld = old;
    ::setenv("TMPDIR", Folder.string().c_str(), 1);
  }
  ~TTempFolderSetting() {
    if (FOld) {
      ::setenv("TMPDIR", FOld->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  TTempFolderSetting(const TTempFolderSetting&) = delete;
  TTempFolderSetting& operator=(const TTempFolderSetting&) = delete;

private:
  std::optional<std::string> FOld;
};

// A JPEG of noisy colour clouds made by ImageMagick, Width x Height.
std::string MakeJPEG(const TTempDir& Dir, const std::string& Name, int Width, int Height) {
  const std::string path = (Dir / Name).string();
  const std::string command = "convert -seed 3 -size " + std::to_string(Width) + "x" + std::to_string(Height) +
                              " plasma:fractal +noise Gaussian -quality 95 " + ShellQuote(path);
  const auto result = RunCommand(command, true);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  return ReadFileBytes(path);
}

TPDFStream* ImageStream(const TPDFImage& Image) { return dynamic_cast<TPDFStream*>(Image.IndRef()->Obj()); }

// The open files of this process that lie in Folder.
std::vector<std::string> OpenFilesIn(const std::filesystem::path& Folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with(Folder.string() + "/")) found.push_back(entry.path().string());
  }
  return found;
}

TEST(ImageSpool, SavedBytesAreTheSameWithAndWithoutTheSpool) {
  REQUIRE_TOOL("convert");
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfimages");
  TTempDir dir;
  TTempDir spoolFolder;
  const TTempFolderSetting setting(spoolFolder.Path());
  const std::string large = MakeJPEG(dir, "large.jpg", 400, 300);
  const std::string small = MakeJPEG(dir, "small.jpg", 40, 30);
  ASSERT_GE(large.size(), 64u * 1024) << "the large fixture is under the default threshold";
  ASSERT_LT(small.size(), 64u * 1024);

  TPageDoc d;
  d.Blank();
  d.Doc.PageTree()->NewPages(1, 1, 300, 200);
  folio::TMemoryStream largeData(large), smallData(small);
  TPDFImage* largeImage = d.Doc.NewImageFromStream(largeData, 0, 0);
  TPDFImage* smallImage = d.Doc.NewImageFromStream(smallData, 0, 0);
  ASSERT_TRUE(largeImage && smallImage);
  for (TPDFImage* image : {largeImage, smallImage}) {
    d.Tree().SetPage(image == largeImage ? 1 : 2);
    d.Tree().UseImage(*image);
    d.Writer().Draw("q 300 0 0 200 0 0 cm /" + image->Name() + " Do Q");
  }
  TPDFStream* largeStream = ImageStream(*largeImage);
  EXPECT_TRUE(largeStream->Spooled());
  // A long list of photos holds none of them in memory until the save.
  EXPECT_LT(largeStream->MemoryHeld(), 1024u) << "the spooled data still take their memory";
  EXPECT_FALSE(ImageStream(*smallImage)->Spooled()) << "data under the threshold stay in memory";

  const std::string spooledPath = d.Save(dir, "spooled.pdf");
  EXPECT_TRUE(largeStream->Spooled()) << "saving must not bring the data back into memory";
  EXPECT_LT(largeStream->MemoryHeld(), 1024u);
  // Reading the data brings back exactly the JPEG, in memory from then on.
  EXPECT_TRUE(largeStream->Data() == large);
  EXPECT_FALSE(largeStream->Spooled());
  EXPECT_TRUE(largeStream->Stream() == large);
  const std::string inMemoryPath = d.Save(dir, "in-memory.pdf");
  const std::string spooled = ReadFileBytes(spooledPath);
  ASSERT_GT(spooled.size(), large.size());
  EXPECT_TRUE(spooled == ReadFileBytes(inMemoryPath)) << "the spool changed the saved file";

  ExpectQpdfClean(spooledPath);
  const auto extracted =
      RunCommand("pdfimages -j " + ShellQuote(spooledPath) + " " + ShellQuote((dir / "out").string()));
  EXPECT_EQ(extracted.ExitCode, 0);
  EXPECT_TRUE(ReadFileBytes(dir / "out-000.jpg") == large);
  EXPECT_TRUE(ReadFileBytes(dir / "out-001.jpg") == small);
}

TEST(ImageSpool, TheSpoolFileIsPrivateAndGoesWithTheDocument) {
  REQUIRE_TOOL("convert");
  TTempDir dir;
  TTempDir spoolFolder;
  const TTempFolderSetting setting(spoolFolder.Path());
  const std::string jpeg = MakeJPEG(dir, "photo.jpg", 40, 30);
  {
    TPageDoc d;
    d.Blank();
    d.Doc.Structure()->SpoolThreshold = 1;
    folio::TMemoryStream data(jpeg);
    TPDFImage* image = d.Doc.NewImageFromStream(data, 0, 0);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(ImageStream(*image)->Spooled());
    const std::vector<std::string> open = OpenFilesIn(spoolFolder.Path());
    ASSERT_EQ(open.size(), 1u) << "one spool file per document, in the temporary folder";
    struct stat st {};
    ASSERT_EQ(::stat(open.front().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, static_cast<off_t>(jpeg.size()));
    // No name others could open or replace.
    EXPECT_TRUE(std::filesystem::is_empty(spoolFolder.Path()));

    // A second image goes to the same file.
    folio::TMemoryStream again(jpeg);
    ASSERT_NE(d.Doc.NewImageFromStream(again, 0, 0), nullptr);
    EXPECT_EQ(OpenFilesIn(spoolFolder.Path()).size(), 1u);
  }
  EXPECT_TRUE(OpenFilesIn(spoolFolder.Path()).empty()) << "the spool outlived its document";
  EXPECT_TRUE(std::filesystem::is_empty(spoolFolder.Path()));
}

}  // namespace
}  // namespace folio::pdf::test
