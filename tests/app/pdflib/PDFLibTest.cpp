// The wrapper over a recording engine: what reaches the engine for each
// call, the tables, the default font and the font names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "app/pdflib/PDFLib.h"
#include "pdf/core/TextStrings.h"
#include "platform/Files.h"
#include "tests/app/support/RecordingEngine.h"
#include "tests/support/TestSupport.h"

using namespace folio::app;
using folio::test::TCallLog;
using folio::test::TEngineBehaviour;
using folio::test::TRecordingEngine;

namespace {

// A wrapper over a recording engine, its construction left out of the log.
struct TRecordedLibrary {
  // The engine is built over Log, handed to the wrapper, and whatever it logged during
  // construction is moved to ConstructionLog. Clearing Log at the end lets each test compare the
  // whole log text with just the calls it made itself.
  explicit TRecordedLibrary(std::vector<std::u16string> Fonts = {}, TEngineBehaviour Behaviour = {}) {
    auto engine = std::make_unique<TRecordingEngine>(Log, std::move(Behaviour));
    // The raw pointer has to be taken before the move below, which hands ownership to the wrapper.
    Engine = engine.get();
    // Fonts is captured by value because the wrapper may call the function after this constructor
    // has returned.
    Lib = std::make_unique<TPDFLibrary>(std::move(engine), [Fonts] { return Fonts; });
    ConstructionLog = Log->Text();
    Log->Clear();
  }
  // Declared before Lib, so it is destroyed after it and the engine can still write to the log
  // while it is being torn down. Ownership is shared, so a test may keep the log beyond the whole
  // struct.
  std::shared_ptr<TCallLog> Log = std::make_shared<TCallLog>();
  // Not owned: valid only as long as Lib holds the engine.
  TRecordingEngine* Engine = nullptr;
  std::unique_ptr<TPDFLibrary> Lib;
  std::string ConstructionLog;
};

// Builds a font from the three fields the name rules depend on; the others keep the defaults of
// TFont.
TFont Font(std::u16string Name, uint8_t Style, uint8_t Charset) {
  TFont font;
  font.Name = std::move(Name);
  font.Style = Style;
  font.Charset = Charset;
  return font;
}

}  // namespace

TEST(PDFLibrary, CreationMakesTheDefaultDocumentAndNoFont) {
  TRecordedLibrary recorded({u"Arial"});
  // The engine's own blank document is 0x58000000; the default one follows.
  EXPECT_EQ(recorded.ConstructionLog, "NewDocument() = 0x58000001\n");
  // Ids count up from 0x58000000, so in the tests below the first object added after construction
  // gets 0x58000002.
  EXPECT_EQ(recorded.Lib->DefaultDocumentID(), 0x58000001);
  // Arial is installed here, yet the id is 0: choosing a default font by name does not add it to
  // the engine.
  EXPECT_EQ(recorded.Lib->DefaultFontID(), 0);
  EXPECT_EQ(recorded.Lib->GetPageMeasurementUnits(), pmuInchs);
  EXPECT_EQ(recorded.Lib->GetPageOrientation(), ppoPortrait);
  EXPECT_EQ(recorded.Lib->GetImageResolutionOfDPI(), 0);

  // The real engine holds two documents then, the default one selected.
  TPDFLibrary real(MakeTarnwickEngine(), [] { return std::vector<std::u16string>{}; });
  EXPECT_EQ(real.DocumentCount(), 2);
  EXPECT_EQ(real.SelectedDocument(), real.DefaultDocumentID());
}

TEST(PDFLibrary, ThePaperTable) {
  // Names with width x height in inches, two decimals. The order matters, since names and sizes
  // are compared by index. Ledger and Tabloid are the same sheet turned: 17.00x11.00 against
  // 11.00x17.00.
  const std::pair<std::u16string_view, std::string_view> expected[] = {{u"10x11", "10.00x11.00"},
                                                                       {u"10x14", "10.00x14.00"},
                                                                       {u"11x17", "11.00x17.00"},
                                                                       {u"12x11", "12.00x11.00"},
                                                                       {u"15x11", "15.00x11.00"},
                                                                       {u"6 3/4 Letter", "3.62x6.50"},
                                                                       {u"9x11", "9.00x11.00"},
                                                                       {u"A2", "16.54x23.39"},
                                                                       {u"A3", "11.69x16.54"},
                                                                       {u"A4", "8.27x11.69"},
                                                                       {u"A5", "5.83x8.27"},
                                                                       {u"A6", "4.13x5.83"},
                                                                       {u"B4(ISO)", "9.84x13.90"},
                                                                       {u"B5(ISO)", "7.91x10.87"},
                                                                       {u"B6(JIS)", "5.04x7.17"},
                                                                       {u"C size sheet", "17.00x22.00"},
                                                                       {u"D size sheet", "22.00x34.00"},
                                                                       {u"E size sheet", "34.00x44.00"},
                                                                       {u"Executive", "7.25x10.50"},
                                                                       {u"Folio", "8.50x13.00"},
                                                                       {u"Ledger", "17.00x11.00"},
                                                                       {u"PRC 16K", "7.40x10.24"},
                                                                       {u"PRC 32K", "5.12x7.24"},
                                                                       {u"Quarto", "8.46x10.83"},
                                                                       {u"Statement", "5.50x8.50"},
                                                                       {u"Super A", "8.94x14.02"},
                                                                       {u"Super B", "12.01x19.17"},
                                                                       {u"Tabloid", "11.00x17.00"},
                                                                       {u"Notepaper", "8.50x11.00"},
                                                                       {u"Envelope", "4.33x9.06"},
                                                                       {u"Envelope #10", "4.12x9.50"},
                                                                       {u"Envelope #11", "4.50x10.37"},
                                                                       {u"Envelope #12", "4.75x11.00"},
                                                                       {u"Envelope #14", "5.00x11.50"},
                                                                       {u"Envelope #9", "3.87x8.87"},
                                                                       {u"Letter paper", "8.50x11.00"},
                                                                       {u"Legal paper", "8.50x14.00"}};
  // The loop below is bounded by this table, so the count is pinned here: a row dropped from the
  // test stops the build instead of shortening the check.
  static_assert(std::size(expected) == 37);
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(PaperNames[i], expected[i].first) << "row " << i;
    EXPECT_EQ(PaperSizes[i], expected[i].second) << "row " << i;
  }
  EXPECT_EQ(PaperNames[9], u"A4");
}

