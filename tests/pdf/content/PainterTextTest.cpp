// The painter's single-line text: font selection, metrics, the lines one
// text writes (state lines, text objects, string escapes, kerning,
// alignment, highlight boxes, underlines, turned text), and the spaced,
// comb and arc layouts, checked line by line with a font of fixed metrics.
#include <cmath>
#include <limits>

#include "tests/pdf/content/TextFixtures.h"

namespace folio::pdf::test {
namespace {

// The lines after the first one equal to Marker (all lines when empty).
TLines LinesAfter(const TLines& Lines, const std::string& Marker) {
  // The first match wins, so a marker such as "ET" that occurs more than once cuts at its first
  // place.
  for (size_t i = 0; i < Lines.size(); ++i)
    if (Lines[i] == Marker) return TLines(Lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, Lines.end());
  // Records the failure without ending the test. The empty result then fails the caller's
  // comparison too, and the message names the marker that was not found.
  ADD_FAILURE() << "no line " << Marker;
  return {};
}

// ------------------------------------------------------- font and metrics

TEST_F(TTextPainterTest, SizesThatShowNothingSelectOnePoint) {
  // Zero, a negative size, no number and infinity all have to end at the same fallback of 1.
  for (const double size : {0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    P.SelectFont(Font, size);
    EXPECT_EQ(P.TextSize(), 1) << size;
    // The font line is written with the text, not by SelectFont, so something must be drawn before
    // the size shows in the content.
    P.DrawWideText(0, 0, u"a");
    EXPECT_NE(P.Source().find(FontLineAt("1")), std::string::npos) << size;
  }
}

// A null font makes the whole call void: the size of 30 passed with it is ignored, and font and
// size stay a matching pair.
TEST_F(TTextPainterTest, NoFontChangesNothingNotEvenTheSize) {
  P.SelectFont(nullptr, 30);
  EXPECT_EQ(P.SelFont(), Font);
  EXPECT_EQ(P.TextSize(), 10);
}

TEST_F(TTextPainterTest, SelectingResetsUnderlineWidthAndDistance) {
  P.SetUnderlineWidth(3);
  P.SetUnderlineDistance(2);
  // Selecting a font sets the underline width to a sixteenth of the size, 24 / 16 = 1.5, and the
  // distance to 0. Own underline values must therefore be set after the font, or they are lost.
  P.SelectFont(Font, 24);
  EXPECT_DOUBLE_EQ(P.UnderlineWidth(), 1.5);
  EXPECT_EQ(P.UnderlineDistance(), 0);
}

TEST_F(TTextPainterTest, MetricsFollowTheFontBoxAndSize) {
  EXPECT_DOUBLE_EQ(P.TextAscent(), 8);
  EXPECT_DOUBLE_EQ(P.TextDescent(), -2);
  EXPECT_DOUBLE_EQ(P.TextHeight(), 10);
  // Edges 2, 3 and 4 give the ascent, the height and the descent. Edges 0, 1 and 5 give 0.
  const double bounds[] = {0, 0, 8, 10, -2, 0};
  for (int32_t edge = 0; edge <= 5; ++edge) EXPECT_DOUBLE_EQ(P.TextBound(edge), bounds[edge]) << edge;
}

// Uses the plain painter fixture, where no font has been selected. Metrics, single lines, blocks,
// arcs and fitted boxes must all cope with that state, since any of them may be called first.
TEST_F(TPainterTest, EveryMetricIsZeroAndNothingIsDrawnWithoutAFont) {
  EXPECT_EQ(P.TextWidth("abc"), 0);
  EXPECT_EQ(P.WideTextWidth(u"abc"), 0);
  EXPECT_EQ(P.TextHeight(), 0);
  EXPECT_EQ(P.TextAscent(), 0);
  EXPECT_EQ(P.TextBound(2), 0);
  Skip();
  P.DrawWideText(10, 10, u"abc");
  P.DrawRotatedWideText(10, 10, 45, u"abc");
  P.DrawWrappedWideText(10, 10, 100, u"abc def", u"\r\n");
  P.DrawWideTextArc(100, 100, 50, 0, u"abc", 0);
  P.FitWideTextBox(0, 100, 50, 50, u"abc", 0, u"\r\n");
  // With no font no line can be kept, so the box reports 0.
  EXPECT_EQ(P.DrawWideTextBox(0, 100, 50, 50, u"abc", 0, u"\r\n"), 0);
  EXPECT_TRUE(NewLines().empty());
}

// Scaling is in percent, and Width is the expected advance after scaling. Name becomes the suffix
// of the test's name and must be unique.
struct TWidthCase {
  const char* Name;
  double CharSpacing;
  double WordSpacing;
  double Scaling;
  std::u16string Text;
  double Width;
};

class WideWidthTest : public TTextPainterTest, public ::testing::WithParamInterface<TWidthCase> {};

TEST_P(WideWidthTest, AddsSpacingPerCharacterAndPerBlankThenScales) {
  const TWidthCase& c = GetParam();
  P.SetTextCharSpacing(c.CharSpacing);
  P.SetTextWordSpacing(c.WordSpacing);
  P.SetTextScaling(c.Scaling);
  EXPECT_DOUBLE_EQ(P.WideTextWidth(c.Text), c.Width);
}

// The width is (characters * (5 + character spacing) + blanks * word spacing) * scaling / 100.
// "abcde" with spacing 2 gives 5 * 7 = 35, so the last character's spacing counts as well. "a b c"
// gives 25 + 2 * 3 = 31, and "ab" at half width (10 + 2) * 0.5 = 6.
INSTANTIATE_TEST_SUITE_P(Widths, WideWidthTest,
                         ::testing::Values(TWidthCase{"Plain", 0, 0, 100, u"abcd", 20},
                                           TWidthCase{"Empty", 1, 3, 100, u"", 0},
                                           TWidthCase{"CharSpacing", 2, 0, 100, u"abcde", 35},
                                           TWidthCase{"WordSpacing", 0, 3, 100, u"a b c", 31},
                                           // Word spacing moves only the code 32, never a no-break space.
                                           TWidthCase{"NoBreakSpace", 0, 3, 100, u"a\u00A0b", 15},
                                           TWidthCase{"Scaled", 1, 0, 50, u"ab", 6}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ------------------------------------------------------------- one line

TEST_F(TTextPainterTest, FirstTextWritesEveryStateLineThenTheTextObject) {
  Skip();
  P.DrawWideText(72, 720, u"Hello");
  // The state lines stand in front of BT in a fixed order. They are due here because nothing has
  // been drawn yet.
  EXPECT_EQ(NewLines(), (TLines{"0 Tr", FontLine, "0 0 0 rg", "100 Tz", "0 Ts", "0 Tw 0 Tc", "BT", "1 0 0 1 72 720 Tm",
                                "(Hello)Tj", "ET"}));
  // The last position is the end of the text, not its start: five letters of 5 points move it by
  // 25, and the baseline stays.
  EXPECT_DOUBLE_EQ(P.LastTextX(), 72 + 25);
  EXPECT_DOUBLE_EQ(P.LastTextY(), 720);
}

TEST_F(TTextPainterTest, ConsecutiveTextsShareOneTextObject) {
  // The comparison covers the whole content from its first line, so what the fixture left behind
  // is cleared and the font selected anew.
  P.Clear();
  P.SelectFont(Font, 10);
  P.DrawWideText(72, 720, u"Hello");
  P.DrawWideText(72, 700, u"World");
  // The second text goes in front of the closing ET, so the content holds one BT and one ET. This
  // works because Tm sets an absolute position and does not depend on the text before.
  EXPECT_EQ(SplitLines(P.Source()), (TLines{"0 Tr", FontLine, "0 0 0 rg", "100 Tz", "0 Ts", "0 Tw 0 Tc", "BT",
                                            "1 0 0 1 72 720 Tm", "(Hello)Tj", "1 0 0 1 72 700 Tm", "(World)Tj", "ET"}));
}

TEST_F(TTextPainterTest, AStateChangeBetweenTextsStartsANewTextObject) {
  P.Clear();
  P.SelectFont(Font, 10);
  P.DrawWideText(72, 720, u"Hello");
  // A colour set between two texts makes a state line due, and that line closes the text object
  // first. Only the changed line is written again, not the font or the spacing.
  P.SetTextColor(1, 0, 0);
  P.DrawWideText(72, 700, u"World");
  EXPECT_EQ(LinesAfter(SplitLines(P.Source()), "(Hello)Tj"),
            (TLines{"ET", "1 0 0 rg", "BT", "1 0 0 1 72 700 Tm", "(World)Tj", "ET"}));
}

TEST_F(TTextPainterTest, StringOperandEscapesDelimitersAndControls) {
  Skip();
  // The length of 19 is counted by hand and must follow any change to the literal. It mixes both
  // parentheses, the backslash, five control characters and two bytes above 127.
  P.DrawText(0, 0, std::string("a(b)c\\d\re\tf\bg\fh\ni\x80\xff", 19));
  const TLines lines = NewLines();
  ASSERT_GE(lines.size(), 2u);
  // The string stands second to last, before ET. Delimiters and controls get a backslash, while
  // the high bytes pass through as they are. An unescaped parenthesis could end the string early.
  EXPECT_EQ(lines[lines.size() - 2], std::string("(a\\(b\\)c\\\\d\\re\\tf\\bg\\fh\\ni\x80\xff)Tj"));
}

TEST_F(TTextPainterTest, TwoByteCodesAreEscapedByteByByte) {
  TPDFFont* cjk = Fonts.Doc.NewCJKFont(1);
  ASSERT_NE(cjk, nullptr);
  P.SelectFont(cjk, 10);
  Skip();
  // The explicit length is needed because the text begins with a zero byte, where a plain C string
  // would end. It holds two codes of two bytes, 00 28 and 00 61.
  P.DrawText(0, 0, std::string("\0(\0a", 4));
  const TLines lines = NewLines();
  ASSERT_GE(lines.size(), 2u);
  // The byte 28 is an opening parenthesis to a reader of the string, even as half of a code, so it
  // is escaped. The zero bytes stay unescaped.
  EXPECT_EQ(lines[lines.size() - 2], std::string("(\0\\(\0a)Tj", 9));
}

TEST_F(TTextPainterTest, WideTextIsEncodedThroughTheFont) {
  Skip();
  // The euro sign is code 128 in WinAnsi codes.
  P.DrawWideText(0, 0, u"\u20AC1");
  const TLines lines = NewLines();
  ASSERT_GE(lines.size(), 2u);
  // The literal is split because "\x801" would be read as one longer hex escape.
  EXPECT_EQ(lines[lines.size() - 2],
            "(\x80"
            "1)Tj");
}

// StartX must be a whole number, as the test casts it to int for the expected matrix. LastX is the
// end of the text, StartX plus 100.
struct TAlignCase {
  TPDFAlignment Align;
  double StartX;
  double LastX;
};

class AlignmentTest : public TTextPainterTest, public ::testing::WithParamInterface<TAlignCase> {};

TEST_P(AlignmentTest, MovesTheStartByTheVisibleWidth) {
  P.SetTextAlign(GetParam().Align);
  Skip();
  P.DrawWideText(300, 500, std::u16string(20, u'a'));  // 100 points
  const TLines lines = NewLines();
  ASSERT_GE(lines.size(), 3u);
  // Third from the end stands the text matrix, before the Tj and the ET. Centring 100 points on
  // 300 starts at 250, aligning right starts at 200.
  EXPECT_EQ(lines[lines.size() - 3], "1 0 0 1 " + std::to_string(static_cast<int>(GetParam().StartX)) + " 500 Tm");
  EXPECT_DOUBLE_EQ(P.LastTextX(), GetParam().LastX);
}

INSTANTIATE_TEST_SUITE_P(Alignments, AlignmentTest,
                         ::testing::Values(TAlignCase{TPDFAlignment::paLeft, 300, 400},
                                           TAlignCase{TPDFAlignment::paCenter, 250, 350},
                                           TAlignCase{TPDFAlignment::paRight, 200, 300},
                                           // Justification acts only on blocks of lines.
                                           TAlignCase{TPDFAlignment::paJustified, 300, 400}));

TEST_F(TTextPainterTest, KernedTextWritesRunsWithTheAmountsBetween) {
  Font->SetKernAmount(u'A', u'V', 80);
  Font->SetKernAmount(u'V', u'A', 80);
  P.SetUseKerning(true);
  // The comma operator runs its parts from left to right, so the mark is set before drawing and
  // the lines are read after it.
  const TLines lines = (Skip(), P.DrawWideText(0, 0, u"AVA"), NewLines());
  // Each amount stands before the run it moves. A positive number in a TJ array moves the next run
  // to the left, so 80 draws the V closer to the A.
  EXPECT_EQ(LinesAfter(lines, "1 0 0 1 0 0 Tm"), (TLines{"[", "(A)", "80 (V)", "80 (A)] TJ", "ET"}));
  P.SaveState();
  Skip();
  P.DrawWideText(0, 0, u"xyz");
  // Without a kerned pair the text is one run, but it still goes out as a TJ array while kerning
  // is on.
  EXPECT_EQ(LinesAfter(NewLines(), "1 0 0 1 0 0 Tm"), (TLines{"[", "(xyz)] TJ", "ET"}));
}

TEST_F(TTextPainterTest, KernedWideTextKeepsTheFontsCodes) {
  // The amount is looked up by character, while the string is written in the font's codes: the
  // euro sign must arrive as the byte 80 behind its -30.
  Font->SetKernAmount(u'A', u'\u20AC', -30);
  P.SetUseKerning(true);
  Skip();
  P.DrawWideText(0, 0, u"A\u20AC");
  EXPECT_EQ(LinesAfter(NewLines(), "1 0 0 1 0 0 Tm"), (TLines{"[", "(A)", "-30 (\x80)] TJ", "ET"}));
}

// Lines holds only the strokes. The state lines are the same for each style and are added by the
// test.
struct TUnderlineCase {
  TPDFUnderlineStyle Style;
  TLines Lines;
};

class UnderlineTest : public TTextPainterTest, public ::testing::WithParamInterface<TUnderlineCase> {};

TEST_P(UnderlineTest, DrawsItsLinesAcrossTheVisibleWidth) {
  P.SetTextUnderline(GetParam().Style);
  P.SetTextCharSpacing(2);
  Skip();
  P.DrawWideText(10, 100, u"abcde");  // 35 wide, 33 visible
  // The next text starts after the full advance of 35. The underline stops at 43, because the
  // spacing of 2 behind the last letter is not visible.
  EXPECT_DOUBLE_EQ(P.LastTextX(), 45);
  // The default width is 10 / 16 = 0.625. These state lines come after ET, as the strokes are
  // paths and must stand outside the text object.
  TLines expected = {"0 0 0 RG", "10 M 0.625 w 0 J 0 j", "[] 0 d"};
  expected.insert(expected.end(), GetParam().Lines.begin(), GetParam().Lines.end());
  EXPECT_EQ(LinesAfter(NewLines(), "ET"), expected);
}

// The baseline is 100. A single line lies 1.25 below it, an eighth of the size, and the second
// line of a pair another 1.25 lower. The strikeout runs 3 above the baseline.
INSTANTIATE_TEST_SUITE_P(Styles, UnderlineTest,
                         ::testing::Values(TUnderlineCase{TPDFUnderlineStyle::usSingle, {"10 98.75 m 43 98.75 l S"}},
                                           TUnderlineCase{TPDFUnderlineStyle::usDouble,
                                                          {"10 98.75 m 43 98.75 l S", "10 97.5 m 43 97.5 l S"}},
                                           TUnderlineCase{TPDFUnderlineStyle::usStrikeout, {"10 103 m 43 103 l S"}},
                                           // Above the ascent (8) by an eighth of the size.
                                           TUnderlineCase{TPDFUnderlineStyle::usOver, {"10 109.25 m 43 109.25 l S"}}));

TEST_F(TTextPainterTest, UnderlineTakesItsDashAsMultiplesOfItsWidthAndRestoresTheLineState) {
  P.SetTextUnderline(TPDFUnderlineStyle::usSingle);
  P.SetUnderlineWidth(2);
  P.SetUnderlineDistance(1);
  P.SetUnderlineDash(3, 1);
  P.SetLineColor(0, 0, 1);
  Skip();
  P.DrawWideText(0, 100, u"ab");
  // A dash of 3 and 1 at a width of 2 becomes 6 and 2. The distance of 1 is added to the usual
  // drop: 100 - 1.25 - 1 = 97.75. The stroke takes the text's black, not the blue set for lines.
  EXPECT_EQ(LinesAfter(NewLines(), "ET"),
            (TLines{"0 0 0 RG", "10 M 2 w 0 J 0 j", "[ 6 2 ] 0 d", "0 97.75 m 10 97.75 l S"}));
  // The line state of before comes back with its lines raised.
  P.DrawLine(0, 0, 1, 1);
  EXPECT_EQ(NewLines(), (TLines{"0 0 1 RG", "10 M 1 w 0 J 0 j", "[] 0 d", "0 0 m 1 1 l S"}));
}

TEST_F(TTextPainterTest, HighlightBoxCoversTheFontBoxHalfAPointWider) {
  P.SetTextHighlight(TPDFHighlightStyle::hsSquare);
  P.SetHighlightColor(1, 1, 0);
  P.SetTextRise(1);
  Skip();
  P.DrawWideText(10, 100, u"ab");
  const TLines lines = NewLines();
  ASSERT_GE(lines.size(), 6u);
  // The rise moves the box with the text: its bottom is 100 + 1 - 2 = 99. Its width is 10 plus
  // half a point on each side, its height the font's 10.
  EXPECT_EQ(TLines(lines.begin(), lines.begin() + 6),
            (TLines{"0 0 0 RG", "1 1 0 rg", "1 w", "[] 0 d", "9.5 99 11 10 re", "f"}));
  // The text's own colour follows, then the fill colour of before is due again.
  EXPECT_EQ(lines[8], "0 0 0 rg");
  // Filling a rectangle shows whether the highlight left its yellow behind: the painter's own fill
  // colour must be written again before the path.
  P.Rectangle(0, 10, 5, 5, true, false);
  EXPECT_EQ(NewLines().front(), "1 1 1 rg");
}

// The box reaches from 98 to 108, so its outline begins at 98 + 2.5 = 100.5 on the left edge at
// 9.5.
TEST_F(TTextPainterTest, RoundedHighlightUsesAQuarterOfTheLineHeight) {
  P.SetTextHighlight(TPDFHighlightStyle::hsRounded);
  Skip();
  P.DrawWideText(10, 100, u"ab");
  const std::string text = P.Source();
  // The rounded box starts at its lower left corner, 2.5 (10 / 4) above the bottom.
  EXPECT_NE(text.find("9.5 100.5 m"), std::string::npos) << text;
}

TEST_F(TTextPainterTest, TurnedTextUndoesItsTurnAtEightDecimals) {
  Skip();
  P.DrawRotatedWideText(72, 720, 90, u"Hi");
  const TLines lines = NewLines();
  ASSERT_GE(lines.size(), 4u);
  // Turn and move share one matrix here, and the text itself is then placed at 0 0 of the turned
  // space.
  EXPECT_EQ(lines.front(), "0 1 -1 0 72 720 cm");
  // The inverses follow ET in reverse order, the turn before the move, so that later drawing finds
  // the page's space as it was.
  EXPECT_EQ(TLines(lines.end() - 4, lines.end()), (TLines{"(Hi)Tj", "ET", "0 -1 1 0 0 0 cm", "1 0 0 1 -72 -720 cm"}));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "1 0 0 1 0 0 Tm"), lines.end());
  P.DrawRotatedWideText(10.123456, 20, 45, u"x");
  // Rounded to the usual four decimals, the sines would not cancel well against their inverses,
  // and each turned text would shift the rest of the page a little. Eight decimals keep that error
  // tiny.
  EXPECT_EQ(NewLines().front(), "0.70710678 0.70710678 -0.70710678 0.70710678 10.123456 20 cm");
  // The precision of before is back.
  P.DrawLine(0.123456, 0, 1, 1);
  EXPECT_EQ(NewLines().back(), "0.1235 0 m 1 1 l S");
}

TEST_F(TTextPainterTest, TextTurnedByNoNumberIsNotDrawn) {
  Skip();
  // An angle that is no number or infinite has no sine to write. The call must leave nothing at
  // all, not even the first matrix of a box.
  P.DrawRotatedWideText(72, 720, std::nan(""), u"Hi");
  P.DrawRotatedWideTextBox(0, 100, 50, 50, std::numeric_limits<double>::infinity(), u"Hi", 0, u"\r\n");
  EXPECT_TRUE(NewLines().empty());
}

TEST_F(TTextPainterTest, AppendedTextStartsWhereTheLastEndedAlignedLeft) {
  P.SetTextAlign(TPDFAlignment::paCenter);
  P.DrawWideText(100, 100, u"ab");  // from 95 to 105
  // Moves the end of the last text from 105 to 108, where the next text begins.
  P.AppendSpace(3);
  P.AppendText(u"cd");
  // If centring applied to the appended text, it would start at 103 and overlap the gap. It is
  // aligned left for this one call only, and the caller's alignment is back afterwards.
  EXPECT_NE(P.Source().find("1 0 0 1 108 100 Tm\n(cd)Tj"), std::string::npos) << P.Source();
  EXPECT_EQ(P.TextAlign(), TPDFAlignment::paCenter);
}

// ------------------------------------------------------- special layouts

TEST_F(TTextPainterTest, SpacedTextStepsEachCharacterByTheAdvanceBefore) {
  Skip();
  // Td counts from the start of the line, not from the end of the shown string. Each step is
  // therefore the advance given for the character before, and the first step is 0.
  P.DrawSpacedText(10, 100, 0, "abc", {5, 6, 7});
  EXPECT_EQ(LinesAfter(NewLines(), "BT"),
            (TLines{"1 0 0 1 10 100 Tm", "0 0 Td", "(a)Tj", "5 0 Td", "(b)Tj", "6 0 Td", "(c)Tj", "ET"}));
  // The last advance counts too, although no character follows it: 10 + 5 + 6 + 7 = 28.
  EXPECT_DOUBLE_EQ(P.LastTextX(), 28);
}

TEST_F(TTextPainterTest, TurnedSpacedTextTurnsItsTextMatrixNotTheSpaceInsideTheTextObject) {
  P.SetTextUnderline(TPDFUnderlineStyle::usSingle);
  Skip();
  // The angle is in tenths of a degree here: 900 gives the quarter turn for which
  // DrawRotatedWideText takes 90.
  P.DrawSpacedText(10, 100, 900, "ab", {5, 6});
  const TLines lines = NewLines();
  const TLines text = LinesAfter(lines, "BT");
  ASSERT_GE(text.size(), 1u);
  EXPECT_EQ(text.front(), "0 1 -1 0 10 100 Tm");
  // Between BT and ET only text operators.
  for (const std::string& line : text) {
    if (line == "ET") break;
    // PDF does not allow cm inside a text object, so the turn has to be part of the text matrix.
    EXPECT_EQ(line.find(" cm"), std::string::npos) << line;
  }
  // The underline stands in the turned system, inside a saved state.
  const TLines after = LinesAfter(lines, "ET");
  ASSERT_GE(after.size(), 6u);
  // The underline is a path and does not follow the text matrix. It needs its own turn by cm, and
  // q and Q confine that turn to the stroke.
  EXPECT_EQ(after[0], "q");
  EXPECT_EQ(after[1], "0 1 -1 0 10 100 cm");
  EXPECT_EQ(after.back(), "Q");
}

TEST_F(TTextPainterTest, CombFillsTheLastCellsOfARightAlignedField) {
  P.SetTextAlign(TPDFAlignment::paRight);
  Skip();
  // Five cells share 50 points. Counted from 0, cells 3 and 4 start at 30 and 40, and a character
  // of 5 points is centred by adding 2.5.
  P.WideComb(0, 100, 50, 20, u"12", 5);
  const std::string text = P.Source();
  // Cells of 10: the characters stand centred in cells 3 and 4, on the
  // baseline of a centred line (100 - (20 - 10) / 2 - 8).
  EXPECT_NE(text.find("1 0 0 1 32.5 87 Tm\n(1)Tj"), std::string::npos) << text;
  EXPECT_NE(text.find("1 0 0 1 42.5 87 Tm\n(2)Tj"), std::string::npos) << text;
  EXPECT_EQ(P.TextAlign(), TPDFAlignment::paRight);
  Skip();
  // Without cells there is no cell width to divide out, so nothing is written.
  P.WideComb(0, 100, 50, 20, u"12", 0);
  EXPECT_TRUE(NewLines().empty());
}

TEST_F(TTextPainterTest, LeftCombFillsTheFirstCellsAndDropsWhatHasNoCell) {
  Skip();
  // Three cells of 10 take "a" at 2.5 and "c" at 22.5. The fourth character has no cell and is
  // left out, not drawn beyond the field.
  P.Comb(0, 100, 30, 20, "abcd", 3);
  const std::string text = P.Source();
  EXPECT_NE(text.find("1 0 0 1 2.5 87 Tm\n(a)Tj"), std::string::npos) << text;
  EXPECT_NE(text.find("1 0 0 1 22.5 87 Tm\n(c)Tj"), std::string::npos) << text;
  EXPECT_EQ(text.find("(d)Tj"), std::string::npos);
}

// Along an arc a character turns by its advance divided by the radius, which has no value at 0.
// Both the wide and the byte version must draw nothing then.
TEST_F(TTextPainterTest, ArcOfNoRadiusDrawsNothing) {
  Skip();
  P.DrawWideTextArc(100, 100, 0, 0, u"abc", 0);
  P.DrawTextArc(100, 100, 0, 0, "abc", 1);
  EXPECT_TRUE(NewLines().empty());
}

}  // namespace
}  // namespace folio::pdf::test
