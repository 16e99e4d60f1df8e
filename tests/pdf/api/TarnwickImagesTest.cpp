// The facade's images: the program's road (JPEGs placed in a grid through
// the facade alone, read back by poppler, mutool and qpdf), the drawing
// conversions, the queries and the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "pdf/content/Image.h"
#include "pdf/core/Document.h"
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

// One row of `pdfimages -list`.
struct TListedImage {
  int Page = 0;
  int Width = 0;
  int Height = 0;
  std::string Color;
  std::string Encoding;
  // XPPI and YPPI are derived by pdfimages from the pixel count and the drawn size, so comparing
  // them tests the placement matrix as well as the image data.
  int XPPI = 0;
  int YPPI = 0;
};

// Turns the printed table into records, one per image in the order pdfimages lists them. The
// heading and the ruler of dashes need no special handling: neither starts with a number, so
// reading Page fails and the line is skipped.
std::vector<TListedImage> ListImages(const std::filesystem::path& Path) {
  std::istringstream lines(RunOk(Shell({"pdfimages -list", Quoted(Path)})));
  std::vector<TListedImage> images;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    TListedImage listed;
    std::string num, type, comp, bpc, interp, object, generation;
    // The reads follow the table's columns from left to right, and the object column prints as two
    // words, number and generation, so both must be consumed before the resolutions. The size and
    // ratio columns after them are left unread.
    if (!(words >> listed.Page >> num >> type >> listed.Width >> listed.Height >> listed.Color >> comp >> bpc >>
          listed.Encoding >> interp >> object >> generation >> listed.XPPI >> listed.YPPI))
      continue;
    images.push_back(listed);
  }
  return images;
}

// How the road lays out a unit: its scale against points and the page.
struct TUnitCase {
  const char* Name;
  int32_t Units;
  // Multiplying a length in the unit by this gives points: 1 inch is 72, and 1 millimetre is 72 /
  // 25.4, about 2.8346. The expected positions are computed with it independently of the facade.
  double PointsPerUnit;
  double PageWidth;  // in the unit
  double PageHeight;
  double Margin;     // left and top of the grid
  double CellWidth;  // distance between the grid's columns and rows
  double CellHeight;
};

class FacadeRoad : public FacadeTest, public ::testing::WithParamInterface<TUnitCase> {};

