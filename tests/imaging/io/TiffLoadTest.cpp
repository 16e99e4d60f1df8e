// TIFF files and streams through the image I/O component: the page chosen
// by the image index, the page count, the alpha channel, the stream header,
// failures, and the page count and page removal routines against tiffinfo.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codecs/tiffdir.h"
#include "imaging/io/imageio.h"
#include "platform/ByteOrder.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using folio::test::ReadFileBytes;
using folio::test::ShellQuote;
using folio::test::TTempDir;

const std::string kMagick = "/usr/bin/convert";

std::string Run(const std::string& command) {
  const folio::test::TRunResult result = folio::test::RunCommand(command, true);
  EXPECT_EQ(result.ExitCode, 0) << command << "\n" << result.Output;
  return result.Output;
}

// Three pages of different sizes and colours: red 17 x 9, RGBA blue 5 x 31
// (alpha 50 %), green 8 x 8.
std::filesystem::path ThreePages(const TTempDir& dir) {
  const auto file = dir / "pages.tif";
  Run(kMagick + " -size 17x9 xc:red \\( -size 5x31 xc:blue -alpha set -channel A -evaluate set 50% +channel \\) " +
      "-size 8x8 xc:lime -depth 8 -compress lzw " + ShellQuote(file.string()));
  return file;
}

int TiffinfoPages(const std::filesystem::path& file) {
  const std::string info = Run("tiffinfo " + ShellQuote(file.string()));
  int pages = 0;
  for (size_t at = info.find("TIFF Directory"); at != std::string::npos; at = info.find("TIFF Directory", at + 1))
    ++pages;
  return pages;
}

TEST(TiffLoad, TheImageIndexChoosesThePageAndEveryLoadCountsThem) {
  REQUIRE_TOOL(kMagick);
  TTempDir dir;
  const auto file = ThreePages(dir);
  TImageIO io;
  int finishes = 0;
  io.OnFinishWork = [&](void*) { ++finishes; };
  const struct {
    int Width;
    TRGB Colour;
    bool Alpha;
  } expected[3] = {{17, {0, 0, 255}, false}, {5, {255, 0, 0}, true}, {8, {0, 255, 0}, false}};
  for (int page = 0; page < 3; ++page) {
    io.Params().SetImageIndex(page);
    io.LoadFromFile(file.u16string());
    ASSERT_FALSE(io.GetAborting()) << page;
    TPxBitmap& bitmap = *io.GetPxBitmap();
    EXPECT_EQ(bitmap.GetWidth(), expected[page].Width);
    EXPECT_EQ(bitmap.GetPixelRGB(1, 1), expected[page].Colour);
    EXPECT_EQ(bitmap.HasAlphaChannel(), expected[page].Alpha) << page;
    if (expected[page].Alpha) {
      EXPECT_NEAR(bitmap.GetPixelAlpha(2, 3), 128, 1);
    }
    EXPECT_EQ(io.Params().GetImageCount(), 3);
    EXPECT_EQ(io.Params().fFileType, ioTIFF);
    EXPECT_EQ(io.Params().fFileName, file.u16string());
  }
  EXPECT_EQ(finishes, 3);
  io.Params().SetImageIndex(1);
  EXPECT_EQ(io.LoadFromFileTIFF(file.u16string()), 3);
  EXPECT_EQ(CountTiffFilePages(file.u16string()), 3);
}

TEST(TiffLoad, ParametersOnlyLeaveTheContainerAlone) {
  REQUIRE_TOOL(kMagick);
  TTempDir dir;
  const auto file = ThreePages(dir);
  TImageIO io;
  io.Params().SetImageIndex(1);
  io.ParamsFromFile(file.u16string());
  EXPECT_FALSE(io.GetAborting());
  EXPECT_EQ(io.Params().fFileType, ioTIFF);
  EXPECT_EQ(io.Params().fWidth, 5);
  EXPECT_EQ(io.Params().fHeight, 31);
  EXPECT_EQ(io.Params().GetImageCount(), 3);
  EXPECT_TRUE(io.GetPxBitmap()->IsEmpty());
}

