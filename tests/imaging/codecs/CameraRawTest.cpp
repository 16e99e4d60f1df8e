// The camera raw reader against LibRaw's own tools and exiftool: a DNG made
// at test time (make_dng.py) decoded beside dcraw_emu with the same options,
// its EXIF fields and preview beside exiftool's, identification beside
// raw-identify (the DNG, a headerless raw known by its size, non-raw data),
// the CRW metadata heap, the Fuji de-rotation, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "imaging/codecs/pxraw.h"
#include "imaging/io/contenttests.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/imageio.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "tests/imaging/codecs/CodecTestSupport.h"
#include "tests/imaging/codecs/ExifTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {
namespace {

using namespace std::string_literals;

using folio::test::ReadFileBytes;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

std::string Tool(const std::string& command) {
  const folio::test::TRunResult result = folio::test::RunCommand(command);
  EXPECT_EQ(result.ExitCode, 0) << command << "\n" << result.Output;
  return result.Output;
}

std::filesystem::path MakeDng(const TTempDir& dir, const std::string& name, const std::string& options = "") {
  const std::filesystem::path file = dir / name;
  const std::filesystem::path script = folio::test::SourceDir() / "tests/imaging/codecs/make_dng.py";
  const std::string command =
      "python3 " + ShellQuote(script.string()) + " " + ShellQuote(file.string()) + " " + options;
  const folio::test::TRunResult result = folio::test::RunCachedCommand(command, {script}, {file});
  EXPECT_EQ(result.ExitCode, 0) << command << "\n" << result.Output;
  return file;
}

struct TRawRead {
  TPxBitmap Bitmap;
  std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>(nullptr);
  bool Aborting = false;
  std::vector<int> Reports;
};

void ReadRaw(const std::string& Bytes, TRawRead& Read, bool ParamsOnly = false) {
  folio::TMemoryStream stream(Bytes);
  TProgressRec progress;
  progress.Aborting = &Read.Aborting;
  progress.fOnProgress = [&Read](void*, int percent) { Read.Reports.push_back(percent); };
  ReadCameraRawStream(stream, Read.Bitmap, *Read.Params, ParamsOnly, progress);
}

// Peak signal-to-noise ratio of our pixels (less Crop pixels on each side
// of the tool's image) against the tool's PPM.
double Psnr(TPxBitmap& Ours, const TNetpbmImage& Theirs, int Crop) {
  EXPECT_EQ(Ours.GetWidth(), Theirs.Width - 2 * Crop);
  EXPECT_EQ(Ours.GetHeight(), Theirs.Height - 2 * Crop);
  if (Ours.GetWidth() != Theirs.Width - 2 * Crop || Ours.GetHeight() != Theirs.Height - 2 * Crop) return 0;
  const bool wide = Ours.GetPixelFormat() == px48RGB;
  double squares = 0;
  for (int y = 0; y < Ours.GetHeight(); ++y) {
    for (int x = 0; x < Ours.GetWidth(); ++x) {
      const size_t at = (static_cast<size_t>(y + Crop) * Theirs.Width + (x + Crop)) * 3;
      double ours[3];
      if (wide) {
        const TRGB48 p = reinterpret_cast<const TRGB48*>(Ours.GetScanline(y))[x];
        ours[0] = p.r, ours[1] = p.g, ours[2] = p.b;
      } else {
        const TRGB p = Ours.GetPixelRGB(x, y);
        ours[0] = p.r, ours[1] = p.g, ours[2] = p.b;
      }
      for (int c = 0; c < 3; ++c) {
        const double d = ours[c] - Theirs.Raw[at + static_cast<size_t>(c)];
        squares += d * d;
      }
    }
  }
  const double mse = squares / (3.0 * Ours.GetWidth() * Ours.GetHeight());
  const double peak = Theirs.MaxVal;
  return mse == 0 ? 99.0 : 10 * std::log10(peak * peak / mse);
}

struct TDecodeCase {
  const char* Name;
  const char* DcrawOptions;  // besides the common ones
  void (*Set)(TIOParamsVals&);
  bool HalfSize;
};

class CameraRawDecode : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(CameraRawDecode, DngIsCloseToDcrawEmu) {
  REQUIRE_TOOL("python3");
  REQUIRE_TOOL("dcraw_emu");
  TTempDir dir;
  const std::filesystem::path dng = MakeDng(dir, "scene.dng");
  const TDecodeCase& c = GetParam();
  TRawRead read;
  c.Set(*read.Params);
  ReadRaw(ReadFileBytes(dng), read);
  ASSERT_FALSE(read.Aborting);
  // The identified size less 2, whatever the decoding size.
  EXPECT_EQ(read.Params->fWidth, 510);
  EXPECT_EQ(read.Params->fHeight, 382);
  EXPECT_EQ(read.Params->GetImageCount(), 1);
  EXPECT_EQ(read.Reports.back(), 100);
  const bool wide = read.Params->IsNativePixelFormat;
  EXPECT_EQ(read.Bitmap.GetPixelFormat(), wide ? px48RGB : px24RGB);
  EXPECT_EQ(read.Params->fBitsPerSample, wide ? 16 : 8);

