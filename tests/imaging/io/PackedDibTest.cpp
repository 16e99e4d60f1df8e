// Packed device-independent bitmaps: what the container packs, ImageMagick
// reads as the container's picture (behind a BMP file header); what
// ImageMagick writes as BMP, the container unpacks as ImageMagick decodes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/io/imageio.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/packeddib.h"
#include "platform/ByteOrder.h"
#include "tests/imaging/codecs/JpegTestSupport.h"
#include "tests/imaging/io/PixelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {
namespace {

using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

// The colours of the rectangle (Left, Top, Width, Height), rows top to
// bottom, as red, green, blue samples (the Netpbm order).
std::string RectangleAsRgb(TPxBitmap& Bitmap, int Left, int Top, int Width, int Height) {
  std::string samples;
  for (int y = Top; y < Top + Height; ++y) {
    for (int x = Left; x < Left + Width; ++x) {
      const TRGB colour = Bitmap.PixelAsRGB(x, y);
      samples += {static_cast<char>(colour.r), static_cast<char>(colour.g), static_cast<char>(colour.b)};
    }
  }
  return samples;
}

std::span<const uint8_t> BytesOf(const std::string& Text) {
  return {reinterpret_cast<const uint8_t*>(Text.data()), Text.size()};
}

class PackedDibTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TOOL(kConvert);
    REQUIRE_TOOL(kIdentify);
    fPhoto = MakePhotoPpm(fDir, 37, 23);
    TImageIO io;
    io.LoadFromFile(folio::test::Wide(fPhoto));
    ASSERT_FALSE(io.GetAborting());
    fPicture.Assign(*io.GetPxBitmap());
    ASSERT_EQ(fPicture.GetPixelFormat(), px24RGB);
  }

  // ImageMagick's reading of a packed bitmap behind a BMP file header.
  TNetpbm AsImageMagickReadsIt(const std::vector<uint8_t>& Dib, std::string* Resolution = nullptr) {
    const uint32_t offset = 14 + folio::LoadLE32(Dib.data()) +
                            4 * (folio::LoadLE16(Dib.data() + 14) == 24 ? 0 : 1u << folio::LoadLE16(Dib.data() + 14));
    std::string file = "BM" + std::string(12, '\0') + std::string(Dib.begin(), Dib.end());
    folio::StoreLE32(file.data() + 2, static_cast<uint32_t>(file.size()));
    folio::StoreLE32(file.data() + 10, offset);
    const auto path = fDir / "packed.bmp";
    WriteFileBytes(path, file);
    if (Resolution) *Resolution = MustRun(kIdentify + " -format '%[fx:resolution.x] %[fx:resolution.y] %U' " + Q(path));
    return ParseNetpbm(MustRun(kConvert + " " + Q(path) + " -depth 8 ppm:-"));
  }

  TTempDir fDir;
  std::filesystem::path fPhoto;
  TPxBitmap fPicture;
};

TEST_F(PackedDibTest, EveryFormatPacksAsImageMagickReadsIt) {
  const struct {
    TPxPixelFormat Format;
    int BitCount;
  } formats[] = {{px24RGB, 24}, {px8g, 8}, {px8p, 8}, {px1g, 1}, {px48RGB, 24}, {pxCMYK, 24}, {px16g, 24}};
  for (const auto& f : formats) {
    SCOPED_TRACE(static_cast<int>(f.Format));
    TPxBitmap image;
    image.Assign(fPicture);
    image.SetPixelFormat(f.Format);
    ASSERT_EQ(image.GetPixelFormat(), f.Format);
    // The colours the packed bitmap must show: a 24-bit copy's where the
    // format is not packed as it stands.
    TPxBitmap shown;
    shown.Assign(image);
    if (f.BitCount == 24) shown.SetPixelFormat(px24RGB);
    const std::vector<uint8_t> whole = image.CreateDIB();
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(folio::LoadLE32(whole.data()), 40u);
    EXPECT_EQ(static_cast<int32_t>(folio::LoadLE32(whole.data() + 8)), 23) << "bottom-up";
    EXPECT_EQ(folio::LoadLE16(whole.data() + 14), f.BitCount);
    std::string resolution;
    const TNetpbm read = AsImageMagickReadsIt(whole, &resolution);
    EXPECT_EQ(resolution, "118.11 118.11 PixelsPerCentimeter") << "300 dots per inch";
    ASSERT_EQ(read.Width, 37);
    ASSERT_EQ(read.Height, 23);
    EXPECT_EQ(CountDifferences(read.Pixels, RectangleAsRgb(shown, 0, 0, 37, 23)), 0u);

    // A rectangle from an odd column, and one that reaches past the image.
    const std::vector<uint8_t> part = image.CreateDIB(5, 3, 30, 20);
    const TNetpbm partRead = AsImageMagickReadsIt(part);
    ASSERT_EQ(partRead.Width, 25);
    ASSERT_EQ(partRead.Height, 17);
    EXPECT_EQ(CountDifferences(partRead.Pixels, RectangleAsRgb(shown, 5, 3, 25, 17)), 0u);
    const TNetpbm cornerRead = AsImageMagickReadsIt(image.CreateDIB(-4, -2, 12, 9));
    ASSERT_EQ(cornerRead.Width, 12);
    ASSERT_EQ(cornerRead.Height, 9);
    EXPECT_EQ(CountDifferences(cornerRead.Pixels, RectangleAsRgb(shown, 0, 0, 12, 9)), 0u);
  }
  // Nothing of the image inside the rectangle, or no image: nothing packed.
  EXPECT_TRUE(fPicture.CreateDIB(10, 10, 10, 20).empty());
  EXPECT_TRUE(fPicture.CreateDIB(40, 0, 50, 5).empty());
  TPxBitmap empty;
  EXPECT_TRUE(empty.CreateDIB().empty());
}

