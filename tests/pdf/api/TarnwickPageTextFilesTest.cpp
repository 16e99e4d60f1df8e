// Page text of files made by other programs, against pdftotext (and
// mutool): filled forms, whose values a viewer shows in the fields'
// appearances but which are no text of the page's layers, and the words of
// pages set by Ghostscript, pdflatex, LibreOffice, reportlab and cairo.
#include <gtest/gtest.h>

#include <algorithm>

#include "pdf/core/TextStrings.h"
#include "tests/pdf/api/FacadeFixtures.h"
#include "tests/support/FormFixtures.h"

namespace folio::pdf::test {
namespace {

using folio::test::Cat;
using folio::test::RunPython;

// pdftotext's text of page Page, without the page break it ends with.
std::string PdftotextPage(const std::filesystem::path& Pdf, int Page = 1) {
  std::string text =
      RunOk(Shell({"pdftotext -enc UTF-8 -f", std::to_string(Page), "-l", std::to_string(Page), Quoted(Pdf), "-"}));
  if (!text.empty() && text.back() == '\f') text.pop_back();
  return text;
}

// The blank-separated words of Text, sorted.
std::vector<std::string> SortedWords(const std::string& Text) {
  std::istringstream in(Text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  std::sort(words.begin(), words.end());
  return words;
}

class PageTextFilesTest : public FacadeTest {
protected:
  // Forms by reportlab (values with appearances, one field hidden and one
  // not to be viewed), pdftk (an empty reportlab form filled) and qpdf
  // (appearances made for a pikepdf form that has values only).
  void MakeForms() {
    static constexpr const char* kScript = R"(import sys, pikepdf
from reportlab.pdfgen import canvas
out = sys.argv[1]
c = canvas.Canvas(out + "/reportlab.pdf", pagesize=(612, 792))
c.drawString(50, 700, "Insurance Agent")
f = c.acroForm
f.textfield(name="agent", x=150, y=695, width=120, height=18, value="Jane Roe", borderWidth=0)
c.drawString(300, 700, "Insurance Company")
f.textfield(name="hidden", x=150, y=600, width=120, height=18, value="HiddenValue", annotationFlags="hidden")
f.textfield(name="noview", x=150, y=550, width=120, height=18, value="NoViewValue", annotationFlags="noview")
f.choice(name="size", x=150, y=500, width=100, height=20, value="Medium", options=["Small", "Medium", "Large"])
c.showPage(); c.save()
c = canvas.Canvas(out + "/empty.pdf", pagesize=(612, 792))
c.drawString(50, 700, "Policy holder")
c.acroForm.textfield(name="holder", x=150, y=695, width=150, height=18, value="", borderWidth=0)
c.drawString(50, 650, "Policy number")
c.acroForm.textfield(name="number", x=150, y=645, width=150, height=18, value="", borderWidth=0)
c.showPage(); c.save()
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
page = pdf.pages[0]
font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                            BaseFont=pikepdf.Name.Helvetica))
page.Contents = pdf.make_indirect(pikepdf.Stream(pdf, b"BT /F1 12 Tf 50 700 Td (Claim reference) Tj ET"))
page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
field = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget,
    FT=pikepdf.Name.Tx, T=pikepdf.String("claim"), V=pikepdf.String("CL-2024-0042"), Rect=[150, 695, 300, 713],
    F=4, DA=pikepdf.String("/Helv 12 Tf 0 g"), P=page.obj))
page.Annots = pdf.make_indirect(pikepdf.Array([field]))
pdf.Root.AcroForm = pdf.make_indirect(pikepdf.Dictionary(Fields=pikepdf.Array([field]), NeedAppearances=True,
    DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=font)), DA=pikepdf.String("/Helv 12 Tf 0 g")))
pdf.save(out + "/values.pdf")
)";
    RunPython(Dir, kScript, ShellQuote(Dir.Path().string()));
    WriteFileBytes(Dir / "fill.xfdf",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>"
                   "<field name=\"holder\"><value>John Doe</value></field>"
                   "<field name=\"number\"><value>PN-778899</value></field></fields></xfdf>\n");
    RunOk(Shell({"pdftk", Quoted(Dir / "empty.pdf"), "fill_form", Quoted(Dir / "fill.xfdf"), "output",
                 Quoted(Dir / "pdftk.pdf")}));
    RunOk(Shell({"qpdf --generate-appearances", Quoted(Dir / "values.pdf"), Quoted(Dir / "qpdf.pdf")}));
  }

  // Pages set by Ghostscript, pdflatex, LibreOffice, reportlab and cairo,
  // named by producer, each with a line condensed to half its width (the
  // script the text benchmark makes them with too).
  std::vector<std::string> MakeOutsideFiles() {
    const std::vector<std::string> names = {"gs", "tex", "lo", "reportlab", "cairo"};
    const std::filesystem::path script = folio::test::SourceDir() / "tests/support/make_text_pages.sh";
    std::vector<std::filesystem::path> pages;
    for (const std::string& name : names) pages.push_back(Dir / (name + ".pdf"));
    const auto made =
        folio::test::RunCachedCommand(Cat("bash ", Quoted(script), " ", Quoted(Dir.Path()), " 2>&1"), {script}, pages);
    EXPECT_EQ(made.ExitCode, 0) << made.Output;
    return names;
  }
};

