// Profile files: the exact text, every setting there and back, the reader's
// rules, text that is no profile, and files that cannot be written.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include "app/Profile.h"
#include "pdf/core/TextStrings.h"
#include "tests/app/support/FileModes.h"
#include "tests/app/support/RecordingEngine.h"
#include "tests/support/TestSupport.h"

using namespace folio::app;
using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

namespace {

using folio::test::Wide;

// Each piece gets its own CR LF, the last one too, so a text built here ends in a line break just
// as a written profile does and can be compared byte for byte.
std::string Lines(std::initializer_list<std::string_view> Lines) {
  std::string text;
  for (const std::string_view line : Lines) text.append(line).append("\r\n");
  return text;
}

// Only the documents folder is set. That is enough for reading an empty save path, which becomes a
// folder below it; tests that need no folder at all pass {} instead.
TAppServices Services(const std::filesystem::path& Documents) {
  TAppServices services;
  services.DocumentsFolder = Wide(Documents);
  return services;
}

// The base settings of most tests here. They belong to kKnownText element by element, so a value
// changed in one must be changed in the other. The inch fields are left at their defaults because
// a profile stores none; AsRead() works them out.
ConversionSettings Known() {
  ConversionSettings s;
  s.OutputMode = TOutputMode::PerImage;
  // The & and the angle brackets must come out as &amp;, &lt; and &gt;, while the double quotes in
  // the title below stay as they are, since element text needs no escape for them.
  s.SavePath = u"/srv/out & <docs>";
  s.FileExistMode = efmConfirm;
  s.OpenFolderWhenDone = true;
  s.AddInformation = true;
  s.Title = u"Z\u00FCrich \"Report\"";
  s.Author = u"Ann";
  s.Keywords = u"a, b";
  // Custom mode with a paper number stored beside it: both are written and read back, though in
  // this mode it is the two sides that give the page size.
  s.PageSizeMode = TPageSizeMode::Custom;
  s.PredefinedPaper = 9;
  s.PageWidth = 0.39;
  s.PageHeight = 11.69;
  s.PageUnit = uiInch;
  s.Resolution = 72;
  s.Scale = 100;
  s.Orientation = TOrientation::Portrait;
  s.Rows = 2;
  s.Columns = 3;
  s.AroundSpace = 10;
  s.AutoFit = false;
  s.SplitFrames = true;
  s.AddWatermark = true;
  s.WatermarkMode = TWatermarkMode::Text;
  s.WatermarkText = u"Entwurf \u2713";
  // The order is name, size, colour, style, charset, as the text shows: TextFontsize 24,
  // TextFontcolor 255, TextFontstyle 5, TextFontcharset 0.
  s.WatermarkFont = TFont{u"DejaVu Sans", 24, 255, 5, 0};
  s.Opacity = 37.5;
  s.Rotation = -45;
  s.OffsetUnit = uiMillimeter;
  // Below .01 the written form changes to an exponent, so this offset appears as 3.9E-3 and brings
  // that form into the whole-file comparison.
  s.OffsetLeft = 0.0039;
  s.OffsetTop = 12.5;
  s.EnablePassword = true;
  s.RequireOpenPassword = true;
  // The profile has one element for this password and none for its repetition, so the two must be
  // equal here for the settings to survive writing and reading.
  s.OpenPassword = s.RepeatOpenPassword = u"pw<1>";
  s.EnableCopy = true;
  s.Algorithm = TEncryptAlgorithm::AES_128;
  return s;
}

// The exact bytes of the format: a tab for each level, CR LF line ends, an empty text as a closed
// element, choices as numbers and switches as words. Element names count as they are spelled here,
// EncryptAlogrithm included, because the comparison is literal.
const std::string kKnownText = Lines({
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "<profile>",
    "\t<DocInfo>",
    "\t\t<OutMode>1</OutMode>",
    "\t\t<SavePath>/srv/out &amp; &lt;docs&gt;</SavePath>",
    "\t\t<FileExistMode>2</FileExistMode>",
    "\t\t<CanOpenFolder>true</CanOpenFolder>",
    "\t\t<CanAddInfoToDoc>true</CanAddInfoToDoc>",
    "\t\t<DocTitle>Zürich \"Report\"</DocTitle>",
    "\t\t<DocSubject/>",
    "\t\t<DocAuthor>Ann</DocAuthor>",
    "\t\t<DocKeyword>a, b</DocKeyword>",
    "\t</DocInfo>",
    "\t<PageSetting>",
    "\t\t<PageSizeMode>1</PageSizeMode>",
    "\t\t<PageSizePredefined>9</PageSizePredefined>",
    "\t\t<PageSizeCustWidth>.39</PageSizeCustWidth>",
    "\t\t<PageSizeCustHeight>11.69</PageSizeCustHeight>",
    "\t\t<PageSizeUnit>0</PageSizeUnit>",
    "\t\t<GraphicRes>72</GraphicRes>",
    "\t\t<GraphicScale>100</GraphicScale>",
    "\t\t<PageOrientation>0</PageOrientation>",
    "\t</PageSetting>",
    "\t<PageLayout>",
    "\t\t<PageRowCount>2</PageRowCount>",
    "\t\t<PageColumnCount>3</PageColumnCount>",
    "\t\t<PageAroundSpace>10</PageAroundSpace>",
    "\t\t<ImageAutoFit>false</ImageAutoFit>",
    "\t\t<ImageSplitFrame>true</ImageSplitFrame>",
    "\t</PageLayout>",
    "\t<Watermarks>",
    "\t\t<AddWatermarks>true</AddWatermarks>",
    "\t\t<WatermarksMode>0</WatermarksMode>",
    "\t\t<WatermarksText>Entwurf ✓</WatermarksText>",
    "\t\t<TextFontname>DejaVu Sans</TextFontname>",
    "\t\t<TextFontcolor>255</TextFontcolor>",
    "\t\t<TextFontsize>24</TextFontsize>",
    "\t\t<TextFontcharset>0</TextFontcharset>",
    "\t\t<TextFontstyle>5</TextFontstyle>",
    "\t\t<ImageWatermarksPath/>",
    "\t\t<WatermarkOpacity>37.5</WatermarkOpacity>",
    "\t\t<WatermarksRotation>-45</WatermarksRotation>",
    "\t\t<WatermarksOffsetUnits>2</WatermarksOffsetUnits>",
    "\t\t<WatermarksOffsetLeft>3.9E-3</WatermarksOffsetLeft>",
    "\t\t<WatermarksOffsetTop>12.5</WatermarksOffsetTop>",
    "\t</Watermarks>",
    "\t<Security>",
    "\t\t<EnabledPassword>true</EnabledPassword>",
    "\t\t<RequirePassword>true</RequirePassword>",
    "\t\t<OpenPassword>pw&lt;1&gt;</OpenPassword>",
    "\t\t<RequirePermission>false</RequirePermission>",
    "\t\t<PermissionPassword/>",
    "\t\t<EnabledCopy>true</EnabledCopy>",
    "\t\t<EnabledPrint>false</EnabledPrint>",
    "\t\t<EncryptAlogrithm>1</EncryptAlogrithm>",
    "\t</Security>",
    "</profile>",
});

// What reading gives for a written snapshot: the inch fields follow the
// units read, a stored password counts as confirmed.
ConversionSettings AsRead(ConversionSettings s) {
  // The written sides and offsets are turned into inches with the unit stored beside them. For
  // Known() the width of 0.39 in uiInch stays 0.39, while the offsets start from millimetres.
  s.PageWidthInch = UnitToInch(s.PageWidth, s.PageUnit);
  s.PageHeightInch = UnitToInch(s.PageHeight, s.PageUnit);
  s.OffsetLeftInch = UnitToInch(s.OffsetLeft, s.OffsetUnit);
  s.OffsetTopInch = UnitToInch(s.OffsetTop, s.OffsetUnit);
  // No element holds a repeated password, so the reader can only take it from the password itself.
  // This line and the next expect that for both passwords, whatever the caller had in the repeat
  // fields.
  s.RepeatOpenPassword = s.OpenPassword;
  s.RepeatPermissionPassword = s.PermissionPassword;
  return s;
}

}  // namespace

// The text is checked in memory first and then through a file, so a difference between the two
// points at the file handling and not at the formatting.
TEST(Profile, TheTextOfAKnownProfile) {
  EXPECT_EQ(ProfileText(Known()), kKnownText);

  REQUIRE_TOOL("xmllint");
  TTempDir dir;
  const auto file = dir / "known.xml";
  SaveProfile(Wide(file), Known());
  const std::string written = ReadFileBytes(file);
  EXPECT_EQ(written, kKnownText);
  // These three bytes are the UTF-8 byte order mark, which a saved profile must not begin with.
  EXPECT_NE(written.substr(0, 3), "\xEF\xBB\xBF");
  const auto lint = RunCommand("xmllint --noout --encode UTF-8 " + ShellQuote(file.string()), true);
  EXPECT_EQ(lint.ExitCode, 0) << lint.Output;
  // With --noout the tool prints no document, so any output at all would be a complaint, a mere
  // warning included.
  EXPECT_EQ(lint.Output, "");
  // Saving the same settings again changes nothing.
  SaveProfile(Wide(file), Known());
  // The second save finds a file and updates its elements. Had it appended them or laid new white
  // space on top of the old, the text would have grown here.
  EXPECT_EQ(ReadFileBytes(file), kKnownText);
}

