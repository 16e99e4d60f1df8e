// HTML-subset text on arbitrary input: the parser's elements must lie
// inside the text in order, and laying the text out in boxes, their
// continuations and measurements must end without a crash or a hang,
// whatever the column width and text size.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "pdf/content/HTMLRender.h"

using namespace folio::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 4096) return 0;
  // The first bytes choose the column width and text size (hostile ones
  // among them); the rest is UTF-16BE text.
  const double widths[] = {0.001, 1, 11.33, 200, 1e6, -5, std::nan("")};
  const double sizes[] = {12, 0.01, 300, 1e5, -1};
  const double width = widths[data[0] % std::size(widths)];
  const double textSize = sizes[data[1] % std::size(sizes)];
  const double height = 1 + data[2] * 4.0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);

  THTMLParser parser;
  parser.Parse(bytes);
  int32_t last = 0;
  for (const auto& element : parser.Elements) {
    if (element->Position <= last || element->Position > static_cast<int64_t>(parser.HTMLTextInput.size()))
      __builtin_trap();
    last = element->Position;
    (void)element->Output();
  }

  TVeltranePDFLibrary0912 pdf;
  pdf.SetTextSize(textSize);
  const std::u16string text = UTF16BEToWide(bytes);
  std::u16string rest = pdf.DrawHTMLTextBox(10, 780, width, height, text);
  // Each continuation must place something or come back empty; a few
  // rounds are enough to reach every state the header carries.
  for (int round = 0; round < 4 && !rest.empty(); ++round) rest = pdf.DrawHTMLTextBox(10, 780, width, height, rest);
  (void)pdf.DrawHTMLText(10, 780, width, text);
  (void)pdf.GetHTMLTextWidth(width, text);
  (void)pdf.GetHTMLTextHeight(width, text);
  (void)pdf.GetHTMLTextLineCount(width, text);
  return 0;
}
