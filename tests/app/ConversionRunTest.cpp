// The conversion run's calls into the engine, recorded, for the cases that
// define it: pages and documents, cells and fitting, units, watermarks,
// information, security, output names, split files and failures.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "app/OutputNaming.h"
#include "imaging/io/imageio.h"
#include "tests/app/RunSupport.h"

using namespace folio::app;
using folio::test::Cat;
using folio::test::TEngineBehaviour;
using folio::test::TFakeImageSource;
using folio::test::TRecordedRun;
using folio::test::Wide;

namespace {

// The calls that place one image: add, select, size, draw, release.
std::string Placed(const std::string& Size, const std::string& Handle, const std::string& Draw) {
  const size_t x = Size.find('x');
  return Cat("AddImageFromStream(jpeg ", Size, ", 0) = ", Handle, "\nSelectImage(", Handle,
             ") = 1\nImageWidth() = ", Size.substr(0, x), "\nImageHeight() = ", Size.substr(x + 1), "\nDrawImage(",
             Draw, ") = 1\nReleaseImage(", Handle, ") = 0\n");
}

// The calls that set up an A4 page in inches: page 1 reused, or a new one
// after which the page before is spooled.
std::string A4Page(int Page) {
  return Cat(Page == 1 ? "PageCount() = 1\nSelectPage(1) = 1\n"
                       : Cat("NewPage() = ", std::to_string(Page), "\nSelectPage(", std::to_string(Page), ") = 1\n"),
             "SetOrigin(1) = 1\nSetMeasurementUnits(2) = 1\nSetPageDimensions(8.27, 11.69) = 1\n",
             Page == 1 ? "" : Cat("SpoolPage(", std::to_string(Page - 1), ") = 1\n"));
}

std::string JpegOf(int Width, int Height) {
  folio::imaging::TPxBitmap bitmap(Width, Height, folio::imaging::px24RGB);
  for (int y = 0; y < Height; ++y) std::fill_n(bitmap.GetScanline(y), Width * 3, uint8_t{200});
  const auto io = folio::imaging::TImageIO::CreateFromBitmap(bitmap);
  folio::TMemoryStream stream;
  io->SaveToStreamJpeg(stream);
  return stream.TakeDataString();
}

constexpr const char* kImage100x80 = "1.0416666666666667, 0.8333333333333334";

}  // namespace

TEST(ConversionRun, FiveImagesInTwoByTwoMakeTwoPagesReusingPageOne) {
  TRecordedRun run;
  ConversionSettings s = run.Settings(2, 2);
  run.AddPictures(s, 5, 100, 80);
  s.AddInformation = true;
  // Assigned as strings: GCC 12 warns falsely on short literals here.
  s.Title = std::u16string(u"T");
  s.Subject = std::u16string(u"S");
  s.Author = std::u16string(u"A");
  s.Keywords = std::u16string(u"K");
  const TConversionReport report = run.Run(s);
  EXPECT_TRUE(report.Started);
  EXPECT_EQ(report.WrittenFiles, std::vector<std::u16string>{s.SavePath});
  EXPECT_TRUE(report.Problems.empty());
  // Cells of 396.96 x 561.12 pixels: 4.135 and 5.845 inches.
  EXPECT_EQ(run.Log->Text(), Cat("NewDocument() = 0x58000002\nSelectDocument(0x58000002) = 1\n",
                                 "SetInformation(2, \"T\") = 1\nSetInformation(3, \"S\") = 1\n",
                                 "SetInformation(1, \"A\") = 1\nSetInformation(4, \"K\") = 1\n", A4Page(1),
                                 Placed("100x80", "0x58000003", Cat("0, 0, ", kImage100x80)),
                                 Placed("100x80", "0x58000004", Cat("4.135, 0, ", kImage100x80)),
                                 Placed("100x80", "0x58000005", Cat("0, 5.845, ", kImage100x80)),
                                 Placed("100x80", "0x58000006", Cat("4.135, 5.845, ", kImage100x80)), A4Page(2),
                                 Placed("100x80", "0x58000007", Cat("0, 0, ", kImage100x80)),
                                 "SaveToFile(\"$DIR/out.pdf\") = 1\nRemoveDocument(0x58000002) = 1\n"));
}

TEST(ConversionRun, PerImageTwoByOneMakesThreeDocuments) {
  TRecordedRun run;
  ConversionSettings s = run.Settings(2, 1);
  std::filesystem::create_directory(run.Dir / "pdfs");
  s.OutputMode = TOutputMode::PerImage;
  s.SavePath = Wide(run.Dir / "pdfs");
  run.AddPictures(s, 5, 100, 80);
  const TConversionReport report = run.Run(s);
  const std::u16string stamp = Wide(run.Dir / "pdfs" / "20240305140709");
  EXPECT_EQ(report.WrittenFiles, (std::vector<std::u16string>{stamp + u".pdf", stamp + u"_1.pdf", stamp + u"_2.pdf"}));
  const std::string secondCell = Cat("0, 5.845, ", kImage100x80);
  EXPECT_EQ(run.Log->Text(),
            Cat("NewDocument() = 0x58000002\nSelectDocument(0x58000002) = 1\n", A4Page(1),
                Placed("100x80", "0x58000003", Cat("0, 0, ", kImage100x80)), Placed("100x80", "0x58000004", secondCell),
                "SaveToFile(\"$DIR/pdfs/20240305140709.pdf\") = 1\nRemoveDocument(0x58000002) = 1\n",
                "NewDocument() = 0x58000005\nSelectDocument(0x58000005) = 1\n", A4Page(1),
                Placed("100x80", "0x58000006", Cat("0, 0, ", kImage100x80)), Placed("100x80", "0x58000007", secondCell),
                "SaveToFile(\"$DIR/pdfs/20240305140709_1.pdf\") = 1\nRemoveDocument(0x58000005) = 1\n",
                "NewDocument() = 0x58000008\nSelectDocument(0x58000008) = 1\n", A4Page(1),
                Placed("100x80", "0x58000009", Cat("0, 0, ", kImage100x80)),
                "SaveToFile(\"$DIR/pdfs/20240305140709_2.pdf\") = 1\nRemoveDocument(0x58000008) = 1\n"));
}

TEST(ConversionRun, PerImageOneByOneMakesOneDocumentPerImage) {
  TRecordedRun run;
  ConversionSettings s = run.Settings();
  s.OutputMode = TOutputMode::PerImage;
  s.SavePath = Wide(run.Dir.Path());
  run.AddPictures(s, 5, 100, 80);
  const TConversionReport report = run.Run(s);
  ASSERT_EQ(report.WrittenFiles.size(), 5u);
  EXPECT_EQ(report.WrittenFiles[4], Wide(run.Dir / "20240305140709_4.pdf"));
  EXPECT_EQ(run.Count("NewDocument()"), 5);
  EXPECT_EQ(run.Count("NewPage()"), 0);
  EXPECT_EQ(run.Count("DrawImage("), 5);
  EXPECT_EQ(run.Count("SaveToFile("), 5);
  EXPECT_EQ(run.Count("RemoveDocument("), 5);
}