// The two directions differ in strictness: writing gives one fixed form for a value, reading
// accepts several forms of the same number but takes the text only as a whole.
TEST(Profile, FloatForms) {
  // Six significant digits are kept, the zero before the point is dropped, and the size after
  // rounding picks the form. So 0.009999999 rounds to 0.01 and is written .01, while 0.00999999
  // keeps its six digits and becomes 9.99999E-3. At the upper end 999999.6 rounds up to 1E6. A
  // negative zero loses its sign.
  const std::pair<double, const char*> written[] = {{0, "0"},
                                                    {-0.0, "0"},
                                                    {0.39, ".39"},
                                                    {0.0039, "3.9E-3"},
                                                    {0.01, ".01"},
                                                    {0.009999999, ".01"},
                                                    {0.00999999, "9.99999E-3"},
                                                    {1e-7, "1E-7"},
                                                    {-0.5, "-.5"},
                                                    {1.0 / 3, ".333333"},
                                                    {12.5, "12.5"},
                                                    {100, "100"},
                                                    {209.9753, "209.975"},
                                                    {1117.16, "1117.16"},
                                                    {-45, "-45"},
                                                    {999999.6, "1E6"},
                                                    {123456789, "1.23457E8"},
                                                    {0.99021, ".99021"}};
  for (const auto& [value, text] : written) EXPECT_EQ(FormatProfileFloat(value), text) << value;

  // A comma may stand for the point, and blanks around the number or a leading plus do no harm.
  // Anything left over after a number makes the text unreadable, as in "3 4" and "1.2.3". The
  // names nan and inf give no value, nor does 1e400, which is beyond the range of a double.
  const std::pair<const char*, std::optional<double>> read[] = {{".39", 0.39},
                                                                {"3.9E-3", 0.0039},
                                                                {"0,39", 0.39},
                                                                {" 12,5 ", 12.5},
                                                                {"+5", 5.0},
                                                                {"-.5", -0.5},
                                                                {"1E6", 1e6},
                                                                {"abc", std::nullopt},
                                                                {"", std::nullopt},
                                                                {"1e400", std::nullopt},
                                                                {"nan", std::nullopt},
                                                                {"inf", std::nullopt},
                                                                {"1.2.3", std::nullopt},
                                                                {"3 4", std::nullopt}};
  // The comparison is exact, so reading ".39" must give the very double that the literal 0.39
  // gives. The round trips below rely on this.
  for (const auto& [text, value] : read) EXPECT_EQ(ParseProfileFloat(text), value) << text;
}

TEST(Profile, NumbersIgnoreTheLocale) {
  // German writes a decimal comma, so any conversion that asked the locale would write 0,39 where
  // the profile needs .39.
  const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
  // Without the locale the test would run under the old one and prove nothing, so it stops here,
  // before anything global has been changed.
  ASSERT_NE(german, nullptr) << "the de_DE.UTF-8 locale is missing; run scripts/setup.sh";
  // The C locale and the C++ global locale are both switched, because conversions through either
  // of them could pick up the comma.
  const std::locale old = std::locale::global(std::locale("de_DE.UTF-8"));
  const std::string text = ProfileText(Known());
  ConversionSettings read;
  const bool loaded = LoadProfileText(text, read, {});
  // Both locales belong to the whole process. They are put back before the first check that can
  // leave the test, or the tests after this one would run in German.
  std::locale::global(old);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(text, kKnownText);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(read.PageWidth, 0.39);
  EXPECT_EQ(read.Opacity, 37.5);
}

// Each case changes a few fields of a fresh Known(), writes the result and reads it back. The
// names in the table appear in the failure message, and a new setting needs a case here that moves
// it away from its default.
TEST(Profile, EverySettingRoundTrips) {
  using TChange = std::function<void(ConversionSettings&)>;
  // The first case changes nothing. If it fails as well, the trouble lies in the common settings
  // and not in the field a later case changes.
  const std::vector<std::pair<const char*, TChange>> cases = {
      {"known", [](ConversionSettings&) {}},
      {"single", [](ConversionSettings& s) { s.OutputMode = TOutputMode::SinglePDF; }},
      {"overwrite", [](ConversionSettings& s) { s.FileExistMode = efmOverwrite; }},
      {"default name", [](ConversionSettings& s) { s.FileExistMode = efmDefaultName; }},
      {"no folder, no info",
       [](ConversionSettings& s) {
         s.OpenFolderWhenDone = false;
         s.AddInformation = false;
       }},
      {"texts",
       [](ConversionSettings& s) {
         // Blanks at both ends belong to the text and must not be trimmed away, either when the
         // element is written or when it is read.
         s.Title = u"  spaced  ";
         s.Subject = u"<&>\"'";
         // The first character lies above U+FFFF: two UTF-16 units in the string, four bytes in
         // the UTF-8 profile. A conversion unit by unit would break it.
         s.Author = u"\U0001F600 \u4E2D\u6587";
         s.Keywords = u"tab\there";
       }},
      {"predefined A6 in mm",
       [](ConversionSettings& s) {
         s.PageSizeMode = TPageSizeMode::Predefined;
         s.PredefinedPaper = 11;
         s.PageUnit = uiMillimeter;
         // Sides in these cases have at most six significant digits, the most the written form
         // keeps. A width of 209.9753 would come back as 209.975 and fail the exact comparison.
         s.PageWidth = 104.861;
         s.PageHeight = 148.024;
       }},
      {"smallest in cm",
       [](ConversionSettings& s) {
         s.PageUnit = uiCentimeter;
         // The least side in centimetres. Throughout these tests an inch counts as 25.39 mm, so
         // the least side of 0.39 inch is 0.99021 cm or 9.9021 mm.
         s.PageWidth = 0.99021;
         s.PageHeight = 0.99021;
         s.PredefinedPaper = 0;
       }},
      {"largest in inches",
       [](ConversionSettings& s) {
         s.PageWidth = 44;
         s.PageHeight = 44;
         s.PredefinedPaper = 36;
       }},
      {"largest in mm, landscape",
       [](ConversionSettings& s) {
         s.PageUnit = uiMillimeter;
         // The greatest side in millimetres: 44 inches times 25.39 is 1117.16.
         s.PageWidth = 1117.16;
         s.PageHeight = 9.9021;
         // The width is the longer side here, to agree with landscape. Reading turns sides that
         // disagree with the orientation, so a portrait page with these sides would come back with
         // the two exchanged.
         s.Orientation = TOrientation::Landscape;
       }},
      {"graphic bounds",
       [](ConversionSettings& s) {
         s.Resolution = 300;
         s.Scale = 0;
       }},
      {"layout bounds",
       [](ConversionSettings& s) {
         // Ten is the upper bound of rows and columns and 1 the lower. The next case takes them
         // the other way round, so each field meets both of its ends.
         s.Rows = 10;
         s.Columns = 1;
         s.AroundSpace = 100;
         s.AutoFit = true;
         s.SplitFrames = false;
       }},
      {"layout low",
       [](ConversionSettings& s) {
         s.Rows = 1;
         s.Columns = 10;
         s.AroundSpace = 0;
       }},
      {"image watermark",
       [](ConversionSettings& s) {
         // The watermark is switched off and its mode, path and other values must still come back:
         // the switch does not decide what is stored.
         s.AddWatermark = false;
         s.WatermarkMode = TWatermarkMode::Image;
         s.WatermarkText.clear();
         // Reading a profile also prepares the watermark picture. A path that leads to no image
         // must neither make the load fail nor change the path.
         s.WatermarkImagePath = u"/nonexistent/mark.png";
       }},
      {"font edges",
       [](ConversionSettings& s) {
         // Size 1 is the least a font can have after reading, and the colour is a named constant
         // in place of a plain RGB number. Style and charset are far from the values in Known(),
         // so exchanging the two would show.
         s.WatermarkFont = TFont{u"Noto Sans CJK SC", 1, clWindowText, 15, 255};
       }},
      {"font white",
       [](ConversionSettings& s) {
         s.WatermarkFont.Color = 0xFFFFFF;
         s.WatermarkFont.Size = 1638;
         s.WatermarkFont.Charset = 0;
         s.WatermarkFont.Style = 0;
       }},
      {"only spaces", [](ConversionSettings& s) { s.WatermarkText = u"   "; }},
      {"opacity and rotation low",
       [](ConversionSettings& s) {
         s.Opacity = 0;
         s.Rotation = -90;
       }},
      {"opacity and rotation high",
       [](ConversionSettings& s) {
         s.Opacity = 100;
         s.Rotation = 90;
       }},
      {"offsets in inches",
       [](ConversionSettings& s) {
         s.OffsetUnit = uiInch;
         s.OffsetLeft = 0.39;
         s.OffsetTop = 0;
       }},
      {"offsets in cm",
       [](ConversionSettings& s) {
         s.OffsetUnit = uiCentimeter;
         s.OffsetLeft = 20.9975;
         s.OffsetTop = 1.5;
       }},
      {"security off",
       [](ConversionSettings& s) {
         s.EnablePassword = false;
         // The password is cleared together with its switch, because a password asked for and left
         // empty would count as an unset need.
         s.RequireOpenPassword = false;
         s.OpenPassword.clear();
         s.RepeatOpenPassword.clear();
         s.EnableCopy = false;
         s.EnablePrint = true;
       }},
      {"permission",
       [](ConversionSettings& s) {
         s.RequirePermissionPassword = true;
         // An accented letter, an ampersand and angle brackets in a password: it must go through
         // the same encoding and escaping as any other text.
         s.PermissionPassword = s.RepeatPermissionPassword = u"\u00E9dit & <go>";
         s.Algorithm = TEncryptAlgorithm::RC4_128;
       }},
      {"40-bit", [](ConversionSettings& s) { s.Algorithm = TEncryptAlgorithm::RC4_40; }},
  };
  for (const auto& [name, change] : cases) {
    ConversionSettings written = Known();
    change(written);
    // Reading goes into new settings and not into the written ones. A field the reader forgot
    // would otherwise hold the right value already and the loss would go unseen.
    ConversionSettings read;
    ASSERT_TRUE(LoadProfileText(ProfileText(written), read, {})) << name;
    // A bare comparison would only say that something differs, so both texts are printed to show
    // which element it is.
    EXPECT_TRUE(read == AsRead(written)) << name << "\n" << ProfileText(read) << "\n" << ProfileText(written);
  }
}