TEST(PDFLibrary, DefaultFontChoice) {
  struct TCase {
    std::vector<std::u16string> Installed;
    std::u16string Chosen;  // empty: none
  };
  // Arial Unicode MS wins wherever it stands in the installed list. After it the fallback table is
  // walked in its own order. Matching ignores case and the answer takes the table's spelling, so
  // an installed "arial" yields "Arial".
  const TCase cases[] = {
      {{u"Arial Unicode MS", u"Times New Roman"}, u"Arial Unicode MS"},
      {{u"Times New Roman", u"Arial Unicode MS"}, u"Arial Unicode MS"},
      // The fallbacks go by their own order, not the list's.
      {{u"Georgia", u"Verdana", u"DejaVu Sans"}, u"Verdana"},
      {{u"Comic Snas MS", u"Georgia"}, u"Georgia"},
      {{u"Trebuchet MS", u"Arial Black", u"Courier New"}, u"Courier New"},
      {{u"Courier", u"Times New Roman"}, u"Times New Roman"},
      {{u"arial"}, u"Arial"},
      {{u"Comic Snas MS"}, u"Comic Snas MS"},
      // "Comic Snas MS" stands as written: "Comic Sans MS" is no match.
      {{u"Comic Sans MS", u"DejaVu Sans"}, u""},
      {{}, u""},
  };
  for (const TCase& c : cases) {
    TRecordedLibrary recorded(c.Installed);
    const TPDFLibrary& lib = *recorded.Lib;
    EXPECT_EQ(lib.DefaultFontName(), c.Chosen) << folio::test::Quoted(c.Chosen);
    EXPECT_EQ(lib.DefaultFontIsValid(), !c.Chosen.empty());
    // With no match the chosen name is empty and invalid, but the default font still carries a
    // usable name, Tahoma. Callers must ask DefaultFontIsValid rather than test the font's name
    // for being empty.
    EXPECT_EQ(lib.GetDefaultFont().Name, c.Chosen.empty() ? u"Tahoma" : c.Chosen);
  }
  EXPECT_EQ(FallbackFontNames.size(), 9u);
  // The last entry, so it is chosen only when none of the other eight is installed; with Georgia
  // present, Georgia wins.
  EXPECT_EQ(FallbackFontNames[8], u"Comic Snas MS");
}

TEST(PDFLibrary, ImageResolutionIsTakenFrom72To300) {
  TRecordedLibrary recorded;
  TPDFLibrary& lib = *recorded.Lib;
  // Both limits are inclusive. 71 and 301 lie one step outside and must leave no line in the log,
  // so five calls give three lines.
  for (const int dpi : {71, 72, 150, 300, 301}) lib.SetImageResolutionOfDPI(dpi);
  EXPECT_EQ(recorded.Log->Text(),
            "SetImageResolution(72, 72, 2) = 0\n"
            "SetImageResolution(150, 150, 2) = 0\n"
            "SetImageResolution(300, 300, 2) = 0\n");
  // The recording engine answered 0 to each call, yet the getter gives 300: the kept value does
  // not depend on that answer.
  EXPECT_EQ(lib.GetImageResolutionOfDPI(), 300);
  // A refused value neither resets nor clamps the setting; the last accepted one stays.
  lib.SetImageResolutionOfDPI(301);
  EXPECT_EQ(lib.GetImageResolutionOfDPI(), 300);
}

TEST(PDFLibrary, CentimetresSendMillimetres) {
  TRecordedLibrary recorded;
  TPDFLibrary& lib = *recorded.Lib;
  lib.SetPageMeasurementUnits(pmuCentimeters);
  lib.SetPageDimensions({21, 29.7});
  lib.SetPageMeasurementUnits(pmuInchs);
  lib.SetPageMeasurementUnits(pmuMillimeters);
  // Centimetres and millimetres both reach the engine as unit 1 and inches as 2, and the page
  // dimensions go through without scaling.
  EXPECT_EQ(recorded.Log->Text(),
            "SetMeasurementUnits(1) = 1\n"
            "SetPageDimensions(21, 29.7) = 1\n"
            "SetMeasurementUnits(2) = 1\n"
            "SetMeasurementUnits(1) = 1\n");
  // Unit 1 serves two of the wrapper's units, so the engine's number alone could not tell which
  // one was set last.
  EXPECT_EQ(lib.GetPageMeasurementUnits(), pmuMillimeters);
  EXPECT_EQ(lib.GetPageDimensions().width, 21);
  EXPECT_EQ(lib.GetPageDimensions().height, 29.7);

  // With the engine: 21 x 29.7 millimetres is 59.53 x 84.19 points.
  TPDFLibrary real(MakeTarnwickEngine(), [] { return std::vector<std::u16string>{}; });
  real.SetPageMeasurementUnits(pmuCentimeters);
  real.SetPageDimensions({21, 29.7});
  folio::test::TTempDir dir;
  // The save is asserted before pdfinfo is looked for, so it is checked even on a machine without
  // the tool.
  ASSERT_EQ(real.SaveToFile(folio::pdf::UTF8ToWide((dir / "cm.pdf").string())), 1);
  REQUIRE_TOOL("pdfinfo");
  // 21 / 25.4 * 72 = 59.5276 and 29.7 / 25.4 * 72 = 84.189, the figures expected in pdfinfo's
  // output.
  const auto info = folio::test::RunCommand("pdfinfo " + folio::test::ShellQuote((dir / "cm.pdf").string()));
  EXPECT_NE(info.Output.find("Page size:       59.5276 x 84.189 pts"), std::string::npos) << info.Output;
}

