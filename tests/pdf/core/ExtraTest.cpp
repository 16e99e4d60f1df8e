/*
 * Pins down the exact behaviour of the code page string comparisons and of the string, integer,
 * 64-bit and pair lists built for the PDF core. The string lists take their order, their duplicate
 * handling and their searches from those comparisons, so the comparison table comes first and the
 * list tests rest on it. Each test builds its own list and looks at it through public calls,
 * including capacity and page counts where memory use is part of the promise. The 64-bit and pair
 * lists are filled first, then sorted, and only then queried. Random input uses fixed seeds, so a
 * failure can be repeated.
 */
#include "pdf/core/Extra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

// Copies the strings out in list order through Count and GetString, so a whole list can be
// compared in one check.
std::vector<std::string> StringsOf(const TTarnwickStringList& list) {
  std::vector<std::string> result;
  for (int32_t i = 0; i < list.Count(); ++i) result.push_back(list.GetString(i));
  return result;
}

// --- comparisons -----------------------------------------------------------

struct TCompareCase {
  std::string a, b;
  // The exact results -1, 0 or 1, not just a sign, since the test compares for equality and also
  // negates them.
  int noCase, withCase;
};

void PrintTo(const TCompareCase& c, std::ostream* os) {
  *os << folio::test::HexOf(c.a) << " vs " << folio::test::HexOf(c.b);
}

class CompareAnsiTest : public testing::TestWithParam<TCompareCase> {};

// Each pair is also compared the other way round and must give the negated result; a sort that
// relies on the comparison goes wrong without this symmetry.
TEST_P(CompareAnsiTest, FoldsCodePageLettersAndOrdersByCharacter) {
  const auto& c = GetParam();
  EXPECT_EQ(CompareAnsiLocaleNoCase(c.a, c.b), c.noCase);
  EXPECT_EQ(CompareAnsiLocale(c.a, c.b), c.withCase);
  EXPECT_EQ(CompareAnsiLocaleNoCase(c.b, c.a), -c.noCase);
  EXPECT_EQ(CompareAnsiLocale(c.b, c.a), -c.withCase);
}

// "a" against "B" is -1 when folded but 1 by code, 61h against 42h. "_" (5Fh) stays below "a"
// without case, which shows that letters fold to small ones. D7h and F7h are 20h apart like a
// letter pair yet must not fold. The last row differs only behind a zero byte, so the length
// decides where a string ends.
INSTANTIATE_TEST_SUITE_P(Table, CompareAnsiTest,
                         testing::Values(TCompareCase{"Helvetica", "HELVETICA", 0, 1}, TCompareCase{"", "", 0, 0},
                                         TCompareCase{"ab", "abc", -1, -1}, TCompareCase{"a", "B", -1, 1},
                                         // "_" lies between the capitals and the small letters.
                                         TCompareCase{"_", "a", -1, -1},
                                         TCompareCase{"\xE9t\xE9", "\xC9T\xC9", 0, 1},  // ete with acute accents
                                         TCompareCase{"\x8A", "\x9A", 0, -1},           // S caron (U+0160, U+0161)
                                         TCompareCase{"\x9F", "\xFF", 0, 1},            // Y diaeresis (U+0178, U+00FF)
                                         TCompareCase{"\xD7", "\xF7", -1, -1},  // multiplication / division sign
                                         // The euro sign (byte 80h) is U+20AC: after every Latin-1 letter.
                                         TCompareCase{"\x80", "\xFF", 1, 1},
                                         TCompareCase{std::string("a\0b", 3), std::string("a\0c", 3), -1, -1}));

// --- string list -----------------------------------------------------------

