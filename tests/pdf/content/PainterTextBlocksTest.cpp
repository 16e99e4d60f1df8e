// The painter's blocks of text: wrapping and its flags, the queries, the
// lines of multi-line and wrapped blocks (justification, highlight and
// underline per line), text boxes and the fitting of the text size, with a
// font whose characters are all 5 points wide at 10 points.
#include <regex>

#include "tests/pdf/content/TextFixtures.h"

namespace folio::pdf::test {
namespace {

// The defaulted equality compares the text and all three flags, so whole vectors of lines can be
// compared in one step. A wrong flag fails a case as surely as a wrong text.
struct TWrapLine {
  std::u16string Text;
  int32_t WordCount;
  bool Forced;
  bool WordBreak;
  bool operator==(const TWrapLine&) const = default;
};

// Lets a failed comparison print the lines readably. Codes from 128 up come out as '?', so two
// lines that differ only in such characters print alike although they compare unequal.
std::ostream& operator<<(std::ostream& Out, const TWrapLine& Line) {
  Out << "{";
  for (const char16_t c : Line.Text) Out << (c < 128 ? static_cast<char>(c) : '?');
  return Out << ", " << Line.WordCount << ", " << Line.Forced << ", " << Line.WordBreak << "}";
}

// Name becomes the suffix of the generated test's name, so it must be unique in the list and hold
// only letters, digits or underscores. Lines lists the expected lines in order, without break
// strings or delimiters.
struct TWrapCase {
  const char* Name;
  std::u16string Text;
  double Width;
  std::u16string BreakString;
  std::vector<TWrapLine> Lines;
};

class WideWrapTest : public TTextPainterTest, public ::testing::WithParamInterface<TWrapCase> {};

// The lines come back through GetWrappedWideText with a delimiter that no
// case uses, the flags through its Flags argument.
TEST_P(WideWrapTest, GivesItsLinesAndFlags) {
  const TWrapCase& c = GetParam();
  TPDFTextBlockFlags flags;
  // The delimiter follows every line, the last one included, and flags receives one entry for each
  // line. An empty result therefore means no lines at all.
  const std::u16string wrapped = P.GetWrappedWideText(c.Width, c.Text, u"|", c.BreakString, flags);
  std::vector<TWrapLine> lines;
  size_t start = 0;
  // Cuts the result at each bar. For "abc|def|" the first bar is at 3 and gives "abc", start moves
  // to 4, the next bar at 7 gives "def", and start ends at 8, the size of the text.
  for (size_t bar = wrapped.find(u'|'); bar != std::u16string::npos; bar = wrapped.find(u'|', start)) {
    const size_t index = lines.size();
    // Stops the case before flags is read past its end, should the painter return more lines than
    // flags.
    ASSERT_LT(index, flags.size());
    lines.push_back(
        {wrapped.substr(start, bar - start), flags[index].WordCount, flags[index].ForcedBreak, flags[index].WordBreak});
    start = bar + 1;
  }
  // Holds only if the last character is the delimiter or nothing was returned: text left behind
  // the last bar would keep start below the size, and the loop alone would drop it silently.
  EXPECT_EQ(start, wrapped.size()) << "the text does not end with the delimiter";
  EXPECT_EQ(lines, c.Lines);
  // The count query has to agree with the wrapping itself, as a caller may use it to plan the
  // space before drawing.
  EXPECT_EQ(P.GetWrappedWideTextLineCount(c.Width, c.Text, c.BreakString), static_cast<int32_t>(c.Lines.size()));
}

// With 5 points a character, "abc def" needs 35: it fits 35 exactly and wraps at 34. A word too
// long is cut to what fits, four letters in 20, and at least one letter stays on a line even at
// width 1. WordBreak marks the cut lines, not the last piece. WordCount is the gaps plus one, so
// "ab" with two blanks counts 3, while an empty line counts 0. Blanks too wide for the line are
// dropped, and the break behind them then ends an empty line of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideWrapTest,
    ::testing::Values(
        TWrapCase{"TwoWordsFit", u"abc def", 35, u"\r\n", {{u"abc def", 2, false, false}}},
        TWrapCase{"OneWordPerLine", u"abc def", 34, u"\r\n", {{u"abc", 1, false, false}, {u"def", 1, false, false}}},
        TWrapCase{"LongWordSplit", u"abcdefgh", 20, u"\r\n", {{u"abcd", 1, false, true}, {u"efgh", 1, false, false}}},
        TWrapCase{"Semicolons",
                  u"a;b;c",
                  10,
                  u"\r\n",
                  {{u"a;", 1, false, false}, {u"b;", 1, false, false}, {u"c", 1, false, false}}},
        TWrapCase{"ForcedBreak", u"one\r\ntwo", 100, u"\r\n", {{u"one", 1, true, false}, {u"two", 1, false, false}}},
        TWrapCase{"EmptyLineBetweenBreaks",
                  u"a\r\n\r\nb",
                  100,
                  u"\r\n",
                  {{u"a", 1, true, false}, {u"", 0, true, false}, {u"b", 1, false, false}}},
        TWrapCase{"BlanksKeptBeforeBreak",
                  u"ab  \r\ncd",
                  100,
                  u"\r\n",
                  {{u"ab  ", 3, true, false}, {u"cd", 1, false, false}}},
        TWrapCase{"BlanksDroppedWhenTooWide",
                  u"abcd    \r\nx",
                  25,
                  u"\r\n",
                  {{u"abcd", 1, false, false}, {u"", 0, true, false}, {u"x", 1, false, false}}},
        TWrapCase{"LeadingBlanksDropped", u"   ab", 100, u"\r\n", {{u"ab", 1, false, false}}},
        TWrapCase{"BlanksOnly", u"    ", 100, u"\r\n", {}},
        TWrapCase{"BlanksOnlyWithoutBreakString", u"    ", 100, u"", {{u"", 0, true, false}}},
        TWrapCase{"NarrowerThanOneCharacter",
                  u"ab c",
                  1,
                  u"\r\n",
                  {{u"a", 1, false, true}, {u"b", 1, false, false}, {u"c", 1, false, false}}},
        TWrapCase{"NoBreakSpaceCountsAsWordGap", u"a\u00A0b c", 100, u"\r\n", {{u"a\u00A0b c", 3, false, false}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Pins where the byte functions differ from the wide ones, so that the two are not merged by
// mistake. The same texts in the wide cases give lines without WordBreak and a count of 0 for the
// empty line.
TEST_F(TTextPainterTest, ByteWrappingKnowsNoSemicolonAndCountsEmptyLinesAsOneWord) {
  TPDFTextBlockFlags flags;
  // Two characters fill the width of 10, so the lines look like those of the wide version. Here
  // the cut after "a;" is an ordinary split inside a word, which is why the first two flags are
  // set.
  EXPECT_EQ(P.GetWrappedText(10, "a;b;c", "|", "\r\n", flags), "a;|b;|c|");
  ASSERT_EQ(flags.size(), 3u);
  EXPECT_TRUE(flags[0].WordBreak);
  EXPECT_TRUE(flags[1].WordBreak);
  EXPECT_FALSE(flags[2].WordBreak);
  EXPECT_EQ(P.GetWrappedText(100, "a\r\n\r\nb", "|", "\r\n", flags), "a||b|");
  ASSERT_EQ(flags.size(), 3u);
  // The count is gaps plus one even without text, so the empty middle line reports 1.
  EXPECT_EQ(flags[1].WordCount, 1);
}

// A line ended by the break string keeps that string in front of the delimiter. "two" ends with
// the text itself, so only the delimiter follows it.
TEST_F(TTextPainterTest, BreakStringQueryKeepsTheBreaksOfForcedLines) {
  EXPECT_EQ(P.GetWrappedWideTextBreakString(100, u"one\r\ntwo", u"|", u"\r\n"), u"one\r\n|two|");
  EXPECT_EQ(P.GetWrappedTextBreakString(100, "one\r\ntwo", "|", "\r\n"), "one\r\n|two|");
}

TEST_F(TTextPainterTest, BlockHeightCountsLineStepsBetweenLines) {
  P.SelectFont(Font, 12);
  P.SetTextSpacing(2);
  // Two lines of 12 with one spacing of 2 between them: 2 * (12 + 2) - 2 = 26. The same sum with
  // no lines leaves the -2 checked next.
  EXPECT_DOUBLE_EQ(P.GetWrappedWideTextHeight(100, u"ab\r\ncd", u"\r\n"), 26);
  // No line measures minus the spacing.
  EXPECT_DOUBLE_EQ(P.GetWrappedWideTextHeight(100, u"", u"\r\n"), -2);
}

// Hostile input: a word of 200,000 characters in a narrow column, and as
// many blanks. Wrapping that went back over the word for every line would
// not end within the test's time limit.
TEST_F(TTextPainterTest, WrappingAHugeWordSplitsItIntoLines) {
  const std::u16string word(200000, u'a');
  // A width of 50 holds ten letters, and 200,000 / 10 gives 20,000 lines.
  EXPECT_EQ(P.GetWrappedWideTextLineCount(50, word, u"\r\n"), 20000);
  EXPECT_EQ(P.GetWrappedTextLineCount(50, std::string(200000, 'a'), "\r\n"), 20000);
  // The leading blanks are dropped before the first line begins, so only "ab" is left to fill a
  // line.
  EXPECT_EQ(P.GetWrappedWideTextLineCount(50, std::u16string(200000, u' ') + u"ab", u"\r\n"), 1);
}

// ----------------------------------------------------------------- blocks

TEST_F(TTextPainterTest, MultiLineBlockMarksItsLinesAtTheirOwnBaselines) {
  P.SetTextHighlight(TPDFHighlightStyle::hsSquare);
  P.SetTextUnderline(TPDFUnderlineStyle::usSingle);
  Skip();
  // The baselines lie at 100, 90 and 80. The empty middle line takes its step but gets neither box
  // nor underline.
  P.DrawMultiLineWideText(10, 100, u"\r\n", u"A\r\n\r\nB", 0);
  // All boxes come before the text object and all underlines after it, since paths may not stand
  // between BT and ET and the boxes must lie under the text. Each box starts 2 below its baseline
  // (98 and 78) and is 5 + 1 wide. The text matrix starts at 110, one step too high, because the '
  // operator moves down a line before it shows its string.
  EXPECT_EQ(NewLines(), (TLines{"0 0 0 RG",
                                "0.5 0.5 0.5 rg",
                                "1 w",
                                "[] 0 d",
                                "9.5 98 6 10 re",
                                "f",
                                "9.5 78 6 10 re",
                                "f",
                                "0 Tr",
                                FontLine,
                                "0 0 0 rg",
                                "100 Tz",
                                "0 Tw 0 Tc",
                                "0 Ts",
                                "BT",
                                "1 0 0 1 10 110 Tm",
                                "10 TL",
                                "(A)'",
                                "()'",
                                "(B)'",
                                "ET",
                                "0 0 0 RG",
                                "10 M 0.625 w 0 J 0 j",
                                "[] 0 d",
                                "10 98.75 m 15 98.75 l S",
                                "10 78.75 m 15 78.75 l S"}));
}

TEST_F(TTextPainterTest, WrappedBlockWritesRiseBeforeSpacing) {
  Skip();
  P.DrawWrappedWideText(10, 100, 100, u"abc", u"\r\n");
  const TLines lines = NewLines();
  // The first four lines are the render mode, font, colour and scaling, so the rise and the
  // spacing stand at 4 and 5. The multi-line block above writes these two the other way round.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[4], "0 Ts");
  EXPECT_EQ(lines[5], "0 Tw 0 Tc");
}

TEST_F(TTextPainterTest, JustifiedBlockStretchesAllButItsLastLineOverTheGaps) {
  P.SetTextAlign(TPDFAlignment::paJustified);
  // Writing the state lines and saving the state before the mark leaves only the block's own lines
  // to compare, starting with its BT.
  P.DrawWideText(0, 0, u"x");  // the state lines are written
  P.SaveState();
  Skip();
  // "aa bb cc dd ee ff" is 85 wide in a column of 97: 12 over 5 gaps.
  P.DrawWrappedWideText(10, 100, 97, u"aa bb cc dd ee ff gg hh", u"\r\n");
  // The stretch of 2.4 is written before the first line and taken back to 0 before "gg hh", the
  // last line, which keeps its natural width.
  EXPECT_EQ(NewLines(),
            (TLines{"BT", "1 0 0 1 10 110 Tm", "10 TL", "2.4 Tw", "(aa bb cc dd ee ff)'", "0 Tw", "(gg hh)'", "ET"}));
  // The spacing in force is the one of the state lines again: the next
  // text writes no spacing line and continues the text object.
  P.DrawWideText(0, 0, u"x");
  EXPECT_TRUE(P.Source().ends_with("(gg hh)'\n1 0 0 1 0 0 Tm\n(x)Tj\nET\n")) << P.Source();
}

// Here the last line is stretched too: "gg hh" is 25 wide, and the 72 left in the column of 97 go
// into its single gap.
TEST_F(TTextPainterTest, LastJustifiedBlockStretchesItsLastLineAndLeavesTheSpacingDue) {
  P.SetTextAlign(TPDFAlignment::paLastJustified);
  P.DrawWideText(0, 0, u"x");
  P.SaveState();
  Skip();
  P.DrawWrappedWideText(10, 100, 97, u"aa bb cc dd ee ff gg hh", u"\r\n");
  EXPECT_EQ(NewLines(),
            (TLines{"BT", "1 0 0 1 10 110 Tm", "10 TL", "2.4 Tw", "(aa bb cc dd ee ff)'", "72 Tw", "(gg hh)'", "ET"}));
  // No 0 Tw follows the stretched last line, so the spacing in force is no longer that of the
  // state. The next text must write its spacing line first, and for that it opens a new text
  // object.
  P.DrawWideText(0, 0, u"x");
  EXPECT_EQ(NewLines(), (TLines{"0 Tw 0 Tc", "BT", "1 0 0 1 0 0 Tm", "(x)Tj", "ET"}));
}

TEST_F(TTextPainterTest, ForceJustifiedSpreadsOneWordOverItsLetters) {
  P.SetTextAlign(TPDFAlignment::paForceJustified);
  P.DrawWideText(0, 0, u"x");
  P.SaveState();
  Skip();
  // "abcd" is 20 wide in a width of 40. Having no blanks, it is spread by character spacing: 20 /
  // 3 = 6.6667. The second line has no gap to divide by, so the spacing returns to 0.
  P.DrawMultiLineWideText(10, 100, u"\r\n", u"abcd\r\na", 40);
  // 20 over 3 letter gaps; a line of one letter stays.
  EXPECT_EQ(NewLines(), (TLines{"BT", "1 0 0 1 10 110 Tm", "10 TL", "6.6667 Tc", "(abcd)'", "0 Tc", "(a)'", "ET"}));
}

// Lines that start at different places cannot use the ' operator, so each gets its own text matrix
// and a Tj, with the baselines 10 apart.
TEST_F(TTextPainterTest, CentredAndRightBlocksPlaceEachLine) {
  P.SetTextAlign(TPDFAlignment::paCenter);
  Skip();
  // "ab abcd" is 35 wide and wraps in the column from 10 to 40. Its middle is 25, so the line of
  // 10 starts at 20 and the line of 20 at 15.
  P.DrawWrappedWideText(10, 100, 30, u"ab abcd", u"\r\n");
  const std::string text = P.Source();
  EXPECT_NE(text.find("1 0 0 1 20 100 Tm\n(ab)Tj\n1 0 0 1 15 90 Tm\n(abcd)Tj\nET"), std::string::npos) << text;
  P.SetTextAlign(TPDFAlignment::paRight);
  Skip();
  // With a width of 0 the lines end at x itself: 100 - 10 = 90 and 100 - 20 = 80.
  P.DrawMultiLineWideText(100, 100, u"|", u"ab|abcd", 0);
  EXPECT_NE(P.Source().find("1 0 0 1 90 100 Tm\n(ab)Tj\n1 0 0 1 80 90 Tm\n(abcd)Tj\nET"), std::string::npos);
}

// At a scaling of 0 the text has no width and no extra spacing can widen it. Dividing the free
// width by the scale would put a number into the content that a reader cannot parse.
TEST_F(TTextPainterTest, ScalingZeroStretchesNothing) {
  P.SetTextAlign(TPDFAlignment::paForceJustified);
  P.SetTextScaling(0);
  Skip();
  P.DrawMultiLineWideText(10, 100, u"\r\n", u"ab cd", 100);
  for (const std::string& line : NewLines()) EXPECT_EQ(line.find("nan"), std::string::npos) << line;
  EXPECT_EQ(P.Source().find(" Tw\n(ab cd)"), std::string::npos);
}

// ------------------------------------------------------------------ boxes

class TextBoxTest : public TTextPainterTest {
protected:
  // The ascent is 8 at 10 points, hence 9.6 at 12.
  TextBoxTest() { P.SelectFont(Font, 12); }  // lines 12 high, box top 9.6 above the baseline
};

TEST_F(TextBoxTest, KeepsTheLinesThatFitTheHeight) {
  std::u16string ten = u"a";
  for (int i = 1; i < 10; ++i) ten += u"\r\na";
  // The return value is the number of lines kept: four lines take 48 of the 50 points, a fifth
  // would need 60.
  EXPECT_EQ(P.DrawWideTextBox(0, 100, 100, 50, ten, 1, u"\r\n"), 4);
  P.SetTextSpacing(2);
  // Spacing counts only between lines: three lines take 36 + 4 = 40, four would take 48 + 6 = 54.
  EXPECT_EQ(P.DrawWideTextBox(0, 100, 100, 50, ten, 1, u"\r\n"), 3);
}

TEST_F(TextBoxTest, ABoxLowerThanOneLineKeepsNothingUnlessAskedForTheFirstLine) {
  Skip();
  EXPECT_EQ(P.DrawWideTextBox(0, 100, 100, 5, u"a\r\nb", 0, u"\r\n"), 0);
  EXPECT_TRUE(NewLines().empty());
  // Option 3 keeps the first line although its 12 points exceed the height of 5. The second line
  // is still dropped.
  EXPECT_EQ(P.DrawWideTextBox(0, 100, 100, 5, u"a\r\nb", 3, u"\r\n"), 1);
  const std::string text = P.Source();
  EXPECT_NE(text.find("(a)'"), std::string::npos);
  EXPECT_EQ(text.find("(b)'"), std::string::npos);
}

// Options 1, 2 and 0 put both lines at the top, the bottom and the middle. Options 4 and 3 keep a
// single line, at the top and in the middle.
struct TPlacementCase {
  int32_t Options;
  const char* Matrix;  // the block's first text matrix: one step above the first baseline
  int32_t Kept;
};

class TextBoxPlacementTest : public TextBoxTest, public ::testing::WithParamInterface<TPlacementCase> {};

TEST_P(TextBoxPlacementTest, PutsTheBlockAtTheTopMiddleOrBottom) {
  Skip();
  EXPECT_EQ(P.DrawWideTextBox(10, 200, 100, 50, u"a\r\nb", GetParam().Options, u"\r\n"), GetParam().Kept);
  // The matrix stands 12 above the first baseline: 190.4 + 12 = 202.4 at the top, 164.4 + 12 =
  // 176.4 at the bottom. For option 3 only one line is centred: (50 - 12) / 2 = 19, and 200 - 19 -
  // 9.6 + 12 = 183.4.
  EXPECT_NE(P.Source().find(GetParam().Matrix), std::string::npos) << P.Source();
}

// Top: baseline 200 - 9.6; bottom: 150 + 24 - 9.6; centred: 200 - 13 - 9.6.
INSTANTIATE_TEST_SUITE_P(Placements, TextBoxPlacementTest,
                         ::testing::Values(TPlacementCase{1, "1 0 0 1 10 202.4 Tm", 2},
                                           TPlacementCase{2, "1 0 0 1 10 176.4 Tm", 2},
                                           TPlacementCase{0, "1 0 0 1 10 189.4 Tm", 2},
                                           TPlacementCase{4, "1 0 0 1 10 202.4 Tm", 1},
                                           TPlacementCase{3, "1 0 0 1 10 183.4 Tm", 1}));

// Empty lines at the end are left out of the count, so "a" with two breaks keeps 1. An empty line
// before text moves that text down and counts, which makes 2.
TEST_F(TextBoxTest, DropsTrailingEmptyLinesButKeepsALeadingOne) {
  EXPECT_EQ(P.DrawWideTextBox(0, 100, 100, 100, u"a\r\n\r\n", 1, u"\r\n"), 1);
  EXPECT_EQ(P.DrawWideTextBox(0, 100, 100, 100, u"\r\na", 1, u"\r\n"), 2);
  EXPECT_EQ(P.DrawWideTextBox(0, 100, 100, 100, u"", 1, u"\r\n"), 0);
}

TEST_F(TextBoxTest, ByteBoxesKeepTheSameLines) {
  std::string ten = "a";
  for (int i = 1; i < 10; ++i) ten += "\r\na";
  EXPECT_EQ(P.DrawTextBox(0, 100, 100, 50, ten, 1, "\r\n"), 4);
  Skip();
  // Option 2 must give the same bottom placement, 176.4, as the wide version.
  EXPECT_EQ(P.DrawTextBox(10, 200, 100, 50, "a\r\nb", 2, "\r\n"), 2);
  EXPECT_NE(P.Source().find("1 0 0 1 10 176.4 Tm"), std::string::npos) << P.Source();
}

TEST_F(TextBoxTest, TurnedBoxMovesThenTurnsAndUndoesBoth) {
  Skip();
  P.DrawRotatedWideTextBox(10, 200, 100, 50, 90, u"a", 1, u"\r\n");
  const TLines lines = NewLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "1 0 0 1 10 200 cm");
  EXPECT_EQ(lines[1], "0 1 -1 0 0 0 cm");
  // Each cm acts inside the space set up before it, so the inverses come in reverse order: first
  // the turn back, then the move back. Swapped, they would leave the page's space shifted for
  // whatever is drawn next.
  EXPECT_EQ(TLines(lines.end() - 2, lines.end()), (TLines{"0 -1 1 0 0 0 cm", "1 0 0 1 -10 -200 cm"}));
}

// The size a fitted box draws at: the last font line written.
double DrawnSize(const std::string& Text) {
  // Captures the number between a font's resource name and Tf.
  static const std::regex kFontLine(R"(/\S+ ([0-9.]+) Tf)");
  // Stays -1 if no font line is found, which makes the lower bounds and the equalities of the
  // callers fail.
  double size = -1;
  // Each match overwrites the one before, so the last font line decides.
  for (auto it = std::sregex_iterator(Text.begin(), Text.end(), kFontLine); it != std::sregex_iterator(); ++it)
    size = std::stod((*it)[1]);
  return size;
}

TEST_F(TextBoxTest, FittingFindsTheLargestSizeThatFitsTheHeight) {
  P.SelectFont(Font, 40);
  Skip();
  // Four lines of h = size fit a height of 50 up to 12.5 points.
  P.FitWideTextBox(0, 100, 1000, 50, u"a\r\nb\r\nc\r\nd", 1, u"\r\n");
  // Only the text behind the mark is searched, so font lines written earlier cannot be taken for
  // the fitted size.
  const double size = DrawnSize(P.Source().substr(Mark));
  // The size is allowed to miss the limit of 50 / 4 = 12.5 by less than 0.01, but only from below:
  // a larger size would lose the fourth line.
  EXPECT_GT(size, 12.49);
  EXPECT_LE(size, 12.5);
  // Fitting changes the size for the box alone, and the caller's 40 is in force again afterwards.
  EXPECT_EQ(P.TextSize(), 40);
}

TEST_F(TextBoxTest, FittingNeverGrowsWithoutTheGrowPart) {
  Skip();
  // One letter would fit this box at a far larger size, yet option 0 keeps the 12 points as the
  // upper limit.
  P.FitWideTextBox(0, 100, 1000, 1000, u"a", 0, u"\r\n");
  EXPECT_EQ(DrawnSize(P.Source()), 12);
  Skip();
  // The option 1000 adds the growing. The check asks only for more than 100 points, not for an
  // exact size.
  P.FitWideTextBox(0, 1000, 1000, 1000, u"a", 1000, u"\r\n");
  EXPECT_GT(DrawnSize(P.Source().substr(Mark)), 100);
  EXPECT_EQ(P.TextSize(), 12);
}

// At 10 points the word is 40 wide and would be split in a column of 20. Option 100 forbids the
// split, so the size falls until 8 letters of half the size fit: 8 * 2.5 = 20 at 5 points.
TEST_F(TextBoxTest, FittingWithoutSplitWordsShrinksUntilTheLongestWordFits) {
  P.SelectFont(Font, 10);
  Skip();
  // Eight letters fit a width of 20 up to 5 points.
  P.FitWideTextBox(0, 100, 20, 1000, u"abcdefgh", 100, u"\r\n");
  const double size = DrawnSize(P.Source().substr(Mark));
  EXPECT_GT(size, 4.99);
  EXPECT_LE(size, 5);
  EXPECT_EQ(P.TextSize(), 10);
}

TEST_F(TextBoxTest, OneLineFittingShrinksTheTextToTheWidth) {
  P.SelectFont(Font, 10);
  Skip();
  // At 10 points the word would fit as two lines of four letters, since the height of 100 has room
  // for them. Option 4 allows only one line, so the width sets the size.
  P.FitWideTextBox(0, 100, 20, 100, u"abcdefgh", 4, u"\r\n");
  const double size = DrawnSize(P.Source().substr(Mark));
  EXPECT_GT(size, 4.9);
  EXPECT_LE(size, 5);
  Skip();
  // The byte version is held to the same bounds, starting from 10 points again because the first
  // fitting restored the size.
  P.FitTextBox(0, 100, 20, 100, "abcdefgh", 4, "\r\n");
  const double byteSize = DrawnSize(P.Source().substr(Mark));
  EXPECT_GT(byteSize, 4.9);
  EXPECT_LE(byteSize, 5);
  EXPECT_EQ(P.TextSize(), 10);
}

TEST_F(TextBoxTest, ByteFittingNeverEndsAboveTheSizeOfBefore) {
  P.SelectFont(Font, 10);
  Skip();
  // The box has room for far more than 10 points, so the starting size is the limit that acts
  // here.
  P.FitTextBox(0, 1000, 1000, 1000, "a", 0, "\r\n");
  EXPECT_EQ(DrawnSize(P.Source()), 10);
}

}  // namespace
}  // namespace folio::pdf::test
