// Real conversion runs through the engine and the image layer, checked from
// outside with qpdf, poppler and ImageMagick; bad input and places that
// cannot be written.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "app/ConversionRun.h"
#include "app/OutputNaming.h"
#include "app/Profile.h"
#include "pdf/core/TextStrings.h"
#include "platform/ByteOrder.h"
#include "platform/Files.h"
#include "tests/app/support/RecordingEngine.h"
#include "tests/support/TestSupport.h"

using namespace folio::app;
using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

namespace {

using folio::test::Wide;

void RequireTools() {
  for (const char* tool : {"convert", "identify", "qpdf", "pdfinfo", "pdfimages", "pdftoppm"}) REQUIRE_TOOL(tool);
}

// An image file made by ImageMagick from a description ("gradient:red-blue", "xc:lime").
std::u16string MakeImage(const std::filesystem::path& Path, int Width, int Height, const std::string& Content) {
  const auto made = RunCommand(Cat("convert -size ", std::to_string(Width), "x", std::to_string(Height), " ", Content,
                                   " -quality 92 ", ShellQuote(Path.string())));
  EXPECT_EQ(made.ExitCode, 0) << Path;
  return Wide(Path);
}

ConversionSettings A4(const std::filesystem::path& Out, int Rows = 1, int Columns = 1) {
  ConversionSettings s;
  s.OutputMode = TOutputMode::SinglePDF;
  s.SavePath = Wide(Out);
  s.FileExistMode = efmOverwrite;
  s.PageUnit = uiInch;
  s.PageWidth = 8.27;
  s.PageHeight = 11.69;
  s.Rows = Rows;
  s.Columns = Columns;
  return s;
}

TConversionReport Convert(const ConversionSettings& s, int Threads = 0, int64_t MemoryBudget = 0) {
  TPDFLibrary lib;
  TAppServices services;
  services.Clock = folio::NowLocal;
  TRunOptions options;
  options.Threads = Threads;
  options.MemoryBudget = MemoryBudget;
  return CreatePDFDocument(s, lib, services, options);
}

// pdfimages -list rows as "page:WxH enc x-ppi/y-ppi".
std::vector<std::string> ImageRows(const std::filesystem::path& Pdf) {
  std::vector<std::string> rows;
  std::istringstream lines(RunCommand("pdfimages -list " + ShellQuote(Pdf.string())).Output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (f.size() >= 14 && f[2] == "image")
      rows.push_back(Cat(f[0], ":", f[3], "x", f[4], " ", f[8], " ", f[12], "/", f[13]));
  }
  return rows;
}

// Quality and chroma sampling of every JPEG in the PDF, as identify sees them.
std::vector<std::string> JpegQualities(const TTempDir& Dir, const std::filesystem::path& Pdf) {
  const auto prefix = Dir / "x";
  EXPECT_EQ(RunCommand(Cat("pdfimages -j ", ShellQuote(Pdf.string()), " ", ShellQuote(prefix.string()))).ExitCode, 0);
  std::vector<std::string> found;
  for (int i = 0;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "x-%03d.jpg", i);
    if (!std::filesystem::exists(Dir / name)) break;
    found.push_back(
        RunCommand("identify -format '%Q %[jpeg:sampling-factor]' " + ShellQuote((Dir / name).string())).Output);
  }
  return found;
}

std::string Info(const std::filesystem::path& Pdf, const std::string& Options = "") {
  return RunCommand(Cat("pdfinfo ", Options, " ", ShellQuote(Pdf.string()))).Output;
}

bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

// Sets or clears the file's immutable attribute (chattr +i); false when the
// system refuses (it takes root, and a file system that keeps the flag).
bool SetImmutable(const std::filesystem::path& File, bool On) {
  const int handle = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return false;
  int flags = 0;
  bool done = ::ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = On ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(handle, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(handle);
  return done;
}

// The colour of a pixel of a page that pdftoppm rendered as PPM, "r,g,b".
std::string Pixel(const std::filesystem::path& Image, int X, int Y) {
  const std::string ppm = ReadFileBytes(Image);
  std::istringstream header(ppm);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  header >> magic >> width >> height >> maxval;
  const size_t start = static_cast<size_t>(header.tellg()) + 1;
  const size_t at = start + (static_cast<size_t>(Y) * width + X) * 3;
  if (magic != "P6" || maxval != 255 || X >= width || Y >= height || at + 3 > ppm.size())
    return Cat("no pixel: ", magic, " ", std::to_string(width), "x", std::to_string(height), " ",
               std::to_string(ppm.size()));
  const auto byte = [&](size_t i) { return std::to_string(static_cast<unsigned char>(ppm[at + i])); };
  return Cat(byte(0), ",", byte(1), ",", byte(2));
}

bool Near(const std::string& Pixel, int R, int G, int B, int Tolerance = 8) {
  int r = 0, g = 0, b = 0;
  if (std::sscanf(Pixel.c_str(), "%d,%d,%d", &r, &g, &b) != 3) return false;
  return std::abs(r - R) <= Tolerance && std::abs(g - G) <= Tolerance && std::abs(b - B) <= Tolerance;
}

}  // namespace