TEST_F(PackedDibTest, TheResolutionIsTheProcessWideDefault) {
  const TScopedValue<int> dpiX(DefaultDpiX, 254);
  const TScopedValue<int> dpiY(DefaultDpiY, 127);
  const std::vector<uint8_t> dib = fPicture.CreateDIB();
  EXPECT_EQ(folio::LoadLE32(dib.data() + 24), 10000u);
  EXPECT_EQ(folio::LoadLE32(dib.data() + 28), 5000u);
}

TEST_F(PackedDibTest, BitmapsImageMagickWritesUnpackAsItDecodesThem) {
  const struct {
    const char* Name;
    const char* Options;
    TPxPixelFormat Format;
  } files[] = {
      {"24-bit", "", px24RGB},
      {"8-bit palette", "-type palette -compress None", px24RGB},
      {"8-bit run lengths", "-type palette -compress RLE", px24RGB},
      {"4-bit palette", "-colors 16 -type palette -compress None", px24RGB},
      {"1-bit", "-monochrome", px1g},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.Name);
    const auto bmp = fDir / "written.bmp";
    MustRun(kConvert + " " + Q(fPhoto) + " " + f.Options + " " + Q("BMP3:" + bmp.string()));
    const TNetpbm expected = ParseNetpbm(MustRun(kConvert + " " + Q(bmp) + " -depth 8 ppm:-"));
    const std::string file = ReadFileBytes(bmp);
    // The packed bitmap is the file without its 14-byte header; the file's
    // own offset says where the header with its colour table ends.
    const std::string packed = file.substr(14);
    const size_t infoSize = folio::LoadLE32(file.data() + 10) - 14;
    TPxBitmap whole;
    ASSERT_TRUE(whole.CopyFromDIB(BytesOf(packed)));
    EXPECT_EQ(whole.GetPixelFormat(), f.Format);
    ASSERT_EQ(whole.GetWidth(), expected.Width);
    EXPECT_EQ(CountDifferences(RectangleAsRgb(whole, 0, 0, 37, 23), expected.Pixels), 0u);
    TPxBitmap apart;
    ASSERT_TRUE(apart.CopyFromDIB(BytesOf(packed.substr(0, infoSize)), BytesOf(packed.substr(infoSize))));
    EXPECT_EQ(CountDifferences(RectangleAsRgb(apart, 0, 0, 37, 23), expected.Pixels), 0u);
  }
}

TEST_F(PackedDibTest, WhatIsNoBitmapLeavesTheContainerAlone) {
  const std::vector<uint8_t> dib = fPicture.CreateDIB();
  const std::string before = RectangleAsRgb(fPicture, 0, 0, 37, 23);
  const std::span<const uint8_t> bytes(dib);
  const std::vector<uint8_t> noise(200, 0x5A);
  std::vector<uint8_t> wrongHeader = dib;
  wrongHeader[0] = 41;
  // Sides and depth whose rows no memory holds: 2^31 - 1 square at 32 bits.
  std::vector<uint8_t> hugeSides = dib;
  folio::StoreLE32(hugeSides.data() + 4, 0x7FFFFFFF);
  folio::StoreLE32(hugeSides.data() + 8, 0x7FFFFFFF);
  folio::StoreLE16(hugeSides.data() + 14, 32);
  for (const std::span<const uint8_t> bad :
       {bytes.first(30), bytes.first(bytes.size() - 100), std::span<const uint8_t>(noise),
        std::span<const uint8_t>(wrongHeader), std::span<const uint8_t>(hugeSides)}) {
    EXPECT_FALSE(fPicture.CopyFromDIB(bad));
    EXPECT_EQ(fPicture.GetWidth(), 37);
    EXPECT_EQ(RectangleAsRgb(fPicture, 0, 0, 37, 23), before);
  }
  EXPECT_FALSE(fPicture.CopyFromDIB(bytes.first(kPackedDibHeaderSize), {}));
  EXPECT_EQ(RectangleAsRgb(fPicture, 0, 0, 37, 23), before);
}

}  // namespace
}  // namespace folio::imaging::test
