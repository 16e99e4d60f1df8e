// The painter's special text layouts: text with explicit character
// advances, comb fields (one character per cell) and text along a circle.
#include <cmath>

#include "pdf/content/Font.h"
#include "pdf/content/Painter.h"
#include "pdf/content/PainterTextSupport.h"
#include "pdf/core/StringUtils.h"

namespace folio::pdf {

namespace {

// Draws text whose characters are placed one at a time. Spaced text writes its own text object and
// moves by the given advances, with highlight and underline drawn outside that object. The comb
// methods divide a box into equal cells and leave each character to the fitting methods, under a
// centre alignment that is put back afterwards. The arc methods turn widths into degrees of the
// circle and draw each character rotated at its own point, carrying the angle from one to the
// next.
constexpr double kTwoPi = 6.283185307179586477;

}  // namespace

// --------------------------------------------------------------- spaced

void TPDFPainter::DrawSpacedText(double XPos, double YPos, double AngleTenths, std::string_view Text,
                                 const std::vector<double>& Advances) {
  if (!FSelFont || !std::isfinite(AngleTenths)) return;
  // Each byte's advance; a byte beyond the array advances by nothing.
  const auto advance = [&Advances](size_t Index) { return Index < Advances.size() ? Advances[Index] : 0.0; };
  // The width covers the advance of every byte, the last included: three bytes with advances 5 and
  // 6 give 11. It serves alignment, highlight, underline and the final position.
  double w = 0;
  if (Advances.empty()) {
    w = VisibleWidth(TextWidth(Text));
  } else {
    for (size_t i = 0; i < Text.size(); ++i) w += advance(i);
  }
  double x = XPos;
  const double y = YPos;
  if (FTextAlign == TPDFAlignment::paCenter) x -= w / 2;
  if (FTextAlign == TPDFAlignment::paRight) x -= w;

  // Turned text stands in a turned text matrix; its box and underline are
  // drawn in the same turned system, inside a saved graphics state.
  const bool turned = AngleTenths != 0;
  // The angle comes in tenths of a degree, so 900 is a quarter turn.
  const double radians = AngleTenths / 10 * kDegreesToRadians;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const auto inTurnedSystem = [&](auto&& Draw) {
    if (!turned) {
      Draw(x, y);
      return;
    }
    // The new matrix puts the origin at the text's start, so Draw gets 0, 0. Q discards the
    // graphics state set inside, which is why ChangeAll comes after it.
    WriteContent("q");
    WriteContent(MatrixOperands(c, s, -s, c, x, y) + "cm");
    Draw(0.0, 0.0);
    WriteContent("Q");
    ChangeAll();
  };

  // The highlight goes out before the text, as later painting covers earlier. It must also stay
  // outside the text object, where q and cm are not allowed.
  if (FTextHighlight != TPDFHighlightStyle::hsNone) {
    std::string kept;
    BeginHighlight(kept);
    inTurnedSystem([&](double X, double Y) { DrawHighlightBox(X, Y, w); });
    EndHighlight(kept);
  }

  WriteTextModeLines();
  WriteTextStateLines(false);
  OpenTextObject();
  if (turned)
    WriteContent(MatrixOperands(c, s, -s, c, x, y) + "Tm");
  else
    WriteContent(MatrixOperands(1, 0, 0, 1, x, y) + "Tm");
  if (Advances.size() > 1 && !Text.empty()) {
    for (size_t i = 0; i < Text.size(); ++i) {
      // Td moves from the start of the previous piece, not from the text's origin, so each move is
      // just the preceding byte's advance: advances 5 and 6 write moves of 0, 5 and 6.
      WriteContent(NumberText(i == 0 ? 0 : advance(i - 1)) + "0 Td");
      WriteLiteralString(Text.substr(i, 1), "Tj");
    }
  } else {
    WriteLiteralString(Text, "Tj");
  }
  WriteContent("ET");
  FLastX = x + w;
  FLastY = y;
  LowerTextFlags();

  if (FTextUnderline != TPDFUnderlineStyle::usNone) {
    std::string keptColor, keptDash;
    double keptWidth = 0;
    BeginUnderline(1, keptColor, keptDash, keptWidth);
    inTurnedSystem([&](double X, double Y) { DrawUnderlineLines(X, Y, w); });
    EndUnderline(keptColor, keptDash, keptWidth);
  }
  Changed();
}

// ----------------------------------------------------------------- comb

void TPDFPainter::Comb(double Left, double Top, double Width, double Height, std::string_view Text, int32_t Blocks) {
  if (Blocks < 1 || !FSelFont) return;
  const TPDFAlignment kept = FTextAlign;
  // Centres the character in its cell, because FitTextBox takes its anchor from this field. The
  // old alignment has to return on both ways out.
  FTextAlign = TPDFAlignment::paCenter;
  try {
    const double cell = Width / Blocks;
    // Bytes beyond the number of cells are dropped. A Width of 200 with 8 blocks gives cells of
    // 25, the third starting at Left + 50.
    const size_t n = std::min(Text.size(), static_cast<size_t>(Blocks));
    for (size_t i = 0; i < n; ++i)
      FitTextBox(Left + cell * static_cast<double>(i), Top, cell, Height, Text.substr(i, 1), 0, "\r\n");
  } catch (...) {
    FTextAlign = kept;
    throw;
  }
  FTextAlign = kept;
}

void TPDFPainter::WideComb(double Left, double Top, double Width, double Height, std::u16string_view Text,
                           int32_t Blocks) {
  if (Blocks < 1 || !FSelFont) return;
  const TPDFAlignment kept = FTextAlign;
  FTextAlign = TPDFAlignment::paCenter;
  try {
    std::vector<std::u16string_view> characters;
    // Cells are counted in characters and not in UTF-16 units, so a surrogate pair is not torn
    // across two cells.
    ForEachCharacter(Text, [&](uint32_t, std::u16string_view Units) { characters.push_back(Units); });
    const double cell = Width / Blocks;
    const size_t n = std::min(characters.size(), static_cast<size_t>(Blocks));
    // A short text aligned right fills the last cells.
    const size_t first = kept == TPDFAlignment::paRight ? static_cast<size_t>(Blocks) - n : 0;
    for (size_t i = 0; i < n; ++i)
      FitWideTextBox(Left + cell * static_cast<double>(first + i), Top, cell, Height, characters[i], 0, u"\r\n");
  } catch (...) {
    FTextAlign = kept;
    throw;
  }
  FTextAlign = kept;
}

// ------------------------------------------------------------------ arc

namespace {

// Where one character of an arc starts and how it is turned.
struct TArcPlace {
  double X = 0;
  double Y = 0;
  // Degrees, counterclockwise, hence the minus before the clockwise A.
  double Rotation = 0;
  double Step = 0;  // the arc the character takes, degrees
};

// A is the angle (clockwise from the top) where the character's arc begins.
TArcPlace PlaceOnArc(double XPos, double YPos, double Radius, double Circumference, double A, double W, bool Reversed) {
  const double dir = Reversed ? -1 : 1;
  TArcPlace place;
  place.Step = W * 360 / Circumference * dir;
  // f is the direction from the centre to the middle of the character's arc, and g points along
  // the tangent against the writing direction. Going half of W along g gives the start, so the
  // character touches the circle at its middle. With a circumference of 360, W 10 and A 0, Step is
  // 10, f 85, g 175 and Rotation -5.
  const double f = 90 - A - place.Step / 2;
  const double g = f + 90 + (Reversed ? 180 : 0);
  const double fr = f * kDegreesToRadians;
  const double gr = g * kDegreesToRadians;
  place.X = XPos + Radius * std::cos(fr) + W * std::cos(gr) / 2;
  place.Y = YPos + Radius * std::sin(fr) + W * std::sin(gr) / 2;
  place.Rotation = -A - place.Step / 2 + (Reversed ? 180 : 0);
  return place;
}

// The start of the first character's arc for the whole text's arc T.
double ArcStart(TPDFAlignment Align, double Angle, double T) {
  // T is negative for reversed text, so the same formulas serve both directions: centred at 0, an
  // arc of 90 starts at -45 and one of -90 at 45.
  if (Align == TPDFAlignment::paRight) return Angle - T;
  if (Align == TPDFAlignment::paCenter) return Angle - T / 2;
  return Angle;
}

}  // namespace

void TPDFPainter::DrawWideTextArc(double XPos, double YPos, double Radius, double Angle, std::u16string_view Text,
                                  int32_t Options) {
  const double circumference = Radius * kTwoPi;
  // A circle of no size has no place for text.
  if (!FSelFont || circumference == 0 || !std::isfinite(circumference) || !std::isfinite(Angle)) return;
  const bool reversed = Options == 1;
  // Width over circumference gives the share of the circle in degrees. The sign must match that of
  // place.Step, or the alignment would shift the text the wrong way.
  const double total = WideTextWidth(Text) * 360 / circumference * (reversed ? -1 : 1);
  double a = ArcStart(FTextAlign, Angle, total);
  ForEachCharacter(Text, [&](uint32_t, std::u16string_view Units) {
    const TArcPlace place = PlaceOnArc(XPos, YPos, Radius, circumference, a, WideTextWidth(Units), reversed);
    DrawRotatedWideText(place.X, place.Y, place.Rotation, Units);
    a += place.Step;
  });
}

void TPDFPainter::DrawTextArc(double XPos, double YPos, double Radius, double Angle, std::string_view Text,
                              int32_t Options) {
  const double circumference = Radius * kTwoPi;
  if (!FSelFont || circumference == 0 || !std::isfinite(circumference) || !std::isfinite(Angle)) return;
  const bool reversed = Options == 1;
  const double total = TextWidth(Text) * 360 / circumference * (reversed ? -1 : 1);
  double a = ArcStart(FTextAlign, Angle, total);
  const size_t unit = CJKFont() ? 2 : 1;
  // Steps by whole codes, two bytes each when CJKFont() holds; an odd byte left at the end is not
  // drawn.
  for (size_t i = 0; i + unit <= Text.size(); i += unit) {
    const std::string_view character = Text.substr(i, unit);
    const TArcPlace place = PlaceOnArc(XPos, YPos, Radius, circumference, a, TextWidth(character), reversed);
    DrawRotatedText(place.X, place.Y, place.Rotation, character);
    a += place.Step;
  }
}

}  // namespace folio::pdf