TEST(PDFLibrary, TextColourComponents) {
  TRecordedLibrary recorded;
  TPDFLibrary& lib = *recorded.Lib;
  // The lowest byte is red, the next green, the third blue, and each is divided by 255. For
  // 0xFF8000 that gives red 0, green 128 / 255 = 0.50196 and blue 1.
  lib.SetTextColor(0x0000FF);    // red
  lib.SetTextColor(0xFF8000);    // blue 255, green 128
  // The high byte marks a system colour and the low byte is its index, so the colour is looked up
  // first: 240 / 255 = 0.941176 for each component.
  lib.SetTextColor(0xFF00000F);  // the system's button face, 240 240 240
  // Also a system colour; it resolves to black before the engine sees it.
  lib.SetTextColor(clWindowText);
  EXPECT_EQ(recorded.Log->Text(),
            "SetTextColor(1, 0, 0) = 1\n"
            "SetTextColor(0, 0.5019607843137255, 1) = 1\n"
            "SetTextColor(0.9411764705882353, 0.9411764705882353, 0.9411764705882353) = 1\n"
            "SetTextColor(0, 0, 0) = 1\n");
}

TEST(PDFLibrary, EnumerationsPassTheirOrdinals) {
  TRecordedLibrary recorded;
  TPDFLibrary& lib = *recorded.Lib;
  // The ordinal is passed on even for the deprecated encoding; the refusal comes from the engine,
  // and the wrapper returns the engine's answer unchanged.
  EXPECT_EQ(lib.SetFontEncoding(pteDeprecated), 0);
  EXPECT_EQ(lib.SetFontEncoding(pteWinAnsi), 1);
  lib.SetTextUnderline(ptuStrikeout);
  lib.SetOrigin(pocTopLeft);
  lib.Encrypt(u"o", u"u", pes256AES, 0);
  // The first flag is the lowest bit. True at the first, third, fifth and seventh place gives 1 +
  // 4 + 16 + 64 = 85. The flags alternate so that two neighbours swapped on the way would change
  // the result.
  lib.EncodePermissions(true, false, true, false, true, false, true, false);
  EXPECT_EQ(recorded.Log->Text(),
            "SetFontEncoding(3) = 0\n"
            "SetFontEncoding(2) = 1\n"
            "SetTextUnderline(3) = 1\n"
            "SetOrigin(1) = 1\n"
            "Encrypt(\"o\", \"u\", 3, 0) = 1\n"
            "EncodePermissions(1, 0, 1, 0, 1, 0, 1, 0) = 85\n");
}

TEST(PDFLibrary, FileEncryptionIsPassedThrough) {
  TRecordedLibrary recorded;
  TPDFLibrary& lib = *recorded.Lib;
  // The strength arrives as its ordinal, 2 here, between the passwords and the permissions; a
  // swapped owner and user password would show in the log too.
  EXPECT_EQ(lib.EncryptFile(u"in.pdf", u"out.pdf", u"o", u"u", pes128AES, 255), 1);
  EXPECT_EQ(lib.DecryptFile(u"out.pdf", u"plain.pdf", u"u"), 1);
  EXPECT_EQ(recorded.Log->Text(),
            "EncryptFile(\"in.pdf\", \"out.pdf\", \"o\", \"u\", 2, 255) = 1\n"
            "DecryptFile(\"out.pdf\", \"plain.pdf\", \"u\") = 1\n");
  // One real call: the engine's answer comes back.
  folio::test::TTempDir dir;
  folio::test::WriteFileBytes(dir / "in.pdf", folio::test::HandMadePDF({"<< /Type /Catalog >>"}));
  TPDFLibrary real(MakeTarnwickEngine(), [] { return std::vector<std::u16string>{}; });
  // Turns a file name in the temporary directory into the wide path the wrapper takes.
  const auto wide = [&](const char* Name) { return folio::NativePathToWide((dir / Name).string()); };
  // The permission value is asked of the engine rather than written out, so the test does not
  // depend on how the real engine lays out its bits.
  const int32_t all = real.EncodePermissions(true, true, true, true, true, true, true, true);
  EXPECT_EQ(real.EncryptFile(wide("in.pdf"), wide("out.pdf"), u"o", u"u", pes256AES, all), 1);
  // A wrong password is reported as 0. The same file then opens with the user password, so the
  // refusal was due to the password and not to the file.
  EXPECT_EQ(real.DecryptFile(wide("out.pdf"), wide("plain.pdf"), u"wrong"), 0);
  EXPECT_EQ(real.DecryptFile(wide("out.pdf"), wide("plain.pdf"), u"u"), 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "plain.pdf"));
}

TEST(PDFLibrary, RotatedImageThroughAMatrixWithoutTranslation) {
  TRecordedLibrary recorded;
  TPDFLibrary& lib = *recorded.Lib;
  // The matrix is (cos a, -sin a, sin a, cos a, 0, 0). At angle 0 the second entry is the negated
  // zero, logged as "-0". The position 5, 7 does not appear in it.
  lib.DrawRotatedImage2(5, 7, 0);
  lib.DrawRotatedImage2(5, 7, 90);
  // Pi is taken as 3.1415926: a quarter turn leaves cos a = 2.68e-8.
  EXPECT_EQ(recorded.Log->Text(),
            "DrawImageMatrix(1, -0, 0, 1, 0, 0) = 0\n"
            "DrawImageMatrix(2.6794896585028633e-08, -0.9999999999999997, 0.9999999999999997, "
            "2.6794896585028633e-08, 0, 0) = 0\n");
}

TEST(PDFLibrary, InformationKeys) {
  TRecordedLibrary recorded;
  TPDFLibrary& lib = *recorded.Lib;
  // Each setter maps to a fixed key from 1 to 6. The values are all different, so a setter using a
  // neighbour's key would show.
  lib.SetAuthor(u"A");
  lib.SetTitle(u"T");
  lib.SetSubject(u"S");
  lib.SetKeywords(u"K");
  lib.SetCreator(u"C");
  lib.SetProducer(u"P");
  // The getter asks the engine with key 2, the last line of the log, instead of answering from a
  // copy in the wrapper.
  EXPECT_EQ(lib.GetTitle(), u"T");
  EXPECT_EQ(recorded.Log->Text(),
            "SetInformation(1, \"A\") = 1\nSetInformation(2, \"T\") = 1\nSetInformation(3, \"S\") = 1\n"
            "SetInformation(4, \"K\") = 1\nSetInformation(5, \"C\") = 1\nSetInformation(6, \"P\") = 1\n"
            "GetInformation(2) = \"T\"\n");
}

