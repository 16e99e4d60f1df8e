// Outlines through the facade: ids by reference, the pre-order walk, Count,
// destinations and actions, moves and removals, damaged trees, and the
// bookmarks of deleted pages.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "pdf/core/PageTree.h"
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

// Builds or loads small documents with bookmarks, changes them through the facade, and checks both
// what the getters answer and what the item's dictionary then holds. Two helpers turn an item or
// its action into one line of text, in which the tests look for keys such as /Dest or /Count; a
// third loads a hand-made file. Ids belong to the selected document, so the order of loading,
// selecting and looking up matters. Refused calls answer 0, and many tests read the tree again
// after one to see that nothing moved.
class TarnwickOutlines : public FacadeTest {
protected:
  // The item's dictionary as written, on one line.
  std::string Item(TTarnwickID ID) {
    // An id that leads to no object gives an empty string, so a search for a key fails as a plain
    // expectation instead of dereferencing null.
    const TPDFIndRef* ref = Pdf.IndRefForID(ID);
    return ref && ref->Obj() ? OneLine(ref->Obj()->Output()) : std::string();
  }
  // Goes from the item to its action's id and from there to the dictionary; where either step
  // finds nothing the text is empty.
  std::string Action(TTarnwickID ID) {
    const TPDFDictionary* action = Pdf.DictionaryForID(Pdf.GetOutlineActionID(ID));
    return action ? OneLine(action->Output()) : std::string();
  }
  // Loads a hand-made file and selects it.
  void Load(const std::vector<std::string>& Bodies) {
    // Bodies take their object numbers from their position, the first being object 1, which is how
    // the references in the tests are written. A failed ASSERT returns from this helper only, so a
    // caller that must stop wraps the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(Pdf.LoadFromString(folio::test::HandMadePDF(Bodies), u""), 1);
  }
};

TEST_F(TarnwickOutlines, PreOrderIdsAndTheRootMadeOnFirstUse) {
  // With no outline yet the count is 0 and lookups answer 0, the value that stands for no item.
  EXPECT_EQ(Pdf.OutlineCount(), 0);
  EXPECT_EQ(Pdf.GetFirstOutline(), 0);
  EXPECT_EQ(Pdf.GetOutlineID(1), 0);
  const TTarnwickID a = Pdf.NewOutline(0, u"A", 1, 100);
  const TTarnwickID b = Pdf.NewOutline(a, u"B", 1, 200);
  const TTarnwickID c = Pdf.NewOutline(0, u"C", 1, 300);
  ASSERT_NE(a, 0);
  EXPECT_EQ(Pdf.OutlineCount(), 3);
  // Items are compared through CompareOutlines and not by id, since one item can be reached
  // through several references, each with its own id. Pre-order puts B, the child of A, before C:
  // positions 1, 2 and 3.
  EXPECT_EQ(Pdf.CompareOutlines(Pdf.GetOutlineID(1), a), 1);
  EXPECT_EQ(Pdf.CompareOutlines(Pdf.GetOutlineID(2), b), 1);
  EXPECT_EQ(Pdf.CompareOutlines(Pdf.GetOutlineID(3), c), 1);
  // Positions start at 1, so with three items both 0 and 4 lie outside the range.
  EXPECT_EQ(Pdf.GetOutlineID(0), 0);
  EXPECT_EQ(Pdf.GetOutlineID(4), 0);
  // A top-level item reports no parent; the outline root is not handed out as one.
  EXPECT_EQ(Pdf.GetParentOutline(c), 0);
  // B's parent reached through B is another reference object of A.
  const TTarnwickID parent = Pdf.GetParentOutline(b);
  EXPECT_NE(parent, a);
  EXPECT_EQ(Pdf.CompareOutlines(parent, a), 1);
  EXPECT_EQ(Pdf.CompareOutlines(a, c), 0);
  EXPECT_EQ(Pdf.GetOutlineObjectNumber(parent), Pdf.GetOutlineObjectNumber(a));
  EXPECT_EQ(Pdf.CompareOutlines(Pdf.GetNextOutline(a), c), 1);
  EXPECT_EQ(Pdf.CompareOutlines(Pdf.GetPrevOutline(c), a), 1);
  EXPECT_EQ(Pdf.CompareOutlines(Pdf.GetFirstChildOutline(a), b), 1);
  EXPECT_EQ(Pdf.GetFirstChildOutline(c), 0);
  EXPECT_EQ(Pdf.OutlineTitle(b), u"B");
  EXPECT_EQ(Pdf.GetOutlinePage(b), 1);
  // The root counts all three, A its child.
  EXPECT_NE(Item(a).find("/Count 1"), std::string::npos) << Item(a);
  // The 200 passed to NewOutline becomes the top coordinate, with left 0 and zoom 0; in PDF a zoom
  // of 0 keeps the reader's current one.
  EXPECT_NE(Item(b).find("/XYZ 0 200 0"), std::string::npos) << Item(b);
  // A title with characters outside PDFDocEncoding comes back whole.
  ASSERT_EQ(Pdf.SetOutlineTitle(c, u"\u65e5\u672c"), 1);
  EXPECT_EQ(Pdf.OutlineTitle(c), u"\u65e5\u672c");
}

