// Actions, destinations and scripts through the facade.
#include <string>

#include "pdf/core/PageTree.h"
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

class TarnwickActions : public FacadeTest {
protected:
  // An ID that resolves to no object gives an empty string, so a comparison with the expected text
  // fails instead of dereferencing null.
  std::string ObjectText(TTarnwickID ID) {
    const TPDFObject* object = Pdf.PDFObjectForID(ID);
    return object ? OneLine(object->Output()) : std::string();
  }
  std::string Catalog() { return OneLine(Pdf.SelectedDoc().RootDict()->Output()); }
  // Looks the entry up again on every call, so it shows the state after the last setter. A catalog
  // without the entry gives an empty string, which the removal check relies on.
  std::string OpenAction() {
    const TPDFObject* action = Pdf.SelectedDoc().RootDict()->FindValueByKeyName("OpenAction", true);
    return action ? OneLine(action->Output()) : std::string();
  }
  // The reference text of page Page.
  std::string PageRef(int32_t Page) {
    // Pages count from 1, and the page must exist because the result is dereferenced unchecked.
    const TPDFIndRef* ref = Pdf.Tree().GetPageRef(Page);
    return std::to_string(ref->ObjNum) + " " + std::to_string(ref->GenNum) + " R";
  }
};

TEST_F(TarnwickActions, OpenActionDestinations) {
  ASSERT_EQ(Pdf.NewPages(2), 3);
  // The zoom is a percentage: 150 is written as 1.5 and, below, 3000 as 30. A zoom of -1 writes
  // /Fit instead of a position.
  EXPECT_EQ(Pdf.SetOpenActionDestination(2, 150), 1);
  EXPECT_NE(OpenAction().find("/D [" + PageRef(2) + " /XYZ 0 792 1.5]"), std::string::npos) << OpenAction();
  EXPECT_EQ(Pdf.SelectedPage(), 2);
  EXPECT_EQ(Pdf.GetDestPage(Pdf.GetOpenActionDestination()), 2);
  EXPECT_EQ(Pdf.SetOpenActionDestination(2, -1), 1);
  EXPECT_NE(OpenAction().find("/D [" + PageRef(2) + " /Fit]"), std::string::npos) << OpenAction();
  EXPECT_EQ(Pdf.SetOpenActionDestination(1, 3000), 1);
  EXPECT_NE(OpenAction().find("/XYZ 0 792 30]"), std::string::npos) << OpenAction();
  const std::string before = OpenAction();
  // Page 9 of three, a zoom of -3 and destination type 9 are each refused. The comparison with the
  // earlier text shows that a refused call leaves the existing action alone.
  EXPECT_EQ(Pdf.SetOpenActionDestination(9, 100), 0);
  EXPECT_EQ(Pdf.SetOpenActionDestination(1, -3), 0);
  EXPECT_EQ(Pdf.SetOpenActionDestinationFull(3, 0, 9, 0, 0, 0, 0), 0);
  EXPECT_EQ(OpenAction(), before);
  // Type 3 writes /FitH, which keeps just the top coordinate, 500, of the values passed.
  EXPECT_EQ(Pdf.SetOpenActionDestinationFull(3, 0, 3, 0, 500, 0, 0), 1);
  EXPECT_NE(OpenAction().find("/FitH 500]"), std::string::npos) << OpenAction();
  EXPECT_EQ(Pdf.SetOpenActionMenu(u"FullScreen"), 1);
  EXPECT_NE(OpenAction().find("/N /FullScreen"), std::string::npos) << OpenAction();
  // The menu action has replaced the destination, so there is none left to return.
  EXPECT_EQ(Pdf.GetOpenActionDestination(), 0);
  EXPECT_EQ(Pdf.RemoveOpenAction(), 1);
  EXPECT_EQ(OpenAction(), "");
}

