// The painter's text boxes: text wrapped to a box's width, cut to the
// lines that fit its height and placed at its top, middle or bottom; the
// fitting that searches the text size at which the whole text fits; and
// both turned about the box's upper-left corner.
#include <cmath>
#include <limits>

#include "pdf/content/Font.h"
#include "pdf/content/Painter.h"
#include "pdf/content/PainterTextSupport.h"
#include "pdf/core/StringUtils.h"

namespace folio::pdf {

namespace {

// Places wrapped text in a rectangle whose Top is its upper edge, with y growing upwards. The wide
// and the byte-string box methods take the same path: decode the options, wrap, cut lines from the
// end, measure what is left again, then draw it from a computed anchor and baseline. The fitting
// methods change the painter's selected size while they search, draw through the box methods and
// put the old size back, also when something throws. The rotated variants run the same calls
// between BeginTurn and EndTurn with the box at 0, 0.
constexpr int kMaxFitPasses = 30;

// Options of a box: the first-line-only flag and the placement.
struct TBoxOptions {
  bool FirstLineOnly = false;
  int32_t Placement = 0;  // 1 top, 2 bottom, anything else centred
};

// Values 0 to 2 are a placement alone; from 3 on the same placements come with only the first line
// kept. So 5 gives FirstLineOnly and placement 2, the bottom.
TBoxOptions DecodeBoxOptions(int32_t Options) {
  TBoxOptions decoded;
  decoded.FirstLineOnly = Options >= 3;
  decoded.Placement = decoded.FirstLineOnly ? Options - 3 : Options;
  return decoded;
}

// How many lines are removed from the end of Count lines when F fit.
size_t LinesToRemove(size_t Count, bool FirstLineOnly, int32_t Fitting) {
  // Zero lines need their own answer, because Count - 1 on an unsigned zero would wrap round.
  if (FirstLineOnly) return Count > 0 ? Count - 1 : 0;
  // Without FirstLineOnly the callers ask only when the measured block is too high, so at least
  // one line goes even if the count says all fit: 5 lines with 3 fitting lose 2, and 5 with 5
  // fitting lose 1. The result never exceeds Count, so the callers' subtraction before resize
  // cannot wrap round.
  const int64_t extra = static_cast<int64_t>(Count) - Fitting;
  return extra > 0 ? static_cast<size_t>(std::min<int64_t>(extra, static_cast<int64_t>(Count)))
                   : std::min<size_t>(1, Count);
}

// Blank lines at the end would count in the block height and shift the text in centred and bottom
// placement. The last remaining line stays even if it is empty.
template <typename TLine>
void DropTrailingEmptyLines(std::vector<TLine>& Lines) {
  while (Lines.size() >= 2 && Lines.back().empty()) Lines.pop_back();
}

}  // namespace

// A block of n lines needs h + step * (n - 1), as no gap follows its last line. The quotient
// counts whole steps, and the final test adds the line that fits without its gap: h 12, spacing 3
// and Height 42 give 2.8, so 2, and 42 >= 12 + 30 makes it 3.
int32_t TPDFPainter::LinesFitting(double Height) const {
  const double h = TextHeight();
  const double step = h + FTextSpacing;
  // The negated test also turns away a NaN step, and the division below never sees zero.
  if (!(step > 0)) return 0;
  const double quotient = Height / step;
  // A box of no number or of more lines than any text has.
  if (!(quotient >= 0)) return 0;
  // The cap has to come before the cast, since converting an out-of-range double to int32_t is
  // undefined. It also leaves room for the increment.
  if (quotient >= std::numeric_limits<int32_t>::max() - 1) return std::numeric_limits<int32_t>::max() - 1;
  auto f = static_cast<int32_t>(quotient);
  if (Height >= h + step * f) ++f;
  return f;
}

// Finds the top edge of the block, then goes down by TextBound(2) to the first baseline. With Top
// 100, Height 60 and BlockHeight 20 the block's top is 100 for placement 1, 60 for 2 and 80
// otherwise.
double TPDFPainter::BoxBaseline(double Top, double Height, double BlockHeight, int32_t Placement) const {
  if (Placement == 1) return Top - TextBound(2);
  if (Placement == 2) return Top - Height + BlockHeight - TextBound(2);
  return Top - (Height - BlockHeight) / 2 - TextBound(2);
}

// The x that the drawing call aligns on: the middle or right edge of the box for those alignments,
// the left edge for any other.
double TPDFPainter::BoxAnchor(double Left, double Width) const {
  if (FTextAlign == TPDFAlignment::paCenter) return Left + Width / 2;
  if (FTextAlign == TPDFAlignment::paRight) return Left + Width;
  return Left;
}

// ----------------------------------------------------------------- boxes

int32_t TPDFPainter::DrawWideTextBox(double Left, double Top, double Width, double Height, std::u16string_view Text,
                                     int32_t Options, std::u16string_view BreakString) {
  if (!FSelFont) return 0;
  const TBoxOptions options = DecodeBoxOptions(Options);
  std::vector<std::u16string> lines;
  TPDFTextBlockFlags flags;
  WrapText(Text, lines, Width, BreakString, flags);
  const auto n = static_cast<double>(lines.size());
  const double blockHeight = n * TextHeight() + (n - 1) * FTextSpacing;
  // Lines are cut only from the end, so those kept hold their places in the order in which the
  // wrap produced them and its flags.
  if (options.FirstLineOnly || blockHeight > Height)
    lines.resize(lines.size() - LinesToRemove(lines.size(), options.FirstLineOnly, LinesFitting(Height)));
  DropTrailingEmptyLines(lines);

  std::u16string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined.append(u"\r\n");
    joined.append(lines[i]);
  }
  if (!joined.empty()) {
    // The cut changes the height, so the kept lines are measured afresh; centring with blockHeight
    // would place them as if the removed lines were still there.
    const double keptHeight = GetWrappedWideTextHeight(Width, joined, u"\r\n");
    DrawMultiLineWideText(BoxAnchor(Left, Width), BoxBaseline(Top, Height, keptHeight, options.Placement), u"\r\n",
                          joined, flags, Width);
  }
  return static_cast<int32_t>(lines.size());
}

