// The painter's content buffer, number text, state lines, state string,
// change notification and the small graphics-state operations; the text
// settings; installing the painter as the documents' content writer.
#include <algorithm>
#include <cmath>

#include "pdf/content/Painter.h"
#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"

namespace folio::pdf {

namespace {

// The state string's layout rests on this count: GetState sizes its array with it and SetState
// refuses a string with fewer fields. A new field needs this number, the list in GetState and an
// index in SetState changed together, since an array with too few initializers is silently padded
// with empty strings.
constexpr size_t kStateFieldCount = 26;
constexpr int32_t kMaxTextMode = 7;

// A finished content ends its last line.
std::string EndedContent(std::string Text) {
  // Empty text also gets the line end, so the result is never empty and its last character can be
  // relied on.
  if (Text.empty() || Text.back() != '\n') Text.push_back('\n');
  return Text;
}

// Tabs separate the fields of the state string; inside a state line a tab
// is PDF white space like a blank.
std::string StateField(std::string_view Line) {
  std::string field(Line);
  std::replace(field.begin(), field.end(), '\t', ' ');
  return field;
}

// The value of up to 16 hexadecimal digits; 0 for anything else.
uint64_t HexFieldValue(std::string_view Text) {
  // Sixteen digits of four bits fill the 64-bit value exactly, so the limit also keeps the shift
  // below from losing high digits.
  if (Text.empty() || Text.size() > 16) return 0;
  uint64_t value = 0;
  for (const char c : Text) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return 0;
    }
    // Each digit moves the earlier ones up four bits: "1F" gives 1, then 16 + 15 = 31.
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return value;
}

// Writes 16 digits with leading zeros, filling from the right while the value is shifted down, so
// 31 becomes "000000000000001F". HexFieldValue reads it back unchanged.
std::string HexField(uint64_t Value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(16, '0');
  for (size_t i = 16; i-- > 0; Value >>= 4) text[i] = kDigits[Value & 15];
  return text;
}

// An enumeration read back from its ordinal; Fallback outside First..Last.
template <typename TEnum>
TEnum EnumField(int32_t Ordinal, TEnum Last, TEnum Fallback) {
  // Relies on the enumeration being numbered from 0 without gaps up to Last, so a value added at
  // its end needs the callers' Last moved along.
  if (Ordinal < 0 || Ordinal > static_cast<int32_t>(Last)) return Fallback;
  return static_cast<TEnum>(Ordinal);
}

// Goes through the floating-point reader and rounds, so a number too large for 32 bits ends at the
// nearest limit instead of wrapping round.
int32_t IntegerField(std::string_view Text) { return RoundToInt32Saturated(DecimalStrToFloat(Text)); }

}  // namespace

// ------------------------------------------------------------ life and text

TPDFPainter::TPDFPainter(TObject* Parent) : TPDFContentWriter(Parent) {
  PDFPrecNum = 0;
  Clear();
}

TPDFPainter::~TPDFPainter() = default;

// Reset sets values and lines but raises no flags, hence the ChangeAll after it. FUpdating is
// dropped before the base class empties the text, so a notification passing through Changed is not
// held back.
void TPDFPainter::Clear() {
  Reset();
  FSelFont = nullptr;
  FTextSize = 0;
  ChangeAll();
  FUpdating = false;
  // Empties the text and notifies.
  TPDFContentWriter::Clear();
}

// Each numeric setting is paired with the operator line that is later written for it, and both
// must be changed together: FTextScaling 100 goes with "100 Tz". The selected font and its size
// are left to Clear.
void TPDFPainter::Reset() {
  FontColorLine = "0 0 0 rg";
  FillColorLine = "1 1 1 rg";
  LineColorLine = "0 0 0 RG";
  LineWidthLine = "1 w";
  LineDashLine = "[] 0 d";
  FTextScaling = 100;
  FontScalingLine = "100 Tz";
  FTextRise = 0;
  FontRiseLine = "0 Ts";
  FTextCharSpacing = 0;
  FTextWordSpacing = 0;
  FontSpacingLine = "0 Tw 0 Tc";
  HighlightColorLine = "0.5 0.5 0.5 rg";
  UnderlineColorLine = "0 0 0 RG";
  UnderlineDashOn = 0;
  UnderlineDashOff = 0;
  TextMode = 0;
  FTextAlign = TPDFAlignment::paLeft;
  FMetaTextAlign = 0;
  FTextSpacing = 0;
  FTextUnderline = TPDFUnderlineStyle::usNone;
  FTextHighlight = TPDFHighlightStyle::hsNone;
}