TEST_F(TarnwickOutlines, IdsOfOtherKindsAndOfRemovedDocumentsFail) {
  const TTarnwickID item = Pdf.NewOutline(0, u"A", 1, 0);
  const TTarnwickID doc = Pdf.SelectedDocument();
  // The document's id is valid but of another kind: reading a title through it gives an empty one,
  // and writing to it or using it as a parent is refused.
  EXPECT_EQ(Pdf.OutlineTitle(doc), u"");
  EXPECT_EQ(Pdf.SetOutlineTitle(doc, u"x"), 0);
  EXPECT_EQ(Pdf.NewOutline(doc, u"x", 1, 0), 0);
  EXPECT_EQ(Pdf.NewOutline(12345, u"x", 1, 0), 0);
  // Another document is selected: the item is none of its objects.
  const TTarnwickID other = Pdf.NewDocument();
  EXPECT_EQ(Pdf.OutlineTitle(item), u"");
  EXPECT_EQ(Pdf.SelectDocument(doc), 1);
  EXPECT_EQ(Pdf.OutlineTitle(item), u"A");
  EXPECT_EQ(Pdf.RemoveDocument(doc), 1);
  Pdf.SelectDocument(other);
  // The id outlives its document but no longer leads anywhere: the title is empty, the page is 0
  // and removal is refused.
  EXPECT_EQ(Pdf.OutlineTitle(item), u"");
  EXPECT_EQ(Pdf.GetOutlinePage(item), 0);
  EXPECT_EQ(Pdf.RemoveOutline(item), 0);
}

TEST_F(TarnwickOutlines, DestinationsByZoom) {
  // The new document already has one page, so two more make three; page 4 in the table below is
  // the first that does not exist.
  ASSERT_EQ(Pdf.NewPages(2), 3);
  const TTarnwickID item = Pdf.NewOutline(0, u"A", 1, 0);
  struct TCase {
    int32_t Page, Zoom, Result;
    const char* Dest;  // the end of the written destination, empty: unchanged
  };
  // Zoom is a percentage, written as a factor: 2000 becomes 20, and 6400, written as 64, is the
  // highest accepted. Of the negative values, -1 selects /Fit and -2 selects /FitH with the given
  // top of 400; -3 is refused, as are pages 0 and 4.
  const TCase cases[] = {
      {2, 100, 1, "/XYZ 0 400 1]"},
      {2, 0, 1, "/XYZ 0 400 0]"},
      {3, -1, 1, "/Fit]"},
      {1, -2, 1, "/FitH 400]"},
      {2, 2000, 1, "/XYZ 0 400 20]"},
      {2, 6400, 1, "/XYZ 0 400 64]"},
      {2, 6401, 0, ""},
      {2, -3, 0, ""},
      {4, 100, 0, ""},
      {0, 100, 0, ""},
  };
  for (const TCase& test : cases) {
    // Taken before the call so that a refused case can be shown to leave the whole dictionary as
    // it was, not just to answer 0.
    const std::string before = Item(item);
    EXPECT_EQ(Pdf.SetOutlineDestinationZoom(item, test.Page, 400, test.Zoom), test.Result) << test.Zoom;
    if (*test.Dest) {
      EXPECT_NE(Item(item).find(test.Dest), std::string::npos) << Item(item);
      EXPECT_EQ(Pdf.GetOutlinePage(item), test.Page);
    } else {
      EXPECT_EQ(Item(item), before);
    }
  }
  // The last four arguments come as left, top, right, bottom, while /FitR is written as left,
  // bottom, right, top: 10, 700, 200, 100 turns into 10 100 200 700.
  EXPECT_EQ(Pdf.SetOutlineDestinationFull(item, 2, 0, 5, 10, 700, 200, 100), 1);
  EXPECT_NE(Item(item).find("/FitR 10 100 200 700]"), std::string::npos) << Item(item);
  EXPECT_EQ(Pdf.SetOutlineDestinationFull(item, 2, -1, 5, 10, 700, 200, 100), 0);
  // Page 9 is refused here, as the document has three pages.
  EXPECT_EQ(Pdf.SetOutlineDestinationFull(item, 9, 0, 5, 10, 700, 200, 100), 0);
  // The short form takes only a page and a top, and writes /XYZ with zoom 0, replacing the /FitR
  // set above.
  EXPECT_EQ(Pdf.SetOutlineDestination(item, 3, 50), 1);
  EXPECT_NE(Item(item).find("/XYZ 0 50 0]"), std::string::npos) << Item(item);
}

