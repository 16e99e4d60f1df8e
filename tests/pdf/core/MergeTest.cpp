// Copying pages between documents and merging documents: which pages
// arrive in which order, where links lead, what is shared, how forms join,
// and damaged or extreme inputs. poppler, qpdf and pikepdf read the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/Form.h"
#include "pdf/core/PageTree.h"
#include "tests/support/FormFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::Cat;
using folio::test::HandMadePDF;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

// Five pages 100, 200 ... 500 wide under one node that gives them their
// font resources; page 1 links to pages 2 and 5, page 2 to page 1.
std::string FivePagePDF() {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 /Resources << /Font << /F1 8 0 R >> >> >>"};
  for (int page = 1; page <= 5; ++page) {
    const std::string annots = page == 1 ? " /Annots [10 0 R 11 0 R]" : page == 2 ? " /Annots [12 0 R]" : "";
    bodies.push_back(Cat("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ", std::to_string(page * 100),
                         " 300] /Contents 9 0 R", annots, " >>"));
  }
  const std::string content = "BT /F1 12 Tf 10 10 Td (x) Tj ET";
  bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  bodies.push_back(Cat("<< /Length ", std::to_string(content.size()), " >>\nstream\n", content, "\nendstream"));
  for (const char* target : {"4 0 R", "7 0 R", "3 0 R"})
    bodies.push_back(Cat("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [", target, " /Fit] >>"));
  return HandMadePDF(bodies);
}

void Load(TPDFDocument& Doc, const std::string& Bytes, const std::u16string& Password = u"") {
  ASSERT_EQ(Doc.LoadFromString(Bytes, Password), TTWKLoadResult::lrOkay);
}

std::filesystem::path Save(TPDFDocument& Doc, const TTempDir& Dir, const std::string& Name) {
  const std::string bytes = Doc.SaveToString();
  EXPECT_FALSE(bytes.empty());
  WriteFileBytes(Dir / Name, bytes);
  return Dir / Name;
}

// The page widths poppler reads, in page order.
std::vector<int> PageWidths(const std::filesystem::path& Pdf) {
  const auto run = RunCommand(Cat("pdfinfo -f 1 -l 99 ", ShellQuote(Pdf.string()), " 2>/dev/null"));
  EXPECT_EQ(run.ExitCode, 0);
  std::vector<int> widths;
  const std::regex size(R"(Page +\d+ size: +(\d+) x)");
  for (std::sregex_iterator it(run.Output.begin(), run.Output.end(), size), end; it != end; ++it)
    widths.push_back(std::stoi((*it)[1]));
  return widths;
}

// Per page, pikepdf's reading of where its links lead: "page: targets",
// a target being a page number or "null".
std::string LinkTargets(const TTempDir& Dir, const std::filesystem::path& Pdf) {
  static constexpr const char* kScript = R"(import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
index = {p.obj.objgen: i + 1 for i, p in enumerate(pdf.pages)}
for i, p in enumerate(pdf.pages):
    targets = []
    for a in p.obj.get("/Annots", []):
        t = a.Dest[0]
        targets.append(str(index.get(t.objgen, "?")) if isinstance(t, pikepdf.Dictionary) else "null")
    print("%d: %s" % (i + 1, " ".join(targets)))
)";
  WriteFileBytes(Dir / "links.py", kScript);
  const auto run = RunCommand(
      Cat(folio::test::kPython, " ", ShellQuote((Dir / "links.py").string()), " ", ShellQuote(Pdf.string())));
  EXPECT_EQ(run.ExitCode, 0);
  return run.Output;
}

void ExpectQpdfClean(const std::filesystem::path& Pdf) {
  const auto check = RunCommand(Cat("qpdf --check ", ShellQuote(Pdf.string())), true);
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
}

