#pragma once
// The content painter: turns drawing calls into the operator lines of one
// page layer's content stream (or of one form's content).
//
// The painter keeps the current graphics and text state as ready-made
// operator texts ("state lines"), each with a changed flag. Setters only
// rebuild a line and raise its flag; a drawing operation writes the lines
// it needs whose flags are raised, then lowers them. Every operator line
// ends with one line feed; numbers are written with PDFPrecNum decimals.
//
// Split by concern: buffer, state, state string and the graphics-state
// operations (PainterCore.cpp); paths, shapes, lines and colours
// (PainterPaths.cpp); images, forms, shaders and patterns
// (PainterImages.cpp). The text settings and their state lines are here;
// what needs a font object (SelectFont, the text metrics such as TextWidth
// and TextBound, and every text-drawing operation) comes with the font
// layer.
//
// Ownership: the painter owns its content text (in TPDFContentWriter) and
// its pending path; fonts, images, captured pages and the parent are only
// referenced.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pdf/content/CapturedPage.h"
#include "pdf/core/ContentWriter.h"

namespace folio::pdf {

class TPDFDocument;
class TPDFField;
class TPDFFont;
class TPDFImage;
class TPDFPageTree;
class THTMLRenderer;
struct TTextMeasure;

// The painter's angle conversions (angles are given in degrees).
inline constexpr double kDegreesToRadians = 0.017453292519943295769;
inline constexpr double kRadiansToDegrees = 57.295779513082320877;

enum class TPDFAlignment : uint8_t { paLeft, paCenter, paRight, paJustified, paForceJustified, paLastJustified };
enum class TPDFUnderlineStyle : uint8_t { usNone, usSingle, usDouble, usStrikeout, usOver };
enum class TPDFHighlightStyle : uint8_t { hsNone, hsSquare, hsRounded };

// One line of a block of text.
struct TPDFLineFlags {
  int32_t WordCount = 0;     // words of the line as the wrapping counts them
  bool ForcedBreak = false;  // the line ended at the break string
  bool WordBreak = false;    // the front part of a word split for being too wide
};
// Index i for line i.
using TPDFTextBlockFlags = std::vector<TPDFLineFlags>;

// The lengths of a dash array written as PDF numbers (TryReadPDFNumber)
// separated by blanks (spaces and tabs): nothing when a token is no such
// number or is negative, or when the lengths are all 0 (a dash of nothing
// is no dash array); an empty list for text of blanks alone.
std::optional<std::vector<double>> DashLengthsOf(std::string_view Text);

// Tag S1 of HTML-subset text is treated as described by S2.
struct TStringPair {
  std::string S1;
  std::string S2;
};

// Fonts, column and tag equivalences of HTML-subset text.
struct THTMLSettings {
  TPDFFont* NormalFont = nullptr;  // not owned, like the three below
  TPDFFont* BoldFont = nullptr;
  TPDFFont* ItalicFont = nullptr;
  TPDFFont* BoldItalicFont = nullptr;
  double Top = 0;
  double Left = 0;
  double Width = 0;
  double TextSpacing = 0;
  std::vector<TStringPair> EquivalentTags;
};

class TPDFPainter : public TPDFContentWriter {
  // The HTML-subset renderer lays its text out with the painter's own
  // measuring and draws through its text operations.
  friend class THTMLRenderer;

public:
  // Parent is the owner (the page tree) or nil. The number precision is 0
  // (integers) until the owner sets PDFPrecNum.
  explicit TPDFPainter(TObject* Parent = nullptr);
  ~TPDFPainter() override;

  // ------------------------------------------------- life and content

  // Default state, no font, empty text, flags raised, any update ended;
  // notifies.
  void Clear() override;
  // The default state lines and text settings; no flag, no notification.
  void Reset();
  // Raises every changed flag, so each state line is written again before
  // it is next needed.
  void ChangeAll();
  // The text as a content stream holds it: ends with a line feed (an empty
  // painter reads as a single line feed).
  std::string GetSource() const;
  // GetSource's text moved out of the painter, which is left empty: for a
  // finished content, which is not copied.
  std::string TakeFinishedSource();
  // Between BeginUpdate and EndUpdate drawing sends no notification;
  // EndUpdate always notifies. Updates do not nest.
  void BeginUpdate() { FUpdating = true; }
  void EndUpdate();
  bool Updating() const { return FUpdating; }

  // ------------------------------------------------- graphics state