TEST_F(TarnwickOutlines, APageBeyondTheDocumentBecomesAReferenceOnceItExists) {
  // The document has one page, so page 3 has no object to refer to and the destination holds its
  // zero-based index, 2.
  const TTarnwickID item = Pdf.NewOutline(0, u"Later", 3, 0);
  EXPECT_NE(Item(item).find("/Dest [2 /XYZ"), std::string::npos) << Item(item);
  EXPECT_EQ(Pdf.GetOutlinePage(item), 3);
  // Checked again after the page lookup: reading the page as 3 must not disturb the stored index
  // while the page is still missing.
  EXPECT_NE(Item(item).find("/Dest [2 /XYZ"), std::string::npos);
  ASSERT_EQ(Pdf.NewPages(2), 3);
  EXPECT_EQ(Pdf.GetOutlinePage(item), 3);
  // With the third page in place the first element is a reference to the page object, so the
  // bookmark can follow that page when others are added or deleted.
  EXPECT_NE(Item(item).find(" 0 R /XYZ"), std::string::npos) << Item(item);
}

TEST_F(TarnwickOutlines, ColourStyleAndOpenState) {
  const TTarnwickID item = Pdf.NewOutline(0, u"A", 1, 0);
  ASSERT_EQ(Pdf.SetOutlineColor(item, 1, 0.5, 0), 1);
  // Components 0, 1 and 2 are red, green and blue. Indexes outside that range answer as the
  // nearest end would: 7 gives the blue 0.0 and -3 the red 1.0.
  const std::pair<int32_t, double> components[] = {{0, 1.0}, {1, 0.5}, {2, 0.0}, {7, 0.0}, {-3, 1.0}};
  for (const auto& [component, value] : components) EXPECT_EQ(Pdf.GetOutlineColor(item, component), value);
  // Each row holds the two switches and the style expected: the first adds 1 and the second adds
  // 2. Only 1 turns the first switch on, so {2, 1} gives 2 and not 3.
  const int32_t styles[][3] = {{1, 1, 3}, {2, 1, 2}, {1, 0, 1}, {0, 0, 0}};
  for (const auto& style : styles) {
    ASSERT_EQ(Pdf.SetOutlineStyle(item, style[0], style[1]), 1);
    EXPECT_EQ(Pdf.GetOutlineStyle(item), style[2]);
  }
  // The open state is the sign of Count, so the item needs a child before closing it can show: one
  // child gives -1 when closed and 1 when open.
  Pdf.NewOutline(item, u"child", 1, 0);
  ASSERT_EQ(Pdf.CloseOutline(item), 1);
  EXPECT_NE(Item(item).find("/Count -1"), std::string::npos) << Item(item);
  ASSERT_EQ(Pdf.OpenOutline(item), 1);
  EXPECT_NE(Item(item).find("/Count 1"), std::string::npos) << Item(item);
}

TEST_F(TarnwickOutlines, ActionsOfItems) {
  const TTarnwickID item = Pdf.NewOutline(0, u"A", 1, 0);
  // A backslash path becomes a PDF file specification: the drive turns into the first component,
  // backslashes become slashes, and a server path starts with two. In the second row the slash
  // already present beside a backslash is kept as part of a name, so it is escaped. A path without
  // backslash or drive stays as given.
  const std::pair<std::u16string, std::u16string> names[] = {{u"docs/a.pdf", u"docs/a.pdf"},
                                                             {u"C:\\x/y.pdf", u"/C/x\\/y.pdf"},
                                                             {u"C:\\docs\\a.pdf", u"/C/docs/a.pdf"},
                                                             {u"C:x.pdf", u"/C/x.pdf"},
                                                             {u"\\\\srv\\share\\a.pdf", u"//srv/share/a.pdf"}};
  for (const auto& [given, stored] : names) {
    ASSERT_EQ(Pdf.SetOutlineOpenFile(item, given), 1);
    EXPECT_EQ(Pdf.GetOutlineOpenFile(item), stored);
  }
  // The item was made with page 1 as its target; 0 shows that the file action has taken the
  // destination's place.
  EXPECT_EQ(Pdf.GetOutlinePage(item), 0);
  // The remote page is written as passed, a zero-based 4, whereas GetOutlinePage counts from 1 and
  // so answers 5.
  ASSERT_EQ(Pdf.SetOutlineRemoteDestination(item, u"other.pdf", 4, 0, 2, 0, 0, 0, 0, 1), 1);
  EXPECT_NE(Action(item).find("/D [4 /Fit]"), std::string::npos) << Action(item);
  // Another file's page number never becomes a page of this one.
  EXPECT_EQ(Pdf.GetOutlinePage(item), 5);
  // Read a second time because the page lookup comes in between, and a lookup must not turn this
  // number into a reference to a local page.
  EXPECT_NE(Action(item).find("/D [4 /Fit]"), std::string::npos);
  const TTarnwickID action = Pdf.GetOutlineActionID(item);
  EXPECT_EQ(Pdf.GetActionType(action), u"GoToR");
  ASSERT_EQ(Pdf.SetOutlineWebLink(item, u"https://example.org/"), 1);
  EXPECT_EQ(Pdf.GetOutlineWebLink(item), u"https://example.org/");
  ASSERT_EQ(Pdf.SetOutlineJavaScript(item, u"app.alert(1);"), 1);
  EXPECT_EQ(Pdf.GetOutlineJavaScript(item), u"app.alert(1);");
  // A GoTo action made JavaScript runs the script.
  const TTarnwickID other = Pdf.NewOutline(0, u"B", 1, 0);
  ASSERT_EQ(Pdf.SetOutlineNamedDestination(other, u"Chapter1"), 1);
  EXPECT_NE(Item(other).find("/Dest (Chapter1)"), std::string::npos);
  // The document defines no destination called Chapter1; the name is still read back from the item
  // itself.
  const TTarnwickID dest = Pdf.GetOutlineDest(other);
  EXPECT_EQ(Pdf.GetDestName(dest), u"Chapter1");
  // Cloning gives the item an action object of its own.
  const int32_t before = Pdf.GetObjectCount();
  ASSERT_EQ(Pdf.CloneOutlineAction(item), 1);
  EXPECT_GT(Pdf.GetObjectCount(), before);
  EXPECT_EQ(Pdf.GetOutlineJavaScript(item), u"app.alert(1);");
  // B's target is a /Dest entry, and the call answers 1 for it as well.
  EXPECT_EQ(Pdf.CloneOutlineAction(other), 1);
}

