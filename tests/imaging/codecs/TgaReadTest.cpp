// The TGA reader against Netpbm's tgatoppm, on files pamtotga and
// ImageMagick write (colour-mapped, true-colour and grey, run-length and not,
// with alpha) and on small hand-made ones (origins, 16 and 1 bit, colour
// maps, runs across lines, the version-2 extension area).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codecs/pxtgafil.h"
#include "imaging/io/imageio.h"
#include "imaging/io/numutils.h"
#include "platform/ByteOrder.h"
#include "platform/DateTime.h"
#include "tests/imaging/codecs/ReaderTestSupport.h"

namespace folio::imaging {
namespace {

using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;
using namespace test;

// Tests fill this by position, so the order of the fields matters. Left alone, the defaults
// describe an uncompressed 24-bit true-colour image stored bottom line first, without an ID or a
// colour map.
struct TTgaSpec {
  int Width = 0;
  int Height = 0;
  int ImageType = 2;
  int Depth = 24;
  int Descriptor = 0;
  std::string Data;
  std::string ColorMap = {};
  int MapFirst = 0;
  int MapLength = 0;
  int MapBits = 0;
  std::string Id = {};
};

// Lays the parts out in file order: the 18-byte header, the ID, the colour map, then the pixel
// data exactly as given. The ID length goes into one byte, so an ID can have at most 255
// characters. No footer is added, which makes the result a version-1 file unless WithExtensionArea
// extends it.
std::string BuildTga(const TTgaSpec& s) {
  std::string h(18, '\0');
  h[0] = static_cast<char>(s.Id.size());
  // The colour-map flag follows from MapLength alone; a spec with map bytes but length 0 would
  // have them read as pixels.
  h[1] = s.MapLength > 0 ? 1 : 0;
  h[2] = static_cast<char>(s.ImageType);
  StoreLE16(h.data() + 3, static_cast<uint16_t>(s.MapFirst));
  StoreLE16(h.data() + 5, static_cast<uint16_t>(s.MapLength));
  h[7] = static_cast<char>(s.MapBits);
  // The origin is not zero so that HeaderAndExtensionAreaFields can tell a value that was read
  // from one left at its default.
  StoreLE16(h.data() + 8, 3);   // X origin
  StoreLE16(h.data() + 10, 4);  // Y origin
  StoreLE16(h.data() + 12, static_cast<uint16_t>(s.Width));
  StoreLE16(h.data() + 14, static_cast<uint16_t>(s.Height));
  h[16] = static_cast<char>(s.Depth);
  h[17] = static_cast<char>(s.Descriptor);
  return h + s.Id + s.ColorMap + s.Data;
}

// Pillow's decode (Debian's python3), as RGBA.
TSamples PillowSamples(const std::string& file) {
  // In the Python code % binds tighter than +, so only the header text is formatted and the pixel
  // bytes are appended untouched, whatever values they hold.
  return ToolSamples(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; i = Image.open(sys.argv[1]).convert('RGBA'); "
      "sys.stdout.buffer.write(b'P7 WIDTH %d HEIGHT %d DEPTH 4 MAXVAL 255 ENDHDR ' % i.size + i.tobytes())\" " +
      Q(file));
}

// A version-2 footer with an extension area right after the image.
std::string WithExtensionArea(const std::string& tga, const std::array<int, 6>& when) {
  // The area states its own length in its first two bytes. Fields that are not written below stay
  // zero.
  std::string area(495, '\0');
  StoreLE16(area.data(), 495);
  area.replace(2, 8, "Somebody");
  // The file keeps month, day, year, hour, minute, second, in that order: {3, 4, 2021, 5, 6, 7} is
  // 4 March 2021, 05:06:07.
  for (size_t i = 0; i < 6; ++i) StoreLE16(area.data() + 367 + 2 * i, static_cast<uint16_t>(when[i]));
  area.replace(379, 8, "Job name");
  area[471] = 10;  // key colour: red, green, blue
  area[472] = 20;
  area[473] = 30;
  // Two ratios, each stored as numerator then denominator: the pixel aspect 4/3 and the gamma
  // 25/10 = 2.5.
  StoreLE16(area.data() + 474, 4);
  StoreLE16(area.data() + 476, 3);
  StoreLE16(area.data() + 478, 25);
  StoreLE16(area.data() + 480, 10);
  std::string footer(8, '\0');
  // The area begins where the image ends, so its offset is the size of the image file. The second
  // half of these 8 bytes stays zero, meaning no developer area.
  StoreLE32(footer.data(), static_cast<uint32_t>(tga.size()));
  footer += "TRUEVISION-XFILE.";
  // Appending the literal stops before its terminating NUL, so the NUL is added by itself. The
  // footer is then 8 + 17 + 1 = 26 bytes long.
  footer += '\0';
  return tga + area + footer;
}

// The lines of a raw image stored the other way up, or each mirrored.
std::string Reordered(const std::string& tga, int width, int height, int bytesPerPixel, bool flip, bool mirror) {
  // Pixels are taken to start right after the 18-byte header, so the input must be uncompressed
  // and have neither an ID nor a colour map. Whatever follows the last line is dropped.
  const size_t line = static_cast<size_t>(width) * bytesPerPixel;
  std::string result = tga.substr(0, 18);
  // The bits are toggled rather than set, so the descriptor stays true to the data whichever
  // origin the input had.
  result[17] = static_cast<char>(result[17] ^ (flip ? 0x20 : 0) ^ (mirror ? 0x10 : 0));
  for (int i = 0; i < height; ++i) {
    std::string pixels = tga.substr(18 + line * static_cast<size_t>(flip ? height - 1 - i : i), line);
    if (mirror) {
      // Swapping stops at the middle. With a width of 37 there are 18 swaps and column 18 stays
      // where it is.
      for (int x = 0; x < width / 2; ++x) {
        // Whole pixels change places while the bytes inside a pixel keep their order; reversing
        // the line byte by byte would also swap the colours.
        for (int b = 0; b < bytesPerPixel; ++b)
          std::swap(pixels[static_cast<size_t>(x * bytesPerPixel + b)],
                    pixels[static_cast<size_t>((width - 1 - x) * bytesPerPixel + b)]);
      }
    }
    result += pixels;
  }
  return result;
}

// The source pictures are made once for the suite and copied into a fresh directory for each test,
// so a test may overwrite its files without affecting the next one.
class TgaReader : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sources = new TTempDir;
    // The fixed seed keeps the picture the same between runs. The alpha formula cycles through 0,
    // 1/4, 1/2, 3/4 and 1, so both ends and partial values occur. Quantising to 50 colours lets
    // q50.ppm fit a colour map with 8-bit indices.
    MustRun(kConvert + " -size 37x21 -seed 11 plasma:fractal -depth 8 " + Q(*sources / "base.ppm") + " && " + kConvert +
            " " + Q(*sources / "base.ppm") + " -alpha set -channel A -fx '(i+2*j)%5/4' +channel " +
            Q(*sources / "alpha.png") + " && cd " + Q(sources->Path()) +
            " && pnmquant 50 base.ppm > q50.ppm 2>/dev/null && ppmtopgm base.ppm > gray.pgm");
  }
  static void TearDownTestSuite() {
    delete sources;
    sources = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(folio::test::HaveTool("tgatoppm"));
    ASSERT_TRUE(folio::test::HaveTool(kConvert));
    // The asterisk stays outside the quoted path, otherwise the shell would not expand it.
    MustRun("cp " + Q(sources->Path()) + "/* " + Q(dir.Path()));
  }
  std::string At(const std::string& name) const { return (dir / name).string(); }
  // Returns the full path so that a call can be nested in LoadFile. A second write under the same
  // name replaces the first.
  std::string Write(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir / name, bytes);
    return At(name);
  }
  // tgatoppm's decode, with its alpha (-alphaout) when the file has alpha.
  TSamples Netpbm(const std::string& file, bool alpha) {
    // Colours and alpha come from two separate runs of the tool and are woven together below into
    // one four-channel picture.
    const TSamples colours = ToolSamples("tgatoppm " + Q(file) + " 2>/dev/null");
    if (!alpha) return colours;
    const std::string alphaFile = At("alpha-out.pgm");
    // This run is wanted for its alpha file alone, so the colours it prints are thrown away.
    MustRun("tgatoppm -alphaout=" + Q(alphaFile) + " " + Q(file) + " 2>/dev/null >/dev/null");
    const TSamples a = ToolSamples("cat " + Q(alphaFile));
    TSamples rgba = colours;
    rgba.Channels = 4;
    rgba.Data.clear();
    // One alpha sample belongs to three colour samples: pixel 2 takes colours 6 to 8 and alpha 2.
    // This relies on the colour output having three channels.
    for (size_t i = 0; i < a.Data.size(); ++i) {
      rgba.Data.insert(rgba.Data.end(), colours.Data.begin() + 3 * i, colours.Data.begin() + 3 * i + 3);
      rgba.Data.push_back(a.Data[i]);
    }
    return rgba;
  }
  static TTempDir* sources;
  TTempDir dir;
};

