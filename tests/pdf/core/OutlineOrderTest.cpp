// Items by index stay those of a fresh walk whatever changes the outline
// between two lookups: the kept walk order must follow every edit.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/TextStrings.h"
#include "tests/pdf/core/OutlineFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

// The callback answers true for each item so that the walk runs on, and the pointers are collected
// in the order the walk hands them over. This list is the reference that the lookups by index are
// held against.
std::vector<TPDFIndRef*> WalkedOutlineItems(TPDFDocument& Doc) {
  std::vector<TPDFIndRef*> items;
  Doc.WalkOutlines([&](TPDFIndRef* Item, int32_t) {
    items.push_back(Item);
    return true;
  });
  return items;
}

// Items 1, 2, ... by index until the first nil, at most Limit of them.
std::vector<TPDFIndRef*> IndexedOutlineItems(TPDFDocument& Doc, size_t Limit) {
  std::vector<TPDFIndRef*> items;
  // Indexes are 1-based. The limit ends the loop even if a lookup kept answering items past the
  // end of the outline.
  for (int32_t i = 1; items.size() < Limit; ++i) {
    TPDFIndRef* item = Doc.GetOutlineFromIndex(i);
    if (!item) break;
    items.push_back(item);
  }
  return items;
}

// Each title is followed by a space, the last one too, so the expected strings end in a space, as
// in "A A1 B ".
std::string OutlineTitles(TPDFDocument& Doc, const std::vector<TPDFIndRef*>& Items) {
  std::string titles;
  for (TPDFIndRef* item : Items) titles += WideToUTF8(Doc.OutlineTitle(item)) + " ";
  return titles;
}

// One step of the edit list. The steps build on each other, so Titles holds only after the steps
// before it have run in their order.
struct TOutlineEdit {
  const char* Name;
  std::function<void(TPDFDocument&)> Apply;
  std::string Titles;  // in walk order afterwards
};

TEST(OutlineOrderTest, LookupsByIndexFollowEveryEditOfTheOutline) {
  TPDFDocument doc;
  test::BlankWithPages(doc, 3);
  TPDFIndRef* a = doc.NewOutline(nullptr, u"A", 1, 700);
  doc.NewOutline(a, u"A1", 2, 500);
  doc.NewOutline(nullptr, u"B", 3, 300);
  // A second document whose text replaces the first one's.
  TPDFDocument other;
  test::BlankWithPages(other, 1);
  // The inner call runs first and its item becomes the parent of Y, so the outline is X with the
  // child Y and the walk gives "X Y ".
  other.NewOutline(other.NewOutline(nullptr, u"X", 1, 0), u"Y", 1, 0);
  const std::string otherText = other.SaveToString();

  // The indexes are those that the step before left. After two steps the order is A A1 B B1 C, so
  // item 5 is C and goes before A. In "C A A1 B B1" item 3 is A1, so C then lands after it as a
  // child of A, and removing A takes A1 and C along, leaving "B B1 ".
  const std::vector<TOutlineEdit> edits = {
      {"new top-level item", [](TPDFDocument& D) { D.NewOutline(nullptr, u"C", 1, 0); }, "A A1 B C "},
      {"new child", [](TPDFDocument& D) { D.NewStaticOutline(D.GetOutlineFromIndex(3), u"B1"); }, "A A1 B B1 C "},
      {"move before", [](TPDFDocument& D) { D.MoveOutline(D.GetOutlineFromIndex(5), D.GetOutlineFromIndex(1), true); },
       "C A A1 B B1 "},
      {"move after", [](TPDFDocument& D) { D.MoveOutline(D.GetOutlineFromIndex(1), D.GetOutlineFromIndex(3), false); },
       "A A1 C B B1 "},
      {"remove", [](TPDFDocument& D) { D.RemoveOutline(D.GetOutlineFromIndex(1)); }, "B B1 "},
      {"object text replaced",
       [](TPDFDocument& D) {
         // The first item loses its Next link and its children.
         TPDFIndRef* first = D.GetOutlineFromIndex(1);
         TPDFIndRef* root = D.GetOutlineRoot();
         D.SetObjectSource(first->ObjNum,
                           folio::test::Cat("<< /Title (Alone) /Parent ", std::to_string(root->ObjNum), " 0 R >>"));
       },
       "Alone "},
      {"objects recoded", [](TPDFDocument& D) { D.Compact(); }, "Alone "},
      {"another file loaded",
       [&](TPDFDocument& D) { ASSERT_EQ(D.LoadFromString(otherText, u""), TTWKLoadResult::lrOkay); }, "X Y "},
  };
  for (const TOutlineEdit& edit : edits) {
    SCOPED_TRACE(edit.Name);
    // Lookups before the edit keep the order.
    const std::vector<TPDFIndRef*> before = IndexedOutlineItems(doc, 100);
    // The lookups above ran to the end of the outline. A fatal check fits here because the next
    // edit picks its items by these indexes.
    ASSERT_EQ(doc.OutlineCount(), static_cast<int32_t>(before.size()));
    edit.Apply(doc);
    const std::vector<TPDFIndRef*> walked = WalkedOutlineItems(doc);
    // One more than the walk found is allowed, so a surplus item by index shows up as a difference
    // instead of being cut off.
    const std::vector<TPDFIndRef*> indexed = IndexedOutlineItems(doc, walked.size() + 1);
    // The pointers are compared, so two items with equal titles would not pass for each other; the
    // titles serve the failure message.
    EXPECT_EQ(indexed, walked) << OutlineTitles(doc, indexed) << "| " << OutlineTitles(doc, walked);
    EXPECT_EQ(doc.OutlineCount(), static_cast<int32_t>(walked.size()));
    // The written-out titles catch the case where the walk and the lookups agree but the edit
    // itself went wrong.
    EXPECT_EQ(OutlineTitles(doc, indexed), edit.Titles);
  }
}

