// The HTML-subset parser: how marked-up text splits into tags and runs of
// words, with their positions, attributes and entities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/content/HTMLRender.h"

namespace folio::pdf {
namespace {

// Each element as "tag:" + its output or "words:" + its words joined by
// "|" (words in UTF-8 for reading), then "@" and its position.
std::vector<std::string> Split(const std::u16string& Text) {
  THTMLParser parser;
  parser.Parse(WideToUTF16BE(Text));
  std::vector<std::string> out;
  for (const auto& element : parser.Elements) {
    std::string line;
    // An element that is no tag is taken for words below without a check, so a further element
    // type would need its own branch here.
    if (const auto* tag = dynamic_cast<const THTMLTag*>(element.get())) {
      // A tag's output is joined as it is, while that of words is UTF-16BE (see the last test);
      // hence the words are converted one at a time below.
      line = "tag:" + tag->Output();
    } else {
      line = "words:";
      const auto& words = static_cast<const THTMLWords&>(*element).Words;
      for (size_t i = 0; i < words.size(); ++i) {
        // The separator goes between words, so an empty word at either end shows as a bare "|":
        // the blank before "world" gives "|world", the one after "b" gives "b|".
        if (i > 0) line += '|';
        // Each unit is narrowed to one char, which suits only ASCII cases; the no-break space is
        // spelled out to tell it from a blank.
        for (const char16_t unit : UTF16BEToWide(words[i]))
          line += unit == 0xA0 ? std::string("<nbsp>") : std::string(1, static_cast<char>(unit));
      }
    }
    // In the first case 16 units precede the last run, so it stands at 1 + 2 * 16 = 33, the place
    // of its leading blank and not of "world".
    out.push_back(line + "@" + std::to_string(element->Position));
  }
  return out;
}

// Name becomes part of the gtest name, so it must be unique and hold only letters, digits and
// underscores. An empty Elements means that the text yields nothing.
struct TParseCase {
  const char* Name;
  std::u16string Text;
  std::vector<std::string> Elements;
};

class HTMLParserTest : public ::testing::TestWithParam<TParseCase> {};

TEST_P(HTMLParserTest, SplitsTextIntoItsElements) { EXPECT_EQ(Split(GetParam().Text), GetParam().Elements); }

// Positions are 1-based byte offsets: two bytes per unit.
INSTANTIATE_TEST_SUITE_P(
    Cases, HTMLParserTest,
    ::testing::Values(
        TParseCase{"blanks_around_a_tag",
                   u"Hello <b>big</b> world",
                   {"words:Hello|@1", "tag:<b>@13", "words:big@19", "tag:</b>@25", "words:|world@33"}},
        TParseCase{"line_breaks_are_blanks", u"A\r\nB", {"words:A|B@1"}},
        TParseCase{"quoted_attribute_keeps_blanks_and_quotes",
                   u"<FONT Color=\"Dark Red\" size=3>x",
                   {"tag:<font color=\"dark red\" size=3>@1", "words:x@61"}},
        TParseCase{"self_closed_break", u"<BR/>", {"tag:<br>@1"}},
        TParseCase{"entities", u"a &lt; b&nbsp;c &amp;", {"words:a|<|b<nbsp>c|&amp;@1"}},
        TParseCase{"no_tag", u"just words", {"words:just|words@1"}},
        TParseCase{"unclosed_lt_is_text", u"a < b", {"words:a|<|b@1"}},
        TParseCase{"lone_gt_is_text", u"a > b <i>", {"words:a|>|b|@1", "tag:<i>@13"}},
        TParseCase{"word_without_equals_is_an_attribute", u"<p center align=right>", {"tag:<p center align=right>@1"}},
        TParseCase{"words_after_the_last_attribute_are_dropped", u"<p align=right center>", {"tag:<p align=right>@1"}},
        TParseCase{"unclosed_quote_stays_inside_the_tag", u"<a href=\"x y>z", {"tag:<a href=\"x y>@1", "words:z@27"}},
        TParseCase{"header_skipped", u"<stack><!--00000000LN--></stack><b>x", {"tag:<b>@1", "words:x@7"}},
        TParseCase{"header_without_end_hides_everything", u"<stack><!--00000001 <b>x", {}},
        TParseCase{"empty", u"", {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Positions count from the text left after the mark and the header, so "ok" stands at 1, and
// HTMLTextInput holds that remainder alone.
TEST(HTMLParser, ByteOrderMarkBeforeAHeaderIsSkippedWithIt) {
  THTMLParser parser;
  parser.Parse(std::string("\xFE\xFF", 2) + WideToUTF16BE(u"<stack><!--00000000LN--></stack>ok"));
  ASSERT_EQ(parser.Elements.size(), 1u);
  EXPECT_EQ(parser.Elements[0]->Position, 1);
  EXPECT_EQ(parser.HTMLTextInput, WideToUTF16BE(u"ok"));
}

// Four bytes make "ab" and the fifth is half a unit; it must neither join the words nor open a
// tag, though its value is that of '<'.
TEST(HTMLParser, AnOddLastByteIsDropped) {
  THTMLParser parser;
  parser.Parse(WideToUTF16BE(u"ab") + std::string(1, '<'));
  ASSERT_EQ(parser.Elements.size(), 1u);
  EXPECT_EQ(parser.Elements[0]->Output(), WideToUTF16BE(u"ab"));
}

}  // namespace
}  // namespace folio::pdf
