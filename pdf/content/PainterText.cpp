// The painter's single-line text: font selection, the text metrics every
// text operation measures with, the string operand, text objects that the
// next text may continue, highlight boxes, underlines, kerned lines, and
// text turned about its start.
#include <cmath>

#include "pdf/content/Font.h"
#include "pdf/content/Painter.h"
#include "pdf/content/PainterTextSupport.h"
#include "pdf/core/StringUtils.h"

namespace folio::pdf {

namespace {

// BeginTurn and EndTurn write a matrix and its inverse instead of saving and restoring the
// graphics state, so any rounding left between them would shift whatever is drawn afterwards.
// Turned text therefore writes its numbers with this precision.
constexpr int32_t kTurnedPrecision = 8;

// These are the PDF text rendering modes that stroke the glyph outlines, with or without filling
// and clipping. They also depend on the line colour, width and dash.
bool StrokingTextMode(int32_t Mode) { return Mode == 1 || Mode == 2 || Mode == 5 || Mode == 6; }

}  // namespace

// ----------------------------------------------------------------- fonts

void TPDFPainter::SelectFont(TPDFFont* Font, double Size) {
  // A size that is no positive finite number would write a text size that
  // shows nothing.
  if (!(Size > 0) || !std::isfinite(Size)) Size = 1;
  // A null font leaves the previous selection and its size untouched.
  if (!Font) return;
  FSelFont = Font;
  FTextSize = Size;
  FUnderlineWidth = Size * 6.25 / 100;
  FUnderlineDistance = 0;
  FontLine = "/" + Font->Name() + " " + NumberText(Size) + "Tf";
  FontChanged = true;
  FontColorChanged = true;
  // Text and filled shapes share one fill colour in PDF. The font colour goes out with the next
  // text, so a shape drawn later must write its own fill again.
  FillColorChanged = true;
}

bool TPDFPainter::CJKFont() const { return FSelFont && FSelFont->FontType() == TPDFFontType::ftCJK; }

bool TPDFPainter::TwoByteFont() const { return FSelFont && FSelFont->TwoByteCodes(); }

// Returns the width in thousandths of the text size, or 0 without a font.
int32_t TPDFPainter::CodeWidth(uint32_t Code) const {
  if (!FSelFont) return 0;
  // A simple font's codes index its widths directly; 160 measures as 32.
  if (!CJKFont() && Code <= 0xFF) {
    const uint32_t code = Code == 160 ? 32 : Code;
    const auto& widths = FSelFont->Widths;
    const int64_t index = static_cast<int64_t>(code) - FSelFont->FirstChar;
    // Raising a negative FirstChar to 0 keeps the cast from making it a huge unsigned bound. With
    // FirstChar 32, code 65 reads widths[33], provided LastChar and the table reach that far.
    if (code >= static_cast<uint32_t>(std::max(FSelFont->FirstChar, 0)) &&
        static_cast<int64_t>(code) <= FSelFont->LastChar && index >= 0 && index < static_cast<int64_t>(widths.size()))
      return widths[static_cast<size_t>(index)];
  }
  // CJK codes, codes above 0xFF and codes outside the table end up here. The original Code is
  // passed, so a 160 that missed the table is still looked up as 160.
  return FSelFont->CharWidth(Code);
}

// Code tells how to read Key: true for a code of the font, false for a character. The no-break
// space 160 is never counted in Spaces, even where it measures as 32.
TTextMeasure TPDFPainter::MeasureChar(uint32_t Key, bool Code) const {
  TTextMeasure measure;
  if (!FSelFont) return measure;
  measure.Thousandths = Code ? CodeWidth(Key) : FSelFont->CharWidth(Key);
  measure.Chars = 1;
  // Word spacing moves only the single-byte code 32.
  measure.Spaces = Key == 32 && !TwoByteFont() ? 1 : 0;
  return measure;
}

TTextMeasure TPDFPainter::MeasureWide(std::u16string_view Text) const {
  TTextMeasure measure;
  if (!FSelFont) return measure;
  ForEachCharacter(Text, [&](uint32_t Key, std::u16string_view) { measure += MeasureChar(Key, false); });
  return measure;
}

// Counts by code unit, so in a CJK font each byte pair is one character and a last odd byte adds
// nothing.
TTextMeasure TPDFPainter::MeasureCodes(std::string_view Text) const {
  TTextMeasure measure;
  if (!FSelFont) return measure;
  for (const char16_t unit : ToCodeUnits(Text)) measure += MeasureChar(unit, true);
  return measure;
}

// Gives one unit per shown character, high byte first in a CJK font: bytes 4E 2D become 0x4E2D.
// The casts through uint8_t stop a byte such as 0xE9 from being sign-extended to 0xFFE9.
std::u16string TPDFPainter::ToCodeUnits(std::string_view Text) const {
  std::u16string units;
  if (CJKFont()) {
    units.reserve(Text.size() / 2);
    // A last odd byte is no character.
    for (size_t i = 0; i + 1 < Text.size(); i += 2)
      units.push_back(static_cast<char16_t>(static_cast<uint8_t>(Text[i]) << 8 | static_cast<uint8_t>(Text[i + 1])));
    return units;
  }
  units.reserve(Text.size());
  for (const char byte : Text) units.push_back(static_cast<uint8_t>(byte));
  return units;
}

// The inverse of ToCodeUnits, except that an odd last byte dropped there does not come back.
// Outside CJK fonts the high byte of a unit is discarded.
std::string TPDFPainter::FromCodeUnits(std::u16string_view Units) const {
  std::string text;
  const bool pairs = CJKFont();
  text.reserve(Units.size() * (pairs ? 2 : 1));
  for (const char16_t unit : Units) {
    if (pairs) text.push_back(static_cast<char>(unit >> 8));
    text.push_back(static_cast<char>(unit & 0xFF));
  }
  return text;
}

// Widens a string of single bytes to the codes of the selected font. In a CJK font a line feed
// becomes 00 0A, so delimiters and break strings can be matched against two-byte text.
std::string TPDFPainter::CodeUnits(std::string_view S) const {
  if (!CJKFont()) return std::string(S);
  std::string codes;
  codes.reserve(S.size() * 2);
  for (const char byte : S) {
    codes.push_back('\0');
    codes.push_back(byte);
  }
  return codes;
}

// Character spacing counts once per character, the last included, and scaling applies to the
// spacing as well. 2500 thousandths at size 12 with 5 characters and spacing 0.5 give 30 + 2.5 =
// 32.5, or 16.25 at scaling 50.
double TPDFPainter::MeasuredWidth(const TTextMeasure& Measure) const {
  double width = static_cast<double>(Measure.Thousandths) * FTextSize / 1000;
  if (FTextCharSpacing != 0) width += FTextCharSpacing * static_cast<double>(Measure.Chars);
  if (FTextWordSpacing != 0) width += FTextWordSpacing * static_cast<double>(Measure.Spaces);
  return width * (FTextScaling / 100);
}

double TPDFPainter::TextWidth(std::string_view Text) const { return MeasuredWidth(MeasureCodes(Text)); }

double TPDFPainter::WideTextWidth(std::u16string_view Text) const { return MeasuredWidth(MeasureWide(Text)); }

double TPDFPainter::TextAscent() const { return FSelFont ? FSelFont->Ascent() * FTextSize / 1000 : 0; }

double TPDFPainter::TextDescent() const { return FSelFont ? FSelFont->Descent() * FTextSize / 1000 : 0; }

// Uses the font's bounding box, not ascent and descent: Top 900 and Bottom -200 at size 10 give
// 11. Blocks of text take their line step from this.
double TPDFPainter::TextHeight() const {
  if (!FSelFont) return 0;
  const TPDFFontBox& box = FSelFont->Bound();
  return (static_cast<double>(box.Top) - box.Bottom) * FTextSize / 1000;
}

// Edge counts 1 left, 2 top, 3 right, 4 bottom, and any other value gives 0. The result is
// relative to the baseline origin.
double TPDFPainter::TextBound(int32_t Edge) const {
  if (!FSelFont) return 0;
  const TPDFFontBox& box = FSelFont->Bound();
  switch (Edge) {
    case 1:
      return box.Left * FTextSize / 1000;
    case 2:
      return box.Top * FTextSize / 1000;
    case 3:
      return box.Right * FTextSize / 1000;
    case 4:
      return box.Bottom * FTextSize / 1000;
    default:
      return 0;
  }
}

// ------------------------------------------------------- text primitives

void TPDFPainter::WriteLiteralString(std::string_view S, std::string_view Operator) {
  std::string line;
  line.reserve(S.size() + Operator.size() + 8);
  line.push_back('(');
  for (const char c : S) {
    // An unescaped parenthesis or backslash could end the string early or change its meaning, and
    // a PDF reader takes a raw carriage return for a line feed. Other bytes, zero included, go out
    // as they are, which two-byte codes need.
    switch (c) {
      case '\b':
        line.append("\\b");
        break;
      case '\t':
        line.append("\\t");
        break;
      case '\n':
        line.append("\\n");
        break;
      case '\f':
        line.append("\\f");
        break;
      case '\r':
        line.append("\\r");
        break;
      case '(':
      case ')':
      case '\\':
        line.push_back('\\');
        line.push_back(c);
        break;
      default:
        line.push_back(c);
        break;
    }
  }
  line.push_back(')');
  // No blank is needed before the operator, because the closing parenthesis already delimits it.
  line.append(Operator);
  WriteContent(line);
}

// Cutting a trailing "ET" reopens the last text object, so successive texts share one BT and ET
// pair. State lines must be written before this call: anything written after the "ET" makes a new
// object start. Callers then set the position with Tm, which replaces the old matrix instead of
// adding to it.
void TPDFPainter::OpenTextObject() {
  const std::string& text = Source();
  if (text.size() >= 3 && text.compare(text.size() - 3, 3, "ET\n") == 0) {
    TruncateSource(text.size() - 3);
    return;
  }
  WriteContent("BT");
}

void TPDFPainter::WriteTextModeLines() {
  if (TextModeChanged) WriteContent(IntToStrAnsi(TextMode) + " Tr");
  // Stroked glyphs use the same line state as drawn paths, so pending changes to it have to go out
  // before the text.
  if (StrokingTextMode(TextMode)) {
    WriteStateLine(LineColorLine, LineColorChanged);
    WriteStateLine(LineWidthLine, LineWidthChanged);
    WriteStateLine(LineDashLine, LineDashChanged);
  }
  TextModeChanged = false;
}

// SpacingBeforeRise only swaps the last two lines. The flags are read and not cleared here, so
// each caller has to clear them after its text.
void TPDFPainter::WriteTextStateLines(bool SpacingBeforeRise) {
  // The flags are lowered once the text is written (LowerTextFlags).
  const auto write = [this](const std::string& Line, bool Flag) {
    if (Flag) WriteContent(Line);
  };
  write(FontLine, FontChanged);
  write(FontColorLine, FontColorChanged);
  write(FontScalingLine, FontScalingChanged);
  if (SpacingBeforeRise) {
    write(FontSpacingLine, FontSpacingChanged);
    write(FontRiseLine, FontRiseChanged);
  } else {
    write(FontRiseLine, FontRiseChanged);
    write(FontSpacingLine, FontSpacingChanged);
  }
}

void TPDFPainter::LowerTextFlags() {
  FontChanged = false;
  FontColorChanged = false;
  FontScalingChanged = false;
  FontRiseChanged = false;
  FontSpacingChanged = false;
}

// ------------------------------------------------ highlight and underline

void TPDFPainter::BeginHighlight(std::string& KeptFill) {
  KeptFill = FillColorLine;
  FillColorLine = HighlightColorLine;
  FillColorChanged = true;
}

void TPDFPainter::EndHighlight(const std::string& KeptFill) {
  FillColorLine = KeptFill;
  FillColorChanged = true;
  // The boxes changed the fill colour that glyphs use too, so the font colour must be written
  // again before the text.
  FontColorChanged = true;
}

void TPDFPainter::DrawHighlightBox(double X, double Y, double W) {
  // Y is the baseline. With Top 900, Bottom -200, size 10, no rise and Y 700, the box has its top
  // at 709 and a height of 11; it is half a unit wider than the text on each side.
  const double top = Y + TextBound(2) + FTextRise;
  const double height = TextHeight();
  if (FTextHighlight == TPDFHighlightStyle::hsRounded)
    RoundedRectangle(X - 0.5, top, W + 1, height, height / 4, true, false);
  else
    Rectangle(X - 0.5, top, W + 1, height, true, false);
}

void TPDFPainter::BeginUnderline(double UnderlineWidth, std::string& KeptColor, std::string& KeptDash,
                                 double& KeptWidth) {
  KeptColor = LineColorLine;
  KeptDash = LineDashLine;
  KeptWidth = LineWidth;
  LineColorLine = UnderlineColorLine;
  // The width is set before the dash because the dash lengths below are multiples of LineWidth.
  SetLineWidth(UnderlineWidth);
  LineColorChanged = true;
  if (UnderlineDashOn != 0 && UnderlineDashOff != 0)
    SetLineDash(UnderlineDashOn * LineWidth, UnderlineDashOff * LineWidth);
  else
    LineDashLine = "[] 0 d";
  LineDashChanged = true;
}

void TPDFPainter::DrawUnderlineLines(double X, double Y, double W) {
  // At size 12 and distance 0, a single line lies 1.5 below the baseline, the second of a double 3
  // below, a strikeout 3.6 above, and an overline 1.5 above the ascent. A positive distance moves
  // lines below the baseline down and the others up.
  const double s = FTextSize;
  const double d = FUnderlineDistance;
  const auto line = [&](double At) { DrawLine(X, At, X + W, At); };
  switch (FTextUnderline) {
    case TPDFUnderlineStyle::usSingle:
      line(Y - s * 12.5 / 100 - d);
      break;
    case TPDFUnderlineStyle::usDouble:
      line(Y - s * 12.5 / 100 - d);
      line(Y - s * 25 / 100 - 2 * d);
      break;
    case TPDFUnderlineStyle::usStrikeout:
      line(Y + s * 0.3 + d);
      break;
    case TPDFUnderlineStyle::usOver:
      line(Y + TextAscent() + s * 12.5 / 100 + d);
      break;
    case TPDFUnderlineStyle::usNone:
      break;
  }
}

// Takes back the three values BeginUnderline stored. The flags are raised so that the next stroke
// writes the restored colour and dash.
void TPDFPainter::EndUnderline(const std::string& KeptColor, const std::string& KeptDash, double KeptWidth) {
  SetLineWidth(KeptWidth);
  LineDashLine = KeptDash;
  LineColorLine = KeptColor;
  LineDashChanged = true;
  LineColorChanged = true;
}

// ------------------------------------------------------------ one line

void TPDFPainter::DrawTextLine(double XPos, double YPos, double FullWidth, const std::vector<std::string>& CharCodes,
                               const std::vector<int32_t>& Kerns, std::string_view Codes) {
  // CharCodes and Kerns run in parallel, Kerns[i] being the adjustment before character i. When
  // either is empty, Codes is shown whole.
  double x = XPos;
  const double y = YPos;
  double w = 0;
  // The visible width is needed just for boxes, lines, centring and right alignment; plain
  // left-aligned text skips it.
  if (FTextHighlight != TPDFHighlightStyle::hsNone || FTextUnderline != TPDFUnderlineStyle::usNone ||
      FTextAlign == TPDFAlignment::paCenter || FTextAlign == TPDFAlignment::paRight)
    w = VisibleWidth(FullWidth);
  if (FTextAlign == TPDFAlignment::paCenter) x -= w / 2;
  if (FTextAlign == TPDFAlignment::paRight) x -= w;

  // The box comes before the text so that the glyphs lie on top of it, and before BT because paths
  // may not be drawn inside a text object.
  if (FTextHighlight != TPDFHighlightStyle::hsNone) {
    std::string kept;
    BeginHighlight(kept);
    DrawHighlightBox(x, y, w);
    EndHighlight(kept);
  }

  WriteTextModeLines();
  WriteTextStateLines(false);
  OpenTextObject();
  WriteContent(MatrixOperands(1, 0, 0, 1, x, y) + "Tm");
  if (!Kerns.empty() && !CharCodes.empty()) {
    WriteContent("[");
    std::string run = CharCodes[0];
    for (size_t i = 1; i < CharCodes.size(); ++i) {
      // Characters without kerning stay in one string. For A, V, A with kerns 0, 80, 80 the
      // operand is [(A)80(V)80(A)], and TJ subtracts each number, in thousandths of the text size,
      // from the position.
      if (Kerns[i] == 0) {
        run += CharCodes[i];
        continue;
      }
      WriteLiteralString(run, "");
      WriteNumber(Kerns[i]);
      run = CharCodes[i];
    }
    WriteLiteralString(run, "] TJ");
  } else {
    WriteLiteralString(Codes, "Tj");
  }
  WriteContent("ET");
  // AppendText continues here. The full width is used, not the visible one, measured from the
  // start after alignment.
  FLastX = x + FullWidth;
  FLastY = y;
  LowerTextFlags();

  // Underlines are paths as well, so they wait until the text object is closed.
  if (FTextUnderline != TPDFUnderlineStyle::usNone) {
    std::string keptColor, keptDash;
    double keptWidth = 0;
    BeginUnderline(FUnderlineWidth, keptColor, keptDash, keptWidth);
    DrawUnderlineLines(x, y, w);
    EndUnderline(keptColor, keptDash, keptWidth);
  }
  Changed();
}

void TPDFPainter::DrawText(double XPos, double YPos, std::string_view Text) {
  if (!FSelFont) return;
  std::string codes(Text);
  // Steps by pairs from the start, so an A0 that is the second byte of another code stays. The
  // replacement affects what is shown; the width below is measured from the unchanged Text.
  if (CJKFont()) {
    for (size_t i = 0; i + 1 < codes.size(); i += 2)
      if (codes[i] == '\0' && static_cast<uint8_t>(codes[i + 1]) == 0xA0) codes[i + 1] = ' ';
  }
  std::vector<std::string> charCodes;
  std::vector<int32_t> kerns;
  if (FUseKerning && !CJKFont() && !Text.empty()) {
    for (size_t i = 0; i < Text.size(); ++i) {
      charCodes.emplace_back(1, Text[i]);
      kerns.push_back(
          i == 0 ? 0 : FSelFont->GetKernAmount(static_cast<uint8_t>(Text[i - 1]), static_cast<uint8_t>(Text[i])));
    }
  }
  DrawTextLine(XPos, YPos, TextWidth(Text), charCodes, kerns, codes);
}

void TPDFPainter::DrawWideText(double XPos, double YPos, std::u16string_view Text) {
  if (!FSelFont) return;
  std::u16string text(Text);
  if (CJKFont())
    for (char16_t& c : text)
      if (c == 0xA0) c = u' ';
  std::vector<std::string> charCodes;
  std::vector<int32_t> kerns;
  if (FUseKerning && !CJKFont() && !text.empty()) {
    // Each character shows in its own codes (two bytes in a Type 0 font);
    // the kerning pairs are looked up by the characters.
    char16_t previous = 0;
    ForEachCharacter(text, [&](uint32_t, std::u16string_view Units) {
      std::string codes = FSelFont->GetCharacterCodes(Units);
      // A character without codes is skipped entirely. This keeps both lists the same length and
      // kerns its neighbours as if they were adjacent.
      if (codes.empty()) return;
      kerns.push_back(charCodes.empty() ? 0 : FSelFont->GetKernAmount(previous, Units.front()));
      charCodes.push_back(std::move(codes));
      previous = Units.back();
    });
  }
  DrawTextLine(XPos, YPos, WideTextWidth(Text), charCodes, kerns, FSelFont->GetCharacterCodes(text));
}

void TPDFPainter::AppendText(std::u16string_view Text) {
  const TPDFAlignment kept = FTextAlign;
  // FLastX is a left edge, so centring or right alignment would shift the appended text back over
  // the earlier one. The caller's alignment is put back even when drawing throws.
  FTextAlign = TPDFAlignment::paLeft;
  try {
    DrawWideText(FLastX, FLastY, Text);
  } catch (...) {
    FTextAlign = kept;
    throw;
  }
  FTextAlign = kept;
}

// ---------------------------------------------------------------- turned

int32_t TPDFPainter::BeginTurn(double XPos, double YPos, double Angle, bool SplitMove) {
  // The returned precision must be handed to EndTurn. Both forms turn the axes about the point and
  // move the origin there, so the text is then drawn at 0, 0.
  const int32_t kept = PDFPrecNum;
  PDFPrecNum = kTurnedPrecision;
  if (SplitMove) {
    WriteContent(MatrixOperands(1, 0, 0, 1, XPos, YPos) + "cm");
    WriteContent(RotationOperands(Angle, 0, 0) + "cm");
  } else {
    WriteContent(RotationOperands(Angle, XPos, YPos) + "cm");
  }
  return kept;
}

void TPDFPainter::EndTurn(double XPos, double YPos, double Angle, int32_t KeptPrecision) {
  // Undoes the turn first and the move second. Each cm applies in the current, turned coordinates,
  // so the opposite order would move along turned axes and miss the old origin.
  WriteContent(RotationOperands(-Angle, 0, 0) + "cm");
  WriteContent(MatrixOperands(1, 0, 0, 1, -XPos, -YPos) + "cm");
  // Restored after both inverse matrices are written, so that they have the same precision as the
  // matrix they undo.
  PDFPrecNum = KeptPrecision;
  Changed();
}

// A turn by no number would write a singular matrix that nothing undoes:
// such text is not drawn.
void TPDFPainter::DrawRotatedText(double XPos, double YPos, double Angle, std::string_view Text) {
  if (!FSelFont || !std::isfinite(Angle)) return;
  // The origin now lies at XPos, YPos, so alignment in DrawText also works about that point, along
  // the turned baseline.
  const int32_t kept = BeginTurn(XPos, YPos, Angle, false);
  try {
    DrawText(0, 0, Text);
  } catch (...) {
    // Without this a throw would leave the page turned for everything drawn later.
    EndTurn(XPos, YPos, Angle, kept);
    throw;
  }
  EndTurn(XPos, YPos, Angle, kept);
}

void TPDFPainter::DrawRotatedWideText(double XPos, double YPos, double Angle, std::u16string_view Text) {
  if (!FSelFont || !std::isfinite(Angle)) return;
  const int32_t kept = BeginTurn(XPos, YPos, Angle, false);
  try {
    DrawWideText(0, 0, Text);
  } catch (...) {
    EndTurn(XPos, YPos, Angle, kept);
    throw;
  }
  EndTurn(XPos, YPos, Angle, kept);
}

void TPDFPainter::DrawRotatedMultiLineWideText(double XPos, double YPos, double Angle, std::u16string_view Delimiter,
                                               std::u16string_view Text) {
  if (!FSelFont || !std::isfinite(Angle)) return;
  const int32_t kept = BeginTurn(XPos, YPos, Angle, false);
  try {
    // Width 0 keeps the justified alignments from stretching these unwrapped lines.
    DrawMultiLineWideText(0, 0, Delimiter, Text, 0);
  } catch (...) {
    EndTurn(XPos, YPos, Angle, kept);
    throw;
  }
  EndTurn(XPos, YPos, Angle, kept);
}

}  // namespace folio::pdf