// A raised flag means that the stored line may differ from what the content stream has in force,
// so WriteStateLine must write it again before it is relied on.
void TPDFPainter::ChangeAll() {
  FontChanged = true;
  FontColorChanged = true;
  FillColorChanged = true;
  LineColorChanged = true;
  LineWidthChanged = true;
  LineDashChanged = true;
  FontScalingChanged = true;
  FontSpacingChanged = true;
  TextModeChanged = true;
  FontRiseChanged = true;
  TextAlignChanged = true;
}

std::string TPDFPainter::GetSource() const { return EndedContent(Source()); }

std::string TPDFPainter::TakeFinishedSource() { return EndedContent(TakeSource()); }

// Notifies through the base class once, whether or not anything was written while FUpdating held
// the single notifications back.
void TPDFPainter::EndUpdate() {
  FUpdating = false;
  TPDFContentWriter::Changed();
}

// ------------------------------------------------------ writing primitives

void TPDFPainter::WriteContent(std::string_view S, char Separator) {
  // Empty text writes nothing at all, not even the separator, so an empty state line leaves no
  // blank line behind. A separator of 0 joins the text directly to whatever follows.
  if (S.empty()) return;
  AppendSource(S);
  if (Separator != 0) AppendSource(std::string_view(&Separator, 1));
}

// The number carries a trailing blank, which is why callers add the next operand or operator
// straight after it.
void TPDFPainter::WriteNumber(double X) { AppendSource(TNumberText(X, PDFPrecNum, ' ').View()); }

std::string TPDFPainter::NumberText(double X) const {
  std::string text;
  AppendNumberText(text, X);
  return text;
}

void TPDFPainter::AppendNumberText(std::string& Out, double X) const {
  Out.append(TNumberText(X, PDFPrecNum, ' ').View());
}

// Unlike NumberText this adds no trailing blank; it serves the fields of the state string, where a
// tab does the separating.
std::string TPDFPainter::NumberValueText(double X) const { return FloatToStrPrec(X, PDFPrecNum); }

void TPDFPainter::Changed() {
  if (!FUpdating) TPDFContentWriter::Changed();
}

// Lowering the flag after writing keeps an unchanged setting from being repeated in the content.
// The flag must belong to the same setting as the line, or a later change would be missed.
void TPDFPainter::WriteStateLine(const std::string& State, bool& Flag) {
  if (!Flag) return;
  WriteContent(State);
  Flag = false;
}

// ------------------------------------------------ graphics-state operations

void TPDFPainter::SaveState() {
  WriteContent("q");
  Changed();
}

void TPDFPainter::LoadState() {
  WriteContent("Q");
  // Q brings back the values in force at the matching q, while the painter's own fields keep their
  // newer ones. All lines are flagged so that the next output writes the painter's settings again.
  ChangeAll();
  Changed();
}

void TPDFPainter::SetGS(std::string_view GSName) {
  std::string line("/");
  line.append(GSName).append(" gs");
  WriteContent(line);
}

// Equal factors on both axes and no shift: a scale of 2 gives "2 0 0 2 0 0 cm". It multiplies onto
// the current matrix, so repeated calls accumulate until LoadState.
void TPDFPainter::Scale(double AScale) {
  WriteNumber(AScale);
  AppendSource("0 0 ");
  WriteNumber(AScale);
  WriteContent("0 0 cm");
  Changed();
}

void TPDFPainter::Rotate(double XOffset, double YOffset, double Angle) {
  // The matrix and its operator stand on two lines.
  AppendSource(RotationOperands(Angle, XOffset, YOffset));
  AppendSource("\n");
  WriteContent("cm");
}