TEST(ConversionRun, FitTable) {
  struct TCase {
    int Width, Height;
    double CellWidth, CellHeight;  // pixels, the page of one cell
    bool AutoFit;
    double Scale;
    std::string Added;  // the JPEG's size
    std::string Drawn;
  };
  const TCase cases[] = {
      {2000, 1000, 700, 500, true, 100, "700x350", "0, 0, 7.291666666666667, 3.6458333333333335"},
      {1000, 2000, 700, 500, true, 100, "250x500", "0, 0, 2.6041666666666665, 5.208333333333333"},
      {400, 600, 500, 500, true, 100, "333x500", "0, 0, 3.46875, 5.208333333333333"},
      {300, 200, 700, 500, true, 100, "300x200", "0, 0, 3.125, 2.0833333333333335"},
      {600, 550, 700, 500, true, 100, "545x500", "0, 0, 5.677083333333333, 5.208333333333333"},
      {801, 601, 700, 500, false, 50, "400x300", "0, 0, 4.166666666666667, 3.125"},
  };
  for (const TCase& c : cases) {
    TRecordedRun run;
    ConversionSettings s = run.Settings();
    s.PageWidth = c.CellWidth / 96;
    s.PageHeight = c.CellHeight / 96;
    s.AutoFit = c.AutoFit;
    s.Scale = c.Scale;
    run.AddPictures(s, 1, c.Width, c.Height);
    run.Run(s);
    EXPECT_EQ(run.Lines({"AddImageFromStream", "DrawImage"}),
              Cat("AddImageFromStream(jpeg ", c.Added, ", 0) = 0x58000003\nDrawImage(", c.Drawn, ") = 1\n"))
        << c.Width << "x" << c.Height;
  }
}

TEST(ConversionRun, AroundSpaceOnA4TwoByTwo) {
  TRecordedRun run;
  ConversionSettings s = run.Settings(2, 2);
  s.AroundSpace = 100;
  run.AddPictures(s, 4, 2000, 1000);
  run.Run(s);
  // Room of 196.96 x 361.12 pixels: 196 x 98, at each cell's corner plus 100.
  EXPECT_EQ(run.Lines({"AddImageFromStream", "DrawImage"}),
            "AddImageFromStream(jpeg 196x98, 0) = 0x58000003\n"
            "DrawImage(1.0416666666666667, 1.0416666666666667, 2.0416666666666665, 1.0208333333333333) = 1\n"
            "AddImageFromStream(jpeg 196x98, 0) = 0x58000004\n"
            "DrawImage(5.176666666666667, 1.0416666666666667, 2.0416666666666665, 1.0208333333333333) = 1\n"
            "AddImageFromStream(jpeg 196x98, 0) = 0x58000005\n"
            "DrawImage(1.0416666666666667, 6.886666666666667, 2.0416666666666665, 1.0208333333333333) = 1\n"
            "AddImageFromStream(jpeg 196x98, 0) = 0x58000006\n"
            "DrawImage(5.176666666666667, 6.886666666666667, 2.0416666666666665, 1.0208333333333333) = 1\n");
}

TEST(ConversionRun, ACentimetrePageIsSentInMillimetres) {
  TRecordedRun run;
  ConversionSettings s = run.Settings();
  s.PageUnit = uiCentimeter;
  s.PageWidth = 21;
  s.PageHeight = 29.7;
  run.AddPictures(s, 1, 96, 96);
  run.Run(s);
  EXPECT_EQ(run.Lines({"SetMeasurementUnits", "SetPageDimensions", "DrawImage"}),
            "SetMeasurementUnits(1) = 1\nSetPageDimensions(210, 297) = 1\nDrawImage(0, 0, 25.39, 25.39) = 1\n");
}

TEST(ConversionRun, TextWatermarks) {
  struct TCase {
    std::u16string Text;
    uint8_t Style;
    double Rotation;
    std::vector<std::u16string> Missing;
    std::string Expected;
    uint8_t Charset = 0;
  };
  const uint8_t bold = fsBold;
  const TCase cases[] = {
      {u"Draft",
       static_cast<uint8_t>(bold | fsUnderline | fsStrikeOut),
       -45,
       {},
       "AddTrueTypeFont(\"Arial [Bold] {1252}\", 0) = 0x58000004\nSelectFont(0x58000004) = 1\n"
       "SetTextUnderline(2) = 1\nSetTextSize(36) = 1\nSetTextColor(1, 0, 0) = 1\nSetTransparency(60) = 1\n"
       "DrawRotatedText(25.39, 50.78, 315, \"Draft\") = 1\n"},
      {u"Draft",
       fsUnderline,
       0,
       {},
       "AddTrueTypeFont(\"Arial {1252}\", 0) = 0x58000004\nSelectFont(0x58000004) = 1\n"
       "SetTextUnderline(1) = 1\nSetTextSize(36) = 1\nSetTextColor(1, 0, 0) = 1\nSetTransparency(60) = 1\n"
       "DrawRotatedText(25.39, 50.78, 0, \"Draft\") = 1\n"},
      {u"Draft",
       fsStrikeOut,
       90,
       {},
       "AddTrueTypeFont(\"Arial {1252}\", 0) = 0x58000004\nSelectFont(0x58000004) = 1\n"
       "SetTextUnderline(3) = 1\nSetTextSize(36) = 1\nSetTextColor(1, 0, 0) = 1\nSetTransparency(60) = 1\n"
       "DrawRotatedText(25.39, 50.78, 90, \"Draft\") = 1\n"},
      // Text outside Windows-1252 takes the embedded subset.
      {u"\u8349\u7A3F Draft",
       bold,
       -90,
       {},
       "AddTrueTypeSubsettedFont(\"Arial [Bold] {1252}\", \"\u8349\u7A3F Draft\", 0) = 0x58000004\n"
       "SelectFont(0x58000004) = 1\nSetTextSize(36) = 1\nSetTextColor(1, 0, 0) = 1\nSetTransparency(60) = 1\n"
       "DrawRotatedText(25.39, 50.78, 270, \"\u8349\u7A3F Draft\") = 1\n"},
      // A font that cannot be added draws nothing.
      {u"Draft", 0, 0, {u"Arial"}, "AddTrueTypeFont(\"Arial {1252}\", 0) = 0\n"},
      {u"", 0, 0, {}, ""},
      // The subset path's code page for a font without one is 1250.
      {u"\u8349",
       0,
       0,
       {},
       "AddTrueTypeSubsettedFont(\"Arial {1250}\", \"\u8349\", 0) = 0x58000004\n"
       "SelectFont(0x58000004) = 1\nSetTextSize(36) = 1\nSetTextColor(1, 0, 0) = 1\nSetTransparency(60) = 1\n"
       "DrawRotatedText(25.39, 50.78, 0, \"\u8349\") = 1\n",
       1},
  };
  for (const TCase& c : cases) {
    TEngineBehaviour behaviour;
    behaviour.MissingFonts.insert(c.Missing.begin(), c.Missing.end());
    TRecordedRun run(behaviour);
    ConversionSettings s = run.Settings();
    s.PageUnit = uiMillimeter;
    s.PageWidth = 209.9753;
    s.PageHeight = 296.8091;
    s.AddWatermark = true;
    s.WatermarkMode = TWatermarkMode::Text;
    s.WatermarkText = c.Text;
    s.WatermarkFont = TFont{u"Arial", 36, 0x0000FF, c.Style, c.Charset};
    s.Opacity = 40;
    s.Rotation = c.Rotation;
    s.OffsetLeftInch = 1;
    s.OffsetTopInch = 2;
    run.AddPictures(s, 1, 100, 80);
    run.Run(s);
    const size_t draw = run.Log->Text().find("ReleaseImage(");
    ASSERT_NE(draw, std::string::npos);
    const std::string after = run.Log->Text().substr(run.Log->Text().find('\n', draw) + 1);
    EXPECT_EQ(after.substr(0, after.find("SaveToFile")), c.Expected) << folio::test::Quoted(c.Text);
  }
}