TEST(TiffLoad, AMissingPageOrFileIsAFailedLoad) {
  REQUIRE_TOOL(kMagick);
  TTempDir dir;
  const auto file = ThreePages(dir);
  TImageIO io;
  std::vector<int> reports;
  io.OnProgress = [&](void*, int percent) { reports.push_back(percent); };
  io.Params().SetImageIndex(3);
  io.LoadFromFile(file.u16string());
  EXPECT_TRUE(io.GetAborting());
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 100);
  // A file that cannot be opened raises before anything changes.
  reports.clear();
  io.SetAborting(false);
  EXPECT_THROW(io.LoadFromFileTIFF((dir / "absent.tif").u16string()), folio::EFOpenError);
  EXPECT_FALSE(io.GetAborting());
  EXPECT_TRUE(reports.empty());
}

// A 2 x 1 gray page after a 12-byte "TIFF" stream header, its offsets
// counting from the stream's start (as the component writes such streams).
std::string TiffAfterStreamHeader() {
  const auto le16 = [](int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  const auto le32 = [&](uint32_t v) { return le16(static_cast<int>(v & 0xFFFF)) + le16(static_cast<int>(v >> 16)); };
  const auto entry = [&](int tag, int type, uint32_t value) {
    return le16(tag) + le16(type) + le32(1) + (type == 3 ? le16(static_cast<int>(value)) + le16(0) : le32(value));
  };
  constexpr uint32_t kDirectory = 12 + 8;
  constexpr uint32_t kStrip = kDirectory + 2 + 6 * 12 + 4;
  std::string tiff = "II" + le16(42) + le32(kDirectory) + le16(6) + entry(256, 3, 2) + entry(257, 3, 1) +
                     entry(258, 3, 8) + entry(262, 3, 1) + entry(273, 4, kStrip) + entry(279, 4, 2) + le32(0) +
                     "\x40\xC0";
  return std::string("TIFF\0\0\0\0", 8) + le32(static_cast<uint32_t>(tiff.size())) + tiff;
}

TEST(TiffLoad, StreamHeadersAnnounceTheDataAndItsEnd) {
  const std::string stream = TiffAfterStreamHeader();
  TMemoryStream withHeader(stream + "trailing bytes");
  TImageIO io;
  io.SetStreamHeaders(true);
  EXPECT_EQ(io.LoadFromStreamTIFF(withHeader), 1);
  ASSERT_FALSE(io.GetAborting());
  EXPECT_EQ(io.GetPxBitmap()->GetPixelRGB(1, 0), (TRGB{0xC0, 0xC0, 0xC0}));
  EXPECT_EQ(withHeader.GetPosition(), static_cast<int64_t>(stream.size()));

  // Any other header is refused and nothing is read.
  TMemoryStream wrong("TIFX" + stream.substr(4));
  TImageIO refusing;
  refusing.SetStreamHeaders(true);
  EXPECT_EQ(refusing.LoadFromStreamTIFF(wrong), 0);
  EXPECT_TRUE(refusing.GetAborting());
  EXPECT_TRUE(refusing.GetPxBitmap()->IsEmpty());
}

TEST(TiffLoad, WithoutStreamHeadersOffsetsCountFromTheStreamPosition) {
  REQUIRE_TOOL(kMagick);
  TTempDir dir;
  const std::string tiff = ReadFileBytes(ThreePages(dir));
  TMemoryStream stream("some bytes first" + tiff);
  stream.Seek(16, TSeekOrigin::soBeginning);
  TImageIO io;
  io.Params().SetImageIndex(2);
  EXPECT_EQ(io.LoadFromStreamTIFF(stream), 3);
  ASSERT_FALSE(io.GetAborting());
  EXPECT_EQ(io.GetPxBitmap()->GetWidth(), 8);
}

// Count one-pixel gray pages, the value of page i being i modulo 256: each
// directory followed by its pixel and a padding byte.
std::string OnePixelPages(int Count) {
  const auto le16 = [](int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; };
  const auto le32 = [&](uint32_t v) { return le16(static_cast<int>(v & 0xFFFF)) + le16(static_cast<int>(v >> 16)); };
  const auto entry = [&](int tag, int type, uint32_t value) {
    return le16(tag) + le16(type) + le32(1) + (type == 3 ? le16(static_cast<int>(value)) + le16(0) : le32(value));
  };
  constexpr uint32_t kPageBytes = 2 + 6 * 12 + 4 + 2;
  std::string file = "II" + le16(42) + le32(8);
  for (int page = 0; page < Count; ++page) {
    const auto at = static_cast<uint32_t>(file.size());
    const uint32_t next = page + 1 < Count ? at + kPageBytes : 0;
    file += le16(6) + entry(256, 3, 1) + entry(257, 3, 1) + entry(258, 3, 8) + entry(262, 3, 1) +
            entry(273, 4, at + kPageBytes - 2) + entry(279, 4, 1) + le32(next);
    file += static_cast<char>(page % 256);
    file += '\0';
  }
  return file;
}

// Reading every page of a file as a conversion does (the page count, then
// for each page its parameters and the page, each through a component of its
// own) reads each directory a few times, not once for every page after it:
// the reads share one walk of the file's directory chain.
TEST(TiffLoad, ThePagesOfAFileShareOneWalkOfItsDirectories) {
  TTempDir dir;
  constexpr int kPages = 500;
  const auto file = dir / "pages.tif";
  folio::test::WriteFileBytes(file, OnePixelPages(kPages));
  const int64_t before = TiffDirectoriesVisited();
  ASSERT_EQ(CountTiffFilePages(file.u16string()), kPages);
  for (int page = 0; page < kPages; ++page) {
    TPxBitmap bitmap;
    const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(bitmap);
    io->Params().SetImageIndex(page);
    io->ParamsFromFileFormat(file.u16string(), ioTIFF);
    ASSERT_FALSE(io->GetAborting()) << page;
    EXPECT_EQ(io->Params().GetImageCount(), kPages);
    io->LoadFromFileFormat(file.u16string(), ioTIFF);
    ASSERT_FALSE(io->GetAborting()) << page;
    EXPECT_EQ(bitmap.GetPixelRGB(0, 0).r, page % 256);
  }
  // Each read loads its page's directory; the count walks the chain once.
  EXPECT_LE(TiffDirectoriesVisited() - before, 4 * kPages);
}

// A chain of more directories than 16 bits can count is read to its end, as
// tiffinfo reads it, also when its last directory links back into it: every
// page is counted, loads, and can be removed.
TEST(TiffLoad, EveryPageOfALongChainIsCountedLoadedAndRemovable) {
  REQUIRE_TOOL("tiffinfo");
  TTempDir dir;
  constexpr int kPages = 70000;
  constexpr size_t kPageBytes = 80;  // as OnePixelPages lays them out
  const std::string pages = OnePixelPages(kPages);
  std::string looped = pages;
  folio::StoreLE32(looped.data() + 8 + (kPages - 1) * kPageBytes + 74, static_cast<uint32_t>(8 + 40000 * kPageBytes));
  const auto plain = dir / "pages.tif";
  const auto loop = dir / "looped.tif";
  folio::test::WriteFileBytes(plain, pages);
  folio::test::WriteFileBytes(loop, looped);
  ASSERT_EQ(TiffinfoPages(loop), kPages);
  const auto pixelOfPage = [](const std::filesystem::path& File, int Page) {
    TImageIO io;
    io.Params().SetImageIndex(Page);
    io.LoadFromFile(File.u16string());
    EXPECT_FALSE(io.GetAborting()) << Page;
    const uint8_t pixel = io.GetPxBitmap()->IsEmpty() ? 0 : io.GetPxBitmap()->GetPixelRGB(0, 0).r;
    return std::make_pair(io.Params().GetImageCount(), pixel);
  };
  for (const auto& file : {plain, loop}) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(CountTiffFilePages(file.u16string()), kPages);
    for (const int page : {65535, 65536, kPages - 1})
      EXPECT_EQ(pixelOfPage(file, page), std::make_pair(kPages, static_cast<uint8_t>(page % 256)));
  }
  ASSERT_TRUE(DeleteTiffFilePage(plain.u16string(), 66000));
  EXPECT_EQ(TiffinfoPages(plain), kPages - 1);
  EXPECT_EQ(CountTiffFilePages(plain.u16string()), kPages - 1);
  EXPECT_EQ(pixelOfPage(plain, 66000), std::make_pair(kPages - 1, static_cast<uint8_t>(66001 % 256)));
}