// Three pages, four JPEGs on each in a 2 x 2 grid, every image drawn at its
// pixel size at 96 pixels per inch with the top-left origin.
TEST_P(FacadeRoad, JPEGsInAGridComeBackByteForByteAtTheirCells) {
  REQUIRE_TOOL("cjpeg");
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfimages");
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("mutool");
  const TUnitCase& unit = GetParam();
  struct TPlaced {
    std::string Path;
    int Width, Height;
    double Left, Top;
  };
  // Indexed by page and then by cell. This record of what was placed is the reference for all
  // later checks, so its order must stay the drawing order.
  std::vector<std::vector<TPlaced>> pages(3);
  int seed = 1;
  for (int page = 0; page < 3; ++page) {
    // The seed is not reset per page but runs from 1 to 12, which gives each JPEG a file name of
    // its own.
    for (int cell = 0; cell < 4; ++cell, ++seed) {
      // Different sizes, one gray picture per page.
      const int width = 96 + 24 * ((seed * 7) % 5);
      // Seed 1 gives 96 + 24 * 2 = 144 wide and 72 + 24 * 3 = 144 high. Widths stay within 96 to
      // 192 pixels and heights within 72 to 144, at most 2 by 1.5 inches, so no picture reaches
      // the next cell of the grid.
      const int height = 72 + 24 * ((seed * 3) % 4);
      const std::string path =
          MakeJPEG(Dir, std::string("img").append(std::to_string(seed)), width, height, seed, cell == 3);
      // The remainder picks the column and the quotient the row. In inches cell 3 lands at 0.5 +
      // 3.75 = 4.25 from the left and 0.5 + 3 = 3.5 from the top.
      pages[static_cast<size_t>(page)].push_back(
          {path, width, height, unit.Margin + (cell % 2) * unit.CellWidth, unit.Margin + (cell / 2) * unit.CellHeight});
    }
  }

  const TTarnwickID doc = Pdf.NewDocument();
  ASSERT_NE(doc, 0);
  for (int page = 0; page < 3; ++page) {
    // A new document already has its first page, so only the second and third are added, and
    // NewPage answers with the new page's number.
    if (page > 0) {
      ASSERT_EQ(Pdf.NewPage(), page + 1);
    }
    ASSERT_EQ(Pdf.SelectPage(page + 1), 1);
    Pdf.SetOrigin(1);
    // The unit has to be set before the page size, because SetPageDimensions reads its arguments
    // in the current unit: 210 by 297 means millimetres only after this call.
    Pdf.SetMeasurementUnits(unit.Units);
    ASSERT_EQ(Pdf.SetPageDimensions(unit.PageWidth, unit.PageHeight), 1);
    for (const TPlaced& placed : pages[static_cast<size_t>(page)]) {
      folio::TMemoryStream stream(ReadFileBytes(placed.Path));
      // The application hands over streams that it has just written.
      stream.Seek(0, folio::TSeekOrigin::soEnd);
      // The stream stands at its end here, so the import has to go back to the beginning by
      // itself; reading from the current position would find no bytes and yield no image.
      const TTarnwickID image = Pdf.AddImageFromStream(stream, 0);
      ASSERT_NE(image, 0);
      ASSERT_EQ(Pdf.SelectImage(image), 1);
      ASSERT_EQ(Pdf.ImageWidth(), placed.Width);
      // The number of units in an inch: 72 / 72 = 1 for inches and 72 / (72 / 25.4) = 25.4 for
      // millimetres. A picture 144 pixels wide is thus drawn 1.5 inches or 38.1 millimetres wide.
      const double inch = 72 / unit.PointsPerUnit;
      ASSERT_EQ(Pdf.DrawImage(placed.Left, placed.Top, placed.Width / 96.0 * inch, placed.Height / 96.0 * inch), 1);
    }
  }
  const auto path = SaveChecked();

  // Byte-identical JPEG data, in page and drawing order.
  const std::filesystem::path extracted = Dir / "x";
  // With -j pdfimages writes JPEG streams out as they are stored instead of decoding them, which
  // is what makes a comparison byte by byte possible.
  RunOk(Shell({"pdfimages -j", Quoted(path), Quoted(extracted)}));
  int index = 0;
  for (const auto& page : pages) {
    for (const TPlaced& placed : page) {
      char name[32];
      // pdfimages numbers its output from 000 through the whole file, not per page, so one counter
      // runs across both loops.
      std::snprintf(name, sizeof name, "x-%03d.jpg", index++);
      EXPECT_EQ(ReadFileBytes(Dir / name), ReadFileBytes(placed.Path)) << placed.Path;
    }
  }

  const std::vector<TListedImage> listed = ListImages(path);
  ASSERT_EQ(listed.size(), 12u);
  for (size_t i = 0; i < listed.size(); ++i) {
    // Twelve rows map back to three pages of four: row 7 is page index 1, cell 3, which is that
    // page's gray picture.
    const TPlaced& placed = pages[i / 4][i % 4];
    EXPECT_EQ(listed[i].Page, static_cast<int>(i / 4) + 1);
    EXPECT_EQ(listed[i].Encoding, "jpeg");
    EXPECT_EQ(listed[i].Color, i % 4 == 3 ? "gray" : "rgb");
    EXPECT_EQ(listed[i].Width, placed.Width);
    EXPECT_EQ(listed[i].XPPI, 96);
    EXPECT_EQ(listed[i].YPPI, 96);
  }

  const double pageWidth = unit.PageWidth * unit.PointsPerUnit;
  const double pageHeight = unit.PageHeight * unit.PointsPerUnit;
  // Given a page range, pdfinfo prints the boxes once per page with the page number in front,
  // which the expression below relies on.
  const std::string boxes = RunOk(Shell({"pdfinfo -box -f 1 -l 3", Quoted(path)}));
  char mediaBox[160];
  // The page size is matched in points with two decimals; 210 by 297 millimetres becomes 595.28 by
  // 841.89. The captured digit is the page number, so the collected string is 123 only if all
  // three pages have this box, in order.
  std::snprintf(mediaBox, sizeof mediaBox, R"(Page +(\d) MediaBox: +0\.00 +0\.00 +%.2f +%.2f)", pageWidth, pageHeight);
  const std::regex mediaLine(mediaBox);
  std::string pagesFound;
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), mediaLine); it != std::sregex_iterator(); ++it)
    pagesFound.append((*it)[1].str());
  EXPECT_EQ(pagesFound, "123") << boxes;

  for (int page = 0; page < 3; ++page) {
    const auto matrices = ImageMatrices(path, page + 1);
    ASSERT_EQ(matrices.size(), 4u);
    for (size_t cell = 0; cell < 4; ++cell) {
      const TPlaced& placed = pages[static_cast<size_t>(page)][cell];
      const double width = placed.Width * 0.75;  // points at 96 pixels per inch
      const double height = placed.Height * 0.75;
      const double left = placed.Left * unit.PointsPerUnit;
      // The grid is measured down from the top, while PDF space runs up from the bottom. For the
      // first picture in inches the top is 792 - 0.5 * 72 = 756, and with a height of 144 * 0.75 =
      // 108 the matrix has its lower left corner at 648.
      const double top = pageHeight - placed.Top * unit.PointsPerUnit;
      ExpectImageMatrix(matrices[cell], {width, 0, 0, height, left, top - height}, pageHeight, 2e-3);
    }
  }
}

