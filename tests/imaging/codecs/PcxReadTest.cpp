// The PCX and DCX readers against Netpbm's pcxtoppm and ImageMagick, on
// files ppmtopcx and ImageMagick write (every depth and plane layout) and on
// small hand-made ones (uncompressed data, runs across lines, resolutions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/codecs/pcxfilter.h"
#include "imaging/io/imageio.h"
#include "platform/ByteOrder.h"
#include "tests/imaging/codecs/ReaderTestSupport.h"

namespace folio::imaging {
namespace {

using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;
using namespace test;

// A PCX file: the 128-byte header and the data as given.
std::string BuildPcx(int width, int height, int bits, int planes, int bytesPerLine, bool runLength,
                     const std::string& data, int dpiX = 72, int dpiY = 72) {
  // Fields not set below stay 0, among them the first column at byte 4 and the first row at byte
  // 6, so the picture starts at 0, 0.
  std::string header(128, '\0');
  header[0] = 10;
  header[1] = 5;
  header[2] = runLength ? 1 : 0;
  header[3] = static_cast<char>(bits);
  // The header holds the last column and row, not the size: a width of 4 is stored as 3, and a
  // reader gets it back as 3 - 0 + 1.
  StoreLE16(header.data() + 8, static_cast<uint16_t>(width - 1));
  StoreLE16(header.data() + 10, static_cast<uint16_t>(height - 1));
  StoreLE16(header.data() + 12, static_cast<uint16_t>(dpiX));
  StoreLE16(header.data() + 14, static_cast<uint16_t>(dpiY));
  // Sixteen colours of three bytes, rising from 3 to 238 without a repeat, so a wrong palette
  // index changes the picture. Entry 1 is 18, 23, 28 and entry 2 is 33, 38, 43.
  for (int i = 0; i < 48; ++i) header[static_cast<size_t>(16 + i)] = static_cast<char>(i * 5 + 3);
  header[65] = static_cast<char>(planes);
  // This is the length of one plane's line; with several planes a whole line takes this many bytes
  // for each of them.
  StoreLE16(header.data() + 66, static_cast<uint16_t>(bytesPerLine));
  return header + data;
}

// Makes the source pictures once for the suite, then gives each test its own copy to convert, so
// tests can write files of the same name, such as planes4.pcx, without meeting.
class PcxReader : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sources = new TTempDir;
    // The fixed seed keeps the plasma the same within a run of the suite. A width of 37 fills no
    // whole number of bytes at low depths: at 1 bit a line needs 5 bytes and leaves 3 bits over,
    // which a reader must not take for pixels.
    MustRun(kConvert + " -size 37x21 -seed 11 plasma:fractal -depth 8 " + Q(*sources / "base.ppm") + " && cd " +
            Q(sources->Path()) + " && ppmtopgm base.ppm | pgmtopbm -threshold | pnmtoplainpnm | ppmtoppm > bw.ppm" +
            " && for n in 4 8 16 200; do pnmquant $n base.ppm > q$n.ppm 2>/dev/null; done");
  }
  static void TearDownTestSuite() {
    delete sources;
    sources = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing tool shows as a
    // failure and not as a skipped test.
    ASSERT_TRUE(folio::test::HaveTool("ppmtopcx"));
    ASSERT_TRUE(folio::test::HaveTool(kConvert));
    MustRun("cp " + Q(sources->Path()) + "/*.ppm " + Q(dir.Path()));
  }
  std::string At(const std::string& name) const { return (dir / name).string(); }
  // Valid from SetUpTestSuite to TearDownTestSuite. Tests share it, so they should write to dir
  // instead.
  static TTempDir* sources;
  TTempDir dir;
};

TTempDir* PcxReader::sources = nullptr;

