#pragma once
// Helpers of the resampling tests: images filled by a function, binary PPM
// files for ImageMagick, PSNR, and the pixel bytes of an image.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/numutils.h"
#include "imaging/io/pixelutils.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {

// A w x h image whose byte b of pixel (x, y) is Byte(x, y, b) (all bytes a
// pixel occupies; 1-bit images take bit 0 of Byte(x, y, 0)).
inline std::unique_ptr<TPxBitmap> MakeImage(int Width, int Height, TPxPixelFormat Format,
                                            const std::function<uint8_t(int x, int y, int b)>& Byte) {
  auto image = std::make_unique<TPxBitmap>(Width, Height, Format);
  const int bytesPerPixel = image->GetBitCount() / 8;
  for (int y = 0; y < Height; ++y) {
    uint8_t* row = image->GetScanline(y);
    std::fill(row, row + image->GetRowLen(), uint8_t{0});
    for (int x = 0; x < Width; ++x) {
      if (Format == px1g) {
        SetRowBit(row, x, (Byte(x, y, 0) & 1) != 0);
      } else {
        for (int b = 0; b < bytesPerPixel; ++b) row[x * bytesPerPixel + b] = Byte(x, y, b);
      }
    }
  }
  return image;
}

// The bytes the pixels occupy, row after row (padding left out).
inline std::string PixelBytes(TPxBitmap& Image) {
  const size_t bytes = (static_cast<size_t>(Image.GetWidth()) * static_cast<size_t>(Image.GetBitCount()) + 7) / 8;
  std::string out;
  for (int y = 0; y < Image.GetHeight(); ++y) out.append(reinterpret_cast<const char*>(Image.GetScanline(y)), bytes);
  return out;
}

// Reads a binary 8-bit PPM into a px24RGB image (blue, green, red); an
// empty image when the file is not one.
inline std::unique_ptr<TPxBitmap> ReadPpm(const std::filesystem::path& Path) {
  auto image = std::make_unique<TPxBitmap>();
  const std::string data = folio::test::ReadFileBytes(Path);
  int width = 0;
  int height = 0;
  int maximum = 0;
  int consumed = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &consumed) != 3 || maximum != 255) {
    return image;
  }
  const size_t start = static_cast<size_t>(consumed) + 1;
  if (width <= 0 || height <= 0 || data.size() < start + static_cast<size_t>(width) * height * 3) return image;
  image->Allocate(width, height, px24RGB);
  for (int y = 0; y < height; ++y) {
    const auto* source = reinterpret_cast<const uint8_t*>(data.data() + start + static_cast<size_t>(y) * width * 3);
    CopyRowSwapRedBlue(image->GetScanline(y), source, width);
  }
  return image;
}

inline void WritePpm(const std::filesystem::path& Path, TPxBitmap& Image) {
  std::string data = "P6\n";
  data += std::to_string(Image.GetWidth());
  data += ' ';
  data += std::to_string(Image.GetHeight());
  data += "\n255\n";
  std::vector<uint8_t> row(static_cast<size_t>(Image.GetWidth()) * 3);
  for (int y = 0; y < Image.GetHeight(); ++y) {
    CopyRowSwapRedBlue(row.data(), Image.GetScanline(y), Image.GetWidth());
    data.append(reinterpret_cast<const char*>(row.data()), row.size());
  }
  folio::test::WriteFileBytes(Path, data);
}

// Peak signal-to-noise ratio in dB of two px24RGB images of one size over
// all their bytes; infinity when they are equal.
inline double Psnr(TPxBitmap& A, TPxBitmap& B) {
  const std::string a = PixelBytes(A);
  const std::string b = PixelBytes(B);
  if (a.size() != b.size() || a.empty()) return -1;
  double squares = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(static_cast<uint8_t>(a[i])) - static_cast<uint8_t>(b[i]);
    squares += d * d;
  }
  if (squares == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / squares);
}

}  // namespace folio::imaging::test