TEST(PDFLibrary, TrueTypeNamesByStyleAndCharacterSet) {
  // One font with the names expected from the two ways of adding it. They differ only in the code
  // page used when the character set has none of its own.
  struct TCase {
    uint8_t Style;
    uint8_t Charset;
    std::u16string TrueType;  // AddTrueTypeFont
    std::u16string Subset;    // the font form of AddTrueTypeSubsettedFont
  };
  const uint8_t bi = fsBold | fsItalic;
  // A name is the family, a style in square brackets if bold or italic, then the code page in
  // braces. Underline and strikeout add nothing: italic, underline and strikeout with set 128 give
  // "Arial [Italic] {932}". Sets 1, 2 and 77 have no code page of their own and fall back to 1252
  // in the plain form and 1250 in the subsetted one; set 0 is 1252 in both.
  const TCase cases[] = {
      {bi, 0, u"Arial [BoldItalic] {1252}", u"Arial [BoldItalic] {1252}"},
      {0, 1, u"Arial {1252}", u"Arial {1250}"},
      {0, 2, u"Arial {1252}", u"Arial {1250}"},
      {0, 77, u"Arial {1252}", u"Arial {1250}"},
      {fsBold, 238, u"Arial [Bold] {1250}", u"Arial [Bold] {1250}"},
      {fsItalic | fsUnderline | fsStrikeOut, 128, u"Arial [Italic] {932}", u"Arial [Italic] {932}"},
      {0, 255, u"Arial {437}", u"Arial {437}"},
      {0, 129, u"Arial {949}", u"Arial {949}"},
      {0, 130, u"Arial {1361}", u"Arial {1361}"},
      {0, 134, u"Arial {936}", u"Arial {936}"},
      {0, 136, u"Arial {950}", u"Arial {950}"},
      {0, 161, u"Arial {1253}", u"Arial {1253}"},
      {0, 162, u"Arial {1254}", u"Arial {1254}"},
      {0, 163, u"Arial {1258}", u"Arial {1258}"},
      {0, 177, u"Arial {1255}", u"Arial {1255}"},
      {0, 178, u"Arial {1256}", u"Arial {1256}"},
      {0, 186, u"Arial {1257}", u"Arial {1257}"},
      {0, 204, u"Arial {1251}", u"Arial {1251}"},
      {0, 222, u"Arial {874}", u"Arial {874}"},
  };
  for (const TCase& c : cases) {
    // A new library for each row restarts the ids, so each row can expect 0x58000002 and
    // 0x58000003.
    TRecordedLibrary recorded;
    const TFont font = Font(u"Arial", c.Style, c.Charset);
    // The second argument is the fallback code page. With {1252} the result must equal the name
    // AddTrueTypeFont sends below.
    EXPECT_EQ(TPDFLibrary::ComposeFontName(font, u"{1252}"), c.TrueType);
    recorded.Lib->AddTrueTypeFont(font, 0);
    recorded.Lib->AddTrueTypeSubsettedFont(font, u"xy");
    EXPECT_EQ(recorded.Log->Text(), "AddTrueTypeFont(" + folio::test::Quoted(c.TrueType) + ", 0) = 0x58000002\n" +
                                        "AddTrueTypeSubsettedFont(" + folio::test::Quoted(c.Subset) +
                                        ", \"xy\", 0) = 0x58000003\n");
  }
  // The name form passes the name as it stands.
  TRecordedLibrary recorded;
  // The string argument selects the overload by name, where no style or code page is appended.
  recorded.Lib->AddTrueTypeSubsettedFont(std::u16string(u"Arial [Bold]"), u"z");
  EXPECT_EQ(recorded.Log->Text(), "AddTrueTypeSubsettedFont(\"Arial [Bold]\", \"z\", 0) = 0x58000002\n");
}

TEST(PDFLibrary, SubsettedFontNamesAndIndexes) {
  // Character set and the index expected for it. Sets 0, 1, 2 and 77 share index 1, and the
  // indexes have gaps: 2, 3 and 18 do not occur here.
  const std::pair<uint8_t, int> indexes[] = {
      {0, 1},    {1, 1},    {2, 1},    {77, 1},   {128, 4},  {129, 5},  {134, 6},  {136, 7},  {255, 8}, {130, 9},
      {177, 10}, {178, 11}, {161, 12}, {162, 13}, {163, 14}, {222, 15}, {238, 16}, {204, 17}, {186, 19}};
  for (const auto& [charset, index] : indexes) {
    TRecordedLibrary recorded;
    recorded.Lib->AddSubsettedFont(Font(u"Arial", 0, charset), u"ab");
    EXPECT_EQ(recorded.Log->Text(), "AddSubsettedFont(\"Arial\", " + std::to_string(index) + ", \"ab\") = 0x58000002\n")
        << "character set " << int(charset);
  }
  // Filled in by SubsettedFontName through a reference; only the returned names are compared
  // below, as the loop above has covered the indexes.
  int32_t index = 0;
  // Bold and italic are two bracketed parts joined by a comma here, unlike the single [BoldItalic]
  // of ComposeFontName.
  EXPECT_EQ(TPDFLibrary::SubsettedFontName(Font(u"Arial", fsBold | fsItalic, 0), index), u"Arial [Bold],[Italic]");
  EXPECT_EQ(TPDFLibrary::SubsettedFontName(Font(u"Arial", fsItalic, 0), index), u"Arial [Italic]");
}

