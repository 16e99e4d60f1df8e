// The facade's HTML-subset text: drawing into a column or a box and
// measuring, in the document's four HTML fonts, with the painter's text and
// graphics state saved before and restored after.
#include "pdf/api/Tarnwick.h"
#include "pdf/content/Painter.h"

namespace folio::pdf {

// Shared frame of the HTML calls. False means nothing was done; true means the state was prepared,
// not that Render ran, because empty text skips it. Callers therefore give their result variable a
// value beforehand.
template <typename TRender>
bool TTarnwick::WithHTMLState(double Width, const std::u16string& HTMLText, bool Drawing, TRender&& Render) {
  // Written as a negated comparison so that NaN is refused along with zero and negative widths.
  if (!(Width > 0) || !EnsureSelectedFont()) return false;
  TPDFPainter& painter = Painter();
  KeepingPainterState(painter, false, [&] {
    // Both drawing and measuring start from a reset painter, so formatting the caller set earlier
    // does not carry over; drawing also clears the text formatting.
    painter.Reset();
    if (Drawing) painter.ClearTextFormatting();
    if (!HTMLText.empty()) {
      // Must come before Render, which lays the text out in these fonts.
      FSelDoc->SetHTMLFonts();
      Render(painter);
    }
  });
  return true;
}

int32_t TTarnwick::DrawHTMLText(double Left, double Top, double Width, const std::u16string& HTMLText) {
  return Trap(
      [&] {
        // Empty text with a valid width and font returns 1 although nothing is drawn.
        return WithHTMLState(Width, HTMLText, true,
                             [&](TPDFPainter& P) {
                               P.DrawHTMLText(ToPointsX(Left), ToPointsY(Top), ToPointsLength(Width), HTMLText);
                             })
                   ? 1
                   : 0;
      },
      0);
}

std::u16string TTarnwick::DrawHTMLTextBox(double Left, double Top, double Width, double Height,
                                          const std::u16string& HTMLText) {
  return Trap(
      [&] {
        // Stays empty when the call is refused or the text is empty, so an empty result alone does
        // not prove that anything was drawn.
        std::u16string rest;
        WithHTMLState(Width, HTMLText, true, [&](TPDFPainter& P) {
          rest = P.DrawHTMLTextBox(ToPointsX(Left), ToPointsY(Top), ToPointsLength(Width), ToPointsLength(Height),
                                   HTMLText);
        });
        return rest;
      },
      std::u16string());
}

double TTarnwick::GetHTMLTextHeight(double Width, const std::u16string& HTMLText) {
  return Trap(
      [&] {
        double height = 0;
        WithHTMLState(Width, HTMLText, false,
                      [&](TPDFPainter& P) { height = P.GetHTMLTextHeight(ToPointsLength(Width), HTMLText); });
        // The painter is given points and measures in points; multiplying by FScale brings the
        // height back to the caller's units. With a scale of 0.5, 72 points come back as 36. A
        // refused call gives 0.
        return height * FSelDoc->FScale;
      },
      0.0);
}

double TTarnwick::GetHTMLTextWidth(double MaxWidth, const std::u16string& HTMLText) {
  return Trap(
      [&] {
        double width = 0;
        WithHTMLState(MaxWidth, HTMLText, false,
                      [&](TPDFPainter& P) { width = P.GetHTMLTextWidth(ToPointsLength(MaxWidth), HTMLText); });
        return width * FSelDoc->FScale;
      },
      0.0);
}

int32_t TTarnwick::GetHTMLTextLineCount(double Width, const std::u16string& HTMLText) {
  return Trap(
      [&] {
        int32_t lines = 0;
        WithHTMLState(Width, HTMLText, false,
                      [&](TPDFPainter& P) { lines = P.GetHTMLTextLineCount(ToPointsLength(Width), HTMLText); });
        // A count has no unit, so unlike the height and width it is not scaled.
        return lines;
      },
      0);
}

// Has no Trap of its own and relies on the four setters below for it. The font is resolved first,
// so an unknown id leaves the slot as it was.
int32_t TTarnwick::SetHTMLFontSlot(int32_t Slot, TTarnwickID FontID) {
  TPDFFont* font = FontForID(FontID);
  if (!font) return 0;
  FSelDoc->SetHTMLFont({}, Slot, font);
  return 1;
}

// The font set name is ignored and an empty one passed on, so these setters work on the same set
// whatever the caller names. The slots are 1 normal, 2 bold, 3 italic and 4 bold italic.
int32_t TTarnwick::SetHTMLNormalFont(const std::u16string& /*FontSet*/, TTarnwickID FontID) {
  return Trap([&]() -> int32_t { return SetHTMLFontSlot(1, FontID); }, 0);
}

int32_t TTarnwick::SetHTMLBoldFont(const std::u16string& /*FontSet*/, TTarnwickID FontID) {
  return Trap([&]() -> int32_t { return SetHTMLFontSlot(2, FontID); }, 0);
}

int32_t TTarnwick::SetHTMLItalicFont(const std::u16string& /*FontSet*/, TTarnwickID FontID) {
  return Trap([&]() -> int32_t { return SetHTMLFontSlot(3, FontID); }, 0);
}

int32_t TTarnwick::SetHTMLBoldItalicFont(const std::u16string& /*FontSet*/, TTarnwickID FontID) {
  return Trap([&]() -> int32_t { return SetHTMLFontSlot(4, FontID); }, 0);
}

}  // namespace folio::pdf
