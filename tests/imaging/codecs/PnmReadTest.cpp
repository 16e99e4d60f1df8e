// The PBM, PGM and PPM reader against Netpbm: every plain and raw form at
// several maxvals, made by pamdepth and pnmtoplainpnm and read back by
// pamtopam (the samples as the file holds them), plus hand-made headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/codecs/pxmfilt.h"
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

// A hand-made image read through the reader directly.
struct TRead {
  TPxBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  bool Aborting = false;
  std::vector<int> Reports;
};

// Feeds the bytes straight to ReadPxmStream, with no TImageIO in between. A refusal shows only in
// the Aborting flag, so callers check that before they look at the bitmap.
std::unique_ptr<TRead> ReadPxm(const std::string& bytes, bool native = false, bool headerOnly = false) {
  // The progress record keeps the address of Aborting, so the result is created on the heap first
  // and stays at one address when it is returned.
  auto read = std::make_unique<TRead>();
  read->Params.IsNativePixelFormat = native;
  TProgressRec progress;
  progress.Aborting = &read->Aborting;
  progress.fOnProgress = [&read](void*, int percent) { read->Reports.push_back(percent); };
  TMemoryStream stream(bytes);
  ReadPxmStream(stream, read->Bitmap, read->Params, progress, headerOnly);
  return read;
}

