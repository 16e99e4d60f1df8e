// The Photoshop reader against ImageMagick: documents that ImageMagick
// writes (or that a test derives from them by rewriting a header field or an
// image resource) decode to ImageMagick's composite.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/pxpsd.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"
#include "tests/imaging/codecs/CodecTestSupport.h"

namespace folio::imaging::test {
namespace {

using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

// A picture with every level in every channel: a plasma.
std::filesystem::path MakePicture(const TTempDir& dir, int width, int height) {
  const std::filesystem::path path = dir / ("pic" + std::to_string(width) + "x" + std::to_string(height) + ".ppm");
  MustRun(kConvert + " -size " + std::to_string(width) + "x" + std::to_string(height) +
          " -seed 11 plasma:fractal -depth 8 " + Q(path));
  return path;
}

std::filesystem::path MakePsd(const TTempDir& dir, const std::string& name, const std::filesystem::path& source,
                              const std::string& options) {
  const std::filesystem::path path = dir / (name + ".psd");
  MustRun(kConvert + " " + Q(source) + " " + options + " " + Q(path));
  return path;
}

// ImageMagick's decode of the composite (or of a layer) in a raw layout
// ("rgb", "gray", "cmyk", "rgba"), with the stored colours of transparent
// pixels (not blended back from white).
std::string MagickRaw(const std::filesystem::path& psd, const std::string& layout, int depth = 8, int image = 0) {
  return ToolBytes(kConvert + " -define psd:alpha-unblend=off " + Q(psd.string() + "[" + std::to_string(image) + "]") +
                   " -depth " + std::to_string(depth) + " -endian MSB " + layout + ":-");
}

// The sections of a document: the 26-byte header, the colour-mode data and
// the image resources (each without its length field), and the rest.
struct TPsdParts {
  std::string Header;
  std::string ColorMode;
  std::string Resources;
  std::string Rest;
};

TPsdParts SplitPsd(const std::string& file) {
  TPsdParts parts;
  parts.Header = file.substr(0, 26);
  size_t at = 26;
  const uint32_t colorMode = LoadBE32(file.data() + at);
  parts.ColorMode = file.substr(at + 4, colorMode);
  at += 4 + colorMode;
  const uint32_t resources = LoadBE32(file.data() + at);
  parts.Resources = file.substr(at + 4, resources);
  parts.Rest = file.substr(at + 4 + resources);
  return parts;
}

std::string BE32Bytes(uint32_t v) {
  std::string b(4, '\0');
  StoreBE32(b.data(), v);
  return b;
}

std::string JoinPsd(const TPsdParts& parts) {
  return parts.Header + BE32Bytes(static_cast<uint32_t>(parts.ColorMode.size())) + parts.ColorMode +
         BE32Bytes(static_cast<uint32_t>(parts.Resources.size())) + parts.Resources + parts.Rest;
}

// One image resource block with an empty name, padded to an even size.
std::string ResourceBlock(int id, const std::string& data) {
  std::string block = "8BIM";
  block += {static_cast<char>(id >> 8), static_cast<char>(id & 0xFF), '\0', '\0'};
  block += BE32Bytes(static_cast<uint32_t>(data.size())) + data;
  if (data.size() % 2) block.push_back('\0');
  return block;
}

void SetMode(std::string& file, int mode) { StoreBE16(file.data() + 24, static_cast<uint16_t>(mode)); }

struct TReadOutcome {
  bool Aborting = false;
  std::vector<int> Reports;
};

TReadOutcome ReadPsd(const std::string& bytes, TPxBitmap* bitmap, TIOParamsVals& params, TPxLayerList* layers,
                     bool loadLayers) {
  TReadOutcome outcome;
  TPxMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TProgressRec progress;
  progress.Aborting = &outcome.Aborting;
  progress.fOnProgress = [&outcome](void*, int percent) { outcome.Reports.push_back(percent); };
  ReadPsdStream(stream, bitmap, params, layers, loadLayers, progress);
  return outcome;
}

// ---------------------------------------------------------------------------

struct TMergedCase {
  const char* Name;
  const char* Options;  // how ImageMagick writes the document
  bool Native;
  TPxPixelFormat Format;  // what the container holds
  const char* Layout;     // ImageMagick's raw layout of the same samples
  int Depth;
  bool InkInverted;  // pxCMYK holds 255 minus ImageMagick's ink
  int Tolerance;
};

TEST(PsdReadTest, MergedImageEqualsImageMagicksComposite) {
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  const auto picture = MakePicture(dir, 37, 23);
  const TMergedCase cases[] = {
      {"rgb8-rle", "-compress RLE", false, px24RGB, "rgb", 8, false, 0},
      {"rgb8-raw", "-compress None", false, px24RGB, "rgb", 8, false, 0},
      {"rgb16-rle", "-depth 16 -compress RLE", true, px48RGB, "rgb", 16, false, 0},
      {"rgb16-raw", "-depth 16 -compress None", true, px48RGB, "rgb", 16, false, 0},
      // The high byte of a 16-bit sample against ImageMagick's rounding.
      {"rgb16-to-24", "-depth 16 -compress RLE", false, px24RGB, "rgb", 8, false, 1},
      {"gray8", "-colorspace Gray -compress RLE", true, px8g, "gray", 8, false, 0},
      {"gray8-to-24", "-colorspace Gray -compress None", false, px24RGB, "rgb", 8, false, 0},
      {"gray16", "-colorspace Gray -depth 16 -compress RLE", true, px16g, "gray", 16, false, 0},
      {"cmyk8", "-colorspace CMYK -compress RLE", true, pxCMYK, "cmyk", 8, true, 0},
      {"cmyk16", "-colorspace CMYK -depth 16 -compress None", true, pxCMYK, "cmyk", 8, true, 1},
  };
  for (const TMergedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto psd = MakePsd(dir, c.Name, picture, c.Options);
    TLoaded loaded;
    LoadFile(loaded, psd, c.Native);
    ASSERT_FALSE(loaded.Aborting);
    TPxBitmap& bitmap = *loaded.io.GetPxBitmap();
    ASSERT_EQ(bitmap.GetPixelFormat(), c.Format);
    ASSERT_EQ(bitmap.GetWidth(), 37);
    ASSERT_EQ(bitmap.GetHeight(), 23);
    std::string expected = MagickRaw(psd, c.Layout, c.Depth);
    if (c.InkInverted) {
      for (char& b : expected) b = static_cast<char>(255 - static_cast<uint8_t>(b));
    }
    EXPECT_LE(MaxDifference(RawSamples(bitmap), expected), c.Tolerance);
    EXPECT_EQ(loaded.io.Params().fFileType, ioPSD);
    EXPECT_EQ(loaded.Reports.back(), 100);
  }
}

// ImageMagick cannot read back the indexed documents it writes; the palette
// picture they are made from is the oracle.
TEST(PsdReadTest, IndexedDocumentsShowTheirPaletteColours) {
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  const auto palette = dir / "palette.png";
  MustRun(kConvert + " " + Q(MakePicture(dir, 37, 23)) + " -colors 60 -type Palette png8:" + Q(palette));
  const std::string expected = ToolBytes(kConvert + " " + Q(palette) + " -depth 8 rgb:-");
  for (const char* compression : {"RLE", "None"}) {
    for (const bool native : {false, true}) {
      SCOPED_TRACE(std::string(compression) + (native ? " native" : ""));
      const auto psd = MakePsd(dir, std::string("pal-") + compression, palette,
                               "-type Palette -compress " + std::string(compression));
      TLoaded loaded;
      LoadFile(loaded, psd, native);
      ASSERT_FALSE(loaded.Aborting);
      TPxBitmap& bitmap = *loaded.io.GetPxBitmap();
      EXPECT_EQ(bitmap.GetPixelFormat(), native ? px8p : px24RGB);
      EXPECT_EQ(CountDifferences(RawSamples(bitmap), expected), 0u);
    }
  }
}

TEST(PsdReadTest, AnExtraChannelIsTheAlphaChannel) {
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  const auto picture = MakePicture(dir, 30, 20);
  for (const char* compression : {"RLE", "None"}) {
    SCOPED_TRACE(compression);
    const auto rgba = MakePsd(dir, std::string("rgba-") + compression, picture,
                              "-alpha set -channel A -fx 'i/w' +channel -compress " + std::string(compression));
    TLoaded loaded;
    LoadFile(loaded, rgba);
    ASSERT_FALSE(loaded.Aborting);
    TPxBitmap& bitmap = *loaded.io.GetPxBitmap();
    const std::string magick = MagickRaw(rgba, "rgba");
    std::string colours;
    for (size_t i = 0; i < magick.size(); i += 4) colours += magick.substr(i, 3);
    EXPECT_EQ(CountDifferences(RawSamples(bitmap), colours), 0u);
    EXPECT_EQ(CountDifferences(AlphaBytes(bitmap), EveryNth(magick, 4, 3)), 0u);
  }
  // Three channels: no alpha channel.
  TLoaded opaque;
  LoadFile(opaque, MakePsd(dir, "rgb", picture, "-compress RLE"));
  EXPECT_FALSE(opaque.io.GetPxBitmap()->HasAlphaChannel() && !opaque.io.GetPxBitmap()->GetAlphaChannel()->GetFull());
}

TEST(PsdReadTest, BitmapModeKeepsTheLastBitsOfEveryRow) {
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  const auto psd = MakePsd(dir, "bits", MakePicture(dir, 10, 6), "-monochrome -depth 1");
  TLoaded loaded;
  LoadFile(loaded, psd);
  ASSERT_FALSE(loaded.Aborting);
  TPxBitmap& bitmap = *loaded.io.GetPxBitmap();
  ASSERT_EQ(bitmap.GetPixelFormat(), px1g);
  const std::string expected = MagickRaw(psd, "gray");
  ASSERT_EQ(expected.size(), 60u);
  EXPECT_EQ(CountDifferences(RawSamples(bitmap), expected), 0u);
}

// Modes ImageMagick reads but does not write: the same stored channels under
// another mode number.
TEST(PsdReadTest, LabDuotoneAndMultichannelDocuments) {
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  const auto picture = MakePicture(dir, 19, 13);
  struct TCase {
    const char* Name;
    const char* Options;
    int Mode;
    TPxPixelFormat Format;
  };
  const TCase cases[] = {
      {"lab8", "-compress RLE", 9, pxCIELab},
      {"lab16", "-depth 16 -compress None", 9, pxCIELab},
      {"duotone8", "-colorspace Gray -compress RLE", 8, px8g},
      {"duotone16", "-colorspace Gray -depth 16 -compress RLE", 8, px16g},
      {"multichannel", "-colorspace Gray -compress None", 7, px8g},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string bytes = ReadFileBytes(MakePsd(dir, c.Name, picture, c.Options));
    SetMode(bytes, c.Mode);
    const auto patched = dir / (std::string(c.Name) + "-mode.psd");
    WriteFileBytes(patched, bytes);
    TLoaded loaded;
    LoadFile(loaded, patched, true);
    ASSERT_FALSE(loaded.Aborting);
    TPxBitmap& bitmap = *loaded.io.GetPxBitmap();
    ASSERT_EQ(bitmap.GetPixelFormat(), c.Format);
    if (c.Format == pxCIELab) {
      // The stored bytes, which ImageMagick keeps as its Lab samples: L, then
      // a and b with 128 added; the container holds a and b signed.
      std::string expected =
          ToolBytes(kConvert + " " + Q(patched.string() + "[0]") + " -set colorspace sRGB -depth 8 rgb:-");
      for (size_t i = 0; i < expected.size(); ++i) {
        if (i % 3 != 0) expected[i] = static_cast<char>(static_cast<uint8_t>(expected[i]) - 128);
      }
      EXPECT_LE(MaxDifference(RawSamples(bitmap), expected), std::string(c.Name) == "lab16" ? 1 : 0);
    } else {
      // ImageMagick refuses multichannel documents: the gray document they
      // were made from holds the same samples.
      const auto gray = dir / (std::string(c.Name) + ".psd");
      EXPECT_EQ(CountDifferences(RawSamples(bitmap), MagickRaw(gray, "gray", c.Format == px16g ? 16 : 8)), 0u);
    }
  }
}

TEST(PsdReadTest, ResolutionAndOtherResources) {
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  const auto psd = MakePsd(dir, "dpi", MakePicture(dir, 8, 8), "-density 72 -units PixelsPerInch -compress RLE");
  TLoaded loaded;
  LoadFile(loaded, psd);
  ASSERT_FALSE(loaded.Aborting);
  EXPECT_EQ(loaded.io.Params().GetDpiX(), 72);
  EXPECT_EQ(loaded.io.Params().GetDpiY(), 72);
  EXPECT_EQ(loaded.io.Params().fBitsPerSample, 8);
  EXPECT_EQ(loaded.io.Params().fSamplesPerPixel, 3);

  // No resolution resource: 96 x 96. An XMP packet and an odd-sized
  // resource before it keep the walk in step.
  TPsdParts parts = SplitPsd(ReadFileBytes(psd));
  parts.Resources = ResourceBlock(1000, "odd") + ResourceBlock(1060, "<x:xmpmeta/>");
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  ASSERT_FALSE(ReadPsd(JoinPsd(parts), &bitmap, params, nullptr, false).Aborting);
  EXPECT_EQ(params.GetDpiX(), 96);
  EXPECT_EQ(params.fXMP_Info, "<x:xmpmeta/>");
}

TEST(PsdReadTest, TransparentIndexAndMissingColourTable) {
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  const auto psd = MakePsd(dir, "pal", MakePicture(dir, 24, 16), "-colors 16 -type Palette -compress RLE");
  const TPsdParts original = SplitPsd(ReadFileBytes(psd));
  ASSERT_EQ(original.ColorMode.size(), 768u);

  TPsdParts transparent = original;
  transparent.Resources += ResourceBlock(1047, std::string("\0\5", 2));
  TIOParamsVals params(nullptr);
  params.IsNativePixelFormat = true;
  TPxBitmap bitmap;
  ASSERT_FALSE(ReadPsd(JoinPsd(transparent), &bitmap, params, nullptr, false).Aborting);
  ASSERT_EQ(bitmap.GetPixelFormat(), px8p);
  ASSERT_TRUE(bitmap.HasAlphaChannel());
  int transparentPixels = 0;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    for (int x = 0; x < bitmap.GetWidth(); ++x) {
      EXPECT_EQ(bitmap.GetPixelAlpha(x, y), bitmap.GetPixelByte(x, y) == 5 ? 0 : 255);
      transparentPixels += bitmap.GetPixelByte(x, y) == 5;
    }
  }
  EXPECT_GT(transparentPixels, 0);