int32_t TPDFPainter::DrawTextBox(double Left, double Top, double Width, double Height, std::string_view Text,
                                 int32_t Options, std::string_view BreakString) {
  if (!FSelFont) return 0;
  const TBoxOptions options = DecodeBoxOptions(Options);
  TPDFTextBlockFlags flags;
  // The wrapped text, one line per carriage return (a code 00 0D in a
  // two-byte font).
  const std::u16string wrapped = ToCodeUnits(GetWrappedText(Width, Text, "\r", BreakString, flags));
  std::vector<std::string> lines;
  size_t start = 0;
  // Splitting code units instead of bytes keeps a 0D byte inside a two-byte code from ending a
  // line. Only text closed by a carriage return becomes a line; anything after the last one is not
  // collected.
  for (size_t at = wrapped.find(u'\r'); at != std::u16string::npos; at = wrapped.find(u'\r', start)) {
    lines.push_back(FromCodeUnits(std::u16string_view(wrapped).substr(start, at - start)));
    start = at + 1;
  }
  const double blockHeight = GetWrappedTextHeight(Width, Text, BreakString);
  if (options.FirstLineOnly || blockHeight > Height)
    lines.resize(lines.size() - LinesToRemove(lines.size(), options.FirstLineOnly, LinesFitting(Height)));
  DropTrailingEmptyLines(lines);

  const std::string lineEnd = CodeUnits("\r\n");
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined.append(lineEnd);
    joined.append(lines[i]);
  }
  if (!joined.empty()) {
    const double keptHeight = GetWrappedTextHeight(Width, joined, "\r\n");
    DrawMultiLineText(BoxAnchor(Left, Width), BoxBaseline(Top, Height, keptHeight, options.Placement), "\r\n", joined,
                      flags, Width);
  }
  return static_cast<int32_t>(lines.size());
}

// ---------------------------------------------------------- turned boxes