  void SaveState();  // "q"
  void LoadState();  // "Q", then every flag raised
  // Selects an ExtGState resource registered on the page; no notification.
  void SetGS(std::string_view GSName) override;
  void Scale(double AScale);
  // Turns the coordinate system by Angle degrees anticlockwise about the
  // origin after moving it to (XOffset, YOffset); no notification.
  void Rotate(double XOffset, double YOffset, double Angle);
  // Maps the coordinate system by the matrix [A B C D E F] ("cm"): (x, y)
  // is drawn at (A x + C y + E, B x + D y + F) of the space before.
  void ConcatMatrix(double A, double B, double C, double D, double E, double F);

  void SetLineWidth(double Width);
  void SetLineCap(int32_t ALineCap);
  void SetLineJoin(int32_t ALineJoin);
  void SetMiterLimit(double NewMiterLimit);
  double GetLineWidth() const { return LineWidth; }
  // The line width in thousandths, rounded.
  int32_t LineWidthThou() const;
  // The next path is painted without colour and line-style operators.
  void HideLineProperties();

  // The text, line and colour state as one string of 26 tab-terminated
  // fields; SetState restores one made by GetState of this painter. The
  // font is carried as an identity this painter hands out, never as an
  // address: a string from elsewhere selects no font. A string of fewer
  // fields changes nothing.
  std::string GetState();
  void SetState(std::string_view NewState);

  // ----------------------------------- paths, shapes, lines, colours

  void StartPath(double StartX, double StartY);
  void MovePath(double StartX, double StartY);
  void AddLineToPath(double EndX, double EndY);
  void AddCurveToPath(double CtAX, double CtAY, double CtBX, double CtBY, double EndX, double EndY);
  // An arc about the centre from the current point, TotalAngle degrees
  // clockwise (negative: anticlockwise).
  void AddArcToPath(double CenterX, double CenterY, double TotalAngle);
  void ClosePath();
  void AbortPath();
  void DrawPath(bool Fill, bool Outline);
  void DrawPathEvenOdd(bool Fill, bool Outline);
  void SetClippingPath();
  void SetClippingPathEvenOdd();

  void DrawLine(double StartX, double StartY, double EndX, double EndY);
  // Top is the upper edge: the rectangle spans Top - Height to Top.
  void Rectangle(double Left, double Top, double Width, double Height, bool Fill, bool Outline);
  // Turned by Angle degrees anticlockwise about (Left, Bottom).
  void RotatedRectangle(double Left, double Bottom, double Width, double Height, double Angle, bool Fill, bool Outline);
  void RoundedRectangle(double Left, double Top, double Width, double Height, double Radius, bool Fill, bool Outline);
  // Radius1 rounds horizontally (at most Width / 2), Radius2 vertically (at
  // most Height / 2).
  void RoundedRect(double Left, double Top, double Width, double Height, double Radius1, double Radius2, bool Fill,
                   bool Outline);
  void Circle(double XPos, double YPos, double Radius, bool Fill, bool Outline);
  // Centred on (XPos, YPos) with that full width and height.
  void Ellipse(double XPos, double YPos, double Width, double Height, bool Fill, bool Outline);
  // Angles in degrees clockwise from the top; Pie joins the ends to the
  // centre, Pie or Close closes the path.
  void Arc(double XPos, double YPos, double Radius, double StartAngle, double EndAngle, bool Pie, bool Fill,
           bool Outline, bool Close);
  void EllipticArc(double XPos, double YPos, double Width, double Height, double StartAngle, double EndAngle, bool Pie,
                   bool Fill, bool Outline, bool Close);

  // Colour components are clamped to 0..1; a separation tint is not.
  void SetFillColor(double Red, double Green, double Blue);
  void SetFillColor(double C, double M, double Y, double K);
  void SetFillColor(std::string_view AFillColor);  // a whole operator text
  void SetFillColor(std::string_view CS, double Tint);
  void SetLineColor(double Red, double Green, double Blue);
  void SetLineColor(double C, double M, double Y, double K);
  void SetLineColor(std::string_view ALineColor);
  void SetLineColor(std::string_view CS, double Tint);
  // Solid when either length is below 0.1; a custom underline dash, when
  // set, takes the place of the result.
  void SetLineDash(double DashOn, double DashOff);
  void SetLineDash(std::string_view ALineDash);  // a whole operator text
  // DashValues: numbers separated by blanks ("3 2"); empty for solid. False,
  // changing nothing, for anything that is no valid dash array.
  bool SetLineDashEx(std::string_view DashValues);
  // DashArray: a dash array and phase ("[ 3 2 ] 0").
  void SetCustomLineDash(std::string_view DashArray);