// A choice with nothing selected is stored as -1. On reading, that is no choice, so the settings
// in place keep theirs and do not fall back to the first button.
TEST(Profile, RadioButtonsWithNoneCheckedAreLeftAlone) {
  ConversionSettings written = Known();
  written.OutputMode = TOutputMode::None;
  written.PageSizeMode = TPageSizeMode::None;
  written.Orientation = TOrientation::None;
  written.WatermarkMode = TWatermarkMode::None;
  written.Algorithm = TEncryptAlgorithm::None;
  written.FileExistMode = efmNone;
  written.PredefinedPaper = -1;
  written.PageUnit = uiNone;
  written.OffsetUnit = uiNone;
  const std::string text = ProfileText(written);
  EXPECT_NE(text.find("<OutMode>-1</OutMode>"), std::string::npos);
  EXPECT_NE(text.find("<EncryptAlogrithm>-1</EncryptAlogrithm>"), std::string::npos);

  ConversionSettings read = Known();
  // Portrait is stored as 0 and is what Known() holds, so landscape is put in place first: a
  // reader that took -1 for the first choice would be caught. The sides below are turned to match.
  read.Orientation = TOrientation::Landscape;
  read.PageWidth = 11.69;
  read.PageHeight = 8.27;
  ASSERT_TRUE(LoadProfileText(text, read, {}));
  // These are the values that were in place before the load, from Known() and the lines above.
  // None of them comes from the text, where each of these choices is -1 or no known number.
  EXPECT_EQ(read.OutputMode, TOutputMode::PerImage);
  EXPECT_EQ(read.PageSizeMode, TPageSizeMode::Custom);
  EXPECT_EQ(read.Orientation, TOrientation::Landscape);
  EXPECT_EQ(read.WatermarkMode, TWatermarkMode::Text);
  EXPECT_EQ(read.Algorithm, TEncryptAlgorithm::AES_128);
  EXPECT_EQ(read.FileExistMode, efmConfirm);
  EXPECT_EQ(read.PredefinedPaper, 9);
  EXPECT_EQ(read.PageUnit, uiInch);
  EXPECT_EQ(read.OffsetUnit, uiMillimeter);
}

// A section that is there but empty differs from one that is absent: the first sets many of its
// fields to defaults, the second touches nothing.
TEST(Profile, EmptySectionsAndMissingOnes) {
  TTempDir dir;
  const TAppServices services = Services(dir / "Documents");
  ConversionSettings before = Known();
  // The fields changed here start away from what an empty section gives, so that the reset can be
  // seen in each of them.
  before.AutoFit = false;
  before.SplitFrames = false;
  before.WatermarkImagePath = u"/x.png";
  before.PermissionPassword = u"perm";

  ConversionSettings s = before;
  ASSERT_TRUE(
      LoadProfileText("<profile><DocInfo/><PageSetting/><PageLayout/><Watermarks/><Security/></profile>", s, services));
  // Only the fields changed below are reset by empty sections. What is not named keeps its value:
  // the output mode, the information texts, the page size, rows and columns, the font and the
  // encryption method.
  ConversionSettings expected = before;
  // The reader gives the default folder with a closing slash, even though this test never made
  // that folder. A reset of the profile behaves differently and asks for the folder to exist.
  expected.SavePath = Wide(dir / "Documents" / "Ostrivane") + u"/";
  expected.OpenFolderWhenDone = expected.AddInformation = false;
  // Most switches turn off when their element is absent, but these two turn on.
  expected.AutoFit = expected.SplitFrames = true;
  expected.AroundSpace = 0;
  expected.AddWatermark = false;
  expected.WatermarkText.clear();
  expected.WatermarkImagePath.clear();
  expected.Opacity = 100;
  expected.Rotation = 0;
  expected.OffsetLeft = expected.OffsetTop = 0;
  expected.EnablePassword = expected.RequireOpenPassword = expected.RequirePermissionPassword = false;
  expected.EnableCopy = expected.EnablePrint = false;
  expected.OpenPassword = expected.RepeatOpenPassword = u"";
  expected.PermissionPassword = expected.RepeatPermissionPassword = u"";
  // AsRead() is needed although no size was given: the PageSetting and Watermarks sections were
  // read, so the inch fields follow the sides and offsets that stayed or were reset.
  EXPECT_TRUE(s == AsRead(expected)) << ProfileText(s);

  // Without sections nothing changes; the root's name is not checked.
  for (const char* text : {"<profile/>", "<settings><Other/></settings>"}) {
    ConversionSettings unchanged = before;
    EXPECT_TRUE(LoadProfileText(text, unchanged, services)) << text;
    EXPECT_TRUE(unchanged == before) << text;
  }
  // A file without any element is no profile: it would leave every setting
  // unset. It is refused, saying why and naming the file, and nothing changes.
  const auto file = dir / "default.xml";
  // White space alone counts as empty. A declaration or a comment is content, but no element, and
  // so gets the other message.
  const std::pair<std::string, std::string> noRoot[] = {
      {"", "The profile \"" + file.string() + "\" is empty"},
      {" \r\n\t\n", "The profile \"" + file.string() + "\" is empty"},
      {"<?xml version=\"1.0\"?>\n<!-- c -->", "The profile \"" + file.string() + "\" holds no element"},
  };
  for (const auto& [text, message] : noRoot) {
    ConversionSettings unchanged = before;
    WriteFileBytes(file, text);
    // It stays empty when nothing is raised, so an accepted file fails the comparison with the
    // message below.
    std::string said;
    try {
      LoadProfile(Wide(file), unchanged, services);
    } catch (const EProfileError& e) {
      said = e.what();
    }
    EXPECT_EQ(said, message) << text;
    EXPECT_TRUE(unchanged == before) << text;
  }
  // A new profile saved over such a file is a whole profile.
  SaveProfile(Wide(dir / "default.xml"), before);
  ConversionSettings saved;
  EXPECT_TRUE(LoadProfile(Wide(dir / "default.xml"), saved, services));
  EXPECT_EQ(saved.Rows, before.Rows);
  // A file that does not exist is not an error: the load answers false, where a file it cannot
  // accept raises EProfileError.
  EXPECT_FALSE(LoadProfile(Wide(dir / "missing.xml"), s, services));
}

namespace folio::app {
// GoogleTest finds this by the namespace of its argument, so it has to stand in folio::app beside
// TProfileGap. Without it a failed comparison of gaps would print raw bytes. The need appears as
// its number.
void PrintTo(const TProfileGap& Gap, std::ostream* Out) {
  *Out << "{need " << static_cast<int>(Gap.Need) << ", \"" << Gap.Lack << "\"}";
}
}  // namespace folio::app

