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
#include <string>
#include <string_view>
#include <vector>

#include "pdf/content/CapturedPage.h"
#include "pdf/core/ContentWriter.h"

namespace folio::pdf {

class TPDFDocument;
class TPDFFont;
class TPDFImage;
class TPDFPageTree;

// The painter's angle conversions (angles are given in degrees).
inline constexpr double kDegreesToRadians = 0.017453292519943295769;
inline constexpr double kRadiansToDegrees = 57.295779513082320877;

enum class TPDFAlignment : uint8_t { paLeft, paCenter, paRight, paJustified, paForceJustified, paLastJustified };
enum class TPDFUnderlineStyle : uint8_t { usNone, usSingle, usDouble, usStrikeout, usOver };
enum class TPDFHighlightStyle : uint8_t { hsNone, hsSquare, hsRounded };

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
  // The number text without the blank.
  std::string NumberValueText(double X) const;
  // Notifies the owner unless an update is open.
  void Changed();

private:
  // Writes State when Flag is raised and lowers the flag.
  void WriteStateLine(const std::string& State, bool& Flag);
  void RebuildLineStyle();
  void RebuildSpacingLine();
  // "<a> <b> <c>" and "<a> <b> <c> <d>" with clamped components.
  std::string ColorOperands(double A, double B, double C) const;
  std::string ColorOperands(double A, double B, double C, double D) const;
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

// Makes every page tree that Doc builds from now on draw through a
// TPDFPainter; a tree Doc already has is rebuilt over the same page with a
// painter, its drawn text kept.
void InstallPainterFactory(TPDFDocument& Doc);
// The painter of Doc's page tree; nil without a tree or when the tree's
// writer is no painter.
TPDFPainter* PagePainter(const TPDFDocument& Doc);
TPDFPainter* PagePainter(const TPDFPageTree& Tree);

}  // namespace folio::pdf