  const std::string& FillColor() const { return FillColorLine; }
  // The path being built, one operator line ("x y m", "... c", "h", ...) per item.
  const std::vector<std::string>& PathItems() const { return Path; }
  // The path being built becomes Items, as PathItems gave them, so that a
  // path painted once can be painted again.
  void RestorePath(std::vector<std::string> Items);
  const std::string& LineColor() const { return LineColorLine; }
  const std::string& LineDash() const { return LineDashLine; }

  // ------------------------------ images, forms, shaders and patterns

  // The image fills the box whose upper-left corner is (Left, Top); a
  // metafile form fills a square of the smaller side.
  void DrawImage(const TPDFImage& Image, double Left, double Top, double Width, double Height);
  void DrawImageMatrix(const TPDFImage& Image, double eM11, double eM12, double eM21, double eM22, double eDx,
                       double eDy);
  // Turned by Angle degrees anticlockwise about (Left, Bottom).
  void DrawRotatedImage(const TPDFImage& Image, double Left, double Bottom, double Width, double Height, double Angle);
  void DrawShearedImage(const TPDFImage& Image, double Left, double Top, double Width, double Height, double ShearX,
                        double ShearY);
  // Maps the captured box onto the box (Left, Top - Height, Width, Height);
  // nothing for a captured box of no size.
  void DrawXObject(const TPDFCapturedPage& CP, double Left, double Top, double Width, double Height);
  void DrawXObjectAngle(std::string_view XObjectRef, double Left, double Bottom, double Width, double Height,
                        double OriginalWidth, double OriginalHeight, double Angle);
  void DrawPSXObject(std::string_view PSName);

  // Shading and tiling patterns as colours: CS is the pattern's resource name.
  void SetFillShader(std::string_view CS);
  void SetLineShader(std::string_view CS);
  void SetTextShader(std::string_view CS);
  void SetFillPattern(std::string_view CS);

  // ------------------------------------------------- fonts and metrics
  //
  // Byte-string text is already in the font's codes: one byte per
  // character, two bytes (high byte first) for a ftCJK font. Wide text is
  // UTF-16 and is encoded through the font. Positions and sizes are points.
  // With no font selected every metric is 0 and text drawing writes nothing.

  // A Size not above 0 (or no number) becomes 1; no font changes nothing.
  // Resets the underline width to Size / 16 and the distance to 0.
  void SelectFont(TPDFFont* Font, double Size);
  double TextWidth(std::string_view Text) const;
  double WideTextWidth(std::u16string_view Text) const;
  double TextAscent() const;
  double TextDescent() const;
  // The font box's height at the current size: the line height of blocks.
  double TextHeight() const;
  // Edge 1 left, 2 top, 3 right, 4 bottom of the font box; else 0.
  double TextBound(int32_t Edge) const;

  // -------------------------------------------------- single-line text

  void DrawText(double XPos, double YPos, std::string_view Text);
  void DrawWideText(double XPos, double YPos, std::u16string_view Text);
  // Turned by Angle degrees anticlockwise about (XPos, YPos); a pair of
  // "cm" lines at 8 decimals undoes the turn afterwards.
  void DrawRotatedText(double XPos, double YPos, double Angle, std::string_view Text);
  void DrawRotatedWideText(double XPos, double YPos, double Angle, std::u16string_view Text);
  // Left-aligned at the end of the last single-line text.
  void AppendText(std::u16string_view Text);
  void AppendSpace(double Space) { FLastX += Space; }
  double LastTextX() const { return FLastX; }
  double LastTextY() const { return FLastY; }

  // --------------------------------------- multi-line and wrapped text

