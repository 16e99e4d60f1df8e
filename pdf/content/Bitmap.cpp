// The engine's bitmap and its reader of BMP files and packed DIBs:
// palette formats, 16- and 32-bit pixels with or without bit masks, run
// lengths (RLE8, RLE4) and top-down rows.
#include "pdf/content/Bitmap.h"

#include <algorithm>
#include <bit>

#include "pdf/core/Predictors.h"
#include "platform/ByteOrder.h"

namespace folio::pdf {

// The limits on sides and depth come first, so that Width x BitsPerPixel stays below 2^37 and
// cannot overflow 64 bits.
bool ImageSizeFits(uint64_t Width, uint64_t Height, uint64_t BitsPerPixel) {
  constexpr uint64_t kMaxSide = 0x7FFFFFFF;
  if (Width == 0 || Height == 0 || BitsPerPixel == 0 || Width > kMaxSide || Height > kMaxSide || BitsPerPixel > 64)
    return false;
  // Whole bytes a row: 3 pixels of 24 bits take 9, 10 pixels of 1 bit take 2. The value is at
  // least 1 here, so it can divide the limit, which avoids forming Height x rowBytes.
  const uint64_t rowBytes = (Width * BitsPerPixel + 7) / 8;
  return Height <= DecodedSizeLimit() / rowBytes;
}

void TPDFBitmap::Clear() {
  FWidth = FHeight = FBits = 0;
  FRowBytes = 0;
  FData.clear();
  FData.shrink_to_fit();
  FPalette.clear();
}

// Clears before checking, so a refusal leaves the bitmap empty. The palette goes too, which is why
// the loaders set FPalette only after this call.
bool TPDFBitmap::SetSize(int32_t AWidth, int32_t AHeight, int32_t ABits) {
  Clear();
  if (AWidth <= 0 || AHeight <= 0) return false;
  if (ABits != 1 && ABits != 4 && ABits != 8 && ABits != 24 && ABits != 32) return false;
  if (!ImageSizeFits(static_cast<uint64_t>(AWidth), static_cast<uint64_t>(AHeight), static_cast<uint64_t>(ABits)))
    return false;
  FWidth = AWidth;
  FHeight = AHeight;
  FBits = ABits;
  FRowBytes = (static_cast<size_t>(AWidth) * static_cast<size_t>(ABits) + 7) / 8;
  FData.assign(FRowBytes * static_cast<size_t>(AHeight), '\0');
  return true;
}

bool TPDFBitmap::LoadFromRGB(int32_t AWidth, int32_t AHeight, std::span<const uint8_t> Rows) {
  if (!SetSize(AWidth, AHeight, 24)) return false;
  // The size must match exactly, as the loop below indexes Rows by positions in FData.
  if (Rows.size() != FData.size()) {
    Clear();
    return false;
  }
  // Swaps red and blue: the input has red first, the bitmap blue first.
  for (size_t i = 0; i + 2 < FData.size(); i += 3) {
    FData[i] = static_cast<char>(Rows[i + 2]);
    FData[i + 1] = static_cast<char>(Rows[i + 1]);
    FData[i + 2] = static_cast<char>(Rows[i]);
  }
  return true;
}

void TPDFBitmap::Fill24(uint32_t Color) {
  if (FBits != 24) return;
  // Blue is the high byte of Color and comes first in memory: 0x00FF8000 is stored as FF, 80, 00.
  const char pixel[3] = {static_cast<char>(Color >> 16 & 0xFF), static_cast<char>(Color >> 8 & 0xFF),
                         static_cast<char>(Color & 0xFF)};
  for (size_t i = 0; i + 2 < FData.size(); i += 3) {
    FData[i] = pixel[0];
    FData[i + 1] = pixel[1];
    FData[i + 2] = pixel[2];
  }
}

void TPDFBitmap::ConvertTo24() {
  if (FBits == 24 || FBits == 0) return;
  const int32_t bits = FBits;
  // The old pixels and palette are moved out before SetSize, which clears both members.
  const std::string source = std::move(FData);
  const size_t sourceRow = FRowBytes;
  const std::vector<TPDFPaletteEntry> palette = std::move(FPalette);
  // A 1-bit image grows 24 times here and may no longer fit the size cap; SetSize then leaves
  // FHeight at 0, the loop does not run and the bitmap ends up empty.
  SetSize(FWidth, FHeight, 24);
  for (int32_t y = 0; y < FHeight; ++y) {
    const auto* in = reinterpret_cast<const uint8_t*>(source.data()) + static_cast<size_t>(y) * sourceRow;
    uint8_t* out = Row(y);
    for (int32_t x = 0; x < FWidth; ++x, out += 3) {
      if (bits == 32) {
        std::copy_n(in + 4 * static_cast<size_t>(x), 3, out);
        continue;
      }
      // Indexes are packed from the top bit down. With 4 bits, x = 3 gives bitPos 12: byte 1,
      // shifted by 8 - 4 - 4 = 0, so the low half. With 1 bit, x = 10 gives byte 1 shifted by 5.
      const auto bitPos = static_cast<size_t>(x) * static_cast<size_t>(bits);
      const unsigned index = (in[bitPos / 8] >> (8 - bits - bitPos % 8)) & ((1u << bits) - 1);
      const TPDFPaletteEntry colour = index < palette.size() ? palette[index] : TPDFPaletteEntry{};
      out[0] = colour.Blue;
      out[1] = colour.Green;
      out[2] = colour.Red;
    }
  }
}

// ------------------------------------------------------------------- BMP

namespace {

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kFileHeaderSize = 14;

enum : uint32_t { kRGB = 0, kRLE8 = 1, kRLE4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

// One colour of a pixel under a bit mask, scaled to 8 bits as readers of
// BMP files do: the field's bits repeated from the top (5 bits abcde give
// abcdeabc), so that the largest value gives 255; of a field wider than 8
// bits its top 8 bits.
struct TMaskedChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;

