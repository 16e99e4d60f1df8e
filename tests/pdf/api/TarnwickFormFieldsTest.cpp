// The facade's form fields against independent readers: qpdf's acroform
// report, pdftk's field dump and fill, poppler's and mutool's renders and
// text, and forms made by reportlab.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/FieldCount.h"
#include "tests/pdf/api/FacadeFixtures.h"
#include "tests/support/FormFixtures.h"
#include "tests/support/PageRendering.h"

namespace folio::pdf::test {
namespace {

using folio::test::Cat;
using folio::test::kPython;
using folio::test::MakeReportlabForm;
using folio::test::TRendering;

// Builds forms through the facade, saves them and compares what other programs report with values
// worked out by hand. The helpers turn a tool's output into a map keyed by field name or into a
// string of words, so a test can check one field or one rectangle at a time. Some tests start from
// MakeEveryKind, which stores the new field numbers in the fixture. A plain field number shifts
// when an earlier field goes, so it must be looked up again after a deletion. Radio kids have no
// such number and are named by kSub + field * 256 + sub index.
constexpr int32_t kSub = 0x55000000;

// The words poppler finds on Page inside the rectangle (points, y upwards,
// Top its upper edge) of a page PageHeight high, joined by blanks.
std::string WordsInside(const std::filesystem::path& Pdf, int Page, double Left, double Top, double Width,
                        double Height, double PageHeight = 792) {
  // The regex iterators below point into this string, so it has to stay a named object that
  // outlives the loop.
  const std::string out =
      RunOk(Cat("pdftotext -bbox -f ", std::to_string(Page), " -l ", std::to_string(Page), " ", Quoted(Pdf), " -"));
  // Static, so the pattern is compiled once and shared by later calls.
  static const std::regex kWord(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::string words;
  // pdftotext measures y downwards from the page's top edge, so the rectangle is turned over
  // first. With a Top of 760 on a page of 792, top becomes 32, and a height of 22 gives the band
  // from 32 to 54.
  const double top = PageHeight - Top;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), kWord); it != std::sregex_iterator(); ++it) {
    const double x0 = std::stod((*it)[1]), y0 = std::stod((*it)[2]), x1 = std::stod((*it)[3]), y1 = std::stod((*it)[4]);
    // A word counts when its whole box lies inside, with half a point of slack on each side for
    // rounding. Text that spills over an edge is therefore missing from the result, and a
    // comparison with the full value fails. The words come in the order in which poppler lists
    // them.
    if (x0 >= Left - 0.5 && x1 <= Left + Width + 0.5 && y0 >= top - 0.5 && y1 <= top + Height + 0.5)
      words += (words.empty() ? "" : " ") + (*it)[5].str();
  }
  return words;
}

// qpdf's reading of every field: "fullname|type|flags|value|annotflags|page|choices".
std::map<std::string, std::string> QpdfFields(const std::filesystem::path& Pdf) {
  // The reader prints one line for each entry of the report, so a radio group with three widgets
  // gives three lines of the same name. A JSON null comes out as "None", and a text value keeps
  // qpdf's "u:" prefix.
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
    // The name ends at the first "=", so a value may hold further ones. A line without any is
    // skipped.
    const size_t eq = line.find('=');
    // Entries of the same name are joined by ";". Since C++17 the right side of += is evaluated
    // first, so count runs before operator[] creates the entry, and the first entry of a name gets
    // no separator.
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
  // pdftk puts "---" before a record and none after the last, so one is added here. Without it the
  // last field would stay in name and record and be missing from the map.
  std::istringstream lines(out + "---\n");
  for (std::string line; std::getline(lines, line);) {
    if (line == "---") {
      // The separator that opens the dump arrives while name is still empty and stores nothing.
      // Should two records carry one name, the later replaces the earlier.
      if (!name.empty()) fields[name] = record;
      name.clear();
      record.clear();
    } else if (line.rfind("FieldName: ", 0) == 0) {
      // "FieldName: " is 11 characters long. As the test includes the colon and the blank, a
      // "FieldNameAlt" line does not match and goes into the record.
      name = line.substr(11);
    } else {
      record += (record.empty() ? "" : "|") + line;
    }
  }
  return fields;
}

// The share of pixels of two renders of equal size that differ by more than
// Tolerance in a channel; 1 when the sizes differ.
double DifferingShare(const TRendering& A, const TRendering& B, int Tolerance = 64) {
  // The sizes are compared first because the loops below read both renders with A's bounds.
  // Answering 1, the largest share, makes a check for a small difference fail.
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.Width() == 0) return 1;
  int64_t differing = 0;
  for (int y = 0; y < A.Height(); ++y)
    for (int x = 0; x < A.Width(); ++x) {
      // The half steps sample the middle of a pixel and keep clear of the borders between
      // neighbours.
      const auto a = A.At(x + 0.5, y + 0.5), b = B.At(x + 0.5, y + 0.5);
      for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > Tolerance) {
          // The break that follows counts a pixel once, however many of its channels differ. With
          // the default tolerance a difference of 64 still passes and 65 counts.
          ++differing;
          break;
        }
    }
  return static_cast<double>(differing) / (static_cast<double>(A.Width()) * A.Height());
}