  // Text split at Delimiter, the first baseline at YPos, the next ones a
  // line step (TextHeight plus the text spacing) lower each. XPos anchors
  // the lines by the alignment; Width (0 for none) is what justified lines
  // are stretched to. Flags (one entry per line; ForcedBreak keeps a line
  // unstretched) is lengthened with empty entries as needed.
  void DrawMultiLineText(double XPos, double YPos, std::string_view Delimiter, std::string_view Text, double Width);
  void DrawMultiLineText(double XPos, double YPos, std::string_view Delimiter, std::string_view Text,
                         TPDFTextBlockFlags& Flags, double Width);
  void DrawMultiLineWideText(double XPos, double YPos, std::u16string_view Delimiter, std::u16string_view Text,
                             double Width);
  void DrawMultiLineWideText(double XPos, double YPos, std::u16string_view Delimiter, std::u16string_view Text,
                             TPDFTextBlockFlags& Flags, double Width);
  void DrawRotatedMultiLineWideText(double XPos, double YPos, double Angle, std::u16string_view Delimiter,
                                    std::u16string_view Text);
  // Text wrapped into a column of Width whose left edge is XPos.
  void DrawWrappedText(double XPos, double YPos, double Width, std::string_view Text, std::string_view BreakString);
  void DrawWrappedWideText(double XPos, double YPos, double Width, std::u16string_view Text,
                           std::u16string_view BreakString);
  // The wrapped lines, each followed by Delimiter.
  std::string GetWrappedText(double Width, std::string_view Text, std::string_view Delimiter,
                             std::string_view BreakString);
  std::string GetWrappedText(double Width, std::string_view Text, std::string_view Delimiter,
                             std::string_view BreakString, TPDFTextBlockFlags& Flags);
  std::u16string GetWrappedWideText(double Width, std::u16string_view Text, std::u16string_view Delimiter,
                                    std::u16string_view BreakString);
  std::u16string GetWrappedWideText(double Width, std::u16string_view Text, std::u16string_view Delimiter,
                                    std::u16string_view BreakString, TPDFTextBlockFlags& Flags);
  // The same with BreakString before the Delimiter of each forced line.
  std::string GetWrappedTextBreakString(double Width, std::string_view Text, std::string_view Delimiter,
                                        std::string_view BreakString);
  std::u16string GetWrappedWideTextBreakString(double Width, std::u16string_view Text, std::u16string_view Delimiter,
                                               std::u16string_view BreakString);
  // n lines measure n * TextHeight + (n - 1) * the text spacing.
  double GetWrappedTextHeight(double Width, std::string_view Text, std::string_view BreakString);
  double GetWrappedTextHeight(double Width, std::string_view Text, std::string_view BreakString,
                              TPDFTextBlockFlags& Flags);
  double GetWrappedWideTextHeight(double Width, std::u16string_view Text, std::u16string_view BreakString);
  double GetWrappedWideTextHeight(double Width, std::u16string_view Text, std::u16string_view BreakString,
                                  TPDFTextBlockFlags& Flags);
  int32_t GetWrappedTextLineCount(double Width, std::string_view Text, std::string_view BreakString);
  int32_t GetWrappedWideTextLineCount(double Width, std::u16string_view Text, std::u16string_view BreakString);

  // ----------------------------------------------- text boxes and fitting

  // The box spans Top - Height to Top. Options: 0 centred, 1 top, 2 bottom;
  // 3 to 5 the same with the first line only. The number of lines kept.
  int32_t DrawWideTextBox(double Left, double Top, double Width, double Height, std::u16string_view Text,
                          int32_t Options, std::u16string_view BreakString);
  int32_t DrawTextBox(double Left, double Top, double Width, double Height, std::string_view Text, int32_t Options,
                      std::string_view BreakString);
  // Turned by Angle degrees anticlockwise about the upper-left corner.
  int32_t DrawRotatedWideTextBox(double Left, double Top, double Width, double Height, double Angle,
                                 std::u16string_view Text, int32_t Options, std::u16string_view BreakString);
  int32_t DrawRotatedTextBox(double Left, double Top, double Width, double Height, double Angle, std::string_view Text,
                             int32_t Options, std::string_view BreakString);
  // Draws the box at the text size at which the whole text fits; the size
  // selected before is selected again afterwards. Options: 1000 and above
  // may grow beyond the current size, 100 (of the rest) forbids split
  // words, and the rest is the placement (3 to 5: the text as one line).
  void FitWideTextBox(double Left, double Top, double Width, double Height, std::u16string_view Text, int32_t Options,
                      std::u16string_view BreakString);
  void FitTextBox(double Left, double Top, double Width, double Height, std::string_view Text, int32_t Options,
                  std::string_view BreakString);
  void FitRotatedWideTextBox(double Left, double Top, double Width, double Height, double Angle,
                             std::u16string_view Text, int32_t Options, std::u16string_view BreakString);
  void FitRotatedTextBox(double Left, double Top, double Width, double Height, double Angle, std::string_view Text,
                         int32_t Options, std::string_view BreakString);

  // ---------------------------------------------- spaced, comb, arc text

  // One advance (points) per byte of Text, from the start of that character
  // to the start of the next; AngleTenths in tenths of a degree.
  void DrawSpacedText(double XPos, double YPos, double AngleTenths, std::string_view Text,
                      const std::vector<double>& Advances);
  // One character per cell of Width / Blocks, centred and shrunk to fit.
  void Comb(double Left, double Top, double Width, double Height, std::string_view Text, int32_t Blocks);
  void WideComb(double Left, double Top, double Width, double Height, std::u16string_view Text, int32_t Blocks);
  // Characters along a circle, Angle in degrees clockwise from the top;
  // Options 1 runs counter-clockwise, upright at the bottom.
  void DrawTextArc(double XPos, double YPos, double Radius, double Angle, std::string_view Text, int32_t Options);
  void DrawWideTextArc(double XPos, double YPos, double Radius, double Angle, std::u16string_view Text,
                       int32_t Options);