// Two items share one action; the clone of one is the other's no more:
// whatever is edited through the clone, the other item keeps its own.
TEST_F(TarnwickOutlines, AClonedActionSharesNothingWithTheOriginal) {
  struct TCase {
    const char* Name;
    std::vector<std::string> ActionObjects;  // object 7 on
    std::function<void(TTarnwickID)> Edit;
    std::function<std::u16string(TTarnwickID)> Read;
    std::u16string Original, Edited;
  };
  // A failed ASSERT inside a lambda leaves only the lambda, so the test goes on and the comparison
  // with the edited text fails too.
  const auto editScript = [&](TTarnwickID Item) { ASSERT_EQ(Pdf.SetOutlineJavaScript(Item, u"changed();"), 1); };
  const auto readScript = [&](TTarnwickID Item) { return Pdf.GetOutlineJavaScript(Item); };
  // Edits the action through its own id instead of setting a new one on the item, so a dictionary
  // still shared by both items would change for both.
  const auto editFile = [&](TTarnwickID Item) {
    ASSERT_EQ(Pdf.SetActionURL(Pdf.GetOutlineActionID(Item), u"https://new.example/"), 1);
  };
  const auto readFile = [&](TTarnwickID Item) { return Pdf.GetOutlineOpenFile(Item); };
  // Each kind of value comes once directly in object 7 and once as a reference to object 8. The
  // second form matters most: a copy of object 7 alone would still point at the same object 8, and
  // an edit there would reach the other item.
  const TCase cases[] = {
      {"a script string",
       {"<< /Type /Action /S /JavaScript /JS (original\\(\\);) >>"},
       editScript,
       readScript,
       u"original();",
       u"changed();"},
      {"a script stream",
       {"<< /Type /Action /S /JavaScript /JS 8 0 R >>", HandMadeStream("", "original();")},
       editScript,
       readScript,
       u"original();",
       u"changed();"},
      {"a file name",
       {"<< /Type /Action /S /GoToR /F (old.pdf) /D [0 /Fit] >>"},
       editFile,
       readFile,
       u"old.pdf",
       u"https://new.example/"},
      {"a file specification",
       {"<< /Type /Action /S /GoToR /F 8 0 R /D [0 /Fit] >>", "<< /Type /Filespec /F (old.pdf) >>"},
       editFile,
       readFile,
       u"old.pdf",
       u"https://new.example/"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Objects 5 and 6 are the items, and both name object 7 as their action; the case's own
    // objects are appended after these six and so become 7 and, where present, 8.
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                                       "<< /Type /Outlines /First 5 0 R /Last 6 0 R /Count 2 >>",
                                       "<< /Title (a) /Parent 4 0 R /Next 6 0 R /A 7 0 R >>",
                                       "<< /Title (b) /Parent 4 0 R /Prev 5 0 R /A 7 0 R >>"};
    bodies.insert(bodies.end(), c.ActionObjects.begin(), c.ActionObjects.end());
    ASSERT_NO_FATAL_FAILURE(Load(bodies));
    const TTarnwickID a = Pdf.GetOutlineID(1), b = Pdf.GetOutlineID(2);
    ASSERT_EQ(c.Read(a), c.Original);
    ASSERT_EQ(Pdf.CloneOutlineAction(b), 1);
    // The clone must read as the original did before it is edited; otherwise a clone that lost its
    // content would go unnoticed.
    EXPECT_EQ(c.Read(b), c.Original);
    c.Edit(b);
    EXPECT_EQ(c.Read(b), c.Edited);
    EXPECT_EQ(c.Read(a), c.Original);
    SaveChecked();
  }
}