void TPDFPainter::ConcatMatrix(double A, double B, double C, double D, double E, double F) {
  AppendSource(MatrixOperands(A, B, C, D, E, F));
  WriteContent("cm");
  Changed();
}

std::string TPDFPainter::MatrixOperands(double A, double B, double C, double D, double E, double F) const {
  std::string text = NumberText(A);
  text.append(NumberText(B)).append(NumberText(C)).append(NumberText(D));
  text.append(NumberText(E)).append(NumberText(F));
  return text;
}

// Takes degrees; a positive angle turns counterclockwise in PDF's coordinates, and X, Y is where
// the origin moves. For 90 degrees at 10, 20 the operands are about 0 1 -1 0 10 20. The text ends
// in a blank with no operator, which the caller adds.
std::string TPDFPainter::RotationOperands(double Angle, double X, double Y) const {
  const double radians = Angle * kDegreesToRadians;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  return MatrixOperands(c, s, -s, c, X, Y);
}

// -------------------------------------------------------------- line style

void TPDFPainter::RebuildLineStyle() {
  LineWidthLine = NumberText(MiterLimit);
  LineWidthLine.append("M ").append(NumberText(LineWidth)).append("w ");
  LineWidthLine.append(IntToStrAnsi(LineCap)).append(" J ").append(IntToStrAnsi(LineJoin)).append(" j");
  LineWidthChanged = true;
}

void TPDFPainter::SetLineWidth(double Width) {
  // PDF line widths may not be negative, so only the magnitude is kept.
  LineWidth = std::fabs(Width);
  RebuildLineStyle();
}

void TPDFPainter::SetLineCap(int32_t ALineCap) {
  LineCap = ALineCap;
  RebuildLineStyle();
}

void TPDFPainter::SetLineJoin(int32_t ALineJoin) {
  LineJoin = ALineJoin;
  RebuildLineStyle();
}

void TPDFPainter::SetMiterLimit(double NewMiterLimit) {
  MiterLimit = NewMiterLimit;
  RebuildLineStyle();
}

// The width in thousandths of its unit: 0.5 gives 500.
int32_t TPDFPainter::LineWidthThou() const { return RoundToInt32Saturated(LineWidth * 1000); }

// Lowers the flags without writing, so WriteStateLine skips these four lines until a setter,
// LoadState or another ChangeAll raises them again.
void TPDFPainter::HideLineProperties() {
  FillColorChanged = false;
  LineColorChanged = false;
  LineWidthChanged = false;
  LineDashChanged = false;
}

// ------------------------------------------------------------ state string

uint64_t TPDFPainter::FontIdentity(TPDFFont* Font) {
  if (!Font) return 0;
  auto found = std::find(FStateFonts.begin(), FStateFonts.end(), Font);
  if (found == FStateFonts.end()) found = FStateFonts.insert(FStateFonts.end(), Font);
  return static_cast<uint64_t>(found - FStateFonts.begin()) + 1;
}

TPDFFont* TPDFPainter::FontOfIdentity(uint64_t Identity) const {
  // Rejects both the "no font" value 0, which would wrap on the subtraction, and positions beyond
  // the list, such as those from another painter's string.
  if (Identity == 0 || Identity > FStateFonts.size()) return nullptr;
  return FStateFonts[static_cast<size_t>(Identity - 1)];
}

// The order of the fields is the format: SetState picks them by index. It is not const because
// FontIdentity may add the selected font to the list.
std::string TPDFPainter::GetState() {
  const std::string fields[kStateFieldCount] = {
      HexField(FontIdentity(FSelFont)),
      NumberValueText(FTextSize),
      StateField(FontColorLine),
      StateField(FillColorLine),
      StateField(LineColorLine),
      StateField(LineWidthLine),
      StateField(LineDashLine),
      NumberValueText(FTextScaling),
      StateField(FontScalingLine),
      NumberValueText(FTextCharSpacing),
      NumberValueText(FTextWordSpacing),
      StateField(FontSpacingLine),
      StateField(HighlightColorLine),
      StateField(UnderlineColorLine),
      StateField(UnderlineCustomDash),
      NumberValueText(UnderlineDashOn),
      NumberValueText(UnderlineDashOff),
      IntToStrAnsi(TextMode),
      IntToStrAnsi(static_cast<int32_t>(FTextAlign)),
      NumberValueText(FTextSpacing),
      IntToStrAnsi(static_cast<int32_t>(FTextUnderline)),
      IntToStrAnsi(static_cast<int32_t>(FTextHighlight)),
      NumberValueText(FTextRise),
      NumberValueText(FUnderlineWidth),
      NumberValueText(FUnderlineDistance),
      IntToStrAnsi(FMetaTextAlign),
  };
  std::string state;
  // Every field is closed by a tab, the last one included, because SetState finds the end of each
  // field by its tab.
  for (const std::string& field : fields) state.append(field).push_back('\t');
  return state;
}