  // Without the 768-byte table the indices read as gray levels.
  TPsdParts untabled = original;
  untabled.ColorMode.clear();
  TIOParamsVals grayParams(nullptr);
  TPxBitmap gray;
  ASSERT_FALSE(ReadPsd(JoinPsd(untabled), &gray, grayParams, nullptr, false).Aborting);
  ASSERT_EQ(gray.GetPixelFormat(), px24RGB);
  TPxBitmap indices;
  TIOParamsVals nativeParams(nullptr);
  nativeParams.IsNativePixelFormat = true;
  ReadPsd(JoinPsd(untabled), &indices, nativeParams, nullptr, false);
  for (int x = 0; x < gray.GetWidth(); ++x) {
    const uint8_t index = indices.GetPixelByte(x, 3);
    EXPECT_EQ(gray.GetPixelRGB(x, 3), (TRGB{index, index, index}));
  }
}

TEST(PsdReadTest, ThumbnailResourceReplacesTheMergedImageWhenAskedFor) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("cjpeg");
  TTempDir dir;
  const auto small = MakePicture(dir, 16, 12);
  const std::string jpeg = ToolBytes("cjpeg -quality 90 " + Q(small));
  TPsdParts parts = SplitPsd(ReadFileBytes(MakePsd(dir, "thumb", MakePicture(dir, 40, 30), "-compress RLE")));
  parts.Resources += ResourceBlock(1036, std::string(28, '\0') + jpeg);
  const std::string document = JoinPsd(parts);
  WriteFileBytes(dir / "thumb.jpg", jpeg);
  const TNetpbm thumbnail = DjpegDecode(dir / "thumb.jpg");

