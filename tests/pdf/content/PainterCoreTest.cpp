// The painter's buffer, number text, graphics-state operations, line style,
// notifications, text settings and state string.
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "tests/pdf/content/PainterFixtures.h"

namespace folio::pdf::test {
namespace {

// The fields of a state string; the string must end with a tab.
std::vector<std::string> StateFields(const std::string& State) {
  // Each tab closes a field, so empty fields keep their place: "a\t\tb\t" gives "a", "" and "b".
  // Text after the last tab is left out of the result and fails the check below without stopping
  // the test. An empty string gives no fields and passes, since both sides are then 0.
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = State.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(State.substr(start, tab - start));
  }
  EXPECT_EQ(start, State.size()) << "text after the last tab";
  return fields;
}

// The full default state of a painter at four decimals.
const std::vector<std::string> kDefaultState = {"0000000000000000",
                                                "0",
                                                "0 0 0 rg",
                                                "1 1 1 rg",
                                                "0 0 0 RG",
                                                "1 w",
                                                "[] 0 d",
                                                "100",
                                                "100 Tz",
                                                "0",
                                                "0",
                                                "0 Tw 0 Tc",
                                                "0.5 0.5 0.5 rg",
                                                "0 0 0 RG",
                                                "",
                                                "0",
                                                "0",
                                                "0",
                                                "0",
                                                "0",
                                                "0",
                                                "0",
                                                "0",
                                                "0",
                                                "0",
                                                "0"};

// Text is the expected operand without the blank that follows it; the test adds that blank.
// Decimals goes into PDFPrecNum before the number is written.
struct TNumberCase {
  double Value;
  int Decimals;
  const char* Text;
};

class NumberTextTest : public TPainterTest, public ::testing::WithParamInterface<TNumberCase> {};

TEST_P(NumberTextTest, WritesTheOperandAndOneBlank) {
  const TNumberCase& c = GetParam();
  // WriteNumber takes its precision from the painter and not from an argument, so this must be set
  // before the call.
  P.PDFPrecNum = c.Decimals;
  P.WriteNumber(c.Value);
  EXPECT_EQ(P.Source(), std::string(c.Text) + " ");
}

// Neither value can be written as a PDF number; the cases below expect "0" for both, whatever the
// sign.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Ties go to the even digit: 0.125 and 0.375 are exact in binary, so at two decimals they give
// 0.12 and 0.38, and 2.5 and 3.5 give 2 and 4 at none. Trailing zeros are dropped, and a negative
// value that rounds to zero loses its sign. 1e20, which is too large for a 64-bit integer, is
// still written in digits without an exponent, but keeps ".0".
INSTANTIATE_TEST_SUITE_P(
    Operands, NumberTextTest,
    ::testing::Values(TNumberCase{1, 4, "1"}, TNumberCase{0.5, 4, "0.5"}, TNumberCase{612.34567, 4, "612.3457"},
                      TNumberCase{-2.5, 4, "-2.5"}, TNumberCase{-0.05, 4, "-0.05"}, TNumberCase{0.00004, 4, "0"},
                      TNumberCase{-0.00004, 4, "0"}, TNumberCase{2.00001, 4, "2"}, TNumberCase{1234567, 4, "1234567"},
                      TNumberCase{0.125, 2, "0.12"}, TNumberCase{0.375, 2, "0.38"}, TNumberCase{2.5, 0, "2"},
                      TNumberCase{3.5, 0, "4"}, TNumberCase{-0.4, 0, "0"}, TNumberCase{kNaN, 4, "0"},
                      TNumberCase{-kInfinity, 4, "0"}, TNumberCase{1e20, 4, "100000000000000000000.0"},
                      TNumberCase{0.123456, 2, "0.12"}));

// This painter is built without the fixture, so it has the precision of a bare painter, which is
// 0. The factor 1.5 is then a tie between 1 and 2 and is written as the even 2.
TEST_F(TPainterTest, FreshPainterReadsAsOneLineFeedAndWritesIntegers) {
  TPDFPainter fresh;
  EXPECT_EQ(fresh.PDFPrecNum, 0);
  EXPECT_EQ(fresh.GetSource(), "\n");
  fresh.Scale(1.5);
  EXPECT_EQ(fresh.GetSource(), "2 0 0 2 0 0 cm\n");
}

// Each call replaces the whole buffer. The blank is added only where it is needed: "BT" gains one,
// "q " keeps the one it has, and empty text stays empty. The line feed at the end comes from
// GetSource.
TEST_F(TPainterTest, SetSourceAppendsABlankAndDoesNotNotify) {
  P.SetSource("BT");
  EXPECT_EQ(P.GetSource(), "BT \n");
  P.SetSource("q ");
  EXPECT_EQ(P.GetSource(), "q \n");
  P.SetSource("");
  EXPECT_EQ(P.GetSource(), "\n");
  EXPECT_EQ(Notifications, 0);
}

// With 0 as second argument the text gets no line feed, so "a" and "b" end up on one line. By
// default a line feed follows the text, but empty text adds nothing in either form, not even a
// line feed.
TEST_F(TPainterTest, WriteContentWritesNothingForEmptyText) {
  P.WriteContent("");
  P.WriteContent("", 0);
  EXPECT_EQ(P.Source(), "");
  P.WriteContent("a", 0);
  P.WriteContent("b");
  EXPECT_EQ(P.Source(), "ab\n");
  EXPECT_EQ(P.NumberText(0.25), "0.25 ");
}

// Lines holds exactly what one call on a new painter must write. Notifies stands for one
// notification or none, so an operation that notified twice would fail too.
struct TStateOperation {
  const char* Name;
  std::function<void(TPDFPainter&)> Call;
  TLines Lines;
  bool Notifies;
};

class GraphicsStateTest : public TPainterTest, public ::testing::WithParamInterface<TStateOperation> {};

TEST_P(GraphicsStateTest, WritesItsLinesAtOnce) {
  const TStateOperation& op = GetParam();
  op.Call(P);
  // NewLines gives only what was written since it was last called or since Skip, which lets the
  // later tests check one drawing at a time.
  EXPECT_EQ(NewLines(), op.Lines);
  EXPECT_EQ(Notifications, op.Notifies ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, GraphicsStateTest,
    ::testing::Values(
        TStateOperation{"SaveState", [](TPDFPainter& p) { p.SaveState(); }, {"q"}, true},
        TStateOperation{"LoadState", [](TPDFPainter& p) { p.LoadState(); }, {"Q"}, true},
        TStateOperation{
            "SetGS", [](TPDFPainter& p) { p.SetGS("TarnwickGS0a1b2c3d"); }, {"/TarnwickGS0a1b2c3d gs"}, false},
        TStateOperation{"Scale", [](TPDFPainter& p) { p.Scale(0.75); }, {"0.75 0 0 0.75 0 0 cm"}, true},
        TStateOperation{"Rotate90", [](TPDFPainter& p) { p.Rotate(10, 20, 90); }, {"0 1 -1 0 10 20 ", "cm"}, false},
        TStateOperation{
            "Rotate30", [](TPDFPainter& p) { p.Rotate(-5.5, 0, 30); }, {"0.866 0.5 -0.5 0.866 -5.5 0 ", "cm"}, false},
        TStateOperation{"RotateBack", [](TPDFPainter& p) { p.Rotate(0, 0, -90); }, {"0 -1 1 0 0 0 ", "cm"}, false}),
    [](const auto& Case) { return std::string(Case.param.Name); });

// Field 5 holds the line style. It is the short "1 w" until one of the four values is set; from
// then on it is built from all four numbers, in the order miter limit, width, cap and join.
TEST_F(TPainterTest, LineStyleLineCarriesAllFourValuesAfterAChange) {
  EXPECT_EQ(StateFields(P.GetState())[5], "1 w");
  P.SetLineWidth(5);
  EXPECT_EQ(StateFields(P.GetState())[5], "10 M 5 w 0 J 0 j");
  // Reset brings back "1 w" but keeps the numbers behind the full line.
  P.Reset();
  EXPECT_EQ(StateFields(P.GetState())[5], "1 w");
  P.SetLineCap(1);
  EXPECT_EQ(StateFields(P.GetState())[5], "10 M 5 w 1 J 0 j");
  P.SetLineJoin(2);
  P.SetMiterLimit(4.25);
  EXPECT_EQ(StateFields(P.GetState())[5], "4.25 M 5 w 1 J 2 j");
  // A negative width is taken by its absolute value, so -2 reads back as 2, which is 2000
  // thousandths.
  P.SetLineWidth(-2);
  EXPECT_EQ(P.GetLineWidth(), 2);
  EXPECT_EQ(P.LineWidthThou(), 2000);
  P.SetLineWidth(0.0125);
  EXPECT_EQ(P.LineWidthThou(), 12);  // 12.5 rounds to even
  // The line style setters only change the state. Their line reaches the buffer with the next
  // shape that needs it.
  EXPECT_EQ(Notifications, 0);
  EXPECT_EQ(P.Source(), "");
}

// The second argument is the top edge: top 10 less height 10 gives the lower edge 0 in "0 0 10 10
// re". A state line is written once and then left out while its flag is down. "Q" brings back
// older graphics state in the viewer, so what was written before can no longer be relied on and
// all four lines must be repeated.
TEST_F(TPainterTest, LoadStateMakesTheNextShapeWriteEveryLineAgain) {
  P.Rectangle(0, 10, 10, 10, true, true);
  EXPECT_EQ(NewLines(), (TLines{"0 0 0 RG", "1 1 1 rg", "1 w", "[] 0 d", "0 0 10 10 re", "B"}));
  P.Rectangle(0, 10, 10, 10, true, true);
  EXPECT_EQ(NewLines(), (TLines{"0 0 10 10 re", "B"}));
  P.LoadState();
  P.Rectangle(0, 10, 10, 10, true, true);
  EXPECT_EQ(NewLines(), (TLines{"Q", "0 0 0 RG", "1 1 1 rg", "1 w", "[] 0 d", "0 0 10 10 re", "B"}));
}

// The red fill is set but must not show up in the output: after HideLineProperties the path is
// painted with whatever colour is already in force.
TEST_F(TPainterTest, HideLinePropertiesPaintsThePathBare) {
  P.SetFillColor(1, 0, 0);
  P.HideLineProperties();
  P.StartPath(0, 0);
  P.AddLineToPath(5, 5);
  P.DrawPath(true, false);
  EXPECT_EQ(NewLines(), (TLines{"0 0 m", "5 5 l", "f"}));
}

// The three operations inside the update would each notify on their own. BeginUpdate does not
// count its calls, so a nested caller that ends its update also ends the outer one.
TEST_F(TPainterTest, UpdatesHoldNotificationsBackUntilEndUpdate) {
  P.BeginUpdate();
  P.BeginUpdate();
  P.SaveState();
  P.Rectangle(0, 1, 1, 1, true, false);
  P.LoadState();
  EXPECT_EQ(Notifications, 0);
  P.EndUpdate();  // one ends both
  EXPECT_EQ(Notifications, 1);
  EXPECT_FALSE(P.Updating());
  P.EndUpdate();  // without BeginUpdate it still notifies
  EXPECT_EQ(Notifications, 2);
  P.SaveState();
  EXPECT_EQ(Notifications, 3);
}

// The one guard of the facade's barcodes, HTML text and tables: the state
// comes back after the body, also when it raises, and a batched body ends
// its update and notifies once either way.
TEST_F(TPainterTest, KeepingPainterStateRestoresTheStateAlsoWhenTheBodyRaises) {
  P.SetFillColor(0, 1, 0);
  // The state is taken after the green fill is set, so the guard has to bring back these settings
  // and not merely the defaults.
  const std::string state = P.GetState();
  // Both passes use the same painter. The second, which raises, starts from the state that the
  // first one restored.
  for (const bool raise : {false, true}) {
    SCOPED_TRACE(raise);
    // The count is cleared for each pass, as the painter and its listener are shared by both.
    Notifications = 0;
    // The body changes a colour line, a numeric setting and the buffer before it may raise, so the
    // state to be restored really differs by then.
    const auto body = [&] {
      P.SetFillColor(1, 0, 0);
      P.SetTextScaling(50);
      P.Rectangle(0, 1, 1, 1, true, false);
      if (raise) throw std::runtime_error("drawing failed");
      return 7;
    };
    if (raise) {
      // The guard restores the state and then lets the exception through to the caller; it does
      // not swallow it.
      EXPECT_THROW(KeepingPainterState(P, true, body), std::runtime_error);
    } else {
      // The guard hands on the value the body returns.
      EXPECT_EQ(KeepingPainterState(P, true, body), 7);
    }
    EXPECT_EQ(P.GetState(), state);
    EXPECT_FALSE(P.Updating());
    EXPECT_EQ(Notifications, 1);
  }
  // Unbatched, each drawing notifies as it goes.
  Notifications = 0;
  // With false there is no update to hold notifications back: two rectangles give two
  // notifications, and restoring the state adds none.
  KeepingPainterState(P, false, [&] {
    P.Rectangle(0, 1, 1, 1, true, false);
    P.Rectangle(0, 1, 1, 1, true, false);
  });
  EXPECT_EQ(Notifications, 2);
  EXPECT_EQ(P.GetState(), state);
}

// The rectangle is drawn before BeginUpdate, so its notification goes out at once. Clear then has
// to end the open update itself, or its own notification would be held back.
TEST_F(TPainterTest, ClearEmptiesResetsEndsTheUpdateAndNotifies) {
  P.SetLineWidth(3);
  P.SetFillColor(0, 1, 0);
  P.SetTextScaling(50);
  P.Rectangle(0, 1, 1, 1, true, true);
  P.BeginUpdate();
  P.Clear();
  EXPECT_EQ(Notifications, 2);  // the rectangle and the clearing
  EXPECT_EQ(P.Source(), "");
  EXPECT_FALSE(P.Updating());
  EXPECT_EQ(StateFields(P.GetState()), kDefaultState);
  // The numeric line width survives; every flag is raised again.
  P.SetLineCap(2);
  // Passes over whatever was written so far, so that the lines below come from DrawLine alone. A
  // line is only stroked, so no fill colour is written for it.
  Skip();
  P.DrawLine(0, 0, 1, 1);
  EXPECT_EQ(NewLines(), (TLines{"0 0 0 RG", "10 M 3 w 2 J 0 j", "[] 0 d", "0 0 m 1 1 l S"}));
}

// Checking the closing tab first matters because the reader counts only closed fields; without it
// the last field would be lost.
TEST_F(TPainterTest, FreshStateStringHasTheDefaults) {
  const std::string state = P.GetState();
  ASSERT_FALSE(state.empty());
  EXPECT_EQ(state.back(), '\t');
  EXPECT_EQ(StateFields(state), kDefaultState);
}

// Sets each field except the two for the font to something other than its default, so that a field
// which is not saved, or is read from the wrong place, shows up. The fields go by position, 26 in
// all.
TEST_F(TPainterTest, StateStringRestoresEverySetting) {
  P.SetTextColor(0.2, 0.4, 0.6);
  P.SetFillColor(0, 0, 0, 1);
  P.SetLineColor("Spot", 0.25);
  P.SetLineWidth(2.5);
  P.SetLineDash(3, 2);
  P.SetTextScaling(80);
  P.SetTextCharSpacing(0.5);
  P.SetTextWordSpacing(1.5);
  P.SetHighlightColor(1, 1, 0);
  // This must come after SetTextColor, which sets the underline colour as well and would overwrite
  // it.
  P.SetUnderlineColor(0, 0, 1);
  // A custom dash fills three fields: its line in field 14 and a 1 in each of fields 15 and 16.
  P.SetUnderlineCustomDash("4 1", 0.5);
  P.SetTextMode(2);
  P.SetTextAlign(TPDFAlignment::paRight);
  P.SetTextSpacing(3);
  P.SetTextUnderline(TPDFUnderlineStyle::usDouble);
  P.SetTextHighlight(TPDFHighlightStyle::hsRounded);
  P.SetTextRise(-2);
  P.SetUnderlineWidth(0.75);
  P.SetUnderlineDistance(1.25);
  P.SetMetaTextAlign(24);
  const std::string saved = P.GetState();
  EXPECT_EQ(StateFields(saved), (std::vector<std::string>{"0000000000000000",
                                                          "0",
                                                          "0.2 0.4 0.6 rg",
                                                          "0 0 0 1 k",
                                                          "/Spot CS 0.25 SCN",
                                                          "10 M 2.5 w 0 J 0 j",
                                                          "[ 3 2 ] 0 d",
                                                          "80",
                                                          "80 Tz",
                                                          "0.5",
                                                          "1.5",
                                                          "0.5 Tc 1.5 Tw",
                                                          "1 1 0 rg",
                                                          "0 0 1 RG",
                                                          "[ 4 1 ] 0.5 d",
                                                          "1",
                                                          "1",
                                                          "2",
                                                          "2",
                                                          "3",
                                                          "2",
                                                          "2",
                                                          "-2",
                                                          "0.75",
                                                          "1.25",
                                                          "24"}));

  // These calls move the painter away from the saved state, so that SetState has something to
  // restore.
  P.Reset();
  P.ClearTextFormatting();
  P.SetFillColor(1, 0, 0);
  P.Rectangle(0, 1, 1, 1, true, true);  // lowers the flags
  Skip();
  P.SetState(saved);
  // Taking the state again must give the same text byte for byte, so numbers must survive being
  // written and read. The getters below then check that the values behind the text came back too.
  EXPECT_EQ(P.GetState(), saved);
  EXPECT_EQ(P.TextAlign(), TPDFAlignment::paRight);
  EXPECT_EQ(P.TextUnderline(), TPDFUnderlineStyle::usDouble);
  EXPECT_EQ(P.TextHighlight(), TPDFHighlightStyle::hsRounded);
  EXPECT_EQ(P.MetaTextAlign(), 24);
  EXPECT_EQ(P.GetTextMode(), 2);
  EXPECT_EQ(Notifications, 1);  // the rectangle only
  // Every flag is raised: the next shape writes all its lines.
  P.Rectangle(0, 1, 1, 1, true, true);
  EXPECT_EQ(NewLines(),
            (TLines{"/Spot CS 0.25 SCN", "0 0 0 1 k", "10 M 2.5 w 0 J 0 j", "[ 3 2 ] 0 d", "0 0 1 1 re", "B"}));
}

// The tabs come back as blanks. Left in, the two of them would make 28 fields out of 26 and shift
// every field after the fill colour.
TEST_F(TPainterTest, StateStringSurvivesTabsInsideStateLines) {
  P.SetFillColor(std::string_view("1\t0\t0 rg"));
  const std::string saved = P.GetState();
  EXPECT_EQ(StateFields(saved).size(), 26u);
  P.Reset();
  P.SetState(saved);
  EXPECT_EQ(P.FillColor(), "1 0 0 rg");
}

TEST_F(TPainterTest, IncompleteOrForeignStateStringsAreHandledSafely) {
  P.SetTextScaling(70);
  const std::string before = P.GetState();
  // Fewer than 26 fields: nothing is taken.
  P.SetState("");
  // Without its last tab the 26th field is not closed, so only 25 count and the whole string is
  // refused.
  P.SetState(before.substr(0, before.size() - 1));
  // These three fields have the right form, yet none is taken: a short string is not applied in
  // part.
  P.SetState("00000000\t12\t1 0 0 rg\t");
  EXPECT_EQ(P.GetState(), before);

  // A foreign font field selects no font, and text that is no number reads as 0.
  std::vector<std::string> fields = StateFields(before);
  fields[0] = "00007FFF12345678";
  // Digits followed by other text do not count as 12; the whole field reads as 0.
  fields[1] = "12x";
  fields[17] = "9";   // no text mode
  fields[18] = "-1";  // no alignment
  // A fraction in a whole-number field is rounded and not cut off, so 2.6 becomes 3.
  fields[25] = "2.6";
  std::string foreign;
  for (const std::string& field : fields) foreign.append(field).push_back('\t');
  // A 27th field is ignored, so a longer string is still accepted.
  foreign.append("extra\t");
  P.SetState(foreign);
  EXPECT_EQ(P.SelFont(), nullptr);
  // The bad fields fall back one by one, the text mode to 0 and the alignment to left, while the
  // scaling among them still reads 70.
  EXPECT_EQ(P.TextSize(), 0);
  EXPECT_EQ(P.GetTextMode(), 0);
  EXPECT_EQ(P.TextAlign(), TPDFAlignment::paLeft);
  EXPECT_EQ(P.MetaTextAlign(), 3);
  EXPECT_EQ(P.TextScaling(), 70);
}

// Call may make several settings in a row. Fields lists only the fields a case cares about,
// counted from 0; the failure message counts them from 1.
struct TTextSetting {
  const char* Name;
  std::function<void(TPDFPainter&)> Call;
  std::vector<std::pair<size_t, const char*>> Fields;  // state field index and text
};

class TextSettingTest : public TPainterTest, public ::testing::WithParamInterface<TTextSetting> {};

TEST_P(TextSettingTest, BuildsItsStateLines) {
  const TTextSetting& setting = GetParam();
  setting.Call(P);
  const std::vector<std::string> fields = StateFields(P.GetState());
  // With at(), a state string that is too short raises an exception instead of being read past its
  // end.
  for (const auto& [index, text] : setting.Fields) EXPECT_EQ(fields.at(index), text) << "field " << index + 1;
  // Text settings stay in the state: setting them writes nothing to the buffer and does not
  // notify.
  EXPECT_EQ(P.Source(), "");
  EXPECT_EQ(Notifications, 0);
}

// A text colour fills field 2 in its fill form and field 13, the underline, in its stroke form,
// but raw text such as "0.5 g" goes into both unchanged. RGB and CMYK parts are clamped to 0 to 1,
// so 1.5 -0.2 0.5 becomes 1 0 0.5, while the highlight's separation tint stays 1.5. Text modes
// outside 0 to 7 become 0.
INSTANTIATE_TEST_SUITE_P(
    Setters, TextSettingTest,
    ::testing::Values(
        TTextSetting{"TextColorClamped",
                     [](TPDFPainter& p) { p.SetTextColor(1.5, -0.2, 0.5); },
                     {{2, "1 0 0.5 rg"}, {13, "1 0 0.5 RG"}}},
        TTextSetting{"TextColorCMYK",
                     [](TPDFPainter& p) { p.SetTextColor(0.1, 0.2, 0.3, 2); },
                     {{2, "0.1 0.2 0.3 1 k"}, {13, "0.1 0.2 0.3 1 K"}}},
        TTextSetting{"TextColorSeparation",
                     [](TPDFPainter& p) { p.SetTextColor("Spot", 0.3); },
                     {{2, "/Spot cs 0.3 scn"}, {13, "/Spot CS 0.3 SCN"}}},
        TTextSetting{"TextColorText",
                     [](TPDFPainter& p) { p.SetTextColor(std::string_view("0.5 g")); },
                     {{2, "0.5 g"}, {13, "0.5 g"}}},
        TTextSetting{"HighlightSeparationUnclamped",
                     [](TPDFPainter& p) { p.SetHighlightColor("Spot", 1.5); },
                     {{12, "/Spot cs 1.5 scn"}, {2, "0 0 0 rg"}}},
        TTextSetting{"HighlightCMYK", [](TPDFPainter& p) { p.SetHighlightColor(0, 0, 1, 0); }, {{12, "0 0 1 0 k"}}},
        TTextSetting{"UnderlineRGB",
                     [](TPDFPainter& p) { p.SetUnderlineColor(0, 0.5, 1); },
                     {{13, "0 0.5 1 RG"}, {2, "0 0 0 rg"}}},
        TTextSetting{"UnderlineSeparation",
                     [](TPDFPainter& p) { p.SetUnderlineColor("Spot", 0.5); },
                     {{13, "/Spot CS 0.5 SCN"}}},
        TTextSetting{"TextModeTooHigh", [](TPDFPainter& p) { p.SetTextMode(8); }, {{17, "0"}}},
        TTextSetting{"TextModeNegative", [](TPDFPainter& p) { p.SetTextMode(-1); }, {{17, "0"}}},
        TTextSetting{"TextModeStroke", [](TPDFPainter& p) { p.SetTextMode(7); }, {{17, "7"}}},
        TTextSetting{"Spacing",
                     [](TPDFPainter& p) {
                       // Word spacing is set first here, yet the line starts with Tc: its order is
                       // fixed and does not follow the calls.
                       p.SetTextWordSpacing(2);
                       p.SetTextCharSpacing(1);
                     },
                     {{9, "1"}, {10, "2"}, {11, "1 Tc 2 Tw"}}},
        TTextSetting{"Scaling", [](TPDFPainter& p) { p.SetTextScaling(87.5); }, {{7, "87.5"}, {8, "87.5 Tz"}}},
        TTextSetting{"CustomUnderlineDash",
                     [](TPDFPainter& p) { p.SetUnderlineCustomDash("3 2", 0); },
                     {{14, "[ 3 2 ] 0 d"}, {15, "1"}, {16, "1"}}},
        TTextSetting{"UnderlineDashRemovesCustom",
                     [](TPDFPainter& p) {
                       p.SetUnderlineCustomDash("3 2", 0);
                       // An ordinary dash, even one of zeros, removes the custom line and sets
                       // both fields after it back to 0.
                       p.SetUnderlineDash(0, 0);
                     },
                     {{14, ""}, {15, "0"}, {16, "0"}}},
        TTextSetting{"CustomUnderlineDashFull",
                     [](TPDFPainter& p) { p.SetUnderlineCustomDashFull("[ 1 ] 0 d"); },
                     {{14, "[ 1 ] 0 d"}, {15, "1"}, {16, "1"}}},
        TTextSetting{"ClearTextFormatting",
                     [](TPDFPainter& p) {
                       p.SetTextColor(1, 0, 0);
                       p.SetTextCharSpacing(4);
                       p.SetTextRise(3);
                       p.SetHighlightColor(0, 1, 0);
                       p.SetTextAlign(TPDFAlignment::paCenter);
                       // The fill colour and the underline width set below are not part of the
                       // text formatting, so fields 3 and 23 must keep these values.
                       p.SetFillColor(0, 0, 1);
                       p.SetUnderlineWidth(2);
                       // The spacing line is built again as "0 Tc 0 Tw", whereas a fresh painter
                       // has "0 Tw 0 Tc"; the two states mean the same but differ as text.
                       p.ClearTextFormatting();
                     },
                     {{2, "0 0 0 rg"},
                      {3, "0 0 1 rg"},
                      {11, "0 Tc 0 Tw"},
                      {12, "0.5 0.5 0.5 rg"},
                      {13, "0 0 0 RG"},
                      {18, "0"},
                      {22, "0"},
                      {23, "2"}}}),
    [](const auto& Case) { return std::string(Case.param.Name); });

TEST_F(TPainterTest, TextColourRaisesTheFillColourFlag) {
  P.SetFillColor(0, 1, 0);
  // This writes the green fill and lowers its flag. Without the text colour in between, the same
  // rectangle again would write only its path and "f".
  P.Rectangle(0, 1, 1, 1, true, false);
  Skip();
  // Text and fill share the non-stroking colour: after a text colour the
  // fill colour must be written again.
  P.SetTextColor(1, 0, 0);
  P.Rectangle(0, 1, 1, 1, true, false);
  // The fill colour itself is unchanged: green is written again, not the red of the text.
  EXPECT_EQ(NewLines(), (TLines{"0 1 0 rg", "0 0 1 1 re", "f"}));
}

}  // namespace
}  // namespace folio::pdf::test
