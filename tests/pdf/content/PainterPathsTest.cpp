// Paths, shapes, lines, arcs, colours and dashes: the exact lines, and the
// arcs' geometry measured on the curves written.
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include "tests/pdf/content/PainterFixtures.h"

namespace folio::pdf::test {
namespace {

// Compares the lines written for shapes, free paths, clips, arcs, colours and dashes with exact
// text, then measures arcs by parsing the curves back into points. Colour and dash setters change
// stored state and raise a flag; a later shape writes the raised lines ahead of its path and
// clears them. A fresh painter has all four of these lines pending, so most first shapes start
// with them. Path calls collect items that reach the output when the path is drawn or used as a
// clip. The geometry tests raise the precision so that rounding does not hide errors.
const TLines kAllStateLines = {"0 0 0 RG", "1 1 1 rg", "1 w", "[] 0 d"};

// First is a copy, so the shared state lines stay unchanged from row to row.
TLines Concat(TLines First, const TLines& Second) {
  First.insert(First.end(), Second.begin(), Second.end());
  return First;
}

struct TShapeCase {
  const char* Name;
  std::function<void(TPDFPainter&)> Call;
  TLines Lines;
};

class ShapeTest : public TPainterTest, public ::testing::WithParamInterface<TShapeCase> {};

TEST_P(ShapeTest, WritesItsLines) {
  const TShapeCase& shape = GetParam();
  shape.Call(P);
  EXPECT_EQ(NewLines(), shape.Lines);
  // A row may make many path calls, but they collect items silently; the one call that writes them
  // notifies once.
  EXPECT_EQ(Notifications, shape.Lines.empty() ? 0 : 1);
}

// Rectangles take the top edge: 100 - 20 gives y 80. Curves put their control points at 0.5523 of
// the radius: for radius 50 that is 27.6142, hence 72.3858 and 127.6142 around 100. RoundedRect
// limits a radius of 30 to half the width, 20, while RoundedRectangle keeps 20 on a height of 10
// and so starts at y 20, above its own top. Arc angles run clockwise from the top, so 0 degrees
// around 100 100 starts at 100 150.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapeTest,
    ::testing::Values(
        TShapeCase{"RectangleBoth", [](TPDFPainter& p) { p.Rectangle(10, 100, 50, 20, true, true); },
                   Concat(kAllStateLines, {"10 80 50 20 re", "B"})},
        TShapeCase{"RectangleNeither", [](TPDFPainter& p) { p.Rectangle(0.5, 1, 2, 3, false, false); },
                   Concat(kAllStateLines, {"0.5 -2 2 3 re", "n"})},
        TShapeCase{"Circle", [](TPDFPainter& p) { p.Circle(100, 100, 50, true, true); },
                   Concat(kAllStateLines,
                          {"50 100 m", "50 72.3858 72.3858 50 100 50 c", "127.6142 50 150 72.3858 150 100 c",
                           "150 127.6142 127.6142 150 100 150 c", "72.3858 150 50 127.6142 50 100 c", "B"})},
        TShapeCase{"CircleFillOnly", [](TPDFPainter& p) { p.Circle(0, 0, 1, true, false); },
                   {"1 1 1 rg", "-1 0 m", "-1 -0.5523 -0.5523 -1 0 -1 c", "0.5523 -1 1 -0.5523 1 0 c",
                    "1 0.5523 0.5523 1 0 1 c", "-0.5523 1 -1 0.5523 -1 0 c", "f"}},
        TShapeCase{"Ellipse", [](TPDFPainter& p) { p.Ellipse(50, 50, 40, 20, true, false); },
                   Concat(kAllStateLines,
                          {"30 50 m", "30 44.4772 38.9543 40 50 40 c", "61.0457 40 70 44.4772 70 50 c",
                           "70 55.5228 61.0457 60 50 60 c", "38.9543 60 30 55.5228 30 50 c", "f"})},
        TShapeCase{"RoundedRectClampsTheRadius",
                   [](TPDFPainter& p) { p.RoundedRect(0, 100, 40, 20, 30, 4, true, false); },
                   Concat(kAllStateLines,
                          {"0 84 m", "0 81.7909 8.9543 80 20 80 c", "20 80 l", "31.0457 80 40 81.7909 40 84 c",
                           "40 96 l", "40 98.2091 31.0457 100 20 100 c", "20 100 l", "8.9543 100 0 98.2091 0 96 c",
                           "0 84 l", "f"})},
        TShapeCase{"RoundedRectangleKeepsTheRadius",
                   [](TPDFPainter& p) { p.RoundedRectangle(0, 10, 100, 10, 20, false, true); },
                   Concat(kAllStateLines,
                          {"0 20 m", "0 8.9543 8.9543 0 20 0 c", "80 0 l", "91.0457 0 100 8.9543 100 20 c",
                           "100 -10 l", "100 1.0457 91.0457 10 80 10 c", "20 10 l", "8.9543 10 0 1.0457 0 -10 c",
                           "0 20 l", "S"})},
        TShapeCase{"RotatedRectangle", [](TPDFPainter& p) { p.RotatedRectangle(10, 20, 30, 40, 90, false, true); },
                   Concat(kAllStateLines, {"10 20 m", "-30 20 l", "-30 50 l", "10 50 l", "h", "S"})},
        TShapeCase{"DrawLine", [](TPDFPainter& p) { p.DrawLine(1, 2, 3.25, -4); },
                   {"0 0 0 RG", "1 w", "[] 0 d", "1 2 m 3.25 -4 l S"}},
        TShapeCase{"FreePathEvenOdd",
                   [](TPDFPainter& p) {
                     p.StartPath(0, 0);
                     p.AddLineToPath(10, 0);
                     p.AddCurveToPath(1, 2, 3, 4, 5, 6);
                     // Opens a second subpath within the same pending path, so one painting
                     // operator covers both.
                     p.MovePath(7, 8);
                     p.AddLineToPath(9, 9);
                     p.ClosePath();
                     p.DrawPathEvenOdd(true, true);
                   },
                   Concat(kAllStateLines, {"0 0 m", "10 0 l", "1 2 3 4 5 6 c", "7 8 m", "9 9 l", "h", "B*"})},
        TShapeCase{"StartPathDiscardsLooseItems",
                   [](TPDFPainter& p) {
                     // Items added before StartPath belong to no path: the first DrawPath writes
                     // nothing and leaves the state flags raised, and StartPath drops them. After
                     // StartPath, AbortPath adds n to the pending items, which still wait for
                     // DrawPath.
                     p.ClosePath();
                     p.AbortPath();
                     p.AddLineToPath(5, 5);
                     p.DrawPath(true, true);  // nothing pending yet
                     p.StartPath(1, 1);
                     p.AddLineToPath(2, 2);
                     p.AbortPath();
                     p.DrawPath(false, true);
                   },
                   Concat(kAllStateLines, {"1 1 m", "2 2 l", "n", "S"})},
        TShapeCase{"NothingPending", [](TPDFPainter& p) { p.DrawPath(true, true); }, {}},
        TShapeCase{"Clipping",
                   [](TPDFPainter& p) {
                     p.StartPath(0, 0);
                     p.AddLineToPath(1, 1);
                     // Clipping uses up the pending path, so the second clip has nothing to write
                     // or to notify about. It also writes no state lines, since a clip paints
                     // nothing.
                     p.SetClippingPath();
                     p.SetClippingPathEvenOdd();  // nothing pending any more
                   },
                   {"0 0 m", "1 1 l", "W n"}},
        TShapeCase{"ClippingEvenOdd",
                   [](TPDFPainter& p) {
                     p.StartPath(0, 0);
                     p.SetClippingPathEvenOdd();
                   },
                   {"0 0 m", "W* n"}},
        TShapeCase{"ArcHalfCircle", [](TPDFPainter& p) { p.Arc(100, 100, 50, 0, 180, false, false, true, false); },
                   Concat(kAllStateLines, {"100 150 m", "127.6142 150 150 127.6142 150 100 c",
                                           "150 72.3858 127.6142 50 100 50 c", "S"})},
        TShapeCase{"ArcPie", [](TPDFPainter& p) { p.Arc(0, 0, 10, 0, 90, true, true, false, false); },
                   Concat(kAllStateLines, {"0 0 m", "0 10 l", "5.5228 10 10 5.5228 10 0 c", "h", "f"})},
        TShapeCase{"ArcClosed", [](TPDFPainter& p) { p.Arc(0, 0, 10, 90, 180, false, false, false, true); },
                   Concat(kAllStateLines, {"10 0 m", "10 -5.5228 5.5228 -10 0 -10 c", "h", "n"})}),
    [](const auto& Case) { return std::string(Case.param.Name); });

struct TPaintCase {
  bool Fill;
  bool Outline;
  const char* NonZero;
  const char* EvenOdd;
};

TEST_F(TPainterTest, PaintingOperatorsFollowFillAndOutline) {
  const TPaintCase cases[] = {
      {true, false, "f", "f*"}, {false, true, "S", "S"}, {true, true, "B", "B*"}, {false, false, "n", "n"}};
  for (const TPaintCase& c : cases) {
    P.StartPath(0, 0);
    // A single starting point is enough for a pending path. Looking at the last line alone skips
    // the state lines, which just the first pass writes.
    P.DrawPath(c.Fill, c.Outline);
    EXPECT_EQ(NewLines().back(), c.NonZero);
    P.StartPath(0, 0);
    P.DrawPathEvenOdd(c.Fill, c.Outline);
    EXPECT_EQ(NewLines().back(), c.EvenOdd);
    P.Rectangle(0, 0, 1, 1, c.Fill, c.Outline);
    EXPECT_EQ(NewLines().back(), c.NonZero);
  }
}

TEST_F(TPainterTest, ShapesWriteOnlyRaisedStateLines) {
  P.Rectangle(10, 100, 50, 20, true, true);
  Skip();
  P.Rectangle(10, 100, 50, 20, true, true);
  EXPECT_EQ(NewLines(), (TLines{"10 80 50 20 re", "B"}));
  // The rounded shapes write the colours and the line style every time.
  P.RoundedRect(0, 2, 2, 2, 0, 0, true, false);
  const TLines rounded = NewLines();
  // The earlier rectangles cleared every flag, yet both colours and the width return here. The
  // dash does not: it appears once SetLineDash has raised it, as the fourth line of the next
  // shape.
  EXPECT_EQ(TLines(rounded.begin(), rounded.begin() + 4), (TLines{"0 0 0 RG", "1 1 1 rg", "1 w", "0 0 m"}));
  P.SetLineDash(2, 2);
  P.RoundedRectangle(0, 2, 2, 2, 0, true, false);
  EXPECT_EQ(NewLines().at(3), "[ 2 2 ] 0 d");
  P.Ellipse(0, 0, 2, 2, true, false);
  EXPECT_EQ(NewLines().at(0), "-1 0 m");
}

TEST_F(TPainterTest, OutlinedCircleLeavesTheFillColourPending) {
  P.SetFillColor(1, 0, 0);
  P.Circle(0, 0, 10, false, true);
  const TLines circle = NewLines();
  // A circle writes only the state its painting needs, so without a fill the red stays pending and
  // the rectangle below writes it.
  EXPECT_EQ(TLines(circle.begin(), circle.begin() + 4), (TLines{"0 0 0 RG", "1 w", "[] 0 d", "-10 0 m"}));
  P.Rectangle(0, 1, 1, 1, true, false);
  EXPECT_EQ(NewLines(), (TLines{"1 0 0 rg", "0 0 1 1 re", "f"}));
}

TEST_F(TPainterTest, LineAndClipLeaveOtherFlagsAlone) {
  P.SetFillColor(0, 0, 1);
  // A line needs the line colour, width and dash but no fill; the clip after it needs none of
  // them. The blue fill is therefore the one line left for the rectangle.
  P.DrawLine(0, 0, 1, 1);
  P.StartPath(0, 0);
  P.SetClippingPath();
  Skip();
  P.Rectangle(0, 1, 1, 1, true, true);
  EXPECT_EQ(NewLines(), (TLines{"0 0 1 rg", "0 0 1 1 re", "B"}));
  // After painting nothing is pending: the colour set before stays in force.
  P.DrawPath(true, true);
  P.Rectangle(0, 1, 1, 1, true, true);
  EXPECT_EQ(NewLines(), (TLines{"0 0 1 1 re", "B"}));
}

// Every row gives all three state lines, so a setter that also disturbs another one is caught.
struct TColorCase {
  const char* Name;
  std::function<void(TPDFPainter&)> Call;
  const char* Fill;
  const char* Line;
  const char* Dash;
};

class ColorSetterTest : public TPainterTest, public ::testing::WithParamInterface<TColorCase> {};

TEST_P(ColorSetterTest, BuildsTheStateLineWithoutWriting) {
  const TColorCase& c = GetParam();
  c.Call(P);
  EXPECT_EQ(P.FillColor(), c.Fill);
  EXPECT_EQ(P.LineColor(), c.Line);
  EXPECT_EQ(P.LineDash(), c.Dash);
  // Setters only store their line; output and notification wait for a shape.
  EXPECT_EQ(P.Source(), "");
  EXPECT_EQ(Notifications, 0);
}

// RGB and CMYK parts are limited to 0..1, so 1.5 becomes 1 and -3 becomes 0, but a separation tint
// of 2 passes through. A dash length of 0.05 or NaN is refused and leaves the solid line in place.
INSTANTIATE_TEST_SUITE_P(
    Setters, ColorSetterTest,
    ::testing::Values(
        TColorCase{"FillClamped", [](TPDFPainter& p) { p.SetFillColor(1.5, -0.2, 0.5); }, "1 0 0.5 rg", "0 0 0 RG",
                   "[] 0 d"},
        TColorCase{"FillCMYK", [](TPDFPainter& p) { p.SetFillColor(0, 0.25, 1, -3); }, "0 0.25 1 0 k", "0 0 0 RG",
                   "[] 0 d"},
        TColorCase{"FillText", [](TPDFPainter& p) { p.SetFillColor(std::string_view("0.5 g")); }, "0.5 g", "0 0 0 RG",
                   "[] 0 d"},
        TColorCase{"FillSeparationUnclamped", [](TPDFPainter& p) { p.SetFillColor("TarnwickCS01", 2); },
                   "/TarnwickCS01 cs 2 scn", "0 0 0 RG", "[] 0 d"},
        TColorCase{"LineRGB", [](TPDFPainter& p) { p.SetLineColor(0.1, 0.2, 0.3); }, "1 1 1 rg", "0.1 0.2 0.3 RG",
                   "[] 0 d"},
        TColorCase{"LineCMYK", [](TPDFPainter& p) { p.SetLineColor(1, 1, 0, 0); }, "1 1 1 rg", "1 1 0 0 K", "[] 0 d"},
        TColorCase{"LineText", [](TPDFPainter& p) { p.SetLineColor(std::string_view("0 G")); }, "1 1 1 rg", "0 G",
                   "[] 0 d"},
        TColorCase{"LineSeparation", [](TPDFPainter& p) { p.SetLineColor("Spot", 0.3); }, "1 1 1 rg",
                   "/Spot CS 0.3 SCN", "[] 0 d"},
        TColorCase{"DashTooShort", [](TPDFPainter& p) { p.SetLineDash(0.05, 3); }, "1 1 1 rg", "0 0 0 RG", "[] 0 d"},
        TColorCase{"DashNaN", [](TPDFPainter& p) { p.SetLineDash(std::numeric_limits<double>::quiet_NaN(), 3); },
                   "1 1 1 rg", "0 0 0 RG", "[] 0 d"},
        TColorCase{"Dash", [](TPDFPainter& p) { p.SetLineDash(3, 2); }, "1 1 1 rg", "0 0 0 RG", "[ 3 2 ] 0 d"},
        TColorCase{"DashTakesTheCustomUnderlineDash",
                   [](TPDFPainter& p) {
                     p.SetUnderlineCustomDash("1 1", 0);
                     p.SetLineDash(3, 2);
                   },
                   "1 1 1 rg", "0 0 0 RG", "[ 1 1 ] 0 d"},
        TColorCase{"DashText", [](TPDFPainter& p) { p.SetLineDash(std::string_view("[ 5 ] 1 d")); }, "1 1 1 rg",
                   "0 0 0 RG", "[ 5 ] 1 d"},
        TColorCase{"CustomDash", [](TPDFPainter& p) { p.SetCustomLineDash("[ 2 1 ] 0.5"); }, "1 1 1 rg", "0 0 0 RG",
                   "[ 2 1 ] 0.5 d"},
        TColorCase{"FillShader", [](TPDFPainter& p) { p.SetFillShader("TarnwickShader01"); },
                   "/Pattern cs /TarnwickShader01 scn", "0 0 0 RG", "[] 0 d"},
        TColorCase{"LineShader", [](TPDFPainter& p) { p.SetLineShader("Sh"); }, "1 1 1 rg", "/Pattern CS /Sh SCN",
                   "[] 0 d"},
        TColorCase{"FillPattern", [](TPDFPainter& p) { p.SetFillPattern("TarnwickTilingPattern01"); },
                   "/Pattern cs /TarnwickTilingPattern01 scn", "0 0 0 RG", "[] 0 d"}),
    [](const auto& Case) { return std::string(Case.param.Name); });

// The fields are views, not C strings, so that a row can hold a NUL byte inside its text.
struct TDashExCase {
  std::string_view Values;
  bool Accepted;
  std::string_view Dash;  // the dash line afterwards, starting from "[ 9 ] 0 d"
};

TEST_F(TPainterTest, SetLineDashExTakesOnlyLengthLists) {
  // An accepted list is copied between the brackets with its white space intact, be it a line
  // feed, tab, form feed or NUL. A single zero is allowed, but a list of zeros alone is refused,
  // as are negative lengths, brackets, comments and malformed numbers. Empty text gives the solid
  // line. The NUL rows pass explicit lengths, 3 and 10, because a view made from the literal alone
  // would stop at the NUL; the literal is split so that the 2 does not join the octal escape.
  const TDashExCase cases[] = {
      {"3 2", true, "[ 3 2] 0 d"},
      {"1.5 0.5 2", true, "[ 1.5 0.5 2] 0 d"},
      {"", true, "[] 0 d"},
      {"3 x", false, "[ 9 ] 0 d"},
      {"3 2 ] [ 4", false, "[ 9 ] 0 d"},
      {"3 (2)", false, "[ 9 ] 0 d"},
      {"-1 2", false, "[ 9 ] 0 d"},
      {"0 0", false, "[ 9 ] 0 d"},
      {"3 % 2", false, "[ 9 ] 0 d"},
      {"[ 1 ]", false, "[ 9 ] 0 d"},
      {"0 4", true, "[ 0 4] 0 d"},
      {"1..2", false, "[ 9 ] 0 d"},
      {"1-2", false, "[ 9 ] 0 d"},
      {"1.2.3", false, "[ 9 ] 0 d"},
      {"-", false, "[ 9 ] 0 d"},
      {"  ", true, "[   ] 0 d"},
      {"3\n2", true, "[ 3\n2] 0 d"},
      {"3\r2\f1", true, "[ 3\r2\f1] 0 d"},
      {std::string_view("3\0"
                        "2",
                        3),
       true,
       std::string_view("[ 3\0"
                        "2] 0 d",
                        10)},
      {"2\t.5", true, "[ 2\t.5] 0 d"},
      // A sign is part of a number; a damaged token is none.
      {"+3 2", true, "[ +3 2] 0 d"},
      {"3 +.5", true, "[ 3 +.5] 0 d"},
      {"+-3 2", false, "[ 9 ] 0 d"},
      {"--3", false, "[ 9 ] 0 d"},
      {"+ 2", false, "[ 9 ] 0 d"},
      {"-0 0", false, "[ 9 ] 0 d"},
  };
  for (const TDashExCase& c : cases) {
    // Restores a known dash before each row, so a refused list must leave exactly this line
    // behind.
    P.SetLineDash(std::string_view("[ 9 ] 0 d"));
    EXPECT_EQ(P.SetLineDashEx(c.Values), c.Accepted) << c.Values;
    EXPECT_EQ(P.LineDash(), c.Dash) << c.Values;
  }
}

// ----------------------------------------------------------- arc geometry

struct TPoint {
  double X;
  double Y;
};

struct TCurve {
  TPoint P0, P1, P2, P3;
  // Evaluates the cubic Bezier curve: t 0 gives P0 and t 1 gives P3, while 0.5 weighs the four
  // points 1/8, 3/8, 3/8 and 1/8.
  TPoint At(double t) const {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * P0.X + b * P1.X + c * P2.X + d * P3.X, a * P0.Y + b * P1.Y + c * P2.Y + d * P3.Y};
  }
};

