// What a file opened for direct access hands the renderer beyond plain
// renders: pictures on a recording canvas and of a page area (compared with
// poppler's own cairo renderer), image lists (against pdfimages), the first
// image as a fax TIFF (libtiff's tools), text funnels, encrypted files, the
// form model over the file's form, and printing without a print service or
// into a file.
#include <gtest/gtest.h>

#include <sstream>

#include "metafile/EmfCanvas.h"
#include "pdf/api/Tarnwick.h"
#include "pdf/direct/SmartRender.h"
#include "platform/ByteOrder.h"
#include "tests/pdf/direct/DirectFixtures.h"
#include "tests/support/EmfBlits.h"
#include "tests/support/FormFixtures.h"

namespace folio::test {
namespace {

using folio::pdf::TGDIPlusSettings;
using folio::pdf::TSmartPDFLink;

// Runs a command and hands back its output. A non-zero exit is recorded as a failure with EXPECT,
// which does not stop the test, so the caller still goes on with whatever was printed.
std::string Shell(const std::string& Command) {
  const auto run = RunCommand(Command, true);
  EXPECT_EQ(run.ExitCode, 0) << Command << "\n" << run.Output;
  return run.Output;
}

// Pixels of two pictures that differ by more than a tenth (AE).
long Differing(const std::filesystem::path& A, const std::filesystem::path& B) {
  // ImageMagick's compare prints the count on standard error, hence the redirection, and also
  // exits non-zero when the pictures merely differ, so the exit code is not checked here as Shell
  // would. No output at all gives -1, which can't pass for the 0 that means equal. Output that
  // does not start with a number makes stol throw, which fails the test.
  const auto run = RunCommand(Cat("compare -metric AE -fuzz 10% ", Quoted(A), " ", Quoted(B), " null: 2>&1"), true);
  return run.Output.empty() ? -1 : std::stol(run.Output);
}

// Both drawing calls record onto one canvas, so the blits come back in call order, and each is
// compared with the page rendered separately to a stream at the same 36 dpi.
TEST(SmartHandOffs, TheDeviceContextGetsThePageBitmapAtTheOffset) {
  REQUIRE_TOOL("gs");
  const auto& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Plain.empty());
  TSmartPDFLink link(Wide(fixtures.PlainPath("gs")), u"", true);
  ASSERT_TRUE(link.Okay());
  auto* page = link.Doc()->FindPage(1);
  folio::TMemoryStream bmp;
  std::string error;
  ASSERT_TRUE(folio::pdf::RenderSmartPageToStream(*link.Doc(), page, 0, 36, 75, TGDIPlusSettings{}, bmp, error));
  const metafile::TCanvasDC dc = metafile::OpenCanvas(800, 800);
  ASSERT_TRUE(folio::pdf::RenderSmartPageToDC(*link.Doc(), page, 36, TGDIPlusSettings{}, dc, error, 10, 20, true))
      << error;
  ASSERT_TRUE(folio::pdf::RenderSmartPageToCairoDC(*link.Doc(), page, 36, u"", dc, error, 5, 7, false)) << error;
  const std::vector<TBlit> blits = BlitsOf(metafile::CloseCanvas(dc).value());
  ASSERT_EQ(blits.size(), 2u);
  // A BMP starts with a 14-byte file header and a 40-byte info header, so the pixels begin at byte
  // 54; only these are compared with the blit. The last argument of the drawing call picks the
  // raster operation: true covers what is beneath, false lays the page over it.
  ExpectPageBlit(blits[0], 10, 20, kPageCoversRop, bmp.DataString().substr(54));
  ExpectPageBlit(blits[1], 5, 7, kPageLaidOverRop, bmp.DataString().substr(54));
  // A closed canvas, a missing page or a bad resolution: nothing drawn.
  EXPECT_FALSE(folio::pdf::RenderSmartPageToDC(*link.Doc(), page, 36, TGDIPlusSettings{}, dc, error, 0, 0, true));
  EXPECT_EQ(error, "No device context to draw on");
  // The first canvas was closed when its blits were read, which is what the check above relies on.
  // A fresh open one is needed here so that the missing page and the resolution are what gets
  // refused.
  const metafile::TCanvasDC other = metafile::OpenCanvas(10, 10);
  EXPECT_FALSE(folio::pdf::RenderSmartPageToDC(*link.Doc(), nullptr, 36, TGDIPlusSettings{}, other, error, 0, 0, true));
  EXPECT_EQ(error, "Page not found");
  EXPECT_FALSE(folio::pdf::RenderSmartPageToDC(*link.Doc(), page, 1e6, TGDIPlusSettings{}, other, error, 0, 0, true));
  EXPECT_EQ(error, "Resolution out of range");
  // Closing the canvas yields its recording; an empty one shows that both refusals came before
  // anything was drawn.
  EXPECT_TRUE(BlitsOf(metafile::CloseCanvas(other).value()).empty());
}

TEST(SmartHandOffs, AnAreaIsRenderedAsPopplerCropsItAndTheCropBoxStaysAsItWas) {
  REQUIRE_TOOL("pdftocairo");
  REQUIRE_TOOL("compare");
  const auto& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Plain.empty());
  TTempDir dir;
  // gs.pdf (A4) has no CropBox; the same page with one is made by qpdf.
  const auto cropped = dir / "cropped.pdf";
  // The QDF form writes dictionaries as plain text, one entry to a line, which lets sed edit them
  // in the next step.
  Shell(Cat("qpdf --qdf ", Quoted(fixtures.PlainPath("gs")), " ", Quoted(dir / "qdf.pdf")));
  // The inserted CropBox shifts every later byte, so fix-qdf has to rebuild the cross-reference
  // offsets before the file can be opened normally.
  Shell(Cat("sed 's#/MediaBox \\[#/CropBox [ 0 0 500 700 ] /MediaBox [#' ", Quoted(dir / "qdf.pdf"), " > ",
            Quoted(dir / "edited.pdf"), " && fix-qdf ", Quoted(dir / "edited.pdf"), " > ", Quoted(cropped)));
  for (const auto& file : {fixtures.PlainPath("gs"), cropped}) {
    TSmartPDFLink link(Wide(file), u"", true);
    ASSERT_TRUE(link.Okay());
    auto* ref = link.Doc()->FindPage(1);
    // Taken before rendering, so that any change the area render leaves behind in the document
    // shows up in the comparison further down.
    const std::string before = folio::pdf::SmartDocumentBytes(*link.Doc());
    folio::pdf::TPDFBitmap bitmap;
    std::string error;
    // The area is given by its left edge 60 and top edge 520 in page units, counted from the
    // bottom, then its width and height. At 72 dpi one unit is one pixel, so 250 by 150 units must
    // give a bitmap of just that size.
    ASSERT_TRUE(folio::pdf::RenderSmartPageAreaToBitmap(*link.Doc(), ref, 60, 520, 250, 150, 72, bitmap,
                                                        TGDIPlusSettings{}, error))
        << error;
    ASSERT_EQ(bitmap.Width(), 250);
    ASSERT_EQ(bitmap.Height(), 150);
    // The page, its change list and its bytes (but for the new file
    // identifier every rewrite gets) are as they were.
    EXPECT_FALSE(link.Doc()->IsListed(ref->ObjNum));
    const std::string after = folio::pdf::SmartDocumentBytes(*link.Doc());
    EXPECT_EQ(after.substr(0, after.rfind("/ID")), before.substr(0, before.rfind("/ID")));
    // The bitmap as a PPM beside pdftocairo's crop of the same area.
    std::string ppm = Cat("P6\n250 150\n255\n");
    // Bitmap rows hold three bytes a pixel in the order blue, green, red, while a PPM wants red
    // first, so the channels are read backwards: pixel 1 takes bytes 5, 4 and 3. Row 0 is the top
    // row in both.
    for (int32_t y = 0; y < 150; ++y)
      for (int32_t x = 0; x < 250; ++x)
        for (int channel : {2, 1, 0}) ppm.push_back(static_cast<char>(bitmap.Row(y)[3 * x + channel]));
    WriteFileBytes(dir / "ours.ppm", ppm);
    // pdftocairo counts y downwards from the top of the crop box, so the top edge at 520 becomes
    // 700 - 520 = 180 for the cropped file and 842 - 520 = 322 for the plain A4 page.
    const double height = file == cropped ? 700 : 842;
    Shell(Cat("pdftocairo -png -singlefile -cropbox -r 72 -x 60 -y ", std::to_string(static_cast<int>(height - 520)),
              " -W 250 -H 150 ", Quoted(file), " ", Quoted(dir / "theirs")));
    EXPECT_EQ(Differing(dir / "ours.ppm", dir / "theirs.png"), 0) << file;
  }
}