TEST_F(PcxReader, EveryDepthAndPlaneLayoutAsTheToolsDecodeIt) {
  MustRun("cd " + Q(dir.Path()) +
          " && ppmtopcx bw.ppm > bw.pcx 2>/dev/null"
          " && ppmtopcx -packed q4.ppm > packed2.pcx 2>/dev/null"
          " && ppmtopcx -packed q16.ppm > packed4.pcx 2>/dev/null"
          " && ppmtopcx q4.ppm > planes2.pcx 2>/dev/null"
          " && ppmtopcx q8.ppm > planes3.pcx 2>/dev/null"
          " && ppmtopcx q16.ppm > planes4.pcx 2>/dev/null"
          " && ppmtopcx -8bit q200.ppm > palette8.pcx 2>/dev/null"
          " && ppmtopcx -24bit base.ppm > rgb24.pcx 2>/dev/null");
  // The -fx expression gives the alpha plane four levels, 0, 1/3, 2/3 and 1, along the diagonals,
  // so an ignored or misplaced fourth plane shows.
  MagickWriteAll(At("base.ppm"), {{"-colors 200", At("magick8.pcx")},
                                  {"", At("magick24.pcx")},
                                  {"-alpha set -channel A -fx '(i+j)%4/3' +channel", At("magick32.pcx")}});
  const struct {
    const char* File;
    int Bits;
    int Planes;
    bool Netpbm;  // pcxtoppm reads it (it ignores a fourth plane of 8 bits)
  } cases[] = {
      {"bw.pcx", 1, 1, true},       {"packed2.pcx", 2, 1, true},   {"packed4.pcx", 4, 1, true},
      {"planes2.pcx", 1, 2, true},  {"planes3.pcx", 1, 3, true},   {"planes4.pcx", 1, 4, true},
      {"palette8.pcx", 8, 1, true}, {"rgb24.pcx", 8, 3, true},     {"magick8.pcx", 8, 1, true},
      {"magick24.pcx", 8, 3, true}, {"magick32.pcx", 8, 4, false},
  };
  std::string netpbm = "cd " + Q(dir.Path());
  std::vector<std::string> magickFiles;
  for (const auto& c : cases) {
    if (c.Netpbm) netpbm += Cat(" && pcxtoppm ", c.File, " > ", c.File, ".ppm 2>/dev/null");
    // Filled in the order of cases, because magick[i] is later taken as the decode of cases[i].
    magickFiles.push_back(At(c.File));
  }
  MustRun(netpbm);
  const std::vector<TSamples> magick = MagickSamplesOf(magickFiles);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.File);
    const std::string bytes = ReadFileBytes(At(c.File));
    // Bytes 3 and 65 are the bits per plane and the planes. Checking them proves that the tool
    // wrote the layout this case is meant to cover, since the pictures could agree with another
    // layout too.
    EXPECT_EQ(bytes[3], c.Bits);
    EXPECT_EQ(bytes[65], c.Planes);
    const TLoad load = LoadFile(At(c.File));
    ASSERT_FALSE(load.Aborting());
    load.Watch->ExpectOneFinalReport();
    // One bit in one plane stays a 1-bit bitmap. One bit in several planes is an index into the
    // palette, so planes2.pcx comes out as 24-bit colour.
    EXPECT_EQ(load.Bitmap().GetPixelFormat(), c.Bits == 1 && c.Planes == 1 ? px1g : px24RGB);
    const TSamples actual = ContainerSamples(load.Bitmap());
    // The PPM that pcxtoppm writes has no alpha, so alpha is taken off the reader's side before
    // comparing.
    if (c.Netpbm) ExpectSameImage(WithoutAlpha(actual), ToolSamples("cat " + Q(At(std::string(c.File) + ".ppm"))));
    // ImageMagick reads a black-and-white file's bit as the other colour.
    if (c.Bits != 1 || c.Planes != 1) ExpectSameImage(actual, magick[i]);
    EXPECT_EQ(load.Params().fFileType, ioPCX);
    const TLoad byStream = LoadBytes(bytes);
    ASSERT_FALSE(byStream.Aborting());
    EXPECT_EQ(byStream.Params().fFileType, ioPCX);
    ExpectSameImage(ContainerSamples(byStream.Bitmap()), actual);
  }
}

TEST_F(PcxReader, UncompressedDataRunsAcrossLinesAndResolutions) {
  // 4 x 2, one plane of 4 bits, two bytes per line. One run of four bytes
  // covers both lines; the same pixels stored uncompressed.
  const std::string run = BuildPcx(4, 2, 4, 1, 2, true, std::string("\xC4\x12", 2), 96, 0);
  const std::string raw = BuildPcx(4, 2, 4, 1, 2, false, std::string("\x12\x12\x12\x12", 4), 150, 200);
  WriteFileBytes(dir / "run.pcx", run);
  WriteFileBytes(dir / "raw.pcx", raw);
  const TLoad fromRun = LoadFile(At("run.pcx"));
  const TLoad fromRaw = LoadFile(At("raw.pcx"));
  ASSERT_FALSE(fromRun.Aborting());
  ASSERT_FALSE(fromRaw.Aborting());
  const TSamples expected = ToolSamples("pcxtoppm " + Q(At("run.pcx")) + " 2>/dev/null");
  ExpectSameImage(ContainerSamples(fromRun.Bitmap()), expected);
  ExpectSameImage(ContainerSamples(fromRaw.Bitmap()), expected);
  ExpectSameImage(ContainerSamples(fromRaw.Bitmap()), MagickSamples(At("raw.pcx")));
  // A resolution of 0 on either side makes both the default.
  EXPECT_EQ(fromRun.Params().GetDpiX(), 300);
  // The 96 stored for x is given up as well, because y is 0.
  EXPECT_EQ(fromRun.Params().GetDpiY(), 300);
  EXPECT_EQ(fromRaw.Params().GetDpiX(), 150);
  EXPECT_EQ(fromRaw.Params().GetDpiY(), 200);
  EXPECT_EQ(fromRaw.Params().fPCX_Version, 5);
  EXPECT_EQ(fromRaw.Params().fBitsPerSample, 4);
  EXPECT_EQ(fromRaw.Params().fSamplesPerPixel, 1);
  // Four bits in one plane can index 16 colours, the 48 bytes BuildPcx puts in the header.
  EXPECT_EQ(fromRaw.Params().ColorMapCount(), 16);
}