// The curves of the lines, each starting where the previous item ended.
std::vector<TCurve> CurvesOf(const TLines& Lines) {
  std::vector<TCurve> curves;
  TPoint current{0, 0};
  for (const std::string& line : Lines) {
    std::istringstream in(line);
    std::vector<double> numbers;
    std::string token;
    // Operands gather until an operator arrives. For "1 2 3 4 5 6 c" six numbers are waiting, and
    // the curve runs from the current point to 5 6. Too few operands make at() throw, which fails
    // the test.
    while (in >> token) {
      if (token == "m" || token == "l") {
        current = {numbers.at(0), numbers.at(1)};
      } else if (token == "c") {
        curves.push_back(
            {current, {numbers.at(0), numbers.at(1)}, {numbers.at(2), numbers.at(3)}, {numbers.at(4), numbers.at(5)}});
        current = curves.back().P3;
      } else if (token.find_first_not_of("0123456789.-") == std::string::npos) {
        numbers.push_back(std::stod(token));
        continue;
      }
      // Any operator uses up its operands, including ones ignored here such as RG or w, so their
      // numbers cannot slip into a later curve.
      numbers.clear();
    }
  }
  return curves;
}

// Degrees clockwise from the top of the direction (DX, DY), in 0..360.
double ClockAngle(double DX, double DY) {
  // The arguments of atan2 are swapped on purpose: this measures from the Y axis towards X.
  // Direction (1, 0) gives 90; (-1, 0) gives -90, returned as 270.
  const double angle = std::atan2(DX, DY) * 57.295779513082320877;
  return angle < 0 ? angle + 360 : angle;
}