// Holds the numbers of the fields that MakeEveryKind creates. They are 0, which names no field,
// until it has run, and they belong to the document selected at that time. Flattening or deleting
// a field moves the later numbers down, so tests that do so find their fields by title.
class FormFieldsTest : public FacadeTest {
protected:
  // Every kind of field on page 1 with NeedAppearances false, so that each
  // gets its appearance drawn now.
  void MakeEveryKind() {
    // This has to come before the fields, as the setters draw appearances only while the flag is
    // false. A failing ASSERT leaves this helper but not the test that called it, and it needs a
    // function returning void.
    ASSERT_EQ(Pdf.SetNeedAppearances(0), 1);
    // The dot is dropped from the title, which becomes "NameFirst", because a dot separates the
    // levels of a full field name, as in "Address.City".
    Text = Pdf.NewFormField(u"Name.First", 1);
    Pdf.SetFormFieldBounds(Text, 40, 760, 200, 22);
    Pdf.SetFormFieldValue(Text, u"Alice");
    Multi = Pdf.NewFormField(u"Notes", 1);
    // The first switch is multiline, which qpdf reads back as flag 4096. The second, used for the
    // password field below, gives 8192.
    Pdf.SetFormFieldTextFlags(Multi, 1, 0, 0, 0, 0);
    Pdf.SetFormFieldBounds(Multi, 40, 720, 200, 40);
    Pdf.SetFormFieldValue(Multi, u"Several words that wrap over two lines");
    Password = Pdf.NewFormField(u"Secret", 1);
    Pdf.SetFormFieldTextFlags(Password, 0, 1, 0, 0, 0);
    Pdf.SetFormFieldBounds(Password, 40, 660, 120, 20);
    Pdf.SetFormFieldValue(Password, u"hidden");
    Comb = Pdf.NewFormField(u"Code", 1);
    // A comb divides the field's width into MaxLen cells, so it needs the length. Here 150 points
    // over 6 cells give 25 points a character, and the six characters of the value fill them.
    Pdf.SetFormFieldMaxLen(Comb, 6);
    Pdf.SetFormFieldComb(Comb, 1);
    Pdf.SetFormFieldBounds(Comb, 40, 620, 150, 22);
    Pdf.SetFormFieldValue(Comb, u"XY1234");
    Push = Pdf.NewFormField(u"Go", 2);
    Pdf.SetFormFieldBounds(Push, 300, 760, 80, 24);
    Pdf.SetFormFieldCaption(Push, u"Press");
    Pdf.SetFormFieldBackgroundColor(Push, 0.8, 0.8, 0.8);
    for (int32_t style = 0; style < 5; ++style) {
      // The five boxes are titled Check0 to Check4 after their style, and stand 30 points apart.
      const int32_t box = Pdf.NewFormField(u"Check" + std::u16string(1, char16_t(u'0' + style)), 3);
      Pdf.SetFormFieldBounds(box, 300 + style * 30, 700, 20, 20);
      Pdf.SetFormFieldBorderColor(box, 0, 0, 0);
      Pdf.SetFormFieldCheckStyle(box, style, 1);
      // Styles 0, 2 and 4 are ticked while 1 and 3 stay off, so both states occur in the saved
      // form.
      if (style % 2 == 0) Pdf.SetFormFieldValue(box, u"Yes");
      Checks.push_back(box);
    }
    Radio = Pdf.NewFormField(u"Colour", 4);
    for (int32_t k = 0; k < 3; ++k) {
      const std::u16string names[] = {u"Red", u"Green", u"Blue"};
      const int32_t id = Pdf.AddFormFieldSub(Radio, names[k]);
      // Sub index 1 of a radio group is the "Off" state, so the kids start at 2. The group is the
      // eleventh field made here, which gives its first kid the id 0x55000000 + 11 * 256 + 2 =
      // 0x55000B02.
      EXPECT_EQ(id, kSub + Radio * 256 + k + 2);
      Pdf.SetFormFieldBounds(id, 300 + k * 30, 650, 20, 20);
      Pdf.SetFormFieldBorderColor(id, 0, 0, 1);
    }
    Pdf.SetFormFieldValue(Radio, u"Green");
    // Makes a choice field with three options. Type 1 is a list, 2 a combo box, 3 a list with
    // multiple selection and 4 a combo box that can be edited. The options are in place before the
    // caller sets a value.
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
    // This value is none of the options. An editable combo box takes it all the same, and qpdf
    // reads it back as "Tailored".
    Pdf.SetFormFieldValue(Editable, u"Tailored");
    List = choice(u"Shape", 1, 540, 40);
    Pdf.SetFormFieldValue(List, u"Large");
    MultiList = choice(u"Extras", 3, 490, 40);
    Pdf.SetFormFieldValue(MultiList, u"Small");
    // On a field with multiple selection a second value joins the first instead of replacing it,
    // and pdftk later lists both.
    Pdf.SetFormFieldValue(MultiList, u"Large");
    Signature = Pdf.NewFormField(u"Signed", 6);
    Pdf.SetFormFieldBounds(Signature, 40, 560, 150, 40);
    // Type 7 is a parent that only groups others. Its children are found by their full names, such
    // as "Address.Street".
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

// Checks one saved file three ways: the dictionaries through qpdf, the drawn text through poppler
// and mutool, and the field list through pdftk. A field could carry the right value and a wrong
// appearance, so neither the values nor the drawing would be enough alone.
TEST_F(FormFieldsTest, EveryKindReadsBackThroughQpdfAndPdftk) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftk");
  MakeEveryKind();
  const auto path = SaveChecked();
  const auto qpdf = QpdfFields(path);
  // Read from the left: type, field flags, value, annotation flags, page and choices. Annotation
  // flag 4 is Print, and the choices are empty for anything but a choice field.
  EXPECT_EQ(qpdf.at("NameFirst"), "/Tx|0|u:Alice|4|1|");
  EXPECT_EQ(qpdf.at("Notes"), "/Tx|4096|u:Several words that wrap over two lines|4|1|");
  EXPECT_EQ(qpdf.at("Secret"), "/Tx|8192|u:hidden|4|1|");
  // 16777216 is the comb flag, bit 25 of the field flags. Further down, 65536 marks a push button
  // and 32768 a radio group.
  EXPECT_EQ(qpdf.at("Code"), "/Tx|16777216|u:XY1234|4|1|");
  EXPECT_EQ(qpdf.at("Go"), "/Btn|65536|None|4|1|");
  EXPECT_EQ(qpdf.at("Check0"), "/Btn|0|/Yes|4|1|");
  EXPECT_EQ(qpdf.at("Check1"), "/Btn|0|/Off|4|1|");
  // One line per radio widget.
  EXPECT_EQ(qpdf.at("Colour"), "/Btn|32768|/Green|4|1|;/Btn|32768|/Green|4|1|;/Btn|32768|/Green|4|1|");
  EXPECT_EQ(qpdf.at("Size"), "/Ch|131072|u:Medium|4|1|Small,Medium,Large");
  // 393216 is 131072 for a combo box plus 262144 for one that can be edited.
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
  // The six letters of "hidden" are drawn as six asterisks, while the stored value that qpdf reads
  // above stays in plain text.
  EXPECT_EQ(WordsInside(path, 1, 40, 660, 120, 20), "******");
  // The comb sets its characters so far apart that poppler takes each for a word of its own.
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

// Flattening moves a field's appearance into the page content and removes the field. The test
// flattens ten fields and checks that their words stay in place, that their widgets and form
// entries are gone, and that the page looks the same as before.
TEST_F(FormFieldsTest, FlatteningDrawsEachKindIntoThePage) {
  REQUIRE_TOOL("pdftotext");
  REQUIRE_TOOL("pdftoppm");
  MakeEveryKind();
  const auto before = SaveChecked("before.pdf");
  const int32_t count = Pdf.FormFieldCount();
  struct TCase {
    std::u16string Title;
    double Left, Top, Width, Height;
    std::string Words;
    // Chooses the call that redraws the appearance before flattening instead of the one that uses
    // it as it stands. Both have to give the same picture here.
    bool Update;
  };
  const TCase cases[] = {
      {u"NameFirst", 40, 760, 200, 22, "Alice", false},
      {u"Notes", 40, 720, 200, 40, "Several words that wrap over two lines", true},
      {u"Code", 40, 620, 150, 22, "X Y 1 2 3 4", false},
      {u"Go", 300, 760, 80, 24, "Press", true},
      {u"Check0", 300, 700, 20, 20, "", false},
      {u"Colour", 300, 650, 80, 20, "", false},
      {u"Size", 300, 600, 150, 20, "Medium", true},
      {u"Shape", 300, 540, 150, 40, "Large", false},
      {u"Signed", 40, 560, 150, 40, "", false},
      {u"Address.City", 40, 470, 200, 20, "Leeds", false},
  };
  const int32_t page = Pdf.SelectedPage();
  std::vector<std::string> objects;
  for (const TCase& c : cases) {
    // The number is looked up on each round, because flattening the previous field has renumbered
    // those after it.
    const int32_t index = Pdf.FindFormFieldByTitle(c.Title);
    ASSERT_GT(index, 0);
    // The object number must be read before the field goes, since afterwards the same index may
    // name another field. The quotation marks are part of the search text, so that "2 0 R" is not
    // found inside "12 0 R".
    objects.push_back("\"" + std::to_string(Pdf.GetFormFieldObjectNumber(index)) + " 0 R\"");
    EXPECT_EQ(c.Update ? Pdf.UpdateAndFlattenFormField(index) : Pdf.FlattenFormField(index), 1);
    EXPECT_EQ(Pdf.FindFormFieldByTitle(c.Title), 0);
    // Flattening writes to the field's page, but must leave the caller's page selection as it was.
    EXPECT_EQ(Pdf.SelectedPage(), page);
  }
  // One field goes for each of the ten cases. The radio group counts as one although it has three
  // widgets.
  EXPECT_EQ(Pdf.FormFieldCount(), count - 10);
  const auto after = SaveChecked("after.pdf");
  for (const TCase& c : cases) {
    if (!c.Words.empty()) {
      EXPECT_EQ(WordsInside(after, 1, c.Left, c.Top, c.Width, c.Height), c.Words);
    }
  }
  // No flattened field is left in the page's annotations or the form.
  const auto fields = QpdfFields(after);
  for (const char* gone : {"NameFirst", "Notes", "Code", "Go", "Check0", "Colour", "Size", "Shape", "Signed"})
    EXPECT_EQ(fields.count(gone), 0u) << gone;
  // The password field was not among the cases, so it shows that the rest of the form is still
  // there.
  EXPECT_EQ(fields.count("Secret"), 1u);
  const std::string pages = RunOk(Cat("qpdf --json --json-key=pages ", Quoted(after)));
  for (const std::string& object : objects) EXPECT_EQ(pages.find(object), std::string::npos) << object;
  // Up to 2 pixels in 1000 may differ, which leaves room for slightly different edges when the
  // same drawing comes from the page instead of a widget.
  EXPECT_LT(DifferingShare(TRendering(before, 1), TRendering(after, 1)), 0.002);
}

// Three cases that differ in what there is to draw: an appearance that has to be made first, a
// field without any area, and a parent that has no widget. The first two are flattened and leave
// the form, and the parent is refused and stays.
TEST_F(FormFieldsTest, FlatteningRegeneratesAMissingAppearanceAndKeepsAFieldItCannotDraw) {
  REQUIRE_TOOL("pdftotext");
  // NeedAppearances true: setting the value removed the appearance.
  const int32_t field = Pdf.NewFormField(u"Name", 1);
  Pdf.SetFormFieldBounds(field, 100, 700, 200, 20);
  Pdf.SetFormFieldValue(field, u"Kept");
  // The field has left the form after this, so the next new field takes number 1 again.
  EXPECT_EQ(Pdf.FlattenFormField(field), 1);
  EXPECT_EQ(WordsInside(SaveChecked(), 1, 100, 700, 200, 20), "Kept");
  // A field of no width draws nothing and goes.
  const int32_t flat = Pdf.NewFormField(u"Flat", 1);
  Pdf.SetFormFieldBounds(flat, 100, 600, 0, 20);
  Pdf.SetFormFieldValue(flat, u"x");
  EXPECT_EQ(Pdf.FlattenFormField(flat), 1);
  EXPECT_EQ(Pdf.FormFieldCount(), 0);
  // A parent is not flattened.
  const int32_t parent = Pdf.NewFormField(u"P", 7);
  EXPECT_EQ(Pdf.FlattenFormField(parent), 0);
  EXPECT_EQ(Pdf.FormFieldCount(), 1);
}

// One long sequence on a single document, in which later steps rely on earlier ones. Field 1 is
// the text field, 2 the radio group, 3 the choice and 4 "Second", which moves to 3 once the choice
// is deleted. A field added or removed in the middle changes the numbers, the tab order and the
// counts checked further down.
TEST_F(FormFieldsTest, EdgeCases) {
  // A new field on a document without a form.
  EXPECT_EQ(Pdf.NewFormField(u"Name.First", 1), 1);
  EXPECT_EQ(Pdf.GetFormFieldTitle(1), u"NameFirst");
  EXPECT_EQ(Pdf.GetFormFieldTextSize(1), 10);
  EXPECT_EQ(Pdf.GetFormFontCount(), 1);
  EXPECT_EQ(Pdf.IsAnnotFormField(1), 1);
  const std::string saved = Pdf.SaveToString();
  EXPECT_NE(saved.find("/NeedAppearances true"), std::string::npos);
  // Finds a default appearance with size 0, which in PDF means that the viewer picks the size, and
  // black text. The leading blank keeps "10 Tf" from matching, so the field's own size of 10
  // cannot satisfy the check.
  EXPECT_NE(saved.find(" 0 Tf 0 0 0 rg)"), std::string::npos);

  // A radio group, its kid and the sub-field ids.
  const int32_t radio = Pdf.NewFormField(u"R", 4);
  // The group itself has no widget and so no page. Its kids have one, as the call on a below
  // shows.
  EXPECT_EQ(Pdf.GetFormFieldPage(radio), 0);
  const int32_t a = Pdf.AddFormFieldSub(radio, u"A");
  EXPECT_EQ(a, kSub + radio * 256 + 2);
  EXPECT_EQ(Pdf.GetFormFieldType(a), 4);
  EXPECT_EQ(Pdf.FormFieldHasParent(a), 1);
  EXPECT_EQ(Pdf.GetFormFieldPage(a), 1);
  Pdf.AddFormFieldSub(radio, u"B");
  // Two kids and the "Off" state make three, so B is sub index 3.
  EXPECT_EQ(Pdf.GetFormFieldSubCount(radio), 3);
  EXPECT_EQ(Pdf.GetFormFieldSubName(radio, 3), u"B");
  EXPECT_EQ(Pdf.GetFormFieldSubTempIndex(radio, 2), kSub + radio * 256 + 2);
  // Sub indices run from 1 to the count of 3. Both 0 and 4 lie outside and give 0, which is not an
  // id.
  EXPECT_EQ(Pdf.GetFormFieldSubTempIndex(radio, 0), 0);
  EXPECT_EQ(Pdf.GetFormFieldSubTempIndex(radio, 4), 0);
  // S methods on a sub-field id work on the kid and free it.
  const int32_t b = kSub + radio * 256 + 3;
  EXPECT_EQ(Pdf.SetFormFieldBounds(b, 100, 500, 20, 20), 1);
  EXPECT_EQ(Pdf.GetFormFieldBound(b, 2), 20);
  EXPECT_EQ(Pdf.SetFormFieldBorderColor(b, 1, 0, 0), 1);
  // The type is the number of colour components, 3 for RGB.
  EXPECT_EQ(Pdf.GetFormFieldBorderColorType(b), 3);
  EXPECT_EQ(Pdf.SetFormFieldValue(radio, u"B"), 1);
  EXPECT_EQ(Pdf.GetFormFieldValue(radio), u"B");
  EXPECT_EQ(Pdf.GetFormFieldSubName(b, 1), u"");  // not an S method

  // Visibility 4, 36, 34.
  EXPECT_EQ(Pdf.GetFormFieldAnnotFlags(1), 4);
  EXPECT_EQ(Pdf.SetFormFieldVisible(1, 0), 1);
  EXPECT_EQ(Pdf.GetFormFieldAnnotFlags(1), 36);
  EXPECT_EQ(Pdf.SetFormFieldPrintable(1, 0), 1);
  EXPECT_EQ(Pdf.GetFormFieldAnnotFlags(1), 34);
  EXPECT_EQ(Pdf.GetFormFieldVisible(1), 0);
  EXPECT_EQ(Pdf.GetFormFieldPrintable(1), 0);

  // Rotation.
  EXPECT_EQ(Pdf.SetFormFieldRotation(1, 45), 0);
  EXPECT_EQ(Pdf.SetFormFieldRotation(1, -90), 1);
  EXPECT_EQ(Pdf.GetFormFieldRotation(1), 270);
  // A negative angle gets one full turn added and no more. So -90 reads back as 270, but -450
  // becomes -450 + 360 = -90.
  EXPECT_EQ(Pdf.SetFormFieldRotation(1, -450), 1);
  EXPECT_EQ(Pdf.GetFormFieldRotation(1), -90);

  // MaxLen cuts the value.
  Pdf.SetFormFieldValue(1, u"abcdef");
  // Setting the limit shortens a value that is already there, from "abcdef" to "abc". A negative
  // limit is refused.
  EXPECT_EQ(Pdf.SetFormFieldMaxLen(1, 3), 1);
  EXPECT_EQ(Pdf.GetFormFieldValue(1), u"abc");
  EXPECT_EQ(Pdf.SetFormFieldMaxLen(1, -1), 0);

  // Choice type 4 over MultiSelect.
  const int32_t choice = Pdf.NewFormField(u"C", 5);
  // 2097152 is the flag for multiple selection, which makes this choice type 3.
  Pdf.SetFormFieldFlags(choice, 2097152);
  EXPECT_EQ(Pdf.GetFormFieldChoiceType(choice), 3);
  EXPECT_EQ(Pdf.SetFormFieldChoiceType(choice, 4), 1);
  // 131072 + 262144 = 393216, so the bit for multiple selection has been cleared and not merely
  // joined by the new ones.
  EXPECT_EQ(Pdf.GetFormFieldFlags(choice), 393216);
  EXPECT_EQ(Pdf.SetFormFieldChoiceType(choice, 5), 0);
  // Field 1 is a text field, and the choice type applies to choice fields only.
  EXPECT_EQ(Pdf.SetFormFieldChoiceType(1, 1), 0);
  // The first text is the value of the option, the second the one shown to the user.
  Pdf.AddFormFieldChoiceSub(choice, u"x", u"Ex");
  EXPECT_EQ(Pdf.GetFormFieldSubDisplayName(choice, 1), u"Ex");

  // Out-of-range codes change nothing.
  EXPECT_EQ(Pdf.NewFormField(u"Bad", 8), 0);
  EXPECT_EQ(Pdf.NewFormField(u"Bad", 0), 0);
  EXPECT_EQ(Pdf.SetFormFieldAlignment(1, 4), 0);
  EXPECT_EQ(Pdf.SetFormFieldCheckStyle(1, 5, 0), 0);
  EXPECT_EQ(Pdf.SetFormFieldCheckStyle(1, 0, 3), 0);
  EXPECT_EQ(Pdf.SetFormFieldColor(1, 2, 0, 0), 0);
  EXPECT_EQ(Pdf.SetFormFieldColorCMYK(1, 0, 0, -1, 0), 0);
  // The standard fonts are numbered from 0, so 13 is the last of the fourteen.
  EXPECT_EQ(Pdf.SetFormFieldStandardFont(1, 14), 0);
  EXPECT_EQ(Pdf.SetFormFieldFont(1, 9), 0);
  EXPECT_EQ(Pdf.SetFormFieldIcon(1, 3, 0), 0);
  EXPECT_EQ(Pdf.GetFormFieldTextFlags(1, 7), 0);
  EXPECT_EQ(Pdf.GetFormFieldBorderProperty(1, 4), 0);
  EXPECT_EQ(Pdf.GetFormFieldColor(1, 4), 0);
  EXPECT_EQ(Pdf.SetFormFieldValue(0, u"x"), 0);
  EXPECT_EQ(Pdf.SetFormFieldValue(99, u"x"), 0);
  // The first id has a field number that does not exist, the second a real group but a sub index
  // it does not have. Both parts of an id are checked.
  EXPECT_EQ(Pdf.GetFormFieldType(kSub + 99 * 256 + 1), 0);
  EXPECT_EQ(Pdf.GetFormFieldType(kSub + radio * 256 + 9), 0);

  // Text appearance in DA.
  EXPECT_EQ(Pdf.SetFormFieldColor(1, 1, 0, 0.5), 1);
  EXPECT_EQ(Pdf.GetFormFieldColor(1, 3), 0.5);
  EXPECT_EQ(Pdf.SetFormFieldStandardFont(1, 9), 1);
  // Font, size and colour share the one DA string. Changing the font must keep the other parts, so
  // the size is still 10 afterwards.
  EXPECT_EQ(Pdf.GetFormFieldFontName(1), u"Times-Bold");
  EXPECT_EQ(Pdf.GetFormFieldTextSize(1), 10);
  EXPECT_EQ(Pdf.SetFormFieldBorderStyle(1, 2, 1, 3, 1), 1);
  EXPECT_EQ(Pdf.GetFormFieldBorderStyle(1), 1);
  EXPECT_EQ(Pdf.GetFormFieldBorderProperty(1, 3), 1);

  // Tab and calculation order.
  const int32_t second = Pdf.NewFormField(u"Second", 1);
  // Tab order counts the widgets on the page: the text field, the radio kids A and B, the choice
  // and then this one. The radio group has no widget and takes no place.
  EXPECT_EQ(Pdf.GetFormFieldTabOrder(second), 5);
  EXPECT_EQ(Pdf.SetFormFieldTabOrder(second, 1), 1);
  EXPECT_EQ(Pdf.GetFormFieldTabOrder(second), 1);
  // Moving "Second" to the front pushes the text field from 1 to 2.
  EXPECT_EQ(Pdf.GetFormFieldTabOrder(1), 2);
  EXPECT_EQ(Pdf.SetFormFieldCalcOrder(second, 0), 1);
  // Both calls insert at position 0, so the field set last comes first in CO, and field 1 precedes
  // "Second".
  EXPECT_EQ(Pdf.SetFormFieldCalcOrder(1, 0), 1);
  const std::string withOrder = Pdf.SaveToString();
  EXPECT_NE(withOrder.find("/CO [ " + std::to_string(Pdf.GetFormFieldObjectNumber(1)) + " 0 R " +
                           std::to_string(Pdf.GetFormFieldObjectNumber(second)) + " 0 R ]"),
            std::string::npos)
      << withOrder.substr(withOrder.find("/CO"), 40);

  // Deleting renumbers.
  const int32_t total = Pdf.FormFieldCount();
  EXPECT_EQ(Pdf.DeleteFormField(choice), 1);
  EXPECT_EQ(Pdf.FormFieldCount(), total - 1);
  // "Second" had the number after the choice and has now moved into its place.
  EXPECT_EQ(Pdf.GetFormFieldTitle(choice), u"Second");
  // Deleting through a sub-field id takes the kid out and answers 0.
  EXPECT_EQ(Pdf.DeleteFormField(b), 0);
  EXPECT_EQ(Pdf.GetFormFieldKidCount(radio), 1);

  // An unknown separation adds nothing.
  EXPECT_EQ(Pdf.SetFormFieldBorderColorSep(1, u"Spot", 0.5), 0);
  // A refused call must not leave a colour space entry behind for the unknown name.
  EXPECT_EQ(Pdf.SaveToString().find("/ColorSpace"), std::string::npos);
  ASSERT_EQ(Pdf.AddSeparationColor(u"Spot", 0, 1, 0, 0, 0), 1);
  EXPECT_EQ(Pdf.SetFormFieldBorderColorSep(1, u"Spot", 0.5), 1);
  EXPECT_EQ(Pdf.SetFormFieldColorSep(1, u"Spot", 0.25), 1);
  EXPECT_EQ(Pdf.GetFormFieldColor(1, 1), 0.25);
  EXPECT_NE(Pdf.SaveToString().find("/TarnwickBCColorSpace"), std::string::npos);
}

// A loaded form without fonts: SetNeedAppearances gives it the document's
// first font, as a new field would; adding a form font again keeps the
// numbers of all of them; signed numbers in DA read as numbers.
TEST_F(FormFieldsTest, FormFontsOfALoadedFormKeepTheirNumbers) {
  // The field is object 4, at once field and widget. The form has no font resources, so the name
  // Helv in DA leads nowhere, and the font count below starts at 0.
  ASSERT_EQ(Pdf.LoadFromString(folio::test::HandMadePDF(
                                   {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
                                    "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [100 700 200 720] /P 3 0 R "
                                    "/DA (/Helv +12 Tf +.5 g) >>"}),
                               u""),
            1);
  EXPECT_EQ(Pdf.GetFormFieldTextSize(1), 12);
  EXPECT_EQ(Pdf.GetFormFieldColor(1, 1), 0.5);
  EXPECT_EQ(Pdf.GetFormFontCount(), 0);
  // Courier must be added before the flag is set, as the form takes the document's first font at
  // that moment.
  const TTarnwickID courier = Pdf.AddStandardFont(0);
  const TTarnwickID times = Pdf.AddStandardFont(8);
  ASSERT_EQ(Pdf.SetNeedAppearances(1), 1);
  ASSERT_EQ(Pdf.GetFormFontCount(), 1);
  EXPECT_EQ(Pdf.GetFormFontName(1), u"Courier");
  EXPECT_EQ(Pdf.AddFormFont(times), 2);
  // The answer is the number of form fonts and not the font's own number. Courier was there
  // already, so the count stays at 2 while Courier keeps number 1.
  EXPECT_EQ(Pdf.AddFormFont(courier), 2);
  EXPECT_EQ(Pdf.GetFormFontName(1), u"Courier");
  EXPECT_EQ(Pdf.GetFormFontName(2), u"Times-Roman");
  SaveChecked();
}

// The document has no form and so no field 1. The call must fail without creating an AcroForm on
// the way.
TEST_F(FormFieldsTest, SeparationsWithoutAFormChangeNothing) {
  ASSERT_EQ(Pdf.AddSeparationColor(u"Spot", 0, 1, 0, 0, 0), 1);
  EXPECT_EQ(Pdf.SetFormFieldBackgroundColorSep(1, u"Spot", 0.5), 0);
  EXPECT_EQ(Pdf.SaveToString().find("/AcroForm"), std::string::npos);
}

// The opposite direction of the first test: pdftk writes the values, and the facade has to read
// them from a file it did not save itself.
TEST_F(FormFieldsTest, ValuesThatPdftkFillsReadBack) {
  REQUIRE_TOOL("pdftk");
  MakeEveryKind();
  const auto ours = SaveChecked("ours.pdf");
  // The FDF header follows the opening parenthesis directly, so that it is the first thing in the
  // file. Button states are written as names such as /Yes and texts in parentheses. "City" stands
  // under "Address" because its full name has two levels.
  const std::string fdf = R"(%FDF-1.2
1 0 obj << /FDF << /Fields [
<< /T (NameFirst) /V (Bob) >>
<< /T (Check1) /V /Yes >>
<< /T (Colour) /V /Blue >>
<< /T (Size) /V (Large) >>
<< /T (Address) /Kids [ << /T (City) /V (York) >> ] >>
] >> >> endobj
trailer << /Root 1 0 R >>
%%EOF
)";
  WriteFileBytes(Dir / "values.fdf", fdf);
  const auto filled = Dir / "filled.pdf";
  RunOk(Cat("pdftk ", Quoted(ours), " fill_form ", Quoted(Dir / "values.fdf"), " output ", Quoted(filled)));
  // The loaded file is now the selected document, so its fields are looked up by title instead of
  // through the numbers kept for our own form.
  ASSERT_EQ(Pdf.LoadFromFile(Wide(filled), u""), 1);
  EXPECT_EQ(Pdf.GetFormFieldValueByTitle(u"NameFirst"), u"Bob");
  EXPECT_EQ(Pdf.GetFormFieldValue(Pdf.FindFormFieldByTitle(u"Check1")), u"Yes");
  EXPECT_EQ(Pdf.GetFormFieldValue(Pdf.FindFormFieldByTitle(u"Colour")), u"Blue");
  EXPECT_EQ(Pdf.GetFormFieldValueByTitle(u"Size"), u"Large");
  EXPECT_EQ(Pdf.GetFormFieldValueByTitle(u"Address.City"), u"York");
  // The FDF does not mention this field, so its value must come through the filling unchanged.
  EXPECT_EQ(Pdf.GetFormFieldValueByTitle(u"Code"), u"XY1234");
}

// Two forms with the same four fields, whose names differ by the prefix "a" or "b", go through
// loading, filling, merging and page copying. The prefixes keep the names distinct, so four fields
// and four fields can add up to eight.
TEST_F(FormFieldsTest, ReportlabFormsLoadFillMergeAndCopy) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftk");
  const auto first = MakeReportlabForm(Dir, "a.pdf", 400, "a");
  const auto second = MakeReportlabForm(Dir, "b.pdf", 400, "b");
  ASSERT_EQ(Pdf.LoadFromFile(Wide(first), u""), 1);
  ASSERT_EQ(Pdf.FormFieldCount(), 4);
  const std::u16string titles[] = {u"aname", u"aagree", u"acolour", u"asize"};
  const int32_t types[] = {1, 3, 4, 5};
  const std::u16string values[] = {u"hello", u"Yes", u"red", u"M"};
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(Pdf.GetFormFieldTitle(k + 1), titles[k]);
    EXPECT_EQ(Pdf.GetFormFieldType(k + 1), types[k]);
    EXPECT_EQ(Pdf.GetFormFieldValue(k + 1), values[k]);
  }
  // The radio group's states as pdftk lists them, "Off" first.
  EXPECT_EQ(Pdf.GetFormFieldSubCount(3), 3);
  EXPECT_EQ(Pdf.GetFormFieldSubName(3, 2), u"red");
  EXPECT_EQ(Pdf.GetFormFieldSubName(3, 3), u"blue");
  EXPECT_EQ(Pdf.GetFormFieldSubName(4, 3), u"L");

  // Setting one value leaves every other field as qpdf reads it.
  const auto before = QpdfFields(first);
  EXPECT_EQ(Pdf.SetFormFieldValue(1, u"changed"), 1);
  EXPECT_EQ(Pdf.SetFormFieldValue(3, u"blue"), 1);
  const auto after = QpdfFields(SaveChecked("set.pdf"));
  // Equal sizes rule out an added or lost field. The loop would not notice an added one, as it
  // goes through the old names only.
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, line] : before) {
    if (name == "aname" || name == "acolour") continue;
    EXPECT_EQ(after.at(name), line) << name;
  }
  EXPECT_EQ(after.at("aname"), "/Tx|0|u:changed|4|1|");
  // The 16 characters cover type, flags and value of the first widget. 49154 is 32768 for a radio
  // group, 16384 for no switching off by a click, and 2 for a required field.
  EXPECT_EQ(after.at("acolour").substr(0, 16), "/Btn|49154|/blue");

  // Merging a second form gives the sum of the fields, all fillable.
  const TTarnwickID firstDoc = Pdf.SelectedDocument();
  ASSERT_EQ(Pdf.LoadFromFile(Wide(second), u""), 1);
  const TTarnwickID secondDoc = Pdf.SelectedDocument();
  // Loading the second file has selected it, so the first must be selected again to be the target
  // of the merge.
  ASSERT_EQ(Pdf.SelectDocument(firstDoc), 1);
  ASSERT_EQ(Pdf.MergeDocument(secondDoc), 1);
  EXPECT_EQ(Pdf.FormFieldCount(), 8);
  EXPECT_EQ(Pdf.SetFormFieldValueByTitle(u"bname", u"merged"), 1);
  EXPECT_EQ(Pdf.SetFormFieldValue(Pdf.FindFormFieldByTitle(u"bcolour"), u"blue"), 1);
  const auto merged = SaveChecked("merged.pdf");
  const auto pdftk = PdftkFields(merged);
  EXPECT_EQ(pdftk.size(), 8u);
  EXPECT_NE(pdftk.at("bname").find("FieldValue: merged"), std::string::npos);
  EXPECT_NE(pdftk.at("bcolour").find("FieldValue: blue"), std::string::npos);
  EXPECT_NE(pdftk.at("aname").find("FieldValue: changed"), std::string::npos);

  // Copying pages of another form brings its fields along.
  ASSERT_EQ(Pdf.LoadFromFile(Wide(second), u""), 1);
  const TTarnwickID source = Pdf.SelectedDocument();
  // The target is loaded last because the copy goes into the selected document, while the source
  // is named by its id.
  ASSERT_EQ(Pdf.LoadFromFile(Wide(first), u""), 1);
  ASSERT_GT(Pdf.CopyPageRanges(source, u"1"), 0);
  EXPECT_EQ(Pdf.FormFieldCount(), 8);
  EXPECT_EQ(Pdf.SetFormFieldValueByTitle(u"bsize", u"S"), 1);
  // The field is on page 3, so the widget now belongs to the copied page and not to the page
  // number it had in its source.
  EXPECT_EQ(QpdfFields(SaveChecked("copied.pdf")).at("bsize"), "/Ch|131072|u:S|4|3|S,M,L");
}