  // ------------------------------------------------- HTML-subset text

  // The column's upper-left corner is (Left, Top); the text is laid out in
  // the four HTML fonts set beforehand.
  void DrawHTMLText(double Left, double Top, double Width, std::u16string_view HTMLText);
  // The text that did not fit (with its continuation header), empty when
  // all fitted.
  std::u16string DrawHTMLTextBox(double Left, double Top, double Width, double Height, std::u16string_view HTMLText);
  double GetHTMLTextHeight(double Width, std::u16string_view HTMLText);
  double GetHTMLLimitedTextHeight(double Width, double Height, std::u16string_view HTMLText);
  double GetHTMLTextHeightWithDescent(double Width, std::u16string_view HTMLText);
  double GetHTMLTextWidth(double MaxWidth, std::u16string_view HTMLText);
  int32_t GetHTMLTextLineCount(double Width, std::u16string_view HTMLText);

  // -------------------------------------------- text settings (state)

  // The text colour is the non-stroking colour; the same colour strokes
  // underlines.
  void SetTextColor(double Red, double Green, double Blue);
  void SetTextColor(double C, double M, double Y, double K);
  void SetTextColor(std::string_view FontColor);
  void SetTextColor(std::string_view CS, double Tint);
  void SetHighlightColor(double Red, double Green, double Blue);
  void SetHighlightColor(double C, double M, double Y, double K);
  void SetHighlightColor(std::string_view NewColor);
  void SetHighlightColor(std::string_view CS, double Tint);
  void SetUnderlineColor(double Red, double Green, double Blue);
  void SetUnderlineColor(double C, double M, double Y, double K);
  void SetUnderlineColor(std::string_view NewColor);
  void SetUnderlineColor(std::string_view CS, double Tint);
  // Modes 0 to 7; anything else gives 0.
  void SetTextMode(int32_t Mode);
  int32_t GetTextMode() const { return TextMode; }
  void SetTextSpacing(double Spacing) { FTextSpacing = Spacing; }
  void SetTextScaling(double Scaling);
  void SetTextCharSpacing(double CharSpacing);
  void SetTextWordSpacing(double WordSpacing);
  void SetTextRise(double Rise);
  // Lengths in multiples of the underline width; 0 in either means solid.
  void SetUnderlineDash(double DashOn, double DashOff);
  void SetUnderlineCustomDash(std::string_view DashPattern, double DashPhase);
  void SetUnderlineCustomDashFull(std::string_view DashPattern);
  void SetUnderlineWidth(double NewWidth) { FUnderlineWidth = NewWidth; }
  void SetUnderlineDistance(double NewDistance) { FUnderlineDistance = NewDistance; }
  // The text defaults again; font, size, underline width and distance,
  // kerning and the graphics state lines stay.
  void ClearTextFormatting();

  void SetTextAlign(TPDFAlignment Value) { FTextAlign = Value; }
  void SetTextUnderline(TPDFUnderlineStyle Value) { FTextUnderline = Value; }
  void SetTextHighlight(TPDFHighlightStyle Value) { FTextHighlight = Value; }
  void SetMetaTextAlign(int32_t Value) { FMetaTextAlign = Value; }
  void SetUseKerning(bool Value) { FUseKerning = Value; }

  void SetHTMLNormalFont(TPDFFont* AFont) { FHTMLSettings.NormalFont = AFont; }
  void SetHTMLBoldFont(TPDFFont* AFont) { FHTMLSettings.BoldFont = AFont; }
  void SetHTMLItalicFont(TPDFFont* AFont) { FHTMLSettings.ItalicFont = AFont; }
  void SetHTMLBoldItalicFont(TPDFFont* AFont) { FHTMLSettings.BoldItalicFont = AFont; }
  void SetHTMLTagEquivalent(std::string_view NewTag, std::string_view ExistingTag);
  void ClearHTMLTagEquivalents() { FHTMLSettings.EquivalentTags.clear(); }

