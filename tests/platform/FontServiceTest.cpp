/*
 * Compares font lookup, metrics, kerning, outlines, subsetting and registration with independent
 * readings of the same fonts. Lookups are held against fontconfig's command-line tools, and table
 * values against short fontTools scripts whose printed numbers are read back in order. Because of
 * that, a script's print order and the extraction order in the test must change together. The
 * expected paths and families belong to particular installed fonts, so the results depend on the
 * fonts of the machine. Lengths are compared in thousandths of an em.
 */
#include "platform/FontService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "tests/support/FontFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio {
namespace {

using test::RunCommand;
using test::ShellQuote;

// The format string prints the bare path without a newline, so the output can be compared directly
// with a location's path.
std::string FcMatchFile(const std::string& Pattern) {
  return RunCommand("fc-match -f '%{file}' " + ShellQuote(Pattern)).Output;
}

// fc-list ends each path with a colon and a space, which are stripped so that the set can be
// searched by plain path.
std::set<std::string> FcListFiles(const std::string& Pattern) {
  std::istringstream lines(RunCommand("fc-list " + ShellQuote(Pattern) + " file").Output);
  std::set<std::string> files;
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && (line.back() == ':' || line.back() == ' ')) line.pop_back();
    files.insert(line);
  }
  return files;
}

// The plain cases state weight 80 and slant 0, fontconfig's regular and roman, so that the tool is
// asked for the same upright face as a request with both style flags off.
TEST(FontService, FindsFamiliesAndStylesAsFontconfigDoes) {
  REQUIRE_TOOL("fc-match");
  struct Case {
    TFontRequest Request;
    std::string Pattern;
  } cases[] = {
      {{"Arial", false, false}, "Arial:weight=80:slant=0"},
      {{"Arial", true, false}, "Arial:bold"},
      {{"Arial", false, true}, "Arial:italic"},
      {{"Times New Roman", true, true}, "Times New Roman:bold:italic"},
      {{"DejaVu Sans", false, false}, "DejaVu Sans:weight=80:slant=0"},
  };
  for (const Case& c : cases) {
    const auto location = FindInstalledFont(c.Request);
    ASSERT_TRUE(location.has_value()) << c.Pattern;
    EXPECT_EQ(location->Path, FcMatchFile(c.Pattern)) << c.Pattern;
  }
  // The reported family is that of the face found, not the name asked for.
  EXPECT_EQ(FindInstalledFont({"Arial"})->Family, "Liberation Sans");
}

TEST(FontService, CharacterSetAndMissingCharactersChooseAnotherFace) {
  REQUIRE_TOOL("fc-list");
  // Liberation Sans has no Japanese: the Shift-JIS set picks a face that has it.
  TFontRequest japanese{"Arial"};
  japanese.CharSet = charset::kShiftJIS;
  const auto location = FindInstalledFont(japanese);
  ASSERT_TRUE(location.has_value());
  // Any face that fontconfig lists for Japanese will do, so the test does not depend on which one
  // is preferred.
  EXPECT_TRUE(FcListFiles(":lang=ja").count(location->Path)) << location->Path;
  // Cyrillic is in Liberation Sans itself.
  TFontRequest russian{"Arial"};
  russian.CharSet = charset::kRussian;
  // The character set alone must not cause a switch: the family is left only when it cannot serve
  // the set.
  EXPECT_EQ(FindInstalledFont(russian)->Path, test::kLiberationSans);
  // Characters the family lacks: a face that holds all of them.
  TFontRequest chinese{"DejaVu Sans"};
  chinese.Coverage = U"\u4E2D\u6587 \u65E5\u672C";
  chinese.Outlines = TFontOutlineKind::fokTrueType;
  const auto covering = TFontFace::OpenInstalled(chinese);
  ASSERT_TRUE(covering);
  // The space between the two words is skipped; the four ideographs must all be in the one face
  // chosen.
  for (char32_t ch : chinese.Coverage)
    if (ch != U' ') {
      EXPECT_TRUE(covering->HasChar(ch)) << static_cast<uint32_t>(ch);
    }
  // A family that has every character is kept.
  TFontRequest latin{"DejaVu Sans"};
  latin.Coverage = U"Żółw €";
  EXPECT_EQ(FindInstalledFont(latin)->Path, test::kDejaVuSans);
  // TrueType outlines only: never the CFF face of a family.
  TFontRequest nimbus{"Nimbus Sans"};
  // With no outline kind asked for, the OpenType file wins; the same request limited to TrueType
  // must end in a .ttf file instead.
  EXPECT_EQ(FindInstalledFont(nimbus)->Path, test::kNimbusSansOTF);
  nimbus.Outlines = TFontOutlineKind::fokTrueType;
  EXPECT_EQ(FindInstalledFont(nimbus)->Path.substr(FindInstalledFont(nimbus)->Path.size() - 4), ".ttf");
}