// What the saved file's outline is for qpdf is what the lookups by index
// gave after the same edits.
TEST(OutlineOrderTest, TitlesByIndexAfterEditsAreQpdfsOrder) {
  REQUIRE_TOOL("qpdf");
  folio::test::TTempDir dir;
  TPDFDocument doc;
  test::BlankWithPages(doc, 2);
  std::vector<TPDFIndRef*> chapters;
  for (const char16_t* title : {u"One", u"Two", u"Three"}) chapters.push_back(doc.NewOutline(nullptr, title, 1, 0));
  // A lookup before the next edit gives the document an order to keep, which the new child must
  // then outdate. The lookup of item 4 below does the same before the removal.
  ASSERT_NE(doc.GetOutlineFromIndex(3), nullptr);
  doc.NewOutline(chapters[2], u"Three.1", 2, 0);
  // The order is One, Two, Three, Three.1 here, so item 3 is Three. It moves to the front with its
  // child, which makes Two item 4, the one removed below.
  ASSERT_TRUE(doc.MoveOutline(doc.GetOutlineFromIndex(3), doc.GetOutlineFromIndex(1), true));
  ASSERT_NE(doc.GetOutlineFromIndex(4), nullptr);
  ASSERT_TRUE(doc.RemoveOutline(doc.GetOutlineFromIndex(4)));
  std::string byIndex;
  for (int32_t i = 1; i <= doc.OutlineCount(); ++i)
    byIndex += WideToUTF8(doc.OutlineTitle(doc.GetOutlineFromIndex(i))) + "\n";
  const std::string path = (dir.Path() / "edited.pdf").string();
  folio::test::WriteFileBytes(path, doc.SaveToString());
  // qpdf's lines are "level|title|page|open".
  std::string qpdfTitles;
  std::istringstream lines(test::QpdfOutline(path));
  for (std::string line; std::getline(lines, line);) {
    // Takes the text between the first two bars. For "1|Three|1|open" the bars are at 1 and 7, so
    // 7 - 1 - 1 = 5 characters are taken from position 2.
    const size_t bar = line.find('|');
    qpdfTitles += line.substr(bar + 1, line.find('|', bar + 1) - bar - 1) + "\n";
  }
  EXPECT_EQ(qpdfTitles, byIndex);
  EXPECT_EQ(byIndex, "Three\nThree.1\nOne\n");
}

}  // namespace
}  // namespace folio::pdf