TEST(SmartHandOffs, ImageListsHoldWhatPdfimagesListsAndBelongToTheirDocument) {
  REQUIRE_TOOL("pdfimages");
  const auto& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Plain.empty());
  TSmartPDFLink link(Wide(fixtures.PlainPath("img")), u"", true);
  ASSERT_TRUE(link.Okay());
  folio::pdf::TSmartPDFDocument& doc = *link.Doc();
  std::string error;
  folio::pdf::TPDFImageList* first = doc.GetPageImages(doc.FindPage(1), error);
  ASSERT_NE(first, nullptr) << error;
  // The first two lines of pdfimages -list are the column titles and a rule; tail drops them, so
  // the stream starts at the first image's row.
  std::istringstream row(Shell(Cat("pdfimages -list ", Quoted(fixtures.PlainPath("img")), " | tail -n +3")));
  int page = 0, number = 0, width = 0, height = 0;
  std::string type;
  row >> page >> number >> type >> width >> height;
  EXPECT_EQ(doc.GetImageListCount(first), 1);
  EXPECT_EQ(doc.GetImageIntProperty(first, 1, 401), width);
  EXPECT_EQ(doc.GetImageIntProperty(first, 1, 402), height);
  EXPECT_EQ(doc.GetImageIntProperty(first, 1, 400), 4);
  EXPECT_EQ(doc.GetImageIntProperty(first, 1, 403), 0);
  // A PNG file opens with one non-ASCII byte followed by the letters PNG, so the check starts at
  // index 1.
  EXPECT_EQ(doc.GetImageData(first, 1).substr(1, 3), "PNG");
  // img2pdf fills the page with the picture: the corners are the page's.
  const double right = doc.GetPageWidth(doc.FindPage(1)), top = doc.GetPageHeight(doc.FindPage(1));
  const double corners[8] = {0, top, right, top, right, 0, 0, 0};
  // Ids 501 to 508 run through the corners as x, y pairs: top left, top right, bottom right,
  // bottom left. So 503 is the right edge and 504 the top. The ids on either side, 500 and 509,
  // answer 0.
  for (int32_t id = 501; id <= 508; ++id) EXPECT_NEAR(doc.GetImageDblProperty(first, 1, id), corners[id - 501], 0.01);
  EXPECT_EQ(doc.GetImageDblProperty(first, 1, 500), 0);
  EXPECT_EQ(doc.GetImageDblProperty(first, 1, 509), 0);
  // Asking again for the same page must give a list with a life of its own: releasing the first
  // one below leaves this one valid.
  folio::pdf::TPDFImageList* second = doc.GetPageImages(doc.FindPage(1), error);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(doc.ReleaseImageList(first));
  EXPECT_FALSE(doc.HasImageList(first));
  EXPECT_TRUE(doc.HasImageList(second));
  EXPECT_FALSE(doc.ReleaseImageList(nullptr));
  EXPECT_EQ(doc.GetImageListCount(nullptr), 0);
  EXPECT_EQ(doc.GetImageData(nullptr, 1), "");
  // A list of another document is not this one's.
  TSmartPDFLink other(Wide(fixtures.PlainPath("img")), u"", true);
  // The other document has the very same file open, so it is the list itself that counts and not
  // the content. A foreign list is neither released nor read.
  EXPECT_FALSE(other.Doc()->HasImageList(second));
  EXPECT_FALSE(other.Doc()->ReleaseImageList(second));
  EXPECT_EQ(other.Doc()->GetImageListCount(second), 0);
  EXPECT_EQ(doc.GetPageImages(nullptr, error), nullptr);
  EXPECT_EQ(error, "Page not found");
}

