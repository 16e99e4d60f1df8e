#include "platform/Codepage.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/TestSupport.h"

namespace folio {
namespace {

TEST(Codepage, Windows1252Table) {
  struct Case {
    unsigned char byte;
    char16_t ch;
  } cases[] = {{0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x95, 0x2022},
               {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}};
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiByteToWide(c.byte), c.ch) << int(c.byte);
    ASSERT_TRUE(WideToAnsiByte(c.ch).has_value());
    EXPECT_EQ(*WideToAnsiByte(c.ch), c.byte);
  }
  // Every byte survives the round trip.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(*WideToAnsiByte(AnsiByteToWide(static_cast<unsigned char>(b))), b);
}

TEST(Codepage, UnmappableCharacters) {
  const std::u16string text = u"a\u4E2D\U0001F600b";
  EXPECT_EQ(WideToAnsiLossy(text), "a??b");
  EXPECT_FALSE(WideToAnsiExact(text).has_value());
  EXPECT_EQ(WideToAnsiExact(u"caf\u00E9 \u20AC"), std::string("caf\xE9 \x80"));
  EXPECT_EQ(AnsiToWide(std::string("\x80\x93", 2)), u"\u20AC\u201C");
}

// Every byte of the Windows code pages against Python's codecs, an
// independent table; a byte Python cannot decode has no character here either.
TEST(Codepage, OtherCodePagesAgainstPythonCodecs) {
  REQUIRE_TOOL("python3");
  const std::string script =
      "for cp in [437, 850, 852, 874, 932, 936, 949, 950, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258]:\n"
      "  for b in range(256):\n"
      "    try:\n"
      "      t = bytes([b]).decode('cp%d' % cp)\n"
      "      print(cp, b, ord(t) if len(t) == 1 else -1)\n"
      "    except UnicodeDecodeError:\n"
      "      print(cp, b, -1)\n";
  std::istringstream lines(test::RunCommand("python3 -c " + test::ShellQuote(script)).Output);
  int codePage, byte, expected, compared = 0, mismatches = 0;
  while (lines >> codePage >> byte >> expected) {
    const auto ch = CodePageByteToWide(codePage, static_cast<unsigned char>(byte));
    const int actual = ch ? static_cast<int>(*ch) : -1;
    // The C library leaves a few bytes undefined that Python maps to C1 controls (and back);
    // Python maps the single bytes A0, FD-FF of code page 932 to private-use characters and
    // leaves byte 80 of code page 936 undefined, where Windows has the euro sign.
    const bool knownDifference = (codePage == 932 && (byte == 0xA0 || byte >= 0xFD) && actual == -1) ||
                                 (codePage == 936 && byte == 0x80 && actual == 0x20AC);
    if (actual != expected && !knownDifference &&
        !(std::min(actual, expected) == -1 && std::max(actual, expected) == byte)) {
      ++mismatches;
      ADD_FAILURE() << "code page " << codePage << " byte " << byte << ": " << actual << " vs " << expected;
    }
    ++compared;
  }
  EXPECT_EQ(compared, 16 * 256);
  EXPECT_EQ(mismatches, 0);
  // Known values: Cyrillic A, a Shift-JIS lead byte and half-width katakana, Johab, an unknown code page.
  EXPECT_EQ(CodePageByteToWide(1251, 0xC0), char16_t{0x0410});
  EXPECT_FALSE(CodePageByteToWide(932, 0x81).has_value());
  EXPECT_EQ(CodePageByteToWide(932, 0xB1), char16_t{0xFF71});
  EXPECT_EQ(CodePageByteToWide(1361, 'A'), u'A');
  EXPECT_EQ(CodePageByteToWide(1252, 0x80), char16_t{0x20AC});
  EXPECT_FALSE(CodePageByteToWide(65001, 'A').has_value());
  EXPECT_TRUE(IsKnownCodePage(1258));
  EXPECT_FALSE(IsKnownCodePage(1200));
}

}  // namespace
}  // namespace folio