  TIOParamsVals params(nullptr);
  params.SetGetThumbnail(true);
  TPxBitmap bitmap;
  TPxLayerList layers;
  ASSERT_FALSE(ReadPsd(document, &bitmap, params, &layers, false).Aborting);
  ASSERT_EQ(bitmap.GetWidth(), 16);
  EXPECT_EQ(CountDifferences(PixelsAsNetpbm(bitmap), thumbnail.Pixels), 0u);
  EXPECT_TRUE(layers.empty());
  ASSERT_NE(params.EXIF_Bitmap(), nullptr);

  // Not asked for: the merged image is read, and the thumbnail is not.
  TIOParamsVals plain(nullptr);
  TPxBitmap merged;
  ASSERT_FALSE(ReadPsd(document, &merged, plain, nullptr, false).Aborting);
  EXPECT_EQ(merged.GetWidth(), 40);
  EXPECT_EQ(plain.EXIF_Bitmap(), nullptr);
}

// A thumbnail resource whose JPEG claims 18000 x 18000 (972 MB decoded) in
// a document of 200 x 150: the document is read within what a run gives a
// picture, as ImageMagick reads it, and the thumbnail costs it nothing.
TEST(PsdReadTest, AThumbnailClaimingAnySizeNeverCostsTheDocument) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("cjpeg");
  TTempDir dir;
  std::string jpeg = ToolBytes("cjpeg -quality 90 " + Q(MakePicture(dir, 16, 12)));
  bool claimed = false;
  for (const TSegment& segment : ListSegments(jpeg)) {
    if (segment.Code != 0xC0) continue;
    StoreBE16(reinterpret_cast<uint8_t*>(jpeg.data()) + segment.Offset + 5, 18000);
    StoreBE16(reinterpret_cast<uint8_t*>(jpeg.data()) + segment.Offset + 7, 18000);
    claimed = true;
  }
  ASSERT_TRUE(claimed);
  const auto psd = MakePsd(dir, "claim", MakePicture(dir, 200, 150), "-compress RLE");
  TPsdParts parts = SplitPsd(ReadFileBytes(psd));
  parts.Resources += ResourceBlock(1036, std::string(28, '\0') + jpeg);
  const std::string document = JoinPsd(parts);

  const auto allowance = std::make_shared<TLoadAllowance>(int64_t{64} << 20, -1);
  const TLoadAllowanceScope scope(allowance);
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  ASSERT_FALSE(ReadPsd(document, &bitmap, params, nullptr, false).Aborting);
  EXPECT_FALSE(allowance->Refused());
  ASSERT_EQ(bitmap.GetWidth(), 200);
  EXPECT_EQ(RawSamples(bitmap), MagickRaw(psd, "rgb"));
}