TEST(PDFLibrary, TheCharacterSetTables) {
  EXPECT_EQ(CharsetShortNames.front(), "ANSI");
  EXPECT_EQ(CharsetShortNames.back(), "Baltic");
  // Only the first OEM pair can match.
  EXPECT_EQ(CharsetConstNames[0], "OEM_CHARSET");
  EXPECT_EQ(CharsetCodePages[1], "{850}");
  EXPECT_EQ(CharSetTable[17].Name, "MAC_CHARSET");
  // 77 is one of the sets without a code page of its own in the TrueType name test, so its fonts
  // get the fallback.
  EXPECT_EQ(CharSetTable[17].ID, 77);
  // Counts the CJK subset twice, in code points and in UTF-16 units, since a point from 0x10000 up
  // takes a surrogate pair.
  int units = 0, points = 0;
  for (const TCharRange& range : CJKSubsetRanges) {
    // Last belongs to the range, hence the + 1.
    points += range.Last - range.First + 1;
    // The width is decided by First alone, so the count holds only while no range crosses 0x10000.
    units += (range.Last - range.First + 1) * (range.First >= 0x10000 ? 2 : 1);
  }
  EXPECT_EQ(points, 82993);
  // 42711 points need a second unit, which makes 125704 units. The registration tests below expect
  // that same number in the log, so a change to the ranges must be carried over to them.
  EXPECT_EQ(units, 82993 + 42711);
}

TEST(PDFLibrary, AppendCharRange) {
  struct TCase {
    int32_t First, Last;
    std::u16string Expected;
  };
  // A reversed range or a negative bound appends nothing. Both ends are included, and points above
  // 0xFFFF become surrogate pairs: 0xFFFF to 0x10000 is two points but three units.
  const TCase cases[] = {{5, 4, u"x"},
                         {-1, 10, u"x"},
                         {3, -1, u"x"},
                         {0x41, 0x43, u"xABC"},
                         {0x1F600, 0x1F600, u"x\U0001F600"},
                         {0xFFFF, 0x10000, u"x\uFFFF\U00010000"}};
  for (const TCase& c : cases) {
    // Starts with a character already in place to show that the text is extended, not replaced.
    std::u16string text = u"x";
    AppendCharRange(c.First, c.Last, text);
    EXPECT_EQ(text, c.Expected) << c.First << ".." << c.Last;
  }
}

TEST(PDFLibrary, SystemLanguages) {
  // Locale, Windows language id, and whether it counts as CJK, which here includes Vietnamese. The
  // encoding after the dot and the modifier after the @ do not matter. "C" is taken as US English,
  // and an unknown language gives 0.
  const std::tuple<const char*, int, bool> cases[] = {
      {"zh_CN.UTF-8", 0x0804, true}, {"zh_TW", 0x0404, true},       {"zh_HK.UTF-8", 0x0C04, true},
      {"zh_SG", 0x1004, true},       {"zh_MO", 0x1404, true},       {"ja_JP.UTF-8", 0x0411, true},
      {"ko_KR.eucKR", 0x0412, true}, {"vi_VN", 0x042A, true},       {"en_US.UTF-8", 0x0409, false},
      {"C", 0x0409, false},          {"de_DE@euro", 0x0407, false}, {"xx_YY", 0, false}};
  for (const auto& [locale, id, cjk] : cases) {
    std::u16string name;
    EXPECT_EQ(LanguageOfLocale(locale, name), id) << locale;
    // The name is empty exactly when the id is 0, so either can be used to detect an unknown
    // locale.
    EXPECT_EQ(name.empty(), id == 0) << locale;
    // LC_ALL overrides the other locale variables, so the machine's own settings do not decide the
    // result. The guard lives inside the loop, so it ends before the next locale is set.
    const folio::test::TEnvironmentGuard all("LC_ALL", locale);
    EXPECT_EQ(IsCJKSystemLanguage(), cjk) << locale;
  }
}

TEST(PDFLibrary, AFailedLoadKeepsTheCallersDocument) {
  TRecordedLibrary recorded;
  // The result of a failed load is the engine's error code, 401, and not the 0 that LoadFromFile
  // gave.
  EXPECT_EQ(recorded.Lib->LoadDocumentFile(u"/no/such.pdf", u"pw"), 401);
  // The selection is read before and after the load. Both readings are 0x58000001, so no call to
  // select a document follows.
  EXPECT_EQ(recorded.Log->Text(),
            "SelectedDocument() = 0x58000001\n"
            "LoadFromFile(\"/no/such.pdf\", \"pw\") = 0\n"
            "LastErrorCode() = 401\n"
            "SelectedDocument() = 0x58000001\n");

  folio::test::TTempDir dir;
  folio::test::WriteFileBytes(dir / "text.pdf", "no PDF at all");
  TPDFLibrary real(MakeTarnwickEngine(), [] { return std::vector<std::u16string>{}; });
  const int32_t selected = real.SelectedDocument();
  EXPECT_EQ(real.LoadDocumentFile(folio::pdf::UTF8ToWide((dir / "text.pdf").string()), u""), 401);
  // Unlike the text file above, this one starts with a proper header and only then breaks off; the
  // answer is the same 401.
  folio::TMemoryStream stream(std::string("%PDF-1.4 broken"));
  EXPECT_EQ(real.LoadDocumentStream(stream, u""), 401);
  // Still the engine's blank document and the default one: neither failed load left a document
  // behind.
  EXPECT_EQ(real.DocumentCount(), 2);
  EXPECT_EQ(real.SelectedDocument(), selected);
}

// ------------------------------------------------------ CJK font registration

class CJKRegistration : public ::testing::Test {
protected:
  // The registration state belongs to the process and not to one library, so a slot left taken by
  // one test would block the next. Reset on both sides, each test starts with a free slot and
  // leaves one.
  void SetUp() override { ResetCJKRegistration(); }
  void TearDown() override { ResetCJKRegistration(); }
};