// Push buttons with an icon: a red 20 x 10 captured page laid out with the
// caption by each placement and fit, read back by poppler's render and
// text and by mutool's reading of the MK entries.
TEST_F(FormFieldsTest, PushButtonIconsAreDrawnWhereTheirLayoutPutsThem) {
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("pdftotext");
  REQUIRE_TOOL("mutool");
  ASSERT_EQ(Pdf.NewPage(), 2);
  // The icon is a page of its own, filled with red from edge to edge, so a sampled point shows
  // plainly whether the icon covers it.
  ASSERT_EQ(Pdf.SetPageDimensions(20, 10), 1);
  Pdf.SetFillColor(1, 0, 0);
  Pdf.DrawBox(0, 10, 20, 10, 1);
  const TTarnwickID icon = Pdf.CapturePage(2);
  ASSERT_NE(icon, 0);
  // New fields go on the selected page, and NewPage has left page 2 selected.
  ASSERT_EQ(Pdf.SelectPage(1), 1);
  ASSERT_EQ(Pdf.SetNeedAppearances(0), 1);

  // Buttons of 100 x 60; points (x, y) are offsets from a button's lower
  // left corner. The frame's inner area is [1 1 99 59].
  struct TPoint {
    double X, Y;
    // True where the icon must show and false where the white page must.
    bool Red;
  };
  struct TCase {
    const char16_t* Title;
    // Scale 0 is always, 1 only when the icon is bigger and 3 never. ScaleType 0 stretches and 1
    // keeps the proportions. The shifts divide the spare room in percent, so 50 and 50 centre the
    // icon.
    int32_t Placement, Scale, ScaleType, ShiftX, ShiftY;
    bool Caption;
    std::vector<TPoint> Points;
    // The caption's band inside the button (left, top, width, height
    // offsets), where poppler finds "Go"; empty without a caption.
    double BandLeft, BandTop, BandWidth, BandHeight;
  };
  // The inner area is 98 x 58. Proportional fitting takes the smaller of 98 / 20 = 4.9 and 58 / 10
  // = 5.8, which gives 98 x 49 and leaves 9 points of height for the two bands. An unscaled icon
  // covers x 1 to 21 and y 1 to 11 at the lower left, 79 to 99 and 49 to 59 at the upper right,
  // and 40 to 60 and 25 to 35 when centred. The points lie well inside or outside these edges.
  const TCase cases[] = {
      // Icon only, stretched over the inner area.
      {u"Stretched", 1, 0, 0, 50, 50, false, {{3, 3, true}, {50, 30, true}, {97, 57, true}}, 0, 0, 0, 0},
      // Icon only, proportional: 98 x 49 centred, bands of 4.5 above and below.
      {u"Proportional",
       1,
       0,
       1,
       50,
       50,
       false,
       {{50, 2.5, false}, {50, 30, true}, {3, 7, true}, {50, 57.5, false}},
       0,
       0,
       0,
       0},
      // Never scaled: 20 x 10 at the lower left, then at the upper right.
      {u"LowerLeft", 1, 3, 1, 0, 0, false, {{10, 5, true}, {30, 5, false}, {10, 20, false}}, 0, 0, 0, 0},
      {u"UpperRight", 1, 3, 1, 100, 100, false, {{89, 54, true}, {70, 54, false}, {89, 40, false}}, 0, 0, 0, 0},
      // Only scaled when bigger: it is not, so it stays 20 x 10, centred.
      {u"Bigger", 1, 1, 1, 50, 50, false, {{50, 30, true}, {35, 30, false}, {50, 40, false}}, 0, 0, 0, 0},
      // Caption below, above, right of, left of and over the icon.
      {u"Below", 2, 0, 0, 50, 50, true, {{50, 40, true}, {10, 5, false}}, 0, 19, 100, 19},
      {u"Above", 3, 0, 0, 50, 50, true, {{50, 20, true}, {10, 55, false}}, 0, 60, 100, 19},
      {u"Right", 4, 0, 0, 50, 50, true, {{40, 30, true}, {95, 5, false}}, 76, 60, 24, 60},
      {u"Left", 5, 0, 0, 50, 50, true, {{60, 30, true}, {5, 5, false}}, 0, 60, 24, 60},
      {u"Over", 6, 0, 0, 50, 50, true, {{5, 5, true}, {95, 55, true}}, 0, 60, 100, 60},
      // Caption only: the icon is kept in MK but not drawn.
      {u"CaptionOnly", 0, 0, 0, 50, 50, true, {{5, 5, false}, {50, 5, false}}, 0, 60, 100, 60},
  };
  std::vector<int32_t> fields;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const TCase& c = cases[k];
    // Two columns, with rows 75 points apart for buttons 60 high, so that 15 points stay free
    // between them. The integer division gives the row: k = 5 stands in the right column at 770 -
    // 2 * 75 = 620.
    const double left = k % 2 == 0 ? 50 : 300, top = 770 - static_cast<double>(k / 2) * 75;
    const int32_t field = Pdf.NewFormField(c.Title, 2);
    ASSERT_GT(field, 0);
    Pdf.SetFormFieldBounds(field, left, top, 100, 60);
    if (c.Caption) Pdf.SetFormFieldCaption(field, u"Go");
    EXPECT_EQ(Pdf.SetFormFieldIcon(field, 0, icon), 1);
    EXPECT_EQ(Pdf.SetFormFieldIconStyle(field, c.Placement, c.Scale, c.ScaleType, c.ShiftX, c.ShiftY), 1);
    fields.push_back(field);
  }
  // The rollover and down icons are entries of MK alone.
  EXPECT_EQ(Pdf.SetFormFieldIcon(fields[0], 1, icon), 1);
  EXPECT_EQ(Pdf.SetFormFieldIcon(fields[0], 2, icon), 1);
  EXPECT_EQ(Pdf.SetFormFieldIcon(fields[0], 0, icon + 1000), 0);

  const auto path = SaveChecked();
  const TRendering page(path, 1);
  constexpr folio::test::TRGB kIconRed = {255, 0, 0}, kPaper = {255, 255, 255};
  for (size_t k = 0; k < std::size(cases); ++k) {
    const TCase& c = cases[k];
    SCOPED_TRACE(std::string(c.Title, c.Title + std::char_traits<char16_t>::length(c.Title)));
    // Must stay the same formula as in the loop that placed the buttons, or the points would be
    // sampled elsewhere.
    const double left = k % 2 == 0 ? 50 : 300, top = 770 - static_cast<double>(k / 2) * 75;
    for (const TPoint& point : c.Points) {
      // top is the upper edge, so top - 60 is the lower one, from which the offsets count upwards.
      EXPECT_TRUE(folio::test::Near(page.At(left + point.X, top - 60 + point.Y), point.Red ? kIconRed : kPaper, 40))
          << "at " << point.X << ", " << point.Y;
    }
    if (c.Caption) {
      // WordsInside wants the upper edge of the band. For "Below" at a top of 620 that is 620 - 60
      // + 19 = 579, and the height of 19 brings it down to the button's lower edge at 560.
      EXPECT_EQ(WordsInside(path, 1, left + c.BandLeft, top - 60 + c.BandTop, c.BandWidth, c.BandHeight), "Go");
    }
  }

  // mutool reads the icons, placement and fit as set.
  const std::string object = std::to_string(Pdf.GetFormFieldObjectNumber(fields[0]));
  // The normal, rollover and down icons, all three set to the same captured page of 20 x 10.
  for (const char* key : {"I", "RI", "IX"}) {
    const std::string shown = OneLine(RunOk(Cat("mutool show ", Quoted(path), " ", object, "/MK/", key)));
    EXPECT_NE(shown.find("/Subtype /Form"), std::string::npos) << key << ": " << shown;
    EXPECT_NE(shown.find("/BBox [0 0 20 10]"), std::string::npos) << key << ": " << shown;
  }
  const std::string fit = OneLine(RunOk(Cat("mutool show ", Quoted(path), " ", object, "/MK")));
  EXPECT_NE(fit.find("/TP 1"), std::string::npos) << fit;
  // fields[2] is the "LowerLeft" button. Its scale 3 is written as /SW /N, its proportional type
  // as /S /P and its shifts of 0 as /A [0 0].
  const std::string proportional = OneLine(
      RunOk(Cat("mutool show ", Quoted(path), " ", std::to_string(Pdf.GetFormFieldObjectNumber(fields[2])), "/MK/IF")));
  EXPECT_NE(proportional.find("/SW /N"), std::string::npos) << proportional;
  EXPECT_NE(proportional.find("/S /P"), std::string::npos) << proportional;
  EXPECT_NE(proportional.find("/A [0 0]"), std::string::npos) << proportional;
}