TEST(ConversionRun, AnImageWatermarkOnEveryPage) {
  TRecordedRun run;
  ConversionSettings s = run.Settings();
  s.AddWatermark = true;
  s.WatermarkMode = TWatermarkMode::Image;
  s.WatermarkImageJpeg = JpegOf(48, 24);
  s.Opacity = 50;
  s.Rotation = 45;  // not for pictures
  s.OffsetLeftInch = 1;
  s.OffsetTopInch = 2;
  run.AddPictures(s, 2, 100, 80);
  run.Run(s);
  const std::string mark =
      "SetTransparency(50) = 1\n"
      "DrawImage(1, 2, 0.5, 0.25) = 1\n";
  const auto released = [](const char* Handle) { return Cat("ReleaseImage(", Handle, ") = 0\n"); };
  EXPECT_EQ(run.Log->Text(), Cat("NewDocument() = 0x58000002\nSelectDocument(0x58000002) = 1\n", A4Page(1),
                                 Placed("100x80", "0x58000003", Cat("0, 0, ", kImage100x80)),
                                 "AddImageFromStream(jpeg 48x24, 0) = 0x58000004\nSelectImage(0x58000004) = 1\n",
                                 "ImageWidth() = 48\nImageHeight() = 24\n", mark, released("0x58000004"), A4Page(2),
                                 Placed("100x80", "0x58000005", Cat("0, 0, ", kImage100x80)),
                                 "AddImageFromStream(jpeg 48x24, 0) = 0x58000006\nSelectImage(0x58000006) = 1\n",
                                 "ImageWidth() = 48\nImageHeight() = 24\n", mark, released("0x58000006"),
                                 "SaveToFile(\"$DIR/out.pdf\") = 1\nRemoveDocument(0x58000002) = 1\n"));
}

TEST(ConversionRun, SecurityRules) {
  struct TCase {
    bool Open, Permission;
    std::u16string OpenText, OpenRepeat, EditText, EditRepeat;
    bool Copy, Print;
    TEncryptAlgorithm Algorithm;
    std::string Expected;  // empty: the run does not start
  };
  const TCase cases[] = {
      {true, true, u"open", u"open", u"edit", u"edit", false, true, TEncryptAlgorithm::AES_128,
       "EncodePermissions(1, 0, 1, 1, 1, 1, 1, 1) = 253\nEncrypt(\"edit\", \"open\", 2, 253) = 1\n"},
      {true, false, u"open", u"open", u"", u"", true, false, TEncryptAlgorithm::RC4_128,
       "EncodePermissions(0, 1, 1, 1, 1, 1, 1, 1) = 254\nEncrypt(\"\", \"open\", 1, 254) = 1\n"},
      // No algorithm chosen is 40-bit; no password is still encryption.
      {false, false, u"", u"", u"", u"", false, false, TEncryptAlgorithm::None,
       "EncodePermissions(0, 0, 1, 1, 1, 1, 1, 1) = 252\nEncrypt(\"\", \"\", 0, 252) = 1\n"},
      {false, true, u"", u"", u"edit", u"edit", true, true, TEncryptAlgorithm::RC4_40,
       "EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1) = 255\nEncrypt(\"edit\", \"\", 0, 255) = 1\n"},
      // Pairs that differ, also in letter case only, stop the run before it starts.
      {true, false, u"Open", u"open", u"", u"", false, false, TEncryptAlgorithm::AES_128, ""},
      {false, true, u"", u"", u"edit", u"edit2", false, false, TEncryptAlgorithm::AES_128, ""},
  };
  for (const TCase& c : cases) {
    TRecordedRun run;
    ConversionSettings s = run.Settings();
    s.EnablePassword = true;
    s.RequireOpenPassword = c.Open;
    s.OpenPassword = c.OpenText;
    s.RepeatOpenPassword = c.OpenRepeat;
    s.RequirePermissionPassword = c.Permission;
    s.PermissionPassword = c.EditText;
    s.RepeatPermissionPassword = c.EditRepeat;
    s.EnableCopy = c.Copy;
    s.EnablePrint = c.Print;
    s.Algorithm = c.Algorithm;
    run.AddPictures(s, 1, 100, 80);
    const TConversionReport report = run.Run(s);
    if (c.Expected.empty()) {
      EXPECT_FALSE(report.Started);
      EXPECT_FALSE(report.Message.empty());
      EXPECT_EQ(run.Log->Text(), "");
      continue;
    }
    EXPECT_EQ(run.Lines({"EncodePermissions", "Encrypt", "SaveToFile"}),
              Cat(c.Expected, "SaveToFile(\"$DIR/out.pdf\") = 1\n"));
  }
}

TEST(ConversionRun, NamingWithExistingFilesAndFolders) {
  {
    // Two runs within one second into an existing folder.
    TRecordedRun run;
    ConversionSettings s = run.Settings();
    s.SavePath = Wide(run.Dir.Path());
    run.AddPictures(s, 1, 100, 80);
    run.Run(s);
    run.Run(s);
    EXPECT_EQ(run.Lines({"SaveToFile"}),
              "SaveToFile(\"$DIR/20240305140709.pdf\") = 1\nSaveToFile(\"$DIR/20240305140709_1.pdf\") = 1\n");
  }
  for (const bool yes : {false, true}) {
    // Mode 2: No writes nothing at all, Yes overwrites.
    TRecordedRun run({}, yes);
    ConversionSettings s = run.Settings();
    folio::test::WriteFileBytes(run.Dir / "out.pdf", "old");
    s.FileExistMode = efmConfirm;
    run.AddPictures(s, 1, 100, 80);
    const TConversionReport report = run.Run(s);
    EXPECT_EQ(run.Questions.size(), 1u);
    if (yes) {
      EXPECT_EQ(run.Lines({"SaveToFile"}), "SaveToFile(\"$DIR/out.pdf\") = 1\n");
    } else {
      EXPECT_EQ(run.Log->Text(), "");
      EXPECT_EQ(run.Images.Loads(), 0);
      EXPECT_TRUE(report.WrittenFiles.empty());
      EXPECT_EQ(folio::test::ReadFileBytes(run.Dir / "out.pdf"), "old");
    }
  }
  {
    // Per-image mode over an existing file: only the first document takes it.
    TRecordedRun run;
    ConversionSettings s = run.Settings();
    folio::test::WriteFileBytes(run.Dir / "out.pdf", "old");
    s.OutputMode = TOutputMode::PerImage;
    run.AddPictures(s, 3, 100, 80);
    run.Run(s);
    EXPECT_EQ(run.Lines({"SaveToFile"}),
              "SaveToFile(\"$DIR/out.pdf\") = 1\nSaveToFile(\"$DIR/out_1.pdf\") = 1\n"
              "SaveToFile(\"$DIR/out_2.pdf\") = 1\n");
  }
}

