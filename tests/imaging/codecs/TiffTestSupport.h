#pragma once
// Helpers of the TIFF codec tests: fixtures made with ImageMagick and the
// libtiff tools, tiff2rgba's decode as the oracle, and reads through the
// TIFF reader with the container's pixels turned into RGBA for comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "imaging/codecs/tiffilt.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/pxmask.h"
#include "platform/Stream.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {

inline const std::string kMagick = "/usr/bin/convert";
inline const std::string kSystemPython = "/usr/bin/python3";

inline std::string Quoted(const std::filesystem::path& path) { return folio::test::ShellQuote(path.string()); }

// Runs a command that must succeed; answers its output.
inline std::string MustSucceed(const std::string& command) {
  const folio::test::TRunResult result = folio::test::RunCommand(command, true);
  EXPECT_EQ(result.ExitCode, 0) << command << "\n" << result.Output;
  return result.Output;
}

// An RGBA picture, rows top to bottom.
struct TRgbaImage {
  int Width = 0;
  int Height = 0;
  std::string Pixels;  // R, G, B, A
};

// The TIFF ImageMagick makes of Magick (a picture and how it is stored),
// copied by tiffcp with Tiffcp where that is not empty.
inline std::filesystem::path MadeTiff(const folio::test::TTempDir& Dir, const std::string& Magick,
                                      const std::string& Tiffcp) {
  const auto source = Dir / "source.tif";
  MustSucceed(kMagick + " " + Magick + " " + Quoted(source));
  if (Tiffcp.empty()) return source;
  const auto stored = Dir / "stored.tif";
  MustSucceed("tiffcp " + Tiffcp + " " + Quoted(source) + " " + Quoted(stored));
  return stored;
}

// The value of one tag as tiffdump prints it ("1<64>" gives 64), for the
// first directory; -1 when absent.
inline std::vector<int64_t> TiffdumpValues(const std::string& dump, int tag) {
  const std::regex line("\\(" + std::to_string(tag) + "\\) [A-Z0-9]+ \\(\\d+\\) \\d+<([^>]*)>");
  std::smatch match;
  std::vector<int64_t> values;
  if (!std::regex_search(dump, match, line)) return values;
  const std::string list = match[1].str();
  std::regex number("-?\\d+");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), number); it != std::sregex_iterator(); ++it)
    values.push_back(std::stoll(it->str()));
  return values;
}