// A file written anew between reads is another file: its chain is walked
// again, and its pages are the new ones.
TEST(TiffLoad, AFileWrittenAnewIsWalkedAgain) {
  TTempDir dir;
  const auto file = dir / "pages.tif";
  folio::test::WriteFileBytes(file, OnePixelPages(3));
  EXPECT_EQ(CountTiffFilePages(file.u16string()), 3);
  folio::test::WriteFileBytes(file, OnePixelPages(5));
  EXPECT_EQ(CountTiffFilePages(file.u16string()), 5);
  TImageIO io;
  io.Params().SetImageIndex(4);
  io.LoadFromFile(file.u16string());
  ASSERT_FALSE(io.GetAborting());
  EXPECT_EQ(io.Params().GetImageCount(), 5);
  EXPECT_EQ(io.GetPxBitmap()->GetPixelRGB(0, 0).r, 4);
}

// A page whose strips cannot fill it is a failed load: nothing is allocated.
TEST(TiffLoad, APageItsDataCannotFillIsAFailedLoad) {
  TTempDir dir;
  const auto file = dir / "claim.tif";
  // The first one-pixel page, said to be 30000 x 30000 pixels.
  std::string bytes = OnePixelPages(1);
  bytes[8 + 2 + 8] = '\x30';
  bytes[8 + 2 + 9] = '\x75';
  bytes[8 + 2 + 12 + 8] = '\x30';
  bytes[8 + 2 + 12 + 9] = '\x75';
  folio::test::WriteFileBytes(file, bytes);
  TImageIO io;
  io.LoadFromFile(file.u16string());
  EXPECT_TRUE(io.GetAborting());
  EXPECT_TRUE(io.GetPxBitmap()->IsEmpty());
  io.ParamsFromFile(file.u16string());
  EXPECT_EQ(io.Params().fWidth, 30000);
}

TEST(TiffLoad, DeletingAPageLeavesTheOthersForTiffinfo) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("tiffinfo");
  TTempDir dir;
  const auto file = ThreePages(dir);
  ASSERT_EQ(TiffinfoPages(file), 3);
  EXPECT_TRUE(DeleteTiffFilePage(file.u16string(), 1));
  EXPECT_EQ(TiffinfoPages(file), 2);
  EXPECT_EQ(CountTiffFilePages(file.u16string()), 2);
  TImageIO io;
  io.Params().SetImageIndex(1);
  io.LoadFromFile(file.u16string());
  ASSERT_FALSE(io.GetAborting());
  EXPECT_EQ(io.GetPxBitmap()->GetWidth(), 8);  // the third page moved up
  EXPECT_FALSE(DeleteTiffFilePage(file.u16string(), 2));
  EXPECT_TRUE(DeleteTiffFilePage(file.u16string(), 0));
  EXPECT_FALSE(DeleteTiffFilePage(file.u16string(), 0));  // the only page stays
  EXPECT_EQ(TiffinfoPages(file), 1);
}

}  // namespace
}  // namespace folio::imaging