TEST(PsdReadTest, LayersAreReadWhenFewOrAskedFor) {
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  const auto composite = MakePicture(dir, 32, 24);
  const auto one = dir / "one.png";
  const auto two = dir / "two.png";
  MustRun(kConvert + " -size 20x10 -seed 2 plasma:fractal -alpha set -channel A -fx 'j/h' +channel -repage +4+6 " +
          Q(one));
  // (ImageMagick cannot read back a layer of one colour that it wrote.)
  MustRun(kConvert + " -size 12x16 -seed 5 plasma:fractal -alpha set -channel A -fx 0.5 +channel -repage +15+2 " +
          Q(two));
  const auto twoLayers = dir / "two-layers.psd";
  MustRun(kConvert + " " + Q(composite) + " " + Q(one) + " " + Q(two) + " -compress RLE " + Q(twoLayers));
  const std::string bytes = ReadFileBytes(twoLayers);

  // Two layers, layers not asked for: the merged image only.
  {
    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    TPxLayerList layers;
    ASSERT_FALSE(ReadPsd(bytes, &bitmap, params, &layers, false).Aborting);
    EXPECT_TRUE(layers.empty());
    EXPECT_EQ(CountDifferences(RawSamples(bitmap), MagickRaw(twoLayers, "rgb")), 0u);
  }
  // Asked for: both layers at their places with their pixels; no merged image.
  {
    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    TPxLayerList layers;
    const TReadOutcome outcome = ReadPsd(bytes, &bitmap, params, &layers, true);
    ASSERT_FALSE(outcome.Aborting);
    EXPECT_TRUE(bitmap.IsEmpty());
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0]->PosX, 4);
    EXPECT_EQ(layers[0]->PosY, 6);
    EXPECT_EQ(layers[1]->PosX, 15);
    EXPECT_EQ(layers[1]->PosY, 2);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      TPxBitmap& layer = *layers[i]->Bitmap;
      const std::string magick = MagickRaw(twoLayers, "rgba", 8, i + 1);
      std::string colours;
      for (size_t k = 0; k < magick.size(); k += 4) colours += magick.substr(k, 3);
      EXPECT_EQ(CountDifferences(RawSamples(layer), colours), 0u);
      EXPECT_EQ(CountDifferences(AlphaBytes(layer), EveryNth(magick, 4, 3)), 0u);
      EXPECT_TRUE(layers[i]->Visible);
      EXPECT_FALSE(layers[i]->IsMask);
    }
    EXPECT_EQ(outcome.Reports.front(), 0);
  }
}