double AngleDistance(double A, double B) {
  // Takes the shorter way round: 350 and 10 differ by 340, so the result is 20. Whole turns drop
  // out, which lets a point at 90 match an end of 450.
  const double d = std::fmod(std::fabs(A - B), 360.0);
  return std::min(d, 360 - d);
}

struct TArcCase {
  double Width;  // of the ellipse; a circle when equal to Height
  double Height;
  // An End below Start turns counter-clockwise; angles may be negative or pass 360.
  double Start;
  double End;
};

class ArcGeometryTest : public TPainterTest, public ::testing::WithParamInterface<TArcCase> {};

// Every piece of the arc lies on the ellipse (within the error of a cubic
// quarter circle), the pieces join, and the arc runs from the start
// direction to the end direction through at most 90 degrees per piece.
TEST_P(ArcGeometryTest, PiecesFollowTheEllipse) {
  const TArcCase& c = GetParam();
  // Four decimals would be too coarse: an error of 0.00005 at radius 50 is about 5.7e-5 degrees,
  // more than the 1e-5 allowed below.
  P.PDFPrecNum = 8;
  const double cx = 200, cy = 300, a = c.Width / 2, b = c.Height / 2;
  // Arc takes a radius, EllipticArc the full width and height.
  if (c.Width == c.Height) {
    P.Arc(cx, cy, a, c.Start, c.End, false, false, true, false);
  } else {
    P.EllipticArc(cx, cy, c.Width, c.Height, c.Start, c.End, false, false, true, false);
  }
  const TLines lines = NewLines();
  const std::vector<TCurve> curves = CurvesOf(lines);
  const double sweep = std::fabs(c.End - c.Start);
  ASSERT_FALSE(curves.empty());
  if (c.Width == c.Height) {
    // One piece per started quarter: a sweep of 190 needs 3. The small deduction keeps an exact
    // 180 at 2 pieces if the division lands slightly high.
    ASSERT_EQ(curves.size(), static_cast<size_t>(std::ceil(sweep / 90 - 1e-9)));
  }
  // An ellipse is a circle stretched vertically: scaled back, the curves
  // keep the quarter circle's relative error of 2.7e-4.
  for (const TCurve& curve : curves) {
    for (const double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
      const TPoint point = curve.At(t);
      EXPECT_NEAR(std::hypot((point.X - cx) / a, (point.Y - cy) / b), 1.0, 3e-4) << "t " << t;
    }
  }
  const TPoint first = curves.front().P0;
  const TPoint last = curves.back().P3;
  // Start and end are true directions from the centre, even on an ellipse. On the 120 by 40 one,
  // treating 200 as the angle of the unstretched circle would end near 227.5 degrees instead.
  EXPECT_LT(AngleDistance(ClockAngle(first.X - cx, first.Y - cy), c.Start), 1e-5);
  EXPECT_LT(AngleDistance(ClockAngle(last.X - cx, last.Y - cy), c.End), 1e-5);
  // The arc turns the right way: its midpoint lies in the middle direction.
  if (c.Width == c.Height) {
    // Each piece turns the arc's way by at most 90 degrees, with its middle
    // halfway, and the pieces add up to the sweep.
    double turned = 0;
    for (const TCurve& curve : curves) {
      const double from = ClockAngle(curve.P0.X - cx, curve.P0.Y - cy);
      double delta = ClockAngle(curve.P3.X - cx, curve.P3.Y - cy) - from;
      // Brings the difference into -180..180, so a piece crossing the top counts correctly: from
      // 350 to 80 is -270, which becomes 90.
      delta -= 360 * std::round(delta / 360);
      // A full circle drawn as one piece would show a turn of 0; counting it as 360 makes the 90
      // degree check fail.
      if (std::fabs(delta) < 1e-9) delta = c.End > c.Start ? 360 : -360;  // never for pieces of 90 or less
      EXPECT_EQ(delta > 0, c.End > c.Start);
      EXPECT_LE(std::fabs(delta), 90 + 1e-9);
      const TPoint mid = curve.At(0.5);
      EXPECT_LT(AngleDistance(ClockAngle(mid.X - cx, mid.Y - cy), from + delta / 2), 1e-5);
      turned += delta;
    }
    // The sum is signed, so a missing piece or one turning back shows up.
    EXPECT_NEAR(turned, c.End - c.Start, 1e-6);
  }
}

