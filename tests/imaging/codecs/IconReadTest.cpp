// The icon and cursor readers against icoutils: icotool writes the files
// (every depth, PNG entries, cursors with hot spots) and extracts their images
// as PNG, which ImageMagick decodes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/codecs/icofilt.h"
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

// Builds icon and cursor files with external tools, loads them through TImageIO and compares
// pixels, alpha and reported parameters with what those tools make of the same files. The source
// pictures are made once for the suite and shared through a static directory. Before a test runs
// they are copied into a directory of its own, so it can write, patch and overwrite files without
// touching another test's input. The shell commands change into that directory and use bare names,
// while the loaders get full paths from At. Expected pixels come mostly from ExtractedSamples, and
// the later tests also strip, patch or shorten the file bytes before loading.
class IconReader : public ::testing::Test {
protected:
  // Pictures for each depth, made once: as many colours as the depth holds,
  // a transparency mask of their own, and transparent pixels black (so that
  // they add no colour).
  static void SetUpTestSuite() {
    sources = new TTempDir;
    const std::string plasma = kConvert + " -size 32x32 -seed 4 plasma:fractal +dither ";
    const std::string mask = " -alpha set -channel A -fx '%s' +channel -background black -alpha background ";
    // Returns one shell command ending in a semicolon, so several can be joined into a single run.
    // The alpha expression replaces the two characters of the %s mark; a pixel stays opaque where
    // the expression is true, so (i+j)%7>1 makes pixel (7,1) transparent, since 8%7 is 1.
    const auto picture = [&](const std::string& name, const std::string& colours, const std::string& alpha) {
      std::string m = mask;
      m.replace(m.find("%s"), 2, alpha);
      return Cat(plasma, colours, m, Q(*sources / name), "; ");
    };
    // The 4-bit picture is reduced to 15 colours, which leaves the sixteenth palette place for the
    // black under transparent pixels. In p32.png the alpha is a ramp, from 0 in column 0 to 31/32
    // in the last, so partial transparency gets tested too. In p256.png the expression is the row
    // number, which is limited to 1, so only row 0 is transparent.
    MustRun(picture("p1.png", "-monochrome", "(i+j)%7>1") + picture("p4.png", "-colors 15", "(i*j)%5>0") +
            picture("p8.png", "-colors 200", "(i+2*j)%9>0") + picture("p24.png", "", "(i+j)%3>0") + kConvert +
            " -size 32x32 -seed 4 plasma:fractal -alpha set -channel A -fx 'i/32' +channel " + Q(*sources / "p32.png") +
            "; " + kConvert + " -size 256x256 -seed 2 plasma:fractal -alpha set -channel A -fx j +channel -depth 8 " +
            Q(*sources / "p256.png"));
  }
  static void TearDownTestSuite() {
    delete sources;
    sources = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(folio::test::HaveTool("icotool"));
    ASSERT_TRUE(folio::test::HaveTool(kConvert));
    // The wildcard stays outside the quotes so that the shell expands it.
    MustRun("cp " + Q(sources->Path()) + "/*.png " + Q(dir.Path()));
  }
  std::string At(const std::string& name) const { return (dir / name).string(); }
  static TTempDir* sources;
  // Google Test constructs a new fixture object for each test, so this directory is new each time,
  // unlike the static one.
  TTempDir dir;
};

TTempDir* IconReader::sources = nullptr;

// The image icotool extracts, decoded by ImageMagick.
std::vector<TSamples> ExtractedSamples(const std::vector<std::string>& files, const std::vector<int>& indices,
                                       const folio::test::TTempDir& dir) {
  // Both vectors run in parallel: indices needs an entry for each file. The output names depend
  // only on the position, so a second call with the same directory would overwrite the first
  // call's pictures.
  std::vector<std::string> extracted;
  std::string command;
  for (size_t i = 0; i < files.size(); ++i) {
    extracted.push_back((dir / ("extracted" + std::to_string(i) + ".png")).string());
    // Callers count images from 0 and icotool counts from 1, hence the added 1.
    command +=
        Cat("icotool -x -i ", std::to_string(indices[i] + 1), " -o ", Q(extracted.back()), " ", Q(files[i]), "; ");
  }
  MustRun(command);
  return MagickSamplesOf(extracted);
}