  // The gamma of the record is a plain power: dcraw_emu takes its inverse and toe slope 0.
  const std::filesystem::path out = dir / "dcraw.ppm";
  Tool("dcraw_emu -q 0 -g 1.6666667 0 "s + c.DcrawOptions + " -Z " + ShellQuote(out.string()) + " " +
       ShellQuote(dng.string()));
  const TNetpbmImage theirs = ParseNetpbmImage(ReadFileBytes(out));
  EXPECT_GE(Psnr(read.Bitmap, theirs, c.HalfSize ? 0 : 1), 40.0);
}

INSTANTIATE_TEST_SUITE_P(
    Options, CameraRawDecode,
    ::testing::Values(TDecodeCase{"Defaults", "", [](TIOParamsVals&) {}, false},
                      TDecodeCase{"HalfSize", "-h", [](TIOParamsVals& p) { p.fRAW_HalfSize = true; }, true},
                      TDecodeCase{"Native16Bit", "-6", [](TIOParamsVals& p) { p.IsNativePixelFormat = true; }, false},
                      TDecodeCase{"CameraWhiteBalance", "-w", [](TIOParamsVals& p) { p.fRAW_UseCameraWB = true; },
                                  false},
                      TDecodeCase{"AutoWhiteBalanceBrighter", "-a -b 1.5",
                                  [](TIOParamsVals& p) {
                                    p.fRAW_UseAutoWB = true;
                                    p.fRAW_Bright = 1.5;
                                  },
                                  false}),
    [](const ::testing::TestParamInfo<TDecodeCase>& testInfo) { return std::string(testInfo.param.Name); });

TEST(CameraRaw, DngExifAndPreviewEqualExiftools) {
  REQUIRE_TOOL("python3");
  REQUIRE_TOOL("exiftool");
  REQUIRE_TOOL("raw-identify");
  TTempDir dir;
  const std::filesystem::path dng = MakeDng(dir, "scene.dng");
  const std::map<std::string, std::string> theirs = ExifToolValues(dng.string());
  TRawRead read;
  ReadRaw(ReadFileBytes(dng), read, true);
  ASSERT_FALSE(read.Aborting);
  TIOParamsVals& p = *read.Params;
  EXPECT_TRUE(p.fEXIF_HasEXIFData);
  const std::pair<const char*, std::string> fields[] = {
      {"IFD0:Make", p.fEXIF_Make},
      {"IFD0:Model", p.fEXIF_Model},
      {"IFD0:Software", p.fEXIF_Software},
      {"IFD0:XResolution", Number(p.GetEXIF_XResolution())},
      {"IFD0:ResolutionUnit", Number(p.fEXIF_ResolutionUnit)},
      {"ExifIFD:ExposureTime", Number(p.GetEXIF_ExposureTime())},
      {"ExifIFD:FNumber", Number(p.GetEXIF_FNumber())},
      {"ExifIFD:ISO", Number(p.fEXIF_ISOSpeedRatings[0])},
      {"ExifIFD:DateTimeOriginal", p.fEXIF_DateTimeOriginal},
      {"ExifIFD:FocalLength", Number(p.GetEXIF_FocalLength())},
  };
  for (const auto& [tag, ours] : fields) {
    ASSERT_EQ(theirs.count(tag), 1u) << tag;
    EXPECT_EQ(ours, theirs.at(tag)) << tag;
  }
  // The preview of IFD0 is the thumbnail: its size and its bytes as they
  // lie at the strip offset exiftool reports.
  ASSERT_NE(p.EXIF_Bitmap(), nullptr);
  TPxBitmap& thumbnail = *p.EXIF_Bitmap();
  EXPECT_EQ(Number(thumbnail.GetWidth()), theirs.at("IFD0:ImageWidth"));
  EXPECT_EQ(Number(thumbnail.GetHeight()), theirs.at("IFD0:ImageHeight"));
  const std::string file = ReadFileBytes(dng);
  const size_t strip = std::stoul(theirs.at("IFD0:StripOffsets"));
  for (int i = 0; i < thumbnail.GetWidth() * thumbnail.GetHeight(); i += 97) {
    const TRGB pixel = thumbnail.GetPixelRGB(i % thumbnail.GetWidth(), i / thumbnail.GetWidth());
    EXPECT_EQ(pixel.r, static_cast<uint8_t>(file[strip + 3 * static_cast<size_t>(i)])) << i;
    EXPECT_EQ(pixel.b, static_cast<uint8_t>(file[strip + 3 * static_cast<size_t>(i) + 2])) << i;
  }
  // The EXIF resolution is kept as the DPI.
  EXPECT_EQ(p.GetDpiX(), 300);
  // The camera as raw-identify names it.
  const std::string identify = Tool("raw-identify " + ShellQuote(dng.string()));
  EXPECT_NE(identify.find("is a " + p.fRAW_Camera.substr(0, p.fRAW_Camera.find_last_not_of(' ') + 1) + " image"),
            std::string::npos)
      << identify << " / " << p.fRAW_Camera;

  // With the thumbnail asked for, the thumbnail is the image.
  TRawRead shortCut;
  shortCut.Params->fRAW_GetExifThumbnail = true;
  ReadRaw(file, shortCut);
  ASSERT_FALSE(shortCut.Aborting);
  EXPECT_EQ(shortCut.Bitmap.GetWidth(), 64);
  EXPECT_EQ(shortCut.Bitmap.GetPixelRGB(5, 7), thumbnail.GetPixelRGB(5, 7));
  EXPECT_TRUE(shortCut.Params->fRAW_GetExifThumbnail);
}

TEST(CameraRaw, IdentificationAgreesWithRawIdentify) {
  REQUIRE_TOOL("python3");
  REQUIRE_TOOL("raw-identify");
  TTempDir dir;
  std::mt19937 random(5);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // A headerless file of 614,400 bytes is known by its size alone.
  std::string headerless(614400, '\0');
  for (size_t i = 0; i < headerless.size(); ++i) headerless[i] = static_cast<char>((i * 7) % 200 + 20);
  WriteFileBytes(dir / "noise.raw", noise);
  WriteFileBytes(dir / "sized.raw", headerless);
  WriteFileBytes(dir / "short.raw", headerless.substr(0, 614399));
  MakeDng(dir, "scene.dng");
  for (const char* name : {"scene.dng", "sized.raw", "noise.raw", "short.raw"}) {
    SCOPED_TRACE(name);
    const folio::test::TRunResult tool = folio::test::RunCommand("raw-identify " + ShellQuote((dir / name).string()));
    const bool theirs = tool.Output.find(" is a ") != std::string::npos;
    folio::TMemoryStream stream("prefix" + ReadFileBytes(dir / name));
    stream.Seek(6, folio::TSeekOrigin::soBeginning);
    EXPECT_EQ(IsCameraRawStream(stream), theirs) << tool.Output;
    EXPECT_EQ(stream.GetPosition(), 6);
  }
  // The headerless file decodes at the size its camera gives.
  TRawRead read;
  ReadRaw(headerless, read);
  ASSERT_FALSE(read.Aborting);
  const std::string identify = Tool("raw-identify -v " + ShellQuote((dir / "sized.raw").string()));
  EXPECT_TRUE(std::regex_search(identify, std::regex("Image size: +" + std::to_string(read.Params->fWidth + 2) + " x " +
                                                     std::to_string(read.Params->fHeight + 2))))
      << identify;
  // Its data are no mosaic: nothing is interpolated and no border trimmed.
  EXPECT_EQ(read.Bitmap.GetWidth(), read.Params->fWidth + 2);
  EXPECT_EQ(read.Bitmap.GetHeight(), read.Params->fHeight + 2);
}

TEST(CameraRaw, DamagedFilesAreRefused) {
  REQUIRE_TOOL("python3");
  TTempDir dir;
  const std::string whole = ReadFileBytes(MakeDng(dir, "whole.dng"));
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "no camera wrote this"},
      {"mosaic cut in half", ReadFileBytes(MakeDng(dir, "half.dng", "--truncate 200000"))},
      {"header only", whole.substr(0, 600)},
      {"size far beyond the data", ReadFileBytes(MakeDng(dir, "huge.dng", "--claim 60000 40000"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRawRead read;
    read.Bitmap.Allocate(3, 2, px24RGB);
    ReadRaw(c.Bytes, read);
    EXPECT_TRUE(read.Aborting);
    // The bitmap stays as it was.
    EXPECT_EQ(read.Bitmap.GetWidth(), 3);
  }
}

TEST(CameraRaw, EntriesLoadDngAndHandTheExtensionToALibrary) {
  REQUIRE_TOOL("python3");
  TTempDir dir;
  const std::filesystem::path dng = MakeDng(dir, "scene.dng");
  TImageIO io;
  io.LoadFromFileRAW(U16Path(dng));
  EXPECT_FALSE(io.GetAborting());
  EXPECT_EQ(io.GetPxBitmap()->GetWidth(), 510);
  EXPECT_EQ(io.Params().fFileType, ioRAW);
  EXPECT_EQ(io.Params().fFileName, U16Path(dng));
  io.ParamsFromFileFormat(U16Path(dng), ioRAW);
  EXPECT_FALSE(io.GetAborting());
  EXPECT_EQ(io.Params().fWidth, 510);
  EXPECT_EQ(io.Params().fFileType, ioRAW);

  // A format library that took the extension "RAW" reads such files.
  const TPxFileFormatInfo builtIn = *FormatInfoByType(ioRAW);
  RemoveFileFormat(ioRAW);
  auto row = std::make_unique<TPxFileFormatInfo>();
  row->FileType = 120;
  row->Extensions = "RAW";
  row->InternalFormat = false;
  row->ReadFunction = [](folio::TStream&, TPxBitmap& Bitmap, TIOParamsVals&, TProgressRec&, bool) {
    Bitmap.Allocate(7, 5, px24RGB);
  };
  AddFileFormat(std::move(row));
  io.LoadFromFileRAW(U16Path(dng));
  EXPECT_FALSE(io.GetAborting());
  EXPECT_EQ(io.GetPxBitmap()->GetWidth(), 7);
  RemoveFileFormat(120);
  AddFileFormat(std::make_unique<TPxFileFormatInfo>(builtIn));
}

// A CRW file: header, a heap with make and model, a sensor-info array of
// 68 bytes, the image size, an embedded JPEG, and a sub-heap holding the
// firmware text.
TEST(CameraRaw, CrwMetadataHeap) {
  REQUIRE_TOOL("cjpeg");
  TTempDir dir;
  const std::filesystem::path source = MakePhotoPpm(dir, 40, 30);
  const std::string jpeg = MustRun("cjpeg -quality 80 "s + Q(source));
  auto le16 = [](uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  auto le32 = [&](uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  // A heap: data blocks, then the table (count, 10-byte records), then the
  // table's offset.
  auto heap = [&](const std::vector<std::pair<uint16_t, std::string>>& Records) {
    std::string data;
    std::string table = le16(static_cast<uint32_t>(Records.size()));
    for (const auto& [tag, bytes] : Records) {
      table += le16(tag) + le32(static_cast<uint32_t>(bytes.size())) + le32(static_cast<uint32_t>(data.size()));
      data += bytes;
    }
    return data + table + le32(static_cast<uint32_t>(data.size()));
  };
  std::string sensor;
  for (uint32_t i = 0; i < 34; ++i) sensor += le16(1000 + i);
  const std::string sub = heap({{0x080B, "Firmware 1.0\0"s}});
  const std::string root = heap({{0x080A, "Canon\0Canon EOS D30\0"s},
                                 {0x102A, sensor},
                                 {0x1810, le32(2160) + le32(1440) + le32(0)},
                                 {0x2007, jpeg},
                                 {0x300A, sub}});
  const std::string crw = "II"s + le32(26) + "HEAPCCDR" + std::string(12, '\0') + root;
  folio::TMemoryStream stream(crw);
  TIOParamsVals params(nullptr);
  ReadCrwMetadata(stream, params);
  EXPECT_EQ(params.fEXIF_Make, "Canon");
  EXPECT_EQ(params.fEXIF_Model, "Canon EOS D30");
  EXPECT_EQ(params.fEXIF_Software, "Firmware 1.0");
  EXPECT_EQ(params.GetEXIF_ExifImageWidth(), 2160);
  EXPECT_EQ(params.GetEXIF_ExifImageHeight(), 1440);
  TPxTagsHandler& note = params.fEXIF_MakerNote;
  std::vector<int64_t> values;
  ASSERT_EQ(note.GetIntegerArray(4, values), 34);
  EXPECT_EQ(values[0], 1000);
  EXPECT_EQ(values[33], 1033);
  ASSERT_NE(params.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(params.EXIF_Bitmap()->GetWidth(), 40);
  WriteFileBytes(dir / "thumb.jpg", jpeg);
  EXPECT_TRUE(PixelsAsNetpbm(*params.EXIF_Bitmap()) == DjpegDecode(dir / "thumb.jpg").Pixels);

  // A table offset past the stream ends the heap without error.
  std::string broken = crw;
  broken.replace(broken.size() - 4, 4, le32(0x7FFFFFF0));
  folio::TMemoryStream damaged(broken);
  TIOParamsVals nothing(nullptr);
  ReadCrwMetadata(damaged, nothing);
  EXPECT_EQ(nothing.fEXIF_Make, "");
}

// A 45-degree layout of 8 x 8 pixels, none black: the upright image is
// 2 x 7 wide and 2 x 8 - 4 high; its first column and its last row are
// never written and stay black, and every other pixel comes from the source.
TEST(CameraRaw, FujiLayoutTurnedUpright) {
  for (const TPxPixelFormat format : {px24RGB, px48RGB}) {
    TPxBitmap bitmap;
    ASSERT_TRUE(bitmap.Allocate(8, 8, format));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        if (format == px48RGB) {
          reinterpret_cast<TRGB48*>(bitmap.GetScanline(y))[x] =
              TRGB48{200 * 257, static_cast<uint16_t>((20 + x) * 257), 10 * 257};
        } else {
          bitmap.SetPixelRGB(x, y, TRGB{10, static_cast<uint8_t>(20 + x), 200});
        }
      }
    RotateFujiImage(bitmap);
    ASSERT_EQ(bitmap.GetWidth(), 14);
    ASSERT_EQ(bitmap.GetHeight(), 12);
    EXPECT_EQ(bitmap.GetPixelFormat(), format);
    // The pixel's red and blue as stored, in either format.
    auto redBlue = [&bitmap, format](int X, int Y) {
      if (format == px48RGB) {
        const TRGB48 p = reinterpret_cast<const TRGB48*>(bitmap.GetScanline(Y))[X];
        return std::pair<int, int>(p.r / 257, p.b / 257);
      }
      const TRGB p = bitmap.GetPixelRGB(X, Y);
      return std::pair<int, int>(p.r, p.b);
    };
    for (int y = 0; y < 12; ++y) EXPECT_EQ(redBlue(0, y), std::make_pair(0, 0)) << y;
    for (int x = 0; x < 14; ++x) EXPECT_EQ(redBlue(x, 11), std::make_pair(0, 0)) << x;
    // Copied pixels keep their colour; blue and red never vary in the source.
    EXPECT_EQ(redBlue(6, 5), std::make_pair(200, 10));
  }
}

}  // namespace
}  // namespace folio::imaging::test