TEST(PsdReadTest, ZipCompressedLayerChannelsAreInflated) {
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  const auto picture = MakePicture(dir, 33, 21);
  for (const char* options : {"-compress Zip", "-depth 16 -compress Zip",
                              "-alpha set -channel A -fx 'i/w' +channel "
                              "-compress Zip"}) {
    SCOPED_TRACE(options);
    const auto psd = MakePsd(dir, "zip", picture, options);
    TIOParamsVals params(nullptr);
    params.IsNativePixelFormat = true;
    TPxBitmap bitmap;
    TPxLayerList layers;
    ASSERT_FALSE(ReadPsd(ReadFileBytes(psd), &bitmap, params, &layers, false).Aborting);
    ASSERT_EQ(layers.size(), 1u);
    TPxBitmap& layer = *layers[0]->Bitmap;
    const bool deep = params.fBitsPerSample == 16;
    const std::string magick =
        ToolBytes(kConvert + " " + Q(psd.string() + "[1]") + " -depth " + (deep ? "16" : "8") + " -endian MSB rgb:-");
    EXPECT_EQ(CountDifferences(RawSamples(layer), magick), 0u);
    EXPECT_EQ(CountDifferences(RawSamples(layer), RawSamples(bitmap)), 0u);
  }
}

std::string BE16Bytes(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// A zip stream of the rows with each sample replaced by its difference to the
// left neighbour (bytes, or big-endian words).
std::string PredictedZip(const std::string& plane, int rowBytes, int depth) {
  std::string deltas = plane;
  for (size_t start = 0; start < deltas.size(); start += static_cast<size_t>(rowBytes)) {
    if (depth == 16) {
      for (int i = rowBytes - 2; i >= 2; i -= 2) {
        const auto v =
            static_cast<uint16_t>(LoadBE16(plane.data() + start + i) - LoadBE16(plane.data() + start + i - 2));
        StoreBE16(deltas.data() + start + i, v);
      }
    } else {
      for (int i = rowBytes - 1; i >= 1; --i)
        deltas[start + i] =
            static_cast<char>(static_cast<uint8_t>(plane[start + i]) - static_cast<uint8_t>(plane[start + i - 1]));
    }
  }
  uLongf size = compressBound(static_cast<uLong>(deltas.size()));
  std::string packed(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(deltas.data()),
                     static_cast<uLong>(deltas.size())),
            Z_OK);
  packed.resize(size);
  return packed;
}