void TPDFPainter::SetState(std::string_view NewState) {
  // Only a complete string is taken; a shorter one changes nothing.
  std::vector<std::string_view> field;
  field.reserve(kStateFieldCount);
  size_t start = 0;
  // Two tabs in a row yield an empty field, as an unset custom dash does, so positions never
  // shift. Anything after the last needed tab is ignored. The views point into NewState, which
  // must therefore stay unchanged for the whole call.
  while (field.size() < kStateFieldCount) {
    const size_t tab = NewState.find('\t', start);
    if (tab == std::string_view::npos) return;
    field.push_back(NewState.substr(start, tab - start));
    start = tab + 1;
  }

  // The font is reselected at the stored size, which rebuilds its state
  // line; a string that names no font of this painter selects none.
  FSelFont = nullptr;
  // Set before the font lookup so that the size survives even when the identity names no font.
  FTextSize = DecimalStrToFloat(field[1]);
  if (TPDFFont* font = FontOfIdentity(HexFieldValue(field[0]))) SelectFont(font, FTextSize);
  FontColorLine.assign(field[2]);
  FillColorLine.assign(field[3]);
  LineColorLine.assign(field[4]);
  LineWidthLine.assign(field[5]);
  LineDashLine.assign(field[6]);
  FTextScaling = DecimalStrToFloat(field[7]);
  FontScalingLine.assign(field[8]);
  FTextCharSpacing = DecimalStrToFloat(field[9]);
  FTextWordSpacing = DecimalStrToFloat(field[10]);
  FontSpacingLine.assign(field[11]);
  HighlightColorLine.assign(field[12]);
  UnderlineColorLine.assign(field[13]);
  UnderlineCustomDash.assign(field[14]);
  UnderlineDashOn = DecimalStrToFloat(field[15]);
  UnderlineDashOff = DecimalStrToFloat(field[16]);
  const int32_t mode = IntegerField(field[17]);
  // The same range rule as in SetTextMode: a stored 9 falls back to 0.
  TextMode = mode >= 0 && mode <= kMaxTextMode ? mode : 0;
  FTextAlign = EnumField(IntegerField(field[18]), TPDFAlignment::paLastJustified, TPDFAlignment::paLeft);
  FTextSpacing = DecimalStrToFloat(field[19]);
  FTextUnderline = EnumField(IntegerField(field[20]), TPDFUnderlineStyle::usOver, TPDFUnderlineStyle::usNone);
  FTextHighlight = EnumField(IntegerField(field[21]), TPDFHighlightStyle::hsRounded, TPDFHighlightStyle::hsNone);
  FTextRise = DecimalStrToFloat(field[22]);
  FUnderlineWidth = DecimalStrToFloat(field[23]);
  FUnderlineDistance = DecimalStrToFloat(field[24]);
  FMetaTextAlign = IntegerField(field[25]);
  // The content may have any other settings in force by now, so every restored line has to be
  // written again.
  ChangeAll();
}

// ------------------------------------------------------------ text settings

void TPDFPainter::SetTextColor(double Red, double Green, double Blue) {
  SetColorLine(FontColorLine, {Red, Green, Blue}, "rg");
  SetColorLine(UnderlineColorLine, {Red, Green, Blue}, "RG");
  FontColorChanged = true;
  FillColorChanged = true;
}