// A save path that cannot be made a folder gives way to the default folder,
// made for the PDFs, and the run's summary says where they went.
TEST(ConversionRun, ASavePathThatCannotBeMadeGivesWayToTheDefaultFolder) {
  TRecordedRun run;
  ConversionSettings s = run.Settings();
  folio::test::WriteFileBytes(run.Dir / "notes.txt", "a file");
  s.SavePath = Wide(run.Dir / "notes.txt" / "pdfs");
  s.OutputMode = TOutputMode::PerImage;
  run.AddPictures(s, 2, 100, 80);
  EXPECT_FALSE(PrepareOutputLocation(s));
  const TConversionReport report = run.Run(s);
  EXPECT_EQ(run.Lines({"SaveToFile"}),
            "SaveToFile(\"$DIR/Documents/Ostrivane/20240305140709.pdf\") = 1\n"
            "SaveToFile(\"$DIR/Documents/Ostrivane/20240305140709_1.pdf\") = 1\n");
  EXPECT_TRUE(std::filesystem::is_directory(run.Dir / "Documents/Ostrivane"));
  const std::optional<TRunSummary> summary = SummarizeRun(report, s);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->Text, u"The save path \"" + s.SavePath +
                               u"\" could not be made as a folder: the 2 PDFs were written to the default folder \"" +
                               Wide(run.Dir / "Documents/Ostrivane/") + u"\".");
  // A save path that is a folder: nothing to say.
  s.SavePath = Wide(run.Dir.Path());
  EXPECT_FALSE(SummarizeRun(run.Run(s), s));
}

// Users' files are never written over: a save path naming one of the
// images being converted, or an existing file that is not a PDF, gives way
// to the default folder in every output and existing-file mode, without a
// question, and the summary says why and where the PDFs went.
TEST(ConversionRun, ASavePathNamingAUsersFileGivesWayToTheDefaultFolder) {
  const struct {
    const char* Name;
    const char* SavePath;
    const char* Why;
  } cases[] = {
      {"one of the images", "a1.jpg", "names one of the images being converted"},
      {"a photo not listed", "holiday.jpg", "names a file that is not a PDF"},
      {"a .pdf link to one of the images", "link.pdf", "names one of the images being converted"},
      {"a .pdf link to a photo", "holiday-link.pdf", "names a file that is not a PDF"},
  };
  for (const auto& c : cases)
    for (const TOutputMode output : {TOutputMode::SinglePDF, TOutputMode::PerImage})
      for (const int mode : {efmOverwrite, efmDefaultName, efmConfirm, efmNone}) {
        SCOPED_TRACE(Cat(c.Name, output == TOutputMode::PerImage ? ", per image" : ", one PDF", ", mode ",
                         std::to_string(mode)));
        TRecordedRun run({}, true);
        ConversionSettings s = run.Settings();
        s.OutputMode = output;
        s.FileExistMode = mode;
        run.AddPictures(s, 2, 100, 80);
        folio::test::WriteFileBytes(run.Dir / "a0.jpg", "photo 0");
        folio::test::WriteFileBytes(run.Dir / "a1.jpg", "photo 1");
        folio::test::WriteFileBytes(run.Dir / "holiday.jpg", "holiday");
        std::filesystem::create_symlink(run.Dir / "a1.jpg", run.Dir / "link.pdf");
        std::filesystem::create_symlink(run.Dir / "holiday.jpg", run.Dir / "holiday-link.pdf");
        s.SavePath = Wide(run.Dir / c.SavePath);
        const TConversionReport report = run.Run(s);
        EXPECT_TRUE(run.Questions.empty());
        EXPECT_EQ(folio::test::ReadFileBytes(run.Dir / "a1.jpg"), "photo 1");
        EXPECT_EQ(folio::test::ReadFileBytes(run.Dir / "holiday.jpg"), "holiday");
        const bool perImage = output == TOutputMode::PerImage;
        EXPECT_EQ(run.Lines({"SaveToFile"}), perImage
                                                 ? "SaveToFile(\"$DIR/Documents/Ostrivane/20240305140709.pdf\") = 1\n"
                                                   "SaveToFile(\"$DIR/Documents/Ostrivane/20240305140709_1.pdf\") = 1\n"
                                                 : "SaveToFile(\"$DIR/Documents/Ostrivane/20240305140709.pdf\") = 1\n");
        const std::optional<TRunSummary> summary = SummarizeRun(report, s);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->Text, u"The save path \"" + s.SavePath + u"\" " + Wide(c.Why) +
                                     u", which is never written over: " +
                                     (perImage ? u"the 2 PDFs were written" : u"the PDF was written") +
                                     u" to the default folder \"" + Wide(run.Dir / "Documents/Ostrivane/") + u"\".");
      }
}

// A file that gives nothing makes no page of its own, at the end of the
// list too, and no document of its own in per-image mode; the report counts
// it once.
TEST(ConversionRun, AFileThatGivesNothingAtTheEndMakesNoPage) {
  const struct {
    const char* Name;
    TOutputMode Output;
    int Rows, Columns, Good;
    int NewPages, Documents;
  } cases[] = {
      {"one PDF, 1 x 1", TOutputMode::SinglePDF, 1, 1, 1, 0, 1},
      {"one PDF, 2 x 2, a full page before", TOutputMode::SinglePDF, 2, 2, 4, 0, 1},
      {"one PDF, 1 x 1, three before", TOutputMode::SinglePDF, 1, 1, 3, 2, 1},
      {"per image, 1 x 1", TOutputMode::PerImage, 1, 1, 2, 0, 2},
      {"per image, 2 x 1, a full page before", TOutputMode::PerImage, 2, 1, 2, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordedRun run;
    ConversionSettings s = run.Settings(c.Rows, c.Columns);
    s.OutputMode = c.Output;
    s.SavePath = Wide(run.Dir.Path());
    run.AddPictures(s, c.Good, 100, 80);
    for (const char* name : {"broken.jpg", "gone.jpg"}) {
      const std::u16string path = Wide(run.Dir / name);
      run.Images.Add(path, {100, 80, TFrameEntry::Whole, 1, 0, true});
      s.ImagePaths.push_back(path);
    }
    const TConversionReport report = run.Run(s);
    EXPECT_EQ(run.Count("NewPage()"), c.NewPages);
    EXPECT_EQ(run.Count("DrawImage("), c.Good);
    EXPECT_EQ(run.Count("NewDocument()"), c.Documents);
    EXPECT_EQ(run.Count("SaveToFile("), c.Documents);
    EXPECT_EQ(report.WrittenFiles.size(), static_cast<size_t>(c.Documents));
    EXPECT_EQ(report.FailedImages, 2);
    EXPECT_EQ(report.Problems.size(), 2u);
  }
}

// A save path naming an existing PDF with no existing-file mode writes
// nothing and makes no document, and says so, in both output modes.
TEST(ConversionRun, AnExistingPdfWithoutAnExistingFileModeIsSaid) {
  for (const TOutputMode output : {TOutputMode::SinglePDF, TOutputMode::PerImage}) {
    TRecordedRun run;
    ConversionSettings s = run.Settings();
    folio::test::WriteFileBytes(run.Dir / "out.pdf", "old");
    s.OutputMode = output;
    s.FileExistMode = efmNone;
    run.AddPictures(s, 2, 100, 80);
    const TConversionReport report = run.Run(s);
    EXPECT_TRUE(report.WrittenFiles.empty());
    EXPECT_EQ(run.Count("NewDocument()"), 0);
    EXPECT_EQ(folio::test::ReadFileBytes(run.Dir / "out.pdf"), "old");
    const std::optional<TRunSummary> summary = SummarizeRun(report, s);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->Text, u"The save path \"" + Wide(run.Dir / "out.pdf") +
                                 u"\" names an existing file and no existing-file mode is chosen. No PDF was written.");
  }
}

