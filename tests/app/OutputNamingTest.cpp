// Output names, the existing-file modes and the folders around a run.
#include <gtest/gtest.h>

#include "app/OutputNaming.h"
#include "pdf/core/TextStrings.h"
#include "tests/support/TestSupport.h"

using namespace folio::app;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

namespace {

using folio::test::Wide;

// Services with a fixed clock (5 March 2024, 14:07:09) and a recorded
// overwrite question.
struct TFixedServices {
  explicit TFixedServices(const TTempDir& Dir, bool Answer = false) {
    folio::TDateTimeParts parts;
    parts.Year = 2024, parts.Month = 3, parts.Day = 5, parts.Hour = 14, parts.Minute = 7, parts.Second = 9;
    folio::TryEncodeDateTime(parts, Now);
    Services.DocumentsFolder = Wide(Dir / "Documents");
    Services.Clock = [this] { return Now; };
    Services.ConfirmOverwrite = [this, Answer](const std::u16string& Text, const std::u16string& Caption) {
      Questions.push_back(Caption + u": " + Text);
      return Answer;
    };
  }
  folio::TDateTime Now = 0;
  TAppServices Services;
  std::vector<std::u16string> Questions;
};

ConversionSettings WithSavePath(const std::filesystem::path& Path, TOutputMode Mode, int ExistMode) {
  ConversionSettings s;
  s.SavePath = Wide(Path);
  s.OutputMode = Mode;
  s.FileExistMode = ExistMode;
  return s;
}

}  // namespace

TEST(OutputNaming, AnExistingFolderGetsTimeStampedNames) {
  TTempDir dir;
  TFixedServices fixed(dir);
  const ConversionSettings s = WithSavePath(dir.Path(), TOutputMode::SinglePDF, efmOverwrite);
  const std::u16string first = ResolveOutputFileName(s, fixed.Services);
  EXPECT_EQ(first, Wide(dir / "20240305140709.pdf"));
  WriteFileBytes(dir / "20240305140709.pdf", "x");
  // Two runs within the same second.
  EXPECT_EQ(ResolveOutputFileName(s, fixed.Services), Wide(dir / "20240305140709_1.pdf"));
  // A trailing delimiter is not doubled.
  ConversionSettings slash = s;
  slash.SavePath += u'/';
  EXPECT_EQ(ResolveOutputFileName(slash, fixed.Services), Wide(dir / "20240305140709_1.pdf"));
  EXPECT_TRUE(fixed.Questions.empty());
}

TEST(OutputNaming, TheExistingFileModes) {
  TTempDir dir;
  std::filesystem::create_directory(dir / "out");
  const auto existing = dir / "out" / "book.pdf";
  WriteFileBytes(existing, "old");
  WriteFileBytes(dir / "out" / "20240305140709.pdf", "taken");

  TFixedServices fixed(dir);
  EXPECT_EQ(ResolveOutputFileName(WithSavePath(existing, TOutputMode::SinglePDF, efmOverwrite), fixed.Services),
            Wide(existing));
  // Mode 1 puts the time-stamped file beside the existing one.
  EXPECT_EQ(ResolveOutputFileName(WithSavePath(existing, TOutputMode::SinglePDF, efmDefaultName), fixed.Services),
            Wide(dir / "out" / "20240305140709_1.pdf"));
  EXPECT_EQ(ResolveOutputFileName(WithSavePath(existing, TOutputMode::SinglePDF, efmNone), fixed.Services), u"");
  EXPECT_TRUE(fixed.Questions.empty());

  // Mode 2 asks; No gives no name, Yes the file itself.
  EXPECT_EQ(ResolveOutputFileName(WithSavePath(existing, TOutputMode::SinglePDF, efmConfirm), fixed.Services), u"");
  ASSERT_EQ(fixed.Questions.size(), 1u);
  EXPECT_EQ(fixed.Questions[0],
            u"Save file: File \"" + Wide(existing) + u"\" already exists. Do you want to overwrite this file?");
  TFixedServices yes(dir, true);
  EXPECT_EQ(ResolveOutputFileName(WithSavePath(existing, TOutputMode::SinglePDF, efmConfirm), yes.Services),
            Wide(existing));
}

TEST(OutputNaming, APerImageRunNeverWritesOverItsOwnFiles) {
  TTempDir dir;
  const auto existing = dir / "page.pdf";
  WriteFileBytes(existing, "old");
  TFixedServices fixed(dir, true);
  for (const int mode : {efmOverwrite, efmConfirm}) {
    const ConversionSettings s = WithSavePath(existing, TOutputMode::PerImage, mode);
    const std::set<std::u16string> own{Wide(existing)};
    EXPECT_EQ(ResolveOutputFileName(s, fixed.Services, own), Wide(dir / "page_1.pdf"));
  }
  // Nothing is asked about a file the run wrote itself.
  EXPECT_TRUE(fixed.Questions.empty());
}