  TPDFFont* SelFont() const { return FSelFont; }
  double TextSize() const { return FTextSize; }
  TPDFAlignment TextAlign() const { return FTextAlign; }
  int32_t MetaTextAlign() const { return FMetaTextAlign; }
  double TextSpacing() const { return FTextSpacing; }
  TPDFUnderlineStyle TextUnderline() const { return FTextUnderline; }
  TPDFHighlightStyle TextHighlight() const { return FTextHighlight; }
  double TextWordSpacing() const { return FTextWordSpacing; }
  double TextCharSpacing() const { return FTextCharSpacing; }
  double TextScaling() const { return FTextScaling; }
  double TextRise() const { return FTextRise; }
  bool UseKerning() const { return FUseKerning; }
  double UnderlineWidth() const { return FUnderlineWidth; }
  double UnderlineDistance() const { return FUnderlineDistance; }
  double UnderlineDashOnValue() const { return UnderlineDashOn; }
  double UnderlineDashOffValue() const { return UnderlineDashOff; }
  const std::string& TextColor() const { return FontColorLine; }
  const std::string& HighlightColor() const { return HighlightColorLine; }
  const std::string& UnderlineColor() const { return UnderlineColorLine; }
  const std::string& TextUnderlineCustomDash() const { return UnderlineCustomDash; }
  const THTMLSettings& HTMLSettings() const { return FHTMLSettings; }

protected:
  // ------------------------------------------------ writing primitives

  // Appends S, then Separator unless it is 0; an empty S appends nothing,
  // not even the separator.
  void WriteContent(std::string_view S, char Separator = '\n');
  // Appends the number text of X and one blank.
  void WriteNumber(double X);
  // The number text of X and one blank.
  std::string NumberText(double X) const;
  // Appends the number text of X and one blank to Out.
  void AppendNumberText(std::string& Out, double X) const;
  // The number text without the blank.
  std::string NumberValueText(double X) const;
  // Notifies the owner unless an update is open.
  void Changed();

private:
  // Writes State when Flag is raised and lowers the flag.
  void WriteStateLine(const std::string& State, bool& Flag);
  void RebuildLineStyle();
  void RebuildSpacingLine();
  // Replaces Line with "<a> <b> <c> <Operator>" and "<a> <b> <c> <d>
  // <Operator>", the components clamped; Line keeps its room, so that a
  // colour set per square allocates nothing.
  void SetColorLine(std::string& Line, std::initializer_list<double> Components, std::string_view Operator) const;
  // Raises the flags a new fill colour raises.
  void FillColorSet();
  // "/<CS> cs <tint> scn", or for stroking "/<CS> CS <tint> SCN"; the tint
  // is not clamped.
  std::string SeparationColor(std::string_view CS, double Tint, bool Stroking) const;
  // Paints Path with one of the painting operators; nothing without a
  // pending path.
  void PaintPath(const char* PaintOperator);
  void ClipPath(const char* ClipOperator);
  // One Bezier piece of at most 90 degrees of a circle about (CX, CY),
  // angles clockwise from the top, its vertical offsets multiplied by
  // YScale; added to Path.
  void AddArcPiece(double CX, double CY, double Radius, double FromAngle, double ToAngle, double YScale);
  // Pieces of at most 90 degrees from FromAngle over Sweep degrees.
  void AddArcPieces(double CX, double CY, double Radius, double FromAngle, double Sweep, double YScale);
  // The arc of Arc and EllipticArc; YScale stretches it vertically.
  void DrawArc(double XPos, double YPos, double Radius, double StartAngle, double EndAngle, double YScale, bool Pie,
               bool Fill, bool Outline, bool Close);
  // The four quarters of an ellipse with semi-axes A and B.
  void WriteEllipsePath(double XPos, double YPos, double A, double B);
  void PaintRoundedRect(double Left, double Top, double Width, double Height, double RadiusX, double RadiusY, bool Fill,
                        bool Outline);
  // "<a> <b> <c> <d> <e> <f> " and the same turning by Angle degrees
  // anticlockwise about (X, Y).
  std::string MatrixOperands(double A, double B, double C, double D, double E, double F) const;
  std::string RotationOperands(double Angle, double X, double Y) const;
  // "<a> <b> <c> <d> <e> <f> cm".
  std::string MatrixText(double A, double B, double C, double D, double E, double F) const;
  // The matrix turning by Angle degrees anticlockwise about (Left, Bottom).
  std::string RotationMatrixText(double Angle, double Left, double Bottom) const;
  // "q", with StencilColor the fill colour for a stencil mask, the matrix
  // lines, "/<Name> Do", "Q"; notifies.
  void PlaceImage(const TPDFImage& Image, std::initializer_list<std::string> MatrixLines, bool StencilColor);
  // "q", the matrix lines, the tenth matrix, "/<Name> Do", "Q"; notifies.
  void PlaceForm(std::string_view Name, std::initializer_list<std::string> MatrixLines);
  // ------------------------------------------------------------- text

  // One line of a block: its codes and what its drawing needs to know.
  struct TBlockLine;

