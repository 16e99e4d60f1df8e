#pragma once
#include <cstdint>

namespace folio::pdf {

struct TTextCollectorSetup;

// Options of text extraction, carried for the text extractor.
struct TTWKExtractionOptions {
  double WordGap = 0.7;
  bool IgnoreFont = false;
  bool IgnoreColor = false;
  bool IgnoreBlocks = false;
  bool SortBlocks = false;
  bool HasArea = false;
  double AreaLeft = 0;
  double AreaTop = 0;
  double AreaWidth = 0;
  double AreaHeight = 0;
  bool OutputCMYK = false;
  bool IgnoreDescenders = false;
  bool IgnoreOverlaps = false;
  bool IgnoreDuplicates = false;
  double HorzScaleFactor = 5.0;
  double VertScaleFactor = 8.0;
};

// The text collector's set-up for extraction mode Mode (7 also ignores
// font, colour and blocks); positions in points from the bottom-left
// corner. Defined in DocumentRender.cpp.
TTextCollectorSetup CollectorSetupOf(const TTWKExtractionOptions& Options, int32_t Mode);

}  // namespace folio::pdf
