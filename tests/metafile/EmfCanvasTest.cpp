// The recording canvas's metafile: its frame, read back by the EMF reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "metafile/EmfCanvas.h"
#include "metafile/EmfReader.h"

namespace folio::metafile {
namespace {

// The frame is the canvas in 0.01 mm of the 96-dpi reference device; a side
// whose frame the header's 32-bit fields cannot hold gives no metafile
// rather than a frame wrapped round to another size.
TEST(EmfCanvas, TheFrameMeasuresTheCanvasOrTheCanvasGivesNoMetafile) {
  const struct {
    int32_t Side;
    std::optional<int32_t> Frame;
  } cases[] = {
      {1, 26},
      {96, 2540},
      {81164736, 2147483640},
      {81164737, std::nullopt},   // just past: the frame would turn negative
      {170000000, std::nullopt},  // far past: it would wrap round to a positive size
      {INT32_MAX, std::nullopt},
  };
  for (const auto& c : cases) {
    for (const bool wide : {true, false}) {
      SCOPED_TRACE(std::to_string(c.Side) + (wide ? " wide" : " high"));
      const TCanvasDC dc = wide ? OpenCanvas(c.Side, 1) : OpenCanvas(1, c.Side);
      ASSERT_NE(dc, 0u);
      CanvasOf(dc)->Rectangle(0, 0, 10, 10);
      const std::optional<std::vector<uint8_t>> emf = CloseCanvas(dc);
      EXPECT_EQ(CanvasOf(dc), nullptr);
      if (!c.Frame) {
        EXPECT_FALSE(emf.has_value());
        continue;
      }
      ASSERT_TRUE(emf.has_value());
      const std::optional<TEmfHeader> header = ReadEmfHeader(*emf);
      ASSERT_TRUE(header.has_value());
      const TEmfRect frame = header->Frame;
      EXPECT_EQ(frame.Left, 0);
      EXPECT_EQ(frame.Top, 0);
      EXPECT_EQ(wide ? frame.Right : frame.Bottom, *c.Frame);
      EXPECT_EQ(wide ? frame.Bottom : frame.Right, 26);
      EXPECT_EQ(wide ? header->Bounds.Right : header->Bounds.Bottom, c.Side - 1);
    }
  }
}

}  // namespace
}  // namespace folio::metafile