TEST(SmartHandOffs, AFaxImageComesOutAsAGroup4TIFFWithItsPixels) {
  REQUIRE_TOOL("tiff2pdf");
  REQUIRE_TOOL("tiffinfo");
  REQUIRE_TOOL("tiffcmp");
  TTempDir dir;
  // A width of 173 is not a multiple of 8 (21 bytes and 5 bits), so the padding at the end of each
  // row is exercised too.
  Shell(
      Cat("convert -size 173x91 xc:white -fill black -draw 'circle 80,45 80,10' -draw 'rectangle 5,5 30,60' "
          "-monochrome -compress Group4 ",
          Quoted(dir / "fax.tif")));
  Shell(Cat("tiff2pdf -o ", Quoted(dir / "fax.pdf"), " ", Quoted(dir / "fax.tif")));
  // qpdf's encryption: the fax data are deciphered on the way out.
  Shell(Cat("qpdf --encrypt user owner 128 --use-aes=y -- ", Quoted(dir / "fax.pdf"), " ", Quoted(dir / "locked.pdf")));
  for (const auto& [file, password] : {std::pair{dir / "fax.pdf", u""}, std::pair{dir / "locked.pdf", u"user"}}) {
    TSmartPDFLink link(Wide(file), password, true);
    ASSERT_TRUE(link.Okay());
    // Starting from -1 shows that the call really sets both sizes.
    int32_t width = -1, height = -1;
    const std::string tiff = link.Doc()->FastGetPageImageData(link.Doc()->FindPage(1), width, height);
    EXPECT_EQ(width, 173);
    EXPECT_EQ(height, 91);
    WriteFileBytes(dir / "out.tif", tiff);
    const std::string info = Shell(Cat("tiffinfo ", Quoted(dir / "out.tif")));
    EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: 173 Image Length: 91"), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 20, 8 pixels/inch"), std::string::npos) << info;
    // The same pixels as the TIFF the page was made from.
    Shell(Cat("tiffcp -c none ", Quoted(dir / "fax.tif"), " ", Quoted(dir / "a.tif"), " && tiffcp -c none ",
              Quoted(dir / "out.tif"), " ", Quoted(dir / "b.tif"), " && convert ", Quoted(dir / "a.tif"), " ",
              Quoted(dir / "a.pbm"), " && convert ", Quoted(dir / "b.tif"), " ", Quoted(dir / "b.pbm")));
    // A PBM holds just the size and the bits, so tags in which the two TIFFs may differ, such as
    // the resolution, do not count. Both files go through the same unpacking and conversion, which
    // leaves the pixels as the one possible difference.
    EXPECT_EQ(ReadFileBytes(dir / "a.pbm"), ReadFileBytes(dir / "b.pbm")) << file;
  }
}