TEST_F(PcxReader, ParametersAgreeWithIdentify) {
  MustRun("cd " + Q(dir.Path()) + " && ppmtopcx q16.ppm > planes4.pcx 2>/dev/null");
  // The second file has different densities across and down, so swapped axes would be noticed.
  MagickWriteAll(At("base.ppm"),
                 {{"-density 96 -units PixelsPerInch -colors 200", At("p8.pcx")}, {"-density 120x60", At("p24.pcx")}});
  // The expected values describe the picture, not the storage: four planes of 1 bit count as one
  // sample of 4 bits with 16 colours. The 8-bit palette counts 256 entries though at most 200
  // colours were asked for, and 24-bit data has no colour map.
  const struct {
    const char* File;
    int Bits;
    int Samples;
    int Colours;
  } cases[] = {{"planes4.pcx", 4, 1, 16}, {"p8.pcx", 8, 1, 256}, {"p24.pcx", 8, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const TLoad load = LoadFile(At(c.File));
    ASSERT_FALSE(load.Aborting());
    int width = 0, height = 0;
    double dpiX = 0, dpiY = 0;
    const std::string id = MustRun(kIdentify + " -format '%w %h %x %y' " + Q(At(c.File)));
    // All four values must be parsed, or the comparisons below would run against the zeros set
    // above.
    ASSERT_EQ(std::sscanf(id.c_str(), "%d %d %lf %lf", &width, &height, &dpiX, &dpiY), 4);
    EXPECT_EQ(load.Params().fWidth, width);
    EXPECT_EQ(load.Params().fHeight, height);
    EXPECT_EQ(load.Params().GetDpiX(), static_cast<int>(dpiX));
    EXPECT_EQ(load.Params().GetDpiY(), static_cast<int>(dpiY));
    EXPECT_EQ(load.Params().fBitsPerSample, c.Bits);
    EXPECT_EQ(load.Params().fSamplesPerPixel, c.Samples);
    EXPECT_EQ(load.Params().ColorMapCount(), c.Colours);
    EXPECT_EQ(load.Params().GetImageCount(), 1);
  }
}

TEST_F(PcxReader, DcxPagesByIndex) {
  // The pages are a reduced picture, its negative and the full original, so a wrong page cannot
  // pass for the right one.
  MagickWriteAll(At("base.ppm"), {{"-colors 16", At("page1.pcx")}, {"-negate", At("page2.pcx")}});
  MustRun(kConvert + " " + Q(At("page1.pcx")) + " " + Q(At("page2.pcx")) + " " + Q(At("base.ppm")) + " " +
          Q(At("three.dcx")));
  const std::vector<TSamples> pages =
      MagickSamplesOf({At("three.dcx") + "[0]", At("three.dcx") + "[1]", At("three.dcx") + "[2]"});
  for (const int index : {0, 1, 2, 5}) {
    SCOPED_TRACE(index);
    const TLoad load = LoadFile(At("three.dcx"), [index](TImageIO& io) { io.Params().SetImageIndex(index); });
    ASSERT_FALSE(load.Aborting());
    EXPECT_EQ(load.Params().fFileType, ioDCX);
    // Past the last page: the last page, and the index says so.
    EXPECT_EQ(load.Params().GetDCX_ImageIndex(), std::min(index, 2));
    EXPECT_EQ(load.Params().GetImageIndex(), std::min(index, 2));
    ExpectSameImage(ContainerSamples(load.Bitmap()), pages[static_cast<size_t>(std::min(index, 2))]);
  }
  EXPECT_EQ(CountDcxFilePages(std::filesystem::path(At("three.dcx")).u16string()), 3);
  const TLoad byStream = LoadBytes(ReadFileBytes(At("three.dcx")));
  EXPECT_FALSE(byStream.Aborting());
  EXPECT_EQ(byStream.Params().fFileType, ioDCX);
  // No page at all.
  std::string empty(4, '\0');
  // The four zero bytes added after this number are the first table entry, and a zero entry ends
  // the table. The whole PCX file behind it must not be taken for a page.
  StoreLE32(empty.data(), 987654321u);
  ExpectRefused("an empty page table", empty + std::string(4, '\0') + ReadFileBytes(At("page1.pcx")), ioDCX);
}

TEST_F(PcxReader, StreamHeadersWhenAskedFor) {
  MustRun("cd " + Q(dir.Path()) + " && ppmtopcx q16.ppm > s.pcx 2>/dev/null");
  const std::string pcx = ReadFileBytes(At("s.pcx"));
  const TSamples expected = ContainerSamples(LoadFile(At("s.pcx")).Bitmap());
  // Twelve bytes in all: the tag, four zero bytes and the data's length at byte 8, low byte first.
  // The explicit 8 is needed because the literal contains zeros.
  std::string header("PCX2\0\0\0\0", 8);
  header += std::string(4, '\0');
  StoreLE32(header.data() + 8, static_cast<uint32_t>(pcx.size()));
  const auto loadWithHeaders = [](TMemoryStream& stream) {
    auto io = std::make_unique<TImageIO>();
    io->SetStreamHeaders(true);
    // Skips "abc", so the test fails if the reader starts at the stream's beginning instead of its
    // current position.
    stream.SetPosition(3);
    io->LoadFromStreamPCX(stream);
    return io;
  };
  {
    // "PCX2" and the length: the data follow, the stream stops after them.
    TMemoryStream stream("abc" + header + pcx + "TRAILING");
    const auto io = loadWithHeaders(stream);
    ASSERT_FALSE(io->GetAborting());
    ExpectSameImage(ContainerSamples(*io->GetPxBitmap()), expected);
    // 3 bytes of "abc", 12 of header, then the data; "TRAILING" is left unread.
    EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(3 + 12 + pcx.size()));
  }
  {
    // The older header: "PCX" and a 0, the data to the end.
    TMemoryStream stream("abc" + std::string("PCX\0", 4) + pcx);
    const auto io = loadWithHeaders(stream);
    ASSERT_FALSE(io->GetAborting());
    ExpectSameImage(ContainerSamples(*io->GetPxBitmap()), expected);
  }
  {
    // Anything else: nothing is read, one final report.
    TMemoryStream stream("abc" + std::string("JFIF\0\0\0\0\0\0\0\0", 12) + pcx);
    // The helper is not used here because the watch has to be attached before the load starts. The
    // valid PCX data behind the wrong tag show that the tag alone decides.
    auto io = std::make_unique<TImageIO>();
    TWatch watch(*io);
    io->SetStreamHeaders(true);
    stream.SetPosition(3);
    io->LoadFromStreamPCX(stream);
    EXPECT_TRUE(io->GetAborting());
    watch.ExpectOneFinalReport();
    EXPECT_TRUE(io->GetPxBitmap()->IsEmpty());
  }
}

