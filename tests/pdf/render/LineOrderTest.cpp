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
#include <span>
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

// Where each character of Logical, as ICU displays it in a paragraph right
// to left, is drawn: glyph by glyph in logical order, or (RunByRun) a run
// at a time in logical order, each left to right.
std::vector<int64_t> DrawnOrder(const std::string& Logical, bool RunByRun) {
  const std::u16string text = UTF16Of(Logical);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_open(), ubidi_close);
  ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), UBIDI_RTL,
                nullptr, &status);
  std::vector<int32_t> map(text.size());
  ubidi_getVisualMap(bidi.get(), map.data(), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  std::vector<int64_t> drawn(map.begin(), map.end());
  if (!RunByRun) return drawn;
  // A run drawn at its logical start, its glyphs left to right.
  const int32_t count = ubidi_countRuns(bidi.get(), &status);
  for (int32_t run = 0, at = 0; run < count; ++run) {
    int32_t start = 0, length = 0;
    ubidi_getVisualRun(bidi.get(), run, &start, &length);
    for (int32_t k = at; k < at + length; ++k) drawn[static_cast<size_t>(k)] = start;
    at += length;
  }
  for (size_t i = 0; i < drawn.size(); ++i) drawn[i] = drawn[i] * 1000 + static_cast<int64_t>(i);
  return drawn;
}

// Logical as Inkscape lays out a paragraph left to right: each run of one
// level (ICU's) in its own direction, a run right to left turned with its
// glyphs mirrored (named by their look), the runs in logical order. Drawn
// gets where each glyph was drawn: in logical order, blanks not drawn.
std::u32string RunByRun(const std::string& Logical, std::vector<int64_t>& Drawn) {
  const std::u16string text = UTF16Of(Logical);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_open(), ubidi_close);
  ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), UBIDI_LTR,
                nullptr, &status);
  const UBiDiLevel* levels = ubidi_getLevels(bidi.get(), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  std::u32string shown;
  Drawn.clear();
  for (size_t from = 0; from < text.size();) {
    size_t to = from + 1;
    while (to < text.size() && levels[to] == levels[from]) ++to;
    const bool turned = levels[from] % 2 == 1;
    for (size_t step = 0; step < to - from; ++step) {
      const size_t k = turned ? to - 1 - step : from + step;
      const char32_t c = text[k];
      shown.push_back(turned ? static_cast<char32_t>(u_charMirror(static_cast<UChar32>(c))) : c);
      Drawn.push_back(c == U' ' ? kNotDrawn : static_cast<int64_t>(k));
    }
    from = to;
  }
  return shown;
}

TLineContext ContextOf(TLineSide Side, bool PageLeftToRight) {
  TLineContext context;
  context.Side = Side;
  context.PageLeftToRight = PageLeftToRight;
  return context;
}

std::string ReadIn(const std::u32string& Visual, const TLineContext& Context, TLineOrder& Order) {
  LogicalLineOrder(Visual, Context, Order);
  EXPECT_EQ(Order.Order.size(), Visual.size());
  std::u32string text;
  for (uint32_t at : Order.Order) {
    const char32_t c = Visual.at(at);
    text.push_back(Order.Mirrored.at(at) ? static_cast<char32_t>(u_charMirror(static_cast<UChar32>(c))) : c);
  }
  return UTF8Of(text);
}

