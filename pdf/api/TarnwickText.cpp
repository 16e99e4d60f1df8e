// The facade's text: drawing single, turned, multi-line, wrapped, boxed,
// fitted, spaced and arc text on the selected page, measuring text, the
// text state of the page's painter, the break string and named styles.
// Each method adds Helvetica when no font is selected (where it draws or
// measures), converts positions and lengths from the document's units and
// origin, cleans the text for the font and hands over to the painter.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "pdf/api/Tarnwick.h"
#include "pdf/content/Font.h"
#include "pdf/content/Painter.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"
#include "platform/Codepage.h"

namespace folio::pdf {

namespace {

// Calls pass through the facade to the selected page's painter, mostly inside Trap with 0 or an
// empty string as the fallback. Drawing and measuring share three things: FSelFont, which decides
// how text is cleaned, the document's BreakString, which marks line ends for wrapped and boxed
// text, and FScale, which turns points back into the caller's units. The text state setters change
// the painter, so they must run before the drawing or measuring they are meant to affect.
// Measuring also serves drawing: MinimumTextWidth uses GetTextWidth to refuse boxes too narrow for
// one letter.
bool AngleAllowed(double Angle) { return Angle >= 0 && Angle <= 360; }

// The accepted values are 0, 100 or 1000 plus a last digit of 0, 1 or 2. So 102 and 1001 pass,
// while 3, 10, 200 and 1100 are refused.
bool FitOptionAllowed(int32_t Options) {
  switch (Options) {
    case 0:
    case 1:
    case 2:
    case 100:
    case 101:
    case 102:
    case 1000:
    case 1001:
    case 1002:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------- helpers

bool TTarnwick::EnsureSelectedFont() {
  // Both conditions count: a selected font is not enough when the document has no fonts at all.
  if (FSelFont && FSelDoc->FontCount() > 0) return true;
  // A zero from AddStandardFont means there is still no font, and callers then give up with their
  // failure value. Calling this can thus add a font to the document, which is why several methods
  // deal with empty text or bad arguments first.
  return AddStandardFont(4) != 0;
}

// Without a selected font there is nothing to fit the text to, so it is returned unchanged.
// Callers that draw therefore run EnsureSelectedFont before this.
std::u16string TTarnwick::CleanText(const std::u16string& Text) const {
  return FSelFont ? FSelFont->FixWideText(Text) : Text;
}

// Cleans only the pieces between delimiters and copies each delimiter through untouched. The
// painter looks for the same delimiter afterwards, and cleaning the whole text at once could alter
// or drop it when the font lacks its characters, which would join the lines.
std::u16string TTarnwick::CleanTextAround(const std::u16string& Text, const std::u16string& Delimiter) const {
  // This exit is needed for more than speed: an empty delimiter is found at every position and
  // moves start by 0, so the loop below would never end.
  if (Delimiter.empty()) return CleanText(Text);
  std::u16string cleaned;
  size_t start = 0;
  for (size_t at = Text.find(Delimiter); at != std::u16string::npos; at = Text.find(Delimiter, start)) {
    cleaned.append(CleanText(Text.substr(start, at - start))).append(Delimiter);
    // The search resumes behind the whole delimiter, so matches don't overlap. With the delimiter
    // "||", "a||b" gives the piece "a", then start 3 and the rest "b".
    start = at + Delimiter.size();
  }
  // The rest after the last delimiter, or the whole text when there was none. If the text ends
  // with a delimiter, start equals the text's size, for which substr gives an empty string and
  // does not throw.
  cleaned.append(CleanText(Text.substr(start)));
  return cleaned;
}

// The width of one capital W in the document's units, used as the least width worth wrapping into.
// It comes from GetTextWidth, so it follows the painter's current text state and also resets
// FLastErrorCode.
double TTarnwick::MinimumTextWidth() {
  if (!FSelFont) return 0;
  // The CJK form is a zero unit followed by W. The length 2 must be given, because a string built
  // from the literal alone would stop at the leading zero and be empty.
  if (FSelFont->FontType() == TPDFFontType::ftCJK) return GetTextWidth(std::u16string(u"\0W", 2));
  return GetTextWidth(u"W");
}

// ------------------------------------------------------------------ drawing

int32_t TTarnwick::DrawText(double XPos, double YPos, const std::u16string& Text) {
  return Trap(
      [&]() -> int32_t {
        // Empty text is a success, decided before the font is ensured, so that drawing nothing
        // does not add Helvetica to the document.
        if (Text.empty()) return 1;
        if (!EnsureSelectedFont()) return 0;
        Painter().DrawWideText(ToPointsX(XPos), ToPointsY(YPos), CleanText(Text));
        return 1;
      },
      0);
}

int32_t TTarnwick::DrawRotatedText(double XPos, double YPos, double Angle, const std::u16string& Text) {
  return Trap(
      [&]() -> int32_t {
        // Unlike DrawText, this answers 0 for empty text. Angles from 0 to 360 are accepted with
        // both ends included; -90 is refused and has to be given as 270.
        if (Text.empty() || !AngleAllowed(Angle)) return 0;
        if (!EnsureSelectedFont()) return 0;
        Painter().DrawRotatedWideText(ToPointsX(XPos), ToPointsY(YPos), Angle, CleanText(Text));
        return 1;
      },
      0);
}

int32_t TTarnwick::DrawMultiLineText(double XPos, double YPos, const std::u16string& Delimiter,
                                     const std::u16string& Text) {
  return Trap(
      [&]() -> int32_t {
        if (Text.empty()) return 1;
        if (!EnsureSelectedFont()) return 0;
        // The painter must get the same delimiter that the text was cleaned around, or it would
        // not find the line ends that were kept for it.
        Painter().DrawMultiLineWideText(ToPointsX(XPos), ToPointsY(YPos), Delimiter, CleanTextAround(Text, Delimiter),
                                        0);
        return 1;
      },
      0);
}

int32_t TTarnwick::DrawRotatedMultiLineText(double XPos, double YPos, double Angle, const std::u16string& Delimiter,
                                            const std::u16string& Text) {
  return Trap(
      [&]() -> int32_t {
        // Follows DrawRotatedText, not DrawMultiLineText: empty text is a failure here.
        if (Text.empty() || !AngleAllowed(Angle)) return 0;
        if (!EnsureSelectedFont()) return 0;
        Painter().DrawRotatedMultiLineWideText(ToPointsX(XPos), ToPointsY(YPos), Angle, Delimiter,
                                               CleanTextAround(Text, Delimiter));
        return 1;
      },
      0);
}

int32_t TTarnwick::DrawWrappedText(double XPos, double YPos, double Width, const std::u16string& Text) {
  return Trap(
      [&]() -> int32_t {
        // The font comes first, so that the width test on the next line measures a real letter and
        // not the 0 of a missing font.
        if (!EnsureSelectedFont()) return 0;
        // A width equal to the letter still passes: with a W of 8 units, 8 is drawn and 7.9 is
        // refused. Both sides are in the document's units, so this has to happen before the
        // conversion to points. Empty text is tested later, so a width that is too small gives 0
        // even when there is nothing to draw.
        if (MinimumTextWidth() > Width) return 0;
        if (Text.empty()) return 1;
        const std::u16string& breakString = FSelDoc->BreakString;
        Painter().DrawWrappedWideText(ToPointsX(XPos), ToPointsY(YPos), ToPointsLength(Width),
                                      CleanTextAround(Text, breakString), breakString);
        return 1;
      },
      0);
}

int32_t TTarnwick::DrawTextBox(double Left, double Top, double Width, double Height, const std::u16string& Text,
                               int32_t Options) {
  return Trap(
      [&]() -> int32_t {
        if (Options < 0 || Options > 5 || MinimumTextWidth() > Width) return 0;
        if (!EnsureSelectedFont()) return 0;
        const std::u16string& breakString = FSelDoc->BreakString;
        // Returns the painter's own number, not a fixed 1, so what the result means is decided in
        // DrawWideTextBox.
        return Painter().DrawWideTextBox(ToPointsX(Left), ToPointsY(Top), ToPointsLength(Width), ToPointsLength(Height),
                                         CleanTextAround(Text, breakString), Options, breakString);
      },
      0);
}

int32_t TTarnwick::DrawRotatedTextBox(double Left, double Top, double Width, double Height, double Angle,
                                      const std::u16string& Text, int32_t Options) {
  return Trap(
      [&]() -> int32_t {
        if (Options < 0 || Options > 5 || MinimumTextWidth() > Width) return 0;
        if (!EnsureSelectedFont()) return 0;
        const std::u16string& breakString = FSelDoc->BreakString;
        // As in DrawTextBox, the result is the painter's. Angle is not a length and goes on
        // unconverted.
        return Painter().DrawRotatedWideTextBox(ToPointsX(Left), ToPointsY(Top), ToPointsLength(Width),
                                                ToPointsLength(Height), Angle, CleanTextAround(Text, breakString),
                                                Options, breakString);
      },
      0);
}

int32_t TTarnwick::FitTextBox(double Left, double Top, double Width, double Height, const std::u16string& Text,
                              int32_t Options) {
  return Trap(
      [&]() -> int32_t {
        if (!FitOptionAllowed(Options)) return 0;
        if (!EnsureSelectedFont()) return 0;
        const std::u16string& breakString = FSelDoc->BreakString;
        // There is no minimum width test here, and whatever the painter returns is not passed on:
        // 1 says that the options were accepted, a font was there and the call went through.
        Painter().FitWideTextBox(ToPointsX(Left), ToPointsY(Top), ToPointsLength(Width), ToPointsLength(Height),
                                 CleanTextAround(Text, breakString), Options, breakString);
        return 1;
      },
      0);
}

int32_t TTarnwick::FitRotatedTextBox(double Left, double Top, double Width, double Height, double Angle,
                                     const std::u16string& Text, int32_t Options) {
  return Trap(
      [&]() -> int32_t {
        if (!FitOptionAllowed(Options)) return 0;
        if (!EnsureSelectedFont()) return 0;
        const std::u16string& breakString = FSelDoc->BreakString;
        // The turned form of FitTextBox, with the same options and the same meaning of 1.
        Painter().FitRotatedWideTextBox(ToPointsX(Left), ToPointsY(Top), ToPointsLength(Width), ToPointsLength(Height),
                                        Angle, CleanTextAround(Text, breakString), Options, breakString);
        return 1;
      },
      0);
}

int32_t TTarnwick::DrawSpacedText(double XPos, double YPos, double Spacing, const std::u16string& Text) {
  return Trap(
      [&]() -> int32_t {
        if (!EnsureSelectedFont()) return 0;
        if (Text.empty()) return 1;
        // Each character alone, Spacing user units after the one before.
        for (size_t i = 0; i < Text.size(); ++i) {
          const std::u16string character = Text.substr(i, 1);
          // The step does not depend on the width of the characters. With XPos 10 and Spacing 5
          // the third character, i = 2, starts at 20. The sum is made in the document's units and
          // converted to points only when drawn, so Spacing scales along with XPos.
          const double x = XPos + static_cast<double>(i) * Spacing;
          const std::u16string cleaned = CleanText(character);
          // A character that cleaning removes is not drawn but still uses up its place, because x
          // comes from the index and not from what was drawn before.
          if (!cleaned.empty()) Painter().DrawWideText(ToPointsX(x), ToPointsY(YPos), cleaned);
        }
        return 1;
      },
      0);
}

int32_t TTarnwick::DrawTextArc(double XPos, double YPos, double Radius, double Angle, const std::u16string& Text,
                               int32_t DrawOptions) {
  return Trap(
      [&]() -> int32_t {
        // Empty text and options other than 0 and 1 are refused before a font can be added.
        if (Text.empty() || (DrawOptions != 0 && DrawOptions != 1)) return 0;
        if (!EnsureSelectedFont()) return 0;
        Painter().DrawWideTextArc(ToPointsX(XPos), ToPointsY(YPos), ToPointsLength(Radius), Angle, CleanText(Text),
                                  DrawOptions);
        return 1;
      },
      0);
}

int32_t TTarnwick::AppendText(const std::u16string& Text) {
  return Trap(
      [&]() -> int32_t {
        if (Text.empty()) return 1;
        if (!EnsureSelectedFont()) return 0;
        // No position is given: the text goes on from wherever the painter stands after earlier
        // drawing.
        Painter().AppendText(CleanText(Text));
        return 1;
      },
      0);
}

int32_t TTarnwick::AppendSpace(double RelativeSpace) {
  return Trap(
      [&]() -> int32_t {
        if (!EnsureSelectedFont()) return 0;
        TPDFPainter& painter = Painter();
        // RelativeSpace is a share of the text height: at a height of 12 points, 0.5 adds 6
        // points. The painter's height is already in points, so no conversion is needed.
        painter.AppendSpace(painter.TextHeight() * RelativeSpace);
        return 1;
      },
      0);
}

// ---------------------------------------------------------------- measuring

double TTarnwick::GetTextWidth(const std::u16string& Text) {
  return Trap(
      [&]() -> double {
        // Clears an error left by an earlier call, so that it isn't taken for the outcome of this
        // one when the result is 0.
        FLastErrorCode = teNone;
        if (!EnsureSelectedFont()) return 0;
        // The painter measures in points, and FScale is the number of document units in a point:
        // 72 points at an FScale of 0.5 are reported as 36. The text is cleaned as it is for
        // drawing, so the width is that of what would be drawn.
        return Painter().WideTextWidth(CleanText(Text)) * FSelDoc->FScale;
      },
      0.0);
}

double TTarnwick::GetTextHeight() {
  return Trap(
      [&]() -> double {
        FLastErrorCode = teNone;
        if (!EnsureSelectedFont()) return 0;
        return Painter().TextHeight() * FSelDoc->FScale;
      },
      0.0);
}

double TTarnwick::GetTextAscent() {
  return Trap(
      [&]() -> double {
        FLastErrorCode = teNone;
        if (!EnsureSelectedFont()) return 0;
        return Painter().TextAscent() * FSelDoc->FScale;
      },
      0.0);
}

double TTarnwick::GetTextDescent() {
  return Trap(
      [&]() -> double {
        FLastErrorCode = teNone;
        if (!EnsureSelectedFont()) return 0;
        return Painter().TextDescent() * FSelDoc->FScale;
      },
      0.0);
}

double TTarnwick::GetTextBound(int32_t Edge) {
  return Trap(
      [&]() -> double {
        FLastErrorCode = teNone;
        if (!EnsureSelectedFont()) return 0;
        return Painter().TextBound(Edge) * FSelDoc->FScale;
      },
      0.0);
}

double TTarnwick::GetTextSize() {
  // The font size stays in points and is not multiplied by FScale, unlike the height, ascent and
  // descent. It matches SetTextSize, which takes the size unconverted. No font is added just to
  // answer this.
  return Trap([&]() -> double { return Painter().TextSize(); }, 0.0);
}

std::u16string TTarnwick::GetWrappedText(double Width, const std::u16string& Delimiter, const std::u16string& Text) {
  return Trap(
      [&]() -> std::u16string {
        // Here a width equal to one W is refused too, while DrawWrappedText accepts it: with a W
        // of 8 units, 8 gives an empty string. The font is ensured first because || evaluates from
        // the left and the width needs it.
        if (!EnsureSelectedFont() || MinimumTextWidth() >= Width) return {};
        const std::u16string& breakString = FSelDoc->BreakString;
        // Two separators are in play: the text is cleaned around the document's break string,
        // while the caller's Delimiter is only passed on to the painter.
        return Painter().GetWrappedWideText(ToPointsLength(Width), CleanTextAround(Text, breakString), Delimiter,
                                            breakString);
      },
      std::u16string());
}

std::u16string TTarnwick::GetWrappedTextBreakString(double Width, const std::u16string& Delimiter,
                                                    const std::u16string& Text) {
  return Trap(
      [&]() -> std::u16string {
        if (!EnsureSelectedFont() || MinimumTextWidth() >= Width) return {};
        const std::u16string& breakString = FSelDoc->BreakString;
        return Painter().GetWrappedWideTextBreakString(ToPointsLength(Width), CleanTextAround(Text, breakString),
                                                       Delimiter, breakString);
      },
      std::u16string());
}

double TTarnwick::GetWrappedTextHeight(double Width, const std::u16string& Text) {
  return Trap(
      [&]() -> double {
        if (!EnsureSelectedFont() || MinimumTextWidth() >= Width) return 0;
        const std::u16string& breakString = FSelDoc->BreakString;
        // Width goes in as points and the height comes back in points, so the result needs FScale
        // to be in the same units as Width.
        return Painter().GetWrappedWideTextHeight(ToPointsLength(Width), CleanTextAround(Text, breakString),
                                                  breakString) *
               FSelDoc->FScale;
      },
      0.0);
}

int32_t TTarnwick::GetWrappedTextLineCount(double Width, const std::u16string& Text) {
  return Trap(
      [&]() -> int32_t {
        if (!EnsureSelectedFont() || MinimumTextWidth() >= Width) return 0;
        const std::u16string& breakString = FSelDoc->BreakString;
        // A count of lines has no unit, so nothing is scaled on the way back.
        return Painter().GetWrappedWideTextLineCount(ToPointsLength(Width), CleanTextAround(Text, breakString),
                                                     breakString);
      },
      0);
}

// ------------------------------------------------------------ text state

int32_t TTarnwick::SetTextSize(double TextSize) {
  return Trap(
      [&]() -> int32_t {
        if (!EnsureSelectedFont()) return 0;
        // The size is changed by selecting the current font again at the new size, which is why a
        // font has to be there first.
        Painter().SelectFont(FSelFont, TextSize);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextAlign(int32_t TextAlign) {
  return Trap(
      [&]() -> int32_t {
        // Values outside 1 to 5 are not refused: 0 or 6 sets left alignment and still returns 1.
        // The range test comes before the cast, so no number outside the accepted ones becomes a
        // TPDFAlignment.
        Painter().SetTextAlign(TextAlign >= 1 && TextAlign <= 5 ? static_cast<TPDFAlignment>(TextAlign)
                                                                : TPDFAlignment::paLeft);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextUnderline(int32_t Underline) {
  return Trap(
      [&]() -> int32_t {
        // As with alignment, an unknown value falls back instead of failing: 5 turns underlining
        // off and returns 1.
        Painter().SetTextUnderline(Underline >= 1 && Underline <= 4 ? static_cast<TPDFUnderlineStyle>(Underline)
                                                                    : TPDFUnderlineStyle::usNone);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextHighlight(int32_t Highlight) {
  return Trap(
      [&]() -> int32_t {
        // Only 1 and 2 choose a highlight; other values switch it off.
        Painter().SetTextHighlight(Highlight == 1 || Highlight == 2 ? static_cast<TPDFHighlightStyle>(Highlight)
                                                                    : TPDFHighlightStyle::hsNone);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextMode(int32_t TextMode) {
  return Trap(
      [&]() -> int32_t {
        Painter().SetTextMode(TextMode);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextColor(double Red, double Green, double Blue) {
  return Trap(
      [&]() -> int32_t {
        Painter().SetTextColor(Red, Green, Blue);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextColorCMYK(double C, double M, double Y, double K) {
  return Trap(
      [&]() -> int32_t {
        // In PDF/A mode the CMYK setters may be refused. That is asked before the painter is
        // touched, so a refused call leaves the old colour in place. The RGB setters have no such
        // test.
        if (RefusedInPDFAMode()) return 0;
        Painter().SetTextColor(C, M, Y, K);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextHighlightColor(double Red, double Green, double Blue) {
  return Trap(
      [&]() -> int32_t {
        Painter().SetHighlightColor(Red, Green, Blue);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextHighlightColorCMYK(double C, double M, double Y, double K) {
  return Trap(
      [&]() -> int32_t {
        if (RefusedInPDFAMode()) return 0;
        Painter().SetHighlightColor(C, M, Y, K);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextUnderlineColor(double Red, double Green, double Blue) {
  return Trap(
      [&]() -> int32_t {
        Painter().SetUnderlineColor(Red, Green, Blue);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextUnderlineColorCMYK(double C, double M, double Y, double K) {
  return Trap(
      [&]() -> int32_t {
        if (RefusedInPDFAMode()) return 0;
        Painter().SetUnderlineColor(C, M, Y, K);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextUnderlineDash(double DashOn, double DashOff) {
  return Trap(
      [&]() -> int32_t {
        // The dash lengths go on as given, without ToPointsLength, unlike the text spacings
        // further down.
        Painter().SetUnderlineDash(DashOn, DashOff);
        return 1;
      },
      0);
}

// The pattern reaches the content stream: only the lengths of a dash array
// are taken (as SetLineDashEx takes them), written again as the painter
// writes numbers; anything else is refused whole.
int32_t TTarnwick::SetTextUnderlineCustomDash(const std::u16string& DashPattern, double DashPhase) {
  return Trap(
      [&]() -> int32_t {
        const std::optional<std::vector<double>> lengths = DashLengthsOf(folio::WideToAnsiLossy(DashPattern));
        // Nothing reaches the painter unless the pattern could be read, holds at least one length
        // and the phase is a finite number. NaN and infinity have no written form as PDF numbers
        // and would spoil the content stream.
        if (!lengths || lengths->empty() || !std::isfinite(DashPhase)) return 0;
        std::string values;
        for (const double length : *lengths) {
          // The space goes in front of every length but the first, so two lengths give two numbers
          // with one space between them and none at the end.
          if (!values.empty()) values.push_back(' ');
          values.append(FloatToStrPrecRef(length, Painter().PDFPrecNum));
        }
        Painter().SetUnderlineCustomDash(values, DashPhase);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextUnderlineWidth(double UnderlineWidth) {
  return Trap(
      [&]() -> int32_t {
        Painter().SetUnderlineWidth(UnderlineWidth);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextUnderlineDistance(double UnderlineDistance) {
  return Trap(
      [&]() -> int32_t {
        Painter().SetUnderlineDistance(UnderlineDistance);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextSpacing(double Spacing) {
  return Trap(
      [&]() -> int32_t {
        // Spacing is a length on the page, so it is converted, as are the word and character
        // spacings.
        Painter().SetTextSpacing(ToPointsLength(Spacing));
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextWordSpacing(double WordSpacing) {
  return Trap(
      [&]() -> int32_t {
        Painter().SetTextWordSpacing(ToPointsLength(WordSpacing));
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextCharSpacing(double CharSpacing) {
  return Trap(
      [&]() -> int32_t {
        Painter().SetTextCharSpacing(ToPointsLength(CharSpacing));
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextScaling(double ScalePercentage) {
  return Trap(
      [&]() -> int32_t {
        // A percentage is a ratio and is independent of the document's units.
        Painter().SetTextScaling(ScalePercentage);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextRise(double Rise) {
  return Trap(
      [&]() -> int32_t {
        Painter().SetTextRise(Rise);
        return 1;
      },
      0);
}

int32_t TTarnwick::ClearTextFormatting() {
  return Trap(
      [&]() -> int32_t {
        // This clears the formatting for good. DrawTableRows makes the same painter call, but
        // inside KeepingPainterState, so there it does not last.
        Painter().ClearTextFormatting();
        return 1;
      },
      0);
}

int32_t TTarnwick::SetBreakString(const std::u16string& NewBreakString) {
  // The string belongs to the selected document, so another document keeps its own. It takes
  // effect on later wrapped, boxed and fitted text. An empty one is accepted; CleanTextAround then
  // cleans the text as a single piece.
  FSelDoc->BreakString = NewBreakString;
  return 1;
}

// ------------------------------------------------------------------ styles

int32_t TTarnwick::SaveStyle(const std::u16string& StyleName) {
  return Trap(
      [&]() -> int32_t {
        // A font is ensured before the style is saved, so a style is not stored from a state
        // without one.
        if (!EnsureSelectedFont()) return 0;
        FSelDoc->SaveStyle(folio::WideToAnsiLossy(StyleName));
        return 1;
      },
      0);
}

int32_t TTarnwick::ApplyStyle(const std::u16string& StyleName) {
  // The name goes through the same conversion as in SaveStyle, so that a saved style is found
  // again. The conversion is lossy, so names that differ only in characters it can't represent may
  // end up as the same style. 0 means that the document did not apply the style.
  return Trap([&]() -> int32_t { return FSelDoc->ApplyStyle(folio::WideToAnsiLossy(StyleName)) ? 1 : 0; }, 0);
}

int32_t TTarnwick::RemoveStyle(const std::u16string& StyleName) {
  return Trap([&]() -> int32_t { return FSelDoc->RemoveStyle(folio::WideToAnsiLossy(StyleName)) ? 1 : 0; }, 0);
}

}  // namespace folio::pdf