// The same layout runs in both units, so an error in converting one of them shows up in one
// instance and not in the other. The names become part of the test names.
INSTANTIATE_TEST_SUITE_P(Units, FacadeRoad,
                         ::testing::Values(TUnitCase{"inches", 2, 72, 8.5, 11, 0.5, 3.75, 3},
                                           TUnitCase{"millimetres", 1, 72 / 25.4, 210, 297, 12, 95, 80}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ------------------------------------------------------------ conversions

class FacadeImages : public FacadeTest {
protected:
  // A JPEG of the given size added to the selected document and selected.
  TTarnwickID AddJPEG(int Width, int Height, int Seed = 3) {
    // The seed is part of the file name: images that must exist side by side in one test need
    // different seeds, and tests that read pic1.jpg or pic3.jpg back depend on this pattern.
    const std::string path = MakeJPEG(Dir, std::string("pic").append(std::to_string(Seed)), Width, Height, Seed);
    const TTarnwickID image = Pdf.AddImageFromFile(Wide(path), 0);
    // This is EXPECT and not ASSERT because gtest's fatal assertions return without a value and so
    // cannot be used in a function that returns one.
    EXPECT_NE(image, 0);
    return image;
  }
};

TEST_F(FacadeImages, DrawingConvertsUnitsAndOriginAsTheCallerAsks) {
  REQUIRE_TOOL("mutool");
  AddJPEG(200, 100);
  // The size is A4 in points, so it has to be set before the unit changes to millimetres on the
  // next line.
  Pdf.SetPageDimensions(595.2756, 841.8898);
  Pdf.SetMeasurementUnits(1);
  Pdf.SetOrigin(1);
  ASSERT_EQ(Pdf.DrawImage(10, 10, 50, 40), 1);
  // The scale is in points whatever the unit.
  ASSERT_EQ(Pdf.DrawScaledImage(0, 0, 0.5), 1);
  // Back to points from the bottom left for the last two drawings. What is already on the page
  // keeps its place, as the first two expected matrices show.
  Pdf.SetOrigin(0);
  Pdf.SetMeasurementUnits(0);
  ASSERT_EQ(Pdf.DrawRotatedImage(100, 100, 40, 20, 90), 1);
  ASSERT_EQ(Pdf.DrawImageMatrix(30, 0, 0, 15, 7, 9), 1);
  const auto path = SaveChecked();
  const auto matrices = ImageMatrices(path, 1);
  ASSERT_EQ(matrices.size(), 4u);
  // At 72 / 25.4 points per millimetre, 50 by 40 becomes 141.7323 by 113.3858 and the offset of 10
  // becomes 28.3465. The vertical position is the page height less that offset and the image
  // height.
  ExpectImageMatrix(matrices[0], {141.7323, 0, 0, 113.3858, 28.3465, 841.8898 - 28.3465 - 113.3858}, 841.8898);
  // One pixel counts as one point before scaling, so 200 by 100 pixels at 0.5 give 100 by 50
  // points, hanging from the top left corner of the page.
  ExpectImageMatrix(matrices[1], {100, 0, 0, 50, 0, 841.8898 - 50}, 841.8898);
  // A turn by 90 degrees is anticlockwise about the given point: the width of 40 now runs upwards
  // and the height of 20 runs to the left of x = 100.
  ExpectImageMatrix(matrices[2], {0, 40, -20, 0, 100, 100}, 841.8898);
  ExpectImageMatrix(matrices[3], {30, 0, 0, 15, 7, 9}, 841.8898);
}

struct TFitCase {
  // Alignment 0 places the image at the left or the top and 1 centres it; a VAlign of 2 places it
  // at the bottom. Rotate does not count quarter turns in sequence: the expected matrices show 1
  // as 90 degrees anticlockwise, 2 as 90 degrees clockwise and 3 as upside down.
  int32_t HAlign, VAlign, Rotate;
  std::vector<double> Matrix;  // in points, origin bottom-left on a 792-point page
};

class FacadeFit : public FacadeImages, public ::testing::WithParamInterface<TFitCase> {};

TEST_P(FacadeFit, TheImageFillsTheBoxKeepingItsShape) {
  REQUIRE_TOOL("mutool");
  AddJPEG(200, 100);
  const TFitCase& c = GetParam();
  // The box hangs down from its top left corner at (100, 500), so it covers 400 to 500 vertically.
  // The picture is twice as wide as high and fills the width unless it is turned, when it fills
  // the height.
  ASSERT_EQ(Pdf.FitImage(100, 500, 100, 100, c.HAlign, c.VAlign, c.Rotate), 1);
  const auto matrices = ImageMatrices(SaveChecked(), 1);
  ASSERT_EQ(matrices.size(), 1u);
  ExpectImageMatrix(matrices[0], c.Matrix, 792);
}

INSTANTIATE_TEST_SUITE_P(Boxes, FacadeFit,
                         ::testing::Values(
                             // 100 x 50 centred: 25 below the box's top.
                             TFitCase{1, 1, 0, {100, 0, 0, 50, 100, 425}}, TFitCase{0, 0, 0, {100, 0, 0, 50, 100, 450}},
                             TFitCase{2, 2, 0, {100, 0, 0, 50, 100, 400}},
                             // Turned a quarter: a 50 x 100 area, 25 from the box's left.
                             TFitCase{1, 1, 1, {0, 100, -50, 0, 175, 400}},
                             TFitCase{0, 0, 2, {0, -100, 50, 0, 100, 500}},
                             TFitCase{0, 0, 3, {-100, 0, 0, -50, 200, 500}}));

// Each call has exactly one argument outside its range, so each check is tested by itself.
// Alignments end at 2 and Rotate at 3.
TEST_F(FacadeImages, FitImageRefusesAlignmentsOutsideItsRange) {
  AddJPEG(20, 10);
  EXPECT_EQ(Pdf.FitImage(0, 0, 10, 10, 3, 0, 0), 0);
  EXPECT_EQ(Pdf.FitImage(0, 0, 10, 10, 0, -1, 0), 0);
  EXPECT_EQ(Pdf.FitImage(0, 0, 10, 10, 0, 0, 4), 0);
}

TEST_F(FacadeImages, TheEnginesOwnImportTakesEveryFormatAndSixteenBitsRaiseTheVersion) {
  REQUIRE_TOOL("/usr/bin/convert");
  REQUIRE_TOOL("pdfinfo");
  struct TCase {
    const char* Name;
    const char* Make;  // ImageMagick's arguments before the file
    int32_t Type;      // ImageType after the import
  };
  // BMP and GIF both report type 2. Types 3 and 4 stand for TIFF and PNG, and JPEG reports 1 in
  // the tests below.
  const TCase cases[] = {{"a.bmp", "-size 9x7 gradient:red-blue BMP3:", 2},
                         {"a.gif", "-size 9x7 gradient:red-blue ", 2},
                         {"a.tif", "-size 9x7 gradient:red-blue -depth 8 -compress lzw ", 3},
                         {"a.png", "-size 9x7 gradient:red-blue PNG24:", 4}};
  for (const TCase& c : cases) {
    const std::filesystem::path path = Dir / c.Name;
    // The file name is appended without a separator. A format prefix such as PNG24: must touch the
    // name, while argument lists without a prefix have to end in a space.
    ASSERT_EQ(RunCommand(std::string("/usr/bin/convert ") + c.Make + ShellQuote(path.string())).ExitCode, 0);
    ASSERT_NE(Pdf.AddImageFromFile(Wide(path), 0), 0) << c.Name;
    EXPECT_EQ(Pdf.ImageType(), c.Type) << c.Name;
    EXPECT_EQ(Pdf.ImageWidth(), 9) << c.Name;
    ASSERT_EQ(Pdf.DrawImage(0, 0, 9, 7), 1);
  }
  // The same document is saved twice. With only 8-bit images it stays at version 1.4, which makes
  // the later rise attributable to the deep image alone.
  EXPECT_NE(RunCommand("pdfinfo " + ShellQuote(SaveChecked("eight.pdf").string())).Output.find("PDF version:     1.4"),
            std::string::npos);
  const std::filesystem::path deep = Dir / "deep.png";
  ASSERT_EQ(
      RunCommand("/usr/bin/convert -size 9x7 gradient:red-blue -depth 16 PNG48:" + ShellQuote(deep.string())).ExitCode,
      0);
  // PDF allows 16 bits per component from version 1.5 on. The image is added but not drawn, so the
  // import alone is enough to raise the version.
  ASSERT_NE(Pdf.AddImageFromFile(Wide(deep), 0), 0);
  EXPECT_NE(
      RunCommand("pdfinfo " + ShellQuote(SaveChecked("sixteen.pdf").string())).Output.find("PDF version:     1.5"),
      std::string::npos);
}

// ---------------------------------------------------------------- queries

TEST_F(FacadeImages, AddingSelectsAndFailuresKeepTheSelection) {
  const TTarnwickID first = AddJPEG(30, 20, 1);
  EXPECT_EQ(Pdf.SelectedImage(), first);
  // One failure is data in no known format and the other a file that does not exist. Both return
  // 0, and neither may change the selection or the count checked afterwards.
  EXPECT_EQ(Pdf.AddImageFromString("no image at all", 0), 0);
  EXPECT_EQ(Pdf.AddImageFromFile(Wide(Dir / "missing.jpg"), 0), 0);
  EXPECT_EQ(Pdf.SelectedImage(), first);
  EXPECT_EQ(Pdf.ImageCount(), 1);
  EXPECT_EQ(Pdf.ImageWidth(), 30);
  EXPECT_EQ(Pdf.ImageHeight(), 20);
  EXPECT_EQ(Pdf.ImageType(), 1);
  // Positions count from 1, so with one image both 0 and 2 are out of range and give the null
  // handle.
  EXPECT_EQ(Pdf.GetImageID(1), first);
  EXPECT_EQ(Pdf.GetImageID(0), 0);
  EXPECT_EQ(Pdf.GetImageID(2), 0);
  // The stored data are the JPEG file itself.
  EXPECT_EQ(Pdf.SaveImageToString(), ReadFileBytes(Dir / "pic1.jpg"));
  ASSERT_EQ(Pdf.SaveImageToFile(Wide(Dir / "copy.jpg")), 1);
  EXPECT_EQ(ReadFileBytes(Dir / "copy.jpg"), ReadFileBytes(Dir / "pic1.jpg"));
}

TEST_F(FacadeImages, DrawingWithoutASelectedImageWritesNothing) {
  EXPECT_EQ(Pdf.SelectedImage(), 0);
  // The return values alone would not reveal stray operators, so the page content is captured
  // first and compared after all the refused calls.
  const std::string before = Pdf.GetPageContentToString();
  EXPECT_EQ(Pdf.DrawImage(0, 0, 10, 10), 0);
  EXPECT_EQ(Pdf.DrawScaledImage(0, 0, 1), 0);
  EXPECT_EQ(Pdf.DrawRotatedImage(0, 0, 10, 10, 5), 0);
  EXPECT_EQ(Pdf.DrawImageMatrix(1, 0, 0, 1, 0, 0), 0);
  EXPECT_EQ(Pdf.FitImage(0, 0, 10, 10, 0, 0, 0), 0);
  EXPECT_EQ(Pdf.SetImageMask(0, 0, 0, 1, 1, 1), 0);
  EXPECT_EQ(Pdf.SaveImageToString(), "");
  EXPECT_EQ(Pdf.GetPageContentToString(), before);
}

TEST_F(FacadeImages, FileSlicesOnlyReadWhatTheFileHolds) {
  const std::string jpeg = ReadFileBytes(MakeJPEG(Dir, "slice", 40, 30, 5));
  const std::filesystem::path path = Dir / "padded.bin";
  // The JPEG starts at offset 10, after the ten digits, and four more bytes follow it. Getting
  // exactly the JPEG back proves that both offset and length are honoured.
  folio::test::WriteFileBytes(path, std::string("0123456789") + jpeg + "tail");
  const int64_t size = static_cast<int64_t>(jpeg.size());
  EXPECT_NE(Pdf.AddImageFromFileOffset(Wide(path), 10, size, 0), 0);
  EXPECT_EQ(Pdf.SaveImageToString(), jpeg);
  // The file holds size + 14 bytes and this slice would end at size + 110. It is refused as a
  // whole, not cut down to what is there.
  EXPECT_EQ(Pdf.AddImageFromFileOffset(Wide(path), 10, size + 100, 0), 0);
  EXPECT_EQ(Pdf.AddImageFromFileOffset(Wide(path), -1, size, 0), 0);
  EXPECT_EQ(Pdf.AddImageFromFileOffset(Wide(path), 10, -5, 0), 0);
  EXPECT_EQ(Pdf.AddImageFromFileOffset(Wide(Dir / "missing.bin"), 0, 10, 0), 0);
  EXPECT_EQ(Pdf.ImageCount(), 1);
}

TEST_F(FacadeImages, SettingsAndTheirRanges) {
  EXPECT_EQ(Pdf.SetFindImagesMode(0), 0);
  EXPECT_EQ(Pdf.SetFindImagesMode(5), 0);
  // Modes run from 1 to 4. The two refused values leave the default of 1 in force.
  EXPECT_EQ(Pdf.FindImagesMode(), 1);
  EXPECT_EQ(Pdf.SetFindImagesMode(4), 1);
  EXPECT_EQ(Pdf.FindImagesMode(), 4);
  EXPECT_EQ(Pdf.SetPNGTransparencyColor(255, 0, 0), 1);
  // The colour is packed with red in the lowest byte and blue in the third, the reverse of the
  // usual RRGGBB notation; pure blue therefore reads 0xFF0000.
  EXPECT_EQ(Pdf.PNGTransparencyColor(), 0x0000FFu);
  EXPECT_EQ(Pdf.SetPNGTransparencyColor(0, 0, 255), 1);
  EXPECT_EQ(Pdf.PNGTransparencyColor(), 0xFF0000u);
  EXPECT_TRUE(Pdf.HasPNGTransparency());
  EXPECT_EQ(Pdf.CompressImages(2), 0);
  EXPECT_EQ(Pdf.CompressImages(1), 1);
  // The resolution belongs to the selected image, so the call fails until one has been added.
  EXPECT_EQ(Pdf.SetImageResolution(96, 96, 2), 0);
  AddJPEG(20, 10);
  EXPECT_EQ(Pdf.SetImageResolution(300, 150, 2), 1);
  EXPECT_EQ(Pdf.ImageHorizontalResolution(), 300);
  EXPECT_EQ(Pdf.ImageVerticalResolution(), 150);
  EXPECT_EQ(Pdf.ImageResolutionUnits(), 2);
  EXPECT_EQ(Pdf.GetImagePageCount(Wide(Dir / "pic3.jpg")), 1);
  EXPECT_EQ(Pdf.GetImagePageCount(Wide(Dir / "missing.jpg")), 0);
  // The six bytes of the GIF signature are enough for an answer of 1; no complete picture is
  // needed.
  EXPECT_EQ(Pdf.GetImagePageCountFromString("GIF89a"), 1);
  EXPECT_EQ(Pdf.GetImagePageCountFromString("plain text"), 0);
}

// ------------------------------------------------------------ image lists

TEST_F(FacadeImages, PageImageListsReportWhatThePageDraws) {
  REQUIRE_TOOL("pdfimages");
  REQUIRE_TOOL("identify");
  AddJPEG(200, 100);
  Pdf.SetPageDimensions(600, 800);
  ASSERT_EQ(Pdf.DrawImage(100, 700, 200, 100), 1);
  AddJPEG(40, 30, 5);
  ASSERT_EQ(Pdf.DrawImage(300, 300, 80, 60), 1);
  const TTarnwickID list = Pdf.GetPageImageList(0);
  // Tail drops the heading and the ruler, so each remaining line is an image and the counter in
  // the loop must end at 2.
  ASSERT_NE(list, 0);
  // pdfimages lists the same images with the same pixel sizes.
  const std::string listed = RunOk(Shell({"pdfimages -list", Quoted(SaveChecked()), "| tail -n +3"}));
  std::istringstream rows(listed);
  int32_t index = 0;
  for (std::string line; std::getline(rows, line);) {
    std::istringstream fields(line);
    int page = 0, number = 0, width = 0, height = 0;
    std::string type;
    fields >> page >> number >> type >> width >> height;
    ++index;
    // List items count from 1, hence the increment before use. Properties 401 and 402 are the
    // width and height in pixels, not the drawn size.
    EXPECT_EQ(Pdf.GetImageListItemIntProperty(list, index, 401), width) << index;
    EXPECT_EQ(Pdf.GetImageListItemIntProperty(list, index, 402), height) << index;
  }
  EXPECT_EQ(index, 2);
  EXPECT_EQ(Pdf.GetImageListCount(list), 2);
  // The same number that ImageType returns for a PNG: the list hands out its items as PNG data
  // although JPEGs were added.
  EXPECT_EQ(Pdf.GetImageListItemIntProperty(list, 1, 400), 4);
  EXPECT_EQ(Pdf.GetImageListItemIntProperty(list, 1, 405), 0);
  // Corners in the caller's units: top-left and bottom-right of each box.
  const double boxes[2][4] = {{100, 700, 300, 600}, {300, 300, 380, 240}};
  // Properties 501 and 502 hold the top left corner, 505 and 506 the bottom right. The first image
  // hangs from (100, 700) and measures 200 by 100, so its opposite corner is at (300, 600).
  for (int32_t item = 1; item <= 2; ++item) {
    const double* box = boxes[item - 1];
    EXPECT_NEAR(Pdf.GetImageListItemDblProperty(list, item, 501), box[0], 0.5) << item;
    EXPECT_NEAR(Pdf.GetImageListItemDblProperty(list, item, 502), box[1], 0.5) << item;
    EXPECT_NEAR(Pdf.GetImageListItemDblProperty(list, item, 505), box[2], 0.5) << item;
    EXPECT_NEAR(Pdf.GetImageListItemDblProperty(list, item, 506), box[3], 0.5) << item;
  }
  // Corner properties run from 501 to 508, an x and a y for each of four corners. The numbers just
  // outside that range give 0.
  EXPECT_EQ(Pdf.GetImageListItemDblProperty(list, 1, 500), 0);
  EXPECT_EQ(Pdf.GetImageListItemDblProperty(list, 1, 509), 0);
  // The data are a PNG of the image's size.
  const auto png = Dir / "item.png";
  ASSERT_EQ(Pdf.SaveImageListItemDataToFile(list, 2, 0, Wide(png)), 1);
  EXPECT_EQ(RunOk(Shell({"identify -format '%m %w %h'", Quoted(png)})), "PNG 40 30");
  // The list has two items, so item 3 is refused, and the refusal must not leave an empty file
  // behind.
  EXPECT_EQ(Pdf.SaveImageListItemDataToFile(list, 3, 0, Wide(Dir / "none.png")), 0);
  EXPECT_FALSE(std::filesystem::exists(Dir / "none.png"));
  // Two lists live apart; a released one is gone.
  const TTarnwickID second = Pdf.GetPageImageList(0);
  ASSERT_NE(second, 0);
  EXPECT_NE(second, list);
  // Releasing works once. Afterwards the old handle gives a count of 0 and empty data, while the
  // second list of the same page still holds both items.
  EXPECT_EQ(Pdf.ReleaseImageList(list), 1);
  EXPECT_EQ(Pdf.ReleaseImageList(list), 0);
  EXPECT_EQ(Pdf.GetImageListCount(list), 0);
  EXPECT_EQ(Pdf.GetImageListCount(second), 2);
  EXPECT_EQ(Pdf.GetImageListItemDataToString(list, 1, 0), "");
}

TEST_F(FacadeImages, PageImageListsGiveTurnedAndShearedImagesTheirOwnCorners) {
  REQUIRE_TOOL("mutool");
  Pdf.SetPageDimensions(600, 800);
  AddJPEG(48, 32, 1);
  // A turned, a sheared and an upright image follow one another. For the first two the corners do
  // not form an upright rectangle, so a plain bounding box would not pass.
  ASSERT_EQ(Pdf.DrawRotatedImage(200, 300, 120, 60, 30), 1);
  AddJPEG(20, 60, 2);
  ASSERT_EQ(Pdf.DrawImageMatrix(80, 20, 35, 50, 320.5, 520.25), 1);
  AddJPEG(16, 16, 4);
  ASSERT_EQ(Pdf.DrawImage(30.25, 90.5, 64, 40), 1);
  const std::filesystem::path path = SaveChecked();
  const TTarnwickID list = Pdf.GetPageImageList(0);
  ASSERT_NE(list, 0) << WideToUTF8(Pdf.LastRenderError());
  // The lambda hides which family of calls supplies the corners, so the same comparison with
  // mutool also serves the direct access lists further down.
  ExpectCornersOfMutool(path, 1, Pdf.GetImageListCount(list), [&](int32_t Index, int32_t Property) {
    return Pdf.GetImageListItemDblProperty(list, Index, Property);
  });
  // In the caller's units and origin: millimetres from the top-left corner.
  const double x = Pdf.GetImageListItemDblProperty(list, 1, 507), y = Pdf.GetImageListItemDblProperty(list, 1, 508);
  Pdf.SetMeasurementUnits(1);
  Pdf.SetOrigin(1);
  // The list was made while points were in force, yet it answers in millimetres: unit and origin
  // are applied when a property is read. A point 72 below the top edge of the 800-point page would
  // read 25.4.
  EXPECT_NEAR(Pdf.GetImageListItemDblProperty(list, 1, 507), x * 25.4 / 72, 1e-9);
  EXPECT_NEAR(Pdf.GetImageListItemDblProperty(list, 1, 508), (800 - y) * 25.4 / 72, 1e-9);
}

// A page shown turned (its own /Rotate or one it inherits) whose boxes do
// not start at the origin, drawing a turned, a sheared, an inline image and
// a form's image.
struct TShownPageCase {
  // Used both as file name and as test name suffix, so it may hold only letters, digits and
  // underscores.
  const char* Name;
  int32_t Rotate;
  // Selects which dictionary carries /Rotate: the page itself, or its parent in the page tree from
  // which the page must inherit it.
  bool Inherited;
};

class ShownPageImageList : public FacadeImages, public ::testing::WithParamInterface<TShownPageCase> {
protected:
  std::filesystem::path MakeShownPage(const TShownPageCase& Case) {
    const std::string rotate = "/Rotate " + std::to_string(Case.Rotate);
    // The first matrix is 100 by 50 turned by 30 degrees, since 100 * cos 30 = 86.6025 and 100 *
    // sin 30 = 50. The second has axes that are not at right angles. The inline image needs
    // exactly four bytes, 2 by 2 pixels at 8 bits.
    const std::string content =
        "q 86.6025 50 -25 43.3013 200 100 cm /Im Do Q\n"
        "q 80 20 35 50 60 180 cm /Im Do Q\n"
        "q 30 10 -5 20 300 200 cm BI /W 2 /H 2 /CS /G /BPC 8 ID abcd EI Q\n"
        "q 1 0 0 1 150 60 cm /Fm Do Q\n";
    const std::string image = "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8 ";
    const std::filesystem::path path = Dir / (std::string(Case.Name) + ".pdf");
    // The references hold only if objects are numbered by their place in this list: 1 the
    // catalogue, 2 the page tree, 3 the page, 4 its content, 5 the image, 6 the form, 7 the form's
    // image. The form's matrix turns without scaling, so its image starts at (10 * 0.8 - 10 * 0.6
    // + 150, 10 * 0.6 + 10 * 0.8 + 60) = (152, 74).
    WriteFileBytes(
        path, folio::test::HandMadePDF(
                  {"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 " + (Case.Inherited ? rotate : "") + " >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [20 10 420 310] /CropBox [25 15 400 300] " +
                       (Case.Inherited ? "" : rotate) +
                       " /Resources << /XObject << /Im 5 0 R /Fm 6 0 R >> >> /Contents 4 0 R >>",
                   HandMadeStream("", content), HandMadeStream(image + "/Width 2 /Height 2", "abcd"),
                   HandMadeStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Matrix [0.8 0.6 -0.6 0.8 0 0] "
                                  "/Resources << /XObject << /Im 7 0 R >> >>",
                                  "q 60 0 0 40 10 10 cm /Im Do Q"),
                   HandMadeStream(image + "/Width 3 /Height 2", "abcdef")}));
    return path;
  }
};

// The page is read along two separate routes, as the loaded document and as a file opened for
// direct access. Both are held against mutool's result, so they must also agree with each other.
TEST_P(ShownPageImageList, BothImageListsGiveCornersInThePagesOwnSpace) {
  REQUIRE_TOOL("mutool");
  const std::filesystem::path path = MakeShownPage(GetParam());
  // The loaded document's list.
  ASSERT_NE(Pdf.LoadFromFile(Wide(path), u""), 0);
  const TTarnwickID list = Pdf.GetPageImageList(0);
  ASSERT_NE(list, 0) << WideToUTF8(Pdf.LastRenderError());
  ExpectCornersOfMutool(path, 1, Pdf.GetImageListCount(list), [&](int32_t Index, int32_t Property) {
    return Pdf.GetImageListItemDblProperty(list, Index, Property);
  });
  // The list of the file opened for direct access.
  const TTarnwickID file = Pdf.DAOpenFileReadOnly(Wide(path), u"");
  ASSERT_NE(file, 0);
  const TTarnwickID direct = Pdf.DAGetPageImageList(file, Pdf.DAFindPage(file, 1));
  ASSERT_NE(direct, 0) << WideToUTF8(Pdf.LastRenderError());
  ExpectCornersOfMutool(path, 1, Pdf.DAGetImageListCount(file, direct), [&](int32_t Index, int32_t Property) {
    return Pdf.DAGetImageDblProperty(file, direct, Index, Property);
  });
}

// Rotations outside 0 to 270 have to be reduced to a full turn first: -90 shows the page like 270,
// and 450 like 90.
INSTANTIATE_TEST_SUITE_P(Turns, ShownPageImageList,
                         ::testing::Values(TShownPageCase{"upright", 0, false}, TShownPageCase{"quarter", 90, false},
                                           TShownPageCase{"half", 180, false},
                                           TShownPageCase{"three_quarters", 270, false},
                                           TShownPageCase{"negative", -90, false},
                                           TShownPageCase{"past_a_turn", 450, false},
                                           TShownPageCase{"inherited", 90, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// -------------------------------------------- masks, release, replacement

TEST_F(FacadeImages, ReverseAndMasksWriteTheImageDictionary) {
  REQUIRE_TOOL("qpdf");
  const TTarnwickID base = AddJPEG(20, 10, 1);
  EXPECT_EQ(Pdf.ReverseImage(0), 1);
  // Components from 0 to 1 are written on the scale of 8-bit samples, so six ones become six times
  // 255, a lower and an upper bound for each of the three colours.
  EXPECT_EQ(Pdf.SetImageMask(1, 1, 1, 1, 1, 1), 1);
  // Adding a second image moves the selection to it, which is why the first one is selected again
  // before the mask calls.
  const TTarnwickID other = AddJPEG(20, 10, 2);
  // An RGB JPEG is neither kind of mask.
  EXPECT_EQ(Pdf.SelectImage(base), 1);
  EXPECT_EQ(Pdf.SetImageMaskFromImage(other), 0);
  EXPECT_EQ(Pdf.SetImageAsMask(3), 0);
  Pdf.DrawImage(0, 100, 20, 10);
  const auto path = SaveChecked();
  const std::string json = RunOk(Shell({"qpdf --json=2 --json-key=qpdf", Quoted(path)}));
  EXPECT_NE(json.find(R"("/Decode": [)"), std::string::npos);
  // Reversal swaps the usual 0 1 to 1 0 for each of the three components. The pattern allows white
  // space between the numbers because qpdf spreads arrays over several lines.
  const std::regex decode(R"("/Decode": \[\s*1,\s*0,\s*1,\s*0,\s*1,\s*0\s*\])");
  const std::regex mask(R"("/Mask": \[\s*255,\s*255,\s*255,\s*255,\s*255,\s*255\s*\])");
  EXPECT_TRUE(std::regex_search(json, decode)) << json;
  EXPECT_TRUE(std::regex_search(json, mask)) << json;
}

TEST_F(FacadeImages, ReleasedImagesKeepTheirPlaceOnPagesButNotTheirHandles) {
  REQUIRE_TOOL("pdfimages");
  const TTarnwickID image = AddJPEG(40, 20, 1);
  // Taken before the release, because afterwards no handle leads to these bytes; they are compared
  // with what pdfimages extracts from the saved page.
  const std::string data = Pdf.SaveImageToString();
  Pdf.DrawImage(0, 100, 40, 20);
  ASSERT_EQ(Pdf.ReleaseImage(image), 1);
  EXPECT_EQ(Pdf.SelectedImage(), 0);
  EXPECT_EQ(Pdf.ReleaseImage(image), 0);
  EXPECT_EQ(Pdf.SelectImage(image), 0);
  EXPECT_EQ(Pdf.ClearImage(image), 0);
  // A new image, perhaps where the old one lived, gets a handle of its own.
  const TTarnwickID next = AddJPEG(40, 20, 2);
  // Handles are not reused, so a stale one cannot reach the newer image by accident.
  EXPECT_NE(next, image);
  EXPECT_EQ(Pdf.SelectImage(image), 0);
  EXPECT_EQ(Pdf.ObjectForID(image), nullptr);
  const auto path = SaveChecked();
  RunOk(Shell({"pdfimages -j", Quoted(path), Quoted(Dir / "x")}));
  EXPECT_EQ(ReadFileBytes(Dir / "x-000.jpg"), data);
}

TEST_F(FacadeImages, ImagesOfAnotherDocumentAreNotTheSelectedDocumentsImages) {
  const TTarnwickID image = AddJPEG(20, 10);
  const TTarnwickID first = Pdf.SelectedDocument();
  Pdf.NewDocument();
  // Making a document also selects it, and the selected image is kept per document: none here, and
  // the old one again once the first document is back.
  EXPECT_EQ(Pdf.SelectedImage(), 0);
  EXPECT_EQ(Pdf.SelectImage(image), 0);
  EXPECT_EQ(Pdf.ReplaceImage(image, image), 0);
  ASSERT_EQ(Pdf.SelectDocument(first), 1);
  EXPECT_EQ(Pdf.SelectedImage(), image);
}

TEST_F(FacadeImages, ReplaceImageSwapsThePageResource) {
  REQUIRE_TOOL("pdfimages");
  const TTarnwickID original = AddJPEG(20, 10, 1);
  Pdf.DrawImage(0, 100, 20, 10);
  const TTarnwickID replacement = AddJPEG(30, 10, 2);
  EXPECT_EQ(Pdf.ReplaceImage(original, replacement), 1);
  const auto listed = ListImages(SaveChecked());
  // The replacement is never drawn by a call of its own. The single row comes from the original
  // drawing, which now shows the picture 30 pixels wide.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Width, 30);
}

TEST_F(FacadeImages, ClearImageLeavesOneMaskedPixel) {
  REQUIRE_TOOL("pdfimages");
  const TTarnwickID image = AddJPEG(20, 10);
  Pdf.DrawImage(0, 100, 20, 10);
  ASSERT_EQ(Pdf.ClearImage(image), 1);
  EXPECT_EQ(Pdf.ImageWidth(), 1);
  const auto listed = ListImages(SaveChecked());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Width, 1);
  // pdfimages prints "image" for plain raster data, so the JPEG stream itself is gone and not
  // merely relabelled with a smaller width.
  EXPECT_EQ(listed[0].Encoding, "image");
}

TEST_F(FacadeImages, FindImagesRegistersTheImagesOfALoadedFile) {
  AddJPEG(20, 10, 1);
  Pdf.DrawImage(0, 100, 20, 10);
  AddJPEG(30, 10, 2);  // in the file, but on no page
  const std::string file = Pdf.SaveToString();
  ASSERT_EQ(Pdf.LoadFromString(file, u""), 1);
  EXPECT_EQ(Pdf.ImageCount(), 0);
  // Loading registers nothing. FindImages returns how many images are new: in mode 1 it finds the
  // one on the page, and a second call adds none. Mode 2 then adds the undrawn one, which makes
  // two.
  EXPECT_EQ(Pdf.FindImages(), 1);
  EXPECT_EQ(Pdf.FindImages(), 0);
  ASSERT_EQ(Pdf.SetFindImagesMode(2), 1);
  EXPECT_EQ(Pdf.FindImages(), 1);
  EXPECT_EQ(Pdf.ImageCount(), 2);
  ASSERT_NE(Pdf.GetImageID(2), 0);
  Pdf.SelectImage(Pdf.GetImageID(2));
  EXPECT_EQ(Pdf.ImageWidth(), 30);
  EXPECT_EQ(Pdf.ImageType(), 1);
}

}  // namespace
}  // namespace folio::pdf::test