// A profile may leave unset what Create PDF needs: then it says, for each
// such setting, what the profile lacks. Settings an earlier profile set are
// not unset, unless the profile says they are none: sides that are no size
// in custom mode, and the passwords a Security section always sets.
TEST(Profile, WhatAProfileLeavesUnsetThatCreatePdfNeeds) {
  TTempDir dir;
  const TAppServices services = Services(dir / "Documents");
  // The profile that ships with the program runs as the last case, and it must leave nothing
  // unset.
  const std::string shipped = ReadFileBytes(folio::test::SourceDir() / "resources" / "default.xml");
  const std::string noDocInfo = "it has no DocInfo section";
  const std::string noPageSetting = "it has no PageSetting section";
  // Used where neither a paper nor a side is given. A unit or an orientation alone does not count
  // as a size.
  const std::string noSize =
      "its PageSetting gives no PageSizePredefined paper and neither PageSizeCustWidth nor PageSizeCustHeight";
  // A DocInfo with an output mode settles the save path too, since without a SavePath element the
  // default folder is taken. Cases that begin with this can leave only the page size or a password
  // open, and must close the profile themselves.
  const std::string mode = "<profile><DocInfo><OutMode>0</OutMode></DocInfo>";
  // Gaps are listed in a fixed order: output mode, save path, page size, then the passwords. The
  // least size is given in the unit of the profile: 0.39 inch, or 0.39 times 25.39, which is
  // 9.9021 mm. A long value is cut at 24 bytes: for the small width that is "0." and 22 zeros.
  const struct {
    const char* Name;
    std::string Text;
    std::vector<TProfileGap> Gaps;  // over the settings of a window that read no profile
    // True where the profile itself spoils the value, as with a side of 0 or an empty password. It
    // stays false where the element is merely absent or names no known choice, because the earlier
    // setting then still serves.
    bool Earlier = false;           // said over the settings of an earlier profile too
  } cases[] = {
      {"no sections",
       "<profile/>",
       {{TRunNeed::OutputMode, noDocInfo}, {TRunNeed::SavePath, noDocInfo}, {TRunNeed::PageSize, noPageSetting}}},
      {"other sections only",
       "<profile><PageLayout><PageRowCount>2</PageRowCount></PageLayout><Security/></profile>",
       {{TRunNeed::OutputMode, noDocInfo}, {TRunNeed::SavePath, noDocInfo}, {TRunNeed::PageSize, noPageSetting}}},
      {"an empty DocInfo",
       "<profile><DocInfo/></profile>",
       {{TRunNeed::OutputMode, "its DocInfo has no OutMode"}, {TRunNeed::PageSize, noPageSetting}}},
      {"an unknown output mode and a unit without a size",
       "<profile><DocInfo><OutMode>7</OutMode></DocInfo><PageSetting><PageSizeUnit>2</PageSizeUnit>"
       "<PageOrientation>1</PageOrientation></PageSetting></profile>",
       {{TRunNeed::OutputMode, "its OutMode is neither 0 nor 1"}, {TRunNeed::PageSize, noSize}}},
      {"a width without a height",
       mode + "<PageSetting><PageSizeCustWidth>210</PageSizeCustWidth><PageSizeUnit>2</PageSizeUnit></PageSetting>"
              "</profile>",
       {{TRunNeed::PageSize,
         "its PageSetting gives no PageSizePredefined paper and a PageSizeCustWidth without a PageSizeCustHeight"}}},
      // Without a unit no size is one, and that is said beside what else is missing.
      {"a height without a width or a unit, and a paper that is none",
       mode + "<PageSetting><PageSizePredefined>99</PageSizePredefined><PageSizeCustHeight>11.69</PageSizeCustHeight>"
              "</PageSetting></profile>",
       {{TRunNeed::PageSize,
         "its PageSetting gives no PageSizePredefined paper and a PageSizeCustHeight without a "
         "PageSizeCustWidth, and no PageSizeUnit"}}},
      // An empty element gives no side; one that is there is said as it is.
      {"a side that is no number and an empty one",
       mode + "<PageSetting><PageSizeCustWidth>wide</PageSizeCustWidth><PageSizeCustHeight></PageSizeCustHeight>"
              "<PageSizeUnit>2</PageSizeUnit></PageSetting></profile>",
       {{TRunNeed::PageSize,
         "its PageSetting gives no PageSizePredefined paper, its PageSizeCustWidth \"wide\" is not a number and it "
         "has no PageSizeCustHeight"}},
       true},
      {"a height that is no number",
       mode + "<PageSetting><PageSizeCustWidth>210</PageSizeCustWidth><PageSizeCustHeight>abc</PageSizeCustHeight>"
              "<PageSizeUnit>2</PageSizeUnit></PageSetting></profile>",
       {{TRunNeed::PageSize,
         "its PageSetting gives no PageSizePredefined paper and its PageSizeCustHeight \"abc\" is not a number"}},
       true},
      // Sides below the least page size, 0 and negative ones too, are no
      // size: not the least one (pages of 0.39 inch).
      {"sides of 0",
       mode + "<PageSetting><PageSizeCustWidth>0</PageSizeCustWidth><PageSizeCustHeight>0</PageSizeCustHeight>"
              "<PageSizeUnit>2</PageSizeUnit></PageSetting></profile>",
       {{TRunNeed::PageSize,
         "its PageSetting gives no PageSizePredefined paper and its PageSizeCustWidth 0 and PageSizeCustHeight 0 are "
         "below the least page size (9.9021 mm)"}},
       true},
      {"a negative width",
       mode + "<PageSetting><PageSizeCustWidth>-100</PageSizeCustWidth><PageSizeCustHeight>200</PageSizeCustHeight>"
              "<PageSizeUnit>2</PageSizeUnit></PageSetting></profile>",
       {{TRunNeed::PageSize,
         "its PageSetting gives no PageSizePredefined paper and its PageSizeCustWidth -100 is below the least page "
         "size (9.9021 mm)"}},
       true},
      {"a width below the least in inches, and a height that is no number",
       mode + "<PageSetting><PageSizeCustWidth> .2 </PageSizeCustWidth><PageSizeCustHeight>11 in</PageSizeCustHeight>"
              "<PageSizeUnit>0</PageSizeUnit></PageSetting></profile>",
       {{TRunNeed::PageSize,
         "its PageSetting gives no PageSizePredefined paper, its PageSizeCustWidth .2 is below the least page size "
         "(0.39 inch) and its PageSizeCustHeight \"11 in\" is not a number"}},
       true},
      // Long values are said by their first 24 bytes, cut between characters.
      {"long sides",
       mode + "<PageSetting><PageSizeCustWidth>0." + std::string(45, '0') +
           "1</PageSizeCustWidth><PageSizeCustHeight>" + std::string(3000, 'x') +
           "</PageSizeCustHeight><PageSizeUnit>2</PageSizeUnit></PageSetting></profile>",
       {{TRunNeed::PageSize, "its PageSetting gives no PageSizePredefined paper, its PageSizeCustWidth 0." +
                                 std::string(22, '0') +
                                 "\u2026 is below the least page size (9.9021 mm) and its "
                                 "PageSizeCustHeight \"" +
                                 std::string(24, 'x') + "\u2026\" is not a number"}},
       true},
      // A chosen paper is the size, whatever the sides beside it...
      {"a paper beside sides of 0",
       mode + "<PageSetting><PageSizeMode>0</PageSizeMode><PageSizePredefined>9</PageSizePredefined>"
              "<PageSizeCustWidth>0</PageSizeCustWidth><PageSizeCustHeight>0</PageSizeCustHeight>"
              "<PageSizeUnit>2</PageSizeUnit></PageSetting></profile>",
       {}},
      // ...but in custom mode the sides are, and a paper stored beside them
      // does not stand in for one that is no size.
      {"a paper beside sides of 0 in custom mode",
       mode + "<PageSetting><PageSizeMode>1</PageSizeMode><PageSizePredefined>9</PageSizePredefined>"
              "<PageSizeCustWidth>0</PageSizeCustWidth><PageSizeCustHeight>0</PageSizeCustHeight>"
              "<PageSizeUnit>2</PageSizeUnit></PageSetting></profile>",
       {{TRunNeed::PageSize,
         "its PageSizeMode asks for a custom size and its PageSizeCustWidth 0 and "
         "PageSizeCustHeight 0 are below the least page size (9.9021 mm)"}},
       true},
      {"a paper beside a width that is no number and a negative height in custom mode",
       mode + "<PageSetting><PageSizeMode>1</PageSizeMode><PageSizePredefined>9</PageSizePredefined>"
              "<PageSizeCustWidth>150mm</PageSizeCustWidth><PageSizeCustHeight>-1</PageSizeCustHeight>"
              "<PageSizeUnit>2</PageSizeUnit></PageSetting></profile>",
       {{TRunNeed::PageSize,
         "its PageSizeMode asks for a custom size, its PageSizeCustHeight -1 is below the least "
         "page size (9.9021 mm) and its PageSizeCustWidth \"150mm\" is not a number"}},
       true},
      {"a paper and an output mode",
       "<profile><DocInfo><OutMode>1</OutMode></DocInfo><PageSetting>"
       "<PageSizePredefined>9</PageSizePredefined><PageSizeUnit>0</PageSizeUnit></PageSetting></profile>",
       {}},
      // Without a unit a paper gives the size; the sides beside it are in no
      // unit (read as inches and capped at 44, they made pages of 44 inches
      // square) and custom ones are no size.
      {"a paper and sizes without a unit",
       mode + "<PageSetting><PageSizePredefined>9</PageSizePredefined><PageSizeCustWidth>209.975</PageSizeCustWidth>"
              "<PageSizeCustHeight>296.809</PageSizeCustHeight></PageSetting></profile>",
       {}},
      {"a paper without a unit, the size custom",
       mode + "<PageSetting><PageSizeMode>1</PageSizeMode><PageSizePredefined>9</PageSizePredefined>"
              "<PageSizeCustWidth>209.975</PageSizeCustWidth><PageSizeCustHeight>296.809</PageSizeCustHeight>"
              "</PageSetting></profile>",
       {{TRunNeed::PageSize, "its PageSetting gives no PageSizeUnit"}}},
      {"an unknown unit",
       mode + "<PageSetting><PageSizeCustWidth>210</PageSizeCustWidth><PageSizeCustHeight>297</PageSizeCustHeight>"
              "<PageSizeUnit>3</PageSizeUnit></PageSetting></profile>",
       {{TRunNeed::PageSize, "its PageSizeUnit is not 0, 1 or 2"}}},
      // A password asked for and left empty would protect nothing.
      {"passwords asked for and left empty",
       mode + "<PageSetting><PageSizePredefined>9</PageSizePredefined><PageSizeUnit>2</PageSizeUnit></PageSetting>"
              "<Security><EnabledPassword>true</EnabledPassword><RequirePassword>true</RequirePassword>"
              "<OpenPassword/><RequirePermission>true</RequirePermission></Security></profile>",
       {{TRunNeed::OpenPassword, "its RequirePassword asks for one and its OpenPassword is empty"},
        {TRunNeed::PermissionPassword,
         "its RequirePermission asks for one and its Security has no PermissionPassword"}},
       true},
      {"passwords not asked for",
       mode + "<PageSetting><PageSizePredefined>9</PageSizePredefined><PageSizeUnit>2</PageSizeUnit></PageSetting>"
              "<Security><EnabledPassword>false</EnabledPassword><RequirePassword>true</RequirePassword>"
              "<OpenPassword/></Security></profile>",
       {}},
      {"the shipped profile", shipped, {}},
  };
  // Each case is read twice: over new settings, where nothing can fill a gap, and over Known(),
  // where the earlier values can.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ConversionSettings s;
    // The list starts with an entry that belongs to no case. The reader must replace what the
    // caller's list holds, not add to it.
    std::vector<TProfileGap> gaps{{TRunNeed::PageSize, "left from before"}};
    ASSERT_TRUE(LoadProfileText(c.Text, s, services, &gaps));
    EXPECT_EQ(gaps, c.Gaps);
    // What is said unset is unset.
    std::vector<TRunNeed> needs;
    for (const TProfileGap& gap : c.Gaps) needs.push_back(gap.Need);
    // The reader lists gaps while it reads the text, and UnsetRunNeeds() judges the finished
    // settings alone. Both must come to the same needs in the same order, or the window would
    // explain something other than what stops the run.
    EXPECT_EQ(UnsetRunNeeds(s), needs);
    ConversionSettings known = Known();
    ASSERT_TRUE(LoadProfileText(c.Text, known, services, &gaps));
    EXPECT_EQ(gaps, c.Earlier ? c.Gaps : std::vector<TProfileGap>{});
  }
  // A profile without sections leaves the settings as they were.
  ConversionSettings s;
  // New settings are used here, so the load must not even put a default save path in place when
  // there is no DocInfo.
  ASSERT_TRUE(LoadProfileText("<profile/>", s, services));
  EXPECT_TRUE(s == ConversionSettings());

  // What the window says: the file, what is unset, and what the profile lacks, each once.
  EXPECT_EQ(DescribeProfileGaps(u"/p/default.xml", cases[0].Gaps),
            u"The profile \"/p/default.xml\" sets no output mode, no save path and no page size: it has no DocInfo "
            u"section and no PageSetting section. Create PDF can make no PDF until the profile sets them.");
  // With a single need the sentence ends in "sets it" instead of "sets them".
  EXPECT_EQ(DescribeProfileGaps(u"/p/x.xml", {{TRunNeed::OutputMode, "its DocInfo has no OutMode"}}),
            u"The profile \"/p/x.xml\" sets no output mode: its DocInfo has no OutMode. Create PDF can make no PDF "
            u"until the profile sets it.");
  // Without gaps the text is empty, so there is nothing to show.
  EXPECT_EQ(DescribeProfileGaps(u"/p/x.xml", {}), u"");
}