// The rows cover both directions, a full circle, a sweep of 1 degree, wide and tall ellipses, a
// negative start and ends beyond 360.
INSTANTIATE_TEST_SUITE_P(Arcs, ArcGeometryTest,
                         ::testing::Values(TArcCase{100, 100, 0, 180}, TArcCase{160, 160, 30, 300},
                                           TArcCase{50, 50, 0, 360}, TArcCase{80, 80, 200, 10},
                                           TArcCase{80, 80, 45, 46}, TArcCase{200, 100, 0, 90},
                                           TArcCase{200, 100, 90, 270}, TArcCase{100, 300, 270, 450},
                                           TArcCase{120, 40, -30, 200}, TArcCase{40, 120, 300, 400}));

TEST_F(TPainterTest, AddArcToPathTurnsFromTheCurrentPoint) {
  P.PDFPrecNum = 8;
  P.StartPath(150, 100);
  // The radius is the distance from the current point to the centre, 50 here, and the third
  // argument is a signed sweep. The next call turns back through the right to the top, giving two
  // pieces.
  P.AddArcToPath(100, 100, 90);  // clockwise: from the right to the bottom
  P.AddArcToPath(100, 100, -180);
  P.DrawPath(false, true);
  const std::vector<TCurve> curves = CurvesOf(NewLines());
  ASSERT_EQ(curves.size(), 3u);
  EXPECT_NEAR(curves[0].P3.X, 100, 1e-6);
  EXPECT_NEAR(curves[0].P3.Y, 50, 1e-6);
  EXPECT_NEAR(curves[1].P3.X, 150, 1e-6);
  EXPECT_NEAR(curves[1].P3.Y, 100, 1e-6);
  EXPECT_NEAR(curves[2].P3.X, 100, 1e-6);
  EXPECT_NEAR(curves[2].P3.Y, 150, 1e-6);
  // The tolerance leaves room for the cubic's own error, about 2.7e-4 * 50 = 0.0135.
  for (const TCurve& curve : curves) EXPECT_NEAR(std::hypot(curve.At(0.5).X - 100, curve.At(0.5).Y - 100), 50, 0.02);
}