TEST(PageCopy, RangesOrdersAndDuplicates) {
  REQUIRE_TOOL("pdfinfo");
  TTempDir dir;
  struct TCase {
    const char* Range;
    bool Sort, Duplicates;
    std::vector<int> Widths;
  };
  const TCase cases[] = {
      {"2-3", false, true, {200, 300}},
      {"3,1", false, true, {300, 100}},
      {"3,1", true, true, {100, 300}},
      {"5-1", false, true, {500, 400, 300, 200, 100}},
      {"5-1", true, false, {100, 200, 300, 400, 500}},
      {"1,1,2", false, true, {100, 100, 200}},
      {"1,1,2", false, false, {100, 200}},
      {"1,1,2", true, true, {100, 100, 200}},
  };
  const std::string source = FivePagePDF();
  for (const TCase& c : cases) {
    SCOPED_TRACE(Cat(c.Range, c.Sort ? " sorted" : "", c.Duplicates ? " duplicates" : ""));
    TPDFDocument from, to;
    Load(from, source);
    to.CreateBlank();
    ASSERT_TRUE(to.CopyPagesFromDoc(from, c.Range, c.Sort, c.Duplicates));
    EXPECT_EQ(PageWidths(Save(to, dir, "copy.pdf")), c.Widths);
  }
}

TEST(PageCopy, EmptyRangeChangesNothing) {
  TPDFDocument from, to;
  Load(from, FivePagePDF());
  to.CreateBlank();
  const int32_t objects = to.ObjCount();
  EXPECT_FALSE(to.CopyPagesFromDoc(from, "9-12", false, true));
  EXPECT_EQ(to.PageCount(), 1);
  EXPECT_EQ(to.ObjCount(), objects);
}

// Links to copied pages lead to the (first) copy; links to pages left
// behind lead nowhere. Pages that share a font share one copy of it.
TEST(PageCopy, LinksAndSharedFonts) {
  REQUIRE_TOOL("pdffonts");
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  TPDFDocument from, to;
  Load(from, FivePagePDF());
  to.CreateBlank();
  ASSERT_TRUE(to.CopyPagesFromDoc(from, "1,1,2", false, true));
  const auto path = Save(to, dir, "copy.pdf");
  ExpectQpdfClean(path);
  EXPECT_EQ(LinkTargets(dir, path), "1: 3 null\n2: 3 null\n3: 1\n");
  const auto fonts = RunCommand(Cat("pdffonts ", ShellQuote(path.string())));
  // Two heading lines and one font.
  EXPECT_EQ(std::count(fonts.Output.begin(), fonts.Output.end(), '\n'), 3) << fonts.Output;
  // The source's node keeps its resources; each copied page got a copy.
  TPDFDictionary* node = from.PagesDict();
  TPDFDictionary* page = from.PageTree()->GetPage(1);
  ASSERT_NE(node->FindValueByKeyName("Resources"), nullptr);
  EXPECT_NE(page->FindValueByKeyName("Resources"), node->FindValueByKeyName("Resources"));
  EXPECT_EQ(page->FindValueByKeyName("Resources")->Output(), node->FindValueByKeyName("Resources")->Output());
}

// The fields of the copied widgets join the target's form, on the pages
// their widgets arrive on.
TEST(PageCopy, FieldsOfCopiedWidgetsJoinTheForm) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const auto form = folio::test::MakeReportlabForm(dir, "form.pdf", 400, "a");
  struct TCase {
    const char* Range;
    const char* Summary;
  };
  const TCase cases[] = {
      {"2,1", "aagree /Btn 2\nacolour /Btn 2\nacolour /Btn 2\naname /Tx 2\nasize /Ch 2\n"},
      {"2", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Range);
    TPDFDocument from, to;
    Load(from, ReadFileBytes(form));
    to.CreateBlank();
    ASSERT_TRUE(to.CopyPagesFromDoc(from, c.Range, false, true));
    ASSERT_TRUE(to.HasFormData());
    const auto path = Save(to, dir, "copy.pdf");
    ExpectQpdfClean(path);
    EXPECT_EQ(folio::test::QpdfFormSummary(path), Cat(c.Summary, "NeedAppearances: false\n"));
  }
}

// A small file whose page tree is given by FormKey's catalog.
std::string TwoPagePDF(std::string_view PagesEntry, std::string_view PagesNode = {}) {
  std::vector<std::string> bodies = {Cat("<< /Type /Catalog /Pages ", PagesEntry, " >>")};
  bodies.push_back(PagesNode.empty() ? "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>" : std::string(PagesNode));
  bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 111 300] >>");
  bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 222 300] >>");
  return HandMadePDF(bodies);
}

