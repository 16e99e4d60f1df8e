// The DIB surface copied into a QImage; packed bitmaps drawn stretched onto
// a canvas as ImageMagick samples the same rectangle; and a rectangle of a
// picture printed through a print service of the test's own (CUPS), the
// job's PDF read back by poppler's and MuPDF's tools.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/dibbitmap.h"
#include "imaging/io/imageio.h"
#include "imaging/io/printlog.h"
#include "imaging/qt/qtbitmap.h"
#include "imaging/qt/qtdib.h"
#include "imaging/qt/qtprint.h"
#include "tests/imaging/codecs/JpegTestSupport.h"
#include "tests/support/PrintScheduler.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {
namespace {

using folio::test::ReadFileBytes;
using folio::test::TTempDir;

// A picture of ImageMagick's, as the container loads it.
void LoadPhoto(const std::filesystem::path& Photo, TPxBitmap& Picture) {
  TImageIO io;
  io.LoadFromFile(folio::test::Wide(Photo));
  ASSERT_FALSE(io.GetAborting());
  Picture.Assign(*io.GetPxBitmap());
}

// A QImage's colours as red, green, blue samples, rows top to bottom.
std::string QImageSamples(const QImage& Image) {
  const QImage rgb = Image.convertToFormat(QImage::Format_RGB888);
  std::string samples;
  for (int y = 0; y < rgb.height(); ++y)
    samples.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), static_cast<size_t>(rgb.width()) * 3);
  return samples;
}

TEST(PackedDibDraw, TheSurfaceCopiesIntoAToolkitBitmapOfItsDepth) {
  for (const int bits : {1, 8, 24}) {
    SCOPED_TRACE(bits);
    TPxDibbitmap surface;
    ASSERT_TRUE(surface.AllocateBits(13, 7, bits));
    for (int y = 0; y < 7; ++y)
      for (int i = 0; i < surface.Rowlen(); ++i) surface.GetScanline(y)[i] = static_cast<uint8_t>(y * 37 + i * 11);
    QImage image(3, 3, QImage::Format_ARGB32);
    TQtBitmap target(&image);
    surface.CopyToTBitmap(target);
    ASSERT_EQ(image.width(), 13);
    ASSERT_EQ(image.height(), 7);
    for (int y = 0; y < 7; ++y) {
      const uint8_t* row = surface.GetScanline(y);
      for (int x = 0; x < 13; ++x) {
        QRgb expected = 0;
        if (bits == 1) {
          expected = (row[x / 8] >> (7 - x % 8)) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        } else if (bits == 8) {
          expected = qRgb(row[x], row[x], row[x]);
        } else {
          expected = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        }
        ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
      }
    }
  }
}

