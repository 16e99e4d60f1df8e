// The facade's graphics: paths, clipping, shapes, line settings, colours in
// RGB, CMYK and separation colour spaces, shaders and tiling patterns as
// paint, the graphics states for transparency, blend mode and overprint,
// and saving and restoring the graphics state. Each method converts the
// caller's units and origin and hands over to the selected page's painter.
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/api/Tarnwick.h"
#include "pdf/content/Painter.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"
#include "platform/Codepage.h"

namespace folio::pdf {
namespace {

// What the option codes of shapes and paths paint: 0 outline, 1 fill, 2
// both, anything else neither.
bool OptionFills(int32_t Options) { return Options == 1 || Options == 2; }
// The codes are compared for equality, not tested as bits: 1 fills without an outline, 2 does
// both, and a code such as 3 or -1 makes both helpers false.
bool OptionOutlines(int32_t Options) { return Options == 0 || Options == 2; }

// Arcs read the codes their own way: fill for 1 to 3, outline for 0, 2 and
// 3, and 3 closes the outline.
bool ArcFills(int32_t Options) { return Options >= 1 && Options <= 3; }
// Code 3 is where arcs part from the other shapes: OptionFills and OptionOutlines give false for
// it, while both arc helpers give true.
bool ArcOutlines(int32_t Options) { return Options == 0 || Options == 2 || Options == 3; }

// More than a full turn between the angles (or no number) draws no arc.
bool ArcSweepAllowed(double StartAngle, double EndAngle) { return std::fabs(StartAngle - EndAngle) <= 360; }

// The next comma-separated value of a dash pattern from At on, trimmed; At
// moves past its comma (to the end for the last value).
std::string NextDashValue(std::string_view Pattern, size_t& At) {
  // At must not be greater than the pattern's size, or substr throws. Traced on "3, 2": the first
  // call finds the comma at 1, returns "3" and sets At to 2; the second finds no comma, trims " 2"
  // to "2" and sets At to 4, the size, which ends the caller's loop.
  const size_t comma = Pattern.find(',', At);
  const size_t end = comma == std::string_view::npos ? Pattern.size() : comma;
  std::string value = TrimAnsi(Pattern.substr(At, end - At));
  // Stepping past the comma keeps the next search from finding the same one again. A comma at the
  // very end puts At on the size, so no empty value is read after it.
  At = comma == std::string_view::npos ? Pattern.size() : comma + 1;
  return value;
}

}  // namespace

// ------------------------------------------------------------------ paths

int32_t TTarnwick::StartPath(double StartX, double StartY) {
  // The painter holds the path between calls: the caller starts it here, adds to it with the Move,
  // Add and Close calls, and then uses it through a DrawPath or SetClippingPath variant. The
  // closing 0 is Trap's result for a body that fails, so 1 means the painter call came back.
  return Trap(
      [&]() -> int32_t {
        Painter().StartPath(ToPointsX(StartX), ToPointsY(StartY));
        return 1;
      },
      0);
}

// Each point is converted when its own call is made, so a change of units or origin halfway
// through a path can only affect the points added after it.
int32_t TTarnwick::MovePath(double NewX, double NewY) {
  return Trap(
      [&]() -> int32_t {
        Painter().MovePath(ToPointsX(NewX), ToPointsY(NewY));
        return 1;
      },
      0);
}

int32_t TTarnwick::AddLineToPath(double EndX, double EndY) {
  return Trap(
      [&]() -> int32_t {
        Painter().AddLineToPath(ToPointsX(EndX), ToPointsY(EndY));
        return 1;
      },
      0);
}

// Both control points and the end point are positions, so all three go through the X and Y
// conversions. The curve's start is not passed; it is the point the path has reached.
int32_t TTarnwick::AddCurveToPath(double CtAX, double CtAY, double CtBX, double CtBY, double EndX, double EndY) {
  return Trap(
      [&]() -> int32_t {
        Painter().AddCurveToPath(ToPointsX(CtAX), ToPointsY(CtAY), ToPointsX(CtBX), ToPointsY(CtBY), ToPointsX(EndX),
                                 ToPointsY(EndY));
        return 1;
      },
      0);
}

int32_t TTarnwick::AddArcToPath(double CenterX, double CenterY, double TotalAngle) {
  return Trap(
      [&]() -> int32_t {
        // Zero would add nothing, and NaN compares unequal to everything, itself included, so it
        // needs its own test. Angles are handed on as given; only the centre is converted. The
        // sweep has no upper limit here, unlike the 360 degrees of DrawArc.
        if (TotalAngle == 0 || std::isnan(TotalAngle)) return 0;
        Painter().AddArcToPath(ToPointsX(CenterX), ToPointsY(CenterY), TotalAngle);
        return 1;
      },
      0);
}

int32_t TTarnwick::ClosePath() {
  return Trap(
      [&]() -> int32_t {
        Painter().ClosePath();
        return 1;
      },
      0);
}

// An option outside 0 to 2 is not refused: the painter is still called, with both flags false, and
// the result is 1.
int32_t TTarnwick::DrawPath(int32_t PathOptions) {
  return Trap(
      [&]() -> int32_t {
        Painter().DrawPath(OptionFills(PathOptions), OptionOutlines(PathOptions));
        return 1;
      },
      0);
}

// Takes the same option codes as DrawPath and differs in the fill rule. Under even-odd a point is
// inside when a ray from it crosses the path an odd number of times, so a box drawn within another
// box leaves a hole whatever direction each was drawn in.
int32_t TTarnwick::DrawPathEvenOdd(int32_t PathOptions) {
  return Trap(
      [&]() -> int32_t {
        Painter().DrawPathEvenOdd(OptionFills(PathOptions), OptionOutlines(PathOptions));
        return 1;
      },
      0);
}

// Uses the path built so far as the clip instead of painting it. In PDF a clip can only shrink
// within one graphics state, so a caller who wants the larger area back brackets the clipping with
// SaveState and LoadState.
int32_t TTarnwick::SetClippingPath() {
  return Trap(
      [&]() -> int32_t {
        Painter().SetClippingPath();
        return 1;
      },
      0);
}

// Applies the even-odd rule to the clip: where two closed parts of the path overlap, the overlap
// lies outside the clipped area.
int32_t TTarnwick::SetClippingPathEvenOdd() {
  return Trap(
      [&]() -> int32_t {
        Painter().SetClippingPathEvenOdd();
        return 1;
      },
      0);
}

// ----------------------------------------------------------------- shapes

int32_t TTarnwick::DrawLine(double StartX, double StartY, double EndX, double EndY) {
  return Trap(
      [&]() -> int32_t {
        Painter().DrawLine(ToPointsX(StartX), ToPointsY(StartY), ToPointsX(EndX), ToPointsY(EndY));
        return 1;
      },
      0);
}

int32_t TTarnwick::DrawBox(double Left, double Top, double Width, double Height, int32_t DrawOptions) {
  return Trap(
      [&]() -> int32_t {
        // Left and Top are a position and take the origin into account; Width and Height are
        // lengths and are only scaled. Sending a length through ToPointsX or ToPointsY would add
        // the origin to the size.
        Painter().Rectangle(ToPointsX(Left), ToPointsY(Top), ToPointsLength(Width), ToPointsLength(Height),
                            OptionFills(DrawOptions), OptionOutlines(DrawOptions));
        return 1;
      },
      0);
}

// The second coordinate is the bottom edge, where DrawBox and DrawRoundedBox take the top. The
// angle is passed on without conversion.
int32_t TTarnwick::DrawRotatedBox(double Left, double Bottom, double Width, double Height, double Angle,
                                  int32_t DrawOptions) {
  return Trap(
      [&]() -> int32_t {
        Painter().RotatedRectangle(ToPointsX(Left), ToPointsY(Bottom), ToPointsLength(Width), ToPointsLength(Height),
                                   Angle, OptionFills(DrawOptions), OptionOutlines(DrawOptions));
        return 1;
      },
      0);
}

int32_t TTarnwick::DrawRoundedBox(double Left, double Top, double Width, double Height, double Radius,
                                  int32_t DrawOptions) {
  return Trap(
      [&]() -> int32_t {
        // The radius is a length like the width and height, so it takes the same scaling and the
        // corners keep their proportion to the box in any unit.
        Painter().RoundedRectangle(ToPointsX(Left), ToPointsY(Top), ToPointsLength(Width), ToPointsLength(Height),
                                   ToPointsLength(Radius), OptionFills(DrawOptions), OptionOutlines(DrawOptions));
        return 1;
      },
      0);
}

int32_t TTarnwick::DrawCircle(double XPos, double YPos, double Radius, int32_t DrawOptions) {
  return Trap(
      [&]() -> int32_t {
        // The position is converted per axis but the radius by the single length conversion, so
        // one radius serves both directions.
        Painter().Circle(ToPointsX(XPos), ToPointsY(YPos), ToPointsLength(Radius), OptionFills(DrawOptions),
                         OptionOutlines(DrawOptions));
        return 1;
      },
      0);
}

int32_t TTarnwick::DrawEllipse(double XPos, double YPos, double Width, double Height, int32_t DrawOptions) {
  return Trap(
      [&]() -> int32_t {
        Painter().Ellipse(ToPointsX(XPos), ToPointsY(YPos), ToPointsLength(Width), ToPointsLength(Height),
                          OptionFills(DrawOptions), OptionOutlines(DrawOptions));
        return 1;
      },
      0);
}

int32_t TTarnwick::DrawArc(double XPos, double YPos, double Radius, double StartAngle, double EndAngle, int32_t Pie,
                           int32_t DrawOptions) {
  return Trap(
      [&]() -> int32_t {
        // The limit applies to the difference, not to the angles themselves: 350 to 710 is exactly
        // 360 and passes, 0 to 361 is refused. A NaN angle makes the comparison false and is
        // refused too.
        if (!ArcSweepAllowed(StartAngle, EndAngle)) return 0;
        // The shape flags come from the arc helpers, not from OptionFills and OptionOutlines.
        // Option 0 gives an open outline, 1 a fill alone, 2 both, and 3 both with the outline
        // closed. Pie counts only when it is exactly 1; other nonzero values mean no pie.
        Painter().Arc(ToPointsX(XPos), ToPointsY(YPos), ToPointsLength(Radius), StartAngle, EndAngle, Pie == 1,
                      ArcFills(DrawOptions), ArcOutlines(DrawOptions), DrawOptions == 3);
        return 1;
      },
      0);
}

int32_t TTarnwick::DrawEllipticArc(double XPos, double YPos, double Width, double Height, double StartAngle,
                                   double EndAngle, int32_t Pie, int32_t DrawOptions) {
  return Trap(
      [&]() -> int32_t {
        // The same sweep test and option codes as DrawArc, so the two must be changed together;
        // only the single radius is replaced by a width and a height.
        if (!ArcSweepAllowed(StartAngle, EndAngle)) return 0;
        Painter().EllipticArc(ToPointsX(XPos), ToPointsY(YPos), ToPointsLength(Width), ToPointsLength(Height),
                              StartAngle, EndAngle, Pie == 1, ArcFills(DrawOptions), ArcOutlines(DrawOptions),
                              DrawOptions == 3);
        return 1;
      },
      0);
}

// ---------------------------------------------------------- line settings

int32_t TTarnwick::SetLineWidth(double LineWidth) {
  return Trap(
      [&]() -> int32_t {
        Painter().SetLineWidth(ToPointsLength(LineWidth));
        return 1;
      },
      0);
}

int32_t TTarnwick::SetLineCap(int32_t LineCap) {
  return Trap(
      [&]() -> int32_t {
        // 0, 1 and 2 are the cap styles PDF defines: butt, round and projecting square. Anything
        // else is refused before it reaches the painter, and the current cap stays.
        if (LineCap < 0 || LineCap > 2) return 0;
        Painter().SetLineCap(LineCap);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetLineJoin(int32_t LineJoin) {
  return Trap(
      [&]() -> int32_t {
        // PDF's join styles are 0 for mitre, 1 for round and 2 for bevel; other values leave the
        // current join as it is.
        if (LineJoin < 0 || LineJoin > 2) return 0;
        Painter().SetLineJoin(LineJoin);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetLineDash(double DashOn, double DashOff) {
  return Trap(
      [&]() -> int32_t {
        // Both dash values are lengths, so they follow the caller's units and ignore the origin.
        Painter().SetLineDash(ToPointsLength(DashOn), ToPointsLength(DashOff));
        return 1;
      },
      0);
}

int32_t TTarnwick::SetLineDashEx(const std::u16string& DashValues) {
  // The text goes to the painter unconverted and the painter decides whether it is usable, so the
  // result is its answer and not a plain 1. SetCustomLineDash below reads and scales the values
  // itself.
  return Trap([&]() -> int32_t { return Painter().SetLineDashEx(folio::WideToAnsiLossy(DashValues)) ? 1 : 0; }, 0);
}

int32_t TTarnwick::SetCustomLineDash(const std::u16string& DashPattern, double DashPhase) {
  return Trap(
      [&]() -> int32_t {
        const std::string pattern = folio::WideToAnsiLossy(DashPattern);
        // The numbers are written out as text here, so they take the painter's own precision
        // setting.
        const int32_t precision = Painter().PDFPrecNum;
        std::string values;
        size_t at = 0;
        while (at < pattern.size()) {
          // Reading ends at the first value that is no positive number.
          double value = 0;
          // Stopping is not failing: what was read before the bad value is kept. "3,2,x,5" gives 3
          // and 2, and the 5 is never looked at.
          if (!TryReadPDFNumber(NextDashValue(pattern, at), value) || value <= 0) break;
          values.append(FloatToStrPrecRef(ToPointsLength(value), precision)).push_back(' ');
        }
        // An empty pattern, or one whose first value is unusable, leaves the current dash alone.
        if (values.empty()) return 0;
        std::string dash("[ ");
        // Builds the operands of PDF's dash operator, the array and then the phase. If the units
        // are points, "3,2" with phase 0 becomes "[ 3 2 ] 0". Each value brings its own trailing
        // space, which is why the bracket follows directly.
        dash.append(values).append("] ").append(FloatToStrPrecRef(ToPointsLength(DashPhase), precision));
        Painter().SetCustomLineDash(dash);
        return 1;
      },
      0);
}

// ---------------------------------------------------------------- colours

int32_t TTarnwick::SetFillColor(double Red, double Green, double Blue) {
  return Trap(
      [&]() -> int32_t {
        Painter().SetFillColor(Red, Green, Blue);
        // Set after the painter call, so if that throws the flag keeps its old value.
        FSelDoc->FillSet = true;
        return 1;
      },
      0);
}

int32_t TTarnwick::SetFillColorCMYK(double C, double M, double Y, double K) {
  return Trap(
      [&]() -> int32_t {
        // The refusal comes first, so a refused call changes neither the flag nor the painter's
        // colour.
        if (RefusedInPDFAMode()) return 0;
        FSelDoc->FillSet = true;
        Painter().SetFillColor(C, M, Y, K);
        return 1;
      },
      0);
}

// Line colour leaves the document's FillSet flag alone; only the RGB and CMYK fill setters here
// raise it.
int32_t TTarnwick::SetLineColor(double Red, double Green, double Blue) {
  return Trap(
      [&]() -> int32_t {
        Painter().SetLineColor(Red, Green, Blue);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetLineColorCMYK(double C, double M, double Y, double K) {
  return Trap(
      [&]() -> int32_t {
        Painter().SetLineColor(C, M, Y, K);
        return 1;
      },
      0);
}

// A name the code page cannot hold is refused: the colour could never be
// found again by it, and its ink would carry another name.
int32_t TTarnwick::AddSeparationColor(const std::u16string& ColorName, double C, double M, double Y, double K,
                                      int32_t /*Options*/) {
  return Trap(
      [&]() -> int32_t {
        if (RefusedInPDFAMode()) return 0;
        const std::optional<std::string> name = folio::WideToAnsiExact(ColorName);
        if (!name) return 0;
        // Only defines the colour in the document. Nothing is painted with it until one of the Sep
        // setters looks it up by name.
        return Trap([&] { return FSelDoc->AddSeparationColor(*name, C, M, Y, K) ? 1 : 0; }, 0);
      },
      0);
}

// The common first half of the five Sep setters: finds the colour, makes it usable on the page and
// gives back the resource name the painter needs. CSName is written only on success, so callers
// must test the result before using it.
bool TTarnwick::SeparationForDrawing(const std::u16string& ColorName, std::string& CSName) {
  if (RefusedInPDFAMode()) return false;
  const TPDFSeparationColor color = FSelDoc->FindSeparation(folio::WideToAnsiLossy(ColorName));
  // The lookup uses a lossy name, so a character outside the code page could turn a request into
  // the name of some other colour. Converting the found name back and comparing it with the
  // request catches that. An empty CS means there is no colour space to paint with.
  if (!color.CS || folio::AnsiToWide(color.ColorName) != ColorName) return false;
  // The page must list the colour space in its resources before content can refer to it by name,
  // so this comes before any painter call.
  Tree().UseColorSpace(color.CSName, color.CS);
  CSName = color.CSName;
  return true;
}

// Here and in the four setters below, the overload taking a name and a single tint selects the
// separation colour; the RGB and CMYK calls use the overloads with three and four numbers.
int32_t TTarnwick::SetFillColorSep(const std::u16string& ColorName, double Tint) {
  return Trap(
      [&]() -> int32_t {
        std::string cs;
        if (!SeparationForDrawing(ColorName, cs)) return 0;
        Painter().SetFillColor(cs, Tint);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetLineColorSep(const std::u16string& ColorName, double Tint) {
  return Trap(
      [&]() -> int32_t {
        std::string cs;
        if (!SeparationForDrawing(ColorName, cs)) return 0;
        Painter().SetLineColor(cs, Tint);
        return 1;
      },
      0);
}

// Text, highlight and underline colours are separate painter settings, so setting one of them
// through its Sep method does not set the others.
int32_t TTarnwick::SetTextColorSep(const std::u16string& ColorName, double Tint) {
  return Trap(
      [&]() -> int32_t {
        std::string cs;
        if (!SeparationForDrawing(ColorName, cs)) return 0;
        Painter().SetTextColor(cs, Tint);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextHighlightColorSep(const std::u16string& ColorName, double Tint) {
  return Trap(
      [&]() -> int32_t {
        std::string cs;
        if (!SeparationForDrawing(ColorName, cs)) return 0;
        Painter().SetHighlightColor(cs, Tint);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextUnderlineColorSep(const std::u16string& ColorName, double Tint) {
  return Trap(
      [&]() -> int32_t {
        std::string cs;
        if (!SeparationForDrawing(ColorName, cs)) return 0;
        Painter().SetUnderlineColor(cs, Tint);
        return 1;
      },
      0);
}

// ------------------------------------------------------ shaders, patterns

int32_t TTarnwick::NewRGBAxialShader(const std::u16string& ShaderName, double StartX, double StartY, double StartRed,
                                     double StartGreen, double StartBlue, double EndX, double EndY, double EndRed,
                                     double EndGreen, double EndBlue, int32_t Extend) {
  return Trap(
      [&] {
        // The start and end points are positions and are converted; the colour parts go through as
        // given. Units and origin are therefore applied when the shader is made, not when it is
        // later used. Extend counts only when it is 1.
        const TPDFRGBAxialShader* shader = FSelDoc->NewRGBAxialShader(
            folio::WideToAnsiLossy(ShaderName), ToPointsX(StartX), ToPointsY(StartY), StartRed, StartGreen, StartBlue,
            ToPointsX(EndX), ToPointsY(EndY), EndRed, EndGreen, EndBlue, Extend == 1);
        return shader ? 1 : 0;
      },
      0);
}

// Does for shaders what SeparationForDrawing does for colours: it writes CSName only when it
// returns true, and fails when the name is unknown or the shader has no object.
bool TTarnwick::ShaderForDrawing(const std::u16string& ShaderName, std::string& CSName) {
  const TPDFShader* shader = FSelDoc->FindShader(folio::WideToAnsiLossy(ShaderName));
  if (!shader || !shader->CS) return false;
  // A shader used as paint is a pattern in PDF, so it goes into the page's pattern resources, and
  // must be there before the painter writes its name.
  Tree().UsePattern(shader->CSName, shader->CS);
  CSName = shader->CSName;
  return true;
}

int32_t TTarnwick::SetFillShader(const std::u16string& ShaderName) {
  return Trap(
      [&]() -> int32_t {
        std::string cs;
        if (!ShaderForDrawing(ShaderName, cs)) return 0;
        Painter().SetFillShader(cs);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetLineShader(const std::u16string& ShaderName) {
  return Trap(
      [&]() -> int32_t {
        std::string cs;
        if (!ShaderForDrawing(ShaderName, cs)) return 0;
        Painter().SetLineShader(cs);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextShader(const std::u16string& ShaderName) {
  return Trap(
      [&]() -> int32_t {
        // Tested before the lookup, so a refused call does not add the shader to the page's
        // resources.
        if (RefusedInPDFAMode()) return 0;
        std::string cs;
        if (!ShaderForDrawing(ShaderName, cs)) return 0;
        Painter().SetTextShader(cs);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetFillTilingPattern(const std::u16string& PatternName) {
  return Trap(
      [&]() -> int32_t {
        const TPDFTilingPattern* pattern = FSelDoc->FindTilingPattern(folio::WideToAnsiLossy(PatternName));
        // A name taken by a pattern that could not be made paints nothing.
        if (!pattern || !pattern->CS) return 0;
        // Registered under the same name the painter writes on the next line; without the entry
        // the page content would name a pattern it does not have.
        Tree().UsePattern(pattern->CSName, pattern->CS);
        Painter().SetFillPattern(pattern->CSName);
        return 1;
      },
      0);
}

// -------------------------------------------------------- graphics states

int32_t TTarnwick::SetTransparency(int32_t Transparency) {
  // Checked outside Trap, as it touches no document state. With the range held to 0 to 100, the
  // opacity below stays in it as well: 30 is stored as 70.
  if (Transparency < 0 || Transparency > 100) return 0;
  // The state holds the opacity: 0 transparency is fully opaque.
  return Trap(
      [&] {
        FSelDoc->AddTransparency(100 - Transparency);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetBlendMode(int32_t BlendMode) {
  // Keeps the cast below within the enumeration. The bound is its bmLuminosity member, so a mode
  // added after that one would be refused until this line is changed.
  if (BlendMode < 0 || BlendMode > static_cast<int32_t>(TPDFBlendMode::bmLuminosity)) return 0;
  return Trap(
      [&] {
        FSelDoc->AddBlendMode(static_cast<TPDFBlendMode>(BlendMode));
        return 1;
      },
      0);
}

int32_t TTarnwick::SetOverprint(int32_t StrokingOverprint, int32_t OtherOverprint, int32_t OverprintMode) {
  return Trap(
      [&]() -> int32_t {
        const auto isFlag = [](int32_t Value) { return Value == 0 || Value == 1; };
        // All three values are tested before anything is added, so one bad flag refuses the whole
        // call. The mode goes on as a number because PDF's overprint mode is itself 0 or 1.
        if (!isFlag(StrokingOverprint) || !isFlag(OtherOverprint) || !isFlag(OverprintMode)) return 0;
        return Trap(
            [&] {
              FSelDoc->AddOverprint(StrokingOverprint == 1, OtherOverprint == 1, OverprintMode);
              return 1;
            },
            0);
      },
      0);
}

// Saves the painter's state only. The selected page, the selected image and other choices held by
// the facade are not part of it.
int32_t TTarnwick::SaveState() {
  return Trap(
      [&]() -> int32_t {
        Painter().SaveState();
        return 1;
      },
      0);
}

// The facade keeps no count of saved states, so pairing each LoadState with an earlier SaveState
// is up to the caller.
int32_t TTarnwick::LoadState() {
  return Trap(
      [&]() -> int32_t {
        Painter().LoadState();
        return 1;
      },
      0);
}

}  // namespace folio::pdf