TEST(ConversionRun, SplitFramesFillPagesInListOrder) {
  for (const bool split : {true, false}) {
    TRecordedRun run;
    ConversionSettings s = run.Settings(2, 2);
    s.SplitFrames = split;
    const std::u16string gif = Wide(run.Dir / "anim.gif");
    TFakeImageSource::TPicture frames{100, 50, TFrameEntry::GifFrames, 7, 1, false};
    run.Images.Add(gif, frames);
    s.ImagePaths.push_back(gif);
    run.AddPictures(s, 1, 200, 50);
    run.AddPictures(s, 1, 300, 50);
    const TConversionReport report = run.Run(s);
    EXPECT_TRUE(report.Problems.empty());
    std::string sizes;
    {
      std::lock_guard lock(run.Log->Lock);
      for (const std::string& line : run.Log->Lines) {
        if (line.rfind("NewPage", 0) == 0) sizes += "| ";
        if (line.rfind("AddImageFromStream", 0) == 0) sizes += line.substr(24, line.find(',') - 24) + " ";
      }
    }
    // Page 1 takes frames 1 to 4; page 2 frames 5 to 7 and then the next
    // file; no frame is lost.
    EXPECT_EQ(sizes,
              split ? "100x50 101x50 102x50 103x50 | 104x50 105x50 106x50 200x50 | 300x50 " : "100x50 200x50 300x50 ")
        << split;
  }
}

namespace {

// Made-up pictures that note how far the frame being loaded runs ahead of
// the images the pages have placed.
class TLeadSource : public TFakeImageSource {
public:
  explicit TLeadSource(folio::test::TRecordedRun& Run) : FRun(Run) {}
  bool LoadFrame(const std::u16string& Path, const TFilePlan& Plan, int Index, folio::imaging::TPxBitmap& Bitmap,
                 std::string& Error) override {
    const int placed = FRun.Count("AddImageFromStream");
    {
      std::lock_guard lock(FLock);
      Lead = std::max(Lead, Index - placed);
    }
    return TFakeImageSource::LoadFrame(Path, Plan, Index, Bitmap, Error);
  }
  int Lead = 0;

private:
  folio::test::TRecordedRun& FRun;
  std::mutex FLock;
};

}  // namespace

// The frames of a file split into many are read a page at a time, so that
// the images waiting for their pages stay few whatever the frame count.
TEST(ConversionRun, AFileOfManyFramesIsReadAPageAtATime) {
  TRecordedRun run;
  ConversionSettings s = run.Settings();
  TLeadSource source(run);
  const std::u16string gif = Wide(run.Dir / "long.gif");
  source.Add(gif, {40, 30, TFrameEntry::GifFrames, 60, 1, false});
  s.ImagePaths = {gif};
  TRunOptions options;
  options.Threads = 2;
  options.Images = &source;
  const TConversionReport report = CreatePDFDocument(s, *run.Lib, run.Services, options);
  ASSERT_EQ(report.WrittenFiles.size(), 1u);
  EXPECT_EQ(run.Count("AddImageFromStream"), 60);
  EXPECT_EQ(source.Loads(), 60);
  // Two threads work at most four frames ahead of the one the page waits for.
  EXPECT_LE(source.Lead, 5);
}

// A run told to stop ends between frames: it begins no frame after the
// stop, writes nothing of the document in hand (the PDFs of per-image mode
// written before stay) and says so; until then it tells how far it came
// after each page. With one thread and with several.
TEST(ConversionRun, AStopEndsTheRunBetweenFramesAndWritesNothingMore) {
  for (const int threads : {1, 3}) {
    for (const bool perImage : {false, true}) {
      SCOPED_TRACE(Cat(std::to_string(threads), perImage ? " threads, per image" : " threads, one PDF"));
      TRecordedRun run;
      ConversionSettings s = run.Settings();
      if (perImage) {
        s.OutputMode = TOutputMode::PerImage;
        s.SavePath = Wide(run.Dir / "pdfs");
        std::filesystem::create_directories(run.Dir / "pdfs");
      }
      const std::u16string gif = Wide(run.Dir / "long.gif");
      run.Images.Add(gif, {40, 30, TFrameEntry::GifFrames, 200, 1, false});
      s.ImagePaths = {gif, gif};
      std::atomic<bool> stop = false;
      std::vector<TRunProgress> told;
      TRunOptions options;
      options.Threads = threads;
      options.Images = &run.Images;
      options.Stop = &stop;
      options.OnProgress = [&](const TRunProgress& Progress) {
        told.push_back(Progress);
        if (Progress.Pages == 3) stop = true;
      };
      const TConversionReport report = CreatePDFDocument(s, *run.Lib, run.Services, options);
      EXPECT_TRUE(report.Stopped);
      ASSERT_EQ(told.size(), 3u);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(told[static_cast<size_t>(i)].Pages, i + 1);
        EXPECT_EQ(told[static_cast<size_t>(i)].File, 0u);
        EXPECT_EQ(told[static_cast<size_t>(i)].Files, 2u);
        EXPECT_EQ(told[static_cast<size_t>(i)].FileImagesTaken, i + 1);
        EXPECT_EQ(told[static_cast<size_t>(i)].FileImages, 200);
      }
      // The frames begun are those the threads had in hand, not the file's.
      EXPECT_LE(run.Images.Loads(), 3 + 2 * threads + 1);
      // Per image, the third page's document was in hand when the stop
      // came: its save ends at once.
      EXPECT_EQ(report.WrittenFiles.size(), perImage ? 2u : 0u);
      EXPECT_EQ(run.Count("SaveToFile"), perImage ? 3 : 0);
      EXPECT_TRUE(report.Problems.empty());
      const std::optional<TRunSummary> summary = SummarizeRun(report, s);
      ASSERT_TRUE(summary);
      EXPECT_EQ(summary->Text, perImage ? u"The conversion was cancelled before its end. The 2 PDFs were written to "
                                          u"the folder \"" +
                                              s.SavePath + u"/\"."
                                        : u"The conversion was cancelled before its end. No PDF was written.");
    }
  }
}

