#include "platform/Codepage.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace folio