TEST_F(CJKRegistration, StartedTwiceOnlyTheFirstStarts) {
  // Without a default font the run ends without reporting and keeps the slot.
  TRecordedLibrary recorded;
  // The library has no installed fonts, so there is no default font to register.
  EXPECT_TRUE(recorded.Lib->ThreadRegisterCJKFont());
  EXPECT_FALSE(recorded.Lib->ThreadRegisterCJKFont());
  recorded.Lib->WaitThreadRegisterCJKFont();
  // Waiting ends the thread but does not free the slot. Only a run that reports its outcome does
  // that, so the start below is refused although no thread is running any more.
  EXPECT_TRUE(CJKRegistrationPending());
  EXPECT_FALSE(recorded.Lib->ThreadRegisterCJKFont());
  EXPECT_EQ(recorded.Log->Text(), "");
}

TEST_F(CJKRegistration, ASuccessfulRunRegistersTheSubset) {
  TRecordedLibrary recorded({u"Arial"});
  ASSERT_TRUE(recorded.Lib->ThreadRegisterCJKFont());
  recorded.Lib->WaitThreadRegisterCJKFont();
  // 125704 is 82993 code points plus 42711 second halves of surrogate pairs, as counted in
  // TheCharacterSetTables. The code page is the 1250 fallback of the subsetted form.
  EXPECT_EQ(recorded.Log->Text(), "AddTrueTypeSubsettedFont(\"Arial {1250}\", 125704 units, 0) = 0x58000002\n");
  EXPECT_TRUE(recorded.Lib->GetCJKFontEnabled());
  // The default font id was 0 until now; it becomes the id the engine returned for the subset.
  EXPECT_EQ(recorded.Lib->DefaultFontID(), 0x58000002);
  EXPECT_FALSE(CJKRegistrationPending());
  // A reported run frees the slot for the next.
  EXPECT_TRUE(recorded.Lib->ThreadRegisterCJKFont());
}

TEST_F(CJKRegistration, WithoutTheDefaultDocumentTheRunFails) {
  TEngineBehaviour behaviour;
  // Makes the engine refuse documents from the first request on, so construction itself ends
  // without a default document.
  behaviour.FailNewDocumentFrom = 1;
  TRecordedLibrary recorded({u"Arial"}, behaviour);
  ASSERT_EQ(recorded.Lib->DefaultDocumentID(), 0);
  // Switched on beforehand, so that the false expected below can only come from the failed run.
  recorded.Lib->SetCJKFontEnabled(true);
  ASSERT_TRUE(recorded.Lib->ThreadRegisterCJKFont());
  recorded.Lib->WaitThreadRegisterCJKFont();
  EXPECT_EQ(recorded.Log->Text(), "");
  EXPECT_FALSE(recorded.Lib->GetCJKFontEnabled());
  EXPECT_EQ(recorded.Lib->DefaultFontID(), 0);
  // A failed run reports as well and so frees the slot, unlike a run without a default font.
  EXPECT_FALSE(CJKRegistrationPending());
}

TEST_F(CJKRegistration, ACancelledRunAddsNothing) {
  TRecordedLibrary recorded({u"Arial"});
  // Cancelled before the run starts, and the thread procedure is then called directly on this
  // thread, so the outcome does not depend on timing.
  recorded.Lib->CancelRegisterCJKFont();
  EXPECT_EQ(RegisterCJKFontThreadProc(recorded.Lib.get()), 0);
  // A null library is accepted and ends the procedure with the same 0.
  EXPECT_EQ(RegisterCJKFontThreadProc(nullptr), 0);
  EXPECT_EQ(recorded.Log->Text(), "");
  EXPECT_EQ(recorded.Lib->DefaultFontID(), 0);
}

TEST_F(CJKRegistration, DestructionWaitsForTheThreadInsideTheEngine) {
  TEngineBehaviour behaviour;
  // Makes the engine stop inside the call that adds the subsetted font until Release is called.
  behaviour.HoldSubsetFont = true;
  // Held by pointer so that another thread can destroy it at a chosen moment.
  auto recorded = std::make_unique<TRecordedLibrary>(std::vector<std::u16string>{u"Arial"}, behaviour);
  // The log and the engine pointer are copied out first, because recorded is emptied on the other
  // thread while this one still needs both.
  std::shared_ptr<TCallLog> log = recorded->Log;
  TRecordingEngine* engine = recorded->Engine;
  ASSERT_TRUE(recorded->Lib->ThreadRegisterCJKFont());
  // Destruction must not begin before the registration thread is inside the engine; otherwise the
  // cancellation could come first and no font would be added.
  engine->WaitUntilHeld();
  std::atomic<bool> destroyed = false;
  std::thread destroyer([&] {
    recorded.reset();
    destroyed = true;
  });
  // The wrapper's end has asked the thread to end, and waits for it.
  while (!CJKRegistrationCancelled()) std::this_thread::yield();
  EXPECT_FALSE(destroyed) << "the wrapper went while its thread was inside the engine";
  // This has to come before the join: the destroyer waits for the registration thread, which waits
  // for this release. The engine pointer is still valid because the destruction is blocked until
  // then.
  engine->Release();
  destroyer.join();
  // The engine went last, after the thread's call returned.
  EXPECT_EQ(log->Text(), "AddTrueTypeSubsettedFont(\"Arial {1250}\", 125704 units, 0) = 0x58000002\n~engine\n");
}

TEST_F(CJKRegistration, RegisterDefaultFontOutsideCJKLanguages) {
  // Sets the language explicitly, as RegisterDefaultFont chooses between the direct call and the
  // thread by it.
  const folio::test::TEnvironmentGuard language("LC_ALL", "en_GB.UTF-8");
  TRecordedLibrary recorded({u"Verdana"});
  recorded.Lib->RegisterDefaultFont();
  // Outside CJK languages the font is added at once on the calling thread, under its bare name
  // without a code page and with 1 as the second argument.
  EXPECT_EQ(recorded.Log->Text(), "AddTrueTypeFont(\"Verdana\", 1) = 0x58000002\n");
  EXPECT_EQ(recorded.Lib->DefaultFontID(), 0x58000002);
  EXPECT_TRUE(recorded.Lib->DefaultFontIsValid());
  EXPECT_FALSE(CJKRegistrationPending());

  // In a CJK language the registration thread runs instead.
  const folio::test::TEnvironmentGuard chinese("LC_ALL", "zh_CN.UTF-8");
  // A second library, since the first already has its default font registered; its own log then
  // holds only the thread's call.
  TRecordedLibrary cjk({u"Verdana"});
  cjk.Lib->RegisterDefaultFont();
  // The log and the flag may be read only after this wait, because the font is added on the other
  // thread.
  cjk.Lib->WaitThreadRegisterCJKFont();
  EXPECT_EQ(cjk.Log->Text(), "AddTrueTypeSubsettedFont(\"Verdana {1250}\", 125704 units, 0) = 0x58000002\n");
  EXPECT_TRUE(cjk.Lib->GetCJKFontEnabled());
}