TEST_F(IconReader, DecodesEveryDepthAsIcotoolExtractsIt) {
  const struct {
    const char* Name;
    const char* Options;
    int Bits;
  } cases[] = {
      {"i1.ico", "-b 1 p1.png", 1},     {"i4.ico", "-b 4 p4.png", 4},     {"i8.ico", "-b 8 p8.png", 8},
      {"i24.ico", "-b 24 p24.png", 24}, {"i32.ico", "-b 32 p32.png", 32},
  };
  std::string make = "cd " + Q(dir.Path()) + " && ";
  for (const auto& c : cases) make += Cat("icotool -c -o ", c.Name, " ", c.Options, "; ");
  MustRun(make);
  std::vector<std::string> files;
  for (const auto& c : cases) files.push_back(At(c.Name));
  const std::vector<TSamples> expected = ExtractedSamples(files, std::vector<int>(files.size(), 0), dir);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.Name);
    // Confirms that icotool really wrote the depth asked for; otherwise a case could pass while
    // testing another depth.
    EXPECT_NE(MustRun("icotool -l " + Q(files[i])).find("--bit-depth=" + std::to_string(c.Bits)), std::string::npos);
    const TLoad load = LoadFile(files[i]);
    ASSERT_FALSE(load.Aborting());
    load.Watch->ExpectOneFinalReport();
    // Except for 1-bit images, which stay px1g, the default load widens palette images to px24RGB.
    // A 32-bit icon gives px24RGB as well, with its fourth channel held apart as alpha.
    EXPECT_EQ(load.Bitmap().GetPixelFormat(), c.Bits == 1 ? px1g : px24RGB);
    EXPECT_EQ(load.Params().fFileType, ioICO);
    // Alpha exactly; colours where a pixel shows. Transparent pixels of
    // palette icons are painted in the background colour (white).
    const TSamples actual = ContainerSamples(load.Bitmap());
    ExpectSameImage(actual, expected[i], false);
    // This covers the colours hidden under the mask, which the comparison above leaves out. No
    // background is set here, so the default white is expected, with alpha still 0.
    if (c.Bits <= 8) {
      for (int y = 0; y < actual.Height; ++y) {
        for (int x = 0; x < actual.Width; ++x) {
          if (expected[i].Rgba(x, y)[3] == 0) {
            ASSERT_EQ(actual.Rgba(x, y), (std::array<uint8_t, 4>{255, 255, 255, 0}));
          }
        }
      }
    }
    // Only the bytes are passed, without a file name, so the type has to be recognised from the
    // content.
    const TLoad byStream = LoadBytes(ReadFileBytes(files[i]));
    ASSERT_FALSE(byStream.Aborting());
    EXPECT_EQ(byStream.Params().fFileType, ioICO);
    ExpectSameImage(ContainerSamples(byStream.Bitmap()), expected[i], false);
    // These parameters describe the file, not the bitmap: a 4-bit icon reports 1 sample of 4 bits
    // although it was loaded as px24RGB, and a 32-bit icon reports 4 samples of 8 bits.
    const int samples = c.Bits == 32 ? 4 : c.Bits == 24 ? 3 : 1;
    EXPECT_EQ(load.Params().fSamplesPerPixel, samples);
    EXPECT_EQ(load.Params().fBitsPerSample, c.Bits > 8 ? 8 : c.Bits);
  }
}

