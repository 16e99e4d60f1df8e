// Cells, fitting, units and the watermark, password and strength rules of
// page composition.
#include <gtest/gtest.h>

#include "app/PageComposition.h"

using namespace folio::app;

namespace {

// Table-driven checks of the arithmetic and rules that turn a ConversionSettings into a composed
// page. Each test fills a settings object, passes it to a page composition function and compares
// the result with values worked out by hand. No picture is decoded and no PDF written, so a
// failure here points at the calculation itself. The tests share no state; this helper only
// supplies an A4 page in inches with a chosen grid and spacing.
ConversionSettings A4Inches(int Rows = 1, int Columns = 1, int Around = 0) {
  ConversionSettings s;
  s.PageUnit = uiInch;
  s.PageWidth = 8.27;
  s.PageHeight = 11.69;
  s.Rows = Rows;
  s.Columns = Columns;
  s.AroundSpace = Around;
  return s;
}

}  // namespace

TEST(PageComposition, FitTable) {
  struct TCase {
    int W, H;
    double MaxW, MaxH;
    bool AutoFit;
    double Scale;
    int NewW, NewH;
    // True whenever AutoFit is off, even at a scale of 100 that leaves 801 x 601 as it was; with
    // AutoFit it is true only if the size changes.
    bool Resample;
    int Quality;
  };
  // Fitted sizes are cut to whole pixels, not rounded: 2000 x 1800 into 1000 x 500 takes the
  // factor 500 / 1800, and the width of 555.56 becomes 555. Rounding up could push a picture past
  // its cell.
  const TCase cases[] = {
      {2000, 1000, 700, 500, true, 100, 700, 350, true, 100},
      {1000, 2000, 700, 500, true, 100, 250, 500, true, 100},
      {400, 600, 500, 500, true, 100, 333, 500, true, 100},
      {300, 200, 700, 500, true, 100, 300, 200, false, 100},
      {700, 500, 700, 500, true, 100, 700, 500, false, 100},
      {1000, 1000, 700, 500, true, 100, 500, 500, true, 100},
      // Wider than high but too high only: one factor keeps it inside.
      {600, 550, 700, 500, true, 100, 545, 500, true, 100},
      // The longer side fitted, the shorter one still too large.
      {2000, 1800, 1000, 500, true, 100, 555, 500, true, 100},
      {2000, 1000, 196.96, 361.12, true, 100, 196, 98, true, 100},
      {801, 601, 100, 100, false, 50, 400, 300, true, 90},
      {801, 601, 100, 100, false, 100, 801, 601, true, 90},
      // No room at all, or a scale of 0: one pixel is the least.
      {500, 500, -40, -40, true, 100, 1, 1, true, 100},
      {801, 601, 100, 100, false, 0, 1, 1, true, 90},
  };
  for (const TCase& c : cases) {
    ConversionSettings s;
    s.AutoFit = c.AutoFit;
    s.Scale = c.Scale;
    const TFit fit = FitImage(c.W, c.H, c.MaxW, c.MaxH, s);
    EXPECT_EQ(fit.Width, c.NewW) << c.W << "x" << c.H << " into " << c.MaxW << "x" << c.MaxH;
    EXPECT_EQ(fit.Height, c.NewH) << c.W << "x" << c.H << " into " << c.MaxW << "x" << c.MaxH;
    EXPECT_EQ(fit.Resample, c.Resample);
    EXPECT_EQ(fit.Quality, c.Quality);
    // The row with a box of -40 yields one pixel, which is more than the box, so the bound can't
    // hold there. Without AutoFit the box doesn't limit the size at all.
    if (c.AutoFit && c.MaxW > 0) {
      EXPECT_LE(fit.Width, c.MaxW);
      EXPECT_LE(fit.Height, c.MaxH);
    }
  }
}

TEST(PageComposition, CellsOfA4With100PixelsAround) {
  // The space is taken from both sides of a cell: 396.96 - 2 * 100 leaves 196.96.
  const std::vector<TCell> cells = LayoutCells(A4Inches(2, 2, 100));
  ASSERT_EQ(cells.size(), 4u);
  // 793.92 x 1122.24 pixels in cells of 396.96 x 561.12.
  EXPECT_NEAR(cells[0].MaxWidth, 196.96, 1e-9);
  EXPECT_NEAR(cells[0].MaxHeight, 361.12, 1e-9);
  // Cells run left to right, then down. The second column starts at 396.96 + 100 and the second
  // row at 561.12 + 100.
  const std::pair<double, double> corners[] = {{100, 100}, {496.96, 100}, {100, 661.12}, {496.96, 661.12}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(cells[i].Left, corners[i].first, 1e-9) << i;
    EXPECT_NEAR(cells[i].Top, corners[i].second, 1e-9) << i;
  }
}