TEST(ConversionReal, OnePdfWithImagesFittedToA4) {
  RequireTools();
  TTempDir dir;
  const auto out = dir / "out.pdf";
  ConversionSettings s = A4(out);
  s.AddInformation = true;
  s.Title = u"Holiday";
  s.Author = u"Ann";
  s.ImagePaths = {MakeImage(dir / "wide.jpg", 1200, 800, "gradient:red-blue"),
                  MakeImage(dir / "small.jpg", 300, 200, "gradient:yellow-green"),
                  MakeImage(dir / "tall.jpg", 800, 1200, "gradient:white-black")};
  const TConversionReport report = Convert(s);
  ASSERT_EQ(report.WrittenFiles, std::vector<std::u16string>{Wide(out)});
  EXPECT_TRUE(report.Problems.empty());

  EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(out.string())).ExitCode, 0);
  const std::string info = Info(out);
  EXPECT_TRUE(Has(info, "Pages:           3")) << info;
  EXPECT_TRUE(Has(info, "Page size:       595.44 x 841.68 pts (A4)")) << info;
  EXPECT_TRUE(Has(info, "PDF version:     1.4")) << info;
  EXPECT_TRUE(Has(info, "Title:           Holiday")) << info;
  EXPECT_TRUE(Has(info, "Author:          Ann")) << info;
  // 793.92 x 1122.24 pixels of room: the wide one by its width, the tall
  // one by its height, the small one as it is; 96 pixels per inch each.
  EXPECT_EQ(ImageRows(out),
            (std::vector<std::string>{"1:793x528 jpeg 96/96", "2:300x200 jpeg 96/96", "3:748x1122 jpeg 96/96"}));
  EXPECT_EQ(JpegQualities(dir, out),
            (std::vector<std::string>{"100 2x2,1x1,1x1", "100 2x2,1x1,1x1", "100 2x2,1x1,1x1"}));
}

TEST(ConversionReal, AThreePageTiffSplitsIntoOnePagePerPage) {
  RequireTools();
  REQUIRE_TOOL("tiffinfo");
  TTempDir dir;
  const auto out = dir / "out.pdf";
  const auto tiff = dir / "pages.tif";
  ASSERT_EQ(RunCommand(Cat("convert -size 300x200 gradient:red-blue -size 120x160 xc:lime -size 64x64 ",
                           "pattern:checkerboard -compress lzw ", ShellQuote(tiff.string())))
                .ExitCode,
            0);
  ConversionSettings s = A4(out);
  s.SplitFrames = true;
  s.ImagePaths = {Wide(tiff)};
  ASSERT_EQ(Convert(s).WrittenFiles, std::vector<std::u16string>{Wide(out)});
  EXPECT_TRUE(Has(Info(out), "Pages:           3"));
  EXPECT_EQ(ImageRows(out),
            (std::vector<std::string>{"1:300x200 jpeg 96/96", "2:120x160 jpeg 96/96", "3:64x64 jpeg 96/96"}));
  // Without splitting only the first page is placed.
  s.SplitFrames = false;
  ASSERT_EQ(Convert(s).WrittenFiles.size(), 1u);
  EXPECT_EQ(ImageRows(out), std::vector<std::string>{"1:300x200 jpeg 96/96"});
}

TEST(ConversionReal, ScaledImagesAtQuality90) {
  RequireTools();
  TTempDir dir;
  const auto out = dir / "out.pdf";
  ConversionSettings s = A4(out);
  s.AutoFit = false;
  s.Scale = 50;
  s.ImagePaths = {MakeImage(dir / "a.jpg", 1201, 801, "gradient:red-blue")};
  ASSERT_EQ(Convert(s).WrittenFiles.size(), 1u);
  EXPECT_EQ(ImageRows(out), std::vector<std::string>{"1:600x400 jpeg 96/96"});
  EXPECT_EQ(JpegQualities(dir, out), std::vector<std::string>{"90 2x2,1x1,1x1"});
}