void TPDFPainter::SetTextColor(double C, double M, double Y, double K) {
  SetColorLine(FontColorLine, {C, M, Y, K}, "k");
  SetColorLine(UnderlineColorLine, {C, M, Y, K}, "K");
  FontColorChanged = true;
  FillColorChanged = true;
}

void TPDFPainter::SetTextColor(std::string_view FontColor) {
  FontColorLine.assign(FontColor);
  UnderlineColorLine.assign(FontColor);
  FontColorChanged = true;
  FillColorChanged = true;
}

// The last argument of SeparationColor picks the form: false for the nonstroking text colour, true
// for the stroking underline colour.
void TPDFPainter::SetTextColor(std::string_view CS, double Tint) {
  FontColorLine = SeparationColor(CS, Tint, false);
  UnderlineColorLine = SeparationColor(CS, Tint, true);
  FontColorChanged = true;
  FillColorChanged = true;
}

// Only the stored line is replaced; the highlight and underline colours have no change flag in
// this group of setters.
void TPDFPainter::SetHighlightColor(double Red, double Green, double Blue) {
  SetColorLine(HighlightColorLine, {Red, Green, Blue}, "rg");
}

void TPDFPainter::SetHighlightColor(double C, double M, double Y, double K) {
  SetColorLine(HighlightColorLine, {C, M, Y, K}, "k");
}

void TPDFPainter::SetHighlightColor(std::string_view NewColor) { HighlightColorLine.assign(NewColor); }

void TPDFPainter::SetHighlightColor(std::string_view CS, double Tint) {
  HighlightColorLine = SeparationColor(CS, Tint, false);
}

void TPDFPainter::SetUnderlineColor(double Red, double Green, double Blue) {
  SetColorLine(UnderlineColorLine, {Red, Green, Blue}, "RG");
}

void TPDFPainter::SetUnderlineColor(double C, double M, double Y, double K) {
  SetColorLine(UnderlineColorLine, {C, M, Y, K}, "K");
}

void TPDFPainter::SetUnderlineColor(std::string_view NewColor) { UnderlineColorLine.assign(NewColor); }

void TPDFPainter::SetUnderlineColor(std::string_view CS, double Tint) {
  UnderlineColorLine = SeparationColor(CS, Tint, true);
}

void TPDFPainter::SetTextMode(int32_t Mode) {
  // PDF defines the text rendering modes 0 to 7; anything else becomes 0, plain filled text.
  TextMode = Mode >= 0 && Mode <= kMaxTextMode ? Mode : 0;
  TextModeChanged = true;
}

// Scaling is a percentage of the normal glyph width, so 100 leaves text unstretched and 80 gives
// the line "80 Tz".
void TPDFPainter::SetTextScaling(double Scaling) {
  FTextScaling = Scaling;
  FontScalingLine = NumberText(Scaling) + "Tz";
  FontScalingChanged = true;
}

// Character and word spacing share one line and flag, so either setter writes both: 1 and 2 give
// "1 Tc 2 Tw".
void TPDFPainter::RebuildSpacingLine() {
  FontSpacingLine = NumberText(FTextCharSpacing);
  FontSpacingLine.append("Tc ").append(NumberText(FTextWordSpacing)).append("Tw");
  FontSpacingChanged = true;
}

void TPDFPainter::SetTextCharSpacing(double CharSpacing) {
  FTextCharSpacing = CharSpacing;
  RebuildSpacingLine();
}

void TPDFPainter::SetTextWordSpacing(double WordSpacing) {
  FTextWordSpacing = WordSpacing;
  RebuildSpacingLine();
}

void TPDFPainter::SetTextRise(double Rise) {
  FTextRise = Rise;
  FontRiseLine = NumberText(Rise) + "Ts";
  FontRiseChanged = true;
}

void TPDFPainter::SetUnderlineDash(double DashOn, double DashOff) {
  UnderlineDashOn = DashOn;
  UnderlineDashOff = DashOff;
  // A simple on/off dash replaces a custom pattern, which would otherwise remain stored beside it.
  UnderlineCustomDash.clear();
}