// An RGB document of one full-size layer whose channels are zip-compressed
// with prediction; the merged image holds the same planes raw.
std::string DocumentWithPredictedLayer(int width, int height, int depth, const std::vector<std::string>& planes) {
  const int rowBytes = width * depth / 8;
  std::string header = "8BPS" + BE16Bytes(1) + std::string(6, '\0') + BE16Bytes(3) + BE32Bytes(height) +
                       BE32Bytes(width) + BE16Bytes(static_cast<uint16_t>(depth)) + BE16Bytes(3);
  std::string record = BE32Bytes(0) + BE32Bytes(0) + BE32Bytes(height) + BE32Bytes(width) + BE16Bytes(3);
  std::string channelData;
  for (int c = 0; c < 3; ++c) {
    const std::string data = BE16Bytes(3) + PredictedZip(planes[c], rowBytes, depth);
    record += BE16Bytes(static_cast<uint16_t>(c)) + BE32Bytes(static_cast<uint32_t>(data.size()));
    channelData += data;
  }
  // Blend signature and key, opacity, clipping, flags, filler; then no mask,
  // no blending ranges and an empty name padded to four bytes.
  record += std::string("8BIMnorm") + '\xFF' + std::string(3, '\0') + BE32Bytes(12) + BE32Bytes(0) + BE32Bytes(0) +
            std::string(4, '\0');
  std::string info = BE16Bytes(1) + record + channelData;
  if (info.size() % 2) info.push_back('\0');
  const std::string section = BE32Bytes(static_cast<uint32_t>(info.size())) + info + BE32Bytes(0);
  std::string merged = BE16Bytes(0);
  for (const std::string& plane : planes) merged += plane;
  return header + BE32Bytes(0) + BE32Bytes(0) + BE32Bytes(static_cast<uint32_t>(section.size())) + section + merged;
}