TEST(OutputNaming, PathsThatNameNothingYet) {
  TTempDir dir;
  TFixedServices fixed(dir);
  const std::u16string fallback = Wide(dir / "Documents" / "Ostrivane" / "20240305140709.pdf");
  // A file name chosen for one PDF stays a file name.
  EXPECT_EQ(ResolveOutputFileName(WithSavePath(dir / "new" / "Book.PDF", TOutputMode::SinglePDF, 0), fixed.Services),
            Wide(dir / "new" / "Book.PDF"));
  EXPECT_EQ(ResolveOutputFileName(WithSavePath(dir / "new" / "Book.pdf", TOutputMode::PerImage, 0), fixed.Services),
            fallback);
  EXPECT_EQ(ResolveOutputFileName(WithSavePath(dir / "folder", TOutputMode::SinglePDF, 0), fixed.Services), fallback);
  EXPECT_EQ(ResolveOutputFileName(WithSavePath("", TOutputMode::SinglePDF, 0), fixed.Services), fallback);
  EXPECT_EQ(GetDefaultOutputFolder(fixed.Services), Wide(dir / "Documents" / "Ostrivane") + u"/");
}

// Where each kind of save path leaves the output. Users' files are never
// written over: one of the run's images (by any name that leads to it) or
// an existing file that is not a ".pdf" gives way to the default folder.
TEST(OutputNaming, WhereTheSavePathLeavesTheOutput) {
  TTempDir dir;
  WriteFileBytes(dir / "photo.jpg", "photo");
  WriteFileBytes(dir / "notes.txt", "notes");
  WriteFileBytes(dir / "book.pdf", "%PDF-1.4");
  std::filesystem::create_hard_link(dir / "photo.jpg", dir / "photo-copy.pdf");
  std::filesystem::create_symlink(dir / "notes.txt", dir / "notes.pdf");
  std::filesystem::create_symlink(dir / "book.pdf", dir / "book-link.pdf");
  using enum TSavePathFallback;
  const struct {
    std::filesystem::path SavePath;
    TOutputMode Output;
    TSavePathFallback Expected;
  } cases[] = {
      {"", TOutputMode::SinglePDF, NoSavePath},
      {dir.Path(), TOutputMode::PerImage, None},
      {dir / "book.pdf", TOutputMode::SinglePDF, None},
      {dir / "book.pdf", TOutputMode::PerImage, None},
      {dir / "book-link.pdf", TOutputMode::SinglePDF, None},
      {dir / "new.pdf", TOutputMode::SinglePDF, None},
      {dir / "new.pdf", TOutputMode::PerImage, CannotBeFolder},
      {dir / "notes.txt" / "pdfs", TOutputMode::PerImage, CannotBeFolder},
      {dir / "photo.jpg", TOutputMode::SinglePDF, NamesAnImage},
      {dir / "." / "photo.jpg", TOutputMode::PerImage, NamesAnImage},
      {dir / "photo-copy.pdf", TOutputMode::SinglePDF, NamesAnImage},
      {dir / "notes.txt", TOutputMode::SinglePDF, NamesOtherFile},
      {dir / "notes.pdf", TOutputMode::SinglePDF, NamesOtherFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.SavePath.string());
    ConversionSettings s = WithSavePath(c.SavePath, c.Output, efmOverwrite);
    s.ImagePaths = {Wide(dir / "missing.jpg"), Wide(dir / "photo.jpg")};
    EXPECT_EQ(SavePathFallback(s), c.Expected);
    TFixedServices fixed(dir);
    const std::u16string name = ResolveOutputFileName(s, fixed.Services);
    EXPECT_EQ(name.rfind(Wide(dir / "Documents" / "Ostrivane"), 0) == 0, c.Expected != None)
        << folio::pdf::WideToUTF8(name);
  }
}