TEST_F(TPainterTest, DegenerateArcsDrawNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  P.StartPath(1, 1);  // a pending path the refused arcs leave alone
  // Equal angles leave no sweep, so even the pie lines and the closing are left out.
  P.Arc(0, 0, 10, 30, 30, true, true, true, true);
  P.Arc(0, 0, 0, 0, 90, false, false, true, false);
  P.Arc(0, 0, 10, 0, nan, false, false, true, false);
  P.Arc(nan, 0, 10, 0, 90, false, false, true, false);
  // A sweep this large would need over ten billion quarter pieces, so it is refused like a value
  // that is not finite.
  P.Arc(0, 0, 10, 0, 1e12, false, false, true, false);
  P.EllipticArc(0, 0, 0, 10, 0, 90, false, false, true, false);
  P.EllipticArc(0, 0, 10, 10, 0, -std::numeric_limits<double>::infinity(), false, false, true, false);
  P.AddArcToPath(1, 1, 90);  // the current point is the centre
  P.AddArcToPath(0, 0, nan);
  P.AddArcToPath(0, 0, 1e12);
  EXPECT_EQ(P.Source(), "");
  EXPECT_EQ(Notifications, 0);
  P.DrawPath(false, true);
  // The path still holds just its starting point, so no refused call added an item, and the state
  // flags are still raised.
  EXPECT_EQ(NewLines(), Concat(kAllStateLines, {"1 1 m", "S"}));
}

}  // namespace
}  // namespace folio::pdf::test