TEST(ConversionReal, PerImageDocumentsWithSecurity) {
  RequireTools();
  TTempDir dir;
  const auto folder = dir / "pdfs";
  std::filesystem::create_directory(folder);
  ConversionSettings s = A4(folder, 2, 1);
  s.OutputMode = TOutputMode::PerImage;
  s.AddInformation = true;
  s.Subject = u"Scans";
  s.EnablePassword = true;
  s.RequireOpenPassword = true;
  s.OpenPassword = s.RepeatOpenPassword = u"open sesame";
  s.RequirePermissionPassword = true;
  s.PermissionPassword = s.RepeatPermissionPassword = u"owner";
  s.EnablePrint = true;
  s.Algorithm = TEncryptAlgorithm::AES_128;
  for (int i = 0; i < 3; ++i)
    s.ImagePaths.push_back(MakeImage(dir / Cat("p", std::to_string(i), ".jpg"), 400, 300, "xc:gray"));
  const TConversionReport report = Convert(s);
  ASSERT_EQ(report.WrittenFiles.size(), 2u);
  const std::vector<std::string> pages = {"Pages:           1", "Pages:           1"};
  for (size_t i = 0; i < 2; ++i) {
    const std::filesystem::path pdf = folio::WidePathToNative(report.WrittenFiles[i]);
    EXPECT_EQ(pdf.parent_path(), folder);
    EXPECT_TRUE(std::regex_match(pdf.filename().string(), std::regex(R"(\d{14}(_\d+)?\.pdf)"))) << pdf;
    const std::string info = Info(pdf, "-upw 'open sesame'");
    EXPECT_TRUE(Has(info, pages[i])) << info;
    EXPECT_TRUE(Has(info, "PDF version:     1.6")) << info;
    EXPECT_TRUE(Has(info, "Subject:         Scans")) << info;
    EXPECT_TRUE(Has(info, "Encrypted:       yes (print:yes copy:no change:yes addNotes:yes algorithm:AES)")) << info;
    EXPECT_NE(RunCommand("pdfinfo " + ShellQuote(pdf.string()) + " >/dev/null 2>&1").ExitCode, 0);
    EXPECT_EQ(RunCommand(Cat("qpdf --decrypt --password=owner ", ShellQuote(pdf.string()), " ",
                             ShellQuote((dir / "plain.pdf").string())))
                  .ExitCode,
              0);
    EXPECT_EQ(ImageRows(dir / "plain.pdf").size(), i == 0 ? 2u : 1u);
  }
}

TEST(ConversionReal, ImagesSitAtTheirCellsCornersInsideTheAroundSpace) {
  RequireTools();
  TTempDir dir;
  const auto out = dir / "out.pdf";
  ConversionSettings s = A4(out, 2, 2);
  s.AroundSpace = 10;
  const char* colours[] = {"red", "lime", "blue", "yellow"};
  for (int i = 0; i < 4; ++i)
    s.ImagePaths.push_back(MakeImage(dir / Cat(colours[i], ".jpg"), 100, 100, Cat("xc:", colours[i])));
  ASSERT_EQ(Convert(s).WrittenFiles.size(), 1u);
  ASSERT_EQ(
      RunCommand(Cat("pdftoppm -r 96 ", ShellQuote(out.string()), " ", ShellQuote((dir / "r").string()))).ExitCode, 0);
  const auto page = dir / "r-1.ppm";
  // Cells of 396.96 x 561.12 pixels; each image 10 pixels in from its corner.
  EXPECT_TRUE(Near(Pixel(page, 12, 12), 255, 0, 0)) << Pixel(page, 12, 12);
  EXPECT_TRUE(Near(Pixel(page, 107, 107), 255, 0, 0)) << Pixel(page, 107, 107);
  EXPECT_TRUE(Near(Pixel(page, 7, 7), 255, 255, 255)) << Pixel(page, 7, 7);
  EXPECT_TRUE(Near(Pixel(page, 113, 50), 255, 255, 255)) << Pixel(page, 113, 50);
  EXPECT_TRUE(Near(Pixel(page, 410, 12), 0, 255, 0)) << Pixel(page, 410, 12);
  EXPECT_TRUE(Near(Pixel(page, 403, 12), 255, 255, 255)) << Pixel(page, 403, 12);
  EXPECT_TRUE(Near(Pixel(page, 12, 575), 0, 0, 255)) << Pixel(page, 12, 575);
  EXPECT_TRUE(Near(Pixel(page, 12, 568), 255, 255, 255)) << Pixel(page, 12, 568);
  EXPECT_TRUE(Near(Pixel(page, 410, 575), 255, 255, 0)) << Pixel(page, 410, 575);
}

TEST(ConversionReal, TheWatermarksTransparencyStaysOnItsPage) {
  RequireTools();
  TTempDir dir;
  const auto out = dir / "out.pdf";
  ConversionSettings s = A4(out);
  s.PageUnit = uiMillimeter;
  s.PageWidth = 209.9753;
  s.PageHeight = 296.8091;
  s.ImagePaths = {MakeImage(dir / "a.jpg", 250, 250, "xc:red"), MakeImage(dir / "b.jpg", 250, 250, "xc:red")};
  s.AddWatermark = true;
  s.WatermarkMode = TWatermarkMode::Image;
  MakeImage(dir / "mark.jpg", 96, 96, "xc:blue");
  s.WatermarkImageJpeg = ReadFileBytes(dir / "mark.jpg");
  s.Opacity = 50;
  s.OffsetLeftInch = 2;
  s.OffsetTopInch = 2;
  ASSERT_EQ(Convert(s).WrittenFiles.size(), 1u);
  ASSERT_EQ(
      RunCommand(Cat("pdftoppm -r 96 ", ShellQuote(out.string()), " ", ShellQuote((dir / "r").string()))).ExitCode, 0);
  for (const char* name : {"r-1.ppm", "r-2.ppm"}) {
    const auto page = dir / name;
    // Red images drawn before the watermark stay opaque on both pages.
    EXPECT_TRUE(Near(Pixel(page, 20, 20), 255, 0, 0)) << name << Pixel(page, 20, 20);
    // The watermark covers 192 to 288: half blue over red inside the image,
    // half blue over white outside it.
    EXPECT_TRUE(Near(Pixel(page, 220, 220), 127, 0, 128, 10)) << name << Pixel(page, 220, 220);
    EXPECT_TRUE(Near(Pixel(page, 280, 280), 127, 127, 255, 10)) << name << Pixel(page, 280, 280);
  }
  EXPECT_EQ(ImageRows(out).size(), 4u);
}

