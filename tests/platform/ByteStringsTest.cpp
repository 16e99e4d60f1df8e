#include "platform/ByteStrings.h"

#include <gtest/gtest.h>

namespace folio {
namespace {

// The two kinds of case differ exactly on the bytes above 127.
TEST(ByteStrings, AsciiFoldingLeavesCodePageLettersAlone) {
  struct Case {
    std::string text, asciiUpper, codePageUpper, asciiLower, codePageLower;
  } cases[] = {
      {"abcXYZ09", "ABCXYZ09", "ABCXYZ09", "abcxyz09", "abcxyz09"},
      {"\xE9\xC9", "\xE9\xC9", "\xC9\xC9", "\xE9\xC9", "\xE9\xE9"},  // e and E acute
      {"\xF7\xD7", "\xF7\xD7", "\xF7\xD7", "\xF7\xD7", "\xF7\xD7"},  // division and multiplication signs
      {"\x9A\x8A\xFF", "\x9A\x8A\xFF", "\x9A\x8A\xFF", "\x9A\x8A\xFF", "\x9A\x8A\xFF"},  // s/S caron, y diaeresis
      {std::string("a\0b", 3), std::string("A\0B", 3), std::string("A\0B", 3), std::string("a\0b", 3),
       std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperCaseAscii(c.text), c.asciiUpper) << c.text;
    EXPECT_EQ(UpperCaseCodePage(c.text), c.codePageUpper) << c.text;
    EXPECT_EQ(LowerCaseAscii(c.text), c.asciiLower) << c.text;
    EXPECT_EQ(LowerCaseCodePage(c.text), c.codePageLower) << c.text;
  }
  EXPECT_EQ(UpperCaseLatin1(u"\u00E9\u0161\u4E2D"), u"\u00C9\u0161\u4E2D");
}

}  // namespace
}  // namespace folio