TEST_F(IconReader, ChoosesImagesByIndexWithPngAndFullSizeEntries) {
  // A 256 x 256 PNG entry (its size bytes are 0) first, then 32- and 4-bit images.
  MustRun("cd " + Q(dir.Path()) +
          " && icotool -c -o multi.ico -r p256.png -b 32 p32.png -b 4 p4.png"
          " && icotool -c -o single32.ico -b 32 p32.png && icotool -c -o single4.ico -b 4 p4.png");
  const std::string listing = MustRun("icotool -l " + Q(At("multi.ico")));
  // icotool cannot extract the images after a PNG entry; the same images
  // alone in their own files serve instead (the PNG entry is the file itself).
  std::vector<TSamples> expected = {MagickSamples(At("p256.png"))};
  const std::vector<TSamples> singles = ExtractedSamples({At("single32.ico"), At("single4.ico")}, {0, 0}, dir);
  expected.insert(expected.end(), singles.begin(), singles.end());
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    // The index is set on the parameters before loading and counts from 0 in file order, so 0 is
    // the PNG entry, 1 the 32-bit image and 2 the 4-bit image.
    const TLoad load = LoadFile(At("multi.ico"), [index](TImageIO& io) { io.Params().SetImageIndex(index); });
    ASSERT_FALSE(load.Aborting());
    ExpectSameImage(ContainerSamples(load.Bitmap()), expected[static_cast<size_t>(index)], false);
    // The directory as icotool lists it.
    std::istringstream lines(listing);
    std::string line;
    // The whole directory must be reported whichever image was chosen, so every listed line is
    // checked on each pass. For the PNG entry the size must come out as 256, not as the 0 stored
    // in the file.
    for (int i = 0; std::getline(lines, line); ++i) {
      int number = 0, width = 0, height = 0, bits = 0;
      // sscanf returns the number of values converted, so 4 means that the line had the expected
      // form and all four variables are filled.
      ASSERT_EQ(std::sscanf(line.c_str(), "--icon --index=%d --width=%d --height=%d --bit-depth=%d", &number, &width,
                            &height, &bits),
                4);
      EXPECT_EQ(load.Params().ICO_Sizes[static_cast<size_t>(i)], (TIOICOSize{width, height}));
      EXPECT_EQ(load.Params().ICO_BitCount[static_cast<size_t>(i)], bits);
    }
  }
  // The 256-pixel PNG image keeps its transparency in the alpha channel.
  const TLoad first = LoadFile(At("multi.ico"));
  EXPECT_EQ(first.Bitmap().GetWidth(), 256);
  EXPECT_TRUE(first.Bitmap().HasAlphaChannel());
  // No fourth image: a failed load, not the previous picture.
  const TLoad past = LoadFile(At("multi.ico"), [](TImageIO& io) { io.Params().SetImageIndex(3); });
  EXPECT_TRUE(past.Aborting());
  past.Watch->ExpectOneFinalReport();
  EXPECT_EQ(CountIcoFileImages(std::filesystem::path(At("multi.ico")).u16string()), 3);
}

TEST_F(IconReader, BackgroundNativeFormatAndBmpUnderAnIconName) {
  MustRun("cd " + Q(dir.Path()) + " && icotool -c -o i4.ico -b 4 p4.png && icotool -c -o i8.ico -b 8 p8.png");
  const std::vector<TSamples> expected = ExtractedSamples({At("i4.ico"), At("i8.ico")}, {0, 0}, dir);
  // Transparent pixels take the background colour.
  const TLoad black = LoadFile(At("i4.ico"), [](TImageIO& io) { io.Params().fICO_Background = TRGB{0, 0, 0}; });
  const TSamples actual = ContainerSamples(black.Bitmap());
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // The background replaces only the colour; the alpha must stay 0, so the pixel is still
      // transparent after the change.
      if (expected[0].Rgba(x, y)[3] == 0) {
        ASSERT_EQ(actual.Rgba(x, y), (std::array<uint8_t, 4>{0, 0, 0, 0}));
      }
    }
  }
  // Native format: palette indices, the palette from the file.
  const TLoad native = LoadFile(At("i8.ico"), [](TImageIO& io) { io.SetNativePixelFormat(true); });
  ASSERT_EQ(native.Bitmap().GetPixelFormat(), px8p);
  // The picture was reduced to 200 colours, yet the count is the full 256 entries of an 8-bit
  // palette.
  EXPECT_EQ(native.Bitmap().GetPaletteUsed(), 256);
  ExpectSameImage(ContainerSamples(native.Bitmap()), expected[1], false);
  // A BMP file named .ico goes to the BMP reader.
  MustRun(kConvert + " " + Q(At("p24.png")) + " -alpha off BMP3:" + Q(At("bmp.ico")));
  const TLoad bmp = LoadFile(At("bmp.ico"));
  ASSERT_FALSE(bmp.Aborting());
  ExpectSameImage(ContainerSamples(bmp.Bitmap()), MagickSamples(At("bmp.ico")));
}

