// Lines displayed by ICU's bidirectional ordering, in a paragraph of either
// direction, their mirrored glyphs named by what they mean or by their
// look, read back in logical order.
#include "pdf/render/LineOrder.h"

#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace folio::pdf {
namespace {

std::u32string CodePointsOf(const std::u16string& Text) {
  std::u32string points;
  for (size_t i = 0; i < Text.size(); ++i) {
    char32_t c = Text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < Text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (Text[++i] - 0xDC00);
    points.push_back(c);
  }
  return points;
}

std::u16string UTF16Of(const std::string& Text) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string wide(Text.size() + 1, u'\0');
  int32_t length = 0;
  u_strFromUTF8(reinterpret_cast<UChar*>(wide.data()), static_cast<int32_t>(wide.size()), &length, Text.data(),
                static_cast<int32_t>(Text.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status));
  wide.resize(static_cast<size_t>(length));
  return wide;
}

std::string UTF8Of(const std::u32string& Text) {
  std::u16string wide;
  for (char32_t c : Text) AppendUTF16(wide, c);
  std::string bytes(wide.size() * 3 + 1, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(bytes.data(), static_cast<int32_t>(bytes.size()), &length, reinterpret_cast<const UChar*>(wide.data()),
              static_cast<int32_t>(wide.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status));
  bytes.resize(static_cast<size_t>(length));
  return bytes;
}

// Logical as ICU displays it in a paragraph of that direction, left to
// right, glyphs at right-to-left levels mirrored when ByLook.
std::u32string Displayed(const std::string& Logical, bool RightToLeft, bool ByLook) {
  const std::u16string text = UTF16Of(Logical);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_open(), ubidi_close);
  ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                RightToLeft ? UBIDI_RTL : UBIDI_LTR, nullptr, &status);
  std::u16string shown(text.size() * 2 + 1, u'\0');
  const int32_t length =
      ubidi_writeReordered(bidi.get(), reinterpret_cast<UChar*>(shown.data()), static_cast<int32_t>(shown.size()),
                           ByLook ? UBIDI_DO_MIRRORING : 0, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  shown.resize(static_cast<size_t>(length));
  return CodePointsOf(shown);
}

std::string Read(const std::u32string& Visual, TLineSide Side, bool PageLeftToRight) {
  TLineOrder order;
  LogicalLineOrder(Visual, Side, PageLeftToRight, order);
  EXPECT_EQ(order.Order.size(), Visual.size());
  std::u32string text;
  for (uint32_t at : order.Order) {
    const char32_t c = Visual.at(at);
    text.push_back(order.Mirrored.at(at) ? static_cast<char32_t>(u_charMirror(static_cast<UChar32>(c))) : c);
  }
  return UTF8Of(text);
}

struct TLineCase {
  const char* Logical;
  bool RightToLeft;
};

// Lines whose first strong letter has their paragraph's direction read
// back alike on pages of either direction, whichever way their glyphs are
// named.
TEST(LineOrder, LinesWhoseFirstLetterTellsTheirDirectionReadBack) {
  const TLineCase cases[] = {
      {"הפונקציה f(x) מחזירה 3", true},
      {"انظر Windows (XP) هنا", true},
      {"ראו Art. 5(2) של האמנה", true},
      {"לפי ISO 9001 (2015) בלבד", true},
      {"אם x<5 אז (טוב)", true},
      {"סעיף 15(ב)(4) לחוק", true},
      {"(القسم ٣) [انظر 7]", true},
      {"ראה [סעיף 7] ו-{הערה} כאן", true},
      {"מחיר 15.50 ש\"ח, הנחה 10% בלבד", true},
      {"שנת 1999-2001 ואילך", true},
      {"الصفحة ١٢٣ من ٤٥٦", true},
      {"שלום!", true},
      {"Please see [مرحبا] here.", false},
      {"The word שלום (peace) here", false},
      {"Chapter 3: ראשית (בראשית) begins", false},
  };
  for (const TLineCase& line : cases) {
    for (const bool byLook : {false, true}) {
      const std::u32string visual = Displayed(line.Logical, line.RightToLeft, byLook);
      for (const bool page : {false, true}) {
        EXPECT_EQ(Read(visual, TLineSide::Unknown, page), line.Logical)
            << line.Logical << (byLook ? " by look" : " by meaning") << (page ? " left-to-right page" : "");
      }
    }
  }
}

// A line that begins with left-to-right text set in a right-to-left
// paragraph reads so where its brackets pair only so (glyphs named by what
// they mean) or where the page sets it against the right; other lines of
// the kind, which either direction displays alike, read in their first
// letter's direction.
TEST(LineOrder, ALineOfLatinTextSetRightToLeftReadsSoWhereTheLineTellsIt) {
  const std::string logical = "See section (סעיף 15(ב)) here";
  EXPECT_EQ(Read(Displayed(logical, true, false), TLineSide::Unknown, true), logical);
  EXPECT_EQ(Read(Displayed(logical, true, true), TLineSide::Right, true), logical);
  EXPECT_EQ(Read(Displayed(logical, true, true), TLineSide::Unknown, false), "here (סעיף 15(ב)) See section");
  // Set against the left, a line displayed alike in either direction
  // reads left to right, on a page of either direction.
  const std::string latin = "Please see [مرحبا] here.";
  for (const bool page : {false, true}) {
    EXPECT_EQ(Read(Displayed(latin, false, true), TLineSide::Left, page), latin);
    EXPECT_EQ(Read(Displayed(latin, true, true), TLineSide::Right, page), latin);
  }
}

// Where the line alone does not tell its direction (both readings give it
// back, each begins with a letter of its direction), the page's direction
// does; a line no reading counts for (drawn as typed, or in pieces in no
// one order) is read by the inverse ordering, and every character is read
// once.
TEST(LineOrder, WhatTheLineDoesNotTellThePageTells) {
  const std::u32string visual = Displayed("Hebrew: שלום עולם", false, false);
  EXPECT_EQ(Read(visual, TLineSide::Unknown, true), "Hebrew: שלום עולם");
  EXPECT_EQ(Read(visual, TLineSide::Unknown, false), "שלום עולם :Hebrew");
  // Drawn as typed, without the display algorithm (as TeX sets a Hebrew
  // letter in a table of Latin names): the line reads left to right, as
  // the page does, from its first name, though a reading right to left
  // (from "\\gimel") would give it back.
  const std::u16string typed = UTF16Of("i 2069 \\beth ג 206A \\gimel");
  EXPECT_EQ(Read(CodePointsOf(typed), TLineSide::Unknown, true).rfind("i 2069 \\beth ", 0), 0u);
  // Drawn so by no display: a number right of a right-to-left word before
  // a Latin one, with control characters and a character beyond the
  // 16-bit plane.
  const std::u32string pieces = U"abc \u05D0\u05D1 12 \U0001F600\u0001 def";
  const std::string read = Read(pieces, TLineSide::Unknown, true);
  std::u32string sorted = pieces, again;
  for (char32_t c : CodePointsOf(UTF16Of(read))) again.push_back(c);
  std::sort(sorted.begin(), sorted.end());
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, sorted);
  EXPECT_EQ(Read(U"", TLineSide::Unknown, true), "");
}

}  // namespace
}  // namespace folio::pdf