// The metrics against fontTools' reading of the tables.
TEST(FontService, MetricsEqualTheTables) {
  REQUIRE_FONTTOOLS();
  for (const std::string& path :
       {test::kDejaVuSans, test::kDejaVuSansMono, test::kDroidSansFallback,
        std::string("/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf"), test::kNimbusSansOTF}) {
    const auto face = TFontFace::OpenFile(path, 0);
    ASSERT_TRUE(face) << path;
    // The script prints thirteen values on one line. Its helper s turns font units into
    // thousandths of an em, so 1024 units in a font of 2048 per em become 500. The flags fsType
    // and isFixedPitch, the italic angle and the units per em are printed unscaled.
    const std::string script = "f = TTFont(" + ShellQuote(path) +
                               ")\n"
                               "u = f['head'].unitsPerEm\n"
                               "s = lambda v: int(round(v * 1000.0 / u))\n"
                               "h, o, p = f['head'], f['OS/2'], f['post']\n"
                               "print(u, s(h.xMin), s(h.yMin), s(h.xMax), s(h.yMax), s(o.sTypoAscender), "
                               "s(o.sTypoDescender), s(o.xAvgCharWidth), o.fsType, p.italicAngle, "
                               "int(p.isFixedPitch != 0), s(f['hmtx']['A'][0] if 'A' in f['hmtx'].metrics else 0), "
                               "int('CFF ' in f))\n";
    std::istringstream values(test::RunFontTools(script).Output);
    int32_t upem, left, bottom, right, top, ascent, descent, average, fsType, fixed, advanceA, cff;
    double italic;
    values >> upem >> left >> bottom >> right >> top >> ascent >> descent >> average >> fsType >> italic >> fixed >>
        advanceA >> cff;
    // Once an extraction fails, the variables after it stay unset, so the test stops here before
    // comparing them. This also catches a script that printed nothing.
    ASSERT_FALSE(values.fail()) << path;
    const TFontMetrics& m = face->Metrics();
    EXPECT_EQ(m.UnitsPerEm, upem) << path;
    EXPECT_EQ(m.BoxLeft, left) << path;
    EXPECT_EQ(m.BoxBottom, bottom) << path;
    EXPECT_EQ(m.BoxRight, right) << path;
    EXPECT_EQ(m.BoxTop, top) << path;
    EXPECT_EQ(m.Ascent, ascent) << path;
    EXPECT_EQ(m.Descent, descent) << path;
    EXPECT_EQ(m.AvgCharWidth, average) << path;
    EXPECT_EQ(m.EmbeddingType, fsType) << path;
    EXPECT_DOUBLE_EQ(m.ItalicAngle, italic) << path;
    EXPECT_EQ(m.FixedPitch, fixed != 0) << path;
    EXPECT_EQ(m.HasCFF, cff != 0) << path;
    // The script prints 0 when the font has no glyph named A, so the width is compared only for a
    // face that has the character.
    if (face->HasChar(U'A')) {
      EXPECT_EQ(face->AdvanceWidth(U'A'), advanceA) << path;
    }
  }
}

TEST(FontService, KerningPairsOfTheKernTable) {
  REQUIRE_FONTTOOLS();
  const auto face = TFontFace::OpenFile(test::kDejaVuSans, 0);
  ASSERT_TRUE(face);
  const auto pairs = face->KerningPairs();
  ASSERT_FALSE(pairs.empty());
  // The kern table is keyed by glyph names, hence comma for the character in the last pair.
  // Amounts are scaled from 2048 units per em: -100 units would print as -49.
  const std::string script = "f = TTFont(" + ShellQuote(test::kDejaVuSans) +
                             ")\n"
                             "k = f['kern'].getkern(0).kernTable\n"
                             "for a, b in [('A', 'V'), ('T', 'o'), ('L', 'T'), ('F', 'comma')]:\n"
                             "  print(int(round(k.get((a, b), 0) * 1000.0 / 2048)))\n";
  std::istringstream values(test::RunFontTools(script).Output);
  // These pairs must stay in the order of the script's list, since each pass takes the next number
  // from its output.
  for (const auto& pair : {std::pair{U'A', U'V'}, {U'T', U'o'}, {U'L', U'T'}, {U'F', U','}}) {
    // Named copies: lambdas may not capture structured bindings in every compiler.
    const char32_t first = pair.first;
    const char32_t second = pair.second;
    int32_t expected = 0;
    values >> expected;
    ASSERT_FALSE(values.fail());
    const auto found = std::find_if(pairs.begin(), pairs.end(),
                                    [&](const TFontKerningPair& p) { return p.First == first && p.Second == second; });
    // A pair that is not listed counts as 0, matching the default the script uses for a missing
    // key.
    const int32_t amount = found == pairs.end() ? 0 : found->Amount;
    EXPECT_EQ(amount, expected) << static_cast<char>(first) << static_cast<char>(second);
  }
  EXPECT_TRUE(TFontFace::OpenFile(test::kDroidSansFallback, 0)->KerningPairs().empty());
}