// A text watermark on every page: text of the Windows code page in a
// referenced TrueType font, other text in an embedded subset.
TEST(ConversionReal, TextWatermarksAreTextOnEveryPage) {
  RequireTools();
  REQUIRE_TOOL("pdffonts");
  REQUIRE_TOOL("pdftotext");
  struct TCase {
    std::u16string Text;
    const char* Extracted;
    const char* FontRow;
  };
  const TCase cases[] = {{u"Confidential copy", "Confidentialcopy", R"(\nTahoma\s+TrueType\s+Custom\s+no\s+no\s+yes)"},
                         {u"\u6C34\u5370 \u00C5ngstr\u00F6m", "\u6C34\u5370\u00C5ngstr\u00F6m",
                          R"(\n[A-Z]{6}\+Tahoma\s+CID TrueType\s+Identity-H\s+yes\s+yes\s+yes)"}};
  for (const TCase& c : cases) {
    TTempDir dir;
    const auto out = dir / "out.pdf";
    ConversionSettings s = A4(out);
    s.ImagePaths = {MakeImage(dir / "a.jpg", 200, 100, "xc:lime"), MakeImage(dir / "b.jpg", 200, 100, "xc:lime")};
    s.AddWatermark = true;
    s.WatermarkMode = TWatermarkMode::Text;
    s.WatermarkText = c.Text;
    s.WatermarkFont.Size = 40;
    s.WatermarkFont.Color = 0xFF0000;  // blue
    s.Opacity = 50;
    s.Rotation = -30;
    s.OffsetLeftInch = 1;
    s.OffsetTopInch = 5;
    ASSERT_EQ(Convert(s).WrittenFiles.size(), 1u);
    const std::string file = ShellQuote(out.string());
    EXPECT_EQ(RunCommand("qpdf --check " + file).ExitCode, 0);
    const std::string fonts = RunCommand("pdffonts " + file).Output;
    EXPECT_TRUE(std::regex_search(fonts, std::regex(c.FontRow))) << fonts;
    for (int page = 1; page <= 2; ++page) {
      std::string text = RunCommand(Cat("pdftotext -enc UTF-8 -raw -f ", std::to_string(page), " -l ",
                                        std::to_string(page), " ", file, " -"))
                             .Output;
      std::erase_if(text, [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); });
      EXPECT_EQ(text, c.Extracted) << "page " << page;
    }
    EXPECT_EQ(ImageRows(out).size(), 2u);
  }
}

// The threads, and the memory budget that lets the pictures into them, change
// when the work is done, not what is written.
TEST(ConversionReal, OneThreadOrManyWriteTheSameBytes) {
  RequireTools();
  TTempDir dir;
  ConversionSettings s = A4(dir / "one.pdf", 2, 2);
  for (int i = 0; i < 7; ++i)
    s.ImagePaths.push_back(MakeImage(dir / Cat("i", std::to_string(i), ".jpg"), 500 + 40 * i, 700 - 30 * i,
                                     Cat("gradient:red-blue -swirl ", std::to_string(30 * i))));
  ASSERT_EQ(Convert(s, 1).WrittenFiles.size(), 1u);
  // Apart from the dates, the file identifier and the resource names, which
  // the engine makes from the time and random bytes (each of fixed length).
  const auto masked = [](std::string bytes) {
    bytes = std::regex_replace(bytes, std::regex(R"(D:\d{14}[^)]*)"), "D:date");
    bytes = std::regex_replace(bytes, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[^<]*)"), "xmp-date");
    bytes = std::regex_replace(bytes, std::regex(R"(/ID \[ <[0-9A-F]+> <[0-9A-F]+> \])"), "/ID");
    return std::regex_replace(bytes, std::regex(R"((Tarnwick[A-Za-z]+)[0-9a-f]{8})"), "$1name");
  };
  const std::string one = ReadFileBytes(dir / "one.pdf");
  EXPECT_GT(one.size(), 100000u);
  // Each picture takes 2.2 to 3.1 MiB to load, fit and encode: 4 MiB lets
  // one in at a time.
  const std::pair<const char*, int64_t> budgets[] = {
      {"no budget", kNoMemoryBudget}, {"the default budget", 0}, {"one picture at a time", int64_t{4} << 20}};
  for (const auto& [name, budget] : budgets) {
    SCOPED_TRACE(name);
    s.SavePath = Wide(dir / "many.pdf");
    ASSERT_EQ(Convert(s, 6, budget).WrittenFiles.size(), 1u);
    EXPECT_TRUE(masked(one) == masked(ReadFileBytes(dir / "many.pdf")));
  }
}

