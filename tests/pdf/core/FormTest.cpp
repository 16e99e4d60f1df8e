// Loading interactive forms: the field tree, field types and rectangles,
// the dictionary entries loading adds, and damaged field trees. Forms come
// from hand-made files, reportlab and pikepdf; qpdf reads what we save.
#include <gtest/gtest.h>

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

// One field of every kind the type rules tell apart. Object 4 is the form;
// FormKey names it in the catalog.
std::string FieldKindsPDF(std::string_view FormKey = "AcroForm") {
  return HandMadePDF({
      Cat("<< /Type /Catalog /Pages 2 0 R /", FormKey, " 4 0 R >>"),
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R 11 0 R 12 0 R 13 0 R 14 0 R 17 0 R 18 0 R] >>",
      "<< /FT /Tx /T (name) /Rect [100 700 50 650] >>",            // 5
      "<< /FT /Btn /Ff 65536 /T (push) >>",                        // 6
      "<< /FT /Btn /T (check) >>",                                 // 7
      "<< /FT /Btn /Ff 32768 /T (radio) /Kids [9 0 R 10 0 R] >>",  // 8
      "<< /Parent 8 0 R /Rect [0 0 10 10] >>",                     // 9: radio widget
      "<< /Parent 8 0 R /Rect [20 0 30 10] >>",                    // 10: radio widget
      "<< /FT /Btn /T (checks) /Kids [15 0 R] >>",                 // 11
      "<< /FT /Ch /T (choice) >>",                                 // 12
      "<< /FT /Sig /T <FEFF00D80073> >>",                          // 13
      "<< /T (group) /Kids [16 0 R] >>",                           // 14
      "<< /Parent 11 0 R >>",                                      // 15: check box widget
      "<< /Parent 14 0 R /FT /Tx /T (inner) >>",                   // 16
      "<< /FT /Foo /T (odd) >>",                                   // 17
      "<< /FT /Tx /T (twin) /Kids [19 0 R 20 0 R] >>",             // 18
      "<< /Parent 18 0 R /Rect [1 /x 3 4] >>",                     // 19
      "<< /Parent 18 0 R >>",                                      // 20
  });
}

void LoadForm(TPDFDocument& Doc, const std::string& Bytes) {
  ASSERT_EQ(Doc.LoadFromString(Bytes, u""), TTWKLoadResult::lrOkay);
}

TEST(FormLoading, FieldTreeTypesAndRectangles) {
  TPDFDocument doc;
  LoadForm(doc, FieldKindsPDF());
  ASSERT_TRUE(doc.HasFormData());
  TPDFForm& form = *doc.AcroForm();
  struct TCase {
    int32_t ObjNum;
    TPDFFieldType Type;
    const char16_t* Title;
    double Left, Top, Width, Height;
    int32_t Parent;  // object number of the parent field, 0 for none
  };
  using enum TPDFFieldType;
  // Load order is the tree's, depth first; the widgets of the radio group
  // and of the check box are not fields.
  const TCase cases[] = {
      {5, ftText, u"name", 50, 700, 50, 50, 0},
      {6, ftPushButton, u"push", 0, 0, 0, 0, 0},
      {7, ftCheckbox, u"check", 0, 0, 0, 0, 0},
      {8, ftRadioButton, u"radio", 0, 0, 0, 0, 0},
      {11, ftRadioButton, u"checks", 0, 0, 0, 0, 0},
      {12, ftChoice, u"choice", 0, 0, 0, 0, 0},
      {13, ftSignature, u"\u00D8s", 0, 0, 0, 0, 0},
      {14, ftParent, u"group", 0, 0, 0, 0, 0},
      {16, ftText, u"inner", 0, 0, 0, 0, 14},
      {17, ftUnknown, u"odd", 0, 0, 0, 0, 0},
      {18, ftText, u"twin", 0, 0, 0, 0, 0},
      {19, ftText, u"", 1, 4, 2, 4, 18},
      {20, ftText, u"", 0, 0, 0, 0, 18},
  };
  ASSERT_EQ(form.Count(), static_cast<int32_t>(std::size(cases)));
  for (int32_t i = 0; i < form.Count(); ++i) {
    const TCase& expected = cases[i];
    TPDFField& field = *form.Field(i);
    SCOPED_TRACE(expected.ObjNum);
    ASSERT_NE(field.IndRef, nullptr);
    EXPECT_EQ(field.IndRef->ObjNum, expected.ObjNum);
    EXPECT_EQ(field.FieldType(), expected.Type);
    EXPECT_EQ(field.ChildTitle(), expected.Title);
    EXPECT_DOUBLE_EQ(field.Left(), expected.Left);
    EXPECT_DOUBLE_EQ(field.Top(), expected.Top);
    EXPECT_DOUBLE_EQ(field.Width(), expected.Width);
    EXPECT_DOUBLE_EQ(field.Height(), expected.Height);
    EXPECT_EQ(field.Parent ? field.Parent->IndRef->ObjNum : 0, expected.Parent);
    EXPECT_EQ(field.Form, &form);
    EXPECT_EQ(field.FPage, -1);
  }
  EXPECT_EQ(form.Field(-1), nullptr);
  EXPECT_EQ(form.Field(form.Count()), nullptr);
  EXPECT_EQ(form.XFA, nullptr);
}