  explicit TMaskedChannel(uint32_t AMask) : Mask(AMask) {
    // A zero mask leaves Bits at 0, for which Of gives 0. It must return here, since countr_zero
    // of 0 is 32 and a shift by 32 is undefined.
    if (Mask == 0) return;
    // For 0x03E0 the lowest set bit gives Shift 5, and the remaining 0x1F gives Bits 5.
    Shift = std::countr_zero(Mask);
    Bits = std::bit_width(Mask >> Shift);
  }
  uint8_t Of(uint32_t Pixel) const {
    if (Bits == 0) return 0;
    const uint32_t value = (Pixel & Mask) >> Shift;
    if (Bits >= 8) return static_cast<uint8_t>(value >> (Bits - 8));
    uint32_t repeated = 0;
    int filled = 0;
    // The 5-bit value 10110 becomes 1011010110 after two rounds, with filled at 10; dropping the 2
    // surplus low bits gives 10110101, or 181.
    for (; filled < 8; filled += Bits) repeated = repeated << Bits | value;
    return static_cast<uint8_t>(repeated >> (filled - 8));
  }
};

// Run-length pixels (RLE8, RLE4) into an 8-bit bitmap of palette indexes;
// rows bottom up. Runs and deltas past the edges are clipped; the data end
// where they end.
void DecodeRunLengths(std::string_view Data, bool FourBits, TPDFBitmap& Bitmap) {
  // The position counts from the left and from the bottom row. It is 64 bits wide because deltas
  // may carry it past the edges.
  int64_t x = 0, y = 0;
  const int64_t width = Bitmap.Width(), height = Bitmap.Height();
  const auto put = [&](uint8_t Index) {
    // Pixels outside are dropped, but x still advances. The row is flipped, as the bitmap keeps
    // its top row first.
    if (x < width && y < height) Bitmap.Row(static_cast<int32_t>(height - 1 - y))[x] = Index;
    ++x;
  };
  size_t pos = 0;
  while (pos + 1 < Data.size() && y < height) {
    const auto count = static_cast<uint8_t>(Data[pos]);
    const auto value = static_cast<uint8_t>(Data[pos + 1]);
    pos += 2;
    if (count > 0) {
      // A 4-bit run alternates the two halves of its byte: count 5 with value 0x3A writes 3, A, 3,
      // A, 3.
      for (unsigned i = 0; i < count && x < width; ++i)
        put(FourBits ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      continue;
    }
    if (value == 0) {  // end of the row
      x = 0;
      ++y;
    } else if (value == 1) {  // end of the bitmap
      break;
    } else if (value == 2) {  // delta
      if (pos + 1 >= Data.size()) break;
      // A delta moves right and up from the current position without resetting x; the pixels it
      // skips keep index 0 from SetSize.
      x += static_cast<uint8_t>(Data[pos]);
      y += static_cast<uint8_t>(Data[pos + 1]);
      pos += 2;
    } else {  // a literal run of `value` pixels, padded to whole words
      // The bytes the literal run occupies in the data: 5 pixels of 4 bits take 3.
      const size_t bytes = FourBits ? (value + 1u) / 2 : value;
      for (unsigned i = 0; i < value && pos + (FourBits ? i / 2 : i) < Data.size(); ++i) {
        const auto byte = static_cast<uint8_t>(Data[pos + (FourBits ? i / 2 : i)]);
        if (x >= width) break;
        put(FourBits ? static_cast<uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte);
      }
      // Advances over the whole run even when it was clipped at the right edge, so the next pair
      // is read from the right place. The 3 bytes of the example above become 4 with the padding.
      pos += bytes + (bytes & 1);
    }
  }
}

}  // namespace

bool TPDFBitmap::LoadFromBMP(std::string_view Data) {
  Clear();
  if (Data.size() < kFileHeaderSize || Data[0] != 'B' || Data[1] != 'M') return false;
  // The file counts this offset from its own start, LoadFromDIB from the start of the DIB, hence
  // the 14 bytes taken off below.
  const uint32_t pixelOffset = folio::LoadLE32(Data.data() + 10);
  // An offset inside the headers leaves the pixels after the colour table.
  return LoadFromDIB(Data.substr(kFileHeaderSize), pixelOffset > kFileHeaderSize ? pixelOffset - kFileHeaderSize : 0);
}

bool TPDFBitmap::LoadFromDIB(std::string_view Data) { return LoadFromDIB(Data, 0); }

bool TPDFBitmap::LoadFromDIB(std::string_view Data, uint64_t PixelOffset) {
  Clear();
  if (Data.size() < 4) return false;
  const char* p = Data.data();
  const uint32_t headerSize = folio::LoadLE32(p);
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = kRGB, colorsUsed = 0;
  uint32_t masks[3] = {0, 0, 0};
  // Where the colour table starts: after the header, and moved on below when bit masks stand in
  // between.
  uint64_t tableAt = headerSize;
  uint64_t entrySize = 4;
  if (headerSize == kCoreHeaderSize) {
    if (Data.size() < kCoreHeaderSize) return false;
    width = folio::LoadLE16(p + 4);
    height = folio::LoadLE16(p + 6);
    bits = folio::LoadLE16(p + 10);
    // Table entries after the core header have three bytes, without the fourth one of later
    // headers.
    entrySize = 3;
  } else {
    if (headerSize < 16 || Data.size() < headerSize || Data.size() < 16) return false;
    width = static_cast<int32_t>(folio::LoadLE32(p + 4));
    height = static_cast<int32_t>(folio::LoadLE32(p + 8));
    bits = folio::LoadLE16(p + 14);
    // Fields beyond a short header keep their defaults: no compression, and a full colour table.
    if (headerSize >= 20) compression = folio::LoadLE32(p + 16);
    if (headerSize >= 36) colorsUsed = folio::LoadLE32(p + 32);
    if (compression == kBitFields || compression == kAlphaBitFields) {
      // The masks follow a 40-byte header, later headers hold them.
      const uint64_t at = headerSize == kInfoHeaderSize ? kInfoHeaderSize : 40;
      if (Data.size() < at + 12) return false;
      for (int i = 0; i < 3; ++i) masks[i] = folio::LoadLE32(p + at + 4 * static_cast<uint64_t>(i));
      // The table starts after three masks, or after four with the alpha form; the fourth is
      // stepped over and not read.
      if (headerSize == kInfoHeaderSize) tableAt += compression == kAlphaBitFields ? 16 : 12;
    }
  }
  // A negative height marks rows stored top first. It is negated in 64 bits, so that the lowest
  // 32-bit value becomes 2147483648 and is refused by the range check.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
  const bool runLengths = compression == kRLE8 || compression == kRLE4;
  // DecodeRunLengths places rows from the bottom up, so top-down run lengths are refused, as is a
  // depth that differs from the compression's own.
  if (runLengths && (topDown || bits != (compression == kRLE8 ? 8u : 4u))) return false;
  if (compression != kRGB && !runLengths && compression != kBitFields && compression != kAlphaBitFields) return false;
  if ((compression == kBitFields || compression == kAlphaBitFields) && bits != 16 && bits != 32) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;

  // The colour table: as many entries as used (all when 0), at most the
  // number of indexes, and no entry past the data.
  std::vector<TPDFPaletteEntry> palette;
  uint64_t tableEntries = 0;
  if (bits <= 8) {
    const uint64_t indexes = uint64_t{1} << bits;
    // The declared count decides where the pixels start, even when it exceeds the number of
    // indexes and only the first 2^bits entries are kept.
    tableEntries = colorsUsed == 0 ? indexes : colorsUsed;
    const uint64_t kept = std::min<uint64_t>(tableEntries, indexes);
    for (uint64_t i = 0; i < kept && tableAt + (i + 1) * entrySize <= Data.size(); ++i) {
      const char* entry = p + tableAt + i * entrySize;
      palette.push_back(
          {static_cast<uint8_t>(entry[2]), static_cast<uint8_t>(entry[1]), static_cast<uint8_t>(entry[0])});
    }
  }
  if (PixelOffset == 0) {
    const uint64_t tableBytes = std::min<uint64_t>(tableEntries, Data.size()) * entrySize;
    PixelOffset = tableAt + tableBytes;
  }
  if (PixelOffset > Data.size()) return false;
  const std::string_view pixels = Data.substr(PixelOffset);

  const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  if (runLengths) {
    // RLE4 pixels are also stored one index a byte, so the bitmap has 8 bits though its palette
    // holds at most 16 colours.
    if (!SetSize(w, h, 8)) return false;
    DecodeRunLengths(pixels, compression == kRLE4, *this);
    FPalette = std::move(palette);
    return true;
  }

  // Rows in the data are padded to four bytes: 5 pixels of 24 bits use 15 of 16. The length check
  // below lets the last row lack its padding, so two such rows need 31 bytes.
  const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  if (!ImageSizeFits(static_cast<uint64_t>(width), static_cast<uint64_t>(height), bits)) return false;
  // Rows the data do not hold: a truncated file is refused.
  if (stride * static_cast<uint64_t>(height) - (stride - (static_cast<uint64_t>(width) * bits + 7) / 8) > pixels.size())
    return false;
  // Pixels under masks are unpacked to 24 bits; the others keep their depth, and 32-bit ones their
  // fourth byte.
  const bool masked = bits == 16 || compression != kRGB;
  if (!SetSize(w, h, masked ? 24 : static_cast<int32_t>(bits))) return false;
  // Without masks of its own, a 16-bit pixel holds five bits a colour, red highest, with the top
  // bit unused.
  if (bits == 16 && compression == kRGB) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  const TMaskedChannel red(masks[0]), green(masks[1]), blue(masks[2]);
  for (int32_t y = 0; y < h; ++y) {
    const auto* in =
        reinterpret_cast<const uint8_t*>(pixels.data()) + static_cast<uint64_t>(topDown ? y : h - 1 - y) * stride;
    uint8_t* out = Row(y);
    if (!masked) {
      // Copies only the used bytes, leaving out the padding of the stride.
      std::copy_n(in, FRowBytes, out);
      continue;
    }
    for (int32_t x = 0; x < w; ++x, out += 3) {
      const uint32_t pixel = bits == 16 ? folio::LoadLE16(in + 2 * static_cast<size_t>(x))
                                        : folio::LoadLE32(in + 4 * static_cast<size_t>(x));
      out[0] = blue.Of(pixel);
      out[1] = green.Of(pixel);
      out[2] = red.Of(pixel);
    }
  }
  FPalette = std::move(palette);
  return true;
}

std::string TPDFBitmap::SaveToBMP() const {
  if (Empty()) return {};
  const uint64_t entries = FBits <= 8 ? uint64_t{1} << FBits : 0;
  const uint64_t stride = (FRowBytes + 3) / 4 * 4;
  const uint64_t pixelsAt = kFileHeaderSize + kInfoHeaderSize + 4 * entries;
  const uint64_t imageSize = stride * static_cast<uint64_t>(FHeight);
  // The file size is stored in 32 bits, so a larger one is refused before the memory is taken.
  if (pixelsAt + imageSize > UINT32_MAX) return {};
  // Filling with zeros also sets the fields not stored below, the fourth byte of table entries and
  // the row padding.
  std::string file(static_cast<size_t>(pixelsAt + imageSize), '\0');
  auto* out = reinterpret_cast<uint8_t*>(file.data());
  out[0] = 'B';
  out[1] = 'M';
  folio::StoreLE32(out + 2, static_cast<uint32_t>(file.size()));
  folio::StoreLE32(out + 10, static_cast<uint32_t>(pixelsAt));
  uint8_t* info = out + kFileHeaderSize;
  folio::StoreLE32(info, kInfoHeaderSize);
  folio::StoreLE32(info + 4, static_cast<uint32_t>(FWidth));
  // The positive height declares the order that the last loop produces by writing row y at FHeight
  // - 1 - y.
  folio::StoreLE32(info + 8, static_cast<uint32_t>(FHeight));  // rows bottom up
  folio::StoreLE16(info + 12, 1);
  folio::StoreLE16(info + 14, static_cast<uint16_t>(FBits));
  folio::StoreLE32(info + 16, kRGB);
  folio::StoreLE32(info + 20, static_cast<uint32_t>(imageSize));
  folio::StoreLE32(info + 32, static_cast<uint32_t>(entries));
  for (uint64_t i = 0; i < entries; ++i) {
    // The gray ramp spreads evenly from 0 to 255: with 4 bits, index 5 gives 5 x 255 / 15 = 85;
    // with 1 bit the levels are 0 and 255.
    const auto level = static_cast<uint8_t>(i * 255 / (entries - 1));
    const TPDFPaletteEntry colour = i < FPalette.size() ? FPalette[i] : TPDFPaletteEntry{level, level, level};
    uint8_t* entry = out + kFileHeaderSize + kInfoHeaderSize + 4 * i;
    entry[0] = colour.Blue;
    entry[1] = colour.Green;
    entry[2] = colour.Red;
  }
  for (int32_t y = 0; y < FHeight; ++y)
    std::copy_n(Row(y), FRowBytes, out + pixelsAt + static_cast<uint64_t>(FHeight - 1 - y) * stride);
  return file;
}

}  // namespace folio::pdf