// Field actions as poppler and mutool read them: scripts in each storage
// mode, web links and submit actions under A and AA, on fields and on a
// radio kid named by its sub-field id.
TEST_F(FormFieldsTest, ActionsAreReadByPopplerAndMutool) {
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("mutool");
  const int32_t total = Pdf.NewFormField(u"Total", 1);
  const std::u16string scripts[] = {u"app.alert('as a string');", u"app.alert('in a stream');",
                                    u"app.alert('compressed');"};
  for (int32_t mode = 0; mode < 3; ++mode) {
    // The mode is a setting of the facade that applies to scripts added later, so it is set before
    // each one.
    ASSERT_EQ(Pdf.SetJavaScriptMode(mode), 1);
    // K is the keystroke trigger, F the formatting one and U the release of the mouse button. The
    // first two are stored under AA and the last under A, where the checks on the saved file look
    // for them.
    const char16_t* triggers[] = {u"K", u"F", u"U"};
    EXPECT_EQ(Pdf.FormFieldJavaScriptAction(total, triggers[mode], scripts[mode]), 1);
  }
  EXPECT_EQ(Pdf.GetFormFieldJavaScript(total, u"K"), scripts[0]);
  EXPECT_EQ(Pdf.GetFormFieldJavaScript(total, u"F"), scripts[1]);
  // "U" reads the A entry when AA has none.
  EXPECT_EQ(Pdf.GetFormFieldJavaScript(total, u"U"), scripts[2]);
  EXPECT_EQ(Pdf.GetFormFieldJavaScript(total, u"V"), u"");

  const int32_t link = Pdf.NewFormField(u"Link", 2);
  EXPECT_EQ(Pdf.FormFieldWebLinkAction(link, u"U", u"https://example.org/help"), 1);
  EXPECT_EQ(Pdf.FormFieldWebLinkAction(link, u"E", u"https://example.org/enter"), 1);
  EXPECT_EQ(Pdf.GetFormFieldWebLink(link, u"U"), u"https://example.org/help");
  EXPECT_EQ(Pdf.GetFormFieldWebLink(link, u"E"), u"https://example.org/enter");
  const int32_t send = Pdf.NewFormField(u"Send", 2);
  EXPECT_EQ(Pdf.SetFormFieldSubmitAction(send, u"U", u"https://example.org/submit"), 1);
  // An empty trigger reads the A entry, which is where the submit action for "U" was put. No
  // action for "E" was set on this button, so its id is 0.
  EXPECT_NE(Pdf.GetFormFieldActionID(send, u""), 0);
  EXPECT_EQ(Pdf.GetFormFieldActionID(send, u"E"), 0);
  EXPECT_NE(Pdf.GetFormFieldActionID(link, u"E"), 0);
  const int32_t radio = Pdf.NewFormField(u"Pick", 4);
  Pdf.AddFormFieldSub(radio, u"One");
  // The only kid of the group has sub index 2, after the "Off" state.
  const int32_t kid = kSub + radio * 256 + 2;
  EXPECT_EQ(Pdf.SetFormFieldSubmitAction(kid, u"D", u"https://example.org/kid"), 1);
  EXPECT_EQ(Pdf.FormFieldWebLinkAction(kid, u"U", u"https://example.org/one"), 1);
  EXPECT_EQ(Pdf.GetFormFieldWebLink(kid, u"U"), u"https://example.org/one");
  // Scripts take field numbers only.
  EXPECT_EQ(Pdf.FormFieldJavaScriptAction(kid, u"K", u"x"), 0);

  const auto path = SaveChecked();
  const std::string js = RunOk(Cat("pdfinfo -js ", Quoted(path)));
  // Copying each char16_t into a char is enough, as the scripts are plain ASCII.
  for (const std::u16string& script : scripts)
    EXPECT_NE(js.find(std::string(script.begin(), script.end())), std::string::npos) << js;
  // The path is joined directly to the object number, as in "12/AA/K", which mutool follows from
  // the object down to the entry.
  const auto show = [&](int32_t Field, const std::string& Path) {
    return OneLine(RunOk(Cat("mutool show ", Quoted(path), " ", std::to_string(Pdf.GetFormFieldObjectNumber(Field)),
                             Path, " 2>/dev/null")));
  };
  // Returns an AssertionResult instead of a bool, so that a failure shows the missing piece and
  // the text that was searched.
  const auto has = [](const std::string& Shown, const std::string& Piece) {
    return Shown.find(Piece) != std::string::npos ? testing::AssertionSuccess()
                                                  : testing::AssertionFailure() << Piece << " not in " << Shown;
  };
  // The three storage modes differ in the file: the first script is a string, the second a stream
  // with a /Length, and the third a stream with /FlateDecode.
  EXPECT_TRUE(has(show(total, "/AA/K"), "/S /JavaScript"));
  EXPECT_TRUE(has(show(total, "/AA/F/JS"), "/Length"));
  EXPECT_TRUE(has(show(total, "/A/JS"), "/FlateDecode"));
  EXPECT_TRUE(has(show(link, "/A"), "/S /URI /URI (https://example.org/help)"));
  EXPECT_TRUE(has(show(link, "/AA/E"), "/URI (https://example.org/enter)"));
  const std::string submit = show(send, "/A");
  EXPECT_TRUE(has(submit, "/S /SubmitForm"));
  EXPECT_TRUE(has(submit, "/F (https://example.org/submit) /FS /URL /Type /FileSpec /UF (https://example.org/submit)"));
  const std::string kidObject = std::to_string(Pdf.GetFormFieldObjectNumber(kid));
  const std::string kidActions = OneLine(RunOk(Cat("mutool show ", Quoted(path), " ", kidObject)));
  EXPECT_TRUE(has(kidActions, "/URI (https://example.org/one)"));
  // The kid holds both actions at once, the link for "U" under A and the submit action under D.
  EXPECT_TRUE(has(kidActions, "/D << /Type /Action /S /SubmitForm"));
}