TEST(FormLoading, MissingCOAndDRAreAddedEmptyAndSaved) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  TPDFDocument doc;
  LoadForm(doc, FieldKindsPDF());
  ASSERT_TRUE(doc.HasFormData());
  EXPECT_EQ(doc.AcroForm()->GetNeedAppearances(), "");
  ASSERT_NE(doc.AcroForm()->COArray, nullptr);
  ASSERT_NE(doc.AcroForm()->DRDict, nullptr);
  WriteFileBytes(dir / "out.pdf", doc.SaveToString());
  const auto shown = RunCommand(Cat("qpdf --show-object=4 ", ShellQuote((dir / "out.pdf").string())));
  ASSERT_EQ(shown.ExitCode, 0);
  // qpdf writes the keys sorted.
  EXPECT_EQ(shown.Output,
            "<< /CO [ ] /DR << >> /Fields [ 5 0 R 6 0 R 7 0 R 8 0 R 11 0 R 12 0 R 13 0 R 14 0 R 17 0 R 18 0 R ] >>\n");
}

TEST(FormLoading, AcroformSpellingIsLoadedAndSavedAsAcroForm) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  TPDFDocument doc;
  LoadForm(doc, FieldKindsPDF("Acroform"));
  ASSERT_TRUE(doc.HasFormData());
  EXPECT_EQ(doc.AcroForm()->Count(), 13);
  EXPECT_EQ(doc.RootDict()->FindIndexByKeyName("Acroform"), -1);
  WriteFileBytes(dir / "out.pdf", doc.SaveToString());
  const auto catalog = RunCommand(Cat("qpdf --show-object=1 ", ShellQuote((dir / "out.pdf").string())));
  ASSERT_EQ(catalog.ExitCode, 0);
  EXPECT_NE(catalog.Output.find("/AcroForm 4 0 R"), std::string::npos) << catalog.Output;
  EXPECT_EQ(catalog.Output.find("/Acroform"), std::string::npos) << catalog.Output;
}

TEST(FormLoading, DocumentWithoutFormAndNewAcroForm) {
  TPDFDocument doc;
  doc.CreateBlank();
  EXPECT_FALSE(doc.HasFormData());
  doc.NewAcroForm();
  ASSERT_TRUE(doc.HasFormData());
  EXPECT_EQ(doc.AcroForm()->Count(), 0);
  ASSERT_NE(doc.AcroForm()->FieldsArray, nullptr);
  EXPECT_TRUE(doc.AcroForm()->FormDict()->IsIndirect());
  // A form held directly is kept: no second form is made.
  TPDFDictionary* dict = doc.AcroForm()->FormDict();
  dict->Add("NeedAppearances", doc.Structure()->NewBoolean(true));
  doc.AcroForm()->NeedAppearances(false);
  EXPECT_EQ(doc.AcroForm()->GetNeedAppearances(), "false");
  const int32_t objects = doc.ObjCount();
  doc.RootDict()->PurgeKey("AcroForm");
  doc.RootDict()->Add("AcroForm", dict);
  doc.NewAcroForm();
  EXPECT_EQ(doc.ObjCount(), objects);
  EXPECT_TRUE(doc.ReloadFormData());
  EXPECT_EQ(doc.AcroForm()->FormDict(), dict);
}

