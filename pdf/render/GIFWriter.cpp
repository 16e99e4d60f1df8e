// GIF89a with one global palette of 256 entries and one image whose
// indices are LZW coded with 8-bit roots, codes of 9 to 12 bits packed
// from the low bit and a clear code whenever the table fills.
#include "pdf/render/GIFWriter.h"

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace folio::pdf {

namespace {

constexpr int kMaxCodeBits = 12;
constexpr uint32_t kClearCode = 256;
constexpr uint32_t kEndCode = 257;
constexpr uint32_t kFirstFreeCode = 258;
// The fixed palette's levels per channel.
constexpr int kRedLevels = 6, kGreenLevels = 7, kBlueLevels = 6;

void Append16(std::string& Out, uint32_t Value) {
  Out.push_back(static_cast<char>(Value & 0xFF));
  Out.push_back(static_cast<char>((Value >> 8) & 0xFF));
}

uint32_t ColourAt(const TRGBImage& Image, size_t Pixel) {
  const uint8_t* p = Image.Pixels.data() + Pixel * 3;
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

// The palette (256 RGB entries) and each pixel's index into it.
void Quantise(const TRGBImage& Image, std::array<uint32_t, 256>& Palette, std::vector<uint8_t>& Indices) {
  const size_t pixels = static_cast<size_t>(Image.Width) * static_cast<size_t>(Image.Height);
  Indices.resize(pixels);
  Palette.fill(0);
  std::unordered_map<uint32_t, uint8_t> exact;
  bool fits = true;
  for (size_t i = 0; i < pixels && fits; ++i) {
    const uint32_t colour = ColourAt(Image, i);
    auto found = exact.find(colour);
    if (found == exact.end()) {
      if (exact.size() == 256) {
        fits = false;
        break;
      }
      const auto index = static_cast<uint8_t>(exact.size());
      Palette[index] = colour;
      found = exact.emplace(colour, index).first;
    }
    Indices[i] = found->second;
  }
  if (fits) return;
  auto level = [](uint8_t Value, int Levels) { return (Value * (Levels - 1) + 127) / 255; };
  Palette.fill(0);
  for (int r = 0; r < kRedLevels; ++r) {
    for (int g = 0; g < kGreenLevels; ++g) {
      for (int b = 0; b < kBlueLevels; ++b) {
        const auto scale = [](int Level, int Levels) { return static_cast<uint32_t>(Level * 255 / (Levels - 1)); };
        Palette[static_cast<size_t>((r * kGreenLevels + g) * kBlueLevels + b)] =
            (scale(r, kRedLevels) << 16) | (scale(g, kGreenLevels) << 8) | scale(b, kBlueLevels);
      }
    }
  }
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = Image.Pixels.data() + i * 3;
    Indices[i] = static_cast<uint8_t>(
        (level(p[0], kRedLevels) * kGreenLevels + level(p[1], kGreenLevels)) * kBlueLevels + level(p[2], kBlueLevels));
  }
}

// Codes packed from the low bit into sub-blocks of up to 255 bytes.
class TCodePacker {
public:
  explicit TCodePacker(std::string& Out) : FOut(Out) {}
  void Put(uint32_t Code, int Bits) {
    FBits |= Code << FBitCount;
    FBitCount += Bits;
    while (FBitCount >= 8) {
      Byte(static_cast<uint8_t>(FBits & 0xFF));
      FBits >>= 8;
      FBitCount -= 8;
    }
  }
  void Finish() {
    if (FBitCount > 0) Byte(static_cast<uint8_t>(FBits & 0xFF));
    FBits = 0;
    FBitCount = 0;
    Flush();
    FOut.push_back('\0');  // block terminator
  }

private:
  void Byte(uint8_t Value) {
    FBlock.push_back(static_cast<char>(Value));
    if (FBlock.size() == 255) Flush();
  }
  void Flush() {
    if (FBlock.empty()) return;
    FOut.push_back(static_cast<char>(FBlock.size()));
    FOut += FBlock;
    FBlock.clear();
  }
  std::string& FOut;
  std::string FBlock;
  uint32_t FBits = 0;
  int FBitCount = 0;
};

void CompressIndices(const std::vector<uint8_t>& Indices, std::string& Out) {
  TCodePacker packer(Out);
  std::unordered_map<uint32_t, uint16_t> table;
  table.reserve(1u << kMaxCodeBits);
  int bits = 9;
  uint32_t next = kFirstFreeCode;
  packer.Put(kClearCode, bits);
  uint32_t prefix = Indices[0];
  for (size_t i = 1; i < Indices.size(); ++i) {
    const uint32_t key = (prefix << 8) | Indices[i];
    if (auto found = table.find(key); found != table.end()) {
      prefix = found->second;
      continue;
    }
    packer.Put(prefix, bits);
    table.emplace(key, static_cast<uint16_t>(next++));
    // The reader widens its codes once its table reaches the next power of
    // two, one entry behind this one.
    if (next > (1u << bits) && bits < kMaxCodeBits) ++bits;
    if (next == (1u << kMaxCodeBits)) {
      packer.Put(kClearCode, bits);
      table.clear();
      bits = 9;
      next = kFirstFreeCode;
    }
    prefix = Indices[i];
  }
  packer.Put(prefix, bits);
  // The reader adds an entry for the last code as well, and may widen.
  if (next != kFirstFreeCode && next + 1 > (1u << bits) && bits < kMaxCodeBits) ++bits;
  packer.Put(kEndCode, bits);
  packer.Finish();
}

}  // namespace

bool WriteGIF(const TRGBImage& Image, folio::TStream& Target) {
  if (Image.Width < 1 || Image.Height < 1 || Image.Width > 0xFFFF || Image.Height > 0xFFFF ||
      Image.Pixels.size() != static_cast<size_t>(Image.Width) * static_cast<size_t>(Image.Height) * 3)
    return false;
  std::array<uint32_t, 256> palette{};
  std::vector<uint8_t> indices;
  Quantise(Image, palette, indices);

  std::string out = "GIF89a";
  Append16(out, static_cast<uint32_t>(Image.Width));
  Append16(out, static_cast<uint32_t>(Image.Height));
  out.push_back(static_cast<char>(0xF7));  // a global palette of 256 entries, 8 bits a channel
  out.push_back('\0');                     // background: entry 0
  out.push_back('\0');                     // square pixels
  for (uint32_t colour : palette) {
    out.push_back(static_cast<char>((colour >> 16) & 0xFF));
    out.push_back(static_cast<char>((colour >> 8) & 0xFF));
    out.push_back(static_cast<char>(colour & 0xFF));
  }
  out.push_back(',');  // image descriptor at 0, 0, not interlaced, no palette of its own
  Append16(out, 0);
  Append16(out, 0);
  Append16(out, static_cast<uint32_t>(Image.Width));
  Append16(out, static_cast<uint32_t>(Image.Height));
  out.push_back('\0');
  out.push_back('\x08');  // LZW roots of 8 bits
  CompressIndices(indices, out);
  out.push_back(';');
  return Target.Write(out.data(), static_cast<int64_t>(out.size())) == static_cast<int64_t>(out.size());
}

}  // namespace folio::pdf