TEST(PDFLibrary, TheDefaultFontComesFromTheInstalledFonts) {
  REQUIRE_TOOL("fc-list");
  // fc-list names every family of the outline fonts, alternates after commas.
  std::set<std::string> installed;
  // Collects every family name separately: a line such as "A,B" adds both A and B, so either name
  // can be matched.
  std::istringstream lines(folio::test::RunCommand("fc-list ':outline=true' family").Output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream names(line);
    for (std::string name; std::getline(names, name, ',');) installed.insert(name);
  }
  ASSERT_FALSE(installed.empty());
  std::string expected;
  // Works out the expected choice independently from fc-list, by the wrapper's order: Arial
  // Unicode MS first, then the first fallback that is installed. It stays empty if there is none.
  if (installed.count("Arial Unicode MS")) {
    expected = "Arial Unicode MS";
  } else {
    for (const std::u16string_view name : FallbackFontNames)
      if (installed.count(folio::pdf::WideToUTF8(name))) {
        expected = folio::pdf::WideToUTF8(name);
        break;
      }
  }
  // Each family the program sees is one fc-list names.
  const std::vector<std::u16string> listed = SystemInstalledFontNames();
  EXPECT_FALSE(listed.empty());
  for (const std::u16string& name : listed)
    EXPECT_TRUE(installed.count(folio::pdf::WideToUTF8(name))) << folio::pdf::WideToUTF8(name);
  // Built without arguments, so the installed fonts come from the system instead of a list given
  // by the test.
  TPDFLibrary lib;
  EXPECT_EQ(folio::pdf::WideToUTF8(lib.DefaultFontName()), expected);
  EXPECT_EQ(lib.DefaultFontIsValid(), !expected.empty());
}

TEST(PDFLibrary, FileListsMergeThroughTheEngine) {
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("qpdf");
  folio::test::TTempDir dir;
  std::vector<std::u16string> names;
  // Each file has one square page of its own size, so a page's size in the merged file tells which
  // input it came from.
  for (const int side : {100, 200, 300}) {
    const std::string box = std::to_string(side);
    const auto path = dir.Path() / ("in" + box + ".pdf");
    folio::test::WriteFileBytes(
        path,
        folio::test::HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + box + " " + box + "] >>"}));
    // The names are kept in the order of creation, which is the page order expected after the
    // merge.
    names.push_back(folio::NativePathToWide(path.string()));
  }
  TPDFLibrary lib(MakeTarnwickEngine(), [] { return std::vector<std::u16string>{}; });
  for (const std::u16string& name : names) EXPECT_EQ(lib.AddToFilelist(u"pages", name), 1);
  EXPECT_EQ(lib.GetFileListCount(u"pages"), 3);
  const auto out = dir.Path() / "out.pdf";
  // The result counts the merged files; here that equals the pages, but the next test merges four
  // pages from three files and still gets 3.
  EXPECT_EQ(lib.MergeFileList(u"pages", folio::NativePathToWide(out.string())), 3);
  EXPECT_EQ(folio::test::RunCommand("qpdf --check " + folio::test::ShellQuote(out.string())).ExitCode, 0);
  const std::string boxes =
      folio::test::RunCommand("pdfinfo -f 1 -l 3 " + folio::test::ShellQuote(out.string())).Output;
  // The last file added must be the last page, which shows that the list keeps its order.
  EXPECT_NE(boxes.find("Page    3 size:  300 x 300 pts"), std::string::npos) << boxes;
  // Clearing answers 1 when there was a list to clear and 0 the second time, when nothing is left.
  EXPECT_EQ(lib.ClearFilelist(u"pages"), 1);
  EXPECT_EQ(lib.GetFileListCount(u"pages"), 0);
  EXPECT_EQ(lib.ClearFilelist(u"pages"), 0);
}