TEST(TTarnwickStringListTest, StorageGrowsByTheFourSixteenQuarterRule) {
  // Growth depends on the current capacity: 4 more up to 8, 16 more up to 60, then a quarter
  // rounded down. So 12 becomes 28, 76 becomes 76 + 19 = 95, and 95 becomes 95 + 23 = 118. Only
  // changes of capacity are recorded.
  TTarnwickStringList list;
  EXPECT_EQ(list.Capacity(), 0);
  std::vector<int32_t> capacities;
  for (int i = 0; i < 100; ++i) {
    list.Add(std::to_string(i));
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  EXPECT_EQ(list.Count(), 100);
  EXPECT_EQ(list.GetString(99), "99");
}

// Capacity reserved in advance survives a Clear while the list is still empty; once it holds an
// item, Clear gives the storage back.
TEST(TTarnwickStringListTest, ClearReleasesStorageOnlyOfANonEmptyList) {
  TTarnwickStringList list;
  list.SetCapacity(10);
  list.Clear();
  EXPECT_EQ(list.Capacity(), 10);
  list.Add("a");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

struct TDuplicateCase {
  TDuplicates duplicates;
  // What Add must return: the index of the string already there when the new one is ignored,
  // otherwise the index it was inserted at.
  int32_t expectedIndex;
  std::vector<std::string> expected;
};

void PrintTo(const TDuplicateCase& c, std::ostream* os) { *os << "duplicates " << static_cast<int>(c.duplicates); }

class SortedDuplicatesTest : public testing::TestWithParam<TDuplicateCase> {};

// The list ignores case, so "CHARLIE" equals "charlie" at index 2. Ignoring it keeps the old
// spelling; accepting it puts the new one in front and moves the old one to index 3.
TEST_P(SortedDuplicatesTest, EqualStringIsIgnoredOrInsertedBesideItsEqual) {
  const auto& c = GetParam();
  TTarnwickStringList list;
  list.SetSorted(true);
  list.SetDuplicates(c.duplicates);
  for (const char* s : {"delta", "alpha", "charlie", "bravo"}) list.Add(s);
  ASSERT_EQ(StringsOf(list), (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));
  EXPECT_EQ(list.Add("CHARLIE"), c.expectedIndex);
  EXPECT_EQ(StringsOf(list), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SortedDuplicatesTest,
    testing::Values(TDuplicateCase{TDuplicates::dupIgnore, 2, {"alpha", "bravo", "charlie", "delta"}},
                    TDuplicateCase{TDuplicates::dupAccept, 2, {"alpha", "bravo", "CHARLIE", "charlie", "delta"}},
                    // dupError raises nothing: it inserts like dupAccept.
                    TDuplicateCase{TDuplicates::dupError, 2, {"alpha", "bravo", "CHARLIE", "charlie", "delta"}}));

// The six strings sort to a b b b b c, so "B" goes to index 1, ahead of its equals. Find reports
// the leftmost match, and for a missing string the place where it would go: "bb" belongs before
// "c", at index 6 by then.
TEST(TTarnwickStringListTest, AcceptedDuplicatesGoBeforeTheLeftmostEqual) {
  TTarnwickStringList list;
  list.SetSorted(true);
  list.SetDuplicates(TDuplicates::dupAccept);
  for (const char* s : {"b", "a", "b", "b", "c", "b"}) list.Add(s);
  EXPECT_EQ(list.Add("B"), 1);
  EXPECT_EQ(list.GetString(1), "B");
  int32_t index = -1;
  EXPECT_TRUE(list.Find("b", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list.Find("bb", index));
  EXPECT_EQ(index, 6);
}

TEST(TTarnwickStringListTest, OutOfRangeIndexesChangeNothing) {
  // Lives on the stack and is still in the list when the list is destroyed, so the list may only
  // borrow its objects and must not free them.
  TObject marker;
  TTarnwickStringList list;
  list.Add("a");
  list.Add("b");
  // With two items, index 3 is one past the append position and is ignored, while 2 appends
  // further down. Reading outside the list gives an empty string or a null object instead of an
  // error.
  list.InsertObject(3, "x", &marker);
  list.InsertObject(-1, "x", &marker);
  list.Delete(2);
  list.Delete(-1);
  list.PutString(2, "x");
  list.PutObject(-1, &marker);
  EXPECT_EQ(StringsOf(list), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(list.GetObject(0), nullptr);
  EXPECT_EQ(list.GetObject(2), nullptr);
  EXPECT_EQ(list.GetString(2), "");
  EXPECT_EQ(list.GetString(-1), "");
  EXPECT_EQ(list.IndexOfObject(&marker), -1);

  list.InsertObject(2, "c", &marker);  // at Count: appends
  list.Insert(0, "z");
  EXPECT_EQ(StringsOf(list), (std::vector<std::string>{"z", "a", "b", "c"}));
  EXPECT_EQ(list.IndexOfObject(&marker), 3);
  // Removing an item shifts the objects along with the strings: the marker moves from index 3 to
  // 2.
  list.Delete(1);
  EXPECT_EQ(StringsOf(list), (std::vector<std::string>{"z", "b", "c"}));
  EXPECT_EQ(list.GetObject(2), &marker);
}

struct TExtraTextCase {
  std::string text;
  std::vector<std::string> lines;
};

void PrintTo(const TExtraTextCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class SetTextTest : public testing::TestWithParam<TExtraTextCase> {};

// The old item must be gone, since SetText replaces the content. CR LF counts as one break but LF
// CR as two, and a break at the very end adds no further line. Empty text still gives one empty
// string.
TEST_P(SetTextTest, CutsLinesAtCrLfAndZero) {
  TTarnwickStringList list;
  list.Add("old");
  list.SetText(GetParam().text);
  EXPECT_EQ(StringsOf(list), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Table, SetTextTest,
                         testing::Values(TExtraTextCase{"", {""}}, TExtraTextCase{"x", {"x"}},
                                         TExtraTextCase{"ab\r\nc", {"ab", "c"}}, TExtraTextCase{"a\r\n", {"a"}},
                                         TExtraTextCase{"a\n\rb", {"a", "", "b"}}, TExtraTextCase{"a\n", {"a"}},
                                         TExtraTextCase{"a\rb\nc", {"a", "b", "c"}}, TExtraTextCase{"\r\n", {""}},
                                         TExtraTextCase{"\n\n", {"", ""}}, TExtraTextCase{"a\r\r\nb", {"a", "", "b"}},
                                         // A zero byte ends its line; what follows it is kept.
                                         TExtraTextCase{std::string("a\0b", 3), {"a", "b"}},
                                         TExtraTextCase{std::string("a\0", 2), {"a"}},
                                         TExtraTextCase{std::string("a\0\nb", 4), {"a", "", "b"}}));

// Because each string ends with a break, a trailing empty string survives the round trip: the
// first CR LF ends "x" and the second ends the empty line.
TEST(TTarnwickStringListTest, TextEndsEveryStringWithCrLf) {
  TTarnwickStringList list;
  list.Add("x");
  list.Add("");
  EXPECT_EQ(list.GetText(), "x\r\n\r\n");
  TMemoryStream stream;
  list.SaveToStream(stream);
  EXPECT_EQ(stream.DataString(), "x\r\n\r\n");
  list.SetText(list.GetText());
  EXPECT_EQ(StringsOf(list), (std::vector<std::string>{"x", ""}));
}

TEST(TTarnwickStringListTest, SaveToFileWritesTheTextUnderAUnicodeName) {
  folio::test::TTempDir dir;
  // The name is split into two literals because "a" is a hexadecimal digit and would otherwise be
  // read as part of the escape before it.
  const std::string path = (dir /
                            "li\xC3\xB1"
                            "as \xE6\x96\x87.txt")
                               .string();
  TTarnwickStringList list;
  list.Add("first");
  list.Add("second");
  // 27 bytes are replaced by 15, so anything left of the old content would show behind the new
  // text.
  folio::test::WriteFileBytes(path, "an older and longer content");
  list.SaveToFile(folio::NativePathToWide(path));
  EXPECT_EQ(folio::test::ReadFileBytes(path), "first\r\nsecond\r\n");
  // A missing folder is not created; the failure arrives as an exception.
  EXPECT_THROW(list.SaveToFile(folio::NativePathToWide((dir / "missing" / "x.txt").string())), EFCreateError);
}

TEST(TTarnwickStringListTest, CaseRuleDecidesWhatIndexOfFinds) {
  TTarnwickStringList noCase;
  TTarnwickCaseSensitiveStringList withCase;
  // The cast gives both pointers the base type that the braced list needs. Filling through the
  // base class also shows that the case rule belongs to the object and not to the type it is used
  // through.
  for (TTarnwickStringList* list : {&noCase, static_cast<TTarnwickStringList*>(&withCase)}) {
    list->Add("Times");
    list->Add("Helvetica");
    list->Add("");
  }
  EXPECT_FALSE(noCase.CaseSensitive());
  EXPECT_TRUE(withCase.CaseSensitive());
  EXPECT_EQ(noCase.IndexOf("HELVETICA"), 1);
  EXPECT_EQ(withCase.IndexOf("HELVETICA"), -1);
  EXPECT_EQ(withCase.IndexOf("Helvetica"), 1);
  EXPECT_EQ(withCase.IndexOf(""), 2);
  EXPECT_EQ(withCase.IndexOf("H"), -1);

  // Sorting changes how IndexOf may search, but the case rule has to stay the same. The order
  // becomes "", "Helvetica", "Times", hence the indexes 1 and 2.
  noCase.SetSorted(true);
  withCase.SetSorted(true);
  EXPECT_EQ(noCase.IndexOf("hELVETICA"), 1);
  EXPECT_EQ(withCase.IndexOf("Times"), 2);
  EXPECT_EQ(withCase.IndexOf("times"), -1);
}

// An item splits at its first "=", so "K=V=2" has the value "V=2". Names match whole and without
// case: "k" finds "K" and not "Key". An item without "=" has no name, and one that starts with it
// has an empty name.
TEST(TTarnwickStringListTest, NameValueItems) {
  TTarnwickStringList list;
  list.Add("plain");
  list.Add("K=V=2");
  list.Add("Key=other");
  list.Add("=empty name");
  EXPECT_EQ(list.IndexOfName("k"), 1);
  EXPECT_EQ(list.GetValue("K"), "V=2");
  EXPECT_EQ(list.GetValue("KEY"), "other");
  EXPECT_EQ(list.GetValue(""), "empty name");
  EXPECT_EQ(list.IndexOfName("plain"), -1);
  EXPECT_EQ(list.GetValue("absent"), "");
}

TEST(TTarnwickStringListTest, AddStringsCopiesStringsAndObjects) {
  TObject first, second;
  TTarnwickStringList source;
  source.AddObject("one", &first);
  source.AddObject("two", &second);
  TTarnwickStringList target;
  target.Add("zero");
  target.AddStrings(source);
  // Adding a list to itself must double it, from three items to six; the number to copy has to be
  // settled before the first one is added, or the loop would chase its own end.
  target.AddStrings(target);
  EXPECT_EQ(StringsOf(target), (std::vector<std::string>{"zero", "one", "two", "zero", "one", "two"}));
  EXPECT_EQ(target.GetObject(2), &second);
  EXPECT_EQ(target.GetObject(4), &first);
}

// The sort must order by the list's comparison, keep every item with its
// object, and survive inputs that drive a partition sort deep.
TEST(TTarnwickStringListTest, SortOrdersItemsWithTheirObjects) {
  std::mt19937 random(42);
  std::vector<TObject> objects(2000);
  for (int round = 0; round < 4; ++round) {
    TTarnwickStringList list;
    // Remembers which string was added with which object, so that a string separated from its
    // object during the sort is noticed.
    std::map<TObject*, std::string> expected;
    for (size_t i = 0; i < objects.size(); ++i) {
      std::string s;
      // Repeats one letter one to three times. Ignoring case this leaves only nine different
      // values for 2000 items, so long runs of equal items occur.
      if (round == 0) s = std::string(1 + random() % 3, static_cast<char>("aAbB\xE9\xC9"[random() % 6]));
      // All numbers have six digits, so their order as text is their order as numbers, here and in
      // the reversed round.
      if (round == 1) s = std::to_string(i + 100000);  // already sorted
      if (round == 2) s = std::to_string(999999 - i);  // reversed
      if (round == 3) s = "same";                      // all equal
      list.AddObject(s, &objects[i]);
      expected[&objects[i]] = s;
    }
    list.Sort();
    for (int32_t i = 0; i < list.Count(); ++i) {
      EXPECT_EQ(expected.at(list.GetObject(i)), list.GetString(i));
      if (i > 0) {
        // Stops at the first pair out of order, so a broken sort does not report thousands of
        // failures.
        ASSERT_LE(CompareAnsiLocaleNoCase(list.GetString(i - 1), list.GetString(i)), 0) << "round " << round;
      }
    }
    EXPECT_EQ(list.Count(), 2000);
  }
}

// Items equal under the list's comparison end where the middle-item
// partition sort leaves them (traced by hand; a stable sort gives A a b B).
TEST(TTarnwickStringListTest, EqualItemsKeepThePartitionSortOrder) {
  TTarnwickStringList list;
  for (const char* s : {"b", "A", "a", "B"}) list.Add(s);
  list.Sort();
  EXPECT_EQ(StringsOf(list), (std::vector<std::string>{"a", "A", "B", "b"}));
}

// SetSorted(true) sorts what is already there, capitals first because case counts. Switching it
// off keeps the order, but Add then appends and IndexOf must not rely on sorted items any more:
// "A" is found at index 4.
TEST(TTarnwickStringListTest, SortingOnEnteringTheSortedState) {
  TTarnwickCaseSensitiveStringList list;
  for (const char* s : {"b", "a", "B", "c"}) list.Add(s);
  list.SetSorted(true);
  EXPECT_EQ(StringsOf(list), (std::vector<std::string>{"B", "a", "b", "c"}));
  list.SetSorted(false);
  list.Add("A");
  EXPECT_EQ(list.GetString(4), "A");
  EXPECT_EQ(list.IndexOf("A"), 4);
}

// --- integer lists ---------------------------------------------------------

TEST(TTarnwickIntegerListTest, IndexErrorsOutsideTheList) {
  TTarnwickIntegerList list;
  EXPECT_EQ(list.Add(7), 0);
  EXPECT_EQ(list.Add(9), 1);
  // Inserting at Count, here 2, appends; only an index beyond that is an error.
  list.Insert(2, 11);
  list.Insert(0, 5);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.GetValue(0), 5);
  EXPECT_EQ(list.GetValue(3), 11);
  EXPECT_EQ(list.IndexOf(9), 2);
  EXPECT_TRUE(list.Find(11));
  EXPECT_FALSE(list.Find(8));
  EXPECT_EQ(list.IndexOf(8), -1);
  for (int32_t bad : {-1, 4}) {
    try {
      list.GetValue(bad);
      // Reached only if nothing was thrown. The catch then checks the message, which must name the
      // bad index.
      ADD_FAILURE() << "no error for index " << bad;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(bad) + ")");
    }
  }
  EXPECT_THROW(list.Insert(5, 1), EListError);
  EXPECT_THROW(list.Insert(-1, 1), EListError);
  EXPECT_EQ(list.Count(), 4);
}

// Comparing by subtraction would overflow with INT_MIN and INT_MAX in one list and put them in the
// wrong order. The value 3 occurs twice and must be kept twice.
TEST(TTarnwickIntegerListTest, SortsWithoutOverflowAtTheExtremes) {
  TTarnwickIntegerList list;
  const std::vector<int32_t> values{3, INT_MAX, -7, INT_MIN, 0, 3, INT_MIN + 1};
  for (int32_t v : values) list.Add(v);
  list.SortList();
  std::vector<int32_t> ascending = values;
  std::sort(ascending.begin(), ascending.end());
  for (size_t i = 0; i < ascending.size(); ++i) EXPECT_EQ(list.GetValue(static_cast<int32_t>(i)), ascending[i]);
  list.SortListReverse();
  for (size_t i = 0; i < ascending.size(); ++i)
    EXPECT_EQ(list.GetValue(static_cast<int32_t>(i)), ascending[ascending.size() - 1 - i]);
}

// Values stay in the order they were added, duplicates included, while Contains answers by value.
// Unlike TTarnwickIntegerList, an index outside the list gives 0 and throws nothing.
TEST(TTarnwickIntegerList2Test, KeepsValuesInOrderAndAnswersPresence) {
  TTarnwickIntegerList2 list;
  for (int32_t v : {70000, 3, 70000, 12}) list.Add(v);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.GetValue(0), 70000);
  EXPECT_EQ(list.GetValue(2), 70000);
  EXPECT_EQ(list.GetValue(3), 12);
  EXPECT_EQ(list.GetValue(-1), 0);
  EXPECT_EQ(list.GetValue(4), 0);
  EXPECT_TRUE(list.Contains(3));
  EXPECT_TRUE(list.Contains(70000));
  EXPECT_FALSE(list.Contains(4));
  EXPECT_FALSE(list.Contains(70001));
  EXPECT_FALSE(list.Contains(5000000));
}

// Presence is stored in pages that exist only where a value was added, so two values at far ends
// of the range cost two pages. INT_MAX lies close to a stored value and is still absent: a page
// alone does not mean presence.
TEST(TTarnwickIntegerList2Test, AValueNearTwoToThe31CostsOnePage) {
  TTarnwickIntegerList2 list;
  list.Add(INT_MAX - 5);
  list.Add(-1);
  EXPECT_TRUE(list.Contains(INT_MAX - 5));
  EXPECT_TRUE(list.Contains(-1));
  EXPECT_FALSE(list.Contains(INT_MAX));
  EXPECT_FALSE(list.Contains(-2 - 65536));
  EXPECT_EQ(list.AllocatedPageCount(), 2u);
}

TEST(TTarnwickIntegerList2Test, GrowsPastItsFirstThousandValues) {
  TTarnwickIntegerList2 list;
  for (int32_t i = 0; i < 5000; ++i) list.Add(i * 3);
  EXPECT_EQ(list.Count(), 5000);
  EXPECT_EQ(list.GetValue(4999), 4999 * 3);
  EXPECT_TRUE(list.Contains(4998 * 3));
  // All stored values are multiples of 3, so 14994 is present and 14995 is not.
  EXPECT_FALSE(list.Contains(4998 * 3 + 1));
}

class GetNextNumTest : public testing::TestWithParam<std::pair<int64_t, int64_t>> {};

// The sorted values are 5, 10, 10, 20. Asking for 10 skips its duplicate and gives 20; asking for
// 20 or more gives the largest value, as nothing greater exists.
TEST_P(GetNextNumTest, SmallestGreaterValueElseTheLargest) {
  TTWKSortedInt64List list;
  for (int64_t v : {20, 10, 5, 10}) list.Add(v);
  list.Sort();
  EXPECT_EQ(list.GetNextNum(GetParam().first), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Table, GetNextNumTest,
                         testing::Values(std::pair<int64_t, int64_t>{3, 5}, std::pair<int64_t, int64_t>{5, 10},
                                         std::pair<int64_t, int64_t>{10, 20}, std::pair<int64_t, int64_t>{20, 20},
                                         std::pair<int64_t, int64_t>{25, 20}, std::pair<int64_t, int64_t>{7, 10},
                                         std::pair<int64_t, int64_t>{INT64_MIN, 5}));

TEST(TTWKSortedInt64ListTest, EmptyAndSingleValueLists) {
  TTWKSortedInt64List list;
  list.Sort();
  // With no values there is no largest one to fall back on, so the argument itself comes back.
  EXPECT_EQ(list.GetNextNum(42), 42);  // the caller reads to the end
  list.Add(100);
  list.Sort();
  EXPECT_EQ(list.GetNextNum(42), 100);
  EXPECT_EQ(list.GetNextNum(100), 100);
}

TEST(TTWKSortedInt64ListTest, ShellSortAgreesWithStdSort) {
  std::mt19937_64 random(7);
  for (size_t count : {2u, 3u, 1000u, 4321u}) {
    TTWKSortedInt64List list;
    std::vector<int64_t> values;
    for (size_t i = 0; i < count; ++i) {
      // Every 97th value, starting with the first, is one of the two extremes, where a comparison
      // by subtraction would overflow. The others lie between -25000 and 24999, so the larger
      // lists contain duplicates.
      const int64_t v = i % 97 == 0 ? (i % 2 ? INT64_MIN : INT64_MAX) : static_cast<int64_t>(random() % 50000) - 25000;
      values.push_back(v);
      list.Add(v);
    }
    list.Sort();
    std::sort(values.begin(), values.end());
    ASSERT_EQ(list.Count(), static_cast<int32_t>(count));
    // Every stored value's successor is the next distinct value of the sorted copy.
    for (size_t i = 0; i < values.size(); ++i) {
      const auto next = std::upper_bound(values.begin(), values.end(), values[i]);
      ASSERT_EQ(list.GetNextNum(values[i]), next == values.end() ? values.back() : *next) << count << " " << i;
    }
  }
}

TEST(TTWKIntegerPairListTest, KeepsEveryPairPastTheStorageDoubling) {
  std::vector<int32_t> keys;
  // Only even keys from -1500 to 4498 are used, so an odd key such as 1 lies between two stored
  // ones. The shuffle leaves the ordering to Sort.
  for (int32_t k = 0; k < 3000; ++k) keys.push_back(k * 2 - 1500);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
  TTWKIntegerPairList list;
  // k * 7 + 1 is never 0 for a whole number k, so a stored value cannot be mistaken for the 0 that
  // stands for a missing key.
  for (int32_t k : keys) list.Add(k, k * 7 + 1);
  list.Sort();
  EXPECT_EQ(list.Count(), 3000);
  for (int32_t k : keys) ASSERT_EQ(list.GetValue(k), k * 7 + 1) << k;
  EXPECT_EQ(list.GetValue(1), 0);        // between two keys
  EXPECT_EQ(list.GetValue(-5000), 0);    // below all
  EXPECT_EQ(list.GetValue(INT_MAX), 0);  // above all
}

// Which of the two values is found depends on the sort and the search, so either is accepted; only
// a foreign value or 0 would be wrong.
TEST(TTWKIntegerPairListTest, EqualKeysAnswerOneOfTheirValues) {
  TTWKIntegerPairList list;
  list.Add(5, 50);
  list.Add(1, 10);
  list.Add(5, 51);
  list.Sort();
  EXPECT_EQ(list.GetValue(1), 10);
  const int32_t five = list.GetValue(5);
  EXPECT_TRUE(five == 50 || five == 51) << five;
}

TEST(TTWKSortedUniqueIntegerListTest, AddUniqueAndContains) {
  TTWKSortedUniqueIntegerList set;
  // The result tells whether the value was new, so the second call with the same value must answer
  // false.
  EXPECT_TRUE(set.AddUnique(7));
  EXPECT_FALSE(set.AddUnique(7));
  EXPECT_TRUE(set.Contains(7));
  EXPECT_FALSE(set.Contains(8));
  EXPECT_EQ(set.AllocatedPageCount(), 1u);
  // A query never allocates: asking for 70000 leaves page 1 untouched.
  EXPECT_FALSE(set.Contains(70000));
  EXPECT_EQ(set.AllocatedPageCount(), 1u);
  EXPECT_TRUE(set.AddUnique(70000));
  EXPECT_TRUE(set.Contains(70000));
  EXPECT_EQ(set.AllocatedPageCount(), 2u);
  EXPECT_TRUE(set.AddUnique(-1));
  EXPECT_TRUE(set.Contains(-1));
  // Clear drops the values together with their pages, and 7 then counts as new again.
  set.Clear();
  EXPECT_FALSE(set.Contains(7));
  EXPECT_EQ(set.AllocatedPageCount(), 0u);
  EXPECT_TRUE(set.AddUnique(7));
}

}  // namespace
}  // namespace folio::pdf