// A field in a layer that is off is not drawn (poppler); one in a layer
// that is on, and one in none, are.
TEST_F(FormFieldsTest, FieldsInAHiddenLayerAreNotDrawn) {
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("mutool");
  ASSERT_EQ(Pdf.SetNeedAppearances(0), 1);
  const TTarnwickID on = Pdf.NewOptionalContentGroup(u"Shown");
  const TTarnwickID off = Pdf.NewOptionalContentGroup(u"Hidden");
  ASSERT_NE(on, 0);
  ASSERT_NE(off, 0);
  ASSERT_EQ(Pdf.SetOptionalContentGroupVisible(off, 0), 1);
  // The yellow background makes a drawn field stand out from white paper without needing any text.
  const auto yellowField = [&](const std::u16string& Title, double Top) {
    const int32_t field = Pdf.NewFormField(Title, 1);
    Pdf.SetFormFieldBounds(field, 100, Top, 100, 40);
    Pdf.SetFormFieldBackgroundColor(field, 1, 1, 0);
    return field;
  };
  const int32_t plain = yellowField(u"Plain", 700);
  const int32_t shown = yellowField(u"InShown", 600);
  const int32_t hidden = yellowField(u"InHidden", 500);
  EXPECT_EQ(Pdf.SetFormFieldOptional(shown, on), 1);
  EXPECT_EQ(Pdf.SetFormFieldOptional(hidden, off), 1);
  // Neither 0 nor an unknown id names a layer. Both are refused, so this field stays the one that
  // belongs to none.
  EXPECT_EQ(Pdf.SetFormFieldOptional(plain, 0), 0);
  EXPECT_EQ(Pdf.SetFormFieldOptional(plain, off + 1000), 0);
  // A radio kid through its sub-field id.
  const int32_t radio = Pdf.NewFormField(u"Dot", 4);
  Pdf.AddFormFieldSub(radio, u"A");
  const int32_t kid = kSub + radio * 256 + 2;
  Pdf.SetFormFieldBounds(kid, 100, 400, 40, 40);
  Pdf.SetFormFieldBackgroundColor(kid, 1, 1, 0);
  EXPECT_EQ(Pdf.SetFormFieldOptional(kid, off), 1);

  const auto path = SaveChecked();
  const TRendering page(path, 1);
  constexpr folio::test::TRGB kYellow = {255, 255, 0}, kBlank = {255, 255, 255};
  // The points are the centres of the fields. A top of 700 and a height of 40 put the middle at
  // 680. The kid is 40 points square, so its middle is at 120 and 380.
  EXPECT_TRUE(folio::test::Near(page.At(150, 680), kYellow, 16));
  EXPECT_TRUE(folio::test::Near(page.At(150, 580), kYellow, 16));
  EXPECT_TRUE(folio::test::Near(page.At(150, 480), kBlank, 16));
  EXPECT_TRUE(folio::test::Near(page.At(120, 380), kBlank, 16));
  // The picture alone could also be white because nothing was drawn. The OC entry shows that the
  // widget points to the hidden group.
  const std::string group = OneLine(
      RunOk(Cat("mutool show ", Quoted(path), " ", std::to_string(Pdf.GetFormFieldObjectNumber(hidden)), "/OC")));
  EXPECT_NE(group.find("/Type /OCG"), std::string::npos) << group;
  EXPECT_NE(group.find("/Name (Hidden)"), std::string::npos) << group;
}