// A page size never set is 0 in the window, and written so: read back, it
// is still no size, said as such, not the least one (pages of 0.39 inch).
TEST(Profile, AnUnsetPageSizeSavedAndReadBackIsStillUnset) {
  TTempDir dir;
  const TAppServices services = Services(dir / "Documents");
  ConversionSettings s;
  std::vector<TProfileGap> gaps;
  // Custom mode and a unit, but neither side: the settings end with a size of 0 and one gap, which
  // is where the written text below begins.
  ASSERT_TRUE(LoadProfileText(
      "<profile><DocInfo><OutMode>0</OutMode></DocInfo><PageSetting><PageSizeMode>1</PageSizeMode><PageSizeUnit>2"
      "</PageSizeUnit><PageOrientation>0</PageOrientation></PageSetting></profile>",
      s, services, &gaps));
  ASSERT_EQ(s.PageWidth, 0);
  ASSERT_EQ(gaps.size(), 1u);
  const std::string text = ProfileText(s);
  // An unset side is written as 0 and not left out, so the next reading meets a value it has to
  // refuse.
  EXPECT_NE(text.find("<PageSizeCustWidth>0</PageSizeCustWidth>"), std::string::npos) << text;
  // The reason differs from the one at the first reading: now both side elements are there and
  // hold 0. It still speaks of the absent paper, although the mode is custom; the other wording is
  // for a profile with a paper stored beside the sides.
  const std::vector<TProfileGap> expected{
      {TRunNeed::PageSize,
       "its PageSetting gives no PageSizePredefined paper and its PageSizeCustWidth 0 and PageSizeCustHeight 0 are "
       "below the least page size (9.9021 mm)"}};
  ConversionSettings again;
  ASSERT_TRUE(LoadProfileText(text, again, services, &gaps));
  // A value below the least side is not raised to it. The 0 stays, so that the size still counts
  // as unset in the check that follows.
  EXPECT_EQ(again.PageWidth, 0);
  EXPECT_EQ(again.PageHeight, 0);
  EXPECT_EQ(UnsetRunNeeds(again), std::vector<TRunNeed>{TRunNeed::PageSize});
  EXPECT_EQ(gaps, expected);
  // Through a file, as Save Profile writes it and the next start reads it.
  const auto file = dir / "default.xml";
  SaveProfile(Wide(file), s);
  ConversionSettings started;
  ASSERT_TRUE(LoadProfile(Wide(file), started, services, &gaps));
  EXPECT_EQ(gaps, expected);
  // The sentence is made as UTF-16 and turned into UTF-8 for the comparison, which puts the path
  // and the reason from above into the expected text.
  EXPECT_EQ(folio::pdf::WideToUTF8(DescribeProfileGaps(Wide(file), gaps)),
            "The profile \"" + file.string() + "\" sets no page size: " + expected[0].Lack +
                ". Create PDF can make no PDF until the profile sets it.");
}

