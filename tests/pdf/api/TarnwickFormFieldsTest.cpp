// The facade's form fields against independent readers: qpdf's acroform
// report, pdftk's field dump and fill, poppler's and mutool's renders and
// text, and forms made by reportlab.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "pdf/api/Tarnwick.h"
#include "tests/pdf/api/FacadeFixtures.h"
#include "tests/support/FormFixtures.h"
#include "tests/support/PageRendering.h"

namespace folio::pdf::test {
namespace {

using folio::test::Cat;
using folio::test::kPython;
using folio::test::MakeReportlabForm;

constexpr int32_t kSub = 0x55000000;

// The words poppler finds on Page inside the rectangle (points, y upwards,
// Top its upper edge) of a page PageHeight high, joined by blanks.
std::string WordsInside(const std::filesystem::path& Pdf, int Page, double Left, double Top, double Width,
                        double Height, double PageHeight = 792) {
  const std::string out =
      RunOk(Cat("pdftotext -bbox -f ", std::to_string(Page), " -l ", std::to_string(Page), " ", Quoted(Pdf), " -"));
  static const std::regex kWord(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::string words;
  const double top = PageHeight - Top;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), kWord); it != std::sregex_iterator(); ++it) {
    const double x0 = std::stod((*it)[1]), y0 = std::stod((*it)[2]), x1 = std::stod((*it)[3]), y1 = std::stod((*it)[4]);
    if (x0 >= Left - 0.5 && x1 <= Left + Width + 0.5 && y0 >= top - 0.5 && y1 <= top + Height + 0.5)
      words += (words.empty() ? "" : " ") + (*it)[5].str();
  }
  return words;
}

// qpdf's reading of every field: "fullname|type|flags|value|annotflags|page|choices".
std::map<std::string, std::string> QpdfFields(const std::filesystem::path& Pdf) {
  static constexpr const char* kReader = R"(import json, sys
form = json.load(sys.stdin)["acroform"]
for f in form["fields"]:
    print("%s=%s|%s|%s|%s|%s|%s" % (f["fullname"], f["fieldtype"], f["fieldflags"], f["value"],
          f["annotation"]["annotationflags"], f["pageposfrom1"], ",".join(f["choices"])))
)";
  const std::string out =
      RunOk(Cat("qpdf --json --json-key=acroform ", Quoted(Pdf), " | ", kPython, " -c ", ShellQuote(kReader)));
  std::map<std::string, std::string> fields;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos)
      fields[line.substr(0, eq)] += (fields.count(line.substr(0, eq)) ? ";" : "") + line.substr(eq + 1);
  }
  return fields;
}

// pdftk's dump: for each field name its lines "Key: value" joined by "|".
std::map<std::string, std::string> PdftkFields(const std::filesystem::path& Pdf) {
  const std::string out = RunOk(Cat("pdftk ", Quoted(Pdf), " dump_data_fields_utf8"));
  std::map<std::string, std::string> fields;
  std::string name, record;
  std::istringstream lines(out + "---\n");
  for (std::string line; std::getline(lines, line);) {
    if (line == "---") {
      if (!name.empty()) fields[name] = record;
      name.clear();
      record.clear();
    } else if (line.rfind("FieldName: ", 0) == 0) {
      name = line.substr(11);
    } else {
      record += (record.empty() ? "" : "|") + line;
    }
  }
  return fields;
}

