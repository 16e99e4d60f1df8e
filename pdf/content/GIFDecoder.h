#pragma once
// The engine's GIF decoder (87a and 89a): reads the file into records and
// paints every image block, each over the previous ones at its position,
// into a 24-bit bitmap of the logical screen. Graphic control extensions
// are kept but not applied: no transparency, no disposal.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/content/Bitmap.h"
#include "platform/Stream.h"

namespace folio::pdf {

struct TPDFGIFLogicalScreen {
  uint16_t Width = 0;
  uint16_t Height = 0;
  bool GlobalColorTable = false;
  uint16_t Colors = 0;
  bool GCTSorted = false;
  uint16_t GCTSize = 0;
  uint8_t BackgroundColorIndex = 0;
  double PixelAspectRatio = 1.0;
};

struct TPDFGIFGraphicControlExtension {
  bool Valid = false;
  int32_t DisposalMethod = 0;
  bool UserInput = false;
  bool Transparent = false;
  uint16_t DelayTime = 0;  // hundredths of a second
  int32_t TransparentColorIndex = 0;
};

struct TPDFGIFImageBlock {
  uint16_t Left = 0;
  uint16_t Top = 0;
  uint16_t Width = 0;
  uint16_t Height = 0;
  bool HasLocalColorTable = false;
  bool Interlaced = false;
  bool LCTSorted = false;
  uint16_t LCTSize = 0;
  std::vector<TPDFPaletteEntry> LocalColorTable;
  uint8_t LZWMinimumCodeSize = 0;
  std::string ImageData;  // the LZW data of all sub-blocks joined
  TPDFGIFGraphicControlExtension Control;
};

class TPDFGIFDecoder {
public:
  // Parses the data from their start. A wrong signature loads nothing; a
  // malformed graphic control extension ends the loading (Error); a
  // truncated file ends at its end, and what was read counts.
  void LoadFromString(std::string_view Source);
  void LoadFromStream(folio::TStream& Source) { LoadFromString(Source.ReadToEnd()); }

  // Paints the loaded file into Target, a 24-bit bitmap of the logical
  // screen filled with the background colour first. Pixels the data hold no
  // index for keep the background colour; an index past the table in use is
  // black. False (Target empty) when the screen is empty or past the
  // engine's cap on decoded data.
  bool SaveToBitmap(TPDFBitmap& Target) const;

  const std::string& Version() const { return FVersion; }
  bool ValidVersion() const { return FValidVersion; }
  bool Error() const { return FError; }
  uint16_t Width() const { return FLogicalScreen.Width; }
  uint16_t Height() const { return FLogicalScreen.Height; }
  uint16_t Colors() const { return FLogicalScreen.Colors; }
  uint16_t ColorTableSize() const { return FLogicalScreen.GCTSize; }
  // 0x00BBGGRR; black without a global colour table.
  uint32_t BackgroundColor() const;
  double PixelAspectRatio() const { return FLogicalScreen.PixelAspectRatio; }
  const std::vector<TPDFGIFImageBlock>& ImageBlocks() const { return FImageBlocks; }

  // The rows of an image block of Height rows in the order its data give
  // them (the four passes when Interlaced).
  static std::vector<uint32_t> RowOrder(uint32_t Height, bool Interlaced);

private:
  std::string FVersion;
  bool FValidVersion = false;
  TPDFGIFLogicalScreen FLogicalScreen;
  std::vector<TPDFPaletteEntry> FGlobalColorTable;
  std::vector<TPDFGIFImageBlock> FImageBlocks;
  bool FError = false;
  TPDFGIFGraphicControlExtension FLastGraphicControl;
};

}  // namespace folio::pdf