int32_t TPDFPainter::DrawRotatedWideTextBox(double Left, double Top, double Width, double Height, double Angle,
                                            std::u16string_view Text, int32_t Options,
                                            std::u16string_view BreakString) {
  if (!FSelFont || !std::isfinite(Angle)) return 0;
  // The turn makes the box's upper-left corner the origin, hence the 0, 0 below. The value
  // returned here must go back to EndTurn, on the throwing path as well, or the turn would stay in
  // force for later drawing.
  const int32_t kept = BeginTurn(Left, Top, Angle, true);
  int32_t result = 0;
  try {
    result = DrawWideTextBox(0, 0, Width, Height, Text, Options, BreakString);
  } catch (...) {
    EndTurn(Left, Top, Angle, kept);
    throw;
  }
  EndTurn(Left, Top, Angle, kept);
  return result;
}

int32_t TPDFPainter::DrawRotatedTextBox(double Left, double Top, double Width, double Height, double Angle,
                                        std::string_view Text, int32_t Options, std::string_view BreakString) {
  if (!FSelFont || !std::isfinite(Angle)) return 0;
  const int32_t kept = BeginTurn(Left, Top, Angle, true);
  int32_t result = 0;
  try {
    result = DrawTextBox(0, 0, Width, Height, Text, Options, BreakString);
  } catch (...) {
    EndTurn(Left, Top, Angle, kept);
    throw;
  }
  EndTurn(Left, Top, Angle, kept);
  return result;
}

void TPDFPainter::FitRotatedWideTextBox(double Left, double Top, double Width, double Height, double Angle,
                                        std::u16string_view Text, int32_t Options, std::u16string_view BreakString) {
  if (!FSelFont || !std::isfinite(Angle)) return;
  const int32_t kept = BeginTurn(Left, Top, Angle, true);
  try {
    FitWideTextBox(0, 0, Width, Height, Text, Options, BreakString);
  } catch (...) {
    EndTurn(Left, Top, Angle, kept);
    throw;
  }
  EndTurn(Left, Top, Angle, kept);
}

void TPDFPainter::FitRotatedTextBox(double Left, double Top, double Width, double Height, double Angle,
                                    std::string_view Text, int32_t Options, std::string_view BreakString) {
  if (!FSelFont || !std::isfinite(Angle)) return;
  const int32_t kept = BeginTurn(Left, Top, Angle, true);
  try {
    FitTextBox(0, 0, Width, Height, Text, Options, BreakString);
  } catch (...) {
    EndTurn(Left, Top, Angle, kept);
    throw;
  }
  EndTurn(Left, Top, Angle, kept);
}

// --------------------------------------------------------------- fitting

namespace {

// The width phase of one-line fitting: walks the size down in steps of 10,
// 1, 0.1 and 0.01 points to the largest size on that grid at which the
// text is no wider than Width, in at most 31 measurements.
template <typename TWidth, typename TApply>
void FitWidth(double& P, double Width, TWidth&& TextWidthAt, TApply&& Apply) {
  // Each step size is used until the text fits; then one step is taken back and the next finer
  // size starts. If 9.37 is the largest fitting size, 12 goes to 2, back to 12, down to 9, back to
  // 10, down to 9.3, back to 9.4 and down to 9.37.
  double q = 10;
  int i = 0;
  for (;;) {
    const double w = TextWidthAt();
    if (w > Width) {
      // A step that would pass below zero becomes a quarter of the size: 8 with a step of 10 goes
      // to 6.
      if (P - q < 0) q = P / 4;
      P -= q;
      Apply(P);
    }
    ++i;
    if (w > Width && i <= kMaxFitPasses) continue;
    if (q / 10 >= 0.009) {
      P += q;
      Apply(P);
      q /= 10;
    }
    if (q < 0.009 || i > kMaxFitPasses) return;
  }
}

}  // namespace