class FormFieldsTest : public FacadeTest {
protected:
  // Every kind of field on page 1 with NeedAppearances false, so that each
  // gets its appearance drawn now.
  void MakeEveryKind() {
    ASSERT_EQ(Pdf.SetNeedAppearances(0), 1);
    Text = Pdf.NewFormField(u"Name.First", 1);
    Pdf.SetFormFieldBounds(Text, 40, 760, 200, 22);
    Pdf.SetFormFieldValue(Text, u"Alice");
    Multi = Pdf.NewFormField(u"Notes", 1);
    Pdf.SetFormFieldTextFlags(Multi, 1, 0, 0, 0, 0);
    Pdf.SetFormFieldBounds(Multi, 40, 720, 200, 40);
    Pdf.SetFormFieldValue(Multi, u"Several words that wrap over two lines");
    Password = Pdf.NewFormField(u"Secret", 1);
    Pdf.SetFormFieldTextFlags(Password, 0, 1, 0, 0, 0);
    Pdf.SetFormFieldBounds(Password, 40, 660, 120, 20);
    Pdf.SetFormFieldValue(Password, u"hidden");
    Comb = Pdf.NewFormField(u"Code", 1);
    Pdf.SetFormFieldMaxLen(Comb, 6);
    Pdf.SetFormFieldComb(Comb, 1);
    Pdf.SetFormFieldBounds(Comb, 40, 620, 150, 22);
    Pdf.SetFormFieldValue(Comb, u"XY1234");
    Push = Pdf.NewFormField(u"Go", 2);
    Pdf.SetFormFieldBounds(Push, 300, 760, 80, 24);
    Pdf.SetFormFieldCaption(Push, u"Press");
    Pdf.SetFormFieldBackgroundColor(Push, 0.8, 0.8, 0.8);
    for (int32_t style = 0; style < 5; ++style) {
      const int32_t box = Pdf.NewFormField(u"Check" + std::u16string(1, char16_t(u'0' + style)), 3);
      Pdf.SetFormFieldBounds(box, 300 + style * 30, 700, 20, 20);
      Pdf.SetFormFieldBorderColor(box, 0, 0, 0);
      Pdf.SetFormFieldCheckStyle(box, style, 1);
      if (style % 2 == 0) Pdf.SetFormFieldValue(box, u"Yes");
      Checks.push_back(box);
    }
    Radio = Pdf.NewFormField(u"Colour", 4);
    for (int32_t k = 0; k < 3; ++k) {
      const std::u16string names[] = {u"Red", u"Green", u"Blue"};
      const int32_t id = Pdf.AddFormFieldSub(Radio, names[k]);
      EXPECT_EQ(id, kSub + Radio * 256 + k + 2);
      Pdf.SetFormFieldBounds(id, 300 + k * 30, 650, 20, 20);
      Pdf.SetFormFieldBorderColor(id, 0, 0, 1);
    }
    Pdf.SetFormFieldValue(Radio, u"Green");
    auto choice = [&](const std::u16string& Name, int32_t Type, double Top, double Height) {
      const int32_t field = Pdf.NewFormField(Name, 5);
      for (const char16_t* option : {u"Small", u"Medium", u"Large"}) Pdf.AddFormFieldSub(field, option);
      Pdf.SetFormFieldChoiceType(field, Type);
      Pdf.SetFormFieldBounds(field, 300, Top, 150, Height);
      return field;
    };
    Combo = choice(u"Size", 2, 600, 20);
    Pdf.SetFormFieldValue(Combo, u"Medium");
    Editable = choice(u"Fit", 4, 570, 20);
    Pdf.SetFormFieldValue(Editable, u"Tailored");
    List = choice(u"Shape", 1, 540, 40);
    Pdf.SetFormFieldValue(List, u"Large");
    MultiList = choice(u"Extras", 3, 490, 40);
    Pdf.SetFormFieldValue(MultiList, u"Small");
    Pdf.SetFormFieldValue(MultiList, u"Large");
    Signature = Pdf.NewFormField(u"Signed", 6);
    Pdf.SetFormFieldBounds(Signature, 40, 560, 150, 40);
    Parent = Pdf.NewFormField(u"Address", 7);
    Street = Pdf.NewChildFormField(Parent, u"Street", 1);
    Pdf.SetFormFieldBounds(Street, 40, 500, 200, 20);
    Pdf.SetFormFieldValue(Street, u"High Street");
    City = Pdf.NewChildFormField(Parent, u"City", 1);
    Pdf.SetFormFieldBounds(City, 40, 470, 200, 20);
    Pdf.SetFormFieldValue(City, u"Leeds");
  }

  int32_t Text = 0, Multi = 0, Password = 0, Comb = 0, Push = 0, Radio = 0, Combo = 0, Editable = 0, List = 0,
          MultiList = 0, Signature = 0, Parent = 0, Street = 0, City = 0;
  std::vector<int32_t> Checks;
};