TEST_F(IconReader, CursorsGiveHotSpotsAndAlwaysAMask) {
  // The two coordinates differ in each cursor, so swapping them would show. The last hot spot, 0
  // and 31, lies in a corner of the 32-pixel image.
  MustRun("cd " + Q(dir.Path()) +
          " && icotool -c --cursor -X 3 -Y 5 -o c32.cur -b 32 p32.png"
          " && icotool -c --cursor -X 7 -Y 1 -o c1.cur -b 1 p1.png"
          " && icotool -c --cursor -X 0 -Y 31 -o c24.cur -b 24 p24.png");
  // A fully opaque cursor still returns its mask.
  MustRun(kConvert + " " + Q(At("p24.png")) + " -alpha off " + Q(At("opaque.png")) + " && cd " + Q(dir.Path()) +
          " && icotool -c --cursor -o opaque.cur -b 24 opaque.png");
  const std::vector<std::string> files = {At("c32.cur"), At("c1.cur"), At("c24.cur"), At("opaque.cur")};
  const std::vector<TSamples> expected = ExtractedSamples(files, {0, 0, 0, 0}, dir);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const TLoad load = LoadFile(files[i]);
    ASSERT_FALSE(load.Aborting());
    EXPECT_EQ(load.Params().fFileType, ioCUR);
    // Index 1 is c1.cur, the only 1-bit cursor in the list.
    EXPECT_EQ(load.Bitmap().GetPixelFormat(), i == 1 ? px1g : px24RGB);
    ASSERT_TRUE(load.Bitmap().HasAlphaChannel());
    TSamples want = expected[i];
    if (!want.HasAlpha()) {
      // icotool's extract of an opaque cursor has no alpha; the cursor's mask is all 255.
      want.Channels = 4;
      want.Data.clear();
      for (int y = 0; y < want.Height; ++y) {
        for (int x = 0; x < want.Width; ++x) {
          // Reads from expected[i] because want has just been emptied and switched to four
          // channels. Going row by row, 32 x 32 pixels give 4096 values.
          const auto rgba = expected[i].Rgba(x, y);
          want.Data.insert(want.Data.end(), rgba.begin(), rgba.end());
        }
      }
    }
    ExpectSameImage(ContainerSamples(load.Bitmap()), want, false);
    int hotX = -1, hotY = -1;
    const std::string listing = MustRun("icotool -l " + Q(files[i]));
    // Scanning starts at the hot spot because the size and depth options stand earlier in the
    // line. Each file holds one image, so the first match is the right one.
    const size_t at = listing.find("--hotspot-x=");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(listing.c_str() + at, "--hotspot-x=%d --hotspot-y=%d", &hotX, &hotY), 2);
    EXPECT_EQ(load.Params().fCUR_XHotSpot, hotX);
    EXPECT_EQ(load.Params().fCUR_YHotSpot, hotY);
    // Cursors report 1 sample per pixel even at 24 and 32 bits, where icons report 3 and 4.
    EXPECT_EQ(load.Params().fSamplesPerPixel, 1);
  }
}