// The same settings go through all the loads below, so each step starts from what the one before
// it left. A step moved or removed can change the values expected later.
TEST(Profile, ReaderRules) {
  TTempDir dir;
  const TAppServices services = Services(dir / "Documents");
  ConversionSettings s = Known();
  // Neither the 0 of Known() nor an end of the range, so a charset that is kept can be told from
  // one that was reset or brought inside.
  s.WatermarkFont.Charset = 7;
  // A row count of 0 leaves the rows; values beyond the controls' bounds
  // are brought inside; unreadable numbers read as their defaults.
  ASSERT_TRUE(
      LoadProfileText("<profile><PageLayout><PageRowCount>0</PageRowCount><PageColumnCount>42"
                      "</PageColumnCount><PageAroundSpace>x</PageAroundSpace></PageLayout>"
                      "<Watermarks><WatermarkOpacity>250</WatermarkOpacity><WatermarksRotation>-1e9"
                      "</WatermarksRotation><TextFontsize>0</TextFontsize><TextFontcharset>300"
                      "</TextFontcharset></Watermarks></profile>",
                      s, services));
  // Out of range is answered in two ways. Rows of 0 and a charset of 300 are ignored, so 2 and 7
  // stay. The others move to the nearest bound: 42 columns to 10, an opacity of 250 to 100, a
  // rotation of -1e9 to -90 and a font size of 0 to 1. The "x" is no number and gives 0.
  EXPECT_EQ(s.Rows, 2);
  EXPECT_EQ(s.Columns, 10);
  EXPECT_EQ(s.AroundSpace, 0);
  EXPECT_EQ(s.Opacity, 100);
  EXPECT_EQ(s.Rotation, -90);
  EXPECT_EQ(s.WatermarkFont.Size, 1);
  EXPECT_EQ(s.WatermarkFont.Charset, 7);

  // A stored save path is applied; an empty one gives the default folder.
  ASSERT_TRUE(LoadProfileText("<profile><DocInfo><SavePath>/stored</SavePath></DocInfo></profile>", s, services));
  EXPECT_EQ(s.SavePath, u"/stored");
  ASSERT_TRUE(LoadProfileText("<profile><DocInfo><SavePath></SavePath></DocInfo></profile>", s, services));
  EXPECT_EQ(s.SavePath, Wide(dir / "Documents" / "Ostrivane") + u"/");

  // A paper without stored sizes puts its own into the edits, in the unit
  // and orientation read; sizes beside it win; the edits keep the oriented size.
  ASSERT_TRUE(
      LoadProfileText("<profile><PageSetting><PageSizePredefined>9</PageSizePredefined><PageSizeUnit>1"
                      "</PageSizeUnit><PageOrientation>1</PageOrientation></PageSetting></profile>",
                      s, services));
  // Paper 9 measures 8.27 by 11.69 inches. At 2.539 cm to the inch the longer side is 11.69 *
  // 2.539 = 29.68091, and landscape makes it the width. These values are calculated and not
  // parsed, hence the small tolerance.
  EXPECT_NEAR(s.PageWidth, 29.68091, 1e-9);
  EXPECT_NEAR(s.PageHeight, 20.99753, 1e-9);
  EXPECT_NEAR(s.PageWidthInch, 11.69, 1e-9);
  ASSERT_TRUE(
      LoadProfileText("<profile><PageSetting><PageSizeCustWidth>11,69</PageSizeCustWidth><PageSizeCustHeight>"
                      "8.27</PageSizeCustHeight><PageSizeUnit>0</PageSizeUnit><PageOrientation>0"
                      "</PageOrientation></PageSetting></profile>",
                      s, services));
  // The stored width of 11,69 is longer than the height of 8.27, which is not portrait, so the two
  // change places. The decimal comma is read as a point on the way.
  EXPECT_EQ(s.PageWidth, 8.27);
  EXPECT_EQ(s.PageHeight, 11.69);

  // Information texts are taken only when filled in; the watermark text always.
  s.Title = u"kept";
  s.WatermarkText = u"gone";
  ASSERT_TRUE(
      LoadProfileText("<profile><DocInfo><DocTitle/></DocInfo><Watermarks><WatermarksText/></Watermarks>"
                      "</profile>",
                      s, services));
  // The empty DocTitle leaves the title alone, while the empty WatermarksText clears the text set
  // beside it.
  EXPECT_EQ(s.Title, u"kept");
  EXPECT_EQ(s.WatermarkText, u"");
  // CDATA and character references are text like any other.
  ASSERT_TRUE(
      LoadProfileText("<profile><Watermarks><WatermarksText><![CDATA[a<b]]></WatermarksText></Watermarks>"
                      "<Security><OpenPassword>&#x4E2D;&amp;</OpenPassword></Security></profile>",
                      s, services));
  EXPECT_EQ(s.WatermarkText, u"a<b");
  // The two references become two characters, one Chinese character and an ampersand; neither is
  // kept as its source text.
  EXPECT_EQ(s.OpenPassword, u"\u4E2D&");
}

TEST(Profile, AnUpdateKeepsWhatTheProgramDoesNotKnow) {
  TTempDir dir;
  const auto file = dir / "mine.xml";
  // The file differs from what the program writes in several ways at once: LF line ends, two
  // blanks as indent, an attribute, elements and a processing instruction the program has no use
  // for, and one known element with an old value.
  WriteFileBytes(file,
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                 "<!-- written by hand -->\n"
                 "<profile version=\"2\">\n"
                 "  <DocInfo>\n"
                 "    <Custom a=\"1 &amp; 2\">keep &amp; me</Custom>\n"
                 "    <OutMode>5</OutMode>\n"
                 "  </DocInfo>\n"
                 "  <Extra><Inner/></Extra>\n"
                 "  <?note for later?>\n"
                 "</profile>\n");
  SaveProfile(Wide(file), Known());
  const std::string text = ReadFileBytes(file);
  // The declaration keeps its lower-case utf-8, and the comment, the attribute and the unknown
  // element stay in place. Only the white space between elements is laid out again, with tabs and
  // CR LF.
  const std::string start =
      Lines({"<?xml version=\"1.0\" encoding=\"utf-8\"?>", "<!-- written by hand -->", "<profile version=\"2\">",
             "\t<DocInfo>", "\t\t<Custom a=\"1 &amp; 2\">keep &amp; me</Custom>"});
  EXPECT_EQ(text.substr(0, start.size()), start);
  // OutMode is changed where it stood, from 5 to 1, and the SavePath that was absent comes right
  // after it.
  EXPECT_NE(text.find("\t\t<OutMode>1</OutMode>\r\n\t\t<SavePath>"), std::string::npos);
  // Sections the file lacked go after everything it already had, here behind the processing
  // instruction.
  EXPECT_NE(text.find("\t<Extra>\r\n\t\t<Inner/>\r\n\t</Extra>\r\n\t<?note for later?>\r\n\t<PageSetting>"),
            std::string::npos)
      << text;
  // What was there stays once; the settings read back as written.
  EXPECT_EQ(text.find("<OutMode>"), text.rfind("<OutMode>"));
  ConversionSettings read;
  ASSERT_TRUE(LoadProfile(Wide(file), read, {}));
  // The elements kept in the file have no effect on reading: the settings are those of Known() and
  // nothing else.
  EXPECT_TRUE(read == AsRead(Known()));
}

TEST(Profile, TextThatIsNoProfileChangesNothing) {
  TTempDir dir;
  std::string deep, closing;
  // Opening tags without end: a parser that calls itself for each level would run out of stack
  // long before the 100000th.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  // These make the 65-level case well formed, so that only the limit on depth can refuse it. Each
  // tag is three bytes, so 3 * 65 bytes of the long string are 65 openings, all inside the profile
  // element.
  for (int i = 0; i < 65; ++i) closing += "</a>";
  // Each entity repeats the one before it four times, so the last stands for 16 copies of the
  // first. The amount is small on purpose: the profile must be refused for using entities at all,
  // not for its size once expanded.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;\">]><profile><Watermarks><WatermarksText>&lol3;</WatermarksText>"
      "</Watermarks></profile>";
  // Texts that hold a NUL are built with their length, 10 and 59 bytes, since a plain literal
  // would end at the first one; the length must follow any change of the text. The literal with
  // the control character is split because the "b" after \x13 would otherwise be read as another
  // hex digit.
  const std::pair<const char*, std::string> cases[] = {
      {"malformed", "<profile><DocInfo></profile>"},
      {"truncated", kKnownText.substr(0, kKnownText.size() / 2)},
      {"Latin-1", "<profile><Watermarks><WatermarksText>caf\xE9</WatermarksText></Watermarks></profile>"},
      {"UTF-16", std::string("\xFF\xFE<\0p\0/\0>\0", 10)},
      {"declared Latin-1",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><profile><DocInfo><OutMode>1</OutMode></DocInfo></profile>"},
      {"a NUL", std::string("<profile><DocInfo><OutMode>1</OutMode>\0</DocInfo></profile>", 59)},
      {"a control character in CDATA",
       "<profile><Watermarks><WatermarksText><![CDATA[a\x13"
       "b]]></WatermarksText></Watermarks></profile>"},
      {"entity expansion", laughs},
      {"external entity",
       "<!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><profile><DocInfo><DocTitle>&x;</DocTitle>"
       "</DocInfo></profile>"},
      {"undefined entity", "<profile><DocInfo><DocTitle>&nbsp;</DocTitle></DocInfo></profile>"},
      {"a reference beyond Unicode", "<profile><DocInfo><DocTitle>&#xCAeeeeCAeeee;</DocTitle></DocInfo></profile>"},
      {"a reference to a control character", "<profile><DocInfo><DocTitle>&#1;</DocTitle></DocInfo></profile>"},
      {"a reference to a surrogate", "<profile><DocInfo><DocTitle>&#xD800;</DocTitle></DocInfo></profile>"},
      {"a bad reference in the declaration", "<?xml version=\"1.0&#02070999;\"?><profile/>"},
      {"deep nesting", "<profile>" + deep},
      {"65 levels", Cat("<profile>", deep.substr(0, 3 * 65), closing, "</profile>")},
      {"too large", "<profile>" + std::string(kMaxProfileBytes, ' ') + "</profile>"},
  };
  for (const auto& [name, text] : cases) {
    ConversionSettings s = Known();
    bool raised = false;
    try {
      LoadProfileText(text, s, {});
    } catch (const EProfileError& e) {
      raised = true;
      EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_TRUE(raised) << name;
    // Half-read values must not remain. Several of these texts begin with parts that could be
    // read, so the settings may only change once the whole text has been accepted.
    EXPECT_TRUE(s == Known()) << name;
    // Saving over such a file fails and leaves it as it was.
    const auto file = dir / "bad.xml";
    WriteFileBytes(file, text);
    // Saving reads the file in place first, to keep what it does not know. A file it cannot read
    // therefore stops the save, unlike an empty one, which is simply replaced.
    EXPECT_THROW(SaveProfile(Wide(file), Known()), EProfileError) << name;
    EXPECT_EQ(ReadFileBytes(file), text) << name;
  }
}

// A profile that cannot be read says where, as an editor counts: the line
// (the one xmllint names for its first error, where it counts lines alike)
// and the column in characters.
TEST(Profile, WhatCannotBeReadIsPlacedByLineAndColumn) {
  REQUIRE_TOOL("xmllint");
  TTempDir dir;
  // The column is where the trouble begins, with a tab as one character. In the first case two
  // tabs, <OutMode>, the 0 and the two characters "</" fill 14 columns, so the wrong name starts
  // in column 15. In the second the accented letter is two bytes but one column, which puts the &
  // in column 18.
  const struct {
    std::string Text;
    const char* Message;
    bool SameLineAsXmllint;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\r\n<profile>\r\n\t<DocInfo>\r\n\t\t<OutMode>0</Out>\r\n",
       "The profile is not well-formed XML: Start-end tags mismatch (line 4, column 15)", true},
      // Columns count characters: the \u00E9 before the reference is one.
      {"<profile>\n<DocInfo>\n  <DocTitle>caf\u00E9 &nbsp;</DocTitle>\n</DocInfo></profile>",
       "The profile refers to an undefined entity (line 3, column 18)", true},
      // A lone CR ends a line, as XML reads it (xmllint counts only LF).
      {"<profile>\r<DocInfo>\r<OutMode>1</OutMod>\r</DocInfo></profile>",
       "The profile is not well-formed XML: Start-end tags mismatch (line 3, column 13)", false},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE profile>\n<profile/>",
       "The profile holds a document type declaration, which profiles do not use (line 2, column 1)", false},
  };
  for (const auto& c : cases) {
    ConversionSettings s;
    // Nothing raised leaves this empty, and the comparison below then fails.
    std::string message;
    try {
      LoadProfileText(c.Text, s, {});
    } catch (const EProfileError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.Message);
    if (!c.SameLineAsXmllint) continue;
    const auto file = dir / "broken.xml";
    WriteFileBytes(file, c.Text);
    // The tool reports errors on its error stream, so that stream has to be joined to the output
    // that is examined.
    const std::string lint = RunCommand("xmllint --noout " + ShellQuote(file.string()) + " 2>&1").Output;
    // Six is the length of "(line ", which leaves the line number at the start; the next statement
    // cuts it off at the comma.
    const std::string line = message.substr(message.find("(line ") + 6);
    // The tool begins a message with the file and the line, each followed by a colon. Position 0
    // means its first error is on the same line, not just that the line appears somewhere.
    EXPECT_EQ(lint.find(file.string() + ":" + line.substr(0, line.find(',')) + ":"), 0u) << lint;
  }
}