TEST(FontService, GlyphOutlines) {
  REQUIRE_FONTTOOLS();
  const auto face = TFontFace::OpenFile(test::kDejaVuSans, 0);
  ASSERT_TRUE(face);
  TGlyphOutline outline;
  // A space succeeds with an advance and no contours, whereas a character the font lacks makes the
  // call return false, as checked further down.
  ASSERT_TRUE(face->GlyphOutline(U' ', outline));
  EXPECT_TRUE(outline.Contours.empty());
  EXPECT_EQ(outline.Advance, face->AdvanceWidth(U' '));
  ASSERT_TRUE(face->GlyphOutline(U'O', outline));
  // The outer edge and the inner hole are one contour each.
  EXPECT_EQ(outline.Contours.size(), 2u);
  ASSERT_TRUE(face->GlyphOutline(U'I', outline));
  ASSERT_EQ(outline.Contours.size(), 1u);
  for (const TOutlineRecord& record : outline.Contours[0].Records) EXPECT_EQ(record.Type, 1);
  EXPECT_FALSE(face->GlyphOutline(U'\u4E2D', outline));
  // Every point of 'g' and '&' lies in the glyph's box, and the extremes reach it.
  const std::string script = "f = TTFont(" + ShellQuote(test::kDejaVuSans) +
                             ")\n"
                             "for n in ['g', 'ampersand']:\n"
                             "  g = f['glyf'][n]\n"
                             "  print(g.xMin, g.yMin, g.xMax, g.yMax)\n";
  std::istringstream values(test::RunFontTools(script).Output);
  for (char32_t ch : {U'g', U'&'}) {
    double xMin, yMin, xMax, yMax;
    values >> xMin >> yMin >> xMax >> yMax;
    ASSERT_TRUE(face->GlyphOutline(ch, outline));
    // The limits start far outside any glyph, so the first point taken replaces all four.
    double lowX = 1e9, lowY = 1e9, highX = -1e9, highY = -1e9;
    const auto take = [&](const TOutlinePoint& p) {
      lowX = std::min(lowX, p.X), lowY = std::min(lowY, p.Y), highX = std::max(highX, p.X),
      highY = std::max(highY, p.Y);
    };
    for (const TOutlineContour& contour : outline.Contours) {
      take(contour.Start);
      for (const TOutlineRecord& record : contour.Records) {
        // TrueType curves are quadratic, so only lines and records of type 2 may occur here; type
        // 3 belongs to CFF outlines.
        EXPECT_TRUE(record.Type == 1 || record.Type == 2);
        for (const TOutlinePoint& p : record.Points) take(p);
      }
    }
    // Unlike the metrics, outline coordinates are not rounded: one font unit is 0.48828125, and
    // the tolerance of 1e-9 would expose rounding to whole numbers.
    const double scale = 1000.0 / 2048;
    EXPECT_NEAR(lowX, xMin * scale, 1e-9);
    EXPECT_NEAR(lowY, yMin * scale, 1e-9);
    EXPECT_NEAR(highX, xMax * scale, 1e-9);
    EXPECT_NEAR(highY, yMax * scale, 1e-9);
  }
  // CFF outlines come as cubic records.
  const auto otf = TFontFace::OpenFile(test::kNimbusSansOTF, 0);
  ASSERT_TRUE(otf->GlyphOutline(U'O', outline));
  bool cubic = false;
  for (const TOutlineContour& contour : outline.Contours)
    for (const TOutlineRecord& record : contour.Records) cubic = cubic || record.Type == 3;
  EXPECT_TRUE(cubic);
}

TEST(FontService, CollectionFaceData) {
  const test::TTempDir dir;
  const std::string regular = test::ReadFileBytes(test::kDejaVuSans);
  // The bold font comes second, so face index 1 must reach it and index 2 is past the end.
  const std::string collection = test::CollectionOf({regular, test::ReadFileBytes(test::kDejaVuSansBold)});
  test::WriteFileBytes(dir / "pair.ttc", collection);
  const auto bold = TFontFace::OpenFile((dir / "pair.ttc").string(), 1);
  ASSERT_TRUE(bold);
  EXPECT_TRUE(bold->Metrics().Bold);
  EXPECT_EQ(bold->CollectionSize(), static_cast<int64_t>(collection.size()));
  // A collection header holds its face offsets from byte 12 on, four bytes each and big-endian, so
  // face 1 has its offset at byte 16. The face's data runs from there to the end of the whole
  // collection, not to the end of the face's own tables.
  EXPECT_EQ(bold->FontData(), collection.substr(LoadBE32(collection.data() + 16)));
  const auto plain = TFontFace::OpenFile(test::kDejaVuSans, 0);
  // A size of 0 marks a font that is not in a collection; its data is then the complete file.
  EXPECT_EQ(plain->CollectionSize(), 0);
  EXPECT_EQ(plain->FontData(), regular);
  EXPECT_FALSE(TFontFace::OpenFile((dir / "pair.ttc").string(), 2));
  EXPECT_FALSE(TFontFace::OpenMemory("not a font", 0));
}