namespace {

// An HD Photo of 64 x 48 whose headers (the container's size entries and
// the code stream's short header) claim Width x Height.
void MakeHdPhotoClaiming(const TTempDir& Dir, const std::filesystem::path& Path, int Width, int Height) {
  const auto source = Dir / "hd-source.ppm";
  ASSERT_EQ(RunCommand(Cat("convert -size 64x48 plasma:fractal ", ShellQuote(source.string()), " && JxrEncApp -i ",
                           ShellQuote(source.string()), " -o ", ShellQuote(Path.string()), " >/dev/null"))
                .ExitCode,
            0);
  std::string file = ReadFileBytes(Path);
  auto* bytes = reinterpret_cast<uint8_t*>(file.data());
  const uint32_t directory = folio::LoadLE32(bytes + 4);
  uint32_t codeStream = 0;
  for (unsigned i = 0, count = folio::LoadLE16(bytes + directory); i < count; ++i) {
    uint8_t* entry = bytes + directory + 2 + 12 * i;
    const unsigned tag = folio::LoadLE16(entry);
    if (tag == 0xBC80) folio::StoreLE32(entry + 8, static_cast<uint32_t>(Width));
    if (tag == 0xBC81) folio::StoreLE32(entry + 8, static_cast<uint32_t>(Height));
    if (tag == 0xBCC0) codeStream = folio::LoadLE32(entry + 8);
  }
  ASSERT_EQ(file.compare(codeStream, 8, std::string("WMPHOTO\0", 8)), 0);
  ASSERT_EQ(folio::LoadBE16(bytes + codeStream + 12), 63);  // a short header: sides less one, 16 bits each
  folio::StoreBE16(bytes + codeStream + 12, static_cast<uint16_t>(Width - 1));
  folio::StoreBE16(bytes + codeStream + 14, static_cast<uint16_t>(Height - 1));
  WriteFileBytes(Path, file);
}

}  // namespace

