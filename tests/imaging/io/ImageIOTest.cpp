/*
 * Exercises the image component's loads, saves, parameter reads and page counts, and checks both
 * the picture and how a call ends. A typical test writes a fixture, whole or altered, to a
 * temporary folder, puts a TWatch on a component, runs an operation and then looks at the abort
 * flag and the final reports. Decoded pixels, saved files and page counts are compared with
 * outside tools. Tests that reuse a component clear the watch or make a new one, so reports of an
 * earlier call are not counted. Format rows go into a table kept outside the components and are
 * removed at the end of their test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "imaging/io/fileformats.h"
#include "imaging/io/imageio.h"
#include "imaging/io/pixelutils.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "tests/imaging/io/FormatFixtures.h"
#include "tests/imaging/io/LoadWatch.h"
#include "tests/imaging/io/PixelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

using folio::test::Wide;

using test::TWatch;

// The pixels of a binary PPM as blue, green, red rows.
struct TPpm {
  int width = 0;
  int height = 0;
  // Three bytes per pixel without row padding, so it can be compared directly with the result of
  // RowsOf.
  std::string bgr;
};
// Empty output from a failed command fails the check on the magic but does not crash; the result
// is then a 0x0 picture without pixels.
TPpm ParsePpm(const std::string& bytes) {
  TPpm ppm;
  std::istringstream in(bytes);
  std::string magic;
  int maxValue = 0;
  in >> magic >> ppm.width >> ppm.height >> maxValue;
  // Exactly one whitespace byte separates the header from the pixels. Skipping more would lose
  // pixels whose value happens to be a space or line feed; the stream-buffer iterators below keep
  // such bytes too.
  in.get();
  std::string rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(rgb.size(), static_cast<size_t>(ppm.width) * ppm.height * 3);
  ppm.bgr = rgb;
  // Turns red, green, blue into the order of the bitmap's rows. Writing the bound as i + 2 < size
  // keeps an empty string from underflowing and leaves an incomplete last triple alone.
  for (size_t i = 0; i + 2 < ppm.bgr.size(); i += 3) std::swap(ppm.bgr[i], ppm.bgr[i + 2]);
  return ppm;
}

// Copies width * 3 bytes from each scanline, so padding at the end of a row is left out; a 48
// pixel row gives 144 bytes. The bitmap must hold 24 bits per pixel, which the caller asserts
// first.
std::string RowsOf(TPxBitmap& bitmap) {
  std::string rows;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    rows.append(reinterpret_cast<const char*>(bitmap.GetScanline(y)), static_cast<size_t>(bitmap.GetWidth()) * 3);
  }
  return rows;
}

std::filesystem::path JpegFixture() { return test::FixtureNamed("jpeg.jpg"); }

// The JPEG fixture with its JFIF density fields replaced.
std::string JpegWithDensity(int unit, int x, int y) {
  std::string bytes = ReadFileBytes(JpegFixture());
  // The segment name must start at byte 6 for the fixed offsets below to be right. The explicit
  // length of 5 keeps the closing zero byte in the string.
  EXPECT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
  bytes[13] = static_cast<char>(unit);
  // JFIF stores densities with the high byte first: 118 becomes the bytes 0x00 and 0x76.
  bytes[14] = static_cast<char>(x >> 8);
  bytes[15] = static_cast<char>(x & 0xFF);
  bytes[16] = static_cast<char>(y >> 8);
  bytes[17] = static_cast<char>(y & 0xFF);
  return bytes;
}

TEST(ImageIO, LoadsJpegFilesAsDjpegDecodesThem) {
  REQUIRE_TOOL(test::kConvert);
  REQUIRE_TOOL("djpeg");
  TTempDir dir;
  // The same bytes under an upper-case extension, so the lookup by name must ignore case.
  const auto upper = dir / "picture.JPG";
  WriteFileBytes(upper, ReadFileBytes(JpegFixture()));
  // djpeg is told to use the integer transform, since an exact comparison of pixels needs matching
  // arithmetic on both sides.
  const TPpm expected = ParsePpm(RunCommand(std::string("djpeg -dct int -ppm ") + ShellQuote(upper.string())).Output);
  for (const auto& name : {JpegFixture(), upper}) {
    TImageIO io;
    TWatch watch(io);
    io.Params().SetImageIndex(2);
    io.LoadFromFile(Wide(name));
    EXPECT_FALSE(io.GetAborting());
    watch.ExpectOneFinalReport();
    EXPECT_TRUE(std::is_sorted(watch.reports.begin(), watch.reports.end()));
    TPxBitmap& bitmap = *io.GetPxBitmap();
    ASSERT_EQ(bitmap.GetWidth(), expected.width);
    ASSERT_EQ(bitmap.GetHeight(), expected.height);
    ASSERT_EQ(bitmap.GetPixelFormat(), px24RGB);
    EXPECT_TRUE(RowsOf(bitmap) == expected.bgr) << "the pixels differ from djpeg's";
    EXPECT_EQ(io.Params().fFileType, ioJPEG);
    EXPECT_EQ(io.Params().fFileName, Wide(name));
    EXPECT_EQ(io.Params().fWidth, expected.width);
    // A JPEG is one image; the caller's index is left for the next file.
    EXPECT_EQ(io.Params().GetImageCount(), 1);
    EXPECT_EQ(io.Params().GetImageIndex(), 2);
  }
}

TEST(ImageIO, ResolutionsBelowTwoBecomeTheDefault) {
  REQUIRE_TOOL(test::kConvert);
  // Unit 1 counts dots per inch, unit 2 dots per centimetre, and unit 0 gives only an aspect
  // ratio. The axes are judged separately, so 72 by 1 becomes 72 by 300. For centimetres 118 *
  // 2.54 = 299.72, which is cut to 299.
  struct {
    int unit, x, y, dpiX, dpiY;
  } const cases[] = {{1, 0, 0, 300, 300}, {1, 1, 1, 300, 300}, {1, 2, 2, 2, 2},
                     {1, 72, 1, 72, 300}, {0, 1, 1, 300, 300}, {2, 118, 118, 299, 299}};
  TTempDir dir;
  for (const auto& c : cases) {
    const auto path = dir / "density.jpg";
    WriteFileBytes(path, JpegWithDensity(c.unit, c.x, c.y));
    TImageIO io;
    io.LoadFromFile(Wide(path));
    EXPECT_FALSE(io.GetAborting());
    EXPECT_EQ(io.Params().GetDpiX(), c.dpiX) << c.unit << " " << c.x;
    EXPECT_EQ(io.Params().GetDpiY(), c.dpiY) << c.unit << " " << c.y;
  }
}

TEST(ImageIO, AutoAdjustDpiMakesPixelsSquare) {
  REQUIRE_TOOL(test::kConvert);
  TTempDir dir;
  const auto path = dir / "oblong.jpg";
  // The picture is 48x32 with 100 by 200 dots per inch. Adjusting raises the lower resolution to
  // the higher: the width becomes 48 * 200 / 100 = 96, the height stays 32 and both resolutions
  // read 200.
  WriteFileBytes(path, JpegWithDensity(1, 100, 200));
  TImageIO plain;
  plain.LoadFromFile(Wide(path));
  EXPECT_EQ(plain.GetPxBitmap()->GetWidth(), 48);
  EXPECT_EQ(plain.Params().GetDpiX(), 100);
  for (const bool filtered : {false, true}) {
    TImageIO io;
    io.SetAutoAdjustDPI(true);
    io.SetFilteredAdjustDPI(filtered);
    io.LoadFromFile(Wide(path));
    EXPECT_FALSE(io.GetAborting());
    EXPECT_EQ(io.GetPxBitmap()->GetWidth(), 96);
    EXPECT_EQ(io.GetPxBitmap()->GetHeight(), 32);
    EXPECT_EQ(io.Params().GetDpiX(), 200);
    EXPECT_EQ(io.Params().GetDpiY(), 200);
  }
}

TEST(ImageIO, EveryFailedFileLoadEndsAbortedWithOneFinalReport) {
  REQUIRE_TOOL(test::kConvert);
  TTempDir dir;
  const std::string jpeg = ReadFileBytes(JpegFixture());
  // Good JPEG bytes under names that lead to no usable reader show that LoadFromFile goes by the
  // extension and not by the content.
  WriteFileBytes(dir / "picture", jpeg);
  WriteFileBytes(dir / "picture.ps", jpeg);
  WriteFileBytes(dir / "picture.xyz", jpeg);
  WriteFileBytes(dir / "noise.jpg", std::string(4096, '\x5A'));
  WriteFileBytes(dir / "empty.jpg", "");
  WriteFileBytes(dir / "header-only.jpg", jpeg.substr(0, 20));
  WriteFileBytes(dir / "video.avi", jpeg);
  WriteFileBytes(dir / "picture.png", ReadFileBytes(test::FixtureNamed("png.png")).substr(0, 60));  // cut short
  WriteFileBytes(dir / "picture.wbmp", ReadFileBytes(test::FixtureNamed("wbmp.wbmp")));
  const std::u16string names[] = {
      u"",
      Wide(dir / "picture"),
      Wide(dir / "picture.ps"),
      Wide(dir / "picture.xyz"),
      Wide(dir / "noise.jpg"),
      Wide(dir / "empty.jpg"),
      Wide(dir / "header-only.jpg"),
      Wide(dir / "video.avi"),
      Wide(dir / "picture.png"),
      Wide(dir / "picture.wbmp"),
      u"http://example.invalid/picture.jpg",
  };
  for (const std::u16string& name : names) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    TImageIO io;
    TWatch watch(io);
    EXPECT_NO_THROW(io.LoadFromFile(name));
    EXPECT_TRUE(io.GetAborting());
    watch.ExpectOneFinalReport();
  }
}

TEST(ImageIO, FilesThatCannotBeOpenedRaiseToTheCaller) {
  TTempDir dir;
  std::filesystem::create_directory(dir / "folder.jpg");
  // Entries that open the file inside their sequence end aborted with their
  // final report first; the others change nothing and report nothing.
  const std::pair<const char*, bool> cases[] = {
      {"folder.jpg", true},   {"missing.jpg", true},  {"missing.png", true},  {"missing.tga", true},
      {"missing.pgm", true},  {"missing.dcm", true},  {"missing.jp2", true},  {"missing.bmp", false},
      {"missing.ico", false}, {"missing.cur", false}, {"missing.pcx", false}, {"missing.dcx", false},
      {"missing.tif", false}, {"missing.psd", false},
  };
  // The bool says whether the entry ends aborted with one final report. For the others the
  // exception is the only sign, and the abort flag stays false.
  for (const auto& [name, reports] : cases) {
    SCOPED_TRACE(name);
    TImageIO io;
    TWatch watch(io);
    EXPECT_THROW(io.LoadFromFile(Wide(dir / name)), folio::EFOpenError);
    EXPECT_EQ(io.GetAborting(), reports);
    if (reports) {
      watch.ExpectOneFinalReport();
    } else {
      EXPECT_EQ(watch.finishes, 0);
      EXPECT_TRUE(watch.reports.empty());
    }
  }
}

TEST(ImageIO, LoadsByContentFromFilesStreamsAndBuffers) {
  REQUIRE_TOOL(test::kConvert);
  TTempDir dir;
  const std::string jpeg = ReadFileBytes(JpegFixture());
  // LoadFromFileAuto looks at the content and finds the JPEG, while LoadFromFile goes by the name,
  // hands the bytes to the PNG entry and fails.
  WriteFileBytes(dir / "actually-jpeg.png", jpeg);
  WriteFileBytes(dir / "data.dat", jpeg);
  {
    TImageIO io;
    TWatch watch(io);
    io.LoadFromFileAuto(Wide(dir / "actually-jpeg.png"));
    EXPECT_FALSE(io.GetAborting());
    watch.ExpectOneFinalReport();
    EXPECT_EQ(io.GetPxBitmap()->GetWidth(), 48);
    TImageIO byName;
    byName.LoadFromFile(Wide(dir / "actually-jpeg.png"));  // the PNG row's entry
    EXPECT_TRUE(byName.GetAborting());
  }
  {
    TImageIO io;
    io.LoadFromFileFormat(Wide(dir / "data.dat"), ioJPEG);
    EXPECT_FALSE(io.GetAborting());
    EXPECT_EQ(io.Params().fFileType, ioJPEG);
    // These named types cannot load the JPEG bytes; unlike the unknown type 99 below, they end
    // aborted and with a final report.
    for (const int type : {int{ioPS}, int{ioBMPRAW}, int{ioPNG}}) {
      TWatch watch(io);
      io.LoadFromFileFormat(Wide(dir / "data.dat"), type);
      EXPECT_TRUE(io.GetAborting()) << type;
      watch.ExpectOneFinalReport();
    }
    // An unknown type is nothing to do: nothing changes, nothing is reported.
    for (const bool aborting : {false, true}) {
      // Both starting values are tried, because a single one could not tell an untouched flag from
      // one set to that value.
      io.SetAborting(aborting);
      TWatch watch(io);
      io.LoadFromFileFormat(Wide(dir / "data.dat"), 99);
      TMemoryStream stream(jpeg);
      io.LoadFromStreamFormat(stream, 99);
      EXPECT_EQ(io.GetAborting(), aborting);
      EXPECT_EQ(watch.finishes, 0);
      EXPECT_TRUE(watch.reports.empty());
      EXPECT_EQ(stream.GetPosition(), 0);
    }
  }
  {
    // From a stream position: the JPEG behind other bytes.
    TMemoryStream stream(std::string("garbage") + jpeg);
    // Position 7 is just past the word garbage; detection and load must both start there and not
    // at 0.
    stream.SetPosition(7);
    TImageIO io;
    TWatch watch(io);
    io.LoadFromStream(stream);
    EXPECT_FALSE(io.GetAborting());
    watch.ExpectOneFinalReport();
    EXPECT_EQ(io.GetPxBitmap()->GetHeight(), 32);
    EXPECT_EQ(io.Params().fFileType, ioJPEG);
    EXPECT_TRUE(io.Params().fFileName.empty());
  }
  {
    TImageIO io;
    io.LoadFromBuffer(jpeg.data(), static_cast<int64_t>(jpeg.size()), 0);
    EXPECT_FALSE(io.GetAborting());
    io.LoadFromBuffer(jpeg.data(), static_cast<int64_t>(jpeg.size()), ioJPEG);
    EXPECT_FALSE(io.GetAborting());
    EXPECT_EQ(io.GetPxBitmap()->GetWidth(), 48);
    // No data: aborted, and nothing reported.
    for (const auto& [data, size] : {std::pair<const void*, int64_t>{nullptr, 10}, {jpeg.data(), 0}}) {
      io.SetAborting(false);
      TWatch watch(io);
      io.LoadFromBuffer(data, size, 0);
      EXPECT_TRUE(io.GetAborting());
      EXPECT_EQ(watch.finishes, 0);
      EXPECT_TRUE(watch.reports.empty());
    }
  }
}

TEST(ImageIO, StreamsOfUnknownContentChangeAndReportNothing) {
  REQUIRE_TOOL(test::kConvert);
  const std::string jpeg = ReadFileBytes(JpegFixture());
  const std::string wbmp = ReadFileBytes(test::FixtureNamed("wbmp.wbmp"));  // never recognised
  for (const std::string& bytes : {std::string(300, '\x11'), wbmp, std::string()}) {
    for (const bool aborting : {false, true}) {
      TImageIO io;
      // A good load first gives the component a picture and a file type, which the failed
      // detection below must leave in place.
      io.LoadFromBuffer(jpeg.data(), static_cast<int64_t>(jpeg.size()), 0);
      ASSERT_FALSE(io.GetAborting());
      io.SetAborting(aborting);
      // The two leading bytes move the start to position 2, so a detection that rewinds to 0
      // instead of to where it began is caught.
      TMemoryStream stream(std::string("ab") + bytes);
      stream.SetPosition(2);
      TWatch watch(io);
      io.LoadFromStream(stream);
      EXPECT_EQ(io.GetAborting(), aborting);
      EXPECT_EQ(watch.finishes, 0);
      EXPECT_TRUE(watch.reports.empty());
      EXPECT_EQ(stream.GetPosition(), 2);
      EXPECT_EQ(io.GetPxBitmap()->GetWidth(), 48);
      EXPECT_EQ(io.Params().fFileType, ioJPEG);
    }
  }
}

TEST(ImageIO, JpegStreamHeadersAreSkippedAndTheirLengthHonoured) {
  REQUIRE_TOOL(test::kConvert);
  const std::string jpeg = ReadFileBytes(JpegFixture());
  // The header is 12 bytes: JFIF, four zero bytes and the JPEG's length in little-endian order.
  std::string header("JFIF\0\0\0\0", 8);
  header += test::LE32(static_cast<unsigned>(jpeg.size()));
  TMemoryStream stream(std::string("xyz") + header + jpeg + "TRAILING BYTES");
  // Detection and the direct JPEG entry must agree. Both stop at 3 + 12 + the JPEG's size, so the
  // caller can go on reading what follows in the stream.
  for (const bool bySniffing : {true, false}) {
    stream.SetPosition(3);
    TImageIO io;
    if (bySniffing)
      io.LoadFromStream(stream);
    else
      io.LoadFromStreamJpeg(stream);
    EXPECT_FALSE(io.GetAborting());
    EXPECT_EQ(io.GetPxBitmap()->GetWidth(), 48);
    EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(3 + 12 + jpeg.size()));
  }
}

TEST(ImageIO, AttachedBitmapsAreFilledAndStayTheCallers) {
  REQUIRE_TOOL(test::kConvert);
  TPxBitmap bitmap;
  {
    auto io = TImageIO::CreateFromBitmap(bitmap);
    EXPECT_FALSE(io->OwnsBitmap());
    io->LoadFromFile(Wide(JpegFixture()));
    EXPECT_FALSE(io->GetAborting());
  }
  EXPECT_EQ(bitmap.GetWidth(), 48);
  EXPECT_EQ(bitmap.GetHeight(), 32);
  // Row 31 is the last of 32. Writing to it after the component is gone relies on the bitmap not
  // having been freed with it.
  bitmap.GetScanline(31)[0] = 1;  // still alive and ours

  // Without a container a load is nothing to do.
  TImageIO io;
  EXPECT_TRUE(io.OwnsBitmap());
  io.SetAttachedPxBitmap(nullptr);
  TWatch watch(io);
  io.LoadFromFile(Wide(JpegFixture()));
  EXPECT_FALSE(io.GetAborting());
  EXPECT_EQ(watch.finishes, 0);
  EXPECT_TRUE(watch.reports.empty());
}

// A format library's read callback.
void ReadXyz(folio::TStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool) {
  // A refusal is told through the progress record, as the callback has no return value. A short
  // read counts as a refusal too. On success the bitmap is allocated and the size noted, but no
  // pixels are filled in.
  char magic[4] = {};
  if (stream.Read(magic, 4) != 4 || std::string(magic, 4) != "XYZ!") {
    SetAborting(progress);
    return;
  }
  bitmap.Allocate(2, 3, px24RGB);
  params.fWidth = 2;
  params.fHeight = 3;
}
// The other way for a callback to fail: the load must catch this and end aborted, so the caller
// sees no exception.
void ReadXyzThrowing(folio::TStream&, TPxBitmap&, TIOParamsVals&, TProgressRec&, bool) {
  throw folio::EReadError("Stream read error");
}

TEST(ImageIO, FormatLibraryRowsLoadThroughTheirCallback) {
  TTempDir dir;
  WriteFileBytes(dir / "a.xyz", "XYZ!pixels");
  WriteFileBytes(dir / "b.xyz", "nope");
  WriteFileBytes(dir / "c.xyt", "XYZ!pixels");
  const std::tuple<int, const char*, TPxReadImageStream> rows[] = {{100, "XYZ", ReadXyz},
                                                                   {101, "XYT", ReadXyzThrowing}};
  for (const auto& [type, ext, reader] : rows) {
    auto row = std::make_unique<TPxFileFormatInfo>();
    row->FileType = type;
    row->Extensions = ext;
    row->InternalFormat = false;
    row->ReadFunction = reader;
    // Ownership of the row moves to the table here; the test later removes it by its type.
    AddFileFormat(std::move(row));
  }
  TImageIO io;
  TWatch watch(io);
  io.LoadFromFile(Wide(dir / "a.xyz"));
  EXPECT_FALSE(io.GetAborting());
  watch.ExpectOneFinalReport();
  EXPECT_EQ(io.GetPxBitmap()->GetWidth(), 2);
  EXPECT_EQ(io.Params().fFileType, 100);
  EXPECT_EQ(io.Params().fFileName, Wide(dir / "a.xyz"));
  EXPECT_EQ(io.Params().GetDpiX(), 300);
  for (const char* name : {"b.xyz", "c.xyt"}) {
    watch.Clear();
    io.LoadFromFile(Wide(dir / name));
    EXPECT_TRUE(io.GetAborting()) << name;
    watch.ExpectOneFinalReport();
  }
  watch.Clear();
  // Type 100 picks ReadXyz although the extension belongs to the throwing row; the file starts
  // with XYZ! and therefore loads.
  io.LoadFromFileFormat(Wide(dir / "c.xyt"), 100);  // by type, whatever the name
  EXPECT_FALSE(io.GetAborting());
  // A file that cannot be opened raises, aborted, before the final report.
  watch.Clear();
  EXPECT_THROW(io.LoadFromFile(Wide(dir / "missing.xyz")), folio::EFOpenError);
  EXPECT_TRUE(io.GetAborting());
  EXPECT_EQ(watch.finishes, 0);
  // Without a container the load stops, aborted, before its final report.
  io.SetAttachedPxBitmap(nullptr);
  // Cleared because the failed open left the flag set, which would hide whether this load sets it.
  io.SetAborting(false);
  io.LoadFromFileFormat(Wide(dir / "a.xyz"), 100);
  EXPECT_TRUE(io.GetAborting());
  EXPECT_EQ(watch.finishes, 0);
  // The table outlives this test; rows left in it would be seen by later tests in the same
  // process.
  RemoveFileFormat(100);
  RemoveFileFormat(101);
}

// Whether the format library's callback was last asked for a preview.
bool xyzPreviewAsked = false;
// Notes the preview argument for the test and leaves the rest to ReadXyz, so acceptance and sizes
// stay the same.
void ReadXyzRecordingPreview(folio::TStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress,
                             bool preview) {
  xyzPreviewAsked = preview;
  ReadXyz(stream, bitmap, params, progress, preview);
}

TEST(ImageIO, ParametersOfFormatLibraryRowsComeFromTheirCallbackInPreviewMode) {
  // Both rows carry the extension XYP; that does not matter because the calls below name the type.
  for (const auto& [type, reader] :
       {std::pair<int, TPxReadImageStream>{102, ReadXyzRecordingPreview}, {103, nullptr}}) {
    auto row = std::make_unique<TPxFileFormatInfo>();
    row->FileType = type;
    row->Extensions = "XYP";
    row->InternalFormat = false;
    row->ReadFunction = reader;
    AddFileFormat(std::move(row));
  }
  TPxBitmap bitmap(5, 4, px8g);
  bitmap.SetPixelByte(2, 3, 99);
  auto io = TImageIO::CreateFromBitmap(bitmap);
  TWatch watch(*io);
  folio::TMemoryStream stream(std::string("XYZ!pixels"));
  io->ParamsFromStreamFormat(stream, 102);
  EXPECT_TRUE(xyzPreviewAsked);
  EXPECT_FALSE(io->GetAborting());
  EXPECT_EQ(io->Params().fFileType, 102);
  EXPECT_EQ(io->Params().fWidth, 2);
  EXPECT_EQ(io->Params().fHeight, 3);
  watch.ExpectOneFinalReport();
  // The callback's pixels do not reach the caller's container.
  EXPECT_EQ(bitmap.GetWidth(), 5);
  EXPECT_EQ(bitmap.GetPixelByte(2, 3), 99);
  // Data the callback refuses, and a row without a callback, leave file type 0.
  for (const auto& [type, data] : {std::pair<int, const char*>{102, "nope"}, {103, "XYZ!pixels"}}) {
    SCOPED_TRACE(type);
    watch.Clear();
    // strlen leaves out the closing zero byte. Type 102 meets the wrong four letters; type 103
    // meets valid bytes but has nothing to read them with.
    io->ParamsFromBuffer(data, static_cast<int64_t>(std::strlen(data)), type);
    EXPECT_TRUE(io->GetAborting());
    EXPECT_EQ(io->Params().fFileType, ioUnknown);
    watch.ExpectOneFinalReport();
  }
  RemoveFileFormat(102);
  RemoveFileFormat(103);
}

TEST(ImageIO, SavesJpegStreamsWithAndWithoutHeaders) {
  REQUIRE_TOOL("djpeg");
  TPxBitmap picture(40, 30, px24RGB);
  test::FillPattern(picture, 3);
  for (const bool headers : {false, true}) {
    auto io = TImageIO::CreateFromBitmap(picture);
    io->SetStreamHeaders(headers);
    TWatch watch(*io);
    TMemoryStream stream;
    io->SaveToStreamJpeg(stream);
    EXPECT_FALSE(io->GetAborting());
    watch.ExpectOneFinalReport();
    std::string bytes = stream.DataString();
    if (headers) {
      ASSERT_GT(bytes.size(), 12u);
      EXPECT_EQ(bytes.substr(0, 8), std::string("JFIF\0\0\0\0", 8));
      // The length field counts the JPEG alone, without the 12 bytes of the header itself: a
      // stream of 1012 bytes stores 1000.
      EXPECT_EQ(bytes.substr(8, 4), test::LE32(static_cast<unsigned>(bytes.size() - 12)));
      TImageIO reader;
      stream.SetPosition(0);
      reader.LoadFromStream(stream);
      EXPECT_FALSE(reader.GetAborting());
      EXPECT_EQ(reader.GetPxBitmap()->GetWidth(), 40);
      EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(bytes.size()));
      // djpeg expects a bare JPEG, so the prefix is removed before the file is written.
      bytes.erase(0, 12);
    }
    TTempDir dir;
    WriteFileBytes(dir / "out.jpg", bytes);
    const TPpm decoded =
        ParsePpm(RunCommand(std::string("djpeg -ppm ") + ShellQuote((dir / "out.jpg").string())).Output);
    EXPECT_EQ(decoded.width, 40);
    EXPECT_EQ(decoded.height, 30);
  }
  // A stream that takes nothing: the save fails with one final report.
  class TRefusingStream : public TMemoryStream {
  public:
    int64_t Write(const void*, int64_t) override { return 0; }
  } refusing;
  auto io = TImageIO::CreateFromBitmap(picture);
  TWatch refused(*io);
  try {
    io->SaveToStreamJpeg(refusing);
  } catch (const std::exception&) {
    // The library's error may pass on; the outcome is in the abort flag.
  }
  EXPECT_TRUE(io->GetAborting());
  refused.ExpectOneFinalReport();

  TImageIO empty;
  // A JPEG save without a container counts as a failure with a final report, whereas a JPEG load
  // without one leaves the flag alone and reports nothing.
  empty.SetAttachedPxBitmap(nullptr);
  TWatch watch(empty);
  TMemoryStream stream;
  empty.SaveToStreamJpeg(stream);
  EXPECT_TRUE(empty.GetAborting());
  watch.ExpectOneFinalReport();
  EXPECT_EQ(stream.GetSize(), 0);
}

TEST(ImageIO, SavesJpegFilesWholeOrNotAtAll) {
  REQUIRE_TOOL(test::kIdentify);
  TTempDir dir;
  TPxBitmap picture(40, 30, px24RGB);
  test::FillPattern(picture, 5);
  auto io = TImageIO::CreateFromBitmap(picture);
  TWatch watch(*io);
  const auto path = dir / "saved.jpg";
  io->SaveToFileJpeg(Wide(path));
  EXPECT_FALSE(io->GetAborting());
  watch.ExpectOneFinalReport();
  EXPECT_EQ(io->Params().fFileName, Wide(path));
  EXPECT_EQ(io->Params().fFileType, ioJPEG);
  EXPECT_EQ(RunCommand(std::string(test::kIdentify) + " -format '%m %wx%h' " + ShellQuote(path.string())).Output,
            "JPEG 40x30");

  watch.Clear();
  // The flag and the final report must be in place by the time the exception reaches the caller,
  // and the missing folder is not created.
  EXPECT_THROW(io->SaveToFileJpeg(Wide(dir / "no-such-folder" / "x.jpg")), folio::EFCreateError);
  EXPECT_TRUE(io->GetAborting());
  watch.ExpectOneFinalReport();
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));

  // An empty picture writes nothing and leaves no file.
  TPxBitmap nothing;
  auto empty = TImageIO::CreateFromBitmap(nothing);
  empty->SaveToFileJpeg(Wide(dir / "empty.jpg"));
  EXPECT_TRUE(empty->GetAborting());
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.jpg"));
  // The one entry left is saved.jpg, so neither failed save left a partial or temporary file in
  // the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

TEST(ImageIO, PageAndImageCountsOfFiles) {
  REQUIRE_TOOL(test::kConvert);
  REQUIRE_TOOL("tiffinfo");
  TTempDir dir;
  const auto tiff = dir / "pages.tif";
  const auto dcx = dir / "pages.dcx";
  const auto ico = dir / "sizes.ico";
  const std::string src = test::FixtureNamed("ppm.ppm").string();
  // Three copies become three pages, stored big-endian so that the byte order has to be honoured
  // when the pages are counted.
  ASSERT_EQ(RunCommand(std::string(test::kConvert) + " " + ShellQuote(src) + " " + ShellQuote(src) + " " +
                       ShellQuote(src) + " -define tiff:endian=msb " + ShellQuote(tiff.string()))
                .ExitCode,
            0);
  ASSERT_EQ(RunCommand(std::string(test::kConvert) + " " + ShellQuote(src) + " " + ShellQuote(src) + " " +
                       ShellQuote(dcx.string()))
                .ExitCode,
            0);
  ASSERT_EQ(RunCommand(std::string(test::kConvert) + " " + ShellQuote(src) + " -define icon:auto-resize=48,32,16 " +
                       ShellQuote(ico.string()))
                .ExitCode,
            0);
  const auto count = [](const std::string& command) { return std::stoi(RunCommand(command).Output); };
  // tiffinfo prints one such heading per page and identify one line per image, so counting lines
  // gives the expected numbers: 3 for the TIFF, 2 for the DCX and 3 for the icon.
  EXPECT_EQ(CountTiffFilePages(Wide(tiff)),
            count(std::string("tiffinfo ") + ShellQuote(tiff.string()) + " | grep -c 'TIFF Directory'"));
  EXPECT_EQ(CountDcxFilePages(Wide(dcx)),
            count(std::string(test::kIdentify) + " " + ShellQuote(dcx.string()) + " | wc -l"));
  EXPECT_EQ(CountIcoFileImages(Wide(ico)),
            count(std::string(test::kIdentify) + " " + ShellQuote(ico.string()) + " | wc -l"));
  // A file of another format has no pages and is no error; a file that cannot be opened still
  // raises.
  EXPECT_EQ(CountTiffFilePages(Wide(JpegFixture())), 0);
  EXPECT_THROW(CountTiffFilePages(Wide(dir / "missing.tif")), folio::EFOpenError);
}

}  // namespace
}  // namespace folio::imaging