TEST(FontService, SubsetKeepsOnlyTheCharacters) {
  const std::string font = test::ReadFileBytes(test::kDroidSansFallback);
  const std::u32string keep = U"\u3042\u3044\u4E2D\u6587";
  const auto subset = SubsetFontProgram(font, 0, std::span(keep.data(), keep.size()), TSubsetCmap::scWindowsUnicode);
  ASSERT_TRUE(subset.has_value());
  // Four characters out of a large CJK font must shrink it to under a hundredth of its size, which
  // shows that unused glyph data is really dropped.
  EXPECT_LT(subset->size(), font.size() / 100);
  const auto face = TFontFace::OpenMemory(*subset, 0);
  ASSERT_TRUE(face);
  const auto original = TFontFace::OpenFile(test::kDroidSansFallback, 0);
  for (char32_t ch : keep) {
    EXPECT_TRUE(face->HasChar(ch));
    // Widths must survive subsetting, or text laid out with the original font would no longer fit
    // the subset.
    EXPECT_EQ(face->AdvanceWidth(ch), original->AdvanceWidth(ch));
  }
  // This hiragana letter was not asked for, so the subset's character map must not list it.
  EXPECT_FALSE(face->HasChar(U'\u3046'));
  // A Unicode-platform cmap is asked for, and Droid Sans Fallback has none; DejaVu Sans has one.
  EXPECT_FALSE(SubsetFontProgram(font, 0, std::span(keep.data(), keep.size()), TSubsetCmap::scUnicodePlatform));
  EXPECT_TRUE(SubsetFontProgram(test::ReadFileBytes(test::kDejaVuSans), 0, std::span(keep.data(), 2),
                                TSubsetCmap::scUnicodePlatform));
  EXPECT_FALSE(SubsetFontProgram("garbage", 0, std::span(keep.data(), 2), TSubsetCmap::scWindowsUnicode));
}

TEST(FontService, InstalledFamiliesByCharacterSet) {
  REQUIRE_TOOL("fc-list");
  const std::vector<std::string> japanese = InstalledFontFamilies(charset::kShiftJIS);
  EXPECT_NE(std::find(japanese.begin(), japanese.end(), "Droid Sans Fallback"), japanese.end());
  EXPECT_EQ(std::find(japanese.begin(), japanese.end(), "DejaVu Sans"), japanese.end());
  const std::vector<std::string> all = InstalledFontFamilies(charset::kDefault);
  // The default character set applies no filter, so its list must be longer than the Japanese one.
  EXPECT_GT(all.size(), japanese.size());
  // The strings are taken by value because the comparison lower-cases them in place; the order
  // being checked ignores ASCII case. The cast to unsigned char is needed since tolower is
  // undefined for negative values.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](std::string a, std::string b) {
    for (auto* s : {&a, &b})
      for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return a < b;
  }));
  EXPECT_NE(std::find(all.begin(), all.end(), "Liberation Serif"), all.end());
  const std::vector<std::string> symbol = InstalledFontFamilies(charset::kSymbol);
  // This holds for an empty list too, so the test does not require a symbol font to be installed.
  for (const std::string& family : symbol) EXPECT_NE(family, "DejaVu Sans");
}

TEST(FontService, RegisteredFontFileIsFoundByName) {
  const test::TTempDir dir;
  const std::string path = (dir / "renamed.ttf").string();
  // The new family name differs from both the file name and the source font's family, so a match
  // can only come from the name stored inside the font.
  test::WriteFileBytes(path, test::RenamedFont(test::ReadFileBytes(test::kDejaVuSans), "DejaVu Sans", "Folio Testa"));
  EXPECT_EQ(FamilyNameOfFontFile(path), "Folio Testa");
  EXPECT_EQ(FamilyNameOfFontFile((dir / "missing.ttf").string()), "");
  ASSERT_TRUE(RegisterFontFile(path));
  EXPECT_EQ(FindInstalledFont({"Folio Testa"})->Path, path);
  // The list is fetched after registration, and must include the new family without a restart.
  const auto families = InstalledFontFamilies(charset::kDefault);
  EXPECT_NE(std::find(families.begin(), families.end(), "Folio Testa"), families.end());
}

}  // namespace
}  // namespace folio