TEST_F(TarnwickActions, ScriptsByStorageMode) {
  // Mode 5 is accepted but ends up as string storage, so the next script is written inside the
  // action, its parentheses escaped with backslashes.
  EXPECT_EQ(Pdf.SetJavaScriptMode(5), 1);
  EXPECT_EQ(Pdf.SelectedDoc().FJavaScriptMode, TPDFStorageMode::smString);
  EXPECT_EQ(Pdf.SetOpenActionJavaScript(u"a();"), 1);
  EXPECT_NE(OpenAction().find("/JS (a\\(\\);)"), std::string::npos) << OpenAction();
  EXPECT_EQ(Pdf.SetJavaScriptMode(1), 1);
  EXPECT_EQ(Pdf.SetOpenActionJavaScript(u"b();"), 1);
  // In mode 1 the action holds a reference to the script instead of its text, and the getter must
  // follow it to return the source.
  EXPECT_NE(OpenAction().find("/JS "), std::string::npos);
  EXPECT_NE(OpenAction().find(" 0 R"), std::string::npos) << OpenAction();
  EXPECT_EQ(Pdf.GetOpenActionJavaScript(), u"b();");
  EXPECT_EQ(Pdf.SetJavaScriptMode(2), 1);
  // A refused event name must not leave an empty /AA dictionary in the catalog.
  EXPECT_EQ(Pdf.DocJavaScriptAction(u"WX", u"x();"), 0);
  EXPECT_EQ(Catalog().find("/AA"), std::string::npos);
  // Setting the same event twice succeeds both times, and the later script replaces the earlier
  // one.
  EXPECT_EQ(Pdf.DocJavaScriptAction(u"WS", u"first();"), 1);
  EXPECT_EQ(Pdf.DocJavaScriptAction(u"WS", u"second();"), 1);
  EXPECT_EQ(Pdf.GetDocJavaScript(u"WS"), u"second();");
  EXPECT_EQ(Pdf.PageJavaScriptAction(u"X", u"p();"), 0);
  EXPECT_EQ(Pdf.PageJavaScriptAction(u"O", u"opened();"), 1);
  EXPECT_EQ(Pdf.GetPageJavaScript(u"O"), u"opened();");
  EXPECT_EQ(Pdf.AddGlobalJavaScript(u"", u"x();"), 0);
  EXPECT_EQ(Pdf.AddGlobalJavaScript(u"one", u"var one = 1;"), 1);
  EXPECT_EQ(Pdf.AddGlobalJavaScript(u"two", u"var two = 2;"), 1);
  EXPECT_EQ(Pdf.GlobalJavaScriptCount(), 2);
  // Package names are numbered from 1; a number past the end gives an empty name, not an error.
  EXPECT_EQ(Pdf.GlobalJavaScriptPackageName(2), u"two");
  EXPECT_EQ(Pdf.GlobalJavaScriptPackageName(3), u"");
  EXPECT_EQ(Pdf.GetGlobalJavaScript(u"one"), u"var one = 1;");
  EXPECT_EQ(Pdf.RemoveGlobalJavaScript(u"one"), 1);
  // The name went with the first removal, so a second one finds nothing and returns 0.
  EXPECT_EQ(Pdf.RemoveGlobalJavaScript(u"one"), 0);
  EXPECT_EQ(Pdf.RemoveGlobalJavaScript(u""), 0);
  EXPECT_EQ(Pdf.GlobalJavaScriptCount(), 1);
  EXPECT_EQ(Pdf.SetPageActionMenu(u"NextPage"), 1);
  SaveChecked();
}

TEST_F(TarnwickActions, DestinationsAndTheirValues) {
  const TTarnwickID dest = Pdf.NewDestination(1, 100, 1, 10, 20, 0, 0);
  ASSERT_NE(dest, 0);
  EXPECT_EQ(ObjectText(dest), "[" + PageRef(1) + " /XYZ 10 20 1]");
  EXPECT_EQ(Pdf.GetDestType(dest), 1);
  // Value 5 is the zoom, given back as a percentage: the 1 stored in the array reads as 100.
  EXPECT_EQ(Pdf.GetDestValue(dest, 5), 100);
  EXPECT_EQ(Pdf.GetDestValue(dest, 2), 20);
  // An /XYZ destination has no value 3 to set, so the call is refused, while value 1, the left
  // position, can change.
  EXPECT_EQ(Pdf.SetDestValue(dest, 3, 7), 0);
  EXPECT_EQ(Pdf.SetDestValue(dest, 1, 15), 1);
  EXPECT_EQ(Pdf.GetDestValue(dest, 1), 15);
  EXPECT_EQ(Pdf.NewDestination(1, 100, 9, 0, 0, 0, 0), 0);
  EXPECT_EQ(Pdf.NewDestination(2, 100, 1, 0, 0, 0, 0), 0);
  // In millimetres from the top left, values come back as given.
  ASSERT_EQ(Pdf.SetMeasurementUnits(1), 1);
  ASSERT_EQ(Pdf.SetOrigin(1), 1);
  const TTarnwickID fitR = Pdf.NewDestination(1, 0, 5, 10, 20, 110, 120);
  // The values are converted to page units and back, hence a tolerance instead of equality. Values
  // 3 and 4 swap the last two arguments: 110 and 120 were passed, but value 3 is 120 and value 4
  // is 110.
  EXPECT_NEAR(Pdf.GetDestValue(fitR, 1), 10, 1e-9);
  EXPECT_NEAR(Pdf.GetDestValue(fitR, 2), 20, 1e-9);
  EXPECT_NEAR(Pdf.GetDestValue(fitR, 3), 120, 1e-9);
  EXPECT_NEAR(Pdf.GetDestValue(fitR, 4), 110, 1e-9);
  // The destination is rewritten in place, so the same ID now shows /Fit.
  EXPECT_EQ(Pdf.SetDestProperties(fitR, 0, 2, 0, 0, 0, 0), 1);
  EXPECT_EQ(ObjectText(fitR), "[" + PageRef(1) + " /Fit]");
  // A zoom of 6401 is refused even for type 2, which writes no zoom.
  EXPECT_EQ(Pdf.SetDestProperties(fitR, 6401, 2, 0, 0, 0, 0), 0);

  EXPECT_EQ(Pdf.NewNamedDestination(u"Chapter1", dest), 1);
  // Here 0 does not mean that nothing happened: the name was taken, and it now leads to fitR, as
  // the next check shows.
  EXPECT_EQ(Pdf.NewNamedDestination(u"Chapter1", fitR), 0);
  EXPECT_EQ(ObjectText(Pdf.GetNamedDestination(u"Chapter1")), ObjectText(fitR));
  EXPECT_EQ(Pdf.GetNamedDestination(u"none"), 0);
  EXPECT_EQ(Pdf.NewNamedDestination(u"x", Pdf.SelectedDocument()), 0);
  const std::string path = SaveChecked().string();
  const std::string dests = RunOk("pdfinfo -dests " + ShellQuote(path));
  EXPECT_NE(dests.find("Chapter1"), std::string::npos) << dests;
}

