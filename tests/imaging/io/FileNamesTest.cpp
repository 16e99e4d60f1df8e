/*
 * Checks the helpers that take file names and 8-bit strings apart, mostly through tables of inputs
 * and expected results. The file name and URL tables are written in UTF-16, and each row also goes
 * through the 8-bit form of the function after WidePathToNative, so the two forms cannot drift
 * apart. File existence is tested on a real temporary folder, and the string helpers on literal
 * bytes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "imaging/io/ansistrings.h"
#include "imaging/io/filenames.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

struct TExtensionCase {
  std::u16string Name;
  bool WithDot;
  std::u16string Expected;
};
// GoogleTest finds this by the argument's namespace and uses it to show the case in failure
// messages.
void PrintTo(const TExtensionCase& c, std::ostream* os) {
  *os << WidePathToNative(c.Name) << (c.WithDot ? " with dot" : "");
}

class Extension : public ::testing::TestWithParam<TExtensionCase> {};

TEST_P(Extension, IsTheLowerCasedPartAfterTheLastDotOfTheFileName) {
  const auto& c = GetParam();
  EXPECT_EQ(GetFileExtLowerW(c.Name, c.WithDot), c.Expected);
  // The expected text is converted as well, so the row with umlauts tests lower-casing beyond
  // ASCII in the 8-bit form too.
  EXPECT_EQ(GetFileExtLower(WidePathToNative(c.Name), c.WithDot), WidePathToNative(c.Expected));
}

// A dot in a folder name does not count, whether the separator is a slash or a backslash. A name
// ending in a dot gives "." with the dot and nothing without it. Tests are named by index because
// GoogleTest allows only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Names, Extension,
                         ::testing::Values(TExtensionCase{u"/photos/Picture.JPG", false, u"jpg"},
                                           TExtensionCase{u"/photos/Picture.JPG", true, u".jpg"},
                                           TExtensionCase{u"/my.photos/picture", false, u""},
                                           TExtensionCase{u"C:\\my.photos\\picture", false, u""},
                                           TExtensionCase{u"archive.tar.GZ", false, u"gz"},
                                           TExtensionCase{u"trailing.", true, u"."},
                                           TExtensionCase{u"trailing.", false, u""},
                                           TExtensionCase{u"Bild.\u00C4\u00D6\u00DC", false, u"\u00E4\u00F6\u00FC"},
                                           TExtensionCase{u"", false, u""}),
                         [](const auto& Case) { return std::to_string(Case.index); });

struct TUrlCase {
  std::u16string Name;
  int Kind;
};
void PrintTo(const TUrlCase& c, std::ostream* os) { *os << WidePathToNative(c.Name); }

class UrlKind : public ::testing::TestWithParam<TUrlCase> {};

TEST_P(UrlKind, ComesFromThePrefixInAnyCase) {
  EXPECT_EQ(GetUrlKind(GetParam().Name), GetParam().Kind);
  EXPECT_EQ(GetUrlKindAnsi(WidePathToNative(GetParam().Name)), GetParam().Kind);
}

// The prefix must be complete and at the very start: one slash, no slashes or a leading folder
// each give 0.
INSTANTIATE_TEST_SUITE_P(Names, UrlKind,
                         ::testing::Values(TUrlCase{u"http://example.org/a.jpg", 1},
                                           TUrlCase{u"HTTPS://EXAMPLE.ORG/a.jpg", 2}, TUrlCase{u"Ftp://host/x", 3},
                                           TUrlCase{u"http:/example.org", 0}, TUrlCase{u"/home/http://x", 0},
                                           TUrlCase{u"https:", 0}, TUrlCase{u"", 0}));

TEST(WideFileExists, IsTrueForFilesOnly) {
  folio::test::TTempDir dir;
  // The bytes C3 A9 are the UTF-8 form of U+00E9, which the wide lookups below use for the same
  // file.
  folio::test::WriteFileBytes(dir / "f\xC3\xA9.bin", "x");
  const std::u16string folder = NativePathToWide(dir.Path().string());
  EXPECT_TRUE(WideFileExists(folder + u"/f\u00E9.bin"));
  EXPECT_TRUE(WideFileExistsP((folder + u"/f\u00E9.bin").c_str()));
  // The folder exists, yet the answer is false because it is not a file.
  EXPECT_FALSE(WideFileExists(folder));
  EXPECT_FALSE(WideFileExists(folder + u"/missing"));
  EXPECT_FALSE(WideFileExistsP(nullptr));
}

// ---------------------------------------------------------------------------
// 8-bit strings

TEST(AnsiStrings, TrimAndSlice) {
  // The explicit length of 13 keeps the closing NUL in the string, so that it is trimmed too.
  EXPECT_EQ(TrimAnsiString(std::string(" \t\x01 value \r\n\0", 13)), "value");
  EXPECT_EQ(TrimAnsiString("   "), "");
  EXPECT_EQ(TrimAnsiString("\xA0x\xA0"), "\xA0x\xA0");  // no-break space is not a control character
  // Positions count from 1: start 2 with length 3 gives "bcd".
  EXPECT_EQ(CopyAnsiString("abcdef", 2, 3), "bcd");
  // A start of 0 acts as 1 and the length is not shortened.
  EXPECT_EQ(CopyAnsiString("abcdef", 0, 2), "ab");
  EXPECT_EQ(CopyAnsiString("abcdef", 5, 10), "ef");
  EXPECT_EQ(CopyAnsiString("abcdef", 7, 1), "");
  EXPECT_EQ(CopyAnsiString("abcdef", 2, -1), "");
  // The first match counts, at 3 and not 5; 0 means not found, also for an empty search text.
  EXPECT_EQ(PosInAnsiString("cd", "abcdcd"), 3);
  EXPECT_EQ(PosInAnsiString("x", "abc"), 0);
  EXPECT_EQ(PosInAnsiString("", "abc"), 0);
}

TEST(AnsiStrings, CaseRoundTripsTheCodePage) {
  // Windows-1252 bytes: a-umlaut, o-slash, thorn and their capitals; the
  // multiplication and division signs are no letters.
  EXPECT_EQ(UpperCaseAnsiString("abc\xE4\xF8\xFE\xF7\xD7z"), "ABC\xC4\xD8\xDE\xF7\xD7Z");
  EXPECT_EQ(LowerCaseAnsiString("ABC\xC4\xD8\xDE\xF7\xD7Z"), "abc\xE4\xF8\xFE\xF7\xD7z");
  EXPECT_EQ(UpperCaseAnsiString("\x80\x9A\xDF"), "\x80\x9A\xDF");  // euro, s-caron, sharp s stay
}

struct TIntCase {
  std::string Text;
  int Expected;
};
void PrintTo(const TIntCase& c, std::ostream* os) { *os << '"' << c.Text << '"'; }

class AnsiToInt : public ::testing::TestWithParam<TIntCase> {};

TEST_P(AnsiToInt, ReadsIntegersOrGivesTheDefault) {
  // No valid row expects -7, so that result can only be the default.
  EXPECT_EQ(AnsiStringToIntDef(GetParam().Text, -7), GetParam().Expected) << GetParam().Text;
}

// Hexadecimal text fills 32 bits, so $FFFFFFFF is -1 and the 33-bit $100000000 gives the default,
// while decimal text must fit the signed range. Leading spaces are accepted, trailing ones are
// not.
INSTANTIATE_TEST_SUITE_P(Texts, AnsiToInt,
                         ::testing::Values(TIntCase{"42", 42}, TIntCase{"  -17", -17}, TIntCase{"+5", 5},
                                           TIntCase{"$1F", 31}, TIntCase{"0x10", 16}, TIntCase{"-$10", -16},
                                           TIntCase{"$FFFFFFFF", -1}, TIntCase{"2147483647", 2147483647},
                                           TIntCase{"-2147483648", INT32_MIN}, TIntCase{"2147483648", -7},
                                           TIntCase{"$100000000", -7}, TIntCase{"12 ", -7}, TIntCase{"", -7},
                                           TIntCase{"-", -7}, TIntCase{"1.5", -7}, TIntCase{"0x", -7},
                                           TIntCase{"abc", -7}),
                         [](const auto& Case) { return std::to_string(Case.index); });

TEST(AnsiStrings, IntegersToText) {
  EXPECT_EQ(IntToAnsiString(0), "0");
  // Written as a difference because 2147483648 itself does not fit a 32-bit int.
  EXPECT_EQ(IntToAnsiString(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IntToAnsiString(300), "300");
}

}  // namespace
}  // namespace folio::imaging