// A declared encoding is quoted as the profile gives it, its first 24 bytes
// at most, cut between characters.
TEST(Profile, ADeclaredEncodingIsQuotedShort) {
  std::string accents;
  // Each of these letters takes two bytes in UTF-8, so a cut at a fixed number of bytes can fall
  // inside one.
  for (int i = 0; i < 30; ++i) accents += "\u00E9";
  const std::pair<std::string, std::string> cases[] = {
      {"ISO-8859-1", "\"ISO-8859-1\""},
      {"(line 7)" + std::string(2000, 'x'), "\"(line 7)" + std::string(16, 'x') + "\u2026\""},
      {"a" + accents, "\"a" + accents.substr(0, 22) + "\u2026\""},
  };
  for (const auto& [encoding, quoted] : cases) {
    ConversionSettings s;
    std::string message;
    try {
      LoadProfileText("<?xml version=\"1.0\" encoding=\"" + encoding + "\"?><profile/>", s, {});
    } catch (const EProfileError& e) {
      message = e.what();
    }
    // The whole message is compared, so it must end with the quoted name and carry no line or
    // column.
    EXPECT_EQ(message, "The profile is not UTF-8 text: it declares " + quoted);
  }
}

TEST(Profile, AHundredMegabyteFileIsRefusedUnread) {
  TTempDir dir;
  const auto file = dir / "huge.xml";
  {
    // The inner block closes the stream, so the first bytes are in the file before its size is
    // changed.
    std::ofstream out(file, std::ios::binary);
    out << "<profile>";
  }
  // The file grows to 104857600 bytes, and the added part reads as zeros. File systems that
  // support holes need almost no space for it.
  std::filesystem::resize_file(file, 100 << 20);
  ConversionSettings s = Known();
  try {
    LoadProfile(Wide(file), s, {});
    ADD_FAILURE() << "a 100 MB profile was read";
  } catch (const EProfileError& e) {
    // The NUL bytes behind the first tag would be refused too. That the message speaks of the size
    // shows that the size is looked at first.
    EXPECT_EQ(std::string(e.what()), "The profile \"" + file.string() + "\" is too large");
  }
  EXPECT_TRUE(s == Known());
}