void TPDFPainter::FitWideTextBox(double Left, double Top, double Width, double Height, std::u16string_view Text,
                                 int32_t Options, std::u16string_view BreakString) {
  if (!FSelFont) return;
  TPDFFont* font = FSelFont;
  const double s0 = FTextSize;
  double p = s0;
  const auto apply = [this, font](double Size) { SelectFont(font, Size); };
  // Options is read by decimal places: 1000 lets the size grow, 100 forbids broken words, and a
  // remainder above 2 means one line. So 1104 sets all three and leaves placement 1, though
  // one-line text skips the check for broken words.
  const bool grow = Options >= 1000;
  int32_t o = Options % 1000;
  const bool noSplit = o >= 100;
  o %= 100;
  const bool oneLine = o > 2;
  const int32_t placement = oneLine ? o - 3 : o;

  try {
    if (oneLine)
      FitWidth(
          p, Width, [&] { return WideTextWidth(Text); }, apply);

    // Halving search between the largest size known to fit and the last that failed; bad 0 means
    // none has failed yet, and p climbs by 10. From 12 with a limit of 20 it tries 12, 22, 17,
    // 19.5 and 20.75. If nothing fits, good keeps its tiny starting value.
    double q = 10;
    double good = 0.00001;
    double bad = 0;
    TPDFTextBlockFlags flags;
    for (int pass = 0; pass <= kMaxFitPasses; ++pass) {
      const double height = oneLine ? TextHeight() : GetWrappedWideTextHeight(Width, Text, BreakString, flags);
      bool split = false;
      if (noSplit && !oneLine)
        for (size_t i = 0; i + 1 < flags.size(); ++i) split = split || flags[i].WordBreak;
      // A one-line text must stay as narrow as the width phase made it.
      const bool tooWide = oneLine && WideTextWidth(Text) > Width;
      if (height > Height || split || tooWide) {
        bad = p;
        if (p != 0 && good != 0) q = std::fabs(p - good) / 2;
        p -= q;
      } else {
        good = p;
        if (bad != 0 && p != 0) q = std::fabs(bad - p) / 2;
        p += q;
      }
      apply(p);
      // A pass that still broke a word does not end the search, however small the step; only the
      // pass limit does.
      if (q < 0.001 && !split) break;
    }
    // p has already moved on to an unmeasured size, so good is what counts. Without grow it is
    // held to the size selected before.
    apply(grow ? good : std::min(good, s0));
    DrawWideTextBox(Left, Top, Width, Height, Text, placement, BreakString);
  } catch (...) {
    apply(s0);
    throw;
  }
  apply(s0);
}

void TPDFPainter::FitTextBox(double Left, double Top, double Width, double Height, std::string_view Text,
                             int32_t Options, std::string_view BreakString) {
  if (!FSelFont) return;
  TPDFFont* font = FSelFont;
  const double s0 = FTextSize;
  double p = s0;
  const auto apply = [this, font](double Size) { SelectFont(font, Size); };
  // Here 100 forbids broken words and there is no growing: 104 means unbroken words, one line,
  // placement 1.
  const bool noSplit = Options >= 100;
  if (noSplit) Options -= 100;
  const bool oneLine = Options > 2;

  try {
    if (oneLine)
      FitWidth(
          p, Width, [&] { return TextWidth(Text); }, apply);

    // Down from the size found, never above the size selected before.
    double q = 10;
    int i = 0;
    TPDFTextBlockFlags flags;
    for (;;) {
      const double height = oneLine ? TextHeight() : GetWrappedTextHeight(Width, Text, BreakString, flags);
      bool split = false;
      if (noSplit && !oneLine)
        for (size_t k = 0; k + 1 < flags.size(); ++k) split = split || flags[k].WordBreak;
      // A one-line text must stay as narrow as the width phase made it.
      const bool fails = height > Height || split || (oneLine && TextWidth(Text) > Width);
      if (fails) {
        if (p - q < 0) q = p / 4;
        p -= q;
        apply(p);
      }
      ++i;
      if (fails && i <= kMaxFitPasses) continue;
      if (q / 10 >= 0.009) {
        // The step back is capped at s0, which also brings down a size that the width phase raised
        // above it. Text that fits from the start therefore stays at s0 while q shrinks.
        p = std::min(p + q, s0);
        apply(p);
        q /= 10;
      }
      if (q < 0.009 || i > kMaxFitPasses) break;
    }
    DrawTextBox(Left, Top, Width, Height, Text, oneLine ? Options - 3 : Options, BreakString);
  } catch (...) {
    apply(s0);
    throw;
  }
  apply(s0);
}

}  // namespace folio::pdf
