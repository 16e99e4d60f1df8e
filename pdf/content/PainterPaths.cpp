// Paths built piece by piece, lines, rectangles, circles, ellipses and arcs,
// clipping, and the fill, stroke and dash settings.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "pdf/content/Painter.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/Structure.h"
#include "pdf/core/TextStrings.h"

namespace folio::pdf {

namespace {

// Control-point distance of a Bezier quarter circle, per unit of radius.
const double kBezierQuarter = (std::sqrt(2.0) - 1) / 3 * 4;
// SetLineDash falls back to a solid line when either length is below this; 0.1 itself still
// passes.
constexpr double kMinDashLength = 0.1;
// Degrees covered by one Bezier curve at most: a sweep of 200 becomes pieces of 90, 90 and 20.
constexpr double kMaxArcPiece = 90;
// Sweeps beyond a hundred turns are refused: they would write one curve per
// quarter turn without showing anything more.
constexpr double kMaxArcSweep = 36000;

// With neither flag the result is "n", which ends the path unpainted. The even-odd rule concerns
// filling alone, so a bare outline is "S" either way.
const char* PaintOperator(bool Fill, bool Outline, bool EvenOdd) {
  if (Fill && Outline) return EvenOdd ? "B*" : "B";
  if (Fill) return EvenOdd ? "f*" : "f";
  if (Outline) return "S";
  return "n";
}

double ClampComponent(double Value) { return std::clamp(Value, 0.0, 1.0); }

bool AllFinite(std::initializer_list<double> Values) {
  return std::all_of(Values.begin(), Values.end(), [](double Value) { return std::isfinite(Value); });
}

// A sweep the arc pieces can draw: finite, not zero, not beyond the limit.
bool DrawableSweep(double Sweep) { return std::isfinite(Sweep) && Sweep != 0 && std::fabs(Sweep) <= kMaxArcSweep; }

// The angle on the circle of radius Width / 2 whose point, stretched to the
// ellipse, lies in the direction Angle (degrees clockwise from the top);
// kept in Angle's turn so that sweeps keep their size.
double EllipseCircleAngle(double Angle, double Width, double Height) {
  const double radians = Angle * kDegreesToRadians;
  // In an ellipse 200 wide and 100 high, 45 degrees gives atan2(70.7, 141.4), about 26.6. That
  // point on the circle of radius 100 is (44.7, 89.4); halving its height gives (44.7, 44.7),
  // which lies at 45 degrees again.
  const double base = std::atan2(std::sin(radians) * Height, std::cos(radians) * Width) * kRadiansToDegrees;
  // atan2 stays within half a turn of zero, so whole turns are put back: 405 gives 26.6 + 360 =
  // 386.6. Without this, a full ellipse from 0 to 360 would have a sweep of zero and not be drawn.
  return base + 360 * std::round((Angle - base) / 360);
}

}  // namespace

// ------------------------------------------------------------ colour text

std::string TPDFPainter::SeparationColor(std::string_view CS, double Tint, bool Stroking) const {
  std::string line("/");
  // No space is put before the operator: here and in the path items, the number text has to bring
  // its own separator.
  line.append(CS).append(Stroking ? " CS " : " cs ").append(NumberText(Tint)).append(Stroking ? "SCN" : "scn");
  return line;
}

// Replaces the line's text but raises no flag; the setters do that. Components are limited to 0 to
// 1, so 1.2, 0.5, -1 is written as 1, 0.5, 0.
void TPDFPainter::SetColorLine(std::string& Line, std::initializer_list<double> Components,
                               std::string_view Operator) const {
  Line.clear();
  for (double component : Components) AppendNumberText(Line, ClampComponent(component));
  Line.append(Operator);
}

// ------------------------------------------------------------- free paths

void TPDFPainter::StartPath(double StartX, double StartY) {
  // Pieces collected earlier and not yet painted or clipped are dropped. MovePath alone keeps them
  // and begins a further subpath.
  Path.clear();
  MovePath(StartX, StartY);
}

void TPDFPainter::MovePath(double StartX, double StartY) {
  Path.push_back(NumberText(StartX) + NumberText(StartY) + "m");
  // Closing, painting and clipping do nothing until this flag is up. Adding a line or a curve does
  // not raise it, so a path has to begin with a move.
  RipePath = true;
  // The current point is remembered because AddArcToPath derives its radius and start angle from
  // it.
  LastX = StartX;
  LastY = StartY;
}

void TPDFPainter::AddLineToPath(double EndX, double EndY) {
  Path.push_back(NumberText(EndX) + NumberText(EndY) + "l");
  LastX = EndX;
  LastY = EndY;
}

void TPDFPainter::AddCurveToPath(double CtAX, double CtAY, double CtBX, double CtBY, double EndX, double EndY) {
  std::string item = NumberText(CtAX);
  item.append(NumberText(CtAY)).append(NumberText(CtBX)).append(NumberText(CtBY));
  item.append(NumberText(EndX)).append(NumberText(EndY)).append("c");
  Path.push_back(std::move(item));
  LastX = EndX;
  LastY = EndY;
}

// Continues from the current point around the given centre. A positive TotalAngle runs clockwise,
// a negative one counterclockwise, and a refused arc leaves the path as it was.
void TPDFPainter::AddArcToPath(double CenterX, double CenterY, double TotalAngle) {
  const double dx = LastX - CenterX;
  const double dy = LastY - CenterY;
  const double radius = std::hypot(dx, dy);
  // A current point on the centre gives no circle to follow.
  if (!std::isfinite(radius) || radius == 0 || !DrawableSweep(TotalAngle)) return;
  // Angles count clockwise from the top, hence the sine from dx. The clamp keeps a rounding error
  // in the quotient from taking asin out of its range and yielding NaN.
  double start = std::asin(std::clamp(dx / radius, -1.0, 1.0)) * kRadiansToDegrees;
  // asin reaches the upper half of the circle only, so points below the centre are mirrored: dx 5,
  // dy -5 gives 45 first and then 135.
  if (dy < 0) start = 180 - start;
  AddArcPieces(CenterX, CenterY, radius, start, TotalAngle, 1);
}

// Takes over a saved list of path items in place of the current one; an empty list leaves nothing
// to paint or clip.
void TPDFPainter::RestorePath(std::vector<std::string> Items) {
  Path = std::move(Items);
  RipePath = !Path.empty();
}

void TPDFPainter::ClosePath() {
  if (RipePath) Path.emplace_back("h");
}

void TPDFPainter::AbortPath() {
  if (RipePath) Path.emplace_back("n");
}

void TPDFPainter::PaintPath(const char* Operator) {
  if (!RipePath) return;
  // The settings go out before the first path item, since PDF allows no colour, width or dash
  // operators between building a path and painting it.
  WriteStateLine(LineColorLine, LineColorChanged);
  WriteStateLine(FillColorLine, FillColorChanged);
  WriteStateLine(LineWidthLine, LineWidthChanged);
  WriteStateLine(LineDashLine, LineDashChanged);
  for (const std::string& item : Path) WriteContent(item);
  WriteContent(Operator);
  Path.clear();
  Changed();
  RipePath = false;
  // The fill colour line above may have replaced the colour that text last set.
  FontColorChanged = true;
}

void TPDFPainter::DrawPath(bool Fill, bool Outline) { PaintPath(PaintOperator(Fill, Outline, false)); }

void TPDFPainter::DrawPathEvenOdd(bool Fill, bool Outline) { PaintPath(PaintOperator(Fill, Outline, true)); }

// Writes no colour or line settings, as clipping paints nothing. The new clip is intersected with
// the current one and lasts until the graphics state is restored.
void TPDFPainter::ClipPath(const char* Operator) {
  if (!RipePath) return;
  for (const std::string& item : Path) WriteContent(item);
  WriteContent(Operator);
  Path.clear();
  Changed();
  RipePath = false;
}

// "W" only marks the path; the "n" after it ends the path and puts the clip into effect without
// painting.
void TPDFPainter::SetClippingPath() { ClipPath("W n"); }

void TPDFPainter::SetClippingPathEvenOdd() { ClipPath("W* n"); }

// ------------------------------------------------------------------- arcs

void TPDFPainter::AddArcPiece(double CX, double CY, double Radius, double FromAngle, double ToAngle, double YScale) {
  // Turns degrees clockwise from the top into radians counterclockwise from the x axis: 0 becomes
  // a quarter turn, 90 becomes zero.
  const double from = (90 - FromAngle) * kDegreesToRadians;
  const double to = (90 - ToAngle) * kDegreesToRadians;
  const double ax = Radius * std::cos(from);
  const double ay = Radius * std::sin(from);
  const double bx = Radius * std::cos(to);
  const double by = Radius * std::sin(to);
  // q1 is the squared radius and q2 adds the dot product of the two end vectors. Together with the
  // cross product they give the length of the control handles without further trigonometry.
  const double q1 = ax * ax + ay * ay;
  const double q2 = q1 + ax * bx + ay * by;
  // Its sign carries the direction. From 0 to 90 degrees at radius 1 the ends are (0, 1) and (1,
  // 0), cross is -1 and k2 about -0.552, which puts the control points at (0.552, 1) and (1,
  // 0.552).
  const double cross = ax * by - ay * bx;
  // A piece too short to turn is a straight segment.
  const double k2 = cross == 0 ? 0 : 4 * (std::sqrt(2 * q1 * q2) - q2) / (3 * cross);
  // YScale multiplies only the offsets from CY, so an ellipse is flattened about its own centre
  // and does not move.
  AddCurveToPath(CX + ax - k2 * ay, CY + (ay + k2 * ax) * YScale, CX + bx + k2 * by, CY + (by - k2 * bx) * YScale,
                 CX + bx, CY + by * YScale);
}

// Adds curves only, so the current point must already be the start of the arc. A NaN or infinite
// sweep would never count down to zero; the callers therefore check it with DrawableSweep first.
void TPDFPainter::AddArcPieces(double CX, double CY, double Radius, double FromAngle, double Sweep, double YScale) {
  double remaining = Sweep;
  double angle = FromAngle;
  // The last piece takes exactly the rest, so the loop ends at zero.
  while (remaining != 0) {
    // Clamping on both sides keeps the direction: -120 is drawn as -90 and then -30.
    const double piece = std::clamp(remaining, -kMaxArcPiece, kMaxArcPiece);
    AddArcPiece(CX, CY, Radius, angle, angle + piece, YScale);
    angle += piece;
    remaining -= piece;
  }
}

void TPDFPainter::DrawArc(double XPos, double YPos, double Radius, double StartAngle, double EndAngle, double YScale,
                          bool Pie, bool Fill, bool Outline, bool Close) {
  // The sweep is signed and not normalised: from 350 to 10 it is -340, a long counterclockwise
  // arc, not 20 degrees clockwise.
  const double sweep = EndAngle - StartAngle;
  // EndAngle needs no test of its own, because a value that is not finite makes the sweep so too.
  if (!AllFinite({XPos, YPos, Radius, StartAngle, YScale}) || Radius == 0 || !DrawableSweep(sweep)) return;
  const double start = (90 - StartAngle) * kDegreesToRadians;
  const double startX = XPos + Radius * std::cos(start);
  const double startY = YPos + Radius * std::sin(start) * YScale;
  if (Pie) {
    // A pie starts at the centre and runs out to the rim; closing it later draws the second
    // radius. Without Pie, Close joins the two ends of the arc by a chord.
    StartPath(XPos, YPos);
    AddLineToPath(startX, startY);
  } else {
    StartPath(startX, startY);
  }
  AddArcPieces(XPos, YPos, Radius, StartAngle, sweep, YScale);
  if (Pie || Close) ClosePath();
  DrawPath(Fill, Outline);
  FontColorChanged = true;
}

void TPDFPainter::Arc(double XPos, double YPos, double Radius, double StartAngle, double EndAngle, bool Pie, bool Fill,
                      bool Outline, bool Close) {
  DrawArc(XPos, YPos, Radius, StartAngle, EndAngle, 1, Pie, Fill, Outline, Close);
}

void TPDFPainter::EllipticArc(double XPos, double YPos, double Width, double Height, double StartAngle, double EndAngle,
                              bool Pie, bool Fill, bool Outline, bool Close) {
  // An ellipse without width has no circle to stretch.
  if (Width == 0 || !AllFinite({Width, Height, StartAngle, EndAngle})) return;
  // The ellipse is drawn as a circle of half the width, flattened by Height / Width: 200 by 100
  // becomes radius 100 with a vertical scale of 0.5. Both angles are first moved to that circle.
  DrawArc(XPos, YPos, Width / 2, EllipseCircleAngle(StartAngle, Width, Height),
          EllipseCircleAngle(EndAngle, Width, Height), Height / Width, Pie, Fill, Outline, Close);
}

// ----------------------------------------------------------------- shapes

void TPDFPainter::DrawLine(double StartX, double StartY, double EndX, double EndY) {
  // The fill colour is neither needed nor written for a stroke, so the text colour's flag can stay
  // as it is. A free path being collected is not touched.
  WriteStateLine(LineColorLine, LineColorChanged);
  WriteStateLine(LineWidthLine, LineWidthChanged);
  WriteStateLine(LineDashLine, LineDashChanged);
  // Written straight into the content: gradients draw thousands of these.
  WriteNumber(StartX);
  WriteNumber(StartY);
  AppendSource("m ");
  WriteNumber(EndX);
  WriteNumber(EndY);
  AppendSource("l S\n");
  Changed();
}

void TPDFPainter::Rectangle(double Left, double Top, double Width, double Height, bool Fill, bool Outline) {
  WriteStateLine(LineColorLine, LineColorChanged);
  WriteStateLine(FillColorLine, FillColorChanged);
  WriteStateLine(LineWidthLine, LineWidthChanged);
  WriteStateLine(LineDashLine, LineDashChanged);
  WriteNumber(Left);
  // "re" expects the lower left corner: a Top of 700 and a Height of 50 give 650.
  WriteNumber(Top - Height);
  WriteNumber(Width);
  WriteNumber(Height);
  AppendSource("re\n");
  WriteContent(PaintOperator(Fill, Outline, false));
  FontColorChanged = true;
  Changed();
}

// Turns counterclockwise about the lower left corner, which stays at Left, Bottom.
void TPDFPainter::RotatedRectangle(double Left, double Bottom, double Width, double Height, double Angle, bool Fill,
                                   bool Outline) {
  WriteStateLine(LineColorLine, LineColorChanged);
  WriteStateLine(FillColorLine, FillColorChanged);
  WriteStateLine(LineWidthLine, LineWidthChanged);
  WriteStateLine(LineDashLine, LineDashChanged);
  const double radians = Angle * kDegreesToRadians;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  WriteContent(NumberText(Left) + NumberText(Bottom) + "m");
  // The corners follow as upper left, upper right and lower right. At 90 degrees a 100 by 50
  // rectangle at 0, 0 goes through (-50, 0), (-50, 100) and (0, 100).
  WriteContent(NumberText(Left - s * Height) + NumberText(Bottom + c * Height) + "l");
  WriteContent(NumberText(Left - s * Height + c * Width) + NumberText(Bottom + c * Height + s * Width) + "l");
  WriteContent(NumberText(Left + c * Width) + NumberText(Bottom + s * Width) + "l");
  WriteContent("h");
  WriteContent(PaintOperator(Fill, Outline, false));
  FontColorChanged = true;
  Changed();
}

void TPDFPainter::PaintRoundedRect(double Left, double Top, double Width, double Height, double RadiusX, double RadiusY,
                                   bool Fill, bool Outline) {
  // The colour and line-style lines are written whatever their flags say,
  // and the flags stay as they are.
  WriteContent(LineColorLine);
  WriteContent(FillColorLine);
  WriteContent(LineWidthLine);
  WriteStateLine(LineDashLine, LineDashChanged);
  const double bottom = Top - Height;
  const double right = Left + Width;
  // Distance from the end of each straight edge to its control point, towards the corner: a radius
  // of 10 gives about 5.52.
  const double dx = kBezierQuarter * RadiusX;
  const double dy = kBezierQuarter * RadiusY;
  const auto point = [this](double X, double Y) { return NumberText(X) + NumberText(Y); };
  // The outline starts on the left edge just above the lower left corner and runs
  // counterclockwise, each corner curve ending where the next edge begins.
  WriteContent(point(Left, bottom + RadiusY) + "m");
  WriteContent(point(Left, bottom + RadiusY - dy) + point(Left + RadiusX - dx, bottom) + point(Left + RadiusX, bottom) +
               "c");
  WriteContent(point(right - RadiusX, bottom) + "l");
  WriteContent(point(right - RadiusX + dx, bottom) + point(right, bottom + RadiusY - dy) +
               point(right, bottom + RadiusY) + "c");
  WriteContent(point(right, Top - RadiusY) + "l");
  WriteContent(point(right, Top - RadiusY + dy) + point(right - RadiusX + dx, Top) + point(right - RadiusX, Top) + "c");
  WriteContent(point(Left + RadiusX, Top) + "l");
  WriteContent(point(Left + RadiusX - dx, Top) + point(Left, Top - RadiusY + dy) + point(Left, Top - RadiusY) + "c");
  WriteContent(point(Left, bottom + RadiusY) + "l");
  WriteContent(PaintOperator(Fill, Outline, false));
  FontColorChanged = true;
  Changed();
}

void TPDFPainter::RoundedRectangle(double Left, double Top, double Width, double Height, double Radius, bool Fill,
                                   bool Outline) {
  PaintRoundedRect(Left, Top, Width, Height, Radius, Radius, Fill, Outline);
}

void TPDFPainter::RoundedRect(double Left, double Top, double Width, double Height, double Radius1, double Radius2,
                              bool Fill, bool Outline) {
  // Each radius is capped at half its side so that neighbouring corners meet at most in the
  // middle: 80 on a width of 100 becomes 50.
  PaintRoundedRect(Left, Top, Width, Height, std::min(Radius1, Width / 2), std::min(Radius2, Height / 2), Fill,
                   Outline);
}

// Goes straight into the content, not into Path, so the caller must have written the colours and
// line settings before and must write the painting operator right after. Four quarter curves run
// counterclockwise from the leftmost point.
void TPDFPainter::WriteEllipsePath(double XPos, double YPos, double A, double B) {
  const double dx = kBezierQuarter * A;
  const double dy = kBezierQuarter * B;
  const auto point = [this](double X, double Y) { return NumberText(X) + NumberText(Y); };
  WriteContent(point(XPos - A, YPos) + "m");
  WriteContent(point(XPos - A, YPos - dy) + point(XPos - dx, YPos - B) + point(XPos, YPos - B) + "c");
  WriteContent(point(XPos + dx, YPos - B) + point(XPos + A, YPos - dy) + point(XPos + A, YPos) + "c");
  WriteContent(point(XPos + A, YPos + dy) + point(XPos + dx, YPos + B) + point(XPos, YPos + B) + "c");
  WriteContent(point(XPos - dx, YPos + B) + point(XPos - A, YPos + dy) + point(XPos - A, YPos) + "c");
}

void TPDFPainter::Circle(double XPos, double YPos, double Radius, bool Fill, bool Outline) {
  // Only what the painting uses is written: the stroke settings for an
  // outline, the fill colour for a fill.
  if (Outline) WriteStateLine(LineColorLine, LineColorChanged);
  if (Fill) WriteStateLine(FillColorLine, FillColorChanged);
  if (Outline) {
    WriteStateLine(LineWidthLine, LineWidthChanged);
    WriteStateLine(LineDashLine, LineDashChanged);
  }
  WriteEllipsePath(XPos, YPos, Radius, Radius);
  WriteContent(PaintOperator(Fill, Outline, false));
  // An outline alone writes no fill colour, so the colour set for text still holds.
  if (Fill) FontColorChanged = true;
  Changed();
}

void TPDFPainter::Ellipse(double XPos, double YPos, double Width, double Height, bool Fill, bool Outline) {
  WriteStateLine(LineColorLine, LineColorChanged);
  WriteStateLine(FillColorLine, FillColorChanged);
  WriteStateLine(LineWidthLine, LineWidthChanged);
  WriteStateLine(LineDashLine, LineDashChanged);
  // XPos and YPos are the centre, while Width and Height are full extents and are halved here.
  WriteEllipsePath(XPos, YPos, Width / 2, Height / 2);
  WriteContent(PaintOperator(Fill, Outline, false));
  FontColorChanged = true;
  Changed();
}

// ------------------------------------------------------- colours and dash

void TPDFPainter::SetFillColor(double Red, double Green, double Blue) {
  SetColorLine(FillColorLine, {Red, Green, Blue}, "rg");
  FillColorSet();
}

void TPDFPainter::SetFillColor(double C, double M, double Y, double K) {
  SetColorLine(FillColorLine, {C, M, Y, K}, "k");
  FillColorSet();
}

// The text has to be a complete colour line, operands and operator, because it is stored just as
// given.
void TPDFPainter::SetFillColor(std::string_view AFillColor) {
  FillColorLine.assign(AFillColor);
  FillColorSet();
}

void TPDFPainter::FillColorSet() {
  FillColorChanged = true;
  // The text colour is the same PDF colour: it must be written again.
  FontColorChanged = true;
}

void TPDFPainter::SetFillColor(std::string_view CS, double Tint) { SetFillColor(SeparationColor(CS, Tint, false)); }

void TPDFPainter::SetLineColor(double Red, double Green, double Blue) {
  SetColorLine(LineColorLine, {Red, Green, Blue}, "RG");
  // Stroking has a colour of its own in PDF, so the text colour's flag is left alone here.
  LineColorChanged = true;
}

void TPDFPainter::SetLineColor(double C, double M, double Y, double K) {
  SetColorLine(LineColorLine, {C, M, Y, K}, "K");
  LineColorChanged = true;
}

void TPDFPainter::SetLineColor(std::string_view ALineColor) {
  LineColorLine.assign(ALineColor);
  LineColorChanged = true;
}

void TPDFPainter::SetLineColor(std::string_view CS, double Tint) { SetLineColor(SeparationColor(CS, Tint, true)); }

// Lengths 3 and 2 give an array of those two with phase 0; if either is too short, the empty array
// makes the line solid. A custom underline dash, when set, replaces both results.
void TPDFPainter::SetLineDash(double DashOn, double DashOff) {
  // Written as "not at least" so that NaN counts as too short.
  if (!(DashOn >= kMinDashLength) || !(DashOff >= kMinDashLength)) {
    LineDashLine = "[] 0 d";
  } else {
    LineDashLine = "[ ";
    LineDashLine.append(NumberText(DashOn)).append(NumberText(DashOff)).append("] 0 d");
  }
  // Underlines drawn with a custom dash come through here.
  if (!UnderlineCustomDash.empty()) LineDashLine = UnderlineCustomDash;
  LineDashChanged = true;
}

// Stores a complete dash line, operator included, and does not look at UnderlineCustomDash.
void TPDFPainter::SetLineDash(std::string_view ALineDash) {
  LineDashLine.assign(ALineDash);
  LineDashChanged = true;
}

// No value means the text is refused, while an empty list is a valid answer for blank text. "3 2"
// gives 3 and 2.
std::optional<std::vector<double>> DashLengthsOf(std::string_view Text) {
  std::vector<double> lengths;
  bool anyLength = false;
  size_t start = 0;
  while (start < Text.size()) {
    // Any PDF white space parts the lengths, as it does inside the array.
    size_t end = start;
    while (end < Text.size() && !IsPDFWhitespace(Text[end])) ++end;
    const std::string_view token = Text.substr(start, end - start);
    // Steps over the white space that ended the token. Several in a row yield empty tokens, which
    // are skipped below.
    start = end + 1;
    if (token.empty()) continue;
    double value = 0;
    // One bad or negative token refuses the whole text, not just that length.
    if (!TryReadPDFNumber(token, value) || value < 0) return std::nullopt;
    anyLength = anyLength || value > 0;
    lengths.push_back(value);
  }
  // PDF does not allow a dash array made of zeros alone: "0 0" is refused, "0 3" is accepted.
  if (!lengths.empty() && !anyLength) return std::nullopt;
  return lengths;
}

// On false the current dash stays in force. Empty text asks for a solid line, and text of white
// space alone ends up as one too, through an empty array.
bool TPDFPainter::SetLineDashEx(std::string_view DashValues) {
  if (DashValues.empty()) {
    SetLineDash("[] 0 d");
    return true;
  }
  // The text goes into the content stream as it is, so anything a lenient
  // reading would accept ("1..2", "+-1", a comment, a bracket) is refused.
  if (!DashLengthsOf(DashValues)) return false;
  std::string line("[ ");
  line.append(DashValues).append("] 0 d");
  SetLineDash(line);
  return true;
}

// DashArray must bring its own brackets and phase: "[3 2] 0" becomes "[3 2] 0 d".
void TPDFPainter::SetCustomLineDash(std::string_view DashArray) {
  std::string line(DashArray);
  line.append(" d");
  SetLineDash(line);
}

}  // namespace folio::pdf