// The filter entry is matched as written: the one-element Flate array gives a name, while the same
// filter as a bare name gives nothing. The fax array gives nothing either for this image, whose
// dictionary has no decode parameters.
TEST(SmartHandOffs, OnlyTheExactFilterTextsGiveAResult) {
  struct TCase {
    const char* Filter;
    const char* Result;
  };
  for (const TCase& c : {TCase{"[ /FlateDecode ]", "Flate"}, TCase{"/FlateDecode", ""}, TCase{"/DCTDecode", ""},
                         TCase{"[ /CCITTFaxDecode ]", ""}}) {
    // The stream is the single byte x, which is no valid Flate or JPEG data, so the expected
    // answers can't come from decoding it.
    const std::string file = HandMadePDF({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 100 100 ] /Resources << /XObject << /Im1 4 0 R >> >> >>",
        Cat("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /Filter ", c.Filter, " /Length 1 >>\nstream\nx\n",
            "endstream"),
    });
    folio::TMemoryStream stream(file);
    TSmartPDFLink link(stream, u"");
    ASSERT_TRUE(link.Okay());
    int32_t width = -1, height = -1;
    // Both sizes become 0 in every case, even the one that returns a text, so a caller can't take
    // the result for a fax image.
    EXPECT_EQ(link.Doc()->FastGetPageImageData(link.Doc()->FindPage(1), width, height), c.Result) << c.Filter;
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
  }
}