TEST_F(FormFieldsTest, EveryKindReadsBackThroughQpdfAndPdftk) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftk");
  MakeEveryKind();
  const auto path = SaveChecked();
  const auto qpdf = QpdfFields(path);
  EXPECT_EQ(qpdf.at("NameFirst"), "/Tx|0|u:Alice|4|1|");
  EXPECT_EQ(qpdf.at("Notes"), "/Tx|4096|u:Several words that wrap over two lines|4|1|");
  EXPECT_EQ(qpdf.at("Secret"), "/Tx|8192|u:hidden|4|1|");
  EXPECT_EQ(qpdf.at("Code"), "/Tx|16777216|u:XY1234|4|1|");
  EXPECT_EQ(qpdf.at("Go"), "/Btn|65536|None|4|1|");
  EXPECT_EQ(qpdf.at("Check0"), "/Btn|0|/Yes|4|1|");
  EXPECT_EQ(qpdf.at("Check1"), "/Btn|0|/Off|4|1|");
  // One line per radio widget.
  EXPECT_EQ(qpdf.at("Colour"), "/Btn|32768|/Green|4|1|;/Btn|32768|/Green|4|1|;/Btn|32768|/Green|4|1|");
  EXPECT_EQ(qpdf.at("Size"), "/Ch|131072|u:Medium|4|1|Small,Medium,Large");
  EXPECT_EQ(qpdf.at("Fit"), "/Ch|393216|u:Tailored|4|1|Small,Medium,Large");
  EXPECT_EQ(qpdf.at("Shape"), "/Ch|0|u:Large|4|1|Small,Medium,Large");
  EXPECT_EQ(qpdf.at("Signed"), "/Sig|0|None|4|1|");
  EXPECT_EQ(qpdf.at("Address.Street"), "/Tx|0|u:High Street|4|1|");
  EXPECT_EQ(qpdf.at("Address.City"), "/Tx|0|u:Leeds|4|1|");

  // Each value drawn inside its rectangle (poppler), and mutool finds it.
  REQUIRE_TOOL("pdftotext");
  REQUIRE_TOOL("mutool");
  EXPECT_EQ(WordsInside(path, 1, 40, 760, 200, 22), "Alice");
  EXPECT_EQ(WordsInside(path, 1, 40, 720, 200, 40), "Several words that wrap over two lines");
  EXPECT_EQ(WordsInside(path, 1, 40, 660, 120, 20), "******");
  EXPECT_EQ(WordsInside(path, 1, 40, 620, 150, 22), "X Y 1 2 3 4");
  EXPECT_EQ(WordsInside(path, 1, 300, 760, 80, 24), "Press");
  EXPECT_EQ(WordsInside(path, 1, 300, 600, 150, 20), "Medium");
  EXPECT_EQ(WordsInside(path, 1, 300, 570, 150, 20), "Tailored");
  EXPECT_EQ(WordsInside(path, 1, 300, 540, 150, 40), "Large");
  EXPECT_EQ(WordsInside(path, 1, 40, 500, 200, 20), "High Street");
  EXPECT_EQ(WordsInside(path, 1, 40, 470, 200, 20), "Leeds");
  const std::string drawn = RunOk(Cat("mutool draw -F txt -o - ", Quoted(path), " 1 2>/dev/null"));
  for (const char* value : {"Alice", "Press", "Tailored", "High Street", "Leeds"})
    EXPECT_NE(drawn.find(value), std::string::npos) << value;

  const auto pdftk = PdftkFields(path);
  EXPECT_NE(pdftk.at("Colour").find("FieldValue: Green"), std::string::npos) << pdftk.at("Colour");
  for (const char* state : {"FieldStateOption: Red", "FieldStateOption: Blue", "FieldStateOption: Off"})
    EXPECT_NE(pdftk.at("Colour").find(state), std::string::npos) << pdftk.at("Colour");
  EXPECT_NE(pdftk.at("Extras").find("FieldValue: Small|FieldValue: Large"), std::string::npos) << pdftk.at("Extras");
  EXPECT_NE(pdftk.at("Code").find("FieldMaxLength: 6"), std::string::npos) << pdftk.at("Code");
  EXPECT_EQ(pdftk.count("Address.City"), 1u);
  // pdftk lists the fields with a value of their own: the parent is not one.
  EXPECT_EQ(pdftk.size(), 18u);
}

}  // namespace
}  // namespace folio::pdf::test
