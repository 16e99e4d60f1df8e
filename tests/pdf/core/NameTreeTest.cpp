/*
 * Checks how name trees, number trees and destinations are read and changed, mostly on small
 * documents whose objects are written out as PDF text. The texts become numbered objects, a tree
 * object or a document call changes them, and the dictionaries' output is compared with an
 * expected text. Two ways of reading run side by side: TPDFNameTree gathers keys from the leaves
 * and numbers them from 1, while FindInNameTree descends from a root dictionary by Limits, so the
 * two can differ on a damaged tree. The last test has pdfinfo confirm trees that Ghostscript wrote
 * and the engine extended.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/NameTree.h"
#include "pdf/core/PageTree.h"
#include "platform/Files.h"
#include "tests/pdf/core/OutlineFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using test::EnginePage;
using test::PopplerDests;
using test::Squeezed;

// A document whose objects 1, 2, ... are the given texts.
class TObjects {
public:
  // Text i becomes object i + 1, so "2 0 R" inside a text means the second text of the list.
  // References past the end of the list, such as 7 0 R in a list of three, point at nothing and
  // only serve as values that are easy to tell apart.
  explicit TObjects(const std::vector<std::string>& Texts) {
    for (size_t i = 0; i < Texts.size(); ++i)
      Doc.AddIndObjAt(static_cast<int32_t>(i) + 1, Doc.Structure()->Decode(Texts[i]));
  }
  // Num has to be the number of an object that exists, because the result of FindObj is used
  // without a check.
  TPDFObject* Obj(int32_t Num) { return Doc.FindObj(Num)->GetObj(); }
  // Gives null when the object is not a dictionary.
  TPDFDictionary* Dict(int32_t Num) { return dynamic_cast<TPDFDictionary*>(Obj(Num)); }
  // The number need not belong to an object: the tests store references such as 12 0 R without
  // ever creating object 12.
  TPDFIndRef* Ref(int32_t Num) { return Doc.Structure()->NewIndirectRef(Num, 0); }
  std::string Text(int32_t Num) { return Obj(Num)->Output(); }

  TPDFDocument Doc;
};

// A null result becomes the text "nil", so a lookup that finds nothing shows up as a readable
// mismatch instead of a crash.
std::string RefText(const TPDFObject* Obj) { return Obj ? Squeezed(Obj->Output()) : "nil"; }

TEST(NameTreeTest, InsertsInByteOrderAndKeepsTheRootLimits) {
  TObjects objects({"<< >>"});
  TPDFDictionary* root = objects.Dict(1);
  {
    // The tree object ends with this block, so the keys that follow are added by new trees that
    // know only what the root dictionary holds.
    TPDFNameTree tree(objects.Doc.Structure(), root);
    tree.AddKey("b", objects.Ref(12));
  }
  // One key sorts before the "b" already there and one after it, so both ends of the root's Limits
  // have to follow: the result is (a)(c).
  for (const auto& [name, num] : std::vector<std::pair<std::string, int32_t>>{{"a", 11}, {"c", 13}}) {
    TPDFNameTree tree(objects.Doc.Structure(), root);
    tree.AddKey(name, objects.Ref(num));
  }
  EXPECT_EQ(Squeezed(objects.Text(1)), Squeezed("<</Names[(a) 11 0 R (b) 12 0 R (c) 13 0 R]/Limits[(a)(c)]>>"));
  const TPDFNameTree tree(objects.Doc.Structure(), root);
  EXPECT_EQ(tree.KeyCount(), 3);
  // Key numbers start at 1, so 2 is the middle key, and 4, one past the last of three, gives an
  // empty name instead of failing.
  EXPECT_EQ(tree.KeyName(2), "b");
  EXPECT_EQ(tree.KeyName(4), "");
  EXPECT_EQ(RefText(tree.FindKey("c")), Squeezed("13 0 R"));
}

TEST(NameTreeTest, KeysCompareAsUnsignedBytesAndPrefixesFirst) {
  // The first byte 0xC3 is 195 and "z" is 122. Compared as signed chars, 0xC3 would be -61 and
  // sort before every ASCII key.
  EXPECT_TRUE(NameTreeKeyLess("z", "\xC3\xA9"));
  EXPECT_FALSE(NameTreeKeyLess("\xC3\xA9", "z"));
  EXPECT_TRUE(NameTreeKeyLess("ab", "abc"));
  // The order is strict: a key is not less than itself.
  EXPECT_FALSE(NameTreeKeyLess("abc", "abc"));
  TObjects objects({"<< /Names [(a) 7 0 R (\xC3\xA9) 8 0 R] >>"});
  TPDFNameTree tree(objects.Doc.Structure(), objects.Dict(1));
  // The new key must land between "a" and the two-byte key. The root had no Limits, and the
  // expected text shows that it gets none.
  tree.AddKey("z", objects.Ref(9));
  EXPECT_EQ(Squeezed(objects.Text(1)), Squeezed("<</Names[(a) 7 0 R (z) 9 0 R (\xC3\xA9) 8 0 R]>>"));
}

TEST(NameTreeTest, KeyEqualToAnUpperBoundGoesToTheNextLeafOrTheEnd) {
  TObjects objects({"<< /Kids [2 0 R 3 0 R] >>", "<< /Limits [(a) (c)] /Names [(a) 7 0 R (c) 7 0 R] >>",
                    "<< /Limits [(e) (g)] /Names [(e) 7 0 R (g) 7 0 R] >>"});
  TPDFNameTree tree(objects.Doc.Structure(), objects.Dict(1));
  ASSERT_EQ(tree.LeafCount(), 2);
  // "c" is the upper Limit of the first leaf, yet it is stored in the second one, whose lower
  // Limit drops from (e) to (c). The first leaf stays as it was.
  tree.AddKey("c", objects.Ref(8));
  // "g" is the upper Limit of the last leaf. With no leaf after it, the key goes to the end of
  // that leaf, behind the "g" already there.
  tree.AddKey("g", objects.Ref(9));
  EXPECT_EQ(Squeezed(objects.Text(2)), Squeezed("<</Limits[(a)(c)]/Names[(a) 7 0 R (c) 7 0 R]>>"));
  EXPECT_EQ(Squeezed(objects.Text(3)), Squeezed("<</Limits[(c)(g)]/Names[(c) 8 0 R (e) 7 0 R (g) 7 0 R (g) 9 0 R]>>"));
  // Of the two "g" entries in the leaf, the lookup gives the later one, 9 0 R and not 7 0 R.
  EXPECT_EQ(RefText(FindInNameTree(objects.Dict(1), "g")), "9 0 R");
}

TEST(NameTreeTest, TheLaterOfTwoEqualKeysWins) {
  TObjects objects({"<< /Names [(k) 5 0 R (k) 6 0 R (arr) [1 2] (k) [3]] >>"});
  TPDFNameTree tree(objects.Doc.Structure(), objects.Dict(1));
  // FindKey passes over values that are no references. Of 5 0 R, 6 0 R and [3] it takes the last
  // reference, while FindInNameTree below takes the last value of whatever kind.
  EXPECT_EQ(RefText(tree.FindKey("k")), Squeezed("6 0 R"));
  EXPECT_EQ(RefText(FindInNameTree(objects.Dict(1), "k")), Squeezed("[3]"));
  // A direct value is there for HasKey but no reference for FindKey.
  EXPECT_TRUE(tree.HasKey("arr"));
  EXPECT_EQ(tree.FindKey("arr"), nullptr);
  EXPECT_FALSE(tree.DeleteKey("arr"));
  // Deleting removes a single entry, the one FindKey would return. So 6 0 R goes, while 5 0 R and
  // the direct [3] stay, and the next FindKey falls back to 5 0 R.
  EXPECT_TRUE(tree.DeleteKey("k"));
  EXPECT_EQ(Squeezed(objects.Text(1)), Squeezed("<</Names[(k) 5 0 R (arr)[1 2](k)[3]]>>"));
  EXPECT_EQ(RefText(tree.FindKey("k")), Squeezed("5 0 R"));
}

TEST(NameTreeTest, DescentTakesOnlyTheFirstKidWhoseLimitsCoverTheName) {
  TObjects objects({"<< /Kids [2 0 R 3 0 R] >>", "<< /Limits [(a) (m)] /Names [(a) 7 0 R] >>",
                    "<< /Limits [(a) (z)] /Names [(k) 8 0 R] >>", "<< /Kids [2 0 R] /Names [(a) 9 0 R] >>"});
  EXPECT_EQ(RefText(FindInNameTree(objects.Dict(1), "a")), Squeezed("7 0 R"));
  // "k" lies within (a)(m), so the search enters object 2, which lacks it. It does not go back to
  // try object 3, although that leaf holds the key.
  EXPECT_EQ(FindInNameTree(objects.Dict(1), "k"), nullptr);
  // Object 4 has both Kids and Names. The lookup gives nothing, even though its kid and its own
  // Names both hold "a".
  EXPECT_EQ(FindInNameTree(objects.Dict(4), "a"), nullptr);
  EXPECT_EQ(FindInNameTree(nullptr, "a"), nullptr);
}

// A key beyond a kid's Limits must widen every Limits on its way down, or a
// reader descending by Limits never finds it.
TEST(NameTreeTest, AddingBeyondAKidWidensEveryLimitsOnItsPath) {
  TObjects objects({"<< /Kids [2 0 R] >>", "<< /Limits [(b) (m)] /Kids [3 0 R 4 0 R] >>",
                    "<< /Limits [(b) (d)] /Names [(b) 7 0 R (d) 7 0 R] >>",
                    "<< /Limits [(k) (m)] /Names [(k) 7 0 R (m) 7 0 R] >>"});
  {
    // "z" lies above the (m) of object 2 and of its last leaf, object 4, so the upper Limit of
    // both must become (z).
    TPDFNameTree tree(objects.Doc.Structure(), objects.Dict(1));
    tree.AddKey("z", objects.Ref(8));
  }
  {
    // A second tree starts from the Limits the first one wrote. "a" lies below (b), which lowers
    // the first Limit of objects 2 and 3.
    TPDFNameTree tree(objects.Doc.Structure(), objects.Dict(1));
    tree.AddKey("a", objects.Ref(9));
  }
  EXPECT_EQ(Squeezed(objects.Text(2)), Squeezed("<</Limits[(a)(z)]/Kids[3 0 R 4 0 R]>>"));
  // Only the Limits on the key's own path move: this leaf keeps its upper (d), and object 4 keeps
  // its lower (k).
  EXPECT_EQ(Squeezed(objects.Text(3)), Squeezed("<</Limits[(a)(d)]/Names[(a) 9 0 R (b) 7 0 R (d) 7 0 R]>>"));
  EXPECT_EQ(Squeezed(objects.Text(4)), Squeezed("<</Limits[(k)(z)]/Names[(k) 7 0 R (m) 7 0 R (z) 8 0 R]>>"));
  EXPECT_EQ(RefText(FindInNameTree(objects.Dict(1), "z")), Squeezed("8 0 R"));
  EXPECT_EQ(RefText(FindInNameTree(objects.Dict(1), "a")), Squeezed("9 0 R"));
}

TEST(NameTreeTest, HostileTreesEndWithEmptyResults) {
  TObjects objects({
      "<< /Kids [2 0 R 1 0 R] >>",                                 // 1: a cycle through the root
      "<< /Limits [(a) (z)] /Kids [2 0 R 3 0 R] >>",               // 2: a kid that holds itself
      "<< /Limits [(a) (z)] /Names [(a) 7 0 R (b) 8 0 R (c)] >>",  // 3: odd length
      "<< /Names [/a 7 0 R 12 8 0 R (s) 9 0 R] >>",                // 4: keys that are no strings
      "<< /Kids [6 0 R] >>",                                       // 5
      "<< /Limits [(x) (y)] /Names [(a) 7 0 R] >>",                // 6: lying Limits
      "<< /Nums [0 (A)] /Kids [7 0 R] >>",                         // 7: a number tree cycle
  });
  const TPDFNameTree cyclic(objects.Doc.Structure(), objects.Dict(1));
  // Objects 1 and 2 each list themselves as a kid, so object 3 is the one real leaf. Its last item
  // (c) has no value and does not count as a key, which leaves "a" and "b".
  EXPECT_EQ(cyclic.LeafCount(), 1);
  EXPECT_EQ(cyclic.KeyCount(), 2);
  EXPECT_FALSE(cyclic.HasKey("c"));
  // The descent reaches object 2, whose first kid covering "b" is object 2 itself. It must give up
  // there instead of looping, so the key is found only when the search starts at object 3.
  EXPECT_EQ(RefText(FindInNameTree(objects.Dict(1), "b")), "nil");
  EXPECT_EQ(RefText(FindInNameTree(objects.Dict(2), "b")), "nil");
  EXPECT_EQ(RefText(FindInNameTree(objects.Dict(3), "b")), "8 0 R");
  // A key added to an array of odd length is a key, not the value of the
  // item left over.
  TPDFNameTree odd(objects.Doc.Structure(), objects.Dict(3));
  odd.AddKey("z", objects.Ref(9));
  EXPECT_EQ(odd.KeyCount(), 3);
  EXPECT_EQ(odd.KeyName(3), "z");
  EXPECT_EQ(RefText(odd.FindKey("z")), "9 0 R");

  const TPDFNameTree oddKeys(objects.Doc.Structure(), objects.Dict(4));
  // The name /a and the number 12 stand in key positions but are no strings, so "s" is the only
  // key counted, and looking for "a" does not match the name /a.
  EXPECT_EQ(oddKeys.KeyCount(), 1);
  EXPECT_EQ(oddKeys.KeyName(1), "s");
  EXPECT_TRUE(oddKeys.HasKey(""));
  EXPECT_EQ(oddKeys.FindKey("a"), nullptr);
  EXPECT_EQ(FindInNameTree(objects.Dict(4), "a"), nullptr);

  // Object 6 does hold "a", but its Limits (x)(y) exclude it, so the descent never looks inside.
  EXPECT_EQ(FindInNameTree(objects.Dict(5), "a"), nullptr);

  TPDFNumTreeList numbers;
  CollectNumberTree(objects.Dict(7), numbers);
  // The node names itself as its kid. Collecting must end, and it yields nothing, not even the
  // node's own entry for 0.
  EXPECT_TRUE(numbers.empty());
}

TEST(NumberTreeTest, SetsAndInsertsInKeyOrder) {
  TObjects objects({"<< /Nums [0 (A) 5 (B)] >>", "<< >>"});
  TPDFStructure& structure = *objects.Doc.Structure();
  SetNumberTreeEntry(structure, *objects.Dict(1), 3, structure.NewString("X"));
  EXPECT_EQ(Squeezed(objects.Text(1)), Squeezed("<</Nums[0(A)3(X)5(B)]>>"));
  // Key 5 exists, so its value is replaced in place. Key -1 is new and sorts before 0, which shows
  // that negative numbers are ordered as numbers.
  SetNumberTreeEntry(structure, *objects.Dict(1), 5, structure.NewString("Y"));
  SetNumberTreeEntry(structure, *objects.Dict(1), -1, structure.NewString("Z"));
  EXPECT_EQ(Squeezed(objects.Text(1)), Squeezed("<</Nums[-1(Z)0(A)3(X)5(Y)]>>"));
  // A dictionary without Nums gets the array on its first entry.
  SetNumberTreeEntry(structure, *objects.Dict(2), 4, structure.NewString("N"));
  EXPECT_EQ(Squeezed(objects.Text(2)), Squeezed("<</Nums[4(N)]>>"));

  TPDFNumTreeList items;
  CollectNumberTree(objects.Dict(1), items);
  // Stops the test here if the count is off, since the checks below index up to item 3.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].Num, -1);
  EXPECT_EQ(items[3].Num, 5);
  EXPECT_EQ(RefText(items[3].Obj), Squeezed("(Y)"));
}

// One destination type and the array CreateDestination should write for it, which is compared
// after both sides pass through Squeezed.
struct TDestinationCase {
  int32_t Type;
  const char* Expected;
};

TEST(DestinationTest, CreateDestinationWritesEachType) {
  const std::vector<TDestinationCase> cases = {
      {1, "[4 0 R/XYZ 10 20 1.5]"},
      {2, "[4 0 R/Fit]"},
      {3, "[4 0 R/FitH 20]"},
      {4, "[4 0 R/FitV 10]"},
      {5, "[4 0 R/FitR 10 40 30 20]"},
      {6, "[4 0 R/FitB]"},
      {7, "[4 0 R/FitBH 20]"},
      {8, "[4 0 R/FitBV 10]"},
      {9, "[4 0 R]"},
  };
  for (const TDestinationCase& c : cases) {
    TPDFDocument doc;
    // The numbers are zoom in percent, type, left, top, right and bottom. Zoom 150 is written as
    // 1.5 and only /XYZ uses it; /FitR wants left, bottom, right, top, hence 10 40 30 20. Type 9
    // names no view, so the array holds just the page.
    TPDFArray* dest = doc.CreateDestination(doc.Structure()->NewIndirectRef(4, 0), 150, c.Type, 10, 20, 30, 40, false);
    EXPECT_EQ(Squeezed(dest->Output()), Squeezed(c.Expected)) << "type " << c.Type;
    EXPECT_FALSE(dest->IsIndirect());
  }
  TPDFDocument doc;
  // The last argument decides whether the array becomes an indirect object. The page may also be a
  // plain number, which is written as given.
  const TPDFArray* made = doc.CreateDestination(doc.Structure()->NewNumeric(2), 100, 2, 0, 0, 0, 0, true);
  EXPECT_TRUE(made->IsIndirect());
  EXPECT_EQ(Squeezed(made->Output()), Squeezed("[2/Fit]"));
}

// 1 root Pages [2 (Pages: 4, 5), 3 Page, 6 (Pages: 7)].
std::vector<std::string> NestedPageTree() {
  return {"<< /Type /Catalog /Pages 8 0 R >>",
          "<< /Type /Pages /Parent 8 0 R /Kids [4 0 R 5 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 8 0 R >>",
          "<< /Type /Page /Parent 2 0 R >>",
          "<< /Type /Page /Parent 2 0 R >>",
          "<< /Type /Pages /Parent 8 0 R /Kids [7 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 6 0 R >>",
          "<< /Type /Pages /Kids [2 0 R 3 0 R 6 0 R] /Count 4 >>",
          "<< /Type /Page /Parent 10 0 R >>",
          "<< /Type /Pages /Parent 11 0 R /Kids [9 0 R] >>",
          "<< /Type /Pages /Parent 10 0 R /Kids [10 0 R] >>"};
}

TEST(DestinationTest, GetPageFromRefCountsUpTheParentChain) {
  TObjects objects(NestedPageTree());
  // Results count from 0. Page 7 is first in object 6, which follows object 2 with two pages and
  // the single page 3, so its index is 0 + 2 + 1 = 3. The page tree root 8, the catalog 1 and the
  // absent object 42 give 0, the same value as the first page.
  const std::map<int32_t, int32_t> expected = {{4, 0}, {5, 1}, {3, 2}, {7, 3}, {8, 0}, {1, 0}, {42, 0}};
  for (const auto& [num, index] : expected) EXPECT_EQ(objects.Doc.GetPageFromRef(objects.Ref(num)), index) << num;
  EXPECT_EQ(objects.Doc.GetPageFromRef(nullptr), 0);
  // Objects 9 to 11 hold a cycle of Parent entries.
  EXPECT_EQ(objects.Doc.GetPageFromRef(objects.Ref(9)), 0);
}

TEST(DestinationTest, NamedDestinationsAndLinkDestinations) {
  TPDFDocument doc;
  doc.CreateBlank();
  TPDFStructure& structure = *doc.Structure();
  TPDFArray* first = doc.CreateDestination(structure.NewNumeric(0), 0, 2, 0, 0, 0, 0, false);
  TPDFArray* second = doc.CreateDestination(structure.NewNumeric(1), 0, 2, 0, 0, 0, 0, false);
  EXPECT_FALSE(doc.NewNamedDestination("x", nullptr));
  EXPECT_TRUE(doc.NewNamedDestination("chapter", first));
  // The array was created as a direct object; naming it has made it indirect.
  EXPECT_TRUE(first->IsIndirect());
  EXPECT_EQ(doc.GetNamedDestination("chapter"), first);
  EXPECT_EQ(doc.GetDestName(first), "chapter");
  // False here does not mean that nothing happened: the name was already taken, and its
  // destination is now the second array. The first array then has no name left.
  EXPECT_FALSE(doc.NewNamedDestination("chapter", second));
  EXPECT_EQ(doc.GetNamedDestination("chapter"), second);
  EXPECT_EQ(doc.GetDestName(first), "");
  EXPECT_EQ(doc.GetNamedDestination("none"), nullptr);

  const auto annot = [&](const std::string& Text) { return doc.NewObjRef(structure.Decode(Text)); };
  // A string in Dest is looked up among the named destinations, so the very array registered above
  // comes back.
  EXPECT_EQ(doc.GetAnnotDest(annot("<< /Subtype /Link /Dest (chapter) >>")), second);
  EXPECT_EQ(RefText(doc.GetAnnotDest(annot("<< /Dest [3 0 R /Fit] >>"))), Squeezed("[3 0 R/Fit]"));
  EXPECT_EQ(RefText(doc.GetAnnotDest(annot("<< /A << /S /GoTo /D [5 /Fit] >> >>"))), Squeezed("[5/Fit]"));
  // The same D as in the line before, but the action is no GoTo, so it does not count as a
  // destination.
  EXPECT_EQ(doc.GetAnnotDest(annot("<< /A << /S /URI /D [5 /Fit] >> >>")), nullptr);
  EXPECT_EQ(doc.GetAnnotDest(annot("<< /Dest (missing) >>")), nullptr);
  EXPECT_EQ(doc.GetAnnotDest(nullptr), nullptr);
}

// pdfinfo -dests: name -> page.
TEST(DestinationTest, GhostscriptDestsTreeReadsAndGrowsLikePopplerReadsIt) {
  REQUIRE_TOOL("gs");
  REQUIRE_TOOL("pdfinfo");
  TTempDir dir;
  std::string ps = "%!PS\n";
  // Three pages with 40 names each make 120 destinations, enough for Ghostscript to split the tree
  // into kids, which is asserted further down because the test depends on it.
  for (int page = 1; page <= 3; ++page) {
    for (int k = 0; k < 40; ++k)
      ps += "[ /Dest /p" + std::to_string(page) + "n" + std::to_string(k) + " /Page " + std::to_string(page) +
            " /View [/XYZ 0 " + std::to_string(700 - k) + " null] /DEST pdfmark\n";
    ps += "showpage\n";
  }
  folio::test::WriteFileBytes(dir / "d.ps", ps);
  const auto made =
      RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + ShellQuote((dir / "d.pdf").string()) +
                     " " + ShellQuote((dir / "d.ps").string()),
                 true);
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  const auto before = PopplerDests(dir / "d.pdf");
  ASSERT_EQ(before.size(), 120u);

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(NativePathToWide((dir / "d.pdf").string()), u""), TTWKLoadResult::lrOkay);
  TPDFDictionary* root = doc.GetNameTreeRoot("Dests");
  ASSERT_NE(root, nullptr);
  ASSERT_GE(root->FindIndexByKeyName("Kids"), 0) << "Ghostscript's tree has kids";
  for (const auto& [name, page] : before) EXPECT_EQ(EnginePage(doc, name), page) << name;

  // Beyond the kid's upper Limit and before its lower one.
  TPDFPageTree& pages = *doc.PageTree();
  // The map hands the names out in sorted order, so "a-before" is added first, whatever the order
  // written here.
  for (const auto& [name, page] : std::map<std::string, int32_t>{{"zz-after", 2}, {"a-before", 3}}) {
    TPDFIndRef* pageRef = pages.CreatePageRef(page);
    ASSERT_NE(pageRef, nullptr);
    ASSERT_TRUE(doc.NewNamedDestination(name, doc.CreateDestination(pageRef, 0, 2, 0, 0, 0, 0, true)));
  }
  ASSERT_TRUE(doc.SaveToFile(NativePathToWide((dir / "e.pdf").string())));
  auto after = PopplerDests(dir / "e.pdf");
  // The index operator adds a missing name with page 0, so a lost destination fails on its page
  // here; the size below confirms that the 120 old names are still present beside the two new
  // ones.
  EXPECT_EQ(after["zz-after"], 2);
  EXPECT_EQ(after["a-before"], 3);
  EXPECT_EQ(after.size(), 122u);

  // A second document reads the saved file, so the check covers what was written and not what the
  // first document still holds in memory.
  TPDFDocument reread;
  ASSERT_EQ(reread.LoadFromFile(NativePathToWide((dir / "e.pdf").string()), u""), TTWKLoadResult::lrOkay);
  for (const auto& [name, page] : after) EXPECT_EQ(EnginePage(reread, name), page) << name;
}

}  // namespace
}  // namespace folio::pdf