TEST_F(IconReader, ResourcesHaveNoDirectory) {
  MustRun("cd " + Q(dir.Path()) +
          " && icotool -c -o i8.ico -b 8 p8.png && icotool -c --cursor -X 9 -Y 4 -o c8.cur -b 8 p8.png");
  for (const bool cursor : {false, true}) {
    SCOPED_TRACE(cursor ? "cursor" : "icon");
    const std::string file = ReadFileBytes(At(cursor ? "c8.cur" : "i8.ico"));
    // The directory entry follows the 6-byte file header and holds the image offset in its bytes
    // 12 to 15, hence 6 + 12 = 18. With a single image in the file, everything from that offset on
    // belongs to it.
    const std::string image = file.substr(LoadLE32(file.data() + 18));
    // A cursor resource starts with its hot spot.
    const std::string resource = cursor ? std::string("\x09\x00\x04\x00", 4) + image : image;
    TImageIO fromFile;
    fromFile.LoadFromFile(std::filesystem::path(At(cursor ? "c8.cur" : "i8.ico")).u16string());
    TImageIO fromResource;
    fromResource.Params().fIsResource = true;
    TMemoryStream stream(resource);
    // Without a directory there is no type word to tell an icon from a cursor, so the format is
    // named by the caller, and fIsResource has to be set before the load.
    fromResource.LoadFromStreamFormat(stream, cursor ? ioCUR : ioICO);
    ASSERT_FALSE(fromResource.GetAborting());
    ExpectSameImage(ContainerSamples(*fromResource.GetPxBitmap()), ContainerSamples(*fromFile.GetPxBitmap()));
    if (cursor) {
      EXPECT_EQ(fromResource.Params().fCUR_XHotSpot, 9);
      EXPECT_EQ(fromResource.Params().fCUR_YHotSpot, 4);
    }
  }
}

TEST_F(IconReader, DamagedFilesSetTheAbortFlagWithOneFinalReport) {
  MustRun("cd " + Q(dir.Path()) + " && icotool -c -o i4.ico -b 4 p4.png && icotool -c -o i32.ico -b 32 p32.png");
  const std::string icon = ReadFileBytes(At("i4.ico"));
  const uint32_t image = LoadLE32(icon.data() + 18);
  // Taking the bytes by value gives each patch its own copy, so icon stays intact for the other
  // cases and patches can be nested.
  const auto patched32 = [](std::string bytes, size_t at, uint32_t value) {
    StoreLE32(bytes.data() + at, value);
    return bytes;
  };
  const auto patched16 = [](std::string bytes, size_t at, uint16_t value) {
    StoreLE16(bytes.data() + at, value);
    return bytes;
  };
  // No depth anywhere: the entry's, the header's and the colour count all 0.
  std::string noDepth = patched16(patched16(icon, 6 + 6, 0), image + 14, 0);
  // This is the colour count byte of the entry. It has to be cleared too, since a count of 16
  // would still imply 4 bits.
  noDepth[6 + 2] = 0;
  // The offset 0x7FFFFFF0 is far past the end and close to the signed 32-bit limit: adding the 40
  // header bytes gives 0x80000018, which no longer fits. The 7-bit case changes only the bitmap
  // header and leaves the entry's own depth as it was.
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"an image past the end", patched32(icon, 18, 0x7FFFFFF0u)},
      {"no depth anywhere", noDepth},
      {"7 bits per pixel", patched16(icon, image + 14, 7)},
      {"a directory without images", patched16(icon, 4, 0)},
  };
  for (const auto& c : cases) ExpectRefused(c.Name, c.Bytes, ioICO);
  // The 4-bit file is passed whole, with its AND mask, unlike the 32-bit one below.
  ExpectTruncationsRefused("4-bit icon", icon, ioICO, 7);
  const std::string icon32 = ReadFileBytes(At("i32.ico"));
  // A 32-bit image may lack its AND mask, not its pixels.
  const size_t pixelsEnd = LoadLE32(icon32.data() + 18) + 40 + 32 * 32 * 4;
  ExpectTruncationsRefused("32-bit icon", icon32.substr(0, pixelsEnd), ioICO, 29);
}

}  // namespace
}  // namespace folio::imaging