TEST(PackedDibDraw, ARectangleIsDrawnStretchedAsImageMagickSamplesIt) {
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  const auto photo = MakePhotoPpm(dir, 37, 23);
  TPxBitmap picture;
  ASSERT_NO_FATAL_FAILURE(LoadPhoto(photo, picture));
  const std::vector<uint8_t> dib = picture.CreateDIB();
  // The 12 x 8 rectangle whose top row is the picture's row 4: in the
  // bottom-up bitmap its rows count from the last row, so it begins at 11.
  const struct {
    const char* Name;
    int XDest, WidthDest;
    const char* Flip;
  } cases[] = {{"three times larger", 20, 36, ""}, {"three times larger, mirrored", 56, -36, " -flop"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QImage canvas(120, 60, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    ASSERT_TRUE(DrawPackedDib(painter, dib, c.XDest, 10, c.WidthDest, 24, 5, 11, 12, 8));
    painter.end();
    const TNetpbm expected = ParseNetpbm(MustRun(kConvert + " -size 120x60 xc:white \\( " + Q(photo) +
                                                 " -crop 12x8+5+4 +repage -sample 300%" + c.Flip +
                                                 " \\) -geometry +20+10 -composite -depth 8 ppm:-"));
    EXPECT_EQ(CountDifferences(QImageSamples(canvas), expected.Pixels), 0u);
  }
  // What cannot be drawn leaves the canvas as it was.
  QImage canvas(20, 20, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  const QImage before = canvas.copy();
  QPainter painter(&canvas);
  std::vector<uint8_t> noBitmap = dib;
  noBitmap[0] = 41;
  EXPECT_FALSE(DrawPackedDib(painter, noBitmap, 0, 0, 20, 20, 0, 0, 37, 23));
  EXPECT_FALSE(DrawPackedDib(painter, std::span(dib).first(100), 0, 0, 20, 20, 0, 0, 37, 23));
  EXPECT_FALSE(DrawPackedDib(painter, dib, 0, 0, 0, 20, 0, 0, 37, 23));
  EXPECT_FALSE(DrawPackedDib(painter, dib, 0, 0, 20, 20, 40, 0, 5, 5));
  painter.end();
  EXPECT_TRUE(canvas == before);
  EXPECT_FALSE(DrawPackedDib(painter, dib, 0, 0, 20, 20, 0, 0, 37, 23)) << "an inactive canvas";
}

// The numbers of mutool's transform attribute of the page's one image.
std::vector<double> ImageTransform(const std::string& Trace) {
  std::smatch match;
  std::vector<double> numbers;
  if (!std::regex_search(Trace, match, std::regex("<fill_image [^>]*transform=\"([^\"]*)\""))) return numbers;
  std::istringstream in(match[1].str());
  for (double value = 0; in >> value;) numbers.push_back(value);
  return numbers;
}

TEST(PackedDibDraw, ARectangleOfAPicturePrintsThroughThePrintService) {
  for (const char* tool : {"pdfinfo", "pdfimages", "mutool"}) REQUIRE_TOOL(tool);
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  folio::test::TPrintScheduler scheduler;
  ASSERT_NO_FATAL_FAILURE(scheduler.Start(dir.Path()));
  const auto photo = MakePhotoPpm(dir, 37, 23);
  TPxBitmap picture;
  ASSERT_NO_FATAL_FAILURE(LoadPhoto(photo, picture));
  const auto log = dir / "print.log";
  SetPrintLogFile(log.string());

  // The 30 x 20 rectangle at (5, 3), five times larger, at (100, 50) on a
  // page of 4 x 3 inches counted at 200 dots per inch.
  TPxPrintDocument document(4, 3, 200);
  const bool drawn = PrintPackedBitmap(document.Canvas(), 100, 50, 150, 100, TPxRect{5, 3, 35, 23}, picture);
  SetPrintLogFile("");
  ASSERT_TRUE(drawn);
  folio::TPrintRequest request;
  request.Printer = "FileQ";
  request.Title = "Picture";
  std::string error;
  ASSERT_GT(document.Print(request, error), 0) << error;
  EXPECT_EQ(document.Print(request, error), 0) << "a document prints once";
  const auto job = dir / "job.pdf";
  ASSERT_TRUE(scheduler.TakeJob(job));
  EXPECT_EQ(scheduler.JobFile(".title"), "Picture");
  EXPECT_EQ(ReadFileBytes(log),
            "PrintPict: calling _CopyBitmaptoDIBEx\nPrintPict: calling _DIBDrawTo\nPrintPict: calling GlobalFree\n");

  EXPECT_EQ(folio::test::PdfinfoField(MustRun("pdfinfo " + Q(job)), "Page size"), "288 x 216 pts");
  // The picture reaches the printer without loss: the job's one image is
  // the rectangle as ImageMagick cuts it.
  MustRun("pdfimages -png " + Q(job) + " " + Q(dir / "printed"));
  const TNetpbm printed = ParseNetpbm(MustRun(kConvert + " " + Q(dir / "printed-000.png") + " -depth 8 ppm:-"));
  const TNetpbm expected = ParseNetpbm(MustRun(kConvert + " " + Q(photo) + " -crop 30x20+5+3 +repage -depth 8 ppm:-"));
  ASSERT_EQ(printed.Width, 30);
  ASSERT_EQ(printed.Height, 20);
  EXPECT_EQ(CountDifferences(printed.Pixels, expected.Pixels), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "printed-001.png"));
  // Where it lies, in points from the top-left corner: 150 x 100 dots at (100, 50).
  const std::vector<double> transform = ImageTransform(MustRun("mutool trace " + Q(job) + " 2>/dev/null"));
  const std::vector<double> placed = {54, 0, 0, 36, 36, 18};
  ASSERT_EQ(transform.size(), placed.size());
  for (size_t i = 0; i < placed.size(); ++i) EXPECT_NEAR(transform[i], placed[i], 0.01) << i;
}

}  // namespace
}  // namespace folio::imaging::test