TEST(SmartHandOffs, EncryptedFilesRenderWithThePasswordTheyWereOpenedWith) {
  const auto& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Encrypted.empty());
  TSmartPDFLink plain(Wide(fixtures.PlainPath("gs")), u"", true);
  ASSERT_TRUE(plain.Okay());
  folio::TMemoryStream expected;
  std::string error;
  // The unencrypted twin gives the reference picture. Comparing whole outputs byte for byte works
  // only while the render arguments here and in the loop stay the same.
  ASSERT_TRUE(folio::pdf::RenderSmartPageToStream(*plain.Doc(), plain.Doc()->FindPage(1), 5, 40, 75, TGDIPlusSettings{},
                                                  expected, error));
  for (const TDirectFixture& fixture : fixtures.Encrypted) {
    // Either password must open the file and lead to the same picture and text.
    for (const std::string& password : {fixture.User, fixture.Owner}) {
      TSmartPDFLink link(Wide(fixture.Path), folio::NativePathToWide(password), true);
      ASSERT_TRUE(link.Okay()) << fixture.Name;
      folio::TMemoryStream ours;
      ASSERT_TRUE(folio::pdf::RenderSmartPageToStream(*link.Doc(), link.Doc()->FindPage(1), 5, 40, 75,
                                                      TGDIPlusSettings{}, ours, error))
          << fixture.Name << ": " << error;
      EXPECT_EQ(ours.DataString(), expected.DataString()) << fixture.Name;
      folio::pdf::TPDFTextFunnel funnel;
      // The mode is read from the funnel, so it has to be set before the call, which then fills in
      // the text.
      funnel.Mode = 8;
      ASSERT_TRUE(folio::pdf::ExtractSmartPageTextToFunnel(*link.Doc(), link.Doc()->FindPage(1), funnel, error));
      EXPECT_NE(funnel.Text.find(u"Hello direct access one"), std::u16string::npos) << fixture.Name;
    }
  }
}

TEST(SmartHandOffs, TheFunnelGetsTheTextOfItsModeAndTheFormModelTheFilesFields) {
  const auto& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Plain.empty());
  TSmartPDFLink link(Wide(fixtures.PlainPath("gs")), u"", true);
  ASSERT_TRUE(link.Okay());
  auto* page = link.Doc()->FindPage(2);
  std::string error;
  for (int32_t mode : {3, 4, 7, 8}) {
    folio::pdf::TPDFTextFunnel funnel;
    funnel.Mode = mode;
    ASSERT_TRUE(folio::pdf::ExtractSmartPageTextToFunnel(*link.Doc(), page, funnel, error)) << error;
    // The funnel must carry the same text as the direct extraction in that mode; the search below
    // guards against both being empty.
    EXPECT_EQ(funnel.Text, folio::pdf::ExtractSmartPageText(*link.Doc(), page, mode, {}, "", "", error)) << mode;
    EXPECT_NE(funnel.Text.find(u"Second"), std::u16string::npos) << mode;
  }
  folio::pdf::TPDFTextFunnel none;
  EXPECT_FALSE(folio::pdf::ExtractSmartPageTextToFunnel(*link.Doc(), nullptr, none, error));
  // Without a form in the file the model is a null pointer, not an empty model, so callers have to
  // test for it.
  EXPECT_EQ(link.Doc()->AcroForm(), nullptr);
  EXPECT_TRUE(link.Doc()->GetViewOCGList().empty());
  // A file with a form: the model lists its fields by name.
  REQUIRE_TOOL("python3");
  TTempDir dir;
  const auto form = MakeReportlabForm(dir, "form.pdf", 500, "f");
  TSmartPDFLink withForm(Wide(form), u"", true);
  ASSERT_TRUE(withForm.Okay());
  folio::pdf::TPDFForm* model = withForm.Doc()->AcroForm();
  ASSERT_NE(model, nullptr);
  std::vector<std::u16string> names;
  for (int32_t index = 0; index < model->Count(); ++index) names.push_back(model->Field(index)->ChildTitle());
  // Only presence is checked: the order of the fields is left open, and further ones would not
  // fail the test.
  for (const char16_t* name : {u"fname", u"fagree", u"fcolour", u"fsize"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << folio::pdf::WideToUTF8(name);
}

TEST(SmartHandOffs, TheFontCollectionKeepsOneRendererWhileTheFileStaysTheSame) {
  const auto& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Plain.empty());
  TSmartPDFLink link(Wide(fixtures.PlainPath("gs")), u"", true);
  ASSERT_TRUE(link.Okay());
  folio::pdf::TSmartPDFDocument& doc = *link.Doc();
  std::string error;
  // The renderer is looked up by the document's rewritten bytes. The returned pointer is kept to
  // show below that equal content gives the same object back.
  folio::pdf::TPDFRenderer* first = doc.FontCollection().Renderer(folio::pdf::SmartDocumentBytes(doc), "", error);
  ASSERT_NE(first, nullptr);
  // A second rewrite differs in its file identifier only.
  EXPECT_EQ(doc.FontCollection().Renderer(folio::pdf::SmartDocumentBytes(doc), "", error), first);
  // An edit is seen: the turned page comes out turned.
  auto* page = doc.FindPage(1);
  folio::TMemoryStream before, after;
  ASSERT_TRUE(folio::pdf::RenderSmartPageToStream(doc, page, 0, 36, 75, TGDIPlusSettings{}, before, error));
  // The page was rendered just before the edit, so a renderer kept from then would bring out the
  // unturned page again and fail the checks below.
  ASSERT_TRUE(doc.SetPageRotation(page, 90, 0));
  ASSERT_TRUE(folio::pdf::RenderSmartPageToStream(doc, page, 0, 36, 75, TGDIPlusSettings{}, after, error));
  // A BMP stores its width at byte 18 and its height at byte 22, both as 32-bit little-endian
  // values. A quarter turn swaps them: A4 at 36 dpi is about 298 by 421, and about 421 by 298 once
  // turned.
  EXPECT_EQ(folio::LoadLE32(before.DataString().data() + 18), folio::LoadLE32(after.DataString().data() + 22));
  EXPECT_EQ(folio::LoadLE32(before.DataString().data() + 22), folio::LoadLE32(after.DataString().data() + 18));
}