// A widget another tool made outside the form (reportlab's text field,
// taken out of Fields by pikepdf) joins the form: pdftk lists it and its
// new value afterwards, and not before.
TEST_F(FormFieldsTest, AttachAnnotToFormTakesInAnotherToolsWidget) {
  REQUIRE_TOOL("pdftk");
  const auto form = MakeReportlabForm(Dir, "form.pdf", 400, "a");
  // Only the reference in Fields is removed. The widget stays among the page's annotations, where
  // the facade has to find it.
  static constexpr const char* kDetach = R"(import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
fields = pdf.Root.AcroForm.Fields
kept = [f for f in fields if str(f.get("/T", "")) != "aname"]
pdf.Root.AcroForm.Fields = pikepdf.Array(kept)
pdf.save(sys.argv[2])
)";
  const auto outside = Dir / "outside.pdf";
  folio::test::RunPython(Dir, kDetach, Cat(Quoted(form), " ", Quoted(outside)));
  // Makes sure that the starting point is right, as the final check would mean nothing if pdftk
  // had listed the field from the beginning.
  ASSERT_EQ(PdftkFields(outside).count("aname"), 0u);

  ASSERT_EQ(Pdf.LoadFromFile(Wide(outside), u""), 1);
  ASSERT_EQ(Pdf.SelectPage(1), 1);
  const int32_t fields = Pdf.FormFieldCount();
  ASSERT_EQ(fields, 3);
  // Every annotation of the page: the widget outside the form answers 2,
  // the check box and the choice 1, the radio kids (which have a parent) 0.
  std::vector<int32_t> kinds;
  int32_t outsider = 0;
  for (int32_t k = 1; k <= Pdf.AnnotationCount(); ++k) {
    kinds.push_back(Pdf.IsAnnotFormField(k));
    if (kinds.back() == 2) outsider = k;
  }
  std::vector<int32_t> sorted = kinds;
  std::sort(sorted.begin(), sorted.end());
  // Sorted, because the order of the annotations on the page does not matter, only how many there
  // are of each kind.
  EXPECT_EQ(sorted, (std::vector<int32_t>{0, 0, 1, 1, 2}));
  ASSERT_NE(outsider, 0);
  for (int32_t k = 1; k <= Pdf.AnnotationCount(); ++k) {
    if (k != outsider) {
      // Fields already in the form and radio kids are refused alike, so attaching cannot enter a
      // widget twice.
      EXPECT_EQ(Pdf.AttachAnnotToForm(k), 0) << k;
    }
  }
  EXPECT_EQ(Pdf.AttachAnnotToForm(outsider), 1);
  EXPECT_EQ(Pdf.FormFieldCount(), fields + 1);
  // The annotation keeps its number, but its answer changes from 2 to 1, and a second attempt to
  // attach it is refused for that reason.
  EXPECT_EQ(Pdf.IsAnnotFormField(outsider), 1);
  EXPECT_EQ(Pdf.AttachAnnotToForm(outsider), 0);
  EXPECT_EQ(Pdf.GetFormFieldValueByTitle(u"aname"), u"hello");
  EXPECT_EQ(Pdf.SetFormFieldValueByTitle(u"aname", u"attached"), 1);
  const auto pdftk = PdftkFields(SaveChecked());
  ASSERT_EQ(pdftk.count("aname"), 1u);
  EXPECT_NE(pdftk.at("aname").find("FieldValue: attached"), std::string::npos) << pdftk.at("aname");
  EXPECT_NE(pdftk.at("aname").find("FieldType: Text"), std::string::npos) << pdftk.at("aname");
  EXPECT_EQ(pdftk.size(), 4u);
}