namespace {

// A small file system of its own, when this process may mount one.
class TSmallDisk {
public:
  // Mounting needs rights this process may not have. A failure is no error here: the folder exists
  // either way, and Mounted() tells the test which of its two ways to take.
  TSmallDisk(const std::filesystem::path& Where, const std::string& Size) : FWhere(Where) {
    std::filesystem::create_directories(Where);
    FMounted = ::mount("tmpfs", Where.c_str(), "tmpfs", 0, ("size=" + Size).c_str()) == 0;
  }
  ~TSmallDisk() {
    // Only a mount made here is undone. The detaching form works even while something still uses
    // the place. Tests declare the disk after the temporary folder that holds it, so it goes
    // first.
    if (FMounted) ::umount2(FWhere.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }
  // Changes the existing mount in place, so the files already on it stay and can still be read. It
  // makes sense only when Mounted() is true.
  bool MakeReadOnly() { return ::mount("tmpfs", FWhere.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
  std::filesystem::path FWhere;
  bool FMounted = false;
};

ConversionSettings Bulky() {
  // A profile of some 200 KB.
  ConversionSettings s = Known();
  // Every character is one byte in UTF-8, so the text alone is 200000 bytes, about three times the
  // 64 KB that the limits below allow.
  s.WatermarkText = std::u16string(200000, u'w');
  return s;
}

}  // namespace

TEST(Profile, AFullDiskKeepsTheOldProfile) {
  TTempDir dir;
  const auto file = dir / "profile.xml";
  SaveProfile(Wide(file), Known());
  // A file size limit stands in for a full disk: writes beyond it fail.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // The default action of this signal would end the test program. Ignored, it lets the write
  // beyond the limit fail with an error that the program can report.
  void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard one stays, and so the process may raise the limit
  // again without special rights.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The outcome is only noted while the limit holds and checked afterwards. The limit applies to
  // every file this process writes, possibly including the test output.
  bool raised = false;
  try {
    SaveProfile(Wide(file), Bulky());
  } catch (const EProfileError&) {
    raised = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(raised);
  EXPECT_EQ(ReadFileBytes(file), kKnownText);
  // No half-written file may stay beside the old profile. This has to be checked before the small
  // disk is made, because that adds a folder of its own here.
  EXPECT_EQ(folio::test::FolderNames(dir.Path()), std::set<std::string>{"profile.xml"});

  // And on a real small disk, where this process may make one.
  TSmallDisk disk(dir / "disk", "64k");
  if (disk.Mounted()) {
    // The known profile fits into 64 KB, so there is an old version on the disk that the failed
    // save must leave complete.
    SaveProfile(Wide(dir / "disk" / "p.xml"), Known());
    EXPECT_THROW(SaveProfile(Wide(dir / "disk" / "p.xml"), Bulky()), EProfileError);
    EXPECT_EQ(ReadFileBytes(dir / "disk" / "p.xml"), kKnownText);
    EXPECT_EQ(folio::test::FolderNames(dir / "disk"), std::set<std::string>{"p.xml"});
  }
}

TEST(Profile, AReadOnlyPlaceKeepsTheOldProfile) {
  TTempDir dir;
  const auto folder = dir / "ro";
  TSmallDisk disk(folder, "1m");
  // The old profile has to be written while the place can still be changed.
  SaveProfile(Wide(folder / "p.xml"), Known());
  // A read-only file system where this process may make one, else a folder
  // without write permission (which binds every user but the superuser).
  const bool readOnly = disk.Mounted() ? disk.MakeReadOnly() : ::chmod(folder.c_str(), 0555) == 0;
  ASSERT_TRUE(readOnly);
  // The superuser is not held back by folder permissions. Without a mount the saves below would
  // succeed for that user, so the test stops instead of giving a misleading result.
  ASSERT_TRUE(disk.Mounted() || ::geteuid() != 0) << "neither a read-only mount nor permissions bind this user";
  // Where only the folder's permission is taken away, p.xml itself could still be opened for
  // writing. That the save fails shows that it needs a new entry in the folder and does not write
  // over the old file.
  EXPECT_THROW(SaveProfile(Wide(folder / "p.xml"), Bulky()), EProfileError);
  EXPECT_THROW(SaveProfile(Wide(folder / "new.xml"), Known()), EProfileError);
  EXPECT_EQ(ReadFileBytes(folder / "p.xml"), kKnownText);
  EXPECT_EQ(folio::test::FolderNames(folder), std::set<std::string>{"p.xml"});
  // Write permission comes back so that the folder can be emptied and removed afterwards.
  if (!disk.Mounted()) ::chmod(folder.c_str(), 0755);
}

TEST(Profile, TheStartProfile) {
  REQUIRE_TOOL("xmllint");
  TTempDir dir;
  const auto shipped = folio::test::SourceDir() / "resources" / "default.xml";
  EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(shipped.string())).ExitCode, 0);
  const TAppServices services = Services(dir / "Documents");
  ConversionSettings s;
  ASSERT_TRUE(LoadProfile(Wide(shipped), s, services));
  EXPECT_EQ(s.OutputMode, TOutputMode::SinglePDF);
  EXPECT_EQ(s.SavePath, Wide(dir / "Documents" / "Ostrivane") + u"/");
  EXPECT_EQ(s.PageUnit, uiMillimeter);
  EXPECT_EQ(s.PredefinedPaper, 9);
  // Paper 9 is 8.27 by 11.69 inches, or 209.9753 by 296.8091 mm at 25.39 mm to the inch. The file
  // stores six digits, so the sides read are 209.975 and 296.809.
  EXPECT_EQ(s.PageWidth, 209.975);
  EXPECT_EQ(s.PageHeight, 296.809);
  EXPECT_EQ(s.Orientation, TOrientation::Portrait);
  EXPECT_EQ(s.Rows, 1);
  EXPECT_EQ(s.Columns, 1);
  EXPECT_TRUE(s.AutoFit);
  EXPECT_FALSE(s.AddWatermark);
  EXPECT_FALSE(s.EnablePassword);
  EXPECT_FALSE(s.AddInformation);
  // The shipped text is what the program writes for the settings it holds.
  ConversionSettings stored = s;
  // The shipped profile stores an empty save path, and loading it has put the default folder
  // there. It is emptied again so that the settings match what the file holds.
  stored.SavePath.clear();
  // This ties the resource to the writer byte for byte: an element added to the format, or one
  // written differently, has to be brought into default.xml as well.
  EXPECT_EQ(ProfileText(stored), ReadFileBytes(shipped));

  TAppServices beside;
  // The folder is given with its closing slash and the file name follows directly.
  beside.ProgramFolder = u"/opt/folioforge/";
  EXPECT_EQ(StartProfileName(beside), u"/opt/folioforge/default.xml");
}

TEST(Profile, ANewProfile) {
  TTempDir dir;
  // The default folder has to exist here, because a reset takes it as the save path only then; the
  // last lines of the test show the other case.
  std::filesystem::create_directories(dir / "Documents" / "Ostrivane");
  ConversionSettings s = Known();
  // Different from the 100 in Known(), and the list below gets an entry, so that values kept by
  // the reset can be told from values set by it.
  s.Scale = 40;
  s.ImagePaths = {u"/a.jpg"};
  ResetProfile(s, Services(dir / "Documents"));
  EXPECT_EQ(s.OutputMode, TOutputMode::SinglePDF);
  EXPECT_EQ(s.SavePath, Wide(dir / "Documents" / "Ostrivane") + u"/");
  EXPECT_EQ(s.FileExistMode, efmOverwrite);
  EXPECT_TRUE(s.OpenFolderWhenDone);
  EXPECT_EQ(s.Title, u"");
  EXPECT_EQ(s.PageSizeMode, TPageSizeMode::Predefined);
  EXPECT_EQ(s.PredefinedPaper, 9);
  EXPECT_EQ(s.PageUnit, uiInch);
  // The sides of paper 9 as given in inches. No conversion or rounding comes in between, so they
  // can be compared exactly.
  EXPECT_EQ(s.PageWidth, 8.27);
  EXPECT_EQ(s.PageHeight, 11.69);
  EXPECT_EQ(s.PageWidthInch, 8.27);
  // The extra parentheses keep the commas inside the braces from being taken as further arguments
  // of the macro.
  EXPECT_EQ(s.WatermarkFont, (TFont{u"DejaVu Sans", 8, 0, 0, 0}));
  EXPECT_EQ(s.WatermarkMode, TWatermarkMode::None);
  EXPECT_EQ(s.Opacity, 100);
  EXPECT_EQ(s.Algorithm, TEncryptAlgorithm::None);
  EXPECT_EQ(s.OpenPassword, u"");
  // Resolution, scale, layout and the list keep theirs.
  EXPECT_EQ(s.Scale, 40);
  EXPECT_EQ(s.Rows, 2);
  EXPECT_EQ(s.ImagePaths.size(), 1u);
  // Without the default folder the save path stays.
  ConversionSettings t = Known();
  ResetProfile(t, Services(dir / "elsewhere"));
  EXPECT_EQ(t.SavePath, Known().SavePath);
}

TEST(Profile, AProfileNamingAnImageWatermarkPreparesIt) {
  REQUIRE_TOOL("convert");
  REQUIRE_TOOL("identify");
  TTempDir dir;
  const auto png = dir / "mark.jpg";
  // The source is made with quality 70 so that a picture encoded again can be told from a mere
  // copy of this file.
  ASSERT_EQ(RunCommand(Cat("convert -size 60x30 xc:navy -quality 70 ", ShellQuote(png.string()))).ExitCode, 0);
  ConversionSettings s = Known();
  // Old picture data that must be replaced when the profile names an image.
  s.WatermarkImageJpeg = "stale";
  // The text has no AddWatermarks element, which reads as switched off. The picture is prepared
  // all the same, so it is ready when the watermark is turned on.
  const std::string text = Cat("<profile><Watermarks><WatermarksMode>1</WatermarksMode><ImageWatermarksPath>",
                               png.string(), "</ImageWatermarksPath></Watermarks></profile>");
  ASSERT_TRUE(LoadProfileText(text, s, {}));
  int width = 0, height = 0;
  ASSERT_TRUE(folio::test::JpegSize(s.WatermarkImageJpeg, width, height));
  EXPECT_EQ(width, 60);
  EXPECT_EQ(height, 30);
  WriteFileBytes(dir / "made.jpg", s.WatermarkImageJpeg);
  // The format prints the JPEG quality. It is 90 and not the 70 of the source, so the picture was
  // encoded anew at the same 60 by 30 pixels.
  EXPECT_EQ(RunCommand("identify -format %Q " + ShellQuote((dir / "made.jpg").string())).Output, "90");

  // A path that names no image leaves no picture behind.
  ASSERT_TRUE(
      LoadProfileText("<profile><Watermarks><ImageWatermarksPath>/no/such.png</ImageWatermarksPath>"
                      "</Watermarks></profile>",
                      s, {}));
  // The load succeeds, but the picture from the step before must go, or the old image would stand
  // for the new path.
  EXPECT_EQ(s.WatermarkImageJpeg, "");

  // "~" is the home folder, where a relative path starts too; the path
  // stays as written.
  TAppServices home;
  home.HomeFolder = Wide(dir.Path());
  for (const char* path : {"~/mark.jpg", "mark.jpg"}) {
    SCOPED_TRACE(path);
    // Emptied in each round, so a picture left by the first path cannot pass for one made from the
    // second.
    s.WatermarkImageJpeg.clear();
    ASSERT_TRUE(LoadProfileText(
        Cat("<profile><Watermarks><ImageWatermarksPath>", path, "</ImageWatermarksPath></Watermarks></profile>"), s,
        home));
    ASSERT_TRUE(folio::test::JpegSize(s.WatermarkImageJpeg, width, height));
    EXPECT_EQ(width, 60);
    // Only the lookup uses the full path. The setting keeps the short form, so saving it again
    // does not tie the profile to one home folder.
    EXPECT_EQ(s.WatermarkImagePath, folio::pdf::UTF8ToWide(path));
  }
}

// A profile the system does not let us read says so with the system's
// reason, and changes nothing.
TEST(Profile, AnUnreadableProfileSaysWhy) {
  TTempDir dir;
  const auto profile = dir / "default.xml";
  WriteFileBytes(profile, kKnownText);
  // With no permission bits the file is there but cannot be opened, which differs from a file that
  // does not exist: that one is answered with false and raises nothing.
  ASSERT_EQ(::chmod(profile.c_str(), 0), 0);
  folio::test::TFileModesBind bind;
  // The superuser reads a file whatever its mode. If modes did not bind, the load would succeed
  // and say nothing about the refusal, so the test ends here.
  ASSERT_TRUE(bind.Binds()) << "file modes do not bind this process";
  ConversionSettings s;
  try {
    LoadProfile(Wide(profile), s, Services(dir / "Documents"));
    ADD_FAILURE() << "an unreadable profile was read";
  } catch (const EProfileUnreadable& e) {
    // The reason can be had by itself, as the system words it, besides being the end of the full
    // message below.
    EXPECT_EQ(e.Reason(), std::strerror(EACCES));
    EXPECT_EQ(std::string(e.what()),
              Cat("The profile \"", profile.string(), "\" cannot be read: ", std::strerror(EACCES)));
  }
  EXPECT_TRUE(s == ConversionSettings());
}