// Pictures that claim more than the run's memory holds: a JPEG whose frame
// header says 8000 x 8000 (the data of a 640 x 480 photo) is decoded at an
// eighth and placed as large as the whole would be, named as damaged; a PNG
// of 8000 x 8000 grey zeros (8 KB) and an HD Photo whose headers claim 4000
// x 4000 are left out before any decode and named with their sizes; the
// sound photo beside them is placed. A budget of 12 MiB.
TEST(ConversionReal, PicturesLargerThanTheBudgetAreReducedOrLeftOutAndNamed) {
  RequireTools();
  for (const char* tool : {"pgmmake", "pnmtopng", "JxrEncApp"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  ConversionSettings s = A4(dir / "out.pdf");
  const std::u16string sound = MakeImage(dir / "sound.jpg", 640, 480, "plasma:fractal");
  WriteFileBytes(dir / "claim.jpg", folio::test::WithJpegFrameSize(ReadFileBytes(dir / "sound.jpg"), 8000, 8000));
  ASSERT_EQ(RunCommand(Cat("pgmmake 0 8000 8000 | pnmtopng > ", ShellQuote((dir / "zeros.png").string()))).ExitCode, 0);
  MakeHdPhotoClaiming(dir, dir / "claim.wdp", 4000, 4000);
  s.ImagePaths = {Wide(dir / "claim.jpg"), Wide(dir / "zeros.png"), Wide(dir / "claim.wdp"), sound};
  const TConversionReport report = Convert(s, 2, int64_t{12} << 20);
  ASSERT_EQ(report.WrittenFiles.size(), 1u);
  EXPECT_EQ(ImageRows(dir / "out.pdf"), (std::vector<std::string>{"1:793x793 jpeg 96/96", "2:640x480 jpeg 96/96"}));
  EXPECT_EQ(report.FailedImages, 0);
  ASSERT_EQ(report.DamagedImages.size(), 1u);
  EXPECT_EQ(report.DamagedImages[0].Path, Wide(dir / "claim.jpg"));
  ASSERT_EQ(report.OversizedImages.size(), 2u);
  EXPECT_EQ(report.OversizedImages[0].Path, Wide(dir / "zeros.png"));
  EXPECT_EQ(report.OversizedImages[0].Width, 8000);
  EXPECT_EQ(report.OversizedImages[1].Path, Wide(dir / "claim.wdp"));
  EXPECT_EQ(report.OversizedImages[1].Height, 4000);
  const std::optional<TRunSummary> summary = SummarizeRun(report, s);
  ASSERT_TRUE(summary);
  const std::string text = folio::pdf::WideToUTF8(summary->Text);
  EXPECT_TRUE(Has(text,
                  "2 images are too large to decode within the 12 MB this run may hold and were left out: "
                  "\"zeros.png\" (8000 x 8000 pixels, "))
      << text;
  EXPECT_TRUE(Has(text, "\"claim.wdp\" (4000 x 4000 pixels, ")) << text;
  EXPECT_TRUE(Has(text, "1 image is damaged and was placed as far as it could be read: \"claim.jpg\"")) << text;
}

TEST(ConversionReal, BadInputContributesNothingAndTheRunGoesOn) {
  RequireTools();
  TTempDir dir;
  const auto out = dir / "out.pdf";
  ConversionSettings s = A4(out);
  const std::u16string good = MakeImage(dir / "good.jpg", 320, 240, "gradient:red-blue");
  std::filesystem::create_directory(dir / "folder.jpg");
  WriteFileBytes(dir / "empty.jpg", "");
  MakeImage(dir / "real.png", 50, 50, "xc:red");
  std::filesystem::copy_file(dir / "real.png", dir / "png.jpg");
  const std::string whole = ReadFileBytes(dir / "good.jpg");
  WriteFileBytes(dir / "cut.jpg", whole.substr(0, whole.size() / 2));
  MakeImage(dir / "gone.jpg", 10, 10, "xc:red");
  std::filesystem::create_symlink("loop.jpg", dir / "loop.jpg");
  s.ImagePaths = {good,
                  Wide(dir / "folder.jpg"),
                  Wide(dir / "empty.jpg"),
                  Wide(dir / "png.jpg"),
                  Wide(dir / "cut.jpg"),
                  Wide(dir / "gone.jpg"),
                  Wide(dir / "loop.jpg"),
                  good};
  std::filesystem::remove(dir / "gone.jpg");  // deleted after it was listed
  const TConversionReport report = Convert(s);
  ASSERT_EQ(report.WrittenFiles.size(), 1u);
  // A truncated JPEG still decodes (its missing rows grey); the others give
  // nothing: a file that cannot be read at all with the system's reason, one
  // whose content the image layer refuses as no image.
  const std::pair<const char*, std::string> expected[] = {
      {"folder.jpg", "it is a folder"},
      {"empty.jpg", "the file cannot be read as an image"},
      {"png.jpg", "the file cannot be read as an image"},
      {"gone.jpg", std::strerror(ENOENT)},
      {"loop.jpg", std::strerror(ELOOP)},
  };
  std::vector<std::u16string> expectedProblems;
  for (const auto& [name, why] : expected)
    expectedProblems.push_back(Wide(dir / name) + u": " + folio::pdf::UTF8ToWide(why));
  EXPECT_EQ(report.Problems, expectedProblems);
  // The truncated one keeps its page and is reported with the reader's warning.
  ASSERT_EQ(report.DamagedImages.size(), 1u);
  EXPECT_EQ(report.DamagedImages[0].Path, Wide(dir / "cut.jpg"));
  EXPECT_EQ(report.DamagedImages[0].Warning, u"Corrupt JPEG data: premature end of data segment");
  EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(out.string())).ExitCode, 0);
  EXPECT_TRUE(Has(Info(out), "Pages:           3"));
  EXPECT_EQ(ImageRows(out),
            (std::vector<std::string>{"1:320x240 jpeg 96/96", "2:320x240 jpeg 96/96", "3:320x240 jpeg 96/96"}));

  // Nothing that loads: no file at all.
  const auto none = dir / "none";
  std::filesystem::create_directory(none);
  ConversionSettings bad = A4(none / "out.pdf");
  bad.ImagePaths = {Wide(dir / "empty.jpg"), Wide(dir / "gone.jpg")};
  const TConversionReport nothing = Convert(bad);
  EXPECT_TRUE(nothing.WrittenFiles.empty());
  EXPECT_EQ(nothing.Problems.size(), 3u);
  EXPECT_TRUE(std::filesystem::is_empty(none));
}

// A listed image this user may not read is left out with the system's
// reason. The superuser reads every file, so that user's run is made as
// "nobody", in a child process that hands back what the run reported.
TEST(ConversionReal, AnImageThisUserMayNotReadIsLeftOutWithTheSystemsReason) {
  RequireTools();
  TTempDir dir;
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
  const std::u16string good = MakeImage(dir / "good.jpg", 64, 48, "xc:orange");
  const std::u16string closed = MakeImage(dir / "closed.jpg", 64, 48, "xc:navy");
  ASSERT_EQ(::chmod((dir / "closed.jpg").c_str(), 0), 0);
  ConversionSettings s = A4(dir / "out.pdf");
  s.ImagePaths = {good, closed};
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  std::fflush(nullptr);  // what is buffered is written once, not by the child too
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(3);
    const TConversionReport report = Convert(s, 1);
    std::string problems;
    for (const std::u16string& problem : report.Problems) problems += folio::pdf::WideToUTF8(problem) + "\n";
    const bool sent = ::write(channel[1], problems.data(), problems.size()) == static_cast<ssize_t>(problems.size());
    ::_exit(sent && report.WrittenFiles.size() == 1 ? 0 : 4);
  }
  ::close(channel[1]);
  std::string problems;
  char buffer[4096];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    problems.append(buffer, static_cast<size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(problems, (dir / "closed.jpg").string() + ": " + std::strerror(EACCES) + "\n");
  EXPECT_EQ(ImageRows(dir / "out.pdf"), std::vector<std::string>{"1:64x48 jpeg 96/96"});
}

