// The GIF decoder: blocks, extensions, LZW image data and the painting of
// every frame onto the logical screen.
#include "pdf/content/GIFDecoder.h"

#include <algorithm>

#include "pdf/core/LZW.h"
#include "platform/ByteOrder.h"

namespace folio::pdf {

namespace {

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9;

// Reads that give 0 past the end of the data.
class TGIFBytes {
public:
  explicit TGIFBytes(std::string_view Data) : FData(Data) {}
  bool AtEnd() const { return FPos >= FData.size(); }
  uint8_t Byte() { return AtEnd() ? 0 : static_cast<uint8_t>(FData[FPos++]); }
  uint16_t Word() {
    // A single byte left over is used up and gives 0, so a value is never made from half a word.
    if (FData.size() - std::min(FPos, FData.size()) < 2) {
      FPos = FData.size();
      return 0;
    }
    const uint16_t value = folio::LoadLE16(FData.data() + FPos);
    FPos += 2;
    return value;
  }
  std::string_view Bytes(size_t Count) {
    // The start is clamped because substr throws when it lies past the end. Near the end the
    // result is shorter than Count, and callers must go by its size.
    const std::string_view part = FData.substr(std::min(FPos, FData.size()), Count);
    FPos += part.size();
    return part;
  }
  std::vector<TPDFPaletteEntry> Table(size_t Entries) {
    std::vector<TPDFPaletteEntry> table;
    const std::string_view bytes = Bytes(Entries * 3);
    // Truncated data give a shorter table without a partial entry: 7 bytes make two entries and
    // the last byte is dropped.
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
      table.push_back(
          {static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(bytes[i + 1]), static_cast<uint8_t>(bytes[i + 2])});
    return table;
  }
  // A chain of data sub-blocks up to the zero-size block, joined (or, when
  // Into is nil, skipped).
  void SubBlocks(std::string* Into) {
    // Past the end Byte gives 0, which looks like the closing block, so a truncated chain ends
    // here too.
    for (uint8_t size = Byte(); size != 0; size = Byte()) {
      const std::string_view part = Bytes(size);
      if (Into) Into->append(part);
    }
  }

private:
  std::string_view FData;
  size_t FPos = 0;
};

}  // namespace

// Starts from a fresh decoder, so nothing of an earlier file remains. Whatever is kept gets copied
// out of Source, which therefore need only live as long as the call.
void TPDFGIFDecoder::LoadFromString(std::string_view Source) {
  *this = TPDFGIFDecoder{};
  TGIFBytes in(Source);
  const std::string_view signature = in.Bytes(6);
  if (signature.size() == 6 && signature.substr(0, 3) == "GIF") FVersion.assign(signature.substr(3));
  FValidVersion = FVersion == "87a" || FVersion == "89a";
  if (!FValidVersion) return;

  TPDFGIFLogicalScreen& screen = FLogicalScreen;
  screen.Width = in.Word();
  screen.Height = in.Word();
  // A value of 0xF7 means a global table (top bit), 1 << (7 + 1) = 256 colours, an unsorted table
  // and again 256 entries.
  const uint8_t packed = in.Byte();
  screen.GlobalColorTable = (packed & 0x80) != 0;
  screen.Colors = static_cast<uint16_t>(1u << (((packed >> 4) & 7) + 1));
  screen.GCTSorted = (packed & 0x08) != 0;
  screen.GCTSize = static_cast<uint16_t>(1u << ((packed & 7) + 1));
  screen.BackgroundColorIndex = in.Byte();
  const uint8_t aspect = in.Byte();
  // The stored byte is an offset ratio: 49 gives (49 + 15) / 64 = 1.0, while 0 means that no ratio
  // is stated.
  screen.PixelAspectRatio = aspect != 0 ? (aspect + 15) / 64.0 : 1.0;
  if (screen.GlobalColorTable) FGlobalColorTable = in.Table(screen.GCTSize);

  FLastGraphicControl.Valid = false;
  while (!FError) {
    // The end of the data counts as a trailer, so a file cut off between blocks is no error. A
    // byte that introduces no known block is passed over, and the next one is tried.
    const uint8_t introducer = in.AtEnd() ? kTrailer : in.Byte();
    if (introducer == kTrailer) break;
    if (introducer == kExtension) {
      const uint8_t label = in.Byte();
      if (label != kGraphicControl) {
        in.SubBlocks(nullptr);
        continue;
      }
      if (in.Byte() != 4) {
        FError = true;
        break;
      }
      TPDFGIFGraphicControlExtension& control = FLastGraphicControl;
      // Flags of 0x09 give disposal method 2, no user input and a transparent colour.
      const uint8_t flags = in.Byte();
      control.DisposalMethod = (flags >> 2) & 7;
      control.UserInput = (flags & 2) != 0;
      control.Transparent = (flags & 1) != 0;
      control.DelayTime = in.Word();
      control.TransparentColorIndex = in.Byte();
      FError = in.Byte() != 0;
      control.Valid = true;
    } else if (introducer == kImage) {
      TPDFGIFImageBlock block;
      block.Left = in.Word();
      block.Top = in.Word();
      block.Width = in.Word();
      block.Height = in.Word();
      const uint8_t flags = in.Byte();
      block.HasLocalColorTable = (flags & 0x80) != 0;
      block.Interlaced = (flags & 0x40) != 0;
      block.LCTSorted = (flags & 0x20) != 0;
      block.LCTSize = static_cast<uint16_t>(1u << ((flags & 7) + 1));
      if (block.HasLocalColorTable) block.LocalColorTable = in.Table(block.LCTSize);
      block.LZWMinimumCodeSize = in.Byte();
      in.SubBlocks(&block.ImageData);
      // A control extension belongs to the next image only. Clearing Valid keeps it from a later
      // image that has none of its own.
      if (FLastGraphicControl.Valid) block.Control = FLastGraphicControl;
      FLastGraphicControl.Valid = false;
      FImageBlocks.push_back(std::move(block));
    }
  }
}

uint32_t TPDFGIFDecoder::BackgroundColor() const {
  if (!FLogicalScreen.GlobalColorTable || FLogicalScreen.BackgroundColorIndex >= FGlobalColorTable.size()) return 0;
  const TPDFPaletteEntry& entry = FGlobalColorTable[FLogicalScreen.BackgroundColorIndex];
  // Red 0x12, green 0x34 and blue 0x56 give 0x563412.
  return entry.Red | static_cast<uint32_t>(entry.Green) << 8 | static_cast<uint32_t>(entry.Blue) << 16;
}

// The four passes together name each row once: ten interlaced rows come as 0, 8, 4, 2, 6, 1, 3, 5,
// 7, 9.
std::vector<uint32_t> TPDFGIFDecoder::RowOrder(uint32_t Height, bool Interlaced) {
  std::vector<uint32_t> rows;
  rows.reserve(Height);
  if (!Interlaced) {
    for (uint32_t y = 0; y < Height; ++y) rows.push_back(y);
    return rows;
  }
  constexpr uint32_t kStart[4] = {0, 4, 2, 1};
  constexpr uint32_t kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (uint32_t y = kStart[pass]; y < Height; y += kStep[pass]) rows.push_back(y);
  return rows;
}

bool TPDFGIFDecoder::SaveToBitmap(TPDFBitmap& Target) const {
  if (!Target.SetSize(FLogicalScreen.Width, FLogicalScreen.Height, 24)) return false;
  const uint32_t background = BackgroundColor();
  Target.Fill24(background);
  // In the order of the bitmap's bytes: blue, green, red.
  const uint8_t backgroundPixel[3] = {static_cast<uint8_t>(background >> 16 & 0xFF),
                                      static_cast<uint8_t>(background >> 8 & 0xFF),
                                      static_cast<uint8_t>(background & 0xFF)};
  TPDFLZWDecompressor lzw;
  lzw.SetFillOrder(TPDFLZWFillOrder::foBottom);
  // GIF widens its codes only when the current width is used up, unlike LZW data in PDF, where the
  // early change is the default.
  lzw.SetEarlyChange(false);
  for (const TPDFGIFImageBlock& block : FImageBlocks) {
    // A minimum code size outside 2..11 makes no valid data; no more
    // indexes than the block has pixels are decoded.
    std::string indexes;
    if (block.LZWMinimumCodeSize >= 2 && block.LZWMinimumCodeSize <= 11) {
      // Two codes beyond the colours, clear and end, need one more bit: a minimum size of 8 starts
      // with 9-bit codes.
      lzw.SetInitialCodeSize(block.LZWMinimumCodeSize + 1u);
      // The product is formed in 64 bits, since 65535 * 65535 does not fit a signed 32-bit int.
      lzw.DecompressBounded(block.ImageData, uint64_t{block.Width} * block.Height, indexes);
    }
    const std::vector<TPDFPaletteEntry>& table = block.HasLocalColorTable ? block.LocalColorTable : FGlobalColorTable;
    const std::vector<uint32_t> rows = RowOrder(block.Height, block.Interlaced);
    // Only the part of the block on the screen is painted.
    const uint32_t columns = block.Left >= static_cast<uint32_t>(Target.Width())
                                 ? 0
                                 : std::min<uint32_t>(block.Width, static_cast<uint32_t>(Target.Width()) - block.Left);
    for (size_t r = 0; r < rows.size(); ++r) {
      const uint32_t y = block.Top + rows[r];
      // The loop goes on after a row below the screen, because in an interlaced block a later row
      // can lie higher up.
      if (y >= static_cast<uint32_t>(Target.Height())) continue;
      uint8_t* pixel = Target.Row(static_cast<int32_t>(y)) + 3 * static_cast<size_t>(block.Left);
      for (uint32_t column = 0; column < columns; ++column, pixel += 3) {
        // Counts in rows of the full block width, not of the painted columns, so clipping on the
        // right does not shift the next row. In a block 100 wide, r = 3 and column 5 give index
        // 305.
        const size_t next = r * block.Width + column;
        if (next >= indexes.size()) {
          // Missing pixels cover what an earlier block painted there, so a block without any
          // decoded data leaves a background rectangle.
          std::copy_n(backgroundPixel, 3, pixel);
          continue;
        }
        const auto index = static_cast<uint8_t>(indexes[next]);
        const TPDFPaletteEntry colour = index < table.size() ? table[index] : TPDFPaletteEntry{};
        pixel[0] = colour.Blue;
        pixel[1] = colour.Green;
        pixel[2] = colour.Red;
      }
    }
  }
  return true;
}

}  // namespace folio::pdf