// A sibling that cannot take the item in (a damaged outline's reference to
// a missing object, an item taken out of the tree) is refused before the
// item leaves its place.
TEST_F(TarnwickOutlines, ARefusedMoveLeavesTheTreeAsItWas) {
  // Spells the tree as titles in index order, so one comparison covers the count, the order and
  // the reachability of the items.
  const auto titles = [&] {
    std::u16string text;
    for (int32_t i = 1; i <= Pdf.OutlineCount(); ++i) text += Pdf.OutlineTitle(Pdf.GetOutlineID(i)) + u" ";
    return text;
  };
  // Item a names a missing object 9 as its previous sibling.
  Load({"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Type /Outlines /First 5 0 R /Last 7 0 R /Count 3 >>",
        "<< /Title (a) /Parent 4 0 R /Prev 9 0 R /Next 6 0 R >>",
        "<< /Title (b) /Parent 4 0 R /Prev 5 0 R /Next 7 0 R >>", "<< /Title (c) /Parent 4 0 R /Prev 6 0 R >>"});
  const TTarnwickID a = Pdf.GetOutlineID(1), b = Pdf.GetOutlineID(2), c = Pdf.GetOutlineID(3);
  // The reference to object 9 gets an id although no such object exists, which gives the moves
  // below a sibling that cannot be linked to.
  const TTarnwickID missing = Pdf.GetPrevOutline(a);
  ASSERT_NE(missing, 0);
  EXPECT_EQ(Pdf.MoveOutlineAfter(b, missing), 0);
  EXPECT_EQ(Pdf.MoveOutlineBefore(b, missing), 0);
  EXPECT_EQ(titles(), u"a b c ");
  ASSERT_EQ(Pdf.RemoveOutline(c), 1);
  // After its removal c still has an id but no place in the tree, so nothing can be put beside it.
  EXPECT_EQ(Pdf.MoveOutlineBefore(b, c), 0);
  EXPECT_EQ(Pdf.MoveOutlineAfter(a, c), 0);
  EXPECT_EQ(titles(), u"a b ");
  // A sound move still works.
  ASSERT_EQ(Pdf.MoveOutlineAfter(a, b), 1);
  EXPECT_EQ(titles(), u"b a ");
}

TEST_F(TarnwickOutlines, MovesKeepTheTreeFreeOfCycles) {
  // The tree is A with child B and grandchild C, and D beside A.
  const TTarnwickID a = Pdf.NewOutline(0, u"A", 1, 0);
  const TTarnwickID b = Pdf.NewOutline(a, u"B", 1, 0);
  const TTarnwickID c = Pdf.NewOutline(b, u"C", 1, 0);
  const TTarnwickID d = Pdf.NewOutline(0, u"D", 1, 0);
  // An item may not go beside itself, its grandchild or its child, since it would then end up
  // inside its own subtree, cut off from the root.
  EXPECT_EQ(Pdf.MoveOutlineBefore(a, a), 0);
  EXPECT_EQ(Pdf.MoveOutlineAfter(a, c), 0);
  EXPECT_EQ(Pdf.MoveOutlineBefore(a, b), 0);
  EXPECT_EQ(Pdf.OutlineCount(), 4);
  // B, closed with its child, goes after D: A loses two, the root keeps four.
  ASSERT_EQ(Pdf.CloseOutline(b), 1);
  ASSERT_EQ(Pdf.MoveOutlineAfter(b, d), 1);
  EXPECT_EQ(Pdf.OutlineCount(), 4);
  // A's Count goes from 2 to 1 when B is closed, hiding C, and to 0 when B leaves. B keeps its -1,
  // so the closed state travels with it.
  EXPECT_NE(Item(a).find("/Count 0"), std::string::npos) << Item(a);
  EXPECT_NE(Item(b).find("/Count -1"), std::string::npos) << Item(b);
  const std::u16string order[] = {u"A", u"D", u"B", u"C"};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Pdf.OutlineTitle(Pdf.GetOutlineID(i + 1)), order[i]);
  ASSERT_EQ(Pdf.MoveOutlineBefore(d, a), 1);
  EXPECT_EQ(Pdf.OutlineTitle(Pdf.GetFirstOutline()), u"D");
  // Removing B takes its child C along, so the count falls from 4 to 2.
  ASSERT_EQ(Pdf.RemoveOutline(b), 1);
  EXPECT_EQ(Pdf.OutlineCount(), 2);
  // The removed item's id still names it, outside the tree.
  EXPECT_EQ(Pdf.OutlineTitle(b), u"B");
  const std::string path = SaveChecked().string();
  // The saved file is searched as well, because the removed item still exists as an object and
  // must not be reachable from the written outline.
  const std::string json = RunOk("qpdf --json=2 --json-key=outlines " + ShellQuote(path));
  EXPECT_EQ(json.find("\"B\""), std::string::npos) << json;
}

