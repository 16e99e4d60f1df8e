#pragma once
namespace folio::pdf {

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

}  // namespace folio::pdf