// Cancel clicked while the engine writes a PDF ends that save too: it is
// not written (the engine leaves no file), nothing of it counts as a
// failure to write, and the run says it was cancelled and what it left: no
// PDF, or the PDFs of the page-fulls written before, how many and where.
// Cancel clicked once the last PDF was written ends nothing, and says that.
TEST(ConversionRun, AStopDuringASaveEndsItAndTheRunSaysWhatItLeft) {
  const struct {
    bool PerImage;
    int StopAtSave;  // the save during which the stop comes
    std::u16string Said;
  } cases[] = {
      {false, 1, u"The conversion was cancelled before its end. No PDF was written."},
      {true, 1, u"The conversion was cancelled before its end. No PDF was written."},
      {true, 3, u"The conversion was cancelled before its end. The 2 PDFs were written to the folder \"$DIR/pdfs/\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Cat(c.PerImage ? "per image, save " : "one PDF, save ", std::to_string(c.StopAtSave)));
    std::atomic<bool> stop = false;
    int saves = 0;
    TEngineBehaviour behaviour;
    behaviour.OnSave = [&] {
      if (++saves == c.StopAtSave) stop = true;
    };
    TRecordedRun run(behaviour);
    ConversionSettings s = run.Settings();
    if (c.PerImage) {
      s.OutputMode = TOutputMode::PerImage;
      s.SavePath = Wide(run.Dir / "pdfs");
      std::filesystem::create_directories(run.Dir / "pdfs");
    }
    run.AddPictures(s, 4, 100, 80);
    TRunOptions options;
    options.Images = &run.Images;
    options.Stop = &stop;
    const TConversionReport report = CreatePDFDocument(s, *run.Lib, run.Services, options);
    EXPECT_TRUE(report.Stopped);
    EXPECT_TRUE(report.StopAsked);
    EXPECT_EQ(report.WrittenFiles.size(), static_cast<size_t>(c.StopAtSave - 1));
    EXPECT_TRUE(report.UnwrittenFiles.empty());
    EXPECT_TRUE(report.Problems.empty());
    EXPECT_EQ(run.Count("SaveToFile"), c.StopAtSave);
    EXPECT_EQ(run.Lines({"SaveToFile"}).find(" stopped = 0"), run.Lines({"SaveToFile"}).rfind(" stopped = 0"));
    // Every document made is gone, the one whose save stopped too.
    EXPECT_EQ(run.Count("NewDocument"), run.Count("RemoveDocument"));
    const std::optional<TRunSummary> summary = SummarizeRun(report, s);
    ASSERT_TRUE(summary);
    std::u16string said = c.Said;
    if (const size_t at = said.find(u"$DIR"); at != std::u16string::npos) said.replace(at, 4, Wide(run.Dir.Path()));
    EXPECT_EQ(summary->Text, said);
  }
  // The stop came after the last save: the run ended as it would have.
  TConversionReport late;
  late.Started = true;
  late.StopAsked = true;
  late.WrittenFiles = {u"/out/a.pdf"};
  ConversionSettings s;
  EXPECT_EQ(SummarizeRun(late, s)->Text,
            u"The conversion had ended when it was cancelled: the PDF was written to \"/out/a.pdf\".");
}

TEST(ConversionRun, ImagesThatFailContributeNothing) {
  TRecordedRun run;
  ConversionSettings s = run.Settings(1, 2);
  run.AddPictures(s, 1, 100, 80);
  const std::u16string broken = Wide(run.Dir / "broken.jpg");
  run.Images.Add(broken, {100, 80, TFrameEntry::Whole, 1, 0, true});
  s.ImagePaths.push_back(broken);
  run.AddPictures(s, 1, 100, 80);
  const TConversionReport report = run.Run(s);
  ASSERT_EQ(report.Problems.size(), 1u);
  EXPECT_EQ(report.Problems[0], broken + u": the file cannot be read as an image");
  EXPECT_EQ(report.WrittenFiles.size(), 1u);
  // The failed file takes no cell: the next one moves up; the run goes on.
  EXPECT_EQ(run.Lines({"NewPage", "DrawImage"}),
            Cat("DrawImage(0, 0, ", kImage100x80, ") = 1\nDrawImage(4.135, 0, ", kImage100x80, ") = 1\n"));

  // Nothing that could be placed: no file.
  TRecordedRun none;
  ConversionSettings t = none.Settings();
  none.Images.Add(broken, {100, 80, TFrameEntry::Whole, 1, 0, true});
  t.ImagePaths = {broken, Wide(none.Dir / "missing.jpg")};
  const TConversionReport empty = none.Run(t);
  EXPECT_TRUE(empty.WrittenFiles.empty());
  EXPECT_EQ(empty.Problems.size(), 3u);
  EXPECT_EQ(none.Count("SaveToFile"), 0);
  EXPECT_EQ(none.Count("RemoveDocument"), 1);
  EXPECT_FALSE(std::filesystem::exists(none.Dir / "out.pdf"));
}

TEST(ConversionRun, AnImageTheEngineRefusesLeavesItsCellEmpty) {
  TEngineBehaviour behaviour;
  behaviour.RefusedImages.insert("120x80");
  TRecordedRun run(behaviour);
  ConversionSettings s = run.Settings(1, 3);
  run.AddPictures(s, 1, 100, 80);
  run.AddPictures(s, 1, 120, 80);
  run.AddPictures(s, 1, 100, 80);
  run.Run(s);
  EXPECT_EQ(run.Lines({"AddImageFromStream", "DrawImage"}),
            Cat("AddImageFromStream(jpeg 100x80, 0) = 0x58000003\nDrawImage(0, 0, ", kImage100x80, ") = 1\n",
                "AddImageFromStream(jpeg 120x80, 0) = 0\n",
                "AddImageFromStream(jpeg 100x80, 0) = 0x58000004\nDrawImage(5.513333333333333, 0, ", kImage100x80,
                ") = 1\n"));
}

TEST(ConversionRun, EngineFailuresEndTheRun) {
  {
    // A per-image run whose second document cannot be made ends there.
    TEngineBehaviour behaviour;
    behaviour.FailNewDocumentFrom = 3;  // the wrapper made the first
    TRecordedRun run(behaviour);
    ConversionSettings s = run.Settings();
    s.OutputMode = TOutputMode::PerImage;
    s.SavePath = Wide(run.Dir.Path());
    run.AddPictures(s, 3, 100, 80);
    const TConversionReport report = run.Run(s);
    EXPECT_EQ(report.WrittenFiles.size(), 1u);
    EXPECT_FALSE(report.Message.empty());
    EXPECT_EQ(run.Count("NewDocument"), 2);
  }
  {
    // One PDF: a page that cannot be added keeps the pages made so far.
    TEngineBehaviour behaviour;
    behaviour.FailNewPageFrom = 1;
    TRecordedRun run(behaviour);
    ConversionSettings s = run.Settings();
    run.AddPictures(s, 3, 100, 80);
    const TConversionReport report = run.Run(s);
    EXPECT_EQ(report.WrittenFiles.size(), 1u);
    EXPECT_FALSE(report.Message.empty());
    EXPECT_EQ(run.Count("DrawImage"), 1);
    EXPECT_EQ(run.Count("SaveToFile"), 1);
  }
  {
    // No document at all.
    TEngineBehaviour behaviour;
    behaviour.FailNewDocumentFrom = 2;
    TRecordedRun run(behaviour);
    ConversionSettings s = run.Settings();
    run.AddPictures(s, 3, 100, 80);
    const TConversionReport report = run.Run(s);
    EXPECT_TRUE(report.WrittenFiles.empty());
    EXPECT_EQ(run.Log->Text(), "NewDocument() = 0\n");
  }
}

// Runs that cannot make a PDF start nothing and say why: a page without a
// size would shrink every image to a dot.
TEST(ConversionRun, RunsThatDoNotStart) {
  TRecordedRun run;
  ConversionSettings listed = run.Settings();
  run.AddPictures(listed, 1, 100, 80);
  // An image watermark asked for without its picture: the PDFs would lack it.
  const auto imageWatermark = [](const std::u16string& Path) {
    return [Path](ConversionSettings& s) {
      s.AddWatermark = true;
      s.WatermarkMode = TWatermarkMode::Image;
      s.WatermarkImagePath = Path;
    };
  };
  std::filesystem::create_directories(run.Dir / "home");
  folio::test::WriteFileBytes(run.Dir / "home/notes.png", "plain text");
  const struct {
    const char* Name;
    std::function<void(ConversionSettings&)> Change;
    std::u16string Message;
  } cases[] = {
      {"no images", [](ConversionSettings& s) { s.ImagePaths.clear(); }, u"There are no images to convert."},
      {"no output mode", [](ConversionSettings& s) { s.OutputMode = TOutputMode::None; }, u"No output mode is chosen."},
      {"no page size", [](ConversionSettings& s) { s.PageWidth = s.PageHeight = 0; }, u"No page size is set."},
      {"no page height", [](ConversionSettings& s) { s.PageHeight = 0; }, u"No page size is set."},
      {"an image watermark naming no picture", imageWatermark(u""), u"The image watermark names no picture."},
      {"an image watermark whose picture is missing", imageWatermark(Wide(run.Dir / "mark.png")),
       u"The watermark picture \"" + Wide(run.Dir / "mark.png") + u"\" cannot be read: No such file or directory."},
      {"a picture in the home folder, named from it", imageWatermark(u"~/mark.png"),
       u"The watermark picture \"" + Wide(run.Dir / "home/mark.png") +
           u"\" cannot be read: No such file or directory."},
      {"a picture that is no picture", imageWatermark(u"notes.png"),
       u"The watermark picture \"" + Wide(run.Dir / "home/notes.png") +
           u"\" cannot be read: it is no picture Folioforge reads."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ConversionSettings s = listed;
    c.Change(s);
    const TConversionReport report = run.Run(s);
    EXPECT_FALSE(report.Started);
    EXPECT_EQ(report.Message, c.Message);
  }
  EXPECT_EQ(run.Log->Text(), "");
  EXPECT_EQ(run.Images.Loads(), 0);
}

// Images left out and damaged images placed in part are counted in the
// summary's text and the files they come from named, the first three of
// each, and each in its details with the reason; a damaged picture keeps its
// page. Where a split file gives several, the text counts images and files.
TEST(ConversionRun, TheSummaryNamesTheImagesLeftOutAndTheDamagedOnes) {
  TRecordedRun run;
  ConversionSettings s = run.Settings();
  s.SavePath = Wide(run.Dir.Path());
  const auto add = [&](const char* Name, TFakeImageSource::TPicture Picture) {
    const std::u16string path = Wide(run.Dir / Name);
    run.Images.Add(path, Picture);
    s.ImagePaths.push_back(path);
    return path;
  };
  TFakeImageSource::TPicture fails;
  fails.Fails = true;
  TFakeImageSource::TPicture cut{120, 80};
  cut.Warning = "Corrupt JPEG data: premature end of data segment";
  add("gone.jpg", fails);
  const std::u16string damaged = add("cut.jpg", cut);
  run.AddPictures(s, 1, 100, 80);
  // A split file whose every frame fails is named once.
  TFakeImageSource::TPicture frames{90, 60, TFrameEntry::GifFrames, 3};
  frames.Fails = true;
  add("frames.gif", frames);
  add("empty.png", fails);
  add("broken.tif", fails);
  const TConversionReport report = run.Run(s);
  ASSERT_EQ(report.WrittenFiles.size(), 1u);
  // The damaged picture has its page, as drawn.
  EXPECT_EQ(run.Count("DrawImage("), 2);
  EXPECT_EQ(report.FailedImages, 6);
  ASSERT_EQ(report.DamagedImages.size(), 1u);
  EXPECT_EQ(report.DamagedImages[0].Path, damaged);
  const std::optional<TRunSummary> summary = SummarizeRun(report, s);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->Text,
            u"6 images from 4 files could not be read and were left out: \"gone.jpg\", \"frames.gif\", \"empty.png\" "
            u"and 1 more file. 1 image is damaged and was placed as far as it could be read: \"cut.jpg\" (Corrupt JPEG "
            u"data: premature end of data segment).");
  EXPECT_NE(summary->Details.find(Wide(run.Dir / "broken.tif") + u": the file cannot be read as an image\n"),
            std::u16string::npos);
  EXPECT_NE(summary->Details.find(damaged +
                                  u": Corrupt JPEG data: premature end of data segment (placed as far as it could be "
                                  u"read)\n"),
            std::u16string::npos);

  // Two of each: both named.
  TRecordedRun few;
  ConversionSettings t = few.Settings();
  for (const char* name : {"a.jpg", "b.jpg"}) {
    few.Images.Add(Wide(few.Dir / name), fails);
    t.ImagePaths.push_back(Wide(few.Dir / name));
  }
  for (const char* name : {"c.jpg", "d.jpg"}) {
    few.Images.Add(Wide(few.Dir / name), cut);
    t.ImagePaths.push_back(Wide(few.Dir / name));
  }
  const std::optional<TRunSummary> two = SummarizeRun(few.Run(t), t);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->Text,
            u"2 images could not be read and were left out: \"a.jpg\" and \"b.jpg\". 2 images are damaged and were "
            u"placed as far as they could be read: \"c.jpg\" (Corrupt JPEG data: premature end of data segment) and "
            u"\"d.jpg\" (Corrupt JPEG data: premature end of data segment).");

  // Damaged frames of a split file, taken a page-full at a time, and a
  // damaged picture beside it: three images from two files, each file named
  // once; more files than are named: the rest counted as files.
  TRecordedRun split;
  ConversionSettings u = split.Settings();
  u.Rows = 2;
  TFakeImageSource::TPicture damagedFrames{90, 60, TFrameEntry::GifFrames, 3};
  damagedFrames.Warning = "Corrupt JPEG data: bad Huffman code";
  split.Images.Add(Wide(split.Dir / "frames.gif"), damagedFrames);
  u.ImagePaths.push_back(Wide(split.Dir / "frames.gif"));
  split.Images.Add(Wide(split.Dir / "e.jpg"), cut);
  u.ImagePaths.push_back(Wide(split.Dir / "e.jpg"));
  TFakeImageSource::TPicture failedFrames{90, 60, TFrameEntry::TiffPages, 2};
  failedFrames.Fails = true;
  for (const char* name : {"f.tif", "g.jpg", "h.jpg", "i.jpg", "j.jpg"}) {
    split.Images.Add(Wide(split.Dir / name), name[0] == 'f' ? failedFrames : fails);
    u.ImagePaths.push_back(Wide(split.Dir / name));
  }
  const TConversionReport splitReport = split.Run(u);
  EXPECT_EQ(split.Count("DrawImage("), 4);
  ASSERT_EQ(splitReport.DamagedImages.size(), 2u);
  EXPECT_EQ(splitReport.DamagedImages[0].Images, 3);
  const std::optional<TRunSummary> splitSummary = SummarizeRun(splitReport, u);
  ASSERT_TRUE(splitSummary);
  EXPECT_EQ(splitSummary->Text,
            u"6 images from 5 files could not be read and were left out: \"f.tif\", \"g.jpg\", \"h.jpg\" and 2 more "
            u"files. 4 images from 2 files are damaged and were placed as far as they could be read: \"frames.gif\" "
            u"(Corrupt JPEG data: bad Huffman code) and \"e.jpg\" (Corrupt JPEG data: premature end of data segment).");
  EXPECT_NE(
      splitSummary->Details.find(Wide(split.Dir / "frames.gif") +
                                 u": Corrupt JPEG data: bad Huffman code (3 images, placed as far as they could be "
                                 u"read)\n"),
      std::u16string::npos);
}

