// Merging documents through the facade, checked from outside: inputs made
// by Ghostscript, mutool, img2pdf, reportlab and the engine itself, one of
// them encrypted; poppler counts and renders the pages, qpdf checks the
// file and reads the joined form.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/Document.h"
#include "pdf/core/Form.h"
#include "tests/pdf/api/FacadeFixtures.h"
#include "tests/support/FormFixtures.h"

namespace folio::pdf::test {
namespace {

using folio::test::Cat;
using folio::test::WriteFileBytes;

class FacadeMerge : public FacadeTest {
protected:
  // A Ghostscript page of 250 x 350 with a blue square.
  std::filesystem::path MadeByGhostscript() {
    WriteFileBytes(Dir / "gs.ps",
                   "%!PS\n<< /PageSize [250 350] >> setpagedevice\n0 0 1 setrgbcolor 30 30 100 100 rectfill\n"
                   "/Helvetica findfont 14 scalefont setfont 20 300 moveto (Ghostscript) show\nshowpage\n");
    RunOk(Shell({"gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o", Quoted(Dir / "gs.pdf"), Quoted(Dir / "gs.ps")}));
    return Dir / "gs.pdf";
  }
  // Two mutool pages, 260 x 360 and 200 x 200, with green and red squares.
  std::filesystem::path MadeByMutool() {
    WriteFileBytes(Dir / "p1.txt", "%%MediaBox 0 0 260 360\n0 1 0 rg 10 10 50 50 re f\n");
    WriteFileBytes(Dir / "p2.txt", "%%MediaBox 0 0 200 200\n1 0 0 rg 60 60 80 80 re f\n");
    RunOk(Shell({"mutool create -o", Quoted(Dir / "mu.pdf"), Quoted(Dir / "p1.txt"), Quoted(Dir / "p2.txt")}));
    return Dir / "mu.pdf";
  }
  // img2pdf's page of a JPEG.
  std::filesystem::path MadeByImg2pdf() {
    const std::string jpeg = MakeJPEG(Dir, "photo", 120, 90, 7);
    RunOk(Shell({"img2pdf -o", Quoted(Dir / "img.pdf"), ShellQuote(jpeg)}));
    return Dir / "img.pdf";
  }
  // The engine's own document: a text page and a box page.
  std::filesystem::path MadeByEngine() {
    TVeltranePDFLibrary0912 engine;
    engine.SetPageDimensions(300, 300);
    engine.SelectFont(engine.AddStandardFont(4));
    engine.SetTextSize(20);
    engine.DrawText(20, 150, u"engine page");
    engine.NewPage();
    engine.SetFillColor(1, 0.5, 0);
    engine.DrawBox(50, 250, 100, 100, 2);
    EXPECT_EQ(engine.SaveToFile(Wide(Dir / "engine.pdf")), 1);
    return Dir / "engine.pdf";
  }
  // A reportlab form encrypted by qpdf (AES-256) with user password "open".
  std::filesystem::path EncryptedForm() {
    const auto plain = folio::test::MakeReportlabForm(Dir, "plain_b.pdf", 300, "b");
    RunOk(Shell({"qpdf --encrypt open owner 256 --", Quoted(plain), Quoted(Dir / "locked.pdf")}));
    return Dir / "locked.pdf";
  }

  static int PageCount(const std::filesystem::path& File, const std::string& Password = "") {
    const std::string info =
        RunOk(Shell({"pdfinfo", Password.empty() ? "" : "-upw " + Password, Quoted(File), "2>/dev/null"}));
    const std::regex pages(R"(Pages: +(\d+))");
    std::smatch match;
    return std::regex_search(info, match, pages) ? std::stoi(match[1]) : -1;
  }

  // Page Page of File rendered by pdftoppm at 72 dpi into Name.png.
  std::filesystem::path Render(const std::filesystem::path& File, int Page, const std::string& Password,
                               const std::string& Name) {
    const std::string number = std::to_string(Page);
    RunOk(Shell({"pdftoppm -r 72 -png -singlefile -f", number, "-l", number, Password.empty() ? "" : "-upw " + Password,
                 Quoted(File), Quoted(Dir / Name)}));
    return Dir / (Name + ".png");
  }
};

TEST_F(FacadeMerge, MergedPagesRenderAsTheirSourcesAndFormsJoin) {
  for (const char* tool : {"gs", "mutool", "img2pdf", "qpdf", "pdfinfo", "pdftoppm", "compare"}) REQUIRE_TOOL(tool);
  struct TInput {
    std::filesystem::path Path;
    std::string Password;
  };
  const std::vector<TInput> inputs = {{folio::test::MakeReportlabForm(Dir, "a.pdf", 400, "a"), ""},
                                      {MadeByGhostscript(), ""},
                                      {MadeByMutool(), ""},
                                      {MadeByImg2pdf(), ""},
                                      {MadeByEngine(), ""},
                                      {EncryptedForm(), "open"}};
  std::vector<TTarnwickID> ids;
  for (const TInput& input : inputs) {
    ASSERT_EQ(Pdf.LoadFromFile(Wide(input.Path), Wide(input.Password)), 1) << input.Path;
    ids.push_back(Pdf.SelectedDocument());
  }
  ASSERT_EQ(Pdf.SelectDocument(ids[0]), 1);
  for (size_t i = 1; i < ids.size(); ++i) ASSERT_EQ(Pdf.MergeDocument(ids[i]), 1) << inputs[i].Path;
  // The form was read again after the merge: both inputs' fields.
  ASSERT_TRUE(Pdf.SelectedDoc().HasFormData());
  EXPECT_EQ(Pdf.SelectedDoc().AcroForm()->Count(), 8);
  const auto merged = SaveChecked("merged.pdf");

  // Each page of the result beside the page it came from.
  std::vector<std::pair<size_t, int>> sources;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const int count = PageCount(inputs[i].Path, inputs[i].Password);
    ASSERT_GT(count, 0);
    for (int page = 1; page <= count; ++page) sources.emplace_back(i, page);
  }
  ASSERT_EQ(PageCount(merged), static_cast<int>(sources.size()));
  for (size_t k = 0; k < sources.size(); ++k) {
    const auto [input, page] = sources[k];
    SCOPED_TRACE(Cat(inputs[input].Path.filename().string(), " page ", std::to_string(page)));
    const auto ours = Render(merged, static_cast<int>(k) + 1, "", "ours");
    const auto theirs = Render(inputs[input].Path, page, inputs[input].Password, "theirs");
    const auto diff = RunCommand(Shell({"compare -metric AE", Quoted(ours), Quoted(theirs), "null:"}), true);
    EXPECT_EQ(diff.Output, "0") << "pixels differ";
  }
  // Page 1 holds the first form's widgets; the encrypted form's start on
  // page 9, after the eight pages before it.
  EXPECT_EQ(folio::test::QpdfFormSummary(merged),
            "aagree /Btn 1\nacolour /Btn 1\nacolour /Btn 1\naname /Tx 1\nasize /Ch 1\n"
            "bagree /Btn 9\nbcolour /Btn 9\nbcolour /Btn 9\nbname /Tx 9\nbsize /Ch 9\nNeedAppearances: false\n");
}

}  // namespace
}  // namespace folio::pdf::test