TEST(PageComposition, PageSizesAndUnits) {
  struct TCase {
    int Unit;
    double W, H;
    double PixelsW, PixelsH;
    double Units96;  // 96 pixels in the engine's unit
  };
  // An inch counts as 25.39 mm throughout: 209.9753 / 25.39 * 96 gives 793.92, while 25.4 would
  // give about 793.61 and fail the tolerance.
  const TCase cases[] = {
      {uiInch, 8.27, 11.69, 793.92, 1122.24, 1},
      {uiMillimeter, 209.9753, 296.8091, 793.92, 1122.24, 25.39},
      {uiCentimeter, 20.99753, 29.68091, 793.92, 1122.24, 25.39},
      {uiMillimeter, 25.39, 50.78, 96, 192, 25.39},
  };
  for (const TCase& c : cases) {
    ConversionSettings s;
    s.PageUnit = c.Unit;
    s.PageWidth = c.W;
    s.PageHeight = c.H;
    const TPixelSize page = GetPageSizePixels(s);
    EXPECT_NEAR(page.Width, c.PixelsW, 1e-9) << c.Unit;
    EXPECT_NEAR(page.Height, c.PixelsH, 1e-9) << c.Unit;
    // Centimetre pages expect the same 25.39 as millimetre pages, so the result is in millimetres
    // for both.
    EXPECT_DOUBLE_EQ(PixelsToUnits(96, c.Unit), c.Units96);
  }
}

TEST(PageComposition, WatermarkAnglesOffsetsAndText) {
  // Negative angles come back as the same direction within a full turn: -45 + 360 = 315.
  EXPECT_EQ(NormalizeAngle(-45), 315);
  EXPECT_EQ(NormalizeAngle(-90), 270);
  EXPECT_EQ(NormalizeAngle(0), 0);
  EXPECT_EQ(NormalizeAngle(90), 90);

  ConversionSettings s;
  s.OffsetLeftInch = 1;
  s.OffsetTopInch = 0.5;
  double left = 0, top = 0;
  // Naming std::pair in the first element fixes the type for the bare braces after it. Half an
  // inch becomes 12.695 for both metric units.
  for (const auto& [unit, factor] : {std::pair{uiInch, 1.0}, {uiCentimeter, 25.39}, {uiMillimeter, 25.39}}) {
    s.PageUnit = unit;
    GetWatermarkOffsets(s, left, top);
    EXPECT_DOUBLE_EQ(left, factor);
    EXPECT_DOUBLE_EQ(top, 0.5 * factor);
  }

  // Text with a character outside Windows-1252 takes the subset font.
  EXPECT_FALSE(IsDBCSText(u""));
  // The euro sign is U+20AC yet belongs to Windows-1252, so a plain test for codes above 0xFF
  // would give the wrong answer here.
  EXPECT_FALSE(IsDBCSText(u"Entwurf \u20AC \u00E9t\u00E9"));
  EXPECT_TRUE(IsDBCSText(u"\u8349\u7A3F"));
  EXPECT_TRUE(IsDBCSText(u"Draft \u0416"));
  // This character takes two UTF-16 units, a surrogate pair.
  EXPECT_TRUE(IsDBCSText(u"\U0001F600"));
}

TEST(PageComposition, Passwords) {
  struct TCase {
    bool Enabled, Open;
    std::u16string Pass, Repeat;
    bool Permission;
    std::u16string Perm, PermRepeat;
    // What ResolvePasswords returns even for refused settings: a pair that differs resolves to an
    // empty password, while a valid pair beside it keeps its value.
    std::u16string User, Owner;
    bool Refused;
  };
  const TCase cases[] = {
      {true, true, u"open", u"open", true, u"edit", u"edit", u"open", u"edit", false},
      // Compared exactly: letter case counts.
      {true, true, u"Open", u"open", false, u"", u"", u"", u"", true},
      {true, false, u"open", u"other", true, u"edit", u"Edit", u"", u"", true},
      // A password asked for but left empty protects nothing: refused.
      {true, true, u"", u"", true, u"edit", u"edit", u"", u"edit", true},
      {true, false, u"open", u"open", true, u"", u"", u"", u"", true},
      // A box not checked leaves its pair unused.
      {true, false, u"open", u"open", false, u"edit", u"edit", u"", u"", false},
      // Security off: nothing is checked.
      {false, true, u"a", u"b", true, u"c", u"d", u"", u"", false},
  };
  for (const TCase& c : cases) {
    ConversionSettings s;
    s.EnablePassword = c.Enabled;
    s.RequireOpenPassword = c.Open;
    s.OpenPassword = c.Pass;
    s.RepeatOpenPassword = c.Repeat;
    s.RequirePermissionPassword = c.Permission;
    s.PermissionPassword = c.Perm;
    s.RepeatPermissionPassword = c.PermRepeat;
    // A value from CheckPasswords means refusal; an empty optional lets the settings through.
    EXPECT_EQ(CheckPasswords(s).has_value(), c.Refused);
    // With security off only the acceptance is checked, so the User and Owner columns of that row
    // are not compared.
    if (!c.Enabled) continue;
    const TRunPasswords passwords = ResolvePasswords(s);
    EXPECT_EQ(passwords.User, c.User);
    EXPECT_EQ(passwords.Owner, c.Owner);
  }
}

TEST(PageComposition, StrengthOfTheAlgorithmButtons) {
  ConversionSettings s;
  // None gives the same strength as RC4_40, so the strength alone can't tell whether encryption is
  // wanted.
  const std::pair<TEncryptAlgorithm, TPDFEncryptStrength> cases[] = {{TEncryptAlgorithm::None, pes40bit},
                                                                     {TEncryptAlgorithm::RC4_40, pes40bit},
                                                                     {TEncryptAlgorithm::AES_128, pes128AES},
                                                                     {TEncryptAlgorithm::RC4_128, pes128RC4}};
  for (const auto& [algorithm, strength] : cases) {
    s.Algorithm = algorithm;
    EXPECT_EQ(EncryptStrengthOf(s), strength);
  }
}