// Ids by index against a walk through the links (first child, next, back
// up), after each kind of edit made between two lookups.
TEST_F(TarnwickOutlines, IdsByIndexFollowEditsBetweenLookups) {
  // Walks with a stack, pushing the next sibling before the child so that the child is taken
  // first. For A with children B and C, then D, this gives A B C D. The limit of 100 ends the loop
  // should the links ever form a circle.
  const auto linked = [&] {
    std::vector<TTarnwickID> ids;
    std::vector<TTarnwickID> pending;
    if (const TTarnwickID first = Pdf.GetFirstOutline()) pending.push_back(first);
    while (!pending.empty() && ids.size() < 100) {
      const TTarnwickID id = pending.back();
      pending.pop_back();
      ids.push_back(id);
      if (const TTarnwickID next = Pdf.GetNextOutline(id)) pending.push_back(next);
      if (const TTarnwickID child = Pdf.GetFirstChildOutline(id)) pending.push_back(child);
    }
    return ids;
  };
  const auto indexed = [&] {
    std::vector<TTarnwickID> ids;
    // Goes one position past the count, so an index that still answers beyond the end adds an id
    // and breaks the comparison.
    for (int32_t i = 1; i <= Pdf.OutlineCount() + 1; ++i)
      if (const TTarnwickID id = Pdf.GetOutlineID(i)) ids.push_back(id);
    return ids;
  };
  const auto titles = [&](const std::vector<TTarnwickID>& Ids) {
    std::u16string text;
    for (const TTarnwickID id : Ids) text += Pdf.OutlineTitle(id) + u" ";
    return text;
  };
  const TTarnwickID a = Pdf.NewOutline(0, u"A", 1, 0);
  const TTarnwickID b = Pdf.NewOutline(a, u"B", 1, 0);
  const TTarnwickID c = Pdf.NewOutline(a, u"C", 1, 0);
  const TTarnwickID d = Pdf.NewOutline(0, u"D", 1, 0);
  struct TEdit {
    const char* Name;
    std::function<void()> Apply;
    std::u16string Order;
  };
  // The edits build on each other, so each expected order starts from the one before: E goes under
  // D, B moves from A to a place after D, C disappears, and finally B is cut off.
  const std::vector<TEdit> edits = {
      {"new item", [&] { Pdf.NewStaticOutline(d, u"E"); }, u"A B C D E "},
      {"move", [&] { ASSERT_EQ(Pdf.MoveOutlineAfter(b, d), 1); }, u"A C D E B "},
      {"remove", [&] { ASSERT_EQ(Pdf.RemoveOutline(c), 1); }, u"A D E B "},
      {"object text",
       [&] {
         // D keeps its title and child but loses its Next link.
         const int32_t number = Pdf.GetOutlineObjectNumber(d);
         const std::string child = std::to_string(Pdf.GetOutlineObjectNumber(Pdf.GetFirstChildOutline(d)));
         // Writes the object's text over the item without going through the outline calls. With
         // Next gone, B can no longer be reached from D, and the index lookup has to notice that
         // too.
         ASSERT_EQ(Pdf.SetObjectFromString(
                       number, "<< /Title (D) /First " + child + " 0 R /Last " + child + " 0 R /Count 1 >>"),
                   1);
       },
       u"A D E "},
  };
  for (const TEdit& edit : edits) {
    SCOPED_TRACE(edit.Name);
    // Looking up all items before the edit matters: an order remembered from this pass would show
    // as stale in the checks after the edit. Ids are compared directly, so both ways must arrive
    // at the same ones.
    ASSERT_EQ(indexed(), linked());
    edit.Apply();
    EXPECT_EQ(titles(indexed()), edit.Order);
    EXPECT_EQ(indexed(), linked());
  }
}

