// SplitPageText on engine pages and on pages of outside files: two content
// streams, every text object in the second and none in the first, and a
// render equal to the page before the split.
#include "pdf/core/ContentSplitter.h"
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

using folio::test::Cat;
using folio::test::HandMadePDF;

class SplitTextTest : public FacadeTest {
protected:
  // The page rendered by pdftoppm and compared with ImageMagick: the count
  // of differing pixels.
  std::string Difference(const std::filesystem::path& A, const std::filesystem::path& B) {
    RunOk(Shell({"pdftoppm -r 100 -singlefile", Quoted(A), Quoted(Dir / "a")}));
    RunOk(Shell({"pdftoppm -r 100 -singlefile", Quoted(B), Quoted(Dir / "b")}));
    const auto result =
        RunCommand(Shell({"compare -metric AE", Quoted(Dir / "a.ppm"), Quoted(Dir / "b.ppm"), "null: 2>&1"}), true);
    return result.Output;
  }

  // Splits the selected page and checks its streams through qpdf's view.
  void SplitAndCheck(const std::filesystem::path& Before, int64_t TextObjects) {
    ASSERT_EQ(Pdf.SplitPageText(0), 1);
    EXPECT_EQ(Pdf.ContentStreamCount(), 2);
    ASSERT_EQ(Pdf.SelectContentStream(1), 1);
    const std::string graphics = Pdf.GetContentStreamToString();
    ASSERT_EQ(Pdf.SelectContentStream(2), 1);
    const std::string text = Pdf.GetContentStreamToString();
    EXPECT_EQ(CountContentOperators(graphics, "BT"), 0) << graphics;
    EXPECT_EQ(CountContentOperators(text, "BT"), TextObjects) << text;
    EXPECT_EQ(CountContentOperators(text, "ET"), TextObjects) << text;
    EXPECT_EQ(CountContentOperators(text, "f"), 0) << text;
    const auto after = SaveChecked("after.pdf");
    EXPECT_EQ(Difference(Before, after), "0");
  }
};

TEST_F(SplitTextTest, EnginePageRendersTheSame) {
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("compare");
  Pdf.SetFillColor(0.9, 0.8, 0.2);
  Pdf.DrawBox(50, 750, 300, 200, 1);
  Pdf.SetTextColor(0.1, 0.2, 0.7);
  Pdf.SetTextSize(20);
  Pdf.DrawText(60, 700, u"Text above a box");
  Pdf.NewContentStream();
  Pdf.SetLineColor(1, 0, 0);
  Pdf.DrawLine(40, 400, 500, 420);
  Pdf.DrawRotatedText(100, 300, 30, u"Turned text");
  Pdf.DrawHTMLText(300, 300, 200, u"<b>Bold</b> and <i>italic</i> words");
  const auto before = SaveChecked("before.pdf");
  SplitAndCheck(before, CountContentOperators(Pdf.GetPageContentToString(), "BT"));
}

TEST_F(SplitTextTest, OutsidePageWithClipsStatesAndAnImageRendersTheSame) {
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("compare");
  // A page as another program writes it: state set outside the text
  // objects, a clip, an inline image, Q without q and an unclosed BT.
  // (poppler draws nothing after a Q at the very start, so there is none.)
  const std::string content =
      "0.5 0 0 0.5 0 0 cm 1 0 0 rg /F1 24 Tf 2 Tr 0 0 1 RG 1 w\n"
      "q 100 100 800 1000 re W n 0 1 0 rg 100 100 400 400 re f\n"
      "BT 150 600 Td (Clipped and stroked) Tj ET\n"
      "q 200 0 0 100 600 300 cm BI /W 2 /H 2 /BPC 8 /CS /G ID \x10\x80\xF0\x40 EI Q Q\n"
      "0 g BT 0 Tr 100 1200 Td (Outer text) Tj\n"
      "ET Q Q BT 100 1300 Td (Unclosed) Tj";
  const std::string page = HandMadePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       Cat("<< /Length ", std::to_string(content.size()), " >>\nstream\n", content, "\nendstream"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  const auto before = Dir / "outside.pdf";
  WriteFileBytes(before, page);
  ASSERT_EQ(Pdf.LoadFromFile(Wide(before), u""), 1);
  SplitAndCheck(before, 3);
}

TEST(ContentSplitter, HostileContentEndsBalanced) {
  const std::string cases[] = {
      "",
      "Q Q Q ET ET",
      "q q q BT BT (x) Tj",
      "((((( unclosed string",
      "<< /A << /B [ [ [ 1 2",
      std::string(100000, '['),
      std::string(50000, 'q') + " BT",
      "BI /W 1 ID \xff\xff",
      "1 2 3 4 re W 5 6",
      "% only a comment",
      std::string("BT (a\0b) Tj ET", 14),
  };
  for (const std::string& content : cases) {
    const TContentSplit split = SplitContentText(content);
    for (const std::string* part : {&split.Graphics, &split.Text})
      EXPECT_EQ(CountContentOperators(*part, "q"), CountContentOperators(*part, "Q")) << content.substr(0, 40);
    EXPECT_EQ(CountContentOperators(split.Text, "BT"), CountContentOperators(split.Text, "ET"));
    EXPECT_EQ(CountContentOperators(split.Graphics, "BT"), 0);
    EXPECT_EQ(CountContentOperators(split.Graphics, "Tj"), 0);
  }
}

}  // namespace
}  // namespace folio::pdf::test
