#pragma once
// The options of text extraction, one record for the documents, the facade's
// direct-access settings and the text collector that applies them.

namespace folio {

struct TTWKExtractionOptions {
  // Adjacent words of a line closer than this many font sizes (and, unless
  // ignored, of one font and colour) form one phrase.
  double WordGap = 0.7;
  bool IgnoreFont = false;
  bool IgnoreColor = false;
  // Lines and phrases are made of the words of one baseline across the
  // page rather than within the text blocks (columns) the layout finds.
  bool IgnoreBlocks = false;
  bool SortBlocks = false;
  // The area is in PDF points, y upwards: x from AreaLeft to AreaLeft +
  // AreaWidth, y from AreaTop - AreaHeight to AreaTop. A box is kept when
  // its centre lies inside.
  bool HasArea = false;
  double AreaLeft = 0;
  double AreaTop = 0;
  double AreaWidth = 0;
  double AreaHeight = 0;
  // Positioned text ends with the text's colour as cyan, magenta, yellow
  // and black (0 to 1).
  bool OutputCMYK = false;
  // Boxes end at the baseline instead of at the font's descent.
  bool IgnoreDescenders = false;
  // Text drawn over text already kept (boxes sharing more than half of the
  // smaller one) is left out.
  bool IgnoreOverlaps = false;
  // Text drawn again where it was (the same text, every side within a
  // point) is left out.
  bool IgnoreDuplicates = false;
  // Words are those pdftotext writes: in the collector's modes the parts
  // of a word poppler finds are joined wherever pdftotext writes no blank
  // between them (kerned text, letters set one by one, a raised or lowered
  // letter, a footnote mark), and right-to-left words read in logical
  // order; raw text joins them as pdftotext -raw does. This factor scales
  // the gaps that part words by 5 / HorzScaleFactor: the default gives
  // pdftotext's words, a larger factor parts more (never within one of
  // poppler's own words) and a smaller one joins more. Words with a blank
  // between them in the page's content stay apart, however close.
  double HorzScaleFactor = 5.0;
  // With IgnoreBlocks, lines are made across the page: words whose
  // baselines lie within the font size / VertScaleFactor share one.
  double VertScaleFactor = 8.0;
};

}  // namespace folio