  bool CJKFont() const;
  // Content streams show the selected font's characters as 2-byte codes
  // (word spacing then applies to no character).
  bool TwoByteFont() const;
  // Width of a code of the selected font, 1/1000 em.
  int32_t CodeWidth(uint32_t Code) const;
  // One character (Code false: a character key as ForEachCharacter gives
  // it; true: a code of the font).
  TTextMeasure MeasureChar(uint32_t Key, bool Code) const;
  TTextMeasure MeasureWide(std::u16string_view Text) const;
  // Text in the font's codes (byte pairs for a ftCJK font).
  TTextMeasure MeasureCodes(std::string_view Text) const;
  // The width in points as TextWidth gives it (trailing character spacing
  // included).
  double MeasuredWidth(const TTextMeasure& Measure) const;
  // The width without the character spacing after the last character.
  double VisibleWidth(double Width) const { return Width - FTextScaling / 100 * FTextCharSpacing; }

  // "(" S ")" Operator as one line, with the string escapes.
  void WriteLiteralString(std::string_view S, std::string_view Operator);
  // Continues the text object the buffer ends with, else writes "BT".
  void OpenTextObject();
  // The text-mode line and, for stroking modes, the line-style lines.
  void WriteTextModeLines();
  // The raised text state lines; the spacing line before the rise line for
  // multi-line text.
  void WriteTextStateLines(bool SpacingBeforeRise);
  void LowerTextFlags();
  // The highlight box behind a text of visible width W at baseline Y.
  void DrawHighlightBox(double X, double Y, double W);
  // Swaps the fill colour for the highlight colour and back.
  void BeginHighlight(std::string& KeptFill);
  void EndHighlight(const std::string& KeptFill);
  // The underline, strikeout or overline lines of the current style under
  // a text from X to X + W at baseline Y. UnderlineWidth is the line width
  // used (its dash lengths are multiples of it).
  void BeginUnderline(double UnderlineWidth, std::string& KeptColor, std::string& KeptDash, double& KeptWidth);
  void DrawUnderlineLines(double X, double Y, double W);
  void EndUnderline(const std::string& KeptColor, const std::string& KeptDash, double KeptWidth);
  // One line of text: alignment, box, state lines, the shown codes (kerned
  // when Kerns is not empty: the amount before each character), underline.
  void DrawTextLine(double XPos, double YPos, double FullWidth, const std::vector<std::string>& CharCodes,
                    const std::vector<int32_t>& Kerns, std::string_view Codes);
  // A turn by Angle degrees anticlockwise about (XPos, YPos), written at 8
  // decimals as one matrix (or, SplitMove, a move and a turn); the
  // precision it replaced. EndTurn writes the inverse (a turn back, then the
  // move back), restores the precision and notifies.
  int32_t BeginTurn(double XPos, double YPos, double Angle, bool SplitMove);
  void EndTurn(double XPos, double YPos, double Angle, int32_t KeptPrecision);

  // Wrapping: the lines (in codes for byte strings) with their flags.
  void WrapText(std::u16string_view Text, std::vector<std::u16string>& Lines, double Width,
                std::u16string_view BreakString, TPDFTextBlockFlags& Flags);
  void WrapText(std::string_view Text, std::vector<std::string>& Lines, double Width, std::string_view BreakString,
                TPDFTextBlockFlags& Flags);
  // Byte text of a ftCJK font takes single-byte strings as two-byte codes.
  std::string CodeUnits(std::string_view S) const;
  // Byte text as one unit per code (a byte pair of a ftCJK font), and back.
  std::u16string ToCodeUnits(std::string_view Text) const;
  std::string FromCodeUnits(std::u16string_view Units) const;
  void DrawTextBlock(double XPos, double YPos, double Width, std::vector<TBlockLine>& Lines, bool Wrapped);
  std::vector<TBlockLine> WideBlockLines(const std::vector<std::u16string>& Lines, const TPDFTextBlockFlags& Flags,
                                         bool Wrapped) const;
  std::vector<TBlockLine> CodeBlockLines(const std::vector<std::string>& Lines, const TPDFTextBlockFlags& Flags,
                                         bool Wrapped, bool MultiLineSpaces) const;
  // The number of lines of a box whose block is higher than Height.
  int32_t LinesFitting(double Height) const;
  // The first baseline of a block of height BlockHeight placed in the box.
  double BoxBaseline(double Top, double Height, double BlockHeight, int32_t Placement) const;
  double BoxAnchor(double Left, double Width) const;
  // The HTML entry points: one render on this painter in the column of
  // Left, Top and Width; Extra receives what did not fit.
  struct THTMLResult {
    double Height = 0;
    double Width = 0;
    int32_t LineCount = 0;
    double Descent = 0;
    std::string Extra;
  };
  THTMLResult RenderHTML(double Left, double Top, double Width, std::u16string_view HTMLText, bool Test,
                         double MaxHeight);