TTempDir* TgaReader::sources = nullptr;

TEST_F(TgaReader, EveryTypeAsTgatoppmDecodesIt) {
  // pamtotga compresses unless told -norle, so each pair of commands gives the same picture once
  // with run-length packets and once without.
  MustRun("cd " + Q(dir.Path()) +
          " && pamtotga -cmap q50.ppm > cmap-rle.tga 2>/dev/null"
          " && pamtotga -norle -cmap q50.ppm > cmap.tga 2>/dev/null"
          " && pamtotga -rgb base.ppm > rgb-rle.tga 2>/dev/null"
          " && pamtotga -norle -rgb base.ppm > rgb.tga 2>/dev/null"
          " && pamtotga -mono gray.pgm > gray-rle.tga 2>/dev/null"
          " && pamtotga -norle -mono gray.pgm > gray.tga 2>/dev/null");
  // Alpha is switched off for the palette file, since its case expects plain 8-bit indices and is
  // compared without alpha.
  MagickWriteAll(At("alpha.png"), {{"-compress RLE", At("magick32-rle.tga")},
                                   {"+compress", At("magick32.tga")},
                                   {"-alpha off -colors 60 -type Palette", At("magick-palette.tga")}});
  const struct {
    const char* File;
    int Type;
    int Depth;
  } cases[] = {
      {"cmap-rle.tga", 9, 8},  {"cmap.tga", 1, 8},           {"rgb-rle.tga", 10, 24},
      {"rgb.tga", 2, 24},      {"gray-rle.tga", 11, 8},      {"gray.tga", 3, 8},
      {"magick32.tga", 2, 32}, {"magick32-rle.tga", 10, 32}, {"magick-palette.tga", 1, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string bytes = ReadFileBytes(At(c.File));
    // Checking the header first proves that the tool wrote the intended variant; otherwise a
    // change in its defaults could leave a type untested without anyone noticing.
    EXPECT_EQ(bytes[2], c.Type);
    EXPECT_EQ(bytes[16], c.Depth);
    const TLoad load = LoadFile(At(c.File));
    ASSERT_FALSE(load.Aborting());
    load.Watch->ExpectOneFinalReport();
    EXPECT_EQ(load.Params().fFileType, ioTGA);
    // The run-length types are the plain ones plus 8: 9, 10 and 11 for colour-mapped, true-colour
    // and grey.
    EXPECT_EQ(load.Params().fTGA_Compressed, c.Type >= 9);
    EXPECT_EQ(load.Params().fTGA_GrayLevel, c.Type == 3 || c.Type == 11);
    const TSamples expected = Netpbm(At(c.File), c.Depth == 32);
    ExpectSameImage(ContainerSamples(load.Bitmap()), expected);
    // The same bytes go through the second way of loading, which must recognise the format and
    // give the same picture.
    const TLoad byStream = LoadBytes(bytes);
    ASSERT_FALSE(byStream.Aborting());
    EXPECT_EQ(byStream.Params().fFileType, ioTGA);
    ExpectSameImage(ContainerSamples(byStream.Bitmap()), expected);
  }
}

TEST_F(TgaReader, OriginsSixteenAndOneBitPixelsAndColourMaps) {
  // The same picture stored the other way up, mirrored, or both.
  MustRun(kConvert + " " + Q(At("alpha.png")) + " -compress None " + Q(At("plain32.tga")));
  const std::string plain = ReadFileBytes(At("plain32.tga"));
  // Both origin bits have to be clear here, so that toggling them in Reordered yields exactly the
  // top-down and right-to-left cases named in the trace.
  ASSERT_EQ(plain[17] & 0x30, 0);
  const TSamples expected = Netpbm(At("plain32.tga"), true);
  for (const auto& [flip, mirror] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
    SCOPED_TRACE(Cat(flip ? "top-down " : "", mirror ? "right-to-left" : ""));
    // Only the header and the 37 x 21 x 4 = 3108 pixel bytes are passed on, without anything the
    // writer put after them. The expected picture stays the same in all three cases because
    // storage order and descriptor change together.
    const TLoad load =
        LoadFile(Write("moved.tga", Reordered(plain.substr(0, 18 + 37 * 21 * 4), 37, 21, 4, flip, mirror)));
    ASSERT_FALSE(load.Aborting());
    ExpectSameImage(ContainerSamples(load.Bitmap()), expected);
  }
  // 16-bit pixels: five bits a colour, widened to 8 bits as netpbm does it.
  const auto file16 = Write("p16.tga", BuildTga({3, 1, 2, 16, 0, std::string("\xFF\x7F\x1F\x00\x10\x42", 6)}));
  const TLoad load16 = LoadFile(file16);
  ASSERT_FALSE(load16.Aborting());
  ExpectSameImage(ContainerSamples(load16.Bitmap()),
                  ToolSamples("tgatoppm " + Q(file16) + " 2>/dev/null | pamdepth 255"));
  EXPECT_EQ(load16.Bitmap().GetPixelRGB(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(load16.Params().fBitsPerSample, 5);
  // 1-bit grey lines are kept as they are, bottom-up.
  const TLoad load1 = LoadFile(Write("p1.tga", BuildTga({9, 2, 3, 1, 0, std::string("\xB0\x80\x0F\x00", 4)})));
  ASSERT_FALSE(load1.Aborting());
  ASSERT_EQ(load1.Bitmap().GetPixelFormat(), px1g);
  EXPECT_EQ(load1.Bitmap().GetScanline(1)[0], 0xB0);
  EXPECT_EQ(load1.Bitmap().GetScanline(0)[0], 0x0F);
  // A colour map of 16 entries from 0: index 20 keeps the 3-3-2 cube's colour.
  std::string map16;
  for (int i = 0; i < 16; ++i)
    map16 += std::string{static_cast<char>(i), static_cast<char>(i * 2), static_cast<char>(i * 3)};
  const TLoad mapped =
      LoadFile(Write("map.tga", BuildTga({2, 1, 1, 8, 0, std::string("\x05\x14", 2), map16, 0, 16, 24})));
  ASSERT_FALSE(mapped.Aborting());
  // Both the map entries and TRGB run blue, green, red, so entry 5 appears here as the bytes 5,
  // 10, 15 in file order.
  EXPECT_EQ(mapped.Bitmap().GetPixelRGB(0, 0), (TRGB{5, 10, 15}));
  // Index 20 is 000 101 00 in binary: red 0, green 5, blue 0. The cube's levels give red 28, green
  // 5 * 32 + 28 = 188 and blue 60.
  EXPECT_EQ(mapped.Bitmap().GetPixelRGB(1, 0), (TRGB{60, 32 * 5 + 28, 28}));
  EXPECT_EQ(mapped.Params().ColorMapCount(), 16);
  // Entries from 250 on: those past the table's 256 are skipped.
  const TLoad late =
      LoadFile(Write("late.tga", BuildTga({2, 1, 1, 8, 0, std::string("\xFA\xFF", 2), map16, 250, 16, 24})));
  ASSERT_FALSE(late.Aborting());
  EXPECT_EQ(late.Bitmap().GetPixelRGB(0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(late.Bitmap().GetPixelRGB(1, 0), (TRGB{5, 10, 15}));
}

TEST_F(TgaReader, RunsAcrossLinesAndAlphaThatIsNotThere) {
  // One repeated run and one raw run over both lines of a 3 x 2 image.
  const std::string repeat = std::string("\x85\x01\x02\x03", 4);
  const TLoad runs = LoadFile(Write("runs.tga", BuildTga({3, 2, 10, 24, 0x20, repeat})));
  ASSERT_FALSE(runs.Aborting());
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(runs.Bitmap().GetPixelRGB(x, y), (TRGB{1, 2, 3})) << x << "," << y;
  }
  // Without the top bit the packet is raw: 5 + 1 = 6 literal pixels follow.
  std::string raw = "\x05";
  for (int i = 0; i < 6; ++i) raw += std::string{static_cast<char>(i), static_cast<char>(10 * i), 7};
  const TLoad rawRuns = LoadFile(Write("raw.tga", BuildTga({3, 2, 10, 24, 0x20, raw})));
  ASSERT_FALSE(rawRuns.Aborting());
  // Pixel (2, 1) is the sixth in the packet, number 1 * 3 + 2 = 5, and holds 5, 10 * 5 and 7. A
  // reader that restarted packets at each line would miss it.
  EXPECT_EQ(rawRuns.Bitmap().GetPixelRGB(2, 1), (TRGB{5, 50, 7}));
  ExpectSameImage(ContainerSamples(runs.Bitmap()), Netpbm(At("runs.tga"), false));
  ExpectSameImage(ContainerSamples(rawRuns.Bitmap()), Netpbm(At("raw.tga"), false));

  // Alpha 0 everywhere is no alpha; 255 everywhere an opaque alpha channel.
  for (const char alpha : {'\x00', '\xFF'}) {
    // Adding the alpha as a char keeps it even when it is zero; as a C string it would vanish.
    const std::string pixel = std::string("\x10\x20\x30", 3) + alpha;
    const TLoad load = LoadFile(Write("a.tga", BuildTga({2, 2, 2, 32, 0, pixel + pixel + pixel + pixel})));
    ASSERT_FALSE(load.Aborting());
    EXPECT_EQ(load.Bitmap().HasAlphaChannel(), alpha != 0);
    if (alpha != 0) {
      EXPECT_EQ(load.Bitmap().GetPixelAlpha(1, 1), 255);
    }
  }
}

// 15- and 16-bit colours as ImageMagick writes them (pixels and colour-map
// entries) against netpbm's widening of their 5 bits; gray with alpha (16-bit
// gray pixels) as Pillow writes it against Pillow's decode.
TEST_F(TgaReader, FiveBitColoursAndGrayWithAlphaAsNetpbmAndPillowDecodeThem) {
  ASSERT_TRUE(folio::test::HaveTool("/usr/bin/python3"));
  MagickWriteAll(At("base.ppm"), {{"-depth 5 +compress", At("rgb16.tga")},
                                  {"-depth 5 -compress RLE", At("rgb16-rle.tga")},
                                  {"-colors 40 -type Palette -depth 5 +compress", At("map16.tga")}});
  for (const auto& [file, type] :
       {std::pair{"rgb16.tga", 2}, std::pair{"rgb16-rle.tga", 10}, std::pair{"map16.tga", 1}}) {
    SCOPED_TRACE(file);
    const std::string bytes = ReadFileBytes(At(file));
    ASSERT_EQ(bytes[2], type);
    // The 16 bits are looked for where they apply: in the size of a colour-map entry (byte 7) for
    // type 1, in the pixel depth (byte 16) otherwise.
    ASSERT_EQ(bytes[type == 1 ? 7 : 16], 16);
    const TLoad load = LoadFile(At(file));
    ASSERT_FALSE(load.Aborting());
    ExpectSameImage(ContainerSamples(load.Bitmap()),
                    ToolSamples("tgatoppm " + Q(At(file)) + " 2>/dev/null | pamdepth 255"));
  }
  // Alpha is the inverse of the grey value. As v never equals 255 - v for a whole number,
  // exchanging the two samples would show in every pixel.
  MustRun(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; "
      "i = Image.open(sys.argv[1]).convert('L'); a = i.point(lambda v: 255 - v); "
      "la = Image.merge('LA', (i, a)); la.save(sys.argv[2]); la.save(sys.argv[3], rle=True)\" " +
      Q(At("gray.pgm")) + " " + Q(At("la.tga")) + " " + Q(At("la-rle.tga")));
  for (const auto& [file, type] : {std::pair{"la.tga", 3}, std::pair{"la-rle.tga", 11}}) {
    SCOPED_TRACE(file);
    const std::string bytes = ReadFileBytes(At(file));
    ASSERT_EQ(bytes[2], type);
    ASSERT_EQ(bytes[16], 16);
    const TLoad load = LoadFile(At(file));
    ASSERT_FALSE(load.Aborting());
    EXPECT_EQ(load.Params().fBitsPerSample, 8);
    EXPECT_EQ(load.Params().fSamplesPerPixel, 2);
    ExpectSameImage(ContainerSamples(load.Bitmap()), PillowSamples(At(file)));
  }
}

TEST_F(TgaReader, HeaderAndExtensionAreaFields) {
  const std::string image = BuildTga({2, 1, 2, 24, 0, std::string(6, '\x40'), "", 0, 0, 0, "An image ID"});
  const TLoad v2 = LoadFile(Write("v2.tga", WithExtensionArea(image, {3, 4, 2021, 5, 6, 7})));
  ASSERT_FALSE(v2.Aborting());
  const TIOParamsVals& p = v2.Params();
  EXPECT_EQ(p.fTGA_Author, "Somebody");
  EXPECT_EQ(p.fTGA_ImageName, "Job name");
  EXPECT_EQ(p.fTGA_Descriptor, "An image ID");
  EXPECT_EQ(p.fTGA_Background, CreateRGB(10, 20, 30));
  EXPECT_DOUBLE_EQ(p.fTGA_AspectRatio, 4.0 / 3.0);
  EXPECT_DOUBLE_EQ(p.fTGA_Gamma, 2.5);
  // The encoder takes the year first, unlike the extension area, which starts with the month.
  folio::TDateTime when = 0;
  ASSERT_TRUE(folio::TryEncodeDateTime({2021, 3, 4, 5, 6, 7, 0}, when));
  EXPECT_DOUBLE_EQ(p.fTGA_Date, when);
  EXPECT_EQ(p.fTGA_XPos, 3);
  EXPECT_EQ(p.fTGA_YPos, 4);
  EXPECT_EQ(p.fBitsPerSample, 8);
  EXPECT_EQ(p.fSamplesPerPixel, 3);
  EXPECT_EQ(p.GetDpiX(), 300);
  // A version-1 file, and a date no calendar has: the defaults, today.
  const double today = std::trunc(folio::NowLocal());
  // The second file asks for 30 February, so its extension area is present but its date cannot be
  // encoded.
  for (const std::string& bytes : {image, WithExtensionArea(image, {2, 30, 2021, 5, 6, 7})}) {
    const TLoad load = LoadFile(Write("v.tga", bytes));
    ASSERT_FALSE(load.Aborting());
    // A tolerance of one day keeps the test from failing when midnight passes between taking
    // today's date and loading. The next check still demands a whole day without a time.
    EXPECT_NEAR(load.Params().fTGA_Date, today, 1.0);
    EXPECT_EQ(load.Params().fTGA_Date, std::trunc(load.Params().fTGA_Date));
  }
  EXPECT_DOUBLE_EQ(LoadFile(Write("v1.tga", image)).Params().fTGA_AspectRatio, 1.0);
  // Reads the file that the line above wrote, so the two have to stay in this order.
  EXPECT_DOUBLE_EQ(LoadFile(At("v1.tga")).Params().fTGA_Gamma, 2.2);
}

TEST_F(TgaReader, DamagedFilesSetTheAbortFlagWithOneFinalReport) {
  MustRun("cd " + Q(dir.Path()) + " && pamtotga -cmap q50.ppm > cmap-rle.tga 2>/dev/null" +
          " && pamtotga -norle -rgb base.ppm > rgb.tga 2>/dev/null");
  const std::string rle = ReadFileBytes(At("cmap-rle.tga"));
  const std::string rgb = ReadFileBytes(At("rgb.tga"));
  // Both helpers take the bytes by value, so patching one case leaves the originals intact for the
  // others and for the truncation checks.
  const auto patched16 = [](std::string bytes, size_t at, uint16_t value) {
    StoreLE16(bytes.data() + at, value);
    return bytes;
  };
  const auto patched = [](std::string bytes, size_t at, uint8_t value) {
    bytes[at] = static_cast<char>(value);
    return bytes;
  };
  // The patched offsets are header fields: 2 the image type, 5 the colour-map length, 12 and 14
  // the width and height. At 24 bits, 65535 x 65535 pixels would take almost 13 billion bytes.
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"4 bits per pixel", BuildTga({2, 2, 2, 4, 0, std::string(2, '\x12')})},
      {"run-length 1-bit lines", BuildTga({8, 1, 11, 1, 0, std::string("\x00\xFF", 2)})},
      {"image type 5", patched(rgb, 2, 5)},
      {"65535 x 65535 pixels in a small file", patched16(patched16(rgb, 12, 65535), 14, 65535)},
      {"a colour map past the end", patched16(rle, 5, 60000)},
  };
  for (const auto& c : cases) ExpectRefused(c.Name, c.Bytes, ioTGA);
  // Cut anywhere in the header, the colour map or the pixels.
  const size_t pixelsEnd = 18 + static_cast<size_t>(37) * 21 * 3;
  ExpectTruncationsRefused("uncompressed", rgb.substr(0, pixelsEnd), ioTGA, 13);
  ExpectTruncationsRefused("run-length", rle, ioTGA, 11);
}

}  // namespace
}  // namespace folio::imaging