TEST(ConversionReal, PlacesThatCannotBeWrittenLoseNothing) {
  RequireTools();
  TTempDir dir;
  const std::u16string image = MakeImage(dir / "a.jpg", 900, 600, "gradient:red-blue -swirl 200 -noise 3");
  // A folder that is a file.
  WriteFileBytes(dir / "file.txt", "text");
  ConversionSettings s = A4(dir / "file.txt" / "out.pdf");
  s.ImagePaths = {image};
  EXPECT_FALSE(PrepareOutputLocation(s));
  TConversionReport report = Convert(s);
  EXPECT_TRUE(report.WrittenFiles.empty());
  EXPECT_EQ(report.UnwrittenFiles, std::vector<std::u16string>{s.SavePath});
  // Why, in the words touch finds for the same file.
  std::string touched = RunCommand("touch " + ShellQuote((dir / "file.txt" / "out.pdf").string()), true).Output;
  touched = touched.substr(touched.rfind(": ") + 2);
  ASSERT_EQ(report.UnwrittenReasons.size(), 1u);
  EXPECT_EQ(folio::pdf::WideToUTF8(report.UnwrittenReasons[0]) + "\n", touched);
  EXPECT_EQ(ReadFileBytes(dir / "file.txt"), "text");

  // A full disk: the file a run would replace stays as it was, and nothing
  // else is left. A file size limit stands in where no disk can be mounted.
  const auto small = dir / "small";
  std::filesystem::create_directory(small);
  const bool mounted = ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0;
  WriteFileBytes(small / "out.pdf", "the previous document");
  s = A4(small / "out.pdf");
  s.ImagePaths = {image, image, image};
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  if (!mounted) {
    struct rlimit limit = old;
    limit.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  report = Convert(s);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(report.WrittenFiles.empty());
  EXPECT_EQ(report.UnwrittenFiles.size(), 1u);
  EXPECT_EQ(report.UnwrittenReasons,
            std::vector<std::u16string>{mounted ? u"No space left on device" : u"File too large"});
  EXPECT_EQ(ReadFileBytes(small / "out.pdf"), "the previous document");
  EXPECT_EQ(folio::test::FolderNames(small), std::set<std::string>{"out.pdf"});

  // A read-only file system, where one can be made.
  if (mounted) {
    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
    s = A4(small);
    s.ImagePaths = {image};
    report = Convert(s);
    EXPECT_TRUE(report.WrittenFiles.empty());
    EXPECT_EQ(report.UnwrittenFiles.size(), 1u);
    EXPECT_EQ(report.UnwrittenReasons, std::vector<std::u16string>{u"Read-only file system"});
    EXPECT_EQ(folio::test::FolderNames(small), std::set<std::string>{"out.pdf"});
    ::umount2(small.c_str(), MNT_DETACH);
  }

  // A file that refuses to be replaced, in a folder that takes new files:
  // the system's reason, and the file as it was.
  const auto fixed = dir / "fixed.pdf";
  WriteFileBytes(fixed, "a document kept as it is");
  ASSERT_TRUE(SetImmutable(fixed, true)) << "marking a file immutable needs root and a file system that has the flag";
  s = A4(fixed);
  s.ImagePaths = {image};
  report = Convert(s);
  const bool cleared = SetImmutable(fixed, false);
  EXPECT_TRUE(report.WrittenFiles.empty());
  EXPECT_EQ(report.UnwrittenReasons, std::vector<std::u16string>{u"Operation not permitted"});
  EXPECT_EQ(ReadFileBytes(fixed), "a document kept as it is");
  EXPECT_EQ(folio::test::FolderNames(dir.Path()), (std::set<std::string>{"a.jpg", "file.txt", "fixed.pdf", "small"}));
  ASSERT_TRUE(cleared);
}

// Seven frames of an animation over a 2 x 2 grid: two pages hold all seven,
// in one document and in one document per page.
TEST(ConversionReal, AnAnimatedGifSplitsOverTheGrid) {
  RequireTools();
  REQUIRE_TOOL("gifsicle");
  TTempDir dir;
  const auto gif = dir / "seven.gif";
  // gifsicle puts the looping extension first, which makes the file an animation.
  ASSERT_EQ(RunCommand(Cat("convert -size 60x40 xc:red xc:orange xc:yellow xc:lime xc:cyan xc:blue xc:magenta ",
                           ShellQuote(gif.string()), " && gifsicle -b --loopcount=0 ", ShellQuote(gif.string())))
                .ExitCode,
            0);
  ASSERT_NE(RunCommand("gifsicle --info " + ShellQuote(gif.string())).Output.find("7 images"), std::string::npos);
  const auto out = dir / "out.pdf";
  ConversionSettings s = A4(out, 2, 2);
  s.SplitFrames = true;
  s.ImagePaths = {Wide(gif)};
  ASSERT_EQ(Convert(s).WrittenFiles, std::vector<std::u16string>{Wide(out)});
  EXPECT_TRUE(Has(Info(out), "Pages:           2"));
  std::vector<std::string> pages;
  for (const std::string& row : ImageRows(out)) pages.push_back(row.substr(0, row.find(':')));
  EXPECT_EQ(pages, (std::vector<std::string>{"1", "1", "1", "1", "2", "2", "2"}));

  const auto folder = dir / "each";
  std::filesystem::create_directory(folder);
  s = A4(folder, 2, 2);
  s.OutputMode = TOutputMode::PerImage;
  s.SplitFrames = true;
  s.ImagePaths = {Wide(gif)};
  const TConversionReport report = Convert(s);
  ASSERT_EQ(report.WrittenFiles.size(), 2u);
  std::vector<size_t> images;
  for (const std::u16string& file : report.WrittenFiles) {
    const std::filesystem::path pdf = folio::WidePathToNative(file);
    EXPECT_TRUE(Has(Info(pdf), "Pages:           1")) << pdf;
    images.push_back(ImageRows(pdf).size());
  }
  EXPECT_EQ(images, (std::vector<size_t>{4, 3}));
}

// What is transparent in a picture shows the page's white: an RGBA PNG, a
// GIF with a transparent colour and a TIFF with alpha, each half transparent
// (left) and half opaque navy (right).
TEST(ConversionReal, TransparentAreasComeOutWhite) {
  RequireTools();
  const struct {
    const char* Name;
    const char* Extra;  // ImageMagick options before the output file
  } cases[] = {{"half.png", "PNG32:"}, {"half.gif", "GIF:"}, {"half.tif", "-depth 8 TIFF:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    const auto source = dir / c.Name;
    ASSERT_EQ(RunCommand(Cat("convert -size 200x100 xc:none -fill navy -draw 'rectangle 100,0 199,99' ", "-alpha on ",
                             c.Extra, ShellQuote(source.string())))
                  .ExitCode,
              0);
    const auto out = dir / "out.pdf";
    ConversionSettings s = A4(out);
    s.ImagePaths = {Wide(source)};
    ASSERT_EQ(Convert(s).WrittenFiles.size(), 1u);
    ASSERT_EQ(
        RunCommand(Cat("pdftoppm -r 96 ", ShellQuote(out.string()), " ", ShellQuote((dir / "r").string()))).ExitCode,
        0);
    const auto page = dir / "r-1.ppm";
    EXPECT_TRUE(Near(Pixel(page, 50, 50), 255, 255, 255)) << Pixel(page, 50, 50);
    EXPECT_TRUE(Near(Pixel(page, 150, 50), 0, 0, 128, 12)) << Pixel(page, 150, 50);
  }
}

// An image watermark keeps its own transparency under the watermark's
// opacity: where the mark is transparent the page shows the image beneath.
TEST(ConversionReal, AnImageWatermarkShowsThroughWhereItIsTransparent) {
  RequireTools();
  TTempDir dir;
  const auto out = dir / "out.pdf";
  ConversionSettings s = A4(out);
  s.ImagePaths = {MakeImage(dir / "red.jpg", 300, 300, "xc:red")};
  // The mark: a transparent left half, an opaque blue right half.
  const auto mark = dir / "mark.png";
  ASSERT_EQ(RunCommand(Cat("convert -size 96x96 xc:none -fill blue -draw 'rectangle 48,0 95,95' PNG32:",
                           ShellQuote(mark.string())))
                .ExitCode,
            0);
  const std::optional<TWatermarkImage> picture = LoadWatermarkImage(Wide(mark));
  ASSERT_TRUE(picture);
  ASSERT_FALSE(picture->Mask.empty());
  s.AddWatermark = true;
  s.WatermarkMode = TWatermarkMode::Image;
  s.WatermarkImageJpeg = picture->Jpeg;
  s.WatermarkImageMask = picture->Mask;
  s.Opacity = 50;
  s.OffsetLeftInch = 1;  // 96 to 192 pixels at 96 dpi
  s.OffsetTopInch = 1;
  ASSERT_EQ(Convert(s).WrittenFiles.size(), 1u);
  EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(out.string())).ExitCode, 0);
  ASSERT_EQ(
      RunCommand(Cat("pdftoppm -r 96 ", ShellQuote(out.string()), " ", ShellQuote((dir / "r").string()))).ExitCode, 0);
  const auto page = dir / "r-1.ppm";
  // The transparent half: the red image alone; the opaque half: half blue
  // over red; beside the image: half blue over white.
  EXPECT_TRUE(Near(Pixel(page, 120, 120), 255, 0, 0)) << Pixel(page, 120, 120);
  EXPECT_TRUE(Near(Pixel(page, 170, 120), 127, 0, 128, 10)) << Pixel(page, 170, 120);
  s.ImagePaths = {MakeImage(dir / "small.jpg", 10, 10, "xc:red")};
  ASSERT_EQ(Convert(s).WrittenFiles.size(), 1u);
  ASSERT_EQ(
      RunCommand(Cat("pdftoppm -r 96 ", ShellQuote(out.string()), " ", ShellQuote((dir / "w").string()))).ExitCode, 0);
  EXPECT_TRUE(Near(Pixel(dir / "w-1.ppm", 120, 120), 255, 255, 255)) << Pixel(dir / "w-1.ppm", 120, 120);
  EXPECT_TRUE(Near(Pixel(dir / "w-1.ppm", 170, 120), 127, 127, 255, 10)) << Pixel(dir / "w-1.ppm", 170, 120);
}