TEST(PnmReader, EveryFormAndMaxvalAsNetpbmReadsIt) {
  REQUIRE_TOOL("pamdepth");
  REQUIRE_TOOL(kConvert);
  const TTempDir dir;
  // The && chain stops at the first tool that fails. A width of 29 is not a multiple of 8, so a
  // raw bitmap row takes four bytes and only five bits of the last one are pixels.
  MustRun(kConvert + " -size 29x13 -seed 5 plasma:fractal -depth 16 " + Q(dir / "base16.ppm") + " && cd " +
          Q(dir.Path()) + " && pamdepth 255 base16.ppm > base.ppm && ppmtopgm base16.ppm > base16.pgm" +
          " && ppmtopgm base.ppm > base.pgm && pgmtopbm -threshold base.pgm > raw.pbm" +
          " && pnmtoplainpnm raw.pbm > plain.pbm");
  std::vector<std::string> names = {"raw.pbm", "plain.pbm"};
  std::string script = "cd " + Q(dir.Path());
  for (const char* kind : {"pgm", "ppm"}) {
    // Five maxvals in two kinds and two forms make 20 files, 22 with the two bitmaps. A raw sample
    // takes two bytes once maxval passes 255.
    for (const int maxVal : {1, 15, 255, 1023, 65535}) {
      const std::string raw = Cat(kind, std::to_string(maxVal), ".raw.", kind);
      const std::string plain = Cat(kind, std::to_string(maxVal), ".plain.", kind);
      // Maxvals above 255 start from the 16-bit picture, so that their low bits hold real detail
      // and not widened 8-bit levels.
      const std::string source = maxVal > 255 ? Cat("base16.", kind) : Cat("base.", kind);
      script += Cat(" && pamdepth ", std::to_string(maxVal), " ", source, " > ", raw, " && pnmtoplainpnm ", raw, " > ",
                    plain);
      names.push_back(raw);
      names.push_back(plain);
    }
  }
  // The files' samples as Netpbm reads them.
  for (const std::string& name : names) script += Cat(" && pamtopam < ", name, " > ", name, ".pam");
  MustRun(script);
  std::vector<std::string> unscaled;  // maxval 1 and 255: ImageMagick decodes them the same
  for (const std::string& name : names) {
    // The dot in "1." keeps 1023 out, and 15 and 65535 do not contain it either. Ten names pass:
    // two bitmaps, and maxvals 1 and 255 in both kinds and forms.
    if (name.find("1.") != std::string::npos || name.find("255") != std::string::npos ||
        name.find("pbm") != std::string::npos)
      unscaled.push_back((dir / name).string());
  }
  // The results are matched to files by position in unscaled, so that list must not be reordered
  // after this call.
  const std::vector<TSamples> magick = MagickSamplesOf(unscaled);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto file = dir / name;
    const TNetpbmImage netpbm = ParseNetpbmImage(ReadFileBytes(dir / (name + ".pam")));
    // Only binary files keep 16-bit samples; text ones are read at 8 bits.
    const bool wide = netpbm.MaxVal > 255 && name.find(".raw.") != std::string::npos;
    // pnmtoplainpnm writes a graymap of maxval 1 as a bitmap.
    const std::string magic = ReadFileBytes(file).substr(0, 2);
    const bool bitmapFile = magic == "P1" || magic == "P4";
    for (const bool native : {false, true}) {
      const TLoad load = LoadFile(file, [native](TImageIO& io) { io.SetNativePixelFormat(native); });
      ASSERT_FALSE(load.Aborting());
      load.Watch->ExpectOneFinalReport();
      TPxBitmap& bitmap = load.Bitmap();
      ASSERT_EQ(bitmap.GetWidth(), netpbm.Width);
      ASSERT_EQ(bitmap.GetHeight(), netpbm.Height);
      // Mismatches are counted and checked once per load; a wrong decode of a colour file could
      // otherwise print 29 * 13 * 3 = 1131 failures.
      size_t differences = 0;
      for (int y = 0; y < netpbm.Height; ++y) {
        for (int x = 0; x < netpbm.Width; ++x) {
          for (int s = 0; s < netpbm.Depth; ++s) {
            // Samples are interleaved by pixel: green of pixel (2, 1) in a 29-wide colour file is
            // (29 + 2) * 3 + 1 = 94.
            const unsigned v = netpbm.Raw[(static_cast<size_t>(y) * netpbm.Width + x) * netpbm.Depth + s];
            unsigned got = 0;
            unsigned want = 0;
            if (bitmapFile) {
              got = bitmap.GetPixelBit(x, y);
              want = v;  // 1 white, 0 black
            } else if (wide && native) {
              const uint8_t* row = bitmap.GetScanline(y);
              got = LoadLE16(row + 2 * (static_cast<size_t>(x) * netpbm.Depth + s));
              // The largest product, 65535 * 65535 = 4294836225, still fits 32 unsigned bits. The
              // division drops the fraction.
              want = v * 65535u / netpbm.MaxVal;
            } else {
              const TRGB c = bitmap.GetPixelRGB(x, y);
              got = netpbm.Depth == 1 ? c.r : (s == 0 ? c.r : s == 1 ? c.g : c.b);
              // Colours of 16 bits keep the high byte of the sample scaled to
              // 16 bits, everything else is scaled to 8 bits.
              const bool wideColour = wide && netpbm.Depth == 3;
              // The two routes can differ by one. For v = 512 and maxval 1023, the 16-bit value is
              // 32799 and its high byte 128, while scaling directly to 8 bits gives 127.
              want = wideColour ? (v * 65535u / netpbm.MaxVal) >> 8 : v * 255u / netpbm.MaxVal;
            }
            differences += got != want;
          }
        }
      }
      EXPECT_EQ(differences, 0u) << (native ? "native" : "");
      // The native option changes the format only for raw files with maxval above 255. Bitmaps are
      // px1g either way, and 8-bit grays come out as px24RGB even when native is set.
      const TPxPixelFormat format = bitmapFile       ? px1g
                                    : wide && native ? (netpbm.Depth == 1 ? px16g : px48RGB)
                                                     : px24RGB;
      EXPECT_EQ(bitmap.GetPixelFormat(), format);
      // These parameters describe the file and not the container: a wide raw file reports 16 bits
      // even when it was reduced to px24RGB.
      EXPECT_EQ(load.Params().fBitsPerSample, bitmapFile ? 1 : wide ? 16 : 8);
      EXPECT_EQ(load.Params().fSamplesPerPixel, netpbm.Depth);
      EXPECT_EQ(load.Params().fFileType, ioPXM);
    }
    const auto found = std::find(unscaled.begin(), unscaled.end(), file.string());
    if (found != unscaled.end()) {
      // Only the bytes are passed here, with no file name to suggest the type, and the result must
      // still be ioPXM.
      const TLoad byStream = LoadBytes(ReadFileBytes(file));
      ASSERT_FALSE(byStream.Aborting());
      EXPECT_EQ(byStream.Params().fFileType, ioPXM);
      ExpectSameImage(ContainerSamples(byStream.Bitmap()), magick[static_cast<size_t>(found - unscaled.begin())]);
    }
  }
}