// Merges of page trees held directly, without Kids or with a root that
// does not count its pages merge for real, and the merged tree counts them.
TEST(Merge, PageTreesOfEveryShape) {
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("mutool");
  TTempDir dir;
  const std::string normal = TwoPagePDF("2 0 R");
  const std::string direct = TwoPagePDF("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  const std::string noKids = TwoPagePDF("2 0 R", "<< /Type /Pages /Count 0 >>");
  // The pages 111 and 222 wide in a node under a root without a Count.
  const std::string countless = folio::test::RootWithoutCountPDF();
  struct TCase {
    const char* Name;
    const std::string& Into;
    const std::string& From;
    std::vector<int> Widths;
  };
  const TCase cases[] = {
      {"direct into normal", normal, direct, {111, 222, 111, 222}},
      {"normal into direct", direct, normal, {111, 222, 111, 222}},
      {"normal into no kids", noKids, normal, {111, 222}},
      {"no kids into normal", normal, noKids, {111, 222}},
      {"countless root into normal", normal, countless, {111, 222, 111, 222}},
      {"normal into countless root", countless, normal, {111, 222, 111, 222}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFDocument into, from;
    Load(into, c.Into);
    Load(from, c.From);
    ASSERT_TRUE(into.Merge(from));
    EXPECT_EQ(into.PageCount(), static_cast<int32_t>(c.Widths.size()));
    const auto path = Save(into, dir, "merged.pdf");
    ExpectQpdfClean(path);
    EXPECT_EQ(PageWidths(path), c.Widths);
    folio::test::ExpectPageTreeHolds(path, static_cast<int>(c.Widths.size()));
  }
}

// A file whose only object beyond its page tree is numbered Number.
std::string FarNumberPDF(int64_t Number) {
  std::string file = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  const auto object = [&](const std::string& Head, const std::string& Body) {
    offsets.push_back(file.size());
    file += Cat(Head, " 0 obj\n", Body, "\nendobj\n");
  };
  object("1", "<< /Type /Catalog /Pages 2 0 R >>");
  object("2", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("3", Cat("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 333 300] /Far ", std::to_string(Number), " 0 R >>"));
  object(std::to_string(Number), "(far away)");
  const size_t xref = file.size();
  const auto entry = [&](size_t Offset) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", Offset);
    return std::string(line);
  };
  file += Cat("xref\n0 4\n0000000000 65535 f \n", entry(offsets[0]), entry(offsets[1]), entry(offsets[2]));
  file += Cat(std::to_string(Number), " 1\n", entry(offsets[3]));
  file += Cat("trailer\n<< /Size ", std::to_string(Number + 1), " /Root 1 0 R >>\nstartxref\n", std::to_string(xref),
              "\n%%EOF\n");
  return file;
}

// Object numbers are kept, but the numbers between are not walked: a far
// number merges at once, and the copy is where the page's reference leads.
TEST(Merge, FarObjectNumberMergesWithoutFillingTheGap) {
  TPDFDocument into, from;
  into.CreateBlank();
  Load(from, FarNumberPDF(2'000'000'000));
  ASSERT_NE(from.FindObj(2'000'000'000), nullptr);
  const int32_t offset = into.FIndObjIndex.back();
  const int32_t objects = into.ObjCount() + from.ObjCount();
  ASSERT_TRUE(into.Merge(from));
  EXPECT_EQ(into.PageCount(), 2);
  EXPECT_LE(into.ObjCount(), objects + 2);
  TPDFDictionary* page = into.PageTree()->GetPage(2);
  ASSERT_NE(page, nullptr);
  auto* far = dynamic_cast<TPDFIndRef*>(page->FindValueByKeyName("Far"));
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(far->ObjNum, 2'000'000'000 + offset);
  auto* text = dynamic_cast<TPDFString*>(far->Obj());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->AsString(), "far away");
}

// Numbers that would pass the 32-bit range refuse the merge; neither
// document changes.
TEST(Merge, NumberOverflowIsRefusedAndChangesNothing) {
  TPDFDocument into, from;
  Load(into, FarNumberPDF(2'000'000'000));
  Load(from, FarNumberPDF(2'000'000'000));
  const auto state = [](TPDFDocument& Doc) {
    std::string text = Cat(std::to_string(Doc.PageCount()), " ", std::to_string(Doc.ObjCount()), "\n");
    for (int32_t i = 0; i < Doc.ObjCount(); ++i) text += Doc.GetObjectSource(Doc.IndObj(i)->ObjNum()) + "\n";
    return text;
  };
  const std::string intoBefore = state(into), fromBefore = state(from);
  EXPECT_FALSE(into.Merge(from));
  EXPECT_EQ(state(into), intoBefore);
  EXPECT_EQ(state(from), fromBefore);
}

// Forms join: fields and page numbers from both, NeedAppearances from the
// other document when this one had no form.
TEST(Merge, FormsJoinWithTheirFieldsAndFonts) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const auto a = folio::test::MakeReportlabForm(dir, "a.pdf", 400, "a");
  const auto b = folio::test::MakeReportlabForm(dir, "b.pdf", 300, "b");
  {
    // Into a document without a form: the other's NeedAppearances written
    // as "true" is taken.
    TPDFDocument into, from;
    into.CreateBlank();
    Load(from, ReadFileBytes(a));
    ASSERT_TRUE(from.HasFormData());
    from.AcroForm()->NeedAppearances(true);
    ASSERT_TRUE(into.Merge(from));
    into.ResetForm();
    ASSERT_TRUE(into.HasFormData());
    EXPECT_EQ(into.AcroForm()->GetNeedAppearances(), "true");
    const auto path = Save(into, dir, "merged1.pdf");
    ExpectQpdfClean(path);
    EXPECT_EQ(folio::test::QpdfFormSummary(path),
              "aagree /Btn 2\nacolour /Btn 2\nacolour /Btn 2\naname /Tx 2\nasize /Ch 2\nNeedAppearances: true\n");
  }
  {
    // Two forms: the union, and the fonts of both default resources.
    TPDFDocument into, from;
    Load(into, ReadFileBytes(a));
    Load(from, ReadFileBytes(b));
    ASSERT_TRUE(into.Merge(from));
    into.ResetForm();
    ASSERT_TRUE(into.HasFormData());
    EXPECT_EQ(into.AcroForm()->Count(), 8);
    const auto path = Save(into, dir, "merged2.pdf");
    ExpectQpdfClean(path);
    EXPECT_EQ(folio::test::QpdfFormSummary(path),
              "aagree /Btn 1\nacolour /Btn 1\nacolour /Btn 1\naname /Tx 1\nasize /Ch 1\n"
              "bagree /Btn 3\nbcolour /Btn 3\nbcolour /Btn 3\nbname /Tx 3\nbsize /Ch 3\nNeedAppearances: false\n");
  }
}

// Damaged forms and a form XObject that draws itself copy and merge.
TEST(Merge, DamagedFormsCopyAndMerge) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  folio::test::MakeHostileForms(dir);
  for (const char* name : {"kids_cycle.pdf", "parent_cycle.pdf", "fields_dict.pdf", "self_form.pdf"}) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadFileBytes(dir / name);
    TPDFDocument copy, from;
    copy.CreateBlank();
    Load(from, bytes);
    // The image inside the form that draws itself is found once.
    EXPECT_EQ(from.FindImagesMode1(false), std::string_view(name) == "self_form.pdf" ? 1 : 0);
    ASSERT_TRUE(copy.CopyPagesFromDoc(from, "1", false, true));
    ExpectQpdfClean(Save(copy, dir, "copy.pdf"));
    TPDFDocument into, next;
    into.CreateBlank();
    Load(next, bytes);
    ASSERT_TRUE(into.Merge(next));
    EXPECT_EQ(into.PageCount(), 2);
    ExpectQpdfClean(Save(into, dir, "merged.pdf"));
  }
}

}  // namespace
}  // namespace folio::pdf
