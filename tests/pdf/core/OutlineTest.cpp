/*
 * Exercises a document's outline from building the tree to reading it back from a loaded file.
 * Tests make items through the document, then compare the entries written into the item
 * dictionaries with exact PDF text, and the getters with the values put in. Where a file may hold
 * something the setters do not write, the entry is replaced by hand first: wrong counts, odd
 * colours, chained actions, foreign roots and link cycles. The last test loads whole files and
 * takes qpdf's reading of the same bytes as the reference.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "platform/Files.h"
#include "tests/pdf/core/OutlineFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::Cat;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using test::BlankWithPages;
using test::Squeezed;
using test::Written;

// Answers null for a null reference and for an object that is not a dictionary. Callers that
// dereference the result rely on the item having been made successfully.
TPDFDictionary* DictOf(const TPDFIndRef* Ref) { return Ref ? dynamic_cast<TPDFDictionary*>(Ref->Obj()) : nullptr; }

// The entry as compact text, so expected values are written without optional spaces or passed
// through Squeezed. The tests read an empty string as an absent entry.
std::string Entry(const TPDFIndRef* Ref, std::string_view Key) { return Written(DictOf(Ref), Key); }

TEST(OutlineTest, TwoItemsMakeTheRootWithFirstLastAndCount) {
  TPDFDocument doc;
  BlankWithPages(doc, 2);
  TPDFIndRef* a = doc.NewOutline(nullptr, u"Eins", 1, 700);
  TPDFIndRef* b = doc.NewOutline(nullptr, u"Zwei \u00fc\u4e2d", 2, 500);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  TPDFIndRef* root = doc.GetOutlineRoot();
  // First, Last, Next and Prev are compared as reference text, which ties the two items and the
  // root together by object number.
  EXPECT_EQ(Entry(root, "First"), Squeezed(a->Output()));
  EXPECT_EQ(Entry(root, "Last"), Squeezed(b->Output()));
  EXPECT_EQ(Entry(root, "Count"), "2");
  EXPECT_EQ(Entry(a, "Next"), Squeezed(b->Output()));
  EXPECT_EQ(Entry(b, "Prev"), Squeezed(a->Output()));
  const std::string page2 = Squeezed(doc.PageTree()->CreatePageRef(2)->Output());
  // The destination keeps left at 0 and takes the top from the last argument of NewOutline. A zoom
  // of 0 in /XYZ tells a viewer to leave the zoom as it is.
  EXPECT_EQ(Entry(b, "Dest"), Cat("[", page2, "/XYZ 0 500 0]"));
  EXPECT_EQ(doc.OutlineCount(), 2);
  EXPECT_EQ(doc.OutlineTitle(doc.GetOutlineFromIndex(2)), u"Zwei \u00fc\u4e2d");
  // Indexes run from 1 to the count, so both 3 and 0 lie outside and give null.
  EXPECT_EQ(doc.GetOutlineFromIndex(3), nullptr);
  EXPECT_EQ(doc.GetOutlineFromIndex(0), nullptr);
  // A top-level item has no parent item: the answer is null and not the outline root.
  EXPECT_EQ(doc.ParentOutline(a), nullptr);
  EXPECT_EQ(doc.GetOutlinePage(b), 2);
  TPDFIndRef* child = doc.NewStaticOutline(a, u"Kind");
  EXPECT_EQ(Squeezed(doc.ParentOutline(child)->Output()), Squeezed(a->Output()));
  // An item made without a destination reports page 0, which no real page has, as pages count from
  // 1.
  EXPECT_EQ(doc.GetOutlinePage(child), 0);
  // The child comes right after its parent, so it takes index 2 and pushes the second top-level
  // item to 3.
  EXPECT_EQ(Squeezed(doc.GetOutlineFromIndex(2)->Output()), Squeezed(child->Output())) << "depth first";
  EXPECT_EQ(Entry(root, "Count"), "3");
}

TEST(OutlineTest, APageBeyondTheDocumentIsANumberUntilThePageExists) {
  TPDFDocument doc;
  BlankWithPages(doc, 5);
  TPDFIndRef* item = doc.NewOutline(nullptr, u"Later", 7, 300);
  // Page 7 of a five-page document has no object to refer to, so the zero-based number 6 stands in
  // its place. Reading the page adds the 1 again and leaves the number as it is while the page is
  // missing.
  EXPECT_EQ(Entry(item, "Dest"), "[6/XYZ 0 300 0]");
  EXPECT_EQ(doc.GetOutlinePage(item), 7);
  EXPECT_EQ(Entry(item, "Dest"), "[6/XYZ 0 300 0]");
  // Two pages inserted at 6 become pages 6 and 7, so the stored number now has a page. After the
  // next page lookup the entry must hold a reference, which keeps pointing at that page object if
  // the numbering shifts later.
  doc.PageTree()->NewPages(6, 2, 612, 792);
  EXPECT_EQ(doc.GetOutlinePage(item), 7);
  EXPECT_EQ(Entry(item, "Dest"), Cat("[", Squeezed(doc.PageTree()->CreatePageRef(7)->Output()), "/XYZ 0 300 0]"));
}

// The Count model: magnitudes count all descendants, signs say open, and
// taking items away never flips a sign or makes an absent Count.
TEST(OutlineTest, CountsFollowAddCloseRemoveAndMove) {
  // The tree is A with the child C, which holds D, E and F, and B beside A. That gives the root 6,
  // A 4 and C 3, while the leaf B has no Count.
  TPDFDocument doc;
  BlankWithPages(doc, 3);
  TPDFIndRef* a = doc.NewOutline(nullptr, u"A", 1, 0);
  TPDFIndRef* b = doc.NewOutline(nullptr, u"B", 2, 0);
  TPDFIndRef* c = doc.NewOutline(a, u"C", 1, 0);
  TPDFIndRef* d = doc.NewOutline(c, u"D", 1, 0);
  TPDFIndRef* e = doc.NewOutline(c, u"E", 1, 0);
  TPDFIndRef* f = doc.NewOutline(c, u"F", 1, 0);
  TPDFIndRef* root = doc.GetOutlineRoot();
  struct TState {
    std::string Root, A, B, C;
  };
  // Reads the four Counts afresh on each call. C is read after its removal too, so the test relies
  // on a removed item's object staying readable, with its -3 unchanged.
  const auto state = [&] {
    return TState{Entry(root, "Count"), Entry(a, "Count"), Entry(b, "Count"), Entry(c, "Count")};
  };
  const auto expect = [&](const TState& Want, const char* Step) {
    const TState got = state();
    EXPECT_EQ(got.Root, Want.Root) << Step;
    EXPECT_EQ(got.A, Want.A) << Step;
    EXPECT_EQ(got.B, Want.B) << Step;
    EXPECT_EQ(got.C, Want.C) << Step;
  };
  expect({"6", "4", "", "3"}, "added");
  // Closing C turns 3 into -3 but leaves the root at 6 and A at 4, since the magnitudes include
  // items hidden below a closed one.
  doc.CloseOutline(c);
  expect({"6", "4", "", "-3"}, "closed C");
  // Closing and opening A must come back to 4 and must not open C, which keeps its own sign.
  doc.CloseOutline(a);
  doc.OpenOutline(a);
  expect({"6", "4", "", "-3"}, "closed and opened A");
  doc.CloseOutline(a);
  // C counts for itself and its three descendants, so 1 + 3 = 4 are taken: the root goes from 6 to
  // 2 and A from -4 to 0. The sign of C's -3 must not enter the sum, or the ancestors would grow.
  EXPECT_TRUE(doc.RemoveOutline(c));
  expect({"2", "0", "", "-3"}, "removed C of -3: ancestors lose 4, A stays closed");
  EXPECT_EQ(Entry(a, "First"), "");
  EXPECT_EQ(Entry(c, "First"), "");
  // B had no Count, and its first child gives it one of 1.
  TPDFIndRef* g = doc.NewOutline(b, u"G", 3, 0);
  expect({"3", "0", "1", "-3"}, "added G under B");
  // The move takes G out of B and puts it among the top-level items. B drops from 1 to 0 and keeps
  // the entry, while the root loses 1 and gains 1, so it stays at 3.
  EXPECT_TRUE(doc.MoveOutline(g, a, true));
  expect({"3", "0", "0", "-3"}, "moved G before A");
  EXPECT_EQ(Entry(root, "First"), Squeezed(g->Output()));
  // B has no children left, so the root loses just 1, from 3 to 2. B was the last top-level item,
  // so Last has to fall back to A.
  EXPECT_TRUE(doc.RemoveOutline(b));
  expect({"2", "0", "0", "-3"}, "removed the leaf B without Count");
  EXPECT_EQ(Entry(root, "Last"), Squeezed(a->Output()));
  EXPECT_EQ(doc.OutlineCount(), 2);
  (void)d, (void)e, (void)f;
}

TEST(OutlineTest, TakingMoreThanACountHoldsStopsAtZeroAndKeepsSigns) {
  TPDFDocument doc;
  BlankWithPages(doc, 1);
  TPDFIndRef* a = doc.NewStaticOutline(nullptr, u"A");
  TPDFIndRef* b = doc.NewStaticOutline(a, u"B");
  doc.NewStaticOutline(b, u"C");
  TPDFIndRef* root = doc.GetOutlineRoot();
  // A file's Counts that are too small, and one left out.
  DictOf(root)->DeleteEntryByKeyName("Count");
  // The true number of items below A is 2, B and C, but its Count now says 1. Removing B takes 2
  // from it, which has to end at 0 and not at -1, as a negative Count would mean a closed item.
  ReplaceEntry(*DictOf(a), "Count", doc.Structure()->NewNumeric(1));
  EXPECT_TRUE(doc.RemoveOutline(b));
  EXPECT_EQ(Entry(a, "Count"), "0");
  // A Count that was absent stays absent; subtracting from it must not create one.
  EXPECT_EQ(Entry(root, "Count"), "");
}

TEST(OutlineTest, MovingWithoutASiblingChangesNothing) {
  TPDFDocument doc;
  BlankWithPages(doc, 1);
  TPDFIndRef* a = doc.NewStaticOutline(nullptr, u"A");
  TPDFIndRef* b = doc.NewStaticOutline(nullptr, u"B");
  TPDFIndRef* child = doc.NewStaticOutline(a, u"A1");
  // A1 lies below A, so putting A after it would make A part of its own subtree and cut both off
  // from the root.
  EXPECT_FALSE(doc.MoveOutline(a, child, false)) << "below itself";
  EXPECT_EQ(doc.OutlineCount(), 3);
  // Without a sibling there is no place to move to. The checks below show that B was not unlinked
  // before the refusal: its Parent and the root's Count are as before.
  EXPECT_FALSE(doc.MoveOutline(b, nullptr, false));
  EXPECT_EQ(doc.OutlineCount(), 3);
  EXPECT_EQ(Entry(b, "Parent"), Entry(a, "Parent"));
  EXPECT_EQ(Entry(doc.GetOutlineRoot(), "Count"), "3");
}

TEST(OutlineTest, ColoursAndStyles) {
  TPDFDocument doc;
  BlankWithPages(doc, 1);
  TPDFIndRef* item = doc.NewStaticOutline(nullptr, u"A");
  // An item without a C entry reads as 0, which is black in RGB.
  EXPECT_EQ(doc.GetOutlineColor(item, 0), 0);
  doc.SetOutlineColor(item, 1, 0.5, 0.25);
  EXPECT_EQ(Entry(item, "C"), "[1 0.5 0.25]");
  // Component numbers outside 0 to 2 are pulled to the nearest end: -1 reads the red value 1 and 7
  // the blue value 0.25. These values are exact in binary, so they can be compared for equality.
  const std::map<int32_t, double> three = {{-1, 1}, {0, 1}, {1, 0.5}, {2, 0.25}, {7, 0.25}};
  for (const auto& [component, value] : three) EXPECT_EQ(doc.GetOutlineColor(item, component), value) << component;
  // An array of one number is read as a grey: the same 0.5 for red, green and blue.
  ReplaceEntry(*DictOf(item), "C", doc.Structure()->Decode("[0.5]"));
  for (int32_t component : {0, 1, 2}) EXPECT_EQ(doc.GetOutlineColor(item, component), 0.5);
  // Two numbers make neither a grey nor an RGB colour, so the result is 0 and not the 0.5 that
  // stands first.
  ReplaceEntry(*DictOf(item), "C", doc.Structure()->Decode("[0.5 1]"));
  EXPECT_EQ(doc.GetOutlineColor(item, 0), 0);
  for (const auto& [italic, bold] :
       std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {false, true}, {true, true}}) {
    doc.SetOutlineStyle(item, italic, bold);
    // Italic is worth 1 and bold 2, so both give 3. Going from italic alone to bold alone must
    // turn 1 into 2, which shows that the old flag is cleared and not just added to.
    EXPECT_EQ(Entry(item, "F"), std::to_string(italic + 2 * bold));
    EXPECT_EQ(doc.OutlineIsItalic(item), italic);
    EXPECT_EQ(doc.OutlineIsBold(item), bold);
  }
}

TEST(OutlineTest, DestinationsByZoomAndType) {
  TPDFDocument doc;
  BlankWithPages(doc, 2);
  TPDFIndRef* item = doc.NewOutline(nullptr, u"A", 1, 0);
  const std::string page = Squeezed(doc.PageTree()->CreatePageRef(2)->Output());
  // Negative zooms choose a fit and the others are percentages: 1600 is written as the factor 16.
  // The value 7000 yields no view at all, so the array holds just the page reference, and the page
  // can still be read from it.
  const std::map<int32_t, std::string> zooms = {{-2, "/FitH 400"},       {-1, "/Fit"},
                                                {0, "/XYZ 0 400 0"},     {1600, "/XYZ 0 400 16"},
                                                {3000, "/XYZ 0 400 30"}, {7000, ""}};
  for (const auto& [zoom, tail] : zooms) {
    // An action is put back in each round so that the check below can see SetOutlineDest remove
    // it. An item is not to carry both Dest and A.
    ReplaceEntry(*DictOf(item), "A", doc.Structure()->Decode("<< /S /URI /URI (x) >>"));
    doc.SetOutlineDest(item, 2, 400, zoom);
    EXPECT_EQ(Entry(item, "Dest"), Cat("[", page, tail, "]")) << zoom;
    EXPECT_EQ(Entry(item, "A"), "") << zoom;
    EXPECT_EQ(doc.GetOutlinePage(item), 2);
  }
  // The four sides arrive as left 10, top 40, right 30, bottom 20, while /FitR wants left, bottom,
  // right, top, hence 10 20 30 40. The zoom of 150 has no place in this form.
  doc.SetOutlineDestFull(item, 2, 150, 5, 10, 40, 30, 20);
  EXPECT_EQ(Entry(item, "Dest"), Cat("[", page, "/FitR 10 20 30 40]"));
  // The name is stored as a string. Nothing in this test defines a destination called that, so no
  // page can be found and the answer is 0.
  doc.SetOutlineNamedDest(item, "chapter");
  EXPECT_EQ(Entry(item, "Dest"), "(chapter)");
  EXPECT_EQ(doc.GetOutlinePage(item), 0);
  // A link into another file needs a GoToR action, so the item's own Dest has to go. The final
  // true comes out as /NewWindow, and the file name is put into the PDF form.
  doc.SetOutlineRemoteDestination(item, "C:\\docs\\b.pdf", 3, 0, 2, 0, 0, 0, 0, true);
  EXPECT_EQ(Entry(item, "Dest"), "");
  EXPECT_EQ(Squeezed(doc.GetOutlineAction(item)->Output()),
            Squeezed("<</Type/Action/S/GoToR/F(/C/docs/b.pdf)/D[3/Fit]/NewWindow true>>"));
  EXPECT_EQ(doc.GetOutlineOpenFile(item), "/C/docs/b.pdf");
}

TEST(OutlineTest, FileNamesTakeThePDFForm) {
  TPDFDocument doc;
  BlankWithPages(doc, 1);
  TPDFIndRef* item = doc.NewStaticOutline(nullptr, u"A");
  // A drive letter becomes the first path component, with a slash added after it even when the
  // name had none, as in C:a.pdf. Backslashes turn into slashes, while relative names and names
  // already in the PDF form stay as they are.
  const std::map<std::string, std::string> names = {{"C:\\docs\\a.pdf", "/C/docs/a.pdf"},
                                                    {"C:a.pdf", "/C/a.pdf"},
                                                    {"/home/ann/a b.pdf", "/home/ann/a b.pdf"},
                                                    {"docs/a.pdf", "docs/a.pdf"},
                                                    {"\\\\server\\share\\a.pdf", "//server/share/a.pdf"}};
  for (const auto& [name, form] : names) {
    // The same item takes one name after another, so each call has to replace the file that the
    // call before stored.
    doc.SetOutlineOpenFile(item, name);
    EXPECT_EQ(doc.GetOutlineOpenFile(item), form) << name;
    EXPECT_EQ(Squeezed(FollowedValue<TPDFName>(doc.GetOutlineAction(item), "S")->Output()), "/Launch");
  }
}

TEST(OutlineTest, ScriptsTakeTheStorageModeAndTurnAGoToIntoAScript) {
  for (TPDFStorageMode mode :
       {TPDFStorageMode::smString, TPDFStorageMode::smStream, TPDFStorageMode::smCompressedStream}) {
    TPDFDocument doc;
    BlankWithPages(doc, 1);
    // The mode has to be set before the script is, because SetOutlineJS stores the text in the
    // form that the mode asks for at that moment.
    doc.FJavaScriptMode = mode;
    TPDFIndRef* item = doc.NewOutline(nullptr, u"A", 1, 0);
    // The item starts with a GoTo action and a Dest, so the call below has to convert an existing
    // action and drop the destination as well.
    ReplaceEntry(*DictOf(item), "A",
                 doc.Structure()->Decode("<< /Type /Action /S /GoTo /D [0 /Fit] /Next << /S /URI >> >>"));
    doc.SetOutlineJS(item, u"app.alert('\u00e9\u4e2d');");
    TPDFDictionary* action = doc.GetOutlineAction(item);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(Entry(item, "Dest"), "");
    EXPECT_EQ(Written(action, "S"), "/JavaScript");
    EXPECT_EQ(Written(action, "Type"), "/Action");
    EXPECT_EQ(doc.GetOutlineJS(item), u"app.alert('\u00e9\u4e2d');");
    // Passing true follows a reference to the object behind it. The string mode must give a
    // string, both stream modes a stream.
    TPDFObject* js = action->FindValueByKeyName("JS", true);
    EXPECT_EQ(js->SpyType, mode == TPDFStorageMode::smString ? 's' : 'S');
    if (mode != TPDFStorageMode::smString) {
      // Without following, the entry must be a reference, since a PDF stream has to be an indirect
      // object and cannot sit inside the dictionary.
      EXPECT_EQ(action->FindValueByKeyName("JS")->SpyType, 'I');
      EXPECT_EQ(Written(static_cast<TPDFStream*>(js)->Dictionary(), "Filter"),
                mode == TPDFStorageMode::smCompressedStream ? "/FlateDecode" : "");
    }
    // Rewriting keeps the kind.
    doc.SetOutlineJS(item, u"print();");
    // The pointer taken before the second SetOutlineJS must still be the value: the script is
    // rewritten in the same object. The action dictionary is reused here without a new lookup, so
    // it must survive the rewrite too.
    EXPECT_EQ(action->FindValueByKeyName("JS", true), js);
    EXPECT_EQ(doc.GetOutlineJS(item), u"print();");
  }
}

TEST(OutlineTest, WebLinksAndActionChains) {
  TPDFDocument doc;
  BlankWithPages(doc, 1);
  TPDFIndRef* item = doc.NewOutline(nullptr, u"A", 1, 0);
  doc.SetOutlineWebLink(item, "https://example.org/a?b=1");
  // A web link takes the place of the destination that NewOutline had set.
  EXPECT_EQ(Entry(item, "Dest"), "");
  EXPECT_EQ(Entry(item, "A"), Squeezed("<</Type/Action/S/URI/URI(https://example.org/a?b=1)>>"));
  EXPECT_EQ(doc.GetOutlineWebLink(item), "https://example.org/a?b=1");
  // The link found further down the chain, a file from a file specification.
  ReplaceEntry(*DictOf(item), "A",
               doc.Structure()->Decode("<< /S /GoTo /D [0 /Fit] /Next << /Type /Action /S /URI /URI (u) /Next "
                                       "<< /S /Launch /F << /Type /Filespec /DOS (a.exe) >> >> >> >>"));
  EXPECT_EQ(doc.GetOutlineWebLink(item), "u");
  // The chain runs from GoTo over URI to Launch, so this getter has to pass two actions of other
  // kinds. The name is then taken from the DOS entry of the file specification, as that is the one
  // present.
  EXPECT_EQ(doc.GetOutlineOpenFile(item), "a.exe");
  ReplaceEntry(*DictOf(item), "A", doc.Structure()->Decode("<< /Type /Link /S /URI /URI (u) >>"));
  // A missing Type is accepted, as on the GoTo action above, but a Type that is present must say
  // /Action.
  EXPECT_EQ(doc.GetOutlineWebLink(item), "") << "a dictionary typed otherwise is no action";
}

TEST(OutlineTest, ClonedActionsNoLongerShareWithOtherItems) {
  TPDFDocument doc;
  BlankWithPages(doc, 1);
  TPDFIndRef* a = doc.NewStaticOutline(nullptr, u"A");
  TPDFIndRef* b = doc.NewStaticOutline(nullptr, u"B");
  doc.SetOutlineOpenFile(a, "x.pdf");
  TPDFDictionary* shared = doc.GetOutlineAction(a);
  // The chained action is an indirect object of its own, so a copy of the first dictionary alone
  // would still share it.
  shared->Add("Next", doc.NewObjRef(doc.Structure()->Decode("<< /S /URI /URI (n) >>")));
  // Both items now refer to one action object. Without the clone below, changing B's file or link
  // would change A's as well.
  ReplaceEntry(*DictOf(b), "A", doc.Structure()->NewIndirectRef(shared->IndObjNum(), 0));
  doc.CloneOutlineAction(b);
  doc.SetOutlineOpenFile(b, "y.pdf");
  // Edits the second action of B's chain in place. A still answering "n" shows that the clone
  // reached down the Next link.
  ReplaceEntry(*FollowedValue<TPDFDictionary>(doc.GetOutlineAction(b), "Next"), "URI", doc.Structure()->NewString("m"));
  EXPECT_EQ(doc.GetOutlineOpenFile(a), "x.pdf");
  EXPECT_EQ(doc.GetOutlineOpenFile(b), "y.pdf");
  EXPECT_EQ(doc.GetOutlineWebLink(a), "n");
  EXPECT_EQ(Written(FollowedValue<TPDFDictionary>(doc.GetOutlineAction(b), "Next"), "URI"), "(m)");
}

TEST(OutlineTest, UnlinkingFromDeletedPagesRemovesDestOrGoTo) {
  TPDFDocument doc;
  BlankWithPages(doc, 3);
  TPDFIndRef* byDest = doc.NewOutline(nullptr, u"A", 2, 0);
  TPDFIndRef* byAction = doc.NewStaticOutline(nullptr, u"B");
  TPDFDictionary* action = doc.Structure()->NewDictionary();
  // The dictionary is attached while still empty and filled afterwards, so the item must hold this
  // very object for the later entries to show.
  ReplaceEntry(*DictOf(byAction), "A", action);
  action->Add("S", doc.Structure()->NewName("GoTo"));
  action->Add("D", doc.Structure()->NewArray({doc.PageTree()->CreatePageRef(2), doc.Structure()->NewName("Fit")}));
  TPDFIndRef* other = doc.NewOutline(nullptr, u"C", 3, 0);
  EXPECT_EQ(doc.GetOutlinePage(byAction), 2);
  const std::vector<TPDFIndRef*> deleted = {doc.PageTree()->CreatePageRef(2)};
  // The pages are not deleted in this test; the list alone decides. The same list is applied to a
  // Dest link, a GoTo action and a link to page 3, which must stay.
  for (TPDFIndRef* item : {byDest, byAction, other}) doc.UnlinkOutlineFromPageList(item, deleted);
  EXPECT_EQ(Entry(byDest, "Dest"), "");
  // The whole action goes, not just its D entry, since a GoTo without a target has no use.
  EXPECT_EQ(Entry(byAction, "A"), "");
  EXPECT_NE(Entry(other, "Dest"), "");
}

TEST(OutlineTest, RootsWithoutTypeServeAndOthersAreReplaced) {
  struct TCase {
    std::string Root;
    bool Kept;
    std::string TypeAfter;
  };
  // A root without a Type is used as it stands and gets none added, while the misspelt /Outline is
  // kept and corrected. Another name is refused, and so is the string (Outlines), because a Type
  // has to be a name even if the letters match.
  const std::vector<TCase> cases = {{"<< /First 9 0 R >>", true, ""},
                                    {"<< /Type /Outline >>", true, "/Outlines"},
                                    {"<< /Type /Outlines >>", true, "/Outlines"},
                                    {"<< /Type /Pages >>", false, ""},
                                    {"<< /Type (Outlines) >>", false, ""}};
  for (const TCase& c : cases) {
    TPDFDocument doc;
    BlankWithPages(doc, 1);
    TPDFIndRef* old = doc.NewObjRef(doc.Structure()->Decode(c.Root));
    ReplaceEntry(*doc.GetRootDict(), "Outlines", old);
    TPDFIndRef* root = doc.GetOutlineRoot();
    // Keeping the root means the same object number comes back; a replacement has to be a new
    // object.
    EXPECT_EQ(root->ObjNum == old->ObjNum, c.Kept) << c.Root;
    if (c.Kept) {
      EXPECT_EQ(Entry(root, "Type"), c.TypeAfter) << c.Root;
    }
  }
}

TEST(OutlineTest, CyclesOfAFileEnd) {
  TPDFDocument doc;
  BlankWithPages(doc, 1);
  TPDFIndRef* a = doc.NewStaticOutline(nullptr, u"A");
  TPDFIndRef* b = doc.NewStaticOutline(nullptr, u"B");
  TPDFIndRef* c = doc.NewStaticOutline(b, u"C");
  TPDFIndRef* root = doc.GetOutlineRoot();
  // Next back to the first item, a child whose First is its parent's
  // sibling, a Parent loop.
  ReplaceEntry(*DictOf(b), "Next", doc.Structure()->NewIndirectRef(a->ObjNum, 0));
  // With B holding C, the First of C leads back up to B, so a walk that only guarded against
  // sibling loops would still descend forever.
  ReplaceEntry(*DictOf(c), "First", doc.Structure()->NewIndirectRef(b->ObjNum, 0));
  ReplaceEntry(*DictOf(root), "Parent", doc.Structure()->NewIndirectRef(c->ObjNum, 0));
  // A, B and C are counted once each although the links lead back to items already visited.
  EXPECT_EQ(doc.OutlineCount(), 3);
  EXPECT_EQ(doc.GetOutlineFromIndex(4), nullptr);
  // Adding below C raises the Counts along its ancestors, and that path now runs C, B, root and
  // back to C, so the climb needs an end as well. The removal and the move below go through the
  // same damaged links.
  doc.NewStaticOutline(c, u"D");
  EXPECT_TRUE(doc.RemoveOutline(c));
  EXPECT_TRUE(doc.MoveOutline(a, b, false));
}

// A loaded file that holds object 2147483646 leaves no number for a new
// object: its outline reads as qpdf reads it, a missing or unusable root
// giving none (and no root made in its place), and adding an item fails
// without touching the catalog.
TEST(OutlineTest, AFileWithNoNumberLeftReadsItsOutlineWithoutMakingARoot) {
  REQUIRE_TOOL("qpdf");
  struct TCase {
    const char* Name;
    std::string Outlines;  // the catalog's entry
    std::vector<std::pair<int, std::string>> Objects;
    int32_t Items;
  };
  const std::vector<TCase> cases = {
      {"no outline", "", {}, 0},
      {"a root typed otherwise", "/Outlines 5 0 R", {{5, "<< /Type /Pages >>"}}, 0},
      {"a direct root", "/Outlines << /Type /Outlines >>", {}, 0},
      {"a root with an item",
       "/Outlines 5 0 R",
       {{5, "<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>"},
        {6, "<< /Title (Chapter) /Parent 5 0 R /Dest [4 0 R /XYZ 0 700 0] >>"}},
       1},
  };
  TTempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::pair<int, std::string>> objects = {{1, Cat("<< /Type /Catalog /Pages 2 0 R ", c.Outlines, " >>")},
                                                        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                                                        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                                                        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}};
    // The objects of a case are numbered from 5 on, after the catalog, the page tree root and the
    // two pages.
    objects.insert(objects.end(), c.Objects.begin(), c.Objects.end());
    objects.emplace_back(2147483646, "<< /Note (the last number a file may use) >>");
    const std::string file = folio::test::NumberedPDF(objects);
    const std::string path = (dir / "taken.pdf").string();
    // The same bytes go to disk for qpdf and into the engine as a string, so both read one file.
    folio::test::WriteFileBytes(path, file);

    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(file, u""), TTWKLoadResult::lrOkay);
    // The catalog's text before any outline call. The comparison at the end of the round covers
    // the lookups as well as the failed attempt to add an item.
    const std::string catalog = Squeezed(doc.GetRootDict()->Output());
    // Comparing the two listings checks the items' levels, titles, pages and open state at once,
    // beyond the bare number of items below.
    EXPECT_EQ(test::EngineOutline(doc), test::QpdfOutline(path));
    EXPECT_EQ(doc.OutlineCount(), c.Items);
    EXPECT_EQ(doc.FirstOutline() != nullptr, c.Items > 0);
    EXPECT_EQ(doc.GetOutlineFromIndex(1) != nullptr, c.Items > 0);
    if (c.Items == 0) {
      // With no number to give a new root, the answer is null, and NewOutline has to pass that on
      // as null. Code that asks for the root therefore has to cope with getting none.
      EXPECT_EQ(doc.GetOutlineRoot(), nullptr);
      EXPECT_EQ(doc.NewOutline(nullptr, u"New", 1, 0), nullptr);
    }
    EXPECT_EQ(Squeezed(doc.GetRootDict()->Output()), catalog);
  }
}

}  // namespace
}  // namespace folio::pdf