TEST(OutputNaming, UniqueNamesAreMadeFromTheOriginal) {
  TTempDir dir;
  const auto name = dir / "STAMP.pdf";
  EXPECT_EQ(MakeUniqueFileName(Wide(name)), Wide(name));
  WriteFileBytes(name, "0");
  EXPECT_EQ(MakeUniqueFileName(Wide(name)), Wide(dir / "STAMP_1.pdf"));
  WriteFileBytes(dir / "STAMP_1.pdf", "1");
  // A folder of that name is taken too.
  std::filesystem::create_directory(dir / "STAMP_2.pdf");
  EXPECT_EQ(MakeUniqueFileName(Wide(name)), Wide(dir / "STAMP_3.pdf"));
  // Fewer than four characters: the number goes first.
  WriteFileBytes(dir / "ab", "x");
  EXPECT_EQ(MakeUniqueFileName(Wide(dir / "ab")), Wide(dir / "_1ab"));
}

TEST(OutputNaming, FoldersMadeBeforeARun) {
  TTempDir dir;
  ConversionSettings s;
  s.OutputMode = TOutputMode::PerImage;
  EXPECT_EQ(PrepareOutputLocation(s), std::optional<std::string>("Unable to create directory"));

  s.SavePath = Wide(dir / "a" / "b");
  EXPECT_FALSE(PrepareOutputLocation(s));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b"));

  // One PDF named by a path that does not exist: only its folder is made.
  s.OutputMode = TOutputMode::SinglePDF;
  s.SavePath = Wide(dir / "c" / "out.pdf");
  EXPECT_FALSE(PrepareOutputLocation(s));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "c"));
  EXPECT_FALSE(std::filesystem::exists(dir / "c" / "out.pdf"));

  // An existing file stays a file.
  WriteFileBytes(dir / "file", "x");
  s.SavePath = Wide(dir / "file");
  EXPECT_FALSE(PrepareOutputLocation(s));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "file"));
}

TEST(OutputNaming, TheFolderShownAfterARun) {
  TTempDir dir;
  WriteFileBytes(dir / "out.pdf", "x");
  ConversionSettings s;
  s.SavePath = Wide(dir / "out.pdf");
  EXPECT_FALSE(OutputFolderToOpen(s));
  s.OpenFolderWhenDone = true;
  EXPECT_EQ(OutputFolderToOpen(s), Wide(dir.Path()) + u"/");
  s.SavePath = Wide(dir.Path());
  EXPECT_EQ(OutputFolderToOpen(s), Wide(dir.Path()));
  s.SavePath = Wide(dir / "missing");
  EXPECT_FALSE(OutputFolderToOpen(s));
  // The PDFs went to the default folder instead: that folder is shown.
  std::filesystem::create_directories(dir / "Documents" / "Ostrivane");
  const std::u16string fallback = Wide(dir / "Documents" / "Ostrivane") + u"/";
  EXPECT_EQ(OutputFolderToOpen(s, fallback), fallback);
  s.SavePath = Wide(dir / "out.pdf");
  EXPECT_EQ(OutputFolderToOpen(s, fallback), fallback);
}

// Paths of a profile or the window: "~" is the home folder, and a relative
// path is read from it too; on a command line only "~" is read.
TEST(OutputNaming, UserPathsAreReadFromTheHomeFolder) {
  const std::u16string home = u"/home/ann";
  const struct {
    const char16_t* Path;
    const char16_t* Resolved;  // ResolveUserPath
    const char16_t* Expanded;  // ExpandHomeFolder
  } cases[] = {
      {u"~", u"/home/ann", u"/home/ann"},
      {u"~/", u"/home/ann/", u"/home/ann/"},
      {u"~/PDFs", u"/home/ann/PDFs", u"/home/ann/PDFs"},
      {u"PDFs/out.pdf", u"/home/ann/PDFs/out.pdf", u"PDFs/out.pdf"},
      {u"./PDFs", u"/home/ann/./PDFs", u"./PDFs"},
      {u"~bob/PDFs", u"/home/ann/~bob/PDFs", u"~bob/PDFs"},
      {u"/srv/PDFs", u"/srv/PDFs", u"/srv/PDFs"},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(folio::pdf::WideToUTF8(c.Path));
    EXPECT_EQ(ResolveUserPath(c.Path, home), c.Resolved);
    EXPECT_EQ(ExpandHomeFolder(c.Path, home), c.Expanded);
    // A home folder given with its "/" reads the same.
    EXPECT_EQ(ResolveUserPath(c.Path, home + u"/"), c.Resolved);
  }
  // Without a home folder nothing is read.
  EXPECT_EQ(ResolveUserPath(u"~/PDFs", u""), u"~/PDFs");
  EXPECT_EQ(ResolveUserPath(u"PDFs", u""), u"PDFs");
  // The root as home.
  EXPECT_EQ(ResolveUserPath(u"~/PDFs", u"/"), u"/PDFs");
  EXPECT_EQ(ResolveUserPath(u"PDFs", u"/"), u"/PDFs");
}