TEST(PsdReadTest, PredictedZipLayerChannelsAreRestored) {
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  const auto picture = MakePicture(dir, 29, 17);
  for (const int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    std::vector<std::string> planes;
    for (const char* channel : {"R", "G", "B"}) {
      planes.push_back(ToolBytes(kConvert + " " + Q(picture) + " -channel " + channel + " -separate -depth " +
                                 std::to_string(depth) + " -endian MSB gray:-"));
    }
    TIOParamsVals params(nullptr);
    params.IsNativePixelFormat = true;
    TPxBitmap bitmap;
    TPxLayerList layers;
    ASSERT_FALSE(ReadPsd(DocumentWithPredictedLayer(29, 17, depth, planes), &bitmap, params, &layers, false).Aborting);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0]->Bitmap->GetPixelFormat(), depth == 16 ? px48RGB : px24RGB);
    EXPECT_EQ(CountDifferences(RawSamples(*layers[0]->Bitmap), RawSamples(bitmap)), 0u);
    EXPECT_EQ(CountDifferences(RawSamples(bitmap), MagickRaw(picture, "rgb", depth)), 0u);
  }
}

// A 16-bit RGB document of 1 x 1 pixels with one layer whose rectangle is
// Top, Left, Bottom, Right and whose one channel holds Data raw.
std::string DocumentWithLayerRectangle(int32_t Top, int32_t Left, int32_t Bottom, int32_t Right,
                                       const std::string& Data) {
  const std::string header = "8BPS" + BE16Bytes(1) + std::string(6, '\0') + BE16Bytes(3) + BE32Bytes(1) + BE32Bytes(1) +
                             BE16Bytes(16) + BE16Bytes(3);
  const std::string channel = BE16Bytes(0) + Data;
  std::string record = BE32Bytes(static_cast<uint32_t>(Top)) + BE32Bytes(static_cast<uint32_t>(Left)) +
                       BE32Bytes(static_cast<uint32_t>(Bottom)) + BE32Bytes(static_cast<uint32_t>(Right)) +
                       BE16Bytes(1) + BE16Bytes(0) + BE32Bytes(static_cast<uint32_t>(channel.size()));
  record += std::string("8BIMnorm") + '\xFF' + std::string(3, '\0') + BE32Bytes(12) + BE32Bytes(0) + BE32Bytes(0) +
            std::string(4, '\0');
  std::string info = BE16Bytes(1) + record + channel;
  if (info.size() % 2) info.push_back('\0');
  const std::string section = BE32Bytes(static_cast<uint32_t>(info.size())) + info + BE32Bytes(0);
  return header + BE32Bytes(0) + BE32Bytes(0) + BE32Bytes(static_cast<uint32_t>(section.size())) + section +
         BE16Bytes(0) + std::string(6, '\0');
}