  // The identity GetState writes for a font (0 for none), and back.
  uint64_t FontIdentity(TPDFFont* Font);
  TPDFFont* FontOfIdentity(uint64_t Identity) const;

  // Fields in the order of the engine's painter; the content buffer is
  // the base class's text.
  TPDFFont* FSelFont = nullptr;  // not owned
  double FTextSize = 0;
  TPDFAlignment FTextAlign = TPDFAlignment::paLeft;
  int32_t FMetaTextAlign = 0;
  double FTextSpacing = 0;
  TPDFUnderlineStyle FTextUnderline = TPDFUnderlineStyle::usNone;
  TPDFHighlightStyle FTextHighlight = TPDFHighlightStyle::hsNone;
  double FTextWordSpacing = 0;
  double FTextCharSpacing = 0;
  double FTextScaling = 100;
  double FTextRise = 0;
  THTMLSettings FHTMLSettings;
  double FLastX = 0;
  double FLastY = 0;
  bool FUseKerning = false;
  // The owner (FParent) is the base class's Parent().
  bool FUpdating = false;
  double LastX = 0;  // current point of the path being built
  double LastY = 0;
  std::vector<std::string> Path;  // one operator line per item
  bool RipePath = false;
  int32_t LineCap = 0;
  int32_t LineJoin = 0;
  double LineWidth = 1;
  double MiterLimit = 10;
  std::string FontLine;
  std::string FontColorLine;
  std::string FillColorLine;
  std::string LineColorLine;
  std::string LineWidthLine;
  std::string LineDashLine;
  std::string FontScalingLine;
  std::string FontRiseLine;
  std::string FontSpacingLine;
  std::string HighlightColorLine;
  std::string UnderlineColorLine;
  std::string UnderlineCustomDash;
  double UnderlineDashOn = 0;
  double UnderlineDashOff = 0;
  double FUnderlineWidth = 0;
  double FUnderlineDistance = 0;
  int32_t TextMode = 0;
  bool TextModeChanged = false;
  bool FontChanged = false;
  bool FontColorChanged = false;
  bool FillColorChanged = false;
  bool LineColorChanged = false;
  bool LineWidthChanged = false;
  bool LineDashChanged = false;
  bool FontScalingChanged = false;
  bool FontRiseChanged = false;
  bool FontSpacingChanged = false;
  bool TextAlignChanged = false;
  // Fonts that GetState has named, so that SetState can find them again;
  // identity n is entry n - 1.
  std::vector<TPDFFont*> FStateFonts;
};

// Runs Body with the painter's text, line and colour state (GetState)
// saved before and restored after it, also when Body raises; with Batched,
// what Body draws sends one notification at the end (BeginUpdate ...
// EndUpdate after the state is back). Answers what Body answers.
template <typename TBody>
auto KeepingPainterState(TPDFPainter& Painter, bool Batched, TBody&& Body) {
  using TResult = std::invoke_result_t<TBody&>;
  const std::string state = Painter.GetState();
  if (Batched) Painter.BeginUpdate();
  const auto restore = [&] {
    Painter.SetState(state);
    if (Batched) Painter.EndUpdate();
  };
  if constexpr (std::is_void_v<TResult>) {
    try {
      Body();
    } catch (...) {
      restore();
      throw;
    }
    restore();
  } else {
    std::optional<TResult> result;
    try {
      result.emplace(Body());
    } catch (...) {
      restore();
      throw;
    }
    restore();
    return std::move(*result);
  }
}

// Makes every page tree that Doc builds from now on draw through a
// TPDFPainter; a tree Doc already has is rebuilt over the same page with a
// painter, its drawn text kept.
void InstallPainterFactory(TPDFDocument& Doc);
// Draws Field's normal appearance with the painter (FieldAppearance.cpp):
// text, choice and push-button values and captions in the DA font, size
// and colour, comb and multi-line text, button states in ZapfDingbats, the
// MK background and border and the MK rotation. False when nothing was drawn.
bool DrawFieldAppearance(TPDFDocument& Doc, TPDFField& Field);
// The painter of Doc's page tree; nil without a tree or when the tree's
// writer is no painter.
TPDFPainter* PagePainter(const TPDFDocument& Doc);
TPDFPainter* PagePainter(const TPDFPageTree& Tree);

}  // namespace folio::pdf
