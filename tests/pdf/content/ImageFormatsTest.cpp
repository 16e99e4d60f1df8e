// BMP, PNG, GIF and TIFF files made by ImageMagick, gifsicle and tiffcp,
// read by the engine's own import, placed on pages and read back: mutool
// renders them as ImageMagick decodes the source, poppler lists their
// encoding, qpdf shows that PNG, fax, LZW and Deflate data pass through
// byte for byte. Hand-built files hold the edge cases and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/content/Bitmap.h"
#include "pdf/content/GIFDecoder.h"
#include "pdf/content/Image.h"
#include "pdf/content/PNGReader.h"
#include "pdf/content/TIFF.h"
#include "pdf/core/Flate.h"
#include "platform/ByteOrder.h"
#include "tests/pdf/content/ImageFixtures.h"
#include "tests/pdf/core/PageTreeFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {
namespace {

using folio::test::ReadFileBytes;
using folio::test::TTempDir;

// One image file placed on a page of its size, and the saved document.
struct TPlaced {
  TPDFImage* Image = nullptr;
  std::string Pdf;
};

TPlaced Place(TPageDoc& D, const TTempDir& Dir, const std::string& Path, int32_t Options = 0, int32_t Compress = 0) {
  D.Blank();
  folio::TMemoryStream stream(ReadFileBytes(Path));
  TPlaced placed;
  placed.Image = D.Doc.NewImageFromStream(stream, Options, Compress);
  if (!placed.Image) return placed;
  D.Tree().SetPageWidth(placed.Image->Width());
  D.Tree().SetPageHeight(placed.Image->Height());
  DrawFullPage(D, *placed.Image);
  placed.Pdf = D.Save(Dir);
  return placed;
}

// mutool's render of page 1 at one pixel per point, as 8-bit RGB samples.
std::string MutoolRGB(const std::string& Pdf, const TTempDir& Dir) {
  const std::string ppm = (Dir / "mutool.ppm").string();
  RunOk(Shell({"mutool draw -q -r 72 -o", ShellQuote(ppm), ShellQuote(Pdf), "1"}));
  return DecodedSamples(ppm, "rgb");
}

std::string PopplerRGB(const std::string& Pdf, const TTempDir& Dir, int Page) {
  const std::string prefix = (Dir / "poppler").string();
  const std::string page = std::to_string(Page);
  RunOk(Shell({"pdftoppm -r 72 -f", page, "-l", page, "-singlefile", ShellQuote(Pdf), ShellQuote(prefix)}));
  return DecodedSamples(prefix + ".ppm", "rgb");
}

// ImageMagick's decode of the source without its alpha channel (or of
// frame Frame of a TIFF), as 8-bit RGB samples.
std::string SourceRGB(const std::string& Path) {
  return RunCommand(Shell({kConvert, ShellQuote(Path), "-alpha off -colorspace sRGB -depth 8 rgb:-"})).Output;
}

std::string RawStreamData(const std::string& Pdf, const std::string& Object) {
  return RunCommand(Shell({"qpdf --show-object=" + Object, "--raw-stream-data", ShellQuote(Pdf)})).Output;
}

// The data of every IDAT chunk of a PNG file, joined.
std::string JoinedIDAT(const std::string& Png) {
  std::string joined;
  for (size_t pos = 8; pos + 8 <= Png.size();) {
    const uint32_t length = folio::LoadBE32(Png.data() + pos);
    if (Png.compare(pos + 4, 4, "IDAT") == 0) joined += Png.substr(pos + 8, length);
    pos += 12 + length;
  }
  return joined;
}

// An entry of the image dictionary as written, white space folded to one blank.
std::string Entry(const TPDFImage& Image, std::string_view Key) {
  const TPDFObject* value = Image.ImageDictionary()->FindValueByKeyName(Key);
  if (!value) return "none";
  const std::string folded = std::regex_replace(value->Output(), std::regex(R"(\s+)"), " ");
  return std::regex_replace(folded, std::regex(R"(^ | $)"), "");
}

// --------------------------------------------- files on pages, read back

struct TFormatCase {
  const char* Name;
  const char* File;      // the fixture's name; its extension or prefix picks the format
  const char* Make;      // the command that makes it: IN is the picture, OUT the file
  int32_t Options;       // of the import
  const char* Color;     // pdfimages' colour of the image
  const char* Bpc;       // and its bits per component
  const char* Enc;       // and its encoding
  bool SoftMask;         // pdfimages lists an smask after the image
  bool ExactRender;      // mutool's render equals the source's decode (else within a mean error of 1)
  const char* KeptFrom;  // "png": the image data are the joined IDAT data; "strip": the file's only strip; "" neither
};

class PlacedFormat : public ::testing::TestWithParam<TFormatCase> {};

std::string Substitute(std::string Command, const std::string& In, const std::string& Out) {
  Command = std::regex_replace(Command, std::regex("\\bIN\\b"), ShellQuote(In));
  return std::regex_replace(Command, std::regex("\\bOUT\\b"), ShellQuote(Out));
}

TEST_P(PlacedFormat, RendersAsDecodedAndKeepsWhatAFilterCarries) {
  const TFormatCase& c = GetParam();
  REQUIRE_TOOL(std::string(kConvert));
  REQUIRE_TOOL("mutool");
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("pdfimages");
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("tiffcp");
  REQUIRE_TOOL("tiffinfo");
  REQUIRE_TOOL("gifsicle");
  TTempDir dir;
  const std::string picture = MakePicture(dir);
  const std::string path = (dir / c.File).string();
  RunOk(Substitute(c.Make, picture, path));

  TPageDoc d;
  const TPlaced placed = Place(d, dir, path, c.Options);
  ASSERT_NE(placed.Image, nullptr) << "the import refused " << c.File;
  EXPECT_EQ(placed.Image->Width(), 97);
  EXPECT_EQ(placed.Image->Height(), 61);

  const std::vector<TListed> listed = ListImages(placed.Pdf);
  ASSERT_GE(listed.size(), 1u);
  EXPECT_EQ(listed[0].Color, c.Color);
  EXPECT_EQ(listed[0].Bpc, c.Bpc);
  EXPECT_EQ(listed[0].Enc, c.Enc);
  EXPECT_EQ(listed.size() == 2 && listed[1].Type == "smask", c.SoftMask) << listed.size() << " images listed";

  const std::string expected = SourceRGB(path);
  const std::string rendered = MutoolRGB(placed.Pdf, dir);
  if (c.SoftMask) {
    // Drawn over white through the mask: compare with ImageMagick's flattening.
    const std::string flattened =
        RunCommand(Shell({kConvert, ShellQuote(path), "-background white -flatten -depth 8 rgb:-"})).Output;
    EXPECT_LT(MeanAbsoluteError(rendered, flattened), 1.0);
  } else if (c.ExactRender) {
    EXPECT_TRUE(rendered == expected) << "mean error " << MeanAbsoluteError(rendered, expected);
  } else {
    EXPECT_LT(MeanAbsoluteError(rendered, expected), 1.0);
  }
  // Poppler smooths images as it draws them: its render equals its render
  // of ImageMagick's decode, put uncompressed on a second page.
  // A page of tiles or of one-row strips smooths along the piece edges too:
  // it stays as close to the source as poppler's render of the reference.
  if (!c.SoftMask) {
    AddReferencePage(d, path, "rgb", 97, 61);
    const std::string both = d.Save(dir, "with-reference.pdf");
    const std::string ours = PopplerRGB(both, dir, 1), reference = PopplerRGB(both, dir, 2);
    if (std::string_view(c.Name).starts_with("Tiled") || std::string_view(c.Name) == "OneRowStrips")
      EXPECT_LT(MeanAbsoluteError(ours, expected), MeanAbsoluteError(reference, expected) + 0.1);
    else
      EXPECT_LT(MeanAbsoluteError(ours, reference), c.ExactRender ? 0.5 : 1.0);
  }

  const std::string kept = c.KeptFrom;
  if (kept == "png") {
    EXPECT_TRUE(RawStreamData(placed.Pdf, listed[0].Object) == JoinedIDAT(ReadFileBytes(path)))
        << "the IDAT data did not pass through";
    const std::string shown = RunOk(Shell({"mutool show", ShellQuote(placed.Pdf), listed[0].Object}));
    EXPECT_TRUE(std::regex_search(shown, std::regex(R"(/Filter\s*/FlateDecode)"))) << shown;
    EXPECT_TRUE(std::regex_search(shown, std::regex(R"(/DecodeParms\s*<<\s*/Predictor 15)"))) << shown;
  } else if (kept == "strip") {
    // tiffinfo -s: "  0: [       8,     1234]" (offset, byte count).
    const std::string info = RunOk(Shell({"tiffinfo -s", ShellQuote(path)}));
    std::smatch strip;
    ASSERT_TRUE(std::regex_search(info, strip, std::regex(R"(\s0: \[\s*(\d+),\s*(\d+)\])"))) << info;
    const std::string file = ReadFileBytes(path);
    EXPECT_TRUE(RawStreamData(placed.Pdf, listed[0].Object) ==
                file.substr(std::stoul(strip[1].str()), std::stoul(strip[2].str())))
        << "the strip did not pass through";
  }
}

constexpr const char* kGray = "gray";
constexpr const char* kRGB = "rgb";

INSTANTIATE_TEST_SUITE_P(
    PNG, PlacedFormat,
    ::testing::Values(
        TFormatCase{"RGB", "a.png", "convert IN PNG24:OUT", 0, kRGB, "8", "image", false, true, "png"},
        TFormatCase{"RGB48", "a.png", "convert IN -depth 16 PNG48:OUT", 0, kRGB, "16", "image", false, true, "png"},
        TFormatCase{"RGB48Reduced", "a.png", "convert IN -depth 16 PNG48:OUT", 3, kRGB, "8", "image", false, true, ""},
        TFormatCase{"Palette", "a.png", "convert IN PNG8:OUT", 0, "index", "8", "image", false, true, "png"},
        TFormatCase{"Gray", "a.png", "convert IN -colorspace gray -depth 8 png:OUT", 0, kGray, "8", "image", false,
                    true, "png"},
        TFormatCase{"Gray1", "a.png", "convert IN -monochrome -define png:bit-depth=1 png:OUT", 0, kGray, "1", "image",
                    false, true, "png"},
        TFormatCase{
            "Gray2Interlaced", "a.png",
            "convert IN -colorspace gray -depth 2 -define png:bit-depth=2 -define png:color-type=0 -interlace PNG "
            "png:OUT",
            0, kGray, "2", "image", false, true, ""},
        TFormatCase{"Gray4", "a.png",
                    "convert IN -colorspace gray -depth 4 -define png:bit-depth=4 -define png:color-type=0 png:OUT", 0,
                    kGray, "4", "image", false, true, "png"},
        TFormatCase{"Interlaced", "a.png", "convert IN -interlace PNG PNG24:OUT", 0, kRGB, "8", "image", false, true,
                    ""},
        TFormatCase{"RGBAWithoutMask", "a.png", "convert IN -alpha set -channel A -fx 'i/w' PNG32:OUT", 0, kRGB, "8",
                    "image", false, true, ""},
        TFormatCase{"RGBAWithMask", "a.png", "convert IN -alpha set -channel A -fx 'i/w' PNG32:OUT", 2, kRGB, "8",
                    "image", true, false, ""},
        TFormatCase{"RGBA64WithMask", "a.png", "convert IN -alpha set -channel A -fx 'i/w' -depth 16 PNG64:OUT", 6,
                    kRGB, "16", "image", true, false, ""},
        TFormatCase{"RGBA64Reduced", "a.png", "convert IN -alpha set -channel A -fx 'i/w' -depth 16 PNG64:OUT", 5, kRGB,
                    "8", "image", true, false, ""},
        TFormatCase{"GrayAlpha", "a.png", "convert IN -colorspace gray -alpha set -channel A -fx 'j/h' png:OUT", 2,
                    kGray, "8", "image", true, false, ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    BMP, PlacedFormat,
    ::testing::Values(
        TFormatCase{"Bits24", "a.bmp", "convert IN BMP3:OUT", 0, kRGB, "8", "image", false, true, ""},
        TFormatCase{"Bits32", "a.bmp", "convert IN -alpha set BMP:OUT", 0, kRGB, "8", "image", false, true, ""},
        TFormatCase{"Palette8", "a.bmp", "convert IN -colors 200 BMP3:OUT", 0, kRGB, "8", "image", false, true, ""},
        TFormatCase{"Palette4", "a.bmp", "convert IN -colors 16 -depth 4 BMP3:OUT", 0, kRGB, "8", "image", false, true,
                    ""},
        TFormatCase{"Bits1", "a.bmp", "convert IN -monochrome BMP3:OUT", 0, kGray, "1", "image", false, true, ""},
        TFormatCase{"RunLength8", "a.bmp", "convert IN -colors 200 -compress RLE BMP3:OUT", 0, kRGB, "8", "image",
                    false, true, ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    TIFF, PlacedFormat,
    ::testing::Values(
        TFormatCase{"None", "a.tif", "convert IN -compress none OUT", 0, kRGB, "8", "image", false, true, "strip"},
        TFormatCase{"LZW", "a.tif", "convert IN -compress none OUT.0.tif && tiffcp -r 61 -c lzw OUT.0.tif OUT", 0, kRGB,
                    "8", "image", false, true, "strip"},
        TFormatCase{"LZWPredictor", "a.tif",
                    "convert IN -compress none OUT.0.tif && tiffcp -r 61 -c lzw:2 OUT.0.tif OUT", 0, kRGB, "8", "image",
                    false, true, "strip"},
        TFormatCase{"Deflate", "a.tif", "convert IN -compress none OUT.0.tif && tiffcp -r 61 -c zip:2 OUT.0.tif OUT", 0,
                    kRGB, "8", "image", false, true, "strip"},
        TFormatCase{"PackBits", "a.tif", "convert IN -compress none OUT.0.tif && tiffcp -c packbits OUT.0.tif OUT", 0,
                    kRGB, "8", "image", false, true, ""},
        // One row per strip: 61 inline images side by side.
        TFormatCase{"OneRowStrips", "a.tif", "convert IN -compress none OUT.0.tif && tiffcp -r 1 -c lzw OUT.0.tif OUT",
                    0, kRGB, "8", "image", false, true, ""},
        // 16 x 16 tiles: 7 columns, 4 rows, the last ones past the page's edges.
        TFormatCase{"TiledNone", "a.tif", "convert IN -compress none OUT.0.tif && tiffcp -t -w 16 -l 16 OUT.0.tif OUT",
                    0, kRGB, "8", "image", false, true, ""},
        TFormatCase{"TiledLZW", "a.tif",
                    "convert IN -compress none OUT.0.tif && tiffcp -t -w 16 -l 16 -c lzw:2 OUT.0.tif OUT", 0, kRGB, "8",
                    "image", false, true, ""},
        TFormatCase{"TiledPackBits", "a.tif",
                    "convert IN -compress none OUT.0.tif && tiffcp -t -w 16 -l 16 -c packbits OUT.0.tif OUT", 0, kRGB,
                    "8", "image", false, true, ""},
        TFormatCase{"JPEG", "a.tif", "convert IN -compress none OUT.0.tif && tiffcp -c jpeg -r 64 OUT.0.tif OUT", 0,
                    kRGB, "8", "jpeg", false, false, ""},
        TFormatCase{"Group4", "a.tif", "convert IN -monochrome -compress group4 OUT", 0, kGray, "1", "ccitt", false,
                    true, "strip"},
        TFormatCase{"Group4FillOrder2", "a.tif",
                    "convert IN -monochrome -compress group4 OUT.0.tif && tiffcp -f lsb2msb OUT.0.tif OUT", 0, kGray,
                    "1", "ccitt", false, true, ""},
        TFormatCase{"Group3", "a.tif", "convert IN -monochrome -compress fax OUT", 0, kGray, "1", "ccitt", false, true,
                    "strip"},
        TFormatCase{"Palette4", "a.tif", "convert IN -colors 16 -depth 4 -type palette -compress lzw OUT", 0, "index",
                    "4", "image", false, true, "strip"},
        TFormatCase{"Sixteen", "a.tif", "convert IN -depth 16 -compress none OUT", 0, kRGB, "16", "image", false, true,
                    ""},
        TFormatCase{"RGBA", "a.tif", "convert IN -alpha set -compress none OUT", 0, kRGB, "8", "image", false, true,
                    ""},
        TFormatCase{"RGBADeflate", "a.tif", "convert IN -alpha set -compress zip OUT", 0, kRGB, "8", "image", false,
                    true, ""},
        TFormatCase{"RGBALZW", "a.tif", "convert IN -alpha set -compress lzw OUT", 0, kRGB, "8", "image", false, true,
                    ""},
        TFormatCase{"YCbCr", "a.tif", "convert IN -colorspace YCbCr -compress none OUT", 0, kRGB, "8", "image", false,
                    false, ""},
        TFormatCase{"GrayAlpha", "a.tif", "convert IN -colorspace gray -alpha set -compress none OUT", 0, kGray, "8",
                    "image", false, true, ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

INSTANTIATE_TEST_SUITE_P(GIF, PlacedFormat,
                         ::testing::Values(TFormatCase{"Plain", "a.gif", "convert IN -colors 64 OUT", 0, kRGB, "8",
                                                       "image", false, true, ""},
                                           TFormatCase{
                                               "Interlaced", "a.gif",
                                               "convert IN -colors 64 OUT.0.gif && gifsicle -i OUT.0.gif -o OUT", 0,
                                               kRGB, "8", "image", false, true, ""}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ------------------------------------------------------------------ CMYK

TEST(PlacedTIFF, CMYKSamplesReachThePDFUnchanged) {
  REQUIRE_TOOL(std::string(kConvert));
  REQUIRE_TOOL("mutool");
  TTempDir dir;
  const std::string path = (dir / "cmyk.tif").string();
  RunOk(Shell({kConvert, ShellQuote(MakePicture(dir)), "-colorspace CMYK -compress lzw", ShellQuote(path)}));
  TPageDoc d;
  const TPlaced placed = Place(d, dir, path);
  ASSERT_NE(placed.Image, nullptr);
  EXPECT_EQ(Entry(*placed.Image, "ColorSpace"), "/DeviceCMYK");
  const std::string pam = (dir / "cmyk.pam").string();
  RunOk(Shell({"mutool draw -q -r 72 -c cmyk -o", ShellQuote(pam), ShellQuote(placed.Pdf), "1"}));
  const std::string rendered = ReadFileBytes(pam);
  const std::string expected = DecodedSamples(path, "cmyk");
  ASSERT_GT(rendered.size(), expected.size());
  EXPECT_TRUE(rendered.substr(rendered.size() - expected.size()) == expected);
}

// ------------------------------------------------------------------- GIF

TEST(PlacedGIF, FramesAndLocalTablesPaintedOnTheScreenAsCoalesced) {
  REQUIRE_TOOL(std::string(kConvert));
  REQUIRE_TOOL("gifsicle");
  REQUIRE_TOOL("mutool");
  TTempDir dir;
  const std::string a = (dir / "a.gif").string(), b = (dir / "b.gif").string();
  RunOk(Shell({kConvert, "-size 30x20 gradient:red-blue -colors 32", ShellQuote(a)}));
  RunOk(Shell({kConvert, "-size 17x11 gradient:yellow-green -colors 16", ShellQuote(b)}));
  // Frames with local tables at offsets on a larger screen, the second one
  // interlaced; no transparency, no disposal.
  const std::string animated = (dir / "anim.gif").string();
  RunOk(Shell({"gifsicle --no-warnings --logical-screen 60x40 --position 5,7", ShellQuote(a), "--position 33,21 -i",
               ShellQuote(b), "-o", ShellQuote(animated)}));
  TPageDoc d;
  const TPlaced placed = Place(d, dir, animated);
  ASSERT_NE(placed.Image, nullptr);
  EXPECT_EQ(placed.Image->Width(), 60);
  EXPECT_EQ(placed.Image->Height(), 40);
  RunOk(Shell({kConvert, ShellQuote(animated), "-coalesce +adjoin", ShellQuote((dir / "frame-%d.png").string())}));
  const std::string last = (dir / "frame-1.png").string();
  EXPECT_TRUE(MutoolRGB(placed.Pdf, dir) == SourceRGB(last));
}

// How many codes the first image of a GIF file holds after its LZW table
// is full and before a clear code empties it: codes a decoder must read at
// 12 bits without new entries.
size_t CodesAfterAFullTable(const std::string& Gif) {
  const auto byte = [&](size_t At) { return At < Gif.size() ? static_cast<uint8_t>(Gif[At]) : 0u; };
  size_t at = 13 + ((byte(10) & 0x80) ? 3u << ((byte(10) & 7) + 1) : 0);
  while (byte(at) == 0x21) {  // extensions, up to the image
    at += 2;
    while (byte(at) != 0) at += byte(at) + 1u;
    ++at;
  }
  if (byte(at) != 0x2C) return 0;
  at += 10 + ((byte(at + 9) & 0x80) ? 3u << ((byte(at + 9) & 7) + 1) : 0);
  const uint32_t minimum = byte(at++);
  std::string data;
  for (; byte(at) != 0; at += byte(at) + 1u) data += Gif.substr(at + 1, byte(at));
  const uint32_t clear = 1u << minimum;
  uint32_t size = minimum + 1, next = clear + 2, bits = 0, held = 0;
  bool first = true;
  size_t after = 0;
  for (size_t pos = 0;;) {
    while (held < size && pos < data.size()) {
      bits |= static_cast<uint32_t>(static_cast<uint8_t>(data[pos++])) << held;
      held += 8;
    }
    if (held < size) return after;
    const uint32_t code = bits & ((1u << size) - 1);
    bits >>= size;
    held -= size;
    if (code == clear + 1) return after;
    if (code == clear) {
      size = minimum + 1;
      next = clear + 2;
      first = true;
      continue;
    }
    if (!first && next == 4096) ++after;
    if (!first && next < 4096 && ++next == 1u << size && size < 12) ++size;
    first = false;
  }
}

// gifsicle keeps a full LZW table without a clear code while the picture
// goes on compressing well (a deferred clear): the codes after it are read
// at 12 bits with no new entries, and the frame paints as ImageMagick
// decodes it.
TEST(PlacedGIF, AFrameThatKeepsAFullTableDecodesAsImageMagickReadsIt) {
  REQUIRE_TOOL(std::string(kConvert));
  REQUIRE_TOOL("gifsicle");
  REQUIRE_TOOL("mutool");
  TTempDir dir;
  const std::string made = (dir / "made.gif").string(), rewritten = (dir / "deferred.gif").string();
  RunOk(Shell({kConvert, "-size 400x400 gradient:red-blue -colors 64", ShellQuote(made)}));
  RunOk(Shell({"gifsicle", ShellQuote(made), "-o", ShellQuote(rewritten)}));
  ASSERT_GT(CodesAfterAFullTable(ReadFileBytes(rewritten)), 0u);
  TPageDoc d;
  const TPlaced placed = Place(d, dir, rewritten);
  ASSERT_NE(placed.Image, nullptr);
  EXPECT_TRUE(MutoolRGB(placed.Pdf, dir) == SourceRGB(rewritten));
}

TEST(GIFDecoder, InterlacedRowsAspectAndBrokenControlBlocks) {
  EXPECT_EQ(TPDFGIFDecoder::RowOrder(3, true), (std::vector<uint32_t>{0, 2, 1}));
  EXPECT_EQ(TPDFGIFDecoder::RowOrder(10, true), (std::vector<uint32_t>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
  EXPECT_EQ(TPDFGIFDecoder::RowOrder(3, false), (std::vector<uint32_t>{0, 1, 2}));

  // A 2 x 2 screen, two global colours (red, blue), background 1.
  std::string head = std::string("GIF89a\x02\x00\x02\x00\x80\x01", 12);
  std::string gif = head + std::string("\x31", 1) + std::string("\xFF\x00\x00\x00\x00\xFF", 6);
  // One 1 x 1 image at (1, 1): code size 2, codes clear(4), 0, end(5).
  const std::string image = std::string("\x2C\x01\x00\x01\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
  TPDFGIFDecoder decoder;
  decoder.LoadFromString(gif + image + ";");
  EXPECT_DOUBLE_EQ(decoder.PixelAspectRatio(), 1.0);  // (49 + 15) / 64
  EXPECT_EQ(decoder.BackgroundColor(), 0xFF0000u);    // blue, as 0x00BBGGRR
  ASSERT_EQ(decoder.ImageBlocks().size(), 1u);
  TPDFBitmap bitmap;
  ASSERT_TRUE(decoder.SaveToBitmap(bitmap));
  // The uncovered pixels take the background colour, the image's pixel red.
  EXPECT_EQ(bitmap.Data(), std::string("\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\x00\x00\xFF", 12));

  // A graphic control block of another size ends the loading.
  decoder.LoadFromString(gif + std::string("\x21\xF9\x05\x00\x00\x00\x00\x00\x00", 9) + image + ";");
  EXPECT_TRUE(decoder.Error());
  EXPECT_TRUE(decoder.ImageBlocks().empty());
  // An index past the table is black.
  std::string pastTable = image;
  pastTable[12] = '\x5C';  // clear(4), 3, end(5), three bits each, least significant first
  pastTable[13] = '\x01';
  decoder.LoadFromString(gif + pastTable + ";");
  ASSERT_TRUE(decoder.SaveToBitmap(bitmap));
  EXPECT_EQ(bitmap.Data().substr(9), std::string("\x00\x00\x00", 3));
}

// ---------------------------------------------------------- edge cases

// A BMP of 2 x 1 pixels of Bits bits (1 or 8) with the given palette.
std::string MakeBMP(int Bits, const std::vector<TPDFPaletteEntry>& Palette, const std::string& Row) {
  auto le32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  std::string info = le32(40) + le32(2) + le32(1) + std::string("\x01\x00", 2) +
                     std::string{static_cast<char>(Bits), 0} + le32(0) + le32(0) + le32(3780) + le32(3780) +
                     le32(static_cast<uint32_t>(Palette.size())) + le32(0);
  std::string table;
  for (const TPDFPaletteEntry& e : Palette)
    table += std::string{static_cast<char>(e.Blue), static_cast<char>(e.Green), static_cast<char>(e.Red), 0};
  std::string pixels = Row;
  if (pixels.size() < 4) pixels.resize(4, '\0');
  const uint32_t offset = static_cast<uint32_t>(14 + info.size() + table.size());
  return "BM" + le32(offset + 4) + le32(0) + le32(offset) + info + table + pixels;
}

std::vector<TPDFPaletteEntry> GrayRamp() {
  std::vector<TPDFPaletteEntry> ramp;
  for (int i = 0; i < 256; ++i)
    ramp.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
  return ramp;
}

TEST(BitmapImages, GrayRampsDecodeArraysAndResolution) {
  TPageDoc d;
  d.Blank();
  const auto add = [&](const std::string& Data) {
    folio::TMemoryStream stream(Data);
    return d.Doc.NewImageFromStream(stream, 0, 0);
  };
  TPDFImage* ramp = add(MakeBMP(8, GrayRamp(), "\x10\x80"));
  ASSERT_NE(ramp, nullptr);
  EXPECT_EQ(Entry(*ramp, "ColorSpace"), "/DeviceGray");
  EXPECT_EQ(Entry(*ramp, "BitsPerComponent"), "8");
  EXPECT_EQ(dynamic_cast<TPDFStream*>(ramp->IndRef()->Obj())->Stream(), "\x10\x80");
  EXPECT_EQ(ramp->HorizontalDPI(), 96);
  EXPECT_EQ(ramp->DPIUnits(), 0);
  std::vector<TPDFPaletteEntry> off = GrayRamp();
  off[200].Blue = 7;
  TPDFImage* colour = add(MakeBMP(8, off, "\x10\xC8"));
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(Entry(*colour, "ColorSpace"), "/DeviceRGB");
  EXPECT_EQ(dynamic_cast<TPDFStream*>(colour->IndRef()->Obj())->Stream(), std::string("\x10\x10\x10\xC8\xC8\x07", 6));

  const TPDFPaletteEntry black{0, 0, 0}, white{255, 255, 255};
  TPDFImage* blackFirst = add(MakeBMP(1, {black, white}, "\x40"));
  ASSERT_NE(blackFirst, nullptr);
  EXPECT_EQ(Entry(*blackFirst, "Decode"), "[ 0 1 ]");
  TPDFImage* whiteFirst = add(MakeBMP(1, {white, black}, "\x40"));
  ASSERT_NE(whiteFirst, nullptr);
  EXPECT_EQ(Entry(*whiteFirst, "Decode"), "[ 1 0 ]");
  // Two colours that are not black and white need their colours.
  TPDFImage* coloured = add(MakeBMP(1, {{255, 0, 0}, {0, 0, 255}}, "\x40"));
  ASSERT_NE(coloured, nullptr);
  EXPECT_EQ(Entry(*coloured, "ColorSpace"), "/DeviceRGB");
  EXPECT_EQ(dynamic_cast<TPDFStream*>(coloured->IndRef()->Obj())->Stream(), std::string("\xFF\x00\x00\x00\x00\xFF", 6));
}

// A PNG of the given chunks after the signature; CRCs are not checked.
std::string Chunk(const std::string& Type, const std::string& Data) {
  const auto n = static_cast<uint32_t>(Data.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)} +
         Type + Data + "CRC!";
}
std::string BE32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}
std::string IHDR(uint32_t Width, uint32_t Height, int Depth, int ColorType, int Interlace = 0) {
  return Chunk("IHDR", BE32(Width) + BE32(Height) +
                           std::string{static_cast<char>(Depth), static_cast<char>(ColorType), 0, 0,
                                       static_cast<char>(Interlace)});
}
const std::string kPNGSignature("\x89PNG\r\n\x1A\n", 8);

TEST(PNGReader, ResolutionFromPHYs) {
  struct TCase {
    uint32_t X, Y;
    int Unit;
    uint32_t DPIX, DPIY;
  };
  // A zero value says nothing: the default stays, whatever the unit.
  for (const TCase& c : {TCase{3780, 3780, 1, 96, 96}, TCase{2, 1, 0, 96, 48}, TCase{0, 3780, 1, 96, 96},
                         TCase{11811, 5906, 1, 299, 150}}) {
    TPNGReader reader;
    reader.SetSkipImageData(true);
    reader.LoadFromString(kPNGSignature + IHDR(1, 1, 8, 0) +
                          Chunk("pHYs", BE32(c.X) + BE32(c.Y) + std::string(1, static_cast<char>(c.Unit))) +
                          Chunk("IEND", ""));
    EXPECT_EQ(reader.HorizontalDPI(), c.DPIX) << c.X << " " << c.Y << " " << c.Unit;
    EXPECT_EQ(reader.VerticalDPI(), c.DPIY) << c.X << " " << c.Y << " " << c.Unit;
  }
}

TEST(PNGReader, JoinsIDATChunksAndRefusesWhatItCannotDescribe) {
  const std::string rows = FlateCompressString(std::string("\x00\x01\x02\x00\x03\x04", 6));
  const std::string split = kPNGSignature + IHDR(2, 2, 8, 0) + Chunk("IDAT", rows.substr(0, 3)) + Chunk("tEXt", "x") +
                            Chunk("IDAT", rows.substr(3)) + Chunk("IEND", "");
  TPNGReader reader;
  reader.LoadFromString(split);
  EXPECT_TRUE(reader.EmbeddedPredictor());
  EXPECT_EQ(reader.ImageData(), rows);
  EXPECT_EQ(reader.FirstDataPosition(), 8 + 25);

  struct TCase {
    const char* Name;
    std::string Data;
  };
  const TCase refused[] = {
      {"huge", kPNGSignature + IHDR(0x80000000u, 0x80000000u, 8, 2) + Chunk("IDAT", rows) + Chunk("IEND", "")},
      {"bad depth", kPNGSignature + IHDR(2, 2, 3, 0) + Chunk("IDAT", rows) + Chunk("IEND", "")},
      {"no data", kPNGSignature + IHDR(2, 2, 8, 0) + Chunk("IEND", "")},
      {"first chunk", kPNGSignature + Chunk("gAMA", "0000") + IHDR(2, 2, 8, 0) + Chunk("IDAT", rows)},
  };
  for (const TCase& c : refused) {
    TPNGReader hostile;
    hostile.LoadFromString(c.Data);
    EXPECT_TRUE(hostile.ImageData().empty()) << c.Name;
  }
}

TEST(PNGReader, DamagedDataDecodeToBoundedRows) {
  // An interlaced gray image: truncated zlib data and bad filter bytes
  // give rows of 0xFF and rows left as stored, never more than the image.
  std::string rows;
  for (int r = 0; r < 8; ++r) rows += std::string(1, static_cast<char>(r % 2 ? 9 : 1)) + std::string(8, '\x05');
  const std::string zlib = FlateCompressString(rows);
  std::string manyChunks = kPNGSignature + IHDR(8, 8, 8, 0, 1);
  for (char byte : zlib.substr(0, zlib.size() / 2)) manyChunks += Chunk("IDAT", std::string(1, byte));
  TPNGReader reader;
  reader.LoadFromString(manyChunks + Chunk("IEND", ""));
  ASSERT_FALSE(reader.ImageData().empty());
  EXPECT_FALSE(reader.EmbeddedPredictor());
  EXPECT_EQ(FlateDecompressString(reader.ImageData()).size(), 64u);
}

TEST(TIFFImages, FaxOptionsStripsPalettesAndPages) {
  REQUIRE_TOOL(std::string(kConvert));
  REQUIRE_TOOL("tiffcp");
  TTempDir dir;
  const std::string picture = MakePicture(dir);
  const std::string fax = (dir / "fax.tif").string();
  RunOk(Shell({kConvert, ShellQuote(picture), "-monochrome -compress group4", ShellQuote(fax)}));
  struct TFaxCase {
    const char* Codec;
    const char* Parms;
  };
  for (const TFaxCase& c : {TFaxCase{"g4", "<< /K -1 /Columns 97 /Rows 61 /BlackIs1 true >>"},
                            TFaxCase{"g3:2d", "<< /K 1 /Columns 97 /Rows 61 /BlackIs1 true >>"},
                            TFaxCase{"g3:fill",
                                     "<< /K 0 /Columns 97 /Rows 61 /BlackIs1 true /EncodedByteAlign true "
                                     "/EndOfLine true >>"},
                            TFaxCase{"g3:2d:fill",
                                     "<< /K 1 /Columns 97 /Rows 61 /BlackIs1 true /EncodedByteAlign "
                                     "true /EndOfLine true >>"}}) {
    const std::string path = (dir / "case.tif").string();
    RunOk(Shell({"tiffcp -c", c.Codec, ShellQuote(fax), ShellQuote(path)}));
    TPageDoc d;
    const TPlaced placed = Place(d, dir, path);
    ASSERT_NE(placed.Image, nullptr) << c.Codec;
    EXPECT_EQ(Entry(*placed.Image, "DecodeParms"), c.Parms) << c.Codec;
    EXPECT_EQ(Entry(*placed.Image, "Filter"), "/CCITTFaxDecode");
    // Photometric 0 (white is zero): the decode array turns black 1 bits black.
    EXPECT_EQ(Entry(*placed.Image, "Decode"), "[ 1 0 ]");
    EXPECT_TRUE(MutoolRGB(placed.Pdf, dir) == SourceRGB(path)) << c.Codec;
  }

  // Ten LZW strips: inline images; ten uncompressed ones: image objects.
  const std::string plain = (dir / "plain.tif").string();
  RunOk(Shell({kConvert, ShellQuote(picture), "-compress none", ShellQuote(plain)}));
  for (const char* codec : {"lzw", "none", "zip"}) {
    const std::string path = (dir / "strips.tif").string();
    RunOk(Shell({"tiffcp -r 7 -c", codec, ShellQuote(plain), ShellQuote(path)}));
    TPageDoc d;
    const TPlaced placed = Place(d, dir, path);
    ASSERT_NE(placed.Image, nullptr) << codec;
    EXPECT_EQ(Entry(*placed.Image, "Subtype"), "/Form");
    const std::string content = dynamic_cast<TPDFStream*>(placed.Image->IndRef()->Obj())->GetDecodedStream();
    const bool inlined = std::string(codec) != "none";
    size_t count = 0;
    for (size_t at = content.find(inlined ? "\nBI\n" : " Do Q"); at != std::string::npos;
         at = content.find(inlined ? "\nBI\n" : " Do Q", at + 1))
      ++count;
    EXPECT_EQ(count, 9u) << codec;  // 61 rows in strips of 7
    EXPECT_EQ(Entry(*placed.Image, "Resources") == "none", inlined) << codec;
    // The last strip (5 rows) at the bottom.
    EXPECT_NE(content.find("q 1 0 0 0.0819672131 0 0 cm"), std::string::npos) << content.substr(0, 200);
    // Lossless strips side by side: no seam, no row drawn twice.
    const std::string rendered = MutoolRGB(placed.Pdf, dir);
    EXPECT_TRUE(rendered == SourceRGB(path))
        << codec << ": mean error " << MeanAbsoluteError(rendered, SourceRGB(path));
  }

  // A 4-bit palette: 16 entries, 96 hexadecimal digits.
  const std::string palette = (dir / "palette.tif").string();
  RunOk(Shell({kConvert, ShellQuote(picture), "-colors 16 -depth 4 -type palette -compress lzw", ShellQuote(palette)}));
  TPageDoc d;
  const TPlaced placed = Place(d, dir, palette);
  ASSERT_NE(placed.Image, nullptr);
  EXPECT_TRUE(std::regex_match(Entry(*placed.Image, "ColorSpace"),
                               std::regex(R"(\[ /Indexed /DeviceRGB 15 <[0-9A-F]{96}> \])")))
      << Entry(*placed.Image, "ColorSpace");

  // Three pages: a page past the end takes the last.
  const std::string pages = (dir / "pages.tif").string();
  RunOk(Shell({kConvert, "-size 5x4 xc:red -size 6x4 xc:green -size 7x4 xc:blue -compress none", ShellQuote(pages)}));
  for (const auto& [option, width] :
       {std::pair{0, 5}, std::pair{1, 5}, std::pair{2, 6}, std::pair{3, 7}, std::pair{9, 7}}) {
    TPageDoc pd;
    const TPlaced page = Place(pd, dir, pages, option);
    ASSERT_NE(page.Image, nullptr) << option;
    EXPECT_EQ(page.Image->Width(), width) << option;
  }
  TPDFTIFF tiff;
  tiff.LoadFromString(ReadFileBytes(pages), 7);
  EXPECT_EQ(tiff.PageCount(), 3);
}

// A gray TIFF page 8 pixels wide of Strips JPEG strips 8 rows high, each a
// whole JPEG file whose JFIF segment gives strip n (30 + 10 n) x (35 + 10 n)
// dots an inch; the page's own tags give 150 x 150.
std::string JPEGStripsTIFF(const TTempDir& Dir, int Strips) {
  std::vector<std::string> jpegs;
  for (int n = 0; n < Strips; ++n) {
    const std::string path = (Dir / ("strip" + std::to_string(n) + ".jpg")).string();
    RunOk(Shell({kConvert, "-size 8x8", "xc:gray" + std::to_string(20 + 15 * n), "-units PixelsPerInch -density",
                 std::to_string(30 + 10 * n) + "x" + std::to_string(35 + 10 * n), ShellQuote(path)}));
    jpegs.push_back(ReadFileBytes(path));
  }
  const auto le32 = [](uint32_t V) {
    return std::string{static_cast<char>(V), static_cast<char>(V >> 8), static_cast<char>(V >> 16),
                       static_cast<char>(V >> 24)};
  };
  constexpr uint16_t kEntries = 12;
  const auto count = static_cast<uint32_t>(Strips);
  const uint32_t offsetsAt = TIFFDataOffset(kEntries), countsAt = offsetsAt + 4 * count;
  const uint32_t resolutionAt = countsAt + 4 * count;
  std::string offsets, counts, data;
  for (const std::string& jpeg : jpegs) {
    offsets += le32(resolutionAt + 8 + static_cast<uint32_t>(data.size()));
    counts += le32(static_cast<uint32_t>(jpeg.size()));
    data += jpeg;
  }
  const bool inField = Strips == 1;
  const std::string entries =
      TIFFEntry(256, 3, 1, 8) + TIFFEntry(257, 3, 1, 8 * count) + TIFFEntry(258, 3, 1, 8) + TIFFEntry(259, 3, 1, 7) +
      TIFFEntry(262, 3, 1, 1) + TIFFEntry(273, 4, count, inField ? folio::LoadLE32(offsets.data()) : offsetsAt) +
      TIFFEntry(277, 3, 1, 1) + TIFFEntry(278, 3, 1, 8) +
      TIFFEntry(279, 4, count, inField ? folio::LoadLE32(counts.data()) : countsAt) +
      TIFFEntry(282, 5, 1, resolutionAt) + TIFFEntry(283, 5, 1, resolutionAt) + TIFFEntry(296, 3, 1, 2);
  return TIFFWith(entries, kEntries) + offsets + counts + le32(150) + le32(1) + data;
}

TEST(TIFFImages, JPEGStripsPlacedAsJPEGFilesGiveTheKindAndResolutionOfTheLast) {
  REQUIRE_TOOL(std::string(kConvert));
  REQUIRE_TOOL("pdfimages");
  // Up to four strips each go through the JPEG path, which sets the kind
  // and the resolution from the strip's own markers: the last strip's stay.
  // Five strips are inline images: the kind and the page's resolution stay.
  const struct {
    int Strips;
    TPDFImageType Kind;
    int32_t DPIUnits, HorizontalDPI, VerticalDPI;
  } cases[] = {
      {1, TPDFImageType::itJPEG, 2, 30, 35},
      {2, TPDFImageType::itJPEG, 2, 40, 45},
      {4, TPDFImageType::itJPEG, 2, 60, 65},
      {5, TPDFImageType::itUnknown, 2, 150, 150},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    const std::string path = (dir / "strips.tif").string();
    folio::test::WriteFileBytes(path, JPEGStripsTIFF(dir, c.Strips));
    TPageDoc d;
    const TPlaced placed = Place(d, dir, path);
    ASSERT_NE(placed.Image, nullptr) << c.Strips;
    EXPECT_EQ(placed.Image->ImageType(), c.Kind) << c.Strips;
    EXPECT_EQ(placed.Image->DPIUnits(), c.DPIUnits) << c.Strips;
    EXPECT_EQ(placed.Image->HorizontalDPI(), c.HorizontalDPI) << c.Strips;
    EXPECT_EQ(placed.Image->VerticalDPI(), c.VerticalDPI) << c.Strips;
    // The page's size, drawn as one JPEG image a strip.
    EXPECT_EQ(placed.Image->Width(), 8) << c.Strips;
    EXPECT_EQ(placed.Image->Height(), 8 * c.Strips) << c.Strips;
    EXPECT_EQ(Entry(*placed.Image, "Subtype"), c.Strips == 1 ? "/Image" : "/Form") << c.Strips;
    const std::vector<TListed> listed = ListImages(placed.Pdf);
    EXPECT_EQ(listed.size(), static_cast<size_t>(c.Strips)) << c.Strips;
    for (const TListed& strip : listed) EXPECT_EQ(strip.Enc, "jpeg") << c.Strips;
    // Strip n in its band of rows, top down: gray (20 + 15 n) per cent.
    const std::string rendered = MutoolRGB(placed.Pdf, dir);
    ASSERT_EQ(rendered.size(), static_cast<size_t>(8 * 8 * c.Strips * 3)) << c.Strips;
    for (int n = 0; n < c.Strips; ++n) {
      const auto level = static_cast<uint8_t>(rendered[static_cast<size_t>((8 * n + 4) * 8 + 4) * 3]);
      EXPECT_NEAR(level, 255 * (20 + 15 * n) / 100.0, 4) << c.Strips << " strips, strip " << n;
    }
  }
}

// ------------------------------------------------------------ hostile

// Where the values of the unused entries of a page's directory stand.
enum class TUnusedValues {
  WholeFile,     // from offset 0, as many as the file holds bytes
  PastTheEnd,    // from offset 0, a count of 2^32 - 1
  OwnDirectory,  // the directory's own bytes
};

// A little-endian TIFF file of Pages chained pages, page p a 16 x 16 gray
// picture of its own, whose directories hold Extra entries of the tag
// Unused (bytes, placed as Values say) after their nine own: entries no page
// uses, naming the file's bytes again and again. Blanks pad the file to
// Size bytes before the pictures.
std::string TIFFWithUnusedEntries(int Pages, uint16_t Unused, TUnusedValues Values, int Extra, uint32_t Size) {
  constexpr uint32_t kSide = 16, kPixels = kSide * kSide;
  const auto count = static_cast<uint16_t>(9 + Extra);
  const uint32_t directorySize = 2 + 12 * uint32_t{count} + 4;
  const uint32_t pixelsAt = Size - kPixels * static_cast<uint32_t>(Pages);
  std::string file = "II" + folio::test::LE16(42) + folio::test::LE32(8);
  for (int p = 0; p < Pages; ++p) {
    const uint32_t at = 8 + directorySize * static_cast<uint32_t>(p);
    std::string entries = TIFFEntry(256, 3, 1, kSide) + TIFFEntry(257, 3, 1, kSide) + TIFFEntry(258, 3, 1, 8) +
                          TIFFEntry(259, 3, 1, 1) + TIFFEntry(262, 3, 1, 1) +
                          TIFFEntry(273, 4, 1, pixelsAt + kPixels * static_cast<uint32_t>(p)) +
                          TIFFEntry(277, 3, 1, 1) + TIFFEntry(278, 3, 1, kSide) + TIFFEntry(279, 4, 1, kPixels);
    const uint32_t values = Values == TUnusedValues::OwnDirectory ? directorySize : Size;
    for (int i = 0; i < Extra; ++i)
      entries += TIFFEntry(Unused, 1, Values == TUnusedValues::PastTheEnd ? 0xFFFFFFFF : values,
                           Values == TUnusedValues::OwnDirectory ? at : 0);
    const uint32_t next = p + 1 < Pages ? at + directorySize : 0;
    file += folio::test::LE16(count) + entries + folio::test::LE32(next);
  }
  file.resize(pixelsAt, ' ');
  for (int p = 0; p < Pages; ++p)
    for (uint32_t i = 0; i < kPixels; ++i) file.push_back(static_cast<char>((i % kSide) * 12 + i / kSide + 40 * p));
  return file;
}

// A page's directory that holds thousands of entries of tags no page uses,
// each naming up to the whole file, is read in what the file holds: only
// the values of the tags a page uses are read (reading every value of
// 4,000 entries of a 4 MB file would read 16 billion, each time the file is
// opened). Every page is counted as tiffinfo counts the directories (which
// takes up to 4,096 entries) and placed as ImageMagick decodes it.
TEST(TIFFImages, EntriesNoPageUsesCostNoReading) {
  REQUIRE_TOOL(std::string(kConvert));
  REQUIRE_TOOL("tiffinfo");
  REQUIRE_TOOL("mutool");
  TTempDir dir;
  struct TCase {
    const char* Name;
    int Pages;
    uint16_t Unused;
    TUnusedValues Values;
    int Extra;
  };
  const TCase cases[] = {
      {"XMP packets naming the whole file", 1, 700, TUnusedValues::WholeFile, 4000},
      {"private tags whose counts run past the end", 1, 65000, TUnusedValues::PastTheEnd, 4000},
      {"XMP packets naming their own directory", 1, 700, TUnusedValues::OwnDirectory, 4000},
      {"a chain of three pages naming the whole file", 3, 65000, TUnusedValues::WholeFile, 2000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = (dir / "unused.tif").string();
    folio::test::WriteFileBytes(path, TIFFWithUnusedEntries(c.Pages, c.Unused, c.Values, c.Extra, 4000000));
    const std::string listed = RunCommand(Shell({"tiffinfo", ShellQuote(path), "2>/dev/null"})).Output;
    int directories = 0;
    for (size_t at = listed.find("TIFF Directory at offset"); at != std::string::npos;
         at = listed.find("TIFF Directory at offset", at + 1))
      ++directories;
    ASSERT_EQ(directories, c.Pages);
    folio::TMemoryStream stream(ReadFileBytes(path));
    EXPECT_EQ(GetImageStreamPageCount(stream), c.Pages);
    for (int page = 0; page < c.Pages; ++page) {
      TPageDoc d;
      const TPlaced placed = Place(d, dir, path, c.Pages > 1 ? page + 1 : 0);
      ASSERT_NE(placed.Image, nullptr) << page;
      const std::string frame = path + "[" + std::to_string(page) + "]";
      EXPECT_TRUE(MutoolRGB(placed.Pdf, dir) == SourceRGB(frame)) << page;
    }
  }
}

TEST(HostileImages, GiveFalseOrABoundedImage) {
  const std::string rows = FlateCompressString(std::string(16, '\0'));
  const std::string tiffPage = TIFFEntry(256, 4, 1, 4) + TIFFEntry(257, 4, 1, 4) + TIFFEntry(258, 3, 1, 8) +
                               TIFFEntry(259, 3, 1, 1) + TIFFEntry(262, 3, 1, 1);
  struct TCase {
    const char* Name;
    std::string Data;
  };
  const std::vector<TCase> cases = {
      {"PNG 2^31 square", kPNGSignature + IHDR(0x80000000u, 0x80000000u, 8, 0) + Chunk("IDAT", rows)},
      {"PNG past the cap", kPNGSignature + IHDR(0x7FFFFFFF, 0x7FFFFFFF, 8, 6) + Chunk("IDAT", rows)},
      {"PNG truncated zlib", kPNGSignature + IHDR(4, 4, 8, 6) + Chunk("IDAT", rows.substr(0, 5))},
      {"PNG palette indexes without a palette", kPNGSignature + IHDR(2, 2, 8, 3) + Chunk("IDAT", rows)},
      {"PNG bad filters", kPNGSignature + IHDR(2, 2, 8, 6) +
                              Chunk("IDAT", FlateCompressString(std::string("\x07\x01\x02\x03\x04\x05\x06\x07\x08"
                                                                            "\xFE\x01\x02\x03\x04\x05\x06\x07\x08",
                                                                            18)))},
      {"GIF huge screen", std::string("GIF89a\xFF\xFF\xFF\xFF\x00\x00\x00", 13) +
                              std::string("\x2C\0\0\0\0\x01\0\x01\0\x00\x02\x02\x44\x01\x00;", 16)},
      {"GIF code size 12", std::string("GIF89a\x04\x00\x04\x00\x00\x00\x00", 13) +
                               std::string("\x2C\0\0\0\0\x04\0\x04\0\x00\x0C\x02\xFF\xFF\x00;", 16)},
      {"GIF codes past the table", std::string("GIF89a\x04\x00\x04\x00\x00\x00\x00", 13) +
                                       std::string("\x2C\0\0\0\0\xFF\xFF\xFF\xFF\x00\x02\x03\xFF\xFF\xFF\x00;", 18)},
      {"TIFF cyclic", TIFFWith(tiffPage + TIFFEntry(273, 4, 1, 0) + TIFFEntry(279, 4, 1, 16), 7, 8)},
      {"TIFF strips past the file",
       TIFFWith(tiffPage + TIFFEntry(273, 4, 1, 0x7FFFFFF0) + TIFFEntry(279, 4, 1, 0xFFFFFFFF), 7)},
      {"TIFF 2^32 strips", TIFFWith(tiffPage + TIFFEntry(273, 4, 0xFFFFFFFF, 8) + TIFFEntry(279, 4, 0xFFFFFFFF, 8), 7)},
      {"TIFF types outside 1-12",
       TIFFWith(TIFFEntry(256, 13, 1, 4) + TIFFEntry(257, 0, 1, 4) + TIFFEntry(273, 99, 1, 8) + TIFFEntry(262, 3, 1, 1),
                4)},
      {"TIFF PackBits tiles one pixel wide",
       TIFFWith(TIFFEntry(256, 4, 1, 0x7FFFFFFF) + TIFFEntry(257, 4, 1, 1) + TIFFEntry(258, 3, 1, 8) +
                    TIFFEntry(259, 3, 1, 32773) + TIFFEntry(262, 3, 1, 1) + TIFFEntry(322, 4, 1, 1) +
                    TIFFEntry(323, 4, 1, 1) + TIFFEntry(324, 4, 1, 0) + TIFFEntry(325, 4, 1, 8),
                9)},
      {"TIFF huge tiles with extra samples",
       TIFFWith(TIFFEntry(256, 4, 1, 4) + TIFFEntry(257, 4, 1, 4) + TIFFEntry(258, 3, 1, 8) + TIFFEntry(259, 3, 1, 5) +
                    TIFFEntry(262, 3, 1, 2) + TIFFEntry(277, 3, 1, 4) + TIFFEntry(322, 4, 1, 0x7FFFFFFF) +
                    TIFFEntry(323, 4, 1, 0x7FFFFFFF) + TIFFEntry(324, 4, 1, 0) + TIFFEntry(325, 4, 1, 8),
                10)},
      {"BMP huge", MakeBMP(8, GrayRamp(), "ab").replace(18, 8, std::string("\xFF\xFF\xFF\x7F\xFF\xFF\xFF\x7F", 8))},
      {"BMP negative width", MakeBMP(8, GrayRamp(), "ab").replace(18, 4, std::string("\xFE\xFF\xFF\xFF", 4))},
      {"BMP palette count 2^31", MakeBMP(8, GrayRamp(), "ab").replace(46, 4, std::string("\0\0\0\x80", 4))},
      {"BMP RLE past the row",
       MakeBMP(8, GrayRamp(), std::string("\xFF\x07\x00\x05\x01\x02\x03\x04\x05\x00\x00\x02\xFF\xFF\x00\x01", 16))
           .replace(30, 4, std::string("\x01\0\0\0", 4))},
  };
  for (const TCase& c : cases) {
    TPageDoc d;
    d.Blank();
    folio::TMemoryStream stream(c.Data);
    TPDFImage* image = d.Doc.NewImageFromStream(stream, 0, 1);
    if (!image) continue;
    // What is built is small and its samples are what its size says.
    EXPECT_LE(static_cast<int64_t>(image->Width()) * image->Height(), 64 * 1024) << c.Name;
    EXPECT_GT(image->Width(), 0) << c.Name;
  }
  // An Indexed space needs a palette: no image without one.
  TPageDoc d;
  d.Blank();
  folio::TMemoryStream noPalette(kPNGSignature + IHDR(2, 2, 8, 3) + Chunk("IDAT", rows));
  EXPECT_EQ(d.Doc.NewImageFromStream(noPalette, 0, 0), nullptr);
}

// ------------------------------------------------- 16-bit, Lab, YCbCr

// The samples of image object Object as qpdf decodes them.
std::string FilteredStreamData(const std::string& Pdf, const std::string& Object) {
  return RunCommand(Shell({"qpdf --show-object=" + Object, "--filtered-stream-data", ShellQuote(Pdf)})).Output;
}

TEST(PlacedTIFF, SixteenBitSamplesStaySixteenBitsBigEndian) {
  REQUIRE_TOOL(std::string(kConvert));
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfimages");
  TTempDir dir;
  const std::string picture = MakePicture(dir);
  struct TCase {
    const char* Name;
    const char* Options;  // of convert
    const char* Layout;   // of ImageMagick's raw decode
    const char* Color;    // pdfimages' colour
  };
  for (const TCase& c :
       {TCase{"little-endian RGB", "-depth 16 -endian LSB -compress none", "rgb", kRGB},
        TCase{"little-endian RGBA Deflate", "-alpha set -depth 16 -endian LSB -compress zip", "rgb", kRGB},
        TCase{"big-endian RGBA LZW", "-alpha set -depth 16 -endian MSB -compress lzw", "rgb", kRGB},
        TCase{"big-endian PackBits", "-depth 16 -endian MSB -compress rle", "rgb", kRGB},
        TCase{"little-endian gray", "-colorspace gray -depth 16 -endian LSB -compress none", "gray", kGray},
        TCase{"little-endian CMYK", "-colorspace CMYK -depth 16 -endian LSB -compress none", "cmyk", "cmyk"}}) {
    const std::string path = (dir / "sixteen.tif").string();
    RunOk(Shell({kConvert, ShellQuote(picture), c.Options, ShellQuote(path)}));
    TPageDoc d;
    const TPlaced placed = Place(d, dir, path, 0, 1);
    ASSERT_NE(placed.Image, nullptr) << c.Name;
    EXPECT_TRUE(placed.Image->Contains16Bit()) << c.Name;
    const std::vector<TListed> listed = ListImages(placed.Pdf);
    ASSERT_EQ(listed.size(), 1u) << c.Name;
    EXPECT_EQ(listed[0].Bpc, "16") << c.Name;
    EXPECT_EQ(listed[0].Color, c.Color) << c.Name;
    const std::string expected = RunCommand(Shell({kConvert, ShellQuote(path), "-alpha off -depth 16 -endian MSB",
                                                   std::string(c.Layout) + ":-"}))
                                     .Output;
    ASSERT_EQ(expected.size(), 97u * 61u * 2u * (std::string(c.Layout) == "rgb" ? 3 : c.Layout[0] == 'g' ? 1 : 4));
    EXPECT_TRUE(FilteredStreamData(placed.Pdf, listed[0].Object) == expected) << c.Name;
  }
}

TEST(PlacedTIFF, CIELabPagesBecomeRGB) {
  REQUIRE_TOOL(std::string(kConvert));
  REQUIRE_TOOL("mutool");
  TTempDir dir;
  const std::string path = (dir / "lab.tif").string();
  // ImageMagick writes 8-bit L*a*b* under the D65 white it names.
  RunOk(Shell({kConvert, ShellQuote(MakePicture(dir)), "-colorspace Lab -compress lzw", ShellQuote(path)}));
  TPageDoc d;
  const TPlaced placed = Place(d, dir, path);
  ASSERT_NE(placed.Image, nullptr);
  EXPECT_EQ(Entry(*placed.Image, "ColorSpace"), "/DeviceRGB");
  // 8-bit L*a*b* and the two readers' rounding leave a small difference.
  EXPECT_LT(MeanAbsoluteError(MutoolRGB(placed.Pdf, dir), SourceRGB(path)), 2.0);
}

TEST(TIFFLab, NeutralsAreGrayUnderEitherWhite) {
  struct TCase {
    uint8_t L;
    uint8_t Gray;  // sRGB of L* = L x 100 / 255 with a* = b* = 0
  };
  for (const auto& [x, y] : {std::pair{0.3127, 0.329}, std::pair{0.0, 0.0}, std::pair{0.3457, 0.3585}}) {
    const TLabConverter lab(x, y);
    for (const TCase& c : {TCase{0, 0}, TCase{255, 255}, TCase{128, 119}, TCase{64, 60}}) {
      uint8_t bgr[3] = {};
      lab.ToBGR(c.L, 0, 0, bgr);
      EXPECT_EQ(bgr[0], c.Gray) << int(c.L) << " white " << x;
      EXPECT_EQ(bgr[1], c.Gray) << int(c.L) << " white " << x;
      EXPECT_EQ(bgr[2], c.Gray) << int(c.L) << " white " << x;
    }
  }
}

// An uncompressed little-endian YCbCr TIFF of the 8-bit RGB samples Rgb
// (Width x Height), chroma subsampled SubX x SubY (full-range JPEG
// coefficients, chroma averaged over the block's pixels), in strips of
// RowsPerStrip rows.
std::string SubsampledYCbCrTIFF(const std::string& Rgb, int Width, int Height, int SubX, int SubY, int RowsPerStrip) {
  const auto at = [&](int X, int Y, int Channel) {
    return static_cast<double>(static_cast<uint8_t>(Rgb[3 * (static_cast<size_t>(Y) * Width + X) + Channel]));
  };
  const auto byte = [](double V) { return static_cast<char>(std::clamp(std::lround(V), 0L, 255L)); };
  std::vector<std::string> strips;
  for (int top = 0; top < Height; top += RowsPerStrip) {
    std::string strip;
    for (int by = top; by < std::min(top + RowsPerStrip, Height); by += SubY)
      for (int bx = 0; bx < Width; bx += SubX) {
        double cb = 0, cr = 0;
        int inside = 0;
        for (int dy = 0; dy < SubY; ++dy)
          for (int dx = 0; dx < SubX; ++dx) {
            // Luma of pixels past the edges repeats the last row and column.
            const int x = std::min(bx + dx, Width - 1), y = std::min(by + dy, Height - 1);
            const double r = at(x, y, 0), g = at(x, y, 1), b = at(x, y, 2);
            strip += byte(0.299 * r + 0.587 * g + 0.114 * b);
            if (bx + dx < Width && by + dy < Height) {
              cb += 128 - 0.168736 * r - 0.331264 * g + 0.5 * b;
              cr += 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
              ++inside;
            }
          }
        strip += byte(cb / inside);
        strip += byte(cr / inside);
      }
    strips.push_back(strip);
  }
  auto le16 = [](uint32_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  auto le32 = [&](uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  const uint16_t count = 11;
  const uint32_t extra = 8 + 2 + 12 * count + 4;  // BitsPerSample, then the strip tables, then the strips
  const auto n = static_cast<uint32_t>(strips.size());
  const uint32_t offsetsAt = extra + 6, countsAt = offsetsAt + 4 * n, dataAt = countsAt + 4 * n;
  std::string offsets, counts, data;
  for (const std::string& strip : strips) {
    offsets += le32(dataAt + static_cast<uint32_t>(data.size()));
    counts += le32(static_cast<uint32_t>(strip.size()));
    data += strip;
  }
  const std::string entries =
      TIFFEntry(256, 4, 1, static_cast<uint32_t>(Width)) + TIFFEntry(257, 4, 1, static_cast<uint32_t>(Height)) +
      TIFFEntry(258, 3, 3, extra) + TIFFEntry(259, 3, 1, 1) + TIFFEntry(262, 3, 1, 6) +
      TIFFEntry(273, 4, n, n == 1 ? dataAt : offsetsAt) + TIFFEntry(277, 3, 1, 3) +
      TIFFEntry(278, 4, 1, static_cast<uint32_t>(RowsPerStrip)) +
      TIFFEntry(279, 4, n, n == 1 ? static_cast<uint32_t>(strips[0].size()) : countsAt) + TIFFEntry(284, 3, 1, 1) +
      TIFFEntry(530, 3, 2, static_cast<uint32_t>(SubX) | static_cast<uint32_t>(SubY) << 16);
  return TIFFWith(entries, count) + le16(8) + le16(8) + le16(8) + offsets + counts + data;
}

TEST(PlacedTIFF, SubsampledYCbCrPagesBecomeRGB) {
  REQUIRE_TOOL(std::string(kConvert));
  REQUIRE_TOOL("mutool");
  REQUIRE_TOOL("tiffinfo");
  REQUIRE_TOOL("tiff2rgba");
  TTempDir dir;
  const std::string picture = MakePicture(dir);
  struct TCase {
    int SubX, SubY, RowsPerStrip;
    int Width, Height;
  };
  for (const TCase& c : {TCase{2, 1, 61, 97, 61}, TCase{2, 2, 61, 97, 61}, TCase{2, 2, 8, 97, 61},
                         TCase{4, 2, 16, 97, 61}, TCase{1, 1, 61, 97, 61},
                         // libtiff misplaces the chroma of 4 x 4 blocks cut by the right edge: whole blocks.
                         TCase{4, 4, 12, 96, 60}}) {
    const std::string name =
        std::to_string(c.SubX) + "x" + std::to_string(c.SubY) + " in strips of " + std::to_string(c.RowsPerStrip);
    const std::string path = (dir / "ycbcr.tif").string();
    const std::string size = std::to_string(c.Width) + "x" + std::to_string(c.Height);
    const std::string rgb =
        RunCommand(Shell({kConvert, ShellQuote(picture), "-crop", size + "+0+0 -depth 8 rgb:-"})).Output;
    folio::test::WriteFileBytes(path, SubsampledYCbCrTIFF(rgb, c.Width, c.Height, c.SubX, c.SubY, c.RowsPerStrip));
    // libtiff reads the file as made, and converts it to RGB (ImageMagick
    // misreads subsampled chroma).
    const std::string info = RunOk(Shell({"tiffinfo", ShellQuote(path)}));
    const std::string converted = (dir / "ycbcr-rgba.tif").string();
    RunOk(Shell({"tiff2rgba", ShellQuote(path), ShellQuote(converted)}));
    EXPECT_NE(info.find("YCbCr Subsampling: " + std::to_string(c.SubX) + ", " + std::to_string(c.SubY)),
              std::string::npos)
        << info;
    TPageDoc d;
    const TPlaced placed = Place(d, dir, path);
    ASSERT_NE(placed.Image, nullptr) << name;
    EXPECT_EQ(Entry(*placed.Image, "ColorSpace"), "/DeviceRGB") << name;
    // libtiff rounds a few samples the other way.
    const std::string rendered = MutoolRGB(placed.Pdf, dir), expected = SourceRGB(converted);
    EXPECT_LT(MeanAbsoluteError(rendered, expected), 0.01) << name;
    ASSERT_EQ(rendered.size(), expected.size());
    int largest = 0;
    for (size_t i = 0; i < rendered.size(); ++i)
      largest = std::max(largest, std::abs(static_cast<uint8_t>(rendered[i]) - static_cast<uint8_t>(expected[i])));
    EXPECT_LE(largest, 1) << name;
  }
}

TEST(PlacedTIFF, SixteenBitPaletteIndexesBecomeRGB) {
  REQUIRE_TOOL(std::string(kConvert));
  // Three pixels of indexes 0, 300 and 65535 under a full map of 65536
  // entries; an Indexed colour space takes no 16-bit indexes.
  const uint32_t entries = 65536;
  std::string map(3 * entries * 2, '\0');
  const auto set = [&](uint32_t Index, uint16_t Red, uint16_t Green, uint16_t Blue) {
    for (const auto& [channel, value] : {std::pair{0u, Red}, std::pair{1u, Green}, std::pair{2u, Blue}}) {
      map[2 * (channel * entries + Index)] = static_cast<char>(value & 0xFF);
      map[2 * (channel * entries + Index) + 1] = static_cast<char>(value >> 8);
    }
  };
  set(0, 0xFFFF, 0, 0);
  set(300, 0x1234, 0x8000, 0xC0FF);
  set(65535, 0, 0x0100, 0xFF00);
  const uint16_t count = 10;
  const uint32_t mapAt = 8 + 2 + 12 * count + 4, pixelsAt = mapAt + static_cast<uint32_t>(map.size());
  const std::string pixels("\x00\x00\x2C\x01\xFF\xFF", 6);
  const std::string file =
      TIFFWith(TIFFEntry(256, 4, 1, 3) + TIFFEntry(257, 4, 1, 1) + TIFFEntry(258, 3, 1, 16) + TIFFEntry(259, 3, 1, 1) +
                   TIFFEntry(262, 3, 1, 3) + TIFFEntry(273, 4, 1, pixelsAt) + TIFFEntry(277, 3, 1, 1) +
                   TIFFEntry(278, 4, 1, 1) + TIFFEntry(279, 4, 1, 6) + TIFFEntry(320, 3, 3 * entries, mapAt),
               count) +
      map + pixels;
  TTempDir dir;
  const std::string path = (dir / "palette16.tif").string();
  folio::test::WriteFileBytes(path, file);
  TPageDoc d;
  d.Blank();
  folio::TMemoryStream stream(file);
  const TPDFImage* image = d.Doc.NewImageFromStream(stream, 0, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Entry(*image, "ColorSpace"), "/DeviceRGB");
  EXPECT_EQ(Entry(*image, "BitsPerComponent"), "8");
  const std::string samples = dynamic_cast<TPDFStream*>(image->IndRef()->Obj())->Stream();
  // The map's high bytes, as of 8-bit palettes; ImageMagick rounds v x 255 / 65535.
  EXPECT_EQ(samples, std::string("\xFF\x00\x00\x12\x80\xC0\x00\x01\xFF", 9));
  const std::string decoded = SourceRGB(path);
  ASSERT_EQ(decoded.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i)
    EXPECT_LE(std::abs(static_cast<uint8_t>(samples[i]) - static_cast<uint8_t>(decoded[i])), 1) << i;
}

}  // namespace
}  // namespace folio::pdf::test
// --------------------------------------------------- hand-made BMP files

namespace folio::pdf::test {
namespace {

using folio::test::LE16;
using folio::test::LE32;

// A BMP file with a 40-byte information header: Table (colours or masks)
// and Pixels as given; a negative Height stores the rows top down.
std::string BMPFile(int32_t Width, int32_t Height, int Bits, uint32_t Compression, uint32_t ColorsUsed,
                    const std::string& Table, const std::string& Pixels) {
  const std::string info = LE32(40) + LE32(static_cast<uint32_t>(Width)) + LE32(static_cast<uint32_t>(Height)) +
                           LE16(1) + LE16(static_cast<uint32_t>(Bits)) + LE32(Compression) +
                           LE32(static_cast<uint32_t>(Pixels.size())) + LE32(2835) + LE32(2835) + LE32(ColorsUsed) +
                           LE32(0);
  const auto offset = static_cast<uint32_t>(14 + info.size() + Table.size());
  return "BM" + LE32(offset + static_cast<uint32_t>(Pixels.size())) + LE32(0) + LE32(offset) + info + Table + Pixels;
}

// One row of 4-bit indexes in RLE4: runs of one colour or of two
// alternating colours become encoded runs, the rest literal runs (three or
// more pixels; shorter ones encoded runs of one or two).
std::string RunLength4Row(const std::vector<uint8_t>& Row) {
  std::string out;
  const size_t n = Row.size();
  // The pixels from At that repeat the pattern Row[At], Row[At + 1], ...
  const auto alternating = [&](size_t At) {
    size_t length = 1;
    while (At + length < n && length < 255 && Row[At + length] == Row[At + length % 2]) ++length;
    return length;
  };
  std::vector<uint8_t> literal;
  const auto flushLiteral = [&] {
    for (size_t start = 0; start < literal.size();) {
      const size_t count = std::min<size_t>(literal.size() - start, 254);
      if (count < 3) {
        // Runs of one pixel: the count 1 and the colour.
        for (size_t i = 0; i < count; ++i) out += std::string{1, static_cast<char>(literal[start + i] * 0x11)};
      } else {
        std::string packed;
        for (size_t i = 0; i < count; i += 2)
          packed += static_cast<char>(literal[start + i] << 4 | (i + 1 < count ? literal[start + i + 1] : 0));
        if (packed.size() % 2) packed += '\0';
        out += std::string{0, static_cast<char>(count)} + packed;
      }
      start += count;
    }
    literal.clear();
  };
  for (size_t i = 0; i < n;) {
    const size_t length = alternating(i);
    if (length >= 4) {
      flushLiteral();
      out += std::string{static_cast<char>(length), static_cast<char>(Row[i] << 4 | (i + 1 < n ? Row[i + 1] : Row[i]))};
      i += length;
    } else {
      literal.push_back(Row[i++]);
    }
  }
  flushLiteral();
  return out + std::string("\0\0", 2);
}

TEST(PlacedBMP, TopDownBitFieldsAndRunLength4AsImageMagickDecodes) {
  REQUIRE_TOOL(std::string(kConvert));
  REQUIRE_TOOL("mutool");
  TTempDir dir;
  const std::string picture = MakePicture(dir);
  const std::string rgb = DecodedSamples(picture, "rgb");
  const int w = 97, h = 61;
  const auto pixel = [&](int X, int Y, int Channel) { return static_cast<uint8_t>(rgb[3 * (Y * w + X) + Channel]); };

  // 24-bit rows top down.
  std::string topDown;
  for (int y = 0; y < h; ++y) {
    std::string row;
    for (int x = 0; x < w; ++x)
      row += std::string{static_cast<char>(pixel(x, y, 2)), static_cast<char>(pixel(x, y, 1)),
                         static_cast<char>(pixel(x, y, 0))};
    row.resize((row.size() + 3) / 4 * 4, '\0');
    topDown += row;
  }
  // 16-bit 5-6-5 bit fields, bottom up.
  std::string fields;
  for (int y = h - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < w; ++x)
      row +=
          LE16(static_cast<uint32_t>((pixel(x, y, 0) >> 3) << 11 | (pixel(x, y, 1) >> 2) << 5 | pixel(x, y, 2) >> 3));
    row.resize((row.size() + 3) / 4 * 4, '\0');
    fields += row;
  }
  // RLE4 of the indexes of ImageMagick's 16-colour BMP.
  const std::string four = (dir / "four.bmp").string();
  RunOk(Shell({kConvert, ShellQuote(picture), "-colors 16 -depth 4 BMP3:" + ShellQuote(four)}));
  const std::string source = ReadFileBytes(four);
  ASSERT_EQ(folio::LoadLE16(source.data() + 28), 4);
  const uint32_t colours = folio::LoadLE32(source.data() + 46);
  const std::string table = source.substr(54, 4 * (colours == 0 ? 16 : colours));
  const size_t stride = (w * 4 + 31) / 32 * 4;
  std::string runs;
  for (int y = 0; y < h; ++y) {  // stored bottom up, like the runs
    std::vector<uint8_t> row;
    const char* in = source.data() + folio::LoadLE32(source.data() + 10) + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w; ++x) row.push_back(static_cast<uint8_t>(in[x / 2]) >> (x % 2 ? 0 : 4) & 0x0F);
    runs += RunLength4Row(row);
  }
  runs += std::string("\0\1", 2);

  struct TCase {
    const char* Name;
    std::string File;
  };
  const TCase cases[] = {
      {"top-down", BMPFile(w, -h, 24, 0, 0, "", topDown)},
      {"5-6-5 bit fields", BMPFile(w, h, 16, 3, 0, LE32(0xF800) + LE32(0x07E0) + LE32(0x001F), fields)},
      {"RLE4", BMPFile(w, h, 4, 2, colours, table, runs)},
  };
  for (const TCase& c : cases) {
    const std::string path = (dir / "case.bmp").string();
    folio::test::WriteFileBytes(path, c.File);
    if (std::string(c.Name) == "RLE4") {  // the runs hold the source's pixels
      EXPECT_TRUE(SourceRGB(path) == SourceRGB(four)) << "ImageMagick reads the runs otherwise";
    }
    TPageDoc d;
    const TPlaced placed = Place(d, dir, path);
    ASSERT_NE(placed.Image, nullptr) << c.Name;
    const std::string rendered = MutoolRGB(placed.Pdf, dir), expected = SourceRGB(path);
    EXPECT_TRUE(rendered == expected) << c.Name << ": mean error " << MeanAbsoluteError(rendered, expected);
  }
}

// ------------------------------------------------- many small IDAT chunks

// The CRC-32 of PNG chunks, so that other readers accept the file.
uint32_t ChunkCRC(std::string_view Bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (char byte : Bytes) {
    crc ^= static_cast<uint8_t>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

TEST(PlacedPNG, ThirtyThousandOneByteIDATChunksJoinAndPassThrough) {
  REQUIRE_TOOL(std::string(kConvert));
  REQUIRE_TOOL("mutool");
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfimages");
  TTempDir dir;
  // Noise compresses to more than 30 000 bytes.
  const std::string original = (dir / "noise.png").string();
  RunOk(Shell({kConvert, "-seed 3 -size 140x90 xc:gray +noise Random PNG24:" + ShellQuote(original)}));
  const std::string png = ReadFileBytes(original);
  const std::string idat = JoinedIDAT(png);
  ASSERT_GT(idat.size(), 30000u);
  // The signature and IHDR, 29 999 chunks of one byte and one of the rest, IEND.
  std::string split = png.substr(0, 8 + 25);
  const auto chunk = [&](std::string_view Data) {
    const std::string typed = "IDAT" + std::string(Data);
    split += BE32(static_cast<uint32_t>(Data.size())) + typed + BE32(ChunkCRC(typed));
  };
  for (size_t i = 0; i < 29999; ++i) chunk(std::string_view(idat).substr(i, 1));
  chunk(std::string_view(idat).substr(29999));
  split += BE32(0) + "IEND" + BE32(ChunkCRC("IEND"));
  const std::string path = (dir / "split.png").string();
  folio::test::WriteFileBytes(path, split);

  TPageDoc d;
  const TPlaced placed = Place(d, dir, path);
  ASSERT_NE(placed.Image, nullptr);
  const std::vector<TListed> listed = ListImages(placed.Pdf);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(RawStreamData(placed.Pdf, listed[0].Object) == idat) << "the joined data did not pass through";
  EXPECT_TRUE(MutoolRGB(placed.Pdf, dir) == SourceRGB(path));
  EXPECT_TRUE(SourceRGB(path) == SourceRGB(original)) << "ImageMagick reads the chunks otherwise";
}

}  // namespace
}  // namespace folio::pdf::test
