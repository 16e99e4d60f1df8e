// Links, page scripts, notes, stamps, markup, attached files and rich media
// on pages, the upkeep of a page's annotation list, and the page's
// geospatial dictionaries and viewports; read back by qpdf, poppler and
// mutool.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/Flate.h"
#include "pdf/core/Form.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/Scripts.h"
#include "platform/Stream.h"
#include "tests/pdf/core/PageTreeFixtures.h"
#include "tests/support/FormFixtures.h"

namespace folio::pdf::test {
namespace {

using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::TTempDir;

// Written PDF text without the blanks around delimiters, one line.
std::string Compact(const std::string& Text) {
  // The first pattern drops blanks before a delimiter, the second those after "[", "<" or ">". So
  // "<< /Rect [ 0 0 10 10 ] >>" becomes "<</Rect[0 0 10 10]>>". Blanks between numbers stay.
  // Strings are not treated apart, so a blank next to a bracket inside one is lost too.
  static const std::regex before(R"(\s+(?=[/\[\]<>(]))"), after(R"(([\[<>])\s+)");
  return std::regex_replace(std::regex_replace(Text, before, ""), after, "$1");
}

std::string WrittenValue(const TPDFDictionary* Dict, std::string_view Key) {
  return Compact(TPageDoc::Written(Dict, Key));
}

// The written text of annotation Index of the current page, "" when none.
std::string AnnotText(TPDFPageTree& Tree, int32_t Index) {
  const TPDFDictionary* annot = Tree.Annots().Annot(Index);
  return annot ? Compact(annot->Output()) : std::string();
}

// The blank document grown to three pages, page 1 selected.
void ThreePages(TPageDoc& D) {
  D.Blank();
  D.Tree().NewPages(2, 2, 612, 792);
  D.Tree().SetPage(1);
}

// The written reference of page N.
std::string PageRefText(TPageDoc& D, int32_t N) { return D.Tree().CreatePageRef(N)->Output(); }

TEST(Links, EveryKindIsWrittenAsTheDictionaryItDescribes) {
  TPageDoc d;
  ThreePages(d);
  TPDFPageTree& t = d.Tree();
  const std::string page3 = PageRefText(d, 3);
  t.SetPage(1);
  // The arguments are left, top, width and height, and the link's Rect is written as left, top,
  // right, bottom: 72 720 100 20 becomes [72 720 172 700]. The last argument sets the border width
  // here, 1 or 0.
  t.AddLinkToWeb(72, 720, 100, 20, "https://example.com/a", 1);
  t.AddLinkToWeb(72, 690, 100, 20, "https://example.com/b", 0);
  t.AddLinkToPage(10, 600, 50, 10, 3, 500, 0);
  t.AddLinkToPage(10, 600, 50, 10, 9, 500, 0);  // no page 9: nothing
  // Pages are counted from 1 in the call but from 0 in a destination in another file, so page 1 is
  // written as 0.
  t.AddLinkToFile(10, 580, 50, 10, u"other.pdf", 1, 400, true, 1);
  // The value 3 yields both a border of width 1 and NewWindow true.
  t.AddLinkToLocalFile(10, 560, 50, 10, u"notes.txt", 3);
  TPDFArray* dest = d.Doc.Structure()->NewArray();
  dest->Add(d.Doc.Structure()->NewNumeric(1));
  dest->Add(d.Doc.Structure()->NewName("Fit"));
  t.AddLinkToDestination(10, 540, 50, 10, dest, 0);
  t.AddLinkToDestination(10, 540, 50, 10, nullptr, 0);  // nothing
  // Eight calls were made, and the two with a missing target must leave no trace in the list.
  ASSERT_EQ(t.Annots().Count(), 6);
  // The texts are compared whole, so the order in which entries are added to a dictionary counts
  // as well.
  const std::vector<std::string> expected = {
      "<</Type/Annot/Subtype/Link/Rect[72 720 172 700]/Border[0 0 1]"
      "/A<</Type/Action/S/URI/URI(https://example.com/a)>>>>",
      "<</Type/Annot/Subtype/Link/Rect[72 690 172 670]/Border[0 0 0]"
      "/A<</Type/Action/S/URI/URI(https://example.com/b)>>>>",
      Cat("<</Type/Annot/Subtype/Link/Rect[10 600 60 590]/Border[0 0 0]/A<</Type/Action/S/GoTo/D[", page3,
          "/XYZ 0 500 0]>>>>"),
      "<</Type/Annot/Subtype/Link/Rect[10 580 60 570]/Border[0 0 1]/A<</Type/Action/S/GoToR"
      "/F<</UF(other.pdf)/F(other.pdf)>>/NewWindow true/D[0/XYZ 0 400 0]>>>>",
      "<</Type/Annot/Subtype/Link/Rect[10 560 60 550]/Border[0 0 1]/A<</Type/Action/S/Launch/NewWindow true"
      "/F<</UF(notes.txt)/F(notes.txt)>>>>>>",
      "<</Type/Annot/Subtype/Link/Rect[10 540 60 530]/Border[0 0 0]/Dest[1/Fit]>>",
  };
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(AnnotText(t, static_cast<int32_t>(i)), expected[i]) << i;
}

// File names: "F" holds the Windows-1252 bytes, "UF" the text string.
TEST(Links, FileNamesAreAnsiBytesAndTextStrings) {
  TPageDoc d;
  d.Blank();
  // The two encodings differ for the euro sign: 0x80 in Windows-1252, 0xA0 in PDFDocEncoding. The
  // i with diaeresis is 0xEF in both.
  d.Tree().AddLinkToFile(0, 100, 10, 10, u"na\u00efve \u20ac.pdf", 2, 0, false, 0);
  d.Tree().AddLinkToLocalFile(0, 100, 10, 10, u"\u4e2d.txt", 0);
  auto* remote = FollowedValue<TPDFDictionary>(FollowedValue<TPDFDictionary>(d.Tree().Annots().Annot(0), "A"), "F");
  auto* local = FollowedValue<TPDFDictionary>(FollowedValue<TPDFDictionary>(d.Tree().Annots().Annot(1), "A"), "F");
  ASSERT_TRUE(remote && local);
  EXPECT_EQ(remote->StringValue("F"), "na\xEFve \x80.pdf");
  EXPECT_EQ(remote->StringValue("UF"), "na\xEFve \xA0.pdf");  // PDFDocEncoding
  // The Chinese character has no Windows-1252 code and turns into a question mark.
  EXPECT_EQ(local->StringValue("F"), "?.txt");
  // Outside PDFDocEncoding the text string is big-endian UTF-16 behind the mark FE FF: 2 bytes
  // plus 5 characters of 2 bytes make 12. The length is given because the text holds zero bytes.
  EXPECT_EQ(local->StringValue("UF"), std::string("\xFE\xFF\x4E\x2D\x00.\x00t\x00x\x00t", 12));
  EXPECT_EQ(WrittenValue(FollowedValue<TPDFDictionary>(d.Tree().Annots().Annot(0), "A"), "D"), "[1/XYZ 0 0 0]");
}

// Scripts of links and of page triggers read back the same whether stored as
// strings, streams or compressed streams, inside PDFDocEncoding or not.
TEST(Scripts, StringsStreamsAndCompressedStreamsReadBackEqual) {
  // The second script has characters that PDFDocEncoding lacks, so it has to be stored in another
  // encoding.
  const std::u16string scripts[] = {u"app.alert('plain');", u"app.alert('\u0100\u010c \u20ac \u4e2d');"};
  struct TMode {
    bool AsString, Compress;
    const char* Kind;  // how JS is written
  } modes[] = {{true, false, "("}, {false, false, "R"}, {false, true, "R"}};
  for (const auto& script : scripts) {
    for (const auto& mode : modes) {
      TPageDoc d;
      d.Blank();
      TPDFPageTree& t = d.Tree();
      t.AddLinkToJavaScript(0, 100, 10, 10, script, 0, mode.AsString, mode.Compress);
      t.PageActionJavaScript("O", script, mode.AsString, mode.Compress);
      auto* action = FollowedValue<TPDFDictionary>(t.Annots().Annot(0), "A");
      ASSERT_TRUE(action);
      const std::string js = WrittenValue(action, "JS");
      EXPECT_NE(js.find(mode.Kind), std::string::npos) << js;
      // The cast gives null when the script is stored as a string, and the stream checks are then
      // skipped.
      auto* stream = dynamic_cast<TPDFStream*>(FollowRef(action->FindValueByKeyName("JS")));
      if (stream) {
        // A Filter entry must be there exactly when compression was asked for.
        EXPECT_EQ(stream->Dictionary()->FindValueByKeyName("Filter") != nullptr, mode.Compress);
        // The stream is numbered before the annotation.
        EXPECT_LT(stream->IndObjNum(), t.Annots().Ref(0)->ObjNum);
      }
      EXPECT_EQ(t.GetPageJavaScript("O"), script);
      // A trigger without a script reads as empty text.
      EXPECT_EQ(t.GetPageJavaScript("C"), u"");
      TTempDir dir;
      TPDFDocument loaded;
      // Reading back from a saved file tests the parser and the stream filters, which the objects
      // still in memory do not pass through.
      ASSERT_EQ(loaded.LoadFromFile(NativePathToWide(d.Save(dir)), u""), TTWKLoadResult::lrOkay);
      loaded.PageTree()->SetPage(1);
      EXPECT_EQ(loaded.PageTree()->GetPageJavaScript("O"), script);
      auto* read = FollowedValue<TPDFDictionary>(loaded.PageTree()->Annots().Annot(0), "A");
      ASSERT_TRUE(read);
      EXPECT_EQ(ScriptText(read->FindValueByKeyName("JS")), script);
    }
  }
}

TEST(Scripts, PageActionKeepsOtherEntriesOfAnExistingAction) {
  TPageDoc d;
  // The added objects are numbered from 1 in order, which is what the references in these texts
  // rely on. The page's AA entry is object 4.
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
  d.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /AA 4 0 R >>");
  // The O entry holds an action to be changed, with a Next action to be kept. The C entry is a
  // number and has to be replaced altogether.
  d.Add("<< /O << /S /JavaScript /JS (old) /Next 5 0 R >> /C 7 >>");
  d.Add("<< /S /JavaScript /JS (next) >>");
  d.Finish(1);
  d.Tree().SetPage(1);
  d.Tree().PageActionJavaScript("O", u"new", true, false);
  d.Tree().PageActionJavaScript("C", u"closed", true, false);
  // Next comes first because it was left in place while Type, S and JS were written after it.
  // Object 4 itself was changed, so the page's reference to it still holds.
  EXPECT_EQ(Compact(d.Dict(4)->Output()),
            "<</O<</Next 5 0 R/Type/Action/S/JavaScript/JS(new)>>/C<</Type/Action/S/JavaScript/JS(closed)>>>>");
  EXPECT_EQ(d.Tree().GetPageJavaScript("O"), u"new");
}

// Catalog 1, pages 2, page 3 whose Annots entry is AnnotsText, and further
// objects from 4 on.
void PageWithAnnots(TPageDoc& D, const std::string& AnnotsText, const std::vector<std::string>& More) {
  D.Add("<< /Type /Catalog /Pages 2 0 R >>");
  D.Add("<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
  // The text is spliced into the page dictionary as key and value. Other page entries can be given
  // the same way, as the LGIDict and VP tests do.
  D.Add(Cat("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] ", AnnotsText, " >>"));
  for (const auto& text : More) D.Add(text);
  D.Finish(1);
  D.Tree().SetPage(1);
}

// An object whose whole body is a reference, which qpdf rightly warns about.
bool HasBareReference(const std::vector<std::string>& Bodies) {
  static const std::regex bare(R"(\d+ 0 R)");
  // The whole body has to match: "5 0 R" counts, while "[5 0 R]" is an ordinary array.
  for (const auto& body : Bodies) {
    if (std::regex_match(body, bare)) return true;
  }
  return false;
}

// Annots values of another kind give way to a new array holding only the new
// link; a reference to an array is followed and extended.
TEST(AnnotationList, OtherKindsAreReplacedAndReferencesFollowed) {
  struct TCase {
    const char* Annots;
    std::vector<std::string> More;
    int32_t Count;          // entries after adding one link
    bool ArrayStaysObject;  // object 4 is still the list
  } cases[] = {
      {"/Annots << /A 1 >>", {}, 1, false},
      {"/Annots 12", {}, 1, false},
      {"/Annots 4 0 R", {"5 0 R", "4 0 R"}, 1, false},  // a cycle of references
      {"/Annots 4 0 R", {"[5 0 R]", "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>"}, 2, true},
      {"/Annots 9 0 R", {}, 1, false},  // a reference to nothing
  };
  for (const auto& c : cases) {
    TPageDoc d;
    PageWithAnnots(d, c.Annots, c.More);
    d.Tree().AddLinkToWeb(0, 100, 10, 10, "https://example.com", 0);
    EXPECT_EQ(d.Tree().Annots().Count(), c.Count) << c.Annots;
    auto* annots = FollowedValue<TPDFArray>(d.Dict(3), "Annots");
    ASSERT_TRUE(annots) << c.Annots;
    EXPECT_EQ(annots->Count(), c.Count);
    // Compares object identity: the array found through the page must be object 4 itself when the
    // list was extended, and something else when it was replaced.
    EXPECT_EQ(annots == d.Obj(4), c.ArrayStaysObject) << c.Annots;
    EXPECT_EQ(d.Tree().Annots().List(), annots);
    // The rows with a body that is only a reference skip the qpdf check, since its warning there
    // concerns the input and not our change.
    if (!HasBareReference(c.More)) {
      TTempDir dir;
      ExpectQpdfClean(d.Save(dir));
    }
  }
}

TEST(AnnotationList, DeleteAnnotationRefusesOutOfRangeAndDropsTheLastEntrysKey) {
  TPageDoc d;
  d.Blank();
  TPDFPageTree& t = d.Tree();
  EXPECT_FALSE(t.DeleteAnnotation(0));  // no list
  for (int i = 0; i < 3; ++i) t.AddLinkToWeb(0, 100, 10, 10, Cat("https://example.com/", std::to_string(i)), 0);
  // The written list is kept so that the refused calls can be shown to have changed nothing.
  const std::string before = WrittenValue(t.ThisPage(), "Annots");
  EXPECT_FALSE(t.DeleteAnnotation(5));
  EXPECT_FALSE(t.DeleteAnnotation(-1));
  EXPECT_EQ(WrittenValue(t.ThisPage(), "Annots"), before);
  const TPDFIndRef* third = t.Annots().Ref(2);
  ASSERT_TRUE(third);
  // The number is noted before the deletions, because the third entry moves from index 2 to index
  // 0 as the others go.
  const int32_t thirdNum = third->ObjNum;
  EXPECT_TRUE(t.DeleteAnnotation(1));
  EXPECT_TRUE(t.DeleteAnnotation(0));
  ASSERT_EQ(t.Annots().Count(), 1);
  EXPECT_EQ(t.Annots().Ref(0)->ObjNum, thirdNum);
  EXPECT_TRUE(t.DeleteAnnotation(0));
  // Removing the last entry takes the Annots key off the page instead of leaving an empty array.
  EXPECT_EQ(t.ThisPage()->FindValueByKeyName("Annots"), nullptr);
  EXPECT_EQ(t.Annots().Count(), 0);
  EXPECT_NE(d.Doc.FindObj(thirdNum), nullptr);  // the annotation object stays
}

TEST(AnnotationList, CheckPageAnnotsRemovesWhatIsNoAnnotation) {
  TPageDoc d;
  // An entry is dropped when it leads to a dictionary that is no annotation or has no usable Rect.
  // The plain number 12, the string in object 8 and the reference to the absent object 99 lead to
  // no dictionary and stay.
  PageWithAnnots(d, "/Annots [4 0 R 5 0 R 6 0 R 7 0 R 12 8 0 R 99 0 R 9 0 R]",
                 {
                     "<< /Type /Page >>",                                 // 4: removed
                     "<< /Subtype /Text >>",                              // 5: untyped without Rect: removed
                     "<< /Subtype /Widget /FT /Tx /Rect [0 0 10 10] >>",  // 6: kept
                     "<< /Type /Annot /Subtype /Link /Rect 10 0 R >>",    // 7: Rect followed: kept
                     "(not a dictionary)",                                // 8: kept
                     "<< /Type /Annot /Subtype /Link /Rect (x) >>",       // 9: removed
                     "[0 0 5 5]",                                         // 10
                 });
  // The answer is false although the list has been put in order, so it must not be read as
  // "nothing was changed".
  EXPECT_FALSE(d.Tree().CheckPageAnnots());
  // Objects 4, 5 and 9 are gone and the rest keeps its order. Object 6 stays without a Type, and
  // the Rect of object 7 counts although it is a reference to object 10.
  EXPECT_EQ(WrittenValue(d.Dict(3), "Annots"), "[6 0 R 7 0 R 12 8 0 R 99 0 R]");
}

// A field given by reference 4 0 R whose source dictionary has kids 5 and 6.
struct TTestField {
  // Fills in by hand the two members of the field that this test needs, its reference and its
  // source dictionary, without loading a form. Object 4 must exist already.
  explicit TTestField(TPageDoc& D) {
    Ref = D.Doc.Structure()->NewIndirectRef(4, 0);
    Field.IndRef = Ref;
    Field.FSourceDict = D.Dict(4);
  }
  TPDFIndRef* Ref;
  TPDFField Field;
};

TEST(AnnotationList, FieldsAreUsedOnceAndReleasedWithTheirKids) {
  TPageDoc d;
  // Annots starts as a number, so the first use of the field has to replace it with an array.
  // Among the kids, 9 is not a reference and must be passed over.
  PageWithAnnots(d, "/Annots 7",
                 {"<< /FT /Btn /T (r) /Kids [5 0 R 6 0 R 9] >>", "<< /Parent 4 0 R >>", "<< /Parent 4 0 R >>",
                  "<< /Type /Page /Annots [5 0 R 6 0 R 4 0 R 5 0 R] >>"});
  TTestField field(d);
  TPDFPageTree& t = d.Tree();
  t.UseField(field.Field);
  // The second use must find the reference in the list and add no copy.
  t.UseField(field.Field);
  EXPECT_EQ(WrittenValue(d.Dict(3), "Annots"), "[4 0 R]");
  t.AddLinkToWeb(0, 10, 1, 1, "a", 0);
  auto* annots = FollowedValue<TPDFArray>(d.Dict(3), "Annots");
  // Puts one of the field's kids on the page by hand, so that the release has to remove both the
  // field and a kid but not the link between them.
  annots->Add(d.Doc.Structure()->NewIndirectRef(6, 0));
  t.ReleaseField(field.Field);
  ASSERT_EQ(annots->Count(), 1);
  // Seven objects existed before the link was added, so the link is object 8.
  EXPECT_EQ(annots->GetItem(0)->Output(), "8 0 R");
  // Another page: the first copy of each reference goes.
  t.ReleaseFieldFromPage(field.Field, d.Doc.Structure()->NewIndirectRef(7, 0));
  // The list was 5, 6, 4, 5. One copy each of 4, 5 and 6 is taken out, which leaves the second 5.
  EXPECT_EQ(WrittenValue(d.Dict(7), "Annots"), "[5 0 R]");
  // A null page and a reference to an object that does not exist have to be accepted without harm.
  t.ReleaseFieldFromPage(field.Field, nullptr);
  t.ReleaseFieldFromPage(field.Field, d.Doc.Structure()->NewIndirectRef(42, 0));
}

// The written dictionary without its modification date, and whether it had one.
std::string WithoutDate(std::string Text, bool& Dated) {
  // Matches the M entry with its 14 digits and an optional time zone, either Z or an offset such
  // as +02'00'. Cutting it out makes the rest comparable from run to run.
  static const std::regex date(R"(/M\(D:\d{14}(Z|[+-]\d\d'\d\d')?\))");
  Dated = std::regex_search(Text, date);
  return std::regex_replace(Text, date, "");
}

TEST(Notes, IconsSizesDatesAndPopups) {
  struct TCase {
    int32_t AnnotType;
    bool Dated;
    const char* Note;  // without M and Popup
  } cases[] = {
      {4, true, "<</Type/Annot/Subtype/Text/Name/Key/Rect[100 684 126 700]"},
      {104, false, "<</Type/Annot/Subtype/Text/Name/Key/Rect[100 684 126 700]"},
      {9, true, "<</Type/Annot/Subtype/Text/Name/Note/Rect[100 676 120 700]"},
      {-1, true, "<</Type/Annot/Subtype/Text/Name/Note/Rect[100 676 120 700]"},
      {3, true, "<</Type/Annot/Subtype/Text/Name/Insert/Rect[100 686 114 700]"},
      {106, false, "<</Type/Annot/Subtype/Text/Name/Paragraph/Rect[100 676 122 700]"},
      {107, false, "<</Type/Annot/Subtype/Text/Name/Note/Rect[100 676 120 700]"},
  };
  for (const auto& c : cases) {
    TPageDoc d;
    d.Blank();
    TPDFPageTree& t = d.Tree();
    t.AddNoteAnnotation(100, 700, c.AnnotType, 200, 650, 150, 100, u"Ann", u"Look", 1, 0.5, 0, true);
    // One call adds two annotations, the note and its popup window.
    ASSERT_EQ(t.Annots().Count(), 2) << c.AnnotType;
    bool dated = false;
    const std::string note = WithoutDate(AnnotText(t, 0), dated);
    // Note and popup refer to each other, by Popup one way and Parent the other, so the numbers
    // are read from the list and built into the expected texts.
    const int32_t popupNum = t.Annots().Ref(1)->ObjNum;
    EXPECT_EQ(dated, c.Dated) << c.AnnotType;
    EXPECT_EQ(note, Cat(c.Note, "/C[1 0.5 0]/T(Ann)/Contents(Look)/F 28/Popup ", std::to_string(popupNum), " 0 R>>"))
        << c.AnnotType;
    // The popup has its own position and size: top 650 and height 100 give a lower edge of 550.
    // The Open entry comes from the last argument of the call.
    EXPECT_EQ(AnnotText(t, 1), Cat("<</Type/Annot/Subtype/Popup/Parent ", std::to_string(t.Annots().Ref(0)->ObjNum),
                                   " 0 R/Rect[200 550 350 650]/F 25/Open true>>"));
  }
}

TEST(Stamps, NamesRectanglesAndOutOfRangeTypes) {
  // The names run from type 0 to type 13. Values on either side, such as 14 and -3, become
  // Approved.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "Approved"}, {12, "Draft"}, {13, "ForPublicRelease"}, {14, "Approved"}, {-3, "Approved"}};
  for (const auto& [type, name] : cases) {
    TPageDoc d;
    d.Blank();
    EXPECT_TRUE(d.Tree().AddStampAnnotation(50, 500, 200, 60, type, u"T", u"C", 1, 0, 0, 77));
    // The stamp's Rect is written with the top before the bottom: 500 - 60 = 440. The value 77
    // passed last leaves no mark in the dictionary.
    EXPECT_EQ(AnnotText(d.Tree(), 0),
              Cat("<</Type/Annot/Subtype/Stamp/Name/", name, "/Rect[50 500 250 440]/C[1 0 0]/T(T)/Contents(C)/F 4>>"));
  }
  // A tree without a document has no page, so the call must report failure instead of reaching for
  // one.
  TPDFPageTree tree(nullptr);
  EXPECT_FALSE(tree.AddStampAnnotation(0, 0, 1, 1, 0, u"", u"", 0, 0, 0, 0));  // no page
}

TEST(Markup, SubtypesRectanglesAndQuadPoints) {
  // The types count from 1. An unknown type such as 5 still adds the annotation, but without a
  // Subtype.
  const std::pair<int32_t, const char*> cases[] = {{1, "/Subtype/Highlight"},
                                                   {2, "/Subtype/Underline"},
                                                   {3, "/Subtype/Squiggly"},
                                                   {4, "/Subtype/StrikeOut"},
                                                   {5, ""}};
  for (const auto& [type, subtype] : cases) {
    TPageDoc d;
    d.Blank();
    d.Tree().AddTextMarkupAnnotation(50, 600, 200, 12, type);
    // Here the Rect has the bottom first: 600 - 12 = 588. The quad points run top left, top right,
    // bottom left, bottom right, an order that viewers depend on.
    EXPECT_EQ(AnnotText(d.Tree(), 0),
              Cat("<</Type/Annot", subtype,
                  "/Rect[50 588 250 600]/QuadPoints[50 600 250 600 50 588 250 588]/C[1 1 0.22]/Border[0 0 1]"
                  "/CA 0.8>>"));
  }
}

// A file specification as the attachment gets it (made here, the way the
// document's embedded files are).
TPDFIndRef* TestFileSpec(TPageDoc& D, const std::string& Name, const std::string& Bytes) {
  // The stream is added first because the specification needs its object number.
  const int32_t data = D.AddStream("<< /Type /EmbeddedFile >>", Bytes);
  return D.Doc.Structure()->NewIndirectRef(
      D.Add(Cat("<< /Type /Filespec /F (", Name, ") /UF (", Name, ") /EF << /F ", std::to_string(data), " 0 R >> >>")),
      0);
}

TEST(FileAttachments, IconsOpacityAndAppearances) {
  struct TCase {
    // A null Drawing means that the annotation has no appearance and its text is compared whole.
    // An empty Drawing means that there is an appearance with nothing in it.
    int32_t IconType;
    int32_t Transparency;
    const char* Entries;  // after Rect, FS, Contents and T; "AP" stands for an appearance
    const char* Drawing;  // the appearance's text after the graphics state, "" for an empty one
  } cases[] = {
      {0, 0, "/CA 1", nullptr},
      {3, 10, "/CA 0.9/Name/Graph", nullptr},
      {4, 25, "/CA 0.75/Name/Paperclip", nullptr},
      {5, 100, "/CA 0/Name/Tag", nullptr},
      {1, 25, "AP", "10 0 0 10 0 0 cm BI /W 28 /H 28 /CS /RGB /BPC 8 /F [ /AHx /Fl ] ID "},
      {6, 33, "AP", "1 1 1 rg 0 0 10 10 re f Q"},
      {2, 25, "AP", ""},
  };
  for (const auto& c : cases) {
    TPageDoc d;
    d.Blank();
    TPDFIndRef* spec = TestFileSpec(d, "a.txt", "hello");
    d.Tree().AddLinkToEmbeddedFile(10, 700, 20, 30, spec, u"Title", u"About", c.IconType, c.Transparency);
    const std::string head = Cat("<</Type/Annot/Subtype/FileAttachment/Rect[10 700 30 670]/FS ", spec->Output(),
                                 "/Contents(About)/T(Title)");
    const std::string text = AnnotText(d.Tree(), 0);
    if (!c.Drawing) {
      EXPECT_EQ(text, Cat(head, c.Entries, ">>")) << c.IconType;
      continue;
    }
    auto* ap = FollowedValue<TPDFDictionary>(d.Tree().Annots().Annot(0), "AP");
    auto* form = ap ? dynamic_cast<TPDFStream*>(FollowRef(ap->FindValueByKeyName("N"))) : nullptr;
    ASSERT_TRUE(form) << c.IconType;
    EXPECT_EQ(text, Cat(head, "/AP<</N ", WrittenValue(ap, "N"), ">>>>"));
    const std::string decoded = form->GetDecodedStream();
    // The rows that get this far have a transparency of 25 or 33, so these two texts are enough.
    const std::string opacity = c.Transparency == 33 ? "0.67" : "0.75";
    auto* states =
        FollowedValue<TPDFDictionary>(FollowedValue<TPDFDictionary>(form->Dictionary(), "Resources"), "ExtGState");
    // The opacity sits in a graphics state of the form's resources, and there must be just that
    // one.
    ASSERT_TRUE(states && states->Count() == 1) << c.IconType;
    // The last eight digits of the name are not known beforehand. The name is read here and then
    // looked for in the drawing, which has to use the same one.
    const std::string gsName = states->GetEntry(0).Key->Name();
    EXPECT_TRUE(std::regex_match(gsName, std::regex("TarnwickGS[0-9a-f]{8}"))) << gsName;
    EXPECT_EQ(Compact(FollowRef(states->GetEntry(0).Value)->Output()),
              Cat("<</Type/ExtGState/SMask/None/ca ", opacity, "/CA ", opacity, ">>"));
    EXPECT_EQ(WrittenValue(form->Dictionary(), "Subtype"), "/Form");
    EXPECT_EQ(WrittenValue(form->Dictionary(), "BBox"), "[0 0 10 10]");
    if (*c.Drawing) {
      EXPECT_EQ(WrittenValue(form->Dictionary(), "Filter"), "/FlateDecode");
      // Searching backwards from position 0 can match at the start alone, so this tests a prefix.
      // What follows the prefix may differ.
      EXPECT_EQ(decoded.rfind(Cat("q /", gsName, " gs ", c.Drawing), 0), 0u) << decoded.substr(0, 80);
    } else {
      // No data under a FlateDecode filter: the empty form is unfiltered.
      EXPECT_EQ(form->Stream(), "");
      EXPECT_EQ(WrittenValue(form->Dictionary(), "Filter"), "");
    }
    if (c.IconType == 1) {
      // 28 x 28 RGB pixels, compressed and written in hexadecimal.
      const size_t id = decoded.find(" ID ") + 4, end = decoded.find("> EI Q");
      ASSERT_NE(end, std::string::npos);
      // The filters are undone in the order the inline image names them, hexadecimal first and
      // then Flate. The cut ends before ">", the end mark of the hexadecimal data.
      const std::string pixels = FlateDecompressString(folio::test::BytesOfHex(decoded.substr(id, end - id)));
      EXPECT_EQ(pixels.size(), 28u * 28u * 3u);
    }
  }
}

TEST(RichMedia, SvgFlashAndU3DDictionaries) {
  TPageDoc d;
  d.Blank();
  TPDFPageTree& t = d.Tree();
  folio::TMemoryStream svg("skipped<svg/>");
  // The first seven bytes are the word "skipped", and they must not turn up in the stored stream.
  svg.SetPosition(7);  // from the current position on
  t.AddSVGAnnotation(10, 700, 100, 50, svg, "caf\xE9 \x80\x81.svg", 0);
  folio::TMemoryStream swf("FWS-data");
  t.AddSWFAnnotation(10, 600, 100, 50, swf, u"Movie", "movie.swf", 2);
  // The explicit length keeps the zero byte in the middle and the text behind it.
  folio::TMemoryStream u3d(std::string("U3D\0model", 9));
  t.AddU3DAnnotation(10, 500, 100, 50, u3d, "model.u3d", 1);
  ASSERT_EQ(t.Annots().Count(), 3);
  TPDFDictionary* svgAnnot = t.Annots().Annot(0);
  // T and TU in PDFDocEncoding (e acute stays E9, the euro sign becomes A0,
  // the unassigned 81 a question mark); StartResource keeps the bytes.
  EXPECT_EQ(svgAnnot->StringValue("T"), "caf\xE9 \xA0?.svg");
  EXPECT_EQ(svgAnnot->StringValue("TU"), "caf\xE9 \xA0?.svg");
  EXPECT_EQ(svgAnnot->StringValue("StartResource"), "caf\xE9 \x80\x81.svg");
  // A Names array holds pairs of name and value, so the file specification is item 1.
  auto* names = FollowedValue<TPDFArray>(FollowedValue<TPDFDictionary>(svgAnnot, "Resources"), "Names");
  ASSERT_TRUE(names && names->Count() == 2);
  auto* spec = dynamic_cast<TPDFDictionary*>(FollowRef(names->GetItem(1)));
  ASSERT_TRUE(spec);
  auto* svgData =
      dynamic_cast<TPDFStream*>(FollowRef(FollowedValue<TPDFDictionary>(spec, "EF")->FindValueByKeyName("F")));
  ASSERT_TRUE(svgData);
  EXPECT_EQ(svgData->GetDecodedStream(), "<svg/>");
  // A slash would end a PDF name, so the one in the media type is written as #2F.
  EXPECT_EQ(WrittenValue(svgData->Dictionary(), "Subtype"), "/image#2Fsvg+xml");
  const std::string svgText = Compact(svgAnnot->Output());
  EXPECT_EQ(svgText.substr(svgText.find("/F 4")),
            Cat("/F 4/H/P/FT/Btn/Ff 65536/AP<</N ", WrittenValue(FollowedValue<TPDFDictionary>(svgAnnot, "AP"), "N"),
                ">>>>"));

  TPDFDictionary* screen = t.Annots().Annot(1);
  auto* action = FollowedValue<TPDFDictionary>(screen, "A");
  ASSERT_TRUE(action);
  // The action names the screen annotation it belongs to, so it has to carry the annotation's own
  // reference.
  EXPECT_EQ(WrittenValue(action, "AN"), t.Annots().Ref(1)->Output());
  // Option 2 puts the action under the trigger D as well. Both entries must be written alike.
  EXPECT_EQ(WrittenValue(FollowedValue<TPDFDictionary>(screen, "AA"), "D"), WrittenValue(screen, "A"));
  EXPECT_EQ(WrittenValue(screen, "P"), PageRefText(d, 1));
  // The data are reached from the action by R, the rendition, then C, its clip, then D, the file
  // specification, and at last EF and F.
  auto* clip = FollowedValue<TPDFDictionary>(FollowedValue<TPDFDictionary>(action, "R"), "C");
  ASSERT_TRUE(clip);
  auto* swfData = dynamic_cast<TPDFStream*>(FollowRef(
      FollowedValue<TPDFDictionary>(FollowedValue<TPDFDictionary>(clip, "D"), "EF")->FindValueByKeyName("F")));
  ASSERT_TRUE(swfData);
  EXPECT_EQ(swfData->GetDecodedStream(), "FWS-data");
  // Size is the number of bytes before compression; "FWS-data" has 8.
  EXPECT_EQ(WrittenValue(swfData->Dictionary(), "Params"), "<</Size 8>>");

  TPDFDictionary* model = t.Annots().Annot(2);
  EXPECT_EQ(WrittenValue(model, "3DA"), "<</A/PO/DIS/I>>");
  EXPECT_EQ(WrittenValue(model, "3DI"), "true");
  auto* u3dData = dynamic_cast<TPDFStream*>(FollowRef(model->FindValueByKeyName("3DD")));
  ASSERT_TRUE(u3dData);
  EXPECT_EQ(u3dData->GetDecodedStream(), std::string("U3D\0model", 9));
  auto* appearance =
      dynamic_cast<TPDFStream*>(FollowRef(FollowedValue<TPDFDictionary>(model, "AP")->FindValueByKeyName("N")));
  ASSERT_TRUE(appearance);
  const std::string appearanceDict = Compact(appearance->Dictionary()->Output());
  // The appearance box has the width and height of the annotation but starts at 0 0, not at its
  // place on the page.
  EXPECT_NE(appearanceDict.find("/Type/XObject/Subtype/Form/BBox[0 0 100 50]"), std::string::npos) << appearanceDict;
}

TEST(RichMedia, FlashTriggersFollowOptions) {
  // The option is a plain choice and not a set of bits: 7 contains both 1 and 2 and still gives
  // PV, as 0 does.
  const std::pair<int32_t, const char*> cases[] = {{1, "E"}, {2, "D"}, {0, "PV"}, {7, "PV"}};
  for (const auto& [options, key] : cases) {
    TPageDoc d;
    d.Blank();
    folio::TMemoryStream swf("x");
    d.Tree().AddSWFAnnotation(0, 100, 10, 10, swf, u"M", "m.swf", options);
    auto* triggers = FollowedValue<TPDFDictionary>(d.Tree().Annots().Annot(0), "AA");
    ASSERT_TRUE(triggers);
    EXPECT_EQ(triggers->Count(), 1);
    EXPECT_NE(triggers->FindValueByKeyName(key), nullptr) << options;
  }
}

TEST(PageExtras, GeospatialDictionariesGrowShrinkAndRefuseBadText) {
  TPageDoc d;
  d.Blank();
  TPDFPageTree& t = d.Tree();
  EXPECT_EQ(t.GetLGIDictCount(), 0);
  // An array and a name are valid PDF text but no dictionaries. They are refused, and the page
  // must not be left with an empty LGIDict entry.
  EXPECT_FALSE(t.AddLGIDict("[1 2]"));
  EXPECT_FALSE(t.AddLGIDict("/Name"));
  EXPECT_EQ(t.ThisPage()->FindValueByKeyName("LGIDict"), nullptr);
  EXPECT_TRUE(t.AddLGIDict("<< /Type /LGIDict /Version (2.1) >>"));
  EXPECT_TRUE(t.AddLGIDict("<< /Type /LGIDict /Version (2.2) >>"));
  EXPECT_EQ(t.GetLGIDictCount(), 2);
  TTempDir dir;
  ExpectQpdfClean(d.Save(dir));
  // Both dictionaries are stored as objects of their own, and the list holds references to them.
  EXPECT_TRUE(std::regex_match(WrittenValue(t.ThisPage(), "LGIDict"), std::regex(R"(\[\d+ 0 R \d+ 0 R\])")));
  EXPECT_EQ(Compact(t.GetLGIDictContent(1)), "<</Type/LGIDict/Version(2.2)>>");
  EXPECT_EQ(t.GetLGIDictContent(2), "");
  EXPECT_FALSE(t.DeleteLGIDict(2));
  // After the first entry is deleted the second one moves to index 0, as the next check shows.
  EXPECT_TRUE(t.DeleteLGIDict(0));
  EXPECT_EQ(Compact(t.GetLGIDictContent(0)), "<</Type/LGIDict/Version(2.2)>>");
  EXPECT_TRUE(t.DeleteLGIDict(0));
  // When the last dictionary goes, the key goes with it.
  EXPECT_EQ(t.ThisPage()->FindValueByKeyName("LGIDict"), nullptr);
  EXPECT_EQ(t.GetLGIDictCount(), 0);
  EXPECT_FALSE(t.DeleteLGIDict(0));
}

TEST(PageExtras, GeospatialEntriesOfEveryKind) {
  struct TCase {
    const char* Entry;
    int32_t CountBefore;
    const char* Content0;  // before adding
    int32_t CountAfter;
  } cases[] = {
      {"/LGIDict << /Version (1) >>", 1, "<</Version(1)>>", 2},
      {"/LGIDict 4 0 R", 1, "<</A 1>>", 2},
      {"/LGIDict [<< /Version (1) >> 4 0 R 7]", 3, "<</Version(1)>>", 4},
      {"/LGIDict 12", 0, "", 1},
      {"/LGIDict (text)", 0, "", 1},
      {"/LGIDict 5 0 R", 0, "", 1},  // a reference to a reference
  };
  for (const auto& c : cases) {
    TPageDoc d;
    PageWithAnnots(d, c.Entry, {"<< /A 1 >>", "4 0 R"});
    TPDFPageTree& t = d.Tree();
    EXPECT_EQ(t.GetLGIDictCount(), c.CountBefore) << c.Entry;
    EXPECT_EQ(Compact(t.GetLGIDictContent(0)), c.Content0) << c.Entry;
    EXPECT_TRUE(t.AddLGIDict("<< /B 2 >>"));
    EXPECT_EQ(t.GetLGIDictCount(), c.CountAfter) << c.Entry;
    // The new dictionary is appended, so it is found at the last index whatever was there before.
    EXPECT_EQ(Compact(t.GetLGIDictContent(c.CountAfter - 1)), "<</B 2>>") << c.Entry;
    // Every dictionary in the list is now an indirect object.
    auto* list = FollowedValue<TPDFArray>(d.Dict(3), "LGIDict");
    ASSERT_TRUE(list);
    // GetItem gives the entry as stored, so a dictionary written directly into the list would make
    // the cast succeed. References and the number 7 both give null.
    for (int32_t i = 0; i < list->Count(); ++i) EXPECT_EQ(dynamic_cast<TPDFDictionary*>(list->GetItem(i)), nullptr);
  }
}

TEST(PageExtras, ViewportsAreReadDirectAndThroughReferences) {
  TPageDoc d;
  PageWithAnnots(d, "/VP [<< /Type /Viewport /Name (a) >> 4 0 R 5]", {"<< /Type /Viewport /Name (b) >>"});
  TPDFPageTree& t = d.Tree();
  // The count includes the 5, which is no dictionary. An index below the count can therefore still
  // give null, and callers have to check for it.
  EXPECT_EQ(t.GetViewPortCount(), 3);
  ASSERT_TRUE(t.GetViewPort(0));
  EXPECT_EQ(t.GetViewPort(0)->StringValue("Name"), "a");
  // The reference leads to object 4 itself and not to a copy.
  EXPECT_EQ(t.GetViewPort(1), d.Dict(4));
  EXPECT_EQ(t.GetViewPort(2), nullptr);
  EXPECT_EQ(t.GetViewPort(3), nullptr);
  EXPECT_EQ(t.GetViewPort(-1), nullptr);
}

// Without a page selected, or a way to number objects, nothing is added.
TEST(AnnotationList, NothingHappensWithoutAPageOrNumbering) {
  // The tree has no document behind it. The calls below have to return quietly with empty or false
  // answers.
  TPDFPageTree none(nullptr);
  folio::TMemoryStream data("x");
  none.AddLinkToWeb(0, 0, 1, 1, "a", 0);
  none.AddNoteAnnotation(0, 0, 0, 0, 0, 1, 1, u"", u"", 0, 0, 0, false);
  none.AddSVGAnnotation(0, 0, 1, 1, data, "a", 0);
  none.PageActionJavaScript("O", u"x", true, false);
  EXPECT_EQ(none.GetPageJavaScript("O"), u"");
  EXPECT_FALSE(none.DeleteAnnotation(0));
  EXPECT_FALSE(none.CheckPageAnnots());
  EXPECT_FALSE(none.AddLGIDict("<< >>"));
  EXPECT_EQ(none.Annots().Count(), 0);
}

// Data of the attached file and of the rich media, with every byte value.
std::string AllBytes(char First) {
  // The leading character tells the four data streams apart, so a mix-up between them would show.
  // The result is 257 bytes long.
  std::string bytes(1, First);
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// A number of 0 stands for a stream that was not found.
struct TEveryKind {
  int32_t Attachment = 0, Svg = 0, Swf = 0, U3D = 0;  // object numbers of the data streams
};

// Adds every kind of annotation and both page scripts to the current page.
TEveryKind AddEveryKind(TPDFDocument& Doc) {
  // The order of the calls matters: ExpectToolsReadEveryKind compares the subtypes in this order,
  // and the lookup at the end counts back from the last annotation. The calls add 17 annotations
  // in all, as the note brings its popup and the page scripts add none.
  TPDFPageTree& t = *Doc.PageTree();
  TPDFStructure* s = Doc.Structure();
  t.AddLinkToWeb(20, 280, 100, 12, "https://example.com/web", 1);
  t.AddLinkToPage(20, 260, 100, 12, 1, 200, 0);
  t.AddLinkToJavaScript(20, 240, 100, 12, u"app.alert('link \u4e2d');", 0, false, true);
  t.AddLinkToFile(20, 220, 100, 12, u"other.pdf", 2, 100, true, 0);
  t.AddLinkToLocalFile(20, 200, 100, 12, u"notes.txt", 2);
  t.AddLinkToDestination(20, 180, 100, 12, dynamic_cast<TPDFArray*>(s->Decode("[0 /Fit]")), 0);
  t.PageActionJavaScript("O", u"app.alert('opened');", true, false);
  t.PageActionJavaScript("C", u"app.alert('closed');", false, false);
  t.AddNoteAnnotation(150, 280, 2, 160, 200, 100, 60, u"Me", u"A note", 1, 1, 0, false);
  t.AddStampAnnotation(150, 180, 100, 40, 12, u"Me", u"Draft", 1, 0, 0, 0);
  t.AddTextMarkupAnnotation(20, 150, 100, 10, 1);
  TEveryKind kinds;
  const std::string attached = AllBytes('A');
  TPDFStream* data = s->NewStream(attached, true);
  data->Dictionary()->Add("Type", s->NewName("EmbeddedFile"));
  // The stream gets its object number here, before the specification refers to it.
  TPDFIndRef* dataRef = NewIndirectObject(data);
  kinds.Attachment = dataRef->ObjNum;
  TPDFDictionary* spec = s->NewDictionary();
  spec->Add("Type", s->NewName("Filespec"));
  spec->Add("F", s->NewString("attached.bin"));
  spec->Add("UF", s->NewTextString(u"attached.bin"));
  TPDFDictionary* ef = s->NewDictionary();
  ef->Add("F", dataRef);
  spec->Add("EF", ef);
  // This call makes the specification an object of its own, and the three after it refer to that
  // object. Four icons thus share one stored file.
  t.AddLinkToEmbeddedFile(20, 130, 10, 10, NewIndirectObject(spec), u"Attached", u"Bytes", 1, 25);
  t.AddLinkToEmbeddedFile(40, 130, 10, 10, NewRefTo(spec), u"Attached", u"Bytes", 4, 25);
  t.AddLinkToEmbeddedFile(60, 130, 10, 10, NewRefTo(spec), u"Attached", u"Bytes", 6, 50);
  t.AddLinkToEmbeddedFile(80, 130, 10, 10, NewRefTo(spec), u"Attached", u"Bytes", 2, 0);
  folio::TMemoryStream svg(AllBytes('S'));
  t.AddSVGAnnotation(20, 110, 50, 50, svg, "picture.svg", 0);
  folio::TMemoryStream swf(AllBytes('F'));
  t.AddSWFAnnotation(80, 110, 50, 50, swf, u"Movie", "movie.swf", 0);
  folio::TMemoryStream u3d(AllBytes('U'));
  t.AddU3DAnnotation(140, 110, 50, 50, u3d, "model.u3d", 1);
  // The data streams' numbers, found along the dictionaries.
  const int32_t last = t.Annots().Count() - 1;
  // Walks from a file specification through EF to F and stops at the reference, because its number
  // is wanted and not the stream. A path that breaks off gives 0.
  const auto embedded = [](TPDFObject* Spec) {
    auto* files = FollowedValue<TPDFDictionary>(dynamic_cast<TPDFDictionary*>(FollowRef(Spec)), "EF");
    auto* ref = files ? dynamic_cast<TPDFIndRef*>(files->FindValueByKeyName("F")) : nullptr;
    return ref ? ref->ObjNum : 0;
  };
  auto* names =
      FollowedValue<TPDFArray>(FollowedValue<TPDFDictionary>(t.Annots().Annot(last - 2), "Resources"), "Names");
  kinds.Svg = names ? embedded(names->GetItem(1)) : 0;
  auto* rendition = FollowedValue<TPDFDictionary>(FollowedValue<TPDFDictionary>(t.Annots().Annot(last - 1), "A"), "R");
  kinds.Swf = embedded(FollowedValue<TPDFDictionary>(FollowedValue<TPDFDictionary>(rendition, "C"), "D"));
  auto* model = dynamic_cast<TPDFIndRef*>(t.Annots().Annot(last)->FindValueByKeyName("3DD"));
  kinds.U3D = model ? model->ObjNum : 0;
  return kinds;
}

// The lines of a tool's output that match Pattern.
std::vector<std::string> MatchingLines(const std::string& Output, const std::string& Pattern) {
  std::vector<std::string> lines;
  const std::regex pattern(Pattern);
  std::istringstream in(Output);
  for (std::string line; std::getline(in, line);) {
    // The pattern may match anywhere in the line, so callers that need the whole line write ^ and
    // $ themselves.
    if (std::regex_search(line, pattern)) lines.push_back(line);
  }
  return lines;
}

// Reads the saved file with four independent tool sets and compares what they report with what
// AddEveryKind put in. EarlierAnnots is the number of links that stood on the page before.
void ExpectToolsReadEveryKind(const TTempDir& Dir, const std::string& Path, const TEveryKind& Kinds,
                              int32_t EarlierAnnots) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("pdfdetach");
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("mutool");
  ExpectQpdfClean(Path);
  const std::string q = ShellQuote(Path);
  // Each annotation as mutool reads it, in the order added.
  const auto shown = RunCommand(Cat("mutool show ", q, " 'pages/1/Annots/*'"), true);
  std::vector<std::string> subtypes;
  for (const auto& line : MatchingLines(shown.Output, R"(^\s*/Subtype /\w+)")) {
    // Skips the 10 characters of "/Subtype /" and keeps the bare name.
    subtypes.push_back(line.substr(line.find("/Subtype /") + 10));
  }
  // New annotations are appended, so the earlier links come first in the list.
  std::vector<std::string> expected(static_cast<size_t>(EarlierAnnots), "Link");
  for (const char* kind :
       {"Link", "Link", "Link", "Link", "Link", "Link", "Text", "Popup", "Stamp", "Highlight", "FileAttachment",
        "FileAttachment", "FileAttachment", "FileAttachment", "SVG", "Screen", "3D"}) {
    expected.push_back(kind);
  }
  EXPECT_EQ(subtypes, expected) << shown.Output;
  EXPECT_NE(shown.Output.find("/Rect [ 20 280 120 268 ]"), std::string::npos) << shown.Output;
  // This is the link to page 2 of another file, written as 1 because such destinations count from
  // 0.
  EXPECT_NE(shown.Output.find("/D [ 1 /XYZ 0 100 0 ]"), std::string::npos);
  EXPECT_NE(shown.Output.find("/QuadPoints [ 20 150 120 150 20 140 120 140 ]"), std::string::npos);
  EXPECT_NE(shown.Output.find("/Name /Draft"), std::string::npos);
  // Transparency 25 gives an opacity of 0.75, which mutool prints without the leading zero.
  EXPECT_NE(shown.Output.find("/CA .75"), std::string::npos) << shown.Output;
  // poppler: web links, scripts under their triggers, attachments.
  const auto urls = RunCommand(Cat("pdfinfo -url ", q));
  // The pattern ends in "web", so a link that was on the page before is not counted.
  EXPECT_EQ(MatchingLines(urls.Output, "https://example.com/web").size(), 1u) << urls.Output;
  const auto js = RunCommand(Cat("pdfinfo -js ", q)).Output;
  // pdfinfo prints UTF-8, in which U+4E2D is the three bytes E4 B8 AD.
  EXPECT_NE(js.find("app.alert('link \xE4\xB8\xAD');"), std::string::npos) << js;
  EXPECT_NE(js.find("app.alert('opened');"), std::string::npos) << js;
  EXPECT_NE(js.find("app.alert('closed');"), std::string::npos) << js;
  EXPECT_LT(js.find("app.alert('opened');"), js.find("app.alert('closed');"));
  const auto list = RunCommand(Cat("pdfdetach -list ", q));
  // The shared file is listed once for each of the four attachment annotations.
  EXPECT_EQ(MatchingLines(list.Output, R"(^\d+: attached\.bin$)").size(), 4u) << list.Output;
  const std::string saved = (Dir / "detached.bin").string();
  ASSERT_EQ(RunCommand(Cat("pdfdetach -save 1 -o ", ShellQuote(saved), " ", q)).ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(saved), AllBytes('A'));
  // The rich media streams byte-exact through qpdf.
  const std::pair<int32_t, char> media[] = {{Kinds.Svg, 'S'}, {Kinds.Swf, 'F'}, {Kinds.U3D, 'U'}};
  for (const auto& [num, first] : media) {
    // The option makes qpdf undo the stream filters, so its output must equal the bytes put in.
    const auto data = RunCommand(Cat("qpdf --show-object=", std::to_string(num), " --filtered-stream-data ", q));
    EXPECT_EQ(data.Output, AllBytes(first)) << num;
  }
  // Both renderers draw the page without complaint.
  const auto poppler = RunCommand(Cat("pdftoppm -r 20 -png ", q, " ", ShellQuote((Dir / "p").string())), true);
  EXPECT_EQ(poppler.ExitCode, 0);
  EXPECT_EQ(poppler.Output, "");
  // (Debian's MuPDF is built without colour management and says so.)
  const auto mupdf = RunCommand(Cat("mutool draw -q -r 20 -o ", ShellQuote((Dir / "m.png").string()), " ", q,
                                    " 2>&1 | grep -v 'ICC support is not available'"));
  // The exit code seen here would be that of grep, which reports 1 when it passes no line on. For
  // that reason only the output is checked: empty means that no other message came.
  EXPECT_EQ(mupdf.Output, "");
}

TEST(AnnotationOracles, EveryKindOnANewPage) {
  TTempDir dir;
  TPageDoc d;
  d.Blank();
  // The coordinates in AddEveryKind are made for a page 300 high, with the topmost item at 280.
  d.Tree().SetPageHeight(300);
  const TEveryKind kinds = AddEveryKind(d.Doc);
  ExpectToolsReadEveryKind(dir, d.Save(dir), kinds, 0);
}

// pikepdf writes the page's Annots as a reference to an array that holds a
// link already; the new annotations join that array.
TEST(AnnotationOracles, EveryKindOnAPageWhoseAnnotsIsAReference) {
  TTempDir dir;
  static constexpr const char* kScript = R"(import sys, pikepdf
from pikepdf import Name, Dictionary, Array
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(300, 300))
link = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=Array([0, 0, 10, 10]),
    A=Dictionary(S=Name.URI, URI=pikepdf.String("https://example.com/old"))))
pdf.pages[0].Annots = pdf.make_indirect(Array([link]))
pdf.pages[0].Contents = pdf.make_indirect(pikepdf.Stream(pdf, b"0 0 1 rg 0 0 5 5 re f"))
pdf.save(sys.argv[1])
)";
  const std::string source = (dir / "pike.pdf").string();
  folio::test::RunPython(dir, kScript, ShellQuote(source));
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(NativePathToWide(source), u""), TTWKLoadResult::lrOkay);
  doc.PageTree()->SetPage(1);
  // The raw entry must be a reference. If it were a direct array, the test would not cover the
  // case it is written for.
  auto* list = dynamic_cast<TPDFIndRef*>(doc.PageTree()->ThisPage()->FindValueByKeyName("Annots"));
  ASSERT_TRUE(list);
  const TEveryKind kinds = AddEveryKind(doc);
  // Still the same reference, to the grown array.
  EXPECT_EQ(doc.PageTree()->ThisPage()->FindValueByKeyName("Annots"), list);
  // The old link and the 17 new annotations make 18.
  EXPECT_EQ(dynamic_cast<TPDFArray*>(list->Obj())->Count(), 18);
  const std::string path = (dir / "out.pdf").string();
  ASSERT_TRUE(doc.SaveToFile(NativePathToWide(path)));
  // The 1 stands for the link that the script put on the page.
  ExpectToolsReadEveryKind(dir, path, kinds, 1);
}

}  // namespace
}  // namespace folio::pdf::test