TEST_F(TarnwickOutlines, DeletedPagesTakeTheirBookmarksDestinations) {
  ASSERT_EQ(Pdf.NewPages(4), 5);
  std::vector<TTarnwickID> byDest, byAction;
  // Each page gets two bookmarks, one aiming through /Dest and one through an action, as deletion
  // has to find both kinds.
  for (int32_t page = 1; page <= 5; ++page) {
    byDest.push_back(Pdf.NewOutline(0, u"dest", page, 0));
    byAction.push_back(Pdf.NewStaticOutline(0, u"action"));
    Pdf.SelectPage(1);
    // A GoTo link's action moved onto the item.
    ASSERT_EQ(Pdf.AddLinkToPage(0, 100, 10, 10, page, 0, 0), 1);
    // The links all go on page 1, where the newest is the last annotation, so the count is its
    // index.
    const TTarnwickID link = Pdf.GetAnnotActionID(Pdf.AnnotationCount());
    Pdf.IndRefForID(byAction.back());
    auto* item = dynamic_cast<TPDFDictionary*>(Pdf.IndRefForID(byAction.back())->Obj());
    // Entered in the dictionary directly, so that the item reaches its page through /A and has no
    // /Dest of its own to fall back on.
    item->Add("A", Pdf.DictionaryForID(link));
  }
  // Deletes two pages starting at page 2 and answers the number left. Page 1 stays, 2 and 3 are
  // gone and read as 0, and 4 and 5 become 2 and 3.
  ASSERT_EQ(Pdf.DeletePages(2, 2), 3);
  const int32_t expected[] = {1, 0, 0, 2, 3};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(Pdf.GetOutlinePage(byDest[i]), expected[i]) << i;
    EXPECT_EQ(Pdf.GetOutlinePage(byAction[i]), expected[i]) << i;
  }
  // The key itself is removed, not left pointing at a deleted page; the same goes for /A on the
  // item for page 3.
  EXPECT_EQ(Item(byDest[1]).find("/Dest"), std::string::npos);
  EXPECT_EQ(Item(byAction[2]).find("/A"), std::string::npos);
  SaveChecked();
}

TEST_F(TarnwickOutlines, DamagedTreesEnd) {
  // First/Next loop back to the first item; Count far out of range.
  Load({"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Type /Outlines /First 5 0 R /Last 6 0 R /Count 1e12 >>",
        "<< /Title (a) /Parent 4 0 R /Next 6 0 R /First 5 0 R /Dest [2147483647 /Fit] >>",
        "<< /Title (b) /Parent 4 0 R /Next 5 0 R /Prev 5 0 R /Dest [(x) /Fit] >>"});
  // The count comes from walking the items, each taken once, and not from the stored 1e12.
  EXPECT_EQ(Pdf.OutlineCount(), 2);
  const TTarnwickID a = Pdf.GetOutlineID(1);
  EXPECT_EQ(Pdf.OutlineTitle(a), u"a");
  // The stored index is the largest 32-bit integer, so adding 1 to get a page number would
  // overflow; the answer is 0, as it is for the string in b's destination.
  EXPECT_EQ(Pdf.GetOutlinePage(a), 0);
  EXPECT_EQ(Pdf.GetOutlinePage(Pdf.GetOutlineID(2)), 0);
  EXPECT_NE(Pdf.NewOutline(0, u"c", 1, 0), 0);
  EXPECT_EQ(Pdf.RemoveOutline(a), 1);
  // Only a lower bound: b must survive the removal of a, whose links ran in circles.
  EXPECT_GE(Pdf.OutlineCount(), 1);
  EXPECT_FALSE(Pdf.SaveToString().empty());
}