TEST(PnmReader, HeadersCommentsAndScaling) {
  // Comments after the magic and after the width, in file order, without "#".
  const auto comments = ReadPxm("P5\n# first comment\n3 # second\n2\n255\nabcdef");
  ASSERT_FALSE(comments->Aborting);
  EXPECT_EQ(comments->Params.fPXM_Comments, (std::vector<std::string>{"first comment", "second"}));
  EXPECT_EQ(comments->Params.fWidth, 3);
  EXPECT_EQ(comments->Params.fHeight, 2);
  // Pixel (2, 1) of a 3-wide image is sample 1 * 3 + 2 = 5, the final "f". It would be wrong if
  // the raster started a byte early or late.
  EXPECT_EQ(comments->Bitmap.GetPixelRGB(2, 1), (TRGB{'f', 'f', 'f'}));
  EXPECT_EQ(comments->Params.GetDpiX(), 300);

  // Cases with raw samples give the string length explicitly, because a plain literal would end at
  // its first zero byte. "P6 1 1 15\n" is 10 characters, plus 3 samples makes 13.
  const struct {
    const char* Name;
    std::string Bytes;
    // TRGB lists blue first, so red 10, green 20, blue 30 is written {30, 20, 10}. Scaling rounds
    // down: 7 * 255 / 15 = 119, and 50 * 255 / 100 = 127. A sample of 0x40 with maxval 15 counts
    // as 15 and gives 255.
    TRGB Expected;  // pixel (0, 0)
  } cases[] = {
      {"P2 maxval 15: 15", "P2 1 1 15 15", {255, 255, 255}},
      {"P2 maxval 15: 7", "P2 1 1 15 7", {119, 119, 119}},
      {"P5 maxval 100: 50", std::string("P5 1 1 100\n\x32", 12), {127, 127, 127}},
      {"P5 maxval 255 unchanged", std::string("P5 1 1 255\n\x32", 12), {50, 50, 50}},
      {"P3 red green blue", "P3 1 1 255 10 20 30", {30, 20, 10}},
      // Colours are scaled like grays, and samples above maxval count as maxval.
      {"P6 maxval 15", std::string("P6 1 1 15\n\x0F\x07\x00", 13), {0, 119, 255}},
      {"P6 sample above maxval", std::string("P6 1 1 15\n\x40\x07\x00", 13), {0, 119, 255}},
      {"P2 sample above maxval", "P2 1 1 15 99", {255, 255, 255}},
      {"P6 maxval 65535: high bytes", std::string("P6 1 1 65535\n\x12\x34\xAB\xCD\xFF\x00", 19), {0xFF, 0xAB, 0x12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto read = ReadPxm(c.Bytes);
    ASSERT_FALSE(read->Aborting);
    EXPECT_EQ(read->Bitmap.GetPixelRGB(0, 0), c.Expected);
  }
  // Native 16-bit colours: little-endian words in the file's order.
  const auto native = ReadPxm(std::string("P6 1 1 65535\n\x12\x34\xAB\xCD\xFF\x00", 19), true);
  ASSERT_EQ(native->Bitmap.GetPixelFormat(), px48RGB);
  // Unlike TRGB, TRGB48 lists red first, so the words appear here in file order.
  EXPECT_EQ(native->Bitmap.GetPixelRGB48(0, 0), (TRGB48{0x1234, 0xABCD, 0xFF00}));

  // P4 and the same bits as P1 give the same container, black 0.
  const auto p4 = ReadPxm(std::string("P4 10 2\n\xA5\x40\x0F\xC0", 12));
  const auto p1 = ReadPxm("P1 10 2\n1 0 1 0 0 1 0 1 0 1\n0000111111");
  ASSERT_FALSE(p4->Aborting);
  ASSERT_FALSE(p1->Aborting);
  // A P4 row of 10 pixels fills two bytes, and the low six bits of the second are padding: A5 40
  // reads as 10100101 01, the first P1 row. The P1 digits may stand with or without spaces.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 10; ++x) EXPECT_EQ(p4->Bitmap.GetPixelBit(x, y), p1->Bitmap.GetPixelBit(x, y)) << x << "," << y;
  }
  // The file's first bit is 1, which means black in a PBM, so the container holds the opposite
  // value.
  EXPECT_FALSE(p4->Bitmap.GetPixelBit(0, 0));
  EXPECT_TRUE(p4->Bitmap.GetPixelBit(1, 0));

  // Progress: every row reports (P1: every row but the last).
  const auto rows = ReadPxm("P2 1 4 255 1 2 3 4");
  // The percentage is finished rows over height, so four rows step by 25. The P1 image has two
  // rows and reports just the first, at 50.
  EXPECT_EQ(rows->Reports, (std::vector<int>{25, 50, 75, 100}));
  EXPECT_EQ(p1->Reports, (std::vector<int>{50}));

  // Header only: the parameters, no pixels.
  const auto header = ReadPxm("P6 4 3 1023\n", false, true);
  // The data ends with the header, so an attempt to read pixels would run out of bytes and abort.
  EXPECT_FALSE(header->Aborting);
  EXPECT_EQ(header->Params.fBitsPerSample, 16);
  EXPECT_EQ(header->Params.fSamplesPerPixel, 3);
  EXPECT_TRUE(header->Bitmap.IsEmpty());
}

TEST(PnmReader, TokensAsTheContentTestSeesThem) {
  TMemoryStream stream(std::string("  P6\t#  a comment \r640x480 17 "));
  std::string token;
  // Letters and digits make one run.
  const std::vector<std::string> expected = {"P6", "#a comment", "640x480", "17", ""};
  for (const std::string& want : expected) {
    // The same string is reused for each call, so the last pass also shows that the end of the
    // data empties it and does not leave "17" behind. The comment token keeps its "#" but loses
    // the blanks around its text.
    ReadPxmToken(stream, token);
    EXPECT_EQ(token, want);
  }
  // The byte that ends a run is consumed, nothing after it.
  TMemoryStream twoTokens(std::string("12 34"));
  ReadPxmToken(twoTokens, token);
  // "12" and the one space make 3 bytes. A raw raster begins right after the single blank that
  // follows maxval, so reading further would swallow its first sample.
  EXPECT_EQ(twoTokens.GetPosition(), 3);
}

TEST(PnmReader, DamagedFilesSetTheAbortFlagWithOneFinalReport) {
  // 5 * 4 pixels of 3 bytes are exactly 60, so the uncut file is complete and any cut leaves it
  // short.
  const std::string ppm = "P6 5 4 255\n" + std::string(60, '\x40');
  // Each entry breaks one rule. The 60000 x 60000 case claims 10800000000 bytes of samples, more
  // than 32 bits can count, with only 100 bytes behind the header.
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"maxval 0", "P2 2 1 0 0 0"},
      {"maxval above 65535", "P5 1 1 65536 xx"},
      {"an unknown magic", "P7 2 2 255 " + std::string(12, 'x')},
      {"width 0", "P5 0 2 255 "},
      {"a size that no number holds", "P5 99999999999 2 255 xx"},
      {"60000 x 60000 pixels in a small file", "P6 60000 60000 255\n" + std::string(100, 'x')},
      {"a comment without end", "P5 3 # " + std::string(5000, 'c')},
      {"the magic only", "P3"},
      {"a text raster cut short", "P2 3 3 255 1 2 3 4 5"},
      {"a bitmap raster cut short", "P1 3 3 101 010"},
  };
  for (const auto& c : cases) ExpectRefused(c.Name, c.Bytes, ioPXM);
  ExpectTruncationsRefused("raw PPM", ppm, ioPXM, 3);
  // The last sample has a single digit on purpose of the check: cutting inside a two-digit one
  // would still leave six samples, and the file would read as complete.
  ExpectTruncationsRefused("plain PGM", "P2 3 2 15 1 2 3 4 5 6", ioPXM);
}

}  // namespace
}  // namespace folio::imaging
