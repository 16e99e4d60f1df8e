#pragma once
// Helpers of the JPEG codec tests: fixtures made with the JPEG tools,
// Netpbm images as the oracle decodes them, segment walks over JPEG bytes
// and loads through the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/codecs/jpegfilt.h"
#include "platform/Stream.h"
#include "tests/imaging/codecs/NetpbmTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {

using namespace std::string_literals;

// ImageMagick itself, not the wrapper in /usr/local/bin.
inline const std::string kConvert = "/usr/bin/convert";
inline const std::string kIdentify = "/usr/bin/identify";

// Runs a shell command that must succeed; answers its output.
inline std::string MustRun(const std::string& command) {
  const folio::test::TRunResult result = folio::test::RunCommand(command, true);
  EXPECT_EQ(result.ExitCode, 0) << command << "\n" << result.Output;
  return result.Output;
}

inline std::string Q(const std::filesystem::path& path) { return folio::test::ShellQuote(path.string()); }

// A photo-like picture (a seeded plasma), as PPM.
inline std::filesystem::path MakePhotoPpm(const folio::test::TTempDir& dir, int width, int height,
                                          const std::string& name = "photo.ppm") {
  const std::filesystem::path path = dir / name;
  MustRun(kConvert + " -size " + std::to_string(width) + "x" + std::to_string(height) +
          " -seed 7 plasma:fractal -depth 8 " + Q(path));
  return path;
}

// A binary PPM (P6) or PGM (P5) image with maxval 255, its samples as bytes.
struct TNetpbm {
  int Width = 0;
  int Height = 0;
  int Channels = 0;
  std::string Pixels;  // rows top to bottom, samples as in the file
};

inline TNetpbm ParseNetpbm(const std::string& bytes) {
  const TNetpbmImage parsed = ParseNetpbmImage(bytes);
  EXPECT_EQ(parsed.MaxVal, 255u);
  TNetpbm image;
  image.Width = parsed.Width;
  image.Height = parsed.Height;
  image.Channels = parsed.Depth;
  image.Pixels.assign(parsed.Raw.begin(), parsed.Raw.end());
  return image;
}

// djpeg's decode of a JPEG file with the integer DCT, plus extra options
// (exit code 2 means that it warned, as for a truncated file).
inline TNetpbm DjpegDecode(const std::filesystem::path& jpeg, const std::string& options = "") {
  const std::string command = "djpeg -dct int "s + options + " -pnm " + Q(jpeg) + " 2>/dev/null";
  const folio::test::TRunResult result = folio::test::RunCommand(command);
  EXPECT_TRUE(result.ExitCode == 0 || result.ExitCode == 2) << command;
  return ParseNetpbm(result.Output);
}

// The container's pixels in the Netpbm sample order: px24RGB rows turned
// from blue, green, red into red, green, blue; px8g rows as they are.
inline std::string PixelsAsNetpbm(TPxBitmap& bitmap) {
  std::string out;
  const int width = bitmap.GetWidth();
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    if (bitmap.GetPixelFormat() == px8g) {
      out.append(reinterpret_cast<const char*>(row), static_cast<size_t>(width));
      continue;
    }
    for (int x = 0; x < width; ++x) {
      out.push_back(static_cast<char>(row[3 * x + 2]));
      out.push_back(static_cast<char>(row[3 * x + 1]));
      out.push_back(static_cast<char>(row[3 * x]));
    }
  }
  return out;
}

// Number of samples that differ, for a readable failure message.
inline size_t CountDifferences(const std::string& a, const std::string& b) {
  size_t count = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) count += a[i] != b[i];
  return count;
}

// One marker segment before the first start of scan (SOI has no payload).
struct TSegment {
  uint8_t Code = 0;
  size_t Offset = 0;  // of its FF
  std::string Payload;
};

// The segments of a JPEG from SOI up to and including the first SOS.
inline std::vector<TSegment> ListSegments(const std::string& jpeg) {
  std::vector<TSegment> segments;
  size_t at = 0;
  while (at + 1 < jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
    TSegment segment;
    segment.Code = static_cast<uint8_t>(jpeg[at + 1]);
    segment.Offset = at;
    if (segment.Code == 0xD8) {
      segments.push_back(segment);
      at += 2;
      continue;
    }
    if (at + 4 > jpeg.size()) break;
    const size_t length = static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]);
    segment.Payload = jpeg.substr(at + 4, length - 2);
    segments.push_back(segment);
    at += 2 + length;
    if (segment.Code == 0xDA) break;
  }
  return segments;
}

inline std::vector<int> SegmentCodes(const std::string& jpeg) {
  std::vector<int> codes;
  for (const TSegment& segment : ListSegments(jpeg)) codes.push_back(segment.Code);
  return codes;
}

// A segment's bytes: FF, the code, the big-endian length, the payload.
inline std::string SegmentBytes(uint8_t code, const std::string& payload) {
  const size_t length = payload.size() + 2;
  return std::string{'\xFF', static_cast<char>(code), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)} +
         payload;
}

// The JPEG with a segment inserted after SOI (and after the JFIF APP0 when
// afterJfif and the file starts with one).
inline std::string InsertSegment(const std::string& jpeg, const std::string& segment, bool afterJfif = true) {
  const std::vector<TSegment> segments = ListSegments(jpeg);
  size_t at = 2;
  if (afterJfif && segments.size() > 1 && segments[1].Code == 0xE0)
    at = segments[1].Offset + 4 + segments[1].Payload.size();
  return jpeg.substr(0, at) + segment + jpeg.substr(at);
}

// The outcome of one read.
struct TReadResult {
  int Rows = 0;
  bool Aborting = false;
  std::vector<int> Reports;
};

// Reads a JPEG held in memory with the reader's JPEG-load settings.
inline TReadResult ReadJpegBytes(const std::string& bytes, TPxBitmap& bitmap, TIOParamsVals& params,
                                 bool paramsOnly = false) {
  TReadResult result;
  TMemoryStream stream(bytes);
  TProgressRec progress;
  progress.Aborting = &result.Aborting;
  progress.fOnProgress = [&result](void*, int percent) { result.Reports.push_back(percent); };
  result.Rows = ReadJpegForLoad(stream, bitmap, params, progress, paramsOnly);
  return result;
}

// Writes the bitmap with the writer; answers the JPEG bytes.
inline std::string WriteJpegBytes(TPxBitmap& bitmap, TIOParamsVals& params, bool* aborting = nullptr) {
  TMemoryStream stream;
  bool ownFlag = false;
  TProgressRec progress;
  progress.Aborting = aborting != nullptr ? aborting : &ownFlag;
  WriteJpegStream(stream, bitmap, params, progress);
  return stream.DataString();
}

}  // namespace folio::imaging::test