TEST(SmartHandOffs, PrintingWithoutAPrintServiceOrPagesSendsNothing) {
  const auto& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Plain.empty());
  TSmartPDFLink link(Wide(fixtures.PlainPath("gs")), u"", true);
  ASSERT_TRUE(link.Okay());
  folio::pdf::TPrintJob job;
  job.Printer = "no-such-printer";
  job.Title = "Direct";
  std::string error;
  // The range runs from 2 down to 1 and so is empty. It is refused before the printer is looked
  // up, or the unknown printer would give the other error.
  EXPECT_EQ(folio::pdf::RenderSmartPagesToPrinter(*link.Doc(), job, 2, 1, 0, error), 0);
  EXPECT_EQ(error, "No pages to print");
  // Points printing at a local port where no print service is expected, so the lookup fails
  // whatever printers the machine has.
  folio::pdf::UsePrintServer("127.0.0.1:1");
  EXPECT_EQ(folio::pdf::RenderSmartPagesToPrinter(*link.Doc(), job, 1, 2, 1, error), 0);
  EXPECT_EQ(error, "Printer not found");
  // The server is set through a free function, apart from any link or job, so it would otherwise
  // carry over into later tests. The checks above use EXPECT, which lets a failing one still reach
  // this line.
  folio::pdf::UsePrintServer("");
}

TEST(SmartHandOffs, AJobWithAnOutputFileWritesItsPagesThere) {
  REQUIRE_TOOL("gs");
  REQUIRE_TOOL("pdfinfo");
  const auto& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Plain.empty());
  TSmartPDFLink link(Wide(fixtures.PlainPath("gs")), u"", true);
  ASSERT_TRUE(link.Okay());
  // The job below starts at page 2, so the fixture needs at least that many pages.
  ASSERT_GE(link.Doc()->PageCount(), 2);
  TTempDir dir;
  folio::pdf::TPrintJob job;
  job.Printer = "no-such-printer";
  // With an output file the printer name no longer matters: the same unknown name that failed in
  // the test above now succeeds.
  job.OutputFile = (dir / "job.pdf").string();
  std::string error;
  // The end of the range is cut back to the last page, so 2 to 99 prints all but the first; a
  // two-page file gives one page. The result 1 means success and is not a page count.
  ASSERT_EQ(folio::pdf::RenderSmartPagesToPrinter(*link.Doc(), job, 2, 99, 0, error), 1) << error;
  EXPECT_EQ(PdfinfoField(Shell("pdfinfo " + Quoted(dir / "job.pdf")), "Pages"),
            std::to_string(link.Doc()->PageCount() - 1));
  // The folder does not exist and is not created for the job, so opening the file fails and the
  // call returns 0 with its reason.
  job.OutputFile = (dir / "missing" / "job.pdf").string();
  EXPECT_EQ(folio::pdf::RenderSmartPagesToPrinter(*link.Doc(), job, 1, 1, 0, error), 0);
  EXPECT_EQ(error, "The print file cannot be created");
}

}  // namespace
}  // namespace folio::test