// A file that holds object 2147483646 leaves no number for a new object.
// Where its root cannot serve, the walks find no outline and page deletion
// (which walks the outline for the deleted pages' bookmarks) still deletes,
// a page with content or one without; where the root serves, the bookmark
// of a deleted page loses its destination. Nothing escapes the facade, and
// new items are refused.
TEST_F(TarnwickOutlines, AFileWithNoNumberLeftDeletesPagesAndWalksWithoutRaising) {
  struct TCase {
    const char* Name;
    std::string Root;
    int32_t Items;
    int32_t Deleted;
  };
  const TCase cases[] = {
      {"a root typed otherwise, the page with content deleted", "<< /Type /Pages >>", 0, 2},
      {"a root typed otherwise, the page without content deleted", "<< /Type /Pages >>", 0, 1},
      {"a root with a bookmark of the deleted page", "<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>", 1, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Objects are given with explicit numbers here, since the last one has to sit at 2147483646.
    // Object 4 is page 2, the one with content and the bookmark's target.
    const std::string file =
        folio::test::NumberedPDF({{1, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>"},
                                  {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                                  {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                                  {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R >>"},
                                  {5, c.Root},
                                  {6, "<< /Title (Chapter) /Parent 5 0 R /Dest [4 0 R /XYZ 0 700 0] >>"},
                                  {7, HandMadeStream("", "0 0 1 rg 10 10 50 50 re f")},
                                  {2147483646, "<< /Note (the last number a file may use) >>"}});
    ASSERT_EQ(Pdf.LoadFromString(file, u""), 1);
    ASSERT_EQ(Pdf.OutlineCount(), c.Items);
    const TTarnwickID chapter = Pdf.GetFirstOutline();
    EXPECT_EQ(chapter != 0, c.Items > 0);
    // Where the root cannot serve, chapter is 0, and asking for the page of id 0 gives 0.
    EXPECT_EQ(Pdf.GetOutlinePage(chapter), c.Items > 0 ? 2 : 0);
    int32_t left = 0;
    // Starts from 0 so that a call that throws also fails the check that one page is left.
    EXPECT_NO_THROW(left = Pdf.DeletePages(c.Deleted, 1));
    EXPECT_EQ(left, 1);
    EXPECT_EQ(Pdf.PageCount(), 1);
    // The bookmark stays in the outline after its page is deleted; only its destination goes,
    // which needs no new object.
    EXPECT_EQ(Pdf.OutlineCount(), c.Items);
    if (chapter != 0) {
      EXPECT_EQ(Item(chapter).find("/Dest"), std::string::npos);
    }
    EXPECT_EQ(Pdf.NewOutline(0, u"New", 1, 0), 0);
    EXPECT_EQ(Pdf.OutlineCount(), c.Items);
  }
}

// The same file through the facade's other calls: those that need a new
// object (a page, a graphics state, a shading, a colour space, the
// information dictionary, page labels, metadata) answer 0 and none raises;
// the document keeps its one page.
TEST_F(TarnwickOutlines, AFileWithNoNumberLeftRaisesNothingThroughTheFacade) {
  REQUIRE_TOOL("qpdf");
  const std::string file = folio::test::NumberedPDF({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                                     {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                                                     {2147483646, "<< /Note (the last number a file may use) >>"}});
  ASSERT_EQ(Pdf.LoadFromString(file, u""), 1);
  struct TCall {
    const char* Name;
    // Returns double so that calls with different numeric results fit one signature.
    std::function<double()> Run;
    bool NeedsAnObject;
  };
  // The calls run in this order on one document, so each also meets whatever the earlier ones left
  // behind. Those marked false have only to return without raising; their result is not checked.
  const std::vector<TCall> calls = {
      {"NewPage", [&] { return Pdf.NewPage(); }, true},
      {"NewPages", [&] { return Pdf.NewPages(3); }, true},
      {"InsertPages", [&] { return Pdf.InsertPages(1, 2); }, true},
      {"ClonePages", [&] { return Pdf.ClonePages(1, 1, 2); }, true},
      {"SetTransparency", [&] { return Pdf.SetTransparency(50); }, true},
      {"SetBlendMode", [&] { return Pdf.SetBlendMode(2); }, true},
      {"SetOverprint", [&] { return Pdf.SetOverprint(1, 1, 1); }, true},
      {"NewRGBAxialShader", [&] { return Pdf.NewRGBAxialShader(u"s", 0, 0, 1, 0, 0, 10, 10, 0, 0, 1, 0); }, true},
      {"AddSeparationColor", [&] { return Pdf.AddSeparationColor(u"Gold", 0, 0.2, 0.8, 0, 0); }, true},
      {"SetInformation", [&] { return Pdf.SetInformation(1, u"a"); }, true},
      {"SetCustomInformation", [&] { return Pdf.SetCustomInformation(u"Checked", u"v"); }, true},
      {"AddPageLabels", [&] { return Pdf.AddPageLabels(1, 1, 1, u"A"); }, true},
      {"SetDocumentMetadata", [&] { return Pdf.SetDocumentMetadata(u"<x/>"); }, true},
      {"CreateNewObject", [&] { return Pdf.CreateNewObject(); }, true},
      {"NewStaticOutline", [&] { return Pdf.NewStaticOutline(0, u"A"); }, true},
      {"SetCatalogInformation", [&] { return Pdf.SetCatalogInformation(u"Lang", u"en"); }, false},
      {"SetPageMode", [&] { return Pdf.SetPageMode(1); }, false},
      {"SetPageLayout", [&] { return Pdf.SetPageLayout(1); }, false},
      {"SetViewerPreferences", [&] { return Pdf.SetViewerPreferences(1, 1); }, false},
      {"RotatePage", [&] { return Pdf.RotatePage(90); }, false},
      {"DrawBox", [&] { return Pdf.DrawBox(1, 1, 10, 10, 1); }, false},
      {"DrawText", [&] { return Pdf.DrawText(10, 10, u"x"); }, false},
  };
  for (const TCall& call : calls) {
    SCOPED_TRACE(call.Name);
    // Starts at -1, so a call that throws cannot pass for one that answered 0.
    double result = -1;
    EXPECT_NO_THROW(result = call.Run());
    if (call.NeedsAnObject) {
      EXPECT_EQ(result, 0);
    }
  }
  // The refused page calls, among them inserting and cloning, must not have left a half-made page
  // in the tree.
  EXPECT_EQ(Pdf.PageCount(), 1);
}

}  // namespace
}  // namespace folio::pdf::test