// A form the catalog holds by reference is the file's own: making a form
// keeps it, under either spelling of the key; qpdf reads the saved form.
TEST(FormLoading, NewAcroFormKeepsAFormHeldByReference) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const auto out = dir / "out.pdf";
  for (const char* key : {"AcroForm", "Acroform"}) {
    SCOPED_TRACE(key);
    TPDFDocument doc;
    LoadForm(doc, FieldKindsPDF(key));
    const int32_t objects = doc.ObjCount();
    doc.NewAcroForm();
    EXPECT_EQ(doc.ObjCount(), objects);
    ASSERT_TRUE(doc.HasFormData());
    EXPECT_EQ(doc.AcroForm()->Count(), 13);
    WriteFileBytes(out, doc.SaveToString());
    const auto catalog = RunCommand(Cat("qpdf --show-object=1 ", ShellQuote(out.string())));
    EXPECT_NE(catalog.Output.find("/AcroForm 4 0 R"), std::string::npos) << catalog.Output;
    const auto form = RunCommand(Cat("qpdf --show-object=4 ", ShellQuote(out.string())));
    EXPECT_NE(form.Output.find("/Fields [ 5 0 R 6 0 R 7 0 R 8 0 R 11 0 R 12 0 R 13 0 R 14 0 R 17 0 R 18 0 R ]"),
              std::string::npos)
        << form.Output;
  }
  // Another producer's form (reportlab holds it by reference) reads alike.
  const auto source = folio::test::MakeReportlabForm(dir, "form.pdf", 400, "a");
  TPDFDocument doc;
  LoadForm(doc, ReadFileBytes(source));
  doc.NewAcroForm();
  WriteFileBytes(out, doc.SaveToString());
  EXPECT_EQ(folio::test::QpdfFormSummary(out), folio::test::QpdfFormSummary(source));
  EXPECT_NE(folio::test::QpdfFormSummary(out).find("aname /Tx 1"), std::string::npos);
}

// What loading changes of an independent producer's form: only empty CO
// and DR entries, which qpdf's reading of the form does not see.
TEST(FormLoading, ReportlabFormSurvivesLoadAndSave) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const auto source = folio::test::MakeReportlabForm(dir, "form.pdf", 400, "a");
  TPDFDocument doc;
  LoadForm(doc, ReadFileBytes(source));
  ASSERT_TRUE(doc.HasFormData());
  // Text, check box, radio group, choice.
  ASSERT_EQ(doc.AcroForm()->Count(), 4);
  EXPECT_EQ(doc.AcroForm()->Field(2)->FieldType(), TPDFFieldType::ftRadioButton);
  WriteFileBytes(dir / "out.pdf", doc.SaveToString());
  const auto json = [](const std::filesystem::path& Path) {
    return RunCommand(Cat("qpdf --json --json-key=acroform ", ShellQuote(Path.string()))).Output;
  };
  EXPECT_EQ(json(dir / "out.pdf"), json(source));
  const auto check = RunCommand(Cat("qpdf --check ", ShellQuote((dir / "out.pdf").string())), true);
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
}

// Damaged field trees end with what loading documents: each field once,
// no field for a Fields entry of the wrong kind.
TEST(FormLoading, DamagedFieldTreesEnd) {
  TTempDir dir;
  folio::test::MakeHostileForms(dir);
  struct TCase {
    const char* File;
    int32_t Fields;
    bool FieldsArray;
  };
  for (const TCase& c :
       {TCase{"kids_cycle.pdf", 2, true}, TCase{"parent_cycle.pdf", 2, true}, TCase{"fields_dict.pdf", 0, false}}) {
    SCOPED_TRACE(c.File);
    TPDFDocument doc;
    LoadForm(doc, ReadFileBytes(dir / c.File));
    ASSERT_TRUE(doc.HasFormData());
    EXPECT_EQ(doc.AcroForm()->Count(), c.Fields);
    EXPECT_EQ(doc.AcroForm()->FieldsArray != nullptr, c.FieldsArray);
    for (int32_t i = 0; i < doc.AcroForm()->Count(); ++i) {
      TPDFField& field = *doc.AcroForm()->Field(i);
      // The Parent cycle ends: no type is found on it.
      if (std::string_view(c.File) == "parent_cycle.pdf") {
        EXPECT_EQ(field.GetInheritableValue(field.SourceDict(), "FT"), nullptr);
        EXPECT_EQ(field.FieldType(), TPDFFieldType::ftUnknown);
      }
    }
  }
}

// Font replacement reaches the form's default resources through the form
// model, which also finds a form under the /Acroform spelling.
TEST(FormLoading, ReplaceFontsReachesTheFormsFonts) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  TPDFDocument doc;
  LoadForm(doc,
           HandMadePDF({
               "<< /Type /Catalog /Pages 2 0 R /Acroform << /Fields [] /DR << /Font << /Helv 4 0 R >> >> >> >>",
               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
               "<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /FirstChar 32 /LastChar 32 /Widths [278] >>",
           }));
  doc.ReplaceFonts();
  WriteFileBytes(dir / "out.pdf", doc.SaveToString());
  const auto shown = RunCommand(Cat("qpdf --show-object=4 ", ShellQuote((dir / "out.pdf").string())));
  ASSERT_EQ(shown.ExitCode, 0);
  EXPECT_EQ(shown.Output, "<< /BaseFont /Helvetica-Bold /Subtype /Type1 /Type /Font >>\n");
}

}  // namespace
}  // namespace folio::pdf