// Every S method takes a radio kid by its sub-field id through a temporary
// field object: none is alive after the call, the form's list stays as it
// was, and the kid carries what was set (qpdf reads the saved file).
TEST_F(FormFieldsTest, SubFieldCallsLeaveNoFieldObjectBehind) {
  REQUIRE_TOOL("qpdf");
  // With the flag false the setters also redraw the kid, so the drawing code runs through the
  // temporary object as well.
  ASSERT_EQ(Pdf.SetNeedAppearances(0), 1);
  ASSERT_EQ(Pdf.AddSeparationColor(u"Spot", 0, 1, 0, 0, 0), 1);
  const TTarnwickID layer = Pdf.NewOptionalContentGroup(u"Layer");
  const int32_t radio = Pdf.NewFormField(u"Group", 4);
  const int32_t first = Pdf.AddFormFieldSub(radio, u"First");
  const int32_t second = Pdf.AddFormFieldSub(radio, u"Second");
  // Counts the group alone, because the kids are not fields of the form's list.
  const int32_t fields = Pdf.FormFieldCount();
  const int32_t id = second;
  using TCall = std::function<double()>;
  // The order matters. The getters further down read what the setters above them stored, such as
  // the height 30, the angle 90 and the size 9, and the appearance is removed at the end. Each
  // entry yields 1 on success. A getter whose result is not 1 itself is compared with the expected
  // value, and double as the common type takes numbers and bools alike.
  const std::pair<const char*, TCall> calls[] = {
      {"SetFormFieldBounds", [&] { return Pdf.SetFormFieldBounds(id, 100, 700, 30, 30); }},
      {"SetFormFieldAnnotFlags", [&] { return Pdf.SetFormFieldAnnotFlags(id, 4); }},
      {"SetFormFieldRotation", [&] { return Pdf.SetFormFieldRotation(id, 90); }},
      {"SetFormFieldCaption", [&] { return Pdf.SetFormFieldCaption(id, u"8"); }},
      {"SetFormFieldHighlightMode", [&] { return Pdf.SetFormFieldHighlightMode(id, 2); }},
      {"SetFormFieldCheckStyle", [&] { return Pdf.SetFormFieldCheckStyle(id, 2, 1); }},
      {"SetFormFieldBorderStyle", [&] { return Pdf.SetFormFieldBorderStyle(id, 2, 1, 3, 2); }},
      {"SetFormFieldBorderColor", [&] { return Pdf.SetFormFieldBorderColor(id, 0, 0, 1); }},
      {"SetFormFieldBorderColorCMYK", [&] { return Pdf.SetFormFieldBorderColorCMYK(id, 0, 1, 0, 0); }},
      {"SetFormFieldBorderColorGray", [&] { return Pdf.SetFormFieldBorderColorGray(id, 0.5); }},
      {"SetFormFieldBorderColorSep", [&] { return Pdf.SetFormFieldBorderColorSep(id, u"Spot", 0.5); }},
      {"SetFormFieldBackgroundColor", [&] { return Pdf.SetFormFieldBackgroundColor(id, 1, 1, 0); }},
      {"SetFormFieldBackgroundColorCMYK", [&] { return Pdf.SetFormFieldBackgroundColorCMYK(id, 0, 0, 1, 0); }},
      {"SetFormFieldBackgroundColorGray", [&] { return Pdf.SetFormFieldBackgroundColorGray(id, 0.9); }},
      {"SetFormFieldBackgroundColorSep", [&] { return Pdf.SetFormFieldBackgroundColorSep(id, u"Spot", 0.2); }},
      {"RemoveFormFieldBackgroundColor", [&] { return Pdf.RemoveFormFieldBackgroundColor(id); }},
      {"SetFormFieldColor", [&] { return Pdf.SetFormFieldColor(id, 1, 0, 0); }},
      {"SetFormFieldColorCMYK", [&] { return Pdf.SetFormFieldColorCMYK(id, 0, 0, 0, 1); }},
      {"SetFormFieldColorSep", [&] { return Pdf.SetFormFieldColorSep(id, u"Spot", 1); }},
      {"SetFormFieldTextSize", [&] { return Pdf.SetFormFieldTextSize(id, 9); }},
      {"SetFormFieldStandardFont", [&] { return Pdf.SetFormFieldStandardFont(id, 13); }},
      {"SetFormFieldFont", [&] { return Pdf.SetFormFieldFont(id, 1); }},
      {"SetFormFieldAlignment", [&] { return Pdf.SetFormFieldAlignment(id, 1); }},
      {"SetFormFieldTabOrder", [&] { return Pdf.SetFormFieldTabOrder(id, 1); }},
      {"SetFormFieldPage", [&] { return Pdf.SetFormFieldPage(id, 1); }},
      {"SetFormFieldIconStyle", [&] { return Pdf.SetFormFieldIconStyle(id, 1, 0, 0, 50, 50); }},
      {"SetFormFieldOptional", [&] { return Pdf.SetFormFieldOptional(id, layer); }},
      {"FormFieldWebLinkAction", [&] { return Pdf.FormFieldWebLinkAction(id, u"E", u"https://example.org/"); }},
      {"SetFormFieldSubmitAction", [&] { return Pdf.SetFormFieldSubmitAction(id, u"X", u"https://example.org/"); }},
      {"UpdateAppearanceStream", [&] { return Pdf.UpdateAppearanceStream(id); }},
      {"GetFormFieldBound", [&] { return Pdf.GetFormFieldBound(id, 3) == 30; }},
      {"GetFormFieldRotation", [&] { return Pdf.GetFormFieldRotation(id) == 90; }},
      {"GetFormFieldCaption", [&] { return !Pdf.GetFormFieldCaption(id).empty(); }},
      {"GetFormFieldBorderColorType", [&] { return Pdf.GetFormFieldBorderColorType(id) > 0; }},
      {"GetFormFieldBorderStyle", [&] { return Pdf.GetFormFieldBorderStyle(id); }},
      {"GetFormFieldTextSize", [&] { return Pdf.GetFormFieldTextSize(id) == 9; }},
      {"GetFormFieldType", [&] { return Pdf.GetFormFieldType(id) == 4; }},
      {"GetFormFieldPage", [&] { return Pdf.GetFormFieldPage(id); }},
      {"FormFieldHasParent", [&] { return Pdf.FormFieldHasParent(id); }},
      {"GetFormFieldWebLink", [&] { return Pdf.GetFormFieldWebLink(id, u"E") == u"https://example.org/"; }},
      {"GetFormFieldActionID", [&] { return Pdf.GetFormFieldActionID(id, u"X") != 0; }},
      {"RemoveAppearanceStream", [&] { return Pdf.RemoveAppearanceStream(id); }},
  };
  for (const auto& [name, call] : calls) {
    // Taken anew before each call, so that a leftover object is reported under the name of the
    // call that left it.
    const int64_t alive = LiveFieldCount();
    EXPECT_EQ(call(), 1) << name;
    EXPECT_EQ(LiveFieldCount(), alive) << name;
    EXPECT_EQ(Pdf.FormFieldCount(), fields) << name;
  }
  // The first kid was left alone; the second carries what was set.
  EXPECT_EQ(Pdf.GetFormFieldBound(first, 3), 0);
  EXPECT_EQ(Pdf.GetFormFieldBound(second, 3), 30);
  const std::string kid = std::to_string(Pdf.GetFormFieldObjectNumber(second));
  // The bounds of left 100, top 700 and a size of 30 x 30 give the rectangle [100 670 130 700], as
  // a top edge of 700 less 30 is 670. Highlight mode 2 is written as /H /O.
  const std::string shown = OneLine(RunOk(Cat("qpdf --show-object=", kid, " ", Quoted(SaveChecked()))));
  for (const char* entry : {"/H /O", "/OC ", "/Rect [100 670 130 700]", "/URI (https://example.org/)"})
    EXPECT_NE(shown.find(entry), std::string::npos) << entry << " in " << shown;

  // Deleting and flattening through a sub-field id free their child too.
  const int64_t alive = LiveFieldCount();
  // The second kid goes first, because the first has the lower sub index and its id stays valid.
  // The two calls take a kid out alike but answer differently, flattening with 1 and deleting with
  // 0.
  EXPECT_EQ(Pdf.FlattenFormField(second), 1);
  EXPECT_EQ(Pdf.GetFormFieldKidCount(radio), 1);
  EXPECT_EQ(Pdf.DeleteFormField(first), 0);
  EXPECT_EQ(Pdf.GetFormFieldKidCount(radio), 0);
  EXPECT_EQ(LiveFieldCount(), alive);
  EXPECT_EQ(Pdf.FormFieldCount(), fields);
}