TEST_F(PcxReader, DamagedFilesSetTheAbortFlagWithOneFinalReport) {
  MustRun("cd " + Q(dir.Path()) +
          " && ppmtopcx q16.ppm > planes4.pcx 2>/dev/null && ppmtopcx -24bit base.ppm > rgb.pcx 2>/dev/null");
  const std::string planes4 = ReadFileBytes(At("planes4.pcx"));
  const std::string rgb = ReadFileBytes(At("rgb.pcx"));
  // The bytes are taken by value, so every case changes its own copy and rgb stays whole for the
  // truncations below.
  const auto patched = [](std::string bytes, size_t at, uint8_t value) {
    bytes[at] = static_cast<char>(value);
    return bytes;
  };
  const auto patched16 = [](std::string bytes, size_t at, uint16_t value) {
    StoreLE16(bytes.data() + at, value);
    return bytes;
  };
  // The last column is 36, so a first column of 100 lies beyond it, and 10 bytes cannot hold 37
  // pixels of 8 bits. In the last case the run of four covers all 2 x 2 pixels, but the file has
  // 130 bytes, fewer than the 769 that a marker and 256 colours take at its end.
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"not made by ZSoft", patched(rgb, 0, 11)},
      {"9 bits per plane", patched(rgb, 3, 9)},
      {"encoding 2", patched(rgb, 2, 2)},
      {"lines shorter than the width", patched16(rgb, 66, 10)},
      {"5 planes", patched(rgb, 65, 5)},
      {"65536 x 65536 pixels in a small file", patched16(patched16(rgb, 8, 65535), 10, 65535)},
      {"a last column before the first", patched16(rgb, 4, 100)},
      {"a 256-colour palette that would lie in the header", BuildPcx(2, 2, 8, 1, 2, true, std::string("\xC4\x01", 2))},
  };
  for (const auto& c : cases) ExpectRefused(c.Name, c.Bytes, ioPCX);
  // Run-length data cut anywhere.
  ExpectTruncationsRefused("4 planes", planes4, ioPCX, 11);
  // Covers three planes of 8-bit samples, where the file above has bit planes and a header
  // palette.
  ExpectTruncationsRefused("24 bits", rgb, ioPCX, 37);
}

}  // namespace
}  // namespace folio::imaging