// A viewer shows a filled form's values in its fields' appearances, and
// not those of hidden fields or fields not to be viewed: lines (mode 7)
// have them as pdftotext reads them, and mutool finds the same values. The
// text of the page's layers (mode 0) has none of them: it is pdftotext's
// text of the page without its annotations, and so is the text of the file
// read without loading it.
TEST_F(PageTextFilesTest, FormValuesAreTextOfTheShownPageNotOfItsLayers) {
  REQUIRE_TOOL("pdftotext");
  REQUIRE_TOOL("mutool");
  REQUIRE_TOOL("pdftk");
  REQUIRE_TOOL("qpdf");
  MakeForms();
  struct TCase {
    const char* Name;
    std::vector<std::string> Values;
  };
  const TCase cases[] = {{"reportlab", {"Jane", "Roe", "Medium"}},
                         {"pdftk", {"John", "Doe", "PN-778899"}},
                         {"qpdf", {"CL-2024-0042"}},
                         {"values", {"CL-2024-0042"}}};
  static constexpr const char* kWithoutAnnotations = R"(import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
for page in pdf.pages:
    del page.obj.Annots
pdf.save(sys.argv[2])
)";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path file = Dir / Cat(c.Name, ".pdf");
    const std::filesystem::path bare = Dir / Cat(c.Name, "-bare.pdf");
    RunPython(Dir, kWithoutAnnotations, Cat(ShellQuote(file.string()), " ", ShellQuote(bare.string())));
    ASSERT_GT(Pdf.LoadFromFile(Wide(file), u""), 0);
    const std::string lines = WideToUTF8(Pdf.GetPageText(7));
    const std::vector<std::string> words = SortedWords(lines);
    EXPECT_EQ(words, SortedWords(PdftotextPage(file)));
    const std::vector<std::string> mutool =
        SortedWords(RunOk(Shell({"mutool draw -q -F txt -o -", Quoted(file), "1 2>/dev/null"})));
    const std::string plain = WideToUTF8(Pdf.GetPageText(0));
    for (const std::string& value : c.Values) {
      EXPECT_TRUE(std::binary_search(words.begin(), words.end(), value)) << value << " in " << lines;
      EXPECT_TRUE(std::binary_search(mutool.begin(), mutool.end(), value)) << value;
      EXPECT_EQ(plain.find(value), std::string::npos) << value << " in " << plain;
    }
    EXPECT_EQ(lines.find("HiddenValue"), std::string::npos);
    EXPECT_EQ(lines.find("NoViewValue"), std::string::npos);
    EXPECT_EQ(plain, PdftotextPage(bare));
    EXPECT_FALSE(plain.empty());
    EXPECT_EQ(WideToUTF8(Pdf.ExtractFilePageText(Wide(file), u"", 1, 0)), plain);
  }
}

// The page's words are pdftotext's: plain text is pdftotext's own, and
// lines and positioned words part words where it does, the narrow word
// spaces of condensed lines included.
TEST_F(PageTextFilesTest, WordsAreThoseOfPdftotextInFilesOfOtherPrograms) {
  REQUIRE_TOOL("pdftotext");
  REQUIRE_TOOL("ps2pdf");
  REQUIRE_TOOL("pdflatex");
  REQUIRE_TOOL("soffice");
  for (const std::string& name : MakeOutsideFiles()) {
    SCOPED_TRACE(name);
    const std::filesystem::path file = Dir / (name + ".pdf");
    ASSERT_GT(Pdf.LoadFromFile(Wide(file), u""), 0);
    const std::string plain = WideToUTF8(Pdf.GetPageText(0));
    EXPECT_EQ(plain, PdftotextPage(file));
    const std::vector<std::string> words = SortedWords(plain);
    ASSERT_GT(words.size(), 10u);
    const std::string lines = WideToUTF8(Pdf.GetPageText(7));
    EXPECT_EQ(SortedWords(lines), words);
    EXPECT_NE(lines.find("Insurance Agent XXXXXXX Insurance Company, condensed"), std::string::npos) << lines;
    std::string positioned;
    std::istringstream rows(WideToUTF8(Pdf.GetPageText(4)));
    for (std::string row; std::getline(rows, row);) positioned += row.substr(row.find('"')) + " ";
    std::erase(positioned, '"');
    EXPECT_EQ(SortedWords(positioned), words);
  }
}

}  // namespace
}  // namespace folio::pdf::test