// The part of tiffdump's listing that belongs to directory Page.
inline std::string TiffdumpDirectory(const std::string& dump, int page) {
  const std::string start = "Directory " + std::to_string(page) + ":";
  const size_t at = dump.find(start);
  if (at == std::string::npos) return {};
  const size_t end = dump.find("Directory " + std::to_string(page + 1) + ":", at);
  return dump.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// tiff2rgba's decode of one page: every pixel as libtiff's RGBA interface
// gives it (colours premultiplied by alpha). The whole file is converted
// (no page is copied out first: a copy would compress it anew).
inline TRgbaImage Tiff2Rgba(const folio::test::TTempDir& dir, const std::filesystem::path& tiff, int page = 0) {
  const auto out = dir / "oracle-rgba.tif";
  // One strip per page: more rows than any test page has.
  MustSucceed("tiff2rgba -c none -r 100000 " + Quoted(tiff) + " " + Quoted(out));
  const std::string dump = TiffdumpDirectory(MustSucceed("tiffdump " + Quoted(out)), page);
  TRgbaImage image;
  const std::vector<int64_t> width = TiffdumpValues(dump, 256);
  const std::vector<int64_t> rows = TiffdumpValues(dump, 257);
  const std::vector<int64_t> offsets = TiffdumpValues(dump, 273);
  const std::vector<int64_t> samples = TiffdumpValues(dump, 277);
  EXPECT_TRUE(!width.empty() && !rows.empty() && offsets.size() == 1) << dump;
  if (width.empty() || rows.empty() || offsets.size() != 1) return image;
  image.Width = static_cast<int>(width[0]);
  image.Height = static_cast<int>(rows[0]);
  const int channels = samples.empty() ? 1 : static_cast<int>(samples[0]);
  const std::string bytes = folio::test::ReadFileBytes(out);
  std::string data = bytes.substr(static_cast<size_t>(offsets[0]),
                                  static_cast<size_t>(image.Width) * image.Height * static_cast<size_t>(channels));
  // tiff2rgba keeps the fill order of its input.
  const std::vector<int64_t> fillOrder = TiffdumpValues(dump, 266);
  if (!fillOrder.empty() && fillOrder[0] == 2) {
    for (char& c : data) {
      uint8_t b = static_cast<uint8_t>(c), r = 0;
      for (int bit = 0; bit < 8; ++bit) r = static_cast<uint8_t>(r | ((b >> bit & 1) << (7 - bit)));
      c = static_cast<char>(r);
    }
  }
  for (size_t i = 0; i < data.size() / static_cast<size_t>(channels); ++i) {
    image.Pixels += data.substr(i * static_cast<size_t>(channels), 3);
    image.Pixels += channels == 4 ? data[i * 4 + 3] : '\xFF';
  }
  return image;
}

// The outcome of one read through the TIFF reader.
struct TTiffRead {
  std::unique_ptr<TPxBitmap> Bitmap = std::make_unique<TPxBitmap>();
  std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>(nullptr);
  std::unique_ptr<TPxMask> Alpha;
  int PageCount = -1;
  bool Aborting = false;
};

struct TTiffReadOptions {
  int Page = 0;
  bool Preview = false;
  bool IgnoreAlpha = false;
  bool Native = false;
  bool IsExifThumbnail = false;
  int Tile = -1;
  bool AdjustOrientation = false;    // turn the page upright from its Orientation
  TPxProgressEvent OnProgress = {};  // receives the reader's percentages
};

inline TTiffRead ReadTiffBytes(const std::string& bytes, const TTiffReadOptions& options = {}) {
  TTiffRead read;
  read.Params->SetTIFF_ImageIndex(options.Page);
  read.Params->IsNativePixelFormat = options.Native;
  read.Params->fTIFF_GetTile = options.Tile;
  read.Params->fTIFF_EnableAdjustOrientation = options.AdjustOrientation;
  read.Params->fTIFF_LZWDecompFunc = DefaultTIFFLZWDecompFunc;
  TMemoryStream stream(bytes);
  TProgressRec progress;
  progress.Aborting = &read.Aborting;
  progress.fOnProgress = options.OnProgress;
  ReadTiffStream(read.Bitmap.get(), stream, read.PageCount, read.Params.get(), progress, options.Preview, read.Alpha,
                 true, options.IgnoreAlpha, options.IsExifThumbnail);
  return read;
}

inline TTiffRead ReadTiffFile(const std::filesystem::path& path, const TTiffReadOptions& options = {}) {
  return ReadTiffBytes(folio::test::ReadFileBytes(path), options);
}

// The container's pixels as RGBA; with Premultiply the colours are
// multiplied by alpha as libtiff does it for unassociated alpha.
inline TRgbaImage AsRgba(TTiffRead& read, bool Premultiply = false) {
  TRgbaImage image;
  TPxBitmap& bitmap = *read.Bitmap;
  image.Width = bitmap.GetWidth();
  image.Height = bitmap.GetHeight();
  for (int y = 0; y < image.Height; ++y) {
    for (int x = 0; x < image.Width; ++x) {
      const TRGB c = bitmap.PixelAsRGB(x, y);
      const int a = read.Alpha != nullptr ? read.Alpha->GetPixel(x, y) : 255;
      const auto scale = [&](uint8_t v) {
        return Premultiply ? static_cast<char>((v * a + 127) / 255) : static_cast<char>(v);
      };
      image.Pixels += scale(c.r);
      image.Pixels += scale(c.g);
      image.Pixels += scale(c.b);
      image.Pixels += static_cast<char>(a);
    }
  }
  return image;
}

// The largest difference of any sample; -1 when the sizes differ.
inline int MaxDifference(const TRgbaImage& a, const TRgbaImage& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.Pixels.size() != b.Pixels.size()) return -1;
  int largest = 0;
  for (size_t i = 0; i < a.Pixels.size(); ++i) {
    largest = std::max(largest, std::abs(static_cast<uint8_t>(a.Pixels[i]) - static_cast<uint8_t>(b.Pixels[i])));
  }
  return largest;
}

// The TIFF writer's file of a small flat picture carrying Params' records;
// empty when the writer fails.
inline std::string SmallTiffWith(TIOParamsVals& Params) {
  TPxBitmap picture(8, 6, px24RGB);
  picture.Fill(0x336699);
  TMemoryStream stream;
  TProgressRec progress;
  bool aborting = false;
  progress.Aborting = &aborting;
  const int written = WriteTiffStream(stream, false, &picture, progress, Params);
  EXPECT_EQ(written, 1);
  EXPECT_FALSE(aborting);
  return written == 1 && !aborting ? stream.DataString() : std::string();
}

}  // namespace folio::imaging::test