// Builds the complete dash operator: pattern "3 2" with phase 0 becomes "[ 3 2 ] 0 d". The lengths
// set to 1 are not part of the pattern; they only make the on/off pair nonzero, as for a dashed
// underline.
void TPDFPainter::SetUnderlineCustomDash(std::string_view DashPattern, double DashPhase) {
  std::string dash("[ ");
  dash.append(DashPattern).append(" ] ").append(NumberText(DashPhase)).append("d");
  UnderlineCustomDash = std::move(dash);
  UnderlineDashOn = 1;
  UnderlineDashOff = 1;
}

// The text is stored as it comes, so it must already hold brackets, phase and operator.
void TPDFPainter::SetUnderlineCustomDashFull(std::string_view DashPattern) {
  UnderlineCustomDash.assign(DashPattern);
  UnderlineDashOn = 1;
  UnderlineDashOff = 1;
}

// Unlike Reset this raises flags itself, so it can be used in the middle of a content. The font,
// its size and the line settings stay; the fill line keeps its value but is flagged, since the
// text colour shares the nonstroking colour with it.
void TPDFPainter::ClearTextFormatting() {
  FontColorLine = "0 0 0 rg";
  FontColorChanged = true;
  FillColorChanged = true;
  FTextScaling = 100;
  FontScalingLine = "100 Tz";
  FontScalingChanged = true;
  FTextCharSpacing = 0;
  FTextWordSpacing = 0;
  FontSpacingLine = "0 Tc 0 Tw";
  FontSpacingChanged = true;
  FTextRise = 0;
  FontRiseLine = "0 Ts";
  FontRiseChanged = true;
  TextMode = 0;
  TextModeChanged = true;
  UnderlineDashOn = 0;
  UnderlineDashOff = 0;
  UnderlineCustomDash.clear();
  HighlightColorLine = "0.5 0.5 0.5 rg";
  UnderlineColorLine = "0 0 0 RG";
  FTextAlign = TPDFAlignment::paLeft;
  FTextSpacing = 0;
  FTextUnderline = TPDFUnderlineStyle::usNone;
  FTextHighlight = TPDFHighlightStyle::hsNone;
}

void TPDFPainter::SetHTMLTagEquivalent(std::string_view NewTag, std::string_view ExistingTag) {
  FHTMLSettings.EquivalentTags.push_back({std::string(NewTag), std::string(ExistingTag)});
}

// ------------------------------------------------------------- installing

TPDFPainter* PagePainter(const TPDFPageTree& Tree) { return dynamic_cast<TPDFPainter*>(Tree.Painter()); }

TPDFPainter* PagePainter(const TPDFDocument& Doc) { return Doc.PageTree() ? PagePainter(*Doc.PageTree()) : nullptr; }

void InstallPainterFactory(TPDFDocument& Doc) {
  // Has to be set before NewPageTree is called below, so that the new tree's writer is a painter.
  Doc.ContentWriterFactory = [](TObject* Parent) { return std::make_unique<TPDFPainter>(Parent); };
  Doc.FieldAppearanceWriter = DrawFieldAppearance;
  TPDFPageTree* old = Doc.PageTree();
  // Without a tree there is nothing to convert, and a tree that already has a painter is kept, so
  // calling this again does not discard the current one.
  if (!old || PagePainter(*old)) return;
  // The tree made before draws through a plain writer: a new tree over the
  // same pages takes its place, with the old one's events and page. The old
  // writer's text reaches its layer first, and the new painter loads it.
  const int32_t page = old->Page();
  old->FlushLayer();
  std::unique_ptr<TPDFPageTree> tree = Doc.NewPageTree(old->PagesDict());
  tree->OnPageAccess = old->OnPageAccess;
  tree->OnDecrypt = old->OnDecrypt;
  tree->OnDeleteObj = old->OnDeleteObj;
  tree->OnFindPage = old->OnFindPage;
  // Replacing the tree ends the old one's life, so its page number, events and pending text must
  // all have been taken by now.
  Doc.FPageTree = std::move(tree);
  // If the old tree stood on page 5 the new one is moved there; on page 1 it stays where
  // NewPageTree left it.
  if (page > 1) Doc.FPageTree->SetPage(page);
}

}  // namespace folio::pdf