// Sub-field ids hold a field number up to 65,535 and a sub index up to
// 255; beyond, they would name another field, so none is given.
TEST_F(FormFieldsTest, SubFieldIdsStopAtTheirBounds) {
  // The sub index has 8 bits and the field number 16, so the largest id is 0x55FFFFFF. Sub index
  // 256 would read as sub index 0 of the next field, and field 65,536 would carry into the leading
  // byte and give 0x56000000.
  const int32_t radio = Pdf.NewFormField(u"Many", 4);
  int32_t last = 0;
  // With the "Off" state in front, 254 kids use up the sub indices to 255.
  for (int32_t k = 1; k <= 254; ++k) last = Pdf.AddFormFieldSub(radio, u"S" + Wide(std::to_string(k)));
  EXPECT_EQ(last, kSub + radio * 256 + 255);
  EXPECT_EQ(Pdf.GetFormFieldSubCount(radio), 255);
  EXPECT_EQ(Pdf.AddFormFieldSub(radio, u"Beyond"), 0);
  // The refused call must not have added a kid that no id could name.
  EXPECT_EQ(Pdf.GetFormFieldKidCount(radio), 254);
  EXPECT_EQ(Pdf.GetFormFieldSubTempIndex(radio, 255), last);
  EXPECT_EQ(Pdf.GetFormFieldSubTempIndex(radio, 256), 0);
  EXPECT_EQ(Pdf.GetFormFieldType(last), 4);
  EXPECT_EQ(Pdf.SetFormFieldBounds(last, 10, 100, 15, 10), 1);
  EXPECT_EQ(Pdf.GetFormFieldBound(last, 2), 15);

  // A form of 65,536 fields whose last two are radio groups.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
  constexpr int32_t kFields = 65536;
  std::string list = "<< /Fields [";
  // The catalog, the page tree, the page and the form are objects 1 to 4, so field k, counted from
  // 0, is object 5 + k. The order in which the objects are appended has to match these references.
  for (int32_t k = 0; k < kFields; ++k) list += Cat(" ", std::to_string(5 + k), " 0 R");
  objects.push_back(list + " ] >>");
  for (int32_t k = 0; k < kFields - 2; ++k) objects.push_back(Cat("<< /FT /Tx /T (f", std::to_string(k), ") >>"));
  for (int32_t k = kFields - 2; k < kFields; ++k) {
    // The two widgets follow the fields. For k = 65,534 this is 5 + 65,536 + 0 = 65,541, and for
    // the last field 65,542.
    const int32_t widget = 5 + kFields + (k - (kFields - 2));
    objects.push_back(
        Cat("<< /FT /Btn /Ff 32768 /T (r", std::to_string(k), ") /Kids [", std::to_string(widget), " 0 R] >>"));
  }
  for (int32_t k = 0; k < 2; ++k) {
    objects.push_back(Cat("<< /Type /Annot /Subtype /Widget /Parent ", std::to_string(5 + kFields - 2 + k),
                          " 0 R /Rect [0 0 10 10] /AP << /N << /On 3 0 R /Off 3 0 R >> >> >>"));
  }
  WriteFileBytes(Dir / "many.pdf", folio::test::HandMadePDF(objects));
  ASSERT_EQ(Pdf.LoadFromFile(Wide(Dir / "many.pdf"), u""), 1);
  ASSERT_EQ(Pdf.FormFieldCount(), kFields);
  // Field numbers start at 1, so the radio groups at k = 65,534 and 65,535 are fields 65,535 and
  // 65,536, one on each side of the bound.
  const int32_t under = 65535, over = 65536;
  EXPECT_EQ(Pdf.GetFormFieldType(under), 4);
  // The plain number still works above the bound. Only the ids of its kids are not available.
  EXPECT_EQ(Pdf.GetFormFieldType(over), 4);
  const int32_t reachable = Pdf.GetFormFieldSubTempIndex(under, 2);
  EXPECT_EQ(reachable, kSub + under * 256 + 2);
  EXPECT_EQ(Pdf.GetFormFieldType(reachable), 4);
  EXPECT_EQ(Pdf.GetFormFieldSubTempIndex(over, 2), 0);
  EXPECT_EQ(Pdf.AddFormFieldSub(over, u"Later"), 0);
  // The kid from the file is still the only one, so the refused call has changed nothing.
  EXPECT_EQ(Pdf.GetFormFieldKidCount(over), 1);
}

// Damaged forms end with the failure values, never a crash or a hang.
TEST_F(FormFieldsTest, HostileFormsEndWithFailureValues) {
  folio::test::MakeHostileForms(Dir);
  // Each field breaks one thing: a missing type, options of the wrong shape, a DA without a font,
  // numbers that are out of range or no numbers, a negative MaxLen, and a rectangle made of
  // strings. Their order in the list gives them the numbers 1 to 7 used at the end.
  static constexpr const char* kScript = R"(import sys, pikepdf
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(300, 300))
def field(**keys):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, **keys))
fields = [
  field(T=String("noft"), Rect=Array([10, 10, 50, 30]), V=String("x")),
  field(T=String("opt"), FT=Name.Ch, Rect=Array([10, 40, 90, 60]),
        Opt=Array([Array([Array([1]), 2]), 3, Array([String("a")]), String("ok")]), V=String("ok")),
  field(T=String("notf"), FT=Name.Tx, DA=String("0 0 1 rg"), Rect=Array([10, 70, 90, 90]), V=String("v")),
  field(T=String("garbage"), FT=Name.Tx, DA=String("/Helv 1e999 Tf x y z rg"), Rect=Array([10, 100, 90, 120]), V=String("g")),
  field(T=String("huge"), FT=Name.Btn, Ff=1e20, Rect=Array([10, 130, 30, 150])),
  field(T=String("maxlen"), FT=Name.Tx, MaxLen=-5, Ff=16777216, Rect=Array([10, 160, 90, 180]), V=String("abc")),
  field(T=String("rect"), FT=Name.Tx, Rect=Array([String("a"), String("b"), String("c"), String("d")]), V=String("r")),
]
pdf.pages[0].Annots = Array(fields)
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array(fields), NeedAppearances=False))
pdf.save(sys.argv[1])
)";
  folio::test::RunPython(Dir, kScript, ShellQuote((Dir / "odd.pdf").string()));
  for (const char* name : {"kids_cycle.pdf", "parent_cycle.pdf", "fields_dict.pdf", "odd.pdf"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Pdf.LoadFromFile(Wide(Dir / name), u""), 1);
    const int32_t count = Pdf.FormFieldCount();
    // The results are ignored on purpose, as the damaged files have no agreed values. What counts
    // is that every call returns.
    for (int32_t k = 1; k <= count; ++k) {
      Pdf.GetFormFieldTitle(k);
      Pdf.GetFormFieldValue(k);
      Pdf.GetFormFieldSubCount(k);
      Pdf.GetFormFieldTextSize(k);
      Pdf.GetFormFieldColor(k, 1);
      Pdf.GetFormFieldMaxLen(k);
      Pdf.GetFormFieldPage(k);
      Pdf.SetFormFieldValue(k, u"new");
      Pdf.UpdateAppearanceStream(k);
      Pdf.SetFormFieldTextSize(k, 9);
    }
    if (count > 0) Pdf.DeleteFormField(1);
    // Runs from the last field to the first, so that removing one does not shift the numbers still
    // to come.
    for (int32_t k = Pdf.FormFieldCount(); k >= 1; --k) Pdf.FlattenFormField(k);
    EXPECT_FALSE(Pdf.SaveToString().empty());
  }
  // The odd fields read as the model says.
  ASSERT_EQ(Pdf.LoadFromFile(Wide(Dir / "odd.pdf"), u""), 1);
  ASSERT_EQ(Pdf.FormFieldCount(), 7);
  // Without an FT entry the type is 0, and such a field is not flattened.
  EXPECT_EQ(Pdf.GetFormFieldType(1), 0);
  EXPECT_EQ(Pdf.FlattenFormField(1), 0);
  EXPECT_EQ(Pdf.GetFormFieldSubCount(2), 1);  // only "ok" is an option
  // This DA sets a colour but has no Tf, so there is neither a size nor a font name to read.
  EXPECT_EQ(Pdf.GetFormFieldTextSize(3), 0);
  EXPECT_EQ(Pdf.GetFormFieldFontName(3), u"");
  // 1e999 is too large for a double and reads as size 0, and the operands x, y and z read as
  // colour 0.
  EXPECT_EQ(Pdf.GetFormFieldTextSize(4), 0);
  EXPECT_EQ(Pdf.GetFormFieldColor(4, 1), 0);
  // 1e20 does not fit into 32 bits and is held at the largest int32_t value.
  EXPECT_EQ(Pdf.GetFormFieldFlags(5), 2147483647);
  // The getter hands out the stored number as it is, although the setter refuses negative ones.
  EXPECT_EQ(Pdf.GetFormFieldMaxLen(6), -5);
  EXPECT_EQ(Pdf.GetFormFieldBound(7, 2), 0);
  // A field without a size cannot be drawn: a text field keeps its value.
  EXPECT_EQ(Pdf.UpdateAppearanceStream(7), 1);
  EXPECT_EQ(Pdf.GetFormFieldValue(6), u"abc");
  // A comb with a length of -5 has no cells to divide the width into, and drawing it still has to
  // succeed.
  EXPECT_EQ(Pdf.UpdateAppearanceStream(6), 1);
}

// Normalizing replaces the rotation of a page by turning its content. The widgets of that page
// must turn along so that it looks the same, while a field on another page must keep its own
// rotation.
TEST_F(FormFieldsTest, NormalizePageTurnsOnlyTheFieldsOfThatPage) {
  REQUIRE_TOOL("pdftoppm");
  ASSERT_EQ(Pdf.SetNeedAppearances(0), 1);
  ASSERT_EQ(Pdf.NewPage(), 2);
  // Made while page 2 is selected, so it belongs there. Its rotation of 90 would show a change if
  // the first page's turn reached it too.
  const int32_t other = Pdf.NewFormField(u"Other", 1);
  Pdf.SetFormFieldBounds(other, 100, 500, 200, 30);
  Pdf.SetFormFieldRotation(other, 90);
  Pdf.SetFormFieldValue(other, u"Second");
  ASSERT_EQ(Pdf.SelectPage(1), 1);
  ASSERT_EQ(Pdf.RotatePage(90), 1);
  const int32_t field = Pdf.NewFormField(u"Turned", 1);
  Pdf.SetFormFieldBounds(field, 100, 700, 200, 30);
  Pdf.SetFormFieldBackgroundColor(field, 1, 1, 0);
  Pdf.SetFormFieldValue(field, u"First");
  const auto before = SaveChecked("before.pdf");
  ASSERT_EQ(Pdf.NormalizePage(0), 1);
  // The page was turned by 90 and the field by 0. Taking the page's turn out leaves 0 - 90, which
  // is stored as 270.
  EXPECT_EQ(Pdf.GetFormFieldRotation(field), 270);
  EXPECT_EQ(Pdf.GetFormFieldRotation(other), 90);
  const auto after = SaveChecked("after.pdf");
  EXPECT_LT(DifferingShare(TRendering(before, 1), TRendering(after, 1)), 0.003);
  // The limit is far tighter than for page 1, since nothing on the second page should have been
  // redrawn at all.
  EXPECT_LT(DifferingShare(TRendering(before, 2), TRendering(after, 2)), 0.0001);
}

}  // namespace
}  // namespace folio::pdf::test
