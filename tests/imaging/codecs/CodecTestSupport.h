#pragma once
// Helpers of the reader tests that compare a decoded container with what an
// independent tool prints: the container's samples in the tools' raw
// layouts, the tools' binary output, and loads through the image I/O
// component.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/io/imageio.h"
#include "imaging/io/pixelutils.h"
#include "tests/imaging/codecs/JpegTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {

// The standard output alone of a command that must succeed (binary data).
inline std::string ToolBytes(const std::string& command) {
  const folio::test::TRunResult result = folio::test::RunCommand(command);
  EXPECT_EQ(result.ExitCode, 0) << command;
  return result.Output;
}

// The container's samples as the raw formats of the tools lay them out,
// rows top to bottom: px24RGB as red, green, blue; px8p as the palette
// colours (red, green, blue); px1g one byte per pixel, 255 for a set bit;
// px16g and px48RGB as big-endian words; pxCMYK and pxCIELab bytes as
// stored; px8g as it is.
inline std::string RawSamples(TPxBitmap& bitmap) {
  std::string out;
  const int width = bitmap.GetWidth();
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    switch (bitmap.GetPixelFormat()) {
      case px24RGB:
        for (int x = 0; x < width; ++x)
          out += {static_cast<char>(row[3 * x + 2]), static_cast<char>(row[3 * x + 1]), static_cast<char>(row[3 * x])};
        break;
      case px8p:
        for (int x = 0; x < width; ++x) {
          const TRGB c = bitmap.GetPaletteColor(row[x]);
          out += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
        }
        break;
      case px1g:
        for (int x = 0; x < width; ++x) out.push_back((row[x >> 3] & (0x80 >> (x & 7))) ? '\xFF' : '\0');
        break;
      case px16g:
      case px48RGB: {
        const int words = width * (bitmap.GetPixelFormat() == px16g ? 1 : 3);
        for (int i = 0; i < words; ++i) {
          uint16_t v;
          std::memcpy(&v, row + 2 * i, 2);
          out += {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
        }
        break;
      }
      case pxCMYK:
        out.append(reinterpret_cast<const char*>(row), static_cast<size_t>(width) * 4);
        break;
      case pxCIELab:
        out.append(reinterpret_cast<const char*>(row), static_cast<size_t>(width) * 3);
        break;
      default:
        out.append(reinterpret_cast<const char*>(row), static_cast<size_t>(width));
        break;
    }
  }
  return out;
}

// The alpha channel's bytes, rows top to bottom; empty without one.
inline std::string AlphaBytes(TPxBitmap& bitmap) {
  if (!bitmap.HasAlphaChannel()) return {};
  TPxBitmap& alpha = *bitmap.GetAlphaChannel();
  std::string out;
  for (int y = 0; y < alpha.GetHeight(); ++y)
    out.append(reinterpret_cast<const char*>(alpha.GetScanline(y)), static_cast<size_t>(alpha.GetWidth()));
  return out;
}

// The largest difference of two equally long byte strings (the length
// difference when they differ in length).
inline int MaxDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return 1000 + static_cast<int>(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i)
    most = std::max(most, std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i])));
  return most;
}

// Takes every byte of a string of samples at the given step and offset.
inline std::string EveryNth(const std::string& samples, size_t step, size_t offset) {
  std::string out;
  for (size_t i = offset; i < samples.size(); i += step) out.push_back(samples[i]);
  return out;
}

inline std::u16string U16Path(const std::filesystem::path& path) {
  const std::string s = path.string();
  return std::u16string(s.begin(), s.end());
}

// A file loaded through the component's load by extension.
struct TLoaded {
  TImageIO io;
  bool Aborting = false;
  std::vector<int> Reports;
};

inline void LoadFile(TLoaded& loaded, const std::filesystem::path& path, bool native = false) {
  loaded.io.SetNativePixelFormat(native);
  loaded.io.OnProgress = [&loaded](void*, int percent) { loaded.Reports.push_back(percent); };
  loaded.io.LoadFromFile(U16Path(path));
  loaded.Aborting = loaded.io.GetAborting();
}

}  // namespace folio::imaging::test