// Pictures too large for the run's memory are left out and named with
// their size in pixels and what decoding them would hold; a split file's
// frames once, counted; one decoded at a reduced size is placed, without a
// word. With a budget of 8 MiB, of which fitting a large picture into the
// A4 cell and encoding it takes up to 5.4.
TEST(ConversionRun, TheSummaryNamesThePicturesTooLargeForTheBudgetWithTheirSizes) {
  constexpr int64_t kMiB = 1 << 20;
  TRecordedRun run;
  run.MemoryBudget = 8 * kMiB;
  ConversionSettings s = run.Settings();
  s.SplitFrames = true;
  const auto add = [&](const char* Name, TFakeImageSource::TPicture Picture) {
    const std::u16string path = Wide(run.Dir / Name);
    run.Images.Add(path, Picture);
    s.ImagePaths.push_back(path);
    return path;
  };
  const std::u16string huge = add("huge.png", {6000, 4000});
  run.AddPictures(s, 1, 100, 80);
  const std::u16string pages = add("pages.tif", {2000, 1500, TFrameEntry::TiffPages, 3});
  TFakeImageSource::TPicture reducible{1600, 1600};
  reducible.Reducible = true;
  add("photo.jpg", reducible);
  const TConversionReport report = run.Run(s);
  ASSERT_EQ(report.WrittenFiles.size(), 1u);
  EXPECT_EQ(run.Count("DrawImage("), 2);
  EXPECT_EQ(report.FailedImages, 0);
  ASSERT_EQ(report.OversizedImages.size(), 2u);
  EXPECT_EQ(report.OversizedImages[0].Path, huge);
  EXPECT_EQ(report.OversizedImages[1].Images, 3);
  EXPECT_EQ(report.MemoryBudget, 8 * kMiB);
  const std::optional<TRunSummary> summary = SummarizeRun(report, s);
  ASSERT_TRUE(summary);
  // 6000 x 4000 x 3 bytes and the fitted 793 x 528 (9 bytes a pixel): 72.3
  // MiB; 2000 x 1500 and 793 x 594: 12.6 MiB; what a picture needs is
  // rounded up.
  EXPECT_EQ(summary->Text,
            u"4 images from 2 files are too large to decode within the 8 MB this run may hold and were left out: "
            u"\"huge.png\" (6000 x 4000 pixels, 73 MB) and \"pages.tif\" (2000 x 1500 pixels, 13 MB).");
  EXPECT_NE(summary->Details.find(huge + u": 6000 x 4000 pixels, 73 MB to decode, more than the 8 MB this run may "
                                         u"hold (left out)\n"),
            std::u16string::npos);
  EXPECT_NE(summary->Details.find(pages + u": 2000 x 1500 pixels, 13 MB to decode, more than the 8 MB this run may "
                                          u"hold (3 images left out)\n"),
            std::u16string::npos);

  // One alone, and nothing else written.
  TRecordedRun alone;
  alone.MemoryBudget = 8 * kMiB;
  ConversionSettings t = alone.Settings();
  alone.Images.Add(Wide(alone.Dir / "big.bmp"), {3000, 1000});
  t.ImagePaths.push_back(Wide(alone.Dir / "big.bmp"));
  const std::optional<TRunSummary> one = SummarizeRun(alone.Run(t), t);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->Text,
            u"1 image is too large to decode within the 8 MB this run may hold and was left out: \"big.bmp\" (3000 x "
            u"1000 pixels, 11 MB). No PDF was written.");
}