TEST_F(TarnwickActions, PagesOfDestinations) {
  // [4 /Fit]: page 5, a number while the document has three pages.
  ASSERT_EQ(Pdf.NewPages(2), 3);
  TPDFStructure& s = *Pdf.SelectedDoc().Structure();
  // A page given as a number counts from 0, so 4 means page 5.
  TPDFArray* dest = s.NewArray({s.NewNumeric(4), s.NewName("Fit")});
  const TTarnwickID id = Pdf.IDForPDFObject(dest);
  EXPECT_EQ(Pdf.GetDestPage(id), 5);
  EXPECT_EQ(ObjectText(id), "[4 /Fit]");
  ASSERT_EQ(Pdf.NewPages(2), 5);
  EXPECT_EQ(Pdf.GetDestPage(id), 5);
  // Asking for the page has a side effect: once page 5 exists, the number in the array is replaced
  // by a reference to that page.
  EXPECT_EQ(ObjectText(id), "[" + PageRef(5) + " /Fit]");
  // Entries that name no page.
  const TTarnwickID huge = Pdf.IDForPDFObject(s.NewArray({s.NewNumeric(2147483647), s.NewName("Fit")}));
  const TTarnwickID text = Pdf.IDForPDFObject(s.NewArray({s.NewString("2"), s.NewName("Fit")}));
  const TTarnwickID empty = Pdf.IDForPDFObject(s.NewArray());
  // Adding 1 to 2147483647 would overflow a 32-bit page number; the answer must be 0.
  EXPECT_EQ(Pdf.GetDestPage(huge), 0);
  EXPECT_EQ(Pdf.GetDestPage(text), 0);
  EXPECT_EQ(Pdf.GetDestPage(empty), 0);
  // The type comes from the name in the array and is found even when the page entry is unusable.
  EXPECT_EQ(Pdf.GetDestType(text), 2);
  // A GoToR action's page stays another file's.
  ASSERT_EQ(Pdf.AddLinkToFile(0, 100, 10, 10, u"other.pdf", 2, 0, 0, 0), 1);
  // A new link goes to the end of the list, so the count is also its index.
  const TTarnwickID action = Pdf.GetAnnotActionID(Pdf.AnnotationCount());
  EXPECT_EQ(Pdf.GetActionType(action), u"GoToR");
  const TTarnwickID remote = Pdf.GetActionDest(action);
  EXPECT_EQ(ObjectText(remote), "[1 /XYZ 0 0 0]");
  // Page 2 of the other file, though this one has a page 2 too.
  EXPECT_EQ(Pdf.GetDestPage(remote), 2);
  // Reading the page must not turn this number into a reference, as it did with the local
  // destination above.
  EXPECT_EQ(ObjectText(remote), "[1 /XYZ 0 0 0]");
  EXPECT_EQ(Pdf.GetAnnotIntProperty(Pdf.AnnotationCount(), 116), 2);
}

TEST_F(TarnwickActions, ActionURLs) {
  ASSERT_EQ(Pdf.AddLinkToLocalFile(0, 100, 10, 10, u"notes.txt", 0), 1);
  const TTarnwickID action = Pdf.GetAnnotActionID(1);
  EXPECT_EQ(Pdf.GetActionURL(action), u"notes.txt");
  EXPECT_EQ(Pdf.SetActionURL(action, u"https://example.org/\u00e9\u4e00"), 1);
  EXPECT_EQ(Pdf.GetActionURL(action), u"https://example.org/\u00e9?");
  EXPECT_NE(ObjectText(action).find("/FS /URL"), std::string::npos) << ObjectText(action);
  EXPECT_EQ(ObjectText(action).find("/UF"), std::string::npos);
  EXPECT_EQ(Pdf.SetActionURL(Pdf.SelectedDocument(), u"x"), 0);
  EXPECT_EQ(Pdf.GetActionType(12345), u"");
}

}  // namespace
}  // namespace folio::pdf::test
