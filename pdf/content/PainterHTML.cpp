// The painter's HTML-subset entry points: each lays the text out once in a
// column on this painter (drawing, or only measuring) with the four HTML
// fonts set beforehand.
#include "pdf/content/HTMLRender.h"
#include "pdf/content/Painter.h"

namespace folio::pdf {

// Stores the column geometry and the painter's text spacing in the shared FHTMLSettings, runs one
// renderer over the text and gathers its figures into a single result. The other calls differ just
// in the Test flag, the height limit and the field of that result they keep, so asking for both
// height and width costs two layouts. Measuring overwrites the same settings as drawing does.
TPDFPainter::THTMLResult TPDFPainter::RenderHTML(double Left, double Top, double Width, std::u16string_view HTMLText,
                                                 bool Test, double MaxHeight) {
  FHTMLSettings.Left = Left;
  FHTMLSettings.Top = Top;
  FHTMLSettings.Width = Width;
  FHTMLSettings.TextSpacing = FTextSpacing;
  THTMLRenderer renderer(*this);
  THTMLResult result;
  result.Height = renderer.Render(WideToUTF16BE(HTMLText), FHTMLSettings, Test, MaxHeight, result.Extra);
  result.Width = renderer.RenderedWidth();
  result.LineCount = renderer.RenderedLineCount();
  result.Descent = renderer.LastMaxDescent();
  return result;
}

void TPDFPainter::DrawHTMLText(double Left, double Top, double Width, std::u16string_view HTMLText) {
  RenderHTML(Left, Top, Width, HTMLText, false, 0);
}

// Extra comes from the renderer as big-endian UTF-16, the form RenderHTML converts the text to, so
// it is turned back before it reaches the caller.
std::u16string TPDFPainter::DrawHTMLTextBox(double Left, double Top, double Width, double Height,
                                            std::u16string_view HTMLText) {
  return UTF16BEToWide(RenderHTML(Left, Top, Width, HTMLText, false, Height).Extra);
}

// Position 0, 0 will do because just the height is kept.
double TPDFPainter::GetHTMLTextHeight(double Width, std::u16string_view HTMLText) {
  return RenderHTML(0, 0, Width, HTMLText, true, 0).Height;
}

double TPDFPainter::GetHTMLLimitedTextHeight(double Width, double Height, std::u16string_view HTMLText) {
  return RenderHTML(0, 0, Width, HTMLText, true, Height).Height;
}

double TPDFPainter::GetHTMLTextHeightWithDescent(double Width, std::u16string_view HTMLText) {
  const THTMLResult result = RenderHTML(0, 0, Width, HTMLText, true, 0);
  return result.Height + result.Descent;
}

double TPDFPainter::GetHTMLTextWidth(double MaxWidth, std::u16string_view HTMLText) {
  return RenderHTML(0, 0, MaxWidth, HTMLText, true, 0).Width;
}

int32_t TPDFPainter::GetHTMLTextLineCount(double Width, std::u16string_view HTMLText) {
  return RenderHTML(0, 0, Width, HTMLText, true, 0).LineCount;
}

}  // namespace folio::pdf