// Sizes whose products pass 64 bits are refused before they are multiplied
// (the sanitizers' build stops at a signed overflow): a layer 2130706236
// rows high and 3783595022 pixels wide (rows of 7567190044 bytes), and a
// merged image of 24 channels of 2^31 - 1 rows of 2^31 - 1 16-bit samples.
TEST(PsdReadTest, SizesWhoseProductsPassSixtyFourBitsAreRefused) {
  {
    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    TPxLayerList layers;
    const std::string document = DocumentWithLayerRectangle(0, -1900000000, 2130706236, 1883595022, "data");
    EXPECT_TRUE(ReadPsd(document, &bitmap, params, &layers, true).Aborting);
    for (const auto& layer : layers) EXPECT_TRUE(layer->Bitmap->IsEmpty());
  }
  {
    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    std::string document = DocumentWithLayerRectangle(0, 0, 1, 1, "data");
    StoreBE16(document.data() + 12, 24);
    StoreBE32(document.data() + 14, 0x7FFFFFFF);
    StoreBE32(document.data() + 18, 0x7FFFFFFF);
    EXPECT_TRUE(ReadPsd(document, &bitmap, params, nullptr, false).Aborting);
    EXPECT_TRUE(bitmap.IsEmpty());
  }
  // The same layer of a size its data fill is read.
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  TPxLayerList layers;
  ASSERT_FALSE(
      ReadPsd(DocumentWithLayerRectangle(0, 0, 1, 2, "\x12\x34\x56\x78"), &bitmap, params, &layers, true).Aborting);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0]->Bitmap->GetWidth(), 2);
}

TEST(PsdReadTest, DamagedDocumentsSetTheAbortFlag) {
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  const auto picture = MakePicture(dir, 24, 18);
  const std::string rle = ReadFileBytes(MakePsd(dir, "rle", picture, "-compress RLE"));
  const std::string raw = ReadFileBytes(MakePsd(dir, "raw", picture, "-compress None"));

  // Version 2 (large document format): refused before anything is set.
  {
    std::string v2 = rle;
    v2[5] = 2;
    TIOParamsVals params(nullptr);
    params.fWidth = 7;
    TPxBitmap bitmap;
    EXPECT_TRUE(ReadPsd(v2, &bitmap, params, nullptr, false).Aborting);
    EXPECT_EQ(params.fWidth, 7);
    EXPECT_TRUE(bitmap.IsEmpty());
  }
  // Cut anywhere: the abort flag, never a crash.
  for (const std::string* file : {&rle, &raw}) {
    for (size_t cut : {size_t{10}, size_t{30}, size_t{60}, file->size() / 3, file->size() / 2, file->size() - 40,
                       file->size() - 1}) {
      SCOPED_TRACE(cut);
      TIOParamsVals params(nullptr);
      TPxBitmap bitmap;
      TPxLayerList layers;
      EXPECT_TRUE(ReadPsd(file->substr(0, cut), &bitmap, params, &layers, false).Aborting);
    }
  }
  // A merged image said to be zip-compressed is refused.
  {
    TPsdParts parts = SplitPsd(raw);
    const size_t layerSection = LoadBE32(parts.Rest.data());
    parts.Rest[4 + layerSection + 1] = 2;
    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    EXPECT_TRUE(ReadPsd(JoinPsd(parts), &bitmap, params, nullptr, false).Aborting);
  }
  // A header that claims far more pixels than the data can hold is refused
  // before the picture is allocated.
  for (const std::string* file : {&rle, &raw}) {
    std::string huge = *file;
    StoreBE32(huge.data() + 14, 30000);
    StoreBE32(huge.data() + 18, 30000);
    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    EXPECT_TRUE(ReadPsd(huge, &bitmap, params, nullptr, false).Aborting);
    EXPECT_TRUE(bitmap.IsEmpty());
  }
}

}  // namespace
}  // namespace folio::imaging::test