// A save path read from what was written ("~", a relative path) is named
// with where the PDFs went; one written as it is read says nothing.
TEST(ConversionRun, TheSummarySaysWhereASavePathReadFromTheHomeFolderLed) {
  TRecordedRun run;
  ConversionSettings s = run.Settings();
  std::filesystem::create_directories(run.Dir / "home/PDFs");
  s.SavePath = Wide(run.Dir / "home/PDFs");
  run.AddPictures(s, 1, 100, 80);
  const TConversionReport one = run.Run(s);
  ASSERT_EQ(one.WrittenFiles.size(), 1u);
  const std::optional<TRunSummary> summary = SummarizeRun(one, s, u"~/PDFs");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->Text, u"The save path \"~/PDFs\" is read as \"" + s.SavePath + u"\": the PDF was written to \"" +
                               Wide(run.Dir / "home/PDFs/20240305140709.pdf") + u"\".");
  s.OutputMode = TOutputMode::PerImage;
  run.AddPictures(s, 1, 100, 80);
  const std::optional<TRunSummary> many = SummarizeRun(run.Run(s), s, u"PDFs");
  ASSERT_TRUE(many);
  EXPECT_EQ(many->Text, u"The save path \"PDFs\" is read as \"" + s.SavePath +
                            u"\": the 2 PDFs were written to the folder \"" + Wide(run.Dir / "home/PDFs/") + u"\".");
  EXPECT_FALSE(SummarizeRun(run.Run(s), s, s.SavePath));
}

TEST(ConversionRun, TheLogDoesNotDependOnTheThreads) {
  std::string logs[3];
  const int threads[] = {1, 2, 8};
  for (int i = 0; i < 3; ++i) {
    TRecordedRun run;
    ConversionSettings s = run.Settings(2, 3);
    s.AroundSpace = 5;
    for (int k = 0; k < 14; ++k) run.AddPictures(s, 1, 300 + 37 * k, 200 + 11 * k);
    const std::u16string gif = Wide(run.Dir / "anim.gif");
    run.Images.Add(gif, {90, 60, TFrameEntry::GifFrames, 9, 3, false});
    s.ImagePaths.insert(s.ImagePaths.begin() + 3, gif);
    run.Run(s, threads[i]);
    logs[i] = run.Log->Text();
  }
  EXPECT_EQ(logs[0], logs[1]);
  EXPECT_EQ(logs[0], logs[2]);
}