std::string Read(const std::u32string& Visual, TLineSide Side, bool PageLeftToRight,
                 std::span<const int64_t> Drawn = {}, bool RunsDrawnInOrder = false) {
  TLineContext context = ContextOf(Side, PageLeftToRight);
  context.Drawn = Drawn;
  context.RunsDrawnInOrder = RunsDrawnInOrder;
  TLineOrder order;
  return ReadIn(Visual, context, order);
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
// back, each begins with a letter of its direction), the order its runs
// were drawn in does on a page that draws runs in order, else the page's
// direction; a line no reading counts for (drawn as typed, or in pieces in no
// one order) is read by the inverse ordering, and every character is read
// once.
TEST(LineOrder, WhatTheLineDoesNotTellThePageTells) {
  const std::u32string visual = Displayed("Hebrew: שלום עולם", false, false);
  EXPECT_EQ(Read(visual, TLineSide::Unknown, true), "Hebrew: שלום עולם");
  EXPECT_EQ(Read(visual, TLineSide::Unknown, false), "שלום עולם :Hebrew");
  // Drawn glyph by glyph in its order, right to left (as Inkscape draws),
  // or a run at a time, each left to right (as LibreOffice draws).
  const std::string logical = "התקשרו ל-03-1234567 או כתבו ל-info@example.com";
  const std::u32string shown = Displayed(logical, true, false);
  const std::vector<int64_t> glyphs = DrawnOrder(logical, false);
  for (const std::vector<int64_t>& drawn : {glyphs, DrawnOrder(logical, true)}) {
    EXPECT_EQ(Read(shown, TLineSide::Unknown, true, drawn, true), logical);
    EXPECT_EQ(Read(shown, TLineSide::Unknown, true, drawn, false).rfind("info@example.com", 0), 0u);
  }
  // As the line tells: a line read either way where the page draws its
  // runs in order (the order drawn asked before the page's direction),
  // one the line tells the direction of alone otherwise.
  for (const bool page : {false, true}) {
    TLineOrder order;
    TLineContext context;
    context.PageLeftToRight = page;
    context.Drawn = glyphs;
    LogicalLineOrder(shown, context, order);
    EXPECT_FALSE(order.Told);
    const std::u32string told = Displayed("הפונקציה f(x) מחזירה 3", true, false);
    std::vector<int64_t> drawn(told.size());
    for (size_t i = 0; i < drawn.size(); ++i) drawn[i] = static_cast<int64_t>(i);
    context.Drawn = drawn;
    LogicalLineOrder(told, context, order);
    EXPECT_TRUE(order.Told);
    EXPECT_TRUE(order.RightToLeft);
    EXPECT_EQ(order.Runs, TRunsDrawn::FromEnd);
  }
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

// A line whose brackets pair only by one naming shows it; one without a
// pair shows none, and reads its mirrored glyphs as the page names them
// where it knows (the naming of their fonts), else by what they mean. What
// the line tells goes first.
TEST(LineOrder, MirroredGlyphsReadAsThePageNamesThem) {
  struct TNamingCase {
    const char* Logical;
    // The naming a display by each naming shows.
    TGlyphNaming ByMeaning, ByLook;
  };
  const TNamingCase cases[] = {
      {"אם x<5 אז (טוב)", TGlyphNaming::ByMeaning, TGlyphNaming::ByLook},
      {"הוא ציטט «משהו» אחר", TGlyphNaming::Unknown, TGlyphNaming::Unknown},
      {"הערך <קטן> מהגבול", TGlyphNaming::Unknown, TGlyphNaming::Unknown},
      {"א) פריט ראשון", TGlyphNaming::Unknown, TGlyphNaming::Unknown},
      {"הפונקציה f(x) מחזירה 3", TGlyphNaming::Unknown, TGlyphNaming::Unknown},
  };
  for (const TNamingCase& line : cases) {
    for (const bool byLook : {false, true}) {
      SCOPED_TRACE(std::string(line.Logical) + (byLook ? " by look" : " by meaning"));
      const std::u32string visual = Displayed(line.Logical, true, byLook);
      TLineOrder order;
      TLineContext context = ContextOf(TLineSide::Unknown, false);
      const std::string alone = ReadIn(visual, context, order);
      EXPECT_EQ(order.Naming, byLook ? line.ByLook : line.ByMeaning);
      if (!byLook || order.Naming != TGlyphNaming::Unknown) {
        EXPECT_EQ(alone, line.Logical);
      }
      // The page's naming for every glyph; the other naming where the line
      // shows its own.
      const TGlyphNaming page = byLook ? TGlyphNaming::ByLook : TGlyphNaming::ByMeaning;
      for (const TGlyphNaming naming : {page, page == TGlyphNaming::ByLook ? TGlyphNaming::ByMeaning : page}) {
        if (naming != page && order.Naming == TGlyphNaming::Unknown) continue;
        const std::vector<TGlyphNaming> namings(visual.size(), naming);
        context.Naming = namings;
        TLineOrder named;
        EXPECT_EQ(ReadIn(visual, context, named), line.Logical);
      }
    }
  }
}

// A left-to-right line laid out run by run (as Inkscape lays out a number
// in a right-to-left citation: not turned with it), which no reading by
// the display algorithm gives back, reads in the order drawn on a page of
// either direction where its side is known; a line set left to right
// reads so whatever the page.
TEST(LineOrder, ALineLaidOutRunByRunReadsAsDrawn) {
  for (const std::string logical : {"See section (סעיף 15(ב)) here", "Item 4 of the list (רשימה 7(ג)) ends"}) {
    std::vector<int64_t> drawn;
    const std::u32string visual = RunByRun(logical, drawn);
    for (const bool page : {false, true}) {
      TLineOrder order;
      TLineContext context = ContextOf(TLineSide::Left, page);
      context.Drawn = drawn;
      EXPECT_EQ(ReadIn(visual, context, order), logical);
      EXPECT_TRUE(order.RunByRun);
      EXPECT_FALSE(order.RightToLeft);
    }
  }
  // Displayed left to right, a line either direction gives back reads
  // right to left on a right-to-left page, left to right where set so.
  const std::string latin = "Hebrew: שלום עולם";
  const std::u32string visual = Displayed(latin, false, true);
  TLineOrder order;
  EXPECT_EQ(ReadIn(visual, ContextOf(TLineSide::Unknown, false), order), "שלום עולם :Hebrew");
  TLineContext set = ContextOf(TLineSide::Left, false);
  set.SideSetsDirection = true;
  EXPECT_EQ(ReadIn(visual, set, order), latin);
  EXPECT_FALSE(order.RightToLeft);
}

}  // namespace
}  // namespace folio::pdf