// Files of Ghostscript, pdftocairo and pdflatex (an outline and two fields)
// merged through the wrapper read as qpdf's join of them.
TEST(PDFLibrary, OutsideFilesMergeThroughTheWrapperAsQpdfJoinsThem) {
  for (const char* tool : {"gs", "pdftocairo", "pdflatex", "qpdf", "pdftoppm", "pdftotext", "compare"}) {
    REQUIRE_TOOL(tool);
  }
  using folio::test::Cat;
  using folio::test::RunCommand;
  using folio::test::ShellQuote;
  folio::test::TTempDir dir;
  const std::string folder = ShellQuote(dir.Path().string());
  folio::test::WriteFileBytes(dir / "text.ps",
                              "/Helvetica findfont 24 scalefont setfont 72 700 moveto (Ghostscript words) show "
                              "showpage\n");
  folio::test::WriteFileBytes(dir / "form.tex",
                              "\\documentclass{article}\\usepackage{hyperref}\\begin{document}\\section{Alpha}Latex "
                              "one\\begin{Form}\\TextField[name=first,width=3cm]{First}"
                              "\\TextField[name=second,width=3cm]{Second}\\end{Form}\\newpage\\section{Beta}Latex "
                              "two\\end{document}\n");
  const std::string latex = "pdflatex -interaction=nonstopmode form.tex >/dev/null 2>&1";
  // pdflatex runs twice because the outline is written to a side file in the first run and read
  // back in the second. The commands share one shell, so the cd holds for all of them.
  RunCommand(Cat("cd ", folder, " && gs -q -sDEVICE=pdfwrite -o gs.pdf text.ps && pdftocairo -pdf gs.pdf cairo.pdf; ",
                 latex, "; ", latex));
  std::string quoted;
  TPDFLibrary lib(MakeTarnwickEngine(), [] { return std::vector<std::u16string>{}; });
  for (const char* name : {"gs.pdf", "cairo.pdf", "form.pdf"}) {
    // Each input is checked by itself first, so that a broken one is not mistaken for a failure of
    // the merge.
    ASSERT_EQ(RunCommand("qpdf --check " + ShellQuote((dir / name).string())).ExitCode, 0) << name;
    // The quoted list for qpdf grows in the same order as the wrapper's file list; the page by
    // page comparison below relies on that.
    quoted += ShellQuote((dir / name).string()) + " ";
    EXPECT_EQ(lib.AddToFilelist(u"outside", folio::NativePathToWide((dir / name).string())), 1);
  }
  ASSERT_EQ(RunCommand(Cat("cd ", folder, " && qpdf --empty --pages ", quoted, "-- reference.pdf")).ExitCode, 0);
  EXPECT_EQ(lib.MergeFileList(u"outside", folio::NativePathToWide((dir / "merged.pdf").string())), 3);
  folio::test::ExpectQpdfAccepts(dir / "merged.pdf");
  const auto text = [&](const char* Name) {
    return RunCommand(Cat("pdftotext ", ShellQuote((dir / Name).string()), " -")).Output;
  };
  EXPECT_EQ(text("merged.pdf"), text("reference.pdf"));
  // Equal texts would also be reported if both were empty, so one known phrase from the last page
  // is looked for.
  EXPECT_NE(text("merged.pdf").find("Latex two"), std::string::npos);
  ASSERT_EQ(
      RunCommand(Cat("cd ", folder, " && pdftoppm -r 30 merged.pdf ours && pdftoppm -r 30 reference.pdf ref")).ExitCode,
      0);
  // Four pages: one each from gs.pdf and cairo.pdf and two from form.pdf. With fewer than ten
  // pages pdftoppm numbers its files with a single digit, which the names below count on.
  for (int page = 1; page <= 4; ++page) {
    const std::string p = std::to_string(page);
    // AE counts the pixels that differ. compare writes the number to the error stream, hence the
    // redirection, and 0 means the pages are identical.
    EXPECT_EQ(
        RunCommand(Cat("cd ", folder, " && compare -metric AE ours-", p, ".ppm ref-", p, ".ppm null: 2>&1")).Output,
        "0")
        << page;
  }
  // Neither text nor pixels would reveal a lost outline or lost form fields, so the structure is
  // read separately.
  const std::string json =
      RunCommand("qpdf --json=2 --json-key=acroform --json-key=outlines " + ShellQuote((dir / "merged.pdf").string()))
          .Output;
  EXPECT_NE(json.find("\"title\": \"Beta\""), std::string::npos) << "pdflatex's outline";
  EXPECT_NE(json.find("\"fullname\": \"first\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"fullname\": \"second\""), std::string::npos);
}

TEST(PDFLibrary, OutlinesAreForwarded) {
  TRecordedLibrary recorded;
  TPDFLibrary& lib = *recorded.Lib;
  const int32_t first = lib.NewOutLine(0, u"Chapter", 1, 20);
  const int32_t second = lib.NewOutLine(first, u"Section", 2, 5.5);
  // Items are counted from 1 in the order they were made here; an index past the last one gives 0.
  EXPECT_EQ(lib.GetOutLineID(2), second);
  EXPECT_EQ(lib.GetOutLineID(3), 0);
  EXPECT_EQ(recorded.Log->Text(),
            "NewOutline(0, \"Chapter\", 1, 20) = 0x58000002\n"
            "NewOutline(0x58000002, \"Section\", 2, 5.5) = 0x58000003\n"
            "GetOutlineID(2) = 0x58000003\n"
            "GetOutlineID(3) = 0\n");

  // With the engine, in millimetres from the top left: 20 mm below the top
  // of an A4 page lies 841.89 - 56.69 = 785.2 points up.
  TPDFLibrary real(MakeTarnwickEngine(), [] { return std::vector<std::u16string>{}; });
  // Unit, page size and origin all enter into where a destination ends up, so they are set before
  // the outline items are made.
  real.SetPageMeasurementUnits(pmuMillimeters);
  real.SetPageDimensions({210, 297});
  real.SetOrigin(pocTopLeft);
  const int32_t chapter = real.NewOutLine(0, u"Chapter", 1, 20);
  ASSERT_NE(chapter, 0);
  EXPECT_NE(real.NewOutLine(chapter, u"Section", 1, 100), 0);
  // Ids name the references that reach an item, so a walk may give new ones.
  EXPECT_NE(real.GetOutLineID(2), 0);
  EXPECT_EQ(real.GetOutLineID(3), 0);
  // Has the form of an id but names no object; an unknown parent is refused with 0, while a parent
  // of 0 itself means the top level.
  EXPECT_EQ(real.NewOutLine(0x58000000 + 9999, u"Orphan", 1, 0), 0);
  folio::test::TTempDir dir;
  const auto path = dir.Path() / "outlines.pdf";
  ASSERT_EQ(real.SaveToFile(folio::NativePathToWide(path.string())), 1);
  REQUIRE_TOOL("qpdf");
  const std::string json =
      folio::test::RunCommand("qpdf --json=2 --json-key=outlines " + folio::test::ShellQuote(path.string())).Output;
  EXPECT_NE(json.find("\"title\": \"Chapter\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"destpageposfrom1\": 1"), std::string::npos) << json;
  // 297 - 20 = 277 mm above the bottom edge, and 277 / 25.4 * 72 = 785.1969 points.
  EXPECT_NE(json.find("785.1969"), std::string::npos) << json;
  // The section lies 100 mm from the top: 197 / 25.4 * 72 = 558.4252 points.
  EXPECT_NE(json.find("558.4252"), std::string::npos) << json;
}
