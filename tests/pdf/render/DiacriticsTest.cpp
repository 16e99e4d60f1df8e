// Marks drawn with no advance over or under a letter (a diacritic) read
// with their letter, whatever their offset from the baseline and whether
// they are drawn after the letter or before it; a mark drawn beside no
// letter keeps its place as a word of its own. A hand-made page in a
// Type 3 font whose ToUnicode map names its glyphs.
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pdf/render/PageRenderer.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::Cat;
using folio::test::HandMadePDF;
using folio::test::HandMadeStream;

// A page of Content in font F1 at any size: code 1 alef, 2 patah, 3 "a",
// 4 a combining acute, 5 dagesh, 6 a dot operator, 7 an equals sign; the
// letters and the signs half the size wide, the marks without an advance.
std::string MarkedPage(const std::string& Content) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Marks def "
      "1 begincodespacerange <00> <FF> endcodespacerange 7 beginbfchar "
      "<01> <05D0> <02> <05B7> <03> <0061> <04> <0301> <05> <05BC> <06> <22C5> <07> <003D> endbfchar endcmap "
      "CMapName currentdict /CMap defineresource pop end end";
  return HandMadePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R >>",
      HandMadeStream("", Content),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 -200 500 700] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /l 6 0 R /m 7 0 R >> /Encoding << /Type /Encoding /Differences [1 /l /m /l /m /m /l /l] >> "
      "/FirstChar 1 /LastChar 7 /Widths [500 0 500 0 0 500 500] /ToUnicode 8 0 R /Resources << >> >>",
      HandMadeStream("", "500 0 0 0 400 600 d1 0 0 400 600 re f"),
      HandMadeStream("", "0 0 -100 650 100 750 d1 -100 650 200 100 re f"),
      HandMadeStream("", cmap),
  });
}

// Text in its canonical composition, marks in their canonical order.
std::string Composed(const std::u16string& Text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::string composed;
  if (U_SUCCESS(status))
    nfc->normalize(icu::UnicodeString(Text.data(), static_cast<int32_t>(Text.size())), status).toUTF8String(composed);
  return composed;
}
std::string Composed(const std::string& Text) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(Text);
  return Composed(std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length()));
}

std::string TextOf(const std::string& File, int32_t Mode) {
  TPDFRenderer renderer;
  std::string error;
  EXPECT_TRUE(renderer.Open(File, "", error)) << error;
  TTextCollectorSetup setup;
  if (Mode == 7) setup.Options.IgnoreFont = setup.Options.IgnoreColor = setup.Options.IgnoreBlocks = true;
  const std::u16string text = renderer.ExtractText(0, Mode, setup, error);
  EXPECT_TRUE(error.empty()) << error;
  return Composed(text);
}

struct TMarkCase {
  const char* What;
  std::string Content;
  // The text lines (mode 7) as given.
  std::string Lines;
};

TEST(Diacritics, AMarkReadsWithTheLetterItIsDrawnOver) {
  const TMarkCase cases[] = {
      {"a point drawn after its letter, under the baseline",
       "BT /F1 20 Tf 100 700 Td <01> Tj ET BT /F1 20 Tf 104 694 Td <02> Tj ET", "\u05D0\u05B7\n"},
      {"an accent drawn after its letter, far above it, then a word",
       "BT /F1 20 Tf 100 700 Td <03> Tj ET BT /F1 20 Tf 104 730 Td <04> Tj ET BT /F1 20 Tf 150 700 Td <03> Tj ET",
       "a\u0301 a\n"},
      {"an accent drawn before its letter, as a line drawn from the left draws a right-to-left letter's marks",
       "BT /F1 20 Tf 150 700 Td <03> Tj ET BT /F1 20 Tf 204 712 Td <04> Tj ET BT /F1 20 Tf 200 700 Td <03> Tj ET",
       "a a\u0301\n"},
      {"two points in a span whose text is them, in the order given",
       "BT /F1 20 Tf 100 700 Td <01> Tj /Span << /ActualText <FEFF05B705BC> >> BDC 4 -3 Td <0502> Tj EMC ET",
       "\u05D0\u05B7\u05BC\n"},
      {"a point beside no letter, a word of its own",
       "BT /F1 20 Tf 100 700 Td <03> Tj ET BT /F1 20 Tf 300 700 Td <02> Tj ET", "a \u05B7\n"},
  };
  for (const TMarkCase& mark : cases) {
    SCOPED_TRACE(mark.What);
    const std::string file = MarkedPage(mark.Content);
    EXPECT_EQ(TextOf(file, 7), Composed(mark.Lines));
    // Raw text keeps the order drawn, and the words their marks.
    std::string raw = TextOf(file, 8);
    EXPECT_EQ(raw, Composed(mark.Lines));
  }
}

// A mark set past a letter's end, over an operator drawn next (as a
// program sets a math accent), is no letter's: it reads as drawn, as
// pdftotext's raw text has it, however near the operator stands.
TEST(Diacritics, AMarkOverASymbolReadsAsDrawn) {
  REQUIRE_TOOL("pdftotext");
  const char* const contents[] = {
      "BT /F1 20 Tf 100 700 Td <03> Tj ET BT /F1 20 Tf 112 712 Td <04> Tj ET BT /F1 20 Tf 111 700 Td <06> Tj ET",
      "BT /F1 20 Tf 100 700 Td <03> Tj ET BT /F1 20 Tf 112 712 Td <04> Tj ET BT /F1 20 Tf 111 700 Td <07> Tj ET",
      "BT /F1 20 Tf 100 700 Td <06> Tj ET BT /F1 20 Tf 104 712 Td <04> Tj ET BT /F1 20 Tf 130 700 Td <03> Tj ET",
  };
  folio::test::TTempDir dir;
  for (const char* content : contents) {
    SCOPED_TRACE(content);
    const std::string file = MarkedPage(content);
    const std::filesystem::path path = dir / "page.pdf";
    folio::test::WriteFileBytes(path, file);
    const auto raw =
        folio::test::RunCommand(Cat("pdftotext -raw -enc UTF-8 ", folio::test::ShellQuote(path.string()), " -"));
    ASSERT_EQ(raw.ExitCode, 0) << raw.Output;
    std::string expected = raw.Output;
    while (!expected.empty() && (expected.back() == '\f' || expected.back() == '\n')) expected.pop_back();
    EXPECT_EQ(TextOf(file, 8), Composed(expected + "\n"));
  }
}

}  // namespace
}  // namespace folio::pdf
