#pragma once
// One reader of the Netpbm images (PAM and binary PNM) that the oracle tools
// write, for every codec test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace folio::imaging::test {

// How samples of a maxval other than 255 become 8 bits: the high byte of a
// 16-bit sample, or v * 255 / maxval rounded down.
inline uint8_t To8Bits(unsigned value, unsigned maxVal) {
  if (maxVal == 255) return static_cast<uint8_t>(value);
  if (maxVal == 65535) return static_cast<uint8_t>(value >> 8);
  return static_cast<uint8_t>(std::min(value, maxVal) * 255 / maxVal);
}

// A PAM (P7) or binary PNM (P4, P5, P6). Raw holds the samples as in the
// file, maxval and all (P4: 0 black, 1 white); To8Bits scales them.
struct TNetpbmImage {
  int Width = 0;
  int Height = 0;
  int Depth = 0;
  unsigned MaxVal = 0;
  std::vector<unsigned> Raw;
};

// The image at offset At of Bytes; At moves past it.
inline TNetpbmImage ParseNetpbmImageAt(const std::string& bytes, size_t& At) {
  TNetpbmImage image;
  std::istringstream in(bytes);
  in.seekg(static_cast<std::streamoff>(At));
  std::string magic;
  in >> magic;
  const auto skipComments = [&] {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string line;
      std::getline(in, line);
      in >> std::ws;
    }
  };
  if (magic == "P7") {
    std::string key;
    while (in >> key && key != "ENDHDR") {
      if (key == "WIDTH")
        in >> image.Width;
      else if (key == "HEIGHT")
        in >> image.Height;
      else if (key == "DEPTH")
        in >> image.Depth;
      else if (key == "MAXVAL")
        in >> image.MaxVal;
      else {
        std::string rest;
        std::getline(in, rest);
      }
    }
  } else {
    skipComments();
    in >> image.Width;
    skipComments();
    in >> image.Height;
    image.Depth = magic == "P6" ? 3 : 1;
    image.MaxVal = 1;
    if (magic != "P4") {
      skipComments();
      in >> image.MaxVal;
    }
  }
  in.get();  // the one byte after the header
  const size_t at = static_cast<size_t>(in.tellg());
  const size_t count = static_cast<size_t>(image.Width) * image.Height * image.Depth;
  image.Raw.resize(count);
  if (magic == "P4") {
    const size_t rowBytes = (static_cast<size_t>(image.Width) + 7) / 8;
    At = at + rowBytes * image.Height;
    for (int y = 0; y < image.Height; ++y) {
      for (int x = 0; x < image.Width; ++x) {
        const size_t byte = at + y * rowBytes + x / 8;
        const bool black = byte < bytes.size() && (static_cast<uint8_t>(bytes[byte]) & (0x80 >> (x & 7))) != 0;
        image.Raw[static_cast<size_t>(y) * image.Width + x] = black ? 0 : 1;
      }
    }
    return image;
  }
  const size_t sampleBytes = image.MaxVal > 255 ? 2 : 1;
  EXPECT_GE(bytes.size(), at + count * sampleBytes) << "short Netpbm data";
  At = at + count * sampleBytes;
  for (size_t i = 0; i < count && at + (i + 1) * sampleBytes <= bytes.size(); ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at + i * sampleBytes);
    image.Raw[i] = sampleBytes == 2 ? (p[0] << 8 | p[1]) : p[0];
  }
  return image;
}

inline TNetpbmImage ParseNetpbmImage(const std::string& bytes) {
  size_t at = 0;
  return ParseNetpbmImageAt(bytes, at);
}

}  // namespace folio::imaging::test
